/*
 * Loads interstitial ads ahead of use and hands them out by request. A request is reduced to a
 * key, the key finds a pool, and the pool keeps a few entries, each a slot with its load started.
 * Taking an entry or letting one time out makes the pool load another, and the keys accessed
 * longest ago lose their pools when there are too many. Cache and pool each guard their state with
 * a serial queue, and the cache calls into a pool while on its own queue, so a pool must not call
 * back synchronously into the cache. Entries are made on the main thread. Requests are saved to
 * the user defaults so that the next run can start their pools.
 */
#include "ads/rendering/presentation/HRNInterstitialCache.h"

#include <algorithm>

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNCSIConfiguration.h"
#include "ads/foundation/HRNCSIReporter.h"
#include "ads/foundation/HRNCSITimeRecorder.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNMobileAdsAdditions.h"
#include "ads/rendering/views/HRNOrientation.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Making the cache starts the pools of the requests saved by the last run.
HRNSharedInstance<HRNInterstitialCache>& sharedCache() {
    // The holder is allocated once and not deleted, so no static destructor takes the cache down
    // at exit while its queues may still have work.
    static auto* shared = new HRNSharedInstance<HRNInterstitialCache>([] {
        auto made = std::make_shared<HRNInterstitialCache>();
        made->loadInterstitialsForSavedRequests();
        return made;
    });
    return *shared;
}

// Names the setting that didAccessKeyRequest writes and loadInterstitialsForSavedRequests reads.
// The two must agree, and a new name would leave behind the requests already saved under the old
// one.
const char* const kSavedRequestsSetting = "interstitial_requests_to_preload";

// A setting that may come as the value itself or as its JSON text.
std::optional<platform::Value> structuredSetting(std::string_view name) {
    // Callers check the type of the result themselves, so a setting of the wrong kind ends in
    // their built-in defaults.
    auto value = HRNSettingValue(name);
    if (!value) return std::nullopt;
    if (const std::string* text = value->string()) return platform::json::parse(*text);
    return value;
}

// The request fields that tell one pool from another. With the default three, two requests that
// differ only in keywords share a pool. An empty array in the setting is accepted and leaves the
// ad unit as the only distinction. Array items that are not strings are skipped.
std::vector<std::string> poolSchema() {
    if (auto value = structuredSetting("hads:interstitial_ad_pool:schema");
        value && value->array()) {
        std::vector<std::string> fields;
        for (const auto& field : *value->array())
            if (const std::string* name = field.string()) fields.push_back(*name);
        return fields;
    }
    return {"customTargeting", "extras", "networkType"};
}

// Maps a schema field to the name its value has among the request's parameters. A dictionary in
// the setting replaces this table whole and is not merged with it, so it has to carry the null
// entries too if they are still wanted.
platform::Dictionary poolFieldNames() {
    if (auto value = structuredSetting("hads:interstitial_ad_pool:field_names");
        value && value->dictionary())
        return *value->dictionary();
    return {
        {"birthday", "cust_age"},
        {"categoryExclusions", "category_exclusions"},
        {"contentUrl", "url"},
        {"customTargeting", "custom_targeting"},
        {"extras", "extras"},
        {"gender", "cust_gender"},
        {"isTestDevice", "adtest"},
        {"keywords", "kw"},
        {"location", "uule"},
        {"manualImpressionsEnabled", "d_imp_hdr"},
        {"networkExtras", nullptr},
        {"networkType", "net_last"},
        {"publisherProvidedId", "ppid"},
        {"requestAgent", "request_agent"},
        {"requestPackage", nullptr},
        {"searchAdRequestParcel", nullptr},
        {"tagForChildDirectedTreatment", "tag_for_child_directed_treatment"},
    };
}

double numberSetting(std::string_view name, double fallback) {
    return HRNSettingNumberValue(name).value_or(fallback);
}

}  // namespace

