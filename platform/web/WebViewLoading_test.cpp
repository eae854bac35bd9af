// The web view's loads: scripts run in order, failures and HTTP errors, stopping and replacing
// a load, HTML strings, sub-resources through URL protocols, several views, the laid-out size,
// and a page hidden with its view.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/net/URLProtocol.h"
#include "platform/ui/Window.h"
#include "platform/web/Page.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::Recorder;
using test_support::WebViewTest;

// Each script pushes its own name into the page's order array as it runs, so one joined string
// proves the whole sequence of inline scripts, sourced scripts and document events.
TEST_F(WebViewTest, LoadsAPageRunningInlineAndSourcedScriptsInOrderWithTheRefererAndConsole) {
    // The last inline script sets late, so "a:undefined" shows that this script ran before it; run
    // after it, the entry would read "a:number".
    server.serve("/a.js", "order.push('a:' + typeof late);");
    // The page names this script by the relative path sub/b.js, which resolves against /page.html.
    // console.log joins its two arguments with a space, which gives the "from b 2" searched for in
    // the log below.
    server.serve("/sub/b.js", "order.push('b'); console.log('from b', 1 + 1);",
                 "application/javascript");
    // The same property is read at three moments: "loading" while the parser is still running the
    // last script, "interactive" in DOMContentLoaded and "complete" in load.
    server.serve("/page.html",
                 "<html><head><script>var order = ['inline1'];</script>"
                 "<script src=\"/a.js\"></script></head><body>"
                 "<script>order.push('inline2');</script>"
                 "<script src=\"sub/b.js\"></script>"
                 "<script>var late = 1; order.push('inline3:' + document.readyState);"
                 "document.addEventListener('DOMContentLoaded', function () {"
                 "  order.push('ready:' + document.readyState); });"
                 "window.addEventListener('load', function () {"
                 "  order.push('load:' + document.readyState); });</script>"
                 "</body></html>");
    // The capture has to exist before the load, because the console line is written while the
    // page's scripts run.
    LogCapture log;
    auto url = *net::URL::parse(server.url("/page.html"));
    net::URLRequest request(url);
    // The header is checked at both ends: the server must receive it, and the view's request()
    // must still carry it after the load.
    request.setValueForHeader("X-Ad-Unit", "unit-7");
    view->loadRequest(request);
    // loadRequest returns with the load still under way; the finish comes only while the test
    // waits.
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(waitForFinish());
    EXPECT_FALSE(view->isLoading());

    // The number that ends an offer is its navigation type: 5 here, while the history tests see 2
    // for back and forward and 3 for a reload.
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"should " + url.absoluteString() + " 5",
                                                         "start", "finish"}));
    EXPECT_EQ(eval("order.join(',')"),
              "inline1,a:undefined,inline2,b,inline3:loading,ready:interactive,load:complete");
    EXPECT_EQ(server.referer("/a.js"), url.absoluteString());
    EXPECT_EQ(server.referer("/sub/b.js"), url.absoluteString());
    EXPECT_EQ(server.agent("/page.html"), WebView::userAgent());
    EXPECT_EQ(server.custom("/page.html"), "unit-7");
    ASSERT_TRUE(view->request());
    EXPECT_EQ(view->request()->valueForHeader("X-Ad-Unit"), "unit-7");
    // Comparing with a list of one entry also proves that the whole load noted a single user
    // agent, the same string that the server and navigator.userAgent give.
    EXPECT_EQ(recorder->agents, std::vector<std::string>{WebView::userAgent()});
    EXPECT_EQ(eval("navigator.userAgent"), WebView::userAgent());
    auto lines = log.lines();
    bool sawConsole = false;
    // A substring search, so that anything else the log puts on the line doesn't matter.
    for (const auto& l : lines)
        sawConsole |= l.find("from b 2") != std::string::npos;
    EXPECT_TRUE(sawConsole);
}

