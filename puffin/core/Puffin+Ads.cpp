// The ad lifecycle of the facade: validating a cache or show call, requesting an interstitial,
// one request in flight per location, impressions cached per location for a day, showing them
// through the default view controller, the show and video-complete reports, closing.

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFMoreApps.h"
#include "puffin/core/PFRewarded.h"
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

// Age limit in the wall clock's seconds, tested with a strict less-than in fresh(): an ad received
// at 1000 still counts at 87399 and no longer at 87400.
constexpr double kCacheLifetime = 86400;

// Both kinds share the cache map, the application callbacks and the "interstitial" name in
// reports, so code that handles one must use this test rather than compare with a single type.
bool isInterstitialType(int32_t type) {
    return type == PFImpression::Interstitial || type == PFImpression::VideoInterstitial;
}
// Overlaps with isInterstitialType: a VideoInterstitial satisfies both tests, so the order of
// branches matters wherever the two are mixed.
bool isVideoType(int32_t type) {
    return type == PFImpression::RewardedVideo || type == PFImpression::VideoInterstitial;
}

// A null impression counts as stale. If the wall clock is set back, the age becomes negative and
// the impression stays fresh for longer than the limit.
bool fresh(const std::shared_ptr<PFImpression>& impression) {
    return impression && platform::Clock::wallNow() - impression->responseDate() < kCacheLifetime;
}

// A missing key and a value that is not a string both give the empty string, so callers can
// compare the result directly without testing for presence.
std::string text(const Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->second.isString() ? *it->second.string() : std::string();
}

// The pointer refers into the dictionary itself, so it must not outlive it. Null means that the
// key is absent; a key that holds a null value still gives a pointer.
const Value* member(const Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

}  // namespace

// ---- checks and errors

bool Puffin::checkIfValidLocation(int32_t type, const std::optional<std::string>& location) {
    // Each failed check has already told the application and the tracker by the time false is
    // returned, so callers just stop and must not report again. The session check comes first, so
    // a call with neither a session nor a location reports the missing session.
    if (!isSessionStarted()) {
        handlePuffinViewErrorLocationWithError(type, location, PFLoadErrorSessionNotStarted);
        return false;
    }
    if (!location) {
        handlePuffinViewErrorLocationWithError(type, location, PFLoadErrorNoLocation);
        return false;
    }
    // Concerns interstitials alone; rewarded video and more-apps pass. Unless the application
    // allows first-session requests, a stored session count of 1 is refused and a count of 2 goes
    // through.
    if (isInterstitialType(type) && !shouldRequestInterstitialsInFirstSession() &&
        platform::UserDefaults::standard().integer(PFTrack::kSessionCountKey) < 2) {
        handlePuffinViewErrorLocationWithError(PFImpression::Interstitial, location,
                                               PFLoadErrorFirstSessionInterstitialsDisabled);
        return false;
    }
    return true;
}

void Puffin::handlePuffinViewErrorLocationWithError(int32_t type,
                                                    const std::optional<std::string>& location,
                                                    uint64_t code) {
    // The application callbacks take a plain string, so a missing location reaches them as "". The
    // tracker below gets the optional itself and can still tell the two apart.
    const std::string where = location.value_or("");
    switch (type) {
        case PFImpression::Interstitial:
        case PFImpression::VideoInterstitial:
            didFailToLoadInterstitialWithError(where, code);
            break;
        case PFImpression::MoreApps:
            didFailToLoadMoreAppsWithError(where, code);
            break;
        case PFImpression::RewardedVideo:
            didFailToLoadRewardedVideoWithError(where, code);
            break;
        case PFImpression::InPlay:
            didFailToLoadInPlayWithError(where, code);
            break;
        // An unknown type has no callback to call, but the error is still tracked below, with an
        // empty type name.
        default:
            break;
    }
    PFTrack::trackLoadErrorWithLocationWithErrorId(impressionTypeToString(type), location,
                                                   static_cast<unsigned>(code));
}

// Gives the type name used for load errors. Both interstitial kinds map to one name, so these
// reports do not tell a video interstitial from a plain one.
std::string Puffin::impressionTypeToString(int32_t type) {
    switch (type) {
        case PFImpression::Interstitial:
        case PFImpression::VideoInterstitial:
            return "interstitial";
        case PFImpression::MoreApps:
            return "more-apps";
        case PFImpression::RewardedVideo:
            return "rewarded-video";
        case PFImpression::InPlay:
            return "in-play";
        default:
            return "";
    }
}

