#pragma once
// A decoded picture: immutable pixels plus the scale at which they are drawn (pixels per point).
// Copies are cheap and share the pixels. Images are made by decoding PNG, JPEG or GIF bytes (a
// GIF gives its first frame); a file or bytes that do not decode give nullopt, never a crash.
//
// Only those three formats are decoded: bytes are recognised by their signature before any
// decoder runs, and anything else (SVG, BMP, TIFF, ...) is no picture. Pictures come from other
// people's servers, so decoding is bounded: a picture whose header declares more than a screen
// can use is refused before any pixel is made, a JPEG whose scans would redraw it more often
// than kMaxDecodingPasses full pictures is refused from its markers, and a decoder still busy
// after kMaxDecodingSeconds of the thread's time gives up. Any bytes thus decode in well under a
// second and under 64 MB.
//
// The scale is the loader's to say: the bundle's pictures are drawn at kPictureScale, so a
// 200 x 100 pixel picture is 100 x 50 points; bytes that arrived over the network are usually
// drawn at scale 1. An image may be used from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Sanitizers.h"
#include "platform/render/Color.h"
#include "platform/render/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::render {

class Image {
  public:
    // Pixels per point of the pictures in the app's bundle.
    static constexpr double kPictureScale = 2;

    // What a screen can use: the longest side and the most pixels a picture may decode to
    // (16 MiB of pixels). A few bytes of a header can declare any size.
    static constexpr int kMaxPictureSide = 4096;
    static constexpr int64_t kMaxDecodedPixels = int64_t{2048} * 2048;
    // A progressive JPEG is drawn again after each of its scans: at most this many whole
    // pictures' worth of drawing (scans times pixels) is accepted.
    static constexpr int64_t kMaxDecodingPasses = 12;
    // CPU time of the decoding thread after which a decoder still at work is stopped; it
    // stands for an amount of work, so a sanitizer build allows as many times longer.
    static constexpr double kMaxDecodingSeconds = 0.5 * platform::kSanitizerSlowdown;

    // `scale` > 0; anything else is taken as 1. nullopt for data that is no PNG, JPEG or GIF,
    // or one beyond the bounds above (refused from its header, before any pixel is decoded).
    static std::optional<Image> fromFile(const std::filesystem::path& path, double scale);
    static std::optional<Image> fromData(const Data& bytes, double scale);
    // Over pixels in the Bitmap format (premultiplied ARGB, native-endian 32-bit words) without
    // copying them, such as a decoded video frame; `owner` keeps them alive while the image or
    // a drawing of it needs them. nullopt for a size or stride that does not fit.
    static std::optional<Image> wrappingPixels(std::shared_ptr<const void> owner,
                                               const uint8_t* pixels,
                                               int width,
                                               int height,
                                               int stride,
                                               double scale);

    Size size() const;  // in points
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return scale_; }

    // The pixel at (x, y), unpremultiplied; clear outside the image.
    Color pixelAt(int x, int y) const;

    // Encodings of the pixels. PNG keeps the alpha channel; JPEG (quality 0..1) has none, so
    // translucent pixels come out darkened towards black. Empty when encoding failed.
    Data pngData() const;
    Data jpegData(double quality) const;

    // How many pictures the calling thread has decoded (fromData, fromFile, decodesAsImage),
    // whether they decoded or not: for tests that keep decoding off a thread.
    static int64_t decodesOnThisThread();

    // The cairo surface of the pixels, for drawing this class has no call for (the web view's
    // 2-D canvas). Read only: the pixels may be shared.
    cairo_surface_t* cairoSurface() const { return surface_.get(); }

  private:
    friend class Canvas;
    Image(std::shared_ptr<cairo_surface_t> surface, double scale);

    std::shared_ptr<cairo_surface_t> surface_;
    double scale_;
};

// Whether the bytes decode as a picture.
bool decodesAsImage(const Data& bytes);

enum class PictureFormat { PNG, JPEG, GIF };

// The format the bytes begin as (its signature), or nullopt for any other bytes.
std::optional<PictureFormat> pictureFormatOf(const Data& bytes);

// What a picture's header declares, read without decoding any pixel and whatever its size:
// for keeping a picture as the bytes it came as. nullopt for bytes that are no PNG, JPEG or GIF
// or whose header declares no size.
struct PictureHeader {
    PictureFormat format;
    int width;
    int height;
};
std::optional<PictureHeader> readPictureHeader(const Data& bytes);

// The header of a picture that Image::fromData would go on to decode, as far as its header and
// markers tell (its size, and a JPEG's scans, within Image's bounds), read without decoding any
// pixel: for knowing a picture's size before its pixels are needed. The pixels may still fail to
// decode. nullopt for bytes readPictureHeader refuses, or that fromData refuses from their header.
std::optional<PictureHeader> readDecodablePictureHeader(const Data& bytes);

}  // namespace platform::render
