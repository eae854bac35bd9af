// The click-through demo of scripts/play --clicks, run the way it runs there: the qen program,
// headless on the virtual clock, plays scripts/clicks.script from a first run against the
// daily-gift server and the ad server serving the game's interstitial as a page of links
// (peers/adserver/catalogue-clicks.json), with the advertised app in the sandbox store
// (scripts/clicks-store.json). From the interstitial over the board the in-app browser opens the
// advertiser's page, follows its link, goes back and forward and closes; then the store sheet
// of the advertised app opens over the game and closes. Each shot is read for what a person
// would see in it, and the ad server's record for what the taps fetched.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/DemoScriptRun_test.h"
#include "platform/render/Image.h"

namespace {

namespace fs = std::filesystem;

// The names of the script's "shot NAME" lines, in order.
std::vector<std::string> clickShotsOf(const fs::path& script) {
    std::vector<std::string> names;
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("shot ", 0) == 0) names.push_back(line.substr(5));
    return names;
}

// The share of a region's pixels (given in points, 2 pixels a point) that have the colour
// 0xRRGGBB, give or take a little.
double colourShare(const fs::path& png,
                   unsigned rgb,
                   double x,
                   double y,
                   double width,
                   double height) {
    const auto image = platform::render::Image::fromFile(png, 2);
    if (!image) return -1;
    const double want[3] = {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                            (rgb & 0xff) / 255.0};
    size_t same = 0, all = 0;
    for (int py = int(y * 2); py < int((y + height) * 2) && py < image->pixelHeight(); py += 2) {
        for (int px = int(x * 2); px < int((x + width) * 2) && px < image->pixelWidth(); px += 2) {
            const auto c = image->pixelAt(px, py);
            const bool near = std::abs(c.red - want[0]) < 0.03 &&
                              std::abs(c.green - want[1]) < 0.03 &&
                              std::abs(c.blue - want[2]) < 0.03;
            same += near;
            ++all;
        }
    }
    return all ? double(same) / double(all) : 0;
}

// Whether the toolbar's arrow in the 60 points from `x` is lit (a clear blue), not dimmed.
bool litArrow(const fs::path& png, double x) {
    const auto image = platform::render::Image::fromFile(png, 2);
    if (!image) return false;
    int lit = 0;
    for (int py = 1050; py < image->pixelHeight(); ++py) {
        for (int px = int(x * 2); px < int((x + 60) * 2); ++px) {
            const auto c = image->pixelAt(px, py);
            lit += c.blue > 0.8 && c.red < 0.3;
        }
    }
    return lit > 50;
}

TEST(ClicksDemo, OpensTheBrowserAndTheStoreSheetFromTheInterstitialOverTheGame) {
    auto demo = qendemo::runDemoScript("catalogue-clicks.json", QEN_CLICKS_SCRIPT,
                                       std::string("QEN_STORE_CATALOGUE=") + QEN_CLICKS_STORE);
    ASSERT_TRUE(demo.ads);
    const auto& run = demo.run;
    const auto& shots = demo.shots;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("clicks done"), std::string::npos) << run.output;
    // The ad's page takes the SDK's messages (its showing and hiding) without a script error.
    EXPECT_EQ(run.output.find("Can't find variable: HSDK_ReceiveMessage"), std::string::npos)
        << run.output;
    for (const auto& name : clickShotsOf(QEN_CLICKS_SCRIPT))
        ASSERT_TRUE(fs::exists(shots / (name + ".png"))) << name;
    const auto shot = [&](const char* name) { return shots / (std::string(name) + ".png"); };

    // The interstitial's page of links: its rows' two blues and its pale background.
    EXPECT_GT(colourShare(shot("01-interstitial"), 0x99ccff, 0, 0, 320, 280), 0.2);
    EXPECT_GT(colourShare(shot("01-interstitial"), 0xbbddff, 0, 0, 320, 280), 0.2);
    // The browser over it: the landing page's yellow header, then the offer's orange one, the
    // landing page again after back, the offer after forward; none of them the links' page.
    struct Page {
        const char* shot;
        unsigned header;
    };
    for (const Page page :
         {Page{"02-browser", 0xffd166}, Page{"03-browser-offer", 0xf4a261},
          Page{"04-browser-back", 0xffd166}, Page{"05-browser-forward", 0xf4a261}}) {
        EXPECT_GT(colourShare(shot(page.shot), page.header, 0, 0, 320, 120), 0.25) << page.shot;
        EXPECT_LT(colourShare(shot(page.shot), 0x99ccff, 0, 0, 320, 568), 0.01) << page.shot;
    }
    // The toolbar's back and forward arrows are lit only where the history has a page there.
    struct Arrows {
        const char* shot;
        bool back, forward;
    };
    for (const Arrows arrows :
         {Arrows{"02-browser", false, false}, Arrows{"03-browser-offer", true, false},
          Arrows{"04-browser-back", false, true}, Arrows{"05-browser-forward", true, false}}) {
        EXPECT_EQ(litArrow(shot(arrows.shot), 0), arrows.back) << arrows.shot;
        EXPECT_EQ(litArrow(shot(arrows.shot), 60), arrows.forward) << arrows.shot;
    }
    // Done brings the interstitial back, as it was.
    EXPECT_GT(colourShare(shot("06-browser-closed"), 0x99ccff, 0, 0, 320, 280), 0.2);
    // The store sheet covers the links; closed, the interstitial is there again; its close
    // button leaves the board.
    EXPECT_LT(colourShare(shot("07-store-sheet"), 0x99ccff, 0, 0, 320, 568), 0.01);
    // The sheet shows the app as a store does: its icon (a coloured square, left under the
    // bar) and its buy button (the price on the store's blue), beside the name.
    EXPECT_LT(colourShare(shot("07-store-sheet"), 0xffffff, 24, 88, 88, 88), 0.3);
    EXPECT_GT(colourShare(shot("07-store-sheet"), 0x007aff, 132, 150, 88, 30), 0.5);
    EXPECT_GT(colourShare(shot("08-store-closed"), 0x99ccff, 0, 0, 320, 280), 0.2);
    EXPECT_LT(colourShare(shot("09-board"), 0x99ccff, 0, 0, 320, 568), 0.01);

    // What the ad server heard: the interstitial's ad and its impression; one click for each of
    // the two rows (the browser's own link is no click of the ad); the browser's pages; no web
    // fallback for the store row, as the sheet showed; and no open blocked as untouched.
    EXPECT_GE(qendemo::heard(demo.ads->server, "/hads/ad", "slotname=qen-main-interstitial"), 1u);
    EXPECT_GE(qendemo::heard(demo.ads->server, "/hads/track",
                             "kind=impression&unit=qen-main-interstitial"),
              1u);
    EXPECT_GE(qendemo::heard(demo.ads->server, "/hads/landing", "from=browser"), 1u);
    EXPECT_EQ(
        qendemo::heard(demo.ads->server, "/hads/track", "kind=click&unit=qen-main-interstitial"),
        2u);
    EXPECT_GE(qendemo::heard(demo.ads->server, "/hads/landing/offer.html", ""), 1u);
    EXPECT_EQ(qendemo::heard(demo.ads->server, "/hads/landing", "from=store"), 0u);
    EXPECT_EQ(qendemo::heard(demo.ads->server, "/hads/track", "blocked="), 0u);
}

}  // namespace
