/*
 * Turns an ad's purchase into a store payment and matches the store's answer back to it.
 * didReceiveInAppPurchase asks the delegate, finds the product in the cache or requests it, and
 * purchaseProduct queues a payment under a fresh tag. updatedTransactions later uses that tag to
 * take the purchase out of the map, then hands it to the delegate with its transaction or reports
 * the failure. One mutex guards the delegate, the map and the tag counter; the queue, the cache
 * and the delegate are called without holding it. Setting a delegate comes first, because that
 * registers the observer that receives the answers.
 */
#include "ads/formats/purchase/HRNDefaultInAppPurchase.h"

#include <cstdio>
#include <random>

#include "ads/formats/purchase/HRNInAppPurchaseProductCache.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/AlertView.h"

namespace store = platform::store;

namespace {

// Tags of this run: a random run prefix keeps them apart from the tags of transactions an
// earlier run left unfinished.
const std::string& defaultFlowRunTag() {
    // Built once per process, so the tags of one run differ just in the counter that
    // purchaseProduct appends: prefix, 16 hex digits, ":", then 1, 2 and so on.
    static const std::string tag = [] {
        std::random_device device;
        char text[40];
        std::snprintf(text, sizeof text, "%08x%08x", device(), device());
        return std::string(HRNDefaultInAppPurchaseFlow::kPaymentTagPrefix) + text + ":";
    }();
    return tag;
}

bool isDefaultFlowTag(const std::optional<std::string>& name) {
    // rfind with position 0 tests the start of the name alone, so a prefix further inside does not
    // count. A payment without a user name is not the flow's.
    const std::string prefix = HRNDefaultInAppPurchaseFlow::kPaymentTagPrefix;
    return name && name->rfind(prefix, 0) == 0;
}

}  // namespace

void HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(
    std::shared_ptr<HRNDefaultInAppPurchaseDelegate> delegate) {
    HRNDefaultInAppPurchaseFlow::sharedInstance()->enableDefaultPurchaseFlowWithDelegate(
        std::move(delegate));
}

void HRNDefaultInAppPurchase::disableDefaultPurchaseFlow() {
    HRNDefaultInAppPurchaseFlow::sharedInstance()->disableDefaultPurchaseFlow();
}

HRNDefaultInAppPurchase::HRNDefaultInAppPurchase(std::string productID,
                                                 int64_t quantity,
                                                 store::TransactionRef transaction,
                                                 std::shared_ptr<HRNInAppPurchase> inAppPurchase)
    : productID_(std::move(productID)),
      quantity_(quantity),
      paymentTransaction_(std::move(transaction)),
      inAppPurchase_(std::move(inAppPurchase)) {}

// Null once finishTransaction has taken the transaction out.
store::TransactionRef HRNDefaultInAppPurchase::paymentTransaction() const {
    std::lock_guard lock(mutex_);
    return paymentTransaction_;
}

std::shared_ptr<HRNInAppPurchase> HRNDefaultInAppPurchase::inAppPurchase() const {
    std::lock_guard lock(mutex_);
    return inAppPurchase_;
}

void HRNDefaultInAppPurchase::finishTransaction() {
    store::TransactionRef transaction;
    std::shared_ptr<HRNInAppPurchase> purchase;
    {
        // Both references leave the object under the lock, so of two concurrent calls just one
        // finds them and the other does nothing. The store and the report are called after the
        // lock is released, because the getters take this same non-recursive mutex.
        std::lock_guard lock(mutex_);
        transaction = std::move(paymentTransaction_);
        purchase = std::move(inAppPurchase_);
        paymentTransaction_ = nullptr;
        inAppPurchase_ = nullptr;
    }
    if (transaction) store::PaymentQueue::defaultQueue()->finishTransaction(transaction);
    if (purchase) purchase->reportPurchaseStatus(HRNInAppPurchase::kStatusSuccess);
}

std::shared_ptr<HRNDefaultInAppPurchaseFlow> HRNDefaultInAppPurchaseFlow::sharedInstance() {
    // The holder is allocated and not deleted, so no static destructor tears it down at exit. The
    // flow is made with make_shared because shared_from_this and weak_from_this need an owning
    // shared_ptr.
    static auto* shared = new HRNSharedInstance<HRNDefaultInAppPurchaseFlow>(
        [] { return std::make_shared<HRNDefaultInAppPurchaseFlow>(); });
    return shared->get();
}

bool HRNDefaultInAppPurchaseFlow::isDefaultPurchaseFlowEnabled() const {
    std::lock_guard lock(mutex_);
    // The delegate doubles as the on/off switch; there is no separate flag to keep in step.
    return defaultInAppPurchaseDelegate_ != nullptr;
}