TEST_F(WebViewTest, FailuresAndHTTPErrors) {
    // A port nobody listens on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, which asks the system for a free one; getsockname
    // then reads back the port it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
    // The socket was bound but never listened on, so once it is closed a connection to its port is
    // refused.
    close(fd);

    view->loadRequest(net::URLRequest(*net::URL::parse(refused)));
    // This waits for a failure, not a finish, because a load that can't connect never finishes.
    ASSERT_TRUE(waitFor([&] { return recorder->failures > 0; }));
    EXPECT_EQ(recorder->lines.back(),
              "fail " + std::to_string(net::kURLErrorCannotConnectToHost) + " " + refused);
    EXPECT_FALSE(view->isLoading());

    // A 404 is a page like any other.
    recorder->failures = 0;
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/nothing"))));
    ASSERT_TRUE(waitForFinish());
    // An HTTP error status alone is no load failure: the server's answer becomes the document,
    // with its scripts and elements reachable as usual.
    EXPECT_EQ(recorder->failures, 0);
    EXPECT_EQ(eval("document.getElementById('m').innerHTML"), "missing page");

    // A refused load loads nothing and reports nothing.
    recorder->lines.clear();
    view->loadRequest(net::URLRequest(*net::URL::parse("hmsg://x/y")));
    // A refused load gives no event to wait for, so pending work gets its time to run before the
    // recorded lines are taken as complete.
    settle();
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"should hmsg://x/y 5"}));
    // The text is still that of the 404 page: refusing a load leaves the current document in
    // place.
    EXPECT_EQ(eval("document.getElementById('m').innerHTML"), "missing page");
}

TEST_F(WebViewTest, ALoadReplacedWhileLoadingFailsAsCancelled) {
    server.serve("/slow.js", "1;");
    // This page needs a script from the server and the test doesn't wait between the two calls, so
    // the second call finds the first load unfinished.
    view->loadHTMLString("<script src=\"/slow.js\"></script>",
                         *net::URL::parse(server.url("/base/")));
    view->loadHTMLString("<p>second</p>", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return recorder->finishes > 0; }));
    // Both offers come first, then the first load's cancellation (-999), and only then the second
    // page's start and finish. The first load has no "start" line, and a page without a base is
    // offered as about:blank.
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{
                                   "should " + server.url("/base/") + " 5", "should about:blank 5",
                                   "fail -999 " + server.url("/base/"), "start", "finish"}));
}

TEST_F(WebViewTest, StoppingALoadAndJumpingToAFragment) {
    // A script whose answer never comes keeps the page loading.
    struct Silent : net::URLProtocol {
        // Only the one script is claimed, so the /doc.html load further down is not caught by this
        // protocol.
        bool canHandle(const net::URLRequest& r) override { return r.url.path() == "/hang.js"; }
        // Keeping the client without ever calling it leaves the load open: no response, no data,
        // no end.
        void startLoading(const net::URLRequest&,
                          std::shared_ptr<net::URLProtocolClient> c) override {
            std::lock_guard lock(mutex);
            clients.push_back(c);
        }
        std::mutex mutex;
        std::vector<std::shared_ptr<net::URLProtocolClient>> clients;
    };
    auto silent = std::make_shared<Silent>();
    net::registerProtocol(silent);
    view->loadHTMLString("<script src=\"/hang.js\"></script>",
                         *net::URL::parse(server.url("/hang.html")));
    // The stop must hit a request that is really in flight. Without this wait, stopLoading could
    // come before the script was asked for, and the test would prove less.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(silent->mutex);
        return !silent->clients.empty();
    }));
    EXPECT_TRUE(view->isLoading());
    view->stopLoading();
    // Stopping takes effect within the call: the view is no longer loading and the cancellation is
    // already recorded, with no wait in between.
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(recorder->lines.back(), "fail -999 " + server.url("/hang.html"));
    // Time for a late finish to show up; a stopped load must not report one afterwards.
    settle();
    EXPECT_EQ(recorder->finishes, 0);
    // Protocols are registered with the network layer and not with this view, so this one is
    // removed before other loads can meet it.
    net::unregisterProtocol(silent);

    // The script sets hashes to 0 each time the document loads, so a count that survives the jump
    // shows that the document was not loaded again.
    server.serve("/doc.html",
                 "<script>var loads = (window.loads || 0) + 1; var hashes = 0;"
                 "window.addEventListener('hashchange', function () { hashes++; });"
                 "</script>");
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/doc.html"))));
    ASSERT_TRUE(waitFor([&] { return recorder->finishes > 0; }));
    recorder->lines.clear();
    eval("location.hash = 'part2'");
    settle();
    // A jump to a fragment is offered to the delegate like other navigations, but it loads
    // nothing, so no "start" or "finish" follows.
    EXPECT_EQ(recorder->lines,
              (std::vector<std::string>{"should " + server.url("/doc.html#part2") + " 5"}));
    EXPECT_EQ(eval("hashes + ':' + location.hash"), "1:#part2");
}

