/*
 * Does for a text-message composer what the mail proxy does for a mail composer. The setter moves
 * the delegate role and the self-reference as one step, so self_ is set exactly while composer_
 * is. The finish callback either hands the result on and leaves the stopping to the receiver, or
 * closes the composer from a main-queue task.
 */
#include "ads/rendering/opener/HRNMessageComposeDelegateProxy.h"

#include "platform/dispatch/Queue.h"

std::shared_ptr<HRNMessageComposeDelegateProxy>
HRNMessageComposeDelegateProxy::associatedDelegateProxyForController(
    const std::shared_ptr<platform::ui::MessageComposeViewController>& controller) {
    auto proxy =
        std::shared_ptr<HRNMessageComposeDelegateProxy>(new HRNMessageComposeDelegateProxy());
    proxy->setMessageComposeViewController(controller);
    return proxy;
}

void HRNMessageComposeDelegateProxy::setMessageComposeViewController(
    const std::shared_ptr<platform::ui::MessageComposeViewController>& controller) {
    if (controller == composer_) return;
    // Whatever happens below, this proxy lives to the end of the call.
    auto keep = shared_from_this();
    if (composer_) composer_->setMessageComposeDelegate({});
    // Both members are cleared before a new composer is taken, so a null argument leaves the proxy
    // detached and owned only by others.
    self_.reset();
    composer_ = controller;
    if (!composer_) return;
    composer_->setMessageComposeDelegate(keep);
    self_ = keep;
}

void HRNMessageComposeDelegateProxy::stopProxying() {
    // Callers must hold a reference of their own: self_ is released here, before forward_ is
    // touched.
    setMessageComposeViewController(nullptr);
    forward_.reset();
}

void HRNMessageComposeDelegateProxy::messageComposeViewControllerDidFinishWithResult(
    platform::ui::MessageComposeViewController& controller,
    platform::ui::MessageComposeResult result) {
    if (auto forward = messageComposeDelegate()) {
        forward->messageComposeViewControllerDidFinishWithResult(controller, result);
        return;
    }
    // Nobody listens: the composer is closed here, and the proxy stops once it is gone.
    auto self = shared_from_this();
    platform::Queue::main()->async([self] {
        auto composer = self->composer_;
        auto presenting = composer ? composer->presentingViewController() : nullptr;
        // Null when the composer is no longer presented or was detached meanwhile; only the proxy
        // is left to stop.
        if (!presenting) {
            self->stopProxying();
            return;
        }
        presenting->dismissViewController(true, [self] { self->stopProxying(); });
    });
}
