/*
 * Runs an ad slot from creation to teardown: it decides whether a request may go out, finds an ad,
 * has it fetched, puts its HTML into the ad view and arms the next refresh. The ad may be carried
 * by the request, named by a URL in it, or asked of the SDK-core controller; the three ways meet
 * in loadAdHeaders. An ad on its way is in loadingAd_, and finishedLoadingAdResponse moves it to
 * ad_. While state_ is 2 to 5 a load is running, and 8 is final. Slots must come from create,
 * because setUp needs shared ownership.
 */
#include "ads/pipeline/slot/HRNSlot.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNExtras.h"
#include "ads/formats/HRNMobileAds.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNCSI.h"
#include "ads/foundation/HRNCSIConfiguration.h"
#include "ads/foundation/HRNCSIReporter.h"
#include "ads/foundation/HRNCSITimeRecorder.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNLocationService.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSignals.h"
#include "ads/foundation/HRNTimerAdditions.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/mediation/HRNMAdManager.h"
#include "ads/mediation/HRNSlotStatistics.h"
#include "ads/pipeline/HRNMRAIDInterceptor.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/messages/HRNHMSGHandler.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNAdViewViewabilityReporter.h"
#include "ads/rendering/views/HRNBannerAdViewDelegate.h"
#include "ads/rendering/views/HRNVideoPlayer.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Application.h"

