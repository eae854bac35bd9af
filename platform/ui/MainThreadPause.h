#pragma once
// A pause of the main thread, as the game's start-up holds its launch picture a moment: the
// thread does nothing else of the app's meanwhile, as Clock::sleepFor (on the virtual clock the
// clock moves on at once). A front end with a window may install a waiter that keeps reading
// the window's events while the thread waits, and ends the pause early once the window is
// being closed: the close then waits in the front end's queue for the main loop's next turn,
// instead of behind the rest of the pause.
//
// Main thread only; the waiter is called synchronously inside pauseMainThread.

#include <functional>

namespace platform::ui {

void pauseMainThread(double seconds);

// Called with the seconds to wait, in real time; returns when they passed, or earlier. Null
// (the default) makes the pause Clock::sleepFor.
void setMainThreadPauseWaiter(std::function<void(double seconds)> waiter);

}  // namespace platform::ui
