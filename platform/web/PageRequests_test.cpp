/*
 * Checks the page request rules twice: first as plain functions on hand-made URLs and answers,
 * then through a WebView whose scripts talk to loopback HTTP servers. In the view tests a page
 * keeps a global array `out`, its callbacks push result lines into it, and the test runs the main
 * run loop until the array has the expected length before comparing the joined text. The servers'
 * records then show what was really sent, headers and cookies included. Handlers run on server
 * threads while the test thread reads, so records and served pages sit behind a mutex. The cookie
 * jar and page storage outlive a view, so tests start by clearing what they rely on.
 */
#include "platform/web/PageRequests.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/net/CookieStorage.h"
#include "platform/testing/HostileServer.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/web/PageStorage.h"
#include "platform/web/WebView.h"

namespace platform::web {
namespace {

// A 1x1 GIF: the usual impression pixel.
const std::string kPixelGIF(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
    43);

// One request as the peer saw it.
struct SeenRequest {
    std::string method;
    std::string path;  // with its query as sent
    std::string body;
    // A header the request lacked has no entry, so count() tells absent from empty. Reading with
    // [] yields an empty string for an absent one and adds it to the copy.
    std::map<std::string, std::string> headers;  // the ones the tests look at
};

// A loopback peer that records every request and answers by path: pages, an echo of the
// request, a pixel, cookies set, answers with or without Access-Control-Allow-Origin, and one
// that never answers.
class RecordingPeer {
  public:
    // One handler serves the four registered methods. It captures `this`, so the peer has to stay
    // at its address while the server runs. A request with another method, such as OPTIONS or
    // PATCH, reaches neither the record nor answer().
    RecordingPeer() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            // `target` keeps the query and goes into the record; answer() picks by `path`, which
            // has none.
            SeenRequest seen{req.method, req.target, req.body, {}};
            for (const char* name : {"Cookie", "Content-Type", "Origin", "Referer", "X-Custom"})
                if (req.has_header(name)) seen.headers[name] = req.get_header_value(name);
            {
                // Recorded before it is answered, so lastTo() finds a request to /hold while its
                // handler still waits. The lock ends with this block because answer() takes the
                // same mutex for a page lookup, and std::mutex must not be locked twice by one
                // thread.
                std::lock_guard lock(mutex_);
                seen_.push_back(seen);
            }
            answer(req, res, seen);
        };
        server_.emplace([&](httplib::Server& server) {
            server.Get(".*", handler);
            server.Post(".*", handler);
            server.Put(".*", handler);
            server.Delete(".*", handler);
        });
    }
    ~RecordingPeer() {
        // A request held at /hold is answered before the server stops.
        released_ = true;
        server_.reset();
    }
    // Puts a page at `path`, replacing what was there, also while the server runs. Give the path
    // without a query: "/echo?x" as a key would not be found, as the lookup uses the bare path.
    // The fixed paths in answer() win over a page of the same name.
    void serve(const std::string& path, std::string body, std::string type = "text/html") {
        std::lock_guard lock(mutex_);
        pages_[path] = {std::move(body), std::move(type)};
    }
    std::string url(const std::string& path) const { return server_->url(path); }
    std::string origin() const { return server_->origin(); }
    std::vector<SeenRequest> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Searches from the newest record back, comparing the start of the path with its query, so
    // "/echo" finds "/echo?allow=*" and "/pixel.gif?imp=1" finds that one pixel. It returns a
    // copy, which stays valid while handlers go on appending, and nullopt until such a request has
    // come, so a test can poll it.
    std::optional<SeenRequest> lastTo(const std::string& pathPrefix) {
        std::lock_guard lock(mutex_);
        for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
            if (it->path.rfind(pathPrefix, 0) == 0) return *it;
        return std::nullopt;
    }

