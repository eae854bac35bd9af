/*
 * Loads, caches and shows rewarded video ads, at most one cached per location, and answers the
 * events of the impressions it creates. A cache or show call uses a cached ad or sends a request
 * once the video prefetch is complete; the response becomes an impression that is either cached or
 * shown, after a confirmation popup if the response has one. Display, completion, click, close and
 * failure then come back here and are passed on to Puffin, the tracker and the server. The maps,
 * sets and pendingVideo_ are shared between threads and guarded by lock_, which is let go before
 * calling out to Puffin.
 */
#include "puffin/core/PFRewarded.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/URLOpening.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFSmallStores.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/PFVideoPrefetcher.h"
#include "puffin/core/Puffin.h"
#include "puffin/networking/PFConfig.h"
#include "puffin/networking/PFHTTPAPIRequest.h"
#include "puffin/networking/PFHTTPRequestManager.h"
#include "puffin/networking/PFWebviewHTTPAPIRequest.h"
#include "puffin/views/PFDefaultViewController.h"

using platform::Dictionary;
using platform::Value;

namespace {

// Compared with the wall-clock age of the response. The test is a strict less-than, so an ad whose
// age equals this value no longer counts as cached.
constexpr double kCacheLifetime = 86400;

// "ux" -> `popup` -> each of `keys`, when all are texts.
std::optional<std::map<std::string, std::string>>
popupTexts(const Dictionary& response, const char* popup, std::initializer_list<const char*> keys) {
    // All or nothing: with keys title and text, an entry {"title": "Hi"} gives an empty result and
    // not a map of one. Callers can therefore use at() on the map for each key they asked for.
    auto ux = response.find("ux");
    if (ux == response.end()) return std::nullopt;
    const Value* entry = ux->second.find(popup);
    if (!entry) return std::nullopt;
    std::map<std::string, std::string> texts;
    for (const char* key : keys) {
        const Value* text = entry->find(key);
        if (!text || !text->isString()) return std::nullopt;
        texts[key] = *text->string();
    }
    return texts;
}

// Asks only whether the entry is there, not whether its texts are complete; showPlayAnotherPopup
// checks those itself before showing an alert.
bool hasPopup(const Dictionary& response, const char* popup) {
    auto ux = response.find("ux");
    return ux != response.end() && ux->second.find(popup);
}

}  // namespace

// The shared_ptr is allocated with new and not deleted, so the instance lives until the process
// ends and callbacks cannot meet a destroyed object during static destruction. init() is a
// separate step because weak_from_this() is empty until a shared_ptr owns the object, which is not
// yet so in the constructor.
std::shared_ptr<PFRewarded> PFRewarded::shared() {
    static const auto& instance = *new std::shared_ptr<PFRewarded>([] {
        std::shared_ptr<PFRewarded> made(new PFRewarded());
        made->init();
        return made;
    }());
    return instance;
}

// Each finished prefetch run wakes the locations that were waiting for it. The observer holds only
// a weak pointer, so the registration does not keep this object alive.
void PFRewarded::init() {
    std::weak_ptr<PFRewarded> weak = weak_from_this();
    prefetchToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        kPFVideoPrefetchCompleteNotification, nullptr, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->retryCacheLocationRequests();
        });
}

PFRewarded::~PFRewarded() {
    platform::NotificationCenter::defaultCenter().removeObserver(prefetchToken_);
}

// ---- caching

void PFRewarded::cacheRewardedVideo(const std::optional<std::string>& location) {
    cacheRewardedVideoSendNowWithDelay(location, true, 0);
}

// The block holds a strong reference until it has run. Puffin and the location are checked when
// the delay is over, not at the time of the call, so a request that is no longer valid by then is
// dropped without a report.
void PFRewarded::cacheRewardedVideoSendNowWithDelay(const std::optional<std::string>& location,
                                                    bool sendNow,
                                                    double delay) {
    auto self = shared_from_this();
    platform::Queue::main()->after(delay, [self, location, sendNow] {
        auto pf = Puffin::sharedPuffin();
        if (pf && pf->checkIfValidLocation(PFImpression::RewardedVideo, location))
            self->loadRewardedVideoShouldCacheSkipConfirmationForVCSendNow(location, true, false,
                                                                           nullptr, sendNow);
    });
}

