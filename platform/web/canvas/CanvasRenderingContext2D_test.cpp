#include "platform/web/canvas/CanvasRenderingContext2D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace platform::web::canvas {
namespace {

using RGBA = std::array<int, 4>;

RGBA pixel(const CanvasRenderingContext2D& c, int x, int y) {
    uint8_t p[4];
    c.getImageData(x, y, 1, 1, p);
    return {p[0], p[1], p[2], p[3]};
}

bool near(const RGBA& a, const RGBA& b, int tolerance = 3) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[size_t(i)] - b[size_t(i)]) > tolerance) return false;
    return true;
}

#define EXPECT_PIXEL(ctx, x, y, ...)                                                              \
    do {                                                                                          \
        const RGBA got = pixel(ctx, x, y), want = RGBA{__VA_ARGS__};                              \
        EXPECT_TRUE(near(got, want)) << "at " << x << "," << y << ": " << got[0] << " " << got[1] \
                                     << " " << got[2] << " " << got[3];                           \
    } while (0)

std::shared_ptr<CanvasMemory> memory() {
    return std::make_shared<CanvasMemory>();
}

TEST(Canvas2DTest, NewCanvasIsClearAndSizedAndResizingClears) {
    CanvasRenderingContext2D c(memory(), 300, 150);
    EXPECT_TRUE(c.hasBackingStore());
    EXPECT_PIXEL(c, 0, 0, 0, 0, 0, 0);
    c.setFillColor("red");
    c.fillRect(0, 0, 10, 10);
    EXPECT_PIXEL(c, 5, 5, 255, 0, 0, 255);
    c.translate(5, 5);
    c.setSize(300, 150);
    EXPECT_PIXEL(c, 5, 5, 0, 0, 0, 0);
    // The state is reset with the pixels.
    EXPECT_EQ(c.fillColor(), "#000000");
    EXPECT_EQ(c.getTransform(), Matrix{});
}

TEST(Canvas2DTest, StateSaveRestoreAndTransforms) {
    CanvasRenderingContext2D c(memory(), 100, 100);
    c.setFillColor("#00ff00");
    c.save();
    c.setFillColor("rgba(0, 0, 255, 0.5)");
    c.translate(50, 0);
    c.scale(2, 1);
    EXPECT_EQ(c.fillColor(), "rgba(0, 0, 255, 0.5)");
    EXPECT_EQ(c.getTransform(), (Matrix{2, 0, 0, 1, 50, 0}));
    c.fillRect(0, 0, 10, 10);  // 50..70
    c.restore();
    EXPECT_EQ(c.fillColor(), "#00ff00");
    c.fillRect(0, 20, 10, 10);
    EXPECT_PIXEL(c, 68, 5, 0, 0, 255, 128);
    EXPECT_PIXEL(c, 72, 5, 0, 0, 0, 0);
    EXPECT_PIXEL(c, 5, 25, 0, 255, 0, 255);
    // Values that are not finite or out of range are ignored.
    c.setGlobalAlpha(2);
    c.setGlobalAlpha(NAN);
    EXPECT_EQ(c.globalAlpha(), 1);
    c.translate(INFINITY, 0);
    EXPECT_EQ(c.getTransform(), Matrix{});
    EXPECT_FALSE(c.setFillColor("not a colour"));
    EXPECT_EQ(c.fillColor(), "#00ff00");
    // restore() past the first state does nothing.
    c.restore();
    c.restore();
    EXPECT_EQ(c.fillColor(), "#00ff00");
}

