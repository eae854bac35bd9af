/*
 * Keeps a disk cache of videos and web-ad files in step with the server's list, and builds the
 * ads' pages from it. A run loads what is on disk, reports it, reads the reply, starts the
 * downloads and ends once completed and failed downloads reach the total. File records are shared
 * between the file map, the templates and the pending downloads, all guarded by one lock. Methods
 * take that lock again while holding it, so it has to be recursive. Notices are gathered under the
 * lock and posted later from the global queue.
 */
#include "puffin/core/PFVideoPrefetcher.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/net/URL.h"
#include "puffin/core/PFDynamicallyLoadedDependencies.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/Puffin.h"
#include "puffin/networking/PFConfig.h"
#include "puffin/networking/PFHTTPAPIRequest.h"
#include "puffin/networking/PFHTTPRequestManager.h"
#include "puffin/networking/PFNOutputStream.h"
#include "puffin/networking/PFWebviewHTTPAPIRequest.h"

namespace fs = std::filesystem;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* kVideoFolder = "PFVideoPrefetchCacheFolder";
constexpr const char* kPrefetchRoot = "PFPrefetchCacheFolder";
constexpr const char* kTemplates = "templates";
constexpr const char* kTemplateIndex = "templates.index.json";

// A missing key and a value that is no string both give an empty text, so callers cannot tell them
// from an empty string sent by the server.
std::string textAt(const Value& dictionary, const char* key) {
    const Value* value = dictionary.find(key);
    return value && value->isString() ? *value->string() : std::string();
}

// Seconds on the monotonic clock as the animation framework reads it.
double mediaTime() {
    using Function = std::function<double()>;
    // When the symbol cannot be loaded the platform clock stands in. Callers use only the
    // difference of two readings, so the clock's starting point does not matter.
    if (const auto* now = PFDynamicallyLoadedDependencies::loadSymbolWithFramework<Function>(
            "CACurrentMediaTime", "QuartzCore"))
        return (*now)();
    return platform::Clock::now();
}

platform::net::URL fileURL(const fs::path& path) {
    return *platform::net::URL::parse("file://" + platform::percentEscape(path.string(), "/"));
}

// A template's file in the shared templates folder: the template's id with "~" and "_"
// escaped ("~~", "~u"), then "_" and the file's name, so that distinct pairs never share a
// name ("a" with "b_c" and "a_b" with "c" would). Ids without either keep their old names.
std::string templateFileName(const std::string& templateId, const std::string& name) {
    // The first "_" left unescaped ends the id. Id "a_b" with name "c" gives "a~ub_c", while id
    // "a" with name "b_c" gives "a_b_c". "~" needs its own escape, or the ids "a_" and "a~u" would
    // meet.
    std::string joined;
    for (char c : templateId) {
        if (c == '~')
            joined += "~~";
        else if (c == '_')
            joined += "~u";
        else
            joined += c;
    }
    return joined + "_" + name;
}

// The category folder a web-ad element goes to by its type.
std::string categoryForElementType(const std::string& type) {
    // Every other type, "html" included, shares the templates folder.
    if (type == "video") return "videos";
    if (type == "image") return "images";
    return kTemplates;
}

// A folder that cannot be opened counts as 0 bytes, and an error on the way ends the walk with the
// sum so far. A file whose size cannot be read, for instance because it has just been removed, is
// left out.
int64_t folderSize(const fs::path& folder) {
    int64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) total += static_cast<int64_t>(size);
        }
    }
    return total;
}

}  // namespace

// ---- folders

fs::path PFVideoPrefetcher::cacheFolder(const std::optional<std::string>& name) {
    // No name means the video folder, an empty name the root of the prefetch cache, and any other
    // name a folder below that root: "images" gives PFPrefetchCacheFolder/images. The name is
    // joined as it stands, so one that comes from outside must pass isSafeName first.
    const fs::path caches = platform::AppHome::caches();
    if (!name) return caches / kVideoFolder;
    if (name->empty()) return caches / kPrefetchRoot;
    return caches / kPrefetchRoot / *name;
}

// Lies under Caches like the final folders, because fileDownloadSuccess moves finished files by
// renaming, and a rename cannot cross file systems.
fs::path PFVideoPrefetcher::temporaryFolder() {
    return platform::AppHome::caches() / (std::string(kVideoFolder) + "-tmp");
}

bool PFVideoPrefetcher::createFolder(const fs::path& path) {
    if (platform::files::exists(path)) return true;
    if (!platform::files::createDirectories(path)) {
        PFLogError("PFVideoPrefetcher: cannot create destination directory %s", path.c_str());
        return false;
    }
    PFLogInfo("PFVideoPrefetcher directory created! %s", path.c_str());
    return true;
}

void PFVideoPrefetcher::cleanFolders() {
    cleanFolder(cacheFolder());
    cleanFolder(cacheFolder(""));
}

// Empties the folder but leaves the folder itself. A folder that does not exist yields no entries,
// which is why shared() can call this before the constructor has created anything. One entry that
// cannot be removed does not stop the others.
void PFVideoPrefetcher::cleanFolder(const fs::path& path) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path, ec)) {
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
        if (removeError)
            PFLogWarn("failed to clean temporary cache folder:\n%s", removeError.message().c_str());
    }
}

// Names from the server become parts of paths, so separators and the two dot names are refused;
// "a..b" is still accepted. The explicit length 3 is needed because the set ends in a NUL
// character, which a plain C string would lose.
bool PFVideoPrefetcher::isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// ---- life

std::shared_ptr<PFVideoPrefetcher> PFVideoPrefetcher::shared() {
    // The instance is never destroyed, so the queue blocks and request callbacks in this file can
    // capture a bare "this". The temporary folder is emptied before the constructor runs, so no
    // download of this launch can have a file there yet.
    static const auto& instance = *new std::shared_ptr<PFVideoPrefetcher>([] {
        // The class's first use empties the temporary folder: partial downloads of an earlier
        // launch are of no use.
        cleanFolder(temporaryFolder());
        return std::shared_ptr<PFVideoPrefetcher>(new PFVideoPrefetcher());
    }());
    return instance;
}

