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
        paintPage(canvas, *page.layout.root(), page.host, 0, 0, &counts);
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
    FilterPage blurred("<div id=a></div><div id=b></div><div id=c></div>",
                       "#a{margin:40px;width:40px;height:40px;background:#000;filter:blur(4px)}"
                       "#b{margin:40px;width:40px;height:40px;background:#f00;"
                       "filter:drop-shadow(20px 10px 0 rgb(0,0,255)) opacity(0.5)}"
                       "#c{margin:40px;width:40px;height:40px;background:#000;"
                       "filter:drop-shadow(0 0 4px #000)}");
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
    // A drop shadow's blur is a standard deviation, as blur()'s: #c (at y 200) fades past its
    // edge as #a does.
    for (float out : {2.f, 6.f, 9.f}) {
        EXPECT_TRUE(colorNear(blurred.at(40 - out, 220), blurred.at(40 - out, 60), 4.0 / 255))
            << out << " px out";
    }
    EXPECT_GT(blurred.page.box("c")->inkOverflow.width, 40 + 2 * 9);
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

// A paint filters a bounded number of screens' worth in all: every box of a deep nest (or a
// long list) blurred takes a few screens, and the rest are drawn unfiltered. Each nested
// group begins before the one around it ends, so the budget is taken as a group begins.
TEST(FilterPainter, APaintsFiltersShareOneBudget) {
    const double canvasPixels = 640 * 1136;
    std::string chain;
    for (int i = 0; i < 16; ++i)
        chain += " blur(2px)";
    // Each function of a chain passes over the group's pixels once more, and is counted so.
    const std::string filters[] = {"filter:blur(2px) brightness(0.9)", "filter:" + chain,
                                   "backdrop-filter:" + chain};
    // Each box of the scaled nest doubles the scale: far inside, a box's user space is too
    // fine to measure the screen in, and its group still covers the screen.
    for (const char* tree : {"nested", "stacked", "scaled"}) {
        for (const std::string& filter : filters) {
            const bool stacked = std::string(tree) == "stacked";
            std::string body;
            for (int i = 0; i < 60; ++i)
                body += stacked ? "<div></div>" : "<div>";
            std::string css = stacked
                                  ? "div{position:absolute;top:0;left:0;width:320px;height:500px;"
                                  : "div{min-height:500px;";
            if (std::string(tree) == "scaled") css += "transform:scale(2);";
            FilterPage page(body, css + "background:rgba(0,0,255,.1);" + filter + "}");
            EXPECT_GT(page.counts.filterPixels, 0u) << tree << " " << filter;
            EXPECT_LE(double(page.counts.filterPixels), kFilterPassesPerPaint * canvasPixels)
                << tree << " " << filter;
            // Far inside the scaled nest the boxes are magnified past drawing and not drawn,
            // their filters with them.
            if (std::string(tree) == "scaled")
                EXPECT_GT(page.counts.layersTooMagnified, 0u) << filter;
            else
                EXPECT_GT(page.counts.filtersSkipped, 40u) << tree << " " << filter;
            EXPECT_NE(page.at(160, 100), render::Color::white()) << tree << " " << filter;
        }
    }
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
        {"path('M 0 0 L 100 0 L 0 100 Z')", 10, 10, 90, 90},
        {"path(evenodd, 'M0 0H100V100H0Z M25 25h50v50h-50z')", 10, 10, 50, 50},
        {"path(\"M50 0 A50 50 0 0 1 50 100 z\")", 90, 50, 10, 50},
        {"path('m10 10 q80 0 80 80 t-80 0z')", 50, 50, 5, 50},
        // calc() in shapes, its percentages of the reference box.
        {"polygon(0 0, calc(100% - 20px) 0, 100% 50%, calc(100% - 20px) 100%, 0 100%)", 85, 50, 95,
         10},
        {"inset(calc(10px + 10%) 0 0)", 50, 25, 50, 15},
        {"circle(calc(25% + 0.5em) at calc(50% - 20px) 50%)", 30, 50, 80, 50},
        // Data with an error is refused: nothing is clipped.
        {"path('M 0 0 L 10')", 95, 95, -1, -1},
    };
    for (const Case& c : cases) {
        FilterPage p(
            "<div id=a></div>",
            std::string("#a{width:100px;height:100px;background:#000;clip-path:") + c.shape + "}");
        EXPECT_EQ(p.at(c.inX, c.inY), rgbColor(0, 0, 0)) << c.shape;
        if (c.outX >= 0) {
            EXPECT_EQ(p.at(c.outX, c.outY), render::Color::white()) << c.shape;
        }
    }
}

