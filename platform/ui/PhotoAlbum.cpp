#include "platform/ui/PhotoAlbum.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Files.h"

namespace platform::ui {

namespace {

std::atomic<int> photoStatus{static_cast<int>(PhotoAuthorizationStatus::NotDetermined)};
// One save at a time picks its file name.
std::mutex savingNames;

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::current_path();
}

// What xdg-user-dir answers, without its line break; empty when it is missing or says nothing.
std::string xdgPicturesDirectory() {
    FILE* pipe = ::popen("xdg-user-dir PICTURES 2>/dev/null", "r");
    if (!pipe) return {};
    std::string out;
    char buffer[512];
    while (out.size() < 4096) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, pipe);
        if (n == 0) break;
        out.append(buffer, n);
    }
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace

std::filesystem::path picturesFolder() {
    const auto home = homeFolder();
    const std::string named = xdgPicturesDirectory();
    // Without a configured folder xdg-user-dir names the home itself.
    if (!named.empty() && named.front() == '/' &&
        std::filesystem::path(named).lexically_normal() != home.lexically_normal())
        return named;
    return home / "Pictures";
}

PhotoAuthorizationStatus photoAlbumAuthorizationStatus() {
    return static_cast<PhotoAuthorizationStatus>(photoStatus.load());
}

void setPhotoAlbumAuthorizationStatus(PhotoAuthorizationStatus status) {
    photoStatus.store(static_cast<int>(status));
}

void saveImageToPhotosAlbum(const render::Image& image,
                            std::function<void(const std::optional<Error>&)> completion) {
    auto finish = [completion = std::move(completion)](std::optional<Error> error) {
        Queue::main()->async([completion, error] {
            if (completion) completion(error);
        });
    };
    const auto status = photoAlbumAuthorizationStatus();
    if (status == PhotoAuthorizationStatus::Denied ||
        status == PhotoAuthorizationStatus::Restricted) {
        finish(Error::withDescription(kPhotoAlbumErrorDomain, kPhotoAlbumErrorAccessDenied,
                                      "This app does not have access to your photos."));
        return;
    }
    Queue::global()->async([image, finish] {
        const Data png = image.pngData();
        const auto folder = picturesFolder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        bool written = false;
        if (!png.empty()) {
            std::lock_guard<std::mutex> lock(savingNames);
            for (int n = 1; n < 100000 && !written; ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "IMG_%04d.png", n);
                const auto path = folder / name;
                if (std::filesystem::exists(path, ec)) continue;
                written = files::writeAtomically(path, png);
                break;
            }
        }
        if (written)
            finish(std::nullopt);
        else
            finish(Error::withDescription(
                kPhotoAlbumErrorDomain, kPhotoAlbumErrorWriteFailed,
                "The picture could not be saved to " + folder.string() + "."));
    });
}

}  // namespace platform::ui
