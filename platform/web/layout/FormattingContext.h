#pragma once
// The entry points every formatting context uses to lay out the boxes it places (CSS 2.1
// chapter 10, CSS Sizing 3): a box is sized and laid out by layoutBox() against its
// containing block, or at a size its formatting context fixed (a flex item's main size, a
// table cell's width); intrinsic sizes are asked of intrinsicInlineSize(). Each formatting
// context lays out the children of one box:
//   BlockFormattingContext   block-level children, floats, margin collapsing (CSS 2.1 9.4.1)
//   InlineFormattingContext  inline-level children in line boxes (CSS Inline 3)
//   FlexFormattingContext    flex items (CSS Flexbox 1, section 9)
//   GridFormattingContext    grid items in tracks (CSS Grid Layout 1)
//   TableFormattingContext   rows and cells (CSS 2.1 chapter 17, automatic layout)
// Absolutely positioned boxes are placed after the whole tree is laid out
// (positionOutOfFlowBoxes), against their containing block's final rect; before that their
// offset is their static position.
//
// Bounded: recursion follows the box tree, whose depth the builder bounds; a formatting context
// does work linear in its children (times a small constant for flex lines and table passes).

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/web/layout/Box.h"
#include "platform/web/layout/LayoutContext.h"

namespace platform::web::layout {

enum class IntrinsicSize : uint8_t { MinContent, MaxContent };

// What a box is laid out against.
struct ContainingBlock {
    float width = 0;              // the containing block's content (or padding) width
    std::optional<float> height;  // when definite
};

// Sizes a formatting context fixes for a box it places (each given as the border-box size;
// min/max are not applied again). Unset: the box's own width/height rules apply.
struct BoxConstraints {
    std::optional<float> borderBoxWidth, borderBoxHeight;
    // Width auto means shrink-to-fit (floats, inline-blocks, absolutely positioned boxes,
    // table cells measure this way) rather than filling the containing block.
    bool shrinkToFit = false;
    // A flex item's cross size stretched by its container: percentages of its height resolve
    // against it.
    bool heightIsDefinite = false;
};

// Resolves the box's used width, margins, borders and paddings against `cb`, lays out its
// contents with the formatting context it establishes, and sets contentWidth/contentHeight,
// the edges, baselines, lines and scrollable overflow. The caller sets box.offset. Blocks,
// replaced boxes and atomic inlines (never Inline or Text boxes).
void layoutBox(Box& box,
               const ContainingBlock& cb,
               LayoutContext& context,
               const BoxConstraints& constraints = {});

// layoutBox's sizes for a box at these inputs, from the pass's measures when it was laid out
// at them before (LayoutContext::measuredLayouts), else laid out now. The tree may hold
// another layout of the box afterwards: a caller that places the box lays it out at its final
// inputs with layoutBox, which costs nothing when those were the last ones.
LayoutContext::MeasuredLayout measureBox(Box& box,
                                         const ContainingBlock& cb,
                                         LayoutContext& context,
                                         const BoxConstraints& constraints);

// The box's min-content or max-content contribution (CSS Sizing 3 section 5.1): its margin-box
// width when sized at that intrinsic size (width, min-width and max-width applied where they
// are fixed). Cached per box per layout.
float intrinsicInlineSize(Box& box, IntrinsicSize which, LayoutContext& context);

// The used width of a box whose width is auto and which shrinks to fit (CSS 2.1 10.3.5):
// min(max(min-content, available), max-content), of the border box.
float shrinkToFitWidth(Box& box, float available, LayoutContext& context);

// The content-box width or height a box's width/height property gives against the basis,
// with box-sizing, min and max applied (nullopt: auto, or a percentage of an indefinite basis).
std::optional<float> specifiedWidth(const Box& box, float cbWidth);
std::optional<float> specifiedHeight(const Box& box, std::optional<float> cbHeight);
float clampWidth(const Box& box, float contentWidth, float cbWidth);
float clampHeight(const Box& box, float contentHeight, std::optional<float> cbHeight);

// Resolves the margins, borders and paddings of a box against the containing block's width
// (all percentages of margins and paddings refer to the width; auto margins become 0).
void resolveEdges(Box& box, float cbWidth);

// Places every absolutely and fixed positioned box of the tree (CSS 2.1 10.3.7, 10.6.4)
// against its containing block, and applies relative and sticky offsets.
void positionOutOfFlowBoxes(Box& root, LayoutContext& context);

// The box whose subtree holds all that a layout change of `changed` can move, so that laying
// that subtree out again (relayoutSubtree) equals laying out the page again; null when there
// is none short of the root. Either an out-of-flow box (`changed` or an ancestor: nothing in
// the flow reads its size), or an ancestor whose size its contents cannot change: a block
// with a fixed width and height whose overflow is not visible, in a block container's flow.
Box* relayoutBoundary(Box& changed);

// Lays the subtree of `top` (a relayoutBoundary()) out again in the rest of the laid-out tree
// `root`, with the containing block it had, and then the scrollable and ink overflow of the
// whole tree. False when the outer geometry of an in-flow `top` came out different (the page
// must be laid out whole); what it laid out is then left half done.
bool relayoutSubtree(Box& root, Box& top, LayoutContext& context);

// Content distribution (CSS Box Alignment 3 section 5.3) of `n` lines, items or tracks along an
// axis with `free` space left (negative when they overflow): where the first starts and what is
// added to each gap. `alignment` is a justify-content or align-content value whose start and
// end a reversed axis has already resolved: end, flex-end and right put the space first, center
// halves it, the distributed ones share it (start when there is none to share), anything else
// is start.
struct ContentDistribution {
    float start = 0, between = 0;
};
ContentDistribution distributeContent(style::Keyword alignment, float free, size_t n);

// A size or position a formatting context worked out, within the range lengths keep: an
// infinity as the bound on its side, NaN as 0. Inline: every length and offset passes here.
inline float clampLayoutPx(float v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, -style::kMaxLengthPx, style::kMaxLengthPx);
}

// A flex or grid container's row-gap or column-gap in px: normal is 0, as is a percentage of
// an unknown `basis`.
float resolveGap(const style::Length& gap, std::optional<float> basis);

// Every box's scrollable and ink overflow, children before parents (Overflow.cpp).
void computeScrollableOverflow(Box& root);

// Every box's ink overflow again, its geometry kept (after a change of what only painting
// reads: shadows, outlines, filters).
void computeInkOverflow(Box& root);

}  // namespace platform::web::layout