// A response dated 1000 still counts at 87399, with an age of 86399, but not at 87400. A stale ad
// is not removed here; it stays in the map until another one replaces it. Without a location the
// answer is false.
bool PFRewarded::hasRewardedVideo(const std::optional<std::string>& location) {
    if (!location) return false;
    std::lock_guard guard(lock_);
    auto it = cachedInterstitials_.find(*location);
    return it != cachedInterstitials_.end() &&
           platform::Clock::wallNow() - it->second->responseDate() < kCacheLifetime;
}

// Does not look at the age, unlike hasRewardedVideo, and gives null when the location has no ad.
std::shared_ptr<PFImpression> PFRewarded::cachedImpression(const std::string& location) const {
    std::lock_guard guard(lock_);
    auto it = cachedInterstitials_.find(location);
    return it == cachedInterstitials_.end() ? nullptr : it->second;
}

void PFRewarded::showRewardedVideoLocation(std::shared_ptr<platform::ui::ViewController> controller,
                                           const std::optional<std::string>& location) {
    showRewardedVideoLocationSkipConfirmation(std::move(controller), location, false);
}

void PFRewarded::showRewardedVideoLocationSkipConfirmation(
    std::shared_ptr<platform::ui::ViewController> controller,
    const std::optional<std::string>& location,
    bool skipConfirmation) {
    // A cached ad needs no request. hasRewardedVideo is false for an empty location, so the
    // location may be dereferenced inside this branch.
    if (hasRewardedVideo(location)) {
        auto impression = cachedImpression(*location);
        impression->setPresentingViewController(controller);
        // Set before the view is made, so that the flag is in place when attemptShowingVideo reads
        // it to skip the pre-popup.
        impression->setIsPlayAnotherVideo(skipConfirmation);
        impression->createView();
        return;
    }
    // With nothing usable in the cache, the ad is requested for showing at once: shouldCache is
    // false and the request is sent now.
    loadRewardedVideoShouldCacheSkipConfirmationForVCSendNow(location, false, skipConfirmation,
                                                             controller, true);
}

