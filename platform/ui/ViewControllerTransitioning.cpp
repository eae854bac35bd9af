/*
 * Carries one custom transition between two view controllers and lets a gesture drive it by
 * percentage. The context hands the animator the controllers, views and end frames, and reports
 * the outcome once through its completion. The interactive driver runs the animator inside a
 * timeline scope, then seeks that timeline as progress arrives. Finishing or cancelling lets go of
 * both context and timeline, so a new start is needed before further updates have effect.
 */
#include "platform/ui/ViewControllerTransitioning.h"

#include <algorithm>

#include "platform/ui/ViewController.h"

namespace platform::ui {

ViewControllerContextTransitioning::ViewControllerContextTransitioning(
    std::shared_ptr<View> container,
    std::shared_ptr<ViewController> from,
    std::shared_ptr<ViewController> to,
    std::shared_ptr<View> fromView,
    std::shared_ptr<View> toView,
    std::shared_ptr<ViewControllerAnimatedTransitioning> animator,
    bool interactive,
    std::function<void(bool didComplete)> completion)
    : container_(std::move(container)),
      from_(from),
      to_(to),
      fromView_(std::move(fromView)),
      toView_(std::move(toView)),
      animator_(std::move(animator)),
      interactive_(interactive),
      completion_(std::move(completion)) {}

// The controllers are held weakly, so the result is null once the controller is gone.
std::shared_ptr<ViewController> ViewControllerContextTransitioning::viewControllerForKey(
    Key key) const {
    return key == Key::From ? from_.lock() : to_.lock();
}

std::shared_ptr<View> ViewControllerContextTransitioning::viewForKey(Key key) const {
    return key == Key::From ? fromView_ : toView_;
}

Rect ViewControllerContextTransitioning::finalFrameForViewController(
    const ViewController& controller) const {
    auto to = to_.lock();
    if (to.get() == &controller) return container_->bounds();
    // Checking isViewLoaded first keeps this query from triggering the lazy load in view().
    return controller.isViewLoaded() ? const_cast<ViewController&>(controller).view()->frame()
                                     : Rect();
}

void ViewControllerContextTransitioning::completeTransition(bool didComplete) {
    assertMainThread("ViewControllerContextTransitioning::completeTransition");
    if (completed_) return;
    // Set before the completion runs, so a nested or repeated call returns early and the first
    // didComplete stands.
    completed_ = true;
    auto completion = std::move(completion_);
    completion_ = nullptr;
    animator_.reset();  // the animator may hold the context
    if (completion) completion(didComplete);
}

// ---- PercentDrivenInteractiveTransition ----

void PercentDrivenInteractiveTransition::startInteractiveTransition(
    const std::shared_ptr<ViewControllerContextTransitioning>& context) {
    context_ = context;
    percent_ = 0;
    timeline_ = AnimationTimeline::create();
    auto animator = context->animator();
    if (!animator) return;
    AnimationTimeline::Scope scope(timeline_);
    animator->animateTransition(context);
}

double PercentDrivenInteractiveTransition::duration() const {
    if (!context_ || !timeline_) return 0;
    if (auto animator = context_->animator()) return animator->transitionDuration(context_.get());
    return timeline_->span();
}

void PercentDrivenInteractiveTransition::updateInteractiveTransition(double percentComplete) {
    if (!context_ || !timeline_) return;
    percent_ = std::clamp(percentComplete, 0.0, 1.0);
    // Progress is a fraction of the timeline's span, not of duration(): 0.25 of a 0.4 second span
    // seeks to 0.1, and an input of 1.4 is clamped to the end.
    timeline_->seek(percent_ * timeline_->span());
    context_->updateInteractiveTransition(percent_);
}

void PercentDrivenInteractiveTransition::finishInteractiveTransition() {
    if (!context_ || !timeline_) return;
    // Emptying the members first makes calls that arrive during the steps below return at the
    // guard, while the locals keep both objects alive.
    auto context = std::move(context_);
    auto timeline = std::move(timeline_);
    context_.reset();
    timeline_.reset();
    context->finishInteractiveTransition();
    timeline->run(completionSpeed_);
}

void PercentDrivenInteractiveTransition::cancelInteractiveTransition() {
    if (!context_ || !timeline_) return;
    auto context = std::move(context_);
    auto timeline = std::move(timeline_);
    context_.reset();
    timeline_.reset();
    context->cancelInteractiveTransition();
    // Same order as finishing, but the negated speed plays the timeline back from the point
    // reached.
    timeline->run(-completionSpeed_);
}

}  // namespace platform::ui
