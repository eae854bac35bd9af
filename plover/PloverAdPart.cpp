/*
 * Fetches one part of an ad bundle over the network, checks it and puts it in place on disk.
 * fetchAndSave() starts download(), which streams the body through PartDownload into a hidden
 * temporary file; on success saveDownloadedFile() compares the checksum, unpacks if needed and
 * renames, and finish() reports to the bundle. Paths are worked out anew from the bundle's folder
 * and the part's URL and type, so a part does nothing useful until setBundle() was called. The
 * part's mutex is not recursive and is never held while calling into the bundle or the part's own
 * getters.
 */
#include "plover/PloverAdPart.h"

#include <cctype>
#include <cstdio>
#include <system_error>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"
#include "platform/net/URLLoader.h"
#include "platform/security/Digest.h"
#include "plover/PloverAd.h"
#include "plover/PloverFileManager.h"
#include "plover/PloverNetworkTrust.h"
#include "plover/PloverUtil.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

constexpr const char* kPostBundleFolder = "postbundle";

// The extension of the URL's last path component when it is a plain one ("mp4").
std::string extensionOf(const std::string& urlText) {
    const auto url = platform::net::URL::parse(urlText);
    if (!url) return {};
    const std::string& path = url->path();
    const size_t slash = path.rfind('/');
    const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = last.rfind('.');
    // Accepts one to five characters after the last dot: "clip.mp4" has size 8 and its dot at 4,
    // so 8 - 4 - 1 = 3 passes. A trailing dot or a longer ending counts as no extension.
    if (dot == std::string::npos || dot + 1 >= last.size() || last.size() - dot - 1 > 5) return {};
    std::string extension = last.substr(dot + 1);
    for (char& c : extension) {
        // Only letters and digits may go from the URL into a file name; one other character drops
        // the whole extension.
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

// Gives nothing for an unreadable file, which the caller treats as a mismatch.
std::optional<std::string> md5OfFile(const fs::path& path) {
    auto bytes = platform::files::readData(path);
    if (!bytes) return std::nullopt;
    return platform::security::md5Hex(*bytes);
}

// Streams one download into a file and hands the outcome on, on the delegate's queue. The
// loader holds the body to the bundle file's limit (kPloverBundleFileLimits).
class PartDownload : public PloverTrustingLoaderDelegate {
  public:
    // Only kNetworkFailure leads to another attempt; kRefused is final.
    enum Outcome { kComplete, kRefused, kNetworkFailure };
    PartDownload(fs::path file, std::function<void(Outcome)> done)
        : file_(std::move(file)), done_(std::move(done)) {}
    ~PartDownload() override { close(); }

    void didReceiveResponse(platform::net::URLLoader&,
                            const platform::net::HTTPURLResponse& response) override {
        status_ = response.statusCode();
        // The file is opened whatever the status is; the status is judged in didFinishLoading, so
        // an error page's body also lands in the temporary file and is then refused.
        out_ = std::fopen(file_.c_str(), "wb");
        if (!out_) failed_ = true;
    }
    void didReceiveData(platform::net::URLLoader&, const platform::Data& data) override {
        // After a failed open or a short write the remaining data is dropped, and the load ends as
        // refused.
        if (failed_ || !out_) return;
        if (std::fwrite(data.data(), 1, data.size(), out_) != data.size()) failed_ = true;
    }
    void didFinishLoading(platform::net::URLLoader&) override {
        // Closing comes before reporting, because fclose writes out the last buffered bytes and
        // can itself fail, for instance on a full disk. The callback reads and renames the file,
        // so it must be complete by then.
        const bool closed = close();
        end(!failed_ && closed && status_ == 200 ? kComplete : kRefused);
    }
    void didFailWithError(platform::net::URLLoader&, const platform::Error& error) override {
        close();
        // An answer larger than a bundle's file may be is refused, not tried again.
        end(error.code == platform::net::kURLErrorDataLengthExceedsMaximum ? kRefused
                                                                           : kNetworkFailure);
    }

  private:
    bool close() {
        if (!out_) return true;
        const bool ok = std::fclose(out_) == 0;
        out_ = nullptr;
        return ok;
    }
    void end(Outcome outcome) {
        // The callback moves into a local, so the part it holds is released when this returns.
        if (auto done = std::move(done_)) done(outcome);
    }
    fs::path file_;
    std::function<void(Outcome)> done_;
    std::FILE* out_ = nullptr;
    int64_t status_ = 0;
    bool failed_ = false;
};

}  // namespace

PloverAdPart::PloverAdPart(const Value& dictionary) {
    if (const Value* url = dictionary.find("url"); url && url->isString()) url_ = *url->string();
    type_ = PloverUtil::intValue(dictionary.find("type"));
    // A dictionary without "local" means true, unlike one that says false.
    local_ = dictionary.find("local") ? PloverUtil::boolValue(dictionary.find("local")) : true;
    ready_ = PloverUtil::boolValue(dictionary.find("ready"));
}

std::shared_ptr<PloverAdPart> PloverAdPart::create(const std::string& url, Type type, bool local) {
    return std::make_shared<PloverAdPart>(
        platform::Dictionary{{"url", url}, {"type", static_cast<int64_t>(type)}, {"local", local}});
}

// The link back is weak because the bundle owns its parts by shared_ptr; a strong one would form a
// cycle and neither would be freed.
void PloverAdPart::setBundle(const std::weak_ptr<PloverAdLegacy>& bundle) {
    std::lock_guard lock(mutex_);
    bundle_ = bundle;
}

std::shared_ptr<PloverAdLegacy> PloverAdPart::bundle() const {
    std::lock_guard lock(mutex_);
    return bundle_.lock();
}

std::string PloverAdPart::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

int32_t PloverAdPart::type() const {
    std::lock_guard lock(mutex_);
    return type_;
}

bool PloverAdPart::local() const {
    std::lock_guard lock(mutex_);
    return local_;
}

fs::path PloverAdPart::bundleFolder() const {
    // bundle() has released the part's lock by the time the owner is asked, so the two locks are
    // not nested here.
    auto owner = bundle();
    return owner ? owner->bundlePath() : fs::path();
}

// The URL and type do not change after construction, so a reloaded part computes the same name and
// finds its file again.
std::string PloverAdPart::fileName() const {
    if (type() == kTypePostBundle) return kPostBundleFolder;
    const std::string extension = extensionOf(url());
    return extension.empty() ? "video" : "video." + extension;
}

fs::path PloverAdPart::localPath() const {
    const fs::path folder = bundleFolder();
    return folder.empty() ? folder : folder / fileName();
}

fs::path PloverAdPart::indexPath() const {
    if (type() != kTypePostBundle) return {};
    const fs::path root = localPath();
    if (root.empty()) return {};
    std::error_code ec;
    if (fs::is_regular_file(root / "index.html", ec)) return root / "index.html";
    // With several sub-folders onlyFolder is merely the last one seen, so it is used only when the
    // count is exactly one.
    fs::path onlyFolder;
    fs::path firstPage;
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        if (entry.is_directory(ec)) {
            ++folders;
            onlyFolder = entry.path();
        } else if (entry.path().extension() == ".html" &&
                   (firstPage.empty() || entry.path() < firstPage)) {
            // Directory order is unspecified, so the smallest path wins: "a.html" is chosen over
            // "b.html" whichever is listed first.
            firstPage = entry.path();
        }
    }
    if (folders == 1 && fs::is_regular_file(onlyFolder / "index.html", ec))
        return onlyFolder / "index.html";
    return firstPage;
}

