/*
 * Sends tracking URLs and repeats the failed ones from a persistent store. A ping marks its URL
 * text in pingedURLs_; its answer travels through the main operation queue back to the pinger's
 * queue, which clears the mark and then posts the completion. For a grouped ping that completion
 * deletes the stored entry on success, while on failure the entry simply stays for a later retry
 * pass. start() sets those passes going through an HRNScheduler.
 */
#include "ads/foundation/HRNPinger.h"

#include <cstdlib>

#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNScheduler.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLLoader.h"

namespace {

constexpr const char* kRetryGroupKeysKey = "/heron/ads/retry_group_keys";
constexpr const char* kRetryCountKey = "/heron/ads/retry_count";

// The fallback applies only when the setting gives no integer; zero and negative values pass
// through. A maximum of 0 therefore stores nothing, and a retry count of 0 stores entries that the
// next pass drops without a ping.
int64_t countSetting(std::string_view name, int64_t fallback) {
    return HRNSettingIntegerValue(name).value_or(fallback);
}

// Intervals must be positive: a zero interval would spin the timer.
double intervalSetting(std::string_view name, double fallback) {
    auto number = HRNSettingNumberValue(name);
    return number && *number > 0 ? *number : fallback;
}

platform::Dictionary retryEntry(int64_t retryCount) {
    return platform::Dictionary{{kRetryCountKey, retryCount}};
}

}  // namespace

HRNPinger::HRNPinger()
    : lockQueue_(platform::Queue::serial(HRNQueueLabel("pinger"))),
      maximumRetryURLCount_(countSetting("maximum_retry_url_count", 10)),
      URLRetryCount_(countSetting("url_time_to_live", 3)) {}

std::shared_ptr<HRNPinger> HRNPinger::sharedInstance() {
    // The holder is allocated once and never deleted, so no static destructor takes it away at
    // exit while queue blocks may still be running.
    static auto* shared = new HRNSharedInstance<HRNPinger>(
        [] { return std::shared_ptr<HRNPinger>(new HRNPinger()); });
    return shared->get();
}

void HRNPinger::pingURLStringQueueCompletionBlock(const std::string& URLString,
                                                  std::shared_ptr<platform::Queue> queue,
                                                  std::function<void(bool)> completionBlock) {
    std::optional<platform::net::URL> URL;
    if (!URLString.empty()) URL = platform::net::URL::parse(URLString);
    if (!URL) {
        // A text that cannot be pinged still reports asynchronously, so callers see the same order
        // of events as for a real failure, and it is never marked as in flight.
        if (queue && completionBlock) queue->async([completionBlock] { completionBlock(false); });
        return;
    }
    // On the pinger's own queue the ping starts inline, so the URL is in pingedURLs_ before the
    // caller goes on. A retry pass depends on this when the same URL is stored in two groups: the
    // first group pings it, and the second then finds it in flight and keeps its count.
    if (lockQueue_->isCurrent()) {
        pingOnQueue(URLString, *URL, std::move(queue), std::move(completionBlock));
        return;
    }
    lockQueue_->async([self = shared_from_this(), URLString, URL = *URL, queue = std::move(queue),
                       completionBlock = std::move(completionBlock)]() mutable {
        self->pingOnQueue(URLString, URL, std::move(queue), std::move(completionBlock));
    });
}

void HRNPinger::pingOnQueue(const std::string& URLString,
                            const platform::net::URL& URL,
                            std::shared_ptr<platform::Queue> queue,
                            std::function<void(bool)> completionBlock) {
    pingedURLs_.insert(URLString);
    // The handler owns the pinger, so it lives until the answer has been dealt with.
    platform::net::sendAsynchronousRequest(
        platform::net::URLRequest(URL), platform::OperationQueue::main(),
        [self = shared_from_this(), URLString, queue = std::move(queue),
         completionBlock = std::move(completionBlock)](
            const std::optional<platform::net::HTTPURLResponse>& response, const platform::Data&,
            const std::optional<platform::Error>& error) {
            // A transport error, an answer that is not HTTP and a status such as 304 all count as
            // failures.
            const bool success = !error && response && response->isHTTP() &&
                                 response->statusCode() >= 200 && response->statusCode() <= 299;
            self->lockQueue_->async([self, URLString, queue, completionBlock, success] {
                // The mark goes before the completion is posted, so a completion no longer finds
                // its own ping in flight.
                self->pingedURLs_.erase(URLString);
                if (queue && completionBlock)
                    queue->async([completionBlock, success] { completionBlock(success); });
            });
        });
}

