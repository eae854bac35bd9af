#pragma once
// Native ads that a mediation adapter returns. The adapter's own object implements the protocol
// HRNMediatedNativeAd (with one of its two kinds, app install or content); the SDK wraps it in
// HRNMClass::HRNMediatedNativeAd, through which the public native ad reports its rendering,
// clicks and impressions back to the network: to the adapter object's delegate, and to the
// click and impression handlers the waterfall added (the network's pings).
//
// Threading: main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/mediation/HRNMediatedAd.h"
#include "platform/foundation/Value.h"

class HRNMediatedNativeAd;
class HRNNativeAdImage;
namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

// What the SDK tells an adapter's native ad; every operation is optional.
class HRNMediatedNativeAdDelegate {
  public:
    virtual ~HRNMediatedNativeAdDelegate() = default;
    virtual void mediatedNativeAdDidRenderInViewViewController(
        HRNMediatedNativeAd& /*ad*/,
        const std::shared_ptr<platform::ui::View>& /*view*/,
        const std::shared_ptr<platform::ui::ViewController>& /*viewController*/) {}
    virtual void mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(
        HRNMediatedNativeAd& /*ad*/,
        const std::optional<std::string>& /*assetName*/,
        const std::shared_ptr<platform::ui::View>& /*view*/,
        const std::shared_ptr<platform::ui::ViewController>& /*viewController*/) {}
    virtual void mediatedNativeAdDidRecordImpression(HRNMediatedNativeAd& /*ad*/) {}
    virtual void mediatedNativeAdDidUntrackView(
        HRNMediatedNativeAd& /*ad*/,
        const std::shared_ptr<platform::ui::View>& /*view*/) {}
};

// The adapter's native ad.
class HRNMediatedNativeAd {
  public:
    virtual ~HRNMediatedNativeAd() = default;
    virtual std::shared_ptr<HRNMediatedNativeAdDelegate> mediatedNativeAdDelegate() {
        return nullptr;
    }
    virtual std::optional<platform::Dictionary> extraAssets() { return std::nullopt; }
};

class HRNMediatedNativeAppInstallAd : public virtual HRNMediatedNativeAd {
  public:
    virtual std::optional<std::string> headline() = 0;
    virtual std::vector<std::shared_ptr<HRNNativeAdImage>> images() = 0;
    virtual std::optional<std::string> body() = 0;
    virtual std::shared_ptr<HRNNativeAdImage> icon() = 0;
    virtual std::optional<std::string> callToAction() = 0;
    virtual std::optional<double> starRating() = 0;
    virtual std::optional<std::string> store() = 0;
    virtual std::optional<std::string> price() = 0;
};

class HRNMediatedNativeContentAd : public virtual HRNMediatedNativeAd {
  public:
    virtual std::optional<std::string> headline() = 0;
    virtual std::optional<std::string> body() = 0;
    virtual std::vector<std::shared_ptr<HRNNativeAdImage>> images() = 0;
    virtual std::shared_ptr<HRNNativeAdImage> logo() = 0;
    virtual std::optional<std::string> callToAction() = 0;
    virtual std::optional<std::string> advertiser() = 0;
};

namespace HRNMClass {

// The SDK's wrapper of an adapter's native ad.
class HRNMediatedNativeAd : public HRNMediatedAd {
  public:
    const std::shared_ptr<::HRNMediatedNativeAd>& ad() const { return ad_; }
    void setAd(std::shared_ptr<::HRNMediatedNativeAd> ad) { ad_ = std::move(ad); }
    bool adapterHandlesUserClicks() const { return adapterHandlesUserClicks_; }
    void setAdapterHandlesUserClicks(bool handles) { adapterHandlesUserClicks_ = handles; }
    bool adapterHandlesUserImpressions() const { return adapterHandlesUserImpressions_; }
    void setAdapterHandlesUserImpressions(bool handles) {
        adapterHandlesUserImpressions_ = handles;
    }
    std::shared_ptr<platform::ui::View> renderedView() const { return renderedView_.lock(); }

    // Unless the adapter counts impressions itself: the impression handlers run and the ad's
    // delegate hears of it.
    void reportImpression();
    // Unless the adapter counts clicks itself: the click handlers run and the delegate hears.
    void reportClickOnAssetWithWithNameViewViewController(
        const std::optional<std::string>& assetName,
        const std::shared_ptr<platform::ui::View>& view,
        const std::shared_ptr<platform::ui::ViewController>& viewController);
    // The network's own count (only when the adapter counts them itself): the handlers run.
    void reportAdNetworkImpression();
    void reportAdNetworkClick();
    // A new view: the previous one is untracked, the new one kept weakly and the delegate told.
    void reportMediatedAdRenderedInViewViewController(
        const std::shared_ptr<platform::ui::View>& view,
        const std::shared_ptr<platform::ui::ViewController>& viewController);
    // Only for the kept view: it is forgotten and the delegate told.
    void reportMediatedAdShouldUntrackView(const std::shared_ptr<platform::ui::View>& view);

  private:
    std::shared_ptr<HRNMediatedNativeAdDelegate> adDelegate() const;

    std::weak_ptr<platform::ui::View> renderedView_;
    bool adapterHandlesUserClicks_ = false;
    bool adapterHandlesUserImpressions_ = false;
    std::shared_ptr<::HRNMediatedNativeAd> ad_;
};

}  // namespace HRNMClass
