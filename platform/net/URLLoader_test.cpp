/*
 * Exercises the URL loader end to end against servers on the loopback interface, which run on
 * threads of their own. Most tests start a load, run the main loop until it ends, then compare the
 * recorded delegate calls, as lines such as "send /ok" or "fail -1002", with the expected list.
 * Delegates are called on the main queue, so nothing arrives while the main loop stands still, and
 * the tests rely on that to read recorders without locks. Cookies, credentials and registered
 * protocols are shared by the whole process, so tests that add credentials or protocols, and the
 * cookie test, remove them again.
 */
#include "platform/net/URLLoader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLProtocol.h"
#include "platform/testing/FileLoadWatch.h"
#include "platform/testing/HostileServer.h"

namespace platform::net {
namespace {

// A loopback HTTP server with the answers the tests need.
class TestServer {
  public:
    TestServer() {
        server_.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) {
            hits_++;
            lastXTest_ = req.get_header_value("X-Test");
            res.set_content("hello", "text/plain; charset=UTF-8");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        // Together these form a chain of three hops: /r1 to /r2, /r2 to the relative "r3", which
        // resolves against /r2 to /r3, and /r3 to /ok. The relative Location is deliberate, since
        // a loader that used it verbatim would have no URL to fetch.
        server_.Get("/r1", redirectTo(302, "/r2"));
        server_.Get("/r2", redirectTo(301, "r3"));
        server_.Get("/r3", redirectTo(307, "/ok"));
        server_.Get("/scheme", redirectTo(302, "market://details?id=7"));
        server_.Get("/to-file", redirectTo(302, "file:///etc/passwd"));
        server_.Get("/loop", redirectTo(302, "/loop"));
        // Registered for POST only, and /method for GET only, so the answer "GET:" can come only
        // from a request that changed its method on the way.
        server_.Post("/see-other", redirectTo(303, "/method"));
        server_.Get("/method", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + ":" + req.body, "text/plain");
        });
        server_.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            // The offset counts the bytes already written, so it picks the next piece: 0 gives
            // "one", 3 gives "two", 6 gives "six", and 9 ends the answer as "onetwosix". No length
            // is announced, as the answer is chunked.
            res.set_chunked_content_provider(
                "text/plain", [](size_t offset, httplib::DataSink& sink) {
                    if (offset >= 9) {
                        sink.done();
                        return true;
                    }
                    sink.write(offset == 0 ? "one" : offset == 3 ? "two" : "six", 3);
                    return true;
                });
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(big(), "application/octet-stream");
        });
        server_.Get("/closed", [](const httplib::Request&, httplib::Response& res) {
            // Announces 100 bytes but delivers 10: the second call comes with offset 10 and
            // returns false, so the client sees the connection end 90 bytes short.
            res.set_content_provider(100, "text/plain",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // drops the connection
                                         sink.write("0123456789", 10);
                                         return true;
                                     });
        });
        server_.Get("/counter", [this](const httplib::Request&, httplib::Response& res) {
            // The number grows with each request that reaches the server, so a repeated number in
            // a test means the answer came from the cache. /nostore draws on the same counter.
            res.set_content(std::to_string(++counter_), "text/plain");
        });
        server_.Get("/nostore", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::to_string(++counter_), "text/plain");
        });
        server_.Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=abc; Path=/");
            res.set_content("set", "text/plain");
        });
        // A text answer the server compresses in whichever encoding the request offers.
        server_.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on the server's threads while the test reads the value from its own,
            // hence the lock here and in the getter.
            std::lock_guard lock(mutex_);
            lastAcceptEncoding_ = req.get_header_value("Accept-Encoding");
            res.set_content(page(), "text/html");
        });
        server_.Get("/echo-cookie", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        server_.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            // The handler is held until release(), so the client has sent its request whole and
            // gets not even a status line.
            waitForRelease();
            res.set_content("late", "text/plain");
        });
        server_.Post("/hang", [this](const httplib::Request&, httplib::Response& res) {
            waitForRelease();
            res.set_content("late", "text/plain");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 // The first call delivers "first" at once; the next
                                                 // one, at offset 5, blocks until release(). A test
                                                 // thus has a load that stands still in the middle of
                                                 // its body.
                                                 if (offset == 0) {
                                                     sink.write("first", 5);
                                                     return true;
                                                 }
                                                 waitForRelease();
                                                 sink.write("second", 6);
                                                 sink.done();
                                                 return true;
                                             });
        });
        server_.Get("/private", [](const httplib::Request& req, httplib::Response& res) {
            // "reader:secret"
            if (req.get_header_value("Authorization") == "Basic cmVhZGVyOnNlY3JldA==") {
                res.set_content("the page", "text/plain");
                return;
            }
            // A missing and a wrong credential get the same 401; the header names the scheme and
            // the realm "ads" that the client reports in its challenge.
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"ads\", charset=\"UTF-8\"");
            res.set_content("who?", "text/plain");
        });
        server_.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.body.size()), "text/plain");
        });
        // One request per connection, so that stopping the server never waits on an idle one.
        server_.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
        });
        // The port is bound before the thread starts, so url() has its number as soon as the
        // constructor returns. Port choice is left to the system, which lets test servers run side
        // by side.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Returns only once the server runs, so that neither a first request nor the destructor's
        // stop() can come too early.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestServer() {
        // Must come first: a handler still blocked in waitForRelease() would keep the server's
        // thread from ending, and join() would wait for ever.
        release();
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    static const std::string& big() {
        static const std::string body = [] {
            std::string s(5 * 1024 * 1024, '\0');
            // The letter depends on the position and on the 4096-byte block, so lost or swapped
            // neighbouring blocks show up in a comparison. For i = 1 it is 7, 'h'; for i = 4096 it
            // is (28672 + 1) % 26 = 21, 'v'.
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
            return s;
        }();
        return body;
    }
    void release() {
        // The flag is set under the mutex so that a handler between testing it and going to sleep
        // can't miss the wake-up. It is not set back: later requests to /hang or /slow pass
        // straight through.
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // Counts arrivals and is not lowered when a handler goes on, so it tells how many requests
    // have reached the wait, not how many are blocked now.
    int waiting() const { return waiting_; }
    int hits() const { return hits_; }
    std::string lastXTest() const {
        std::lock_guard lock(mutex_);
        return lastXTest_;
    }
    std::string lastAcceptEncoding() const {
        std::lock_guard lock(mutex_);
        return lastAcceptEncoding_;
    }
    static const std::string& page() {
        static const std::string body = [] {
            // Many near-identical lines, a little over 20000 bytes, make a body that is plainly
            // worth compressing.
            std::string s = "<html><body>";
            for (int i = 0; s.size() < 20000; ++i)
                s += "<p>line " + std::to_string(i) + "</p>";
            return s + "</body></html>";
        }();
        return body;
    }

  private:
    static httplib::Server::Handler redirectTo(int status, std::string location) {
        // The status and location are copied into the handler, which outlives this call. The
        // "moved" body lets a test see that a refused redirect's body isn't delivered.
        return [status, location](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", location);
            res.set_content("moved", "text/plain");
        };
    }
    void waitForRelease() {
        // Counted before blocking, so a test can wait for waiting() == 1 and know that the request
        // is in the handler's hands.
        waiting_++;
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping too, so a release that came earlier isn't missed
        // and a spurious wake-up doesn't let the handler go on.
        cv_.wait(lock, [this] { return released_; });
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Mutable because the const getters lock it.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    // Atomic because handlers change these counts on server threads while the test's thread may
    // read them without the mutex.
    std::atomic<int> waiting_{0};
    std::atomic<int> hits_{0};
    std::atomic<int> counter_{0};
    std::string lastXTest_;
    std::string lastAcceptEncoding_;
};

URLRequest request(const std::string& url) {
    // The result of parse() is used unchecked, so callers must pass text that parses as a URL.
    return URLRequest(*URL::parse(url));
}

// A loopback server that sends raw answers, one a connection in turn (the last one again once
// they run out), each after the request's head arrived; every connection is closed after its
// answer.
class RawServer {
  public:
    // The list must not be empty: the thread picks an answer by size() - 1, which would wrap for
    // zero. The thread starts last, when the listener and the answers are in place.
    explicit RawServer(std::vector<std::string> answers) : answers_(std::move(answers)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address holds port 0, so bind() takes a free port, and getsockname() writes the
        // chosen one back into the same structure for port_ to read.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback socket";
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (size_t served = 0;; ++served) {
                const int fd = accept(listener_, nullptr, nullptr);
                // accept() fails once the destructor has shut the listener down; that is how the
                // loop ends.
                if (fd < 0) return;
                std::string head;
                char buffer[4096];
                // The head may arrive in several pieces, so reading goes on until the blank line
                // that ends it. A peer that closes early breaks the loop too, and the answer is
                // still tried.
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    head.append(buffer, static_cast<size_t>(n));
                }
                // The index stops at the last answer: with five answers, the eighth connection
                // (served = 7) gets min(7, 4) = 4.
                const std::string& answer = answers_[std::min(served, answers_.size() - 1)];
                // Without MSG_NOSIGNAL, writing to a connection the client has already closed
                // would raise SIGPIPE and end the whole test program.
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(fd);
            }
        });
    }
    ~RawServer() {
        // The order matters: shutdown() wakes the blocked accept(), join() waits until the thread
        // has stopped using the descriptor, and only then is it closed. Closing first could hand
        // the same number to another socket while the thread still used it.
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    std::vector<std::string> answers_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Writes down every call as a line, checking each comes on the main thread.
class Recorder : public URLLoaderDelegate {
  public:
    // One line a call, except that neighbouring data calls share a single "data", so the expected
    // lists don't depend on how the network cuts up a body.
    std::vector<std::string> events;
    std::string body;
    std::optional<HTTPURLResponse> response;
    std::optional<Error> error;
    // Set by both the finishing and the failing call; it is what load() waits for.
    bool ended = false;
    // Asked for redirects only, not for the first request. Returning false refuses the redirect.
    std::function<bool(const URLRequest&)> allowRedirect = [](const URLRequest&) { return true; };
    bool vetoCache = false;
    // Runs after the piece has been added to body, so a callback that cancels the load leaves that
    // piece recorded.
    std::function<void(URLLoader&)> onData;

    std::optional<URLRequest> willSendRequest(
        URLLoader&,
        const URLRequest& r,
        const std::optional<HTTPURLResponse>& redirect) override {
        check();
        // The first request comes without a redirect response, and each hop after it with the
        // response that caused it.
        if (!redirect) {
            events.push_back("send " + r.url.path());
            return r;
        }
        events.push_back("redirect " + std::to_string(redirect->statusCode()) + " " +
                         r.url.absoluteString().substr(r.url.absoluteString().find(r.url.path())));
        // The line is written before the decision, so a refused redirect appears in events as
        // well.
        if (!allowRedirect(r)) return std::nullopt;
        return r;
    }
    void didReceiveResponse(URLLoader&, const HTTPURLResponse& r) override {
        check();
        events.push_back("response " + std::to_string(r.statusCode()));
        response = r;
        // A new response starts a new body, so body holds what came after the latest response.
        body.clear();
    }
    void didReceiveData(URLLoader& loader, const Data& data) override {
        check();
        // Looking at the last event needs a non-empty list; the "send" line written at the start
        // of the load provides it.
        if (events.back() != "data") events.push_back("data");
        body += data.toString();
        if (onData) onData(loader);
    }
    std::optional<CachedURLResponse> willCacheResponse(URLLoader&,
                                                       const CachedURLResponse& c) override {
        check();
        // Recorded before the veto, so "cache" means that the loader asked, not that the answer
        // was kept.
        events.push_back("cache");
        if (vetoCache) return std::nullopt;
        return c;
    }
    void didFinishLoading(URLLoader&) override {
        check();
        events.push_back("finish");
        ended = true;
    }
    void didFailWithError(URLLoader&, const Error& e) override {
        check();
        events.push_back("fail " + std::to_string(e.code));
        error = e;
        ended = true;
    }

  private:
    // Each call runs this before it sets ended, so the closing call itself passes and any call
    // after it fails the test. The checks don't stop the test, so the remaining events are still
    // recorded.
    void check() {
        EXPECT_TRUE(Queue::main()->isCurrent());
        EXPECT_FALSE(ended) << "a call after the load ended";
    }
};

std::shared_ptr<Recorder> load(const URLRequest& r, std::shared_ptr<Recorder> recorder = nullptr) {
    if (!recorder) recorder = std::make_shared<Recorder>();
    // The returned loader is dropped here: a load runs to its end without the caller keeping hold
    // of it.
    URLLoader::start(r, recorder);
    // Runs the main loop on the calling thread, since the delegate's calls arrive there. After 20
    // seconds without an end the test is marked failed, yet the recorder is still returned,
    // holding whatever came by then.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return recorder->ended; }, 20));
    return recorder;
}

using Events = std::vector<std::string>;

TEST(URLLoader, CallsTheDelegateInOrder) {
    TestServer server;
    struct Case {
        const char* path;
        Events events;
        std::string body;
    };
    // A 404 is an ordinary answer that finishes without an error, but it isn't offered to the
    // cache. On the redirect chain the delegate sees a single response, the last one, and a single
    // "cache".
    const Case cases[] = {
        {"/ok", {"send /ok", "response 200", "data", "cache", "finish"}, "hello"},
        {"/missing", {"send /missing", "response 404", "data", "finish"}, "nope"},
        {"/chunked", {"send /chunked", "response 200", "data", "cache", "finish"}, "onetwosix"},
        {"/r1",
         {"send /r1", "redirect 302 /r2", "redirect 301 /r3", "redirect 307 /ok", "response 200",
          "data", "cache", "finish"},
         "hello"},
    };
    for (const auto& c : cases) {
        auto r = load(request(server.url(c.path)));
        EXPECT_EQ(r->events, c.events) << c.path;
        EXPECT_EQ(r->body, c.body) << c.path;
    }
    auto ok = load(request(server.url("/ok")));
    EXPECT_EQ(ok->response->MIMEType(), "text/plain");
    // The server sends "charset=UTF-8"; the loader reports the name in lower case, and MIMEType()
    // leaves the parameter out.
    EXPECT_EQ(ok->response->textEncodingName(), "utf-8");
    EXPECT_EQ(ok->response->url().path(), "/ok");
}

TEST(URLLoader, StartedHereTheFirstRequestIsAskedBeforeStartReturns) {
    TestServer server;
    // On the delegate queue: asked at once, then the load goes on as any other, a redirect too.
    auto here = std::make_shared<Recorder>();
    URLLoader::startHere(request(server.url("/r1")), here);
    // Checked before the main loop runs, so the call can only have been made inside startHere().
    EXPECT_EQ(here->events, Events{"send /r1"});
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return here->ended; }, 20));
    EXPECT_EQ(here->events,
              (Events{"send /r1", "redirect 302 /r2", "redirect 301 /r3", "redirect 307 /ok",
                      "response 200", "data", "cache", "finish"}));
    EXPECT_EQ(here->body, "hello");

    // Refused at once: nothing more comes.
    struct Refuser : Recorder {
        std::optional<URLRequest> willSendRequest(URLLoader&,
                                                  const URLRequest&,
                                                  const std::optional<HTTPURLResponse>&) override {
            // Doesn't go through the base class, so the line reads "refused" and ended stays
            // false; a later "finish" or "fail" would be appended and seen.
            events.push_back("refused");
            return std::nullopt;
        }
    };
    auto refuser = std::make_shared<Refuser>();
    URLLoader::startHere(request(server.url("/ok")), refuser);
    // Nothing marks the end of a refused load, so the loop simply runs for 0.2 seconds to let any
    // stray call arrive.
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(refuser->events, Events{"refused"});

    // Elsewhere than on the delegate queue: asked there, later, as start does.
    auto elsewhere = std::make_shared<Recorder>();
    // The thread is joined before the check, and the main loop hasn't run since, so an empty list
    // proves the question was queued for the main queue and not asked on the foreign thread.
    std::thread([&] { URLLoader::startHere(request(server.url("/ok")), elsewhere); }).join();
    EXPECT_TRUE(elsewhere->events.empty());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return elsewhere->ended; }, 20));
    EXPECT_EQ(elsewhere->events, (Events{"send /ok", "response 200", "data", "cache", "finish"}));
}

