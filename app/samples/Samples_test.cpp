// The sample publisher program run as scripts/play --samples runs it: qen-samples, headless on
// the virtual clock, plays samples.script against the ad server peer and the Puffin API server
// (separate processes, over HTTPS with the ad server's local authority) and writes a shot of each
// screen. Each native screen shows its ad's picture where the publisher laid it out, the
// interstitial covers the screen it was shown from, the Puffin screen its in-play ad and the
// more-apps list, and the servers heard each ad's impression and the clicks of the script's
// taps.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peers/adserver/LocalAuthority.h"
#include "peers/puffin-api/PuffinAdCatalog.h"
#include "platform/foundation/AppHome.h"
#include "platform/render/Image.h"
#include "platform/testing/ChildProcess.h"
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

// A peer program (the ad server, the Puffin API server); its output has a line per request.
class PeerProgram {
  public:
    PeerProgram(std::vector<std::string> arguments, const fs::path& output)
        : output_(output),
          process_(std::move(arguments), output_, platform::testing::ChildErrors::WithOutput) {
        process_.setStopSignal(SIGTERM);
    }
    std::string address() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (process_.running() && std::chrono::steady_clock::now() < deadline) {
            std::istringstream lines(output());
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("listening on ", 0) == 0) return line.substr(13);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    std::string output() const { return readText(output_); }

  private:
    fs::path output_;
    platform::testing::ChildProcess process_;
};

double distance(const platform::render::Color& a, const platform::render::Color& b) {
    return std::fabs(a.red - b.red) + std::fabs(a.green - b.green) + std::fabs(a.blue - b.blue);
}

