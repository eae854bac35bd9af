// One line built: its items placed from left to right as text fragments, atomic inlines and
// the pieces of the inline boxes open on it, then aligned and placed in the container.
#include "platform/web/layout/LineBuilder.h"

#include "platform/web/layout/ListMarker.h"

namespace platform::web::layout::ifc {

void IfcLines::buildLine(uint32_t start,
                         uint32_t end,
                         bool forced,
                         bool first,
                         float lineLeft,
                         float lineRight,
                         bool lastLine) {
    const ComputedStyle& rootStyle = *container_.style;
    const uint32_t visibleEnd = trimmedEnd(start, end, true);

    LineBuild build;
    Slot& root = build.slots.emplace_back();
    root.style = &rootStyle;
    root.metrics = fontMetrics(rootStyle);
    build.x = first ? ifcResolve(rootStyle.inherited.textIndent, container_.contentWidth) : 0;
    build.indent = build.x;

    placeItems(build, start, end, visibleEnd, lastLine);
    const float available = lineRight - lineLeft;
    ellipsize(build, available);
    if (!d_.level.empty()) reorderLine(build);
    ellipsizeRightToLeft(build, available);
    const float offset = alignText(build, available, forced, lastLine);
    const LineExtent extent = alignVertically(build, start, visibleEnd);
    placeLine(build, extent, lineLeft, available, offset);
}

void IfcLines::openPiece(LineBuild& build, int item, bool isFirst) {
    const IfcItem& it = d_.items[size_t(item)];
    Box& box = *it.box;
    Slot s;
    s.item = item;
    s.parentSlot = build.currentSlot();
    s.style = it.style;
    s.metrics = fontMetrics(*it.style);
    InlineBoxFragment f;
    f.box = &box;
    f.first = isFirst;
    f.last = false;
    if (isFirst) {
        build.x += box.margin.left;
        if (box.margin.left != 0 || box.border.left != 0 || box.padding.left != 0)
            s.hasContent = true;
    }
    f.x = build.x;
    if (isFirst) build.x += box.border.left + box.padding.left;
    s.fragment = build.line.inlineBoxes.size();
    s.firstFragment = build.line.fragments.size();
    build.line.inlineBoxes.push_back(f);
    build.slots.push_back(s);
    build.slotOfItem.push_back(int(build.slots.size()) - 1);
}

void IfcLines::closePiece(LineBuild& build, bool isLast) {
    Slot& s = build.slots[size_t(build.slotOfItem.back())];
    Box& box = *d_.items[size_t(s.item)].box;
    InlineBoxFragment& f = build.line.inlineBoxes[s.fragment];
    if (isLast) {
        build.x += box.padding.right + box.border.right;
        if (box.margin.right != 0 || box.border.right != 0 || box.padding.right != 0)
            s.hasContent = true;
    }
    f.width = build.x - f.x;
    f.last = isLast;
    s.endFragment = build.line.fragments.size();
    if (isLast) build.x += box.margin.right;
    build.slotOfItem.pop_back();
}

void IfcLines::placeItems(LineBuild& build,
                          uint32_t start,
                          uint32_t end,
                          uint32_t visibleEnd,
                          bool lastLine) {
    LineBox& line = build.line;
    auto levelAt = [&](uint32_t at) -> uint8_t { return at < d_.level.size() ? d_.level[at] : 0; };
    auto addFragment = [&](LineFragment&& f, uint8_t level) {
        line.fragments.push_back(std::move(f));
        build.fragmentSlot.push_back(build.currentSlot());
        build.fragmentLevel.push_back(level);
        build.slots[size_t(build.currentSlot())].hasContent = true;
        build.hasContent = true;
    };

    // Inline boxes that go on from the line before.
    for (int item : openStack_)
        openPiece(build, item, false);

    bool rest = false;  // the rest of a text goes on the next line
    while (cursor_ < d_.items.size() && !rest) {
        const IfcItem& item = d_.items[cursor_];
        // What sits at the break position: boxes closing end this line, the rest opens the
        // next (the last line takes everything).
        const bool take =
            item.kind == IfcItemKind::Close ? item.start <= end : item.start < end || lastLine;
        if (!take) break;
        switch (item.kind) {
            case IfcItemKind::Open:
                openStack_.push_back(int(cursor_));
                openPiece(build, int(cursor_), true);
                break;
            case IfcItemKind::Close:
                if (!openStack_.empty()) openStack_.pop_back();
                if (!build.slotOfItem.empty()) closePiece(build, true);
                break;
            case IfcItemKind::OutOfFlow: {
                const Keyword display = item.box->style->originalDisplay;
                const bool blockLevel =
                    !(display == Keyword::Inline || display == Keyword::InlineBlock ||
                      display == Keyword::InlineFlex || display == Keyword::InlineTable ||
                      display == Keyword::InlineGrid);
                build.outOfFlow.push_back({item.box, build.x, blockLevel, build.hasContent,
                                           int(cursor_), build.line.fragments.size(),
                                           build.currentSlot()});
                break;
            }
            case IfcItemKind::Float:
                break;  // placed by the caller
            case IfcItemKind::Text: {
                const uint32_t e = std::min(item.end, visibleEnd);
                // A piece per run of one embedding level; in an override, per character.
                for (uint32_t a = std::max(item.start, start), b = a; a < e; a = b) {
                    b = a + uint32_t(g_utf8_skip[static_cast<unsigned char>(d_.content[a])]);
                    if (!d_.level.empty() && !(d_.level[a] & kIfcOverridden)) {
                        while (b < e && d_.level[b] == d_.level[a])
                            ++b;
                    } else if (d_.level.empty()) {
                        b = e;
                    }
                    b = std::min(b, e);
                    LineFragment f;
                    f.box = item.box;
                    f.text.assign(d_.content, a, b - a);
                    // A forced line end inside preserved text is not drawn.
                    while (!f.text.empty() && f.text.back() == '\n')
                        f.text.pop_back();
                    if (!f.text.empty()) {
                        // With levels resolved, the piece is one level: its runs in that
                        // level's direction.
                        using RunOrder = ShapedRun::RunOrder;
                        const RunOrder order = d_.level.empty()  ? RunOrder::AsShaped
                                               : d_.level[a] & 1 ? RunOrder::RightToLeft
                                                                 : RunOrder::LeftToRight;
                        f.shaped = d_.runs[cursor_]->piece(a - item.start,
                                                           a + f.text.size() - item.start, order);
                        f.x = build.x;
                        f.width = isSymbolMarkerText(*item.box) ? symbolMarkerAdvance(*item.box)
                                                                : f.shaped->width();
                        f.start = d_.source[a];
                        const uint32_t sourceEnd = b < item.end ? d_.source[b] : item.sourceEnd;
                        f.length = sourceEnd > f.start ? sourceEnd - f.start : 0;
                        build.x += f.width;
                        addFragment(std::move(f), levelAt(a));
                        build.slots[size_t(build.currentSlot())].hasText = true;
                    }
                }
                rest = item.end > end;
                break;
            }
            case IfcItemKind::Atomic: {
                Box& box = *item.box;
                LineFragment f;
                f.box = &box;
                f.x = build.x + box.margin.left;
                f.width = box.borderBoxWidth();
                f.height = box.borderBoxHeight();
                build.x += item.width;
                addFragment(std::move(f), levelAt(item.start));
                break;
            }
            case IfcItemKind::ForcedBreak: {
                LineFragment f;
                f.box = item.box;
                f.x = build.x;
                addFragment(std::move(f), levelAt(item.start));
                break;
            }
        }
        if (!rest) ++cursor_;
    }
    // Inline boxes still open end on this line without their end edges.
    while (!build.slotOfItem.empty())
        closePiece(build, false);
    for (const Slot& s : build.slots) {
        if (s.hasContent) build.hasContent = true;
    }
}

// The line and what is on it in the container's coordinates, the line `lineLeft` px into the
// content box, `available` px wide, and moved `offset` more by text alignment; the line kept
// when it holds anything.
void IfcLines::placeLine(LineBuild& build,
                         const LineExtent& extent,
                         float lineLeft,
                         float available,
                         float offset) {
    const float contentX = container_.border.left + container_.padding.left;
    const float contentY = container_.border.top + container_.padding.top;
    LineBox& line = build.line;
    line.x = contentX + lineLeft + offset;
    line.y = contentY + y_;
    line.width = std::max(0.0f, build.x);
    line.height = extent.height;
    line.baseline = extent.baseline;
    const float lineTop = line.y;
    const float baselineY = lineTop + extent.baseline;

    for (size_t i = 0; i < line.fragments.size(); ++i) {
        LineFragment& f = line.fragments[i];
        f.x += contentX + lineLeft + offset;
        const Slot& s = build.slots[size_t(build.fragmentSlot[i])];
        if (f.shaped || (f.box && f.box->type == BoxType::LineBreak) || !f.text.empty()) {
            const FontMetrics m = fontMetrics(*f.box->style);
            f.y = baselineY + s.shift - m.ascent;
            f.height = m.ascent + m.descent;
            f.baseline = m.ascent;
            if (!s.takesRoom) {
                // A <br> in an inline box that takes no room (the line height quirk) is a
                // point on the baseline.
                f.y += m.ascent;
                f.height = f.baseline = 0;
            }
        }
    }
    for (const LineBuild::AtomicPlacement& p : build.atomics) {
        LineFragment& f = line.fragments[p.fragment];
        Box& box = *f.box;
        const float marginTop = baselineY + p.shift - p.ascent;
        f.y = marginTop + box.margin.top;
        f.baseline = p.ascent - box.margin.top;
        box.offset = {f.x, f.y};  // made relative to the parent box below
    }
    for (size_t i = 1; i < build.slots.size(); ++i) {
        const Slot& s = build.slots[i];
        InlineBoxFragment& f = line.inlineBoxes[s.fragment];
        const Box& box = *d_.items[size_t(s.item)].box;
        f.x += contentX + lineLeft + offset;
        f.y = baselineY + s.shift - s.metrics.ascent - box.padding.top - box.border.top;
        f.height =
            s.metrics.ascent + s.metrics.descent + box.padding.vertical() + box.border.vertical();
        if (!itemPlaced_[size_t(s.item)]) {
            // On a line that holds nothing (and is not kept) an empty box stands at its top.
            itemPlaced_[size_t(s.item)] = true;
            itemPosition_[size_t(s.item)] = {f.x, build.hasContent ? f.y : lineTop};
        }
    }
    for (const auto& [piece, slot] : build.splitPieces) {
        InlineBoxFragment& f = line.inlineBoxes[piece];
        const InlineBoxFragment& main = line.inlineBoxes[build.slots[size_t(slot)].fragment];
        f.x += contentX + lineLeft + offset;
        f.y = main.y;
        f.height = main.height;
    }
    // A positioned box takes its static place where it sits on the line; in a right-to-left
    // container that is where its right edge goes. A block-level one after the line's content
    // starts the next line.
    const bool rtlStart = container_.style->inherited.direction == Keyword::Rtl;
    for (const LineBuild::PendingOutOfFlow& o : build.outOfFlow) {
        o.box->staticAtRight = rtlStart;
        if (o.blockLevel && o.afterContent)
            o.box->offset = {contentX + lineLeft + (rtlStart ? available : 0),
                             lineTop + extent.height};
        else
            o.box->offset = {contentX + lineLeft + offset + o.x, lineTop};
    }
    if (build.hasContent) {
        container_.lines.push_back(std::move(line));
        y_ += extent.height;
    }
}

}  // namespace platform::web::layout::ifc
