/*
 * Answers questions about a box from its type, its style and its parent, and resets what layout
 * has written into it. The formatting context test builds on the float, out-of-flow and
 * block-level tests, so a change to one of those carries through to it. Page coordinates are not
 * stored but summed on request along the parent links that appendChild sets. Clearing drops
 * geometry only: the children, text, natural sizes and paintCache stay, so the same tree can be
 * laid out again.
 */
#include "platform/web/layout/Box.h"

#include "platform/web/dom/Node.h"

namespace platform::web::layout {

using style::Keyword;

bool Box::isOutOfFlow() const {
    if (type != BoxType::Block && type != BoxType::Replaced) return false;
    return style->position == Keyword::Absolute || style->position == Keyword::Fixed;
}

bool Box::isBlockLevel() const {
    switch (type) {
        case BoxType::Inline:
        case BoxType::Text:
        case BoxType::LineBreak:
            return false;
        default:
            break;
    }
    // Only Block and Replaced boxes get this far; a display not listed, such as table-cell, counts
    // as block-level.
    switch (style->display) {
        case Keyword::Inline:
        case Keyword::InlineBlock:
        case Keyword::InlineFlex:
        case Keyword::InlineTable:
        case Keyword::InlineGrid:
        case Keyword::WebkitInlineBox:
            return false;
        default:
            return true;
    }
}

bool Box::isAtomicInline() const {
    if (type == BoxType::Replaced) return !isBlockLevel();
    if (type != BoxType::Block) return false;
    return !isBlockLevel();
}

bool Box::establishesBlockFormattingContext() const {
    if (type != BoxType::Block) return false;
    // A box without a parent returns here, which lets the flex or grid test below use parent
    // without checking it.
    if (!parent || isFloating() || isOutOfFlow() || isAtomicInline()) return true;
    switch (style->display) {
        case Keyword::FlowRoot:
        case Keyword::TableCell:
        case Keyword::TableCaption:
        case Keyword::Flex:
        case Keyword::InlineFlex:
        case Keyword::Grid:
        case Keyword::InlineGrid:
        case Keyword::WebkitBox:
        case Keyword::WebkitInlineBox:
        case Keyword::Table:
        case Keyword::InlineTable:
            return true;
        default:
            break;
    }
    // Flex items, buttons and the boxes that clip their overflow lay out their insides on their
    // own.
    if (parent->isFlexOrGridContainer() || isButton()) return true;
    return style->overflowX != Keyword::Visible && style->overflowX != Keyword::Clip;
}

bool Box::isButton() const {
    return type == BoxType::Block && node && !anonymous && !isMarker &&
           pseudo == style::PseudoElement::None && node->localName() == "button";
}

Point Box::absolutePosition() const {
    Point p;
    // Starts with the box's own offset: x offsets of 3, 5 and 10 up to the root give 18.
    for (const Box* b = this; b; b = b->parent) {
        p.x += b->offset.x;
        p.y += b->offset.y;
    }
    return p;
}

Rect Box::absoluteRect() const {
    Point p = absolutePosition();
    return {p.x, p.y, borderBoxWidth(), borderBoxHeight()};
}

const Box* canvasBackgroundBox(const Box& root) {
    const auto& s = *root.style;
    // currentColor counts as a colour whatever alpha is stored beside it.
    bool hasBackground = s.backgroundColor.rgba.a > 0 || s.backgroundColor.isCurrentColor;
    for (size_t i = 0; !hasBackground && i < s.backgroundImage.size(); ++i)
        hasBackground = s.backgroundImage[i].type != style::Image::Type::None;
    if (hasBackground || !root.node || root.node->localName() != "html") return &root;
    for (const auto& child : root.children) {
        if (child->type == BoxType::Block && child->node && !child->anonymous &&
            child->pseudo == style::PseudoElement::None && child->node->localName() == "body")
            return child.get();
    }
    return &root;
}

Box* Box::appendChild(std::unique_ptr<Box> child) {
    // Must come before the push, which moves from child and leaves it null.
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

void Box::clearLayout() {
    offset = {};
    contentWidth = contentHeight = contentsHeight = 0;
    margin = border = padding = {};
    collapsedBorder.reset();
    // NaN means no baseline, whereas 0 would put one at the border box's top edge.
    firstBaseline = lastBaseline = NAN;
    lines.clear();
    scrollableOverflow = {};
    inkOverflow = kEverywhere;
    scrollOffset = stickyOffset = staticPosition = {};
    staticAtRight = false;
    // Makes valid false, so that layoutBox does not take the zeroed geometry for a result worth
    // keeping.
    lastLayout = {};
}

void Box::clearSubtreeLayout() {
    // An explicit stack keeps deep trees off the call stack; the visiting order is free, since
    // clearLayout touches one box alone.
    std::vector<Box*> stack{this};
    while (!stack.empty()) {
        Box* box = stack.back();
        stack.pop_back();
        box->clearLayout();
        for (auto& child : box->children)
            stack.push_back(child.get());
    }
}

}  // namespace platform::web::layout
