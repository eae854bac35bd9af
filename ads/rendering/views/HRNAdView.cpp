/*
 * Wraps a web view as the native view an ad is drawn in, and keeps a small store of blanked web
 * views for reuse. Page loading, navigation and failure callbacks arrive from the web view and are
 * passed to the ad view's delegate, which decides what may load. Events for the page wait in a
 * serial queue that is suspended when a load starts and resumed when the page finishes; they then
 * cross the main queue and run as script calls. An optional video layer sits under the page and is
 * placed during layout. On destruction the web view is detached and offered to the cache.
 */
#include "ads/rendering/views/HRNAdView.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

#include "ads/foundation/HRNAdURLStash.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNWiggleGestureRecognizer.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/messages/HRNAdViewTouchGestureRecognizer.h"
#include "ads/rendering/presentation/HRNDebugOptionsMenuSheet.h"
#include "ads/rendering/views/HRNAdViewViewabilityReporter.h"
#include "ads/rendering/views/HRNMobileAdsAdditions.h"
#include "ads/rendering/views/HRNVideoController.h"
#include "ads/rendering/views/HRNVideoPlayer.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/PlayerLayer.h"
#include "platform/ui/Window.h"

namespace {

using platform::ui::Rect;

// The call a script makes when it is one global function's call with one argument, "name(...);":
// the shape of the SDK's calls into its pages. The name is a plain identifier with a character
// other than a lower-case letter (every reserved word is made of those only), and the argument
// holds no "__proto__", which a literal and JSON read differently.
struct GlobalCall {
    // Both members are views into the script passed to globalCallOf, so they must be copied or
    // used before that string goes away.
    std::string_view name;
    std::string_view argument;
};

// Splits a script at its first "(" and its final ");". For 'Go({"a":1});' the name is "Go" and the
// argument is '{"a":1}'. Nothing here checks that the argument is one JSON value, so a caller
// needs a way to run the script when the split form is not accepted.
std::optional<GlobalCall> globalCallOf(std::string_view script) {
    const size_t open = script.find('(');
    // A "(" followed by a final ");" means at least open + 3 characters, so the length size - open
    // - 3 used below cannot wrap around. "F();" passes with an empty argument.
    if (open == 0 || open == std::string_view::npos || script.size() < open + 3 ||
        !script.ends_with(");"))
        return std::nullopt;
    const std::string_view name = script.substr(0, open);
    bool reservedLike = true;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        // Digits are accepted except in first place, and a dot or space refuses the script, so a
        // method call such as "a.b(1);" is not taken for a global function's call.
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return std::nullopt;
        // One character outside a to z is enough to clear the flag: "return(1);" and "go(1);" are
        // both refused, while "goTo(1);" passes.
        if (c < 'a' || c > 'z') reservedLike = false;
    }
    if (reservedLike) return std::nullopt;
    const std::string_view argument = script.substr(open + 1, script.size() - open - 3);
    if (argument.find("__proto__") != std::string_view::npos) return std::nullopt;
    return GlobalCall{name, argument};
}

}  // namespace

// ---- The web-view cache ----

HRNWebViewCacheSet::~HRNWebViewCacheSet() {
    // Views still loading their blank page lose their delegate before they are stopped, so that
    // stopping them does not call back into a set that is being destroyed.
    for (const auto& webView : clearingWebViews_) {
        webView->setDelegate({});
        webView->stopLoading();
    }
}

// The work is put off to the main queue and the block holds the web view strongly, so an ad view
// can hand its web view over from its own destructor. The set is held weakly: if it is gone by
// then, the web view is just let go. A capacity of 0 turns the cache off here.
void HRNWebViewCacheSet::addWebView(const std::shared_ptr<platform::web::WebView>& webView) {
    if (!webView || maxCapacity() == 0) return;
    std::weak_ptr<HRNWebViewCacheSet> weak = weak_from_this();
    platform::Queue::main()->async([weak, webView] {
        if (auto self = weak.lock()) self->clearWebView(webView);
    });
}

std::shared_ptr<platform::web::WebView> HRNWebViewCacheSet::anyWebView() {
    return std::static_pointer_cast<platform::web::WebView>(anyObject());
}

