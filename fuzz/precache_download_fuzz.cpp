// A precached file's answer: a raw HTTP answer (status line, headers with the server's file
// name, a body) from a loopback server, downloaded by the platform's streaming download into a
// folder of its own under the run's folder, as a page's precache is. Afterwards the file may lie
// only directly inside the download's folder (whatever name the server gave), and once the
// folder is removed nothing may be left in the run's folder.
//
// Input: the answer's bytes, as sent.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FileLoadGuard.h"
#include "fuzz/FuzzSupport.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/FileDownload.h"

namespace {

namespace fs = std::filesystem;

qen::fuzz::LoopbackServer*& precacheServer() {
    static qen::fuzz::LoopbackServer* instance = nullptr;
    return instance;
}

struct Ending : platform::net::FileDownloadDelegate {
    void downloadDidFinish(platform::net::FileDownload&, int64_t) override { ended = true; }
    void downloadDidFail(platform::net::FileDownload&,
                         const platform::Error&,
                         int64_t,
                         int64_t) override {
        ended = true;
    }
    bool ended = false;
};

[[noreturn]] void precacheFinding(const char* what, const fs::path& path) {
    std::fprintf(stderr, "%s: %s\n", what, path.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    qen::fuzz::guardFileLoads();  // a redirect never reads a file of the device
    precacheServer() = new qen::fuzz::LoopbackServer();  // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = platform::AppHome::temporary() / "precache-fuzz";
    qen::fuzz::emptyFolder(root);
    fs::create_directories(root);
    precacheServer()->setAnswer(std::string(reinterpret_cast<const char*>(data), size));

    auto ending = std::make_shared<Ending>();
    auto request = platform::net::URLRequest(
        *platform::net::URL::parse(precacheServer()->URLString("/media/clip.mp4")));
    request.timeoutInterval = 5;
    auto download = platform::net::FileDownload::start(request, root, ending);
    platform::RunLoop::main().runUntil([&] { return ending->ended; }, 10);
    download->cancel();

    const auto folder = download->folder();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it);
         it.increment(ec)) {
        const fs::path path = it->path();
        if (folder && (path == *folder || path.parent_path() == *folder)) continue;
        precacheFinding("outside the download's folder", path);
    }
    if (auto file = download->file(); file && file->parent_path() != *folder)
        precacheFinding("the file is not in its folder", *file);
    download->removeFiles();
    if (!fs::is_empty(root, ec)) precacheFinding("left after removing the download", root);
    return 0;
}
