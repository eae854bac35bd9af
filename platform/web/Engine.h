#pragma once
// The script engine's process-wide start.

namespace platform::web {

// Makes the calling thread the engine's main thread, with the default GLib context as its main
// run loop. Called on the main thread before the process makes its first engine instance, on
// any thread (the web view does it when it is first made); later calls do nothing. Without it
// the engine has no main run loop: timers of instances made on the main thread are tied to a
// GLib context nobody iterates, and the collector's full-collection timer, wherever it fires,
// reads the missing main run loop and ends the process.
void startEngine();

}  // namespace platform::web
