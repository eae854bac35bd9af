// An <svg> in the page: sized by its attributes, viewBox and CSS as a browser sizes it, drawn
// with the page's colours, drawn again when a script changes it, and bounded as SVG pictures
// are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/render/Image.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::WebViewTest;

render::Color inlineSVGPixel(WebView& view, double x, double y) {
    render::Bitmap bitmap(view.bounds().size, 1);
    {
        render::Canvas canvas(bitmap);
        ui::renderView(view, canvas);
    }
    return bitmap.pixelAt(int(x), int(y));
}

std::string inlineSVGColorName(const render::Color& c) {
    if (c.alpha < 0.1) return "clear";
    if (c.red > 0.8 && c.green < 0.2 && c.blue < 0.2) return "red";
    if (c.green > 0.8 && c.red < 0.2 && c.blue < 0.2) return "green";
    if (c.blue > 0.8 && c.red < 0.2 && c.green < 0.2) return "blue";
    return "other";
}

class WebViewInlineSVGTest : public WebViewTest {
  protected:
    void load(const std::string& body) {
        view->loadHTMLString("<!DOCTYPE html><style>body{margin:0}</style>" + body, std::nullopt);
        ASSERT_TRUE(waitForFinish());
    }
    std::string rect(const std::string& id) {
        return eval("var r = document.getElementById('" + id +
                    "').getBoundingClientRect(); r.x + ',' + r.y + ' ' + r.width + 'x' + "
                    "r.height");
    }
};

// Its size: absolute width and height attributes, a viewBox that gives a ratio (alone, the
// container's width), CSS over the attributes, and 300 x 150 with nothing.
TEST_F(WebViewInlineSVGTest, ItIsSizedByItsAttributesViewBoxAndCSS) {
    const struct {
        const char* attributes;
        const char* size;
    } cases[] = {
        {R"(width="24" height="24" viewBox="0 0 48 48")", "24x24"},
        {R"(viewBox="0 0 20 10")", "200x100"},
        {R"(width="40" viewBox="0 0 20 10")", "40x20"},
        {R"(height="2em" viewBox="0 0 10 5")", "80x40"},
        {R"(width="50%" viewBox="0 0 10 10")", "100x100"},
        {R"(width="24" height="24" style="width:48px")", "48x24"},
        {R"(style="width:30px" viewBox="0 0 3 1")", "30x10"},
        {"", "300x150"},
        {R"(width="1in" height="12pt")", "96x16"},
    };
    std::string body = "<style>svg{display:block}</style><div style='width:200px;font-size:20px'>";
    for (size_t i = 0; i < std::size(cases); ++i)
        body += "<svg id=s" + std::to_string(i) + " " + cases[i].attributes + "></svg>";
    load(body + "</div>");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string r = rect("s" + std::to_string(i));
        EXPECT_EQ(r.substr(r.find(' ') + 1), cases[i].size) << cases[i].attributes;
    }
}

