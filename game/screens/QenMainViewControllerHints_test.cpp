// The main screen's paid helps: more time in the last week, hint mode (the blinking button each
// redraw recommends, hint uses bought with vouchers) and crazy mode with its confirmation. Real
// storyboard, virtual clock, the sandbox store; the gift exchange is pointed at a refusing port.
//
// Snapshots of the dialogs go to the test's temporary folder (and QEN_SNAPSHOT_DIR when set).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/model/QenData.h"
#include "game/model/QenNumbers.h"
#include "game/screens/GameClasses.h"
#include "game/screens/MainScreenTesting_test.h"
#include "game/screens/QenMainViewController.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/media/SystemSound.h"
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
using store::SandboxStore;

// Takes its argument by value because Decrypt works in place: the copy is unscrambled and the
// caller's text stays as it was.
std::string plainHints(std::string value) {
    QenData::Decrypt(value);
    return value;
}

// Looks at the view's own hidden flag, not at its parents'. An outlet that is not connected also
// counts as not visible, so a false result does not by itself show that a dialog was closed.
bool visibleHints(const std::weak_ptr<View>& outlet) {
    auto view = outlet.lock();
    return view && !view->isHidden();
}

// An empty outlet is recorded as a failure, but the test goes on and the caller receives null.
// EXPECT is used because gtest's fatal assertions need a function that returns void.
template <typename T>
std::shared_ptr<T> getHints(const std::weak_ptr<T>& outlet) {
    auto view = outlet.lock();
    EXPECT_TRUE(view) << "outlet not connected";
    return view;
}

