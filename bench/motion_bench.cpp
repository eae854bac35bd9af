// One frame of the style stage's transitions and animations: the timeline moved, the moving
// elements restyled with their values at that time, the events taken. Measured on what a page
// may ask for: 1,000 elements each animating transform and opacity, 8,000 and 10,000 keyframes
// on one element, 20 boxes pulsing (what a rich ad moves), 1,000 boxes with extreme timings,
// and a transition restarted every frame. BM_MotionIdleAfterTheEnd then loads a page in a web
// view in a window whose animations and transitions all end within 0.5 s, and measures the
// main thread's CPU over the following seconds of real time against the same page standing
// still: once nothing moves the view runs no frames, so the two should cost the same.
// QEN_IDLE_SECONDS sets those seconds (10 by default).

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/IdleTime.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "platform/web/dom/Node.h"
#include "platform/web/style/Animations.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace {

using platform::web::dom::Document;
using platform::web::dom::Node;
using platform::web::style::DocumentAnimations;
using platform::web::style::StyleComputer;
using platform::web::style::StyleSheet;

struct MotionPage {
    Document document;
    StyleComputer computer{document};
    std::shared_ptr<StyleSheet> sheet;
    Node* body = nullptr;
    uint32_t next = 1;
    double now = 0;

    explicit MotionPage(int boxes, const std::string& css) {
        document.setObserver([this](const auto& m) { computer.mutated(m); });
        Node* html = element(&document.root(), "html");
        body = element(html, "body");
        for (int i = 0; i < boxes; ++i)
            document.setAttribute(element(body, "div"), "class", "box");
        sheet = StyleSheet::create(css, "http://127.0.0.1/");
        computer.setAuthorStyleSheets({sheet});
        computer.setViewport({320, 568, 2});
        frame();
        frame();
    }
    Node* element(Node* parent, const char* name) {
        Node* n = document.createNode(next++, Node::Type::Element, name);
        document.insertBefore(parent, n, nullptr);
        return n;
    }
    void frame() {
        now += 1.0 / 60;
        DocumentAnimations& animations = computer.animations();
        animations.setTime(now);
        for (uint32_t id : animations.movingElements())
            computer.markAnimated(*document.node(id));
        computer.updateStyle();
        benchmark::DoNotOptimize(animations.takeEvents());
    }
};

void runFrames(benchmark::State& state, MotionPage& page) {
    for (auto _ : state)
        page.frame();
}

void BM_MotionPulsingBoxes(benchmark::State& state) {
    MotionPage page(int(state.range(0)),
                    "@keyframes pulse { 0%, 100% { transform: scale(1); opacity: 1 }"
                    " 50% { transform: scale(1.1) rotate(5deg); opacity: 0.6 } }"
                    ".box { width: 40px; height: 40px; animation: pulse 1.2s ease-in-out "
                    "infinite }");
    runFrames(state, page);
}
BENCHMARK(BM_MotionPulsingBoxes)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

// 10,000 keyframes are more than a sheet keeps rules: the animation runs on what it kept.
void BM_MotionManyKeyframes(benchmark::State& state) {
    const int count = int(state.range(0));
    std::string css =
        ".box { position: absolute; animation: many 10s linear infinite }"
        "@keyframes many {";
    for (int i = 0; i < count; ++i)
        css += std::to_string(i * 100.0 / count) + "% { left: " + std::to_string(i) +
               "px; opacity: " + std::to_string((i % 10) / 10.0) + " }";
    css += "}";
    MotionPage page(1, css);
    runFrames(state, page);
}
BENCHMARK(BM_MotionManyKeyframes)->Arg(8000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 1,000 boxes at the ends of what timings say: no duration, 10^9 s, steps(1e9), delays of
// -10^9 s and 10^9 s, all infinite.
void BM_MotionExtremeTimings(benchmark::State& state) {
    MotionPage page(1000,
                    "@keyframes slide { from { transform: translateX(0); opacity: 1 }"
                    " to { transform: translateX(100px); opacity: 0.2 } }"
                    ".box { width: 10px; height: 10px; animation: slide 0s infinite both }"
                    ".box:nth-child(5n+1) { animation: slide 1000000000s linear infinite }"
                    ".box:nth-child(5n+2) { animation: slide 1s steps(1000000000) infinite }"
                    ".box:nth-child(5n+3) { animation: slide 1s linear -1000000000s infinite }"
                    ".box:nth-child(5n+4) { animation: slide 1s linear 1000000000s infinite "
                    "backwards }");
    runFrames(state, page);
}
BENCHMARK(BM_MotionExtremeTimings)->Unit(benchmark::kMicrosecond);

void BM_MotionTransitionRestartedEveryFrame(benchmark::State& state) {
    MotionPage page(1, ".box { transition: all 1s; width: 10px } .box.w { width: 20px }");
    Node* box = page.body->firstElementChild();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        page.document.setAttribute(box, "class", wide ? "box w" : "box");
        page.frame();
    }
}
BENCHMARK(BM_MotionTransitionRestartedEveryFrame)->Unit(benchmark::kMicrosecond);

