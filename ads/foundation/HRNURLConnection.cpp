/*
 * Runs one HTTP load at a time for a delegate, and answers from a process-wide memory cache when
 * allowed. A start either delivers a cached answer at once or creates a loader with a fresh
 * LoaderDelegate, which passes the loader's events back to the connection. The identity of that
 * LoaderDelegate decides whether an event still counts: dropping or replacing it silences the old
 * load. Connections must be owned by a std::shared_ptr, since the start and most event handlers
 * call shared_from_this. Handlers finish their own state changes before the last delegate call,
 * because a delegate may stop or restart the connection from inside it.
 */
#include "ads/foundation/HRNURLConnection.h"

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNHeaderParser.h"
#include "ads/foundation/HRNStringAdditions.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Text.h"
#include "platform/net/URLLoader.h"

using platform::Data;
using platform::net::HTTPURLResponse;
using platform::net::URL;
using platform::net::URLRequest;

namespace {

// Copies the raw key bytes with an explicit size, so zero bytes in a digest do not cut the map key
// short.
std::string keyText(const Data& key) {
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

std::optional<std::string> utf8Text(const Data& data) {
    std::string text = data.toString();
    if (!platform::isValidUTF8(text)) return std::nullopt;
    return text;
}

}  // namespace

// HRNCachedURLResponse

std::shared_ptr<HRNCachedURLResponse> HRNCachedURLResponse::create(
    const std::optional<HTTPURLResponse>& response,
    const Data& data,
    double expirationDate,
    std::optional<URL> destinationURL) {
    if (!response) return nullptr;
    return std::make_shared<HRNCachedURLResponse>(platform::net::CachedURLResponse{*response, data},
                                                  expirationDate, std::move(destinationURL));
}

// HRNURLResponseMemoryCache

std::shared_ptr<HRNCachedURLResponse> HRNURLResponseMemoryCache::objectForKey(const Data& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(keyText(key));
    if (it == entries_.end()) return nullptr;
    // splice moves the node to the front without copying it, so the position stored in the entry
    // stays valid.
    order_.splice(order_.begin(), order_, it->second.position);
    return it->second.object;
}

void HRNURLResponseMemoryCache::setObjectForKey(std::shared_ptr<HRNCachedURLResponse> object,
                                                const Data& key) {
    // Storing null means removal. This runs before the lock is taken because removeObjectForKey
    // locks the same non-recursive mutex.
    if (!object) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(mutex_);
    const std::string text = keyText(key);
    auto it = entries_.find(text);
    if (it != entries_.end()) {
        it->second.object = std::move(object);
        order_.splice(order_.begin(), order_, it->second.position);
        return;
    }
    order_.push_front(text);
    entries_.emplace(text, Entry{std::move(object), order_.begin()});
    // A limit of 0 means no limit. With a limit of 25, the 26th key pushes out the one at the back
    // of the order; the new key sits at the front and is not the victim.
    while (countLimit_ > 0 && entries_.size() > countLimit_) {
        // The map entry goes first, because its key is read from the list node that pop_back
        // destroys.
        entries_.erase(order_.back());
        order_.pop_back();
    }
}

void HRNURLResponseMemoryCache::removeObjectForKey(const Data& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(keyText(key));
    if (it == entries_.end()) return;
    // The list node goes first, because its position is stored in the map entry erased next.
    order_.erase(it->second.position);
    entries_.erase(it);
}

void HRNURLResponseMemoryCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    order_.clear();
}

size_t HRNURLResponseMemoryCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// The platform loader's delegate: passes the events of one load to its connection while that
// load is still the connection's current one.
class HRNURLConnection::LoaderDelegate : public platform::net::URLLoaderDelegate {
  public:
    explicit LoaderDelegate(std::weak_ptr<HRNURLConnection> owner) : owner_(std::move(owner)) {}

    std::optional<URLRequest> willSendRequest(
        platform::net::URLLoader&,
        const URLRequest& request,
        const std::optional<HTTPURLResponse>& redirectResponse) override {
        auto owner = current();
        if (!owner) return std::nullopt;
        // Without a redirect response this is the load's own request, which passes unchanged; only
        // redirects are put to the connection.
        if (!redirectResponse) return request;
        bool follow = false;
        owner->didReceiveRedirect(request, *redirectResponse, follow);
        if (!follow) return std::nullopt;
        return request;
    }
    void didReceiveResponse(platform::net::URLLoader&, const HTTPURLResponse& response) override {
        if (auto owner = current()) owner->didReceiveResponse(response);
    }
    void didReceiveData(platform::net::URLLoader&, const Data& data) override {
        if (auto owner = current()) owner->didReceiveData(data);
    }
    std::optional<platform::net::CachedURLResponse> willCacheResponse(
        platform::net::URLLoader&,
        const platform::net::CachedURLResponse& response) override {
        auto owner = current();
        // Shares the connection's allowCache_ switch, so one setting governs both the memory cache
        // and what the loader may keep.
        if (!owner || !owner->allowCache_) return std::nullopt;
        return response;
    }
    void didFinishLoading(platform::net::URLLoader&) override {
        if (auto owner = current()) owner->didFinishLoading();
    }
    void didFailWithError(platform::net::URLLoader&, const platform::Error& error) override {
        if (auto owner = current()) owner->didFailWithError(error);
    }