TEST(Canvas2DTest, PathsFillWithBothRulesAndClip) {
    CanvasRenderingContext2D c(memory(), 100, 100);
    // Two nested squares drawn the same way round: non-zero fills the hole, even-odd does not.
    auto squares = [&] {
        c.beginPath();
        c.path().rect(10, 10, 80, 80);
        c.path().rect(30, 30, 40, 40);
    };
    c.setFillColor("blue");
    squares();
    c.fill(FillRule::NonZero);
    EXPECT_PIXEL(c, 50, 50, 0, 0, 255, 255);
    c.clearRect(0, 0, 100, 100);
    squares();
    c.fill(FillRule::EvenOdd);
    EXPECT_PIXEL(c, 50, 50, 0, 0, 0, 0);
    EXPECT_PIXEL(c, 20, 20, 0, 0, 255, 255);
    EXPECT_TRUE(c.isPointInPath(20, 20, FillRule::EvenOdd));
    EXPECT_FALSE(c.isPointInPath(50, 50, FillRule::EvenOdd));
    EXPECT_TRUE(c.isPointInPath(50, 50, FillRule::NonZero));
    // A clip to a circle keeps what is drawn inside it, until restored.
    c.clearRect(0, 0, 100, 100);
    c.save();
    c.beginPath();
    c.path().arc(50, 50, 20, 0, 2 * M_PI, false);
    c.clip(FillRule::NonZero);
    c.fillRect(0, 0, 100, 100);
    c.restore();
    EXPECT_PIXEL(c, 50, 50, 0, 0, 255, 255);
    EXPECT_PIXEL(c, 50, 25, 0, 0, 0, 0);
    EXPECT_PIXEL(c, 5, 5, 0, 0, 0, 0);
    c.fillRect(0, 0, 10, 10);
    EXPECT_PIXEL(c, 5, 5, 0, 0, 255, 255);
}

TEST(Canvas2DTest, PathPointsTakeTheTransformOfTheirCall) {
    CanvasRenderingContext2D c(memory(), 100, 100);
    c.beginPath();
    c.path().moveTo(10, 10);
    c.translate(50, 0);
    c.path().lineTo(10, 10);  // at 60, 10
    c.resetTransform();
    c.path().lineTo(60, 60);
    c.path().lineTo(10, 60);
    c.fill(FillRule::NonZero);
    EXPECT_PIXEL(c, 50, 40, 0, 0, 0, 255);
    EXPECT_PIXEL(c, 80, 40, 0, 0, 0, 0);
}

TEST(Canvas2DTest, ArcsAndArcToFollowTheStandardsSweep) {
    CanvasPath p;
    // Counterclockwise from 0 to a quarter: the long way round, three quarters.
    ASSERT_TRUE(p.arc(0, 0, 10, 0, M_PI / 2, true));
    EXPECT_EQ(p.ops().back(), CanvasPath::Op::Cubic);
    EXPECT_EQ(p.pointCount(), 1u + 3 * 3);
    p.clear();
    // More than a turn draws the circle once.
    p.arc(0, 0, 10, 0, 20 * M_PI, false);
    EXPECT_EQ(p.pointCount(), 1u + 4 * 3);
    EXPECT_FALSE(p.arc(0, 0, -1, 0, 1, false));
    EXPECT_FALSE(p.arcTo(0, 0, 1, 1, -1));
    // arcTo rounds a corner: the curve stays inside the square's corner.
    CanvasRenderingContext2D c(memory(), 100, 100);
    c.beginPath();
    c.path().moveTo(10, 10);
    c.path().arcTo(90, 10, 90, 90, 40);
    c.path().lineTo(90, 90);
    c.path().lineTo(10, 90);
    c.fill(FillRule::NonZero);
    EXPECT_PIXEL(c, 88, 12, 0, 0, 0, 0);    // the corner cut off
    EXPECT_PIXEL(c, 60, 30, 0, 0, 0, 255);  // inside the arc
    EXPECT_PIXEL(c, 50, 12, 0, 0, 0, 255);  // along the top edge before the arc
}

TEST(Canvas2DTest, CompositingDestinationOutErasesAndSourceInClearsOutside) {
    CanvasRenderingContext2D c(memory(), 100, 100);
    c.setFillColor("#808080");
    c.fillRect(0, 0, 100, 100);
    ASSERT_TRUE(c.setGlobalCompositeOperation("destination-out"));
    c.beginPath();
    c.path().arc(50, 50, 10, 0, 2 * M_PI, false);
    c.fill(FillRule::NonZero);
    EXPECT_PIXEL(c, 50, 50, 0, 0, 0, 0);
    EXPECT_PIXEL(c, 10, 10, 128, 128, 128, 255);
    // source-in keeps the new shape only where there was something, and clears the rest.
    c.setSize(100, 100);
    c.setFillColor("red");
    c.fillRect(0, 0, 50, 100);
    c.setGlobalCompositeOperation("source-in");
    c.setFillColor("blue");
    c.fillRect(25, 0, 50, 50);
    EXPECT_PIXEL(c, 30, 10, 0, 0, 255, 255);
    EXPECT_PIXEL(c, 10, 10, 0, 0, 0, 0);  // outside the new shape: cleared
    EXPECT_PIXEL(c, 60, 10, 0, 0, 0, 0);
    EXPECT_FALSE(c.setGlobalCompositeOperation("plus-darker"));
    EXPECT_EQ(c.globalCompositeOperation(), "source-in");
}