  private:
    // Runs on a server thread without the mutex, which it takes just for the page lookup; waiting
    // in /hold therefore blocks neither other handlers nor the test's reads. The two CORS headers
    // are set before the path is looked at, so a 404 can carry them too.
    void answer(const httplib::Request& req, httplib::Response& res, const SeenRequest& seen) {
        // ?allow=* or ?allow=ORIGIN names the Access-Control-Allow-Origin of any answer, and
        // &credentials=true allows credentials.
        if (req.has_param("allow"))
            res.set_header("Access-Control-Allow-Origin", req.get_param_value("allow"));
        if (req.has_param("credentials"))
            res.set_header("Access-Control-Allow-Credentials", req.get_param_value("credentials"));
        if (req.path == "/echo") {
            std::string headers;
            // The map iterates in name order, so the echoed list is alphabetical whatever order
            // the client sent: Content-Type, Cookie, Origin, Referer, X-Custom. The expected
            // strings in the tests depend on that.
            for (const auto& [name, value] : seen.headers)
                headers += name + "=" + value + ";";
            // Not a CORS-safelisted header and not exposed, so a script of the same origin can
            // read it and one of another origin can't.
            res.set_header("X-Private", "secret");
            res.set_header("Set-Cookie", "fromEcho=1; Path=/");
            res.set_content(seen.method + " " + seen.body + " " + headers, "text/plain");
        } else if (req.path == "/json") {
            res.set_content("{\"ok\":true,\"n\":[1,2]}", "application/json");
        } else if (req.path == "/pixel.gif") {
            res.set_content(kPixelGIF, "image/gif");
        } else if (req.path == "/set-cookie") {
            // set_header adds a header rather than replacing the one before, so three Set-Cookie
            // lines go out. They differ in what the cookie test needs: `kept` has a lifetime and
            // outlasts a restart, `session` has none, and `hidden` is sent with requests but kept
            // from script.
            res.set_header("Set-Cookie", "kept=yes; Max-Age=3600; Path=/");
            res.set_header("Set-Cookie", "session=1; Path=/");
            res.set_header("Set-Cookie", "hidden=h; HttpOnly; Max-Age=3600; Path=/");
            res.set_content("set", "text/plain");
        } else if (req.path == "/hold") {
            // Answers only when the peer goes: a request for it waits.
            while (!released_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content("late", "text/plain");
        } else {
            // Held until the content is set, because `it` points into the map and serve() may
            // change that entry from the test's thread.
            std::lock_guard lock(mutex_);
            auto it = pages_.find(req.path);
            if (it == pages_.end()) {
                res.status = 404;
                res.set_content("missing", "text/plain");
                return;
            }
            res.set_content(it->second.first, it->second.second);
        }
    }

    // Guards pages_ and seen_, which the test thread and the handler threads share.
    std::mutex mutex_;
    // Atomic because handlers waiting in /hold poll it without the mutex while the destructor sets
    // it.
    std::atomic<bool> released_{false};
    // Keyed by path without query; the pair is the body and then its content type.
    std::map<std::string, std::pair<std::string, std::string>> pages_;
    std::vector<SeenRequest> seen_;
    std::optional<platform::testing::LoopbackServer> server_;  // last: stops first
};

// Counts how loads end, so that a test can note a count, start a load and run the loop until the
// count has changed. The counts belong to one watcher and are not reset by a further load.
class FinishWatcher : public WebViewDelegate {
  public:
    void webViewDidFinishLoad(WebView&) override { ++finishes; }
    void didFailLoadWithError(WebView&, const Error&) override { ++failures; }
    int finishes = 0;
    int failures = 0;
};

class PageNetTest : public ::testing::Test {
  protected:
    // The cookie jar is shared by the process, so cookies of an earlier test would otherwise turn
    // up in this one's requests. Page storage is not cleared here; the storage tests do that from
    // script.
    void SetUp() override {
        net::CookieStorage::shared().removeAll();
        view = newView();
    }
    // Makes a view with a fresh watcher and stores that watcher in the fixture, so the counts
    // start at zero again and open() looks at the new view's loads. Assigning the result to `view`
    // is left to the caller.
    std::shared_ptr<WebView> newView() {
        auto made = std::make_shared<WebView>(ui::Rect(0, 0, 320, 480));
        watcher = std::make_shared<FinishWatcher>();
        made->setDelegate(watcher);
        return made;
    }
    // Loads `path` of `peer` (served with `html`) in the view and runs until it has loaded.
    void open(RecordingPeer& at, const std::string& path, const std::string& html) {
        at.serve(path, html);
        // A view may load several pages in one test, so the wait is for a finish beyond those
        // counted so far: a second open() starts from 1 and waits for 2. A failure ends the wait
        // as well, instead of letting it run its 10 seconds.
        const int before = watcher->finishes;
        view->loadRequest(net::URLRequest(*net::URL::parse(at.url(path))));
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return watcher->finishes > before || watcher->failures > 0; }, 10));
        // Fatal assertions in a helper leave the helper, not the test that called it. Failures
        // count since the watcher was made, so an earlier failed load shows here too.
        ASSERT_EQ(watcher->failures, 0);
    }
    std::string eval(const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    }
    // Runs until the page's `out` has `count` lines; answers them joined with '|'.
    std::string lines(size_t count, double seconds = 10) {
        // The wait's own result is not used: when the time runs out, the lines pushed so far are
        // returned and the caller's comparison fails showing them. The length must match exactly,
        // so a surplus line also uses up the whole wait. The page must have defined `out`.
        RunLoop::main().runUntil([&] { return eval("out.length") == std::to_string(count); },
                                 seconds);
        return eval("out.join('|')");
    }

    RecordingPeer peer;
    RecordingPeer other;  // another origin: another port
    // Declared after the peers, so the fixture lets go of the view before the servers are stopped.
    std::shared_ptr<WebView> view;
    std::shared_ptr<FinishWatcher> watcher;
};

