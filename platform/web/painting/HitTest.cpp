// Hit testing: the paint order walked backwards, so that the first box found is the topmost.

#include <cmath>

#include "platform/web/dom/Node.h"
#include "platform/web/painting/FilterPainter.h"
#include "platform/web/painting/PaintContext.h"
#include "platform/web/painting/PaintGeometry.h"
#include "platform/web/painting/PaintOrder.h"
#include "platform/web/painting/Painter.h"
#include "platform/web/painting/StackingContext.h"

namespace platform::web::painting {

namespace painter_detail {

// Hit testing walks the paint order backwards: the first box found is the topmost.
class HitTester {
  public:
    HitTester(float scrollX, float scrollY, size_t* steps)
        : scrollX_(scrollX), scrollY_(scrollY), lineLayers_(steps) {}

    // The root is treated as a stacking context of its own, placed at its own offset; every later
    // position is a sum of offsets from there.
    const Box* hitRoot(const Box& root, Point p) {
        return hitStackingContext(root, root.offset, p);
    }

  private:
    // Tells whether the point lands on the box's own decorated area, leaving its contents aside.
    // The plain rectangle rejects most points before the radii are resolved; the shape then
    // excludes what lies outside rounded corners and, for a table, the strips its captions take.
    static bool hitsSelf(const Box& box, Point pos, Point p) {
        const style::ComputedStyle& s = *box.style;
        if (s.inherited.pointerEvents == Keyword::None || !isVisible(box)) return false;
        if (!Rect{pos.x, pos.y, box.borderBoxWidth(), box.borderBoxHeight()}.contains(p.x, p.y))
            return false;
        return borderShape(s, decorationGeometry(box, pos)).contains(p.x, p.y);
    }

    // The part of hitsSelf that needs no geometry, for inline content whose rectangle comes from
    // its line instead of from the box.
    static bool hittable(const Box& box) {
        return box.style->inherited.pointerEvents != Keyword::None && isVisible(box);
    }

    // Tests one stacking context from its top layer down to its own background. `p` is passed by
    // value, so mapping it here leaves the caller's point unchanged for the siblings tested next.
    const Box* hitStackingContext(const Box& box, Point pos, Point p) {
        if (box.type != BoxType::Inline && hasTransform(box)) {
            // The point is moved into the box's untransformed space instead of transforming every
            // descendant: under scale(2) about (0, 0), a tap at (100, 40) is tested as (50, 20). A
            // transform without an inverse, such as scale(0), leaves no area to hit, so the
            // descendants are given up too.
            std::optional<Affine> inverse = boxTransform(box, pos).inverse();
            if (!inverse) return nullptr;
            p = inverse->apply(p.x, p.y);
        }
        // A clip path cuts what the box and its descendants take taps for, as it cuts what
        // they draw.
        const style::ComputedStyle& s = *box.style;
        // This must follow the inverse transform, because the clip path is laid out on the
        // untransformed border box.
        if (s.clipPath && box.type != BoxType::Inline &&
            !clipPathContains(*s.clipPath, pos.x, pos.y, box.borderBoxWidth(),
                              box.borderBoxHeight(), p.x, p.y))
            return nullptr;
        LayerLists lists;
        collectLayers(box, pos, lists);
        for (size_t i = lists.positive.size(); i-- > 0;) {
            if (const Box* hit = hitLayer(lists.positive[i], box, p)) return hit;
        }
        for (size_t i = lists.zeroOrAuto.size(); i-- > 0;) {
            if (const Box* hit = hitLayer(lists.zeroOrAuto[i], box, p)) return hit;
        }
        // An inline box has no single rectangle. It is found through its pieces on the lines,
        // which is why the final test of the box itself leaves inline boxes out.
        if (box.type == BoxType::Inline) {
            if (const Box* hit = hitInlineLayerLines(box, pos, p)) return hit;
        } else if (const Box* hit = hitNormalFlow(box, pos, p)) {
            return hit;
        }
        // Negative layers paint above the context's own background but below its normal flow, so
        // they come after the flow here and before hitsSelf.
        for (size_t i = lists.negative.size(); i-- > 0;) {
            if (const Box* hit = hitLayer(lists.negative[i], box, p)) return hit;
        }
        if (box.type != BoxType::Inline && hitsSelf(box, pos, p)) return &box;
        return nullptr;
    }

