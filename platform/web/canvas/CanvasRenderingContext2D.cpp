#include "platform/web/canvas/CanvasRenderingContext2D.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/web/canvas/CanvasState.h"
#include "platform/web/canvas/PictureSampler.h"
#include "platform/web/painting/PaintPath.h"
#include "platform/web/style/Parser.h"

namespace platform::web::canvas {

namespace {

// The drawing context over a canvas's pixels. Curves are cut into lines to within a quarter of
// a pixel: that draws them as close to a browser's as a tenth does (closer, on the reference
// pages), and a curve's stroke costs two thirds of the time.
cairo_t* drawingContext(cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_tolerance(cr, 0.25);
    return cr;
}

struct OperatorName {
    const char* name;
    cairo_operator_t op;
};
// The compositing and blending operators a browser has, as cairo names them.
constexpr OperatorName kOperators[] = {
    {"source-over", CAIRO_OPERATOR_OVER},
    {"source-in", CAIRO_OPERATOR_IN},
    {"source-out", CAIRO_OPERATOR_OUT},
    {"source-atop", CAIRO_OPERATOR_ATOP},
    {"destination-over", CAIRO_OPERATOR_DEST_OVER},
    {"destination-in", CAIRO_OPERATOR_DEST_IN},
    {"destination-out", CAIRO_OPERATOR_DEST_OUT},
    {"destination-atop", CAIRO_OPERATOR_DEST_ATOP},
    {"lighter", CAIRO_OPERATOR_ADD},
    {"copy", CAIRO_OPERATOR_SOURCE},
    {"xor", CAIRO_OPERATOR_XOR},
    {"multiply", CAIRO_OPERATOR_MULTIPLY},
    {"screen", CAIRO_OPERATOR_SCREEN},
    {"overlay", CAIRO_OPERATOR_OVERLAY},
    {"darken", CAIRO_OPERATOR_DARKEN},
    {"lighten", CAIRO_OPERATOR_LIGHTEN},
    {"color-dodge", CAIRO_OPERATOR_COLOR_DODGE},
    {"color-burn", CAIRO_OPERATOR_COLOR_BURN},
    {"hard-light", CAIRO_OPERATOR_HARD_LIGHT},
    {"soft-light", CAIRO_OPERATOR_SOFT_LIGHT},
    {"difference", CAIRO_OPERATOR_DIFFERENCE},
    {"exclusion", CAIRO_OPERATOR_EXCLUSION},
    {"hue", CAIRO_OPERATOR_HSL_HUE},
    {"saturation", CAIRO_OPERATOR_HSL_SATURATION},
    {"color", CAIRO_OPERATOR_HSL_COLOR},
    {"luminosity", CAIRO_OPERATOR_HSL_LUMINOSITY},
};

// Operators that change the destination outside what is drawn (to transparent): the shape is
// composited over the whole clip, transparent outside itself.
bool isUnbounded(cairo_operator_t op) {
    return op == CAIRO_OPERATOR_IN || op == CAIRO_OPERATOR_OUT || op == CAIRO_OPERATOR_DEST_IN ||
           op == CAIRO_OPERATOR_DEST_ATOP || op == CAIRO_OPERATOR_SOURCE;
}

bool allFinite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Whether a transform is within what cairo computes with: a paint whose matrix (or whose
// matrix's inverse) is past these draws nothing.
bool boundedMatrix(const Matrix& m) {
    constexpr double kMaxScale = 1e9, kMaxOffset = 1e12;
    for (double e : {m.a, m.b, m.c, m.d})
        if (!(std::abs(e) <= kMaxScale)) return false;
    return std::abs(m.e) <= kMaxOffset && std::abs(m.f) <= kMaxOffset;
}

template <typename State>
bool castsShadow(const State& s) {
    return s.shadowColor.a > 0 && (s.shadowBlur > 0 || s.shadowX != 0 || s.shadowY != 0);
}

void setColor(cairo_t* cr, const style::Color& c, double alpha) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a * alpha);
}

// A separable box blur run three times, close to a Gaussian of `sigma`, over an A8 surface.
void blurAlpha(cairo_surface_t* surface, double sigma) {
    if (sigma <= 0) return;
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Three boxes of width d approximate the Gaussian (the CSS filter effects' recipe).
    int d = int(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    d = std::clamp(d, 1, std::max(w, h));
    const int r = d / 2;
    std::vector<uint8_t> line(size_t(std::max(w, h)));
    auto pass = [&](uint8_t* start, int count, int step) {
        for (int k = 0; k < count; ++k)
            line[size_t(k)] = start[k * step];
        int sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += (k >= 0 && k < count) ? line[size_t(k)] : 0;
        const int div = 2 * r + 1;
        for (int k = 0; k < count; ++k) {
            start[k * step] = uint8_t(sum / div);
            const int out = k - r, in = k + r + 1;
            if (out >= 0) sum -= line[size_t(out)];
            if (in < count) sum += line[size_t(in)];
        }
    };
    for (int i = 0; i < 3; ++i) {
        for (int y = 0; y < h; ++y)
            pass(data + size_t(y) * stride, w, 1);
        for (int x = 0; x < w; ++x)
            pass(data + x, h, stride);
    }
    cairo_surface_mark_dirty(surface);
}

}  // namespace

CanvasRenderingContext2D::CanvasRenderingContext2D(std::shared_ptr<CanvasMemory> memory,
                                                   int width,
                                                   int height)
    : memory_(memory ? std::move(memory) : std::make_shared<CanvasMemory>()) {
    states_.emplace_back();
    setSize(width, height);
}

CanvasRenderingContext2D::~CanvasRenderingContext2D() {
    release();
}

void CanvasRenderingContext2D::release() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) {
        memory_->pixels -= int64_t(width_) * height_;
        cairo_surface_destroy(surface_);
    }
    cr_ = nullptr;
    surface_ = nullptr;
}

