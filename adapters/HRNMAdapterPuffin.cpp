/*
 * Serves interstitial and rewarded-video mediation from Puffin through one adapter class and one
 * process-wide manager. An adapter reads its credentials and location from its connector and hands
 * itself to the manager, which starts Puffin once, asks it for ads and acts as its delegate. Load
 * answers go back to the listed adapters on the main queue, or directly to the one being shown;
 * show events go to the adapter shown last. Adapters accept answers by location and by their own
 * loading and presenting flags. The manager's lists and flags are guarded by mutex_, which is
 * released before a result is passed on.
 */
#include "adapters/HRNMAdapterPuffin.h"

#include <algorithm>
#include <utility>

#include "ads/mediation/HRNAdReward.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"
#include "puffin/core/Puffin.h"

namespace {

constexpr const char* kMissingCredentials = "App ID & App Signature cannot be nil.";
// The location used when the credentials name none.
constexpr const char* kDefaultLocation = "Default";
// Puffin's value for this SDK's mediation.
constexpr uint64_t kPuffinMediationHeron = 7;

// Strips spaces and tabs only, so a line break at either end stays. For two blanks, "abc" and one
// blank, first is 2 and last is 4, and substr(2, 3) gives "abc". Text made only of blanks gives an
// empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Absent or not a string gives nullopt, while a blank value gives an empty string, so callers can
// tell the two apart.
std::optional<std::string> credential(const platform::Dictionary& credentials, const char* key) {
    auto it = credentials.find(key);
    if (it == credentials.end() || !it->second.isString()) return std::nullopt;
    return trimmed(*it->second.string());
}

// Delivers `call` to the adapter on the main queue, if it still exists then.
void onMain(std::weak_ptr<HRNMAdapterPuffin> adapter,
            std::function<void(HRNMAdapterPuffin&)> call) {
    // Holds the adapter weakly while the call waits in the queue, so a pending answer does not
    // prolong its life. The lock then keeps it alive until the call returns.
    platform::Queue::main()->async([adapter = std::move(adapter), call = std::move(call)] {
        if (auto strong = adapter.lock()) call(*strong);
    });
}

}  // namespace

// The code is 0 for each error made here, so a Puffin code survives only as its text. The same
// text is also stored as the failure reason in userInfo.
platform::Error HRNMAdapterPuffinErrorWithDescription(const std::string& description) {
    platform::Error error =
        platform::Error::withDescription(HRNMAdapterPuffin::kErrorDomain, 0, description);
    error.userInfo["NSLocalizedFailureReason"] = description;
    return error;
}

// Maps a Puffin load error to a readable message. A code without a case, such as 9 or 12, keeps
// the initial "No inventory." The adapter also passes codes of its own choosing: 8 when an ad view
// is already visible, and 21 when start-up takes too long during a load.
platform::Error HRNMAdapterPuffin::adRequestErrorTypeForPFLoadError(uint64_t code) {
    const char* message = "No inventory.";
    switch (code) {
        case 0:
            message = "Internal error.";
            break;
        case 1:
            message = "Internet unavailable.";
            break;
        case 2:
            message = "Too many connections.";
            break;
        case 3:
            message = "Wrong orientation.";
            break;
        case 4:
            message = "Interstitial disabled.";
            break;
        case 5:
            message = "Network failure.";
            break;
        case 6:
            message = "No ad found.";
            break;
        case 7:
            message = "Session not started.";
            break;
        case 8:
            message = "Impression already visible.";
            break;
        case 10:
            message = "User cancellation.";
            break;
        case 11:
            message = "No location found.";
            break;
        case 16:
            message = "Error downloading asset.";
            break;
        case 21:
            message = "Video prefetching is not finished.";
            break;
        default:
            break;
    }
    return HRNMAdapterPuffinErrorWithDescription(message);
}