TEST(Samples, EachScreenShowsItsAdFromTheAdServer) {
    const fs::path tmp = platform::AppHome::temporary();
    // The ad server's local authority also signs the Puffin API server's certificate.
    const auto authority = peers::LocalAuthority::loadOrMake(tmp / "authority");
    ASSERT_TRUE(authority);
    const auto identity = authority->issueServerIdentity();
    ASSERT_TRUE(writeText(tmp / "puffin.pem", identity.certificateChainPem));
    ASSERT_TRUE(writeText(tmp / "puffin-key.pem", identity.privateKeyPem));
    PeerProgram server({QEN_AD_SERVER, "--port", "0", "--root", QEN_ADSERVER_DIR "/site",
                        "--catalogue", QEN_ADSERVER_DIR "/catalogue.json", "--https", "--authority",
                        (tmp / "authority").string()},
                       tmp / "adserver.out");
    const std::string address = server.address();
    ASSERT_FALSE(address.empty()) << server.output();
    PeerProgram puffin({QEN_PUFFIN_API, "--port", "0", "--cert", (tmp / "puffin.pem").string(),
                        "--key", (tmp / "puffin-key.pem").string(), "--app", "qen-puffin-app",
                        "qen-puffin-signature", "--catalog"},
                       tmp / "puffin.out");
    const std::string puffinURL = puffin.address();
    ASSERT_FALSE(puffinURL.empty()) << puffin.output();
    const fs::path shots = tmp / "shots";
    const auto run = platform::testing::runProgram(
        "QEN_AD_SERVER_URL=https://" + address + " QEN_AD_REPORT_URL=https://" + address +
        " QEN_PUFFIN_API_URL=" + puffinURL + " " + QEN_SAMPLES +
        " --headless --virtual-time --bundle " + QEN_BUNDLE_DIR + " --home " +
        (tmp / "home").string() + " --script " + QEN_SAMPLES_SCRIPT + " --shots " + shots.string() +
        " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output << "\nad server:\n"
                             << server.output() << "\nPuffin:\n"
                             << puffin.output();
    // Every ad's page takes the SDK's messages (its showing and hiding) without a script error.
    EXPECT_EQ(run.output.find("Can't find variable: HSDK_ReceiveMessage"), std::string::npos)
        << run.output;

    // Each native screen: the bottom half of the ad's picture (one plain colour) where the
    // publisher put its image view, in points of the 320 x 568 screen.
    const struct {
        const char* shot;
        const char* picture;
        double x, y;
    } screens[] = {
        {"01-native-app-install", "image-1.png", 160, 366},
        {"02-native-content", "image-2.png", 160, 302},
        {"03-native-custom-template", "image-3.png", 160, 262},
    };
    const auto menu = platform::render::Image::fromFile(shots / "00-menu.png", 2);
    ASSERT_TRUE(menu);
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.shot);
        const auto shot =
            platform::render::Image::fromFile(shots / (std::string(screen.shot) + ".png"), 2);
        const auto picture = platform::render::Image::fromFile(
            fs::path(QEN_ADSERVER_DIR) / "site/hads/creatives/native" / screen.picture, 1);
        ASSERT_TRUE(shot && picture);
        const auto expected = picture->pixelAt(160, 140);
        for (double dx : {-40.0, 0.0, 40.0}) {
            const auto seen = shot->pixelAt(int((screen.x + dx) * 2), int(screen.y * 2));
            EXPECT_LT(distance(seen, expected), 0.05) << "at x " << screen.x + dx;
        }
    }

    // The interstitial covers the screen it was shown from: most of the screen changed.
    const auto ready = platform::render::Image::fromFile(shots / "04-interstitial-ready.png", 2);
    const auto shown = platform::render::Image::fromFile(shots / "05-interstitial.png", 2);
    ASSERT_TRUE(ready && shown);
    size_t changed = 0, all = 0;
    for (int y = 0; y < ready->pixelHeight(); y += 8)
        for (int x = 0; x < ready->pixelWidth(); x += 8, ++all)
            if (distance(ready->pixelAt(x, y), shown->pixelAt(x, y)) > 0.1) ++changed;
    EXPECT_GT(changed * 2, all);

    // A tap on the interstitial's link: the advertiser's page in the in-app browser, its header
    // at the top and the toolbar (a black bar) at the bottom; Done goes back to the ad.
    const auto browser = platform::render::Image::fromFile(shots / "16-in-app-browser.png", 2);
    const auto back =
        platform::render::Image::fromFile(shots / "17-back-to-the-interstitial.png", 2);
    ASSERT_TRUE(browser && back);
    const platform::render::Color header = platform::render::Color::fromRGB255(255, 209, 102);
    for (double x : {20.0, 300.0})
        EXPECT_LT(distance(browser->pixelAt(int(x * 2), int(10 * 2)), header), 0.05)
            << "at x " << x;
    EXPECT_LT(
        distance(browser->pixelAt(int(160 * 2), int(566 * 2)), platform::render::Color::black()),
        0.3);
    size_t same = 0, sampled = 0;
    for (int y = 0; y < back->pixelHeight(); y += 8)
        for (int x = 0; x < back->pixelWidth(); x += 8, ++sampled)
            if (distance(back->pixelAt(x, y), shown->pixelAt(x, y)) < 0.05) ++same;
    EXPECT_GT(same * 10, sampled * 9);

    const std::string heard = server.output();
    EXPECT_NE(heard.find("GET /hads/landing?from=interstitial"), std::string::npos) << heard;
    // The banner at the bottom of its page: the creative's yellow box, in the banner's frame
    // (474 to 524; its last points, below the ad's texts and button).
    const auto banner = platform::render::Image::fromFile(shots / "06-banner.png", 2);
    ASSERT_TRUE(banner);
    const platform::render::Color yellow = platform::render::Color::fromRGB255(255, 204, 0);
    for (double x : {60.0, 200.0, 300.0})
        EXPECT_LT(distance(banner->pixelAt(int(x * 2), int(521 * 2)), yellow), 0.05)
            << "at x " << x;
    // Drawn as an ad is: its logo on the left and its dark "了解" button on the right.
    const platform::render::Color brown = platform::render::Color::fromRGB255(0x3d, 0x2b, 0x00);
    EXPECT_LT(distance(banner->pixelAt(int(253 * 2), int(497 * 2)), brown), 0.05);
    EXPECT_LT(distance(banner->pixelAt(int(11 * 2), int(497 * 2)),
                       platform::render::Color::fromRGB255(0xe6, 0x39, 0x46)),
              0.05);
    // Above it, the page's own background.
    EXPECT_GT(distance(banner->pixelAt(int(200 * 2), int(470 * 2)), yellow), 0.5);
    EXPECT_NE(heard.find("slotname=qen-banner"), std::string::npos);

    // The banner's debug options over it, then its creative information; the report reached
    // the ad server with the banner's debug text, and the preview page was loaded.
    for (const char* shot : {"07-debug-options", "08-creative-information", "09-in-app-preview"})
        EXPECT_TRUE(fs::exists(shots / (std::string(shot) + ".png"))) << shot;
    const auto report = heard.find("POST /s/reportAd");
    ASSERT_NE(report, std::string::npos) << heard;
    EXPECT_NE(heard.find("debugHeader", report), std::string::npos) << heard;
    EXPECT_NE(heard.find("Unit qen-banner, creative 4001", report), std::string::npos) << heard;
    EXPECT_NE(heard.find("GET /hads/preview.html"), std::string::npos) << heard;
    // The preview shows the page's blue header under the screen's top.
    const auto preview = platform::render::Image::fromFile(shots / "09-in-app-preview.png", 2);
    ASSERT_TRUE(preview);
    const platform::render::Color blue = platform::render::Color::fromRGB255(26, 115, 232);
    EXPECT_LT(distance(preview->pixelAt(int(160 * 2), int(8 * 2)), blue), 0.1);
    // The publisher banner: the server's medium rectangle (violet) where the banner is, on the
    // page its app event tinted; the publisher counted the impression itself.
    const auto publisherBanner =
        platform::render::Image::fromFile(shots / "10-publisher-banner.png", 2);
    ASSERT_TRUE(publisherBanner);
    const platform::render::Color violet = platform::render::Color::fromRGB255(0x67, 0x3a, 0xb7);
    for (double x : {40.0, 160.0, 290.0})
        EXPECT_LT(distance(publisherBanner->pixelAt(int(x * 2), int(300 * 2)), violet), 0.05)
            << "at x " << x;
    EXPECT_LT(distance(publisherBanner->pixelAt(int(160 * 2), int(450 * 2)),
                       platform::render::Color::fromRGB255(237, 231, 246)),
              0.05);
    EXPECT_NE(heard.find("kind=manual-impression&unit=qen-pub-banner"), std::string::npos) << heard;
    // The publisher interstitial: the ad's page drawn by the publisher in its own view.
    const auto publisherDrawn =
        platform::render::Image::fromFile(shots / "11-publisher-interstitial.png", 2);
    ASSERT_TRUE(publisherDrawn);
    const platform::render::Color teal = platform::render::Color::fromRGB255(0x00, 0x89, 0x7b);
    for (double x : {40.0, 160.0, 290.0})
        EXPECT_LT(distance(publisherDrawn->pixelAt(int(x * 2), int(300 * 2)), teal), 0.05)
            << "at x " << x;
    EXPECT_NE(heard.find("kind=manual-impression&unit=qen-pub-interstitial"), std::string::npos);
    // The script-tag banner: the network's green ad at the bottom of its page.
    const auto scriptBanner = platform::render::Image::fromFile(shots / "12-script-banner.png", 2);
    ASSERT_TRUE(scriptBanner);
    const platform::render::Color green = platform::render::Color::fromRGB255(0x2e, 0x7d, 0x32);
    for (double x : {60.0, 200.0, 300.0})
        EXPECT_LT(distance(scriptBanner->pixelAt(int(x * 2), int(521 * 2)), green), 0.05)
            << "at x " << x;
    EXPECT_NE(heard.find("/hads/creatives/network-tag.js"), std::string::npos);
    // The container: the creative's yellow box at the bottom of the screen, the page's bottom
    // edge (its blue strip) moved up above the banner, and the page's background above that.
    const auto container = platform::render::Image::fromFile(shots / "18-container.png", 2);
    ASSERT_TRUE(container);
    for (double x : {60.0, 200.0, 300.0})
        EXPECT_LT(distance(container->pixelAt(int(x * 2), int(565 * 2)), yellow), 0.05)
            << "at x " << x;
    const platform::render::Color accent = platform::render::Color::fromRGB255(0, 122, 255);
    EXPECT_LT(distance(container->pixelAt(int(160 * 2), int(516 * 2)), accent), 0.05);
    EXPECT_GT(distance(container->pixelAt(int(160 * 2), int(490 * 2)), yellow), 0.5);
    // Search ads: two dynamic-height ads below the query (their title strips end at 222, where
    // the page shows again), the styled search banner at the bottom (its header and body in the
    // request's colours); after "More", three ads with taller titles reach down to 286.
    const auto search = platform::render::Image::fromFile(shots / "25-search.png", 2);
    const auto searchMore = platform::render::Image::fromFile(shots / "26-search-more.png", 2);
    ASSERT_TRUE(search);
    ASSERT_TRUE(searchMore);
    const platform::render::Color titleStrip =
        platform::render::Color::fromRGB255(0xdc, 0xe8, 0xff);
    const platform::render::Color page = platform::render::Color::fromRGB255(242, 242, 247);
    EXPECT_LT(distance(search->pixelAt(300 * 2, 140 * 2), titleStrip), 0.05);
    EXPECT_LT(distance(search->pixelAt(300 * 2, 185 * 2), titleStrip), 0.05);
    EXPECT_LT(distance(search->pixelAt(300 * 2, 248 * 2), page), 0.05);
    EXPECT_LT(distance(searchMore->pixelAt(300 * 2, 248 * 2), titleStrip), 0.05);
    EXPECT_LT(distance(searchMore->pixelAt(300 * 2, 300 * 2), page), 0.05);
    EXPECT_LT(distance(search->pixelAt(300 * 2, 480 * 2),
                       platform::render::Color::fromRGB255(0xdb, 0xe8, 0xff)),
              0.05);
    EXPECT_LT(distance(search->pixelAt(300 * 2, 510 * 2),
                       platform::render::Color::fromRGB255(0xff, 0xf2, 0xc4)),
              0.05);
    EXPECT_NE(heard.find("slotname=qen-search-banner"), std::string::npos);
    EXPECT_NE(heard.find("/hsearch/ads/i/webview.html"), std::string::npos);

    // The MRAID banner expanded: the creative fills the screen (its strip at the top, its panel
    // below it and its page's own background further down); resized: 320 x 250 where the banner
    // sits, its white close mark in the corner, the publisher's page below it.
    const auto expanded = platform::render::Image::fromFile(shots / "21-mraid-expanded.png", 2);
    const auto resized = platform::render::Image::fromFile(shots / "22-mraid-resized.png", 2);
    ASSERT_TRUE(expanded && resized);
    const platform::render::Color strip = platform::render::Color::fromRGB255(0xe6, 0x39, 0x46);
    const platform::render::Color panel = platform::render::Color::fromRGB255(0xf4, 0xa2, 0x61);
    const platform::render::Color navy = platform::render::Color::fromRGB255(0x1d, 0x35, 0x57);
    EXPECT_LT(distance(expanded->pixelAt(int(40 * 2), int(40 * 2)), strip), 0.05);
    EXPECT_LT(distance(expanded->pixelAt(int(20 * 2), int(150 * 2)), panel), 0.05);
    for (double y : {300.0, 550.0})
        EXPECT_LT(distance(expanded->pixelAt(int(20 * 2), int(y * 2)), navy), 0.05) << "at y " << y;
    EXPECT_LT(distance(resized->pixelAt(int(40 * 2), int(110 * 2)), strip), 0.05);
    for (double y : {130.0, 310.0})
        EXPECT_LT(distance(resized->pixelAt(int(20 * 2), int(y * 2)), panel), 0.05) << "at y " << y;
    EXPECT_LT(
        distance(resized->pixelAt(int(316 * 2), int(74 * 2)), platform::render::Color::white()),
        0.05);
    EXPECT_LT(distance(resized->pixelAt(int(160 * 2), int(400 * 2)), page), 0.05);
    EXPECT_NE(heard.find("slotname=qen-mraid-banner"), std::string::npos);
    // The expansion and the resize each counted once as the ad's click.
    size_t mraidClicks = 0;
    for (size_t at = heard.find("kind=click&unit=qen-mraid-banner"); at != std::string::npos;
         at = heard.find("kind=click&unit=qen-mraid-banner", at + 1))
        ++mraidClicks;
    EXPECT_EQ(mraidClicks, 2u) << heard;
    // The Puffin screen: the in-play ad's icon in the publisher's card below the title, then
    // the more-apps list over the screen: its header picture and each row's icon.
    const auto toColor = [](uint32_t rgb) {
        return platform::render::Color::fromRGB255((rgb >> 16) & 0xff, (rgb >> 8) & 0xff,
                                                   rgb & 0xff);
    };
    const auto inPlay = platform::render::Image::fromFile(shots / "24-puffin-in-play.png", 2);
    ASSERT_TRUE(inPlay);
    for (double dx : {-20.0, 0.0, 20.0})
        EXPECT_LT(distance(inPlay->pixelAt(int((58 + dx) * 2), int(158 * 2)),
                           toColor(peers::kInPlayIconColor)),
                  0.05)
            << "at x " << 58 + dx;
    EXPECT_LT(
        distance(inPlay->pixelAt(int(200 * 2), int(150 * 2)), platform::render::Color::white()),
        0.05);
    const auto moreApps = platform::render::Image::fromFile(shots / "23-puffin-more-apps.png", 2);
    ASSERT_TRUE(moreApps);
    EXPECT_LT(distance(moreApps->pixelAt(int(104 * 2), int(25 * 2)),
                       toColor(peers::kMoreAppsHeaderColor)),
              0.08);
    EXPECT_LT(distance(moreApps->pixelAt(int(20 * 2), int(25 * 2)),
                       platform::render::Color::fromRGB255(0x21, 0xa7, 0xe7)),
              0.08);
    // The rows below the 50-point header: the featured app's icon, then the two others.
    const struct {
        double x, y;
        uint32_t color;
    } icons[] = {{50, 50 + 50, peers::kMoreAppsIconColors[0]},
                 {38, 50 + 100 + 38, peers::kMoreAppsIconColors[1]},
                 {38, 50 + 177 + 38, peers::kMoreAppsIconColors[2]}};
    for (const auto& icon : icons)
        EXPECT_LT(
            distance(moreApps->pixelAt(int(icon.x * 2), int(icon.y * 2)), toColor(icon.color)),
            0.08)
            << "at y " << icon.y;
    // The in-play ad's click went through its tracker to the app's page.
    EXPECT_NE(run.output.find("/landing/inplay-1"), std::string::npos) << run.output;
    const std::string puffinHeard = puffin.output();
    for (const char* path : {"POST /inplay/show", "POST /more/show"})
        EXPECT_NE(puffinHeard.find(path), std::string::npos) << path << "\n" << puffinHeard;
    // The waterfall: the SDK's own banner (the creative's yellow box at the bottom of its page)
    // after the HTML network passed back and the custom event's class was not found; only the
    // third network asked the ad server for an ad.
    const auto waterfall = platform::render::Image::fromFile(shots / "20-waterfall.png", 2);
    ASSERT_TRUE(waterfall);
    for (double x : {60.0, 200.0, 300.0})
        EXPECT_LT(distance(waterfall->pixelAt(int(x * 2), int(514 * 2)), yellow), 0.05)
            << "at x " << x;
    EXPECT_NE(heard.find("slotname=qen-waterfall-own"), std::string::npos) << heard;

    // The native express ad in its medium rectangle: the rendered ad's picture (its bottom half
    // one plain colour) at the top and its teal call to action at the bottom; the ad was asked
    // for as a native express ad.
    const auto express = platform::render::Image::fromFile(shots / "19-native-express.png", 2);
    const auto expressPicture = platform::render::Image::fromFile(
        fs::path(QEN_ADSERVER_DIR) / "site/hads/creatives/native/image-1.png", 1);
    ASSERT_TRUE(express && expressPicture);
    for (double x : {40.0, 160.0, 280.0})
        EXPECT_LT(
            distance(express->pixelAt(int(x * 2), int(250 * 2)), expressPicture->pixelAt(160, 140)),
            0.05)
            << "at x " << x;
    // The button, either side of its centred label.
    for (double x : {60.0, 290.0})
        EXPECT_LT(distance(express->pixelAt(int(x * 2), int(360 * 2)),
                           platform::render::Color::fromRGB255(0x2a, 0x9d, 0x8f)),
                  0.05)
            << "at x " << x;
    const auto expressRequest = heard.find("slotname=qen-native-express&");
    ASSERT_NE(expressRequest, std::string::npos) << heard;
    EXPECT_NE(heard.substr(expressRequest, heard.find('\n', expressRequest) - expressRequest)
                  .find("&ene=1"),
              std::string::npos)
        << heard;

    // The ad server heard each native ad's impression, counted when its view was drawn, and the
    // clicks of the taps on the pictures.
    for (const char* ad : {"app-install", "content", "custom-template"})
        EXPECT_NE(heard.find("kind=native-impression&ad=" + std::string(ad)), std::string::npos)
            << ad << "\n"
            << heard;
    for (const char* ad : {"app-install", "content"})
        EXPECT_NE(heard.find("kind=native-third-party-click&ad=" + std::string(ad)),
                  std::string::npos)
            << ad << "\n"
            << heard;
}

}  // namespace
