// The mediated demo of scripts/play --mediated, run the way it runs there: the qen program,
// headless on the virtual clock, plays scripts/mediated.script from a first run against the
// peer programs as separate processes (the daily-gift server, the ad server with the mediated
// catalogue over HTTPS, the Puffin API server with its ads and asset server, filling one
// rewarded video and one interstitial, and the Plover API server), the networks' servers with
// certificates of the ad server's local authority. The rewarded video is filled first by
// Puffin, then, Puffin having no ad, by Plover; each grants the game's vouchers once, read back
// from the voucher file by a model of the game's own, and each shows its video's frames over
// the game. The game's interstitial, shown at the end of each of two games, goes the same way:
// Puffin's first, then Plover's, each closed, and the game goes on. Plover's server makes each
// ad wait 20 seconds after the one before it played, so the video readied before Plover's
// interstitial took its ad cannot be shown: that show ends as a close, and the game's next
// video, filled by Plover once its server has ads again, grants the vouchers. Plover's server
// has no ad for 45 seconds after its second, so the game's third interstitial falls through to
// the ad server's own, through the SDK's built-in adapter, shown at the end of a third game.
// A second run
// (app/testdata/interstitial-refused.script) has the interstitial Plover cannot show.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/model/QenData.h"
#include "peers/adclips/AdClip.h"
#include "peers/adserver/LocalAuthority.h"
#include "platform/foundation/AppHome.h"
#include "platform/render/Image.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScreenPixels.h"
#include "platform/testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good();
}

// A peer program in the background, its output (one line per request) in a file; stopped
// with SIGTERM when dropped.
class PeerProgram {
  public:
    PeerProgram(const std::vector<std::string>& arguments, fs::path output)
        : output_(std::move(output)),
          process_(arguments, output_, platform::testing::ChildErrors::WithOutput) {
        process_.setStopSignal(SIGTERM);
    }

    // What follows "listening on " once the program prints it (within 30 s of real time, as a
    // sanitizer build starts slowly); empty when it ended or never did.
    std::string address() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (process_.running() && std::chrono::steady_clock::now() < deadline) {
            std::istringstream lines(output());
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("listening on ", 0) == 0) return line.substr(13);
            if (process_.ended()) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    std::string output() const { return readText(output_); }
    // How many lines of the output begin with `start`.
    size_t linesStartingWith(const std::string& start) const {
        size_t count = 0;
        std::istringstream lines(output());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(start, 0) == 0) ++count;
        return count;
    }

  private:
    fs::path output_;
    platform::testing::ChildProcess process_;
};

// The names of the script's "shot NAME" lines, in order.
std::vector<std::string> shotsOf(const fs::path& script) {
    std::vector<std::string> names;
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("shot ", 0) == 0) names.push_back(line.substr(5));
    return names;
}

// The share of a shot's pixels (sampled every 4 pixels, 2 a point) that match the advertised
// app's ad clip ("puffin-quest.mp4", "plover-racers.mp4") where it is drawn full screen: the
// video's frames on screen. The shot is compared with the clip's frames a tenth of a second
// apart, and the best match counts.
double adClipShare(const fs::path& png, const std::string& clip) {
    auto image = platform::render::Image::fromFile(png, 2);
    const peers::AdClipApp* app = peers::adClipApp(clip);
    if (!image || !app) return 0;
    double best = 0;
    for (int tenth = 0; tenth <= peers::kAdClipSeconds * 10; ++tenth) {
        const auto frame = peers::adClipFrame(*app, tenth / 10.0);
        size_t same = 0, all = 0;
        for (int y = 0; y + 1 < image->pixelHeight(); y += 4) {
            for (int x = 0; x + 1 < image->pixelWidth(); x += 4) {
                const auto c = image->pixelAt(x, y);
                const auto f = frame.pixelAt(x / 2, y / 2);
                same += std::abs(c.red - f.red) < 0.1 && std::abs(c.green - f.green) < 0.1 &&
                        std::abs(c.blue - f.blue) < 0.1;
                ++all;
            }
        }
        if (all) best = std::max(best, static_cast<double>(same) / static_cast<double>(all));
    }
    return best;
}