void CanvasRenderingContext2D::setSize(int width, int height) {
    release();
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    states_.clear();
    states_.emplace_back();
    path_.clear();
    path_.transform = {};
    tainted_ = false;
    changed_ = true;
    allocate();
}

void CanvasRenderingContext2D::allocate() {
    const int64_t pixels = int64_t(width_) * height_;
    if (width_ == 0 || height_ == 0 || width_ > kMaxSide || height_ > kMaxSide ||
        pixels > kMaxPixels || memory_->pixels + pixels > CanvasMemory::kMaxPixels)
        return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    surface_ = surface;
    memory_->pixels += pixels;
    cr_ = drawingContext(surface_);
}

bool CanvasRenderingContext2D::takeChanged() {
    const bool was = changed_;
    changed_ = false;
    return was;
}

CanvasRenderingContext2D::State& CanvasRenderingContext2D::state() {
    return states_.back();
}
const CanvasRenderingContext2D::State& CanvasRenderingContext2D::state() const {
    return states_.back();
}

// A transform that folds the plane to almost nothing draws nothing to see, and cairo's
// stroker, taking slopes back through its inverse, gets zero slopes from it and ends the
// process: one whose area scale is under 1e-12 (a square of a million units a side left a
// pixel), or that flattens one direction 1e12 times more than the other (a product of
// transforms that should cancel to a line, kept off it by rounding alone). Nor does one that
// scales by more than a billion or moves the drawing more than 10^12 px away, which cairo's
// fixed-point arithmetic cannot hold.
bool CanvasRenderingContext2D::drawable() const {
    const Matrix& m = state().matrix;
    if (!cr_ || !m.isInvertible() || !boundedMatrix(m)) return false;
    const double area = std::abs(m.a * m.d - m.b * m.c);
    return area >= 1e-12 && area >= 1e-12 * (m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d);
}

// A context that cairo put in an error state (a matrix it could not invert, memory) is made
// again over the same pixels: its clip is lost, nothing else.
void CanvasRenderingContext2D::checkCairo() {
    if (!cr_ || cairo_status(cr_) == CAIRO_STATUS_SUCCESS) return;
    cairo_destroy(cr_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        // cairo's errors stick to a surface: one that failed draws nothing ever again. It is
        // made anew, cleared, as a browser gives a lost canvas a new bitmap.
        cairo_surface_destroy(surface_);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    }
    cr_ = drawingContext(surface_);
    for (size_t i = 1; i < states_.size(); ++i)
        cairo_save(cr_);
}

// --- State ---

void CanvasRenderingContext2D::save() {
    if (states_.size() >= kMaxStateDepth) return;
    states_.push_back(states_.back());
    if (cr_) cairo_save(cr_);
}

void CanvasRenderingContext2D::restore() {
    if (states_.size() <= 1) return;
    states_.pop_back();
    if (cr_) cairo_restore(cr_);
    path_.transform = state().matrix;
}

void CanvasRenderingContext2D::reset() {
    setSize(width_, height_);
}

void CanvasRenderingContext2D::setGlobalAlpha(double alpha) {
    if (std::isfinite(alpha) && alpha >= 0 && alpha <= 1) state().alpha = alpha;
}
double CanvasRenderingContext2D::globalAlpha() const {
    return state().alpha;
}

bool CanvasRenderingContext2D::setGlobalCompositeOperation(std::string_view op) {
    for (const auto& o : kOperators) {
        if (op == o.name) {
            state().op = o.op;
            return true;
        }
    }
    return false;
}
std::string CanvasRenderingContext2D::globalCompositeOperation() const {
    for (const auto& o : kOperators)
        if (o.op == state().op) return o.name;
    return "source-over";
}

void CanvasRenderingContext2D::setImageSmoothingEnabled(bool enabled) {
    state().smoothing = enabled;
}
bool CanvasRenderingContext2D::imageSmoothingEnabled() const {
    return state().smoothing;
}
bool CanvasRenderingContext2D::setImageSmoothingQuality(std::string_view quality) {
    if (quality != "low" && quality != "medium" && quality != "high") return false;
    state().smoothingQuality = std::string(quality);
    return true;
}
std::string CanvasRenderingContext2D::imageSmoothingQuality() const {
    return state().smoothingQuality;
}

