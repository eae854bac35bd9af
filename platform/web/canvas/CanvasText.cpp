// The context's text: `font` read as the CSS shorthand (relative sizes against 10px
// sans-serif, as a canvas without a styled element reads them), and text shaped with the same
// fonts and shaping as the page's lines (layout/TextShaping.h), drawn as the outlines of its
// glyphs so that any paint, stroke and transform applies.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/web/canvas/CanvasRenderingContext2D.h"
#include "platform/web/canvas/CanvasState.h"
#include "platform/web/layout/TextShaping.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/DeclarationBlock.h"

namespace platform::web::canvas {

namespace {

// Runs of white space shrink to one space. A space is only noted in `space` and written when a
// later character follows, so leading and trailing ones vanish: "  bold \n 10px " becomes "bold
// 10px". setFont() and setLetterSpacing() both parse and store this form.
std::string collapseSpaces(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The font a canvas starts with, and what relative sizes are read against.
const style::ComputedStyle& defaultFontStyle() {
    // Built on the first call and kept for the life of the program, so callers may hold references
    // and pointers to it.
    static const style::ComputedStyle style = [] {
        style::ComputedStyle s = style::ComputedStyle::initial();
        style::DeclarationBlock block;
        block.setProperty("font", "10px sans-serif");
        style::ComputeContext context;
        context.parent = &style::ComputedStyle::initial();
        for (const auto& entry : block.entries())
            if (entry.value) style::applyValue(s, entry.id, *entry.value, context);
        return s;
    }();
    return style;
}

// Text as drawn: white space characters become spaces, cut at a character boundary.
std::string preparedText(std::string_view text) {
    // The limit counts bytes, so the cut may fall inside a UTF-8 sequence. If E2 82 is left of a
    // three-byte character, the loop below drops the continuation byte 82 and the check after it
    // drops the lead byte E2.
    std::string out(text.substr(0, CanvasRenderingContext2D::kMaxTextBytes));
    if (out.size() < text.size())
        while (!out.empty() && (uint8_t(out.back()) & 0xC0) == 0x80)
            out.pop_back();
    if (!out.empty() && (uint8_t(out.back()) & 0xC0) == 0xC0) out.pop_back();
    // Unlike collapseSpaces(), this replaces byte for byte: "a\r\nb" keeps two spaces, and each
    // counts towards the width.
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r') c = ' ';
    return out;
}

// What place() works out for both drawing and measuring, so that measureText() describes the text
// where fillOrStrokeText() puts it. The offsets are in user space, before any squeeze to a maximum
// width, with y growing downwards.
struct TextPlacement {
    std::shared_ptr<const layout::ShapedText> shaped;
    double width = 0;
    double left = 0;      // the text's left end from the x given
    double baseline = 0;  // the alphabetic baseline below the y given
    layout::FontMetrics metrics;
    // The em box's split about the baseline; the two add up to the font size.
    double emAscent = 0, emDescent = 0;
};

}  // namespace

// Everything is parsed into local objects and the state is written only at the end, so each
// `return false` leaves the previous font in force.
bool CanvasRenderingContext2D::setFont(std::string_view font) {
    const std::string text = collapseSpaces(font);
    if (text.empty() || text.size() > 1024) return false;
    // The font in use set again (a page sets its font every frame): nothing to parse.
    if (text == state().font) return true;
    // As the whole value these keywords are refused here; the loop over the entries catches one
    // that ends up in a single property.
    for (const char* wide : {"inherit", "initial", "unset", "revert", "revert-layer"})
        if (style::equalsIgnoringASCIICase(text, wide)) return false;
    style::DeclarationBlock block;
    if (!block.setProperty("font", text)) return false;
    const style::ComputedStyle& parent = defaultFontStyle();
    // A new object is made for each font, not an edit of the current one, so a copy of the State
    // that shares the old pointer keeps its font.
    auto style = std::make_shared<style::ComputedStyle>(style::ComputedStyle::initial());
    style::inheritFrom(*style, parent);
    style::ComputeContext context;
    context.parent = &parent;
    context.rootFontSize = 10;
    // These point into `block`, which must stay alive and unchanged until the loop below is done.
    std::vector<const style::DeclarationBlock::Entry*> entries;
    for (const auto& entry : block.entries())
        if (entry.value && !entry.isCustom()) entries.push_back(&entry);
    // Values are applied in the order of their property ids, whatever order the block holds them
    // in; entries with equal ids keep their relative order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return a->id < b->id; });
    for (const auto* entry : entries) {
        // Entries marked implicit may hold a CSS-wide value and are applied like the others; an
        // explicit one refuses the whole font.
        if (entry->value->isCSSWide() && !entry->value->implicit) return false;
        style::applyValue(*style, entry->id, *entry->value, context);
    }
    style->inherited.fontSize = std::clamp(style->inherited.fontSize, 0.0f, float(kMaxFontSize));
    // Text and style must change together: the early return above takes equal text to mean that
    // fontStyle already matches it. The text kept is the caller's with its spaces collapsed, not
    // one rebuilt from the parsed values.
    state().font = text;
    state().fontStyle = std::move(style);
    return true;
}

std::string CanvasRenderingContext2D::font() const {
    return state().font;
}

// The match is exact and case-sensitive, and a value outside the list leaves the state as it was.
// The baseline and direction setters work the same way.
bool CanvasRenderingContext2D::setTextAlign(std::string_view align) {
    for (const char* v : {"start", "end", "left", "right", "center"}) {
        if (align == v) {
            state().textAlign = v;
            return true;
        }
    }
    return false;
}
std::string CanvasRenderingContext2D::textAlign() const {
    return state().textAlign;
}
bool CanvasRenderingContext2D::setTextBaseline(std::string_view baseline) {
    for (const char* v : {"top", "hanging", "middle", "alphabetic", "ideographic", "bottom"}) {
        if (baseline == v) {
            state().textBaseline = v;
            return true;
        }
    }
    return false;
}
std::string CanvasRenderingContext2D::textBaseline() const {
    return state().textBaseline;
}
// Drawing and measuring only ask whether this is "rtl", so "inherit" places text as "ltr" does. It
// decides which side "start" and "end" mean.
bool CanvasRenderingContext2D::setDirection(std::string_view direction) {
    for (const char* v : {"ltr", "rtl", "inherit"}) {
        if (direction == v) {
            state().direction = v;
            return true;
        }
    }
    return false;
}
std::string CanvasRenderingContext2D::direction() const {
    return state().direction;
}

bool CanvasRenderingContext2D::setLetterSpacing(std::string_view spacing) {
    const std::string text = collapseSpaces(spacing);
    const style::ComponentValues values = style::parseComponentValues(text);
    // Exactly one number with a unit is accepted, so a bare 0, a percentage or a calc() is
    // refused.
    if (values.size() != 1 || !values[0].isToken(style::Token::Type::Dimension)) return false;
    const style::Token& t = values[0].token;
    double px = 0;
    // An em is the size of the font in use at this call: "2em" gives 20 under the default 10px
    // font.
    const double size = state().fontStyle ? state().fontStyle->inherited.fontSize
                                          : defaultFontStyle().inherited.fontSize;
    if (style::equalsIgnoringASCIICase(t.unit, "px"))
        px = t.number;
    else if (style::equalsIgnoringASCIICase(t.unit, "em"))
        px = t.number * size;
    else if (style::equalsIgnoringASCIICase(t.unit, "rem"))
        px = t.number * 10;
    else
        return false;
    if (!std::isfinite(px)) return false;
    // Only the number is clamped: "20000px" spaces letters by 10000 but reads back as "20000px".
    state().letterSpacing = std::clamp(px, -1e4, 1e4);
    state().letterSpacingText = text;
    return true;
}
std::string CanvasRenderingContext2D::letterSpacing() const {
    return state().letterSpacingText;
}

namespace {

// Text squeezed past these draws nothing: a squeeze factor, and a width in device pixels.
constexpr double kMinSqueeze = 1e-9;
constexpr double kMinSqueezedWidth = 1.0 / 256;

// The length of the current path in user space, flattened: what its dashes are measured on.
double flatLength(cairo_t* cr) {
    // The copy belongs to this function and must be destroyed. If cairo fails it returns a path
    // with no data, and the length is 0.
    cairo_path_t* path = cairo_copy_path_flat(cr);
    double length = 0, x = 0, y = 0, startX = 0, startY = 0;
    // header.length counts the header and the points after it, so adding it lands on the next
    // header.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& d = path->data[i];
        switch (d.header.type) {
            case CAIRO_PATH_MOVE_TO:
                // A move adds no length. The start is remembered because a close carries no point
                // of its own.
                x = startX = path->data[i + 1].point.x;
                y = startY = path->data[i + 1].point.y;
                break;
            case CAIRO_PATH_LINE_TO:
                length += std::hypot(path->data[i + 1].point.x - x, path->data[i + 1].point.y - y);
                x = path->data[i + 1].point.x;
                y = path->data[i + 1].point.y;
                break;
            case CAIRO_PATH_CLOSE_PATH:
                // The closing edge is stroked too, so it counts: a 10 by 10 square is three lines,
                // 30, plus 10 for the close.
                length += std::hypot(startX - x, startY - y);
                x = startX;
                y = startY;
                break;
            case CAIRO_PATH_CURVE_TO:  // never in a flattened path
                break;
        }
    }
    cairo_path_destroy(path);
    return length;
}

TextPlacement place(std::string_view text,
                    const style::ComputedStyle& base,
                    double letterSpacing,
                    std::string_view align,
                    std::string_view baseline,
                    bool rtl) {
    TextPlacement p;
    const style::ComputedStyle* style = &base;
    style::ComputedStyle spaced;
    // The caller's style is shared and const, so spacing goes into a copy. `spaced` is declared
    // outside this block because `style` points to it until the function returns.
    if (letterSpacing != 0) {
        spaced = base;
        spaced.inherited.letterSpacing = float(letterSpacing);
        style = &spaced;
    }
    p.shaped = layout::shapeText(text, *style);
    p.width = p.shaped->width();
    p.metrics = layout::fontMetrics(*style);
    const double size = style->inherited.fontSize;
    const double sum = p.metrics.ascent + p.metrics.descent;
    // The font size is divided in the proportion of ascent to descent: size 10 with ascent 9 and
    // descent 3 gives 7.5 above and 2.5 below. A font with no height falls back to 80% above.
    p.emAscent = sum > 0 ? size * p.metrics.ascent / sum : size * 0.8;
    p.emDescent = size - p.emAscent;
    // For a width of 40, "center" gives -20 and "right" -40. "left", and "start" or "end" when
    // they mean the left, keep 0.
    if (align == "center")
        p.left = -p.width / 2;
    else if (align == "right" || (align == "end" && !rtl) || (align == "start" && rtl))
        p.left = -p.width;
    // With the em split 7.5 and 2.5, "top" moves the baseline down 7.5, "middle" down 2.5 and
    // "bottom" up 2.5. "alphabetic" matches no branch and keeps 0.
    if (baseline == "top")
        p.baseline = p.emAscent;
    else if (baseline == "hanging")
        p.baseline = p.metrics.ascent * 0.8;
    else if (baseline == "middle")
        p.baseline = (p.emAscent - p.emDescent) / 2;
    else if (baseline == "ideographic")
        p.baseline = -p.metrics.descent;  // the font's descent, not the em box's bottom
    else if (baseline == "bottom")
        p.baseline = -p.emDescent;
    return p;
}

}  // namespace

void CanvasRenderingContext2D::fillOrStrokeText(std::string_view text,
                                                double x,
                                                double y,
                                                std::optional<double> maxWidth,
                                                bool stroke) {
    if (!drawable() || !std::isfinite(x) || !std::isfinite(y)) return;
    if (maxWidth && (!std::isfinite(*maxWidth) || *maxWidth <= 0)) return;
    const std::string prepared = preparedText(text);
    if (prepared.empty()) return;
    const State& s = state();
    const style::ComputedStyle& style = s.fontStyle ? *s.fontStyle : defaultFontStyle();
    const TextPlacement p =
        place(prepared, style, s.letterSpacing, s.textAlign, s.textBaseline, s.direction == "rtl");
    // Written as a negation so that NaN is turned away along with zero and negative widths, which
    // strongly negative letter spacing could produce.
    if (!(p.width > 0)) return;
    // Text wider than maxWidth is squeezed to it, as browsers do. Squeezed to well under a
    // pixel it shows nothing, and a near-singular transform would leave cairo's stroker
    // unbounded work (or, at zero, break the context for good).
    const double squeeze = maxWidth && p.width > *maxWidth ? *maxWidth / p.width : 1;
    // The device length of one user unit along the text's direction; rotation alone leaves it at
    // 1.
    const double across = std::hypot(s.matrix.a, s.matrix.b);
    if (!(squeeze >= kMinSqueeze) || !(p.width * squeeze * across >= kMinSqueezedWidth)) return;
    paintWith(stroke ? s.stroke : s.fill, [&] {
        // Translating before scaling leaves the anchor x unsqueezed while p.left shrinks with the
        // text. Right-aligned text 200 wide with a maximum of 50 has squeeze 0.25, so it starts 50
        // left of x and still ends at x.
        cairo_translate(cr_, x, y);
        cairo_scale(cr_, squeeze, 1);
        cairo_new_path(cr_);
        for (const layout::GlyphRun& run : p.shaped->glyphRuns()) {
            // Pango appends each run's outlines from the current point, so every run needs its own
            // move.
            cairo_move_to(cr_, p.left + run.x, p.baseline);
            pango_cairo_glyph_string_path(cr_, run.font, run.glyphs);
        }
        if (stroke) {
            // The length has to be taken once all runs are in the path and before cairo_stroke(),
            // which clears it.
            applyStroke(flatLength(cr_));
            cairo_stroke(cr_);
        } else {
            // With the winding rule, overlapping outlines that turn the same way stay filled;
            // even-odd would punch holes where they cross.
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr_);
        }
    });
}