TEST(Canvas2DTest, GradientsAndAlpha) {
    CanvasRenderingContext2D c(memory(), 100, 10);
    Gradient g;
    g.kind = Gradient::Kind::Linear;
    g.p = {0, 0, 100, 0};
    g.stops = {{0, {255, 0, 0, 1}}, {1, {0, 0, 255, 1}}};
    c.setFillGradient(g);
    EXPECT_EQ(c.fillColor(), "");
    c.fillRect(0, 0, 100, 10);
    EXPECT_PIXEL(c, 0, 5, 253, 0, 2, 255);
    EXPECT_PIXEL(c, 99, 5, 2, 0, 253, 255);
    c.setSize(100, 10);
    c.setGlobalAlpha(0.5);
    c.setFillGradient(g);
    c.fillRect(0, 0, 100, 10);
    EXPECT_PIXEL(c, 0, 5, 255, 0, 0, 128);
}

// A conic gradient turns clockwise from the positive x-axis (as browsers draw a canvas's, unlike
// CSS's, which start up) about its centre in its own space, wherever the
// transform puts that: also under one that stretches one direction 10^8 times the other (the
// wedges cairo's mesh drew it with were then 10^5 px long one way and covered a hundredth of a
// pixel the other), and under one that swaps the axes, which mirrors the turn.
TEST(Canvas2DTest, ConicGradientsTurnAboutTheirCentreUnderAnyTransform) {
    Gradient g;
    g.kind = Gradient::Kind::Conic;
    const style::Color red{255, 0, 0, 1}, lime{0, 255, 0, 1}, blue{0, 0, 255, 1}, black{0, 0, 0, 1};
    g.stops = {{0, red},    {0.25, red},  {0.25, lime},  {0.5, lime},
               {0.5, blue}, {0.75, blue}, {0.75, black}, {1, black}};
    struct Case {
        Matrix m;
        double alpha;                  // below 1: drawn through a group
        std::array<RGBA, 4> quarters;  // top right, bottom right, bottom left, top left
    };
    const RGBA r{255, 0, 0, 255}, l{0, 255, 0, 255}, b{0, 0, 255, 255}, k{0, 0, 0, 255};
    const Case cases[] = {{{}, 1, {k, r, l, b}},
                          {{}, 0.5, {k, r, l, b}},
                          {{1e4, 0, 0, 1e-4, 0, 0}, 1, {k, r, l, b}},
                          {{0, 1e-4, 1e4, 0, 0, 0}, 1, {l, r, k, b}}};
    for (const Case& t : cases) {
        SCOPED_TRACE(std::to_string(t.m.a) + " " + std::to_string(t.m.c) + " alpha " +
                     std::to_string(t.alpha));
        CanvasRenderingContext2D c(memory(), 40, 40);
        // A circle of 15 px about the canvas's centre, then the gradient about that centre.
        c.path().arc(20, 20, 15, 0, 2 * M_PI, false);
        c.setTransform(t.m.a, t.m.b, t.m.c, t.m.d, t.m.e, t.m.f);
        const Matrix back = t.m.inverted();
        g.p = {0, back.mapX(20, 20), back.mapY(20, 20)};
        c.setFillGradient(g);
        c.setGlobalAlpha(t.alpha);
        c.fill(FillRule::NonZero);
        const int x[] = {27, 27, 12, 12}, y[] = {12, 27, 27, 12};
        for (size_t i = 0; i < 4; ++i) {
            RGBA want = t.quarters[i];
            want[3] = int(std::lround(want[3] * t.alpha));
            const RGBA got = pixel(c, x[i], y[i]);
            EXPECT_TRUE(near(got, want)) << "quarter " << i << ": " << got[0] << " " << got[1]
                                         << " " << got[2] << " " << got[3];
        }
        EXPECT_PIXEL(c, 2, 2, 0, 0, 0, 0);  // outside the circle
    }
}