// Goes through a fixed series of gates before it sends anything: Puffin must exist, no usable ad
// may be cached, the prefetch must be complete, and no request for the same location may be under
// way. The request itself is built on a background queue.
void PFRewarded::loadRewardedVideoShouldCacheSkipConfirmationForVCSendNow(
    const std::optional<std::string>& location,
    bool shouldCache,
    bool skipConfirmation,
    std::shared_ptr<platform::ui::ViewController> controller,
    bool sendNow) {
    auto pf = Puffin::sharedPuffin();
    if (!pf) return;
    const std::string where = location.value_or("");
    // A usable ad is reported as cached again without a request, so a caller who caches the same
    // location twice hears back both times.
    if (hasRewardedVideo(location)) {
        pf->didCacheRewardedVideo(where);
        return;
    }
    auto prefetcher = PFVideoPrefetcher::shared();
    const bool canWait = prefetcher->canPrefetch();
    // Looked at and noted under the lock that the completion's retry takes the notes under:
    // a run that completes in between still finds this location waiting.
    std::unique_lock waiting(lock_);
    if (!prefetcher->isComplete()) {
        // Waiting is only of use when a run can start and so end: with prefetching switched
        // off here or by the server, the load fails at once instead of waiting for ever.
        if (canWait) {
            PFLogInfo("Prefetching of video content is not complete. Waiting to retry");
            // Only named locations can wait. The retry goes through the caching path, so a show
            // that had to wait leads to a cached ad, not to a view.
            if (location) retryCacheLocations_.insert(*location);
        } else {
            // Let go before calling Puffin, since code reached from there may call back into
            // methods here that take lock_.
            waiting.unlock();
            PFLogInfo(
                "Prefetching of video content is turned off, rewarded videos will not be "
                "available to show or cache.");
            pf->handlePuffinViewErrorLocationWithError(PFImpression::RewardedVideo, location,
                                                       PFLoadErrorInternal);
        }
        platform::log("REWARDED: prefetch if NOT complete. wait...");
        return;
    }
    // hasPendingRequestRequest takes lock_ itself, so it is released first.
    waiting.unlock();
    Options options{skipConfirmation, shouldCache, controller};
    // This check also marks the location as pending when it was free. From here on, the success
    // and failure handlers must clear the mark, or later loads for the location would stop at this
    // point.
    if (hasPendingRequestRequest(location, options)) {
        PFLogInfo("loadRewarded has a pending request for %s", where.c_str());
        return;
    }
    auto self = shared_from_this();
    platform::Queue::global(platform::Queue::Priority::Background)
        ->async([self, location, shouldCache, sendNow] {
            PFTrack::trackAdGetWithLocationWithCaching("rewarded-video", location, shouldCache);
            if (location) {
                std::lock_guard guard(self->lock_);
                // Remembers how the request was made, for the show report in
                // impressionDisplayedMoreData. A show that later takes over this pending request
                // does not change the entry.
                self->adDataWasCached_[*location] = shouldCache;
            }
            auto prefetcher = PFVideoPrefetcher::shared();
            std::shared_ptr<PFHTTPAPIRequest> request;
            // The two endpoints take different bodies: the web one nests its values under "ad" and
            // lists cached assets, the other has flat keys and lists video names. Both send an
            // empty text when there is no location.
            if (PFConfig::webviewEnabled()) {
                auto webview =
                    PFWebviewHTTPAPIRequest::create(PFConfig::getAPIEndpointRewardedWebGet());
                webview->appendBodyArgumentKeyValue(
                    *PFHTTPAPIRequest::keyPathWithKeys({"ad", "cache_assets"}),
                    Value(prefetcher->localAssets(true)));
                webview->appendBodyArgumentKeyValue(
                    *PFHTTPAPIRequest::keyPathWithKeys({"ad", "location"}),
                    Value(location.value_or("")));
                request = webview;
            } else {
                request = PFHTTPAPIRequest::create("/reward/get");
                platform::Array videos;
                for (const auto& name : prefetcher->localVideos())
                    videos.emplace_back(name);
                request->appendBodyArgumentKeyValue("local-videos", Value(std::move(videos)));
                request->appendBodyArgumentKeyValue("location", Value(location.value_or("")));
            }
            if (shouldCache) request->appendShouldCache();
            PFHTTPRequestManager::shared()->addRequestSuccessFailureSendNow(
                request,
                [self, location](auto, const std::optional<Value>& object) {
                    auto pf = Puffin::sharedPuffin();
                    const Dictionary response =
                        object && object->isDictionary() ? *object->dictionary() : Dictionary{};
                    // Videos are handed over before errors and options are looked at, so their
                    // download does not depend on whether this response leads to an ad.
                    auto videos = response.find("videos");
                    pf->downloadVideosResponse(videos == response.end() ? Value() : videos->second,
                                               response);
                    // Frees the location and gives the options to follow now. They may come from a
                    // show that arrived while a cache request was under way. When nothing is
                    // pending, the response goes no further.
                    auto options = self->removePendingRequest(location);
                    if (!options) return;
                    if (Puffin::checkIfResponseHasError(response)) {
                        pf->responseHasErrorTypeLocation(response, PFImpression::RewardedVideo,
                                                         location);
                        return;
                    }
                    auto impression = PFImpression::initWithResponseTypeLocationDelegate(
                        response, PFImpression::RewardedVideo, location, self);
                    if (!impression) {
                        pf->handlePuffinViewErrorLocationWithError(PFImpression::RewardedVideo,
                                                                   location, PFLoadErrorInternal);
                        return;
                    }
                    impression->setIsPlayAnotherVideo(options->isPlayAnother);
                    impression->setPresentingViewController(options->viewController);
                    if (location) {
                        std::lock_guard guard(self->lock_);
                        // Stored for a show as well as for a cache. showStep and
                        // impressionDisplayedMoreData take a shown ad out again.
                        self->cachedInterstitials_[*location] = impression;
                    }
                    PFTrack::trackAdLoadedWithAdIdWithCaching("rewarded-video", impression->adId(),
                                                              options->shouldCache);
                    // The state set here tells impressionReady which way to go: LoadingToShow
                    // becomes ReadyToShow, while LoadingToCache becomes Cached and is reported to
                    // Puffin.
                    if (!options->shouldCache) {
                        impression->setState(PFImpression::LoadingToShow);
                        impression->createView();
                    } else {
                        impression->setState(PFImpression::LoadingToCache);
                    }
                    self->impressionReady(impression);
                },
                [self, location](std::shared_ptr<PFNHTTPRequestOperation> operation,
                                 const platform::Error&) {
                    auto pf = Puffin::sharedPuffin();
                    // Stays empty when the failed request brought back no dictionary, so the calls
                    // below can be the same as after a success.
                    Dictionary response;
                    if (operation)
                        if (auto object = operation->responseObject();
                            object && object->isDictionary())
                            response = *object->dictionary();
                    auto videos = response.find("videos");
                    pf->downloadVideosResponse(videos == response.end() ? Value() : videos->second,
                                               response);
                    // A failed request frees its location: the next load asks again.
                    self->removePendingRequest(location);
                    pf->responseHasErrorTypeLocation(response, PFImpression::RewardedVideo,
                                                     location);
                },
                sendNow);
        });
}

