#pragma once
// The window front end: the phone's screen in an SDL2 window on the desktop, for a person to
// play. It draws what the screen shows (Screen.h) at the window's own resolution; the mouse is
// the finger, the keyboard types into the field being edited, and system sounds play through
// SDL audio.
//
// Contract (main thread only):
//  - open() makes the window, titled with the bundle's display name (Info.plist's
//    "CFBundleDisplayName") and showing the app's icon (its "CFBundleIconFiles"), and shows
//    the bundle's launch picture ("UILaunchImageFile") as its first frame; the picture stays
//    until the app has a window on screen, then the screen is shown.
//  - The window opens kPixelsPerPoint window pixels a screen point and can be resized and
//    maximised (never below one pixel a point): the screen is drawn scaled to fit it with its
//    proportions kept, centred on black (ScreenFit.h), and pointer positions are mapped back
//    through the same fit.
//  - The main run loop sleeps until the X connection has data, an SDL event is pushed from
//    another thread or work is posted: nothing happening costs nothing. At the end of each
//    turn (a run-loop observer) the front end handles SDL's events and, when the turn could
//    have changed the screen (an event, work done, an animation running), draws a frame off
//    screen, at most one per 16 ms, and shows it only when it differs from the one on show.
//    While something animates it draws one every 33 ms.
//  - A left-button press, the drag while it is held and the release are one touch, delivered
//    to the front-most window under the pointer when it went down.
//  - The mouse wheel and a touchpad's scrolling (kWheelPointsPerNotch points a notch, as SDL
//    reports it, reversed where it says so) scroll what a tap at the pointer would hit: the
//    nearest web page, table or scroll view from that view up that can still move that way,
//    clamped to its content as a drag is.
//  - Typed text goes to the focused text field (TextInput.h); Backspace deletes backward,
//    Return types "\n". While the number pad shows, Return, Enter and Escape do what a tap
//    beside the pad does (Keyboard.h's dismissNumberPadByKey) instead.
//  - Focus lost or gained and minimise or restore move the application between Active,
//    Inactive and Background.
//  - Closing the window sends the application to the background, terminates it (the
//    delegate's willTerminate) and stops the main run loop; isClosed() turns true. A close
//    during a pause of the main thread (MainThreadPause.h: the launch picture's moment) ends
//    the pause, and is handled at the main loop's next turn.
//  - While it lives, system sounds and video players' sound play through the audio device
//    (when it opens; otherwise sounds stay recorded and players stay silent), and web addresses
//    the app opens go to the desktop's browser through xdg-open (a console line says where each
//    went). The destructor removes its run-loop sources, the player and the browser, and closes
//    SDL.

#include <cstdint>
#include <memory>
#include <string>

namespace qen::app {

class WindowFrontEnd {
  public:
    // Window pixels per screen point when the window opens on a display with room for it.
    static constexpr double kPixelsPerPoint = 1.5;
    // Window pixels per screen point for a screen of `width` x `height` points on a display
    // whose usable area (without panels and docks) is `usableWidth` x `usableHeight` pixels:
    // kPixelsPerPoint where it fits, less on a smaller display so that the whole screen shows,
    // never under one pixel a point (the window's minimum). An unknown area (zero) changes
    // nothing.
    static double openingScale(double width,
                               double height,
                               double usableWidth,
                               double usableHeight);
    // Screen points scrolled by one notch of a mouse wheel.
    static constexpr double kWheelPointsPerNotch = 40;

    // Null, with `error` set, when SDL cannot open a window (no display).
    static std::unique_ptr<WindowFrontEnd> open(std::string& error);
    ~WindowFrontEnd();
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    bool isClosed() const;
    // Whether sounds go to an audio device.
    bool playsSounds() const;
    // Frames drawn off screen, and those of them shown because they differed.
    uint64_t framesDrawn() const;
    uint64_t framesShown() const;

  private:
    struct State;
    explicit WindowFrontEnd(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qen::app
