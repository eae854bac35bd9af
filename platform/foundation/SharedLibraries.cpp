#include "platform/foundation/SharedLibraries.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex& openMutex() {
    static auto* mutex = new std::mutex;  // used at exit
    return *mutex;
}
bool exitStarted = false;  // guarded by openMutex()
[[maybe_unused]] const bool exitWaitsForOpens = [] {
    std::atexit([] {
        std::lock_guard lock(openMutex());
        exitStarted = true;
    });
    return true;
}();

}  // namespace

bool openLibraries(const std::function<void()>& open, OpenAtExit atExit) {
    std::lock_guard lock(openMutex());
    if (exitStarted && atExit == OpenAtExit::Refuse) return false;
    open();
    return true;
}

bool processIsExiting() {
    std::lock_guard lock(openMutex());
    return exitStarted;
}

void waitForExit() {
    for (;;)
        pause();
}

}  // namespace platform
