#include "platform/web/layout/FlexFormattingContext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/web/layout/InlineFormattingContext.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/TableFormattingContext.h"

namespace platform::web::layout {

namespace {

using style::Keyword;
using style::kMaxLengthPx;

constexpr float kFlexInfinity = std::numeric_limits<float>::infinity();

// The container's axes, as its style sets them.
struct FlexAxes {
    bool row = true;           // main axis horizontal
    bool mainReverse = false;  // row-reverse, column-reverse
    bool wrap = false;
    bool crossReverse = false;  // wrap-reverse
    bool webkitBox = false;
    // Where the axes run physically: right to left (or bottom to top) from their start. A row
    // under direction: rtl starts at the right, a column's cross axis too.
    bool mainFlip = false;
    bool crossFlip = false;
};

FlexAxes flexAxesOf(const Box& container) {
    FlexAxes a;
    const style::ComputedStyle& s = *container.style;
    if (style::isLegacyFlexBoxDisplay(container.style->display)) {
        a.webkitBox = true;
        a.row = s.boxOrient != Keyword::Vertical && s.boxOrient != Keyword::BlockAxis;
    } else {
        a.row = s.flexDirection == Keyword::Row || s.flexDirection == Keyword::RowReverse;
        a.mainReverse =
            s.flexDirection == Keyword::RowReverse || s.flexDirection == Keyword::ColumnReverse;
        a.wrap = s.flexWrap == Keyword::Wrap || s.flexWrap == Keyword::WrapReverse;
        a.crossReverse = s.flexWrap == Keyword::WrapReverse;
    }
    const bool rtl = s.inherited.direction == Keyword::Rtl;
    a.mainFlip = a.mainReverse != (a.row && rtl);
    a.crossFlip = a.crossReverse != (!a.row && rtl);
    return a;
}

// A sizing length as a content-box size (box-sizing applied); nullopt for auto, the sizing
// keywords and percentages of an indefinite basis.
std::optional<float> flexContentSizeOf(const style::Length& length,
                                       std::optional<float> basis,
                                       float paddingBorder,
                                       bool borderBoxSizing) {
    float v;
    if (length.type == style::Length::Type::Fixed) {
        v = length.value;
    } else if (length.hasPercent()) {
        if (!basis) return std::nullopt;
        v = length.resolve(*basis);
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(v)) return std::nullopt;
    if (borderBoxSizing) v -= paddingBorder;
    return std::clamp(v, 0.f, kMaxLengthPx);
}

// The min-content width of a box's content box, whatever its own width says (the content size
// suggestion of an item whose width is given, CSS Flexbox 1 section 4.5).
float flexContentMinContentWidth(Box& box, LayoutContext& context) {
    if (box.type == BoxType::Replaced) return box.hasNaturalSize ? box.naturalWidth : 0;
    if (box.type != BoxType::Block) return 0;
    switch (box.style->display) {
        case Keyword::Flex:
        case Keyword::InlineFlex:
        case Keyword::WebkitBox:
        case Keyword::WebkitInlineBox:
            return flexContentIntrinsicWidth(box, IntrinsicSize::MinContent, context);
        case Keyword::Table:
        case Keyword::InlineTable:
            return tableContentIntrinsicWidth(box, IntrinsicSize::MinContent, context);
        default:
            break;
    }
    if (box.childrenAreInline)
        return inlineContentIntrinsicWidth(box, IntrinsicSize::MinContent, context);
    float widest = 0;
    for (auto& child : box.children) {
        if (child->isOutOfFlow()) continue;
        widest = std::max(widest, intrinsicInlineSize(*child, IntrinsicSize::MinContent, context));
    }
    return widest;
}

struct FlexItem {
    Box* box = nullptr;
    int order = 0;
    float grow = 0, shrink = 1;
    // Margins by flow-relative side (auto ones 0 until the free space is shared out).
    float marginMainStart = 0, marginMainEnd = 0, marginCrossStart = 0, marginCrossEnd = 0;
    bool autoMainStart = false, autoMainEnd = false, autoCrossStart = false, autoCrossEnd = false;
    float mainPB = 0, crossPB = 0;  // padding + border along each axis
    // Content-box sizes along the main axis.
    float flexBase = 0, hypothetical = 0, minMain = 0, maxMain = kFlexInfinity;
    float target = 0;
    bool frozen = false;
    float violation = 0;               // of min or max, in the current pass of 9.7
    Keyword align = Keyword::Stretch;  // the used align-self: stretch, flex-start, flex-end,
                                       // center or baseline
    float crossSize = 0;               // border box
    float laidOutMain = 0;  // the border-box main size of its last measure (-1: not measured)
    float baseline = 0;     // from the margin box's cross-start edge (rows only)
    // The inputs of its last measure, at which placeItems lays it out.
    BoxConstraints finalConstraints;
    float mainPos = 0, crossPos = 0;  // the margin box's start, flow-relative in the content box

