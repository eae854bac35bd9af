// The web view's navigations: those a page makes reaching the delegate in order, frames,
// history and reload, location, and window.open as a new-window request.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::Recorder;
using test_support::WebViewTest;

TEST_F(WebViewTest, NavigationsOfOneTurnReachTheDelegateInOrderAndRefusalsKeepThePage) {
    server.serve("/page.html", "<body><p id=\"p\">alive</p></body>");
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/page.html"))));
    ASSERT_TRUE(waitForFinish());
    // Drops the lines of the page's own load, so that only the script's navigations are compared.
    recorder->lines.clear();

    // Seven navigations in one script: a location change, five frames and another location change.
    // The second location change doesn't replace the first, as each must be offered.
    eval(
        "location.href = 'hmsg://core/first?a=1';"
        "for (var i = 0; i < 5; i++) {"
        "  var f = document.createElement('iframe');"
        "  f.src = 'HMSG://x/frame' + i; document.body.appendChild(f); }"
        "location.href = 'hmsg://core/last';");
    // Never from inside the script.
    EXPECT_TRUE(recorder->lines.empty());
    settle();
    // The order is that of the script, with the frames between the two location changes. The
    // frames' scheme was written in capitals and is offered in lower case.
    EXPECT_EQ(recorder->lines,
              (std::vector<std::string>{"should hmsg://core/first?a=1 5",
                                        "should hmsg://x/frame0 5", "should hmsg://x/frame1 5",
                                        "should hmsg://x/frame2 5", "should hmsg://x/frame3 5",
                                        "should hmsg://x/frame4 5", "should hmsg://core/last 5"}));
    // Refusing what a page asks for is not a failed load: no failure is reported and the document
    // stays usable.
    EXPECT_EQ(recorder->failures, 0);
    EXPECT_EQ(recorder->agents.back(), WebView::userAgent());
    EXPECT_EQ(eval("document.getElementById('p').innerText"), "alive");
    EXPECT_FALSE(view->isLoading());
}

TEST_F(WebViewTest, IframesOfTheParsedPageAndAcceptedLocationChangesAreOffered) {
    // The timer makes the location change in a later turn, so the first page's finish is recorded
    // before the second page is offered.
    server.serve("/one.html",
                 "<body><iframe src=\"hmsg://a/frame\"></iframe>"
                 "<script>setTimeout(function () { location.href = '/two.html'; }, 1);"
                 "</script></body>");
    server.serve("/two.html", "<body><p id=\"p\">second</p></body>");
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/one.html"))));
    ASSERT_TRUE(waitForFinish(2));
    // The parsed frame is offered between the page's start and finish, and its refusal doesn't
    // keep the page from finishing.
    EXPECT_EQ(recorder->lines,
              (std::vector<std::string>{
                  "should " + server.url("/one.html") + " 5", "start", "should hmsg://a/frame 5",
                  "finish", "should " + server.url("/two.html") + " 5", "start", "finish"}));
    EXPECT_EQ(eval("document.getElementById('p').textContent"), "second");
    // A location change that is accepted adds a history entry, just as a load by the app does.
    EXPECT_TRUE(view->canGoBack());
}

TEST_F(WebViewTest, AcceptedFramesLoadTheirDocumentsWhoseNavigationsAreFrameNavigations) {
    // The path's length tells whose location the script sees: "/frame.html" has 11 characters,
    // while the top page's "/top.html" would give 9.
    server.serve("/frame.html",
                 "<script>location.href = 'hmsg://frame/' + location.pathname.length;</script>");
    // This page frames itself, so without a cap on the nesting its loads would never end.
    server.serve("/self.html", "<iframe src=\"/self.html\"></iframe>");
    server.serve("/top.html",
                 "<iframe src=\"/frame.html\"></iframe><iframe src=\"/self.html\"></iframe>");
    LogCapture log;
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/top.html"))));
    ASSERT_TRUE(waitForFinish());
    // Nested frames can still be loading after the main page's finish, so the test waits for the
    // log line that marks the cap.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& l : log.lines())
            if (l.find("too many frames") != std::string::npos) return true;
        return false;
    }));
    settle();
    EXPECT_EQ(server.referer("/frame.html"), server.url("/top.html"));
    auto offers = matching(recorder->lines, "should ");
    int selfOffers = 0;
    for (const auto& l : offers)
        selfOffers += l == "should " + server.url("/self.html") + " 5";
    // One for the top page's frame and one per nested level until the cap of 4.
    EXPECT_EQ(selfOffers, 4);
    // Only the presence of this offer is checked, because its place among the nested frames'
    // offers is not fixed here.
    EXPECT_NE(std::find(offers.begin(), offers.end(), "should hmsg://frame/11 5"), offers.end());
    // Only the main frame reports its load.
    EXPECT_EQ(recorder->finishes, 1);
    // Frames that were refused or cut off by the cap don't count as failures of the view.
    EXPECT_EQ(recorder->failures, 0);
}

