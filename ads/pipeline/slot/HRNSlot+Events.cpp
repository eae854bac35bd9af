// The slot's events: responses routed by their kind, ad view and presentation events turned
// into delegate calls, the page's volume report, content-size, impression and orientation
// changes.

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNMobileAds.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNCSITimeRecorder.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/ui/Application.h"

namespace {

// The status-bar orientation's change, the platform's
// device::kStatusBarOrientationDidChangeNotification: posted each time the interface turns (a
// turn of the device turns it when the top screen lets it).
constexpr const char* kStatusBarOrientationDidChange =
    "ApplicationDidChangeStatusBarOrientationNotification";

}  // namespace

// A null ad returns before anything changes. An ad of an unlisted type still goes through
// willProcessAd, so the previous ad's viewability reporting and swipe state end even though no
// handler runs for the new one.
void HRNSlot::processAdResponse(const std::shared_ptr<HRNAd>& ad) {
    if (!ad) return;
    const int64_t type = ad->responseType();
    // HTML and custom rendering answers close the two timings that were running and open the next
    // one. Native and mediation answers leave the recorder untouched here, and a slot without a
    // recorder skips the step.
    if ((type == kHRNAdResponseTypeHTML || type == kHRNAdResponseTypeCustomRendering) &&
        adLoadActionTimeRecorder_) {
        adLoadActionTimeRecorder_->endTimingVariableWithName("arf_ios");
        adLoadActionTimeRecorder_->endTimingVariableWithName("nwl_ios");
        adLoadActionTimeRecorder_->startTimingVariableWithName("awr_ios");
    }
    // Has to come before the handlers: they can start reporting and swipe checks for the new ad,
    // which this call would stop again if it ran after them.
    willProcessAd();
    switch (type) {
        case kHRNAdResponseTypeHTML:
        case kHRNAdResponseTypeNative:
            processStandardAdResponse(ad);
            break;
        case kHRNAdResponseTypeMediation:
            processMediationAdResponse(ad);
            break;
        case kHRNAdResponseTypeCustomRendering:
            processCustomRenderingAdResponse(ad);
            break;
        default:
            break;
    }
}

// Ends what the previous ad set going, including the checker that adFinishedLoadingContent
// schedules. The checker is unscheduled before the swipe is disabled and the store controller
// released, so it is not left scheduled while they go away.
void HRNSlot::willProcessAd() {
    finishViewabilityReporting();
    unscheduleSwipeToViewControllerChecker();
    disableSwipeToViewController();
    swipeableStoreProductViewController_.reset();
}

void HRNSlot::adFailedToReceiveContentWithError(const platform::Error& error) {
    if (auto delegate = adLoadDelegate())
        delegate->slotDidFailToLoadAdContentWithError(*this, error);
}

// The load delegate is told last, so when it hears of the finished load the impression monitoring
// has been started. The swipe checker is scheduled only for an ad that carries swipe
// configurations, and willProcessAd unschedules it at the next answer.
void HRNSlot::adFinishedLoadingContent() {
    if (ad_ && ad_->swipeToViewControllerConfigurations()) scheduleSwipeToViewControllerChecker();
    startImpressionMonitoring();
    if (auto delegate = adLoadDelegate()) delegate->slotFinishedLoadingAdContent(*this);
}

// The application-wide count rises for every click reported here, even when the slot holds no ad;
// the statistics below need ad_.
void HRNSlot::adWasClicked() {
    HRNApplication::sharedInstance()->incrementTotalAdClickCount();
    if (!ad_) return;
    const auto now = static_cast<int64_t>(HRNAbsoluteTime::absoluteTimeInMilliseconds());
    // The click time is stored without a notice and the counter after it is raised with one, so
    // the statistics' delegate is notified once per click, when both values are in place.
    ad_->statistics()->setObjectForKeyShouldNotifyDelegate(platform::Value(now), "tclickcurr",
                                                           false);
    ad_->statistics()->incrementNumberForKeyShouldNotifyDelegate("pcc", true);
}

void HRNSlot::adWillPresentScreen() {
    if (auto delegate = adEventDelegate()) delegate->slotWillPresentScreen(*this);
}

void HRNSlot::adWillDismissScreen() {
    if (auto delegate = adEventDelegate()) delegate->slotWillDismissScreen(*this);
}

void HRNSlot::adDidDismissScreen() {
    if (auto delegate = adEventDelegate()) delegate->slotDidDismissScreen(*this);
}

// The application object is told before the event delegate, and it is handed ad_ as it stands,
// which can be null.
void HRNSlot::adWillLeaveApplication() {
    HRNApplication::sharedInstance()->willLeaveApplicationDueToClickOnAd(ad_);
    if (auto delegate = adEventDelegate()) delegate->slotWillLeaveApplication(*this);
}

