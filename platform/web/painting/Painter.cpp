#include "platform/web/painting/Painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/render/Canvas.h"
#include "platform/render/Image.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/ListMarker.h"
#include "platform/web/layout/TextShaping.h"
#include "platform/web/layout/WebFonts.h"
#include "platform/web/painting/BackgroundPainter.h"
#include "platform/web/painting/BorderPainter.h"
#include "platform/web/painting/ControlPainter.h"
#include "platform/web/painting/FilterPainter.h"
#include "platform/web/painting/GlyphPainter.h"
#include "platform/web/painting/PaintContext.h"
#include "platform/web/painting/PaintGeometry.h"
#include "platform/web/painting/PaintOrder.h"
#include "platform/web/painting/StackingContext.h"

namespace platform::web::painting {

using layout::Box;
using layout::BoxType;
using layout::Point;
using layout::Rect;
using style::Keyword;

namespace painter_detail {

// The most text shadows a run paints (the first ones, on top); each draws the run again.
constexpr size_t kMaxTextShadows = 64;

// The most device pixels one CSS pixel may span. cairo keeps device coordinates in 24.8 fixed
// point: a nest of transforms that scales past this (doubling at each level) leaves its clips
// and paths out of cairo's range, where its clipping code fails, and what it would show is a
// part of one pixel magnified. Such a stacking context is not drawn.
constexpr double kMostDeviceScale = 1 << 24;

// Whether the current user space can be drawn in: scaled within kMostDeviceScale and not
// flattened to nothing.
bool drawableSpace(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double most = std::max({std::abs(m.xx), std::abs(m.yx), std::abs(m.xy), std::abs(m.yy)});
    return std::isfinite(most) && most <= kMostDeviceScale && m.xx * m.yy - m.xy * m.yx != 0;
}

// The cairo operator of a mix-blend-mode (cairo's blend operators are the compositing
// standard's, over the backdrop).
cairo_operator_t blendOperator(Keyword mode) {
    switch (mode) {
        case Keyword::Multiply:
            return CAIRO_OPERATOR_MULTIPLY;
        case Keyword::Screen:
            return CAIRO_OPERATOR_SCREEN;
        case Keyword::Overlay:
            return CAIRO_OPERATOR_OVERLAY;
        case Keyword::Darken:
            return CAIRO_OPERATOR_DARKEN;
        case Keyword::Lighten:
            return CAIRO_OPERATOR_LIGHTEN;
        case Keyword::ColorDodge:
            return CAIRO_OPERATOR_COLOR_DODGE;
        case Keyword::ColorBurn:
            return CAIRO_OPERATOR_COLOR_BURN;
        case Keyword::HardLight:
            return CAIRO_OPERATOR_HARD_LIGHT;
        case Keyword::SoftLight:
            return CAIRO_OPERATOR_SOFT_LIGHT;
        case Keyword::Difference:
            return CAIRO_OPERATOR_DIFFERENCE;
        case Keyword::Exclusion:
            return CAIRO_OPERATOR_EXCLUSION;
        case Keyword::Hue:
            return CAIRO_OPERATOR_HSL_HUE;
        case Keyword::Saturation:
            return CAIRO_OPERATOR_HSL_SATURATION;
        case Keyword::ColorBlend:
            return CAIRO_OPERATOR_HSL_COLOR;
        case Keyword::Luminosity:
            return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case Keyword::PlusLighter:
            return CAIRO_OPERATOR_ADD;
        default:
            return CAIRO_OPERATOR_OVER;
    }
}

// A text decoration line drawn over a piece of text: by the box that sets it (CSS Text
// Decoration 3 section 2.1: decorations propagate to in-flow descendants).
struct TextDecoration {
    uint8_t lines = 0;
    Keyword style = Keyword::Solid;
    style::Color color;
    float thickness = 1;  // what the lines' positions follow
    float drawn = 1;      // the lines' drawn thickness, whole px
};

// `y` rounded to the nearest device pixel row, as browsers place decoration lines.
float decorationSnapY(cairo_t* cr, float y) {
    double dx = 0, dy = y;
    cairo_user_to_device(cr, &dx, &dy);
    dy = std::round(dy);
    cairo_device_to_user(cr, &dx, &dy);
    return std::isfinite(dy) ? float(dy) : y;
}

void drawDecorationLine(cairo_t* cr, const TextDecoration& d, float x, float top, float width) {
    const float t = d.drawn;
    top = decorationSnapY(cr, top);
    setSourceColor(cr, d.color);
    cairo_new_path(cr);
    switch (d.style) {
        case Keyword::Double:
            appendRect(cr, x, top, width, t);
            appendRect(cr, x, top + 2 * t, width, t);
            cairo_fill(cr);
            return;
        case Keyword::Dotted:
        case Keyword::Dashed: {
            double dashes[2] = {d.style == Keyword::Dotted ? t : 2 * t,
                                d.style == Keyword::Dotted ? t : 2 * t};
            cairo_set_dash(cr, dashes, 2, 0);
            cairo_set_line_width(cr, t);
            PaintPath line;
            line.moveTo(x, top + t / 2);
            line.lineTo(x + width, top + t / 2);
            line.stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            return;
        }
        case Keyword::Wavy: {
            // Half waves of twice the thickness up and down.
            const double step = std::max(2.0f, 2 * t), amplitude = std::max(1.0f, t);
            const double mid = top + t / 2;
            cairo_set_line_width(cr, t);
            PaintPath wave;
            wave.moveTo(x, mid);
            int n = int(std::min(4096.0, std::ceil(width / step)));
            for (int i = 0; i < n; ++i) {
                double x0 = x + i * step, sign = i % 2 ? 1 : -1;
                wave.curveTo(x0 + step / 3, mid + sign * amplitude, x0 + 2 * step / 3,
                             mid + sign * amplitude, x0 + step, mid);
            }
            wave.stroke(cr);
            return;
        }
        default:
            appendRect(cr, x, top, width, t);
            cairo_fill(cr);
            return;
    }
}

// A list marker's disc, circle or square (layout/ListMarker.h) in the marker's colour, at
// `x`, `y` (the fragment's left and its font's top): a circle is a line of 1 px around the
// square the shape fills.
void paintMarkerSymbol(cairo_t* cr, const Box& textBox, float x, float y) {
    const style::ComputedStyle& s = *textBox.style;
    const layout::Rect r = layout::symbolMarkerRect(textBox);
    if (!(r.width > 0) || s.inherited.color.a <= 0) return;
    cairo_save(cr);
    setSourceColor(cr, s.inherited.color);
    const double cx = x + r.x + r.width / 2, cy = y + r.y + r.height / 2;
    PaintPath shape;
    switch (s.inherited.listStyleType) {
        case Keyword::Square:
            shape.addRect(x + r.x, y + r.y, r.width, r.height);
            shape.fill(cr);
            break;
        case Keyword::Circle:
            shape.arc(cx, cy, r.width / 2, r.width / 2, 0, 2 * M_PI);
            cairo_set_line_width(cr, 1);
            shape.stroke(cr);
            break;
        default:
            shape.arc(cx, cy, r.width / 2, r.width / 2, 0, 2 * M_PI);
            shape.fill(cr);
            break;
    }
    cairo_restore(cr);
}

class PagePainter {
  public:
    PagePainter(PaintContext& context, const Box& root)
        : context_(context),
          cr_(context.cr),
          root_(root),
          lineLayers_(context.counts ? &context.counts->inlineSteps : nullptr) {}

