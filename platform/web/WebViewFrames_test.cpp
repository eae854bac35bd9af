// Frames: an iframe's document drawn in its box (clipped, scrolled, moved with its element),
// the windows scripts reach across frames and the messages between them, an ad tag writing
// into an empty frame, taps and the wheel routed into a frame, and the bounds on frames.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::WebViewTest;

// The view drawn, for reading pixels.
struct FrameShot {
    explicit FrameShot(WebView& view) : bitmap(view.bounds().size, 1) {
        render::Canvas canvas(bitmap);
        ui::renderView(view, canvas);
    }
    // 'r', 'g', 'b' for a pixel of that primary, '.' for a clear one, '?' otherwise.
    char at(int x, int y) const {
        const auto c = bitmap.pixelAt(x, y);
        if (c.alpha < 0.05) return '.';
        if (c.red > 0.8 && c.green < 0.2 && c.blue < 0.2) return 'r';
        if (c.green > 0.8 && c.red < 0.2 && c.blue < 0.2) return 'g';
        if (c.blue > 0.8 && c.red < 0.2 && c.green < 0.2) return 'b';
        return '?';
    }
    render::Bitmap bitmap;
};

// A frame of 100 x 100 at (20, 30) whose document is a blue square of 300 px (green in its
// lower part), so that clipping and scrolling show.
const char* const kFramedPage =
    "<body style=\"margin:0\"><div id=\"box\" style=\"position:absolute;left:20px;top:30px\">"
    "<iframe id=\"f\" style=\"border:0;width:100px;height:100px;display:block\" "
    "srcdoc=\"<body style='margin:0'><div style='width:300px;height:250px;"
    "background:rgb(0,0,255)'></div><div style='width:300px;height:50px;"
    "background:rgb(0,255,0)'></div>\"></iframe></div></body>";

TEST_F(WebViewTest, AFramesDocumentIsDrawnInItsBoxClippedScrolledAndMovedWithIt) {
    view->loadHTMLString(kFramedPage, std::nullopt);
    ASSERT_TRUE(waitForFinish());
    ASSERT_TRUE(waitFor([&] { return FrameShot(*view).at(30, 40) == 'b'; }));
    {
        const FrameShot shot(*view);
        EXPECT_EQ(shot.at(119, 129), 'b');  // the frame's last pixel
        EXPECT_EQ(shot.at(121, 40), '.');   // the document is clipped to the box
        EXPECT_EQ(shot.at(30, 131), '.');
        EXPECT_EQ(shot.at(10, 40), '.');
    }
    // The frame scrolls on its own: 220 px down, its green part shows at the box's foot.
    EXPECT_EQ(eval("var w = document.getElementById('f').contentWindow; w.scrollTo(0, 220);"
                   "w.scrollY"),
              "200");  // 300 tall in a box of 100
    {
        const FrameShot shot(*view);
        EXPECT_EQ(shot.at(30, 40), 'b');
        EXPECT_EQ(shot.at(30, 90), 'g');
        EXPECT_EQ(shot.at(30, 129), 'g');
    }
    // A transform on its element moves it; the page's own scroll too.
    eval("document.getElementById('box').style.transform = 'translate(50px, 0)'");
    {
        const FrameShot shot(*view);
        EXPECT_EQ(shot.at(30, 40), '.');
        EXPECT_EQ(shot.at(80, 129), 'g');
    }
    eval("document.body.style.height = '1000px'; window.scrollTo(0, 20)");
    {
        const FrameShot shot(*view);
        EXPECT_EQ(shot.at(80, 109), 'g');
        EXPECT_EQ(shot.at(80, 115), '.');
    }
}