// The set is emptied by a swap under the lock, and the retries start after it is released. A
// location that has to wait again goes into the fresh set and is picked up by the next completion,
// not by this loop.
void PFRewarded::retryCacheLocationRequests() {
    std::set<std::string> locations;
    {
        std::lock_guard guard(lock_);
        locations.swap(retryCacheLocations_);
    }
    for (const auto& location : locations)
        cacheRewardedVideoSendNowWithDelay(location, false, 0);
}

// Tests and marks in one step under the lock, so of two threads asking for the same free location
// only one gets false and sends. Requests without a location are not tracked and are not held
// back.
bool PFRewarded::hasPendingRequestRequest(const std::optional<std::string>& location,
                                          const Options& options) {
    if (!location) return false;
    std::lock_guard guard(lock_);
    auto it = pendingRequests_.find(*location);
    if (it == pendingRequests_.end()) {
        pendingRequests_[*location] = options;
        return false;
    }
    // If a cache for "L" is pending and a show for "L" comes in, the answer is true and no second
    // request goes out, but the response will be shown. The other way round, a cache call leaves
    // the pending show as it is.
    if (!options.shouldCache) it->second = options;  // a show upgrades a pending cache
    return true;
}

std::optional<PFRewarded::Options> PFRewarded::removePendingRequest(
    const std::optional<std::string>& location) {
    if (!location) return std::nullopt;
    std::lock_guard guard(lock_);
    auto it = pendingRequests_.find(*location);
    if (it == pendingRequests_.end()) return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    Options options = it->second;
    pendingRequests_.erase(it);
    return options;
}

// Removes the ad only if the location still holds this very impression. A newer ad stored under
// the same location meanwhile is left alone.
void PFRewarded::removeRewardedVideoFromCache(const std::shared_ptr<PFImpression>& impression) {
    auto location = impression->location();
    if (!location) return;
    std::lock_guard guard(lock_);
    auto it = cachedInterstitials_.find(*location);
    if (it != cachedInterstitials_.end() && it->second == impression)
        cachedInterstitials_.erase(it);
}

// ---- the impressions' events

void PFRewarded::impressionReady(const std::shared_ptr<PFImpression>& impression) {
    if (impression->type() != PFImpression::RewardedVideo) return;
    bool newlyCached = false;
    if (impression->state() == PFImpression::LoadingToShow) {
        impression->setState(PFImpression::ReadyToShow);
    } else if (impression->state() == PFImpression::LoadingToCache) {
        impression->setState(PFImpression::Cached);
        newlyCached = true;
    } else {
        return;
    }
    const auto location = impression->location();
    if (location) {
        std::lock_guard guard(lock_);
        cachedInterstitials_[*location] = impression;
    }
    // Told after the lock is released, and only for a cache; an ad about to be shown is not
    // announced as cached.
    if (newlyCached)
        if (auto pf = Puffin::sharedPuffin()) pf->didCacheRewardedVideo(location.value_or(""));
}

void PFRewarded::impressionReadyToBeDisplayedMoreData(
    const std::shared_ptr<PFImpression>& impression,
    const Dictionary&) {
    attemptShowingVideo(impression);
}

