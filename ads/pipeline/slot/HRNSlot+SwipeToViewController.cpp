// Swiping a store sheet into view from a banner: the ad's place on the screen sampled for the
// creative, the pan gesture inside the ad's swipeable rectangles, the sheet presented through
// the interactive transition, and its closing.

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNScheduler.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNSwipeToViewControllerConfigurations.h"
#include "ads/rendering/presentation/HRNOverlayProxy.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace {

// Null both for no ad and for an ad without configurations, so callers need a single test.
std::shared_ptr<HRNSwipeToViewControllerConfigurations> swipeConfigurationsOf(
    const std::shared_ptr<HRNAd>& ad) {
    return ad ? ad->swipeToViewControllerConfigurations() : nullptr;
}

std::optional<platform::Dictionary> creativeMetadataOf(const std::shared_ptr<HRNAd>& ad) {
    auto configurations = swipeConfigurationsOf(ad);
    return configurations ? configurations->swipeEventCreativeMetadata() : std::nullopt;
}

// Looks at the ancestors only; a scroll view passed in would not count itself.
bool anySuperviewScrollable(const platform::ui::View& view) {
    for (auto v = view.superview(); v; v = v->superview())
        if (std::dynamic_pointer_cast<platform::ui::ScrollView>(v)) return true;
    return false;
}

}  // namespace

// Starts one repeating sampler on the main queue; a call while it exists does nothing. Each tick
// runs canEnableSwipeToViewController.
void HRNSlot::scheduleSwipeToViewControllerChecker() {
    if (swipeToViewControllerChecker_) return;
    const double interval = HRNSDKCoreController::sharedInstance()->swipeToViewSamplingInterval();
    // Without an interval from the server there is no sampling (a timer of no period would spin).
    if (!(interval > 0)) return;
    swipeToViewControllerChecker_ = HRNScheduler::createWithInterval(interval);
    // The block holds the slot weakly: the slot owns the scheduler, and a strong reference would
    // keep both alive for good.
    std::weak_ptr<HRNSlot> weak = weak_from_this();
    swipeToViewControllerCheckerTaskID_ =
        swipeToViewControllerChecker_->taskIDScheduledOnQueueBlock(platform::Queue::main(), [weak] {
            if (auto self = weak.lock()) self->canEnableSwipeToViewController();
        });
    swipeToViewControllerChecker_->start();
}

// The task is removed while the scheduler and its ID are still at hand. Dropping the scheduler
// afterwards lets a later schedule call start anew, and -1 marks that no task is set.
void HRNSlot::unscheduleSwipeToViewControllerChecker() {
    if (!swipeToViewControllerChecker_) return;
    swipeToViewControllerChecker_->unscheduleTaskWithID(swipeToViewControllerCheckerTaskID_);
    swipeToViewControllerChecker_->stop();
    swipeToViewControllerChecker_.reset();
    swipeToViewControllerCheckerTaskID_ = -1;
}

// Tells the creative where it lies on the screen, so that it can decide about swiping. Nothing is
// sampled while strongSlotForSwipeToViewController_ is set, that is, while a sheet is being shown.
void HRNSlot::canEnableSwipeToViewController() {
    if (!swipeConfigurationsOf(ad_) || strongSlotForSwipeToViewController_ || !adView_) return;
    const platform::ui::Rect creative = adView_->convertRectToView(adView_->bounds(), nullptr);
    platform::Dictionary parameters{
        {"creativeFrame", platform::Value(HRNDictionaryFromRect(creative))},
        {"deviceFrame",
         platform::Value(HRNDictionaryFromRect(platform::ui::Screen::main().applicationFrame()))},
        {"deviceOrientation",
         platform::Value(HRNDevice::sharedInstance()->orientationLandscape() ? "landscape"
                                                                             : "portrait")},
        {"anySuperViewScrollable", platform::Value(anySuperviewScrollable(*adView_) ? "1" : "0")},
    };
    // Only a change is posted. A banner at rest posts once however many ticks pass, and posts
    // again when it is scrolled or the device is turned. disableSwipeToViewController forgets the
    // saved values, so the next sample is posted even if nothing moved.
    if (savedParamsForCheckingSwipeToViewController_ == parameters) return;
    savedParamsForCheckingSwipeToViewController_ = parameters;
    adView_->postJSNotification("onAdVisible", parameters);
}