void HRNWebViewCacheSet::clearWebView(const std::shared_ptr<platform::web::WebView>& webView) {
    // At most three web views are blanked at a time. A fourth is not queued; the set simply takes
    // no hold of it.
    if (clearingWebViews_.size() >= 3) return;
    webView->stopLoading();
    webView->removeFromSuperview();
    webView->setDelegate(weak_from_this());
    // The list must own the web view before the load starts, because the callbacks bring a bare
    // reference and take() finds the owner here.
    clearingWebViews_.push_back(webView);
    webView->loadRequest(platform::net::URLRequest(*platform::net::URL::parse("about:blank")));
}

// Ends a web view's time in the clearing list and returns the owning pointer, or null if it is not
// listed, so a second callback for the same view has no effect. The pointer is copied before the
// erase, which could otherwise destroy the web view in the middle of its own callback.
std::shared_ptr<platform::web::WebView> HRNWebViewCacheSet::take(platform::web::WebView& webView) {
    auto found = std::find_if(clearingWebViews_.begin(), clearingWebViews_.end(),
                              [&webView](const auto& held) { return held.get() == &webView; });
    if (found == clearingWebViews_.end()) return nullptr;
    auto held = *found;
    clearingWebViews_.erase(found);
    held->setDelegate({});
    return held;
}

// While a web view is being cleared, the blank page is the one address it may go to; a navigation
// still started by the old ad's page is refused.
bool HRNWebViewCacheSet::shouldStartLoadWithRequest(platform::web::WebView&,
                                                    const platform::net::URLRequest& request,
                                                    platform::web::NavigationType) {
    return request.url.absoluteString() == "about:blank";
}

void HRNWebViewCacheSet::webViewDidFinishLoad(platform::web::WebView& webView) {
    auto held = take(webView);
    if (!held) return;
    // Only a page that came out empty is reused.
    if (held->stringByEvaluatingJavaScriptFromString("document.body.innerHTML").empty())
        addObject(held);
}

void HRNWebViewCacheSet::didFailLoadWithError(platform::web::WebView& webView,
                                              const platform::Error&) {
    // The returned pointer is dropped on purpose of the result: a web view that could not load the
    // blank page is not put in the cache.
    take(webView);
}

// ---- The ad view ----

std::shared_ptr<HRNWebViewCacheSet> HRNAdView::webViewCache() {
    // Made once and never destroyed: ad views may still go away while the process ends.
    static const std::shared_ptr<HRNWebViewCacheSet>& cache =
        *new std::shared_ptr<HRNWebViewCacheSet>([] {
            int64_t capacity = 0;
            // A missing or out-of-range setting leaves the capacity at 0 and so disables caching:
            // 12 gives 0, not 9. The value is read on the first use, and later changes to the
            // setting have no effect on this set.
            if (auto value = HRNSettingIntegerValue("web_view_cache_max_capacity");
                value && *value >= 0 && *value <= 9)
                capacity = *value;
            return std::make_shared<HRNWebViewCacheSet>(static_cast<uint64_t>(capacity));
        }());
    return cache;
}

std::shared_ptr<platform::web::WebView> HRNAdView::cachedWebView() {
    return webViewCache()->anyWebView();
}

void HRNAdView::cacheWebView(const std::shared_ptr<platform::web::WebView>& webView) {
    webViewCache()->addWebView(webView);
}

// Builds the page call: "ready" with {"a":1} becomes HSDK_ReceiveMessage('ready', {"a":1}); and
// without a dictionary the second argument is left out. A dictionary that cannot be written as
// JSON gives no command. The name goes between the quotes unescaped, so it must contain no single
// quote or backslash.
std::optional<std::string> HRNAdView::JSCommandForNotificationName(
    const std::string& name,
    const std::optional<platform::Dictionary>& userInfo) {
    if (!userInfo) return "HSDK_ReceiveMessage('" + name + "');";
    auto json = hrn_JSONStringForScript(*userInfo);
    if (!json) return std::nullopt;
    return "HSDK_ReceiveMessage('" + name + "', " + *json + ");";
}

// Setup is a separate step because it hands out shared and weak pointers to the view, which do not
// exist until the constructor has returned and a shared_ptr owns the object.
std::shared_ptr<HRNAdView> HRNAdView::create(const Rect& frame) {
    auto view = std::shared_ptr<HRNAdView>(new HRNAdView(frame));
    view->setUp();
    return view;
}

