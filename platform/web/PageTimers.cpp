/*
 * Runs the page's script timers within a budget. A timer that comes due fires at once when nothing
 * waits and the budget is open; otherwise its id joins a queue, drained in order as the budget
 * allows. Timer callbacks hold the page weakly, so a pending timer does not keep it alive.
 */
#include "platform/web/Page.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/web/Engine.h"

namespace platform::web {

void WebView::Page::setTimer(double id, double seconds, bool repeats) {
    std::weak_ptr<Page> weak = shared_from_this();
    timers[id] = Timer::scheduled(seconds, repeats, [weak, id](Timer&) {
        auto p = weak.lock();
        if (p && p->ctx) p->timerDue(id);
    });
}

void WebView::Page::clearTimer(double id) {
    auto it = timers.find(id);
    if (it != timers.end()) {
        it->second->invalidate();
        timers.erase(it);
    }
}

void WebView::Page::timerDue(double id) {
    if (!timers.count(id)) return;
    // Even with the budget open, a due timer may not overtake those already waiting.
    if (waitingTimers.empty() && budget->availableAt() <= Clock::now()) {
        fireTimer(id);
        return;
    }
    // A repeating timer that comes due again while queued keeps its one place, so a long wait does
    // not pile up firings.
    if (waitingTimerIds.insert(id).second) waitingTimers.push_back(id);
    fireWaitingTimersLater();
}

void WebView::Page::fireTimer(double id) {
    auto it = timers.find(id);
    if (it == timers.end()) return;  // cleared while it waited
    if (!it->second->repeats()) timers.erase(it);
    callDom("fireTimer", {engine().JSValueMakeNumber(ctx, id)});
}

void WebView::Page::fireWaitingTimersLater() {
    if (!resumeTimers) afterBudget(&Page::resumeTimers, &Page::fireWaitingTimers);
}

void WebView::Page::fireWaitingTimers() {
    while (ctx && !waitingTimers.empty()) {
        if (budget->availableAt() > Clock::now()) {
            fireWaitingTimersLater();
            return;
        }
        const double id = waitingTimers.front();
        waitingTimers.pop_front();
        waitingTimerIds.erase(id);
        fireTimer(id);
    }
}

// Milliseconds since `began`, in steps of 0.001: 1.2345678 s gives 1234.567.
double WebView::Page::now() const {
    // Microseconds, as browsers coarsen it.
    return std::floor((Clock::now() - began) * 1e6) / 1000;
}

}  // namespace platform::web
