/*
 * Takes a full-screen ad from load to a single presentation on top of a slot. A load goes to the
 * slot already held, else to a preloaded one from the cache, else to a new one; the slot then
 * reports back through the delegate interfaces implemented here, and most events are passed on to
 * the weakly held delegate. Presenting runs through its refusals first and counts the impression
 * after them. A presentation that was attempted sets hasBeenUsed_, and from then on
 * slotShouldLoadRequestError turns loads down.
 */
#include "ads/formats/HRNInterstitial.h"

#include <cmath>

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNCSI.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSignals.h"
#include "ads/mediation/HRNMAdapterHeronAds.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/presentation/HRNInterstitialCache.h"
#include "ads/rendering/presentation/HRNTransparentOverlayPresenter.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNMobileAdsAdditions.h"
#include "ads/rendering/views/HRNOrientation.h"
#include "ads/rendering/views/HRNViewUtilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Window.h"

HRNInterstitial::HRNInterstitial(std::string adUnitID) : adUnitID_(std::move(adUnitID)) {}

std::shared_ptr<HRNInterstitial> HRNInterstitial::create(std::string adUnitID) {
    return std::make_shared<HRNInterstitial>(std::move(adUnitID));
}

// The slot is shared and may outlive this object, so its pending work is cancelled here instead of
// being left to the slot's own end. Without a load there is no slot and nothing to undo.
HRNInterstitial::~HRNInterstitial() {
    if (!slot_) return;
    slot_->finishViewabilityReporting();
    if (slot_->adView()) slot_->adView()->setViewController({});
    slot_->cancelPendingAndFutureActions();
}

void HRNInterstitial::setAdUnitID(std::string adUnitID) {
    adUnitID_ = std::move(adUnitID);
    // The slot is given its own ad unit ID, so a change after it exists has to be passed on;
    // before that, adoptSlot hands over the current one.
    if (slot_) slot_->setAdUnitID(adUnitID_);
}

void HRNInterstitial::toDelegate(
    std::function<void(HRNInterstitialDelegate&, const std::shared_ptr<HRNInterstitial>&)> call) {
    // The queued block holds no strong reference, so a waiting callback does not prolong the
    // interstitial's life. The delegate is looked up when the block runs: one set or cleared in
    // the meantime is respected.
    std::weak_ptr<HRNInterstitial> weakSelf = weak_from_this();
    HRNDispatchToMainThread([weakSelf, call = std::move(call)] {
        auto self = weakSelf.lock();
        auto delegate = self ? self->delegate() : nullptr;
        if (delegate) call(*delegate, self);
    });
}

void HRNInterstitial::loadRequest(const std::shared_ptr<HRNRequest>& request) {
    // Copied before the hop to the main queue, so the load uses the request as it was at the call.
    // A null request travels on as null.
    std::shared_ptr<HRNRequest> copy = request ? request->copy() : nullptr;
    std::weak_ptr<HRNInterstitial> weakSelf = weak_from_this();
    platform::Queue::main()->async([weakSelf, copy] {
        if (auto self = weakSelf.lock()) self->loadCopiedRequest(copy);
    });
}

void HRNInterstitial::loadCopiedRequest(const std::shared_ptr<HRNRequest>& request) {
    // Once a slot is held it takes the later loads too, so the pool is asked only while there is
    // none.
    if (slot_) {
        slot_->loadRequest(request);
        return;
    }
    if (HRNSettingBoolValue("hads:interstitial_ad_pool:enabled")) {
        // A miss in the pool falls through to a slot of our own below.
        if (auto entry = HRNInterstitialCache::sharedInstance()->cacheEntryForRequestAdUnitID(
                request, adUnitID_)) {
            loadSlotFromCacheEntry(entry);
            return;
        }
    }
    createSlot();
    slot_->loadRequest(request);
}

