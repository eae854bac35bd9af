/*
 * Serves files over HTTP or HTTPS from memory and from folders on disk, and acts out network
 * trouble on request: failures, cut connections, delays, redirect chains and loops. Each GET runs
 * through State::handle on httplib's threads, which records the request, settles on a failure or a
 * special path, and otherwise asks State::find for the file. The test's thread and those handlers
 * share one State, so its lists, maps and port are used under one mutex. The port and base URL
 * mean something only after start() has succeeded.
 */
#include "peers/puffin-api/PuffinAssetServer.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "peers/common/ServerConnections.h"
#include "peers/puffin-api/PeerServer.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"

namespace peers {

namespace {

// Goes by the text after the last dot of the whole path, case included: "/a/icon.png" gives
// "image/png", while "/a/icon.PNG" and "/v1.2/clip" (whose ending reads ".2/clip") fall through to
// the general binary type.
std::string contentTypeFor(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {".mp4", "video/mp4"},
        {".html", "text/html; charset=utf-8"},
        {".js", "application/javascript"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".json", "application/json"},
        {".txt", "text/plain"},
    };
    const auto dot = path.rfind('.');
    if (dot != std::string::npos) {
        auto it = types.find(path.substr(dot));
        if (it != types.end()) return it->second;
    }
    return "application/octet-stream";
}

struct File {
    platform::Data bytes;
    std::string contentType;
};

// Works one character at a time on the input, so the "&" of an entity it has just written is not
// escaped again.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The click trackers' paths: a chain of redirects to the address in "to", a loop, and the
// landing pages such chains end on. Answers whether `path` was one of them.
bool redirectOrLanding(const httplib::Request& req,
                       const std::string& path,
                       httplib::Response& res) {
    if (path.rfind("/redirect/", 0) == 0) {
        // The 10 skips "/redirect/". atoi gives 0 for text that is no number, which the check
        // below answers with 400.
        const int hops = std::atoi(path.c_str() + 10);
        const std::string to = req.has_param("to") ? req.get_param_value("to") : "";
        if (hops < 1 || to.empty()) {
            res.status = 400;
            res.set_content("a redirect needs a number of hops and \"to\"", "text/plain");
            return true;
        }
        // Counts down by one per answer: "/redirect/2?to=X" leads to "/redirect/1?to=X", and that
        // one to X, so the number is the count of redirects a client follows. The address arrives
        // decoded and must be escaped again for the next hop, or an "&" within it would end the
        // "to" parameter early.
        const std::string next = hops == 1 ? to
                                           : "/redirect/" + std::to_string(hops - 1) +
                                                 "?to=" + platform::percentEscape(to);
        res.status = 302;
        res.set_header("Location", next);
        return true;
    }
    if (path == "/loop/a" || path == "/loop/b") {
        res.status = 302;
        res.set_header("Location", path == "/loop/a" ? "/loop/b" : "/loop/a");
        return true;
    }
    if (path.rfind("/landing/", 0) == 0) {
        // The name comes from the request and lands in the page's markup, hence the escaping.
        const std::string name = htmlEscaped(path.substr(9));
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name +
                            "</title></head><body><h1>" + name + "</h1></body></html>",
                        "text/html; charset=utf-8");
        return true;
    }
    return false;
}

}  // namespace

struct PuffinAssetServer::State {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // Atomic because waitUntil reads it without the mutex while stop() sets it.
    std::atomic<bool> stopping{false};
    bool started = false;
    bool tls = false;
    int port = -1;
    std::string host;

    // Guards the members below as well as started, port and host. Mutable so that the const find
    // can lock it.
    mutable std::mutex mutex;
    std::map<std::string, File> files;
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    std::map<std::string, std::pair<int, int>> failures;  // path: count left, status
    std::vector<PuffinAssetRequest> requests;

    void handle(const httplib::Request& req, httplib::Response& res);
    std::optional<File> find(const std::string& path) const;
    // Sleeps in short steps so that stop() can break off a long delay; false means the server is
    // stopping.
    bool waitUntil(double deadline) const {
        while (platform::Clock::now() < deadline) {
            if (stopping) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !stopping;
    }
};

// Files from put() win over folders, and folders are tried in the order they were added; one that
// lacks the file passes the search on to the next. The "/" added to the prefix keeps "/clips" from
// matching "/clipsold/a.mp4". Returns a copy, so the caller can use the bytes after the lock is
// gone. Takes the mutex itself: don't call it with the lock held.
std::optional<File> PuffinAssetServer::State::find(const std::string& path) const {
    std::lock_guard lock(mutex);
    if (auto it = files.find(path); it != files.end()) return it->second;
    for (const auto& [prefix, folder] : folders) {
        if (path.rfind(prefix + "/", 0) != 0) continue;
        const std::string rest = path.substr(prefix.size() + 1);
        if (rest.empty() || rest.find("..") != std::string::npos) continue;
        if (auto bytes = platform::files::readData(folder / rest))
            return File{std::move(*bytes), contentTypeFor(path)};
    }
    return std::nullopt;
}

void PuffinAssetServer::State::handle(const httplib::Request& req, httplib::Response& res) {
    PuffinAssetRequest record{req.path, std::nullopt, platform::Clock::now()};
    if (req.has_header("Range")) record.range = req.get_header_value("Range");
    std::optional<std::pair<int, int>> failure;
    {
        // Recording and counting down share one lock, so that parallel requests for a path each
        // use up one failure. The lock ends before any delay or file lookup.
        std::lock_guard lock(mutex);
        requests.push_back(record);
        auto it = failures.find(req.path);
        if (it != failures.end() && it->second.first > 0) {
            --it->second.first;
            failure = it->second;
        }
    }
    std::string path = req.path;
    int status = 200;
    bool drop = false;
    // A planned failure goes before the special paths: a failing "/delay/..." path answers at
    // once, without its wait. Status 0 stands for a cut connection.
    if (failure) {
        status = failure->second;
        drop = status == 0;
    } else if (path.rfind("/status/", 0) == 0) {
        status = std::atoi(path.c_str() + 8);
    } else if (path.rfind("/drop/", 0) == 0) {
        drop = true;
    } else if (path.rfind("/delay/", 0) == 0) {
        // "/delay/1.5/clips/a.mp4" waits until 1.5 seconds after the request came in, then goes on
        // as "/clips/a.mp4". The record keeps the full path. Since this is one branch of the
        // chain, a "/status/" or "/drop/" after the delay is not acted on.
        const size_t slash = path.find('/', 7);
        const double seconds = std::atof(path.substr(7, slash - 7).c_str());
        if (slash == std::string::npos || !waitUntil(record.receivedAt + seconds)) {
            res.status = 503;
            return;
        }
        path = path.substr(slash);
    }
    // Comes after the failure check, so failThenServe works on redirects, landing pages and
    // trackers too.
    if (status == 200 && !drop && redirectOrLanding(req, path, res)) return;
    if (status == 200 && path.rfind("/track/", 0) == 0) {
        res.status = 204;  // a tracking URL: recorded, nothing to send
        return;
    }
    if (status != 200) {
        res.status = status;
        res.set_content("{\"status\": " + std::to_string(status) + "}", "application/json");
        return;
    }
    if (drop) {
        // Half of the announced body, then the connection closes.
        res.set_content_provider(4096, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;
                                     const std::string half(2048, 'x');
                                     sink.write(half.data(), half.size());
                                     return true;
                                 });
        return;
    }
    auto file = find(path);
    if (!file) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    res.set_content(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size(),
                    file->contentType);
}

