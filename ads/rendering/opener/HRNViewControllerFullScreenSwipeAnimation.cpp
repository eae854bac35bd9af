/*
 * Slides a full-screen sheet in or out, at a finger's pace or by itself, and pushes a picture of
 * the banner ahead of it where possible. The percent-driven controller hands out one animation
 * object for both ways and tells it which way comes next. That object works out start and end
 * frames and animates between them, while pan events become a fraction of the transition and
 * finally a finish or a cancel. A presentation has to come before its dismissal, because the
 * dismissal goes back to the frames the presentation stored.
 */
#include "ads/rendering/opener/HRNViewControllerFullScreenSwipeAnimation.h"

#include "ads/foundation/HRNDevice.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewControllerContextTransitioning;
using Key = ViewControllerContextTransitioning::Key;

namespace {

// Both factories below ask this and return null when it is false.
bool swipeTransitionsAvailable() {
    return HRNDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(7, 0, 0);
}

// The draggable view's bounds in the container's coordinates.
Rect draggableFrameInContainer(View& draggable, View& container) {
    // Converting the bounds, not the frame, carries any transform along: a 320x50 banner scaled by
    // half comes out as 160x25, which the size check below relies on.
    return container.convertRectFromView(draggable.bounds(), &draggable);
}

}  // namespace

// ---- HRNViewControllerFullScreenSwipeAnimation ----

std::shared_ptr<HRNViewControllerFullScreenSwipeAnimation>
HRNViewControllerFullScreenSwipeAnimation::create() {
    if (!swipeTransitionsAvailable()) return nullptr;
    return std::shared_ptr<HRNViewControllerFullScreenSwipeAnimation>(
        new HRNViewControllerFullScreenSwipeAnimation());
}

bool HRNViewControllerFullScreenSwipeAnimation::
    removeDraggableViewAnimationIfInvalidForAnimationContext(HRNAnimationContext& context) {
    // With no banner the size is zero and so are the untouched frames, so the check finds nothing
    // invalid and returns false. Callers therefore need their own flag to notice that there is no
    // banner.
    const platform::ui::Size size =
        draggableView_ ? draggableView_->bounds().size : platform::ui::Size{};
    // A snapshot is usable only if both frames have the banner's unscaled size. For a banner
    // scaled by half, 160x25 differs from 320x50 and the snapshot is dropped.
    if (context.draggableViewStartFrame.size == size && context.draggableViewEndFrame.size == size)
        return false;
    context.draggableViewSnapshot.reset();
    context.draggableViewStartFrame = Rect();
    context.draggableViewEndFrame = Rect();
    draggableViewEndFrameAfterAnimation_ = Rect();
    return true;
}

std::shared_ptr<HRNAnimationContext>
HRNViewControllerFullScreenSwipeAnimation::presentationContextTopToBottom(
    ViewControllerContextTransitioning& transition) {
    auto context = std::make_shared<HRNAnimationContext>();
    context->animatedViewController = transition.viewControllerForKey(Key::To);
    const Rect c = transition.containerView()->bounds();
    double startY = 0;
    bool withDraggable = false;
    if (draggableView_) {
        const Rect d = draggableFrameInContainer(*draggableView_, *transition.containerView());
        // The snapshot is moved in the banner's stead, so the banner keeps its own parent and
        // frame.
        context->draggableViewSnapshot = draggableView_->snapshotViewAfterScreenUpdates(true);
        context->draggableViewStartFrame = d;
        context->draggableViewEndFrame =
            Rect(d.origin.x, c.size.height, d.size.width, d.size.height);
        draggableViewEndFrameAfterAnimation_ = context->draggableViewEndFrame;
        draggableViewShownOnPresentation_ = true;
        // In a container 568 high with the banner at 518, the sheet starts at 518 - 568 = -50.
        // Sheet and banner then both travel 50 points, so their edges stay together all the way.
        startY = d.origin.y - c.size.height;  // the sheet's bottom edge on the banner's top
        withDraggable = true;
    }
    // The check has to run first, since it also clears the snapshot and the frames of an unusable
    // banner. The flag covers the case of no banner, where the check returns false.
    if (removeDraggableViewAnimationIfInvalidForAnimationContext(*context) || !withDraggable) {
        startY = startY_ - c.size.height;  // the sheet's bottom edge at the finger
        draggableViewShownOnPresentation_ = false;
    }
    context->animatedViewStartFrame = Rect(c.origin.x, startY, c.size.width, c.size.height);
    // Stored for dismissalContext, which sends the sheet back to exactly this place.
    animatedViewFrameBeforeAnimation_ = context->animatedViewStartFrame;
    context->animatedViewEndFrame = c;
    return context;
}