void HRNMAdapterPuffin::registerClass() {
    // One class answers to both mediation protocols. Which kind an instance serves depends on
    // which init method gives it a connector. The factory uses make_shared because the adapter
    // later passes shared_from_this to the manager.
    platform::runtime::registerClass(platform::runtime::Class{
        kClassName,
        [] { return std::make_shared<HRNMAdapterPuffin>(); },
        {HRNMAdNetworkAdapter::kProtocolName, HRNMRewardBasedVideoAdNetworkAdapter::kProtocolName},
        "",
        {HRNMAdNetworkAdapter::kInitWithHRNMAdNetworkConnector,
         HRNMAdNetworkAdapter::kGetBannerWithSize, HRNMAdNetworkAdapter::kGetInterstitial,
         HRNMAdNetworkAdapter::kStopBeingDelegate, HRNMAdNetworkAdapter::kIsBannerAnimationOK,
         HRNMAdNetworkAdapter::kPresentInterstitialFromRootViewController,
         HRNMRewardBasedVideoAdNetworkAdapter::kInitWithRewardBasedVideoAdNetworkConnector,
         HRNMRewardBasedVideoAdNetworkAdapter::kSetUp,
         HRNMRewardBasedVideoAdNetworkAdapter::kRequestRewardBasedVideoAd,
         HRNMRewardBasedVideoAdNetworkAdapter::kPresentRewardBasedVideoAdWithRootViewController},
        HRNMAdapterClassOperations<HRNMAdapterPuffin>()});
}

// ---- the adapter

std::optional<platform::Dictionary> HRNMAdapterPuffin::credentials() {
    // The rewarded connector is tried first, and the interstitial one only when that is unset or
    // gone. With neither alive there are no credentials, and nullopt is returned.
    if (auto connector = rewardbasedVideoAdConnector_.lock()) return connector->credentials();
    if (auto connector = interstitialConnector_.lock()) return connector->credentials();
    return std::nullopt;
}

// Works even without a connector: the result then has the default location and no id or signature,
// which the callers treat as missing credentials.
HRNMAdapterPuffin::Credentials HRNMAdapterPuffin::readCredentials() {
    Credentials read;
    read.location = kDefaultLocation;
    auto dictionary = credentials();
    if (!dictionary) return read;
    read.appId = credential(*dictionary, "appId");
    read.appSignature = credential(*dictionary, "appSignature");
    // Replaces the default only when the credentials hold a string under this key.
    if (auto location = credential(*dictionary, "adLocation")) read.location = *location;
    // Puffin cannot start without both: an empty one is as good as none.
    if (read.appId && read.appId->empty()) read.appId.reset();
    if (read.appSignature && read.appSignature->empty()) read.appSignature.reset();
    return read;
}

// Looks at the connectors in the same order as credentials(). The result is null when no connector
// is alive, or when its extras are of another type than this adapter's.
std::shared_ptr<HRNMPuffinExtras> HRNMAdapterPuffin::extras() {
    std::shared_ptr<HRNAdNetworkExtras> extras;
    if (auto connector = rewardbasedVideoAdConnector_.lock())
        extras = connector->networkExtras();
    else if (auto connector = interstitialConnector_.lock())
        extras = connector->networkExtras();
    return std::dynamic_pointer_cast<HRNMPuffinExtras>(extras);
}

void HRNMAdapterPuffin::initWithRewardBasedVideoAdNetworkConnector(
    const std::shared_ptr<HRNMRewardBasedVideoAdNetworkConnector>& connector) {
    rewardbasedVideoAdConnector_ = connector;
}

// Fails at once when the id or signature is missing. Otherwise the answer comes through
// didInitialize or from the start timeout, whichever is first.
void HRNMAdapterPuffin::setUp() {
    const Credentials read = readCredentials();
    puffinAdLocation_ = read.location;
    if (!read.appId || !read.appSignature) {
        if (auto connector = rewardbasedVideoAdConnector_.lock())
            connector->adapterDidFailToSetUpRewardBasedVideoAdWithError(
                this, HRNMAdapterPuffinErrorWithDescription(kMissingCredentials));
        return;
    }
    // Has to be reset before the manager is called: with Puffin already running, the manager calls
    // didInitialize from inside this call, and a flag still set would make the adapter drop that
    // answer.
    initialized_ = false;
    armStartTimeout(true);
    HRNMAdapterPuffinSingleton::sharedManager()->configureRewardBasedVideoAdWithAppID(
        *read.appId, *read.appSignature, read.location, shared_from_this());
}

