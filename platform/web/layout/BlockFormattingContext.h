#pragma once
// The block formatting context (CSS 2.1 sections 9.4.1, 9.5, 8.3.1): block-level boxes stacked
// from the top of their container, vertical margins collapsing between siblings, between a box
// and its first or last child and through empty boxes; floats placed left and right (9.5.1)
// with `clear`; the inline content of every block container in the context flowing beside
// them; boxes that establish a context of their own (and tables, replaced boxes) kept clear
// of the floats' margin boxes.
//
// Used by layoutBox for the boxes that establish a block formatting context; the widths and
// the dispatch come from FormattingContext.cpp through the functions below.

#include <optional>

#include "platform/web/layout/FormattingContext.h"

namespace platform::web::layout {

// Lays out the children of a box that establishes a block formatting context (its edges and
// contentWidth set; its content height `definiteHeight` when definite): block-level children
// in this context, or its inline content beside its own floats. Returns the content height its
// auto height takes (floats included).
float layoutBlockContent(Box& container,
                         std::optional<float> definiteHeight,
                         LayoutContext& context);

// --- Shared with FormattingContext.cpp ---

// Resolves the edges and the used content width of a block-level, floating, atomic inline or
// positioned box against `cb` (CSS 2.1 10.3.3 to 10.3.9), auto margins of block-level boxes
// in flow included. Not for replaced boxes.
void computeUsedWidth(Box& box,
                      const ContainingBlock& cb,
                      const BoxConstraints& constraints,
                      LayoutContext& context);

// Lays out the contents of a box that lays out its children on its own (a new block formatting
// context, a flex container, a table, a box with inline content and its own floats) and
// returns the content height they need.
float layoutIndependentContents(Box& box,
                                std::optional<float> definiteHeight,
                                LayoutContext& context);

// The first and last baselines of a block container from its laid-out children or lines.
void computeBlockBaselines(Box& box);

// The height an outside list marker that found no line box to sit on gives its list item
// (its line's height, as browsers lay it out), or 0: the item has no such marker, or a line.
// The item's contents are laid out.
float orphanMarkerLineHeight(const Box& item);

}  // namespace platform::web::layout
