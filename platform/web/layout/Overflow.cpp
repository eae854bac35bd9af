#include <algorithm>
#include <vector>

#include "platform/web/layout/FormattingContext.h"
#include "platform/web/style/ComputedValues.h"

// The overflow of laid-out boxes (CSS Overflow 3): the scrollable overflow a scroll container
// scrolls through, and the ink overflow painting skips boxes by.

namespace platform::web::layout {

using style::Keyword;
using style::kMaxLengthPx;

namespace {

Rect ovUnion(const Rect& a, const Rect& b) {
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    float x1 = std::max(a.right(), b.right()), y1 = std::max(a.bottom(), b.bottom());
    return {x0, y0, x1 - x0, y1 - y0};
}

bool ovClipsOverflow(const Box& box) {
    return box.style->overflowX != Keyword::Visible || box.style->overflowY != Keyword::Visible;
}

// Whether a box is a scroll container (overflow other than visible or clip).
bool ovScrolls(const Box& box) {
    auto scrolls = [](Keyword o) { return o != Keyword::Visible && o != Keyword::Clip; };
    return scrolls(box.style->overflowX) || scrolls(box.style->overflowY);
}

// Grows `acc` (empty while `any` is false) to cover r.
void ovInkAdd(Rect& acc, bool& any, const Rect& r) {
    acc = any ? ovUnion(acc, r) : r;
    any = true;
}

Rect ovInflate(const Rect& r, float dx, float dy) {
    return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy};
}

// A box's (or an inline box piece's) own painting: its border box, outer box shadows and its
// outline.
Rect ovDecorationInk(const style::ComputedStyle& s, const Rect& borderBox) {
    Rect ink = borderBox;
    if (s.boxShadow) {
        for (const style::Shadow& shadow : *s.boxShadow) {
            if (shadow.inset) continue;
            const float grow = std::max(0.f, shadow.spread) + std::max(0.f, shadow.blur);
            Rect r = ovInflate(borderBox, grow, grow);
            r.x += shadow.x;
            r.y += shadow.y;
            ink = ovUnion(ink, r);
        }
    }
    if (s.outline.style != Keyword::None && s.outline.style != Keyword::Hidden) {
        const float grow = std::max(0.f, s.outline.width + s.outlineOffset);
        ink = ovUnion(ink, ovInflate(borderBox, grow, grow));
    }
    return ink;
}

// A piece of text's glyphs may reach past its advance and content area (overhangs, marks,
// fonts taller than the line's metrics): half the font size around it, and its shadows.
Rect ovTextInk(const LineFragment& f) {
    const style::ComputedStyle& s = *f.box->style;
    const float slop = std::clamp(s.inherited.fontSize / 2, 1.f, kMaxLengthPx);
    const Rect glyphs = ovInflate({f.x, f.y, f.width, f.height}, slop, slop);
    Rect ink = glyphs;
    if (s.inherited.textShadow) {
        for (const style::Shadow& shadow : *s.inherited.textShadow) {
            // A blur reaches three standard deviations (half the radius each) out.
            const float reach = std::clamp(1.5f * shadow.blur, 0.f, 3 * style::kMaxFilterBlurPx);
            Rect r = ovInflate(glyphs, reach, reach);
            r.x += shadow.x;
            r.y += shadow.y;
            ink = ovUnion(ink, r);
        }
    }
    return ink;
}

Rect ovLineInk(const LineBox& line) {
    Rect ink{line.x, line.y, line.width, line.height};
    for (const LineFragment& f : line.fragments) {
        if (!f.box) continue;
        if (f.shaped) {
            ink = ovUnion(ink, ovTextInk(f));
        } else if (f.box->type == BoxType::Block || f.box->type == BoxType::Replaced) {
            // An atomic inline: the fragment is its border box.
            const Rect& o = f.box->inkOverflow;
            ink = ovUnion(ink, {f.x + o.x, f.y + o.y, o.width, o.height});
        } else {
            ink = ovUnion(ink, {f.x, f.y, f.width, f.height});
        }
    }
    for (const InlineBoxFragment& piece : line.inlineBoxes) {
        if (piece.box)
            ink = ovUnion(ink, ovDecorationInk(*piece.box->style,
                                               {piece.x, piece.y, piece.width, piece.height}));
    }
    return ink;
}

// A box's ink overflow from its own decorations, its lines' and its children's ink (children
// measured first).
void ovComputeInkOverflow(Box& box) {
    const style::ComputedStyle& s = *box.style;
    const Rect borderBox{0, 0, box.borderBoxWidth(), box.borderBoxHeight()};
    if (s.filter && box.type == BoxType::Inline) {
        for (LineBox& line : box.lines)
            line.inkOverflow = kEverywhere;
        box.inkOverflow = kEverywhere;
        return;
    }
    Rect contents;
    bool any = false;
    for (LineBox& line : box.lines) {
        line.inkOverflow = ovLineInk(line);
        ovInkAdd(contents, any, line.inkOverflow);
    }
    for (const auto& child : box.children) {
        const Box& c = *child;
        if (c.type == BoxType::Text || c.type == BoxType::LineBreak) continue;
        const Rect& o = c.inkOverflow;
        ovInkAdd(contents, any, {c.offset.x + o.x, c.offset.y + o.y, o.width, o.height});
    }
    if (any && box.type != BoxType::Inline && ovClipsOverflow(box)) {
        // Painted inside the padding box: the border box bounds it.
        const float x0 = std::max(contents.x, 0.f), y0 = std::max(contents.y, 0.f);
        const float x1 = std::min(contents.right(), borderBox.width);
        const float y1 = std::min(contents.bottom(), borderBox.height);
        contents = {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
    }
    if (box.type == BoxType::Inline) {
        // Its pieces are on its container's lines: only what it holds counts here.
        box.inkOverflow = any ? contents : Rect{};
        return;
    }
    Rect ink = ovDecorationInk(s, borderBox);
    if (const CollapsedBorder* collapsed = box.collapsedBorder.get()) {
        const Edges& o = collapsed->outset;
        ink = ovUnion(ink, {-o.left, -o.top, borderBox.width + o.horizontal(),
                            borderBox.height + o.vertical()});
    }
    if (any) ink = ovUnion(ink, contents);
    if (s.filter) {
        // Blurs and drop shadows draw around what they filter.
        const style::FilterOutsets o = style::filterOutsets(s.filter.get());
        ink = {ink.x - o.left, ink.y - o.top, ink.width + o.left + o.right,
               ink.height + o.top + o.bottom};
    }
    box.inkOverflow = ink;
}

}  // namespace

// A reverse pre-order walk.
void computeScrollableOverflow(Box& root) {
    std::vector<Box*> order;
    order.push_back(&root);
    for (size_t i = 0; i < order.size(); ++i) {
        for (auto& child : order[i]->children)
            order.push_back(child.get());
    }
    for (size_t i = order.size(); i-- > 0;) {
        Box& box = *order[i];
        if (box.type == BoxType::Text || box.type == BoxType::LineBreak) continue;
        Rect area = box.type == BoxType::Inline ? Rect{} : box.paddingBoxRect();
        for (const auto& line : box.lines) {
            if (line.width > 0 || line.height > 0)
                area = ovUnion(area, {line.x, line.y, line.width, line.height});
        }
        for (const auto& child : box.children) {
            const Box& c = *child;
            if (c.type == BoxType::Text || c.type == BoxType::LineBreak) continue;
            Rect r = c.type == BoxType::Inline
                         ? Rect{c.offset.x, c.offset.y, 0, 0}
                         : Rect{c.offset.x, c.offset.y, c.borderBoxWidth(), c.borderBoxHeight()};
            if (c.type == BoxType::Inline || !ovClipsOverflow(c)) {
                const Rect& o = c.scrollableOverflow;
                r = ovUnion(r, {c.offset.x + o.x, c.offset.y + o.y, o.width, o.height});
            }
            area = ovUnion(area, r);
        }
        if (box.type == BoxType::Block && box.parent && ovScrolls(box)) {
            // A scroll container's content ends with its end padding past the margin boxes
            // of what it holds, so that the last item scrolls fully into view.
            float endX = 0, endY = 0;
            bool any = false;
            for (const auto& line : box.lines) {
                endX = std::max(endX, line.x + line.width);
                endY = std::max(endY, line.y + line.height);
                any = true;
            }
            for (const auto& child : box.children) {
                const Box& c = *child;
                if (c.type == BoxType::Text || c.type == BoxType::LineBreak ||
                    c.type == BoxType::Inline || c.isOutOfFlow())
                    continue;
                endX = std::max(endX, c.offset.x + c.borderBoxWidth() + c.margin.right);
                endY = std::max(endY, c.offset.y + c.borderBoxHeight() + c.margin.bottom);
                any = true;
            }
            if (any) {
                const float right = std::max(area.right(), endX + box.padding.right);
                const float bottom = std::max(area.bottom(), endY + box.padding.bottom);
                area.width = style::computed_values::clampPx(right - area.x);
                area.height = style::computed_values::clampPx(bottom - area.y);
            }
        }
        box.scrollableOverflow = area;
        ovComputeInkOverflow(box);
    }
}

void computeInkOverflow(Box& root) {
    std::vector<Box*> order{&root};
    for (size_t i = 0; i < order.size(); ++i) {
        for (auto& child : order[i]->children)
            order.push_back(child.get());
    }
    for (size_t i = order.size(); i-- > 0;) {
        Box& box = *order[i];
        if (box.type != BoxType::Text && box.type != BoxType::LineBreak) ovComputeInkOverflow(box);
    }
}

}  // namespace platform::web::layout
