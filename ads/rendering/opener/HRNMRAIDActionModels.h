#pragma once
// The two small models of an MRAID ad's actions.
//
// HRNMRAIDPicture: one picture an ad asks to store. storeInPhotoAlbum asks the user first
// ("Permission": "Cancel" or "Save"); "Save" downloads the picture once (http and https only,
// 60 seconds, the body bounded like any page's picture), decodes it off the main thread with the
// platform's bounded decoder (a PNG, JPEG or GIF within what a screen can use) and hands the
// picture to the photo album. Bytes that do not decode, a damaged body behind a good header
// included, fail with "Failed to load <url>. <reason>". The delegate hears one outcome, once the
// album has answered: stored, or failed with the message the ad is told.
//
// HRNMRAIDCalendarProperties: an ad's calendar event: "start" and "end" in the form
// "yyyy-MM-dd'T'HH:mm:ssZZZZZ" (a zone "Z" or "+hh:mm"), "summary", "description" and
// "location"; a missing or malformed field stays empty.
//
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/URL.h"
#include "platform/render/Image.h"
#include "platform/ui/AlertView.h"

class HRNMRAIDPicture;

// Both operations are optional.
class HRNMRAIDPictureDelegate {
  public:
    virtual ~HRNMRAIDPictureDelegate() = default;
    virtual void MRAIDPictureDidStorePictureWithURL(HRNMRAIDPicture& /*picture*/,
                                                    const std::optional<platform::net::URL>&) {}
    virtual void MRAIDPictureFailedToStorePictureWithURLMessage(
        HRNMRAIDPicture& /*picture*/,
        const std::optional<platform::net::URL>& /*url*/,
        const std::string& /*message*/) {}
};

class HRNMRAIDPicture : public std::enable_shared_from_this<HRNMRAIDPicture>,
                        public platform::ui::AlertViewDelegate {
  public:
    static std::shared_ptr<HRNMRAIDPicture> create(std::optional<platform::net::URL> url);

    const std::optional<platform::net::URL>& pictureURL() const { return pictureURL_; }
    bool downloadStarted() const { return downloadStarted_; }
    std::shared_ptr<HRNMRAIDPictureDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HRNMRAIDPictureDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    void storeInPhotoAlbum();
    void downloadImageWithURL(const std::optional<platform::net::URL>& url);

    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView,
                                       int64_t buttonIndex) override;

  private:
    explicit HRNMRAIDPicture(std::optional<platform::net::URL> url) : pictureURL_(std::move(url)) {}
    // Saves the decoded picture, or fails with `failure` when the bytes gave none.
    void storeImage(const std::optional<platform::render::Image>& image,
                    const std::string& failure);
    void succeed();
    void fail(const std::string& message);

    bool downloadStarted_ = false;
    bool finished_ = false;
    std::optional<platform::net::URL> pictureURL_;
    std::weak_ptr<HRNMRAIDPictureDelegate> delegate_;
    // Kept while the alert shows or the picture works.
    std::shared_ptr<HRNMRAIDPicture> keepAlive_;
};

class HRNMRAIDCalendarProperties {
  public:
    explicit HRNMRAIDCalendarProperties(const std::map<std::string, std::string>& dictionary);

    // Seconds since 1970, or std::nullopt.
    static std::optional<double> dateFromString(const std::string& text);

    std::optional<double> startTime;
    std::optional<double> endTime;
    std::optional<std::string> summary;
    std::optional<std::string> eventDescription;
    std::optional<std::string> location;
};