// The key is an array of the ad unit and a dictionary of the schema fields the request has values
// for. For ad unit "a" and a request whose only matching parameter is "net_last" with value 2, it
// is ["a", {"networkType": 2}]. No key means no pool, no preloaded ad and nothing saved; that is
// the result for a missing ad unit or request and for a request that is not cacheable.
std::optional<platform::Value> HRNInterstitialCacheKey(const std::shared_ptr<HRNRequest>& request,
                                                       const std::optional<std::string>& adUnitID) {
    if (!adUnitID || !request) return std::nullopt;
    auto copy = request->copy();
    if (!copy || !copy->cacheable()) return std::nullopt;
    const platform::Dictionary names = poolFieldNames();
    const platform::Dictionary parameters = copy->threadSafeParameters();
    platform::Dictionary fields;
    for (const auto& field : poolSchema()) {
        // A field without an entry in the name table is looked up under its own name.
        std::string parameter = field;
        if (auto named = names.find(field); named != names.end()) {
            // A null entry keeps the field out of every key.
            if (!named->second.string()) continue;
            parameter = *named->second.string();
        }
        // The value is stored under the schema's field name, not the parameter name. An absent
        // parameter adds nothing, so it gives a different key from one that is present.
        if (auto value = parameters.find(parameter); value != parameters.end())
            fields[field] = value->second;
    }
    return platform::Value(platform::Array{*adUnitID, fields});
}

// ---- HRNInterstitialCacheEntry ----

std::shared_ptr<HRNInterstitialCacheEntry> HRNInterstitialCacheEntry::create(
    const std::shared_ptr<HRNRequest>& request,
    const std::string& adUnitID) {
    // Starting is a separate step because start() calls shared_from_this(), which works only once
    // a shared_ptr owns the entry.
    std::shared_ptr<HRNInterstitialCacheEntry> entry(new HRNInterstitialCacheEntry());
    entry->start(request, adUnitID);
    return entry;
}

void HRNInterstitialCacheEntry::start(const std::shared_ptr<HRNRequest>& request,
                                      const std::string& adUnitID) {
    auto recorder = HRNCSITimeRecorder::create("cache_rq");
    recorder->setCustomizedParameterValueForKey(platform::Value(HRNRequest::sdkVersion()),
                                                "sdkVersion");
    // All four timings start together, and each pair ends with one outcome: load or fail, then pop
    // or discard. Whichever happens ends its own timing and cancels its opposite.
    for (const char* name : {"cache:load", "cache:fail", "cache:pop", "cache:discard"})
        recorder->startTimingVariableWithName(name);
    timeRecorder_ = recorder;

    // The delegates, the ad view's set-up and the ad unit are all in place before loadRequest at
    // the end, so that no callback of the load can be missed.
    slot_ = HRNSlot::create();
    auto self = shared_from_this();
    slot_->setSlotDelegate(self);
    slot_->setAdLoadDelegate(self);
    slot_->setAdResponseDelegate(self);
    if (slot_->adView()) slot_->adView()->configureAsInterstitialAdView();
    slot_->setAdUnitID(adUnitID);

    // The origin is set on a copy, which leaves the caller's request unmarked. A null request
    // loads with a default one.
    auto copy = request ? request->copy() : HRNRequest::request();
    copy->setOrigin("cache");
    const platform::Dictionary parameters = copy->threadSafeParameters();
    if (auto eid = parameters.find("eid"); eid != parameters.end() && eid->second.string()) {
        const std::string& ids = *eid->second.string();
        size_t begin = 0;
        // Splits the comma-separated ids. For "12,34" the first pass finds the comma at 2, adds
        // "12" and moves to 3; the second finds none, takes the end, 5, adds "34" and moves to 6,
        // which ends the loop.
        while (begin <= ids.size()) {
            const size_t comma = std::min(ids.find(',', begin), ids.size());
            recorder->addExperimentID(ids.substr(begin, comma - begin));
            begin = comma + 1;
        }
    }
    slot_->loadRequest(copy);
}

// An entry that still has its recorder was never handed out, so it is reported as discarded and
// its slot is cancelled. slotDidMoveToPlacement takes the recorder away, which is how the two
// cases are told apart.
HRNInterstitialCacheEntry::~HRNInterstitialCacheEntry() {
    std::shared_ptr<HRNCSITimeRecorder> recorder;
    {
        std::lock_guard lock(mutex_);
        recorder = std::move(timeRecorder_);
    }
    if (recorder) {
        recorder->endTimingVariableWithName("cache:discard");
        recorder->cancelTimingVariableWithName("cache:pop");
    }
    // The slot and its page belong to the main thread; a pool may let go of its entry on its
    // own queue. A slot handed out belongs to its interstitial and is left alone.
    const bool handedOut = !recorder;
    // The slot moves into the block, so it outlives this entry until the main thread has dealt
    // with it.
    HRNDispatchToMainThread([recorder, handedOut, slot = std::move(slot_)] {
        if (slot && !handedOut) slot->cancelPendingAndFutureActions();
        sendCSIPingForTimeRecorder(recorder);
    });
}