// Answers credential challenges from a script and writes each one down.
class Authenticator : public Recorder {
  public:
    // The script, one answer for each challenge in order. A challenge beyond its end makes at()
    // throw instead of being answered by chance.
    std::vector<ChallengeAnswer> answers;
    std::vector<AuthenticationChallenge> challenges;
    bool useStorage = true;

    // Returning true is what gets the challenges delivered here; the plain Recorder doesn't
    // override it and is asked nothing.
    bool handlesAuthenticationChallenges(URLLoader&) override { return true; }
    bool shouldUseCredentialStorage(URLLoader&) override { return useStorage; }
    void didReceiveAuthenticationChallenge(URLLoader&,
                                           const AuthenticationChallenge& challenge,
                                           std::function<void(ChallengeAnswer)> answer) override {
        EXPECT_TRUE(Queue::main()->isCurrent());
        // The count in the line tells a first challenge, 0, from one that follows a refused
        // credential, 1.
        events.push_back("challenge " + std::to_string(challenge.previousFailureCount));
        challenges.push_back(challenge);
        // The challenge was just added, so size() - 1 is its own index: the first one takes
        // answers[0]. The answer and the callback are copied into the detached thread, which may
        // outlive this call.
        const ChallengeAnswer next = answers.at(challenges.size() - 1);
        // Answered from another thread, as a delegate asking a person would.
        std::thread([answer, next] { answer(next); }).detach();
    }
};

