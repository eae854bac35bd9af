/*
 * Checks Canvas by painting small bitmaps and reading the pixels back, with countPixels for whole
 * regions and pixelAt for single spots. The shape samples lie well inside or well outside the ink,
 * so antialiased edges do not decide a result. Several tests draw through a temporary Canvas,
 * which is destroyed at the end of its statement, so its closing check runs there too. Rectangle
 * placement by content mode is also tested as plain arithmetic, without pixels.
 */
#include "platform/render/Canvas.h"

#include <gtest/gtest.h>

#include "platform/render/PixelTestSupport.h"

namespace platform::render {
namespace {

using testing::colorNear;
using testing::countPixels;
using testing::whiteBitmap;

// Components of exactly 0 or 1 survive storage in 8 bits per channel unchanged, so these two can
// be compared with EXPECT_EQ where a pixel is fully covered.
const Color kCanvasRed{1, 0, 0, 1};
const Color kCanvasBlue{0, 0, 1, 1};
// 0.5 falls between the 8-bit steps 127/255 and 128/255, so a stored grey never reads back exactly
// and needs colorNear.
const Color kGrey{0.5, 0.5, 0.5, 1};

bool isBlack(const Color& c) {
    return c == Color::black();
}

// At scale 2 the rectangle {5, 2, 10, 10} covers pixels from (10, 4), 20 wide and 20 high.
TEST(Canvas, PointsBecomePixelsAtTheBitmapScale) {
    Bitmap bitmap(Size{30, 15}, 2);
    ASSERT_EQ(bitmap.pixelWidth(), 60);
    ASSERT_EQ(bitmap.pixelHeight(), 30);
    EXPECT_EQ(bitmap.size(), (Size{30, 15}));
    Canvas(bitmap).fillRect({5, 2, 10, 10}, Color::black());
    const Rect filled(10, 4, 20, 20);  // pixels
    EXPECT_EQ(countPixels(bitmap, filled, isBlack), 20 * 20);
    // The final false makes countPixels look outside the rectangle: no ink may spill past it.
    EXPECT_EQ(countPixels(
                  bitmap, filled, [](const Color& c) { return c.alpha > 0; }, false),
              0);
}

// 10.2 points at scale 2 are 20.4 pixels, which become 21; an exact 3 x 3 stays 9, and a zero
// width stays 0 instead of being raised to 1.
TEST(Canvas, BitmapSizeRoundsUpToWholePixels) {
    EXPECT_EQ(Bitmap(Size{10.2, 3}, 2).pixelWidth(), 21);
    EXPECT_EQ(Bitmap(Size{10, 3}, 3).pixelHeight(), 9);
    EXPECT_EQ(Bitmap(Size{0, 3}, 2).pixelWidth(), 0);
}

TEST(Canvas, ClipLimitsDrawingUntilRestored) {
    Bitmap bitmap(Size{40, 40});
    Canvas canvas(bitmap);
    canvas.save();
    canvas.clipToRect({0, 0, 10, 10});
    canvas.fillRect({20, 20, 10, 10}, kCanvasRed);  // wholly outside the clip
    canvas.fillRect({5, 5, 10, 10}, kCanvasBlue);   // partly inside
    canvas.restore();
    EXPECT_EQ(bitmap.pixelAt(25, 25), Color::clear());
    EXPECT_EQ(bitmap.pixelAt(7, 7), kCanvasBlue);
    // Inside the blue rectangle (5..15) but beyond the clip's edge at 10.
    EXPECT_EQ(bitmap.pixelAt(12, 12), Color::clear());
    canvas.fillRect({20, 20, 10, 10}, kCanvasRed);
    EXPECT_EQ(bitmap.pixelAt(25, 25), kCanvasRed);
}

// The centre of pixel (0, 0) is about 13.4 from the corner arc's centre (10, 10), past the radius
// of 10, so it is cut; (20, 0) lies on the straight part of the top edge.
TEST(Canvas, RoundedClipCutsTheCorners) {
    Bitmap bitmap(Size{40, 40});
    Canvas canvas(bitmap);
    canvas.save();
    canvas.clipToRect({0, 0, 40, 40}, 10);
    canvas.fillRect({0, 0, 40, 40}, kCanvasRed);
    canvas.restore();
    EXPECT_EQ(bitmap.pixelAt(0, 0), Color::clear());
    EXPECT_EQ(bitmap.pixelAt(39, 39), Color::clear());
    EXPECT_EQ(bitmap.pixelAt(20, 0), kCanvasRed);
    EXPECT_EQ(bitmap.pixelAt(20, 20), kCanvasRed);
}

// Black at alpha 0.5 over white gives 0.5. If the alpha were applied to each rectangle separately,
// the overlap at x 10..20 would come out at 0.25.
TEST(Canvas, LayerAlphaAppliesToTheWholeGroup) {
    Bitmap bitmap = whiteBitmap({40, 20});
    Canvas canvas(bitmap);
    canvas.pushLayer(0.5);
    canvas.fillRect({0, 0, 20, 20}, Color::black());
    canvas.fillRect({10, 0, 20, 20}, Color::black());  // overlaps the first: no darker there
    canvas.popLayer();
    EXPECT_TRUE(colorNear(bitmap.pixelAt(5, 10), kGrey));
    EXPECT_TRUE(colorNear(bitmap.pixelAt(15, 10), kGrey));
    EXPECT_TRUE(colorNear(bitmap.pixelAt(25, 10), kGrey));
    EXPECT_EQ(bitmap.pixelAt(35, 10), Color::white());
}

// Color is not premultiplied, so the red must read back as 1 with alpha 0.5, not as 0.5 red.
TEST(Canvas, TranslucentColourOverTransparentKeepsItsAlpha) {
    Bitmap bitmap(Size{10, 10});
    Canvas(bitmap).fillRect({0, 0, 10, 10}, kCanvasRed.withAlpha(0.5));
    EXPECT_TRUE(colorNear(bitmap.pixelAt(5, 5), kCanvasRed.withAlpha(0.5)));
}

// The scale applies inside the translated space: 0..5 doubles to 0..10 and then moves by (10, 20).
// In the opposite order the offset would double to (20, 40) and the square would miss the bitmap.
TEST(Canvas, TranslateAndScaleMoveLaterDrawing) {
    Bitmap bitmap(Size{40, 40});
    Canvas canvas(bitmap);
    canvas.save();
    canvas.translate(10, 20);
    canvas.scale(2, 2);
    canvas.fillRect({0, 0, 5, 5}, kCanvasRed);  // lands on 10..20 x 20..30
    canvas.restore();
    EXPECT_EQ(countPixels(bitmap, {10, 20, 10, 10}, [](const Color& c) { return c == kCanvasRed; }),
              100);
    EXPECT_EQ(countPixels(
                  bitmap, {10, 20, 10, 10}, [](const Color& c) { return c.alpha > 0; }, false),
              0);
}

// cairo rejects a matrix that cannot be inverted and leaves its context in a lasting error state.
// The second fill therefore matters as much as the first: it shows that the canvas still draws
// after the restore.
TEST(Canvas, ZeroScaleHidesDrawingUntilRestored) {
    Bitmap bitmap(Size{20, 20});
    Canvas canvas(bitmap);
    canvas.save();
    canvas.scale(0, 1);
    canvas.fillRect({0, 0, 20, 20}, kCanvasRed);
    canvas.restore();
    EXPECT_EQ(bitmap.pixelAt(10, 10), Color::clear());
    canvas.fillRect({0, 0, 20, 20}, kCanvasRed);
    EXPECT_EQ(bitmap.pixelAt(10, 10), kCanvasRed);
}

TEST(Canvas, RoundedRectLeavesCornersEmpty) {
    Bitmap bitmap(Size{40, 20});
    Canvas(bitmap).fillRect({0, 0, 40, 20}, kCanvasRed, 100);  // radius capped at 10: a capsule
    EXPECT_EQ(bitmap.pixelAt(0, 0), Color::clear());
    EXPECT_EQ(bitmap.pixelAt(1, 18), Color::clear());
    EXPECT_EQ(bitmap.pixelAt(20, 0), kCanvasRed);
    EXPECT_EQ(bitmap.pixelAt(1, 10), kCanvasRed);
}

// The 2-point border occupies 10..12 on the left and 28..30 on the right. Centred on the edge it
// would cover 9..11 and ink pixel 9.
TEST(Canvas, StrokeLiesInsideTheRectangle) {
    Bitmap bitmap(Size{40, 40});
    Canvas(bitmap).strokeRect({10, 10, 20, 20}, kCanvasBlue, 2);
    EXPECT_EQ(bitmap.pixelAt(9, 20), Color::clear());
    EXPECT_EQ(bitmap.pixelAt(10, 20), kCanvasBlue);
    EXPECT_EQ(bitmap.pixelAt(11, 20), kCanvasBlue);
    EXPECT_EQ(bitmap.pixelAt(12, 20), Color::clear());
    EXPECT_EQ(bitmap.pixelAt(29, 20), kCanvasBlue);
    EXPECT_EQ(bitmap.pixelAt(30, 20), Color::clear());
    EXPECT_EQ(bitmap.pixelAt(20, 20), Color::clear());
}

TEST(Canvas, LinesArcsAndPolygonsInkOnlyAlongTheirPaths) {
    Bitmap bitmap(Size{40, 40});
    Canvas canvas(bitmap);
    canvas.strokeLines({{5, 5}, {35, 5}, {35, 35}}, kCanvasBlue, 2);
    // A width of 2 about y = 5 covers 4..6, so pixel row 5 is fully inked while row 8 is
    // untouched.
    EXPECT_EQ(bitmap.pixelAt(20, 5), kCanvasBlue);
    EXPECT_EQ(bitmap.pixelAt(35, 20), kCanvasBlue);
    EXPECT_EQ(bitmap.pixelAt(20, 20), Color::clear());  // open: no closing side
    EXPECT_EQ(bitmap.pixelAt(20, 8), Color::clear());
    // A quarter arc, from the right (angle 0) down to the bottom (pi / 2).
    canvas.strokeArc({20, 20}, 10, 0, 1.5707963267948966, kCanvasRed, 2);
    // The stroke's ring spans radii 9 to 11, and this pixel lies 9 to 10 below the centre. The
    // next two are on the same ring, at the left and the top, outside the quarter drawn.
    EXPECT_EQ(bitmap.pixelAt(20, 29), kCanvasRed);
    EXPECT_EQ(bitmap.pixelAt(10, 20), Color::clear());
    EXPECT_EQ(bitmap.pixelAt(20, 10), Color::clear());
    // The slanted side runs from (10, 30) to (0, 40): pixel (2, 32) is on the inner side, (8, 38)
    // beyond it.
    canvas.fillPolygon({{0, 30}, {10, 30}, {0, 40}}, kGrey);
    EXPECT_TRUE(colorNear(bitmap.pixelAt(2, 32), kGrey));
    EXPECT_EQ(bitmap.pixelAt(8, 38), Color::clear());
    canvas.strokeLines({{1, 1}}, kCanvasRed, 2);  // a single point draws nothing
    EXPECT_EQ(bitmap.pixelAt(1, 1), Color::clear());
}

TEST(Canvas, LinearGradientBlendsBetweenStops) {
    Bitmap bitmap(Size{120, 10});
    Canvas(bitmap).fillLinearGradient({0, 0, 120, 10}, {10, 0}, {110, 0},
                                      {{0, kCanvasRed}, {1, kCanvasBlue}});
    EXPECT_TRUE(colorNear(bitmap.pixelAt(2, 5), kCanvasRed));  // before the start: first colour
    // The pixel's centre is at 60.5, which is 0.505 of the way from 10 to 110, hence the wider
    // tolerance.
    EXPECT_TRUE(colorNear(bitmap.pixelAt(60, 5), {0.5, 0, 0.5, 1}, 0.02));
    EXPECT_TRUE(colorNear(bitmap.pixelAt(117, 5), kCanvasBlue));
}

TEST(Canvas, RadialGradientBlendsOutwardsFromTheCentre) {
    Bitmap bitmap(Size{101, 101});
    Canvas(bitmap).fillRadialGradient({0, 0, 101, 101}, {50.5, 50.5}, 0, 50,
                                      {{0, kCanvasRed}, {1, kCanvasBlue}});
    EXPECT_TRUE(colorNear(bitmap.pixelAt(50, 50), kCanvasRed, 0.03));
    // The centre of pixel 75 is 25 from the gradient's centre, half of the radius 50. Pixel (50,
    // 1) below is 49 away, or 0.98, so it is only nearly blue.
    EXPECT_TRUE(colorNear(bitmap.pixelAt(75, 50), {0.5, 0, 0.5, 1}, 0.03));
    EXPECT_TRUE(colorNear(bitmap.pixelAt(50, 1), kCanvasBlue, 0.03));
    EXPECT_EQ(bitmap.pixelAt(0, 0), Color::clear());  // past the outer circle: nothing
}

// AspectFit takes the smaller of the two ratios and AspectFill the larger: for 40 x 10 in 100 x 50
// they are 2.5 and 5, giving 100 x 25 at y 12.5 and 200 x 50 at x -50. Content of zero size has no
// ratio and must land as an empty rectangle at the centre (50, 25).
TEST(Canvas, FittedRectPlacesContentByMode) {
    const Rect bounds(0, 0, 100, 50);
    const Size wide{40, 10};
    struct Case {
        ContentMode mode;
        Size content;
        Rect expected;
    } cases[] = {
        {ContentMode::ScaleToFill, wide, bounds},
        {ContentMode::AspectFit, wide, {0, 12.5, 100, 25}},
        {ContentMode::AspectFill, wide, {-50, 0, 200, 50}},
        {ContentMode::Center, wide, {30, 20, 40, 10}},
        {ContentMode::AspectFit, {10, 40}, {43.75, 0, 12.5, 50}},
        {ContentMode::AspectFill, {10, 40}, {0, -175, 100, 400}},
        {ContentMode::AspectFit, {0, 0}, {50, 25, 0, 0}},
    };
    for (const Case& c : cases) {
        // A scoped enum has no stream output, so a failure prints the mode's number, counted from
        // 0 for ScaleToFill.
        EXPECT_EQ(fittedRect(c.content, bounds, c.mode), c.expected) << int(c.mode);
    }
}

// Two by one pixels: red on the left, blue on the right.
Image redBlueImage(double scale) {
    Bitmap pixels(Size{2, 1});
    Canvas canvas(pixels);
    canvas.fillRect({0, 0, 1, 1}, kCanvasRed);
    canvas.fillRect({1, 0, 1, 1}, kCanvasBlue);
    // Drawing happens at once, so the pixels can be encoded while the canvas is still open. The
    // scale given here sets the image's size in points: 2 pixels at scale 2 are 1 point.
    auto image = Image::fromData(pixels.pngData(), scale);
    EXPECT_TRUE(image);
    return *image;
}

// The source pixels are stretched to 20 columns apiece, with centres at x = 10 and 30. Bilinear
// blending happens between those centres, so 8 and 31 are still pure. The outermost pixels must
// not fade either.
TEST(Canvas, DrawImageStretchesToFill) {
    Bitmap bitmap(Size{40, 20});
    Canvas(bitmap).drawImage(redBlueImage(1), {0, 0, 40, 20});
    EXPECT_TRUE(colorNear(bitmap.pixelAt(0, 0), kCanvasRed));
    EXPECT_TRUE(colorNear(bitmap.pixelAt(8, 19), kCanvasRed));
    EXPECT_TRUE(colorNear(bitmap.pixelAt(31, 0), kCanvasBlue));
    EXPECT_TRUE(colorNear(bitmap.pixelAt(39, 19), kCanvasBlue));
}

TEST(Canvas, DrawImageAspectFitLeavesBandsAndCentreUsesPointSize) {
    Bitmap fit(Size{40, 40});
    Canvas(fit).drawImage(redBlueImage(1), {0, 0, 40, 40}, ContentMode::AspectFit);
    // The fitted image is 40 x 20 and occupies rows 10..30, leaving rows 5 and 34 in the empty
    // bands.
    EXPECT_EQ(fit.pixelAt(20, 5), Color::clear());
    EXPECT_EQ(fit.pixelAt(20, 34), Color::clear());
    EXPECT_TRUE(colorNear(fit.pixelAt(4, 20), kCanvasRed));
    EXPECT_TRUE(colorNear(fit.pixelAt(35, 20), kCanvasBlue));

    // At scale 2 the image is one point by half a point; at a bitmap scale of 4 that is 4 x 2
    // pixels in the middle of the 40 x 40 pixel bitmap.
    Bitmap centred(Size{10, 10}, 4);
    Canvas(centred).drawImage(redBlueImage(2), {0, 0, 10, 10}, ContentMode::Center);
    // An image of 1 x 0.5 points centred in 10 x 10 starts at (4.5, 4.75), which is pixel (18, 19)
    // at scale 4.
    EXPECT_EQ(countPixels(centred, {18, 19, 4, 2}, [](const Color& c) { return c.alpha > 0.9; }),
              8);
    EXPECT_EQ(countPixels(
                  centred, {18, 19, 4, 2}, [](const Color& c) { return c.alpha > 0; }, false),
              0);
}

// EXPECT_DEATH runs its statement in a child process and matches the text against its error
// output, so the shared bitmap is unaffected here. A layer saves state too, yet restore must
// refuse to close it, and popLayer must refuse a plain save.
TEST(CanvasDeathTest, UnbalancedStateAborts) {
    Bitmap bitmap(Size{4, 4});
    EXPECT_DEATH(Canvas(bitmap).restore(), "restore without a matching save");
    EXPECT_DEATH(
        {
            Canvas canvas(bitmap);
            canvas.pushLayer(0.5);
            canvas.restore();
        },
        "restore without a matching save");
    EXPECT_DEATH(
        {
            Canvas canvas(bitmap);
            canvas.save();
            canvas.popLayer();
        },
        "popLayer without a matching pushLayer");
    // The temporary canvas is destroyed with its layer open, so the abort comes from the
    // destructor.
    EXPECT_DEATH(Canvas(bitmap).pushLayer(1), "still open");
}

TEST(Canvas, WrappedPixelsReceiveTheDrawing) {
    uint32_t pixels[4 * 3] = {};
    {
        // Rows are 16 bytes, or 4 pixels, apart although only 3 are drawable, so pixel (1, 1) is
        // at index 4 + 1.
        Bitmap bitmap = Bitmap::wrapping(pixels, 3, 3, 16, 1);
        Canvas(bitmap).fillRect({1, 1, 1, 1}, kCanvasRed);
    }
    // Alpha is in the top byte, followed by red, green and blue.
    EXPECT_EQ(pixels[4 + 1], 0xffff0000u);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[3], 0u);  // padding past the row's pixels
}

}  // namespace
}  // namespace platform::render
