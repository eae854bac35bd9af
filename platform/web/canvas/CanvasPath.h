#pragma once
// A 2-D canvas path (HTML's "Building paths"): subpaths of straight lines and cubic curves, in
// the coordinates its points were given in, mapped by `transform` as they are added (the
// context's current path takes the current transform of each call, a Path2D none). Arcs,
// ellipses and quadratic curves are kept as the cubic curves that draw them, so a path mapped
// by any affine transform stays exact.
//
// Points are kept as floats, as browsers keep them, and clamped to +-kMaxCoordinate. Bounded:
// a path holds at most kMaxPoints points; commands past that are dropped (the shape drawn is
// the part that fitted). Calls with a value that is not finite change nothing, as the standard
// says. Plain values; any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform::web::canvas {

// An affine transform as the canvas writes one: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    bool operator==(const Matrix&) const = default;
    // this, then `next` (next * this as matrices act on column vectors).
    Matrix then(const Matrix& next) const;
    double mapX(double x, double y) const { return a * x + c * y + e; }
    double mapY(double x, double y) const { return b * x + d * y + f; }
    bool isInvertible() const;
    Matrix inverted() const;  // identity when not invertible
    bool isFinite() const;
};

class CanvasPath {
  public:
    // Stroking costs cairo tens of microseconds a segment where a path crosses itself densely:
    // this many keep any one stroke within a second or two.
    static constexpr size_t kMaxPoints = size_t{1} << 16;
    // A million pixels: cairo's fixed point holds eight, but its stroker read through a null
    // pointer stroking a curve out at four million under a scaled pen.
    static constexpr double kMaxCoordinate = 1 << 20;

    enum class Op : uint8_t { Move, Line, Cubic, Close };

    Matrix transform;  // maps the points of the calls below

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void quadraticCurveTo(double cpx, double cpy, double x, double y);
    void bezierCurveTo(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
    // false: a negative radius (the caller throws IndexSizeError), nothing added.
    bool arcTo(double x1, double y1, double x2, double y2, double radius);
    bool arc(double x, double y, double radius, double start, double end, bool counterclockwise);
    bool ellipse(double x,
                 double y,
                 double radiusX,
                 double radiusY,
                 double rotation,
                 double start,
                 double end,
                 bool counterclockwise);
    void rect(double x, double y, double w, double h);
    // Radii per corner (top-left, top-right, bottom-right, bottom-left), x and y each; false for
    // a negative one. Radii too large for the box are scaled down together, as CSS does.
    bool roundRect(double x, double y, double w, double h, const double radii[8]);
    void closePath();
    // Appends `other` with its points mapped by `m` (then by this path's transform).
    void addPath(const CanvasPath& other, const Matrix& m);
    void clear();

    bool empty() const { return ops_.empty(); }
    size_t pointCount() const { return points_.size() / 2; }
    // The length of the lines through its points (control points included, and each closed
    // subpath's line back to its start), each mapped by `m`'s linear part: at least the length
    // of what it draws in the space `m` maps device space to.
    double outlineLength(const Matrix& m) const;
    // The box of its points (control points included, so it holds what the path fills), in
    // device space; false when it has none.
    bool bounds(double& x0, double& y0, double& x1, double& y1) const;
    const std::vector<Op>& ops() const { return ops_; }
    const std::vector<float>& points() const { return points_; }

    // Sets cairo's path to this one, in cairo's device space (its matrix is ignored).
    void appendTo(cairo_t* cr) const;

  private:
    void ensureSubpath(double dx, double dy);
    bool room(size_t points) const { return pointCount() + points <= kMaxPoints; }
    void pushPoint(double dx, double dy);
    // Device-space arc of the ellipse `m` maps the unit circle by, from angle a0 sweeping
    // `sweep` radians, joined to the path by a line (or starting a subpath).
    void appendArc(const Matrix& m, double a0, double sweep);
    void lastPoint(double& x, double& y) const;

    std::vector<Op> ops_;
    std::vector<float> points_;  // x, y pairs in device space: Move/Line one, Cubic three
    bool needsMove_ = true;      // no subpath yet, or the last one was closed and not reopened
    float startX_ = 0, startY_ = 0;
};

}  // namespace platform::web::canvas