PFVideoPrefetcher::PFVideoPrefetcher() {
    createFolder(temporaryFolder());
    createFolder(cacheFolder());
    createFolder(cacheFolder(""));
    createFolder(cacheFolder(kTemplates));
}

bool PFVideoPrefetcher::canPrefetch() const {
    auto pf = Puffin::sharedPuffin();
    return pf && pf->shouldPrefetchVideoContent() && !PFConfig::publisherDisabled() &&
           !PFConfig::prefetchDisabled();
}

// With force the app's own setting is passed over, but the two switches of PFConfig still stop the
// run.
void PFVideoPrefetcher::prefetchVideos(bool force) {
    auto pf = Puffin::sharedPuffin();
    if (!force && (!pf || !pf->shouldPrefetchVideoContent())) return;
    if (PFConfig::publisherDisabled() || PFConfig::prefetchDisabled()) return;
    {
        std::lock_guard lock(lock_);
        // -1 means that no run is under way. The test and the change to 0 happen under one lock,
        // so of two simultaneous callers just one starts a run.
        if (state_ != -1) {
            PFLogInfo("PFVideoPrefetcher: Prefetch Currently In State = %ld",
                      static_cast<long>(state_));
            return;
        }
        PFLogInfo("PFVideoPrefetcher: Attempting to Fetch Videos");
        state_ = 0;  // taken at once, so a second call meanwhile finds the run under way
    }
    platform::Queue::global()->async([this] { doPrefetch(); });
}

// Runs on the global queue, since it scans folders. What is on disk has to be loaded before the
// request is built, because the request tells the server what the device already holds.
void PFVideoPrefetcher::doPrefetch() {
    setState(0);
    createAssetsFromDisk();
    PFTrack::trackVideoPrefetchBegin();
    std::shared_ptr<PFHTTPAPIRequest> request;
    // The web variant reports file names by category and gets its files under "cache_assets". The
    // other sends the size of the video cache and the names in it. The reply handler looks for
    // both kinds of list whichever request was sent.
    if (PFConfig::webviewEnabled()) {
        auto webview = PFWebviewHTTPAPIRequest::create(PFConfig::getAPIEndpointWebPrefetch());
        webview->appendBodyArgumentKeyValue(
            *PFHTTPAPIRequest::keyPathWithKeys({"ad", "cache_assets"}), Value(localAssets(true)));
        request = webview;
    } else {
        request = PFHTTPAPIRequest::create("/api/video-prefetch");
        request->appendBodyArgumentKeyValue("video-cache-size", Value(getVideoCacheSize()));
        Array videos;
        for (const auto& name : localVideos())
            videos.emplace_back(name);
        request->appendBodyArgumentKeyValue("local-videos", Value(std::move(videos)));
    }
    // Retried by the request manager's rule; but a request that would wait in the store for
    // the network to come back never answers, and the run would never end: offline it goes out
    // as a one-off and the run ends with its failure.
    auto manager = PFHTTPRequestManager::shared();
    const int64_t reachability = manager->reachabilityManager->networkReachabilityStatus();
    request->shouldRetry = reachability != PFNNetworkReachabilityStatusUnknown &&
                           reachability != PFNNetworkReachabilityStatusNotReachable;
    manager->addRequestSuccessFailure(
        request,
        [this](auto, const std::optional<Value>& response) {
            // An absent reply becomes an empty value, and each update below ignores a list that is
            // missing, so nothing is deleted on such a reply. checkComplete comes last because a
            // reply that asks for nothing new starts no download that could end the run.
            const Value reply = response.value_or(Value());
            synchronizeLocalVideosWithNewListKeepVideos(
                reply.find("videos") ? *reply.find("videos") : Value(), {});
            updateLocalAssetsWithNewDict(reply.find("cache_assets") ? *reply.find("cache_assets")
                                                                    : Value());
            checkComplete();
        },
        [this](auto, const platform::Error& error) {
            PFLogWarn("Getting prefetch list failed. Error:%s",
                      error.localizedDescription().c_str());
            // Without a list the run still has to end: 5 brings the state back to -1, so that a
            // later prefetchVideos can start again.
            setState(5);
        });
}

// ---- state

void PFVideoPrefetcher::setState(int64_t state) {
    {
        std::lock_guard lock(lock_);
        PFLogInfo("PFVideoPrefetcher: Setting State = %ld", static_cast<long>(state));
        state_ = state;
        // 4, 5 and 6 are ends, not resting states: the state falls back to -1 and the counters to
        // zero for the next run. State 5, a failed list request, therefore also marks the prefetch
        // complete, but only 6 is tracked as a completed one.
        if (state == 4 || state == 5 || state == 6) {
            if (state == 6) PFTrack::trackVideoPrefetchComplete();
            state_ = -1;
            totalDownloads_ = completedDownloads_ = failedDownloads_ = 0;
            setComplete(true);
        }
    }
    flushNotifications();
}

// Only the change from false to true leaves a notice, so repeated calls with true add none. The
// notice is just noted here; the caller has to reach flushNotifications for it to go out.
void PFVideoPrefetcher::setComplete(bool complete) {
    std::lock_guard lock(lock_);
    if (complete_ == complete) return;
    complete_ = complete;
    if (complete) postPrefetchComplete_ = true;
}

// Posted from the global queue, never under the lock: observers may call back at once.
void PFVideoPrefetcher::flushNotifications() {
    std::vector<int64_t> downloads;
    bool prefetch;
    {
        std::lock_guard lock(lock_);
        // Taking the notices and clearing them is one step under the lock, so two threads flushing
        // at once never post the same notice twice.
        downloads.swap(downloadNotices_);
        prefetch = std::exchange(postPrefetchComplete_, false);
    }
    if (downloads.empty() && !prefetch) return;
    platform::Queue::global()->async([downloads = std::move(downloads), prefetch] {
        auto& center = platform::NotificationCenter::defaultCenter();
        // Notices of single downloads go out before the one for the whole prefetch, in the order
        // in which the downloads ended.
        for (const int64_t state : downloads)
            center.post(kPFDownloadCompleteNotification, nullptr, {{"state", state}});
        if (prefetch) {
            center.post(kPFVideoPrefetchCompleteNotification);
            if (auto pf = Puffin::sharedPuffin()) pf->didPrefetchVideos();
        }
    });
}

