#include "platform/web/painting/FilterPainter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/painting/PaintTestSupport.h"

namespace platform::web::painting {
namespace {

using render::testing::colorNear;
using testing::rgbColor;

// A page of `body` and `css` at 320 x 568, painted on white at `scale`.
struct FilterPage {
    FilterPage(const std::string& body,
               const std::string& css,
               float w = 320,
               float h = 568,
               double scale = 2)
        : page(body, "body{margin:0} " + css), bitmap(render::Size{w, h}, scale) {
        render::Canvas canvas(bitmap);
        canvas.fillRect(render::Rect(0, 0, w, h), render::Color::white());
        paintPage(canvas, *page.layout.root(), {}, 0, 0, &counts);
    }
    // The pixel at CSS px (x, y).
    render::Color at(float x, float y) const {
        const double s = bitmap.scale();
        return bitmap.pixelAt(int(x * s), int(y * s));
    }
    layout::LayoutTestPage page;
    render::Bitmap bitmap;
    PaintCounts counts;
};

// Each colour function and chain on rgb(200, 100, 50) over white, as the filter's matrices give
// it (the functions one after another, each result clamped).
TEST(FilterPainter, ColorFunctionsAndChains) {
    struct Case {
        const char* filter;
        int r, g, b;
    };
    const Case cases[] = {
        {"grayscale(1)", 118, 118, 118},
        {"grayscale(50%)", 159, 109, 84},
        {"sepia(1)", 165, 147, 114},
        {"saturate(0)", 118, 118, 118},
        {"hue-rotate(180deg)", 35, 135, 185},
        {"invert(1)", 55, 155, 205},
        {"brightness(0.5)", 100, 50, 25},
        {"contrast(2)", 255, 73, 0},
        {"opacity(0.5)", 228, 178, 153},
        {"grayscale(1) invert(1)", 137, 137, 137},
        // Clamped between the two: the red channel does not come back.
        {"brightness(2) brightness(0.5)", 128, 100, 50},
        {"none", 200, 100, 50},
    };
    for (const Case& c : cases) {
        FilterPage p("<div id=a></div>", std::string("#a{width:40px;height:40px;"
                                                     "background:rgb(200,100,50);filter:") +
                                             c.filter + "}");
        EXPECT_TRUE(colorNear(p.at(20, 20), rgbColor(c.r, c.g, c.b), 2.5 / 255)) << c.filter;
        EXPECT_EQ(p.at(60, 20), render::Color::white()) << c.filter;
    }
}

// A blur spreads the box past its edges (its ink grows with it) and leaves what is far away;
// a drop shadow draws the box's shape moved, under it; the filter applies before opacity.
TEST(FilterPainter, BlurAndDropShadowDrawOutsideTheBox) {
    FilterPage blurred("<div id=a></div><div id=b></div>",
                       "#a{margin:40px;width:40px;height:40px;background:#000;filter:blur(4px)}"
                       "#b{margin:40px;width:40px;height:40px;background:#f00;"
                       "filter:drop-shadow(20px 10px 0 rgb(0,0,255)) opacity(0.5)}");
    // Half-way across the edge the blur is half dark; 6 px out still grey; 20 px out, white.
    EXPECT_TRUE(colorNear(blurred.at(40, 60), rgbColor(128, 128, 128), 20.0 / 255));
    EXPECT_LT(blurred.at(34, 60).red, 0.99);
    EXPECT_GT(blurred.at(34, 60).red, 0.8);
    EXPECT_EQ(blurred.at(20, 60), render::Color::white());
    EXPECT_TRUE(colorNear(blurred.at(60, 60), rgbColor(0, 0, 0), 8.0 / 255));
    EXPECT_GT(blurred.counts.filterPixels, 0u);
    // #b is at (40, 120): red at half opacity over its shadow, the shadow alone past it.
    EXPECT_TRUE(colorNear(blurred.at(50, 140), rgbColor(255, 128, 128), 3.0 / 255));
    EXPECT_TRUE(colorNear(blurred.at(95, 155), rgbColor(128, 128, 255), 3.0 / 255));
    EXPECT_EQ(blurred.at(95, 125), render::Color::white());
}

// What a filter costs is bounded by what it shows: a huge blur radius, a chain as long as the
// parser keeps and a huge filtered box all process at most the canvas's pixels per function
// drawn, and a group past the bound is drawn unfiltered.
TEST(FilterPainter, WorkIsBoundedByThePixelsShown) {
    const size_t canvasPixels = 640 * 1136;
    FilterPage hugeBlur("<div id=a></div>",
                        "#a{width:20px;height:20px;background:#000;filter:blur(100000px)}");
    EXPECT_GT(hugeBlur.counts.filterPixels, 0u);
    EXPECT_LE(hugeBlur.counts.filterPixels, canvasPixels);
    const layout::Rect ink = hugeBlur.page.box("a")->inkOverflow;
    EXPECT_LE(ink.width, 20 + 6 * style::kMaxFilterBlurPx);

    std::string chain;
    for (int i = 0; i < 64; ++i)
        chain += i % 2 ? "blur(2px) " : "drop-shadow(1px 1px 3px red) ";
    FilterPage longChain("<div id=a></div>",
                         "#a{width:20px;height:20px;background:#000;filter:" + chain + "}");
    EXPECT_GT(longChain.counts.filterPixels, 0u);
    EXPECT_LE(longChain.counts.filterPixels, style::kMaxFilterFunctions * canvasPixels);

    FilterPage hugeBox("<div id=a></div>",
                       "#a{width:100000px;height:100000px;background:#000;filter:blur(3px)}");
    EXPECT_GT(hugeBox.counts.filterPixels, 0u);
    EXPECT_LE(hugeBox.counts.filterPixels, canvasPixels);

    // A canvas past the bound: the box is drawn, unfiltered.
    FilterPage tooLarge("<div id=a></div>",
                        "#a{width:1100px;height:1000px;background:#000;filter:invert(1)}", 1100,
                        1000, 2);
    EXPECT_EQ(tooLarge.counts.filtersSkipped, 1u);
    EXPECT_EQ(tooLarge.counts.filterPixels, 0u);
    EXPECT_EQ(tooLarge.at(500, 500), rgbColor(0, 0, 0));
}

// backdrop-filter changes what is behind the box, inside its rounded border box only, under
// the box's own background; the page behind is left as it was around it.
TEST(FilterPainter, BackdropIsFilteredInsideTheBorderBox) {
    FilterPage p("<div id=bg><div id=glass></div><div id=neg></div></div>",
                 "#bg{height:200px;background:repeating-linear-gradient(90deg,#000 0 4px,"
                 "#fff 4px 8px)}"
                 "#glass{position:absolute;left:20px;top:20px;width:100px;height:60px;"
                 "border-radius:20px;backdrop-filter:blur(6px);background:rgba(255,0,0,.2)}"
                 "#neg{position:absolute;left:20px;top:120px;width:100px;height:60px;"
                 "backdrop-filter:invert(1)}");
    // Inside: the stripes blurred to grey, under a fifth of red.
    const render::Color inside = p.at(70, 50);
    EXPECT_TRUE(colorNear(inside, rgbColor(153, 102, 102), 16.0 / 255));
    // Outside and in the rounded corner the stripes are untouched.
    EXPECT_EQ(p.at(2, 50), rgbColor(0, 0, 0));
    EXPECT_EQ(p.at(6, 50), rgbColor(255, 255, 255));
    EXPECT_TRUE(p.at(21, 21) == rgbColor(0, 0, 0) || p.at(21, 21) == rgbColor(255, 255, 255));
    // invert(): each stripe the other way round.
    EXPECT_EQ(p.at(22, 150), rgbColor(0, 0, 0));
    EXPECT_EQ(p.at(26, 150), rgbColor(255, 255, 255));
    EXPECT_GT(p.counts.filterPixels, 0u);
}

// A text shadow with a blur is spread: greys around where the sharp glyphs would be, none of
// them the shadow's full colour; without a blur the shadow is the glyphs in that colour.
TEST(FilterPainter, TextShadowBlurSpreadsTheGlyphs) {
    auto darkAndGrey = [](const FilterPage& p) {
        int dark = 0, grey = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 640; ++x) {
                const double v = p.bitmap.pixelAt(x, y).red;
                if (v < 0.05) ++dark;
                if (v > 0.2 && v < 0.8) ++grey;
            }
        }
        return std::pair{dark, grey};
    };
    const std::string css = "p{margin:20px;font:40px sans-serif;color:transparent;text-shadow:";
    FilterPage sharp("<p>Sale</p>", css + "0 0 0 #000}");
    FilterPage blurred("<p>Sale</p>", css + "0 0 12px #000}");
    const auto [sharpDark, sharpGrey] = darkAndGrey(sharp);
    const auto [blurDark, blurGrey] = darkAndGrey(blurred);
    EXPECT_GT(sharpDark, 500);
    EXPECT_EQ(blurDark, 0);
    EXPECT_GT(blurGrey, 2 * sharpGrey);
}

