#include "platform/web/painting/BorderPainter.h"

#include <cairo.h>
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

namespace border_detail {
void boxBlurLine(uint8_t* p,
                 int n,
                 int step,
                 int r,
                 std::vector<uint8_t>& scratch,
                 bool zeroStart,
                 bool zeroEnd);
void boxBlurColumns(uint8_t* p,
                    int width,
                    int height,
                    int stride,
                    int r,
                    std::vector<uint8_t>& scratch,
                    std::vector<int>& sums,
                    bool zeroTop,
                    bool zeroBottom);
}  // namespace border_detail

namespace {

// Each value of a blurred line is the rounded mean of its window, the line's ends repeated past
// them or zero: for windows narrower than the line and far wider (whose repeats are counted at
// once rather than stepped through).
TEST(BorderPainter, BoxBlurLinesAverageTheirWindow) {
    std::vector<uint8_t> scratch;
    for (int n : {1, 2, 7, 40}) {
        for (int r : {1, 3, 6, 39, 500}) {
            for (int zeros = 0; zeros < 4; ++zeros) {
                const bool zeroStart = zeros & 1, zeroEnd = zeros & 2;
                std::vector<uint8_t> line(size_t(n), 0);
                for (int i = 0; i < n; ++i)
                    line[size_t(i)] = uint8_t((i * 73 + 11) % 256);
                auto at = [&](int i) {
                    if ((zeroStart && i < 0) || (zeroEnd && i >= n)) return 0;
                    return int(line[size_t(std::clamp(i, 0, n - 1))]);
                };
                std::vector<uint8_t> expected(size_t(n), 0);
                const int window = 2 * r + 1;
                for (int i = 0; i < n; ++i) {
                    int sum = 0;
                    for (int j = i - r; j <= i + r; ++j)
                        sum += at(j);
                    expected[size_t(i)] = uint8_t((sum + window / 2) / window);
                }
                std::vector<uint8_t> blurred = line;
                border_detail::boxBlurLine(blurred.data(), n, 1, r, scratch, zeroStart, zeroEnd);
                EXPECT_EQ(blurred, expected) << "n " << n << " r " << r << " zeros " << zeros;
            }
        }
    }
}

// The columns blurred all at once, row by row, are each what the line blur makes of it, the
// padding past each row's width untouched.
TEST(BorderPainter, BoxBlurColumnsAreEachALineBlurred) {
    std::vector<uint8_t> scratch, lineScratch;
    std::vector<int> sums;
    for (int height : {1, 2, 9, 57}) {
        for (int width : {1, 5, 24}) {
            for (int r : {1, 4, 30, 300}) {
                for (int zeros = 0; zeros < 4; ++zeros) {
                    const bool zeroTop = zeros & 1, zeroBottom = zeros & 2;
                    const int stride = width + 3;
                    std::vector<uint8_t> image(size_t(stride) * size_t(height));
                    for (size_t i = 0; i < image.size(); ++i)
                        image[i] = uint8_t((i * 151 + 7) % 256);
                    std::vector<uint8_t> expected = image;
                    for (int x = 0; x < width; ++x)
                        border_detail::boxBlurLine(expected.data() + x, height, stride, r,
                                                   lineScratch, zeroTop, zeroBottom);
                    border_detail::boxBlurColumns(image.data(), width, height, stride, r, scratch,
                                                  sums, zeroTop, zeroBottom);
                    EXPECT_EQ(image, expected)
                        << width << " x " << height << " r " << r << " zeros " << zeros;
                }
            }
        }
    }
}

std::shared_ptr<const std::vector<style::Shadow>> shadowList(std::vector<style::Shadow> list) {
    return std::make_shared<const std::vector<style::Shadow>>(std::move(list));
}

// Paints the tree into a w x h bitmap at `scale`, scrolled by scrollY, adding to `counts`.
render::Bitmap paintCounting(const layout::Box& root,
                             float w,
                             float h,
                             PaintCounts& counts,
                             double scale = 1,
                             float scrollY = 0) {
    render::Bitmap bitmap(render::Size{w, h}, scale);
    {
        render::Canvas canvas(bitmap);
        layout::TestDocumentHost host;
        paintPage(canvas, root, host, 0, scrollY, &counts);
    }
    return bitmap;
}

// 64 large blurred shadows on one box (a hostile ad page has them): the first
// kMaxBlurredBoxShadows are painted, together they blur no more pixels than one box may, and
// the next paint blurs none, reusing every mask.
TEST(BorderPainter, ManyBlurredShadowsShareABoundAndAreKeptForTheNextPaint) {
    std::vector<style::Shadow> list;
    for (int i = 0; i < 64; ++i)
        list.push_back({rgb(uint8_t(i * 4), 0, 0, 0.1), float(i % 8) * 10, float(i / 8) * 10,
                        float(20 + i * 15), float(i), i % 5 == 4});
    auto root = makeRoot(400, 600);
    addBox(*root, 100, 100, 200, 300, [&](style::ComputedStyle& s) {
        s.backgroundColor = rgb(255, 255, 255);
        s.boxShadow = shadowList(list);
    });
    PaintCounts first;
    render::Bitmap a = paintCounting(*root, 400, 600, first, 2);
    EXPECT_GT(first.shadowPixelsBlurred, 0u);
    EXPECT_LE(double(first.shadowPixelsBlurred), kMaxBlurPixelsPerBox * 1.02);
    EXPECT_EQ(first.shadowMasksReused, 0u);
    PaintCounts second;
    render::Bitmap b = paintCounting(*root, 400, 600, second, 2);
    EXPECT_EQ(second.shadowPixelsBlurred, 0u);
    EXPECT_EQ(second.shadowMasksReused, first.shadowMasksReused + kMaxBlurredBoxShadows);
    for (auto [x, y] : {std::pair{50, 50}, {99, 250}, {350, 550}, {150, 110}})
        EXPECT_EQ(a.pixelAt(x, y), b.pixelAt(x, y)) << x << "," << y;
}

// A shadow whose box moves with the page (scrolled, still whole on the canvas) is the same
// mask: found again, not blurred again.
TEST(BorderPainter, AShadowScrolledWholeIsReused) {
    auto root = makeRoot(200, 400);
    addBox(*root, 50, 100, 60, 40, [&](style::ComputedStyle& s) {
        setRadius(s, 8);
        s.boxShadow = shadowList({{rgb(0, 0, 0), 0, 4, 12, 0, false}});
    });
    PaintCounts counts;
    paintCounting(*root, 200, 300, counts, 1, 0);
    const size_t blurred = counts.shadowPixelsBlurred;
    EXPECT_GT(blurred, 0u);
    paintCounting(*root, 200, 300, counts, 1, 37.5f);
    EXPECT_EQ(counts.shadowPixelsBlurred, blurred);
    EXPECT_EQ(counts.shadowMasksReused, 1u);
}

// Shadows beyond every canvas: radii stop where browsers stop them, and what shows is blurred
// at the size of the canvas at most; where a huge shadow is solid nothing is blurred at all.
TEST(BorderPainter, HugeShadowsCostByWhatShows) {
    struct Case {
        float x, y, blur, spread;
        bool inset;
        size_t maxBlurred;
    } cases[] = {
        {0, 0, 1000000, 1000000, false, 0},    // solid over the whole canvas
        {0, 0, 0, 1000000, false, 0},          // no blur
        {0, 0, 1000000, 0, false, 120 * 120},  // the blur clamped, made small
        {1000000, 1000000, 50, 0, false, 0},   // off the canvas
        {0, 0, 1000000, 1000000, true, 0},     // inset, all shadow
        {0, 0, 1000000, -1000000, true, 0},    // inset, none shows
        {0, 0, 30, 0, false, 300 * 300},
    };
    for (const Case& c : cases) {
        auto root = makeRoot(300, 300);
        addBox(*root, 100, 100, 100, 100, [&](style::ComputedStyle& s) {
            s.boxShadow = shadowList({{rgb(0, 0, 255), c.x, c.y, c.blur, c.spread, c.inset}});
        });
        PaintCounts counts;
        render::Bitmap b = paintCounting(*root, 300, 300, counts, 2);
        EXPECT_LE(counts.shadowPixelsBlurred, c.maxBlurred)
            << c.x << " " << c.blur << " " << c.spread << " " << c.inset;
        if (c.spread >= 1000000) {
            // Solid where the shadow shows: outside the box (outer) or inside it (inset); the
            // bitmap's pixels are half CSS px.
            EXPECT_EQ(b.pixelAt(40, 40), c.inset ? kBorderClear : kBorderBlue);
            EXPECT_EQ(b.pixelAt(300, 300), c.inset ? kBorderBlue : kBorderClear);
        }
    }
}

// A large blur is made at a lower resolution and still fades as a gaussian does: half at the
// shape's edge, light a blur radius out, dark a blur radius in.
TEST(BorderPainter, LargeBlursKeepTheirProfile) {
    auto root = makeRoot(500, 200);
    addBox(*root, 250, 0, 200, 200, [&](style::ComputedStyle& s) {
        s.boxShadow = shadowList({{rgb(0, 0, 0), -250, 0, 80, 0, false}});
    });
    PaintCounts counts;
    render::Bitmap b = paintCounting(*root, 500, 200, counts, 1);
    EXPECT_NEAR(b.pixelAt(200, 100).alpha, 0.5, 0.05);
    EXPECT_NEAR(b.pixelAt(240, 100).alpha, 0.16, 0.05);  // a standard deviation out
    EXPECT_NEAR(b.pixelAt(160, 100).alpha, 0.84, 0.05);
    EXPECT_LT(counts.shadowPixelsBlurred, 100u * 100u);
}

// A box paints its first kMaxBoxShadows shadows; those past them are dropped.
TEST(BorderPainter, ShadowsPastTheBoundAreDropped) {
    std::vector<style::Shadow> list(kMaxBoxShadows, {rgb(255, 0, 0), 0, 0, 0, 0, false});
    list.push_back({rgb(0, 0, 255), 40, 0, 0, 0, false});
    auto root = makeRoot(100, 40);
    addBox(*root, 0, 0, 20, 20, [&](style::ComputedStyle& s) { s.boxShadow = shadowList(list); });
    render::Bitmap b = paintToBitmap(*root, 100, 40);
    EXPECT_EQ(b.pixelAt(50, 10), kBorderClear);

    // Blurred shadows past kMaxBlurredBoxShadows are dropped; sharp ones after them are not.
    list.assign(kMaxBlurredBoxShadows, {rgb(255, 0, 0, 0.01), 0, 0, 4, 0, false});
    list.push_back({rgb(0, 0, 255), 40, 0, 4, 0, false});
    list.push_back({rgb(0, 255, 0), 70, 0, 0, 0, false});
    auto blurred = makeRoot(100, 40);
    addBox(*blurred, 0, 0, 20, 20,
           [&](style::ComputedStyle& s) { s.boxShadow = shadowList(list); });
    b = paintToBitmap(*blurred, 100, 40);
    EXPECT_EQ(b.pixelAt(50, 10), kBorderClear);
    EXPECT_EQ(b.pixelAt(80, 10), kBorderGreen);
}

cairo_surface_t* maskOf(int w, int h) {
    return cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
}

TEST(BorderPainter, MaskCacheKeepsItsBoundDroppingTheLeastRecentlyUsed) {
    ShadowMaskCache cache(3 * 64 * 64);
    auto key = [](float w) {
        ShadowMaskCache::Key k;
        k.width = w;
        return k;
    };
    for (int i = 0; i < 3; ++i) {
        cairo_surface_t* m = maskOf(64, 64);
        cache.insert(key(float(i)), m);
        cairo_surface_destroy(m);
    }
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_NE(cache.find(key(0)), nullptr);  // now the most recently used
    cairo_surface_t* m = maskOf(64, 64);
    cache.insert(key(3), m);
    cairo_surface_destroy(m);
    EXPECT_LE(cache.bytes(), size_t(3 * 64 * 64));
    EXPECT_NE(cache.find(key(0)), nullptr);
    EXPECT_EQ(cache.find(key(1)), nullptr);
    EXPECT_NE(cache.find(key(3)), nullptr);
    m = maskOf(256, 256);  // larger than the whole bound: not kept
    cache.insert(key(4), m);
    cairo_surface_destroy(m);
    EXPECT_EQ(cache.find(key(4)), nullptr);
    EXPECT_EQ(cache.size(), 3u);
}

}  // namespace
}  // namespace platform::web::painting
