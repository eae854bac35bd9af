/*
 * Serves ad replies, bundle files and tracking URLs over HTTPS, with answers a caller can script
 * per path. A request goes through State::handle(), which records it, takes a scripted reply or
 * builds the unscripted one, waits out its delay and gives httplib a provider that sends the body.
 * Worker threads and public methods share one State, whose mutex guards the scripts, the request
 * log, the observer and the default ad. start() must come before anything that builds a URL, since
 * host and port are set there. stop() raises an atomic flag that the waiting loops poll, then
 * shuts the server down.
 */
#include "peers/plover-api/PloverAPIServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "peers/common/ServerConnections.h"
#include "peers/puffin-api/PeerServer.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/security/Digest.h"

namespace peers {

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// unscripted() answers "/config" and "/requestAd" before it searches this list, so only the other
// four entries decide a reply.
const char* const kAPIPaths[] = {"/config",   "/new",       "/requestAd", "/requestStreamingAd",
                                 "/reportAd", "/sessionEnd"};

struct Script {
    std::vector<PloverAPIReply> replies;
    // Index of the reply for the next request. It stops at replies.size(), and handle() clamps it,
    // so the last reply repeats.
    size_t next = 0;
};

// An unreadable file gives std::nullopt, while an empty one gives an empty string: inserting an
// empty buffer sets only the stream's fail bit, and str() still works.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A text shorter than the prefix compares unequal, so no length check is needed.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A file name directly inside the bundles folder.
bool isPlainFileName(const std::string& name) {
    // The name arrives percent-decoded, so an escaped slash is already a slash here:
    // "/bundles/%2e%2e%2fx" yields "../x", which is refused and ends as a 404.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// The suffix match is case-sensitive: "endcard.zip" is a zip, "ENDCARD.ZIP" falls through to the
// generic type.
std::string contentTypeOf(const std::string& name) {
    auto ends = [&](const char* suffix) {
        const std::string s = suffix;
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".mp4")) return "video/mp4";
    if (ends(".zip")) return "application/zip";
    return "application/octet-stream";
}

}  // namespace

PloverAPIReply PloverAPIReply::json(const Value& body, int status) {
    PloverAPIReply reply;
    reply.status = status;
    // A value that cannot be serialized goes out as the JSON text "null", with the status
    // unchanged.
    reply.body = platform::json::serialize(body).value_or("null");
    return reply;
}

PloverAPIReply PloverAPIReply::text(std::string body, int status) {
    PloverAPIReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = "text/plain";
    return reply;
}

PloverAPIReply PloverAPIReply::dropped() {
    PloverAPIReply reply;
    // The body only supplies a length: these 16 bytes are announced in the headers and handle()
    // then closes without sending them.
    reply.body = "{\"status\": \"ok\"}";
    reply.dropConnection = true;
    return reply;
}

PloverAPIReply PloverAPIReply::delayed(double seconds) {
    PloverAPIReply reply;
    // Status, body and content type come from unscripted(), so setting them on this reply has no
    // effect. delayed(0) is a handy base for stalling a real file, because handle() carries
    // stallAfterBytes over.
    reply.useDefault = true;
    reply.delay = seconds;
    return reply;
}

// Names match without regard to case, and the first of several equal headers wins.
std::optional<std::string> PloverAPIRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

std::optional<Value> PloverAPIRequest::json() const {
    return platform::json::parse(body);
}