void HRNInterstitial::loadSlotFromCacheEntry(
    const std::shared_ptr<HRNInterstitialCacheEntry>& entry) {
    // The slot needs its delegates and placement before the entry is told that it moved, so that
    // events from then on arrive here.
    adoptSlot(entry->slot());
    entry->slotDidMoveToPlacement();
    viewController_ = HRNInterstitialViewController::create(slot_);
    // The preloaded slot may have finished before this object became its delegate, so the outcome
    // is replayed through the ordinary handlers. An error wins over loaded; with neither, nothing
    // is reported here.
    if (auto error = entry->error())
        slotDidFailToLoadAdContentWithError(*slot_, *error);
    else if (entry->loaded())
        slotFinishedLoadingAdContent(*slot_);
}

void HRNInterstitial::adoptSlot(const std::shared_ptr<HRNSlot>& slot) {
    slot_ = slot;
    // Needs an owning shared_ptr: shared_from_this throws when there is none, so a slot cannot be
    // adopted from the constructor or for an object on the stack.
    auto self = shared_from_this();
    slot_->setSlotDelegate(self);
    slot_->setAdEventDelegate(self);
    slot_->setAdLoadDelegate(self);
    slot_->setAdResponseDelegate(self);
    slot_->setPlacementObject(self);
    slot_->setAdUnitID(adUnitID_);
}

void HRNInterstitial::createSlot() {
    // A second call keeps the slot, its view and the view controller as they are.
    if (slot_) return;
    auto slot = HRNSlot::create(HRNDevice::sharedInstance()->standardizedPortraitScreenBounds());
    adoptSlot(slot);
    if (auto adView = slot->adView()) {
        adView->configureAsInterstitialAdView();
        adView->setRewardBasedVideoAdHMSGHandlerDelegate(weak_from_this());
    }
    viewController_ = HRNInterstitialViewController::create(slot);
}

void HRNInterstitial::cancel() {
    if (slot_) slot_->cancelPendingAndFutureActions();
}

bool HRNInterstitial::isReady() const {
    return slot_ && slot_->state() == 6;
}

bool HRNInterstitial::canFitAdSizeInWindowSizeWithThreshold(platform::ui::Size ad,
                                                            platform::ui::Size window,
                                                            double threshold) {
    // The comparison is strict, so with a threshold of 0 even equal sizes do not match. The ad may
    // also fit turned by a quarter: 320x480 in a 480x320 window with threshold 1 fails the first
    // pair (160 apart) and passes the second (0 and 0).
    const auto close = [threshold](double a, double b) { return std::fabs(a - b) < threshold; };
    return (close(window.width, ad.width) && close(window.height, ad.height)) ||
           (close(window.height, ad.width) && close(window.width, ad.height));
}

namespace {

// Whether presenting the controller over `root` would bring it on screen now: a transparent ad
// is laid into the root's window (or the main window), any other is presented by the root.
bool presentationCanReachScreen(HRNInterstitialViewController& controller,
                                const std::shared_ptr<platform::ui::ViewController>& root) {
    // An overlay needs just a window to be laid into, so a root that is busy presenting another
    // screen does not rule it out.
    if (std::dynamic_pointer_cast<HRNTransparentOverlayPresenter>(controller.presenter()))
        return (root->isViewLoaded() && root->view()->window()) ||
               HRNApplication::sharedInstance()->mainWindow();
    return root->canPresentViewController();
}

}  // namespace

