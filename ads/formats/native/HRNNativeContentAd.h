#pragma once
// HRNNativeContentAd: a native ad of editorial content: headline and body (both required), call
// to action, advertiser, an image list, a logo and an attribution badge. Made by the loader from
// the support page's configuration or from an adapter's content ad. Main thread.

#include "ads/formats/native/HRNNativeAssetAd.h"

class HRNNativeContentAd : public HRNNativeAssetAd {
  public:
    static const HRNNativeAdClass& adClass();
    // Null without "headline" or "body".
    static std::shared_ptr<HRNNativeContentAd> initWithDictionaryOptions(
        const platform::Dictionary& adObject,
        const HRNAdLoaderOptionsMap& options);
    // Null unless the wrapper's object is a content ad.
    static std::shared_ptr<HRNNativeContentAd> initWithMediatedNativeAdOptions(
        const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
        const HRNAdLoaderOptionsMap& options);

    const HRNNativeAdClass& nativeAdClass() const override { return adClass(); }
    std::string clickActionTemplateID() const override { return "1"; }
    // "headline", "body", and "attribution" when the ad has one.
    std::optional<std::set<std::string>> requiredAssets() const override;

    const std::optional<std::string>& headline() const { return headline_; }
    const std::optional<std::string>& body() const { return body_; }
    const std::optional<std::string>& callToAction() const { return callToAction_; }
    const std::optional<std::string>& advertiser() const { return advertiser_; }
    const std::shared_ptr<HRNNativeAdImage>& logo() const { return logo_; }

    // The ad as an adapter's HRNMediatedNativeContentAd.
    class MediatedFacet : public HRNNativeAdMediatedFacet, public HRNMediatedNativeContentAd {
      public:
        explicit MediatedFacet(HRNNativeContentAd& ad) : HRNNativeAdMediatedFacet(ad), ad_(ad) {}
        std::optional<std::string> headline() override { return ad_.headline(); }
        std::optional<std::string> body() override { return ad_.body(); }
        std::vector<std::shared_ptr<HRNNativeAdImage>> images() override { return ad_.images(); }
        std::shared_ptr<HRNNativeAdImage> logo() override { return ad_.logo(); }
        std::optional<std::string> callToAction() override { return ad_.callToAction(); }
        std::optional<std::string> advertiser() override { return ad_.advertiser(); }

      private:
        HRNNativeContentAd& ad_;
    };

  protected:
    HRNMediatedNativeAd& mediatedFacet() override { return facet_; }
    std::shared_ptr<HRNNativeAdImage> primaryImage() const override { return logo_; }
    std::string primaryImageAssetName() const override { return "logo"; }

  private:
    using HRNNativeAssetAd::HRNNativeAssetAd;

    MediatedFacet facet_{*this};

    std::optional<std::string> headline_;
    std::optional<std::string> body_;
    std::optional<std::string> callToAction_;
    std::optional<std::string> advertiser_;
    std::shared_ptr<HRNNativeAdImage> logo_;
};
