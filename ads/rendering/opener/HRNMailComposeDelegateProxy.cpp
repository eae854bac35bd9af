/*
 * Keeps a mail composer and its delegate together until the user is done. Attaching makes the
 * proxy own both the composer and itself, so neither is freed until stopProxying, or the setter
 * called with null, breaks that hold. A finish either goes to the forward delegate or leads to a
 * dismissal whose completion does the stopping.
 */
#include "ads/rendering/opener/HRNMailComposeDelegateProxy.h"

#include "platform/dispatch/Queue.h"

std::shared_ptr<HRNMailComposeDelegateProxy>
HRNMailComposeDelegateProxy::associatedDelegateProxyForController(
    const std::shared_ptr<platform::ui::MailComposeViewController>& controller) {
    // The shared pointer must exist before the setter runs, because the setter calls
    // shared_from_this().
    auto proxy = std::shared_ptr<HRNMailComposeDelegateProxy>(new HRNMailComposeDelegateProxy());
    proxy->setMailComposeViewController(controller);
    return proxy;
}

void HRNMailComposeDelegateProxy::setMailComposeViewController(
    const std::shared_ptr<platform::ui::MailComposeViewController>& controller) {
    if (controller == composer_) return;
    // Whatever happens below, this proxy lives to the end of the call.
    auto keep = shared_from_this();
    if (composer_) composer_->setMailComposeDelegate({});
    self_.reset();
    composer_ = controller;
    if (!composer_) return;
    composer_->setMailComposeDelegate(keep);
    self_ = keep;
}

void HRNMailComposeDelegateProxy::stopProxying() {
    // This drops self_, so the caller needs its own reference for the line after it.
    setMailComposeViewController(nullptr);
    forward_.reset();
}

void HRNMailComposeDelegateProxy::mailComposeControllerDidFinishWithResultError(
    platform::ui::MailComposeViewController& controller,
    platform::ui::MailComposeResult result,
    const std::optional<platform::Error>& error) {
    // On this path the proxy stays attached; the receiver has to stop it after closing the
    // composer.
    if (auto forward = mailComposeDelegate()) {
        forward->mailComposeControllerDidFinishWithResultError(controller, result, error);
        return;
    }
    // Nobody listens: the composer is closed here, and the proxy stops once it is gone.
    auto self = shared_from_this();
    platform::Queue::main()->async([self] {
        // Read again here, since the proxy may have been detached while the task waited.
        auto composer = self->composer_;
        auto presenting = composer ? composer->presentingViewController() : nullptr;
        if (!presenting) {
            self->stopProxying();
            return;
        }
        presenting->dismissViewController(true, [self] { self->stopProxying(); });
    });
}
