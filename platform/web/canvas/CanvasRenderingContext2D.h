#pragma once
// A canvas element's 2-D drawing context (HTML's CanvasRenderingContext2D), drawn with cairo
// into the canvas's own backing store: width x height pixels, premultiplied ARGB as
// platform/render keeps them, shown in the element's box as a picture (`picture()`).
//
// What it draws: the drawing state and its stack (styles, lines, alpha, the compositing
// operator, shadows, font and text placement, the transform and the clip), paths with both
// fill rules, rectangles, colours, gradients and patterns, pictures and other canvases, text
// in the page's fonts, and the pixels read and written as unpremultiplied RGBA.
//
// Bounded: a backing store is at most kMaxSide pixels a side and kMaxPixels in all, and the
// canvases of one page (CanvasMemory) hold at most CanvasMemory::kMaxPixels together; a size
// past either leaves the canvas without a backing store, as a browser leaves one it cannot
// allocate: it draws nothing, reads as transparent and encodes as "data:,". Paths hold at most
// CanvasPath::kMaxPoints points; a shadow's blur, a dash list, a font's size and a text's
// length are capped (the k* constants below), so any call costs time and memory bounded by
// the backing store.
//
// Main thread in practice; one thread at a time. Not copyable.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/render/Image.h"
#include "platform/web/canvas/CanvasPath.h"
#include "platform/web/style/Color.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace platform::web::style {
class ComputedStyle;
}

namespace platform::web::canvas {

// The backing stores of one page's canvases, counted together.
struct CanvasMemory {
    static constexpr int64_t kMaxPixels = int64_t{16} << 20;
    int64_t pixels = 0;
};

enum class FillRule { NonZero, EvenOdd };

// A gradient's or pattern's paint, made from its definition when it is assigned to a style.
struct Gradient {
    enum class Kind { Linear, Radial, Conic } kind = Kind::Linear;
    // Linear: x0 y0 x1 y1. Radial: x0 y0 r0 x1 y1 r1. Conic: start angle, x, y.
    std::array<double, 6> p{};
    std::vector<std::pair<double, style::Color>> stops;  // offset 0..1, in order added
};

// What drawImage and createPattern draw from: the pixels of a picture, a canvas or a video
// frame (render::Image), and whether they came from another origin.
struct ImageSource {
    render::Image image;
    bool otherOrigin = false;
};

struct TextMetrics {
    double width = 0;
    double actualBoundingBoxLeft = 0, actualBoundingBoxRight = 0;
    double actualBoundingBoxAscent = 0, actualBoundingBoxDescent = 0;
    double fontBoundingBoxAscent = 0, fontBoundingBoxDescent = 0;
    double emHeightAscent = 0, emHeightDescent = 0;
    double hangingBaseline = 0, alphabeticBaseline = 0, ideographicBaseline = 0;
};

class CanvasRenderingContext2D {
  public:
    static constexpr int kMaxSide = 4096;
    static constexpr int64_t kMaxPixels = int64_t{16} << 20;
    static constexpr size_t kMaxStateDepth = 1024;
    static constexpr size_t kMaxDashes = 1024;  // a longer list is cut there
    // Dashes draw solid past kMaxDashSegments segments a stroke, or past kMaxDashRows segments
    // times the canvas rows each one's pen may span.
    static constexpr double kMaxDashSegments = 1 << 16;
    static constexpr double kMaxDashRows = 1 << 18;
    static constexpr double kMaxShadowBlur = 200;
    static constexpr double kMaxFontSize = 2048;  // px; a larger font is drawn at this size
    static constexpr size_t kMaxTextBytes = 4096;
    // A stroke's pen is at most this wide a radius in device space (a line drawn wider is
    // narrowed): 64 times the widest canvas, so it still covers a whole canvas from a path
    // within 256 Ki px of it. Past about 300,000 px cairo strokes curves wrong (drawing nothing).
    static constexpr double kMaxPenRadius = 64 * kMaxSide;

    // A canvas of width x height (300 x 150 for a new element) counted in `memory`.
    CanvasRenderingContext2D(std::shared_ptr<CanvasMemory> memory, int width, int height);
    ~CanvasRenderingContext2D();
    CanvasRenderingContext2D(const CanvasRenderingContext2D&) = delete;
    CanvasRenderingContext2D& operator=(const CanvasRenderingContext2D&) = delete;

