/*
 * Turns one server response into an advertisement that can be shown, and links its view to a
 * delegate. The factory settles the format (0 native, 1 web) and starts the asset downloads;
 * createView later picks the view class from format and type, wires the callbacks and lets the
 * view read the response. Events then travel from the view through those callbacks to the
 * delegate. View work is moved to the main thread, while the accessors at the end guard their
 * fields with mutex_ so other threads can call them.
 */
#include "puffin/core/PFImpression.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/URLOpening.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/Puffin.h"
#include "puffin/views/PFNativeInterstitialView.h"
#include "puffin/views/PFNativeMoreAppsView.h"
#include "puffin/views/PFWebVideoView.h"

using platform::Dictionary;
using platform::Value;

namespace {

// Reads a field that may be sent as text or as a number: both "5" and 5 come back as the text 5. A
// missing key or a value of another kind gives std::nullopt.
std::optional<std::string> textAt(const Dictionary& response, const char* key) {
    auto it = response.find(key);
    if (it == response.end()) return std::nullopt;
    if (it->second.isString()) return *it->second.string();
    if (it->second.isNumber()) return platform::json::serialize(it->second);
    return std::nullopt;
}

bool isInterstitialKind(int32_t type) {
    return type == PFImpression::Interstitial || type == PFImpression::RewardedVideo ||
           type == PFImpression::VideoInterstitial;
}

// Runs `work` on the main thread: at once there, else waiting for the main queue.
void onMainThread(const std::function<void()>& work) {
    // The check is needed because a main thread that waited for its own queue would never get to
    // the work.
    if (platform::Queue::main()->isCurrent())
        work();
    else
        platform::Queue::main()->sync(work);
}

}  // namespace

std::shared_ptr<PFImpression> PFImpression::initWithResponseTypeLocationDelegate(
    const Dictionary& response,
    int32_t type,
    const std::optional<std::string>& location,
    std::weak_ptr<PFImpressionProtocol> delegate) {
    std::shared_ptr<PFImpression> impression(new PFImpression());
    // Only the exact text "native" selects format 0; a missing or different type means web.
    if (textAt(response, "type") == "native") {
        impression->format_ = 0;
        // A native advertisement without a link has nowhere to lead, so none is made and callers
        // must expect a null pointer. More-apps pages are exempt.
        if (type != MoreApps && !response.count("link")) return nullptr;
    } else {
        impression->format_ = 1;
    }
    impression->delegate_ = std::move(delegate);
    impression->type_ = type;
    impression->location_ = location;
    impression->responseContext_ = response;
    impression->responseDate_ = platform::Clock::wallNow();
    if (auto it = response.find("show_loading"); it != response.end())
        impression->showLoading_ = it->second.asBool();
    // Has to come last, since it reads the format, type and response set above.
    impression->downloadAssets();
    return impression;
}

PFImpression::~PFImpression() {
    // Views live and die on the main thread: the last reference may go elsewhere.
    std::shared_ptr<PFViewProtocol> view = std::move(view_);
    // The queued block holds the last reference, so the view is destroyed when the main queue
    // drops the block. Queuing without waiting means the releasing thread is not held up.
    if (view && !platform::Queue::main()->isCurrent()) platform::Queue::main()->async([view] {});
}

void PFImpression::downloadAssets() {
    // Both kinds start on the main queue: a view's downloads belong to the main thread, not to
    // the request manager's completion thread that made the impression.
    if (format_ == 1) {
        // The block gets its own copy of the response, so the download does not depend on the
        // impression still being alive when it runs.
        Dictionary response = responseContext_;
        platform::Queue::main()->async([response] { PFWebVideoView::prefetchAssets(response); });
    } else if (isInterstitialKind(type_)) {
        auto it = responseContext_.find("assets");
        // A missing or malformed "assets" entry becomes an empty dictionary, and the prefetch is
        // still called.
        Dictionary assets = it != responseContext_.end() && it->second.isDictionary()
                                ? *it->second.dictionary()
                                : Dictionary{};
        platform::Queue::main()->async(
            [assets] { PFNativeInterstitialView::prefetchAssets(assets); });
    }
}

void PFImpression::createView() {
    // Needs the impression to be owned by a shared_ptr already, and keeps it alive until the main
    // thread has finished the work.
    auto self = shared_from_this();
    onMainThread([self] { self->createViewOnMainThread(); });
}

