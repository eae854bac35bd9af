// Pages that draw into a canvas: what the view shows of it and what the page reads back.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLProtocol.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/web/WebView.h"

namespace platform::web {
namespace {

// These tests load one HTML string into a fresh view, then check the canvas two ways: by the
// colours in a snapshot of the view, and by the strings that scripts evaluated in the page return.
// Pictures come from an in-process protocol handler, so a load needs no server. The fixture
// registers that handler, waits on the run loop until this delegate reports an end, and offers
// helpers for scripts and pixels. Page globals set by the loaded markup stay alive between
// evaluations, so later steps in a test build on earlier ones.
class Finisher : public WebViewDelegate {
  public:
    void webViewDidFinishLoad(WebView&) override { finished = true; }
    void didFailLoadWithError(WebView&, const Error&) override { failed = true; }
    // Nothing clears these flags, so they describe one load per fixture; a second load in the same
    // test would be satisfied by the first one's result unless they were reset.
    bool finished = false, failed = false;
};

// Answers every request to https://pictures.example/ with a 4 x 4 PNG: red, or lime for a path
// with "lime" in it. The page's own origin is https://ads.example/.
struct Pictures : net::URLProtocol {
    // The page's own host is claimed too, so that a same-origin picture can be served beside the
    // foreign one.
    bool canHandle(const net::URLRequest& r) override {
        return r.url.host() == "pictures.example" || r.url.host() == "ads.example";
    }
    // The whole answer is given before this returns, in protocol order: response, bytes, end. The
    // path chooses only the colour, and every answer is a PNG.
    void startLoading(const net::URLRequest& r,
                      std::shared_ptr<net::URLProtocolClient> client) override {
        // At scale 1 the 4 x 4 size is also the pixel count, so the fill below covers the whole
        // picture.
        render::Bitmap bitmap({4, 4}, 1);
        const bool lime = r.url.path().find("lime") != std::string::npos;
        render::Canvas(bitmap).fillRect(
            {0, 0, 4, 4}, lime ? render::Color{0, 1, 0, 1} : render::Color{1, 0, 0, 1});
        const Data png = bitmap.pngData();
        client->didReceiveResponse(
            net::HTTPURLResponse(r.url, "image/png", int64_t(png.size()), {}));
        client->didLoadData(png);
        client->didFinishLoading();
    }
};

class WebViewCanvasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        net::registerProtocol(pictures);
        view = std::make_shared<WebView>(ui::Rect(0, 0, 200, 200));
        view->setDelegate(delegate);
    }
    // The same object that SetUp registered is withdrawn, so the handler doesn't go on answering
    // for these hosts in later tests.
    void TearDown() override { net::unregisterProtocol(pictures); }
    // True only if the load finished within 10 seconds. A failure also ends the wait, to save
    // sitting out the timeout, which is why the finished flag is tested once more afterwards.
    bool load(const std::string& html) {
        view->loadHTMLString(html, *net::URL::parse("https://ads.example/creative/"));
        return RunLoop::main().runUntil([&] { return delegate->finished || delegate->failed; },
                                        10) &&
               delegate->finished;
    }
    std::string eval(const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    }
    // Takes a point in the view's coordinates and multiplies it by the snapshot's scale to find
    // the pixel: at scale 2, (10, 10) reads pixel (20, 20). Each call takes a new snapshot, so it
    // sees whatever the last script drew.
    render::Color pixel(double x, double y) {
        render::Bitmap b = ui::snapshot(*view);
        return b.pixelAt(int(x * b.scale()), int(y * b.scale()));
    }

    std::shared_ptr<Pictures> pictures = std::make_shared<Pictures>();
    std::shared_ptr<Finisher> delegate = std::make_shared<Finisher>();
    std::shared_ptr<WebView> view;
};

