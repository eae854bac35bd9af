/*
 * Lays an ad's view straight into a window above the running application instead of presenting it
 * modally. The views nest as window, pivotView_, cropView_, ad view: the pivot is a square that
 * carries the turn and the slide, and the crop is cut to the application's frame. Presenting
 * attaches the pivot, composes the views and then animates, in that order, because the slide
 * starts from the frame that composing sets. The observers registered while composing last until
 * dismissal, a new composition or destruction.
 */
#include "ads/rendering/presentation/HRNTransparentOverlayPresenter.h"

#include <algorithm>
#include <cmath>

#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "platform/device/DeviceFacts.h"
#include "platform/render/Color.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

// A hit on the view itself becomes no hit, so the touch can go on to what lies beneath, while hits
// on its subviews pass unchanged.
std::shared_ptr<platform::ui::View> HRNUnclickableView::hitTest(platform::ui::Point point) {
    auto hit = platform::ui::View::hitTest(point);
    return hit.get() == this ? nullptr : hit;
}

HRNTransparentOverlayPresenter::HRNTransparentOverlayPresenter() {
    const auto portrait = HRNDevice::sharedInstance()->standardizedPortraitScreenBounds();
    // The longer screen side makes a square that covers the screen in both orientations and can
    // turn about its centre without a change of size: 320 x 568 gives 568 x 568.
    const double side = std::max(portrait.size.width, portrait.size.height);
    pivotView_ = std::make_shared<HRNUnclickableView>(platform::ui::Rect(0, 0, side, side));
    cropView_ = std::make_shared<HRNUnclickableView>(platform::ui::Rect());
}

HRNTransparentOverlayPresenter::~HRNTransparentOverlayPresenter() {
    stopObserving();
}

void HRNTransparentOverlayPresenter::stopObserving() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // A zero token means not registered. Tokens are zeroed after removal, so this may run
    // repeatedly, as it does when a dismissal is followed by destruction.
    if (orientationChangeListener_) center.removeObserver(orientationChangeListener_);
    orientationChangeListener_ = 0;
    if (placementDisappearanceObserver_) center.removeObserver(placementDisappearanceObserver_);
    placementDisappearanceObserver_ = 0;
}

namespace {
// Decides both the turn and the slide: where it is true the pivot stays unturned and the ad enters
// along the window's own vertical axis.
bool windowsTurnTheirContent() {
    return HRNDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0);
}
}  // namespace

platform::render::Transform3D HRNTransparentOverlayPresenter::transformForOrientation(
    int64_t orientation) {
    double angle = 0;
    if (!windowsTurnTheirContent()) {
        if (orientation == 2)
            angle = M_PI;
        else if (orientation == 3)
            angle = M_PI / 2;
        else if (orientation == 4)
            angle = -M_PI / 2;
    }
    if (angle == 0) return platform::render::Transform3D::identity();
    return platform::render::Transform3D::makeRotation(angle, 0, 0, 1);
}

// Keeps the centre of `frame` and takes the size from `size`. A 320 x 548 size in a 568 x 568
// square at the origin has dx 124 and dy 10, giving (124, 10, 320, 548). A size larger than
// `frame` gives negative offsets and stands out equally on both sides.
platform::ui::Rect HRNTransparentOverlayPresenter::frameWithSizeCenteredInFrame(
    platform::ui::Size size,
    const platform::ui::Rect& frame) {
    const double dx = (frame.size.width - size.width) / 2;
    const double dy = (frame.size.height - size.height) / 2;
    return platform::ui::Rect(frame.origin.x + dx, frame.origin.y + dy, frame.size.width - 2 * dx,
                              frame.size.height - 2 * dy);
}

platform::ui::Rect HRNTransparentOverlayPresenter::pivotedApplicationFrameForOrientation(
    int64_t /*orientation*/) const {
    // Windows turn their content themselves here, so the frame follows the status bar's
    // current orientation whatever is asked.
    const auto size = HRNDevice::sharedInstance()->standardizedOrientedApplicationFrame().size;
    // Measured in the pivot's bounds, since the crop view is the pivot's subview.
    return frameWithSizeCenteredInFrame(size, pivotView_->bounds());
}

