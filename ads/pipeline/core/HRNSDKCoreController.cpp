/*
 * Passes ad requests to the SDK-core page as JavaScript calls and brings the page's answers back
 * to the requesters on the main queue. A requester first waits for the page to load, then hands
 * over its parameters on the main queue, and is then held under a request ID until an answer, a
 * dropped command or a timeout takes it out. The waiting lists, counters and reload state are
 * touched only on the serial lockQueue_. Separately, mutex_ guards the sampling intervals and the
 * pages kept for viewability work, which are shared, cached up to a limit and cleared when set
 * aside.
 */
#include "ads/pipeline/core/HRNSDKCoreController.h"

#include <algorithm>

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNCSITimeRecorder.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PropertyList.h"

namespace {

using platform::Dictionary;
using platform::Value;

// Keeps empty parts: "7,,9" gives "7", "" and "9", and an empty text gives one empty part.
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

}  // namespace

std::shared_ptr<HRNSDKCoreController> HRNSDKCoreController::sharedInstance() {
    // Made once and never destroyed: it lives for the process, past the queues it uses.
    static auto* shared = new HRNSharedInstance<HRNSDKCoreController>([] {
        auto controller = std::shared_ptr<HRNSDKCoreController>(new HRNSDKCoreController());
        // Done here and not in the constructor, because the delegate is passed as a shared_ptr to
        // the controller and none exists until construction is over.
        controller->activeSDKCoreWebView_->SDKCoreHMSGHandler()->setDelegate(controller);
        return controller;
    });
    return shared->get();
}

HRNSDKCoreController::HRNSDKCoreController()
    : lockQueue_(platform::Queue::serial(HRNQueueLabel("sdk-core-controller"))),
      activeSDKCoreWebView_(HRNSDKCoreWebView::create()) {}

HRNSDKCoreController::~HRNSDKCoreController() = default;

// ---- Requests ----

void HRNSDKCoreController::buildAdURL(
    const std::shared_ptr<HRNSDKCoreControllerDelegate>& requester) {
    if (!requester) return;
    // This timing runs until the page's answer: an ad URL ends it and an invalid answer cancels
    // it.
    if (auto recorder = requester->adLoadActionTimeRecorder())
        recorder->startTimingVariableWithName("rur_ios");
    auto self = shared_from_this();
    // Queued before the refresh attempt below. The load callback works on the same serial queue,
    // so it finds this requester already in the list.
    lockQueue_->async([self, requester] {
        // The ticket identifies the request in both waiting lists. The request ID cannot serve the
        // timeout, since it is given out only after the page has loaded.
        const uint64_t ticket = self->nextTicket_++;
        self->pendingActiveWebViewLoadDelegates_.push_back(Pending{requester, ticket});
        // A page that never answers must not keep its requester waiting for ever.
        self->lockQueue_->after(kRequestTimeout, [self, ticket] { self->timeOut(ticket); });
    });
    attemptToRefreshActiveWebViewSDKCore();
}

void HRNSDKCoreController::attemptToRefreshActiveWebViewSDKCore() {
    auto self = shared_from_this();
    lockQueue_->async([self] {
        const uint64_t now = HRNAbsoluteTime::absoluteTimeInMilliseconds();
        // The timestamp is read here because lockQueue_ owns it, and only the result travels to
        // the global queue, where the page's state is checked.
        const bool stale = now - self->lastWebViewRefreshTimestamp_ > kRefreshInterval;
        platform::Queue::global()->async([self, stale] {
            const int64_t state = self->activeSDKCoreWebView_->state();
            // These two states, or a page older than kRefreshInterval, lead to a reload. In any
            // other state the controller only registers for the page's next notification, and the
            // waiting requesters are served from there.
            if (state == 0 || state == 4 || stale) {
                self->refreshActiveWebViewSDKCore();
            } else {
                self->observeSDKCoreWebViewForSDKCoreLoadRequestCompleted();
            }
        });
    });
}

