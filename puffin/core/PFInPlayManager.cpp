/*
 * Keeps a queue of in-play ads for each location, refills it from the server and reports shows and
 * clicks. A refill goes from startCachingInPlay through a batch request to cacheBatch, which
 * fetches the icons and queues finished ads; getInPlay then takes them from the front. A click
 * becomes an impression that is handed to the facade, and a flag holds back further clicks until
 * it is reset. One mutex guards the queues, the flag and the last impression, and it is released
 * before the network or the facade is called.
 */
#include "puffin/core/PFInPlayManager.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Description.h"
#include "platform/foundation/Log.h"
#include "platform/net/URLLoader.h"
#include "platform/render/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/URLOpening.h"
#include "puffin/core/PFImpression.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFSmallStores.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/Puffin.h"
#include "puffin/networking/PFHTTPAPIRequest.h"
#include "puffin/networking/PFHTTPRequestManager.h"

using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* kKind = "in-play";

// Returns a pointer into the dictionary, or null for an absent key, so the dictionary must outlive
// the use of the result.
const Value* member(const Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

// An absent key and a value that is not a string both give nothing; a number is not converted.
std::optional<std::string> text(const Dictionary& dictionary, const char* key) {
    const Value* value = member(dictionary, key);
    if (!value || !value->isString()) return std::nullopt;
    return *value->string();
}

// Adapts a caller's block to the request manager's form. A missing body or one that is not a
// dictionary arrives as an empty dictionary, and an empty block is accepted, as when
// PFInPlay::show passes null for both.
PFHTTPRequestManager::SuccessBlock wrapSuccess(PFInPlayManager::SuccessBlock success) {
    return [success = std::move(success)](auto, const std::optional<Value>& object) {
        if (!success) return;
        success(object && object->isDictionary() ? *object->dictionary() : Dictionary{});
    };
}

// Adds the server's response body to the error when there is an operation to take it from. An
// empty block is accepted here too.
PFHTTPRequestManager::FailureBlock wrapFailure(PFInPlayManager::FailureBlock failure) {
    return [failure = std::move(failure)](std::shared_ptr<PFNHTTPRequestOperation> operation,
                                          const platform::Error& error) {
        if (!failure) return;
        failure(error, operation ? operation->responseObject() : std::nullopt);
    };
}

// The whole image at `url`, or nothing when it cannot be had (an error status carries the
// server's error page, not the image) or is no picture. Only http and https are fetched, as for
// every URL a server names (platform/net refuses the rest). Blocks the calling thread.
std::optional<platform::Data> fetchIcon(const std::string& url) {
    auto parsed = platform::net::URL::parse(url);
    if (!parsed) return std::nullopt;
    std::optional<platform::net::HTTPURLResponse> response;
    platform::Error error;
    // Cleared beforehand because the check below reads the code after a successful load as well.
    error.code = 0;
    platform::Data bytes = platform::net::sendSynchronousRequest(platform::net::URLRequest(*parsed),
                                                                 &response, &error);
    // The status range applies to HTTP responses only: 200 and 299 pass, while 304 and 404 are
    // refused. An empty body is refused whatever the status.
    if (!response || error.code != 0 ||
        (response->isHTTP() && (response->statusCode() < 200 || response->statusCode() > 299)) ||
        bytes.empty())
        return std::nullopt;
    if (!platform::render::decodesAsImage(bytes)) {
        PFLogWarn("InPlay icon at %s is not a picture; its ad is skipped", url.c_str());
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

// The instance is made once, on first use, and language rules make that safe across threads. The
// holding pointer is never freed, so the shared manager outlives static destruction at exit.
std::shared_ptr<PFInPlayManager> PFInPlayManager::shared() {
    static const auto& instance = *new std::shared_ptr<PFInPlayManager>([] {
        std::shared_ptr<PFInPlayManager> made(new PFInPlayManager());
        // Set up after the shared pointer owns the object: in the constructor weak_from_this would
        // still be empty, and the observers would never reach the manager.
        made->init();
        return made;
    }());
    return instance;
}

void PFInPlayManager::init() {
    pf_ = Puffin::sharedPuffin();
    std::weak_ptr<PFInPlayManager> weak = weak_from_this();
    // The observers hold the manager weakly, so being registered does not keep it alive.
    auto reset = [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->clickTriggerReset();
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    // Coming back to the app allows the next click, for instance after a click-through has taken
    // the user to another app.
    activeToken_ =
        center.addObserver(platform::ui::kApplicationDidBecomeActiveNotification, nullptr, reset);
    resetClickToken_ = center.addObserver("resetClick", nullptr, reset);
}

PFInPlayManager::~PFInPlayManager() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(activeToken_);
    center.removeObserver(resetClickToken_);
}

// ---- requests

void PFInPlayManager::getSuccessFailure(const std::optional<std::string>& location,
                                        SuccessBlock success,
                                        FailureBlock failure) {
    // Both early returns only log a warning; neither the success nor the failure block is called.
    if (!location) {
        platform::log(
            "\n \n Puffin Integration Warning: A valid location parameter is required for "
            "getInPlay:\n \n ");
        return;
    }
    if (!Puffin::isSessionStarted()) {
        platform::log(
            "\n \n Puffin Integration Warning: startWithAppId:appSignature:delegate must be "
            "called before getInPlay:\n \n ");
        return;
    }
    auto request = PFHTTPAPIRequest::create("/inplay/get");
    request->appendBodyArgumentKeyValue("raw", Value(true));
    request->appendShouldCache();
    request->appendBodyArgumentKeyValue("location", Value(*location));
    PFHTTPRequestManager::shared()->addRequestSuccessFailureSendNow(
        request, wrapSuccess(std::move(success)), wrapFailure(std::move(failure)), true);
    // Recorded when the request has been handed over, whatever its result turns out to be.
    PFTrack::trackAdGetWithLocationWithCaching(kKind, location, true);
}

void PFInPlayManager::getBatchAmountSuccessFailure(const std::optional<std::string>& location,
                                                   uint64_t amount,
                                                   SuccessBlock success,
                                                   FailureBlock failure) {
    auto request = PFHTTPAPIRequest::create("/api/get_batch");
    request->appendBodyArgumentKeyValue("raw", Value(true));
    request->appendShouldCache();
    // The location is optional here: without one the argument is left out of the body, and the
    // tracker still gets the empty value.
    if (location) request->appendBodyArgumentKeyValue("location", Value(*location));
    request->appendBodyArgumentKeyValue("amount", Value(static_cast<int64_t>(amount)));
    PFHTTPRequestManager::shared()->addRequestSuccessFailureSendNow(
        request, wrapSuccess(std::move(success)), wrapFailure(std::move(failure)), true);
    PFTrack::trackAdGetBatchWithLocation(kKind, location, static_cast<int>(amount));
}

void PFInPlayManager::showLocationSuccessFailure(const Dictionary& metadata,
                                                 const std::optional<std::string>& location,
                                                 SuccessBlock success,
                                                 FailureBlock failure) {
    auto request = PFHTTPAPIRequest::create("/inplay/show");
    // Only the show report asks for a retry; the two get requests leave this setting alone.
    request->shouldRetry = true;
    // The ad's whole dictionary goes back to the server, not just its id.
    request->appendBodyArgumentKeyValue("inplay-dictionary", Value(metadata));
    if (location) request->appendBodyArgumentKeyValue("location", Value(*location));
    PFHTTPRequestManager::shared()->addRequestSuccessFailure(
        request, wrapSuccess(std::move(success)), wrapFailure(std::move(failure)));
    PFTrack::trackAdShowWithLocationWithAdId(kKind, location, text(metadata, "ad_id"));
}

// ---- the click

void PFInPlayManager::clickWithLocation(const Dictionary& metadata,
                                        const std::optional<std::string>& location) {
    {
        // Testing and setting the flag under one lock lets only the first of two quick taps
        // through. The block ends before anything else runs because the reset and setImpression
        // below take the same mutex.
        std::lock_guard guard(mutex_);
        if (clickTriggered_) return;
        clickTriggered_ = true;
    }
    // Made without a delegate, since this method calls the facade itself. The result is null for
    // native metadata that has no link.
    auto impression = PFImpression::initWithResponseTypeLocationDelegate(
        metadata, PFImpression::InPlay, location, std::weak_ptr<PFImpressionProtocol>());
    auto puffin = pf();
    if (!impression || !puffin) {
        // Nothing to click through: the next tap may try again.
        clickTriggerReset();
        return;
    }
    impression->createView();
    // Keeps the impression alive after this method returns, until the next click replaces it.
    setImpression(impression);
    // With a "deep-link" the device can open, that URL is used and the flag is true. Otherwise
    // "link" is used with the flag false, and if that is absent too, the facade gets no URL.
    std::optional<std::string> url;
    bool deepLink = false;
    if (auto link = text(metadata, "deep-link"); link && platform::ui::canOpenURL(*link)) {
        url = link;
        deepLink = true;
    } else {
        url = text(metadata, "link");
    }
    // The click flag stays set after this call; the app becoming active or a "resetClick"
    // notification clears it.
    puffin->impressionClickTriggeredForURLMoreDataDeepLinkActiveWithClickCoordinates(
        impression, url, Dictionary{}, deepLink, std::nullopt);
    PFTrack::trackAdClickWithLocationWithAdId(kKind, location, text(metadata, "ad_id"));
}

// ---- caching and handing out

void PFInPlayManager::startCachingInPlay(const std::optional<std::string>& location) {
    if (!location) return;
    {
        std::lock_guard guard(mutex_);
        // Looking up a new location creates its empty queue, whose size of 0 counts as below the
        // threshold. A queue at or above the threshold sends no request.
        if (cacheDictionary_[*location].size() >= kRefillBelow) return;
    }
    // The answer can arrive much later, so the callbacks hold the manager weakly and own a copy of
    // the location.
    std::weak_ptr<PFInPlayManager> weak = weak_from_this();
    const std::string where = *location;
    getBatchAmountSuccessFailure(
        location, kBatchSize,
        [weak, where](const Dictionary& response) {
            auto self = weak.lock();
            if (!self) return;
            // The icons are fetched synchronously: never on the main thread.
            if (platform::Queue::main()->isCurrent())
                platform::Queue::global()->async(
                    [self, where, response] { self->cacheBatch(where, response); });
            else
                self->cacheBatch(where, response);
        },
        [weak, where](const platform::Error& error, const std::optional<Value>& object) {
            auto self = weak.lock();
            if (!self) return;
            const std::string data = object ? platform::describe(*object) : "(null)";
            PFLogError("InPlay cache call failed with data: %s Error:%s", data.c_str(),
                       error.localizedDescription().c_str());
            // The facade hears of the failure together with the server's dictionary, or an empty
            // one if the body was something else.
            if (auto puffin = self->pf())
                puffin->responseHasErrorTypeLocation(
                    object && object->isDictionary() ? *object->dictionary() : Dictionary{},
                    PFImpression::InPlay, where);
        });
}

// Queues the usable entries of a batch in the server's order. An entry without a large icon URL,
// or whose icon cannot be fetched, is skipped without stopping the rest: of three entries, one
// with an icon answering 404, two are queued.
void PFInPlayManager::cacheBatch(const std::string& location, const Dictionary& response) {
    const Value* entries = member(response, "interstitials");
    if (!entries || !entries->isArray()) return;
    for (const Value& entry : *entries->array()) {
        if (!entry.isDictionary()) continue;
        const Value* icons = entry.find("icons");
        const Value* large = icons ? icons->find("lg") : nullptr;
        if (!large || !large->isString()) continue;
        // Blocks for the length of a download, so it runs without the mutex; getInPlay can hand
        // out earlier ads meanwhile.
        auto icon = fetchIcon(*large->string());
        if (!icon) continue;
        // Every field is set before the ad is queued, because another thread may take it as soon
        // as the lock below is released.
        auto ad = std::make_shared<PFInPlay>();
        ad->appName = text(*entry.dictionary(), "name");
        ad->metaData = *entry.dictionary();
        ad->location = location;
        ad->appIcon = std::move(*icon);
        ad->inPlayState = PFInPlay::kReady;
        // A weak link, since the manager's queue owns the ad and a strong one would form a cycle.
        ad->inPlayManager = weak_from_this();
        {
            std::lock_guard guard(mutex_);
            cacheDictionary_[location].push_back(std::move(ad));
        }
        // Sent once for each queued ad, not once for each batch, and after the lock is released.
        if (auto puffin = pf()) puffin->didCacheInPlay(location);
    }
}

std::shared_ptr<PFInPlay> PFInPlayManager::getInPlay(const std::optional<std::string>& location) {
    // Stays true without a location, so the facade is asked for a refill in that case as well.
    bool empty = true;
    if (location) {
        std::lock_guard guard(mutex_);
        auto it = cacheDictionary_.find(*location);
        empty = it == cacheDictionary_.end() || it->second.empty();
    }
    // A refill starts; this call still answers from what is queued now.
    if (empty)
        if (auto puffin = pf()) puffin->cacheInPlayInstance(location);
    std::shared_ptr<PFInPlay> ad;
    if (location) {
        // The queue is looked up again because it may have changed while the mutex was free for
        // the facade call.
        std::lock_guard guard(mutex_);
        auto it = cacheDictionary_.find(*location);
        if (it != cacheDictionary_.end() && !it->second.empty()) {
            // Oldest first, and each ad is handed out once: a queue of A, B, C returns A and keeps
            // B, C.
            ad = std::move(it->second.front());
            it->second.erase(it->second.begin());
        }
    }
    if (ad) {
        ad->location = location;
        return ad;
    }
    PFLogError("No InPlay object cached for location: %s", location.value_or("(null)").c_str());
    PFTrack::trackLoadErrorWithLocationWithErrorId(kKind, location, PFLoadErrorNoAdFound);
    return nullptr;
}

// Looks only at the front ad, removes nothing and starts no refill. The answer is tracked whether
// it is true or false.
bool PFInPlayManager::hasInPlay(const std::optional<std::string>& location) {
    bool ready = false;
    if (location) {
        std::lock_guard guard(mutex_);
        auto it = cacheDictionary_.find(*location);
        ready = it != cacheDictionary_.end() && !it->second.empty() &&
                it->second.front()->inPlayState == PFInPlay::kReady;
    }
    PFTrack::trackAdHasWithLocationWithValue(kKind, location, ready);
    if (!ready) PFLogError("No InPlay object available");
    return ready;
}

void PFInPlayManager::clickTriggerReset() {
    std::lock_guard guard(mutex_);
    clickTriggered_ = false;
}

void PFInPlayManager::clearCache() {
    std::lock_guard guard(mutex_);
    // Drops the manager's references only; ads already handed out stay with their holders.
    cacheDictionary_.clear();
}

// ---- fields

bool PFInPlayManager::clickTriggered() const {
    std::lock_guard guard(mutex_);
    return clickTriggered_;
}

void PFInPlayManager::setClickTriggered(bool value) {
    std::lock_guard guard(mutex_);
    clickTriggered_ = value;
}

std::map<std::string, std::vector<std::shared_ptr<PFInPlay>>> PFInPlayManager::cacheDictionary()
    const {
    std::lock_guard guard(mutex_);
    // The map is a copy, so changing it does not touch the queues, but the ads in it are the same
    // shared objects.
    return cacheDictionary_;
}

void PFInPlayManager::setCacheDictionary(
    std::map<std::string, std::vector<std::shared_ptr<PFInPlay>>> queues) {
    std::lock_guard guard(mutex_);
    // Replaces the queues of all locations at once rather than merging into them.
    cacheDictionary_ = std::move(queues);
}

std::shared_ptr<PFImpression> PFInPlayManager::impression() const {
    std::lock_guard guard(mutex_);
    return impression_;
}

void PFInPlayManager::setImpression(std::shared_ptr<PFImpression> impression) {
    std::lock_guard guard(mutex_);
    impression_ = std::move(impression);
}
