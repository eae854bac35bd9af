/*
 * Answers HTTP or HTTPS requests from scripts set by path, and records the requests.
 * State::handle() is the one way in: it records the request, picks a handler, the next response in
 * turn or a file under the root, and sends the result, late or in pieces if the response says so.
 * The public methods change or copy the same State under its mutex, while handlers and the
 * observer run without it and may call back into the server. serveCatalogue() and the other
 * ready-made services are built from such scripts. URLs are usable only after start(), which
 * settles the port.
 */
#include "peers/adserver/AdServer.h"

#include "peers/common/ServerConnections.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"

namespace peers {

// The body is cleared so that the redirect goes out without content, whatever a new response
// starts with.
AdServerResponse AdServerResponse::redirectTo(std::string location, int status) {
    AdServerResponse response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    response.body.clear();
    return response;
}

AdServerResponse AdServerResponse::failure(int status) {
    AdServerResponse response;
    response.status = status;
    response.body = "failure";
    return response;
}

// Header names are compared without regard to case, as HTTP asks. When a name occurs more than
// once, the first one stored is returned.
std::optional<std::string> AdServerRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

namespace {

// What one path answers: either `handler`, which wins when set, or `responses` in turn. `next` is
// the index of the response to give next; it stops at the size of the list, and from then on the
// last response repeats.
struct Script {
    std::vector<AdServerResponse> responses;
    size_t next = 0;
    std::function<AdServerResponse(const AdServerRequest&)> handler;
};

// A content type for a served file, by its extension.
std::string contentTypeForFile(const std::filesystem::path& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "application/javascript"},
        {".json", "application/json"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".gif", "image/gif"},
        {".txt", "text/plain; charset=utf-8"},
        {".mp4", "video/mp4"},
        {".xml", "application/xml"},
    };
    // The extension is matched exactly, case included, so "a.PNG" and a name without an extension
    // are both served as plain bytes.
    auto found = types.find(path.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

// The file under `root` that `path` names, when it is a regular file and the path stays inside
// the root.
std::optional<std::filesystem::path> fileUnder(const std::filesystem::path& root,
                                               const std::string& path) {
    // Without a root no file is served at all; the path must be absolute, as request paths are.
    if (root.empty() || path.empty() || path[0] != '/') return std::nullopt;
    std::filesystem::path relative;
    std::stringstream segments(path.substr(1));
    std::string segment;
    while (std::getline(segments, segment, '/')) {
        if (segment == "..") return std::nullopt;
        // Empty and "." segments are dropped, so "/a//b/./c" names a/b/c under the root, while a
        // ".." anywhere refuses the whole path. "/" leaves nothing and is refused below.
        if (segment.empty() || segment == ".") continue;
        relative /= segment;
    }
    if (relative.empty()) return std::nullopt;
    std::filesystem::path file = root / relative;
    // The overload with an error code returns false for a missing file, where the other one could
    // throw out of the request handler.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

}  // namespace

struct AdServer::State {
    // Has to be declared before `server`: members are initialised in this order, and the reference
    // is bound to what the holder owns.
    std::unique_ptr<httplib::Server> serverHolder;
    httplib::Server& server;
    bool tls = false;

    explicit State(std::unique_ptr<httplib::Server> made, bool isTLS)
        : serverHolder(std::move(made)), server(*serverHolder), tls(isTLS) {}
    std::thread thread;
    // Atomic because waitUntil() reads it without the mutex while stop() sets it from another
    // thread.
    std::atomic<bool> stopping{false};
    bool started = false;
    int port = -1;
    std::string host;

    // Guards the fields below as well as `started`, `port` and `host`. It is not recursive, so
    // code that holds it must not call the public methods that lock it.
    mutable std::mutex mutex;
    std::map<std::string, Script> scripts;
    std::filesystem::path root;
    std::vector<AdServerRequest> requests;
    std::function<void(const AdServerRequest&)> observer;

    void handle(const httplib::Request& req, httplib::Response& res);
    // Waits until the clock passed `deadline`; false when the server stops first.
    bool waitUntil(double deadline) const;
};

bool AdServer::State::waitUntil(double deadline) const {
    // Polls in steps of 2 ms so that stop() is noticed soon, however far away the deadline is.
    while (platform::Clock::now() < deadline) {
        if (stopping) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !stopping;
}

void AdServer::State::handle(const httplib::Request& req, httplib::Response& res) {
    AdServerRequest request;
    request.method = req.method;
    // The raw target is preferred because it still has the query and its escapes. Scripts are
    // therefore matched against the path as the client wrote it: "/a%20b" is not the script "/a
    // b".
    const std::string& target = req.target.empty() ? req.path : req.target;
    const size_t mark = target.find('?');
    request.path = target.substr(0, mark);
    if (mark != std::string::npos) request.query = target.substr(mark + 1);
    for (const auto& [name, value] : req.headers)
        request.headers.emplace_back(name, value);
    request.body = req.body;
    // Taken before any script runs, since a response's delay is counted from here.
    request.receivedAt = platform::Clock::now();

    std::optional<AdServerResponse> answer;
    std::optional<std::filesystem::path> file;
    std::function<void(const AdServerRequest&)> observe;
    std::function<AdServerResponse(const AdServerRequest&)> handler;
    {
        // Recording the request and choosing its answer are one step under the lock, so two
        // requests at once for the same path take different turns. The observer and the handler
        // are only copied here and are called after the lock is gone.
        std::lock_guard lock(mutex);
        requests.push_back(request);
        observe = observer;
        auto script = scripts.find(request.path);
        if (script != scripts.end() && script->second.handler) {
            handler = script->second.handler;
        } else if (script != scripts.end() && !script->second.responses.empty()) {
            Script& s = script->second;
            // For two responses the index goes 0, 1, 1, ...: `next` climbs to 2 and stays, and the
            // smaller of it and 1 is used. The response is copied, so the script keeps its own for
            // later requests.
            answer = s.responses[std::min(s.next, s.responses.size() - 1)];
            if (s.next < s.responses.size()) ++s.next;
        } else {
            // Files come last: a script for the same path hides the file.
            file = fileUnder(root, request.path);
        }
    }
    // The observer runs before the handler and before any delay, when the request is already
    // recorded. Neither call may be made under the mutex: the catalogue's handlers call baseURL(),
    // which locks it again.
    if (observe) observe(request);
    if (handler) answer = handler(request);

    if (!answer) {
        if (file) {
            std::ifstream in(*file, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            res.status = 200;
            res.set_content(bytes.str(), contentTypeForFile(*file).c_str());
        } else {
            res.status = 404;
            res.set_content("not found", "text/plain");
        }
        return;
    }
    // The time a handler took is part of the delay. A request received at 10.0 with a delay of 0.5
    // is answered from 10.5 on, even if its handler ran for 0.2. If the server stops during the
    // wait, the client gets a 503.
    if (answer->delay > 0 && !waitUntil(request.receivedAt + answer->delay)) {
        res.status = 503;
        return;
    }
    res.status = answer->status;
    for (const auto& [name, value] : answer->headers)
        res.set_header(name.c_str(), value);
    if (answer->chunkSize > 0 && !answer->body.empty()) {
        // The body moves into shared storage because the library asks for the pieces after this
        // function has returned, when `answer` is gone.
        auto body = std::make_shared<const std::string>(std::move(answer->body));
        const size_t chunk = answer->chunkSize;
        const double interval = answer->chunkInterval;
        // The time the latest piece was due. It advances by whole intervals instead of being read
        // from the clock again, so a slow write does not push back the pieces after it: with 0.1
        // they are due at 0, 0.1, 0.2 and so on.
        auto next = std::make_shared<double>(platform::Clock::now());
        auto piece = [this, body, chunk, interval, next](size_t offset, httplib::DataSink& sink) {
            // Reached when the length was not announced: only done() tells the client that the
            // body is complete.
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            // The first piece goes out at once. Returning false when the server stops breaks off
            // the response, so the client sees a cut transfer and not a short but complete one.
            if (offset > 0 && interval > 0) {
                *next += interval;
                if (!waitUntil(*next)) return false;
            }
            // The last piece is what remains: 10 bytes in chunks of 4 go out as 4, 4 and 2.
            const size_t size = std::min(chunk, body->size() - offset);
            return sink.write(body->data() + offset, size);
        };
        // With an unknown length the body uses chunked transfer coding and has no Content-Length;
        // otherwise the full size is announced up front. The pieces and their timing are the same.
        if (answer->lengthUnknown) {
            res.set_chunked_content_provider(
                answer->contentType,
                [piece](size_t offset, httplib::DataSink& sink) { return piece(offset, sink); });
        } else {
            res.set_content_provider(body->size(), answer->contentType,
                                     [piece](size_t offset, size_t, httplib::DataSink& sink) {
                                         return piece(offset, sink);
                                     });
        }
        return;
    }
    // A 204 has no content, so with an empty body it also gets no content type. Any other status
    // gets one even when its body is empty.
    if (!answer->body.empty() || answer->status != 204)
        res.set_content(answer->body, answer->contentType.c_str());
}

namespace {

// The server's certificate chain and key into its TLS context.
bool useIdentity(SSL_CTX& ctx, const TLSIdentity& identity) {
    using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
    BioPtr chain(BIO_new_mem_buf(identity.certificateChainPem.data(),
                                 static_cast<int>(identity.certificateChainPem.size())),
                 BIO_free);
    bool first = true;
    // Reads one certificate after another until the PEM text has no more. The server's own must
    // come first and its issuers after it.
    while (X509* certificate = PEM_read_bio_X509(chain.get(), nullptr, nullptr, nullptr)) {
        const int ok = first ? SSL_CTX_use_certificate(&ctx, certificate)
                             : SSL_CTX_add1_chain_cert(&ctx, certificate);
        // Both calls above take a reference of their own, so this one is given back whether they
        // succeeded or not.
        X509_free(certificate);
        if (ok != 1) return false;
        first = false;
    }
    if (first) return false;
    BioPtr keyBio(BIO_new_mem_buf(identity.privateKeyPem.data(),
                                  static_cast<int>(identity.privateKeyPem.size())),
                  BIO_free);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
    if (!key) return false;
    const int ok = SSL_CTX_use_PrivateKey(&ctx, key);
    EVP_PKEY_free(key);
    // The last check makes sure that the key belongs to the first certificate; a mismatched pair
    // fails here and not in a client's handshake.
    return ok == 1 && SSL_CTX_check_private_key(&ctx) == 1;
}

std::unique_ptr<httplib::Server> makeServer(const std::optional<TLSIdentity>& identity) {
    if (!identity) return std::make_unique<httplib::Server>();
    // The identity is copied into the callback, which then does not depend on the caller's object.
    return std::make_unique<httplib::SSLServer>(
        [identity = *identity](SSL_CTX& ctx) { return useIdentity(ctx, identity); });
}

}  // namespace

AdServer::AdServer(std::optional<TLSIdentity> identity)
    : state_(std::make_shared<State>(makeServer(identity), identity.has_value())) {
    // A plain pointer is enough in the handlers: the server that keeps them is owned by this same
    // State. A shared pointer would make State own itself, and it would never be freed.
    auto* state = state_.get();
    // Connections stay open between requests, as a real server's do; a new one is handed over
    // by the kernel only once its first bytes have arrived.
    peers::keepConnectionsAlive(state_->server);
    // A callback set here replaces the library's default one, so the defaults are applied by hand
    // before the extra option.
    state_->server.set_socket_options([](int sock) {
        httplib::default_socket_options(sock);
        const int seconds = 5;
        ::setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
    });
    auto handler = [state](const httplib::Request& req, httplib::Response& res) {
        state->handle(req, res);
    };
    // Each of these routes takes all paths, and the choice is made in handle(). Scripts can so be
    // added or changed while the server runs, and they do not look at the method; a handler that
    // cares checks it itself.
    state_->server.Get(".*", handler);
    state_->server.Post(".*", handler);
    state_->server.Put(".*", handler);
    state_->server.Delete(".*", handler);
    state_->server.Patch(".*", handler);
    state_->server.Options(".*", handler);
}

AdServer::~AdServer() {
    stop();
}

// Port 0 lets the system choose a free one. The return value is the bound port, or -1 when binding
// fails. The lock is held to the end, so a request that arrives early waits in handle() until
// start() returns.
int AdServer::start(uint16_t port, const std::string& host) {
    std::lock_guard lock(state_->mutex);
    // Only the first call binds. A later one returns the stored port, which is still -1 if that
    // first attempt failed.
    if (state_->started) return state_->port;
    state_->started = true;
    // Answers go out as headers then body; without this, small writes wait for delayed ACKs.
    state_->server.set_tcp_nodelay(true);
    const int bound = port == 0 ? state_->server.bind_to_any_port(host)
                                : (state_->server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) return -1;
    state_->port = bound;
    state_->host = host;
    // The socket is already bound, so the port is known before the thread runs, and a client may
    // use it as soon as start() returns.
    state_->thread = std::thread([state = state_.get()] { state->server.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!state_->server.is_running() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void AdServer::stop() {
    // Set before anything else so that delayed and chunked answers leave waitUntil() and their
    // threads can finish.
    state_->stopping = true;
    int port = -1;
    {
        // Only the port is read under the lock. Holding it any longer could block a request that
        // still needs it to finish, and with it the shutdown.
        std::lock_guard lock(state_->mutex);
        port = state_->port;
    }
    peers::stopServing(state_->server, state_->thread, port);
}

int AdServer::port() const {
    std::lock_guard lock(state_->mutex);
    return state_->port;
}

std::string AdServer::baseURL() const {
    std::lock_guard lock(state_->mutex);
    // Before a successful start() the host is empty and the port is -1, so callers ask for the URL
    // when they need it and do not keep an early one.
    return std::string(state_->tls ? "https://" : "http://") + state_->host + ":" +
           std::to_string(state_->port);
}

std::string AdServer::URLString(const std::string& pathAndQuery) const {
    return baseURL() + pathAndQuery;
}

void AdServer::serve(const std::string& path, AdServerResponse response) {
    serveInTurn(path, {std::move(response)});
}

// Replaces whatever the path had, a handler included, and begins again at the first response.
void AdServer::serveInTurn(const std::string& path, std::vector<AdServerResponse> responses) {
    std::lock_guard lock(state_->mutex);
    // An empty list removes the script; the path then falls back to a file under the root, or to a
    // 404.
    if (responses.empty()) {
        state_->scripts.erase(path);
        return;
    }
    state_->scripts[path] = Script{std::move(responses), 0, nullptr};
}

void AdServer::failThenServe(const std::string& path,
                             int failures,
                             AdServerResponse response,
                             AdServerResponse failure) {
    // Two failures give the list failure, failure, response, and as the last entry repeats, the
    // path keeps working from the third request on. A negative count is taken as none.
    std::vector<AdServerResponse> responses(std::max(failures, 0), failure);
    responses.push_back(std::move(response));
    serveInTurn(path, std::move(responses));
}

void AdServer::serveWith(const std::string& path,
                         std::function<AdServerResponse(const AdServerRequest&)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[path] = Script{{}, 0, std::move(handler)};
}

// Splits a form body into its pairs, in order and with duplicates kept. "a=1&&b" gives a with "1"
// and b with an empty value. Text that cannot be unescaped is kept as it came.
std::vector<std::pair<std::string, std::string>> AdServer::formFields(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::stringstream pairs(body);
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        const std::string key = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        fields.emplace_back(platform::percentUnescape(key).value_or(key),
                            platform::percentUnescape(value).value_or(value));
    }
    return fields;
}

void AdServer::serveOAuth2TokenEndpoint(const std::string& path, std::optional<double> expiresIn) {
    // Shared and atomic: the handler may run on several threads at once, and it is copied for each
    // request, yet all copies must count together.
    auto issued = std::make_shared<std::atomic<int>>(0);
    serveWith(path, [issued, expiresIn](const AdServerRequest& request) {
        std::map<std::string, std::string> form;
        // emplace() keeps the first value when a field is sent twice.
        for (auto& [key, value] : formFields(request.body))
            form.emplace(key, value);
        auto field = [&form](const std::string& key) {
            auto found = form.find(key);
            return found == form.end() ? std::string() : found->second;
        };
        AdServerResponse response;
        response.contentType = "application/json";
        // A missing field is reported before a wrong grant type. Refused requests return before
        // the counter, so they use up no token number.
        if (request.method != "POST" || field("grant_type").empty() || field("client_id").empty() ||
            field("refresh_token").empty()) {
            response.status = 400;
            response.body = R"({"error": "invalid_request"})";
            return response;
        }
        if (field("grant_type") != "refresh_token") {
            response.status = 400;
            response.body = R"({"error": "unsupported_grant_type"})";
            return response;
        }
        // The number makes every token of this endpoint new, and the rest shows which refresh
        // token it came from: "r1" gives "at-1-r1", then "at-2-r1".
        const int n = ++*issued;
        std::string token = "at-" + std::to_string(n) + "-";
        for (char c : field("refresh_token")) {
            // The token goes into JSON written by hand below, so quotes and backslashes are
            // escaped and control characters are dropped.
            if (c == '"' || c == '\\') token += '\\';
            if (static_cast<unsigned char>(c) >= 0x20) token += c;
        }
        response.body = "{\"access_token\": \"" + token + "\", \"token_type\": \"Bearer\"";
        if (expiresIn) {
            // A stream prints 3600 as "3600", where std::to_string would write "3600.000000".
            std::ostringstream seconds;
            seconds << *expiresIn;
            response.body += ", \"expires_in\": " + seconds.str();
        }
        response.body += "}";
        return response;
    });
}

// Files are looked up on each request, so a new root counts from the next one on, also for the
// catalogue's creatives.
void AdServer::setFileRoot(std::filesystem::path root) {
    std::lock_guard lock(state_->mutex);
    state_->root = std::move(root);
}

std::vector<AdServerRequest> AdServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<AdServerRequest> AdServer::requests(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<AdServerRequest> matching;
    for (const auto& request : state_->requests)
        if (request.path == path) matching.push_back(request);
    return matching;
}

size_t AdServer::requestCount(const std::string& path) const {
    return requests(path).size();
}

// Forgets the records only; scripts keep their place in their lists of responses.
void AdServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

// An empty function turns observing off. A request that is already in handle() may have copied the
// old observer and can still call it after this returns.
void AdServer::setRequestObserver(std::function<void(const AdServerRequest&)> observer) {
    std::lock_guard lock(state_->mutex);
    state_->observer = std::move(observer);
}

}  // namespace peers

namespace peers {

namespace {

// The search goes on behind the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty; the callers pass literals.
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The first value of `key` in a query, unescaped.
std::string queryValue(const std::optional<std::string>& query, const std::string& key) {
    if (!query) return "";
    std::stringstream pairs(*query);
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
        const size_t equals = pair.find('=');
        if (pair.substr(0, equals) != key) continue;
        const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        // Each plus becomes a space before the escapes are resolved, so that an escaped plus
        // survives: "a+b%2Bc" gives "a b+c".
        return platform::percentUnescape(replaceAll(value, "+", " ")).value_or(value);
    }
    return "";
}

// Copies a value of any depth and fills in the server's URL in its texts. Dictionary keys, numbers
// and other values are taken over unchanged.
platform::Value substituted(const platform::Value& value, const std::string& server) {
    if (value.string()) return replaceAll(*value.string(), "{server}", server);
    if (const platform::Array* array = value.array()) {
        platform::Array out;
        for (const platform::Value& element : *array)
            out.push_back(substituted(element, server));
        return out;
    }
    if (const platform::Dictionary* dictionary = value.dictionary()) {
        platform::Dictionary out;
        for (const auto& [key, element] : *dictionary)
            out[key] = substituted(element, server);
        return out;
    }
    return value;
}

}  // namespace

// requests() returns a copy, so its elements can be moved out without touching the server's
// record. The pings keep the order in which they arrived.
std::vector<AdServerRequest> AdServer::mediationPings() const {
    std::vector<AdServerRequest> pings;
    for (AdServerRequest& request : requests()) {
        for (const char* path : kMediationPingPaths)
            if (request.path == path) {
                pings.push_back(std::move(request));
                // Needed for more than speed: the request has been moved away, so its path must
                // not be compared again.
                break;
            }
    }
    return pings;
}

void AdServer::serveBadAdReports() {
    serveWith(kBadAdReportPath, [](const AdServerRequest& request) {
        AdServerResponse response;
        response.contentType = "application/json";
        if (request.method != "POST") {
            response.status = 405;
            response.body = R"({"error": "a report is posted"})";
            return response;
        }
        auto body = platform::json::parse(request.body);
        // The one thing asked of a report is an object with a text under "debugHeader"; other keys
        // are accepted and ignored.
        const platform::Value* text = body ? body->find("debugHeader") : nullptr;
        if (!text || !text->string()) {
            response.status = 400;
            response.body = R"({"error": "a report is {\"debugHeader\": text}"})";
            return response;
        }
        response.body = R"({"received": true})";
        return response;
    });
}

// Selects by method alone, so posts that were answered with 400 are in the list too.
std::vector<AdServerRequest> AdServer::badAdReports() const {
    std::vector<AdServerRequest> reports;
    for (AdServerRequest& request : requests(kBadAdReportPath))
        if (request.method == "POST") reports.push_back(std::move(request));
    return reports;
}

// Registers the scripts for the whole ad service. It may be called before start(), because the
// handlers ask for the server's URL on each request.
void AdServer::serveCatalogue(AdCatalogue catalogue) {
    // One unchanging copy is shared by the handlers and lives as long as one of them does, so they
    // read it without a lock.
    auto shared = std::make_shared<const AdCatalogue>(std::move(catalogue));
    AdServer* server = this;  // the handlers run on the server's threads, which stop() joins
    // Reads the creative anew each time, so an edited file shows at once. A unit without a
    // creative asks for "/", which fileUnder() refuses, and so ends as a 404.
    auto creativeText = [server](const AdCatalogueUnit& unit) -> std::optional<std::string> {
        std::filesystem::path root;
        {
            // Held only to copy the root: baseURL() further down takes the same lock.
            std::lock_guard lock(server->state_->mutex);
            root = server->state_->root;
        }
        auto file = fileUnder(root, "/" + unit.creative);
        if (!file) return std::nullopt;
        std::ifstream in(*file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string text = replaceAll(bytes.str(), "{server}", server->baseURL());
        text = replaceAll(std::move(text), "{rewardType}", unit.rewardType);
        return replaceAll(std::move(text), "{rewardAmount}", unit.rewardAmount);
    };
    // The kind and the unit travel in the query, so one path records both: for "home" the click
    // URL ends in "/hads/track?kind=click&unit=home".
    auto trackingURLs = [server](const std::string& unit) {
        const std::string escaped = platform::percentEscape(unit);
        return std::make_pair(server->URLString("/hads/track?kind=impression&unit=" + escaped),
                              server->URLString("/hads/track?kind=click&unit=" + escaped));
    };

    serveWith("/hads/sdk/config.js", [server, shared](const AdServerRequest&) {
        const std::string base = server->baseURL();
        platform::Dictionary constants;
        for (const auto& [name, value] : shared->constants)
            constants[name] = substituted(value, base);
        platform::Dictionary units;
        for (const auto& [name, unit] : shared->units) {
            // The page is told only how to answer for a unit. Creative, status and headers stay
            // here and take effect when the ad itself is fetched.
            platform::Dictionary entry{{"answer", unit.answer}};
            if (unit.errors) entry["errors"] = *unit.errors;
            if (unit.scenario) entry["scenario"] = *unit.scenario;
            units[name] = std::move(entry);
        }
        platform::Dictionary config{{"server", base}, {"constants", constants}, {"units", units}};
        AdServerResponse response;
        response.contentType = "application/javascript";
        response.body = "window.HSDK_CONFIG = " +
                        platform::json::serialize(platform::Value(config)).value_or("{}") + ";\n";
        return response;
    });

    serveWith("/hads/ad", [server, shared, creativeText,
                           trackingURLs](const AdServerRequest& request) {
        // A request without a slot name gives an empty text here and is served like any unlisted
        // unit.
        const std::string name = queryValue(request.query, "slotname");
        const AdCatalogueUnit& unit = shared->unitFor(name);
        AdServerResponse response;
        // Tested before the creative because a mediation unit needs none; looking for one first
        // would turn it into a 404.
        if (unit.mediation) {
            response.status = unit.status;
            response.contentType = "application/json";
            response.body =
                platform::json::serialize(substituted(*unit.mediation, server->baseURL()))
                    .value_or("{}");
            response.headers.emplace_back("x-hsdk-mediation", "1");
            for (const auto& header : unit.headers)
                response.headers.push_back(header);
            return response;
        }
        auto creative = creativeText(unit);
        if (!creative) return AdServerResponse::failure(404);
        response.status = unit.status;
        response.contentType = unit.contentType;
        response.body = *creative;
        // Tracking uses the name that was asked for, even when the entry came from "*", so
        // unlisted units can still be told apart in the records.
        const auto [impression, click] = trackingURLs(name);
        response.headers.emplace_back("x-hsdk-tracking-urls", impression);
        response.headers.emplace_back("x-hsdk-click-tracking-urls", click);
        for (const auto& [header, value] : unit.headers)
            response.headers.emplace_back(header, replaceAll(value, "{server}", server->baseURL()));
        return response;
    });

    serveWith("/hads/ad/direct",
              [server, shared, creativeText, trackingURLs](const AdServerRequest& request) {
                  const std::string name = queryValue(request.query, "slotname");
                  const AdCatalogueUnit& unit = shared->unitFor(name);
                  auto creative = creativeText(unit);
                  if (!creative) return AdServerResponse::failure(404);
                  const auto [impression, click] = trackingURLs(name);
                  platform::Dictionary ad{
                      {"ad_html", *creative},
                      {"ad_base_url",
                       server->URLString("/hads/ad?slotname=" + platform::percentEscape(name))},
                      {"impression_urls", platform::Array{impression}},
                      {"click_urls", platform::Array{click}},
                  };
                  // Applied last, so the catalogue can replace the keys above as well as add
                  // others.
                  for (const auto& [key, value] : unit.ad)
                      ad[key] = substituted(value, server->baseURL());
                  AdServerResponse response;
                  response.contentType = "application/json";
                  response.body = platform::json::serialize(platform::Value(ad)).value_or("{}");
                  return response;
              });

    {
        AdServerResponse large;
        large.contentType = "application/octet-stream";
        large.body.resize(kLargeMediaBytes);
        // A pattern that can be recomputed from the position. 7 * i alone would repeat every 256
        // bytes; i / 4096 shifts each block by one, so byte 0 is 0 and byte 4096 is 1, and a
        // misplaced block differs from its neighbour.
        for (size_t i = 0; i < large.body.size(); ++i)
            large.body[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
        large.headers.emplace_back("Content-Disposition",
                                   "attachment; filename=\"precache-large.bin\"");
        // The first chunk is sent at once and the later ones wait for their turn, so n chunks take
        // at least n - 1 intervals.
        large.chunkSize = kLargeMediaChunkBytes;
        large.chunkInterval = kLargeMediaChunkInterval;
        serve("/hads/media/large.bin", std::move(large));
    }

    // Tracking and report paths need no content: handle() has recorded the request by the time
    // this answer goes out, and the tests of a ping read the record.
    AdServerResponse noContent;
    noContent.status = 204;
    noContent.body.clear();
    serve("/hads/track", noContent);
    // The status reports of purchase ads and the conversion pings of purchases.
    serve("/hads/iap/report", noContent);
    serve("/adpage/conversion/", noContent);
    for (const char* path : kMediationPingPaths)
        serve(path, noContent);
    serveBadAdReports();

    // The advertiser's landing page the creatives link to, whatever its query says where the
    // click came from; its other pages are files under "/hads/landing/".
    serveWith("/hads/landing", [server](const AdServerRequest&) {
        std::filesystem::path root;
        {
            std::lock_guard lock(server->state_->mutex);
            root = server->state_->root;
        }
        // The bare path names a folder, which fileUnder() does not serve, so its index page is
        // fetched by name.
        auto file = fileUnder(root, "/hads/landing/index.html");
        if (!file) return AdServerResponse::failure(404);
        std::ifstream in(*file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        AdServerResponse response;
        response.contentType = "text/html; charset=utf-8";
        response.body = bytes.str();
        return response;
    });

    // The three MRAID scripts: one implementation with its placement filled in.
    const std::string folder = "/hads/static/mad/sdk/native/mraid/v2/";
    const std::pair<const char*, const char*> variants[] = {
        {"mraid_app_banner.js", "inline"},
        {"mraid_app_expanded_banner.js", "inline"},
        {"mraid_app_interstitial.js", "interstitial"},
    };
    for (const auto& [file, placement] : variants) {
        // The expanded banner shares the placement "inline" with the plain banner and differs only
        // in the state it starts in. The name is made a std::string to compare texts and not
        // pointers.
        const std::string initialState =
            std::string(file) == "mraid_app_expanded_banner.js" ? "expanded" : "default";
        // The texts are copied into the handler, which runs long after this loop and its variables
        // are gone.
        serveWith(folder + file, [server, folder, placement = std::string(placement),
                                  initialState](const AdServerRequest&) {
            std::filesystem::path root;
            {
                std::lock_guard lock(server->state_->mutex);
                root = server->state_->root;
            }
            auto file = fileUnder(root, folder + "mraid.js");
            if (!file) return AdServerResponse::failure(404);
            std::ifstream in(*file, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            AdServerResponse response;
            response.contentType = "application/javascript";
            response.body = replaceAll(replaceAll(bytes.str(), "{placementType}", placement),
                                       "{initialState}", initialState);
            return response;
        });
    }
}

}  // namespace peers
