// The main screen's start dialog (extra cash bought with vouchers, hold-to-repeat steps, the
// end-game dialog) and its voucher shop against the sandbox store: each pack, refusals, the
// product time-out, no network, and a purchase that a restart interrupts. Virtual clock, real
// storyboard; the gift exchange is pointed at a refusing port.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/formats/HRNRewardBasedVideoAd.h"
#include "game/model/QenData.h"
#include "game/model/QenNumbers.h"
#include "game/screens/GameClasses.h"
#include "game/screens/MainScreenTesting_test.h"
#include "game/screens/QenMainViewController.h"
#include "game/screens/ScreenTesting_test.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/media/SystemSound.h"
#include "platform/net/Reachability.h"
#include "platform/store/PaymentQueue.h"
#include "platform/store/SandboxStore.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace {

using namespace platform;
using namespace platform::ui;
namespace fs = std::filesystem;
using store::PaymentQueue;
using store::SandboxStore;

// Takes its argument by value because Decrypt() rewrites the string in place. The model's own
// field therefore stays encrypted when a test passes model().cash or model().voucher.
std::string plainShop(std::string value) {
    QenData::Decrypt(value);
    return value;
}

// An outlet whose view is gone counts as not visible, so a "not visible" check passes for a
// missing view as well as a hidden one. Checks that a view is shown need both the view and a
// cleared hidden flag.
bool visibleShop(const std::weak_ptr<View>& outlet) {
    auto view = outlet.lock();
    return view && !view->isHidden();
}

// A missing label yields a marker instead of a null dereference, so the comparison fails with a
// readable value.
template <typename T>
std::string text(const std::weak_ptr<T>& outlet) {
    auto label = outlet.lock();
    return label ? label->text() : "<no outlet>";
}

// Fixture that runs the real main screen in a window. The screen and window are the parts a
// restart throws away; the app home with its balance file, the payment queue and the sandbox store
// live outside them, which lets a test drop the first two and call launch() again. Amounts come in
// two scales: one voucher unit is 1,000 yuan.
class StartAndShopTest : public ::testing::Test {
  protected:
    // The order matters: the clock, the bundle directory, the registered classes and the gift
    // exchange address must be in place before launch() builds the screen, which then contacts the
    // exchange. The sandbox store is a shared object that some tests switch to other answers, so
    // its settings are put back here.
    void SetUp() override {
        Clock::useVirtual();
        setBundleDirectory(QEN_BUNDLE_DIR);
        game::registerClasses();
        mainscreentesting::pointGiftExchangeAt(mainscreentesting::refusingPort());
        mainscreentesting::markTutorialSeen();
        auto& sandbox = SandboxStore::shared();
        sandbox.setMode(SandboxStore::Mode::Approve);
        sandbox.setProductsAnswer(SandboxStore::ProductsAnswer::Answer);
        // The delay keeps a gap between a request and its answer. openShop() and buy() rely on it
        // when they check that the busy indicator shows directly after the action.
        sandbox.setLatency(0.3);
        launch();
    }

    void TearDown() override {
        // The override is process-wide state, set by the offline test; cleared here so that the
        // next test starts with normal reachability.
        net::setReachabilityOverride(std::nullopt);
        window.reset();
        screen.reset();
    }

    // A new run of the app in the same app home.
    void launch() {
        auto storyboard = Storyboard::named("Main");
        ASSERT_TRUE(storyboard);
        // The storyboard's initial controller must really be this class; the cast gives null
        // otherwise and the next check stops the launch.
        screen = std::dynamic_pointer_cast<QenMainViewController>(
            storyboard->instantiateInitialViewController());
        ASSERT_TRUE(screen);
        window = std::make_shared<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // The gift exchange fails at once against the refusing port; let it end.
        pump([&] { return !screen->getdailygiftsucc; });
        // Lets work queued by the launch run first, then closes the alerts it raised, so that
        // lastMessage() later reports what the test itself caused.
        settle();
        dismissAlerts();
    }

