/*
 * Drives the default PaymentQueue against the SandboxStore, with Recorder observers noting what
 * they hear. Tests buy a product, let waitFor or letTimePass run the main queue, then compare the
 * recorded sequence of product, state and error code. A restart is played by
 * resetDefaultQueueForTesting followed by a fresh observe(), which makes a new queue that reads
 * the transactions file. The cases cover the store's modes, restarts, a file that cannot be read,
 * and the order, removal and late arrival of observers.
 */
#include "platform/store/PaymentQueue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/foundation/PropertyList.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreTestSupport_test.h"

namespace platform::store {
namespace {

using testing::Recorder;
using testing::StoreTest;
using testing::waitFor;
using Heard = Recorder::Heard;
using Mode = SandboxStore::Mode;

constexpr auto kPurchasing = TransactionState::Purchasing;
constexpr auto kPurchased = TransactionState::Purchased;
constexpr auto kFailed = TransactionState::Failed;

// Repeats the queue's own path, so the tests can check whether the file exists and put a broken
// one in its place.
std::filesystem::path unfinishedFile() {
    return AppHome::home() / "Library" / "Store" / "transactions.plist";
}

// The caller must keep the returned pointer: the queue holds observers weakly, so a dropped result
// is an observer that hears nothing. After a reset, the call to defaultQueue() here is also what
// creates the new queue and loads the stored transactions.
std::shared_ptr<Recorder> observe(bool finishDecided = false) {
    auto recorder = std::make_shared<Recorder>();
    recorder->finishDecided = finishDecided;
    PaymentQueue::defaultQueue()->addTransactionObserver(recorder);
    return recorder;
}

// Returns before anything is heard; even Purchasing arrives only once the main queue runs.
void buyPaymentQueue(const std::string& productIdentifier, int64_t quantity = 1) {
    Payment payment;
    payment.productIdentifier = productIdentifier;
    payment.quantity = quantity;
    PaymentQueue::defaultQueue()->addPayment(payment);
}

using PaymentQueueTest = StoreTest;

TEST_F(PaymentQueueTest, EachModeIsHeardAsPurchasingThenItsOutcome) {
    struct Case {
        const char* name;
        // Empty leaves the choice to the environment variable. In the rows that set it, the
        // variable names a different outcome, so they pass only when the mode set through the API
        // wins.
        std::optional<Mode> mode;
        const char* environment;  // QEN_STORE_MODE
        TransactionState state;
        std::optional<int64_t> code;
        const char* message;
    };
    // The environment is read at each payment until the API sets a mode, so its rows come first.
    const Case cases[] = {
        {"env approve", std::nullopt, "approve", kPurchased, std::nullopt, ""},
        {"env decline", std::nullopt, "decline", kFailed, kStoreErrorPaymentCancelled,
         "交易已取消"},
        {"env fail", std::nullopt, "fail", kFailed, kStoreErrorUnknown, "无法连接到商店"},
        {"approve", Mode::Approve, "fail", kPurchased, std::nullopt, ""},
        {"decline", Mode::Decline, "approve", kFailed, kStoreErrorPaymentCancelled, "交易已取消"},
        {"fail", Mode::Fail, "approve", kFailed, kStoreErrorUnknown, "无法连接到商店"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row a queue of its own, without the observer of the row before.
        PaymentQueue::resetDefaultQueueForTesting();
        auto recorder = observe(/*finishDecided=*/true);
        setenv("QEN_STORE_MODE", c.environment, 1);
        if (c.mode) SandboxStore::shared().setMode(*c.mode);
        const double started = Clock::now();
        buyPaymentQueue(testing::kLarge);
        // Removal is the last thing reported for a payment, so once it is heard, Purchasing and
        // the outcome have been recorded as well.
        ASSERT_TRUE(waitFor([&] { return recorder->removed.size() == 1; }));
        // The store's decision takes 0.3 seconds on the platform's Clock. So tight a tolerance
        // needs a clock that moves only under the test's control; real time would overshoot it.
        EXPECT_NEAR(Clock::now() - started, 0.3, 1e-6);

        EXPECT_EQ(recorder->heard, (std::vector<Heard>{{testing::kLarge, kPurchasing, {}},
                                                       {testing::kLarge, c.state, c.code}}));
        const TransactionRef& t = recorder->updated.back();
        // The state changes inside the one object, so an observer may compare pointers to follow a
        // payment.
        EXPECT_EQ(recorder->updated.front(), t) << "one transaction object throughout";
        EXPECT_EQ(recorder->removed.front(), t);
        ASSERT_TRUE(t->transactionIdentifier());
        // Follows from the range newTransactionIdentifier draws from, whose smallest value already
        // has sixteen digits.
        EXPECT_EQ(t->transactionIdentifier()->size(), 16u);
        ASSERT_TRUE(t->transactionDate());
        EXPECT_DOUBLE_EQ(t->transactionDate()->secondsSince1970, Clock::wallNow());
        if (c.code) {
            EXPECT_EQ(t->error()->domain, kStoreErrorDomain);
            EXPECT_EQ(t->error()->localizedDescription(), c.message);
        }
        EXPECT_TRUE(PaymentQueue::defaultQueue()->transactions().empty());
        // Finishing the only transaction leaves nothing to save, and the queue then removes the
        // file.
        EXPECT_FALSE(files::exists(unfinishedFile())) << "finished transactions leave no trace";
    }
}

TEST_F(PaymentQueueTest, EnvironmentChoosesTheModeUntilTheApiDoes) {
    const std::pair<const char*, Mode> cases[] = {
        {"approve", Mode::Approve}, {"decline", Mode::Decline}, {"fail", Mode::Fail},
        {"confirm", Mode::Confirm}, {"", Mode::Confirm},        {"bogus", Mode::Confirm},
    };
    // Sets no mode through the API, so each turn must read the variable anew. A value that names
    // no mode, such as "bogus", gives Confirm.
    for (const auto& [value, mode] : cases) {
        setenv("QEN_STORE_MODE", value, 1);
        EXPECT_EQ(SandboxStore::shared().mode(), mode) << value;
    }
    unsetenv("QEN_STORE_MODE");
    EXPECT_EQ(SandboxStore::shared().mode(), Mode::Confirm) << "the default";
}

TEST_F(PaymentQueueTest, TheConfirmerAsksWithTheProductAndDecides) {
    std::vector<std::pair<Product, int64_t>> asked;
    // Keeps the replies instead of calling them, so the test decides when and in which order the
    // player answers.
    std::vector<std::function<void(bool)>> replies;
    SandboxStore::shared().setConfirmer(
        [&](const Product& product, int64_t quantity, std::function<void(bool)> reply) {
            // The confirmer is asked on the main queue, so it may show something to the player
            // directly.
            EXPECT_TRUE(Queue::main()->isCurrent());
            asked.emplace_back(product, quantity);
            replies.push_back(std::move(reply));
        });
    auto recorder = observe(/*finishDecided=*/true);
    buyPaymentQueue(testing::kSmall);
    buyPaymentQueue(testing::kLarge, 2);
    ASSERT_TRUE(waitFor([&] { return replies.size() == 2; }));
    EXPECT_EQ(asked[0].first.localizedTitle, "小包");
    EXPECT_EQ(asked[0].first.price, 6);
    EXPECT_EQ(asked[0].second, 1);
    EXPECT_EQ(asked[1].first.productIdentifier, testing::kLarge);
    EXPECT_EQ(asked[1].second, 2);

    // Much longer than the 0.3 seconds of the automatic modes: an open question is not decided by
    // the passing of time.
    testing::letTimePass(60);
    EXPECT_EQ(recorder->heard.size(), 2u) << "the player takes their time";
    EXPECT_EQ(PaymentQueue::defaultQueue()->transactions().size(), 2u);

    // Answers the second payment first, and from another thread. Joining before the next reply
    // fixes the order, so the large pack's failure is expected ahead of the small pack's purchase
    // although it was bought later.
    std::thread([&] { replies[1](false); }).join();  // observers still hear it on the main queue
    replies[0](true);
    ASSERT_TRUE(waitFor([&] { return recorder->removed.size() == 2; }));
    EXPECT_EQ(recorder->heard,
              (std::vector<Heard>{{testing::kSmall, kPurchasing, {}},
                                  {testing::kLarge, kPurchasing, {}},
                                  {testing::kLarge, kFailed, kStoreErrorPaymentCancelled},
                                  {testing::kSmall, kPurchased, {}}}));
}

TEST_F(PaymentQueueTest, PaymentsTheStoreCannotTakeFailInEveryMode) {
    struct Case {
        const char* name;
        const char* product;
        int64_t quantity;
        bool allowed;
        const char* message;
    };
    const Case cases[] = {
        {"unknown product", "com.example.nothing", 1, true, "找不到该商品"},
        {"no quantity", testing::kSmall, 0, true, "购买数量无效"},
        {"payments not allowed", testing::kSmall, 1, false, "不允许购买"},
    };
    // In a mode that approves, a failure can come only from the payment itself or from payments
    // being disallowed.
    SandboxStore::shared().setMode(Mode::Approve);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxStore::shared().setPaymentsAllowed(c.allowed);
        EXPECT_EQ(PaymentQueue::canMakePayments(), c.allowed);
        PaymentQueue::resetDefaultQueueForTesting();
        auto recorder = observe(/*finishDecided=*/true);
        buyPaymentQueue(c.product, c.quantity);
        ASSERT_TRUE(waitFor([&] { return recorder->removed.size() == 1; }));
        // All three reasons share one error code; only the message tells them apart.
        EXPECT_EQ(recorder->heard.back(), (Heard{c.product, kFailed, kStoreErrorUnknown}));
        EXPECT_EQ(recorder->updated.back()->error()->localizedDescription(), c.message);
    }
}

// A restart: the queue is forgotten as when the app quits, and made again from disk.
TEST_F(PaymentQueueTest, UnfinishedTransactionsAreHeardAgainAfterARestartUntilFinished) {
    SandboxStore::shared().setMode(Mode::Approve);
    auto first = observe();
    buyPaymentQueue(testing::kLarge);
    ASSERT_TRUE(waitFor([&] { return first->heardDecision(); }));
    // The second purchase is declined, so the file holds a Purchased and a Failed transaction, and
    // both kinds are put through the restart.
    SandboxStore::shared().setMode(Mode::Decline);
    buyPaymentQueue(testing::kSmall);
    // Two purchases with two reports each: Purchasing and the outcome.
    ASSERT_TRUE(waitFor([&] { return first->heard.size() == 4; }));
    // Index 1 is the large pack's outcome, index 0 being its Purchasing. Holding the reference
    // keeps the old object for comparison after its queue is gone.
    const TransactionRef purchased = first->updated[1];
    EXPECT_TRUE(files::exists(unfinishedFile()));

    PaymentQueue::resetDefaultQueueForTesting();
    first.reset();
    auto second = observe();
    // The stored transactions are loaded by now, but their report is a block on the main queue,
    // which has not run yet.
    EXPECT_TRUE(second->heard.empty()) << "told on the main queue, not inside the call";
    ASSERT_TRUE(waitFor([&] { return second->heard.size() == 2; }));
    EXPECT_EQ(second->heard,
              (std::vector<Heard>{{testing::kLarge, kPurchased, {}},
                                  {testing::kSmall, kFailed, kStoreErrorPaymentCancelled}}));
    const TransactionRef& again = second->updated[0];
    // A different object with the same identifier: after a restart, identity has to be judged by
    // the identifier, not by the pointer.
    EXPECT_NE(again, purchased);
    EXPECT_EQ(again->transactionIdentifier(), purchased->transactionIdentifier());
    ASSERT_TRUE(again->transactionDate());
    // Compared with a tolerance of a millisecond, as the date has been through the file and need
    // not come back bit for bit.
    EXPECT_NEAR(again->transactionDate()->secondsSince1970,
                purchased->transactionDate()->secondsSince1970, 1e-3);
    // The message is restored along with the domain and code, since the error's userInfo is stored
    // too.
    EXPECT_EQ(second->updated[1]->error()->localizedDescription(), "交易已取消");

    // Restarted once more without finishing: heard again. Then finished: gone for good.
    PaymentQueue::resetDefaultQueueForTesting();
    second.reset();
    // This observer finishes both transactions when it hears them, which empties the list and
    // removes the file.
    auto third = observe(/*finishDecided=*/true);
    ASSERT_TRUE(waitFor([&] { return third->removed.size() == 2; }));
    EXPECT_FALSE(files::exists(unfinishedFile()));

    PaymentQueue::resetDefaultQueueForTesting();
    third.reset();
    auto fourth = observe();
    // There is no event to wait for when nothing should happen, so time is given for a wrong
    // report to arrive.
    testing::letTimePass(5);
    EXPECT_TRUE(fourth->heard.empty());
    EXPECT_TRUE(PaymentQueue::defaultQueue()->transactions().empty());
}

TEST_F(PaymentQueueTest, APaymentStillAwaitingThePlayerIsNotStored) {
    // Drops the reply without calling it, so the payment stays undecided for the rest of the test.
    SandboxStore::shared().setConfirmer([](const Product&, int64_t, std::function<void(bool)>) {});
    auto recorder = observe();
    buyPaymentQueue(testing::kSmall);
    testing::letTimePass(1);
    ASSERT_EQ(recorder->heard, (std::vector<Heard>{{testing::kSmall, kPurchasing, {}}}));
    // The refusal leaves the transaction in the list and saves nothing, so no file appears.
    PaymentQueue::defaultQueue()->finishTransaction(recorder->updated[0]);
    EXPECT_EQ(PaymentQueue::defaultQueue()->transactions().size(), 1u)
        << "a purchasing transaction cannot be finished";
    EXPECT_FALSE(files::exists(unfinishedFile()));

    PaymentQueue::resetDefaultQueueForTesting();
    auto afterRestart = observe();
    testing::letTimePass(1);
    // The payment is lost with the old queue: only decided transactions are stored, so the new one
    // has nothing to report.
    EXPECT_TRUE(afterRestart->heard.empty());
}

TEST_F(PaymentQueueTest, AnUnreadableStoreOfUnfinishedTransactionsIsIgnored) {
    // Must be in place before observe(), because the file is read when the queue is made and not
    // again.
    ASSERT_TRUE(files::writeAtomically(unfinishedFile(), std::string("not a list")));
    SandboxStore::shared().setMode(Mode::Approve);
    auto recorder = observe(/*finishDecided=*/true);
    buyPaymentQueue(testing::kSmall);
    ASSERT_TRUE(waitFor([&] { return recorder->removed.size() == 1; }));
    // Only Purchasing and the outcome of the new payment: the broken file adds nothing and does
    // not stop the queue from working.
    EXPECT_EQ(recorder->heard.size(), 2u);
}

TEST_F(PaymentQueueTest, EveryLiveObserverHearsInTheOrderAdded) {
    SandboxStore::shared().setMode(Mode::Approve);
    auto game = observe(/*finishDecided=*/true);  // finishes before the next one hears
    auto reporter = observe();
    auto gone = observe();
    // The weak pointer lets the test confirm below that the queue did not keep the observer alive.
    std::weak_ptr<Recorder> goneWeak = gone;
    gone.reset();
    auto removed = observe();
    PaymentQueue::defaultQueue()->removeTransactionObserver(removed);
    PaymentQueue::defaultQueue()->addTransactionObserver(reporter);  // kept once

    buyPaymentQueue(testing::kSmall);
    // The reporter was added after the game, so when it has heard the removal the game has too.
    ASSERT_TRUE(waitFor([&] { return reporter->removed.size() == 1; }));
    EXPECT_TRUE(goneWeak.expired());
    EXPECT_TRUE(removed->heard.empty());
    EXPECT_EQ(reporter->heard, game->heard);
    EXPECT_EQ(reporter->heard.size(), 2u);
    // Compares pointers: both got the same objects. The reporter still hears the outcome although
    // the game has finished the transaction, because tell() passes on its own list rather than
    // reading the queue's again.
    EXPECT_EQ(reporter->updated, game->updated);
    EXPECT_EQ(game->removed, reporter->removed);
}

TEST_F(PaymentQueueTest, AnObserverRemovedByAnotherDuringTheCallIsNotCalled) {
    // Removes the victim on the first report, Purchasing, while tell() is going through a copy of
    // the observers that still includes it. Taking the queue's mutex from inside the call works
    // because tell() does not hold it then.
    struct Remover : Recorder {
        std::shared_ptr<Recorder> victim;
        void updatedTransactions(PaymentQueue& queue,
                                 const std::vector<TransactionRef>& transactions) override {
            Recorder::updatedTransactions(queue, transactions);
            queue.removeTransactionObserver(victim);
        }
    };
    SandboxStore::shared().setMode(Mode::Approve);
    auto remover = std::make_shared<Remover>();
    auto victim = std::make_shared<Recorder>();
    // The victim stays alive, so only the check of the observer list before each call can keep it
    // silent.
    remover->victim = victim;
    PaymentQueue::defaultQueue()->addTransactionObserver(remover);
    PaymentQueue::defaultQueue()->addTransactionObserver(victim);
    buyPaymentQueue(testing::kSmall);
    // By then two rounds have passed, Purchasing and the outcome, and the victim has missed both.
    ASSERT_TRUE(waitFor([&] { return remover->heardDecision(); }));
    EXPECT_TRUE(victim->heard.empty());
}

TEST_F(PaymentQueueTest, ALateObserverHearsOnceOfWhatIsDecidedButUnfinished) {
    SandboxStore::shared().setMode(Mode::Approve);
    auto early = observe();
    buyPaymentQueue(testing::kSmall);
    ASSERT_TRUE(waitFor([&] { return early->heardDecision(); }));
    SandboxStore::shared().setConfirmer([](const Product&, int64_t, std::function<void(bool)>) {});
    SandboxStore::shared().setMode(Mode::Confirm);
    buyPaymentQueue(testing::kLarge);  // stays purchasing
    // Lets the large pack's Purchasing report go out before the late observer exists; otherwise
    // that observer would hear it as well.
    testing::letTimePass(1);

    auto late = observe();
    // Adding it again must not queue a second report of the same transactions.
    PaymentQueue::defaultQueue()->addTransactionObserver(late);
    testing::letTimePass(1);
    EXPECT_EQ(late->heard, (std::vector<Heard>{{testing::kSmall, kPurchased, {}}}));
    // The same object the early observer got as the small pack's outcome, since no restart lies
    // between them.
    EXPECT_EQ(late->updated[0], early->updated[1]);
    // Purchasing and Purchased for the small pack, then Purchasing for the large one. The report
    // for a late observer goes to it alone.
    EXPECT_EQ(early->heard.size(), 3u) << "the early observer is not told again";
}

}  // namespace
}  // namespace platform::store