void HRNPinger::pingWithRetryGroupKeyURLRetryURLString(const std::string& retryGroupKey,
                                                       const std::optional<platform::net::URL>& URL,
                                                       const std::string& retryURLString) {
    if (retryGroupKey.empty() || !URL || retryURLString.empty()) return;
    lockQueue_->async([self = shared_from_this(), retryGroupKey, URL = *URL, retryURLString] {
        // The entry is written before the ping goes out, so a process that dies before the answer
        // leaves it behind for the next launch.
        self->storeRetryURLStringRetryGroupKey(retryURLString, retryGroupKey);
        std::weak_ptr<HRNPinger> weakSelf = self;
        self->pingURLStringQueueCompletionBlock(
            URL.absoluteString(), self->lockQueue_,
            [weakSelf, retryURLString, retryGroupKey](bool success) {
                auto pinger = weakSelf.lock();
                // A failure needs no action here: the entry is already stored with its full count.
                if (success && pinger)
                    pinger->removeRetryURLStringRetryGroupKey(retryURLString, retryGroupKey);
            });
    });
}

void HRNPinger::storeRetryURLStringRetryGroupKey(const std::string& retryURLString,
                                                 const std::string& retryGroupKey) {
    if (retryURLString.empty() || retryGroupKey.empty()) return;
    auto& defaults = platform::UserDefaults::standard();
    std::lock_guard lock(storeMutex_);

    platform::Array keys = defaults.array(kRetryGroupKeysKey).value_or(platform::Array{});
    bool known = false;
    for (const auto& key : keys)
        if (key == platform::Value(retryGroupKey)) known = true;
    // The key is listed before the group itself is written. If the process ends in between, a
    // retry pass finds a key without a group and skips it; in the opposite order a stored group
    // could exist that no pass ever visits.
    if (!known) {
        keys.emplace_back(retryGroupKey);
        defaults.set(kRetryGroupKeysKey, std::move(keys));
    }

    platform::Dictionary group =
        defaults.dictionary(retryGroupKey).value_or(platform::Dictionary{});
    // The size is cast to signed so that a negative maximum refuses everything instead of turning
    // into a huge unsigned limit. With a maximum of 10, a group of 9 takes one more and a group of
    // 10 takes none. The second condition keeps the remaining retries of a URL that is already
    // stored.
    if (static_cast<int64_t>(group.size()) < maximumRetryURLCount_ &&
        !group.count(retryURLString)) {
        group.emplace(retryURLString, retryEntry(URLRetryCount_));
        defaults.set(retryGroupKey, std::move(group));
    }
}

void HRNPinger::removeRetryURLStringRetryGroupKey(const std::string& retryURLString,
                                                  const std::string& retryGroupKey) {
    if (retryURLString.empty() || retryGroupKey.empty()) return;
    auto& defaults = platform::UserDefaults::standard();
    std::lock_guard lock(storeMutex_);
    auto group = defaults.dictionary(retryGroupKey);
    // A group that was never stored is not created by a removal.
    if (!group) return;
    group->erase(retryURLString);
    // An emptied group is written back as an empty dictionary and its key stays listed, so later
    // passes visit it and find nothing to do.
    defaults.set(retryGroupKey, std::move(*group));
}

void HRNPinger::pingRetryURLs() {
    if (lockQueue_->isCurrent()) {
        pingRetryURLsOnQueue();
        return;
    }
    lockQueue_->async([self = shared_from_this()] { self->pingRetryURLsOnQueue(); });
}

