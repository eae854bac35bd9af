#include "platform/render/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/render/PictureDecoders.h"
#include "platform/render/Surfaces.h"

namespace platform::render {

namespace {

struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufRef = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// The loader is fed this much at a time, so that the time bound is looked at between pieces.
constexpr size_t kDecodingPiece = 4096;

const char* pixbufLoaderType(PictureFormat format) {
    switch (format) {
        case PictureFormat::PNG:
            return "png";
        case PictureFormat::JPEG:
            return "jpeg";
        case PictureFormat::GIF:
            return "gif";
    }
    return "png";
}

// CPU seconds the calling thread has used: a loaded machine does not make a decoder look slow.
double decodingThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The scans (start-of-scan markers) of a JPEG, found by walking its marker segments and
// stepping over each scan's entropy-coded data (ITU T.81, B.1.1 and B.2): no pixel is decoded.
// Counts what the bytes hold, however malformed; the decoder judges the rest. Bytes between
// segments are stepped over as the decoder does, so no scan hides behind them.
int64_t jpegScanCount(const Data& bytes) {
    const uint8_t* b = bytes.data();
    const size_t n = bytes.size();
    int64_t scans = 0;
    size_t at = 2;  // after the start-of-image marker
    while (at + 1 < n) {
        if (b[at] != 0xff) {
            ++at;
            continue;
        }
        const uint8_t marker = b[at + 1];
        if (marker == 0xff) {  // a fill byte
            ++at;
            continue;
        }
        if (marker == 0xd9) return scans;  // end of image
        if (marker <= 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;  // a stuffed zero, or a marker without a segment
            continue;
        }
        if (at + 3 >= n) return scans;
        const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
        if (length < 2) return scans;
        at += 2 + length;
        if (marker != 0xda) continue;
        ++scans;
        // The scan's data runs to the next marker that is neither a stuffed 0xff nor a restart.
        while (at + 1 < n &&
               !(b[at] == 0xff && b[at + 1] != 0 && !(b[at + 1] >= 0xd0 && b[at + 1] <= 0xd7)))
            ++at;
    }
    return scans;
}

// What the loader is told as it reads the header.
struct HeaderWatch {
    int64_t jpegScans = 0;
    bool headerOnly = false;
    std::optional<PictureHeader> header;
    PictureFormat format = PictureFormat::PNG;
};

// Whether a picture of that size may be decoded.
bool decodingIsBounded(const HeaderWatch& watch, int width, int height) {
    if (width <= 0 || height <= 0 || width > Image::kMaxPictureSide ||
        height > Image::kMaxPictureSide)
        return false;
    const int64_t pixels = int64_t{width} * height;
    if (pixels > Image::kMaxDecodedPixels) return false;
    return std::max<int64_t>(watch.jpegScans, 1) * pixels <=
           Image::kMaxDecodingPasses * Image::kMaxDecodedPixels;
}

// The loader's "size-prepared": the size read from the header, before any pixel is made.
void pictureSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto& watch = *static_cast<HeaderWatch*>(data);
    if (width > 0 && height > 0) watch.header = PictureHeader{watch.format, width, height};
    if (watch.headerOnly || !decodingIsBounded(watch, width, height))
        gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Feeds the bytes to the format's own loader and closes it. Told the picture's size from its
// header, before the pixels are allocated, the loader records it and, when the size is beyond
// the bounds or only the header was wanted, is given a size of zero, which makes it give up.
// Null when the bytes are no picture, are refused, or took too long.
// With `animation`, the loader's animation is handed over there too (a reference of its own).
PixbufRef runPixbufLoader(const Data& bytes,
                          HeaderWatch& watch,
                          GdkPixbufAnimation** animation = nullptr) {
    auto format = pictureFormatOf(bytes);
    if (!format) return nullptr;
    watch.format = *format;
    if (*format == PictureFormat::JPEG && !watch.headerOnly) watch.jpegScans = jpegScanCount(bytes);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(pixbufLoaderType(*format), nullptr);
    if (!loader) return nullptr;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(pictureSizePrepared), &watch);
    GError* error = nullptr;
    const double started = decodingThreadSeconds();
    bool ok = true;
    bool stopped = false;
    for (size_t at = 0; ok && at < bytes.size(); at += kDecodingPiece) {
        if (watch.headerOnly ? watch.header.has_value()
                             : decodingThreadSeconds() - started > Image::kMaxDecodingSeconds) {
            stopped = true;
            break;
        }
        ok = gdk_pixbuf_loader_write(loader, bytes.data() + at,
                                     std::min(kDecodingPiece, bytes.size() - at), &error);
    }
    // A failed write closes the loader itself; closing it again would be an error.
    if (ok) ok = gdk_pixbuf_loader_close(loader, &error) && !stopped;
    g_clear_error(&error);
    PixbufRef result;
    if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
        // Camera pictures carry their orientation apart from the pixels.
        result.reset(gdk_pixbuf_apply_embedded_orientation(pixbuf));
        if (animation) {
            *animation = gdk_pixbuf_loader_get_animation(loader);
            if (*animation) g_object_ref(*animation);
        }
    }
    g_object_unref(loader);
    return result;
}

