#include "platform/web/layout/BlockFormattingContext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/web/layout/InlineFormattingContext.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/TextShaping.h"

namespace platform::web::layout {

using style::Keyword;

namespace {

constexpr float kBfcInfinity = std::numeric_limits<float>::infinity();
// Boxes that make a context of their own narrow beside floats by laying out again; a pass
// does that at most this many times (past it they go below the floats), so that nesting
// cannot multiply layouts.
constexpr int kBfcMaxFloatAvoidanceLayouts = 2000;

// The floats of one block formatting context, as margin boxes in the coordinates of the
// context root's border box. Floats are placed in order and never above an earlier one, so
// they are sorted by top; `reach_[i]` is the lowest bottom of floats 0..i, which lets a query
// stop at the first float above everything it asks about.
class BfcFloats {
  public:
    struct Placed {
        Rect rect;
        bool left;
    };

    bool empty() const { return floats_.empty(); }

    // The room between floats at y..y+height, within [lo, hi]; `any` says whether a float
    // is there at all.
    std::pair<float, float> span(float y,
                                 float height,
                                 float lo,
                                 float hi,
                                 bool* any = nullptr) const {
        float bottom = y + std::max(height, 0.01f);
        bool found = false;
        for (size_t i = floats_.size(); i-- > 0;) {
            if (reach_[i] <= y) break;
            const Placed& f = floats_[i];
            if (f.rect.y >= bottom || f.rect.bottom() <= y || f.rect.height <= 0) continue;
            found = true;
            if (f.left) {
                lo = std::max(lo, f.rect.right());
            } else {
                hi = std::min(hi, f.rect.x);
            }
        }
        if (any) *any = found;
        return {lo, hi};
    }

    // The lowest bottom above y + height among floats there (y itself when none is lower).
    float nextBottom(float y, float height) const {
        float bottom = y + std::max(height, 0.01f);
        float next = kBfcInfinity;
        for (size_t i = floats_.size(); i-- > 0;) {
            if (reach_[i] <= y) break;
            const Placed& f = floats_[i];
            if (f.rect.y >= bottom || f.rect.bottom() <= y) continue;
            next = std::min(next, f.rect.bottom());
        }
        return next == kBfcInfinity ? y : next;
    }

    // The least y at or below `y` where `width` fits between the floats within [lo, hi].
    // Past a few hundred steps down (a page of many small floats), it goes below them all.
    float fit(float y, float height, float width, float lo, float hi) const {
        for (size_t guard = 0; guard < 256; ++guard) {
            bool any = false;
            auto [l, r] = span(y, height, lo, hi, &any);
            if (!any || r - l >= width) return y;
            float next = nextBottom(y, height);
            if (next <= y) return y;
            y = next;
        }
        return std::max(y, bottom());
    }

    // The bottom of the floats a `clear` value clears (-inf: none).
    float clearance(Keyword clear) const {
        if (clear == Keyword::Left) return leftBottom_;
        if (clear == Keyword::Right) return rightBottom_;
        return std::max(leftBottom_, rightBottom_);
    }

    float bottom() const { return clearance(Keyword::Both); }

    // CSS 2.1 9.5.1: places a margin box of size w x h, no higher than y, within [lo, hi].
    Point place(float w, float h, bool left, Keyword clear, float y, float lo, float hi) {
        y = std::max(y, lastTop_);
        if (clear != Keyword::None) y = std::max(y, clearance(clear));
        y = fit(y, h, w, lo, hi);
        auto [l, r] = span(y, h, lo, hi);
        float x = left ? l : r - w;
        Placed placed{{x, y, w, h}, left};
        floats_.push_back(placed);
        (left ? leftBottom_ : rightBottom_) =
            std::max(left ? leftBottom_ : rightBottom_, placed.rect.bottom());
        reach_.push_back(
            std::max(reach_.empty() ? -kBfcInfinity : reach_.back(), placed.rect.bottom()));
        lastTop_ = y;
        return {x, y};
    }

  private:
    std::vector<Placed> floats_;
    std::vector<float> reach_;
    float lastTop_ = -kBfcInfinity;
    float leftBottom_ = -kBfcInfinity, rightBottom_ = -kBfcInfinity;
};

// Collapsing margins (CSS 2.1 8.3.1): the largest positive and the most negative met so far.
struct BfcMarginStrut {
    float positive = 0, negative = 0;
    void add(float m) {
        if (m > 0) {
            positive = std::max(positive, m);
        } else {
            negative = std::min(negative, m);
        }
    }
    float sum() const { return positive + negative; }
};

struct BfcState {
    explicit BfcState(LayoutContext& context) : context(context) {}
    LayoutContext& context;
    BfcFloats floats;
    // The y (context coordinates) where the next in-flow content starts, before `strut`.
    float cursor = 0;
    BfcMarginStrut strut;
    // Boxes whose top margin collapses with what comes next: their border-box top is found
    // when the margins resolve (content, a border, clearance...).
    std::vector<Box*> awaiting;