    const Box* hitLayer(const Layer& entry, const Box& context, Point p) {
        const Box& layer = *entry.box;
        const Point pos = entry.position;
        bool clippedOut = false;
        if (entry.belowClip) {
            // A layer is reached straight from its context, bypassing the boxes between them, so
            // their overflow clips have to be checked here. This happens before the scroll shift,
            // while the point is still in the space those ancestors are placed in.
            forEachClippingAncestor(layer, pos, context, [&](const Box& a, Point apos) {
                if (!paddingShape(a, apos).contains(p.x, p.y)) clippedOut = true;
            });
        }
        if (clippedOut) return nullptr;
        // A fixed box does not move with the page, so the scroll is taken off the point: with
        // scrollY 300, a tap at y 350 is tested at 50. inFixed_ keeps a fixed box nested in
        // another from subtracting the scroll twice, and only the call that set it clears it.
        const bool shift = !inFixed_ && isFixedToViewport(layer);
        if (shift) {
            p.x -= scrollX_;
            p.y -= scrollY_;
            inFixed_ = true;
        }
        const Box* hit = establishesStackingContext(layer)
                             ? hitStackingContext(layer, pos, p)
                             : hitPseudoStackingContext(layer, pos, p);
        if (shift) inFixed_ = false;
        return hit;
    }

    // For floats, flex or grid items, atomic inline boxes and layers that form no stacking
    // context. It collects no layers of its own, and the flow walk passes over any it meets, so
    // they are left to the enclosing stacking context's lists.
    const Box* hitPseudoStackingContext(const Box& box, Point pos, Point p) {
        if (box.type == BoxType::Inline) return hitInlineLayerLines(box, pos, p);
        if (const Box* hit = hitNormalFlow(box, pos, p)) return hit;
        return hitsSelf(box, pos, p) ? &box : nullptr;
    }

    const Box* hitNormalFlow(const Box& box, Point pos, Point p) {
        // The reverse of painting, which draws backgrounds, then floats, then foreground. Each
        // phase covers the whole block subtree before the next starts, so text overflowing from
        // one block wins over the background of a later sibling.
        for (FlowPhase phase : {FlowPhase::Foreground, FlowPhase::Floats, FlowPhase::Backgrounds}) {
            if (const Box* hit = hitPhase(box, pos, p, phase, true)) return hit;
        }
        return nullptr;
    }

    const Box* hitPhase(const Box& box, Point pos, Point p, FlowPhase phase, bool isRoot) {
        // Clipping shuts out the contents only. A tap on the border of a box with hidden overflow
        // skips the children but can still hit the box below.
        const bool clippedOut = clipsOverflow(box) && !paddingShape(box, pos).contains(p.x, p.y);
        const Box* hit = nullptr;
        if (!clippedOut) {
            if (box.childrenAreInline) {
                if (phase == FlowPhase::Foreground) hit = hitLines(box, pos, p, nullptr);
                if (phase == FlowPhase::Floats) hit = hitInlineFloats(box, pos, p);
            } else {
                const bool flex = box.isFlexOrGridContainer();
                forEachChild(box, true, [&](const Box& c) {
                    if (isLayer(c) || c.type == BoxType::Text || c.type == BoxType::LineBreak ||
                        c.type == BoxType::Inline)
                        return false;
                    const Point cp = plus(pos, c.offset);
                    // Floats and flex or grid items are tested as a unit within a single phase.
                    // Ordinary blocks recurse with the same phase instead, so their contents
                    // interleave with those of their siblings.
                    if (c.isFloating()) {
                        if (phase == FlowPhase::Floats) hit = hitPseudoStackingContext(c, cp, p);
                    } else if (flex) {
                        if (phase == FlowPhase::Foreground)
                            hit = hitPseudoStackingContext(c, cp, p);
                    } else {
                        hit = hitPhase(c, cp, p, phase, false);
                    }
                    return hit != nullptr;
                });
            }
        }
        if (hit) return hit;
        // The box's background lies under its children's, so it is tested after them. The root of
        // the walk is left out because its caller tests it last, after all phases.
        if (!isRoot && phase == FlowPhase::Backgrounds && hitsSelf(box, pos, p)) return &box;
        return nullptr;
    }

    // Finds floats nested at any depth in inline boxes, adding up offsets on the way down. Text
    // and other inline content is left to hitLines in the foreground phase.
    const Box* hitInlineFloats(const Box& box, Point pos, Point p) {
        for (size_t i = box.children.size(); i-- > 0;) {
            const Box& c = *box.children[i];
            if (isLayer(c)) continue;
            const Box* hit = nullptr;
            if (c.isFloating()) {
                hit = hitPseudoStackingContext(c, plus(pos, c.offset), p);
            } else if (c.type == BoxType::Inline) {
                hit = hitInlineFloats(c, plus(pos, c.offset), p);
            }
            if (hit) return hit;
        }
        return nullptr;
    }

