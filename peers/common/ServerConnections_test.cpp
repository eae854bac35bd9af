/*
 * Runs a plain HTTP server and then an HTTPS one on the loopback address and checks from the
 * client's side that consecutive requests share a connection and that stopping does not wait out
 * an idle one. Served starts its server in the constructor and stops it in the destructor, so a
 * test controls the server through the object's lifetime. The handler records client ports under a
 * mutex, and the first test counts them afterwards.
 */
#include "peers/common/ServerConnections.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "peers/puffin-api/PeerServer.h"
#include "peers/puffin-api/TestCertificate.h"

namespace peers {
namespace {

// A server that answers every GET and remembers which client ports its requests came from.
struct Served {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;
    std::mutex mutex;
    std::set<int> clientPorts;

    explicit Served(bool tls, int idleSeconds = 5) {
        if (tls) {
            const auto certificate = TestCertificate::selfSigned();
            server = std::make_unique<httplib::SSLServer>([certificate](SSL_CTX& ctx) {
                return useServerIdentity(ctx, certificate.pem(), certificate.privateKeyPem());
            });
        } else {
            server = std::make_unique<httplib::Server>();
        }
        // Has to come before listenOnThread, since the keep-alive settings are meant for a server
        // that is not listening yet.
        keepConnectionsAlive(*server, idleSeconds);
        server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            clientPorts.insert(req.remote_port);
            res.set_content("ok", "text/plain");
        });
        port = listenOnThread(*server, thread, 0, "127.0.0.1");
    }
    // Stopping before the members are destroyed matters because the handler uses the mutex and
    // clientPorts, which a worker could otherwise touch after they are gone.
    ~Served() { stopServing(*server, thread, port); }
};

std::unique_ptr<httplib::Client> clientOf(const Served& served, bool tls) {
    const std::string scheme = tls ? "https://" : "http://";
    auto client =
        std::make_unique<httplib::Client>(scheme + "127.0.0.1:" + std::to_string(served.port));
    // The HTTPS server's certificate is self-signed, so verification would refuse it.
    client->enable_server_certificate_verification(false);
    client->set_keep_alive(true);
    return client;
}

TEST(ServerConnections, ARunOfRequestsSharesOneConnection) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        Served served(tls);
        ASSERT_GT(served.port, 0);
        auto client = clientOf(served, tls);
        // More than the server library's own default of five requests a connection.
        for (int i = 0; i < 12; ++i) {
            auto answer = client->Get("/");
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200);
        }
        // A second connection would come from another client port, so one distinct port after
        // twelve requests means they shared one.
        EXPECT_EQ(served.clientPorts.size(), 1u);
    }
}

TEST(ServerConnections, StopEndsIdleConnectionsWithoutWaitingForTheirTimeOut) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        // An idle connection would hold the server for ten minutes.
        auto served = std::make_unique<Served>(tls, 600);
        auto client = clientOf(*served, tls);
        ASSERT_TRUE(client->Get("/"));
        // The reset runs on its own thread so that the wait below can report a failure after 60
        // seconds, well short of the 600-second idle time.
        auto stopped = std::async(std::launch::async, [&] { served.reset(); });
        EXPECT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        stopped.wait();
        EXPECT_FALSE(client->Get("/"));
    }
}

}  // namespace
}  // namespace peers
