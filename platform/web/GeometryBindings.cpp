// The bridge's geometry family: what scripts ask of the layout (CSSOM View), in the viewport's
// coordinates, laid out first when the document or its style changed.

#include <algorithm>
#include <cmath>

#include "platform/web/Bridge.h"
#include "platform/web/painting/Painter.h"

namespace platform::web {

namespace {

struct GeometryBindings {
    // geometry(op, node, x, y): "rects" (each client rect as four numbers; the first is the
    // bounding rect), "box" (offsetLeft, offsetTop, offsetWidth, offsetHeight, offsetParent's
    // id, clientLeft, clientTop, clientWidth, clientHeight, scrollWidth, scrollHeight), "hit"
    // (the element at a point), "scroll" (scrollX, scrollY, page width and height), "scrollTo"
    // (x, y).
    static JSValueRef geometry(Page& page,
                               const BridgeCall& call,
                               const std::string& op,
                               double nodeId,
                               double x,
                               double y) {
        layout::PageLayout* laid = page.laidOut();
        if (!laid || !page.view) return engine().JSValueMakeUndefined(call.ctx);
        const ui::Point scroll = page.view->scrollView()->contentOffset();
        std::vector<double> out;
        if (op == "scroll" || op == "scrollTo") {
            const layout::Size size = laid->contentSize();
            if (op == "scrollTo") {
                const ui::Size view = page.view->bounds().size;
                auto clampTo = [](double v, double most) {
                    return std::isfinite(v) ? std::clamp(v, 0.0, std::max(0.0, most)) : 0.0;
                };
                page.view->scrollView()->setContentOffset(ui::Point{
                    clampTo(x, size.width - view.width), clampTo(y, size.height - view.height)});
            }
            const ui::Point now = page.view->scrollView()->contentOffset();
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
            if (!rects.empty()) {
                const layout::Rect r = laid->boundingClientRect(*node);
                out = {r.x - scroll.x, r.y - scroll.y, r.width, r.height};
            }
            for (const auto& r : rects)
                out.insert(out.end(), {r.x - scroll.x, r.y - scroll.y, r.width, r.height});
            return numberList(call.ctx, out);
        }
        if (op == "box") return numberList(call.ctx, offsetGeometry(page, *laid, *node));
        return engine().JSValueMakeUndefined(call.ctx);
    }

  private:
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
        out[0] = std::round(left);
        out[1] = std::round(top);
        out[2] = std::round(r.width);
        out[3] = std::round(r.height);
        out[4] = parent ? parent->id() : 0;
        if (box->type == layout::BoxType::Block || box->type == layout::BoxType::Replaced) {
            const bool root = &node == page.document.documentElement();
            const ui::Size viewSize = page.view ? page.view->bounds().size : ui::Size();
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
