/*
 * Pauses the main thread through an installed waiter, or through Clock::sleepFor when there is
 * none or the clock is virtual. Both functions assert the main thread, so the one static waiter
 * they share needs no lock.
 */
#include "platform/ui/MainThreadPause.h"

#include "platform/dispatch/Clock.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {

std::function<void(double)>& mainThreadPauseWaiter() {
    static std::function<void(double)> waiter;
    return waiter;
}

}  // namespace

void pauseMainThread(double seconds) {
    assertMainThread("pauseMainThread");
    const auto& waiter = mainThreadPauseWaiter();
    if (!waiter || Clock::isVirtual()) {
        Clock::sleepFor(seconds);
        return;
    }
    if (seconds > 0) waiter(seconds);
}

void setMainThreadPauseWaiter(std::function<void(double seconds)> waiter) {
    assertMainThread("setMainThreadPauseWaiter");
    mainThreadPauseWaiter() = std::move(waiter);
}

}  // namespace platform::ui
