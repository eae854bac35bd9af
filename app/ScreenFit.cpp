/*
 * Fits the screen by the tighter of the two pixel ratios, then maps pointer positions back by
 * undoing that fit. Both queries share one unclamped conversion and differ only in a point
 * outside: one pulls it to the edge, the other reports it.
 */
#include "app/ScreenFit.h"

#include <algorithm>
#include <cmath>

namespace qen::app {

ScreenFit ScreenFit::of(platform::render::Size screen, int pixelWidth, int pixelHeight) {
    ScreenFit fit;
    pixelWidth = std::max(pixelWidth, 1);
    pixelHeight = std::max(pixelHeight, 1);
    // Negated so that a NaN size also gets the default fit, whose scale of 1 can be divided by.
    if (!(screen.width > 0 && screen.height > 0)) return fit;
    // For 320 x 568 points in 1000 x 852 pixels: min(3.125, 1.5) = 1.5, so 480 pixels wide and x =
    // 260.
    fit.scale = std::min(pixelWidth / screen.width, pixelHeight / screen.height);
    fit.width = std::clamp(int(std::lround(screen.width * fit.scale)), 1, pixelWidth);
    fit.height = std::clamp(int(std::lround(screen.height * fit.scale)), 1, pixelHeight);
    fit.x = (pixelWidth - fit.width) / 2;
    fit.y = (pixelHeight - fit.height) / 2;
    return fit;
}

namespace {

// A window point's pixel centre, relative to the screen's corner, in screen points.
platform::render::Point unclampedScreenPoint(const ScreenFit& fit,
                                             double windowX,
                                             double windowY,
                                             double pixelsPerWindowPoint) {
    const double ratio = pixelsPerWindowPoint > 0 ? pixelsPerWindowPoint : 1;
    return {((windowX + 0.5) * ratio - fit.x) / fit.scale,
            ((windowY + 0.5) * ratio - fit.y) / fit.scale};
}

}  // namespace

platform::render::Point ScreenFit::screenPoint(double windowX,
                                               double windowY,
                                               double pixelsPerWindowPoint) const {
    const auto p = unclampedScreenPoint(*this, windowX, windowY, pixelsPerWindowPoint);
    const double w = width / scale, h = height / scale;
    // The far edge itself is off the screen, so the clamp stops just below it; with a zero width
    // both limits are 0.
    return {std::clamp(p.x, 0.0, std::nextafter(w, 0.0)),
            std::clamp(p.y, 0.0, std::nextafter(h, 0.0))};
}

bool ScreenFit::onScreen(double windowX, double windowY, double pixelsPerWindowPoint) const {
    const auto p = unclampedScreenPoint(*this, windowX, windowY, pixelsPerWindowPoint);
    return p.x >= 0 && p.y >= 0 && p.x < width / scale && p.y < height / scale;
}

}  // namespace qen::app
