/*
 * Drives one mediated ad request in two stages. getBannerWithSize() or getInterstitial() creates
 * the inner ad object and asks the SDK-core controller for an ad; the controller's answers then
 * arrive at this object as its delegate, with requestParameters() supplying the data for the
 * question. loadAdHeaders() passes an ad on to the inner object, whose own events form the second
 * stage. Both stages end in reportLoaded() or reportFailure(), which share reported_, so whichever
 * comes first closes the request. Screen, leave and click events bypass that gate and go straight
 * to the connector, provided they come from the adapter's own object.
 */
#include "ads/mediation/HRNMAdURLAdapter.h"

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNExtras.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNRectAdditions.h"
#include "ads/mediation/HRNMAdNetworkConfig.h"
#include "ads/pipeline/HRNRequest.h"

using platform::Dictionary;
using platform::Value;

// The method list covers banner and interstitial requests and changeAdSizeTo, but no native
// request. The factory uses make_shared, which the shared_from_this() calls below depend on.
void HRNMAdURLAdapter::registerClass() {
    using A = HRNMAdNetworkAdapter;
    platform::runtime::registerClass(platform::runtime::Class{
        kClassName,
        [] { return std::make_shared<HRNMAdURLAdapter>(); },
        {A::kProtocolName},
        "",
        {A::kInitWithHRNMAdNetworkConnector, A::kGetBannerWithSize, A::kGetInterstitial,
         A::kStopBeingDelegate, A::kIsBannerAnimationOK,
         A::kPresentInterstitialFromRootViewController, A::kChangeAdSizeTo},
        HRNMAdapterClassOperations<HRNMAdURLAdapter>()});
}

// The inner objects are shared, and reportLoaded() hands banner_ to the connector, so they can
// outlive the adapter and must stop naming it as their delegate.
HRNMAdURLAdapter::~HRNMAdURLAdapter() {
    if (banner_) banner_->setDelegate({});
    if (interstitial_) interstitial_->setDelegate({});
}

void HRNMAdURLAdapter::initWithHRNMAdNetworkConnector(
    const std::shared_ptr<HRNMAdNetworkConnector>& connector) {
    auto internal = std::dynamic_pointer_cast<HRNMInternalAdNetworkConnector>(connector);
    // Any other kind of connector, or null, leaves connector_ empty and the flag false; the
    // request methods then return without creating an ad object.
    if (!internal) return;
    connector_ = internal;
    shouldRespondToSDKCore_ = true;
}

void HRNMAdURLAdapter::getBannerWithSize(const HRNAdSize& adSize) {
    // An ad object of either kind marks the adapter as used, even after stopBeingDelegate(), which
    // keeps both pointers. The refusal goes through reportFailure(), so it is sent only while the
    // first request has no outcome yet, and it then becomes that outcome.
    if (banner_ || interstitial_) {
        reportBannerLoadFailure(0, "Adapter already initialized. Create a new instance.");
        return;
    }
    auto connector = this->connector();
    if (!connector) return;
    banner_ = HRNBannerView::createWithAdSize(adSize);
    banner_->setRootViewController(connector->viewControllerForPresentingModalView());
    // The waterfall decides when the next ad comes, not the inner banner's timer.
    banner_->slot()->setReloadable(false);
    banner_->setDelegate(std::static_pointer_cast<HRNBannerViewDelegate>(shared_from_this()));
    // banner_ has to be set before this call: requestedAdType() derives its 1 from it, and
    // requestParameters() reads its frame, bounds and size.
    HRNSDKCoreController::sharedInstance()->buildAdURL(
        std::static_pointer_cast<HRNSDKCoreControllerDelegate>(shared_from_this()));
}

void HRNMAdURLAdapter::getInterstitial() {
    if (banner_ || interstitial_) {
        reportInterstitialLoadFailure(0, "Adapter already initialized. Create a new instance.");
        return;
    }
    if (!connector()) return;
    interstitial_ = HRNInterstitial::create("");
    interstitial_->setDelegate(
        std::static_pointer_cast<HRNInterstitialDelegate>(shared_from_this()));
    // With interstitial_ set and banner_ empty, requestedAdType() gives 2, so the parameters carry
    // a format but no frame, bounds or size.
    HRNSDKCoreController::sharedInstance()->buildAdURL(
        std::static_pointer_cast<HRNSDKCoreControllerDelegate>(shared_from_this()));
}

// Two paths are cut here: clearing the delegates stops the inner object's events, and the flag
// stops the controller's answers. The inner objects themselves are kept, so an interstitial can
// still be presented and a banner resized.
void HRNMAdURLAdapter::stopBeingDelegate() {
    if (banner_) banner_->setDelegate({});
    if (interstitial_) interstitial_->setDelegate({});
    shouldRespondToSDKCore_ = false;
}