// ---- interstitials: cache, has, show, load

bool Puffin::hasInterstitialInstance(const std::optional<std::string>& location) {
    // Answers whether an ad could be shown now. A stale entry gives false but stays in the map
    // until a newer answer for the location overwrites it or a show erases it.
    if (!location) return false;
    std::lock_guard guard(lock_);
    auto it = cachedInterstitials_.find(*location);
    return it != cachedInterstitials_.end() && fresh(it->second);
}

// Returns the entry whatever its age, so freshness has to be checked first with
// hasInterstitialInstance. The returned shared pointer keeps the impression alive even if the
// entry is erased afterwards.
std::shared_ptr<PFImpression> Puffin::cachedInterstitial(const std::string& location) const {
    std::lock_guard guard(lock_);
    auto it = cachedInterstitials_.find(location);
    return it == cachedInterstitials_.end() ? nullptr : it->second;
}

void Puffin::cacheInterstitialSendNowWithDelay(const std::optional<std::string>& location,
                                               bool sendNow,
                                               double delay) {
    // The location is checked when the delayed block runs, not when the call is made, so a session
    // that starts during the delay is taken into account. The captured pointer keeps the facade
    // alive until then.
    auto self = shared_from_this();
    platform::Queue::main()->after(delay, [self, location, sendNow] {
        if (self->checkIfValidLocation(PFImpression::Interstitial, location))
            self->loadInterstitialShouldCacheForVCSendNow(location, true, nullptr, sendNow);
    });
}

void Puffin::showInterstitialLocationInstance(
    std::shared_ptr<platform::ui::ViewController> controller,
    const std::optional<std::string>& location) {
    auto self = shared_from_this();
    // The tests run from cheapest to costliest outcome: an invalid call or an ad already on screen
    // ends with an error, a fresh cached ad gets its view built, and only then is a request made.
    platform::Queue::main()->async([self, controller, location] {
        if (!self->checkIfValidLocation(PFImpression::Interstitial, location)) return;
        if (isViewVisible()) {
            self->handlePuffinViewErrorLocationWithError(PFImpression::Interstitial, location,
                                                         PFLoadErrorImpressionAlreadyVisible);
            return;
        }
        if (self->hasInterstitialInstance(location)) {
            auto impression = self->cachedInterstitial(*location);
            // The controller is set before the view is created, because the cached impression may
            // have been loaded by a cache call, which passes no controller.
            impression->setPresentingViewController(controller);
            impression->createView();  // it reports back when ready to be displayed
            return;
        }
        // With shouldCache false, the pending entry carries the controller, and the answer is
        // shown as soon as it is loaded instead of being announced as cached.
        self->loadInterstitialShouldCacheForVCSendNow(location, false, controller, true);
    });
}

