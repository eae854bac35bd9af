#pragma once
// The file: rule as a finding: every load that reaches platform/net's URL protocols (a page's
// document, its scripts and pictures, a redirect, an SDK's fetch) is looked at before anything
// answers it, and a file: URL outside the folders a target allows aborts the run with the URL.
// A request that fetches only http and https (the default) is refused before it gets here; the
// guard watches those that may read files (a web view's own folder). Targets whose input is a
// page or an answer install it from LLVMFuzzerInitialize (README.md lists them). It answers
// nothing itself, so loads go on as they would.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"
#include "platform/net/URLProtocol.h"

namespace qen::fuzz {

class FileLoadGuard : public platform::net::URLProtocol {
  public:
    explicit FileLoadGuard(std::vector<std::filesystem::path> allowed)
        : allowed_(std::move(allowed)) {}

    bool canHandle(const platform::net::URLRequest& request) override {
        if (request.url.scheme() != "file") return false;
        const auto path = platform::percentUnescape(request.url.path());
        if (path && request.url.host().empty() && inside(*path)) return false;
        std::fprintf(stderr, "file: load outside the allowed folders: %s\n",
                     request.url.absoluteString().c_str());
        std::abort();
    }
    void startLoading(const platform::net::URLRequest&,
                      std::shared_ptr<platform::net::URLProtocolClient>) override {}

  private:
    bool inside(const std::filesystem::path& path) const {
        for (const auto& folder : allowed_)
            if (platform::files::isInsideFolder(path, folder)) return true;
        return false;
    }

    std::vector<std::filesystem::path> allowed_;
};

// Installs the guard for the process: file: loads only inside `allowed` (none by default).
inline void guardFileLoads(std::vector<std::filesystem::path> allowed = {}) {
    platform::net::registerProtocol(std::make_shared<FileLoadGuard>(std::move(allowed)));
}

}  // namespace qen::fuzz
