/*
 * Records canvas paths and replays them into cairo. A path is two parallel arrays: ops_, and
 * points_ with the coordinates those ops use, one point for Move and Line, three for Cubic and
 * none for Close, so readers must advance through both in step. The transform is applied as a
 * segment is added, so stored points are device coordinates, clamped to floats, and a later change
 * of transform leaves them alone. needsMove_ says that no subpath is open; drawing methods settle
 * that first, then ask room() before appending. Arcs, ellipses and rounded corners all pass
 * through appendArc as a unit circle under a matrix.
 */
#include "platform/web/canvas/CanvasPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace platform::web::canvas {

namespace {

bool pathFinite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

float clampCoordinate(double v) {
    // std::clamp hands a NaN back unchanged, so it has to be caught first; infinities land on the
    // limit.
    if (std::isnan(v)) return 0;  // an overflowed computation, not a place
    return float(std::clamp(v, -CanvasPath::kMaxCoordinate, CanvasPath::kMaxCoordinate));
}

constexpr double kTau = 2 * M_PI;

}  // namespace

// Applies this matrix first and `n` second. A scale by 2 followed by a translation of 10 takes x =
// 3 to 16; the other order would give 26.
Matrix Matrix::then(const Matrix& n) const {
    return {n.a * a + n.c * b, n.b * a + n.d * b,       n.a * c + n.c * d,
            n.b * c + n.d * d, n.a * e + n.c * f + n.e, n.b * e + n.d * f + n.f};
}

// Only a determinant of exactly zero, or one that overflowed or is NaN, counts as singular; a tiny
// one passes.
bool Matrix::isInvertible() const {
    const double det = a * d - b * c;
    return std::isfinite(det) && det != 0;
}

