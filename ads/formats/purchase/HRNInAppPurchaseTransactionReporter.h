#pragma once
// HRNInAppPurchaseTransactionReporter: watches the app's default payment queue and reports every
// purchased transaction, whether an ad started it or not, as a conversion: one ping per
// transaction to the conversion template (setting "iap_report_format", else the ad server's
// "/adpage/conversion/" URL) with the product, price, currency, quantity, transaction
// identifier and time and the app's identifying parameters, retried under the pinger's group
// "/heron/ads/auto-iap" with the setting "iap_retry_suffix" ("&retry=1") appended. It only
// observes: it never finishes or changes a transaction.
//
// A transaction is reported once: the identifiers reported are kept in the user defaults
// ("/heron/ads/iap_reported_transactions", the most recent kMaximumRememberedTransactions), so a
// transaction the store hands over again (left unfinished, at the next launch) is not counted
// twice.
//
// Start-up registers it when shouldBeEnabled; the publisher switches it off for good with
// HRNMobileAds::disableAutomatedInAppPurchaseReporting.
//
// Threading: made once, from any thread; the switches are thread-safe. Transactions are
// collected where the queue calls (the main queue); a product lookup for prices completes on the
// main queue; the URLs are built and pinged on a global queue, one block per batch.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/store/PaymentQueue.h"

class HRNInAppPurchaseTransactionReporter
    : public platform::store::PaymentTransactionObserver,
      public std::enable_shared_from_this<HRNInAppPurchaseTransactionReporter> {
  public:
    static constexpr const char* kRetryGroupKey = "/heron/ads/auto-iap";
    static constexpr const char* kReportedTransactionsKey = "/heron/ads/iap_reported_transactions";
    static constexpr size_t kMaximumRememberedTransactions = 1000;

    static std::shared_ptr<HRNInAppPurchaseTransactionReporter> sharedInstance();

    // False once disabled; false when a class named in the setting "iap_equivalent_classes"
    // (default: "HMRMeasurement") is registered; else true.
    bool shouldBeEnabled() const;
    // Registers with the default payment queue, once.
    void enableReporting();
    // Unregisters, for good.
    void disableReporting();
    bool reportingEnabled() const { return reportingEnabled_; }
    bool wasDisabled() const { return wasDisabled_; }

    // Collects the purchased transactions not reported before; looks up the products whose
    // price is not known yet, then reports.
    void updatedTransactions(
        platform::store::PaymentQueue& queue,
        const std::vector<platform::store::TransactionRef>& transactions) override;
    // Records ("sku", "transactionid", "quantity", "timestamp"): the app's parameters with
    // "iapsource" = "auto" added, then the pings on a global queue.
    void reportTransactionsFromArray(std::vector<platform::Dictionary> records);
    void reportTransactionsFromArraySharedParameters(
        const std::vector<platform::Dictionary>& records,
        const platform::Dictionary& sharedParameters);

    // The conversion template used when the setting has none.
    static std::string defaultReportFormat();
    // "#.######" cut towards negative infinity, a point, no grouping.
    static std::string formattedPrice(double price);

    HRNInAppPurchaseTransactionReporter() = default;
    ~HRNInAppPurchaseTransactionReporter() override;

  private:
    // Remembers the identifier; false when it was reported before.
    bool rememberTransactionIdentifier(const std::string& identifier);

    std::atomic<bool> reportingEnabled_{false};
    std::atomic<bool> wasDisabled_{false};
    std::mutex reportedMutex_;
};
