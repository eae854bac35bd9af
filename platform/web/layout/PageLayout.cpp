/*
 * Keeps a document's box tree styled, laid out and scrolled, and answers geometry questions from
 * it, such as client rects, a point within a box and scroll positions. update() restyles first,
 * then does the work the collected damage calls for: measuring ink, laying out a few subtrees,
 * laying out the whole tree, or building a new one. Scrolling is written into the boxes' own
 * offsets after layout and sticky boxes are moved after that; the box records what was applied, so
 * it can be undone. scrollOffsets_ outlives the tree and restores positions after a rebuild. After
 * a stopped pass the tree is gone, and boxFor() finds no box until update() succeeds.
 */
#include "platform/web/layout/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/web/dom/DocumentHost.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/BoxTransform.h"
#include "platform/web/layout/BoxTreeBuilder.h"
#include "platform/web/layout/FormattingContext.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/WebFonts.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web::layout {

PageLayout::PageLayout(dom::Document& document, style::StyleComputer& styles, DocumentHost& host)
    : document_(document), styles_(styles), host_(host) {}

PageLayout::~PageLayout() = default;

void PageLayout::setViewport(float width, float height) {
    width = std::clamp(width, 0.f, style::kMaxLengthPx);
    height = std::clamp(height, 0.f, style::kMaxLengthPx);
    // Compared after clamping, so two sizes beyond the same limit count as equal and cause no new
    // layout.
    if (width == viewportWidth_ && height == viewportHeight_) return;
    viewportWidth_ = width;
    viewportHeight_ = height;
    // Raises the pending damage without lowering it: a Tree already pending stays. The layout
    // itself waits for the next update().
    pending_ = style::maxDamage(pending_, style::StyleDamage::Layout);
}

namespace {

// Attributes that nothing but selectors and the cascade read.
bool pageRestylesOnly(const std::string& attribute) {
    return attribute == "class" || attribute == "id" || attribute == "style" ||
           attribute.starts_with("data-") || attribute.starts_with("aria-");
}

}  // namespace

void PageLayout::mutated(const dom::Mutation& mutation) {
    // The restyle in update() reports its own damage for these attributes, so the tree is kept
    // unless that damage asks for a new one. Other mutations go to invalidate().
    if (mutation.kind == dom::Mutation::Kind::Attribute && pageRestylesOnly(mutation.name)) return;
    invalidate();
}

// Returns the damage that was handled, also when a stop cut the work short, so a caller can't take
// a Layout or Tree result as proof that a tree exists.
style::StyleDamage PageLayout::update(const std::function<bool()>& stop) {
    using style::StyleDamage;
    // Its text in the host's fonts (none: the thread's).
    FontSetScope fonts(host_.fonts());
    if (!styles_.updateStyle(stop)) {
        // Half restyled: the next update restyles and builds everything.
        styles_.takeDamage();
        // The style damage just taken can be thrown away, because this leaves pending_ at Tree.
        drop();
        return StyleDamage::Tree;
    }
    // Only what the restyle changed needs laying out (not a new viewport, nor a new tree).
    const bool restyleOnly = pending_ < StyleDamage::Layout;
    StyleDamage damage = style::maxDamage(pending_, styles_.takeDamage());
    // Cleared before the work starts, since a drop() further down sets it back to Tree for the
    // next update().
    pending_ = StyleDamage::None;
    if (damage == StyleDamage::None) return damage;
    std::vector<Box*> changed;
    // Gives the existing boxes their new styles and collects the changed ones for layOutBounded().
    // It can raise the damage, even to Tree, so the choice of work below has to come after it.
    // With Tree damage it is skipped, as those boxes are about to be replaced.
    if (root_ && damage < StyleDamage::Tree)
        damage = style::maxDamage(damage, restyleBoxTree(*root_, &changed));
    // From here the boxes may carry new styles over old geometry, so a stop can't simply leave
    // them as they are.
    if (damage >= StyleDamage::Layout && stop && stop()) {
        drop();
        return damage;
    }
    if (damage == StyleDamage::Tree) {
        build();
        if (root_ && stop && stop()) {
            drop();
            return damage;
        }
        if (root_) layOut(stop);
    } else if (root_ && damage == StyleDamage::Layout) {
        // True also covers a bounded layout that was stopped and has already dropped the tree, so
        // root_ must not be touched after it.
        if (restyleOnly && layOutBounded(changed, stop)) return damage;
        // A bounded attempt may have laid out some subtrees before giving up, so the whole layout
        // starts from a cleared tree.
        root_->clearSubtreeLayout();
        layOut(stop);
    } else if (root_ && (damage == StyleDamage::Overflow || damage == StyleDamage::Snap)) {
        // (Which containers snap is read again with the scroll offsets.)
        measureInkOverflow();
    }
    return damage;
}

