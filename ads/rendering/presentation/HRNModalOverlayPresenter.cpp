#include "ads/rendering/presentation/HRNModalOverlayPresenter.h"

#include <cmath>

#include "ads/foundation/HRNDevice.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/views/HRNMobileAdsAdditions.h"
#include "ads/rendering/views/HRNOrientation.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Application.h"

namespace {

// The transform that shows a view of `size` turned by `quarterTurns` quarter turns over the
// same place: a view turns about its centre, so after an odd number of turns a w x h view would
// stand h x w about that centre; it is first moved to where the turned view covers the screen
// from the origin.
platform::render::Transform3D turnedTransform(platform::ui::Size size, int quarterTurns) {
    const double w = size.width;
    const double h = size.height;
    auto transform = platform::render::Transform3D::identity();
    if (quarterTurns % 2)
        transform =
            platform::render::transform3DTranslate(transform, -(w / 2 - h / 2), w / 2 - h / 2, 0);
    return platform::render::transform3DRotate(transform, quarterTurns * M_PI / 2, 0, 0, 1);
}

}  // namespace

HRNModalOverlayPresenter::~HRNModalOverlayPresenter() {
    stopObservingForeground();
}

void HRNModalOverlayPresenter::stopObservingForeground() {
    if (!appForegroundObserver_) return;
    platform::NotificationCenter::defaultCenter().removeObserver(appForegroundObserver_);
    appForegroundObserver_ = 0;
}

void HRNModalOverlayPresenter::hideStatusBar() {
    auto controller = presented_.lock();
    // Only a full-screen presentation covers the status bar; other styles leave it as it is.
    if (!controller || controller->modalPresentationStyle() !=
                           platform::ui::ViewController::kModalPresentationFullScreen)
        return;
    if (auto intermission = controller->intermission())
        intermission->participantWillOverrideStatusBarVisibility(controller.get());
    platform::ui::Application::shared().setStatusBarHidden(true);
}

bool HRNModalOverlayPresenter::canPresentFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller) const {
    auto presented = presented_.lock();
    return presented && presented != controller && !presented->presentingViewController() &&
           HRNCanPresentFromViewController(controller);
}

void HRNModalOverlayPresenter::presentFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller,
    std::function<void()> completion) {
    hideStatusBar();
    stopObservingForeground();
    std::weak_ptr<HRNModalOverlayPresenter> weakSelf = weak_from_this();
    appForegroundObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ui::kApplicationWillEnterForegroundNotification, nullptr,
        [weakSelf](const platform::Notification&) {
            if (auto self = weakSelf.lock()) self->hideStatusBar();
        });
    if (controller)
        controller->presentViewController(presented_.lock(), true, std::move(completion));
}

void HRNModalOverlayPresenter::dismissWithCompletionHandler(std::function<void()> handler) {
    stopObservingForeground();
    auto controller = presented_.lock();
    auto presenting = controller ? controller->presentingViewController() : nullptr;
    if (presenting && presenting->presentedViewController() == controller) {
        presenting->dismissViewController(true, std::move(handler));
        return;
    }
    if (handler) handler();
}

void HRNModalOverlayPresenter::setNeedsUpdateOrientation() {
    auto controller = std::dynamic_pointer_cast<HRNAdAppViewController>(presented_.lock());
    if (!controller || !controller->presentingViewController() || !controller->adOrientations())
        return;
    if (HRNViewControllerOnlySupportsApplicationOrientation())
        updateViewControllerOrientation(*controller);
    else
        forceUpdateViewControllerOrientation(*controller);
}

