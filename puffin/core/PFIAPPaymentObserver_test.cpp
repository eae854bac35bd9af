// Automatic purchase tracking: purchases made through the sandbox store, reported to the API
// peer while tracking is on, switched by the application and by the server's configuration.

#include "puffin/core/PFIAPPaymentObserver.h"

#include <gtest/gtest.h>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/store/Receipt.h"
#include "platform/store/SandboxStore.h"
#include "puffin/core/PFAnalytics.h"
#include "puffin/core/PFTestSupport_test.h"
#include "puffin/core/PFUtilities.h"
#include "puffin/networking/PFAPIPeerFixture_test.h"
#include "puffin/networking/PFConfig.h"

namespace {

using platform::Dictionary;
using platform::Value;
using platform::store::PaymentQueue;
using platform::store::SandboxStore;
using platform::store::TransactionRef;
using platform::store::TransactionState;

constexpr const char* kIAP = "/post-install-event/iap";
constexpr const char* kSmall = "com.example.small";
constexpr const char* kLarge = "com.example.large";

// Builds the store's product list in one fixed file, so a later call replaces what an earlier one
// wrote. The small product gives no priceLocale; the large one gives a dollar locale and a
// fractional price, which the first test expects back as currency USD and price 648.5.
std::filesystem::path writeCatalogue(bool withLarge) {
    const auto path = platform::AppHome::temporary() / "catalogue.json";
    std::string json = R"({"products": [
        {"productIdentifier": "com.example.small", "localizedTitle": "小包",
         "localizedDescription": "一点点", "price": 6})";
    // The comma belongs to the optional entry, so the array stays valid JSON whether it holds one
    // product or two.
    if (withLarge)
        json += R"(, {"productIdentifier": "com.example.large", "localizedTitle": "大包",
         "localizedDescription": "很多", "price": 648.5, "priceLocale": "en_US@currency=USD"})";
    json += "]}";
    // An ASSERT can't be used here, since it returns without a value and this function has to
    // return the path.
    EXPECT_TRUE(platform::files::writeAtomically(path, json));
    return path;
}

// The game's side of the payment queue: it finishes what it hears decided, and remembers it.
class Game : public platform::store::PaymentTransactionObserver {
  public:
    std::vector<TransactionRef> decided;
    void updatedTransactions(PaymentQueue& queue,
                             const std::vector<TransactionRef>& transactions) override {
        for (const TransactionRef& t : transactions) {
            // A transaction still being purchased is not decided yet. Counting it would add a
            // second entry for one payment, and buy() waits for exactly one more.
            if (t->transactionState() == TransactionState::Purchasing) continue;
            decided.push_back(t);
            // Finishing is the application's part, since the observer under test never does it.
            // The first test relies on it when it expects an empty queue at the end.
            queue.finishTransaction(t);
        }
    }
};

class PFIAPPaymentObserverTest : public pftest::APIPeerFixture {
  protected:
    void SetUp() override {
        APIPeerFixture::SetUp();
        manager();  // trusting the peer, online
        Puffin::setSessionStarted(true);
        SandboxStore::shared().setCataloguePath(writeCatalogue(true));
        SandboxStore::shared().setMode(SandboxStore::Mode::Approve);
        SandboxStore::shared().setLatency(0);
        PaymentQueue::defaultQueue()->addTransactionObserver(game);
    }

    std::shared_ptr<PFIAPPaymentObserver> observer() {
        return PFIAPPaymentObserver::sharedPaymentObserver();
    }

    // Buys and waits until the game has finished the transaction.
    TransactionRef buy(const std::string& product) {
        // Counted before the payment is added, so that the wait sees the growth this payment
        // causes. Declined payments count as well, because the game records every state but
        // Purchasing.
        const size_t before = game->decided.size();
        platform::store::Payment payment;
        payment.productIdentifier = product;
        PaymentQueue::defaultQueue()->addPayment(payment);
        EXPECT_TRUE(waitFor([&] { return game->decided.size() == before + 1; }));
        return game->decided.back();
    }

