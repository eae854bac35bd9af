#pragma once
// HRNMailComposeDelegateProxy: stands between a mail composer an ad opened and the one who wants
// to hear how it ended (the opener), which may be gone by the time the user sends or cancels.
// Attached to one composer as its delegate, it keeps itself alive while attached (the composer
// holds its delegate weakly), passes the finish on to its forward delegate (held weakly) and,
// when that one is gone, dismisses the composer itself on a later main-queue turn and then stops.
// HRNMessageComposeDelegateProxy.h is the same for text messages.
//
// Main thread only.

#include <memory>
#include <optional>

#include "platform/ui/Composers.h"

class HRNMailComposeDelegateProxy
    : public platform::ui::MailComposeViewControllerDelegate,
      public std::enable_shared_from_this<HRNMailComposeDelegateProxy> {
  public:
    // A new proxy attached to the composer.
    static std::shared_ptr<HRNMailComposeDelegateProxy> associatedDelegateProxyForController(
        const std::shared_ptr<platform::ui::MailComposeViewController>& controller);

    const std::shared_ptr<platform::ui::MailComposeViewController>& mailComposeViewController()
        const {
        return composer_;
    }
    // Another composer releases the previous one's delegate and the self-reference; a non-null
    // one gets this proxy as its delegate and the self-reference is set. The same one changes
    // nothing.
    void setMailComposeViewController(
        const std::shared_ptr<platform::ui::MailComposeViewController>& controller);
    std::shared_ptr<platform::ui::MailComposeViewControllerDelegate> mailComposeDelegate() const {
        return forward_.lock();
    }
    void setMailComposeDelegate(
        std::weak_ptr<platform::ui::MailComposeViewControllerDelegate> delegate) {
        forward_ = std::move(delegate);
    }
    // Detaches from the composer and forgets the forward delegate.
    void stopProxying();

    void mailComposeControllerDidFinishWithResultError(
        platform::ui::MailComposeViewController& controller,
        platform::ui::MailComposeResult result,
        const std::optional<platform::Error>& error) override;

  private:
    HRNMailComposeDelegateProxy() = default;

    std::shared_ptr<HRNMailComposeDelegateProxy> self_;
    std::weak_ptr<platform::ui::MailComposeViewControllerDelegate> forward_;
    std::shared_ptr<platform::ui::MailComposeViewController> composer_;
};