void HRNModalOverlayPresenter::updateViewControllerOrientation(HRNAdAppViewController& controller) {
    // The interface itself turns: the controller takes the ad's mask, and the interface is
    // asked to turn into it.
    const uint64_t mask = controller.adOrientations();
    // A mask sharing nothing with the application's orientations is left out: the interface
    // could take none of it.
    if (!hrn_supportsOrientations(*controller.view(), mask)) return;
    controller.setSupportedInterfaceOrientations(mask);
    const int64_t s = platform::device::statusBarOrientation();
    const int64_t v = controller.interfaceOrientation();
    const int64_t d = platform::device::deviceOrientation();
    if (HRNOrientationMaskContainsOrientation(mask, s)) return;
    if (s == v && controller.shouldAutorotate() && HRNOrientationMaskContainsOrientation(mask, d)) {
        platform::ui::ViewController::attemptRotationToDeviceOrientation();
        return;
    }
    // The device is held in none of the ad's orientations: a hidden controller of the same mask
    // is presented and dismissed, each on its own turn of the main queue, which makes the
    // interface take one of them; the page then hears where it ended.
    // The controller hears it appear again as the hidden one goes: that asks nothing more.
    if (turningThroughHiddenController_) return;
    turningThroughHiddenController_ = true;
    std::weak_ptr<HRNModalOverlayPresenter> weakSelf = weak_from_this();
    std::weak_ptr<HRNAdAppViewController> weakController =
        std::static_pointer_cast<HRNAdAppViewController>(controller.shared_from_this());
    auto done = [weakSelf, weakController] {
        if (auto self = weakSelf.lock()) self->turningThroughHiddenController_ = false;
        if (auto controller = weakController.lock())
            controller->viewChangedToOrientation(platform::device::statusBarOrientation());
    };
    platform::Queue::main()->async([weakController, done] {
        auto controller = weakController.lock();
        if (!controller || !controller->canPresentViewController()) return done();
        auto hidden = std::make_shared<HRNViewController>();
        hidden->setSlot(controller->slot());
        hidden->setSupportedInterfaceOrientations(controller->supportedInterfaceOrientations());
        hidden->view()->setAlpha(0);
        controller->presentViewController(hidden, false, [weakController, done] {
            platform::Queue::main()->async([weakController, done] {
                auto controller = weakController.lock();
                if (!controller) return done();
                controller->dismissViewController(false, done);
            });
        });
    });
}

void HRNModalOverlayPresenter::forceUpdateViewControllerOrientation(
    HRNAdAppViewController& controller) {
    const uint64_t m = controller.adOrientations();
    if (!m) return;
    const int64_t s = platform::device::statusBarOrientation();
    const uint64_t sm = HRNInterfaceOrientationMaskFromOrientation(s);
    uint64_t target;
    if (HRNOrientationMaskSupportsBothAxes(m)) {
        controller.setSupportedInterfaceOrientations(30);
        target = 30;
    } else {
        controller.setSupportedInterfaceOrientations(sm);
        target = (m & 24) ? 24 : 6;
    }
    auto device = HRNDevice::sharedInstance();
    platform::ui::Rect frame;
    int64_t forced = 0;
    int quarterTurns = 0;
    if (target & sm) {
        frame = device->standardizedOrientedScreenBounds();
    } else if (sm == 2 || sm == 4) {
        frame = device->standardizedLandscapeScreenBounds();
        forced = 3;
        quarterTurns = 1;
    } else if (s == 4) {
        frame = device->standardizedPortraitScreenBounds();
        forced = 1;
        quarterTurns = 1;
    } else if (s == 3) {
        frame = device->standardizedPortraitScreenBounds();
        forced = 1;
        quarterTurns = 3;
    } else {
        return;
    }
    // Systems whose windows do not turn their content count the turns from the orientation.
    if (!device->isOSAtLeastMajorMinorPatch(8, 0, 0)) {
        static constexpr int kTurns[] = {0, 0, 2, 1, 3};
        const int64_t index = forced ? forced : s;
        if (index >= 0 && index <= 4) quarterTurns = kTurns[index];
    }
    controller.setForcedAdOrientation(forced);
    auto view = controller.view();
    platform::ui::View::animate(
        controller.orientationUpdateAnimationDuration(), [view, frame, quarterTurns] {
            view->setTransform(platform::render::Transform3D::identity());
            view->setFrame(frame);
            if (quarterTurns)
                view->setTransform(turnedTransform(view->bounds().size, quarterTurns));
            view->setNeedsLayout();
        });
    controller.viewChangedToOrientation(forced);
}