std::shared_ptr<platform::ui::ViewController>
HRNTransparentOverlayPresenter::presentationViewController() const {
    auto controller = presented_.lock();
    std::shared_ptr<platform::ui::Window> window;
    if (controller && controller->isViewLoaded()) window = controller->view()->window();
    if (!window) window = HRNApplication::sharedInstance()->mainWindow();
    auto top = window ? window->rootViewController() : nullptr;
    // Climbs to the topmost presented controller, the one still free to present another. The
    // result is null without a window or a root controller.
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

namespace {

// The window a transparent overlay is laid into: the presenting controller's, else the
// application's main window.
std::shared_ptr<platform::ui::Window> transparentOverlayWindow(
    const std::shared_ptr<platform::ui::ViewController>& controller) {
    std::shared_ptr<platform::ui::Window> window;
    if (controller && controller->isViewLoaded()) window = controller->view()->window();
    if (!window) window = HRNApplication::sharedInstance()->mainWindow();
    return window;
}

}  // namespace

bool HRNTransparentOverlayPresenter::canPresentFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller) const {
    auto presented = presented_.lock();
    // An ad view already in a window counts as shown and is refused. A null `controller` is
    // accepted as long as the application has a main window.
    if (!presented || (presented->isViewLoaded() && presented->view()->window())) return false;
    return transparentOverlayWindow(controller) != nullptr;
}

void HRNTransparentOverlayPresenter::presentFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller,
    std::function<void()> completion) {
    auto window = transparentOverlayWindow(controller);
    // Nothing is attached and `completion` does not run; canPresentFromViewController looks for
    // the same window and answers false in this case.
    if (!window) return;
    window->addSubview(pivotView_);
    composeTransparentInterstitialViewsForPresentation();
    animateTransparentInterstitialPresentationWithCompletionHandler(std::move(completion));
}

void HRNTransparentOverlayPresenter::composeTransparentInterstitialViewsForPresentation() {
    auto controller = presented_.lock();
    if (!controller) return;
    auto view = controller->view();
    view->setBackgroundColor(platform::render::Color::clear());
    view->setOpaque(false);
    // The ad's page draws what the user sees; wherever it leaves the screen clear, the game
    // beneath takes the touch.
    view->setPassesTouchesWhereClear(true);
    // The pivot keeps its size and shares the application frame's centre. For a 568 square and a
    // frame of (0, 20, 320, 548) it lands at (-124, 10); a 320 x 548 crop at (124, 10) inside it
    // then falls exactly on (0, 20).
    pivotView_->setFrame(frameWithSizeCenteredInFrame(
        pivotView_->bounds().size, platform::ui::Screen::main().applicationFrame()));
    pivotView_->setOpaque(false);
    pivotView_->setBackgroundColor(platform::render::Color::clear());
    const int64_t orientation = platform::device::statusBarOrientation();
    cropView_->setFrame(pivotedApplicationFrameForOrientation(orientation));
    view->setFrame(cropView_->bounds());
    // A later turn sets only the crop's frame, so the ad's view has to follow its superview's size
    // by itself.
    view->setAutoresizingMask(platform::ui::View::kAutoresizingFlexibleWidth |
                              platform::ui::View::kAutoresizingFlexibleHeight);
    pivotView_->addSubview(cropView_);
    cropView_->addSubview(view);
    pivotView_->setTransform(transformForOrientation(orientation));
    // No modal presentation tells the controller that it appears: the presenter does.
    controller->viewWillAppear(true);
    controller->viewChangedToOrientation(orientation);

    // Clears observers left from an earlier presentation, whose tokens would otherwise be
    // overwritten and could no longer be removed.
    stopObserving();
    std::weak_ptr<HRNTransparentOverlayPresenter> weakSelf = weak_from_this();
    orientationChangeListener_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::device::kStatusBarOrientationDidChangeNotification, nullptr,
        [weakSelf](const platform::Notification&) {
            if (auto self = weakSelf.lock()) self->updateTransparentInterstitialOrientation();
        });
    auto slot = controller->slot();
    if (!slot) return;
    std::weak_ptr<HRNViewController> weakController = controller;
    // Registered for this slot alone: when it leaves its window, an ad still on screen is closed.
    // The slot must therefore be set before presenting, as without one this observer is not made.
    placementDisappearanceObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        HRNSlot::kDidLeaveWindowNotification, slot.get(),
        [weakController](const platform::Notification&) {
            auto shown = weakController.lock();
            if (shown && shown->isViewLoaded() && shown->view()->window())
                shown->relinquishScreenWithCompletion(nullptr);
        });
}