    // Runs the main loop until the condition holds. The result is false when the limit passes
    // first, which is why callers that depend on the condition wrap this in ASSERT_TRUE.
    static bool pump(const std::function<bool()>& done, double realSeconds = 10) {
        return RunLoop::main().runUntil(done, realSeconds);
    }
    // The condition counts its own evaluations and becomes true on the fourth (1, 2 and 3 are not
    // above 3), which gives queued work a few turns without waiting for a particular state.
    static void settle() {
        int turns = 0;
        RunLoop::main().runUntil([&] { return ++turns > 3; }, 2.0);
    }
    // The newest alert is taken to be the last in the list. An empty string means that no alert is
    // up, and one test uses that to show that no success message appeared.
    static std::string lastMessage() {
        auto alerts = AlertView::visibleAlerts();
        return alerts.empty() ? "" : alerts.back()->message();
    }
    // Presses the first button as a finger would, so the alert's own button handling runs. Alerts
    // left open would still be found by lastMessage() in a later step.
    static void dismissAlerts() {
        for (const auto& alert : AlertView::visibleAlerts())
            alert->buttonAtIndex(0)->sendActionsForEvents(ControlEvent::TouchUpInside);
    }

    // Fetched through the current screen on each call, so after a relaunch it gives the new
    // screen's model. A reference kept across screen.reset() would dangle.
    QenData& model() { return *screen->qend(); }
    // Reads the stored balance, not the model's voucher field. The two differ while the start
    // dialog is open, because choosing extra cash changes the field and leaves the stored value
    // alone.
    int32_t storedYuan() { return qen::intValue(plainShop(model().readVoucher())); }
    // changeVoucher() takes a difference in units, not a new total. With 3,000 yuan stored, asking
    // for 5 units passes 5 - 3 = 2; the read-back then has to give 5,000.
    void setStoredUnits(int32_t units) {
        ASSERT_TRUE(model().changeVoucher(units - storedYuan() / 1000));
        ASSERT_EQ(storedYuan(), units * 1000);
    }
    // Reloads the counters first, so that the stored figures are checked and not an older copy in
    // memory. Unlike the money fields, they are read without decrypting.
    int32_t usage(const std::string& key) {
        model().loadUsage();
        return qen::intValue(model().usage[key]);
    }
    // A press and release with no loop turn between them, so the hold timer gets no chance to fire
    // and the release makes the single step.
    void tap(const char* down, const char* up) {
        screen->sendAction(down, nullptr);
        screen->sendAction(up, nullptr);
    }
    void plus() { tap("dialogstart_incdown:", "dialogstart_inc:"); }
    void minus() { tap("dialogstart_decdown:", "dialogstart_dec:"); }

    // Opens the shop from `trigger`'s place and waits for the product list.
    void openShop(int32_t trigger) {
        // Records where the shop was opened from: 1 leads back to the start dialog, 2 to the
        // more-time offer. The number also picks the usage counters, such as "way1click" and
        // "way1buy".
        screen->buyvtriger = trigger;
        screen->showBuyVoucher();
        ASSERT_TRUE(visibleShop(screen->activityindicator));
        ASSERT_TRUE(pump([&] { return visibleShop(screen->dialogbuyv); }));
        ASSERT_FALSE(visibleShop(screen->activityindicator));
        ASSERT_EQ(screen->qenproducts.size(), 4u);
    }
    // Buys the pack and waits until the purchase has been dealt with.
    void buy(size_t pack) {
        // The order is the pack index used by the tests: 0 is the 10 pack, 3 the 1500 pack.
        static const char* const actions[] = {
            "dialogbuyv_v10:", "dialogbuyv_v140:", "dialogbuyv_v800:", "dialogbuyv_v1500:"};
        screen->sendAction(actions[pack], nullptr);
        ASSERT_TRUE(visibleShop(screen->activityindicator)) << "busy until the store decides";
        // The indicator goes away for a refused payment and for vouchers that could not be stored
        // too, so a return from here does not mean the pack was granted. Callers check the outcome
        // themselves.
        ASSERT_TRUE(pump([&] { return !visibleShop(screen->activityindicator); }));
    }