void PFVideoPrefetcher::checkComplete() {
    bool nothing;
    {
        std::lock_guard lock(lock_);
        nothing = totalDownloads_ == 0 || completedDownloads_ + failedDownloads_ >= totalDownloads_;
    }
    // Downloads that all ended before the reply was read end the run here too.
    if (nothing) setState(6);
}

// The count and the state it gives change in one step, so two downloads ending at once
// still pass through each state.
void PFVideoPrefetcher::updateStateForDownload(int64_t completed, int64_t failed) {
    {
        std::lock_guard lock(lock_);
        completedDownloads_ += completed;
        failedDownloads_ += failed;
        // With a total of 3 and no failure the notices carry 2, 3 and -1: the third download calls
        // setState(6), which has already reset the state when it is read below. A failure counts
        // towards the end but does not raise the state by itself, so a failed first download
        // leaves it at 0.
        if (completedDownloads_ + failedDownloads_ >= totalDownloads_) {
            setState(6);
        } else if (completedDownloads_ == 1) {
            PFLogInfo("PFVideoPrefetcher: Setting State = 2");
            state_ = 2;
        } else if (completedDownloads_ >= 2) {
            PFLogInfo("PFVideoPrefetcher: Setting State = 3");
            state_ = 3;
        }
        // The state is recorded now, not when the notice is posted, because by then another
        // download may have changed it.
        downloadNotices_.push_back(state_);
    }
    flushNotifications();
}

bool PFVideoPrefetcher::isComplete() const {
    std::lock_guard lock(lock_);
    return complete_;
}
int64_t PFVideoPrefetcher::state() const {
    std::lock_guard lock(lock_);
    return state_;
}
uint64_t PFVideoPrefetcher::totalDownloads() const {
    std::lock_guard lock(lock_);
    return totalDownloads_;
}
uint64_t PFVideoPrefetcher::completedDownloads() const {
    std::lock_guard lock(lock_);
    return completedDownloads_;
}
uint64_t PFVideoPrefetcher::failedDownloads() const {
    std::lock_guard lock(lock_);
    return failedDownloads_;
}

// Hands out the live record, not a copy. The lock covers the lookup alone, so later changes to the
// record are visible to the caller.
std::shared_ptr<PFAdUnitData> PFVideoPrefetcher::templateNamed(const std::string& id) const {
    std::lock_guard lock(lock_);
    auto it = templateMap_.find(id);
    return it == templateMap_.end() ? nullptr : it->second;
}

std::optional<PFAdUnitFileData> PFVideoPrefetcher::fileRecord(const std::string& category,
                                                              const std::string& name) const {
    std::lock_guard lock(lock_);
    auto it = cacheFileMap_.find(key(category, name));
    if (it == cacheFileMap_.end()) return std::nullopt;
    // Returns a copy, a snapshot that downloads ending later do not alter.
    return *it->second;
}

// ---- what is on disk

std::vector<std::string> PFVideoPrefetcher::localVideos() const {
    // Read from the disk at each call, not from the file records, because downloadVideo keeps its
    // records out of the file map. Directory order is unspecified, so the names are sorted to give
    // a stable list.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cacheFolder(), ec)) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError)) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int64_t PFVideoPrefetcher::getVideoCacheSize() const {
    // The video cache only: the rest of Caches is not the server's business.
    const int64_t size = folderSize(cacheFolder());
    PFLogInfo("Cache size %lld", static_cast<long long>(size));
    return size;
}

// The injected values of web ads are paths relative to this folder, such as
// "templates/t1_logo.png", so a page has to be loaded with it as its base.
platform::net::URL PFVideoPrefetcher::getBaseURL() const {
    return fileURL(cacheFolder(""));
}

Dictionary PFVideoPrefetcher::localAssets(bool rebuild) {
    std::lock_guard lock(lock_);
    // A rebuild adds records for files found in the configured folders that have none yet; known
    // records stay as they are.
    if (rebuild) {
        for (const Value& directory : PFConfig::webviewDirectories())
            if (directory.isString() && isSafeName(*directory.string()))
                createAssetsForDirectory(*directory.string());
        sortAssets();
    }
    Dictionary assets;
    for (const Value& directory : PFConfig::webviewDirectories()) {
        if (!directory.isString()) continue;
        Array names;
        // File state 0 means still to be fetched, 1 on disk and 2 being downloaded. Only state 1
        // is reported, and only while the file is really there, because the server would otherwise
        // leave out something the device lacks. A folder without such files still gets its entry,
        // with an empty list.
        for (const auto& [fileKey, file] : cacheFileMap_)
            if (file->folder == *directory.string() && file->state == 1 && file->exists())
                names.emplace_back(file->ID);
        assets[*directory.string()] = Value(std::move(names));
    }
    return assets;
}