Matrix Matrix::inverted() const {
    const double det = a * d - b * c;
    // A singular matrix yields the default Matrix, which a caller can't tell from a real result,
    // so arcTo asks isInvertible() first.
    if (!std::isfinite(det) || det == 0) return {};
    return {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

bool Matrix::isFinite() const {
    return pathFinite({a, b, c, d, e, f});
}

void CanvasPath::pushPoint(double dx, double dy) {
    points_.push_back(clampCoordinate(dx));
    points_.push_back(clampCoordinate(dy));
}

// Needs at least one stored point, or the index wraps below zero; callers make sure of it by
// opening a subpath first.
void CanvasPath::lastPoint(double& x, double& y) const {
    x = points_[points_.size() - 2];
    y = points_[points_.size() - 1];
}

// Opens a subpath at a device point if none is open. A NaN pair means the caller has no point of
// its own and is meant for the case after a Close. When there is no room needsMove_ stays set,
// which is how callers learn that it failed.
void CanvasPath::ensureSubpath(double dx, double dy) {
    if (!needsMove_) return;
    if (!ops_.empty() && ops_.back() == Op::Close && std::isnan(dx)) {
        // After closePath the next subpath starts where the closed one did.
        dx = startX_;
        dy = startY_;
    }
    if (!room(1)) return;
    ops_.push_back(Op::Move);
    pushPoint(dx, dy);
    startX_ = clampCoordinate(dx);
    startY_ = clampCoordinate(dy);
    needsMove_ = false;
}

void CanvasPath::moveTo(double x, double y) {
    if (!pathFinite({x, y}) || !room(1)) return;
    const double dx = transform.mapX(x, y), dy = transform.mapY(x, y);
    // moveTo(1, 1) then moveTo(5, 5) leaves one Move, at (5, 5). The op and its two coordinates go
    // together to keep the arrays in step.
    if (!ops_.empty() && ops_.back() == Op::Move) {
        // A move right after a move only moves the subpath's start.
        points_.resize(points_.size() - 2);
        ops_.pop_back();
    }
    ops_.push_back(Op::Move);
    pushPoint(dx, dy);
    startX_ = clampCoordinate(dx);
    startY_ = clampCoordinate(dy);
    needsMove_ = false;
}

void CanvasPath::lineTo(double x, double y) {
    if (!pathFinite({x, y})) return;
    const double dx = transform.mapX(x, y), dy = transform.mapY(x, y);
    // With no subpath to continue, the point only becomes the start: lineTo(5, 5) on an empty path
    // stores a Move and no Line.
    if (needsMove_ && (ops_.empty() || ops_.back() != Op::Close)) {
        ensureSubpath(dx, dy);
        return;
    }
    ensureSubpath(NAN, NAN);
    // needsMove_ can still be set here only if the Move found no room; a Line must not be stored
    // without one.
    if (needsMove_ || !room(1)) return;
    ops_.push_back(Op::Line);
    pushPoint(dx, dy);
}

void CanvasPath::bezierCurveTo(double cp1x,
                               double cp1y,
                               double cp2x,
                               double cp2y,
                               double x,
                               double y) {
    if (!pathFinite({cp1x, cp1y, cp2x, cp2y, x, y})) return;
    const Matrix& m = transform;
    // An empty path starts at the first control point, and unlike lineTo the curve itself is still
    // added.
    if (needsMove_ && (ops_.empty() || ops_.back() != Op::Close))
        ensureSubpath(m.mapX(cp1x, cp1y), m.mapY(cp1x, cp1y));
    else
        ensureSubpath(NAN, NAN);
    // Room for all three points is asked at once, so a Cubic never stands with only some of them.
    if (needsMove_ || !room(3)) return;
    ops_.push_back(Op::Cubic);
    pushPoint(m.mapX(cp1x, cp1y), m.mapY(cp1x, cp1y));
    pushPoint(m.mapX(cp2x, cp2y), m.mapY(cp2x, cp2y));
    pushPoint(m.mapX(x, y), m.mapY(x, y));
}

void CanvasPath::quadraticCurveTo(double cpx, double cpy, double x, double y) {
    if (!pathFinite({cpx, cpy, x, y})) return;
    const Matrix& m = transform;
    if (needsMove_ && (ops_.empty() || ops_.back() != Op::Close))
        ensureSubpath(m.mapX(cpx, cpy), m.mapY(cpx, cpy));
    else
        ensureSubpath(NAN, NAN);
    if (needsMove_ || !room(3)) return;
    // The cubic through the same points, from the last point in device space (the transform is
    // affine, so raising the degree there is the same as in user space).
    double x0, y0;
    lastPoint(x0, y0);
    const double qx = m.mapX(cpx, cpy), qy = m.mapY(cpx, cpy);
    const double ex = m.mapX(x, y), ey = m.mapY(x, y);
    ops_.push_back(Op::Cubic);
    // Each cubic handle lies two thirds of the way from its end to the quadratic's control point:
    // from (0, 0) by (3, 3) to (6, 0), the handles are (2, 2) and (4, 2).
    pushPoint(x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0));
    pushPoint(ex + 2.0 / 3 * (qx - ex), ey + 2.0 / 3 * (qy - ey));
    pushPoint(ex, ey);
}

// HTML's arcTo: the arc of the circle of `radius` tangent to the lines (x0, y0)-(x1, y1) and
// (x1, y1)-(x2, y2), in user space (the last point mapped back by the inverse transform).
bool CanvasPath::arcTo(double x1, double y1, double x2, double y2, double radius) {
    // False is kept for a negative radius; non-finite input is ignored and still returns true.
    if (!pathFinite({x1, y1, x2, y2, radius})) return true;
    if (radius < 0) return false;
    const Matrix& m = transform;
    if (needsMove_ && (ops_.empty() || ops_.back() != Op::Close)) {
        ensureSubpath(m.mapX(x1, y1), m.mapY(x1, y1));
        return true;
    }
    ensureSubpath(NAN, NAN);
    if (needsMove_) return true;
    double dx0, dy0;
    lastPoint(dx0, dy0);
    // The last point is stored in device space, so without an inverse there is no user-space start
    // to work from.
    if (!m.isInvertible()) return true;
    const Matrix inverse = m.inverted();
    const double x0 = inverse.mapX(dx0, dy0), y0 = inverse.mapY(dx0, dy0);
    const double ux = x0 - x1, uy = y0 - y1, vx = x2 - x1, vy = y2 - y1;
    const double cross = ux * vy - uy * vx;
    // No circle fits a corner with an empty leg, a zero radius or legs in one line, so it becomes
    // a plain line to (x1, y1). The tolerance grows with the legs: two of length 100 count as
    // parallel when the cross product is below 1e-8.
    if ((x0 == x1 && y0 == y1) || (x1 == x2 && y1 == y2) || radius == 0 ||
        std::abs(cross) < 1e-12 * std::max(1.0, std::hypot(ux, uy) * std::hypot(vx, vy))) {
        lineTo(x1, y1);
        return true;
    }
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    const double cosTheta = std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0);
    const double theta = std::acos(cosTheta);  // the angle at (x1, y1)
    // The distance from the corner to both tangent points. From (0, 0) by (10, 0) to (10, 10) with
    // radius 5, theta is a right angle, so it is 5: the tangent points are (5, 0) and (10, 5), the
    // centre (5, 5), and the sweep runs from -pi/2 to 0.
    const double tangent = radius / std::tan(theta / 2);
    const double t0x = x1 + ux / lu * tangent, t0y = y1 + uy / lu * tangent;
    const double t1x = x1 + vx / lv * tangent, t1y = y1 + vy / lv * tangent;
    // The centre lies along the bisector, radius / sin(theta / 2) from (x1, y1).
    const double bx = ux / lu + vx / lv, by = uy / lu + vy / lv;
    const double bl = std::hypot(bx, by);
    const double dist = radius / std::sin(theta / 2);
    const double cx = x1 + bx / bl * dist, cy = y1 + by / bl * dist;
    const double a0 = std::atan2(t0y - cy, t0x - cx), a1 = std::atan2(t1y - cy, t1x - cx);
    double sweep = a1 - a0;
    // The short way round: clockwise when the turn from u to v is counterclockwise on screen.
    const bool ccw = cross > 0;
    // Both angles come from atan2, so one turn at most is added or removed. A NaN ends either loop
    // at once and appendArc then drops it.
    if (ccw) {
        while (sweep > 0)
            sweep -= kTau;
    } else {
        while (sweep < 0)
            sweep += kTau;
    }
    Matrix circle{radius, 0, 0, radius, cx, cy};
    // appendArc also draws the straight line from the last point to the first tangent point.
    appendArc(circle.then(m), a0, sweep);
    return true;
}

