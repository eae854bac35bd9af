#pragma once
// The connectors of native requests, and the notifications by which an adapter's native ad
// reports what its network counted itself.
//
// HRNMAdNetworkConnectorNativeAd serves the native ad loader: it asks its adapter for a native
// ad of the loader's types and options, wraps the adapter's ad (HRNMClass::HRNMediatedNativeAd)
// and hands it to the waterfall, which gives it to the loader. Banner and interstitial reports
// of the adapter (clicks, screens, leaving the application) are ignored here: native ads report
// those through the notification source.
//
// HRNMAdNetworkConnectorNativeExpressAd serves the native express view: it asks the adapter
// through an inner native-ad connector, writes the ad's assets as JSON, loads the network
// entry's HTML template into an ad view and hands them to the template's page with
// HSDK_renderNativeExpress(ASSETS). The load counts once the page has taken them: the ad view
// then goes to the waterfall as the banner's view, and its impression (when the view is seen)
// and its clicks (a tapped link in the page) are reported through the wrapped ad. A template
// that fails to load or does not take the assets fails the network at once.
//
// HRNMediatedNativeAdNotificationSource: the adapter's ad posts its network's own counts and its
// screens through these; the public native ad made from it observes them.
//
// Threading: main thread, like every connector; notifications may be posted from any thread
// (the native ad hands them to the main thread).

#include <memory>
#include <optional>
#include <string>

#include "ads/foundation/HRNImpressionMonitor.h"
#include "ads/mediation/HRNMAdNetworkConnector.h"
#include "ads/mediation/HRNMediatedNativeAd.h"
#include "ads/rendering/views/HRNAdView.h"

class HRNAdLoaderConfiguration;

class HRNMAdNetworkConnectorNativeAd : public HRNMClass::HRNMAdNetworkConnector {
  public:
    std::string className() const override { return "HRNMAdNetworkConnectorNativeAd"; }

    const std::shared_ptr<HRNAdLoaderConfiguration>& adLoaderConfiguration() const {
        return adLoaderConfiguration_;
    }
    void setAdLoaderConfiguration(std::shared_ptr<HRNAdLoaderConfiguration> configuration) {
        adLoaderConfiguration_ = std::move(configuration);
    }

    // Asks the adapter with the configuration's types and options; an adapter that cannot be
    // asked for native ads fails with code 11 naming its class.
    void getAdFromAdapterWithType(const std::shared_ptr<HRNAdType>& adType) override;
    // The ad wrapped, with the adapter's class name and whether it counts clicks and
    // impressions itself.
    std::shared_ptr<HRNMClass::HRNMediatedNativeAd> wrapMediatedNativeAd(
        const std::shared_ptr<HRNMediatedNativeAd>& ad) const;

    void adapterDidReceiveMediatedNativeAd(
        HRNMAdNetworkAdapter* adapter,
        const std::shared_ptr<HRNMediatedNativeAd>& mediatedNativeAd) override;
    void adapterDidFailAd(HRNMAdNetworkAdapter* adapter, const platform::Error& error) override;

    // A banner's or an interstitial's reports: ignored (no click ping, nothing to the slot).
    void adapterDidGetAdClick(HRNMAdNetworkAdapter* adapter) override;
    void adapterClickDidOccurInBanner(HRNMAdNetworkAdapter* adapter,
                                      const std::shared_ptr<platform::ui::View>& view) override;
    void adapterWillLeaveApplication(HRNMAdNetworkAdapter* adapter) override;
    void adapterWillPresentFullScreenModal(HRNMAdNetworkAdapter* adapter) override;
    void adapterWillDismissFullScreenModal(HRNMAdNetworkAdapter* adapter) override;
    void adapterDidDismissFullScreenModal(HRNMAdNetworkAdapter* adapter) override;
    void adapterWillPresentInterstitial(HRNMAdNetworkAdapter* adapter) override;
    void adapterWillDismissInterstitial(HRNMAdNetworkAdapter* adapter) override;
    void adapterDidDismissInterstitial(HRNMAdNetworkAdapter* adapter) override;

  private:
    // Where the reports above go: nowhere.
    void logIncorrectAdapterNotificationImplementation() {}

    std::shared_ptr<HRNAdLoaderConfiguration> adLoaderConfiguration_;
};