HRNAdView::HRNAdView(const Rect& frame) : platform::ui::View(frame) {}

// Needs a living shared owner; shared_from_this throws without one, so this must not be called
// from the constructor or the destructor.
std::shared_ptr<HRNAdView> HRNAdView::self() {
    return std::static_pointer_cast<HRNAdView>(shared_from_this());
}

void HRNAdView::setUp() {
    auto empty = std::make_shared<platform::ui::ScrollView>();
    empty->setScrollsToTop(false);
    addSubview(empty);
    addGestureRecognizers();
    viewabilityReporter_ = std::make_shared<HRNAdViewViewabilityReporter>();
    showDebug_ = true;

    // The web view may have served another ad view, so what that one changed has to be set again
    // here and in reset().
    webView_ = cachedWebView();
    if (webView_) {
        webView_->setFrame(frame());
    } else {
        webView_ = std::make_shared<platform::web::WebView>(frame());
    }
    webView_->setDelegate(std::static_pointer_cast<platform::web::WebViewDelegate>(self()));
    // Set here because reset() leaves bouncing alone, and a cached web view may come from an ad
    // view that turned it off in one of the configureAs methods.
    webView_->scrollView()->setBounces(true);
    addSubview(webView_);

    // One event after another: a page hears its events in the order they were sent. Run side by
    // side they could cross, and a state change ahead of "ready" leaves the page never ready.
    eventQueue_ = platform::OperationQueue::create();
    eventQueue_->setMaxConcurrentOperationCount(1);
    // Events sent before the page is ready wait here until webViewDidFinishLoad resumes the queue.
    eventQueue_->setSuspended(true);
    reset();
    if (HRNDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0))
        HRNApplication::sharedInstance()->placeholderWindow()->addSubview(self());

    // The observer is stored on a web view that this view owns, so a strong capture would form a
    // cycle and keep both alive.
    std::weak_ptr<HRNAdView> weak = self();
    contentSizeObserver_ =
        webView_->scrollView()->addContentSizeObserver([weak](platform::ui::Size size) {
            auto view = weak.lock();
            if (!view) return;
            if (auto delegate = view->delegate()) delegate->adViewContentSizeDidChange(view, size);
        });
    videoController_ = std::make_shared<HRNVideoController>(weak);
}

// The web view can outlive this object in the cache, so the delegate and the size observer are
// taken off before it is handed over. cacheWebView comes last for that reason.
HRNAdView::~HRNAdView() {
    webView_->setDelegate({});
    if (URL_) HRNAdURLStash::remove(URL_);
    webView_->scrollView()->removeContentSizeObserver(contentSizeObserver_);
    if (debugGestureRecognizer_) removeGestureRecognizer(debugGestureRecognizer_);
    cacheWebView(webView_);
}

void HRNAdView::addGestureRecognizers() {
    // A second call adds nothing once both recognizers exist, so one gesture does not open the
    // debug menu twice.
    if (debugGestureRecognizer_ && touchGestureRecognizer_) return;
    std::weak_ptr<HRNAdView> weak = self();
    debugGestureRecognizer_ = std::make_shared<HRNWiggleGestureRecognizer>(0);
    debugGestureRecognizer_->addTarget([weak](platform::ui::GestureRecognizer&) {
        if (auto view = weak.lock()) view->handleGesture();
    });
    touchGestureRecognizer_ = std::make_shared<HRNAdViewTouchGestureRecognizer>();
    auto delegate = std::static_pointer_cast<platform::ui::GestureRecognizerDelegate>(self());
    debugGestureRecognizer_->setDelegate(delegate);
    touchGestureRecognizer_->setDelegate(delegate);
    addGestureRecognizer(debugGestureRecognizer_);
    addGestureRecognizer(touchGestureRecognizer_);
}

// Used to notice the touch, not to filter it: the view is marked as touched as soon as a touch is
// offered to its own recognizer, and the touch is let through in either case.
bool HRNAdView::gestureRecognizerShouldReceiveTouch(platform::ui::GestureRecognizer& recognizer,
                                                    const platform::ui::Touch&) {
    if (&recognizer == touchGestureRecognizer_.get()) setTouched(true);
    return true;
}

