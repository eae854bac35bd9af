// The hostile pages kept as fuzz seeds (fuzz/corpus/<target>/hostile-*.html), each loaded in a web
// view from a loopback server, left to run its timers for a second after its load, then drawn:
// the longest main-thread turn (wall time between the ends of two turns, and the thread's CPU
// time in one turn) and the peak resident memory. Each page runs in a child process of its own,
// forked before any engine starts, so that one page's memory is not another's.
//
// The server answers the page at /page.html, any /picture-<width>x<height>.png with a PNG of that
// size, and any other .png, .gif or .jpg with a PNG of 2000 x 2000, the most a picture's server
// makes a page hold within one picture's bounds; anything else with a 404.
//
// Run pinned (taskset -c 0,1), in a Release build: the bars are a turn of at most 1 s and a peak
// of at most 256 MB for every page.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLLoader.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/web/WebView.h"

namespace {

using platform::web::WebView;
using platform::web::WebViewDelegate;
namespace render = platform::render;

double seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Outcome {
    double longestTurn = 0;     // wall seconds
    double longestTurnCPU = 0;  // the main thread's CPU seconds
    double draw = 0;            // wall seconds of the one draw after the load
    long peakKB = 0;
    int finished = 0;  // 1 loaded, 0 failed or never finished
};

struct Delegate : WebViewDelegate {
    void webViewDidFinishLoad(WebView&) override { done = finished = true; }
    void didFailLoadWithError(WebView&, const platform::Error&) override { done = true; }
    bool done = false;
    bool finished = false;
};

std::string pictureOf(int width, int height) {
    render::Bitmap bitmap(render::Size{double(width), double(height)}, 1);
    {
        render::Canvas canvas(bitmap);
        canvas.fillRect(render::Rect(0, 0, width, height), render::Color::fromRGB255(40, 120, 200));
        canvas.fillRect(render::Rect(0, 0, width / 2.0, height / 2.0),
                        render::Color::fromRGB255(230, 160, 20));
    }
    return bitmap.pngData().toString();
}

// Runs in the child: serves the page, loads, settles, draws; the outcome by value.
// `report` is given the outcome before the server stops (its kept-alive connections wait out
// their time-out).
void loadOne(const std::string& html, const std::function<void(const Outcome&)>& report) {
    httplib::Server server;
    std::mutex picturesLock;
    std::map<std::pair<int, int>, std::string> pictures;
    server.Get("/page.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html");
    });
    server.Get(R"(/picture-(\d+)x(\d+)\.png)",
               [&](const httplib::Request& req, httplib::Response& res) {
                   const int w = std::clamp(std::atoi(req.matches[1].str().c_str()), 1, 4096);
                   const int h = std::clamp(std::atoi(req.matches[2].str().c_str()), 1, 4096);
                   std::lock_guard<std::mutex> hold(picturesLock);
                   auto& png = pictures[{w, h}];
                   if (png.empty()) png = pictureOf(w, h);
                   res.set_content(png, "image/png");
               });
    server.Get(R"(/.*\.(png|gif|jpg))", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> hold(picturesLock);
        auto& png = pictures[{2000, 2000}];
        if (png.empty()) png = pictureOf(2000, 2000);
        res.set_content(png, "image/png");
    });
    // Threads enough for every connection the loader keeps alive at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    Outcome outcome;
    auto& loop = platform::RunLoop::main();
    double lastWall = seconds(CLOCK_MONOTONIC), lastCPU = seconds(CLOCK_THREAD_CPUTIME_ID);
    const int observer = loop.addObserver([&](bool) {
        const double wall = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_THREAD_CPUTIME_ID);
        outcome.longestTurn = std::max(outcome.longestTurn, wall - lastWall);
        outcome.longestTurnCPU = std::max(outcome.longestTurnCPU, cpu - lastCPU);
        lastWall = wall;
        lastCPU = cpu;
    });
    {
        auto view = std::make_shared<WebView>(platform::ui::Rect(0, 0, 320, 480));
        auto delegate = std::make_shared<Delegate>();
        view->setDelegate(delegate);
        view->loadRequest(platform::net::URLRequest(
            *platform::net::URL::parse("http://127.0.0.1:" + std::to_string(port) + "/page.html")));
        loop.runUntil([&] { return delegate->done; }, 120);
        loop.runUntil([] { return false; }, 1);  // the page's timers and late pictures
        outcome.finished = delegate->finished ? 1 : 0;
        const double before = seconds(CLOCK_MONOTONIC);
        render::Bitmap bitmap(view->bounds().size, 2);
        {
            render::Canvas canvas(bitmap);
            platform::ui::renderView(*view, canvas);
        }
        outcome.draw = seconds(CLOCK_MONOTONIC) - before;
        loop.removeObserver(observer);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    outcome.peakKB = usage.ru_maxrss;
    report(outcome);
    server.stop();
    thread.join();
}

// Forks, loads the page in the child, reads its outcome back through a pipe.
bool loadInChild(const std::string& html, Outcome& outcome) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        loadOne(html, [&](const Outcome& o) {
            const ssize_t written = write(fds[1], &o, sizeof o);
            _exit(written == ssize_t(sizeof o) ? 0 : 1);
        });
        _exit(1);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &outcome, sizeof outcome);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == ssize_t(sizeof outcome) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_HostilePage(benchmark::State& state, const std::string& html) {
    Outcome worst;
    for (auto _ : state) {
        Outcome o;
        if (!loadInChild(html, o)) {
            state.SkipWithError("the child ended without an outcome (crashed?)");
            return;
        }
        worst.longestTurn = std::max(worst.longestTurn, o.longestTurn);
        worst.longestTurnCPU = std::max(worst.longestTurnCPU, o.longestTurnCPU);
        worst.draw = std::max(worst.draw, o.draw);
        worst.peakKB = std::max(worst.peakKB, o.peakKB);
        worst.finished = o.finished;
    }
    state.counters["turn_ms"] = worst.longestTurn * 1000;
    state.counters["turn_cpu_ms"] = worst.longestTurnCPU * 1000;
    state.counters["draw_ms"] = worst.draw * 1000;
    state.counters["peak_MB"] = double(worst.peakKB) / 1024;
    state.counters["loaded"] = worst.finished;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> pages;
    for (const char* target : {"layout_fuzz", "web_page_fuzz", "style_fuzz"}) {
        const fs::path folder = fs::path(QEN_FUZZ_CORPUS_DIR) / target;
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("hostile-", 0) == 0 && entry.path().extension() == ".html")
                pages.push_back(entry.path());
        }
    }
    std::sort(pages.begin(), pages.end());
    for (const auto& path : pages) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string name =
            path.parent_path().filename().string() + "/" + path.filename().string();
        benchmark::RegisterBenchmark(name.c_str(), BM_HostilePage, text.str())
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