    void paint() {
        visible_ = clipExtents();
        const DeviceBounds shown =
            deviceBounds(cr_, visible_.x, visible_.y, visible_.width, visible_.height);
        filterBudget_ = std::min(kMaxFilterPixelsPerPaint, kFilterPassesPerPaint *
                                                               std::max(0.0, shown.x1 - shown.x0) *
                                                               std::max(0.0, shown.y1 - shown.y0));
        // The canvas background: the root's, or the body's when the root has none (CSS
        // Backgrounds 3 section 2.11.2), over the whole canvas, placed against the root box.
        const Box* source = &root_;
        if (!hasBackground(*root_.style)) {
            const Box* body = bodyBox(root_);
            if (body && hasBackground(*body->style)) {
                source = body;
                canvasBackgroundBox_ = body;
            }
        }
        const Point rootPos = root_.offset;
        if (hasBackground(*source->style)) {
            double x0, y0, x1, y1;
            cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
            const double lim = style::kMaxLengthPx;
            Rect area{float(std::clamp(x0, -lim, lim)), float(std::clamp(y0, -lim, lim)), 0, 0};
            area.width = float(std::clamp(x1, -lim, lim)) - area.x;
            area.height = float(std::clamp(y1, -lim, lim)) - area.y;
            paintBackground(context_, *source->style, decorationGeometry(root_, rootPos), &area);
        }
        paintStackingContext(root_, rootPos);
    }

  private:
    // The area drawing can reach now (the clip's extents in the current user space), kept
    // while the clip or the transform is changed and put back when the change is undone.
    class VisibleAreaScope {
      public:
        explicit VisibleAreaScope(PagePainter& painter)
            : painter_(painter), saved_(painter.visible_) {
            painter.visible_ = painter.clipExtents();
        }
        ~VisibleAreaScope() { painter_.visible_ = saved_; }
        VisibleAreaScope(const VisibleAreaScope&) = delete;
        VisibleAreaScope& operator=(const VisibleAreaScope&) = delete;

      private:
        PagePainter& painter_;
        Rect saved_;
    };

    Rect clipExtents() const {
        double x0, y0, x1, y1;
        cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
        const double lim = style::kMaxLengthPx;
        const float left = float(std::clamp(x0, -2 * lim, 2 * lim));
        const float top = float(std::clamp(y0, -2 * lim, 2 * lim));
        return {left, top, float(std::clamp(x1, -2 * lim, 2 * lim)) - left,
                float(std::clamp(y1, -2 * lim, 2 * lim)) - top};
    }

    // Whether an ink rect (relative to `pos`) reaches the visible area.
    bool shows(const Rect& ink, Point pos) const {
        const float x = pos.x + ink.x, y = pos.y + ink.y;
        return x < visible_.right() && x + ink.width > visible_.x && y < visible_.bottom() &&
               y + ink.height > visible_.y;
    }

