/*
 * Keeps a map from iframe node ids to child pages, which attachFrame() fills and detachFrames()
 * empties. Sizes flow down from the holder's layout into each child's frameSize, which the child's
 * viewport() reads; painting and hit testing go through the same map and content boxes. Children
 * reach their holder through a weak parent link, used for origins, nesting and the iframe's
 * attributes. Closing a frame and delivering a message are both put on the main queue, so neither
 * happens inside the script that caused it.
 */
#include <algorithm>
#include <cctype>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/render/Canvas.h"
#include "platform/web/Engine.h"
#include "platform/web/Page.h"
#include "platform/web/ScriptValues.h"

// A page's iframes: each one's frame, a page of its own laid out in the iframe's content box
// and painted there, the points that fall into it, and the messages between windows.

namespace platform::web {

namespace {

// A frame let go of while a script may be running in it (its own, removing its element): it
// is closed and freed at a later turn.
void closeFrameLater(std::shared_ptr<WebView::Page> frame) {
    // The capture owns the frame, so it outlives its removal from the map until the task has run.
    Queue::main()->async([frame] { frame->close(); });
}

}  // namespace

// A page with an about: URL takes its holder's origin, and so on upwards: a srcdoc frame inside a
// blank frame ends at the first ancestor with another kind of URL. An about: page with no living
// holder answers for itself.
const WebView::Page& WebView::Page::originPage() const {
    if (documentURL.scheme() == "about") {
        if (auto holder = parent.lock()) return holder->originPage();
    }
    return *this;
}

std::string WebView::Page::origin() const {
    return originOf(originPage().documentURL);
}

// A frame's viewport is the size last set by sizeFrames() or paintFrame(), not the view's.
PageViewport WebView::Page::viewport() const {
    if (isFrame())
        return {std::max(0.0, double(frameSize.width)), std::max(0.0, double(frameSize.height))};
    return PageViewport::of(view);
}

// Climbs to the topmost page and counts the frames below it, so every page of the tree gets the
// same number. A top page with two iframes, one of which holds another, gives 3; the top page
// itself is not counted.
size_t WebView::Page::framesInView() const {
    const Page* top = this;
    while (auto holder = top->parent.lock())
        top = holder.get();
    size_t count = 0;
    std::vector<const Page*> open{top};
    while (!open.empty()) {
        const Page* p = open.back();
        open.pop_back();
        count += p->frames.size();
        for (const auto& [id, frame] : p->frames)
            open.push_back(frame.get());
    }
    return count;
}

// Makes the iframe's page, replacing one it already has. False means that none was made: the page
// has no view or context, or a limit was reached.
bool WebView::Page::attachFrame(double nodeId,
                                const std::optional<std::string>& srcdoc,
                                bool navigating) {
    if (!view || !ctx) return false;
    auto old = frames.find(nodeId);
    // Replacing a frame does not raise the count, so only a new one is held to kMaxFrames; the
    // depth limit applies to both.
    if (depth >= kMaxFrameDepth || (old == frames.end() && framesInView() >= kMaxFrames)) {
        platform::log("WebView console error: too many frames, not making a frame");
        return false;
    }
    if (old != frames.end()) {
        closeFrameLater(old->second);
        frames.erase(old);
    }
    const bool fromSrcdoc = srcdoc.has_value();
    // The result is used unchecked, so both fixed strings must parse.
    net::URL url = *net::URL::parse(fromSrcdoc ? "about:srcdoc" : "about:blank");
    auto frame =
        std::make_shared<Page>(view, Entry{net::URLRequest(url), srcdoc.value_or("")}, url);
    // The links to the holder and the entry in its map are set before the frame starts, because
    // origin(), viewport() and the depth check of its own iframes depend on them.
    frame->parent = shared_from_this();
    frame->frameId = nodeId;
    frame->depth = depth + 1;
    frame->quietLoad = navigating;
    frame->budget = budget;
    frames[nodeId] = frame;
    if (fromSrcdoc)
        frame->start();
    else
        frame->run("");
    return true;
}

// Call it with the root of what is being removed, itself included. Only this document's iframes
// are met; frames nested inside a frame are in that page's own map.
void WebView::Page::detachFrames(const dom::Node& subtree) {
    if (frames.empty()) return;
    std::vector<const dom::Node*> open{&subtree};
    while (!open.empty()) {
        const dom::Node* n = open.back();
        open.pop_back();
        if (n->isElement() && n->localName() == "iframe") {
            if (auto it = frames.find(n->id()); it != frames.end()) {
                // The pointer is handed over before the erase, which ends the iterator.
                closeFrameLater(it->second);
                frames.erase(it);
            }
        }
        for (const dom::Node* c = n->firstChild(); c; c = c->nextSibling())
            open.push_back(c);
    }
}

// Runs on the frame: it reads the attributes from the iframe element in the holder's document and
// writes them to its own. Without a holder or element, the margins stay as they were.
void WebView::Page::takeFrameMargins() {
    auto holder = parent.lock();
    const dom::Node* element = holder ? holder->node(frameId) : nullptr;
    if (!element) return;
    // A non-negative integer, as the attribute's rules read it; anything else is none.
    auto margin = [element](const char* name) -> std::optional<int> {
        const std::string* text = element->attribute(name);
        if (!text) return std::nullopt;
        size_t i = text->find_first_not_of(" \t\n\r\f");
        if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>((*text)[i])))
            return std::nullopt;
        // Reading stops at the first character that is not a digit: " 12px" gives 12, while "-5"
        // has given none above. Capping at each digit keeps value * 10 within an int, however long
        // the number.
        int value = 0;
        for (; i < text->size() && std::isdigit(static_cast<unsigned char>((*text)[i])); ++i)
            value = std::min(value * 10 + ((*text)[i] - '0'), 100000);
        return value;
    };
    document.frameMarginWidth = margin("marginwidth");
    document.frameMarginHeight = margin("marginheight");
}

