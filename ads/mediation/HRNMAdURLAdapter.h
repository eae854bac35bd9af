#pragma once
// HRNMAdURLAdapter: the built-in adapter that sends one network of a waterfall back through the
// SDK's own ad pipeline. It asks the SDK-core page for an ad as a slot would (its parameters
// carry the network's credentials and "heron-ad-url-mediation", so the page answers it as a URL
// mediation), and loads the ad the page hands back into a banner view or an interstitial of its
// own, through the request's preset-ad extras, so the ad server is not asked again. The inner
// banner never refreshes (the waterfall does); the inner object's events become the connector's.
// One adapter object serves one request; a second fails with code 0. Errors are in the domain
// kHRNMAdURLAdapterErrorDomain:
//
//   0 second request on one adapter      1 the page answered with an ad URL
//   2 an ad arrived with no ad object    3 empty ad
//   4 the page refused the request       5 the page failed (or never answered)
//
// One outcome per request: the first of the ad and a failure reaches the connector; after
// stopBeingDelegate (the waterfall's time-out, or the slot let go) neither the page's late
// answer nor the inner interstitial's reaches anyone.
//
// Threads: main thread only; the SDK-core controller answers on the main queue.

#include <memory>
#include <optional>
#include <string>

#include "ads/formats/HRNBannerView.h"
#include "ads/formats/HRNInterstitial.h"
#include "ads/mediation/HRNMediationProtocols.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"

inline constexpr const char* kHRNMAdURLAdapterErrorDomain = "com.heron.ads.HRNMAdURLAdapter";

class HRNMAdURLAdapter : public HRNMAdNetworkAdapter,
                         public HRNSDKCoreControllerDelegate,
                         public HRNBannerViewDelegate,
                         public HRNInterstitialDelegate,
                         public HRNInterstitialAdClickDelegate,
                         public std::enable_shared_from_this<HRNMAdURLAdapter> {
  public:
    static constexpr const char* kClassName = "HRNMAdURLAdapter";
    static std::string adapterVersion() { return "1.0.0"; }
    static std::optional<std::string> networkExtrasClass() { return "HRNExtras"; }
    static void registerClass();

    ~HRNMAdURLAdapter() override;
    std::string className() const override { return kClassName; }

    // Keeps the connector only when it is one of the SDK's own (HRNMInternalAdNetworkConnector);
    // with another the adapter has no one to answer.
    void initWithHRNMAdNetworkConnector(
        const std::shared_ptr<HRNMAdNetworkConnector>& connector) override;
    void getBannerWithSize(const HRNAdSize& adSize) override;
    void getInterstitial() override;
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(int64_t) override { return true; }
    void presentInterstitialFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>& rootViewController) override;
    void changeAdSizeTo(const HRNAdSize& adSize) override;

    bool shouldRespondToSDKCore() const { return shouldRespondToSDKCore_; }
    const std::shared_ptr<HRNBannerView>& banner() const { return banner_; }
    const std::shared_ptr<HRNInterstitial>& interstitial() const { return interstitial_; }

    // HRNSDKCoreControllerDelegate
    std::shared_ptr<HRNCSITimeRecorder> adLoadActionTimeRecorder() override { return nullptr; }
    // 1 once a banner was asked for, 2 once an interstitial was, else 0.
    int64_t requestedAdType() override { return banner_ ? 1 : interstitial_ ? 2 : 0; }
    void setRequestID(const std::string& requestID) override { requestID_ = requestID; }
    // "request_param", "lat", "adid", "data", "network_id", "request_id" and
    // "heron-ad-url-mediation" = "1"; "request_param" names the format, and for a banner its
    // frame and bounds and whether it is full width ("smart_w") and smart ("smart_h").
    std::optional<platform::Dictionary> requestParameters() override;
    void loadAdURLWithParameters(const platform::Dictionary& parameters) override;
    void loadAdHeaders(const std::shared_ptr<HRNAd>& ad,
                       const platform::Dictionary& headers) override;
    void invalidJavaScriptRequest() override;
    void failedJavaScriptFile() override;

    // The inner banner's events.
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) override;
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override;
    void adViewWillPresentScreen(const std::shared_ptr<HRNBannerView>&) override;
    void adViewWillDismissScreen(const std::shared_ptr<HRNBannerView>&) override;
    void adViewDidDismissScreen(const std::shared_ptr<HRNBannerView>&) override;
    void adViewWillLeaveApplication(const std::shared_ptr<HRNBannerView>&) override;

    // The inner interstitial's events.
    void interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error& error) override;
    void interstitialWillPresentScreen(const std::shared_ptr<HRNInterstitial>&) override;
    // A show the inner interstitial refused ends as a dismiss: the caller hears the show's end.
    void interstitialDidFailToPresentScreen(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialWillDismissScreen(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialDidDismissScreen(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialWillLeaveApplication(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialDidReceiveAdClick(const std::shared_ptr<HRNInterstitial>&) override;

  private:
    std::shared_ptr<HRNMInternalAdNetworkConnector> connector() const { return connector_.lock(); }
    void reportAdLoadFailure(int64_t code, const std::string& message);
    void reportInterstitialLoadFailure(int64_t code, const std::string& message);
    void reportBannerLoadFailure(int64_t code, const std::string& message);
    void reportFailure(const platform::Error& error);
    void reportLoaded();
    bool isOwn(const std::shared_ptr<HRNBannerView>& banner) const {
        return banner && banner == banner_;
    }
    bool isOwn(const std::shared_ptr<HRNInterstitial>& interstitial) const {
        return interstitial && interstitial == interstitial_;
    }

    bool shouldRespondToSDKCore_ = false;
    std::shared_ptr<HRNBannerView> banner_;
    std::shared_ptr<HRNInterstitial> interstitial_;
    std::weak_ptr<HRNMInternalAdNetworkConnector> connector_;
    std::optional<std::string> requestID_;
    bool reported_ = false;  // the request's outcome went to the connector
};