    void paintStackingContext(const Box& box, Point pos) {
        const style::ComputedStyle& s = *box.style;
        if (s.opacity <= 0) return;
        cairo_save(cr_);
        if (box.type != BoxType::Inline && hasTransform(box)) {
            Affine m = boxTransform(box, pos);
            if (!m.inverse()) {
                cairo_restore(cr_);
                return;
            }
            cairo_matrix_t cm;
            cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.e, m.f);
            cairo_transform(cr_, &cm);
            if (!drawableSpace(cr_)) {
                if (context_.counts) ++context_.counts->layersTooMagnified;
                cairo_restore(cr_);
                return;
            }
        }
        // What is drawn behind the box, filtered, is taken before anything of it is drawn.
        std::optional<Backdrop> backdrop;
        if (box.type != BoxType::Inline && drawsFilter(s.backdropFilter.get()) &&
            shows(box.inkOverflow, pos)) {
            // Its cost is known before anything is copied: the pixels it takes, once for each
            // function.
            backdrop.emplace(cr_, pos.x, pos.y, box.borderBoxWidth(), box.borderBoxHeight());
            const double cost = double(backdrop->cost(*s.backdropFilter));
            if (backdrop->pixels() > 0 && filterPixels_ + cost <= filterBudget_) {
                backdrop->take(*s.backdropFilter);
                filterPixels_ += double(backdrop->work());
                if (context_.counts) context_.counts->filterPixels += backdrop->work();
            } else {
                backdrop.reset();
                if (context_.counts) ++context_.counts->filtersSkipped;
            }
        }
        // The filter applies to the element's drawing, then opacity to what it made (the
        // filtered backdrop included).
        const bool group = s.opacity < 1 || s.mixBlendMode != Keyword::Normal;
        if (group) cairo_push_group(cr_);
        // The clip path cuts what the filter made; opacity and blending apply to what is left.
        if (s.clipPath && box.type != BoxType::Inline)
            clipToClipPath(cr_, *s.clipPath, pos.x, pos.y, box.borderBoxWidth(),
                           box.borderBoxHeight());
        // The mask applies to what the filter made, the backdrop with it.
        const bool masked = box.type != BoxType::Inline && hasMask(s);
        if (masked) cairo_push_group(cr_);
        if (backdrop) {
            cairo_save(cr_);
            clipToShape(cr_, borderShape(s, decorationGeometry(box, pos)));
            backdrop->paint(cr_);
            cairo_restore(cr_);
        }
        const bool filtered = drawsFilter(s.filter.get()) && beginFilterGroup(box, pos);
        const BlurEdges filterEdges = filterEdges_;
        VisibleAreaScope area(*this);
        LayerLists lists;
        collectLayers(box, pos, lists);
        // Its own painting and its flow are skipped when out of sight; its layers each decide
        // for themselves (they may be moved, transformed or fixed).
        const bool shown = shows(box.inkOverflow, pos);
        if (box.type == BoxType::Inline) {
            for (const Layer& layer : lists.negative)
                paintLayer(layer, box);
            paintInlineLayerLines(box, pos);
        } else {
            if (shown && isVisible(box)) paintDecorations(box, pos);
            for (const Layer& layer : lists.negative)
                paintLayer(layer, box);
            if (shown) paintNormalFlow(box, pos);
            if (shown && isVisible(box)) paintOutline(cr_, s, decorationGeometry(box, pos));
        }
        for (const Layer& layer : lists.zeroOrAuto)
            paintLayer(layer, box);
        for (const Layer& layer : lists.positive)
            paintLayer(layer, box);
        if (filtered) drawFilteredGroup(*s.filter, filterEdges);
        if (masked) drawMaskedGroup(box, pos);
        if (group) {
            cairo_pop_group_to_source(cr_);
            cairo_set_operator(cr_, blendOperator(s.mixBlendMode));
            cairo_paint_with_alpha(cr_, s.opacity);
        }
        cairo_restore(cr_);
    }

    // Starts the group a filtered box draws into: all its ink that lies on the target, past the
    // clips around it (a blur reaches into what they cut off; they apply when it is drawn).
    // False, with nothing started, when that is more than kMaxFilterPixels, or more than what
    // is left of the paint's filter budget.
    bool beginFilterGroup(const Box& box, Point pos) {
        cairo_save(cr_);
        cairo_reset_clip(cr_);
        const Rect& ink = box.inkOverflow;
        if (box.type != BoxType::Inline && ink.width < layout::kEverywhere.width) {
            appendRect(cr_, pos.x + ink.x, pos.y + ink.y, ink.width, ink.height);
            cairo_clip(cr_);
        }
        double x0, y0, x1, y1;
        cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
        const DeviceBounds d = deviceClipBounds(cr_);
        const double pixels = (d.x1 - d.x0) * (d.y1 - d.y0);
        const double passes =
            pixels * double(std::max<size_t>(1, filterPasses(*box.style->filter)));
        if (pixels <= kMaxFilterPixels && filterPixels_ + passes <= filterBudget_) {
            // Taken now: the groups of the boxes inside it begin before it ends.
            filterPixels_ += passes;
            // Where the target cut the ink off, the drawing goes on past the group's edge.
            const bool measured =
                box.type != BoxType::Inline && ink.width < layout::kEverywhere.width;
            filterEdges_ = {measured && pos.x + ink.x >= x0 - 0.5,
                            measured && pos.y + ink.y >= y0 - 0.5,
                            measured && pos.x + ink.right() <= x1 + 0.5,
                            measured && pos.y + ink.bottom() <= y1 + 0.5};
            cairo_push_group(cr_);
            return true;
        }
        cairo_restore(cr_);
        if (context_.counts) ++context_.counts->filtersSkipped;
        return false;
    }

