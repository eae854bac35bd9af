#include "platform/ui/URLOpening.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StateResets.h"
#include "platform/ui/URLDelivery.h"

namespace platform::ui {
namespace {

namespace fs = std::filesystem;

std::mutex& listMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& openedList() {
    static std::vector<std::string> list;
    return list;
}

std::string lowercase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The scheme of the URL, lowercased: a letter, then letters, digits, "+", "-" or ".", before
// the first ":".
std::optional<std::string> schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        bool ok =
            std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return std::nullopt;
    }
    return lowercase(url.substr(0, colon));
}

// A bundle identifier as one file or folder name.
std::string fileNameFor(std::string bundleIdentifier) {
    std::replace(bundleIdentifier.begin(), bundleIdentifier.end(), '/', '_');
    return bundleIdentifier;
}

fs::path appsFolder() {
    return AppHome::deviceRoot() / "apps";
}

fs::path inboxFolder(const std::string& bundleIdentifier) {
    return AppHome::deviceRoot() / "inbox" / fileNameFor(bundleIdentifier);
}

// Whether the stamp's modification time is too close to now to tell a later change by it: the file
// system keeps times at the granularity of its clock tick, so a change within the tick of a
// read may leave the time as it was.
bool isRecent(const files::Stamp& stamp) {
    constexpr time_t kSettledSeconds = 2;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return stamp.modified.tv_sec >= now.tv_sec - kSettledSeconds;
}

struct RegisteredApp {
    std::string bundleIdentifier;
    std::vector<std::string> schemes;  // lowercased
};

// The registry as last read, with the stamps of the apps folder and of each of its property
// lists. canOpenURL is asked on every ad load; reading and parsing each app's property list
// each time is what this saves. Kept only while every time read is older than a clock tick, so
// any change since (another process's too) shows in a stamp.
struct RegistryCache {
    std::mutex mutex;
    bool valid = false;
    std::string folder;
    files::Stamp folderStamp;
    std::vector<std::pair<fs::path, files::Stamp>> files;
    std::vector<RegisteredApp> apps;
};

RegistryCache& registryCache() {
    static RegistryCache* cache = new RegistryCache();  // never destroyed, as callers may ask late
    return *cache;
}

bool cacheStillHolds(const RegistryCache& cache,
                     const std::string& folder,
                     const files::Stamp& folderStamp) {
    if (!cache.valid || cache.folder != folder || !(cache.folderStamp == folderStamp)) return false;
    for (const auto& [path, stamp] : cache.files) {
        auto now = files::stampOf(path);
        if (!now || !(*now == stamp)) return false;
    }
    return true;
}

// Reads every app's property list, in the order of their names. Each stamp is taken before
// its read, so a change during the read shows at the next call.
void readRegistry(RegistryCache& cache, const fs::path& folder, const files::Stamp& folderStamp) {
    cache.valid = false;
    cache.folder = folder.native();
    cache.folderStamp = folderStamp;
    cache.files.clear();
    cache.apps.clear();
    bool settled = !isRecent(folderStamp);
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".plist") entries.push_back(entry.path());
    }
    if (ec) return;
    std::sort(entries.begin(), entries.end());
    for (const auto& path : entries) {
        auto stamp = files::stampOf(path);
        if (!stamp) {
            settled = false;  // removed meanwhile: the folder's stamp shows it too
            continue;
        }
        settled = settled && !isRecent(*stamp);
        cache.files.emplace_back(path, *stamp);
        auto app = plist::readFile(path);
        if (!app) continue;
        const Value* id = app->find("bundleIdentifier");
        const Value* schemes = app->find("urlSchemes");
        if (!id || !id->string() || !schemes || !schemes->array()) continue;
        RegisteredApp registered{*id->string(), {}};
        for (const Value& s : *schemes->array()) {
            if (s.string()) registered.schemes.push_back(lowercase(*s.string()));
        }
        cache.apps.push_back(std::move(registered));
    }
    cache.valid = settled;
}