void Puffin::loadInterstitialShouldCacheForVCSendNow(
    const std::optional<std::string>& location,
    bool shouldCache,
    std::shared_ptr<platform::ui::ViewController> controller,
    bool sendNow) {
    // The application can veto the request here. A veto is only logged: no failure callback
    // follows.
    if (!shouldRequestInterstitial(location.value_or(""))) {
        PFLogWarn("loadInterstitial request denied");
        return;
    }
    // A fresh ad makes a request needless, so the application is told at once that the location is
    // cached. Dereferencing the location is fine here because a missing one never counts as
    // cached.
    if (hasInterstitialInstance(location)) {
        PFLogWarn("loadInterstitial hasInterstitial at %s", location.value_or("").c_str());
        didCacheInterstitial(*location);
        return;
    }
    // This call also registers the request, so it has to be the last gate. An early return added
    // after it would leave an entry that no answer removes, and the location would then refuse
    // every later load.
    if (hasPendingRequestRequest(location, PendingRequest{shouldCache, controller})) {
        PFLogWarn("loadInterstitial has a pending request for %s", location.value_or("").c_str());
        return;
    }
    auto self = shared_from_this();
    // The controller is not captured: it waits in the pending entry. The captured shouldCache only
    // marks the outgoing request, while the treatment of the answer is read from the entry, which
    // a show may have replaced in the meantime.
    platform::Queue::global()->async([self, location, shouldCache, sendNow] {
        PFTrack::trackAdGetWithLocationWithCaching("interstitial", location, true);
        auto prefetcher = PFVideoPrefetcher::shared();
        std::shared_ptr<PFHTTPAPIRequest> request;
        // The two back ends expect different bodies. The webview request nests its arguments under
        // "ad" and lists the cached assets; the other sends flat keys with the size of the video
        // cache and the names of the local videos.
        if (PFConfig::webviewEnabled()) {
            auto webview =
                PFWebviewHTTPAPIRequest::create(PFConfig::getAPIEndpointInterstitialWebGet());
            webview->appendBodyArgumentKeyValue(
                *PFHTTPAPIRequest::keyPathWithKeys({"ad", "cache_assets"}),
                Value(prefetcher->localAssets(true)));
            webview->appendBodyArgumentKeyValue(
                *PFHTTPAPIRequest::keyPathWithKeys({"ad", "location"}),
                Value(location.value_or("")));
            request = webview;
        } else {
            request = PFHTTPAPIRequest::create("/interstitial/get");
            request->appendBodyArgumentKeyValue("video-cache-size",
                                                Value(prefetcher->getVideoCacheSize()));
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
                // An answer that is not a dictionary becomes an empty one. It has no status, so it
                // later counts as an error and is reported as a network failure.
                const Dictionary response =
                    object && object->isDictionary() ? *object->dictionary() : Dictionary{};
                // Taking the entry out first frees the location, so a callback triggered by the
                // loading below can start a new request for it. Without an entry no impression is
                // built, but the video lists below are still processed.
                if (auto pending = self->removePendingRequest(location)) {
                    const int32_t type = text(response, "media-type") == "video"
                                             ? PFImpression::VideoInterstitial
                                             : PFImpression::Interstitial;
                    self->loadPuffinViewForResponseTypeShouldCacheLocationForVC(
                        response, type, pending->shouldCache, location, pending->viewController);
                }
                // An absent list is passed on as a null value, which skips the synchronization but
                // still lets prefetch_required take effect.
                const Value* videos = member(response, "videos");
                self->downloadVideosResponse(videos ? *videos : Value(), response);
            },
            [self, location](std::shared_ptr<PFNHTTPRequestOperation> operation,
                             const platform::Error&) {
                Dictionary response;
                // A failed operation can still carry a body. Its status tells "no ad" (404) from a
                // network failure, and it may also list videos. With no operation or no
                // dictionary, the response stays empty and counts as a network failure.
                if (operation)
                    if (auto object = operation->responseObject(); object && object->isDictionary())
                        response = *object->dictionary();
                // The entry must go on failure too, otherwise the location would be treated as
                // busy and no further request for it would be sent.
                self->removePendingRequest(location);
                PFDefaultViewController::shared()->dismissLoadingView();
                const Value* videos = member(response, "videos");
                self->downloadVideosResponse(videos ? *videos : Value(), response);
                self->responseHasErrorTypeLocation(response, PFImpression::Interstitial, location);
            },
            sendNow);
    });
}

// Tests and registers in one step under one lock, so two threads asking for the same location
// cannot both be told to send. False means that the caller should go on with its request, true
// that one is already under way.
bool Puffin::hasPendingRequestRequest(const std::optional<std::string>& location,
                                      const PendingRequest& request) {
    // Without a location there is no key to register, so such requests are not limited to one at a
    // time.
    if (!location) return false;
    std::lock_guard guard(lock_);
    auto it = pendingRequests_.find(*location);
    if (it == pendingRequests_.end()) {
        pendingRequests_[*location] = request;
        return false;
    }
    // A show upgrades a pending cache request: its answer is shown, not only cached.
    if (!request.shouldCache) it->second = request;
    return true;
}

// Hands the entry to the first caller and nothing to later ones, so one registered request leads
// to at most one loaded impression.
std::optional<Puffin::PendingRequest> Puffin::removePendingRequest(
    const std::optional<std::string>& location) {
    if (!location) return std::nullopt;
    std::lock_guard guard(lock_);
    auto it = pendingRequests_.find(*location);
    if (it == pendingRequests_.end()) return std::nullopt;
    // Copied before the erase, which invalidates the iterator and destroys the stored entry.
    PendingRequest entry = it->second;
    pendingRequests_.erase(it);
    return entry;
}

bool Puffin::checkIfResponseHasError(const Dictionary& response) {
    const Value* status = member(response, "status");
    // Judges the status inside the body, not the transport's. A missing status, or one that is not
    // a number, is an error just like any number other than 200.
    return !status || !status->isNumber() || status->asInteger() != 200;
}