// Two separate tests, chosen by split screen: without it the ad's orientations must be supported,
// with it the ad's size must match the window. A missing ad passes both, since readiness is
// checked by isReady.
bool HRNInterstitial::canPresentFullScreen() {
    auto ad = slot_ ? slot_->ad() : nullptr;
    const bool splitScreen = HRNIsSplitScreenEnabled();
    if (!splitScreen && HRNViewControllerOnlySupportsApplicationOrientation() && ad &&
        slot_->adView() &&
        !hrn_supportsOrientations(*slot_->adView(), ad->supportedOrientations())) {
        HRNLogger::sharedInstance()->logPublicMessage(
            "Ad cannot be presented. Application does not support the ad's orientation.");
        return false;
    }
    if (!splitScreen || !ad) return true;
    // Split screen: an ad of the SDK's own must about fill the window it is shown in.
    if (slot_->adNetworkClassName() != std::optional<std::string>(HRNMAdapterHeronAds::kClassName))
        return true;
    const auto size = ad->size();
    // An ad with practically no width or height gives nothing to compare, so it is let through.
    if (size.width < 0.01 || size.height < 0.01) return true;
    auto window = HRNApplication::sharedInstance()->mainWindow();
    const platform::ui::Size windowSize = window ? window->bounds().size : platform::ui::Size();
    if (canFitAdSizeInWindowSizeWithThreshold(size, windowSize, ad->croppedContentThreshold()))
        return true;
    HRNLogger::sharedInstance()->logPublicMessage(
        "The interstitial size differs from the current window size.");
    return false;
}

void HRNInterstitial::presentFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& root) {
    // A show that ends at once (a network that cannot show dismisses inside the call) may have
    // the application let this interstitial go from its delegate: it lives to the call's end.
    const auto keptAlive = weak_from_this().lock();
    // Made on each call, before it is known whether it is needed, and kept:
    // slotShouldLoadRequestError hands the same error to a later load that it refuses.
    alreadyUsedError_ = HRNRequestError::errorWithCodeRequest(
        kHRNErrorInterstitialAlreadyUsed, slot_ ? slot_->loadingRequest().get() : nullptr);
    auto logger = HRNLogger::sharedInstance();
    // A used or unready interstitial is only logged. The delegate hears
    // interstitialDidFailToPresentScreen from the two refusals further down that call
    // adPresentationDidFail.
    if (hasBeenUsed_) {
        logger->logPublicMessage(alreadyUsedError_->localizedDescription());
        return;
    }
    if (!isReady()) {
        logger->logPublicMessage("Cannot present interstitial. It is not ready.");
        return;
    }
    if (!canPresentFullScreen()) {
        adPresentationDidFail();
        return;
    }
    HRNCSI::sharedInstance()->recordTimestampForLabel("native:view_show");
    if (slot_->isMediating()) {
        // A mediated network shows its interstitial itself.
        slot_->presentMediatedInterstitialFromRootViewController(root);
        // Written after the call, in which the application may have dropped its last reference;
        // keptAlive is what keeps this member valid.
        hasBeenUsed_ = true;
        return;
    }
    // A local reference, because slotDidDismissScreen resets viewController_ and may run while the
    // presentation below is still on the stack.
    auto controller = viewController_;
    if (!controller) return;
    if (slot_->adView()) slot_->adView()->setDelegate({});
    controller->setSlot(slot_);
    const uint64_t wanted = slot_->ad() ? slot_->ad()->supportedOrientations() : 0;
    // A controller without orientations takes the ad's, even 0. One that has some changes only for
    // a specific wish: holding 2, it stays at 2 for a wanted 0 or 30, and becomes 8 for a wanted 8
    // unless its own value overrides the locked orientation.
    if (!controller->adOrientations())
        controller->setAdOrientations(wanted);
    else if (wanted != 0 && wanted != 30 && !controller->adOrientationsOverridesLockedOrientation())
        controller->setAdOrientations(wanted);

    if (!root) {
        // Nothing to present from: the controller says so, and the ad stays ready.
        controller->presentFromViewController(root, nullptr);
        return;
    }
    // A presentation that cannot reach the screen now (the game's controller presents another
    // screen, or its view is out of the window) is refused before anything is told or counted:
    // the ad stays ready.
    if (!presentationCanReachScreen(*controller, root)) {
        adPresentationDidFail();
        return;
    }
    // Comes after the last refusal, so a refused presentation counts no impression. An exception
    // further down does not take it back.
    slot_->didMakeAdImpression();
    // The intermission begins here, which tells the delegate that the screen will be taken. An
    // exception out of it (a delegate's, say) is logged, and the show goes on as if it returned.
    try {
        controller->presentFromViewController(root, nullptr);
    } catch (const std::exception& exception) {
        logPresentationException(exception.what());
    } catch (...) {
        logPresentationException("unknown exception");
    }
    // An overlay laid into a window may have no presenting controller, so a loaded view that is in
    // a window counts as shown too.
    const bool shown = controller->presentingViewController() != nullptr ||
                       (controller->isViewLoaded() && controller->view()->window());
    // Should it still not have come on screen, the screen is given back with its callbacks.
    if (!shown && controller->intermission()) controller->relinquishScreenWithCompletion(nullptr);
    // Reached whether the presentation succeeded, threw or did not come on screen: in each case
    // the ad is spent. The reward flags start over for this showing.
    viewController_.reset();
    hasBeenUsed_ = true;
    videoStarted_ = false;
    rewardGranted_ = false;
}

