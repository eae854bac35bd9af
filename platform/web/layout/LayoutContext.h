#pragma once
// What one layout pass shares: the viewport (the initial containing block, CSS 2.1 10.1) and the
// caches a pass keeps (intrinsic sizes per box). Made by PageLayout for each pass. Main thread.

#include <array>
#include <functional>
#include <unordered_map>

#include "platform/web/layout/Box.h"

namespace platform::web::layout {

class LayoutContext {
  public:
    LayoutContext(float viewportWidth, float viewportHeight)
        : viewportWidth(viewportWidth), viewportHeight(viewportHeight) {}

    float viewportWidth, viewportHeight;  // CSS px
    // The document is in quirks mode: lines follow the line height quirk (InlineFormattingContext).
    bool quirksMode = false;

    // Min-content and max-content contributions by box, for this pass (NaN: not yet asked).
    std::unordered_map<const Box*, std::array<float, 2>> intrinsicSizes;
    // A box's margin-box height laid out at a width with its height indefinite, as a grid
    // measures its rows, by the widths it was asked at (the containing block's, the border
    // box's). A grid nested in grids is measured, then laid out, by each grid around it: asked
    // again it is not laid out again, so the work grows with the depth rather than doubling at
    // each level.
    struct MeasuredHeight {
        float cbWidth = 0, width = 0, outer = 0;
    };
    std::unordered_map<const Box*, MeasuredHeight> measuredHeights;
    // Layouts done again to fit a box between floats, this pass (the block formatting
    // context bounds them).
    int floatAvoidanceLayouts = 0;

    // The pass's caller may end it early: `stop`, when set, is asked every kStopInterval boxes
    // laid out, and once it answers true every later box is left as built (the caller drops the
    // tree).
    static constexpr unsigned kStopInterval = 256;
    const std::function<bool()>* stop = nullptr;
    bool stopped = false;
    unsigned boxesLaidOut = 0;
    bool shouldStop() {
        if (!stopped && stop && ++boxesLaidOut % kStopInterval == 0) stopped = (*stop)();
        return stopped;
    }
};

}  // namespace platform::web::layout
