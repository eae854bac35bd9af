/*
 * Works out which boxes paint as separate layers, and in what order, within one stacking context.
 * Collection walks the box tree below a context, uses the style predicates to sort layers into
 * three lists, then orders the negative and positive ones by z-index. The remaining functions walk
 * up the parent chain to resolve containing blocks, viewport-fixed boxes, hit nodes and offsets.
 */
#include "platform/web/painting/StackingContext.h"

#include <algorithm>

#include "platform/web/dom/Node.h"
#include "platform/web/painting/BackgroundPainter.h"
#include "platform/web/painting/PaintGeometry.h"

namespace platform::web::painting {

using layout::Box;
using layout::BoxType;
using style::Keyword;

namespace stacking_detail {

bool isTextLike(const Box& box) {
    return box.type == BoxType::Text || box.type == BoxType::LineBreak;
}

void collectLayersUnder(const Box& box, layout::Point position, bool belowClip, LayerLists& lists) {
    for (const auto& child : box.children) {
        const Box& c = *child;
        if (isTextLike(c)) continue;
        const layout::Point p{position.x + c.offset.x, position.y + c.offset.y};
        if (establishesStackingContext(c)) {
            int z = stackOrder(c);
            (z < 0   ? lists.negative
             : z > 0 ? lists.positive
                     : lists.zeroOrAuto)
                .push_back({&c, p, belowClip});
            // A nested context is recorded as one unit. Its descendants are not visited because
            // they belong to its own lists.
            continue;
        }
        // A positioned box with auto z-index is listed, but the walk continues below it, so its
        // child with z-index -1 lands in the outer context's negative list.
        if (isPositioned(c)) lists.zeroOrAuto.push_back({&c, p, belowClip});
        // The box's own clip affects only its descendants, so its entry above keeps the incoming
        // flag.
        collectLayersUnder(c, p, belowClip || clipsOverflow(c), lists);
    }
}

bool isBodyOfRoot(const Box& box) {
    return box.node && box.parent && !box.parent->parent && box.node->isElement() &&
           box.node->localName() == "body";
}

}  // namespace stacking_detail

bool isPositioned(const Box& box) {
    return !stacking_detail::isTextLike(box) && box.style->position != Keyword::Static;
}

bool establishesStackingContext(const Box& box) {
    if (stacking_detail::isTextLike(box)) return false;
    if (!box.parent) return true;
    const style::ComputedStyle& s = *box.style;
    if (s.position != Keyword::Static) {
        if (!s.zIndex.isAuto) return true;
        if (s.position == Keyword::Fixed || s.position == Keyword::Sticky ||
            s.position == Keyword::WebkitSticky)
            return true;
    }
    if (s.isFlexOrGridItem && !s.zIndex.isAuto) return true;
    if (s.opacity < 1 || s.mixBlendMode != Keyword::Normal) return true;
    // Transforms apply to boxes that are not inline boxes (CSS Transforms 1, "transformable
    // element").
    if (box.type != BoxType::Inline && hasTransform(box)) return true;
    return s.filter || s.backdropFilter || s.clipPath || hasMask(s);
}

bool isLayer(const Box& box) {
    return isPositioned(box) || establishesStackingContext(box);
}

int stackOrder(const Box& box) {
    const style::ComputedStyle& s = *box.style;
    if (s.zIndex.isAuto) return 0;
    if (s.position != Keyword::Static || s.isFlexOrGridItem) return s.zIndex.value;
    return 0;
}

void collectLayers(const Box& context, layout::Point position, LayerLists& lists) {
    stacking_detail::collectLayersUnder(context, position, clipsOverflow(context), lists);
    auto byZ = [](const Layer& a, const Layer& b) {
        return stackOrder(*a.box) < stackOrder(*b.box);
    };
    // Stability keeps tree order for equal values: 2, 1, 2 becomes 1, then both 2s as found. The
    // zeroOrAuto list needs no sort, since its entries all have order 0.
    std::stable_sort(lists.negative.begin(), lists.negative.end(), byZ);
    std::stable_sort(lists.positive.begin(), lists.positive.end(), byZ);
}

bool clipsOverflow(const Box& box) {
    if (box.type != BoxType::Block && box.type != BoxType::Replaced) return false;
    const style::ComputedStyle& s = *box.style;
    if (s.overflowX == Keyword::Visible && s.overflowY == Keyword::Visible) return false;
    if (!box.parent) return false;
    // The body's overflow passes to the viewport while the root's is visible on both axes, so the
    // body clips only when the root sets its own.
    if (stacking_detail::isBodyOfRoot(box)) {
        const style::ComputedStyle& root = *box.parent->style;
        return root.overflowX != Keyword::Visible || root.overflowY != Keyword::Visible;
    }
    return true;
}

bool containingBlockIncludes(Keyword position, const Box& ancestor) {
    if (position == Keyword::Absolute) return isPositioned(ancestor) || hasTransform(ancestor);
    if (position == Keyword::Fixed) return hasTransform(ancestor);
    return true;
}

bool isFixedToViewport(const Box& box) {
    if (box.style->position != Keyword::Fixed || stacking_detail::isTextLike(box)) return false;
    // A transformed ancestor becomes the containing block of a fixed box, which then moves with
    // it.
    for (const Box* a = box.parent; a; a = a->parent) {
        if (hasTransform(*a)) return false;
    }
    return true;
}

const dom::Node* nodeForHit(const Box& box) {
    for (const Box* b = &box; b; b = b->parent) {
        if (!b->node) continue;
        if (b->node->isText()) return b->node->parent();
        return b->node;
    }
    return nullptr;
}

// Includes the box's own offset but not the ancestor's. A null ancestor sums up to the root.
layout::Point offsetFrom(const Box& box, const Box* ancestor) {
    layout::Point p;
    for (const Box* b = &box; b && b != ancestor; b = b->parent) {
        p.x += b->offset.x;
        p.y += b->offset.y;
    }
    return p;
}

}  // namespace platform::web::painting
