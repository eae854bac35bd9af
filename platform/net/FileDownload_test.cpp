#include "platform/net/FileDownload.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/testing/HostileServer.h"

namespace platform::net {
namespace {

// A server's name never leads out of the download's folder, and never names the folder itself.
TEST(FileDownload, AServersNameBecomesABareFileName) {
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"clip.mp4", "clip.mp4"},
        {"../../escaped.txt", "escaped.txt"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\win.ini", "win.ini"},
        {"a/b/", "download"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"li\nne\x01.bin", "line.bin"},
        {"视频.mp4", "视频.mp4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeFileName(c.given), c.kept) << c.given;
    // Long names are cut to 255 bytes, never inside a character.
    std::string longName(254, 'a');
    longName += "视频";
    const std::string kept = safeFileName(longName);
    EXPECT_EQ(kept, std::string(254, 'a'));
}

TEST(FileDownload, TheSuggestedNameComesFromTheDispositionElseTheURL) {
    auto response = [](const char* url, const char* disposition) {
        HeaderFields headers;
        if (disposition) headers.set("Content-Disposition", disposition);
        return HTTPURLResponse(*URL::parse(url), 200, headers);
    };
    const struct {
        const char* url;
        const char* disposition;
        const char* name;
    } cases[] = {
        {"https://a.test/m/clip.mp4?x=1", nullptr, "clip.mp4"},
        {"https://a.test/m/a%20b.mp4", nullptr, "a b.mp4"},
        {"https://a.test/", nullptr, "download"},
        {"https://a.test/m/clip.mp4", "attachment; filename=\"big.bin\"", "big.bin"},
        {"https://a.test/m/clip.mp4", "attachment; filename=plain.bin", "plain.bin"},
        {"https://a.test/m/clip.mp4", "attachment; filename=\"../../x.sh\"", "x.sh"},
        {"https://a.test/m/clip.mp4", "attachment; filename*=UTF-8''%E8%A7%86.mp4; filename=v.mp4",
         "视.mp4"},
        {"https://a.test/m/%2e%2e%2f%2e%2e%2fup.mp4", nullptr, "up.mp4"},
        {"https://a.test/m/clip.mp4", "attachment; filename=\"\"", "clip.mp4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggestedFilename(response(c.url, c.disposition)), c.name) << c.url;
}

namespace download_memory {

using platform::testing::HostileServer;

// A disk far slower than the network: each piece takes half a millisecond to write.
class SlowDisk : public FileDownloadDelegate {
  public:
    std::atomic<int64_t> written{0};
    std::atomic<bool> ended{false};
    void downloadDidWrite(FileDownload&, int64_t bytes, int64_t) override {
        written = bytes;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    void downloadDidFinish(FileDownload&, int64_t) override { ended = true; }
    void downloadDidFail(FileDownload&, const Error&, int64_t, int64_t) override { ended = true; }
};

// Downloads from `url` until `bytes` are written (or the download ended), then cancels it.
std::shared_ptr<SlowDisk> downloadUntil(const std::string& url,
                                        int64_t bytes,
                                        const std::shared_ptr<Queue>& queue) {
    auto disk = std::make_shared<SlowDisk>();
    auto download =
        FileDownload::start(URLRequest(*URL::parse(url)), AppHome::temporary(), disk, queue);
    EXPECT_TRUE(
        RunLoop::main().runUntil([&] { return disk->written >= bytes || disk->ended; }, 60));
    download->cancel();
    download->removeFiles();
    return disk;
}

}  // namespace download_memory

// A download holds a few hundred KB of its answer whatever the answer and the disk: while the
// writer is behind, the transfer pauses instead of gathering the answer in memory, on the main
// loop as on the network thread.
TEST(FileDownload, AnEndlessAnswerToASlowDiskHoldsLittleMemory) {
    using namespace download_memory;
    HostileServer endless(HostileServer::Mode::Endless, 0, 0, "video/mp4");
    HostileServer small(HostileServer::Mode::Huge, 256 * 1024, 0, "video/mp4");
    constexpr int64_t kWritten = 16 << 20;
    for (const bool onMain : {false, true}) {
        SCOPED_TRACE(onMain ? "main queue" : "a queue of its own");
        auto queue = onMain ? Queue::main() : Queue::serial("download test");
        // Loaded once before measuring: the library, the network thread, the queue's thread.
        EXPECT_TRUE(downloadUntil(small.url("/warm.mp4"), 256 * 1024, queue)->ended);
        malloc_trim(0);
        platform::testing::resetPeakResident();
        const int64_t before = platform::testing::peakResidentBytes();
        const uint64_t sentBefore = endless.bytesSent();
        auto disk = downloadUntil(endless.url("/endless.mp4"), kWritten, queue);
        EXPECT_FALSE(disk->ended);
        EXPECT_GE(disk->written, kWritten);
        // What the server got out is what the disk took, and what the sockets' buffers hold.
        EXPECT_LT(endless.bytesSent() - sentBefore, uint64_t(kWritten) + (uint64_t(24) << 20));
        if (platform::testing::kPeakResidentShowsHeldMemory) {
            EXPECT_LT(platform::testing::peakResidentBytes() - before, int64_t(1) << 20);
        }
    }
}

}  // namespace
}  // namespace platform::net