void HRNTransparentOverlayPresenter::
    animateTransparentInterstitialPresentationWithCompletionHandler(
        std::function<void()> completion) {
    // The ad slides in from the bottom of the screen as the user holds it.
    const auto application = platform::ui::Screen::main().applicationFrame().size;
    double dx = 0;
    double dy = application.height;
    // Here the window keeps its axes while the ad is turned, so the user's bottom edge is another
    // side of the window. In orientation 3 the quarter turn points the ad's bottom to the window's
    // left, hence the negative dx.
    if (!windowsTurnTheirContent()) {
        switch (platform::device::statusBarOrientation()) {
            case 2:
                dy = -application.height;
                break;
            case 3:
                dx = -application.width;
                dy = 0;
                break;
            case 4:
                dx = application.width;
                dy = 0;
                break;
            default:
                break;
        }
    }
    auto pivot = pivotView_;
    auto frame = pivot->frame();
    frame.origin.x += dx;
    frame.origin.y += dy;
    // The start position is set outside the animation, which then takes the same offset away. A
    // pivot composed at y 10 with a height of 548 starts at 558 and ends at 10.
    pivot->setFrame(frame);
    std::weak_ptr<HRNViewController> weakController = presented_;
    platform::ui::View::animate(
        0.4,
        [pivot, dx, dy] {
            auto moved = pivot->frame();
            moved.origin.x -= dx;
            moved.origin.y -= dy;
            pivot->setFrame(moved);
        },
        [weakController, completion = std::move(completion)](bool) {
            // The controller may be gone by the end of the slide; `completion` runs either way,
            // after the controller has heard that it appeared.
            if (auto controller = weakController.lock()) controller->viewDidAppear(true);
            if (completion) completion();
        });
}

void HRNTransparentOverlayPresenter::updateTransparentInterstitialOrientation() {
    const int64_t orientation = platform::device::statusBarOrientation();
    const auto cropFrame = pivotedApplicationFrameForOrientation(orientation);
    const auto centre = platform::ui::Screen::main().applicationFrame().center();
    const auto transform = transformForOrientation(orientation);
    auto pivot = pivotView_;
    auto crop = cropView_;
    std::weak_ptr<HRNViewController> weakController = presented_;
    platform::ui::View::animate(
        platform::device::kStatusBarOrientationAnimationDuration,
        [pivot, crop, cropFrame, centre, transform] {
            // The crop takes the new orientation's size, while the pivot changes only its centre
            // and transform, so its square bounds stay as the constructor made them.
            crop->setFrame(cropFrame);
            pivot->setCenter(centre);
            pivot->setTransform(transform);
        },
        [weakController, orientation](bool) {
            // Told after the turn has ended, with the orientation read when it began.
            if (auto controller = weakController.lock())
                controller->viewChangedToOrientation(orientation);
        });
}

void HRNTransparentOverlayPresenter::dismissWithCompletionHandler(std::function<void()> handler) {
    // Done before the fade, so that neither a turn nor the slot leaving its window acts on views
    // that are about to be removed.
    stopObserving();
    auto controller = presented_.lock();
    auto view = controller && controller->isViewLoaded() ? controller->view() : nullptr;
    // An ad that is not on screen has nothing to fade, so the handler runs at once and the
    // controller gets no disappearance calls.
    if (!view || !view->window()) {
        if (handler) handler();
        return;
    }
    controller->viewWillDisappear(true);
    auto pivot = pivotView_;
    std::weak_ptr<HRNViewController> weakController = controller;
    platform::ui::View::animate(
        0.2, [view] { view->setAlpha(0); },
        [pivot, view, weakController, handler = std::move(handler)](bool) {
            // Both views are detached, so the ad's view has no window any more and
            // canPresentFromViewController can accept it again. The handler comes last, once the
            // controller knows it has gone.
            pivot->removeFromSuperview();
            view->removeFromSuperview();
            if (auto shown = weakController.lock()) shown->viewDidDisappear(true);
            if (handler) handler();
        });
}