// Does its work once per instance, whether a prefetch run or the first ad comes first. The order
// matters: file records, then templates that refer to them, then the choice of what to keep, and
// deletion last. Deleting before the templates are loaded would remove files that they need.
void PFVideoPrefetcher::createAssetsFromDisk() {
    std::lock_guard lock(lock_);
    if (loadedFromDisk_) return;
    loadedFromDisk_ = true;
    const fs::path root = cacheFolder("");
    std::vector<std::string> folders;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        std::error_code typeError;
        if (entry.is_directory(typeError)) folders.push_back(entry.path().filename().string());
    }
    PFLogInfo("Create ad units from existing data. folders=%lu path=%s",
              static_cast<unsigned long>(folders.size()), root.c_str());
    for (const auto& folder : folders)
        createAssetsForDirectory(folder);

    // Templates from their index, when their page is still there.
    if (auto index = platform::files::readText(root / kTemplateIndex)) {
        if (auto parsed = platform::json::parse(*index); parsed && parsed->isDictionary()) {
            for (const auto& [id, entry] : *parsed->dictionary()) {
                const std::string html = textAt(entry, "html");
                // The index can outlive the files it names. A template without its page is of no
                // use and is skipped; the server's next list can bring it back.
                if (!isSafeName(id) || html.empty() || !platform::files::exists(root / html)) {
                    PFLogInfo("failed to create template - skipping %s", id.c_str());
                    continue;
                }
                PFLogInfo("creating template from disk: %s", id.c_str());
                auto record = PFAdUnitData::initWithResponse(Dictionary{{"template", id}});
                record->setHTML((root / html).string());
                // The file keys are taken over without a check that the files exist.
                // isTemplateReady looks at each of them when an ad wants to be shown.
                if (const Value* files = entry.find("fileIDs"); files && files->isArray())
                    for (const Value& file : *files->array())
                        if (file.isString()) record->fileIDs.push_back(*file.string());
                if (const Value* data = entry.find("injectionData"); data && data->isDictionary())
                    record->setInjectionData(*data->dictionary());
                record->setAgeToLastModified();
                record->state = 1;
                templateMap_[id] = record;
            }
        }
    }
    sortAssets();
    cleanupAssets();
    deleteTemplates();
    for (auto& [fileKey, file] : cacheFileMap_) {
        if (file->state != 0) continue;
        ++totalDownloads_;
        downloadFilePriority(file, kPriorityLow);
    }
    // With web ads on, files already cached and nothing to fetch, completion is announced here,
    // before the server has been asked.
    if (PFConfig::webviewEnabled() && totalDownloads_ == 0 && !cacheFileArray_.empty())
        setComplete(true);
    flushNotifications();
}

void PFVideoPrefetcher::createAssetsForDirectory(const std::string& category) {
    std::lock_guard lock(lock_);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cacheFolder(category), ec)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        const std::string name = entry.path().filename().string();
        // A file already known keeps its record, because templates and running downloads may share
        // it and a new one would lose its state and failure count. Partial downloads are not found
        // here, since they lie in the temporary folder until they are finished.
        if (cacheFileMap_.count(key(category, name))) continue;
        PFLogInfo("creating filedata from disk: %s", name.c_str());
        cacheFileMap_[key(category, name)] = std::make_shared<PFAdUnitFileData>(
            PFAdUnitFileData::initWithExistingFile(name, category));
    }
}

void PFVideoPrefetcher::sortAssets() {
    std::lock_guard lock(lock_);
    // The array is rebuilt from the map, so records erased there vanish here too. The oldest come
    // first, and cleanupAssets walks the array backwards to meet the newest first.
    cacheFileArray_.clear();
    for (const auto& [fileKey, file] : cacheFileMap_)
        cacheFileArray_.push_back(file);
    std::stable_sort(
        cacheFileArray_.begin(), cacheFileArray_.end(),
        [](const FileRef& a, const FileRef& b) { return a->lastModified < b->lastModified; });
}

// Keeps, newest first, what is younger than the time to live and fits the byte budget, and
// every file of a known template; deleteTemplates drops the rest.
void PFVideoPrefetcher::cleanupAssets() {
    std::lock_guard lock(lock_);
    required_.clear();
    const double cutoff =
        platform::Clock::wallNow() - static_cast<double>(PFConfig::cacheTimeToLive());
    // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
    // budget.
    const auto budget = static_cast<uint64_t>(std::max<int64_t>(PFConfig::cacheMaxBytes(), 0));
    uint64_t total = 0;
    bool reportedOld = false;
    for (auto it = cacheFileArray_.rbegin(); it != cacheFileArray_.rend(); ++it) {
        const FileRef& file = *it;
        if (file->lastModified < cutoff) {
            if (!reportedOld) {
                reportedOld = true;
                PFLogInfo("cleanupAssets after this - too old %s", file->ID.c_str());
            }
            continue;
        }
        // A file that does not fit is passed over without ending the walk, so an older but smaller
        // one can still be kept. With a budget of 100 and sizes 60, 50 and 30, newest first, the
        // 60 and the 30 stay.
        if (total + file->bytes > budget) continue;
        total += file->bytes;
        markAssetRequired(file);
        PFLogInfo("cleanupAssets - keep %s %ld", file->ID.c_str(), static_cast<long>(file->bytes));
    }
    // Runs after the budget and regardless of it: files of a template are kept even when they are
    // too old or too large.
    for (const auto& [id, record] : templateMap_)
        if (record->fullPath) markTemplateRequired(id);
}

void PFVideoPrefetcher::markAssetRequired(const FileRef& file) {
    required_[key(file->folder, file->ID)] = true;
}

// Takes no lock itself, so the caller must hold it. A key is marked even when its file is unknown
// or not ready, which only leaves a line in the log.
void PFVideoPrefetcher::markTemplateRequired(const std::string& id) {
    auto it = templateMap_.find(id);
    if (it == templateMap_.end()) return;
    PFLogInfo("marking template as required: %s", id.c_str());
    for (const auto& fileKey : it->second->fileIDs) {
        required_[fileKey] = true;
        auto file = cacheFileMap_.find(fileKey);
        if (file == cacheFileMap_.end() || file->second->state != 1)
            PFLogInfo("markTemplateRequired: file in template NOT ready: %s", fileKey.c_str());
    }
}

// Removes files and their records, not templates: whatever cleanupAssets did not mark goes. It
// must follow cleanupAssets directly, because with an empty set of marks it would delete every
// known file.
void PFVideoPrefetcher::deleteTemplates() {
    std::lock_guard lock(lock_);
    for (auto it = cacheFileMap_.begin(); it != cacheFileMap_.end();) {
        if (required_.count(it->first)) {
            ++it;
            continue;
        }
        PFLogInfo("Template delete: %s", it->first.c_str());
        const fs::path path = it->second->path();
        if (!platform::files::remove(path))
            PFLogWarn("Failed to delete cached file at path: %s. Error:\n %s", path.c_str(),
                      "could not remove");
        // The record goes even when the file could not be removed; a later rebuild of localAssets
        // can find the file again. Erasing through the returned iterator keeps the loop valid.
        it = cacheFileMap_.erase(it);
    }
    sortAssets();
}

