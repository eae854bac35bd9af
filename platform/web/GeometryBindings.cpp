// The bridge's geometry family: what scripts ask of the layout (CSSOM View), in the viewport's
// coordinates, laid out first when the document or its style changed.

#include <algorithm>
#include <cmath>

#include "platform/web/Bridge.h"
#include "platform/web/InlineSVG.h"
#include "platform/web/painting/Painter.h"

namespace platform::web {

namespace {

// A script's number as an offset in px: clamped before it is narrowed, NaN as 0.
float toPx(double v) {
    return std::isfinite(v)
               ? float(std::clamp(v, -double(style::kMaxLengthPx), double(style::kMaxLengthPx)))
               : 0.f;
}

struct GeometryBindings {
    // geometry(op, node, x, y): "rects" (each client rect as four numbers; the first is the
    // bounding rect), "box" (offsetLeft, offsetTop, offsetWidth, offsetHeight, offsetParent's
    // id, clientLeft, clientTop, clientWidth, clientHeight, scrollWidth, scrollHeight), "hit"
    // (the element at a point), "scroll" (scrollX, scrollY, page width and height), "scrollTo"
    // (x, y; "scrollToSmooth", "scrollToAuto" by the root's scroll-behavior), "elementScroll"
    // and its moves, "intoView".
    static JSValueRef geometry(Page& page,
                               const BridgeCall& call,
                               const std::string& op,
                               double nodeId,
                               double x,
                               double y) {
        layout::PageLayout* laid = page.laidOut(true);
        // The turn ran out while the page was laid out: no answer from part of the layout.
        if (refuseExpiredCall(call.ctx, call.exception)) return call.undefined();
        if (!laid || !page.view) return engine().JSValueMakeUndefined(call.ctx);
        const layout::Point pageScroll = page.scrollOffsetOf(0);
        const ui::Point scroll{pageScroll.x, pageScroll.y};
        std::vector<double> out;
        if (op == "scroll" || op == "scrollTo" || op == "scrollToSmooth" || op == "scrollToAuto") {
            const layout::Size size = laid->contentSize();
            if (op != "scroll") {
                const bool smooth =
                    op == "scrollToSmooth" || (op == "scrollToAuto" && page.scrollsSmoothly(0));
                page.scrollTargetTo(0, {toPx(x), toPx(y)}, smooth);
            }
            const layout::Point now = page.scrollOffsetOf(0);
            out = {now.x, now.y, size.width, size.height};
            return numberList(call.ctx, out);
        }
        if (op == "hit") {
            const layout::Box* root = laid->root();
            const dom::Node* node =
                root && std::isfinite(x) && std::isfinite(y)
                    ? painting::hitTest(*root, float(x + scroll.x), float(y + scroll.y),
                                        float(scroll.x), float(scroll.y))
                    : nullptr;
            return node ? engine().JSValueMakeNumber(call.ctx, node->id())
                        : engine().JSValueMakeNull(call.ctx);
        }
        dom::Node* node = page.node(nodeId);
        if (!node) return engine().JSValueMakeUndefined(call.ctx);
        if (op == "rects") {
            const auto rects = laid->clientRects(*node);
            if (rects.empty() && node->isElement()) {
                if (auto r = svgDescendantRect(*laid, *node)) {
                    out = {r->x - scroll.x, r->y - scroll.y, r->width, r->height};
                    out.insert(out.end(), out.begin(), out.end());
                    return numberList(call.ctx, out);
                }
            }
            if (!rects.empty()) {
                const layout::Rect r = laid->boundingClientRect(*node);
                out = {r.x - scroll.x, r.y - scroll.y, r.width, r.height};
            }
            for (const auto& r : rects)
                out.insert(out.end(), {r.x - scroll.x, r.y - scroll.y, r.width, r.height});
            return numberList(call.ctx, out);
        }
        if (op == "box") return numberList(call.ctx, offsetGeometry(page, *laid, *node));
        const bool by = op.size() > 2 && op.compare(op.size() - 2, 2, "By") == 0;
        const std::string move = by ? op.substr(0, op.size() - 2) : op;
        if (move == "elementScroll" || move == "elementScrollTo" || move == "elementScrollSmooth" ||
            move == "elementScrollAuto") {
            // An element's scroll offset, moved first when asked (at once, smoothly, or as
            // its scroll-behavior says; "...By": a scroll by an amount, which snaps in its
            // direction): [scrollLeft, scrollTop, most left, most top].
            const layout::Box* box = laid->boxFor(*node);
            const bool root =
                node == page.document.documentElement() ||
                (node == page.document.body() && !(box && layout::isScrollContainer(*box)));
            const double target = root ? 0 : node->id();
            if (move != "elementScroll") {
                const bool smooth = move == "elementScrollSmooth" ||
                                    (move == "elementScrollAuto" && page.scrollsSmoothly(target));
                page.scrollTargetTo(target, {toPx(x), toPx(y)}, smooth, by);
            }
            const layout::Point now = page.scrollOffsetOf(target);
            const layout::Point most = page.maxScrollOffsetOf(target);
            out = {now.x, now.y, most.x, most.y};
            return numberList(call.ctx, out);
        }
        if (op == "intoView" || op == "intoViewSmooth") {
            // x: the inline alignment, y: the block one (0 start, 1 center, 2 end, 3 nearest).
            auto align = [](double v) {
                return std::isfinite(v) ? int(std::clamp(v, 0.0, 3.0)) : 0;
            };
            page.scrollIntoView(*node, align(y), align(x), op == "intoViewSmooth");
            return engine().JSValueMakeUndefined(call.ctx);
        }
        return engine().JSValueMakeUndefined(call.ctx);
    }

