// Scrolling boxes in the web view: offsets by script, smooth scrolls and their events on the
// frame clock, drags and flings that snap, sticky boxes, and nested scrollers chaining.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::WebViewInAWindowTest;

// The view (200 x 200) in a window, on the virtual clock: frames run as it advances.
class WebViewScrollingTest : public WebViewInAWindowTest {
  protected:
    // Moves the clock on by `seconds`, a frame at a time, running what falls due.
    void at(double seconds) {
        for (; seconds > 1e-9; seconds -= 1.0 / 60) {
            Clock::advance(std::min(seconds, 1.0 / 60));
            settle();
        }
    }
    double num(const std::string& script) { return std::atof(eval(script).c_str()); }
    // A finger from `from` to `to` in `steps` moves a frame apart, then lifted.
    void drag(ui::Point from, ui::Point to, int steps = 6) {
        auto touch = std::make_shared<ui::Touch>(nullptr, view, from, 0, 1);
        view->touchesBegan({touch});
        for (int i = 1; i <= steps; ++i) {
            at(1.0 / 60);
            const ui::Point p{from.x + (to.x - from.x) * i / steps,
                              from.y + (to.y - from.y) * i / steps};
            touch->update(ui::TouchPhase::Moved, p, 0);
            view->touchesMoved({touch});
        }
        touch->update(ui::TouchPhase::Ended, to, 0);
        view->touchesEnded({touch});
    }
    std::shared_ptr<ui::Window> window;
};

// A list of ten 50 px rows in a 100 px box with 10 px of padding.
constexpr const char* kList =
    "<style>body { margin: 0 } #s { height: 100px; overflow: auto; padding: 10px;"
    " position: relative } .row { height: 50px } .tall .row { height: 60px }</style>"
    "<body><div id=\"s\">"
    "<div class=\"row\" id=\"r0\">0</div><div class=\"row\">1</div><div class=\"row\">2</div>"
    "<div class=\"row\">3</div><div class=\"row\" id=\"r4\">4</div><div class=\"row\">5</div>"
    "<div class=\"row\">6</div><div class=\"row\">7</div><div class=\"row\">8</div>"
    "<div class=\"row\" id=\"r9\">9</div></div>"
    "<script>var s = document.getElementById('s'), log = [];"
    "s.addEventListener('scroll', function (e) { log.push('scroll ' + s.scrollTop + "
    "' ' + e.bubbles); });"
    "s.addEventListener('scrollend', function () { log.push('end ' + s.scrollTop); });"
    "</script></body>";

TEST_F(WebViewScrollingTest, ScrollOffsetsAreSetClampedAndReadAndOutliveALayout) {
    view->loadHTMLString(kList, std::nullopt);
    ASSERT_TRUE(waitForFinish());
    // The content ends with the box's padding: 10 + 500 + 10 in a 120 px padding box.
    EXPECT_EQ(eval("[s.scrollHeight, s.clientHeight, s.scrollTop].join()"), "520,120,0");
    EXPECT_EQ(eval("s.scrollTop = 120; s.scrollTop"), "120");
    // The contents move: their rects, what a point hits, but not their offsets.
    EXPECT_EQ(eval("document.getElementById('r4').getBoundingClientRect().top"), "90");
    EXPECT_EQ(eval("document.getElementById('r4').offsetTop"), "210");
    EXPECT_EQ(eval("document.elementFromPoint(50, 95).id"), "r4");
    // Out of range and nonsense are clamped; elements that do not scroll stay at 0.
    const struct {
        const char* set;
        const char* expected;
    } cases[] = {
        {"s.scrollTop = 1e300", "400"},
        {"s.scrollTop = -5", "0"},
        {"s.scrollTop = 'x'", "0"},
        {"s.scrollTo(0, 1e9)", "400"},
        {"s.scrollTo({top: 30})", "30"},
        {"s.scrollBy(0, 25)", "55"},
        {"s.scrollBy({top: -1e308})", "0"},
        {"s.scrollLeft = 50", "0"},
        {"document.getElementById('r0').scrollTop = 40", "0"},
    };
    for (const auto& c : cases) {
        eval(c.set);
        const std::string read = std::string(c.set).find("r0") != std::string::npos
                                     ? "document.getElementById('r0').scrollTop"
                                     : "s.scrollTop";
        EXPECT_EQ(eval(read), c.expected) << c.set;
    }
    EXPECT_EQ(eval("s.scrollLeft"), "0");
    // Kept by the element across a new layout, clamped to what the new one allows.
    eval("s.scrollTop = 300");
    EXPECT_EQ(eval("s.className = 'tall'; s.scrollTop"), "300");
    EXPECT_EQ(eval("document.getElementById('r9').getBoundingClientRect().top"), "250");
    EXPECT_EQ(eval("s.className = ''; s.scrollTop"), "300");
    EXPECT_EQ(eval("s.style.height = '400px'; s.scrollTop"), "100");
    EXPECT_EQ(eval("s.style.height = '100px'; s.scrollTop"), "100");
    // scrollIntoView: the box, then the page.
    eval(
        "s.style.height = '100px'; s.scrollTop = 0;"
        "document.getElementById('r9').scrollIntoView()");
    EXPECT_EQ(eval("s.scrollTop"), "400");
    EXPECT_EQ(eval("document.getElementById('r4').scrollIntoView({block: 'center'}); s.scrollTop"),
              "175");
}

