/*
 * Takes a picture from the user's consent through download and decoding to the photo album, and
 * reads calendar fields from a string map. The picture's steps are chained by callbacks that hold
 * it weakly, so it keeps itself alive through keepAlive_ until succeed or fail releases it. Both
 * go through finished_, which lets one outcome reach the delegate. The calendar part is
 * synchronous and keeps no link to the picture.
 */
#include "ads/rendering/opener/HRNMRAIDActionModels.h"

#include <cstdio>
#include <ctime>

#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLLoader.h"
#include "platform/render/Image.h"
#include "platform/ui/PhotoAlbum.h"

namespace {

// The cancel button has index 0, so "Save", the first of the other buttons, has 1.
constexpr int64_t kPictureFirstOtherButtonIndex = 1;

}  // namespace

std::shared_ptr<HRNMRAIDPicture> HRNMRAIDPicture::create(std::optional<platform::net::URL> url) {
    return std::shared_ptr<HRNMRAIDPicture>(new HRNMRAIDPicture(std::move(url)));
}

void HRNMRAIDPicture::storeInPhotoAlbum() {
    // The alert gets only a weak reference, so without this one the picture could be gone before
    // the user answers.
    keepAlive_ = shared_from_this();
    auto alert = std::make_shared<platform::ui::AlertView>(
        "Permission", "The ad is requesting to save an image in your photo album.",
        weak_from_this(), std::string("Cancel"), std::vector<std::string>{"Save"});
    alert->show();
}

void HRNMRAIDPicture::alertViewClickedButtonAtIndex(platform::ui::AlertView&, int64_t buttonIndex) {
    // Any index but that of "Save" counts as a refusal.
    if (buttonIndex != kPictureFirstOtherButtonIndex) {
        fail("User denied permission to save images.");
        return;
    }
    downloadImageWithURL(pictureURL_);
}

void HRNMRAIDPicture::downloadImageWithURL(const std::optional<platform::net::URL>& url) {
    // A second call must not start another download or report a second outcome, so it returns
    // silently.
    if (downloadStarted_) return;
    if (!url) {
        fail("No image URL to store.");
        return;
    }
    // Only the network: a page never reaches the device's own files through a picture.
    const std::string& scheme = url->scheme();
    if (scheme != "http" && scheme != "https") {
        fail("Couldn't create URL request for " + url->absoluteString());
        return;
    }
    platform::net::URLRequest request(*url);
    request.cachePolicy = platform::net::CachePolicy::UseProtocolCachePolicy;
    request.timeoutInterval = 60;
    downloadStarted_ = true;
    // Set here as well because this method is public and can be called without the alert having
    // set it.
    keepAlive_ = shared_from_this();
    std::weak_ptr<HRNMRAIDPicture> weakSelf = weak_from_this();
    const std::string text = url->absoluteString();
    platform::net::sendAsynchronousRequest(
        request, platform::OperationQueue::main(),
        [weakSelf, text](const std::optional<platform::net::HTTPURLResponse>&,
                         const platform::Data& data, const std::optional<platform::Error>& error) {
            auto self = weakSelf.lock();
            if (!self) return;
            // Built before the outcome is known, since the decoding step reuses it. An empty body
            // or undecodable bytes without a network error therefore end in "(null)".
            const std::string failure =
                "Failed to load " + text + ". " +
                (error ? error->localizedDescription() : std::string("(null)"));
            if (error || data.empty()) {
                self->fail(failure);
                return;
            }
            // Decoded off the main thread, within the decoder's bounds; the outcome comes back
            // to the main queue.
            platform::Queue::global()->async([weakSelf, data, failure] {
                auto image = platform::render::Image::fromData(data, 1);
                platform::Queue::main()->async([weakSelf, image = std::move(image), failure] {
                    if (auto picture = weakSelf.lock()) picture->storeImage(image, failure);
                });
            });
        });
}

