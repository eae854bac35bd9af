#pragma once
// What a mailto: or sms: link of an ad asks the composer for, and the composers made from it:
// where the opener's mail and message actions start. A composer made here is filled from the
// link and has its delegate proxy attached (HRNMailComposeDelegateProxy.h,
// HRNMessageComposeDelegateProxy.h) forwarding to the given delegate; the caller presents it
// (HRNOpener::presentComposerController) and closes it when the delegate hears the finish.
//
// Pure functions of their arguments, except the composers, which are made on the main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/URL.h"
#include "platform/ui/Composers.h"

// "mailto:ADDRESSES?cc=...&bcc=...&subject=...&body=...": the addresses before the first "?",
// percent-decoded and split at ",", are the to-recipients; "cc" and "bcc" split at "," (query keys
// matched without regard to case); subject and body when present. Blank recipients are dropped.
struct HRNMailComposition {
    std::vector<std::string> toRecipients;
    std::vector<std::string> ccRecipients;
    std::vector<std::string> bccRecipients;
    std::optional<std::string> subject;
    std::optional<std::string> body;
};
HRNMailComposition HRNMailCompositionFromURL(const platform::net::URL& url);

// "sms:NUMBERS?body=...&subject=...": the numbers before the first "?" split at ","; body and
// subject when present.
struct HRNMessageComposition {
    std::vector<std::string> recipients;
    std::optional<std::string> body;
    std::optional<std::string> subject;
};
HRNMessageComposition HRNMessageCompositionFromURL(const platform::net::URL& url);

// A mail composer filled from the mailto: link (the body as plain text), its delegate proxy
// forwarding to `delegate`.
std::shared_ptr<platform::ui::MailComposeViewController> HRNMailComposerForURL(
    const platform::net::URL& url,
    std::weak_ptr<platform::ui::MailComposeViewControllerDelegate> delegate);
// A message composer filled from the sms: link, its delegate proxy forwarding to `delegate`.
std::shared_ptr<platform::ui::MessageComposeViewController> HRNMessageComposerForURL(
    const platform::net::URL& url,
    std::weak_ptr<platform::ui::MessageComposeViewControllerDelegate> delegate);