TEST(PageRequestRules, OriginsAndTheCrossOriginCheck) {
    auto url = [](const std::string& text) { return *net::URL::parse(text); };
    struct Case {
        const char* url;
        const char* origin;
    };
    // The first case loses path, query, upper case and port 80, the default of http; 443 goes
    // likewise for https, while 8443 is not the default and stays. An IPv6 host keeps its
    // brackets. about: and an app's own scheme have no origin to name and give "null".
    for (const Case& c :
         {Case{"http://Ads.Example:80/a?b", "http://ads.example"},
          Case{"https://ads.example:443/", "https://ads.example"},
          Case{"https://ads.example:8443/x", "https://ads.example:8443"},
          Case{"http://[::1]:9/", "http://[::1]:9"}, Case{"file:///sdk/page.html", "file://"},
          Case{"about:blank", "null"}, Case{"hmsg://x/y", "null"}})
        EXPECT_EQ(originOf(url(c.url)), c.origin) << c.url;

    const auto page = url("http://127.0.0.1:8000/ad.html");
    // Builds a status 200 answer that came from `from` with just these headers, so each check
    // below differs from its neighbours in one thing.
    auto answer = [&](const std::string& from, std::vector<std::pair<std::string, std::string>> h) {
        net::HeaderFields fields;
        for (auto& [n, v] : h)
            fields.set(n, v);
        return net::HTTPURLResponse(url(from), 200, fields);
    };
    const std::string o = "http://127.0.0.1:8000";
    // The same scheme, host and port needs no header. In the next two checks the port alone (8001
    // for 8000) and then the scheme alone (https for http) make it another origin, and without a
    // header neither is readable.
    EXPECT_TRUE(corsAllows(answer("http://127.0.0.1:8000/x", {}), page, false));
    EXPECT_FALSE(corsAllows(answer("http://127.0.0.1:8001/x", {}), page, false));
    EXPECT_FALSE(corsAllows(answer("https://127.0.0.1:8000/x", {}), page, false));
    EXPECT_TRUE(corsAllows(
        answer("http://127.0.0.1:8001/x", {{"Access-Control-Allow-Origin", "*"}}), page, false));
    EXPECT_TRUE(corsAllows(answer("http://127.0.0.1:8001/x", {{"Access-Control-Allow-Origin", o}}),
                           page, false));
    EXPECT_FALSE(corsAllows(
        answer("http://127.0.0.1:8001/x", {{"Access-Control-Allow-Origin", "http://elsewhere"}}),
        page, false));
    // With credentials, "*" is not enough.
    EXPECT_FALSE(corsAllows(
        answer("http://127.0.0.1:8001/x", {{"Access-Control-Allow-Origin", "*"},
                                           {"Access-Control-Allow-Credentials", "true"}}),
        page, true));
    // With credentials both parts are needed: the exact origin and "true".
    EXPECT_TRUE(corsAllows(
        answer("http://127.0.0.1:8001/x",
               {{"Access-Control-Allow-Origin", o}, {"Access-Control-Allow-Credentials", "true"}}),
        page, true));

    // Another origin's answer shows only the safelisted and exposed headers; Set-Cookie never.
    auto headers =
        answer("http://127.0.0.1:8001/x", {{"Content-Type", "text/plain"},
                                           {"X-Private", "1"},
                                           {"X-Shown", "2"},
                                           {"Set-Cookie", "a=1"},
                                           {"Access-Control-Expose-Headers", "x-shown"}});
    // "x-shown" in the expose list matches X-Shown, as header names ignore case. X-Private is
    // neither safelisted nor listed, and the expose header does not show itself.
    EXPECT_EQ(pageVisibleHeaders(headers, page), "content-type: text/plain\r\nx-shown: 2\r\n");
    auto own = answer("http://127.0.0.1:8000/x",
                      {{"X-Private", "1"}, {"Content-Type", "text/plain"}, {"Set-Cookie", "a=1"}});
    // For the page's own origin X-Private shows without being exposed, but Set-Cookie is still
    // left out. The result is sorted, so content-type comes first although it was set second.
    EXPECT_EQ(pageVisibleHeaders(own, page), "content-type: text/plain\r\nx-private: 1\r\n");
}

TEST(PageRequestRules, TheRequestAPageMakes) {
    const auto page = *net::URL::parse("http://127.0.0.1:8000/dir/ad.html#top");
    PageRequestInit same("POST", *net::URL::parse("http://127.0.0.1:8000/api"));
    // The two spellings of X-Custom are one header, so their values are joined in the order set,
    // giving "1, 2". Cookie is a forbidden name and is dropped without failing the request.
    same.headers = {{"X-Custom", "1"}, {"Cookie", "forged=1"}, {"x-custom", "2"}};
    same.body = "{\"a\":1}";
    same.timeoutSeconds = 2;
    auto r = makePageRequest(same, page, "agent");
    EXPECT_EQ(r.valueForHeader("X-Custom"), "1, 2");
    EXPECT_EQ(r.valueForHeader("Cookie"), std::nullopt);  // a page never names its own cookies
    EXPECT_EQ(r.valueForHeader("Content-Type"), "text/plain;charset=UTF-8");
    // The page's own origin gets the full address less the fragment, so "#top" is gone.
    EXPECT_EQ(r.valueForHeader("Referer"), "http://127.0.0.1:8000/dir/ad.html");
    // Sent although the target is the same origin, because the method is POST.
    EXPECT_EQ(r.valueForHeader("Origin"), "http://127.0.0.1:8000");
    EXPECT_TRUE(r.HTTPShouldHandleCookies);
    // The script's 2 second timeout takes the place of the longer default deadline; the other
    // limits keep their defaults.
    EXPECT_EQ(r.limits.deadline, 2);
    EXPECT_EQ(r.limits.maximumBodyBytes, net::kDefaultRequestLimits.maximumBodyBytes);
    EXPECT_EQ(r.body.toString(), "{\"a\":1}");

    PageRequestInit cross("GET", *net::URL::parse("http://127.0.0.1:8001/x"));
    // A GET carries no body, so the one the script gave is left out rather than refused.
    cross.body = "dropped";
    r = makePageRequest(cross, page, "agent");
    EXPECT_TRUE(r.body.empty());
    // Another origin learns the page's origin but not its path: "/dir/ad.html" is cut to "/".
    EXPECT_EQ(r.valueForHeader("Referer"), "http://127.0.0.1:8000/");
    EXPECT_EQ(r.valueForHeader("Origin"), "http://127.0.0.1:8000");
    EXPECT_FALSE(r.HTTPShouldHandleCookies);
    cross.withCredentials = true;
    EXPECT_TRUE(makePageRequest(cross, page, "agent").HTTPShouldHandleCookies);

    EXPECT_EQ(normalizedRequestMethod("post"), "POST");
    // Stays as written: PATCH is not among the methods the Fetch standard puts in upper case,
    // unlike "post" above.
    EXPECT_EQ(normalizedRequestMethod("Patch"), "Patch");
    EXPECT_EQ(normalizedRequestMethod("TRACE"), std::nullopt);
    // A space can't be part of a method token, so the name is refused rather than put into a
    // request line.
    EXPECT_EQ(normalizedRequestMethod("GET X"), std::nullopt);
}

