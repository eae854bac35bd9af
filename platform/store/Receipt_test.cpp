/*
 * Tests that a purchase is already in the receipt when observers hear of it, and that failed
 * payments leave the receipt alone. buy() runs one payment through the default queue and returns
 * its transaction with the receipt bytes seen at the decision. The test buys, fails and buys
 * again, then parses the final file and compares its entries with the transactions.
 */
#include "platform/store/Receipt.h"

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "platform/store/StoreTestSupport_test.h"

namespace platform::store {
namespace {

using testing::Recorder;
using testing::waitFor;
using Mode = SandboxStore::Mode;

using ReceiptTest = testing::StoreTest;

// Buys in `mode` and answers the transaction once its observer has heard the decision, with
// what the receipt held at that moment.
std::pair<TransactionRef, std::optional<Data>> buy(const std::string& product, Mode mode) {
    // The mode is global and stays set after the call, so each buy() names its own.
    SandboxStore::shared().setMode(mode);
    struct AtDecision : Recorder {
        std::optional<Data> receipt;
        void updatedTransactions(PaymentQueue& queue,
                                 const std::vector<TransactionRef>& transactions) override {
            Recorder::updatedTransactions(queue, transactions);
            // Reads the file inside the callback: a receipt written just after the observers were
            // told would be missed here and fail the test.
            if (heardDecision()) receipt = receiptData();
        }
    };
    auto observer = std::make_shared<AtDecision>();
    observer->finishDecided = true;
    PaymentQueue::defaultQueue()->addTransactionObserver(observer);
    Payment payment;
    payment.productIdentifier = product;
    PaymentQueue::defaultQueue()->addPayment(payment);
    // The removal comes after the decision, so by then both the last update and the receipt have
    // been captured.
    EXPECT_TRUE(waitFor([&] { return observer->removed.size() == 1; }));
    PaymentQueue::defaultQueue()->removeTransactionObserver(observer);
    return {observer->updated.back(), observer->receipt};
}

TEST_F(ReceiptTest, EveryPurchaseIsInTheReceiptBeforeItsObserversHearOfIt) {
    EXPECT_FALSE(receiptData()) << "nothing bought yet";
    auto [small, atSmall] = buy(testing::kSmall, Mode::Approve);
    ASSERT_TRUE(atSmall);
    auto [failed, atFailed] = buy(testing::kLarge, Mode::Decline);
    // Compares the whole file contents, so a rewrite with different bytes would fail as well.
    EXPECT_EQ(atFailed, atSmall) << "a failed payment adds nothing";
    auto [large, atLarge] = buy(testing::kLarge, Mode::Approve);

    auto receipt = plist::parse(*receiptData());
    ASSERT_TRUE(receipt);
    const Array& purchases = *receipt->find("in_app")->array();
    ASSERT_EQ(purchases.size(), 2u) << "finishing removed nothing";
    // Oldest purchase first, matching the order of the entries in the file; the declined one has
    // no place in it.
    const std::pair<const TransactionRef*, const char*> expected[] = {{&small, testing::kSmall},
                                                                      {&large, testing::kLarge}};
    for (size_t i = 0; i < 2; ++i) {
        const TransactionRef& t = *expected[i].first;
        EXPECT_EQ(purchases[i].find("product_id")->asString(), expected[i].second);
        EXPECT_EQ(purchases[i].find("quantity")->asInteger(), 1);
        EXPECT_EQ(purchases[i].find("transaction_id")->asString(), *t->transactionIdentifier());
        // A property-list date counts from 2001: the last bits may differ.
        EXPECT_NEAR(purchases[i].find("purchase_date")->asDate()->secondsSince1970,
                    t->transactionDate()->secondsSince1970, 1e-3);
    }
}

}  // namespace
}  // namespace platform::store
