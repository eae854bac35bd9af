/*
 * Turns a box and its position into the shapes that painting, clipping and hit testing use, and
 * hands such shapes to cairo. decorationGeometry finds the rectangle to decorate, borderShape
 * rounds it, and insetShape or outsetShape derives the padding or spread shape from the result.
 * Radii are kept per corner, clockwise from top-left, and the loops over four corners depend on
 * that order. The functions share no state apart from the cairo context passed in.
 */
#include "platform/web/painting/PaintGeometry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace platform::web::painting {

namespace paint_geometry_detail {

// A rounded corner grows with a spread less when its radius is small beside the spread, so
// that a small radius does not become a large one (CSS Backgrounds 3 section 7.1.1).
float spreadRadius(float radius, float spread) {
    if (radius <= 0) return 0;
    if (spread <= 0) return std::max(0.0f, radius + spread);
    float ratio = radius / spread;
    // The factor falls from 1 towards 0 as the radius shrinks. Radius 5 with spread 10 has ratio
    // 0.5 and factor 0.875, giving 13.75 instead of 15; radius 20 with the same spread grows in
    // full to 30.
    float factor = ratio >= 1 ? 1 : 1 + (ratio - 1) * (ratio - 1) * (ratio - 1);
    return radius + spread * factor;
}

}  // namespace paint_geometry_detail

bool RoundedRect::isRounded() const {
    for (int i = 0; i < 4; ++i) {
        if (rx[i] > 0 && ry[i] > 0) return true;
    }
    return false;
}

bool RoundedRect::contains(float x, float y) const {
    if (!rect.contains(x, y)) return false;
    // Which corner's quarter the point is in, and whether it is outside that ellipse.
    const float cx[4] = {rect.x + rx[0], rect.right() - rx[1], rect.right() - rx[2],
                         rect.x + rx[3]};
    const float cy[4] = {rect.y + ry[0], rect.y + ry[1], rect.bottom() - ry[2],
                         rect.bottom() - ry[3]};
    // Only a point between a corner's ellipse centre and the corner itself can be cut off. With
    // radii of 20 at the top-left of a rectangle at (0, 0), the point (4, 4) gives 0.64 + 0.64 =
    // 1.28 and is outside, while (10, 10) gives 0.5 and is inside.
    for (int i = 0; i < 4; ++i) {
        if (rx[i] <= 0 || ry[i] <= 0) continue;
        bool left = i == 0 || i == 3, top = i < 2;
        bool inCornerX = left ? x < cx[i] : x > cx[i];
        bool inCornerY = top ? y < cy[i] : y > cy[i];
        if (!inCornerX || !inCornerY) continue;
        float dx = (x - cx[i]) / rx[i], dy = (y - cy[i]) / ry[i];
        if (dx * dx + dy * dy > 1) return false;
    }
    return true;
}

DecorationGeometry decorationGeometry(const layout::Box& box, layout::Point position) {
    DecorationGeometry g;
    g.borderBox = {position.x, position.y, box.borderBoxWidth(), box.borderBoxHeight()};
    g.border = box.border;
    g.padding = box.padding;
    const style::Keyword display = box.style->display;
    if (box.type == layout::BoxType::Block &&
        (display == style::Keyword::Table || display == style::Keyword::InlineTable)) {
        // A table's box holds its captions above and below its border (CSS 2.1 17.4: they
        // belong to the wrapper the box's rect reports); its decorations go round the rows.
        float top = 0, bottom = g.borderBox.height;
        // Each caption narrows the range left for the rows, its margin included. In a box 200
        // high, a top caption at offset 0, 24 high with a bottom margin of 6, moves `top` to 30; a
        // bottom caption at offset 180 with a top margin of 5 moves `bottom` to 175, leaving a
        // height of 145.
        for (const auto& child : box.children) {
            if (child->type != layout::BoxType::Block ||
                child->style->display != style::Keyword::TableCaption)
                continue;
            if (child->style->inherited.captionSide == style::Keyword::Bottom)
                bottom = std::min(bottom, child->offset.y - child->margin.top);
            else
                top = std::max(top,
                               child->offset.y + child->borderBoxHeight() + child->margin.bottom);
        }
        g.borderBox.y += top;
        g.borderBox.height = std::max(0.f, bottom - top);
    }
    return g;
}

