#include "platform/web/painting/PaintGeometry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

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

// A rounded corner grows with a spread less when its radius is small beside the spread, so
// that a small radius does not become a large one (CSS Backgrounds 3 section 7.1.1).
float spreadRadius(float radius, float spread) {
    if (radius <= 0) return 0;
    if (spread <= 0) return std::max(0.0f, radius + spread);
    float ratio = radius / spread;
    float factor = ratio >= 1 ? 1 : 1 + (ratio - 1) * (ratio - 1) * (ratio - 1);
    return radius + spread * factor;
}

using Matrix4 = std::array<double, 16>;

Matrix4 multiply4(const Matrix4& a, const Matrix4& b) {
    Matrix4 r{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = sum;
        }
    }
    return r;
}

// rotate3d(x, y, z, angle) as a column-major matrix (CSS Transforms 2 section 12).
Matrix4 rotation4(double x, double y, double z, double degrees) {
    Matrix4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double length = std::sqrt(x * x + y * y + z * z);
    if (length == 0 || !std::isfinite(length)) return m;
    x /= length;
    y /= length;
    z /= length;
    double angle = degrees * M_PI / 180;
    double s = std::sin(angle), c = std::cos(angle), t = 1 - c;
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[4] = t * x * y - s * z;
    m[5] = t * y * y + c;
    m[6] = t * y * z + s * x;
    m[8] = t * x * z + s * y;
    m[9] = t * y * z - s * x;
    m[10] = t * z * z + c;
    return m;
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
    using paint_geometry_detail::appendCornerArc;
    using paint_geometry_detail::kHalfPi;
    const double x = s.rect.x, y = s.rect.y, r = s.rect.right(), b = s.rect.bottom();
    if (!s.isRounded()) {
        cairo_rectangle(cr, x, y, s.rect.width, s.rect.height);
        return;
    }
    cairo_new_sub_path(cr);
    appendCornerArc(cr, x + s.rx[0], y + s.ry[0], s.rx[0], s.ry[0], 2 * kHalfPi, 3 * kHalfPi, x, y);
    appendCornerArc(cr, r - s.rx[1], y + s.ry[1], s.rx[1], s.ry[1], 3 * kHalfPi, 4 * kHalfPi, r, y);
    appendCornerArc(cr, r - s.rx[2], b - s.ry[2], s.rx[2], s.ry[2], 0, kHalfPi, r, b);
    appendCornerArc(cr, x + s.rx[3], b - s.ry[3], s.rx[3], s.ry[3], kHalfPi, 2 * kHalfPi, x, b);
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

layout::Point Affine::apply(float x, float y) const {
    return {float(a * x + c * y + e), float(b * x + d * y + f)};
}

std::optional<Affine> Affine::inverse() const {
    double det = a * d - b * c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    Affine r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    r.e = -(r.a * e + r.c * f);
    r.f = -(r.b * e + r.d * f);
    return r;
}

bool hasTransform(const layout::Box& box) {
    const style::ComputedStyle& s = *box.style;
    return (s.transform && !s.transform->empty()) || !s.translate.none || !s.rotate.none ||
           !s.scale.none;
}

Affine boxTransform(const layout::Box& box, layout::Point position) {
    using namespace paint_geometry_detail;
    const style::ComputedStyle& s = *box.style;
    const double w = box.borderBoxWidth(), h = box.borderBoxHeight();
    std::vector<style::TransformOperation> ops;
    if (!s.translate.none) {
        style::TransformOperation t;
        t.isTranslate = true;
        t.x = s.translate.x;
        t.y = s.translate.y;
        t.z = s.translate.z;
        ops.push_back(t);
    }
    if (!s.rotate.none) {
        style::TransformOperation r;
        r.matrix = rotation4(s.rotate.x, s.rotate.y, s.rotate.z, s.rotate.angle);
        ops.push_back(r);
    }
    if (!s.scale.none) {
        style::TransformOperation sc;
        sc.matrix = {s.scale.x, 0, 0, 0, 0, s.scale.y, 0, 0, 0, 0, s.scale.z, 0, 0, 0, 0, 1};
        ops.push_back(sc);
    }
    if (s.transform) ops.insert(ops.end(), s.transform->begin(), s.transform->end());
    const Matrix4 m = style::transformMatrix(ops, w, h);
    const double ox = position.x + s.transformOrigin.x.resolve(float(w));
    const double oy = position.y + s.transformOrigin.y.resolve(float(h));
    Affine t;
    t.a = m[0];
    t.b = m[1];
    t.c = m[4];
    t.d = m[5];
    // About the origin: translate(o) * m * translate(-o).
    t.e = m[12] + ox - (m[0] * ox + m[4] * oy);
    t.f = m[13] + oy - (m[1] * ox + m[5] * oy);
    for (double* v : {&t.a, &t.b, &t.c, &t.d, &t.e, &t.f}) {
        if (!std::isfinite(*v)) return Affine{0, 0, 0, 0, 0, 0};
    }
    return t;
}

}  // namespace platform::web::painting
