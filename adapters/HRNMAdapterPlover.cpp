/*
 * Turns mediation requests into calls on the Plover SDK, and the SDK's callbacks into reports to
 * the connector. An adapter binds itself to the shared helper when it gets its connector. It then
 * asks for an ad: a playable one is reported at once, otherwise a bit in the wait mask stands for
 * the request until the SDK says an ad can play. A show sets a bit in the play mask, which routes
 * the show, leave and close callbacks until the ad ends. Adapters and connectors are held weakly,
 * so a report to one that is gone is dropped.
 */
#include "adapters/HRNMAdapterPlover.h"

#include "ads/mediation/HRNAdReward.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"

namespace {

// A missing key and a value that is not a string both give nullopt, so the SDK is then started
// with no id.
std::optional<std::string> applicationId(const platform::Dictionary& credentials) {
    auto it = credentials.find("application_id");
    if (it == credentials.end() || !it->second.isString()) return std::nullopt;
    return *it->second.string();
}

// The code is 0 whatever went wrong, so the description alone carries the reason.
platform::Error adapterError(const std::string& description) {
    return platform::Error::withDescription("heron", 0, description);
}

}  // namespace

// ---- ploverHelper

std::shared_ptr<ploverHelper> ploverHelper::sharedInstance() {
    // Lives as long as the process, as the SDK that holds it does.
    static const auto* helper = new std::shared_ptr<ploverHelper>([] {
        // The delegate is set inside the one-time initialization, so a start made through this
        // helper finds it already in place.
        auto made = std::make_shared<ploverHelper>();
        PloverSDK::sharedSDK()->setDelegate(made);
        return made;
    }());
    return *helper;
}

// The first call decides the id. With an interstitial and a rewarded adapter both set up, the
// second one's id is not used.
void ploverHelper::initWithAppId(const std::optional<std::string>& appId) {
    if (started_) return;
    PloverSDK::sharedSDK()->startWithAppId(appId);
    started_ = true;
}

bool ploverHelper::isAdPlayable() const {
    return PloverSDK::sharedSDK()->isAdPlayable();
}

// One bit stands for an adapter kind, not for a request: asking twice before an ad is playable
// sets the same bit and gets one answer. Both kinds waiting gives 2 | 4 = 6.
void ploverHelper::waitForAdPlayable(uint32_t bit) {
    waitMask_ |= bit;
}

bool ploverHelper::playAd(const std::shared_ptr<platform::ui::ViewController>& viewController,
                          uint32_t bit,
                          bool incentivized,
                          const std::optional<std::string>& userId,
                          platform::Error* error) {
    platform::Dictionary options;
    if (incentivized) {
        options[kPloverPlayOptionIncentivized] = true;
        // A missing user id goes out as an empty string, so the option keeps its string type.
        options[kPloverPlayOptionUser] = userId.value_or("");
    }
    // Set before the SDK is asked, so a will-show callback that arrives inside the call already
    // finds this kind marked as playing.
    playMask_ |= bit;
    platform::Error playError;
    // Only the answer says whether the ad plays: an error beside a yes is a warning about the
    // options, and the ad is on screen.
    if (!PloverSDK::sharedSDK()->playAdWithOptionsError(viewController, options, &playError)) {
        // An empty domain is taken to mean that the SDK gave no error, so there is nothing to log.
        if (!playError.domain.empty())
            platform::log("Adapter failed to present reward based video ad, error " +
                          playError.localizedDescription());
        // Takes back only this kind's bit: with a mask of 6 and bit 4, 6 & ~4 leaves 2. If it
        // stayed set, the next ad's callbacks would also go to this adapter.
        playMask_ &= ~bit;
        if (error) *error = playError;
        return false;
    }
    return true;
}

