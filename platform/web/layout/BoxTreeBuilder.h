#pragma once
// Makes the box tree of a styled document (CSS Display 3 section 2, CSS 2.1 sections 9.2 and
// 17.2.1): one principal box per element that displays (none: no boxes; contents: its children
// lifted into its parent), Text boxes for text, ::before/::after with a string content, list
// markers, anonymous block boxes around runs of inline content beside blocks, anonymous table
// parts where a table's structure misses them, replaced boxes with their natural sizes, and
// <br> as a LineBreak.
//
// The tree is walked without recursion. Bounded: at most kMaxBoxes boxes and kMaxBoxDepth
// nesting; content past either bound is left out as if display: none.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/web/layout/Box.h"
#include "platform/web/layout/PageLayout.h"
#include "platform/web/style/StyleDamage.h"

namespace platform::web::layout {

struct BoxTree {
    // The root element's box (null: no root element, or it does not display).
    std::unique_ptr<Box> root;
    // Each element's and text node's principal box.
    std::unordered_map<const dom::Node*, Box*> boxes;
    size_t boxCount = 0;
};

// Builds the tree from the document's current computed styles (the caller ran
// styles.updateStyle()). Replaced elements take their natural sizes from `host` (null: none
// known, but a canvas's and an svg's own).
BoxTree buildBoxTree(dom::Document& document, style::StyleComputer& styles, DocumentHost* host);

// Gives the boxes of a kept tree the styles their elements have now (after updateStyle()),
// as buildBoxTree would give them, and answers the most that changed (StyleDamage.h). The
// tree must be built again, its styles partly given, when the answer is Tree. `layoutChanged`,
// when given, receives the boxes whose own change damages layout, in tree order.
style::StyleDamage restyleBoxTree(Box& root, std::vector<Box*>* layoutChanged = nullptr);

// A canvas's bitmap size, its natural size (HTML's canvas element): its width and height
// attributes read as non-negative integers (leading white space and "+" skipped, the digits up
// to the first other character), each 300 x 150's where it is missing or reads as none.
Size canvasSize(const dom::Node& canvas);

// A list marker's text for the item's ordinal ("\u2022 " for disc, "3. " for decimal; empty
// for none).
std::string listMarkerText(style::Keyword listStyleType, int ordinal);

}  // namespace platform::web::layout