TEST(URLLoader, CredentialChallengesAreOfferedAndAnswered) {
    TestServer server;
    // The storage belongs to the whole process; a credential left in it would be proposed, and the
    // checks for an empty proposal would fail.
    CredentialStorage::shared().removeAll();
    // The persistence decides what is stored: None is used for this load only, while ForSession
    // puts the credential in the storage once it has been accepted.
    const Credential wrong{"reader", "guess", CredentialPersistence::None};
    const Credential right{"reader", "secret", CredentialPersistence::ForSession};
    using D = ChallengeDisposition;

    // A refused credential makes a second challenge that names it; the right one gets the page
    // and stays in the storage for the session.
    auto first = std::make_shared<Authenticator>();
    first->answers = {{D::UseCredential, wrong}, {D::UseCredential, right}};
    load(request(server.url("/private")), first);
    // A retry with a credential isn't a new "send": the delegate is asked about the request once,
    // however many challenges follow. The 401 answers in between aren't delivered as responses
    // either.
    EXPECT_EQ(first->events, (Events{"send /private", "challenge 0", "challenge 1", "response 200",
                                     "data", "cache", "finish"}));
    EXPECT_EQ(first->body, "the page");
    ASSERT_EQ(first->challenges.size(), 2u);
    const ProtectionSpace& space = first->challenges[0].protectionSpace;
    EXPECT_EQ(space.host, "127.0.0.1");
    EXPECT_EQ(space.realm, "ads");
    EXPECT_EQ(space.authenticationMethod, kAuthenticationMethodHTTPBasic);
    EXPECT_EQ(first->challenges[0].failureResponse->statusCode(), 401);
    // The storage is empty at this point, so the first challenge has nothing to propose; the
    // second proposes the credential that was just refused.
    EXPECT_FALSE(first->challenges[0].proposedCredential);
    EXPECT_EQ(first->challenges[1].proposedCredential, wrong);
    EXPECT_EQ(CredentialStorage::shared().defaultCredentialForProtectionSpace(space), right);

    // The storage's credential is proposed, and used by default.
    auto second = std::make_shared<Authenticator>();
    // The answer carries no credential of its own; default handling takes the proposed one, which
    // the first load left in the storage.
    second->answers = {{D::PerformDefaultHandling, {}}};
    load(request(server.url("/private")), second);
    EXPECT_EQ(second->challenges.at(0).proposedCredential, right);
    EXPECT_EQ(second->body, "the page");

    // A delegate that handles nothing gets the page from the storage too, unless it keeps its
    // load away from the storage.
    EXPECT_EQ(load(request(server.url("/private")))->body, "the page");

    // Continuing without credential makes the 401 the answer; cancelling fails the load.
    struct Case {
        ChallengeAnswer answer;
        Events events;
    };
    const Case cases[] = {
        {{D::ContinueWithoutCredential, {}},
         {"send /private", "challenge 0", "response 401", "data", "finish"}},
        {{D::CancelAuthenticationChallenge, {}},
         {"send /private", "challenge 0",
          "fail " + std::to_string(kURLErrorUserCancelledAuthentication)}},
        {{D::PerformDefaultHandling, {}},  // without the storage: nothing to use
         {"send /private", "challenge 0", "response 401", "data", "finish"}},
    };
    for (const auto& c : cases) {
        auto r = std::make_shared<Authenticator>();
        r->answers = {c.answer};
        // The right credential is still in the storage here. Keeping the load away from it is what
        // turns default handling into a plain 401.
        r->useStorage = false;
        load(request(server.url("/private")), r);
        EXPECT_EQ(r->events, c.events);
        // A cancelled challenge ends in an error with no response, so there is no body to compare.
        if (c.answer.disposition != D::CancelAuthenticationChallenge) {
            EXPECT_EQ(r->body, "who?");
        }
    }
    // With the storage emptied, the same plain load that got the page above gets the 401, so the
    // page did come from the stored credential.
    CredentialStorage::shared().removeAll();
    auto plain = load(request(server.url("/private")));
    EXPECT_EQ(plain->response->statusCode(), 401);
}

