#include "peers/common/ServerConnections.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace peers {

namespace {

// Each kept-alive connection holds a worker while it waits for its next request.
constexpr size_t kWorkers = 32;

int localPort(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The server gives no handle on the sockets it accepted, so they are found among the
// process's descriptors: connected sockets whose own port is the server's. A client in this
// process never has that port as its own, so only the server's connections match.
void shutDownConnections(int port) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage own{};
        socklen_t length = sizeof own;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) continue;
        if (localPort(own) != port) continue;
        sockaddr_storage peer{};
        length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace

void keepConnectionsAlive(httplib::Server& server, int idleSeconds) {
    server.set_keep_alive_timeout(idleSeconds);
    server.set_keep_alive_max_count(100000);
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
}

void stopServing(httplib::Server& server, std::thread& thread, int port) {
    server.stop();
    if (port > 0) shutDownConnections(port);
    if (thread.joinable()) thread.join();
}

}  // namespace peers
