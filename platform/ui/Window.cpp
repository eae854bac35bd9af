/*
 * Turns touch events into calls on gesture recognizers and views. A touch down is hit-tested, and
 * the view found, along with the recognizers on it and its superviews, is kept in tracking_; later
 * phases update that same touch. An event goes to the recognizers first and then to the view,
 * which loses the touch once a recognizer claims it. One touch is tracked at a time. Showing the
 * window and sending touches both need the main thread and a window owned by a shared_ptr, as they
 * call shared_from_this().
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

namespace {

// A touch down counts as a repeat when it comes within this time and, below, this distance of the
// previous one; both limits are included.
constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 20;

bool hasRecognized(const GestureRecognizer& r) {
    auto s = r.state();
    return s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended;
}

// Whether two recognizers may both recognize on one touch: unless a delegate of either says no.
bool mayRecognizeTogether(GestureRecognizer& a, GestureRecognizer& b) {
    if (auto delegate = a.delegate();
        delegate && !delegate->gestureRecognizerShouldRecognizeSimultaneously(a, b))
        return false;
    // Each delegate gets its own recognizer as the first argument, so the pair is swapped here.
    if (auto delegate = b.delegate();
        delegate && !delegate->gestureRecognizerShouldRecognizeSimultaneously(b, a))
        return false;
    return true;
}

bool isOver(const GestureRecognizer& r) {
    auto s = r.state();
    return s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed;
}

}  // namespace

// The touch that is down, the view that took it and the recognizers that see it.
struct Window::Tracking {
    std::shared_ptr<Touch> touch;
    std::shared_ptr<View> view;
    // In the order they are asked: the hit view's own first, then those of its superviews
    // outwards.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    // Those failed because another recognized that they may not recognize with.
    std::vector<const GestureRecognizer*> excluded;
    // Whether the view got touchesBegan; without it the view is not sent touchesCancelled when a
    // recognizer claims the touch.
    bool viewBegan = false;
    bool viewCancelled = false;
};

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    setHidden(true);
}

Window::~Window() {
    if (orientationObserver_)
        NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    if (willRotateObserver_)
        NotificationCenter::defaultCenter().removeObserver(willRotateObserver_);
}

void Window::makeKeyAndVisible() {
    assertMainThread("Window::makeKeyAndVisible");
    setHidden(false);
    Application::shared().windowBecameKey(std::static_pointer_cast<Window>(shared_from_this()));
    showRoot();
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

void Window::showRoot() {
    // A window that already has a root view keeps it when it is shown again.
    if (showRoot_ && !rootView_) showRoot_();
}

void Window::tap(Point location) {
    sendTouch(TouchPhase::Began, location);
    sendTouch(TouchPhase::Ended, location);
}

void Window::sendTouch(TouchPhase phase, Point location) {
    assertMainThread("Window::sendTouch");
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    double now = Clock::now();
    if (phase == TouchPhase::Began) {
        // Ends the earlier touch where it last was, so its recognizers and view get a cancel
        // before tracking_ is replaced.
        if (tracking_) sendTouch(TouchPhase::Cancelled, tracking_->touch->locationInView(nullptr));
        // Measured from the previous down, whether or not that hit a view: downs at one spot at
        // times 0, 0.3 and 0.6 count 1, 2, 3, and a next one at 1.0 starts at 1 again.
        bool again = now - lastDownTime_ <= kMultiTapInterval &&
                     std::hypot(location.x - lastDownLocation_.x,
                                location.y - lastDownLocation_.y) <= kMultiTapDistance;
        lastTapCount_ = again ? lastTapCount_ + 1 : 1;
        lastDownTime_ = now;
        lastDownLocation_ = location;

        auto hit = hitTest(location);
        // With nothing hit, tracking_ stays empty and the later phases of this touch are dropped.
        if (!hit) return;
        auto t = std::make_unique<Tracking>();
        t->touch = std::make_shared<Touch>(self, hit, location, now, lastTapCount_);
        t->view = hit;
        bool onControl = dynamic_cast<Control*>(hit.get()) != nullptr;
        for (View* v = hit.get(); v;) {
            for (const auto& r : v->gestureRecognizers()) {
                // A control keeps its taps from the tap recognizers of the views around it.
                if (onControl && v != hit.get() && dynamic_cast<TapGestureRecognizer*>(r.get()))
                    continue;
                if (auto delegate = r->delegate();
                    delegate && !delegate->gestureRecognizerShouldReceiveTouch(*r, *t->touch))
                    continue;
                t->recognizers.push_back(r);
            }
            auto parent = v->superview();
            v = parent.get();
        }
        tracking_ = std::move(t);
        deliver(phase);
        return;
    }
    if (!tracking_ || phase == TouchPhase::Stationary) return;
    tracking_->touch->update(phase, location, now);
    deliver(phase);
}

void Window::deliver(TouchPhase phase) {
    // Keep what this event needs: a handler may start another touch or drop the view.
    auto self = shared_from_this();
    // tracking_ is empty while handlers run, so a Began sent by one of them starts afresh and does
    // not cancel this touch.
    std::shared_ptr<Tracking> t(tracking_.release());
    tracking_.reset();
    Touches touches{t->touch};

    for (const auto& r : t->recognizers) {
        if (!r->isEnabled()) continue;
        if (std::find(t->excluded.begin(), t->excluded.end(), r.get()) != t->excluded.end())
            continue;
        r->remember(touches);
        switch (phase) {
            case TouchPhase::Began:
                r->touchesBegan(touches);
                break;
            case TouchPhase::Moved:
                r->touchesMoved(touches);
                break;
            case TouchPhase::Ended:
                r->touchesEnded(touches);
                break;
            case TouchPhase::Cancelled:
                r->touchesCancelled(touches);
                break;
            case TouchPhase::Stationary:
                break;
        }
        // Once it recognized, the undecided ones that may not recognize with it fail and see
        // no more of this touch.
        if (!hasRecognized(*r)) continue;
        for (const auto& other : t->recognizers) {
            // Those before r in the list have had this event already but still fail here; one that
            // has recognized is left alone.
            if (other == r || other->state() != GestureState::Possible) continue;
            if (mayRecognizeTogether(*r, *other)) continue;
            other->setState(GestureState::Failed);
            t->excluded.push_back(other.get());
        }
    }

    // Comes after the recognizers had their turn, so one that cancels touches and ends on touch up
    // turns the view's touchesEnded into touchesCancelled, and one that recognizes at touch down
    // keeps the view from hearing of the touch at all.
    if (!t->viewCancelled) {
        bool cancelView = false;
        for (const auto& r : t->recognizers) {
            if (r->isEnabled() && r->cancelsTouchesInView() && hasRecognized(*r)) cancelView = true;
        }
        if (cancelView) {
            t->viewCancelled = true;
            if (t->viewBegan) t->view->touchesCancelled(touches);
        } else {
            switch (phase) {
                case TouchPhase::Began:
                    t->viewBegan = true;
                    t->view->touchesBegan(touches);
                    break;
                case TouchPhase::Moved:
                    t->view->touchesMoved(touches);
                    break;
                case TouchPhase::Ended:
                    t->view->touchesEnded(touches);
                    break;
                case TouchPhase::Cancelled:
                    t->view->touchesCancelled(touches);
                    break;
                case TouchPhase::Stationary:
                    break;
            }
        }
    }

    bool over = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    if (over) {
        for (const auto& r : t->recognizers) {
            // Comes after the view's turn, as the cancel check above reads these states.
            // Recognizers still Possible, Began or Changed are not reset.
            if (isOver(*r)) r->resetAfterTouch();
        }
        return;
    }
    // Unless a handler started another touch meanwhile, this one stays down.
    if (!tracking_) tracking_ = std::make_unique<Tracking>(std::move(*t));
}

bool Window::snapshotPNG(const std::filesystem::path& path) {
    return snapshot(*this).writePNG(path);
}

}  // namespace platform::ui
