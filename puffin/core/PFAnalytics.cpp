/*
 * Turns the publisher's reports about the game into post-install requests and queues them with the
 * request manager. A static purchase call checks the session, fetches the shared instance and
 * passes its arguments on; the instance method checks the fields, builds a dictionary and hands it
 * over with a path and a body key. The purchase forms narrow down to one method that takes the
 * receipt as text. Level reports need no instance and build their own request. The session must be
 * started before the first use of shared(), whose first answer stands for the process.
 */
#include "puffin/core/PFAnalytics.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/dispatch/Clock.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFUtilities.h"
#include "puffin/core/Puffin.h"
#include "puffin/networking/PFHTTPRequestManager.h"
#include "puffin/networking/PFWebviewHTTPAPIRequest.h"

using platform::Dictionary;
using platform::Value;

namespace {

// Amounts, scores and balances travel as single-precision numbers: the value the float holds,
// written as briefly as the float's own precision allows (12.5, 0.1).
Value singlePrecision(double value) {
    // Narrowing comes first, so that the digits written below are the float's: 1.0 / 3.0 ends up
    // as 0.33333334.
    const float single = static_cast<float>(value);
    // Infinity and NaN have no digits to shorten and skip the trip through text.
    if (!std::isfinite(single)) return Value(static_cast<double>(single));
    // The shortest form of a float takes about 15 characters at most, as in "-1.1754944e-38",
    // which leaves room for the terminator.
    char text[32];
    // Given a float, to_chars writes the shortest text that reads back as the same float, "0.1"
    // for 0.1f. Passing a double here would bring back the long form 0.10000000149011612. It
    // writes no terminator, and strtod needs one.
    const auto end = std::to_chars(text, text + sizeof text, single).ptr;
    *end = '\0';
    return Value(std::strtod(text, nullptr));
}

// A missing receipt stays missing instead of becoming an empty text, so the field check further on
// still refuses it. The bytes of "receipt" give "cmVjZWlwdA==".
std::optional<std::string> base64Of(const std::optional<platform::Data>& data) {
    if (!data) return std::nullopt;
    return PFUtilities::base64Encode(
        std::string(reinterpret_cast<const char*>(data->data()), data->size()));
}

}  // namespace

std::shared_ptr<PFAnalytics> PFAnalytics::shared() {
    // The initializer of a local static runs once, even when several threads arrive together. A
    // null result is kept like any other, so the error line appears at most once in a process, and
    // callers must test for null.
    static const std::shared_ptr<PFAnalytics> instance = []() -> std::shared_ptr<PFAnalytics> {
        if (!Puffin::isSessionStarted()) {
            PFLogError("Post Install Tracker failed, session not started");
            return nullptr;
        }
        // The constructor is private, which rules out make_shared.
        return std::shared_ptr<PFAnalytics>(new PFAnalytics());
    }();
    return instance;
}

// ---- the publisher's calls

void PFAnalytics::
    trackInAppPurchaseEventProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifier(
        const std::optional<platform::Data>& receipt,
        const std::optional<std::string>& title,
        const std::optional<std::string>& description,
        std::optional<double> price,
        const std::optional<std::string>& currency,
        const std::optional<std::string>& productIdentifier) {
    // True means that the call may go on. The check has to come before shared(): a call made too
    // early would otherwise fix the instance at null and shut out the purchase reports of the
    // whole process.
    if (!PFWarnNotStarted("+[PFAnalytics trackInAppPurchaseEvent:productTitle:productDescription:"
                          "productPrice:productCurrency:productIdentifier:]"))
        return;
    // When the instance was fixed at null, the report is dropped here without a further log line.
    if (auto analytics = shared())
        analytics
            ->trackInAppPurchaseEventProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
                receipt, title, description, price, currency, productIdentifier);
}

void PFAnalytics::
    trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifier(
        const std::optional<std::string>& receipt,
        const std::optional<std::string>& title,
        const std::optional<std::string>& description,
        std::optional<double> price,
        const std::optional<std::string>& currency,
        const std::optional<std::string>& productIdentifier) {
    // The same two gates as for receipt bytes, but this receipt is taken as text already and is
    // not encoded on the way.
    if (!PFWarnNotStarted("+[PFAnalytics trackInAppPurchaseEventWithString:productTitle:"
                          "productDescription:productPrice:productCurrency:productIdentifier:]"))
        return;
    if (auto analytics = shared())
        analytics
            ->trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
                receipt, title, description, price, currency, productIdentifier);
}

void PFAnalytics::trackInAppPurchaseEventProduct(
    const std::optional<platform::Data>& receipt,
    const std::optional<platform::store::Product>& product) {
    if (!PFWarnNotStarted("+[PFAnalytics trackInAppPurchaseEvent:product:]")) return;
    if (auto analytics = shared())
        analytics->trackInAppPurchaseEventProductInstance(receipt, product);
}