// Splits the raw query at "&" before decoding, so an escaped "&" stays inside its value. For
// "campaign=a&ts=1" and "ts", the first pair ends at 10, the next starts at 11 and gives "1". The
// first of duplicate names wins.
std::optional<std::string> PloverAPIRequest::queryValue(const std::string& name) const {
    if (!query) return std::nullopt;
    size_t start = 0;
    while (start <= query->size()) {
        size_t end = query->find('&', start);
        if (end == std::string::npos) end = query->size();
        const std::string pair = query->substr(start, end - start);
        const size_t equals = pair.find('=');
        const std::string key = pair.substr(0, equals);
        // Text that does not decode is compared, and below returned, as it was sent.
        if (platform::percentUnescape(key).value_or(key) == name) {
            // Only the first "=" separates, so "a=b=c" gives "b=c". A bare "a" gives an empty
            // string, which differs from the std::nullopt of an absent name.
            const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
            return platform::percentUnescape(value).value_or(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Everything the worker threads need. It owns the server whose handlers point back at it, so it
// must outlive them.
struct PloverAPIServer::State {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    // Atomic because the delay and stall loops read it without the mutex, which lets stop() end
    // them at once.
    std::atomic<bool> stopping{false};
    bool started = false;
    int port = -1;
    std::string host;
    std::filesystem::path bundles;

    mutable std::mutex mutex;
    std::map<std::string, Script> scripts;
    std::vector<PloverAPIRequest> requests;
    std::function<void(const PloverAPIRequest&)> observer;
    PloverAdSpec defaultAd;
    // Atomic, since body providers add to it on worker threads after handle() has returned and
    // without the mutex.
    std::atomic<uint64_t> bundleBytes{0};

    std::string base() const { return "https://" + host + ":" + std::to_string(port); }
    Value adReply(const PloverAdSpec& spec) const;
    PloverAPIReply unscripted(const std::string& path) const;
    void handle(const httplib::Request& req, httplib::Response& res);
    bool waitUntil(double deadline) const;
};

Value PloverAPIServer::State::adReply(const PloverAdSpec& spec) const {
    const std::string root = base();
    Dictionary ad;
    ad["campaign"] = spec.campaign;
    ad["app_id"] = spec.appId;
    ad["id"] = "ad-" + spec.campaign;
    ad["url"] = root + "/bundles/" + spec.clip;
    ad["showClose"] = spec.showClose;
    ad["countdown"] = spec.countdown;
    ad["delay"] = spec.delay;
    if (spec.endCard) ad["postBundle"] = root + "/bundles/" + *spec.endCard;
    // Without a given time, the expiry is worked out anew for each reply, then cut to whole
    // seconds.
    if (!spec.withoutExpiry)
        ad["expiry"] =
            static_cast<int64_t>(spec.expiry.value_or(platform::Clock::wallNow() + 3600));
    // The digest is taken from the file on disk at each call, so replacing a bundle changes the
    // next reply. If that file cannot be read, the key is still sent, with an empty string.
    if (!spec.withoutMD5) {
        std::string md5;
        if (spec.md5) {
            md5 = *spec.md5;
        } else if (const auto file = readFile(bundles / spec.endCard.value_or(spec.clip))) {
            md5 = platform::security::md5Hex(*file);
        }
        ad["md5"] = md5;
    }
    if (spec.showCloseIncentivized) ad["showCloseIncentivized"] = *spec.showCloseIncentivized;
    if (spec.withCallToAction) {
        ad["callToActionUrl"] = root + "/cta/" + spec.campaign;
        ad["callToActionDest"] = spec.callToActionDest;
    }
    Dictionary overlay;
    overlay["enabled"] = spec.ctaEnabled;
    overlay["show_onclick"] = spec.ctaShowOnClick;
    overlay["time_show"] = spec.ctaTimeShow;
    overlay["click_area"] = spec.ctaClickArea;
    ad["cta_overlay"] = std::move(overlay);
    if (spec.withTracking) {
        // "%timestamp%" goes out literally; nothing here replaces it. The event name becomes the
        // last path segment, which is how requestsUnder("/tpat/") finds the hits later.
        auto urls = [&](const std::string& event) {
            Array list;
            list.emplace_back(root + "/tpat/" + event + "?campaign=" + spec.campaign +
                              "&ts=%timestamp%");
            return list;
        };
        Array checkpoints;
        // The names are spelled out because std::to_string(0.25) would give "0.250000"; the event
        // has to read "play_percentage_0.25".
        const std::pair<double, const char*> points[] = {
            {0, "0"}, {0.25, "0.25"}, {0.5, "0.5"}, {0.75, "0.75"}, {1, "1"}};
        for (const auto& [point, name] : points) {
            Dictionary checkpoint;
            checkpoint["checkpoint"] = point;
            checkpoint["urls"] = urls(std::string("play_percentage_") + name);
            checkpoints.emplace_back(std::move(checkpoint));
        }
        Dictionary tpat;
        tpat["postroll_view"] = urls("postroll_view");
        tpat["postroll_click"] = urls("postroll_click");
        tpat["play_percentage"] = std::move(checkpoints);
        ad["tpat"] = std::move(tpat);
    }
    return ad;
}

// Chooses by path alone; the method plays no part, so GET and POST get the same answer. The path
// must already be decoded. It locks the mutex for the default ad, so a caller must not hold it.
PloverAPIReply PloverAPIServer::State::unscripted(const std::string& path) const {
    const std::string api = kPloverAPIBasePath;
    // The added slash keeps a path such as "/api/v30" from counting as an API path; it ends at the
    // plain 404 below.
    if (startsWith(path, api + "/")) {
        const std::string endpoint = path.substr(api.size());
        if (endpoint == "/config")
            return PloverAPIReply::json(Dictionary{{"connection", "wifi"},
                                                   {"optIn", false},
                                                   {"threshold", 2000},
                                                   {"bufferStreamingWait", 1000}});
        if (endpoint == "/requestAd") {
            PloverAdSpec spec;
            {
                // The spec is copied out so that reading and hashing the bundle file in adReply()
                // happens without the lock.
                std::lock_guard lock(mutex);
                spec = defaultAd;
            }
            return PloverAPIReply::json(adReply(spec));
        }
        for (const char* known : kAPIPaths)
            if (endpoint == known) return PloverAPIReply::json(Dictionary{{"status", "ok"}});
        return PloverAPIReply::json(Dictionary{{"status", "not found"}}, 404);
    }
    if (startsWith(path, "/bundles/")) {
        const std::string name = path.substr(std::string("/bundles/").size());
        if (isPlainFileName(name))
            if (auto bytes = readFile(bundles / name)) {
                PloverAPIReply reply;
                reply.body = std::move(*bytes);
                reply.contentType = contentTypeOf(name);
                return reply;
            }
        return PloverAPIReply::text("no such bundle file", 404);
    }
    if (startsWith(path, "/tpat/") || startsWith(path, "/cta/")) return PloverAPIReply::text("ok");
    return PloverAPIReply::text("not found", 404);
}

// Polls in real time because platform::Clock may be virtual and move only when a test advances it.
// Reaching the deadline exactly is enough. False means the server is stopping, even if the
// deadline has passed too.
bool PloverAPIServer::State::waitUntil(double deadline) const {
    while (platform::Clock::now() < deadline) {
        if (stopping) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !stopping;
}

// Runs on a worker thread for each routed request. Recording and choosing the script step happen
// under one lock, so the order in the log is also the order in which scripted replies are handed
// out.
void PloverAPIServer::State::handle(const httplib::Request& req, httplib::Response& res) {
    PloverAPIRequest request;
    request.method = req.method;
    // The target still has its escapes and query; the parsed path serves only when it is empty.
    // "/tpat/postroll_view?ts=1" splits into "/tpat/postroll_view" and "ts=1", and a trailing "?"
    // gives an empty query, not an absent one.
    const std::string& target = req.target.empty() ? req.path : req.target;
    const size_t mark = target.find('?');
    request.path = target.substr(0, mark);
    if (mark != std::string::npos) request.query = target.substr(mark + 1);
    for (const auto& [name, value] : req.headers)
        request.headers.emplace_back(name, value);
    request.body = req.body;
    request.receivedAt = platform::Clock::now();

    // Scripts are keyed by decoded paths. A path that does not decode is looked up as sent.
    const std::string lookup = platform::percentUnescape(request.path).value_or(request.path);
    std::optional<PloverAPIReply> reply;
    std::function<void(const PloverAPIRequest&)> observe;
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        // The observer is copied and called after the lock is released, so it may call the
        // server's own locking methods without deadlock.
        observe = observer;
        auto script = scripts.find(lookup);
        if (script != scripts.end() && !script->second.replies.empty()) {
            Script& s = script->second;
            // With two failures and a success, next goes 0, 1, 2 and then 3; from there the clamp
            // to index 2 repeats the success. The reply is copied, so a later serve() does not
            // disturb this request.
            reply = s.replies[std::min(s.next, s.replies.size() - 1)];
            if (s.next < s.replies.size()) ++s.next;
        }
    }
    if (observe) observe(request);
    if (!reply) {
        reply = unscripted(lookup);
    } else if (reply->useDefault) {
        // The default supplies what is sent, and the scripted reply supplies how: late, dropped or
        // stalled.
        PloverAPIReply fallback = unscripted(lookup);
        fallback.delay = reply->delay;
        fallback.dropConnection = reply->dropConnection;
        fallback.stallAfterBytes = reply->stallAfterBytes;
        reply = std::move(fallback);
    }
    // The delay counts from arrival, so time spent in the observer is part of it. When stop()
    // interrupts the wait, the chosen reply is given up for a 503.
    if (reply->delay > 0 && !waitUntil(request.receivedAt + reply->delay)) {
        res.status = 503;
        return;
    }
    res.status = reply->status;
    const bool bundle = startsWith(lookup, "/bundles/");
    if (reply->dropConnection) {
        // The length is announced, then the provider gives up: the connection closes unsent.
        res.set_content_provider(std::max<size_t>(reply->body.size(), 1),
                                 reply->contentType.c_str(),
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    // The provider runs after this function has returned, so the body is shared with it; the
    // copyable pointer also spares copying the bytes along with the callback.
    auto body = std::make_shared<std::string>(std::move(reply->body));
    const int64_t stall = reply->stallAfterBytes;
    res.set_content_provider(
        body->size(), reply->contentType.c_str(),
        [this, body, stall, bundle](size_t offset, size_t length, httplib::DataSink& sink) {
            // httplib calls again with a higher offset until the announced length is sent. With a
            // stall at 1000, the first call writes up to byte 1000 and the next finds offset and
            // limit equal and waits.
            size_t limit = offset + length;
            if (stall >= 0) limit = std::min(limit, static_cast<size_t>(stall));
            if (offset >= limit) {
                // Hold the connection with the rest unsent until the server stops.
                while (!stopping)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return false;
            }
            // Pieces of at most 64 KiB let bundleBytes grow during a download: 150000 bytes count
            // as 65536, 65536 and 18928.
            const size_t n = std::min(limit - offset, static_cast<size_t>(64 * 1024));
            if (!sink.write(body->data() + offset, n)) return false;
            if (bundle) bundleBytes += n;
            return true;
        });
}

PloverAPIServer::PloverAPIServer(std::string certificateChainPem,
                                 std::string privateKeyPem,
                                 std::filesystem::path bundlesFolder)
    : state_(std::make_shared<State>()) {
    state_->bundles = std::move(bundlesFolder);
    state_->server = std::make_unique<httplib::SSLServer>(
        [chain = std::move(certificateChainPem), key = std::move(privateKeyPem)](SSL_CTX& ctx) {
            return useServerIdentity(ctx, chain, key);
        });
    // Connections stay open between requests; a client slow to send after its handshake (a
    // busy client, a sanitizer build) is still served.
    keepConnectionsAlive(*state_->server);
    // The kernel hands a connection over only once its first bytes arrived.
    state_->server->set_socket_options([](int sock) {
        // Setting a callback replaces httplib's default options, so they are applied here first.
        httplib::default_socket_options(sock);
        const int seconds = 5;
        ::setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
    });
    // httplib refuses a larger request body itself, so such a request does not reach handle() or
    // the log.
    state_->server->set_payload_max_length(16 * 1024 * 1024);
    // A raw pointer, because a shared one would make a cycle: State owns the server, which owns
    // the handlers. stop() must finish before State goes.
    auto* state = state_.get();
    auto handler = [state](const httplib::Request& req, httplib::Response& res) {
        state->handle(req, res);
    };
    // The pattern takes unknown paths too, so they are recorded before unscripted() answers 404. A
    // method without a handler here, such as PATCH, does not reach handle().
    state_->server->Get(".*", handler);
    state_->server->Post(".*", handler);
    state_->server->Put(".*", handler);
    state_->server->Delete(".*", handler);
}

// Workers hold a raw pointer to State, so they have to end before state_ is released. After an
// explicit stop() this runs the shutdown a second time.
PloverAPIServer::~PloverAPIServer() {
    stop();
}

// Listens at most once per object: a later call returns the stored port, or -1 if the first bind
// failed. The mutex stays held throughout, so a request that arrives immediately waits in handle()
// until port and host are set.
int PloverAPIServer::start(uint16_t port, const std::string& host) {
    std::lock_guard lock(state_->mutex);
    if (state_->started) return state_->port;
    state_->started = true;
    const int bound = listenOnThread(*state_->server, state_->thread, port, host);
    if (bound < 0) return -1;
    state_->port = bound;
    state_->host = host;
    return bound;
}

void PloverAPIServer::stop() {
    // Raised before the shutdown, since delayed and stalled answers leave their loops only on this
    // flag.
    state_->stopping = true;
    int port = -1;
    {
        // The lock is released before stopServing(): a worker may need it in handle() to finish,
        // and joining while holding it would deadlock.
        std::lock_guard lock(state_->mutex);
        port = state_->port;
    }
    stopServing(*state_->server, state_->thread, port);
}

int PloverAPIServer::port() const {
    std::lock_guard lock(state_->mutex);
    return state_->port;
}

std::string PloverAPIServer::baseURL() const {
    std::lock_guard lock(state_->mutex);
    return state_->base();
}

std::string PloverAPIServer::URLString(const std::string& pathAndQuery) const {
    return baseURL() + pathAndQuery;
}

std::string PloverAPIServer::apiBaseURL() const {
    return baseURL() + kPloverAPIBasePath;
}

Value PloverAPIServer::adReply(const PloverAdSpec& spec) const {
    return state_->adReply(spec);
}

void PloverAPIServer::setDefaultAd(PloverAdSpec spec) {
    std::lock_guard lock(state_->mutex);
    state_->defaultAd = std::move(spec);
}

void PloverAPIServer::serve(const std::string& path, PloverAPIReply reply) {
    serveInTurn(path, {std::move(reply)});
}

// Replaces any script for the path and begins at its first reply. The path must be given decoded,
// as handle() looks it up that way.
void PloverAPIServer::serveInTurn(const std::string& path, std::vector<PloverAPIReply> replies) {
    std::lock_guard lock(state_->mutex);
    if (replies.empty()) {
        state_->scripts.erase(path);
        return;
    }
    state_->scripts[path] = Script{std::move(replies), 0};
}

void PloverAPIServer::failThenServe(const std::string& path,
                                    int failures,
                                    PloverAPIReply reply,
                                    std::optional<PloverAPIReply> failure) {
    const PloverAPIReply fail =
        failure ? *failure : PloverAPIReply::json(Dictionary{{"status", "error"}}, 500);
    // A negative count is raised to 0, as the cast would turn it into a huge size. A count of 2
    // gives {fail, fail, reply}.
    std::vector<PloverAPIReply> replies(static_cast<size_t>(std::max(failures, 0)), fail);
    replies.push_back(std::move(reply));
    serveInTurn(path, std::move(replies));
}

// Returns a copy, so the caller's list does not change as more requests arrive.
std::vector<PloverAPIRequest> PloverAPIServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

namespace {
// Accepts the path as sent or decoded: a request for "/a%20b" matches both "/a%20b" and "/a b".
bool hasPath(const PloverAPIRequest& request, const std::string& path) {
    return request.path == path || platform::percentUnescape(request.path) == path;
}
}  // namespace

std::vector<PloverAPIRequest> PloverAPIServer::requests(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<PloverAPIRequest> matching;
    for (const auto& request : state_->requests)
        if (hasPath(request, path)) matching.push_back(request);
    return matching;
}

// Compares the decoded path only, unlike hasPath(), so the prefix must be given without escapes.
std::vector<PloverAPIRequest> PloverAPIServer::requestsUnder(const std::string& prefix) const {
    std::lock_guard lock(state_->mutex);
    std::vector<PloverAPIRequest> matching;
    for (const auto& request : state_->requests)
        if (startsWith(platform::percentUnescape(request.path).value_or(request.path), prefix))
            matching.push_back(request);
    return matching;
}

size_t PloverAPIServer::requestCount(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<size_t>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                             [&](const auto& r) { return hasPath(r, path); }));
}

// Empties the log only. Scripts keep their position and bundleBytesSent() keeps its total.
void PloverAPIServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

uint64_t PloverAPIServer::bundleBytesSent() const {
    return state_->bundleBytes;
}

// A request already past the copy in handle() may still call the previous observer after this
// returns.
void PloverAPIServer::setRequestObserver(std::function<void(const PloverAPIRequest&)> observer) {
    std::lock_guard lock(state_->mutex);
    state_->observer = std::move(observer);
}

}  // namespace peers
