// Time from loadRequest to didFinishLoad for a 20 KB page with three scripts served on loopback,
// and for the same page in a brand font, installed or loaded as a web font, until its text is
// laid out in it; with pictures too, a logo and two product pictures: PNG ones beside the
// installed face, an SVG logo and WebP pictures beside the web font.
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for the median.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cairo.h>
#include <webp/encode.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLLoader.h"
#include "platform/render/Surfaces.h"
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

// A photograph-like picture of `width` x `height` opaque pixels (RGBA): gradients under a fine
// texture, so that it compresses as a product photograph does.
std::vector<uint8_t> photoPixels(int width, int height, uint32_t seed) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    uint32_t noise = 2463534242u ^ seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / width + (noise & 15));
            p[1] = uint8_t(y * 255 / height + (noise >> 8 & 15));
            p[2] = uint8_t((x + y) / 3 + seed * 70 + (noise >> 16 & 15));
            p[3] = 0xff;
        }
    }
    return rgba;
}

// Lossy, at the quality ad pictures are served at.
std::string webpOf(const std::vector<uint8_t>& rgba, int width, int height) {
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeRGBA(rgba.data(), width, height, width * 4, 80, &encoded);
    std::string out(reinterpret_cast<const char*>(encoded), size);
    WebPFree(encoded);
    return out;
}

std::string pngOf(const std::vector<uint8_t>& rgba, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    // Opaque pixels: premultiplied and straight alike.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            row[x] = 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    cairo_surface_mark_dirty(surface);
    const platform::Data png = platform::render::detail::encodePNG(surface);
    cairo_surface_destroy(surface);
    return std::string(reinterpret_cast<const char*>(png.data()), png.size());
}

// A brand's logo as a designer exports it: a gradient tile with a mark, and a word drawn as
// paths.
constexpr const char* kLogoSVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="80" viewBox="0 0 240 80">)svg"
    R"svg(<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">)svg"
    R"svg(<stop offset="0" stop-color="#ff7a18"/><stop offset="1" stop-color="#af002d"/>)svg"
    R"svg(</linearGradient></defs>)svg"
    R"svg(<rect x="4" y="4" width="72" height="72" rx="16" fill="url(#g)"/>)svg"
    R"svg(<path d="M22 60 L40 18 L58 60 M30 46 L50 46" stroke="#fff" stroke-width="7" )svg"
    R"svg(stroke-linecap="round" stroke-linejoin="round" fill="none"/>)svg"
    R"svg(<path d="M96 24 h20 a12 12 0 0 1 0 24 h-20 z M96 48 v12 M134 24 v36 h22 M166 24 h24 )svg"
    R"svg(M178 24 v36 M200 60 l12 -36 l12 36 M205 48 h14" stroke="#222" stroke-width="6" )svg"
    R"svg(fill="none" stroke-linejoin="round"/></svg>)svg";

// The 20 KB page in a brand font until its text is laid out in it: the first arg 0 names an
// installed face, 1 the same face as a web font the page's @font-face rule loads from the
// server. The second arg 1 adds a logo and two product pictures of 600 x 400 pixels, shown at
// half their size: PNG ones with the installed face, an SVG logo and WebP pictures with the web
// font.
void BM_LoadPageInAFont(benchmark::State& state) {
    const bool webFont = state.range(0) == 1;
    const bool pictures = state.range(1) == 1;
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
    std::string logo, photos[2];
    const std::string kind = webFont ? "webp" : "png";
    if (pictures) {
        logo = webFont ? kLogoSVG : pngOf(photoPixels(240, 80, 0), 240, 80);
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint8_t> pixels = photoPixels(600, 400, uint32_t(i + 1));
            photos[i] = webFont ? webpOf(pixels, 600, 400) : pngOf(pixels, 600, 400);
        }
        html.insert(html.find("<body>") + 6,
                    "<img src=\"/logo." + std::string(webFont ? "svg" : "png") +
                        "\" width=\"120\" height=\"40\"><img src=\"/photo0." + kind +
                        "\" width=\"300\" height=\"200\"><img src=\"/photo1." + kind +
                        "\" width=\"300\" height=\"200\">");
    }
    httplib::Server server;
    server.Get("/page.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html");
    });
    // Sent from the bench's one copy: the server shares the bench's cores, and a copy of the
    // font per request (its pages faulted in afresh) was counted against the page.
    auto fromCopy = [](const std::string& bytes, const char* type) {
        return [&bytes, type](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                bytes.size(), type,
                [&bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                    return sink.write(bytes.data() + offset, length);
                });
        };
    };
    server.Get("/brand.ttf", fromCopy(font, "font/ttf"));
    server.Get("/logo.svg", fromCopy(logo, "image/svg+xml"));
    server.Get("/logo.png", fromCopy(logo, "image/png"));
    for (int i = 0; i < 2; ++i) {
        const std::string path = "/photo" + std::to_string(i) + ".";
        server.Get(path + "webp", fromCopy(photos[i], "image/webp"));
        server.Get(path + "png", fromCopy(photos[i], "image/png"));
    }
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
    std::string shown;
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
        shown = view->stringByEvaluatingJavaScriptFromString(
            "document.body.offsetHeight; [].map.call(document.querySelectorAll('img'), function "
            "(i) {"
            "  return i.naturalWidth; }).join(' ')");
    }
    if (counter->failed > 0) state.SkipWithError("a load failed");
    if (pictures && shown != "240 600 600")
        state.SkipWithError(("pictures of natural widths " + shown).c_str());
    view.reset();
    server.stop();
    thread.join();
}
BENCHMARK(BM_LoadPageInAFont)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