// --- Transforms ---

void CanvasRenderingContext2D::transform(double a,
                                         double b,
                                         double c,
                                         double d,
                                         double e,
                                         double f) {
    if (!allFinite({a, b, c, d, e, f})) return;
    state().matrix = Matrix{a, b, c, d, e, f}.then(state().matrix);
    path_.transform = state().matrix;
}
void CanvasRenderingContext2D::translate(double x, double y) {
    transform(1, 0, 0, 1, x, y);
}
void CanvasRenderingContext2D::scale(double x, double y) {
    transform(x, 0, 0, y, 0, 0);
}
void CanvasRenderingContext2D::rotate(double angle) {
    if (!std::isfinite(angle)) return;
    const double c = std::cos(angle), s = std::sin(angle);
    transform(c, s, -s, c, 0, 0);
}
void CanvasRenderingContext2D::setTransform(double a,
                                            double b,
                                            double c,
                                            double d,
                                            double e,
                                            double f) {
    if (!allFinite({a, b, c, d, e, f})) return;
    state().matrix = {a, b, c, d, e, f};
    path_.transform = state().matrix;
}
void CanvasRenderingContext2D::resetTransform() {
    setTransform(1, 0, 0, 1, 0, 0);
}
Matrix CanvasRenderingContext2D::getTransform() const {
    return state().matrix;
}

// How pictures and patterns are sampled: imageSmoothingQuality "low" (the default) is
// bilinear, as browsers sample it; "medium" and "high" filter a shrunk picture's pixels
// together (cairo's good filter, several times the work).
static cairo_filter_t pictureFilter(bool smoothing, const std::string& quality) {
    if (!smoothing) return CAIRO_FILTER_NEAREST;
    return quality == "low" ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD;
}

void CanvasRenderingContext2D::applyMatrix() {
    const cairo_matrix_t m = toCairo(state().matrix);
    cairo_set_matrix(cr_, &m);
}

// --- Styles ---

std::optional<style::Color> CanvasRenderingContext2D::parseColor(std::string_view text) {
    if (text.size() > 1024) return std::nullopt;
    const style::ComponentValues values = style::parseComponentValues(text);
    const style::ComponentValue* only = nullptr;
    for (const auto& v : values) {
        if (v.isToken(style::Token::Type::Whitespace)) continue;
        if (only) return std::nullopt;
        only = &v;
    }
    if (!only) return std::nullopt;
    const auto color = style::parseColor(*only);
    if (!color) return std::nullopt;
    // currentColor of a canvas is black (no element's colour is known here).
    return color->isCurrentColor ? style::Color{0, 0, 0, 1} : color->rgba;
}

std::string CanvasRenderingContext2D::serialize(const style::Color& c) {
    if (c.alpha8() == 255) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
        return text;
    }
    return style::serializeColor(c);
}

bool CanvasRenderingContext2D::setFillColor(std::string_view text) {
    const auto color = parseColor(text);
    if (!color) return false;
    state().fill = Paint{};
    state().fill.color = *color;
    return true;
}
bool CanvasRenderingContext2D::setStrokeColor(std::string_view text) {
    const auto color = parseColor(text);
    if (!color) return false;
    state().stroke = Paint{};
    state().stroke.color = *color;
    return true;
}
std::string CanvasRenderingContext2D::fillColor() const {
    return state().fill.kind == Paint::Kind::Color ? serialize(state().fill.color) : "";
}
std::string CanvasRenderingContext2D::strokeColor() const {
    return state().stroke.kind == Paint::Kind::Color ? serialize(state().stroke.color) : "";
}

// --- Lines ---