// Fixture with the real screen in a window. SetUp leaves it with start-up finished, no alert open
// and both helps enabled in the model; the helpers then drive it through storyboard action names,
// as its controls do.
class HelpsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test starts without game files, also when several run in one process.
        fs::remove_all(AppHome::documents());
        Clock::useVirtual();
        setBundleDirectory(QEN_BUNDLE_DIR);
        game::registerClasses();
        // The port and the tutorial mark are set before the screen is created, because showing it
        // sets off the start-up work that SetUp waits for further down.
        mainscreentesting::pointGiftExchangeAt(mainscreentesting::refusingPort());
        mainscreentesting::markTutorialSeen();
        auto& sandbox = SandboxStore::shared();
        sandbox.setMode(SandboxStore::Mode::Approve);
        sandbox.setProductsAnswer(SandboxStore::ProductsAnswer::Answer);
        // Answers from the store take 0.3 s, so a purchase or a product list is not there right
        // after the action that asks for it; tests have to pump the run loop first.
        sandbox.setLatency(0.3);

        auto storyboard = Storyboard::named("Main");
        ASSERT_TRUE(storyboard);
        screen = std::dynamic_pointer_cast<QenMainViewController>(
            storyboard->instantiateInitialViewController());
        ASSERT_TRUE(screen);
        window = std::make_shared<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // An exchange is over once getdailygiftsucc is false again. Alerts raised on the way are
        // closed afterwards, so that lastMessage later finds what the test itself caused.
        pump([&] { return !screen->getdailygiftsucc; });
        settle();
        dismissAlerts();
        d = screen->qend();
        // As after an exchange that switched both helps on.
        d->setHintEnable(true);
        d->setCrazyEnable(true);
    }

    // The window goes first because it holds the screen as its root controller. The model stays
    // alive through `d` until the fixture itself is destroyed.
    void TearDown() override {
        window.reset();
        screen.reset();
    }

    // Runs the main loop until `done` holds and tells whether it did. The limit counts real
    // seconds even though the game's clock is virtual, so a condition that stays false ends in a
    // failed check, not a hang.
    static bool pump(const std::function<bool()>& done, double realSeconds = 10) {
        return RunLoop::main().runUntil(done, realSeconds);
    }
    // The condition becomes true at its fourth check, which gives work already queued on the main
    // loop a few turns to run.
    static void settle() {
        int turns = 0;
        RunLoop::main().runUntil([&] { return ++turns > 3; }, 2.0);
    }
    // Text of the last alert in the visible list, or an empty string when none is up. Close
    // earlier alerts first if the text must belong to a certain action.
    static std::string lastMessage() {
        auto alerts = AlertView::visibleAlerts();
        return alerts.empty() ? "" : alerts.back()->message();
    }
    // Closes alerts by sending a tap to their first button, the same way a player would.
    static void dismissAlerts() {
        for (const auto& alert : AlertView::visibleAlerts())
            alert->buttonAtIndex(0)->sendActionsForEvents(ControlEvent::TouchUpInside);
    }

    // Reads the balance from storage and in yuan, while changeVoucher counts in units of 1,000
    // yuan. The balance in memory can differ while extra cash is being chosen.
    int32_t storedYuan() { return qen::intValue(plainHints(d->readVoucher())); }
    // changeVoucher takes a difference, so the wanted balance is turned into one: 9 units wanted
    // with 0 yuan stored gives +9. A failed ASSERT here leaves the helper, not the calling test.
    void setStoredUnits(int32_t units) {
        ASSERT_TRUE(d->changeVoucher(units - storedYuan() / 1000));
        ASSERT_EQ(storedYuan(), units * 1000);
    }
    // Loads the counters again before reading, so that a check sees the saved count and not what
    // the model held in memory.
    int32_t usage(const std::string& key) {
        d->loadUsage();
        return qen::intValue(d->usage[key]);
    }
    // While it lives, files can be read but no byte can be written to one (the process's file
    // size limit is 0), so the voucher balance reads but cannot be stored.
    class WritesFail {
      public:
        // The limit belongs to the whole process, so any file written while the object lives is
        // affected, snapshots included. Keep its scope down to the one action under test.
        WritesFail() {
            ::getrlimit(RLIMIT_FSIZE, &saved_);
            // Must come before the limit is lowered: by default SIGXFSZ ends the process at the
            // first write beyond the limit. Ignored, it lets the write fail with an error that the
            // game can handle.
            previous_ = std::signal(SIGXFSZ, SIG_IGN);
            rlimit none = saved_;
            // Lowers the soft limit and leaves the hard one alone; an unprivileged process may
            // raise the soft limit again up to the hard one, which the destructor needs.
            none.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &none);
        }
        // Undoes the constructor in reverse: the limit is raised first, so there is no moment with
        // a limit of 0 and the default signal action.
        ~WritesFail() {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, previous_);
        }

      private:
        rlimit saved_{};
        void (*previous_)(int) = nullptr;
    };
    // The sound played last since the list was cleared, or 0 when there was none. Tests clear the
    // list just before the action so that older sounds cannot match.
    static uint32_t lastSound() {
        const auto sounds = media::playedSounds();
        return sounds.empty() ? 0 : sounds.back();
    }

    // A game in its last week with the offer of more time up.
    void offerMoreTimeInTheLastWeek() {
        d->newGame();
        // Sets the current week to the last one, 52 in a new game, so that the offer is due.
        QenData::storeInt(d->curdate, QenData::readInt(d->datelimit));
        screen->refreshData();
        // Comes after refreshData because a redraw hides the panels that the game status does not
        // keep open, and the offer could be among them.
        screen->showMoreTime();
        ASSERT_TRUE(visibleHints(screen->dialogmoretime));
    }

    // The shop opens when the product list has arrived, not on the tap, so the loop has to run
    // until the dialog shows.
    void waitForShop() {
        ASSERT_TRUE(pump([&] { return visibleHints(screen->dialogbuyv); }));
    }
    // Buys the first pack (100 units) in the open shop and waits for the store.
    void buyFirstPack() {
        screen->sendAction("dialogbuyv_v10:", nullptr);
        // The activity indicator stays up while the store is working, so its disappearance marks
        // the end of the purchase. The pack adds 100,000 yuan: 49,000 becomes 149,000.
        ASSERT_TRUE(pump([&] { return !visibleHints(screen->activityindicator); }));
        dismissAlerts();
    }

    // Lets queued work run first so that the picture shows the finished state. The temporary
    // folder gets a copy in any case; an empty QEN_SNAPSHOT_DIR counts as unset.
    void snapshot(const std::string& name) {
        settle();
        std::vector<fs::path> dirs = {AppHome::temporary()};
        if (const char* wanted = std::getenv("QEN_SNAPSHOT_DIR"); wanted && *wanted)
            dirs.emplace_back(wanted);
        for (const auto& dir : dirs) {
            fs::create_directories(dir);
            ASSERT_TRUE(window->snapshotPNG(dir / (name + ".png")));
        }
    }

    std::shared_ptr<QenMainViewController> screen;
    std::shared_ptr<Window> window;
    // The screen's own model, not a copy. A change made through it reaches the board with the next
    // refreshData.
    std::shared_ptr<QenData> d;
};

// ---- More time ----

