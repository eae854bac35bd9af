// Time from loadRequest to didFinishLoad for a 20 KB page with three scripts served on loopback,
// and for the same page in a brand font, installed or loaded as a web font, until its text is
// laid out in it.
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for the median.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLLoader.h"
#include "platform/web/WebView.h"

namespace {

using platform::web::WebView;
using platform::web::WebViewDelegate;

struct Counter : WebViewDelegate {
    void webViewDidFinishLoad(WebView&) override { finished++; }
    void didFailLoadWithError(WebView&, const platform::Error&) override { failed++; }
    int finished = 0;
    int failed = 0;
};

// Starts `server` on a loopback port of its own, on `thread`; answers the port.
int startServer(httplib::Server& server, std::thread& thread) {
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

std::string page() {
    std::string html = "<html><head><script src=\"/1.js\"></script></head><body>";
    for (int i = 0; html.size() < 20 * 1024 - 200; ++i) {
        html += "<div class=\"row\" id=\"r" + std::to_string(i) +
                "\" style=\"height:10px;background-color:#eee\">row " + std::to_string(i) +
                "</div>";
    }
    html += "<script src=\"/2.js\"></script><script src=\"/3.js\"></script></body></html>";
    return html;
}

void BM_LoadPageWithThreeScripts(benchmark::State& state) {
    httplib::Server server;
    std::string html = page();
    server.Get("/page.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html");
    });
    server.Get(R"(/(\d).js)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(
            "var s" + req.matches[1].str() + " = document.getElementsByTagName('div').length;",
            "application/javascript");
    });
    std::thread thread;
    const int port = startServer(server, thread);

    auto view = std::make_shared<WebView>(platform::ui::Rect(0, 0, 320, 480));
    auto counter = std::make_shared<Counter>();
    view->setDelegate(counter);
    auto url =
        *platform::net::URL::parse("http://127.0.0.1:" + std::to_string(port) + "/page.html");
    for (auto _ : state) {
        int before = counter->finished;
        view->loadRequest(platform::net::URLRequest(url));
        platform::RunLoop::main().runUntil(
            [&] { return counter->finished > before || counter->failed > 0; }, 30);
    }
    if (counter->failed > 0) state.SkipWithError("a load failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
    view.reset();
    server.stop();
    thread.join();
}
BENCHMARK(BM_LoadPageWithThreeScripts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under the figure above: one loopback fetch of the same page through platform/net.
void BM_FetchPageAlone(benchmark::State& state) {
    httplib::Server server;
    std::string html = page();
    server.Get("/page.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html");
    });
    std::thread thread;
    const int port = startServer(server, thread);
    auto url =
        *platform::net::URL::parse("http://127.0.0.1:" + std::to_string(port) + "/page.html");
    for (auto _ : state) {
        bool done = false;
        platform::net::sendAsynchronousRequest(
            platform::net::URLRequest(url), platform::Queue::main(),
            [&](const auto&, const auto&, const auto&) { done = true; });
        platform::RunLoop::main().runUntil([&] { return done; }, 30);
    }
    server.stop();
    thread.join();
}
BENCHMARK(BM_FetchPageAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 20 KB page in a brand font until its text is laid out in it: arg 0 names an installed
// face, arg 1 the same face as a web font the page's @font-face rule loads from the server.
void BM_LoadPageInAFont(benchmark::State& state) {
    const bool webFont = state.range(0) == 1;
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (font.empty()) {
        state.SkipWithError("DejaVu Sans Mono is not installed");
        return;
    }
    std::string html = page();
    const std::string style =
        webFont ? "<style>@font-face { font-family: Brand; src: url(/brand.ttf) "
                  "format('truetype') } body { font-family: Brand, serif }</style>"
                : "<style>body { font-family: 'DejaVu Sans Mono', serif }</style>";
    html.insert(html.find("<head>") + 6, style);
    httplib::Server server;
    server.Get("/page.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html");
    });
    // Sent from the bench's one copy: the server shares the bench's cores, and a copy of the
    // font per request (its pages faulted in afresh) was counted against the page.
    server.Get("/brand.ttf", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(font.size(), "font/ttf",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(font.data() + offset, length);
                                 });
    });
    server.Get(R"(/(\d).js)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("var s = 1;", "application/javascript");
    });
    std::thread thread;
    const int port = startServer(server, thread);

    auto view = std::make_shared<WebView>(platform::ui::Rect(0, 0, 320, 480));
    auto counter = std::make_shared<Counter>();
    view->setDelegate(counter);
    auto url =
        *platform::net::URL::parse("http://127.0.0.1:" + std::to_string(port) + "/page.html");
    for (auto _ : state) {
        int before = counter->finished;
        view->loadRequest(platform::net::URLRequest(url));
        platform::RunLoop::main().runUntil(
            [&] { return counter->finished > before || counter->failed > 0; }, 30);
        // Laid out, and again once no face is loading.
        platform::RunLoop::main().runUntil(
            [&] {
                return view->stringByEvaluatingJavaScriptFromString(
                           "document.body.offsetWidth, document.fonts.status") == "loaded";
            },
            30);
        view->stringByEvaluatingJavaScriptFromString("document.body.offsetHeight");
    }
    if (counter->failed > 0) state.SkipWithError("a load failed");
    view.reset();
    server.stop();
    thread.join();
}
BENCHMARK(BM_LoadPageInAFont)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// An empty page from a text: mostly the making of its script context with the DOM prelude.
void BM_LoadEmptyPage(benchmark::State& state) {
    auto view = std::make_shared<WebView>(platform::ui::Rect(0, 0, 320, 480));
    auto counter = std::make_shared<Counter>();
    view->setDelegate(counter);
    for (auto _ : state) {
        int before = counter->finished;
        view->loadHTMLString("<html><body></body></html>", std::nullopt);
        platform::RunLoop::main().runUntil(
            [&] { return counter->finished > before || counter->failed > 0; }, 30);
    }
    if (counter->failed > 0) state.SkipWithError("a load failed");
}
BENCHMARK(BM_LoadEmptyPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Large web storage items through the bridge: a 3 Mi-character value set, read back and
// removed, then one that no longer fits refused; ASCII (Arg 0) and CJK text (Arg 1). The page's
// origin is opaque, so its area stays in memory: the figure is the main thread's share alone.
void BM_StorageLargeItems(benchmark::State& state) {
    auto view = std::make_shared<WebView>(platform::ui::Rect(0, 0, 320, 480));
    auto counter = std::make_shared<Counter>();
    view->setDelegate(counter);
    view->loadHTMLString("<html><body></body></html>", std::nullopt);
    platform::RunLoop::main().runUntil([&] { return counter->finished || counter->failed; }, 30);
    const std::string unit = state.range(0) == 0 ? "x" : "\\u5024";
    view->stringByEvaluatingJavaScriptFromString("var big = '" + unit +
                                                 "'.repeat(3 * 1024 * 1024); 0");
    std::string answer;
    for (auto _ : state) {
        answer = view->stringByEvaluatingJavaScriptFromString(
            "localStorage.setItem('big', big); var n = localStorage.getItem('big').length;"
            "try { localStorage.more = big; n = -1; } catch (e) {}"
            "localStorage.removeItem('big'); n");
    }
    if (answer != std::to_string(3 * 1024 * 1024))
        state.SkipWithError(("answered " + answer).c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * 3 * (int64_t(3) << 20));
}
BENCHMARK(BM_StorageLargeItems)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
