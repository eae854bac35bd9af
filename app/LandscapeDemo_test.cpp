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

#include "app/DemoScriptRun_test.h"
#include "platform/render/Image.h"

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
    auto demo = qendemo::runDemoScript("catalogue-landscape.json", QEN_LANDSCAPE_SCRIPT);
    ASSERT_TRUE(demo.ads);
    const auto& run = demo.run;
    const auto& shots = demo.shots;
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
    const size_t asked =
        qendemo::heard(demo.ads->server, "/hads/ad", "slotname=qen-main-interstitial");
    const size_t seen = qendemo::heard(demo.ads->server, "/hads/track",
                                       "kind=impression&unit=qen-main-interstitial");
    EXPECT_GE(asked, 1u);
    EXPECT_GE(seen, 1u);
}

}  // namespace
