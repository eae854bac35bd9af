#pragma once
// The line breaker and line builder of one inline formatting context: where each line ends,
// the line's pieces (text fragments, inline box pieces, atomic inlines) with their x, the line
// aligned along (text-align, justification, ellipsis) and across (vertical-align, line-height),
// and the line placed in the container. Internal to the inline formatting context's files:
// LineBreaker.cpp, LineBuilder.cpp, LineReorder.cpp, TextAlignment.cpp, VerticalAlignment.cpp and
// InlineFormattingContext.cpp (the lines of a context one after another, beside floats).

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/web/layout/InlineFormattingContext.h"
#include "platform/web/layout/InlineItems.h"

namespace platform::web::layout::ifc {

// The line breaker and line builder of one context.
class IfcLines {
  public:
    // `lineHeightQuirk`: the document is in quirks mode, where inline boxes without text of
    // their own take no room on their lines (alignVertically).
    IfcLines(IfcData& data,
             Box& container,
             IfcMode mode,
             FloatSpace* floats,
             bool lineHeightQuirk = false)
        : d_(data),
          container_(container),
          mode_(mode),
          floats_(floats),
          lineHeightQuirk_(lineHeightQuirk) {}

    // Lays out the lines into container.lines; returns their height.
    float layout();
    // The widest line at the given available width (0: min-content, infinity: max-content).
    float measure(float available);

  private:
    // Where the line starting at `start` ends for `available` px, and its measured width
    // (without the white space that hangs at its end).
    uint32_t findLineEnd(uint32_t start, float available, bool emergencyOnly, float& width) const;
    // Collapsible spaces (and pre-wrap spaces, which hang) and forced break characters that end
    // the range [start, end): where the visible content ends.
    uint32_t trimmedEnd(uint32_t start, uint32_t end, bool keepPreserved) const;
    float rangeWidth(uint32_t start, uint32_t end) const {
        return float(d_.prefix[end] - d_.prefix[start]) - d_.closeAt[start];
    }
    uint32_t skipLeadingSpaces(uint32_t start) const;
    float hangWidth(uint32_t start, uint32_t end) const;

    struct Slot;
    struct LineBuild;
    struct LineExtent {
        float height = 0;    // 0 for a line that holds nothing
        float baseline = 0;  // from the line's top
    };
    // Builds the line of [start, end) between lineLeft and lineRight (content-box x) at y_, in
    // its steps, and adds it to the container's lines when it holds anything.
    void buildLine(uint32_t start,
                   uint32_t end,
                   bool forced,
                   bool first,
                   float lineLeft,
                   float lineRight,
                   bool lastLine);
    // The items from cursor_ that go on the line, as fragments and inline box pieces.
    void placeItems(LineBuild& build,
                    uint32_t start,
                    uint32_t end,
                    uint32_t visibleEnd,
                    bool lastLine);
    void openPiece(LineBuild& build, int item, bool isFirst);
    void closePiece(LineBuild& build, bool isLast);
    // text-overflow: ellipsis on a line wider than `available`: a left-to-right line loses
    // what follows the ellipsis at its right, before reordering; a right-to-left one what lies
    // left of the ellipsis at its left, after reordering (the ellipsis cuts the line as it shows).
    void ellipsize(LineBuild& build, float available);
    void ellipsizeRightToLeft(LineBuild& build, float available);
    // The line's pieces in visual order by their embedding levels (UAX 9 rule L2), inline
    // boxes split where their content is no longer side by side, and x given again.
    void reorderLine(LineBuild& build);
    float alignText(LineBuild& build, float available, bool forced, bool lastLine);
    LineExtent alignVertically(LineBuild& build, uint32_t start, uint32_t visibleEnd);
    void placeLine(LineBuild& build,
                   const LineExtent& extent,
                   float lineLeft,
                   float available,
                   float offset);
    void placeFloat(Box& box, float y);

    IfcData& d_;
    Box& container_;
    IfcMode mode_;
    FloatSpace* floats_;
    bool lineHeightQuirk_;
    size_t cursor_ = 0;           // the next item to place
    std::vector<int> openStack_;  // inline boxes open at the current point
    float y_ = 0;                 // the next line's top, content-box coordinates
    std::vector<int> deferredFloats_;
    // Per inline box item: where its first fragment went (container coordinates).
    std::vector<Point> itemPosition_;
    std::vector<bool> itemPlaced_;
    std::vector<int> slotOfOpenItem_;  // per item: its slot on the line being built, or -1
};

// One inline box (or the root inline box, slot 0) on the line being built.
struct IfcLines::Slot {
    int item = -1;  // the Open item; -1 for the root
    int parentSlot = -1;
    const ComputedStyle* style = nullptr;
    FontMetrics metrics;
    float ascent = 0, descent = 0;  // with half-leading: what the box takes of the line
    float shift = 0;                // its baseline below the root's
    bool hasContent = false;
    bool hasText = false;        // text of its own is on the line
    bool takesRoom = true;       // its ascent and descent count (not so by the line height quirk)
    size_t fragment = SIZE_MAX;  // its InlineBoxFragment on the line
    int subtree = -1;            // the top- or bottom-aligned subtree it is in (alignVertically)
    // The line's fragments inside it: [firstFragment, endFragment) in logical order.
    size_t firstFragment = 0, endFragment = 0;
};

// The line being built: its box and fragments, the inline boxes on it (slot 0 the root inline
// box) and the out-of-flow boxes met on it, the pen's x, and whether it holds anything.
struct IfcLines::LineBuild {
    struct PendingOutOfFlow {
        Box* box;
        float x;  // in logical order; once the line is reordered, where it shows
        bool blockLevel;
        bool afterContent;
        int item;
        size_t fragment;  // the fragments before it in logical order
        int slot;         // the inline box it sits in
    };
    // An atomic inline's place against the line's baseline.
    struct AtomicPlacement {
        size_t fragment;
        float ascent, shift;
        int subtree;  // the top- or bottom-aligned subtree it is in, or -1
    };

    LineBox line;
    std::vector<Slot> slots;
    std::vector<int> fragmentSlot;       // per fragment: the slot of its inline box
    std::vector<uint8_t> fragmentLevel;  // per fragment: its embedding level (IfcData::level)
    // Inline box pieces past the first of a box that reordering split: (piece, slot).
    std::vector<std::pair<size_t, int>> splitPieces;
    std::vector<int> slotOfItem;  // open stack entries -> slot
    std::vector<PendingOutOfFlow> outOfFlow;
    std::vector<AtomicPlacement> atomics;
    float x = 0;
    float indent = 0;  // text-indent: at the line's start
    // The fragment holding the line's last character in logical order (once reordered, not
    // always the last one); SIZE_MAX: the last.
    size_t logicalLast = SIZE_MAX;
    bool hasContent = false;

    int currentSlot() const { return slotOfItem.empty() ? 0 : slotOfItem.back(); }
};

}  // namespace platform::web::layout::ifc
