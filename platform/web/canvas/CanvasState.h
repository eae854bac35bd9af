#pragma once
// Internal to canvas/: the drawing state of a CanvasRenderingContext2D, shared by its files.

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/web/canvas/CanvasRenderingContext2D.h"
#include "platform/web/style/ComputedStyle.h"

namespace platform::web::canvas {

using PatternRef = std::shared_ptr<cairo_pattern_t>;

// What CanvasPaints.cpp makes of the context's paints.
// The pattern owned; null (and destroyed) when cairo made it in error.
PatternRef adopt(cairo_pattern_t* pattern);
cairo_matrix_t toCairo(const Matrix& m);
// A linear or radial gradient's pattern with `alpha` folded into its stops; null when it draws
// nothing (a radial gradient whose circles are negative).
PatternRef makeGradient(const Gradient& g, double alpha);
// A conic gradient under the transform `m` over the device pixels [x0, x1) x [y0, y1) alone;
// null for an empty box.
PatternRef conicPattern(const Gradient& g, const Matrix& m, int x0, int y0, int x1, int y1);

struct CanvasRenderingContext2D::Paint {
    enum class Kind { Color, Gradient, Pattern } kind = Kind::Color;
    style::Color color{0, 0, 0, 1};
    Gradient gradient;   // Kind::Gradient: remade with globalAlpha folded in
    PatternRef pattern;  // Kind::Pattern, or the gradient at full alpha
    int repeatAxes = 3;  // patterns: 1 repeat-x, 2 repeat-y, 3 repeat, 0 no-repeat
    double patternWidth = 0, patternHeight = 0;
    Matrix patternMatrix;  // the pattern's own transform
};

struct CanvasRenderingContext2D::State {
    Matrix matrix;
    Paint fill, stroke;
    double alpha = 1;
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    bool smoothing = true;
    std::string smoothingQuality = "low";
    double lineWidth = 1;
    cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
    cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
    double miterLimit = 10;
    std::vector<double> dashes;
    double dashOffset = 0;
    style::Color shadowColor = style::Color::transparent();
    double shadowBlur = 0, shadowX = 0, shadowY = 0;
    std::string font = "10px sans-serif";
    std::shared_ptr<const style::ComputedStyle> fontStyle;  // null: 10px sans-serif
    std::string textAlign = "start", textBaseline = "alphabetic", direction = "inherit";
    std::string letterSpacingText = "0px";
    double letterSpacing = 0;
};

}  // namespace platform::web::canvas