    float outerHypothetical() const {
        return hypothetical + mainPB + marginMainStart + marginMainEnd;
    }
    float outerTarget() const { return target + mainPB + marginMainStart + marginMainEnd; }
    float outerCross() const { return crossSize + marginCrossStart + marginCrossEnd; }
    bool stretches() const { return align == Keyword::Stretch && !autoCrossStart && !autoCrossEnd; }
};

struct FlexLine {
    size_t begin = 0, end = 0;
    float crossSize = 0, crossPos = 0;
    float maxAscent = 0, maxDescent = 0;  // of the baseline-aligned items (margin boxes)
    bool hasBaselineItems = false;
};

// align-self (or the container's align-items for auto) as one of the five flex alignments.
Keyword flexUsedAlign(const Box& container, const Box& item, const FlexAxes& axes) {
    if (axes.webkitBox) return Keyword::Stretch;
    Keyword a = item.style->alignSelf;
    if (a == Keyword::Auto) a = container.style->alignItems;
    switch (a) {
        case Keyword::Normal:
        case Keyword::Stretch:
            return Keyword::Stretch;
        case Keyword::Start:
        case Keyword::SelfStart:
            return axes.crossReverse ? Keyword::FlexEnd : Keyword::FlexStart;
        case Keyword::End:
        case Keyword::SelfEnd:
            return axes.crossReverse ? Keyword::FlexStart : Keyword::FlexEnd;
        case Keyword::FlexEnd:
        case Keyword::Center:
            return a;
        case Keyword::Baseline:
            // Items have no baseline across a column.
            return axes.row ? Keyword::Baseline : Keyword::FlexStart;
        default:
            return Keyword::FlexStart;
    }
}

class FlexLayout {
  public:
    FlexLayout(Box& container, std::optional<float> definiteHeight, LayoutContext& context)
        : container_(container), context_(context), axes_(flexAxesOf(container)) {
        contentWidth_ = container.contentWidth;
        definiteHeight_ = definiteHeight;
        const style::ComputedStyle& s = *container.style;
        if (!axes_.webkitBox) {
            float columnGap = resolveGap(s.columnGap, contentWidth_);
            float rowGap = resolveGap(s.rowGap, definiteHeight_);
            mainGap_ = axes_.row ? columnGap : rowGap;
            crossGap_ = axes_.row ? rowGap : columnGap;
        }
    }

    float run();

  private:
    std::optional<float> mainDefinite() const {
        return axes_.row ? std::optional<float>(contentWidth_) : definiteHeight_;
    }
    std::optional<float> crossDefinite() const {
        return axes_.row ? definiteHeight_ : std::optional<float>(contentWidth_);
    }
    // The container's own min and max height, content box (fixed or of a definite basis).
    std::pair<float, float> containerHeightLimits() const;

    void collectItems();
    void initItem(FlexItem& item);
    void layoutItem(FlexItem& item,
                    float mainBorderBox,
                    std::optional<float> crossBorderBox,
                    bool crossDefinite);
    void collectLines(float availableMain);
    void resolveFlexibleLengths(FlexLine& line, float availableMain);
    void sizeCrossAndLines();
    void alignLines(float containerCross);
    void justifyAndAlign(float mainSize);
    void placeItems(float mainSize, float crossSize);
    void placeOutOfFlow();
    void setBaselines();

