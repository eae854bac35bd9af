// The window's root view controller, apart from Window.cpp: only this file calls into the
// controller, so a program that never sets a root does not need the controller side linked.

#include "platform/ui/Window.h"

#include "platform/device/DeviceFacts.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform::ui {

// Swaps a window's root controller and keeps the controllers in step with the status bar and the
// window's size. The first non-null root registers the status bar observers; later roots reuse
// them, since they look up `root_` on each notification. Removal goes by `rootView_`, so a root
// that was never shown has nothing to take down, and null just clears the window. An axis change
// runs through setFrame, which tells the controllers the new size before View::setFrame applies
// it.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    assertMainThread("Window::setRootViewController");
    if (rootView_) {
        rootView_->removeFromSuperview();
        rootView_.reset();
    }
    root_ = std::move(controller);
    showRoot_ = nullptr;
    if (!root_) return;
    if (!orientationObserver_) {
        static const bool following = [] {
            followDeviceThroughTopControllers();
            return true;
        }();
        (void)following;
        orientation_ = device::statusBarOrientation();
        // The observers hold the window weakly and return once it is gone. The window must already
        // be owned by a shared_ptr here, or `weakSelf` stays empty.
        std::weak_ptr<Window> weakSelf = std::static_pointer_cast<Window>(weak_from_this().lock());
        orientationObserver_ = NotificationCenter::defaultCenter().addObserver(
            device::kStatusBarOrientationDidChangeNotification, nullptr,
            [weakSelf](const Notification&) {
                auto self = weakSelf.lock();
                if (!self) return;
                // Updated even while hidden, so a later turn reports the right former orientation.
                const int64_t from = self->orientation_;
                self->orientation_ = device::statusBarOrientation();
                const auto landscape = [](int64_t o) { return o == 3 || o == 4; };
                // From 1 to 3 a 320x568 frame becomes 568x320; from 3 to 4 both are landscape and
                // it stays.
                if (self->turnsWithInterface_ && landscape(from) != landscape(self->orientation_)) {
                    const Rect frame = self->frame();
                    self->setFrame(Rect(frame.origin, Size{frame.size.height, frame.size.width}));
                }
                if (self->root_ && !self->isHidden())
                    controllersDidRotateFromInterfaceOrientation(*self->root_, from);
            });
        willRotateObserver_ = NotificationCenter::defaultCenter().addObserver(
            device::kStatusBarOrientationWillChangeNotification, nullptr,
            [weakSelf](const Notification& notification) {
                auto self = weakSelf.lock();
                if (!self || !self->root_ || self->isHidden()) return;
                auto it = notification.userInfo.find("orientation");
                if (it == notification.userInfo.end() || !it->second.isNumber()) return;
                controllersWillRotateToInterfaceOrientation(
                    *self->root_, it->second.asInteger(),
                    device::kStatusBarOrientationAnimationDuration);
            });
    }
    showRoot_ = [this] {
        auto controller = root_;
        auto view = viewOfRootController(*controller);
        // Without a view there are no appearance calls and `rootView_` stays empty.
        if (!view) return;
        rootControllerWillAppear(*controller);
        view->setFrame(bounds());
        insertSubviewAtIndex(view, 0);
        rootView_ = view;
        rootControllerDidAppear(*controller);
    };
    if (!isHidden()) showRoot();
}

void Window::setFrame(const Rect& frame) {
    // A move that keeps the size is not a transition.
    if (root_ && frame.size != this->frame().size)
        controllersWillTransitionToSize(*root_, frame.size);
    View::setFrame(frame);
}

}  // namespace platform::ui
