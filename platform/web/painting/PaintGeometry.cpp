#include "platform/web/painting/PaintGeometry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace platform::web::painting {

namespace paint_geometry_detail {

constexpr double kHalfPi = M_PI / 2;

// Appends a quarter of the ellipse about (cx, cy) from angle a0 to a1; a corner without
// radius is its corner point.
void appendCornerArc(cairo_t* cr,
                     double cx,
                     double cy,
                     double rx,
                     double ry,
                     double a0,
                     double a1,
                     double cornerX,
                     double cornerY) {
    if (rx <= 0 || ry <= 0) {
        cairo_line_to(cr, cornerX, cornerY);
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a1);
    cairo_restore(cr);
}

// Whether every point of the user-space rectangle lies within kMaxDeviceCoordinate device
// pixels (its corners do: the device image of a rectangle is a parallelogram).
bool inDeviceRange(cairo_t* cr, double x0, double y0, double x1, double y1) {
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
        cairo_user_to_device(cr, &x, &y);
        if (!(std::abs(x) <= kMaxDeviceCoordinate && std::abs(y) <= kMaxDeviceCoordinate))
            return false;
    }
    return true;
}

using Points = std::vector<std::pair<double, double>>;

// The polygon cut to the half-plane where coordinate `axis` (0: x, 1: y) is at least `limit`
// (`below`: at most). Each cut replaces what lay outside with a piece of the limit's line, so
// the winding number of every point inside stays what it was, whatever the fill rule.
Points cutPolygon(const Points& in, int axis, double limit, bool below) {
    Points out;
    auto inside = [&](const std::pair<double, double>& p) {
        const double v = axis == 0 ? p.first : p.second;
        return below ? v <= limit : v >= limit;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const auto& a = in[i];
        const auto& b = in[(i + 1) % in.size()];
        if (inside(a)) out.push_back(a);
        if (inside(a) != inside(b)) {
            const double va = axis == 0 ? a.first : a.second;
            const double vb = axis == 0 ? b.first : b.second;
            const double t = (limit - va) / (vb - va);
            out.emplace_back(a.first + t * (b.first - a.first),
                             a.second + t * (b.second - a.second));
        }
    }
    return out;
}

// Appends the closed polygon (user space) cut to the device square of half-side
// kMaxDeviceCoordinate / 4: nothing when a point is not finite or nothing is left.
void appendCutPolygon(cairo_t* cr, Points points) {
    for (auto& [x, y] : points) {
        cairo_user_to_device(cr, &x, &y);
        if (!std::isfinite(x) || !std::isfinite(y)) return;
    }
    const double cut = kMaxDeviceCoordinate / 4;
    for (int axis = 0; axis < 2; ++axis) {
        points = cutPolygon(points, axis, -cut, false);
        points = cutPolygon(points, axis, cut, true);
    }
    if (points.size() < 3) return;
    // The path is kept in device space: appended under the identity, it stays put when the
    // transform is set back.
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    cairo_move_to(cr, points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].first, points[i].second);
    cairo_close_path(cr);
    cairo_set_matrix(cr, &matrix);
}

// The quarter ellipse of appendCornerArc as points: enough of them that a corner of a large
// radius, in device pixels, stays within a few pixels of its curve.
void addCornerPoints(Points& points,
                     double cx,
                     double cy,
                     double rx,
                     double ry,
                     double a0,
                     double cornerX,
                     double cornerY,
                     double deviceScale) {
    if (rx <= 0 || ry <= 0) {
        points.emplace_back(cornerX, cornerY);
        return;
    }
    const double deviceRadius = std::max(rx, ry) * deviceScale;
    const int steps = std::isfinite(deviceRadius)
                          ? std::clamp(int(std::sqrt(std::min(deviceRadius, 1e6))), 4, 256)
                          : 256;
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + kHalfPi * i / steps;
        points.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
}