struct IdleLoads : platform::web::WebViewDelegate {
    void webViewDidFinishLoad(platform::web::WebView&) override { finished++; }
    void didFailLoadWithError(platform::web::WebView&, const platform::Error&) override {
        failed++;
    }
    int finished = 0;
    int failed = 0;
};

// What an ad's intro moves, all of it over by 0.5 s: a fade filling forwards, a slide run three
// times, a grow filling both ways, a transition started by the first frame, a script animation.
const char* const kEndingMotion =
    "@keyframes fade { from { opacity: 0 } to { opacity: 1 } }"
    "@keyframes slide { from { left: 0px } to { left: 40px } }"
    "@keyframes grow { to { width: 300px } }"
    "#a { animation: fade 0.3s forwards }"
    "#b { animation: slide 0.1s linear 0.1s 3 }"
    "#c { animation: grow 0.2s ease-out both }"
    "#d { transition: width 0.25s } #d.on { width: 200px }";
const char* const kEndingScript =
    "document.getElementById('a').animate([{ transform: 'scale(1)' },"
    "{ transform: 'scale(1.2)' }], { duration: 400, fill: 'forwards' });"
    "requestAnimationFrame(function () { document.getElementById('d').className = 'on'; });";

// Arg 0: the page standing still; 1: the same page whose motion has ended.
void BM_MotionIdleAfterTheEnd(benchmark::State& state) {
    const bool moved = state.range(0) != 0;
    std::string page =
        "<!DOCTYPE html><html><head><meta name=\"viewport\" content=\"width=device-width\">"
        "<style>body { margin: 0; font: 16px sans-serif } div { position: relative; width: "
        "100px; height: 40px; margin: 8px; background: #36c; color: #fff }";
    if (moved) page += kEndingMotion;
    page += "</style></head><body>";
    for (const char* id : {"a", "b", "c", "d"})
        page += std::string("<div id=\"") + id + "\">Tap to play " + id + "</div>";
    page += "<script>";
    if (moved) page += kEndingScript;
    page += "</script></body></html>";

    auto window = std::make_shared<platform::ui::Window>(platform::ui::Rect(0, 0, 320, 480));
    auto view = std::make_shared<platform::web::WebView>(platform::ui::Rect(0, 0, 320, 480));
    auto loads = std::make_shared<IdleLoads>();
    view->setDelegate(loads);
    window->addSubview(view);
    view->loadHTMLString(page, std::nullopt);
    platform::RunLoop::main().runUntil([&] { return loads->finished + loads->failed > 0; }, 30);
    if (loads->finished == 0) {
        state.SkipWithError("the page did not load");
        return;
    }
    // Everything on the page has ended by now.
    bench::runFor(1);
    if (view->isAnimating()) {
        state.SkipWithError("the page still asks for frames after its motion ended");
        return;
    }
    const double seconds = bench::idleSeconds(10);
    for (auto _ : state) {
        const double thread = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double process = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        bench::runFor(seconds);
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] =
            100 * (bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread) / seconds;
        state.counters["process_cpu_percent"] =
            100 * (bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) / seconds;
    }
    if (view->isAnimating()) state.SkipWithError("the page asked for frames while idle");
}
BENCHMARK(BM_MotionIdleAfterTheEnd)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
