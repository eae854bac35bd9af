// Decoding pictures as a hostile server would send them, each until it is decoded or refused:
// the most pixels a screen can use (a PNG and a GIF), a few bytes of GIF declaring 31 million
// pixels, 883 scans of a large and of a small progressive JPEG, and a blurred SVG of 4000 x 4000
// (no picture format of ours). Each should take well under a second; the decoder's own bound is
// half a second of its thread's time.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/render/Image.h"
#include "platform/render/PictureTestSupport.h"

namespace {

using platform::Data;
using platform::render::Image;
namespace pictures = platform::render::testing;

void decode(benchmark::State& state, const Data& bytes) {
    int64_t decoded = 0;
    for (auto _ : state) {
        auto image = Image::fromData(bytes, 1);
        decoded += image.has_value();
        benchmark::DoNotOptimize(image);
    }
    state.counters["decoded"] =
        benchmark::Counter(double(decoded), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_PNGAtTheMostPixels(benchmark::State& state) {
    decode(state, pictures::blackBitmapPNG(2048, 2048));
}
void BM_GIFAtTheMostPixels(benchmark::State& state) {
    decode(state, pictures::oneColourGIF(2048, 2048));
}
void BM_GIFOf5600x5600(benchmark::State& state) {
    decode(state, pictures::oneColourGIF(5600, 5600));
}
void BM_883ScansOfALargeJPEG(benchmark::State& state) {
    decode(state, pictures::zeroProgressiveJPEG(1024, 1024, 13));
}
void BM_883ScansOfASmallJPEG(benchmark::State& state) {
    decode(state, pictures::zeroProgressiveJPEG(128, 128, 13));
}
void BM_BlurredSVGOf4000x4000(benchmark::State& state) {
    decode(state, Data::fromString(
                      R"(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="4000">)"
                      R"(<filter id="f"><feGaussianBlur stdDeviation="400"/></filter>)"
                      R"svg(<rect width="4000" height="4000" fill="red" filter="url(#f)"/>)svg"
                      R"(</svg>)"));
}

BENCHMARK(BM_PNGAtTheMostPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFAtTheMostPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFOf5600x5600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_883ScansOfALargeJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_883ScansOfASmallJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurredSVGOf4000x4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