    // Ends the group a filtered box drew into: its pixels filtered, then composited.
    void drawFilteredGroup(const style::StyleValue& filter, BlurEdges zeroEdges) {
        cairo_pattern_t* drawn = cairo_pop_group(cr_);
        const size_t work = filterGroup(cr_, drawn, filter, zeroEdges);
        if (context_.counts) context_.counts->filterPixels += work;
        cairo_restore(cr_);  // the clips around it again
        cairo_set_source(cr_, drawn);
        cairo_paint(cr_);
        cairo_pattern_destroy(drawn);
    }

    // Ends the group a masked box drew into: shown through the alpha of its mask layers,
    // painted over its border box into a group of their own (both as large as what the clip
    // lets show).
    void drawMaskedGroup(const Box& box, Point pos) {
        cairo_pattern_t* drawn = cairo_pop_group(cr_);
        cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
        paintMaskLayers(context_, *box.style,
                        {pos.x, pos.y, box.borderBoxWidth(), box.borderBoxHeight()});
        cairo_pattern_t* mask = cairo_pop_group(cr_);
        if (context_.counts) {
            const Rect shown = clipExtents();
            const DeviceBounds d = deviceBounds(cr_, shown.x, shown.y, shown.width, shown.height);
            context_.counts->maskPixels += size_t(std::max(0.0, (d.x1 - d.x0) * (d.y1 - d.y0)));
        }
        cairo_set_source(cr_, drawn);
        cairo_mask(cr_, mask);
        cairo_pattern_destroy(mask);
        cairo_pattern_destroy(drawn);
    }

    // A layer of `context`'s lists: inside the overflow clips of the ancestors it is contained
    // in, moved with the scroll when it is fixed to the viewport.
    void paintLayer(const Layer& entry, const Box& context) {
        const Box& layer = *entry.box;
        const Point pos = entry.position;
        cairo_save(cr_);
        if (entry.belowClip) {
            forEachClippingAncestor(layer, pos, context, [this](const Box& a, Point apos) {
                clipToShape(cr_, paddingShape(a, apos));
            });
        }
        const bool shift = !inFixed_ && isFixedToViewport(layer);
        if (shift) {
            cairo_translate(cr_, context_.scrollX, context_.scrollY);
            inFixed_ = true;
        }
        VisibleAreaScope area(*this);
        if (establishesStackingContext(layer)) {
            paintStackingContext(layer, pos);
        } else {
            paintPseudoStackingContext(layer, pos);
        }
        if (shift) inFixed_ = false;
        cairo_restore(cr_);
    }

    // Floats, atomic inlines, flex items and positioned boxes without a z-index: painted as if
    // they made a stacking context, their positioned descendants left to the real one.
    void paintPseudoStackingContext(const Box& box, Point pos) {
        if (box.type == BoxType::Inline) {
            paintInlineLayerLines(box, pos);
            return;
        }
        if (!shows(box.inkOverflow, pos)) return;
        if (isVisible(box)) paintDecorations(box, pos);
        paintNormalFlow(box, pos);
        if (!textMask_ && isVisible(box))
            paintOutline(cr_, *box.style, decorationGeometry(box, pos));
    }

    void paintNormalFlow(const Box& box, Point pos) {
        paintPhase(box, pos, FlowPhase::Backgrounds, true);
        paintPhase(box, pos, FlowPhase::Floats, true);
        paintPhase(box, pos, FlowPhase::Foreground, true);
    }

    void paintPhase(const Box& box, Point pos, FlowPhase phase, bool isRoot) {
        if (!isRoot && !shows(box.inkOverflow, pos)) return;
        const bool visible = isVisible(box);
        if (!isRoot && phase == FlowPhase::Backgrounds && visible) paintDecorations(box, pos);
        if (phase == FlowPhase::Foreground && box.type == BoxType::Replaced && visible)
            paintReplaced(box, pos);
        const bool clip = clipsOverflow(box) && (!box.children.empty() || !box.lines.empty());
        if (clip) {
            cairo_save(cr_);
            clipToShape(cr_, paddingShape(box, pos));
        }
        std::optional<VisibleAreaScope> clipped;
        if (clip) clipped.emplace(*this);
        if (box.childrenAreInline) {
            if (phase == FlowPhase::Floats) paintInlineFloats(box, pos);
            if (phase == FlowPhase::Foreground) paintLines(box, pos, nullptr);
        } else {
            const bool flex = box.isFlexOrGridContainer();
            forEachChild(box, false, [&](const Box& c) {
                if (isLayer(c) || c.type == BoxType::Text || c.type == BoxType::LineBreak ||
                    c.type == BoxType::Inline)
                    return false;
                const Point cp = plus(pos, c.offset);
                if (c.isFloating()) {
                    if (phase == FlowPhase::Floats) paintPseudoStackingContext(c, cp);
                } else if (flex) {
                    // Flex and grid items paint as inline blocks do (CSS Flexbox 1 section 4.3).
                    if (phase == FlowPhase::Foreground) paintPseudoStackingContext(c, cp);
                } else {
                    paintPhase(c, cp, phase, false);
                }
                return false;
            });
        }
        clipped.reset();
        if (clip) cairo_restore(cr_);
        if (!isRoot && phase == FlowPhase::Foreground && visible && !textMask_)
            paintOutline(cr_, *box.style, decorationGeometry(box, pos));
    }

