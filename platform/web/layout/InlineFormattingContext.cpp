#include "platform/web/layout/InlineFormattingContext.h"

#include <limits>

#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/LineBuilder.h"

namespace platform::web::layout::ifc {

void IfcLines::placeFloat(Box& box, float y) {
    if (floats_) {
        floats_->placeFloat(box, y);
        return;
    }
    box.offset = {container_.border.left + container_.padding.left + box.margin.left,
                  container_.border.top + container_.padding.top + y + box.margin.top};
}

float IfcLines::layout() {
    const uint32_t n = uint32_t(d_.content.size());
    itemPosition_.assign(d_.items.size(), {});
    itemPlaced_.assign(d_.items.size(), false);
    slotOfOpenItem_.assign(d_.items.size(), -1);
    // Floats are placed before the inline boxes around them have their offsets: until then
    // those offsets are 0, so that a float's offset comes out relative to the container.
    for (const IfcItem& item : d_.items) {
        if (item.kind == IfcItemKind::Open) item.box->offset = {};
    }
    const float width = container_.contentWidth;
    const float strut = usedLineHeight(*container_.style);
    const float indent = ifcResolve(container_.style->inherited.textIndent, width);

    uint32_t start = skipLeadingSpaces(0);
    bool first = true;
    // Every item is placed: run once even for content that is only boxes and spaces.
    bool done = false;
    while (!done) {
        // Floats met before this line's content go beside it.
        while (cursor_ < d_.items.size() && d_.items[cursor_].kind == IfcItemKind::Float &&
               d_.items[cursor_].start <= start) {
            placeFloat(*d_.items[cursor_].box, y_);
            ++cursor_;
        }
        float left = 0, right = width;
        if (floats_) std::tie(left, right) = floats_->freeSpan(y_, strut);
        float lineWidth = 0;
        float avail = right - left - (first ? indent : 0);
        uint32_t end = start < n ? findLineEnd(start, std::max(0.0f, avail), false, lineWidth) : n;
        if (floats_ && start < n && lineWidth > avail + kIfcFitEpsilon && right - left < width) {
            // Too narrow beside the floats: go down to where the line fits.
            float firstWidth = 0;
            findLineEnd(start, 0, false, firstWidth);
            const float fitY = floats_->nextFit(y_, strut, firstWidth + (first ? indent : 0));
            if (fitY > y_) {
                y_ = fitY;
                std::tie(left, right) = floats_->freeSpan(y_, strut);
                avail = right - left - (first ? indent : 0);
                end = findLineEnd(start, std::max(0.0f, avail), false, lineWidth);
            }
        }
        if (end <= start && start < n) end = start + 1;
        const bool forced = end > 0 && end <= n && d_.content[end - 1] == '\n' &&
                            d_.items[size_t(d_.itemAt[end - 1])].kind != IfcItemKind::Atomic;
        const uint32_t next = skipLeadingSpaces(end);
        const bool lastLine = next >= n;

        // Floats inside the line: beside it when they fit in what it leaves, else below it.
        float remaining = avail - lineWidth;
        std::vector<int> below;
        // The last line takes every item left (buildLine's rule): its floats too.
        for (size_t i = cursor_; i < d_.items.size() && (d_.items[i].start < end || lastLine);
             ++i) {
            const IfcItem& item = d_.items[i];
            if (item.kind != IfcItemKind::Float) continue;
            if (item.width <= remaining + kIfcFitEpsilon) {
                placeFloat(*item.box, y_);
                remaining -= item.width;
                if (floats_) std::tie(left, right) = floats_->freeSpan(y_, strut);
            } else {
                below.push_back(int(i));
            }
        }
        buildLine(start, lastLine ? n : end, forced, first, left, right, lastLine);
        for (int i : below)
            placeFloat(*d_.items[size_t(i)].box, y_);
        if (forced && floats_) {
            // A <br> with clear: the next line goes below the floats it clears (CSS 2.1 9.5.2).
            const IfcItem& breakItem = d_.items[size_t(d_.itemAt[end - 1])];
            if (breakItem.kind == IfcItemKind::ForcedBreak && breakItem.box &&
                breakItem.box->style->clear != Keyword::None)
                y_ = std::max(y_, floats_->clearance(breakItem.box->style->clear));
        }
        first = false;
        start = next;
        done = lastLine || start >= n;
    }
    // Whatever sits after the last line (boxes closing, floats, positioned boxes).
    const float contentX = container_.border.left + container_.padding.left;
    const float contentY = container_.border.top + container_.padding.top;
    const bool rtlStart = container_.style->inherited.direction == Keyword::Rtl;
    for (; cursor_ < d_.items.size(); ++cursor_) {
        const IfcItem& item = d_.items[cursor_];
        if (item.kind == IfcItemKind::Float) placeFloat(*item.box, y_);
        if (item.kind == IfcItemKind::OutOfFlow) {
            // At the start of a line below: its right in a right-to-left container.
            item.box->staticAtRight = rtlStart;
            item.box->offset = {contentX + (rtlStart ? container_.contentWidth : 0), contentY + y_};
        }
        if (item.kind == IfcItemKind::Open && !itemPlaced_[cursor_]) {
            itemPlaced_[cursor_] = true;
            itemPosition_[cursor_] = {contentX, contentY + y_};
        }
    }

    // Offsets relative to the parent box: inline boxes at their first fragment, the boxes
    // inside them relative to that.
    auto parentPosition = [&](int parent) -> Point {
        return parent >= 0 ? itemPosition_[size_t(parent)] : Point{};
    };
    for (size_t i = 0; i < d_.items.size(); ++i) {
        IfcItem& item = d_.items[i];
        switch (item.kind) {
            case IfcItemKind::Open: {
                Box& box = *item.box;
                const Point p = itemPosition_[i];
                const Point pp = parentPosition(item.parent);
                box.offset = {p.x - pp.x, p.y - pp.y};
                const FontMetrics m = fontMetrics(*box.style);
                box.contentHeight = m.ascent + m.descent;
                box.contentWidth = 0;
                box.firstBaseline = box.lastBaseline = box.border.top + box.padding.top + m.ascent;
                break;
            }
            case IfcItemKind::Atomic:
            case IfcItemKind::Float:
            case IfcItemKind::OutOfFlow: {
                const Point pp = parentPosition(item.parent);
                item.box->offset.x -= pp.x;
                item.box->offset.y -= pp.y;
                break;
            }
            default:
                break;
        }
    }
    // An inline box's content width: the sum of its pieces' (each line's piece), as wide as
    // its text would be on one line.
    for (const LineBox& line : container_.lines) {
        for (const InlineBoxFragment& f : line.inlineBoxes) {
            Box& box = *f.box;
            float w = f.width;
            if (f.first) w -= box.border.left + box.padding.left;
            if (f.last) w -= box.border.right + box.padding.right;
            box.contentWidth += std::max(0.0f, w);
        }
    }

    if (!container_.lines.empty()) {
        const LineBox& firstLine = container_.lines.front();
        const LineBox& lastLineBox = container_.lines.back();
        container_.firstBaseline = firstLine.y + firstLine.baseline;
        container_.lastBaseline = lastLineBox.y + lastLineBox.baseline;
    }
    return y_;
}

}  // namespace platform::web::layout::ifc

