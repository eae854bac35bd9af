// qen_clipgen: writes the video clips that the media tests, the web view tests, the benchmarks
// and the peers play, at build time, so that no clip is ever downloaded. Each clip is an MP4
// file with H.264 video (libx264) and AAC sound, as ad videos are.
//
//   colors.mp4   320 x 568, 30 frames a second, 4 seconds, one colour per second (red, green,
//                blue, white), a key frame every second, a 440 Hz tone: pixels prove which
//                second is drawn. A few kilobytes.
//   motion.mp4   320 x 568, 30 frames a second, 6 seconds of moving gradients and shapes with
//                some texture: what a decoder of ad videos really works on (the benchmark).
//   tiny.mp4     32 x 32, 4 frames a second, 1 second of red: the smallest whole clip (the
//                fuzzers' seed).
//
// Usage: qen_clipgen OUTPUT_FOLDER

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

#include "platform/media/clips/ClipWriter.h"

namespace {

struct RGB {
    double r, g, b;  // 0..1
};

// The colour of each second of colors.mp4; the tests keep the same table.
constexpr RGB kSecondColors[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};

struct Clip {
    const char* name;
    int width;
    int height;
    int fps;
    int seconds;
    bool motion;
    const char* crf;
};

uint8_t clampByte(double v) {
    return uint8_t(std::lround(std::fmin(255, std::fmax(0, v))));
}

// BT.601, limited range: what decoders assume for a stream that says nothing.
void toYUV(RGB c, uint8_t& y, uint8_t& u, uint8_t& v) {
    y = clampByte(16 + 65.481 * c.r + 128.553 * c.g + 24.966 * c.b);
    u = clampByte(128 - 37.797 * c.r - 74.203 * c.g + 112.0 * c.b);
    v = clampByte(128 + 112.0 * c.r - 93.786 * c.g - 18.214 * c.b);
}

void fillFrame(platform::media::ClipPicture& f, const Clip& clip, int index) {
    if (!clip.motion) {
        uint8_t y, u, v;
        toYUV(kSecondColors[(index / clip.fps) % 4], y, u, v);
        for (int row = 0; row < f.height; ++row)
            std::fill_n(f.plane[0] + row * f.stride[0], f.width, y);
        for (int row = 0; row < f.height / 2; ++row) {
            std::fill_n(f.plane[1] + row * f.stride[1], f.width / 2, u);
            std::fill_n(f.plane[2] + row * f.stride[2], f.width / 2, v);
        }
        return;
    }
    // Gradients that drift, a ball that moves and a fine texture that changes every frame.
    double t = double(index) / clip.fps;
    double bx = f.width * (0.5 + 0.4 * std::sin(t * 1.7));
    double by = f.height * (0.5 + 0.4 * std::cos(t * 1.1));
    uint32_t seed = 2463534242u + uint32_t(index) * 7919u;
    for (int row = 0; row < f.height; ++row) {
        uint8_t* line = f.plane[0] + row * f.stride[0];
        for (int col = 0; col < f.width; ++col) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            double d = std::hypot(col - bx, row - by);
            double base = 60 + 50 * std::sin((col + row * 0.5) / 23.0 + t * 2) +
                          40 * std::cos(row / 31.0 - t * 3);
            if (d < 40) base = 220 - d;
            line[col] = clampByte(base + double(seed % 9) - 4);
        }
    }
    for (int row = 0; row < f.height / 2; ++row) {
        uint8_t* u = f.plane[1] + row * f.stride[1];
        uint8_t* v = f.plane[2] + row * f.stride[2];
        for (int col = 0; col < f.width / 2; ++col) {
            u[col] = clampByte(128 + 60 * std::sin(col / 17.0 + t));
            v[col] = clampByte(128 + 60 * std::cos(row / 19.0 - t * 1.3));
        }
    }
}

bool writeClip(const std::filesystem::path& path, const Clip& clip) {
    const platform::media::ClipFormat format{clip.width, clip.height, clip.fps,
                                             clip.fps * clip.seconds, clip.crf};
    return platform::media::writeClipFile(
        path, format,
        [&](platform::media::ClipPicture& picture, int index) { fillFrame(picture, clip, index); },
        [](int64_t first, std::span<float> samples) {
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(0.2 * std::sin(2 * M_PI * 440 * double(first + int64_t(i)) /
                                                  platform::media::kClipSampleRate));
        },
        "qen_clipgen");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qen_clipgen OUTPUT_FOLDER\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    const Clip clips[] = {
        {"colors.mp4", 320, 568, 30, 4, false, "30"},
        {"motion.mp4", 320, 568, 30, 6, true, "26"},
        {"tiny.mp4", 32, 32, 4, 1, false, "30"},
    };
    for (const Clip& clip : clips) {
        std::filesystem::path target = out / clip.name;
        std::filesystem::path partial = target;
        partial += ".part";
        if (!writeClip(partial, clip)) {
            std::fprintf(stderr, "qen_clipgen: cannot write %s\n", target.c_str());
            return 1;
        }
        std::filesystem::rename(partial, target);
    }
    return 0;
}