    void snapshot(const std::string& name) {
        settle();
        screentesting::writeWindowSnapshot(*window, name);
    }

    // Both are released to end a run, since the window is given the screen as its root controller.
    std::shared_ptr<QenMainViewController> screen;
    std::shared_ptr<Window> window;
};

TEST_F(StartAndShopTest, ExtraCashMovesBetweenBalanceAndStartingCashWithinItsLimits) {
    setStoredUnits(5);
    screen->sendAction("newGame:", nullptr);
    ASSERT_TRUE(visibleShop(screen->dialogstart));
    EXPECT_EQ(text(screen->dialogstart_voucher), "5000");
    EXPECT_EQ(text(screen->dialogstart_startcash), "3000");
    EXPECT_TRUE(screen->dialogstart_addstartcash.lock()->animationForKey("opacity"))
        << "5000 or more: the starting cash blinks";
    EXPECT_FALSE(screen->dialogstart_addvoucher.lock()->animationForKey("opacity"));
    snapshot("start-dialog");

    minus();
    EXPECT_EQ(text(screen->dialogstart_voucher), "5000") << "no extra cash to give back";
    // Five steps of 1,000 take the balance from 5,000 to 0 and the starting cash from 3,000 to
    // 8,000; the sixth must change neither.
    for (int i = 0; i < 6; ++i)
        plus();
    EXPECT_EQ(text(screen->dialogstart_voucher), "0") << "the sixth step has no balance";
    EXPECT_EQ(text(screen->dialogstart_startcash), "8000");
    minus();
    EXPECT_EQ(text(screen->dialogstart_voucher), "1000");
    EXPECT_EQ(text(screen->dialogstart_startcash), "7000");
    // Takes back the step just returned, so the dialog is confirmed with the full 5,000 chosen.
    plus();
    EXPECT_EQ(storedYuan(), 5000) << "the stored balance does not move while choosing";

    // Emptied here so that the first sound recorded afterwards belongs to the OK button.
    media::clearPlayedSounds();
    screen->sendAction("dialogstart_ok:", nullptr);
    EXPECT_FALSE(visibleShop(screen->dialogstart));
    EXPECT_EQ(storedYuan(), 0) << "5,000 of extra cash costs five vouchers";
    EXPECT_EQ(model().gamestatus, 1);
    // Confirming folds the extra cash into the cash: 3,000 + 5,000 = 8,000. The extra cash and the
    // model's voucher field are then back at 0.
    EXPECT_EQ(plainShop(model().cash), "8000");
    EXPECT_EQ(plainShop(model().extracash), "0");
    EXPECT_EQ(plainShop(model().voucher), "0");
    EXPECT_EQ(model().curevent, 1);
    ASSERT_TRUE(visibleShop(screen->dialogdiary));
    EXPECT_EQ(text(screen->dialogdiary_note),
              "    我来到这个城市已经四年了， 合租、 加班、 月光的日子让我十分疲惫， "
              "买房的梦想遥不可及， 回老家还是继续坚持？ 我决定用一年时间做最后一次努力！");
    EXPECT_EQ(usage("addcash"), 1);
    EXPECT_EQ(screen->badadleft, screen->badadmax);
    EXPECT_EQ(media::playedSounds().front(), model().sid_button);
}

TEST_F(StartAndShopTest, WithoutVouchersTheVoucherButtonBlinksAndNothingIsSpent) {
    setStoredUnits(0);
    screen->sendAction("newGame:", nullptr);
    EXPECT_TRUE(screen->dialogstart_addvoucher.lock()->animationForKey("opacity"));
    plus();
    EXPECT_EQ(text(screen->dialogstart_voucher), "0");
    EXPECT_EQ(text(screen->dialogstart_startcash), "3000");
    screen->sendAction("dialogstart_ok:", nullptr);
    EXPECT_EQ(plainShop(model().cash), "3000");
    // The counter covers starts that used extra cash. It reached 1 in the test above and must stay
    // at 0 for a plain start.
    EXPECT_EQ(usage("addcash"), 0);
}