void PFAnalytics::trackLevelInfoEventFieldMainLevelDescription(
    const std::optional<std::string>& label,
    uint64_t eventField,
    uint64_t mainLevel,
    const std::optional<std::string>& description) {
    // Checked here as well as in the longer call, so that the warning names the method the
    // publisher really used.
    if (!PFWarnNotStarted("+[PFAnalytics trackLevelInfo:eventField:mainLevel:description:]"))
        return;
    trackLevelInfoEventFieldMainLevelSubLevelDescription(label, eventField, mainLevel, 0,
                                                         description);
}

void PFAnalytics::trackLevelInfoEventFieldMainLevelSubLevelDescription(
    const std::optional<std::string>& label,
    uint64_t eventField,
    uint64_t mainLevel,
    uint64_t subLevel,
    const std::optional<std::string>& description) {
    // The session is the one condition here. With no shared instance involved, level reports still
    // go out in a process where shared() was fixed at null.
    if (!PFWarnNotStarted(
            "+[PFAnalytics trackLevelInfo:eventField:mainLevel:subLevel:description:]"))
        return;
    // An event field of 0 counts as missing, while 0 is a valid main level or sub level. An empty
    // label or description is accepted, as the test is for presence alone.
    if (!label || eventField == 0 || !description) {
        PFLogError("Level info is invalid, invalid parameters");
        return;
    }
    // The numbers are cast to signed integers for the dictionary. The timestamp is wall time cut
    // down to whole seconds, so 1700000000.9 is sent as 1700000000.
    Dictionary info{
        {"event_label", *label},
        {"event_field", static_cast<int64_t>(eventField)},
        {"main_level", static_cast<int64_t>(mainLevel)},
        {"sub_level", static_cast<int64_t>(subLevel)},
        {"description", *description},
        {"timestamp", static_cast<int64_t>(std::trunc(platform::Clock::wallNow()))},
        {"data_type", "level_info"},
    };
    auto request = PFPIAHTTPAPIRequest::create("/post-install-event/tracking");
    // The record travels as the single element of a list, not as a bare dictionary.
    request->appendBodyArgumentKeyValue("track_info", Value(platform::Array{Value(info)}));
    request->shouldRetry = true;
    // The closing false is the send-now argument: the request waits in the queue.
    PFHTTPRequestManager::shared()->addRequestSuccessFailureSendNow(
        request, [](auto, const auto&) { PFLogInfo("PIA: Tracking Request Completed"); },
        [](auto, const platform::Error& error) {
            PFLogError("Error:%s \n PIA Tracking request failed",
                       error.localizedDescription().c_str());
        },
        false);
}

// ---- the shared instance's reports

void PFAnalytics::trackInAppPurchaseEventProductInstance(
    const std::optional<platform::Data>& receipt,
    const std::optional<platform::store::Product>& product) {
    trackInAppPurchaseEventWithStringProduct(base64Of(receipt), product);
}

void PFAnalytics::trackInAppPurchaseEventWithStringProduct(
    const std::optional<std::string>& receipt,
    const std::optional<platform::store::Product>& product) {
    // With no product, the six-field method is called with nothing but the receipt, so its check
    // logs the usual error line once and no second message is needed here.
    if (!product) {
        trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
            receipt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    // A locale without a currency ("en_US") gives an empty code. It is turned into a missing value
    // because the field check tests presence, not emptiness, and would let an empty currency
    // through.
    const std::string currency = product->currencyCode();
    trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
        receipt, product->localizedTitle, product->localizedDescription, product->price,
        currency.empty() ? std::nullopt : std::optional(currency), product->productIdentifier);
}

void PFAnalytics::
    trackInAppPurchaseEventProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
        const std::optional<platform::Data>& receipt,
        const std::optional<std::string>& title,
        const std::optional<std::string>& description,
        std::optional<double> price,
        const std::optional<std::string>& currency,
        const std::optional<std::string>& productIdentifier) {
    trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
        base64Of(receipt), title, description, price, currency, productIdentifier);
}

// The purchase forms end here, so this is the one place where their fields are checked and named
// for the body.
void PFAnalytics::
    trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
        const std::optional<std::string>& receipt,
        const std::optional<std::string>& title,
        const std::optional<std::string>& description,
        std::optional<double> price,
        const std::optional<std::string>& currency,
        const std::optional<std::string>& productIdentifier) {
    // The order matters: the price is tested for presence before isnan reads it. Zero or negative
    // prices and empty texts pass.
    if (!receipt || !title || !description || !price || std::isnan(*price) || !currency ||
        !productIdentifier) {
        PFLogError("IAP field invalid");
        return;
    }
    // The price goes in as the full double, without the narrowing used for amounts, scores and
    // balances.
    Dictionary event{
        {"localized-title", *title}, {"localized-description", *description}, {"price", *price},
        {"currency", *currency},     {"productID", *productIdentifier},       {"receipt", *receipt},
    };
    sendTrackingRequestWithEventOfType(PFPIAHTTPAPIRequest::create("/post-install-event/iap"),
                                       Value(event), "iap");
}

