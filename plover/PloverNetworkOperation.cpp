/*
 * Sends one request and repeats it until an answer is final or the tries are used up. start()
 * clears the response and makes the operation hold a reference to itself; attempt() builds and
 * sends one request, whose outcome AttemptLoad collects from the loader's callbacks;
 * attemptEnded() records it and either schedules attempt() again or gives up the reference and
 * finishes. One mutex guards the parameters, the counters and the response, and it is released
 * before any step that calls out or locks it again.
 */
#include "plover/PloverNetworkOperation.h"

#include <algorithm>
#include <cmath>

#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/net/URLLoader.h"
#include "plover/PloverNetworkTrust.h"
#include "plover/PloverSDKVersion.h"

using platform::Value;

namespace {

constexpr double kLongestPause = 60;

// Both live as long as the process: a request may still start on a worker while it exits,
// after the exit handlers ran.
std::mutex& userAgentMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Gives a reference to shared text, so userAgentMutex() must be held for as long as the reference
// is used.
std::string& defaultAgent() {
    static auto* agent = new std::string;
    return *agent;
}

// A query value as text: texts as they are, numbers in decimal, bools as 1 or 0.
std::string queryText(const Value& value) {
    // Text is returned raw, since serializing it as JSON would put quotes around it.
    if (const std::string* text = value.string()) return *text;
    if (value.isBool()) return value.asBool() ? "1" : "0";
    if (value.isInteger()) return std::to_string(value.asInteger());
    if (value.isReal()) {
        auto json = platform::json::serialize(value);
        return json.value_or("");
    }
    // Whatever is left, such as arrays and dictionaries, goes out as JSON text, or as empty text
    // when it cannot be serialized.
    return platform::json::serialize(value).value_or("");
}

// Gathers one try's answer and hands it on.
class AttemptLoad : public PloverTrustingLoaderDelegate {
  public:
    using Done = std::function<void(int64_t, platform::Data, std::optional<platform::Error>)>;
    explicit AttemptLoad(Done done) : done_(std::move(done)) {}
    void didReceiveResponse(platform::net::URLLoader&,
                            const platform::net::HTTPURLResponse& response) override {
        status_ = response.statusCode();
    }
    void didReceiveData(platform::net::URLLoader&, const platform::Data& data) override {
        body_.append(data);
    }
    void didFinishLoading(platform::net::URLLoader&) override {
        // Moving the callback into this scope also moves the operation it captured, so that
        // reference ends here and not with the delegate.
        if (auto done = std::move(done_)) done(status_, std::move(body_), std::nullopt);
    }
    void didFailWithError(platform::net::URLLoader&, const platform::Error& error) override {
        // A failure reports status 0 and no body even when a status and some bytes had already
        // arrived, so a partial answer is not taken for a whole one.
        if (auto done = std::move(done_)) done(0, platform::Data(), error);
    }

  private:
    Done done_;
    int64_t status_ = 0;
    platform::Data body_;
};

}  // namespace

platform::Dictionary PloverNetworkResponse::userInfo() const {
    platform::Dictionary info{{"requestURL", requestURL},         {"name", name},
                              {"statusCode", statusCode},         {"body", body},
                              {"postParameters", postParameters}, {"attemptsMade", attemptsMade}};
    // Without an error the key is left out, and fromUserInfo() reads its absence as no error.
    if (error)
        info["error"] = platform::Dictionary{
            {"domain", error->domain}, {"code", error->code}, {"userInfo", error->userInfo}};
    return info;
}

// Missing keys leave the response's defaults in place, so a partial dictionary still gives a
// usable response.
PloverNetworkResponse PloverNetworkResponse::fromUserInfo(const platform::Dictionary& userInfo) {
    const Value info(userInfo);
    PloverNetworkResponse response;
    if (const Value* v = info.find("requestURL")) response.requestURL = v->asString();
    if (const Value* v = info.find("name")) response.name = v->asString();
    if (const Value* v = info.find("statusCode")) response.statusCode = v->asInteger();
    // A body that is not binary data is ignored and stays empty.
    if (const Value* v = info.find("body"); v && v->data()) response.body = *v->data();
    if (const Value* v = info.find("postParameters")) response.postParameters = *v;
    if (const Value* v = info.find("attemptsMade")) response.attemptsMade = v->asInteger();
    if (const Value* v = info.find("error"); v && v->isDictionary()) {
        // An error lacking its domain or code still becomes an error, with "" or 0 in the gap, so
        // the failure itself is not lost.
        platform::Error error(v->find("domain") ? v->find("domain")->asString() : "",
                              v->find("code") ? v->find("code")->asInteger() : 0);
        if (const Value* u = v->find("userInfo"); u && u->dictionary())
            error.userInfo = *u->dictionary();
        response.error = std::move(error);
    }
    return response;
}

