/*
 * Gives a fuzz target a throwaway home, helpers to empty folders and cut inputs, and a small HTTP
 * responder on loopback. prepareProcess() makes the folder, publishes it through the environment
 * and arranges its removal at exit. The server's constructor binds a port, then starts the one
 * thread that accepts a connection, reads the request, sends the current answer and closes. The
 * caller's thread and that thread share the answer under a mutex and the stop flag as an atomic.
 */
#include "fuzz/FuzzSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/net/TLSLibraries.h"

namespace qen::fuzz {

namespace {

// The path is constructed on first use. prepareProcess() uses it before registering
// removeProcessRoot, and exit runs such work in reverse order, so the path still exists when the
// handler reads it.
std::filesystem::path& processRoot() {
    static std::filesystem::path root;
    return root;
}

// Runs on a normal exit only: std::abort skips exit handlers, so the folder stays behind after an
// abort.
void removeProcessRoot() {
    std::error_code ec;
    if (!processRoot().empty()) std::filesystem::remove_all(processRoot(), ec);
}

// Reads from the connection until `wanted` bytes are in `text` or the peer stops sending.
bool readMore(int fd, std::string& text) {
    // One call appends at most 8192 bytes, so the callers loop until they have what they need.
    char buffer[8192];
    pollfd p{fd, POLLIN, 0};
    // Two seconds of silence count as the end of the request, so an idle connection cannot hold
    // the only server thread for good.
    if (::poll(&p, 1, 2000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
    return true;
}

// Looks only at lines that follow a CRLF, so the request line is passed over. "POST /
// HTTP/1.1\r\nContent-Length: 12\r\n" gives 12; a head without the header gives 0.
size_t contentLength(const std::string& head) {
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        static constexpr std::string_view kName = "content-length:";
        if (head.size() - at < kName.size()) break;
        bool match = true;
        for (size_t i = 0; i < kName.size() && match; ++i)
            match = std::tolower(static_cast<unsigned char>(head[at + i])) == kName[i];
        if (match) return std::strtoul(head.c_str() + at + kName.size(), nullptr, 10);
    }
    return 0;
}

}  // namespace

void prepareProcess() {
    // Before any thread, as every program does first: no first use of OpenSSL races another,
    // and its tables outlive the worker threads that may still use them while the target exits.
    platform::net::startTLSLibraries();
    const std::filesystem::path shm = "/dev/shm";
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    // mkdtemp writes the chosen name over the X's in place, so afterwards the string is the real
    // path.
    std::string pattern = (base / "qen-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    processRoot() = pattern;
    setenv("QEN_HOME", (processRoot() / "home").c_str(), 1);
    setenv("QEN_DEVICE_ROOT", (processRoot() / "device").c_str(), 1);
    std::atexit(removeProcessRoot);
}

void emptyFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

std::vector<std::string_view> split(std::string_view input,
                                    std::string_view separator,
                                    size_t parts) {
    std::vector<std::string_view> pieces;
    // The +1 keeps room for the remainder: "a|b|c" cut at "|" into 2 parts gives "a" and "b|c". At
    // least one piece comes back even for empty input, so callers may read pieces[0] unchecked.
    // The pieces are views into the caller's bytes.
    while (pieces.size() + 1 < parts) {
        const size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        pieces.push_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    pieces.push_back(input);
    return pieces;
}

LoopbackServer::LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, which lets the kernel choose a free one; getsockname then reads it back
    // into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("loopback server");
        std::abort();
    }
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the listener at once.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // The flag is set before the shutdown wakes a blocked accept. The descriptor is closed only
    // after the join, so its number cannot be reused while the thread still holds it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

std::string LoopbackServer::URLString(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::setAnswer(std::string bytes) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(bytes);
}

// Returns a copy, so the lock is not held while a slow peer is being sent to.
std::string LoopbackServer::answer() {
    std::lock_guard lock(mutex_);
    return answer_;
}

void LoopbackServer::becomeProxyForOtherHosts() const {
    const std::string proxy = URLString("");
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY"})
        setenv(name, proxy.c_str(), 1);
    for (const char* name : {"no_proxy", "NO_PROXY"})
        setenv(name, "127.0.0.1,localhost", 1);
}

void LoopbackServer::serve() {
    while (!stopping_) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a client that left early is retried; other errors, such as
            // the one the destructor's shutdown causes, end the thread.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        std::string request;
        size_t headEnd;
        while ((headEnd = request.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(fd, request)) break;
        if (headEnd != std::string::npos) {
            // The 4 covers the blank line's CRLFCRLF: a head ending at 40 with Content-Length 5
            // needs 49 bytes. The 2 keeps the last header's own CRLF in the text searched.
            const size_t wanted = headEnd + 4 + contentLength(request.substr(0, headEnd + 2));
            while (request.size() < wanted)
                if (!readMore(fd, request)) break;
        }
        const std::string bytes = answer();
        size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a
            // SIGPIPE that would kill the process. A send may take only part of the bytes, hence
            // the loop.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

}  // namespace qen::fuzz
