#pragma once
// Shared libraries opened on first use rather than when the program starts, so that their
// loading does not hold back the first frame.

#include <functional>

namespace platform {

// Runs `open` (which opens libraries with dlopen) unless the process has begun to exit, and
// holds exit back while it runs; false, without running it, once exit has begun. A library
// opened on another thread while the process exits would run its start-up under the finalisers
// of the libraries it shares with the process (GLib's type system aborts on being started
// twice).
bool openLibrariesUnlessExiting(const std::function<void()>& open);

}  // namespace platform
