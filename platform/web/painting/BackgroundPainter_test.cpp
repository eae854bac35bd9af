#include "platform/web/painting/BackgroundPainter.h"

#include <gtest/gtest.h>

#include "platform/web/dom/Node.h"
#include "platform/web/painting/PaintTestSupport.h"
#include "platform/web/style/Gradient.h"

namespace platform::web::painting {
namespace {

using render::testing::colorNear;
using style::Gradient;
using style::GradientLength;
using style::Keyword;
using testing::addBox;
using testing::makeImage;
using testing::makeRoot;
using testing::paintToBitmap;
using testing::rgb;
using testing::rgbColor;

const render::Color kBgRed = rgbColor(255, 0, 0);
const render::Color kBgBlue = rgbColor(0, 0, 255);
const render::Color kBgGreen = rgbColor(0, 255, 0);
const render::Color kBgWhite = rgbColor(255, 255, 255);
const render::Color kBgClear = render::Color::clear();

style::GradientStop stop(uint8_t r, uint8_t g, uint8_t b, std::optional<GradientLength> at = {}) {
    return {rgb(r, g, b), at, false};
}

GradientLength px(double v) {
    return {v, GradientLength::Px};
}

GradientLength pct(double v) {
    return {v, GradientLength::Percent};
}

void setImageLayer(style::ComputedStyle& s, style::Image image) {
    s.backgroundImage = decltype(s.backgroundImage)(std::vector<style::Image>{std::move(image)});
}

void setGradient(style::ComputedStyle& s, const Gradient& g) {
    setImageLayer(s, {style::Image::Type::Gradient, "", std::make_shared<Gradient>(g)});
}

Gradient linear(style::LinearGradientDirection::Horizontal h,
                style::LinearGradientDirection::Vertical v,
                std::vector<style::GradientStop> stops) {
    Gradient g;
    g.direction.kind = style::LinearGradientDirection::Kind::SideOrCorner;
    g.direction.horizontal = h;
    g.direction.vertical = v;
    g.stops = std::move(stops);
    return g;
}

using H = style::LinearGradientDirection::Horizontal;
using V = style::LinearGradientDirection::Vertical;

TEST(BackgroundPainter, ColourFillsTheClipBox) {
    struct Case {
        Keyword clip;
        int x, y;
        bool painted;
    };
    // A 60 x 60 box with a 10 px transparent border and 10 px padding.
    const Case cases[] = {
        {Keyword::BorderBox, 5, 5, true},     {Keyword::BorderBox, 30, 30, true},
        {Keyword::PaddingBox, 5, 5, false},   {Keyword::PaddingBox, 15, 15, true},
        {Keyword::ContentBox, 15, 15, false}, {Keyword::ContentBox, 25, 25, true},
    };
    for (const Case& c : cases) {
        auto root = makeRoot(100, 100);
        layout::Box* box = addBox(*root, 0, 0, 60, 60,
                                  [&](style::ComputedStyle& s) {
                                      s.backgroundColor = rgb(255, 0, 0);
                                      s.backgroundClip =
                                          decltype(s.backgroundClip)(std::vector<Keyword>{c.clip});
                                  },
                                  {10, 10, 10, 10});
        testing::setPadding(box, {10, 10, 10, 10});
        render::Bitmap bitmap = paintToBitmap(*root, 100, 100);
        EXPECT_EQ(bitmap.pixelAt(c.x, c.y), c.painted ? kBgRed : kBgClear)
            << "clip " << int(c.clip) << " at " << c.x << "," << c.y;
    }
}

TEST(BackgroundPainter, RootOrBodyBackgroundCoversTheWholeCanvas) {
    // The root has none: the body's colour fills the canvas, far outside both boxes.
    dom::Document document;
    dom::Node* body = document.createNode(2, dom::Node::Type::Element, "body");
    auto root = makeRoot(50, 20);
    addBox(
        *root, 0, 0, 50, 20, [](style::ComputedStyle& s) { s.backgroundColor = rgb(0, 0, 255); },
        {}, layout::BoxType::Block, body);
    render::Bitmap bitmap = paintToBitmap(*root, 100, 100);
    EXPECT_EQ(bitmap.pixelAt(90, 90), kBgBlue);
    EXPECT_EQ(bitmap.pixelAt(10, 10), kBgBlue);

    // The root's own colour wins over the body's, which then paints its own box.
    auto root2 =
        makeRoot(50, 20, [](style::ComputedStyle& s) { s.backgroundColor = rgb(255, 0, 0); });
    addBox(
        *root2, 0, 0, 50, 20, [](style::ComputedStyle& s) { s.backgroundColor = rgb(0, 0, 255); },
        {}, layout::BoxType::Block, body);
    render::Bitmap bitmap2 = paintToBitmap(*root2, 100, 100);
    EXPECT_EQ(bitmap2.pixelAt(90, 90), kBgRed);
    EXPECT_EQ(bitmap2.pixelAt(10, 10), kBgBlue);
}

struct GradientProbe {
    int x, y;
    render::Color color;
};

void expectGradient(const Gradient& g,
                    float w,
                    float h,
                    std::initializer_list<GradientProbe> probes,
                    double tolerance = 8.0 / 255) {
    auto root = makeRoot(w, h);
    addBox(*root, 0, 0, w, h, [&](style::ComputedStyle& s) { setGradient(s, g); });
    render::Bitmap bitmap = paintToBitmap(*root, w, h);
    for (const GradientProbe& p : probes) {
        EXPECT_TRUE(colorNear(bitmap.pixelAt(p.x, p.y), p.color, tolerance))
            << serializeGradient(g) << " at " << p.x << "," << p.y;
    }
}

TEST(BackgroundPainter, LinearGradientsRunAlongTheirLine) {
    const render::Color mid = rgbColor(128, 0, 128);
    expectGradient(linear(H::Right, V::None, {stop(255, 0, 0), stop(0, 0, 255)}), 100, 10,
                   {{0, 5, kBgRed}, {99, 5, kBgBlue}, {50, 5, mid}});
    // "to top right" on a 2:1 box: the line is perpendicular to the other diagonal, so the
    // top-left and bottom-right corners both get the middle colour (CSS Images 3 3.1.1).
    expectGradient(linear(H::Right, V::Top, {stop(255, 0, 0), stop(0, 0, 255)}), 200, 100,
                   {{0, 0, mid}, {199, 99, mid}, {0, 99, kBgRed}, {199, 0, kBgBlue}});
    // An angle: 180deg is "to bottom"; the line's length for 45deg is w sin + h cos.
    Gradient angled;
    angled.direction.kind = style::LinearGradientDirection::Kind::Angle;
    angled.direction.angle = 180;
    angled.stops = {stop(255, 0, 0), stop(0, 0, 255)};
    expectGradient(angled, 10, 100, {{5, 0, kBgRed}, {5, 99, kBgBlue}});
    angled.direction.angle = 45;
    expectGradient(angled, 100, 100,
                   {{0, 99, kBgRed}, {99, 0, kBgBlue}, {0, 0, mid}, {99, 99, mid}});
    // Stops at one position make a hard edge; stops out of order are fixed up to the largest
    // before them; colours continue past the ends.
    expectGradient(linear(H::Right, V::None,
                          {stop(255, 0, 0, pct(20)), stop(255, 0, 0, pct(50)),
                           stop(0, 0, 255, pct(30)), stop(0, 0, 255, pct(80))}),
                   100, 10, {{5, 5, kBgRed}, {48, 5, kBgRed}, {52, 5, kBgBlue}, {95, 5, kBgBlue}});
    // The prefixed form names where it starts: -webkit-linear-gradient(left, ...) runs right.
    Gradient prefixed = linear(H::Left, V::None, {stop(255, 0, 0), stop(0, 0, 255)});
    prefixed.webkitPrefixed = true;
    expectGradient(prefixed, 100, 10, {{0, 5, kBgRed}, {99, 5, kBgBlue}});
}

TEST(BackgroundPainter, HardEdgesAndTransparentStops) {
    // Two stops at one place and nothing before or after them: a hard edge, the colours
    // continuing to the ends.
    const render::Color red = rgbColor(204, 51, 51), blue = rgbColor(51, 51, 204);
    expectGradient(
        linear(H::Right, V::None, {stop(204, 51, 51, pct(50)), stop(51, 51, 204, pct(50))}), 100,
        10, {{2, 5, red}, {48, 5, red}, {52, 5, blue}, {97, 5, blue}});
    // Towards transparent the colour fades without darkening (premultiplied interpolation):
    // half way over white it is half the colour and half white.
    auto root =
        makeRoot(100, 10, [](style::ComputedStyle& s) { s.backgroundColor = rgb(255, 255, 255); });
    addBox(*root, 0, 0, 100, 10, [](style::ComputedStyle& s) {
        setGradient(s, linear(H::Right, V::None,
                              {stop(0, 204, 154), {rgb(0, 0, 0, 0), std::nullopt, false}}));
    });
    render::Bitmap bitmap = paintToBitmap(*root, 100, 10);
    EXPECT_TRUE(colorNear(bitmap.pixelAt(50, 5), rgbColor(128, 230, 205), 6.0 / 255))
        << bitmap.pixelAt(50, 5).green * 255;
    EXPECT_TRUE(colorNear(bitmap.pixelAt(0, 5), rgbColor(0, 204, 154), 6.0 / 255));
}

TEST(BackgroundPainter, RepeatingGradientRepeatsItsStops) {
    Gradient g = linear(H::Right, V::None,
                        {stop(255, 0, 0, px(0)), stop(255, 0, 0, px(10)), stop(0, 0, 255, px(10)),
                         stop(0, 0, 255, px(20))});
    g.repeating = true;
    expectGradient(g, 100, 10,
                   {{5, 5, kBgRed}, {15, 5, kBgBlue}, {45, 5, kBgRed}, {95, 5, kBgBlue}});
}

// Conic gradients turn clockwise from up (or from their "from" angle) about their centre:
// hard stops make sectors, a repeating one repeats them all the way round, and a smooth one
// is halfway at half a turn.
TEST(BackgroundPainter, ConicGradientsTurnAboutTheirCentre) {
    auto deg = [](double d) { return GradientLength{d, GradientLength::Deg}; };
    Gradient quarters;
    quarters.type = Gradient::Type::Conic;
    quarters.stops = {stop(255, 0, 0, deg(0)), stop(255, 0, 0, deg(90)), stop(0, 0, 255, deg(90)),
                      stop(0, 0, 255, pct(100))};
    // Red from 12 to 3 o'clock, blue the rest.
    expectGradient(quarters, 100, 100,
                   {{75, 25, kBgRed}, {75, 75, kBgBlue}, {25, 75, kBgBlue}, {25, 25, kBgBlue}});
    quarters.fromAngle = 180;  // red from 6 to 9 o'clock
    expectGradient(quarters, 100, 100, {{25, 75, kBgRed}, {75, 25, kBgBlue}});
    quarters.fromAngle = 0;
    quarters.positionX = {GradientLength{20, GradientLength::Px}, false};
    expectGradient(quarters, 100, 100, {{30, 10, kBgRed}, {10, 10, kBgBlue}, {60, 60, kBgBlue}});

    Gradient checks;
    checks.type = Gradient::Type::Conic;
    checks.repeating = true;
    checks.stops = {stop(255, 0, 0, pct(0)), stop(255, 0, 0, pct(25)), stop(0, 0, 255, pct(25)),
                    stop(0, 0, 255, pct(50))};
    expectGradient(checks, 100, 100,
                   {{75, 25, kBgRed}, {75, 75, kBgBlue}, {25, 75, kBgRed}, {25, 25, kBgBlue}});

    Gradient smooth;
    smooth.type = Gradient::Type::Conic;
    smooth.stops = {stop(255, 0, 0), stop(0, 0, 255)};
    expectGradient(smooth, 100, 100, {{52, 95, rgbColor(128, 0, 128)}, {52, 2, kBgRed}},
                   16.0 / 255);
}

TEST(BackgroundPainter, RadialGradientShapesAndSizes) {
    Gradient circle;
    circle.type = Gradient::Type::Radial;
    circle.shape = Gradient::Shape::Circle;
    circle.extent = Gradient::Extent::ClosestSide;
    circle.stops = {stop(255, 0, 0), stop(0, 0, 255)};
    // Radius 20 (the closest side of a 100 x 40 box from its centre). Pixels are sampled at
    // their centres, half a pixel off.
    const double near = 24.0 / 255;
    expectGradient(
        circle, 100, 40,
        {{50, 20, kBgRed}, {50, 0, kBgBlue}, {75, 20, kBgBlue}, {59, 20, rgbColor(128, 0, 128)}},
        near);

    // The default: an ellipse through the farthest corner, with the box's aspect ratio, so the
    // left edge's middle and the top edge's middle are equally far along.
    Gradient ellipse;
    ellipse.type = Gradient::Type::Radial;
    ellipse.stops = {stop(255, 0, 0), stop(0, 0, 255)};
    auto root = makeRoot(200, 100);
    addBox(*root, 0, 0, 200, 100, [&](style::ComputedStyle& s) { setGradient(s, ellipse); });
    render::Bitmap bitmap = paintToBitmap(*root, 200, 100);
    const render::Color side = bitmap.pixelAt(0, 50), top = bitmap.pixelAt(100, 0);
    EXPECT_TRUE(colorNear(side, top, 4.0 / 255));
    // 1 / sqrt(2) of the way out.
    EXPECT_TRUE(colorNear(side, rgbColor(75, 0, 180), 8.0 / 255));
    EXPECT_TRUE(colorNear(bitmap.pixelAt(100, 50), kBgRed, 8.0 / 255));

    // An explicit circle radius and a centre "at 0 0".
    Gradient sized = circle;
    sized.hasExplicitSize = true;
    sized.radiusX = px(10);
    sized.positionX.offset = px(0);
    sized.positionY.offset = px(0);
    expectGradient(sized, 50, 50, {{0, 0, kBgRed}, {12, 0, kBgBlue}, {20, 20, kBgBlue}}, near);
}

// A 20 x 20 picture in four 10 px quadrants: red, green / blue, white.
render::Image quadrants() {
    return makeImage(20, 20, [](int x, int y) -> uint32_t {
        if (y < 10) return x < 10 ? 0xFF0000 : 0x00FF00;
        return x < 10 ? 0x0000FF : 0xFFFFFF;
    });
}

struct ImageLayerCase {
    const char* name;
    std::function<void(style::ComputedStyle&)> edit;
    float w, h;
    std::vector<GradientProbe> probes;
};

TEST(BackgroundPainter, PictureLayersAreSizedPlacedAndTiled) {
    const render::Image picture = quadrants();
    const render::Image halves =
        makeImage(10, 10, [](int x, int) -> uint32_t { return x < 5 ? 0xFF0000 : 0x0000FF; });
    layout::TestDocumentHost host;
    host.pictures = {{"q.png", &picture}, {"h.png", &halves}};
    using L = style::Length;
    auto size = [](style::ComputedStyle& s, L w, L h) {
        s.backgroundSize = decltype(s.backgroundSize)(std::vector<style::BackgroundSize>{{w, h}});
    };
    auto repeat = [](style::ComputedStyle& s, Keyword x, Keyword y) {
        s.backgroundRepeat =
            decltype(s.backgroundRepeat)(std::vector<style::BackgroundRepeat>{{x, y}});
    };
    auto position = [](style::ComputedStyle& s, L x, L y) {
        s.backgroundPositionX = decltype(s.backgroundPositionX)(std::vector<L>{x});
        s.backgroundPositionY = decltype(s.backgroundPositionY)(std::vector<L>{y});
    };
    const std::vector<ImageLayerCase> cases = {
        // cover: 40 x 40, centred, so the box shows the middle band of each quadrant.
        {"cover",
         [&](style::ComputedStyle& s) {
             setImageLayer(s, {style::Image::Type::Url, "q.png", nullptr});
             size(s, L::fromKeyword(Keyword::Cover), L::fromKeyword(Keyword::Auto));
             position(s, L::percentage(50), L::percentage(50));
         },
         40,
         20,
         {{5, 5, kBgRed}, {35, 5, kBgGreen}, {5, 15, kBgBlue}, {35, 15, kBgWhite}}},
        // contain: 20 x 20 in the middle of 40 x 20; no-repeat leaves the sides empty.
        {"contain",
         [&](style::ComputedStyle& s) {
             setImageLayer(s, {style::Image::Type::Url, "q.png", nullptr});
             size(s, L::fromKeyword(Keyword::Contain), L::fromKeyword(Keyword::Auto));
             repeat(s, Keyword::NoRepeat, Keyword::NoRepeat);
             position(s, L::percentage(50), L::percentage(50));
         },
         40,
         20,
         {{5, 10, kBgClear}, {12, 5, kBgRed}, {28, 15, kBgWhite}, {35, 10, kBgClear}}},
        // A width alone keeps the ratio; position 100% 100% puts it in the far corner.
        {"width and position",
         [&](style::ComputedStyle& s) {
             setImageLayer(s, {style::Image::Type::Url, "q.png", nullptr});
             size(s, L::px(10), L::fromKeyword(Keyword::Auto));
             repeat(s, Keyword::NoRepeat, Keyword::NoRepeat);
             position(s, L::percentage(100), L::percentage(100));
         },
         50,
         50,
         {{41, 41, kBgRed}, {49, 49, kBgWhite}, {35, 45, kBgClear}, {25, 25, kBgClear}}},
        // Many small tiles (drawn through a repeating pattern).
        {"repeat",
         [&](style::ComputedStyle& s) {
             setImageLayer(s, {style::Image::Type::Url, "h.png", nullptr});
         },
         100,
         100,
         {{2, 2, kBgRed}, {7, 2, kBgBlue}, {92, 52, kBgRed}, {97, 97, kBgBlue}}},
        // repeat-x: one row, at the top.
        {"repeat-x",
         [&](style::ComputedStyle& s) {
             setImageLayer(s, {style::Image::Type::Url, "h.png", nullptr});
             repeat(s, Keyword::Repeat, Keyword::NoRepeat);
         },
         100,
         100,
         {{92, 2, kBgRed}, {97, 8, kBgBlue}, {92, 12, kBgClear}}},
        // space: three 10 px tiles across 35 px, 2.5 px apart, the first and last at the edges.
        {"space",
         [&](style::ComputedStyle& s) {
             setImageLayer(s, {style::Image::Type::Url, "h.png", nullptr});
             repeat(s, Keyword::Space, Keyword::NoRepeat);
         },
         35,
         10,
         {{1, 5, kBgRed}, {11, 5, kBgClear}, {13, 5, kBgRed}, {34, 5, kBgBlue}}},
        // round: 35 / 10 rounds to 4 tiles of 8.75 px.
        {"round",
         [&](style::ComputedStyle& s) {
             setImageLayer(s, {style::Image::Type::Url, "h.png", nullptr});
             repeat(s, Keyword::Round, Keyword::NoRepeat);
         },
         35,
         10,
         {{3, 2, kBgRed}, {7, 2, kBgBlue}, {27, 2, kBgRed}, {34, 2, kBgBlue}}},
    };
    for (const auto& c : cases) {
        auto root = makeRoot(c.w, c.h);
        addBox(*root, 0, 0, c.w, c.h, c.edit);
        render::Bitmap bitmap = paintToBitmap(*root, c.w, c.h, &host);
        for (const auto& p : c.probes) {
            EXPECT_TRUE(colorNear(bitmap.pixelAt(p.x, p.y), p.color, 4.0 / 255))
                << c.name << " at " << p.x << "," << p.y;
        }
    }
}

TEST(BackgroundPainter, ALayerWithoutItsPictureLeavesTheColour) {
    layout::TestDocumentHost host;
    auto root = makeRoot(20, 20);
    addBox(*root, 0, 0, 20, 20, [](style::ComputedStyle& s) {
        s.backgroundColor = rgb(0, 255, 0);
        setImageLayer(s, {style::Image::Type::Url, "missing.png", nullptr});
    });
    EXPECT_EQ(paintToBitmap(*root, 20, 20, &host).pixelAt(10, 10), kBgGreen);
    // Painted with no host given: the same.
    EXPECT_EQ(paintToBitmap(*root, 20, 20).pixelAt(10, 10), kBgGreen);
}

}  // namespace
}  // namespace platform::web::painting