TEST_F(WebViewScrollingTest, ScrollEventsComeOncePerFrameAndScrollEndWhenItStops) {
    view->loadHTMLString(kList, std::nullopt);
    ASSERT_TRUE(waitForFinish());
    at(0.1);
    eval("s.scrollTop = 10; s.scrollTop = 20; s.scrollTop = 30");
    EXPECT_EQ(eval("log.join('; ')"), "");
    at(1.0 / 60);
    EXPECT_EQ(eval("log.join('; ')"), "scroll 30 false");
    at(1.0 / 60);
    EXPECT_EQ(eval("log.join('; ')"), "scroll 30 false; end 30");
    at(0.5);
    EXPECT_FALSE(view->isAnimating());
    // A smooth scroll moves over frames, one event each, then ends where it was sent.
    eval("log = []; s.scrollTo({top: 330, behavior: 'smooth'})");
    EXPECT_EQ(eval("s.scrollTop"), "30");
    int frames = 0;
    double last = 30;
    bool between = false;
    while (view->isAnimating() && frames < 200) {
        at(1.0 / 60);
        ++frames;
        const double top = num("s.scrollTop");
        EXPECT_GE(top, last);
        between = between || (top > 30 && top < 330);
        last = top;
    }
    EXPECT_TRUE(between);
    EXPECT_EQ(last, 330);
    EXPECT_EQ(num("log.filter(function (l) { return l.indexOf('scroll') == 0 }).length"),
              num("log.length") - 1);
    EXPECT_LE(num("log.length"), frames);
    EXPECT_EQ(eval("log[log.length - 1]"), "end 330");
    // scroll-behavior: smooth makes a plain assignment smooth too.
    eval("s.style.scrollBehavior = 'smooth'; s.scrollTop = 0");
    EXPECT_EQ(eval("s.scrollTop"), "330");
    at(1);
    EXPECT_EQ(eval("s.scrollTop"), "0");
    // The page's own scroll goes to the document and bubbles to the window.
    eval(
        "document.body.style.height = '2000px'; var pageLog = [];"
        "window.addEventListener('scroll', function () { pageLog.push(scrollY); });"
        "window.scrollTo(0, 100)");
    at(1.0 / 60);
    EXPECT_EQ(eval("pageLog.join()"), "100");
}

// Three 200 px items in a 200 px carousel that snaps each to its start.
constexpr const char* kCarousel =
    "<style>body { margin: 0 } #c { display: flex; overflow-x: scroll; width: 200px;"
    " scroll-snap-type: x mandatory } .item { flex: none; width: 200px; height: 100px;"
    " scroll-snap-align: start }</style><body><div id=\"c\"><div class=\"item\">a</div>"
    "<div class=\"item\" id=\"b\">b</div><div class=\"item\">c</div></div>"
    "<script>var c = document.getElementById('c'), clicks = 0;"
    "document.addEventListener('click', function () { clicks++; });</script></body>";