// An adapter may stop, or be destroyed, after a newer one has taken its slot, so a slot holding
// another live adapter is left alone. During the adapter's own destructor the weak reference no
// longer locks, which is why an expired slot is cleared too.
void ploverHelper::unbind(uint32_t bit, const PloverDelegate* adapter) {
    std::weak_ptr<PloverDelegate>& slot = bit == kInterstitialBit ? interstitial_ : reward_;
    auto bound = slot.lock();
    if (!bound || bound.get() == adapter) slot.reset();
}

// A bit other than kInterstitialBit selects the rewarded slot. The strong pointer returned keeps
// the adapter alive while its callback runs, and is null when none is bound.
std::shared_ptr<PloverDelegate> ploverHelper::delegateFor(uint32_t bit) const {
    return bit == kInterstitialBit ? interstitial_.lock() : reward_.lock();
}

// A change to not playable leaves the wait bits set, so those requests go on waiting.
void ploverHelper::ploverSDKAdPlayableChanged(bool isAdPlayable) {
    if (!isAdPlayable) return;
    for (uint32_t bit : {kInterstitialBit, kRewardedBit}) {
        if (!(waitMask_ & bit)) continue;
        // Cleared before the call, so a request made from inside adAvailable can set the bit again
        // and keep it.
        waitMask_ &= ~bit;
        if (auto adapter = delegateFor(bit)) adapter->adAvailable();
    }
}

// The play bits stay set here, because the leave and close callbacks still need them for routing.
void ploverHelper::ploverSDKwillShowAd() {
    for (uint32_t bit : {kInterstitialBit, kRewardedBit})
        if (playMask_ & bit)
            if (auto adapter = delegateFor(bit)) adapter->willShowAd();
}

void ploverHelper::ploverSDKwillCloseAdWithViewInfo(const platform::Value& viewInfo,
                                                    bool willPresentProductSheet) {
    // A missing completedView, or one that is not a bool, counts as not completed. The result is
    // kept in completed_ because the product sheet's closing callback brings no view info.
    const platform::Value* completed = viewInfo.find("completedView");
    completed_ = completed && completed->isBool() && completed->asBool();
    if (willPresentProductSheet) {
        // The ad ends when the sheet closes.
        for (uint32_t bit : {kInterstitialBit, kRewardedBit})
            if (playMask_ & bit)
                if (auto adapter = delegateFor(bit)) adapter->willLeaveApplication();
        return;
    }
    fireAdEnd();
}

void ploverHelper::ploverSDKwillCloseProductSheet(
    const std::shared_ptr<platform::ui::ViewController>& /*sheet*/) {
    // Reports the end that was held back while the sheet was up, with the completed_ value stored
    // when the ad closed.
    fireAdEnd();
}

// Each bit is cleared before its adapter hears the end. A repeated close callback then finds
// nothing to report, and a play started from inside willCloseAd keeps its own new bit.
void ploverHelper::fireAdEnd() {
    for (uint32_t bit : {kInterstitialBit, kRewardedBit}) {
        if (!(playMask_ & bit)) continue;
        playMask_ &= ~bit;
        if (auto adapter = delegateFor(bit)) adapter->willCloseAd(completed_);
    }
}

// ---- the interstitial adapter

void HRNMAdapterPloverInterstitial::registerClass() {
    // The factory uses make_shared because the adapter calls shared_from_this when it gets its
    // connector, which needs a shared_ptr owner.
    platform::runtime::registerClass(platform::runtime::Class{
        kClassName,
        [] { return std::make_shared<HRNMAdapterPloverInterstitial>(); },
        {HRNMAdNetworkAdapter::kProtocolName},
        "",
        {HRNMAdNetworkAdapter::kInitWithHRNMAdNetworkConnector,
         HRNMAdNetworkAdapter::kGetBannerWithSize, HRNMAdNetworkAdapter::kGetInterstitial,
         HRNMAdNetworkAdapter::kStopBeingDelegate, HRNMAdNetworkAdapter::kIsBannerAnimationOK,
         HRNMAdNetworkAdapter::kPresentInterstitialFromRootViewController},
        HRNMAdapterClassOperations<HRNMAdapterPloverInterstitial>()});
}