void HRNMAdapterPuffin::requestRewardBasedVideoAd() {
    puffinAdLocation_ = readCredentials().location;
    // Set before the manager is called, because an ad that is already cached is reported from
    // inside that call, and didCacheRewardedVideo ignores it unless a load is waiting.
    loading_ = true;
    armStartTimeout(false);
    HRNMAdapterPuffinSingleton::sharedManager()->requestRewardBasedVideoForDelegate(
        shared_from_this(), puffinAdLocation_);
}

// Limits the wait for Puffin's start-up, not for an ad: no timer is made once Puffin is
// initialized, and one that fires after that does nothing. Set-up and load share the timer code,
// and forSetUp selects which failure is reported.
void HRNMAdapterPuffin::armStartTimeout(bool forSetUp) {
    if (HRNMAdapterPuffinSingleton::sharedManager()->isPuffinInitialized()) return;
    // Each timer remembers its own number. If one request takes 2 and the next takes 3, the first
    // timer finds 3 in loadToken_ and leaves the newer load alone. The set-up timer goes by
    // initialized_ instead.
    const uint64_t token = ++loadToken_;
    std::weak_ptr<HRNMAdapterPuffin> weak = weak_from_this();
    platform::Queue::main()->after(kStartTimeout, [weak, token, forSetUp] {
        auto self = weak.lock();
        if (!self || HRNMAdapterPuffinSingleton::sharedManager()->isPuffinInitialized()) return;
        auto connector = self->rewardbasedVideoAdConnector_.lock();
        if (!connector) return;
        if (forSetUp) {
            if (self->initialized_) return;
            self->initialized_ = true;  // answered: a late start-up is not a second answer
            connector->adapterDidFailToSetUpRewardBasedVideoAdWithError(
                self.get(), HRNMAdapterPuffinErrorWithDescription(
                                "Puffin failed to setup reward based video ad."));
        } else if (self->loading_ && self->loadToken_ == token) {
            // Cleared before the report, so a request made from inside the connector's callback
            // keeps its own loading state.
            self->loading_ = false;
            connector->adapterDidFailToLoadRewardBasedVideoAdwithError(
                self.get(), adRequestErrorTypeForPFLoadError(21));
        }
    });
}

void HRNMAdapterPuffin::presentRewardBasedVideoAdWithRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& /*rootViewController*/) {
    // Puffin refuses silently while another ad view is on screen.
    if (Puffin::isViewVisible()) {
        presentFailed(adRequestErrorTypeForPFLoadError(8));
        return;
    }
    // The flags are set up before the show because Puffin's callbacks are judged by them. A
    // failure that arrives while presenting_ is true and displayed_ is false counts as a failed
    // show, not a failed load.
    presenting_ = true;
    presentFailed_ = false;
    displayed_ = false;
    HRNMAdapterPuffinSingleton::sharedManager()->presentRewardBasedVideoAdForDelegate(
        shared_from_this());
}

void HRNMAdapterPuffin::initWithHRNMAdNetworkConnector(
    const std::shared_ptr<HRNMAdNetworkConnector>& connector) {
    interstitialConnector_ = connector;
}

// Answers with a failure at once, without calling Puffin.
void HRNMAdapterPuffin::getBannerWithSize(const HRNAdSize& /*adSize*/) {
    if (auto connector = interstitialConnector_.lock())
        connector->adapterDidFailAd(
            this, HRNMAdapterPuffinErrorWithDescription("Puffin Ads doesn't support banner ads."));
}

// The interstitial side has no separate set-up step, so this call checks the credentials, starts
// Puffin if needed and asks for the ad. Missing credentials end the request before the manager is
// involved.
void HRNMAdapterPuffin::getInterstitial() {
    const Credentials read = readCredentials();
    puffinAdLocation_ = read.location;
    if (!read.appId || !read.appSignature) {
        if (auto connector = interstitialConnector_.lock())
            connector->adapterDidFailAd(this,
                                        HRNMAdapterPuffinErrorWithDescription(kMissingCredentials));
        return;
    }
    // As for rewarded videos, this comes before the manager call, which may report a cached ad
    // before it returns.
    loading_ = true;
    HRNMAdapterPuffinSingleton::sharedManager()->configureInterstitialAdWithAppID(
        *read.appId, *read.appSignature, read.location, shared_from_this());
}