  private:
    // An element inside an inline svg, which has no box of its own: its drawn box as the svg
    // draws it, in the page's coordinates.
    static std::optional<layout::Rect> svgDescendantRect(layout::PageLayout& laid,
                                                         const dom::Node& node) {
        for (const dom::Node* a = node.parentElement(); a; a = a->parentElement()) {
            const layout::Box* box = laid.boxFor(*a);
            if (!box) continue;
            if (a->localName() != "svg" || box->type != layout::BoxType::Replaced)
                return std::nullopt;
            const auto bounds =
                inlineSVGElementBounds(*a, node, box->contentWidth, box->contentHeight);
            // What draws nothing (a definition, a gradient's stop) has no box, as in browsers.
            if (!bounds || (bounds->size.width <= 0 && bounds->size.height <= 0))
                return std::nullopt;
            const layout::Rect r = laid.boundingClientRect(*a);
            return layout::Rect{
                float(r.x + box->border.left + box->padding.left + bounds->origin.x),
                float(r.y + box->border.top + box->padding.top + bounds->origin.y),
                float(bounds->size.width), float(bounds->size.height)};
        }
        return std::nullopt;
    }

    // offset*, client* and scroll* of an element (CSSOM View 6 and 7), rounded as browsers
    // round them.
    static std::vector<double> offsetGeometry(const Page& page,
                                              layout::PageLayout& laid,
                                              const dom::Node& node) {
        std::vector<double> out(11, 0.0);
        const layout::Box* box = laid.boxFor(node);
        if (!box || !node.isElement()) return out;
        const style::Keyword position = box->style->position;
        // The offset parent: the nearest positioned ancestor, or a td, th or table when the
        // element itself is not positioned, or the body.
        const dom::Node* parent = nullptr;
        if (position != style::Keyword::Fixed) {
            for (const dom::Node* a = node.parentElement(); a; a = a->parentElement()) {
                const layout::Box* ab = laid.boxFor(*a);
                if (!ab) continue;
                const std::string& name = a->localName();
                if (ab->style->position != style::Keyword::Static || name == "body" ||
                    (position == style::Keyword::Static &&
                     (name == "td" || name == "th" || name == "table"))) {
                    parent = a;
                    break;
                }
            }
        }
        const layout::Rect r = laid.boundingClientRect(node);
        double left = r.x, top = r.y;
        if (parent && parent->localName() != "body") {
            if (const layout::Box* pb = laid.boxFor(*parent)) {
                const layout::Rect pr = laid.boundingClientRect(*parent);
                left -= pr.x + pb->border.left;
                top -= pr.y + pb->border.top;
            }
        }
        // Offsets are in the scrolled content's coordinates: the scroll of the containers
        // up to and with the offset parent does not move them.
        const layout::Box* stop = parent ? laid.boxFor(*parent) : nullptr;
        for (const layout::Box* a = box->parent; a; a = a->parent) {
            if (layout::isScrollContainer(*a)) {
                left += a->scrollOffset.x;
                top += a->scrollOffset.y;
            }
            if (a == stop) break;
        }
        out[0] = std::round(left);
        out[1] = std::round(top);
        out[2] = std::round(r.width);
        out[3] = std::round(r.height);
        out[4] = parent ? parent->id() : 0;
        if (box->type == layout::BoxType::Block || box->type == layout::BoxType::Replaced) {
            const bool root = &node == page.document.documentElement();
            const ui::Size viewSize = page.isFrame()
                                          ? ui::Size{page.frameSize.width, page.frameSize.height}
                                          : (page.view ? page.view->bounds().size : ui::Size());
            out[5] = std::round(box->border.left);
            out[6] = std::round(box->border.top);
            const layout::Rect padding = box->paddingBoxRect();
            out[7] = root ? viewSize.width : std::round(padding.width);
            out[8] = root ? viewSize.height : std::round(padding.height);
            const layout::Rect overflow = box->scrollableOverflow;
            out[9] = std::round(std::max(padding.width, overflow.right() - box->border.left));
            out[10] = std::round(std::max(padding.height, overflow.bottom() - box->border.top));
            if (root) {
                const layout::Size page = laid.contentSize();
                out[9] = page.width;
                out[10] = page.height;
            }
        }
        return out;
    }
};

constexpr BridgeFunction kGeometryBindings[] = {
    {"geometry", bridged<&GeometryBindings::geometry, BridgeWork::Long>},
};

}  // namespace

std::span<const BridgeFunction> geometryBindings() {
    return kGeometryBindings;
}

}  // namespace platform::web
