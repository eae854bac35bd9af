/*
 * Gathers a box's translate, rotate, scale and transform list into one 4x4 matrix, then keeps the
 * entries that act on x and y as an Affine. The individual properties become operations placed
 * ahead of the transform list, so their push order matters. The resulting map already includes the
 * transform origin, so apply, inverse and transformedBounds need no further knowledge of the box.
 */
#include "platform/web/layout/BoxTransform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace platform::web::layout {

namespace {

using BoxTransformMatrix = std::array<double, 16>;

// rotate3d(x, y, z, angle) as a column-major matrix (CSS Transforms 2 section 12).
BoxTransformMatrix boxTransformRotation4(double x, double y, double z, double degrees) {
    BoxTransformMatrix m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double length = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction, and dividing by its length would put NaN in the matrix, so it
    // gives the identity.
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

}  // namespace

Point Affine::apply(float x, float y) const {
    return {float(a * x + c * y + e), float(b * x + d * y + f)};
}

std::optional<Affine> Affine::inverse() const {
    double det = a * d - b * c;
    // A scale of 0 on either axis lands here, since det is then 0 and the divisions below would
    // have no finite result.
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    Affine r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // Uses the inverted linear part, so r.a to r.d must be set first. For x' = 2x + 10, r.a is 0.5
    // and r.e is -5.
    r.e = -(r.a * e + r.c * f);
    r.f = -(r.b * e + r.d * f);
    return r;
}

bool hasTransform(const Box& box) {
    const style::ComputedStyle& s = *box.style;
    // Tests presence, not effect: a scale of 1 still counts, an empty transform list does not.
    return (s.transform && !s.transform->empty()) || !s.translate.none || !s.rotate.none ||
           !s.scale.none;
}

Affine boxTransform(const Box& box, Point position) {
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
        r.matrix = boxTransformRotation4(s.rotate.x, s.rotate.y, s.rotate.z, s.rotate.angle);
        ops.push_back(r);
    }
    if (!s.scale.none) {
        style::TransformOperation sc;
        sc.matrix = {s.scale.x, 0, 0, 0, 0, s.scale.y, 0, 0, 0, 0, s.scale.z, 0, 0, 0, 0, 1};
        ops.push_back(sc);
    }
    if (s.transform) ops.insert(ops.end(), s.transform->begin(), s.transform->end());
    const BoxTransformMatrix m = style::transformMatrix(ops, w, h);
    const double ox = position.x + s.transformOrigin.x.resolve(float(w));
    const double oy = position.y + s.transformOrigin.y.resolve(float(h));
    Affine t;
    t.a = m[0];
    t.b = m[1];
    t.c = m[4];
    t.d = m[5];
    // About the origin: translate(o) * m * translate(-o).
    t.e = m[12] + ox - (m[0] * ox + m[4] * oy);
    // Keeps the origin fixed: scale 2 about y = 50 gives f = 50 - 100 = -50, so 50 maps to 2 * 50
    // - 50 = 50.
    t.f = m[13] + oy - (m[1] * ox + m[5] * oy);
    for (double* v : {&t.a, &t.b, &t.c, &t.d, &t.e, &t.f}) {
        // The zero map has determinant 0, so inverse() returns nullopt for it.
        if (!std::isfinite(*v)) return Affine{0, 0, 0, 0, 0, 0};
    }
    return t;
}

Rect transformedBounds(const Affine& t, const Rect& rect) {
    // All four corners are needed because rotation or skew can make any of them the extreme.
    // Turning a 10 x 20 rect at (0, 0) by 90 degrees gives x from -20 to 0 and y from 0 to 10.
    const Point corners[4] = {t.apply(rect.x, rect.y), t.apply(rect.right(), rect.y),
                              t.apply(rect.right(), rect.bottom()), t.apply(rect.x, rect.bottom())};
    float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace platform::web::layout
