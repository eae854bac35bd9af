// Purchase ads against the ad server and sandbox store peers: the purchase ad's "购买" tapped,
// the purchase going to the publisher's own delegate or through the SDK's default flow (paid,
// cancelled, failed, an unknown product), the game's own voucher purchase on the same queue left
// to the game, and every purchase pinged once as a conversion, also across a restart that hands
// an unfinished transaction over again.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ads/formats/purchase/HRNDefaultInAppPurchase.h"
#include "ads/formats/purchase/HRNInAppPurchase.h"
#include "ads/formats/purchase/HRNInAppPurchaseProductCache.h"
#include "ads/formats/purchase/HRNInAppPurchaseTransactionReporter.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNPinger.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PaymentQueue.h"
#include "platform/store/SandboxStore.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

namespace store = platform::store;

// Must match a product in the catalogue that SetUp writes and the product named by the served
// purchase ad.
constexpr const char* kVoucher10 = "com.vq.Kestrune.voucher10";

// Runs the main run loop, so that work posted to the main queue gets its turn while a test waits.
// A condition that is never met ends at `cap`, and the tests assert on the result.
bool spinPurchaseAds(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// The condition never holds, so this runs its full time. It is for checks that something did not
// happen, which need a chance for it to happen first.
void settlePurchaseAds() {
    spinPurchaseAds([] { return false; }, 0.5);
}

// The publisher's own purchase delegate.
struct PurchaseAdsPublisher : HRNInAppPurchaseDelegate {
    void didReceiveInAppPurchase(const std::shared_ptr<HRNInAppPurchase>& purchase) override {
        // Being called on the main queue is part of what the delegate is promised, so it is
        // checked on each delivery.
        EXPECT_TRUE(platform::Queue::main()->isCurrent());
        received.push_back(purchase);
    }
    std::vector<std::shared_ptr<HRNInAppPurchase>> received;
};

// The publisher's side of the default flow.
struct Payer : HRNDefaultInAppPurchaseDelegate {
    void userDidPayForPurchase(const std::shared_ptr<HRNDefaultInAppPurchase>& purchase) override {
        EXPECT_TRUE(platform::Queue::main()->isCurrent());
        paid.push_back(purchase);
    }
    std::optional<bool> shouldStartPurchaseForProductIDQuantity(const std::string&,
                                                                int64_t) override {
        return allow;
    }
    // Unset gives the flow no answer, and the purchase goes ahead; false declines it.
    std::optional<bool> allow;
    std::vector<std::shared_ptr<HRNDefaultInAppPurchase>> paid;
};

// The game's own shop: buys voucher packs on the same queue and finishes what it is told of
// only when asked to.
struct GameShop : store::PaymentTransactionObserver {
    void updatedTransactions(store::PaymentQueue&,
                             const std::vector<store::TransactionRef>& transactions) override {
        for (const auto& transaction : transactions)
            if (transaction->transactionState() == store::TransactionState::Purchased)
                purchased.push_back(transaction);
    }
    // Holds the ad's purchases as well as the game's, since each observer of the queue is told of
    // both.
    std::vector<store::TransactionRef> purchased;
};

// Plays both delegates of the slot and counts what it hears. `publisher` stays null unless a test
// sets it, which is the case of an app without a purchase delegate.
struct PurchaseAdsFrontEnd : HRNSlotAdLoadDelegate, HRNSlotDelegate {
    void slotFinishedLoadingAdContent(HRNSlot&) override { ++finished; }
    void slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) override {
        ++failed;
        // Records the store of the failure at once, with its reason, instead of leaving only a
        // failed count behind.
        ADD_FAILURE() << "the ad did not load: " << error.localizedDescription();
    }
    void slotDidReceiveAdClick(HRNSlot&) override { ++clicks; }
    std::optional<bool> slotShouldReloadCurrentRequest(HRNSlot&) override { return false; }
    std::shared_ptr<HRNInAppPurchaseDelegate> inAppPurchaseDelegate() override { return publisher; }
    std::shared_ptr<PurchaseAdsPublisher> publisher;
    int finished = 0;
    int failed = 0;
    int clicks = 0;
};

