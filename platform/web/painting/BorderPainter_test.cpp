#include "platform/web/painting/BorderPainter.h"

#include <gtest/gtest.h>

#include "platform/web/painting/PaintTestSupport.h"

namespace platform::web::painting {
namespace {

using render::testing::colorNear;
using style::Keyword;
using testing::addBox;
using testing::makeRoot;
using testing::paintToBitmap;
using testing::rgb;
using testing::rgbColor;

const render::Color kBorderRed = rgbColor(255, 0, 0);
const render::Color kBorderGreen = rgbColor(0, 255, 0);
const render::Color kBorderBlue = rgbColor(0, 0, 255);
const render::Color kBorderBlack = rgbColor(0, 0, 0);
const render::Color kBorderClear = render::Color::clear();

void setBorder(style::ComputedStyle& s, float width, Keyword style, style::ColorValue color) {
    for (auto& side : s.border)
        side = {width, style, color};
}

void setRadius(style::ComputedStyle& s, float r) {
    for (auto& radius : s.radius)
        radius = {style::Length::px(r), style::Length::px(r)};
}

TEST(BorderPainter, SolidSidesInTheirColours) {
    auto root = makeRoot(60, 60);
    addBox(*root, 10, 10, 40, 40,
           [](style::ComputedStyle& s) {
               s.border[0] = {5, Keyword::Solid, rgb(255, 0, 0)};
               s.border[1] = {5, Keyword::Solid, rgb(0, 255, 0)};
               s.border[2] = {5, Keyword::Solid, rgb(0, 0, 255)};
               s.border[3] = {5, Keyword::None, rgb(0, 0, 0)};
           },
           {5, 5, 5, 0});
    render::Bitmap b = paintToBitmap(*root, 60, 60);
    EXPECT_EQ(b.pixelAt(30, 12), kBorderRed);
    EXPECT_EQ(b.pixelAt(47, 30), kBorderGreen);
    EXPECT_EQ(b.pixelAt(30, 47), kBorderBlue);
    EXPECT_EQ(b.pixelAt(12, 30), kBorderClear);  // style none: nothing
    EXPECT_EQ(b.pixelAt(30, 30), kBorderClear);  // inside
    EXPECT_EQ(b.pixelAt(8, 30), kBorderClear);   // outside
}

TEST(BorderPainter, RadiiRoundTheBackgroundAndBorder) {
    auto root = makeRoot(100, 60);
    // A 40 x 40 box with 20 px radii: a circle.
    addBox(*root, 0, 0, 40, 40, [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(255, 0, 0);
        setRadius(s, 20);
    });
    // Radii too large for a 40 x 20 box are scaled down together to 10: a pill.
    addBox(*root, 50, 0, 40, 20, [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(0, 0, 255);
        setRadius(s, 100);
    });
    // A 4 px border with radius 10: the border follows the curve, the inside stays clear.
    addBox(*root, 50, 30, 30, 30,
           [](style::ComputedStyle& s) {
               setBorder(s, 4, Keyword::Solid, rgb(0, 0, 0));
               setRadius(s, 10);
           },
           {4, 4, 4, 4});
    render::Bitmap b = paintToBitmap(*root, 100, 60);
    EXPECT_EQ(b.pixelAt(1, 1), kBorderClear);
    EXPECT_EQ(b.pixelAt(38, 38), kBorderClear);
    EXPECT_EQ(b.pixelAt(20, 20), kBorderRed);
    EXPECT_EQ(b.pixelAt(20, 1), kBorderRed);
    EXPECT_EQ(b.pixelAt(51, 1), kBorderClear);
    EXPECT_EQ(b.pixelAt(70, 1), kBorderBlue);
    EXPECT_EQ(b.pixelAt(52, 10), kBorderBlue);
    EXPECT_EQ(b.pixelAt(51, 31), kBorderClear);  // outside the curve
    EXPECT_EQ(b.pixelAt(65, 31), kBorderBlack);  // straight top side
    EXPECT_EQ(b.pixelAt(65, 45), kBorderClear);  // inside
    EXPECT_TRUE(colorNear(b.pixelAt(54, 34), kBorderBlack, 0.2)) << "the corner's curve";
}

// How many runs of painted pixels the row has between x0 and x1.
int paintedRuns(const render::Bitmap& b, int y, int x0, int x1) {
    int runs = 0;
    bool in = false;
    for (int x = x0; x < x1; ++x) {
        bool painted = b.pixelAt(x, y).alpha > 0.5;
        if (painted && !in) ++runs;
        in = painted;
    }
    return runs;
}

TEST(BorderPainter, DashedAndDottedSidesAreBrokenAndFitted) {
    auto root = makeRoot(120, 120);
    addBox(*root, 0, 0, 100, 40,
           [](style::ComputedStyle& s) { setBorder(s, 4, Keyword::Dashed, rgb(0, 0, 0)); },
           {4, 4, 4, 4});
    addBox(*root, 0, 60, 100, 40,
           [](style::ComputedStyle& s) { setBorder(s, 4, Keyword::Dotted, rgb(0, 0, 0)); },
           {4, 4, 4, 4});
    render::Bitmap b = paintToBitmap(*root, 120, 120);
    // Dashes twice the width long, gaps of about one width: 100 px hold 9 dashes; both ends
    // start with a dash.
    EXPECT_EQ(paintedRuns(b, 2, 0, 100), 9);
    EXPECT_EQ(b.pixelAt(1, 2), kBorderBlack);
    EXPECT_EQ(b.pixelAt(98, 2), kBorderBlack);
    // Round dots one width across, a width apart.
    int dots = paintedRuns(b, 62, 0, 100);
    EXPECT_GE(dots, 11);
    EXPECT_LE(dots, 13);
}

TEST(BorderPainter, DoubleAnd3DStyles) {
    auto root = makeRoot(200, 40);
    addBox(*root, 0, 0, 40, 40,
           [](style::ComputedStyle& s) { setBorder(s, 9, Keyword::Double, rgb(0, 0, 255)); },
           {9, 9, 9, 9});
    addBox(*root, 50, 0, 40, 40,
           [](style::ComputedStyle& s) { setBorder(s, 8, Keyword::Inset, rgb(200, 200, 200)); },
           {8, 8, 8, 8});
    addBox(*root, 100, 0, 40, 40,
           [](style::ComputedStyle& s) { setBorder(s, 8, Keyword::Outset, rgb(200, 200, 200)); },
           {8, 8, 8, 8});
    addBox(*root, 150, 0, 40, 40,
           [](style::ComputedStyle& s) { setBorder(s, 8, Keyword::Groove, rgb(200, 200, 200)); },
           {8, 8, 8, 8});
    render::Bitmap b = paintToBitmap(*root, 200, 40);
    // double: outer and inner thirds painted, the middle third clear.
    EXPECT_EQ(b.pixelAt(20, 1), kBorderBlue);
    EXPECT_EQ(b.pixelAt(20, 4), kBorderClear);
    EXPECT_EQ(b.pixelAt(20, 7), kBorderBlue);
    auto brightness = [&](int x, int y) { return b.pixelAt(x, y).red; };
    // inset: top darker than bottom; outset the other way round.
    EXPECT_LT(brightness(70, 3), brightness(70, 36));
    EXPECT_GT(brightness(120, 3), brightness(120, 36));
    // groove: the top's outer half darker than its inner half.
    EXPECT_LT(brightness(170, 1), brightness(170, 6));
}

TEST(BorderPainter, OutlineLiesOutsideTheBorderBoxAtItsOffset) {
    auto root = makeRoot(60, 60);
    addBox(*root, 20, 20, 20, 20, [](style::ComputedStyle& s) {
        s.outline = {3, Keyword::Solid, rgb(255, 0, 0)};
        s.outlineOffset = 2;
    });
    render::Bitmap b = paintToBitmap(*root, 60, 60);
    EXPECT_EQ(b.pixelAt(30, 19), kBorderClear);  // the offset's gap
    EXPECT_EQ(b.pixelAt(30, 16), kBorderRed);    // 2..5 px out
    EXPECT_EQ(b.pixelAt(30, 14), kBorderClear);
    EXPECT_EQ(b.pixelAt(30, 30), kBorderClear);
}

TEST(BorderPainter, BoxShadowsOutsideAndInset) {
    auto shadows = [](std::vector<style::Shadow> list) {
        return std::make_shared<const std::vector<style::Shadow>>(std::move(list));
    };
    auto root = makeRoot(200, 60);
    // A sharp shadow 5 px right and down, spread 2: not under the (transparent) box itself.
    addBox(*root, 10, 10, 30, 30, [&](style::ComputedStyle& s) {
        s.boxShadow = shadows({{rgb(0, 0, 0), 5, 5, 0, 2, false}});
    });
    // A blurred one: half strength at the shape's edge, fading out over about the blur radius.
    addBox(*root, 70, 10, 30, 30, [&](style::ComputedStyle& s) {
        s.backgroundColor = rgb(255, 255, 255);
        s.boxShadow = shadows({{rgb(0, 0, 0), 0, 0, 10, 0, false}});
    });
    // Inset: the inside edge darkened.
    addBox(*root, 130, 10, 40, 40, [&](style::ComputedStyle& s) {
        s.backgroundColor = rgb(255, 255, 255);
        s.boxShadow = shadows({{rgb(0, 0, 255), 0, 0, 0, 5, true}});
    });
    render::Bitmap b = paintToBitmap(*root, 200, 60);
    EXPECT_EQ(b.pixelAt(43, 43), kBorderBlack);
    EXPECT_EQ(b.pixelAt(25, 25), kBorderClear);
    EXPECT_EQ(b.pixelAt(8, 20), kBorderClear);  // spread 2 on the left, minus the offset 5
    EXPECT_NEAR(b.pixelAt(69, 25).alpha, 0.5, 0.08);
    EXPECT_NEAR(b.pixelAt(60, 25).alpha, 0.0, 0.05);
    EXPECT_GT(b.pixelAt(66, 25).alpha, b.pixelAt(63, 25).alpha);
    EXPECT_EQ(b.pixelAt(132, 30), kBorderBlue);
    EXPECT_EQ(b.pixelAt(150, 30), rgbColor(255, 255, 255));
}

TEST(BorderPainter, BlurKeepsTheMassOfTheMask) {
    std::vector<uint8_t> pixels(64 * 64, 0);
    for (int y = 24; y < 40; ++y)
        for (int x = 24; x < 40; ++x)
            pixels[size_t(y) * 64 + size_t(x)] = 255;
    blurAlphaMask(pixels.data(), 64, 64, 64, 4);
    long sum = 0;
    for (uint8_t p : pixels)
        sum += p;
    EXPECT_NEAR(double(sum), 16.0 * 16 * 255, 16.0 * 16 * 255 * 0.03);
    EXPECT_LT(pixels[32 * 64 + 32], 255);
    EXPECT_GT(pixels[32 * 64 + 20], 0);
    EXPECT_EQ(pixels[0], 0);
}

}  // namespace
}  // namespace platform::web::painting
