// Pictures from other people's servers (a native ad's images, the video network's icons and
// pages, a page's <img>, a picture an ad asks the user to keep): the decoder every SDK reaches
// through platform::render::Image, and the header read alone. Whatever decodes is a PNG, JPEG
// or GIF within what a screen can use, its header reads, and it encodes as a PNG that decodes
// to the same size. The same bytes as a web page's picture (platform::render::Picture: WebP,
// SVG and every frame of an animation too): whatever decodes has a header of its format, each
// frame within what a screen can use, all frames within the animation bound, an SVG within
// its drawing bound, and a frame for any moment.
//
// Input: the picture's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "platform/render/Image.h"
#include "platform/render/Picture.h"

namespace {

[[noreturn]] void imageFuzzFinding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    return 0;
}

static void checkWebPicture(const platform::Data& bytes) {
    using platform::render::Image;
    using platform::render::Picture;
    const auto header = platform::render::readWebPictureHeader(bytes);
    if (header && platform::render::webPictureFormatOf(bytes) != header->format)
        imageFuzzFinding("a web picture's header read from bytes of another format");
    const auto picture = Picture::decode(bytes);
    if (!picture) return;
    if (!header) imageFuzzFinding("a web picture decoded whose header does not read");
    if (picture->frames().empty()) imageFuzzFinding("a web picture of no frame");
    for (const auto& frame : picture->frames()) {
        const int width = frame.image.pixelWidth();
        const int height = frame.image.pixelHeight();
        if (width <= 0 || height <= 0 || width > Image::kMaxPictureSide ||
            height > Image::kMaxPictureSide || int64_t{width} * height > Image::kMaxDecodedPixels)
            imageFuzzFinding("a web picture's frame beyond what a screen can use");
        if (picture->isAnimated() && !(frame.duration > 0))
            imageFuzzFinding("an animation's frame shown for no time");
    }
    if (picture->pixels() > Picture::kMaxAnimationPixels)
        imageFuzzFinding("an animation beyond its pixel bound");
    if (header->format == platform::render::WebPictureFormat::SVG &&
        picture->pixels() > Picture::kMaxSVGPixels)
        imageFuzzFinding("an SVG drawn beyond its pixel bound");
    picture->frameAt(0.25);
    picture->frameAt(1e9);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::render::Image;
    const platform::Data bytes(data, size);
    checkWebPicture(bytes);
    const auto header = platform::render::readPictureHeader(bytes);
    if (header && platform::render::pictureFormatOf(bytes) != header->format)
        imageFuzzFinding("a header read from bytes of another format");
    auto image = Image::fromData(bytes, 1);
    if (!image) return 0;
    if (!header) imageFuzzFinding("a picture decoded whose header does not read");
    const int width = image->pixelWidth();
    const int height = image->pixelHeight();
    if (width <= 0 || height <= 0 || width > Image::kMaxPictureSide ||
        height > Image::kMaxPictureSide || int64_t{width} * height > Image::kMaxDecodedPixels)
        imageFuzzFinding("a picture decoded beyond what a screen can use");
    auto again = Image::fromData(image->pngData(), 1);
    if (!again || again->pixelWidth() != width || again->pixelHeight() != height)
        imageFuzzFinding("a decoded picture does not come back through PNG");
    return 0;
}
