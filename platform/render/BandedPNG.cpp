#include "platform/render/BandedPNG.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Files.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Surfaces.h"

namespace platform::render {

namespace {

// Rows of a band, in points: whole points, so that each band starts on a whole pixel at any
// scale whose band height in pixels is whole.
constexpr double kBandPoints = 64;

// libpng reports errors by a long jump to the last setjmp: each step sets its own, in a
// function that holds nothing needing destruction.
class PNGRowWriter {
  public:
    PNGRowWriter() {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PNGRowWriter() { png_destroy_write_struct(&png_, &info_); }
    PNGRowWriter(const PNGRowWriter&) = delete;
    PNGRowWriter& operator=(const PNGRowWriter&) = delete;

    bool begin(int width, int height) {
        if (!png_ || !info_) return false;
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_write_fn(png_, &bytes_, append, nullptr);
        png_set_IHDR(png_, info_, png_uint_32(width), png_uint_32(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png_, info_);
        return true;
    }
    // One row of unpremultiplied 8-bit red, green, blue and alpha.
    bool row(const uint8_t* rgba) {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_write_row(png_, rgba);
        return true;
    }
    bool end() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_write_end(png_, info_);
        return true;
    }
    const Data& bytes() const { return bytes_; }

  private:
    static void append(png_structp png, png_bytep data, size_t length) {
        static_cast<Data*>(png_get_io_ptr(png))->append(data, length);
    }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    Data bytes_;
};

// Premultiplied native-endian ARGB to unpremultiplied RGBA bytes, rounded as cairo's own PNG
// writer rounds.
void unpremultiplyRow(const uint8_t* argb, uint8_t* rgba, int width) {
    for (int x = 0; x < width; ++x, argb += 4, rgba += 4) {
        uint32_t pixel;
        std::memcpy(&pixel, argb, sizeof pixel);
        const uint32_t alpha = pixel >> 24;
        if (alpha == 0) {
            std::memset(rgba, 0, 4);
            continue;
        }
        auto channel = [&](int shift) {
            return uint8_t((((pixel >> shift) & 0xff) * 255 + alpha / 2) / alpha);
        };
        rgba[0] = channel(16);
        rgba[1] = channel(8);
        rgba[2] = channel(0);
        rgba[3] = uint8_t(alpha);
    }
}

}  // namespace

bool writePNGInBands(Size points,
                     double scale,
                     const std::function<void(Canvas&)>& draw,
                     const std::filesystem::path& path) {
    if (!(scale > 0) || !std::isfinite(points.width) || !std::isfinite(points.height)) return false;
    const int width = detail::pixelCount(points.width, scale);
    const int height = detail::pixelCount(points.height, scale);
    if (width <= 0 || height <= 0) return false;
    // A scale whose band is no whole number of pixels draws the picture as one band.
    double bandPoints = kBandPoints;
    const double bandPixels = bandPoints * scale;
    if (bandPixels < 1 || std::abs(bandPixels - std::round(bandPixels)) > 1e-9 ||
        bandPixels >= height)
        bandPoints = points.height;

    PNGRowWriter png;
    if (!png.begin(width, height)) return false;
    std::vector<uint8_t> line(size_t(width) * 4);
    for (int band = 0, top = 0; top < height; ++band) {
        Bitmap pixels(Size{points.width, bandPoints}, scale);
        {
            Canvas canvas(pixels);
            canvas.translate(0, -band * bandPoints);
            draw(canvas);
        }
        const uint8_t* data = pixels.data();
        const int rows = std::min(pixels.pixelHeight(), height - top);
        for (int y = 0; y < rows; ++y) {
            unpremultiplyRow(data + size_t(y) * size_t(pixels.stride()), line.data(), width);
            if (!png.row(line.data())) return false;
        }
        top += rows;
    }
    return png.end() && files::writeAtomically(path, png.bytes());
}

}  // namespace platform::render