std::shared_ptr<HRNAnimationContext>
HRNViewControllerFullScreenSwipeAnimation::presentationContextBottomToTop(
    ViewControllerContextTransitioning& transition) {
    auto context = std::make_shared<HRNAnimationContext>();
    context->animatedViewController = transition.viewControllerForKey(Key::To);
    const Rect c = transition.containerView()->bounds();
    double startY = 0;
    bool withDraggable = false;
    if (draggableView_) {
        const Rect d = draggableFrameInContainer(*draggableView_, *transition.containerView());
        context->draggableViewSnapshot = draggableView_->snapshotViewAfterScreenUpdates(true);
        context->draggableViewStartFrame = d;
        // The banner ends just above the container, at y = -50 for a height of 50.
        context->draggableViewEndFrame =
            Rect(d.origin.x, -d.size.height, d.size.width, d.size.height);
        draggableViewEndFrameAfterAnimation_ = context->draggableViewEndFrame;
        draggableViewShownOnPresentation_ = true;
        // A banner at 518 and 50 high puts the sheet's top at 568. Both then travel 568 points,
        // the sheet to 0 and the banner from 518 to -50.
        startY = d.origin.y + d.size.height;  // the sheet's top edge on the banner's bottom
        withDraggable = true;
    }
    // As in the other direction, the check must come first for its clearing. With the finger at
    // 530 the sheet then starts at 530 instead of at the banner's edge.
    if (removeDraggableViewAnimationIfInvalidForAnimationContext(*context) || !withDraggable) {
        startY = startY_;  // the sheet's top edge at the finger
        draggableViewShownOnPresentation_ = false;
    }
    context->animatedViewStartFrame = Rect(c.origin.x, startY, c.size.width, c.size.height);
    animatedViewFrameBeforeAnimation_ = context->animatedViewStartFrame;
    context->animatedViewEndFrame = c;
    return context;
}

std::shared_ptr<HRNAnimationContext> HRNViewControllerFullScreenSwipeAnimation::dismissalContext(
    ViewControllerContextTransitioning& transition) {
    auto context = std::make_shared<HRNAnimationContext>();
    context->animatedViewController = transition.viewControllerForKey(Key::From);
    // The sheet leaves from where it is now, which need not be the full container.
    if (auto sheet = transition.viewForKey(Key::From))
        context->animatedViewStartFrame = sheet->frame();
    context->animatedViewEndFrame = animatedViewFrameBeforeAnimation_;
    // The banner comes back only if the presentation pushed it away. Otherwise it would slide in
    // from a place it never went to.
    if (draggableView_ && draggableViewShownOnPresentation_) {
        context->draggableViewSnapshot = draggableView_->snapshotViewAfterScreenUpdates(true);
        context->draggableViewStartFrame = draggableViewEndFrameAfterAnimation_;
        // The banner's place is measured again, so it returns to where it is now even if it moved
        // while the sheet was up.
        context->draggableViewEndFrame =
            draggableFrameInContainer(*draggableView_, *transition.containerView());
    }
    // The result can be ignored because the sheet's frames do not depend on the banner here. A
    // banner resized since the presentation no longer matches its stored start frame and loses its
    // snapshot.
    removeDraggableViewAnimationIfInvalidForAnimationContext(*context);
    return context;
}

std::shared_ptr<HRNAnimationContext>
HRNViewControllerFullScreenSwipeAnimation::animationContextForTransition(
    ViewControllerContextTransitioning& transition) {
    if (!presenting_) return dismissalContext(transition);
    // Any direction other than 1, including 0 for none, runs from bottom to top.
    return direction_ == 1 ? presentationContextTopToBottom(transition)
                           : presentationContextBottomToTop(transition);
}

void HRNViewControllerFullScreenSwipeAnimation::animateTransition(
    const std::shared_ptr<ViewControllerContextTransitioning>& transition) {
    auto container = transition->containerView();
    auto from = transition->viewForKey(Key::From);
    auto to = transition->viewForKey(Key::To);
    // The moving controller's view goes on top.
    if (presenting_) {
        if (from) container->addSubview(from);
        if (to) container->addSubview(to);
    } else {
        if (to) container->addSubview(to);
        if (from) container->addSubview(from);
    }
    // The context is built once the views are in the container, because the banner's frame is
    // converted into the container's coordinates.
    auto context = animationContextForTransition(*transition);
    auto snapshot = context->draggableViewSnapshot;
    // Added last, the snapshot lies above both views.
    if (snapshot) {
        snapshot->setFrame(context->draggableViewStartFrame);
        container->addSubview(snapshot);
    }
    auto animated = presenting_ ? to : from;
    // The start frame is set outside the animation block, so the sheet jumps there and only the
    // way to the end frame is animated.
    if (animated) animated->setFrame(context->animatedViewStartFrame);
    // The first block captures locals by reference and so depends on running before this call
    // returns. The completion comes later and holds the transition by value to keep it alive.
    View::animate(
        transitionDuration_,
        [&] {
            if (snapshot) snapshot->setFrame(context->draggableViewEndFrame);
            if (animated) animated->setFrame(context->animatedViewEndFrame);
        },
        [transition](bool) {
            // A cancelled transition is completed with false, so it is not taken for one that
            // reached its end.
            transition->completeTransition(!transition->transitionWasCancelled());
        });
}

// ---- HRNPercentDrivenUserInteractionAnimationController ----

