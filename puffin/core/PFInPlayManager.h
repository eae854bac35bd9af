#pragma once
// In-play ads: native ads that the publisher draws itself (PFInPlay). The shared manager fetches
// them in batches of 10 ("/api/get_batch") while a location holds fewer than 20 ready ones,
// with each ad's icon, keeps them per location oldest first, hands them out one at a time, and
// reports their shows ("/inplay/show") and clicks (through the facade's click-through). One
// click is handled at a time: later taps are ignored until the click ends ("resetClick") or the
// application becomes active again.
//
// Threads: calls may come from any thread; batch answers arrive on the request manager's
// queue, where the icons are fetched one after the other (never on the main thread). The
// queues and the click flag are guarded by the manager's lock, which is never held while the
// network, the facade or the tracker is called. Clicks belong on the main thread, like every
// click of the facade.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "puffin/core/PFInPlay.h"

class Puffin;
class PFImpression;

class PFInPlayManager : public std::enable_shared_from_this<PFInPlayManager> {
  public:
    // A location's queue is refilled while it holds fewer than this many ads...
    static constexpr size_t kRefillBelow = 20;
    // ... with a batch of this many.
    static constexpr uint64_t kBatchSize = 10;

    using SuccessBlock = std::function<void(const platform::Dictionary& response)>;
    using FailureBlock = std::function<void(const platform::Error& error,
                                            const std::optional<platform::Value>& responseObject)>;

    static std::shared_ptr<PFInPlayManager> shared();

    // "/inplay/get": one batch for the location, sent at once; needs a location and a started
    // session (else the integration warning and nothing is sent).
    void getSuccessFailure(const std::optional<std::string>& location,
                           SuccessBlock success,
                           FailureBlock failure);
    // "/api/get_batch" with the amount wanted, sent at once.
    void getBatchAmountSuccessFailure(const std::optional<std::string>& location,
                                      uint64_t amount,
                                      SuccessBlock success,
                                      FailureBlock failure);
    // "/inplay/show" with the ad's dictionary: queued, retried until the server has it.
    void showLocationSuccessFailure(const platform::Dictionary& metadata,
                                    const std::optional<std::string>& location,
                                    SuccessBlock success,
                                    FailureBlock failure);
    void clickWithLocation(const platform::Dictionary& metadata,
                           const std::optional<std::string>& location);

    // Asks for a batch when the location holds fewer than 20 ads. Each ad whose icon arrives
    // is queued and tells the facade's delegate didCacheInPlay; a failed batch is a load
    // error of the in-play kind for the location.
    void startCachingInPlay(const std::optional<std::string>& location);
    // The oldest ad of the location, taken out of its queue; nil when there is none (an empty
    // queue also starts a refill through the facade).
    std::shared_ptr<PFInPlay> getInPlay(const std::optional<std::string>& location);
    // Whether the location's oldest ad is ready.
    bool hasInPlay(const std::optional<std::string>& location);

    // What a refill does with the answer of "/api/get_batch": queues the batch's ads whose icon
    // could be fetched. Fetches the icons synchronously: never on the main thread.
    void cacheBatch(const std::string& location, const platform::Dictionary& response);

    void clickTriggerReset();
    void handleInPlayError() { clickTriggerReset(); }
    void clearCache();

    // Fields.
    bool clickTriggered() const;
    void setClickTriggered(bool value);
    std::shared_ptr<Puffin> pf() const { return pf_.lock(); }
    void setPf(std::weak_ptr<Puffin> pf) { pf_ = std::move(pf); }
    // A copy of the queues.
    std::map<std::string, std::vector<std::shared_ptr<PFInPlay>>> cacheDictionary() const;
    void setCacheDictionary(std::map<std::string, std::vector<std::shared_ptr<PFInPlay>>> queues);
    std::shared_ptr<PFImpression> impression() const;
    void setImpression(std::shared_ptr<PFImpression> impression);

    PFInPlayManager(const PFInPlayManager&) = delete;
    PFInPlayManager& operator=(const PFInPlayManager&) = delete;
    ~PFInPlayManager();

  private:
    PFInPlayManager() = default;
    void init();

    mutable std::mutex mutex_;
    bool clickTriggered_ = false;
    std::weak_ptr<Puffin> pf_;
    std::map<std::string, std::vector<std::shared_ptr<PFInPlay>>> cacheDictionary_;
    std::shared_ptr<PFImpression> impression_;
    platform::NotificationCenter::Token activeToken_ = 0;
    platform::NotificationCenter::Token resetClickToken_ = 0;
};