TEST_F(HelpsTest, FiftyThousandBuysFiveWeeksAndGivesTheBoardBack) {
    // 50 units are 50,000 yuan, exactly the price of the offer, so the purchase must succeed and
    // leave 0. The next test covers one unit less.
    setStoredUnits(50);
    offerMoreTimeInTheLastWeek();
    EXPECT_EQ(getHints(screen->dialogmoretime_note)->text(), "买房代金券余额： 50000");
    EXPECT_EQ(getHints(screen->dialogmoretime_note)->font().size, 14);
    EXPECT_EQ(getHints(screen->dialogmoretime_note1)->font().size, 15);
    EXPECT_EQ(getHints(screen->dialogmoretime_note2)->font().size, 12);
    EXPECT_FALSE(getHints(screen->bnewgame)->isEnabled());
    // A blink is an animation stored under the key "opacity". This button fades to 0.6, unlike the
    // hint marks on the board, which fade to 0.2.
    const auto blink = getHints(screen->dialogmoretime_ok)->animationForKey("opacity");
    ASSERT_TRUE(blink);
    EXPECT_DOUBLE_EQ(*blink->toValue, 0.6);
    snapshot("more-time-offer");

    media::clearPlayedSounds();
    screen->sendAction("dialogmoretime_ok:", nullptr);
    EXPECT_EQ(lastSound(), d->sid_button);
    EXPECT_FALSE(visibleHints(screen->dialogmoretime));
    EXPECT_EQ(storedYuan(), 0);
    // Five weeks on top of 52 give 57, and one of the five grants is used up. The date label below
    // shows the new limit, so the board was redrawn as well.
    EXPECT_EQ(QenData::readInt(d->datelimit), 57);
    EXPECT_EQ(QenData::readInt(d->moretimecount), 4);
    EXPECT_EQ(usage("moretime"), 1);
    EXPECT_EQ(getHints(screen->tdate)->text(), "52/57周");
    for (const auto* outlet :
         {&screen->bhelp, &screen->bnewgame, &screen->brecord, &screen->market1, &screen->bbank})
        EXPECT_TRUE(getHints(*outlet)->isEnabled());
}

// Follows the way through the shop and back twice, first by confirming with too small a balance,
// then by the offer's own shop button.
TEST_F(HelpsTest, ShortOfVouchersTheOfferLeadsToTheShopAndComesBackWhenItCloses) {
    setStoredUnits(49);
    offerMoreTimeInTheLastWeek();
    screen->sendAction("dialogmoretime_ok:", nullptr);
    EXPECT_EQ(lastMessage(), "你的买房代金券余额不足");
    EXPECT_FALSE(visibleHints(screen->dialogmoretime));
    EXPECT_EQ(QenData::readInt(d->datelimit), 52) << "nothing bought";
    EXPECT_EQ(storedYuan(), 49000);
    // The trigger tells the shop where to return when it closes; 2 stands for this offer. The
    // once-a-week flag must be cleared as well, or showMoreTime would refuse to open it again.
    EXPECT_EQ(screen->buyvtriger, 2);
    EXPECT_FALSE(d->alreadyaskmoretime) << "the offer is armed again";
    dismissAlerts();
    waitForShop();
    buyFirstPack();
    screen->sendAction("dialogbuyv_close:", nullptr);
    ASSERT_TRUE(visibleHints(screen->dialogmoretime));
    EXPECT_EQ(getHints(screen->dialogmoretime_note)->text(), "买房代金券余额： 149000");
    screen->sendAction("dialogmoretime_ok:", nullptr);
    EXPECT_EQ(QenData::readInt(d->datelimit), 57);
    // 49 units plus the pack of 100, less the price of 50, leave 99 units.
    EXPECT_EQ(storedYuan(), 99000);

    // The shop button of the offer goes the same way.
    d->alreadyaskmoretime = false;
    // Needs the flag cleared by hand on the line above, since this week's offer has already been
    // made.
    screen->showMoreTime();
    media::clearPlayedSounds();
    screen->sendAction("dialogmoretime_addvoucher:", nullptr);
    // Checks the first sound since the clear, the one that belongs to the tap, whatever is played
    // after it.
    EXPECT_EQ(media::playedSounds().front(), d->sid_inccash);
    EXPECT_FALSE(visibleHints(screen->dialogmoretime));
    waitForShop();
    screen->sendAction("dialogbuyv_close:", nullptr);
    EXPECT_TRUE(visibleHints(screen->dialogmoretime));
    // Both trips to the shop from this offer are counted, the one after the short balance and the
    // one by the button.
    EXPECT_EQ(usage("way2click"), 2);
}