void Puffin::responseHasErrorTypeLocation(const Dictionary& response,
                                          int32_t type,
                                          const std::optional<std::string>& location) {
    const Value* status = member(response, "status");
    // Only a numeric 404 means that there was no ad to serve. A missing status, a 500 and the rest
    // are reported as a network failure.
    const bool noAd = status && status->isNumber() && status->asInteger() == 404;
    handlePuffinViewErrorLocationWithError(type, location,
                                           noAd ? PFLoadErrorNoAdFound : PFLoadErrorNetworkFailure);
}

void Puffin::loadPuffinViewForResponseTypeShouldCacheLocationForVC(
    const Dictionary& response,
    int32_t type,
    bool shouldCache,
    const std::optional<std::string>& location,
    std::shared_ptr<platform::ui::ViewController> controller) {
    // Common path for an answer that is to be cached or shown. Errors end here with a callback of
    // the ad's own type, so no impression is created for them.
    if (checkIfResponseHasError(response)) {
        responseHasErrorTypeLocation(response, type, location);
        return;
    }
    // The facade is passed as a weak pointer. It holds the impressions in its maps, so a strong
    // pointer back would form a cycle that keeps both alive.
    auto impression = PFImpression::initWithResponseTypeLocationDelegate(response, type, location,
                                                                         weak_from_this());
    if (!impression) {
        handlePuffinViewErrorLocationWithError(type, location, PFLoadErrorInternal);
        return;
    }
    impression->setPresentingViewController(std::move(controller));
    if (isInterstitialType(type)) {
        PFTrack::trackAdLoadedWithAdIdWithCaching("interstitial", impression->adId(), shouldCache);
        // An ad requested for a show is stored too, not just a cached one. The show later runs as
        // "from cache" and erases the entry once the ad has been displayed.
        if (location) {
            std::lock_guard guard(lock_);
            cachedInterstitials_[*location] = impression;
        }
    } else if (type == PFImpression::MoreApps) {
        PFTrack::trackAdLoadedWithAdIdWithCaching("more-apps", impression->adId(), shouldCache);
        if (location) PFMoreApps::shared()->setCachedMoreApps(*location, impression);
    }
    // The state has to be set before impressionReady runs, as that picks the next one from it:
    // LoadingToShow becomes ReadyToShow, LoadingToCache becomes Cached.
    if (!shouldCache) {
        impression->setState(PFImpression::LoadingToShow);
        impression->createView();
    } else {
        impression->setState(PFImpression::LoadingToCache);
    }
    impressionReady(impression);
}

void Puffin::impressionReady(const std::shared_ptr<PFImpression>& impression) {
    // Set just for the step from LoadingToCache to Cached, so the application hears of caching
    // once per impression and not for an ad that was loaded to be shown.
    bool newlyCached = false;
    if (impression->state() == PFImpression::LoadingToShow) {
        impression->setState(PFImpression::ReadyToShow);
    } else if (impression->state() == PFImpression::LoadingToCache) {
        impression->setState(PFImpression::Cached);
        newlyCached = true;
    }
    const auto location = impression->location();
    if (impression->type() == PFImpression::MoreApps) {
        if (location) PFMoreApps::shared()->setCachedMoreApps(*location, impression);
        if (newlyCached) didCacheMoreApps(location.value_or(""));
        return;
    }
    // Rewarded video and in-play impressions have had their state advanced, but they are not kept
    // in the interstitial map.
    if (!isInterstitialType(impression->type())) return;
    {
        // The scope ends the lock before the callback below, so application code does not run
        // while it is held here.
        std::lock_guard guard(lock_);
        if (location) cachedInterstitials_[*location] = impression;
    }
    if (newlyCached) didCacheInterstitial(location.value_or(""));
}

// Collects the video ids that the ad itself needs. For assets with "video-landscape" holding the
// id "a" and no portrait entry, the result is just "a"; missing parts and ids that are not strings
// are skipped.
std::vector<std::string> Puffin::keepVideosFromResponseObject(const Dictionary& response) {
    std::vector<std::string> keep;
    const Value* assets = member(response, "assets");
    if (!assets) return keep;
    for (const char* kind : {"video-landscape", "video-portrait"})
        if (const Value* video = assets->find(kind))
            if (const Value* id = video->find("id"); id && id->isString())
                keep.push_back(*id->string());
    return keep;
}

