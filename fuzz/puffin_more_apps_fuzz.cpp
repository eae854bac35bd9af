// The video network's more-apps page and in-play batch: the page ("/more/get") made into the
// more-apps list view the way an impression makes it, with its header, button and icon pictures
// loaded, then laid out and drawn with every row; the batch answer ("/api/get_batch") queued by
// the in-play manager with each ad's icon, then every queued ad handed out. Every picture and
// icon load reaches a loopback server that answers with the input's picture bytes.
//
// Input: the page (JSON), the separator "\n--batch--\n", the batch answer (JSON), the separator
// "\n--picture--\n", then the body of every picture and icon answer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FileLoadGuard.h"
#include "fuzz/FuzzSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/TableView.h"
#include "puffin/core/PFInPlay.h"
#include "puffin/core/PFInPlayManager.h"
#include "puffin/core/PFPlatformFrameworks.h"
#include "puffin/core/PFWebImageCache.h"
#include "puffin/views/PFNativeMoreAppsView.h"

namespace {

constexpr const char* kInPlayLocation = "fuzz";

qen::fuzz::LoopbackServer*& pictureServer() {
    static qen::fuzz::LoopbackServer* instance = nullptr;
    return instance;
}

std::optional<platform::Dictionary> dictionaryOf(std::string_view text) {
    auto value = platform::json::parse(std::string(text));
    if (!value || !value->isDictionary()) return std::nullopt;
    return *value->dictionary();
}

// The list view made from the page, ready (or failed), laid out with its rows, and drawn.
void showPage(const platform::Dictionary& page) {
    auto view = PFNativeMoreAppsView::create({0, 0, 320, 568});
    auto ready = std::make_shared<bool>(false);
    auto failed = std::make_shared<bool>(false);
    view->setReadyToDisplayCallback([ready](const platform::Dictionary&) { *ready = true; });
    view->setFailCallback([failed](uint64_t) { *failed = true; });
    view->prepareWithResponse(page);
    platform::RunLoop::main().runUntil([&] { return *ready || *failed; }, 10);
    view->layoutIfNeeded();
    view->tableView()->layoutIfNeeded();
    (void)platform::ui::snapshot(*view);
    view->destroy();
}

// The batch queued as a refill queues it (off the main thread: the icons are fetched
// synchronously), then every queued ad taken out.
void queueBatch(const platform::Dictionary& batch) {
    auto manager = PFInPlayManager::shared();
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform::Queue::global()->async([manager, batch, done] {
        manager->cacheBatch(kInPlayLocation, batch);
        *done = true;
    });
    platform::RunLoop::main().runUntil([&] { return done->load(); }, 30);
    auto queues = manager->cacheDictionary();
    for (const auto& ad : queues[kInPlayLocation])
        (void)ad->appName;
    manager->clearCache();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    qen::fuzz::guardFileLoads({platform::AppHome::caches()});  // only the SDK's own caches
    PFRegisterClasses();
    pictureServer() = new qen::fuzz::LoopbackServer;  // lives as long as the process
    pictureServer()->becomeProxyForOtherHosts();
    platform::net::setReachabilityOverride(0x2u);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = qen::fuzz::split(input, "\n--batch--\n", 2);
    const auto rest =
        first.size() > 1 ? qen::fuzz::split(first[1], "\n--picture--\n", 2) : decltype(first){};
    const std::string picture = rest.size() > 1 ? std::string(rest[1]) : std::string();
    pictureServer()->setAnswer("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                               std::to_string(picture.size()) + "\r\n\r\n" + picture);
    // A run sees only the pictures its own answer gives: no files and no registry entries of
    // earlier runs (the registry, one entry a picture ever fetched, would grow run by run and
    // be written whole at every fetch).
    qen::fuzz::emptyFolder(PFWebImageCache::folder());
    platform::UserDefaults::standard().remove(PFWebImageCache::kCachedImagesKey);

    if (auto page = dictionaryOf(first[0])) showPage(*page);
    if (!rest.empty())
        if (auto batch = dictionaryOf(rest[0])) queueBatch(*batch);
    return 0;
}