    Box& container_;
    LayoutContext& context_;
    FlexAxes axes_;
    float contentWidth_ = 0;
    std::optional<float> definiteHeight_;
    float mainGap_ = 0, crossGap_ = 0;
    std::vector<FlexItem> items_;
    std::vector<FlexLine> lines_;
};

std::pair<float, float> FlexLayout::containerHeightLimits() const {
    const style::ComputedStyle& s = *container_.style;
    float pb = container_.padding.vertical() + container_.border.vertical();
    bool bb = s.boxSizing == Keyword::BorderBox;
    float mn = flexContentSizeOf(s.minHeight, std::nullopt, pb, bb).value_or(0);
    float mx = flexContentSizeOf(s.maxHeight, std::nullopt, pb, bb).value_or(kFlexInfinity);
    return {mn, std::max(mn, mx)};
}

void FlexLayout::collectItems() {
    for (auto& child : container_.children) {
        Box& b = *child;
        if (b.type != BoxType::Block && b.type != BoxType::Replaced) continue;
        if (b.isOutOfFlow()) continue;
        FlexItem item;
        item.box = &b;
        item.order = axes_.webkitBox ? 0 : b.style->order;
        items_.push_back(item);
    }
    // CSS Flexbox 1 section 5.4: order-modified document order.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const FlexItem& a, const FlexItem& b) { return a.order < b.order; });
}

// Section 9.2 (line length determination): the flex base size and hypothetical main size, with
// the min and max main sizes (4.5's automatic minimum included).
void FlexLayout::initItem(FlexItem& item) {
    Box& b = *item.box;
    const style::ComputedStyle& s = *b.style;
    resolveEdges(b, contentWidth_);
    const auto& m = s.margin;  // top, right, bottom, left
    // Flow-relative sides: which physical margin each one is.
    int mainStartSide = axes_.row ? (axes_.mainFlip ? 1 : 3) : (axes_.mainFlip ? 2 : 0);
    int mainEndSide = axes_.row ? (axes_.mainFlip ? 3 : 1) : (axes_.mainFlip ? 0 : 2);
    int crossStartSide = axes_.row ? (axes_.crossFlip ? 2 : 0) : (axes_.crossFlip ? 1 : 3);
    int crossEndSide = axes_.row ? (axes_.crossFlip ? 0 : 2) : (axes_.crossFlip ? 3 : 1);
    auto sideMargin = [&b](int side) {
        switch (side) {
            case 0:
                return b.margin.top;
            case 1:
                return b.margin.right;
            case 2:
                return b.margin.bottom;
            default:
                return b.margin.left;
        }
    };
    item.marginMainStart = sideMargin(mainStartSide);
    item.marginMainEnd = sideMargin(mainEndSide);
    item.marginCrossStart = sideMargin(crossStartSide);
    item.marginCrossEnd = sideMargin(crossEndSide);
    item.autoMainStart = m[mainStartSide].isAuto();
    item.autoMainEnd = m[mainEndSide].isAuto();
    item.autoCrossStart = m[crossStartSide].isAuto();
    item.autoCrossEnd = m[crossEndSide].isAuto();
    float pbH = b.padding.horizontal() + b.border.horizontal();
    float pbV = b.padding.vertical() + b.border.vertical();
    item.mainPB = axes_.row ? pbH : pbV;
    item.crossPB = axes_.row ? pbV : pbH;
    item.align = flexUsedAlign(container_, b, axes_);
    if (axes_.webkitBox) {
        item.grow = item.shrink = std::max(0.f, s.boxFlex);
    } else {
        item.grow = std::max(0.f, s.flexGrow);
        item.shrink = std::max(0.f, s.flexShrink);
    }

    bool bb = s.boxSizing == Keyword::BorderBox;
    std::optional<float> mainBasis = mainDefinite();
    const style::Length& mainSizeProp = axes_.row ? s.width : s.height;
    const style::Length& minProp = axes_.row ? s.minWidth : s.minHeight;
    const style::Length& maxProp = axes_.row ? s.maxWidth : s.maxHeight;
    std::optional<float> specifiedMain =
        flexContentSizeOf(mainSizeProp, mainBasis, item.mainPB, bb);
    item.maxMain = flexContentSizeOf(maxProp, mainBasis, item.mainPB, bb).value_or(kFlexInfinity);

    // 9.2.3: the flex base size, where it does not come from the content.
    std::optional<float> basis;
    if (!axes_.webkitBox) {
        if (!s.flexBasis.isAuto() && !s.flexBasis.isKeyword(Keyword::Content))
            basis = flexContentSizeOf(s.flexBasis, mainBasis, item.mainPB, bb);
        else if (s.flexBasis.isAuto())
            basis = specifiedMain;
    } else {
        basis = specifiedMain;
    }
    // 4.5: the automatic minimum of items whose overflow is visible is their content's.
    std::optional<float> minSpecified = flexContentSizeOf(minProp, mainBasis, item.mainPB, bb);
    bool contentMinimum = !minSpecified && minProp.isAuto() && !axes_.webkitBox &&
                          s.overflowX == Keyword::Visible && s.overflowY == Keyword::Visible;

    // A column item is laid out at its cross size first: its height is its content size.
    float contentMain = 0;
    float minContentMain = 0;
    if (!axes_.row) {
        std::optional<float> width;
        // A single line is as wide as the container: stretched items take that width now.
        if (!axes_.wrap && item.stretches() && s.width.isAuto()) {
            float w = contentWidth_ - b.margin.horizontal();
            std::optional<float> mn = flexContentSizeOf(s.minWidth, contentWidth_, pbH, bb);
            std::optional<float> mx = flexContentSizeOf(s.maxWidth, contentWidth_, pbH, bb);
            float inner = std::max(0.f, w - pbH);
            if (mx) inner = std::min(inner, *mx);
            if (mn) inner = std::max(inner, *mn);
            width = inner + pbH;
        }
        BoxConstraints c;
        c.borderBoxWidth = width;
        c.shrinkToFit = !width;
        item.finalConstraints = c;
        if (width && basis && !contentMinimum && b.type == BoxType::Block &&
            s.display != Keyword::Table) {
            // Neither its height nor its width asks for its content: it is laid out once, at
            // its final height (a measure at its specified height would lay its contents out
            // at a height they may never have, one more for each column nested in it).
            item.crossSize = *width;
            item.laidOutMain = -1;
        } else {
            LayoutContext::MeasuredLayout m =
                measureBox(b, {contentWidth_, definiteHeight_}, context_, c);
            contentMain = m.contentHeight;
            item.crossSize = m.borderBoxWidth;
            item.laidOutMain = m.borderBoxHeight;
            // What the content needs: the children's extent (the laid-out height may be a
            // specified one).
            minContentMain = specifiedMain ? std::min(contentMain, m.contentExtent) : contentMain;
            if (b.type == BoxType::Replaced) minContentMain = contentMain;
        }
    } else {
        auto inner = [&](IntrinsicSize which) {
            float outer = intrinsicInlineSize(b, which, context_);
            return std::max(0.f, outer - b.margin.horizontal() - pbH);
        };
        if (!specifiedMain || s.flexBasis.isKeyword(Keyword::Content))
            contentMain = inner(IntrinsicSize::MaxContent);
        bool autoMinimum = minProp.isAuto() && !axes_.webkitBox;
        if (autoMinimum) {
            minContentMain = specifiedMain ? flexContentMinContentWidth(b, context_)
                                           : inner(IntrinsicSize::MinContent);
        }
    }

    item.flexBase = basis ? *basis : contentMain;
    if (minSpecified) {
        item.minMain = *minSpecified;
    } else if (contentMinimum) {
        float suggestion = std::min(minContentMain, item.maxMain);
        if (specifiedMain) suggestion = std::min(suggestion, *specifiedMain);
        item.minMain = suggestion;
    } else {
        item.minMain = 0;
    }
    item.maxMain = std::max(item.maxMain, item.minMain);
    item.hypothetical = std::clamp(item.flexBase, item.minMain, item.maxMain);
}

void FlexLayout::layoutItem(FlexItem& item,
                            float mainBorderBox,
                            std::optional<float> crossBorderBox,
                            bool crossDefinite) {
    Box& b = *item.box;
    BoxConstraints c;
    if (axes_.row) {
        c.borderBoxWidth = mainBorderBox;
        c.borderBoxHeight = crossBorderBox;
        c.heightIsDefinite = crossBorderBox && crossDefinite;
    } else {
        c.borderBoxHeight = mainBorderBox;
        c.heightIsDefinite = definiteHeight_.has_value();
        c.borderBoxWidth = crossBorderBox;
        c.shrinkToFit = !crossBorderBox;
    }
    LayoutContext::MeasuredLayout m = measureBox(b, {contentWidth_, definiteHeight_}, context_, c);
    item.finalConstraints = c;
    item.crossSize = axes_.row ? m.borderBoxHeight : m.borderBoxWidth;
    item.laidOutMain = axes_.row ? m.borderBoxWidth : m.borderBoxHeight;
    if (axes_.row) {
        float baseline = std::isnan(m.firstBaseline) ? m.borderBoxHeight : m.firstBaseline;
        item.baseline = item.marginCrossStart + baseline;
    }
}

// 9.3: flex lines.
void FlexLayout::collectLines(float availableMain) {
    size_t i = 0;
    while (i < items_.size()) {
        FlexLine line;
        line.begin = i;
        float used = 0;
        while (i < items_.size()) {
            float outer = items_[i].outerHypothetical();
            float next = i == line.begin ? outer : used + mainGap_ + outer;
            if (axes_.wrap && i > line.begin && next > availableMain + 0.01f) break;
            used = next;
            ++i;
        }
        line.end = i;
        lines_.push_back(line);
    }
}

// 9.7: resolving flexible lengths.
void FlexLayout::resolveFlexibleLengths(FlexLine& line, float availableMain) {
    float gaps = line.end > line.begin ? mainGap_ * float(line.end - line.begin - 1) : 0;
    float sumHypothetical = 0;
    for (size_t i = line.begin; i < line.end; ++i)
        sumHypothetical += items_[i].outerHypothetical();
    bool growing = sumHypothetical + gaps < availableMain;
    // Step 2: inflexible items are frozen at their hypothetical size.
    for (size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = items_[i];
        float factor = growing ? it.grow : it.shrink;
        it.target = it.hypothetical;
        it.frozen = factor == 0 || (growing && it.flexBase > it.hypothetical) ||
                    (!growing && it.flexBase < it.hypothetical);
        if (!it.frozen) it.target = it.flexBase;
    }
    auto freeSpace = [&] {
        float used = gaps;
        for (size_t i = line.begin; i < line.end; ++i) {
            const FlexItem& it = items_[i];
            used += it.frozen ? it.outerTarget()
                              : it.flexBase + it.mainPB + it.marginMainStart + it.marginMainEnd;
        }
        return availableMain - used;
    };
    float initialFree = freeSpace();
    // Each pass freezes at least one item, or ends.
    for (size_t pass = 0; pass <= line.end - line.begin; ++pass) {
        float sumFactors = 0, sumScaledShrink = 0;
        bool any = false;
        for (size_t i = line.begin; i < line.end; ++i) {
            const FlexItem& it = items_[i];
            if (it.frozen) continue;
            any = true;
            sumFactors += growing ? it.grow : it.shrink;
            sumScaledShrink += it.shrink * it.flexBase;
        }
        if (!any) break;
        float remaining = freeSpace();
        if (sumFactors < 1) {
            float scaled = initialFree * sumFactors;
            if (std::fabs(scaled) < std::fabs(remaining)) remaining = scaled;
        }
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = items_[i];
            if (it.frozen) continue;
            it.target = it.flexBase;
            if (remaining == 0 || !std::isfinite(remaining)) continue;
            if (growing) {
                if (sumFactors > 0) it.target = it.flexBase + remaining * (it.grow / sumFactors);
            } else if (sumScaledShrink > 0) {
                it.target = it.flexBase -
                            std::fabs(remaining) * (it.shrink * it.flexBase / sumScaledShrink);
            }
        }
        // Fix min and max violations; freeze by the sign of the total violation.
        float totalViolation = 0;
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = items_[i];
            if (it.frozen) continue;
            float clamped = std::clamp(it.target, it.minMain, it.maxMain);
            clamped = std::max(clamped, 0.f);
            totalViolation += clamped - it.target;
            it.violation = clamped - it.target;
            it.target = clamped;
        }
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = items_[i];
            if (it.frozen) continue;
            float v = it.violation;
            if (totalViolation == 0 || (totalViolation > 0 && v > 0) ||
                (totalViolation < 0 && v < 0))
                it.frozen = true;
        }
        if (totalViolation == 0) break;
    }
    for (size_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = items_[i];
        it.target = clampLayoutPx(it.target);
        it.frozen = true;
    }
}

