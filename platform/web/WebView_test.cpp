// The web view's scripts: errors and endless scripts, evaluation for the owner, the document
// and the globals a page sees, pages and contexts apart (made ahead or on the main thread),
// the engine's collector, inline handlers, animation frames and media lists.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/ui/Window.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::drawnShare;
using test_support::Recorder;
using test_support::WebViewTest;

TEST_F(WebViewTest, ScriptErrorsAndBadInputLeaveThePageRunning) {
    LogCapture log;
    view->loadHTMLString(
        "<script>var ran = [];  throw new Error('boom');</script>"
        "<script>ran.push('after'); undefinedFunction();</script>"
        "<script>ran.push('last'); setTimeout(function () { throw new TypeError('late'); }, 1);"
        "var n = 0; var t = setInterval(function () { n++; }, 1);</script>"
        "<div><div><div><span>\x01\xff not html &&& <<<</span>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(eval("ran.join()"), "after,last");
    ASSERT_TRUE(waitFor([&] { return eval("n") >= "5" || eval("n").size() > 1; }));
    EXPECT_EQ(eval("clearInterval(t); n > 0"), "true");
    auto errors = matching(log.lines(), "");
    int boom = 0, late = 0, missing = 0;
    for (const auto& l : log.lines()) {
        boom += l.find("WebView console error: Error: boom") != std::string::npos;
        late += l.find("TypeError: late") != std::string::npos;
        missing += l.find("undefinedFunction") != std::string::npos;
    }
    EXPECT_EQ(boom, 1);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(missing, 1);
    // Deep nesting parses without taking the process down.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<div>";
    view->loadHTMLString(deep + "<iframe src=\"hmsg://deep/x\"></iframe>", std::nullopt);
    ASSERT_TRUE(waitForFinish(2, 60));  // seconds of work on a loaded machine
    EXPECT_EQ(eval("document.getElementsByTagName('div').length > 100"), "true");
}

TEST_F(WebViewTest, AnEndlessScriptIsStoppedWithAConsoleLine) {
    LogCapture log;
    view->loadHTMLString(
        "<script>var before = 1; while (true) {}</script>"
        "<script>var after = 2;</script>",
        std::nullopt);
    ASSERT_TRUE(waitFor([&] { return recorder->finishes > 0; }, 60));
    EXPECT_EQ(eval("before + after"), "3");
    bool terminated = false;
    for (const auto& l : log.lines())
        terminated |= l.find("WebView console error") != std::string::npos &&
                      l.find("JavaScript execution terminated.") != std::string::npos;
    EXPECT_TRUE(terminated);
}

TEST_F(WebViewTest, SynchronousAndAsynchronousEvaluation) {
    view->loadHTMLString("<body></body>", std::nullopt);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(eval("1 + 2"), "3");
    EXPECT_EQ(eval("undefined"), "");
    EXPECT_EQ(eval("null"), "");
    EXPECT_EQ(eval("'\xe4\xb9\xb0\xe6\x88\xbf'"), "\xe4\xb9\xb0\xe6\x88\xbf");
    // Bytes that are not UTF-8 become replacement characters instead of emptying the script.
    EXPECT_EQ(eval("'a\xff' + 'b'"),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(eval(std::string("'x\0y'.length", 12)), "3");
    EXPECT_EQ(eval("syntax error here"), "");
    EXPECT_EQ(eval("window.__defineGetter__('orientation', function () { return 90; });"
                   "var seen = -1; window.addEventListener('orientationchange', function () {"
                   "  seen = window.orientation; });"
                   "var e = document.createEvent('Events'); e.initEvent('orientationchange', "
                   "true, false); window.dispatchEvent(e); seen"),
              "90");

    // The Parts' asynchronous form: a script wrapped in a timer.
    eval("setTimeout(function(){ window.later = 'done'; }, 1);");
    EXPECT_EQ(eval("window.later"), "");
    ASSERT_TRUE(waitFor([&] { return eval("window.later") == "done"; }));

    std::vector<std::string> results;
    std::optional<Error> lastError;
    bool thrown = false;
    view->evaluateJavaScript("6 * 7", [&](const std::string& r, const std::optional<Error>& e) {
        results.push_back(r);
        EXPECT_FALSE(e);
    });
    view->evaluateJavaScript("throw new Error('x')",
                             [&](const std::string&, const std::optional<Error>& e) {
                                 thrown = bool(e);
                                 results.push_back("error");
                             });
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<std::string>{"42", "error"}));
    EXPECT_TRUE(thrown);
}

