/*
 * Loads the more-apps page for a location, keeps it until it is shown, and reports the show. Cache
 * calls, and show calls that find no cached page, meet in loadMoreAppsShouldCacheForVCSendNow,
 * whose request ends in loadSucceeded or loadFailed; the latter falls back to the page kept on
 * disk. A show then passes through the attempt methods, where the publisher or a wrapper may hold
 * it back, to the confirmed step that puts the page on screen. Every path that ends a load or a
 * show has to clear pauseClicks_, or later show calls are dropped.
 */
#include "puffin/core/PFMoreApps.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "puffin/core/PFImpression.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFPersistenceStore.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/Puffin.h"
#include "puffin/networking/PFHTTPAPIRequest.h"
#include "puffin/networking/PFHTTPRequestManager.h"
#include "puffin/views/PFDefaultViewController.h"
#include "puffin/views/PFMoreAppsViewController.h"

using platform::Dictionary;
using platform::Value;

namespace {

// The pointer refers into the dictionary, so it is valid only while that dictionary lives
// unchanged; null means the key is absent.
const Value* pageEntry(const Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

// Under these frameworks a show is parked in airCachedImpressions_ and may be finished later by
// airAttemptShowingMoreAppsShow.
bool waitsForWrapper() {
    const std::string framework = Puffin::frameworkName();
    return framework == "AIR" || framework == "Cocos2dx";
}

// Callers in this unit post after leaving their lock_ scope, so observers do not run while the
// state is locked.
void postUpdateBadge() {
    platform::NotificationCenter::defaultCenter().post(PFMoreApps::kUpdateBadgeNotification);
}

}  // namespace

// The object must be owned by a shared_ptr because its methods call shared_from_this; the private
// constructor rules out make_shared.
std::shared_ptr<PFMoreApps> PFMoreApps::shared() {
    static const std::shared_ptr<PFMoreApps> instance(new PFMoreApps());
    return instance;
}

// The facade is held weakly, so each use locks pf_ first and has to cope with null.
PFMoreApps::PFMoreApps() : pf_(Puffin::sharedPuffin()) {}

// ---- the publisher's calls

void PFMoreApps::cacheMoreApps(const std::optional<std::string>& location) {
    cacheMoreAppsSendNow(location, true);
}

void PFMoreApps::cacheMoreAppsSendNow(const std::optional<std::string>& location, bool sendNow) {
    cacheMoreAppsSendNowWithDelay(location, sendNow, 0.0);
}

void PFMoreApps::cacheMoreAppsSendNowWithDelay(const std::optional<std::string>& location,
                                               bool sendNow,
                                               double delay) {
    // The captured pointer keeps the unit alive until the delayed block has run.
    auto self = shared_from_this();
    platform::Queue::main()->after(delay, [self, location, sendNow] {
        {
            std::lock_guard guard(self->lock_);
            // Arms the badge: the next page that loads sets the count from its cells, unless the
            // publisher has set one. This happens even when the location is then found invalid.
            self->shouldDrawBadge_ = true;
        }
        auto pf = self->pf_.lock();
        if (pf && pf->checkIfValidLocation(PFImpression::MoreApps, location))
            self->loadMoreAppsShouldCacheForVCSendNow(location, true, nullptr, sendNow);
    });
}

void PFMoreApps::showMoreAppsLocation(std::shared_ptr<platform::ui::ViewController> controller,
                                      const std::optional<std::string>& location) {
    {
        // The flag is tested and set under one hold of the lock, so of two simultaneous show calls
        // only one gets past.
        std::lock_guard guard(lock_);
        if (pauseClicks_) return;
        pauseClicks_ = true;
    }
    // hasMoreApps is false for a missing location, which is what makes dereferencing it below
    // valid.
    if (hasMoreApps(location)) {
        auto impression = cachedMoreApps(*location);
        impression->setPresentingViewController(controller);
        impression->createView();  // the view reports ready, and the facade shows it
        return;
    }
    loadMoreAppsShouldCacheForVC(location, false, controller);
}

bool PFMoreApps::hasMoreApps(const std::optional<std::string>& location) {
    if (!location) return false;
    std::lock_guard guard(lock_);
    return cachedMoreApps_.count(*location) != 0;
}

void PFMoreApps::setBadgeCount(uint64_t count) {
    {
        // Marking the count as user-defined and disarming the badge together keeps loadSucceeded
        // from overwriting it. Showing the page still resets the number to 0.
        std::lock_guard guard(lock_);
        badgeNumber_ = count;
        userDefinedBadgeNumber_ = true;
        shouldDrawBadge_ = false;
    }
    postUpdateBadge();
}

// ---- loading

void PFMoreApps::loadMoreAppsShouldCacheForVC(
    const std::optional<std::string>& location,
    bool shouldCache,
    std::shared_ptr<platform::ui::ViewController> controller) {
    loadMoreAppsShouldCacheForVCSendNow(location, shouldCache, std::move(controller), true);
}

void PFMoreApps::loadMoreAppsShouldCacheForVCSendNow(
    const std::optional<std::string>& location,
    bool shouldCache,
    std::shared_ptr<platform::ui::ViewController> controller,
    bool sendNow) {
    auto pf = pf_.lock();
    // Only a show puts up the loading view; a cache load runs unseen. Both loadSucceeded and
    // loadFailed dismiss it.
    if (!shouldCache && pf && pf->shouldDisplayLoadingViewForMoreApps())
        PFDefaultViewController::shared()->displayLoadingViewInViewController(controller);
    if (hasMoreApps(location)) {
        // A page already in the cache is reported as cached again, so a repeated cache call still
        // gets its callback without a request.
        if (pf) pf->didCacheMoreApps(*location);
        return;
    }
    // This call also records the location as pending when it returns false, so from here on one of
    // the two handlers must call removePendingRequest, or the location can never be requested
    // again.
    if (hasPendingRequest(location)) return;
    auto self = shared_from_this();
    platform::Queue::global()->async([self, location, shouldCache, controller, sendNow] {
        PFTrack::trackAdGetWithLocationWithCaching("more-apps", location, shouldCache);
        auto request = PFHTTPAPIRequest::create("/more/get");
        if (shouldCache) request->appendShouldCache();
        if (location) request->appendBodyArgumentKeyValue("location", Value(*location));
        PFHTTPRequestManager::shared()->addRequestSuccessFailureSendNow(
            request,
            [self, location, shouldCache, controller](auto, const std::optional<Value>& object) {
                // Anything but a dictionary becomes an empty response and still takes the success
                // path, so loadSucceeded must cope with missing keys.
                const Dictionary response =
                    object && object->isDictionary() ? *object->dictionary() : Dictionary{};
                self->loadSucceeded(response, location, shouldCache, controller);
            },
            [self, location, shouldCache](std::shared_ptr<PFNHTTPRequestOperation> operation,
                                          const platform::Error&) {
                // A failed request may still carry a dictionary body; it is passed on for the
                // facade's error check, and is empty when there is no operation or no such body.
                Dictionary response;
                if (operation)
                    if (auto object = operation->responseObject(); object && object->isDictionary())
                        response = *object->dictionary();
                self->loadFailed(response, location, shouldCache);
            },
            sendNow);
    });
}

void PFMoreApps::loadSucceeded(const Dictionary& response,
                               const std::optional<std::string>& location,
                               bool shouldCache,
                               std::shared_ptr<platform::ui::ViewController> controller) {
    // Cleared before the facade is called, so a new load for this location started from there is
    // not taken for a duplicate.
    removePendingRequest(location);
    bool badgeChanged = false;
    {
        std::lock_guard guard(lock_);
        // The publisher's own count wins, and an armed badge is used up by one page. A response
        // with three cells gives 3; one whose "cells" is missing or not an array gives 0.
        if (!userDefinedBadgeNumber_ && shouldDrawBadge_) {
            const Value* cells = pageEntry(response, "cells");
            badgeNumber_ = cells && cells->isArray() ? cells->array()->size() : 0;
            shouldDrawBadge_ = false;
            badgeChanged = true;
        }
    }
    if (badgeChanged) postUpdateBadge();
    if (auto pf = pf_.lock())
        pf->loadPuffinViewForResponseTypeShouldCacheLocationForVC(
            response, PFImpression::MoreApps, shouldCache, location, std::move(controller));
    if (shouldCache) {
        // The location is added to a copy, leaving the response untouched, so that loadFailed can
        // tell where the page belongs. There is one fallback file for all locations, and each
        // cache load that succeeds replaces it.
        Value fallback(response);
        if (location) fallback["location"] = *location;
        PFPersistenceStore::persistDictionary(fallback, kFallbackDirectory, kFallbackName);
    }
    setPauseClicks(false);
    PFDefaultViewController::shared()->dismissLoadingView();
}

void PFMoreApps::loadFailed(const Dictionary& response,
                            const std::optional<std::string>& location,
                            bool shouldCache) {
    removePendingRequest(location);
    auto pf = pf_.lock();
    if (pf) pf->responseHasErrorTypeLocation(response, PFImpression::MoreApps, location);
    // The stored page may come from another location than the failed one, since all share a single
    // file.
    auto fallback = PFPersistenceStore::loadObjectInDirectory(kFallbackDirectory, kFallbackName);
    if (fallback && fallback->isDictionary()) {
        const Dictionary stored = *fallback->dictionary();
        // The saved location takes precedence over the requested one: if "b" fails and the file
        // was saved for "a", the page is cached under "a".
        std::optional<std::string> where = location;
        if (const Value* saved = pageEntry(stored, "location"); saved && saved->isString())
            where = *saved->string();
        auto impression = PFImpression::initWithResponseTypeLocationDelegate(
            stored, PFImpression::MoreApps, where, std::weak_ptr<PFImpressionProtocol>());
        if (impression) impression->createView();
        if (impression && impression->location()) {
            const std::string key = *impression->location();
            // A page already cached for that location is kept, and the facade is not called again
            // for the stored one.
            if (!hasMoreApps(key)) {
                setCachedMoreApps(key, impression);
                if (pf)
                    pf->loadPuffinViewForResponseTypeShouldCacheLocationForVC(
                        stored, PFImpression::MoreApps, shouldCache, key, nullptr);
            }
        } else {
            // A stored page that yields no impression, or one without a location, cannot be
            // cached, so the file is deleted rather than tried again at the next failure.
            PFPersistenceStore::deleteFileInDirectory(kFallbackDirectory, kFallbackName);
        }
    }
    setPauseClicks(false);
    PFDefaultViewController::shared()->dismissLoadingView();
}

// Test and insertion share one hold of the lock, so two threads cannot both start a request. Loads
// without a location are not recorded and so never merged. Only the presence of a key counts; the
// stored bool is not read.
bool PFMoreApps::hasPendingRequest(const std::optional<std::string>& location) {
    if (!location) return false;
    std::lock_guard guard(lock_);
    if (pendingRequests_.count(*location)) return true;
    pendingRequests_[*location] = true;
    return false;
}

void PFMoreApps::removePendingRequest(const std::optional<std::string>& location) {
    if (!location) return;
    std::lock_guard guard(lock_);
    pendingRequests_.erase(*location);
}

// ---- showing

void PFMoreApps::attemptShowingMoreAppsInViewController(
    const std::shared_ptr<PFImpression>& impression,
    std::shared_ptr<platform::ui::ViewController> controller) {
    attemptShowingMoreAppsInViewControllerFromCache(impression, std::move(controller), false);
}

void PFMoreApps::attemptShowingMoreAppsInViewControllerFromCache(
    const std::shared_ptr<PFImpression>& impression,
    std::shared_ptr<platform::ui::ViewController> controller,
    bool fromCache) {
    const auto location = impression->location();
    if (waitsForWrapper() && location) {
        // The controller and the cache flag travel on the impression, because the wrapper's answer
        // brings only a location. Parking comes before the publisher is asked, so an answer given
        // during that call already finds the impression. A second show for the same location
        // replaces the first.
        impression->setPresentingViewController(controller);
        impression->setAirFromCache(fromCache);
        std::lock_guard guard(lock_);
        airCachedImpressions_[*location] = impression;
    }
    auto pf = pf_.lock();
    if (pf && pf->shouldDisplayMoreApps(location.value_or(""))) {
        attemptShowingMoreAppsConfirmedInViewControllerFromCache(impression, std::move(controller),
                                                                 fromCache);
        return;
    }
    // Under a wrapper the show is still open at this point, so clicks stay paused until the answer
    // arrives.
    if (!waitsForWrapper()) setPauseClicks(false);
}

void PFMoreApps::airAttemptShowingMoreAppsShow(const std::optional<std::string>& location,
                                               bool show) {
    if (!location) return;
    std::shared_ptr<PFImpression> impression;
    {
        std::lock_guard guard(lock_);
        auto it = airCachedImpressions_.find(*location);
        if (it != airCachedImpressions_.end()) {
            // Taken out of the map under the lock, so a parked show is used at most once and a
            // second answer finds nothing. A refusal drops the impression too.
            impression = it->second;
            airCachedImpressions_.erase(it);
        }
    }
    if (!show) {
        setPauseClicks(false);
        return;
    }
    if (impression)
        attemptShowingMoreAppsConfirmedInViewControllerFromCache(
            impression, impression->presentingViewController(), impression->airFromCache());
}

// Puts the page on screen and then does the bookkeeping of a show. Everything after the branch
// below assumes the page was accepted; the refused case returns before the cache, the tracking or
// the server is touched.
void PFMoreApps::attemptShowingMoreAppsConfirmedInViewControllerFromCache(
    const std::shared_ptr<PFImpression>& impression,
    std::shared_ptr<platform::ui::ViewController> controller,
    bool /*fromCache*/) {
    auto pf = pf_.lock();
    const auto location = impression->location();
    impression->setState(PFImpression::ReadyToShow);
    PFDefaultViewController::shared()->dismissLoadingView();
    if (controller) {
        Puffin::setViewIsVisible(true);
        auto presented = PFMoreAppsViewController::initWithImpression(impression);
        {
            std::lock_guard guard(lock_);
            // Kept so that dismissMoreAppsViewController can find the controller; a page shown
            // through the default view controller leaves this field alone.
            moreAppsVC_ = presented;
        }
        if (pf) pf->willDisplayView();
        controller->presentViewController(presented, true);
    } else if (!PFDefaultViewController::shared()->displayMoreApps(impression)) {
        // Refused (another ad is on screen): the page stays cached for a later show, and this
        // show is over, so the next show call is not dropped.
        impression->setState(PFImpression::New);
        setPauseClicks(false);
        return;
    }
    if (location) {
        std::lock_guard guard(lock_);
        // A page is used for one show only; the next one needs a new load, which the request's
        // completion may start below.
        cachedMoreApps_.erase(*location);
    }
    PFTrack::trackAdShowWithLocationWithAdId("more-apps", location, impression->adId());
    auto request = PFHTTPAPIRequest::create("/more/show");
    request->shouldRetry = true;
    const Dictionary& response = impression->responseContext();
    if (const Value* adId = pageEntry(response, "ad_id"))
        request->appendBodyArgumentKeyValue("ad_id", *adId);
    if (location) request->appendBodyArgumentKeyValue("location", Value(*location));
    if (const Value* cells = pageEntry(response, "cells"))
        request->appendBodyArgumentKeyValue("cells", *cells);
    auto self = shared_from_this();
    // Serves as both success and failure handler, hence the ignored arguments: the next page is
    // cached one second after the report ends, whatever its result, if the facade caches
    // automatically.
    auto next = [self, location](auto&&...) {
        auto pf = self->pf_.lock();
        if (pf && pf->autoCacheAds()) self->cacheMoreAppsSendNowWithDelay(location, false, 1.0);
    };
    PFHTTPRequestManager::shared()->addRequestSuccessFailure(request, next, next);
    impression->setState(PFImpression::Displayed);
    if (pf) pf->setVisibleImpression(impression);
    // Seeing the page clears the badge, including a count set by the publisher, and posts the
    // update.
    setBadgeNumber(0);
    unPauseClicks();
    if (pf) pf->didDisplayMoreApps(location.value_or(""));
}

void PFMoreApps::dismissMoreAppsViewController() {
    Puffin::setViewIsVisible(false);
    std::shared_ptr<PFMoreAppsViewController> presented = moreAppsVC();
    // Without a controller of its own there is nothing to dismiss here, and didDismissView is not
    // called from this method.
    if (!presented) return;
    auto self = shared_from_this();
    // The field is reset only in the completion, so the unit keeps its reference to the controller
    // while the dismissal runs.
    presented->dismissViewController(true, [self] {
        {
            std::lock_guard guard(self->lock_);
            self->moreAppsVC_.reset();
        }
        if (auto pf = self->pf_.lock()) pf->didDismissView();
    });
}

void PFMoreApps::unPauseClicks() {
    setPauseClicks(false);
}

// ---- fields

bool PFMoreApps::userDefinedBadgeNumber() const {
    std::lock_guard guard(lock_);
    return userDefinedBadgeNumber_;
}
bool PFMoreApps::shouldDrawBadge() const {
    std::lock_guard guard(lock_);
    return shouldDrawBadge_;
}
bool PFMoreApps::pauseClicks() const {
    std::lock_guard guard(lock_);
    return pauseClicks_;
}
void PFMoreApps::setPauseClicks(bool value) {
    std::lock_guard guard(lock_);
    pauseClicks_ = value;
}
uint64_t PFMoreApps::badgeNumber() const {
    std::lock_guard guard(lock_);
    return badgeNumber_;
}
void PFMoreApps::setBadgeNumber(uint64_t number) {
    {
        std::lock_guard guard(lock_);
        badgeNumber_ = number;
    }
    postUpdateBadge();
}
std::shared_ptr<PFImpression> PFMoreApps::cachedMoreApps(const std::string& location) const {
    std::lock_guard guard(lock_);
    auto it = cachedMoreApps_.find(location);
    return it == cachedMoreApps_.end() ? nullptr : it->second;
}
void PFMoreApps::setCachedMoreApps(const std::string& location,
                                   std::shared_ptr<PFImpression> impression) {
    std::lock_guard guard(lock_);
    // A null impression removes the entry, so the map never holds null and hasMoreApps can rely on
    // the key alone.
    if (impression)
        cachedMoreApps_[location] = std::move(impression);
    else
        cachedMoreApps_.erase(location);
}
// Returns an owning copy, so the caller's controller stays alive even if the field is reset
// meanwhile.
std::shared_ptr<PFMoreAppsViewController> PFMoreApps::moreAppsVC() const {
    std::lock_guard guard(lock_);
    return moreAppsVC_;
}