TEST_F(WebViewTest, HistoryReloadAndTheirNavigationTypes) {
    server.serve("/1.html", "<p id=\"n\">1</p>");
    server.serve("/2.html", "<p id=\"n\">2</p>");
    EXPECT_FALSE(view->canGoBack());
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/1.html"))));
    ASSERT_TRUE(waitForFinish(1));
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/2.html"))));
    ASSERT_TRUE(waitForFinish(2));
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());
    // From here on only the offers of goBack, reload and goForward are recorded.
    recorder->lines.clear();
    view->goBack();
    ASSERT_TRUE(waitForFinish(3));
    EXPECT_EQ(eval("document.getElementById('n').textContent"), "1");
    EXPECT_TRUE(view->canGoForward());
    view->reload();
    // Finishes are counted over the whole test, so each step waits for the next number; otherwise
    // the next call would replace a load still running.
    ASSERT_TRUE(waitForFinish(4));
    view->goForward();
    ASSERT_TRUE(waitForFinish(5));
    EXPECT_EQ(eval("document.getElementById('n').textContent"), "2");
    // Moving through history is offered with type 2 in both directions, a reload with type 3. The
    // reload names the first page, because it follows the step back.
    EXPECT_EQ(matching(recorder->lines, "should"),
              (std::vector<std::string>{"should " + server.url("/1.html") + " 2",
                                        "should " + server.url("/1.html") + " 3",
                                        "should " + server.url("/2.html") + " 2"}));
    // request() follows the history: after going forward it names the second page again.
    ASSERT_TRUE(view->request());
    EXPECT_EQ(view->request()->url.absoluteString(), server.url("/2.html"));
}

TEST_F(WebViewTest, HistoryKeepsTheLatestHundredPages) {
    // No load is waited for, so each call replaces the one before it, yet each still gets its
    // place in the history.
    for (int i = 1; i <= 105; ++i)
        view->loadHTMLString("<p id=\"n\">" + std::to_string(i) + "</p>", std::nullopt);
    int back = 0;
    // The loop relies on goBack moving the position at once; it doesn't wait for the page to load.
    while (view->canGoBack()) {
        view->goBack();
        ++back;
    }
    // Of 105 pages the latest 100 remain, 6 to 105. Starting on the last of them, there are 99
    // steps back to the first.
    EXPECT_EQ(back, 99);
    recorder->failures = 0;  // the loads each step cancelled
    recorder->finishes = 0;
    ASSERT_TRUE(waitForFinish());
    // Only the last step's load is left to finish, and it shows the oldest page kept: 105 - 100 +
    // 1 = 6.
    EXPECT_EQ(eval("document.getElementById('n').textContent"), "6");
    EXPECT_TRUE(view->canGoForward());
}

TEST_F(WebViewTest, AssigningLocationNavigatesAndLocationStays) {
    view->loadHTMLString("<body>page</body>", net::URL::parse("http://127.0.0.1/a/index.html"));
    ASSERT_TRUE(waitForFinish());
    recorder->lines.clear();
    // The three ways to write the assignment must each navigate, and none may replace the location
    // object with the string.
    eval(
        "window.location = 'hmsg://one'; location = 'hmsg://two';"
        "document.location = 'hmsg://three'");
    settle();
    EXPECT_EQ(recorder->lines,
              (std::vector<std::string>{"should hmsg://one 5", "should hmsg://two 5",
                                        "should hmsg://three 5"}));
    // The object is still there and, since the navigations were refused, it still gives the path
    // of the page's base.
    EXPECT_EQ(eval("typeof location + ' ' + location.pathname"), "object /a/index.html");
}

// Hears new-window requests apart from other navigations.
class WindowRecorder : public Recorder {
  public:
    // Records the request and then passes it to the ordinary question, so one new window leaves
    // two lines, "window" and "should", with the same type.
    bool shouldOpenWindowWithRequest(WebView& view,
                                     const net::URLRequest& request,
                                     NavigationType type) override {
        lines.push_back("window " + request.url.absoluteString() + " " + std::to_string(int(type)));
        return Recorder::shouldStartLoadWithRequest(view, request, type);
    }
};

TEST_F(WebViewTest, WindowOpenIsANewWindowRequestOfTypeOther) {
    auto windows = std::make_shared<WindowRecorder>();
    view->setDelegate(windows);
    view->loadHTMLString("<body><a id=\"a\" href=\"hmsg://blank\" target=\"_blank\">a</a></body>",
                         net::URL::parse("http://127.0.0.1/p.html"));
    ASSERT_TRUE(waitFor([&] { return windows->finishes > 0; }));
    windows->lines.clear();
    // The script gets a window object at once, even though the request is then refused. closed is
    // read as well because typeof null is also "object"; on null that read would throw.
    EXPECT_EQ(eval("var w = window.open('hmsg://open?x=1'); typeof w + ' ' + w.closed"),
              "object false");
    // Three cases: the target _self is an ordinary navigation, a call without an address asks for
    // nothing, and a clicked link with the target _blank counts as a new window.
    eval(
        "window.open('hmsg://self', '_self'); window.open(); document.getElementById('a').click()");
    settle();
    // The call without an address leaves no line, and the one aimed at _self has only its "should"
    // line.
    EXPECT_EQ(windows->lines,
              (std::vector<std::string>{"window hmsg://open?x=1 5", "should hmsg://open?x=1 5",
                                        "should hmsg://self 5", "window hmsg://blank 5",
                                        "should hmsg://blank 5"}));
    // A delegate that answers only shouldStartLoad hears window.open there, as before.
    recorder->lines.clear();
    view->setDelegate(recorder);
    eval("window.open('hmsg://plain')");
    settle();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"should hmsg://plain 5"}));
}

}  // namespace
}  // namespace platform::web
