/*
 * Streams the body of a load into a new file and reports each step to a delegate. start() makes a
 * Writer and gives it to a URLLoader as its delegate; the loader's calls then create the folder
 * and file, append the data and close the file. The Writer's state is shared with the caller's
 * threads under its mutex, and the delegate is called only after that mutex is released. The flag
 * `over` settles the ending: once it is set, later loader calls do nothing. The download owns the
 * Writer, which points back weakly, so dropping the download cancels the load.
 */
#include "platform/net/FileDownload.h"

#include <cstdio>
#include <random>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Text.h"
#include "platform/net/URLLoader.h"

namespace platform::net {

namespace {

// Counted in bytes, not characters: the usual limit of Linux file systems for one name.
constexpr size_t kMaximumFileNameBytes = 255;

// Each digit takes the low four bits of a draw, 128 bits in all, so two downloads under one parent
// do not meet in practice.
std::string randomFolderName() {
    std::random_device device;
    static const char* const kHex = "0123456789ABCDEF";
    std::string name;
    for (int i = 0; i < 32; ++i)
        name += kHex[device() & 15];
    return name;
}

// The value of one parameter of a header ("name=value" or name="value"), without quotes.
std::optional<std::string> headerParameter(const std::string& header, const std::string& name) {
    size_t at = 0;
    while (at < header.size()) {
        // Without another semicolon the piece runs to the end, and `at` then passes the size and
        // ends the loop. In "attachment; filename=a.bin" the first piece has no "=" and is
        // skipped.
        size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        std::string piece = header.substr(at, end - at);
        at = end + 1;
        const size_t first = piece.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        piece.erase(0, first);
        const size_t equals = piece.find('=');
        if (equals == std::string::npos) continue;
        std::string key = piece.substr(0, equals);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        // The whole key is compared, so asking for "filename" does not find "filename*".
        if (!equalsIgnoringASCIICase(key, name)) continue;
        std::string value = piece.substr(equals + 1);
        const size_t start = value.find_first_not_of(" \t");
        value.erase(0, start == std::string::npos ? value.size() : start);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

}  // namespace

// The checks for "." and ".." come last because the earlier steps can produce them: a control
// character followed by ".." is left as "..".
std::string safeFileName(const std::string& suggestion) {
    std::string name = suggestion;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::string kept;
    for (char c : name) {
        // As a signed char, the bytes of a UTF-8 character would be negative and be dropped as
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) continue;
        kept += c;
    }
    if (kept.size() > kMaximumFileNameBytes) {
        // kept[cut] is the first byte to go. With 254 letters and then a three-byte character,
        // byte 255 continues that character, so the cut moves back to 254, where it starts.
        size_t cut = kMaximumFileNameBytes;
        // Never in the middle of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80)
            --cut;
        kept.resize(cut);
    }
    if (kept.empty() || kept == "." || kept == "..") return "download";
    return kept;
}

std::string suggestedFilename(const HTTPURLResponse& response) {
    if (auto disposition = response.valueForHeader("Content-Disposition")) {
        // An extended name that is not UTF-8, lacks its second quote or cannot be unescaped falls
        // through to the plain parameter.
        if (auto extended = headerParameter(*disposition, "filename*")) {
            // charset'language'escaped-text; only UTF-8 is read.
            const size_t quote = extended->find('\'');
            // In UTF-8''%E8%A7%86.mp4 the quotes are at 5 and 6, so the text starts at 7.
            const size_t second =
                quote == std::string::npos ? std::string::npos : extended->find('\'', quote + 1);
            if (second != std::string::npos &&
                equalsIgnoringASCIICase(extended->substr(0, quote), "UTF-8")) {
                if (auto text = percentUnescape(extended->substr(second + 1)))
                    return safeFileName(*text);
            }
        }
        if (auto plain = headerParameter(*disposition, "filename"); plain && !plain->empty())
            return safeFileName(*plain);
    }
    const std::string& path = response.url().path();
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // Unescaping can bring new slashes into the last component: "%2e%2e%2fup.mp4" becomes
    // "../up.mp4", which safeFileName cuts to "up.mp4".
    if (auto text = percentUnescape(last)) return safeFileName(*text);
    return safeFileName(last);
}

struct FileDownload::Writer : URLLoaderDelegate {
    std::weak_ptr<FileDownload> download;
    std::shared_ptr<FileDownloadDelegate> delegate;
    std::filesystem::path parent;

