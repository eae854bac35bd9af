#pragma once
// The table formatting context (CSS 2.1 chapter 17): rows of cells side by side, colspan and
// rowspan (read from the cell element's attributes; at most 1000 columns), the automatic table
// layout's column widths for the simple cases (each column's min and max from its cells,
// spread over the table's width), table-layout: fixed, border-spacing, border-collapse (half
// of each collapsed border in each cell and in the table), vertical-align in cells, captions
// above or below. The first header group goes first and the first footer group last.

#include <optional>

#include "platform/web/layout/FormattingContext.h"

namespace platform::web::layout {

// Lays out a table box (display table or inline-table; rows, row groups and cells below it,
// wrapped by the builder where missing) and returns its content height. The used width may
// differ from the contentWidth given, which it sets: an auto width shrinks to the columns' max
// widths, and no table is narrower than its columns' min widths. With border-collapse it sets
// the table's border to its halves and its padding to 0 (a border-box width keeps its border
// box). Captions sit above the border (from y 0; caption-side: bottom below it), as wide as
// the border box, inside the returned height. Row groups, rows, cells, columns and column
// groups get offsets and sizes (without edges; columns span the rows); cells fill their rows,
// their contents moved by vertical-align. Sets the table's baselines (its first and last rows').
float layoutTableContent(Box& table, std::optional<float> definiteHeight, LayoutContext& context);

// The table's content-box width at min-content or max-content: its columns' and the spacing.
float tableContentIntrinsicWidth(Box& table, IntrinsicSize which, LayoutContext& context);

}  // namespace platform::web::layout