void HRNMAdURLAdapter::presentInterstitialFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    if (interstitial_) interstitial_->presentFromRootViewController(rootViewController);
}

void HRNMAdURLAdapter::changeAdSizeTo(const HRNAdSize& adSize) {
    if (banner_) banner_->setAdSize(adSize);
}

// Builds a nested dictionary: the ad request's own parameters go under "request_param", the
// network's identity beside it. If the connector is gone a dictionary still results, with empty
// "data" and "network_id".
std::optional<Dictionary> HRNMAdURLAdapter::requestParameters() {
    auto connector = this->connector();
    Dictionary requestParam;
    if (connector)
        requestParam = HRNRequest::requestWithMediationAdRequest(*connector)->parameters();
    // The format keys are written after the mediation request's parameters, so they replace
    // entries of the same name.
    if (requestedAdType() == 2) requestParam["format"] = "interstitial_mb";
    // Type 1 is returned exactly when banner_ is set, which is why it is used below without a null
    // check.
    if (requestedAdType() == 1) {
        requestParam["format"] = "banner";
        requestParam["ad_frame"] = HRNCompactDictionaryFromRect(banner_->frame());
        requestParam["ad_bounds"] = HRNCompactDictionaryFromRect(banner_->bounds());
        const HRNAdSize size = banner_->adSize();
        // "smart_h" depends on both flags. A size with the full-width flag and flag 16 sends
        // "smart_w" = "full" and "smart_h" = "auto"; with full width alone it sends just
        // "smart_w"; with flag 16 alone, neither.
        if (HRNAdSizeFullWidthFlagSet(size)) {
            requestParam["smart_w"] = "full";
            if (HRNAdSizeFlag16Set(size)) requestParam["smart_h"] = "auto";
        }
    }
    auto device = HRNDevice::sharedInstance();
    auto networkConfig = connector ? connector->networkConfig() : nullptr;
    // requestID_ has no value until setRequestID() is called, and "request_id" is an empty string
    // until then.
    return Dictionary{
        {"request_param", Value(std::move(requestParam))},
        {"lat", device->limitAdTrackingString()},
        {"adid", device->rawDeviceIdentifier()},
        {"data", Value(connector ? connector->credentials() : Dictionary{})},
        {"network_id", networkConfig ? networkConfig->networkID() : std::string()},
        {"request_id", requestID_.value_or("")},
        {"heron-ad-url-mediation", "1"},
    };
}

// This adapter loads ads that arrive as an HRNAd with headers, not by URL, so a URL answer counts
// as a failure and its parameters are ignored.
void HRNMAdURLAdapter::loadAdURLWithParameters(const Dictionary& /*parameters*/) {
    if (shouldRespondToSDKCore_) reportAdLoadFailure(1, "Adapter can't load ad URL.");
}

void HRNMAdURLAdapter::loadAdHeaders(const std::shared_ptr<HRNAd>& ad, const Dictionary& headers) {
    // An answer that comes after stopBeingDelegate() is dropped before any request is built, so
    // the inner object does not start loading for nobody.
    if (!shouldRespondToSDKCore_) return;
    if (!banner_ && !interstitial_) {
        reportAdLoadFailure(2,
                            "Received an ad load request with uninitialized banner ad and "
                            "interstitial objects. Request ID: " +
                                requestID_.value_or("(null)"));
        return;
    }
    if (!ad) {
        reportAdLoadFailure(3, "Received empty ad.");
        return;
    }
    // The ad travels as the request's preset ad, used once: the inner interstitial's pipeline
    // takes it instead of asking the ad server.
    auto extras =
        std::make_shared<HRNExtras>(Dictionary{{"_adHeaders", Value(headers)}, {"_useOnce", "Y"}});
    extras->setAd(ad);
    auto request = HRNRequest::request();
    request->registerAdNetworkExtras(extras);
    // At most one of the two objects exists, because each request method refuses when either is
    // set; the order of this test therefore doesn't choose between them.
    if (banner_)
        banner_->loadRequest(request);
    else
        interstitial_->loadRequest(request);
}

void HRNMAdURLAdapter::invalidJavaScriptRequest() {
    if (shouldRespondToSDKCore_)
        reportAdLoadFailure(4, "Failed to load ad. Check network connection.");
}

// Shares its message with invalidJavaScriptRequest(); the code, 5 against 4, is what tells the two
// apart.
void HRNMAdURLAdapter::failedJavaScriptFile() {
    if (shouldRespondToSDKCore_)
        reportAdLoadFailure(5, "Failed to load ad. Check network connection.");
}

// Picks the report by the kind of ad object; both routes build the same error and meet in
// reportFailure().
void HRNMAdURLAdapter::reportAdLoadFailure(int64_t code, const std::string& message) {
    if (banner_)
        reportBannerLoadFailure(code, message);
    else if (interstitial_)
        reportInterstitialLoadFailure(code, message);
}

