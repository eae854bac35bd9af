/*
 * Paints CSS backgrounds, mask layers and gradients on a cairo context. paintBackground fills the
 * colour and then takes the image layers from last to first, so that the first ends on top;
 * paintMaskLayers goes through the mask's layers the same way. For each layer, layerSource finds a
 * picture or a gradient, and paintImageLayer sizes the tile, works out the tiling of both axes and
 * draws tiles one by one or through a repeating surface. Gradient tiles go through paintGradient,
 * whose painters have resolveStops put the stops in order before they build a cairo pattern.
 */
#include "platform/web/painting/BackgroundPainter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/render/Image.h"

namespace platform::web::painting {

using layout::Rect;
using style::Keyword;

namespace background_detail {

// Tiles drawn one by one up to this many; beyond it one tile is drawn into a surface that
// cairo repeats.
constexpr double kMaxSingleTiles = 32;
// The largest tile surface side, in device pixels.
constexpr int kMaxTileSurfaceSide = 4096;
// Colour hints are drawn as this many stops between their two colours.
constexpr int kHintSteps = 10;

// Positions may lie below 0 or above 1. resolveStops returns them in non-decreasing order, which
// colorAt and addStops depend on. For conic gradients they are fractions of a turn.
struct GradientColorStop {
    double position;  // a fraction of the gradient line (linear) or ray (radial)
    style::Color color;
};

// Rectangles that merely touch give an empty result: x from 0 to 10 against x from 10 to 20 leaves
// x1 equal to x0. paintImageLayer checks for that before it tiles.
Rect intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The bounds of the current clip in user space, so they follow the context's transform. The clamp
// keeps the values within what style lengths may reach before they become floats.
Rect clipExtents(cairo_t* cr) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    auto clampf = [](double v) {
        return float(std::clamp(v, -double(style::kMaxLengthPx), double(style::kMaxLengthPx)));
    };
    return {clampf(x0), clampf(y0), clampf(x1 - x0), clampf(y1 - y0)};
}

// The square root of the determinant averages the two axes: a plain 2x zoom gives 2, and so does 4
// across by 1 down. Rotation does not change it. A result that is not finite counts as 1.
double deviceScale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double s = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
    return std::isfinite(s) ? std::clamp(s, 0.05, 8.0) : 1.0;
}

// Premultiplied mix of two colours, back to straight alpha.
style::Color mixColors(const style::Color& a, const style::Color& b, double t) {
    // Opaque red mixed halfway with fully transparent blue has alpha 0.5 and red (255 + (0 - 255)
    // * 0.5) / 0.5 = 255, so it is pure red at half alpha. Mixing the straight channels would have
    // turned it purple.
    double aa = a.a, ba = b.a;
    double alpha = aa + (ba - aa) * t;
    auto channel = [&](uint8_t x, uint8_t y) {
        if (alpha <= 0) return uint8_t(0);
        double v = (x * aa + (y * ba - x * aa) * t) / alpha;
        return uint8_t(std::clamp(std::lround(v), 0L, 255L));
    };
    style::Color c;
    c.r = channel(a.r, b.r);
    c.g = channel(a.g, b.g);
    c.b = channel(a.b, b.b);
    c.a = std::clamp(alpha, 0.0, 1.0);
    return c;
}

// A length of 50 on a line of 200 gives 0.25, while a percentage does not depend on the line. On a
// line of no length every length falls at 0 instead of dividing by zero. paintConic passes 360, so
// that a value of 90 is a quarter turn.
double stopFraction(const style::GradientLength& length,
                    double lineLength,
                    const style::GradientLengthBasis& basis) {
    style::GradientLength l = style::absolutize(length, basis);
    if (l.unit == style::GradientLength::Percent) return l.value / 100;
    return lineLength > 0 ? l.value / lineLength : 0;
}