bool HRNMAdapterPuffin::isBannerAnimationOK(int64_t /*animationType*/) {
    return true;
}

void HRNMAdapterPuffin::presentInterstitialFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& /*rootViewController*/) {
    // The same check as for rewarded videos: the show ends as a dismiss, and the manager is not
    // told of it.
    if (Puffin::isViewVisible()) {
        presentFailed(adRequestErrorTypeForPFLoadError(8));
        return;
    }
    presenting_ = true;
    presentFailed_ = false;
    displayed_ = false;
    HRNMAdapterPuffinSingleton::sharedManager()->presentInterstitialAdForDelegate(
        shared_from_this());
}

// Only takes the adapter off the manager's lists; its connectors are kept.
void HRNMAdapterPuffin::stopBeingDelegate() {
    HRNMAdapterPuffinSingleton::sharedManager()->stopTrackingDelegate(this);
}

void HRNMAdapterPuffin::presentFailed(const platform::Error& error) {
    // The two flags work together: presenting_ off means a further failure is not taken for this
    // show's, and presentFailed_ on makes the next dismiss callback pass without a second report.
    presenting_ = false;
    presentFailed_ = true;
    // The loaded ad was used up without being shown: the show ends as a close (a dismiss), so
    // the application hears it and loads again. A load failure here would reach a waterfall
    // that is over.
    platform::log("Puffin could not show its ad: " + error.localizedDescription());
    if (auto connector = rewardbasedVideoAdConnector_.lock())
        connector->adapterDidCloseRewardBasedVideoAd(this);
    else if (auto connector = interstitialConnector_.lock())
        connector->adapterDidDismissInterstitial(this);
}

// The first success settles the set-up, and later calls are ignored. A failure leaves initialized_
// false, so a success that follows it is still reported.
void HRNMAdapterPuffin::didInitialize(bool success) {
    if (initialized_) return;
    auto connector = rewardbasedVideoAdConnector_.lock();
    if (success) {
        initialized_ = true;
        if (connector) connector->adapterDidSetUpRewardBasedVideoAd(this);
    } else {
        initialized_ = false;
        if (connector)
            connector->adapterDidFailToSetUpRewardBasedVideoAdWithError(
                this, HRNMAdapterPuffinErrorWithDescription(
                          "Puffin failed to setup reward based video ad."));
    }
}

void HRNMAdapterPuffin::didCacheInterstitial(const std::string& location) {
    // With automatic caching on, Puffin can report ads that were not asked for. Only a waiting
    // load for this adapter's current location is answered, and clearing loading_ at the end gives
    // one answer for each request.
    if (!loading_ || location != puffinAdLocation_) return;
    if (auto connector = interstitialConnector_.lock())
        connector->adapterDidReceiveInterstitial(this);
    loading_ = false;
}

void HRNMAdapterPuffin::didFailToLoadInterstitialWithError(const std::string& location,
                                                           uint64_t error) {
    // Puffin uses this one callback for failed loads and failed shows. Between the present call
    // and the display it ends the show through presentFailed; at other times it answers a waiting
    // load, or is dropped when there is none.
    if (location != puffinAdLocation_) return;
    if (presenting_ && !displayed_) {
        presentFailed(adRequestErrorTypeForPFLoadError(error));
        return;
    }
    if (!loading_) return;
    if (auto connector = interstitialConnector_.lock())
        connector->adapterDidFailAd(this, adRequestErrorTypeForPFLoadError(error));
    loading_ = false;
}

void HRNMAdapterPuffin::didDisplayInterstitial(const std::string& /*location*/) {
    // From here a failure for the same location can no longer be taken for a failed show.
    displayed_ = true;
    if (auto connector = interstitialConnector_.lock())
        connector->adapterWillPresentInterstitial(this);
}

void HRNMAdapterPuffin::didDismissInterstitial(const std::string& /*location*/) {
    presenting_ = false;
    // The exchange reads the flag and clears it in one step, so only one dismiss is swallowed.
    if (std::exchange(presentFailed_, false)) return;  // the failure was the answer
    if (auto connector = interstitialConnector_.lock())
        connector->adapterDidDismissInterstitial(this);
}

