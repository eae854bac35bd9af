#pragma once
// A window: the root of a view tree shown on the screen. The app has one main window whose root
// view controller's view fills it; the front end (the SDL window or the headless runner) draws
// the key window and feeds it touches.
//
// Contract (main thread only):
//  - A new window is hidden; makeKeyAndVisible shows it, makes it the application's key window
//    and, when a root view controller is set and its view is not shown yet, shows that view.
//  - setRootViewController replaces the previous root's view by the new root's view, sized to
//    the window's bounds: at once when the window is visible, else at makeKeyAndVisible.
//    Showing the root calls, in order: viewOfRootController (which loads the view),
//    rootControllerWillAppear, the view becomes the window's back-most subview,
//    rootControllerDidAppear.
//  - Turning: while visible with a root, the window tells its root and every controller it presents
//    willRotateToInterfaceOrientation before the status bar turns
//    (kStatusBarOrientationWillChangeNotification) and didRotateFromInterfaceOrientation (the
//    former orientation) after the status bar turned (kStatusBarOrientationDidChangeNotification).
//    A new frame of another size is told to them first as viewWillTransitionToSize, then the window
//    takes it. The window's own bounds do not turn, unless it turns with the interface: then,
//    when the interface changes axis, it takes its size the other way round (told as above)
//    before its controllers hear didRotateFromInterfaceOrientation, as the phone's windows lay
//    out the screen as it is held. The front end's windows keep the portrait screen.
//  - Autorotation: once a window has a root, the interface follows the device only to the
//    orientations the key window's top-most controller takes (ViewController.h).
//  - Touches: sendTouch(Began) hit-tests the window; that view keeps the touch until it ends.
//    Each event goes first to the gesture recognizers of the view and its ancestors (deepest
//    first), then to the view, unless a recognizer that cancels touches has recognized: then the
//    view gets touchesCancelled once and nothing more of that touch. A tap recognizer on an
//    ancestor of a control does not see touches that began on the control.

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/render/Bitmap.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ViewController;  // ViewController.h

// What a window asks of its root view controller; defined with ViewController.
// The controller's view, loaded on first use.
std::shared_ptr<View> viewOfRootController(ViewController& controller);
// Appearance calls around showing the root's view in a window.
void rootControllerWillAppear(ViewController& controller);
void rootControllerDidAppear(ViewController& controller);
// The status bar turned from `from`, and the window will take `size`: told to the root and the
// controllers presented over it, bottom first.
void controllersWillRotateToInterfaceOrientation(ViewController& root, int64_t to, double duration);
void controllersDidRotateFromInterfaceOrientation(ViewController& root, int64_t from);
void controllersWillTransitionToSize(ViewController& root, Size size);
// Lets the interface follow the device only where the key window's top-most controller takes it.
void followDeviceThroughTopControllers();

class Window : public View {
  public:
    // The main screen's bounds by default.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    std::string className() const override { return "Window"; }

    void makeKeyAndVisible();
    void setFrame(const Rect& frame) override;
    bool isKeyWindow() const;
    // Whether the window turns its bounds with the interface (no by default).
    void setTurnsWithInterface(bool turns) { turnsWithInterface_ = turns; }
    bool turnsWithInterface() const { return turnsWithInterface_; }

    void setRootViewController(std::shared_ptr<ViewController> controller);
    std::shared_ptr<ViewController> rootViewController() const { return root_; }

    // The view that receives typed text (a text field while it edits), or null. Kept by the
    // responder itself when it becomes or resigns first responder.
    std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }
    void setFirstResponder(const std::shared_ptr<View>& view) { firstResponder_ = view; }

    // Touch input from the front end, in window coordinates, one touch at a time (a new Began
    // cancels a touch still down). Moves and ends without a touch down are ignored. Touch-downs
    // within 0.35 s and 20 points of the previous one count up the tap count.
    void sendTouch(TouchPhase phase, Point location);
    // A touch down and up at `location`.
    void tap(Point location);

    // The window drawn at the screen's scale, written as a PNG file; false when writing failed.
    bool snapshotPNG(const std::filesystem::path& path);

  private:
    void deliver(TouchPhase phase);
    void showRoot();

    std::shared_ptr<ViewController> root_;
    std::shared_ptr<View> rootView_;  // the view shown for root_, once shown
    // Set with the root: shows it (kept apart so that only setRootViewController needs the
    // controller's definitions).
    std::function<void()> showRoot_;
    std::weak_ptr<View> firstResponder_;

    struct Tracking;
    std::unique_ptr<Tracking> tracking_;
    double lastDownTime_ = -1e9;
    Point lastDownLocation_;
    int lastTapCount_ = 0;
    // The status bar observer, from the first makeKeyAndVisible; the orientation last told.
    uint64_t orientationObserver_ = 0;
    uint64_t willRotateObserver_ = 0;
    int64_t orientation_ = 0;
    bool turnsWithInterface_ = false;
};

}  // namespace platform::ui
