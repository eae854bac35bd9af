/*
 * Shows a platform controller on behalf of a slot and keeps the slot's intermission told of its
 * coming and going. The proxy is stored on its controller as an associated object, so lookup and
 * creation share one key. intermission_ marks the time on screen: presenting fills it,
 * finishRelinquishing empties it. The slot is read while presenting, so setSlot has to come first.
 */
#include "ads/rendering/presentation/HRNOverlayProxy.h"

#include "ads/foundation/HRNLogger.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/presentation/HRNViewController.h"
#include "platform/ui/ViewController.h"

namespace {
// The key the proxy is kept under on its controller.
const char kOverlayProxyKey = 0;
}  // namespace

std::shared_ptr<HRNOverlayProxy> HRNOverlayProxy::overlayProxyForViewController(
    const platform::ui::ViewController& controller) {
    return std::static_pointer_cast<HRNOverlayProxy>(
        controller.associatedObject(&kOverlayProxyKey));
}

std::shared_ptr<HRNOverlayProxy> HRNOverlayProxy::create(
    const std::shared_ptr<platform::ui::ViewController>& controller) {
    if (!controller || overlayProxyForViewController(*controller)) return nullptr;
    auto proxy = std::shared_ptr<HRNOverlayProxy>(new HRNOverlayProxy(controller));
    controller->setAssociatedObject(&kOverlayProxyKey, proxy);
    return proxy;
}

bool HRNOverlayProxy::presentFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller,
    std::function<void()> completion) {
    if (intermission_) return false;
    auto proxied = viewController();
    if (!proxied || proxied->presentingViewController() ||
        !HRNCanPresentFromViewController(controller)) {
        HRNLogFormat("Cannot present %s over %s now: it presents another screen or is off screen.",
                     proxied ? proxied->className().c_str() : "(null)",
                     controller ? controller->className().c_str() : "(null)");
        return false;
    }
    // An intermission already running on the slot is joined, so stacked screens share it; a new
    // one is stored on the slot for the next screen to find.
    auto owner = slot();
    intermission_ = owner ? owner->intermission() : nullptr;
    if (!intermission_) {
        intermission_ = HRNIntermission::create(owner);
        if (owner) owner->setIntermission(intermission_);
    }
    if (intermission_) intermission_->addParticipant(shared_from_this());
    controller->presentViewController(proxied, true, std::move(completion));
    return true;
}

void HRNOverlayProxy::relinquishScreenWithCompletion(std::function<void()> completion) {
    if (intermission_) intermission_->participantWillRelinquishScreen(this);
    // The strong reference keeps the proxy alive until the dismissal ends, even if its controller,
    // which owns it, is released on the way.
    auto self = shared_from_this();
    auto done = [self, completion = std::move(completion)] {
        if (completion) completion();
        self->finishRelinquishing();
    };
    auto proxied = viewController();
    auto presenting = proxied ? proxied->presentingViewController() : nullptr;
    if (!presenting) {
        // Not on screen (never shown, or already taken off by other means): nothing to
        // dismiss, but the intermission must still hear that the proxy has gone.
        done();
        return;
    }
    presenting->dismissViewController(true, std::move(done));
}

void HRNOverlayProxy::finishRelinquishing() {
    // The member is emptied before the call, so code run by the intermission sees a proxy that has
    // already left, while the local keeps the intermission alive until the call returns.
    auto intermission = std::move(intermission_);
    intermission_.reset();
    if (intermission) intermission->participantDidRelinquishScreen(this);
}