void HRNMAdapterPuffin::didClickInterstitial(const std::string& /*location*/) {
    // A click is reported together with leaving the application, in that order, to a connector
    // locked once for both.
    if (auto connector = interstitialConnector_.lock()) {
        connector->adapterDidGetAdClick(this);
        connector->adapterWillLeaveApplication(this);
    }
}

void HRNMAdapterPuffin::didCacheRewardedVideo(const std::string& location) {
    // The same two conditions as for interstitials, so an ad cached during set-up, before any
    // request, is not reported here. The later request finds it through hasRewardedVideo.
    if (!loading_ || location != puffinAdLocation_) return;
    if (auto connector = rewardbasedVideoAdConnector_.lock())
        connector->adapterDidReceiveRewardBasedVideoAd(this);
    loading_ = false;
}

void HRNMAdapterPuffin::didFailToLoadRewardedVideoWithError(const std::string& location,
                                                            uint64_t error) {
    if (location != puffinAdLocation_) return;
    // A failure before the display closes the show instead of failing a load, as for
    // interstitials.
    if (presenting_ && !displayed_) {
        presentFailed(adRequestErrorTypeForPFLoadError(error));
        return;
    }
    if (!loading_) return;
    if (auto connector = rewardbasedVideoAdConnector_.lock())
        connector->adapterDidFailToLoadRewardBasedVideoAdwithError(
            this, adRequestErrorTypeForPFLoadError(error));
    loading_ = false;
}

void HRNMAdapterPuffin::didDisplayRewardedVideo(const std::string& /*location*/) {
    displayed_ = true;
    if (auto connector = rewardbasedVideoAdConnector_.lock())
        connector->adapterDidStartPlayingRewardBasedVideoAd(this);
}

void HRNMAdapterPuffin::didDismissRewardedVideo(const std::string& /*location*/) {
    presenting_ = false;
    // After a failed show the connector has already had its close, so this one is not passed on.
    if (std::exchange(presentFailed_, false)) return;  // the failure was the answer
    if (auto connector = rewardbasedVideoAdConnector_.lock())
        connector->adapterDidCloseRewardBasedVideoAd(this);
}

void HRNMAdapterPuffin::didClickRewardedVideo(const std::string& /*location*/) {
    if (auto connector = rewardbasedVideoAdConnector_.lock()) {
        connector->adapterDidGetAdClick(this);
        connector->adapterWillLeaveApplication(this);
    }
}

void HRNMAdapterPuffin::didCompleteRewardedVideoWithReward(const std::string& /*location*/,
                                                           int32_t reward) {
    // The amount is Puffin's own number; a double holds an int32_t exactly, so 5 becomes 5.0.
    if (auto connector = rewardbasedVideoAdConnector_.lock())
        connector->adapterDidRewardUserWithReward(
            this, std::make_shared<const HRNAdReward>("", static_cast<double>(reward)));
}

// ---- the weak reference

bool HRNMAdapterPuffinWeakReference::setContainsObject(
    const std::vector<HRNMAdapterPuffinWeakReference>& set,
    const HRNMAdapterPuffin* object) {
    // Compares identities only and does not lock the weak references, so the search keeps no
    // adapter alive.
    return std::any_of(set.begin(), set.end(),
                       [object](const auto& entry) { return entry.uniqueID() == object; });
}

// ---- the singleton

std::shared_ptr<HRNMAdapterPuffinSingleton> HRNMAdapterPuffinSingleton::sharedManager() {
    // Lives as long as the process: Puffin's workers may still call it while the process exits.
    static const auto* manager = new std::shared_ptr<HRNMAdapterPuffinSingleton>(
        std::make_shared<HRNMAdapterPuffinSingleton>());
    return *manager;
}

bool HRNMAdapterPuffinSingleton::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool HRNMAdapterPuffinSingleton::isPuffinInitialized() const {
    // Read under the lock because the value is written from Puffin's callback. The answer is a
    // snapshot and may be out of date once the lock is released.
    std::lock_guard lock(mutex_);
    return isPuffinInitialized_;
}

std::string HRNMAdapterPuffinSingleton::puffinAdLocation() const {
    // Returns a copy made under the lock. This is the location last configured or requested by any
    // adapter; a show uses the adapter's own instead.
    std::lock_guard lock(mutex_);
    return puffinAdLocation_;
}