// Refuses one pairing, this view's debug recognizer together with another wiggle recognizer. Other
// pairs may run together, so the recognizers added here do not block the page's gestures.
bool HRNAdView::gestureRecognizerShouldRecognizeSimultaneously(
    platform::ui::GestureRecognizer& recognizer,
    platform::ui::GestureRecognizer& other) {
    return !(&recognizer == debugGestureRecognizer_.get() &&
             dynamic_cast<HRNWiggleGestureRecognizer*>(&other));
}

void HRNAdView::handleGesture() {
    if (!showDebug_) return;
    // Kept in a member so that the sheet still has an owner after this method returns.
    debugOptionsMenuSheet_ = std::make_shared<HRNDebugOptionsMenuSheet>();
    debugOptionsMenuSheet_->showWithAdDebugDialogStringRootViewController(adDebugDialogString_,
                                                                          viewController());
}

void HRNAdView::loadHTMLStringBaseURL(const std::string& html,
                                      const std::optional<platform::net::URL>& baseURL) {
    willLoadHTML();
    // Events still waiting were meant for the previous page, so they are dropped, and the queue is
    // held until the new page has finished. An event whose block has already run is on its way
    // through the main queue and is not called back.
    eventQueue_->cancelAllOperations();
    eventQueue_->setSuspended(true);
    setURLForView(baseURL, self());
    webView_->loadHTMLString(html, baseURL);
}

// Handles the event queue as the HTML load does, but leaves the stashed URL, the background
// colours and the video flag as they are.
void HRNAdView::loadRequest(const platform::net::URLRequest& request) {
    eventQueue_->cancelAllOperations();
    eventQueue_->setSuspended(true);
    webView_->loadRequest(request);
}

// Both backgrounds must be clear for a video layer beneath the page to show through. The video
// flag described the previous page, so it is cleared as well.
void HRNAdView::willLoadHTML() {
    webView_->setBackgroundColor(platform::ui::Color::clear());
    setBackgroundColor(platform::ui::Color::clear());
    videoController_->setHasVideoContent(false);
}

void HRNAdView::setURLForView(const std::optional<platform::net::URL>& url,
                              const std::shared_ptr<platform::ui::View>& view) {
    // The old entry goes before URL_ is overwritten, since the stash is addressed by that URL and
    // the entry could not be found afterwards. Passing no URL just removes the entry.
    if (URL_) HRNAdURLStash::remove(URL_);
    URL_ = url;
    if (URL_) HRNAdURLStash::addForView(URL_, view);
}

void HRNAdView::configureAsInterstitialAdView() {
    // With this flag off, setFrame sizes the web view directly and layoutSubviews leaves it alone;
    // a banner works the other way round.
    useAutoLayoutForResizingAdView_ = false;
    webView_->scrollView()->setBounces(false);
    webView_->setScalesPageToFit(false);
}

// Must follow setUp: the web view needs its superview before it can fill it, and reset() would put
// page scaling and autoplay back to their defaults.
void HRNAdView::configureAsBannerAdView() {
    hrn_fillSuperview(*webView_);
    useAutoLayoutForResizingAdView_ = true;
    webView_->scrollView()->setBounces(false);
    webView_->setScalesPageToFit(false);
    webView_->setMediaPlaybackRequiresUserAction(HRNSettingBoolValue("banner_prevent_autoplay"));
    // The banner's delegate shows it once the ad has rendered.
    setHidden(true);
}

// Gives a new or reused web view the same starting settings. Bouncing, the hidden state and the
// layout mode are not touched, so this does not fully undo a configureAs call.
void HRNAdView::reset() {
    webView_->setClipsToBounds(true);
    webView_->setScalesPageToFit(true);
    setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    setOpaque(false);
    setBackgroundColor(platform::ui::Color::clear());
    webView_->setDataDetectorTypes(0);
    webView_->setAllowsInlineMediaPlayback(true);
    webView_->setMediaPlaybackRequiresUserAction(false);
    webView_->setMediaPlaybackAllowsAirPlay(true);
    webView_->scrollView()->setScrollEnabled(true);
    webView_->scrollView()->setScrollsToTop(false);
}