// Draws part of the unit circle as `m` maps it to device space, from angle `a0` through the signed
// `sweep`. It begins with a Move if no subpath is open and otherwise with a Line joining the arc
// to what came before.
void CanvasPath::appendArc(const Matrix& m, double a0, double sweep) {
    // Angles that overflowed on the way (a corner of huge or tiny lengths) draw nothing.
    if (!std::isfinite(a0) || !std::isfinite(sweep)) return;
    auto px = [&](double t) { return m.mapX(std::cos(t), std::sin(t)); };
    auto py = [&](double t) { return m.mapY(std::cos(t), std::sin(t)); };
    const double sx = px(a0), sy = py(a0);
    if (needsMove_) {
        if (!room(1)) return;
        ops_.push_back(Op::Move);
        pushPoint(sx, sy);
        startX_ = clampCoordinate(sx);
        startY_ = clampCoordinate(sy);
        needsMove_ = false;
    } else {
        if (!room(1)) return;
        ops_.push_back(Op::Line);
        pushPoint(sx, sy);
    }
    if (sweep == 0) return;
    // At most a quarter turn per curve.
    const int segments = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
    // The 1e-9 taken off above keeps rounding from adding a curve: a full turn gives 4 segments,
    // not 5. The step keeps the sweep's sign.
    const double step = sweep / segments;
    // The handle length for an arc of this step on the unit circle, about 0.5523 for a quarter
    // turn. It is negative for a negative step, which turns the handles the other way.
    const double k = 4.0 / 3 * std::tan(step / 4);
    double t = a0;
    for (int i = 0; i < segments && room(3); ++i) {
        const double t1 = t + step;
        const double c0 = std::cos(t), s0 = std::sin(t), c1 = std::cos(t1), s1 = std::sin(t1);
        ops_.push_back(Op::Cubic);
        pushPoint(m.mapX(c0 - k * s0, s0 + k * c0), m.mapY(c0 - k * s0, s0 + k * c0));
        pushPoint(m.mapX(c1 + k * s1, s1 - k * c1), m.mapY(c1 + k * s1, s1 - k * c1));
        pushPoint(m.mapX(c1, s1), m.mapY(c1, s1));
        t = t1;
    }
}