// 9.4: cross sizes of items and lines (baseline alignment included).
void FlexLayout::sizeCrossAndLines() {
    bool singleLine = !axes_.wrap;
    std::optional<float> crossDef = crossDefinite();
    for (FlexLine& line : lines_) {
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = items_[i];
            float mainBorderBox = it.target + it.mainPB;
            if (axes_.row) {
                // A single line of a container of definite height is that tall: stretched items
                // are laid out once, at their final height.
                std::optional<float> cross;
                if (singleLine && crossDef && it.stretches() && it.box->style->height.isAuto()) {
                    cross = std::max(0.f, *crossDef - it.marginCrossStart - it.marginCrossEnd);
                    const style::ComputedStyle& s = *it.box->style;
                    bool bb = s.boxSizing == Keyword::BorderBox;
                    float inner = std::max(0.f, *cross - it.crossPB);
                    if (auto mx = flexContentSizeOf(s.maxHeight, crossDef, it.crossPB, bb))
                        inner = std::min(inner, *mx);
                    if (auto mn = flexContentSizeOf(s.minHeight, crossDef, it.crossPB, bb))
                        inner = std::max(inner, *mn);
                    cross = inner + it.crossPB;
                }
                layoutItem(it, mainBorderBox, cross, cross.has_value());
            } else if (std::fabs(it.laidOutMain - mainBorderBox) > 0.001f) {
                layoutItem(it, mainBorderBox,
                           it.box->style->width.isAuto() && !it.stretches()
                               ? std::nullopt
                               : std::optional<float>(it.crossSize),
                           true);
            }
            if (it.align == Keyword::Baseline && !it.autoCrossStart && !it.autoCrossEnd) {
                line.hasBaselineItems = true;
                line.maxAscent = std::max(line.maxAscent, it.baseline);
                line.maxDescent = std::max(line.maxDescent, it.outerCross() - it.baseline);
            }
        }
        if (singleLine && crossDef) {
            line.crossSize = *crossDef;
            continue;
        }
        float size = line.hasBaselineItems ? line.maxAscent + line.maxDescent : 0;
        for (size_t i = line.begin; i < line.end; ++i)
            size = std::max(size, items_[i].outerCross());
        if (singleLine && axes_.row) {
            auto [mn, mx] = containerHeightLimits();
            size = std::clamp(size, mn, mx);
        }
        line.crossSize = size;
    }
}

