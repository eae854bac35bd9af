#pragma once
// HRNMessageComposeDelegateProxy: what HRNMailComposeDelegateProxy.h is for a mail composer, for
// the text-message composer an ad opened: attached as the composer's delegate, alive while
// attached, passing the finish on to its weakly held forward delegate, or, when that one is
// gone, dismissing the composer itself on a later main-queue turn and then stopping.
//
// Main thread only.

#include <memory>

#include "platform/ui/Composers.h"

class HRNMessageComposeDelegateProxy
    : public platform::ui::MessageComposeViewControllerDelegate,
      public std::enable_shared_from_this<HRNMessageComposeDelegateProxy> {
  public:
    // A new proxy attached to the composer.
    static std::shared_ptr<HRNMessageComposeDelegateProxy> associatedDelegateProxyForController(
        const std::shared_ptr<platform::ui::MessageComposeViewController>& controller);

    const std::shared_ptr<platform::ui::MessageComposeViewController>&
    messageComposeViewController() const {
        return composer_;
    }
    // Another composer releases the previous one's delegate and the self-reference; a non-null
    // one gets this proxy as its delegate and the self-reference is set. The same one changes
    // nothing.
    void setMessageComposeViewController(
        const std::shared_ptr<platform::ui::MessageComposeViewController>& controller);
    std::shared_ptr<platform::ui::MessageComposeViewControllerDelegate> messageComposeDelegate()
        const {
        return forward_.lock();
    }
    void setMessageComposeDelegate(
        std::weak_ptr<platform::ui::MessageComposeViewControllerDelegate> delegate) {
        forward_ = std::move(delegate);
    }
    // Detaches from the composer and forgets the forward delegate.
    void stopProxying();

    void messageComposeViewControllerDidFinishWithResult(
        platform::ui::MessageComposeViewController& controller,
        platform::ui::MessageComposeResult result) override;

  private:
    HRNMessageComposeDelegateProxy() = default;

    std::shared_ptr<HRNMessageComposeDelegateProxy> self_;
    std::weak_ptr<platform::ui::MessageComposeViewControllerDelegate> forward_;
    std::shared_ptr<platform::ui::MessageComposeViewController> composer_;
};