// Builds the animation, its controller and the recognizer once per slot. Direction and draggable
// view are not set here, as enableSwipeToViewController sets them on each enabling.
void HRNSlot::setUpAnimationController() {
    if (swipeToViewControllerAnimationControllerInitialized_) return;
    auto configurations = swipeConfigurationsOf(ad_);
    animation_ = HRNViewControllerFullScreenSwipeAnimation::create();
    if (animation_ && configurations)
        animation_->setTransitionDuration(configurations->swipeAnimationTransitionDuration());
    animationController_ =
        HRNPercentDrivenUserInteractionAnimationController::initWithAnimation(animation_);
    // The slot owns the recognizer, so its block must not own the slot.
    std::weak_ptr<HRNSlot> weak = weak_from_this();
    swipeGestureRecognizer_ = std::make_shared<platform::ui::PanGestureRecognizer>(
        [weak](platform::ui::GestureRecognizer& recognizer) {
            auto self = weak.lock();
            // The flag silences the recognizer even if it could not be taken off its view, as when
            // the delegate is gone by the time swiping is disabled.
            if (!self || !self->swipeGestureTargetsSlot_) return;
            self->handlePanGesture(static_cast<platform::ui::PanGestureRecognizer&>(recognizer));
        });
    swipeToViewControllerAnimationControllerInitialized_ = true;
}

// Swiping is turned on only with a delegate, a view to swipe on and a controller to present from.
// If one is missing it returns without an error and the slot stays as it was.
void HRNSlot::enableSwipeToViewController() {
    auto delegate = slotDelegate();
    if (!delegate) return;
    auto swipeView = delegate->swipeToViewControllerView();
    // The delegate may give no answer or a null view, so both the optional and the pointer inside
    // it are tested.
    if (!swipeView || !*swipeView || !delegate->rootViewController()) return;
    setUpAnimationController();
    // The animation can come back null from its factory; swiping then stays off.
    if (!animationController_ || !animation_) return;
    (*swipeView)->addGestureRecognizer(swipeGestureRecognizer_);
    swipeToViewControllerEnabled_ = true;
    animationController_->setDelegate(
        std::static_pointer_cast<HRNPercentDrivenUserInteractionAnimationControllerDelegate>(
            shared_from_this()));
    swipeGestureTargetsSlot_ = true;
    auto configurations = swipeConfigurationsOf(ad_);
    animation_->setDirection(configurations ? configurations->swipeDirection() : 0);
    // Null for an ad that is not draggable, which also clears the view left by an earlier ad.
    animation_->setDraggableView(configurations && configurations->isAdDraggable() ? *swipeView
                                                                                   : nullptr);
}

// Undoes the enabling but keeps the recognizer and the animation, which the next enabling uses
// again.
void HRNSlot::disableSwipeToViewController() {
    if (!swipeToViewControllerEnabled_) return;
    savedParamsForCheckingSwipeToViewController_.reset();
    swipeToViewControllerEnabled_ = false;
    swipeGestureTargetsSlot_ = false;
    if (auto delegate = slotDelegate()) {
        if (auto swipeView = delegate->swipeToViewControllerView(); swipeView && *swipeView)
            (*swipeView)->removeGestureRecognizer(swipeGestureRecognizer_);
    }
}

// The point comes in the space that a null view stands for and is converted to the view's own, in
// which the rectangles are given. An ad without rectangles accepts no touch.
bool HRNSlot::shouldProcessTouchInView(platform::ui::Point point,
                                       const platform::ui::View& view) const {
    auto configurations = swipeConfigurationsOf(ad_);
    if (!configurations || !configurations->swipeableRectangles()) return false;
    const platform::ui::Point local = view.convertPointFromView(point, nullptr);
    for (const auto& rect : *configurations->swipeableRectangles())
        if (rect.contains(local)) return true;
    return false;
}