std::shared_ptr<HRNPercentDrivenUserInteractionAnimationController>
HRNPercentDrivenUserInteractionAnimationController::initWithAnimation(
    std::shared_ptr<HRNViewControllerFullScreenSwipeAnimation> animation) {
    if (!swipeTransitionsAvailable()) return nullptr;
    auto controller = std::shared_ptr<HRNPercentDrivenUserInteractionAnimationController>(
        new HRNPercentDrivenUserInteractionAnimationController());
    controller->transitionAnimation_ = std::move(animation);
    return controller;
}

bool HRNPercentDrivenUserInteractionAnimationController::isAnimatingTopToBottom() const {
    if (!transitionAnimation_) return false;
    const int64_t direction = transitionAnimation_->direction();
    // A dismissal runs backwards: a sheet that came up from the bottom (2) moves down when it
    // leaves, so direction 2 counts as top to bottom then.
    return transitionAnimation_->isPresenting() ? direction == 1 : direction == 2;
}

double HRNPercentDrivenUserInteractionAnimationController::progressForY(double y,
                                                                        double screenHeight) const {
    const double startY = transitionAnimation_ ? transitionAnimation_->startY() : 0;
    // A finger that went down at the edge the sheet moves towards has no room left: the
    // transition stays at its start rather than dividing by nothing.
    const double room = transitionAnimation_ && transitionAnimation_->direction() == 1
                            ? screenHeight - startY
                            : startY;
    // Written as a negation so that a NaN is caught too. Without an animation the start is 0,
    // which also ends here.
    if (!(room > 0)) return 0;
    // Going down from 100 to 334 on a 568-point screen gives 234 / 468 = 0.5. The result is not
    // clamped: going up from 400, a finger at 440 gives -40 / 400 = -0.1.
    const double travelled =
        transitionAnimation_ && transitionAnimation_->direction() == 1 ? y - startY : startY - y;
    return travelled / room;
}

void HRNPercentDrivenUserInteractionAnimationController::handlePanGesture(
    platform::ui::PanGestureRecognizer& recognizer) {
    using platform::ui::GestureState;
    // Holds a reference for the whole call, so the controller outlives a delegate that lets go of
    // it. This requires the controller to be owned by a shared pointer.
    auto keep = shared_from_this();
    const GestureState state = recognizer.state();
    // The gesture that begins is the one that presents the sheet: its transition starts on the
    // next turn, so there is nothing to cancel yet, and the creative must not hear of a cancelled
    // presentation that is only starting.
    if (state == GestureState::Began) return;
    if (state == GestureState::Changed) {
        const double y = recognizer.locationInView(nullptr).y;
        updateInteractiveTransition(
            progressForY(y, platform::ui::Screen::main().bounds().size.height));
        return;
    }
    if (state == GestureState::Ended) {
        const double v = recognizer.velocityInView(nullptr).y;
        // The speed at release decides, not the distance covered: a finger lifted at rest cancels
        // even when the sheet is nearly in place.
        if ((isAnimatingTopToBottom() && v > 0) || (isAnimatingBottomToTop() && v < 0)) {
            finishInteractiveTransition();
            // The delegate is told after the transition has been set to finish, and may be absent.
            // The cancel branches keep the same order.
            if (auto d = delegate()) d->animationControllerDidFinishAnimationTransition(*this);
        } else {
            cancelInteractiveTransition();
            if (auto d = delegate()) d->animationControllerDidCancelAnimationTransition(*this);
        }
        return;
    }
    // Every state not handled above, such as a gesture the system cancelled, ends as a cancel, so
    // the transition is not left hanging halfway.
    cancelInteractiveTransition();
    if (auto d = delegate()) d->animationControllerDidCancelAnimationTransition(*this);
}

std::shared_ptr<platform::ui::ViewControllerAnimatedTransitioning>
HRNPercentDrivenUserInteractionAnimationController::animationControllerForPresentedController(
    const std::shared_ptr<platform::ui::ViewController>&,
    const std::shared_ptr<platform::ui::ViewController>&,
    const std::shared_ptr<platform::ui::ViewController>&) {
    if (!transitionAnimation_) return nullptr;
    // The animation must know its way before it is returned, because animateTransition picks the
    // moving view and the frames by it.
    transitionAnimation_->willAnimatePresentation();
    return transitionAnimation_;
}

std::shared_ptr<platform::ui::ViewControllerAnimatedTransitioning>
HRNPercentDrivenUserInteractionAnimationController::animationControllerForDismissedController(
    const std::shared_ptr<platform::ui::ViewController>&) {
    if (!transitionAnimation_) return nullptr;
    // The same object that ran the presentation is returned, since it holds the frames the sheet
    // and the banner go back to.
    transitionAnimation_->willAnimateDismissal();
    return transitionAnimation_;
}

std::shared_ptr<platform::ui::ViewControllerInteractiveTransitioning>
HRNPercentDrivenUserInteractionAnimationController::interactionControllerForPresentation(
    const std::shared_ptr<platform::ui::ViewControllerAnimatedTransitioning>&) {
    // The controller drives the presentation itself, so the progress set by handlePanGesture acts
    // on the transition it returned the animation for.
    return shared_from_this();
}