TEST(URLLoader, UploadProgressCountsTheWholeBody) {
    TestServer server;
    class Uploader : public Recorder {
      public:
        std::vector<std::array<int64_t, 3>> progress;
        void didSendBodyData(URLLoader&, int64_t part, int64_t total, int64_t expected) override {
            // Checked here again because this call doesn't pass through the recorder's own check.
            EXPECT_TRUE(Queue::main()->isCurrent());
            progress.push_back({part, total, expected});
        }
    };
    {
        auto uploader = std::make_shared<Uploader>();
        URLRequest r = request(server.url("/upload"));
        r.httpMethod = "POST";
        // A body of 3 MiB, the beginning of the 5 MiB pattern, gives the transfer room to report
        // its progress in several steps.
        r.body = Data::fromString(TestServer::big().substr(0, 3 * 1024 * 1024));
        r.headers.set("Content-Type", "application/octet-stream");
        load(r, uploader);
        // The server answers with the number of bytes it received, here "3145728".
        EXPECT_EQ(uploader->body, std::to_string(3 * 1024 * 1024));
        ASSERT_FALSE(uploader->progress.empty());
        int64_t sum = 0;
        for (const auto& [part, total, expected] : uploader->progress) {
            // Each report carries the size of its own part, the running total and the whole size.
            // Parts of 1 MiB and then 2 MiB, say, must come with totals of 1 MiB and 3 MiB, so no
            // part is skipped or counted twice.
            sum += part;
            EXPECT_EQ(total, sum);
            EXPECT_EQ(expected, 3 * 1024 * 1024);
        }
        EXPECT_EQ(sum, 3 * 1024 * 1024);
    }
}

TEST(URLLoader, RefusedRedirectDeliversTheRedirectResponse) {
    TestServer server;
    auto refuser = std::make_shared<Recorder>();
    // Lets /r1 go on to /r2 and stops the next hop, so the 301 that /r2 sent becomes the final
    // response. Its "moved" body isn't delivered: the list has no "data".
    refuser->allowRedirect = [](const URLRequest& r) { return r.url.path() != "/r3"; };
    load(request(server.url("/r1")), refuser);
    EXPECT_EQ(refuser->events, (Events{"send /r1", "redirect 302 /r2", "redirect 301 /r3",
                                       "response 301", "finish"}));
    // The header comes as the server sent it, "r3", not resolved to a full URL. The lower-case
    // name also shows that the lookup ignores case.
    EXPECT_EQ(refuser->response->valueForHeader("location"), "r3");

    // A redirect out of HTTP, refused as a click tracker does, ends with the redirect answer.
    auto other = std::make_shared<Recorder>();
    // rfind() with position 0 tests for a prefix, so both "http" and "https" pass and "market"
    // doesn't.
    other->allowRedirect = [](const URLRequest& r) { return r.url.scheme().rfind("http", 0) == 0; };
    load(request(server.url("/scheme")), other);
    EXPECT_EQ(other->events, (Events{"send /scheme", "redirect 302 market://details?id=7",
                                     "response 302", "finish"}));

    // Accepted, it has nowhere to go.
    auto accepted = load(request(server.url("/scheme")));
    EXPECT_EQ(accepted->events.back(), "fail -1002");

    auto loop = load(request(server.url("/loop")));
    EXPECT_EQ(loop->events.back(), "fail -1007");
    // One "send", twenty redirects offered to the delegate, one failure: 22 lines. The redirect
    // after the twentieth fails the load without asking the delegate.
    EXPECT_EQ(loop->events.size(), 1u + 20u + 1u);

    // 303 after a POST: the next request is a GET without the body.
    auto post = request(server.url("/see-other"));
    post.httpMethod = "POST";
    post.body = Data::fromString("a=1");
    post.setValueForHeader("Content-Type", "application/x-www-form-urlencoded");
    auto seeOther = load(post);
    // /method echoes the method, a colon and the body; nothing after the colon means that the body
    // was dropped along with the POST.
    EXPECT_EQ(seeOther->body, "GET:");
}

TEST(URLLoader, FailuresNameTheFailingURL) {
    // A port nobody listens on: bound, never listening.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose, and getsockname() below tells which. The socket stays open
    // through the loop, so no other program can take the port and answer on it.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

    TestServer server;
    // Each URL fails at another stage: connecting, finding the host (the .invalid domain is
    // reserved and doesn't resolve), choosing a protocol, and in the middle of a body.
    const std::pair<std::string, int64_t> cases[] = {
        {refused, kURLErrorCannotConnectToHost},
        {"http://nowhere.invalid/x", kURLErrorCannotFindHost},
        {"ftp://127.0.0.1/x", kURLErrorUnsupportedURL},
        {server.url("/closed"), kURLErrorNetworkConnectionLost},
    };
    for (const auto& [url, code] : cases) {
        auto r = load(request(url));
        // An ASSERT, since the lines below reach into the error.
        ASSERT_TRUE(r->error) << url;
        EXPECT_EQ(r->error->domain, "NSURLErrorDomain");
        EXPECT_EQ(r->error->code, code) << url;
        // Both keys hold the URL as text, in the form the request gave it.
        EXPECT_EQ(r->error->userInfo.at("NSErrorFailingURLStringKey"), Value(url));
        EXPECT_EQ(r->error->userInfo.at("NSErrorFailingURLKey"), Value(url));
    }
    close(fd);
}

TEST(URLLoader, TimesOutOnTheClockWithoutWaitingForIt) {
    Clock::useVirtual();
    TestServer server;
    auto r = std::make_shared<Recorder>();
    auto req = request(server.url("/hang"));
    req.timeoutInterval = 30;
    URLLoader::start(req, r);
    // The clock may move only once the request is in the server's hands; before that, the test
    // would time something other than a silent server.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.waiting() == 1; }, 10));
    // The loader holds back the virtual clock while the server has the request.
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return r->ended; }, 0.3));
    // 29 seconds are still within the 30 allowed; the next 2 make 31 and end the load. Nothing
    // else could end it, as the server isn't released before its destructor.
    Clock::advance(29);
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return r->ended; }, 0.2));
    Clock::advance(2);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return r->ended; }, 10));
    EXPECT_EQ(r->events, (Events{"send /hang", "fail -1001"}));
}