TEST_F(PageNetTest, XHRSendsMethodsHeadersAndBodiesAndReadsTheAnswerWithItsEvents) {
    open(peer, "/ad.html", "<body><script>var out = [];</script></body>");
    // The listeners are added before open(), so state 1 is recorded. The `load` listener comes
    // before `onload`, so "load" is already in `states` when onload joins it, and "loadend", which
    // follows, is not. The second request starts inside onload, which fixes the order of the four
    // lines.
    eval(
        "var x = new XMLHttpRequest(); var states = [];"
        "x.onreadystatechange = function () { states.push(x.readyState); };"
        "['loadstart', 'progress', 'load', 'loadend'].forEach(function (t) {"
        "  x.addEventListener(t, function () { states.push(t); }); });"
        "x.onload = function () {"
        "  out.push(x.status + ' ' + x.statusText + ' ' + x.responseText);"
        "  out.push(x.getResponseHeader('content-type') + ' ' + x.getResponseHeader('X-PRIVATE') +"
        "           ' ' + x.getResponseHeader('set-cookie') + ' ' + (x.responseURL === "
        "location.origin + '/echo'));"
        "  out.push(states.join(','));"
        "  var j = new XMLHttpRequest(); j.open('GET', '/json'); j.responseType = 'json';"
        "  j.onload = function () { out.push(typeof j.response + ' ' + j.response.n[1]); };"
        "  j.send(); };"
        "x.open('post', '/echo'); x.setRequestHeader('X-Custom', 'seven');"
        "x.setRequestHeader('Content-Type', 'application/json');"
        "x.send(JSON.stringify({a: 1}));");
    // The method given as 'post' arrives as POST. The third word of the second line is null
    // because Set-Cookie is withheld from script even on the page's own origin. No Cookie is
    // echoed, as the jar was empty when the request left.
    EXPECT_EQ(lines(4), "200 OK POST {\"a\":1} Content-Type=application/json;Origin=" +
                            peer.origin() + ";Referer=" + peer.url("/ad.html") +
                            ";X-Custom=seven;|text/plain secret null true|"
                            "1,loadstart,2,3,progress,4,load|object 2");
    // Set-Cookie of the page's own answers is taken.
    EXPECT_EQ(eval("document.cookie"), "fromEcho=1");
}

TEST_F(PageNetTest, FetchResolvesAResponseAndRejectsNetworkErrors) {
    open(peer, "/ad.html", "<body><script>var out = [];</script></body>");
    // The steps are chained, so the lines come in a fixed order. A 404 is still an answer and
    // resolves with ok false; the unknown scheme at the end gives no answer, rejects and lands in
    // the catch.
    eval(
        "fetch('/echo', {method: 'PUT', headers: {'X-Custom': 'f'}, body: 'hello'})"
        ".then(function (r) { out.push(r.ok + ' ' + r.status + ' ' + r.statusText + ' ' +"
        "  r.headers.get('Content-Type') + ' ' + r.headers.has('x-private') + ' ' + r.type);"
        "  return r.text(); }).then(function (t) { out.push(t);"
        "  return fetch('/json'); }).then(function (r) { return r.json(); })"
        ".then(function (j) { out.push(j.ok + ' ' + j.n.length);"
        "  return fetch('/missing'); }).then(function (r) { out.push(r.ok + ' ' + r.status);"
        "  return fetch('hmsg://x/y'); }).catch(function (e) {"
        "  out.push(e.name + ': ' + e.message); });");
    EXPECT_EQ(lines(5),
              "true 200 OK text/plain true basic|PUT hello "
              "Content-Type=text/plain;charset=UTF-8;Origin=" +
                  peer.origin() + ";Referer=" + peer.url("/ad.html") +
                  ";X-Custom=f;|true 2|false 404|TypeError: Failed to fetch");
}

TEST_F(PageNetTest, AnotherOriginsAnswerIsReadableOnlyWhenItAllowsThePage) {
    open(peer, "/ad.html", "<body><script>var out = [];</script></body>");
    // get() resolves on error as well as on load, so one refused request does not break the chain.
    // The five results in order: no allow header, "*", the page's origin, some other origin, and
    // then a fetch without an allow header.
    eval(
        "function get(query) { return new Promise(function (done) {"
        "  var x = new XMLHttpRequest(); x.open('GET', '" +
        other.url("/echo") +
        "' + query);"
        "  x.onload = function () { done('load ' + x.status + ' ' +"
        "    x.getAllResponseHeaders().replace(/\\r\\n/g, ';')); };"
        "  x.onerror = function () { done('error ' + x.status + ' ' + x.readyState); };"
        "  x.send(); }); }"
        "get('').then(function (a) { out.push(a); return get('?allow=*'); })"
        ".then(function (a) { out.push(a); return get('?allow=" +
        peer.origin() +
        "'); }).then(function (a) { out.push(a); return get('?allow=http://127.0.0.1:1'); })"
        ".then(function (a) { out.push(a);"
        "  return fetch('" +
        other.url("/json") +
        "').then(function () { out.push('read'); },"
        " function (e) { out.push(e.name); }); });");
    const std::string shown = "content-length: 0;content-type: text/plain;";
    const auto text = lines(5);
    // A refused answer looks like a network error: status 0 in state 4, with nothing of the real
    // 200.
    EXPECT_EQ(text.substr(0, text.find('|')), "error 0 4");
    // The visible headers are sorted, so content-length leads. Just the start is compared because
    // the length depends on the echoed text.
    EXPECT_NE(text.find("|load 200 content-length: "), std::string::npos) << text;
    EXPECT_EQ(text.find("x-private"), std::string::npos) << text;
    // The last "|error" begins the fourth line, since the fifth reads "|TypeError"; the rest of
    // the text is thus lines four and five.
    EXPECT_EQ(text.substr(text.rfind("|error")), "|error 0 4|TypeError");
    // The requests went out (without cookies) and carried the page's origin.
    auto last = other.lastTo("/echo");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->headers["Origin"], peer.origin());
    EXPECT_EQ(last->headers.count("Cookie"), 0u);
}