void PFVideoPrefetcher::writeTemplateIndex() {
    std::lock_guard lock(lock_);
    Dictionary index;
    const fs::path root = cacheFolder("");
    for (const auto& [id, record] : templateMap_) {
        if (!record->fullPath || !record->htmlFilename) continue;  // clones are the ads' own
        Array files;
        for (const auto& file : record->fileIDs)
            files.emplace_back(file);
        // The page is stored relative to the cache root, and createAssetsFromDisk joins it to the
        // root again, so the index stays valid if the Caches folder has another path at the next
        // launch.
        index[id] =
            Dictionary{{"html", fs::path(*record->htmlFilename).lexically_relative(root).string()},
                       {"fileIDs", Value(std::move(files))},
                       {"injectionData", Value(record->injectionData)}};
    }
    const fs::path path = root / kTemplateIndex;
    const std::string text = platform::json::serialize(Value(index)).value_or("{}");
    // A run that changed no template leaves the index as it is: each write waits for the disk
    // twice (the file and its folder), most of a prefetch run that fetches nothing new.
    if (platform::files::readText(path) == text) return;
    if (!platform::files::writeAtomically(path, text))
        PFLogError("ERROR: writing dictionary to path failed: %s", path.c_str());
}

// ---- what the server wants

PFVideoPrefetcher::FileRef PFVideoPrefetcher::fileFor(const std::string& category,
                                                      const std::string& name,
                                                      const std::optional<std::string>& url) {
    // There is one record per category and name, so templates and ads that use the same file share
    // its state and its download. A new record starts at state 1 when the file is already on disk,
    // which spares the download.
    std::lock_guard lock(lock_);
    auto& slot = cacheFileMap_[key(category, name)];
    if (!slot) {
        Dictionary response{{"name", name}};
        if (url) response["value"] = *url;
        slot = std::make_shared<PFAdUnitFileData>(
            PFAdUnitFileData::initWithCategoryResponse(response, category));
        if (slot->exists()) {
            slot->state = 1;
            slot->setSize();
        }
        cacheFileArray_.push_back(slot);
    } else if (url && !slot->URLString) {
        slot->URLString = url;
    }
    return slot;
}

void PFVideoPrefetcher::updateLocalAssetsWithNewDict(const Value& cacheAssets) {
    const Dictionary* categories = cacheAssets.dictionary();
    // A reply without this dictionary changes nothing, not even the index.
    if (!categories) return;
    // The lock is held over the whole list. A download that ends on another thread therefore
    // cannot be counted until all files are in the total; otherwise the first one done might meet
    // a total of 1 and end the run early.
    std::lock_guard lock(lock_);
    for (const auto& [category, data] : *categories) {
        if (category == kTemplates)
            updateLocalAssetsTemplates(data);
        else
            updateLocalAssetsCategoryData(category, data);
    }
    writeTemplateIndex();
}

void PFVideoPrefetcher::updateLocalAssetsTemplates(const Value& templates) {
    if (!templates.isArray()) return;
    std::lock_guard lock(lock_);
    for (const Value& entry : *templates.array()) {
        const std::string id = textAt(entry, "template");
        const Value* elements = entry.find("elements");
        if (!isSafeName(id) || !elements || !elements->isArray()) {
            PFLogWarn("PFVideoPrefetcher: template refused: %s", id.c_str());
            continue;
        }
        auto& record = templateMap_[id];
        if (!record) record = PFAdUnitData::initWithResponse(Dictionary{{"template", id}});
        // The new list replaces the old one, so files the server has dropped no longer hold the
        // template back. The record itself is reused.
        record->fileIDs.clear();
        Dictionary injection;
        for (const Value& element : *elements->array()) {
            const std::string type = textAt(element, "type");
            const std::string param = textAt(element, "param");
            if (type == "param") {
                if (!param.empty()) injection[param] = textAt(element, "value");
                continue;
            }
            const std::string name = textAt(element, "name");
            if (!isSafeName(name)) {
                PFLogWarn("PFVideoPrefetcher: file name refused: %s", name.c_str());
                continue;
            }
            // Files of all templates lie in one folder, so the template's id is part of the file's
            // name. For id "t1", name "logo.png" and param "logo" the injected value is
            // "templates/t1_logo.png".
            const std::string fileName = templateFileName(id, name);
            auto file = fileFor(kTemplates, fileName, textAt(element, "value"));
            record->fileIDs.push_back(key(kTemplates, fileName));
            if (type == "html") record->setHTML(file->path().string());
            if (!param.empty()) injection[param] = std::string(kTemplates) + "/" + fileName;
            // A file named twice is counted once, because the first pass has already moved it to
            // state 2. One that has failed before is left alone here; only a new ad asks for it
            // again.
            if (file->state == 0 && file->failures == 0 && !file->failed()) {
                ++totalDownloads_;
                downloadFilePriority(file, kPriorityLow);
            }
        }
        record->setInjectionData(injection);
        // Set before the files have arrived. Whether the template can be shown is decided by
        // isTemplateReady from its files, not by this state.
        record->state = 1;
    }
    sortAssets();
}

void PFVideoPrefetcher::updateLocalAssetsCategoryData(const std::string& category,
                                                      const Value& data) {
    if (!data.isArray()) return;
    if (!isSafeName(category)) {
        PFLogWarn("PFVideoPrefetcher: category refused: %s", category.c_str());
        return;
    }
    std::lock_guard lock(lock_);
    // The folder is created even for an empty list, so a category the server has just introduced
    // exists from then on.
    createFolder(cacheFolder(category));
    for (const Value& entry : *data.array()) {
        const std::string name = textAt(entry, "name");
        if (!isSafeName(name)) {
            PFLogWarn("PFVideoPrefetcher: file name refused: %s", name.c_str());
            continue;
        }
        auto file = fileFor(category, name, textAt(entry, "value"));
        if (file->state == 0 && file->failures == 0) {
            ++totalDownloads_;
            downloadFilePriority(file, kPriorityLow);
        }
    }
    sortAssets();
}

