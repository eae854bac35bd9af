/*
 * Runs a rewarded video's load from request to result and presents the ad once it is ready.
 * loadRequestWithAdUnitID starts a time-out and, one turn later, the search for an ad; the fetched
 * ad then goes to an internal interstitial if it is HTML, or to the mediation run. Both routes end
 * in adLoadedSuccessfully or failedToLoadAdWithError, which settle the shared flags and tell the
 * delegate. One load runs at a time: requestInProgress_ turns a second one away, while the load's
 * number and the identity of fetcher and interstitial help to keep late results out.
 */
#include "ads/formats/HRNRewardBasedVideoAd.h"

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNExtras.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNAutoClickProtection.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/dispatch/Queue.h"

std::shared_ptr<HRNRewardBasedVideoAd> HRNRewardBasedVideoAd::sharedInstance() {
    // Lives for the whole process: never destroyed, so an ad it still holds at exit does not
    // outlive the web views and queues it stands on.
    static auto* instance = new HRNSharedInstance<HRNRewardBasedVideoAd>(
        [] { return std::make_shared<HRNRewardBasedVideoAd>(); });
    return instance->get();
}

void HRNRewardBasedVideoAd::loadRequestWithAdUnitID(const std::shared_ptr<HRNRequest>& request,
                                                    const std::string& adUnitID) {
    // The refused call is only logged: the delegate hears nothing of it and the running load goes
    // on undisturbed.
    if (requestInProgress_) {
        HRNLogger::sharedInstance()->logPublicMessage(
            "Ignoring request. Another request is already in progress.");
        return;
    }
    // An ad that was ready but not yet shown is given up as soon as a new load starts.
    ad_.reset();
    requestInProgress_ = true;
    ready_ = false;
    // The time-out and the queued fetch both capture this number. If load 1 fails and load 2
    // starts at once, a leftover block of load 1 finds 2 instead of 1 and does nothing, although
    // requestInProgress_ is true again.
    const uint64_t generation = ++loadGeneration_;
    std::weak_ptr<HRNRewardBasedVideoAd> weakSelf = weak_from_this();
    if (loadTimer_) loadTimer_->invalidate();
    loadTimer_ =
        platform::Timer::scheduled(kLoadTimeout, false, [weakSelf, generation](platform::Timer&) {
            auto self = weakSelf.lock();
            if (!self || !self->requestInProgress_ || self->loadGeneration_ != generation) return;
            // Whatever still runs of this load no longer reports.
            self->adFetcher_.reset();
            self->stopMediationRun();
            // The interstitial may still be held elsewhere, so it loses its delegate before it is
            // let go.
            if (self->interstitial_) self->interstitial_->setDelegate({});
            self->interstitial_.reset();
            self->failedToLoadAdWithError(
                HRNRequestError::errorWithCodeRequest(kHRNErrorTimeout, self->request_.get()));
        });
    // Results reach the delegate on a later turn, never from inside this call.
    std::shared_ptr<HRNRequest> copy = request ? request->copy() : HRNRequest::request();
    platform::Queue::main()->async([weakSelf, copy, adUnitID, generation] {
        auto self = weakSelf.lock();
        if (self && self->requestInProgress_ && self->loadGeneration_ == generation)
            self->fetchAdForRequestWithAdUnitID(copy, adUnitID);
    });
}

// Chooses where the ad comes from. A preset ad with HTML goes straight to loadAdHeaders, with its
// headers if given; one with only a URL goes through loadAdURLWithParameters. If neither applies,
// even because a preset is there but unusable, buildAdURL is asked.
void HRNRewardBasedVideoAd::fetchAdForRequestWithAdUnitID(
    const std::shared_ptr<HRNRequest>& request,
    const std::string& adUnitID) {
    // Stored before anything else because requestParameters, the error reports and the later
    // stages of the load read these two members.
    request_ = request;
    adUnitID_ = adUnitID;
    const platform::Dictionary extras = request_->networkExtrasAdditionalParameters();
    if (auto preset = extras.find("_ad"); preset != extras.end() && preset->second.dictionary()) {
        auto ad = HRNAd::initWithDictionary(*preset->second.dictionary());
        if (ad && !ad->adHTML().empty()) {
            platform::Dictionary headers;
            if (auto given = extras.find("_adHeaders");
                given != extras.end() && given->second.dictionary())
                headers = *given->second.dictionary();
            loadAdHeaders(ad, headers);
            return;
        }
        if (ad && ad->adURL()) {
            loadAdURLWithParameters(platform::Dictionary{{"url", ad->adURL()->absoluteString()}});
            return;
        }
    }
    HRNSDKCoreController::sharedInstance()->buildAdURL(shared_from_this());
}

