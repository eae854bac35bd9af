#pragma once
// The inline formatting context (CSS Inline 3, CSS Text 3): a block container's inline-level
// children laid out in line boxes. White space is processed across the whole context (collapsed
// and trimmed at line ends as `white-space` says), text is broken into lines at pango's break
// opportunities (Chinese and Latin), atomic inlines (inline-blocks, images) sit on lines as one
// piece (laid out by layoutBox, shrink-to-fit), inline boxes' margins, borders and paddings take
// room at their start and end, lines are aligned (text-align, vertical-align, line-height) and
// floats met among the inline content are placed through the FloatSpace.

#include <cstdint>
#include <optional>

#include "platform/web/layout/FormattingContext.h"

namespace platform::web::layout {

// The room floats leave beside lines, in the container's content-box coordinates.
class FloatSpace {
  public:
    virtual ~FloatSpace() = default;
    // The left and right limits of a line at y..y+height (without floats: 0 and the width).
    virtual std::pair<float, float> freeSpan(float y, float height) const = 0;
    // The least y' >= y at which a line of at least `width` fits (y itself when it fits).
    virtual float nextFit(float y, float height, float width) const = 0;
    // Places a float met in the inline content no higher than y (it is laid out already);
    // lines after it flow beside it.
    virtual void placeFloat(Box& floatBox, float y) = 0;
    // The least y below the floats a `clear` value clears (a <br> with clear moves the line
    // after it there); 0 when there are none.
    virtual float clearance(style::Keyword clear) const {
        (void)clear;
        return 0;
    }
};

// Lays out `container`'s children into container.lines within container.contentWidth, and
// returns the height the lines take (the content height for height: auto). `floats` may be null.
float layoutInlineContent(Box& container, FloatSpace* floats, LayoutContext& context);

// The min-content (widest unbreakable piece) or max-content (longest line without wrapping)
// width of the container's inline content.
float inlineContentIntrinsicWidth(Box& container, IntrinsicSize which, LayoutContext& context);

// The work this thread has done putting lines' pieces in visual order (pieces visited, moved
// and opened), which stays near linear in the pieces of a line whatever their levels.
uint64_t lineReorderSteps();

}  // namespace platform::web::layout