TEST(Canvas2DTest, LinesDashesAndStrokes) {
    CanvasRenderingContext2D c(memory(), 100, 20);
    c.setLineWidth(4);
    c.setLineDash({10, 10});
    EXPECT_EQ(c.lineDash(), (std::vector<double>{10, 10}));
    c.setLineDash({5});
    EXPECT_EQ(c.lineDash(), (std::vector<double>{5, 5}));
    c.setLineDash({10, -1});  // ignored
    EXPECT_EQ(c.lineDash(), (std::vector<double>{5, 5}));
    c.setLineDash({10, 10});
    c.beginPath();
    c.path().moveTo(0, 10);
    c.path().lineTo(100, 10);
    c.stroke();
    EXPECT_PIXEL(c, 5, 10, 0, 0, 0, 255);
    EXPECT_PIXEL(c, 15, 10, 0, 0, 0, 0);
    EXPECT_TRUE(c.isPointInStroke(5, 11));
    EXPECT_FALSE(c.isPointInStroke(5, 15));
    EXPECT_FALSE(c.setLineCap("pointy"));
    EXPECT_TRUE(c.setLineJoin("round"));
    EXPECT_EQ(c.lineJoin(), "round");
}

// Dashes are counted in the stroke's own user space, which a transform may stretch in one
// direction far more than its area scale says: under scale(100, 0.1) a line 40 px down is 400
// units long, 200,000 dashes of 0.002 (past the bound: drawn solid; the area scale made them
// 6,300, and cairo took minutes over a billion under a like transform), while along the other
// axis dashes of 0.02 are 2 px each and show.
TEST(Canvas2DTest, DashesAreCountedInTheStrokesOwnSpace) {
    CanvasRenderingContext2D c(memory(), 40, 40);
    c.setLineDash({0.002, 0.002});
    c.scale(100, 0.1);
    c.beginPath();
    c.path().moveTo(0.2, 0);
    c.path().lineTo(0.2, 400);
    c.stroke();
    for (int y : {1, 3, 20, 38})
        EXPECT_PIXEL(c, 20, y, 0, 0, 0, 255);
    CanvasRenderingContext2D across(memory(), 40, 40);
    across.setLineDash({0.02, 0.02});
    across.setLineWidth(100);
    across.scale(100, 0.1);
    across.beginPath();
    across.path().moveTo(0, 200);
    across.path().lineTo(0.4, 200);
    across.stroke();
    EXPECT_PIXEL(across, 1, 20, 0, 0, 0, 255);
    EXPECT_PIXEL(across, 3, 20, 0, 0, 0, 0);
    EXPECT_FALSE(across.isPointInStroke(3.5, 20));
    EXPECT_TRUE(across.isPointInStroke(1.5, 20));
    // The outline's length in the space a transform maps it to, closing lines included.
    CanvasPath square;
    square.rect(0, 0, 10, 10);
    const std::pair<Matrix, double> lengths[] = {
        {{}, 40}, {{2, 0, 0, 1, 5, 5}, 60}, {{0, 1e6, 1e-6, 0, 0, 0}, 2e7 + 2e-5}};
    for (const auto& [m, length] : lengths)
        EXPECT_DOUBLE_EQ(square.outlineLength(m), length);
}

// A pen wider than a canvas can show is narrowed to kMaxPenRadius in device space: a curve
// stroked 1e7 wide under scale(1e6) (a pen 5e12 px across, which cairo took 17 s and 600 MB to
// lay along the curve) covers the canvas, as does one under a stretch, and one 1e7 wide under
// no transform (which cairo drew as nothing).
TEST(Canvas2DTest, PensWiderThanTheCanvasCanShowAreNarrowed) {
    const Matrix scales[] = {{1e6, 0, 0, 1e6, 0, 0}, {1e6, 0, 0, 1e3, 0, 0}, {1, 0, 0, 1, 0, 0}};
    for (const Matrix& m : scales) {
        SCOPED_TRACE(std::to_string(m.a) + " " + std::to_string(m.d));
        CanvasRenderingContext2D c(memory(), 40, 40);
        c.setStrokeColor("lime");
        c.setLineWidth(1e7);
        c.setLineCap("round");
        c.beginPath();
        c.path().moveTo(10, 10);
        c.path().bezierCurveTo(30, 10, 30, 30, 10, 30);
        c.setTransform(m.a, m.b, m.c, m.d, m.e, m.f);
        c.stroke();
        EXPECT_TRUE(c.isPointInStroke(39, 39));
        for (int y : {0, 20, 39})
            for (int x : {0, 20, 39})
                EXPECT_PIXEL(c, x, y, 0, 255, 0, 255);
    }
}

