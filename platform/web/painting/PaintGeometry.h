#pragma once
// Geometry the painters share: rounded rectangles (a box's border-radius resolved, CSS
// Backgrounds 3 section 5), the boxes' used transforms as 2-D affine maps in page coordinates
// (CSS Transforms 1 section 6, Transforms 2 section 4), and cairo helpers. Every rectangle here
// is in page coordinates (CSS px): the painter and the hit tester place boxes by summing the
// box tree's offsets. Pure functions; main thread in practice.

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "platform/web/layout/Box.h"
#include "platform/web/layout/BoxTransform.h"
#include "platform/web/painting/PaintPath.h"

typedef struct _cairo cairo_t;

namespace platform::web::painting {

// A rectangle with elliptical corners: radii of top-left, top-right, bottom-right,
// bottom-left, horizontal (rx) and vertical (ry). A corner with either radius 0 is square.
struct RoundedRect {
    layout::Rect rect;
    std::array<float, 4> rx{}, ry{};
    bool isRounded() const;
    bool contains(float x, float y) const;
};

// Where a box's decorations go: its border box in page coordinates (a table's without its
// captions) and its used border and padding widths. A piece of an inline box that continues
// on another line has no border, padding or rounded corners on the side where it continues.
struct DecorationGeometry {
    layout::Rect borderBox;
    layout::Edges border, padding;
    bool roundLeft = true, roundRight = true;
};

DecorationGeometry decorationGeometry(const layout::Box& box, layout::Point position);

// The border box with the style's border-radius resolved against its size and scaled down
// where adjacent radii would overlap (CSS Backgrounds 3 section 5.5).
RoundedRect borderShape(const style::ComputedStyle& style, const DecorationGeometry& geometry);
// The shape shrunk by `insets` (the padding box from the border box: the border widths), each
// radius reduced by the inset beside it (CSS Backgrounds 3 section 5.2).
RoundedRect insetShape(const RoundedRect& shape, const layout::Edges& insets);
// The shape grown by `spread` on every side (box-shadow spread, outlines): rounded corners grow
// with it, less so when the radius is small beside it (CSS Backgrounds 3 section 7.1.1);
// square corners stay square. A negative spread shrinks it.
RoundedRect outsetShape(const RoundedRect& shape, float spread);

// The padding box a box clips its content to (overflow other than visible), with inner radii.
RoundedRect paddingShape(const layout::Box& box, layout::Point position);

// These append shapes to cairo's current path, cut first when they reach beyond what cairo can
// hold (PaintPath.h).
// Appends the rectangle (as cairo_rectangle does: a closed sub-path from (x, y) along its
// width first).
void appendRect(cairo_t* cr, double x, double y, double width, double height);
// Appends the closed polygon through `points` (x, y pairs, user space).
void appendPolygon(cairo_t* cr, const std::vector<std::pair<double, double>>& points);
// Appends the shape's outline to cairo's current path (closed).
void appendRoundedRect(cairo_t* cr, const RoundedRect& shape);
// Narrows cairo's clip to the shape.
void clipToShape(cairo_t* cr, const RoundedRect& shape);
void setSourceColor(cairo_t* cr, const style::Color& color);

// The boxes' transforms (layout/BoxTransform.h), which layout's geometry answers use too.
using layout::Affine;
using layout::boxTransform;
using layout::hasTransform;

}  // namespace platform::web::painting