TEST_F(PageNetTest, APageReadsNoFileOfTheDevice) {
    const auto folder = AppHome::temporary() / "page-net-sdk";
    // secret.txt lies next to `inner`, not in it. Both files exist, so a failed read below can't
    // be put down to a missing file.
    std::filesystem::create_directories(folder / "inner");
    std::ofstream(folder / "inner" / "data.json") << "{\"in\":1}";
    std::ofstream(folder / "secret.txt") << "outside";
    // Made before the loads, so that the refusal they log is caught.
    LogCapture log;

    // An http page: no file at all.
    open(peer, "/ad.html", "<body><script>var out = [];</script></body>");
    eval("var x = new XMLHttpRequest(); x.open('GET', 'file://" + (folder / "secret.txt").string() +
         "'); x.onerror = function () { out.push('error ' + x.status); };"
         "x.onload = function () { out.push('read ' + x.responseText); }; x.send();"
         "fetch('file:///etc/passwd').then(function () { out.push('read'); },"
         "  function (e) { out.push(e.name); });");
    EXPECT_EQ(lines(2), "error 0|TypeError");

    // A file: page inside the view's folder reads that folder's files, and nothing beside it.
    view->setLocalFolder(folder / "inner");
    // page.html is not on disk; the text is loaded with that address as its base, so that relative
    // names resolve in `inner`.
    view->loadHTMLString("<body><script>var out = [];</script></body>",
                         net::URL::parse("file://" + (folder / "inner" / "page.html").string()));
    // The first finish was the http page's, in the same watcher, so the second belongs to this
    // one.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return watcher->finishes >= 2; }, 10));
    // 'data.json' resolves to a file in `inner`. '../secret.txt' resolves to the folder above,
    // outside the view's local folder, and must reject.
    eval(
        "fetch('data.json').then(function (r) { return r.json(); })"
        ".then(function (j) { out.push('in ' + j.in);"
        "  return fetch('../secret.txt'); }).then(function (r) { out.push('read'); },"
        "  function (e) { out.push(e.name); });");
    EXPECT_EQ(lines(2), "in 1|TypeError");
    EXPECT_TRUE(log.contains("not a resource this page may load"));
}

TEST_F(PageNetTest, ATimeoutAnAbortAndASynchronousRequestFailAsABrowsersDo) {
    open(peer, "/ad.html", "<body><script>var out = [];</script></body>");
    // Switched on after the page has loaded. From here the 500 ms timeout passes when the test
    // advances the clock, not while it waits.
    Clock::useVirtual();
    // /hold does not answer during the test, so `t` can end by its timeout alone. `a` gets its
    // state handler after open(), so 1 is not among its states; abort() fires its events before it
    // returns and then puts the state back to 0. The synchronous send throws and leaves `s` in
    // state 4.
    eval(
        "var t = new XMLHttpRequest(); t.open('GET', '/hold'); t.timeout = 500;"
        "t.ontimeout = function () { out.push('timeout ' + t.readyState + ' ' + t.status); };"
        "t.onloadend = function () { out.push('loadend'); }; t.send();"
        "var a = new XMLHttpRequest(); a.open('GET', '/hold'); var seen = [];"
        "a.onreadystatechange = function () { seen.push(a.readyState); };"
        "a.onabort = function () { seen.push('abort'); };"
        "a.onloadend = function () { seen.push('loadend'); }; a.send(); a.abort();"
        "out.push(seen.join(',') + ' ' + a.readyState);"
        "var s = new XMLHttpRequest(); s.open('GET', '/json', false);"
        "try { s.send(); } catch (e) { out.push(e.name + ' ' + e.code + ' ' + s.readyState); }");
    // Read without running the loop: both outcomes came during the script itself.
    EXPECT_EQ(eval("out.join('|')"), "4,abort,loadend 0|NetworkError 19 4");
    // Once the request is out, its deadline passes.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return bool(peer.lastTo("/hold")); }, 10));
    Clock::advance(1);
    // The first two lines stand and the timeout adds two: its own event in state 4 with status 0,
    // then loadend.
    EXPECT_EQ(lines(4), "4,abort,loadend 0|NetworkError 19 4|timeout 4 0|loadend");
}

TEST_F(PageNetTest, PixelsAndBeaconsReachThePeer) {
    open(peer, "/ad.html",
         "<body><img id=parsed src=\"/pixel.gif?parsed\">"
         "<script>var out = [];</script></body>");
    // An Image without a source counts as complete; setting `src` makes it incomplete until load
    // or error. The first three pushes happen during the script, ahead of the image events. The
    // peer has no /none.gif, so it answers 404 with text, and the image ends complete with width
    // 0.
    eval(
        "var p = new Image(); out.push('before ' + p.complete);"
        "p.onload = function () { out.push('load ' + p.complete + ' ' + p.naturalWidth + 'x' +"
        "  p.naturalHeight + ' ' + p.width); };"
        "p.src = '/pixel.gif?imp=1'; out.push('loading ' + p.complete);"
        "var bad = document.createElement('img');"
        "bad.addEventListener('error', function () { out.push('error ' + bad.complete + ' ' +"
        "  bad.naturalWidth); }); bad.src = '/none.gif';"
        "out.push('beacon ' + navigator.sendBeacon('/beacon?b=1', 'event=view'));");
    const auto text = lines(5);
    // load and error may come in either order.
    EXPECT_NE(text.find("before true|loading false|beacon true"), std::string::npos) << text;
    EXPECT_NE(text.find("load true 1x1 1"), std::string::npos) << text;
    EXPECT_NE(text.find("error true 0"), std::string::npos) << text;
    EXPECT_EQ(eval("var e = document.getElementById('parsed'); e.complete + ' ' + e.naturalWidth"),
              "true 1");
    // sendBeacon() returning true says the beacon was accepted for sending, not that it arrived,
    // so the test waits for the peer to record it.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return bool(peer.lastTo("/beacon")); }, 10));
    auto beacon = peer.lastTo("/beacon");
    EXPECT_EQ(beacon->method, "POST");
    EXPECT_EQ(beacon->body, "event=view");
    EXPECT_EQ(beacon->headers["Content-Type"], "text/plain;charset=UTF-8");
    EXPECT_TRUE(peer.lastTo("/pixel.gif?imp=1"));
    EXPECT_EQ(eval("try { navigator.sendBeacon('hmsg://x/y'); 'sent' } catch (e) { e.name }"),
              "TypeError");
}

