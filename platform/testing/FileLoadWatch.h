#pragma once
// A URL protocol for tests that writes down every file: URL reaching platform/net and answers
// none of them, so that a test shows no load of a file was even attempted. Register it with
// platform::net::registerProtocol for the test's loads; thread-safe.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/URLProtocol.h"

namespace platform::testing {

class FileLoadWatch : public net::URLProtocol {
  public:
    bool canHandle(const net::URLRequest& request) override {
        if (request.url.scheme() == "file") {
            std::lock_guard lock(mutex_);
            seen_.push_back(request.url.absoluteString());
        }
        return false;
    }
    void startLoading(const net::URLRequest&, std::shared_ptr<net::URLProtocolClient>) override {}
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

}  // namespace platform::testing
