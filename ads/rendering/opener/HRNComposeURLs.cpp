/*
 * Turns mailto: and sms: links into plain composition values, and those into filled composers. The
 * FromURL functions cut the address part out of the link's text, split it at commas, and look at
 * the query only when a "?" was found. The ForURL functions attach the delegate proxy to a new
 * composer first, then parse the link and copy over what it gave. No state is kept between calls,
 * and a link without addresses still gives a result, with empty recipients.
 */
#include "ads/rendering/opener/HRNComposeURLs.h"

#include "ads/foundation/HRNURLAdditions.h"
#include "ads/rendering/opener/HRNMailComposeDelegateProxy.h"
#include "ads/rendering/opener/HRNMessageComposeDelegateProxy.h"
#include "platform/foundation/Text.h"

namespace {

// The link less its scheme and colon, cut at the first "?": the address part and whether a
// query follows.
std::string addressPart(const platform::net::URL& url, size_t schemeLength, bool* hasQuery) {
    const std::string text = url.absoluteString();
    std::string rest = text.size() > schemeLength ? text.substr(schemeLength) : std::string();
    const size_t question = rest.find('?');
    *hasQuery = question != std::string::npos;
    return *hasQuery ? rest.substr(0, question) : rest;
}

// With dropBlank, spaces and tabs around a piece are trimmed and empty pieces left out, so " a,
// ,b" gives "a" and "b", and empty text gives an empty list. Without it pieces stay as cut, and
// empty text gives one empty piece.
std::vector<std::string> split(const std::string& text, bool dropBlank) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // When no comma is left the count is npos, so substr takes the rest. After a trailing
        // comma, start equals the text's size, which substr accepts, giving an empty last piece.
        std::string piece = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (dropBlank) {
            const size_t first = piece.find_first_not_of(" \t");
            const size_t last = piece.find_last_not_of(" \t");
            piece =
                first == std::string::npos ? std::string() : piece.substr(first, last - first + 1);
        }
        if (!dropBlank || !piece.empty()) pieces.push_back(std::move(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return pieces;
}

// A value that is not a string is passed over as if the key were absent.
std::optional<std::string> textParameter(const platform::Dictionary& parameters, const char* key) {
    for (const auto& [name, value] : parameters)
        if (name == key && value.isString()) return *value.string();
    return std::nullopt;
}

}  // namespace

HRNMailComposition HRNMailCompositionFromURL(const platform::net::URL& url) {
    HRNMailComposition mail;
    bool hasQuery = false;
    const std::string address = addressPart(url, 7, &hasQuery);  // "mailto:"
    // Addresses come escaped in a link ("a%40b.com", "%20" between them) and may be several.
    mail.toRecipients = split(platform::percentUnescape(address).value_or(address), true);
    if (!hasQuery) return mail;
    const auto parameters = hrn_dictionaryFromQueryParametersAndConvertKeysToLowercase(url, true);
    if (auto cc = textParameter(parameters, "cc")) mail.ccRecipients = split(*cc, true);
    if (auto bcc = textParameter(parameters, "bcc")) mail.bccRecipients = split(*bcc, true);
    mail.subject = textParameter(parameters, "subject");
    mail.body = textParameter(parameters, "body");
    return mail;
}

HRNMessageComposition HRNMessageCompositionFromURL(const platform::net::URL& url) {
    HRNMessageComposition message;
    bool hasQuery = false;
    message.recipients = split(addressPart(url, 4, &hasQuery), true);  // "sms:"
    if (!hasQuery) return message;
    const auto parameters = hrn_dictionaryFromQueryParametersAndConvertKeysToLowercase(url, true);
    message.body = textParameter(parameters, "body");
    message.subject = textParameter(parameters, "subject");
    return message;
}

std::shared_ptr<platform::ui::MailComposeViewController> HRNMailComposerForURL(
    const platform::net::URL& url,
    std::weak_ptr<platform::ui::MailComposeViewControllerDelegate> delegate) {
    auto composer = std::make_shared<platform::ui::MailComposeViewController>();
    auto proxy = HRNMailComposeDelegateProxy::associatedDelegateProxyForController(composer);
    proxy->setMailComposeDelegate(std::move(delegate));
    const auto mail = HRNMailCompositionFromURL(url);
    composer->setToRecipients(mail.toRecipients);
    composer->setCcRecipients(mail.ccRecipients);
    composer->setBccRecipients(mail.bccRecipients);
    // An absent subject or body is not passed on at all, so the composer keeps what it starts
    // with.
    if (mail.subject) composer->setSubject(*mail.subject);
    if (mail.body) composer->setMessageBodyIsHTML(*mail.body, false);
    return composer;
}

std::shared_ptr<platform::ui::MessageComposeViewController> HRNMessageComposerForURL(
    const platform::net::URL& url,
    std::weak_ptr<platform::ui::MessageComposeViewControllerDelegate> delegate) {
    auto composer = std::make_shared<platform::ui::MessageComposeViewController>();
    auto proxy = HRNMessageComposeDelegateProxy::associatedDelegateProxyForController(composer);
    proxy->setMessageComposeDelegate(std::move(delegate));
    const auto message = HRNMessageCompositionFromURL(url);
    composer->setRecipients(message.recipients);
    if (message.body) composer->setBody(*message.body);
    if (message.subject) composer->setSubject(*message.subject);
    return composer;
}
