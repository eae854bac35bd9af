/*
 * Turns the bytes of a web picture into frames and says which frame shows at a given moment.
 * Picture::decode picks a route by the format webPictureFormatOf finds, and GIF and WebP
 * animations both end in Picture::animation, where declared delays become the ones shown. Headers
 * are measured before pixels are allocated, and decoding is cut off by thread time. Playback keeps
 * no clock: frameAt and playsAfter work from the elapsed seconds they are given, and frameAt needs
 * at least one frame.
 */
#include "platform/render/Picture.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/render/PictureDecoders.h"

namespace platform::render {

namespace {

// WebP's container: "RIFF", a length, "WEBP".
bool isWebP(const Data& bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

// Side and area are bounded separately: 4096 x 1024 passes both, while 4096 x 1025 has allowed
// sides but more than 4,194,304 pixels.
bool withinScreen(int width, int height) {
    return width > 0 && height > 0 && width <= Image::kMaxPictureSide &&
           height <= Image::kMaxPictureSide && int64_t{width} * height <= Image::kMaxDecodedPixels;
}

// What a GIF's blocks say of its animation, walked without decoding: its frames (image
// descriptors whose data ends), each frame's delay and the loop count of its application
// extension. Malformed or cut-short bytes give the frames found before the fault.
struct GIFTiming {
    // One entry a frame, so its size is also the frame count that Picture::decode checks and hands
    // to the GIF decoder.
    std::vector<double> delays;  // seconds, as declared
    int plays = 1;               // 0: for ever
};

GIFTiming walkGIF(const Data& bytes) {
    GIFTiming timing;
    const uint8_t* b = bytes.data();
    const size_t n = bytes.size();
    if (n < 13) return timing;
    size_t at = 13;
    // A palette's low three bits N mean 2^(N+1) colours of 3 bytes: flags 0x80 skip 6 bytes, 0x87
    // skip 768.
    if (b[10] & 0x80) at += size_t{3} << ((b[10] & 7) + 1);
    double delay = 0;
    // Steps over data sub-blocks; false when the bytes end inside them.
    auto skipBlocks = [&]() {
        while (at < n) {
            const size_t size = b[at++];
            if (size == 0) return true;
            // May carry `at` past the end; the loop test then fails and the result is false, with
            // nothing read out of range.
            at += size;
        }
        return false;
    };
    while (at < n) {
        const uint8_t block = b[at++];
        if (block == 0x3b) break;
        if (block == 0x21) {
            if (at >= n) break;
            const uint8_t label = b[at++];
            // `at` stays on the size byte while the fields are read, so the skipBlocks below steps
            // over the whole extension. The delay is little-endian hundredths: bytes 5, 0 give
            // 0.05.
            if (label == 0xf9 && at + 5 <= n && b[at] == 4) {
                delay = (b[at + 2] | b[at + 3] << 8) / 100.0;
            } else if (label == 0xff && at + 12 <= n && b[at] == 11 &&
                       (std::memcmp(b + at + 1, "NETSCAPE2.0", 11) == 0 ||
                        std::memcmp(b + at + 1, "ANIMEXTS1.0", 11) == 0)) {
                const size_t sub = at + 12;
                if (sub + 4 <= n && b[sub] == 3 && b[sub + 1] == 1) {
                    const int loops = b[sub + 2] | b[sub + 3] << 8;
                    // The count is of repetitions after the first play.
                    timing.plays = loops == 0 ? 0 : loops + 1;
                }
            }
            if (!skipBlocks()) break;
        } else if (block == 0x2c) {
            if (at + 9 > n) break;
            const uint8_t flags = b[at + 8];
            at += 9;
            if (flags & 0x80) at += size_t{3} << ((flags & 7) + 1);
            ++at;  // the LZW code size
            // A frame counts only once its terminating empty sub-block is found; an image cut
            // short in its data adds no delay.
            if (at > n || !skipBlocks()) break;
            timing.delays.push_back(delay);
            // A delay belongs to the next image alone; one without its own control extension
            // declares 0.
            delay = 0;
        } else {
            break;
        }
    }
    return timing;
}

std::optional<Picture> stillOrNothing(std::optional<Image> image) {
    if (!image) return std::nullopt;
    return Picture(std::move(*image));
}

// Pixels a decoder writes straight into: a surface of ours, as libwebp's premultiplied BGRA
// is cairo's ARGB32 on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WebP pixels are written as BGRA");

// Decodes straight into the memory of a cairo surface. The caller must have passed the size
// through withinScreen, since the surface is allocated from it at once.
std::optional<Image> decodeStillWebP(const Data& bytes, int width, int height) {
    auto surface =
        detail::adoptSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (!surface) return std::nullopt;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    config.output.colorspace = MODE_bgrA;
    // The pixels stay the surface's: libwebp writes to them and WebPFreeDecBuffer leaves them
    // alone.
    config.output.is_external_memory = 1;
    const int stride = cairo_image_surface_get_stride(surface.get());
    config.output.u.RGBA.rgba = cairo_image_surface_get_data(surface.get());
    config.output.u.RGBA.stride = stride;
    // Cairo chooses the stride. For 5 x 3 pixels it is 20 bytes, so libwebp may write 60.
    config.output.u.RGBA.size = size_t(stride) * height;
    WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
    if (!decoder) return std::nullopt;
    // Fed in pieces, so that the time bound is looked at between them.
    constexpr size_t kPiece = 4096;
    const double started = detail::threadSeconds();
    // Suspended means more input is wanted. Empty input, input that ends early and a timeout all
    // leave this status, which is refused below.
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    // 10,000 bytes go in as 4096, 4096 and 1808; the min keeps the last piece inside the data.
    for (size_t at = 0; at < bytes.size() && status == VP8_STATUS_SUSPENDED; at += kPiece) {
        if (detail::threadSeconds() - started > Image::kMaxDecodingSeconds) break;
        status = WebPIAppend(decoder, bytes.data() + at, std::min(kPiece, bytes.size() - at));
    }
    WebPIDelete(decoder);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::nullopt;
    // Cairo must be told of pixels written behind its back before it draws from the surface.
    cairo_surface_mark_dirty(surface.get());
    return detail::imageOverSurface(std::move(surface), 1);
}

std::optional<Picture> decodeAnimatedWebP(const Data& bytes, int width, int height);

std::optional<Picture> decodeWebP(const Data& bytes) {
    detail::countDecoding();
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return {};
    if (!withinScreen(features.width, features.height)) return std::nullopt;
    if (features.has_animation) return decodeAnimatedWebP(bytes, features.width, features.height);
    return stillOrNothing(decodeStillWebP(bytes, features.width, features.height));
}

}  // namespace

// An animated WebP: each frame composed over the canvas by the demuxer's decoder.
namespace {
std::optional<Picture> decodeAnimatedWebP(const Data& bytes, int width, int height) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
    options.color_mode = MODE_bgrA;
    // threadSeconds counts the calling thread alone, so work on another thread would escape the
    // time bound.
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return std::nullopt;
    WebPAnimInfo info;
    std::vector<Picture::Frame> frames;
    int plays = 0;
    // The canvas must be the size withinScreen accepted, because the surfaces and the row copies
    // below are measured by it.
    if (WebPAnimDecoderGetInfo(decoder, &info) && int(info.canvas_width) == width &&
        int(info.canvas_height) == height && info.frame_count > 0) {
        // Past the bound only the first frame is kept.
        const uint32_t wanted =
            int64_t{info.frame_count} * width * height > Picture::kMaxAnimationPixels
                ? 1
                : info.frame_count;
        // WebP counts plays, not repetitions: 3 stays 3, where a GIF's 3 means 4. Zero remains for
        // ever.
        plays = wanted == 1 ? 1 : int(std::min<uint32_t>(info.loop_count, 1 << 16));
        const double started = detail::threadSeconds();
        int previous = 0;
        while (frames.size() < wanted && WebPAnimDecoderHasMoreFrames(decoder)) {
            if (detail::threadSeconds() - started > Image::kMaxDecodingSeconds) break;
            uint8_t* pixels = nullptr;
            int timestamp = 0;
            // The pixels belong to the decoder, which reuses them for the next frame, so they are
            // copied out. Failures in this loop break rather than return, so that the decoder is
            // still deleted.
            if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
            auto surface = detail::adoptSurface(
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
            if (!surface) break;
            uint8_t* target = cairo_image_surface_get_data(surface.get());
            const int stride = cairo_image_surface_get_stride(surface.get());
            // Row by row, since the decoder's rows are packed and cairo's may be padded.
            for (int y = 0; y < height; ++y)
                std::memcpy(target + size_t(y) * stride, pixels + size_t(y) * width * 4,
                            size_t(width) * 4);
            cairo_surface_mark_dirty(surface.get());
            auto image = detail::imageOverSurface(std::move(surface), 1);
            if (!image) break;
            // Timestamps mark the end of a frame: 5, 305 and 505 ms give 0.005, 0.3 and 0.2
            // seconds.
            frames.push_back({std::move(*image), std::max(0, timestamp - previous) / 1000.0});
            previous = timestamp;
        }
        // Frames cut short by time or bytes: what decoded plays, as a browser shows what came.
    }
    WebPAnimDecoderDelete(decoder);
    if (frames.empty()) return std::nullopt;
    if (frames.size() == 1) return Picture(std::move(frames.front().image));
    std::vector<Image> images;
    std::vector<double> delays;
    for (auto& f : frames) {
        images.push_back(std::move(f.image));
        delays.push_back(f.duration);
    }
    return Picture::animation(std::move(images), delays, plays);
}
}  // namespace

double browserFrameDelay(double declaredSeconds) {
    return declaredSeconds <= Picture::kShortestFrameDelay + 1e-9 ? Picture::kShortFrameDelay
                                                                  : declaredSeconds;
}

std::optional<WebPictureFormat> webPictureFormatOf(const Data& bytes) {
    if (auto format = pictureFormatOf(bytes)) {
        switch (*format) {
            case PictureFormat::PNG:
                return WebPictureFormat::PNG;
            case PictureFormat::JPEG:
                return WebPictureFormat::JPEG;
            case PictureFormat::GIF:
                return WebPictureFormat::GIF;
        }
    }
    if (isWebP(bytes)) return WebPictureFormat::WebP;
    if (detail::looksLikeSVG(bytes)) return WebPictureFormat::SVG;
    return std::nullopt;
}

// Applies the same size check to a WebP as decodeWebP does, but counts no decoding. For an
// animation the size is that of the canvas.
std::optional<WebPictureHeader> readWebPictureHeader(const Data& bytes) {
    const auto format = webPictureFormatOf(bytes);
    if (!format) return std::nullopt;
    if (*format == WebPictureFormat::WebP) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return {};
        if (!withinScreen(features.width, features.height)) return std::nullopt;
        return WebPictureHeader{*format, features.width, features.height};
    }
    if (*format == WebPictureFormat::SVG) return detail::readSVGHeader(bytes);
    auto header = readDecodablePictureHeader(bytes);
    if (!header) return std::nullopt;
    return WebPictureHeader{*format, header->width, header->height};
}

Picture::Picture(Image image) {
    frames_.push_back({std::move(image), 0});
    loops_ = 1;
}

Picture::Picture(std::vector<Frame> frames, int loops)
    : frames_(std::move(frames)), loops_(loops) {}

Picture Picture::animation(std::vector<Image> images,
                           const std::vector<double>& delays,
                           int plays) {
    // A missing delay counts as 0 and so becomes 0.1 seconds, extra delays are ignored, and a
    // negative play count becomes 0, for ever.
    std::vector<Frame> frames;
    for (size_t i = 0; i < images.size(); ++i)
        frames.push_back(
            {std::move(images[i]), browserFrameDelay(i < delays.size() ? delays[i] : 0)});
    return Picture(std::move(frames), std::max(plays, 0));
}

std::optional<Picture> Picture::decode(const Data& bytes) {
    const auto format = webPictureFormatOf(bytes);
    if (!format) return std::nullopt;
    switch (*format) {
        case WebPictureFormat::PNG:
        case WebPictureFormat::JPEG:
            return stillOrNothing(Image::fromData(bytes, 1));
        case WebPictureFormat::WebP:
            return decodeWebP(bytes);
        case WebPictureFormat::SVG:
            detail::countDecoding();
            return stillOrNothing(detail::decodeSVG(bytes));
        case WebPictureFormat::GIF:
            break;
    }
    // Walked before any decoding, because the frame count decides between a still and an
    // animation.
    const GIFTiming timing = walkGIF(bytes);
    auto header = readDecodablePictureHeader(bytes);
    if (!header) return std::nullopt;
    const int64_t pixels = int64_t{header->width} * header->height;
    // At 512 x 512, 64 frames make exactly 16,777,216 pixels and are allowed; 65 make 17,039,360
    // and fall back to a still.
    if (timing.delays.size() <= 1 || int64_t(timing.delays.size()) * pixels > kMaxAnimationPixels)
        return stillOrNothing(Image::fromData(bytes, 1));
    auto images = detail::decodeGIFFrames(bytes, timing.delays.size());
    if (!images) return std::nullopt;
    if (images->size() == 1) return Picture(std::move(images->front()));
    return animation(std::move(*images), timing.delays, timing.plays);
}

// Reduces the time to a place within one play, then walks the frames. With durations 0.1, 0.05 and
// 0.1 played twice, 0.26 becomes 0.01 and gives the first frame, and from 0.5 on the last frame is
// held.
const Image& Picture::frameAt(double elapsed) const {
    if (frames_.size() == 1 || elapsed <= 0) return frames_.front().image;
    double total = 0;
    for (const auto& f : frames_)
        total += f.duration;
    if (total <= 0) return frames_.front().image;
    if (loops_ > 0 && elapsed >= total * loops_) return frames_.back().image;
    double t = std::fmod(elapsed, total);
    for (const auto& f : frames_) {
        // A frame's end belongs to the next frame, so 0.1 already shows the second.
        if (t < f.duration) return f.image;
        t -= f.duration;
    }
    // Reached when rounding in the subtractions leaves t just past the last frame.
    return frames_.back().image;
}

bool Picture::playsAfter(double elapsed) const {
    if (frames_.size() <= 1) return false;
    if (loops_ == 0) return true;
    double total = 0;
    for (const auto& f : frames_)
        total += f.duration;
    // Strict, to match frameAt, which holds the last frame from exactly this moment.
    return elapsed < total * loops_;
}

int64_t Picture::pixels() const {
    int64_t sum = 0;
    for (const auto& f : frames_)
        sum += int64_t{f.image.pixelWidth()} * f.image.pixelHeight();
    return sum;
}

}  // namespace platform::render