    void paintInlineFloats(const Box& box, Point pos) {
        for (const auto& child : box.children) {
            const Box& c = *child;
            if (isLayer(c)) continue;
            if (c.isFloating()) {
                paintPseudoStackingContext(c, plus(pos, c.offset));
            } else if (c.type == BoxType::Inline) {
                paintInlineFloats(c, plus(pos, c.offset));
            }
        }
    }

    // The lines of `container` (at pos): the pieces of inline boxes, then text and atomic
    // inlines, of the normal flow (layer null) or of one inline layer, whose pieces and text
    // are moved by `shift` (its relative position).
    void paintLines(const Box& container, Point containerPos, const Box* layer, Point shift = {}) {
        const Point pos = plus(containerPos, shift);
        if (layer) {
            // Only the lines that hold the layer's items, and only those items.
            const LineLayers::Items& items = lineLayers_.itemsOf(container, *layer);
            size_t p = 0, f = 0;
            while (p < items.pieces.size() || f < items.fragments.size()) {
                const uint32_t l =
                    std::min(p < items.pieces.size() ? items.pieces[p].line : UINT32_MAX,
                             f < items.fragments.size() ? items.fragments[f].line : UINT32_MAX);
                const size_t pEnd = p < items.pieces.size() && items.pieces[p].line == l
                                        ? lineEnd(items.pieces, p)
                                        : p;
                const size_t fEnd = f < items.fragments.size() && items.fragments[f].line == l
                                        ? lineEnd(items.fragments, f)
                                        : f;
                const layout::LineBox& line = container.lines[l];
                if (shows(line.inkOverflow, pos)) {
                    if (context_.counts) ++context_.counts->lines;
                    for (size_t i = p; i < pEnd; ++i)
                        paintPiece(line, line.inlineBoxes[items.pieces[i].index], pos);
                    for (size_t i = f; i < fEnd; ++i)
                        paintFragment(line.fragments[items.fragments[i].index], container,
                                      containerPos, pos);
                    for (size_t i = p; i < pEnd; ++i)
                        paintPieceOutline(line.inlineBoxes[items.pieces[i].index], pos);
                }
                p = pEnd;
                f = fEnd;
            }
            return;
        }
        for (const layout::LineBox& line : container.lines) {
            if (!shows(line.inkOverflow, pos)) continue;
            if (context_.counts) ++context_.counts->lines;
            for (const layout::InlineBoxFragment& piece : line.inlineBoxes) {
                if (piece.box && lineLayers_.inFlow(*piece.box, container))
                    paintPiece(line, piece, pos);
            }
            for (const layout::LineFragment& f : line.fragments) {
                if (f.box && lineLayers_.inFlow(*f.box, container))
                    paintFragment(f, container, containerPos, pos);
            }
            for (const layout::InlineBoxFragment& piece : line.inlineBoxes) {
                if (piece.box && lineLayers_.inFlow(*piece.box, container))
                    paintPieceOutline(piece, pos);
            }
        }
    }

    void paintPiece(const layout::LineBox& line,
                    const layout::InlineBoxFragment& piece,
                    Point pos) {
        if (textMask_ || !isVisible(*piece.box)) return;
        const DecorationGeometry g = inlinePieceGeometry(piece, pos);
        const style::ComputedStyle& s = *piece.box->style;
        paintBoxShadows(cr_, s, g, false, context_.shadowMasks, context_.counts);
        paintBackground(context_, s, g);
        if (hasTextClippedBackground(s)) {
            // The piece's own text on this line: the fragments of the boxes inside it.
            paintTextClippedBackground(s, g, [&] {
                for (const layout::LineFragment& f : line.fragments) {
                    if (!f.shaped || !f.box) continue;
                    for (const Box* b = f.box->parent; b && b->type == BoxType::Inline;
                         b = b->parent) {
                        if (b == piece.box) {
                            paintText(f, pos);
                            break;
                        }
                    }
                }
            });
        }
        paintBoxShadows(cr_, s, g, true, context_.shadowMasks, context_.counts);
        paintBorder(cr_, s, g);
    }

    void paintPieceOutline(const layout::InlineBoxFragment& piece, Point pos) {
        if (!textMask_ && isVisible(*piece.box))
            paintOutline(cr_, *piece.box->style, inlinePieceGeometry(piece, pos));
    }

    void paintFragment(const layout::LineFragment& f,
                       const Box& container,
                       Point containerPos,
                       Point pos) {
        if (f.shaped) {
            paintText(f, pos);
        } else if ((f.box->type == BoxType::Block || f.box->type == BoxType::Replaced) &&
                   !f.box->isFloating()) {
            paintPseudoStackingContext(*f.box, plus(containerPos, offsetFrom(*f.box, &container)));
        }
    }