TEST_F(StartAndShopTest, CancellingGivesTheChosenExtraCashBack) {
    setStoredUnits(3);
    screen->sendAction("newGame:", nullptr);
    plus();
    plus();
    screen->sendAction("dialogstart_cancel:", nullptr);
    EXPECT_FALSE(visibleShop(screen->dialogstart));
    // Nothing had been written while choosing, so cancelling has to reset the model's working
    // values and leave the stored 3,000 as it was.
    EXPECT_EQ(storedYuan(), 3000);
    EXPECT_EQ(plainShop(model().extracash), "0");
    EXPECT_NE(model().gamestatus, 1);
    // Opened again, it starts from the stored balance.
    screen->sendAction("newGame:", nullptr);
    EXPECT_EQ(text(screen->dialogstart_voucher), "3000");
    EXPECT_EQ(text(screen->dialogstart_startcash), "3000");
}

TEST_F(StartAndShopTest, HoldingRepeatsAfterHalfASecondEveryFiftiethAndStopsAtTheCap) {
    setStoredUnits(200);
    screen->sendAction("newGame:", nullptr);
    // Reads the chosen extra cash afresh on each call, so the wait conditions below see every step
    // of the timer.
    const auto extra = [&] { return qen::intValue(plainShop(model().extracash)); };

    screen->sendAction("dialogstart_incdown:", nullptr);
    // Taken from the virtual clock, which is what allows the step times to be compared to within a
    // microsecond.
    const double pressed = Clock::now();
    ASSERT_TRUE(pump([&] { return extra() == 1000; }));
    EXPECT_NEAR(Clock::now() - pressed, 0.5, 1e-6) << "the first repeated step";
    ASSERT_TRUE(pump([&] { return extra() == 2000; }));
    // One repeat interval after the first step: 0.5 + 0.05 = 0.55 seconds.
    EXPECT_NEAR(Clock::now() - pressed, 0.55, 1e-6);
    // The release has to tell a hold from a tap. After the repeat has run, the step that a tap
    // would make here must be left out, or a hold would end one step too far.
    screen->sendAction("dialogstart_inc:", nullptr);
    EXPECT_EQ(extra(), 2000) << "releasing a running repeat adds no step";
    EXPECT_FALSE(screen->timerincdec);
    // A timer still alive would fit twenty more steps of 0.05 seconds into this second.
    Clock::advance(1);
    settle();
    EXPECT_EQ(extra(), 2000);

    // A long hold runs into 97,000 and the repeat stops itself.
    screen->sendAction("dialogstart_incdown:", nullptr);
    ASSERT_TRUE(pump([&] { return extra() == 3000; }));
    ASSERT_TRUE(pump([&] { return !screen->timerincdec; }, 30));
    // The cap is on the starting cash, 3,000 + 97,000 = 100,000, and not on the balance: of the
    // 200,000 yuan, 103,000 are left.
    EXPECT_EQ(extra(), 97000);
    EXPECT_EQ(text(screen->dialogstart_voucher), "103000");
    EXPECT_EQ(text(screen->dialogstart_startcash), "100000");
    // The timer has already ended itself by now, so its absence alone must not make this release
    // count as a tap.
    screen->sendAction("dialogstart_inc:", nullptr);
    EXPECT_EQ(extra(), 97000) << "a release at the cap adds nothing";

    // Holding minus walks back the same way.
    screen->sendAction("dialogstart_decdown:", nullptr);
    ASSERT_TRUE(pump([&] { return extra() == 95000; }));
    screen->sendAction("dialogstart_dec:", nullptr);
    EXPECT_EQ(extra(), 95000);
    EXPECT_EQ(storedYuan(), 200000);
}