void PFAnalytics::trackMiscRevenueGeneratingEventOfTypeAmountCurrencyFromSource(
    EventType type,
    double amount,
    const std::optional<std::string>& currency,
    const std::optional<std::string>& source) {
    // The fields are checked before the type, so a report that lacks its source is logged even
    // when its type is bad too; a bad type alone ends quietly below.
    if (!currency || !source) {
        PFLogError("Misc revenue event field invalid");
        return;
    }
    const auto name = miscRevenueGeneratingEventTypeToString(type);
    if (!name) return;
    Dictionary event{{"type", *name},
                     {"amount", singlePrecision(amount)},
                     {"currency", *currency},
                     {"source", *source}};
    sendTrackingRequestWithEventOfType(
        PFPIAHTTPAPIRequest::create("/post-install-event/misc-revenue"), Value(event),
        "misc-revenue");
}

void PFAnalytics::trackCustomEventOfTypeAtIndex(EventType type, int64_t index) {
    trackCustomEventOfTypeAtIndexWithKey(type, index, "default");
}

void PFAnalytics::trackCustomEventOfTypeAtIndexWithKey(EventType type,
                                                       int64_t index,
                                                       const std::optional<std::string>& key) {
    // Again the field goes first: type 4 without a key logs the error, type 4 with a key is
    // refused in silence.
    if (!key) {
        PFLogError("Custom Event field invalid");
        return;
    }
    const auto name = customEventTypeToString(type);
    if (!name) return;
    Dictionary event{{"type", *name}, {"index", index}, {"key", *key}};
    sendTrackingRequestWithEventOfType(
        PFPIAHTTPAPIRequest::create("/post-install-event/in-game-event"), Value(event),
        "in-game-event");
}

void PFAnalytics::trackInGameScore(double score) {
    trackInGameScoreAtIndex(score, 0);
}

void PFAnalytics::trackInGameScoreAtIndex(double score, int64_t index) {
    Dictionary event{{"score", singlePrecision(score)}, {"index", index}};
    sendTrackingRequestWithEventOfType(
        PFPIAHTTPAPIRequest::create("/post-install-event/game-score"), Value(event), "game-score");
}

void PFAnalytics::trackPlayerCurrencyBalanceOfCurrency(double balance,
                                                       const std::optional<std::string>& currency) {
    trackPlayerCurrencyBalanceOfCurrencyAtIndex(balance, currency, 0);
}

void PFAnalytics::trackPlayerCurrencyBalanceOfCurrencyAtIndex(
    double balance,
    const std::optional<std::string>& currency,
    int64_t index) {
    // The currency is the one thing checked; zero and negative balances are reported like others.
    if (!currency) {
        PFLogError("Currency Balance field invalid");
        return;
    }
    Dictionary event{
        {"balance", singlePrecision(balance)}, {"in-game-currency", *currency}, {"index", index}};
    sendTrackingRequestWithEventOfType(
        PFPIAHTTPAPIRequest::create("/post-install-event/in-game-currency"), Value(event),
        "in-game-currency");
}

void PFAnalytics::sendTrackingRequestWithEventOfType(
    const std::shared_ptr<PFPIAHTTPAPIRequest>& request,
    const Value& event,
    const std::string& type) {
    // The type is the key of the event in the body and must fit the path the caller chose, as
    // "iap" goes with "/post-install-event/iap". Body and retry mark are set before the request is
    // handed to the manager.
    request->appendBodyArgumentKeyValue(type, event);
    request->shouldRetry = true;
    PFHTTPRequestManager::shared()->addRequestSuccessFailure(
        request, [](auto, const auto&) { PFLogInfo("PIA: Request Completed"); },
        [](auto, const platform::Error& error) {
            PFLogError("Error:%s \n Tracking request failed, it will not be queued",
                       error.localizedDescription().c_str());
        });
}

std::optional<std::string> PFAnalytics::miscRevenueGeneratingEventTypeToString(EventType type) {
    // The code is signed, so negative values fall out with 0; 4 is the first one refused at the
    // top. Type 2 gives "Activity_2".
    if (type < 1 || type > 3) return std::nullopt;
    return "Activity_" + std::to_string(type);
}

std::optional<std::string> PFAnalytics::customEventTypeToString(EventType type) {
    // The same range as for revenue, with its own prefix. A new type code needs the bound raised
    // here.
    if (type < 1 || type > 3) return std::nullopt;
    return "Custom_Event_" + std::to_string(type);
}
