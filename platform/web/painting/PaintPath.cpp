#include "platform/web/painting/PaintPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/web/painting/PaintGeometry.h"

namespace platform::web::painting {

namespace paint_path_detail {

using Point = PaintPath::Point;
using Points = std::vector<Point>;

// Dashes walked one by one beyond range, for a whole stroke; past them the rest is drawn
// solid, as dashes too fine to tell apart would look.
constexpr int kMaxDashPieces = 1 << 16;

// The polygon cut to the half-plane where coordinate `axis` (0: x, 1: y) is at least `limit`
// (`below`: at most). Each cut replaces what lay outside with a piece of the limit's line, so
// the winding number of every point inside stays what it was, whatever the fill rule.
Points cutPolygon(const Points& in, int axis, double limit, bool below) {
    Points out;
    auto inside = [&](const Point& p) {
        const double v = axis == 0 ? p.first : p.second;
        return below ? v <= limit : v >= limit;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const Point& a = in[i];
        const Point& b = in[(i + 1) % in.size()];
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

// A device rectangle from (x0, y0) to (x1, y1).
struct Box {
    double x0, y0, x1, y1;
};

// The part [t0, t1] of the segment from a to b inside the box (Liang-Barsky); false when none
// is.
bool clipSegment(const Point& a, const Point& b, const Box& box, double& t0, double& t1) {
    t0 = 0, t1 = 1;
    const double dx = b.first - a.first, dy = b.second - a.second;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.first - box.x0, box.x1 - a.first, a.second - box.y0, box.y1 - a.second};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
    }
    return t0 <= t1;
}

// Where the walk along a stroke's dashes stands: the dash it is in and how much of it is left.
struct DashState {
    const std::vector<double>* dashes = nullptr;  // on, off, on, off...
    double total = 0;
    size_t index = 0;
    double left = 0;

    bool on() const { return index % 2 == 0; }
    // Starts at `phase` into the pattern.
    void seek(double phase) {
        phase = std::fmod(phase, total);
        if (phase < 0) phase += total;
        if (!std::isfinite(phase)) phase = 0;
        index = 0;
        while (index + 1 < dashes->size() && phase > (*dashes)[index]) {
            phase -= (*dashes)[index];
            ++index;
        }
        left = (*dashes)[index] - phase;
    }
    double phase() const {
        double p = 0;
        for (size_t i = 0; i < index; ++i)
            p += (*dashes)[i];
        return p + (*dashes)[index] - left;
    }
    void advance(double length) { seek(phase() + length); }
    void next() {
        index = (index + 1) % dashes->size();
        left = (*dashes)[index];
    }
};

// Strokes the device-space polylines cut to `box` under the identity (the caller's state
// saved), dashed by `dash` when it has a pattern.
class CutStroker {
  public:
    CutStroker(cairo_t* cr, Box box, DashState dash, bool dashed)
        : cr_(cr), box_(box), dash_(dash), dashed_(dashed) {}

    void subPath(const Points& device, const std::vector<double>& userLengths, double offset) {
        open_ = false;
        if (dashed_) dash_.seek(offset);
        for (size_t i = 0; i + 1 < device.size(); ++i)
            segment(device[i], device[i + 1], userLengths[i]);
    }

  private:
    void piece(const Point& a, const Point& b, double t0, double t1) {
        auto at = [&](double t) {
            return Point{a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)};
        };
        const Point p = at(t0), q = at(t1);
        if (!open_) cairo_move_to(cr_, p.first, p.second);
        cairo_line_to(cr_, q.first, q.second);
        open_ = true;
    }

    void segment(const Point& a, const Point& b, double length) {
        double t0, t1;
        const bool seen = clipSegment(a, b, box_, t0, t1);
        if (!dashed_) {
            if (!seen) {
                open_ = false;
                return;
            }
            if (t0 > 0) open_ = false;
            piece(a, b, t0, t1);
            if (t1 < 1) open_ = false;
            return;
        }
        if (!seen) {
            open_ = false;
            dash_.advance(length);
            return;
        }
        double s = t0 * length;
        const double end = t1 * length;
        if (s > 0) {
            open_ = false;
            dash_.advance(s);
        }
        auto t = [&](double at) { return length > 0 ? at / length : 0; };
        for (;;) {
            if (--budget_ < 0) {
                // Too many dashes to walk: the rest of the stroke is drawn solid.
                dashed_ = false;
                piece(a, b, t(s), t1);
                if (t1 < 1) open_ = false;
                return;
            }
            const double step = std::min(dash_.left, end - s);
            if (dash_.on()) {
                piece(a, b, t(s), t(s + step));
            } else {
                open_ = false;
            }
            s += step;
            dash_.left -= step;
            if (dash_.left > 0) break;  // the visible part ends within this dash
            dash_.next();
            if (s >= end) break;
        }
        if (end < length) {
            open_ = false;
            dash_.advance(length - end);
        }
    }

