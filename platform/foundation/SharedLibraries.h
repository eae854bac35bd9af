#pragma once
// Shared libraries opened on first use rather than when the program starts, so that their
// loading does not hold back the first frame.

#include <functional>
#include <string>

namespace platform {

// What an open does once the process has begun to exit.
enum class OpenAtExit {
    // Refused: a library opened on another thread while the process exits would run its
    // start-up under the finalisers of the libraries it shares with the process (GLib's type
    // system aborts on being started twice).
    Refuse,
    // Opened all the same: for libraries that share no such state with the process.
    Open,
};

// Runs `open` (which opens libraries with dlopen), holding exit back while it runs; false,
// without running it, when the process has begun to exit and `atExit` refuses.
bool openLibraries(const std::function<void()>& open, OpenAtExit atExit);

// Opens `file` for good (dlopen, RTLD_NOW | RTLD_LOCAL); nullptr, with the loader's reason in
// `error`, when it cannot be opened.
void* openLibrary(const char* file, std::string& error);

// Whether the process has begun to exit.
bool processIsExiting();

// Sleeps until the process ends: for a thread whose work needs a library refused at exit.
[[noreturn]] void waitForExit();

}  // namespace platform