TEST_F(WebViewTest, HTMLStringsResolveAgainstTheirBaseAndAboutBlankEmptiesTheBody) {
    server.serve("/ads/tag.js", "document.body.appendChild(document.createTextNode('tagged'));");
    // Nothing is served at /ads/index.html: the address only stands in for the text's origin. From
    // it tag.js resolves to /ads/tag.js, and it is also the Referer and the page's location.
    view->loadHTMLString("<body><script src=\"tag.js\"></script></body>",
                         *net::URL::parse(server.url("/ads/index.html")));
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(server.referer("/ads/tag.js"), server.url("/ads/index.html"));
    EXPECT_NE(eval("document.body.innerHTML").find("tagged"), std::string::npos);
    EXPECT_EQ(eval("location.pathname"), "/ads/index.html");

    view->loadRequest(net::URLRequest(*net::URL::parse("about:blank")));
    // The count of finishes runs on from the first page, so the second load is awaited as 2.
    ASSERT_TRUE(waitForFinish(2));
    EXPECT_EQ(eval("document.body.innerHTML"), "");
    EXPECT_EQ(eval("location.href"), "about:blank");
}

TEST_F(WebViewTest, SubresourcesGoThroughURLProtocolsWithTheReferer) {
    // A hook that answers any mraid.js itself, as an ad SDK does; it records the Referer.
    struct Hook : net::URLProtocol {
        // "mraid.js" has 8 characters. The size test has to come first: for a shorter path the
        // unsigned subtraction would wrap to a huge position, and compare would throw.
        bool canHandle(const net::URLRequest& r) override {
            return r.url.path().size() >= 8 &&
                   r.url.path().compare(r.url.path().size() - 8, 8, "mraid.js") == 0;
        }
        void startLoading(const net::URLRequest& r,
                          std::shared_ptr<net::URLProtocolClient> client) override {
            {
                // The lock covers only the stored value and is released before the client is
                // called, so nothing the client does runs while it is held.
                std::lock_guard lock(mutex);
                referer = r.valueForHeader("Referer").value_or("");
            }
            // "ready" is fired from a timer because the creative adds its listener in a later
            // script; fired at once, it would find no listener. open() passes its address on as a
            // location change, which is what the view's delegate gets to see.
            std::string body =
                "window.mraid = { _l: {}, getState: function () { return 'default'; },"
                "addEventListener: function (n, f) { (this._l[n] = this._l[n] || []).push(f); },"
                "removeEventListener: function () {}, isViewable: function () { return true; },"
                "getVersion: function () { return '2.0'; }, open: function (u) {"
                "  location.href = 'hmsg://x/open?url=' + encodeURIComponent(u); },"
                "_fire: function (n) { (this._l[n] || []).forEach(function (f) { f(); }); } };"
                "setTimeout(function () { mraid._fire('ready'); }, 1);";
            // The client hears the response first, then the data, then the end, all before
            // startLoading returns.
            client->didReceiveResponse(
                net::HTTPURLResponse(r.url, "application/javascript", int64_t(body.size()), {}));
            client->didLoadData(Data::fromString(body));
            client->didFinishLoading();
        }
        std::mutex mutex;
        std::string referer;
    };
    auto hook = std::make_shared<Hook>();
    net::registerProtocol(hook);

    // A test creative's usual shape: the script tag, a ready listener, the state query.
    std::string creative =
        "<script src=\"mraid.js\"></script>"
        "<div id=\"ad\" style=\"width:320px;height:50px;background-color:#336699\">ad</div>"
        "<script>"
        "var log = [];"
        "function ready() { log.push('ready:' + mraid.getState() + ':' + mraid.getVersion());"
        "  document.getElementById('ad').addEventListener('click', function () {"
        "    mraid.open('https://example.com/landing'); }); }"
        "if (mraid.getState() === 'loading') mraid.addEventListener('ready', ready);"
        "else mraid.addEventListener('ready', ready);"
        "</script>";
    // The base ends in a slash, so mraid.js resolves inside /creative/ and the hook answers it
    // without any server.
    view->loadHTMLString(creative, *net::URL::parse("https://ads.example/creative/"));
    ASSERT_TRUE(waitForFinish());
    // The entry is pushed from a timer and may come after the page's finish, so it is polled for.
    ASSERT_TRUE(waitFor([&] { return eval("log.join()") == "ready:default:2.0"; }));
    {
        std::lock_guard lock(hook->mutex);
        EXPECT_EQ(hook->referer, "https://ads.example/creative/");
    }
    recorder->lines.clear();
    // The click runs the listener that ready() added, which calls mraid.open and so sets the
    // location. encodeURIComponent turns ":" into %3A and "/" into %2F, so the landing address
    // arrives as a single query value.
    eval("document.getElementById('ad').click()");
    settle();
    EXPECT_EQ(recorder->lines,
              (std::vector<std::string>{
                  "should hmsg://x/open?url=https%3A%2F%2Fexample.com%2Flanding 5"}));
    net::unregisterProtocol(hook);
}

