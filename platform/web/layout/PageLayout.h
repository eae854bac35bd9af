#pragma once
// A page's layout: the box tree made from the styled document, laid out in the viewport, and
// the geometry scripts and taps ask of it. The web view keeps one per page; it does work only
// after a change (of the document, its styles, the natural size of a picture, the viewport),
// when update() runs (once per run-loop turn, and before a geometry answer), and only as much
// as the change needs: a new tree, a layout of the kept tree, or new styles on the kept boxes.
// The layout asks the document's host (DocumentHost.h) for replaced elements' natural sizes
// and shapes its text in the host's fonts. Main thread only, as the document and the style
// computer.

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/web/layout/Box.h"
#include "platform/web/style/StyleDamage.h"

namespace platform::web {
class DocumentHost;
}
namespace platform::web::dom {
class Document;
class Node;
struct Mutation;
}  // namespace platform::web::dom
namespace platform::web::style {
class StyleComputer;
}

namespace platform::web::layout {

class PageLayout {
  public:
    // `host` outlives the layout.
    PageLayout(dom::Document& document, style::StyleComputer& styles, DocumentHost& host);
    ~PageLayout();

    // The viewport in CSS px (the initial containing block); lays out again when it changes.
    void setViewport(float width, float height);
    // The box tree changed (a natural size, a frame's document): the next update() builds and
    // lays out the tree again.
    void invalidate() { pending_ = style::StyleDamage::Tree; }
    // The fonts text is shaped in (the host's) changed (a web font arrived): the next update()
    // lays the tree out again, its text measured afresh, without building it again.
    void fontsChanged() { pending_ = style::maxDamage(pending_, style::StyleDamage::Layout); }
    // A change of the document: children, text, and attributes layout reads (src, colspan,
    // value...) change the box tree; a class, id, style, data-* or aria-* attribute only
    // restyles, and what the restyle changed decides at the next update().
    void mutated(const dom::Mutation& mutation);
    bool needsLayout() const { return pending_ != style::StyleDamage::None; }
    // Restyles (styles.updateStyle()) and brings the layout up to date with what changed
    // (StyleDamage.h): after invalidate() or a restyle that changes which boxes there are, the
    // tree is built and laid out again; after one that changes layout, the kept tree is laid
    // out again (only the subtrees the changed boxes can move, when each lies in an absolutely
    // positioned box or in a box of fixed size that clips its overflow, no box is sticky and
    // nothing is scrolled; else all of it); after one that changes painting only, the kept boxes
    // take their new styles and keep their geometry (their ink overflow measured again for shadows,
    // outlines and filters, and the snap containers found again after a change of scroll
    // snapping). Answers what it did (None: nothing changed). `stop`, when given, is
    // asked every few hundred elements restyled, after the restyle, after the tree is built and
    // every few hundred boxes laid out: true ends the pass there with no tree (root() is null) and
    // the layout still needed, so that the next update() restyles what was left, then builds and
    // lays out the whole tree.
    style::StyleDamage update(const std::function<bool()>& stop = {});

    // The root box (the initial containing block's child, the root element's box), or null
    // when the document has no root element or it has no box. Valid until the next update().
    Box* root() const { return root_.get(); }
    // The principal box of an element or text node (null: none, e.g. display: none).
    Box* boxFor(const dom::Node& node) const;

    // getBoundingClientRect and getClientRects in page coordinates (CSSOM View 6): the border
    // boxes of an element's boxes (an inline box: one per line piece; text: its fragments),
    // each the bounds of its rect through its own and its ancestors' transforms.
    // Empty: the node has no box.
    std::vector<Rect> clientRects(const dom::Node& node) const;
    // The page point `at` in `box`'s own coordinates (from its border-box corner), its and its
    // ancestors' transforms undone, as hit testing maps a point; a fixed box stands where the
    // page's scroll `pageScroll` leaves it. Nullopt: a transform on the way flattens the box.
    std::optional<Point> pointInBox(const Box& box, Point at, Point pageScroll) const;
    Rect boundingClientRect(const dom::Node& node) const;
    // The scroll size of the page (the root's scrollable overflow, at least the viewport).
    Size contentSize() const;

    size_t boxCount() const { return boxCount_; }
    // For tests and benchmarks: how many updates laid out only the subtrees a change could
    // move (the rest of the tree kept) rather than the whole page.
    size_t boundedLayoutCount() const { return boundedLayouts_; }
    // For tests: how many boxes the latest whole-page layout laid out (a box laid out twice
    // counts twice).
    size_t boxLayoutCount() const { return boxLayouts_; }

    // --- Scroll containers (boxes whose overflow is hidden, scroll or auto; the root's and
    // the body's overflow scroll the page instead) ---
    // An element's scroll offset and the most it may be (0, 0 for what does not scroll).
    // Offsets are kept by element across layouts, clamped to what the new layout allows.
    Point scrollOffset(const dom::Node& element) const;
    Point maxScrollOffset(const dom::Node& element) const;
    // Moves an element's contents to `offset`, clamped; false when nothing moved (not a scroll
    // container, or there already). Paint, hit tests and geometry see it at once.
    bool setScrollOffset(const dom::Node& element, Point offset);
    // The page's own scroll, which sticky boxes outside any scroll container stick against.
    void setPageScroll(Point scroll);
    // The element's innermost scroll container ancestor's element (null: the page scrolls it).
    const dom::Node* scrollContainerOf(const dom::Node& element) const;
    // The elements of the scroll containers that snap (scroll-snap-type other than none), in
    // tree order, as the latest layout found them.
    const std::vector<const dom::Node*>& snapContainers() const { return snapContainers_; }

  private:
    void build();
    void layOut(const std::function<bool()>& stop);
    // Lays out again only the subtrees that hold what changed (relayoutBoundary()); false
    // when that cannot be shown to equal a whole layout, for the caller to lay out the page.
    bool layOutBounded(const std::vector<Box*>& changed, const std::function<bool()>& stop);
    static constexpr size_t kMaxBoundedChanges = 64;
    // How many box layouts a pass over this tree does in full (LayoutContext::layoutBudget).
    size_t layoutBudget() const;
    void drop();
    void applyScrollOffsets();
    void applyStickyOffsets();
    void measureInkOverflow();

    dom::Document& document_;
    style::StyleComputer& styles_;
    DocumentHost& host_;
    float viewportWidth_ = 0, viewportHeight_ = 0;
    style::StyleDamage pending_ = style::StyleDamage::Tree;
    std::unique_ptr<Box> root_;
    std::unordered_map<const dom::Node*, Box*> boxes_;
    size_t boxCount_ = 0;
    size_t boundedLayouts_ = 0;
    size_t boxLayouts_ = 0;
    std::unordered_map<uint32_t, Point>
        scrollOffsets_;              // by node id: a node's memory may be reused
    std::vector<Box*> stickyBoxes_;  // in tree order, outer ones first
    std::vector<const dom::Node*> snapContainers_;
    Point pageScroll_;
};

// Whether a box is a scroll container: a block box (not the root's, nor the body's when the
// root passes its overflow on to the viewport) whose overflow is hidden, scroll or auto.
bool isScrollContainer(const Box& box);

}  // namespace platform::web::layout