class HRNMAdNetworkConnectorNativeExpressAd : public HRNMAdNetworkConnectorNativeAd,
                                              public HRNAdViewDelegateProtocol,
                                              public HRNImpressionMonitorDelegate {
  public:
    // The domain of the failure to write the assets.
    static constexpr const char* kAssetsErrorDomain = "adapter:didReceiveMediatedNativeAd:";
    // The page's function that takes the assets.
    static constexpr const char* kRenderFunction = "HSDK_renderNativeExpress";

    std::string className() const override { return "HRNMAdNetworkConnectorNativeExpressAd"; }

    // The native-express JSON of an adapter's ad ({"template_id", "assets"}); std::nullopt when
    // the ad has none of its kind's own assets or cannot be written.
    static std::optional<std::string> assetsFromMediatedNativeAd(
        const std::shared_ptr<HRNMediatedNativeAd>& ad,
        const std::optional<platform::Array>& templateIDs);

    void setUpAdapter() override;
    void setAdManager(std::weak_ptr<HRNMAdManager> manager) override;
    void setAdLoaderConfiguration(std::shared_ptr<HRNAdLoaderConfiguration> configuration);
    void getAdFromAdapterWithType(const std::shared_ptr<HRNAdType>& adType) override;

    void adapterDidReceiveMediatedNativeAd(
        HRNMAdNetworkAdapter* adapter,
        const std::shared_ptr<HRNMediatedNativeAd>& mediatedNativeAd) override;
    void adapterDidFailAd(HRNMAdNetworkAdapter* adapter, const platform::Error& error) override;
    // An adapter's own click report counts as the network's click, as with any connector.
    void adapterDidGetAdClick(HRNMAdNetworkAdapter* adapter) override;
    void adapterClickDidOccurInBanner(HRNMAdNetworkAdapter* adapter,
                                      const std::shared_ptr<platform::ui::View>& view) override;

    const std::shared_ptr<HRNMAdNetworkConnectorNativeAd>& nativeAdConnector() const {
        return nativeAdConnector_;
    }
    const std::shared_ptr<HRNAdType>& adType() const { return adType_; }
    // The template's view, once made.
    const std::shared_ptr<HRNAdView>& templateView() const { return templateView_; }
    const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedAd() const {
        return mediatedAd_;
    }

    // HRNAdViewDelegateProtocol: the template's load, and its tapped links as clicks.
    bool adViewShouldStartLoadWithRequestNavigationType(
        const std::shared_ptr<HRNAdView>& adView,
        const platform::net::URLRequest& request,
        platform::web::NavigationType type) override;
    void adViewDidFinishLoad(const std::shared_ptr<HRNAdView>& adView) override;
    void adViewDidFailLoadWithError(const std::shared_ptr<HRNAdView>& adView,
                                    const platform::Error& error) override;
    // HRNImpressionMonitorDelegate
    void impressionMonitorDidMonitorImpression(HRNImpressionMonitor& monitor) override;

  private:
    void loadNativeExpressHTMLTemplateForMediatedNativeAd(
        const std::shared_ptr<HRNMediatedNativeAd>& ad,
        const std::string& assets);
    void fail(const platform::Error& error);

    std::shared_ptr<HRNMAdNetworkConnectorNativeAd> nativeAdConnector_ =
        std::make_shared<HRNMAdNetworkConnectorNativeAd>();
    std::shared_ptr<HRNAdType> adType_;
    std::shared_ptr<HRNAdView> templateView_;
    std::shared_ptr<HRNMClass::HRNMediatedNativeAd> mediatedAd_;
    std::shared_ptr<HRNImpressionMonitor> impressionMonitor_;
    std::string pendingAssets_;
    // The template's page answered (loaded and took the assets, or failed): once per ad.
    bool answered_ = true;
};

// Posts, on the default notification centre with the adapter's ad as sender, what the ad's
// network did by itself.
class HRNMediatedNativeAdNotificationSource {
  public:
    static void mediatedNativeAdDidRecordImpression(const HRNMediatedNativeAd* ad);
    static void mediatedNativeAdDidRecordClick(const HRNMediatedNativeAd* ad);
    static void mediatedNativeAdWillPresentScreen(const HRNMediatedNativeAd* ad);
    static void mediatedNativeAdWillDismissScreen(const HRNMediatedNativeAd* ad);
    static void mediatedNativeAdDidDismissScreen(const HRNMediatedNativeAd* ad);
    static void mediatedNativeAdWillLeaveApplication(const HRNMediatedNativeAd* ad);
};

// Registers the two native connector classes by name.
void HRNMRegisterNativeConnectorClasses();
