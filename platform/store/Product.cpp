/*
 * Turns a set of product identifiers into delegate calls. start() hands the identifiers to
 * SandboxStore, and the callback it leaves there picks up the delegate when the answer comes. One
 * mutex guards the delegate and the started and cancelled flags; the identifiers are const and are
 * read without it.
 */
#include "platform/store/Product.h"

#include "platform/store/SandboxStore.h"

namespace platform::store {

std::string Product::currencyCode() const {
    const auto at = priceLocale.find("currency=");
    if (at == std::string::npos) return "";
    // Nine is the length of "currency=". In "de_DE@currency=EUR;calendar=gregorian" the key is at
    // 6, the code starts at 15 and ';' is at 18, so three characters are taken. Without a
    // terminator the count is huge and substr stops at the end of the string.
    const auto start = at + 9;
    return priceLocale.substr(start, priceLocale.find_first_of("@;", start) - start);
}

std::shared_ptr<ProductsRequest> ProductsRequest::create(std::set<std::string> productIdentifiers) {
    // std::make_shared cannot reach the private constructor.
    return std::shared_ptr<ProductsRequest>(new ProductsRequest(std::move(productIdentifiers)));
}

ProductsRequest::ProductsRequest(std::set<std::string> identifiers)
    : identifiers_(std::move(identifiers)) {}

void ProductsRequest::setDelegate(std::weak_ptr<ProductsRequestDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<ProductsRequestDelegate> ProductsRequest::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void ProductsRequest::start() {
    {
        std::lock_guard lock(mutex_);
        if (started_) return;
        started_ = true;
    }
    // The store's answer holds the request until it has been delivered.
    SandboxStore::shared().answerProducts(
        identifiers_,
        [self = shared_from_this()](const ProductsResponse* response, const Error* error) {
            std::shared_ptr<ProductsRequestDelegate> delegate;
            {
                std::lock_guard lock(self->mutex_);
                if (self->cancelled_) return;
                // The strong pointer keeps the delegate alive through the calls below. They run
                // after the mutex is released, so a delegate may call setDelegate() or delegate()
                // without deadlock.
                delegate = self->delegate_.lock();
            }
            if (!delegate) return;
            if (response) {
                delegate->didReceiveResponse(*self, *response);
                delegate->requestDidFinish(*self);
            } else if (error) {
                delegate->didFailWithError(*self, *error);
            }
        });
}

void ProductsRequest::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

}  // namespace platform::store
