#include "platform/web/Engine.h"

#include <dlfcn.h>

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
    void* handle = dlopen(kEngineLibraryFile, RTLD_NOW | RTLD_LOCAL);  // kept open for good
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "not found";
        return library;
    }
#define QEN_ENGINE_FIND(name)                                                 \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    if (!library.name && error.empty()) error = "no " #name;
    QEN_ENGINE_FUNCTIONS(QEN_ENGINE_FIND)
#undef QEN_ENGINE_FIND
    library.initializeMainThread =
        reinterpret_cast<void (*)()>(dlsym(handle, kInitializeMainThread));
    if (!library.initializeMainThread && error.empty()) error = "no WTF::initializeMainThread";
    return library;
}

}  // namespace

const EngineLibrary& engine() {
    static const EngineLibrary library = [] {
        EngineLibrary opened;
        std::string error;
        if (!openLibrariesUnlessExiting([&] { opened = open(error); }))
            error = "the process is exiting";
        if (!error.empty()) {
            std::fprintf(stderr, "the script engine's library %s cannot be used: %s\n",
                         kEngineLibraryFile, error.c_str());
            std::_Exit(127);
        }
        return opened;
    }();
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