void HRNInterstitial::logPresentationException(const std::string& what) {
    // The stack where it was caught: the thrower's frames have been unwound by then.
    std::string trace = "(";
    for (const auto& symbol : HRNSignalsCallStackSymbols())
        trace += "\n    " + symbol;
    trace += "\n)";
    HRNLogger::sharedInstance()->logPublicMessage(
        "Presenting the interstitial threw exception: " + what + " with trace: " + trace);
}

// Queued even when already on the main thread, so a delegate that presents from there gets the
// refusal after its call has returned, not inside it.
void HRNInterstitial::adPresentationDidFail() {
    std::weak_ptr<HRNInterstitial> weakSelf = weak_from_this();
    platform::Queue::main()->async([weakSelf] {
        auto self = weakSelf.lock();
        auto delegate = self ? self->delegate() : nullptr;
        if (delegate) delegate->interstitialDidFailToPresentScreen(self);
    });
}

// ---- The slot's questions and events ----

std::optional<bool> HRNInterstitial::slotShouldLoadRequestError(
    HRNSlot& slot,
    const HRNRequest&,
    std::optional<platform::Error>* error) {
    if (!hasBeenUsed_) return true;
    // A used interstitial refuses with its own code, presented or only marked used.
    if (!alreadyUsedError_)
        alreadyUsedError_ = HRNRequestError::errorWithCodeRequest(kHRNErrorInterstitialAlreadyUsed,
                                                                  slot.loadingRequest().get());
    // The caller may pass no place for the error; the refusal is logged either way.
    if (error) *error = alreadyUsedError_->error();
    HRNLogger::sharedInstance()->logPublicMessage(alreadyUsedError_->localizedDescription());
    return false;
}

std::optional<platform::Dictionary> HRNInterstitial::coordinatesOfContentInScreen(
    const platform::ui::Screen& screen) {
    if (!slot_ || !slot_->adView()) return std::nullopt;
    return HRNViewUtilities::positionOfViewInScreen(*slot_->adView(), screen);
}

std::optional<bool> HRNInterstitial::slotShouldChangeAudioSessionCategoryTo(
    HRNSlot&,
    const std::string& category) {
    // Asked directly and not through toDelegate, because the slot waits for the answer. Without a
    // delegate, or with one that does not answer, the change is allowed; only an explicit false
    // prevents it.
    auto listener = delegate();
    if (!listener) return true;
    return listener->adShouldChangeAudioSessionToCategory(shared_from_this(), category)
        .value_or(true);
}

void HRNInterstitial::slotDidReceiveAdClick(HRNSlot&) {
    // The click interface is not a base of HRNInterstitialDelegate, so this cast looks across the
    // delegate's actual type. It gives null when the delegate is gone or has not adopted the
    // interface.
    auto listener = std::dynamic_pointer_cast<HRNInterstitialAdClickDelegate>(delegate());
    if (listener) listener->interstitialDidReceiveAdClick(shared_from_this());
}

