#pragma once
// HRNMAdapterCustomEvents: the built-in adapter that serves a network entry with the
// publisher's own custom-event class (HRNCustomEvent.h). It asks the class named by the
// credential "class_name" whether it implements what the format needs (its registered
// protocols or operations) and only then makes one, since the name is the server's to choose;
// it hands it the credentials' "parameter" and "label" with an HRNCustomEventRequest, and maps
// its delegate calls onto the connector. Failures (no class name, no such class, a class that
// cannot serve the format) reach the connector as errors of domain "ad_mediation", code 1, and the
// waterfall asks the next network; the adapter keeps no failed custom event.
//
// Native ads go only through the native-ad connector (kHRNMNativeAdConnectorClassName).
//
// One outcome per request: the first of the ad and a failure reaches the connector; later
// reports of the custom event for that request are dropped (a banner's own refresh, a new view
// after its first, still goes through), and none once the SDK told the adapter to stop being
// delegate (the waterfall's time-out).
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "ads/mediation/HRNCustomEvent.h"
#include "ads/mediation/HRNMediationProtocols.h"

inline constexpr const char* kHRNMCustomEventErrorDomain = "ad_mediation";

class HRNMAdapterCustomEvents : public HRNMAdNetworkAdapter,
                                public HRNCustomEventBannerDelegate,
                                public HRNCustomEventInterstitialDelegate,
                                public HRNCustomEventNativeAdDelegate,
                                public std::enable_shared_from_this<HRNMAdapterCustomEvents> {
  public:
    static constexpr const char* kClassName = "HRNMAdapterCustomEvents";
    static std::string adapterVersion();
    static std::optional<std::string> networkExtrasClass() {
        return HRNCustomEventExtras::kClassName;
    }
    static void registerClass();

    ~HRNMAdapterCustomEvents() override;
    std::string className() const override { return kClassName; }

    void initWithHRNMAdNetworkConnector(
        const std::shared_ptr<HRNMAdNetworkConnector>& connector) override;
    void getBannerWithSize(const HRNAdSize& adSize) override;
    void getInterstitial() override;
    void getNativeAdWithAdTypesOptions(const platform::Array& adTypes,
                                       const HRNMAdLoaderOptionList& options) override;
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(int64_t) override { return true; }
    void presentInterstitialFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>& rootViewController) override;
    bool handlesUserClicks() override;
    bool handlesUserImpressions() override;
    std::shared_ptr<platform::ui::ViewController> viewControllerForPresentingModalView();

    const std::shared_ptr<HRNCustomEventBanner>& customEventBanner() const {
        return customEventBanner_;
    }
    const std::shared_ptr<HRNCustomEventInterstitial>& customEventInterstitial() const {
        return customEventInterstitial_;
    }

    // HRNCustomEventBannerDelegate
    void customEventBannerDidReceiveAd(HRNCustomEventBanner& customEvent,
                                       const std::shared_ptr<platform::ui::View>& view) override;
    void customEventBannerDidFailAd(HRNCustomEventBanner& customEvent,
                                    const platform::Error& error) override;
    void customEventBannerWasClicked(HRNCustomEventBanner& customEvent) override;
    void customEventBannerClickDidOccurInAd(
        HRNCustomEventBanner& customEvent,
        const std::shared_ptr<platform::ui::View>& view) override;
    void customEventBannerWillPresentModal(HRNCustomEventBanner& customEvent) override;
    void customEventBannerWillDismissModal(HRNCustomEventBanner& customEvent) override;
    void customEventBannerDidDismissModal(HRNCustomEventBanner& customEvent) override;
    void customEventBannerWillLeaveApplication(HRNCustomEventBanner& customEvent) override;
    // HRNCustomEventInterstitialDelegate
    void customEventInterstitialDidReceiveAd(HRNCustomEventInterstitial& customEvent) override;
    void customEventInterstitialDidReceiveAdObject(
        HRNCustomEventInterstitial& customEvent,
        const std::shared_ptr<platform::runtime::Object>& ad) override;
    void customEventInterstitialDidFailAd(HRNCustomEventInterstitial& customEvent,
                                          const platform::Error& error) override;
    void customEventInterstitialWasClicked(HRNCustomEventInterstitial& customEvent) override;
    void customEventInterstitialWillPresent(HRNCustomEventInterstitial& customEvent) override;
    void customEventInterstitialWillDismiss(HRNCustomEventInterstitial& customEvent) override;
    void customEventInterstitialDidDismiss(HRNCustomEventInterstitial& customEvent) override;
    void customEventInterstitialWillLeaveApplication(
        HRNCustomEventInterstitial& customEvent) override;
    // HRNCustomEventNativeAdDelegate
    void customEventNativeAdDidReceiveMediatedNativeAd(
        HRNCustomEventNativeAd& customEvent,
        const std::shared_ptr<HRNMediatedNativeAd>& mediatedNativeAd) override;
    void customEventNativeAdDidFailToLoadWithError(HRNCustomEventNativeAd& customEvent,
                                                   const platform::Error& error) override;

  private:
    // The name of the registered class the credentials name; nullopt after reporting why not.
    std::optional<std::string> customEventClassWithCredentials();
    // A custom event of that class, made only once the class said it conforms to Protocol
    // (HRNCustomEventBanner or HRNCustomEventInterstitial); null after reporting why not.
    template <typename Protocol>
    std::shared_ptr<Protocol> customEventConformingTo();
    void callBackToConnectorWithError(const std::string& message, bool log);
    std::optional<std::string> credential(const char* key);
    // The connector, for reports of the custom event the adapter currently drives.
    std::shared_ptr<HRNMAdNetworkConnector> connectorFor(const void* customEvent,
                                                         const void* current) const;
    // The connector while this request's outcome is still open (marks it taken).
    std::shared_ptr<HRNMAdNetworkConnector> takeOutcome();

    std::weak_ptr<HRNMAdNetworkConnector> connector_;
    std::shared_ptr<HRNCustomEventBanner> customEventBanner_;
    std::shared_ptr<HRNCustomEventInterstitial> customEventInterstitial_;
    std::shared_ptr<HRNCustomEventNativeAd> customEventNativeAd_;
    bool reported_ = false;         // the request's outcome went to the connector
    bool bannerDelivered_ = false;  // later banner views are the custom event's refreshes
};