void Puffin::downloadVideosResponse(const Value& videos, const Dictionary& response) {
    // Synchronizing needs both a list and the application's consent to prefetching. The ad's own
    // video ids go along as the keep list, as the new list need not name them.
    if (!videos.isNull() && shouldPrefetchVideoContent())
        PFVideoPrefetcher::shared()->synchronizeLocalVideosWithNewListKeepVideos(
            videos, keepVideosFromResponseObject(response));
    // Independent of the step above: the flag starts a prefetch even when no list came, and
    // without asking the application.
    if (const Value* required = member(response, "prefetch_required");
        required && required->asBool())
        PFVideoPrefetcher::shared()->prefetchVideos();
}

// ---- showing

void Puffin::impressionReadyToBeDisplayedMoreData(const std::shared_ptr<PFImpression>& impression,
                                                  const Dictionary& moreData) {
    // Interstitials go on as "from cache", because the loader stores each one that has a location
    // before its view is created. Rewarded and in-play impressions are not handled here.
    if (impression->type() == PFImpression::MoreApps)
        PFMoreApps::shared()->attemptShowingMoreAppsInViewController(
            impression, impression->presentingViewController());
    else if (isInterstitialType(impression->type()))
        attemptShowingInterstitialFromCacheMoreData(impression, true, moreData);
}

void Puffin::attemptShowingInterstitialMoreData(const std::shared_ptr<PFImpression>& impression,
                                                const Dictionary& moreData) {
    // Not from the cache, so neither a display nor a failed asset will erase the location's cached
    // interstitial.
    attemptShowingInterstitialFromCacheMoreData(impression, false, moreData);
}

void Puffin::attemptShowingInterstitialFromCacheMoreData(
    const std::shared_ptr<PFImpression>& impression,
    bool fromCache,
    const Dictionary& moreData) {
    const int32_t type = impression->type();
    // These types have no should-display question, so they skip both the parking and the show
    // tracking below.
    if (type == PFImpression::MoreApps || type == PFImpression::InPlay) {
        attemptShowingInterstitialConfirmedFromCacheMoreData(impression, fromCache, moreData);
        return;
    }
    const bool rewarded = type == PFImpression::RewardedVideo;
    const std::string framework = frameworkName();
    const auto location = impression->location();
    // For these two frameworks the impression is parked before the application is asked, so that
    // airShowParked can find it by location later. The fromCache flag is kept on the impression,
    // since that later call has no other way to know it.
    if ((framework == "AIR" || framework == "Cocos2dx") && location) {
        std::lock_guard guard(lock_);
        auto& parked = rewarded ? airCachedRewardedVideos_ : airCachedInterstitials_;
        impression->setAirFromCache(fromCache);
        parked[*location] = impression;
    }
    // A refusal leaves a parked impression in place, so a later airShowParked can still show or
    // drop it. Without parking, the show simply ends here and is not tracked.
    if (rewarded ? !shouldDisplayRewardedVideo(location.value_or(""))
                 : !shouldDisplayInterstitial(location.value_or("")))
        return;
    PFTrack::trackAdShowWithLocationWithAdId(rewarded ? "rewarded-video" : "interstitial", location,
                                             impression->adId());
    attemptShowingInterstitialConfirmedFromCacheMoreData(impression, fromCache, moreData);
}

