// A playable-like page drawing each frame on requestAnimationFrame: 300 sprites (pictures of
// other canvases, rotated and scaled), 50 paths and a line of text into a 320 x 480 canvas. One
// iteration is one frame on the view's frame clock (the virtual clock moved by a frame): the
// page's callback, its drawing, and the restyle and layout around it on the main thread.
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for the median.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace {

using platform::Clock;
using platform::Queue;
using platform::RunLoop;
using platform::web::WebView;
using platform::web::WebViewDelegate;

struct Loads : WebViewDelegate {
    void webViewDidFinishLoad(WebView&) override { finished++; }
    void didFailLoadWithError(WebView&, const platform::Error&) override { failed++; }
    int finished = 0;
    int failed = 0;
};

const char* const kPage = R"(<!DOCTYPE html>
<html><head><meta name="viewport" content="width=device-width, initial-scale=1">
<style>body { margin: 0 } canvas { display: block }</style></head>
<body><canvas id="stage" width="320" height="480"></canvas>
<script>
// Four sprite pictures, drawn once.
var pictures = [];
for (var p = 0; p < 4; p++) {
  var c = document.createElement('canvas');
  c.width = 32; c.height = 32;
  var g = c.getContext('2d');
  g.fillStyle = ['#e33', '#3a3', '#33e', '#ea3'][p];
  g.beginPath(); g.arc(16, 16, 14, 0, Math.PI * 2); g.fill();
  g.fillStyle = '#fff'; g.fillRect(10, 10, 6, 6);
  pictures.push(c);
}
var sprites = [];
for (var i = 0; i < 300; i++)
  sprites.push({x: (i * 37) % 320, y: (i * 53) % 480, vx: (i % 7) - 3, vy: (i % 5) - 2,
                a: i * 0.1, s: 0.5 + (i % 4) * 0.25, p: pictures[i % 4]});
var stage = document.getElementById('stage').getContext('2d');
var frames = 0;
function frame(now) {
  frames++;
  stage.setTransform(1, 0, 0, 1, 0, 0);
  stage.fillStyle = '#123';
  stage.fillRect(0, 0, 320, 480);
  for (var i = 0; i < sprites.length; i++) {
    var s = sprites[i];
    s.x = (s.x + s.vx + 320) % 320; s.y = (s.y + s.vy + 480) % 480; s.a += 0.05;
    var cos = Math.cos(s.a) * s.s, sin = Math.sin(s.a) * s.s;
    stage.setTransform(cos, sin, -sin, cos, s.x, s.y);
    stage.drawImage(s.p, -16, -16);
  }
  stage.setTransform(1, 0, 0, 1, 0, 0);
  stage.strokeStyle = '#9cf';
  stage.lineWidth = 2;
  for (var k = 0; k < 50; k++) {
    stage.beginPath();
    stage.moveTo((k * 13) % 320, 400);
    stage.bezierCurveTo(40 + k, 360 - k, 280 - k, 440 + (frames % 20), (k * 29) % 320, 470);
    stage.stroke();
  }
  stage.fillStyle = '#fff';
  stage.font = 'bold 18px sans-serif';
  stage.fillText('Score ' + frames * 10, 12, 28);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)";

// Runs what is due now on the main queue (a frame among it).
void settle() {
    bool done = false;
    Queue::main()->async([&] { Queue::main()->async([&] { done = true; }); });
    RunLoop::main().runUntil([&] { return done; }, 10);
}

void BM_CanvasSpritesFrame(benchmark::State& state) {
    Clock::useVirtual();
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Rect(0, 0, 320, 480));
    auto view = std::make_shared<WebView>(platform::ui::Rect(0, 0, 320, 480));
    auto loads = std::make_shared<Loads>();
    view->setDelegate(loads);
    window->addSubview(view);
    view->loadHTMLString(kPage, std::nullopt);
    RunLoop::main().runUntil([&] { return loads->finished + loads->failed > 0; }, 30);
    if (loads->finished == 0) {
        state.SkipWithError("the page did not load");
        return;
    }
    // The first frames make the engine's caches; the frames measured are the page's steady ones.
    for (int i = 0; i < 30; ++i) {
        Clock::advance(1.0 / 60);
        settle();
    }
    const int before = std::stoi(view->stringByEvaluatingJavaScriptFromString("frames"));
    for (auto _ : state) {
        Clock::advance(1.0 / 60);
        settle();
    }
    const int after = std::stoi(view->stringByEvaluatingJavaScriptFromString("frames"));
    // Every iteration must have been a frame of the page's.
    if (after - before != int(state.iterations())) state.SkipWithError("a frame did not run");
}
BENCHMARK(BM_CanvasSpritesFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