bool HRNInterstitialCacheEntry::loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

std::optional<platform::Error> HRNInterstitialCacheEntry::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::shared_ptr<HRNCSITimeRecorder> HRNInterstitialCacheEntry::timeRecorder() const {
    std::lock_guard lock(mutex_);
    return timeRecorder_;
}

// To be called when the slot passes to its interstitial. Taking the recorder out under the lock
// means that either this or the destructor reports it, not both, and a second call does nothing.
// Without this call the destructor would cancel a slot that is in use.
void HRNInterstitialCacheEntry::slotDidMoveToPlacement() {
    std::shared_ptr<HRNCSITimeRecorder> recorder;
    {
        std::lock_guard lock(mutex_);
        recorder = std::move(timeRecorder_);
    }
    if (!recorder) return;
    recorder->endTimingVariableWithName("cache:pop");
    recorder->cancelTimingVariableWithName("cache:discard");
    sendCSIPingForTimeRecorder(recorder);
}

void HRNInterstitialCacheEntry::sendCSIPingForTimeRecorder(
    const std::shared_ptr<HRNCSITimeRecorder>& recorder) {
    if (!recorder) return;
    HRNCSIReporter(HRNCSIConfiguration::defaultConfiguration())
        .reportTimeRecorderCompletionBlock(recorder, [](const auto&, const auto&) {});
}

// The block holds the entry weakly, so a load that finishes late does not keep a dropped entry
// alive. If the entry was handed out before its load finished, the recorder is already gone and
// only the flag is set.
void HRNInterstitialCacheEntry::slotFinishedLoadingAdContent(HRNSlot& slot) {
    if (&slot != slot_.get()) return;
    std::weak_ptr<HRNInterstitialCacheEntry> weakSelf = weak_from_this();
    HRNDispatchToMainThread([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        self->loaded_ = true;
        if (auto recorder = self->timeRecorder_) {
            recorder->endTimingVariableWithName("cache:load");
            recorder->cancelTimingVariableWithName("cache:fail");
        }
    });
}

void HRNInterstitialCacheEntry::slotDidFailToLoadAdContentWithError(HRNSlot& slot,
                                                                    const platform::Error& error) {
    if (&slot != slot_.get()) return;
    std::weak_ptr<HRNInterstitialCacheEntry> weakSelf = weak_from_this();
    HRNDispatchToMainThread([weakSelf, error] {
        auto self = weakSelf.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        // Once the error is recorded, the pool can tell this entry from a usable one; nextEntry
        // drops failed entries when it meets them.
        self->error_ = error;
        if (auto recorder = self->timeRecorder_) {
            recorder->endTimingVariableWithName("cache:fail");
            recorder->cancelTimingVariableWithName("cache:load");
        }
    });
}

bool HRNInterstitialCacheEntry::slotShouldProcessAdResponseError(
    HRNSlot& slot,
    const std::shared_ptr<HRNAd>& ad,
    std::optional<platform::Error>* error) {
    return HRNInterstitialAdFitsOrientations(slot, ad, error);
}

// Refuses an ad only when the interface is bound to the application's orientations and the ad view
// does not support the ad's. In split screen, or with no ad or ad view to judge by, the answer is
// true. `error` may be null and is written only on refusal.
bool HRNInterstitialAdFitsOrientations(HRNSlot& slot,
                                       const std::shared_ptr<HRNAd>& ad,
                                       std::optional<platform::Error>* error) {
    if (HRNIsSplitScreenEnabled() || !HRNViewControllerOnlySupportsApplicationOrientation())
        return true;
    if (!ad || !slot.adView() ||
        hrn_supportsOrientations(*slot.adView(), ad->supportedOrientations()))
        return true;
    if (error)
        *error = HRNRequestError::errorWithCodeRequest(kHRNErrorReceivedInvalidResponse,
                                                       slot.loadingRequest().get())
                     .error();
    return false;
}

bool HRNInterstitialCacheEntry::slotShouldProcessMediatedAdResponseError(
    HRNSlot&,
    const std::shared_ptr<HRNAd>& ad,
    std::optional<platform::Error>*) {
    // Mediated ads are accepted without the orientation check; the entry only makes itself the
    // ad's mediation delegate.
    if (ad) ad->setMediationDelegate(weak_from_this());
    return true;
}