TEST_F(WebViewScrollingTest, ACarouselDraggedSnapsToTheNextItem) {
    view->loadHTMLString(kCarousel, std::nullopt);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(eval("c.scrollWidth"), "600");
    // A programmatic scroll comes to rest on a snap position.
    EXPECT_EQ(eval("c.scrollLeft = 130; c.scrollLeft"), "200");
    EXPECT_EQ(eval("c.scrollLeft = 90; c.scrollLeft"), "0");
    // A scroll by an amount goes on to the next position in its direction, however short,
    // and stays at the last one.
    EXPECT_EQ(eval("c.scrollBy({left: 30, behavior: 'instant'}); c.scrollLeft"), "200");
    EXPECT_EQ(eval("c.scrollBy(-10, 0); c.scrollLeft"), "0");
    EXPECT_EQ(eval("c.scrollBy(10000, 0); c.scrollLeft"), "400");
    EXPECT_EQ(eval("c.scrollBy(10, 0); c.scrollLeft"), "400");
    EXPECT_EQ(eval("c.scrollLeft = 0; c.scrollLeft"), "0");
    // A swipe left past the slop: the content follows the finger, then snaps to the next.
    drag({150, 50}, {60, 50}, 12);
    EXPECT_GT(num("c.scrollLeft"), 60);
    at(1);
    EXPECT_EQ(eval("c.scrollLeft"), "200");
    EXPECT_EQ(eval("document.getElementById('b').getBoundingClientRect().left"), "0");
    EXPECT_EQ(eval("clicks"), "0");
    EXPECT_FALSE(view->isAnimating());
    // A short, slow drag falls back to the item it started on.
    auto touch = std::make_shared<ui::Touch>(nullptr, view, ui::Point{100, 50}, 0, 1);
    view->touchesBegan({touch});
    at(0.5);
    touch->update(ui::TouchPhase::Moved, {80, 50}, 0);
    view->touchesMoved({touch});
    at(0.5);
    touch->update(ui::TouchPhase::Ended, {80, 50}, 0);
    view->touchesEnded({touch});
    at(1);
    EXPECT_EQ(eval("c.scrollLeft"), "200");
    // A page that takes the touches for itself is not scrolled.
    eval("c.addEventListener('touchmove', function (e) { e.preventDefault(); })");
    drag({150, 50}, {20, 50});
    at(1);
    EXPECT_EQ(eval("c.scrollLeft"), "200");
}

// Two carousels of four 120 px items 10 px apart, in 10 px of padding: one snapping each item
// to its start, one to its centre within 20 px of scroll padding.
constexpr const char* kSnapped =
    "<style>body { margin: 0 } .c { display: flex; overflow-x: scroll; width: 200px;"
    " padding: 0 10px; scroll-snap-type: x mandatory } .c div { flex: none; width: 120px;"
    " height: 50px; margin-right: 10px } .s div { scroll-snap-align: start }"
    " #m { scroll-padding: 0 20px } #m div { scroll-snap-align: center }"
    " .wide div { width: 300px } .narrow div { width: 60px }</style><body>"
    "<div class=\"c s\" id=\"s\"><div></div><div id=\"s1\"></div><div></div><div></div></div>"
    "<div class=\"c\" id=\"m\"><div></div><div></div><div id=\"m2\"></div><div></div></div>"
    "<script>var s = document.getElementById('s'), m = document.getElementById('m');</script>";

