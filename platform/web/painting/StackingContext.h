#pragma once
// Stacking contexts (CSS 2.1 appendix E, CSS Positioned Layout 3 section 5): which boxes make
// one, which are painted as layers of their stacking context (positioned boxes, and boxes
// that make their own stacking context), the layer lists of one stacking context in paint
// order, and which ancestors' overflow clips a layer stays inside. The painter and the hit
// tester share these, so that a tap finds what is drawn on top. Main thread, as the layout.

#include <vector>

#include "platform/web/layout/Box.h"

namespace platform::web::painting {

// Whether the box makes a stacking context: the root; a positioned box with a z-index; a
// fixed or sticky box; a flex item with a z-index; opacity below 1, a blend mode, a transform,
// a filter.
// Text and line breaks never do.
bool establishesStackingContext(const layout::Box& box);
// position other than static (text and line breaks: never).
bool isPositioned(const layout::Box& box);
// Painted from its stacking context's layer lists rather than in the normal flow: positioned,
// or a stacking context of its own.
bool isLayer(const layout::Box& box);
// The z-index the box is ordered by in its stacking context (auto: 0).
int stackOrder(const layout::Box& box);

// A stacking context's layers in paint order: negative z-index first (lowest first), then
// z-index 0 and auto in tree order, then positive (lowest first); equal z-indexes in tree
// order. A layer that is a stacking context holds its own descendants; one that is not
// (positioned, z-index auto) leaves its positioned descendants to these lists. Each layer
// comes with its border-box position in page coordinates (the context at `position`) and
// whether a box between it and the context clips overflow (only then need its clips be
// looked for).
struct Layer {
    const layout::Box* box;
    layout::Point position;
    bool belowClip;
};
struct LayerLists {
    std::vector<Layer> negative, zeroOrAuto, positive;
};
void collectLayers(const layout::Box& context, layout::Point position, LayerLists& lists);

// Whether the box clips its content to its padding box (overflow other than visible), except
// the root's and the body's overflow, which apply to the viewport (CSS Overflow 3 section 3.3).
bool clipsOverflow(const layout::Box& box);

// Whether the box is fixed to the viewport (position: fixed without a transformed ancestor),
// so it stays put when the page scrolls.
bool isFixedToViewport(const layout::Box& box);

// Calls visit(ancestor, ancestorPosition) for each ancestor of `layer` up to and including
// `context` whose overflow clip applies to it: the clips of the boxes its containing block
// chain passes through (an absolutely positioned box escapes the clips of ancestors below its
// containing block, a fixed one every clip but those of transformed ancestors and above).
template <typename Visit>
void forEachClippingAncestor(const layout::Box& layer,
                             layout::Point layerPosition,
                             const layout::Box& context,
                             Visit&& visit);

// The element a box stands for: its node, a text's parent element, an anonymous box's
// nearest ancestor with one.
const dom::Node* nodeForHit(const layout::Box& box);

// The box's position relative to `ancestor`'s border-box corner (offsets summed).
layout::Point offsetFrom(const layout::Box& box, const layout::Box* ancestor);

// ---

bool containingBlockIncludes(style::Keyword position, const layout::Box& ancestor);

template <typename Visit>
void forEachClippingAncestor(const layout::Box& layer,
                             layout::Point layerPosition,
                             const layout::Box& context,
                             Visit&& visit) {
    if (&layer == &context) return;
    style::Keyword mode = layer.style->position;
    const layout::Box* child = &layer;
    layout::Point pos{layerPosition.x - layer.offset.x, layerPosition.y - layer.offset.y};
    for (const layout::Box* a = layer.parent; a; child = a, a = a->parent) {
        if (a != layer.parent) {
            pos.x -= child->offset.x;
            pos.y -= child->offset.y;
        }
        if (containingBlockIncludes(mode, *a)) {
            if (clipsOverflow(*a)) visit(*a, pos);
            mode = a->style->position;
        }
        if (a == &context) break;
    }
}

}  // namespace platform::web::painting