void HRNMRAIDPicture::storeImage(const std::optional<platform::render::Image>& image,
                                 const std::string& failure) {
    if (!image) {
        fail(failure);
        return;
    }
    // The album is handed the decoded picture; one outcome, once it has saved it (or refused).
    std::weak_ptr<HRNMRAIDPicture> weakSelf = weak_from_this();
    platform::ui::saveImageToPhotosAlbum(
        *image, [weakSelf](const std::optional<platform::Error>& saveError) {
            auto picture = weakSelf.lock();
            if (!picture) return;
            if (saveError)
                picture->fail(saveError->localizedDescription());
            else
                picture->succeed();
        });
}

void HRNMRAIDPicture::succeed() {
    if (finished_) return;
    finished_ = true;
    // Moving the reference into a local empties the member, which ends the self-ownership, yet
    // keeps the picture alive until the delegate has returned. Resetting the member instead could
    // destroy the object while *this and pictureURL_ are still in use.
    auto self = std::move(keepAlive_);
    if (auto listener = delegate())
        listener->MRAIDPictureDidStorePictureWithURL(*this, pictureURL_);
}

void HRNMRAIDPicture::fail(const std::string& message) {
    // finished_ is set before the delegate is called, so an outcome arriving from within the
    // callback is dropped too.
    if (finished_) return;
    finished_ = true;
    auto self = std::move(keepAlive_);
    if (auto listener = delegate())
        listener->MRAIDPictureFailedToStorePictureWithURLMessage(*this, pictureURL_, message);
}

// ---- HRNMRAIDCalendarProperties ----

std::optional<double> HRNMRAIDCalendarProperties::dateFromString(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, read = 0;
    // "%n" stores the characters consumed and is not counted in the result, hence 6 fields. The
    // fixed part is 4+1+2+1+2+1+2+1+2+1+2 = 19 characters, and requiring 19 also keeps the
    // indexing below within the text.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &read) !=
            6 ||
        read != 19)
        return std::nullopt;
    // Every field has its exact width: "2016-1-1T..." is not the form.
    for (int at : {4, 7})
        if (text[at] != '-') return std::nullopt;
    // sscanf also accepts signs and leading blanks, so "+5" would pass as a two-character number
    // without this check.
    for (int at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
    const std::string zone = text.substr(19);
    int offset = 0;
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        for (int at : {1, 2, 4, 5})
            if (zone[at] < '0' || zone[at] > '9') return std::nullopt;
        const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
        const int minutes = (zone[4] - '0') * 10 + (zone[5] - '0');
        if (hours > 23 || minutes > 59) return std::nullopt;
        // Seconds east of UTC: "+08:00" gives (8 * 60 + 0) * 60 = 28800, and "-05:00" gives
        // -18000.
        offset = (hours * 60 + minutes) * 60 * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    std::tm utc{};
    // std::tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
    utc.tm_year = y - 1900;
    utc.tm_mon = mo - 1;
    utc.tm_mday = d;
    utc.tm_hour = h;
    utc.tm_min = mi;
    utc.tm_sec = s;
    // timegm reads the fields as UTC whatever the device's own zone, so the offset is subtracted
    // afterwards: 10:00 at "+08:00" becomes 02:00 UTC, the same instant as 21:00 the day before at
    // "-05:00".
    return static_cast<double>(timegm(&utc) - offset);
}

HRNMRAIDCalendarProperties::HRNMRAIDCalendarProperties(
    const std::map<std::string, std::string>& dictionary) {
    // Keys are matched exactly, and a key present with empty text gives an empty string, not
    // nullopt.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = dictionary.find(key);
        if (found == dictionary.end()) return std::nullopt;
        return found->second;
    };
    if (auto start = text("start")) startTime = dateFromString(*start);
    if (auto end = text("end")) endTime = dateFromString(*end);
    summary = text("summary");
    eventDescription = text("description");
    location = text("location");
}