HRNMAdapterPloverInterstitial::~HRNMAdapterPloverInterstitial() {
    ploverHelper::sharedInstance()->unbind(ploverHelper::kInterstitialBit, this);
}

void HRNMAdapterPloverInterstitial::initWithHRNMAdNetworkConnector(
    const std::shared_ptr<HRNMAdNetworkConnector>& connector) {
    connector_ = connector;
    auto helper = ploverHelper::sharedInstance();
    // Bound before the SDK is started, so a playable callback caused by the start can reach this
    // adapter.
    helper->setInterstitialDelegate(shared_from_this());
    helper->initWithAppId(connector ? applicationId(connector->credentials()) : std::nullopt);
}

// Fails at once without asking the SDK, so a banner request still gets an answer.
void HRNMAdapterPloverInterstitial::getBannerWithSize(const HRNAdSize& /*adSize*/) {
    if (auto connector = connector_.lock())
        connector->adapterDidFailAd(this, adapterError("No ad fetched."));
}

// With no playable ad the answer comes later through adAvailable, and no time limit is set on that
// wait.
void HRNMAdapterPloverInterstitial::getInterstitial() {
    auto helper = ploverHelper::sharedInstance();
    if (helper->isAdPlayable()) {
        if (auto connector = connector_.lock()) connector->adapterDidReceiveInterstitial(this);
        return;
    }
    helper->waitForAdPlayable(ploverHelper::kInterstitialBit);
}

// From here on this adapter reports nothing more, not even the end of a show that is under way.
void HRNMAdapterPloverInterstitial::stopBeingDelegate() {
    connector_.reset();
    ploverHelper::sharedInstance()->unbind(ploverHelper::kInterstitialBit, this);
}

bool HRNMAdapterPloverInterstitial::isBannerAnimationOK(int64_t /*animationType*/) {
    return true;
}

void HRNMAdapterPloverInterstitial::presentInterstitialFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    if (ploverHelper::sharedInstance()->playAd(rootViewController, ploverHelper::kInterstitialBit,
                                               false, std::nullopt))
        return;
    // Nothing was shown, and the waterfall that filled is over: the show ends as a dismiss, so
    // the application makes a fresh interstitial.
    if (auto connector = connector_.lock()) connector->adapterDidDismissInterstitial(this);
}

void HRNMAdapterPloverInterstitial::adAvailable() {
    if (auto connector = connector_.lock()) connector->adapterDidReceiveInterstitial(this);
}
void HRNMAdapterPloverInterstitial::willShowAd() {
    if (auto connector = connector_.lock()) connector->adapterWillPresentInterstitial(this);
}
void HRNMAdapterPloverInterstitial::willLeaveApplication() {
    if (auto connector = connector_.lock()) connector->adapterWillLeaveApplication(this);
}
void HRNMAdapterPloverInterstitial::willCloseAd(bool /*completed*/) {
    // The SDK signals one end while the connector has two steps, so both are reported back to
    // back. One lock serves both calls, so the connector cannot go away between them.
    if (auto connector = connector_.lock()) {
        connector->adapterWillDismissInterstitial(this);
        connector->adapterDidDismissInterstitial(this);
    }
}

// ---- the rewarded-video adapter

void HRNMAdapterPloverRewardBasedVideoAd::registerClass() {
    platform::runtime::registerClass(platform::runtime::Class{
        kClassName,
        [] { return std::make_shared<HRNMAdapterPloverRewardBasedVideoAd>(); },
        {HRNMRewardBasedVideoAdNetworkAdapter::kProtocolName},
        "",
        {HRNMRewardBasedVideoAdNetworkAdapter::kInitWithHRNMAdNetworkConnector,
         HRNMRewardBasedVideoAdNetworkAdapter::kSetUpWithUserID,
         HRNMRewardBasedVideoAdNetworkAdapter::kRequestRewardBasedVideoAd,
         HRNMRewardBasedVideoAdNetworkAdapter::kPresentRewardBasedVideoAdWithRootViewController,
         HRNMRewardBasedVideoAdNetworkAdapter::kStopBeingDelegate},
        HRNMAdapterClassOperations<HRNMAdapterPloverRewardBasedVideoAd>()});
}

