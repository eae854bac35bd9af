#pragma once
// The transition that brings a swipe's store sheet over the screen and takes it away again. The
// sheet slides in from the top or the bottom; when the ad is draggable a snapshot of the banner
// moves along, pushed off the screen by the sheet's edge. The presentation follows the finger
// (HRNPercentDrivenUserInteractionAnimationController) and, on release, completes or falls back
// by the direction of the finger's speed; the dismissal runs the presentation backwards.
//
// One animator and one controller belong to a slot, made on the first enable of its swipe
// feature and kept. Main thread only.

#include <cstdint>
#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewControllerTransitioning.h"

namespace platform::ui {
class ViewController;
}

// The frames of one run, in the transition container's coordinates.
class HRNAnimationContext {
  public:
    std::shared_ptr<platform::ui::ViewController> animatedViewController;
    // Null when the banner does not move.
    std::shared_ptr<platform::ui::View> draggableViewSnapshot;
    platform::ui::Rect animatedViewStartFrame;
    platform::ui::Rect animatedViewEndFrame;
    platform::ui::Rect draggableViewStartFrame;
    platform::ui::Rect draggableViewEndFrame;
};

class HRNViewControllerFullScreenSwipeAnimation
    : public platform::ui::ViewControllerAnimatedTransitioning {
  public:
    // Null below iOS 7.0.0 (the device facts).
    static std::shared_ptr<HRNViewControllerFullScreenSwipeAnimation> create();

    bool isPresenting() const { return presenting_; }
    void willAnimatePresentation() { presenting_ = true; }
    void willAnimateDismissal() { presenting_ = false; }
    bool draggableViewShownOnPresentation() const { return draggableViewShownOnPresentation_; }
    // 1 top to bottom; every other value runs the bottom-to-top geometry.
    int64_t direction() const { return direction_; }
    void setDirection(int64_t direction) { direction_ = direction; }
    // The window y where the finger went down.
    double startY() const { return startY_; }
    void setStartY(double y) { startY_ = y; }
    const std::shared_ptr<platform::ui::View>& draggableView() const { return draggableView_; }
    void setDraggableView(std::shared_ptr<platform::ui::View> view) {
        draggableView_ = std::move(view);
    }
    void setTransitionDuration(double seconds) { transitionDuration_ = seconds; }
    platform::ui::Rect draggableViewEndFrameAfterAnimation() const {
        return draggableViewEndFrameAfterAnimation_;
    }
    platform::ui::Rect animatedViewFrameBeforeAnimation() const {
        return animatedViewFrameBeforeAnimation_;
    }

    double transitionDuration(platform::ui::ViewControllerContextTransitioning*) override {
        return transitionDuration_;
    }
    void animateTransition(
        const std::shared_ptr<platform::ui::ViewControllerContextTransitioning>& context) override;

    // The frames of a run by direction and presenting (made fresh for each run).
    std::shared_ptr<HRNAnimationContext> animationContextForTransition(
        platform::ui::ViewControllerContextTransitioning& context);
    // The snapshot's frames must both have the draggable view's bounds size; otherwise the
    // context loses its snapshot and answers true (removed).
    bool removeDraggableViewAnimationIfInvalidForAnimationContext(HRNAnimationContext& context);

  private:
    HRNViewControllerFullScreenSwipeAnimation() = default;
    std::shared_ptr<HRNAnimationContext> presentationContextTopToBottom(
        platform::ui::ViewControllerContextTransitioning& context);
    std::shared_ptr<HRNAnimationContext> presentationContextBottomToTop(
        platform::ui::ViewControllerContextTransitioning& context);
    std::shared_ptr<HRNAnimationContext> dismissalContext(
        platform::ui::ViewControllerContextTransitioning& context);

    bool presenting_ = false;
    bool draggableViewShownOnPresentation_ = false;
    int64_t direction_ = 0;
    double startY_ = 0;
    std::shared_ptr<platform::ui::View> draggableView_;
    double transitionDuration_ = 1.0;
    platform::ui::Rect draggableViewEndFrameAfterAnimation_;
    platform::ui::Rect animatedViewFrameBeforeAnimation_;
};

class HRNPercentDrivenUserInteractionAnimationController;

class HRNPercentDrivenUserInteractionAnimationControllerDelegate {
  public:
    virtual ~HRNPercentDrivenUserInteractionAnimationControllerDelegate() = default;
    virtual void animationControllerDidFinishAnimationTransition(
        HRNPercentDrivenUserInteractionAnimationController& controller) = 0;
    virtual void animationControllerDidCancelAnimationTransition(
        HRNPercentDrivenUserInteractionAnimationController& controller) = 0;
};

// The interactive driver of the presentation and the sheet's transitioning delegate: the
// animator for both ways, itself as the presentation's interaction controller (none for the
// dismissal). Fed the pan gesture by the slot.
class HRNPercentDrivenUserInteractionAnimationController
    : public platform::ui::PercentDrivenInteractiveTransition,
      public platform::ui::ViewControllerTransitioningDelegate,
      public std::enable_shared_from_this<HRNPercentDrivenUserInteractionAnimationController> {
  public:
    // Null below iOS 7.0.0.
    static std::shared_ptr<HRNPercentDrivenUserInteractionAnimationController> initWithAnimation(
        std::shared_ptr<HRNViewControllerFullScreenSwipeAnimation> animation);

    std::shared_ptr<HRNPercentDrivenUserInteractionAnimationControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<HRNPercentDrivenUserInteractionAnimationControllerDelegate> d) {
        delegate_ = std::move(d);
    }
    const std::shared_ptr<HRNViewControllerFullScreenSwipeAnimation>& transitionAnimation() const {
        return transitionAnimation_;
    }

    // Began: nothing (the presentation it starts is not under way yet); Changed: the finger's
    // progress (finite: a start at the screen's edge gives 0); Ended: finish or cancel by the
    // vertical speed; Cancelled or Failed cancels.
    void handlePanGesture(platform::ui::PanGestureRecognizer& recognizer);
    // The completed fraction for a finger at window y, on a screen `screenHeight` high.
    double progressForY(double y, double screenHeight) const;
    // Presenting: direction 1; dismissing: direction 2.
    bool isAnimatingTopToBottom() const;
    bool isAnimatingBottomToTop() const { return !isAnimatingTopToBottom(); }

    // ViewControllerTransitioningDelegate
    std::shared_ptr<platform::ui::ViewControllerAnimatedTransitioning>
    animationControllerForPresentedController(
        const std::shared_ptr<platform::ui::ViewController>& presented,
        const std::shared_ptr<platform::ui::ViewController>& presenting,
        const std::shared_ptr<platform::ui::ViewController>& source) override;
    std::shared_ptr<platform::ui::ViewControllerAnimatedTransitioning>
    animationControllerForDismissedController(
        const std::shared_ptr<platform::ui::ViewController>& dismissed) override;
    std::shared_ptr<platform::ui::ViewControllerInteractiveTransitioning>
    interactionControllerForPresentation(
        const std::shared_ptr<platform::ui::ViewControllerAnimatedTransitioning>& animator)
        override;

  private:
    HRNPercentDrivenUserInteractionAnimationController() = default;

    std::weak_ptr<HRNPercentDrivenUserInteractionAnimationControllerDelegate> delegate_;
    std::shared_ptr<HRNViewControllerFullScreenSwipeAnimation> transitionAnimation_;
};