void CanvasRenderingContext2D::setLineWidth(double width) {
    if (std::isfinite(width) && width > 0) state().lineWidth = std::min(width, 1e7);
}
double CanvasRenderingContext2D::lineWidth() const {
    return state().lineWidth;
}
bool CanvasRenderingContext2D::setLineCap(std::string_view cap) {
    if (cap == "butt")
        state().cap = CAIRO_LINE_CAP_BUTT;
    else if (cap == "round")
        state().cap = CAIRO_LINE_CAP_ROUND;
    else if (cap == "square")
        state().cap = CAIRO_LINE_CAP_SQUARE;
    else
        return false;
    return true;
}
std::string CanvasRenderingContext2D::lineCap() const {
    switch (state().cap) {
        case CAIRO_LINE_CAP_ROUND:
            return "round";
        case CAIRO_LINE_CAP_SQUARE:
            return "square";
        default:
            return "butt";
    }
}
bool CanvasRenderingContext2D::setLineJoin(std::string_view join) {
    if (join == "miter")
        state().join = CAIRO_LINE_JOIN_MITER;
    else if (join == "round")
        state().join = CAIRO_LINE_JOIN_ROUND;
    else if (join == "bevel")
        state().join = CAIRO_LINE_JOIN_BEVEL;
    else
        return false;
    return true;
}
std::string CanvasRenderingContext2D::lineJoin() const {
    switch (state().join) {
        case CAIRO_LINE_JOIN_ROUND:
            return "round";
        case CAIRO_LINE_JOIN_BEVEL:
            return "bevel";
        default:
            return "miter";
    }
}
void CanvasRenderingContext2D::setMiterLimit(double limit) {
    if (std::isfinite(limit) && limit > 0) state().miterLimit = std::min(limit, 1e6);
}
double CanvasRenderingContext2D::miterLimit() const {
    return state().miterLimit;
}
void CanvasRenderingContext2D::setLineDash(const std::vector<double>& dashes) {
    for (double d : dashes)
        if (!std::isfinite(d) || d < 0) return;
    std::vector<double> list(dashes.begin(),
                             dashes.begin() + long(std::min(dashes.size(), kMaxDashes)));
    if (list.size() % 2) {
        const size_t n = list.size();
        for (size_t i = 0; i < n; ++i)
            list.push_back(list[i]);
    }
    state().dashes = std::move(list);
}
std::vector<double> CanvasRenderingContext2D::lineDash() const {
    return state().dashes;
}
void CanvasRenderingContext2D::setLineDashOffset(double offset) {
    if (std::isfinite(offset)) state().dashOffset = offset;
}
double CanvasRenderingContext2D::lineDashOffset() const {
    return state().dashOffset;
}

void CanvasRenderingContext2D::applyStroke(const CanvasPath* path) {
    // The path is in device space; dashes are measured in the state's user space, which a
    // transform may stretch far more in one direction than its area scale tells.
    applyStroke(path->outlineLength(state().matrix.inverted()));
}

void CanvasRenderingContext2D::applyStroke(double userLength) {
    const State& s = state();
    // The pen's widest radius in device space is kept to kMaxPenRadius: cairo's stroker lays
    // out the pen's outline in steps of the tolerance, as many as the root of its size, and
    // fans it along every curve (one 5e12 px wide took 17 s and 600 MB).
    const double widest = painting::widestScale(cr_);
    double width = s.lineWidth;
    if (width / 2 * widest > kMaxPenRadius) width = 2 * kMaxPenRadius / widest;
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, s.cap);
    cairo_set_line_join(cr_, s.join);
    cairo_set_miter_limit(cr_, s.miterLimit);
    double total = 0;
    for (double d : s.dashes)
        total += d;
    // Dashes that sum to nothing draw solid, as browsers draw them; so do dashes so fine for
    // the path's length that they would cost a segment each by the million, or so many under a
    // wide pen that cairo's scan converter would step through all of them on every row they
    // span (28,000 a stroke 1000 px wide over 48 rows: a quarter of a second).
    const double segments = total > 0 ? userLength / total * double(s.dashes.size()) : INFINITY;
    const double rows = std::min(double(height_), width * widest + 1);
    if (!s.dashes.empty() && segments <= kMaxDashSegments && segments * rows <= kMaxDashRows)
        cairo_set_dash(cr_, s.dashes.data(), int(s.dashes.size()), s.dashOffset);
    else
        cairo_set_dash(cr_, nullptr, 0, 0);
}

// --- Shadows ---

bool CanvasRenderingContext2D::setShadowColor(std::string_view text) {
    const auto color = parseColor(text);
    if (!color) return false;
    state().shadowColor = *color;
    return true;
}
std::string CanvasRenderingContext2D::shadowColor() const {
    return serialize(state().shadowColor);
}
void CanvasRenderingContext2D::setShadowBlur(double blur) {
    if (std::isfinite(blur) && blur >= 0) state().shadowBlur = blur;
}
double CanvasRenderingContext2D::shadowBlur() const {
    return state().shadowBlur;
}
void CanvasRenderingContext2D::setShadowOffsetX(double x) {
    if (std::isfinite(x)) state().shadowX = x;
}
void CanvasRenderingContext2D::setShadowOffsetY(double y) {
    if (std::isfinite(y)) state().shadowY = y;
}
double CanvasRenderingContext2D::shadowOffsetX() const {
    return state().shadowX;
}
double CanvasRenderingContext2D::shadowOffsetY() const {
    return state().shadowY;
}

// --- Drawing ---