std::shared_ptr<HRNDefaultInAppPurchaseDelegate>
HRNDefaultInAppPurchaseFlow::defaultInAppPurchaseDelegate() const {
    // The caller gets its own strong reference, so it can call the delegate without the lock even
    // if the flow is switched off meanwhile.
    std::lock_guard lock(mutex_);
    return defaultInAppPurchaseDelegate_;
}

void HRNDefaultInAppPurchaseFlow::enableDefaultPurchaseFlowWithDelegate(
    std::shared_ptr<HRNDefaultInAppPurchaseDelegate> delegate) {
    bool startObserving = false;
    {
        std::lock_guard lock(mutex_);
        if (!delegate || delegate == defaultInAppPurchaseDelegate_) return;
        // Must be read before the assignment below. Replacing one delegate with another leaves it
        // false, so the observer is not registered a second time.
        startObserving = !defaultInAppPurchaseDelegate_;
        defaultInAppPurchaseDelegate_ = std::move(delegate);
    }
    if (startObserving)
        store::PaymentQueue::defaultQueue()->addTransactionObserver(shared_from_this());
}

void HRNDefaultInAppPurchaseFlow::disableDefaultPurchaseFlow() {
    {
        std::lock_guard lock(mutex_);
        // No delegate means no registered observer, so there is nothing to remove. Purchases still
        // waiting stay in the map, where their tags can be matched if the flow is switched on
        // again in this run.
        if (!defaultInAppPurchaseDelegate_) return;
        defaultInAppPurchaseDelegate_ = nullptr;
    }
    store::PaymentQueue::defaultQueue()->removeTransactionObserver(shared_from_this());
}

void HRNDefaultInAppPurchaseFlow::didReceiveInAppPurchase(
    const std::shared_ptr<HRNInAppPurchase>& purchase) {
    if (!purchase) return;
    const std::optional<std::string> productID = purchase->productID();
    if (std::shared_ptr<HRNDefaultInAppPurchaseDelegate> delegate =
            defaultInAppPurchaseDelegate()) {
        // Comparing with false matters: std::nullopt == false is false, so a delegate that gives
        // no answer lets the purchase go on, while "!" on the optional would refuse it. The
        // delegate is asked before the ID is checked and sees a missing ID as an empty string.
        if (delegate->shouldStartPurchaseForProductIDQuantity(productID.value_or(""),
                                                              purchase->quantity()) == false) {
            purchase->reportPurchaseStatus(HRNInAppPurchase::kStatusError);
            notifyUserOfUnavailableProduct();
            return;
        }
    }
    if (!productID) {
        purchase->reportPurchaseStatus(HRNInAppPurchase::kStatusInvalidProduct);
        return;
    }
    HRNInAppPurchaseProductCache& cache = HRNInAppPurchaseProductCache::sharedInstance();
    // A cached product goes straight to payment within this call; otherwise the payment waits for
    // the store's answer.
    if (std::optional<store::Product> product = cache.cachedProductForProductID(*productID)) {
        purchaseProduct(*product, purchase);
        return;
    }
    // The pending request holds the flow weakly but the purchase strongly, so the purchase can
    // still be reported if the flow is gone when the answer comes.
    std::weak_ptr<HRNDefaultInAppPurchaseFlow> weakSelf = weak_from_this();
    cache.requestProductsWithProductIdentifiers(
        {*productID}, platform::Queue::main(),
        [weakSelf, purchase, productID = *productID](
            std::optional<HRNProductsByIdentifier> products, std::optional<std::set<std::string>>,
            std::optional<platform::Error> error) {
            // Points into the callback's own products map, so it is good just until the callback
            // returns.
            const store::Product* product = nullptr;
            if (products) {
                auto found = products->find(productID);
                if (found != products->end()) product = &found->second;
            }
            std::shared_ptr<HRNDefaultInAppPurchaseFlow> self = weakSelf.lock();
            // An error, an ID absent from the answer or a vanished flow each lead to the failure
            // path below.
            if (!error && product && self) {
                self->purchaseProduct(*product, purchase);
                return;
            }
            purchase->reportPurchaseStatus(HRNInAppPurchase::kStatusInvalidProduct);
            std::shared_ptr<HRNLogger> logger = HRNLogger::sharedInstance();
            if (error) logger->logPublicMessage(error->localizedDescription());
            logger->logPublicMessage(
                "\"" + productID +
                "\" is not a valid product ID or could not be validated. Verify your ad "
                "configuration.");
            notifyUserOfUnavailableProduct();
        });
}