TEST(URLLoader, NothingArrivesAfterCancel) {
    TestServer server;
    // Before anything was delivered.
    auto early = std::make_shared<Recorder>();
    // Cancelled before the main loop has had a turn, so even the "send" question, which start()
    // queues for the main queue, must not come.
    URLLoader::start(request(server.url("/ok")), early)->cancel();
    // In the middle of the body, from the delegate.
    auto middle = std::make_shared<Recorder>();
    middle->onData = [](URLLoader& loader) { loader.cancel(); };
    URLLoader::start(request(server.url("/slow")), middle);
    // The piece is recorded and the load cancelled within one delegate call, so by the time this
    // wait ends the cancel has happened.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return middle->body == "first"; }, 10));
    // Lets the server write "second", which must not reach the delegate of the cancelled load.
    server.release();
    // A later load on the same queue shows everything before it was delivered.
    auto after = load(request(server.url("/ok")));
    EXPECT_TRUE(early->events.empty());
    // Neither "finish" nor "fail" follows: cancelling is silent, and ended stays false.
    EXPECT_EQ(middle->events, (Events{"send /slow", "response 200", "data"}));
    EXPECT_EQ(middle->body, "first");
}

// An upload sent whole and waiting for its answer, cancelled: libcurl reports the transfer's
// progress once more while it lets the handle go, which must find the transfer still there.
TEST(URLLoader, AnUploadCancelledWhileItsAnswerIsAwaitedEndsQuietly) {
    TestServer server;
    auto upload = std::make_shared<Recorder>();
    URLRequest posted = request(server.url("/hang"));
    posted.httpMethod = "POST";
    posted.body = Data::fromString("e=view");
    auto loader = URLLoader::start(posted, upload);
    // The server's handler runs only after the whole request has been read, so at this point the
    // body has been sent and only the answer is outstanding.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.waiting() == 1; }, 10));
    loader->cancel();
    // Frees the handler so that the server can write its late answer while the load after it runs;
    // the cancelled one must not notice.
    server.release();
    auto after = load(request(server.url("/ok")));
    EXPECT_EQ(upload->events, (Events{"send /hang"}));
}

// Main-queue loads share the main loop's sockets; the others run on the network thread. Many
// of each at once all end whole, each in its own order.
TEST(URLLoader, ManyLoadsAtOnceOnTheMainLoopAndTheNetworkThread) {
    TestServer server;
    std::vector<std::pair<std::string, std::shared_ptr<Recorder>>> mainLoads;
    // Twelve loads: /big once, /ok for 3, 6 and 9, /chunked for 1, 4, 7 and 10, and /r1 for 2, 5,
    // 8 and 11. The main loop doesn't run in between, so all of them are pending together.
    for (int i = 0; i < 12; ++i) {
        const std::string path = i == 0       ? "/big"
                                 : i % 3 == 0 ? "/ok"
                                 : i % 3 == 1 ? "/chunked"
                                              : "/r1";
        auto recorder = std::make_shared<Recorder>();
        URLLoader::start(request(server.url(path)), recorder);
        mainLoads.emplace_back(path, recorder);
    }
    // Counted up on the serial queue and read on the main thread, hence atomic. The callbacks hold
    // references to this function's locals, which is why the wait below covers them as well as the
    // recorders.
    std::atomic<int> elsewhere{0};
    auto queue = Queue::serial("test.elsewhere");
    for (int i = 0; i < 4; ++i)
        sendAsynchronousRequest(request(server.url(i == 0 ? "/big" : "/ok")), queue,
                                [&, i](const auto&, const Data& data, const auto& error) {
                                    EXPECT_FALSE(error);
                                    EXPECT_EQ(data.size(), i == 0 ? TestServer::big().size() : 5u);
                                    ++elsewhere;
                                });
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return elsewhere == 4 && std::all_of(mainLoads.begin(), mainLoads.end(),
                                                 [](const auto& l) { return l.second->ended; });
        },
        20));
    for (const auto& [path, r] : mainLoads) {
        EXPECT_EQ(r->events.back(), "finish") << path;
        const std::string expected = path == "/big"       ? TestServer::big()
                                     : path == "/chunked" ? "onetwosix"
                                                          : "hello";
        // Compared inside EXPECT_TRUE so that a mismatch names the path without printing two
        // strings of 5 MiB.
        EXPECT_TRUE(r->body == expected) << path;
    }
}

TEST(URLLoader, LargeBodiesArriveWhole) {
    TestServer server;
    auto r = load(request(server.url("/big")));
    EXPECT_EQ(r->events.back(), "finish");
    // The server announces the length of this body, and the response reports it.
    EXPECT_EQ(r->response->expectedContentLength(), static_cast<int64_t>(TestServer::big().size()));
    EXPECT_EQ(r->body.size(), TestServer::big().size());
    EXPECT_TRUE(r->body == TestServer::big());
}

// Answers come compressed in gzip or deflate only: those any server makes cheaply, where
// brotli at a server's default quality cost far more time than the transfer.
TEST(URLLoader, AsksForGzipOrDeflateAndDeliversTheDecodedBody) {
    TestServer server;
    auto r = load(request(server.url("/page")));
    EXPECT_EQ(r->events.back(), "finish");
    EXPECT_EQ(server.lastAcceptEncoding(), "gzip, deflate");
    // The header still names the encoding on the wire, while body already holds the decoded text.
    // Code that decoded by this header again would spoil the body.
    EXPECT_EQ(r->response->valueForHeader("Content-Encoding"), "gzip");
    EXPECT_TRUE(r->body == TestServer::page());
}

// Answers for one host name that can't be resolved, so any answer from that host is known to come
// from here. The reply, "answer for " followed by the path, arrives from another thread, and
// seenHeader keeps the X-Test value of the latest request taken.
class Interceptor : public URLProtocol {
  public:
    std::string seenHeader;
    bool canHandle(const URLRequest& r) override { return r.url.host() == "intercepted.invalid"; }
    void startLoading(const URLRequest& r, std::shared_ptr<URLProtocolClient> client) override {
        // Looked up in lower case although the test sets "X-Test"; a missing header reads as an
        // empty string.
        seenHeader = r.valueForHeader("x-test").value_or("");
        // The thread is detached and may outlive startLoading(), so it takes copies of the path
        // and the URL and a share of the client, and no reference to the request.
        std::thread([client, path = r.url.path(), url = r.url] {
            HeaderFields h;
            h.set("Content-Type", "application/javascript");
            // The client is told in the order a server's answer would come: response, data, end.
            client->didReceiveResponse(HTTPURLResponse(url, 200, h));
            client->didLoadData(Data::fromString("answer for " + path));
            client->didFinishLoading();
        }).detach();
    }
};

TEST(URLLoader, FileURLsAnswerTheFilesBytes) {
    // The folder and file names contain blanks on purpose, so the load works only if the "%20" in
    // the URL is decoded before the disk is read.
    const auto folder = std::filesystem::temp_directory_path() / "urlloader file test";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "page one.html") << "<p>local</p>"; }
    // The slash is passed to percentEscape() as a character to leave alone, so the folder's
    // separators survive.
    auto url = "file://" + platform::percentEscape(folder.string(), "/") + "/page%20one.html";
    auto local = [](const std::string& text) {
        auto r = request(text);
        // Without this, a file URL is refused before the disk is touched.
        r.networkSchemesOnly = false;
        return r;
    };
    auto ok = load(local(url));
    EXPECT_EQ(ok->events,
              (Events{"send " + URL::parse(url)->path(), "response -1", "data", "finish"}));
    EXPECT_EQ(ok->body, "<p>local</p>");
    EXPECT_EQ(ok->response->MIMEType(), "text/html");
    // "<p>local</p>" is 3 + 5 + 4 = 12 bytes, the size of the file.
    EXPECT_EQ(ok->response->expectedContentLength(), 12);
    auto missing =
        load(local("file://" + platform::percentEscape(folder.string(), "/") + "/none.js"));
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->code, kURLErrorFileDoesNotExist);
    std::filesystem::remove_all(folder);
}

