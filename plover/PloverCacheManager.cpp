/*
 * Keeps the ad bundles of one cache folder in a list, picks the one to play and reports when that
 * choice changes. The constructor fills the list from disk, oldest first; later calls that change
 * it do so under mutex_ and end in reportLocked. Functions ending in Locked need the caller to
 * hold mutex_, which one thread cannot lock twice. Readiness is worked out afresh on each query,
 * so an expired bundle is no longer offered, but the handler hears of that only after the next
 * mutating call.
 */
#include "plover/PloverCacheManager.h"

#include <algorithm>
#include <system_error>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "plover/PloverAd.h"
#include "plover/PloverFileManager.h"

namespace fs = std::filesystem;

PloverCacheManager::PloverCacheManager(const std::string& directoryName)
    : path_(platform::AppHome::caches() / directoryName) {
    PloverFileManager::createDirectoryAtPath(path_, nullptr);
    reload();
}

void PloverCacheManager::reload() {
    struct Found {
        std::shared_ptr<PloverAdLegacy> bundle;
        fs::file_time_type saved;
    };
    std::vector<Found> found;
    std::error_code ec;
    // An unreadable folder gives an empty range through ec, so the cache starts empty instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(path_, ec)) {
        const std::string name = entry.path().filename().string();
        auto bundle = PloverFileManager::isSafePathComponent(name)
                          ? PloverAdLegacy::bundleWithCampaignId(name, path_)
                          : nullptr;
        // Only a bundle whose archive names this folder belongs here.
        if (!bundle || bundle->path() != name) {
            // Stray files and symbolic links are skipped but left on disk.
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                PloverFileManager::deleteDirectoryAtPath(entry.path(), nullptr);
            continue;
        }
        // If the time cannot be read, last_write_time returns the smallest file time, so that
        // bundle sorts as the oldest.
        found.push_back(Found{bundle, fs::last_write_time(entry.path() / "meta.data", ec)});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.saved < b.saved; });
    std::lock_guard lock(mutex_);
    for (auto& f : found)
        bundles_.push_back(std::move(f.bundle));
}

void PloverCacheManager::setChangeHandler(ChangeHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::shared_ptr<PloverAdLegacy> PloverCacheManager::readyBundleLocked() const {
    for (auto it = bundles_.rbegin(); it != bundles_.rend(); ++it)
        if (!(*it)->viewed() && (*it)->isDownloaded() && (*it)->isValid()) return *it;
    return nullptr;
}

bool PloverCacheManager::hasReadyBundle() const {
    return readyBundle() != nullptr;
}

std::shared_ptr<PloverAdLegacy> PloverCacheManager::readyBundle() const {
    std::lock_guard lock(mutex_);
    return readyBundleLocked();
}

std::shared_ptr<PloverAdLegacy> PloverCacheManager::bundleForCampaign(
    const std::string& campaign) const {
    std::lock_guard lock(mutex_);
    for (const auto& bundle : bundles_)
        if (bundle->campaign() == campaign) return bundle;
    return nullptr;
}

std::vector<std::shared_ptr<PloverAdLegacy>> PloverCacheManager::bundles() const {
    std::lock_guard lock(mutex_);
    return bundles_;
}

void PloverCacheManager::reportLocked(bool always) {
    const auto current = readyBundleLocked();
    const std::string campaign = current ? current->campaign().value_or("") : "";
    // reported_ starts without a value, which differs from the empty text, so the first call goes
    // through even when no bundle is ready.
    if (!always && reported_ == campaign) return;
    // Noted even without a handler, so one set later is not told of the current choice until it
    // changes or a bundle is added.
    reported_ = campaign;
    if (!handler_) return;
    platform::Queue::main()->async([handler = handler_, current] { handler(current); });
}

void PloverCacheManager::addBundle(const std::shared_ptr<PloverAdLegacy>& bundle) {
    if (!bundle) return;
    std::lock_guard lock(mutex_);
    const auto campaign = bundle->campaign();
    // Only the list entry goes: the files stay, because the replacement uses the same campaign
    // folder.
    std::erase_if(bundles_, [&](const auto& b) { return b->campaign() == campaign; });
    bundles_.push_back(bundle);
    // Forced, because a replacement has the same campaign and the comparison in reportLocked would
    // miss it.
    reportLocked(true);
}

void PloverCacheManager::markCampaignViewed(const std::string& campaign,
                                            bool viewed,
                                            double newExpire) {
    std::lock_guard lock(mutex_);
    for (const auto& bundle : bundles_)
        if (bundle->campaign() == campaign) {
            bundle->setViewed(viewed);
            bundle->setExpireDate(newExpire);
            bundle->save();
        }
    // With A and B ready, B newer and last reported, marking B viewed reports A, while marking A
    // viewed reports nothing.
    reportLocked(false);
}

void PloverCacheManager::removeBundleByCampaign(const std::string& campaign) {
    std::lock_guard lock(mutex_);
    std::erase_if(bundles_, [&](const auto& bundle) {
        if (bundle->campaign() != campaign) return false;
        // Files are deleted only through a bundle in the list, so the campaign text itself is
        // never used as a path here.
        bundle->removeFiles();
        return true;
    });
    reportLocked(false);
}

void PloverCacheManager::cleanCache() {
    std::lock_guard lock(mutex_);
    std::erase_if(bundles_, [](const auto& bundle) {
        if (bundle->isValid() && bundle->isDownloaded() && !bundle->viewed()) return false;
        bundle->removeFiles();
        return true;
    });
    reportLocked(false);
}

void PloverCacheManager::clearCache() {
    std::lock_guard lock(mutex_);
    for (const auto& bundle : bundles_)
        bundle->removeFiles();
    bundles_.clear();
    reportLocked(false);
}

platform::Value PloverCacheManager::contents() const {
    std::lock_guard lock(mutex_);
    platform::Array list;
    for (const auto& bundle : bundles_) {
        // Filled in place: g++ 12 takes a moved-in dictionary for an uninitialised read.
        platform::Value& entry = list.emplace_back(platform::Dictionary{});
        entry["campaign"] = bundle->campaign().value_or("");
        entry["viewed"] = bundle->viewed();
        entry["valid"] = bundle->isValid();
        entry["downloaded"] = bundle->isDownloaded();
        entry["expireDate"] = bundle->expireDate();
    }
    return list;
}