// 9.4 step 15 and 9.6: align-content, then the lines' positions.
void FlexLayout::alignLines(float containerCross) {
    if (lines_.empty()) return;
    float total = crossGap_ * float(lines_.size() - 1);
    for (const FlexLine& l : lines_)
        total += l.crossSize;
    float free = containerCross - total;
    float start = 0, between = crossGap_;
    if (axes_.wrap) {
        Keyword ac = container_.style->alignContent;
        size_t n = lines_.size();
        // start and end name the writing mode's sides, which wrap-reverse swaps.
        if (ac == Keyword::Start) ac = axes_.crossReverse ? Keyword::FlexEnd : Keyword::FlexStart;
        if (ac == Keyword::End) ac = axes_.crossReverse ? Keyword::FlexStart : Keyword::FlexEnd;
        if (ac == Keyword::Normal || ac == Keyword::Stretch) {
            if (free > 0) {
                for (FlexLine& l : lines_)
                    l.crossSize += free / float(n);
            }
        } else {
            const ContentDistribution d = distributeContent(ac, free, n);
            start = d.start;
            between += d.between;
        }
    }
    float pos = start;
    for (FlexLine& l : lines_) {
        l.crossPos = pos;
        pos += l.crossSize + between;
    }
}

// 9.5 (main-axis alignment, auto margins included) and 9.6 (cross-axis alignment, stretch).
void FlexLayout::justifyAndAlign(float mainSize) {
    Keyword jc = axes_.webkitBox ? Keyword::FlexStart : container_.style->justifyContent;
    // start/end/left/right name the writing mode's sides, which a reversed axis swaps.
    switch (jc) {
        case Keyword::Start:
            jc = axes_.mainReverse ? Keyword::FlexEnd : Keyword::FlexStart;
            break;
        case Keyword::End:
            jc = axes_.mainReverse ? Keyword::FlexStart : Keyword::FlexEnd;
            break;
        case Keyword::Left:
        case Keyword::Right:
            // In a row they are the physical sides; in a column, start (not the column's axis).
            if (axes_.row)
                jc =
                    axes_.mainFlip == (jc == Keyword::Left) ? Keyword::FlexEnd : Keyword::FlexStart;
            else
                jc = axes_.mainReverse ? Keyword::FlexEnd : Keyword::FlexStart;
            break;
        default:
            break;
    }
    for (FlexLine& line : lines_) {
        size_t n = line.end - line.begin;
        float used = mainGap_ * float(n ? n - 1 : 0);
        int autoMargins = 0;
        for (size_t i = line.begin; i < line.end; ++i) {
            used += items_[i].outerTarget();
            autoMargins += items_[i].autoMainStart + items_[i].autoMainEnd;
        }
        float free = mainSize - used;
        float start = 0, between = mainGap_;
        if (autoMargins > 0 && free > 0) {
            float share = free / float(autoMargins);
            for (size_t i = line.begin; i < line.end; ++i) {
                FlexItem& it = items_[i];
                if (it.autoMainStart) it.marginMainStart = share;
                if (it.autoMainEnd) it.marginMainEnd = share;
            }
        } else {
            const ContentDistribution d = distributeContent(jc, free, n);
            start = d.start;
            between += d.between;
        }
        float pos = start;
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = items_[i];
            it.mainPos = pos;
            pos += it.outerTarget() + between;

            // Cross axis: auto margins take the free space, else stretch or align-self.
            float crossFree = line.crossSize - it.outerCross();
            if (it.stretches()) {
                const style::ComputedStyle& s = *it.box->style;
                const style::Length& crossProp = axes_.row ? s.height : s.width;
                if (crossProp.isAuto()) {
                    bool bb = s.boxSizing == Keyword::BorderBox;
                    std::optional<float> basis = crossDefinite();
                    float inner = std::max(
                        0.f, line.crossSize - it.marginCrossStart - it.marginCrossEnd - it.crossPB);
                    const style::Length& mxProp = axes_.row ? s.maxHeight : s.maxWidth;
                    const style::Length& mnProp = axes_.row ? s.minHeight : s.minWidth;
                    if (auto mx = flexContentSizeOf(mxProp, basis, it.crossPB, bb))
                        inner = std::min(inner, *mx);
                    if (auto mn = flexContentSizeOf(mnProp, basis, it.crossPB, bb))
                        inner = std::max(inner, *mn);
                    float stretched = inner + it.crossPB;
                    if (std::fabs(stretched - it.crossSize) > 0.001f) {
                        layoutItem(it, it.target + it.mainPB, stretched, true);
                    }
                }
                it.crossPos = line.crossPos;
            } else if (it.autoCrossStart || it.autoCrossEnd) {
                if (crossFree > 0) {
                    int count = it.autoCrossStart + it.autoCrossEnd;
                    if (it.autoCrossStart) it.marginCrossStart = crossFree / float(count);
                    if (it.autoCrossEnd) it.marginCrossEnd = crossFree / float(count);
                }
                it.crossPos = line.crossPos;
            } else {
                float offset = 0;
                switch (it.align) {
                    case Keyword::FlexEnd:
                        offset = crossFree;
                        break;
                    case Keyword::Center:
                        offset = crossFree / 2;
                        break;
                    case Keyword::Baseline:
                        offset = line.maxAscent - it.baseline;
                        break;
                    default:
                        break;
                }
                it.crossPos = line.crossPos + offset;
            }
        }
    }
}

