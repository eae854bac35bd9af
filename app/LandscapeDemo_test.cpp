// The landscape demo of scripts/play --landscape, run the way it runs there: the qen program,
// headless on the virtual clock, plays scripts/landscape.script from a first run against the
// daily-gift server and the ad server serving an interstitial made for a landscape screen
// (peers/adserver/catalogue-landscape.json) while the game stays in portrait. The ad comes over
// the board turned a quarter turn, filling the screen, and a tap on its close box, found by its
// place in the screen's bottom-right corner, brings the board back.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "peers/gift/GiftConfig.h"
#include "peers/gift/GiftServer.h"
#include "platform/foundation/AppHome.h"
#include "platform/render/Image.h"
#include "platform/testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The share of two same-sized screenshots' pixels (every other one) that are the same colour,
// give or take a little; -1 when either cannot be read.
double landscapeSameShare(const fs::path& a, const fs::path& b) {
    const auto first = platform::render::Image::fromFile(a, 2);
    const auto second = platform::render::Image::fromFile(b, 2);
    if (!first || !second || first->pixelWidth() != second->pixelWidth() ||
        first->pixelHeight() != second->pixelHeight())
        return -1;
    size_t same = 0, all = 0;
    for (int y = 0; y < first->pixelHeight(); y += 2) {
        for (int x = 0; x < first->pixelWidth(); x += 2) {
            const auto c = first->pixelAt(x, y);
            const auto d = second->pixelAt(x, y);
            same += std::abs(c.red - d.red) < 0.03 && std::abs(c.green - d.green) < 0.03 &&
                    std::abs(c.blue - d.blue) < 0.03;
            ++all;
        }
    }
    return all ? double(same) / double(all) : 0;
}

TEST(LandscapeDemo, ATurnedInterstitialCoversThePortraitBoardAndItsCloseBoxEndsIt) {
    auto config = peers::GiftConfig::readFile(QEN_GIFT_EXAMPLE_CONFIG);
    ASSERT_TRUE(config);
    peers::GiftServer gift(*config);
    const int port = gift.start(0);
    ASSERT_GT(port, 0);
    std::string error;
    auto catalogue =
        peers::AdCatalogue::load(hrntest::adServerFolder() / "catalogue-landscape.json", &error);
    ASSERT_TRUE(catalogue) << error;
    hrntest::HTTPSAdServer ads(std::move(*catalogue));
    ASSERT_GT(ads.port, 0);

    const fs::path tmp = platform::AppHome::temporary();
    const fs::path shots = tmp / "shots";
    const auto run = platform::testing::runProgram(
        "QEN_GIFT_HOST=127.0.0.1 QEN_GIFT_PORT=" + std::to_string(port) + " " + QEN_EXECUTABLE +
        " --headless --virtual-time --bundle " + QEN_BUNDLE_DIR + " --home " +
        (tmp / "home").string() + " --script " + QEN_LANDSCAPE_SCRIPT + " --shots " +
        shots.string() + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    // The script waits for the ad's close box by its name: had the ad not come, it would have
    // stopped there.
    EXPECT_NE(run.output.find("landscape done"), std::string::npos) << run.output;
    const fs::path board = shots / "01-board.png", ad = shots / "02-landscape-interstitial.png",
                   closed = shots / "03-closed.png";
    for (const auto& shot : {board, ad, closed})
        ASSERT_TRUE(fs::exists(shot)) << shot;

    // The ad covers the board; the tap on the turned close box leaves the board as it was.
    EXPECT_LT(landscapeSameShare(board, ad), 0.2);
    EXPECT_GT(landscapeSameShare(board, closed), 0.9);

    // The server was asked for the interstitial, which says it is made for a landscape screen,
    // and heard its impression.
    size_t asked = 0, seen = 0;
    for (const auto& request : ads.server.requests("/hads/ad"))
        asked += request.query &&
                 request.query->find("slotname=qen-main-interstitial") != std::string::npos;
    for (const auto& request : ads.server.requests("/hads/track"))
        seen +=
            request.query &&
            request.query->find("kind=impression&unit=qen-main-interstitial") != std::string::npos;
    EXPECT_GE(asked, 1u);
    EXPECT_GE(seen, 1u);
}

}  // namespace
