#pragma once
// A loopback HTTP server that answers every request the way a hostile or broken server would:
// a chunked body without end, a body announced and sent at a size no request should take, or
// one byte every few seconds of platform::Clock (on the virtual clock a byte goes out each time
// the test has advanced the clock that far). Plain HTTP on 127.0.0.1, a thread per connection;
// the destructor closes every connection and joins the threads. Also: the process's peak
// resident memory, which tests read to show an answer's size does not reach memory.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Sanitizers.h"

namespace platform::testing {

class HostileServer {
  public:
    enum class Mode {
        Endless,  // 200, chunked, 64 KB chunks for as long as the client reads
        Huge,     // 200 with a Content-Length of `size`, sent as fast as the client reads
        Trickle,  // 200 with a Content-Length of a megabyte, one byte every `interval` seconds
    };

    explicit HostileServer(Mode mode,
                           uint64_t size = uint64_t(1) << 30,
                           double interval = 2,
                           std::string contentType = "application/json")
        : mode_(mode), size_(size), interval_(interval), contentType_(std::move(contentType)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~HostileServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            for (int fd : connections_)
                ::shutdown(fd, SHUT_RDWR);
            threads.swap(threads_);
        }
        for (auto& thread : threads)
            thread.join();
    }

    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Body bytes written to clients so far, over every connection.
    uint64_t bytesSent() const { return sent_; }
    int requests() const { return requests_; }

  private:
    void acceptLoop() {
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            std::lock_guard lock(mutex_);
            connections_.push_back(fd);
            threads_.emplace_back([this, fd] {
                serve(fd);
                std::lock_guard done(mutex_);
                std::erase(connections_, fd);
                ::close(fd);
            });
        }
    }

    bool sendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    void serve(int fd) {
        // The request's head; its body, if any, is left unread.
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<size_t>(n));
        }
        ++requests_;
        const std::string type = "Content-Type: " + contentType_ + "\r\n";
        if (mode_ == Mode::Endless) {
            const std::string start =
                "HTTP/1.1 200 OK\r\n" + type + "Transfer-Encoding: chunked\r\n\r\n";
            if (!sendAll(fd, start.data(), start.size())) return;
            const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
            while (!stopping_ && sendAll(fd, chunk.data(), chunk.size()))
                sent_ += 0x10000;
            return;
        }
        const uint64_t length = mode_ == Mode::Huge ? size_ : uint64_t(1) << 20;
        const std::string start =
            "HTTP/1.1 200 OK\r\n" + type + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
        if (!sendAll(fd, start.data(), start.size())) return;
        if (mode_ == Mode::Huge) {
            const std::string block(0x10000, ' ');
            for (uint64_t left = length; left > 0 && !stopping_;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
                if (!sendAll(fd, block.data(), n)) return;
                sent_ += n;
                left -= n;
            }
            return;
        }
        double next = Clock::now() + interval_;
        for (uint64_t left = length; left > 0 && !stopping_;) {
            if (Clock::now() < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            next += interval_;
            if (!sendAll(fd, " ", 1)) return;
            ++sent_;
            --left;
        }
    }

    const Mode mode_;
    const uint64_t size_;
    const double interval_;
    const std::string contentType_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> sent_{0};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
};

using platform::kAddressSanitizer;

// Whether peak resident memory shows what a test held: not under AddressSanitizer, whose
// quarantine keeps freed memory resident (up to 256 MB), so tests check it in other builds.
inline constexpr bool kPeakResidentShowsHeldMemory = !kAddressSanitizer;

// The process's peak resident memory in bytes (VmHWM), and a reset of that peak to the memory
// resident now, so that a test reads the peak of what it did since.
inline int64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}
inline void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace platform::testing