TEST_F(StartAndShopTest, AVoucherBalanceThatCannotBeStoredStartsNoGame) {
    setStoredUnits(5);
    screen->sendAction("newGame:", nullptr);
    plus();
    plus();
    // The balance file cannot be replaced: a folder stands in its place.
    const fs::path file = AppHome::documents() / "data0";
    // The file gives way to a folder of the same name. The inner folder keeps it from being empty,
    // so it cannot be overwritten, renamed over or removed by a plain delete.
    fs::remove(file);
    fs::create_directories(file / "blocked");
    media::clearPlayedSounds();
    screen->sendAction("dialogstart_ok:", nullptr);
    EXPECT_NE(model().gamestatus, 1) << "no game with extra cash that was not paid for";
    EXPECT_EQ(plainShop(model().extracash), "0");
    EXPECT_FALSE(visibleShop(screen->dialogstart));
    const auto sounds = media::playedSounds();
    ASSERT_FALSE(sounds.empty());
    // The last sound is checked, not the first, because the OK button plays its own sound before
    // the outcome is known.
    EXPECT_EQ(sounds.back(), model().sid_error);
}

TEST_F(StartAndShopTest, ARunningGameAsksToEndAndEndsOnlyWhenConfirmed) {
    setStoredUnits(0);
    screen->sendAction("newGame:", nullptr);
    screen->sendAction("dialogstart_ok:", nullptr);
    ASSERT_EQ(model().gamestatus, 1);
    // Starting a game opens the diary; it is closed so that the next action meets the plain main
    // screen.
    screen->dismissDiary();

    // With gamestatus at 1 the same action leads to the end-game dialog instead of the start
    // dialog.
    screen->sendAction("newGame:", nullptr);
    EXPECT_FALSE(visibleShop(screen->dialogstart));
    ASSERT_TRUE(visibleShop(screen->dialogend));
    EXPECT_EQ(screen->dialogend_note.lock()->font().size, 20);
    snapshot("end-dialog");
    screen->sendAction("dialogend_cancel:", nullptr);
    EXPECT_FALSE(visibleShop(screen->dialogend));
    EXPECT_EQ(model().gamestatus, 1);

    screen->sendAction("newGame:", nullptr);
    screen->sendAction("dialogend_ok:", nullptr);
    EXPECT_EQ(model().gamestatus, 2);
    EXPECT_FALSE(visibleShop(screen->dialogend)) << "the redraw closes it";
}