// Counts the device pixels of the CSS rect (x, y, w, h) that `match` accepts.
template <typename Match>
int countFilterPagePixels(const FilterPage& p, float x, float y, float w, float h, Match&& match) {
    const double s = p.bitmap.scale();
    int n = 0;
    for (int j = int(y * s); j < int((y + h) * s); ++j) {
        for (int i = int(x * s); i < int((x + w) * s); ++i)
            n += match(p.bitmap.pixelAt(i, j)) ? 1 : 0;
    }
    return n;
}

// A background clipped to text shows through the glyphs alone: of a block's lines and of an
// inline box's own text (not the text beside it), with the text filled transparent; text
// filled with another colour than its own is drawn in the fill colour.
TEST(FilterPainter, BackgroundClippedToText) {
    auto blue = [](const render::Color& c) { return c.blue > 0.9 && c.red < 0.1; };
    auto red = [](const render::Color& c) { return c.red > 0.9 && c.blue < 0.1 && c.green < 0.1; };
    auto dark = [](const render::Color& c) { return c.red < 0.5 && c.blue < 0.5; };
    const std::string text = "font:bold 40px sans-serif;line-height:50px;";
    for (const char* clip : {"background-clip:text", "-webkit-background-clip:text"}) {
        FilterPage p("<div id=a>MMM</div>", "#a{width:200px;height:50px;" + text +
                                                "background:linear-gradient(#00f,#00f);color:#000;"
                                                "-webkit-text-fill-color:transparent;" +
                                                clip + "}");
        const int glyphs = countFilterPagePixels(p, 0, 0, 200, 50, blue);
        EXPECT_GT(glyphs, 2000) << clip;
        EXPECT_LT(glyphs, 200 * 50 * 4 / 2) << clip;
        EXPECT_EQ(countFilterPagePixels(p, 0, 0, 200, 50, dark), 0) << clip;
        EXPECT_EQ(p.at(195, 45), render::Color::white()) << clip;
        EXPECT_EQ(p.counts.textClippedBackgrounds, 1u) << clip;
    }
    // The colour layer clips to the text too; an inline box shows it through its own text.
    FilterPage inlineBox(
        "<div><span id=s>MM</span><span>MM</span></div>",
        "div{" + text + "color:transparent}#s{background:#00f;background-clip:text}");
    EXPECT_GT(countFilterPagePixels(inlineBox, 0, 0, 60, 50, blue), 1000);
    EXPECT_EQ(countFilterPagePixels(inlineBox, 0, 0, 320, 50, dark), 0);
    const int rightHalf = countFilterPagePixels(inlineBox, 90, 0, 230, 50, blue);
    EXPECT_EQ(rightHalf, 0);
    FilterPage filled("<div>MM</div>", "div{" + text + "color:#000;-webkit-text-fill-color:#f00}");
    EXPECT_GT(countFilterPagePixels(filled, 0, 0, 100, 50, red), 1000);
    EXPECT_EQ(countFilterPagePixels(filled, 0, 0, 100, 50, dark), 0);
}

