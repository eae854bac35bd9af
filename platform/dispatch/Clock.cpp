/*
 * Answers time queries from the system clocks or from a stored virtual time, depending on one
 * process-wide flag. useVirtual sets that flag and nothing here clears it. In virtual mode,
 * sleeping becomes advancing, and advancing is handed to the scheduler, which writes the new time
 * back through setVirtualNow.
 */
#include "platform/dispatch/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/dispatch/DispatchInternal.h"
#include "platform/dispatch/VirtualClockRequests.h"

namespace platform {

namespace {

std::atomic<bool> virtualMode{false};
std::atomic<double> virtualNow{0};
std::atomic<double> virtualWallOffset{0};  // wallNow() - now() on the virtual clock
// Lets only one thread at a time make the switch or change the wall offset; readers use the
// atomics without it.
std::mutex modeMutex;
std::atomic<uint64_t> requests{0};

double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double realWallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace detail {
// The scheduler moves the virtual clock as it steps through deadlines.
void setVirtualNow(double t) {
    virtualNow.store(t);
}
double virtualTime() {
    return virtualNow.load();
}
uint64_t virtualClockRequests() {
    return requests.load();
}
}  // namespace detail

double Clock::now() {
    return virtualMode.load() ? virtualNow.load() : realNow();
}

double Clock::wallNow() {
    return virtualMode.load() ? virtualNow.load() + virtualWallOffset.load() : realWallNow();
}

void Clock::sleepFor(double seconds) {
    if (virtualMode.load()) {
        advance(seconds);
        return;
    }
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Clock::useVirtual(std::optional<double> wallStart) {
    // Counts calls, including those that find the virtual clock already running.
    ++requests;
    {
        std::lock_guard lock(modeMutex);
        if (!virtualMode.load()) {
            // A whole second, so that sums of the usual delays stay exact.
            const double start = std::ceil(realNow());
            // The time and offset are stored before the flag, so a reader that sees virtual mode
            // also finds them set.
            virtualNow.store(start);
            virtualWallOffset.store(realWallNow() - start);
            virtualMode.store(true);
        }
        // Moves only the wall clock: with now() at 40 and a wallStart of 1000 the offset becomes
        // 960.
        if (wallStart) virtualWallOffset.store(*wallStart - virtualNow.load());
    }
    detail::scheduler::clockModeChanged();
}

bool Clock::isVirtual() {
    return virtualMode.load();
}

void Clock::advance(double seconds) {
    if (!virtualMode.load()) detail::fail("Clock::advance needs the virtual clock (useVirtual)");
    detail::scheduler::advanceBy(seconds > 0 ? seconds : 0);
}

}  // namespace platform
