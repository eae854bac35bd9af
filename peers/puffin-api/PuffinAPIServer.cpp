/*
 * Answers HTTPS requests in the role of an ad network's API and records what it was sent. The
 * constructor routes five HTTP methods to one handler, State::handle, which rebuilds the request
 * as sent, checks its signature and any post-install event, records it and picks the answer: 401,
 * 400, a script, a responder, the configuration settings or the default body of the path's schema.
 * Scripts, responders and records are shared between the caller's threads and the server's
 * workers, so one mutex in State guards them. It is released before callbacks, delays and the
 * join, because callbacks may call back into the server and the join waits for handlers that need
 * the lock.
 */
#include "peers/puffin-api/PuffinAPIServer.h"

#include "peers/common/ServerConnections.h"
#include "peers/puffin-api/PeerServer.h"

#include <algorithm>

#include <httplib.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/security/Digest.h"

namespace peers {

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// The shape of body a path answers with. Fallback and Unknown share the body {"code": 200}, but
// they are not interchangeable: a Fallback path is in the table and is answered 200, while Unknown
// makes handle() answer 404.
enum class Schema {
    StatusOnly,
    Config,
    VideoPrefetch,
    MoreApps,
    InPlayBatch,
    Interstitial,
    WebviewPrefetch,
    WebviewAd,
    Fallback,
    Unknown,
};

// Adding a path here has two effects: unscripted requests for it get 200 instead of 404, and
// puffinAPIPaths() lists it. A path that also carries an event needs an entry in eventShapes(),
// otherwise its body goes unchecked.
const std::map<std::string, Schema, std::less<>>& schemaTable() {
    static const std::map<std::string, Schema, std::less<>> table = {
        {"/api/install", Schema::StatusOnly},
        {"/api/click", Schema::StatusOnly},
        {"/api/video-complete", Schema::StatusOnly},
        {"/api/session", Schema::StatusOnly},
        {"/api/config", Schema::Config},
        {"/api/track", Schema::StatusOnly},
        {"/api/video-prefetch", Schema::VideoPrefetch},
        {"/more/get", Schema::MoreApps},
        {"/more/show", Schema::StatusOnly},
        {"/inplay/show", Schema::StatusOnly},
        {"/reward/show", Schema::StatusOnly},
        {"/interstitial/show", Schema::StatusOnly},
        {"/inplay/get", Schema::InPlayBatch},
        {"/api/get_batch", Schema::InPlayBatch},
        {"/reward/get", Schema::Interstitial},
        {"/interstitial/get", Schema::Interstitial},
        {"/post-install-event/iap", Schema::StatusOnly},
        {"/post-install-event/misc-revenue", Schema::StatusOnly},
        {"/post-install-event/in-game-event", Schema::StatusOnly},
        {"/post-install-event/in-game-currency", Schema::StatusOnly},
        {"/post-install-event/tracking", Schema::StatusOnly},
        {"/post-install-event/game-score", Schema::Fallback},
    };
    return table;
}

// Expects a decoded path without a query. Exact names are tried first, then the web-view pattern,
// which takes one non-empty segment as the version: "/webview/v3/reward/get" captures "reward/get"
// and gives WebviewAd, while "/webview/prefetch" has no version and stays Unknown.
Schema schemaOf(const std::string& path) {
    auto found = schemaTable().find(path);
    if (found != schemaTable().end()) return found->second;
    static const std::regex webview("^/webview/[^/]+/(prefetch|reward/get|interstitial/get)$");
    std::smatch match;
    if (std::regex_match(path, match, webview))
        return match[1] == "prefetch" ? Schema::WebviewPrefetch : Schema::WebviewAd;
    return Schema::Unknown;
}

Value interstitialAd() {
    Dictionary ad{
        {"status", 200},          {"ad_id", "ad-1"},          {"to", "itunes"},
        {"type", "interstitial"}, {"message", "ok"},          {"link", "https://example.invalid/"},
        {"cgn", "campaign"},      {"creative", "creative-1"}, {"assets", Dictionary{}}};
    return ad;
}

Value webviewAd() {
    Dictionary ad{{"status", 200},
                  {"message", "ok"},
                  {"ad_id", "ad-1"},
                  {"media-type", "video"},
                  {"to", "itunes"},
                  {"link", "https://example.invalid/"},
                  {"cgn", "campaign"},
                  {"creative", "creative-1"},
                  {"webview", Dictionary{{"elements", Array{}}}}};
    return ad;
}

// Builds a fresh body on each call, so mismatchBody() can take the result and spoil it freely. The
// containers are left empty because their presence is what the schema asks for, not their
// contents.
Value validBody(Schema schema) {
    switch (schema) {
        case Schema::StatusOnly:
            return Dictionary{{"status", 200}};
        case Schema::Config:
            return Dictionary{{"status", 200}, {"response", Dictionary{}}};
        case Schema::VideoPrefetch:
            return Dictionary{{"status", 200}, {"videos", Array{}}};
        case Schema::MoreApps:
            return Dictionary{{"status", 200},
                              {"message", "ok"},
                              {"type", "more-apps"},
                              {"assets", Dictionary{}},
                              {"cells", Array{}}};
        case Schema::InPlayBatch:
            return Dictionary{{"interstitials", Array{}}};
        case Schema::Interstitial:
            return interstitialAd();
        case Schema::WebviewPrefetch:
            return Dictionary{{"status", 200}, {"message", "ok"}, {"cache_assets", Dictionary{}}};
        case Schema::WebviewAd:
            return webviewAd();
        case Schema::Fallback:
        case Schema::Unknown:
            break;
    }
    return Dictionary{{"code", 200}};
}

// Breaks one thing per schema, mostly by starting from the valid body and removing a required key.
// The result must stay parseable JSON and differ from validBody(), so that a client fails on the
// schema and not earlier on the parse.
Value mismatchBody(Schema schema) {
    Value body = validBody(schema);
    switch (schema) {
        case Schema::StatusOnly:
        case Schema::Config:
            return Dictionary{{"status", "200"}};  // a status that is text, not a number
        case Schema::VideoPrefetch:
            body["videos"] = Array{Dictionary{{"id", "v1"}}};  // an entry without "video"
            return body;
        case Schema::MoreApps:
            body.dictionary()->erase("cells");
            return body;
        case Schema::InPlayBatch:
            return Dictionary{{"status", 200}};  // no "interstitials"
        case Schema::Interstitial:
            body.dictionary()->erase("assets");
            return body;
        case Schema::WebviewPrefetch:
            body.dictionary()->erase("cache_assets");
            return body;
        case Schema::WebviewAd:
            body.dictionary()->erase("webview");
            return body;
        case Schema::Fallback:
        case Schema::Unknown:
            break;
    }
    return Dictionary{{"status", 200}};  // no "code"
}

// What a post-install event must hold: the body key it travels under and its fields.
enum class Field { Text, Number, Integer };
// For a list event, the fields describe one entry of the list and not the list itself.
struct EventShape {
    std::string key;
    std::vector<std::pair<std::string, Field>> fields;
    bool list = false;  // a list of such events ("track_info")
};

// The keys are decoded paths, the same form handle() looks up. The order of the fields matters to
// callers, since fieldsProblem() reports the first one that does not fit.
const std::map<std::string, EventShape, std::less<>>& eventShapes() {
    static const std::map<std::string, EventShape, std::less<>> shapes = {
        {"/post-install-event/iap",
         {"iap",
          {{"localized-title", Field::Text},
           {"localized-description", Field::Text},
           {"price", Field::Number},
           {"currency", Field::Text},
           {"productID", Field::Text},
           {"receipt", Field::Text}}}},
        {"/post-install-event/misc-revenue",
         {"misc-revenue",
          {{"type", Field::Text},
           {"amount", Field::Number},
           {"currency", Field::Text},
           {"source", Field::Text}}}},
        {"/post-install-event/in-game-event",
         {"in-game-event",
          {{"type", Field::Text}, {"index", Field::Integer}, {"key", Field::Text}}}},
        {"/post-install-event/game-score",
         {"game-score", {{"score", Field::Number}, {"index", Field::Integer}}}},
        {"/post-install-event/in-game-currency",
         {"in-game-currency",
          {{"balance", Field::Number},
           {"in-game-currency", Field::Text},
           {"index", Field::Integer}}}},
        {"/post-install-event/tracking",
         {"track_info",
          {{"event_label", Field::Text},
           {"event_field", Field::Integer},
           {"main_level", Field::Integer},
           {"sub_level", Field::Integer},
           {"description", Field::Text},
           {"timestamp", Field::Integer},
           {"data_type", Field::Text}},
          true}},
    };
    return shapes;
}

std::string fieldsProblem(const Value& event, const EventShape& shape, const std::string& where) {
    if (!event.isDictionary()) return where + " is not an object";
    for (const auto& [name, kind] : shape.fields) {
        const Value* value = event.find(name);
        // The null test comes first, since find() gives a null pointer for an absent field and the
        // type checks would dereference it.
        const bool fits = value && (kind == Field::Text      ? value->isString()
                                    : kind == Field::Integer ? value->isInteger()
                                                             : value->isNumber());
        if (!fits)
            return where + " has no " + (kind == Field::Text ? "text" : "number") + " \"" + name +
                   "\"";
    }
    return "";
}

// Empty when `body` carries the event `path` expects (or `path` takes no event).
std::string eventProblem(const std::string& path, const std::string& body) {
    const auto shape = eventShapes().find(path);
    // Most API paths leave here, before any parsing, so their bodies need not be JSON at all.
    if (shape == eventShapes().end()) return "";
    const EventShape& expected = shape->second;
    const auto parsed = platform::json::parse(body);
    if (!parsed || !parsed->isDictionary()) return "the body is not a JSON object";
    const Value* event = parsed->find(expected.key);
    const std::string where = "\"" + expected.key + "\"";
    if (!event) return "no " + where;
    if (!expected.list) return fieldsProblem(*event, expected, where);
    // An empty list is refused as well, so a tracking report must hold at least one event.
    if (!event->isArray() || event->array()->empty()) return where + " is not a list of events";
    for (size_t i = 0; i < event->array()->size(); ++i) {
        // The index goes into the message to point at the bad entry: a first report without its
        // timestamp gives "track_info"[0] has no number "timestamp".
        std::string problem =
            fieldsProblem((*event->array())[i], expected, where + "[" + std::to_string(i) + "]");
        if (!problem.empty()) return problem;
    }
    return "";
}

// Carries the real Content-Type of a multipart request from the pre-routing handler to
// State::handle, which puts it back and leaves this header out of the record.
constexpr const char* kHiddenContentType = "X-Peer-Multipart-Content-Type";

// The replies queued for one path. next is the index of the reply to give; it stops at
// replies.size(), and from there the last reply repeats.
struct Script {
    std::vector<PuffinAPIReply> replies;
    size_t next = 0;
};

}  // namespace

