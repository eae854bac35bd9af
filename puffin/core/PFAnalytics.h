#pragma once
// Post-install analytics: what the publisher reports about the game after install (in-app
// purchases with the store's receipt, other revenue, custom in-game events, scores, currency
// balances, level progress). Each report is one retryable post-install request
// (PFPIAHTTPAPIRequest) to its "/post-install-event/..." path, handed to the request manager,
// which holds, retries and drops it by its rules; nothing is kept here. Invalid fields are
// logged at the error flag and nothing is sent; outcomes are only logged.
//
// The static members are the publisher's entry points: each first checks that a session was
// started (the integration warning naming the call, else nothing happens). The instance
// members run on the shared instance, which is made on first use and stays null for the whole
// process when that first use came before a session was started.
//
// Threads: any thread may report; the request manager's blocks (the outcome logs) run on its
// completion queue. No state, no lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "platform/store/Product.h"

class PFPIAHTTPAPIRequest;

class PFAnalytics {
  public:
    // Type codes of misc revenue and custom events (1 to 3; others are refused).
    using EventType = int32_t;

    // Null (after the error line "Post Install Tracker failed, session not started") when the
    // first use came before a session was started.
    static std::shared_ptr<PFAnalytics> shared();

    // ---- the publisher's calls
    static void
    trackInAppPurchaseEventProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifier(
        const std::optional<platform::Data>& receipt,
        const std::optional<std::string>& title,
        const std::optional<std::string>& description,
        std::optional<double> price,
        const std::optional<std::string>& currency,
        const std::optional<std::string>& productIdentifier);
    static void
    trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifier(
        const std::optional<std::string>& receipt,
        const std::optional<std::string>& title,
        const std::optional<std::string>& description,
        std::optional<double> price,
        const std::optional<std::string>& currency,
        const std::optional<std::string>& productIdentifier);
    static void trackInAppPurchaseEventProduct(
        const std::optional<platform::Data>& receipt,
        const std::optional<platform::store::Product>& product);
    // Level progress, with sub level 0.
    static void trackLevelInfoEventFieldMainLevelDescription(
        const std::optional<std::string>& label,
        uint64_t eventField,
        uint64_t mainLevel,
        const std::optional<std::string>& description);
    // Needs a label, a non-zero event field and a description; batched with other queued
    // level reports ("/post-install-event/tracking", not sent at once).
    static void trackLevelInfoEventFieldMainLevelSubLevelDescription(
        const std::optional<std::string>& label,
        uint64_t eventField,
        uint64_t mainLevel,
        uint64_t subLevel,
        const std::optional<std::string>& description);

    // ---- the shared instance's reports
    // The receipt as Base64, then the product's title, description, price, currency code and
    // identifier.
    void trackInAppPurchaseEventProductInstance(
        const std::optional<platform::Data>& receipt,
        const std::optional<platform::store::Product>& product);
    void trackInAppPurchaseEventWithStringProduct(
        const std::optional<std::string>& receipt,
        const std::optional<platform::store::Product>& product);
    void
    trackInAppPurchaseEventProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
        const std::optional<platform::Data>& receipt,
        const std::optional<std::string>& title,
        const std::optional<std::string>& description,
        std::optional<double> price,
        const std::optional<std::string>& currency,
        const std::optional<std::string>& productIdentifier);
    // Sent when all six are given and the price is a number (NaN is refused); else the error
    // line "IAP field invalid".
    void
    trackInAppPurchaseEventWithStringProductTitleProductDescriptionProductPriceProductCurrencyProductIdentifierInstance(
        const std::optional<std::string>& receipt,
        const std::optional<std::string>& title,
        const std::optional<std::string>& description,
        std::optional<double> price,
        const std::optional<std::string>& currency,
        const std::optional<std::string>& productIdentifier);
    // Needs currency and source; a type outside 1-3 sends nothing and logs nothing.
    void trackMiscRevenueGeneratingEventOfTypeAmountCurrencyFromSource(
        EventType type,
        double amount,
        const std::optional<std::string>& currency,
        const std::optional<std::string>& source);
    // Key "default".
    void trackCustomEventOfTypeAtIndex(EventType type, int64_t index);
    // Needs a key; a type outside 1-3 sends nothing and logs nothing.
    void trackCustomEventOfTypeAtIndexWithKey(EventType type,
                                              int64_t index,
                                              const std::optional<std::string>& key);
    void trackInGameScore(double score);
    void trackInGameScoreAtIndex(double score, int64_t index);
    void trackPlayerCurrencyBalanceOfCurrency(double balance,
                                              const std::optional<std::string>& currency);
    // Needs the currency.
    void trackPlayerCurrencyBalanceOfCurrencyAtIndex(double balance,
                                                     const std::optional<std::string>& currency,
                                                     int64_t index);
    // Puts the event under `type` in the body and queues the request, retryable.
    void sendTrackingRequestWithEventOfType(const std::shared_ptr<PFPIAHTTPAPIRequest>& request,
                                            const platform::Value& event,
                                            const std::string& type);

    // "Activity_1".."Activity_3" and "Custom_Event_1".."Custom_Event_3"; nothing for other
    // codes.
    static std::optional<std::string> miscRevenueGeneratingEventTypeToString(EventType type);
    static std::optional<std::string> customEventTypeToString(EventType type);

    PFAnalytics(const PFAnalytics&) = delete;
    PFAnalytics& operator=(const PFAnalytics&) = delete;

  private:
    PFAnalytics() = default;
};