namespace {

// The ad servers' domains when the server names none.
constexpr const char* kDefaultAdServerDomains[] = {"127.0.0.1", "localhost", "ads.heron.invalid"};

std::string lowercased(std::string text) {
    // tolower is undefined for negative values other than EOF, so each character is first made
    // unsigned.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Text of nothing but white space becomes empty, which processStandardAdResponse takes for an ad
// without content.
std::string trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Gives at least one part and keeps empty ones: "a, b," becomes "a", "b" and "". The caller has to
// skip the empty parts.
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(trimmed(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

void startSDKOnce() {
    // The slot class's first use is one of the triggers of the SDK's start-up.
    static std::once_flag classInitialized;
    // Later slots find the flag set and do nothing. The work goes to the main thread, whichever
    // thread made the first slot.
    std::call_once(classInitialized, [] {
        HRNDispatchToMainThread([] { HRNApplication::sharedInstance()->runEarlyActivities(); });
    });
}

}  // namespace

// Creation takes two steps because shared_from_this, which setUp uses, doesn't work until a
// shared_ptr owns the slot.
std::shared_ptr<HRNSlot> HRNSlot::create(const platform::ui::Rect& frame) {
    startSDKOnce();
    auto slot = std::shared_ptr<HRNSlot>(new HRNSlot(frame));
    slot->setUp();
    return slot;
}

HRNSlot::HRNSlot(const platform::ui::Rect& frame) {
    adView_ = HRNAdView::create(frame);
}

void HRNSlot::setUp() {
    auto self = shared_from_this();
    adView_->viewabilityReporter()->setObserver(self);
    HRNCSI::sharedInstance()->recordTimestampForLabel("native:view_create");
    adViewDelegate_ = HRNBannerAdViewDelegate::create(self);
    adView_->setDelegate(adViewDelegate_);
    // The notification centre keeps the blocks until the destructor removes them; a strong
    // reference here would keep that destructor from ever running.
    std::weak_ptr<HRNSlot> weak = self;
    observe(platform::ui::kApplicationWillResignActiveNotification, [weak] {
        auto slot = weak.lock();
        if (!slot) return;
        slot->deactivateReloadTimer();
        if (slot->viewabilityMonitor_) slot->viewabilityMonitor_->sample();
    });
    observe(platform::ui::kApplicationDidBecomeActiveNotification, [weak] {
        auto slot = weak.lock();
        if (!slot) return;
        // The timer starts again with its full interval: with 60 seconds set, leaving the
        // application after 50 means another 60 on return.
        slot->scheduleAdReloadTimer();
        if (slot->viewabilityMonitor_) slot->viewabilityMonitor_->sample();
    });
    observe("kAdModalViewControllerWillPresentFullScreen", [weak] {
        auto slot = weak.lock();
        if (!slot) return;
        // Only a player whose ad view is in a window is paused.
        if (slot->adView_ && slot->adView_->window() && slot->adView_->videoPlayer())
            slot->adView_->videoPlayer()->pause();
        slot->deactivateReloadTimer();
    });
    observe("kAdModalViewControllerDidDismissFullScreen", [weak] {
        if (auto slot = weak.lock()) slot->scheduleAdReloadTimer();
    });
    observe(HRNMobileAds::kApplicationVolumeDidChangeNotification, [weak] {
        if (auto slot = weak.lock()) slot->postVolumeNotification();
    });
    // A slot counts as an interstitial until setAdTypeAndReloadRequest gives it another type, and
    // the tests of adType_ treat it so.
    adType_ = HRNAdType::interstitialAdType();
    slotStats_ = std::make_shared<HRNSlotStatistics>();
    mediationManager_ = std::make_shared<HRNMAdManager>();
    mediationManager_->setSlot(self);
    viewabilityMonitoredView_ = adView_;
}

// Runs the action on the main thread wherever the notification was posted. The token is kept so
// that the destructor can remove the observer.
void HRNSlot::observe(const std::string& name, std::function<void()> action) {
    observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [action = std::move(action)](const platform::Notification&) {
            HRNDispatchToMainThread(action);
        }));
}

// The fetcher and the observers are stopped before the members they use are torn down. No shared
// owner exists any more, so nothing called from here may use shared_from_this.
HRNSlot::~HRNSlot() {
    MRAIDAdDidUnload();
    if (adFetcher_) adFetcher_->cancel();
    for (auto token : observers_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (orientationObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    invalidate();
    if (mediationManager_) mediationManager_->setSlot({});
    sendCSIAdLoadTimings();
    // A load cut short leaves statistics that were never confirmed as sent; they go back to the
    // application.
    HRNApplication::sharedInstance()->didNotSendAdStatistics(pendingAdStatistics_);
}

std::string HRNSlot::description() const {
    char head[96];
    std::snprintf(head, sizeof head, "<HRNSlot: %p>\nad unit ID:", static_cast<const void*>(this));
    // The ID is appended outside the fixed buffer, as its length has no limit.
    return head + adUnitID_.value_or("(null)");
}

// The statistics carry the same ID and have to change with the slot.
void HRNSlot::setAdUnitID(std::optional<std::string> adUnitID) {
    adUnitID_ = std::move(adUnitID);
    slotStats_->setIdentifier(adUnitID_);
}

// A null type or one equal to the present changes nothing, so no ad is thrown away for it.
void HRNSlot::setAdTypeAndReloadRequest(const std::shared_ptr<HRNAdType>& type, bool reload) {
    if (!type || (adType_ && adType_->isEqual(*type))) return;
    adType_ = type;
    // The view still shows an ad of the old type, so it is hidden until a new one comes. It stays
    // visible while newAdSize_ is set, as the size then came with an ad.
    if (newAdSize_ == platform::ui::Size() && reload && adView_) adView_->setHidden(true);
    if (isMediating()) {
        // A mediated ad may adapt to the new type and needs no reload. If it can't, the delegate
        // is told that there is no view, and the reload below follows.
        if (changeAdTypeTo(type)) return;
        if (auto delegate = slotDelegate()) delegate->slotDidReceiveAdView(*this, nullptr);
    }
    if (reload) {
        if (isMakingRequest()) cancelPendingActions();
        // A slot that was never asked to load doesn't begin by itself because its type changed.
        if (slotHasAttemptedAnAdRequestAtLeastOnce_) loadNextRequestWithAutoRefresh(false);
    }
}

void HRNSlot::setPlacement(const std::shared_ptr<platform::ui::View>& placement) {
    placement_ = placement;
    if (adView_) adView_->didMoveToPlacement(placement);
    // Picks up a custom-rendered ad that arrived before there was a placement for it.
    if (placement && pendingCustomRenderingAd_) renderPendingCustomRenderingAd();
}

void HRNSlot::loadRequest(const std::shared_ptr<HRNRequest>& request) {
    // The copy shields later refreshes, which use this request again, from changes the caller
    // makes to its own object.
    nextRequest_ = request ? request->copy() : nullptr;
    loadNextRequestWithAutoRefresh(false);
}

// Intervals under one second turn the refresh off: 0.5 becomes 0, while 1 and 30 are kept.
// scheduleAdReloadTimer takes 0 as no refresh.
void HRNSlot::setReloadInterval(double seconds) {
    reloadInterval_ = seconds >= 1.0 ? seconds : 0;
}

bool HRNSlot::isMakingRequest() const {
    return state_ >= 2 && state_ <= 5;
}

// While a load runs, the delegate alone decides whether a new one may replace it, and no answer
// means no. Otherwise the delegate may refuse, and after it the slot's state, the application and
// the system version are checked.
bool HRNSlot::shouldMakeRequest(const std::shared_ptr<HRNRequest>& request) {
    auto delegate = slotDelegate();
    if (isMakingRequest())
        return delegate && delegate->slotShouldPreemptInProgressRequest(*this).value_or(false);
    if (delegate) {
        std::optional<platform::Error> error;
        HRNRequest& asked = request ? *request : *HRNRequest::request();
        // Only a clear no stops the request; a delegate that gives no answer lets it pass. This
        // refusal is reported as a failure, with the delegate's own error if it gave one.
        if (auto answer = delegate->slotShouldLoadRequestError(*this, asked, &error);
            answer && !*answer) {
            adFailedToReceiveContentWithError(error ? *error
                                                    : HRNRequestError::errorWithCodeRequest(
                                                          kHRNErrorInvalidRequest, request.get()));
            return false;
        }
    }
    // From here on refusals are silent: an invalidated slot, an application that is neither active
    // nor allowed to load in the background, or an unsupported system.
    if (state_ == 8) return false;
    auto application = HRNApplication::sharedInstance();
    if (!application->backgroundLoadingEnabled() && !application->active()) return false;
    return HRNDevice::sharedInstance()->OSIsSupported();
}

// Starts a load, either at the publisher's call or from the refresh timer. Location and device
// data are refreshed first, since the request is built from them further on. The method ends by
// handing over an ad it already has, by fetching a given URL or by asking the controller for one.
void HRNSlot::loadNextRequestWithAutoRefresh(bool autoRefresh) {
    auto self = shared_from_this();
    if (auto keyDelegate = adKeyDelegate())
        keyDelegate->cacheViewHierarchyInformationForSlot(*this);
    HRNLocationService::sharedInstance()->updateLocation();
    HRNDevice::sharedInstance()->updateDynamicParameters();
    // Set before the decision, so that even a refused request lets a type change or the refresh
    // timer load later.
    slotHasAttemptedAnAdRequestAtLeastOnce_ = true;
    if (!shouldMakeRequest(nextRequest_)) return;
    // The ad's page will load in the ad view: its script context is made meanwhile, off the
    // main thread, while the ad is asked for and fetched.
    if (adView_) adView_->webView()->prepareScriptContext();
    // Returns the slot to state 0 after any earlier load. willRequestAdURL depends on it, because
    // the script interception is taken only on the step from 0 to 2.
    cancelLoad();

    // Each load has a recorder of its own; didReceiveValidAd ends its timings and a failure
    // cancels them.
    adLoadActionTimeRecorder_ = HRNCSITimeRecorder::create("load_ad_ios");
    adLoadActionTimeRecorder_->startTimingVariableWithName("arf_ios");
    adLoadActionTimeRecorder_->startTimingVariableWithName("ttc_ios");
    adLoadActionTimeRecorder_->setCustomizedParameterValueForKey(
        platform::Value(HRNRequest::sdkVersion()), "sdkVersion");

    willRequestAdURL();
    if (!nextRequest_) nextRequest_ = HRNRequest::request();
    // The delegate is given this copy, so what it changes applies to this load and not to the
    // refreshes, which start from nextRequest_.
    loadingRequest_ = nextRequest_->copy();
    if (auto delegate = slotDelegate())
        delegate->slotWillLoadAdWithRequest(*this, *loadingRequest_);
    hasAutoRefreshed_ = autoRefresh;
    logRequestTestAdInstructions();

    // The request's own extras may carry the ad itself or its URL.
    auto extras =
        std::dynamic_pointer_cast<HRNExtras>(loadingRequest_->adNetworkExtrasFor("HRNExtras"));
    const platform::Dictionary additional = loadingRequest_->networkExtrasAdditionalParameters();
    // "p" gives the mask 6 and "l" gives 24. With anything else it stays 0, and the ad keeps the
    // orientations it has.
    uint64_t mask = 0;
    if (auto orientation = additional.find("_orientation");
        orientation != additional.end() && orientation->second.string()) {
        if (*orientation->second.string() == "p") mask = 6;
        if (*orientation->second.string() == "l") mask = 24;
    }
    // An ad object in the extras wins over the "_ad" dictionary, which is built into an
    // interstitial or a banner by the slot's type.
    std::shared_ptr<HRNAd> presetAd = extras ? extras->ad() : nullptr;
    if (!presetAd) {
        if (auto preset = additional.find("_ad");
            preset != additional.end() && preset->second.dictionary()) {
            presetAd = adType_ && adType_->isInterstitial()
                           ? HRNInterstitialAd::initWithDictionary(*preset->second.dictionary())
                           : HRNBannerAd::initWithDictionary(*preset->second.dictionary());
        }
    }
    // An ad that is already here needs no URL, so state 3 is skipped: the slot goes from 2 through
    // 0 to 4 inside loadAdHeaders.
    if (presetAd) {
        if (mask) presetAd->setSupportedOrientations(mask);
        platform::Dictionary headers;
        if (auto given = additional.find("_adHeaders");
            given != additional.end() && given->second.dictionary())
            headers = *given->second.dictionary();
        loadAdHeaders(presetAd, headers);
        return;
    }
    // Tried only when no ready ad was found; the URL takes the place of the controller's answer.
    if (extras && extras->requestURL()) {
        HRNMRAIDInterceptor::allow();
        auto ad = std::make_shared<HRNAd>();
        ad->setAdURL(extras->requestURL());
        if (mask) ad->setSupportedOrientations(mask);
        loadAdHeaders(ad, {});
        return;
    }
    // The answer comes back through loadAdURLWithParameters, or through one of the failure methods
    // next to it.
    HRNSDKCoreController::sharedInstance()->buildAdURL(self);
}

// Gives its advice at most once per process. The flag is set before the device is looked up, so if
// the first request already lists this device, later ones log nothing either.
void HRNSlot::logRequestTestAdInstructions() {
    static bool logged = false;
    if (logged) return;
    logged = true;
    auto device = HRNDevice::sharedInstance();
    const std::string identifier = device->isSimulator() ? "Simulator" : device->deviceIdentifier();
    if (loadingRequest_ && loadingRequest_->testDevices())
        for (const auto& entry : *loadingRequest_->testDevices())
            if (entry == identifier) return;
    auto logger = HRNLogger::sharedInstance();
    if (device->isSimulator()) {
        logger->logPublicMessage(
            "To get test ads on this device, call: request.testDevices = @[ kHRNSimulatorID ];");
    } else if (!identifier.empty()) {
        logger->logPublicMessage(
            "To get test ads on this device, call: request.testDevices = @[ @\"" + identifier +
            "\" ];");
    } else {
        logger->logPublicMessage(
            "Advertising tracking may be disabled. To get test ads on this device, enable "
            "advertising tracking.");
    }
}

// Every load with an ad in hand passes here. What ran before is cancelled, the state is reset, and
// only then does the new ad become the loading one. A null ad fails as an invalid response.
void HRNSlot::loadAdHeaders(const std::shared_ptr<HRNAd>& ad, const platform::Dictionary& headers) {
    if (!ad) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(
            HRNRequestError::errorWithCodeRequest(kHRNErrorReceivedInvalidResponse,
                                                  loadingRequest_.get()),
            false);
        return;
    }
    mediationManager_->cancel();
    if (adFetcher_) adFetcher_->cancel();
    adFetcher_.reset();
    // Drops the ad shown so far but keeps the interception, as this is still the same load.
    resetRequestState();
    // Must precede willFetchAdContent, which writes its times into this ad's statistics.
    loadingAd_ = ad;
    willFetchAdContent();
    // An ad that brings a mediation script takes its own way from here, without the fetcher.
    if (ad->hasAdNetworkJavaScript()) {
        loadAdNetworkJavaScriptRequest(ad);
        return;
    }
    restoreBannerAdViewDelegate();
    // Only a real banner ad sets size and interval at this point. The plain HRNAd made for a URL
    // doesn't pass the cast and gets its interval when the response is processed.
    if (adType_ && !adType_->isInterstitial() && std::dynamic_pointer_cast<HRNBannerAd>(ad)) {
        newAdSize_ = ad->size();
        setReloadInterval(ad->reloadInterval());
    }
    adFetcher_ = HRNAdFetcher::create();
    adFetcher_->setRequest(loadingRequest_);
    platform::Error error;
    // The fetcher is given a weak reference, so a fetch in progress doesn't keep the slot alive.
    adFetcher_->fetchRemainingContentForAdHeadersDelegateError(ad, headers, weak_from_this(),
                                                               &error);
}

// The arrival is stamped first, while loadingAd_ is still set. The local reference keeps the slot
// should the processing release its owner.
void HRNSlot::adFetcherDidFetchAd(HRNAdFetcher&, const std::shared_ptr<HRNAd>& ad) {
    auto self = shared_from_this();
    didFetchAdContent();
    processAdResponse(ad);
}

// After an invalid response the slot keeps the interval it had, because that ad's own value is not
// taken over.
void HRNSlot::adFetcherDidFailToFetchAdWithErrorResponseCode(HRNAdFetcher&,
                                                             const std::shared_ptr<HRNAd>& ad,
                                                             const HRNRequestError& error,
                                                             int64_t) {
    auto self = shared_from_this();
    // The failed ad's refresh interval is kept, with the same one-second floor as any other:
    // a server answering a shorter one would otherwise be asked again many times a second.
    if (ad && error.code != kHRNErrorReceivedInvalidResponse)
        setReloadInterval(ad->reloadInterval());
    didFailToReceiveAdWithErrorShouldCancelPendingActions(error, false);
}

// Stops the fetch and returns to 0, unless the slot is already in 8. The refresh timer and
// mediation go on; cancelPendingActions stops those as well.
void HRNSlot::cancelLoad() {
    if (adFetcher_) adFetcher_->cancel();
    adFetcher_.reset();
    loadingAd_.reset();
    resetState();
}

void HRNSlot::cancelPendingActions() {
    deactivateReloadTimer();
    cancelLoad();
    mediationManager_->cancel();
}

// Ends the slot's work for good: with the delegate gone, reloading off and state 8 set,
// shouldMakeRequest refuses whatever comes later.
void HRNSlot::cancelPendingAndFutureActions() {
    cancelPendingActions();
    slotDelegate_.reset();
    reloadable_ = false;
    deactivateReloadTimer();
    invalidateState();
}

void HRNSlot::invalidate() {
    // The opener is told first, while the delegate that leads to it still exists.
    if (adViewDelegate_) adViewDelegate_->opener()->setSlot({});
    adViewDelegate_.reset();
    if (adView_) {
        // Emptying the member first means that calls made during the teardown find no ad view. The
        // block owns the view until it has been taken off its superview on the main thread, even
        // if the slot is destroyed before that.
        auto adView = std::move(adView_);
        adView_.reset();
        adView->setDelegate({});
        HRNDispatchToMainThread([adView] { adView->removeFromSuperview(); });
    }
    viewabilityMonitoredView_.reset();
    invalidateState();
}

void HRNSlot::processStandardAdResponse(const std::shared_ptr<HRNAd>& ad) {
    if (auto responseDelegate = adResponseDelegate()) {
        std::optional<platform::Error> error;
        // A false answer means that the delegate has dealt with the ad. Without an error that is a
        // success and the load ends in state 6; with one it fails. In both cases the slot shows
        // nothing itself.
        if (!responseDelegate->slotShouldProcessAdResponseError(*this, ad, &error)) {
            if (error) {
                didFailToReceiveAdWithErrorShouldCancelPendingActions(error, false);
            } else {
                didReceiveValidAd();
            }
            return;
        }
    }
    loadingAd_ = ad;
    setReloadInterval(ad->reloadInterval());
    // Armed before the content is checked, so a response without an ad still leads to another try
    // after the interval.
    scheduleAdReloadTimer();
    if (ad->customAdSizeString()) {
        // A zero size means no resizing, which is what an interstitial gets whatever its ad says.
        newAdSize_ = adType_ && adType_->isInterstitial()
                         ? platform::ui::Size()
                         : HRNCGSizeFromSizeString(*ad->customAdSizeString());
    }
    if (!adView_) return;
    adView_->scrollView()->setScrollEnabled(ad->isScrollEnabled());
    const std::string html = trimmed(ad->adHTML());
    if (html.empty()) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(
            HRNRequestError::errorWithCodeRequest(kHRNErrorNoFill, loadingRequest_.get()), false);
        return;
    }
    adView_->setAdDebugDialogString(ad->debugDialogString());
    adViewDelegate_->opener()->setAutoClickProtection(ad->autoClickProtection());
    // State 5 has to be set before the page starts loading, as the end of that load carries on
    // from it.
    willLoadAdHTMLInWebView();
    adView_->loadHTMLStringBaseURL(html, ad->adBaseURL());
    setViewForAdUsingView(adView_);
}

// Hands the view over and then applies the size that came with the ad, if the delegate lists it as
// valid. A 300 by 250 ad in a 320 by 50 slot resizes it only when 300 by 250 is listed; otherwise
// the slot keeps its size.
void HRNSlot::setViewForAdUsingView(const std::shared_ptr<platform::ui::View>& view) {
    auto delegate = slotDelegate();
    if (delegate) delegate->slotDidReceiveAdView(*this, view);
    if (newAdSize_ != platform::ui::Size()) {
        auto sizes = delegate ? delegate->validAdSizes() : std::nullopt;
        const HRNAdSize size = HRNAdSizeForCGSize(newAdSize_);
        if (sizes && validateAdResponseWithAdSizeAndValidAdSizes(size, *sizes)) {
            const platform::ui::Size current =
                adType_ ? HRNAdSizeToCGSize(adType_->adSize()) : platform::ui::Size();
            // The announcement is left out if the size is already right, but the size is still set
            // below.
            if (current != newAdSize_) delegate->slotWillResizeToAdSize(*this, size);
            // False, because a reload would throw away the ad that has just arrived.
            delegate->setAdSizeAndReload(size, false);
            if (view == adView_)
                if (auto bounds = delegate->bounds()) adView_->setFrame(*bounds);
        }
    }
    // Used up with this ad, so the next one without a size of its own doesn't resize the slot.
    newAdSize_ = platform::ui::Size();
}

// Entries that read as the invalid size never match, not even when the size asked about is invalid
// too.
bool HRNSlot::validateAdResponseWithAdSizeAndValidAdSizes(const HRNAdSize& size,
                                                          const platform::Array& validAdSizes) {
    for (const platform::Value& value : validAdSizes) {
        const HRNAdSize valid = HRNAdSizeFromNSValue(&value);
        if (!HRNAdSizeIsEqual(valid, kHRNAdSizeInvalid) && HRNAdSizeIsEqual(valid, size))
            return true;
    }
    return false;
}

// Such an ad is not refreshed, so the timer is stopped for good. It waits in its member until
// there is somewhere to render it.
void HRNSlot::processCustomRenderingAdResponse(const std::shared_ptr<HRNAd>& ad) {
    reloadable_ = false;
    deactivateReloadTimer();
    pendingCustomRenderingAd_ = ad;
    // A banner's placement is its view; a full-screen format's is the format object itself.
    if (placement() || placementObject()) renderPendingCustomRenderingAd();
}

// Makes the ad current, then asks the delegate to have it rendered. If there is no delegate or it
// doesn't agree, the former ad is put back and a failure is reported.
void HRNSlot::renderPendingCustomRenderingAd() {
    auto previous = ad_;
    // Taken out before the delegate is called, so that setting a placement during that call
    // doesn't render the ad again.
    auto pending = std::move(pendingCustomRenderingAd_);
    pendingCustomRenderingAd_.reset();
    finishedLoadingAdResponse(pending);
    if (auto delegate = slotDelegate()) {
        std::optional<platform::Error> error;
        auto answer =
            delegate->slotNotifyPublisherToRenderCustomRenderingAdError(*this, pending, &error);
        // Only a clear yes counts; no answer is treated like a refusal, unlike in
        // shouldMakeRequest.
        if (answer && *answer) return;
        ad_ = previous;
        adFailedToReceiveContentWithError(
            error ? *error
                  : HRNRequestError::errorWithCodeCustomMessage(
                        kHRNErrorInvalidArgument,
                        "Custom rendered ad could not be rendered by delegate."));
        return;
    }
    ad_ = previous;
    adFailedToReceiveContentWithError(HRNRequestError::errorWithCodeCustomMessage(
        kHRNErrorInvalidArgument, "Custom rendered ad could not be rendered by delegate."));
}

void HRNSlot::finishedLoadingAdResponse(const std::shared_ptr<HRNAd>& ad) {
    // The assignment must come first: didLoadAdHTMLInWebView passes loadingAd_ itself by
    // reference, and the reset on the next line empties the argument too.
    ad_ = ad;
    loadingAd_.reset();
    // The impression belongs to one ad. Until the new ad makes its own,
    // canEnableViewabilityMonitoring refuses, and the old ad's reporting is finished here.
    viewHasMadeImpression_ = false;
    finishViewabilityReporting();
}

// For banners only. The former monitor is cut off before the tests for an ad and a view, so it
// can't report to the slot even if no new one is made.
void HRNSlot::startImpressionMonitoring() {
    if (adType_ && adType_->isInterstitial()) return;
    if (impressionMonitor_) impressionMonitor_->setDelegate({});
    if (!ad_ || !adView_) return;
    impressionMonitor_ = HRNImpressionMonitor::create(adView_, ad_->impressionDefinition());
    impressionMonitor_->setDelegate(weak_from_this());
    impressionMonitor_->startMonitoring();
}

// Before the first load there is no recorder and nothing to report.
void HRNSlot::sendCSIAdLoadTimings() {
    if (!adLoadActionTimeRecorder_) return;
    HRNCSIReporter reporter(HRNCSIConfiguration::defaultConfiguration());
    reporter.reportTimeRecorderCompletionBlock(adLoadActionTimeRecorder_, nullptr);
}

bool HRNSlot::isMRAIDEnabled() const {
    return ad_ && ad_->MRAIDEventHandler() != nullptr;
}

void HRNSlot::pingClickURLs() {
    // Counted even when there is no ad whose URLs could be pinged.
    ++clickPings_;
    if (ad_) ad_->pingClickURLs();
    if (auto delegate = slotDelegate()) delegate->slotDidReceiveAdClick(*this);
}

void HRNSlot::pingImpressionURLs() {
    if (ad_) ad_->pingImpressionURLs();
}

void HRNSlot::pingManualTrackingURLs() {
    if (ad_) ad_->pingManualImpressionURLs();
}

// Tells whether the host is one of the ad servers' domains or lies below one. The "as_domains"
// setting replaces the built-in list, but only if it names at least one domain: a setting of " , "
// leaves the defaults in force.
bool HRNSlot::isHeronAdURL(const platform::net::URL& url) const {
    std::vector<std::string> domains;
    if (auto setting = HRNSettingValue("as_domains"); setting && setting->string())
        for (std::string& domain : splitAtCommas(*setting->string()))
            if (!domain.empty()) domains.push_back(lowercased(domain));
    if (domains.empty())
        domains.assign(std::begin(kDefaultAdServerDomains), std::end(kDefaultAdServerDomains));
    const std::string host = lowercased(url.host());
    for (std::string domain : domains) {
        // An entry may be written with a leading dot: ".example.com" is taken as "example.com" and
        // also matches that host itself.
        if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
        if (domain.empty()) continue;
        // Whole labels only: "evil-example.com" is not in "example.com".
        if (host == domain) return true;
        // For the host "a.example.com", 13 characters, and a domain of 11, the character at 13 -
        // 11 - 1 = 1 must be the dot. Asking for a strictly longer host keeps that index from
        // going below zero.
        if (host.size() > domain.size() &&
            host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
            host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

// Adds a click entry to a URL of the ad servers and gives back the URL unchanged in all other
// cases: notifications, the blank page, another host, no query, no "ai" value, or no entry made
// from it.
platform::net::URL HRNSlot::gestureClickURLWithURL(const platform::net::URL& url) {
    if (HRNNotification::isNotificationURL(url) || url.absoluteString() == "about:blank")
        return url;
    // The ticket is recorded before the host is checked, so it is kept even for a URL that is not
    // rewritten.
    if (auto ticket = hrn_impressionTicket(url); ticket && ad_)
        ad_->statistics()->setObjectForKeyShouldNotifyDelegate(platform::Value(*ticket), "pit",
                                                               true);
    if (!url.query() || !isHeronAdURL(url)) return url;
    auto ai = hrn_parameterValueForKey(url, "ai");
    if (!ai || ai->empty()) return url;
    std::string entry;
    if (!HRNSignalsClickEntry(*ai, &entry)) return url;
    // The entry itself is the name of the new parameter and its value is empty.
    auto rewritten = hrn_URLByAppendingQueryParameters(url, platform::Dictionary{{entry, ""}});
    return rewritten.value_or(url);
}

// Replaces any earlier timer, so at most one is pending. It stays off if the slot is not
// reloadable, has never tried to load, or has an interval of 0.
void HRNSlot::scheduleAdReloadTimer() {
    deactivateReloadTimer();
    if (!reloadable_ || !slotHasAttemptedAnAdRequestAtLeastOnce_ || reloadInterval_ <= 0) return;
    std::weak_ptr<HRNSlot> weak = weak_from_this();
    // The timer fires once. The next one is set when a response is processed or when
    // reloadCurrentRequest decides to wait.
    reloadTimer_ = hrn_scheduledTimerWithTimeIntervalRepeatsToleranceBlock(
        reloadInterval_, false, 0.0, [weak](platform::Timer&) {
            if (auto slot = weak.lock()) slot->reloadCurrentRequest();
        });
}

void HRNSlot::deactivateReloadTimer() {
    if (reloadTimer_) reloadTimer_->invalidate();
    reloadTimer_.reset();
}

// If the delegate is missing or doesn't agree, the slot waits another full interval and asks
// again, so refreshing pauses without ending.
void HRNSlot::reloadCurrentRequest() {
    if (!reloadable_) return;
    auto delegate = slotDelegate();
    if (delegate && delegate->slotShouldReloadCurrentRequest(*this).value_or(false)) {
        loadNextRequestWithAutoRefresh(true);
    } else {
        scheduleAdReloadTimer();
    }
}

// A null window means that the banner has left the screen. The last sample is taken before the
// monitoring stops, so the loss of visibility is still reported. The notification is posted with
// or without a monitor.
void HRNSlot::bannerDidMoveToWindow(const std::shared_ptr<platform::ui::View>& window) {
    if (!window) {
        if (viewabilityMonitor_) {
            viewabilityMonitor_->sample();
            viewabilityMonitor_->stopMonitoring();
        }
        platform::NotificationCenter::defaultCenter().post(kDidLeaveWindowNotification, this);
    } else if (viewabilityMonitor_) {
        // Also the first start for a monitor that was made while the banner was in no window.
        viewabilityMonitor_->startMonitoring();
    }
}

void HRNSlot::interstitialViewWillAppear() {
    if (viewabilityMonitor_) viewabilityMonitor_->startMonitoring();
}

// Full-screen counterpart of leaving the window: one last sample, then the stop.
void HRNSlot::interstitialViewWillDisappear() {
    if (!viewabilityMonitor_) return;
    viewabilityMonitor_->sample();
    viewabilityMonitor_->stopMonitoring();
}