PuffinAPIReply PuffinAPIReply::json(const platform::Value& body, int status) {
    PuffinAPIReply reply;
    reply.status = status;
    // A value that cannot be serialized is sent as the JSON text null, so the reply still has a
    // body that parses.
    reply.body = platform::json::serialize(body).value_or("null");
    return reply;
}

PuffinAPIReply PuffinAPIReply::valid(const std::string& path) {
    return json(validBody(schemaOf(path)));
}

PuffinAPIReply PuffinAPIReply::schemaMismatch(const std::string& path) {
    return json(mismatchBody(schemaOf(path)));
}

// The body is not delivered. Its 15 bytes set the length announced in the headers, which lets the
// client notice that the answer was cut short.
PuffinAPIReply PuffinAPIReply::dropped() {
    PuffinAPIReply reply;
    reply.body = "{\"status\": 200}";
    reply.dropConnection = true;
    return reply;
}

std::optional<std::string> PuffinAPIRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

std::optional<platform::Value> PuffinAPIRequest::json() const {
    return platform::json::parse(body);
}

// Lists the table's paths in sorted order, followed by the three web-view paths, which the table
// cannot hold because their version varies. The list is built once, on the first call.
const std::vector<std::string>& puffinAPIPaths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> all;
        for (const auto& [path, schema] : schemaTable())
            all.push_back(path);
        all.push_back("/webview/v2/prefetch");
        all.push_back("/webview/v2/reward/get");
        all.push_back("/webview/v2/interstitial/get");
        return all;
    }();
    return paths;
}

