#include "ads/mediation/HRNMAdapterHeronAds.h"

#include "ads/formats/HRNRequestError.h"
#include "ads/mediation/HRNMBuiltInAdapters.h"
#include "ads/pipeline/HRNRequest.h"

std::string HRNMAdapterHeronAds::adapterVersion() {
    return HRNRequest::sdkVersion();
}

void HRNMAdapterHeronAds::registerClass() {
    using A = HRNMAdNetworkAdapter;
    using R = HRNMRewardBasedVideoAdNetworkAdapter;
    platform::runtime::registerClass(platform::runtime::Class{
        kClassName,
        [] { return std::make_shared<HRNMAdapterHeronAds>(); },
        {A::kProtocolName, R::kProtocolName},
        "",
        {A::kInitWithHRNMAdNetworkConnector, A::kGetBannerWithSize, A::kGetInterstitial,
         A::kGetNativeAdWithAdTypesOptions, A::kStopBeingDelegate, A::kIsBannerAnimationOK,
         A::kPresentInterstitialFromRootViewController, A::kHandlesUserClicks,
         A::kHandlesUserImpressions, R::kInitWithRewardBasedVideoAdNetworkConnector, R::kSetUp,
         R::kRequestRewardBasedVideoAd, R::kPresentRewardBasedVideoAdWithRootViewController},
        HRNMAdapterClassOperations<HRNMAdapterHeronAds>()});
}

HRNMAdapterHeronAds::~HRNMAdapterHeronAds() {
    stopBeingDelegate();
}

// ---- banners, interstitials, native ads

void HRNMAdapterHeronAds::initWithHRNMAdNetworkConnector(
    const std::shared_ptr<HRNMAdNetworkConnector>& connector) {
    connector_ = connector;
}

void HRNMAdapterHeronAds::failAd(int64_t code, const std::string& message) {
    if (auto connector = takeInterstitialOutcome())
        connector->adapterDidFailAd(this,
                                    HRNRequestError::errorWithCodeCustomMessage(code, message));
}

void HRNMAdapterHeronAds::getBannerWithSize(const HRNAdSize& /*adSize*/) {
    // The SDK's banner view, which serves this road, is not part of the SDK yet.
    failAd(kHRNErrorInternalError, "Adapter can't load a banner.");
}

void HRNMAdapterHeronAds::getInterstitial() {
    auto connector = connector_.lock();
    if (!connector) return;
    auto request = HRNRequest::requestWithMediationAdRequest(*connector);
    if (interstitial_) interstitial_->setDelegate({});
    interstitialReported_ = false;
    interstitial_ = HRNInterstitial::create(connector->publisherId().value_or(""));
    interstitial_->setDelegate(
        std::static_pointer_cast<HRNInterstitialDelegate>(shared_from_this()));
    interstitial_->createSlot();
    interstitial_->loadRequest(request);
}

void HRNMAdapterHeronAds::getNativeAdWithAdTypesOptions(const platform::Array& /*adTypes*/,
                                                        const HRNMAdLoaderOptionList& /*options*/) {
    auto connector = connector_.lock();
    if (!HRNMConnectorIsKindOfClass(connector.get(), kHRNMNativeAdConnectorClassName)) {
        failAd(kHRNErrorInternalError, std::string("Connector used ") +
                                           kHRNMNativeAdConnectorClassName +
                                           " isn't a valid connector for requesting native ad");
        return;
    }
    // The SDK's native ad loader, which serves this road, is not part of the SDK yet.
    failAd(kHRNErrorInternalError, "Adapter can't load a native ad.");
}

void HRNMAdapterHeronAds::stopBeingDelegate() {
    if (interstitial_) interstitial_->setDelegate({});
    if (rewardBasedVideoAd_) rewardBasedVideoAd_->setDelegate({});
    connector_.reset();
    rewardBasedVideoAdNetworkConnector_.reset();
}

void HRNMAdapterHeronAds::presentInterstitialFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    if (interstitial_ && interstitial_->isReady()) {
        interstitial_->presentFromRootViewController(rootViewController);
        return;
    }
    // Nothing to show: the show ends at once, so the caller hears its end.
    if (auto connector = connector_.lock()) {
        connector->adapterWillDismissInterstitial(this);
        connector->adapterDidDismissInterstitial(this);
    }
}

std::shared_ptr<HRNMAdNetworkConnector> HRNMAdapterHeronAds::takeInterstitialOutcome() {
    if (interstitialReported_) return nullptr;
    auto connector = connector_.lock();
    if (connector) interstitialReported_ = true;
    return connector;
}

std::shared_ptr<HRNMAdNetworkConnector> HRNMAdapterHeronAds::connectorFor(
    const std::shared_ptr<HRNInterstitial>& interstitial) const {
    if (!interstitial || interstitial != interstitial_) return nullptr;
    return connector_.lock();
}

