// A page's web fonts: a face that arrives lays the page out again in it, on the virtual clock;
// no other page sees it; faces refused or broken leave the text in the next family; the
// script's document.fonts and FontFace.

#include <gtest/gtest.h>

#include <string>

#include "platform/web/WebView.h"
#include "platform/web/WebViewTestSupport_test.h"
#include "platform/web/layout/WebFontTestSupport.h"

namespace platform::web {
namespace {

using test_support::WebViewInAWindowTest;

// A page with a span in the family Brand (its @font-face rule's `src` as given) and the same
// text in the installed face Brand's file holds, and in the fallback.
std::string brandPage(const std::string& src, const std::string& extra = "") {
    return "<style>@font-face { font-family: Brand; src: " + src + "; " + extra +
           "}\n"
           "span { font-size: 20px }\n"
           "#t { font-family: Brand, serif } #m { font-family: 'DejaVu Sans Mono' }\n"
           "#s { font-family: serif }</style>\n"
           "<span id=t>iiiiiiiiii</span><br><span id=m>iiiiiiiiii</span><br>"
           "<span id=s>iiiiiiiiii</span>";
}

class WebViewFontsTest : public WebViewInAWindowTest {
  protected:
    void SetUp() override {
        WebViewInAWindowTest::SetUp();
        font = web_font_test::monospaceFont();
        ASSERT_FALSE(font.empty());
        server.serve("/brand.ttf", font, "font/ttf");
        server.serve("/brand.woff", web_font_test::woffOf(font), "font/woff");
        server.serve("/broken.woff2", "wOF2 not really a font", "font/woff2");
        server.serve("/huge.ttf", font + std::string(5 << 20, '\0'), "font/ttf");
    }
    double width(const char* id) {
        return std::stod(eval(std::string("document.getElementById('") + id +
                              "').getBoundingClientRect().width"));
    }
    void load(const std::string& html) {
        view->loadHTMLString(html, net::URL::parse(server.url("/page.html")));
        ASSERT_TRUE(waitForFinish());
    }
    std::string font;
};

TEST_F(WebViewFontsTest, AFaceThatArrivesLaysTheTextOutAgainInIt) {
    server.hold("/brand.ttf");
    load(brandPage("url(brand.ttf) format('truetype')"));
    const double mono = width("m");
    const double serif = width("s");
    ASSERT_GT(mono, serif + 20);
    // Asked for once the text needs it; until it arrives the text is in the next family.
    ASSERT_TRUE(waitFor([&] { return eval("document.fonts.status") == "loading"; }));
    EXPECT_DOUBLE_EQ(width("t"), serif);
    EXPECT_EQ(eval("document.fonts.check('20px Brand')"), "false");
    EXPECT_EQ(eval("document.fonts.check('20px Unused, serif')"), "true");
    eval("document.fonts.ready.then(function (set) { window.ready = set.status; });");
    server.release();
    ASSERT_TRUE(waitFor([&] { return eval("String(window.ready)") == "loaded"; }));
    EXPECT_DOUBLE_EQ(width("t"), mono);
    EXPECT_EQ(eval("document.fonts.check('bold 20px Brand')"), "true");
    // A drawing draws with it: the laid out text's own font.
    at(0.1);
    EXPECT_DOUBLE_EQ(width("t"), mono);
    int fetched = 0;
    for (const auto& r : server.requests())
        fetched += r == "/brand.ttf";
    EXPECT_EQ(fetched, 1);
}

TEST_F(WebViewFontsTest, AnotherPageDoesNotSeeAPagesFace) {
    load(brandPage("url(brand.woff) format('woff')"));
    ASSERT_TRUE(waitFor([&] { return width("t") == width("m"); }));
    // A second view, and its page names the family without a rule of its own.
    auto second = std::make_shared<WebView>(ui::Rect(0, 0, 200, 200));
    window->addSubview(second);
    auto recorder2 = std::make_shared<test_support::Recorder>();
    second->setDelegate(recorder2);
    second->loadHTMLString(
        "<span id=t style='font: 20px Brand, serif'>iiiiiiiiii</span>"
        "<span id=s style='font: 20px serif'>iiiiiiiiii</span>",
        net::URL::parse(server.url("/other.html")));
    ASSERT_TRUE(waitFor([&] { return recorder2->finishes > 0; }));
    settle();
    auto secondWidth = [&](const char* id) {
        return std::stod(second->stringByEvaluatingJavaScriptFromString(
            std::string("document.getElementById('") + id + "').getBoundingClientRect().width"));
    };
    EXPECT_DOUBLE_EQ(secondWidth("t"), secondWidth("s"));
    // The first page keeps its face.
    EXPECT_DOUBLE_EQ(width("t"), width("m"));
}

TEST_F(WebViewFontsTest, FacesRefusedOrBrokenLeaveTheNextSourceOrTheNextFamily) {
    struct Case {
        const char* src;
        bool inFace;
    } cases[] = {
        {"url(broken.woff2) format('woff2'), url(brand.ttf)", true},
        {"url(brand.svg) format('svg'), url(brand.woff)", true},
        {"url(missing.ttf), local('No Such Face')", false},
        {"url(broken.woff2)", false},
        {"url(huge.ttf)", false},
        {"url(file:///usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)", false},
        {"local('DejaVu Sans Mono')", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        recorder->finishes = 0;
        load(brandPage(c.src));
        const double mono = width("m");
        ASSERT_TRUE(waitFor([&] { return eval("document.fonts.status") == "loaded"; }));
        settle();
        EXPECT_DOUBLE_EQ(width("t"), c.inFace ? mono : width("s"));
        EXPECT_EQ(eval("document.fonts.check('20px Brand')"), "true");
    }
}

TEST_F(WebViewFontsTest, ScriptsFontFacesLoadFromURLsAndBytes) {
    load(
        "<span id=t style='font: 20px Scripted, serif'>iiiiiiiiii</span>"
        "<span id=m style=\"font: 20px 'DejaVu Sans Mono'\">iiiiiiiiii</span>"
        "<span id=s style='font: 20px serif'>iiiiiiiiii</span>"
        "<script>var face = new FontFace('Scripted', 'url(brand.ttf)');"
        "document.fonts.add(face);"
        "face.loaded.then(function (f) { window.first = f.status; });"
        "var broken = new FontFace('Broken', new Uint8Array([1, 2, 3]));"
        "broken.loaded.catch(function (e) { window.second = broken.status + ' ' + e.name; });"
        "</script>");
    ASSERT_TRUE(waitFor([&] { return eval("String(window.first)") == "loaded"; }));
    ASSERT_TRUE(waitFor([&] { return eval("String(window.second)") == "error NetworkError"; }));
    EXPECT_DOUBLE_EQ(width("t"), width("m"));
    // The bytes of a face, as a page that fetched them hands them over.
    eval(
        "fetch('brand.ttf').then(function (r) { return r.arrayBuffer(); }).then(function (b) {"
        "  var f = new FontFace('Bytes', b); return f.loaded; })"
        ".then(function (f) { window.third = f.status; "
        "document.getElementById('s').style.fontFamily = 'Bytes'; });");
    ASSERT_TRUE(waitFor([&] { return eval("String(window.third)") == "loaded"; }));
    EXPECT_DOUBLE_EQ(width("s"), width("m"));
}

}  // namespace
}  // namespace platform::web
