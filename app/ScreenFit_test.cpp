#include "app/ScreenFit.h"

#include <gtest/gtest.h>

namespace qen::app {
namespace {

constexpr platform::render::Size kPhoneScreen{320, 568};

TEST(ScreenFit, TheScreenFitsTheWindowCentredWithItsProportions) {
    struct Case {
        int width, height;  // the window, in pixels
        double scale;
        int x, y, fitWidth, fitHeight;
    } cases[] = {
        {480, 852, 1.5, 0, 0, 480, 852},                // the window as it opens
        {1000, 852, 1.5, 260, 0, 480, 852},             // wider: black bands left and right
        {480, 1200, 1.5, 0, 174, 480, 852},             // taller: bands above and below
        {1920, 1080, 1080 / 568.0, 656, 0, 608, 1080},  // maximised on a wide display
        {960, 1704, 3, 0, 0, 960, 1704},                // a HiDPI window, twice the pixels
        {320, 568, 1, 0, 0, 320, 568},                  // the smallest window
    };
    for (const Case& c : cases) {
        const ScreenFit fit = ScreenFit::of(kPhoneScreen, c.width, c.height);
        EXPECT_NEAR(fit.scale, c.scale, 1e-9) << c.width << "x" << c.height;
        EXPECT_EQ(fit.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(fit.y, c.y) << c.width << "x" << c.height;
        EXPECT_EQ(fit.width, c.fitWidth) << c.width << "x" << c.height;
        EXPECT_EQ(fit.height, c.fitHeight) << c.width << "x" << c.height;
    }
    // A window of no size yet still gives a usable fit.
    const ScreenFit empty = ScreenFit::of(kPhoneScreen, 0, 0);
    EXPECT_GT(empty.scale, 0);
    EXPECT_GE(empty.width, 1);
}

TEST(ScreenFit, WindowPointsMapToTheScreenPointsDrawnThere) {
    struct Case {
        int width, height;        // the window, in pixels
        double pixelsPerPoint;    // window pixels per point of its event coordinates
        double windowX, windowY;  // a pointer position, in event coordinates
        double screenX, screenY;
        bool onScreen;
    } cases[] = {
        {480, 852, 1, 150, 300, 100.33, 200.33, true},
        {1000, 852, 1, 260 + 150, 300, 100.33, 200.33, true},  // past the left band
        {1000, 852, 1, 100, 300, 0, 200.33, false},            // on the left band: the edge
        {1000, 852, 1, 900, 300, 319.99, 200.33, false},       // on the right band
        {480, 1200, 1, 150, 174 + 300, 100.33, 200.33, true},
        {480, 1200, 1, 150, 1190, 100.33, 567.99, false},  // below the screen
        {1920, 1080, 1, 656 + 190, 380, 100.19, 200.12, true},
        // HiDPI: 960 x 1704 pixels, events in points of half the pixels.
        {960, 1704, 2, 150, 300, 100.33, 200.33, true},
    };
    for (const Case& c : cases) {
        const ScreenFit fit = ScreenFit::of(kPhoneScreen, c.width, c.height);
        const auto p = fit.screenPoint(c.windowX, c.windowY, c.pixelsPerPoint);
        EXPECT_NEAR(p.x, c.screenX, 0.01) << c.width << "x" << c.height << " at " << c.windowX;
        EXPECT_NEAR(p.y, c.screenY, 0.01) << c.width << "x" << c.height << " at " << c.windowY;
        EXPECT_EQ(fit.onScreen(c.windowX, c.windowY, c.pixelsPerPoint), c.onScreen)
            << c.width << "x" << c.height << " at " << c.windowX << "," << c.windowY;
    }
    // Every point drawn maps back to itself, at any window size.
    for (const auto& [width, height] : {std::pair{480, 852}, {777, 1301}, {2000, 700}}) {
        const ScreenFit fit = ScreenFit::of(kPhoneScreen, width, height);
        for (const platform::render::Point drawn :
             {platform::render::Point{0, 0}, {160, 284}, {319, 567}}) {
            const auto back =
                fit.screenPoint(fit.x + drawn.x * fit.scale, fit.y + drawn.y * fit.scale);
            EXPECT_NEAR(back.x, drawn.x, 1 / fit.scale) << width << "x" << height;
            EXPECT_NEAR(back.y, drawn.y, 1 / fit.scale) << width << "x" << height;
        }
    }
}

}  // namespace
}  // namespace qen::app