// A rounded corner grows with a spread less when its radius is small beside the spread, so
// that a small radius does not become a large one (CSS Backgrounds 3 section 7.1.1).
float spreadRadius(float radius, float spread) {
    if (radius <= 0) return 0;
    if (spread <= 0) return std::max(0.0f, radius + spread);
    float ratio = radius / spread;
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
        if (!std::isfinite(rx) || !std::isfinite(ry) || rx <= 0 || ry <= 0) continue;
        shape.rx[i] = rx;
        shape.ry[i] = ry;
    }
    if (!shape.isRounded()) return shape;
    // Scale every radius by the same factor until adjacent ones fit along each side.
    float f = 1;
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
        if (out.rx[i] <= 0 || out.ry[i] <= 0) out.rx[i] = out.ry[i] = 0;
    }
    return out;
}

RoundedRect paddingShape(const layout::Box& box, layout::Point position) {
    return insetShape(borderShape(*box.style, decorationGeometry(box, position)), box.border);
}

void appendRoundedRect(cairo_t* cr, const RoundedRect& s) {
    using paint_geometry_detail::addCornerPoints;
    using paint_geometry_detail::appendCornerArc;
    using paint_geometry_detail::kHalfPi;
    const double x = s.rect.x, y = s.rect.y, r = s.rect.right(), b = s.rect.bottom();
    if (!s.isRounded()) {
        appendRect(cr, x, y, s.rect.width, s.rect.height);
        return;
    }
    if (!paint_geometry_detail::inDeviceRange(cr, x, y, r, b)) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        const double scale =
            std::sqrt(std::max(m.xx * m.xx + m.yx * m.yx, m.xy * m.xy + m.yy * m.yy));
        paint_geometry_detail::Points points;
        addCornerPoints(points, x + s.rx[0], y + s.ry[0], s.rx[0], s.ry[0], 2 * kHalfPi, x, y,
                        scale);
        addCornerPoints(points, r - s.rx[1], y + s.ry[1], s.rx[1], s.ry[1], 3 * kHalfPi, r, y,
                        scale);
        addCornerPoints(points, r - s.rx[2], b - s.ry[2], s.rx[2], s.ry[2], 0, r, b, scale);
        addCornerPoints(points, x + s.rx[3], b - s.ry[3], s.rx[3], s.ry[3], kHalfPi, x, b, scale);
        paint_geometry_detail::appendCutPolygon(cr, std::move(points));
        return;
    }
    cairo_new_sub_path(cr);
    appendCornerArc(cr, x + s.rx[0], y + s.ry[0], s.rx[0], s.ry[0], 2 * kHalfPi, 3 * kHalfPi, x, y);
    appendCornerArc(cr, r - s.rx[1], y + s.ry[1], s.rx[1], s.ry[1], 3 * kHalfPi, 4 * kHalfPi, r, y);
    appendCornerArc(cr, r - s.rx[2], b - s.ry[2], s.rx[2], s.ry[2], 0, kHalfPi, r, b);
    appendCornerArc(cr, x + s.rx[3], b - s.ry[3], s.rx[3], s.ry[3], kHalfPi, 2 * kHalfPi, x, b);
    cairo_close_path(cr);
}

void appendRect(cairo_t* cr, double x, double y, double width, double height) {
    if (paint_geometry_detail::inDeviceRange(cr, x, y, x + width, y + height)) {
        cairo_rectangle(cr, x, y, width, height);
        return;
    }
    paint_geometry_detail::appendCutPolygon(
        cr, {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}});
}

void appendPolygon(cairo_t* cr, const std::vector<std::pair<double, double>>& points) {
    if (points.empty()) return;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& [x, y] : points) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    if (!paint_geometry_detail::inDeviceRange(cr, x0, y0, x1, y1)) {
        paint_geometry_detail::appendCutPolygon(cr, points);
        return;
    }
    cairo_move_to(cr, points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].first, points[i].second);
    cairo_close_path(cr);
}

void clipToShape(cairo_t* cr, const RoundedRect& shape) {
    cairo_new_path(cr);
    appendRoundedRect(cr, shape);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
}

void setSourceColor(cairo_t* cr, const style::Color& color) {
    cairo_set_source_rgba(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a);
}

}  // namespace platform::web::painting