    // A new size (even the same one) clears the pixels and resets the state, as setting the
    // element's width or height does.
    void setSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    bool hasBackingStore() const { return surface_ != nullptr; }
    // Whether a picture of another origin was drawn in (its pixels may not be read).
    bool tainted() const { return tainted_; }
    // Whether anything was drawn since the last call (the page draws the canvas again).
    bool takeChanged();

    // --- State ---
    void save();
    void restore();
    void reset();                       // the state, the path and the pixels, as a new canvas
    void setGlobalAlpha(double alpha);  // ignored outside 0..1
    double globalAlpha() const;
    bool setGlobalCompositeOperation(std::string_view op);  // false: unknown, ignored
    std::string globalCompositeOperation() const;
    void setImageSmoothingEnabled(bool enabled);
    bool imageSmoothingEnabled() const;
    bool setImageSmoothingQuality(std::string_view quality);  // low, medium, high
    std::string imageSmoothingQuality() const;

    // --- Transforms ---
    void translate(double x, double y);
    void rotate(double angle);
    void scale(double x, double y);
    void transform(double a, double b, double c, double d, double e, double f);
    void setTransform(double a, double b, double c, double d, double e, double f);
    void resetTransform();
    Matrix getTransform() const;

    // --- Paths ---
    CanvasPath& path() { return path_; }  // its transform follows the context's
    void beginPath();
    // `other`: a Path2D's path (in its own coordinates), else the current path.
    void fill(FillRule rule, const CanvasPath* other = nullptr);
    void stroke(const CanvasPath* other = nullptr);
    void clip(FillRule rule, const CanvasPath* other = nullptr);
    bool isPointInPath(double x, double y, FillRule rule, const CanvasPath* other = nullptr);
    bool isPointInStroke(double x, double y, const CanvasPath* other = nullptr);

    // --- Styles: a CSS colour text (false when it is none, ignored), or a paint ---
    bool setFillColor(std::string_view text);
    bool setStrokeColor(std::string_view text);
    void setFillGradient(const Gradient& gradient);
    void setStrokeGradient(const Gradient& gradient);
    // repetition: "repeat", "repeat-x", "repeat-y", "no-repeat"; `m` the pattern's transform.
    void setFillPattern(const ImageSource& source, std::string_view repetition, const Matrix& m);
    void setStrokePattern(const ImageSource& source, std::string_view repetition, const Matrix& m);
    // The colour as the context writes it ("#rrggbb" or "rgba(r, g, b, a)"); empty while the
    // style is a gradient or pattern.
    std::string fillColor() const;
    std::string strokeColor() const;
    // A CSS colour text as the context writes it, nullopt when it is none (addColorStop).
    static std::optional<style::Color> parseColor(std::string_view text);
    static std::string serialize(const style::Color& color);

    // --- Lines ---
    void setLineWidth(double width);  // ignored unless finite and > 0
    double lineWidth() const;
    bool setLineCap(std::string_view cap);
    std::string lineCap() const;
    bool setLineJoin(std::string_view join);
    std::string lineJoin() const;
    void setMiterLimit(double limit);
    double miterLimit() const;
    // Ignored when a value is negative or not finite; an odd list is repeated.
    void setLineDash(const std::vector<double>& dashes);
    std::vector<double> lineDash() const;
    void setLineDashOffset(double offset);
    double lineDashOffset() const;

    // --- Shadows ---
    bool setShadowColor(std::string_view text);
    std::string shadowColor() const;
    void setShadowBlur(double blur);
    double shadowBlur() const;
    void setShadowOffsetX(double x);
    void setShadowOffsetY(double y);
    double shadowOffsetX() const;
    double shadowOffsetY() const;

    // --- Rectangles ---
    void fillRect(double x, double y, double w, double h);
    void strokeRect(double x, double y, double w, double h);
    void clearRect(double x, double y, double w, double h);