// Asks for confirmation when the response has a complete pre-popup, otherwise goes straight to
// showing. pendingVideo_ lets one attempt through at a time: a second one made while the popup is
// open is dropped without an error. Each way out has to clear the flag, or no later video could be
// shown.
void PFRewarded::attemptShowingVideo(const std::shared_ptr<PFImpression>& impression) {
    {
        std::lock_guard guard(lock_);
        if (pendingVideo_) return;
        pendingVideo_ = true;
    }
    const auto texts = popupTexts(impression->responseContext(), "pre-popup",
                                  {"title", "text", "confirm", "cancel"});
    // Incomplete popup texts count as no popup. A play-another video has been agreed to already,
    // so it is not asked about again.
    if (!texts || impression->isPlayAnotherVideo()) {
        showStep(impression);
        return;
    }
    PFTrack::trackVideoConfirmationShowWithAdId("popup", impression->adId());
    auto alert = PFAlertViewWrapper::initWithTitle(texts->at("title"), texts->at("text"),
                                                   texts->at("cancel"), texts->at("confirm"));
    auto self = shared_from_this();
    alert->showWithCallback([self, impression](bool accepted) {
        PFTrack::trackVideoConfirmationDismissWithAdIdWithAccept("popup", impression->adId(),
                                                                 accepted);
        if (accepted) {
            self->showStep(impression);
            return;
        }
        {
            std::lock_guard guard(self->lock_);
            // A refusal does not pass through showStep, so the flag is cleared here.
            self->pendingVideo_ = false;
        }
        // A refusal reaches the app as an error followed by a dismissal. showFailed does not touch
        // the cache, so the same ad can be offered again.
        self->showFailed(impression, PFLoadErrorUserCancellation);
    });
}

// Ends the confirmation phase and hands the ad to Puffin for display. It leaves the cache here
// because a shown ad must not be served a second time.
void PFRewarded::showStep(const std::shared_ptr<PFImpression>& impression) {
    {
        std::lock_guard guard(lock_);
        pendingVideo_ = false;
    }
    if (auto pf = Puffin::sharedPuffin()) pf->attemptShowingInterstitialMoreData(impression, {});
    removeRewardedVideoFromCache(impression);
}

// Reports the error first and the dismissal after it, for a refused popup as well as for a view
// that failed.
void PFRewarded::showFailed(const std::shared_ptr<PFImpression>& impression, uint64_t code) {
    auto pf = Puffin::sharedPuffin();
    if (!pf) return;
    pf->handlePuffinViewErrorLocationWithError(PFImpression::RewardedVideo, impression->location(),
                                               code);
    pf->didDismissRewardedVideo(impression->location().value_or(""));
}

// Runs when the ad is on screen: reports the show to the tracker and the server, takes the ad out
// of the cache and marks its playback as started. Once the server request has ended, the next ad
// may be cached automatically.
void PFRewarded::impressionDisplayedMoreData(const std::shared_ptr<PFImpression>& impression,
                                             const Dictionary& moreData) {
    if (impression->type() != PFImpression::RewardedVideo) return;
    const auto location = impression->location();
    PFTrack::trackAdShowWithLocationWithAdId("rewarded-video", location, impression->adId());
    auto request = PFHTTPAPIRequest::create("/reward/show");
    if (location) request->appendBodyArgumentKeyValue("location", Value(*location));
    bool cached = false;
    if (location) {
        std::lock_guard guard(lock_);
        auto it = adDataWasCached_.find(*location);
        cached = it != adDataWasCached_.end() && it->second;
    }
    if (cached) request->appendCached();
    if (auto metadata = moreData.find("metadata"); metadata != moreData.end())
        request->appendBodyArgumentKeyValue("metadata", metadata->second);
    const Dictionary& context = impression->responseContext();
    if (auto adId = context.find("ad_id"); adId != context.end())
        request->appendBodyArgumentKeyValue("ad_id", adId->second);
    // Stays true unless the response has a deep link that this device can open. A missing deep
    // link, or one that is not a text, leaves it true.
    bool reinstall = true;
    if (auto deepLink = context.find("deep-link");
        deepLink != context.end() && deepLink->second.isString() &&
        platform::ui::canOpenURL(*deepLink->second.string()))
        reinstall = false;
    request->appendBodyArgumentKeyValue("retarget_reinstall", Value(reinstall));
    request->shouldRetry = true;
    auto self = shared_from_this();
    // Variadic so that one function fits both handlers, whose arguments differ. A failed report
    // thus leads to the next automatic cache just as a successful one does.
    auto next = [self, location](auto&&...) {
        auto pf = Puffin::sharedPuffin();
        if (pf && pf->autoCacheAds())
            self->cacheRewardedVideoSendNowWithDelay(location, false, 1.0);
    };
    PFHTTPRequestManager::shared()->addRequestSuccessFailure(request, next, next);
    removeRewardedVideoFromCache(impression);
    // impressionCloseTriggeredIsDeveloperTriggered reads this mark: without it, closing the ad
    // would put the same ad back into the cache.
    impression->setPlaybackDidStart(true);
}