    void paintInlineLayerLines(const Box& layer, Point pos) {
        const Box* container = lineContainer(layer);
        if (!container) return;
        const Point rel = offsetFrom(layer, container);
        paintLines(
            *container, {pos.x - rel.x, pos.y - rel.y}, &layer,
            inlineLayerShift(layer, *container, lineLayers_.itemsOf(*container, layer), rel));
    }

    void paintDecorations(const Box& box, Point pos) {
        if (textMask_) return;
        if (context_.counts) ++context_.counts->boxes;
        const style::ComputedStyle& s = *box.style;
        const DecorationGeometry g = decorationGeometry(box, pos);
        paintBoxShadows(cr_, s, g, false, context_.shadowMasks, context_.counts);
        if (paintNativeControlFace(cr_, box, g)) return;
        if (&box != &root_ && &box != canvasBackgroundBox_) {
            paintBackground(context_, s, g);
            if (hasTextClippedBackground(s)) {
                paintTextClippedBackground(s, g, [&] { paintNormalFlow(box, pos); });
            }
        }
        paintBoxShadows(cr_, s, g, true, context_.shadowMasks, context_.counts);
        if (const layout::CollapsedBorder* collapsed = box.collapsedBorder.get()) {
            DecorationGeometry drawn = g;
            const layout::Edges& o = collapsed->outset;
            drawn.borderBox = {g.borderBox.x - o.left, g.borderBox.y - o.top,
                               g.borderBox.width + o.horizontal(),
                               g.borderBox.height + o.vertical()};
            drawn.border = collapsed->widths;
            // An edge without outset is shared with a neighbouring cell; one at the table's
            // side reaches past the cell into the table's half.
            const std::array<bool, 4> shared = {!(o.top > 0), !(o.right > 0), !(o.bottom > 0),
                                                !(o.left > 0)};
            paintCollapsedBorder(cr_, *collapsed->style, drawn, shared);
        } else {
            paintBorder(cr_, s, g);
        }
    }

    // The layers of a background clipped to the box's text: painted inside the border box,
    // then shown through the glyphs `paintText` draws (the box's text in its normal flow, as
    // an alpha mask; nothing else of it is drawn meanwhile).
    template <typename PaintText>
    void paintTextClippedBackground(const style::ComputedStyle& s,
                                    const DecorationGeometry& g,
                                    PaintText&& paintText) {
        cairo_save(cr_);
        clipToShape(cr_, borderShape(s, g));
        cairo_push_group(cr_);
        paintBackground(context_, s, g, nullptr, BackgroundLayers::ClippedToText);
        cairo_pattern_t* background = cairo_pop_group(cr_);
        cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
        textMask_ = true;
        paintText();
        textMask_ = false;
        cairo_pattern_t* glyphs = cairo_pop_group(cr_);
        cairo_set_source(cr_, background);
        cairo_mask(cr_, glyphs);
        cairo_pattern_destroy(glyphs);
        cairo_pattern_destroy(background);
        cairo_restore(cr_);
        if (context_.counts) ++context_.counts->textClippedBackgrounds;
    }

    // Clips to a replaced box's content box, inside its border's radii.
    void clipToContentBox(const Box& box, Point pos) {
        const RoundedRect border = borderShape(*box.style, decorationGeometry(box, pos));
        clipToShape(cr_, insetShape(border, {box.border.top + box.padding.top,
                                             box.border.right + box.padding.right,
                                             box.border.bottom + box.padding.bottom,
                                             box.border.left + box.padding.left}));
    }

    // An iframe's document, painted in its content box (clipped to it, with the border's
    // radii) by the host that knows its frame.
    void paintSubframe(const Box& box, Point pos) {
        const Rect content = box.contentBoxRect();
        if (!(content.width > 0) || !(content.height > 0)) return;
        cairo_save(cr_);
        clipToContentBox(box, pos);
        cairo_translate(cr_, pos.x + content.x, pos.y + content.y);
        context_.host.paintSubframe(context_.canvas, *box.node, content.width, content.height);
        cairo_restore(cr_);
    }

