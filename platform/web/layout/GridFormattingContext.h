#pragma once
// The grid formatting context (CSS Grid Layout 1): the explicit grid from grid-template-*
// (line names, repeat() with auto-fill and auto-fit, named areas), items placed by lines, spans
// and areas and the rest auto-placed (section 8.5, row or column, sparse or dense), implicit
// tracks sized by grid-auto-*, the track sizing algorithm (section 12), and alignment of the
// tracks (justify-content, align-content) and of each item in its area (justify-self,
// align-self and the *-items defaults).
//
// Bounded: each axis has at most kMaxGridTracks tracks (lines further out are clamped to the
// last one, as browsers clamp theirs); placement and the sizing of spanning items share a step
// budget (kMaxGridSteps), past which items are placed in the next free row without looking
// for holes and spanning items stop growing tracks. Memory is linear in the tracks and items.

#include <optional>
#include <vector>

#include "platform/web/layout/FormattingContext.h"

namespace platform::web::layout {

inline constexpr int kMaxGridTracks = 10000;
inline constexpr long kMaxGridSteps = 20'000'000;

// Lays out the grid container's items (container.contentWidth, border and padding are set;
// its content height is `definiteHeight` when definite) and returns the content height they
// need. Sets each item's offset and used margins, out-of-flow children's static position (the
// content box's start) and the container's baselines (its first row's first item's).
float layoutGridContent(Box& container,
                        std::optional<float> definiteHeight,
                        LayoutContext& context);

// The container's content-box width at min-content or max-content: its columns sized under
// that constraint, with their gaps.
float gridContentIntrinsicWidth(Box& container, IntrinsicSize which, LayoutContext& context);

}  // namespace platform::web::layout
