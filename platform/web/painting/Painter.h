#pragma once
// Painting a laid-out box tree (CSS 2.1 appendix E, "Elaborate description of Stacking Contexts"):
// stacking contexts made of positioned boxes with a z-index, opacity below 1, transforms and
// filters, painted in a browser's order (backgrounds and borders of blocks, floats, inline
// content, positioned descendants by z-index), into a render::Canvas through its cairo context.
// Backgrounds (colour, pictures with background-size/position/repeat, linear and radial
// gradients) clipped by background-clip, borders (solid, dashed, dotted, double; radii that
// also clip overflow), box-shadow, text with its decorations and shadows, pictures with
// object-fit and object-position, video frames, overflow clipping, visibility, opacity,
// transforms with transform-origin, filter and backdrop-filter (FilterPainter.h). Pictures,
// video and canvas frames, inline SVG drawings, subframes and the fonts text is drawn in come
// from the document's host (DocumentHost.h). Hit testing walks the same order backwards. Main
// thread, as the layout.

#include <cstddef>

#include "platform/web/layout/Box.h"

namespace platform::render {
class Canvas;
}
namespace platform::web {
class DocumentHost;
}
namespace platform::web::dom {
class Node;
}

namespace platform::web::painting {

// What one paintPage call drew (for tests and measurements): boxes whose backgrounds and
// borders it painted, lines it painted, runs of text it handed to cairo; the pixels of the
// shadow masks it blurred and the masks it found blurred from an earlier paint; the steps it
// took finding which layer the items of lines paint with and which decorations their text
// draws (parent links followed, line items looked at); the device pixels filters processed,
// a function at a time, and the groups they drew unfiltered for their size.
struct PaintCounts {
    size_t boxes = 0, lines = 0, textRuns = 0;
    size_t shadowPixelsBlurred = 0, shadowMasksReused = 0;
    size_t inlineSteps = 0;
    size_t filterPixels = 0, filtersSkipped = 0;
    size_t textClippedBackgrounds = 0;  // backgrounds shown through their text
    size_t maskPixels = 0;              // device pixels masked
    size_t layersTooMagnified = 0;      // stacking contexts scaled past drawing, not drawn
};

// Paints the tree whose root box is `root` with the page scrolled by (scrollX, scrollY):
// the canvas's current origin is the viewport's top-left corner; fixed boxes stay put. Only
// what reaches the canvas's clip is drawn: boxes whose ink overflow misses it, and lines whose
// ink misses it, are skipped (a long page costs by what is shown). What the boxes show comes
// from `host`, their text in its fonts. `counts`, when given, is added to.
void paintPage(render::Canvas& canvas,
               const layout::Box& root,
               DocumentHost& host,
               float scrollX = 0,
               float scrollY = 0,
               PaintCounts* counts = nullptr);

// The element (or text's parent element) whose box is topmost at the page point (x, y):
// transforms applied, pointer-events: none and visibility: hidden passed through, overflow
// clips respected. With the page scrolled by (scrollX, scrollY), fixed boxes are where
// paintPage draws them. Null: none, not even the root's box (the caller takes the body).
// `steps`, when given, is added the steps paintPage counts as inlineSteps.
const dom::Node* hitTest(const layout::Box& root,
                         float x,
                         float y,
                         float scrollX = 0,
                         float scrollY = 0,
                         size_t* steps = nullptr);

}  // namespace platform::web::painting