// A request fetches only http and https unless it says it reads the program's own files: any
// other URL, its own or a redirect's, fails as an unsupported URL with one line logged, before
// a URL protocol or the disk is asked.
TEST(URLLoader, RequestsFetchOnlyHTTPUnlessTheyReadTheProgramsOwnFiles) {
    TestServer server;
    // Registered for the whole loop; that its seen() list is still empty at the end shows that the
    // refusal comes before protocols are asked.
    auto watch = std::make_shared<platform::testing::FileLoadWatch>();
    registerProtocol(watch);
    for (const std::string url :
         {"file:///etc/passwd", "FILE:///etc/hostname", "file://localhost/etc/passwd",
          "data:image/png;base64,iVBORw0KGgo=", "javascript:alert(1)", "ftp://127.0.0.1/x",
          "market://details?id=7", "about:blank", "blob:http://127.0.0.1/1"}) {
        SCOPED_TRACE(url);
        // A new capture for each URL, so the count of one below concerns this load alone.
        platform::LogCapture log;
        auto r = load(request(url));
        // Two events, "send" and "fail": the delegate is still asked about the request before it
        // is refused.
        ASSERT_EQ(r->events.size(), 2u);
        EXPECT_EQ(r->events.back(), "fail -1002");
        EXPECT_EQ(r->error->userInfo.at(kFailingURLStringKey), URL::parse(url)->absoluteString());
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find("only http and https") != std::string::npos;
                                }),
                  1);
    }
    {
        SCOPED_TRACE("a redirect cannot lift the rule");
        struct Lifting : Recorder {
            std::optional<URLRequest> willSendRequest(
                URLLoader& l,
                const URLRequest& q,
                const std::optional<HTTPURLResponse>& redirect) override {
                auto answer = Recorder::willSendRequest(l, q, redirect);
                // Changes only requests that come from a redirect, and asks for what the loader
                // must not grant there: a hop must not gain more reach than the first request had.
                if (answer && redirect) answer->networkSchemesOnly = false;
                return answer;
            }
        };
        // A URL protocol answers the store's scheme for a request that allows it.
        struct Store : URLProtocol {
            bool canHandle(const URLRequest& r) override { return r.url.scheme() == "market"; }
            void startLoading(const URLRequest& r,
                              std::shared_ptr<URLProtocolClient> client) override {
                client->didReceiveResponse(HTTPURLResponse(r.url, "text/plain", 2, std::nullopt));
                client->didLoadData(Data::fromString("ok"));
                client->didFinishLoading();
            }
        };
        auto store = std::make_shared<Store>();
        registerProtocol(store);
        // Shows first that the registered protocol does answer this URL when the request itself
        // allows it. The failure of the redirect to the same URL can then only come from the rule.
        auto allowed = request("market://details?id=7");
        allowed.networkSchemesOnly = false;
        EXPECT_EQ(load(allowed)->body, "ok");
        auto lifted = load(request(server.url("/scheme")), std::make_shared<Lifting>());
        EXPECT_EQ(lifted->events,
                  (Events{"send /scheme", "redirect 302 market://details?id=7", "fail -1002"}));
        // The registration holds for the whole process; left in place, it would answer other
        // loads.
        unregisterProtocol(store);
    }
    unregisterProtocol(watch);
    EXPECT_EQ(watch->seen(), std::vector<std::string>{});
    // The refusals above leave ordinary loads working.
    auto http = load(request(server.url("/ok")));
    EXPECT_EQ(http->body, "hello");
}

TEST(URLLoader, ARedirectToAFileOfTheDeviceFails) {
    TestServer server;
    auto r = load(request(server.url("/to-file")));
    // The recorder accepts the redirect, so it is the loader that stops it, with the same code as
    // a file URL asked for directly.
    EXPECT_EQ(r->events, (Events{"send /to-file", "redirect 302 /etc/passwd", "fail -1002"}));
    EXPECT_EQ(r->body, "");
}

// Each way an answer can go past its request's limits fails the load with the limit named,
// and memory holds no more of the answer than the limit.
TEST(URLLoader, AnswersPastTheirLimitsFailWithTheLimitNamed) {
    using platform::testing::HostileServer;
    {
        SCOPED_TRACE("endless");
        HostileServer endless(HostileServer::Mode::Endless);
        auto req = request(endless.url("/ad"));
        // The limits are a number of bytes and a number of seconds: 4 << 20 is 4194304 bytes, the
        // figure in the message below.
        req.limits = {4 << 20, 60};
        // The peak is reset and read just before the load, so that the difference below reflects
        // this load and not memory that earlier tests used.
        platform::testing::resetPeakResident();
        const int64_t before = platform::testing::peakResidentBytes();
        auto r = load(req);
        // The beginning of the body is delivered before the failure, so a delegate can be left
        // holding part of an answer, up to the limit.
        EXPECT_EQ(r->events, (Events{"send /ad", "response 200", "data", "fail -1103"}));
        EXPECT_LE(r->body.size(), size_t(4) << 20);
        EXPECT_EQ(r->error->localizedDescription(),
                  "The answer is larger than the 4194304 bytes this request may receive.");
        // The memory check runs only where the measurement says something about held memory. Its
        // bound of 64 MiB leaves ample room above the 4 MiB limit for buffers.
        if (platform::testing::kPeakResidentShowsHeldMemory) {
            EXPECT_LT(platform::testing::peakResidentBytes() - before, int64_t(64) << 20);
        }
    }
    {
        SCOPED_TRACE("a gigabyte announced");
        HostileServer huge(HostileServer::Mode::Huge);
        auto r = load(request(huge.url("/ad")));
        // The request keeps its default limits. The announced length alone is enough to fail it,
        // so no "response" comes; the count of bytes sent shows that the gigabyte wasn't read
        // first.
        EXPECT_EQ(r->events, (Events{"send /ad", "fail -1103"}));
        EXPECT_LT(huge.bytesSent(), uint64_t(64) << 20);
    }
    {
        SCOPED_TRACE("a file");
        const auto path = std::filesystem::temp_directory_path() / "urlloader-limit.bin";
        { std::ofstream(path) << std::string(2000, 'x'); }
        auto req = request("file://" + path.string());
        req.networkSchemesOnly = false;
        // The file has 2000 bytes: a limit of 1000 fails, and a limit of exactly 2000 lets the
        // whole file through, so the limit itself is still allowed.
        req.limits = {1000, 60};
        auto r = load(req);
        EXPECT_EQ(r->events.back(), "fail -1103");
        req.limits = {2000, 60};
        EXPECT_EQ(load(req)->body.size(), 2000u);
        std::filesystem::remove(path);
    }
    {
        SCOPED_TRACE("a protocol's answer");
        auto interceptor = std::make_shared<Interceptor>();
        registerProtocol(interceptor);
        auto req = request("http://intercepted.invalid/mraid.js");
        // The protocol answers "answer for /mraid.js", 20 bytes in one piece against a limit of 8.
        // The response gets through, but none of the data does.
        req.limits = {8, 60};
        auto r = load(req);
        unregisterProtocol(interceptor);
        EXPECT_EQ(r->events, (Events{"send /mraid.js", "response 200", "fail -1103"}));
    }
}