// The colour stops with their positions fixed up (CSS Images 3 section 3.5.1) and colour hints
// turned into stops that follow the hint's curve (CSS Images 4 section 3.5.3).
std::vector<GradientColorStop> resolveStops(const style::Gradient& g,
                                            double lineLength,
                                            const style::GradientLengthBasis& basis) {
    const size_t n = g.stops.size();
    std::vector<std::optional<double>> pos(n);
    // The value n means that no colour stop was found. Hints are passed over, since the default
    // positions 0 and 1 belong to the outermost colours.
    size_t firstColor = n, lastColor = n;
    for (size_t i = 0; i < n; ++i) {
        if (g.stops[i].position) pos[i] = stopFraction(*g.stops[i].position, lineLength, basis);
        if (!g.stops[i].isHint) {
            if (firstColor == n) firstColor = i;
            lastColor = i;
        }
    }
    if (firstColor == n) return {};
    // With a single colour stop both indices are the same: it gets 0 here, and the next line then
    // finds it positioned.
    if (!pos[firstColor]) pos[firstColor] = 0;
    if (!pos[lastColor]) pos[lastColor] = 1;
    // A stop placed before an earlier one is pulled up to it: 0.6 followed by 0.3 becomes 0.6 and
    // 0.6, a hard edge. This has to come before the spacing below, which reads its neighbours'
    // corrected positions.
    double maxSoFar = -1e30;
    for (size_t i = 0; i < n; ++i) {
        if (!pos[i]) continue;
        pos[i] = std::max(*pos[i], maxSoFar);
        maxSoFar = *pos[i];
    }
    // Spreads each run of unplaced stops evenly between its placed neighbours. For 0, unset,
    // unset, 1 the run starts at i = 1 and ends at j = 3, which gives 1/3 and 2/3.
    for (size_t i = 0; i < n; ++i) {
        if (pos[i]) continue;
        size_t j = i;
        while (j < n && !pos[j])
            ++j;
        // i - 1 and j are positioned (the first and last colour stops are).
        double from = i > 0 && pos[i - 1] ? *pos[i - 1] : 0;
        double to = j < n ? *pos[j] : from;
        for (size_t k = i; k < j; ++k)
            pos[k] = from + (to - from) * double(k - i + 1) / double(j - i + 1);
        i = j;
    }

    std::vector<GradientColorStop> out;
    out.reserve(n + 8);
    for (size_t i = 0; i < n; ++i) {
        if (!g.stops[i].isHint) {
            out.push_back({*pos[i], g.stops[i].color.rgba});
            continue;
        }
        // A hint between two colour stops; others are ignored.
        if (out.empty() || i + 1 >= n || g.stops[i + 1].isHint) continue;
        // The previous colour stop is already in the output, and the next one is added by its own
        // pass of the loop, so the hint adds just what lies between them.
        const GradientColorStop a = out.back();
        const GradientColorStop b{*pos[i + 1], g.stops[i + 1].color.rgba};
        double span = b.position - a.position;
        double h = span > 0 ? (*pos[i] - a.position) / span : 0;
        // A hint on the first colour's position makes the second colour start at once; one on the
        // second colour's position, handled below, holds the first colour until there. Both would
        // break the logarithm further down.
        if (h <= 0) {
            out.push_back({a.position, b.color});
            continue;
        }
        if (h >= 1) {
            out.push_back({b.position, a.color});
            continue;
        }
        // Chosen so that the colours are mixed half and half at the hint. For h = 0.25 the
        // exponent is log 0.5 / log 0.25 = 0.5, and 0.25 to the power 0.5 is 0.5.
        const double exponent = std::log(0.5) / std::log(h);
        for (int k = 1; k < kHintSteps; ++k) {
            double t = double(k) / kHintSteps;
            out.push_back(
                {a.position + span * t, mixColors(a.color, b.color, std::pow(t, exponent))});
        }
    }
    return out;
}

// Beyond either end the end colour holds. The list must not be empty. Where two stops share a
// position, asking for exactly that position gives the earlier one, so a caller that wants the
// later one has to ask slightly past it.
style::Color colorAt(const std::vector<GradientColorStop>& stops, double p) {
    if (p <= stops.front().position) return stops.front().color;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (p <= stops[i].position) {
            double span = stops[i].position - stops[i - 1].position;
            double t = span > 0 ? (p - stops[i - 1].position) / span : 1;
            return mixColors(stops[i - 1].color, stops[i].color, t);
        }
    }
    return stops.back().color;
}

// Adds the stops to the pattern, whose ends are at `first` and `last`. Browsers interpolate in
// premultiplied colour, cairo in straight colour: between two stops of different alpha the
// premultiplied curve is sampled as extra stops.
void addStops(cairo_pattern_t* pattern,
              const std::vector<GradientColorStop>& stops,
              double first,
              double last) {
    constexpr int kAlphaSteps = 16;
    const double span = last - first;
    auto add = [&](double position, const style::Color& c) {
        // Maps a position to cairo's range of 0 to 1: with first 0.2 and last 0.7, a stop at 0.45
        // gets offset 0.5. The two ends must be those the pattern's geometry was made from, or the
        // colours shift against it.
        double offset = span > 0 ? (position - first) / span : 0;
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(offset, 0.0, 1.0), c.r / 255.0,
                                          c.g / 255.0, c.b / 255.0, c.a);
    };
    for (size_t i = 0; i < stops.size(); ++i) {
        const GradientColorStop& s = stops[i];
        if (i > 0) {
            const GradientColorStop& p = stops[i - 1];
            // With equal alpha the straight and premultiplied mixes agree, so no samples are
            // needed. Stops at the same position are a hard edge with nothing between them to
            // sample.
            if (p.color.a != s.color.a && s.position > p.position) {
                for (int k = 1; k < kAlphaSteps; ++k) {
                    double t = double(k) / kAlphaSteps;
                    add(p.position + (s.position - p.position) * t, mixColors(p.color, s.color, t));
                }
            }
        }
        // Added after the samples that lead up to it. Cairo keeps stops of equal offset in the
        // order they were added, which is what makes a hard edge come out the right way round.
        add(s.position, s.color);
    }
}

