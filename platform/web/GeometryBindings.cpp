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

// An element's offset* (offsetParentId: its offset parent's id, 0 for none).
struct OffsetBox {
    double offsetLeft = 0, offsetTop = 0, offsetWidth = 0, offsetHeight = 0, offsetParentId = 0;
    static constexpr auto fields() {
        using F = bridge::NumberField<OffsetBox>;
        return std::array{
            F{"offsetLeft", &OffsetBox::offsetLeft}, F{"offsetTop", &OffsetBox::offsetTop},
            F{"offsetWidth", &OffsetBox::offsetWidth}, F{"offsetHeight", &OffsetBox::offsetHeight},
            F{"offsetParentId", &OffsetBox::offsetParentId}};
    }
};

// An element's client* and scroll* sizes.
struct ClientBox {
    double clientLeft = 0, clientTop = 0, clientWidth = 0, clientHeight = 0;
    double scrollWidth = 0, scrollHeight = 0;
    static constexpr auto fields() {
        using F = bridge::NumberField<ClientBox>;
        return std::array{
            F{"clientLeft", &ClientBox::clientLeft},   F{"clientTop", &ClientBox::clientTop},
            F{"clientWidth", &ClientBox::clientWidth}, F{"clientHeight", &ClientBox::clientHeight},
            F{"scrollWidth", &ClientBox::scrollWidth}, F{"scrollHeight", &ClientBox::scrollHeight}};
    }
};

// A rect in the viewport's coordinates.
struct ClientRect {
    double x = 0, y = 0, width = 0, height = 0;
    static constexpr auto fields() {
        using F = bridge::NumberField<ClientRect>;
        return std::array{F{"x", &ClientRect::x}, F{"y", &ClientRect::y},
                          F{"width", &ClientRect::width}, F{"height", &ClientRect::height}};
    }
};

// A scroll offset: the page's (scrollX, scrollY) or an element's (scrollLeft, scrollTop).
struct ScrollOffset {
    double left = 0, top = 0;
    static constexpr auto fields() {
        using F = bridge::NumberField<ScrollOffset>;
        return std::array{F{"left", &ScrollOffset::left}, F{"top", &ScrollOffset::top}};
    }
};

// A scroll's behavior as a script names it: "smooth", "instant", or anything else for "auto"
// (the scrolled box's scroll-behavior decides).
bool scrollsSmoothly(Page& page, double target, const std::string& behavior) {
    if (behavior == "smooth") return true;
    if (behavior == "instant") return false;
    return page.scrollsSmoothly(target);
}

struct GeometryBindings {
    // offsetBox(element), clientBox(element): its offset sizes; its client and scroll sizes.
    // Two questions, as the offset parent's walk is of no use to the others.
    static std::optional<OffsetBox> offsetBox(Page& page,
                                              const BridgeCall& call,
                                              NodeHandle handle) {
        const auto [laid, node] = laidOutElement(page, call, handle);
        if (!node) return std::nullopt;
        return offsetBoxOf(*laid, *node);
    }
    static std::optional<ClientBox> clientBox(Page& page,
                                              const BridgeCall& call,
                                              NodeHandle handle) {
        const auto [laid, node] = laidOutElement(page, call, handle);
        if (!node) return std::nullopt;
        return clientBoxOf(page, *laid, *node);
    }

    // boundingClientRect(element): zero when it has no box.
    static std::optional<ClientRect> boundingClientRect(Page& page,
                                                        const BridgeCall& call,
                                                        NodeHandle handle) {
        const auto [laid, node] = laidOutElement(page, call, handle);
        if (!node) return std::nullopt;
        if (laid->clientRects(*node).empty()) {
            if (auto r = svgDescendantRect(*laid, *node)) return inViewport(page, *r);
            return ClientRect{};
        }
        return inViewport(page, laid->boundingClientRect(*node));
    }