// The drawing: what the page's CSS computes (color for currentColor, fill and stroke set by
// rules) over the svg's own attributes where CSS would win, the attributes where it would not,
// the SVG spelling of names the HTML parser lower-cased, and what CSS hides or fades inside.
// Each row is a 16 x 16 svg.
TEST_F(WebViewInlineSVGTest, ItIsDrawnWithThePagesColours) {
    const struct {
        const char* markup;
        const char* colour;
    } rows[] = {
        {R"(<svg class=blue><rect width="20" height="20" fill="currentColor"/></svg>)", "blue"},
        {R"(<svg class=r2><rect width="20" height="20" fill="red"/></svg>)", "green"},
        {R"(<svg class=r3><rect width="20" height="20"/></svg>)", "blue"},
        {R"~(<svg class=r3><rect width="20" height="20" fill="rgb(0,255,0)"/></svg>)~", "green"},
        {R"(<svg class=r5><rect x="5" y="5" width="10" height="10" fill="none" )"
         R"(stroke-width="20"/></svg>)",
         "blue"},
        {R"(<svg viewBox="0 0 2 2"><defs><linearGradient id="g"><stop offset="0" )"
         R"~(stop-color="rgb(0,255,0)"/></linearGradient></defs>)~"
         R"~(<rect width="2" height="2" fill="url(#g)"/></svg>)~",
         "green"},
        {R"(<svg sketch:type="page" data-x='"&amp;<'><rect width="20" height="20" )"
         R"(fill="red" style="fill:blue"/><title>a&nbsp;b</title></svg>)",
         "blue"},
        {R"(<svg viewBox="0 0 2 2"><rect width="2" height="2" fill="red"/><script>1</script>)"
         R"(<foreignObject><div>x</div></foreignObject></svg>)",
         "red"},
        {R"(<svg><image href="/never.png" width="20" height="20"/></svg>)", "clear"},
        {R"(<svg><rect width="20" height="20" fill="red"/><rect class=off width="20" )"
         R"(height="20" fill="#0f0"/></svg>)",
         "red"},
        {R"(<svg><rect width="20" height="20" fill="#00f"/><rect class=faint width="20" )"
         R"(height="20" fill="red"/></svg>)",
         "other"},
    };
    std::string body =
        "<style>svg{display:block;width:16px;height:16px} .blue{color:#00f}"
        ".r2 rect{fill:#0f0} .r3{fill:#00f} .r5{stroke:currentColor;color:#00f}"
        ".off{display:none} .faint{opacity:.5}</style>";
    for (const auto& row : rows)
        body += row.markup;
    load(body);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(inlineSVGColorName(inlineSVGPixel(*view, 8, 16.0 * i + 8)), rows[i].colour)
            << rows[i].markup;
}

// A script's change to the subtree, or to the style the drawing reads, draws it again; a
// drawing with nothing changed draws from the picture kept.
TEST_F(WebViewInlineSVGTest, AScriptsChangeRedrawsIt) {
    load(R"(<svg id=s width="20" height="20" style="color:#00f">)"
         R"(<rect id=r width="20" height="20" fill="red"/></svg>)");
    EXPECT_EQ(inlineSVGColorName(inlineSVGPixel(*view, 10, 10)), "red");
    const int64_t drawn = render::Image::decodesOnThisThread();
    EXPECT_EQ(inlineSVGColorName(inlineSVGPixel(*view, 10, 10)), "red");
    EXPECT_EQ(render::Image::decodesOnThisThread(), drawn);

    const struct {
        const char* script;
        const char* colour;
    } changes[] = {
        {"document.getElementById('r').setAttribute('fill', 'rgb(0,255,0)')", "green"},
        {"document.getElementById('r').setAttribute('fill', 'currentColor')", "blue"},
        {"document.getElementById('s').style.color = 'red'", "red"},
        {"document.getElementById('r').remove()", "clear"},
        {"document.getElementById('s').innerHTML = '<circle cx=10 cy=10 r=10 fill=#00f />'",
         "blue"},
    };
    for (const auto& c : changes) {
        eval(c.script);
        settle();
        EXPECT_EQ(inlineSVGColorName(inlineSVGPixel(*view, 10, 10)), c.colour) << c.script;
    }
}

// A document made to hold the drawing thread is refused, inline as in a picture: nothing is
// drawn and the page goes on; a huge box is drawn within the pixel bound; elements inside an
// svg are measured as it draws them.
TEST_F(WebViewInlineSVGTest, ABombIsBoundedAndElementsAreMeasured) {
    std::string laughs = R"(<defs><rect id="l0" width="20" height="20" fill="red"/>)";
    for (int level = 1; level <= 10; ++level) {
        laughs += "<g id=\"l" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i)
            laughs += "<use href=\"#l" + std::to_string(level - 1) + "\"/>";
        laughs += "</g>";
    }
    laughs += R"(</defs><use href="#l10"/>)";
    std::string nested;
    for (int i = 0; i < 40; ++i)
        nested += "<g>";
    nested += R"(<rect width="20" height="20" fill="red"/>)";
    load(R"(<svg width="20" height="20" style="display:block">)" + laughs +
         R"(</svg><svg width="20" height="20" style="display:block">)" + nested +
         R"(</svg><svg id=big viewBox="0 0 10 10" style="display:block;width:5000px">)"
         R"(<rect width="10" height="10" fill="#00f"/></svg>)"
         R"(<svg id=m viewBox="0 0 10 10" style="display:block;width:100px;padding:5px">)"
         R"~(<g transform="translate(2 3)"><rect id=inner width="4" height="2" stroke="red" )~"
         R"(stroke-width="3"/></g></svg>)");
    EXPECT_EQ(inlineSVGColorName(inlineSVGPixel(*view, 10, 10)), "clear");
    EXPECT_EQ(inlineSVGColorName(inlineSVGPixel(*view, 10, 30)), "clear");
    EXPECT_EQ(rect("big"), "0,40 5000x5000");
    EXPECT_EQ(inlineSVGColorName(inlineSVGPixel(*view, 100, 100)), "blue");
    EXPECT_EQ(rect("m"), "0,5040 110x110");
    EXPECT_EQ(rect("inner"), "25,5075 40x20");
    EXPECT_EQ(eval("1 + 1"), "2");
}

}  // namespace
}  // namespace platform::web