// Dashes also draw solid when their segments times the rows each one's pen spans pass
// kMaxDashRows: 20,000 dashes along a line stroked 1000 px wide would each cross all 100 rows
// of the canvas (cairo's scan converter steps through every one on every row), while 1 px wide
// they are drawn, half the line's pixels each.
TEST(Canvas2DTest, ManyDashesUnderAWidePenDrawSolid) {
    for (double width : {1.0, 1000.0}) {
        CanvasRenderingContext2D c(memory(), 100, 100);
        c.setLineDash({0.005, 0.005});
        c.setLineWidth(width);
        c.beginPath();
        c.path().moveTo(0, 50.5);
        c.path().lineTo(100, 50.5);
        c.stroke();
        EXPECT_PIXEL(c, 50, 50, 0, 0, 0, width > 1 ? 255 : 128);
    }
}

TEST(Canvas2DTest, ImageDataRoundTripsUnpremultiplied) {
    CanvasRenderingContext2D c(memory(), 4, 4);
    std::vector<uint8_t> data(4 * 4 * 4);
    for (size_t i = 0; i < data.size(); i += 4) {
        data[i] = 200;
        data[i + 1] = 100;
        data[i + 2] = 50;
        data[i + 3] = 255;
    }
    data[3] = 128;
    c.putImageData(data.data(), 4, 4, 0, 0, 0, 0, 4, 4);
    std::vector<uint8_t> out(data.size());
    c.getImageData(0, 0, 4, 4, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.end()),
              std::vector<uint8_t>(data.begin() + 4, data.end()));
    EXPECT_NEAR(out[0], 200, 1);
    EXPECT_EQ(out[3], 128);
    // Reading past the edges gives transparent pixels there; a dirty rectangle limits writing.
    std::vector<uint8_t> wide(6 * 1 * 4);
    c.getImageData(-1, 1, 6, 1, wide.data());
    EXPECT_EQ(wide[3], 0);
    EXPECT_EQ(wide[4 + 3], 255);
    EXPECT_EQ(wide[5 * 4 + 3], 0);
    std::vector<uint8_t> clear(data.size(), 0);
    c.putImageData(clear.data(), 4, 4, 0, 0, 1, 1, 1, 1);
    EXPECT_PIXEL(c, 1, 1, 0, 0, 0, 0);
    EXPECT_PIXEL(c, 2, 2, 200, 100, 50, 255);
}

TEST(Canvas2DTest, DrawImageScalesAPartAndTaints) {
    CanvasRenderingContext2D source(memory(), 20, 10);
    source.setFillColor("red");
    source.fillRect(0, 0, 10, 10);
    source.setFillColor("lime");
    source.fillRect(10, 0, 10, 10);
    CanvasRenderingContext2D c(memory(), 100, 100);
    auto snap = source.snapshot();
    ASSERT_TRUE(snap);
    // The right half (lime) scaled to 50 x 50.
    c.drawImage(*snap, 10, 0, 10, 10, 0, 0, 50, 50);
    EXPECT_PIXEL(c, 1, 1, 0, 255, 0, 255);
    EXPECT_PIXEL(c, 48, 48, 0, 255, 0, 255);
    EXPECT_PIXEL(c, 60, 10, 0, 0, 0, 0);
    EXPECT_FALSE(c.tainted());
    snap->otherOrigin = true;
    c.drawImage(*snap, 0, 0, 20, 10, 60, 60, 20, 10);
    EXPECT_TRUE(c.tainted());
    EXPECT_PIXEL(c, 65, 65, 255, 0, 0, 255);
    // A tainted canvas taints what it is drawn into.
    CanvasRenderingContext2D d(memory(), 10, 10);
    d.drawImage(*c.snapshot(), 0, 0, 100, 100, 0, 0, 10, 10);
    EXPECT_TRUE(d.tainted());
}