    // The margins so far come to rest: the waiting boxes' tops are at `y`.
    void resolve(float y) {
        for (Box* b : awaiting)
            b->offset.y = y;
        awaiting.clear();
        cursor = y;
        strut = {};
    }
    float pendingY() const { return cursor + strut.sum(); }
};

// The floats as the inline formatting context of one block container sees them: shifted to
// the container's content box. `origin` is that content box's corner in context coordinates;
// `container` is where placed floats hang (their offsets relative to its border box).
class BfcFloatSpace final : public FloatSpace {
  public:
    BfcFloatSpace(BfcState& state, Box& container, Point borderCorner)
        : state_(state), container_(container), corner_(borderCorner) {
        origin_ = {corner_.x + container.border.left + container.padding.left,
                   corner_.y + container.border.top + container.padding.top};
    }

    std::pair<float, float> freeSpan(float y, float height) const override {
        auto [l, r] = state_.floats.span(origin_.y + y, height, origin_.x,
                                         origin_.x + container_.contentWidth);
        return {l - origin_.x, std::max(l, r) - origin_.x};
    }

    float nextFit(float y, float height, float width) const override {
        return state_.floats.fit(origin_.y + y, height, width, origin_.x,
                                 origin_.x + container_.contentWidth) -
               origin_.y;
    }

    void placeFloat(Box& floatBox, float y) override {
        float w = floatBox.borderBoxWidth() + floatBox.margin.horizontal();
        float h = floatBox.borderBoxHeight() + floatBox.margin.vertical();
        Point at = state_.floats.place(w, h, floatBox.style->floating == Keyword::Left,
                                       floatBox.style->clear, origin_.y + y, origin_.x,
                                       origin_.x + container_.contentWidth);
        Point offset{at.x + floatBox.margin.left - corner_.x,
                     at.y + floatBox.margin.top - corner_.y};
        // Floats met inside inline boxes hang from them: take out the inline boxes' offsets.
        for (const Box* b = floatBox.parent; b && b != &container_; b = b->parent) {
            offset.x -= b->offset.x;
            offset.y -= b->offset.y;
        }
        floatBox.offset = offset;
    }

    float clearance(Keyword clear) const override {
        return std::max(0.f, state_.floats.clearance(clear) - origin_.y);
    }