TEST_F(StartAndShopTest, EachPackAddsItsVouchersAndTheLargerOnesSwitchAdsOff) {
    struct Case {
        size_t pack;
        int32_t trigger;
        int32_t units;
        const char* message;
        bool adsOff;
        int32_t money;
    };
    // The first row has to come first. It is the one pack that leaves ads on, and the ads status
    // stays off once a larger pack is bought. Units and messages agree: 100 units are 100,000
    // yuan, shown as 10万, and 15000 units are 1500万.
    const Case cases[] = {
        {0, 1, 100, "买房代金券已增加10万", false, 1},
        {1, 2, 1400, "买房代金券已增加140万", true, 12},
        {2, 3, 8000, "买房代金券已增加800万", true, 60},
        {3, 1, 15000, "买房代金券已增加1500万", true, 98},
    };
    // Running totals, because the purchases share one app home. After the four packs the units are
    // 100, 1,500, 9,500 and 24,500, and the money counter 1, 13, 73 and 171.
    int32_t units = 0, bought = 0, money = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("pack " + std::to_string(c.pack));
        const std::string way = std::to_string(c.trigger);
        // Trigger 1 occurs twice in the table, so its counters are compared with their values
        // before this purchase and not with fixed numbers.
        const int32_t clicks = usage("way" + way + "click");
        const int32_t buys = usage("way" + way + "buy");
        openShop(c.trigger);
        if (c.pack == 0) snapshot("voucher-shop");
        buy(c.pack);
        units += c.units;
        EXPECT_EQ(storedYuan(), units * 1000);
        EXPECT_EQ(lastMessage(), c.message);
        if (c.pack == 0) snapshot("voucher-bought");
        dismissAlerts();
        EXPECT_EQ(model().readAdStatus(), !c.adsOff);
        if (c.adsOff) {
            EXPECT_FALSE(model().adenabled);
        }
        // The expected value is advanced inside the check. That works because the macro evaluates
        // its arguments once; the next line does the same with the money.
        EXPECT_EQ(usage("buynbr"), ++bought);
        EXPECT_EQ(usage("buymoney"), money += c.money);
        EXPECT_EQ(usage("way" + way + "click"), clicks + 1);
        EXPECT_EQ(usage("way" + way + "buy"), buys + 1);
        // An entry left in the queue would be delivered again to the next run and grant the pack
        // twice.
        EXPECT_TRUE(PaymentQueue::defaultQueue()->transactions().empty()) << "finished";
        screen->sendAction("dialogbuyv_close:", nullptr);
        EXPECT_FALSE(visibleShop(screen->dialogbuyv));
        if (c.trigger == 1) {
            EXPECT_TRUE(visibleShop(screen->dialogstart)) << "back to the start dialog";
            screen->sendAction("dialogstart_cancel:", nullptr);
        }
        // Clears away the more-time offer, to which trigger 2 belongs, so that the next pack
        // starts without a dialog left over from this one.
        screen->sendAction("dialogmoretime_close:", nullptr);
        if (auto more = screen->dialogmoretime.lock()) more->setHidden(true);
    }
}

TEST_F(StartAndShopTest, TheShopOpenedFromTheStartDialogClosesItAndReturnsToIt) {
    setStoredUnits(4);
    screen->sendAction("newGame:", nullptr);
    plus();
    screen->sendAction("getVoucher:", nullptr);
    EXPECT_EQ(screen->buyvtriger, 1);
    // The start dialog closes when the product list arrives, not at the tap, so its state is
    // checked after this wait.
    ASSERT_TRUE(pump([&] { return visibleShop(screen->dialogbuyv); }));
    EXPECT_FALSE(visibleShop(screen->dialogstart)) << "the product list closes the start dialog";
    EXPECT_EQ(plainShop(model().extracash), "0") << "and gives the extra cash back";
    screen->sendAction("dialogbuyv_close:", nullptr);
    ASSERT_TRUE(visibleShop(screen->dialogstart));
    EXPECT_EQ(text(screen->dialogstart_voucher), "4000");
}

// The hint and crazy offers close the start dialog as the shop's product list does, and so give
// the extra cash chosen back to the balance; opened again, the dialog starts from the stored
// balance.
TEST_F(StartAndShopTest, TheHintAndCrazyOffersGiveTheChosenExtraCashBack) {
    setStoredUnits(4);
    // Pairs the action that opens an offer with the outlet of its dialog and the action that
    // declines it. The outlet is a pointer to member, so the table does not depend on a particular
    // screen object.
    const struct {
        const char* action;
        QenMainViewController::Outlet<View> QenMainViewController::*offer;
        const char* decline;
    } offers[] = {
        {"bHint:", &QenMainViewController::dialogaskhint, "dialogaskhint_cancel:"},
        {"bCrazy:", &QenMainViewController::dialogaskcrazy, "dialogaskcrazy_cancel:"},
    };
    for (const auto& o : offers) {
        screen->sendAction("newGame:", nullptr);
        plus();
        plus();
        // Two steps on top of the basic cash: 3,000 + 2 × 1,000.
        EXPECT_EQ(text(screen->dialogstart_startcash), "5000");
        screen->sendAction(o.action, nullptr);
        EXPECT_TRUE(visibleShop((*screen).*o.offer)) << o.action;
        EXPECT_FALSE(visibleShop(screen->dialogstart)) << o.action;
        EXPECT_EQ(plainShop(model().extracash), "0") << o.action;
        screen->sendAction(o.decline, nullptr);
        ASSERT_TRUE(visibleShop(screen->dialogstart)) << o.action;
        EXPECT_EQ(text(screen->dialogstart_voucher), "4000") << o.action;
        EXPECT_EQ(text(screen->dialogstart_startcash), "3000") << o.action;
        EXPECT_EQ(storedYuan(), 4000) << o.action;
        // Closes the start dialog again, so the second offer begins from the same state as the
        // first.
        screen->sendAction("dialogstart_cancel:", nullptr);
    }
}

