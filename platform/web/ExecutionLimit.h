#pragma once
// How long scripts may hold the thread that runs them.
//
// A turn is one synchronous run of a page's scripts that the native side starts (the page's
// scripts, an event, a timer's fire, the owner's evaluation) with all it calls: bridge calls
// and the runs nested in them belong to it. A turn lasts at most its limit of CPU time, and at
// most kTurnWallFactor times its limit on the platform clock (wall time: on a loaded phone the
// page's share of a core is small, and the thread must still come back; tests move it on the
// virtual clock). Past it the engine
// terminates the run at its next check ("JavaScript execution terminated.", which scripts
// cannot catch), and bridge calls refuse their work (refuseExpiredCall), so that a loop over
// long native calls ends as a plain loop does. The engine checks every kLimitCheckInterval
// of CPU time that its scripts run.
//
// Turns belong to the thread that runs them (a context group's scripts run on one thread at a
// time) and nest: a nested turn is part of the outermost one.
//
// ScriptBudget is a page's share of the thread across turns: its timers wait while its scripts
// have taken more than their share.

#include <JavaScriptCore/JavaScript.h>

#include "platform/foundation/Sanitizers.h"

namespace platform::web {

// Seconds of CPU time between checks. Each check is a timer on the engine's own thread; at 10 ms
// two of them overlapped often enough on a loaded machine for the engine to abort the process
// in its trap bookkeeping, which it never did in many runs at 50 ms.
inline constexpr double kLimitCheckInterval = 0.05;
// A turn's wall time, in its limits of CPU time: a busy core stretches the CPU time a page's
// scripts get, and the turn still ends, at most this much later.
inline constexpr double kTurnWallFactor = 2.5;

// Installs the limit on `group`, before scripts run in it: a run of its contexts inside a
// ScriptTurn ends when that turn is over; a run outside any turn after `seconds` of CPU time.
void setExecutionTimeLimit(JSContextGroupRef group, double seconds);

class ScriptTurn {
  public:
    // Begins a turn of `seconds` for scripts of `group` on the calling thread, or joins the
    // turn already running there.
    ScriptTurn(JSContextGroupRef group, double seconds);
    ~ScriptTurn();
    ScriptTurn(const ScriptTurn&) = delete;
    ScriptTurn& operator=(const ScriptTurn&) = delete;

    // Whether this is the outermost turn (the one whose time counts).
    bool outermost() const { return outermost_; }
    // The platform clock's seconds since the outermost turn began.
    static double elapsed();
    // Whether the calling thread is inside a turn that is over.
    static bool expired();

  private:
    bool outermost_ = false;
};

// Called by a bridge call before its work: false while the turn goes on. Once it is over,
// answers true with `*exception` set to an Error "JavaScript execution terminated." (when the
// engine can still make one) and has the engine stop the calling script at its next check.
bool refuseExpiredCall(JSContextRef ctx, JSValueRef* exception);
// Called after a bridge call's work: when the turn ran out meanwhile, the engine stops the
// calling script at its next check (the engine's own check may have fired inside the call
// and been spent there).
void stopExpiredTurn();

// A page's share of the thread: the time its turns take is charged against an allowance that
// grows by kShare seconds for each second of the platform clock, up to kBurst. While the
// allowance is spent the page's timers wait (availableAt()); other pages and the page's other
// events are not held. An ordinary page (animations, a few clicks) stays far inside it.
class ScriptBudget {
  public:
    static constexpr double kShare = 0.25;
    // Less than a turn's limit: after a turn that ran to the limit the page's next timers wait,
    // so that timers due together never hold the thread for a turn each in one go.
    static constexpr double kBurst = 0.5 * kSanitizerSlowdown;

    ScriptBudget();
    // A turn of `seconds` just ended.
    void charge(double seconds);
    // The platform clock's time from which the page's timers may fire again: now or earlier
    // while the allowance lasts.
    double availableAt() const;

  private:
    double balance_;  // seconds of allowance at at_, below zero when overspent
    double at_;
};

}  // namespace platform::web
