// Across the line: line-height and vertical-align (CSS 2.1 section 10.8), the line's height
// and baseline.
#include <algorithm>
#include <cmath>

#include "platform/web/layout/LineBuilder.h"

namespace platform::web::layout::ifc {

namespace {

// The ascent and descent an inline box of `style` takes on a line (CSS 2.1 section 10.8.1):
// its font's, with half the leading above and half below (the ascent side rounded down).
void ifcAddLeading(float lineHeight, float a, float d, float& ascent, float& descent) {
    const float leading = lineHeight - (a + d);
    ascent = a + std::floor(leading / 2);
    descent = lineHeight - ascent;
}

// The baseline shift of vertical-align (positive down) for a box whose parent inline box
// has the given style and metrics (CSS 2.1 section 10.8.1).
float ifcBaselineShift(const ComputedStyle& own,
                       float ownAscent,
                       float ownDescent,
                       const ComputedStyle& parent,
                       const FontMetrics& parentMetrics) {
    const style::Length& va = own.verticalAlign;
    if (va.type != style::Length::Type::Keyword) {
        const float lineHeight = usedLineHeight(own);
        return -ifcLayoutUnit(va.resolve(lineHeight));
    }
    const float size = parent.inherited.fontSize;
    switch (va.keyword) {
        case Keyword::Sub:
            return ifcLayoutUnit(size / 5 + 1);
        case Keyword::Super:
            return -ifcLayoutUnit(size / 3 + 1);
        case Keyword::TextTop:
            return -parentMetrics.ascent + ownAscent;
        case Keyword::TextBottom:
            return parentMetrics.descent - ownDescent;
        case Keyword::Middle:
            return ifcLayoutUnit(-parentMetrics.xHeight / 2 - (ownDescent - ownAscent) / 2);
        default:
            return 0;
    }
}

bool ifcIsTopOrBottom(const ComputedStyle& s) {
    return s.verticalAlign.isKeyword(Keyword::Top) || s.verticalAlign.isKeyword(Keyword::Bottom);
}

// The baseline of an atomic inline, from its margin-box top (CSS 2.1 section 10.8.1: an
// inline-block's last line box, or its bottom margin edge when it has none or clips).
float ifcAtomicAscent(const Box& box) {
    const float marginHeight = box.margin.top + box.borderBoxHeight() + box.margin.bottom;
    // Replaced boxes sit on their bottom margin edge, except controls that show a line of text
    // (text fields, buttons, selects), whose layout gave them that text's baseline.
    if (box.type == BoxType::Replaced)
        return std::isnan(box.firstBaseline) ? marginHeight : box.margin.top + box.firstBaseline;
    const bool clips = box.style->overflowX != Keyword::Visible;
    const bool inlineBlock = box.style->display == Keyword::InlineBlock;
    const float baseline = inlineBlock ? box.lastBaseline : box.firstBaseline;
    if ((inlineBlock && clips) || std::isnan(baseline)) return marginHeight;
    return box.margin.top + baseline;
}

}  // namespace

// Vertical alignment (CSS 2.1 section 10.8): each inline box's ascent and descent with
// half-leading around its baseline, shifted by vertical-align from its parent's; the atomic
// inlines placed against them; the line's height and baseline. Boxes aligned to the line's top
// or bottom are placed last, each with the subtree aligned with it, where the rest leaves them.
IfcLines::LineExtent IfcLines::alignVertically(LineBuild& build,
                                               uint32_t start,
                                               uint32_t visibleEnd) {
    std::vector<Slot>& slots = build.slots;
    // The subtrees aligned with the line's top or bottom (an inline box or atomic inline with
    // vertical-align top or bottom, and what it holds but such subtrees of its own): each takes
    // its place after the line's height is known from the rest.
    struct AlignedSubtree {
        bool toTop = true;
        bool any = false;
        float top = 0, bottom = 0;  // its extent before it is placed
        float delta = 0;            // how far it moves down when placed
    };
    std::vector<AlignedSubtree> subtrees;
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        const float lh = usedLineHeight(*s.style);
        ifcAddLeading(lh, s.metrics.ascent, s.metrics.descent, s.ascent, s.descent);
        if (i > 0) {
            const Slot& parent = slots[size_t(s.parentSlot)];
            s.subtree = parent.subtree;
            if (ifcIsTopOrBottom(*s.style)) {
                s.shift = parent.shift;
                s.subtree = int(subtrees.size());
                subtrees.emplace_back().toTop = s.style->verticalAlign.isKeyword(Keyword::Top);
            } else {
                s.shift = parent.shift + ifcBaselineShift(*s.style, s.ascent, s.descent,
                                                          *parent.style, parent.metrics);
            }
        }
    }
    // With line-height: normal, the fonts the text falls back to count too (CSS Inline 3
    // section 4.4), each with its own half-leading.
    {
        for (size_t si = 1; si < slots.size(); ++si)
            slotOfOpenItem_[size_t(slots[si].item)] = int(si);
        // Item by item from the one holding the line's first character: only the text with
        // line-height: normal is read, character by character where its font may change.
        const size_t firstItem = start < visibleEnd ? size_t(d_.itemAt[start]) : d_.items.size();
        for (size_t ii = firstItem; ii < d_.items.size(); ++ii) {
            const IfcItem& item = d_.items[ii];
            if (item.start >= visibleEnd) break;
            if (item.kind != IfcItemKind::Text) continue;
            if (item.style->inherited.lineHeight.type != style::LineHeight::Type::Normal) continue;
            const int slotIndex = item.parent >= 0 ? slotOfOpenItem_[size_t(item.parent)] : 0;
            Slot& s = slots[size_t(std::max(slotIndex, 0))];
            uint16_t lastId = 0;
            for (uint32_t ci = std::max(start, item.start); ci < std::min(visibleEnd, item.end);
                 ++ci) {
                const uint16_t id = d_.fontId[ci];
                if (id == 0 || id == lastId) continue;
                lastId = id;
                const FontMetrics m = usedFontMetrics(id);
                float a = 0, dsc = 0;
                ifcAddLeading(m.ascent + m.descent + m.lineGap, m.ascent, m.descent, a, dsc);
                s.ascent = std::max(s.ascent, a);
                s.descent = std::max(s.descent, dsc);
            }
        }
        for (size_t si = 1; si < slots.size(); ++si)
            slotOfOpenItem_[size_t(slots[si].item)] = -1;
    }