void HRNSDKCoreController::refreshActiveWebViewSDKCore() {
    auto self = shared_from_this();
    // The controller is passed as the observer, so a refresh ends in the same load callback as a
    // plain wait and needs no separate registration.
    activeSDKCoreWebView_->refreshSDKCoreAndNotifyObserver(self);
    lockQueue_->async([self] {
        // A refreshed page is asked for its constants again once loaded, and its age is counted
        // from here.
        self->SDKConstantsNeedReload_ = true;
        self->lastWebViewRefreshTimestamp_ = HRNAbsoluteTime::absoluteTimeInMilliseconds();
    });
}

void HRNSDKCoreController::observeSDKCoreWebViewForSDKCoreLoadRequestCompleted() {
    activeSDKCoreWebView_->addObserverForOneTimeNotification(shared_from_this());
}

// State 3 sends the waiting requests on and state 4 fails them. In any other state they stay in
// the list and the controller registers again, because each registration brings one notification
// only.
void HRNSDKCoreController::didFinishLoadingSDKCoreInSDKCoreWebView(
    const std::shared_ptr<HRNSDKCoreWebView>& webView) {
    auto self = shared_from_this();
    lockQueue_->async([self, webView] {
        const int64_t state = webView->state();
        // Asked for before the waiting requests move on. Those still have to pass through the main
        // queue, so the constants command enters the page's queue ahead of their ad commands.
        if (self->SDKConstantsNeedReload_ && state == 3) {
            auto json =
                adRequestParameterJSONFromParameters(HRNRequest::request()->threadSafeParameters());
            // The constants are requested even when the shared parameters give no JSON, then with
            // the SDK version alone.
            if (!json) json = hrn_JSONStringForScript(Dictionary{{"js", HRNRequest::sdkVersion()}});
            webView->enqueueJavaScriptCommand("HSDK_getSdkConstants(" + json.value_or("") + ");");
        }
        if (state == 3) {
            auto waiting = std::move(self->pendingActiveWebViewLoadDelegates_);
            // A moved-from container has no promised contents. Clearing it makes sure that the
            // emptiness test at the end of this block is right and that no request is sent twice.
            self->pendingActiveWebViewLoadDelegates_.clear();
            for (auto& pending : waiting)
                self->asynchronouslyRequestURLForDelegate(std::move(pending));
        } else if (state == 4) {
            auto waiting = std::move(self->pendingActiveWebViewLoadDelegates_);
            self->pendingActiveWebViewLoadDelegates_.clear();
            for (auto& pending : waiting)
                answerOnMainQueue(pending.requester, [](HRNSDKCoreControllerDelegate& requester) {
                    requester.failedJavaScriptFile();
                });
        }
        // With a timestamp of 0 the computed age is the whole clock reading, so the next attempt
        // sees the page as stale once that reading exceeds kRefreshInterval.
        if (!webView->hasSDKCoreLoadedAtLeastOnce()) self->lastWebViewRefreshTimestamp_ = 0;
        if (!self->pendingActiveWebViewLoadDelegates_.empty())
            webView->addObserverForOneTimeNotification(self);
    });
}

void HRNSDKCoreController::asynchronouslyRequestURLForDelegate(Pending pending) {
    // The counter needs no lock, because this method is called only from the load callback's block
    // on lockQueue_.
    const std::string requestID = std::to_string(requestID_++);
    auto self = shared_from_this();
    std::weak_ptr<HRNSDKCoreControllerDelegate> weak = pending.requester;
    platform::Queue::main()->async([self, weak, pending, requestID] {
        std::optional<Dictionary> parameters;
        if (auto requester = weak.lock()) {
            // The ID is set before the parameters are read. The command sent to the page holds
            // nothing but those parameters, so they are the only place in it that could carry the
            // ID.
            requester->setRequestID(requestID);
            parameters = requester->requestParameters();
        }
        // Back to lockQueue_, since sending adds to the map of unanswered requests.
        self->lockQueue_->async([self, pending, requestID, parameters] {
            self->sendRequestWithParameters(pending, requestID, parameters);
        });
    });
}

