/*
 * Watches the payment queue and reports purchased transactions to analytics together with their
 * product. Observation is switched by the application's code or by the server config, and the
 * code's choice wins once made. Each purchased transaction gets its own requestor, which looks up
 * the product and, on a response, hands the receipt data and the product to PFAnalytics. The
 * requestor is kept in a shared list from just before its lookup starts until the response or
 * error arrives.
 */
#include "puffin/core/PFIAPPaymentObserver.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/store/Receipt.h"
#include "puffin/core/PFAnalytics.h"
#include "puffin/core/PFLog.h"

using platform::store::TransactionRef;
using platform::store::TransactionState;

namespace {

// Every requestor whose lookup has started, kept alive while it is its request's delegate.
struct Requestors {
    std::mutex mutex;
    std::vector<std::shared_ptr<PFPaymentProductRequestor>> list;
};

Requestors& requestors() {
    // Never deleted, so a callback that arrives during process exit still finds the list and its
    // mutex.
    static auto* kept = new Requestors();
    return *kept;
}

}  // namespace

// ---- the observer

std::shared_ptr<PFIAPPaymentObserver> PFIAPPaymentObserver::sharedPaymentObserver() {
    static const auto& instance =
        *new std::shared_ptr<PFIAPPaymentObserver>(new PFIAPPaymentObserver());
    return instance;
}

void PFIAPPaymentObserver::setCodePreference(bool enabled) {
    {
        // The scope ends before start or stop is called, as both take lock_ themselves. The flag
        // is set for either value, so switching off from code also shuts out the server config.
        std::lock_guard guard(lock_);
        codeSetValue_ = true;
    }
    if (enabled) {
        PFLogInfo("startTracking from code");
        startObservingTransactions();
    } else {
        PFLogInfo("stopTracking from code");
        stopObservingTransactions();
    }
}

void PFIAPPaymentObserver::setConfigPreference(bool enabled) {
    // After setCodePreference(false), a later setConfigPreference(true) returns here and
    // observation stays off.
    if (codeSetValue()) return;
    if (enabled) {
        PFLogInfo("startTracking from server config");
        startObservingTransactions();
    } else {
        PFLogInfo("stopTracking from server config");
        stopObservingTransactions();
    }
}

void PFIAPPaymentObserver::startObservingTransactions() {
    std::lock_guard guard(lock_);
    // Makes repeated starts harmless: the observer is added once and so needs just one removal.
    if (observingTransactions_) return;
    platform::store::PaymentQueue::defaultQueue()->addTransactionObserver(shared_from_this());
    observingTransactions_ = true;
}

void PFIAPPaymentObserver::stopObservingTransactions() {
    std::lock_guard guard(lock_);
    if (!observingTransactions_) return;
    platform::store::PaymentQueue::defaultQueue()->removeTransactionObserver(shared_from_this());
    observingTransactions_ = false;
}

bool PFIAPPaymentObserver::observingTransactions() const {
    std::lock_guard guard(lock_);
    return observingTransactions_;
}

bool PFIAPPaymentObserver::codeSetValue() const {
    std::lock_guard guard(lock_);
    return codeSetValue_;
}

void PFIAPPaymentObserver::updatedTransactions(platform::store::PaymentQueue&,
                                               const std::vector<TransactionRef>& transactions) {
    // Other states are passed over, and nothing here finishes a transaction.
    for (const TransactionRef& transaction : transactions)
        if (transaction->transactionState() == TransactionState::Purchased)
            handleTransaction(transaction);
}

void PFIAPPaymentObserver::handleTransaction(const TransactionRef& transaction) {
    // The temporary pointer is gone after this statement; the requestor lives on because
    // resolveProducts has put it in the shared list.
    PFPaymentProductRequestor::initWithTransaction(transaction)->resolveProducts();
}

// ---- the product requestor

std::shared_ptr<PFPaymentProductRequestor> PFPaymentProductRequestor::initWithTransaction(
    TransactionRef transaction) {
    return std::shared_ptr<PFPaymentProductRequestor>(
        new PFPaymentProductRequestor(std::move(transaction)));
}

std::shared_ptr<platform::store::ProductsRequest> PFPaymentProductRequestor::productRequest()
    const {
    std::lock_guard guard(mutex_);
    return productRequest_;
}

void PFPaymentProductRequestor::setProductRequest(
    std::shared_ptr<platform::store::ProductsRequest> request) {
    std::lock_guard guard(mutex_);
    productRequest_ = std::move(request);
}

void PFPaymentProductRequestor::resolveProducts() {
    auto request =
        platform::store::ProductsRequest::create({transaction_->payment().productIdentifier});
    // The requestor owns the request, so the delegate link back is weak; a strong one would form a
    // cycle that keeps both alive.
    request->setDelegate(weak_from_this());
    setProductRequest(request);
    {
        // Listed before start, so that even an immediate answer finds a live delegate and an entry
        // to remove. The lock is dropped before start because release takes the same mutex.
        std::lock_guard guard(requestors().mutex);
        requestors().list.push_back(shared_from_this());
    }
    request->start();
}

void PFPaymentProductRequestor::didReceiveResponse(
    platform::store::ProductsRequest&,
    const platform::store::ProductsResponse& response) {
    // The list may hold the last reference, which release drops; this copy keeps the object alive
    // until the method returns.
    auto keep = shared_from_this();
    release();
    // One identifier was asked for, so the sum is 1 + 0 when it is known and 0 + 1 when it is
    // invalid. Any other sum is only logged, and tracking goes on.
    if (response.products.size() + response.invalidProductIdentifiers.size() != 1)
        platform::log("PFIAPPaymentObserver: Expect to resolve one product per request");
    std::optional<platform::store::Product> product;
    // Stays empty for an invalid identifier; the purchase is still tracked, without product
    // details.
    if (!response.products.empty()) product = response.products.front();
    PFAnalytics::trackInAppPurchaseEventProduct(platform::store::receiptData(), product);
}

void PFPaymentProductRequestor::didFailWithError(platform::store::ProductsRequest&,
                                                 const platform::Error&) {
    // A failed lookup sends no analytics event and is not retried; the requestor is just let go.
    auto keep = shared_from_this();
    release();
}

// Callers must hold their own reference first: otherwise erasing the entry could destroy this
// object inside its own method, with the list's mutex held. Entries are compared by address, so
// two requestors for the same product don't remove each other.
void PFPaymentProductRequestor::release() {
    std::lock_guard guard(requestors().mutex);
    std::erase_if(requestors().list, [this](const auto& kept) { return kept.get() == this; });
}