TEST_F(HelpsTest, TheOfferIsMadeOnceAWeekAndAtMostFiveTimesAGame) {
    // A balance far above five times the price, so that what stops the sixth offer is the number
    // of grants and not the money.
    setStoredUnits(1000);
    offerMoreTimeInTheLastWeek();
    screen->sendAction("dialogmoretime_close:", nullptr);
    EXPECT_FALSE(visibleHints(screen->dialogmoretime));
    EXPECT_TRUE(getHints(screen->bnewgame)->isEnabled());
    screen->showMoreTime();
    EXPECT_FALSE(visibleHints(screen->dialogmoretime)) << "declined this week";

    for (int grant = 1; grant <= 5; ++grant) {
        d->alreadyaskmoretime = false;  // a new week
        screen->showMoreTime();
        ASSERT_TRUE(visibleHints(screen->dialogmoretime)) << grant;
        // The label shows the grants left before this one is taken: 5 at the first offer, 1 at the
        // fifth.
        EXPECT_EQ(getHints(screen->dialogmoretime_noteleft)->text(),
                  "剩余加时机会： " + std::to_string(6 - grant) + "次");
        screen->sendAction("dialogmoretime_ok:", nullptr);
    }
    // Five grants of five weeks take the limit from 52 to 77, and five times 50,000 yuan take the
    // balance from 1,000,000 to 750,000.
    EXPECT_EQ(QenData::readInt(d->datelimit), 77);
    EXPECT_EQ(storedYuan(), 750000);
    d->alreadyaskmoretime = false;
    screen->showMoreTime();
    EXPECT_FALSE(visibleHints(screen->dialogmoretime)) << "no grants left";
}

TEST_F(HelpsTest, WeeksWhosePriceCannotBeStoredAreNotGranted) {
    // 60 units cover the price of 50, so the failed write is the one reason left for refusing. The
    // price has to be stored before weeks are granted; otherwise they would be free.
    setStoredUnits(60);
    offerMoreTimeInTheLastWeek();
    media::clearPlayedSounds();
    {
        WritesFail writesFail;
        screen->sendAction("dialogmoretime_ok:", nullptr);
    }
    EXPECT_EQ(storedYuan(), 60000);
    EXPECT_EQ(lastSound(), d->sid_error);
    EXPECT_EQ(QenData::readInt(d->datelimit), 52);
    // Still five: a failed payment must not use up a grant or be counted as a sale, though the
    // offer does close.
    EXPECT_EQ(QenData::readInt(d->moretimecount), 5);
    EXPECT_EQ(usage("moretime"), 0);
    EXPECT_FALSE(visibleHints(screen->dialogmoretime));
}

// ---- Hint marks ----

// The board a hint case starts from: a running game with hints on, the five market slots
// holding the first five goods at their average prices, an empty warehouse, full health and
// little money.
class HintMarkTest : public HelpsTest {
  protected:
    // The base SetUp has to run first, because resetBoard works on the model that it fetches from
    // the screen.
    void SetUp() override {
        HelpsTest::SetUp();
        resetBoard();
    }

    // Builds a board on which no sale, house, treatment or bargain is due, so a hint falls back to
    // a market button. Each case then changes just the values it is about.
    void resetBoard() {
        d->newGame();
        d->hinton = true;
        for (size_t k = 0; k < 5; ++k) {
            d->goodsnamem[k] = d->goodsname[k];
            d->goodsimgm[k] = d->goodsimg[k];
            // Copies the average as the model holds it, without readInt and storeInt. At its
            // average price a good is neither a bargain nor, with the warehouse empty, something
            // to sell.
            d->goodspricem[k] = d->goodspriceavg[k];
            d->goodsnamew[k] = "";
        }
        // 1,000 yuan pays for one of each of the first four goods, at up to 720, but not for the
        // fifth at 1,500.
        QenData::storeMoney(d->cash, 1000);
    }

    // Slots count from 0 here while button names count from 1: slot 3 is bmslot4.
    void market(size_t slot, int32_t price) { QenData::storeInt(d->goodspricem[slot], price); }
    // Puts one unit into the slot with the price paid for it, which is what a rise is measured
    // against. The picture is looked up by the name of the goods.
    void warehouse(size_t slot, const std::string& goods, int32_t paid) {
        d->goodsnamew[slot] = goods;
        QenData::storeInt(d->goodspricew[slot], paid);
        QenData::storeInt(d->goodsnbrw[slot], 1);
        for (size_t g = 0; g < d->goodsname.size(); ++g)
            if (d->goodsname[g] == goods) d->goodsimgw[slot] = d->goodsimg[g];
    }