void PFVideoPrefetcher::synchronizeLocalVideosWithNewListKeepVideos(
    const Value& list,
    const std::vector<std::string>& keep) {
    // A missing list deletes nothing, whereas an empty one deletes every video not named in keep.
    if (!list.isArray()) return;
    std::lock_guard lock(lock_);
    std::set<std::string> wanted(keep.begin(), keep.end());
    int added = 0;
    for (const Value& video : *list.array()) {
        const std::string id = textAt(video, "id");
        if (!isSafeName(id)) {
            PFLogWarn("PFVideoPrefetcher: video name refused: %s", id.c_str());
            continue;
        }
        // Suppose the list holds "a" and "b" and the disk "a" and "c": "a" stays, "b" is
        // downloaded, "c" is deleted, and the figures tracked are 2 listed, 1 added and 1 deleted.
        // Added counts the downloads started, not those that succeed.
        wanted.insert(id);
        if (platform::files::exists(cacheFolder() / id)) continue;
        if (const Dictionary* entry = video.dictionary()) {
            ++added;
            downloadVideo(*entry);
        }
    }
    int deleted = 0;
    for (const auto& name : localVideos()) {
        if (wanted.count(name)) continue;
        if (platform::files::remove(cacheFolder() / name)) ++deleted;
    }
    PFTrack::trackVideoPrefetchSynchronizeFilesAddedFilesDeleted(
        static_cast<int>(list.array()->size()), added, deleted);
}

// ---- templates of ads

std::shared_ptr<PFAdUnitData> PFVideoPrefetcher::createTemplateForAdAdIdData(
    const std::string& templateId,
    const std::string& adId,
    const Dictionary& data) {
    std::lock_guard lock(lock_);
    // An ad may arrive before the first prefetch run, so the templates on disk are loaded here if
    // that has not happened yet.
    createAssetsFromDisk();
    std::shared_ptr<PFAdUnitData> source;
    if (auto it = templateMap_.find(templateId); it != templateMap_.end()) source = it->second;
    auto record = PFAdUnitData::initWithTemplate(source);
    // The id joins the template's id and at most 32 characters of the ad's; a shorter ad id is
    // used whole. This is the id under which isTemplateReady and getTemplateHTML find the record.
    record->setID(templateId + "_" + adId.substr(0, 32));
    if (source && source->htmlFilename) record->setHTML(*source->htmlFilename);
    // Starts from the template's values, so an ad's element with the same param overrides the
    // template's and the others remain.
    Dictionary injection = record->injectionData;
    if (auto it = data.find("elements"); it != data.end() && it->second.isArray()) {
        for (const Value& element : *it->second.array()) {
            const std::string type = textAt(element, "type");
            const std::string param = textAt(element, "param");
            if (type == "param") {
                if (!param.empty()) injection[param] = textAt(element, "value");
                continue;
            }
            const std::string name = textAt(element, "name");
            if (!isSafeName(name)) {
                PFLogWarn("PFVideoPrefetcher: file name refused: %s", name.c_str());
                continue;
            }
            const std::string category = categoryForElementType(type);
            createFolder(cacheFolder(category));
            // Unlike the files of a template, those of an ad keep their plain name, so two ads
            // naming the same file in one category share one copy.
            auto file = fileFor(category, name, textAt(element, "value"));
            record->fileIDs.push_back(key(category, name));
            if (!param.empty()) injection[param] = category + "/" + name;
            // A file in state 2 is already on its way and is neither counted nor requested again;
            // the ad simply waits for it through its key.
            if (file->state == 0) {
                PFLogInfo("createTemplateForAds: download %s as high priority", name.c_str());
                file->failures = 0;  // a new ad asks anew for a file that failed before
                ++totalDownloads_;
                downloadFilePriority(file, kPriorityHigh);
            }
        }
    }
    record->setInjectionData(injection);
    record->setPropertiesFromInjection();
    if (auto it = data.find("metadata"); it != data.end() && it->second.isDictionary())
        record->metaData = *it->second.dictionary();
    templateMap_[record->ID] = record;
    return record;
}

bool PFVideoPrefetcher::isTemplateReady(const std::string& recordId) {
    std::lock_guard lock(lock_);
    auto it = templateMap_.find(recordId);
    if (it == templateMap_.end() || !it->second->htmlFilename) return false;
    if (!platform::files::exists(*it->second->htmlFilename)) return false;
    for (const auto& fileKey : it->second->fileIDs) {
        auto file = cacheFileMap_.find(fileKey);
        // The record's state alone is not enough, because a file can disappear from the cache
        // folder after its download. One missing file makes the whole template unready.
        if (file == cacheFileMap_.end() || file->second->state != 1 || !file->second->exists())
            return false;
    }
    return true;
}

bool PFVideoPrefetcher::isTemplateFailed(const std::string& recordId) {
    std::lock_guard lock(lock_);
    auto it = templateMap_.find(recordId);
    // An unknown id is neither failed nor ready. A known record that is neither is still loading,
    // so a caller that waits needs both questions.
    if (it == templateMap_.end()) return false;
    for (const auto& fileKey : it->second->fileIDs) {
        auto file = cacheFileMap_.find(fileKey);
        // One file that has used up its tries is enough, since the page can no longer become
        // complete.
        if (file != cacheFileMap_.end() && file->second->failed()) return true;
    }
    return false;
}