// The most of a shot that either network's clip covers.
double anyAdClipShare(const fs::path& png) {
    return std::max(adClipShare(png, "puffin-quest.mp4"), adClipShare(png, "plover-racers.mp4"));
}

using platform::testing::PixelRegion;
using platform::testing::regionColours;

// A region of a shot given in points (2 pixels a point).
PixelRegion points(double x, double y, double width, double height) {
    return {int(x * 2), int(y * 2), int(width * 2), int(height * 2)};
}

// The share of a region of a shot (in pixels, 2 a point) that matches a picture of one pixel a
// point whose top-left corner lies at `origin` (in points), where the picture is opaque.
template <class Picture>
double pictureShare(const platform::render::Image& shot,
                    const PixelRegion& region,
                    const Picture& picture,
                    platform::render::Point origin) {
    size_t same = 0, all = 0;
    for (int y = region.y; y < region.y + region.height; y += 2)
        for (int x = region.x; x < region.x + region.width; x += 2) {
            const int px = int(x / 2 - origin.x), py = int(y / 2 - origin.y);
            if (px < 0 || py < 0 || px >= picture.pixelWidth() || py >= picture.pixelHeight())
                continue;
            const auto p = picture.pixelAt(px, py);
            if (p.alpha < 0.95) continue;
            const auto c = shot.pixelAt(x, y);
            same += std::abs(c.red - p.red) < 0.12 && std::abs(c.green - p.green) < 0.12 &&
                    std::abs(c.blue - p.blue) < 0.12;
            ++all;
        }
    return all ? double(same) / double(all) : 0;
}

// What a person sees on the ad screens the peers' pages draw: text that reads against its own
// background, and labels in the middle of their buttons.
void expectReadableAdScreens(const fs::path& shots) {
    // Plover's end card (ours, the peer's bundle), after the rewarded video and after the
    // interstitial: its own opaque background and four readable buttons, dark text on light.
    for (const char* shot : {"07-plover-end-card", "14-plover-interstitial-end-card"}) {
        const auto image =
            platform::render::Image::fromFile(shots / (std::string(shot) + ".png"), 1);
        ASSERT_TRUE(image) << shot;
        for (int button = 0; button < 4; ++button) {
            const auto colours = regionColours(*image, points(40, 244 + 60.0 * button, 240, 48));
            EXPECT_GE(colours.contrast, 7) << shot << ", button " << button;
            EXPECT_GT(colours.inkPixels, 100) << shot << ", button " << button << " has no text";
            EXPECT_GT(platform::testing::luminance(colours.background), 0.8) << shot;
        }
        // The page's background fills the view below the buttons, the game nowhere to be seen.
        const auto below = regionColours(*image, points(0, 490, 320, 70));
        EXPECT_EQ(below.inkPixels, 0) << shot;
        EXPECT_GT(platform::testing::luminance(below.background), 0.6) << shot;
    }
    // Puffin's end screens show the advertised app's own icon, as its clip draws it: on the
    // rewarded video's end screen (96 points at 112, 36) and in the interstitial's bar after the
    // video (60 points at 20, 488). Over the interstitial's last frame the replay button leaves
    // the app's name to be read.
    const peers::AdClipApp* puffin = peers::adClipApp("puffin-quest.mp4");
    ASSERT_TRUE(puffin);
    const auto end = platform::render::Image::fromFile(shots / "04-puffin-end-screen.png", 1);
    ASSERT_TRUE(end);
    const auto bigIcon = platform::render::Image::fromData(peers::adClipIconPNG(*puffin, 96), 1);
    ASSERT_TRUE(bigIcon);
    EXPECT_GT(pictureShare(*end, points(112, 36, 96, 96), *bigIcon, {112, 36}), 0.8);
    const auto last =
        platform::render::Image::fromFile(shots / "11b-puffin-interstitial-end-screen.png", 1);
    ASSERT_TRUE(last);
    const auto smallIcon = platform::render::Image::fromData(peers::adClipIconPNG(*puffin, 60), 1);
    ASSERT_TRUE(smallIcon);
    EXPECT_GT(pictureShare(*last, points(20, 488, 60, 60), *smallIcon, {20, 488}), 0.8);
    const auto lastFrame = peers::adClipFrame(*puffin, peers::kAdClipSeconds - 0.05);
    const PixelRegion name = points(40, peers::kAdClipNameY + 6, 240, 36);
    EXPECT_GT(pictureShare(*last, name, lastFrame, {0, 0}), 0.8);
    EXPECT_GT(regionColours(*last, name).inkPixels, 200) << "the name is not drawn";
    // Puffin's end screen: "X" and "立即安装" in the middle of their boxes, and readable.
    for (const PixelRegion box : {points(270, 10, 40, 40), points(60, 400, 200, 60)}) {
        const auto colours = regionColours(*end, box);
        ASSERT_GT(colours.inkPixels, 20) << box.x << "," << box.y;
        EXPECT_GE(colours.contrast, 4.5) << box.x << "," << box.y;
        const double inkX = colours.ink.x + colours.ink.width / 2.0;
        const double inkY = colours.ink.y + colours.ink.height / 2.0;
        EXPECT_NEAR(inkX, box.x + box.width / 2.0, 8) << box.x << "," << box.y;
        EXPECT_NEAR(inkY, box.y + box.height / 2.0, 8) << box.x << "," << box.y;
    }
}