    float top = 0, bottom = 0;
    bool any = false;
    // What lies between t and b below the root's baseline goes into the line, or into the
    // extent of the top- or bottom-aligned subtree it belongs to.
    auto extend = [&](int subtree, float t, float b) {
        bool* has = &any;
        float* lo = &top;
        float* hi = &bottom;
        if (subtree >= 0) {
            AlignedSubtree& a = subtrees[size_t(subtree)];
            has = &a.any;
            lo = &a.top;
            hi = &a.bottom;
        }
        if (!*has) {
            *lo = t;
            *hi = b;
            *has = true;
            return;
        }
        *lo = std::min(*lo, t);
        *hi = std::max(*hi, b);
    };
    // On a line that holds something, every inline box counts, empty ones too, with its font and
    // line height (CSS 2.1 section 10.8: an empty inline box still has a line height); a line
    // that holds nothing takes no height. In quirks mode an inline box (the root too) counts
    // only when it holds text of its own or has borders or padding at its sides (the line
    // height quirk): a picture alone on its line takes no descender gap.
    if (build.hasContent) {
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& s = slots[i];
            if (lineHeightQuirk_ && !s.hasText) {
                const Box* box = i > 0 ? d_.items[size_t(s.item)].box : nullptr;
                s.takesRoom = box && (box->border.left != 0 || box->border.right != 0 ||
                                      box->padding.left != 0 || box->padding.right != 0);
            }
            if (s.takesRoom) extend(s.subtree, s.shift - s.ascent, s.shift + s.descent);
        }
    }
    const LineBox& line = build.line;
    for (size_t i = 0; i < line.fragments.size(); ++i) {
        const LineFragment& f = line.fragments[i];
        if (f.shaped || !f.box || f.box->type == BoxType::LineBreak || !f.text.empty()) continue;
        const Box& box = *f.box;
        const Slot& parent = slots[size_t(build.fragmentSlot[i])];
        const float height = box.margin.top + box.borderBoxHeight() + box.margin.bottom;
        const float ascent = ifcAtomicAscent(box);
        LineBuild::AtomicPlacement p{i, ascent, parent.shift, parent.subtree};
        if (ifcIsTopOrBottom(*box.style)) {
            p.subtree = int(subtrees.size());
            subtrees.emplace_back().toTop = box.style->verticalAlign.isKeyword(Keyword::Top);
        } else {
            p.shift += ifcBaselineShift(*box.style, ascent, height - ascent, *parent.style,
                                        parent.metrics);
        }
        extend(p.subtree, p.shift - ascent, p.shift + height - ascent);
        build.atomics.push_back(p);
    }
    if (!any) top = bottom = 0;
    // A subtree taller than the line makes it taller: top-aligned ones push the bottom down
    // first (CSS 2.1 10.8: the tallest wins).
    float tallest = 0;
    bool tallTop = false;
    for (const AlignedSubtree& a : subtrees) {
        if (!a.any) continue;
        tallest = std::max(tallest, a.bottom - a.top);
        if (a.toTop && a.bottom - a.top > bottom - top) tallTop = true;
    }
    if (tallest > bottom - top) {
        if (tallTop)
            bottom = top + tallest;
        else
            top = bottom - tallest;
    }
    for (AlignedSubtree& a : subtrees) {
        if (a.any) a.delta = a.toTop ? top - a.top : bottom - a.bottom;
    }
    for (Slot& s : slots) {
        if (s.subtree >= 0) s.shift += subtrees[size_t(s.subtree)].delta;
    }
    for (LineBuild::AtomicPlacement& p : build.atomics) {
        if (p.subtree >= 0) p.shift += subtrees[size_t(p.subtree)].delta;
    }
    return {build.hasContent ? bottom - top : 0, -top};
}

}  // namespace platform::web::layout::ifc