// Only "no" turns scrolling by hand off, in any case and with whitespace dropped: " No " counts. A
// missing attribute or holder leaves it on.
bool WebView::Page::frameScrollsByHand() const {
    auto holder = parent.lock();
    const dom::Node* element = holder ? holder->node(frameId) : nullptr;
    const std::string* scrolling = element ? element->attribute("scrolling") : nullptr;
    if (!scrolling) return true;
    std::string value;
    for (char c : *scrolling)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            value += char(std::tolower(static_cast<unsigned char>(c)));
    return value != "no";
}

// Passes the iframes' content box sizes on to their pages after a layout. An iframe without a box
// keeps its last size.
void WebView::Page::sizeFrames() {
    if (!layout) return;
    for (auto& [nodeId, frame] : frames) {
        const dom::Node* element = node(nodeId);
        const layout::Box* box = element ? layout->boxFor(*element) : nullptr;
        if (!box) continue;
        const layout::Rect content = box->contentBoxRect();
        const layout::Size size{std::max(0.f, content.width), std::max(0.f, content.height)};
        // An unchanged size must not reach updateViewport(), or each pass would make every frame
        // take its viewport anew.
        if (size.width == frame->frameSize.width && size.height == frame->frameSize.height)
            continue;
        frame->frameSize = size;
        frame->updateViewport();
    }
}

void WebView::Page::startDrawing() {
    pictures.startDrawing();
    for (auto& [id, frame] : frames)
        frame->startDrawing();
}

void WebView::Page::paintFrame(render::Canvas& canvas,
                               const dom::Node& iframe,
                               double width,
                               double height) {
    auto it = frames.find(iframe.id());
    if (it == frames.end()) return;
    // A reference of its own keeps the frame alive while its viewport update and layout run.
    std::shared_ptr<Page> frame = it->second;
    if (!frame->ctx) return;
    const layout::Size size{float(width), float(height)};
    // The size painted at may differ from the one sizeFrames() last set, so the frame takes it
    // before it is laid out below.
    if (size.width != frame->frameSize.width || size.height != frame->frameSize.height) {
        frame->frameSize = size;
        frame->updateViewport();
    }
    layout::PageLayout* laid = frame->laidOut();
    if (!laid || !laid->root()) return;
    // Its offset may no longer fit a frame that shrank.
    const layout::Point most = frame->maxScrollOffsetOf(0);
    // A frame scrolled to 500 whose content now allows only 300 is painted at 300, and keeps that
    // offset.
    frame->frameScroll = {std::min(frame->frameScroll.x, most.x),
                          std::min(frame->frameScroll.y, most.y)};
    painting::paintPage(canvas, *laid->root(), frame->host, frame->frameScroll.x,
                        frame->frameScroll.y);
}