// An ended pass leaves no tree, and the next update() builds it afresh.
void PageLayout::drop() {
    // boxes_, stickyBoxes_ and root_ go together, as the first two point at boxes of the tree.
    // scrollOffsets_ is left alone: it is keyed by node id, and the next layout restores positions
    // from it.
    boxes_.clear();
    root_.reset();
    boxCount_ = 0;
    stickyBoxes_.clear();
    snapContainers_.clear();
    pending_ = style::StyleDamage::Tree;
}

void PageLayout::build() {
    boxes_.clear();
    // Carries the paint cache from the old root to the new one. It has to be taken before root_ is
    // reset, and is lost if the new tree has no root or if drop() ran in between.
    std::shared_ptr<void> paintCache = root_ ? std::move(root_->paintCache) : nullptr;
    root_.reset();
    boxCount_ = 0;
    stickyBoxes_.clear();  // of the tree just dropped
    snapContainers_.clear();
    BoxTree tree = buildBoxTree(document_, styles_, &host_);
    root_ = std::move(tree.root);
    boxes_ = std::move(tree.boxes);
    boxCount_ = tree.boxCount;
    if (root_) root_->paintCache = std::move(paintCache);
}

// The limit on layouts in one pass grows in step with the box count, above a fixed minimum, and so
// needs boxCount_ from the current tree.
size_t PageLayout::layoutBudget() const {
    return LayoutContext::kMinLayoutBudget + LayoutContext::kLayoutsPerBox * boxCount_;
}

// Needs root_ to be set; update() checks that. A stop during either phase drops the tree, so root_
// may be null on return.
void PageLayout::layOut(const std::function<bool()>& stop) {
    LayoutContext context(viewportWidth_, viewportHeight_);
    context.quirksMode = document_.quirksMode();
    // Points at the caller's function, so the context must not outlive this call.
    context.stop = stop ? &stop : nullptr;
    context.layoutBudget = layoutBudget();
    // The initial containing block (CSS 2.1 10.1): the viewport, its height definite.
    layoutBox(*root_, ContainingBlock{viewportWidth_, viewportHeight_}, context);
    boxLayouts_ = context.layouts;
    if (context.stopped) return drop();
    // The root has no parent to place it, so its margins do. This comes before the out-of-flow
    // boxes are positioned.
    root_->offset = {root_->margin.left, root_->margin.top};
    positionOutOfFlowBoxes(*root_, context);
    if (context.stopped) return drop();
    // Last, because layout yields unscrolled positions, and the scroll ranges depend on the
    // overflow it measured.
    applyScrollOffsets();
}

// Lays out just the subtrees around the changed boxes. False means the caller must lay out the
// whole tree, even if some subtrees were already done. True means finished, or stopped with the
// tree dropped.
bool PageLayout::layOutBounded(const std::vector<Box*>& changed,
                               const std::function<bool()>& stop) {
    // Sticky boxes and scrolled contents stand where the whole page's positions put them.
    if (changed.empty() || changed.size() > kMaxBoundedChanges || !stickyBoxes_.empty())
        return false;
    for (const auto& [id, offset] : scrollOffsets_) {
        if (offset.x != 0 || offset.y != 0) return false;
    }
    std::vector<Box*> tops;
    for (Box* box : changed) {
        Box* top = relayoutBoundary(*box);
        // One changed box without a boundary is enough to need the whole layout.
        if (!top) return false;
        tops.push_back(top);
    }
    // A top inside another is laid out with it.
    std::vector<Box*> outer;
    // Keeps the outermost tops, once each. With tops A, B, A and B inside A, the first A has no
    // listed ancestor and is kept, B finds A above it and is skipped, and the second A is already
    // in outer.
    for (Box* top : tops) {
        bool inside = false;
        for (const Box* a = top; a && !inside; a = a->parent)
            inside = a != top && std::find(tops.begin(), tops.end(), a) != tops.end();
        if (!inside && std::find(outer.begin(), outer.end(), top) == outer.end())
            outer.push_back(top);
    }
    LayoutContext context(viewportWidth_, viewportHeight_);
    context.quirksMode = document_.quirksMode();
    context.stop = stop ? &stop : nullptr;
    context.layoutBudget = layoutBudget();
    for (Box* top : outer) {
        if (!relayoutSubtree(*root_, *top, context)) return false;
        if (context.stopped) {
            drop();
            return true;
        }
    }
    // The saved offsets are zero here, but the restyle may have changed which boxes are sticky or
    // snap, so the walk gathers both lists again.
    applyScrollOffsets();
    ++boundedLayouts_;
    return true;
}

