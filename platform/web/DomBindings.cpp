// The bridge's DOM and window family: the console, the native copy of the document kept in step
// with the script's (DOM Standard's tree), scripts inserted by scripts, location and history,
// timers and the page's clock.

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/web/Bridge.h"
#include "platform/web/HTMLParser.h"

namespace platform::web {

namespace {

// The node after `n` in tree order within `root`'s subtree (nullptr after the last).
dom::Node* nextBelow(dom::Node* n, const dom::Node* root) {
    if (n->firstChild()) return n->firstChild();
    for (; n != root; n = n->parent())
        if (n->nextSibling()) return n->nextSibling();
    return nullptr;
}

struct DomBindings {
    // log(level, text): a console line.
    static void log(const std::string& level, const std::string& text) {
        platform::log("WebView console" + (level == "log" ? std::string() : " " + level) + ": " +
                      text);
    }

    // parseHTML(text): the trees of a fragment (treeValue). Stopped part way, it lets go of the
    // nodes it made and the document stays as it was.
    static JSValueRef parseHTML(Page& page, const BridgeCall& call, const std::string& text) {
        const auto nodes = parseHTMLFragment(text);
        const uint32_t first = page.nextNodeId;
        if (JSObjectRef list = treeList(call.ctx, nodes, page.document, page.nextNodeId)) {
            for (uint32_t id = first; id != page.nextNodeId; ++id)
                page.markScriptObject(id);
            return list;
        }
        for (uint32_t id = first; id != page.nextNodeId; ++id)
            page.document.release(id);
        refuseExpiredCall(call.ctx, call.exception);
        return call.undefined();
    }

    // The native copy of the tree follows the page's changes. Ids the page names that are
    // unknown (or a change that would make a cycle) change nothing.
    static double domCreate(Page& page, double type, const std::string& data) {
        auto kind = static_cast<dom::Node::Type>(int(type));
        if (kind != dom::Node::Type::Element && kind != dom::Node::Type::Text &&
            kind != dom::Node::Type::Comment && kind != dom::Node::Type::Fragment)
            kind = dom::Node::Type::Comment;
        const uint32_t id = page.nextNodeId++;
        page.document.createNode(id, kind, data);
        page.markScriptObject(id);
        return id;
    }
    // domInsert(parent, child, before): before < 0 appends.
    static void domInsert(Page& page, double parent, double child, double before) {
        page.document.insertBefore(page.node(parent), page.node(child),
                                   before < 0 ? nullptr : page.node(before));
    }
    // A subtree leaving the document lets go of its iframes' frames.
    static void domRemove(Page& page, double node) {
        dom::Node* n = page.node(node);
        if (n && !page.frames.empty()) page.detachFrames(*n);
        page.document.remove(n);
    }
    static void domSetAttr(Page& page,
                           double node,
                           const std::string& name,
                           const std::string& value) {
        page.document.setAttribute(page.node(node), name, value);
    }
    static void domRemoveAttr(Page& page, double node, const std::string& name) {
        page.document.removeAttribute(page.node(node), name);
    }
    static void domSetData(Page& page, double node, const std::string& data) {
        page.document.setData(page.node(node), data);
    }
    static void domRelease(Page& page, NodeHandle node) {
        if (node) page.releaseNode(node.id);
    }

    // domChildren(node): the items of the node's children (nodeItem), for the objects the
    // prelude makes as the script first reaches a parsed node's children.
    static JSValueRef domChildren(Page& page, const BridgeCall& call, double id) {
        dom::Node* parent = page.node(id);
        if (!parent) return call.undefined();
        KeptValues kids(call.ctx);
        for (dom::Node* child = parent->firstChild(); child; child = child->nextSibling()) {
            JSValueRef item = nodeItem(call.ctx, *child, nullptr);
            if (!item) return call.undefined();
            page.markScriptObject(child->id());
            kids.add(item);
        }
        JSObjectRef list = kids.array();
        return list ? JSValueRef(list) : call.undefined();
    }
    // domPath(node): the ids from the node's root (0 for the document) down to the node.
    static JSValueRef domPath(Page& page, const BridgeCall& call, double id) {
        dom::Node* node = page.node(id);
        if (!node) return call.undefined();
        std::vector<uint32_t> path;
        for (dom::Node* n = node; n; n = n->parent())
            path.push_back(n == &page.document.root() ? 0 : n->id());
        std::reverse(path.begin(), path.end());
        return idList(call.ctx, path);
    }
    // domQuery(root, kind, text, most): the ids of the elements below `root` in tree order, at
    // most `most` of them (0: all): by local name ("*" for all; kind 0), carrying every class of
    // a space-separated list (kind 1), or by id (kind 2).
    static JSValueRef domQuery(Page& page,
                               const BridgeCall& call,
                               double rootId,
                               double kind,
                               const std::string& text,
                               double most) {
        dom::Node* root = page.node(rootId);
        if (!root) return call.undefined();
        // Classes come as one text, each followed by one space.
        std::vector<std::string_view> classes;
        for (size_t at = 0, end; kind == 1 && (end = text.find(' ', at)) != text.npos; at = end + 1)
            classes.push_back(std::string_view(text).substr(at, end - at));
        if (kind == 1 && classes.empty()) return idList(call.ctx, {});
        auto matches = [&](const dom::Node& n) {
            if (!n.isElement()) return false;
            if (kind == 0) return text == "*" || n.localName() == text;
            if (kind == 1)
                return std::all_of(classes.begin(), classes.end(),
                                   [&](std::string_view c) { return n.hasClass(c); });
            const std::string* id = n.attribute("id");
            return id && !id->empty() && *id == text;
        };
        const size_t limit = most >= 1 ? size_t(std::min(most, 1e9)) : SIZE_MAX;
        std::vector<uint32_t> ids;
        for (dom::Node* n = root->firstChild(); n && ids.size() < limit; n = nextBelow(n, root))
            if (matches(*n)) ids.push_back(n->id());
        return idList(call.ctx, ids);
    }
    // domText(node): the data of every text below the node, in tree order (textContent).
    static std::string domText(Page& page, double id) {
        dom::Node* root = page.node(id);
        std::string text;
        if (!root) return text;
        for (dom::Node* n = root->firstChild(); n; n = nextBelow(n, root))
            if (n->isText()) text += n->data();
        return text;
    }