void HRNSDKCoreController::sendRequestWithParameters(Pending pending,
                                                     const std::string& requestID,
                                                     const std::optional<Dictionary>& parameters) {
    if (parameters) {
        // The experiment IDs arrive as one text, so "7,9" adds 7 and then 9 to the request's
        // timing record.
        if (auto eid = parameters->find("eid"); eid != parameters->end() && eid->second.string())
            if (auto recorder = pending.requester->adLoadActionTimeRecorder())
                for (const std::string& experiment : splitAtCommas(*eid->second.string()))
                    recorder->addExperimentID(experiment);
    }
    auto json = adRequestParameterJSONFromParameters(parameters);
    if (!json) {
        // No parameters, or none that JSON can hold: the page could not answer this request.
        answerOnMainQueue(pending.requester, [](HRNSDKCoreControllerDelegate& requester) {
            requester.invalidJavaScriptRequest();
        });
        return;
    }
    // The key's presence alone picks the function; its value is not looked at. The parameters
    // exist at this point, because without them there would be no JSON and the method would have
    // returned.
    const char* function = parameters->count("heron-ad-url-mediation")
                               ? "HSDK_getAdapterLessMediationAd"
                               : "HSDK_getAd";
    // Entered before the command goes out, because an answer whose ID is not in this map is
    // ignored.
    pendingBuildAdURLDelegates_[requestID] = pending;
    auto self = shared_from_this();
    activeSDKCoreWebView_->enqueueJavaScriptCommand(
        std::string(function) + "(" + *json + ");", [self, requestID] {
            // The call was pushed out of the page's queue: no answer will come for it.
            self->lockQueue_->async([self, requestID] {
                // Finds nothing if the request has already timed out or been answered, so the
                // requester does not hear twice.
                if (auto taken = self->takeRequester(requestID))
                    answerOnMainQueue(taken->requester,
                                      [](HRNSDKCoreControllerDelegate& requester) {
                                          requester.failedJavaScriptFile();
                                      });
            });
        });
}

std::optional<std::string> HRNSDKCoreController::adRequestParameterJSONFromParameters(
    const std::optional<Dictionary>& parameters) {
    if (!parameters) return std::nullopt;
    // Parameters JSON can hold are their own safe copy: only the others are copied and written
    // again.
    if (auto json = hrn_JSONStringForScript(*parameters)) return json;
    return hrn_JSONStringForScript(hrn_JSONSafeDictionary(*parameters));
}

// Call on lockQueue_. Finding and erasing happen in one step, so of an answer, a dropped command
// and a timeout only the first gets the requester; later ones get std::nullopt and do nothing. An
// absent or unknown ID ends the same way.
std::optional<HRNSDKCoreController::Pending> HRNSDKCoreController::takeRequester(
    const std::optional<std::string>& requestID) {
    if (!requestID) return std::nullopt;
    auto found = pendingBuildAdURLDelegates_.find(*requestID);
    if (found == pendingBuildAdURLDelegates_.end()) return std::nullopt;
    Pending pending = std::move(found->second);
    pendingBuildAdURLDelegates_.erase(found);
    return pending;
}

// Runs on lockQueue_ for each ticket, since timers are not cancelled when a request is answered.
// It looks first among requesters waiting for the page to load, then among those sent to it.
void HRNSDKCoreController::timeOut(uint64_t ticket) {
    std::shared_ptr<HRNSDKCoreControllerDelegate> requester;
    auto waiting = std::find_if(pendingActiveWebViewLoadDelegates_.begin(),
                                pendingActiveWebViewLoadDelegates_.end(),
                                [ticket](const Pending& p) { return p.ticket == ticket; });
    if (waiting != pendingActiveWebViewLoadDelegates_.end()) {
        requester = waiting->requester;
        pendingActiveWebViewLoadDelegates_.erase(waiting);
    } else {
        // This map is keyed by request ID, so a ticket has to be searched for entry by entry.
        for (auto it = pendingBuildAdURLDelegates_.begin(); it != pendingBuildAdURLDelegates_.end();
             ++it) {
            if (it->second.ticket != ticket) continue;
            requester = it->second.requester;
            // Erasing invalidates the iterator, so the requester is copied out before and the loop
            // is left straight after.
            pendingBuildAdURLDelegates_.erase(it);
            break;
        }
    }
    if (!requester) return;  // answered in time
    HRNLogger::sharedInstance()->logPublicMessage(
        "The SDK core did not answer the ad request in time.");
    answerOnMainQueue(requester, [](HRNSDKCoreControllerDelegate& r) { r.requestDidTimeOut(); });
}