Box* PageLayout::boxFor(const dom::Node& node) const {
    auto it = boxes_.find(&node);
    return it == boxes_.end() ? nullptr : it->second;
}

namespace {

// The block container whose lines hold an inline-level box's pieces.
const Box* pageLineContainer(const Box& box) {
    // Climbs past nested inline boxes: for text in a span in a link in a paragraph, it passes the
    // span and the link and gives the paragraph. Null if no such ancestor exists.
    const Box* b = box.parent;
    while (b && b->type == BoxType::Inline)
        b = b->parent;
    return b;
}

// The rects mapped through the transforms of `from` and its ancestors, innermost first (CSSOM
// View: the client rects of a transformed box are the bounds of its transformed border box).
void pageApplyTransforms(const Box* from, std::vector<Rect>& rects) {
    // Bounds are taken again at each transformed level, so they can grow. A 100 px square turned
    // 45 degrees has bounds 141.4 px wide; a second 45 degrees on an ancestor gives 200 px, though
    // the square itself is back to 100.
    for (const Box* b = from; b; b = b->parent) {
        if (!hasTransform(*b)) continue;
        const Affine t = boxTransform(*b, b->absolutePosition());
        for (Rect& r : rects)
            r = transformedBounds(t, r);
    }
}

}  // namespace

// Takes a point on the page to a point measured from the box's own corner, undoing the transforms
// on the way. Gives nothing if one of them can't be inverted, such as a scale to zero.
std::optional<Point> PageLayout::pointInBox(const Box& box, Point at, Point pageScroll) const {
    std::vector<const Box*> chain;
    for (const Box* b = &box; b; b = b->parent)
        chain.push_back(b);
    // One fixed box in the chain, the box itself included, makes the whole chain stand in the
    // viewport, so the page scroll is taken off once. A point at y 500 with the page scrolled by
    // 300 becomes y 200.
    for (const Box* b : chain) {
        if (b->style && b->style->position == style::Keyword::Fixed) {
            at = {at.x - pageScroll.x, at.y - pageScroll.y};
            break;
        }
    }
    // Outermost first: the point is taken into each transformed box in turn.
    for (size_t i = chain.size(); i-- > 0;) {
        const Box& b = *chain[i];
        if (b.type == BoxType::Inline || !hasTransform(b)) continue;
        const std::optional<Affine> inverse = boxTransform(b, b.absolutePosition()).inverse();
        if (!inverse) return std::nullopt;
        at = inverse->apply(at.x, at.y);
    }
    const Point corner = box.absolutePosition();
    return Point{at.x - corner.x, at.y - corner.y};
}