// ---- HRNInterstitialPool ----

HRNInterstitialPool::HRNInterstitialPool(const std::shared_ptr<HRNRequest>& request,
                                         std::string adUnitID)
    : request_(request ? request->copy() : nullptr),
      lockQueue_(platform::Queue::serial(HRNQueueLabel("interstitial-pool"))),
      adUnitID_(std::move(adUnitID)) {}

std::shared_ptr<HRNInterstitialPool> HRNInterstitialPool::create(
    const std::shared_ptr<HRNRequest>& request,
    std::string adUnitID) {
    std::shared_ptr<HRNInterstitialPool> pool(
        new HRNInterstitialPool(request, std::move(adUnitID)));
    // Filling needs weak_from_this(), which yields nothing inside the constructor, so it waits
    // until the pool is owned by a shared_ptr.
    pool->fillQueue();
    return pool;
}

// The copy is made on the caller's thread, so later changes to the request do not reach the pool.
// Entries already loaded or loading stay as they are; the new request applies to those made
// afterwards.
void HRNInterstitialPool::setRequest(const std::shared_ptr<HRNRequest>& request) {
    auto copy = request ? request->copy() : nullptr;
    std::weak_ptr<HRNInterstitialPool> weakSelf = weak_from_this();
    lockQueue_->async([weakSelf, copy] {
        if (auto self = weakSelf.lock()) self->request_ = copy;
    });
}

std::shared_ptr<HRNRequest> HRNInterstitialPool::request() const {
    std::shared_ptr<HRNRequest> current;
    lockQueue_->sync([&] { current = request_; });
    return current;
}

std::vector<std::shared_ptr<HRNInterstitialCacheEntry>> HRNInterstitialPool::entries() const {
    std::vector<std::shared_ptr<HRNInterstitialCacheEntry>> copy;
    lockQueue_->sync([&] { copy = entries_; });
    return copy;
}

// Takes the oldest usable entry, or null if there is none. Only failure rules an entry out, so one
// that is still loading can be handed out. With a failed entry followed by a loading one, the
// first is dropped, the second returned, and the pool refills from empty. It waits on the pool's
// queue, so it must not be called from there.
std::shared_ptr<HRNInterstitialCacheEntry> HRNInterstitialPool::nextEntry() {
    std::shared_ptr<HRNInterstitialCacheEntry> taken;
    bool changed = false;
    lockQueue_->sync([&] {
        // A failed entry would hand the application a stale failure for as long as it waits
        // here; it is dropped instead and a fresh one loads in its place.
        while (!entries_.empty()) {
            auto oldest = entries_.front();
            entries_.erase(entries_.begin());
            changed = true;
            if (!oldest->failed()) {
                taken = std::move(oldest);
                break;
            }
        }
    });
    if (changed) fillQueue();
    return taken;
}

// Starts at most one load; each finished addition calls it again until the pool is full. At depth
// 2 an empty pool goes 0, 1, 2, and the call that sees 2 stops the chain. The settings are read on
// each call, so a changed depth or time limit takes effect from the next one.
void HRNInterstitialPool::fillQueue() {
    const auto depth =
        static_cast<int64_t>(numberSetting("hads:interstitial_ad_pool:max_pool_depth", 2));
    const double limit = numberSetting("hads:interstitial_ad_pool:time_limit_sec", 1200.0);
    std::weak_ptr<HRNInterstitialPool> weakSelf = weak_from_this();
    lockQueue_->async([weakSelf, depth, limit] {
        auto self = weakSelf.lock();
        if (self && static_cast<int64_t>(self->entries_.size()) < depth)
            self->addCacheEntryWithTimeoutMaxCount(limit, depth);
    });
}

void HRNInterstitialPool::addCacheEntryWithTimeoutMaxCount(double timeout, int64_t maxCount) {
    // On the pool's queue. The entry is made on the main thread, then kept here.
    auto request = request_;
    std::weak_ptr<HRNInterstitialPool> weakSelf = weak_from_this();
    HRNDispatchToMainThread([weakSelf, request, adUnitID = adUnitID_, timeout, maxCount] {
        // The pool may have been evicted while this block waited; checking first avoids starting a
        // load nobody would use.
        if (weakSelf.expired()) return;
        auto entry = HRNInterstitialCacheEntry::create(request, adUnitID);
        auto self = weakSelf.lock();
        if (!self) return;
        self->lockQueue_->async([weakSelf, entry, timeout, maxCount] {
            auto self = weakSelf.lock();
            if (!self) return;
            // The size is checked again because several fills can be under way at once and another
            // may have taken the last place. An entry that finds no room is released when this
            // block ends, and its destructor cancels the load.
            if (static_cast<int64_t>(self->entries_.size()) < maxCount)
                self->entries_.push_back(entry);
            // A limit of zero or less sets no timer, so entries then stay until they are taken or
            // the pool goes.
            if (timeout > 0) self->scheduleTimeoutCacheEntry(timeout, entry);
            self->fillQueue();
        });
    });
}