void HRNAdView::setFrame(const Rect& frame) {
    platform::ui::View::setFrame(frame);
    // The web view is null until setUp has made or fetched one. In banner mode its size is left to
    // layoutSubviews.
    if (!useAutoLayoutForResizingAdView_ && webView_) webView_->setFrame(frame);
}

void HRNAdView::layoutSubviews() {
    // A banner's web view fills the ad view, whatever its size becomes.
    if (useAutoLayoutForResizingAdView_ && webView_)
        webView_->setFrame(Rect(platform::ui::Point(), bounds().size));
    // Placed again at each layout, so a cached frame equal to Rect(), which stands for the whole
    // view, follows the new bounds.
    if (videoPlayerLayer_) setVideoPlayerFrame(cachedVideoPlayerFrame_);
}

// The event passes through the serial queue, then the main queue, and postJSNotification queues it
// on the main queue once more, so the page does not see it before this call returns.
void HRNAdView::dispatchSDKEvent(const std::string& name,
                                 const std::optional<platform::Dictionary>& parameters) {
    platform::Dictionary payload{{"version", HRNRequest::sdkVersion()},
                                 {"device", HRNDevice::sharedInstance()->deviceSubmodel()}};
    // The caller's values win over the defaults: a "version" in the parameters replaces the SDK
    // version in the payload.
    if (parameters)
        for (const auto& [key, value] : *parameters)
            payload.insert_or_assign(key, value);
    // While the page loads, the 21st waiting event and those after it are lost.
    if (eventQueue_->isSuspended() && eventQueue_->operations().size() >= kMaximumWaitingEvents)
        return;
    std::weak_ptr<HRNAdView> weak = self();
    eventQueue_->addOperationWithBlock([weak, name, payload] {
        // The view lives on the main thread: the event reaches it there, if it still exists.
        platform::Queue::main()->async([weak, name, payload] {
            if (auto view = weak.lock()) view->postJSNotification(name, payload);
        });
    });
}

// An event whose dictionary cannot be written as JSON is dropped silently. The weak pointer is
// taken through lock() rather than self(), so a view with no owner left gives an empty pointer
// instead of an exception.
void HRNAdView::postJSNotification(const std::string& name,
                                   const std::optional<platform::Dictionary>& userInfo) {
    auto command = JSCommandForNotificationName(name, userInfo);
    if (!command) return;
    // The main queue wakes the run loop, so an event posted from another thread is not left
    // waiting for unrelated input.
    std::weak_ptr<HRNAdView> weak = std::static_pointer_cast<HRNAdView>(weak_from_this().lock());
    platform::Queue::main()->async([weak, command = std::move(*command)] {
        if (auto view = weak.lock()) view->stringByEvaluatingJavaScriptFromString(command);
    });
}

std::string HRNAdView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    return webView_->stringByEvaluatingJavaScriptFromString(script);
}

// The script starts from a one-millisecond page timer, so it has not run when this returns and its
// result is not available.
void HRNAdView::executeJavaScriptAsynchronouslyFromString(const std::string& script) {
    // A call with a JSON argument runs through a function kept by the page, the argument parsed
    // as JSON: the same timer and call, without compiling the argument's text twice (the
    // wrapper now, the function's body when it runs), most of a request's time in the page.
    if (auto call = globalCallOf(script)) {
        // 'Go({"a":1});' becomes a function whose timer runs Go(a), with '{"a":1}' passed
        // separately. The function text depends on the name alone, so calls with different
        // arguments share it.
        const std::string function =
            "(function(a){setTimeout(function(){" + std::string(call->name) + "(a);}, 1);})";
        // On false the unsplit script is run as text below, which also covers scripts of several
        // statements.
        if (webView_->callScriptFunction(function, std::string(call->argument))) return;
    }
    stringByEvaluatingJavaScriptFromString("setTimeout(function(){" + script + "}, 1);");
}