    // Buys and answers how many purchase reports reached the peer for it: a report, if one is
    // made, goes out before a score sent once the product lookup has had time to answer.
    size_t reportsOfPurchase(const std::string& product) {
        // Earlier purchases and scores are wiped first, so both counts below concern this purchase
        // only.
        server.clearRequests();
        buy(product);
        // The condition is never true, so the main loop keeps running for the whole 0.2 seconds
        // and the product lookup can call back on it.
        platform::RunLoop::main().runUntil([] { return false; }, 0.2);
        PFAnalytics::shared()->trackInGameScore(1);
        EXPECT_TRUE(
            waitFor([&] { return server.requestCount("/post-install-event/game-score") == 1; }));
        // A second pause after the score has arrived, so a late or doubled report would still be
        // counted rather than missed.
        platform::RunLoop::main().runUntil([] { return false; }, 0.2);
        return server.requestCount(kIAP);
    }

    // The server's configuration, fetched as at a session start.
    void fetchConfigWithTracking(bool enabled) {
        // The setting must be on the peer before the request is made, as the answer carries it.
        server.setConfigSetting("autoIAPTrackingEnable", enabled);
        bool done = false;
        PFConfig::requestConfig([&](bool success) {
            EXPECT_TRUE(success);
            done = true;
        });
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(waitFor([&] { return done; }));
        // This checks the stored configuration, not the tracking state. After the application has
        // chosen, the two may differ: in the step "server on, ignored now" this value is true
        // while tracking stays off.
        EXPECT_EQ(PFConfig::autoIAPTrackingEnabled(), enabled);
    }

    // GoogleTest makes a new fixture object for each test, so each test begins with a game that
    // has recorded nothing.
    std::shared_ptr<Game> game = std::make_shared<Game>();
};

TEST_F(PFIAPPaymentObserverTest, APurchaseIsReportedOnceWithItsProductAndTheReceipt) {
    Puffin::setAutoIAPTracking(true);
    server.clearRequests();
    // The large product is bought because it is the one with a currency in its catalogue entry.
    const TransactionRef purchase = buy(kLarge);
    ASSERT_TRUE(waitFor([&] { return server.requestCount(kIAP) == 1; }));
    const auto receipt = platform::store::receiptData();
    ASSERT_TRUE(receipt);
    const auto sent = server.requests(kIAP)[0];
    EXPECT_TRUE(sent.signatureValid);
    EXPECT_EQ(sent.eventProblem, "");
    // The whole dictionary is compared, so a missing, extra or differently typed field fails the
    // test just as a wrong value does.
    EXPECT_EQ(
        *sent.json()->find("iap"),
        Value(Dictionary{
            {"localized-title", "大包"},
            {"localized-description", "很多"},
            {"price", 648.5},
            {"currency", "USD"},
            {"productID", kLarge},
            {"receipt", *PFUtilities::base64Encode(std::string(
                            reinterpret_cast<const char*>(receipt->data()), receipt->size()))}}));
    // The receipt sent is the one holding this purchase.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(receipt->data()), receipt->size())
                  .find(*purchase->transactionIdentifier()),
              std::string::npos);
    // Once: a transaction heard again is a new purchase only when it is one.
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.requestCount(kIAP), 1u);
    EXPECT_TRUE(PaymentQueue::defaultQueue()->transactions().empty()) << "the game finished it";
}