void CanvasRenderingContext2D::fillText(std::string_view text,
                                        double x,
                                        double y,
                                        std::optional<double> maxWidth) {
    fillOrStrokeText(text, x, y, maxWidth, false);
}

void CanvasRenderingContext2D::strokeText(std::string_view text,
                                          double x,
                                          double y,
                                          std::optional<double> maxWidth) {
    fillOrStrokeText(text, x, y, maxWidth, true);
}

// The transform and any maximum width play no part here: the numbers are in user space for the
// unsqueezed text.
TextMetrics CanvasRenderingContext2D::measureText(std::string_view text) {
    const std::string prepared = preparedText(text);
    const State& s = state();
    const style::ComputedStyle& style = s.fontStyle ? *s.fontStyle : defaultFontStyle();
    const TextPlacement p =
        place(prepared, style, s.letterSpacing, s.textAlign, s.textBaseline, s.direction == "rtl");
    TextMetrics m;
    m.width = p.width;
    // The ink's extent over every glyph, in px from the text's left end and its baseline. Each
    // glyph's ink is taken in whole pixels about its own origin, rounded outwards, as browsers
    // answer (a page centring text on these numbers lands where it does there).
    double inkLeft = 0, inkRight = 0, inkTop = 0, inkBottom = 0;
    // The first glyph with ink sets the box instead of being merged with the zeros above, which
    // would stretch it to the origin.
    bool any = false;
    for (const layout::GlyphRun& run : p.shaped->glyphRuns()) {
        double x = run.x;
        for (int i = 0; i < run.glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& g = run.glyphs->glyphs[i];
            PangoRectangle ink, logical;
            // Extents come in Pango units, PANGO_SCALE to a pixel, about the glyph's origin; ink.y
            // is negative above the baseline.
            pango_font_get_glyph_extents(run.font, g.glyph, &ink, &logical);
            const double ox = x + double(g.geometry.x_offset) / PANGO_SCALE;
            const double oy = double(g.geometry.y_offset) / PANGO_SCALE;
            // The pen moves on before glyphs without ink are skipped, so a space still pushes the
            // following glyphs along.
            x += double(g.geometry.width) / PANGO_SCALE;
            if (ink.width <= 0 || ink.height <= 0) continue;
            // Ink from 1.3 to 5.5 px counts as 1 to 6. The offset `ox` is added after rounding, so
            // it may leave the result fractional.
            const double l = ox + std::floor(double(ink.x) / PANGO_SCALE);
            const double r = ox + std::ceil(double(ink.x + ink.width) / PANGO_SCALE);
            const double t = oy + std::floor(double(ink.y) / PANGO_SCALE);
            const double b = oy + std::ceil(double(ink.y + ink.height) / PANGO_SCALE);
            inkLeft = any ? std::min(inkLeft, l) : l;
            inkRight = any ? std::max(inkRight, r) : r;
            inkTop = any ? std::min(inkTop, t) : t;
            inkBottom = any ? std::max(inkBottom, b) : b;
            any = true;
        }
    }
    // Each value is a distance from the given point, positive in the direction it names. Centred
    // text 40 wide whose ink starts at 1 has p.left -20, hence 19 to the left.
    m.actualBoundingBoxLeft = -(p.left + inkLeft);
    m.actualBoundingBoxRight = p.left + inkRight;
    m.actualBoundingBoxAscent = -(p.baseline + inkTop);
    m.actualBoundingBoxDescent = p.baseline + inkBottom;
    // Without ink the formulas above would report the baseline's offset as a height.
    if (!any) m.actualBoundingBoxAscent = m.actualBoundingBoxDescent = 0;
    // Moving the baseline shifts these two in opposite ways and keeps their sum: ascent 9 and
    // descent 3 with the baseline 7.5 down give 1.5 and 10.5.
    m.fontBoundingBoxAscent = p.metrics.ascent - p.baseline;
    m.fontBoundingBoxDescent = p.metrics.descent + p.baseline;
    m.emHeightAscent = p.emAscent - p.baseline;
    m.emHeightDescent = p.emDescent + p.baseline;
    // Positive means above the given y. The factor 0.8 must match the one in place(), so that text
    // set to "hanging" reports 0 here, as the two lines below do for their own baselines.
    m.hangingBaseline = p.metrics.ascent * 0.8 - p.baseline;
    m.alphabeticBaseline = -p.baseline;
    m.ideographicBaseline = -p.metrics.descent - p.baseline;
    return m;
}

}  // namespace platform::web::canvas
