/*
 * A self-renewing delayed task turns a list of views into a loop inside one clipping subview.
 * Setting the list or a duration raises animationGroupIdentifier_ and queues a step; the step runs
 * only if the counter still has the value it captured. A running step queues its successor, swaps
 * the current view and adds the push transition to the clipping view.
 */
#include "ads/rendering/views/HRNPushTransitionView.h"

#include "ads/rendering/views/HRNMobileAdsAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Animation.h"

using platform::ui::View;

std::shared_ptr<HRNPushTransitionView> HRNPushTransitionView::create(
    const platform::ui::Rect& frame) {
    // The subview is attached once a shared_ptr owns the view, as shared_from_this() finds no
    // owner inside a constructor.
    auto view = std::shared_ptr<HRNPushTransitionView>(new HRNPushTransitionView(frame));
    view->addSubview(view->clippingView_);
    hrn_fillSuperview(*view->clippingView_);
    return view;
}

HRNPushTransitionView::HRNPushTransitionView(const platform::ui::Rect& frame)
    : View(frame),
      clippingView_(
          std::make_shared<View>(platform::ui::Rect(0, 0, frame.size.width, frame.size.height))) {
    setClipsToBounds(true);
    clippingView_->setClipsToBounds(true);
    clippingView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
}

void HRNPushTransitionView::setViews(std::vector<std::shared_ptr<View>> views) {
    views_ = std::move(views);
    currentViewIndex_ = 0;
    setCurrentView(views_.empty() ? nullptr : views_[0]);
    // Raised even when the new list is too short to animate, so that a step pending from the
    // former list cannot run on this one.
    ++animationGroupIdentifier_;
    dispatchAnimation();
}

void HRNPushTransitionView::setPresentationDuration(double seconds) {
    presentationDuration_ = seconds;
    ++animationGroupIdentifier_;
    dispatchAnimation();
}

void HRNPushTransitionView::setAnimationDuration(double seconds) {
    animationDuration_ = seconds;
    ++animationGroupIdentifier_;
    dispatchAnimation();
}

void HRNPushTransitionView::setCurrentView(const std::shared_ptr<View>& view) {
    // Without this return, setting the view already shown would remove it and add it again.
    if (view == currentView_) return;
    if (currentView_) currentView_->removeFromSuperview();
    currentView_ = view;
    if (!view) return;
    clippingView_->addSubview(view);
    hrn_centerInSuperview(*view);
}

void HRNPushTransitionView::layoutSubviews() {
    hrn_fillSuperview(*clippingView_);
    if (currentView_) hrn_centerInSuperview(*currentView_);
}

void HRNPushTransitionView::dispatchAnimation() {
    if (views_.size() < 2) return;
    std::weak_ptr<HRNPushTransitionView> weak =
        std::static_pointer_cast<HRNPushTransitionView>(shared_from_this());
    // Captured by value when queued: a step queued under 1 finds 2 after a duration change and
    // stops.
    const int64_t generation = animationGroupIdentifier_;
    platform::Queue::main()->after(animationDuration_ + presentationDuration_, [weak, generation] {
        auto self = weak.lock();
        if (self && self->animationGroupIdentifier_ == generation) self->animate();
    });
}

void HRNPushTransitionView::animate() {
    if (views_.empty()) return;
    // Queued before the swap and under an unchanged counter, so the loop goes on. With the
    // defaults the delay is 1 + 4 = 5 s, counted from the start of this push.
    dispatchAnimation();
    // With three views the index runs 0, 1, 2, 0; the empty check above keeps the divisor from
    // being zero.
    currentViewIndex_ = (currentViewIndex_ + 1) % views_.size();
    setCurrentView(views_[currentViewIndex_]);
    platform::ui::Transition push;
    push.type = platform::ui::kTransitionPush;
    push.subtype = platform::ui::kTransitionFromTop;
    push.duration = animationDuration_;
    push.timingFunction =
        platform::ui::TimingFunction::named(platform::ui::TimingFunction::Name::EaseInEaseOut);
    clippingView_->addAnimation(push, "PushNewView");
}