HRNMAdapterPloverRewardBasedVideoAd::~HRNMAdapterPloverRewardBasedVideoAd() {
    ploverHelper::sharedInstance()->unbind(ploverHelper::kRewardedBit, this);
}

void HRNMAdapterPloverRewardBasedVideoAd::initWithHRNMAdNetworkConnector(
    const std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector>& connector) {
    connector_ = connector;
    ploverHelper::sharedInstance()->setRewardDelegate(shared_from_this());
}

void HRNMAdapterPloverRewardBasedVideoAd::initWithRewardBasedVideoAdNetworkConnector(
    const std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector>& connector) {
    initWithHRNMAdNetworkConnector(connector);
}

void HRNMAdapterPloverRewardBasedVideoAd::setUpWithUserID(
    const std::optional<std::string>& userID) {
    // Set-up is reported without waiting for the SDK to be ready; a request made too early waits
    // on its bit instead. Without a connector the helper is still called, with no id.
    auto connector = connector_.lock();
    ploverHelper::sharedInstance()->initWithAppId(
        connector ? applicationId(connector->credentials()) : std::nullopt);
    userId_ = userID;
    if (connector) connector->adapterDidSetUpRewardBasedVideoAd(this);
}

void HRNMAdapterPloverRewardBasedVideoAd::setUp() {
    setUpWithUserID(std::nullopt);
}

void HRNMAdapterPloverRewardBasedVideoAd::requestRewardBasedVideoAd() {
    auto helper = ploverHelper::sharedInstance();
    if (helper->isAdPlayable()) {
        if (auto connector = connector_.lock())
            connector->adapterDidReceiveRewardBasedVideoAd(this);
        return;
    }
    // The answer goes to whichever rewarded adapter is bound when an ad becomes playable, which
    // can be a newer one than the adapter that asked.
    helper->waitForAdPlayable(ploverHelper::kRewardedBit);
}

void HRNMAdapterPloverRewardBasedVideoAd::presentRewardBasedVideoAdWithRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    if (ploverHelper::sharedInstance()->playAd(rootViewController, ploverHelper::kRewardedBit, true,
                                               userId_))
        return;
    // Nothing was shown: the show ends as a close, so the application loads again.
    if (auto connector = connector_.lock()) connector->adapterDidCloseRewardBasedVideoAd(this);
}

void HRNMAdapterPloverRewardBasedVideoAd::stopBeingDelegate() {
    connector_.reset();
    ploverHelper::sharedInstance()->unbind(ploverHelper::kRewardedBit, this);
}

void HRNMAdapterPloverRewardBasedVideoAd::adAvailable() {
    if (auto connector = connector_.lock()) connector->adapterDidReceiveRewardBasedVideoAd(this);
}
void HRNMAdapterPloverRewardBasedVideoAd::willShowAd() {
    // The SDK's single show callback stands for both opening and starting to play, reported in
    // that order.
    if (auto connector = connector_.lock()) {
        connector->adapterDidOpenRewardBasedVideoAd(this);
        connector->adapterDidStartPlayingRewardBasedVideoAd(this);
    }
}
void HRNMAdapterPloverRewardBasedVideoAd::willLeaveApplication() {
    if (auto connector = connector_.lock()) connector->adapterWillLeaveApplication(this);
}
void HRNMAdapterPloverRewardBasedVideoAd::willCloseAd(bool completed) {
    auto connector = connector_.lock();
    if (!connector) return;
    // A view watched to the end sends the reward, 1 of kRewardType, and then the close. A view cut
    // short sends only the close.
    if (completed)
        connector->adapterDidRewardUserWithReward(
            this, std::make_shared<const HRNAdReward>(kRewardType, 1));
    connector->adapterDidCloseRewardBasedVideoAd(this);
}
