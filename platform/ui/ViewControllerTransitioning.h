#pragma once
// Custom transitions of a modal presentation: a presented controller's transitioning delegate
// may supply an animator (how the views move) and, for the presentation, an interaction
// controller (what drives it: the user's finger). Without them a presentation is the plain one
// of ViewController.h.
//
// Contract (main thread only):
//  - Presenting B from A, animated, when B's transitioning delegate answers an animator: the
//    appearance calls "will" come first as in a plain presentation, then a container view that
//    covers the window is put above A's view, and on the next main-queue turn either the
//    interaction controller's startInteractiveTransition (when the delegate answers one for this
//    animator) or the animator's animateTransition is given the context. The animator puts the
//    "from" and "to" views into the container and calls completeTransition(didComplete) when it is
//    done.
//  - completeTransition(true): B's view takes the container's place in the window, the container
//    and A's view leave, then the "did" calls and the completion, as in a plain presentation.
//    completeTransition(false) (a cancelled presentation): A's view takes the container's place,
//    B's view leaves, B hears viewWillDisappear and viewDidDisappear, A viewWillAppear and
//    viewDidAppear, and B is no longer presented; the completion does not run.
//  - Dismissing B, animated, when its delegate answers an animator for the dismissal: the same
//    with "from" B and "to" A; completeTransition(false) leaves B presented. Dismissals are never
//    interactive.
//  - The "from" and "to" views are the window-level views of the two controllers (a controller's
//    view, or the view in the window that holds it).

#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

class ViewController;
class ViewControllerAnimatedTransitioning;

class ViewControllerContextTransitioning {
  public:
    enum class Key { From, To };

    ViewControllerContextTransitioning(
        std::shared_ptr<View> container,
        std::shared_ptr<ViewController> from,
        std::shared_ptr<ViewController> to,
        std::shared_ptr<View> fromView,
        std::shared_ptr<View> toView,
        std::shared_ptr<ViewControllerAnimatedTransitioning> animator,
        bool interactive,
        std::function<void(bool didComplete)> completion);

    const std::shared_ptr<View>& containerView() const { return container_; }
    std::shared_ptr<ViewController> viewControllerForKey(Key key) const;
    std::shared_ptr<View> viewForKey(Key key) const;
    // The presented controller's final frame is the container's bounds; the others keep theirs.
    Rect finalFrameForViewController(const ViewController& controller) const;
    const std::shared_ptr<ViewControllerAnimatedTransitioning>& animator() const {
        return animator_;
    }
    bool isAnimated() const { return true; }
    bool isInteractive() const { return interactive_; }
    bool transitionWasCancelled() const { return cancelled_; }

    // The interaction controller's reports while the finger drives the transition.
    void updateInteractiveTransition(double percentComplete) { percent_ = percentComplete; }
    double percentComplete() const { return percent_; }
    void finishInteractiveTransition() { interactive_ = false; }
    void cancelInteractiveTransition() {
        interactive_ = false;
        cancelled_ = true;
    }

    // The animator's end of the transition; only the first call counts.
    void completeTransition(bool didComplete);

  private:
    std::shared_ptr<View> container_;
    std::weak_ptr<ViewController> from_;
    std::weak_ptr<ViewController> to_;
    std::shared_ptr<View> fromView_;
    std::shared_ptr<View> toView_;
    std::shared_ptr<ViewControllerAnimatedTransitioning> animator_;
    bool interactive_;
    bool cancelled_ = false;
    bool completed_ = false;
    double percent_ = 0;
    std::function<void(bool)> completion_;
};

class ViewControllerAnimatedTransitioning {
  public:
    virtual ~ViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(ViewControllerContextTransitioning* context) = 0;
    virtual void animateTransition(
        const std::shared_ptr<ViewControllerContextTransitioning>& context) = 0;
};

class ViewControllerInteractiveTransitioning {
  public:
    virtual ~ViewControllerInteractiveTransitioning() = default;
    virtual void startInteractiveTransition(
        const std::shared_ptr<ViewControllerContextTransitioning>& context) = 0;
};

// Every operation is optional: null means the delegate supplies none.
class ViewControllerTransitioningDelegate {
  public:
    virtual ~ViewControllerTransitioningDelegate() = default;
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning>
    animationControllerForPresentedController(const std::shared_ptr<ViewController>& /*presented*/,
                                              const std::shared_ptr<ViewController>& /*presenting*/,
                                              const std::shared_ptr<ViewController>& /*source*/) {
        return nullptr;
    }
    virtual std::shared_ptr<ViewControllerAnimatedTransitioning>
    animationControllerForDismissedController(
        const std::shared_ptr<ViewController>& /*dismissed*/) {
        return nullptr;
    }
    virtual std::shared_ptr<ViewControllerInteractiveTransitioning>
    interactionControllerForPresentation(
        const std::shared_ptr<ViewControllerAnimatedTransitioning>& /*animator*/) {
        return nullptr;
    }
};

// An interaction controller that runs the animator's block animations on a timeline of its own
// (AnimationTimeline) and moves it by the fraction its owner reports: the animations stand
// where the finger says. Finishing runs them on to their end, cancelling back to their start,
// at completionSpeed, after which the animator's completion ends the transition.
class PercentDrivenInteractiveTransition : public ViewControllerInteractiveTransitioning {
  public:
    void startInteractiveTransition(
        const std::shared_ptr<ViewControllerContextTransitioning>& context) override;
    // Clamped to 0..1; nothing without a transition under way.
    void updateInteractiveTransition(double percentComplete);
    void finishInteractiveTransition();
    void cancelInteractiveTransition();

    double percentComplete() const { return percent_; }
    // The transition's duration (the animator's), 0 without a transition.
    double duration() const;
    double completionSpeed() const { return completionSpeed_; }
    void setCompletionSpeed(double speed) { completionSpeed_ = speed > 0 ? speed : 1; }
    const std::shared_ptr<ViewControllerContextTransitioning>& transitionContext() const {
        return context_;
    }

  private:
    std::shared_ptr<ViewControllerContextTransitioning> context_;
    std::shared_ptr<AnimationTimeline> timeline_;
    double percent_ = 0;
    double completionSpeed_ = 1;
};

}  // namespace platform::ui
