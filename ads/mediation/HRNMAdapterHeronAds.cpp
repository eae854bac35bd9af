/*
 * Serves a mediation entry with the SDK's own ad objects: each request builds an inner banner,
 * interstitial, native ad loader or rewarded video, and the adapter, as its delegate, translates
 * the events into connector calls. Rewarded videos have their own connector and outcome flag; the
 * other three formats share one of each, and startAdRequest clears them for a new request. Events
 * first pass an identity check against the current inner object, so a replaced one cannot speak
 * for its successor. Load results must then also win takeAdOutcome or takeRewardedOutcome, which
 * let one result through per request; later events such as presenting or dismissing may repeat.
 */
#include "ads/mediation/HRNMAdapterHeronAds.h"

#include "ads/formats/HRNRequestError.h"
#include "ads/formats/native/HRNNativeAppInstallAd.h"
#include "ads/formats/native/HRNNativeContentAd.h"
#include "ads/mediation/HRNMBuiltInAdapters.h"
#include "ads/pipeline/HRNRequest.h"

// The adapter has no version of its own; it reports the SDK's.
std::string HRNMAdapterHeronAds::adapterVersion() {
    return HRNRequest::sdkVersion();
}

void HRNMAdapterHeronAds::registerClass() {
    using A = HRNMAdNetworkAdapter;
    using R = HRNMRewardBasedVideoAdNetworkAdapter;
    // Registered under both protocols, since one class answers the ordinary and the rewarded
    // connector. An instance has the state for both, kept apart.
    platform::runtime::registerClass(platform::runtime::Class{
        kClassName,
        [] { return std::make_shared<HRNMAdapterHeronAds>(); },
        {A::kProtocolName, R::kProtocolName},
        "",
        {A::kInitWithHRNMAdNetworkConnector, A::kGetBannerWithSize, A::kGetInterstitial,
         A::kGetNativeAdWithAdTypesOptions, A::kStopBeingDelegate, A::kIsBannerAnimationOK,
         A::kPresentInterstitialFromRootViewController, A::kHandlesUserClicks,
         A::kHandlesUserImpressions, A::kChangeAdSizeTo,
         R::kInitWithRewardBasedVideoAdNetworkConnector, R::kSetUp, R::kRequestRewardBasedVideoAd,
         R::kPresentRewardBasedVideoAdWithRootViewController},
        HRNMAdapterClassOperations<HRNMAdapterHeronAds>()});
}

// The inner objects may outlive the adapter, for instance a banner view the connector was given,
// so their delegates are cut here. Being called from a destructor, stopBeingDelegate must not use
// shared_from_this.
HRNMAdapterHeronAds::~HRNMAdapterHeronAds() {
    stopBeingDelegate();
}

// ---- banners, interstitials, native ads

void HRNMAdapterHeronAds::initWithHRNMAdNetworkConnector(
    const std::shared_ptr<HRNMAdNetworkConnector>& connector) {
    connector_ = connector;
}

// Reports a failure found by the adapter itself. It takes the outcome like a load result does, so
// it stays silent when one was already reported.
void HRNMAdapterHeronAds::failAd(int64_t code, const std::string& message) {
    if (auto connector = takeAdOutcome())
        connector->adapterDidFailAd(this,
                                    HRNRequestError::errorWithCodeCustomMessage(code, message));
}

// Prepares for a new banner, interstitial or native request; at most one of the three inner
// objects exists afterwards. Delegates are cut before the pointers are dropped, because others may
// still hold the old object. Clearing adReported_ comes last and opens the outcome for the new
// request. The rewarded video is left untouched.
void HRNMAdapterHeronAds::startAdRequest() {
    if (bannerView_) bannerView_->setDelegate({});
    if (interstitial_) interstitial_->setDelegate({});
    if (adLoader_) adLoader_->setDelegate(nullptr);
    bannerView_.reset();
    interstitial_.reset();
    adLoader_.reset();
    adReported_ = false;
}

void HRNMAdapterHeronAds::getBannerWithSize(const HRNAdSize& adSize) {
    auto connector = connector_.lock();
    if (!connector) return;
    // The connector doubles as the mediation ad request, so the inner request is filled from what
    // the waterfall passes down.
    auto request = HRNRequest::requestWithMediationAdRequest(*connector);
    startAdRequest();
    bannerView_ = HRNBannerView::createWithAdSize(adSize);
    // bannerView_ is already assigned and the delegate set before loadRequest. An event raised
    // during the load would otherwise be lost, or fail the identity check in connectorFor.
    bannerView_->setDelegate(std::static_pointer_cast<HRNBannerViewDelegate>(shared_from_this()));
    // The waterfall decides when the next ad comes, not the inner banner's timer.
    bannerView_->slot()->setReloadable(false);
    // A missing publisher id becomes an empty ad unit ID; the adapter does not treat it as a
    // failure itself.
    bannerView_->setAdUnitID(connector->publisherId().value_or(""));
    bannerView_->setRootViewController(connector->viewControllerForPresentingModalView());
    bannerView_->loadRequest(request);
}

