/*
 * Ties a native ad view to the ad it shows. Creating a policy adds a hidden badge and the gesture
 * recognizers to the view; setNativeAd then swaps the ad and brings badge and overlay into line
 * with it. Each layout or superview change restacks those two, looks for the impression and then
 * tells the delegate. A tap is matched in the ad view's coordinates against the badge, then the
 * registered assets, then the view as a whole, and goes to the ad with the rectangles around it.
 * The impression is recorded straight away or through a viewability monitor, which the recording
 * tears down. The ad view is held weakly, so the layout and tap code locks it first and does
 * without it once it is gone.
 */
#include "ads/formats/native/HRNNativeAdViewPolicy.h"

#include <cstdio>

#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNViewabilityMonitor.h"
#include "ads/foundation/HRNWiggleGestureRecognizer.h"
#include "ads/pipeline/messages/HRNAdViewTouchGestureRecognizer.h"
#include "ads/rendering/views/HRNMobileAdsAdditions.h"
#include "ads/rendering/views/HRNOverlayView.h"

using platform::Dictionary;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::View;

namespace {

Dictionary rectangle(const Rect& rect) {
    return Dictionary{{"x", rect.origin.x},
                      {"y", rect.origin.y},
                      {"width", rect.size.width},
                      {"height", rect.size.height}};
}

// Follows the superview links to the top of the tree; a view without a superview is its own root.
// Two views can be converted into each other's coordinates here when their roots are the same.
const View* rootOf(const View* view) {
    while (auto superview = view->superview())
        view = superview.get();
    return view;
}

// The view's frame in `target`'s coordinates, when the two share a tree.
std::optional<Rect> frameInView(const View& view, const View& target) {
    // An asset view that was registered but not added under the ad view gives nullopt, so it takes
    // no tap and sends no rectangle.
    auto superview = view.superview();
    if (!superview || rootOf(superview.get()) != rootOf(&target)) return std::nullopt;
    // A frame is expressed in the superview's coordinates, so the conversion starts there. An
    // asset at (10, 10) in an unscrolled panel at (0, 50) of the ad view comes out at (10, 60).
    return superview->convertRectToView(view.frame(), &target);
}

std::string describe(const View& view) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&view));
    return "<" + view.className() + ": " + address + ">";
}

}  // namespace

// The impression monitor's delegate: the policy, held weakly so that the monitor does not keep
// it alive.
struct HRNNativeAdViewPolicy::MonitorDelegate : HRNViewabilityMonitorDelegate {
    explicit MonitorDelegate(std::weak_ptr<HRNNativeAdViewPolicy> policy)
        : policy(std::move(policy)) {}
    // Recording the impression drops the monitor that is calling, and this delegate with it. The
    // policy is held by a local, so no member is needed once that has happened.
    void viewabilityMonitorDidRefresh(HRNViewabilityMonitor& monitor) override {
        auto self = policy.lock();
        if (self && monitor.monitoredViewVisible()) self->recordImpression();
    }
    std::weak_ptr<HRNNativeAdViewPolicy> policy;
};

std::shared_ptr<HRNNativeAdViewPolicy> HRNNativeAdViewPolicy::create(
    const std::shared_ptr<View>& adView,
    const std::optional<std::string>& attributionIconAssetName,
    const std::optional<std::string>& attributionTextAssetName,
    const std::optional<std::string>& backgroundAssetName) {
    if (!adView || !attributionIconAssetName || !attributionTextAssetName || !backgroundAssetName)
        return nullptr;
    // The constructor is private, which rules out make_shared.
    auto policy = std::shared_ptr<HRNNativeAdViewPolicy>(new HRNNativeAdViewPolicy(
        adView, *attributionIconAssetName, *attributionTextAssetName, *backgroundAssetName));
    // The recognizers need weak_from_this and shared_from_this, which work only once a shared_ptr
    // owns the policy, so this step cannot move into the constructor.
    policy->addAttributionViewAndUserInteractionToAdView();
    return policy;
}

