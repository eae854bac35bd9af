/*
 * Keeps the receipt as one property list that is read whole, extended by one entry and written
 * back for each purchase. Reading and recording share one mutex, so receiptData() does not run in
 * the middle of an update.
 */
#include "platform/store/Receipt.h"

#include <mutex>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/PaymentQueue.h"

namespace platform::store {

namespace {
std::mutex gReceiptMutex;  // one read-modify-write at a time
}  // namespace

std::filesystem::path receiptPath() {
    return AppHome::home() / "Library" / "Store" / "receipt";
}

std::optional<Data> receiptData() {
    std::lock_guard lock(gReceiptMutex);
    return files::readData(receiptPath());
}

void recordPurchaseInReceipt(const PaymentTransaction& transaction) {
    // Held from the read to the write; otherwise two threads could start from the same list and
    // one purchase would be lost. The mutex is not recursive, so receiptData() must not be called
    // from here.
    std::lock_guard lock(gReceiptMutex);
    const std::filesystem::path path = receiptPath();
    Value receipt{Dictionary{}};
    if (files::exists(path)) {
        Error error;
        std::optional<Value> stored = plist::readFile(path, &error);
        if (stored && stored->isDictionary())
            receipt = std::move(*stored);
        else
            log("store: unreadable receipt in " + path.string() + ", started anew");
    }
    Value& purchases = receipt["in_app"];
    // A missing or mistyped list becomes an empty one, while other keys of the stored dictionary
    // are kept.
    if (!purchases.isArray()) purchases = Array{};
    Value entry{Dictionary{}};
    entry["product_id"] = transaction.payment().productIdentifier;
    entry["quantity"] = transaction.payment().quantity;
    entry["transaction_id"] = transaction.transactionIdentifier().value_or("");
    // Without a date the key is left out, whereas a missing transaction identifier is stored as an
    // empty string.
    if (transaction.transactionDate()) entry["purchase_date"] = *transaction.transactionDate();
    purchases.array()->push_back(std::move(entry));
    Error error;
    // A failed write is logged and the caller is not told.
    if (!plist::writeFile(path, receipt, plist::Format::Binary, &error))
        log("store: cannot write the receipt: " + error.localizedDescription());
}

}  // namespace platform::store
