#pragma once
// The paint order's walk, shared by painting and hit testing: children in paint order, the
// layers of a block container's lines, and the boxes a page's root treats apart. Internal to
// painting/.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/layout/Box.h"
#include "platform/web/painting/PaintGeometry.h"
#include "platform/web/painting/StackingContext.h"

namespace platform::web::painting::painter_detail {

using layout::Box;
using layout::BoxType;
using layout::Point;
using layout::Rect;
using style::Keyword;

// The steps of CSS 2.1 appendix E that walk a stacking context's normal flow: block
// backgrounds and borders, then floats, then inline content (with replaced content, flex
// items painted atomically, and outlines).
enum class FlowPhase { Backgrounds, Floats, Foreground };

inline Point plus(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}

inline bool isVisible(const Box& box) {
    return box.style->inherited.visibility == Keyword::Visible;
}

// Calls visit(child) for the box's children in paint order (a flex or grid container's in
// order-modified document order; -webkit-box has no `order`), backwards with `reverse`; stops
// when visit returns true.
template <typename Visit>
inline bool forEachChild(const Box& box, bool reverse, Visit&& visit) {
    bool reordered = false;
    if (box.isFlexOrGridContainer() && !style::isLegacyFlexBoxDisplay(box.style->display)) {
        for (const auto& c : box.children) {
            if (c->style->order != 0) {
                reordered = true;
                break;
            }
        }
    }
    const size_t n = box.children.size();
    if (!reordered) {
        for (size_t i = 0; i < n; ++i) {
            if (visit(*box.children[reverse ? n - 1 - i : i])) return true;
        }
        return false;
    }
    std::vector<const Box*> ordered;
    ordered.reserve(n);
    for (const auto& c : box.children)
        ordered.push_back(c.get());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Box* a, const Box* b) { return a->style->order < b->style->order; });
    for (size_t i = 0; i < n; ++i) {
        if (visit(*ordered[reverse ? n - 1 - i : i])) return true;
    }
    return false;
}

// Which layer each box on a block container's lines paints with: the nearest box between it
// and the container that is a layer of its own (a positioned or stacking inline box, or the
// box itself), or the normal flow (null). Each box's answer is found once and kept for one
// paint or hit test, and each inline layer's items are listed once per container, so that
// nested inline boxes cost by their number, not by their depth times their pieces. A box's
// pieces lie on the lines of one container only. `steps`, when given, counts the parent links
// followed and the line items looked at.
class LineLayers {
  public:
    explicit LineLayers(size_t* steps) : steps_(steps) {}

    // A piece or fragment of a line: the line's index and the item's in its list.
    struct Item {
        uint32_t line;
        uint32_t index;
    };
    struct Items {
        std::vector<Item> pieces, fragments;  // by line, each line's in its order
    };

    const Box* owner(const Box& box, const Box& container) {
        count();
        if (&box == &container) return nullptr;
        if (box.parent == &container) return isLayer(box) ? &box : nullptr;
        path_.clear();
        const Box* found = nullptr;
        for (const Box* b = &box; b && b != &container; b = b->parent) {
            if (auto it = owners_.find(b); it != owners_.end()) {
                found = it->second;
                break;
            }
            count();
            path_.push_back(b);
        }
        for (size_t i = path_.size(); i-- > 0;) {
            if (isLayer(*path_[i])) found = path_[i];
            owners_.emplace(path_[i], found);
        }
        return found;
    }

    // The pieces and fragments of `container`'s lines that paint with the inline layer.
    const Items& itemsOf(const Box& container, const Box& layer) {
        auto [entry, fresh] = byContainer_.try_emplace(&container);
        if (fresh) {
            auto& byLayer = entry->second;
            for (uint32_t l = 0; l < container.lines.size(); ++l) {
                const layout::LineBox& line = container.lines[l];
                for (uint32_t i = 0; i < line.inlineBoxes.size(); ++i) {
                    const Box* piece = line.inlineBoxes[i].box;
                    if (const Box* o = piece ? owner(*piece, container) : nullptr)
                        byLayer[o].pieces.push_back({l, i});
                }
                for (uint32_t i = 0; i < line.fragments.size(); ++i) {
                    const Box* fragment = line.fragments[i].box;
                    if (const Box* o = fragment ? owner(*fragment, container) : nullptr)
                        byLayer[o].fragments.push_back({l, i});
                }
            }
        }
        auto found = entry->second.find(&layer);
        return found == entry->second.end() ? none_ : found->second;
    }

    // Whether `box` paints with the lines of `container` as the normal flow.
    bool inFlow(const Box& box, const Box& container) { return !owner(box, container); }

  private:
    void count() {
        if (steps_) ++*steps_;
    }

    size_t* steps_;
    std::unordered_map<const Box*, const Box*> owners_;
    std::unordered_map<const Box*, std::unordered_map<const Box*, Items>> byContainer_;
    std::vector<const Box*> path_;
    const Items none_;
};

// The items of one line in `items` (a list by line) starting at `from`: [from, end).
inline size_t lineEnd(const std::vector<LineLayers::Item>& items, size_t from) {
    size_t end = from;
    while (end < items.size() && items[end].line == items[from].line)
        ++end;
    return end;
}

// The block container whose lines hold an inline box's pieces.
inline const Box* lineContainer(const Box& inlineBox) {
    const Box* b = inlineBox.parent;
    while (b && b->type == BoxType::Inline)
        b = b->parent;
    return b;
}

// How far a relatively positioned inline box (and the inline boxes inside it) has moved from
// where its line put it: its offsets carry the move, its line pieces do not. `items` are its
// own items on the container's lines.
inline Point inlineLayerShift(const Box& layer,
                              const Box& container,
                              const LineLayers::Items& items,
                              Point offsetInContainer) {
    for (const LineLayers::Item& item : items.pieces) {
        const layout::InlineBoxFragment& piece = container.lines[item.line].inlineBoxes[item.index];
        if (piece.box == &layer)
            return {offsetInContainer.x - piece.x, offsetInContainer.y - piece.y};
    }
    return {};
}

inline DecorationGeometry inlinePieceGeometry(const layout::InlineBoxFragment& piece,
                                              Point containerPos) {
    const Box& box = *piece.box;
    DecorationGeometry g;
    g.borderBox = {containerPos.x + piece.x, containerPos.y + piece.y, piece.width, piece.height};
    g.border = box.border;
    g.padding = box.padding;
    if (!piece.first) {
        g.border.left = g.padding.left = 0;
        g.roundLeft = false;
    }
    if (!piece.last) {
        g.border.right = g.padding.right = 0;
        g.roundRight = false;
    }
    return g;
}

inline bool isCanvasPropagatingBody(const Box& box) {
    return box.node && box.node->isElement() && box.node->localName() == "body" && box.parent &&
           !box.parent->parent;
}

inline const Box* bodyBox(const Box& root) {
    for (const auto& c : root.children) {
        if (isCanvasPropagatingBody(*c)) return c.get();
    }
    return nullptr;
}

}  // namespace platform::web::painting::painter_detail
