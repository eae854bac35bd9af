/*
 * Holds premultiplied ARGB pixels in a cairo image surface, either allocated here or laid over a
 * buffer the caller owns. Canvas draws into that surface through friendship, while the accessors
 * read size, pixels and PNG bytes back from it. Bad arguments and failed allocations abort the
 * process, so a constructed bitmap starts with a surface; encoding and writing failures are
 * reported to the caller instead.
 */
#include "platform/render/Bitmap.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Files.h"
#include "platform/render/Surfaces.h"

namespace platform::render {

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "platform::render::Bitmap: %s\n", what);
    std::abort();
}

}  // namespace

Bitmap::Bitmap(std::shared_ptr<cairo_surface_t> surface, double scale)
    : surface_(std::move(surface)), scale_(scale) {}

Bitmap::Bitmap(Size points, double scale) : scale_(scale) {
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(scale > 0)) fail("scale must be positive");
    surface_ = detail::adoptSurface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, detail::pixelCount(points.width, scale),
                                   detail::pixelCount(points.height, scale)));
    if (!surface_) fail("cannot allocate the pixels");
}

Bitmap Bitmap::wrapping(void* pixels, int pixelWidth, int pixelHeight, int stride, double scale) {
    if (!(scale > 0)) fail("scale must be positive");
    // Each row must hold its pixels at 4 bytes each: a width of 100 needs a stride of at least
    // 400.
    if (pixelWidth < 0 || pixelHeight < 0 || stride % 4 != 0 || stride < 4 * pixelWidth) {
        fail("bad pixel buffer layout");
    }
    auto surface = detail::adoptSurface(cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight, stride));
    if (!surface) fail("cannot wrap the pixel buffer");
    return Bitmap(std::move(surface), scale);
}

int Bitmap::pixelWidth() const {
    return cairo_image_surface_get_width(surface_.get());
}
int Bitmap::pixelHeight() const {
    return cairo_image_surface_get_height(surface_.get());
}

Color Bitmap::pixelAt(int x, int y) const {
    return detail::readPixel(surface_.get(), x, y);
}

const uint8_t* Bitmap::data() const {
    // Drawing that cairo still holds back must reach memory before the bytes are read directly.
    cairo_surface_flush(surface_.get());
    return cairo_image_surface_get_data(surface_.get());
}

int Bitmap::stride() const {
    return cairo_image_surface_get_stride(surface_.get());
}

Data Bitmap::pngData() const {
    return detail::encodePNG(surface_.get());
}

bool Bitmap::writePNG(const std::filesystem::path& path) const {
    Data png = pngData();
    // Empty data means encoding failed; stopping here keeps an empty file from replacing a good
    // one.
    return !png.empty() && files::writeAtomically(path, png);
}

}  // namespace platform::render