HRNNativeAdViewPolicy::HRNNativeAdViewPolicy(const std::shared_ptr<View>& adView,
                                             std::string attributionIconAssetName,
                                             std::string attributionTextAssetName,
                                             std::string backgroundAssetName)
    : attributionView_(HRNNativeAdAttributionView::create()),
      adView_(adView),
      attributionIconAssetName_(std::move(attributionIconAssetName)),
      attributionTextAssetName_(std::move(attributionTextAssetName)),
      backgroundAssetName_(std::move(backgroundAssetName)) {
    // The badge stays hidden until updateAttributionView finds an ad with attribution text or
    // icons.
    attributionView_->setHidden(true);
}

HRNNativeAdViewPolicy::~HRNNativeAdViewPolicy() {
    stopImpressionMonitoring();
}

void HRNNativeAdViewPolicy::addAttributionViewAndUserInteractionToAdView() {
    auto adView = this->adView();
    // Pinned to the ad view's top-right corner (placeAttributionView keeps it there).
    adView->addSubview(attributionView_);
    placeAttributionView();
    adView->setUserInteractionEnabled(true);
    // The handlers hold the policy weakly; a strong capture would let a recognizer on the view
    // keep the policy alive.
    std::weak_ptr<HRNNativeAdViewPolicy> weak = weak_from_this();
    auto tap =
        std::make_shared<platform::ui::TapGestureRecognizer>([weak](GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->handleTap(recognizer);
        });
    std::weak_ptr<platform::ui::GestureRecognizerDelegate> asDelegate =
        std::static_pointer_cast<platform::ui::GestureRecognizerDelegate>(shared_from_this());
    tap->setDelegate(asDelegate);
    auto touch = std::make_shared<HRNAdViewTouchGestureRecognizer>();
    touch->setDelegate(asDelegate);
    if (HRNSettingBoolValue("enable_native_advanced_debug_options_gesture")) {
        auto wiggle = std::make_shared<HRNWiggleGestureRecognizer>(0);
        wiggle->setDelegate(asDelegate);
        wiggle->addTarget([weak](GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->handleDebugGesture(recognizer);
        });
        // Added ahead of the other two, so the view's recognizers run wiggle, tap, touch with the
        // setting on, and tap, touch with it off.
        adView->addGestureRecognizer(wiggle);
    }
    adView->addGestureRecognizer(tap);
    adView->addGestureRecognizer(touch);
}

bool HRNNativeAdViewPolicy::gestureRecognizerShouldRecognizeSimultaneously(
    GestureRecognizer& recognizer,
    GestureRecognizer& other) {
    if (HRNSettingBoolValue("native-indiscriminate-recognition")) return true;
    auto adView = this->adView();
    // The null test matters once the ad view is gone: two recognizers without a view could
    // otherwise both compare equal to it.
    return adView && recognizer.view() == adView && other.view() == adView;
}

void HRNNativeAdViewPolicy::setNativeAd(const std::shared_ptr<HRNNativeAssetAd>& nativeAd) {
    // Setting the shown ad again must not report it as unloaded.
    if (nativeAd == nativeAd_) return;
    auto old = nativeAd_;
    // The member changes before the delegate is called, so a callback that asks for nativeAd()
    // already gets the new ad, while the local keeps the old one alive.
    nativeAd_ = nativeAd;
    if (old)
        if (auto delegate = this->delegate())
            delegate->nativeAdViewPolicyDidUnloadNativeAdFromView(this, old, adView());
    updateAttributionView();
    updateOverlay();
    // Comes last because updateOverlay may have added a subview. With a null ad the two updates
    // before it hide the badge and remove the overlay.
    orderViews();
}

void HRNNativeAdViewPolicy::replaceAssetWithNameWithAssetViewWeakReferencePointer(
    const std::string& name,
    const std::shared_ptr<View>& view,
    std::weak_ptr<View>& storage) {
    auto old = storage.lock();
    // Also covers clearing an asset that has no view: both pointers are null.
    if (view == old) return;
    if (view && view->isUserInteractionEnabled())
        HRNLogger::sharedInstance()->logPublicMessage(
            "Assigned view prevents Heron Mobiles Ads SDK user interaction.\nSet "
            "view.userInteractionEnabled = NO to enable Heron Ads SDK click handling.\nView: " +
            describe(*view));
    storage = view;
    // The old view leaves the map, so a tap on it no longer counts as this asset. A null view
    // therefore just unregisters the old one.
    if (old) assetViewAssetNames_.remove(old.get());
    if (view) assetViewAssetNames_.set(view, name);
}