// The canvas's bitmap is shown in its box, scaled by its CSS size, and drawn again after the
// page draws more.
TEST_F(WebViewCanvasTest, TheBoxShowsTheBitmapScaledByItsCSSSize) {
    // The bitmap is 50 x 50 and the box 100 x 100, so a box point is twice its bitmap point. The
    // blue half, 0 to 25 across, shows at 0 to 50, and the circle at (37.5, 25) with radius 10
    // shows at (75, 50) with radius 20.
    ASSERT_TRUE(load(
        "<body style='margin:0'><canvas id=c width=50 height=50 style='width:100px;height:100px'>"
        "</canvas><script>"
        "var c = document.getElementById('c'), x = c.getContext('2d');"
        "x.fillStyle = '#0000ff'; x.fillRect(0, 0, 25, 50);"
        "x.fillStyle = 'red'; x.beginPath(); x.arc(37.5, 25, 10, 0, Math.PI * 2); x.fill();"
        "</script></body>"));
    using render::Color;
    using render::testing::colorNear;
    EXPECT_TRUE(colorNear(pixel(10, 10), Color{0, 0, 1, 1}));
    // This is bitmap point (22.5, 45). Drawn without scaling, the bitmap would end at 50 and leave
    // this point empty.
    EXPECT_TRUE(colorNear(pixel(45, 90), Color{0, 0, 1, 1})) << "the left half, doubled";
    EXPECT_TRUE(colorNear(pixel(75, 50), Color{1, 0, 0, 1})) << "the circle's centre, doubled";
    // Bitmap point (37.5, 5) lies 20 above the circle's centre, beyond its radius of 10, and right
    // of the blue half, so nothing was drawn there.
    EXPECT_TRUE(colorNear(pixel(75, 10), Color::clear()));
    EXPECT_TRUE(colorNear(pixel(150, 50), Color::clear())) << "outside the box";
    // Under destination-out the fill removes what it covers: the bitmap's top left 25 x 25, shown
    // as 50 x 50 in the box.
    eval("x.globalCompositeOperation = 'destination-out'; x.fillRect(0, 0, 25, 25)");
    EXPECT_TRUE(colorNear(pixel(10, 10), Color::clear())) << "erased by the next drawing";
    // Setting the width clears the bitmap (and the box follows the new size's proportions).
    eval("c.width = 50");
    // This point is bitmap (5, 45), below the erased square, so it was still blue until the width
    // was set. Assigning the same value, 50, must clear it all the same.
    EXPECT_TRUE(colorNear(pixel(10, 90), Color::clear()));
    // The context's state goes back to its defaults along with the pixels, so the destination-out
    // set above is gone.
    EXPECT_EQ(eval("x.globalCompositeOperation"), "source-over");
}