// Starts from the request's parameters and writes its own over them, so a request entry named
// "rbv" or "format" loses. With an empty ad unit ID, a "slotname" from the request stays. Without
// a request the dictionary starts empty.
std::optional<platform::Dictionary> HRNRewardBasedVideoAd::requestParameters() {
    platform::Dictionary parameters = request_ ? request_->parameters() : platform::Dictionary();
    if (!adUnitID_.empty()) parameters["slotname"] = adUnitID_;
    parameters["rbv"] = "1";
    if (requestID_) parameters["request_id"] = *requestID_;
    parameters["format"] = "reward_mb";
    return parameters;
}

void HRNRewardBasedVideoAd::loadAdURLWithParameters(const platform::Dictionary& parameters) {
    // The load may have timed out before the URL arrives; without this check a fetch would start
    // for a load that is already over.
    if (!requestInProgress_) return;
    // An "errors" entry ends the load with code 0 even if a URL is there too.
    if (parameters.count("errors")) {
        failedToLoadAdWithError(
            HRNRequestError::errorWithCodeRequest(kHRNErrorInvalidRequest, request_.get()));
        return;
    }
    auto found = parameters.find("url");
    // Stays empty if the entry is missing, is no string or does not parse. That is not reported
    // here; the ad then goes to the fetcher without a URL.
    std::optional<platform::net::URL> url;
    if (found != parameters.end() && found->second.string())
        url = platform::net::URL::parse(*found->second.string());
    auto ad = std::make_shared<HRNAd>();
    ad->setAdURL(url);
    // Click protection stays off unless the parameters ask for it.
    bool protection = false;
    if (auto flag = parameters.find("enable_auto_click_protection"); flag != parameters.end())
        protection = HRNValueBoolValue(flag->second);
    ad->setAutoClickProtection(std::make_shared<HRNAutoClickProtection>(protection));
    startFetch(ad, {});
}

void HRNRewardBasedVideoAd::loadAdHeaders(const std::shared_ptr<HRNAd>& ad,
                                          const platform::Dictionary& headers) {
    if (!requestInProgress_) return;
    startFetch(ad, headers);
}

// Both the URL route and the preset route end here. Each fetch gets a new fetcher, which is what
// lets the callbacks tell a current result from an old one by address. If the fetch does not
// start, the fetcher is dropped and the load fails at once with the error it gave.
void HRNRewardBasedVideoAd::startFetch(const std::shared_ptr<HRNAd>& ad,
                                       const platform::Dictionary& headers) {
    adFetcher_ = HRNAdFetcher::create();
    platform::Error error;
    if (!adFetcher_->fetchRemainingContentForAdHeadersDelegateError(ad, headers, weak_from_this(),
                                                                    &error)) {
        adFetcher_.reset();
        failedToLoadAdWithError(error);
    }
}

void HRNRewardBasedVideoAd::invalidJavaScriptRequest() {
    // A late call would otherwise report a second result for a load already over and clear ready_
    // for an ad that has been loaded.
    if (!requestInProgress_) return;
    failedToLoadAdWithError(HRNRequestError::errorWithCodeCustomMessage(
                                kHRNErrorInvalidRequest, "Request object configured wrong.")
                                .error());
}

void HRNRewardBasedVideoAd::failedJavaScriptFile() {
    if (!requestInProgress_) return;
    failedToLoadAdWithError(
        HRNRequestError::errorWithCodeCustomMessage(kHRNErrorNetworkError, "No network connection.")
            .error());
}