TEST_F(WebViewTest, AFrameLaysOutInItsBoxAndItsChangesLeaveTheParentsLayout) {
    view->loadHTMLString(kFramedPage, std::nullopt);
    ASSERT_TRUE(waitForFinish());
    ASSERT_TRUE(waitFor([&] {
        return eval(
                   "var d = document.getElementById('f').contentDocument;"
                   "d && d.body && d.body.firstChild ? 'y' : 'n'") == "y";
    }));
    EXPECT_EQ(eval("var w = document.getElementById('f').contentWindow;"
                   "[w.innerWidth, w.innerHeight, w.document.body.getBoundingClientRect().width,"
                   " w.matchMedia('(max-width: 100px)').matches].join()"),
              "100,100,100,true");
    // A change inside the frame moves nothing of the parent's.
    EXPECT_EQ(eval("var before = document.getElementById('box').getBoundingClientRect().height;"
                   "w.document.body.firstChild.style.height = '900px';"
                   "w.document.body.scrollHeight > 900 &&"
                   " document.getElementById('box').getBoundingClientRect().height === before"),
              "true");
    // Resized, it lays out again at its new size.
    EXPECT_EQ(eval("document.getElementById('f').style.width = '150px';"
                   "document.body.getBoundingClientRect(); ''"),
              "");
    FrameShot shot(*view);
    EXPECT_EQ(shot.at(160, 40), 'b');
    EXPECT_EQ(eval("w.innerWidth"), "150");
}

// Two frames: one of the page's origin, one of another (the loopback server by its name).
class WebViewFramesAcrossOriginsTest : public WebViewTest {
  protected:
    void SetUp() override {
        // Nothing here waits on the clock; the virtual one keeps the tests' order free.
        Clock::useVirtual();
        WebViewTest::SetUp();
        other = server.url("/cross.html");
        const auto at = other.find("127.0.0.1");
        ASSERT_NE(at, std::string::npos);
        other.replace(at, 9, "localhost");
        otherOrigin = other.substr(0, other.find("/cross.html"));
        server.serve("/same.html", "<body><p id=\"p\">same</p><script>var mine = 7;</script>");
        server.serve("/cross.html",
                     "<body><script>var secret = 1; window.got = [];"
                     "addEventListener('message', function (e) {"
                     "  got.push(JSON.stringify(e.data));"
                     "  e.source.postMessage({echo: e.data, origin: e.origin}, e.origin);"
                     "});"
                     "parent.postMessage('ready', '*');</script>");
        server.serve("/top.html",
                     "<body><iframe id=\"a\" src=\"/same.html\"></iframe>"
                     "<iframe id=\"b\" src=\"" +
                         other +
                         "\"></iframe><script>var heard = [], loads = [];"
                         "['a', 'b'].forEach(function (id) {"
                         "  document.getElementById(id).addEventListener('load', function () {"
                         "    loads.push(id); }); });"
                         "onmessage = function (e) {"
                         "  heard.push([JSON.stringify(e.data), e.origin,"
                         "             e.source === frames[1]].join(' ')); };"
                         "</script></body>");
        topOrigin = server.url("/top.html").substr(0, server.url("/top.html").find("/top.html"));
        view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/top.html"))));
        ASSERT_TRUE(waitForFinish());
        ASSERT_TRUE(waitFor([&] { return eval("heard.length") == "1"; }));
        ASSERT_TRUE(waitFor([&] {
            return eval(
                       "var a = document.getElementById('a').contentWindow;"
                       "a && a.mine === 7 ? 'y' : 'n'") == "y";
        }));
    }
    std::string other, otherOrigin, topOrigin;
};

TEST_F(WebViewFramesAcrossOriginsTest, SameOriginFramesAreReachedWholeOthersOnlyAsStandIns) {
    // Each iframe hears its document's load once (not its empty first document's).
    ASSERT_TRUE(waitFor([&] { return eval("loads.length") == "2"; }));
    settle();
    EXPECT_EQ(eval("loads.sort().join()"), "a,b");
    EXPECT_EQ(eval("heard[0]"), "\"ready\" " + otherOrigin + " true");
    EXPECT_EQ(eval("var a = document.getElementById('a');"
                   "[a.contentDocument.getElementById('p').textContent,"
                   " a.contentWindow.document === a.contentDocument,"
                   " a.contentWindow.parent === window, a.contentWindow.top === window,"
                   " a.contentWindow.frameElement === a, window.frameElement,"
                   " frames.length, frames[0] === a.contentWindow, window.top === window].join()"),
              "same,true,true,true,true,,2,true,true");
    EXPECT_EQ(eval("var b = document.getElementById('b');"
                   "[b.contentDocument, typeof b.contentWindow.document,"
                   " typeof b.contentWindow.secret, b.contentWindow.closed,"
                   " b.contentWindow === frames[1]].join()"),
              ",undefined,undefined,false,true");
}

