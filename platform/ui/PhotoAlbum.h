#pragma once
// The photo album: pictures an app saves for the user, written as PNG files into the user's
// pictures folder (what `xdg-user-dir PICTURES` names, else ~/Pictures), where any picture
// viewer finds them. The user's permission for the app is a state of the device that its
// settings (and tests) set: saving while it is denied or restricted fails.
//
// Contract:
//  - saveImageToPhotosAlbum writes off the main thread and calls the completion once, on the
//    main queue: no error when the file is in place, else an error saying why.
//  - A saved picture never replaces another: each gets a new number ("IMG_0001.png",
//    "IMG_0002.jpg", ...).
//  - The authorization state may be read and set from any thread.

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/render/Image.h"

namespace platform::ui {

enum class PhotoAuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3
};

inline constexpr const char* kPhotoAlbumErrorDomain = "platform.ui.photos";
inline constexpr int64_t kPhotoAlbumErrorAccessDenied = 1;
inline constexpr int64_t kPhotoAlbumErrorWriteFailed = 2;

// The folder pictures are saved into (made when a picture is saved).
std::filesystem::path picturesFolder();

// NotDetermined until set; the album then asks nobody and saves.
PhotoAuthorizationStatus photoAlbumAuthorizationStatus();
void setPhotoAlbumAuthorizationStatus(PhotoAuthorizationStatus status);

void saveImageToPhotosAlbum(const render::Image& image,
                            std::function<void(const std::optional<Error>&)> completion);
// A picture kept as the bytes it came as (PNG, JPEG or GIF, whatever its size: nothing is
// decoded), in a file named for its format. Bytes of no such format fail without a file.
void savePictureDataToPhotosAlbum(const Data& bytes,
                                  std::function<void(const std::optional<Error>&)> completion);

}  // namespace platform::ui