// Takes the path already decoded and without its query. With "POST", "/api/install", the app
// signature "secret" and the body "{}", the hashed text is "POST /api/install\nsecret\n{}"; the
// body enters byte for byte, so even a change of spacing alters the result.
std::string puffinAPISignature(const std::string& method,
                               const std::string& decodedPath,
                               const std::string& appSignature,
                               const std::string& body) {
    return platform::security::sha1Hex(method + " " + decodedPath + "\n" + appSignature + "\n" +
                                       body);
}

// What the public methods and the handler threads share. The members declared after the mutex are
// guarded by it, and so are started, port and host. stopping is atomic instead, because
// waitUntil() polls it without the lock.
struct PuffinAPIServer::State {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::atomic<bool> stopping{false};
    bool started = false;
    int port = -1;
    std::string host;

    mutable std::mutex mutex;
    std::map<std::string, Script> scripts;
    std::map<std::string, std::string> appSignatures;
    bool rejectBadSignatures = true;
    std::vector<PuffinAPIRequest> requests;
    std::function<void(const PuffinAPIRequest&)> observer;
    Dictionary configSettings;
    std::map<std::string, Responder> responders;

    void handle(const httplib::Request& req, httplib::Response& res);
    bool waitUntil(double deadline) const;
};

// Polls in short real sleeps instead of sleeping until the deadline, since a virtual clock moves
// only when it is advanced and stop() must be able to end the wait. Returns false when the server
// is stopping, even if the deadline has passed by then.
bool PuffinAPIServer::State::waitUntil(double deadline) const {
    while (platform::Clock::now() < deadline) {
        if (stopping) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !stopping;
}

// Runs on a worker thread, several at a time. The order is fixed: rebuild the request, check it,
// record it under the lock, then call out, wait and write the answer with the lock released.
void PuffinAPIServer::State::handle(const httplib::Request& req, httplib::Response& res) {
    PuffinAPIRequest request;
    request.method = req.method;
    // The target still has its escapes and query, which httplib's path does not.
    // "/api/%74rack?x=1" is recorded as path "/api/%74rack" and query "x=1".
    const std::string& target = req.target.empty() ? req.path : req.target;
    const size_t mark = target.find('?');
    request.path = target.substr(0, mark);
    // Without a "?" the query stays nullopt, while a bare trailing "?" records an empty string, so
    // the two can be told apart.
    if (mark != std::string::npos) request.query = target.substr(mark + 1);
    const std::string hidden =
        req.has_header(kHiddenContentType) ? req.get_header_value(kHiddenContentType) : "";
    for (const auto& [name, value] : req.headers) {
        if (name == kHiddenContentType) continue;
        const bool contentType = strcasecmp(name.c_str(), "Content-Type") == 0;
        // Puts the client's own Content-Type back in place of the substitute set before routing.
        request.headers.emplace_back(name, contentType && !hidden.empty() ? hidden : value);
    }
    request.body = req.body;
    request.receivedAt = platform::Clock::now();

    // Scripts and schemas go by the decoded path, as the signature does.
    const auto decodedPath = platform::percentUnescape(request.path);
    // A path whose escapes cannot be decoded is looked up as sent. Its signature is not computed,
    // so it counts as invalid.
    const std::string lookup = decodedPath.value_or(request.path);
    std::optional<PuffinAPIReply> reply;
    std::function<void(const PuffinAPIRequest&)> observe;
    Responder responder;
    bool reject = false;
    // Done before taking the lock, because parsing a large body there would hold up the other
    // handlers.
    request.eventProblem = eventProblem(lookup, request.body);
    {
        std::lock_guard lock(mutex);
        const auto app = appSignatures.find(request.header("X-Puffin-App").value_or(""));
        if (app != appSignatures.end() && decodedPath) {
            request.expectedSignature =
                puffinAPISignature(request.method, *decodedPath, app->second, request.body);
            // A missing header is an empty optional, which does not equal any string, so an
            // unsigned request fails here without a separate test.
            request.signatureValid =
                request.header("X-Puffin-Signature") == request.expectedSignature;
        }
        reject = rejectBadSignatures && !request.signatureValid;
        // Recorded with the results of both checks and before any delay, so a test can see a
        // request whose answer is still waiting. Refused requests are kept too.
        requests.push_back(request);
        observe = observer;
        auto script = scripts.find(lookup);
        // A request with a rejected signature does not use up a turn of the script.
        if (!reject && script != scripts.end() && !script->second.replies.empty()) {
            Script& s = script->second;
            // With three replies, successive requests read index 0, 1, 2, 2 and so on. The clamp
            // keeps the index in range once next has reached the size.
            reply = s.replies[std::min(s.next, s.replies.size() - 1)];
            if (s.next < s.replies.size()) ++s.next;
        }
        // The responder is copied, not called, so that it can run after the lock is released and
        // can survive being replaced meanwhile.
        if (!reply && !reject)
            if (auto found = responders.find(lookup); found != responders.end())
                responder = found->second;
        // A responder set for this path still wins, as its result overwrites this reply below.
        if (!reply && lookup == "/api/config" && !configSettings.empty())
            reply = PuffinAPIReply::json(Dictionary{{"status", 200}, {"response", configSettings}});
    }
    // Called without the lock, so an observer may use the server's own methods; the mutex is not
    // recursive and would deadlock otherwise.
    if (observe) observe(request);
    if (responder) reply = responder(request);

    // The signature outranks the event check, and both outrank a scripted reply: a badly signed,
    // malformed event gets 401, not 400.
    if (reject) {
        reply = PuffinAPIReply::json(
            Dictionary{{"code", 401}, {"status", 401}, {"message", "bad signature"}}, 401);
    } else if (!request.eventProblem.empty()) {
        reply = PuffinAPIReply::json(Dictionary{{"status", 400}, {"message", request.eventProblem}},
                                     400);
    } else if (!reply) {
        reply = schemaOf(lookup) == Schema::Unknown
                    ? PuffinAPIReply::json(Dictionary{{"code", 404}}, 404)
                    : PuffinAPIReply::valid(lookup);
    }
    // The delay runs from the time of arrival, so time spent in the observer or responder counts
    // towards it. The 401 and 400 replies have no delay and go out at once.
    if (reply->delay > 0 && !waitUntil(request.receivedAt + reply->delay)) {
        res.status = 503;
        return;
    }
    res.status = reply->status;
    for (const auto& [name, value] : reply->headers)
        res.set_header(name.c_str(), value);
    if (reply->dropConnection) {
        // The length is announced, then the provider gives up: the server closes the
        // connection with the body unsent.
        res.set_content_provider(std::max<size_t>(reply->body.size(), 1),
                                 reply->contentType.c_str(),
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    // A 204 with no body gets no content and no Content-Type. Any other status has its content
    // set, even when the body is empty.
    if (!reply->body.empty() || reply->status != 204)
        res.set_content(reply->body, reply->contentType.c_str());
}

PuffinAPIServer::PuffinAPIServer(std::string certificateChainPem, std::string privateKeyPem)
    : state_(std::make_shared<State>()) {
    // The callback loads the certificate and key into the TLS context. It keeps its own copies of
    // both strings, so the caller's may go away.
    state_->server = std::make_unique<httplib::SSLServer>(
        [chain = std::move(certificateChainPem), key = std::move(privateKeyPem)](SSL_CTX& ctx) {
            return useServerIdentity(ctx, chain, key);
        });
    // The handler keeps a plain pointer. State owns the server and the server owns the handler, so
    // a shared_ptr here would form a cycle and State would not be freed.
    auto* state = state_.get();
    // The server would parse a multipart body into its parts and keep no body; the peer
    // records bodies byte for byte, so the type is hidden until the body has been read.
    state_->server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        auto& headers = const_cast<httplib::Headers&>(req.headers);
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            if (strcasecmp(it->first.c_str(), "Content-Type") == 0 &&
                it->second.rfind("multipart/form-data", 0) == 0) {
                // Copied before the value is overwritten, as it is stored under the private header
                // afterwards. The loop ends right after the insertion, so the iterator is not used
                // on the changed container.
                const std::string original = it->second;
                it->second = "application/octet-stream";
                headers.emplace(kHiddenContentType, original);
                break;
            }
        }
        // Unhandled tells httplib to carry on with normal routing; Handled would end the request
        // here without reaching the handler.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Connections stay open between requests; a client slow to send after its handshake (a
    // loaded machine, the sanitizers) is still served.
    keepConnectionsAlive(*state_->server);
    auto handler = [state](const httplib::Request& req, httplib::Response& res) {
        state->handle(req, res);
    };
    // The pattern matches any path, so that unknown ones also reach handle() and are recorded
    // before their 404.
    state_->server->Get(".*", handler);
    state_->server->Post(".*", handler);
    state_->server->Put(".*", handler);
    state_->server->Delete(".*", handler);
    state_->server->Patch(".*", handler);
}

PuffinAPIServer::~PuffinAPIServer() {
    stop();
}

// The lock is held until port and host are set, so an early request waits in handle() for them.
// started is set before listening and is not cleared: after a failure later calls return -1, and
// after stop() they return the old port without serving again.
int PuffinAPIServer::start(uint16_t port, const std::string& host) {
    std::lock_guard lock(state_->mutex);
    if (state_->started) return state_->port;
    state_->started = true;
    const int bound = listenOnThread(*state_->server, state_->thread, port, host);
    if (bound < 0) return -1;
    state_->port = bound;
    state_->host = host;
    return bound;
}

// stopping is set first so that handlers waiting out a delay return; otherwise the join would last
// as long as the delay. The lock is dropped before stopServing() because running handlers may
// still need it. A stop() followed by the destructor gets here twice, so stopServing() has to
// accept a server that has already stopped.
void PuffinAPIServer::stop() {
    state_->stopping = true;
    int port = -1;
    {
        std::lock_guard lock(state_->mutex);
        port = state_->port;
    }
    stopServing(*state_->server, state_->thread, port);
}

int PuffinAPIServer::port() const {
    std::lock_guard lock(state_->mutex);
    return state_->port;
}

// Useful after a successful start(); before it the host is empty and the port is -1.
std::string PuffinAPIServer::baseURL() const {
    std::lock_guard lock(state_->mutex);
    return "https://" + state_->host + ":" + std::to_string(state_->port);
}

// Adds no slash, so pathAndQuery has to begin with one. The lock is left to baseURL(), since
// taking it here as well would deadlock.
std::string PuffinAPIServer::URLString(const std::string& pathAndQuery) const {
    return baseURL() + pathAndQuery;
}

void PuffinAPIServer::setAppSignature(const std::string& appId, const std::string& appSignature) {
    std::lock_guard lock(state_->mutex);
    state_->appSignatures[appId] = appSignature;
}

void PuffinAPIServer::setRejectBadSignatures(bool reject) {
    std::lock_guard lock(state_->mutex);
    state_->rejectBadSignatures = reject;
}

// Once the last setting is erased the map is empty, and handle() goes back to the default
// configuration body.
void PuffinAPIServer::setConfigSetting(const std::string& name, platform::Value value) {
    std::lock_guard lock(state_->mutex);
    if (value.isNull())
        state_->configSettings.erase(name);
    else
        state_->configSettings[name] = std::move(value);
}

void PuffinAPIServer::respond(const std::string& path, Responder responder) {
    std::lock_guard lock(state_->mutex);
    if (responder)
        state_->responders[path] = std::move(responder);
    else
        state_->responders.erase(path);
}

void PuffinAPIServer::serve(const std::string& path, PuffinAPIReply reply) {
    serveInTurn(path, {std::move(reply)});
}

// Replaces any earlier script for the path and starts again at its first reply. The path must be
// given decoded, since handle() looks scripts up that way.
void PuffinAPIServer::serveInTurn(const std::string& path, std::vector<PuffinAPIReply> replies) {
    std::lock_guard lock(state_->mutex);
    if (replies.empty()) {
        state_->scripts.erase(path);
        return;
    }
    state_->scripts[path] = Script{std::move(replies), 0};
}

void PuffinAPIServer::failThenServe(const std::string& path,
                                    int failures,
                                    PuffinAPIReply reply,
                                    std::optional<PuffinAPIReply> failure) {
    const PuffinAPIReply fail =
        failure ? *failure : PuffinAPIReply::json(Dictionary{{"status", 500}, {"code", 500}}, 500);
    // A negative count is treated as zero, which a direct cast to size_t would turn into a huge
    // one. Two failures make the list fail, fail, reply, and the script then repeats the reply.
    std::vector<PuffinAPIReply> replies(static_cast<size_t>(std::max(failures, 0)), fail);
    replies.push_back(std::move(reply));
    serveInTurn(path, std::move(replies));
}

// Returns a copy, so the caller can walk it while handlers go on adding requests.
std::vector<PuffinAPIRequest> PuffinAPIServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

namespace {
// Matches the path as sent or decoded: a request for "/api/%74rack" is found under that text and
// under "/api/track".
bool hasPath(const PuffinAPIRequest& request, const std::string& path) {
    return request.path == path || platform::percentUnescape(request.path) == path;
}
}  // namespace

std::vector<PuffinAPIRequest> PuffinAPIServer::requests(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<PuffinAPIRequest> matching;
    for (const auto& request : state_->requests)
        if (hasPath(request, path)) matching.push_back(request);
    return matching;
}

// Counted in place: tests poll this while hundreds of requests arrive, and copying every body
// under the lock would hold up the handlers recording them.
size_t PuffinAPIServer::requestCount(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<size_t>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                             [&](const auto& r) { return hasPath(r, path); }));
}

// Forgets the records only. Scripts keep their current turn, and signatures, settings and
// responders stay as set.
void PuffinAPIServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

// A handler that has already copied the old observer may still call it after this returns, so what
// it refers to must outlive the requests in progress. An empty function turns observing off.
void PuffinAPIServer::setRequestObserver(std::function<void(const PuffinAPIRequest&)> observer) {
    std::lock_guard lock(state_->mutex);
    state_->observer = std::move(observer);
}

}  // namespace peers