TEST_F(WebViewFramesAcrossOriginsTest, MessagesCarryCopiesWithTheirOriginAndSource) {
    eval(
        "frames[1].postMessage({n: 1.5, s: 'x', t: true, z: null, list: [1, [2, {d: 'e'}]]},"
        "                      '*')");
    ASSERT_TRUE(waitFor([&] { return eval("heard.length") == "2"; }));
    const std::string sent =
        "{\"n\":1.5,\"s\":\"x\",\"t\":true,\"z\":null,\"list\":[1,[2,{\"d\":\"e\"}]]}";
    EXPECT_EQ(eval("heard[1]"),
              "{\"echo\":" + sent + ",\"origin\":\"" + topOrigin + "\"} " + otherOrigin + " true");
    // A target origin that is not the frame's drops the message; what cannot be copied throws.
    EXPECT_EQ(eval("frames[1].postMessage('lost', 'http://elsewhere.example');"
                   "var errors = [];"
                   "[function () {}, {f: function () {}}, new Date(0)].forEach(function (v) {"
                   "  try { frames[1].postMessage(v, '*'); } catch (e) { errors.push(e.name); } });"
                   "var deep = []; for (var i = 0; i < 100; i++) deep = [deep];"
                   "try { frames[1].postMessage(deep, '*'); } catch (e) { errors.push(e.name); }"
                   "var loop = {}; loop.self = loop;"
                   "try { frames[1].postMessage(loop, '*'); } catch (e) { errors.push(e.name); }"
                   "errors.join()"),
              "DataCloneError,DataCloneError,DataCloneError,DataCloneError,DataCloneError");
    eval("frames[1].postMessage('last', '" + otherOrigin + "')");
    ASSERT_TRUE(waitFor([&] { return eval("heard.length") == "3"; }));
    EXPECT_EQ(eval("heard[2].split(' ')[0]"),
              "{\"echo\":\"last\",\"origin\":\"" + topOrigin + "\"}");
}

TEST_F(WebViewFramesAcrossOriginsTest, AnotherOriginsFrameCanBeNavigated) {
    recorder->lines.clear();
    eval("frames[1].location = 'hmsg://frame/moved'");
    settle();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"should hmsg://frame/moved 5"}));
    eval("frames[1].location.href = '/same.html?2'");
    ASSERT_TRUE(waitFor([&] { return eval("frames[1] && frames[1].mine") == "7"; }));
    EXPECT_EQ(eval("frames[1].location.href"), server.url("/same.html?2"));
}

TEST_F(WebViewTest, AnAdTagWritesItsCreativeIntoAnEmptyFrame) {
    view->loadHTMLString(
        "<body style=\"margin:0\"><div id=\"slot\"></div><script>"
        "var f = document.createElement('iframe');"
        "f.style.cssText = 'border:0;width:120px;height:60px;display:block';"
        "document.getElementById('slot').appendChild(f);"
        "var d = f.contentWindow.document;"
        "d.open();"
        "d.write('<!DOCTYPE html><html><head><style>body{margin:0}"
        " .ad{background:rgb(255,0,0);height:60px}</style></head>');"
        "d.write('<body><div class=\"ad\"></div><script>window.ran = "
        "parent.location.href<\\/script></body></html>');"
        "d.close();"
        "</script></body>",
        net::URL::parse("https://publisher.example/page.html"));
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(eval("frames[0].ran"), "https://publisher.example/page.html");
    EXPECT_EQ(eval("frames[0].document.querySelectorAll('.ad').length"), "1");
    FrameShot shot(*view);
    EXPECT_EQ(shot.at(5, 5), 'r');
    EXPECT_EQ(shot.at(119, 59), 'r');
    EXPECT_EQ(shot.at(125, 30), '.');
    EXPECT_EQ(shot.at(30, 65), '.');
}

TEST_F(WebViewTest, AnIframesMarginAttributesAreItsDocumentsBodyMargins) {
    view->loadHTMLString(
        "<body><iframe marginwidth=\"0\" marginheight=\" 3px\" srcdoc=\"<p>a</p>\"></iframe>"
        "<iframe marginwidth=\"x\" srcdoc=\"<p>b</p>\"></iframe>"
        "<iframe marginheight=\"0\" srcdoc=\"<style>body { margin: 5px }</style>\"></iframe>"
        "</body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    auto margins = [&](int i) {
        const std::string w = "frames[" + std::to_string(i) + "]";
        return eval(w + " && " + w + ".document.body ? ['left', 'top'].map(function (side) {" +
                    "  return " + w + ".getComputedStyle(" + w + ".document.body)" +
                    "    .getPropertyValue('margin-' + side); }).join() : ''");
    };
    ASSERT_TRUE(waitFor([&] { return !margins(2).empty(); }));
    EXPECT_EQ(margins(0), "0px,3px");
    EXPECT_EQ(margins(1), "8px,8px");
    EXPECT_EQ(margins(2), "5px,5px");  // the document's own style wins
}