void HRNRewardBasedVideoAd::adFetcherDidFetchAd(HRNAdFetcher& fetcher,
                                                const std::shared_ptr<HRNAd>& ad) {
    // After a time-out adFetcher_ is null and after a new fetch it is another object; either way
    // the late ad is dropped here.
    if (&fetcher != adFetcher_.get()) return;
    // Kept beyond the load: presenting reads its response type, and requestAdFromConnector hands
    // it to the connector.
    ad_ = ad;
    adFetcher_.reset();
    loadAd(ad);
}

void HRNRewardBasedVideoAd::adFetcherDidFailToFetchAdWithErrorResponseCode(
    HRNAdFetcher& fetcher,
    const std::shared_ptr<HRNAd>&,
    const HRNRequestError& error,
    int64_t) {
    if (&fetcher != adFetcher_.get()) return;
    adFetcher_.reset();
    failedToLoadAdWithError(error);
}

// Routes the ad by its response type. A null ad counts as invalid and fails with code 11, as does
// any type other than HTML and mediation.
void HRNRewardBasedVideoAd::loadAd(const std::shared_ptr<HRNAd>& ad) {
    const int64_t type = ad ? ad->responseType() : kHRNAdResponseTypeInvalid;
    if (type == kHRNAdResponseTypeHTML) {
        loadInterstitialWithAd(ad);
    } else if (type == kHRNAdResponseTypeMediation) {
        processMediationAd(ad);
    } else {
        failedToLoadAdWithError(hrn_errorWithCode(kHRNErrorInternalError, "Invalid ad response."));
    }
}

void HRNRewardBasedVideoAd::loadInterstitialWithAd(const std::shared_ptr<HRNAd>& ad) {
    // The interstitial receives the ad as finished content, so both the HTML and its base URL must
    // be there before it is made.
    if (!ad || ad->adHTML().empty() || !ad->adBaseURL()) {
        failedToLoadAdWithError(
            hrn_errorWithCode(kHRNErrorInternalError, "Invalid ad response received."));
        return;
    }
    // The ad itself travels as the request's preset ad, so the ad server is not asked again.
    auto extras = std::make_shared<HRNExtras>(
        platform::Dictionary{{"_adHeaders", platform::Value(ad->responseHeaders())}});
    extras->setAd(ad);
    auto request = HRNRequest::request();
    request->registerAdNetworkExtras(extras);
    loadInterstitialWithAdRequest(request);
}

void HRNRewardBasedVideoAd::loadInterstitialWithAdRequest(
    const std::shared_ptr<HRNRequest>& request) {
    // The old interstitial may outlive its replacement here; without a delegate it can no longer
    // report into the new load.
    if (interstitial_) interstitial_->setDelegate({});
    interstitial_ = HRNInterstitial::create(adUnitID_);
    // Set before loadRequest, so a result given from inside that call is not lost.
    interstitial_->setDelegate(weak_from_this());
    interstitial_->loadRequest(request);
}

// The flags are settled before the delegate is told, because it may present from inside the
// callback, and presenting needs ready_ true and requestInProgress_ false.
void HRNRewardBasedVideoAd::adLoadedSuccessfully() {
    if (loadTimer_) loadTimer_->invalidate();
    loadTimer_.reset();
    requestInProgress_ = false;
    ready_ = true;
    if (auto listener = delegate()) listener->rewardBasedVideoAdDidReceiveAd(shared_from_this());
}

void HRNRewardBasedVideoAd::failedToLoadAdWithError(const platform::Error& error) {
    if (loadTimer_) loadTimer_->invalidate();
    loadTimer_.reset();
    // Cleared before the delegate is told, so it can start the next load from inside the callback;
    // otherwise that load would be refused as a second one.
    requestInProgress_ = false;
    ready_ = false;
    if (auto listener = delegate())
        listener->rewardBasedVideoAdDidFailToLoadWithError(shared_from_this(), error);
}