TEST_F(StartAndShopTest, DeclinedAndFailedPaymentsGrantNothingAndAreFinished) {
    struct Case {
        SandboxStore::Mode mode;
        const char* message;
    };
    for (const Case& c : {Case{SandboxStore::Mode::Decline, "交易已取消"},
                          Case{SandboxStore::Mode::Fail, "购买商品失败"}}) {
        SCOPED_TRACE(c.message);
        SandboxStore::shared().setMode(c.mode);
        openShop(3);
        // This pack would add vouchers and also switch ads off, so a wrongly granted purchase
        // would show in both checks below.
        buy(1);
        EXPECT_EQ(lastMessage(), c.message);
        dismissAlerts();
        EXPECT_EQ(storedYuan(), 0);
        EXPECT_TRUE(model().readAdStatus());
        EXPECT_EQ(usage("buynbr"), 0);
        // A refused payment has to be finished as well, otherwise it would stay in the queue and
        // come back at the next launch.
        EXPECT_TRUE(PaymentQueue::defaultQueue()->transactions().empty());
        screen->sendAction("dialogbuyv_close:", nullptr);
    }
}

TEST_F(StartAndShopTest, APackMissingFromTheProductListIsNotSold) {
    // No product list has arrived yet.
    screen->sendAction("dialogbuyv_v140:", nullptr);
    // The pack is looked up among the received products before a payment is made. With none
    // received, the action ends in this message and neither the busy state nor a transaction
    // follows.
    EXPECT_EQ(lastMessage(), "找不到该商品");
    EXPECT_FALSE(visibleShop(screen->activityindicator));
    EXPECT_TRUE(PaymentQueue::defaultQueue()->transactions().empty());
}

TEST_F(StartAndShopTest, AWithheldProductAnswerTimesOutAfterFifteenSeconds) {
    SandboxStore::shared().setProductsAnswer(SandboxStore::ProductsAnswer::Withhold);
    screen->buyvtriger = 1;
    const double opened = Clock::now();
    screen->showBuyVoucher();
    EXPECT_TRUE(screen->buyvocherconn_menue);
    ASSERT_TRUE(pump([&] { return lastMessage() == "连接网络超时"; }, 30));
    // Measured on the virtual clock from just before the request; the 30 passed to pump() is
    // merely the limit on the wait.
    EXPECT_NEAR(Clock::now() - opened, 15, 1e-6);
    EXPECT_FALSE(visibleShop(screen->activityindicator));
    EXPECT_FALSE(visibleShop(screen->dialogbuyv));
    snapshot("voucher-timeout");
}

TEST_F(StartAndShopTest, OfflineTheShopDoesNotOpen) {
    // Zero reachability flags mean that no network can be reached.
    net::setReachabilityOverride(0u);
    screen->buyvtriger = 1;
    screen->showBuyVoucher();
    EXPECT_EQ(lastMessage(), "请检查你的无线或蜂窝网络是否已正常开启");
    EXPECT_FALSE(visibleShop(screen->activityindicator));
    // The request flag, which is set while a product answer is awaited, must stay clear: no
    // request was made.
    EXPECT_FALSE(screen->buyvocherconn_menue);
    dismissAlerts();
    // No late answer opens the shop, and no time-out follows.
    Clock::advance(20);
    // The clock has moved 20 seconds, past the 15-second time-out, so a timer started by mistake
    // would have raised its alert by this point.
    settle();
    EXPECT_FALSE(visibleShop(screen->dialogbuyv));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());

    // Opened from the more-time offer, the player is taken straight back to it.
    std::string once = "1";
    // The model keeps this count encrypted, so a plain "1" could not be assigned to it directly.
    QenData::Encrypt(once);
    model().moretimecount = once;
    model().alreadyaskmoretime = false;
    screen->buyvtriger = 2;
    screen->showBuyVoucher();
    EXPECT_EQ(lastMessage(), "请检查你的无线或蜂窝网络是否已正常开启");
    EXPECT_TRUE(visibleShop(screen->dialogmoretime));
}

