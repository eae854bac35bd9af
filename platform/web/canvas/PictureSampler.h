#pragma once
// Internal to canvas/: drawImage's common case drawn without cairo. A picture's rectangle goes
// through an affine transform onto premultiplied ARGB32 pixels, composited source-over, sampled
// bilinearly (or from the nearest pixel) with its edges padded as cairo pads them, and its own
// edges anti-aliased by the area of each pixel they cover. cairo's general compositor draws
// such a rotated picture row by row through its span renderer, several times slower; a frame of
// a game drawing hundreds of sprites spends most of its time there.

#include <cstdint>

#include "platform/web/canvas/CanvasPath.h"

namespace platform::web::canvas {

// Pixels in cairo's ARGB32 layout (native-endian premultiplied words), `stride` bytes a row.
struct PixelRect {
    uint8_t* data = nullptr;
    int width = 0, height = 0;
    int stride = 0;
};

struct PictureDraw {
    // The picture's pixels: its rectangle's top-left pixel, `width` x `height` of them. Opaque:
    // their alpha bytes are not kept (cairo's RGB24) and read as 255.
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int stride = 0;
    bool opaque = false;
    // Maps the rectangle's pixel coordinates (0..width, 0..height) to the target's.
    Matrix toTarget;
    double alpha = 1;                                    // globalAlpha, 0..1
    bool smooth = true;                                  // bilinear, else the nearest pixel
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // target pixels drawn at most
};

struct PixelBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// Draws the picture and answers the box of target pixels it may have changed (empty when it
// drew nothing: a transform that cannot be inverted, a rectangle outside the clip). The work is
// bounded by the clip's pixels.
PixelBox drawPicture(const PixelRect& target, const PictureDraw& picture);

}  // namespace platform::web::canvas