    // A picture or video frame in the content box, placed by object-fit and object-position
    // (CSS Images 3 section 5.5), clipped to the content box.
    void paintReplaced(const Box& box, Point pos) {
        if (textMask_ || !box.node || box.pseudo != style::PseudoElement::None) return;
        if (box.replaced == layout::ReplacedKind::Control) {
            paintControlContent(cr_, box, pos);
            return;
        }
        if (box.replaced == layout::ReplacedKind::IFrame) {
            paintSubframe(box, pos);
            return;
        }
        const render::Image* picture = nullptr;
        std::optional<render::Image> frame;
        const bool inlineSVG = box.node->localName() == "svg";
        if (inlineSVG) {
            const Rect content = box.contentBoxRect();
            picture = context_.host.svg(*box.node, content.width, content.height);
        } else if (box.replaced == layout::ReplacedKind::Image) {
            if (auto src = context_.host.imageSource(*box.node))
                picture = context_.host.image(*src);
        }
        if (!picture && !inlineSVG &&
            (box.replaced == layout::ReplacedKind::Image ||
             box.replaced == layout::ReplacedKind::Video ||
             box.replaced == layout::ReplacedKind::Canvas)) {
            frame = context_.host.frame(*box.node);
            if (frame) picture = &*frame;
        }
        if (!picture) return;
        const render::Size natural = picture->size();
        const Rect content = box.contentBoxRect();
        const double cw = content.width, ch = content.height;
        if (!(cw > 0) || !(ch > 0) || !(natural.width > 0) || !(natural.height > 0)) return;
        const style::ComputedStyle& s = *box.style;
        double w = cw, h = ch;
        const double fitX = cw / natural.width, fitY = ch / natural.height;
        double scale = 0;
        switch (s.objectFit) {
            case Keyword::Contain:
                scale = std::min(fitX, fitY);
                break;
            case Keyword::Cover:
                scale = std::max(fitX, fitY);
                break;
            case Keyword::None:
                scale = 1;
                break;
            case Keyword::ScaleDown:
                scale = std::min(1.0, std::min(fitX, fitY));
                break;
            default:
                break;
        }
        if (scale > 0) {
            w = natural.width * scale;
            h = natural.height * scale;
        }
        const double x = pos.x + content.x + s.objectPosition.x.resolve(float(cw - w));
        const double y = pos.y + content.y + s.objectPosition.y.resolve(float(ch - h));
        cairo_save(cr_);
        clipToContentBox(box, pos);
        context_.canvas.drawImage(*picture, render::Rect(x, y, w, h));
        cairo_restore(cr_);
    }

    const std::vector<TextDecoration>& decorationsFor(const Box& text) {
        if (text.parent == decoratedParent_ && decoratedParentSet_) return decorations_;
        decoratedParent_ = text.parent;
        decoratedParentSet_ = true;
        decorations_.clear();
        for (const Box* b = decoratingFrom(text.parent); b;
             b = endsDecorations(*b) ? nullptr : decoratingFrom(b->parent)) {
            const style::ComputedStyle& s = *b->style;
            TextDecoration d;
            d.lines = s.textDecorationLine;
            d.style = s.textDecorationStyle;
            d.color = style::resolve(s.textDecorationColor, s.inherited.color);
            const float fontSize = s.inherited.fontSize;
            // auto and from-font: a tenth of the font size, drawn as whole px rounded down
            // as browsers draw it; a length is rounded.
            if (s.textDecorationThickness.type == style::Length::Type::Keyword) {
                d.thickness = std::max(1.0f, fontSize / 10);
                d.drawn = std::floor(d.thickness);
            } else {
                d.thickness = std::clamp(s.textDecorationThickness.resolve(fontSize), 1.0f,
                                         style::kMaxLengthPx);
                d.drawn = std::floor(d.thickness + 0.5f);
            }
            decorations_.push_back(d);
        }
        return decorations_;
    }

    static bool decorates(const Box& box) {
        return box.style->textDecorationLine &
               (style::kUnderline | style::kOverline | style::kLineThrough);
    }

    // Decorations reach no further up than a float, an out-of-flow or atomic inline box, or
    // the root.
    static bool endsDecorations(const Box& box) {
        return box.isFloating() || box.isOutOfFlow() || box.isAtomicInline() || !box.parent;
    }

    // The first box from `box` up whose decorations a text inside it draws (null: none), each
    // box's answer found once a paint, so that text deep in nested boxes costs by the boxes
    // that decorate, not by its depth.
    const Box* decoratingFrom(const Box* box) {
        decoratingPath_.clear();
        const Box* found = nullptr;
        for (const Box* b = box; b; b = b->parent) {
            if (auto it = nextDecorating_.find(b); it != nextDecorating_.end()) {
                found = it->second;
                break;
            }
            if (context_.counts) ++context_.counts->inlineSteps;
            decoratingPath_.push_back(b);
            if (decorates(*b) || endsDecorations(*b)) break;
        }
        for (size_t i = decoratingPath_.size(); i-- > 0;) {
            const Box* b = decoratingPath_[i];
            if (decorates(*b)) {
                found = b;
            } else if (endsDecorations(*b)) {
                found = nullptr;
            }
            nextDecorating_.emplace(b, found);
        }
        return found;
    }

    // A text shadow with a blur: the run drawn in its colour into a group as large as the
    // shadow's ink (the glyphs with room for the blur, inside the clip), blurred, composited.
    void paintBlurredTextShadow(const layout::LineFragment& f,
                                Point pos,
                                const style::Shadow& shadow,
                                const style::Color& color) {
        const style::ComputedStyle& s = *f.box->style;
        const double sigma = std::min(double(shadow.blur) / 2, double(style::kMaxFilterBlurPx));
        const double slop =
            std::clamp(double(s.inherited.fontSize) / 2, 1.0, double(style::kMaxLengthPx));
        const double pad = slop + 3 * sigma;
        const double x = pos.x + f.x + shadow.x, y = pos.y + f.y + shadow.y;
        cairo_save(cr_);
        appendRect(cr_, x - pad, y - pad, f.width + 2 * pad, f.height + 2 * pad);
        cairo_clip(cr_);
        cairo_push_group(cr_);
        paintGlyphs(cr_, *f.shaped, x, y + f.baseline, color);
        cairo_pattern_t* drawn = cairo_pop_group(cr_);
        const size_t work = blurGroup(cr_, drawn, sigma);
        if (context_.counts) context_.counts->shadowPixelsBlurred += work;
        cairo_set_source(cr_, drawn);
        cairo_paint(cr_);
        cairo_pattern_destroy(drawn);
        cairo_restore(cr_);
    }