// Loads the purchase ad from one HTTPS server shared by the suite and taps it in a window of its
// own, with a sandbox store behind the payment queue. Several tests compare absolute counts, so
// they expect the server's request log and the payment queue to hold nothing from another test.
class PurchaseAdsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Store and ping delays pass when a test advances this clock, not by waiting for them.
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
        const auto catalogue = platform::AppHome::temporary() / "purchase-store.json";
        // voucher140 carries its own price locale and is reported in USD. voucher10 has none, and
        // its conversion is expected in CNY.
        ASSERT_TRUE(platform::files::writeAtomically(catalogue, R"({"products": [
            {"productIdentifier": "com.vq.Kestrune.voucher10", "localizedTitle": "10万买房代金券",
             "localizedDescription": "获得10万元买房代金券", "price": 6},
            {"productIdentifier": "com.vq.Kestrune.voucher140", "localizedTitle": "140万买房代金券",
             "localizedDescription": "获得140万元买房代金券", "price": 0.99,
             "priceLocale": "en_US@currency=USD"}]})"));
        store::SandboxStore::shared().setCataloguePath(catalogue);
        // Set for each test, because the test of cancelled and failed payments leaves the store in
        // Fail mode.
        store::SandboxStore::shared().setMode(store::SandboxStore::Mode::Approve);
        // The tests run the clock on faster than the pings are answered: no retry pass while
        // a ping is in flight, which would send its retry URL as well.
        platform::UserDefaults::standard().set("/heron/ads/first_ping_interval",
                                               platform::Value(int64_t{3600}));
        platform::UserDefaults::standard().set("/heron/ads/ping_interval",
                                               platform::Value(int64_t{3600}));
        // Start-up registers the conversion reporter with the payment queue.
        HRNApplication::sharedInstance()->runEarlyActivities();
        // Fails in a process where reporting was disabled earlier, since disabling lasts. The
        // conversion checks would otherwise time out without saying why.
        ASSERT_TRUE(HRNInAppPurchaseTransactionReporter::sharedInstance()->reportingEnabled());

        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    void TearDown() override {
        // A test that buys straight from the store never loads an ad, so there may be no slot.
        if (slot) slot->cancelPendingAndFutureActions();
        // The flow is shared by the process; without this a later test would start with it on.
        HRNDefaultInAppPurchase::disableDefaultPurchaseFlow();
    }

    void loadPurchaseAd() {
        slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 240));
        slot->setAdUnitID("qen-purchase");
        slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
        slot->setAdLoadDelegate(frontEnd);
        slot->setSlotDelegate(frontEnd);
        slot->loadRequest(HRNRequest::request());
        // Waits for either outcome, so a failed load ends the wait at once and the next check
        // stops the helper.
        ASSERT_TRUE(spinPurchaseAds([&] { return frontEnd->finished + frontEnd->failed > 0; }));
        ASSERT_EQ(frontEnd->finished, 1);
        adView = slot->adView();
        adView->setViewController(root);
        root->view()->addSubview(adView);
        // Size and layout come before the tap, because tapBuy works out its point from where the
        // page has placed the button.
        adView->setFrame(platform::ui::Rect(0, 0, 320, 240));
        adView->layoutIfNeeded();
        // A finished load does not yet mean that the page has built its button, so the document
        // itself is polled.
        ASSERT_TRUE(spinPurchaseAds([&] {
            return adView->stringByEvaluatingJavaScriptFromString(
                       "document.getElementById('buy') ? 'y' : 'n'") == "y";
        }));
        platform::Clock::advance(1);
    }

    // A tap on the ad's "购买".
    void tapBuy() {
        // Gives the centre of the button's first child as "x y": a box with left 10 and width 100
        // has its centre at x = 60.
        const std::string box = adView->stringByEvaluatingJavaScriptFromString(
            "(function(){var r=document.getElementById('buy').firstElementChild."
            "getBoundingClientRect();return (r.left+r.width/2)+' '+(r.top+r.height/2);})()");
        double x = 0, y = 0;
        // A script that failed gives no two numbers. This assertion leaves only the helper, so the
        // test itself goes on without a tap.
        ASSERT_EQ(std::sscanf(box.c_str(), "%lf %lf", &x, &y), 2) << box;
        // The page's coordinates are taken as the ad view's own and then converted for the window,
        // which receives the tap.
        window->tap(adView->convertPointToView({x, y}, nullptr));
    }
    // Sends a message the way the ad's page does, by navigating to its URL. The URL is placed
    // inside a single-quoted script string, so it must not contain a quote or a backslash. The
    // settling gives a message that should be ignored the time to do harm.
    void pageMessage(const std::string& url) {
        adView->stringByEvaluatingJavaScriptFromString("window.location.href = '" + url + "';");
        settlePurchaseAds();
    }

    std::vector<std::string> queries(const std::string& path) {
        std::vector<std::string> texts;
        // A request without a query still counts, as an empty text.
        for (const auto& request : https.server.requests(path))
            texts.push_back(request.query.value_or(""));
        return texts;
    }
    // The report URLs that came with the ad, pinged with the outcome of its purchase.
    std::vector<std::string> reports() { return queries("/hads/iap/report"); }
    // The reporter's pings for each purchased transaction, whoever started it; they arrive here
    // through the default template's path.
    std::vector<std::string> conversions() { return queries("/adpage/conversion/"); }
    // Lets the store decide and the pings go out.
    void letTheStoreAnswer() {
        // Four steps advance the clock by 1.4 in all. Settling between them lets the work set off
        // by one step be posted and run before the next.
        for (int i = 0; i < 4; ++i) {
            platform::Clock::advance(0.35);
            settlePurchaseAds();
        }
    }

    // Runs before the first test object is made, which `https` below relies on.
    static void SetUpTestSuite() { server = new hrntest::HTTPSAdServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static hrntest::HTTPSAdServer* server;
    // Bound when each test object is constructed, so `server` must already point to a server.
    hrntest::HTTPSAdServer& https = *server;
    std::shared_ptr<PurchaseAdsFrontEnd> frontEnd = std::make_shared<PurchaseAdsFrontEnd>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<HRNSlot> slot;
    std::shared_ptr<HRNAdView> adView;
};