void PFImpression::createViewOnMainThread() {
    const bool video = textAt(responseContext_, "media-type") == "video";
    // Used as it stands when there is no shared Puffin or it has no window.
    platform::render::Rect frame{0, 0, 320, 568};
    if (auto pf = Puffin::sharedPuffin())
        if (auto window = pf->window()) frame = window->frame();
    std::shared_ptr<PFViewProtocol> view;
    if (format_ == 1 && isInterstitialKind(type_))
        view = PFWebVideoView::create(frame);
    else if (format_ == 0 && isInterstitialKind(type_))
        view = PFNativeInterstitialView::create(frame);
    else if (format_ == 0 && type_ == MoreApps)
        view = PFNativeMoreAppsView::create(frame);
    // Reached by a web more-apps page, for example: format 1 with type MoreApps matches no branch.
    // view() then stays as it was, and canDisplay answers false if there was none.
    if (!view) return;  // no view for this combination: nothing is wired
    // The view is stored and its callbacks are set before it reads the response, so an event
    // raised during that reading already finds both in place.
    setView(view);
    view->setReadyToDisplayCallback(createReadyToDisplayCallback());
    view->setDisplayCallback(createDisplayCallback());
    view->setClickCallback(createClickCallback());
    view->setCloseCallback(createCloseCallback());
    view->setFailCallback(createFailCallback());
    if (view->answersCloseNoRetryCallback())
        view->setCloseNoRetryCallback(createCloseNoRetryCallback());
    // Web views get this callback whatever their media type; a native view gets it only when the
    // response says "video".
    if (video || format_ == 1)
        view->setPlaybackCompletedCallback(createPlaybackCompletedCallback());
    // Runs before the lock is taken, so a callback fired from inside it can use the accessors,
    // which lock the same mutex.
    const Dictionary derived = view->prepareWithResponse(responseContext_);
    std::lock_guard guard(mutex_);
    // The response has priority and the view's own finding fills the gap: "reward" of 10 beats a
    // derived rewardAmount of 5, which counts only when "reward" is absent or unreadable. The
    // currency follows the same rule.
    rewardAmount_ = textAt(responseContext_, "reward");
    if (!rewardAmount_) rewardAmount_ = textAt(derived, "rewardAmount");
    rewardCurrency_ = textAt(responseContext_, "currency-name");
    if (!rewardCurrency_) rewardCurrency_ = textAt(derived, "rewardCurrency");
}

bool PFImpression::canDisplay() {
    auto v = view();
    if (!v) return false;
    bool answer = false;
    // Waits for the main thread when called elsewhere, so a caller must not hold a lock that the
    // main thread may need.
    onMainThread([&] { answer = v->canDisplay(); });
    return answer;
}

std::optional<std::string> PFImpression::adId() const {
    return textAt(responseContext_, "ad_id");
}

void PFImpression::setIsPlayAnotherVideo(bool value) {
    std::shared_ptr<PFViewProtocol> v;
    {
        // The flag is set and the view copied under the lock, but the view is called after its
        // release, so the view's code never runs with the mutex held.
        std::lock_guard guard(mutex_);
        isPlayAnotherVideo_ = value;
        v = view_;
    }
    // Works one way only: true turns the view's confirmation off, while false just stores the flag
    // and does not turn it on again.
    if (value && v && v->answersSetVideoConfirmationEnabled())
        v->setVideoConfirmationEnabled(false);
    PFLogVerbose("toggling video controls back off after timeout %i", value ? 1 : 0);
}

// ---- callbacks

PFViewProtocol::MoreDataCallback PFImpression::createReadyToDisplayCallback() {
    // The impression owns the view and the view keeps this callback, so a strong reference here
    // would form a cycle that frees neither. Once the impression is gone the callback does
    // nothing; the other callbacks follow the same pattern.
    std::weak_ptr<PFImpression> weak = weak_from_this();
    return [weak](const Dictionary& moreData) {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->impressionReadyToBeDisplayedMoreData(self, moreData);
    };
}

PFViewProtocol::MoreDataCallback PFImpression::createDisplayCallback() {
    std::weak_ptr<PFImpression> weak = weak_from_this();
    return [weak](const Dictionary& moreData) {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->impressionDisplayedMoreData(self, moreData);
    };
}

PFViewProtocol::PlainCallback PFImpression::createCloseCallback() {
    std::weak_ptr<PFImpression> weak = weak_from_this();
    return [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->impressionCloseTriggered(self);
    };
}