  private:
    BfcState& state_;
    Box& container_;
    Point corner_, origin_;
};

bool bfcIsIndependent(const Box& box) {
    return box.type == BoxType::Replaced || box.establishesBlockFormattingContext() ||
           box.style->display == Keyword::Table || box.style->display == Keyword::InlineTable;
}

void bfcLayoutChildren(Box& container,
                       Point corner,
                       std::optional<float> definiteHeight,
                       BfcState& state);

// A float child of a block container: laid out on its own, shrink-to-fit, then placed.
void bfcLayoutFloat(Box& box,
                    Box& container,
                    Point corner,
                    std::optional<float> cbHeight,
                    BfcState& state) {
    layoutBox(box, ContainingBlock{container.contentWidth, cbHeight}, state.context,
              BoxConstraints{std::nullopt, std::nullopt, true, false});
    float lo = corner.x + container.border.left + container.padding.left;
    float w = box.borderBoxWidth() + box.margin.horizontal();
    float h = box.borderBoxHeight() + box.margin.vertical();
    Point at = state.floats.place(w, h, box.style->floating == Keyword::Left, box.style->clear,
                                  state.pendingY(), lo, lo + container.contentWidth);
    box.offset = {at.x + box.margin.left, at.y + box.margin.top};
}

// An in-flow block-level child at context coordinates; its offset stays in context
// coordinates until its parent finishes.
void bfcLayoutBlockChild(Box& child,
                         Box& container,
                         Point corner,
                         std::optional<float> cbHeight,
                         BfcState& state) {
    float contentX = corner.x + container.border.left + container.padding.left;
    ContainingBlock cb{container.contentWidth, cbHeight};
    const auto& s = *child.style;

    // Clearance (CSS 2.1 9.5.2): the child's border edge goes below the floats it clears.
    bool cleared = false;
    if (s.clear != Keyword::None && !state.floats.empty()) {
        resolveEdges(child, cb.width);
        float floor = state.floats.clearance(s.clear);
        BfcMarginStrut with = state.strut;
        with.add(child.margin.top);
        if (state.cursor + with.sum() < floor) {
            float before = state.pendingY();
            state.resolve(before);
            state.cursor = std::max(floor, before + child.margin.top);
            cleared = true;
        }
    }

    if (bfcIsIndependent(child)) {
        // Laid out on its own; its border box keeps clear of the floats (CSS 2.1 9.5).
        resolveEdges(child, cb.width);
        float y;
        if (cleared) {
            y = state.cursor;
        } else {
            state.strut.add(child.margin.top);
            y = state.pendingY();
        }
        float lo = contentX, hi = contentX + container.contentWidth;
        layoutBox(child, cb, state.context);
        float x = contentX + child.margin.left;
        if (!state.floats.empty()) {
            bool narrows = child.style->width.isAuto() && child.type != BoxType::Replaced &&
                           child.style->display != Keyword::Table;
            bool placed = false;
            for (size_t guard = 0; guard < 8 && !placed; ++guard) {
                float h = child.borderBoxHeight();
                bool any = false;
                auto [l, r] = state.floats.span(y, h, lo, hi, &any);
                if (!any) {
                    if (guard > 0 && narrows) layoutBox(child, cb, state.context);
                    x = contentX + child.margin.left;
                    placed = true;
                    break;
                }
                float room = r - l - child.margin.horizontal();
                if (narrows && state.context.floatAvoidanceLayouts < kBfcMaxFloatAvoidanceLayouts) {
                    ++state.context.floatAvoidanceLayouts;
                    layoutBox(child, ContainingBlock{std::max(0.f, r - l), cbHeight},
                              state.context);
                }
                if (child.borderBoxWidth() <= room + 0.01f) {
                    x = l + child.margin.left;
                    placed = true;
                    break;
                }
                float next = state.floats.nextBottom(y, h);
                if (next <= y) break;
                y = next;
            }
            if (!placed) {
                // Below every float, at the full width.
                y = std::max(y, state.floats.bottom());
                if (narrows) layoutBox(child, cb, state.context);
                x = contentX + child.margin.left;
            }
        }
        state.resolve(y);
        child.offset = {x, y};
        state.cursor = y + child.borderBoxHeight();
        state.strut.add(child.margin.bottom);
        return;
    }

    // A block container in this context: its width, then its children, then its height.
    computeUsedWidth(child, cb, BoxConstraints{}, state.context);
    child.lines.clear();
    child.firstBaseline = child.lastBaseline = NAN;
    float x = contentX + child.margin.left;
    bool topEdge = cleared || child.border.top > 0 || child.padding.top > 0;
    if (cleared) {
        child.offset = {x, state.cursor};
        state.resolve(state.cursor);
    } else {
        state.strut.add(child.margin.top);
        child.offset = {x, state.pendingY()};
        if (topEdge) {
            state.resolve(state.pendingY());
        } else {
            state.awaiting.push_back(&child);
        }
    }
    if (topEdge) state.cursor += child.border.top + child.padding.top;

    std::optional<float> definite = specifiedHeight(child, cbHeight);
    bool resolvedBefore = state.awaiting.empty() || state.awaiting.back() != &child;
    if (child.childrenAreInline) {
        float tentativeTop = resolvedBefore ? child.offset.y : state.pendingY();
        Point childCorner{x, tentativeTop};
        BfcFloatSpace space(state, child, childCorner);
        float h = layoutInlineContent(child, &space, state.context);
        if (!child.lines.empty() || h > 0) {
            if (!resolvedBefore) state.resolve(tentativeTop);
            child.offset.y = tentativeTop;
            state.cursor = tentativeTop + child.border.top + child.padding.top + h;
            state.strut = {};
        }
    } else {
        bfcLayoutChildren(child, {x, child.offset.y}, definite, state);
        // Children were laid out against a tentative top; they are made relative below.
    }

    bool stillAwaiting = !state.awaiting.empty() && state.awaiting.back() == &child;
    float bottomEdge = child.border.bottom + child.padding.bottom;
    bool autoHeight = !definite;
    float contentTop = child.offset.y + child.border.top + child.padding.top;
    if (stillAwaiting) {
        // Nothing in it fixed its top: it is empty; its margins collapse through it unless
        // a height, a min-height or a bottom border or padding holds them apart.
        float h =
            definite ? *definite : clampHeight(child, orphanMarkerLineHeight(child), cbHeight);
        if (h > 0 || bottomEdge > 0) {
            float y = state.pendingY();
            state.resolve(y);
            child.offset.y = y;
            child.contentHeight = h;
            state.cursor = y + child.borderBoxHeight();
            state.strut.add(child.margin.bottom);
        } else {
            state.awaiting.pop_back();
            child.offset.y = state.pendingY();
            child.contentHeight = 0;
            state.strut.add(child.margin.bottom);
        }
    } else if (autoHeight) {
        float raw;
        if (bottomEdge > 0) {
            raw = state.pendingY() - contentTop;
            state.strut = {};
        } else {
            raw = state.cursor - contentTop;
        }
        raw = std::max(raw, orphanMarkerLineHeight(child));
        float h = clampHeight(child, std::max(0.f, raw), cbHeight);
        if (h != std::max(0.f, raw)) state.strut = {};
        child.contentHeight = h;
        state.cursor = contentTop + h + bottomEdge;
        state.strut.add(child.margin.bottom);
    } else {
        child.contentHeight = *definite;
        state.strut = {};
        state.cursor = contentTop + *definite + bottomEdge;
        state.strut.add(child.margin.bottom);
    }

    if (!child.childrenAreInline) {
        // Children to coordinates relative to this box.
        for (auto& grandchild : child.children) {
            if (grandchild->type == BoxType::Text || grandchild->type == BoxType::LineBreak)
                continue;
            grandchild->offset.x -= child.offset.x;
            grandchild->offset.y -= child.offset.y;
        }
    }
    computeBlockBaselines(child);
}

// Lays out the block-level children of `container`, whose border-box corner is at `corner`
// (context coordinates; its y may still move while its top margin waits to resolve, the
// children follow it since they are made relative only when it is done).
void bfcLayoutChildren(Box& container,
                       Point corner,
                       std::optional<float> definiteHeight,
                       BfcState& state) {
    float contentX = corner.x + container.border.left + container.padding.left;
    for (auto& childPtr : container.children) {
        Box& child = *childPtr;
        if (child.type == BoxType::Text || child.type == BoxType::LineBreak ||
            child.type == BoxType::Inline)
            continue;
        // Block containers in this context are laid out here, not through layoutBox.
        if (state.context.shouldStop()) return;
        if (child.isOutOfFlow()) {
            // Its static position: where it would stand, its margin corner; placed later.
            child.offset = {contentX, state.pendingY()};
            child.staticAtRight = false;
            continue;
        }
        if (child.isFloating()) {
            bfcLayoutFloat(child, container, corner, definiteHeight, state);
            continue;
        }
        bfcLayoutBlockChild(child, container, corner, definiteHeight, state);
    }
}

}  // namespace

void computeBlockBaselines(Box& box) {
    if (!box.lines.empty()) {
        box.firstBaseline = box.lines.front().y + box.lines.front().baseline;
        box.lastBaseline = box.lines.back().y + box.lines.back().baseline;
        return;
    }
    if (box.childrenAreInline) return;
    for (const auto& child : box.children) {
        if (child->type != BoxType::Block || !child->isInFlow()) continue;
        if (!std::isnan(child->firstBaseline)) {
            box.firstBaseline = child->offset.y + child->firstBaseline;
            break;
        }
    }
    for (size_t i = box.children.size(); i-- > 0;) {
        const Box& child = *box.children[i];
        if (child.type != BoxType::Block || !child.isInFlow()) continue;
        if (!std::isnan(child.lastBaseline)) {
            box.lastBaseline = child.offset.y + child.lastBaseline;
            break;
        }
    }
}

float orphanMarkerLineHeight(const Box& item) {
    if (item.style->display != Keyword::ListItem || !item.lines.empty()) return 0;
    bool marker = false;
    for (const auto& child : item.children) {
        if (child->isMarker && child->isOutOfFlow()) marker = true;
        if (child->type == BoxType::Block && child->isInFlow() && !std::isnan(child->firstBaseline))
            return 0;
    }
    return marker ? usedLineHeight(*item.style) : 0;
}

float layoutBlockContent(Box& container,
                         std::optional<float> definiteHeight,
                         LayoutContext& context) {
    BfcState state(context);
    float contentTop = container.border.top + container.padding.top;
    state.cursor = contentTop;
    float contentBottom;
    if (container.childrenAreInline) {
        BfcFloatSpace space(state, container, Point{0, 0});
        float h = layoutInlineContent(container, &space, context);
        contentBottom = contentTop + h;
    } else {
        bfcLayoutChildren(container, Point{0, 0}, definiteHeight, state);
        // The root holds its children's margins: the last one's bottom margin counts.
        state.resolve(state.pendingY());
        contentBottom = state.cursor;
    }
    // A block formatting context root's auto height holds its floats (CSS 2.1 10.6.7).
    float floatsBottom = state.floats.bottom();
    if (floatsBottom > contentBottom) contentBottom = floatsBottom;
    if (!container.childrenAreInline) computeBlockBaselines(container);
    return std::max(0.f, contentBottom - contentTop);
}

}  // namespace platform::web::layout