// Resizes the current inner banner without asking for a new ad here. It does nothing before the
// first banner request, or after an interstitial or native request has replaced the banner.
void HRNMAdapterHeronAds::changeAdSizeTo(const HRNAdSize& adSize) {
    if (bannerView_) bannerView_->setAdSize(adSize);
}

void HRNMAdapterHeronAds::getInterstitial() {
    auto connector = connector_.lock();
    if (!connector) return;
    auto request = HRNRequest::requestWithMediationAdRequest(*connector);
    startAdRequest();
    interstitial_ = HRNInterstitial::create(connector->publisherId().value_or(""));
    // As with the banner, the object is stored and its delegate set before createSlot and
    // loadRequest, so that events raised inside them are recognised.
    interstitial_->setDelegate(
        std::static_pointer_cast<HRNInterstitialDelegate>(shared_from_this()));
    interstitial_->createSlot();
    interstitial_->loadRequest(request);
}

void HRNMAdapterHeronAds::getNativeAdWithAdTypesOptions(const platform::Array& adTypes,
                                                        const HRNMAdLoaderOptionList& options) {
    auto connector = connector_.lock();
    // Native ads need a connector of the native kind, because the result is delivered through
    // adapterDidReceiveMediatedNativeAd. With another kind no loader is made.
    if (!HRNMConnectorIsKindOfClass(connector.get(), kHRNMNativeAdConnectorClassName)) {
        failAd(kHRNErrorInternalError, std::string("Connector used ") +
                                           kHRNMNativeAdConnectorClassName +
                                           " isn't a valid connector for requesting native ad");
        return;
    }
    std::vector<std::string> types;
    // Entries that are not text are skipped without an error: of two strings and a number, the
    // loader gets the two strings. If none is text, it gets an empty list.
    for (const auto& type : adTypes)
        if (const std::string* text = type.string()) types.push_back(*text);
    auto request = HRNRequest::requestWithMediationAdRequest(*connector);
    startAdRequest();
    adLoader_ =
        HRNAdLoader::create(connector->publisherId().value_or(""),
                            connector->viewControllerForPresentingModalView(), types, options);
    // The cast goes by way of the content-ad delegate to name one path to HRNAdLoaderDelegate; a
    // direct cast would be ambiguous if the app-install delegate brings in the same base again.
    adLoader_->setDelegate(std::static_pointer_cast<HRNAdLoaderDelegate>(
        std::static_pointer_cast<HRNNativeContentAdLoaderDelegate>(shared_from_this())));
    adLoader_->loadRequest(request);
}

// Cuts both directions: inner objects no longer call the adapter, and the adapter no longer
// reaches either connector. The inner objects themselves stay, so a banner on screen is not torn
// down and a ready interstitial can still be presented, though its events go nowhere. A second
// call changes nothing.
void HRNMAdapterHeronAds::stopBeingDelegate() {
    if (bannerView_) bannerView_->setDelegate({});
    if (adLoader_) adLoader_->setDelegate(nullptr);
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

// Gives the connector to the first load result and null to later ones: if an ad is received and a
// failure follows, the failure is dropped. The flag is set only when there is a connector, so a
// result nobody could hear does not use up the outcome. It is set before the caller reports, which
// also covers a connector that calls back in.
std::shared_ptr<HRNMAdNetworkConnector> HRNMAdapterHeronAds::takeAdOutcome() {
    if (adReported_) return nullptr;
    auto connector = connector_.lock();
    if (connector) adReported_ = true;
    return connector;
}

// Null means either that the event comes from a banner no longer current or that the connector is
// gone, so callers test one pointer. It does not touch the outcome and can be used for any number
// of events.
std::shared_ptr<HRNMAdNetworkConnector> HRNMAdapterHeronAds::connectorFor(
    const std::shared_ptr<HRNBannerView>& banner) const {
    if (!banner || banner != bannerView_) return nullptr;
    return connector_.lock();
}

// ---- the inner banner's events

void HRNMAdapterHeronAds::adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) {
    // The identity check has to come before takeAdOutcome. In the other order, a late event from
    // an old banner would use up the new request's outcome.
    if (!connectorFor(banner)) return;
    if (auto connector = takeAdOutcome()) connector->adapterDidReceiveAdView(this, banner);
}

void HRNMAdapterHeronAds::adViewDidFailToReceiveAdWithError(
    const std::shared_ptr<HRNBannerView>& banner,
    const platform::Error& error) {
    if (!connectorFor(banner)) return;
    // The inner error is passed on unchanged, so the connector sees the original code and message.
    if (auto connector = takeAdOutcome()) connector->adapterDidFailAd(this, error);
}

