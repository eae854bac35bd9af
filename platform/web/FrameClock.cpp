/*
 * Turns requests into one-shot timers, at most one pending, and runs the callback from them; a
 * request made inside the callback is scheduled once it returns.
 */
#include "platform/web/FrameClock.h"

#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Timer.h"

namespace platform::web {

FrameClock::FrameClock(std::function<void(double)> frame) : frame_(std::move(frame)) {}

FrameClock::~FrameClock() {
    *alive_ = false;
    if (timer_) timer_->invalidate();
}

void FrameClock::request() {
    if (requested_) return;
    requested_ = true;
    if (!inFrame_) schedule();
}

void FrameClock::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (!shown_) {
        if (timer_) timer_->invalidate();
        timer_.reset();
        return;
    }
    if (requested_) schedule();
}

void FrameClock::schedule() {
    if (!shown_ || timer_) return;
    // The next refresh boundary after now.
    const double now = Clock::now();
    // At 0.02 the remainder is about 0.0033, so the wait is about 0.0133, ending at 0.0333.
    double wait = kInterval - std::fmod(now, kInterval);
    // Rounding can leave the remainder just under kInterval; the tiny wait would give one boundary
    // two frames.
    if (!(wait > 1e-6)) wait = kInterval;
    std::weak_ptr<bool> alive = alive_;
    timer_ = Timer::scheduled(wait, false, [this, alive](Timer&) {
        if (alive.expired()) return;
        timer_.reset();
        fire();
    });
}

void FrameClock::fire() {
    if (!requested_ || !shown_) return;
    requested_ = false;
    ++frames_;
    inFrame_ = true;
    std::weak_ptr<bool> alive = alive_;
    frame_(Clock::now());
    // The callback may destroy this clock, so members are off limits until this check passes.
    if (alive.expired()) return;
    inFrame_ = false;
    if (requested_) schedule();
}

}  // namespace platform::web