TEST_F(WebViewScrollingTest, SnapContainersRestAtTheirSnapPositionAfterEachLayout) {
    view->loadHTMLString(kSnapped, std::nullopt);
    ASSERT_TRUE(waitForFinish());
    // Laid out the first time: at the first item's snap position (its start, past the
    // padding), before anything scrolled it; the centred one's first position is 0.
    EXPECT_EQ(eval("[s.scrollLeft, m.scrollLeft].join()"), "10,0");
    EXPECT_EQ(eval("document.getElementById('s').firstChild.getBoundingClientRect().left"), "0");
    // A carousel added later snaps on its first layout too.
    eval(
        "document.body.insertAdjacentHTML('beforeend', s.outerHTML.replace('id=\"s\"', "
        "'id=\"late\"'))");
    EXPECT_EQ(eval("document.getElementById('late').scrollLeft"), "10");
    at(0.5);
    EXPECT_FALSE(view->isAnimating());
    // A layout that moves the snap positions keeps each on the item it was snapped to, where
    // the nearest position would be another item's (item 0 at 10 for the first; the last,
    // clamped to 80, for the second).
    EXPECT_EQ(eval("s.scrollLeft = 140; s.className = 'c s wide'; s.scrollLeft"), "320");
    EXPECT_EQ(eval("document.getElementById('s1').getBoundingClientRect().left"), "0");
    EXPECT_EQ(eval("m.scrollLeft = 220; m.className = 'c narrow'; m.scrollLeft"), "70");
    EXPECT_EQ(eval("var r = document.getElementById('m2').getBoundingClientRect();"
                   "r.left + r.width / 2"),
              "110");
    // Its item gone, a mandatory carousel takes the nearest position left.
    EXPECT_EQ(eval("s.removeChild(document.getElementById('s1')); s.scrollLeft"), "320");
    // The moves owe their scroll events like any other.
    eval(
        "var seen = 0; m.addEventListener('scroll', function () { seen++; });"
        "m.className = 'c'");
    at(0.1);
    EXPECT_EQ(eval("[m.scrollLeft, seen].join()"), "220,1");
}

// Six 150 px items in a 200 px box that snaps as its classes say.
constexpr const char* kSnapStyles =
    "<style>body { margin: 0 } #c { display: flex; overflow-x: scroll; width: 200px }"
    " #c div { flex: none; width: 150px; height: 50px } .snap { scroll-snap-type: x mandatory }"
    " .near { scroll-snap-type: x proximity } .start div { scroll-snap-align: start }"
    " .centre div { scroll-snap-align: center }</style><body><div id=\"c\"><div></div>"
    "<div></div><div></div><div></div><div></div><div></div></div>"
    "<script>var c = document.getElementById('c');</script></body>";

TEST_F(WebViewScrollingTest, AChangeOfSnappingAloneSnapsTheContainerAgain) {
    view->loadHTMLString(kSnapStyles, std::nullopt);
    ASSERT_TRUE(waitForFinish());
    // Start positions 0, 150, 300...; centred ones 150 i - 25; proximity reaches 60 px.
    const struct {
        const char* change;
        const char* left;
    } cases[] = {
        {"c.scrollLeft = 190", "190"},                  // nothing snaps yet
        {"c.className = 'snap start'", "150"},          // snapping by class: the nearest
        {"c.className = 'snap centre'", "125"},         // the same item, aligned otherwise
        {"c.style.scrollPaddingLeft = '30px'", "110"},  // by style: its port narrower
        {"c.className = 'near start'", "120"},          // still that item
        {"c.className = ''; c.style.scrollPaddingLeft = ''; c.scrollLeft = 260", "260"},
        {"c.className = 'near start'", "300"},  // free before, near enough now
        {"c.className = ''; c.scrollLeft = 80", "80"},
        {"c.className = 'near start'", "80"},               // too far from 0 and 150
        {"c.style.scrollSnapType = 'x mandatory'", "150"},  // mandatory takes the nearest
        {"c.style.scrollSnapType = 'none'; c.scrollLeft = 200", "200"},
        {"c.style.scrollSnapType = ''", "150"},  // the class's proximity again: near enough
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(std::string(c.change) + "; c.scrollLeft"), c.left) << c.change;
}