// The window's indexes are its frames' windows, as many as it has had frames: a window
// without frames has none, and a script's iframe adds one.
TEST_F(WebViewTest, TheWindowsIndexesAreItsFramesWindows) {
    view->loadHTMLString("<body></body>", std::nullopt);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(eval("[0 in window, typeof window[0], frames.length].join()"), "false,undefined,0");
    EXPECT_EQ(eval("var f = document.createElement('iframe'); document.body.appendChild(f);"
                   "var g = document.createElement('iframe'); document.body.appendChild(g);"
                   "[0 in window, frames[0] === f.contentWindow, frames[1] === g.contentWindow,"
                   " 2 in window, frames.length].join()"),
              "true,true,true,false,2");
    // An index the page made its own, unchangeably, stays the page's; its frame still comes.
    EXPECT_EQ(eval("Object.defineProperty(window, 2, { value: 'mine' });"
                   "var h = document.createElement('iframe'); document.body.appendChild(h);"
                   "[window[2], h.contentWindow !== null, frames.length].join()"),
              "mine,true,3");
}

TEST_F(WebViewTest, TapsAndTheWheelGoIntoTheFrameAtThePoint) {
    view->loadHTMLString(
        "<body style=\"margin:0;height:1000px\">"
        "<iframe style=\"border:5px solid;margin:20px 0 0 30px;width:100px;height:100px\" "
        "srcdoc=\"<body style='margin:0;height:400px'><script>"
        "document.addEventListener('click', function (e) {"
        "  parent.taps.push([e.clientX, e.clientY, e.target.localName].join()); });"
        "</script>\"></iframe>"
        "<script>var taps = []; document.addEventListener('click', function (e) {"
        "  taps.push('top ' + e.clientX); });</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    ASSERT_TRUE(
        waitFor([&] { return eval("frames[0] && frames[0].document.body ? 1 : 0") == "1"; }));
    settle();
    auto tap = [&](double x, double y) {
        auto touch = std::make_shared<ui::Touch>(nullptr, view, ui::Point{x, y}, 0, 1);
        view->touchesBegan({touch});
        touch->update(ui::TouchPhase::Ended, {x, y}, 0);
        view->touchesEnded({touch});
    };
    tap(45, 40);   // 10, 15 inside the frame's content box
    tap(10, 150);  // beside it
    EXPECT_EQ(eval("taps.join(' | ')"), "10,15,body | top 10");

    // The wheel scrolls the frame under the point, then the page once the frame is at its end.
    EXPECT_TRUE(view->scrollContentAt({60, 60}, {0, 250}));
    EXPECT_EQ(eval("[frames[0].scrollY, window.scrollY].join()"), "250,0");
    EXPECT_TRUE(view->scrollContentAt({60, 60}, {0, 100}));
    EXPECT_EQ(eval("[frames[0].scrollY, window.scrollY].join()"), "300,0");
    EXPECT_TRUE(view->scrollContentAt({60, 60}, {0, 40}));
    EXPECT_EQ(eval("[frames[0].scrollY, window.scrollY].join()"), "300,40");
    // A frame that says scrolling="no" is not scrolled by hand; its script still scrolls it.
    eval(
        "window.scrollTo(0, 0); frames[0].scrollTo(0, 0);"
        "document.querySelector('iframe').setAttribute('scrolling', 'no')");
    EXPECT_TRUE(view->scrollContentAt({60, 60}, {0, 30}));
    EXPECT_EQ(eval("[frames[0].scrollY, window.scrollY].join()"), "0,30");
    EXPECT_EQ(eval("frames[0].scrollTo(0, 20); frames[0].scrollY"), "20");
}

