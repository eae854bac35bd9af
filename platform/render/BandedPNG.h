#pragma once
// A picture drawn straight into a PNG file, band by band, for pictures too large to hold whole
// for the moment they are written: a screenshot of a scale-2 phone screen is 2.9 MB of pixels,
// a band of 64 points 330 KB. `draw` runs once per band over a canvas of the whole picture's
// coordinates whose pixels are only that band's rows; what it draws must not depend on how
// often it runs. The file holds the pixels of a whole Bitmap drawn by `draw` and written with
// Bitmap::writePNG: cairo draws each pixel from its own coverage, so a band's edge changes
// nothing, but for a gradient's colours, worked out from the band's own offset, which may round
// one step apart.

#include <filesystem>
#include <functional>

#include "platform/render/Canvas.h"
#include "platform/render/Geometry.h"

namespace platform::render {

// Draws `points` at `scale` pixels per point (the size rounds up as a Bitmap's does) and
// writes the PNG file atomically, with alpha. False when the picture is empty, encoding failed
// or the file could not be written; then no file is left.
bool writePNGInBands(Size points,
                     double scale,
                     const std::function<void(Canvas&)>& draw,
                     const std::filesystem::path& path);

}  // namespace platform::render