// Starts Puffin at most once. Later calls return true whatever id and signature they bring, so the
// first usable pair stays in force. An empty one gives false and leaves the manager free to start
// later.
bool HRNMAdapterPuffinSingleton::startWithAppId(const std::string& appId,
                                                const std::string& appSignature) {
    {
        std::lock_guard lock(mutex_);
        if (started_) return true;
        if (appId.empty() || appSignature.empty()) return false;
        // Claimed under the lock so that two callers cannot both start Puffin. The start itself
        // runs after the lock is released, so a callback from inside it can take mutex_.
        started_ = true;
    }
    Puffin::startWithAppIdAppSignatureDelegate(appId, appSignature, sharedManager());
    Puffin::setMediationWithVersion(kPuffinMediationHeron, HRNMAdapterPuffin::adapterVersion());
    return true;
}

void HRNMAdapterPuffinSingleton::applyExtras(const std::shared_ptr<HRNMAdapterPuffin>& delegate) {
    auto extras = delegate->extras();
    // Both parts are needed: a framework of 0, or one without a version, is not passed on.
    if (extras && extras->frameworkVersion && extras->framework != 0)
        Puffin::setFrameworkWithVersion(extras->framework, *extras->frameworkVersion);
}

void HRNMAdapterPuffinSingleton::configureRewardBasedVideoAdWithAppID(
    const std::string& appId,
    const std::string& appSignature,
    const std::string& location,
    const std::shared_ptr<HRNMAdapterPuffin>& delegate) {
    bool initialized;
    {
        std::lock_guard lock(mutex_);
        puffinAdLocation_ = location;
        // An adapter set up twice is listed once; a second entry would make it hear each answer
        // twice.
        if (!HRNMAdapterPuffinWeakReference::setContainsObject(rewardbasedVideoDelegates_,
                                                               delegate.get()))
            rewardbasedVideoDelegates_.emplace_back(delegate);
        // Read under the same lock that covers the listing. If didInitialize takes the lock later,
        // its snapshot includes this adapter; if it took it earlier with a success, the flag is
        // already true and the adapter is told directly below. Either way the success is not
        // missed.
        initialized = isPuffinInitialized_;
    }
    applyExtras(delegate);
    if (initialized)
        delegate->didInitialize(true);
    else
        startWithAppId(appId, appSignature);
    Puffin::setAutoCacheAds(true);
    // Starts caching during set-up, so that a later request may find the ad ready.
    Puffin::cacheRewardedVideo(location);
}

void HRNMAdapterPuffinSingleton::configureInterstitialAdWithAppID(
    const std::string& appId,
    const std::string& appSignature,
    const std::string& location,
    const std::shared_ptr<HRNMAdapterPuffin>& delegate) {
    bool initialized;
    {
        std::lock_guard lock(mutex_);
        puffinAdLocation_ = location;
        // Added for each request without a check for duplicates, since answerInterstitials takes
        // entries off the list as it answers them.
        interstitialDelegates_.emplace_back(delegate);
        initialized = isPuffinInitialized_;
    }
    applyExtras(delegate);
    if (!initialized) startWithAppId(appId, appSignature);
    Puffin::setAutoCacheAds(true);
    // A ready ad is reported straight to the adapter, and its entry stays listed until the next
    // answer for that location. The adapter's cleared loading_ flag makes it ignore that answer
    // unless it has asked again.
    if (Puffin::hasInterstitial(location))
        delegate->didCacheInterstitial(location);
    else
        Puffin::cacheInterstitial(location);
}

// Does not list the adapter: a later answer reaches it only if
// configureRewardBasedVideoAdWithAppID listed it before.
void HRNMAdapterPuffinSingleton::requestRewardBasedVideoForDelegate(
    const std::shared_ptr<HRNMAdapterPuffin>& delegate,
    const std::string& location) {
    {
        std::lock_guard lock(mutex_);
        puffinAdLocation_ = location;
    }
    if (Puffin::hasRewardedVideo(location))
        delegate->didCacheRewardedVideo(location);
    else
        Puffin::cacheRewardedVideo(location);
}