    const Box* hitLines(const Box& container,
                        Point containerPos,
                        Point p,
                        const Box* layer,
                        Point shift = {}) {
        // `pos` includes the layer's shift and places rectangles stored relative to the lines.
        // `containerPos` stays unshifted, for block and replaced boxes placed by their own
        // offsets.
        const Point pos = plus(containerPos, shift);
        if (layer) {
            // Only the layer's own items, last line first.
            const LineLayers::Items& items = lineLayers_.itemsOf(container, *layer);
            size_t pi = items.pieces.size(), fi = items.fragments.size();
            while (pi > 0 || fi > 0) {
                const uint32_t l = std::max(pi > 0 ? items.pieces[pi - 1].line : 0,
                                            fi > 0 ? items.fragments[fi - 1].line : 0);
                const layout::LineBox& line = container.lines[l];
                // Fragments go before pieces, since text and atomic boxes are drawn over the
                // backgrounds of the inline boxes around them.
                for (; fi > 0 && items.fragments[fi - 1].line == l; --fi) {
                    const layout::LineFragment& f = line.fragments[items.fragments[fi - 1].index];
                    if (const Box* hit = hitFragment(f, container, containerPos, pos, p))
                        return hit;
                }
                for (; pi > 0 && items.pieces[pi - 1].line == l; --pi) {
                    if (const Box* hit =
                            hitPiece(line.inlineBoxes[items.pieces[pi - 1].index], pos, p))
                        return hit;
                }
            }
            return nullptr;
        }
        for (size_t l = container.lines.size(); l-- > 0;) {
            const layout::LineBox& line = container.lines[l];
            for (size_t i = line.fragments.size(); i-- > 0;) {
                const layout::LineFragment& f = line.fragments[i];
                // The null check must come first, as inFlow and hitFragment both dereference the
                // box.
                if (!f.box || !lineLayers_.inFlow(*f.box, container)) continue;
                if (const Box* hit = hitFragment(f, container, containerPos, pos, p)) return hit;
            }
            for (size_t i = line.inlineBoxes.size(); i-- > 0;) {
                const layout::InlineBoxFragment& piece = line.inlineBoxes[i];
                if (!piece.box || !lineLayers_.inFlow(*piece.box, container)) continue;
                if (const Box* hit = hitPiece(piece, pos, p)) return hit;
            }
        }
        return nullptr;
    }

    const Box* hitFragment(const layout::LineFragment& f,
                           const Box& container,
                           Point containerPos,
                           Point pos,
                           Point p) {
        if (f.box->type == BoxType::Block || f.box->type == BoxType::Replaced) {
            // Floats have had their turn in hitInlineFloats; taking one here would put it in the
            // foreground phase.
            if (f.box->isFloating()) return nullptr;
            const Point bp = plus(containerPos, offsetFrom(*f.box, &container));
            return hitPseudoStackingContext(*f.box, bp, p);
        }
        if (hittable(*f.box) &&
            Rect{pos.x + f.x, pos.y + f.y, f.width, f.height}.contains(p.x, p.y))
            return f.box;
        return nullptr;
    }

    static const Box* hitPiece(const layout::InlineBoxFragment& piece, Point pos, Point p) {
        if (!hittable(*piece.box)) return nullptr;
        return Rect{pos.x + piece.x, pos.y + piece.y, piece.width, piece.height}.contains(p.x, p.y)
                   ? piece.box
                   : nullptr;
    }

    // Works back from the layer to its line container: a layer at (120, 80) with offset (20, 30)
    // inside the container puts the container at (100, 50). Without a line container there is
    // nothing to hit.
    const Box* hitInlineLayerLines(const Box& layer, Point pos, Point p) {
        const Box* container = lineContainer(layer);
        if (!container) return nullptr;
        const Point rel = offsetFrom(layer, container);
        return hitLines(
            *container, {pos.x - rel.x, pos.y - rel.y}, p, &layer,
            inlineLayerShift(layer, *container, lineLayers_.itemsOf(*container, layer), rel));
    }

    float scrollX_, scrollY_;
    // True while the walk is inside a fixed box whose scroll has already been taken off the point.
    bool inFixed_ = false;
    LineLayers lineLayers_;
};

}  // namespace painter_detail

const dom::Node* hitTest(const layout::Box& root,
                         float x,
                         float y,
                         float scrollX,
                         float scrollY,
                         size_t* steps) {
    // A tap that is not finite hits nothing, whereas a scroll offset that is not finite counts as
    // 0 and the test goes on.
    if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
    painter_detail::HitTester tester(std::isfinite(scrollX) ? scrollX : 0,
                                     std::isfinite(scrollY) ? scrollY : 0, steps);
    const layout::Box* hit = tester.hitRoot(root, {x, y});
    return hit ? nodeForHit(*hit) : nullptr;
}

}  // namespace platform::web::painting
