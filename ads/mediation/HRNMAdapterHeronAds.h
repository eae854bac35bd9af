#pragma once
// HRNMAdapterHeronAds: the built-in adapter through which a mediation answer lists the SDK's own
// ad serving as one network of its waterfall. The network entry's "pubid" is the ad unit of the
// inner request, which is rebuilt from the connector's view of the publisher's request
// (HRNRequest::requestWithMediationAdRequest). It adopts both adapter protocols:
//  - banners: an HRNBannerView of its own at the asked size, whose slot never refreshes (the
//    waterfall does); its view is the network's view, a click on it is a click and a modal
//    presentation (or a leave);
//  - interstitials: an HRNInterstitial of its own, loaded and presented; its events become the
//    connector's;
//  - native ads, through the native-ad connector only: an HRNAdLoader of its own for the asked
//    types; the content or app-install ad it loads goes to the connector as the network's
//    native ad itself (HRNNativeAd::asMediatedNativeAd), and the ad loader that receives it
//    delivers that very ad, which records its impression and clicks as its own;
//  - rewarded videos: a fresh, private HRNRewardBasedVideoAd per request (never the shared
//    one), whose events and reward (unchanged) become the rewarded-video connector's; set-up
//    succeeds at once.
// A native request through another connector fails with code 11 and the message that says so.
//
// One outcome per request: the first of the ad and a failure reaches the connector; after
// stopBeingDelegate (the waterfall's time-out, or the connector went) nothing does. A show the
// inner object cannot make ends as the show's end (a dismiss, or a close for a rewarded
// video), so the caller always hears it.
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "ads/formats/HRNBannerView.h"
#include "ads/formats/HRNInterstitial.h"
#include "ads/formats/HRNRewardBasedVideoAd.h"
#include "ads/formats/native/HRNAdLoader.h"
#include "ads/formats/native/HRNNativeAssetAd.h"
#include "ads/mediation/HRNMediatedNativeAd.h"
#include "ads/mediation/HRNMediationProtocols.h"