PloverNetworkOperation::PloverNetworkOperation(std::string url) : url_(std::move(url)) {}

PloverNetworkOperation::~PloverNetworkOperation() = default;

std::shared_ptr<PloverNetworkOperation> PloverNetworkOperation::create(const std::string& url) {
    return std::shared_ptr<PloverNetworkOperation>(new PloverNetworkOperation(url));
}

std::shared_ptr<PloverInternalNetworkOperation> PloverInternalNetworkOperation::create(
    const std::string& url) {
    return std::shared_ptr<PloverInternalNetworkOperation>(new PloverInternalNetworkOperation(url));
}

int64_t PloverNetworkOperation::attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
}

void PloverNetworkOperation::setAttempts(int64_t attempts) {
    std::lock_guard lock(mutex_);
    // Zero and negative counts become 1, which means one try and no retry.
    attempts_ = attempts < 1 ? 1 : attempts;
}

Value PloverNetworkOperation::postParameters() const {
    std::lock_guard lock(mutex_);
    return postParameters_;
}

void PloverNetworkOperation::setPostParameters(Value parameters) {
    std::lock_guard lock(mutex_);
    postParameters_ = std::move(parameters);
}

Value PloverNetworkOperation::queryParameters() const {
    std::lock_guard lock(mutex_);
    return queryParameters_;
}

void PloverNetworkOperation::setQueryParameters(Value parameters) {
    std::lock_guard lock(mutex_);
    queryParameters_ = std::move(parameters);
}

std::string PloverNetworkOperation::pluginName() const {
    std::lock_guard lock(mutex_);
    return pluginName_;
}

void PloverNetworkOperation::setPluginName(std::string pluginName) {
    std::lock_guard lock(mutex_);
    pluginName_ = std::move(pluginName);
}

void PloverNetworkOperation::setTimeoutInterval(double seconds) {
    std::lock_guard lock(mutex_);
    timeout_ = seconds;
}

PloverNetworkResponse PloverNetworkOperation::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

void PloverNetworkOperation::setDefaultUserAgent(std::string userAgent) {
    std::lock_guard lock(userAgentMutex());
    defaultAgent() = std::move(userAgent);
}

std::string PloverNetworkOperation::defaultUserAgent() {
    std::lock_guard lock(userAgentMutex());
    return defaultAgent();
}

std::string PloverNetworkOperation::userAgent() const {
    // Both getters used here take a lock of their own, and std::mutex is not recursive, so
    // userAgent() must not be called with mutex_ held. Without a default agent the text begins
    // directly with "Plover/".
    const std::string base = defaultUserAgent();
    const std::string own = "Plover/" + std::string(kPloverSDKVersion) + ";" + pluginName();
    return base.empty() ? own : base + " " + own;
}

void PloverNetworkOperation::start() {
    // An operation cancelled before its start finishes without sending anything, and its response
    // keeps the default values.
    if (isCancelled()) {
        setFinished(true);
        return;
    }
    setExecuting(true);
    {
        std::lock_guard lock(mutex_);
        // This reference to itself is a cycle that attemptEnded() breaks after the last try. Each
        // way out of attempt() therefore has to lead there, or the operation would neither finish
        // nor be freed.
        keepAlive_ = shared_from_this();
        response_ = PloverNetworkResponse{};
        response_.requestURL = url_;
        response_.name = name();
        response_.postParameters = postParameters_;
    }
    // Called after the lock is released, because attempt() takes the same mutex.
    attempt();
}

