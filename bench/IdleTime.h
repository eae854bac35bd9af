#pragma once
// What the idle benchmarks share: CPU seconds read from a clock, the seconds to stay idle
// (QEN_IDLE_SECONDS, else the benchmark's own default) and the main loop run for real seconds.

#include <time.h>

#include <cstdlib>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

namespace bench {

// CLOCK_PROCESS_CPUTIME_ID: the whole process; CLOCK_THREAD_CPUTIME_ID: the calling thread.
inline double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline double idleSeconds(double fallback) {
    const char* configured = std::getenv("QEN_IDLE_SECONDS");
    const double seconds = configured ? std::atof(configured) : fallback;
    return seconds > 0 ? seconds : fallback;
}

// Real seconds of the main loop, as the program runs it.
inline void runFor(double seconds) {
    platform::Queue::main()->after(seconds, [] { platform::RunLoop::main().stop(); });
    platform::RunLoop::main().run();
}

}  // namespace bench