    void paintText(const layout::LineFragment& f, Point pos) {
        const Box& box = *f.box;
        const style::ComputedStyle& s = *box.style;
        if (!isVisible(box)) return;
        const float x = pos.x + f.x, baseline = pos.y + f.y + f.baseline;
        if (textMask_) {
            // Only the glyphs' coverage counts in a mask.
            if (!layout::isSymbolMarkerText(box))
                paintGlyphs(cr_, *f.shaped, x, baseline, style::Color{0, 0, 0, 1});
            return;
        }
        if (layout::isSymbolMarkerText(box)) {
            paintMarkerSymbol(cr_, box, x, pos.y + f.y);
            return;
        }
        if (s.inherited.textShadow) {
            const auto& shadows = *s.inherited.textShadow;
            // Each shadow draws the run again: a box's first kMaxTextShadows only.
            for (size_t k = std::min(shadows.size(), kMaxTextShadows); k-- > 0;) {
                const style::Color c = style::resolve(shadows[k].color, s.inherited.color);
                if (c.a <= 0) continue;
                if (shadows[k].blur > 0) {
                    paintBlurredTextShadow(f, pos, shadows[k], c);
                    continue;
                }
                paintGlyphs(cr_, *f.shaped, x + shadows[k].x, baseline + shadows[k].y, c);
            }
        }
        const std::vector<TextDecoration>& decorations =
            box.type == BoxType::Text ? decorationsFor(box) : noDecorations_;
        layout::FontMetrics metrics;
        if (!decorations.empty()) metrics = layout::fontMetrics(s);
        for (const TextDecoration& d : decorations) {
            if (d.lines & style::kUnderline) {
                float gap = std::max(1.0f, std::ceil(d.thickness / 2));
                drawDecorationLine(cr_, d, x, baseline + gap, f.width);
            }
            if (d.lines & style::kOverline)
                drawDecorationLine(cr_, d, x, baseline - metrics.ascent - d.drawn, f.width);
        }
        paintGlyphs(cr_, *f.shaped, x, baseline,
                    style::resolve(s.inherited.textFillColor, s.inherited.color));
        if (context_.counts) ++context_.counts->textRuns;
        for (const TextDecoration& d : decorations) {
            // A third of the ascent above the baseline, as browsers draw it.
            if (d.lines & style::kLineThrough)
                drawDecorationLine(cr_, d, x, baseline - metrics.ascent / 3 - d.thickness / 2,
                                   f.width);
        }
    }

    PaintContext& context_;
    cairo_t* cr_;
    const Box& root_;
    Rect visible_ = layout::kEverywhere;
    const Box* canvasBackgroundBox_ = nullptr;
    bool inFixed_ = false;
    bool textMask_ = false;    // drawing text's glyphs alone, as a mask
    BlurEdges filterEdges_;    // what beginFilterGroup found
    double filterPixels_ = 0;  // device pixels of the filtered groups and backdrops so far
    double filterBudget_ = kMaxFilterPixelsPerPaint;  // and the most this paint may
    const Box* decoratedParent_ = nullptr;
    bool decoratedParentSet_ = false;
    std::vector<TextDecoration> decorations_;
    const std::vector<TextDecoration> noDecorations_;
    LineLayers lineLayers_;
    std::unordered_map<const Box*, const Box*> nextDecorating_;
    std::vector<const Box*> decoratingPath_;
};

}  // namespace painter_detail

void paintPage(render::Canvas& canvas,
               const layout::Box& root,
               DocumentHost& host,
               float scrollX,
               float scrollY,
               PaintCounts* counts) {
    cairo_t* cr = canvas.cairoContext();
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    if (!std::isfinite(scrollX)) scrollX = 0;
    if (!std::isfinite(scrollY)) scrollY = 0;
    cairo_save(cr);
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    // Text in the host's fonts (none: the thread's).
    layout::FontSetScope fonts(host.fonts());
    PaintContext context{canvas, cr, host};
    context.viewportWidth = float(std::clamp(x1 - x0, 0.0, double(style::kMaxLengthPx)));
    context.viewportHeight = float(std::clamp(y1 - y0, 0.0, double(style::kMaxLengthPx)));
    context.scrollX = scrollX;
    context.scrollY = scrollY;
    context.rootFontSize = root.style->inherited.fontSize;
    context.counts = counts;
    // The page's blurred shadow masks live with its root box (layout hands them on to the
    // next tree), so that the next paint finds them.
    if (!root.paintCache) root.paintCache = std::make_shared<ShadowMaskCache>();
    context.shadowMasks = static_cast<ShadowMaskCache*>(root.paintCache.get());
    cairo_translate(cr, -scrollX, -scrollY);
    painter_detail::PagePainter(context, root).paint();
    cairo_restore(cr);
}

}  // namespace platform::web::painting
