/*
 * Gets a picture from disk or, failing that, from the network. A load looks its checksum up in a
 * registry in the user defaults, which gives the name of a file in the cache folder; on a miss it
 * downloads and registers the bytes under the digest they really have. A later lookup therefore
 * hits only if that digest is the checksum asked for. Registry changes are made as one step under
 * the lock, while downloads and file writes run outside it so that loads do not wait for each
 * other's network.
 */
#include "puffin/core/PFWebImageCache.h"

#include <cmath>
#include <system_error>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLLoader.h"
#include "platform/security/Digest.h"
#include "platform/ui/Bundle.h"
#include "puffin/core/PFLog.h"

namespace fs = std::filesystem;
using platform::render::Image;

namespace {

constexpr double kDay = 86400;
constexpr int kExpiryDays = 7;

// Bytes that are no picture give nothing, which a load treats like a miss or a failed download.
std::optional<Image> decode(const platform::Data& bytes) {
    return Image::fromData(bytes, 1);
}

// Whether `name` has the form of a SHA-1 in hexadecimal, as the cache names its files.
bool isDigestName(const std::string& name) {
    // SHA-1 has 20 bytes, hence 40 hexadecimal digits.
    return name.size() == 40 &&
           name.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

// The pointer is itself on the heap and never deleted, so loads still running while the process
// exits do not meet a destroyed cache. The language lets one thread make it while others wait, so
// expired files are gone before anyone gets the cache.
std::shared_ptr<PFWebImageCache> PFWebImageCache::sharedCache() {
    static const auto& cache = *new std::shared_ptr<PFWebImageCache>([] {
        std::shared_ptr<PFWebImageCache> made(new PFWebImageCache());
        made->removeExpiredImages();
        return made;
    }());
    return cache;
}

fs::path PFWebImageCache::folder() {
    return platform::AppHome::caches() / kFolder;
}

void PFWebImageCache::loadImageWithURLChecksumCallbackGroup(
    const std::string& url,
    const std::string& checksum,
    Callback callback,
    std::shared_ptr<platform::Group> group) {
    auto self = sharedCache();
    auto work = [self, url, checksum, callback = std::move(callback)] {
        PFLogInfo("PFWebImageCache Loading Image: %s", url.c_str());
        std::optional<Image> image = self->locallyCachedImageForChecksum(checksum);
        if (!image) image = self->fetchAndCacheImageWithURLChecksum(url, checksum);
        // The second and last try. Bytes that arrived but did not decode lead here too, as both
        // cases give nothing.
        if (!image) image = self->fetchAndCacheImageWithURLChecksum(url, checksum);
        // Waiting here lets the callback take the image by reference and keeps the group entered
        // until it returns. The main thread must keep serving its queue: if it blocked on the
        // group, neither side could go on.
        if (callback) platform::Queue::main()->sync([&] { callback(image); });
    };
    const auto& queue = platform::Queue::global(platform::Queue::Priority::Background);
    if (!group) {
        queue->async(std::move(work));
        return;
    }
    // Entered on the caller's thread before the work is queued. Entered inside the block, the
    // group could still be empty when the caller sets its notify, which would then run too early.
    group->enter();
    queue->async([group, work = std::move(work)] {
        work();
        group->leave();
    });
}

std::optional<Image> PFWebImageCache::fetchAndCacheImageWithURLChecksum(
    const std::string& url,
    const std::string& /*checksum*/) {
    auto parsed = platform::net::URL::parse(url);
    if (!parsed) return std::nullopt;
    std::optional<platform::net::HTTPURLResponse> response;
    platform::Error error;
    // Zero is read as no error below, so the code starts from it.
    error.code = 0;
    platform::Data bytes = platform::net::sendSynchronousRequest(platform::net::URLRequest(*parsed),
                                                                 &response, &error);
    // An error status carries the server's error page, not the image.
    if (!response || error.code != 0 ||
        (response->isHTTP() && (response->statusCode() < 200 || response->statusCode() > 299)) ||
        bytes.empty())
        return std::nullopt;
    const std::string name = platform::security::sha1Hex(bytes);
    std::optional<Image> image = decode(bytes);
    platform::files::createDirectories(folder());
    // Written before it is registered, so that a lookup which finds the name can expect the file.
    // Two loads of one picture write the same bytes under the same name, so their order does not
    // matter.
    platform::files::writeAtomically(folder() / name, bytes);
    {
        // Read, change and write back in one step: concurrent loads must not lose each other's
        // entries.
        std::lock_guard lock(lock_);
        auto& defaults = platform::UserDefaults::standard();
        platform::Dictionary registry =
            defaults.dictionary(kCachedImagesKey).value_or(platform::Dictionary{});
        registry[name] = name;
        defaults.set(kCachedImagesKey, platform::Value(std::move(registry)));
    }
    return image;
}

std::optional<Image> PFWebImageCache::locallyCachedImageForChecksum(const std::string& checksum) {
    std::optional<std::string> name;
    {
        // Held for the registry only; the read below takes the lock again. If the file goes in
        // between, the read gives nothing and the load downloads it.
        std::lock_guard lock(lock_);
        auto registry = platform::UserDefaults::standard().dictionary(kCachedImagesKey);
        if (!registry) return std::nullopt;
        auto it = registry->find(checksum);
        if (it == registry->end() || !it->second.isString()) return std::nullopt;
        name = *it->second.string();
    }
    const fs::path path = folder() / *name;
    // The modification date serves as the time of last use. Without this step a picture shown
    // daily would still expire eight days after its download.
    platform::files::setModificationDate(path, platform::Clock::wallNow());
    return cachedImageSynchronizedImageNamedCache(path, name);
}

std::optional<Image> PFWebImageCache::cachedImageSynchronizedImageNamedCache(
    const fs::path& path,
    const std::optional<std::string>& name) {
    std::lock_guard lock(lock_);
    if (!name) return std::nullopt;
    auto bytes = platform::files::readData(path);
    if (!bytes) return std::nullopt;
    // A file named by its digest is served only while its bytes still have that digest; other
    // bytes are dropped with their registration, so the image is fetched anew.
    if (isDigestName(*name) &&
        !platform::equalsIgnoringASCIICase(platform::security::sha1Hex(*bytes), *name)) {
        PFLogWarn("PFWebImageCache: %s does not match its checksum, dropped", name->c_str());
        platform::files::remove(path);
        auto& defaults = platform::UserDefaults::standard();
        platform::Dictionary registry =
            defaults.dictionary(kCachedImagesKey).value_or(platform::Dictionary{});
        // Searched by value, because the value names the file. erase returns the next entry, so
        // the loop steps on only when it kept one.
        for (auto it = registry.begin(); it != registry.end();) {
            if (it->second.isString() && *it->second.string() == *name)
                it = registry.erase(it);
            else
                ++it;
        }
        defaults.set(kCachedImagesKey, platform::Value(std::move(registry)));
        return std::nullopt;
    }
    return decode(*bytes);
}

void PFWebImageCache::removeExpiredImages() {
    std::error_code ec;
    const double now = platform::Clock::wallNow();
    // With the error code, a folder that does not exist yet gives an empty walk and no exception.
    for (const auto& entry : fs::directory_iterator(folder(), ec)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        auto date = platform::files::modificationDate(entry.path());
        if (!date) continue;
        // Counts whole days: 7.9 gives 7 and the file stays, 8.0 gives 8 and it goes. A date in
        // the future gives a negative count and stays.
        const auto days = static_cast<int64_t>(std::floor((now - *date) / kDay));
        // The registry entry remains. A later lookup finds the name but no file, and the load
        // downloads the picture again.
        if (days > kExpiryDays) platform::files::remove(entry.path());
    }
}

void PFWebImageCache::ensureExistenceOfLocalImageCache() {
    const fs::path bundle = platform::ui::bundleDirectory();
    platform::Dictionary info;
    if (auto plist = platform::plist::readFile(bundle / "Info.plist");
        plist && plist->isDictionary())
        info = *plist->dictionary();
    std::string version;
    // The first key that holds a string wins, so the short version counts only when
    // CFBundleVersion is absent or no string.
    for (const char* key : {"CFBundleVersion", "CFBundleShortVersionString"}) {
        auto it = info.find(key);
        if (it != info.end() && it->second.isString()) {
            version = *it->second.string();
            break;
        }
    }
    // Without a version there is nothing to compare, so the index is left as it is.
    if (version.empty()) return;
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.string(kLocalVersionKey) == version) return;
    defaults.set(kLocalVersionKey, platform::Value(version));
    platform::Dictionary index;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(bundle, ec)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".png" && extension != ".jpg") continue;
        auto bytes = platform::files::readData(entry.path());
        if (!bytes) continue;
        // Maps the digest to a path relative to the bundle, which stays right if the bundle moves.
        // Identical pictures share one entry, holding the path met last.
        index[platform::security::sha1Hex(*bytes)] =
            fs::relative(entry.path(), bundle, ec).string();
    }
    // Replaces the whole index, so pictures gone from the bundle drop out.
    defaults.set(kLocalImagesKey, platform::Value(std::move(index)));
}
