#pragma once
// HRNNativeAdAttribution: the small badge a native ad response may ask the SDK to lay over the
// ad ("attribution": a short text and icons that take turns), parsed, with its icons loaded
// together with the ad's other assets. The badge view that shows it belongs to the native ad
// view.
//
// Threading: main thread; the load's completion runs on the main queue, at most once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/native/HRNNativeAdImage.h"
#include "platform/render/Color.h"
#include "platform/render/Text.h"

class HRNNativeAdAttribution : public std::enable_shared_from_this<HRNNativeAdAttribution> {
  public:
    using CompletionHandler = HRNNativeAdImage::CompletionHandler;

    // Keys: "text", "animation_ms" and "presentation_ms" (below 0.05 s: 1 s and 4 s),
    // "images" (else "image" as a list of one), "text_size" (12), "text_color" and "bg_color"
    // ({"r", "g", "b"} of 0 to 255, optional "a"; defaults 12/174/206 and grey 0.8).
    explicit HRNNativeAdAttribution(const platform::Dictionary& dictionary);

    // Loads every icon; the handler hears the first failure, or success once all have loaded
    // (at once, on the main queue, when there is nothing to load).
    void loadAssetsWithCompletionHandler(CompletionHandler completion);
    void finishedLoadingNativeAdImage(const std::shared_ptr<HRNNativeAdImage>& image);
    void failedLoadingNativeAdImageWithError(const platform::Error& error);

    const HRNNativeAdImage::Images& loadingImages() const { return loadingImages_; }
    // The loaded icons, in the order their loads finished; std::nullopt until all have loaded.
    const std::optional<HRNNativeAdImage::Images>& icons() const { return icons_; }
    double iconPresentationDuration() const { return iconPresentationDuration_; }
    double iconAnimationDuration() const { return iconAnimationDuration_; }
    const std::optional<std::string>& text() const { return text_; }
    const platform::render::Font& font() const { return font_; }
    const platform::render::Color& textColor() const { return textColor_; }
    const platform::render::Color& backgroundColor() const { return backgroundColor_; }

  private:
    HRNNativeAdImage::Images loadingImages_;
    HRNNativeAdImage::Images availableImages_;
    CompletionHandler assetCompletionHandler_;
    std::optional<HRNNativeAdImage::Images> icons_;
    double iconPresentationDuration_ = 4.0;
    double iconAnimationDuration_ = 1.0;
    std::optional<std::string> text_;
    platform::render::Font font_ = platform::render::Font::system(12);
    platform::render::Color textColor_ = platform::render::Color::fromRGB255(12, 174, 206);
    platform::render::Color backgroundColor_{0.8, 0.8, 0.8, 1};
};
