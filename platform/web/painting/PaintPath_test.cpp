#include "platform/web/painting/PaintPath.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace platform::web::painting {
namespace {

// A 100 x 100 surface, white, with black drawn by `draw` (given the context at the identity).
class Surface {
  public:
    explicit Surface(const std::function<void(cairo_t*)>& draw)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100)) {
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    ~Surface() { cairo_surface_destroy(surface_); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool black(int x, int y) const {
        const auto* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        return (reinterpret_cast<const uint32_t*>(row)[x] & 0xffffff) == 0;
    }

  private:
    cairo_surface_t* surface_;
};

PaintPath line(double x0, double y0, double x1, double y1) {
    PaintPath path;
    path.moveTo(x0, y0);
    path.lineTo(x1, y1);
    return path;
}

// Shapes reaching far past what cairo holds draw on the surface what they cover there: a
// line, its dashes in step with where the line began, a rounded outline, a circle.
TEST(PaintPath, ShapesBeyondTheDevicesRangeDrawWhatTheSurfaceShows) {
    struct Case {
        const char* name;
        std::function<void(cairo_t*)> draw;
        int blackX, blackY;  // a pixel drawn
        int whiteX, whiteY;  // one not
    };
    const Case cases[] = {
        {"a solid line",
         [](cairo_t* cr) {
             cairo_set_line_width(cr, 4);
             line(-1e9, 10, 1e9, 10).stroke(cr);
         },
         50, 10, 50, 20},
        // Half a million whole periods before the surface: a dash starts at x = 0.
        {"a dashed line",
         [](cairo_t* cr) {
             cairo_set_line_width(cr, 4);
             const double dashes[] = {10, 10};
             cairo_set_dash(cr, dashes, 2, 0);
             line(-1e7, 10, 1e7, 10).stroke(cr);
         },
         5, 10, 15, 10},
        // Dashes measured in user space: scaled by 1000, the 0.01 dash is 10 device px.
        {"a dashed line under a scale",
         [](cairo_t* cr) {
             cairo_scale(cr, 1e3, 1e3);
             cairo_set_line_width(cr, 4e-3);
             const double dashes[] = {1e-2, 1e-2};
             cairo_set_dash(cr, dashes, 2, 0);
             line(-1e4, 1e-2, 1e4, 1e-2).stroke(cr);
         },
         25, 10, 35, 10},
        // The right side of an outline 10 million px wide runs down x = 50.
        {"a rounded outline",
         [](cairo_t* cr) {
             cairo_set_line_width(cr, 4);
             PaintPath path;
             path.newSubPath();
             path.arc(50 - 40, -5e6 + 40, 40, 40, -M_PI / 2, 0);
             path.arc(50 - 40, 5e6 - 40, 40, 40, 0, M_PI / 2);
             path.arc(-1e7 + 40, 5e6 - 40, 40, 40, M_PI / 2, M_PI);
             path.arc(-1e7 + 40, -5e6 + 40, 40, 40, M_PI, 3 * M_PI / 2);
             path.close();
             path.stroke(cr);
         },
         50, 30, 30, 30},
        {"a circle",
         [](cairo_t* cr) {
             PaintPath path;
             path.arc(1e7 + 20, 50, 1e7, 1e7, 0, 2 * M_PI);
             path.fill(cr);
         },
         30, 50, 10, 50},
    };
    for (const Case& c : cases) {
        Surface s(c.draw);
        EXPECT_TRUE(s.black(c.blackX, c.blackY)) << c.name;
        EXPECT_FALSE(s.black(c.whiteX, c.whiteY)) << c.name;
    }
}

// Beyond range the work is bounded by the surface, not by the shape: dashes a thousandth of
// a pixel long along two billion px draw solid past a budget, and a control's outline under a
// scale of 1e17 (which held cairo's stroker for over a minute) is cut like any other.
TEST(PaintPath, StrokesBeyondRangeAreBoundedWork) {
    Surface fine([](cairo_t* cr) {
        cairo_set_line_width(cr, 4);
        const double dashes[] = {1e-3, 1e-3};
        cairo_set_dash(cr, dashes, 2, 0);
        line(-1e9, 10, 1e9, 10).stroke(cr);
    });
    EXPECT_TRUE(fine.black(50, 10));

    Surface scaled([](cairo_t* cr) {
        cairo_translate(cr, 50, 50);
        cairo_scale(cr, 1e17, 1e17);
        cairo_set_line_width(cr, 1);
        PaintPath path;
        path.arc(0, 0, 10, 10, 0, 2 * M_PI);
        path.fill(cr);
        path.stroke(cr);
    });
    EXPECT_TRUE(scaled.black(50, 50));
}

// Within range the path goes to cairo as it is: the same pixels as cairo's own drawing.
TEST(PaintPath, ShapesInRangeDrawAsCairoDraws) {
    Surface ours([](cairo_t* cr) {
        cairo_set_line_width(cr, 3);
        PaintPath path;
        path.arc(50, 50, 30, 20, 0, 2 * M_PI);
        path.moveTo(10, 90);
        path.curveTo(30, 60, 60, 99, 90, 80);
        path.stroke(cr);
    });
    Surface cairos([](cairo_t* cr) {
        cairo_set_line_width(cr, 3);
        cairo_save(cr);
        cairo_translate(cr, 50, 50);
        cairo_scale(cr, 30, 20);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_move_to(cr, 10, 90);
        cairo_curve_to(cr, 30, 60, 60, 99, 90, 80);
        cairo_stroke(cr);
    });
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(ours.black(x, y), cairos.black(x, y)) << x << "," << y;
    }
}

}  // namespace
}  // namespace platform::web::painting