void HRNMAdapterPuffinSingleton::presentRewardBasedVideoAdForDelegate(
    const std::shared_ptr<HRNMAdapterPuffin>& delegate) {
    {
        std::lock_guard lock(mutex_);
        // Set before the show, because display, click, reward and dismiss callbacks are sent to
        // this adapter alone. The reference is weak, so an adapter destroyed during its show just
        // stops hearing them.
        currentShowingDelegate_ = delegate;
    }
    Puffin::showRewardedVideo(delegate->puffinAdLocation());
}

void HRNMAdapterPuffinSingleton::presentInterstitialAdForDelegate(
    const std::shared_ptr<HRNMAdapterPuffin>& delegate) {
    {
        std::lock_guard lock(mutex_);
        // Both kinds of show share this one field, so a new show of either kind takes over the
        // callbacks.
        currentShowingDelegate_ = delegate;
    }
    Puffin::showInterstitial(delegate->puffinAdLocation());
}

void HRNMAdapterPuffinSingleton::stopTrackingDelegate(const HRNMAdapterPuffin* delegate) {
    std::lock_guard lock(mutex_);
    auto drop = [delegate](std::vector<HRNMAdapterPuffinWeakReference>& list) {
        auto it = std::find_if(list.begin(), list.end(), [delegate](const auto& entry) {
            return entry.uniqueID() == delegate;
        });
        if (it == list.end()) return false;
        // The erase invalidates the iterator, so the search ends here: a call removes one entry.
        list.erase(it);
        return true;
    };
    // The rewarded list is searched only when the interstitial list had no entry for this adapter.
    // currentShowingDelegate_ is not touched, so a show under way still reaches the adapter while
    // it lives.
    if (!drop(interstitialDelegates_)) drop(rewardbasedVideoDelegates_);
}

std::shared_ptr<HRNMAdapterPuffin> HRNMAdapterPuffinSingleton::currentShowingDelegate() const {
    std::lock_guard lock(mutex_);
    // Returns a strong pointer, so the adapter outlives the callback it is about to get.
    return currentShowingDelegate_.lock();
}

void HRNMAdapterPuffinSingleton::didInitialize(bool success) {
    std::vector<HRNMAdapterPuffinWeakReference> snapshot;
    {
        std::lock_guard lock(mutex_);
        // Stored before the adapters are told, so a request made from inside their callbacks
        // already sees Puffin as initialized and sets no start timeout.
        isPuffinInitialized_ = success;
        // Copied so that the adapters are called without the lock, which they may need again
        // through the manager. Interstitial adapters are not told, as they wait only for their ad.
        snapshot = rewardbasedVideoDelegates_;
    }
    for (const auto& entry : snapshot)
        if (auto adapter = entry.weakObject()) adapter->didInitialize(success);
}

// Gives one load result to the interstitial adapters waiting at this location and takes them off
// the list. Entries for other locations stay, and those whose adapter is gone are removed on the
// way.
void HRNMAdapterPuffinSingleton::answerInterstitials(const std::string& location,
                                                     std::function<void(HRNMAdapterPuffin&)> call) {
    std::vector<std::weak_ptr<HRNMAdapterPuffin>> recipients;
    std::shared_ptr<HRNMAdapterPuffin> showing;
    {
        std::lock_guard lock(mutex_);
        showing = showingAt(location);
        // Walks backwards so that erasing is simple: erase returns the position after the removed
        // entry, and the next decrement reaches the one not yet seen. With A, B and C all
        // matching, they are collected as C, B, A.
        for (auto it = interstitialDelegates_.end(); it != interstitialDelegates_.begin();) {
            --it;
            auto adapter = it->weakObject();
            if (adapter && adapter->puffinAdLocation() != location) continue;
            // The adapter being shown is left out here because it gets its call directly below;
            // its entry is still erased.
            if (adapter && adapter != showing) recipients.push_back(adapter);
            it = interstitialDelegates_.erase(it);
        }
    }
    // A failure of the ad being shown ends its show: heard at once, before the show's dismiss,
    // which Puffin sends right after it on this thread.
    if (showing) call(*showing);
    for (auto& adapter : recipients)
        onMain(adapter, call);
}