// mask-image shows the element through its layers' alpha: gradients, sized, placed and not
// repeated as background layers are, several layers adding up; prefixed names alike.
TEST(FilterPainter, MaskImageLayers) {
    struct Case {
        const char* mask;
        float inX, inY;    // shown, black
        float outX, outY;  // masked out, the white page
    };
    const Case cases[] = {
        {"mask-image:linear-gradient(#000 50%,transparent 50%)", 50, 20, 50, 80},
        {"-webkit-mask-image:radial-gradient(circle,#000 49%,transparent 51%)", 50, 50, 5, 5},
        {"mask-image:linear-gradient(#000,#000);mask-size:40px 40px;mask-repeat:no-repeat;"
         "mask-position:right bottom",
         90, 90, 30, 30},
        {"-webkit-mask:linear-gradient(#000,#000) 10px 10px/20px 20px no-repeat", 20, 20, 50, 50},
        {"mask-image:linear-gradient(#000,#000),linear-gradient(#000,#000);"
         "mask-size:20px 20px,100% 10px;mask-repeat:no-repeat",
         50, 5, 50, 50},
        {"mask-image:linear-gradient(#000,#000),linear-gradient(#000,#000);"
         "mask-size:20px 20px,100% 10px;mask-repeat:no-repeat",
         10, 15, 30, 15},
        // Tiled: every other 20 px column.
        {"mask-image:linear-gradient(90deg,#000 50%,transparent 50%);mask-size:20px 100%", 45, 50,
         55, 50},
    };
    for (const Case& c : cases) {
        FilterPage p("<div id=a><div id=b></div></div>",
                     std::string("#a{width:100px;height:100px;background:#000;") + c.mask + "}");
        EXPECT_EQ(p.at(c.inX, c.inY), rgbColor(0, 0, 0)) << c.mask;
        EXPECT_EQ(p.at(c.outX, c.outY), render::Color::white()) << c.mask;
        EXPECT_GT(p.counts.maskPixels, 0u) << c.mask;
    }
    // A picture that is not there hides the element; none masks nothing.
    FilterPage missing("<div id=a></div>",
                       "#a{width:100px;height:100px;background:#000;"
                       "mask-image:url(missing.png)}");
    EXPECT_EQ(missing.at(50, 50), render::Color::white());
    FilterPage none("<div id=a></div>",
                    "#a{width:100px;height:100px;background:#000;mask-image:none}");
    EXPECT_EQ(none.at(50, 50), rgbColor(0, 0, 0));
    EXPECT_EQ(none.counts.maskPixels, 0u);
}

// A mask over a box far larger than the screen masks what is shown, not the whole box.
TEST(FilterPainter, MaskWorkIsBoundedByTheScreen) {
    FilterPage p("<div id=a></div>",
                 "#a{width:300000px;height:300000px;background:#000;"
                 "mask-image:repeating-linear-gradient(#000 0 1px,transparent 1px 2px)}");
    EXPECT_GT(p.counts.maskPixels, 0u);
    EXPECT_LE(p.counts.maskPixels, 640u * 1136u);
}

// A tap outside an element's clip path misses it (and its children) and finds what lies
// under it; inside the shape it hits it, through transforms.
TEST(FilterPainter, TapsHonourClipPath) {
    struct Case {
        const char* css;
        float inX, inY, outX, outY;
    };
    const Case cases[] = {
        {"clip-path:circle(50%)", 50, 50, 5, 5},
        {"clip-path:path('M0 0H100L0 100Z')", 10, 10, 90, 90},
        {"clip-path:polygon(0 0, calc(100% - 20px) 0, 100% 50%, calc(100% - 20px) 100%, 0 100%)",
         85, 50, 95, 10},
        {"clip-path:inset(20px);transform:translateX(100px)", 150, 50, 110, 50},
    };
    for (const Case& c : cases) {
        FilterPage p("<div id=under></div><div id=a><div id=b></div></div>",
                     std::string("#under{position:absolute;width:300px;height:300px}"
                                 "#a{position:absolute;width:100px;height:100px;") +
                         c.css + "}#b{height:100px}");
        const layout::Box& root = *p.page.layout.root();
        EXPECT_EQ(hitTest(root, c.inX, c.inY), p.page.byId("b")) << c.css;
        EXPECT_EQ(hitTest(root, c.outX, c.outY), p.page.byId("under")) << c.css;
    }
}

}  // namespace
}  // namespace platform::web::painting