void CanvasRenderingContext2D::setSource(const Paint& paint, const CanvasPath* filled) {
    const State& s = state();
    switch (paint.kind) {
        case Paint::Kind::Color:
            setColor(cr_, paint.color, 1);
            break;
        case Paint::Kind::Gradient: {
            if (paint.gradient.kind != Gradient::Kind::Conic) {
                PatternRef pattern = makeGradient(paint.gradient, 1);
                if (pattern)
                    cairo_set_source(cr_, pattern.get());
                else
                    cairo_set_source_rgba(cr_, 0, 0, 0, 0);
                break;
            }
            // Computed over what can show: the canvas, within the clip and the fill's points.
            cairo_identity_matrix(cr_);
            double x0, y0, x1, y1;
            cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
            x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
            x1 = std::min(x1, double(width_)), y1 = std::min(y1, double(height_));
            double fx0, fy0, fx1, fy1;
            if (filled && filled->bounds(fx0, fy0, fx1, fy1)) {
                x0 = std::max(x0, fx0), y0 = std::max(y0, fy0);
                x1 = std::min(x1, fx1), y1 = std::min(y1, fy1);
            }
            PatternRef pattern;
            if (x0 < x1 && y0 < y1)
                pattern = conicPattern(paint.gradient, s.matrix, int(std::floor(x0)),
                                       int(std::floor(y0)), int(std::ceil(x1)), int(std::ceil(y1)));
            if (pattern)
                cairo_set_source(cr_, pattern.get());
            else
                cairo_set_source_rgba(cr_, 0, 0, 0, 0);
            applyMatrix();
            break;
        }
        case Paint::Kind::Pattern:
            cairo_set_source(cr_, paint.pattern.get());
            cairo_pattern_set_filter(paint.pattern.get(),
                                     pictureFilter(s.smoothing, s.smoothingQuality));
            break;
    }
}