bool CanvasPath::ellipse(double x,
                         double y,
                         double radiusX,
                         double radiusY,
                         double rotation,
                         double start,
                         double end,
                         bool counterclockwise) {
    if (!pathFinite({x, y, radiusX, radiusY, rotation, start, end})) return true;
    if (radiusX < 0 || radiusY < 0) return false;
    // HTML's sweep: a whole turn or more draws the whole ellipse once; otherwise the angles
    // are taken modulo a turn in the direction drawn.
    double sweep = end - start;
    if (!counterclockwise && sweep >= kTau) {
        sweep = kTau;
    } else if (counterclockwise && -sweep >= kTau) {
        sweep = -kTau;
    } else {
        // fmod keeps the sign of its input, so the result may point against the drawing direction.
        // From 0 to -pi/2 clockwise becomes 3pi/2; counterclockwise it stays -pi/2.
        sweep = std::fmod(sweep, kTau);
        if (!counterclockwise && sweep < 0) sweep += kTau;
        if (counterclockwise && sweep > 0) sweep -= kTau;
    }
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    // Scales the unit circle by the radii, rotates it, then moves it to the centre. The angles
    // therefore apply before the scaling and are measured from the rotated x-axis.
    const Matrix unit{radiusX * cr, radiusX * sr, -radiusY * sr, radiusY * cr, x, y};
    appendArc(unit.then(transform), start, sweep);
    return true;
}

bool CanvasPath::arc(double x,
                     double y,
                     double radius,
                     double start,
                     double end,
                     bool counterclockwise) {
    return ellipse(x, y, radius, radius, 0, start, end, counterclockwise);
}

void CanvasPath::rect(double x, double y, double w, double h) {
    // Room for the whole box is asked before its first corner, so that it isn't cut off halfway.
    if (!pathFinite({x, y, w, h}) || !room(5)) return;
    moveTo(x, y);
    lineTo(x + w, y);
    lineTo(x + w, y + h);
    lineTo(x, y + h);
    closePath();
}

// `radii` holds x, y pairs clockwise from the top left: [0] and [1] top left, [2] and [3] top
// right, [4] and [5] bottom right, [6] and [7] bottom left. Only a negative radius returns false.
bool CanvasPath::roundRect(double x, double y, double w, double h, const double radii[8]) {
    if (!pathFinite({x, y, w, h})) return true;
    double r[8];
    for (int i = 0; i < 8; ++i) {
        if (!std::isfinite(radii[i])) return true;
        if (radii[i] < 0) return false;
        r[i] = radii[i];
    }
    // A negative width or height mirrors the box; its corners swap to match.
    if (w < 0) {
        x += w;
        w = -w;
        std::swap(r[0], r[2]), std::swap(r[1], r[3]), std::swap(r[4], r[6]), std::swap(r[5], r[7]);
    }
    if (h < 0) {
        y += h;
        h = -h;
        std::swap(r[0], r[6]), std::swap(r[1], r[7]), std::swap(r[2], r[4]), std::swap(r[3], r[5]);
    }
    // One factor shrinks all the radii, so corners keep their proportions. Two top radii of 80 on
    // a width of 100 give 100 / 160 = 0.625, hence 50 each.
    double scale = 1;
    auto fit = [&](double sum, double side) {
        if (sum > side && sum > 0) scale = std::min(scale, side / sum);
    };
    fit(r[0] + r[2], w);  // top
    fit(r[4] + r[6], w);  // bottom
    fit(r[1] + r[7], h);  // left
    fit(r[3] + r[5], h);  // right
    for (double& v : r)
        v *= scale;
    // The steps below store 18 points: a Move, a Line and a Cubic for each of four corners, and
    // the last Move.
    if (!room(20)) return true;
    const Matrix& m = transform;
    auto corner = [&](double cx, double cy, double rx, double ry, double a0) {
        const Matrix unit{rx, 0, 0, ry, cx, cy};
        appendArc(unit.then(m), a0, M_PI / 2);
    };
    // Starts on the top edge and goes clockwise; the Line that opens each corner's arc draws the
    // straight side before it.
    moveTo(x + r[0], y);
    corner(x + w - r[2], y + r[3], r[2], r[3], -M_PI / 2);
    corner(x + w - r[4], y + h - r[5], r[4], r[5], 0);
    corner(x + r[6], y + h - r[7], r[6], r[7], M_PI / 2);
    corner(x + r[0], y + r[1], r[0], r[1], M_PI);
    closePath();
    // Leaves a new subpath open at the box's top left corner, so a following lineTo starts there
    // and not at the rounded edge.
    moveTo(x, y);
    return true;
}