TEST_F(WebViewScrollingTest, AWheelEndsAtTheNearestSnapPositionOnceItStops) {
    view->loadHTMLString(kCarousel, std::nullopt);
    ASSERT_TRUE(waitForFinish());
    eval(
        "var log = []; c.addEventListener('scroll', function () { log.push('scroll'); });"
        "c.addEventListener('scrollend', function () { log.push('end ' + c.scrollLeft); });");
    // Positions 0, 200, 400; proximity reaches 60 px.
    const struct {
        const char* snap;
        int start;
        std::vector<int> wheel;
        int rest;
    } cases[] = {
        {"x mandatory", 0, {20, 20, 20}, 0},  // not far enough: back
        {"x mandatory", 0, {20, 20, 20, 20, 20, 20}, 200},
        {"x mandatory", 200, {-30, -90}, 0},
        {"x mandatory", 0, {150, 100}, 200},    // past one: back to it
        {"x mandatory", 200, {150, 150}, 400},  // the end
        {"x proximity", 0, {100}, 100},         // too far from both
        {"x proximity", 0, {150}, 200},
        {"x proximity", 200, {-20}, 200},
        {"none", 0, {30}, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.snap) + " from " + std::to_string(c.start));
        eval("c.style.scrollSnapType = '" + std::string(c.snap) +
             "'; c.scrollLeft = " + std::to_string(c.start));
        at(0.5);
        eval("log = []");
        int moved = c.start;
        for (int delta : c.wheel) {
            EXPECT_TRUE(view->scrollContentAt({100, 50}, {double(delta), 0}));
            moved = std::clamp(moved + delta, 0, 400);
            at(1.0 / 60);
        }
        // It follows the wheel at once, and waits for it to stop before it snaps or ends.
        at(0.05);
        EXPECT_EQ(num("c.scrollLeft"), moved);
        EXPECT_EQ(eval("log.indexOf('end ' + c.scrollLeft)"), "-1");
        double last = moved;
        bool between = false;
        for (int frame = 0; frame < 60; ++frame) {
            at(1.0 / 60);
            const double left = num("c.scrollLeft");
            EXPECT_TRUE(c.rest >= moved ? left >= last : left <= last) << left;
            between = between || (left != moved && left != c.rest);
            last = left;
        }
        EXPECT_EQ(last, c.rest);
        EXPECT_EQ(between, c.rest != moved) << "smoothly";
        // One scrollend, after the snap.
        EXPECT_EQ(eval("log.filter(function (l) { return l.indexOf('end') == 0 }).join()"),
                  "end " + std::to_string(c.rest));
        EXPECT_EQ(eval("log[log.length - 1]"), "end " + std::to_string(c.rest));
        EXPECT_FALSE(view->isAnimating());
    }
}

