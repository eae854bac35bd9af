#include "platform/web/layout/PageLayout.h"

#include <algorithm>

#include "platform/web/dom/Node.h"
#include "platform/web/layout/BoxTransform.h"
#include "platform/web/layout/BoxTreeBuilder.h"
#include "platform/web/layout/FormattingContext.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web::layout {

PageLayout::PageLayout(dom::Document& document,
                       style::StyleComputer& styles,
                       NaturalSizeFunction natural)
    : document_(document), styles_(styles), natural_(std::move(natural)) {}

PageLayout::~PageLayout() = default;

void PageLayout::setViewport(float width, float height) {
    width = std::clamp(width, 0.f, style::kMaxLengthPx);
    height = std::clamp(height, 0.f, style::kMaxLengthPx);
    if (width == viewportWidth_ && height == viewportHeight_) return;
    viewportWidth_ = width;
    viewportHeight_ = height;
    dirty_ = true;
}

void PageLayout::update() {
    if (!dirty_) return;
    dirty_ = false;
    styles_.updateStyle();
    boxes_.clear();
    std::shared_ptr<void> paintCache = root_ ? std::move(root_->paintCache) : nullptr;
    root_.reset();
    BoxTree tree = buildBoxTree(document_, styles_, natural_);
    root_ = std::move(tree.root);
    boxes_ = std::move(tree.boxes);
    boxCount_ = tree.boxCount;
    if (!root_) return;
    root_->paintCache = std::move(paintCache);
    LayoutContext context(viewportWidth_, viewportHeight_);
    context.quirksMode = document_.quirksMode();
    // The initial containing block (CSS 2.1 10.1): the viewport, its height definite.
    layoutBox(*root_, ContainingBlock{viewportWidth_, viewportHeight_}, context);
    root_->offset = {root_->margin.left, root_->margin.top};
    positionOutOfFlowBoxes(*root_, context);
}

Box* PageLayout::boxFor(const dom::Node& node) const {
    auto it = boxes_.find(&node);
    return it == boxes_.end() ? nullptr : it->second;
}

namespace {

// The block container whose lines hold an inline-level box's pieces.
const Box* pageLineContainer(const Box& box) {
    const Box* b = box.parent;
    while (b && b->type == BoxType::Inline)
        b = b->parent;
    return b;
}

// The rects mapped through the transforms of `from` and its ancestors, innermost first (CSSOM
// View: the client rects of a transformed box are the bounds of its transformed border box).
void pageApplyTransforms(const Box* from, std::vector<Rect>& rects) {
    for (const Box* b = from; b; b = b->parent) {
        if (!hasTransform(*b)) continue;
        const Affine t = boxTransform(*b, b->absolutePosition());
        for (Rect& r : rects)
            r = transformedBounds(t, r);
    }
}

}  // namespace

std::vector<Rect> PageLayout::clientRects(const dom::Node& node) const {
    std::vector<Rect> rects;
    const Box* box = boxFor(node);
    if (!box) return rects;
    if (box->type == BoxType::Inline || box->type == BoxType::Text ||
        box->type == BoxType::LineBreak) {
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
        pageApplyTransforms(container, rects);
        return rects;
    }
    rects.push_back(box->absoluteRect());
    pageApplyTransforms(box, rects);
    return rects;
}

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