void HRNSDKCoreController::answerOnMainQueue(
    const std::shared_ptr<HRNSDKCoreControllerDelegate>& requester,
    std::function<void(HRNSDKCoreControllerDelegate&)> answer) {
    // Only a weak reference crosses to the main queue. The caller's entry is often gone by then,
    // so a requester that nobody else owns is released and gets no answer.
    std::weak_ptr<HRNSDKCoreControllerDelegate> weak = requester;
    platform::Queue::main()->async([weak, answer = std::move(answer)] {
        if (auto strong = weak.lock()) answer(*strong);
    });
}

std::vector<std::string> HRNSDKCoreController::pendingBuildAdURLRequestIDs() const {
    std::vector<std::string> ids;
    // Waits for the blocks already queued. Do not call this from a block on lockQueue_, which
    // would then wait for itself.
    lockQueue_->sync([&] {
        for (const auto& [id, pending] : pendingBuildAdURLDelegates_)
            ids.push_back(id);
    });
    return ids;
}

bool HRNSDKCoreController::SDKConstantsNeedReload() const {
    bool needReload = false;
    // Waits on lockQueue_ as well, so the same restriction applies.
    lockQueue_->sync([&] { needReload = SDKConstantsNeedReload_; });
    return needReload;
}

// ---- The page's answers ----

void HRNSDKCoreController::SDKCoreHMSGHandlerLoadAdURLWithRequestIDParameters(
    HRNSDKCoreHMSGHandler&,
    const std::optional<std::string>& requestID,
    const Dictionary& parameters) {
    if (!requestID) return;
    auto self = shared_from_this();
    lockQueue_->async([self, requestID, parameters] {
        auto taken = self->takeRequester(requestID);
        if (!taken) return;
        answerOnMainQueue(taken->requester, [parameters](HRNSDKCoreControllerDelegate& requester) {
            if (auto recorder = requester.adLoadActionTimeRecorder()) {
                // The wait for the page ends here and the next timing starts before the requester
                // receives the URL, so the two follow each other without overlap.
                recorder->endTimingVariableWithName("rur_ios");
                recorder->startTimingVariableWithName("nwl_ios");
            }
            requester.loadAdURLWithParameters(parameters);
        });
    });
}

void HRNSDKCoreController::SDKCoreHMSGHandlerLoadAdWithRequestIDParameters(
    HRNSDKCoreHMSGHandler&,
    const std::optional<std::string>& requestID,
    const Value& parameters) {
    auto self = shared_from_this();
    lockQueue_->async([self, requestID, parameters] {
        auto taken = self->takeRequester(requestID);
        if (!taken) return;
        answerOnMainQueue(taken->requester, [parameters](HRNSDKCoreControllerDelegate& requester) {
            // The page supplies the ad itself here. Anything but a dictionary counts as an empty
            // one, so the requester is still called.
            const Dictionary fetched =
                parameters.dictionary() ? *parameters.dictionary() : Dictionary();
            std::shared_ptr<HRNAd> ad;
            switch (requester.requestedAdType()) {
                case 0:
                    ad = HRNAd::initWithDictionary(fetched);
                    break;
                case 1:
                    ad = HRNBannerAd::initWithDictionary(fetched);
                    break;
                case 2:
                    ad = HRNInterstitialAd::initWithDictionary(fetched);
                    break;
                // For any other type the ad stays null, and the requester is called with a null ad
                // and empty headers.
                default:
                    break;
            }
            Dictionary headers;
            if (ad) {
                auto mediation = fetched.find("is_mediation");
                if (mediation != fetched.end() && mediation->second.asBool()) {
                    ad->setResponseType(kHRNAdResponseTypeMediation);
                    // Changes are made on a local copy, which has to be set back on the ad. That
                    // happens before the headers are read for the requester, so it sees the
                    // mediation entries too.
                    Dictionary responseHeaders = ad->responseHeaders();
                    responseHeaders["x-hsdk-mediation"] = 1;
                    responseHeaders["Content-Type"] = "application/json";
                    ad->setResponseHeaders(responseHeaders);
                }
                headers = ad->responseHeaders();
            }
            requester.loadAdHeaders(ad, headers);
        });
    });
}