void HRNInterstitialPool::scheduleTimeoutCacheEntry(
    double timeout,
    const std::shared_ptr<HRNInterstitialCacheEntry>& entry) {
    std::weak_ptr<HRNInterstitialPool> weakSelf = weak_from_this();
    // The timer holds the entry weakly, so it does not prolong the life of one already handed out.
    // If such an entry is still alive when the timer fires, it is no longer in the list and the
    // removal changes nothing.
    std::weak_ptr<HRNInterstitialCacheEntry> weakEntry = entry;
    lockQueue_->after(timeout, [weakSelf, weakEntry] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto stale = weakEntry.lock()) {
            auto& list = self->entries_;
            list.erase(std::remove(list.begin(), list.end(), stale), list.end());
        }
        self->fillQueue();
    });
}

// ---- HRNInterstitialCache ----

std::shared_ptr<HRNInterstitialCache> HRNInterstitialCache::sharedInstance() {
    return sharedCache().get();
}

bool HRNInterstitialCache::sharedInstanceExists() {
    return sharedCache().exists();
}

HRNInterstitialCache::HRNInterstitialCache()
    : lockQueue_(platform::Queue::serial(HRNQueueLabel("interstitial-cache"))) {}

// Does no queueing of its own, so it must run on the cache's queue. Code outside the queue uses
// poolForKey; calling that from on the queue would make a serial queue wait for itself.
std::shared_ptr<HRNInterstitialPool> HRNInterstitialCache::findPool(
    const platform::Value& key) const {
    for (const auto& [poolKey, pool] : interstitialPoolsByRequestKey_)
        if (poolKey == key) return pool;
    return nullptr;
}

std::shared_ptr<HRNInterstitialPool> HRNInterstitialCache::poolForKey(
    const platform::Value& key) const {
    std::shared_ptr<HRNInterstitialPool> pool;
    lockQueue_->sync([&] { pool = findPool(key); });
    return pool;
}

std::vector<platform::Value> HRNInterstitialCache::recentlyAccessedRequestKeys() const {
    std::vector<platform::Value> keys;
    lockQueue_->sync([&] { keys = recentlyAccessedRequestKeys_; });
    return keys;
}

// Returns a preloaded entry or null, in which case the caller has to load for itself. The first
// request for a key gets null, but the access recorded here creates its pool, so later ones can be
// served.
std::shared_ptr<HRNInterstitialCacheEntry> HRNInterstitialCache::cacheEntryForRequestAdUnitID(
    const std::shared_ptr<HRNRequest>& request,
    const std::optional<std::string>& adUnitID) {
    const auto key = HRNInterstitialCacheKey(request, adUnitID);
    std::shared_ptr<HRNInterstitialCacheEntry> entry;
    lockQueue_->sync([&] {
        if (key) {
            if (auto pool = findPool(*key)) {
                // The pool gets the request before the entry is taken, so the replacement that
                // nextEntry sets off loads with the current request and not the previous one.
                pool->setRequest(request);
                entry = pool->nextEntry();
            }
        }
        didAccessKeyRequest(key, request);
    });
    return entry;
}

// Warms the pool for a request without taking an ad. Key and copy are made before the hand-over to
// the queue, so the caller may change the request straight afterwards.
void HRNInterstitialCache::loadRequestAdUnitID(const std::shared_ptr<HRNRequest>& request,
                                               const std::optional<std::string>& adUnitID) {
    auto key = HRNInterstitialCacheKey(request, adUnitID);
    auto copy = request ? request->copy() : nullptr;
    std::weak_ptr<HRNInterstitialCache> weakSelf = weak_from_this();
    lockQueue_->async([weakSelf, key, copy] {
        if (auto self = weakSelf.lock()) self->didAccessKeyRequest(key, copy);
    });
}