TEST(Canvas2DTest, ShadowsAreDrawnBelowTheShape) {
    CanvasRenderingContext2D c(memory(), 100, 100);
    c.setShadowColor("rgb(0, 0, 255)");
    c.setShadowOffsetX(20);
    c.setShadowOffsetY(20);
    c.setFillColor("red");
    c.fillRect(10, 10, 30, 30);
    EXPECT_PIXEL(c, 20, 20, 255, 0, 0, 255);
    EXPECT_PIXEL(c, 55, 55, 0, 0, 255, 255);
    c.setShadowBlur(10);
    c.fillRect(10, 60, 10, 10);
    // A blurred shadow fades out over the blur's reach.
    const RGBA edge = pixel(c, 30, 90);
    EXPECT_GT(edge[3], 0);
    EXPECT_LT(edge[3], 255);
}

TEST(Canvas2DTest, TextIsDrawnAndMeasured) {
    CanvasRenderingContext2D c(memory(), 200, 50);
    EXPECT_EQ(c.font(), "10px sans-serif");
    ASSERT_TRUE(c.setFont("bold  30px sans-serif"));
    EXPECT_EQ(c.font(), "bold 30px sans-serif");
    EXPECT_FALSE(c.setFont("30px"));
    EXPECT_FALSE(c.setFont("inherit"));
    const TextMetrics m = c.measureText("Hello");
    EXPECT_GT(m.width, 50);
    EXPECT_LT(m.width, 120);
    EXPECT_GT(m.actualBoundingBoxAscent, 15);
    EXPECT_GT(m.fontBoundingBoxAscent, m.actualBoundingBoxAscent - 1);
    c.fillText("Hello", 10, 40, std::nullopt);
    int inked = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 50; ++y)
            inked += pixel(c, x, y)[3] > 128;
    EXPECT_GT(inked, 200);
    // maxWidth squeezes the text: nothing past it.
    c.setSize(200, 50);
    c.setFont("30px sans-serif");
    c.fillText("Hello world", 0, 40, 50.0);
    for (int y = 0; y < 50; ++y)
        EXPECT_EQ(pixel(c, 60, y)[3], 0);
    // textAlign right ends the text at x.
    c.setSize(200, 50);
    c.setFont("30px sans-serif");
    c.setTextAlign("right");
    c.fillText("Hello", 100, 40, std::nullopt);
    for (int y = 0; y < 50; ++y)
        EXPECT_EQ(pixel(c, 110, y)[3], 0);
}

// The ideographic baseline lies at the font's descent (the bottom of its bounding box), below
// the em box's bottom, where the bottom baseline lies.
TEST(Canvas2DTest, IdeographicBaselineIsTheFontsDescent) {
    CanvasRenderingContext2D c(memory(), 200, 50);
    for (const char* font : {"26px sans-serif", "15px sans-serif", "20px serif"}) {
        SCOPED_TRACE(font);
        ASSERT_TRUE(c.setFont(font));
        ASSERT_TRUE(c.setTextBaseline("alphabetic"));
        const TextMetrics alphabetic = c.measureText("Ag");
        EXPECT_EQ(alphabetic.ideographicBaseline, -alphabetic.fontBoundingBoxDescent);
        ASSERT_TRUE(c.setTextBaseline("ideographic"));
        const TextMetrics ideographic = c.measureText("Ag");
        EXPECT_EQ(ideographic.fontBoundingBoxDescent, 0);
        EXPECT_EQ(ideographic.alphabeticBaseline, alphabetic.fontBoundingBoxDescent);
        ASSERT_TRUE(c.setTextBaseline("bottom"));
        EXPECT_LT(c.measureText("Ag").alphabeticBaseline, alphabetic.fontBoundingBoxDescent);
    }
}

