#pragma once
// HRNNativeAppInstallAdView: the publisher's view of an app-install ad. The publisher lays out
// its own subviews, assigns them to the ad's assets (headline, call to action, icon, body,
// store, price, image, star rating) and sets the ad; the view's policy turns taps into clicks on
// those assets and records the impression once the view can be seen. The asset views are held
// weakly (they belong to the view tree). Main thread only.

#include <memory>

#include "ads/formats/native/HRNNativeAdViewPolicy.h"
#include "ads/formats/native/HRNNativeAppInstallAd.h"

class HRNNativeAppInstallAdView : public platform::ui::View {
  public:
    static std::shared_ptr<HRNNativeAppInstallAdView> create(const platform::ui::Rect& frame = {});
    std::string className() const override { return "HRNNativeAppInstallAdView"; }

    const std::shared_ptr<HRNNativeAdViewPolicy>& nativeAdViewPolicy() const { return policy_; }
    std::shared_ptr<HRNNativeAppInstallAd> nativeAppInstallAd() const;
    void setNativeAppInstallAd(const std::shared_ptr<HRNNativeAppInstallAd>& ad);

    std::shared_ptr<platform::ui::View> headlineView() const { return headlineView_.lock(); }
    void setHeadlineView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> callToActionView() const {
        return callToActionView_.lock();
    }
    void setCallToActionView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> iconView() const { return iconView_.lock(); }
    void setIconView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> bodyView() const { return bodyView_.lock(); }
    void setBodyView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> storeView() const { return storeView_.lock(); }
    void setStoreView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> priceView() const { return priceView_.lock(); }
    void setPriceView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> imageView() const { return imageView_.lock(); }
    void setImageView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> starRatingView() const { return starRatingView_.lock(); }
    void setStarRatingView(const std::shared_ptr<platform::ui::View>& view);

    void layoutSubviews() override;
    void didMoveToSuperview() override;

  private:
    explicit HRNNativeAppInstallAdView(const platform::ui::Rect& frame) : View(frame) {}

    std::shared_ptr<HRNNativeAdViewPolicy> policy_;
    std::weak_ptr<platform::ui::View> headlineView_;
    std::weak_ptr<platform::ui::View> callToActionView_;
    std::weak_ptr<platform::ui::View> iconView_;
    std::weak_ptr<platform::ui::View> bodyView_;
    std::weak_ptr<platform::ui::View> storeView_;
    std::weak_ptr<platform::ui::View> priceView_;
    std::weak_ptr<platform::ui::View> imageView_;
    std::weak_ptr<platform::ui::View> starRatingView_;
};