TEST_F(StartAndShopTest, APurchaseWhoseVouchersCannotBeStoredIsKeptForTheNextRun) {
    openShop(1);
    const fs::path file = AppHome::documents() / "data0";
    fs::remove(file);
    fs::create_directories(file / "blocked");
    media::clearPlayedSounds();
    // Returns normally even though storing fails, because the indicator is hidden in that case
    // too.
    buy(1);
    EXPECT_EQ(lastMessage(), "") << "no success message for vouchers that were not stored";
    ASSERT_FALSE(media::playedSounds().empty());
    EXPECT_EQ(media::playedSounds().back(), model().sid_error);
    EXPECT_TRUE(model().readAdStatus()) << "nothing of the pack is granted";
    EXPECT_EQ(usage("buynbr"), 0);
    // The unfinished transaction is the record that the player has paid; finishing it here would
    // lose the pack.
    ASSERT_EQ(PaymentQueue::defaultQueue()->transactions().size(), 1u) << "left unfinished";

    // Once the file can be written again, the next run grants the pack.
    fs::remove_all(file);
    // The old screen goes before the queue is reset, so the pending purchase can reach none but
    // the screen built by launch().
    window.reset();
    screen.reset();
    PaymentQueue::resetDefaultQueueForTesting();
    launch();
    // The redelivered pack gives 1400 units × 1,000 = 1,400,000 yuan, on top of a balance that
    // starts at nothing because its file is gone.
    ASSERT_TRUE(pump([&] { return storedYuan() == 1'400'000; }));
    EXPECT_FALSE(model().readAdStatus());
    EXPECT_EQ(usage("buynbr"), 1);
    EXPECT_TRUE(PaymentQueue::defaultQueue()->transactions().empty());
}

TEST_F(StartAndShopTest, APurchaseUnfinishedAtARestartIsGrantedByTheNextRun) {
    openShop(1);
    // Sent directly and not through buy(), which would wait for the decision and so finish the
    // purchase before the quit.
    screen->sendAction("dialogbuyv_v800:", nullptr);
    // The app quits before the store's decision reaches it.
    window.reset();
    screen.reset();
    // With the screen gone, the condition looks at the queue alone. It waits until the store has
    // approved the payment, so that the next run finds a purchase paid for but not yet granted.
    pump([] {
        return PaymentQueue::defaultQueue()->transactions().size() == 1 &&
               PaymentQueue::defaultQueue()->transactions().front()->transactionState() ==
                   store::TransactionState::Purchased;
    });
    ASSERT_EQ(PaymentQueue::defaultQueue()->transactions().size(), 1u);
    PaymentQueue::resetDefaultQueueForTesting();

    launch();
    // 8000 units × 1,000, granted at launch without any action from the player.
    ASSERT_TRUE(pump([&] { return storedYuan() == 8'000'000; }));
    EXPECT_FALSE(model().readAdStatus());
    EXPECT_EQ(usage("buynbr"), 1);
    EXPECT_TRUE(PaymentQueue::defaultQueue()->transactions().empty());
    // Told once: a further launch grants nothing more.
    PaymentQueue::resetDefaultQueueForTesting();
    launch();
    settle();
    // Unchanged after another fresh queue and screen, which shows that finishing the transaction
    // outlasts a restart.
    EXPECT_EQ(storedYuan(), 8'000'000);
}

}  // namespace