    // clientRects(element): a rect for each of its boxes' fragments.
    static std::vector<ClientRect> clientRects(Page& page,
                                               const BridgeCall& call,
                                               NodeHandle handle) {
        const auto [laid, node] = laidOutElement(page, call, handle);
        std::vector<ClientRect> out;
        if (!node) return out;
        const auto rects = laid->clientRects(*node);
        if (rects.empty()) {
            if (auto r = svgDescendantRect(*laid, *node)) out.push_back(inViewport(page, *r));
            return out;
        }
        out.reserve(rects.size());
        for (const auto& r : rects)
            out.push_back(inViewport(page, r));
        return out;
    }

    // hitTest(x, y): the id of the node at a point of the viewport, 0 for none.
    static double hitTest(Page& page, const BridgeCall& call, double x, double y) {
        layout::PageLayout* laid = laidOut(page, call);
        const layout::Box* root = laid ? laid->root() : nullptr;
        if (!root || !std::isfinite(x) || !std::isfinite(y)) return 0;
        const layout::Point scroll = page.scrollOffsetOf(0);
        const dom::Node* node =
            painting::hitTest(*root, float(x + scroll.x), float(y + scroll.y), scroll.x, scroll.y);
        return node ? node->id() : 0;
    }

    // pageScroll(): the page's scroll offset.
    static std::optional<ScrollOffset> pageScroll(Page& page, const BridgeCall& call) {
        if (!laidOut(page, call)) return std::nullopt;
        const layout::Point now = page.scrollOffsetOf(0);
        return ScrollOffset{now.x, now.y};
    }

    // scrollPageTo(x, y, behavior): window.scrollTo and scrollBy (which come as a target).
    static void scrollPageTo(Page& page,
                             const BridgeCall& call,
                             double x,
                             double y,
                             const std::string& behavior) {
        if (!laidOut(page, call)) return;
        page.scrollTargetTo(0, {toPx(x), toPx(y)}, scrollsSmoothly(page, 0, behavior));
    }

    // elementScroll(element): its scrollLeft and scrollTop (the page's for the root, and for
    // the body when it scrolls nothing of its own).
    static std::optional<ScrollOffset> elementScroll(Page& page,
                                                     const BridgeCall& call,
                                                     NodeHandle handle) {
        const auto [laid, node] = laidOutElement(page, call, handle);
        if (!node) return std::nullopt;
        const layout::Point now = page.scrollOffsetOf(scrollTarget(page, *laid, *node));
        return ScrollOffset{now.x, now.y};
    }

    // scrollElementTo(element, x, y, behavior, by): its scroll moved to (x, y); `by`: a scroll
    // by an amount, which snaps onwards in its direction, not back to where it began.
    static void scrollElementTo(Page& page,
                                const BridgeCall& call,
                                NodeHandle handle,
                                double x,
                                double y,
                                const std::string& behavior,
                                bool by) {
        const auto [laid, node] = laidOutElement(page, call, handle);
        if (!node) return;
        const double target = scrollTarget(page, *laid, *node);
        page.scrollTargetTo(target, {toPx(x), toPx(y)}, scrollsSmoothly(page, target, behavior),
                            by);
    }

    // scrollIntoView(element, inline, block, smooth): alignments 0 start, 1 center, 2 end,
    // 3 nearest.
    static void scrollIntoView(Page& page,
                               const BridgeCall& call,
                               NodeHandle handle,
                               double inlineAlign,
                               double blockAlign,
                               bool smooth) {
        const auto [laid, node] = laidOutElement(page, call, handle);
        if (!node) return;
        auto align = [](double v) { return std::isfinite(v) ? int(std::clamp(v, 0.0, 3.0)) : 0; };
        page.scrollIntoView(*node, align(blockAlign), align(inlineAlign), smooth);
    }

  private:
    // The page laid out for a script's question; none without a layout or a view, or when the
    // turn ran out while it was laid out (no answer from part of the layout).
    static layout::PageLayout* laidOut(Page& page, const BridgeCall& call) {
        layout::PageLayout* laid = page.laidOut(true);
        if (refuseExpiredCall(call.ctx, call.exception)) return nullptr;
        return laid && page.view ? laid : nullptr;
    }