// One rect for each piece of an inline box or fragment of text, and a single border box for the
// rest. Empty if the node has no box.
std::vector<Rect> PageLayout::clientRects(const dom::Node& node) const {
    std::vector<Rect> rects;
    const Box* box = boxFor(node);
    if (!box) return rects;
    if (box->type == BoxType::Inline || box->type == BoxType::Text ||
        box->type == BoxType::LineBreak) {
        // Pieces and fragments are stored in the coordinates of the block container that holds the
        // lines, not of the inline parent.
        const Box* container = pageLineContainer(*box);
        if (!container) return rects;
        Point c = container->absolutePosition();
        for (const auto& line : container->lines) {
            if (box->type == BoxType::Inline) {
                for (const auto& piece : line.inlineBoxes) {
                    if (piece.box == box)
                        rects.push_back({c.x + piece.x, c.y + piece.y, piece.width, piece.height});
                }
            } else {
                for (const auto& fragment : line.fragments) {
                    if (fragment.box == box) {
                        rects.push_back(
                            {c.x + fragment.x, c.y + fragment.y, fragment.width, fragment.height});
                    }
                }
            }
        }
        // An empty inline box on no line (beside nothing but collapsed white space) stands,
        // empty, where its line would have started.
        if (rects.empty() && box->type == BoxType::Inline) {
            const Point p = box->absolutePosition();
            rects.push_back({p.x, p.y, 0, 0});
        }
        // Starts at the container, so a transform set on the inline box itself, or on inline boxes
        // around it, is not applied.
        pageApplyTransforms(container, rects);
        return rects;
    }
    rects.push_back(box->absoluteRect());
    pageApplyTransforms(box, rects);
    return rects;
}

// The union of clientRects(), or a zero rect when there are none. A rect of no size still
// stretches the union: {0, 0, 50, 10} and an empty one at (80, 0) give a width of 80.
Rect PageLayout::boundingClientRect(const dom::Node& node) const {
    std::vector<Rect> rects = clientRects(node);
    if (rects.empty()) return {};
    Rect r = rects.front();
    for (size_t i = 1; i < rects.size(); ++i) {
        float x0 = std::min(r.x, rects[i].x), y0 = std::min(r.y, rects[i].y);
        float x1 = std::max(r.right(), rects[i].right());
        float y1 = std::max(r.bottom(), rects[i].bottom());
        r = {x0, y0, x1 - x0, y1 - y0};
    }
    return r;
}

// At least the viewport. With a viewport 800 wide and a root at x 8, 784 wide with a right margin
// of 8, the box ends at 800; overflow reaching 1000 from the root's corner makes the page 1008
// wide.
Size PageLayout::contentSize() const {
    Size size{viewportWidth_, viewportHeight_};
    if (!root_) return size;
    Point p = root_->absolutePosition();
    const Rect& o = root_->scrollableOverflow;
    size.width = std::max(
        {size.width, p.x + root_->borderBoxWidth() + root_->margin.right, p.x + o.right()});
    size.height = std::max(
        {size.height, p.y + root_->borderBoxHeight() + root_->margin.bottom, p.y + o.bottom()});
    return size;
}

}  // namespace platform::web::layout