// Whether cairo can place a gradient or pattern under the state's transform. cairo keeps the
// source's matrix as the inverse of the transform times the source's own. Where that product or
// its inverse scales by more than a billion, cairo's extents overflow: it then runs out of memory
// (which kills the surface for good) or asserts (which ends the process). A browser draws
// nothing visible under such a transform; neither do we.
bool CanvasRenderingContext2D::sourceUsable(const Paint& paint) const {
    if (paint.kind == Paint::Kind::Color) return true;
    cairo_matrix_t inverse = toCairo(state().matrix);
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
    cairo_matrix_t own;
    cairo_matrix_init_identity(&own);
    if (paint.kind == Paint::Kind::Pattern) cairo_pattern_get_matrix(paint.pattern.get(), &own);
    cairo_matrix_t product;
    cairo_matrix_multiply(&product, &inverse, &own);
    auto bounded = [](const cairo_matrix_t& m) {
        return boundedMatrix({m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    };
    if (!bounded(product)) return false;
    cairo_matrix_t back = product;
    return cairo_matrix_invert(&back) == CAIRO_STATUS_SUCCESS && bounded(back);
}

// Every drawing goes through here: the shape is drawn by `draw` (which sets up its own path
// and calls cairo_fill, cairo_stroke or cairo_paint) with the paint as source, under the
// state's transform, alpha, operator, clip and shadow.
void CanvasRenderingContext2D::paintWith(const Paint& paint,
                                         const std::function<void()>& draw,
                                         const CanvasPath* filled) {
    if (!drawable()) return;
    const State& s = state();
    const bool shadow = castsShadow(s);
    const bool band =
        paint.kind == Paint::Kind::Pattern && paint.repeatAxes != 3 && paint.repeatAxes != 0;
    cairo_save(cr_);
    auto drawShape = [&] {
        applyMatrix();
        if (!sourceUsable(paint)) return;
        if (band) {
            // repeat-x or repeat-y: the pattern repeats on all sides; its band is clipped.
            cairo_save(cr_);
            const cairo_matrix_t pm = toCairo(paint.patternMatrix);
            cairo_transform(cr_, &pm);
            const double big = CanvasPath::kMaxCoordinate;
            if (paint.repeatAxes == 1)
                cairo_rectangle(cr_, -big, 0, 2 * big, paint.patternHeight);
            else
                cairo_rectangle(cr_, 0, -big, paint.patternWidth, 2 * big);
            cairo_restore(cr_);
            cairo_clip(cr_);
        }
        setSource(paint, filled);
        draw();
    };
    const bool direct =
        !shadow && !isUnbounded(s.op) && (s.alpha >= 1 || paint.kind == Paint::Kind::Color);
    if (direct) {
        cairo_set_operator(cr_, s.op);
        if (paint.kind == Paint::Kind::Color) {
            applyMatrix();
            setColor(cr_, paint.color, s.alpha);
            if (band) setSource(paint, filled);
            draw();
        } else {
            drawShape();
        }
    } else {
        // The shape alone, then its shadow and itself composited with the state's operator
        // over the whole clip.
        cairo_push_group(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        drawShape();
        cairo_pattern_t* shape = cairo_pop_group(cr_);
        cairo_identity_matrix(cr_);
        cairo_set_operator(cr_, s.op);
        if (shadow) {
            const double sigma = std::min(s.shadowBlur, kMaxShadowBlur) / 2;
            cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_);
            cairo_t* mc = cairo_create(mask);
            cairo_translate(mc, s.shadowX, s.shadowY);
            cairo_set_source(mc, shape);
            cairo_paint(mc);
            cairo_destroy(mc);
            blurAlpha(mask, sigma);
            setColor(cr_, s.shadowColor, s.alpha);
            cairo_mask_surface(cr_, mask, 0, 0);
            cairo_surface_destroy(mask);
        }
        cairo_set_source(cr_, shape);
        cairo_paint_with_alpha(cr_, s.alpha);
        cairo_pattern_destroy(shape);
    }
    cairo_restore(cr_);
    checkCairo();
    changed_ = true;
}

void CanvasRenderingContext2D::beginPath() {
    path_.clear();
}

namespace {

cairo_fill_rule_t toCairo(FillRule rule) {
    return rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

// A Path2D's path as the context draws it: mapped by the current transform.
CanvasPath mapped(const CanvasPath& path, const Matrix& m) {
    CanvasPath out;
    out.addPath(path, m);
    return out;
}

}  // namespace

void CanvasRenderingContext2D::fill(FillRule rule, const CanvasPath* other) {
    if (!drawable()) return;
    const CanvasPath* path = &path_;
    CanvasPath made;
    if (other) path = &(made = mapped(*other, state().matrix));
    if (path->empty()) return;
    paintWith(
        state().fill,
        [&] {
            path->appendTo(cr_);
            cairo_set_fill_rule(cr_, toCairo(rule));
            cairo_fill(cr_);
        },
        path);
}

void CanvasRenderingContext2D::stroke(const CanvasPath* other) {
    if (!drawable()) return;
    const CanvasPath* path = &path_;
    CanvasPath made;
    if (other) path = &(made = mapped(*other, state().matrix));
    if (path->empty()) return;
    paintWith(state().stroke, [&] {
        path->appendTo(cr_);
        applyStroke(path);
        cairo_stroke(cr_);
    });
}

void CanvasRenderingContext2D::clip(FillRule rule, const CanvasPath* other) {
    if (!cr_) return;
    const CanvasPath* path = &path_;
    CanvasPath made;
    if (other) path = &(made = mapped(*other, state().matrix));
    path->appendTo(cr_);
    cairo_set_fill_rule(cr_, toCairo(rule));
    cairo_clip(cr_);
    checkCairo();
}

bool CanvasRenderingContext2D::isPointInPath(double x,
                                             double y,
                                             FillRule rule,
                                             const CanvasPath* other) {
    if (!cr_ || !allFinite({x, y})) return false;
    const CanvasPath* path = &path_;
    CanvasPath made;
    if (other) path = &(made = mapped(*other, state().matrix));
    path->appendTo(cr_);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_fill_rule(cr_, toCairo(rule));
    const bool inside = cairo_in_fill(cr_, x, y);
    cairo_restore(cr_);
    cairo_new_path(cr_);
    return inside;
}

bool CanvasRenderingContext2D::isPointInStroke(double x, double y, const CanvasPath* other) {
    if (!drawable() || !allFinite({x, y})) return false;
    const CanvasPath* path = &path_;
    CanvasPath made;
    if (other) path = &(made = mapped(*other, state().matrix));
    path->appendTo(cr_);
    cairo_save(cr_);
    applyMatrix();
    applyStroke(path);
    const Matrix inverse = state().matrix.inverted();
    const bool inside = cairo_in_stroke(cr_, inverse.mapX(x, y), inverse.mapY(x, y));
    cairo_restore(cr_);
    cairo_new_path(cr_);
    return inside;
}

// --- Rectangles ---

void CanvasRenderingContext2D::fillRect(double x, double y, double w, double h) {
    if (!drawable() || !allFinite({x, y, w, h}) || w == 0 || h == 0) return;
    CanvasPath rect;
    rect.transform = state().matrix;
    rect.rect(x, y, w, h);
    paintWith(
        state().fill,
        [&] {
            rect.appendTo(cr_);
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr_);
        },
        &rect);
}

void CanvasRenderingContext2D::strokeRect(double x, double y, double w, double h) {
    if (!drawable() || !allFinite({x, y, w, h})) return;
    CanvasPath rect;
    rect.transform = state().matrix;
    if (w == 0 && h == 0) return;
    if (w == 0 || h == 0) {
        // A line: stroked as a closed path of two points.
        rect.moveTo(x, y);
        rect.lineTo(x + w, y + h);
        rect.closePath();
    } else {
        rect.rect(x, y, w, h);
    }
    paintWith(state().stroke, [&] {
        rect.appendTo(cr_);
        applyStroke(&rect);
        cairo_stroke(cr_);
    });
}

void CanvasRenderingContext2D::clearRect(double x, double y, double w, double h) {
    if (!drawable() || !allFinite({x, y, w, h})) return;
    CanvasPath rect;
    rect.transform = state().matrix;
    rect.rect(x, y, w, h);
    cairo_save(cr_);
    rect.appendTo(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
    changed_ = true;
}

// --- Pictures ---

void CanvasRenderingContext2D::drawImage(const ImageSource& source,
                                         double sx,
                                         double sy,
                                         double sw,
                                         double sh,
                                         double dx,
                                         double dy,
                                         double dw,
                                         double dh) {
    if (!allFinite({sx, sy, sw, sh, dx, dy, dw, dh})) return;
    if (source.otherOrigin) tainted_ = true;
    if (!drawable()) return;
    const int iw = source.image.pixelWidth(), ih = source.image.pixelHeight();
    if (iw <= 0 || ih <= 0) return;
    // Negative sizes mirror the rectangles' corners.
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    if (dw < 0) dx += dw, dw = -dw;
    if (dh < 0) dy += dh, dh = -dh;
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
    // The source rectangle clipped to the picture, the destination clipped in proportion.
    const double kx = dw / sw, ky = dh / sh;
    const double cx0 = std::max(sx, 0.0), cy0 = std::max(sy, 0.0);
    const double cx1 = std::min(sx + sw, double(iw)), cy1 = std::min(sy + sh, double(ih));
    if (cx1 <= cx0 || cy1 <= cy0) return;
    dx += (cx0 - sx) * kx;
    dy += (cy0 - sy) * ky;
    dw = (cx1 - cx0) * kx;
    dh = (cy1 - cy0) * ky;
    sx = cx0, sy = cy0, sw = cx1 - cx0, sh = cy1 - cy0;
    cairo_surface_t* whole = source.image.cairoSurface();
    const bool wholePixels = sx == std::floor(sx) && sy == std::floor(sy) && sw == std::floor(sw) &&
                             sh == std::floor(sh);
    if (wholePixels &&
        drawPictureDirectly(whole, int(sx), int(sy), int(sw), int(sh), dx, dy, dw, dh))
        return;
    // A part of the picture is drawn from a surface of that part alone, so that its edges pad
    // with its own pixels rather than its neighbours' (sprite sheets).
    const bool part = sx != 0 || sy != 0 || sw != iw || sh != ih;
    cairo_surface_t* sub = part ? cairo_surface_create_for_rectangle(whole, sx, sy, sw, sh)
                                : cairo_surface_reference(whole);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(sub);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, pictureFilter(state().smoothing, state().smoothingQuality));
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, sw / dw, sh / dh);
    cairo_matrix_translate(&m, -dx, -dy);
    cairo_pattern_set_matrix(pattern, &m);
    Paint paint;
    paint.kind = Paint::Kind::Pattern;
    paint.pattern = adopt(pattern);
    cairo_surface_destroy(sub);
    if (!paint.pattern) return;
    paintWith(paint, [&] {
        cairo_new_path(cr_);
        cairo_rectangle(cr_, dx, dy, dw, dh);
        cairo_fill(cr_);
    });
}

bool CanvasRenderingContext2D::drawPictureDirectly(cairo_surface_t* picture,
                                                   int sx,
                                                   int sy,
                                                   int sw,
                                                   int sh,
                                                   double dx,
                                                   double dy,
                                                   double dw,
                                                   double dh) {
    const State& s = state();
    if (!ownSampler_ || s.op != CAIRO_OPERATOR_OVER || castsShadow(s) ||
        (s.smoothing && s.smoothingQuality != "low"))
        return false;
    if (cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const cairo_format_t format = cairo_image_surface_get_format(picture);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    cairo_surface_flush(picture);
    const uint8_t* pixels = cairo_image_surface_get_data(picture);
    uint8_t* data = cairo_image_surface_get_data(surface_);
    // A canvas drawn into itself reads what it writes: cairo copies it first.
    if (!pixels || !data || pixels == data) return false;
    // Transforms so large or small that their inverse loses all precision are cairo's to refuse.
    const Matrix toTarget = Matrix{dw / sw, 0, 0, dh / sh, dx, dy}.then(s.matrix);
    const Matrix inverse = toTarget.inverted();
    if (!toTarget.isInvertible() || !boundedMatrix(toTarget) || !boundedMatrix(inverse))
        return false;
    // The clip: none, or one rectangle of whole pixels (cairo lists it in device space under
    // the identity); a shape of any other kind is cairo's.
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr_);
    cairo_restore(cr_);
    const bool plainClip = clips->status == CAIRO_STATUS_SUCCESS && clips->num_rectangles <= 1;
    PictureDraw draw;
    if (plainClip && clips->num_rectangles == 1) {
        const cairo_rectangle_t& r = clips->rectangles[0];
        draw.clipX0 = int(std::clamp(r.x, 0.0, double(width_)));
        draw.clipY0 = int(std::clamp(r.y, 0.0, double(height_)));
        draw.clipX1 = int(std::clamp(r.x + r.width, 0.0, double(width_)));
        draw.clipY1 = int(std::clamp(r.y + r.height, 0.0, double(height_)));
    }
    cairo_rectangle_list_destroy(clips);
    if (!plainClip) return false;

    const int stride = cairo_image_surface_get_stride(picture);
    draw.pixels = pixels + size_t(sy) * size_t(stride) + size_t(sx) * 4;
    draw.width = sw, draw.height = sh, draw.stride = stride;
    draw.opaque = format == CAIRO_FORMAT_RGB24;
    draw.toTarget = toTarget;
    draw.alpha = s.alpha;
    draw.smooth = s.smoothing;
    cairo_surface_flush(surface_);
    const PixelRect target{data, width_, height_, cairo_image_surface_get_stride(surface_)};
    const PixelBox box = drawPicture(target, draw);
    if (box.width > 0)
        cairo_surface_mark_dirty_rectangle(surface_, box.x, box.y, box.width, box.height);
    changed_ = true;
    return true;
}

std::optional<ImageSource> CanvasRenderingContext2D::snapshot() const {
    auto image = picture();
    if (!image) return std::nullopt;
    return ImageSource{*image, tainted_};
}

// --- Pixels ---

void CanvasRenderingContext2D::getImageData(int sx, int sy, int sw, int sh, uint8_t* out) const {
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    std::memset(out, 0, size_t(sw) * size_t(sh) * 4);
    if (!surface_) return;
    cairo_surface_flush(surface_);
    const uint8_t* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const int x0 = std::max(sx, 0), x1 = int(std::min<int64_t>(int64_t(sx) + sw, width_));
    const int y0 = std::max(sy, 0), y1 = int(std::min<int64_t>(int64_t(sy) + sh, height_));
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        uint8_t* o = out + (size_t(y - sy) * size_t(sw) + size_t(x0 - sx)) * 4;
        for (int x = x0; x < x1; ++x, o += 4) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            if (a == 0) continue;
            auto un = [a](uint32_t c) { return uint8_t(std::min(255u, (c * 255 + a / 2) / a)); };
            o[0] = un((p >> 16) & 0xff);
            o[1] = un((p >> 8) & 0xff);
            o[2] = un(p & 0xff);
            o[3] = uint8_t(a);
        }
    }
}