    // Guards the fields below. Those above are set before the load starts and only read
    // afterwards.
    mutable std::mutex mutex;
    std::optional<std::filesystem::path> folder;
    std::optional<std::filesystem::path> file;
    std::FILE* handle = nullptr;
    int64_t written = 0;
    int64_t expected = -1;
    bool over = false;  // cancelled, failed or finished: nothing more is written or told

    ~Writer() override { close(); }

    // Called with the mutex held, except by the destructor. Clearing the handle makes a second
    // call harmless.
    void close() {
        if (handle) std::fclose(handle);
        handle = nullptr;
    }

    void fail(URLLoader& loader, const Error& error) {
        int64_t bytes = 0, total = -1;
        {
            std::lock_guard lock(mutex);
            if (over) return;
            // Claimed under the lock, so only one ending is told. The counts are copied here
            // because the delegate is called unlocked: it may call file() or bytesWritten(), which
            // take this same mutex.
            over = true;
            close();
            bytes = written;
            total = expected;
        }
        if (auto owner = download.lock()) delegate->downloadDidFail(*owner, error, bytes, total);
        // A loader is not cancelled from inside its own call.
        std::weak_ptr<URLLoader> weak = loader.weak_from_this();
        Queue::global()->async([weak] {
            if (auto held = weak.lock()) held->cancel();
        });
    }

    void didReceiveResponse(URLLoader& loader, const HTTPURLResponse& response) override {
        std::filesystem::path made;
        bool ok = false;
        int64_t total = -1;
        {
            std::lock_guard lock(mutex);
            if (over) return;
            total = expected;
            std::error_code ec;
            const std::filesystem::path dir = parent / randomFolderName();
            // create_directories answers false for a folder that already exists, so a folder this
            // download did not make is never taken over, nor deleted by removeFiles().
            if (std::filesystem::create_directories(dir, ec) && !ec) {
                // Kept before the file is opened, so removeFiles() can delete the folder even when
                // fopen fails.
                folder = dir;
                made = dir / suggestedFilename(response);
                // The "x" makes fopen fail rather than overwrite an existing file.
                handle = std::fopen(made.c_str(), "wbx");
                if (handle) {
                    file = made;
                    expected = response.expectedContentLength();
                    total = expected;
                    ok = true;
                }
            }
        }
        // Outside the locked block because fail() takes the mutex itself, and it is not recursive.
        if (!ok) {
            Error error = makeURLError(kURLErrorCannotCreateFile, response.url().absoluteString());
            fail(loader, error);
            return;
        }
        if (auto owner = download.lock()) delegate->downloadDidCreateFile(*owner, made, total);
    }

    void didReceiveData(URLLoader& loader, const Data& data) override {
        int64_t bytes = 0, total = -1;
        bool ok = true;
        {
            std::lock_guard lock(mutex);
            if (over || !handle) return;
            // A piece that is not written in full is not counted at all, so `written` is a sum of
            // whole pieces.
            if (!data.empty() && std::fwrite(data.data(), 1, data.size(), handle) != data.size())
                ok = false;
            else
                written += static_cast<int64_t>(data.size());
            bytes = written;
            total = expected;
        }
        if (!ok) {
            fail(loader, makeURLError(kURLErrorCannotCreateFile,
                                      loader.originalRequest().url.absoluteString()));
            return;
        }
        if (auto owner = download.lock()) delegate->downloadDidWrite(*owner, bytes, total);
    }

