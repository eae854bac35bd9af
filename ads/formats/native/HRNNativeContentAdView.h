#pragma once
// HRNNativeContentAdView: the publisher's view of a content ad. The publisher lays out its own
// subviews, assigns them to the ad's assets (headline, body, image, logo, call to action,
// advertiser) and sets the ad; the view's policy turns taps into clicks on those assets and
// records the impression once the view can be seen. The asset views are held weakly (they
// belong to the view tree). Main thread only.

#include <memory>

#include "ads/formats/native/HRNNativeAdViewPolicy.h"
#include "ads/formats/native/HRNNativeContentAd.h"

class HRNNativeContentAdView : public platform::ui::View {
  public:
    static std::shared_ptr<HRNNativeContentAdView> create(const platform::ui::Rect& frame = {});
    std::string className() const override { return "HRNNativeContentAdView"; }

    const std::shared_ptr<HRNNativeAdViewPolicy>& nativeAdViewPolicy() const { return policy_; }
    std::shared_ptr<HRNNativeContentAd> nativeContentAd() const;
    void setNativeContentAd(const std::shared_ptr<HRNNativeContentAd>& ad);

    std::shared_ptr<platform::ui::View> headlineView() const { return headlineView_.lock(); }
    void setHeadlineView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> bodyView() const { return bodyView_.lock(); }
    void setBodyView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> imageView() const { return imageView_.lock(); }
    void setImageView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> logoView() const { return logoView_.lock(); }
    void setLogoView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> callToActionView() const {
        return callToActionView_.lock();
    }
    void setCallToActionView(const std::shared_ptr<platform::ui::View>& view);
    std::shared_ptr<platform::ui::View> advertiserView() const { return advertiserView_.lock(); }
    void setAdvertiserView(const std::shared_ptr<platform::ui::View>& view);

    void layoutSubviews() override;
    void didMoveToSuperview() override;

  private:
    explicit HRNNativeContentAdView(const platform::ui::Rect& frame) : View(frame) {}

    std::shared_ptr<HRNNativeAdViewPolicy> policy_;
    std::weak_ptr<platform::ui::View> headlineView_;
    std::weak_ptr<platform::ui::View> bodyView_;
    std::weak_ptr<platform::ui::View> imageView_;
    std::weak_ptr<platform::ui::View> logoView_;
    std::weak_ptr<platform::ui::View> callToActionView_;
    std::weak_ptr<platform::ui::View> advertiserView_;
};
