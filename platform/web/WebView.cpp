/*
 * Joins one page to the view system: loads go out as navigations, and the page's finish or failure
 * comes back to the delegate. The laid-out size flows into the scroll view, whose offset is then
 * used for drawing. Touches travel the other way, through nested frames to the page under the
 * finger, first as script events and then as scrolling. The page or its script context may be
 * missing, and a script may take either away, so methods check both before use, and those that run
 * scripts hold the page in a local pointer and look at its context again afterwards.
 */
#include "platform/web/WebView.h"

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <string_view>

#include "platform/dispatch/Queue.h"
#include "platform/web/Engine.h"
#include "platform/web/FrameClock.h"
#include "platform/web/Page.h"
#include "platform/web/PageStorage.h"
#include "platform/web/ScriptContext.h"
#include "platform/web/ScriptValues.h"
#include "platform/web/layout/PageLayout.h"
#include "platform/web/painting/Painter.h"

// The view: its page, its size and scrolling, drawing and touches, and scripts its owner runs.
// Its rooms: Page.h lists them.

namespace platform::web {

WebView::WebView() : WebView(ui::Rect()) {}

WebView::WebView(const ui::Rect& frame)
    : ui::View(frame),
      alive_(std::make_shared<bool>(true)),
      scrollView_(std::make_shared<ui::ScrollView>(ui::Rect(ui::Point(), frame.size))),
      frameClock_(std::make_unique<FrameClock>([this](double time) { runFrame(time); })) {
    setOpaque(false);
    startEngine();
    // The engine's own timers (its collector among them) run on the GLib contexts.
    holdEngineTimers();
}

WebView::~WebView() {
    *alive_ = false;
    // Other owners may still hold the page, so dropping page_ would not be enough to end it; it is
    // closed while the view's members still exist.
    if (page_) page_->close();
    PageStorage::forgetView(this);
    // The returned pointer is dropped at once, which destroys a context made ahead that no page
    // took, before the engine's timers are released.
    takePreparedScriptContext();
    releaseEngineTimers();
}

const std::string& WebView::userAgent() {
    // Never destroyed: the context maker's thread may still read it while the process exits.
    static const auto* agent = new std::string("Mozilla/5.0 (Linux; Qen) Mobile");
    return *agent;
}

void WebView::loadRequest(const net::URLRequest& request) {
    ui::assertMainThread("WebView::loadRequest");
    startNavigation(Entry{request, std::nullopt}, NavigationType::Other);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<net::URL>& baseURL) {
    ui::assertMainThread("WebView::loadHTMLString");
    net::URL url = baseURL ? *baseURL : *net::URL::parse("about:blank");
    startNavigation(Entry{net::URLRequest(url), html}, NavigationType::Other);
}

// Called for frames as well as for the main page. A frame only tells the page that holds it; the
// loading flag, the content size and the delegate belong to the main page.
void WebView::pageDidFinish(Page& page) {
    if (&page != page_.get()) {
        // A frame's load is its iframe's load event, in the page that holds it.
        auto holder = page.parent.lock();
        if (holder && holder->ctx && !page.quietLoad) {
            auto it = holder->frames.find(page.frameId);
            // The iframe may have been given another page since; a page that is no longer the one
            // listed under its id must not fire the iframe's load event.
            if (it != holder->frames.end() && it->second.get() == &page)
                holder->callDom("frameLoaded",
                                {engine().JSValueMakeNumber(holder->ctx, page.frameId)});
        }
        return;
    }
    // Cleared before updateContentSize, which would otherwise ignore the page and set the view's
    // own size. The delegate comes last, so it finds the measured size and may start another load
    // without its flag being overwritten here.
    loading_ = false;
    if (page.madeAhead) makeSpareScriptContextWhenIdle();
    updateContentSize();
    if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::didMoveToWindow() {
    ui::View::didMoveToWindow();
    // A page in no window is hidden: its frames wait, as a browser's hidden tab's do.
    frameClock_->setShown(window() != nullptr);
    // The argument says hidden: true when the view is in no window.
    if (page_ && page_->ctx)
        page_->callDom("visibility", {engine().JSValueMakeBoolean(page_->ctx, !window())});
}

void WebView::didChangeSize() {
    ui::View::didChangeSize();
    // The page learns its new viewport before updateContentSize asks for its layout, so that the
    // measure is not taken at the old size.
    if (page_) page_->updateViewport();
    scrollView_->setFrame(ui::Rect(ui::Point(), bounds().size));
    updateContentSize();
}

bool WebView::scrollPageBy(ui::Point delta) {
    updateContentSize();  // scripts may have grown or shrunk the page since it was measured
    // With scrolling disabled or no script context, the scroll view decides alone. Otherwise the
    // page is given an absolute offset, target 0 being the page itself: at y 100, a delta of 30
    // asks for 130.
    if (!scrollView_->isScrollEnabled() || !page_ || !page_->ctx)
        return scrollView_->scrollBy(delta);
    const ui::Point now = scrollView_->contentOffset();
    return page_->setScrollOffsetOf(0, {float(now.x + delta.x), float(now.y + delta.y)});
}

bool WebView::scrollContentAt(ui::Point point, ui::Point delta) {
    if (page_ && page_->ctx &&
        page_->scrollWheel({float(point.x), float(point.y)}, {float(delta.x), float(delta.y)}))
        return true;
    const bool moved = scrollPageBy(delta);
    if (moved && page_ && page_->ctx) page_->wheelMoved(0);
    return moved;
}

// Takes the larger of view and page on each axis: a 320 by 568 view with a page of 300 by 2000
// gives 320 by 2000. During a load, or without a layout, it is the view's size.
void WebView::updateContentSize() {
    ui::Size size = bounds().size;
    if (page_ && page_->ctx && !loading_) {
        if (layout::PageLayout* laid = page_->laidOut()) {
            const layout::Size page = laid->contentSize();
            size.width = std::max(size.width, double(page.width));
            size.height = std::max(size.height, double(page.height));
        }
    }
    scrollView_->setContentSize(size);
}

void WebView::pageDidFail(Page& page, const Error& error) {
    // Failures of frames, and of a main page already replaced, stop here: they must not clear the
    // loading flag of the page shown.
    if (&page != page_.get()) return;
    loading_ = false;
    if (auto d = delegate_.lock()) d->didFailLoadWithError(*this, error);
}

bool WebView::isLoading() const {
    return loading_;
}

std::optional<net::URLRequest> WebView::request() const {
    if (!page_) return std::nullopt;
    return page_->entry.request;
}

std::optional<net::HTTPURLResponse> WebView::response() const {
    if (!page_) return std::nullopt;
    return page_->response;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    ui::assertMainThread("WebView::stringByEvaluatingJavaScriptFromString");
    if (!page_ || !page_->ctx) return "";
    // The script may lead to page_ being replaced; this copy keeps the page alive until its result
    // is read.
    auto page = page_;
    JSValueRef result = page->evaluate(script, "");
    return page->ctx ? toString(page->ctx, result) : "";
}

bool WebView::callScriptFunction(const std::string& functionSource,
                                 const std::string& jsonArgument) {
    ui::assertMainThread("WebView::callScriptFunction");
    if (!page_ || !page_->ctx) return false;
    auto page = page_;
    JSObjectRef function = page->ownerFunction(functionSource);
    // Getting the function can run its source, after which the context may be gone.
    if (!function || !page->ctx) return false;
    JSStringRef text = makeJSString(jsonArgument);
    // On the stack, where the collector sees it.
    JSValueRef argument = engine().JSValueMakeFromJSONString(page->ctx, text);
    engine().JSStringRelease(text);
    if (!argument) return false;
    // Lasts to the end of the method, so the call and the report of its exception both fall within
    // the turn.
    Page::Turn turn(*page);
    JSValueRef exception = nullptr;
    engine().JSObjectCallAsFunction(page->ctx, function, nullptr, 1, &argument, &exception);
    if (exception) page->reportException(exception);
    return true;
}

void WebView::evaluateJavaScript(
    const std::string& script,
    std::function<void(const std::string&, const std::optional<Error>&)> completion) {
    ui::assertMainThread("WebView::evaluateJavaScript");
    std::weak_ptr<bool> alive = alive_;
    // The task holds `this` unprotected and may run after the view is gone; the weak pointer to
    // alive_ has expired by then, and completion is not called.
    Queue::main()->async([this, alive, script, completion] {
        if (alive.expired()) return;
        std::optional<std::string> error;
        std::string result;
        if (page_ && page_->ctx) {
            auto page = page_;
            JSValueRef value = page->evaluate(script, "", &error);
            if (page->ctx) result = toString(page->ctx, value);
            // Skipped when the script's page is no longer the one shown.
            if (page == page_) updateContentSize();
        } else {
            // The lack of a page reaches completion with the same domain and code as a thrown
            // exception; only the description tells them apart.
            error = "no page";
        }
        if (!completion) return;
        if (error) {
            completion(result, Error::withDescription("WebViewErrorDomain", 4, *error));
        } else {
            completion(result, std::nullopt);
        }
    });
}

bool WebView::isAnimating() const {
    return frameClock_->isRequested();
}

void WebView::runFrame(double time) {
    if (!page_) return;
    // A frame callback may replace page_, so the page is kept alive until its frame ends.
    auto page = page_;
    page->animationFrame(time);
}

void WebView::draw(render::Canvas& canvas, const ui::Rect& rect) {
    ui::View::draw(canvas, rect);
    if (!page_ || !page_->ctx) return;
    page_->startDrawing();
    if (page_->holdsBackDrawing()) return;
    layout::PageLayout* laid = page_->laidOut();
    if (!laid || !laid->root()) return;
    Page* page = page_.get();
    const ui::Point scroll = scrollView_->contentOffset();
    canvas.save();
    // A page can be larger than the view, and without the clip it would paint over its neighbours.
    canvas.clipToRect(bounds());
    painting::paintPage(canvas, *laid->root(), page->host, float(scroll.x), float(scroll.y));
    canvas.restore();
}

// Beginnings, moves and cancellations still reach the superview, as they did before pages
// heard them.
void WebView::touchesBegan(const ui::Touches& touches) {
    touchInput("start", touches);
    ui::View::touchesBegan(touches);
}

void WebView::touchesMoved(const ui::Touches& touches) {
    touchInput("move", touches);
    ui::View::touchesMoved(touches);
}

void WebView::touchesEnded(const ui::Touches& touches) {
    touchInput("end", touches);
}

void WebView::touchesCancelled(const ui::Touches& touches) {
    touchInput("cancel", touches);
    ui::View::touchesCancelled(touches);
}

// Handles only the first touch of the set. It settles which page the finger belongs to, converts
// the point into that page's viewport, finds the node there, sends the event and last lets the
// page scroll.
void WebView::touchInput(const char* phase, const ui::Touches& touches) {
    if (touches.empty() || !page_ || !page_->ctx) return;
    const ui::Point at = touches.front()->locationInView(this);
    // A finger's touches go to the innermost frame under it where it began, in that frame's
    // coordinates.
    const std::string_view step(phase);
    // Chosen once per finger: later moves stay with the same page even outside its frame. It is
    // chosen again when no touch is active or the page has been freed.
    if (step == "start" || !touchActive_ || touchPage_.expired()) {
        std::shared_ptr<Page> into = page_;
        touchFrames_.clear();
        layout::Point p{float(at.x), float(at.y)};
        for (;;) {
            // frameAt wants page coordinates, so the scroll offset is added to the viewport point.
            // With the finger at (50, 100) and the page scrolled down by 200 it is asked about
            // (50, 300); an unscaled frame whose content starts at (10, 250) gives (40, 50) for
            // the next round.
            const layout::Point scroll = into->scrollOffsetOf(0);
            auto [frame, inFrame] = into->frameAt({p.x + scroll.x, p.y + scroll.y});
            if (!frame) break;
            touchFrames_.emplace_back(into, uint32_t(frame->frameId));
            p = inFrame;
            into = frame->shared_from_this();
        }
        touchPage_ = into;
    }
    // Set after the choice above, so an end or a cancellation still goes to the page its finger
    // began in.
    touchActive_ = step == "start" || step == "move";
    auto page = touchPage_.lock();
    if (!page || !page->ctx || !page->view) return;
    // The point taken through each frame on the way, rotated or scaled ones too.
    layout::Point inPage{float(at.x), float(at.y)};
    for (const auto& [weakOuter, iframe] : touchFrames_) {
        auto outer = weakOuter.lock();
        const layout::Point scroll = outer ? outer->scrollOffsetOf(0) : layout::Point{};
        auto next = outer ? outer->pointInFrame(iframe, {inPage.x + scroll.x, inPage.y + scroll.y})
                          : std::nullopt;
        // A page or iframe on the way has gone, so the point has no meaning in the inner page and
        // the event is dropped.
        if (!next) return;
        inPage = *next;
    }
    const ui::Point p{inPage.x, inPage.y};
    const layout::Point scroll = page->scrollOffsetOf(0);
    // Stays 0 when there is no layout or nothing is hit; the event is sent all the same.
    double target = 0;
    if (layout::PageLayout* laid = page->laidOut(); laid && laid->root()) {
        if (const dom::Node* node = painting::hitTest(*laid->root(), float(p.x + scroll.x),
                                                      float(p.y + scroll.y), scroll.x, scroll.y))
            target = node->id();
    }
    JSContextRef ctx = page->ctx;
    // A finger that scrolled something makes no click when it lifts.
    const bool dragged = page->scrollDrag && page->scrollDrag->target >= 0;
    JSValueRef prevented = page->callDom(
        "touch", {makeString(ctx, phase), engine().JSValueMakeNumber(ctx, p.x),
                  engine().JSValueMakeNumber(ctx, p.y), engine().JSValueMakeNumber(ctx, target),
                  engine().JSValueMakeBoolean(ctx, dragged)});
    // The handlers run before scrollTouch because it takes their answer. They may also have ended
    // the context, in which case the touch counts as not cancelled.
    const bool cancelled =
        page->ctx && prevented && engine().JSValueToBoolean(page->ctx, prevented);
    page->scrollTouch(phase, {float(p.x), float(p.y)}, cancelled);
}

}  // namespace platform::web