  private:
    // Gives the connection only while this object is still its loader delegate. After a stop, or a
    // restart with a new LoaderDelegate, late events find null and are dropped. The returned
    // shared_ptr also keeps the connection alive during the event.
    std::shared_ptr<HRNURLConnection> current() {
        auto owner = owner_.lock();
        if (!owner || owner->loaderDelegate_.get() != this) return nullptr;
        return owner;
    }
    // Weak because the connection owns this object; a strong pointer back would keep both alive
    // forever.
    std::weak_ptr<HRNURLConnection> owner_;
};

// HRNURLConnection

HRNURLConnection::~HRNURLConnection() {
    // Allowed in a destructor because stop() neither calls the delegate nor uses shared_from_this,
    // which would throw here.
    stop();
}

HRNURLResponseMemoryCache& HRNURLConnection::memoryCache() {
    // Allocated once and not deleted, so the cache stays usable while other static objects are
    // destroyed at exit.
    static HRNURLResponseMemoryCache* cache = new HRNURLResponseMemoryCache(25);
    return *cache;
}

Data HRNURLConnection::cacheKeyForURL(const URL& url) {
    if (auto slotname = hrn_parameterValueForKey(url, std::string("slotname")))
        return hrn_MD5Data(url.host() + url.path() + *slotname);
    return hrn_MD5Data(url.absoluteString());
}

std::shared_ptr<HRNCachedURLResponse> HRNURLConnection::cachedResponseForURL(
    const std::optional<URL>& url) const {
    if (!url) return nullptr;
    const Data key = cacheKeyForURL(*url);
    auto entry = memoryCache().objectForKey(key);
    if (!entry) return nullptr;
    // An entry expiring exactly now is already stale. The returned shared_ptr keeps the answer
    // alive even if the cache drops it later.
    if (entry->expirationDate() > platform::Clock::wallNow()) return entry;
    memoryCache().removeObjectForKey(key);
    return nullptr;
}

bool HRNURLConnection::tryToStoreResponseAndData() {
    if (!response_ || !response_->isHTTP() || !sourceURL_) return false;
    auto expiration = hrn_expirationDate(*response_);
    if (!expiration || *expiration < platform::Clock::wallNow()) return false;
    auto entry =
        HRNCachedURLResponse::create(response_, receivedData_, *expiration, destinationURL_);
    if (!entry) return false;
    // Filed under the URL first asked for, not the one redirects led to, so that a repeat of the
    // same request finds it. The entry carries the final URL separately.
    memoryCache().setObjectForKey(std::move(entry), cacheKeyForURL(*sourceURL_));
    return true;
}

void HRNURLConnection::clearCache() {
    memoryCache().removeAllObjects();
}

std::string HRNURLConnection::defaultCachePath() {
    return (platform::AppHome::caches() / "Heron").string();
}

bool HRNURLConnection::startWithRequestURL(const URLRequest& request,
                                           std::shared_ptr<HRNURLConnectionDelegate> delegate,
                                           platform::Error* error) {
    // A refused start returns before any member changes, so the running load keeps its delegate
    // and URLs.
    if (inProgress_) {
        if (error)
            *error = HRNRequestError::errorWithCodeCustomMessage(
                kHRNErrorNetworkError,
                "Ignoring -- Currently loading " +
                    (sourceURL_ ? sourceURL_->absoluteString() : std::string("(null)")));
        return false;
    }
    auto self = shared_from_this();
    // Only a weak reference is kept; the caller must keep the delegate alive to hear about the
    // result.
    delegate_ = delegate;
    sourceURL_ = request.url;
    destinationURL_ = request.url;

    if (allowCache_) {
        // A cache hit creates no loader and leaves inProgress_ false, so the delegate may start
        // another load from these callbacks.
        if (auto cached = cachedResponseForURL(sourceURL_)) {
            deliverCachedResponse(delegate, *cached);
            return true;
        }
    }

    receivedData_ = Data();
    // A new object for each load is what lets LoaderDelegate::current() tell this load's events
    // from those of an earlier one.
    loaderDelegate_ = std::make_shared<LoaderDelegate>(weak_from_this());
    inProgress_ = true;
    // The request goes out now, not after what the main queue holds (the slot's own steps once
    // its fetch started); the loader delegate answers before connection_ is set.
    connection_ = platform::net::URLLoader::startHere(request, loaderDelegate_);
    return true;
}