TEST_F(WebViewTest, AnOwnersFunctionIsMadeOncePerPageAndCalledWithItsJSONArgument) {
    EXPECT_FALSE(view->callScriptFunction("(function(a){})", "1"));  // no page yet
    view->loadHTMLString("<script>var got = []; var made = 0;</script>", std::nullopt);
    ASSERT_TRUE(waitForFinish());
    const std::string take = "(function(a){ made++; return function(b){ got.push(b); }; })()";
    EXPECT_TRUE(view->callScriptFunction(take, R"({"k":[1,"\u00e9",null]})"));
    EXPECT_TRUE(view->callScriptFunction(take, "2"));
    EXPECT_EQ(eval("JSON.stringify(got) + ' ' + made"), R"([{"k":[1,"é",null]},2] 1)");
    // Nothing runs for an argument that is not JSON, or a source that gives no function.
    EXPECT_FALSE(view->callScriptFunction(take, "3), got.push(4"));
    EXPECT_FALSE(view->callScriptFunction("5", "6"));
    EXPECT_FALSE(view->callScriptFunction("syntax error (", "7"));
    EXPECT_EQ(eval("JSON.stringify(got)"), R"([{"k":[1,"é",null]},2])");
    // A throwing call is logged and the page goes on.
    {
        LogCapture log;
        EXPECT_TRUE(view->callScriptFunction("(function(a){ throw new Error('no ' + a); })", "8"));
        EXPECT_TRUE(log.contains("Error: no 8"));
    }
    // A new page makes its own.
    view->loadHTMLString("<script>var got = []; var made = 0;</script>", std::nullopt);
    ASSERT_TRUE(waitForFinish(2));
    EXPECT_TRUE(view->callScriptFunction(take, "9"));
    EXPECT_EQ(eval("JSON.stringify(got) + ' ' + made"), "[9] 1");
}

TEST_F(WebViewTest, DocumentBasics) {
    view->loadHTMLString(
        "<html><head><title>T</title></head><body>"
        "<div id=\"box\" class=\"a b\"><p class=\"b\">one</p><p>two</p></div>"
        "<a id=\"link\" href=\"hmsg://click/x\">go</a></body></html>",
        *net::URL::parse("https://ads.example/base/page.html?x=1#f"));
    ASSERT_TRUE(waitForFinish());
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"document.title", "T"},
        {"document.getElementById('box').children.length", "2"},
        {"document.getElementsByTagName('p')[1].innerHTML", "two"},
        {"document.querySelector('.b').tagName", "DIV"},
        {"document.querySelectorAll('div > p.b').length", "1"},
        {"document.querySelector('#box p').textContent", "one"},
        {"document.getElementsByClassName('b').length", "2"},
        // classList: toggle's force only adds or only removes; add and remove take several.
        {"var l = document.getElementById('box').classList;"
         "[l.toggle('a', true), l.toggle('c', false), l.toggle('c'), l.toggle('b')].join() +"
         "' ' + document.getElementById('box').className",
         "true,false,true,false a c"},
        {"l.add('x', 'y', 'a'); l.remove('a', 'c'); document.getElementById('box').className",
         "x y"},
        {"var d = document.createElement('span'); d.id = 'n'; d.innerHTML = '<b>x</b>&amp;y';"
         "document.body.appendChild(d); document.getElementById('n').innerHTML",
         "<b>x</b>&amp;y"},
        {"document.getElementById('n').innerText", "x&y"},
        {"var n = document.getElementById('n'); n.parentNode.removeChild(n);"
         "document.getElementById('n')",
         ""},
        {"document.getElementById('box').innerHTML = ''; document.getElementById('box').innerHTML",
         ""},
        {"location.protocol + location.host + location.pathname + location.search + location.hash",
         "https:ads.example/base/page.html?x=1#f"},
        {"document.getElementById('link').href", "hmsg://click/x"},
        {"var got = []; var b = document.body; b.addEventListener('ping', function (e) {"
         "got.push('body:' + e.target.id); });"
         "var ev = document.createEvent('Event'); ev.initEvent('ping', true, true);"
         "document.getElementById('box').dispatchEvent(ev); got.join()",
         "body:box"},
        {"document.readyState", "complete"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.script;

    // A script-driven link click is an "other" navigation; the refused one keeps the page.
    recorder->lines.clear();
    eval("document.getElementById('link').click()");
    settle();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"should hmsg://click/x 5"}));
}