    // The names of the buttons that blink.
    std::vector<std::string> marked() {
        // Collects every blinking button, not just the first, so that a second mark left over from
        // an earlier redraw shows up as an extra name.
        auto& s = *screen;
        std::vector<std::pair<std::string, const std::weak_ptr<Button>*>> buttons = {
            {"bhospital", &s.bhospital},
            {"bhouseseller", &s.bhouseseller},
            {"market1", &s.market1},
            {"market2", &s.market2},
            {"market3", &s.market3}};
        for (int i = 0; i < 5; ++i) {
            buttons.emplace_back("bmslot" + std::to_string(i + 1), &s.bmslot[i]);
            buttons.emplace_back("bwslot" + std::to_string(i + 1), &s.bwslot[i]);
        }
        std::vector<std::string> names;
        for (const auto& [name, outlet] : buttons) {
            const auto blink = getHints(*outlet)->animationForKey("opacity");
            if (!blink) continue;
            names.push_back(name);
            // The end value is optional and is compared without unwrapping it, so a blink that
            // lacks one fails the check.
            EXPECT_EQ(blink->toValue, 0.2) << name;
            EXPECT_DOUBLE_EQ(blink->duration, 0.3) << name;
            EXPECT_TRUE(blink->autoreverses) << name;
        }
        return names;
    }
    using Names = std::vector<std::string>;
    // The market is drawn at random, so a case can ask for exactly one market button but not for a
    // certain one.
    static bool isMarket(const Names& names) {
        return names.size() == 1 && names[0].rfind("market", 0) == 0;
    }
};

TEST_F(HintMarkTest, TheFirstRuleThatAppliesMarksExactlyOneButton) {
    // Goods 0..4 average 90, 170, 380, 720 and 1500 yuan.
    struct Case {
        const char* what;
        std::function<void()> set;
        Names expected;  // empty: a market button
    };
    // Read once before the cases run and captured by value. The cases reset the board first, so
    // they count on newGame giving this house the same price.
    const int64_t house = QenData::readMoney(d->housepricec[0]);
    const Case cases[] = {
        {"a rise of exactly 20% sells",
         [this] {
             // Bought at 100 and now worth 120, a rise of exactly 20%, which is enough. The next
             // case stops at 119.
             warehouse(0, "转基因豆", 100);
             market(0, 120);
         },
         {"bwslot1"}},
        {"a rise of 19% does not",
         [this] {
             warehouse(0, "转基因豆", 100);
             market(0, 119);
         },
         {}},
        {"a sale at exactly 0.8 of the average is not marked",
         [this] {
             // 136 is 0.8 of the average of 170. The rise over 100 is 36%, so it is the low price
             // against the average that prevents the mark.
             warehouse(0, "饲料肉鸡", 100);
             market(1, 136);
         },
         {}},
        {"goods this market does not trade are passed over",
         [this] {
             // The first slot holds goods that none of the five market slots offers, so there is
             // no price to sell at. The second rises from 100 to 150, and 150 is about 0.88 of its
             // average.
             warehouse(0, "国产汽车", 10);
             warehouse(1, "饲料肉鸡", 100);
             market(1, 150);
         },
         {"bwslot2"}},
        {"the cheapest house when cash and deposit reach its price",
         [this, house] {
             // Cash and deposit add up to exactly the price; neither would reach it alone.
             QenData::storeMoney(d->cash, house - 100);
             QenData::storeMoney(d->deposit, 100);
         },
         {"bhouseseller"}},
        {"not a yuan short of it", [this, house] { QenData::storeMoney(d->cash, house - 1); }, {}},
        {"the hospital when the fee can be paid",
         [this] {
             // Six health points are missing at 5,000 yuan each, so the fee is 30,000. The next
             // case is one yuan short.
             QenData::storeInt(d->health, 94);
             QenData::storeMoney(d->cash, 30000);
         },
         {"bhospital"}},
        {"not when it cannot",
         [this] {
             QenData::storeInt(d->health, 94);
             QenData::storeMoney(d->cash, 29999);
         },
         {}},
        {"the deepest bargain below 0.8 of the average",
         [this] {
             // 119 of 170 is 0.7 and 360 of 720 is 0.5. Both are below 0.8 and within the 1,000
             // yuan of cash, so the lower ratio decides, not the lower price.
             market(1, 119);  // 0.7
             market(3, 360);  // 0.5
         },
         {"bmslot4"}},
        {"of equal bargains the first",
         [this] {
             // 190 of 380 and 360 of 720 are both 0.5; the tie goes to the lower slot.
             market(2, 190);  // 0.5
             market(3, 360);  // 0.5
         },
         {"bmslot3"}},
        {"exactly 0.8 of the average is no bargain", [this] { market(0, 72); }, {}},
        {"a bargain the player cannot pay for", [this] { market(4, 1100); }, {}},
        {"a bargain with a full warehouse",
         [this] {
             // 10 yuan against an average of 90 is a deep bargain that can be paid for, but with
             // no space available it must not be recommended.
             market(0, 10);
             QenData::storeInt(d->wavailable, 0);
         },
         {}},
    };
    for (const auto& c : cases) {
        // Needed before every case, since a case sets only a few values and would otherwise
        // inherit the rest from the one before.
        resetBoard();
        c.set();
        screen->refreshData();
        const Names names = marked();
        if (c.expected.empty())
            EXPECT_TRUE(isMarket(names)) << c.what << ": " << testing::PrintToString(names);
        else
            EXPECT_EQ(names, c.expected) << c.what;
    }
}