    // A download is never cached: the loader keeps no copy of its body.
    bool cachesResponses(URLLoader&) override { return false; }

    void didFinishLoading(URLLoader& loader) override {
        int64_t bytes = 0;
        bool ok = true;
        {
            std::lock_guard lock(mutex);
            if (over) return;
            // fwrite may have left bytes in the stream's buffer, so a full disk may show only
            // here. The flush must succeed before the download counts as finished.
            if (handle && std::fflush(handle) != 0) ok = false;
            // On failure `over` stays false, or fail() below would return without telling the
            // delegate.
            if (ok) {
                over = true;
                close();
                bytes = written;
            }
        }
        if (!ok) {
            fail(loader, makeURLError(kURLErrorCannotCreateFile,
                                      loader.originalRequest().url.absoluteString()));
            return;
        }
        if (auto owner = download.lock()) delegate->downloadDidFinish(*owner, bytes);
    }

    void didFailWithError(URLLoader& loader, const Error& error) override { fail(loader, error); }
};

std::shared_ptr<FileDownload> FileDownload::start(URLRequest request,
                                                  std::filesystem::path parentFolder,
                                                  std::shared_ptr<FileDownloadDelegate> delegate,
                                                  std::shared_ptr<Queue> queue) {
    auto download = std::shared_ptr<FileDownload>(new FileDownload());
    auto writer = std::make_shared<Writer>();
    writer->download = download;
    // The base class's empty methods stand in for a null delegate, so the Writer calls it without
    // a check.
    writer->delegate = delegate ? std::move(delegate) : std::make_shared<FileDownloadDelegate>();
    writer->parent = std::move(parentFolder);
    download->writer_ = writer;
    // Limits count as unset only when both values are the defaults; a caller who changes either
    // one keeps its own set.
    if (request.limits.maximumBodyBytes == kDefaultRequestLimits.maximumBodyBytes &&
        request.limits.deadline == kDefaultRequestLimits.deadline)
        request.limits = kMediaFileLimits;
    // The body as sent: libcurl decodes a compressed answer a read at a time, and one read of
    // a hostile answer can unpack to a thousand times its size, past any pause.
    if (!request.valueForHeader("Accept-Encoding"))
        request.setValueForHeader("Accept-Encoding", "identity");
    // Started last, when the Writer is complete, since its calls may begin on the queue at once.
    download->loader_ = URLLoader::start(request, writer, std::move(queue));
    return download;
}

FileDownload::~FileDownload() {
    cancel();
}

int64_t FileDownload::cancel() {
    // Before the lock is taken: a loader call running now may need the mutex to finish.
    if (loader_) loader_->cancel();
    std::lock_guard lock(writer_->mutex);
    writer_->over = true;
    writer_->close();
    return writer_->written;
}

void FileDownload::removeFiles() {
    std::optional<std::filesystem::path> folder;
    {
        std::lock_guard lock(writer_->mutex);
        writer_->close();
        folder = writer_->folder;
        // Forgotten under the lock, so a second call finds nothing to delete and file() answers
        // nothing. The deletion itself runs unlocked, as it may be slow.
        writer_->folder.reset();
        writer_->file.reset();
    }
    if (!folder) return;
    // With an error code remove_all reports a failed deletion there instead of throwing, and it is
    // passed over.
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
}

std::optional<std::filesystem::path> FileDownload::file() const {
    std::lock_guard lock(writer_->mutex);
    return writer_->file;
}

std::optional<std::filesystem::path> FileDownload::folder() const {
    std::lock_guard lock(writer_->mutex);
    return writer_->folder;
}

// Counts what the stream accepted, which can be ahead of what has reached the file until the flush
// at the end.
int64_t FileDownload::bytesWritten() const {
    std::lock_guard lock(writer_->mutex);
    return writer_->written;
}

}  // namespace platform::net
