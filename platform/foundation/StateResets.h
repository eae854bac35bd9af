#pragma once
// Process-wide state that tests change (a shared store's settings, the URLs opened so far, a
// registry of names): its owner registers how to put it back as a fresh process has it, and the
// tests' set-up (platform/testing/TestMain.cpp) calls resetRegisteredState() before each test,
// as several tests share a process. Programs never call it.
//
// An owner registers with an object at namespace scope in the source file that holds the state,
// so it is linked whenever the state is:
//     const platform::StateReset kSandboxStoreReset{[] { ... }};
// (a name unique among the sources of its folder: they may be compiled as one). Resets run on
// the main thread, with no test running, in the order they were registered.

namespace platform {

class StateReset {
  public:
    explicit StateReset(void (*reset)());
    StateReset(const StateReset&) = delete;
    StateReset& operator=(const StateReset&) = delete;
};

// Runs every registered reset.
void resetRegisteredState();

}  // namespace platform