TEST_F(HintMarkTest, TheMarketDrawnIsAnEnabledOneAndNoneIsMarkedWithoutHintsOrAGame) {
    // The player stands in market 2; many redraws never mark it.
    screen->setMarket(2);
    getHints(screen->market2)->setEnabled(false);
    bool sawOne = false, sawThree = false;
    // If both open markets are equally likely, 40 draws miss one of them about once in 550 billion
    // runs, so the check below does not fail by chance.
    for (int i = 0; i < 40; ++i) {
        screen->refreshData();
        const Names names = marked();
        // Must be fatal: names[0] on the next line would read past the end of an empty list.
        ASSERT_TRUE(isMarket(names));
        EXPECT_NE(names[0], "market2");
        sawOne = sawOne || names[0] == "market1";
        sawThree = sawThree || names[0] == "market3";
    }
    EXPECT_TRUE(sawOne && sawThree);

    // No market open to move to: nothing to draw from, and the redraw ends.
    for (const auto* outlet : {&screen->market1, &screen->market2, &screen->market3})
        getHints(*outlet)->setEnabled(false);
    // Calls showHint directly because refreshData would first set the buttons again and could
    // reopen a market. The empty result also shows that the previous mark was stopped.
    screen->showHint();
    EXPECT_TRUE(marked().empty());

    d->hinton = false;
    screen->refreshData();
    EXPECT_TRUE(marked().empty()) << "hints off";
    d->hinton = true;
    d->gamestatus = 2;
    screen->refreshData();
    EXPECT_TRUE(marked().empty()) << "no game running";
}

// ---- Hint mode and crazy mode in the start dialog ----

TEST_F(HelpsTest, SwitchingHintsOnSpendsAUseOnlyWhenTheGameStarts) {
    // Two uses, so that the count can show when one is spent: it stays at 2 through the switching
    // and drops to 1 at the start of the game.
    d->changeHintLeft(2);
    screen->sendAction("newGame:", nullptr);
    ASSERT_TRUE(visibleHints(screen->dialogstart));
    EXPECT_TRUE(visibleHints(screen->dialogstart_hint));
    EXPECT_EQ(getHints(screen->dialogstart_hint)->imageForState(ControlState::Normal),
              imageNamed("btn_hintoff"));

    media::clearPlayedSounds();
    screen->sendAction("bHint:", nullptr);
    EXPECT_EQ(lastSound(), d->sid_button);
    EXPECT_TRUE(d->hinton);
    EXPECT_TRUE(d->readHintStatus());
    EXPECT_EQ(getHints(screen->dialogstart_hint)->imageForState(ControlState::Normal),
              imageNamed("btn_hinton"));
    EXPECT_EQ(d->readHintLeft(), 2);
    snapshot("start-dialog-hint-on");
    screen->sendAction("bHint:", nullptr);
    EXPECT_FALSE(d->hinton);
    EXPECT_FALSE(d->readHintStatus());
    EXPECT_EQ(getHints(screen->dialogstart_hint)->imageForState(ControlState::Normal),
              imageNamed("btn_hintoff"));
    // Switched on again, because the game is to start with hints on after the previous tap turned
    // them off.
    screen->sendAction("bHint:", nullptr);

    screen->sendAction("dialogstart_ok:", nullptr);
    EXPECT_EQ(d->readHintLeft(), 1);
    ASSERT_TRUE(visibleHints(screen->dialoghint));
    EXPECT_TRUE(visibleHints(screen->dialogdiary)) << "the notice stands over the opening diary";
    EXPECT_EQ(getHints(screen->dialoghint_timeleft)->text(), "提示模式已开启");
    EXPECT_EQ(getHints(screen->dialoghint_timeleft)->font().size, 16);
    EXPECT_EQ(getHints(screen->dialoghint_note)->text(),
              "    在提示模式中， 你可以遵循闪动按钮的提示进行买卖操作。\n"
              "    价格是游戏的关键， 你要尽量在提示模式的帮助下， 摸清货物价格的变动区间。");
    EXPECT_EQ(getHints(screen->dialoghint_note)->font().size, 15);
    snapshot("hint-notice");

    // A tap does not close the diary under the notice; the notice's own button does.
    screen->dismissKeyboard();
    // The tap handler leaves the diary open while the notice covers it; once the notice is closed,
    // the same call closes the diary.
    EXPECT_TRUE(visibleHints(screen->dialogdiary));
    screen->sendAction("dialoghint_close:", nullptr);
    EXPECT_FALSE(visibleHints(screen->dialoghint));
    screen->dismissKeyboard();
    EXPECT_FALSE(visibleHints(screen->dialogdiary));
    EXPECT_EQ(getHints(screen->dialogstart_hint)->imageForState(ControlState::Normal),
              imageNamed("btn_hinton"));

    // The game runs in hint mode: the redraw marks one button of the board.
    auto& s = *screen;
    // The same fifteen buttons that HintMarkTest looks at, listed here because this test uses the
    // plain fixture. Exactly one of them may blink.
    std::vector<const std::weak_ptr<Button>*> buttons = {&s.market1, &s.market2, &s.market3,
                                                         &s.bhospital, &s.bhouseseller};
    for (int i = 0; i < 5; ++i) {
        buttons.push_back(&s.bmslot[i]);
        buttons.push_back(&s.bwslot[i]);
    }
    int blinking = 0;
    for (const auto* button : buttons)
        if (getHints(*button)->animationForKey("opacity")) ++blinking;
    EXPECT_EQ(blinking, 1);
    Clock::advance(0.3);  // the mark at its faintest
    snapshot("hint-mark");
}