TEST_F(WebViewScrollingTest, APageWhoseRootSnapsSnapsAsABoxDoes) {
    view->loadHTMLString(
        "<style>html { scroll-snap-type: y mandatory } body { margin: 0 }"
        " section { height: 150px; scroll-snap-align: start }</style><body><section></section>"
        "<section></section><section></section><section></section><section></section></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    // Positions 0, 150, 300, 450, 550 (the end) in a 200 px view.
    EXPECT_EQ(eval("scrollTo(0, 100); scrollY"), "150");
    // The wheel, once it stops.
    EXPECT_TRUE(view->scrollContentAt({100, 100}, {0, 100}));
    EXPECT_EQ(eval("scrollY"), "250");
    at(1);
    EXPECT_EQ(eval("scrollY"), "300");
    // A change of its scroll padding snaps it again.
    EXPECT_EQ(eval("document.documentElement.style.scrollPaddingTop = '20px'; scrollY"), "280");
}

TEST_F(WebViewScrollingTest, NestedScrollersChainToTheOuterOneAtTheirEdge) {
    view->loadHTMLString(
        "<style>body { margin: 0 } #outer { height: 200px; overflow: auto }"
        "#inner { height: 100px; overflow: auto } .fill { height: 300px }</style><body>"
        "<div id=\"outer\"><div id=\"inner\"><div class=\"fill\"></div></div>"
        "<div class=\"fill\"></div></div><script>var outer = document.getElementById('outer'),"
        "inner = document.getElementById('inner');</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    // The wheel over the inner box moves it until its end, then the outer one.
    EXPECT_TRUE(view->scrollContentAt({50, 50}, {0, 150}));
    EXPECT_EQ(eval("[inner.scrollTop, outer.scrollTop].join()"), "150,0");
    EXPECT_TRUE(view->scrollContentAt({50, 50}, {0, 100}));
    EXPECT_EQ(eval("[inner.scrollTop, outer.scrollTop].join()"), "200,0");
    EXPECT_TRUE(view->scrollContentAt({50, 50}, {0, 40}));
    EXPECT_EQ(eval("[inner.scrollTop, outer.scrollTop].join()"), "200,40");
    // A drag up on the inner box, now at its end, takes the outer one.
    eval("outer.scrollTop = 0");
    drag({50, 80}, {50, 20});
    at(1);
    EXPECT_EQ(eval("inner.scrollTop"), "200");
    EXPECT_GT(num("outer.scrollTop"), 50);
    // A drag down on it scrolls it back first.
    eval("outer.scrollTop = 0");
    drag({50, 50}, {50, 90});
    at(1);
    EXPECT_LT(num("inner.scrollTop"), 200);
}

TEST_F(WebViewScrollingTest, AStickyHeaderStaysAtTheTopUntilItsSectionPushesItOut) {
    view->loadHTMLString(
        "<style>body { margin: 0 } #s { height: 100px; overflow: auto }"
        "section { height: 150px } h1 { position: sticky; top: 0; margin: 0; height: 20px;"
        " font-size: 10px }</style><body><div id=\"s\"><section><h1 id=\"h\">A</h1></section>"
        "<section><h1 id=\"h2\">B</h1></section><section></section></div>"
        "<div style=\"height: 900px\"></div><div style=\"height: 600px\">"
        "<h1 id=\"page\" style=\"top: 10px\">P</h1></div>"
        "<div style=\"height: 900px\"></div>"
        "<script>var s = document.getElementById('s');"
        "function top(id) { return document.getElementById(id).getBoundingClientRect().top; }"
        "</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    const struct {
        int scrollTop;
        const char* tops;  // of the first and the second header
    } cases[] = {
        {0, "0,150"},      {50, "0,100"},
        {120, "0,30"},      // the first section ends 30 px down, its header just above
        {140, "-10,10"},    // it pushes its header up
        {200, "-70,0"},     // the second sticks
        {350, "-220,-70"},  // its section ended too
    };
    for (const auto& c : cases) {
        eval("s.scrollTop = " + std::to_string(c.scrollTop));
        EXPECT_EQ(eval("[top('h'), top('h2')].join()"), c.tops) << c.scrollTop;
    }
    // Outside any scroll container it sticks to the page's viewport.
    EXPECT_EQ(eval("top('page')"), "1000");
    eval("window.scrollTo(0, 1000)");
    EXPECT_EQ(eval("top('page')"), "10");
    eval("window.scrollTo(0, 1500)");
    EXPECT_EQ(eval("top('page')"), "10");
    eval("window.scrollTo(0, 1700)");
    EXPECT_EQ(eval("top('page')"), "-120");
}

TEST_F(WebViewScrollingTest, ABoxOfManyRowsDrawsOnlyWhatItShows) {
    std::string html =
        "<style>body { margin: 0 } #s { height: 200px; overflow: auto } div div { height: "
        "20px }</style><body><div id=\"s\">";
    for (int i = 0; i < 10000; ++i)
        html += "<div>" + std::to_string(i) + "</div>";
    html += "</div></body>";
    view->loadHTMLString(html, std::nullopt);
    ASSERT_TRUE(waitForFinish(1, 60));
    EXPECT_EQ(eval("var s = document.getElementById('s'); s.scrollTop = 1e12; s.scrollTop"),
              "199800");
    EXPECT_EQ(eval("document.elementFromPoint(5, 190).textContent"), "9999");
    EXPECT_EQ(eval("s.scrollTop = 100000; document.elementFromPoint(5, 5).textContent"), "5000");
}

}  // namespace
}  // namespace platform::web
