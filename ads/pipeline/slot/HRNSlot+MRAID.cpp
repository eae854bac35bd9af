// The slot's MRAID reporting: an MRAID creative hears its screen and usable space, its
// position, the device's features, its visibility and the errors of the actions it asked for,
// as page events of the slot's ad view.

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNOrientation.h"
#include "platform/ui/EventStore.h"
#include "platform/ui/Window.h"

namespace {

// Gives both position events of updatePositionFromView the same four keys. The rect is expected to
// be already shifted to the application frame's origin.
platform::Dictionary positionDictionary(const platform::ui::Rect& rect) {
    return platform::Dictionary{{"width", platform::Value(rect.size.width)},
                                {"height", platform::Value(rect.size.height)},
                                {"x", platform::Value(rect.origin.x)},
                                {"y", platform::Value(rect.origin.y)}};
}

// Compares exactly, with no tolerance, so even a fraction of a point counts as a move and leads to
// a new event.
bool sameRect(const platform::ui::Rect& a, const platform::ui::Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

}  // namespace

// Order matters here: the orientation observer is added before listening begins, because beginning
// to listen posts a first notice, and the ready event is posted after the screen and feature
// reports.
void HRNSlot::MRAIDAdDidLoad() {
    std::weak_ptr<HRNSlot> weak = weak_from_this();
    // The handler is set on both the current and the loading ad, as the creative may report its
    // load while its ad is still in loadingAd_. Both get a weak reference, so the ad does not own
    // its slot.
    if (ad_) ad_->setMRAIDEventHandler(weak);
    if (loadingAd_) loadingAd_->setMRAIDEventHandler(weak);
    // One screen report a turn, however often the creative said it loaded.
    if (creativeOrientationObservers_.empty())
        addCreativeOrientationChangeObserver([weak] {
            if (auto slot = weak.lock()) slot->notifyOrientationToMRAIDCreative();
        });
    // Forgets what the last creative was told. If it had heard 320 by 50 at (0, 50) and the new
    // one sits in the same place, the comparison in updatePositionFromView would otherwise find no
    // change and the new creative would never hear its position.
    usableInterfaceFrame_ = creativeWebViewFrame_ = creativeAdFrame_ = platform::ui::Rect();
    startViewabilityReportingIfEnabled();
    notifyOrientationToMRAIDCreative();
    beginListeningToDeviceOrientationChangeEvent();
    notifyDeviceFeatures();
    SDKDidBecomeReady();
}

// Ending the listening also empties the creative observers, so the next MRAIDAdDidLoad registers
// afresh.
void HRNSlot::MRAIDAdDidUnload() {
    endListeningToDeviceOrientationChangeEvent();
}

void HRNSlot::SDKDidBecomeReady() {
    if (adView_)
        adView_->postJSNotification("onReadyEventReceived",
                                    platform::Dictionary{{"js", HRNRequest::sdkVersion()}});
}

// Gives no value when there is no ad view or its controller is of another class; the screen report
// then leaves out the forcedOrientation key.
std::optional<std::string> HRNSlot::forcedAdOrientation() const {
    auto controller =
        adView_ ? std::dynamic_pointer_cast<HRNAdAppViewController>(adView_->viewController())
                : nullptr;
    if (!controller) return std::nullopt;
    return HRNOrientationCodeFromInterfaceOrientation(controller->forcedAdOrientation());
}

// Does nothing for a slot without MRAID, and then the remembered usable frame stays as it was too.
void HRNSlot::notifyOrientationToMRAIDCreative() {
    if (!isMRAIDEnabled()) return;
    auto device = HRNDevice::sharedInstance();
    const auto screen = device->standardizedOrientedScreenBounds();
    const auto application = device->standardizedOrientedApplicationFrame();
    // Remembered so that updatePositionFromView can tell when the usable area has changed and send
    // this report again.
    usableInterfaceFrame_ = application;
    // The plain size is the whole screen and the maximum size is the application frame. A 320 by
    // 568 screen with a 320 by 548 application frame gives height 568 and maxSizeHeight 548.
    platform::Dictionary payload{
        {"width", platform::Value(screen.size.width)},
        {"height", platform::Value(screen.size.height)},
        {"maxSizeWidth", platform::Value(application.size.width)},
        {"maxSizeHeight", platform::Value(application.size.height)},
        {"isOrientationLandscape",
         platform::Value(int64_t{device->orientationLandscape() ? 1 : 0})},
    };
    if (auto forced = forcedAdOrientation()) payload["forcedOrientation"] = *forced;
    if (adView_) adView_->postJSNotification("onScreenInfoChanged", payload);
}

void HRNSlot::notifyDeviceFeatures() {
    auto device = HRNDevice::sharedInstance();
    // Events may be offered while the user can still be asked, or has said yes.
    const auto calendar = platform::ui::EventStore::authorizationStatus();
    const bool calendarUsable =
        calendar == platform::ui::CalendarAuthorizationStatus::NotDetermined ||
        calendar == platform::ui::CalendarAuthorizationStatus::Authorized;
    // Texting, calling and the calendar depend on the device and the user's permission;
    // storePicture and inlineVideo are reported as true without a check.
    platform::Dictionary features{{"sms", platform::Value(device->canText())},
                                  {"tel", platform::Value(device->canMakePhoneCalls())},
                                  {"calendar", platform::Value(calendarUsable)},
                                  {"storePicture", platform::Value(true)},
                                  {"inlineVideo", platform::Value(true)}};
    if (adView_) adView_->postJSNotification("onDeviceFeaturesReceived", features);
}

// Sends an event only for what differs from the last one sent, so it can be called often. The
// view's own rect and the delegate's frame are compared and sent separately.
void HRNSlot::updatePositionFromView(const std::shared_ptr<platform::ui::View>& view) {
    const auto application = HRNDevice::sharedInstance()->standardizedOrientedApplicationFrame();
    // A changed application frame is reported first, so the creative gets the new usable area
    // before positions measured from it.
    if (!sameRect(application, usableInterfaceFrame_)) notifyOrientationToMRAIDCreative();
    // Positions are told relative to the application frame, not the window. With that frame
    // starting at y 20, a view at y 70 in its window is reported at y 50.
    const double dx = -application.origin.x;
    const double dy = -application.origin.y;
    // Only a view in a window on the screen (one shown) has a place the creative can be told.
    auto window = view ? view->window() : nullptr;
    if (window && !window->isHidden() && adView_) {
        auto rect = view->convertRectToView(view->bounds(), window.get());
        rect.origin.x += dx;
        rect.origin.y += dy;
        if (!sameRect(rect, creativeWebViewFrame_)) {
            creativeWebViewFrame_ = rect;
            adView_->dispatchSDKEvent("onSizeChanged", positionDictionary(rect));
        }
    }
    auto delegate = slotDelegate();
    auto frame = delegate ? delegate->frameInInterface() : std::nullopt;
    // The frame is skipped when the delegate gives none or when both sides are zero. One side is
    // enough to pass: 320 by 0 is still sent.
    if (frame && (frame->size.width != 0 || frame->size.height != 0) && adView_) {
        auto rect = *frame;
        rect.origin.x += dx;
        rect.origin.y += dy;
        if (!sameRect(rect, creativeAdFrame_)) {
            creativeAdFrame_ = rect;
            adView_->dispatchSDKEvent("onDefaultPositionReceived", positionDictionary(rect));
        }
    }
}

// Visibility goes out as the string "1" or "0", not as a boolean. Nothing is remembered here, so
// repeated calls with the same value send repeated events.
void HRNSlot::updateVisibility(bool visible) {
    if (adView_)
        adView_->dispatchSDKEvent("onAdVisibilityChanged",
                                  platform::Dictionary{{"visible", visible ? "1" : "0"}});
}

void HRNSlot::handleErrorAction(const std::string& message, const std::string& action) {
    if (adView_)
        adView_->dispatchSDKEvent("onError",
                                  platform::Dictionary{{"message", message}, {"action", action}});
}
