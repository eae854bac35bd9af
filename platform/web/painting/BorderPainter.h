#pragma once
// Borders, outlines and box shadows (CSS Backgrounds 3 sections 4-7, CSS UI 4 section 4):
// each side in its width, colour and style (solid, dashed and dotted fitted to the side's
// length, double, and groove, ridge, inset and outset shaded darker and lighter as browsers
// shade them), the corners rounded by border-radius; outlines around the border box at
// outline-offset; outer shadows under the box (outside its border box only) and inset
// shadows inside its padding box, blurred with a gaussian of half the blur radius.

#include "platform/web/painting/PaintGeometry.h"

namespace platform::web::painting {

void paintBorder(cairo_t* cr,
                 const style::ComputedStyle& style,
                 const DecorationGeometry& geometry);
void paintOutline(cairo_t* cr,
                  const style::ComputedStyle& style,
                  const DecorationGeometry& geometry);

// The outer (inset false) or inset shadows of box-shadow, the first shadow on top.
void paintBoxShadows(cairo_t* cr,
                     const style::ComputedStyle& style,
                     const DecorationGeometry& geometry,
                     bool inset);

// Blurs an 8-bit alpha image in place with a gaussian of standard deviation `sigma` pixels
// (three box blurs; the edges repeat outwards).
void blurAlphaMask(uint8_t* pixels, int width, int height, int stride, double sigma);

}  // namespace platform::web::painting
