#include "platform/web/Engine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/SharedLibraries.h"
#include "platform/ui/View.h"

namespace platform::web {

namespace {

constexpr const char* kEngineLibraryFile = "libjavascriptcoregtk-4.1.so.0";
// Ties the engine's main thread and its main run loop to the calling thread (WTF's
// initializeMainThread, a C++ function the library exports).
constexpr const char* kInitializeMainThread = "_ZN3WTF20initializeMainThreadEv";

EngineLibrary open(std::string& error) {
    EngineLibrary library;
    void* handle = openLibrary(kEngineLibraryFile, error);
    if (!handle) return library;
#define QEN_ENGINE_FIND(name)                                                 \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    if (!library.name && error.empty()) error = "no " #name;
    QEN_ENGINE_FUNCTIONS(QEN_ENGINE_FIND)
#undef QEN_ENGINE_FIND
    library.initializeMainThread =
        reinterpret_cast<void (*)()>(dlsym(handle, kInitializeMainThread));
    if (!library.initializeMainThread && error.empty()) error = "no WTF::initializeMainThread";
    // Pages' scripts are short-lived, so scripts run in the engine's interpreter alone. The
    // optimising compilers' work did not pay for itself before a page was gone, and their code
    // and data added about 5 MiB to the game's peak while it showed ads. With the baseline
    // compiler on, each new context linked the compiled code of its prelude (made for the first
    // context, shared by the later ones) into per-context call and access caches: the prelude
    // ran in twice the time it takes interpreted, while a hot loop runs under two times faster
    // compiled. Measured again on a canvas game drawing 300 sprites a frame (two pinned cores,
    // medians of interleaved runs on a loaded machine): the baseline compiler took the script's
    // share of the frame from about 17 % to 14 % (0.3 ms of 8-10 ms; the frame is the canvas's
    // picture drawing and cairo's), while an empty page's load went from 1.7-3.9 ms to
    // 2.7-8.5 ms, and still 2.8-3.0 ms with the compiler's thresholds raised to 5000 so that
    // the prelude stays interpreted. Neither paid. Options count only when set before the
    // first engine instance is made, which is made after this.
    auto setOption =
        reinterpret_cast<int (*)(const char*, int)>(dlsym(handle, "jsc_options_set_boolean"));
    // With the interpreter alone, a script is stopped at its time limit by the checks the
    // interpreter makes at every loop and call (polling). The engine's default also keeps a
    // thread that stops compiled code by signals; it suspends the script's thread to look at
    // it, and under a loaded machine or a sanitizer that suspension could fail and abort the
    // process when a page ran into its limit.
    if (setOption) {
        setOption("useDFGJIT", 0);
        setOption("useBaselineJIT", 0);
        setOption("usePollingTraps", 1);
    }
    return library;
}

}  // namespace

const EngineLibrary& engine() {
    static std::atomic<bool> ready{false};
    // The engine shares GLib with the process: once exit has begun, only the exiting main
    // thread (whose libraries' finalisers have not run yet) may still open it. Another thread's
    // first use then waits for the end, outside the one-time opening below.
    if (!ready.load(std::memory_order_acquire) && processIsExiting() && gettid() != getpid())
        waitForExit();
    static const EngineLibrary library = [] {
        EngineLibrary opened;
        std::string error;
        openLibraries([&] { opened = open(error); }, OpenAtExit::Open);
        if (!error.empty()) {
            std::fprintf(stderr, "the script engine's library %s cannot be used: %s\n",
                         kEngineLibraryFile, error.c_str());
            std::_Exit(127);
        }
        return opened;
    }();
    ready.store(true, std::memory_order_release);
    return library;
}

void startEngine() {
    static const bool started = [] {
        ui::assertMainThread("platform::web::startEngine");
        engine().initializeMainThread();
        return true;
    }();
    (void)started;
}

}  // namespace platform::web
