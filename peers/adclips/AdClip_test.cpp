#include "peers/adclips/AdClip.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/render/Image.h"

namespace {

using peers::AdClipApp;

// The share of pixels (0..1) whose colour differs by more than a little between two pictures.
double adClipDifference(const platform::render::Bitmap& a, const platform::render::Bitmap& b) {
    int differing = 0, all = 0;
    for (int y = 0; y < a.pixelHeight(); y += 2)
        for (int x = 0; x < a.pixelWidth(); x += 2) {
            const auto p = a.pixelAt(x, y), q = b.pixelAt(x, y);
            ++all;
            if (std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) >
                0.1)
                ++differing;
        }
    return double(differing) / all;
}

// Each clip moves: its pictures a second apart differ widely, neighbouring frames still differ,
// and every picture is opaque.
TEST(AdClip, FramesMoveThroughTheClip) {
    for (const AdClipApp& app : peers::adClipApps()) {
        SCOPED_TRACE(app.file);
        const auto start = peers::adClipFrame(app, 0.2);
        const auto middle = peers::adClipFrame(app, 1.5);
        const auto end = peers::adClipFrame(app, 3.5);
        EXPECT_GT(adClipDifference(start, middle), 0.05);
        EXPECT_GT(adClipDifference(middle, end), 0.02);
        const auto next = peers::adClipFrame(app, 3.5 + 1.0 / peers::kAdClipFramesPerSecond);
        EXPECT_GT(adClipDifference(end, next), 0.001);
        for (const auto& [x, y] : {std::pair{0, 0}, {319, 567}, {160, 284}})
            EXPECT_DOUBLE_EQ(end.pixelAt(x, y).alpha, 1);
        EXPECT_EQ(end.pixelWidth(), peers::kAdClipWidth);
        EXPECT_EQ(end.pixelHeight(), peers::kAdClipHeight);
    }
}

// The end of the clip shows the app: its icon in its colour in the upper middle, its name and
// a white button low down, none of which the first frame has yet (the button comes last); the
// middle of the frame is left clear for the replay button a network lays over the last frame.
TEST(AdClip, TheEndShowsTheIconTheNameAndTheButton) {
    for (const AdClipApp& app : peers::adClipApps()) {
        SCOPED_TRACE(app.file);
        const auto frame = peers::adClipFrame(app, 3.5);
        const auto accent = platform::render::Color::fromRGB255(
            (app.accent >> 16) & 0xff, (app.accent >> 8) & 0xff, app.accent & 0xff);
        // The icon's corner, clear of its mark.
        const auto icon = frame.pixelAt(
            160 - 50, int(peers::kAdClipIconY) + 45 + int(std::round(5 * std::sin(3.5 * 2.4))));
        EXPECT_NEAR(icon.red, accent.red, 0.05);
        EXPECT_NEAR(icon.green, accent.green, 0.05);
        EXPECT_NEAR(icon.blue, accent.blue, 0.05);
        // The button's white at its left end, and text in its middle.
        const int buttonY = int(peers::kAdClipButtonY);
        const auto button = frame.pixelAt(160 - 85, buttonY);
        EXPECT_GT(button.red + button.green + button.blue, 2.9);
        const auto first = peers::adClipFrame(app, 0);
        EXPECT_LT(first.pixelAt(160 - 85, buttonY).red + first.pixelAt(160 - 85, buttonY).green,
                  1.9);
        // The name: some pixels of its line are white.
        int white = 0;
        for (int x = 20; x < 300; ++x) {
            const auto p = frame.pixelAt(x, int(peers::kAdClipNameY) + 20);
            if (p.red > 0.95 && p.green > 0.95 && p.blue > 0.95) ++white;
        }
        EXPECT_GT(white, 10);
        // The middle band, where the network's replay button lies over the last frame, holds
        // none of the app's white texts or button.
        int covered = 0;
        for (int y = peers::kAdClipHeight / 2 - 35; y < peers::kAdClipHeight / 2 + 35; ++y)
            for (int x = 100; x < 220; ++x) {
                const auto p = frame.pixelAt(x, y);
                covered += p.red > 0.95 && p.green > 0.95 && p.blue > 0.95;
            }
        EXPECT_EQ(covered, 0);
    }
    // The icon alone, for the end cards: the app's colour inside, its rounded corners clear.
    for (const AdClipApp& app : peers::adClipApps()) {
        const auto icon = platform::render::Image::fromData(peers::adClipIconPNG(app, 128), 1);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->pixelWidth(), 128);
        EXPECT_LT(icon->pixelAt(1, 1).alpha, 0.1);
        const auto inside = icon->pixelAt(64, 124);
        EXPECT_NEAR(inside.red * 255, (app.accent >> 16) & 0xff, 3);
        EXPECT_NEAR(inside.blue * 255, app.accent & 0xff, 3);
    }
    EXPECT_NE(peers::adClipApp("plover-racers.mp4"), nullptr);
    EXPECT_EQ(peers::adClipApp("colors.mp4"), nullptr);
}

}  // namespace
