// One frame of the style stage's transitions and animations: the timeline moved, the moving
// elements restyled with their values at that time, the events taken. Measured on what a page
// may ask for: 1,000 elements each animating transform and opacity, 8,000 and 10,000 keyframes
// on one element, 20 boxes pulsing (what a rich ad moves), 1,000 boxes with extreme timings,
// and a transition restarted every frame.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