TEST_F(WebViewTest, SeveralViewsLiveAtOnce) {
    auto other = std::make_shared<WebView>(ui::Rect(0, 0, 50, 50));
    auto otherRecorder = std::make_shared<Recorder>();
    other->setDelegate(otherRecorder);
    // Both pages declare the same global name; each view must read back its own value, which shows
    // that the views don't share a script global.
    view->loadHTMLString("<script>var who = 'first';</script>", std::nullopt);
    other->loadHTMLString("<script>var who = 'second';</script>", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return recorder->finishes && otherRecorder->finishes; }));
    EXPECT_EQ(eval("who"), "first");
    EXPECT_EQ(other->stringByEvaluatingJavaScriptFromString("who"), "second");
    // This drops the test's only reference to the second view; the first must go on running
    // scripts afterwards.
    other.reset();
    EXPECT_EQ(eval("who"), "first");
}

TEST_F(WebViewTest, TheScrollViewHoldsTheLaidOutPagesSizeAndResponseItsAnswer) {
    // Keeps each size the observer reports, so the comparison further down checks the whole
    // sequence and not only the last value.
    std::vector<ui::Size> heard;
    view->scrollView()->addContentSizeObserver([&](ui::Size size) { heard.push_back(size); });
    EXPECT_EQ(view->scrollView()->contentSize(), ui::Size());

    // With the margin at 0 the page is exactly as large as its div, 300 by 500.
    server.serve("/tall",
                 "<body style=\"margin:0\"><div style=\"width:300px;height:500px\">"
                 "</div></body>");
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/tall"))));
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(view->scrollView()->contentSize(), (ui::Size{300, 500}));
    ASSERT_TRUE(view->response());
    EXPECT_EQ(view->response()->statusCode(), 200);

    // What an asynchronous script adds counts once it has run; a synchronous one waits for
    // the next measure.
    eval(
        "var d = document.createElement('div'); d.style.height = '100px';"
        "document.body.appendChild(d);");
    // The new div is in the document, but the size has not been measured again yet.
    EXPECT_EQ(view->scrollView()->contentSize(), (ui::Size{300, 500}));
    bool ran = false;
    // The script "1" changes nothing in the page. It is run for the measure that comes with an
    // asynchronous script, and by its callback the height is 500 + 100 = 600.
    view->evaluateJavaScript("1",
                             [&](const std::string&, const std::optional<Error>&) { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran; }));
    EXPECT_EQ(view->scrollView()->contentSize(), (ui::Size{300, 600}));

    // At least the view's own size.
    view->setFrame(ui::Rect(0, 0, 400, 100));
    EXPECT_EQ(view->scrollView()->frame(), ui::Rect(0, 0, 400, 100));
    // Each side takes the larger of page and view: the width grows from 300 to 400, while the
    // height stays 600 because the view is only 100 high.
    EXPECT_EQ(view->scrollView()->contentSize(), (ui::Size{400, 600}));
    // Three changes give three reports; the synchronous script, which left the size as it was,
    // adds none.
    EXPECT_EQ(heard, (std::vector<ui::Size>{{300, 500}, {300, 600}, {400, 600}}));

    // A missing page's answer is its status; a page from text has none.
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/nothing"))));
    ASSERT_TRUE(waitForFinish(2));
    ASSERT_TRUE(view->response());
    EXPECT_EQ(view->response()->statusCode(), 404);
    // The size follows the new page down again: the short 404 page needs less than the view, so
    // the view's own 400 by 100 remains.
    EXPECT_EQ(view->scrollView()->contentSize(), (ui::Size{400, 100}));
    view->loadHTMLString("<p>short</p>", std::nullopt);
    ASSERT_TRUE(waitForFinish(3));
    EXPECT_FALSE(view->response());
}