// The peer programs of the mediated road, as scripts/play --mediated starts them (Plover with
// its 20 s pause after a play), and the qen program run headless on the virtual clock.
class MediatedDemo : public ::testing::Test {
  protected:
    // Starts the peers; Puffin fills that many rewarded videos and interstitials, and Plover's
    // server, given `ploverPause`, runs out of ads for 45 s after its second.
    void startPeers(const std::string& rewardedFills,
                    const std::string& interstitialFills,
                    bool ploverPause = false) {
        // The local authority the ad server keeps; it signs the networks' servers'
        // certificate too.
        const fs::path authorityFolder = tmp / "authority";
        const auto authority = peers::LocalAuthority::loadOrMake(authorityFolder);
        ASSERT_TRUE(authority);
        const auto identity = authority->issueServerIdentity();
        ASSERT_TRUE(writeText(tmp / "network.pem", identity.certificateChainPem));
        ASSERT_TRUE(writeText(tmp / "network-key.pem", identity.privateKeyPem));

        gift.emplace(std::vector<std::string>{QEN_GIFT_SERVER, "--port", "0", "--config",
                                              QEN_GIFT_EXAMPLE_CONFIG},
                     tmp / "gift.out");
        const std::string giftAddress = gift->address();
        ASSERT_FALSE(giftAddress.empty()) << gift->output();
        ads.emplace(std::vector<std::string>{QEN_AD_SERVER, "--port", "0", "--root",
                                             QEN_ADSERVER_DIR "/site", "--catalogue",
                                             QEN_ADSERVER_DIR "/catalogue-mediated.json", "--https",
                                             "--authority", authorityFolder.string()},
                    tmp / "adserver.out");
        const std::string adAddress = ads->address();
        ASSERT_FALSE(adAddress.empty()) << ads->output();
        puffin.emplace(
            std::vector<std::string>{QEN_PUFFIN_API, "--port", "0", "--cert",
                                     (tmp / "network.pem").string(), "--key",
                                     (tmp / "network-key.pem").string(), "--app", "qen-puffin-app",
                                     "qen-puffin-signature", "--catalog", "--rewarded-fills",
                                     rewardedFills, "--interstitial-fills", interstitialFills},
            tmp / "puffin.out");
        const std::string puffinURL = puffin->address();
        ASSERT_FALSE(puffinURL.empty()) << puffin->output();
        std::vector<std::string> ploverArguments{QEN_PLOVER_API,
                                                 "--port",
                                                 "0",
                                                 "--cert",
                                                 (tmp / "network.pem").string(),
                                                 "--key",
                                                 (tmp / "network-key.pem").string(),
                                                 "--play-delay",
                                                 "20"};
        if (ploverPause)
            ploverArguments.insert(ploverArguments.end(), {"--pause-after", "2", "--pause", "45"});
        plover.emplace(ploverArguments, tmp / "plover.out");
        const std::string ploverURL = plover->address();
        ASSERT_FALSE(ploverURL.empty()) << plover->output();
        environment = "QEN_STORE_MODE=confirm QEN_GIFT_HOST=127.0.0.1 QEN_GIFT_PORT=" +
                      giftAddress.substr(giftAddress.rfind(':') + 1) +
                      " QEN_AD_SERVER_URL=https://" + adAddress + " QEN_AD_REPORT_URL=https://" +
                      adAddress + " QEN_PUFFIN_API_URL=" + puffinURL +
                      " QEN_PLOVER_API_URL=" + ploverURL + "/api/v3 ";
    }