void PloverNetworkOperation::attempt() {
    auto parsed = platform::net::URL::parse(url_);
    if (!parsed || !parsed->isAbsolute()) {
        // Returns before the try is counted, so attemptsMade stays 0, and the bad-URL code keeps
        // attemptEnded() from retrying what cannot succeed.
        attemptEnded(0, {}, platform::net::makeURLError(platform::net::kURLErrorBadURL, url_));
        return;
    }
    Value post, query;
    double timeout;
    {
        // The parameters are copied out so that the request is built without the lock; the failure
        // path below calls attemptEnded(), which locks again.
        std::lock_guard lock(mutex_);
        ++tries_;
        post = postParameters_;
        query = queryParameters_;
        timeout = timeout_;
    }
    std::string text = url_;
    // Query parameters are used only when nothing is posted; a value that is not a dictionary, or
    // an empty one, leaves the URL as it is.
    if (post.isNull() && query.isDictionary() && query.size() > 0) {
        std::string encoded;
        for (const auto& [key, value] : *query.dictionary()) {
            if (!encoded.empty()) encoded += "&";
            encoded +=
                platform::percentEscape(key) + "=" + platform::percentEscape(queryText(value));
        }
        // A URL that already has a query is extended: one ending in "?x=1" with the parameter a =
        // true becomes "?x=1&a=1".
        text += (parsed->query() ? "&" : "?") + encoded;
    }
    auto url = platform::net::URL::parse(text);
    // Should the extended text not parse, the request goes out with the original URL.
    if (!url) url = parsed;
    platform::net::URLRequest request(*url);
    request.timeoutInterval = timeout;
    request.limits = kPloverAPIReplyLimits;
    // A longer time-out the configuration chose is never cut short by the deadline.
    request.limits.deadline = std::max(request.limits.deadline, timeout);
    // Each try has to reach the server instead of being answered from the local cache.
    request.cachePolicy = platform::net::CachePolicy::ReloadIgnoringLocalCacheData;
    request.HTTPShouldHandleCookies = false;
    if (!post.isNull()) {
        auto json = platform::json::serialize(post);
        if (!json) {
            attemptEnded(0, {},
                         platform::Error::withDescription("PloverSDK", 0,
                                                          "the post parameters are not JSON"));
            return;
        }
        request.httpMethod = "POST";
        request.body = platform::Data::fromString(*json);
        request.setValueForHeader("Content-Type", "application/json");
    }
    request.setValueForHeader("User-Agent", userAgent());
    const auto languages = platform::device::preferredLanguages();
    request.setValueForHeader("X-PLOVER-LANGUAGE", languages.empty() ? "" : languages.front());
    request.setValueForHeader("X-PLOVER-TIMEZONE", platform::device::timeZoneName());
    request.setValueForHeader("X-PLOVER-BUNDLE-ID", platform::AppHome::bundleIdentifier());

    auto self = std::static_pointer_cast<PloverNetworkOperation>(shared_from_this());
    auto delegate = std::make_shared<AttemptLoad>(
        [self](int64_t status, platform::Data body, std::optional<platform::Error> error) {
            self->attemptEnded(status, std::move(body), std::move(error));
        });
    // Running the callbacks on a serial queue is what lets AttemptLoad fill its status and body
    // without a lock.
    platform::net::URLLoader::start(request, delegate, platform::Queue::serial("plover.network"));
}

void PloverNetworkOperation::attemptEnded(int64_t status,
                                          platform::Data body,
                                          std::optional<platform::Error> error) {
    bool retry = false;
    double pause = 0;
    // Declared outside the locked block so that the operation's own reference is dropped at the
    // end of this function, after the mutex is unlocked and setFinished() has run. Dropped
    // earlier, it could destroy the operation while its mutex is still held.
    std::shared_ptr<Operation> keep;
    {
        std::lock_guard lock(mutex_);
        // Each try overwrites the one before, so after the last one the response describes that
        // try alone.
        response_.statusCode = status;
        response_.body = std::move(body);
        response_.error = std::move(error);
        response_.attemptsMade = tries_;
        // A status of 404 comes without an error and is final, while 503 counts as failed. With 3
        // attempts, failures of tries 1 and 2 are retried and the third ends the operation. A
        // cancelled operation gets no further retry scheduled.
        const bool failed = response_.error.has_value() || status >= 500;
        const bool badURL =
            response_.error && response_.error->code == platform::net::kURLErrorBadURL;
        retry = failed && !badURL && tries_ < attempts_ && !isCancelled();
        if (retry) {
            pause = nextPause_;
            // The pause for this retry was read before the doubling, so the series runs 1, 2, 4,
            // 8, 16, 32 and then 60 seconds, as 64 is capped.
            nextPause_ = std::min(nextPause_ * 2, kLongestPause);
        } else {
            keep = std::move(keepAlive_);
        }
    }
    if (retry) {
        auto self = std::static_pointer_cast<PloverNetworkOperation>(shared_from_this());
        platform::Queue::global()->after(pause, [self] { self->attempt(); });
        return;
    }
    // Runs without the lock, so code reacting to the finish can call response(), which takes the
    // same mutex.
    setFinished(true);
}
