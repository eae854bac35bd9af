#pragma once
// HRNNativeExpressAdView: the view of native express ads, which the ad server renders from a
// native ad into a page of its own and which show like a banner. The view owns a banner view
// that does the work and fills it; the public properties are the banner's. Every request it
// loads is a copy marked as a native express request, carrying the publisher's video options
// ({"video": {"startMuted": "1"|"0"}} as its ad configurations); the publisher's request stays
// as it was. The banner's events reach the delegate as native express events (on the main
// thread); a received ad first gets the video options' start-muted wish.
//
// A mediation answer is run with the native-express connector: the adapter's native ad is
// rendered into the answer's HTML template, asked for with the ad types and image options that
// the network's entry names.
//
// Threading: main thread. Made with one of the create functions (it is a shared view); the
// delegate is held weakly.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/HRNBannerView.h"
#include "ads/formats/native/HRNAdLoader.h"

class HRNNativeExpressAdView;
class HRNVideoOptions;

// Every operation is optional.
class HRNNativeExpressAdViewDelegate {
  public:
    virtual ~HRNNativeExpressAdViewDelegate() = default;
    virtual void nativeExpressAdViewDidReceiveAd(const std::shared_ptr<HRNNativeExpressAdView>&) {}
    virtual void nativeExpressAdViewDidFailToReceiveAdWithError(
        const std::shared_ptr<HRNNativeExpressAdView>&,
        const platform::Error&) {}
    virtual void nativeExpressAdViewWillPresentScreen(
        const std::shared_ptr<HRNNativeExpressAdView>&) {}
    virtual void nativeExpressAdViewWillDismissScreen(
        const std::shared_ptr<HRNNativeExpressAdView>&) {}
    virtual void nativeExpressAdViewDidDismissScreen(
        const std::shared_ptr<HRNNativeExpressAdView>&) {}
    virtual void nativeExpressAdViewWillLeaveApplication(
        const std::shared_ptr<HRNNativeExpressAdView>&) {}
};

class HRNNativeExpressAdView : public platform::ui::View,
                               public HRNBannerViewDelegate,
                               public HRNSlotAdResponseDelegate,
                               public HRNAdMediationDelegate {
  public:
    static std::shared_ptr<HRNNativeExpressAdView> createWithFrameAdSize(
        const platform::ui::Rect& frame,
        const HRNAdSize& size);
    // The size is HRNAdSizeForCGSize of the frame's.
    static std::shared_ptr<HRNNativeExpressAdView> createWithFrame(const platform::ui::Rect& frame);
    static std::shared_ptr<HRNNativeExpressAdView> createWithAdSize(const HRNAdSize& size);
    static std::shared_ptr<HRNNativeExpressAdView> createWithAdSizeOrigin(
        const HRNAdSize& size,
        platform::ui::Point origin);
    // A banner of a zero frame: loads fail until a size is set.
    static std::shared_ptr<HRNNativeExpressAdView> create();

    std::string className() const override { return "HRNNativeExpressAdView"; }

    // ---- The banner's properties ----
    std::optional<std::string> adUnitID() const { return bannerView_->adUnitID(); }
    void setAdUnitID(std::optional<std::string> adUnitID) {
        bannerView_->setAdUnitID(std::move(adUnitID));
    }
    std::shared_ptr<platform::ui::ViewController> rootViewController() const {
        return bannerView_->rootViewController();
    }
    void setRootViewController(const std::shared_ptr<platform::ui::ViewController>& controller) {
        bannerView_->setRootViewController(controller);
    }
    HRNAdSize adSize() const { return bannerView_ ? bannerView_->adSize() : HRNAdSize{}; }
    void setAdSize(const HRNAdSize& size) { bannerView_->setAdSize(size); }
    bool isAutoloadEnabled() const { return bannerView_->isAutoloadEnabled(); }
    void setAutoloadEnabled(bool enabled) { bannerView_->setAutoloadEnabled(enabled); }
    std::optional<std::string> adNetworkClassName() const {
        return bannerView_->adNetworkClassName();
    }
    std::shared_ptr<HRNVideoController> videoController() const {
        return bannerView_->videoController();
    }

    std::shared_ptr<HRNNativeExpressAdViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HRNNativeExpressAdViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // The ad-loader options of the next loads and received ads (a copy of each, one per class).
    void setAdOptions(const std::vector<std::shared_ptr<platform::runtime::Object>>& options);
    // The video options among them, or null.
    std::shared_ptr<HRNVideoOptions> videoOptions() const;
    // Loads a marked copy of the request (nil: a plain request).
    void loadRequest(const std::shared_ptr<HRNRequest>& request);

    const std::shared_ptr<HRNBannerView>& bannerView() const { return bannerView_; }
    const HRNAdLoaderOptionsMap& adConfiguration() const { return adConfiguration_; }

    // HRNBannerViewDelegate: the banner's events, as native express events.
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) override;
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override;
    void adViewWillPresentScreen(const std::shared_ptr<HRNBannerView>&) override;
    void adViewWillDismissScreen(const std::shared_ptr<HRNBannerView>&) override;
    void adViewDidDismissScreen(const std::shared_ptr<HRNBannerView>&) override;
    void adViewWillLeaveApplication(const std::shared_ptr<HRNBannerView>&) override;

    // HRNSlotAdResponseDelegate: every answer is taken; a mediation answer is run here.
    bool slotShouldProcessAdResponseError(HRNSlot&,
                                          const std::shared_ptr<HRNAd>&,
                                          std::optional<platform::Error>*) override {
        return true;
    }
    bool slotShouldProcessMediatedAdResponseError(HRNSlot& slot,
                                                  const std::shared_ptr<HRNAd>& ad,
                                                  std::optional<platform::Error>* error) override;
    // HRNAdMediationDelegate
    std::string connectorClassForAd(const std::shared_ptr<HRNAd>&) override {
        return "HRNMAdNetworkConnectorNativeExpressAd";
    }
    // The entry's template IDs as ad types, with image options that leave pictures
    // undownloaded, ask for several when "multiple_images" says so and take
    // "native_image_orientation" ("portrait" 1, "horizonal" 2).
    std::shared_ptr<HRNAdLoaderConfiguration> adLoaderConfigurationForAdNetworkConfiguration(
        const std::shared_ptr<HRNAd>& ad,
        const std::shared_ptr<HRNMAdNetworkConfig>& networkConfiguration) override;

  protected:
    explicit HRNNativeExpressAdView(const platform::ui::Rect& frame) : View(frame) {}

  private:
    void commonInitWithBannerView(std::shared_ptr<HRNBannerView> bannerView);
    void processAdOptions();
    void toDelegate(std::function<void(HRNNativeExpressAdViewDelegate&,
                                       const std::shared_ptr<HRNNativeExpressAdView>&)> call);

    std::shared_ptr<HRNBannerView> bannerView_;
    HRNAdLoaderOptionsMap adConfiguration_;
    std::weak_ptr<HRNNativeExpressAdViewDelegate> delegate_;
};
