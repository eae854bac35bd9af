#pragma once
// HRNNativeAppInstallAd: a native ad that promotes an app: headline, call to action and icon
// (all three required), body, store, price, star rating, an image list and an attribution
// badge. Made by the loader from the support page's configuration or from an adapter's app
// install ad. Main thread.

#include "ads/formats/native/HRNNativeAssetAd.h"

class HRNNativeAppInstallAd : public HRNNativeAssetAd {
  public:
    static const HRNNativeAdClass& adClass();
    // Null without "headline", "call_to_action" or a usable "app_icon".
    static std::shared_ptr<HRNNativeAppInstallAd> initWithDictionaryOptions(
        const platform::Dictionary& adObject,
        const HRNAdLoaderOptionsMap& options);
    // Null unless the wrapper's object is an app install ad.
    static std::shared_ptr<HRNNativeAppInstallAd> initWithMediatedNativeAdOptions(
        const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
        const HRNAdLoaderOptionsMap& options);

    const HRNNativeAdClass& nativeAdClass() const override { return adClass(); }
    std::string clickActionTemplateID() const override { return "2"; }
    // "headline", "callToAction", "icon", and "attribution" when the ad has one.
    std::optional<std::set<std::string>> requiredAssets() const override;

    const std::optional<std::string>& headline() const { return headline_; }
    const std::optional<std::string>& callToAction() const { return callToAction_; }
    const std::optional<std::string>& body() const { return body_; }
    const std::optional<std::string>& store() const { return store_; }
    const std::optional<std::string>& price() const { return price_; }
    const std::shared_ptr<HRNNativeAdImage>& icon() const { return icon_; }
    double starRating() const { return starRating_; }

    // The ad as an adapter's HRNMediatedNativeAppInstallAd.
    class MediatedFacet : public HRNNativeAdMediatedFacet, public HRNMediatedNativeAppInstallAd {
      public:
        explicit MediatedFacet(HRNNativeAppInstallAd& ad) : HRNNativeAdMediatedFacet(ad), ad_(ad) {}
        std::optional<std::string> headline() override { return ad_.headline(); }
        std::vector<std::shared_ptr<HRNNativeAdImage>> images() override { return ad_.images(); }
        std::optional<std::string> body() override { return ad_.body(); }
        std::shared_ptr<HRNNativeAdImage> icon() override { return ad_.icon(); }
        std::optional<std::string> callToAction() override { return ad_.callToAction(); }
        std::optional<double> starRating() override { return ad_.starRating(); }
        std::optional<std::string> store() override { return ad_.store(); }
        std::optional<std::string> price() override { return ad_.price(); }

      private:
        HRNNativeAppInstallAd& ad_;
    };

  protected:
    HRNMediatedNativeAd& mediatedFacet() override { return facet_; }
    std::shared_ptr<HRNNativeAdImage> primaryImage() const override { return icon_; }
    std::string primaryImageAssetName() const override { return "icon"; }

  private:
    using HRNNativeAssetAd::HRNNativeAssetAd;

    MediatedFacet facet_{*this};

    std::optional<std::string> headline_;
    std::optional<std::string> callToAction_;
    std::optional<std::string> body_;
    std::optional<std::string> store_;
    std::optional<std::string> price_;
    std::shared_ptr<HRNNativeAdImage> icon_;
    double starRating_ = 0;
};