bool Puffin::attemptShowingInterstitialConfirmedFromCacheMoreData(
    const std::shared_ptr<PFImpression>& impression,
    bool fromCache,
    const Dictionary& moreData) {
    const int32_t type = impression->type();
    const auto location = impression->location();
    const std::string where = location.value_or("");
    // A unique_lock rather than a lock_guard, because the failure branches have to release it
    // before they call out. The lock spans the display and the updates of the maps and of
    // visibleImpression_, so other threads see them change together.
    std::unique_lock guard(lock_);
    if (impression->canDisplay()) {
        // Announced before the display is tried, so a refusal below has to be followed by a
        // dismiss callback to balance it.
        if (isVideoType(type)) willDisplayVideo(where);
        if (!PFDefaultViewController::shared()->displayInterstitial(impression)) {
            // Refused because another ad is on screen: the show ends here, and the application
            // hears of it (a failure of the ad's type and the end of what willDisplayVideo
            // began). Any other refusal came through the view's fail callback already.
            if (isViewVisible() &&
                (isInterstitialType(type) || type == PFImpression::RewardedVideo)) {
                guard.unlock();
                handlePuffinViewErrorLocationWithError(type, location,
                                                       PFLoadErrorImpressionAlreadyVisible);
                if (type == PFImpression::RewardedVideo)
                    didDismissRewardedVideo(where);
                else
                    didDismissInterstitial(where);
            }
            return false;
        }
        if (isInterstitialType(type)) {
            // Erased only after the display has succeeded. A refused ad stays in the cache and can
            // be shown by a later call.
            if (fromCache && location) cachedInterstitials_.erase(*location);
            didDisplayInterstitial(where);
        } else if (type == PFImpression::RewardedVideo) {
            didDisplayRewardedVideo(where);
        }
        // Without webviews the show is reported here; with them impressionDisplayedMoreData does
        // it. The two conditions are opposites, which keeps a show from being reported by both.
        if (!PFConfig::webviewEnabled() && isInterstitialType(type))
            sendInterstitialShowMoreData(impression, moreData);
        // Shown: a wrapper's later answer must not show it a second time.
        if (location && (isInterstitialType(type) || type == PFImpression::RewardedVideo)) {
            auto& parked = type == PFImpression::RewardedVideo ? airCachedRewardedVideos_
                                                               : airCachedInterstitials_;
            // The impression is compared as well as the location, so a newer ad parked under the
            // same location is not thrown away.
            if (auto it = parked.find(*location); it != parked.end() && it->second == impression)
                parked.erase(it);
        }
        // Must come after the show report, which reads the state to mark an ad that was Cached.
        // Setting Displayed earlier would lose that mark.
        impression->setState(PFImpression::Displayed);
        visibleImpression_ = impression;
        return true;
    }
    // The impression cannot be displayed, so it leaves the cache; otherwise each later show for
    // the location would pick the same ad and fail again. The application gets an asset error.
    if (isInterstitialType(type)) {
        if (fromCache && location) cachedInterstitials_.erase(*location);
        guard.unlock();
        handlePuffinViewErrorLocationWithError(PFImpression::Interstitial, location,
                                               PFLoadErrorErrorDownloadingAsset);
    } else if (type == PFImpression::RewardedVideo) {
        guard.unlock();
        // The rewarded cache belongs to PFRewarded, so the removal goes through it, after this
        // object's lock has been released.
        PFRewarded::shared()->removeRewardedVideoFromCache(impression);
        handlePuffinViewErrorLocationWithError(PFImpression::RewardedVideo, location,
                                               PFLoadErrorErrorDownloadingAsset);
    }
    return false;
}

// Acts on the wrapper's answer for a parked ad. The entry is removed whether the answer is yes or
// no, so a second answer for the same ad finds nothing and does nothing.
void Puffin::airShowParked(int32_t type, const std::string& location, bool show) {
    const bool rewarded = type == PFImpression::RewardedVideo;
    std::shared_ptr<PFImpression> impression;
    {
        std::lock_guard guard(lock_);
        auto& parked = rewarded ? airCachedRewardedVideos_ : airCachedInterstitials_;
        if (auto it = parked.find(location); it != parked.end()) {
            impression = it->second;
            parked.erase(it);
        }
    }
    // Nothing parked: there is no show to report either.
    if (!show || !impression) return;
    auto self = shared_from_this();
    // Goes straight to the confirmed step, because the answer has already been given: asking again
    // would park the ad once more. The show is therefore tracked here, and no extra data such as
    // metadata is passed on.
    platform::Queue::main()->async([self, impression, rewarded] {
        PFTrack::trackAdShowWithLocationWithAdId(rewarded ? "rewarded-video" : "interstitial",
                                                 impression->location(), impression->adId());
        self->attemptShowingInterstitialConfirmedFromCacheMoreData(
            impression, impression->airFromCache(), Dictionary{});
    });
}

// Looks without taking: the entry stays parked until airShowParked or a successful display removes
// it.
std::shared_ptr<PFImpression> Puffin::airParked(int32_t type, const std::string& location) const {
    std::lock_guard guard(lock_);
    const auto& parked =
        type == PFImpression::RewardedVideo ? airCachedRewardedVideos_ : airCachedInterstitials_;
    auto it = parked.find(location);
    return it == parked.end() ? nullptr : it->second;
}

void Puffin::impressionDisplayedMoreData(const std::shared_ptr<PFImpression>& impression,
                                         const Dictionary& moreData) {
    // The webview half of the show report; the other half is sent at display time by
    // attemptShowingInterstitialConfirmedFromCacheMoreData.
    if (PFConfig::webviewEnabled() && isInterstitialType(impression->type()))
        sendInterstitialShowMoreData(impression, moreData);
}