TEST_F(HelpsTest, WithoutHintUsesTheSwitchOffersOneForTenThousand) {
    struct Case {
        int32_t units;
        bool bought;
    };
    // Both rounds run on the same screen, so the first must undo its game before the second
    // starts. 10 units are exactly the price of 10,000 yuan; 9 are one short.
    for (const Case c : {Case{10, true}, Case{9, false}}) {
        SCOPED_TRACE(c.units);
        setStoredUnits(c.units);
        screen->sendAction("newGame:", nullptr);
        // Holds in the second round too, because starting the first round's game spent the use it
        // had bought.
        ASSERT_EQ(d->readHintLeft(), 0);
        screen->sendAction("bHint:", nullptr);
        EXPECT_FALSE(d->hinton);
        ASSERT_TRUE(visibleHints(screen->dialogaskhint));
        EXPECT_FALSE(visibleHints(screen->dialogstart));
        EXPECT_EQ(getHints(screen->dialogaskhint_note)->text(),
                  "    提示模式可以帮助你摸清货物价格的变动区间， 但要消耗1万买房代金券， "
                  "确定要开启吗？");
        EXPECT_EQ(getHints(screen->dialogaskhint_note)->font().size, 15);
        EXPECT_EQ(getHints(screen->dialogaskhint_notev)->text(),
                  "买房代金券余额： " + std::to_string(c.units * 1000));
        EXPECT_EQ(getHints(screen->dialogaskhint_notev)->font().size, 14);
        if (c.bought) snapshot("ask-hint");

        screen->sendAction("dialogaskhint_ok:", nullptr);
        EXPECT_FALSE(visibleHints(screen->dialogaskhint));
        if (c.bought) {
            EXPECT_EQ(storedYuan(), 0);
            EXPECT_EQ(d->readHintLeft(), 1);
            EXPECT_TRUE(d->hinton);
            EXPECT_TRUE(d->readHintStatus());
            ASSERT_TRUE(visibleHints(screen->dialogstart)) << "back to the start dialog";
            EXPECT_EQ(getHints(screen->dialogstart_hint)->imageForState(ControlState::Normal),
                      imageNamed("btn_hinton"));
            // Spent again at the start: the game runs with hints and no use is left.
            screen->sendAction("dialogstart_ok:", nullptr);
            EXPECT_EQ(d->readHintLeft(), 0);
            EXPECT_TRUE(visibleHints(screen->dialoghint));
            screen->sendAction("dialoghint_close:", nullptr);
            screen->dismissDiary();
            d->gameOver();
            // With the game over, the next newGame opens the start dialog and not the end-game
            // dialog. Hint mode is then switched off as well, since otherwise the next tap on
            // bHint would turn it off and make no offer.
            screen->refreshData();
            d->setHint(false);
        } else {
            EXPECT_EQ(lastMessage(), "你的买房代金券余额不足");
            EXPECT_EQ(d->readHintLeft(), 0);
            // 3 sends the player back to the hint offer when the shop closes.
            EXPECT_EQ(screen->buyvtriger, 3);
            dismissAlerts();
            waitForShop();
            buyFirstPack();
            EXPECT_EQ(usage("way3buy"), 1);
            screen->sendAction("dialogbuyv_close:", nullptr);
            ASSERT_TRUE(visibleHints(screen->dialogaskhint)) << "back to the offer";
            // 9 units plus the pack of 100. Cancelling the offer afterwards must leave this
            // balance untouched.
            EXPECT_EQ(getHints(screen->dialogaskhint_notev)->text(), "买房代金券余额： 109000");
            screen->sendAction("dialogaskhint_cancel:", nullptr);
            EXPECT_FALSE(visibleHints(screen->dialogaskhint));
            EXPECT_TRUE(visibleHints(screen->dialogstart));
            EXPECT_FALSE(d->hinton);
            EXPECT_EQ(storedYuan(), 109000);
        }
    }
}

