#include "platform/web/ExecutionLimit.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/dispatch/Clock.h"
#include "platform/web/Engine.h"

namespace platform::web {

namespace {

double readClock(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The thread's last reading of its CPU time, and the monotonic time just before it.
struct CPUReading {
    double cpu = 0;
    double at = -1;
};
thread_local CPUReading lastCPU;

double threadCPUTime() {
    const double at = readClock(CLOCK_MONOTONIC);
    lastCPU = {readClock(CLOCK_THREAD_CPUTIME_ID), at};
    return lastCPU.cpu;
}

// How old a reading of the CPU time may be for a turn's start to go by it: that reading is a
// system call (more than a microsecond here, and the caches it costs), and a page's load runs
// several turns within a millisecond.
constexpr double kCPUReadingReuse = 0.001;

// The thread's CPU time at monotonic time `now`, or a bound above it by at most
// kCPUReadingReuse: the CPU time grows no faster than the monotonic clock. A turn that begins
// there gets its whole limit, and at most that much more.
double threadCPUTimeAtMost(double now) {
    if (lastCPU.at >= 0 && now - lastCPU.at <= kCPUReadingReuse)
        return lastCPU.cpu + (now - lastCPU.at);
    return threadCPUTime();
}

// The turn running on this thread.
struct Turn {
    int depth = 0;
    JSContextGroupRef group = nullptr;
    double seconds = 0;
    double began = 0;     // on the platform clock
    double cpuBegan = 0;  // the thread's CPU time
    // The real monotonic time before which the thread's CPU time cannot have reached the limit
    // (it grows no faster than that clock): native work reads it only from then on.
    double cpuReadAt = 0;
    bool over = false;
    // The engine disarms its check once it has been told to stop a run; a stop that a bridge
    // call's engine calls took in (they answer null, and the script goes on) needs it again.
    unsigned stopsTold = 0;
    unsigned stopsRearmed = 0;
    unsigned checksOutside = 0;  // of runs outside any turn, since the last turn
};
thread_local Turn turn;

// The limit of runs outside turns travels as the check's data, in milliseconds.
void* limitAsData(double seconds) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(std::llround(seconds * 1000)));
}

bool over() {
    if (turn.depth == 0) return false;
    if (turn.over) return true;
    if (Clock::now() - turn.began >= turn.seconds * kTurnWallFactor) {
        turn.over = true;
    } else if (const double now = readClock(CLOCK_MONOTONIC); now >= turn.cpuReadAt) {
        // The engine checks only while scripts run: a long native call that asks finds the CPU
        // limit here, not after it has returned.
        const double left = turn.seconds - (threadCPUTime() - turn.cpuBegan);
        if (left <= 0)
            turn.over = true;
        else
            turn.cpuReadAt = now + left;
    }
    return turn.over;
}

void install(JSContextGroupRef group, double seconds);

// The engine's check, every kLimitCheckInterval of CPU time its scripts run, on their thread:
// true stops the run. Answering false, it arms the next check itself (the engine does not).
bool shouldTerminate(JSContextRef ctx, void* data) {
    const double seconds = double(reinterpret_cast<uintptr_t>(data)) / 1000;
    bool stop = false;
    if (turn.depth == 0) {
        stop = ++turn.checksOutside * kLimitCheckInterval >= seconds;
    } else {
        if (!over() && threadCPUTime() - turn.cpuBegan >= turn.seconds) turn.over = true;
        if (turn.over) ++turn.stopsTold;
        stop = turn.over;
    }
    if (!stop) install(engine().JSContextGetGroup(ctx), seconds);
    return stop;
}

void install(JSContextGroupRef group, double seconds) {
    engine().JSContextGroupSetExecutionTimeLimit(group, kLimitCheckInterval, &shouldTerminate,
                                                 limitAsData(seconds));
}

}  // namespace

void setExecutionTimeLimit(JSContextGroupRef group, double seconds) {
    install(group, seconds);
}

ScriptTurn::ScriptTurn(JSContextGroupRef group, double seconds) {
    if (turn.depth++ > 0) return;
    outermost_ = true;
    turn.group = group;
    turn.seconds = seconds;
    turn.began = Clock::now();
    const double now = readClock(CLOCK_MONOTONIC);
    turn.cpuBegan = threadCPUTimeAtMost(now);
    turn.cpuReadAt = now + seconds;
    turn.over = false;
    turn.stopsTold = turn.stopsRearmed = 0;
    turn.checksOutside = 0;
}

ScriptTurn::~ScriptTurn() {
    if (--turn.depth > 0) return;
    turn.group = nullptr;
    turn.checksOutside = 0;
}

double ScriptTurn::elapsed() {
    return turn.depth > 0 ? std::max(0.0, Clock::now() - turn.began) : 0;
}

bool ScriptTurn::expired() {
    return over();
}

void stopExpiredTurn() {
    if (!over() || !turn.group) return;
    // Until the engine has been told once, its own check is still armed and will tell it.
    if (turn.stopsTold == turn.stopsRearmed) return;
    turn.stopsRearmed = turn.stopsTold;
    install(turn.group, turn.seconds);
}

bool refuseExpiredCall(JSContextRef ctx, JSValueRef* exception) {
    if (!over()) return false;
    if (exception) {
        JSStringRef text =
            engine().JSStringCreateWithUTF8CString("JavaScript execution terminated.");
        JSValueRef message = engine().JSValueMakeString(ctx, text);
        engine().JSStringRelease(text);
        JSObjectRef error =
            message ? engine().JSObjectMakeError(ctx, 1, &message, nullptr) : nullptr;
        if (error) *exception = error;
    }
    stopExpiredTurn();
    return true;
}

ScriptBudget::ScriptBudget() : balance_(kBurst), at_(Clock::now()) {}

void ScriptBudget::charge(double seconds) {
    const double now = Clock::now();
    balance_ =
        std::min(kBurst, balance_ + std::max(0.0, now - at_) * kShare) - std::max(0.0, seconds);
    at_ = now;
}

double ScriptBudget::availableAt() const {
    return balance_ >= 0 ? at_ : at_ - balance_ / kShare;
}

}  // namespace platform::web