void HRNMAdapterHeronAds::adViewWillPresentScreen(const std::shared_ptr<HRNBannerView>& banner) {
    if (auto connector = connectorFor(banner)) {
        // The banner events handled here include no click of their own, so opening a screen or
        // leaving the application is reported as one, ahead of the event itself.
        connector->adapterDidGetAdClick(this);
        connector->adapterWillPresentFullScreenModal(this);
    }
}

void HRNMAdapterHeronAds::adViewWillDismissScreen(const std::shared_ptr<HRNBannerView>& banner) {
    if (auto connector = connectorFor(banner)) connector->adapterWillDismissFullScreenModal(this);
}

void HRNMAdapterHeronAds::adViewDidDismissScreen(const std::shared_ptr<HRNBannerView>& banner) {
    if (auto connector = connectorFor(banner)) connector->adapterDidDismissFullScreenModal(this);
}

void HRNMAdapterHeronAds::adViewWillLeaveApplication(const std::shared_ptr<HRNBannerView>& banner) {
    if (auto connector = connectorFor(banner)) {
        connector->adapterDidGetAdClick(this);
        connector->adapterWillLeaveApplication(this);
    }
}

// ---- the inner native ad loader's events

void HRNMAdapterHeronAds::nativeAdLoaded(HRNAdLoader& loader,
                                         const std::shared_ptr<HRNNativeAssetAd>& ad) {
    // The loader arrives by reference, so its address is compared with the current one; a loader
    // that was replaced is ignored.
    if (&loader != adLoader_.get()) return;
    auto connector = connector_.lock();
    // The connector is looked up again because it is held weakly and may have changed since the
    // request. The failure goes through the loader's own failure callback and so takes the outcome
    // in the same way.
    if (!HRNMConnectorIsKindOfClass(connector.get(), kHRNMNativeAdConnectorClassName)) {
        adLoaderDidFailToReceiveAdWithError(
            loader, HRNRequestError::errorWithCodeCustomMessage(
                        kHRNErrorInternalError, "Invalid connector used for handling native ad."));
        return;
    }
    if (auto taken = takeAdOutcome())
        taken->adapterDidReceiveMediatedNativeAd(this, ad->asMediatedNativeAd());
}

// App-install and content ads share one path, as nativeAdLoaded needs only their common base
// class.
void HRNMAdapterHeronAds::adLoaderDidReceiveNativeAppInstallAd(
    HRNAdLoader& loader,
    const std::shared_ptr<HRNNativeAppInstallAd>& ad) {
    nativeAdLoaded(loader, ad);
}

void HRNMAdapterHeronAds::adLoaderDidReceiveNativeContentAd(
    HRNAdLoader& loader,
    const std::shared_ptr<HRNNativeContentAd>& ad) {
    nativeAdLoaded(loader, ad);
}

// Called by the inner loader, and by nativeAdLoaded when the connector does not fit. The loader is
// checked here again for the first case.
void HRNMAdapterHeronAds::adLoaderDidFailToReceiveAdWithError(HRNAdLoader& loader,
                                                              const platform::Error& error) {
    if (&loader != adLoader_.get()) return;
    if (auto connector = takeAdOutcome()) connector->adapterDidFailAd(this, error);
}

// The interstitial's counterpart of the banner lookup, with the same two reasons for null.
std::shared_ptr<HRNMAdNetworkConnector> HRNMAdapterHeronAds::connectorFor(
    const std::shared_ptr<HRNInterstitial>& interstitial) const {
    if (!interstitial || interstitial != interstitial_) return nullptr;
    return connector_.lock();
}

void HRNMAdapterHeronAds::interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>& ad) {
    // Same order as for banners: first the identity, then the outcome.
    if (!connectorFor(ad)) return;
    if (auto connector = takeAdOutcome()) connector->adapterDidReceiveInterstitial(this);
}

void HRNMAdapterHeronAds::interstitialDidFailToReceiveAdWithError(
    const std::shared_ptr<HRNInterstitial>& ad,
    const platform::Error& error) {
    if (!connectorFor(ad)) return;
    if (auto connector = takeAdOutcome()) connector->adapterDidFailAd(this, error);
}

void HRNMAdapterHeronAds::interstitialWillPresentScreen(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterWillPresentInterstitial(this);
}

void HRNMAdapterHeronAds::interstitialDidFailToPresentScreen(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = connectorFor(ad)) {
        // A failed presentation is told as a dismissal, in the same order as
        // presentInterstitialFromRootViewController uses when nothing is ready. The connector thus
        // hears an end even though nothing was shown.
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
    // No click is added here, unlike for banners: the interstitial reports its clicks separately
    // through interstitialDidReceiveAdClick.
    if (auto connector = connectorFor(ad)) connector->adapterWillLeaveApplication(this);
}

