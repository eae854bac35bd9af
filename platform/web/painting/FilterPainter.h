#pragma once
// Filters drawn (Filter Effects 1 section 5, the filter functions): an element with `filter`
// is painted into a group of its own, whose pixels the functions change one after another
// before it is composited; `backdrop-filter` changes a copy of what is painted behind the box
// and draws it inside the border box, under the box.
//
// Work is bounded: a chain draws its first style::kMaxFilterFunctions functions, blurs stop
// at style::kMaxFilterBlurPx, and a filtered group covers at most kMaxFilterPixels device
// pixels (what reaches the clip, where the filter's ink does); past that the element is drawn
// unfiltered.

#include <cstddef>

#include "platform/web/painting/BorderPainter.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_matrix cairo_matrix_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace platform::web::style {
struct StyleValue;
}

namespace platform::web::painting {

// The most device pixels a filtered group or a filtered backdrop may cover.
inline constexpr double kMaxFilterPixels = 4.0 * 1024 * 1024;
// The most device pixels one paint's filters pass over in all, a group's or a backdrop's
// pixels counted once for each function of its chain: kFilterPassesPerPaint times the pixels
// painted, and never more than kMaxFilterPixelsPerPaint (about twenty phone screens). Past it,
// filtered boxes are drawn unfiltered, so that a page of many (nested, chained) filters costs a
// bounded paint.
// Enough for the longest chain drawn (style::kMaxFilterFunctions) over the whole view.
inline constexpr double kFilterPassesPerPaint = 16;
inline constexpr double kMaxFilterPixelsPerPaint = 16.0 * 1024 * 1024;

// Whether a computed filter list does anything when drawn (null and "none" do not; a url()
// reference is not drawn).
bool drawsFilter(const style::StyleValue* filter);
// How many passes over its pixels the filter list makes when drawn: one a function, of the
// first style::kMaxFilterFunctions.
size_t filterPasses(const style::StyleValue& filter);

// Applies the computed filter list to a premultiplied ARGB32 image surface in place.
// `toPixels` maps CSS px to the surface's pixels (its linear part scales blurs and moves drop
// shadows). Blurs see nothing past the edges `zeroEdges` names, and the others repeated
// outwards (where the image was cut from what goes on). Answers the pixels it processed, a
// function at a time (the work it did).
size_t applyFilter(cairo_surface_t* image,
                   const style::StyleValue& filter,
                   const cairo_matrix_t& toPixels,
                   BlurEdges zeroEdges);

// The device-space bounds of a rect in cr's user space.
struct DeviceBounds {
    double x0, y0, x1, y1;
};
DeviceBounds deviceBounds(cairo_t* cr, double x, double y, double width, double height);
// The device-space bounds of cr's clip, taken in device space: what a group pushed now covers.
// (Under a huge scale the clip's user-space extents lose the precision to tell.)
DeviceBounds deviceClipBounds(cairo_t* cr);

// The same for the group `group`, just popped from `cr` (a surface pattern): its pixels
// filtered in place, to be painted as it is. Answers the work done (0 when it is not an image).
size_t filterGroup(cairo_t* cr,
                   cairo_pattern_t* group,
                   const style::StyleValue& filter,
                   BlurEdges zeroEdges);
// The group's pixels blurred by a gaussian of standard deviation `sigma` CSS px (at most
// style::kMaxFilterBlurPx). Answers the pixels blurred.
size_t blurGroup(cairo_t* cr, cairo_pattern_t* group, double sigma);

// Clips cr to a computed clip-path shape (inset, circle, ellipse, polygon, path) whose
// reference box is `x, y, width, height` (the border box) in cr's user space. False for a shape
// it does not know, which clips nothing.
bool clipToClipPath(cairo_t* cr,
                    const style::StyleValue& shape,
                    double x,
                    double y,
                    double width,
                    double height);

// Whether the point (px, py) lies inside the shape, as clipToClipPath would clip it (a shape it
// does not know holds every point): what taps on a clipped element go by.
bool clipPathContains(const style::StyleValue& shape,
                      double x,
                      double y,
                      double width,
                      double height,
                      double px,
                      double py);

// A copy of what is drawn under a rect of device pixels of cr's target, filtered.
class Backdrop {
  public:
    // The target's pixels under the device bounds of `area` (user space of `cr`): none past
    // kMaxFilterPixels or off the target. Nothing is copied until take().
    Backdrop(cairo_t* cr, double x, double y, double width, double height);
    ~Backdrop();
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

    size_t pixels() const { return target_ ? size_t(width_) * size_t(height_) : 0; }
    // The most work take() does with `filter`: a pass over the pixels for each function (the
    // copy, a fraction of one pass, is not counted).
    size_t cost(const style::StyleValue& filter) const;
    // Copies the pixels (the target as drawn so far) and filters the copy.
    void take(const style::StyleValue& filter);
    // Paints the copy where it was taken, inside cr's clip (the same device space: cr may
    // have pushed groups since).
    void paint(cairo_t* cr) const;
    // The work take() did: the pixels each function passed over.
    size_t work() const { return work_; }

  private:
    cairo_surface_t* target_ = nullptr;  // cr's group target, not held
    double matrix_[6] = {};              // cr's user space when measured (xx yx xy yy x0 y0)
    int px0_ = 0, py0_ = 0, width_ = 0, height_ = 0;  // the target's pixels
    cairo_surface_t* image_ = nullptr;
    double x_ = 0, y_ = 0;  // device space
    size_t work_ = 0;
};

}  // namespace platform::web::painting