void Puffin::sendInterstitialShowMoreData(const std::shared_ptr<PFImpression>& impression,
                                          const Dictionary& moreData) {
    auto request = PFHTTPAPIRequest::create("/interstitial/show");
    const auto location = impression->location();
    if (location) request->appendBodyArgumentKeyValue("location", Value(*location));
    request->shouldRetry = true;
    // Depends on the caller not having moved the state to Displayed yet.
    if (impression->state() == PFImpression::Cached) request->appendCached();
    if (const Value* adId = member(impression->responseContext(), "ad_id"))
        request->appendBodyArgumentKeyValue("ad_id", *adId);
    if (const Value* metadata = member(moreData, "metadata"))
        request->appendBodyArgumentKeyValue("metadata", *metadata);
    auto self = shared_from_this();
    // Serves as both the success and the failure handler and ignores its arguments, so the next ad
    // is cached even if the report did not get through. The new request is for the same location,
    // after a delay of 1.0 and without the send-now flag.
    auto next = [self, location](auto&&...) {
        if (self->autoCacheAds()) self->cacheInterstitialSendNowWithDelay(location, false, 1.0);
    };
    PFHTTPRequestManager::shared()->addRequestSuccessFailure(request, next, next);
}

void Puffin::showRewardedVideoLocationInstance(
    std::shared_ptr<platform::ui::ViewController> controller,
    const std::optional<std::string>& location) {
    auto self = shared_from_this();
    // Only the checks shared by all ad types happen here, on the main queue; finding or loading
    // the ad is left to PFRewarded. The first-session rule does not apply to this type.
    platform::Queue::main()->async([self, controller, location] {
        if (!self->checkIfValidLocation(PFImpression::RewardedVideo, location)) return;
        if (isViewVisible()) {
            self->handlePuffinViewErrorLocationWithError(PFImpression::RewardedVideo, location,
                                                         PFLoadErrorImpressionAlreadyVisible);
            return;
        }
        PFRewarded::shared()->showRewardedVideoLocation(controller, location);
    });
}

void Puffin::showMoreAppsLocationInstance(std::shared_ptr<platform::ui::ViewController> controller,
                                          const std::optional<std::string>& location) {
    auto self = shared_from_this();
    // Same order as for rewarded video: validate, refuse if something is on screen, then hand over
    // to PFMoreApps with the caller's controller.
    platform::Queue::main()->async([self, controller, location] {
        if (!self->checkIfValidLocation(PFImpression::MoreApps, location)) return;
        if (isViewVisible()) {
            self->handlePuffinViewErrorLocationWithError(PFImpression::MoreApps, location,
                                                         PFLoadErrorImpressionAlreadyVisible);
            return;
        }
        PFMoreApps::shared()->showMoreAppsLocation(controller, location);
    });
}

void Puffin::prefetchVideos() {
    PFVideoPrefetcher::shared()->prefetchVideos();
}

// ---- closing

void Puffin::nilOutVisibleImpression(const std::shared_ptr<PFImpression>& impression) {
    std::lock_guard guard(lock_);
    // A late close of an earlier ad must not clear the one now on screen, so nothing happens
    // unless the given impression is the current one. The pending confirmation is dropped along
    // with it.
    if (visibleImpression_ != impression) return;
    visibleImpression_.reset();
    currentConfirmation_ = nullptr;
}

void Puffin::forceDismissViewNotification() {
    // Takes the user's close path, so the close callback and tracking follow as well as the
    // dismissal.
    if (auto impression = visibleImpression()) impressionCloseTriggered(impression);
}

void Puffin::closeImpression() {
    auto puffin = sharedPuffin();
    if (!puffin) return;
    auto impression = puffin->visibleImpression();
    // Nothing to close without a visible impression that has a view, and one that is already
    // closing is left to finish.
    if (!impression || !impression->view() || impression->state() == PFImpression::Closing) return;
    puffin->nilOutVisibleImpression(impression);
    // Passing true marks the close as the application's own: it is told of the dismissal, but no
    // user close is reported or tracked. The facade's own handler clears the visible impression
    // again, which has no effect the second time.
    if (auto delegate = impression->delegate())
        delegate->impressionCloseTriggeredIsDeveloperTriggered(impression, true);
    PFDefaultViewController::shared()->dismissLoadingView();
}

void Puffin::impressionCloseTriggered(const std::shared_ptr<PFImpression>& impression) {
    impressionCloseTriggeredIsDeveloperTriggered(impression, false);
}