void HRNMAdapterPuffinSingleton::answerRewardedVideos(
    const std::string& location,
    std::function<void(HRNMAdapterPuffin&)> call) {
    std::vector<std::weak_ptr<HRNMAdapterPuffin>> recipients;
    std::shared_ptr<HRNMAdapterPuffin> showing;
    {
        std::lock_guard lock(mutex_);
        showing = showingAt(location);
        // Nothing is erased and the location is not checked: a rewarded adapter stays listed for
        // further requests until it stops, and decides by its own location and flags whether the
        // answer is for it.
        for (const auto& entry : rewardbasedVideoDelegates_)
            if (auto adapter = entry.weakObject(); adapter && adapter != showing)
                recipients.push_back(adapter);
    }
    if (showing) call(*showing);  // as for interstitials
    for (auto& adapter : recipients)
        onMain(adapter, call);
}

std::shared_ptr<HRNMAdapterPuffin> HRNMAdapterPuffinSingleton::showingAt(
    const std::string& location) const {
    // Takes no lock itself, so it has to be called with mutex_ held. An adapter whose show has
    // failed or been dismissed is no longer presenting and gives null.
    auto showing = currentShowingDelegate_.lock();
    if (showing && showing->presenting() && showing->puffinAdLocation() == location) return showing;
    return nullptr;
}

void HRNMAdapterPuffinSingleton::didCacheInterstitial(const std::string& location) {
    // The lambda copies location because it may run later on the main queue, when the caller's
    // string may be gone.
    answerInterstitials(location,
                        [location](HRNMAdapterPuffin& a) { a.didCacheInterstitial(location); });
}

void HRNMAdapterPuffinSingleton::didFailToLoadInterstitialWithError(const std::string& location,
                                                                    uint64_t error) {
    // For example, error 6 before the display makes the shown adapter log "No ad found." and end
    // its show, while an adapter waiting for a load at the same location gets it as a load
    // failure.
    answerInterstitials(location, [location, error](HRNMAdapterPuffin& a) {
        a.didFailToLoadInterstitialWithError(location, error);
    });
}

void HRNMAdapterPuffinSingleton::didCacheRewardedVideo(const std::string& location) {
    answerRewardedVideos(location,
                         [location](HRNMAdapterPuffin& a) { a.didCacheRewardedVideo(location); });
}

void HRNMAdapterPuffinSingleton::didFailToLoadRewardedVideoWithError(const std::string& location,
                                                                     uint64_t error) {
    // The error code is copied along with the location, for the same reason as above: waiting
    // adapters hear of it only later.
    answerRewardedVideos(location, [location, error](HRNMAdapterPuffin& a) {
        a.didFailToLoadRewardedVideoWithError(location, error);
    });
}

void HRNMAdapterPuffinSingleton::didDisplayInterstitial(const std::string& location) {
    // Show events are passed on directly, in Puffin's own order and without going through the main
    // queue. With no adapter left the event is dropped.
    if (auto adapter = currentShowingDelegate()) adapter->didDisplayInterstitial(location);
}
void HRNMAdapterPuffinSingleton::didDismissInterstitial(const std::string& location) {
    if (auto adapter = currentShowingDelegate()) adapter->didDismissInterstitial(location);
}
void HRNMAdapterPuffinSingleton::didClickInterstitial(const std::string& location) {
    if (auto adapter = currentShowingDelegate()) adapter->didClickInterstitial(location);
}
void HRNMAdapterPuffinSingleton::didDisplayRewardedVideo(const std::string& location) {
    if (auto adapter = currentShowingDelegate()) adapter->didDisplayRewardedVideo(location);
}
void HRNMAdapterPuffinSingleton::didDismissRewardedVideo(const std::string& location) {
    if (auto adapter = currentShowingDelegate()) adapter->didDismissRewardedVideo(location);
}
void HRNMAdapterPuffinSingleton::didClickRewardedVideo(const std::string& location) {
    if (auto adapter = currentShowingDelegate()) adapter->didClickRewardedVideo(location);
}
void HRNMAdapterPuffinSingleton::didCompleteRewardedVideoWithReward(const std::string& location,
                                                                    int32_t reward) {
    // The reward goes to the adapter shown last, and its location is not compared with the
    // adapter's.
    if (auto adapter = currentShowingDelegate())
        adapter->didCompleteRewardedVideoWithReward(location, reward);
}
