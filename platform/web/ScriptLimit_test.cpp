// Pages that try to hold the main thread: loops over long bridge calls, markup built while a
// turn runs out, timers that re-arm long turns. Their scripts run on the virtual clock, which
// a thread of the test moves on meanwhile, as time passes on a phone while a script runs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/web/ExecutionLimit.h"
#include "platform/web/WebView.h"

namespace platform::web {
namespace {

// Moves the virtual clock on by `step` every real millisecond while it lives, from when a
// console line holds `from` (the page's hostile script has begun: the page's making is not
// timed, however slow the build).
class ClockRunner {
  public:
    explicit ClockRunner(double step, const std::string& from = "")
        : thread_([this, step, from] {
              while (!stop_ && !from.empty() && !log_.contains(from))
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              while (!stop_) {
                  Clock::advance(step);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~ClockRunner() {
        stop_ = true;
        thread_.join();
    }
    ClockRunner(const ClockRunner&) = delete;
    ClockRunner& operator=(const ClockRunner&) = delete;

  private:
    LogCapture log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Loads : public WebViewDelegate {
  public:
    void webViewDidFinishLoad(WebView&) override { finished++; }
    void didFailLoadWithError(WebView&, const Error&) override { failed++; }
    int finished = 0;
    int failed = 0;
};

class WebViewScriptLimitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Clock::useVirtual();
        view->setDelegate(loads);
    }
    std::shared_ptr<WebView> load(const std::string& html) {
        auto made = std::make_shared<WebView>(ui::Rect(0, 0, 320, 480));
        made->setDelegate(loads);
        made->loadHTMLString(html, std::nullopt);
        return made;
    }
    bool waitFor(const std::function<bool()>& predicate, double seconds = 60) {
        return RunLoop::main().runUntil(predicate, seconds);
    }
    std::string eval(const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    }

    std::shared_ptr<WebView> view = std::make_shared<WebView>(ui::Rect(0, 0, 320, 480));
    std::shared_ptr<Loads> loads = std::make_shared<Loads>();
};

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Geometry after a class change lays out the page again: a loop of it, whether or not it
// catches what the refused calls throw, ends with its turn, and the page is whole after.
TEST_F(WebViewScriptLimitTest, ALoopOfGeometryAfterClassChangesEndsWithItsTurn) {
    LogCapture log;
    view->loadHTMLString(
        "<style>.a span { padding: 1px }</style><body>" + repeated("<span>word </span>", 2000) +
            "<script>console.log('spinning');"
            "var list = document.getElementsByTagName('span'), calls = 0;"
            "for (var i = 0; ; i++) { try { document.body.className = i % 2 ? 'a' : '';"
            "  list[i % list.length].getClientRects(); calls++; } catch (e) {} }</script>"
            "<script>var stopped = 0;"
            "while (true) { document.body.className = stopped++ % 2 ? 'a' : '';"
            "  document.body.getBoundingClientRect(); }</script>"
            "<script>var after = 1;</script>",
        std::nullopt);
    {
        ClockRunner clock(0.02, "spinning");
        ASSERT_TRUE(waitFor([&] { return loads->finished + loads->failed > 0; }));
    }
    EXPECT_EQ(loads->failed, 0);
    EXPECT_EQ(eval("after"), "1");
    EXPECT_TRUE(log.contains("JavaScript execution terminated."));
    // A new turn has its time again.
    EXPECT_EQ(eval("list.length + ' ' + list[5].getClientRects().length"), "2000 1");
}

// The page that ended the process: the turn runs out while its markup is parsed, and the
// engine answers no more values when the tree is made of it. The page loads, empty. The clock
// starts once the markup is built and passes the turn's end within a few steps, well inside
// the parse however fast the build.
TEST_F(WebViewScriptLimitTest, MarkupOfThousandsOfNestedTablesSetAsTheTurnRunsOut) {
    view->loadHTMLString(
        "<script>var s='';for(var i=0;i<6000;i++)s+='<table><tr><td>';"
        "console.log('spinning');"
        "document.documentElement.innerHTML=s</script><script>var after = 1;</script>",
        std::nullopt);
    {
        ClockRunner clock(WebView::kScriptTimeLimit / 2, "spinning");
        ASSERT_TRUE(waitFor([&] { return loads->finished + loads->failed > 0; }, 300));
    }
    EXPECT_EQ(eval("after"), "1");
    EXPECT_EQ(eval("document.querySelectorAll('table').length + ' ' + "
                   "document.getElementsByTagName('table').length"),
              "0 0");
}

// Markup built while the turn runs out: a fragment is either made whole or not at all, so the
// document the style engine sees is the script's.
TEST_F(WebViewScriptLimitTest, MarkupBuiltAsTheTurnRunsOutLeavesTheDocumentAsFarAsItWent) {
    view->loadHTMLString(
        "<body><div id=\"box\"></div><script>console.log('spinning');"
        "var s = ''; for (var i = 0; i < 300; i++) s += '<table><tr><td>x';"
        "var box = document.getElementById('box'), rounds = 0;"
        "for (;;) { box.insertAdjacentHTML('beforeend', s); rounds++;"
        "  document.querySelectorAll('td'); box.innerHTML = s + s; rounds++; }"
        "</script><script>var after = 1;</script>",
        std::nullopt);
    {
        ClockRunner clock(0.02, "spinning");
        ASSERT_TRUE(waitFor([&] { return loads->finished + loads->failed > 0; }));
    }
    EXPECT_EQ(eval("after"), "1");
    EXPECT_EQ(eval("document.querySelectorAll('td').length + ' ' + "
                   "document.getElementsByTagName('td').length"),
              eval("var n = document.getElementsByTagName('td').length; n + ' ' + n"));
}

// A page's scripts one after another, then its DOMContentLoaded and load listeners, each
// running until the limit stops it: past the page's share of the thread the next waits as its
// timers would, so the thread comes back between them (the test's own turns see each step),
// and every one still runs, in order.
TEST_F(WebViewScriptLimitTest, ScriptsThatEachRunToTheLimitTakeTheThreadOneAtATime) {
    view->loadHTMLString(
        "<script>var ran = [1]; console.log('spinning');"
        "document.addEventListener('DOMContentLoaded', function () { ran.push('ready'); for (;;) "
        "{} });"
        "onload = function () { ran.push('load'); for (;;) {} }; for (;;) {}</script>"
        "<script>ran.push(2); for (;;) {}</script>"
        "<script>ran.push(3); for (;;) {}</script>"
        "<script>ran.push(4);</script>",
        std::nullopt);
    std::set<std::string> seen;
    {
        ClockRunner clock(0.02, "spinning");
        ASSERT_TRUE(waitFor([&] {
            seen.insert(eval("typeof ran == 'undefined' ? '' : String(ran)"));
            return loads->finished + loads->failed > 0;
        }));
    }
    EXPECT_EQ(loads->finished, 1);
    EXPECT_EQ(eval("String(ran)"), "1,2,3,4,ready,load");
    for (const char* step : {"1", "1,2", "1,2,3", "1,2,3,4,ready"})
        EXPECT_TRUE(seen.count(step)) << "never saw " << step;
}

// A long parse and the first script's limit never add up in one turn: the test's own turns see
// the document parsed before its script has run.
TEST_F(WebViewScriptLimitTest, AfterALongParseTheThreadComesBackBeforeTheFirstScript) {
    view->loadHTMLString("<body>" +
                             repeated("<div>" + repeated("<p>text</p>", 100) + "</div>", 200) +
                             "<p id=last>parsed</p><script>var ran = 1;</script>",
                         std::nullopt);
    std::set<std::string> seen;
    {
        ClockRunner clock(0.005);
        ASSERT_TRUE(waitFor([&] {
            seen.insert(eval("typeof ran"));
            return loads->finished + loads->failed > 0;
        }));
    }
    EXPECT_EQ(eval("ran + ' ' + document.getElementById('last').textContent"), "1 parsed");
    EXPECT_TRUE(seen.count("undefined")) << ::testing::PrintToString(seen);
}

// A page whose timers each run until the limit stops them gets a quarter of the clock's time
// (with one burst), and its fires wait rather than go; a quiet page beside it has all its own.
TEST_F(WebViewScriptLimitTest, APageThatSpendsItsShareHasItsTimersWait) {
    auto greedy = load(
        "<script>var fires = 0;"
        "setInterval(function () { fires++; while (true) {} }, 100);</script>");
    auto quiet =
        load("<script>var ticks = 0; setInterval(function () { ticks++; }, 100);</script>");
    ASSERT_TRUE(waitFor([&] { return loads->finished == 2; }));
    auto count = [](WebView& page, const char* name) {
        return std::stoi(page.stringByEvaluatingJavaScriptFromString(name));
    };
    const double began = Clock::now();
    ClockRunner clock(0.02);
    ASSERT_TRUE(waitFor([&] { return Clock::now() - began >= 60; }));
    const double elapsed = Clock::now() - began;
    const int fired = count(*greedy, "fires");
    const int ticked = count(*quiet, "ticks");
    // Each fire takes at least the limit: no more fit in the budget than this.
    EXPECT_GE(fired, 2);
    EXPECT_LE(fired, 2 + (ScriptBudget::kBurst + ScriptBudget::kShare * elapsed) /
                             WebView::kScriptTimeLimit)
        << "in " << elapsed << " s";
    // Only the fires still queued behind the greedy page's last turns are missing.
    EXPECT_GE(ticked, int(elapsed * 10) - 300) << "in " << elapsed << " s";
    // The waiting fires come later.
    ASSERT_TRUE(waitFor([&] { return count(*greedy, "fires") > fired; }));
}

}  // namespace
}  // namespace platform::web