    cairo_t* cr_;
    Box box_;
    DashState dash_;
    bool dashed_;
    bool open_ = false;
    int budget_ = kMaxDashPieces;
};

}  // namespace paint_path_detail

using paint_path_detail::Points;

void PaintPath::moveTo(double x, double y) {
    ops_.push_back({Kind::Move, {x, y}});
}

void PaintPath::lineTo(double x, double y) {
    ops_.push_back({Kind::Line, {x, y}});
}

void PaintPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    ops_.push_back({Kind::Curve, {x1, y1, x2, y2, x3, y3}});
}

void PaintPath::arc(double cx, double cy, double rx, double ry, double a0, double a1) {
    // An arc without a radius is the line to its centre, as cairo draws one.
    if (!(rx > 0) || !(ry > 0)) {
        lineTo(cx, cy);
        return;
    }
    ops_.push_back({Kind::Arc, {cx, cy, rx, ry, a0, std::max(a0, a1)}});
}

void PaintPath::close() {
    ops_.push_back({Kind::Close, {}});
}

void PaintPath::newSubPath() {
    ops_.push_back({Kind::NewSubPath, {}});
}

void PaintPath::addRect(double x, double y, double width, double height) {
    ops_.push_back({Kind::Rect, {x, y, width, height}});
}

void PaintPath::addPolygon(const std::vector<Point>& points) {
    if (points.empty()) return;
    moveTo(points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i)
        lineTo(points[i].first, points[i].second);
    close();
}

void PaintPath::addRoundedRect(const RoundedRect& s) {
    const double x = s.rect.x, y = s.rect.y, r = s.rect.right(), b = s.rect.bottom();
    if (!s.isRounded()) {
        addRect(x, y, s.rect.width, s.rect.height);
        return;
    }
    // Each corner a quarter of its ellipse, or its corner point when it has no radius.
    auto corner = [&](int i, double cx, double cy, double a0, double cornerX, double cornerY) {
        if (s.rx[i] > 0 && s.ry[i] > 0) {
            arc(cx, cy, s.rx[i], s.ry[i], a0, a0 + M_PI / 2);
        } else {
            lineTo(cornerX, cornerY);
        }
    };
    newSubPath();
    corner(0, x + s.rx[0], y + s.ry[0], M_PI, x, y);
    corner(1, r - s.rx[1], y + s.ry[1], 3 * M_PI / 2, r, y);
    corner(2, r - s.rx[2], b - s.ry[2], 0, r, b);
    corner(3, x + s.rx[3], b - s.ry[3], M_PI / 2, x, b);
    close();
}

bool PaintPath::inDeviceRange(cairo_t* cr, double reach) const {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto add = [&](double x, double y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    for (const Op& op : ops_) {
        switch (op.kind) {
            case Kind::Move:
            case Kind::Line:
                add(op.v[0], op.v[1]);
                break;
            case Kind::Curve:
                for (int i = 0; i < 6; i += 2)
                    add(op.v[i], op.v[i + 1]);
                break;
            case Kind::Arc:
                add(op.v[0] - op.v[2], op.v[1] - op.v[3]);
                add(op.v[0] + op.v[2], op.v[1] + op.v[3]);
                break;
            case Kind::Rect:
                add(op.v[0], op.v[1]);
                add(op.v[0] + op.v[2], op.v[1] + op.v[3]);
                break;
            case Kind::Close:
            case Kind::NewSubPath:
                break;
        }
    }
    if (!(x0 <= x1) || !(y0 <= y1)) return true;  // nothing drawn
    // The device image of a rectangle is a parallelogram through its corners' images.
    const double limit = kMaxDeviceCoordinate - reach;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
        cairo_user_to_device(cr, &x, &y);
        if (!(std::abs(x) <= limit && std::abs(y) <= limit)) return false;
    }
    return true;
}