TEST_F(HelpsTest, AHintUseWhosePriceCannotBeStoredIsNotGranted) {
    // 20 units are twice the price, so the failed write is what stops the purchase. No use may be
    // granted and hint mode must stay off, yet the player still gets back to the start dialog.
    setStoredUnits(20);
    screen->sendAction("newGame:", nullptr);
    screen->sendAction("bHint:", nullptr);
    ASSERT_TRUE(visibleHints(screen->dialogaskhint));
    media::clearPlayedSounds();
    {
        WritesFail writesFail;
        screen->sendAction("dialogaskhint_ok:", nullptr);
    }
    EXPECT_EQ(storedYuan(), 20000);
    EXPECT_EQ(lastSound(), d->sid_error);
    EXPECT_EQ(d->readHintLeft(), 0);
    EXPECT_FALSE(d->hinton);
    EXPECT_FALSE(d->readHintStatus());
    EXPECT_FALSE(visibleHints(screen->dialogaskhint));
    EXPECT_TRUE(visibleHints(screen->dialogstart));
}

TEST_F(HelpsTest, CrazyModeIsConfirmedAnnouncedAndSwitchedOffAtOnce) {
    screen->sendAction("newGame:", nullptr);
    screen->sendAction("bCrazy:", nullptr);
    ASSERT_TRUE(visibleHints(screen->dialogaskcrazy));
    EXPECT_FALSE(visibleHints(screen->dialogstart));
    EXPECT_EQ(getHints(screen->dialogaskcrazy_note)->text(),
              "    在疯狂模式下， 成功买房能得到更多的买房代金券， 但游戏过程中会弹出很多广告！ "
              "确定开启吗？");
    EXPECT_EQ(getHints(screen->dialogaskcrazy_note)->font().size, 15);
    snapshot("ask-crazy");
    // Declining comes first, to show that the tap on bCrazy alone changes nothing and that the
    // start dialog returns.
    screen->sendAction("dialogaskcrazy_cancel:", nullptr);
    EXPECT_FALSE(visibleHints(screen->dialogaskcrazy));
    EXPECT_TRUE(visibleHints(screen->dialogstart));
    EXPECT_FALSE(d->crazyon);

    screen->sendAction("bCrazy:", nullptr);
    screen->sendAction("dialogaskcrazy_ok:", nullptr);
    EXPECT_TRUE(d->crazyon);
    EXPECT_TRUE(visibleHints(screen->dialogstart));
    EXPECT_EQ(getHints(screen->dialogstart_crazy)->imageForState(ControlState::Normal),
              imageNamed("btn_crazyon"));

    screen->sendAction("dialogstart_ok:", nullptr);
    ASSERT_TRUE(visibleHints(screen->dialoghint));
    // Hint and crazy notices share this dialog, so its title tells which of the two is up.
    EXPECT_EQ(getHints(screen->dialoghint_timeleft)->text(), "疯狂模式已开启");
    EXPECT_EQ(
        getHints(screen->dialoghint_note)->text(),
        "    在疯狂模式中， 成功买房能得到更多买房代金券， 但游戏过程中会有较多广告。详情如下：\n"
        "    1、首次购买奖励翻倍；\n"
        "    2、非首次购买也能得到首次购买奖励。");
    EXPECT_EQ(getHints(screen->dialoghint_note)->font().size, 15);
    EXPECT_EQ(usage("crazy"), 1);
    snapshot("crazy-notice");
    screen->sendAction("dialoghint_close:", nullptr);
    screen->dismissDiary();

    // Next game: the switch goes off without a question.
    screen->sendAction("newGame:", nullptr);
    // A game is still running, so the first newGame asks whether to end it. Confirming that lets
    // the second one open the start dialog.
    screen->sendAction("dialogend_ok:", nullptr);
    screen->sendAction("newGame:", nullptr);
    EXPECT_TRUE(d->crazyon) << "kept across games";
    screen->sendAction("bCrazy:", nullptr);
    EXPECT_FALSE(d->crazyon);
    EXPECT_FALSE(visibleHints(screen->dialogaskcrazy));
    EXPECT_EQ(getHints(screen->dialogstart_crazy)->imageForState(ControlState::Normal),
              imageNamed("btn_crazyoff"));
}

}  // namespace