thread_local int64_t decodesOnThread = 0;

PixbufRef decodePixbuf(const Data& bytes) {
    ++decodesOnThread;
    HeaderWatch watch;
    return runPixbufLoader(bytes, watch);
}

detail::SurfaceRef surfaceFromPixbuf(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        return nullptr;
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels < (hasAlpha ? 4 : 3)) return nullptr;
    auto surface =
        detail::adoptSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (!surface) return nullptr;
    const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
    const int sourceStride = gdk_pixbuf_get_rowstride(pixbuf);
    unsigned char* target = cairo_image_surface_get_data(surface.get());
    const int targetStride = cairo_image_surface_get_stride(surface.get());
    auto premultiply = [](unsigned c, unsigned a) { return (c * a + 127) / 255; };
    for (int y = 0; y < height; ++y) {
        const guchar* in = source + size_t(y) * sourceStride;
        unsigned char* out = target + size_t(y) * targetStride;
        for (int x = 0; x < width; ++x, in += channels, out += 4) {
            const unsigned a = hasAlpha ? in[3] : 255;
            const uint32_t argb = (a << 24) | (premultiply(in[0], a) << 16) |
                                  (premultiply(in[1], a) << 8) | premultiply(in[2], a);
            std::memcpy(out, &argb, sizeof argb);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

}  // namespace

namespace detail {

std::optional<std::vector<Image>> decodeGIFFrames(const Data& bytes, size_t frames) {
    if (pictureFormatOf(bytes) != PictureFormat::GIF || frames == 0) return std::nullopt;
    ++decodesOnThread;
    HeaderWatch watch;
    GdkPixbufAnimation* animation = nullptr;
    PixbufRef first = runPixbufLoader(bytes, watch, &animation);
    if (!first || !animation) {
        if (animation) g_object_unref(animation);
        return std::nullopt;
    }
    std::vector<Image> images;
    // The loader's iterator composes each frame over the ones before it; stepping its clock by
    // each frame's own delay (as the loader took it) walks the frames one by one.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal time{0, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
    const double started = decodingThreadSeconds();
    for (size_t i = 0; i < frames; ++i) {
        if (decodingThreadSeconds() - started > Image::kMaxDecodingSeconds) break;
        GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
        auto surface = pixbuf ? surfaceFromPixbuf(pixbuf) : nullptr;
        if (!surface) break;
        auto image = imageOverSurface(std::move(surface), 1);
        if (!image) break;
        images.push_back(std::move(*image));
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        if (delay < 0) break;
        g_time_val_add(&time, glong(delay) * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &time);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iter);
    g_object_unref(animation);
    if (images.empty()) return std::nullopt;
    return images;
}

std::optional<Image> imageOverSurface(SurfaceRef surface, double scale) {
    if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    const uint8_t* pixels = cairo_image_surface_get_data(surface.get());
    const int width = cairo_image_surface_get_width(surface.get());
    const int height = cairo_image_surface_get_height(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    return Image::wrappingPixels(std::move(surface), pixels, width, height, stride, scale);
}

double threadSeconds() {
    return decodingThreadSeconds();
}

void countDecoding() {
    ++decodesOnThread;
}

}  // namespace detail

Image::Image(std::shared_ptr<cairo_surface_t> surface, double scale)
    : surface_(std::move(surface)), scale_(scale > 0 ? scale : 1) {}

std::optional<Image> Image::fromFile(const std::filesystem::path& path, double scale) {
    auto bytes = files::readData(path);
    if (!bytes) return std::nullopt;
    return fromData(*bytes, scale);
}

std::optional<Image> Image::fromData(const Data& bytes, double scale) {
    PixbufRef pixbuf = decodePixbuf(bytes);
    if (!pixbuf) return std::nullopt;
    auto surface = surfaceFromPixbuf(pixbuf.get());
    if (!surface) return std::nullopt;
    return Image(std::move(surface), scale);
}

int Image::pixelWidth() const {
    return cairo_image_surface_get_width(surface_.get());
}
int Image::pixelHeight() const {
    return cairo_image_surface_get_height(surface_.get());
}
std::optional<Image> Image::wrappingPixels(std::shared_ptr<const void> owner,
                                           const uint8_t* pixels,
                                           int width,
                                           int height,
                                           int stride,
                                           double scale) {
    if (!pixels || width <= 0 || height <= 0 ||
        stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) || stride % 4 != 0) {
        return std::nullopt;
    }
    // cairo only reads the pixels of an image surface that nobody draws into.
    auto surface = detail::adoptSurface(cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride));
    if (!surface) return std::nullopt;
    static cairo_user_data_key_t key;
    auto* keep = new std::shared_ptr<const void>(std::move(owner));
    if (cairo_surface_set_user_data(surface.get(), &key, keep, [](void* p) {
            delete static_cast<std::shared_ptr<const void>*>(p);
        }) != CAIRO_STATUS_SUCCESS) {
        delete keep;
        return std::nullopt;
    }
    return Image(std::move(surface), scale > 0 ? scale : 1);
}

