#pragma once
// HRNNativeAdImage: one picture of a native ad (an icon, a logo, an entry of its image list, a
// custom template's image, an icon of its attribution badge): its address, the scale its bitmap
// is drawn at, whether the ad needs it, and the picture once downloaded. Native ads make them
// from the image dictionaries of their configuration ({"url", "require", "scale"}); mediation
// adapters make them from what their network gave them.
//
// Threading: main thread. A load's completion always runs on the main queue; loads are not
// merged (two loads before the first ends send two requests).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"
#include "platform/ui/Bundle.h"

class HRNNativeAdImageAdLoaderOptions;

class HRNNativeAdImage : public std::enable_shared_from_this<HRNNativeAdImage> {
  public:
    using CompletionHandler = std::function<void(const std::optional<platform::Error>& error)>;
    using Images = std::vector<std::shared_ptr<HRNNativeAdImage>>;

    // Every dictionary of the list in order when the option asks for several images (those that
    // make no image skipped), else only the first; std::nullopt when nothing is left.
    static std::optional<Images> nativeAdImagesFromImageConfigurationArray(
        const platform::Array& configurations,
        const std::shared_ptr<HRNNativeAdImageAdLoaderOptions>& options);

    // "url" (required, an absolute URL), "require" (absent: true), "scale" (absent: 1.0);
    // null without a usable "url".
    static std::shared_ptr<HRNNativeAdImage> initWithDictionary(const platform::Value& dictionary);
    // For adapters: an image that is already there (its scale taken from it), or an address
    // and a scale.
    static std::shared_ptr<HRNNativeAdImage> initWithImage(platform::ui::ImageRef image);
    static std::shared_ptr<HRNNativeAdImage> initWithURLScale(const platform::net::URL& url,
                                                              double scale);

    // "<HRNNativeAdImage: ADDRESS scale: SCALE URL: URL>"
    std::string description() const;

    // Downloads the picture (60 s without progress) unless it is there already, and decodes it
    // at `scale`. Only http and https addresses are loaded; anything else, an empty answer or
    // bytes that are no picture fail with the internal error 2.
    void loadImageWithCompletionHandler(CompletionHandler completion);

    const platform::ui::ImageRef& image() const { return image_; }
    void setImage(platform::ui::ImageRef image) { image_ = std::move(image); }
    const std::optional<platform::net::URL>& imageURL() const { return imageURL_; }
    void setImageURL(std::optional<platform::net::URL> url) { imageURL_ = std::move(url); }
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }
    bool required() const { return required_; }
    void setRequired(bool required) { required_ = required; }

  private:
    platform::ui::ImageRef image_;
    std::optional<platform::net::URL> imageURL_;
    double scale_ = 1.0;
    bool required_ = true;
};