void PaintPath::replay(cairo_t* cr) const {
    for (const Op& op : ops_) {
        const double* v = op.v;
        switch (op.kind) {
            case Kind::Move:
                cairo_move_to(cr, v[0], v[1]);
                break;
            case Kind::Line:
                cairo_line_to(cr, v[0], v[1]);
                break;
            case Kind::Curve:
                cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            case Kind::Arc:
                if (v[2] == v[3]) {
                    cairo_arc(cr, v[0], v[1], v[2], v[4], v[5]);
                } else {
                    cairo_save(cr);
                    cairo_translate(cr, v[0], v[1]);
                    cairo_scale(cr, v[2], v[3]);
                    cairo_arc(cr, 0, 0, 1, v[4], v[5]);
                    cairo_restore(cr);
                }
                break;
            case Kind::Rect:
                cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
                break;
            case Kind::Close:
                cairo_close_path(cr);
                break;
            case Kind::NewSubPath:
                cairo_new_sub_path(cr);
                break;
        }
    }
}

std::vector<PaintPath::SubPath> PaintPath::flatten(cairo_t* cr) const {
    const double scale = widestScale(cr);
    std::vector<SubPath> out;
    SubPath current;
    bool hasPoint = false;
    Point start{0, 0};
    auto finish = [&] {
        if (current.points.size() >= 2 || (current.closed && !current.points.empty()))
            out.push_back(std::move(current));
        current = SubPath{};
    };
    auto begin = [&](double x, double y) {
        finish();
        current.points.emplace_back(x, y);
        start = {x, y};
        hasPoint = true;
    };
    auto to = [&](double x, double y) {
        if (!hasPoint) {
            begin(x, y);
            return;
        }
        if (current.points.empty()) current.points.push_back(start);
        current.points.emplace_back(x, y);
    };
    for (const Op& op : ops_) {
        const double* v = op.v;
        switch (op.kind) {
            case Kind::Move:
                begin(v[0], v[1]);
                break;
            case Kind::Line:
                to(v[0], v[1]);
                break;
            case Kind::Curve: {
                if (!hasPoint) begin(v[0], v[1]);
                const Point p0 = current.points.empty() ? start : current.points.back();
                // Steps as many as the root of the control polygon's device length.
                const double legs = std::hypot(v[0] - p0.first, v[1] - p0.second) +
                                    std::hypot(v[2] - v[0], v[3] - v[1]) +
                                    std::hypot(v[4] - v[2], v[5] - v[3]);
                const double device = legs * scale;
                const int steps = std::isfinite(device)
                                      ? std::clamp(int(std::sqrt(std::min(device, 1e6))), 1, 64)
                                      : 64;
                for (int i = 1; i <= steps; ++i) {
                    const double t = double(i) / steps, u = 1 - t;
                    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    to(a * p0.first + b * v[0] + c * v[2] + d * v[4],
                       a * p0.second + b * v[1] + c * v[3] + d * v[5]);
                }
                break;
            }
            case Kind::Arc: {
                const double cx = v[0], cy = v[1], rx = v[2], ry = v[3];
                const double a0 = v[4], a1 = std::min(v[5], v[4] + 2 * M_PI);
                // Within a few device pixels of the curve, even for a radius of a million.
                const double device = std::max(rx, ry) * scale;
                const int quarter = std::isfinite(device)
                                        ? std::clamp(int(std::sqrt(std::min(device, 1e6))), 4, 256)
                                        : 256;
                const int steps = std::max(1, int(std::ceil(quarter * (a1 - a0) / (M_PI / 2))));
                for (int i = 0; i <= steps; ++i) {
                    const double a = a0 + (a1 - a0) * i / steps;
                    to(cx + rx * std::cos(a), cy + ry * std::sin(a));
                }
                break;
            }
            case Kind::Rect:
                begin(v[0], v[1]);
                to(v[0] + v[2], v[1]);
                to(v[0] + v[2], v[1] + v[3]);
                to(v[0], v[1] + v[3]);
                current.closed = true;
                finish();
                hasPoint = true;  // at the rectangle's start, as after cairo_rectangle
                break;
            case Kind::Close:
                current.closed = true;
                finish();
                break;
            case Kind::NewSubPath:
                finish();
                hasPoint = false;
                break;
        }
    }
    finish();
    return out;
}