TEST_F(PageNetTest, CookiesGoWithThePagesRequestsAndSurviveARestart) {
    peer.serve("/style.css", "p{}", "text/css");
    // Four kinds of cookie: one with a lifetime, one without, one asking for HttpOnly, which
    // script may not set, and one bound to /deep, which this page can't see.
    open(peer, "/first.html",
         "<body><script>var out = [];"
         "document.cookie = 'script=1; max-age=3600';"
         "document.cookie = 'sess=2';"
         "document.cookie = 'bad=1; HttpOnly';"
         "document.cookie = 'scoped=3; path=/deep; max-age=3600';"
         "</script></body>");
    eval(
        "var x = new XMLHttpRequest(); x.open('GET', '/set-cookie');"
        "x.onload = function () { out.push(document.cookie); }; x.send();");
    // Cookies are listed in the order they were made, script's first. `bad` was refused, `scoped`
    // belongs to another path, and `hidden` is in the jar but HttpOnly.
    EXPECT_EQ(lines(1), "script=1; sess=2; kept=yes; session=1");
    // The page's own requests carry them, HttpOnly included; another origin's do not.
    eval(
        "var i = new Image(); i.onerror = i.onload = function () {"
        "  fetch('" +
        other.url("/echo?allow=*") +
        "').then(function () { out.push('x'); }); };"
        "i.src = '/pixel.gif?c';");
    // The XHR gave the first line; the second comes after the fetch, which starts when the pixel
    // is done. Both records thus exist when they are looked up.
    lines(2);
    auto pixel = peer.lastTo("/pixel.gif?c");
    ASSERT_TRUE(pixel);
    EXPECT_EQ(pixel->headers["Cookie"], "script=1; sess=2; kept=yes; session=1; hidden=h");
    EXPECT_EQ(other.lastTo("/echo")->headers.count("Cookie"), 0u);
    open(peer, "/deep/page.html", "<body><script>var out = [document.cookie];</script></body>");
    // A longer path goes first, so `scoped` with /deep leads although it was made later than
    // `script` and `sess`.
    EXPECT_EQ(peer.lastTo("/deep/page.html")->headers["Cookie"],
              "scoped=3; script=1; sess=2; kept=yes; session=1; hidden=h");
    EXPECT_EQ(eval("out[0]"), "scoped=3; script=1; sess=2; kept=yes; session=1");
    // Script may neither read nor replace an HttpOnly cookie, so the first write has no effect;
    // the request after the restart still carries hidden=h. A max-age of 0 deletes `sess`.
    eval(
        "document.cookie = 'hidden=overwritten; path=/'; document.cookie = 'sess=; path=/; "
        "max-age=0'");
    EXPECT_EQ(eval("document.cookie"), "scoped=3; script=1; kept=yes; session=1");

    // A new launch: the jar is read from its file; session cookies are gone.
    net::CookieStorage::shared().flush();
    net::CookieStorage::shared().reload();
    view = newView();
    open(peer, "/again.html", "<body><script>var out = [document.cookie];</script></body>");
    // `script` and `kept` have lifetimes and were saved. `scoped` has one too, but its path does
    // not match /again.html.
    EXPECT_EQ(eval("out[0]"), "script=1; kept=yes");
    EXPECT_EQ(peer.lastTo("/again.html")->headers["Cookie"], "script=1; kept=yes; hidden=h");
}