void HRNInterstitial::slotFinishedLoadingAdContent(HRNSlot&) {
    toDelegate([](HRNInterstitialDelegate& d, const std::shared_ptr<HRNInterstitial>& self) {
        d.interstitialDidReceiveAd(self);
    });
}

void HRNInterstitial::slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) {
    // The error is captured by value, since the block may run after the caller's reference has
    // ended.
    toDelegate([error](HRNInterstitialDelegate& d, const std::shared_ptr<HRNInterstitial>& self) {
        d.interstitialDidFailToReceiveAdWithError(self, error);
    });
}

void HRNInterstitial::slotWillPresentScreen(HRNSlot&) {
    toDelegate([](HRNInterstitialDelegate& d, const std::shared_ptr<HRNInterstitial>& self) {
        d.interstitialWillPresentScreen(self);
    });
}

void HRNInterstitial::slotWillDismissScreen(HRNSlot&) {
    toDelegate([](HRNInterstitialDelegate& d, const std::shared_ptr<HRNInterstitial>& self) {
        d.interstitialWillDismissScreen(self);
    });
}

void HRNInterstitial::slotDidDismissScreen(HRNSlot& slot) {
    // Viewability reporting is closed while the slot is still valid. The delegate comes last,
    // because it may release this interstitial in its callback.
    slot.finishViewabilityReporting();
    slot.invalidate();
    viewController_.reset();
    toDelegate([](HRNInterstitialDelegate& d, const std::shared_ptr<HRNInterstitial>& self) {
        d.interstitialDidDismissScreen(self);
    });
}

void HRNInterstitial::slotWillLeaveApplication(HRNSlot&) {
    toDelegate([](HRNInterstitialDelegate& d, const std::shared_ptr<HRNInterstitial>& self) {
        d.interstitialWillLeaveApplication(self);
    });
}

bool HRNInterstitial::slotShouldProcessAdResponseError(HRNSlot& slot,
                                                       const std::shared_ptr<HRNAd>& ad,
                                                       std::optional<platform::Error>* error) {
    return HRNInterstitialAdFitsOrientations(slot, ad, error);
}

bool HRNInterstitial::slotShouldProcessMediatedAdResponseError(HRNSlot&,
                                                               const std::shared_ptr<HRNAd>& ad,
                                                               std::optional<platform::Error>*) {
    // A mediated response is accepted without the orientation test. Becoming the ad's mediation
    // delegate lets this object name the connector class through connectorClassForAd.
    if (ad) ad->setMediationDelegate(weak_from_this());
    return true;
}

// ---- The page's reward messages ----

void HRNInterstitial::rewardBasedVideoAdHMSGHandlerDidReceiveStartVideoNotification(
    HRNRewardBasedVideoAdHMSGHandler&) {
    // Set even when nobody listens, so that a reward message that follows is still accepted.
    videoStarted_ = true;
    auto listener =
        std::dynamic_pointer_cast<HRNInterstitialRewardBasedVideoAdDelegate>(delegate());
    if (listener) listener->interstitialDidStartPlayingRewardBasedVideoAd(shared_from_this());
}

void HRNInterstitial::rewardBasedVideoAdHMSGHandlerDidReceiveRewardNotificationWithRewardItem(
    HRNRewardBasedVideoAdHMSGHandler&,
    const std::shared_ptr<const HRNAdReward>& reward) {
    // One reward per shown ad, and only for a video that started: a page cannot grant again
    // and again, nor before its video.
    if (!videoStarted_ || rewardGranted_ || !reward) return;
    // Marked before the delegate is called, so a second message arriving during the callback is
    // refused. The sequence reward, start, reward, reward leads to one callback, for the second
    // reward.
    rewardGranted_ = true;
    auto listener =
        std::dynamic_pointer_cast<HRNInterstitialRewardBasedVideoAdDelegate>(delegate());
    if (listener) listener->interstitialDidRewardUserWithReward(shared_from_this(), reward);
}