// Writes the used margins back and sets each item's offset from the container's border-box
// corner.
void FlexLayout::placeItems(float mainSize, float crossSize) {
    float left = container_.border.left + container_.padding.left;
    float top = container_.border.top + container_.padding.top;
    for (FlexItem& it : items_) {
        Box& b = *it.box;
        // Measured and stretched, the box may hold another of its layouts (asked again by a
        // container around this one): it is laid out at its last inputs, free when it holds them.
        layoutBox(b, {contentWidth_, definiteHeight_}, context_, it.finalConstraints);
        float outerMain = it.outerTarget();
        float outerCross = it.outerCross();
        float mainStart = axes_.mainFlip ? mainSize - it.mainPos - outerMain : it.mainPos;
        float crossStart = axes_.crossFlip ? crossSize - it.crossPos - outerCross : it.crossPos;
        // The physical margins, from the flow-relative ones.
        float mLeftTop = axes_.mainFlip ? it.marginMainEnd : it.marginMainStart;
        float mRightBottom = axes_.mainFlip ? it.marginMainStart : it.marginMainEnd;
        float cLeftTop = axes_.crossFlip ? it.marginCrossEnd : it.marginCrossStart;
        float cRightBottom = axes_.crossFlip ? it.marginCrossStart : it.marginCrossEnd;
        if (axes_.row) {
            b.margin.left = mLeftTop;
            b.margin.right = mRightBottom;
            b.margin.top = cLeftTop;
            b.margin.bottom = cRightBottom;
            b.offset = {left + mainStart + b.margin.left, top + crossStart + b.margin.top};
        } else {
            b.margin.top = mLeftTop;
            b.margin.bottom = mRightBottom;
            b.margin.left = cLeftTop;
            b.margin.right = cRightBottom;
            b.offset = {left + crossStart + b.margin.left, top + mainStart + b.margin.top};
        }
    }
}

