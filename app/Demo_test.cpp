// The demo that scripts/play runs when there is no display: the qen program, headless on the
// virtual clock, plays scripts/demo.script from a first run against a real daily-gift server
// (on a free port, with the example config that scripts/play uses) and the sandbox store asking
// for confirmation, with the ad server peer serving the game's ads over HTTPS. Every shot of the
// way the script took must come out as a picture; the rewarded video's vouchers show in the
// start dialog and are in the voucher file once, read back by a model of the game's own; the
// end of the game brings the interstitial over the board.
//
// The voucher shop needs a network: on a machine whose only interface is loopback the demo
// skips it and says so, and so does this test. The second test makes such a machine (a network
// namespace of its own, where it can) to see that the demo still finishes there.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "game/model/QenData.h"
#include "peers/gift/GiftConfig.h"
#include "peers/gift/GiftServer.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/Reachability.h"
#include "platform/render/Image.h"
#include "platform/testing/ScreenPixels.h"
#include "platform/testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoNetworkLine =
    "demo: no network besides loopback here, so the voucher shop stays closed";
// The shots of the two ways the voucher step goes.
const std::set<std::string> kShopShots = {"06-voucher-shop", "07-store-confirmation",
                                          "08-vouchers-bought"};
const std::set<std::string> kNoNetworkShots = {"06-no-network"};
// The shots of the rewarded video, taken only where the ad server answers.
const std::set<std::string> kAdShots = {"05a-rewarded-video", "05b-rewarded-video-closed",
                                        "31-interstitial", "32-interstitial-closed"};
constexpr const char* kNoAdsLine = "demo: no ad server here, so no rewarded video";

// The names of the script's "shot NAME" lines, in order.
std::vector<std::string> shotsOf(const fs::path& script) {
    std::vector<std::string> names;
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("shot ", 0) == 0) names.push_back(line.substr(5));
    }
    return names;
}

// The demo's shots for the way it went: with the shop, or without a network.
void expectShots(const fs::path& shots, bool withShop, bool withAds) {
    const auto names = shotsOf(QEN_DEMO_SCRIPT);
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        const fs::path png = shots / (name + ".png");
        bool taken = withShop ? !kNoNetworkShots.count(name) : !kShopShots.count(name);
        if (kAdShots.count(name)) taken = withAds;
        // An interstitial comes with a move by the game's odds: shot when it came.
        if (name.ends_with("i-interstitial") && !fs::exists(png)) continue;
        ASSERT_EQ(fs::exists(png), taken) << png;
        // A screen at 2 pixels per point, drawn: far more than an empty picture's bytes.
        // (The test ads are a few flat blocks of colour: less, but still no empty picture.)
        if (taken) {
            EXPECT_GT(fs::file_size(png),
                      kAdShots.count(name) || name.ends_with("i-interstitial") ? 8000u : 20000u)
                << png;
        }
    }
}

// Whether the process `pid` is there and runs `program`.
bool processRuns(pid_t pid, const fs::path& program) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && fs::equivalent(exe, program, ec);
}

// The ad server's creatives as a person sees them: the title and the SDK's close button side by
// side, neither over the other, the title readable; the interstitial's page filling the screen
// to its right edge.
void expectAdScreensLaidOut(const fs::path& shots) {
    using platform::testing::PixelRegion;
    for (const char* shot : {"05a-rewarded-video", "31-interstitial"}) {
        const auto image =
            platform::render::Image::fromFile(shots / (std::string(shot) + ".png"), 1);
        ASSERT_TRUE(image) << shot;
        // The band of the title bar (60 points high) where the title's line lies: two stretches
        // of ink, the close button's and the wider title's, with a clear gap between.
        const PixelRegion band = {0, 40, image->pixelWidth(), 44};
        const auto runs = platform::testing::inkColumns(*image, band, 12);
        ASSERT_EQ(runs.size(), 2u) << shot << ": the title and the close button touch";
        const bool firstIsTitle = runs[0].second - runs[0].first > runs[1].second - runs[1].first;
        const auto title = firstIsTitle ? runs[0] : runs[1];
        EXPECT_GT(title.second - title.first, 300) << shot << ": the title is cut";
        // Both ads close in their top-right corner, as every other full-screen ad does.
        const auto close = firstIsTitle ? runs[1] : runs[0];
        EXPECT_GT(close.first, image->pixelWidth() / 2) << shot << ": the close box is not right";
        const auto colours = platform::testing::regionColours(
            *image, {title.first, band.y, title.second - title.first, band.height});
        EXPECT_GE(colours.contrast, 4.5) << shot;
    }
    // The rewarded ad fills its screen: below its countdown, down to the bottom, the page still
    // has something to show (its note and, once the reward is granted, its close button).
    const auto rewarded = platform::render::Image::fromFile(shots / "05a-rewarded-video.png", 1);
    ASSERT_TRUE(rewarded);
    EXPECT_GT(platform::testing::regionColours(*rewarded, {0, 800, rewarded->pixelWidth(), 300})
                  .inkPixels,
              1000);
    // The interstitial's page reaches the right edge: its last columns have the colour of its
    // middle, down the whole page below the title.
    const auto interstitial = platform::render::Image::fromFile(shots / "31-interstitial.png", 1);
    ASSERT_TRUE(interstitial);
    for (const int y : {300, 700, 1100}) {
        const auto middle = platform::testing::regionColours(*interstitial, {300, y, 20, 20});
        const auto edge = platform::testing::regionColours(
            *interstitial, {interstitial->pixelWidth() - 20, y, 20, 20});
        EXPECT_LT(platform::testing::contrastRatio(middle.background, edge.background), 1.05)
            << "at " << y;
    }
}