// An answer that keeps arriving, one byte every two seconds, never trips the time-out without
// progress: its deadline ends it.
TEST(URLLoader, AnAnswerThatTricklesEndsAtItsDeadline) {
    Clock::useVirtual();
    platform::testing::HostileServer trickle(platform::testing::HostileServer::Mode::Trickle);
    auto req = request(trickle.url("/api"));
    // The bytes come 2 seconds apart, well within these 10, so the time-out without progress stays
    // quiet and only the limit of 30 seconds below can end the load.
    req.timeoutInterval = 10;
    req.limits = {1 << 20, 30};
    auto r = std::make_shared<Recorder>();
    const double start = Clock::now();
    URLLoader::start(req, r);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return trickle.requests() == 1; }, 10));
    // At most 40 steps of 2 seconds, 80 in all, so a deadline that didn't work would end the loop
    // and fail the check after it instead of hanging the test.
    for (int step = 0; step < 40 && !r->ended; ++step) {
        // Read before the clock moves, so the wait below sees the byte that this step brings.
        const uint64_t sent = trickle.bytesSent();
        Clock::advance(2);
        RunLoop::main().runUntil([&] { return trickle.bytesSent() > sent || r->ended; }, 5);
        // Sent isn't yet received: a short turn of the loop lets the byte reach the loader before
        // the clock moves on.
        RunLoop::main().runUntil([] { return false; }, 0.02);
    }
    ASSERT_TRUE(r->ended);
    EXPECT_EQ(r->events.back(), "fail -1001");
    EXPECT_EQ(r->error->localizedDescription(),
              "The request took longer than the 30 seconds it may take.");
    EXPECT_GE(Clock::now() - start, 30);
    // The clock moves in steps of 2 seconds, so the end may be noticed up to one step after the
    // deadline.
    EXPECT_LE(Clock::now() - start, 32);
    // About 15 bytes fit into 30 seconds; asking for 10 proves that the answer did keep arriving
    // while leaving room for some not yet delivered.
    EXPECT_GE(r->body.size(), 10u);
}

TEST(URLLoader, ProtocolsAnswerWithoutTheNetwork) {
    auto interceptor = std::make_shared<Interceptor>();
    registerProtocol(interceptor);
    auto req = request("http://intercepted.invalid/mraid.js");
    req.setValueForHeader("X-Test", "referer-ish");
    auto r = load(req);
    // No "cache" line: a protocol's answer isn't offered to the cache.
    EXPECT_EQ(r->events, (Events{"send /mraid.js", "response 200", "data", "finish"}));
    EXPECT_EQ(r->body, "answer for /mraid.js");
    EXPECT_EQ(interceptor->seenHeader, "referer-ish");

    unregisterProtocol(interceptor);
    // The same request now goes to the network and fails to find the host, so the earlier answer
    // needed no lookup.
    auto gone = load(req);
    EXPECT_EQ(gone->events.back(), "fail -1003");
}

TEST(URLLoader, CachePoliciesUseTheMemoryCache) {
    TestServer server;
    auto with = [&](const std::string& path, CachePolicy policy) {
        auto req = request(server.url(path));
        req.cachePolicy = policy;
        return load(req);
    };
    // Nothing is stored for this URL yet, so the load fails; the "1" that follows shows that the
    // server wasn't asked.
    EXPECT_EQ(with("/counter", CachePolicy::ReturnCacheDataDontLoad)->events.back(), "fail -1008");
    EXPECT_EQ(with("/counter", CachePolicy::UseProtocolCachePolicy)->body, "1");
    auto cached = with("/counter", CachePolicy::ReturnCacheDataElseLoad);
    EXPECT_EQ(cached->body, "1");
    // An answer from the cache has the usual events but no "cache", since it isn't offered for
    // storing again.
    EXPECT_EQ(cached->events, (Events{"send /counter", "response 200", "data", "finish"}));
    EXPECT_EQ(with("/counter", CachePolicy::ReturnCacheDataDontLoad)->body, "1");
    // Goes to the server, hence "2", and replaces the stored answer: the next load, allowed to use
    // the cache, gets "2" as well.
    EXPECT_EQ(with("/counter", CachePolicy::ReloadIgnoringLocalCacheData)->body, "2");
    EXPECT_EQ(with("/counter", CachePolicy::ReturnCacheDataElseLoad)->body, "2");

    // Not kept: "no-store", a vetoed answer.
    EXPECT_EQ(with("/nostore", CachePolicy::UseProtocolCachePolicy)->events.size(), 4u);
    EXPECT_EQ(with("/nostore", CachePolicy::ReturnCacheDataDontLoad)->events.back(), "fail -1008");
    auto vetoing = std::make_shared<Recorder>();
    vetoing->vetoCache = true;
    load(request(server.url("/ok")), vetoing);
    // The events look like those of a stored answer; only the load after it, which may not use the
    // network, shows that the veto was kept.
    EXPECT_EQ(vetoing->events, (Events{"send /ok", "response 200", "data", "cache", "finish"}));
    auto dontLoad = request(server.url("/ok"));
    dontLoad.cachePolicy = CachePolicy::ReturnCacheDataDontLoad;
    EXPECT_EQ(load(dontLoad)->events.back(), "fail -1008");
}

TEST(URLCache, KeepsWithinItsCapacity) {
    // The capacity is 10 bytes of body. Two entries of 4 make 8, and a third would make 12, so one
    // has to go.
    URLCache cache(10);
    auto entry = [](const std::string& body) {
        return CachedURLResponse{HTTPURLResponse(*URL::parse("http://h/"), 200, {}),
                                 Data::fromString(body)};
    };
    const auto a = request("http://h/a"), b = request("http://h/b"), c = request("http://h/c#frag");
    cache.storeCachedResponse(entry("aaaa"), a);
    cache.storeCachedResponse(entry("bbbb"), b);
    ASSERT_TRUE(cache.cachedResponseForRequest(a));  // a is now the most recent
    cache.storeCachedResponse(entry("cccc"), c);
    // b was the least recently used, because reading a above moved a ahead of it. Without that
    // read, a would have been dropped.
    EXPECT_EQ(cache.cachedResponseForRequest(b), std::nullopt);
    EXPECT_EQ(cache.cachedResponseForRequest(a)->data.toString(), "aaaa");
    EXPECT_EQ(cache.cachedResponseForRequest(request("http://h/c"))->data.toString(), "cccc");
    EXPECT_EQ(cache.currentMemoryUsage(), 8u);
    // 13 bytes can't fit into 10, so the entry isn't stored.
    cache.storeCachedResponse(entry("far too large"), b);
    EXPECT_EQ(cache.cachedResponseForRequest(b), std::nullopt);
    auto post = request("http://h/a");
    // The URL is the one a was stored under, but a POST gets no cached answer.
    post.httpMethod = "POST";
    EXPECT_EQ(cache.cachedResponseForRequest(post), std::nullopt);
}

