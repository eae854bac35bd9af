/*
 * Saves pictures as numbered files in the user's pictures folder. Both save functions wrap the
 * completion so that it runs on the main queue, check the permission, and leave the writing to a
 * global queue. There writeToPhotoAlbum finds a free number and reports success or failure through
 * the wrapped completion. The permission is an atomic and the choice of a name is guarded by a
 * mutex, as calls may come from several threads.
 */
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
    // An unset and an empty HOME are treated alike: the current directory takes its place.
    return home && *home ? std::filesystem::path(home) : std::filesystem::current_path();
}

// What xdg-user-dir answers, without its line break; empty when it is missing or says nothing.
std::string xdgPicturesDirectory() {
    FILE* pipe = ::popen("xdg-user-dir PICTURES 2>/dev/null", "r");
    if (!pipe) return {};
    std::string out;
    char buffer[512];
    // Bounds what is kept of the output: at most eight reads of 512 bytes, 4096 in all.
    while (out.size() < 4096) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, pipe);
        if (n == 0) break;
        out.append(buffer, n);
    }
    ::pclose(pipe);
    // The trailing line break would otherwise become part of the folder's name.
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

namespace {

using PhotoAlbumCompletion = std::function<void(const std::optional<Error>&)>;

// The completion, called once on the main queue.
std::function<void(std::optional<Error>)> photoAlbumFinish(PhotoAlbumCompletion completion) {
    return [completion = std::move(completion)](std::optional<Error> error) {
        // Refusals found at once take this route too, so the completion is queued rather than
        // called directly from the save function. An empty completion is accepted and skipped.
        Queue::main()->async([completion, error] {
            if (completion) completion(error);
        });
    };
}

bool photoAlbumRefusesSaving() {
    const auto status = photoAlbumAuthorizationStatus();
    // NotDetermined is not refused, so saving works before any status has been set.
    return status == PhotoAuthorizationStatus::Denied ||
           status == PhotoAuthorizationStatus::Restricted;
}

Error photoAlbumAccessDenied() {
    return Error::withDescription(kPhotoAlbumErrorDomain, kPhotoAlbumErrorAccessDenied,
                                  "This app does not have access to your photos.");
}

// Writes the bytes under the first free number (off the main thread) and finishes.
void writeToPhotoAlbum(const Data& bytes,
                       const char* extension,
                       const std::function<void(std::optional<Error>)>& finish) {
    const auto folder = picturesFolder();
    std::error_code ec;
    // The error code keeps a failure from throwing; without a folder the write below fails and is
    // reported there.
    std::filesystem::create_directories(folder, ec);
    bool written = false;
    if (!bytes.empty()) {
        // Held from the search to the end of the write, so two saves in this process cannot settle
        // on the same number. It is released before finish is called.
        std::lock_guard<std::mutex> lock(savingNames);
        // Numbers run from 1 to 99999. They are padded to four digits, so 7 gives "IMG_0007" and
        // 12345 gives "IMG_12345"; the longest name fits the 32-byte buffer easily.
        for (int n = 1; n < 100000 && !written; ++n) {
            // A number is taken whatever the format of the picture that has it.
            bool taken = false;
            for (const char* other : {"png", "jpg", "gif"}) {
                char name[32];
                std::snprintf(name, sizeof name, "IMG_%04d.%s", n, other);
                // With IMG_0001.png and IMG_0002.jpg present, a GIF becomes IMG_0003.gif.
                taken = taken || std::filesystem::exists(folder / name, ec);
            }
            if (taken) continue;
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.%s", n, extension);
            written = files::writeAtomically(folder / name, bytes);
            // The first free number gets a single attempt: a failed write is reported, not
            // repeated under the next number.
            break;
        }
    }
    if (written)
        finish(std::nullopt);
    else
        finish(
            Error::withDescription(kPhotoAlbumErrorDomain, kPhotoAlbumErrorWriteFailed,
                                   "The picture could not be saved to " + folder.string() + "."));
}

}  // namespace

void saveImageToPhotosAlbum(const render::Image& image, PhotoAlbumCompletion completion) {
    auto finish = photoAlbumFinish(std::move(completion));
    // The permission is checked at the time of the call; a change after that does not stop a save
    // already queued.
    if (photoAlbumRefusesSaving()) return finish(photoAlbumAccessDenied());
    // The image is encoded as PNG inside the block, which keeps that work off the calling thread
    // too.
    Queue::global()->async([image, finish] { writeToPhotoAlbum(image.pngData(), "png", finish); });
}

void savePictureDataToPhotosAlbum(const Data& bytes, PhotoAlbumCompletion completion) {
    auto finish = photoAlbumFinish(std::move(completion));
    if (photoAlbumRefusesSaving()) return finish(photoAlbumAccessDenied());
    const auto format = render::pictureFormatOf(bytes);
    if (!format) {
        return finish(Error::withDescription(kPhotoAlbumErrorDomain, kPhotoAlbumErrorWriteFailed,
                                             "The data is no PNG, JPEG or GIF picture."));
    }
    // Points to a string literal, so the block can hold the bare pointer beyond this call.
    const char* extension = *format == render::PictureFormat::PNG    ? "png"
                            : *format == render::PictureFormat::JPEG ? "jpg"
                                                                     : "gif";
    Queue::global()->async(
        [bytes, extension, finish] { writeToPhotoAlbum(bytes, extension, finish); });
}

}  // namespace platform::ui