    // --- Pictures: drawImage's nine-value form (source rectangle in the source's pixels) ---
    void drawImage(const ImageSource& source,
                   double sx,
                   double sy,
                   double sw,
                   double sh,
                   double dx,
                   double dy,
                   double dw,
                   double dh);
    // Plain drawImage calls (source-over, no shadow, a clip of whole pixels, bilinear or nearest
    // sampling) skip cairo for a sampler of their own; false draws them with cairo as the rest,
    // for comparing the two.
    void setOwnPictureSampler(bool on) { ownSampler_ = on; }
    // This canvas's pixels now, for drawing into another canvas or a pattern (null without a
    // backing store).
    std::optional<ImageSource> snapshot() const;

    // --- Text ---
    bool setFont(std::string_view font);  // false: not a CSS font, ignored
    std::string font() const;
    bool setTextAlign(std::string_view align);
    std::string textAlign() const;
    bool setTextBaseline(std::string_view baseline);
    std::string textBaseline() const;
    bool setDirection(std::string_view direction);
    std::string direction() const;
    bool setLetterSpacing(std::string_view spacing);
    std::string letterSpacing() const;
    void fillText(std::string_view text, double x, double y, std::optional<double> maxWidth);
    void strokeText(std::string_view text, double x, double y, std::optional<double> maxWidth);
    TextMetrics measureText(std::string_view text);

    // --- Pixels, unpremultiplied RGBA rows (4 * sw bytes each) ---
    // The rectangle (any sign of sw, sh: normalised) of the canvas; pixels outside it read as
    // transparent black. `out` is 4 * |sw| * |sh| bytes.
    void getImageData(int sx, int sy, int sw, int sh, uint8_t* out) const;
    // Writes `w` x `h` pixels of `data` at (dx, dy), only those of the dirty rectangle (in the
    // data's pixels), ignoring the state (no transform, alpha, compositing or clip).
    void putImageData(const uint8_t* data,
                      int w,
                      int h,
                      int dx,
                      int dy,
                      int dirtyX,
                      int dirtyY,
                      int dirtyW,
                      int dirtyH);

    // --- Encoding and showing ---
    // "image/png" or "image/jpeg" (quality 0..1; another value: 0.92); another type is PNG.
    // "data:," without a backing store.
    std::string toDataURL(std::string_view type, std::optional<double> quality) const;
    Data encode(std::string_view type, std::optional<double> quality) const;
    // The pixels for painting the element's box; nullopt without a backing store. The image
    // shares them: draw it before the canvas draws again.
    std::optional<render::Image> picture() const;

  private:
    struct Paint;
    struct State;

    void allocate();
    void release();
    State& state();
    const State& state() const;
    bool drawable() const;
    // Sets up cairo for one drawing with the state (transform, alpha, operator, source) and
    // runs `draw`, with the shadow first when the state casts one. `filled`: the path a fill
    // draws, when it is one (a conic gradient is then computed within its points alone).
    void paintWith(const Paint& paint,
                   const std::function<void()>& draw,
                   const CanvasPath* filled = nullptr);
    void setSource(const Paint& paint, const CanvasPath* filled);
    bool sourceUsable(const Paint& paint) const;
    void applyMatrix();
    // Line settings for stroking `path` (device space), or a path of `userLength` in the
    // stroke's own user space: its dashes only while they are within kMaxDashSegments and
    // kMaxDashRows, else solid.
    void applyStroke(const CanvasPath* path);
    void applyStroke(double userLength);
    void checkCairo();
    // drawImage of the picture's whole-pixel rectangle (sx, sy, sw, sh) mapped onto the user
    // space's (dx, dy, dw, dh) without cairo; false when the state needs cairo.
    bool drawPictureDirectly(cairo_surface_t* picture,
                             int sx,
                             int sy,
                             int sw,
                             int sh,
                             double dx,
                             double dy,
                             double dw,
                             double dh);
    void fillOrStrokeText(std::string_view text,
                          double x,
                          double y,
                          std::optional<double> maxWidth,
                          bool stroke);

    std::shared_ptr<CanvasMemory> memory_;
    int width_ = 0, height_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::vector<State> states_;
    CanvasPath path_;
    bool tainted_ = false;
    bool changed_ = true;
    bool ownSampler_ = true;
};

// Bytes as base64 (data: URLs).
std::string base64(const Data& bytes);

}  // namespace platform::web::canvas