void CanvasRenderingContext2D::putImageData(const uint8_t* data,
                                            int w,
                                            int h,
                                            int dx,
                                            int dy,
                                            int dirtyX,
                                            int dirtyY,
                                            int dirtyW,
                                            int dirtyH) {
    if (!surface_ || w <= 0 || h <= 0) return;
    if (dirtyW < 0) dirtyX += dirtyW, dirtyW = -dirtyW;
    if (dirtyH < 0) dirtyY += dirtyH, dirtyH = -dirtyH;
    int64_t x0 = std::max(dirtyX, 0), y0 = std::max(dirtyY, 0);
    int64_t x1 = std::min<int64_t>(int64_t(dirtyX) + dirtyW, w);
    int64_t y1 = std::min<int64_t>(int64_t(dirtyY) + dirtyH, h);
    // Also within the canvas.
    x0 = std::max<int64_t>(x0, -int64_t(dx));
    y0 = std::max<int64_t>(y0, -int64_t(dy));
    x1 = std::min<int64_t>(x1, int64_t(width_) - dx);
    y1 = std::min<int64_t>(y1, int64_t(height_) - dy);
    if (x1 <= x0 || y1 <= y0) return;
    cairo_surface_flush(surface_);
    uint8_t* pixels = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int64_t y = y0; y < y1; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(pixels + size_t(y + dy) * stride);
        const uint8_t* in = data + (size_t(y) * size_t(w) + size_t(x0)) * 4;
        for (int64_t x = x0; x < x1; ++x, in += 4) {
            const uint32_t a = in[3];
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x + dx] = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
        }
    }
    cairo_surface_mark_dirty(surface_);
    changed_ = true;
}