namespace platform::web::layout {

using style::Keyword;

// Hidden counts as scrolling here, since Visible and Clip alone are ruled out. The root has no
// parent and is excluded: its overflow belongs to the page.
bool isScrollContainer(const Box& box) {
    if (box.type != BoxType::Block || !box.parent || box.anonymous) return false;
    auto scrolls = [](Keyword o) { return o != Keyword::Visible && o != Keyword::Clip; };
    const auto& s = *box.style;
    if (!scrolls(s.overflowX) && !scrolls(s.overflowY)) return false;
    // The body's overflow goes to the viewport when the root's is visible.
    const Box& root = *box.parent;
    if (!root.parent && box.node && box.node->isElement() && box.node->localName() == "body" &&
        root.style->overflowX == Keyword::Visible && root.style->overflowY == Keyword::Visible)
        return false;
    return true;
}

namespace {

// The largest offset on each axis. Overflow ending at 500 over a padding box ending at 300 gives
// 200; content that fits gives 0. Scrolling moves the contents but leaves scrollableOverflow as it
// was, so the range does not depend on the current offset.
Point scrollRange(const Box& box) {
    const Rect pad = box.paddingBoxRect();
    const Rect& o = box.scrollableOverflow;
    auto range = [](float v) {
        return std::isfinite(v) ? std::clamp(v, 0.f, style::kMaxLengthPx) : 0.f;
    };
    return {range(o.right() - pad.right()), range(o.bottom() - pad.bottom())};
}

bool makesAbsoluteContainingBlock(const Box& box) {
    const auto& s = *box.style;
    return s.position != Keyword::Static || s.transform || !s.translate.none || !s.rotate.none ||
           !s.scale.none;
}

bool makesFixedContainingBlock(const Box& box) {
    const auto& s = *box.style;
    return s.transform || !s.translate.none || !s.rotate.none || !s.scale.none;
}

// Moves what a scroll container holds by -delta: its lines, its children, but for the
// out-of-flow descendants whose containing block lies outside it (those stay where they are).
void shiftContents(Box& container, Point delta) {
    for (LineBox& line : container.lines) {
        line.x -= delta.x;
        line.y -= delta.y;
        // The line's ink rect is in the same coordinates as its fragments and must move with them,
        // or painting would skip lines by their old place.
        line.inkOverflow.x -= delta.x;
        line.inkOverflow.y -= delta.y;
        for (LineFragment& f : line.fragments) {
            f.x -= delta.x;
            f.y -= delta.y;
        }
        for (InlineBoxFragment& piece : line.inlineBoxes) {
            piece.x -= delta.x;
            piece.y -= delta.y;
        }
    }
    const bool absInside = makesAbsoluteContainingBlock(container);
    const bool fixedInside = makesFixedContainingBlock(container);
    // (box, whether an absolute containing block lies between it and the container)
    std::vector<std::pair<Box*, bool>> stack;
    for (auto& child : container.children) {
        Box& c = *child;
        const bool escapes = (c.style->position == Keyword::Fixed && !fixedInside) ||
                             (c.style->position == Keyword::Absolute && !absInside);
        // A direct child held by a block outside the container keeps its offset, and its whole
        // subtree stays with it.
        if (escapes && c.isOutOfFlow()) continue;
        c.offset.x -= delta.x;
        c.offset.y -= delta.y;
        // A container that holds fixed boxes also holds absolute ones, so nothing deeper can
        // escape and the walk below isn't needed.
        if (!fixedInside) stack.push_back({&c, absInside});
    }
    // Deeper out-of-flow boxes that escape the container stay put: their parents moved.
    while (!stack.empty()) {
        auto [box, contained] = stack.back();
        stack.pop_back();
        // Once a positioned or transformed box lies on the way down, absolute boxes below it move
        // with it. Fixed ones are stopped by a transform alone, checked next.
        const bool containedBelow = contained || makesAbsoluteContainingBlock(*box);
        if (makesFixedContainingBlock(*box)) continue;
        for (auto& child : box->children) {
            Box& c = *child;
            if (c.isOutOfFlow() && (c.style->position == Keyword::Fixed || !containedBelow)) {
                // An ancestor moved by -delta, so adding delta cancels it: with a delta of 40 the
                // parent goes up 40 and this box down 40 within it. Its own descendants follow it,
                // which is why the walk doesn't go further here.
                c.offset.x += delta.x;
                c.offset.y += delta.y;
                continue;
            }
            if (c.type == BoxType::Block || c.type == BoxType::Inline)
                stack.push_back({&c, containedBelow});
        }
    }
}

// Moves the contents by the difference from the offset already built into them: from 30 to 50 they
// move by 20. Applying the same offset again does nothing. The offset is not clamped here, so
// callers do that first.
void applyScroll(Box& box, Point offset) {
    const Point delta{offset.x - box.scrollOffset.x, offset.y - box.scrollOffset.y};
    if (delta.x == 0 && delta.y == 0) return;
    shiftContents(box, delta);
    box.scrollOffset = offset;
}

// With a range of (200, 600), an offset of (-10, 900) becomes (0, 600). A value that isn't finite
// becomes 0.
Point clampScroll(const Box& box, Point offset) {
    const Point most = scrollRange(box);
    auto clamp = [](float v, float hi) { return std::isfinite(v) ? std::clamp(v, 0.f, hi) : 0.f; };
    return {clamp(offset.x, most.x), clamp(offset.y, most.y)};
}

// Marker, pseudo-element and anonymous boxes may carry a node without being its main box, and must
// not take the scroll offset saved under that node's id.
bool isElementBox(const Box& box) {
    return box.node && !box.anonymous && !box.isMarker && box.pseudo == style::PseudoElement::None;
}

}  // namespace

// Walks the tree to put the saved offsets back and to gather the sticky boxes and snap containers
// afresh. Running it again on an unchanged tree moves nothing, as applyScroll() works from
// differences.
void PageLayout::applyScrollOffsets() {
    std::unordered_map<uint32_t, Point> kept;
    stickyBoxes_.clear();
    snapContainers_.clear();
    if (root_) {
        std::vector<Box*> stack{root_.get()};
        while (!stack.empty()) {
            Box* box = stack.back();
            stack.pop_back();
            if (isElementBox(*box) && isScrollContainer(*box)) {
                auto it = scrollOffsets_.find(box->node->id());
                if (it != scrollOffsets_.end()) {
                    const Point offset = clampScroll(*box, it->second);
                    applyScroll(*box, offset);
                    // Clamped for good, as a browser keeps it when the content shrinks.
                    kept[box->node->id()] = offset;
                }
                if (box->style->scrollSnapType.bits) snapContainers_.push_back(box->node);
            }
            if (box->style->position == Keyword::Sticky &&
                (box->type == BoxType::Block || box->type == BoxType::Replaced))
                stickyBoxes_.push_back(box);
            // Pushed last to first so that boxes are visited in tree order. An outer sticky box
            // thus comes before one inside it, and applyStickyOffsets() reads the inner one's
            // position after the outer has moved.
            for (size_t i = box->children.size(); i-- > 0;)
                stack.push_back(box->children[i].get());
        }
    }
    // Drops the offsets of elements that no longer have a scroll container box.
    scrollOffsets_ = std::move(kept);
    applyStickyOffsets();
}

// Ink overflow measured as a whole layout measures it: before the contents are scrolled and
// the sticky boxes moved (which later move without measuring it again).
void PageLayout::measureInkOverflow() {
    // stickyOffset is zeroed along with the move, because applyStickyOffsets() subtracts it again
    // to find the natural position.
    for (Box* box : stickyBoxes_) {
        box->offset.x -= box->stickyOffset.x;
        box->offset.y -= box->stickyOffset.y;
        box->stickyOffset = {};
    }
    std::vector<Box*> stack{root_.get()};
    while (!stack.empty()) {
        Box* box = stack.back();
        stack.pop_back();
        // Scrolls the box back to zero but leaves scrollOffsets_ untouched, from which
        // applyScrollOffsets() restores the position after measuring.
        if (box->scrollOffset.x != 0 || box->scrollOffset.y != 0) applyScroll(*box, {});
        for (const auto& child : box->children)
            stack.push_back(child.get());
    }
    computeInkOverflow(*root_);
    applyScrollOffsets();
}

Point PageLayout::scrollOffset(const dom::Node& element) const {
    const Box* box = boxFor(element);
    return box && isScrollContainer(*box) ? box->scrollOffset : Point{};
}

Point PageLayout::maxScrollOffset(const dom::Node& element) const {
    const Box* box = boxFor(element);
    return box && isScrollContainer(*box) ? scrollRange(*box) : Point{};
}

// Returns whether the contents moved. Asking for 900 with a range of 600 while already at 600
// gives false.
bool PageLayout::setScrollOffset(const dom::Node& element, Point offset) {
    Box* box = boxFor(element);
    if (!box || !isScrollContainer(*box)) return false;
    const Point clamped = clampScroll(*box, offset);
    // Saved even when nothing moves, so that the next layout finds it.
    scrollOffsets_[element.id()] = clamped;
    if (clamped.x == box->scrollOffset.x && clamped.y == box->scrollOffset.y) return false;
    applyScroll(*box, clamped);
    applyStickyOffsets();
    return true;
}

// Page scroll isn't written into the boxes, which stay in page coordinates; the sticky ones alone
// depend on it here. If either coordinate isn't finite, both become 0.
void PageLayout::setPageScroll(Point scroll) {
    if (!std::isfinite(scroll.x) || !std::isfinite(scroll.y)) scroll = {};
    if (scroll.x == pageScroll_.x && scroll.y == pageScroll_.y) return;
    pageScroll_ = scroll;
    applyStickyOffsets();
}

// The search starts at the parent, so an element that scrolls is not its own answer. Null means no
// box, or no scroll container above it but the page.
const dom::Node* PageLayout::scrollContainerOf(const dom::Node& element) const {
    const Box* box = boxFor(element);
    for (const Box* a = box ? box->parent : nullptr; a; a = a->parent) {
        if (isElementBox(*a) && isScrollContainer(*a)) return a->node;
    }
    return nullptr;
}

// Sticky positioning (CSS Position 3 section 3.4): the box moves within its containing block
// to keep its insets from the edges of its nearest scroll container's scrollport (the
// viewport for the page).
void PageLayout::applyStickyOffsets() {
    for (Box* box : stickyBoxes_) {
        // Takes off the earlier shift to get the natural position; without this, repeated calls
        // would add up.
        const Point applied = box->stickyOffset;
        Point pos = box->absolutePosition();
        pos = {pos.x - applied.x, pos.y - applied.y};
        const float w = box->borderBoxWidth(), h = box->borderBoxHeight();
        Rect view{pageScroll_.x, pageScroll_.y, viewportWidth_, viewportHeight_};
        for (const Box* a = box->parent; a; a = a->parent) {
            if (isScrollContainer(*a)) {
                const Point p = a->absolutePosition();
                const Rect pad = a->paddingBoxRect();
                view = {p.x + pad.x, p.y + pad.y, pad.width, pad.height};
                break;
            }
        }
        // Inline parents are skipped, as the nearest box that isn't inline bounds the movement.
        const Box* cbBox = box->parent;
        while (cbBox && cbBox->type == BoxType::Inline)
            cbBox = cbBox->parent;
        Rect cb = view;
        if (cbBox) {
            const Point p = cbBox->absolutePosition();
            const Rect content = cbBox->contentBoxRect();
            cb = {p.x + content.x, p.y + content.y, content.width, content.height};
        }
        const auto& s = *box->style;
        // Sides run top, right, bottom, left from 0 to 3. Percentages resolve against the
        // scrollport, and an auto inset puts no limit on its side.
        auto inset = [&](int side, float basis) -> std::optional<float> {
            const style::Length& l = s.inset[side];
            if (l.isAuto()) return std::nullopt;
            const float v = l.resolve(basis);
            return std::isfinite(v) ? std::optional<float>(v) : std::nullopt;
        };
        // Along one axis: how far the box moves from `start` (its natural edge) of `size`.
        auto axis = [](float start, float size, float viewStart, float viewEnd, float cbStart,
                       float cbEnd, float marginStart, float marginEnd, std::optional<float> near,
                       std::optional<float> far) {
            float move = 0;
            // Pulls the box back from the far edge, but not past the containing block's start.
            // With the view ending at 600, an inset of 10 and a box from 700 to 750, the limit is
            // -160; a containing block starting at 620 allows just -80.
            if (far) {
                const float limit = viewEnd - *far - (start + size);
                if (limit < 0) move = std::max(limit, std::min(0.f, cbStart + marginStart - start));
            }
            // Runs second so that the near edge wins when both insets can't be met. With the view
            // at 300, an inset of 10 and a box from 200 to 250, it wants 110, but a containing
            // block ending at 350 allows 100. The inner max keeps a box already past that end from
            // being pushed back.
            if (near) {
                const float want = viewStart + *near - start;
                if (want > move) {
                    move = std::min(want, std::max(move, cbEnd - marginEnd - (start + size)));
                }
            }
            return move;
        };
        Point offset;
        offset.y = axis(pos.y, h, view.y, view.bottom(), cb.y, cb.bottom(), box->margin.top,
                        box->margin.bottom, inset(0, view.height), inset(2, view.height));
        offset.x = axis(pos.x, w, view.x, view.right(), cb.x, cb.right(), box->margin.left,
                        box->margin.right, inset(3, view.width), inset(1, view.width));
        offset.x = std::clamp(offset.x, -style::kMaxLengthPx, style::kMaxLengthPx);
        offset.y = std::clamp(offset.y, -style::kMaxLengthPx, style::kMaxLengthPx);
        // Adds the change since the last call, not the full shift, as offset still includes the
        // old one. stickyOffset must then be set to match.
        box->offset.x += offset.x - applied.x;
        box->offset.y += offset.y - applied.y;
        box->stickyOffset = offset;
    }
}

}  // namespace platform::web::layout
