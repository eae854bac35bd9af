#pragma once
// Writing a generated clip at build time (qen_clipgen's test clips, qen-ad-clips' ad clips): an
// MP4 file with H.264 video (libx264, veryfast, no B-frames, a key frame every second) and AAC
// sound (44100 Hz stereo, 32 kbit/s), both bit-exact, so that the same frames always give the
// same bytes. Not for the game: it links FFmpeg's libraries directly and runs on one thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace platform::media {

inline constexpr int kClipSampleRate = 44100;

// One YUV 4:2:0 picture to fill (BT.601, limited range: what decoders assume for a stream that
// says nothing). The chroma planes are width / 2 x height / 2.
struct ClipPicture {
    int width = 0;
    int height = 0;
    uint8_t* plane[3] = {};  // Y, U, V
    int stride[3] = {};
};

struct ClipFormat {
    int width = 0;   // even
    int height = 0;  // even
    int framesPerSecond = 0;
    int frames = 0;
    const char* crf = "30";  // libx264's quality
};

// Fills picture `index` (0-based; shown at index / framesPerSecond seconds).
using ClipPictureFill = std::function<void(ClipPicture& picture, int index)>;
// Fills `samples` (mono, -1..1, the same on both channels) from sample `first` on; the writer
// asks only for samples before the clip's end (frames / framesPerSecond seconds) and pads the
// last sound frame with silence.
using ClipSoundFill = std::function<void(int64_t first, std::span<float> samples)>;

// Writes the clip to `path`; false (with a line on stderr naming `program`) when an encoder is
// missing or a write fails. `path` may be left half written then. FFmpeg's own log is set to
// errors only.
bool writeClipFile(const std::filesystem::path& path,
                   const ClipFormat& format,
                   const ClipPictureFill& fillPicture,
                   const ClipSoundFill& fillSound,
                   const char* program);

}  // namespace platform::media