hrntest::HTTPSAdServer* PurchaseAdsTest::server = nullptr;

bool containsPurchaseAds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(PurchaseAdsTest, TheAdsPurchaseReachesThePublishersDelegateWhichReportsIt) {
    // Set before loading, so the delegate is there whenever the slot asks for it.
    frontEnd->publisher = std::make_shared<PurchaseAdsPublisher>();
    loadPurchaseAd();
    tapBuy();
    ASSERT_TRUE(spinPurchaseAds([&] { return !frontEnd->publisher->received.empty(); }));
    auto purchase = frontEnd->publisher->received.front();
    EXPECT_EQ(purchase->productID(), kVoucher10);
    EXPECT_EQ(purchase->quantity(), 2);
    ASSERT_EQ(purchase->reportingURLStringFormats().size(), 2u);
    EXPECT_FALSE(purchase->adViewController());  // a banner: no full-screen controller
    EXPECT_EQ(frontEnd->clicks, 1);

    purchase->reportPurchaseStatus(HRNInAppPurchase::kStatusSuccess);
    ASSERT_TRUE(spinPurchaseAds([&] { return reports().size() == 2; }));
    auto sent = reports();
    // The two pings may arrive in either order; sorted, "kind=" comes before "sku=".
    std::sort(sent.begin(), sent.end());
    // The status went out as 1 for success, and a keyword the SDK does not know left its value
    // empty.
    EXPECT_EQ(sent[0], "kind=second&status=1&unknown=");
    EXPECT_EQ(sent[1], "sku=com.vq.Kestrune.voucher10&quantity=2&status=1");
    EXPECT_EQ(purchase->purchaseStatus(), 1);
}

TEST_F(PurchaseAdsTest, WithoutAPurchaseDelegateThePurchaseIsDropped) {
    loadPurchaseAd();
    // In place before the tap, so that the message cannot be logged unseen.
    platform::LogCapture capture;
    tapBuy();
    ASSERT_TRUE(spinPurchaseAds([&] {
        return capture.contains(
            "You must set the in-app purchase delegate. Transaction cannot be completed.");
    }));
    // The log line alone does not show that nothing was sent, so a stray report is given time to
    // arrive.
    settlePurchaseAds();
    EXPECT_TRUE(reports().empty());
}