// Rebuilds each group from scratch: an entry survives the pass only if it is copied into updated,
// so dropping one means just not copying it. The store lock is held throughout, which is why the
// pings started here must not wait for their answers.
void HRNPinger::pingRetryURLsOnQueue() {
    auto& defaults = platform::UserDefaults::standard();
    std::lock_guard lock(storeMutex_);
    auto keys = defaults.object(kRetryGroupKeysKey);
    if (!keys || !keys->isArray()) return;
    std::weak_ptr<HRNPinger> weakSelf = shared_from_this();
    for (const auto& keyValue : *keys->array()) {
        const std::string* key = keyValue.string();
        if (!key) continue;
        auto group = defaults.dictionary(*key);
        if (!group) continue;
        platform::Dictionary updated;
        for (const auto& [URLString, entry] : *group) {
            // The entry is kept with its count unchanged, since the answer to the running ping
            // will settle it.
            if (pingedURLs_.count(URLString)) {
                updated.emplace(URLString, entry);
                continue;
            }
            const platform::Value* count = entry.find(kRetryCountKey);
            // An entry without a count reads as 0 and is dropped below like one that has run out.
            const int64_t retries = count ? count->asInteger() : 0;
            if (retries < 1) continue;
            // The retry is spent before the outcome is known. A stored count of 3 becomes 2, 1 and
            // 0 over three passes that ping, and the fourth pass finds 0 and drops the entry.
            updated.emplace(URLString, retryEntry(retries - 1));
            // This runs inline, but its completion is a later block on this same serial queue. The
            // removal on success therefore comes after the group is written back below; a removal
            // made earlier would be undone by that write.
            pingURLStringQueueCompletionBlock(
                URLString, lockQueue_,
                [weakSelf, URLString = URLString, groupKey = *key](bool success) {
                    auto pinger = weakSelf.lock();
                    if (success && pinger)
                        pinger->removeRetryURLStringRetryGroupKey(URLString, groupKey);
                });
        }
        defaults.set(*key, std::move(updated));
    }
}

void HRNPinger::start() {
    const double pingInterval = intervalSetting("ping_interval", 60.0);
    const double firstPingInterval = intervalSetting("first_ping_interval", 3.0);

    std::shared_ptr<HRNScheduler> scheduler;
    bool isNew = false;
    // The test and the creation share one block on the queue, so of several concurrent calls only
    // one makes the scheduler and gets isNew.
    lockQueue_->sync([&] {
        if (!scheduler_) {
            scheduler_ = HRNScheduler::createWithInterval(pingInterval);
            isNew = true;
        }
        scheduler = scheduler_;
    });

    std::weak_ptr<HRNPinger> weakSelf = shared_from_this();
    platform::Queue::main()->async([weakSelf, scheduler, isNew, queue = lockQueue_] {
        // Only the call that made the scheduler adds the task; adding it on every call would run
        // several passes in each interval.
        if (isNew) {
            scheduler->taskIDScheduledOnQueueBlock(queue, [weakSelf] {
                if (auto pinger = weakSelf.lock()) pinger->pingRetryURLs();
            });
        }
        scheduler->start();
    });

    lockQueue_->async([weakSelf, queue = lockQueue_, pingInterval, firstPingInterval] {
        // With the defaults, 3 is less than 60, so passes come at 3 s and then at 60 s. When the
        // two are equal there is no early pass, because the scheduler's first one comes at the
        // same moment.
        if (firstPingInterval < pingInterval) {
            queue->after(firstPingInterval, [weakSelf] {
                if (auto pinger = weakSelf.lock()) pinger->pingRetryURLs();
            });
        }
    });
}

// Null until start() has been called.
std::shared_ptr<HRNScheduler> HRNPinger::scheduler() const {
    std::shared_ptr<HRNScheduler> scheduler;
    lockQueue_->sync([&] { scheduler = scheduler_; });
    return scheduler;
}

// Returns a copy made on the queue, so the call also waits for every block queued before it.
std::set<std::string> HRNPinger::pingedURLs() const {
    std::set<std::string> urls;
    lockQueue_->sync([&] { urls = pingedURLs_; });
    return urls;
}