// mix-blend-mode mixes the element's group with what is drawn behind it, by the blend
// formulas (rgb(204, 102, 51) over rgb(51, 153, 204)); with opacity the result is faded.
TEST(FilterPainter, BlendModesMixWithWhatIsBehind) {
    struct Case {
        const char* mode;
        int r, g, b;
    };
    const Case cases[] = {
        {"normal", 204, 102, 51},     {"multiply", 41, 61, 41},        {"screen", 214, 194, 214},
        {"difference", 153, 51, 153}, {"darken", 51, 102, 51},         {"lighten", 204, 153, 204},
        {"exclusion", 173, 133, 173}, {"plus-lighter", 255, 255, 255}, {"overlay", 82, 133, 173},
    };
    for (const Case& c : cases) {
        FilterPage p("<div id=bg><div id=a></div></div>",
                     std::string("#bg{height:60px;background:rgb(51,153,204)}"
                                 "#a{width:40px;height:40px;background:rgb(204,102,51);"
                                 "mix-blend-mode:") +
                         c.mode + "}");
        EXPECT_TRUE(colorNear(p.at(20, 20), rgbColor(c.r, c.g, c.b), 2.5 / 255)) << c.mode;
        EXPECT_EQ(p.at(20, 50), rgbColor(51, 153, 204)) << c.mode;
    }
    FilterPage faded("<div id=bg><div id=a></div></div>",
                     "#bg{height:60px;background:rgb(51,153,204)}"
                     "#a{width:40px;height:40px;background:rgb(204,102,51);"
                     "mix-blend-mode:difference;opacity:.5}");
    EXPECT_TRUE(colorNear(faded.at(20, 20), rgbColor(102, 102, 179), 2.5 / 255));
}

// clip-path cuts the element to its shape in its border box: inside the shape it is drawn,
// outside it the page behind shows.
TEST(FilterPainter, ClipPathShapes) {
    struct Case {
        const char* shape;
        float inX, inY, outX, outY;
    };
    const Case cases[] = {
        {"circle()", 50, 50, 5, 5},
        {"circle(10px at 80% 20%)", 80, 20, 60, 20},
        {"ellipse(50% 20%)", 90, 50, 50, 20},
        {"inset(10px 20px round 5px)", 25, 15, 15, 50},
        {"polygon(0 0, 100% 0, 0 100%)", 10, 10, 90, 90},
        {"polygon(evenodd, 0 0, 100% 0, 0 100%, 100% 100%)", 50, 10, 10, 50},
    };
    for (const Case& c : cases) {
        FilterPage p(
            "<div id=a></div>",
            std::string("#a{width:100px;height:100px;background:#000;clip-path:") + c.shape + "}");
        EXPECT_EQ(p.at(c.inX, c.inY), rgbColor(0, 0, 0)) << c.shape;
        EXPECT_EQ(p.at(c.outX, c.outY), render::Color::white()) << c.shape;
    }
}

}  // namespace
}  // namespace platform::web::painting