// The bundle identifier of the installed app that handles the scheme: the first in the order
// of the registry's file names.
std::optional<std::string> appForScheme(const std::string& scheme) {
    const fs::path folder = appsFolder();
    const auto folderStamp = files::stampOf(folder);
    if (!folderStamp) return std::nullopt;  // nothing installed
    RegistryCache& cache = registryCache();
    std::lock_guard lock(cache.mutex);
    if (!cacheStillHolds(cache, folder.native(), *folderStamp))
        readRegistry(cache, folder, *folderStamp);
    for (const RegisteredApp& app : cache.apps) {
        for (const std::string& s : app.schemes) {
            if (s == scheme) return app.bundleIdentifier;
        }
    }
    return std::nullopt;
}

bool isBrowserScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::function<void(const std::string&)>& systemBrowser() {
    static std::function<void(const std::string&)> browser;
    return browser;
}

// A test starts with no URL opened and no browser installed.
const StateReset kURLOpeningReset{[] {
    {
        std::lock_guard lock(listMutex());
        openedList().clear();
        systemBrowser() = nullptr;
    }
    RegistryCache& cache = registryCache();
    std::lock_guard lock(cache.mutex);
    cache.valid = false;
}};

}  // namespace

void registerInstalledApplication(const std::string& bundleIdentifier,
                                  const std::vector<std::string>& urlSchemes) {
    Array schemes(urlSchemes.begin(), urlSchemes.end());
    Dictionary app{{"bundleIdentifier", bundleIdentifier}, {"urlSchemes", std::move(schemes)}};
    if (!plist::writeFile(appsFolder() / (fileNameFor(bundleIdentifier) + ".plist"), app)) {
        log("Could not register the installed application " + bundleIdentifier);
    }
    // The folder's stamp shows the change as well; this does not rely on it.
    RegistryCache& cache = registryCache();
    std::lock_guard lock(cache.mutex);
    cache.valid = false;
}

bool canOpenURL(const std::string& url) {
    auto scheme = schemeOf(url);
    if (!scheme) return false;
    return isBrowserScheme(*scheme) || appForScheme(*scheme).has_value();
}

bool openURL(const std::string& url) {
    auto scheme = schemeOf(url);
    if (!scheme) return false;
    if (!isBrowserScheme(*scheme)) {
        auto app = appForScheme(*scheme);
        if (!app) return false;
        // Names sort in the order the URLs were opened: wall time, then a process counter.
        static std::atomic<uint64_t> counter{0};
        char name[96];
        std::snprintf(name, sizeof name, "%020" PRIu64 "-%08" PRIu64 "-%d.plist",
                      static_cast<uint64_t>(Clock::wallNow() * 1e6), counter++,
                      static_cast<int>(getpid()));
        Dictionary entry{{"url", url}, {"sourceApplication", AppHome::bundleIdentifier()}};
        if (!plist::writeFile(inboxFolder(*app) / name, entry)) return false;
        knockRunningApplication(*app);  // a running app takes it now, else at its launch
    } else {
        std::function<void(const std::string&)> browser;
        {
            std::lock_guard lock(listMutex());
            browser = systemBrowser();
        }
        if (browser) {
            browser(url);
        } else {
            log("Opened in the system browser: " + url);
        }
    }
    std::lock_guard lock(listMutex());
    openedList().push_back(url);
    return true;
}

void setSystemBrowser(std::function<void(const std::string& url)> browser) {
    std::lock_guard lock(listMutex());
    systemBrowser() = std::move(browser);
}

std::vector<std::string> openedURLs() {
    std::lock_guard lock(listMutex());
    return openedList();
}

std::vector<std::string> takeInboxURLs(const std::string& bundleIdentifier) {
    std::vector<std::string> urls;
    for (auto& entry : takeInboxEntries(bundleIdentifier))
        urls.push_back(std::move(entry.url));
    return urls;
}

std::vector<InboxEntry> takeInboxEntries(const std::string& bundleIdentifier) {
    std::error_code ec;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(inboxFolder(bundleIdentifier), ec)) {
        if (entry.path().extension() == ".plist") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<InboxEntry> entries;
    for (const auto& path : paths) {
        auto entry = plist::readFile(path);
        files::remove(path);
        const Value* url = entry ? entry->find("url") : nullptr;
        const Value* source = entry ? entry->find("sourceApplication") : nullptr;
        if (!url || !url->string()) continue;
        entries.push_back({*url->string(), source && source->string() ? *source->string() : ""});
    }
    return entries;
}

}  // namespace platform::ui
