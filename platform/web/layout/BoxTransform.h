#pragma once
// A box's used transform (CSS Transforms 1 section 6, Transforms 2 section 4) as a 2-D affine
// map in page coordinates: what the painter draws a transformed box with, what hit testing
// inverts, and what getBoundingClientRect maps a box's rect through. Pure functions.

#include <optional>

#include "platform/web/layout/Box.h"

namespace platform::web::layout {

// A 2-D affine map: x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Point apply(float x, float y) const;
    std::optional<Affine> inverse() const;  // nullopt: singular
};

// Whether the box has a transform (transform, translate, rotate or scale other than none).
bool hasTransform(const Box& box);
// The box's transform in page coordinates for its border box at `position`, about its
// transform-origin: translate, rotate, scale, then transform, as one matrix whose 2-D part is
// kept (perspective and depth are dropped). Non-finite results give the zero map.
Affine boxTransform(const Box& box, Point position);

// The bounding rect of `rect` mapped through `t`.
Rect transformedBounds(const Affine& t, const Rect& rect);

}  // namespace platform::web::layout