TEST_F(PurchaseAdsTest, OnlyQuantitiesFromOneToTenMakeAPurchase) {
    frontEnd->publisher = std::make_shared<PurchaseAdsPublisher>();
    loadPurchaseAd();
    // An empty report_urls is allowed: the accepted purchases below simply carry no report URLs.
    const std::string base = "hmsg://ad/open?a=in_app_purchase&product_id=p&report_urls=";
    // Zero, just above the range, negative, absent and not a number: each must be dropped before
    // it reaches the delegate.
    for (const char* quantity : {"&quantity=0", "&quantity=11", "&quantity=-1", "", "&quantity=x"})
        pageMessage(base + quantity);
    pageMessage("hmsg://ad/open?a=in_app_purchase&quantity=1");  // no product
    EXPECT_TRUE(frontEnd->publisher->received.empty());
    // The same message with an allowed quantity does arrive, which shows that the silence above
    // came from the refusals and not from messages getting lost. 1 and 10 are the two ends of the
    // range.
    pageMessage(base + "&quantity=1");
    pageMessage(base + "&quantity=10");
    ASSERT_TRUE(spinPurchaseAds([&] { return frontEnd->publisher->received.size() == 2; }));
    EXPECT_EQ(frontEnd->publisher->received[0]->quantity(), 1);
    EXPECT_EQ(frontEnd->publisher->received[1]->quantity(), 10);
    EXPECT_TRUE(frontEnd->publisher->received[0]->reportingURLStringFormats().empty());
}

TEST_F(PurchaseAdsTest, TheDefaultFlowBuysTheProductAndReportsSuccessWhenFinished) {
    frontEnd->publisher =
        std::make_shared<PurchaseAdsPublisher>();  // passed over while the flow is on
    auto payer = std::make_shared<Payer>();
    HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(payer);
    loadPurchaseAd();
    tapBuy();
    // Each poll moves the virtual clock by 0.1, so the product lookup and the payment get through
    // their delays while the run loop delivers their callbacks.
    ASSERT_TRUE(spinPurchaseAds([&] {
        platform::Clock::advance(0.1);
        return !payer->paid.empty();
    }));
    EXPECT_TRUE(frontEnd->publisher->received.empty());
    auto paid = payer->paid.front();
    EXPECT_EQ(paid->productID(), kVoucher10);
    EXPECT_EQ(paid->quantity(), 2);
    ASSERT_TRUE(paid->paymentTransaction());
    ASSERT_TRUE(paid->inAppPurchase());
    EXPECT_EQ(paid->inAppPurchase()->reportingURLStringFormats().size(), 2u);
    EXPECT_TRUE(reports().empty());  // nothing is reported before the goods are delivered
    // The paid transaction stays in the queue until the publisher finishes it.
    EXPECT_EQ(store::PaymentQueue::defaultQueue()->transactions().size(), 1u);
    // The flow's own lookup filled the cache, so the conversion can carry a price without asking
    // the store again.
    EXPECT_TRUE(
        HRNInAppPurchaseProductCache::sharedInstance().cachedProductForProductID(kVoucher10));

    // One call does two things: it takes the transaction off the payment queue and sends the ad's
    // success reports.
    paid->finishTransaction();
    EXPECT_TRUE(store::PaymentQueue::defaultQueue()->transactions().empty());
    ASSERT_TRUE(spinPurchaseAds([&] { return reports().size() == 2; }));
    EXPECT_TRUE(containsPurchaseAds(reports()[0] + reports()[1], "status=1"));
    paid->finishTransaction();  // a second time: nothing more
    settlePurchaseAds();
    EXPECT_EQ(reports().size(), 2u);

    // The purchase is one conversion, priced from the product the flow looked up.
    ASSERT_TRUE(spinPurchaseAds([&] { return conversions().size() == 1; }));
    const std::string conversion = conversions().front();
    // The ampersands on both sides of the price make it an exact match: "&price=6&" does not match
    // a price of 60 or 6.5.
    for (const char* part : {"sku=com.vq.Kestrune.voucher10", "&quantity=2", "&price=6&",
                             "currency_code=CNY", "iap_source=auto", "&transaction_id="})
        EXPECT_TRUE(containsPurchaseAds(conversion, part)) << part << " in " << conversion;
    // The store gave the transaction an identifier, so the reporter's substitute text must not
    // appear.
    EXPECT_FALSE(containsPurchaseAds(conversion, "transaction_id=missing")) << conversion;
}

