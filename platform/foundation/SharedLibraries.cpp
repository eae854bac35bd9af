/*
 * Keeps library opens and process exit apart with one mutex: an open holds it while it runs, and
 * the exit handler takes it to set the flag that later opens check.
 */
#include "platform/foundation/SharedLibraries.h"

#include <dlfcn.h>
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

// `open` must not call openLibraries() or processIsExiting() itself, as the mutex is already held
// and is not recursive.
bool openLibraries(const std::function<void()>& open, OpenAtExit atExit) {
    std::lock_guard lock(openMutex());
    if (exitStarted && atExit == OpenAtExit::Refuse) return false;
    open();
    return true;
}

void* openLibrary(const char* file, std::string& error) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "not found";
    }
    return handle;
}

bool processIsExiting() {
    std::lock_guard lock(openMutex());
    return exitStarted;
}

void waitForExit() {
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        pause();
}

}  // namespace platform
