#pragma once
// Internal to platform/render: the decoders behind Picture (Picture.h), one per format family.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/render/Picture.h"
#include "platform/render/Surfaces.h"

namespace platform::render::detail {

// Every frame of a GIF, composed as shown, at most `frames` of them (Image.cpp).
std::optional<std::vector<Image>> decodeGIFFrames(const Data& bytes, size_t frames);
// An image over a surface of ours (Image.cpp).
std::optional<Image> imageOverSurface(SurfaceRef surface, double scale);
// CPU seconds of the calling thread, and the count of decodings it made (Image.cpp).
double threadSeconds();
void countDecoding();

// An SVG document's natural size, and the document drawn (SVGPicture.cpp).
std::optional<WebPictureHeader> readSVGHeader(const Data& bytes);
std::optional<Image> decodeSVG(const Data& bytes);
// Whether the bytes begin as an SVG document.
bool looksLikeSVG(const Data& bytes);

}  // namespace platform::render::detail