RoundedRect borderShape(const style::ComputedStyle& style, const DecorationGeometry& geometry) {
    RoundedRect shape;
    shape.rect = geometry.borderBox;
    const float w = std::max(0.0f, shape.rect.width), h = std::max(0.0f, shape.rect.height);
    for (int i = 0; i < 4; ++i) {
        bool left = i == 0 || i == 3;
        if ((left && !geometry.roundLeft) || (!left && !geometry.roundRight)) continue;
        const style::Radius& r = style.radius[i];
        float rx = std::max(0.0f, r.horizontal.resolve(w));
        float ry = std::max(0.0f, r.vertical.resolve(h));
        // A corner needs both radii finite and positive; otherwise it keeps its zeros and stays
        // square.
        if (!std::isfinite(rx) || !std::isfinite(ry) || rx <= 0 || ry <= 0) continue;
        shape.rx[i] = rx;
        shape.ry[i] = ry;
    }
    if (!shape.isRounded()) return shape;
    // Scale every radius by the same factor until adjacent ones fit along each side.
    float f = 1;
    // Keeps the smallest ratio over the four sides. Radii of 80 and 40 along a width of 100 give f
    // = 100 / 120, so they become about 66.7 and 33.3. One factor for all corners preserves the
    // proportions of each ellipse.
    auto fit = [&f](float length, float sum) {
        if (sum > 0 && length < sum * f) f = length / sum;
    };
    fit(w, shape.rx[0] + shape.rx[1]);
    fit(w, shape.rx[3] + shape.rx[2]);
    fit(h, shape.ry[0] + shape.ry[3]);
    fit(h, shape.ry[1] + shape.ry[2]);
    if (f < 1) {
        for (int i = 0; i < 4; ++i) {
            shape.rx[i] *= f;
            shape.ry[i] *= f;
        }
    }
    return shape;
}

RoundedRect insetShape(const RoundedRect& shape, const layout::Edges& insets) {
    RoundedRect inner;
    inner.rect = {shape.rect.x + insets.left, shape.rect.y + insets.top,
                  std::max(0.0f, shape.rect.width - insets.horizontal()),
                  std::max(0.0f, shape.rect.height - insets.vertical())};
    const float horizontal[4] = {insets.left, insets.right, insets.right, insets.left};
    const float vertical[4] = {insets.top, insets.top, insets.bottom, insets.bottom};
    for (int i = 0; i < 4; ++i) {
        // The two radii shrink by different borders, and a corner goes square once either is used
        // up: a radius of 12 with a left border of 4 and a top border of 12 leaves 8 by 0, so both
        // are stored as 0.
        float rx = shape.rx[i] - horizontal[i], ry = shape.ry[i] - vertical[i];
        if (rx > 0 && ry > 0) {
            inner.rx[i] = rx;
            inner.ry[i] = ry;
        }
    }
    return inner;
}

RoundedRect outsetShape(const RoundedRect& shape, float spread) {
    RoundedRect out;
    out.rect = {shape.rect.x - spread, shape.rect.y - spread,
                std::max(0.0f, shape.rect.width + 2 * spread),
                std::max(0.0f, shape.rect.height + 2 * spread)};
    for (int i = 0; i < 4; ++i) {
        out.rx[i] = paint_geometry_detail::spreadRadius(shape.rx[i], spread);
        out.ry[i] = paint_geometry_detail::spreadRadius(shape.ry[i], spread);
        // A negative spread can use up one radius before the other; both are cleared so that the
        // corner is plainly square.
        if (out.rx[i] <= 0 || out.ry[i] <= 0) out.rx[i] = out.ry[i] = 0;
    }
    return out;
}

RoundedRect paddingShape(const layout::Box& box, layout::Point position) {
    return insetShape(borderShape(*box.style, decorationGeometry(box, position)), box.border);
}

void appendRoundedRect(cairo_t* cr, const RoundedRect& shape) {
    PaintPath path;
    path.addRoundedRect(shape);
    path.append(cr);
}

void appendRect(cairo_t* cr, double x, double y, double width, double height) {
    PaintPath path;
    path.addRect(x, y, width, height);
    path.append(cr);
}

void appendPolygon(cairo_t* cr, const std::vector<std::pair<double, double>>& points) {
    PaintPath path;
    path.addPolygon(points);
    path.append(cr);
}

void clipToShape(cairo_t* cr, const RoundedRect& shape) {
    // Drops any path left in the context, which would otherwise become part of the clip.
    cairo_new_path(cr);
    appendRoundedRect(cr, shape);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // cairo_clip intersects with the clip already set and clears the path. The clip can't be
    // widened again this way, so callers wanting the old one back need cairo_save and
    // cairo_restore around the call.
    cairo_clip(cr);
}

void setSourceColor(cairo_t* cr, const style::Color& color) {
    // Red, green and blue are scaled from 0–255 to cairo's 0–1, while alpha is passed through as
    // it is.
    cairo_set_source_rgba(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a);
}

}  // namespace platform::web::painting