int64_t Image::decodesOnThisThread() {
    return decodesOnThread;
}

Size Image::size() const {
    return {pixelWidth() / scale_, pixelHeight() / scale_};
}

Color Image::pixelAt(int x, int y) const {
    return detail::readPixel(surface_.get(), x, y);
}

Data Image::pngData() const {
    return detail::encodePNG(surface_.get());
}

Data Image::jpegData(double quality) const {
    const int width = pixelWidth();
    const int height = pixelHeight();
    PixbufRef pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, height));
    if (!pixbuf) return Data();
    guchar* target = gdk_pixbuf_get_pixels(pixbuf.get());
    const int targetStride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const unsigned char* source = cairo_image_surface_get_data(surface_.get());
    const int sourceStride = cairo_image_surface_get_stride(surface_.get());
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = source + size_t(y) * sourceStride;
        guchar* out = target + size_t(y) * targetStride;
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            uint32_t argb;
            std::memcpy(&argb, in, sizeof argb);
            // Premultiplied colour over black: the alpha channel simply drops.
            out[0] = (argb >> 16) & 0xff;
            out[1] = (argb >> 8) & 0xff;
            out[2] = argb & 0xff;
        }
    }
    const std::string level = std::to_string(std::clamp(int(quality * 100 + 0.5), 0, 100));
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    Data jpeg;
    if (gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &length, "jpeg", &error, "quality",
                                  level.c_str(), nullptr)) {
        jpeg = Data(buffer, length);
    }
    g_clear_error(&error);
    g_free(buffer);
    return jpeg;
}

bool decodesAsImage(const Data& bytes) {
    return decodePixbuf(bytes) != nullptr;
}

std::optional<PictureFormat> pictureFormatOf(const Data& bytes) {
    static constexpr uint8_t kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr uint8_t kJPEG[] = {0xff, 0xd8, 0xff};
    const uint8_t* b = bytes.data();
    const size_t n = bytes.size();
    if (n >= sizeof kPNG && std::memcmp(b, kPNG, sizeof kPNG) == 0) return PictureFormat::PNG;
    if (n >= sizeof kJPEG && std::memcmp(b, kJPEG, sizeof kJPEG) == 0) return PictureFormat::JPEG;
    if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return PictureFormat::GIF;
    return std::nullopt;
}

std::optional<PictureHeader> readPictureHeader(const Data& bytes) {
    HeaderWatch watch;
    watch.headerOnly = true;
    runPixbufLoader(bytes, watch);
    return watch.header;
}

std::optional<PictureHeader> readDecodablePictureHeader(const Data& bytes) {
    auto header = readPictureHeader(bytes);
    if (!header) return std::nullopt;
    HeaderWatch watch;
    if (header->format == PictureFormat::JPEG) watch.jpegScans = jpegScanCount(bytes);
    if (!decodingIsBounded(watch, header->width, header->height)) return std::nullopt;
    return header;
}

}  // namespace platform::render