void HRNNativeAdViewPolicy::adViewDidLayoutSubviews() {
    adViewDidChange();
}

void HRNNativeAdViewPolicy::adViewDidMoveToSuperview() {
    adViewDidChange();
}

// Both hooks end here. The impression check runs before the delegate hears of the view, so an ad
// that is visible at once records its impression first. The delegate is told on each such change,
// not just the first.
void HRNNativeAdViewPolicy::adViewDidChange() {
    orderViews();
    if (nativeAd_ && !nativeAd_->hasRecordedImpression()) checkForImpression();
    if (auto delegate = this->delegate())
        delegate->nativeAdViewPolicyDidBeginTrackingView(this, adView());
}

void HRNNativeAdViewPolicy::handleTap(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureState::Ended) return;
    auto adView = this->adView();
    if (!adView || !nativeAd_) return;
    const Point location = recognizer.locationInView(adView.get());
    std::shared_ptr<View> clicked;
    std::string name;
    // The badge lies over the assets, so it is tried first; a hidden badge lets the tap through to
    // the asset beneath.
    if (!attributionView_->isHidden() && attributionView_->frame().contains(location)) {
        // The icon's frame is in the badge's coordinates. With the badge at x 270, a tap at x 290
        // of the ad view is x 20 here. Whatever misses the icon, spacers included, counts as the
        // text.
        const Point inBadge = attributionView_->convertPointFromView(location, adView.get());
        if (attributionView_->iconView()->frame().contains(inBadge)) {
            clicked = attributionView_->iconView();
            name = attributionIconAssetName_;
        } else {
            clicked = attributionView_->textView();
            name = attributionTextAssetName_;
        }
    } else {
        // Where assets overlap, the first entry that contains the point wins, whatever their
        // stacking order.
        for (const auto& [view, assetName] : assetViewAssetNames_.entries()) {
            if (view->isHidden()) continue;
            auto frame = frameInView(*view, *adView);
            if (frame && frame->contains(location)) {
                clicked = view;
                name = assetName;
                break;
            }
        }
        // Bare areas, hidden assets and assets outside the tree end up as a click on the
        // background asset.
        if (!clicked) {
            clicked = adView;
            name = backgroundAssetName_;
        }
    }
    // The ad may be replaced by what the click sets off: keep it for the call.
    auto ad = nativeAd_;
    ad->performClickOnViewAssetNameEnvironment(clicked, name,
                                               tapHandlingEnvironmentWithTapLocation(location));
}

void HRNNativeAdViewPolicy::handleDebugGesture(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureState::Ended) return;
    // Kept in a member so that the sheet outlives this call; another wiggle replaces it.
    debugOptionsMenuSheet_ = std::make_shared<HRNDebugOptionsMenuSheet>();
    debugOptionsMenuSheet_->showWithAdDebugDialogStringRootViewController(
        std::nullopt, nativeAd_ ? nativeAd_->rootViewController() : nullptr);
}

Dictionary HRNNativeAdViewPolicy::tapHandlingEnvironmentWithTapLocation(Point location) const {
    Dictionary environment{{"click_point", Dictionary{{"x", location.x}, {"y", location.y}}}};
    auto adView = this->adView();
    if (!adView) return environment;
    // The ad view's own rectangle in its window: its frame, taken from its superview's
    // coordinates (converting the frame from the view's own would count its origin twice).
    auto superview = adView->superview();
    // A null target means window coordinates. Without a superview the plain frame is sent instead.
    environment["native_view_rectangle"] = rectangle(
        superview ? superview->convertRectToView(adView->frame(), nullptr) : adView->frame());
    Dictionary rectangles;
    // Hidden assets are included here, although handleTap passes over them.
    for (const auto& [view, name] : assetViewAssetNames_.entries())
        if (auto frame = frameInView(*view, *adView)) rectangles[name] = rectangle(*frame);
    if (!attributionView_->isHidden()) {
        rectangles[attributionIconAssetName_] = rectangle(attributionView_->convertRectToView(
            attributionView_->iconView()->frame(), adView.get()));
        rectangles[attributionTextAssetName_] = rectangle(attributionView_->convertRectToView(
            attributionView_->textView()->frame(), adView.get()));
    }
    environment["view_rectangles"] = std::move(rectangles);
    return environment;
}

