#pragma once
// The flex formatting context (CSS Flexbox 1, section 9): flex items in lines, sized by the
// flexible length resolution, aligned by justify-content, align-items/self and align-content,
// ordered by `order`, spaced by gap. Also the old -webkit-box as a browser lays it out (a row
// or column by -webkit-box-orient whose children flex by -webkit-box-flex, stretched across,
// packed at the start, in document order, with no automatic minimum size).

#include <optional>

#include "platform/web/layout/FormattingContext.h"

namespace platform::web::layout {

// Lays out the flex container's items (container.contentWidth, border and padding are set;
// its content height is `definiteHeight` when definite) and returns the content height they
// need. Sets each item's offset and used margins (auto ones included), out-of-flow children's
// static position (the content box's start), and the container's first and last baselines
// (CSS Flexbox 1 section 8.5; NaN without items).
float layoutFlexContent(Box& container,
                        std::optional<float> definiteHeight,
                        LayoutContext& context);

// The container's content-box width at min-content or max-content: a row's item contributions
// side by side with their gaps (a wrapping row's min-content: its widest item), a column's
// widest item.
float flexContentIntrinsicWidth(Box& container, IntrinsicSize which, LayoutContext& context);

}  // namespace platform::web::layout
