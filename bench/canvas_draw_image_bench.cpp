// drawImage alone, without the page around it: 300 sprites (32 x 32 pictures, rotated and
// scaled as a game moves them) drawn into a 320 x 480 canvas, by the context's own sampler and
// by cairo (the path every other drawing takes). One iteration is one frame's sprites.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "platform/web/canvas/CanvasRenderingContext2D.h"

namespace {

using platform::web::canvas::CanvasMemory;
using platform::web::canvas::CanvasRenderingContext2D;
using platform::web::canvas::FillRule;

void BM_DrawImageSprites(benchmark::State& state) {
    auto memory = std::make_shared<CanvasMemory>();
    CanvasRenderingContext2D picture(memory, 32, 32);
    picture.setFillColor("#e33");
    picture.path().arc(16, 16, 14, 0, 2 * M_PI, false);
    picture.fill(FillRule::NonZero);
    picture.setFillColor("#fff");
    picture.fillRect(10, 10, 6, 6);
    const auto sprite = picture.snapshot();
    CanvasRenderingContext2D stage(memory, 320, 480);
    stage.setOwnPictureSampler(state.range(0) != 0);
    double turn = 0;
    for (auto _ : state) {
        turn += 0.05;
        for (int i = 0; i < 300; ++i) {
            const double a = i * 0.1 + turn, s = 0.5 + (i % 4) * 0.25;
            const double cos = std::cos(a) * s, sin = std::sin(a) * s;
            stage.setTransform(cos, sin, -sin, cos, (i * 37) % 320, (i * 53) % 480);
            stage.drawImage(*sprite, 0, 0, 32, 32, -16, -16, 32, 32);
        }
    }
}
// 1: the context's sampler; 0: cairo.
BENCHMARK(BM_DrawImageSprites)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