void HRNNativeAdViewPolicy::checkForImpression() {
    auto adView = this->adView();
    if (!adView) return;
    // An empty rectangle means that nothing of the view can be seen. Any other result counts as
    // seen, with no minimum share.
    const Rect visible = hrn_visibleBounds(*adView);
    if (visible == Rect())
        startImpressionMonitoring();
    else
        recordImpression();
}

void HRNNativeAdViewPolicy::startImpressionMonitoring() {
    // Layout calls this again and again while the view is out of sight; one monitor is enough.
    if (impressionMonitor_) return;
    impressionMonitor_ = HRNViewabilityMonitor::create(adView(), "native", std::nullopt);
    if (!impressionMonitor_) return;
    impressionMonitor_->setDelegate(std::make_shared<MonitorDelegate>(weak_from_this()));
    impressionMonitor_->startMonitoring();
}

void HRNNativeAdViewPolicy::stopImpressionMonitoring() {
    if (!impressionMonitor_) return;
    // Moving the monitor out empties the member first, so a nested call returns at once. The
    // delegate goes before the stop, so that stopping cannot report back to the policy.
    auto monitor = std::move(impressionMonitor_);
    monitor->setDelegate(nullptr);
    monitor->stopMonitoring();
}

void HRNNativeAdViewPolicy::recordImpression() {
    stopImpressionMonitoring();
    if (nativeAd_) nativeAd_->recordImpression();
}

void HRNNativeAdViewPolicy::updateOverlay() {
    std::shared_ptr<HRNOverlayView> overlay = nativeAd_ ? nativeAd_->overlayView() : nullptr;
    auto kept = overlayView_.lock();
    // Also true when both are null, so an ad without an overlay following another such ad changes
    // nothing.
    if (overlay == kept) return;
    if (kept) kept->removeFromSuperview();
    overlayView_ = overlay;
    auto adView = this->adView();
    if (!overlay || !adView) return;
    adView->addSubview(overlay);
    // Needs the superview that addSubview has just set; the flexible mask then keeps the overlay
    // filling the view as it resizes.
    hrn_fillSuperview(*overlay);
    overlay->setAutoresizingMask(View::kAutoresizingFlexibleWidth |
                                 View::kAutoresizingFlexibleHeight);
}

void HRNNativeAdViewPolicy::updateAttributionView() {
    auto attribution = nativeAd_ ? nativeAd_->attribution() : nullptr;
    // Without attribution the badge keeps its earlier content and is merely hidden below.
    if (attribution) attributionView_->setAttribution(attribution);
    const bool noIcons = !attribution || !attribution->icons() || attribution->icons()->empty();
    const bool noText = !attribution || attribution->text().value_or("").empty();
    // Text or icons alone are enough to show the badge.
    attributionView_->setHidden(noIcons && noText);
    // Placed after the content is set, since the badge's size depends on it.
    placeAttributionView();
}

void HRNNativeAdViewPolicy::placeAttributionView() {
    auto adView = this->adView();
    if (!adView) return;
    // The badge is as large as its content asks for, flush right: 40 points wide in a 300 point
    // view puts it at x 260.
    const auto size = attributionView_->sizeThatFits(adView->bounds().size);
    attributionView_->setFrame(
        Rect(adView->bounds().size.width - size.width, 0, size.width, size.height));
    attributionView_->layoutIfNeeded();
}

void HRNNativeAdViewPolicy::orderViews() {
    auto adView = this->adView();
    if (!adView) return;
    // Repeated on each layout because the ad view's width, and with it the right edge, may have
    // changed.
    placeAttributionView();
    adView->bringSubviewToFront(attributionView_);
    // Raised after the badge, so the overlay ends up in front of it.
    if (auto overlay = overlayView_.lock()) adView->bringSubviewToFront(overlay);
}