PFViewProtocol::PlainCallback PFImpression::createCloseNoRetryCallback() {
    std::weak_ptr<PFImpression> weak = weak_from_this();
    return [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Set before the delegate is told, so a delegate that asks playbackDidStart during the
        // close already gets true. This applies to web rewarded videos alone.
        if (self->type_ == RewardedVideo && self->format_ == 1) self->setPlaybackDidStart(true);
        if (auto d = self->delegate()) d->impressionCloseTriggered(self);
    };
}

PFViewProtocol::ClickCallback PFImpression::createClickCallback() {
    std::weak_ptr<PFImpression> weak = weak_from_this();
    return [weak](const std::optional<std::string>& url, const Dictionary& moreData,
                  const std::optional<Value>& detail) {
        auto self = weak.lock();
        if (!self) return;
        // The target is settled before the delegate is looked up, and the delegate learns through
        // the flag whether it is a deep link.
        auto [target, deepLink] = self->clickTarget(url, moreData);
        if (auto d = self->delegate())
            d->impressionClickTriggeredForURLMoreDataDeepLinkActiveWithClickCoordinates(
                self, target, moreData, deepLink, detail);
    };
}

PFViewProtocol::FailCallback PFImpression::createFailCallback() {
    std::weak_ptr<PFImpression> weak = weak_from_this();
    return [weak](uint64_t code) {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->impressionFailedToInitializeWithError(self, code);
    };
}

PFViewProtocol::PlainCallback PFImpression::createPlaybackCompletedCallback() {
    std::weak_ptr<PFImpression> weak = weak_from_this();
    return [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->playbackCompleted(self);
    };
}

std::pair<std::optional<std::string>, bool> PFImpression::clickTarget(
    const std::optional<std::string>& url,
    const Dictionary& moreData) const {
    // The address the view reports comes before the response's own link. If neither exists the
    // target stays empty and is still passed on.
    std::optional<std::string> target = url ? url : textAt(responseContext_, "link");
    for (const auto* source : {&responseContext_, &moreData}) {
        if (auto deepLink = textAt(*source, "deep-link");
            deepLink && platform::ui::canOpenURL(*deepLink))
            return {deepLink, true};
    }
    return {target, false};
}

// ---- fields

bool PFImpression::isPlayAnotherVideo() const {
    std::lock_guard guard(mutex_);
    return isPlayAnotherVideo_;
}
bool PFImpression::playbackDidComplete() const {
    std::lock_guard guard(mutex_);
    return playbackDidComplete_;
}
void PFImpression::setPlaybackDidComplete(bool value) {
    std::lock_guard guard(mutex_);
    playbackDidComplete_ = value;
}
bool PFImpression::playbackDidStart() const {
    std::lock_guard guard(mutex_);
    return playbackDidStart_;
}
void PFImpression::setPlaybackDidStart(bool value) {
    std::lock_guard guard(mutex_);
    playbackDidStart_ = value;
}
bool PFImpression::showLoading() const {
    std::lock_guard guard(mutex_);
    return showLoading_;
}
bool PFImpression::airFromCache() const {
    std::lock_guard guard(mutex_);
    return airFromCache_;
}
void PFImpression::setAirFromCache(bool value) {
    std::lock_guard guard(mutex_);
    airFromCache_ = value;
}
int32_t PFImpression::state() const {
    std::lock_guard guard(mutex_);
    return state_;
}
void PFImpression::setState(int32_t state) {
    std::lock_guard guard(mutex_);
    state_ = state;
}
// Filled in while the view is being created, so the reward is known only after createView.
std::optional<std::string> PFImpression::rewardAmount() const {
    std::lock_guard guard(mutex_);
    return rewardAmount_;
}
std::optional<std::string> PFImpression::rewardCurrency() const {
    std::lock_guard guard(mutex_);
    return rewardCurrency_;
}
std::optional<std::string> PFImpression::location() const {
    std::lock_guard guard(mutex_);
    return location_;
}
// Hands out a shared reference, so the view outlives the lock even if another thread replaces it
// meanwhile.
std::shared_ptr<PFViewProtocol> PFImpression::view() const {
    std::lock_guard guard(mutex_);
    return view_;
}
void PFImpression::setView(std::shared_ptr<PFViewProtocol> view) {
    std::lock_guard guard(mutex_);
    view_ = std::move(view);
}
std::shared_ptr<platform::ui::ViewController> PFImpression::presentingViewController() const {
    std::lock_guard guard(mutex_);
    return presentingViewController_;
}
void PFImpression::setPresentingViewController(
    std::shared_ptr<platform::ui::ViewController> controller) {
    std::lock_guard guard(mutex_);
    presentingViewController_ = std::move(controller);
}
