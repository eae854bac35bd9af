// Decoding pictures as a hostile server would send them, each until it is decoded or refused:
// the most pixels a screen can use (a PNG and a GIF), a few bytes of GIF declaring 31 million
// pixels, 883 scans of a large and of a small progressive JPEG, and a blurred SVG of 4000 x 4000
// (no picture format of ours). Each should take well under a second; the decoder's own bound is
// half a second of its thread's time.
//
// Then inline SVG documents drawn to a 300 x 300 box, as the web view draws them on its main
// thread, each at what its bounds allow: 120 blurred circles, 120 turbulences of ten octaves,
// a morphology of the widest radius, a run of text as long as allowed, as many elements as
// allowed, a path of 250 curves crossing each other, as many dashes as allowed. Each should take at
// most 100 ms.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "platform/render/Image.h"
#include "platform/render/Picture.h"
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

std::string repeated(int n, const std::function<std::string(int)>& part) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += part(i);
    return out;
}

void drawInline(benchmark::State& state, const std::string& body) {
    const std::string document = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" )"
                                 R"(height="300">)" +
                                 body + "</svg>";
    int64_t drawn = 0;
    for (auto _ : state) {
        auto image = platform::render::drawSVGDocument(document, 300, 300);
        drawn += image.has_value();
        if (image) state.counters["pixels"] = double(image->pixelWidth()) * image->pixelHeight();
        benchmark::DoNotOptimize(image);
    }
    state.counters["drawn"] = benchmark::Counter(double(drawn), benchmark::Counter::kAvgIterations);
}

void BM_InlineSVG120BlurredCircles(benchmark::State& state) {
    drawInline(state, R"(<filter id="f"><feGaussianBlur stdDeviation="50"/></filter>)" +
                          repeated(120, [](int i) {
                              return "<circle cx=\"" + std::to_string(i) +
                                     R"~(" cy="150" r="100" fill="red" filter="url(#f)"/>)~";
                          }));
}
void BM_InlineSVG120Turbulences(benchmark::State& state) {
    drawInline(
        state,
        R"(<filter id="f"><feTurbulence numOctaves="10"/></filter>)" + repeated(120, [](int) {
            return std::string(R"~(<rect width="300" height="300" filter="url(#f)"/>)~");
        }));
}
void BM_InlineSVGAWideMorphology(benchmark::State& state) {
    drawInline(state, R"(<filter id="f"><feMorphology radius="32"/></filter>)"
                      R"~(<rect width="300" height="300" filter="url(#f)"/>)~");
}
void BM_InlineSVGLongestTextRun(benchmark::State& state) {
    drawInline(state, "<text y=\"20\">" + std::string(740, 'W') + "</text>");
}
void BM_InlineSVGMostElements(benchmark::State& state) {
    drawInline(state, repeated(1700, [](int i) {
                   return "<rect x=\"" + std::to_string(i % 290) + "\" y=\"" +
                          std::to_string(i * 7 % 290) + R"(" width="10" height="10" fill="red"/>)";
               }));
}
void BM_InlineSVG250SelfCrossingCurves(benchmark::State& state) {
    std::string path = "M0 0";
    for (int i = 0; i < 250; ++i)
        path +=
            " C" + std::to_string(i % 300) + " 0 300 300 " + std::to_string(i * 7 % 300) + " 150";
    drawInline(state, R"(<path fill="red" d=")" + path + R"("/>)");
}
void BM_InlineSVGMostDashes(benchmark::State& state) {
    drawInline(state, R"(<circle cx="150" cy="150" r="100" fill="none" stroke="red" )"
                      R"(stroke-dasharray=".0036"/>)");
}

BENCHMARK(BM_PNGAtTheMostPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFAtTheMostPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFOf5600x5600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_883ScansOfALargeJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_883ScansOfASmallJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurredSVGOf4000x4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineSVG120BlurredCircles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineSVG120Turbulences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineSVGAWideMorphology)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineSVGLongestTextRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineSVGMostElements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineSVG250SelfCrossingCurves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineSVGMostDashes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