TEST_F(PurchaseAdsTest, TheDefaultFlowReportsCancelledAndFailedPaymentsAndFinishesThem) {
    struct Case {
        store::SandboxStore::Mode mode;
        const char* status;
    };
    auto payer = std::make_shared<Payer>();
    HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(payer);
    loadPurchaseAd();
    for (const Case& c : {Case{store::SandboxStore::Mode::Decline, "status=2"},
                          Case{store::SandboxStore::Mode::Fail, "status=0"}}) {
        store::SandboxStore::shared().setMode(c.mode);
        // The log keeps growing through the loop: the first case waits for 2 reports in all and
        // the second for 4, and each looks only at its own two.
        const size_t before = reports().size();
        tapBuy();
        ASSERT_TRUE(spinPurchaseAds([&] {
            platform::Clock::advance(0.1);
            return reports().size() == before + 2;
        })) << c.status;
        for (size_t i = before; i < reports().size(); ++i)
            EXPECT_TRUE(containsPurchaseAds(reports()[i], c.status)) << reports()[i];
        // There are no goods to deliver, so the flow finishes these transactions itself, without
        // the publisher.
        EXPECT_TRUE(store::PaymentQueue::defaultQueue()->transactions().empty());
        // A purchase left in the flow's active list would mean that its end was not noticed.
        EXPECT_EQ(HRNDefaultInAppPurchaseFlow::sharedInstance()->activeInAppPurchaseCount(), 0u);
    }
    EXPECT_TRUE(payer->paid.empty());
    settlePurchaseAds();
    // The reporter collects only transactions in the Purchased state, so neither outcome is a
    // conversion.
    EXPECT_TRUE(conversions().empty());
}

TEST_F(PurchaseAdsTest, AProductTheStoreDoesNotKnowIsReportedInvalidWithAnAlert) {
    auto payer = std::make_shared<Payer>();
    HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(payer);
    loadPurchaseAd();
    platform::LogCapture capture;
    // The report URL is escaped because it travels as one parameter of the message; its own ? and
    // = would otherwise mix with the message's.
    pageMessage(
        "hmsg://ad/open?a=in_app_purchase&product_id=com.qen.none&quantity=1&report_urls=" +
        platform::percentEscape(https.server.URLString("/hads/iap/report?status=@status@")));
    ASSERT_TRUE(spinPurchaseAds([&] {
        platform::Clock::advance(0.1);
        return reports().size() == 1;
    }));
    // 3 is the status for an invalid product, unlike the 0 of a failed payment.
    EXPECT_EQ(reports().front(), "status=3");
    EXPECT_TRUE(
        capture.contains("\"com.qen.none\" is not a valid product ID or could not be "
                         "validated. Verify your ad configuration."));
    ASSERT_TRUE(spinPurchaseAds([] { return !platform::ui::AlertView::visibleAlerts().empty(); }));
    auto alert = platform::ui::AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Whoops!");
    EXPECT_EQ(alert->message(), "Sorry, the product is currently unavailable.");
    alert->dismissWithClickedButtonIndex(0, false);

    // The publisher declines: "error" and the alert, nothing bought.
    payer->allow = false;
    // This product is in the catalogue, so the coming status 0 is due to the delegate's refusal
    // and not to a failed lookup.
    pageMessage(
        "hmsg://ad/open?a=in_app_purchase&product_id=com.vq.Kestrune.voucher10&quantity=1"
        "&report_urls=" +
        platform::percentEscape(https.server.URLString("/hads/iap/report?status=@status@")));
    ASSERT_TRUE(spinPurchaseAds([&] { return reports().size() == 2; }));
    EXPECT_EQ(reports().back(), "status=0");
    EXPECT_TRUE(store::PaymentQueue::defaultQueue()->transactions().empty());
}