void HRNMAdapterHeronAds::interstitialDidReceiveAdClick(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterDidGetAdClick(this);
}

// ---- rewarded videos

void HRNMAdapterHeronAds::initWithRewardBasedVideoAdNetworkConnector(
    const std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector>& connector) {
    // Kept apart from connector_, so rewarded requests and ordinary ones do not disturb each
    // other's state.
    rewardBasedVideoAdNetworkConnector_ = connector;
}

// Nothing has to be prepared, so success is reported at once, before setUp returns. The connector
// must be ready for that answer inside its own call.
void HRNMAdapterHeronAds::setUp() {
    if (auto connector = rewardBasedVideoAdNetworkConnector_.lock())
        connector->adapterDidSetUpRewardBasedVideoAd(this);
}

void HRNMAdapterHeronAds::requestRewardBasedVideoAd() {
    auto connector = rewardBasedVideoAdNetworkConnector_.lock();
    if (!connector) return;
    // The previous video loses its delegate before it is replaced; nothing is changed if the
    // connector is already gone, because the method has returned by then.
    if (rewardBasedVideoAd_) rewardBasedVideoAd_->setDelegate({});
    rewardedReported_ = false;
    // A private rewarded video of its own, never the application's shared one.
    rewardBasedVideoAd_ = std::make_shared<HRNRewardBasedVideoAd>();
    // Delegate and member are in place before the load, so that a result raised inside
    // loadRequestWithAdUnitID passes connectorFor.
    rewardBasedVideoAd_->setDelegate(
        std::static_pointer_cast<HRNRewardBasedVideoAdDelegate>(shared_from_this()));
    rewardBasedVideoAd_->loadRequestWithAdUnitID(
        HRNRequest::requestWithMediationAdRequest(*connector),
        connector->publisherId().value_or(""));
}

void HRNMAdapterHeronAds::presentRewardBasedVideoAdWithRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    // Readiness is asked at the moment of showing, since a received ad need not still be
    // presentable by then.
    if (rewardBasedVideoAd_ && rewardBasedVideoAd_->isReady()) {
        rewardBasedVideoAd_->presentFromRootViewController(rootViewController);
        return;
    }
    // Nothing to show: the show ends as a close, so the caller hears its end.
    if (auto connector = rewardBasedVideoAdNetworkConnector_.lock())
        connector->adapterDidCloseRewardBasedVideoAd(this);
}

// Works like takeAdOutcome but on the rewarded flag, so the outcome of an interstitial does not
// block that of a video. requestRewardBasedVideoAd opens it again.
std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector> HRNMAdapterHeronAds::takeRewardedOutcome() {
    if (rewardedReported_) return nullptr;
    auto connector = rewardBasedVideoAdNetworkConnector_.lock();
    if (connector) rewardedReported_ = true;
    return connector;
}

// Matches the event to the current video. After a new request the old video gets null here, even
// if it still delivers an event.
std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector> HRNMAdapterHeronAds::connectorFor(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) const {
    if (!ad || ad != rewardBasedVideoAd_) return nullptr;
    return rewardBasedVideoAdNetworkConnector_.lock();
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidReceiveAd(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    // Checked before the outcome is taken, so that an old video cannot use up the current
    // request's result.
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
    // This and the following events are not limited by the outcome flag; each one from the current
    // video is passed on as it comes.
    if (auto connector = connectorFor(ad)) connector->adapterDidOpenRewardBasedVideoAd(this);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidStartPlaying(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    if (auto connector = connectorFor(ad))
        connector->adapterDidStartPlayingRewardBasedVideoAd(this);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidClose(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    // The same call also ends a show that never started, so a close does not prove that the video
    // was opened.
    if (auto connector = connectorFor(ad)) connector->adapterDidCloseRewardBasedVideoAd(this);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdWillLeaveApplication(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    if (auto connector = connectorFor(ad)) connector->adapterWillLeaveApplication(this);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidRewardUserWithReward(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad,
    const std::shared_ptr<const HRNAdReward>& reward) {
    // The adapter does not count rewards or tie them to the close: each reward event is forwarded
    // with the reward object it came with. One from a replaced video, or after stopBeingDelegate,
    // goes nowhere.
    if (auto connector = connectorFor(ad)) connector->adapterDidRewardUserWithReward(this, reward);
}

void HRNMAdapterHeronAds::rewardBasedVideoAdDidReceiveAdClick(
    const std::shared_ptr<HRNRewardBasedVideoAd>& ad) {
    // Clicks have an event of their own here, as with interstitials, so opening the video or
    // leaving the application does not report one.
    if (auto connector = connectorFor(ad)) connector->adapterDidGetAdClick(this);
}