void HRNAdView::setHTMLWindowOrientationShouldDispatchOrientationChangeEvent(int64_t orientation,
                                                                             bool dispatch) {
    // The range check protects the table lookup below. An unchanged orientation ends here even
    // when dispatch is true, so the page gets no second event for it.
    if (orientation < 1 || orientation > 4 || orientation == orientation_) return;
    orientation_ = orientation;
    // Indexed by orientation, 1 to 4; the first entry is padding. Orientation 3 gives 90 and 4
    // gives -90.
    static const int64_t kAngles[] = {0, 0, 180, 90, -90};
    const std::string angle = std::to_string(kAngles[orientation]);
    // Through a function the page keeps, the angle and whether to tell the page as its
    // argument: one compilation per page, whatever the orientation.
    static const std::string kFunction =
        "(function(a){var angle=a[0],dispatch=a[1];setTimeout(function(){"
        "window.__defineGetter__('orientation',function(){return angle;});"
        "if(dispatch){var event = document.createEvent('Events');event.initEvent("
        "'orientationchange', true, false);window.dispatchEvent(event);}}, 1);})";
    // Orientation 3 with dispatch sends "[90,true]", which the function unpacks as a[0] and a[1].
    if (webView_->callScriptFunction(kFunction,
                                     "[" + angle + "," + (dispatch ? "true" : "false") + "]"))
        return;
    std::string script =
        "window.__defineGetter__('orientation',function(){return " + angle + ";});";
    if (dispatch) {
        script +=
            "(function(){var event = document.createEvent('Events');event.initEvent("
            "'orientationchange', true, false);window.dispatchEvent(event);})();";
    }
    // The dot in "window.__defineGetter__" makes globalCallOf refuse this text, so it runs whole
    // inside the timer.
    executeJavaScriptAsynchronouslyFromString(script);
}

void HRNAdView::forceRotateHTMLToOrientation(int64_t orientation) {
    setHTMLWindowOrientationShouldDispatchOrientationChangeEvent(orientation, true);
}

// Changes the value the page reads without firing orientationchange; forceRotateHTMLToOrientation
// does both.
void HRNAdView::didRotateToOrientation(int64_t orientation) {
    setHTMLWindowOrientationShouldDispatchOrientationChangeEvent(orientation, false);
}

void HRNAdView::saveState() {
    // The first save stands until it is restored: a view saved in A, then moved to B and saved
    // again, still goes back to A.
    if (savedState_) return;
    savedState_ = HRNAdViewState{superview(), delegate_, viewController_, frame()};
}

void HRNAdView::restoreState() {
    if (!savedState_) return;
    HRNAdViewState state = *savedState_;
    // Leaving the superview may release the last other owner, so this pointer keeps the view alive
    // until it has been added back.
    auto keep = self();
    removeFromSuperview();
    setFrame(state.frame);
    if (state.superview) state.superview->addSubview(keep);
    delegate_ = state.delegate;
    viewController_ = state.viewController;
    savedState_.reset();
}

void HRNAdView::didMoveToPlacement(const std::shared_ptr<platform::ui::View>& placement) {
    if (auto delegate = this->delegate()) delegate->adViewDidMoveToPlacement(self(), placement);
}

platform::ui::Size HRNAdView::contentSize() const {
    return webView_->scrollView()->contentSize();
}

void HRNAdView::goBack() {
    webView_->goBack();
}
void HRNAdView::goForward() {
    webView_->goForward();
}
void HRNAdView::stopLoading() {
    webView_->stopLoading();
}
void HRNAdView::reload() {
    webView_->reload();
}
bool HRNAdView::canGoBack() const {
    return webView_->canGoBack();
}
bool HRNAdView::canGoForward() const {
    return webView_->canGoForward();
}
bool HRNAdView::isLoading() const {
    return webView_->isLoading();
}
std::optional<platform::net::URLRequest> HRNAdView::request() const {
    return webView_->request();
}
const std::shared_ptr<platform::ui::ScrollView>& HRNAdView::scrollView() const {
    return webView_->scrollView();
}

bool HRNAdView::shouldStartLoadWithRequest(platform::web::WebView&,
                                           const platform::net::URLRequest& request,
                                           platform::web::NavigationType type) {
    // The first User-Agent a page sends is the one the device facts report.
    if (auto device = HRNDevice::sharedInstance(); !device->userAgentString()) {
        // An empty header is skipped, so a later request can still supply the agent.
        if (auto agent = request.valueForHeader("User-Agent"); agent && !agent->empty())
            device->setUserAgentString(*agent);
    }
    if (auto delegate = this->delegate())
        return delegate->adViewShouldStartLoadWithRequestNavigationType(self(), request, type);
    return true;
}