void CanvasPath::closePath() {
    // Without an open subpath there is nothing to close, so repeated calls store a single Close.
    if (ops_.empty() || needsMove_ || ops_.back() == Op::Close) return;
    ops_.push_back(Op::Close);
    needsMove_ = true;
}

void CanvasPath::addPath(const CanvasPath& other, const Matrix& m) {
    if (!m.isFinite()) return;
    // The other path's stored points go through `m` first, then through this path's current
    // transform.
    const Matrix map = m.then(transform);
    size_t p = 0;
    const auto& pts = other.points_;
    for (Op op : other.ops_) {
        const size_t n = op == Op::Cubic ? 3 : op == Op::Close ? 0 : 1;
        // Stopping before the op is stored keeps ops_ and points_ in step; what was copied so far
        // stays.
        if (!room(n)) break;
        ops_.push_back(op);
        for (size_t i = 0; i < n; ++i, p += 2)
            pushPoint(map.mapX(pts[p], pts[p + 1]), map.mapY(pts[p], pts[p + 1]));
        // The start must follow the copied subpaths, because a segment added after a copied Close
        // begins there.
        if (op == Op::Move) {
            startX_ = points_[points_.size() - 2];
            startY_ = points_.back();
        }
    }
    needsMove_ = ops_.empty() || ops_.back() == Op::Close;
}

// The length under `m`, with each curve measured along its control points, so the result is never
// less than the true length but for rounding. A quarter of the unit circle gives about 1.74 where
// the arc is 1.57. Only differences are mapped, so the translation of `m` plays no part.
double CanvasPath::outlineLength(const Matrix& m) const {
    double length = 0, x = 0, y = 0, startX = 0, startY = 0;
    auto to = [&](double nx, double ny) {
        const double dx = nx - x, dy = ny - y;
        length += std::hypot(m.a * dx + m.c * dy, m.b * dx + m.d * dy);
        x = nx, y = ny;
    };
    size_t p = 0;
    for (Op op : ops_) {
        switch (op) {
            case Op::Move:
                x = startX = points_[p];
                y = startY = points_[p + 1];
                p += 2;
                break;
            case Op::Line:
                to(points_[p], points_[p + 1]);
                p += 2;
                break;
            case Op::Cubic:
                for (int i = 0; i < 3; ++i, p += 2)
                    to(points_[p], points_[p + 1]);
                break;
            case Op::Close:
                to(startX, startY);
                break;
        }
    }
    return length;
}

// The box takes in control points and lone Moves too, so it can be larger than the drawn shape. An
// empty path returns false and leaves the outputs untouched.
bool CanvasPath::bounds(double& x0, double& y0, double& x1, double& y1) const {
    if (points_.empty()) return false;
    x0 = x1 = points_[0];
    y0 = y1 = points_[1];
    for (size_t i = 2; i + 1 < points_.size(); i += 2) {
        x0 = std::min<double>(x0, points_[i]), x1 = std::max<double>(x1, points_[i]);
        y0 = std::min<double>(y0, points_[i + 1]), y1 = std::max<double>(y1, points_[i + 1]);
    }
    return true;
}

void CanvasPath::clear() {
    ops_.clear();
    points_.clear();
    // The old start may stay, since it is read only after a Close; the transform is kept as well.
    needsMove_ = true;
}

void CanvasPath::appendTo(cairo_t* cr) const {
    cairo_save(cr);
    // The points are already in device space, so the caller's matrix must not apply to them again.
    // cairo's save and restore don't cover the path, so it outlives the restore below, while any
    // path `cr` held before is dropped.
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    size_t p = 0;
    const auto& v = points_;
    for (Op op : ops_) {
        switch (op) {
            case Op::Move:
                cairo_move_to(cr, v[p], v[p + 1]);
                p += 2;
                break;
            case Op::Line:
                cairo_line_to(cr, v[p], v[p + 1]);
                p += 2;
                break;
            case Op::Cubic:
                cairo_curve_to(cr, v[p], v[p + 1], v[p + 2], v[p + 3], v[p + 4], v[p + 5]);
                p += 6;
                break;
            case Op::Close:
                cairo_close_path(cr);
                break;
        }
    }
    cairo_restore(cr);
}

}  // namespace platform::web::canvas