TEST(URLLoader, CookiesGoBackWhenTheRequestSaysSo) {
    TestServer server;
    load(request(server.url("/set-cookie")));
    EXPECT_EQ(load(request(server.url("/echo-cookie")))->body, "session=abc");
    auto without = request(server.url("/echo-cookie"));
    // Switches cookies off for this request only; the load after it sends the stored cookie again,
    // so nothing was deleted.
    without.HTTPShouldHandleCookies = false;
    EXPECT_EQ(load(without)->body, "");
    EXPECT_EQ(load(request(server.url("/echo-cookie")))->body, "session=abc");
    auto cookies = CookieStorage::shared().cookies();
    // An ASSERT, because the lines below index the list.
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "session");
    EXPECT_EQ(cookies[0].value, "abc");
    // The storage is shared by the process, so the cookie would otherwise reach other tests'
    // requests. The empty echo proves it gone.
    CookieStorage::shared().removeAll();
    EXPECT_EQ(load(request(server.url("/echo-cookie")))->body, "");
}

// Loads one after another: nothing of a load reaches the next.
TEST(URLLoader, ALoadKeepsNothingOfTheLoadBefore) {
    TestServer server;
    auto post = request(server.url("/method"));
    post.httpMethod = "PUT";
    post.body = Data::fromString("payload");
    post.setValueForHeader("X-Test", "first");
    EXPECT_EQ(load(post)->body, "");  // no PUT route: 404 with an empty body
    // The answer "GET:" shows that neither the method "PUT" nor "payload" stayed behind from the
    // load before.
    EXPECT_EQ(load(request(server.url("/method")))->body, "GET:");
    EXPECT_EQ(load(request(server.url("/ok")))->body, "hello");
    // Only /ok writes down X-Test, which is why that path is loaded before the check; a request
    // without the header records an empty string.
    EXPECT_EQ(server.lastXTest(), "");
}

// A handle that carried a load keeps nothing of that answer's headers for the next: an answer
// whose first header line is folded (a continuation: leading blank, then a colon) has no
// earlier header of its own to continue. Loads on the main loop and on the network thread.
TEST(URLLoader, AFoldedFirstHeaderLineContinuesNothingOfTheLoadBefore) {
    const std::string plain =
        "HTTP/1.1 200 OK\r\nX-First: one\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    // The status line is followed directly by a line that starts with a blank. Such a line
    // continues the header before it, and here there is none.
    const std::string folded =
        "HTTP/1.1 200 OK\r\n X-Folded: two\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    for (bool onMainLoop : {true, false}) {
        SCOPED_TRACE(onMainLoop ? "main loop" : "network thread");
        // Five answers for the five requests of a pass: plain and folded in each of two rounds,
        // then plain once more. Each connection takes the next one, so the order of the fetches
        // must match the list.
        RawServer server({plain, folded, plain, folded, plain});
        for (int round = 0; round < 2; ++round) {
            std::optional<HTTPURLResponse> response;
            std::optional<Error> error;
            // Set last in the callback, which may run on another queue: once the main thread sees
            // it true, response and error are complete and may be read.
            std::atomic<bool> ended{false};
            auto queue = onMainLoop ? Queue::main() : Queue::serial("test.folded");
            auto fetch = [&] {
                ended = false;
                response.reset();
                error.reset();
                sendAsynchronousRequest(request(server.url("/ad")), queue,
                                        [&](const auto& r, const Data&, const auto& e) {
                                            response = r;
                                            error = e;
                                            ended = true;
                                        });
                // An ASSERT inside the lambda leaves only the lambda, not the test; the check of
                // response after the first fetch stops the test there.
                ASSERT_TRUE(RunLoop::main().runUntil([&] { return ended.load(); }, 20));
            };
            fetch();
            ASSERT_TRUE(response) << (error ? error->code : 0);
            EXPECT_EQ(response->valueForHeader("X-First"), "one");
            // The folded answer ends, as a failure or with its own headers only.
            fetch();
            // Both outcomes are allowed for the folded answer, a failure or a response. What must
            // not appear is "X-First", which only the previous answer had.
            if (response) {
                EXPECT_FALSE(response->valueForHeader("X-First"));
            }
        }
        // The loader goes on as before.
        std::optional<HTTPURLResponse> last;
        // A plain bool is enough, because this callback runs on the main queue, on the thread that
        // waits for it.
        bool done = false;
        sendAsynchronousRequest(request(server.url("/ad")), Queue::main(),
                                [&](const auto& r, const Data&, const auto&) {
                                    last = r;
                                    done = true;
                                });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 20));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->statusCode(), 200);
    }
}

TEST(URLLoader, AsynchronousRequestsCompleteOnTheirQueue) {
    TestServer server;
    auto queue = Queue::serial("test.completion");
    std::atomic<bool> done{false};
    auto req = request(server.url("/ok"));
    req.setValueForHeader("X-Test", "sent");
    sendAsynchronousRequest(req, queue,
                            [&](const auto& response, const Data& data, const auto& error) {
                                EXPECT_TRUE(queue->isCurrent());
                                EXPECT_EQ(response->statusCode(), 200);
                                EXPECT_EQ(data.toString(), "hello");
                                EXPECT_FALSE(error);
                                done = true;
                            });
    // The main thread only waits here; the callback comes on the serial queue, so the flag is
    // atomic.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 10));
    EXPECT_EQ(server.lastXTest(), "sent");

    bool failed = false;
    sendAsynchronousRequest(request("http://nowhere.invalid/"), OperationQueue::main(),
                            [&](const auto& response, const Data&, const auto& error) {
                                EXPECT_TRUE(Queue::main()->isCurrent());
                                EXPECT_FALSE(response);
                                // A missing error would leave the lambda here, failed would stay
                                // false, and the wait below would run out.
                                ASSERT_TRUE(error);
                                EXPECT_EQ(error->code, kURLErrorCannotFindHost);
                                failed = true;
                            });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return failed; }, 10));

    std::optional<HTTPURLResponse> response;
    Error error;
    Data body;
    // The synchronous call must not be made on the main thread, as the last check shows. The join
    // blocks the main thread meanwhile, so the load has to complete without the main loop turning.
    std::thread([&] {
        body = sendSynchronousRequest(request(server.url("/missing")), &response, &error);
    }).join();
    // A 404 isn't an error to the loader: the response and the body come back as with any other
    // status.
    EXPECT_EQ(response->statusCode(), 404);
    EXPECT_EQ(body.toString(), "nope");
    // The call has to end the process with a message containing "main thread"; EXPECT_DEATH runs
    // it in a child process, so the test itself goes on.
    EXPECT_DEATH(sendSynchronousRequest(request(server.url("/ok")), nullptr, nullptr),
                 "main thread");
}

}  // namespace
}  // namespace platform::net
