#pragma once
// Text's glyphs drawn as the browsers draw them: each glyph at a quarter of a device pixel
// across the line (subpixel positioning), its outline rendered by FreeType in grayscale without
// hinting and kept as a mask per glyph, size and quarter. Runs the masks cannot draw (synthetic
// bold or slant, variations, a rotation, very large glyphs) are left to cairo. The masks are
// cached per thread, bounded in count and bytes; main thread in practice.

#include "platform/web/layout/TextShaping.h"
#include "platform/web/style/Color.h"

typedef struct _cairo cairo_t;

namespace platform::web::painting {

// Draws the shaped text with its left end at x and its baseline at `baseline` in cairo's current
// user space, in `color`.
void paintGlyphs(cairo_t* cr,
                 const layout::ShapedText& text,
                 float x,
                 float baseline,
                 const style::Color& color);

}  // namespace platform::web::painting