// Another origin's sheet applies, but script reads its rules only when CORS allowed them
// (crossorigin and Access-Control-Allow-Origin); a crossorigin sheet that is not allowed fails.
// Without crossorigin, and with "use-credentials", the request carries the cookies; with
// "anonymous" it carries none to another origin.
TEST_F(PageNetTest, AnotherOriginsSheetAppliesButItsRulesAreClosedWithoutCORS) {
    // Put into the jar directly, so whether a sheet request carries c=1 shows how that link
    // treated credentials.
    net::CookieStorage::shared().setCookieFromHeader(*net::URL::parse(other.url("/")), "c=1");
    // Unlike the default text colour, so rgb(0, 0, 0) below means that the sheet did not apply.
    const std::string rule = "{ color: rgb(1, 2, 3) }";
    other.serve("/plain.css", "#plain " + rule, "text/css");
    other.serve("/anonymous.css", "#anonymous " + rule, "text/css");
    other.serve("/credentials.css", "#credentials " + rule, "text/css");
    other.serve("/refused.css", "#refused " + rule, "text/css");
    peer.serve("/own.css", "#own " + rule, "text/css");
    const std::string origin = peer.origin();
    auto link = [](const std::string& attributes, const std::string& href) {
        return "<link rel=stylesheet " + attributes + " href='" + href + "'>";
    };
    // The order of the links matters: later steps take styleSheets[0] for the plain sheet and link
    // number 3 for the refused one. The credentials sheet names the exact origin and allows
    // credentials, because "*" does not do for a request that carries them.
    open(peer, "/sheets.html",
         "<!DOCTYPE html><html><head>" + link("", other.url("/plain.css")) +
             link("crossorigin", other.url("/anonymous.css?allow=*")) +
             link("crossorigin=use-credentials",
                  other.url("/credentials.css?credentials=true&allow=" + origin)) +
             link("crossorigin=anonymous", other.url("/refused.css")) + link("", "/own.css") +
             "</head><body><p id=plain><p id=anonymous><p id=credentials><p id=refused>"
             "<p id=own></body></html>");
    EXPECT_EQ(eval("['plain', 'anonymous', 'credentials', 'refused', 'own'].map(function (id) {"
                   "  return getComputedStyle(document.getElementById(id)).color; }).join('|')"),
              "rgb(1, 2, 3)|rgb(1, 2, 3)|rgb(1, 2, 3)|rgb(0, 0, 0)|rgb(1, 2, 3)");
    // Four sheets for five links: the refused one has no entry, whereas the plain one is listed
    // and throws when its rules are read.
    EXPECT_EQ(eval("Array.prototype.map.call(document.styleSheets, function (s) {"
                   "  var name = s.href.split('?')[0].split('/').pop();"
                   "  try { return name + ' ' + s.cssRules.length + ' ' + s.cssRules[0].cssText; }"
                   "  catch (e) { return name + ' ' + e.name + ' ' + (e instanceof DOMException); }"
                   "}).join('|')"),
              "plain.css SecurityError true|anonymous.css 1 #anonymous { color: rgb(1, 2, 3); }|"
              "credentials.css 1 #credentials { color: rgb(1, 2, 3); }|"
              "own.css 1 #own { color: rgb(1, 2, 3); }");
    // Writing is closed as well as reading, and `rules` behaves as `cssRules` does. The colour at
    // the end shows that neither attempt changed the sheet.
    EXPECT_EQ(eval("var s = document.styleSheets[0], out = [];"
                   "try { s.insertRule('#plain { color: red }', 0); out.push('inserted'); }"
                   "catch (e) { out.push(e.name); }"
                   "try { s.deleteRule(0); out.push('deleted'); } catch (e) { out.push(e.name); }"
                   "try { s.rules; out.push('read'); } catch (e) { out.push(e.name); }"
                   "out.push(getComputedStyle(document.getElementById('plain')).color);"
                   "out.join('|')"),
              "SecurityError|SecurityError|SecurityError|rgb(1, 2, 3)");
    EXPECT_EQ(other.lastTo("/plain.css")->headers["Cookie"], "c=1");
    // A link without crossorigin is not a CORS request and names no origin, though it does send
    // the cookie.
    EXPECT_EQ(other.lastTo("/plain.css")->headers.count("Origin"), 0u);
    EXPECT_EQ(other.lastTo("/anonymous.css")->headers.count("Cookie"), 0u);
    EXPECT_EQ(other.lastTo("/anonymous.css")->headers["Origin"], origin);
    EXPECT_EQ(other.lastTo("/credentials.css")->headers["Cookie"], "c=1");

    // Taking crossorigin away asks again without CORS: the sheet applies, its rules closed.
    eval(
        "var refused = document.querySelectorAll('link')[3];"
        "refused.removeAttribute('crossorigin');");
    // The sheet is fetched again in the background, so its effect is polled for.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return eval("getComputedStyle(document.getElementById('refused')).color") ==
                   "rgb(1, 2, 3)";
        },
        10));
    EXPECT_EQ(eval("try { refused.sheet.cssRules; 'read' } catch (e) { e.name }"), "SecurityError");
}

// A standards-mode document applies only sheets served as text/css (or with no type); a
// quirks-mode one takes its own origin's (or a CORS-allowed one's) whatever the type.
TEST_F(PageNetTest, ASheetOfAnotherTypeIsRefusedInStandardsMode) {
    const std::string rule = "{ color: rgb(1, 2, 3) }";
    peer.serve("/plain.txt", "#own " + rule, "text/plain");
    peer.serve("/typed.css", "#typed " + rule, "text/css; charset=utf-8");
    other.serve("/cross.txt", "#cross " + rule, "text/plain");
    other.serve("/allowed.txt", "#allowed " + rule, "text/plain");
    // Both pages use this same head; the doctype alone sets them apart, so a different result
    // comes from the mode.
    const std::string head =
        "<head><link rel=stylesheet href='/plain.txt'>"
        "<link rel=stylesheet href='/typed.css'>"
        "<link rel=stylesheet href='" +
        other.url("/cross.txt") + "'><link rel=stylesheet crossorigin href='" +
        other.url("/allowed.txt?allow=*") +
        "'></head><body><p id=own><p id=typed><p id=cross><p id=allowed>"
        "</body>";
    const std::string read =
        "['own', 'typed', 'cross', 'allowed'].map(function (id) {"
        "  return getComputedStyle(document.getElementById(id)).color;"
        "}).join('|') + ' ' + document.styleSheets.length";
    LogCapture log;
    open(peer, "/standards.html", "<!DOCTYPE html><html>" + head + "</html>");
    // In standards mode CORS permission does not make up for a wrong type: allowed.txt is refused
    // too. typed.css applies, its charset parameter notwithstanding, and is the one sheet listed.
    EXPECT_EQ(eval(read), "rgb(0, 0, 0)|rgb(1, 2, 3)|rgb(0, 0, 0)|rgb(0, 0, 0) 1");
    // The three are plain.txt, cross.txt and allowed.txt. They are counted before the quirks page
    // loads, so that the number covers the standards page alone.
    size_t refusals = 0;
    for (const std::string& line : log.lines())
        refusals += line.find("refused style sheet") != std::string::npos;
    EXPECT_EQ(refusals, 3u);
    EXPECT_TRUE(log.contains("its type is text/plain, not text/css"));
    open(peer, "/quirks.html", "<html>" + head + "</html>");
    // Now the page's own plain.txt and the CORS-allowed sheet apply in spite of their type.
    // cross.txt is still out, so three of the four are listed.
    EXPECT_EQ(eval(read), "rgb(1, 2, 3)|rgb(1, 2, 3)|rgb(0, 0, 0)|rgb(1, 2, 3) 3");
}

