#pragma once
// The app's receipt: the store's record of what this app has bought, kept as one file in the
// app home, where the app (or an SDK inside it) reads it to send along with a purchase report.
// The sandbox store writes it: every payment the store decides as purchased adds one entry, before
// the payment queue's observers hear of the purchase. Failed payments add nothing; finishing a
// transaction removes nothing. No receipt file until the first purchase.
//
// The file is a binary property list (replaced atomically):
//   {"in_app": [{"product_id", "quantity", "transaction_id", "purchase_date"}, ...]}
// oldest purchase first. Reading and recording may happen on any thread.

#include <filesystem>
#include <optional>

#include "platform/foundation/Data.h"

namespace platform::store {

class PaymentTransaction;

// <home>/Library/Store/receipt
std::filesystem::path receiptPath();
// The receipt's bytes; std::nullopt when there is none (or it cannot be read).
std::optional<Data> receiptData();
// Adds a purchased transaction to the receipt (the payment queue does, as the store decides).
void recordPurchaseInReceipt(const PaymentTransaction& transaction);

}  // namespace platform::store