std::string PFVideoPrefetcher::getTemplateHTML(const std::string& recordId) {
    std::shared_ptr<PFAdUnitData> record;
    {
        std::lock_guard lock(lock_);
        auto it = templateMap_.find(recordId);
        if (it == templateMap_.end()) {
            PFLogWarn("getTemplateHTML: NO adUnit %s", recordId.c_str());
            // An empty text is the answer in every case where the page cannot be shown; the reason
            // goes to the log only.
            return "";
        }
        record = it->second;
        if (!record->htmlFilename || !platform::files::exists(*record->htmlFilename)) {
            PFLogWarn("getTemplateHTML %s not ready. NO file %s", recordId.c_str(),
                      record->htmlFilename.value_or("").c_str());
            return "";
        }
        for (const auto& fileKey : record->fileIDs) {
            auto file = cacheFileMap_.find(fileKey);
            if (file == cacheFileMap_.end() || file->second->state != 1) {
                PFLogWarn("getTemplateHTML %s file=%s not ready. state=%lu", recordId.c_str(),
                          fileKey.c_str(),
                          file == cacheFileMap_.end()
                              ? 0ul
                              : static_cast<unsigned long>(file->second->state));
                return "";
            }
        }
    }
    // Read outside the lock, so that slow disk access does not hold up downloads. The shared
    // pointer keeps the record alive even if removeAdTemplate drops it meanwhile.
    auto html = platform::files::readText(*record->htmlFilename);
    if (!html || html->empty()) {
        PFLogWarn("getTemplateHTML: Empty file %s", record->htmlFilename->c_str());
        return "";
    }
    return record->injectHtml(*html);
}

bool PFVideoPrefetcher::copyTemplateFilesToPath(const std::string& recordId, const fs::path& path) {
    std::vector<fs::path> files;
    {
        std::lock_guard lock(lock_);
        auto it = templateMap_.find(recordId);
        if (it == templateMap_.end()) return false;
        if (it->second->htmlFilename) files.emplace_back(*it->second->htmlFilename);
        // A file's key also serves as its path below the prefetch root, so the form of the keys
        // cannot change without this line.
        for (const auto& fileKey : it->second->fileIDs)
            files.push_back(cacheFolder("") / fileKey);
    }
    const fs::path root = cacheFolder("");
    for (const auto& file : files) {
        // The layout below the root is repeated in the target, so the relative paths injected into
        // the page still lead to the files there.
        const fs::path target = path / file.lexically_relative(root);
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
        // Stops at the first file that cannot be copied; those copied before it stay in the
        // target.
        if (ec) return false;
    }
    return true;
}

void PFVideoPrefetcher::removeAdTemplate(const std::shared_ptr<PFAdUnitData>& record) {
    if (!record) return;
    std::lock_guard lock(lock_);
    auto it = templateMap_.find(record->ID);
    // Compares the record and not just the id, because a newer ad with the same id may have
    // replaced it in the map. The files stay in the cache for other ads.
    if (it != templateMap_.end() && it->second == record) templateMap_.erase(it);
}

std::optional<platform::net::URL> PFVideoPrefetcher::videoURLWithIDLocalFile(
    const std::string& videoId,
    const std::optional<std::string>& localFile) {
    // The file name alone decides the lookup; the video's id serves only the tracking of the hit.
    // Without a local file the answer is empty, and nothing is tracked.
    if (!localFile || !isSafeName(*localFile)) return std::nullopt;
    const fs::path path = cacheFolder() / *localFile;
    if (!platform::files::exists(path)) return std::nullopt;
    PFTrack::trackVideoPrefetchCacheEventWithStatusWithFileId("cache", "hit", videoId);
    PFLogInfo("prefetch video download cache hit");
    return fileURL(path);
}

// ---- downloads

void PFVideoPrefetcher::downloadVideo(const Dictionary& video) {
    const std::string id = textAt(Value(video), "id");
    const std::string url = textAt(Value(video), "video");
    std::lock_guard lock(lock_);
    ++totalDownloads_;
    // This record is not entered in the file map, so localAssets and the clean-up of web files
    // never see it. Its missing folder is what sends the download to the video folder.
    auto file = std::make_shared<PFAdUnitFileData>();
    file->ID = id;
    file->URLString = url;
    downloadDataFromURL(url, id, std::nullopt, kPriorityLow, file);
}

void PFVideoPrefetcher::downloadFilePriority(const FileRef& file, int64_t priority) {
    if (!file->URLString) return;
    std::lock_guard lock(lock_);
    // Marked before the download starts, so that a list naming the file again does not request it
    // a second time. A file without an address keeps its state.
    file->state = 2;
    file->priority = priority;
    downloadDataFromURL(*file->URLString, file->ID, file->folder, priority, file);
}