// One table walks through both masters in turn. Each step starts from the state the previous one
// left, so the order of the rows is part of the test: the server rules up to "application off",
// and from then on its settings change nothing.
TEST_F(PFIAPPaymentObserverTest, TheServerSwitchesTrackingUntilTheApplicationDoes) {
    struct Step {
        const char* name;
        std::function<void()> change;
        // What Puffin::getAutoIAPTracking must answer once the change has been made.
        bool observing;
        const char* product;
        size_t reports;
    };
    // "server on again" expects one report, not two, which shows that repeating the setting does
    // not register the observer twice. The declined payment keeps tracking on yet expects none,
    // since only purchased transactions are reported.
    const Step steps[] = {
        {"off at start", [] {}, false, kSmall, 0},
        {"server on", [&] { fetchConfigWithTracking(true); }, true, kSmall, 1},
        {"server on again", [&] { fetchConfigWithTracking(true); }, true, kLarge, 1},
        {"a declined payment", [] { SandboxStore::shared().setMode(SandboxStore::Mode::Decline); },
         true, kSmall, 0},
        {"server off",
         [&] {
             // Payments are approved again before tracking goes off, so the zero expected here
             // comes from the switch and not from a declined payment.
             SandboxStore::shared().setMode(SandboxStore::Mode::Approve);
             fetchConfigWithTracking(false);
         },
         false, kSmall, 0},
        {"application off", [] { Puffin::setAutoIAPTracking(false); }, false, kSmall, 0},
        {"server on, ignored now", [&] { fetchConfigWithTracking(true); }, false, kSmall, 0},
        {"application on", [] { Puffin::setAutoIAPTracking(true); }, true, kSmall, 1},
        {"server off, ignored", [&] { fetchConfigWithTracking(false); }, true, kLarge, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(Puffin::getAutoIAPTracking(), step.observing);
        EXPECT_EQ(reportsOfPurchase(step.product), step.reports);
    }
}

// Calls the observer directly and so passes by both preference setters; that is why codeSetValue
// must still be false at the end. A second registration would show as two reports for one
// purchase.
TEST_F(PFIAPPaymentObserverTest, StartingTwiceRegistersOnce) {
    auto tracker = observer();
    tracker->startObservingTransactions();
    tracker->startObservingTransactions();
    EXPECT_EQ(reportsOfPurchase(kSmall), 1u) << "heard once, not twice";
    tracker->stopObservingTransactions();
    tracker->stopObservingTransactions();  // nothing to stop
    EXPECT_FALSE(tracker->observingTransactions());
    EXPECT_FALSE(tracker->codeSetValue()) << "starting by hand is not the application's choice";
    EXPECT_EQ(reportsOfPurchase(kSmall), 0u);
}

// Drives the requestors by hand, with the observer off, through the ways a lookup can end or fail
// to end. It checks both the requestor's lifetime and whether a report went out.
TEST_F(PFIAPPaymentObserverTest, RequestorsAreReleasedWhenTheirLookupEnds) {
    // Purchases to look up, made while nothing tracks them.
    const TransactionRef small = buy(kSmall);
    // Bought while the catalogue still lists it; the second case removes the product afterwards,
    // leaving a valid transaction whose product the store no longer knows.
    const TransactionRef large = buy(kLarge);
    using Answer = SandboxStore::ProductsAnswer;
    struct Case {
        const char* name;
        TransactionRef transaction;
        Answer answer;
        bool catalogueHasLarge;
        bool released;
        size_t reports;
    };
    // An unknown product still counts as an answer, so the requestor is released although nothing
    // is reported. The withheld case stands last because its requestor is still alive when the
    // loop ends.
    const Case cases[] = {
        {"answered", small, Answer::Answer, true, true, 1},
        {"product unknown to the store", large, Answer::Answer, false, true, 0},
        {"lookup failed", small, Answer::Fail, true, true, 0},
        {"answer withheld", small, Answer::Withhold, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are made anew for each case, so none inherits the catalogue or the answer
        // of the one before.
        SandboxStore::shared().setCataloguePath(writeCatalogue(c.catalogueHasLarge));
        SandboxStore::shared().setProductsAnswer(c.answer);
        server.clearRequests();
        // Weak references watch the lifetimes without prolonging them.
        std::weak_ptr<PFPaymentProductRequestor> weak;
        std::weak_ptr<platform::store::ProductsRequest> request;
        {
            // The inner block ends the test's own strong reference. After it only the class's
            // keep-alive list can hold the requestor; without the block the wait for expiry could
            // never succeed.
            auto requestor = PFPaymentProductRequestor::initWithTransaction(c.transaction);
            requestor->resolveProducts();
            weak = requestor;
            request = requestor->productRequest();
            EXPECT_EQ(requestor->productRequest()->productIdentifiers(),
                      std::set<std::string>{c.transaction->payment().productIdentifier});
        }
        EXPECT_FALSE(weak.expired()) << "kept while its lookup runs";
        if (c.released) {
            ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
            EXPECT_TRUE(request.expired()) << "its request goes with it";
        } else {
            // Nothing signals that an answer will not come, so the test gives it 0.3 seconds and
            // then looks.
            platform::RunLoop::main().runUntil([] { return false; }, 0.3);
            EXPECT_FALSE(weak.expired()) << "a lookup that never answers keeps its requestor";
        }
        // The score serves as a marker: once it has arrived, a count of zero purchase reports
        // means none was sent ahead of it.
        PFAnalytics::shared()->trackInGameScore(1);
        ASSERT_TRUE(
            waitFor([&] { return server.requestCount("/post-install-event/game-score") == 1; }));
        EXPECT_EQ(server.requestCount(kIAP), c.reports);
    }
}

}  // namespace
