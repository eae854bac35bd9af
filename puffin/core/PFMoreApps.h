#pragma once
// The more-apps unit: a full-screen list of promoted apps that a publisher shows from a button
// or a call. It asks the server for the page ("/more/get"), keeps one loaded impression per
// location, shows it through the default view controller or in a controller of its own
// presented over the publisher's, reports the show ("/more/show"), keeps the last page that was
// loaded for the cache on disk as a fallback for failed loads, and keeps the count the
// more-apps badge shows (posting "updateBadge" whenever it changes).
//
// One show at a time: `pauseClicks` is set by a show call and cleared when its load ends, when
// the show completes or is refused, or when the publisher declines it (under the AIR and
// Cocos2d-x wrappers, when the wrapper answers); show calls meanwhile are dropped.
//
// Threading: the show and cache calls run on the main thread (delayed cache loads on the main
// queue); requests are built on the global queue and answered where the request manager calls
// back. The caches of impressions and pending requests are guarded by the unit's recursive
// lock, the flags and the badge by the same lock.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class PFImpression;
class PFMoreAppsViewController;
class Puffin;
namespace platform::ui {
class ViewController;
}

class PFMoreApps : public std::enable_shared_from_this<PFMoreApps> {
  public:
    static constexpr const char* kUpdateBadgeNotification = "updateBadge";
    static constexpr const char* kFallbackDirectory = "PFMoreAppsDirectory";
    static constexpr const char* kFallbackName = "PFMoreAppCache";

    static std::shared_ptr<PFMoreApps> shared();

    void cacheMoreApps(const std::optional<std::string>& location);
    void cacheMoreAppsSendNow(const std::optional<std::string>& location, bool sendNow);
    void cacheMoreAppsSendNowWithDelay(const std::optional<std::string>& location,
                                       bool sendNow,
                                       double delay);
    void showMoreAppsLocation(std::shared_ptr<platform::ui::ViewController> controller,
                              const std::optional<std::string>& location);
    bool hasMoreApps(const std::optional<std::string>& location);
    // The publisher's own count: from now on loaded pages no longer set it.
    void setBadgeCount(uint64_t count);

    void loadMoreAppsShouldCacheForVC(const std::optional<std::string>& location,
                                      bool shouldCache,
                                      std::shared_ptr<platform::ui::ViewController> controller);
    void loadMoreAppsShouldCacheForVCSendNow(
        const std::optional<std::string>& location,
        bool shouldCache,
        std::shared_ptr<platform::ui::ViewController> controller,
        bool sendNow);
    // True when a request for the location is in flight; otherwise records one (false).
    bool hasPendingRequest(const std::optional<std::string>& location);
    void removePendingRequest(const std::optional<std::string>& location);

    void attemptShowingMoreAppsInViewController(
        const std::shared_ptr<PFImpression>& impression,
        std::shared_ptr<platform::ui::ViewController> controller);
    void attemptShowingMoreAppsInViewControllerFromCache(
        const std::shared_ptr<PFImpression>& impression,
        std::shared_ptr<platform::ui::ViewController> controller,
        bool fromCache);
    // The AIR and Cocos2d-x wrappers' answer to a parked show.
    void airAttemptShowingMoreAppsShow(const std::optional<std::string>& location, bool show);
    void attemptShowingMoreAppsConfirmedInViewControllerFromCache(
        const std::shared_ptr<PFImpression>& impression,
        std::shared_ptr<platform::ui::ViewController> controller,
        bool fromCache);
    void dismissMoreAppsViewController();
    void unPauseClicks();

    // Fields.
    bool userDefinedBadgeNumber() const;
    bool shouldDrawBadge() const;
    bool pauseClicks() const;
    uint64_t badgeNumber() const;
    void setBadgeNumber(uint64_t number);  // posts "updateBadge"
    std::shared_ptr<PFImpression> cachedMoreApps(const std::string& location) const;
    void setCachedMoreApps(const std::string& location, std::shared_ptr<PFImpression> impression);
    std::shared_ptr<PFMoreAppsViewController> moreAppsVC() const;

    PFMoreApps(const PFMoreApps&) = delete;
    PFMoreApps& operator=(const PFMoreApps&) = delete;

  private:
    PFMoreApps();
    void setPauseClicks(bool value);
    void loadSucceeded(const platform::Dictionary& response,
                       const std::optional<std::string>& location,
                       bool shouldCache,
                       std::shared_ptr<platform::ui::ViewController> controller);
    void loadFailed(const platform::Dictionary& response,
                    const std::optional<std::string>& location,
                    bool shouldCache);

    mutable std::recursive_mutex lock_;
    bool userDefinedBadgeNumber_ = false;
    bool shouldDrawBadge_ = false;
    bool pauseClicks_ = false;
    uint64_t badgeNumber_ = 0;
    std::map<std::string, std::shared_ptr<PFImpression>> cachedMoreApps_;
    std::shared_ptr<PFMoreAppsViewController> moreAppsVC_;
    std::weak_ptr<Puffin> pf_;
    std::map<std::string, bool> pendingRequests_;
    std::map<std::string, std::shared_ptr<PFImpression>> airCachedImpressions_;
};