// Finds the frame under a point of this page, with the point in the frame's own coordinates, or a
// null page. The pointer is not owned and holds only as long as the frame stays in the map.
std::pair<WebView::Page*, layout::Point> WebView::Page::frameAt(layout::Point at) {
    if (frames.empty()) return {nullptr, {}};
    layout::PageLayout* laid = laidOut();
    if (!laid || !laid->root()) return {nullptr, {}};
    const layout::Point scroll = scrollOffsetOf(0);
    const dom::Node* hit = painting::hitTest(*laid->root(), at.x, at.y, scroll.x, scroll.y);
    if (!hit || !hit->isElement() || hit->localName() != "iframe") return {nullptr, {}};
    auto it = frames.find(hit->id());
    const layout::Box* box = laid->boxFor(*hit);
    if (it == frames.end() || !it->second->ctx || !box) return {nullptr, {}};
    const std::optional<layout::Point> inFrame = pointInFrame(hit->id(), at);
    const layout::Rect content = box->contentBoxRect();
    // A hit on the iframe's border or padding belongs to this page. In a content box 300 wide, x
    // from 0 up to but not including 300 falls into the frame.
    if (!inFrame || inFrame->x < 0 || inFrame->y < 0 || inFrame->x >= content.width ||
        inFrame->y >= content.height)
        return {nullptr, {}};
    return {it->second.get(), *inFrame};
}

// The answer may lie outside the content box, even below zero; frameAt() does the bounds check.
// With the content box at 5, 2 in the box, a local point of 15, 12 becomes 10, 10.
std::optional<layout::Point> WebView::Page::pointInFrame(uint32_t iframeId, layout::Point at) {
    layout::PageLayout* laid = laidOut();
    const dom::Node* iframe = node(iframeId);
    const layout::Box* box = laid && iframe ? laid->boxFor(*iframe) : nullptr;
    if (!box) return std::nullopt;
    const std::optional<layout::Point> local = laid->pointInBox(*box, at, scrollOffsetOf(0));
    if (!local) return std::nullopt;
    const layout::Rect content = box->contentBoxRect();
    return layout::Point{local->x - content.x, local->y - content.y};
}

// Delivers only between pages of one view, and drops the message silently when the target's origin
// is not the one asked for. "*" takes any target, and "/" stands for the sender's own origin.
void WebView::Page::postMessage(Page& target,
                                const std::string& data,
                                const std::string& targetOrigin) {
    if (!view || target.view != view) return;
    if (targetOrigin != "*") {
        const std::string wanted = targetOrigin == "/" ? origin() : targetOrigin;
        const auto url = net::URL::parse(wanted);
        // A target whose origin is "null" can be reached only with "*". The check is made at
        // sending, not at delivery.
        if (!url || target.origin() == "null" || originOf(*url) != target.origin()) return;
    }
    std::weak_ptr<Page> to = target.shared_from_this();
    // The sender is passed on by number and its origin as a copy, so the message can still be
    // delivered after the sender is gone.
    const uint64_t from = id;
    const std::string senderOrigin = origin();
    Queue::main()->async([to, from, senderOrigin, data] {
        auto page = to.lock();
        if (!page || !page->ctx) return;
        // The values are made in the receiver's context, since its script is the one that gets
        // them.
        JSContextRef ctx = page->ctx;
        page->callDom("message", {makeString(ctx, data), makeString(ctx, senderOrigin),
                                  engine().JSValueMakeNumber(ctx, double(from))});
    });
}

}  // namespace platform::web