// The start of the gesture decides its fate: outside the rectangles it is ended at once, inside
// them the sheet is presented and the gesture drives its animation. Later events of an accepted
// gesture go straight to the animation controller.
void HRNSlot::handlePanGesture(platform::ui::PanGestureRecognizer& recognizer) {
    using platform::ui::GestureState;
    // The animation controller may call back to animationControllerDidCancelAnimationTransition,
    // which drops the slot's hold on itself; this reference keeps the slot until the method
    // returns.
    auto keep = shared_from_this();
    switch (recognizer.state()) {
        case GestureState::Began: {
            const platform::ui::Point point = recognizer.locationInView(nullptr);
            auto delegate = slotDelegate();
            auto swipeView = delegate ? delegate->swipeToViewControllerView() : std::nullopt;
            if (!swipeView || !*swipeView || !shouldProcessTouchInView(point, **swipeView)) {
                // Ends this gesture (the recognizer hears Cancelled and is enabled again).
                recognizer.setEnabled(false);
                // Returning here keeps the animation controller from hearing of a gesture that
                // began outside the rectangles.
                return;
            }
            if (animation_) animation_->setStartY(point.y);
            auto root = delegate->rootViewController();
            auto configurations = swipeConfigurationsOf(ad_);
            // Without a product ID no sheet is made, yet the gesture is still passed on below.
            if (root && configurations && configurations->swipeableInAppStoreProductID()) {
                // From here the slot owns itself, so it outlives its banner while the sheet is up.
                // The cycle is broken when the sheet closes or its transition is cancelled; a new
                // way of ending it must do the same.
                strongSlotForSwipeToViewController_ = keep;
                // Must run before the proxy is created, which takes the sheet from the member that
                // this call fills.
                loadStoreProductViewController();
                if (auto proxy = HRNOverlayProxy::create(swipeableStoreProductViewController_)) {
                    proxy->setSlot(keep);
                    proxy->presentFromViewController(root, nullptr);
                }
            }
            // Passed on only after the presentation has been asked for, since the gesture is to
            // drive that transition.
            if (animationController_) animationController_->handlePanGesture(recognizer);
            return;
        }
        case GestureState::Cancelled:
            // Second half of the switching off above: without it the recognizer would stay
            // disabled and no later swipe would be seen.
            recognizer.setEnabled(true);
            return;
        default:
            if (animationController_) animationController_->handlePanGesture(recognizer);
            return;
    }
}

// Makes a new sheet each time and keeps it in a member until it closes. The product starts loading
// before the sheet is shown; without a product ID the sheet is made but loads nothing.
void HRNSlot::loadStoreProductViewController() {
    auto configurations = swipeConfigurationsOf(ad_);
    auto sheet = std::make_shared<platform::store::StoreProductViewController>();
    if (configurations && configurations->swipeableInAppStoreProductID()) {
        sheet->loadProductWithParameters(
            {{platform::store::kStoreProductParameterITunesItemIdentifier,
              platform::Value(*configurations->swipeableInAppStoreProductID())}},
            nullptr);
    }
    swipeableStoreProductViewController_ = sheet;
    sheet->setDelegate(
        std::static_pointer_cast<platform::store::StoreProductViewControllerDelegate>(
            shared_from_this()));
    // This ties the sheet to the pan: the same controller receives the gesture events and runs the
    // transition.
    sheet->setTransitioningDelegate(animationController_);
    sheet->setModalPresentationStyle(platform::ui::ViewController::kModalPresentationFullScreen);
}

void HRNSlot::productViewControllerDidFinish(platform::store::StoreProductViewController& sheet) {
    // The reset at the end may drop the last owner; this reference puts off the slot's destruction
    // until the method is done.
    auto keep = shared_from_this();
    // A sheet shown through a proxy is closed through it, so that the proxy gives up the screen;
    // any other is dismissed by its presenter.
    if (auto proxy = HRNOverlayProxy::overlayProxyForViewController(sheet)) {
        proxy->relinquishScreenWithCompletion(nullptr);
    } else if (auto presenting = sheet.presentingViewController()) {
        presenting->dismissViewController(true);
    }
    if (adView_)
        adView_->postJSNotification("onSwipeToViewControllerDismissed", creativeMetadataOf(ad_));
    swipeableStoreProductViewController_.reset();
    strongSlotForSwipeToViewController_.reset();
}

// The slot's hold on itself stays, because the sheet is now on the screen;
// productViewControllerDidFinish lets it go.
void HRNSlot::animationControllerDidFinishAnimationTransition(
    HRNPercentDrivenUserInteractionAnimationController&) {
    if (adView_)
        adView_->postJSNotification("onSwipeableViewControllerPresentationFinished",
                                    creativeMetadataOf(ad_));
}

void HRNSlot::animationControllerDidCancelAnimationTransition(
    HRNPercentDrivenUserInteractionAnimationController&) {
    if (adView_)
        adView_->postJSNotification("onSwipeableViewControllerPresentationCanceled",
                                    creativeMetadataOf(ad_));
    // The sheet never came up, so no closing will follow and the hold is dropped here. It is the
    // last statement because the slot may have no other owner.
    strongSlotForSwipeToViewController_.reset();
}