void PFRewarded::playbackCompleted(const std::shared_ptr<PFImpression>& impression) {
    auto pf = Puffin::sharedPuffin();
    if (!pf) return;
    // Once per impression, like the completion report: a replayed video rewards nothing more.
    if (impression->playbackDidComplete()) return;
    // A missing amount counts as "0". atoi reads leading digits only, so "25 coins" gives 25 and
    // "abc" gives 0.
    pf->didCompleteRewardedVideoWithReward(
        impression->location().value_or(""),
        static_cast<int32_t>(std::atoi(impression->rewardAmount().value_or("0").c_str())));
    pf->playbackCompleted(impression);
}

// Puffin handles the click itself first; the app is told about it afterwards, with an empty text
// if there is no location.
void PFRewarded::impressionClickTriggeredForURLMoreDataDeepLinkActiveWithClickCoordinates(
    const std::shared_ptr<PFImpression>& impression,
    const std::optional<std::string>& url,
    const Dictionary& moreData,
    bool deepLinkActive,
    const std::optional<Value>& clickCoordinates) {
    auto pf = Puffin::sharedPuffin();
    if (!pf) return;
    pf->impressionClickTriggeredForURLMoreDataDeepLinkActiveWithClickCoordinates(
        impression, url, moreData, deepLinkActive, clickCoordinates);
    pf->didClickRewardedVideo(impression->location().value_or(""));
}

void PFRewarded::impressionCloseTriggered(const std::shared_ptr<PFImpression>& impression) {
    impressionCloseTriggeredIsDeveloperTriggered(impression, false);
}

// Common end for closes by the user and by the app. A close by the app is neither tracked nor
// reported through didCloseRewardedVideo, but the dismissal is reported in both cases.
void PFRewarded::impressionCloseTriggeredIsDeveloperTriggered(
    const std::shared_ptr<PFImpression>& impression,
    bool developerTriggered) {
    auto pf = Puffin::sharedPuffin();
    if (!pf) return;
    const auto location = impression->location();
    const std::string where = location.value_or("");
    pf->nilOutVisibleImpression(impression);
    if (!developerTriggered)
        PFTrack::trackAdCloseWithLocationWithAdId("rewarded-video", location, impression->adId());
    // The cast gives null for a missing view and for one that has no playback, and then there is
    // nothing to stop.
    if (auto playback = std::dynamic_pointer_cast<PFInterstitialPlayback>(impression->view()))
        playback->stopPlayback();
    bool dismissed = false;
    {
        std::lock_guard guard(lock_);
        // Set by impressionFailedToInitializeWithError, which has already reported the dismissal.
        // Erasing the entry while testing it keeps the app from being told twice and uses the mark
        // up.
        dismissed = dismissedByFailure_.erase(impression) > 0;
    }
    if (!dismissed) pf->didDismissRewardedVideo(where);
    if (!developerTriggered) pf->didCloseRewardedVideo(where);
    if (impression->playbackDidComplete()) showPostInterstitialConfirmationPopup(impression);
    if (!impression->playbackDidStart() && location) {
        // Closed before its video started: the same ad stays available, once. An ad that
        // closes before playing again is broken, not merely skipped.
        const std::string adId = impression->adId().value_or("");
        std::lock_guard guard(lock_);
        // insert reports whether the ad id is new. For ad "A1" the first early close puts the ad
        // back; at the second one the id is already there and the ad is gone. Ads without an id
        // share the empty text, so only the first of them is put back.
        if (recachedAds_.insert(adId).second) {
            auto fresh = PFImpression::initWithResponseTypeLocationDelegate(
                impression->responseContext(), PFImpression::RewardedVideo, location,
                weak_from_this());
            if (fresh) {
                // Goes directly to Cached without impressionReady, so didCacheRewardedVideo is not
                // called from here for an ad that was merely put back.
                fresh->setState(PFImpression::Cached);
                cachedInterstitials_[*location] = fresh;
            }
        }
    }
    if (impression->state() == PFImpression::Displayed)
        PFDefaultViewController::shared()->dismissInterstitialDidClose(impression, true);
}

