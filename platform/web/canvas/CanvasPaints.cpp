// The context's paints as cairo patterns: linear and radial gradients with their stops, conic
// gradients computed over the pixels they can cover, and patterns over a copy of a picture.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/web/canvas/CanvasRenderingContext2D.h"
#include "platform/web/canvas/CanvasState.h"

namespace platform::web::canvas {

PatternRef adopt(cairo_pattern_t* pattern) {
    if (!pattern || cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
        if (pattern) cairo_pattern_destroy(pattern);
        return nullptr;
    }
    return PatternRef(pattern, cairo_pattern_destroy);
}

cairo_matrix_t toCairo(const Matrix& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.e, m.f);
    return c;
}

namespace {

// A conic gradient's colour a fraction `t` of the turn from its start.
style::Color conicColorAt(const Gradient& g, double t) {
    if (g.stops.empty()) return style::Color::transparent();
    if (t <= g.stops.front().first) return g.stops.front().second;
    for (size_t i = 1; i < g.stops.size(); ++i) {
        const auto& [o1, c1] = g.stops[i];
        const auto& [o0, c0] = g.stops[i - 1];
        if (t <= o1) {
            const double f = o1 > o0 ? (t - o0) / (o1 - o0) : 1;
            auto mix = [&](double a, double b) { return a + (b - a) * f; };
            return style::Color{uint8_t(std::lround(mix(c0.r, c1.r))),
                                uint8_t(std::lround(mix(c0.g, c1.g))),
                                uint8_t(std::lround(mix(c0.b, c1.b))), mix(c0.a, c1.a)};
        }
    }
    return g.stops.back().second;
}

}  // namespace

// The gradient's cairo pattern with `alpha` folded into its stops; null when it draws nothing
// (a radial gradient whose circles are negative). Conic gradients are conicPattern's.
PatternRef makeGradient(const Gradient& g, double alpha) {
    const auto& p = g.p;
    cairo_pattern_t* pattern = g.kind == Gradient::Kind::Radial
                                   ? cairo_pattern_create_radial(p[0], p[1], p[2], p[3], p[4], p[5])
                                   : cairo_pattern_create_linear(p[0], p[1], p[2], p[3]);
    for (const auto& [offset, c] : g.stops)
        cairo_pattern_add_color_stop_rgba(pattern, offset, c.r / 255.0, c.g / 255.0, c.b / 255.0,
                                          c.a * alpha);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    return adopt(pattern);
}

// A conic gradient drawn under the transform `m`, over the device pixels [x0, x1) x [y0, y1)
// alone: an image placed there in device space, each pixel the colour of the angle its centre,
// taken back through the transform, makes about the gradient's centre. The turn starts at the
// start angle from the positive x-axis and runs clockwise (a canvas's conic gradient; CSS's
// starts up). Its work is the box's pixels whatever the transform; cairo's mesh patterns, which
// drew it as wedges, cost time by the size of their patches, and a transform that stretches one
// direction made those billions of pixels long. Null for an empty box.
PatternRef conicPattern(const Gradient& g, const Matrix& m, int x0, int y0, int x1, int y1) {
    if (x1 <= x0 || y1 <= y0) return nullptr;
    constexpr int kSteps = 1024;
    std::vector<uint32_t> colors(kSteps);
    for (int i = 0; i < kSteps; ++i) {
        const style::Color c = conicColorAt(g, (i + 0.5) / kSteps);
        const uint32_t a = uint32_t(std::lround(std::clamp(c.a, 0.0, 1.0) * 255));
        auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
        colors[size_t(i)] = a << 24 | pre(c.r) << 16 | pre(c.g) << 8 | pre(c.b);
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    cairo_surface_flush(image);
    uint8_t* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const Matrix toUser = m.inverted();
    const double start = std::remainder(g.p[0], 2 * M_PI);
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y - y0) * size_t(stride));
        for (int x = x0; x < x1; ++x) {
            const double ux = toUser.mapX(x + 0.5, y + 0.5) - g.p[1];
            const double uy = toUser.mapY(x + 0.5, y + 0.5) - g.p[2];
            double t = (std::atan2(uy, ux) - start) / (2 * M_PI);
            t -= std::floor(t);
            const int i = t >= 0 && t < 1 ? std::min(kSteps - 1, int(t * kSteps)) : 0;
            row[x - x0] = colors[size_t(i)];
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_surface_destroy(image);
    cairo_matrix_t at;
    cairo_matrix_init_translate(&at, -x0, -y0);
    cairo_pattern_set_matrix(pattern, &at);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    return adopt(pattern);
}

void CanvasRenderingContext2D::setFillGradient(const Gradient& gradient) {
    state().fill = Paint{};
    state().fill.kind = Paint::Kind::Gradient;
    state().fill.gradient = gradient;
}
void CanvasRenderingContext2D::setStrokeGradient(const Gradient& gradient) {
    state().stroke = Paint{};
    state().stroke.kind = Paint::Kind::Gradient;
    state().stroke.gradient = gradient;
}

namespace {

// A pattern over its own copy of the source's pixels (the picture may change later: a canvas
// drawn again, a video's next frame).
bool makePatternPaint(const ImageSource& source,
                      std::string_view repetition,
                      const Matrix& m,
                      int& repeatAxes,
                      PatternRef& pattern,
                      double& w,
                      double& h) {
    if (repetition == "repeat" || repetition.empty())
        repeatAxes = 3;
    else if (repetition == "repeat-x")
        repeatAxes = 1;
    else if (repetition == "repeat-y")
        repeatAxes = 2;
    else if (repetition == "no-repeat")
        repeatAxes = 0;
    else
        return false;
    const int pw = source.image.pixelWidth(), ph = source.image.pixelHeight();
    if (pw <= 0 || ph <= 0 || !m.isFinite()) return false;
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cc = cairo_create(copy);
    cairo_set_source_surface(cc, source.image.cairoSurface(), 0, 0);
    cairo_set_operator(cc, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cc);
    cairo_destroy(cc);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(copy);
    cairo_surface_destroy(copy);
    cairo_pattern_set_extend(p, repeatAxes ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
    const Matrix inverse = m.inverted();
    const cairo_matrix_t cm = toCairo(inverse);
    cairo_pattern_set_matrix(p, &cm);
    pattern = adopt(p);
    w = pw;
    h = ph;
    return pattern != nullptr;
}

}  // namespace

void CanvasRenderingContext2D::setFillPattern(const ImageSource& source,
                                              std::string_view repetition,
                                              const Matrix& m) {
    Paint paint;
    paint.kind = Paint::Kind::Pattern;
    paint.patternMatrix = m;
    if (!makePatternPaint(source, repetition, m, paint.repeatAxes, paint.pattern,
                          paint.patternWidth, paint.patternHeight))
        return;
    if (source.otherOrigin) tainted_ = true;
    state().fill = std::move(paint);
}
void CanvasRenderingContext2D::setStrokePattern(const ImageSource& source,
                                                std::string_view repetition,
                                                const Matrix& m) {
    Paint paint;
    paint.kind = Paint::Kind::Pattern;
    paint.patternMatrix = m;
    if (!makePatternPaint(source, repetition, m, paint.repeatAxes, paint.pattern,
                          paint.patternWidth, paint.patternHeight))
        return;
    if (source.otherOrigin) tainted_ = true;
    state().stroke = std::move(paint);
}

}  // namespace platform::web::canvas
