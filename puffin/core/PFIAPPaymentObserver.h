#pragma once
// Automatic purchase tracking: while switched on, the SDK watches the app's payment queue and
// reports every completed purchase as an in-app purchase event (PFAnalytics) with the product's
// facts and the store's receipt, without the publisher calling anything. The observer never
// finishes a transaction; that stays with the app.
//
// Two masters switch it: the publisher (setCodePreference, through Puffin::setAutoIAPTracking)
// and the server's configuration (setConfigPreference, each time a configuration is
// processed). Once the publisher has spoken, the server's setting is ignored for the rest of
// the process. Off at start.
//
// Threads: start and stop run under the observer's own lock, from any thread. The payment
// queue and the product requests call back on the main queue. The shared observer lives until
// the process ends; a product requestor lives while its product lookup is under way and is let
// go when the lookup has answered or failed.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/store/PaymentQueue.h"
#include "platform/store/Product.h"

class PFIAPPaymentObserver : public platform::store::PaymentTransactionObserver,
                             public std::enable_shared_from_this<PFIAPPaymentObserver> {
  public:
    static std::shared_ptr<PFIAPPaymentObserver> sharedPaymentObserver();

    // The publisher's choice: from now on the server's is ignored.
    void setCodePreference(bool enabled);
    // The server's choice, unless the publisher has made one.
    void setConfigPreference(bool enabled);
    // Registers with the default payment queue once; stopping when not observing does nothing.
    void startObservingTransactions();
    void stopObservingTransactions();
    bool observingTransactions() const;
    bool codeSetValue() const;

    // Purchased transactions are reported; every other state is ignored.
    void updatedTransactions(
        platform::store::PaymentQueue& queue,
        const std::vector<platform::store::TransactionRef>& transactions) override;
    void handleTransaction(const platform::store::TransactionRef& transaction);

    PFIAPPaymentObserver(const PFIAPPaymentObserver&) = delete;
    PFIAPPaymentObserver& operator=(const PFIAPPaymentObserver&) = delete;

  private:
    PFIAPPaymentObserver() = default;

    mutable std::mutex lock_;
    bool observingTransactions_ = false;
    bool codeSetValue_ = false;
};

// Looks up the product of one purchase and reports the purchase with it. While the lookup is
// under way the class keeps the requestor alive (the product request holds its delegate
// weakly); the answer or a failure lets it go.
class PFPaymentProductRequestor : public platform::store::ProductsRequestDelegate,
                                  public std::enable_shared_from_this<PFPaymentProductRequestor> {
  public:
    static std::shared_ptr<PFPaymentProductRequestor> initWithTransaction(
        platform::store::TransactionRef transaction);

    const platform::store::TransactionRef& transaction() const { return transaction_; }
    std::shared_ptr<platform::store::ProductsRequest> productRequest() const;
    void setProductRequest(std::shared_ptr<platform::store::ProductsRequest> request);

    // Asks the store for the product of the transaction's payment.
    void resolveProducts();

    // One product expected: the purchase is reported with it and the receipt (a missing
    // product or receipt is refused by the report, which logs it).
    void didReceiveResponse(platform::store::ProductsRequest& request,
                            const platform::store::ProductsResponse& response) override;
    void didFailWithError(platform::store::ProductsRequest& request,
                          const platform::Error& error) override;

  private:
    explicit PFPaymentProductRequestor(platform::store::TransactionRef transaction)
        : transaction_(std::move(transaction)) {}
    // Drops this requestor from the class's keep-alive list.
    void release();

    platform::store::TransactionRef transaction_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::store::ProductsRequest> productRequest_;
};