void HRNMAdURLAdapter::reportInterstitialLoadFailure(int64_t code, const std::string& message) {
    reportFailure(platform::Error::withDescription(kHRNMAdURLAdapterErrorDomain, code, message));
}

void HRNMAdURLAdapter::reportBannerLoadFailure(int64_t code, const std::string& message) {
    reportFailure(platform::Error::withDescription(kHRNMAdURLAdapterErrorDomain, code, message));
}

void HRNMAdURLAdapter::reportFailure(const platform::Error& error) {
    auto connector = this->connector();
    if (!connector || reported_ || !shouldRespondToSDKCore_) return;
    // Set before the connector is called, so a further report made from inside that call finds the
    // request closed. Without a connector the flag stays false.
    reported_ = true;
    connector->adapterDidFailAd(this, error);
}

// Uses the same gate as reportFailure(). A banner is handed over as the view itself, while an
// interstitial is merely announced and shown later through
// presentInterstitialFromRootViewController().
void HRNMAdURLAdapter::reportLoaded() {
    auto connector = this->connector();
    if (!connector || reported_ || !shouldRespondToSDKCore_) return;
    reported_ = true;
    if (banner_)
        connector->adapterDidReceiveAdView(this, banner_);
    else
        connector->adapterDidReceiveInterstitial(this);
}

// ---- the inner banner's events

void HRNMAdURLAdapter::adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) {
    // isOwn() compares pointers and rejects null, so an event from another banner cannot settle
    // this request.
    if (isOwn(banner)) reportLoaded();
}

void HRNMAdURLAdapter::adViewDidFailToReceiveAdWithError(
    const std::shared_ptr<HRNBannerView>& banner,
    const platform::Error& error) {
    // The inner banner's error is passed on unchanged, with its own domain and code rather than
    // one of the adapter's.
    if (isOwn(banner)) reportFailure(error);
}

void HRNMAdURLAdapter::adViewWillPresentScreen(const std::shared_ptr<HRNBannerView>& banner) {
    // Not tied to reported_: a screen can open and close after the ad was delivered, and more than
    // once.
    if (auto connector = this->connector(); connector && isOwn(banner))
        connector->adapterWillPresentFullScreenModal(this);
}

void HRNMAdURLAdapter::adViewWillDismissScreen(const std::shared_ptr<HRNBannerView>& banner) {
    if (auto connector = this->connector(); connector && isOwn(banner))
        connector->adapterWillDismissFullScreenModal(this);
}

void HRNMAdURLAdapter::adViewDidDismissScreen(const std::shared_ptr<HRNBannerView>& banner) {
    if (auto connector = this->connector(); connector && isOwn(banner))
        connector->adapterDidDismissFullScreenModal(this);
}

void HRNMAdURLAdapter::adViewWillLeaveApplication(const std::shared_ptr<HRNBannerView>& banner) {
    if (auto connector = this->connector(); connector && isOwn(banner))
        connector->adapterWillLeaveApplication(this);
}

// ---- the inner interstitial's events

void HRNMAdURLAdapter::interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>& ad) {
    if (isOwn(ad)) reportLoaded();
}

void HRNMAdURLAdapter::interstitialDidFailToReceiveAdWithError(
    const std::shared_ptr<HRNInterstitial>& ad,
    const platform::Error& error) {
    if (isOwn(ad)) reportFailure(error);
}

void HRNMAdURLAdapter::interstitialWillPresentScreen(const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = this->connector(); connector && isOwn(ad))
        connector->adapterWillPresentInterstitial(this);
}

void HRNMAdURLAdapter::interstitialDidFailToPresentScreen(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = this->connector(); connector && isOwn(ad)) {
        // Will comes before did, the same order the connector sees when a shown interstitial
        // closes.
        connector->adapterWillDismissInterstitial(this);
        connector->adapterDidDismissInterstitial(this);
    }
}

void HRNMAdURLAdapter::interstitialWillDismissScreen(const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = this->connector(); connector && isOwn(ad))
        connector->adapterWillDismissInterstitial(this);
}

void HRNMAdURLAdapter::interstitialDidDismissScreen(const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = this->connector(); connector && isOwn(ad))
        connector->adapterDidDismissInterstitial(this);
}

void HRNMAdURLAdapter::interstitialWillLeaveApplication(
    const std::shared_ptr<HRNInterstitial>& ad) {
    if (auto connector = this->connector(); connector && isOwn(ad))
        connector->adapterWillLeaveApplication(this);
}

void HRNMAdURLAdapter::interstitialDidReceiveAdClick(const std::shared_ptr<HRNInterstitial>& ad) {
    // Clicks are forwarded for the interstitial alone; none of the banner handlers above calls
    // adapterDidGetAdClick.
    if (auto connector = this->connector(); connector && isOwn(ad))
        connector->adapterDidGetAdClick(this);
}
