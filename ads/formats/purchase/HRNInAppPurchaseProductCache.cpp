/*
 * Asks the store for products by identifier and keeps the confirmed ones in memory. A request
 * parks itself in a process-wide pending set and starts the store's lookup; both outcomes end in
 * one answer step, which takes the request out of the set and posts its handler. The cache names
 * its own serial queue for that handler, so answers are merged on the same queue that serves
 * lookups. Only after the merge is the caller's handler posted to the caller's queue.
 */
#include "ads/formats/purchase/HRNInAppPurchaseProductCache.h"

#include "ads/foundation/HRNQueueLabel.h"
#include "platform/dispatch/Queue.h"

namespace {

// Requests waiting for the store's answer: the store holds its delegate weakly.
std::mutex gPendingMutex;
// Hold gPendingMutex for as long as the returned set is used. The set is never freed, so an answer
// that arrives during process exit still finds it.
std::set<std::shared_ptr<HRNProductsRequest>>& pendingProductsRequests() {
    static auto* pending = new std::set<std::shared_ptr<HRNProductsRequest>>();
    return *pending;
}

}  // namespace

void HRNProductsRequest::requestProductsWithProductIdentifiers(
    std::set<std::string> identifiers,
    std::shared_ptr<platform::Queue> queue,
    HRNProductsRequestCompletion handler) {
    if (!queue || !handler) return;
    // The constructor is private, which std::make_shared could not call.
    std::shared_ptr<HRNProductsRequest> request(new HRNProductsRequest());
    {
        std::lock_guard lock(request->mutex_);
        request->productsRequest_ =
            platform::store::ProductsRequest::create(std::move(identifiers));
        request->completionHandler_ = std::move(handler);
        request->queue_ = std::move(queue);
        request->productsRequest_->setDelegate(request);
    }
    {
        std::lock_guard lock(gPendingMutex);
        pendingProductsRequests().insert(request);
    }
    // Started last and with no lock held: an answer may come at once, and answer() takes both
    // mutexes. Inserting after the start could put an already answered request into the set for
    // good.
    request->productsRequest_->start();
}

void HRNProductsRequest::didReceiveResponse(platform::store::ProductsRequest&,
                                            const platform::store::ProductsResponse& response) {
    HRNProductsByIdentifier products;
    // A product listed twice keeps its later entry.
    for (const platform::store::Product& product : response.products)
        products[product.productIdentifier] = product;
    // Both values are set even when they are empty, so a handler can tell "nothing found" from an
    // error.
    answer(std::move(products),
           std::set<std::string>(response.invalidProductIdentifiers.begin(),
                                 response.invalidProductIdentifiers.end()),
           std::nullopt);
}

void HRNProductsRequest::didFailWithError(platform::store::ProductsRequest&,
                                          const platform::Error& error) {
    answer(std::nullopt, std::nullopt, error);
}

void HRNProductsRequest::answer(std::optional<HRNProductsByIdentifier> products,
                                std::optional<std::set<std::string>> invalid,
                                std::optional<platform::Error> error) {
    HRNProductsRequestCompletion handler;
    std::shared_ptr<platform::Queue> queue;
    {
        std::lock_guard lock(mutex_);
        handler = std::move(completionHandler_);
        queue = std::move(queue_);
        // A moved-from std::function has an unspecified value; clearing it makes a second answer
        // stop at the handler check below.
        completionHandler_ = nullptr;
    }
    // The pending set may hold the last reference. This one keeps the object alive past the erase,
    // and the block's copy keeps it until the handler has run.
    std::shared_ptr<HRNProductsRequest> self = shared_from_this();
    {
        std::lock_guard lock(gPendingMutex);
        pendingProductsRequests().erase(self);
    }
    if (!handler || !queue) return;
    queue->async([self, handler = std::move(handler), products = std::move(products),
                  invalid = std::move(invalid),
                  error = std::move(error)] { handler(products, invalid, error); });
}

HRNInAppPurchaseProductCache& HRNInAppPurchaseProductCache::sharedInstance() {
    static auto* shared = new HRNInAppPurchaseProductCache();
    return *shared;
}

HRNInAppPurchaseProductCache::HRNInAppPurchaseProductCache()
    : lockQueue_(platform::Queue::serial(HRNQueueLabel("iap-cache"))) {}

std::optional<platform::store::Product> HRNInAppPurchaseProductCache::cachedProductForProductID(
    const std::string& productID) const {
    std::optional<platform::store::Product> product;
    // The call waits for the block, which is why the block may write the local `product` by
    // reference.
    lockQueue_->sync([&] {
        auto found = validProductIDs_.find(productID);
        if (found != validProductIDs_.end()) product = found->second;
    });
    return product;
}

void HRNInAppPurchaseProductCache::requestProductsWithProductIdentifiers(
    std::set<std::string> identifiers,
    std::shared_ptr<platform::Queue> queue,
    HRNProductsRequestCompletion handler) {
    if (!queue || !handler) return;
    // The handler captures a bare `this`, so a cache must outlive its requests; the shared
    // instance is never destroyed.
    HRNProductsRequest::requestProductsWithProductIdentifiers(
        std::move(identifiers), lockQueue_,
        [this, queue = std::move(queue), handler = std::move(handler)](
            std::optional<HRNProductsByIdentifier> products,
            std::optional<std::set<std::string>> invalid, std::optional<platform::Error> error) {
            // On lockQueue_.
            if (products) {
                for (const auto& entry : *products)
                    validProductIDs_[entry.first] = entry.second;
            }
            // Runs after the merge, so an identifier in both lists ends up absent. On an error
            // neither list is set and the cache keeps what it had.
            if (invalid) {
                for (const std::string& identifier : *invalid)
                    validProductIDs_.erase(identifier);
            }
            queue->async([handler, products = std::move(products), invalid = std::move(invalid),
                          error = std::move(error)] { handler(products, invalid, error); });
        });
}

void HRNInAppPurchaseProductCache::removeAllProductsForTesting() {
    lockQueue_->sync([this] { validProductIDs_.clear(); });
}