// cairo_save does not cover the path, so an earlier path is dropped first. The pattern remains the
// caller's to destroy; cairo holds its own reference while it is the source.
void fillRectWith(cairo_t* cr, cairo_pattern_t* pattern, const Rect& box) {
    cairo_save(cr);
    cairo_set_source(cr, pattern);
    cairo_new_path(cr);
    appendRect(cr, box.x, box.y, box.width, box.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

void fillRectWithColor(cairo_t* cr, const style::Color& color, const Rect& box) {
    cairo_save(cr);
    setSourceColor(cr, color);
    cairo_new_path(cr);
    appendRect(cr, box.x, box.y, box.width, box.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

// The gradient line's angle in CSS degrees (0 up, clockwise), or for the prefixed form's
// corners the two corners it runs between.
struct LinearGeometry {
    // The line's two ends in the same coordinates as the box: stop position 0 is at (x0, y0) and 1
    // at (x1, y1).
    double x0, y0, x1, y1;
};

// Works out an angle and then a line through the box's centre. The prefixed form with two sides
// named is the exception and returns its two corners directly.
LinearGeometry linearLine(const style::Gradient& g, const Rect& box) {
    using Dir = style::LinearGradientDirection;
    const Dir& dir = g.direction;
    const double w = box.width, h = box.height;
    double angle = 180;
    if (dir.kind == Dir::Kind::Angle) {
        // Prefixed angles start at the right and run anticlockwise, so 0 there becomes 90 here
        // (towards the right) and 90 becomes 0 (upwards).
        angle = g.webkitPrefixed ? 90 - dir.angle : dir.angle;
    } else {
        Dir::Horizontal hz = dir.horizontal;
        Dir::Vertical vt = dir.vertical;
        if (g.webkitPrefixed) {
            // The prefixed form names where the gradient starts.
            hz = hz == Dir::Horizontal::Left    ? Dir::Horizontal::Right
                 : hz == Dir::Horizontal::Right ? Dir::Horizontal::Left
                                                : hz;
            vt = vt == Dir::Vertical::Top      ? Dir::Vertical::Bottom
                 : vt == Dir::Vertical::Bottom ? Dir::Vertical::Top
                                               : vt;
            if (hz != Dir::Horizontal::None && vt != Dir::Vertical::None) {
                // Corner to corner.
                double ex = hz == Dir::Horizontal::Right ? box.right() : box.x;
                double ey = vt == Dir::Vertical::Bottom ? box.bottom() : box.y;
                double sx = hz == Dir::Horizontal::Right ? box.x : box.right();
                double sy = vt == Dir::Vertical::Bottom ? box.y : box.bottom();
                // This line follows the diagonal itself, so in a box that is not square it differs
                // from the line the unprefixed form gets for the same corners.
                return {sx, sy, ex, ey};
            }
        }
        if (hz != Dir::Horizontal::None && vt != Dir::Vertical::None) {
            // "Magic corners": the line is perpendicular to the diagonal between the two other
            // corners (CSS Images 3 section 3.1.1).
            double a = std::atan2(h, w) * 180 / M_PI;
            // In a box 200 wide and 100 high, a is about 26.6 degrees: towards the top right the
            // angle is 26.6, towards the bottom right 153.4. The other two corners then lie on the
            // halfway colour.
            bool right = hz == Dir::Horizontal::Right, top = vt == Dir::Vertical::Top;
            angle = top ? (right ? a : 360 - a) : (right ? 180 - a : 180 + a);
        } else if (hz != Dir::Horizontal::None) {
            angle = hz == Dir::Horizontal::Right ? 90 : 270;
        } else {
            // With neither axis named the gradient runs from top to bottom.
            angle = vt == Dir::Vertical::Top ? 0 : 180;
        }
    }
    const double rad = angle * M_PI / 180;
    const double dx = std::sin(rad), dy = -std::cos(rad);
    // The length at which the colours at 0 and 1 just reach the corners: a square of 100 at 45
    // degrees needs 70.7 + 70.7 = 141.4. At 0 or 90 degrees it is simply the height or the width.
    const double length = std::abs(w * dx) + std::abs(h * dy);
    const double cx = box.x + w / 2, cy = box.y + h / 2;
    return {cx - dx * length / 2, cy - dy * length / 2, cx + dx * length / 2, cy + dy * length / 2};
}

void paintLinear(cairo_t* cr,
                 const style::Gradient& g,
                 const Rect& box,
                 const style::GradientLengthBasis& basis) {
    const LinearGeometry line = linearLine(g, box);
    const double lx = line.x1 - line.x0, ly = line.y1 - line.y0;
    const double length = std::hypot(lx, ly);
    std::vector<GradientColorStop> stops = resolveStops(g, length, basis);
    if (stops.empty()) return;
    double first = stops.front().position, last = stops.back().position;
    // A repeating gradient whose stops all but coincide has no usable period, so the box gets the
    // last colour.
    if (g.repeating && last - first <= 1e-6) {
        fillRectWithColor(cr, stops.back().color, box);
        return;
    }
    if (!g.repeating) {
        // The pattern spans at least the whole gradient line, so that stops at one place (hard
        // edges) keep a line of non-zero length.
        first = std::min(first, 0.0);
        last = std::max(last, 1.0);
    }
    // The ends are put at the first and last stop, not at 0 and 1, because cairo repeats the
    // stretch between them: stops from 0.2 to 0.5 must repeat every 0.3 of the line.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(
        line.x0 + lx * first, line.y0 + ly * first, line.x0 + lx * last, line.y0 + ly * last);
    addStops(pattern, stops, first, last);
    cairo_pattern_set_extend(pattern, g.repeating ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    fillRectWith(cr, pattern, box);
    cairo_pattern_destroy(pattern);
}

// Measured from the box's own edge, so callers add box.x or box.y. In a width of 200, 25% is 50,
// or 150 when it counts from the far end.
double centreOffset(const style::GradientPositionOffset& o,
                    double size,
                    const style::GradientLengthBasis& basis) {
    style::GradientLength l = style::absolutize(o.offset, basis);
    double v = l.unit == style::GradientLength::Percent ? l.value * size / 100 : l.value;
    return o.fromEnd ? size - v : v;
}

void paintRadial(cairo_t* cr,
                 const style::Gradient& g,
                 const Rect& box,
                 const style::GradientLengthBasis& basis) {
    using G = style::Gradient;
    const double w = box.width, h = box.height;
    const double cx = centreOffset(g.positionX, w, basis), cy = centreOffset(g.positionY, h, basis);
    // Distances from the centre to the sides, and to the corners along each axis.
    const double left = std::abs(cx), right = std::abs(w - cx);
    // The centre may lie outside the box, hence the absolute values: at cx = -20 in a width of 100
    // the sides are 20 and 120 away.
    const double top = std::abs(cy), bottom = std::abs(h - cy);
    double rx = 0, ry = 0;
    if (g.hasExplicitSize) {
        auto length = [&](const style::GradientLength& l, double basisSize) {
            style::GradientLength a = style::absolutize(l, basis);
            return a.unit == style::GradientLength::Percent ? a.value * basisSize / 100 : a.value;
        };
        rx = length(g.radiusX, w);
        // A circle takes its one radius from radiusX, whose percentage refers to the width.
        ry = g.shape == G::Shape::Circle ? rx : length(g.radiusY, h);
    } else {
        const bool closest =
            g.extent == G::Extent::ClosestSide || g.extent == G::Extent::ClosestCorner;
        const bool corner =
            g.extent == G::Extent::ClosestCorner || g.extent == G::Extent::FarthestCorner;
        const double sx = closest ? std::min(left, right) : std::max(left, right);
        const double sy = closest ? std::min(top, bottom) : std::max(top, bottom);
        if (g.shape == G::Shape::Circle) {
            if (corner) {
                rx = std::hypot(sx, sy);
            } else {
                rx = closest ? std::min(sx, sy) : std::max(sx, sy);
            }
            ry = rx;
        } else if (corner) {
            // The ellipse with the sides' aspect ratio through the corner.
            if (sx > 0 && sy > 0) {
                // Scaling both sides by the square root of 2 puts the corner on the ellipse, as
                // (sx/rx)² + (sy/ry)² is then 1/2 + 1/2. When the centre lies on a side the
                // distance is zero, and the radii are left for the minimum below.
                rx = sx * std::sqrt(2.0);
                ry = sy * std::sqrt(2.0);
            }
        } else {
            rx = sx;
            ry = sy;
        }
    }
    // Keeps both radii above zero, since stop lengths are divided by rx and the vertical squeeze
    // divides by ry.
    rx = std::max(rx, 1e-3);
    ry = std::max(ry, 1e-3);
    // Positions are fractions of the horizontal radius; the pattern's matrix carries them over to
    // the vertical one.
    std::vector<GradientColorStop> stops = resolveStops(g, rx, basis);
    if (stops.empty()) return;
    double first = stops.front().position, last = stops.back().position;
    if (g.repeating) {
        const double period = last - first;
        if (period <= 1e-6) {
            fillRectWithColor(cr, stops.back().color, box);
            return;
        }
        if (first < 0) {
            // Shift by whole periods so that the radii are not negative.
            double shift = std::ceil(-first / period) * period;
            // The stops move together with the two ends, so the repeated colours stay where they
            // were. With first -0.3 and last 0.2 the period is 0.5 and one shift gives 0.2 and
            // 0.7.
            for (auto& s : stops)
                s.position += shift;
            first += shift;
            last += shift;
        }
    } else if (first < 0) {
        // No negative radius: the colour at the centre starts the list.
        style::Color atCentre = colorAt(stops, 0);
        // Everything at or below zero is replaced by the one colour seen at the centre. Red at
        // -0.5 and blue at 0.5 become an even mix at 0 and blue at 0.5.
        std::vector<GradientColorStop> kept{{0, atCentre}};
        for (const auto& s : stops) {
            if (s.position > 0) kept.push_back(s);
        }
        stops.swap(kept);
        first = 0;
    }
    if (!g.repeating) last = std::max(last, 1.0);
    const double px = box.x + cx, py = box.y + cy;
    cairo_pattern_t* pattern = cairo_pattern_create_radial(px, py, first * rx, px, py, last * rx);
    addStops(pattern, stops, first, last);
    cairo_pattern_set_extend(pattern, g.repeating ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    // The pattern's circle is the ellipse squeezed vertically: user y maps to pattern y about
    // the centre by rx / ry.
    cairo_matrix_t m;
    // A point ry below the centre maps to py + ry * rx / ry = py + rx, which is on the pattern's
    // circle. The offset py - py * k keeps the centre itself in place.
    const double k = rx / ry;
    cairo_matrix_init(&m, 1, 0, 0, k, 0, py - py * k);
    cairo_pattern_set_matrix(pattern, &m);
    fillRectWith(cr, pattern, box);
    cairo_pattern_destroy(pattern);
}

// A conic gradient as a mesh: a wedge from the centre for every span between its stops, no
// wider than kConicSpanTurns, whose colours run along its arc. Repeating gradients shorter
// than kMinConicPeriodTurns a period are filled with the colour halfway through one.
constexpr double kConicSpanTurns = 1.0 / 90;
constexpr double kMinConicPeriodTurns = 1.0 / 1024;

// Cairo has no conic pattern, so the turn is cut at every place where the colour changes course,
// and the pieces become mesh patches. Angles run clockwise from straight up, starting at
// fromAngle.
void paintConic(cairo_t* cr,
                const style::Gradient& g,
                const Rect& box,
                const style::GradientLengthBasis& basis) {
    const double w = box.width, h = box.height;
    const double cx = centreOffset(g.positionX, w, basis), cy = centreOffset(g.positionY, h, basis);
    // Stops as fractions of the turn.
    std::vector<GradientColorStop> stops = resolveStops(g, 360, basis);
    if (stops.empty()) return;
    const double first = stops.front().position, last = stops.back().position;
    const double period = last - first;
    // Also keeps a zero period away from the fmod and the division below, which would yield NaN.
    if (g.repeating && period < kMinConicPeriodTurns) {
        fillRectWithColor(cr, colorAt(stops, first + period / 2), box);
        return;
    }
    // Where the turn wraps the gradient's colours (the colour just after t, or just before).
    auto colorNear = [&](double t, double side) {
        double p = t;
        // The inner fmod can be negative, so a period is added before the outer one. With first
        // 0.1 and period 0.25, t = 0.05 gives -0.05, then 0.2, and p = 0.3.
        if (g.repeating) p = first + std::fmod(std::fmod(t - first, period) + period, period);
        const double eps = 1e-9 * side;
        // The end of one period is the start of the next and wraps to `first`. A wedge that ends
        // there needs the last colour, or it would fade into the next period's first one.
        if (g.repeating && side < 0 && p - first < 1e-12) p = last;
        return colorAt(stops, p + eps);
    };
    // The turn's breakpoints: its ends, every stop inside it, and enough between.
    std::vector<double> marks{0, 1};
    if (g.repeating) {
        // The last period start at or before 0: with first 0.1 and period 0.25 it is -0.15. Stops
        // of that period which fall before 0 are dropped by the test below.
        const double start = first + std::floor((0 - first) / period) * period;
        for (double base = start; base < 1; base += period) {
            for (const auto& stop : stops) {
                const double t = base + (stop.position - first);
                if (t > 0 && t < 1) marks.push_back(t);
            }
            // Bounds the number of marks when many stops meet a short period. The rest of the turn
            // is then still covered, as one span cut into pieces.
            if (marks.size() > 8192) break;
        }
    } else {
        for (const auto& stop : stops) {
            if (stop.position > 0 && stop.position < 1) marks.push_back(stop.position);
        }
    }
    std::sort(marks.begin(), marks.end());
    // Far enough to reach every corner.
    const double radius = std::max(std::hypot(std::max(cx, w - cx), std::max(cy, h - cy)), 1.0) + 1;
    const double px = box.x + cx, py = box.y + cy;
    const double from = g.fromAngle * M_PI / 180;
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    auto setCorner = [&](int corner, const style::Color& c) {
        cairo_mesh_pattern_set_corner_color_rgba(mesh, unsigned(corner), c.r / 255.0, c.g / 255.0,
                                                 c.b / 255.0, c.a);
    };
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        const double t0 = marks[i], t1 = marks[i + 1];
        // Stops at one place, and the last stop of a period against the first of the next, give
        // marks with no width between them. No wedge is drawn there, and the colour jumps.
        if (t1 - t0 < 1e-9) continue;
        // A quarter turn between two stops makes ceil(0.25 * 90) = 23 pieces, each a little under
        // 4 degrees, narrow enough for one curve to follow the arc closely.
        const int pieces = std::max(1, int(std::ceil((t1 - t0) / kConicSpanTurns)));
        for (int k = 0; k < pieces; ++k) {
            const double u0 = t0 + (t1 - t0) * k / pieces, u1 = t0 + (t1 - t0) * (k + 1) / pieces;
            // Only the outer ends of a span can sit on a hard edge, so they look just inside the
            // span; cuts between pieces take the colour exactly there.
            const style::Color c0 = colorNear(u0, k == 0 ? 1 : 0);
            const style::Color c1 = colorNear(u1, k == pieces - 1 ? -1 : 0);
            const double a0 = from + u0 * 2 * M_PI, a1 = from + u1 * 2 * M_PI;
            // The arc as a cubic: control points along its tangents (clockwise from up).
            const double kk = 4.0 / 3 * std::tan((a1 - a0) / 4) * radius;
            const double x0 = px + radius * std::sin(a0), y0 = py - radius * std::cos(a0);
            const double x3 = px + radius * std::sin(a1), y3 = py - radius * std::cos(a1);
            cairo_mesh_pattern_begin_patch(mesh);
            cairo_mesh_pattern_move_to(mesh, px, py);
            cairo_mesh_pattern_line_to(mesh, x0, y0);
            cairo_mesh_pattern_curve_to(mesh, x0 + kk * std::cos(a0), y0 + kk * std::sin(a0),
                                        x3 - kk * std::cos(a1), y3 - kk * std::sin(a1), x3, y3);
            cairo_mesh_pattern_line_to(mesh, px, py);
            // Corners 0 and 3 both lie at the centre, 1 and 2 at the ends of the arc. Giving each
            // straight edge one colour keeps the colour constant along a ray and lets it change
            // only with the angle.
            setCorner(0, c0);
            setCorner(1, c0);
            setCorner(2, c1);
            setCorner(3, c1);
            cairo_mesh_pattern_end_patch(mesh);
        }
    }
    fillRectWith(cr, mesh, box);
    cairo_pattern_destroy(mesh);
}

// One background image layer's source: a picture or a gradient.
struct TileSource {
    // Both pointers are borrowed, from the host and from the style's image, so they must outlive
    // the drawing. layerSource sets one of them, and the basis only with a gradient.
    const render::Image* picture = nullptr;
    const style::Gradient* gradient = nullptr;
    style::GradientLengthBasis basis;
};

// Leaves the context's state as it was: the clip around a picture is undone by the restore, and a
// gradient saves and restores for itself.
void drawTile(render::Canvas& canvas, cairo_t* cr, const TileSource& source, const Rect& tile) {
    if (source.picture) {
        cairo_save(cr);
        cairo_new_path(cr);
        appendRect(cr, tile.x, tile.y, tile.width, tile.height);
        cairo_clip(cr);
        canvas.drawImage(*source.picture, render::Rect(tile.x, tile.y, tile.width, tile.height));
        cairo_restore(cr);
    } else if (source.gradient) {
        paintGradient(cr, *source.gradient, tile, source.basis);
    }
}

// Fills `area` with the tile repeated every (stepX, stepY) from (x0, y0) through a repeating
// surface pattern at the device's resolution.
void fillWithTilePattern(const PaintContext& context,
                         const TileSource& source,
                         float tileWidth,
                         float tileHeight,
                         double x0,
                         double y0,
                         double stepX,
                         double stepY,
                         const Rect& area) {
    cairo_t* cr = context.cr;
    const double s = deviceScale(cr);
    // One surface holds one whole step, spacing included, in a whole number of pixels. A step of
    // 10.3 at scale 2 needs 20.6 and gets 21.
    const int pw = int(std::clamp(std::ceil(stepX * s), 1.0, double(kMaxTileSurfaceSide)));
    const int ph = int(std::clamp(std::ceil(stepY * s), 1.0, double(kMaxTileSurfaceSide)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    // The exact ratio of pixels to step, not the device scale: with 21 / 10.3 the surface covers
    // precisely one step, and the repeats do not drift apart over a long row.
    const double sx = pw / stepX, sy = ph / stepY;
    if (source.picture) {
        // Cairo must finish with the pixels before the canvas writes to them directly, and must be
        // told afterwards that they changed. The inner block ends the canvas before that. What the
        // tile does not cover stays transparent and forms the spacing.
        cairo_surface_flush(surface);
        render::Bitmap bitmap =
            render::Bitmap::wrapping(cairo_image_surface_get_data(surface), pw, ph,
                                     cairo_image_surface_get_stride(surface), 1);
        {
            render::Canvas tileCanvas(bitmap);
            tileCanvas.scale(sx, sy);
            tileCanvas.drawImage(*source.picture, render::Rect(0, 0, tileWidth, tileHeight));
        }
        cairo_surface_mark_dirty(surface);
    } else if (source.gradient) {
        cairo_t* tc = cairo_create(surface);
        cairo_scale(tc, sx, sy);
        paintGradient(tc, *source.gradient, {0, 0, tileWidth, tileHeight}, source.basis);
        cairo_destroy(tc);
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_matrix_t m;
    // Pattern matrices lead from user space to the pattern: the translation applies first, so (x0,
    // y0) lands on the surface's origin, and then the scale turns user units into surface pixels.
    cairo_matrix_init_scale(&m, sx, sy);
    cairo_matrix_translate(&m, -x0, -y0);
    cairo_pattern_set_matrix(pattern, &m);
    fillRectWith(cr, pattern, area);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
}

// One axis of a layer's tiling: where the first tile goes and how far apart they are.
struct AxisTiling {
    double start = 0;  // a tile's position
    double step = 0;   // tile size plus spacing
    bool repeats = false;
};

// The tile size must be above zero, which paintImageLayer ensures before calling.
AxisTiling axisTiling(Keyword repeat,
                      double areaStart,
                      double areaSize,
                      double tile,
                      const style::Length& position) {
    AxisTiling t;
    t.step = tile;
    // A percentage refers to the space left over: a tile of 30 in an area of 100 at 50% starts at
    // 35. For a tile larger than the area that space is negative, so 100% still lines up the far
    // edges.
    t.start = areaStart + position.resolve(float(areaSize - tile));
    switch (repeat) {
        case Keyword::Repeat:
        case Keyword::Round:
            t.repeats = true;
            break;
        case Keyword::Space: {
            // A tile of 30 in an area of 100 fits 3 times, which leaves 10 for two gaps: the step
            // is 35 and the tiles sit at 0, 35 and 70. With fewer than two the tile stays single,
            // placed by its position.
            double n = std::floor(areaSize / tile);
            if (n >= 2) {
                t.repeats = true;
                t.step = tile + (areaSize - n * tile) / (n - 1);
                t.start = areaStart;
            }
            break;
        }
        default:
            break;
    }
    return t;
}

// How one layer is sized, tiled and placed.
struct LayerPlacement {
    // The references point into the style's own lists, so a placement must not outlive the style.
    const style::BackgroundSize& size;
    style::BackgroundRepeat repeat;
    const style::Length& x;
    const style::Length& y;
};

LayerPlacement backgroundPlacement(const style::ComputedStyle& style, size_t layer) {
    return {style.backgroundSize[layer], style.backgroundRepeat[layer],
            style.backgroundPositionX[layer], style.backgroundPositionY[layer]};
}

// `positioningArea` decides the tile's size and position, `paintingBounds` only how far the tiles
// reach. The two differ for the canvas, for fixed backgrounds and when origin and clip name
// different boxes.
void paintImageLayer(const PaintContext& context,
                     const TileSource& source,
                     const LayerPlacement& placement,
                     const Rect& positioningArea,
                     const Rect& paintingBounds) {
    cairo_t* cr = context.cr;
    const Rect& p = positioningArea;
    // The natural size and ratio (gradients have none).
    const bool natural = source.picture != nullptr;
    double iw = p.width, ih = p.height;
    if (natural) {
        render::Size size = source.picture->size();
        iw = size.width;
        ih = size.height;
        if (!(iw > 0) || !(ih > 0)) return;
    }
    // background-size (CSS Backgrounds 3 section 3.9).
    const style::BackgroundSize& size = placement.size;
    double w = 0, h = 0;
    if (size.width.isKeyword(Keyword::Cover) || size.width.isKeyword(Keyword::Contain)) {
        if (natural) {
            // A picture of 200 by 100 in an area of 100 by 100 has the scales 0.5 and 1: cover
            // takes 1 and gives 200 by 100, contain takes 0.5 and gives 100 by 50.
            double sx = p.width / iw, sy = p.height / ih;
            double scale =
                size.width.isKeyword(Keyword::Cover) ? std::max(sx, sy) : std::min(sx, sy);
            w = iw * scale;
            h = ih * scale;
        } else {
            w = p.width;
            h = p.height;
        }
    } else {
        const bool autoW = size.width.type == style::Length::Type::Keyword;
        const bool autoH = size.height.type == style::Length::Type::Keyword;
        if (!autoW) w = size.width.resolve(p.width);
        if (!autoH) h = size.height.resolve(p.height);
        if (autoW && autoH) {
            w = iw;
            h = ih;
        } else if (autoW) {
            // The missing side follows the picture's ratio: 200 by 100 with a height of 50 is 100
            // wide. A gradient has no ratio and takes the area's full width.
            w = natural ? h * iw / ih : p.width;
        } else if (autoH) {
            h = natural ? w * ih / iw : p.height;
        }
    }
    // round: as many whole tiles as fit (section 3.4); the other axis keeps the ratio when its
    // size is auto.
    const style::BackgroundRepeat repeat = placement.repeat;
    // Cover and contain are held in the width alone, so an auto height beside them does not mean
    // that the height is free to follow.
    const bool heightAuto = size.height.isAuto() && !size.width.isKeyword(Keyword::Cover) &&
                            !size.width.isKeyword(Keyword::Contain);
    const bool widthAuto = size.width.isAuto();
    if (repeat.x == Keyword::Round && w > 0) {
        // A tile of 30 in a width of 100 rounds to 3 tiles of 33.3. A tile of 250 would round to
        // none, so at least one is kept and it shrinks to 100.
        double n = std::max(1.0, std::round(p.width / w));
        double nw = p.width / n;
        // Has to come before w is replaced, since it needs the old width for the ratio.
        if (repeat.y != Keyword::Round && heightAuto) h *= nw / w;
        w = nw;
    }
    if (repeat.y == Keyword::Round && h > 0) {
        double n = std::max(1.0, std::round(p.height / h));
        double nh = p.height / n;
        if (repeat.x != Keyword::Round && widthAuto) w *= nh / h;
        h = nh;
    }
    // Written as negations so that NaN fails too. The lower bound also keeps the tile counts from
    // exploding.
    if (!(w > 0.01) || !(h > 0.01) || !std::isfinite(w) || !std::isfinite(h)) return;

    AxisTiling tx = axisTiling(repeat.x, p.x, p.width, w, placement.x);
    AxisTiling ty = axisTiling(repeat.y, p.y, p.height, h, placement.y);
    // Only the part inside the current clip is tiled, so a long page costs no more than what shows
    // of it.
    Rect area = intersect(paintingBounds, clipExtents(cr));
    if (area.width <= 0 || area.height <= 0) return;
    // The first tile at or before the area's start, and how many cover it.
    double x0 = tx.start, y0 = ty.start, nx = 1, ny = 1;
    if (tx.repeats) {
        // Works from either side. With step 30 and the area at 0, a start of 35 moves back two
        // steps to -25, and a start of -100 moves forward three to -10.
        x0 = tx.start - std::ceil((tx.start - area.x) / tx.step) * tx.step;
        nx = std::ceil((area.right() - x0) / tx.step);
    }
    if (ty.repeats) {
        y0 = ty.start - std::ceil((ty.start - area.y) / ty.step) * ty.step;
        ny = std::ceil((area.bottom() - y0) / ty.step);
    }
    if (nx <= 0 || ny <= 0) return;
    // A non-repeating axis limits the fill to the tile's band.
    Rect band = area;
    if (!tx.repeats) band = intersect(band, {float(x0), band.y, float(w), band.height});
    if (!ty.repeats) band = intersect(band, {band.x, float(y0), band.width, float(h)});
    if (band.width <= 0 || band.height <= 0) return;
    // Few tiles are drawn directly at their exact places. The limit also makes the conversion of
    // the counts to int harmless.
    if (nx * ny <= kMaxSingleTiles) {
        for (int j = 0; j < int(ny); ++j) {
            for (int i = 0; i < int(nx); ++i) {
                drawTile(context.canvas, cr, source,
                         {float(x0 + i * tx.step), float(y0 + j * ty.step), float(w), float(h)});
            }
        }
        return;
    }
    // On an axis that does not repeat the step is the tile's own size, and the band lets just one
    // of the surface's copies show.
    fillWithTilePattern(context, source, float(w), float(h), x0, y0, tx.repeats ? tx.step : w,
                        ty.repeats ? ty.step : h, band);
}

// A layer's picture or gradient; false when it has none to draw (a picture not loaded).
bool layerSource(const PaintContext& context,
                 const style::ComputedStyle& style,
                 const style::Image& image,
                 TileSource& source) {
    if (image.type == style::Image::Type::Url) {
        // Null stands for a picture the host cannot give at this moment; the layer is then skipped
        // and the others still paint.
        source.picture = context.host.image(image.url);
        return source.picture != nullptr;
    }
    if (!image.gradient) return false;
    source.gradient = image.gradient.get();
    source.basis.fontSize = style.inherited.fontSize;
    source.basis.rootFontSize = context.rootFontSize;
    source.basis.viewportWidth = context.viewportWidth;
    source.basis.viewportHeight = context.viewportHeight;
    return true;
}

}  // namespace background_detail

// Looks at the declared type alone, so a mask whose picture is not there yet counts as well,
// although paintMaskLayers draws nothing for it.
bool hasMask(const style::ComputedStyle& style) {
    for (size_t i = 0; i < style.maskImage.size(); ++i) {
        if (style.maskImage[i].type != style::Image::Type::None) return true;
    }
    return false;
}

// The mask's size, repeat and position lists are read by the image's index, so they need an entry
// for every mask image. The border box serves for both positioning and painting.
void paintMaskLayers(const PaintContext& context,
                     const style::ComputedStyle& style,
                     const layout::Rect& borderBox) {
    using namespace background_detail;
    for (size_t i = style.maskImage.size(); i-- > 0;) {
        TileSource source;
        if (!layerSource(context, style, style.maskImage[i], source)) continue;
        const LayerPlacement placement{style.maskSize[i], style.maskRepeat[i],
                                       style.maskPositionX[i], style.maskPositionY[i]};
        paintImageLayer(context, source, placement, borderBox, borderBox);
    }
}

// A colour counts only when its alpha is above zero, and currentColor is judged by the text colour
// it stands for. An image counts by its type, loaded or not.
bool hasBackground(const style::ComputedStyle& style) {
    if (style.backgroundColor.isCurrentColor ? style.inherited.color.a > 0
                                             : style.backgroundColor.rgba.a > 0)
        return true;
    for (size_t i = 0; i < style.backgroundImage.size(); ++i) {
        if (style.backgroundImage[i].type != style::Image::Type::None) return true;
    }
    return false;
}

// The one way into the three painters, for direct callers and for tiles. They rely on its checks
// for a box with a positive size and at least one stop; the negated comparisons turn NaN away too.
void paintGradient(cairo_t* cr,
                   const style::Gradient& gradient,
                   const layout::Rect& box,
                   const style::GradientLengthBasis& basis) {
    if (!(box.width > 0) || !(box.height > 0) || gradient.stops.empty()) return;
    if (gradient.type == style::Gradient::Type::Linear) {
        background_detail::paintLinear(cr, gradient, box, basis);
    } else if (gradient.type == style::Gradient::Type::Conic) {
        background_detail::paintConic(cr, gradient, box, basis);
    } else {
        background_detail::paintRadial(cr, gradient, box, basis);
    }
}

// The background colour belongs to the last layer and takes that layer's clip, so it is weighed
// only there. paintBackground leaves such layers out unless it is asked for the text-clipped ones
// or paints the canvas.
bool hasTextClippedBackground(const style::ComputedStyle& style) {
    const size_t layers = style.backgroundImage.size();
    for (size_t i = 0; i < layers; ++i) {
        if (style.backgroundClip[i] == Keyword::Text &&
            (style.backgroundImage[i].type != style::Image::Type::None ||
             (i == layers - 1 &&
              style::resolve(style.backgroundColor, style.inherited.color).a > 0)))
            return true;
    }
    return false;
}

// Paints either the ordinary layers or those clipped to text, as `which` says. With `canvasArea`
// it paints them all over that area and ignores their clips, while the images are still positioned
// by the element's boxes. The style must have at least one layer entry, since the colour uses the
// last one's clip.
void paintBackground(const PaintContext& context,
                     const style::ComputedStyle& style,
                     const DecorationGeometry& geometry,
                     const layout::Rect* canvasArea,
                     BackgroundLayers which) {
    using namespace background_detail;
    cairo_t* cr = context.cr;
    const RoundedRect border = borderShape(style, geometry);
    const layout::Edges contentInsets{geometry.border.top + geometry.padding.top,
                                      geometry.border.right + geometry.padding.right,
                                      geometry.border.bottom + geometry.padding.bottom,
                                      geometry.border.left + geometry.padding.left};
    // Any other keyword, the text clip among them, gives the border box.
    auto boxShape = [&](Keyword which) {
        if (which == Keyword::PaddingBox) return insetShape(border, geometry.border);
        if (which == Keyword::ContentBox) return insetShape(border, contentInsets);
        return border;
    };
    const size_t layers = style.backgroundImage.size();
    const style::Color color = style::resolve(style.backgroundColor, style.inherited.color);
    const bool textLayers = which == BackgroundLayers::ClippedToText && !canvasArea;
    // Whether layer i is one this call paints.
    auto painted = [&](size_t i) {
        return canvasArea || (style.backgroundClip[i] == Keyword::Text) == textLayers;
    };
    if (color.a > 0 && painted(layers - 1)) {
        const Keyword clip = style.backgroundClip[layers - 1];
        if (canvasArea) {
            fillRectWithColor(cr, color, *canvasArea);
        } else if (textLayers) {
            cairo_save(cr);
            setSourceColor(cr, color);
            // Covers whatever the current clip lets through, not the border box, so the caller's
            // clip decides how far the colour reaches.
            cairo_paint(cr);
            cairo_restore(cr);
        } else {
            cairo_save(cr);
            setSourceColor(cr, color);
            cairo_new_path(cr);
            appendRoundedRect(cr, boxShape(clip));
            cairo_fill(cr);
            cairo_restore(cr);
        }
    }
    for (size_t i = layers; i-- > 0;) {
        const style::Image& image = style.backgroundImage[i];
        if (image.type == style::Image::Type::None) continue;
        const Keyword clip = style.backgroundClip[i];
        if (!painted(i)) continue;
        TileSource source;
        if (!layerSource(context, style, image, source)) continue;
        Rect positioning = boxShape(style.backgroundOrigin[i]).rect;
        if (style.backgroundAttachment[i] == Keyword::Fixed) {
            // The viewport's rectangle at the current scroll offset, so the image moves along with
            // the scrolling and appears to stand still.
            positioning = {context.scrollX, context.scrollY, context.viewportWidth,
                           context.viewportHeight};
        }
        // Each layer may have a clip of its own. Without the save and restore it would also cut
        // the layers painted after it.
        cairo_save(cr);
        Rect bounds;
        if (canvasArea) {
            bounds = *canvasArea;
        } else if (textLayers) {
            bounds = border.rect;
        } else {
            const RoundedRect painting = boxShape(clip);
            clipToShape(cr, painting);
            bounds = painting.rect;
        }
        paintImageLayer(context, source, backgroundPlacement(style, i), positioning, bounds);
        cairo_restore(cr);
    }
}

}  // namespace platform::web::painting
