#pragma once
// Store product lookups for purchase ads and the products they confirmed.
//
// HRNProductsRequest is one lookup of the store's products by identifier: its handler runs
// asynchronously on the queue the caller named, with the products found (by identifier) and the
// identifiers the store does not know, or with the store's error. A store that never answers
// never runs it. The request keeps itself until it has answered.
//
// HRNInAppPurchaseProductCache keeps every product the store confirmed for the life of the
// process (an identifier the store later calls invalid is dropped): the default purchase flow
// buys a cached product without asking again, and the transaction reporter reads the price and
// currency of what was bought. Its dictionary is touched only on its serial queue
// HRNQueueLabel("iap-cache"); callers' handlers run asynchronously on their own queue.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/store/Product.h"

namespace platform {
class Queue;
}

using HRNProductsByIdentifier = std::map<std::string, platform::store::Product>;
// (products, invalid identifiers, error): the first two without an error, else the error alone.
using HRNProductsRequestCompletion =
    std::function<void(std::optional<HRNProductsByIdentifier> products,
                       std::optional<std::set<std::string>> invalidIdentifiers,
                       std::optional<platform::Error> error)>;

class HRNProductsRequest : public platform::store::ProductsRequestDelegate,
                           public std::enable_shared_from_this<HRNProductsRequest> {
  public:
    // Nothing without a queue or a handler.
    static void requestProductsWithProductIdentifiers(std::set<std::string> identifiers,
                                                      std::shared_ptr<platform::Queue> queue,
                                                      HRNProductsRequestCompletion handler);

    void didReceiveResponse(platform::store::ProductsRequest& request,
                            const platform::store::ProductsResponse& response) override;
    void didFailWithError(platform::store::ProductsRequest& request,
                          const platform::Error& error) override;

  private:
    HRNProductsRequest() = default;
    // Runs the handler once on the queue and lets the request go.
    void answer(std::optional<HRNProductsByIdentifier> products,
                std::optional<std::set<std::string>> invalid,
                std::optional<platform::Error> error);

    std::mutex mutex_;
    std::shared_ptr<platform::store::ProductsRequest> productsRequest_;
    HRNProductsRequestCompletion completionHandler_;
    std::shared_ptr<platform::Queue> queue_;
};

class HRNInAppPurchaseProductCache {
  public:
    static HRNInAppPurchaseProductCache& sharedInstance();

    std::optional<platform::store::Product> cachedProductForProductID(
        const std::string& productID) const;
    // A lookup whose answer is merged into the cache before the handler runs on `queue`.
    void requestProductsWithProductIdentifiers(std::set<std::string> identifiers,
                                               std::shared_ptr<platform::Queue> queue,
                                               HRNProductsRequestCompletion handler);

    // Tests: forgets every product.
    void removeAllProductsForTesting();

    HRNInAppPurchaseProductCache();

  private:
    std::shared_ptr<platform::Queue> lockQueue_;
    HRNProductsByIdentifier validProductIDs_;  // on lockQueue_
};