void HRNDefaultInAppPurchaseFlow::purchaseProduct(
    const store::Product& product,
    const std::shared_ptr<HRNInAppPurchase>& purchase) {
    store::Payment payment = store::Payment::forProduct(product);
    payment.quantity = purchase->quantity();
    {
        // The purchase is stored under its tag before the payment is added. In the other order a
        // quick answer could miss the map, and dequeueInAppPurchaseForTransaction would make a
        // bare record without the ad's report templates.
        std::lock_guard lock(mutex_);
        const std::string tag = defaultFlowRunTag() + std::to_string(nextTag_++);
        payment.applicationUsername = tag;
        activeInAppPurchases_[tag] = purchase;
    }
    store::PaymentQueue::defaultQueue()->addPayment(payment);
}

std::shared_ptr<HRNInAppPurchase> HRNDefaultInAppPurchaseFlow::dequeueInAppPurchaseForTransaction(
    const store::TransactionRef& transaction) {
    const store::Payment& payment = transaction->payment();
    if (!isDefaultFlowTag(payment.applicationUsername)) return nullptr;
    {
        // Erasing makes a tag match once per run. The pointer is copied first because erase
        // destroys the map's own reference.
        std::lock_guard lock(mutex_);
        auto found = activeInAppPurchases_.find(*payment.applicationUsername);
        if (found != activeInAppPurchases_.end()) {
            std::shared_ptr<HRNInAppPurchase> purchase = found->second;
            activeInAppPurchases_.erase(found);
            return purchase;
        }
    }
    // The flow's payment from an earlier run: its ad and report templates are gone.
    std::shared_ptr<HRNInAppPurchase> purchase =
        HRNInAppPurchase::createWithViewController(nullptr);
    // The record is rebuilt from the payment alone. It has no controller, so reporting success
    // closes no screen, and setQuantity still applies its 1 to 10 check.
    purchase->setProductID(payment.productIdentifier);
    purchase->setQuantity(payment.quantity);
    return purchase;
}

// Leaves the transaction unfinished: the object passed to the delegate carries it, with the ad's
// purchase, until finishTransaction is called on it.
void HRNDefaultInAppPurchaseFlow::completeTransaction(const store::TransactionRef& transaction) {
    std::shared_ptr<HRNInAppPurchase> purchase = dequeueInAppPurchaseForTransaction(transaction);
    if (!purchase) return;  // the application's own purchase
    auto paid = std::make_shared<HRNDefaultInAppPurchase>(transaction->payment().productIdentifier,
                                                          transaction->payment().quantity,
                                                          transaction, purchase);
    if (std::shared_ptr<HRNDefaultInAppPurchaseDelegate> delegate = defaultInAppPurchaseDelegate())
        delegate->userDidPayForPurchase(paid);
}

void HRNDefaultInAppPurchaseFlow::failedTransaction(const store::TransactionRef& transaction) {
    std::shared_ptr<HRNInAppPurchase> purchase = dequeueInAppPurchaseForTransaction(transaction);
    if (!purchase) return;  // the application's own purchase: its own to finish
    // The error is tested before its code is read. Code 2 reports cancel; any other code, or no
    // error at all, reports error.
    const bool cancelled = transaction->error() && transaction->error()->code == 2;
    purchase->reportPurchaseStatus(cancelled ? HRNInAppPurchase::kStatusCancel
                                             : HRNInAppPurchase::kStatusError);
    // The delegate is not told of failures, so nobody else would finish this transaction.
    store::PaymentQueue::defaultQueue()->finishTransaction(transaction);
}

// Static, so the product lookup's callback can show the alert even when the flow no longer exists.
void HRNDefaultInAppPurchaseFlow::notifyUserOfUnavailableProduct() {
    auto alert = std::make_shared<platform::ui::AlertView>(
        "Whoops!", "Sorry, the product is currently unavailable.",
        std::weak_ptr<platform::ui::AlertViewDelegate>(), std::optional<std::string>("OK"));
    alert->show();
}

void HRNDefaultInAppPurchaseFlow::updatedTransactions(
    store::PaymentQueue&,
    const std::vector<store::TransactionRef>& transactions) {
    for (const store::TransactionRef& transaction : transactions) {
        // Other states leave both the transaction and its map entry alone, so a later Purchased or
        // Failed update still finds the purchase.
        switch (transaction->transactionState()) {
            case store::TransactionState::Purchased:
                completeTransaction(transaction);
                break;
            case store::TransactionState::Failed:
                failedTransaction(transaction);
                break;
            default:
                break;
        }
    }
}

size_t HRNDefaultInAppPurchaseFlow::activeInAppPurchaseCount() const {
    // Goes up in purchaseProduct and down when a transaction is dequeued, whether paid or failed.
    std::lock_guard lock(mutex_);
    return activeInAppPurchases_.size();
}