TEST_F(WebViewTest, APageIsHiddenWhileItsViewIsInNoWindow) {
    view->loadHTMLString(
        "<body><script>var seen = [];"
        "document.addEventListener('visibilitychange', function () {"
        "  seen.push(document.visibilityState + ' ' + document.hidden); });</script></body>",
        std::nullopt);
    // The view is in no window yet, so the page has loaded hidden and its listener has had nothing
    // to record.
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(eval("document.visibilityState + ' ' + document.hidden"), "hidden true");
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window->addSubview(view);
    view->removeFromSuperview();
    window->addSubview(view);
    // Three moves give three events in order, and they can be read straight after the last one
    // without waiting.
    EXPECT_EQ(eval("seen.join('; ')"), "visible false; hidden true; visible false");
    // A page loaded in a window starts visible, without an event.
    view->loadHTMLString("<body><script>var first = document.visibilityState;</script></body>",
                         std::nullopt);
    // The inline script reads the state while the page is still loading, so it catches the value
    // the page starts with.
    ASSERT_TRUE(waitForFinish(2));
    EXPECT_EQ(eval("first"), "visible");
}

// A page that asks one server for many things at once gets them six at a time, as from a
// browser, and each of its requests ends once the server answers; past the loads that may wait,
// a request fails at once. Without the bound, a page of a few hundred bytes held a connection
// (and its memory) for every request it made.
TEST_F(WebViewTest, APagesLoadsGoSixAtATimeToAServerAndEveryOneEnds) {
    // Held answers keep the first requests open, so the number that reach the server stays still
    // long enough to be counted.
    server.hold("/slow");
    server.serve("/slow", "x", "text/plain");
    server.serve("/page.html", "<html><body></body></html>");
    // The limit at the server plus the full queue, and ten more: exactly ten requests find no
    // room.
    const size_t asked = WebView::Page::kMaxLoadsPerServer + WebView::Page::kMaxQueuedLoads + 10;
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/page.html"))));
    ASSERT_TRUE(waitForFinish());
    // A request counts as ended only if its body arrives as "x", and as failed if its promise
    // rejects, so the two counts together cover each one that is over. The running number gives
    // each request an address of its own.
    eval(
        "var ended = 0, failed = 0, made = 0; function ask(n) { for (; n > 0; n--, made++)"
        " fetch('/slow?n=' + made).then(function (r) { return r.text(); })"
        ".then(function (t) { if (t === 'x') ended++; }, function () { failed++; }); }");
    // A few hundred a turn: four thousand in one can outlast the script limit where the machine
    // is slow (the collector running often), which would end the loop early.
    for (size_t made = 0; made < asked; made += 256)
        eval("ask(" + std::to_string(std::min<size_t>(256, asked - made)) + "); 0");
    // The ten past the waiting room fail at once; six reach the server and wait there.
    ASSERT_TRUE(waitFor([&] { return eval("failed") == "10"; }));
    ASSERT_TRUE(waitFor([&] { return server.requests().size() >= 7; }));  // the page, then six
    // Here the wait is meant to run out: for 0.3 seconds no further request may appear while the
    // first six are unanswered.
    EXPECT_FALSE(waitFor([&] { return server.requests().size() > 7; }, 0.3));
    server.release();
    // The longer limit leaves time for the whole queue to pass through, six at a time.
    ASSERT_TRUE(waitFor([&] { return eval("ended + failed") == std::to_string(asked); }, 60));
    // All but the ten turned away got their answer, so no queued request was lost or failed on the
    // way.
    EXPECT_EQ(eval("ended"), std::to_string(asked - 10));
}

}  // namespace
}  // namespace platform::web
