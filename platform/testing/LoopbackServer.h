#pragma once
// A test's HTTP server on 127.0.0.1 (cpp-httplib, which the test that includes this links):
// the test adds its routes (mount points, handlers), then the server listens on a port of its
// own, on a thread of its own, until it is dropped. Every answer closes its connection, so
// dropping the server ends at once when the client is done with it. Handlers run on the
// server's threads: what they share with the test is theirs to guard, and a class that keeps
// one as a member declares it last, so that it stops before what its handlers use goes.

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace platform::testing {

class LoopbackServer {
  public:
    // `routes` sets the server up before it listens; it may replace the post-routing handler
    // that closes every connection.
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
        server_.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
        });
        routes(server_);
        server_.set_socket_options([this](int sock) {
            httplib::default_socket_options(sock);
            listening_ = sock;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The library listens with a queue of 5 connections: a page that asks for a few hundred
        // pictures at once overflowed it, and each connection refused so waited out the
        // kernel's retries (1 s, 2 s, 4 s...) up to the load's timeout. Listening again on the
        // bound socket makes the queue as long as a real server's.
        if (listening_ >= 0) ::listen(listening_, kListenQueue);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The URL of `path` ("/page.html" or "page.html") on this server.
    std::string url(std::string_view path) const {
        std::string out = origin();
        if (path.empty() || path.front() != '/') out += '/';
        out += path;
        return out;
    }

  private:
    static constexpr int kListenQueue = 511;
    httplib::Server server_;
    int listening_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace platform::testing