void HRNSDKCoreController::SDKCoreHMSGHandlerDidReceiveInvalidAdWithRequestIDParameters(
    HRNSDKCoreHMSGHandler&,
    const std::optional<std::string>& requestID,
    const Dictionary& parameters) {
    auto self = shared_from_this();
    lockQueue_->async([self, requestID, parameters] {
        auto taken = self->takeRequester(requestID);
        if (!taken) return;
        answerOnMainQueue(taken->requester, [parameters](HRNSDKCoreControllerDelegate& requester) {
            std::string message = "Invalid Request.";
            // A text is appended as it is and anything else as JSON: the text "no size" gives
            // "Invalid Request. no size".
            if (auto errors = parameters.find("errors"); errors != parameters.end())
                message += " " + (errors->second.string()
                                      ? *errors->second.string()
                                      : platform::json::serialize(errors->second).value_or(""));
            HRNLogger::sharedInstance()->logPublicMessage(message);
            if (auto recorder = requester.adLoadActionTimeRecorder())
                recorder->cancelTimingVariableWithName("rur_ios");
            requester.invalidJavaScriptRequest();
        });
    });
}

void HRNSDKCoreController::SDKCoreHMSGHandlerDidLoadSDKConstants(HRNSDKCoreHMSGHandler&,
                                                                 const Dictionary& constants) {
    storeSDKConstants(constants);
}

void HRNSDKCoreController::SDKCoreHMSGHandlerDidReceiveSDKCoreUpdateNotification(
    HRNSDKCoreHMSGHandler&) {
    std::lock_guard lock(mutex_);
    // Makes the next request for a shared viewability page create a new one. Pages already handed
    // out are not touched.
    SDKCoreUpdateHandled_ = false;
}

// ---- Sampling intervals ----

double HRNSDKCoreController::viewabilitySamplingInterval() const {
    std::lock_guard lock(mutex_);
    return viewabilitySamplingInterval_;
}

void HRNSDKCoreController::setViewabilitySamplingInterval(double interval) {
    // storeSDKConstants writes this on the thread that delivers the page's constants, while
    // readers may be on another, hence the lock.
    std::lock_guard lock(mutex_);
    viewabilitySamplingInterval_ = interval;
}

double HRNSDKCoreController::swipeToViewSamplingInterval() const {
    std::lock_guard lock(mutex_);
    return swipeToViewSamplingInterval_;
}

void HRNSDKCoreController::setSwipeToViewSamplingInterval(double interval) {
    std::lock_guard lock(mutex_);
    swipeToViewSamplingInterval_ = interval;
}

std::optional<platform::Array> HRNSDKCoreController::viewabilityMonitorRefreshIntervals() const {
    std::lock_guard lock(mutex_);
    return viewabilityMonitorRefreshIntervals_;
}

// ---- Viewability pages ----