TEST_F(PageNetTest, StorageIsPerOriginBoundedAndLocalStorageSurvivesARestart) {
    open(peer, "/ad.html", "<body><script>var out = [];</script></body>");
    // Storage may hold items from before, so it is emptied first. The number 2 is stored as text,
    // and items can be written by method, by property or by index alike.
    eval(
        "localStorage.clear(); sessionStorage.clear();"
        "localStorage.setItem('b', 2); localStorage.a = 'one'; localStorage['c'] = '3';"
        "localStorage.removeItem('c'); sessionStorage.setItem('s', 'view');");
    // Keys come back in name order, `a` before `b`, although `b` was set first. A removed item and
    // a key index past the end both give null.
    EXPECT_EQ(eval("localStorage.length + ' ' + localStorage.key(0) + ' ' + localStorage.key(1) +"
                   "' ' + localStorage.getItem('b') + ' ' + localStorage.a + ' ' +"
                   "localStorage.getItem('c') + ' ' + ('a' in localStorage) + ' ' +"
                   "Object.keys(localStorage).join(',') + ' ' + localStorage.key(5)"),
              "2 a b 2 one null true a,b null");
    EXPECT_EQ(eval("try { localStorage.setItem('big', 'x'.repeat(6 * 1024 * 1024)); 'stored' }"
                   "catch (e) { e.name + ' ' + e.code + ' ' + (e instanceof DOMException) }"),
              "QuotaExceededError 22 true");
    // 4,194,304 characters fit. The next write of 1,048,577 would bring the total to 5,242,881
    // plus the names, one past 5 times 1,048,576, and is refused. The refused 6 MiB write before
    // it left nothing behind that counts.
    EXPECT_EQ(eval("localStorage.setItem('big', 'x'.repeat(4 * 1024 * 1024)); "
                   "localStorage.getItem('big').length"),
              "4194304");
    EXPECT_EQ(eval("try { localStorage.more = 'x'.repeat(1024 * 1024 + 1); 'stored' }"
                   "catch (e) { e.name }"),
              "QuotaExceededError");
    eval("localStorage.removeItem('big')");
    // Another origin sees its own items only.
    open(other, "/other.html", "<body></body>");
    // Still the same view, so the session item `s` is hidden by the change of origin, not by a new
    // view.
    EXPECT_EQ(eval("localStorage.length + ' ' + sessionStorage.length"), "0 0");
    eval("localStorage.mine = 'other'");

    // A new launch: local items come back from their files; session items stay with the view.
    PageStorage::reopenFromDisk();
    view = newView();
    open(peer, "/again.html", "<body></body>");
    // The first origin's `a` and `b` are back without the other origin's `mine`, and the new view
    // begins with an empty sessionStorage.
    EXPECT_EQ(eval("Object.keys(localStorage).join(',') + ' ' + localStorage.a + ' ' +"
                   "sessionStorage.length"),
              "a,b one 0");
}

// A key or value far past the quota is refused as any write past it, without the page's text
// being copied out of the engine (two bytes a character as UTF-16) or a joined string made whole
// (what repeating a longer text gives). Each text is made in a turn of its own, well inside one.
TEST_F(PageNetTest, StorageRefusesTextFarPastItsQuotaWithoutCopyingIt) {
    // `big` has 12,582,912 characters and `joined` twice 67,108,864, that is 134,217,728, both
    // well past what storage takes.
    open(peer, "/ad.html",
         "<body><script>var big = 'x'.repeat(12 * 1024 * 1024);</script>"
         "<script>var joined = 'ab'.repeat(64 * 1024 * 1024);</script></body>");
    // One small item, to show at the end that the refused writes and the removals by a huge key
    // changed nothing else.
    eval("localStorage.clear(); localStorage.kept = 'yes'");
    // Gives freed heap back to the system first. Otherwise a copy could be made in pages that are
    // already resident, and the peak would not show it.
    malloc_trim(0);
    platform::testing::resetPeakResident();
    // Taken right after the reset, so it is the level the script starts from.
    const int64_t before = platform::testing::peakResidentBytes();
    // The long text is tried as a value, as a joined value and as a key. Writes throw, but
    // reading, testing, removing and deleting by the huge key just find nothing.
    EXPECT_EQ(
        eval("var out = [];"
             "try { localStorage.setItem('k', big); out.push('stored') }"
             "catch (e) { out.push(e.name) }"
             "try { sessionStorage.joined = joined; out.push('stored') }"
             "catch (e) { out.push(e.name) }"
             "try { localStorage[big] = 1; out.push('stored') } catch (e) { out.push(e.name) }"
             "out.push(String(localStorage.getItem(big)), big in localStorage);"
             "localStorage.removeItem(big); delete localStorage[big];"
             "out.push(Object.keys(localStorage).join(','), localStorage.kept); out.join(' ')"),
        "QuotaExceededError QuotaExceededError QuotaExceededError null false kept yes");
    if (platform::testing::kPeakResidentShowsHeldMemory) {
        // 12 << 20 is 12,582,912 bytes, one byte for each character of `big`. A UTF-16 copy of it
        // would take 25,165,824 bytes, and making `joined` whole takes at least 134,217,728, so
        // either would break the bound.
        EXPECT_LT(platform::testing::peakResidentBytes() - before, int64_t(12) << 20);
    }
}

}  // namespace
}  // namespace platform::web