void HRNAdView::webViewDidStartLoad(platform::web::WebView&) {
    if (auto delegate = this->delegate()) delegate->adViewDidStartLoad(self());
}

void HRNAdView::webViewDidFinishLoad(platform::web::WebView&) {
    // The delegate may let go of the ad view during its callback; this pointer keeps it valid for
    // the frame changes that follow.
    auto keep = self();
    eventQueue_->setSuspended(false);
    if (auto delegate = this->delegate()) delegate->adViewDidFinishLoad(keep);
    // A page that measured itself against a collapsed view lays out again.
    const platform::ui::Rect bounds = this->bounds();
    // The height has to change for the page to lay out again, as setting an equal frame would
    // change nothing: 320x50 goes to 320x1 and back.
    webView_->setFrame(Rect(0, 0, bounds.size.width, 1));
    webView_->setFrame(bounds);
}

// A cancelled load, as when another load replaces it, is not reported unless the setting asks for
// it. The event queue is not resumed here, so waiting events stay held until a page finishes.
void HRNAdView::didFailLoadWithError(platform::web::WebView&, const platform::Error& error) {
    if (error.code == platform::net::kURLErrorCancelled &&
        !HRNSettingBoolValue("use_cancelled_url_error"))
        return;
    if (auto delegate = this->delegate()) delegate->adViewDidFailLoadWithError(self(), error);
}

void HRNAdView::pauseVideo() {
    if (videoPlayer_) videoPlayer_->pause();
}

void HRNAdView::setUpVideoPlayerWithURL(const std::optional<platform::net::URL>& url) {
    if (!videoPlayer_) {
        videoPlayer_ = HRNVideoPlayer::create(self());
        // The delegate is set before the source URL, so playerDidCreatePlayer can reach this view
        // when the source leads to a player. Later calls reuse the same player object.
        videoPlayer_->setDelegate(std::static_pointer_cast<HRNVideoPlayerDelegate>(self()));
    }
    videoPlayer_->setSourceURL(url);
}

void HRNAdView::setVideoPlayerFrame(const Rect& frame) {
    if (!videoPlayerLayer_) return;
    const Rect target = frame == Rect() ? bounds() : frame;
    // Bounds and centre, so that a rotation keeps turning the picture about its middle.
    videoPlayerLayer_->setBounds(Rect(platform::ui::Point(), target.size));
    // The centre is in the ad view's coordinates: a frame at (10, 20) of size 100x50 gives (60,
    // 45).
    videoPlayerLayer_->setCenter(platform::ui::Point{target.origin.x + target.size.width / 2,
                                                     target.origin.y + target.size.height / 2});
}

void HRNAdView::hideVideo() {
    if (videoPlayerLayer_) videoPlayerLayer_->setHidden(true);
}

void HRNAdView::showVideo() {
    if (videoPlayerLayer_) videoPlayerLayer_->setHidden(false);
}

// Turns about the axis pointing out of the screen, with degrees converted to radians: 90 becomes
// pi/2. The layout requested afterwards places the layer again.
void HRNAdView::rotateVideoToDegrees(double degrees) {
    if (videoPlayerLayer_)
        videoPlayerLayer_->setTransform(
            platform::render::Transform3D::makeRotation(degrees / 180.0 * M_PI, 0, 0, 1));
    setNeedsLayout();
}

void HRNAdView::playerDidCreatePlayer(HRNVideoPlayer&,
                                      const std::shared_ptr<platform::media::Player>& made) {
    // One video layer exists at a time. The replacement starts without the old layer's rotation or
    // hidden state.
    if (videoPlayerLayer_) videoPlayerLayer_->removeFromSuperview();
    videoPlayerLayer_ = platform::ui::PlayerLayer::withPlayer(made);
    videoPlayerLayer_->setVideoGravity(platform::ui::VideoGravity::ResizeAspect);
    // Beneath the page, which shows it where its own background is clear.
    insertSubviewAtIndex(videoPlayerLayer_, 0);
    // The new layer has not been placed yet; the coming layout does it through
    // setVideoPlayerFrame.
    setNeedsLayout();
}
