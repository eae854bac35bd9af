#pragma once
// What one layout pass shares: the viewport (the initial containing block, CSS 2.1 10.1) and the
// caches a pass keeps (intrinsic sizes per box). Made by PageLayout for each pass. Main thread.

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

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
    // What layoutBox made of a box at given inputs, as flex and grid containers measure their
    // items and then lay them out at their final sizes (measureBox). An item nested in items
    // is asked by each container around it, each time at the inputs it was asked before:
    // answered from here, it is laid out again only when its final inputs change, so the work
    // grows with the depth rather than doubling at each level.
    struct MeasuredLayout {
        Box::LayoutInputs inputs;
        float borderBoxWidth = 0, borderBoxHeight = 0, contentHeight = 0;
        float firstBaseline = 0;  // NaN: none
        // How far the in-flow children and lines reach below the content box's top (the
        // content's own height, where the box's height is a specified one).
        float contentExtent = 0;
    };
    static constexpr size_t kMeasuresPerBox = 4;
    std::unordered_map<const Box*, std::vector<MeasuredLayout>> measuredLayouts;
    // Past this many layouts in the pass, a box measured before answers its latest measure
    // rather than being laid out again at new inputs. Containers nested in items whose inputs
    // differ at each level (flex columns of percentage heights that grow or shrink) are
    // otherwise laid out in work that grows exponentially with their depth; a page takes a
    // few layouts a box (PageLayout sets the budget from the tree's size).
    static constexpr size_t kLayoutsPerBox = 16;
    static constexpr size_t kMinLayoutBudget = 8192;
    size_t layoutBudget = static_cast<size_t>(-1);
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
    // Blocks and replaced boxes laid out this pass (layouts skipped as unchanged not counted).
    size_t layouts = 0;
    bool shouldStop() {
        if (!stopped && stop && ++boxesLaidOut % kStopInterval == 0) stopped = (*stop)();
        return stopped;
    }
};

}  // namespace platform::web::layout