void HRNMAdapterHeronAds::interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>& ad) {
    if (!connectorFor(ad)) return;
    if (auto connector = takeInterstitialOutcome()) connector->adapterDidReceiveInterstitial(this);
}

void HRNMAdapterHeronAds::interstitialDidFailToReceiveAdWithError(
    const std::shared_ptr<HRNInterstitial>& ad,
    const platform::Error& error) {
    if (!connectorFor(ad)) return;
    if (auto connector = takeInterstitialOutcome()) connector->adapterDidFailAd(this, error);
}

void HRNMAdapterHeronAds::interstitialWillPresentScreen(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterWillPresentInterstitial(this);
}

void HRNMAdapterHeronAds::interstitialDidFailToPresentScreen(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = connectorFor(ad)) {
        connector->adapterWillDismissInterstitial(this);
        connector->adapterDidDismissInterstitial(this);
    }
}

void HRNMAdapterHeronAds::interstitialWillDismissScreen(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterWillDismissInterstitial(this);
}

void HRNMAdapterHeronAds::interstitialDidDismissScreen(const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterDidDismissInterstitial(this);
}

void HRNMAdapterHeronAds::interstitialWillLeaveApplication(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterWillLeaveApplication(this);
}

void HRNMAdapterHeronAds::interstitialDidReceiveAdClick(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterDidGetAdClick(this);
}

// ---- rewarded videos

void HRNMAdapterHeronAds::initWithRewardBasedVideoAdNetworkConnector(
    const std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector>& connector) {
    rewardBasedVideoAdNetworkConnector_ = connector;
}

void HRNMAdapterHeronAds::setUp() {
    if (auto connector = rewardBasedVideoAdNetworkConnector_.lock())
        connector->adapterDidSetUpRewardBasedVideoAd(this);
}

void HRNMAdapterHeronAds::requestRewardBasedVideoAd() {
    auto connector = rewardBasedVideoAdNetworkConnector_.lock();
    if (!connector) return;
    if (rewardBasedVideoAd_) rewardBasedVideoAd_->setDelegate({});
    rewardedReported_ = false;
    // A private rewarded video of its own, never the application's shared one.
    rewardBasedVideoAd_ = std::make_shared<HRNRewardBasedVideoAd>();
    rewardBasedVideoAd_->setDelegate(
        std::static_pointer_cast<HRNRewardBasedVideoAdDelegate>(shared_from_this()));
    rewardBasedVideoAd_->loadRequestWithAdUnitID(
        HRNRequest::requestWithMediationAdRequest(*connector),
        connector->publisherId().value_or(""));
}

void HRNMAdapterHeronAds::presentRewardBasedVideoAdWithRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    if (rewardBasedVideoAd_ && rewardBasedVideoAd_->isReady()) {
        rewardBasedVideoAd_->presentFromRootViewController(rootViewController);
        return;
    }
    // Nothing to show: the show ends as a close, so the caller hears its end.
    if (auto connector = rewardBasedVideoAdNetworkConnector_.lock())
        connector->adapterDidCloseRewardBasedVideoAd(this);
}

std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector> HRNMAdapterHeronAds::takeRewardedOutcome() {
    if (rewardedReported_) return nullptr;
    auto connector = rewardBasedVideoAdNetworkConnector_.lock();
    if (connector) rewardedReported_ = true;
    return connector;
}

std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector> HRNMAdapterHeronAds::connectorFor(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) const {
    if (!ad || ad != rewardBasedVideoAd_) return nullptr;
    return rewardBasedVideoAdNetworkConnector_.lock();
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidReceiveAd(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    if (!connectorFor(ad)) return;
    if (auto connector = takeRewardedOutcome())
        connector->adapterDidReceiveRewardBasedVideoAd(this);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidFailToLoadWithError(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad,
    const platform::Error& error) {
    if (!connectorFor(ad)) return;
    if (auto connector = takeRewardedOutcome())
        connector->adapterDidFailToLoadRewardBasedVideoAdwithError(this, error);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidOpen(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterDidOpenRewardBasedVideoAd(this);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidStartPlaying(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    if (auto connector = connectorFor(ad))
        connector->adapterDidStartPlayingRewardBasedVideoAd(this);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidClose(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterDidCloseRewardBasedVideoAd(this);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdWillLeaveApplication(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterWillLeaveApplication(this);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidRewardUserWithReward(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad,
    const std::shared_ptr<const HRNAdReward>& reward) {
    if (auto connector = connectorFor(ad)) connector->adapterDidRewardUserWithReward(this, reward);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidReceiveAdClick(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterDidGetAdClick(this);
}
