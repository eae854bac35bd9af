#pragma once
// What the app-install and the content ad share: the image list (with the images that are
// ready, listed in the server's order however their downloads finish), the one picture each
// has besides (the app-install ad's icon, the content ad's logo), the attribution badge, and the
// hidden overlay that the support page may open over the ad.
//
// Threading: main thread; image completions arrive on the main queue.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ads/formats/native/HRNNativeAd.h"
#include "ads/formats/native/HRNNativeAdAttribution.h"
#include "ads/formats/native/HRNNativeAdImage.h"

class HRNOverlayView;

class HRNNativeAssetAd : public HRNNativeAd {
  public:
    // The images read from the configuration (or the adapter's).
    const HRNNativeAdImage::Images& nativeAdImages() const { return nativeAdImages_; }
    // The images that are ready, in the configuration's order.
    HRNNativeAdImage::Images images() const;
    const std::shared_ptr<HRNNativeAdAttribution>& attribution() const { return attribution_; }
    void setAttribution(std::shared_ptr<HRNNativeAdAttribution> attribution) {
        attribution_ = std::move(attribution);
    }
    // Null for an adapter's ad.
    const std::shared_ptr<HRNOverlayView>& overlayView() const { return overlayView_; }
    bool disableImageLoading() const { return disableImageLoading_; }

    void setSlot(const std::shared_ptr<HRNSlot>& slot) override;
    void loadAssetsWithCompletionHandler(AssetLoadCompletionHandler completion) override;

    // "%p:%s": the image object's address and its URL, its name in the loading bookkeeping.
    static std::string assetNameForImage(const HRNNativeAdImage& image);

  protected:
    // The class entry of a kind made from configurations and from adapters' ads.
    template <typename Ad>
    static const HRNNativeAdClass* makeAdClass(const char* name, const char* delegateProtocol) {
        return new HRNNativeAdClass{
            name, delegateProtocol,
            [](const platform::Dictionary& adObject,
               const HRNAdLoaderOptionsMap& options) -> std::shared_ptr<HRNNativeAd> {
                return Ad::initWithDictionaryOptions(adObject, options);
            },
            [](const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediated,
               const HRNAdLoaderOptionsMap& options) -> std::shared_ptr<HRNNativeAd> {
                return Ad::initWithMediatedNativeAdOptions(mediated, options);
            }};
    }

    HRNNativeAssetAd(const platform::Dictionary& adObject, const HRNAdLoaderOptionsMap& options);
    HRNNativeAssetAd(const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
                     const HRNAdLoaderOptionsMap& options);

    // The icon or logo, and the name it loads under ("icon", "logo").
    virtual std::shared_ptr<HRNNativeAdImage> primaryImage() const = 0;
    virtual std::string primaryImageAssetName() const = 0;

    // From the ad object: the image list, the attribution and the hidden overlay.
    void readImagesAndAttribution(const platform::Dictionary& adObject);
    // An adapter's images, all of them ready as they are.
    void setReadyImages(HRNNativeAdImage::Images images);

  private:
    HRNNativeAdImage::Images nativeAdImages_;
    std::set<const HRNNativeAdImage*> readyImages_;
    // An adapter's images: ready as they came, never downloaded here.
    std::optional<HRNNativeAdImage::Images> directImages_;
    std::shared_ptr<HRNNativeAdAttribution> attribution_;
    std::shared_ptr<HRNOverlayView> overlayView_;
    bool disableImageLoading_ = false;
};
