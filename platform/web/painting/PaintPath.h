#pragma once
// A path the painters build in user space and hand to cairo only when it is filled, stroked or
// clipped to, so that one reaching beyond what cairo can hold is cut to the device's range
// first. cairo holds a path's points as device pixels in 24.8 fixed point: a point past about 8
// million device pixels wraps around to the other side, and fills, strokes and clips of wrapped
// paths can crash or hang it (a page reaches that with large boxes, or with nested scales). A
// path within range goes to cairo as it is, arcs and curves exact. Main thread in practice.

#include <utility>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform::web::painting {

struct RoundedRect;

// A path whose device bounds stay within this many pixels of the origin is handed to cairo as
// it is.
inline constexpr double kMaxDeviceCoordinate = 4194304;  // 2^22
// Beyond that range, the shapes are cut to a device square of this half-side around the
// origin, far larger than any surface: every pixel of the surface they cover is kept.
inline constexpr double kDeviceCut = kMaxDeviceCoordinate / 4;
// A stroke beyond range draws its pen at most this wide on either side of the line, in device
// pixels: wider than any surface, it still covers what it covered.
inline constexpr double kMaxPenRadius = kDeviceCut;

class PaintPath {
  public:
    using Point = std::pair<double, double>;

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // The arc of the ellipse about (cx, cy) with radii rx and ry from angle a0 to a1 (a1 >= a0,
    // radians, as cairo_arc): joined by a line to the current point, or starting a sub-path.
    void arc(double cx, double cy, double rx, double ry, double a0, double a1);
    void close();
    // Ends the current sub-path without closing it: the next arc starts a new one.
    void newSubPath();

    // Closed sub-paths: the rectangle (as cairo_rectangle, along its width first), the polygon
    // through `points`, the rounded rectangle (clockwise from its top-left corner).
    void addRect(double x, double y, double width, double height);
    void addPolygon(const std::vector<Point>& points);
    void addRoundedRect(const RoundedRect& shape);

    bool empty() const { return ops_.empty(); }

    // Appends the path to cairo's current path, for a fill or a clip: within range as it is,
    // else flattened in device space and each sub-path cut to the square of kDeviceCut
    // (closed, its winding kept inside the square, so either fill rule holds).
    void append(cairo_t* cr) const;
    // Fills it (cairo's fill rule), replacing cairo's path.
    void fill(cairo_t* cr) const;
    // Strokes it with cairo's line width, dashes, caps and joins, replacing cairo's path.
    // Beyond range the stroke is taken apart in device space: the dashes walked along each
    // segment (in user lengths, as cairo measures them) where the clip shows them, the pieces
    // cut to the clip's box grown by the pen, the pen at most kMaxPenRadius, joins bevelled.
    void stroke(cairo_t* cr) const;

  private:
    enum class Kind { Move, Line, Curve, Arc, Rect, Close, NewSubPath };
    struct Op {
        Kind kind;
        double v[6];
    };
    struct SubPath {
        std::vector<Point> points;  // user space
        bool closed = false;
    };

    // Whether every point the path reaches, grown by `reach` device pixels, lies within
    // kMaxDeviceCoordinate.
    bool inDeviceRange(cairo_t* cr, double reach) const;
    void replay(cairo_t* cr) const;
    // The path as polylines, curves and arcs in steps fine enough for their device size.
    std::vector<SubPath> flatten(cairo_t* cr) const;

    std::vector<Op> ops_;
};

// The largest stretch cairo's current transform gives a unit vector: how wide a pen of radius 1
// reaches in device pixels.
double widestScale(cairo_t* cr);

}  // namespace platform::web::painting