void Puffin::impressionCloseTriggeredIsDeveloperTriggered(
    const std::shared_ptr<PFImpression>& impression,
    bool developerTriggered) {
    // Keeps a repeated close from dismissing and reporting twice once the impression has reached
    // Closing.
    if (impression->state() == PFImpression::Closing) return;
    nilOutVisibleImpression(impression);
    const int32_t type = impression->type();
    const std::string where = impression->location().value_or("");
    if (type == PFImpression::VideoInterstitial) {
        // The application's close only stops the video; the user's close counts as a completed
        // video (reported once per impression, with the range played so far).
        if (developerTriggered) {
            if (auto playback =
                    std::dynamic_pointer_cast<PFInterstitialPlayback>(impression->view()))
                playback->stopPlayback();
        } else {
            // Has to run before the dismissal below, because it reads the play times from the
            // impression's view.
            playbackCompleted(impression);
        }
    }
    if (type == PFImpression::MoreApps) {
        // More-apps can be presented in the application's own controller or in the default one,
        // and each has its own way down. In the default one, only a page that was really displayed
        // is dismissed and marked as closing.
        if (impression->presentingViewController()) {
            PFMoreApps::shared()->dismissMoreAppsViewController();
        } else if (impression->state() == PFImpression::Displayed) {
            PFDefaultViewController::shared()->dismissMoreApps(impression);
            impression->setState(PFImpression::Closing);
        }
        didDismissMoreApps(where);
        if (!developerTriggered) {
            didCloseMoreApps(where);
            PFTrack::trackAdCloseWithLocationWithAdId("more-apps", impression->location(),
                                                      impression->adId());
        }
        return;
    }
    // For rewarded video and in-play, clearing the visible impression is all that is done here.
    if (!isInterstitialType(type)) return;
    PFDefaultViewController::shared()->dismissInterstitialDidClose(impression, true);
    // Dismissal is reported for every interstitial close; the close callback and its tracking
    // below are added only when the user closed it.
    didDismissInterstitial(where);
    if (!developerTriggered) {
        didCloseInterstitial(where);
        PFTrack::trackAdCloseWithLocationWithAdId("interstitial", impression->location(),
                                                  impression->adId());
    }
}

void Puffin::impressionFailedToInitializeWithError(const std::shared_ptr<PFImpression>& impression,
                                                   uint64_t error) {
    // The load error goes out first, whatever the type. What follows only matters for an
    // interstitial whose show had begun, which also needs its dismiss callback.
    handlePuffinViewErrorLocationWithError(impression->type(), impression->location(), error);
    // A view exists only once a show began: the failure ends that show.
    if (!impression->view() || !isInterstitialType(impression->type())) return;
    // Only a displayed ad has been recorded as visible and handed to the default controller, so an
    // earlier failure has nothing to take down.
    if (impression->state() == PFImpression::Displayed) {
        nilOutVisibleImpression(impression);
        PFDefaultViewController::shared()->dismissInterstitialDidClose(impression, true);
    }
    didDismissInterstitial(impression->location().value_or(""));
}

void Puffin::playbackCompleted(const std::shared_ptr<PFImpression>& impression) {
    // The flag is set before the request is built, so a video that ends and is then closed by the
    // user sends one report, not two.
    if (impression->playbackDidComplete()) return;
    impression->setPlaybackDidComplete(true);
    auto request = PFHTTPAPIRequest::create("/api/video-complete");
    // Optional values that are missing leave their key out of the body instead of sending an empty
    // string.
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) request->appendBodyArgumentKeyValue(key, Value(*value));
    };
    put("location", impression->location());
    put("reward", impression->rewardAmount());
    put("currency-name", impression->rewardCurrency());
    put("ad_id", impression->adId());
    if (const Value* cgn = member(impression->responseContext(), "cgn"))
        request->appendBodyArgumentKeyValue("cgn", *cgn);
    // The times come from the view and are left out if there is none or it does not implement
    // playback. Closing at 12 of 30 sends total_time 30 and playback_time 12.
    if (isVideoType(impression->type())) {
        if (auto playback = std::dynamic_pointer_cast<PFInterstitialPlayback>(impression->view())) {
            request->appendBodyArgumentKeyValue("total_time",
                                                Value(playback->currentItemPlayableDuration()));
            request->appendBodyArgumentKeyValue("playback_time",
                                                Value(playback->currentItemPlayTime()));
        }
    }
    request->shouldRetry = true;
    // Nothing here waits for the answer, so both handlers are null; the retry flag set above is
    // the only provision for a failed send.
    PFHTTPRequestManager::shared()->addRequestSuccessFailure(request, nullptr, nullptr);
}