// Absolutely positioned children: their static position is the content box's start.
void FlexLayout::placeOutOfFlow() {
    float left = container_.border.left + container_.padding.left;
    float top = container_.border.top + container_.padding.top;
    for (auto& child : container_.children) {
        if (child->isOutOfFlow()) {
            child->offset = {left, top};
            child->staticAtRight = false;
        }
    }
}

// Section 8.5: the first baseline is that of the first line's baseline-aligned items, else
// the first item's (synthesized from its border box when it has none); the last likewise.
void FlexLayout::setBaselines() {
    container_.firstBaseline = container_.lastBaseline = NAN;
    if (items_.empty()) return;
    auto itemBaseline = [](const Box& b) {
        float base = std::isnan(b.firstBaseline) ? b.borderBoxHeight() : b.firstBaseline;
        return b.offset.y + base;
    };
    auto lineBaseline = [&](const FlexLine& line) {
        if (axes_.row && line.hasBaselineItems) {
            for (size_t i = line.begin; i < line.end; ++i) {
                const FlexItem& it = items_[i];
                if (it.align == Keyword::Baseline && !it.autoCrossStart && !it.autoCrossEnd)
                    return itemBaseline(*it.box);
            }
        }
        return itemBaseline(*items_[line.begin].box);
    };
    container_.firstBaseline = lineBaseline(lines_.front());
    const FlexLine& last = lines_.back();
    if (axes_.row) {
        container_.lastBaseline = lineBaseline(last);
    } else {
        const Box& b = *items_[last.end - 1].box;
        float base = std::isnan(b.lastBaseline) ? b.borderBoxHeight() : b.lastBaseline;
        container_.lastBaseline = b.offset.y + base;
    }
}

