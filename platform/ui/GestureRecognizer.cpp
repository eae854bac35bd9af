/*
 * Recognizes taps, drags and swipes from touches and reports them by running the actions added to
 * a recognizer. The subclasses judge the first touch of each batch against where and when it
 * began, and move on through setState, which runs the actions. Tap and swipe go from Possible
 * straight to Ended or Failed; a pan goes through Began and Changed to Ended or Cancelled, or
 * fails. Once a gesture is over, further moves and lifts change nothing until a reset brings back
 * Possible.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

GestureRecognizer::GestureRecognizer(Action action) {
    addTarget(std::move(action));
}

// An empty action is dropped here, since calling one in setState would throw.
void GestureRecognizer::addTarget(Action action) {
    if (action) actions_.push_back(std::move(action));
}

// reset() leaves lastTouch_ alone, so the place can still be asked for after the gesture's touches
// are cleared.
Point GestureRecognizer::locationInView(const View* view) const {
    if (!lastTouch_) return {0, 0};
    return lastTouch_->locationInView(view);
}

// touches_ keeps lifted fingers until the reset, so only those still down are counted.
size_t GestureRecognizer::numberOfTouches() const {
    return static_cast<size_t>(std::count_if(touches_.begin(), touches_.end(), [](const auto& t) {
        return t->phase() != TouchPhase::Ended && t->phase() != TouchPhase::Cancelled;
    }));
}

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    // A gesture already reported as begun must also be reported as over. One still in Possible has
    // told nobody anything, so it stays as it is.
    if (!enabled && (state_ == GestureState::Began || state_ == GestureState::Changed))
        setState(GestureState::Cancelled);
}

bool GestureRecognizer::isOver() const {
    return state_ == GestureState::Ended || state_ == GestureState::Cancelled ||
           state_ == GestureState::Failed;
}

void GestureRecognizer::touchesBegan(const Touches&) {}
void GestureRecognizer::touchesMoved(const Touches&) {}
void GestureRecognizer::touchesEnded(const Touches&) {}
void GestureRecognizer::touchesCancelled(const Touches&) {}

void GestureRecognizer::reset() {
    // Set directly, not through setState, so going back to Possible runs no action.
    state_ = GestureState::Possible;
    touches_.clear();
}

void GestureRecognizer::setState(GestureState state) {
    assertMainThread("GestureRecognizer::setState");
    // Stored before the actions run, so they read the new state. Failed is stored but never
    // reported.
    state_ = state;
    if (state == GestureState::Possible || state == GestureState::Failed) return;
    auto self = shared_from_this();  // an action may drop the last reference elsewhere
    // Actions run from a copy, because one of them may add another and so invalidate the loop over
    // actions_. The new one is first heard at the next change.
    auto actions = actions_;
    for (auto& action : actions)
        action(*this);
}

void GestureRecognizer::remember(const Touches& touches) {
    for (const auto& t : touches) {
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
        lastTouch_ = t;
    }
}

void GestureRecognizer::resetAfterTouch() {
    // The lines after this repeat the base reset, so the recognizer starts afresh even if a
    // subclass's reset() leaves that out.
    reset();
    state_ = GestureState::Possible;
    touches_.clear();
}

// ---- TapGestureRecognizer ----

namespace {

constexpr double kTapSlop = 10;

}  // namespace

void TapGestureRecognizer::touchesBegan(const Touches& touches) {
    if (touches.empty()) return;
    start_ = touches.front()->locationInView(nullptr);
}

void TapGestureRecognizer::touchesMoved(const Touches& touches) {
    if (touches.empty() || state() != GestureState::Possible) return;
    Point p = touches.front()->locationInView(nullptr);
    // Measured in a straight line from the start: 6 across and 8 down is exactly 10 and still a
    // tap, 6 and 9 is about 10.8 and fails. Moving back afterwards does not help.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kTapSlop) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const Touches& touches) {
    if (touches.empty() || state() != GestureState::Possible) return;
    Point p = touches.front()->locationInView(nullptr);
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kTapSlop) {
        setState(GestureState::Failed);
    } else if (touches.front()->tapCount() >= tapsRequired_) {
        setState(GestureState::Ended);
    }
}

void TapGestureRecognizer::touchesCancelled(const Touches&) {
    if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    start_ = {};
}

// ---- PanGestureRecognizer ----

namespace {

// A finger that held still this long before lifting has no speed left.
constexpr double kPanStillness = 0.1;

}  // namespace

Point PanGestureRecognizer::translationInView(const View*) const {
    return {last_.x - start_.x + translationOffset_.x, last_.y - start_.y + translationOffset_.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View*) {
    // Chosen so that translationInView gives exactly this value now. After a move of 30, setting 0
    // stores -30; 5 further on, the translation reads 5.
    translationOffset_ = {translation.x - (last_.x - start_.x),
                          translation.y - (last_.y - start_.y)};
}

Point PanGestureRecognizer::velocityInView(const View*) const {
    return velocity_;
}

void PanGestureRecognizer::sample(const Touch& touch) {
    const Point p = touch.locationInView(nullptr);
    const double t = touch.timestamp();
    const double dt = t - lastTime_;
    // Without time gone by there is no speed to work out, and dividing by dt would fail; only the
    // position is taken over.
    if (dt > 0) {
        // A lift at the same place soon after a move keeps that move's speed, so a flick still
        // counts. Moving 12 points in 0.02 seconds and lifting there 0.02 seconds later leaves
        // 600.
        if (p == last_ && dt >= kPanStillness) {
            velocity_ = {};
        } else if (p != last_) {
            velocity_ = {(p.x - last_.x) / dt, (p.y - last_.y) / dt};
        }
        lastTime_ = t;
    }
    last_ = p;
}

void PanGestureRecognizer::touchesBegan(const Touches& touches) {
    // A finger added during a pan must not move its start.
    if (touches.empty() || state() != GestureState::Possible) return;
    start_ = last_ = touches.front()->locationInView(nullptr);
    lastTime_ = touches.front()->timestamp();
    velocity_ = {};
    translationOffset_ = {};
}

void PanGestureRecognizer::touchesMoved(const Touches& touches) {
    if (touches.empty() || isOver()) return;
    // Sampled before any state change, so the actions see the current translation and velocity.
    sample(*touches.front());
    if (state() == GestureState::Possible) {
        // start_ stays where the finger landed, so the translation at Began already includes the
        // distance that had to be covered first.
        if (std::hypot(last_.x - start_.x, last_.y - start_.y) >= kHysteresis)
            setState(GestureState::Began);
    } else {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const Touches& touches) {
    if (touches.empty() || isOver()) return;
    sample(*touches.front());
    if (state() == GestureState::Possible)
        setState(GestureState::Failed);
    else
        setState(GestureState::Ended);
}

void PanGestureRecognizer::touchesCancelled(const Touches&) {
    if (isOver()) return;
    // Nobody has heard of a pan still in Possible, so it fails silently; one that has begun
    // reports Cancelled.
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    start_ = last_ = velocity_ = translationOffset_ = {};
    lastTime_ = 0;
}

// ---- SwipeGestureRecognizer ----

void SwipeGestureRecognizer::touchesBegan(const Touches& touches) {
    if (touches.empty() || state() != GestureState::Possible) return;
    start_ = touches.front()->locationInView(nullptr);
    startTime_ = touches.front()->timestamp();
}

// Called for moves and for the lift. A swipe ends as soon as it has gone far enough, without
// waiting for the lift, which then finds the state changed and does nothing.
void SwipeGestureRecognizer::judge(const Touch& touch, bool lifted) {
    if (state() != GestureState::Possible) return;
    const Point p = touch.locationInView(nullptr);
    const double dx = p.x - start_.x;
    const double dy = p.y - start_.y;
    if (touch.timestamp() - startTime_ > kMaximumDuration) {
        setState(GestureState::Failed);
        return;
    }
    struct Way {
        uint64_t bit;
        double along;
        double across;
    };
    // Turns each direction into a distance along it, positive when going that way, and a drift
    // across it. y grows downwards, so up is -dy.
    const Way ways[] = {{kRight, dx, dy}, {kLeft, -dx, dy}, {kUp, -dy, dx}, {kDown, dy, dx}};
    for (const Way& way : ways) {
        if (!(direction_ & way.bit)) continue;
        // The drift may be at most half the way: 60 right and 20 down is straight enough, since 20
        // is within 30, but 40 down is not.
        if (way.along >= kMinimumDistance && std::fabs(way.across) <= way.along / 2) {
            setState(GestureState::Ended);
            return;
        }
    }
    // While the finger is down a short or crooked path may still become a swipe; only the lift
    // settles that it did not.
    if (lifted) setState(GestureState::Failed);
}

void SwipeGestureRecognizer::touchesMoved(const Touches& touches) {
    if (!touches.empty()) judge(*touches.front(), false);
}

void SwipeGestureRecognizer::touchesEnded(const Touches& touches) {
    if (!touches.empty()) judge(*touches.front(), true);
}

void SwipeGestureRecognizer::touchesCancelled(const Touches&) {
    if (state() == GestureState::Possible) setState(GestureState::Failed);
}

}  // namespace platform::ui