    // Plays the script from a first run; its shots go to tmp/shots.
    platform::testing::ProgramRun play(const std::string& script) {
        return platform::testing::runProgram(
            environment + QEN_EXECUTABLE + " --headless --virtual-time --bundle " + QEN_BUNDLE_DIR +
            " --home " + (tmp / "home").string() + " --script " + script + " --shots " +
            (tmp / "shots").string() + " 2>&1");
    }

    // What the peers heard, for a failure's message.
    std::string peersHeard() const {
        return "\nad server:\n" + ads->output() + "\nPuffin:\n" + puffin->output() + "\nPlover:\n" +
               plover->output();
    }

    // The vouchers the game left, read back by a model of its own on the demo's home.
    int vouchers() const {
        platform::AppHome::setHome(tmp / "home");
        QenData model;
        std::string balance = model.readVoucher();
        QenData::Decrypt(balance);
        return std::stoi(balance);
    }

    const fs::path tmp = platform::AppHome::temporary();
    std::optional<PeerProgram> gift, ads, puffin, plover;
    std::string environment;
};

TEST_F(MediatedDemo, PuffinThenPloverThenTheBuiltInAdapterFillTheAdsAndTheGameGoesOn) {
    startPeers("1", "1", true);
    if (HasFatalFailure()) return;
    const auto run = play(QEN_MEDIATED_SCRIPT);
    ASSERT_EQ(run.status, 0) << run.output << peersHeard();
    EXPECT_NE(run.output.find("demo done"), std::string::npos) << run.output;

    // The videos watched to their ends, each once: the mediation answer's completion ping
    // reached the ad server once for Puffin's and twice for Plover's (its first video and the
    // one after the refused show), Puffin showed one ad and Plover reported its plays.
    EXPECT_EQ(ads->linesStartingWith("GET /hads/mediation/reward?network=5"), 1u) << ads->output();
    EXPECT_EQ(ads->linesStartingWith("GET /hads/mediation/reward?network=7"), 2u) << ads->output();
    // The loads of the unit, each answered with the mediation answer: Puffin filled the first;
    // the second fell through Puffin, asked again and without an ad, to Plover, and so did the
    // third (made when the second video closed, and refused when shown); the fourth, made at
    // that refusal's close while Plover's server had no ad, ran out of networks, and the
    // button's next tap made the fifth, which Plover filled and which was shown; the sixth,
    // made as the demo ends, may not have reached the server yet.
    const size_t videoLoads = ads->linesStartingWith("GET /hads/ad?slotname=qen-voucher-video&");
    EXPECT_GE(videoLoads, 5u) << ads->output();
    EXPECT_LE(videoLoads, 6u) << ads->output();
    EXPECT_EQ(ads->linesStartingWith("GET /hads/mediation/fill?network=5"), 1u) << ads->output();
    EXPECT_GE(ads->linesStartingWith("GET /hads/mediation/fill?network=7"), 3u) << ads->output();
    // The refused show: Plover would not play within its pause, the game heard the show's
    // close (and loaded again at once), as it did after each video that played.
    EXPECT_NE(run.output.find("Adapter failed to present reward based video ad"), std::string::npos)
        << run.output;
    size_t closes = 0;
    for (size_t at = run.output.find("Reward based video ad is closed and new one on the way.");
         at != std::string::npos;
         at = run.output.find("Reward based video ad is closed and new one on the way.", at + 1))
        ++closes;
    EXPECT_EQ(closes, 4u) << run.output;
    EXPECT_GE(puffin->linesStartingWith("POST /webview/v2/reward/get "), 2u) << puffin->output();
    EXPECT_EQ(puffin->linesStartingWith("POST /reward/show "), 1u) << puffin->output();
    EXPECT_GE(plover->linesStartingWith("POST /api/v3/reportAd"), 1u) << plover->output();

    // The interstitial: loaded at the start, Puffin's filled it and was shown at the end of the
    // first game (Puffin's show report, the answer's impression ping for Puffin); its close
    // made the game load the next one, which fell through Puffin, now without an ad, to
    // Plover, shown at the end of the second game; its close made the game load the third,
    // which found no ad at Puffin nor, its server pausing, at Plover within the network
    // time-out, and fell through to the built-in adapter: the ad server's own interstitial,
    // asked for under the entry's unit, shown at the end of the third game. Its close made the
    // game load once more.
    const std::string interstitialPing = "GET /hads/mediation/impression?format=interstitial&";
    EXPECT_EQ(ads->linesStartingWith(interstitialPing + "network=5"), 1u) << ads->output();
    EXPECT_EQ(ads->linesStartingWith(interstitialPing + "network=7"), 1u) << ads->output();
    EXPECT_EQ(ads->linesStartingWith(interstitialPing + "network=9"), 1u) << ads->output();
    EXPECT_EQ(puffin->linesStartingWith("POST /interstitial/show "), 1u) << puffin->output();
    const size_t interstitialLoads =
        ads->linesStartingWith("GET /hads/ad?slotname=qen-main-interstitial&");
    EXPECT_GE(interstitialLoads, 3u) << ads->output();
    EXPECT_LE(interstitialLoads, 4u) << ads->output();
    EXPECT_EQ(ads->linesStartingWith("GET /hads/ad?slotname=qen-mediated-own-interstitial&"), 1u)
        << ads->output();
    EXPECT_EQ(ads->linesStartingWith("GET /hads/mediation/fill?format=interstitial&network=5"), 1u)
        << ads->output();
    EXPECT_EQ(ads->linesStartingWith("GET /hads/mediation/fill?format=interstitial&network=9"), 1u)
        << ads->output();
    // Plover filled the second; the fourth, made as the demo ends, may not have its answer yet.
    EXPECT_GE(ads->linesStartingWith("GET /hads/mediation/fill?format=interstitial&network=7"), 1u)
        << ads->output();
    EXPECT_GE(puffin->linesStartingWith("POST /webview/v2/interstitial/get "), 2u)
        << puffin->output();

    // The vouchers the game left, read back by a model of its own on the demo's home: the day's
    // gift, Puffin's video's 10,000 and Plover's two videos' 10,000 each; nothing for the
    // refused show.
    EXPECT_EQ(vouchers(), 10000 + 10000 + 10000 + 10000);

    // Every shot was taken, and the videos' frames are on screen over the game.
    for (const auto& name : shotsOf(QEN_MEDIATED_SCRIPT)) {
        const fs::path png = tmp / "shots" / (name + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        // A video frame of one flat colour packs into a few kilobytes; no shot is empty.
        EXPECT_GT(fs::file_size(png), 2000u) << png;
    }
    expectReadableAdScreens(tmp / "shots");
    // The ad server's own interstitial over the game: its page's red block under its title bar.
    const auto own =
        platform::render::Image::fromFile(tmp / "shots" / "20-own-interstitial.png", 1);
    ASSERT_TRUE(own);
    const auto block = regionColours(*own, points(20, 80, 280, 160));
    EXPECT_NEAR(block.background.red, 0xe6 / 255.0, 0.05);
    EXPECT_NEAR(block.background.green, 0x39 / 255.0, 0.05);
    EXPECT_NEAR(block.background.blue, 0x46 / 255.0, 0.05);
    EXPECT_GT(adClipShare(tmp / "shots" / "02-puffin-video.png", "puffin-quest.mp4"), 0.6);
    EXPECT_GT(adClipShare(tmp / "shots" / "06-plover-video.png", "plover-racers.mp4"), 0.6);
    EXPECT_GT(adClipShare(tmp / "shots" / "11-puffin-interstitial.png", "puffin-quest.mp4"), 0.6);
    EXPECT_GT(adClipShare(tmp / "shots" / "13-plover-interstitial.png", "plover-racers.mp4"), 0.6);
    EXPECT_GT(adClipShare(tmp / "shots" / "18-plover-video.png", "plover-racers.mp4"), 0.6);
    for (const char* game :
         {"01-start-dialog", "10-end-game", "12-puffin-interstitial-closed",
          "15-plover-interstitial-closed", "16-game-goes-on", "17-video-refused",
          "19-plover-video-closed", "20-own-interstitial", "21-own-interstitial-closed"})
        EXPECT_LT(anyAdClipShare(tmp / "shots" / (std::string(game) + ".png")), 0.15) << game;
}

// The game's interstitial, loaded at the start and filled by Plover (Puffin has no ads), is
// told of the one ad that the rewarded video then plays. At the end of the game Plover cannot
// show it: that show ends as a dismiss, the game makes a fresh interstitial (the used one's
// waterfall is not run again), Plover fills it after its pause, and the next game's end shows
// it.
TEST_F(MediatedDemo, AnInterstitialPloverCannotShowEndsAndTheGamesNextOneIsShown) {
    startPeers("0", "0");
    if (HasFatalFailure()) return;
    const auto run = play(QEN_APP_TESTDATA "/interstitial-refused.script");
    ASSERT_EQ(run.status, 0) << run.output << peersHeard();
    EXPECT_NE(run.output.find("demo done"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Adapter failed to present"), std::string::npos) << run.output;

    // Loaded at the start, again when the refused show ended, and (perhaps not yet heard by
    // the server as the run ends) when the shown one closed; one impression, Plover's.
    const size_t loads = ads->linesStartingWith("GET /hads/ad?slotname=qen-main-interstitial&");
    EXPECT_GE(loads, 2u) << ads->output();
    EXPECT_LE(loads, 3u) << ads->output();
    EXPECT_EQ(ads->linesStartingWith("GET /hads/mediation/impression?format=interstitial&"), 1u)
        << ads->output();
    EXPECT_EQ(
        ads->linesStartingWith("GET /hads/mediation/impression?format=interstitial&network=7"), 1u)
        << ads->output();
    EXPECT_EQ(puffin->linesStartingWith("POST /interstitial/show "), 0u) << puffin->output();
    // The day's gift and the video's 10,000, once.
    EXPECT_EQ(ads->linesStartingWith("GET /hads/mediation/reward?network=7"), 1u) << ads->output();
    EXPECT_EQ(vouchers(), 10000 + 10000);

    const fs::path shots = tmp / "shots";
    EXPECT_GT(adClipShare(shots / "01-plover-video.png", "plover-racers.mp4"), 0.6);
    EXPECT_LT(anyAdClipShare(shots / "02-interstitial-refused.png"), 0.15);
    EXPECT_GT(adClipShare(shots / "03-plover-interstitial.png", "plover-racers.mp4"), 0.6);
    EXPECT_LT(anyAdClipShare(shots / "04-interstitial-closed.png"), 0.15);
}

}  // namespace