std::shared_ptr<HRNSDKCoreWebView> HRNSDKCoreController::SDKCoreWebViewForViewabilityProcessing() {
    // Takes mutex_ itself, so it has to run before the lock below is held.
    removeFinishedViewabilityWebViews();
    std::shared_ptr<HRNSDKCoreWebView> page;
    {
        std::lock_guard lock(mutex_);
        // The shared page is reused only while new pages are switched off, no update is
        // outstanding and one exists. Otherwise a page is created.
        if (!useNewWebViewsForViewabilityProcessing_ && SDKCoreUpdateHandled_ &&
            viewabilitySDKCoreWebView_)
            return viewabilitySDKCoreWebView_;
        page = HRNSDKCoreWebView::create();
        // With new pages switched on, the page is not remembered here: the caller holds it until
        // it reports that it has finished.
        if (!useNewWebViewsForViewabilityProcessing_) {
            viewabilitySDKCoreWebView_ = page;
            SDKCoreUpdateHandled_ = true;
        }
    }
    page->refreshSDKCore();
    return page;
}

void HRNSDKCoreController::finishedUsingSDKCoreWebViewForViewabilityProcessing(
    const std::shared_ptr<HRNSDKCoreWebView>& webView) {
    // A page that is still running is kept alive in the cache. One that is not running is left to
    // its other owners.
    if (webView && webView->isViewabilityRunning()) cacheRunningViewabilityWebView(webView);
}

void HRNSDKCoreController::cacheRunningViewabilityWebView(
    const std::shared_ptr<HRNSDKCoreWebView>& webView) {
    {
        std::lock_guard lock(mutex_);
        // A page reported twice is kept once; otherwise it would use up two places of the limit.
        if (std::find(viewabilitySDKCoreWebViews_.begin(), viewabilitySDKCoreWebViews_.end(),
                      webView) == viewabilitySDKCoreWebViews_.end())
            viewabilitySDKCoreWebViews_.push_back(webView);
    }
    // Applies the size limit to the list that has just grown, after the lock above is released.
    // New pages go to the end, which the pruning relies on to tell old from new.
    removeFinishedViewabilityWebViews();
}

void HRNSDKCoreController::removeFinishedViewabilityWebViews() {
    std::vector<std::shared_ptr<HRNSDKCoreWebView>> setAside;
    {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<HRNSDKCoreWebView>> kept;
        // Walks from newest to oldest, so the limit pushes out the oldest pages. Inserting at the
        // front restores the order: with a limit of 2 and A, B and C running, B and C stay in that
        // order and A is set aside.
        for (auto it = viewabilitySDKCoreWebViews_.rbegin();
             it != viewabilitySDKCoreWebViews_.rend(); ++it) {
            if ((*it)->isViewabilityRunning() && kept.size() < viewabilityUnloadCacheMaxSize_)
                kept.insert(kept.begin(), *it);
            else
                setAside.push_back(*it);
        }
        viewabilitySDKCoreWebViews_ = std::move(kept);
    }
    // Done without the lock, because reporting a page as finished can take mutex_ again.
    for (const auto& page : setAside) {
        page->clearAllViewabilityInstances();
        finishedUsingSDKCoreWebViewForViewabilityProcessing(page);
    }
}

void HRNSDKCoreController::setUseNewWebViewsForViewabilityProcessing(bool useNew) {
    std::lock_guard lock(mutex_);
    useNewWebViewsForViewabilityProcessing_ = useNew;
}

void HRNSDKCoreController::setViewabilityUnloadCacheMaxSize(uint64_t size) {
    // Zero is ignored, so this setter cannot leave the cache without room. A smaller limit takes
    // effect at the next pruning, not here.
    if (size == 0) return;
    std::lock_guard lock(mutex_);
    viewabilityUnloadCacheMaxSize_ = size;
}

std::vector<std::shared_ptr<HRNSDKCoreWebView>> HRNSDKCoreController::viewabilitySDKCoreWebViews()
    const {
    std::lock_guard lock(mutex_);
    // The list is copied under the lock, so the caller's copy does not follow later changes,
    // though it does keep its pages alive.
    return viewabilitySDKCoreWebViews_;
}