    // evaluate(script, sourceURL): a script element inserted by a script runs at once, inside
    // that turn.
    static void evaluate(Page& page, const std::string& script, const std::string& sourceURL) {
        page.evaluate(script, sourceURL);
    }

    static std::string userAgent() { return WebView::userAgent(); }
    static std::optional<std::string> resolve(Page& page, const std::string& text) {
        auto resolved = net::URL::resolve(text, page.baseURL());
        if (!resolved) return std::nullopt;
        return resolved->absoluteString();
    }
    static std::string documentURL(Page& page) { return page.documentURL.absoluteString(); }

    // navigate(url, type, frame, target, frameId, newWindow): location, a link, a form, an
    // iframe's src (`frame`, with the frame's id) or window.open (`newWindow`); the target
    // was read by the prelude.
    static void navigate(Page& page,
                         const std::string& url,
                         double type,
                         bool frame,
                         JSValueRef /*target*/,
                         double frameId,
                         bool newWindow) {
        page.navigate(url, static_cast<NavigationType>(int64_t(type)), frame, frameId, newWindow);
    }
    static void reload(Page& page) { page.reloadLater(); }
    // setURL(url): history.pushState/replaceState/traversal moved the document's URL.
    static void setURL(Page& page, const std::string& url) { page.moveURL(url); }
    static double historyLength(Page& page) { return page.historyLength(); }
    // historyGo(step): back (-1) or forward (1) in the view's list, at a later turn.
    static void historyGo(Page& page, double step) { page.historyGo(step < 0); }

    // setTimer(id, ms, repeats), clearTimer(id): the window's timers, on the run loop.
    static void setTimer(Page& page, double id, double milliseconds, bool repeats) {
        page.setTimer(id, std::max(milliseconds, 1.0) / 1000, repeats);
    }
    static void clearTimer(Page& page, double id) { page.clearTimer(id); }
    // now(): ms since the page began (performance.now).
    static double now(Page& page) { return page.now(); }
    // requestFrame(): animation frame callbacks wait for the view's next frame.
    static void requestFrame(Page& page) {
        page.frameCallbacksPending = true;
        page.requestFrame();
    }
};

constexpr BridgeFunction kDomBindings[] = {
    {"log", bridged<&DomBindings::log>},
    {"parseHTML", bridged<&DomBindings::parseHTML, BridgeWork::Long>},
    {"domCreate", bridged<&DomBindings::domCreate>},
    {"domInsert", bridged<&DomBindings::domInsert>},
    {"domRemove", bridged<&DomBindings::domRemove>},
    {"domSetAttr", bridged<&DomBindings::domSetAttr>},
    {"domRemoveAttr", bridged<&DomBindings::domRemoveAttr>},
    {"domSetData", bridged<&DomBindings::domSetData>},
    {"domRelease", bridged<&DomBindings::domRelease>},
    {"domChildren", bridged<&DomBindings::domChildren>},
    {"domPath", bridged<&DomBindings::domPath>},
    {"domQuery", bridged<&DomBindings::domQuery, BridgeWork::Long>},
    {"domText", bridged<&DomBindings::domText, BridgeWork::Long>},
    {"evaluate", bridged<&DomBindings::evaluate, BridgeWork::Long>},
    {"userAgent", bridged<&DomBindings::userAgent>},
    {"resolve", bridged<&DomBindings::resolve>},
    {"documentURL", bridged<&DomBindings::documentURL>},
    {"navigate", bridged<&DomBindings::navigate>},
    {"reload", bridged<&DomBindings::reload>},
    {"setURL", bridged<&DomBindings::setURL>},
    {"historyLength", bridged<&DomBindings::historyLength>},
    {"historyGo", bridged<&DomBindings::historyGo>},
    {"setTimer", bridged<&DomBindings::setTimer>},
    {"clearTimer", bridged<&DomBindings::clearTimer>},
    {"now", bridged<&DomBindings::now>},
    {"requestFrame", bridged<&DomBindings::requestFrame>},
};

}  // namespace

std::span<const BridgeFunction> domBindings() {
    return kDomBindings;
}

}  // namespace platform::web