namespace platform::web::layout {

float layoutInlineContent(Box& container, FloatSpace* floats, LayoutContext& context) {
    container.lines.clear();
    container.firstBaseline = container.lastBaseline = NAN;
    ifc::IfcDataLease lease;
    ifc::IfcData& d = *lease;
    ifc::ifcCollect(d, container, ifc::IfcMode::Layout, context);
    if (context.stopped) return 0;
    ifc::ifcMeasure(d, container);
    ifc::ifcResolveLevels(d, container);
    return ifc::IfcLines(d, container, ifc::IfcMode::Layout, floats, context.quirksMode).layout();
}

float inlineContentIntrinsicWidth(Box& container, IntrinsicSize which, LayoutContext& context) {
    const ifc::IfcMode mode =
        which == IntrinsicSize::MinContent ? ifc::IfcMode::MinContent : ifc::IfcMode::MaxContent;
    ifc::IfcDataLease lease;
    ifc::IfcData& d = *lease;
    ifc::ifcCollect(d, container, mode, context);
    if (context.stopped) return 0;
    ifc::ifcMeasure(d, container);
    return ifc::IfcLines(d, container, mode, nullptr)
        .measure(mode == ifc::IfcMode::MinContent ? 0.0f : std::numeric_limits<float>::infinity());
}

}  // namespace platform::web::layout