void PloverAdPart::fetchAndSave() {
    download(1);
}

// Each branch ends either in finish() or in one scheduled next attempt, which keeps the report to
// the bundle at one per fetch.
void PloverAdPart::download(int attempt) {
    const fs::path folder = bundleFolder();
    const std::string source = url();
    auto request = platform::net::URL::parse(source);
    if (folder.empty() || !request || !request->isAbsolute()) {
        finish(false);
        return;
    }
    PloverFileManager::createDirectoryAtPath(folder, nullptr);
    // For "video.mp4" this is ".video.mp4.download". It sits in the bundle folder so that the
    // later rename stays within one directory.
    const fs::path temporary = folder / ("." + fileName() + ".download");
    // The callback keeps the part alive until the download ends. The part must already be owned by
    // a shared_ptr, or shared_from_this() throws.
    auto self = shared_from_this();
    auto queue = platform::Queue::serial("plover.part");
    auto delegate = std::make_shared<PartDownload>(
        temporary, [self, temporary, attempt](PartDownload::Outcome outcome) {
            platform::Error error;
            const bool saved =
                outcome == PartDownload::kComplete && self->saveDownloadedFile(temporary, &error);
            std::error_code ec;
            // Runs for every outcome and before a retry, which writes to the same name. A clip has
            // already been renamed away, so this does nothing for it; an archive is deleted here
            // after unpacking.
            fs::remove(temporary, ec);
            // A failed attempt 1 waits one second and a failed attempt 2 waits two; attempt 3
            // fails the test 3 < 3 and falls through to finish(false).
            if (outcome == PartDownload::kNetworkFailure && attempt < kDownloadAttempts) {
                // A dropped connection is tried again after a pause; an answer is final.
                platform::Queue::global()->after(attempt,
                                                 [self, attempt] { self->download(attempt + 1); });
                return;
            }
            self->finish(saved);
        });
    platform::net::URLRequest loadRequest(*request);
    loadRequest.limits = kPloverBundleFileLimits;
    platform::net::URLLoader::start(loadRequest, delegate, queue);
}