// Shows a loaded ad at most once: ready_ is cleared whether or not the show succeeds, so a further
// call does nothing until another load has succeeded. A call during a load or without a ready ad
// returns silently.
void HRNRewardBasedVideoAd::presentFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& root) {
    if (requestInProgress_ || !ready_) return;
    if (ad_ && ad_->responseType() == kHRNAdResponseTypeHTML && interstitial_)
        interstitial_->presentFromRootViewController(root);
    ready_ = false;
    // ad_ is tested again because a delegate called during the interstitial's presentation may
    // have started a new load, which resets it.
    if (ad_ && ad_->responseType() == kHRNAdResponseTypeMediation)
        presentMediatedRewardBasedVideoAdFromViewController(root);
}

// ---- The internal interstitial ----

void HRNRewardBasedVideoAd::interstitialDidReceiveAd(
    const std::shared_ptr<HRNInterstitial>& interstitial) {
    // Once the load is over, a repeated report must not set ready_ again or reach the delegate a
    // second time.
    if (isCurrentInterstitial(interstitial) && requestInProgress_) adLoadedSuccessfully();
}

void HRNRewardBasedVideoAd::interstitialDidFailToReceiveAdWithError(
    const std::shared_ptr<HRNInterstitial>& interstitial,
    const platform::Error& error) {
    if (isCurrentInterstitial(interstitial) && requestInProgress_) failedToLoadAdWithError(error);
}

void HRNRewardBasedVideoAd::interstitialWillPresentScreen(
    const std::shared_ptr<HRNInterstitial>& interstitial) {
    // Unlike the two load results above, the presentation events do not ask for
    // requestInProgress_, since an ad is presented only after its load has ended.
    if (!isCurrentInterstitial(interstitial)) return;
    if (auto listener = delegate()) listener->rewardBasedVideoAdDidOpen(shared_from_this());
}

void HRNRewardBasedVideoAd::interstitialDidFailToPresentScreen(
    const std::shared_ptr<HRNInterstitial>& interstitial) {
    if (!isCurrentInterstitial(interstitial)) return;
    // A failed show reaches the application as a close, just as on the mediated route, so it need
    // not wait for an ad that will not appear.
    if (auto listener = delegate()) listener->rewardBasedVideoAdDidClose(shared_from_this());
}

void HRNRewardBasedVideoAd::interstitialDidDismissScreen(
    const std::shared_ptr<HRNInterstitial>& interstitial) {
    if (!isCurrentInterstitial(interstitial)) return;
    if (auto listener = delegate()) listener->rewardBasedVideoAdDidClose(shared_from_this());
}

void HRNRewardBasedVideoAd::interstitialWillLeaveApplication(
    const std::shared_ptr<HRNInterstitial>& interstitial) {
    if (!isCurrentInterstitial(interstitial)) return;
    if (auto listener = delegate())
        listener->rewardBasedVideoAdWillLeaveApplication(shared_from_this());
}

void HRNRewardBasedVideoAd::interstitialDidReceiveAdClick(
    const std::shared_ptr<HRNInterstitial>& interstitial) {
    if (!isCurrentInterstitial(interstitial)) return;
    // Clicks go only to a delegate that also implements the click interface. For another delegate,
    // or none, the cast gives null and the click is not reported.
    auto listener = std::dynamic_pointer_cast<HRNRewardBasedVideoAdClickDelegate>(delegate());
    if (listener) listener->rewardBasedVideoAdDidReceiveAdClick(shared_from_this());
}

void HRNRewardBasedVideoAd::interstitialDidStartPlayingRewardBasedVideoAd(
    const std::shared_ptr<HRNInterstitial>& interstitial) {
    if (!isCurrentInterstitial(interstitial)) return;
    if (auto listener = delegate()) listener->rewardBasedVideoAdDidStartPlaying(shared_from_this());
}

void HRNRewardBasedVideoAd::interstitialDidRewardUserWithReward(
    const std::shared_ptr<HRNInterstitial>& interstitial,
    const std::shared_ptr<const HRNAdReward>& reward) {
    if (!isCurrentInterstitial(interstitial)) return;
    // The reward is passed on as it came, null included; the mediated route instead lets the
    // answer's reward list replace it and drops a missing one.
    if (auto listener = delegate())
        listener->rewardBasedVideoAdDidRewardUserWithReward(shared_from_this(), reward);
}