void PaintPath::append(cairo_t* cr) const {
    if (ops_.empty()) return;
    if (inDeviceRange(cr, 0)) {
        replay(cr);
        return;
    }
    std::vector<SubPath> paths = flatten(cr);
    for (SubPath& path : paths) {
        for (auto& [x, y] : path.points) {
            cairo_user_to_device(cr, &x, &y);
            if (!std::isfinite(x) || !std::isfinite(y)) return;
        }
    }
    // The cut paths are kept in device space: appended under the identity, they stay put
    // when the transform is set back.
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    for (SubPath& path : paths) {
        Points points = std::move(path.points);
        for (int axis = 0; axis < 2; ++axis) {
            points = paint_path_detail::cutPolygon(points, axis, -kDeviceCut, false);
            points = paint_path_detail::cutPolygon(points, axis, kDeviceCut, true);
        }
        if (points.size() < 3) continue;
        cairo_move_to(cr, points[0].first, points[0].second);
        for (size_t i = 1; i < points.size(); ++i)
            cairo_line_to(cr, points[i].first, points[i].second);
        cairo_close_path(cr);
    }
    cairo_set_matrix(cr, &matrix);
}

void PaintPath::fill(cairo_t* cr) const {
    cairo_new_path(cr);
    append(cr);
    cairo_fill(cr);
}

void PaintPath::stroke(cairo_t* cr) const {
    cairo_new_path(cr);
    if (ops_.empty()) return;
    const double radius = cairo_get_line_width(cr) / 2 * widestScale(cr);
    // Joins and caps reach past the pen: a miter up to its limit, a square cap by the root of two.
    const double reach = radius * std::max(M_SQRT2, cairo_get_miter_limit(cr));
    if (std::isfinite(reach) && inDeviceRange(cr, reach)) {
        replay(cr);
        cairo_stroke(cr);
        return;
    }
    if (!(radius > 0)) return;
    const double pen = std::min(radius, kMaxPenRadius);
    std::vector<SubPath> paths = flatten(cr);
    // Each segment's length in user space, where cairo measures dashes, then its ends in
    // device space.
    std::vector<std::vector<double>> lengths(paths.size());
    for (size_t p = 0; p < paths.size(); ++p) {
        Points& points = paths[p].points;
        if (paths[p].closed && points.front() != points.back()) points.push_back(points.front());
        for (size_t i = 0; i + 1 < points.size(); ++i)
            lengths[p].push_back(std::hypot(points[i + 1].first - points[i].first,
                                            points[i + 1].second - points[i].second));
        for (auto& [x, y] : points) {
            cairo_user_to_device(cr, &x, &y);
            if (!std::isfinite(x) || !std::isfinite(y)) return;
        }
    }
    std::vector<double> dashes(size_t(std::max(0, cairo_get_dash_count(cr))));
    double offset = 0;
    if (!dashes.empty()) cairo_get_dash(cr, dashes.data(), &offset);
    // An odd pattern repeats so that dashes and gaps alternate, as cairo draws it.
    if (dashes.size() % 2) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
    double total = 0;
    bool valid = true;
    for (double d : dashes) {
        total += d;
        valid = valid && d >= 0 && std::isfinite(d);
    }
    const bool dashed = !dashes.empty() && valid && total > 0 && std::isfinite(total);
    paint_path_detail::DashState dash{&dashes, total};
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, 2 * pen);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
    cairo_set_dash(cr, nullptr, 0, 0);
    // What the clip lets through, grown by the pen, within the square: dashes are walked
    // only where they could show.
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const double half = kDeviceCut + pen;
    auto within = [half](double v) { return std::clamp(std::isnan(v) ? 0.0 : v, -half, half); };
    const paint_path_detail::Box box{within(x0 - pen), within(y0 - pen), within(x1 + pen),
                                     within(y1 + pen)};
    paint_path_detail::CutStroker stroker(cr, box, dash, dashed);
    for (size_t p = 0; p < paths.size(); ++p)
        stroker.subPath(paths[p].points, lengths[p], offset);
    cairo_stroke(cr);
    cairo_restore(cr);
}

double widestScale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double squares = m.xx * m.xx + m.xy * m.xy + m.yx * m.yx + m.yy * m.yy;
    const double det = m.xx * m.yy - m.xy * m.yx;
    return std::sqrt((squares + std::sqrt(std::max(0.0, squares * squares - 4 * det * det))) / 2);
}

}  // namespace platform::web::painting