PuffinAssetServer::PuffinAssetServer() : state_(std::make_shared<State>()) {
    state_->server = std::make_unique<httplib::Server>();
    // A plain pointer, since State owns the server and the server owns this handler: a shared_ptr
    // here would keep State alive for ever.
    auto* state = state_.get();
    keepConnectionsAlive(*state_->server);
    state_->server->Get(".*", [state](const httplib::Request& req, httplib::Response& res) {
        state->handle(req, res);
    });
}

PuffinAssetServer::PuffinAssetServer(std::string certificateChainPem, std::string privateKeyPem)
    : state_(std::make_shared<State>()) {
    state_->tls = true;
    state_->server = std::make_unique<httplib::SSLServer>(
        [chain = std::move(certificateChainPem), key = std::move(privateKeyPem)](SSL_CTX& ctx) {
            return useServerIdentity(ctx, chain, key);
        });
    auto* state = state_.get();
    keepConnectionsAlive(*state_->server);
    state_->server->Get(".*", [state](const httplib::Request& req, httplib::Response& res) {
        state->handle(req, res);
    });
}

PuffinAssetServer::~PuffinAssetServer() {
    stop();
}

// Listens once per object: a later call ignores its arguments and returns the stored port, which
// is -1 if the first attempt failed.
int PuffinAssetServer::start(uint16_t port, const std::string& host) {
    std::lock_guard lock(state_->mutex);
    if (state_->started) return state_->port;
    state_->started = true;
    const int bound = listenOnThread(*state_->server, state_->thread, port, host);
    if (bound < 0) return -1;
    state_->port = bound;
    state_->host = host;
    return bound;
}

void PuffinAssetServer::stop() {
    // Set first, so that delayed requests give up with 503 instead of holding up the stop.
    state_->stopping = true;
    int port = -1;
    {
        // Only the port is read under the lock. Handlers still running need the mutex to finish,
        // so it must be free during stopServing.
        std::lock_guard lock(state_->mutex);
        port = state_->port;
    }
    stopServing(*state_->server, state_->thread, port);
}

int PuffinAssetServer::port() const {
    std::lock_guard lock(state_->mutex);
    return state_->port;
}

std::string PuffinAssetServer::baseURL() const {
    std::lock_guard lock(state_->mutex);
    return std::string(state_->tls ? "https://" : "http://") + state_->host + ":" +
           std::to_string(state_->port);
}

std::string PuffinAssetServer::URLString(const std::string& path) const {
    // baseURL() locks the mutex, which is not recursive, so no lock may be taken here.
    return baseURL() + path;
}

// Replaces an earlier file of the same path. The path is compared whole with the request's, so it
// needs its leading "/"; a given content type overrides the one from the ending.
void PuffinAssetServer::put(const std::string& path,
                            platform::Data bytes,
                            std::optional<std::string> contentType) {
    std::lock_guard lock(state_->mutex);
    state_->files[path] = File{std::move(bytes), contentType.value_or(contentTypeFor(path))};
}

void PuffinAssetServer::serveFolder(const std::string& prefix,
                                    const std::filesystem::path& folder) {
    std::lock_guard lock(state_->mutex);
    state_->folders.emplace_back(prefix, folder);
}

// With 2 and 503, the first two requests for the path get 503 and the third is served. A new call
// for the same path replaces what is left of the old count.
void PuffinAssetServer::failThenServe(const std::string& path, int failures, int status) {
    std::lock_guard lock(state_->mutex);
    state_->failures[path] = {failures, status};
}

std::vector<PuffinAssetRequest> PuffinAssetServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

// Counts exact paths since the last clearRequests(), failed requests included; a delayed one
// counts under its "/delay/..." path.
size_t PuffinAssetServer::requestCount(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    size_t count = 0;
    for (const auto& request : state_->requests)
        if (request.path == path) ++count;
    return count;
}

void PuffinAssetServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

}  // namespace peers