// Callers add the download to totalDownloads_ beforehand. Each way out then leads to one count for
// the record: at once when the file exists, together with a pending request, or through the
// success or failure of its own.
void PFVideoPrefetcher::downloadDataFromURL(const std::string& url,
                                            const std::string& fileName,
                                            const std::optional<std::string>& folder,
                                            int64_t priority,
                                            const FileRef& file) {
    std::unique_lock lock(lock_);
    const fs::path finalPath = (folder ? cacheFolder(*folder) : cacheFolder()) / fileName;
    // A file already in place counts as a completed download. Without that count the run would
    // wait for it for ever.
    if (platform::files::exists(finalPath)) {
        platform::log("DOWNLOAD: Done. FinalPath aready exists: " + finalPath.string());
        lock.unlock();
        downloadSuccess(file);
        return;
    }
    if (auto pending = pendingDownloads_.find(finalPath.string());
        pending != pendingDownloads_.end()) {
        // One request per file: this one waits for the download under way, and the higher
        // priority is kept.
        pending->second.files.push_back(file);
        if (priority > pending->second.priority) pending->second.priority = priority;
        return;
    }
    pendingDownloads_[finalPath.string()] = Pending{priority, {file}};
    PFTrack::trackVideoPrefetchDownloadStartWithFilename(folder.value_or("video"), fileName);
    PFLogInfo("download file: %s %s %s", url.c_str(), fileName.c_str(), finalPath.c_str());
    createFolder(temporaryFolder());
    // A name of its own per download: two files of one name in two folders never share one.
    const fs::path temporary = temporaryFolder() / (std::to_string(++temporaryCounter_) + "-" +
                                                    folder.value_or("video") + "-" + fileName);
    platform::files::remove(temporary);
    if (!platform::files::createEmpty(temporary))
        PFLogError("Failed to create temporary file: %s %s", temporary.c_str(), "");
    lock.unlock();

    auto parsed = platform::net::URL::parse(url);
    // Only web addresses are fetched. Anything else, an empty address included, takes the ordinary
    // failure path, so that the pending entry made above is removed and the download is counted.
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
        fileDownloadFail(temporary, finalPath, "bad URL");
        return;
    }
    platform::net::URLRequest request(*parsed);
    auto pf = Puffin::sharedPuffin();
    request.headers.set("X-Puffin-App", pf ? pf->appId().value_or("") : "");
    request.headers.set("X-Puffin-API", PFHTTPAPIRequest::kAPIVersion);
    request.headers.set("X-Puffin-Client", std::string(PFHTTPAPIRequest::kClientName) + "  " +
                                               PFHTTPAPIRequest::kSDKVersion);
    request.headers.set("X-Puffin-Reachability",
                        std::to_string(PFHTTPAPIRequest::getNetworkStatus()));
    // The finished file is itself the cache, so a copy kept by the network layer is not wanted.
    request.cachePolicy = platform::net::CachePolicy::ReloadIgnoringLocalCacheData;
    const double start = mediaTime();
    auto stream = PFNOutputStream::outputStreamToFile(temporary, true);
    PFHTTPRequestManager::shared()->addRequestSuccessFailureStreamAutoRetryOfSendNowPriority(
        request,
        [this, temporary, finalPath, start, fileName, url](auto, const auto&) {
            trackFileDownloadTime(mediaTime() - start, fileName, url, true, "");
            fileDownloadSuccess(temporary, finalPath);
        },
        [this, temporary, finalPath, start, fileName, url](auto, const platform::Error& error) {
            trackFileDownloadTime(mediaTime() - start, fileName, url, false,
                                  error.localizedDescription());
            fileDownloadFail(temporary, finalPath, error.localizedDescription());
        },
        stream, 0, priority == kPriorityHigh, priority);
}

void PFVideoPrefetcher::fileDownloadSuccess(const fs::path& temporary, const fs::path& finalPath) {
    std::vector<FileRef> files;
    {
        std::lock_guard lock(lock_);
        // The folder may have been removed since the download started, and a rename into a missing
        // folder fails.
        createFolder(finalPath.parent_path());
        std::error_code ec;
        fs::rename(temporary, finalPath, ec);
        if (ec) PFLogWarn("failed to move cached to final path:\n%s", ec.message().c_str());
        // The move and the removal of the pending entry share one lock. Another request for this
        // path finds either the entry or the finished file, and so does not start a second
        // download in between.
        auto pending = pendingDownloads_.find(finalPath.string());
        if (pending != pendingDownloads_.end()) {
            files = std::move(pending->second.files);
            pendingDownloads_.erase(pending);
        }
    }
    // Each waiting record was added to the total separately, so each is counted as completed,
    // although there was only one request.
    for (const auto& file : files)
        downloadSuccess(file);
}

void PFVideoPrefetcher::downloadSuccess(const FileRef& file) {
    {
        std::lock_guard lock(lock_);
        // The record is brought up to date before the count changes, because that count may end
        // the run and tell observers, who then look for files that are ready.
        if (file) {
            file->downloadSuccess();
            file->setSize();
            file->setAgeToLastModified();
        }
    }
    updateStateForDownload(1, 0);
}

void PFVideoPrefetcher::fileDownloadFail(const fs::path& temporary,
                                         const fs::path& finalPath,
                                         const std::string& error) {
    PFLogWarn("downloadFail: %s", finalPath.c_str());
    std::vector<FileRef> files;
    {
        std::lock_guard lock(lock_);
        platform::files::remove(temporary);
        auto pending = pendingDownloads_.find(finalPath.string());
        if (pending != pendingDownloads_.end()) {
            files = std::move(pending->second.files);
            // Has to happen before the retry below. A retry that still found this entry would only
            // join it and wait for a request that has already ended.
            pendingDownloads_.erase(pending);
        }
    }
    (void)error;
    int64_t failed = 0;
    for (const auto& file : files) {
        std::unique_lock lock(lock_);
        file->downloadFail();
        // A retry is not counted, so the total still matches the number of records. When two
        // records waited for the file, the first retry opens a new request and the second joins
        // it. An address that is refused at once comes straight back here, so failed() turning
        // true is what ends the repetition.
        if (!file->failed() && file->URLString) {
            PFLogInfo("downloadFail: retry download: %s failures=%lu", file->ID.c_str(),
                      static_cast<unsigned long>(file->failures));
            // Records made by downloadVideo carry no folder, so the final path tells whether the
            // file belongs among the videos.
            const bool video = finalPath.parent_path() == cacheFolder();
            file->state = 2;
            downloadDataFromURL(*file->URLString, file->ID,
                                video ? std::nullopt : std::optional<std::string>(file->folder),
                                file->priority, file);
            continue;
        }
        ++failed;
    }
    // All records that have given up are counted in one step, so they cause a single notice.
    if (failed) updateStateForDownload(0, failed);
}

void PFVideoPrefetcher::trackFileDownloadTime(double seconds,
                                              const std::string& fileName,
                                              const std::string& url,
                                              bool success,
                                              const std::string& error) {
    // Called for each request that ends, so a file that succeeds at the second try is tracked once
    // as a failure and once as a success. An address refused before any request is not tracked
    // here.
    const std::string time = std::to_string(seconds);
    if (success) {
        PFLogInfo("prefetch file download was successful, %s", fileName.c_str());
        PFTrack::trackVideoPrefetchDownloadSuccessWithFilenameWithTime("file", fileName, time);
    } else {
        PFLogWarn("WARNING: prefetch failed to download %s from url=%s", fileName.c_str(),
                  url.c_str());
        PFTrack::trackVideoPrefetchDownloadFailureWithFilenameWithTimeWithError("file", fileName,
                                                                                time, error);
    }
}
