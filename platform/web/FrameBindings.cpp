// The bridge's frames family: an iframe's frame made when it enters the document, the windows
// of other frames a page's script may reach (their own global objects within the page's
// origin, else stand-ins), and the messages between them.

#include "platform/web/Bridge.h"

namespace platform::web {

namespace {

// Whether `from`'s script may reach `to`'s window itself: the same origin (an opaque one
// only when one document gives it to both) and the same engine instance.
bool reaches(const Page& from, const Page& to) {
    if (!to.ctx || from.group != to.group) return false;
    if (&from.originPage() == &to.originPage()) return true;
    const std::string origin = from.origin();
    return origin != "null" && origin == to.origin();
}

// A window as the prelude names it: [id, same origin, its global object or null].
JSValueRef windowInfo(const BridgeCall& call, Page& from, Page* to) {
    if (!to || !to->ctx || to->view != from.view || !from.view)
        return engine().JSValueMakeNull(call.ctx);
    const bool same = reaches(from, *to);
    JSValueRef items[] = {engine().JSValueMakeNumber(call.ctx, double(to->id)),
                          engine().JSValueMakeBoolean(call.ctx, same),
                          same ? static_cast<JSValueRef>(engine().JSContextGetGlobalObject(to->ctx))
                               : engine().JSValueMakeNull(call.ctx)};
    return makeArray(call.ctx, 3, items);
}

Page* pageWithId(double id) {
    if (!(id > 0 && id < 9007199254740992.0)) return nullptr;
    return Page::withId(static_cast<uint64_t>(id));
}

struct FrameBindings {
    // frameAttach(node, srcdoc, navigating): an iframe entered the document (its src about to
    // be offered when `navigating`); false when refused.
    static bool frameAttach(Page& page,
                            double node,
                            const std::optional<std::string>& srcdoc,
                            bool navigating) {
        return page.attachFrame(node, srcdoc, navigating);
    }
    static double pageId(Page& page) { return double(page.id); }
    // frameWindow(node): the window of an iframe's frame, null without one.
    static JSValueRef frameWindow(Page& page, const BridgeCall& call, double node) {
        auto it = page.frames.find(node);
        return windowInfo(call, page, it == page.frames.end() ? nullptr : it->second.get());
    }
    // relativeWindow(which): the parent's window (0) or the top one (1); null for the top.
    static JSValueRef relativeWindow(Page& page, const BridgeCall& call, double which) {
        auto holder = page.parent.lock();
        if (!holder) return engine().JSValueMakeNull(call.ctx);
        if (which == 1) {
            while (auto up = holder->parent.lock())
                holder = up;
        }
        return windowInfo(call, page, holder.get());
    }
    // windowOf(id): any window of the view's by its page's id.
    static JSValueRef windowOf(Page& page, const BridgeCall& call, double id) {
        return windowInfo(call, page, pageWithId(id));
    }
    // childWindows(): the windows of the page's frames, in the order they were made.
    static JSValueRef childWindows(Page& page, const BridgeCall& call) {
        KeptValues list(call.ctx);
        for (auto& [node, frame] : page.frames)
            list.add(windowInfo(call, page, frame.get()));
        JSObjectRef array = list.array();
        return array ? static_cast<JSValueRef>(array) : call.undefined();
    }
    // frameElement(): the iframe holding this frame, in its document's script, when that is
    // within this page's origin; null otherwise.
    static JSValueRef frameElement(Page& page, const BridgeCall& call) {
        auto holder = page.parent.lock();
        if (!holder || !reaches(page, *holder)) return engine().JSValueMakeNull(call.ctx);
        JSValueRef element =
            holder->callDom("nodeObject", {engine().JSValueMakeNumber(holder->ctx, page.frameId)});
        return element ? element : engine().JSValueMakeNull(call.ctx);
    }
    // postMessage(id, text, targetOrigin): a message to a window of the view's.
    static void postMessage(Page& page,
                            double id,
                            const std::string& text,
                            const std::string& targetOrigin) {
        if (Page* target = pageWithId(id)) page.postMessage(*target, text, targetOrigin);
    }
    // navigateWindow(id, url): another window's location assigned; the URL is read against
    // this page's.
    static void navigateWindow(Page& page, double id, const std::string& url) {
        Page* target = pageWithId(id);
        if (!target || target->view != page.view || !page.view) return;
        auto resolved = net::URL::resolve(url, page.baseURL());
        if (!resolved) return;
        target->navigate(resolved->absoluteString(), NavigationType::Other, false, 0, false);
    }
    // windowClosed(id): whether that window's page has gone.
    static bool windowClosed(Page& page, double id) {
        Page* target = pageWithId(id);
        return !target || !target->ctx || target->view != page.view;
    }
};

constexpr BridgeFunction kFrameBindings[] = {
    {"frameAttach", bridged<&FrameBindings::frameAttach, BridgeWork::Long>},
    {"pageId", bridged<&FrameBindings::pageId>},
    {"frameWindow", bridged<&FrameBindings::frameWindow>},
    {"relativeWindow", bridged<&FrameBindings::relativeWindow>},
    {"windowOf", bridged<&FrameBindings::windowOf>},
    {"childWindows", bridged<&FrameBindings::childWindows>},
    {"frameElement", bridged<&FrameBindings::frameElement>},
    {"postMessage", bridged<&FrameBindings::postMessage>},
    {"navigateWindow", bridged<&FrameBindings::navigateWindow>},
    {"windowClosed", bridged<&FrameBindings::windowClosed>},
};

}  // namespace

std::span<const BridgeFunction> frameBindings() {
    return kFrameBindings;
}

}  // namespace platform::web