// The ink box is whole pixels about each glyph's origin, rounded outwards: a page that centres
// text on it gets the numbers a browser gives. With fractional advances the right edge is the
// last glyph's origin plus a whole number.
TEST(Canvas2DTest, TextInkBoxIsWholePixelsPerGlyph) {
    CanvasRenderingContext2D c(memory(), 200, 50);
    for (const char* font : {"16px sans-serif", "20px monospace", "bold 22px serif"}) {
        SCOPED_TRACE(font);
        ASSERT_TRUE(c.setFont(font));
        for (const char* text : {"H", "gyp", "MMMM", "中文"}) {
            SCOPED_TRACE(text);
            ASSERT_TRUE(c.setTextAlign("left"));
            const TextMetrics m = c.measureText(text);
            EXPECT_EQ(m.actualBoundingBoxLeft, std::round(m.actualBoundingBoxLeft));
            EXPECT_EQ(m.actualBoundingBoxAscent, std::round(m.actualBoundingBoxAscent));
            EXPECT_EQ(m.actualBoundingBoxDescent, std::round(m.actualBoundingBoxDescent));
            // Centred, the box moves by half the width and keeps its size.
            ASSERT_TRUE(c.setTextAlign("center"));
            const TextMetrics centred = c.measureText(text);
            EXPECT_NEAR(centred.actualBoundingBoxLeft, m.actualBoundingBoxLeft + m.width / 2, 1e-9);
            EXPECT_NEAR(centred.actualBoundingBoxRight, m.actualBoundingBoxRight - m.width / 2,
                        1e-9);
        }
    }
    // One glyph: its right edge is whole too, and holds all its ink (drawn at a whole x).
    ASSERT_TRUE(c.setFont("40px sans-serif"));
    ASSERT_TRUE(c.setTextAlign("left"));
    const TextMetrics h = c.measureText("H");
    EXPECT_EQ(h.actualBoundingBoxRight, std::round(h.actualBoundingBoxRight));
    c.fillText("H", 20, 45, std::nullopt);
    for (int y = 0; y < 50; ++y) {
        EXPECT_EQ(pixel(c, int(20 - h.actualBoundingBoxLeft) - 1, y)[3], 0) << y;
        EXPECT_EQ(pixel(c, int(20 + h.actualBoundingBoxRight), y)[3], 0) << y;
    }
}

TEST(Canvas2DTest, BoundsLeaveOversizedCanvasesWithoutPixels) {
    auto shared = memory();
    struct Case {
        int w, h;
        bool allocated;
    } cases[] = {{4096, 4096, true}, {4097, 1, false}, {0, 10, false}, {5000, 5000, false}};
    for (const Case& k : cases) {
        CanvasRenderingContext2D c(shared, k.w, k.h);
        EXPECT_EQ(c.hasBackingStore(), k.allocated) << k.w << "x" << k.h;
        c.fillRect(0, 0, 10, 10);  // harmless either way
        if (!k.allocated) {
            EXPECT_EQ(c.toDataURL("image/png", std::nullopt), "data:,");
        }
    }
    EXPECT_EQ(shared->pixels, 0);
    // The page's canvases together: a second full-size canvas finds no room.
    CanvasRenderingContext2D a(shared, 4096, 4096);
    CanvasRenderingContext2D b(shared, 10, 10);
    EXPECT_TRUE(a.hasBackingStore());
    EXPECT_FALSE(b.hasBackingStore());
    a.setSize(10, 10);
    b.setSize(10, 10);
    EXPECT_TRUE(b.hasBackingStore());
}

TEST(Canvas2DTest, HugeInputsStayBounded) {
    CanvasRenderingContext2D c(memory(), 50, 50);
    for (int i = 0; i < 1200000; ++i)
        c.path().lineTo(i % 50, (i * 7) % 50);
    EXPECT_LE(c.path().pointCount(), CanvasPath::kMaxPoints);
    c.stroke();
    c.setShadowBlur(1e6);
    c.setShadowColor("black");
    c.fillRect(0, 0, 10, 10);
    c.setLineDash(std::vector<double>(100000, 0.001));
    EXPECT_EQ(c.lineDash().size(), CanvasRenderingContext2D::kMaxDashes);
    c.beginPath();
    c.path().moveTo(0, 0);
    c.path().lineTo(1e9, 1e9);
    c.stroke();
    EXPECT_TRUE(c.setFont("1000000px serif"));
    c.fillText("W", 0, 0, std::nullopt);
    // Text squeezed to nothing (to zero, or nearly under fine dashes) draws nothing, at once,
    // and leaves the context drawing.
    c.setFont("10px sans-serif");
    c.setLineDash({0.5, 0.5});
    c.strokeText("Hello world", 0, 20, 5e-324);
    c.strokeText("Hello world", 0, 20, 1e-300);
    c.setLineDash({});
    c.scale(0, 0);  // not invertible: nothing is drawn
    c.fillRect(0, 0, 50, 50);
    c.resetTransform();
    c.setTransform(1e300, 1e300, 1e300, 1e300, 0, 0);
    c.fillRect(0, 0, 1, 1);
    c.resetTransform();
    c.setShadowColor("transparent");
    c.setGlobalCompositeOperation("copy");
    c.setFillColor("red");
    c.fillRect(0, 0, 50, 50);
    EXPECT_PIXEL(c, 25, 25, 255, 0, 0, 255);
}