    // The page laid out and the node a question names; no node without a layout.
    struct LaidOutElement {
        layout::PageLayout* laid = nullptr;
        dom::Node* node = nullptr;
    };
    static LaidOutElement laidOutElement(Page& page, const BridgeCall& call, NodeHandle handle) {
        layout::PageLayout* laid = laidOut(page, call);
        return {laid, laid ? page.node(handle.id) : nullptr};
    }

    // A rect of the page's as the viewport shows it.
    static ClientRect inViewport(Page& page, const layout::Rect& r) {
        const layout::Point scroll = page.scrollOffsetOf(0);
        return {r.x - scroll.x, r.y - scroll.y, r.width, r.height};
    }

    // Whose scroll an element's scrollTop and scrollLeft are: the page's (0) for the root, and
    // for the body when it is no scroll container; else the element's own.
    static double scrollTarget(Page& page, layout::PageLayout& laid, const dom::Node& node) {
        const layout::Box* box = laid.boxFor(node);
        const bool root =
            &node == page.document.documentElement() ||
            (&node == page.document.body() && !(box && layout::isScrollContainer(*box)));
        return root ? 0 : node.id();
    }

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

    // offset* of an element (CSSOM View 7), rounded as browsers round them.
    static OffsetBox offsetBoxOf(layout::PageLayout& laid, const dom::Node& node) {
        OffsetBox out;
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
        out.offsetLeft = std::round(left);
        out.offsetTop = std::round(top);
        out.offsetWidth = std::round(r.width);
        out.offsetHeight = std::round(r.height);
        out.offsetParentId = parent ? parent->id() : 0;
        return out;
    }

    // client* and scroll* of an element (CSSOM View 6), rounded as browsers round them: its
    // padding box and what overflows into it; the view's for the root.
    static ClientBox clientBoxOf(const Page& page,
                                 layout::PageLayout& laid,
                                 const dom::Node& node) {
        ClientBox out;
        const layout::Box* box = laid.boxFor(node);
        if (!box || !node.isElement()) return out;
        if (box->type == layout::BoxType::Block || box->type == layout::BoxType::Replaced) {
            const bool root = &node == page.document.documentElement();
            const ui::Size viewSize = page.isFrame()
                                          ? ui::Size{page.frameSize.width, page.frameSize.height}
                                          : (page.view ? page.view->bounds().size : ui::Size());
            out.clientLeft = std::round(box->border.left);
            out.clientTop = std::round(box->border.top);
            const layout::Rect padding = box->paddingBoxRect();
            out.clientWidth = root ? viewSize.width : std::round(padding.width);
            out.clientHeight = root ? viewSize.height : std::round(padding.height);
            const layout::Rect overflow = box->scrollableOverflow;
            out.scrollWidth =
                std::round(std::max(padding.width, overflow.right() - box->border.left));
            out.scrollHeight =
                std::round(std::max(padding.height, overflow.bottom() - box->border.top));
            if (root) {
                const layout::Size page = laid.contentSize();
                out.scrollWidth = page.width;
                out.scrollHeight = page.height;
            }
        }
        return out;
    }
};

constexpr BridgeFunction kGeometryBindings[] = {
    {"offsetBox", bridged<&GeometryBindings::offsetBox, BridgeWork::Long>},
    {"clientBox", bridged<&GeometryBindings::clientBox, BridgeWork::Long>},
    {"boundingClientRect", bridged<&GeometryBindings::boundingClientRect, BridgeWork::Long>},
    {"clientRects", bridged<&GeometryBindings::clientRects, BridgeWork::Long>},
    {"hitTest", bridged<&GeometryBindings::hitTest, BridgeWork::Long>},
    {"pageScroll", bridged<&GeometryBindings::pageScroll, BridgeWork::Long>},
    {"scrollPageTo", bridged<&GeometryBindings::scrollPageTo, BridgeWork::Long>},
    {"elementScroll", bridged<&GeometryBindings::elementScroll, BridgeWork::Long>},
    {"scrollElementTo", bridged<&GeometryBindings::scrollElementTo, BridgeWork::Long>},
    {"scrollIntoView", bridged<&GeometryBindings::scrollIntoView, BridgeWork::Long>},
};

}  // namespace

std::span<const BridgeFunction> geometryBindings() {
    return kGeometryBindings;
}

}  // namespace platform::web
