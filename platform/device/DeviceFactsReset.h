#pragma once
// Puts every device fact a test may set (DeviceFacts.h) back to what a fresh process answers.
// The interface's orientation gate stays: the user interface sets it once per process. The
// tests' set-up calls it before each test, as several tests share a process.

namespace platform::device {

void resetFacts();

}  // namespace platform::device