// A finger on a turned frame reaches its document where the frame shows under it, at the start
// and as it moves.
TEST_F(WebViewTest, TouchesReachATurnedFrameWhereItShowsUnderTheFinger) {
    view->loadHTMLString(
        "<body style=\"margin:0\">"
        "<iframe style=\"border:5px solid;margin:20px 0 0 30px;width:100px;height:100px;"
        "transform:rotate(180deg)\" "
        "srcdoc=\"<body style='margin:0'><script>"
        "function note(e) { var t = e.touches[0] || e.changedTouches[0];"
        "  parent.seen.push(e.type + ' ' + Math.round(t.clientX) + ',' + Math.round(t.clientY)); }"
        "['touchstart', 'touchmove'].forEach(function (type) {"
        "  document.addEventListener(type, note); });"
        "document.addEventListener('click', function (e) {"
        "  parent.seen.push('click ' + e.clientX + ',' + e.clientY); });"
        "</script>\"></iframe>"
        "<script>var seen = [];</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    ASSERT_TRUE(
        waitFor([&] { return eval("frames[0] && frames[0].document.body ? 1 : 0") == "1"; }));
    settle();
    // The border box spans 30..140 x 20..130, turned about its centre (85, 75): the view point
    // (45, 40) shows the frame's (125, 110), 90, 85 in its content box.
    auto touch = std::make_shared<ui::Touch>(nullptr, view, ui::Point{45, 40}, 0, 1);
    view->touchesBegan({touch});
    touch->update(ui::TouchPhase::Moved, {55, 60}, 0);
    view->touchesMoved({touch});
    touch->update(ui::TouchPhase::Ended, {55, 60}, 0);
    view->touchesEnded({touch});
    EXPECT_EQ(eval("seen.join(' | ')"), "touchstart 90,85 | touchmove 80,65 | click 80,65");
    auto tap = [&](double x, double y) {
        auto finger = std::make_shared<ui::Touch>(nullptr, view, ui::Point{x, y}, 0, 1);
        view->touchesBegan({finger});
        finger->update(ui::TouchPhase::Ended, {x, y}, 0);
        view->touchesEnded({finger});
    };
    eval("seen = []");
    tap(125, 110);  // the frame's 10, 15
    EXPECT_EQ(eval("seen.join(' | ')"), "touchstart 10,15 | click 10,15");
}

TEST_F(WebViewTest, FramesAreBoundedInNumberAndNeverReachLocalFiles) {
    LogCapture log;
    view->loadHTMLString(
        "<body><script>"
        "for (var i = 0; i < 20; i++) document.body.appendChild(document.createElement('iframe'));"
        "</script></body>",
        net::URL::parse("https://publisher.example/"));
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(eval("[frames.length, document.querySelectorAll('iframe')[16].contentWindow].join()"),
              "16,");
    bool refused = false;
    for (const auto& l : log.lines())
        refused = refused || l.find("too many frames") != std::string::npos;
    EXPECT_TRUE(refused);
    // Removing frames makes room for others.
    EXPECT_EQ(eval("var all = document.querySelectorAll('iframe');"
                   "for (var k = 0; k < 4; k++) all[k].remove();"
                   "document.body.appendChild(document.createElement('iframe'));"
                   "frames.length"),
              "13");

    // A frame's endless script ends with its turn, as a page's does; the page goes on.
    view->loadHTMLString(
        "<body><iframe srcdoc=\"<script>window.began = 1; while (true) {}"
        "</script>\"></iframe><p id=\"p\">after</p></body>",
        net::URL::parse("https://publisher.example/"));
    // The limit counts the thread's CPU time: on a loaded machine it ends well after its
    // seconds of wall time.
    ASSERT_TRUE(waitForFinish(2, 60));
    ASSERT_TRUE(waitFor([&] { return eval("frames[0].began") == "1"; }));
    EXPECT_EQ(eval("document.getElementById('p').textContent"), "after");

    // A frame's file: source is not loaded: it keeps its empty document.
    view->loadHTMLString("<body><iframe id=\"file\" src=\"file:///etc/hosts\"></iframe></body>",
                         net::URL::parse("https://publisher.example/"));
    ASSERT_TRUE(waitForFinish(3));
    settle();
    settle();
    EXPECT_EQ(eval("var d = frames[0].document; [d.URL, d.body.textContent].join()"),
              "about:blank,");
}

}  // namespace
}  // namespace platform::web