TEST_F(PurchaseAdsTest, TheGamesOwnVoucherPurchaseIsLeftToTheGame) {
    auto payer = std::make_shared<Payer>();
    HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(payer);
    auto game = std::make_shared<GameShop>();
    // Observes the same queue as the SDK, so both are told of both purchases and each has to pick
    // out its own.
    store::PaymentQueue::defaultQueue()->addTransactionObserver(game);
    loadPurchaseAd();
    // The game buys the same pack, in the same quantity, just before the ad's purchase.
    store::Payment payment;
    // With equal product and quantity, neither value can tell the two transactions apart; the flow
    // must recognise its own payment in another way.
    payment.productIdentifier = kVoucher10;
    payment.quantity = 2;
    store::PaymentQueue::defaultQueue()->addPayment(payment);
    tapBuy();
    ASSERT_TRUE(spinPurchaseAds([&] {
        platform::Clock::advance(0.1);
        // Waiting for both sides means the game's transaction has been through the queue as well
        // before the payer's list is counted.
        return !payer->paid.empty() && game->purchased.size() == 2;
    }));
    // Gives a wrong second delivery to the payer time to show up.
    settlePurchaseAds();
    // Only the ad's purchase reaches the publisher.
    ASSERT_EQ(payer->paid.size(), 1u);
    EXPECT_EQ(payer->paid.front()->inAppPurchase()->reportingURLStringFormats().size(), 2u);
    // The store may complete the two in either order, so the game's transaction is found as the
    // one the payer did not get.
    store::TransactionRef own = game->purchased.front() == payer->paid.front()->paymentTransaction()
                                    ? game->purchased.back()
                                    : game->purchased.front();
    // The game set no application username, and its payment comes back without one.
    EXPECT_FALSE(own->payment().applicationUsername);
    // The SDK leaves the game's transaction for the game to finish.
    payer->paid.front()->finishTransaction();
    // Two transactions less the one just finished: what remains must be the game's, still
    // untouched.
    auto left = store::PaymentQueue::defaultQueue()->transactions();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front(), own);
    // The game finishes its own, which leaves the queue empty.
    store::PaymentQueue::defaultQueue()->finishTransaction(own);
    // Both purchases are conversions.
    ASSERT_TRUE(spinPurchaseAds([&] { return conversions().size() == 2; }));
}

TEST_F(PurchaseAdsTest, AConversionIsPingedOnceAcrossARestartThatHandsItOverAgain) {
    store::Payment payment;
    // Bought without an ad: the reporter counts purchases whoever started them. Nothing has looked
    // this product up here, so the reporter's own lookup has to supply the price and currency
    // checked below.
    payment.productIdentifier = "com.vq.Kestrune.voucher140";
    store::PaymentQueue::defaultQueue()->addPayment(payment);
    ASSERT_TRUE(spinPurchaseAds([&] {
        platform::Clock::advance(0.1);
        return conversions().size() == 1;
    }));
    const std::string conversion = conversions().front();
    EXPECT_TRUE(containsPurchaseAds(conversion, "&price=0.99&")) << conversion;
    EXPECT_TRUE(containsPurchaseAds(conversion, "currency_code=USD")) << conversion;
    ASSERT_EQ(store::PaymentQueue::defaultQueue()->transactions().size(), 1u);  // never finished
    // Waits until the pinger has nothing left to send. A ping still open from before the restart
    // could otherwise reach the server later and look like a second conversion.
    ASSERT_TRUE(spinPurchaseAds([] { return HRNPinger::sharedInstance()->pingedURLs().empty(); }));

    // The app quits and starts again: the store hands the unfinished transaction over once more.
    store::PaymentQueue::resetDefaultQueueForTesting();
    // Has no memory of its own; what it knows of the first purchase comes from the identifiers
    // kept in the user defaults. It is made shared because enableReporting needs a shared owner.
    auto restarted = std::make_shared<HRNInAppPurchaseTransactionReporter>();
    auto game = std::make_shared<GameShop>();
    // The game shows that the store really handed the old transaction over again. Without that
    // proof, an unchanged conversion count would say nothing.
    store::PaymentQueue::defaultQueue()->addTransactionObserver(game);
    restarted->enableReporting();
    ASSERT_TRUE(spinPurchaseAds([&] { return !game->purchased.empty(); }));
    // Leaves time for a lookup and a ping, so that a repeated conversion would be seen by the
    // count below.
    letTheStoreAnswer();
    EXPECT_EQ(conversions().size(), 1u) << ::testing::PrintToString(conversions());

    // A new purchase after the restart is still reported.
    store::PaymentQueue::defaultQueue()->addPayment(payment);
    // The same payment makes a new transaction with its own identifier, so remembering the first
    // one must not suppress it.
    ASSERT_TRUE(spinPurchaseAds([&] {
        platform::Clock::advance(0.1);
        return conversions().size() == 2;
    }));
}