std::string demoCommand(const fs::path& tmp) {
    return std::string("QEN_STORE_MODE=confirm ") + QEN_EXECUTABLE +
           " --headless --virtual-time --bundle " + QEN_BUNDLE_DIR + " --home " +
           (tmp / "home").string() + " --script " + QEN_DEMO_SCRIPT + " --shots " +
           (tmp / "shots").string() + " 2>&1";
}

TEST(Demo, PlaysFromTheFirstRunToTradingAndWritesEveryShot) {
    auto config = peers::GiftConfig::readFile(QEN_GIFT_EXAMPLE_CONFIG);
    ASSERT_TRUE(config);
    peers::GiftServer server(*config);
    const int port = server.start(0);
    ASSERT_GT(port, 0);
    // The ad server over HTTPS; the game (a child process) hears of it through the environment
    // and trusts its authority through the device's trust store.
    hrntest::HTTPSAdServer ads;
    ASSERT_GT(ads.port, 0);

    const fs::path tmp = platform::AppHome::temporary();
    const auto run = platform::testing::runProgram(
        "QEN_GIFT_HOST=127.0.0.1 QEN_GIFT_PORT=" + std::to_string(port) + " " + demoCommand(tmp));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("demo done"), std::string::npos) << run.output;
    EXPECT_EQ(server.requests().size(), 1u) << "one exchange, and it succeeded";
    // The rewarded video was watched: one ad answer for it, and the vouchers it granted were
    // in the start dialog (the script expects the balance).
    EXPECT_EQ(run.output.find(kNoAdsLine), std::string::npos) << run.output;
    size_t videoAds = 0;
    for (const auto& request : ads.server.requests("/hads/ad"))
        if (request.query && request.query->find("slotname=qen-voucher-video") != std::string::npos)
            ++videoAds;
    EXPECT_GE(videoAds, 1u);

    // The shop opens where this machine has a network; without one the demo says why it went
    // on without it, and so does this test.
    const auto flags = platform::net::reachabilityFlags("www.qen-game.example");
    const bool online = flags && (*flags & platform::net::kReachable);
    EXPECT_EQ(run.output.find(kNoNetworkLine) == std::string::npos, online) << run.output;
    if (!online) {
        std::printf(
            "This machine has no network besides loopback: the demo skipped the voucher "
            "shop, as the game keeps it closed offline.\n");
        RecordProperty("voucher_shop", "skipped: no network besides loopback");
    }
    expectShots(tmp / "shots", online, true);
    expectAdScreensLaidOut(tmp / "shots");

    // The voucher balance the game left, read back by a model of its own on the demo's home:
    // the day's gift (10,000) and the rewarded video's 10,000, granted once, plus the pack
    // (100,000) where the shop opened, less the extra starting cash paid for (25,000; without
    // the pack the 20,000 there were).
    platform::AppHome::setHome(tmp / "home");
    QenData model;
    std::string balance = model.readVoucher();
    QenData::Decrypt(balance);
    EXPECT_EQ(std::stoi(balance), online ? 10000 + 10000 + 100000 - 25000 : 0);
    // The interstitial at the end of the game was fetched and shown: its impression counted.
    size_t impressions = 0;
    for (const auto& request : ads.server.requests("/hads/track"))
        if (request.query && request.query->find("kind=impression") != std::string::npos &&
            request.query->find("unit=qen-main-interstitial") != std::string::npos)
            ++impressions;
    EXPECT_GE(impressions, 1u);
}

TEST(Demo, OnAMachineWithOnlyLoopbackItSkipsTheShopAndFinishes) {
    // A network namespace of its own holds only the loopback interface: the gift server and
    // the game run together in it.
    if (platform::testing::runProgram("unshare -rn ip link set lo up 2>&1").status != 0)
        GTEST_SKIP() << "no network namespace here (unshare -rn and ip are needed)";
    const fs::path tmp = platform::AppHome::temporary();
    const fs::path script = tmp / "offline.sh";
    // The gift server runs in the script's background: it is ended by its process id (a
    // non-interactive shell has no job control), also when the script stops early, and
    // reaped; the script says which process it was and how it ended.
    std::ofstream(script) << "ip link set lo up\n"
                          << QEN_GIFT_SERVER << " --port 51717 --config " << QEN_GIFT_EXAMPLE_CONFIG
                          << " > " << (tmp / "gift.out").string() << " 2>&1 &\n"
                          << "gift=$!\n"
                          << "echo \"gift server pid $gift\"\n"
                          << "stop() { kill $gift; wait $gift; echo \"gift server ended $?\"; }\n"
                          << "trap stop EXIT\n"
                          << "for i in $(seq 100); do grep -q '^listening' "
                          << (tmp / "gift.out").string() << " && break; sleep 0.05; done\n"
                          << "QEN_GIFT_HOST=127.0.0.1 QEN_GIFT_PORT=51717 " << demoCommand(tmp)
                          << "\n";
    const auto run = platform::testing::runProgram("unshare -rn sh " + script.string() + " 2>&1");
    // Ended by its stop signal (it stops cleanly on SIGTERM), reaped, and gone.
    const auto pidAt = run.output.find("gift server pid ");
    ASSERT_NE(pidAt, std::string::npos) << run.output;
    const pid_t gift = std::stoi(run.output.substr(pidAt + 16));
    EXPECT_NE(run.output.find("gift server ended 0"), std::string::npos) << run.output;
    EXPECT_FALSE(processRuns(gift, QEN_GIFT_SERVER)) << "the gift server " << gift << " is left";
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(kNoNetworkLine), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("demo done"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(kNoAdsLine), std::string::npos) << run.output;
    expectShots(tmp / "shots", false, false);
}

}  // namespace