void HRNURLConnection::deliverCachedResponse(
    const std::shared_ptr<HRNURLConnectionDelegate>& delegate,
    const HRNCachedURLResponse& cached) {
    if (!delegate) return;
    delegate->connectionLoadDidReceiveCachedResponse(*this, cached);
    delegate->connectionLoadDidFinishBaseURL(*this, utf8Text(cached.data()),
                                             cached.destinationURL());
}

void HRNURLConnection::stop() {
    // Dropped before the loader is cancelled, so any event that cancelling triggers is ignored.
    loaderDelegate_.reset();
    if (connection_) {
        // Moving the loader out empties the member first, so a nested stop() would find nothing
        // left to cancel.
        auto connection = std::move(connection_);
        connection->cancel();
    }
    sourceURL_.reset();
    destinationURL_.reset();
    response_.reset();
    receivedData_ = Data();
    inProgress_ = false;
}

void HRNURLConnection::cancel() {
    delegate_.reset();
    stop();
}

void HRNURLConnection::didReceiveRedirect(const URLRequest& request,
                                          const HTTPURLResponse& redirectResponse,
                                          bool& follow) {
    auto self = shared_from_this();
    auto delegate = delegate_.lock();
    if (delegate) {
        if (auto refusal = delegate->connectionShouldRedirectToURL(*this, request.url)) {
            // The load is cleared before the failure is reported, so the delegate finds the
            // connection idle and may start again. follow stays false, as the caller set it.
            stop();
            delegate->connectionLoadDidFailHttpStatusCode(*this, refusal, -1);
            return;
        }
    }
    if (!loaderDelegate_) return;  // stopped by the delegate
    destinationURL_ = request.url;
    if (delegate) delegate->connectionLoadDidReceiveRedirectResponse(*this, redirectResponse);
    // Read again after the report, since the delegate may have stopped the load during it.
    follow = loaderDelegate_ != nullptr;
}

void HRNURLConnection::didReceiveResponse(const HTTPURLResponse& response) {
    auto self = shared_from_this();
    response_ = response;
    receivedData_ = Data();
    auto delegate = delegate_.lock();
    if (delegate && delegate->connectionLoadShouldUseCachedResponse(*this, response)) {
        // Stays set after this load: didFinishLoading will try to store the answer, and later
        // starts on this connection look in the cache first.
        allowCache_ = true;
        // The lookup comes before stop(), which clears sourceURL_. On a hit the network load is
        // dropped and the kept answer delivered in its place.
        if (auto cached = cachedResponseForURL(sourceURL_)) {
            stop();
            deliverCachedResponse(delegate, *cached);
        }
    }
}

void HRNURLConnection::didReceiveData(const Data& data) {
    receivedData_.append(data);
}

void HRNURLConnection::didFinishLoading() {
    auto self = shared_from_this();
    // Storing comes before the callback, while response_, receivedData_ and both URLs still belong
    // to this load.
    if (allowCache_) tryToStoreResponseAndData();
    // Body and URL are copied out because a load started from the callback overwrites the members.
    auto body = utf8Text(receivedData_);
    auto baseURL = destinationURL_;
    // The load is over: a delegate may start the next one from its callback.
    loaderDelegate_.reset();
    connection_.reset();
    inProgress_ = false;
    if (auto delegate = delegate_.lock())
        delegate->connectionLoadDidFinishBaseURL(*this, body, baseURL);
    // If the callback started a new load, inProgress_ is true again and stop() would cancel it;
    // otherwise the leftovers of this load are cleared.
    if (!inProgress_) stop();
}

void HRNURLConnection::didFailWithError(const platform::Error& error) {
    auto self = shared_from_this();
    // A load that breaks off after a 200 header reports 200 along with the error. Redirect answers
    // are not stored in response_, so they do not supply a status.
    const int64_t status = response_ && response_->isHTTP() ? response_->statusCode() : -1;
    loaderDelegate_.reset();
    connection_.reset();
    inProgress_ = false;
    if (auto delegate = delegate_.lock())
        delegate->connectionLoadDidFailHttpStatusCode(*this, error, status);
    if (!inProgress_) stop();
}