// innerText breaks lines where the page's styles, as they are now, make block boxes.
TEST_F(WebViewTest, InnerTextFollowsThePageStylesAsTheScriptChangesThem) {
    view->loadHTMLString(
        "<html><head><style>.row { display: block }"
        ".flat p:not([hidden]) { display: inline }</style></head>"
        "<body><div id=\"t\"><span class=\"row\">a</span><span>b</span><p>c</p>"
        "<p hidden>x</p></div></body></html>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"t.innerText", "a\nb\nc"},
        {"t.className = 'flat'; t.innerText", "a\nbc"},
        {"document.querySelector('.row').style.display = 'inline'; t.innerText", "abc"},
        {"t.style.display = 'none'; t.innerText", "abcx"},
        {"t.style.display = ''; t.remove(); t.innerText", "abcx"},
    };
    eval("var t = document.getElementById('t')");
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

// An element's box as scripts read it: offsets from its offset parent's padding edge, client
// and scroll sizes, rects in the viewport, and zeros and nulls for an element with no box.
TEST_F(WebViewTest, ElementGeometryIsReadMeasureByMeasure) {
    view->loadHTMLString(
        "<style>body { margin: 0 } #p { position: relative; margin: 10px; border: 3px solid;"
        " padding: 5px; width: 100px } #c { margin-left: 7px; border-left: 2px solid;"
        " padding: 4px; width: 40px; height: 20px } #o { height: 30px; overflow: hidden }"
        " #o div { height: 80px }</style><body><div id=\"p\"><div id=\"c\"></div>"
        "<div id=\"o\"><div></div></div></div><span id=\"n\" style=\"display: none\"></span>"
        "<script>var c = document.getElementById('c'), o = document.getElementById('o'),"
        " n = document.getElementById('n');</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"c.offsetParent.id", "p"},
        {"[c.offsetLeft, c.offsetTop, c.offsetWidth, c.offsetHeight].join()", "12,5,50,28"},
        {"[c.clientLeft, c.clientTop, c.clientWidth, c.clientHeight].join()", "2,0,48,28"},
        {"[o.clientHeight, o.scrollHeight, o.scrollWidth].join()", "30,80,100"},
        {"var r = c.getBoundingClientRect(); [r.left, r.top, r.right, r.bottom].join()",
         "25,18,75,46"},
        {"var l = c.getClientRects(); l.length + ' ' + l[0].width + ' ' + l.item(1)", "1 50 null"},
        {"document.elementFromPoint(30, 20).id", "c"},
        {"[n.offsetParent, n.offsetWidth, n.clientHeight, n.getClientRects().length,"
         " n.getBoundingClientRect().width].join()",
         ",0,0,0,0"},
        {"document.createElement('div').getBoundingClientRect().height", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

// Style declaration objects: an element's inline style (written back to its attribute), a
// rule's declarations, and a computed style that refuses changes.
TEST_F(WebViewTest, StyleDeclarationsReadAndChangeTheirBlocks) {
    view->loadHTMLString(
        "<style>.r { color: red !important; margin: 1px }</style>"
        "<body><div id=\"d\" class=\"r\" style=\"color: blue\"></div><script>"
        "var d = document.getElementById('d'), s = document.styleSheets[0].cssRules[0].style;"
        "</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"d.style.setProperty('width', '5px', 'important'); d.getAttribute('style')",
         "color: blue; width: 5px !important;"},
        {"d.style.getPropertyPriority('width') + ' ' + d.style.getPropertyPriority('color')",
         "important "},
        {"d.style.length + ' ' + d.style.item(1) + ' [' + d.style.item(9) + '] ' + d.style[0]",
         "2 width [] color"},
        {"d.style.removeProperty('color') + ' ' + d.getAttribute('style')",
         "blue width: 5px !important;"},
        {"d.style.cssText = 'top: 1px'; d.getAttribute('style') + '|' + d.style.width",
         "top: 1px;|"},
        {"d.style.marginTop = '3px'; d.style['margin-top'] + ' ' + d.style.cssText",
         "3px top: 1px; margin-top: 3px;"},
        {"d.style.notAProperty = 4; [d.style.notAProperty, 'notAProperty' in d.style,"
         " 'marginTop' in d.style].join()",
         "4,false,true"},
        {"s.getPropertyPriority('color') + ' ' + s.color", "important red"},
        {"s.removeProperty('margin'); s.cssText", "color: red !important;"},
        {"var k = getComputedStyle(d); [k.marginTop, k.color, k.length > 100].join()",
         "3px,rgb(255, 0, 0),true"},
        {"try { getComputedStyle(d).setProperty('top', '2px'); 'changed' }"
         " catch (e) { e.message.split(':')[0] }",
         "NoModificationAllowedError"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

// Interfaces and functions the window makes only when a page first uses them are, from then on,
// ordinary properties in their places; what a page assigns or deletes first stays its own.
TEST_F(WebViewTest, GlobalsMadeOnFirstUseBehaveAsOrdinaryPropertiesOfTheWindow) {
    view->loadHTMLString("<body><video id=\"v\"></video></body>", std::nullopt);
    ASSERT_TRUE(waitForFinish());
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"['fetch' in window, 'HTMLDivElement' in window, typeof XMLHttpRequest, typeof "
         "CSSRule].join()",
         "true,true,function,function"},
        {"window.fetch = function mine() {}; fetch.name", "mine"},
        {"HTMLDivElement = 1; [HTMLDivElement, "
         "document.createElement('div').constructor.name].join()",
         "1,HTMLDivElement"},
        {"delete window.Headers; typeof Headers", "undefined"},
        {"typeof Blob; JSON.stringify(Object.getOwnPropertyDescriptor(window, 'Blob'))",
         "{\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
        // The interface of an element made before its name was read is the one the name gives.
        {"[Object.getPrototypeOf(document.getElementById('v')) === HTMLVideoElement.prototype,"
         " document.createElement('th') instanceof HTMLTableCellElement,"
         " HTMLVideoElement.prototype instanceof HTMLMediaElement,"
         " document.body instanceof HTMLBodyElement].join()",
         "true,true,true,true"},
        {"var k = Object.keys(window), at = k.indexOf('DOMException'); k.slice(at, at + 10).join()",
         "DOMException,localStorage,sessionStorage,XMLHttpRequest,XMLHttpRequestEventTarget,"
         "XMLHttpRequestUpload,ProgressEvent,Response,fetch,Image"},
        {"var k = Object.keys(window); k.slice(k.indexOf('Document') + 1, k.indexOf('Document') + "
         "6).join()",
         "UIEvent,MouseEvent,PointerEvent,TouchEvent,Touch"},
        {"var e = new MouseEvent('click', {clientX: 3}); [e instanceof UIEvent, e.constructor === "
         "MouseEvent,"
         " e.clientX, new PopStateEvent('p', {state: 2}).state, typeof matchMedia('(min-width: "
         "1px)').matches,"
         " localStorage instanceof Storage].join()",
         "true,true,3,2,boolean,true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

TEST_F(WebViewTest, PagesShareNoObjectsAndOneStoppedScriptLeavesTheOthersRunning) {
    auto other = std::make_shared<WebView>(ui::Rect(0, 0, 50, 50));
    auto otherRecorder = std::make_shared<Recorder>();
    other->setDelegate(otherRecorder);
    view->loadHTMLString(
        "<script>Object.prototype.planted = 1; Array.prototype.push = null; "
        "document.title = 'mine'; var spin = function () { while (true) {} };"
        "</script>",
        std::nullopt);
    other->loadHTMLString("<script>var list = []; list.push(4);</script>", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return recorder->finishes && otherRecorder->finishes; }));
    auto theOther = [&](const std::string& script) {
        return other->stringByEvaluatingJavaScriptFromString(script);
    };
    EXPECT_EQ(theOther("typeof ({}).planted"), "undefined");
    EXPECT_EQ(theOther("list.join()"), "4");
    EXPECT_EQ(theOther("document.title"), "");
    // The native bridge is the prelude's alone: neither page can reach it to plant on it or to
    // call it with arguments of its own making.
    EXPECT_EQ(eval("typeof __native"), "undefined");
    EXPECT_EQ(theOther("typeof __native"), "undefined");
    EXPECT_EQ(eval("typeof ({}).planted"), "number");

    // A script stopped for running too long stops only itself.
    LogCapture log;
    eval("spin()");
    EXPECT_EQ(theOther("list.length"), "1");
    EXPECT_EQ(eval("1 + 1"), "2");

    // A page that has gone leaves the next pages of its view and the other view whole.
    view->loadHTMLString("<script>var fresh = typeof ({}).planted;</script>", std::nullopt);
    ASSERT_TRUE(waitForFinish(2));
    EXPECT_EQ(eval("fresh"), "undefined");
    EXPECT_EQ(theOther("list.join()"), "4");
}

TEST_F(WebViewTest, APageInAContextMadeAheadHasTheWholeBridgeAndNothingOfThePageBefore) {
    view->loadHTMLString("<script>var left = 'behind';</script>", std::nullopt);
    ASSERT_TRUE(waitForFinish());
    recorder->lines.clear();
    view->prepareScriptContext();
    view->prepareScriptContext();  // one ahead is enough
    view->loadHTMLString(
        "<body><p id=\"p\">ahead</p><script>var fired = 0; setTimeout(function () { "
        "fired = 1; location.href = 'hmsg://core/ran'; }, 1);</script></body>",
        net::URL::parse(server.url("/ahead.html")));
    ASSERT_TRUE(waitForFinish(2));
    ASSERT_TRUE(waitFor([&] { return eval("fired") == "1"; }));
    settle();
    EXPECT_EQ(matching(recorder->lines, "should hmsg"),
              (std::vector<std::string>{"should hmsg://core/ran 5"}));
    EXPECT_EQ(eval("typeof left"), "undefined");
    EXPECT_EQ(eval("document.URL"), server.url("/ahead.html"));
    EXPECT_EQ(eval("navigator.userAgent"), WebView::userAgent());
    EXPECT_EQ(eval("document.getElementById('p').innerText"), "ahead");
    // Collections in it run once its maker thread has gone.
    EXPECT_EQ(eval("var kept = 0; for (var i = 0; i < 300000; i++) { var o = {i: i, s: 'x' + i};"
                   " if (i % 1000 === 0) kept++; } kept"),
              "300");

    // A context made ahead and never used goes with its view.
    auto other = std::make_shared<WebView>(ui::Rect(0, 0, 50, 50));
    other->prepareScriptContext();
    other.reset();
    EXPECT_EQ(eval("fired"), "1");
}

TEST_F(WebViewTest, ViewsPreparedOneAfterAnotherEachRunInAFreshContextOfTheirOwn) {
    // A page in a context made ahead; once it has loaded, the next one is made while idle.
    view->prepareScriptContext();
    view->loadHTMLString("<script>var who = 'first';</script>", std::nullopt);
    ASSERT_TRUE(waitForFinish());
    settle();

    // Two views ask at once: one is given the context made meanwhile, the other its own; then
    // a third round once those have loaded.
    struct Other {
        std::string name;
        std::shared_ptr<WebView> view;
        std::shared_ptr<Recorder> recorder;
    };
    for (const auto& names :
         {std::vector<std::string>{"second", "third"}, std::vector<std::string>{"fourth"}}) {
        std::vector<Other> others;
        for (const auto& name : names) {
            Other other{name, std::make_shared<WebView>(ui::Rect(0, 0, 50, 50)),
                        std::make_shared<Recorder>()};
            other.view->setDelegate(other.recorder);
            other.view->prepareScriptContext();
            others.push_back(other);
        }
        for (const auto& other : others) {
            other.view->loadHTMLString(
                "<script>var seen = typeof who; var who = '" + other.name +
                    "'; setTimeout(function () { location.href = 'hmsg://core/" + other.name +
                    "'; }, 1);</script>",
                net::URL::parse(server.url("/" + other.name + ".html")));
        }
        ASSERT_TRUE(waitFor([&] {
            return std::all_of(others.begin(), others.end(), [](const Other& other) {
                return other.recorder->finishes == 1 &&
                       !matching(other.recorder->lines, "should hmsg").empty();
            });
        })) << names.front();
        settle();
        for (const auto& other : others) {
            EXPECT_EQ(other.view->stringByEvaluatingJavaScriptFromString("who"), other.name);
            EXPECT_EQ(other.view->stringByEvaluatingJavaScriptFromString("seen"), "undefined");
            EXPECT_EQ(other.view->stringByEvaluatingJavaScriptFromString("document.URL"),
                      server.url("/" + other.name + ".html"));
            EXPECT_EQ(matching(other.recorder->lines, "should hmsg"),
                      (std::vector<std::string>{"should hmsg://core/" + other.name + " 5"}));
        }
    }
    EXPECT_EQ(eval("who"), "first");
}

// The engine's collector timers fire, with the options that make its full-collection timer fire
// within moments, while pages live in a context made ahead on the maker thread and in one made
// on the main thread: the process keeps running and both pages keep their state.
TEST(WebViewEngineTest, CollectorTimersFireSafelyForContextsMadeAheadAndOnTheMainThread) {
    // Read by the engine when it makes its first instance, which is below; kept when the test
    // run already sets them.
    setenv("JSC_percentCPUPerMBForFullTimer", "1000", 0);
    setenv("JSC_collectionTimerMaxPercentCPU", "1", 0);
    auto ahead = std::make_shared<WebView>(ui::Rect(0, 0, 50, 50));
    auto onMain = std::make_shared<WebView>(ui::Rect(0, 0, 50, 50));
    auto aheadRecorder = std::make_shared<Recorder>();
    auto onMainRecorder = std::make_shared<Recorder>();
    ahead->setDelegate(aheadRecorder);
    onMain->setDelegate(onMainRecorder);
    ahead->prepareScriptContext();
    ahead->loadHTMLString("<script>var who = 'ahead', made = 0;</script>", std::nullopt);
    onMain->loadHTMLString("<script>var who = 'main', made = 0;</script>", std::nullopt);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return aheadRecorder->finishes == 1 && onMainRecorder->finishes == 1; }, 10));

    // Garbage in both, and the main loop turning in between, for several seconds of real time:
    // the engine's timers run on real time.
    const std::string churn =
        "(function () { var a = []; for (var i = 0; i < 20000; i++) a.push({i: i, s: 'x' + i});"
        " made++; return a.length; })()";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(ahead->stringByEvaluatingJavaScriptFromString(churn), "20000");
        ASSERT_EQ(onMain->stringByEvaluatingJavaScriptFromString(churn), "20000");
        RunLoop::main().runUntil([] { return false; }, 0.02);
        rounds++;
    }
    EXPECT_EQ(ahead->stringByEvaluatingJavaScriptFromString("who + made"),
              "ahead" + std::to_string(rounds));
    EXPECT_EQ(onMain->stringByEvaluatingJavaScriptFromString("who + made"),
              "main" + std::to_string(rounds));
}

// Nodes a page drops are let go of after the collections that find them dead; the nodes it still
// holds outside the document keep their native copies through all of them, and lay out when put
// back.
TEST_F(WebViewTest, DetachedNodesTheScriptHoldsOutliveCollectionsOfTheDropped) {
    view->loadHTMLString(
        "<body style=\"margin:0\"><div id=\"host\"></div><script>var kept = [];"
        "for (var k = 0; k < 50; k++) { var d = document.createElement('div');"
        " d.style.height = '10px'; d.appendChild(document.createTextNode('x')); kept.push(d); }"
        "</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    const std::string churn =
        "(function () { for (var i = 0; i < 2000; i++) { var s = document.createElement('span');"
        " s.appendChild(document.createTextNode('y')); } return i; })()";
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(eval(churn), "2000");
        RunLoop::main().runUntil([] { return false; }, 0.01);
    }
    EXPECT_EQ(eval("var host = document.getElementById('host');"
                   "kept.forEach(function (d) { host.appendChild(d); }); host.offsetHeight"),
              "500");
    EXPECT_EQ(eval("kept[49].getBoundingClientRect().top"), "490");
    EXPECT_EQ(eval("host.textContent.length"), "50");
}

TEST_F(WebViewTest, NodeListsInlineHandlersAndButtonsAsCreativesUseThem) {
    view->loadHTMLString(
        "<body style=\"margin:0\">"
        "<button id=\"a\" onclick=\"window.clicked = (window.clicked || '') + this.id;\">Buy"
        "</button><button id=\"b\" onclick=\"window.clicked = (window.clicked || '') + 'b';"
        "return false;\">Later</button><button id=\"bad\" onclick=\"this is not a script\">x"
        "</button><p class=\"n\">1</p><p class=\"n\">2</p></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"typeof NodeList + ' ' + typeof HTMLCollection", "function function"},
        {"document.querySelectorAll('p') instanceof NodeList", "true"},
        {"document.getElementsByTagName('button') instanceof HTMLCollection", "true"},
        {"document.body.children instanceof HTMLCollection", "true"},
        {"var t = []; document.querySelectorAll('.n').forEach(function (p) { "
         "t.push(p.textContent); });"
         "t.join()",
         "1,2"},
        {"document.querySelectorAll('.n').item(1).textContent", "2"},
        {"document.querySelectorAll('.n').item(5)", ""},
        {"document.getElementsByTagName('button').namedItem('b').id", "b"},
        {"Array.prototype.slice.call(document.getElementsByClassName('n')).length", "2"},
        {"document.querySelectorAll('p').map(function (p) { return p.className; }) instanceof "
         "NodeList",
         "false"},
        {"document.getElementById('a').click(); window.clicked", "a"},
        {"var e = new Event('click', {cancelable: true});"
         "document.getElementById('b').dispatchEvent(e) + ' ' + window.clicked",
         "false ab"},
        // A handler that does not compile is logged and the page goes on.
        {"document.getElementById('bad').click(); 'on'", "on"},
        {"var a = document.getElementById('a'); a.setAttribute('onclick', 'window.clicked = 9;');"
         "a.click(); window.clicked",
         "9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.script;

    // A tap on a drawn button runs its handler; the buttons are drawn, not left clear.
    eval("window.clicked = '';");
    auto touch = std::make_shared<ui::Touch>(nullptr, view, ui::Point{20, 10}, 0, 1);
    touch->update(ui::TouchPhase::Ended, {20, 10}, 0);
    view->touchesEnded({touch});
    EXPECT_EQ(eval("window.clicked"), "9");
    render::Bitmap bitmap(view->bounds().size, 1);
    {
        render::Canvas canvas(bitmap);
        ui::renderView(*view, canvas);
    }
    // Buttons sit side by side at their labels' width, each with the browser's light face.
    EXPECT_EQ(eval("var r = document.getElementById('b').getBoundingClientRect(),"
                   " a = document.getElementById('a').getBoundingClientRect();"
                   "(r.top === a.top && r.left >= a.right && a.width < 60) + ''"),
              "true");
    const auto face = bitmap.pixelAt(3, 8);
    EXPECT_NEAR(face.red, 239.0 / 255, 0.02);
    EXPECT_EQ(face.alpha, 1);
    EXPECT_GT(drawnShare(*view), 0.02);
}

TEST_F(WebViewTest, AnimationFramesRunOnTheRunLoopWhileCallbacksArePendingAndThenStop) {
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window->addSubview(view);
    view->loadHTMLString(
        "<body><script>var times = [];"
        "function frame(t) { times.push(t); if (times.length < 5) requestAnimationFrame(frame); }"
        "requestAnimationFrame(frame);"
        "var cancelled = requestAnimationFrame(function () { times.push('cancelled'); });"
        "cancelAnimationFrame(cancelled);</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    ASSERT_TRUE(waitFor([&] { return eval("times.length") == "5"; }));
    // Each a later frame, with the page's clock (performance.now) as its time.
    EXPECT_EQ(eval("times.every(function (t, i) { return typeof t === 'number' && (i === 0 || "
                   "t > times[i - 1]); }) && times[4] <= performance.now()"),
              "true");
    // Nothing pending: no frame timer is left running, so no callback runs again.
    settle();
    EXPECT_EQ(eval("times.length"), "5");
    EXPECT_EQ(
        eval("var late = 0; requestAnimationFrame(function () { late++; });"
             "cancelAnimationFrame(requestAnimationFrame(function () { late += 10; })); late"),
        "0");
    ASSERT_TRUE(waitFor([&] { return eval("late") != "0"; }));
    EXPECT_EQ(eval("late"), "1");
}

TEST_F(WebViewTest, MatchMediaListsHearTheViewTurn) {
    view->setFrame(ui::Rect(0, 0, 320, 480));
    view->loadHTMLString(
        "<body><script>var heard = [];"
        "var q = matchMedia('(orientation: landscape)');"
        "q.addListener(function (e) { heard.push(e.media + ' ' + e.matches); });"
        "window.onresize = function () { heard.push('resize ' + innerWidth); };</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(eval("q.matches + ' ' + matchMedia('(max-width: 320px)').matches"), "false true");
    view->setFrame(ui::Rect(0, 0, 480, 320));
    view->setFrame(ui::Rect(0, 0, 480, 320));
    EXPECT_EQ(eval("heard.join('; ')"), "resize 480; (orientation: landscape) true");
}

class WebViewMotionTest : public test_support::WebViewInAWindowTest {
  protected:
    double px(const std::string& script) { return std::atof(eval(script).c_str()); }
    // Frames counted on the virtual clock over `steps` refreshes: a step runs one when one is
    // asked for.
    int framesOver(int steps) {
        int frames = 0;
        for (int i = 0; i < steps; ++i) {
            frames += view->isAnimating();
            at(1.0 / 60);
        }
        return frames;
    }
};

TEST_F(WebViewMotionTest, ATransitionRunsOnTheFrameClockReversesAndStops) {
    view->loadHTMLString(
        "<style>#a { width: 100px; height: 10px; transition: width 1s linear }"
        "#a.wide { width: 200px }</style><body><div id=\"a\"></div><script>var log = [];"
        "var a = document.getElementById('a');"
        "['transitionrun', 'transitionstart', 'transitionend', 'transitioncancel'].forEach("
        "function (type) { a.addEventListener(type, function (e) { log.push(e.type + ' ' + "
        "e.propertyName + ' ' + Math.round(e.elapsedTime * 1000) / 1000 + ' ' + "
        "(e instanceof TransitionEvent)); }); });"
        "a.ontransitionend = function () { log.push('handler'); };</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    at(0.1);
    EXPECT_FALSE(view->isAnimating());
    // Changed between frames: it stands at its start until the next frame starts it.
    EXPECT_EQ(eval("a.className = 'wide'; getComputedStyle(a).width"), "100px");
    EXPECT_TRUE(view->isAnimating());
    at(0.02);
    at(0.5);
    EXPECT_EQ(eval("getComputedStyle(a).width"), "150px");
    EXPECT_EQ(eval("a.getBoundingClientRect().width"), "150");
    // Back from the middle: it reverses from where it is, in half the time.
    EXPECT_EQ(eval("a.className = ''; getComputedStyle(a).width"), "150px");
    at(0.02);
    at(0.25);
    EXPECT_EQ(eval("getComputedStyle(a).width"), "125px");
    at(0.3);
    EXPECT_EQ(eval("getComputedStyle(a).width"), "100px");
    EXPECT_EQ(eval("log.join('; ')"),
              "transitionrun width 0 true; transitionstart width 0 true; "
              "transitioncancel width 0.5 true; transitionrun width 0 true; "
              "transitionstart width 0 true; transitionend width 0.5 true; handler");
    // Nothing moves: the clock stops.
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(WebViewMotionTest, AnimationsSendTheirEventsInOrderAndAnswerTheirValuesMidway) {
    view->loadHTMLString(
        "<style>@-webkit-keyframes slide { from { left: 0px } to { left: 100px } }"
        "@keyframes pulse { 50% { transform: scale(1.5) } }"
        "#b, #c { position: absolute; width: 10px; height: 10px }"
        ".run #b { -webkit-animation: slide 1s linear 2 alternate forwards }"
        ".run #c { animation: pulse 0.5s linear infinite }</style>"
        "<body><div id=\"b\"></div><div id=\"c\"></div><script>var log = [];"
        "['animationstart', 'animationiteration', 'animationend', 'animationcancel'].forEach("
        "function (type) { document.addEventListener(type, function (e) { log.push(e.type + ' ' "
        "+ e.target.id + ' ' + e.animationName + ' ' + Math.round(e.elapsedTime * 1000) / 1000); "
        "}); });"
        "var b = document.getElementById('b'), c = document.getElementById('c');</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    at(0.1);
    eval("document.body.className = 'run'; getComputedStyle(b).left");
    at(0.02);
    at(0.25);
    EXPECT_EQ(eval("getComputedStyle(b).left"), "25px");
    EXPECT_EQ(eval("getComputedStyle(c).transform"), "matrix(1.5, 0, 0, 1.5, 0, 0)");
    at(1);  // 1.25 s: the second iteration, going back
    EXPECT_EQ(eval("getComputedStyle(b).left"), "75px");
    at(1);  // 2.25 s: ended, filling forwards at the end of an alternate second iteration
    EXPECT_EQ(eval("getComputedStyle(b).left"), "0px");
    eval("document.body.className = ''; getComputedStyle(c).transform");
    at(0.1);
    // One iteration event a frame however many iterations it passed.
    EXPECT_EQ(eval("log.join('; ')"),
              "animationstart b slide 0; animationstart c pulse 0; "
              "animationiteration b slide 1; animationiteration c pulse 1; "
              "animationend b slide 2; animationiteration c pulse 2; "
              "animationcancel c pulse 2.25");
    EXPECT_FALSE(view->isAnimating());
}

// Animations and transitions that start with the page and end within half a second, however
// they end (filling forwards, after a finite count, ended before they began, a script
// animation finishing), leave the clock stopped: no frame runs after the last of them, and a
// later restyle of the same elements starts none of them again.
TEST_F(WebViewMotionTest, APageWhoseAnimationsHaveEndedRunsNoMoreFrames) {
    view->loadHTMLString(
        "<style>@keyframes fade { from { opacity: 0 } to { opacity: 1 } }"
        "@keyframes slide { from { left: 0px } to { left: 40px } }"
        "@-webkit-keyframes grow { to { width: 30px } }"
        "#a { animation: fade 0.3s forwards }"
        "#b { position: absolute; animation: slide 0.1s linear 0.1s 3 }"
        "#c { width: 10px; -webkit-animation: grow 0.2s ease-out both }"
        "#d { width: 10px; transition: width 0.25s } #d.on { width: 50px }"
        "#e { opacity: 0.5; animation: fade 1s -2s forwards }</style>"
        "<body><div id=\"a\"></div><div id=\"b\"></div><div id=\"c\"></div>"
        "<div id=\"d\"></div><div id=\"e\"></div><script>var heard = [];"
        "['animationend', 'transitionend'].forEach(function (type) {"
        "document.addEventListener(type, function (e) { heard.push(e.type + ' ' + e.target.id); "
        "}); });"
        "var a = document.getElementById('a'), c = document.getElementById('c'),"
        "d = document.getElementById('d'), e = document.getElementById('e');"
        "var finished = false;"
        "a.animate([{ transform: 'scale(1)' }, { transform: 'scale(2)' }],"
        "{ duration: 400, fill: 'forwards' }).onfinish = function () { finished = true; };"
        "requestAnimationFrame(function () { d.className = 'on'; });</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    const int moving = framesOver(60);
    EXPECT_GT(moving, 20);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(framesOver(240), 0);
    EXPECT_EQ(eval("heard.sort().join('; ')"),
              "animationend a; animationend b; animationend c; animationend e; "
              "transitionend d");
    EXPECT_EQ(eval("finished + ' ' + getComputedStyle(a).opacity + ' ' + "
                   "getComputedStyle(a).transform + ' ' + getComputedStyle(c).width + ' ' + "
                   "getComputedStyle(d).width + ' ' + getComputedStyle(e).opacity"),
              "true 1 matrix(2, 0, 0, 2, 0, 0) 30px 50px 1");

    // A restyle of the ended elements takes at most the frame that shows it.
    eval(
        "a.style.color = 'red'; c.className = 'x'; e.style.height = '5px';"
        "getComputedStyle(e).height");
    EXPECT_LE(framesOver(120), 1);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(eval("heard.length + ' ' + getComputedStyle(a).opacity + ' ' + "
                   "getComputedStyle(c).width"),
              "5 1 30px");
}

// A transition, an animation and a script animation waiting out their delays, with nothing
// else moving, let the clock sleep until the first starts; each still starts on time with its
// events, and answers its before-start value meanwhile. The events' times are counted in tenths
// of a second from below: a frame the busy machine's clock steps past comes a step later.
TEST_F(WebViewMotionTest, MotionWaitingOutItsDelayRunsNoFramesUntilItStarts) {
    view->loadHTMLString(
        "<style>@keyframes intro { from { opacity: 0.25 } to { opacity: 1 } }"
        "#a { animation: intro 0.5s linear 3s both }"
        "#d { width: 10px; transition: width 0.5s linear 2s } #d.on { width: 50px }</style>"
        "<body><div id=\"a\"></div><div id=\"d\"></div><div id=\"s\"></div><script>"
        "var heard = [];"
        "['transitionrun', 'transitionstart', 'transitionend', 'animationstart', "
        "'animationend'].forEach(function (type) {"
        "document.addEventListener(type, function (e) { heard.push(e.type + ' ' + "
        "e.target.id + ' ' + Math.floor(performance.now() / 100)); }); });"
        "var a = document.getElementById('a'), d = document.getElementById('d'),"
        "s = document.getElementById('s');"
        "s.animate([{ opacity: 0.5 }, { opacity: 1 }], { duration: 500, delay: 4500, "
        "fill: 'both' }).onfinish = function () { heard.push('finish s ' + "
        "Math.floor(performance.now() / 100)); };"
        "requestAnimationFrame(function () { d.className = 'on'; });</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    // The frames that start them, then none to 1.5 s.
    EXPECT_LE(framesOver(90), 3);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(eval("getComputedStyle(a).opacity + ' ' + getComputedStyle(d).width + ' ' + "
                   "getComputedStyle(s).opacity + ' ' + heard.join('; ')"),
              "0.25 10px 0.5 transitionrun d 0");
    // The transition runs from 2 s to 2.5 s, then the clock sleeps again until 3 s.
    const int transition = framesOver(66);
    EXPECT_GE(transition, 25);
    EXPECT_LE(transition, 36);
    EXPECT_EQ(eval("getComputedStyle(a).opacity + ' ' + getComputedStyle(d).width"), "0.25 50px");
    // The animation runs from 3 s to 3.5 s, the script animation from 4.5 s to 5 s, and the
    // clock sleeps between them and after.
    const int animations = framesOver(150);
    EXPECT_GE(animations, 50);
    EXPECT_LE(animations, 66);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(eval("getComputedStyle(a).opacity + ' ' + getComputedStyle(s).opacity + ' ' + "
                   "heard.join('; ')"),
              "1 1 transitionrun d 0; transitionstart d 20; transitionend d 25; "
              "animationstart a 30; animationend a 35; finish s 50");
}

TEST_F(WebViewMotionTest, AViewInNoWindowDoesNotAnimateAndCatchesUpWhenShown) {
    view->loadHTMLString(
        "<style>@keyframes slide { to { left: 100px } }"
        "#d { position: absolute; left: 0px } #d.run { animation: slide 10s linear }</style>"
        "<body><div id=\"d\"></div><script>var d = document.getElementById('d'), frames = 0;"
        "function count() { frames++; requestAnimationFrame(count); }"
        "requestAnimationFrame(count);</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    eval("d.className = 'run'; getComputedStyle(d).left");
    at(0.02);
    at(1);
    EXPECT_NEAR(px("parseFloat(getComputedStyle(d).left)"), 10, 0.2);
    view->removeFromSuperview();
    const std::string counted = eval("frames");
    at(4);
    at(4);
    // Hidden: no frame ran, and the animation stood where the last frame left it.
    EXPECT_EQ(eval("frames"), counted);
    EXPECT_NEAR(px("parseFloat(getComputedStyle(d).left)"), 10, 0.2);
    EXPECT_EQ(eval("document.visibilityState"), "hidden");
    window->addSubview(view);
    at(0.02);
    EXPECT_NEAR(px("parseFloat(getComputedStyle(d).left)"), 90, 0.4);
    EXPECT_GT(std::atoi(eval("frames").c_str()), std::atoi(counted.c_str()));
}

}  // namespace
}  // namespace platform::web
