/*
 * Loads the pictures and attribution of an ad and keeps track of which images can be shown. A
 * configured ad fills nativeAdImages_, and each successful download adds its image to
 * readyImages_; images() joins the two. An adapter's ad fills directImages_ instead, which
 * bypasses that bookkeeping. Each load is registered under a name with the base class and later
 * reported under the same name as finished or failed.
 */
#include "ads/formats/native/HRNNativeAssetAd.h"

#include <cstdio>

#include "ads/formats/native/HRNAdLoaderOptions.h"
#include "ads/rendering/views/HRNOverlayView.h"

// Without the image option, disableImageLoading_ stays false and images are downloaded.
HRNNativeAssetAd::HRNNativeAssetAd(const platform::Dictionary& adObject,
                                   const HRNAdLoaderOptionsMap& options)
    : HRNNativeAd(adObject, options) {
    if (auto option = HRNAdLoaderOption<HRNNativeAdImageAdLoaderOptions>(options))
        disableImageLoading_ = option->disableImageLoading;
}

HRNNativeAssetAd::HRNNativeAssetAd(
    const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
    const HRNAdLoaderOptionsMap& options)
    : HRNNativeAd(mediatedNativeAd, options) {
    if (auto option = HRNAdLoaderOption<HRNNativeAdImageAdLoaderOptions>(options))
        disableImageLoading_ = option->disableImageLoading;
}

// Entries of the wrong type are skipped, leaving an empty list or a null attribution. Only this
// path creates the overlay, so overlayView_ stays null for an adapter's ad.
void HRNNativeAssetAd::readImagesAndAttribution(const platform::Dictionary& adObject) {
    if (auto images = adObject.find("images"); images != adObject.end() && images->second.array())
        if (auto made = HRNNativeAdImage::nativeAdImagesFromImageConfigurationArray(
                *images->second.array(),
                HRNAdLoaderOption<HRNNativeAdImageAdLoaderOptions>(options_)))
            nativeAdImages_ = std::move(*made);
    if (auto attribution = adObject.find("attribution");
        attribution != adObject.end() && attribution->second.dictionary())
        attribution_ = std::make_shared<HRNNativeAdAttribution>(*attribution->second.dictionary());
    overlayView_ = HRNOverlayView::create(platform::ui::Rect());
    overlayView_->setHidden(true);
}

// Once set, even an empty list takes precedence in images().
void HRNNativeAssetAd::setReadyImages(HRNNativeAdImage::Images images) {
    directImages_ = std::move(images);
}

// Walking the configured list rather than the ready set keeps the server's order. With A, B and C
// configured, if C finishes first, then A, and B fails, the result is A, C.
HRNNativeAdImage::Images HRNNativeAssetAd::images() const {
    if (directImages_) return *directImages_;
    HRNNativeAdImage::Images ready;
    for (const auto& image : nativeAdImages_)
        if (image && readyImages_.count(image.get())) ready.push_back(image);
    return ready;
}

// The address keeps two images with the same URL apart in the bookkeeping. An image without a URL
// gets "(null)" after the colon.
std::string HRNNativeAssetAd::assetNameForImage(const HRNNativeAdImage& image) {
    char address[32];
    std::snprintf(address, sizeof address, "%p:", static_cast<const void*>(&image));
    return address +
           (image.imageURL() ? image.imageURL()->absoluteString() : std::string("(null)"));
}

void HRNNativeAssetAd::setSlot(const std::shared_ptr<HRNSlot>& slot) {
    HRNNativeAd::setSlot(slot);
    if (overlayView_) overlayView_->setAdView(slot ? slot->adView() : nullptr);
}

void HRNNativeAssetAd::loadAssetsWithCompletionHandler(AssetLoadCompletionHandler completion) {
    HRNNativeAd::loadAssetsWithCompletionHandler(std::move(completion));
    if (!shouldLoadAssets()) return;
    // Each callback holds this pointer, so the ad stays alive until its loads have reported.
    auto self = std::static_pointer_cast<HRNNativeAssetAd>(shared_from_this());
    if (!disableImageLoading_) {
        if (auto primary = primaryImage()) {
            const std::string name = primaryImageAssetName();
            // Registered before the load starts, so the name is already known if the completion
            // runs at once.
            addAssetWithNameToRequestedAssets(name);
            primary->loadImageWithCompletionHandler(
                [self, name](const std::optional<platform::Error>& error) {
                    if (error) {
                        self->failedToLoadAssetWithName(name);
                    } else {
                        self->finishedLoadingAssetWithName(name);
                    }
                });
        }
        for (const auto& image : nativeAdImages_) {
            const std::string name = assetNameForImage(*image);
            addAssetWithNameToRequestedAssets(name);
            image->loadImageWithCompletionHandler(
                [self, image, name](const std::optional<platform::Error>& error) {
                    if (error) {
                        self->failedToLoadAssetWithName(name);
                        return;
                    }
                    // Marked ready before the finish is reported, so that anything run by that
                    // report already sees this image in images(). A failed image never gets here
                    // and stays out of the list. The raw pointer is only a key; nativeAdImages_
                    // owns the image.
                    self->readyImages_.insert(image.get());
                    self->finishedLoadingAssetWithName(name);
                });
        }
    } else {
        // With loading disabled, images count as ready without a download, so images() returns
        // them all and no image name is registered. The primary image isn't loaded either.
        for (const auto& image : nativeAdImages_)
            readyImages_.insert(image.get());
    }
    // The attribution loads even when image loading is disabled.
    if (attribution_) {
        addAssetWithNameToRequestedAssets("attribution");
        attribution_->loadAssetsWithCompletionHandler(
            [self](const std::optional<platform::Error>& error) {
                if (error) {
                    self->failedToLoadAssetWithName(std::string("attribution"));
                } else {
                    self->finishedLoadingAssetWithName(std::string("attribution"));
                }
            });
    }
}