bool PloverAdPart::saveDownloadedFile(const fs::path& downloaded, platform::Error* error) {
    auto owner = bundle();
    const fs::path target = localPath();
    if (!owner || target.empty()) {
        platform::setError(error,
                           platform::Error::withDescription(PloverFileManager::kErrorDomain,
                                                            PloverFileManager::kErrorUnsafePath,
                                                            "the part has no folder"));
        return false;
    }
    // The checksum belongs to the end card, or to the clip of a bundle without one.
    if (const auto expected = owner->md5(); expected && !expected->empty()) {
        // An end card is always compared; a clip only if the loop below finds no end card among
        // the bundle's parts.
        bool checked = type() == kTypePostBundle;
        if (!checked) {
            checked = true;
            for (const auto& other : owner->parts())
                if (other->type() == kTypePostBundle) checked = false;
        }
        if (checked) {
            const auto actual = md5OfFile(downloaded);
            if (!actual || !platform::equalsIgnoringASCIICase(*actual, *expected)) {
                platform::setError(
                    error, platform::Error::withDescription(PloverFileManager::kErrorDomain,
                                                            PloverFileManager::kErrorCannotRead,
                                                            "the download does not match its md5"));
                return false;
            }
        }
    }
    std::error_code ec;
    if (type() == kTypePostBundle) {
        const fs::path staging = target.parent_path() / ("." + fileName() + ".unpacking");
        // Leftovers of an interrupted unpacking would otherwise mix with the new files.
        fs::remove_all(staging, ec);
        if (!PloverFileManager::unzipFileAtPath(downloaded, staging, error)) return false;
        // The old end card goes only after the new archive has unpacked, so a broken archive
        // leaves it in place. It has to go first because a rename cannot replace a folder that is
        // not empty.
        fs::remove_all(target, ec);
        fs::rename(staging, target, ec);
        // The rename resets ec, so this judges the rename alone and not the removal before it.
        if (ec) {
            fs::remove_all(staging, ec);
            platform::setError(
                error, platform::Error::withDescription(
                           PloverFileManager::kErrorDomain, PloverFileManager::kErrorCannotCreate,
                           "cannot move the unpacked end card into place"));
            return false;
        }
    } else {
        // Renaming a file replaces an existing clip in one step, so nothing is deleted beforehand.
        fs::rename(downloaded, target, ec);
        if (ec) {
            platform::setError(
                error, platform::Error::withDescription(PloverFileManager::kErrorDomain,
                                                        PloverFileManager::kErrorCannotCreate,
                                                        "cannot move the clip into place"));
            return false;
        }
    }
    // Locked only now, since type() and localPath() above take the same mutex and would deadlock.
    std::lock_guard lock(mutex_);
    ready_ = true;
    return true;
}

void PloverAdPart::finish(bool ok) {
    if (!ok) {
        // The mark is cleared before the bundle is told, so a bundle that asks ready() during the
        // report gets the new answer. This holds even if an older file is still on disk.
        std::lock_guard lock(mutex_);
        ready_ = false;
    }
    if (auto owner = bundle()) owner->partDidCompleteCorrectly(*this, ok);
}

bool PloverAdPart::ready() const {
    {
        // The inner scope frees the mutex before localPath(), which locks it again. The mark alone
        // is not enough: it may come from an archive whose files have since been deleted.
        std::lock_guard lock(mutex_);
        if (!ready_) return false;
    }
    const fs::path path = localPath();
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool PloverAdPart::isValid() const {
    if (!ready()) return false;
    std::error_code ec;
    // An unpacked end card without any usable page is ready but not valid.
    if (type() == kTypePostBundle) return !indexPath().empty();
    return fs::is_regular_file(localPath(), ec) && fs::file_size(localPath(), ec) > 0;
}

void PloverAdPart::removeFiles() {
    const fs::path target = localPath();
    // Without this check the two hidden names below would be resolved against the working
    // directory.
    if (target.empty()) return;
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::remove(target.parent_path() / ("." + fileName() + ".download"), ec);
    fs::remove_all(target.parent_path() / ("." + fileName() + ".unpacking"), ec);
    std::lock_guard lock(mutex_);
    ready_ = false;
}

// Writes the same keys the constructor reads, so a part survives a round trip. The bundle is left
// out: a reloaded part has no folder until setBundle() is called.
Value PloverAdPart::dictionary() const {
    std::lock_guard lock(mutex_);
    return platform::Dictionary{
        {"url", url_}, {"type", static_cast<int64_t>(type_)}, {"local", local_}, {"ready", ready_}};
}