// The answer is yes unless the delegate refuses outright: a missing delegate and a delegate that
// returns no value both count as true.
bool HRNSlot::shouldChangeAudioSessionCategoryTo(const std::string& category) {
    auto delegate = slotDelegate();
    if (!delegate) return true;
    return delegate->slotShouldChangeAudioSessionCategoryTo(*this, category).value_or(true);
}

// The work is queued with a weak reference, so a pending report does not keep the slot alive. If
// the slot or its ad view is gone by the time it runs, nothing is read or posted.
void HRNSlot::postVolumeNotification() {
    std::weak_ptr<HRNSlot> weak = weak_from_this();
    HRNDispatchToMainThread([weak] {
        auto slot = weak.lock();
        if (!slot || !slot->adView_) return;
        auto device = HRNDevice::sharedInstance();
        // Comes before the volume and port names are read below, so that the report is built from
        // refreshed values.
        device->updateDynamicParameters();
        auto mobileAds = HRNMobileAds::sharedInstance();
        platform::Array ports;
        if (auto names = device->audioRoutePortNames())
            for (const std::string& name : *names)
                ports.push_back(name);
        // The volumes go out as numbers but the muted flag as the string "1" or "0". port_names is
        // sent even when the device gives no names, as an empty array.
        slot->adView_->postJSNotification(
            "volume",
            platform::Dictionary{
                {"app_volume", static_cast<double>(mobileAds->clampedApplicationVolume())},
                {"app_muted", mobileAds->applicationMuted() ? "1" : "0"},
                {"device_volume", static_cast<double>(device->audioVolume())},
                {"port_names", std::move(ports)}});
    });
}

// Only a fluid ad passes the given size on. For other ads the size is replaced: with a custom size
// of 300 by 250, a call with 320 by 400 tells the delegate 300 by 250, and without a custom size
// it tells a default Size.
void HRNSlot::updateContentSize(platform::ui::Size size) {
    // Falls back to the ad still loading, so a fluid ad can report its size before it becomes ad_.
    // The custom size above all comes from ad_ alone.
    const auto& ad = ad_ ? ad_ : loadingAd_;
    if (!ad || !ad->isFluid()) {
        size = ad_ && ad_->customAdSizeString()
                   ? HRNCGSizeFromSizeString(*ad_->customAdSizeString())
                   : platform::ui::Size();
    }
    if (auto delegate = slotDelegate()) delegate->slotContentSizeDidChange(*this, size);
}

void HRNSlot::impressionMonitorDidMonitorImpression(HRNImpressionMonitor&) {
    // Holds the slot until the method ends, since the impression call may lead to its last outside
    // owner letting go.
    auto keep = shared_from_this();
    didMakeAdImpression();
    // Tested again because the impression call may already have dropped the monitor. Its delegate
    // is cleared before the reset, so a monitor that someone else still holds cannot report a
    // second impression to this slot.
    if (impressionMonitor_) impressionMonitor_->setDelegate({});
    impressionMonitor_.reset();
}

// The flag makes repeated calls harmless: without it a second call would overwrite the token of
// the first observer, which could then no longer be removed.
void HRNSlot::beginListeningToDeviceOrientationChangeEvent() {
    if (isListeningToDeviceOrientationChangeEvent_) return;
    isListeningToDeviceOrientationChangeEvent_ = true;
    // Posts once straight away, so creative observers already added hear of the current
    // orientation without waiting for a turn.
    didChangeDeviceOrientation();
    std::weak_ptr<HRNSlot> weak = weak_from_this();
    orientationObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        kStatusBarOrientationDidChange, nullptr, [weak](const platform::Notification&) {
            if (auto slot = weak.lock()) slot->didChangeDeviceOrientation();
        });
}

// Also removes the creative observers, but only if listening had begun. MRAIDAdDidLoad adds its
// observer and begins listening in the same call, so the two end together here.
void HRNSlot::endListeningToDeviceOrientationChangeEvent() {
    if (!isListeningToDeviceOrientationChangeEvent_) return;
    isListeningToDeviceOrientationChangeEvent_ = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(orientationObserver_);
    orientationObserver_ = 0;
    for (auto token : creativeOrientationObservers_)
        center.removeObserver(token);
    // The list must end up empty, since MRAIDAdDidLoad adds a new observer only when it finds
    // none.
    creativeOrientationObservers_.clear();
}

// The observer asks for notices sent by this slot, so another slot's turn does not run the action.
// The action stays registered until listening ends, so it should hold the slot weakly, as the one
// in MRAIDAdDidLoad does.
void HRNSlot::addCreativeOrientationChangeObserver(std::function<void()> action) {
    creativeOrientationObservers_.push_back(
        platform::NotificationCenter::defaultCenter().addObserver(
            kCreativeOrientationChangedNotification, this,
            [action = std::move(action)](const platform::Notification&) { action(); }));
}

// Repeats the platform's notice with this slot as the sender, which is what the creative observers
// are registered for.
void HRNSlot::didChangeDeviceOrientation() {
    platform::NotificationCenter::defaultCenter().post(kCreativeOrientationChangedNotification,
                                                       this);
}
