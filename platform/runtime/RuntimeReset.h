#pragma once
// Puts the table of classes and frameworks (Runtime.h) back to what a fresh process has before
// the libraries register their names: no class, no framework, no absence mark. For the tests of
// the table itself and of a launch that looks names up; others keep what their process
// registered. Main thread, with nothing looking names up.

namespace platform::runtime {

void resetRegistryForTesting();

}  // namespace platform::runtime