// The canvas has no size attributes, so the first case sees the default 300 x 150. The cases share
// one context and run in order: the 'bogus' colour is expected to leave the previous case's colour
// in place, and the path case first resets the transform left by the one before.
TEST_F(WebViewCanvasTest, ScriptsReadWhatTheContextAnswers) {
    ASSERT_TRUE(
        load("<canvas id=c></canvas><script>"
             "var c = document.getElementById('c'), x = c.getContext('2d');"
             "</script>"));
    struct Case {
        const char* script;
        // The value of the script's last expression, as a string. For the black 2 x 2 square at
        // (1, 1), row 1 from x = 0 reads one transparent pixel, then two opaque black ones. Of the
        // ImageData lengths, 0 and 10 bytes are not whole pixels, 8 bytes come with width 0, and
        // 12 bytes are 3 pixels, which don't fill rows of 2.
        const char* expected;
    } cases[] = {
        {"[c.width, c.height, x.canvas === c, c.getContext('2d') === x, "
         "c.getContext('webgl'), document.createElement('canvas').getContext('webgl2')].join()",
         "300,150,true,true,,"},
        {"x instanceof CanvasRenderingContext2D", "true"},
        {"x.fillStyle = 'rgba(255, 0, 0, 0.5)'; x.fillStyle", "rgba(255, 0, 0, 0.5)"},
        {"x.fillStyle = 'bogus'; x.fillStyle", "rgba(255, 0, 0, 0.5)"},
        {"x.strokeStyle = 'hsl(120, 100%, 50%)'; x.strokeStyle", "#00ff00"},
        {"x.fillStyle = '#000'; x.fillRect(1, 1, 2, 2); "
         "Array.from(x.getImageData(0, 1, 3, 1).data).join()",
         "0,0,0,0,0,0,0,255,0,0,0,255"},
        {"x.translate(10, 20); x.scale(2, 3); var m = x.getTransform(); "
         "[m.a, m.b, m.c, m.d, m.e, m.f].join()",
         "2,0,0,3,10,20"},
        {"x.resetTransform(); x.beginPath(); x.rect(10, 10, 20, 20); "
         "[x.isPointInPath(15, 15), x.isPointInPath(35, 15)].join()",
         "true,false"},
        {"var p = new Path2D('M0 0 H10 V10 H0 Z'); "
         "[x.isPointInPath(p, 5, 5), x.isPointInPath(p, 15, 5)].join()",
         "true,false"},
        {"x.font = 'bold 20px sans-serif'; [x.font, x.measureText('Hello').width > 40].join()",
         "bold 20px sans-serif,true"},
        {"x.setLineDash([4, 2, 1]); x.getLineDash().join()", "4,2,1,4,2,1"},
        {"c.toDataURL().slice(0, 22)", "data:image/png;base64,"},
        {"try { x.arc(0, 0, -1, 0, 1); 'no' } catch (e) { e.name }", "IndexSizeError"},
        {"try { x.getImageData(0, 0, 0, 1); 'no' } catch (e) { e.name }", "IndexSizeError"},
        // ImageData from bytes: a length not whole pixels is a bad state, one not whole rows
        // a bad size.
        {"['x', 'x', 'x', 'x'].map(function (_, i) { try {"
         "  new ImageData(new Uint8ClampedArray([0, 10, 8, 12][i]), [1, 2, 0, 2][i]); return 'no';"
         "} catch (e) { return e.name; } }).join()",
         "InvalidStateError,InvalidStateError,IndexSizeError,IndexSizeError"},
        {"try { x.fillRect(1); 'no' } catch (e) { e.constructor.name }", "TypeError"},
        {"var d = x.createImageData(2, 2); d.data[3] = 255; x.putImageData(d, 100, 100);"
         "x.getImageData(100, 100, 1, 1).data[3]",
         "255"},
        {"var g = x.createLinearGradient(0, 0, 10, 0); "
         "try { g.addColorStop(0, 'nope'); 'no' } catch (e) { e.name }",
         "SyntaxError"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

// A picture of another origin taints the canvas: its pixels can no longer be read; one of the
// page's own origin does not.
TEST_F(WebViewCanvasTest, PicturesOfAnotherOriginTaintTheCanvas) {
    // The pictures are elements of the page, so the wait in load() comes before any drawing of
    // them.
    ASSERT_TRUE(
        load("<img id=own src='https://ads.example/lime.png'>"
             "<img id=other src='https://pictures.example/red.png'>"
             "<canvas id=c width=10 height=10></canvas><script>"
             "var x = document.getElementById('c').getContext('2d');"
             "</script>"));
    // The page's own picture must be drawn first, because a taint stays on the canvas and would
    // hide whether this read is allowed. Stretched to 10 x 10, the 4 x 4 picture covers the pixel
    // read at (5, 5).
    EXPECT_EQ(eval("x.drawImage(document.getElementById('own'), 0, 0, 10, 10);"
                   "Array.from(x.getImageData(5, 5, 1, 1).data).join()"),
              "0,255,0,255");
    EXPECT_EQ(eval("x.drawImage(document.getElementById('other'), 0, 0);"
                   "try { x.getImageData(0, 0, 1, 1); 'read' } catch (e) { e.name }"),
              "SecurityError");
    EXPECT_EQ(eval("try { document.getElementById('c').toDataURL(); 'read' } catch (e) { e.name }"),
              "SecurityError");
    // Drawn into another canvas, the taint goes with it.
    EXPECT_EQ(eval("var y = document.createElement('canvas').getContext('2d');"
                   "y.drawImage(x.canvas, 0, 0);"
                   "try { y.getImageData(0, 0, 1, 1); 'read' } catch (e) { e.name }"),
              "SecurityError");
}

// A style, font or size set again after the context's state moved under it (restore, reset, a
// new bitmap, a gradient in between) takes effect, though it is the text the script set last.
TEST_F(WebViewCanvasTest, StylesSetAgainAfterTheStateChangedTakeEffect) {
    // Both branches of px() cover pixel (0, 0) completely: the stroke is 1 wide by default and
    // centred on 0.5, so it spans 0 to 1. The gradient has the same green at both stops, so its
    // colour doesn't depend on the position.
    ASSERT_TRUE(
        load("<canvas id=c width=10 height=10></canvas><script>"
             "var c = document.getElementById('c'), x = c.getContext('2d');"
             "function px(fill) {"
             "  if (fill) x.fillRect(0, 0, 1, 1); else x.strokeRect(0.5, 0.5, 2, 2);"
             "  return Array.from(x.getImageData(0, 0, 1, 1).data).join(); }"
             "var green = x.createLinearGradient(0, 0, 1, 0);"
             "green.addColorStop(0, '#0f0'); green.addColorStop(1, '#0f0');"
             "var s = document.createElement('canvas'), sx = s.getContext('2d');"
             "</script>"));
    const char* const red = "255,0,0,255";
    struct Case {
        // In the first case restore() brings back blue while the last text set was '#f00'. An
        // implementation that skipped a style equal to the last text would keep blue and read
        // 0,0,255,255.
        const char* script;
        const char* expected;
    } cases[] = {
        {"x.fillStyle = '#00f'; x.save(); x.fillStyle = '#f00'; x.restore();"
         "x.fillStyle = '#f00'; px(true)",
         red},
        {"x.strokeStyle = '#00f'; x.save(); x.strokeStyle = '#f00'; x.restore();"
         "x.strokeStyle = '#f00'; px(false)",
         red},
        {"x.fillStyle = '#f00'; x.fillStyle = green; x.fillStyle = '#f00'; px(true)", red},
        {"x.fillStyle = '#f00'; x.reset(); x.fillStyle = '#f00'; px(true)", red},
        {"x.fillStyle = '#f00'; c.width = 10; x.fillStyle = '#f00'; px(true)", red},
        {"x.fillStyle = '#f00'; x.fillStyle = 'bogus'; x.fillStyle = '#f00'; x.fillStyle",
         "#ff0000"},
        {"x.font = '30px serif'; x.save(); x.font = '12px serif'; x.restore();"
         "x.font = '12px serif'; x.font",
         "12px serif"},
        {"s.width = 0; try { x.drawImage(s, 0, 0); 'drawn' } catch (e) { e.name }",
         "InvalidStateError"},
        {"s.width = 4; sx.fillStyle = '#f00'; sx.fillRect(0, 0, 4, 4);"
         "x.drawImage(s, 0, 0);"
         "Array.from(x.getImageData(0, 0, 1, 1).data).join()",
         red},
    };
    // The reset before each case clears the pixels and state of x only. The second canvas keeps
    // its size between cases, so the zero width that makes drawImage throw lasts until the last
    // case sets it to 4.
    for (const auto& c : cases)
        EXPECT_EQ(eval(std::string("x.reset(); ") + c.script), c.expected) << c.script;
}

// A canvas's width and height attributes read the same to the page's script as to the layout:
// HTML's non-negative integers, 300 x 150 where refused.
TEST_F(WebViewCanvasTest, TheScriptAndTheLayoutReadTheSizeAttributesAlike) {
    // Leading ASCII space and a plus sign are accepted and parsing stops at the first non-digit,
    // so ' 40px' gives 40 and '60.9' gives 60. '-0' is zero, but '-5' is refused. A no-break space
    // is not skipped, and 2147483648 is one more than a signed 32-bit integer holds, so canvas c
    // gets both defaults.
    ASSERT_TRUE(
        load("<body style='margin:0'>"
             "<canvas id=a width=' 40px' height='+20'></canvas>"
             "<canvas id=b width='-0' height='-5'></canvas>"
             "<canvas id=c width='&nbsp;30' height='2147483648'></canvas>"
             "<canvas id=d width='60.9' height='x1'></canvas>"));
    for (const auto& [id, size] : std::vector<std::pair<std::string, std::string>>{
             {"a", "40x20"}, {"b", "0x150"}, {"c", "300x150"}, {"d", "60x150"}}) {
        EXPECT_EQ(eval("var e = document.getElementById('" + id + "'); e.width + 'x' + e.height"),
                  size)
            << id;
        // With no CSS size on the canvases, the laid out box takes its size from the attributes,
        // which makes it comparable with what the script read.
        EXPECT_EQ(eval("var r = document.getElementById('" + id +
                       "').getBoundingClientRect(); r.width + 'x' + r.height"),
                  size)
            << id;
    }
}

}  // namespace
}  // namespace platform::web