// A gradient or a pattern under a transform that is invertible but whose inverse under- or
// overflows draws nothing, and the next drawing under a sound transform draws as usual.
TEST(Canvas2DTest, GradientsAndPatternsUnderExtremeTransformsDrawNothing) {
    CanvasRenderingContext2D source(memory(), 4, 4);
    source.setFillColor("lime");
    source.fillRect(0, 0, 4, 4);
    auto snap = source.snapshot();
    ASSERT_TRUE(snap);
    Gradient g;
    g.p = {0, 0, 10, 0};
    g.stops = {{0, {255, 0, 0, 1}}, {1, {0, 0, 255, 1}}};
    const double scales[] = {1e-160, 1e-300, 1e160, 1e300};
    for (bool pattern : {false, true}) {
        for (double scale : scales) {
            SCOPED_TRACE(std::to_string(std::log10(scale)) + (pattern ? " pattern" : " gradient"));
            CanvasRenderingContext2D c(memory(), 20, 20);
            c.setLineWidth(1e-300);
            if (pattern) {
                c.setFillPattern(*snap, "repeat", Matrix{});
                c.setStrokePattern(*snap, "repeat-x", Matrix{});
            } else {
                c.setFillGradient(g);
                c.setStrokeGradient(g);
            }
            c.setTransform(scale, 0, 0, scale, 0, 0);
            c.fillRect(0, 0, 1 / scale, 1 / scale);
            c.strokeRect(1, 1, 1e300, 1e300);
            c.resetTransform();
            c.fillRect(0, 0, 20, 20);
            EXPECT_EQ(pixel(c, 10, 10)[3], 255);
        }
    }
}

// A transform that folds the plane almost flat, or moves the drawing beyond what cairo's fixed
// point holds, draws nothing, and the context draws again once it is reset. cairo's stroker
// ended the process on such strokes.
TEST(Canvas2DTest, StrokesUnderTransformsCairoCannotHoldDrawNothing) {
    // One axis shrunk to nothing; a product of transforms that folds the plane onto a line
    // but for rounding (its determinant 1.5e-8 of entries about 1e4); a move of 1e243 px.
    const Matrix folds[] = {{-1.8395e-176, 5.01681e-177, -528, 144, 393, -104},
                            {-10091.999999999998, 25229.999999999996, -5220, 13050, -1407, -1434},
                            {4, 6, 13, 54, 46, 1.12037e243}};
    for (const Matrix& m : folds) {
        CanvasRenderingContext2D c(memory(), 20, 20);
        c.setStrokeColor("red");
        c.setTransform(m.a, m.b, m.c, m.d, m.e, m.f);
        c.beginPath();
        c.path().moveTo(-1e194, 0);
        c.path().lineTo(1e194, 1e13);
        c.path().lineTo(0, 0);
        c.stroke();
        c.strokeRect(0, 0, 1e190, 1);
        EXPECT_FALSE(c.isPointInStroke(10, 10));
        EXPECT_EQ(pixel(c, 10, 10)[3], 0);
        c.resetTransform();
        c.setFillColor("lime");
        c.fillRect(0, 0, 20, 20);
        EXPECT_EQ(pixel(c, 10, 10)[3], 255);
    }
}

TEST(Canvas2DTest, DataURLsArePNG) {
    CanvasRenderingContext2D c(memory(), 2, 2);
    const std::string url = c.toDataURL("image/png", std::nullopt);
    EXPECT_EQ(url.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u) << url;
    EXPECT_EQ(c.toDataURL("image/jpeg", 0.5).rfind("data:image/jpeg;base64,/9j/", 0), 0u);
    EXPECT_EQ(base64(Data::fromString("Man")), "TWFu");
    EXPECT_EQ(base64(Data::fromString("Ma")), "TWE=");
    EXPECT_EQ(base64(Data::fromString("M")), "TQ==");
}

}  // namespace
}  // namespace platform::web::canvas