// Runs on the cache's queue. It marks the key as most recently used, creates or updates its pool,
// evicts pools beyond the limit and queues the save. The recent list is kept oldest first, without
// duplicates.
void HRNInterstitialCache::didAccessKeyRequest(const std::optional<platform::Value>& key,
                                               const std::shared_ptr<HRNRequest>& request) {
    if (!key || !request) return;
    auto& recent = recentlyAccessedRequestKeys_;
    recent.erase(std::remove(recent.begin(), recent.end(), *key), recent.end());
    recent.push_back(*key);
    if (auto pool = findPool(*key)) {
        pool->setRequest(request);
    } else {
        // Keys built by HRNInterstitialCacheKey or restored from the record are arrays that start
        // with the ad unit, so the first element can be read unchecked.
        const std::string adUnitID = (*key->array())[0].asString();
        interstitialPoolsByRequestKey_.emplace_back(*key,
                                                    HRNInterstitialPool::create(request, adUnitID));
    }
    // A negative setting is raised to 0 before the cast, since it could not be represented as a
    // size_t.
    const auto maxPools =
        static_cast<size_t>(std::max(0.0, numberSetting("hads:interstitial_ad_pool:max_pools", 3)));
    // With the default of 3 and keys A, B, C in use, an access to D makes four and evicts A. Had A
    // been accessed again just before, B would go instead. A limit of 0 removes even the pool just
    // made.
    while (recent.size() > maxPools) {
        const platform::Value evicted = recent.front();
        recent.erase(recent.begin());
        auto& pools = interstitialPoolsByRequestKey_;
        pools.erase(std::remove_if(pools.begin(), pools.end(),
                                   [&](const auto& pair) { return pair.first == evicted; }),
                    pools.end());
    }
    std::weak_ptr<HRNInterstitialCache> weakSelf = weak_from_this();
    // Saving is queued separately, so that a caller waiting in cacheEntryForRequestAdUnitID is not
    // held up by the archiving. The parameters are captured now, as they were at the time of the
    // access.
    lockQueue_->async([weakSelf, key = *key, parameters = request->threadSafeParameters()] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto& observed = self->observedRequests_;
        observed.erase(std::remove_if(observed.begin(), observed.end(),
                                      [&](const auto& pair) { return pair.first == key; }),
                       observed.end());
        // Replacing the key's earlier pair and adding at the end keeps one pair per key, with the
        // latest parameters, in order of last access.
        observed.emplace_back(key, platform::Value(parameters));
        platform::Array record;
        for (const auto& [observedKey, observedParameters] : observed)
            record.push_back(platform::Value(platform::Array{observedKey, observedParameters}));
        const platform::Data data = platform::archive::archive(platform::Value(record));
        if (!data.empty())
            platform::UserDefaults::standard().set(HRNSettingKey(kSavedRequestsSetting), data);
    });
}

// Restores what didAccessKeyRequest saved. The stored data is checked step by step, and a record
// or item of the wrong shape is skipped, so bad data costs at most the preloading.
void HRNInterstitialCache::loadInterstitialsForSavedRequests() {
    auto saved = HRNSettingValue(kSavedRequestsSetting);
    if (!saved || !saved->data()) return;
    auto record = platform::archive::unarchive(*saved->data());
    if (!record || !record->array()) return;
    std::vector<std::pair<platform::Value, std::shared_ptr<HRNRequest>>> found;
    for (const auto& item : *record->array()) {
        const platform::Array* pair = item.array();
        if (!pair || pair->size() != 2 || !(*pair)[1].dictionary()) continue;
        const platform::Array* key = (*pair)[0].array();
        // The ad unit has to be a string here because the pool is created from it below.
        if (!key || key->empty() || !(*key)[0].string()) continue;
        found.emplace_back((*pair)[0], HRNRequest::requestWithParameters(*(*pair)[1].dictionary()));
    }
    lockQueue_->sync([&] {
        for (auto& [key, request] : found) {
            // A key that already has a pool is passed over, which also covers a key that appears
            // twice in the record.
            if (findPool(key)) continue;
            interstitialPoolsByRequestKey_.emplace_back(
                key, HRNInterstitialPool::create(request, (*key.array())[0].asString()));
            // Adding keys in the record's order, least recently accessed first, carries the
            // eviction order over from the last run.
            recentlyAccessedRequestKeys_.push_back(key);
        }
    });
}
