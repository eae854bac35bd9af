#pragma once
// A download streamed into a file of its own: the answer's body is written as it arrives into
// a new folder (a random name under the parent folder the caller gives) with the file name the
// answer suggests, and the delegate hears each step with the bytes written so far. The body
// is held in memory a few hundred KB at most, whatever the answer and the disk: the transfer
// pauses while the writer is behind (URLLoader.h, "Pace"), the answer is asked for as sent
// (Accept-Encoding: identity, unless the caller names one) and kept out of the URL cache.
//
// Promises:
//  - The file's name is a bare name: suggestedFilename() of the answer, made safe
//    (safeFileName), so a server never names a place outside the download's folder.
//  - Delegate calls come one at a time on the queue given at start, in this order:
//    didCreateFile (0 bytes written, the answer's expected length), then didWrite after each
//    piece, then didFinish; or didFail at any point (the bytes written by then and the
//    expected length: -1 when unknown or before an answer came). A folder or file that cannot
//    be made fails the download with kURLErrorCannotCreateFile and stops the load.
//  - cancel() (any thread but the delegate's queue while a call of this download runs there)
//    stops the load; once it returns no delegate call starts, and the answer is the number of
//    bytes written. removeFiles() deletes the download's folder with its file.
//  - The request's limits apply (kMediaFileLimits unless the caller set others).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/URLRequest.h"

namespace platform {
class Queue;
}

namespace platform::net {

// The load error of a download whose folder or file could not be made or written.
inline constexpr int64_t kURLErrorCannotCreateFile = -3000;

class FileDownload;
class URLLoader;

class FileDownloadDelegate {
  public:
    virtual ~FileDownloadDelegate() = default;
    virtual void downloadDidCreateFile(FileDownload& /*download*/,
                                       const std::filesystem::path& /*file*/,
                                       int64_t /*expectedLength*/) {}
    virtual void downloadDidWrite(FileDownload& /*download*/,
                                  int64_t /*bytesWritten*/,
                                  int64_t /*expectedLength*/) {}
    virtual void downloadDidFinish(FileDownload& /*download*/, int64_t /*bytesWritten*/) {}
    virtual void downloadDidFail(FileDownload& /*download*/,
                                 const Error& /*error*/,
                                 int64_t /*bytesWritten*/,
                                 int64_t /*expectedLength*/) {}
};

// A bare file name from a server's suggestion: the part after the last "/" or "\", without
// control characters, at most 255 bytes (cut at a character's start); "download" when nothing
// usable is left ("", ".", "..").
std::string safeFileName(const std::string& suggestion);

// The name an answer suggests for its body: the Content-Disposition header's filename*
// (UTF-8'') or filename parameter, else the URL's last path component (percent-decoded), else
// "download"; always passed through safeFileName.
std::string suggestedFilename(const HTTPURLResponse& response);

class FileDownload : public std::enable_shared_from_this<FileDownload> {
  public:
    // Starts at once. `queue` null means the main queue.
    static std::shared_ptr<FileDownload> start(URLRequest request,
                                               std::filesystem::path parentFolder,
                                               std::shared_ptr<FileDownloadDelegate> delegate,
                                               std::shared_ptr<Queue> queue = nullptr);
    ~FileDownload();
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;

    // Answers the bytes written.
    int64_t cancel();
    void removeFiles();

    // The file, once the answer came and it was made.
    std::optional<std::filesystem::path> file() const;
    std::optional<std::filesystem::path> folder() const;
    int64_t bytesWritten() const;

    struct Writer;

  private:
    FileDownload() = default;
    std::shared_ptr<Writer> writer_;
    std::shared_ptr<URLLoader> loader_;
};

}  // namespace platform::net
