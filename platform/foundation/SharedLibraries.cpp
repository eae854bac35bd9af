#include "platform/foundation/SharedLibraries.h"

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

bool openLibrariesUnlessExiting(const std::function<void()>& open) {
    std::lock_guard lock(openMutex());
    if (exitStarted) return false;
    open();
    return true;
}

}  // namespace platform