class HRNMAdapterHeronAds : public HRNMAdNetworkAdapter,
                            public HRNMRewardBasedVideoAdNetworkAdapter,
                            public HRNBannerViewDelegate,
                            public HRNInterstitialDelegate,
                            public HRNInterstitialAdClickDelegate,
                            public HRNRewardBasedVideoAdDelegate,
                            public HRNRewardBasedVideoAdClickDelegate,
                            public HRNNativeAppInstallAdLoaderDelegate,
                            public HRNNativeContentAdLoaderDelegate,
                            public std::enable_shared_from_this<HRNMAdapterHeronAds> {
  public:
    static constexpr const char* kClassName = "HRNMAdapterHeronAds";
    static std::string adapterVersion();
    static std::optional<std::string> networkExtrasClass() { return "HRNExtras"; }
    static void registerClass();

    ~HRNMAdapterHeronAds() override;
    std::string className() const override { return kClassName; }

    // ---- banners, interstitials, native ads
    void initWithHRNMAdNetworkConnector(
        const std::shared_ptr<HRNMAdNetworkConnector>& connector) override;
    void getBannerWithSize(const HRNAdSize& adSize) override;
    void getInterstitial() override;
    void getNativeAdWithAdTypesOptions(const platform::Array& adTypes,
                                       const HRNMAdLoaderOptionList& options) override;
    // Both protocols': no more calls to either connector.
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(int64_t) override { return true; }
    void presentInterstitialFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>& rootViewController) override;
    void changeAdSizeTo(const HRNAdSize& adSize) override;
    bool handlesUserClicks() override { return false; }
    bool handlesUserImpressions() override { return false; }

    // ---- rewarded videos
    using HRNMRewardBasedVideoAdNetworkAdapter::initWithHRNMAdNetworkConnector;
    void initWithRewardBasedVideoAdNetworkConnector(
        const std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector>& connector) override;
    void setUp() override;
    void requestRewardBasedVideoAd() override;
    void presentRewardBasedVideoAdWithRootViewController(
        const std::shared_ptr<platform::ui::ViewController>& rootViewController) override;

    const std::shared_ptr<HRNBannerView>& bannerView() const { return bannerView_; }
    const std::shared_ptr<HRNInterstitial>& interstitial() const { return interstitial_; }
    const std::shared_ptr<HRNAdLoader>& adLoader() const { return adLoader_; }
    const std::shared_ptr<HRNRewardBasedVideoAd>& rewardBasedVideoAd() const {
        return rewardBasedVideoAd_;
    }

    // The inner banner's events.
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) override;
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override;
    void adViewWillPresentScreen(const std::shared_ptr<HRNBannerView>&) override;
    void adViewWillDismissScreen(const std::shared_ptr<HRNBannerView>&) override;
    void adViewDidDismissScreen(const std::shared_ptr<HRNBannerView>&) override;
    void adViewWillLeaveApplication(const std::shared_ptr<HRNBannerView>&) override;

    // The inner native ad loader's events.
    void adLoaderDidReceiveNativeAppInstallAd(
        HRNAdLoader& loader,
        const std::shared_ptr<HRNNativeAppInstallAd>& ad) override;
    void adLoaderDidReceiveNativeContentAd(HRNAdLoader& loader,
                                           const std::shared_ptr<HRNNativeContentAd>& ad) override;
    void adLoaderDidFailToReceiveAdWithError(HRNAdLoader& loader,
                                             const platform::Error& error) override;

    // The inner interstitial's events.
    void interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error& error) override;
    void interstitialWillPresentScreen(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialDidFailToPresentScreen(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialWillDismissScreen(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialDidDismissScreen(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialWillLeaveApplication(const std::shared_ptr<HRNInterstitial>&) override;
    void interstitialDidReceiveAdClick(const std::shared_ptr<HRNInterstitial>&) override;

    // The inner rewarded video's events.
    void rewardBasedVideoAdDidReceiveAd(const std::shared_ptr<HRNRewardBasedVideoAd>&) override;
    void rewardBasedVideoAdDidFailToLoadWithError(const std::shared_ptr<HRNRewardBasedVideoAd>&,
                                                  const platform::Error& error) override;
    void rewardBasedVideoAdDidOpen(const std::shared_ptr<HRNRewardBasedVideoAd>&) override;
    void rewardBasedVideoAdDidStartPlaying(const std::shared_ptr<HRNRewardBasedVideoAd>&) override;
    void rewardBasedVideoAdDidClose(const std::shared_ptr<HRNRewardBasedVideoAd>&) override;
    void rewardBasedVideoAdWillLeaveApplication(
        const std::shared_ptr<HRNRewardBasedVideoAd>&) override;
    void rewardBasedVideoAdDidRewardUserWithReward(
        const std::shared_ptr<HRNRewardBasedVideoAd>&,
        const std::shared_ptr<const HRNAdReward>& reward) override;
    void rewardBasedVideoAdDidReceiveAdClick(
        const std::shared_ptr<HRNRewardBasedVideoAd>&) override;

  private:
    // The connector while the request's outcome is still open (marks it taken).
    std::shared_ptr<HRNMAdNetworkConnector> takeAdOutcome();
    std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector> takeRewardedOutcome();
    std::shared_ptr<HRNMAdNetworkConnector> connectorFor(
        const std::shared_ptr<HRNInterstitial>& interstitial) const;
    std::shared_ptr<HRNMAdNetworkConnector> connectorFor(
        const std::shared_ptr<HRNBannerView>& banner) const;
    // A new banner, interstitial or native request: the previous inner objects stop answering.
    void startAdRequest();
    void nativeAdLoaded(HRNAdLoader& loader, const std::shared_ptr<HRNNativeAssetAd>& ad);
    std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector> connectorFor(
        const std::shared_ptr<HRNRewardBasedVideoAd>& ad) const;
    void failAd(int64_t code, const std::string& message);

    std::shared_ptr<HRNBannerView> bannerView_;
    std::shared_ptr<HRNInterstitial> interstitial_;
    std::shared_ptr<HRNAdLoader> adLoader_;
    std::shared_ptr<HRNRewardBasedVideoAd> rewardBasedVideoAd_;
    std::weak_ptr<HRNMAdNetworkConnector> connector_;
    std::weak_ptr<HRNMRewardBasedVideoAdNetworkConnector> rewardBasedVideoAdNetworkConnector_;
    bool adReported_ = false;  // the banner, interstitial or native request's outcome went out
    bool rewardedReported_ = false;  // the running rewarded request's outcome went out
};