float FlexLayout::run() {
    collectItems();
    placeOutOfFlow();
    for (FlexItem& it : items_)
        initItem(it);

    // The main size: the width, or the height when definite; a column without a definite
    // height is as tall as its longest line, within its min and max height (which is where
    // its lines break).
    std::optional<float> definiteMain = mainDefinite();
    collectLines(definiteMain ? *definiteMain : containerHeightLimits().second);
    float mainSize = definiteMain.value_or(0);
    if (!definiteMain) {
        float longest = 0;
        for (const FlexLine& line : lines_) {
            float sum = mainGap_ * float(line.end - line.begin - 1);
            for (size_t i = line.begin; i < line.end; ++i)
                sum += items_[i].outerHypothetical();
            longest = std::max(longest, sum);
        }
        auto [mn, mx] = containerHeightLimits();
        mainSize = std::clamp(longest, mn, mx);
    }
    for (FlexLine& line : lines_)
        resolveFlexibleLengths(line, mainSize);
    sizeCrossAndLines();

    float linesCross = lines_.empty() ? 0 : crossGap_ * float(lines_.size() - 1);
    for (const FlexLine& l : lines_)
        linesCross += l.crossSize;
    float crossSize;
    if (auto def = crossDefinite()) {
        crossSize = *def;
    } else {
        auto [mn, mx] = containerHeightLimits();
        crossSize = std::clamp(linesCross, mn, mx);
    }
    alignLines(crossSize);
    justifyAndAlign(mainSize);
    placeItems(mainSize, crossSize);
    setBaselines();
    return clampLayoutPx(axes_.row ? crossSize : mainSize);
}

}  // namespace

float layoutFlexContent(Box& container,
                        std::optional<float> definiteHeight,
                        LayoutContext& context) {
    FlexLayout layout(container, definiteHeight, context);
    return layout.run();
}

// The container's content-box width at min-content or max-content: a row's items side by side
// (a wrapping row's min-content is its widest item's), a column's widest item.
float flexContentIntrinsicWidth(Box& container, IntrinsicSize which, LayoutContext& context) {
    FlexAxes axes = flexAxesOf(container);
    float gap = 0;
    if (!axes.webkitBox && axes.row) gap = resolveGap(container.style->columnGap, std::nullopt);
    float sum = 0, widest = 0;
    size_t count = 0;
    for (auto& child : container.children) {
        Box& b = *child;
        if (b.type != BoxType::Block && b.type != BoxType::Replaced) continue;
        if (b.isOutOfFlow()) continue;
        float w = intrinsicInlineSize(b, which, context);
        sum += w;
        widest = std::max(widest, w);
        ++count;
    }
    if (count > 1) sum += gap * float(count - 1);
    bool sideBySide = axes.row && !(axes.wrap && which == IntrinsicSize::MinContent);
    return clampLayoutPx(sideBySide ? sum : widest);
}

}  // namespace platform::web::layout