// --- Encoding and showing ---

std::optional<render::Image> CanvasRenderingContext2D::picture() const {
    if (!surface_) return std::nullopt;
    cairo_surface_flush(surface_);
    cairo_surface_t* surface = cairo_surface_reference(surface_);
    std::shared_ptr<const void> owner(surface, [](const void* s) {
        cairo_surface_destroy(static_cast<cairo_surface_t*>(const_cast<void*>(s)));
    });
    return render::Image::wrappingPixels(owner, cairo_image_surface_get_data(surface_), width_,
                                         height_, cairo_image_surface_get_stride(surface_), 1);
}

Data CanvasRenderingContext2D::encode(std::string_view type, std::optional<double> quality) const {
    auto image = picture();
    if (!image) return {};
    if (type == "image/jpeg") {
        const double q = quality && *quality >= 0 && *quality <= 1 ? *quality : 0.92;
        return image->jpegData(q);
    }
    return image->pngData();
}

std::string CanvasRenderingContext2D::toDataURL(std::string_view type,
                                                std::optional<double> quality) const {
    const Data bytes = encode(type, quality);
    if (bytes.empty()) return "data:,";
    return std::string(type == "image/jpeg" ? "data:image/jpeg;base64,"
                                            : "data:image/png;base64,") +
           base64(bytes);
}

std::string base64(const Data& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    const uint8_t* p = bytes.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(p[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(p[i + 1]) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace platform::web::canvas
