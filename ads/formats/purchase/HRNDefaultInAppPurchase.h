#pragma once
// The SDK's default purchase flow, for publishers who would rather not run the store themselves
// for the products their ads offer.
//
// HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate switches it on: from then on
// every ad's slot hands its purchases to the shared HRNDefaultInAppPurchaseFlow instead of the
// publisher's own HRNInAppPurchaseDelegate. The flow asks the publisher (optionally) whether to
// start, looks the product up (HRNInAppPurchaseProductCache), adds a payment to the default
// payment queue and watches the queue. A paid transaction reaches the publisher's
// userDidPayForPurchase as an HRNDefaultInAppPurchase; the publisher delivers the goods and
// calls finishTransaction, which finishes the transaction and reports "success" (closing a
// full-screen ad). A cancelled payment reports "cancel", any other failure "error"; the flow
// finishes those transactions itself. A product the store does not confirm reports "invalid
// product" and shows the "Whoops!" alert.
//
// The flow handles only the payments it added itself: each carries a tag of the SDK in its
// application user name, so the application's own purchases on the same queue are never handed
// to the publisher's delegate nor finished by the SDK. A tagged transaction the store re-delivers
// at launch (its ad is gone) still reaches the publisher, with a purchase record of no report
// templates.
//
// Threading: purchases arrive on the main thread, the queue's answers too. The publisher's
// delegate is held strongly while the flow is on. The list of purchases waiting for their
// transaction is guarded by a mutex; finishTransaction may be called from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ads/formats/purchase/HRNInAppPurchase.h"
#include "platform/store/PaymentQueue.h"

class HRNDefaultInAppPurchase;

class HRNDefaultInAppPurchaseDelegate {
  public:
    virtual ~HRNDefaultInAppPurchaseDelegate() = default;
    // The user has paid: deliver the goods, then call finishTransaction. Main thread.
    virtual void userDidPayForPurchase(
        const std::shared_ptr<HRNDefaultInAppPurchase>& purchase) = 0;
    // Optional: false refuses the purchase ("error" and the alert); std::nullopt when the
    // delegate does not answer it.
    virtual std::optional<bool> shouldStartPurchaseForProductIDQuantity(
        const std::string& /*productID*/,
        int64_t /*quantity*/) {
        return std::nullopt;
    }
};

class HRNDefaultInAppPurchase {
  public:
    static void enableDefaultPurchaseFlowWithDelegate(
        std::shared_ptr<HRNDefaultInAppPurchaseDelegate> delegate);
    static void disableDefaultPurchaseFlow();

    HRNDefaultInAppPurchase(std::string productID,
                            int64_t quantity,
                            platform::store::TransactionRef transaction,
                            std::shared_ptr<HRNInAppPurchase> inAppPurchase);

    const std::string& productID() const { return productID_; }
    int64_t quantity() const { return quantity_; }
    platform::store::TransactionRef paymentTransaction() const;
    std::shared_ptr<HRNInAppPurchase> inAppPurchase() const;

    // Finishes the held transaction and reports "success" on the ad's purchase; a second call
    // does nothing.
    void finishTransaction();

  private:
    const std::string productID_;
    const int64_t quantity_;
    mutable std::mutex mutex_;
    platform::store::TransactionRef paymentTransaction_;
    std::shared_ptr<HRNInAppPurchase> inAppPurchase_;
};

class HRNDefaultInAppPurchaseFlow
    : public platform::store::PaymentTransactionObserver,
      public HRNInAppPurchaseDelegate,
      public std::enable_shared_from_this<HRNDefaultInAppPurchaseFlow> {
  public:
    // The tag's prefix in the application user name of the payments the flow adds.
    static constexpr const char* kPaymentTagPrefix = "com.heron.ads.iap:";

    static std::shared_ptr<HRNDefaultInAppPurchaseFlow> sharedInstance();

    bool isDefaultPurchaseFlowEnabled() const;
    // A null delegate, or the one already set, changes nothing. The first one starts observing
    // the default payment queue.
    void enableDefaultPurchaseFlowWithDelegate(
        std::shared_ptr<HRNDefaultInAppPurchaseDelegate> delegate);
    void disableDefaultPurchaseFlow();
    std::shared_ptr<HRNDefaultInAppPurchaseDelegate> defaultInAppPurchaseDelegate() const;

    // HRNInAppPurchaseDelegate: starts the purchase (main thread).
    void didReceiveInAppPurchase(const std::shared_ptr<HRNInAppPurchase>& purchase) override;
    // Adds a payment of the product, tagged for the purchase, to the default payment queue.
    void purchaseProduct(const platform::store::Product& product,
                         const std::shared_ptr<HRNInAppPurchase>& purchase);
    // The ad's purchase the transaction pays for, taken off the list; a fresh record for a
    // tagged transaction of an earlier run; null for a payment the SDK did not add.
    std::shared_ptr<HRNInAppPurchase> dequeueInAppPurchaseForTransaction(
        const platform::store::TransactionRef& transaction);
    void completeTransaction(const platform::store::TransactionRef& transaction);
    void failedTransaction(const platform::store::TransactionRef& transaction);
    static void notifyUserOfUnavailableProduct();

    void updatedTransactions(
        platform::store::PaymentQueue& queue,
        const std::vector<platform::store::TransactionRef>& transactions) override;

    // The purchases whose payment is on the queue and not yet answered.
    size_t activeInAppPurchaseCount() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<HRNInAppPurchase>> activeInAppPurchases_;  // by tag
    uint64_t nextTag_ = 1;
    std::shared_ptr<HRNDefaultInAppPurchaseDelegate> defaultInAppPurchaseDelegate_;
};
