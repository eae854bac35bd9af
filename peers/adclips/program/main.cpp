// qen-ad-clips: writes the advertised apps' ad clips (AdClip.h) into a folder at build time.
// Each is an MP4 file with H.264 video (libx264) and AAC sound, as ad videos are: 320 x 568,
// 30 frames a second, four seconds, a key frame every second, a soft two-note chime.
//
// Usage: qen-ad-clips OUTPUT_FOLDER

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

#include "peers/adclips/AdClip.h"
#include "platform/media/clips/ClipWriter.h"

namespace {

constexpr int kSampleRate = platform::media::kClipSampleRate;

uint8_t clampByte(double v) {
    return uint8_t(std::lround(std::fmin(255, std::fmax(0, v))));
}

// The bitmap's opaque ARGB pixels into the frame's YUV 4:2:0 planes (BT.601, limited range:
// what decoders assume for a stream that says nothing).
void convertFrame(const platform::render::Bitmap& bitmap, platform::media::ClipPicture& f) {
    const uint8_t* pixels = bitmap.data();
    auto rgbAt = [&](int x, int y, double& r, double& g, double& b) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(pixels + y * bitmap.stride() + 4 * x);
        r = ((p >> 16) & 0xff) / 255.0;
        g = ((p >> 8) & 0xff) / 255.0;
        b = (p & 0xff) / 255.0;
    };
    for (int y = 0; y < f.height; ++y) {
        uint8_t* line = f.plane[0] + y * f.stride[0];
        for (int x = 0; x < f.width; ++x) {
            double r, g, b;
            rgbAt(x, y, r, g, b);
            line[x] = clampByte(16 + 65.481 * r + 128.553 * g + 24.966 * b);
        }
    }
    for (int y = 0; y < f.height / 2; ++y) {
        uint8_t* u = f.plane[1] + y * f.stride[1];
        uint8_t* v = f.plane[2] + y * f.stride[2];
        for (int x = 0; x < f.width / 2; ++x) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    double pr, pg, pb;
                    rgbAt(2 * x + dx, 2 * y + dy, pr, pg, pb);
                    r += pr / 4;
                    g += pg / 4;
                    b += pb / 4;
                }
            u[x] = clampByte(128 - 37.797 * r - 74.203 * g + 112.0 * b);
            v[x] = clampByte(128 + 112.0 * r - 93.786 * g - 18.214 * b);
        }
    }
}

// Two soft notes, a fifth apart, each fading out.
double chimeAt(int64_t sample) {
    const double t = double(sample) / kSampleRate;
    const double note = std::fmod(t, 1.0);
    const double pitch = std::fmod(t, 2.0) < 1 ? 523.25 : 784.0;
    return 0.12 * std::exp(-4 * note) * std::sin(2 * M_PI * pitch * t);
}

bool writeClip(const std::filesystem::path& path, const peers::AdClipApp& app) {
    const int fps = peers::kAdClipFramesPerSecond;
    const platform::media::ClipFormat format{peers::kAdClipWidth, peers::kAdClipHeight, fps,
                                             fps * peers::kAdClipSeconds, "30"};
    return platform::media::writeClipFile(
        path, format,
        [&](platform::media::ClipPicture& picture, int index) {
            convertFrame(peers::adClipFrame(app, double(index) / fps), picture);
        },
        [](int64_t first, std::span<float> samples) {
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(chimeAt(first + int64_t(i)));
        },
        "qen-ad-clips");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qen-ad-clips OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    for (const peers::AdClipApp& app : peers::adClipApps()) {
        const std::filesystem::path target = out / app.file;
        std::filesystem::path partial = target;
        partial += ".part";
        if (!writeClip(partial, app)) {
            std::fprintf(stderr, "qen-ad-clips: cannot write %s\n", target.c_str());
            return 1;
        }
        std::filesystem::rename(partial, target, ec);
        if (ec) {
            std::fprintf(stderr, "qen-ad-clips: cannot write %s\n", target.c_str());
            return 1;
        }
    }
    return 0;
}