// Shows the closing message and then, if the response has one, the offer of another video. Without
// complete post-popup texts the offer comes at once.
void PFRewarded::showPostInterstitialConfirmationPopup(
    const std::shared_ptr<PFImpression>& impression) {
    const Dictionary& context = impression->responseContext();
    auto texts = popupTexts(context, "post-popup", {"title", "text", "confirm"});
    auto self = shared_from_this();
    if (!texts) {
        if (hasPopup(context, "play-another-popup")) showPlayAnotherPopup(impression);
        return;
    }
    auto alert = PFAlertViewWrapper::initWithTitle(texts->at("title"), texts->at("text"), "",
                                                   texts->at("confirm"));
    // The answer does not matter, since the message has only to be dismissed. The offer waits for
    // that, so the two alerts do not overlap.
    alert->showWithCallback([self, impression](bool) {
        if (hasPopup(impression->responseContext(), "play-another-popup"))
            self->showPlayAnotherPopup(impression);
        PFLogInfo("post-popup dismissed");
    });
}

void PFRewarded::showPlayAnotherPopup(const std::shared_ptr<PFImpression>& impression) {
    if (!impression->playbackDidComplete()) return;
    auto texts = popupTexts(impression->responseContext(), "play-another-popup",
                            {"title", "text", "confirm", "cancel"});
    if (!texts) return;
    // at() cannot throw here: popupTexts has just found the same "ux" entry.
    const auto* entry = impression->responseContext().at("ux").find("play-another-popup");
    // The presence of the key decides, whatever its value.
    const bool skipConfirmation = entry && entry->find("skip-confirmation");
    auto alert = PFAlertViewWrapper::initWithTitle(texts->at("title"), texts->at("text"),
                                                   texts->at("cancel"), texts->at("confirm"));
    auto self = shared_from_this();
    alert->showWithCallback([self, impression, skipConfirmation](bool accepted) {
        PFTrack::trackVideoPlayAnotherDismissWithAdIdWithAcceptSkipConfirmation(
            "popup", impression->adId(), accepted, skipConfirmation);
        if (!accepted) {
            PFLogInfo("play-another-popup dismissed");
            return;
        }
        // Starts again like a fresh show for the same location. When confirmation is skipped, the
        // next video does not ask through its pre-popup either.
        self->showRewardedVideoLocationSkipConfirmation(nullptr, impression->location(),
                                                        skipConfirmation);
    });
}

void PFRewarded::impressionFailedToInitializeWithError(
    const std::shared_ptr<PFImpression>& impression,
    uint64_t error) {
    auto pf = Puffin::sharedPuffin();
    if (!pf) return;
    // A broken ad must not be offered again, whichever of the ways below the failure is reported.
    removeRewardedVideoFromCache(impression);
    // A view exists only once a show began: the failure ends that show, on screen or not.
    if (!impression->view()) {
        pf->handlePuffinViewErrorLocationWithError(PFImpression::RewardedVideo,
                                                   impression->location(), error);
        return;
    }
    // Only an ad that is on screen has to be taken down; one that failed while its view was being
    // prepared skips this.
    if (impression->state() == PFImpression::Displayed) {
        pf->nilOutVisibleImpression(impression);
        PFDefaultViewController::shared()->dismissInterstitialDidClose(impression, true);
    }
    {
        std::lock_guard guard(lock_);
        // Entries are weak, and an impression that is never closed leaves its entry behind.
        // Clearing the expired ones at each failure keeps the set from growing.
        std::erase_if(dismissedByFailure_, [](const auto& gone) { return gone.expired(); });
        // Noted before showFailed reports the dismissal, so that a close arriving after it finds
        // the mark and does not report a second one.
        dismissedByFailure_.insert(impression);
    }
    showFailed(impression, error);
}
