// The main screen's buy and sell dialogs and their number entry, on the real storyboard: what
// each slot proposes, how each refusal of the model reads and sounds, what a trade leaves in the
// model, and the digits-only fields that lift the screen while edited.
//
// Snapshots of the dialogs go to the test's temporary folder, and to QEN_SNAPSHOT_DIR when set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/model/QenData.h"
#include "game/screens/GameClasses.h"
#include "game/screens/MainScreenTesting_test.h"
#include "game/screens/QenMainViewController.h"
#include "game/screens/QenRecordViewController.h"
#include "game/screens/ScreenTesting_test.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace {

using namespace platform;
using namespace platform::ui;
namespace fs = std::filesystem;

// True when the outlet still points to a live view whose own hidden flag is clear. Parents are not
// checked, so a panel inside a hidden container still counts as visible, which is why the tests
// check dialogfunc and the dialog separately.
bool visibleTrade(const std::weak_ptr<View>& outlet) {
    auto view = outlet.lock();
    return view && !view->isHidden();
}

// Turns a weak outlet into a usable pointer. It uses EXPECT because gtest's ASSERT macros need a
// function returning void, so an expired outlet is reported as a failure and null is still
// returned.
template <typename T>
std::shared_ptr<T> getTrade(const std::weak_ptr<T>& outlet) {
    auto view = outlet.lock();
    EXPECT_TRUE(view) << "outlet not connected";
    return view;
}

// Gives each test a screen in a window, the screen's own model and a market with fixed prices. The
// members are public because the refusal cases hold lambdas that work through a TradeTest
// reference, and protected members could not be reached that way from the classes TEST_F derives.
class TradeTest : public ::testing::Test {
  public:
    // Tests with a table of cases call this again for each case, so it must build everything
    // afresh: the old screen, window and model pointers are simply replaced. The global setup
    // (clock, bundle folder, class registration, tutorial mark, gift address) comes before the
    // storyboard creates the screen.
    void SetUp() override {
        Clock::useVirtual();
        setBundleDirectory(QEN_BUNDLE_DIR);
        game::registerClasses();
        mainscreentesting::markTutorialSeen();
        mainscreentesting::pointGiftExchangeAt(mainscreentesting::refusingPort());
        auto storyboard = Storyboard::named("Main");
        ASSERT_TRUE(storyboard);
        screen = std::dynamic_pointer_cast<QenMainViewController>(
            storyboard->instantiateInitialViewController());
        ASSERT_TRUE(screen);
        window = std::make_shared<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        settle();
        // The screen's own model, with its sounds loaded; a game under way with a known market.
        d = screen->qend();
        ASSERT_TRUE(d);
        // A new game comes first, so that the market and cash written below replace whatever it
        // set up.
        d->newGame();
        // Slot s sells kinds()[s] at 100 * (s + 1), so the prices run 100, 200, 300, 400, 500.
        // Most of the sums expected in the tests follow from these prices and the 10000 in cash.
        for (int s = 0; s < 5; ++s)
            putInMarket(s, kinds()[s], 100 * (s + 1));
        QenData::storeMoney(d->cash, 10000);
        // The slots and the cash were written straight into the model, so the board has to be told
        // to redraw from it.
        screen->refreshData();
        // Comes last, so that the sounds a test sees are the ones its own actions caused.
        media::clearPlayedSounds();
    }

    // Resetting an empty pointer does nothing, so a test may call this at the end of each case and
    // gtest can still call it once more after the test.
    void TearDown() override {
        window.reset();
        screen.reset();
    }

    // The condition turns true the fourth time the loop evaluates it, which gives queued work a
    // few turns to run before the test looks at the result.
    static void settle() {
        int turns = 0;
        RunLoop::main().runUntil([&] { return ++turns > 3; }, 2.0);
    }

    // Five kinds of goods of the game, the two that cost reputation among them.
    std::vector<std::string> kinds() const {
        // Places 0 and 1 are fixed, then names are taken from the model's list in order, without
        // repeats, until there are seven. SetUp puts places 0 to 4 on the market, so places 5 and
        // 6 are goods this market does not trade, which the refusal tests rely on.
        std::vector<std::string> names = {"地沟油", "肾牌手机"};
        for (const auto& name : d->goodsname)
            if (names.size() < 7 && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        return names;
    }

    // The index found in goodsname is also valid in goodsimg, since the two lists run in parallel.
    // An unknown name is reported as a failure with the name in the message.
    size_t kindIndex(const std::string& name) const {
        auto it = std::find(d->goodsname.begin(), d->goodsname.end(), name);
        EXPECT_NE(it, d->goodsname.end()) << name;
        return static_cast<size_t>(it - d->goodsname.begin());
    }

    // Name, picture and price of a slot live in separate arrays and have to be written together.
    // The price goes through storeInt because the model keeps its numbers in an encoded form.
    void putInMarket(int slot, const std::string& name, int32_t price) {
        const size_t k = kindIndex(name);
        d->goodsnamem[slot] = name;
        d->goodsimgm[slot] = d->goodsimg[k];
        QenData::storeInt(d->goodspricem[slot], price);
    }

    // Also takes the held units out of the free space, so stock and free space still add up to the
    // capacity: 10 units put into the empty warehouse of 100 leave 90 free. What the slot held
    // before is not given back, so use it on an empty slot.
    void putInWarehouse(int slot, const std::string& name, int32_t held, int32_t paid) {
        const size_t k = kindIndex(name);
        d->goodsnamew[slot] = name;
        d->goodsimgw[slot] = d->goodsimg[k];
        QenData::storeInt(d->goodsnbrw[slot], held);
        QenData::storeInt(d->goodspricew[slot], paid);
        QenData::storeInt(d->wavailable, QenData::readInt(d->wavailable) - held);
    }

    // The warehouse's counts, plain (each read scrambles the stored text anew).
    std::vector<int32_t> heldCounts() const {
        std::vector<int32_t> counts;
        // Each text is copied because reading rewrites it, and this method is const. An empty text
        // is an unused slot and counts as 0.
        for (std::string count : d->goodsnbrw)
            counts.push_back(count.empty() ? 0 : QenData::readInt(count));
        return counts;
    }

    // Types `text` into a field as the keyboard would: a tap on it first, then the keys.
    static void type(const std::shared_ptr<TextField>& field, const std::string& text) {
        // Ending a running edit first makes the next line start a new one, and a new edit blanks
        // the field. Without this, typing into a field that already has the focus would add to the
        // old digits.
        if (field->isFirstResponder()) field->resignFirstResponder();
        ASSERT_TRUE(field->becomeFirstResponder());
        field->insertText(text);
    }

    // Lets pending work finish before drawing. Inside the tests this name hides the free function
    // platform::ui::snapshot, which is why they call that one with its full name.
    void snapshot(const std::string& name) {
        settle();
        screentesting::writeWindowSnapshot(*window, name);
    }

    std::shared_ptr<QenMainViewController> screen;
    // The same object the screen uses, so a test can change the model behind an open dialog and
    // read back what a trade did.
    std::shared_ptr<QenData> d;
    std::shared_ptr<Window> window;
};

// Follows the proposal through both of its limits, money and then space, and checks that
// cancelling closes the dialog together with dialogfunc behind it.
TEST_F(TradeTest, AMarketSlotOpensTheBuyDialogWithTheMostThePlayerCanBuy) {
    auto& s = *screen;
    // The other panels are shown first, so that finding them hidden afterwards proves that opening
    // the buy dialog closed them.
    for (const auto* panel :
         {&s.dialogsell, &s.dialogevent, &s.dialogbank, &s.dialoghospital, &s.dialogagent})
        getTrade(*panel)->setHidden(false);

    s.sendAction("mslot3:", nullptr);  // 300 yuan each: 10000 buys 33 of the 100 free units
    // The action names count slots from 1 and the model counts from 0, so mslot3 selects 2.
    EXPECT_EQ(d->selgoodsm, 2);
    EXPECT_TRUE(visibleTrade(s.dialogfunc));
    EXPECT_TRUE(visibleTrade(s.dialogbuy));
    for (const auto* panel :
         {&s.dialogsell, &s.dialogevent, &s.dialogbank, &s.dialoghospital, &s.dialogagent})
        EXPECT_FALSE(visibleTrade(*panel));
    auto note = getTrade(s.dialogbuy_note);
    EXPECT_EQ(note->text(), "你最多可以购买33个" + d->goodsnamem[2]);
    EXPECT_EQ(note->font().size, 13);
    EXPECT_EQ(note->font().family, d->fontname);
    auto field = getTrade(s.dialogbuy_nbr);
    EXPECT_EQ(field->text(), "33");
    EXPECT_EQ(field->font().size, 18);
    auto picture = getTrade(s.dialogbuy_nameimg)->image();
    EXPECT_TRUE(picture);
    EXPECT_EQ(picture, imageNamed(d->goodsimgm[2] + "_m"));
    EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_selgoods});
    snapshot("trade-buy");

    // Space is the limit when money is not.
    QenData::storeMoney(d->cash, 1'000'000);
    // At 100 each the cash would now buy 10000 units, so the 100 free units decide. The buy dialog
    // is still open from the other slot and takes over the new selection.
    s.sendAction("mslot1:", nullptr);
    EXPECT_EQ(d->selgoodsm, 0);
    EXPECT_EQ(field->text(), "100");

    media::clearPlayedSounds();
    s.sendAction("dialogbuy_cancel:", nullptr);
    EXPECT_FALSE(visibleTrade(s.dialogbuy));
    EXPECT_FALSE(visibleTrade(s.dialogfunc));
    EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_button});
}

// Every case presses OK on a dialog opened for slot 3 at 300 each, then checks the text, what is
// left in the field, the error sound, and that cash and stored goods are as before.
TEST_F(TradeTest, EachRefusedPurchaseExplainsItselfAndChangesNothing) {
    struct Case {
        std::string name;
        // Because this runs after the dialog has made its proposal, a case that changes the model
        // shows that OK checks the current state and not the numbers from the opening.
        std::function<void(TradeTest&)> setUp;  // after the dialog opened
        std::string typed;
        std::string note;
        std::string field;
    };
    // Twenty nines are more than even an unsigned 64-bit integer holds, so reading the entry into
    // a wider type and cutting it down afterwards would not be enough.
    const std::string tooBig = "99999999999999999999";
    const std::vector<Case> cases = {
        {"zero", {}, "0", "请输入大于0的数字", ""},
        {"empty field", {}, "", "请输入大于0的数字", ""},
        // 10000 yuan buy 33 at 300: the money is the limit.
        {"money", {}, "34", "你的资金不足， 最多只能购买33个", "33"},
        // A long digit string is the largest number, not a wrapped negative one.
        {"saturated entry", {}, tooBig, "你的资金不足， 最多只能购买33个", "33"},
        {"space",
         [](TradeTest& t) {
             // With this cash, 11 units at 300 cost 3300 and are affordable, which leaves the 10
             // free places as the one reason to refuse.
             QenData::storeMoney(t.d->cash, 1'000'000);
             QenData::storeInt(t.d->wavailable, 10);
         },
         "11", "仓库空间不足， 仓库最多还能存放10个货物", "10"},
        {"five kinds held",
         [](TradeTest& t) {
             const auto k = t.kinds();
             // The third warehouse slot gets k[5] in place of k[2], the goods on offer. All five
             // slots are then taken by other kinds, while money and the 95 free places would allow
             // 2 units. The typed number is kept, since a smaller one would not help.
             for (int w = 0; w < 5; ++w)
                 t.putInWarehouse(w, k[w == 2 ? 5 : w], 1, 50);  // all but the market's 3rd
         },
         "2", "仓库最多只能存放5种货物", "2"},
        {"nothing selected", [](TradeTest& t) { t.d->selgoodsm = -1; }, "1", "请选择你要购买的货物",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a new screen and model, so that the changes of one case cannot
        // reach the next.
        SetUp();
        auto& s = *screen;
        s.sendAction("mslot3:", nullptr);
        if (c.setUp) c.setUp(*this);
        auto field = getTrade(s.dialogbuy_nbr);
        type(field, c.typed);
        // The state is recorded after the case's own changes and just before OK, so a difference
        // found later can only come from the refused purchase.
        const auto warehouse = d->goodsnamew;
        const int64_t cash = QenData::readMoney(d->cash);
        media::clearPlayedSounds();

        s.sendAction("dialogbuy_ok:", nullptr);
        EXPECT_EQ(getTrade(s.dialogbuy_note)->text(), c.note);
        EXPECT_EQ(field->text(), c.field);
        EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_error});
        EXPECT_TRUE(visibleTrade(s.dialogbuy));
        EXPECT_TRUE(visibleTrade(s.dialogfunc));
        EXPECT_EQ(QenData::readMoney(d->cash), cash);
        EXPECT_EQ(d->goodsnamew, warehouse);
        if (c.name == "money") snapshot("trade-buy-refused");
        TearDown();
    }
}

// Buys 7 of the second slot's goods: 1400 is paid, 8600 stays, and the free space falls from 100
// to 93. The goods land in the first warehouse slot, since the warehouse was empty.
TEST_F(TradeTest, APurchasePaysStoresTheGoodsAndClosesTheDialog) {
    auto& s = *screen;
    s.sendAction("mslot2:", nullptr);  // 200 yuan each
    // Leading zeros are accepted and do not change the value, so 007 buys seven.
    type(getTrade(s.dialogbuy_nbr), "007");
    s.sendAction("dialogbuy_ok:", nullptr);

    // The list covers the whole test in order: the sound of opening the dialog, then the sound of
    // paying.
    EXPECT_EQ(media::playedSounds(), (std::vector<uint32_t>{d->sid_selgoods, d->sid_money}));
    EXPECT_FALSE(visibleTrade(s.dialogbuy));
    EXPECT_FALSE(visibleTrade(s.dialogfunc));
    EXPECT_EQ(QenData::readMoney(d->cash), 10000 - 7 * 200);
    EXPECT_EQ(d->goodsnamew[0], d->goodsnamem[1]);
    EXPECT_EQ(QenData::readInt(d->goodsnbrw[0]), 7);
    EXPECT_EQ(QenData::readInt(d->wavailable), 93);
    EXPECT_FALSE(getTrade(s.bwslot[0])->isHidden()) << "the board shows the new stock";
}

// As a player buys with the mouse: the quantity field tapped brings the number pad up at the
// bottom of the screen while the board moves up; the quantity is tapped on its keys; a tap on the
// board afterwards puts the pad away and the board back.
TEST_F(TradeTest, AQuantityIsTypedOnTheNumberPadThatComesUpWithTheField) {
    auto& s = *screen;
    // Taps go through the window at the view's present position, computed anew each time. This
    // matters because the screen moves up by 150 during the test and the buttons move with it.
    auto tapAt = [&](const std::shared_ptr<View>& view) {
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
        settle();
    };
    // A point of the pad, right of the "2" key's digit, and what the window draws there.
    const Point padPoint{160 + 40, 568 - KeyboardView::kHeight + 27};
    auto drawnAtPad = [&] {
        // The bitmap has two pixels per point, so the point's x of 200 is read at pixel 400.
        auto bitmap = platform::ui::snapshot(*window);
        return bitmap.pixelAt(int(padPoint.x * 2), int(padPoint.y * 2));
    };
    // Taken before the pad comes up, as the colour that must be back at this spot once the pad is
    // gone.
    const render::Color board = drawnAtPad();

    tapAt(getTrade(s.bmslot[1]));  // 200 yuan each
    ASSERT_TRUE(visibleTrade(s.dialogbuy));
    auto field = getTrade(s.dialogbuy_nbr);
    tapAt(field);
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(s.view()->frame().minY(), -150) << "the board moved up out of the pad's way";
    ASSERT_TRUE(KeyboardView::current());
    const render::Color key = drawnAtPad();
    // The three channels add up to 3 for pure white, so a sum above 2.7 means that none of them is
    // below 0.7.
    EXPECT_GT(key.red + key.green + key.blue, 2.7) << "a white key where the board was";
    snapshot("number-pad");

    // The field goes through 1, 12, 1 and 15, so the delete key is tested along with the digits.
    for (const char* name : {"key1", "key2", "keydelete", "key5"})
        tapAt(window->viewNamed(name));
    EXPECT_EQ(field->text(), "15");
    tapAt(window->viewNamed("dialogbuy_ok"));
    EXPECT_EQ(QenData::readInt(d->goodsnbrw[0]), 15);
    EXPECT_EQ(QenData::readMoney(d->cash), 10000 - 15 * 200);

    // The field keeps the focus after the purchase, as it did on the phone; a tap on the board
    // (left of the help button, where nothing is) takes the pad away.
    EXPECT_TRUE(KeyboardView::current());
    // The point is in window coordinates. The screen is still lifted by 150 at this moment, so the
    // tap lands at y 480 of the screen's own view.
    window->tap({3, 330});
    settle();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(KeyboardView::current(), nullptr);
    EXPECT_EQ(s.view()->frame().minY(), 0);
    const render::Color after = drawnAtPad();
    EXPECT_NEAR(after.red, board.red, 0.02);
    EXPECT_NEAR(after.green, board.green, 0.02);
    EXPECT_NEAR(after.blue, board.blue, 0.02);
}

// Opens three slots in turn without closing the dialog between them: a gain, a loss and goods
// without a buyer. Each one has to replace the note and the proposed number of the one before.
TEST_F(TradeTest, AWarehouseSlotOpensTheSellDialogWithTheProfitOrTheRefusal) {
    auto& s = *screen;
    const auto k = kinds();
    putInWarehouse(0, k[3], 10, 250);  // on sale here at 400: 1500 to gain
    putInWarehouse(1, k[0], 4, 150);   // on sale here at 100: 200 to lose
    putInWarehouse(2, k[6], 5, 100);   // not traded in this market
    // Left open on purpose, so that the test can see the sell dialog close it.
    getTrade(s.dialogbuy)->setHidden(false);

    s.sendAction("wslot1:", nullptr);
    EXPECT_EQ(d->selgoodsw, 0);
    EXPECT_TRUE(visibleTrade(s.dialogfunc));
    EXPECT_TRUE(visibleTrade(s.dialogsell));
    EXPECT_FALSE(visibleTrade(s.dialogbuy));
    auto note = getTrade(s.dialogsell_note);
    auto field = getTrade(s.dialogsell_nbr);
    // The whole stock is proposed and the note gives the result for it: 10 * (400 - 250) = 1500.
    EXPECT_EQ(note->text(), "卖出可盈利 1500");
    EXPECT_EQ(note->font().size, 13);
    EXPECT_EQ(field->text(), "10");
    EXPECT_EQ(field->font().size, 18);
    EXPECT_EQ(getTrade(s.dialogsell_nameimg)->image(), imageNamed(d->goodsimgw[0] + "_w"));
    EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_selgoods});
    snapshot("trade-sell");

    s.sendAction("wslot2:", nullptr);
    EXPECT_EQ(d->selgoodsw, 1);
    // 4 * (100 - 150) is -200. The wording says it is a loss, so the amount is shown without a
    // sign.
    EXPECT_EQ(note->text(), "卖出会亏损 200");
    EXPECT_EQ(field->text(), "4");

    s.sendAction("wslot3:", nullptr);
    EXPECT_EQ(note->text(), "市场中没有这种货物， 你无法出售");
    EXPECT_EQ(field->text(), "0");

    media::clearPlayedSounds();
    s.sendAction("dialogsell_cancel:", nullptr);
    EXPECT_FALSE(visibleTrade(s.dialogsell));
    EXPECT_FALSE(visibleTrade(s.dialogfunc));
    EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_button});
}

// As with the purchases, but the limit is the stock held: a number that is too large is replaced
// in the field by the 10 units there are.
TEST_F(TradeTest, EachRefusedSaleExplainsItselfAndChangesNothing) {
    struct Case {
        std::string name;
        int slot;  // warehouse slot opened, 0..2
        std::string typed;
        std::string note;
        std::string field;
    };
    // For goods this market does not trade, a typed 0 ends with the same text the dialog opens
    // with, and 3 gives the text with the closing exclamation mark. In both cases the missing
    // market takes precedence over the advice to enter a number above 0.
    const std::vector<Case> cases = {
        {"zero", 0, "0", "请输入大于0的数字", ""},
        {"empty field", 0, "", "请输入大于0的数字", ""},
        {"zero of goods not traded here", 2, "0", "市场中没有这种货物， 你无法出售", "0"},
        {"more than held", 0, "11", "你的库存不足， 请正确填写要出售的数量", "10"},
        {"saturated entry", 0, "99999999999999999999", "你的库存不足， 请正确填写要出售的数量",
         "10"},
        {"not traded here", 2, "3", "市场中没有这种货物， 你无法出售！", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto& s = *screen;
        const auto k = kinds();
        putInWarehouse(0, k[3], 10, 250);
        putInWarehouse(1, k[0], 4, 150);
        putInWarehouse(2, k[6], 5, 100);
        s.sendAction("wslot" + std::to_string(c.slot + 1) + ":", nullptr);
        auto field = getTrade(s.dialogsell_nbr);
        type(field, c.typed);
        // Decoded counts are compared, not the stored texts, because a mere read changes the text
        // and would look like a change of stock.
        const auto held = heldCounts();
        const int64_t cash = QenData::readMoney(d->cash);
        media::clearPlayedSounds();

        s.sendAction("dialogsell_ok:", nullptr);
        EXPECT_EQ(getTrade(s.dialogsell_note)->text(), c.note);
        EXPECT_EQ(field->text(), c.field);
        EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_error});
        EXPECT_TRUE(visibleTrade(s.dialogsell));
        EXPECT_EQ(QenData::readMoney(d->cash), cash);
        EXPECT_EQ(heldCounts(), held);
        TearDown();
    }

    // With no warehouse slot selected the model refuses silently.
    SetUp();
    putInWarehouse(0, kinds()[3], 10, 250);
    screen->sendAction("wslot1:", nullptr);
    // Cleared after the dialog has opened. The 3 typed next would be a valid sale from a stock of
    // 10, so the missing selection is all that can stop it.
    d->selgoodsw = -1;
    type(getTrade(screen->dialogsell_nbr), "3");
    media::clearPlayedSounds();
    screen->sendAction("dialogsell_ok:", nullptr);
    EXPECT_TRUE(media::playedSounds().empty());
    EXPECT_EQ(QenData::readInt(d->goodsnbrw[0]), 10);
}

// Sells part of a stock of ordinary goods: 4 at 400 bring 1600, and 6 of the 10 remain. Reputation
// stays at 100 and no diary opens, in contrast to the test after this one.
TEST_F(TradeTest, ASalePaysAndClosesTheDialog) {
    auto& s = *screen;
    putInWarehouse(0, kinds()[3], 10, 250);  // sells at 400
    s.sendAction("wslot1:", nullptr);
    type(getTrade(s.dialogsell_nbr), "4");
    s.sendAction("dialogsell_ok:", nullptr);

    EXPECT_EQ(media::playedSounds(), (std::vector<uint32_t>{d->sid_selgoods, d->sid_money}));
    EXPECT_FALSE(visibleTrade(s.dialogsell));
    EXPECT_FALSE(visibleTrade(s.dialogfunc));
    EXPECT_FALSE(visibleTrade(s.dialogdiary));
    EXPECT_EQ(QenData::readMoney(d->cash), 10000 + 4 * 400);
    EXPECT_EQ(QenData::readInt(d->goodsnbrw[0]), 6);
    EXPECT_EQ(QenData::readInt(d->reputation), 100);
}

TEST_F(TradeTest, SellingTheTwoShamefulGoodsCostsReputationWithADiaryNote) {
    struct Case {
        std::string goods;
        std::string diary;
    };
    const std::vector<Case> cases = {
        {"地沟油", "    倒卖地沟油毒害无辜群众健康， 我的名声变差了!"},
        {"肾牌手机", "    销售肾牌手机蛊惑屌丝卖肾， 我的名声变差了!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goods);
        SetUp();
        auto& s = *screen;
        // Both goods are on the market from SetUp, at 100 and 200, so the sale itself goes through
        // and the diary is its side effect.
        putInWarehouse(0, c.goods, 5, 50);
        s.sendAction("wslot1:", nullptr);
        type(getTrade(s.dialogsell_nbr), "5");
        media::clearPlayedSounds();
        s.sendAction("dialogsell_ok:", nullptr);

        // Fatal, because front() on an empty list is undefined. The next line checks just the
        // first sound, which leaves room for others that come with the diary.
        ASSERT_FALSE(media::playedSounds().empty());
        EXPECT_EQ(media::playedSounds().front(), d->sid_money);
        EXPECT_EQ(d->curevent, 3);
        EXPECT_TRUE(visibleTrade(s.dialogdiary));
        EXPECT_EQ(getTrade(s.dialogdiary_note)->text(), c.diary);
        EXPECT_FALSE(visibleTrade(s.dialogsell));
        // Five units were sold and one point was lost, so the cost is counted per sale and not per
        // unit.
        EXPECT_EQ(QenData::readInt(d->reputation), 99);
        // A slot whose stock reaches zero gives up its name too, which makes it free for another
        // kind.
        EXPECT_TRUE(d->goodsnamew[0].empty()) << "all sold";
        if (c.goods == "地沟油") snapshot("trade-sell-diary");
        TearDown();
    }
}

TEST_F(TradeTest, NumberFieldsTakeDigitsOnlyAndLiftTheScreenWhileEdited) {
    auto& s = *screen;
    auto root = s.view();
    const auto size = root->frame().size;
    s.sendAction("mslot1:", nullptr);
    auto field = getTrade(s.dialogbuy_nbr);
    ASSERT_EQ(field->text(), "100");

    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(field->text(), "") << "each entry starts blank";
    // The frame takes its final value at once, while presentationFrame follows the animation. Code
    // that needs the position on screen during the lift must use the second one.
    EXPECT_EQ(root->frame(), Rect(0, -150, size.width, size.height));
    EXPECT_EQ(root->presentationFrame().minY(), 0) << "the lift is animated";
    // The virtual clock stops the animation midway: half of the 150 points is reached after 0.15
    // s. The further 0.2 s below bring the total to 0.35 s, by which time the lift is complete.
    Clock::advance(0.15);
    EXPECT_NEAR(root->presentationFrame().minY(), -75, 1);
    Clock::advance(0.2);
    EXPECT_EQ(root->presentationFrame().minY(), -150);

    field->insertText("12");
    field->insertText("a");
    EXPECT_EQ(field->text(), "12");
    field->insertText("3x4");
    EXPECT_EQ(field->text(), "12") << "a paste with a non-digit is refused whole";
    field->deleteBackward();
    EXPECT_EQ(field->text(), "1");
    // Added to the 1 that is left. The field keeps the text as typed, with zeros in the middle; it
    // becomes a number when it is read.
    field->insertText("007");
    EXPECT_EQ(field->text(), "1007");

    // A tap on the screen closes the keyboard and puts the screen back at once.
    s.dismissKeyboard();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(root->frame(), Rect(0, 0, size.width, size.height));
    EXPECT_EQ(field->text(), "1007");

    // The empty text has to be valid, or a field could not be cleared. Signs, spaces and decimal
    // points are refused, and so is the full-width digit １, which looks like a digit but is not
    // one of 0 to 9.
    for (const auto& [text, valid] : std::vector<std::pair<std::string, bool>>{{"", true},
                                                                               {"0123456789", true},
                                                                               {"12a", false},
                                                                               {"-1", false},
                                                                               {" 1", false},
                                                                               {"１", false},
                                                                               {"1.5", false}})
        EXPECT_EQ(QenMainViewController::validateNumber(text), valid) << text;
}

TEST_F(TradeTest, EnteredNumbersSaturateAndAnEmptyFieldIsZero) {
    auto field = getTrade(screen->dialogbuy_nbr);
    const int32_t most = std::numeric_limits<int32_t>::max();
    // The values sit on both sides of the limit: 2147483647 is the largest 32-bit integer and is
    // read exactly, and one more gives the same result in place of wrapping to a negative number.
    for (const auto& [text, value] :
         std::vector<std::pair<std::string, int32_t>>{{"", 0},
                                                      {"007", 7},
                                                      {"2147483647", most},
                                                      {"2147483648", most},
                                                      {"99999999999999999999999999", most}}) {
        // Sets the text directly, without an edit, so neither the blanking at the start of an edit
        // nor the digit filter plays a part.
        field->setText(text);
        EXPECT_EQ(QenMainViewController::enteredNumber(screen->dialogbuy_nbr), value) << text;
    }
}

TEST_F(TradeTest, TheAgentsCostLineFollowsItsFieldWhileItsDialogIsUp) {
    auto& s = *screen;
    auto note = getTrade(s.dialogagent_note);
    auto field = getTrade(s.dialogagent_nbr);
    // Shown directly and not through its button, so the cost line can only have been written by
    // the end of the edit. At 1万 per unit, 25 units read as 25万.
    getTrade(s.dialogagent)->setHidden(false);
    type(field, "25");
    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(note->text(), "共需要花费25万元");

    // The tap updates it as well.
    type(field, "7");
    s.dismissKeyboard();
    EXPECT_EQ(note->text(), "共需要花费7万元");

    // With the dialog hidden, ending an edit leaves the line alone.
    getTrade(s.dialogagent)->setHidden(true);
    // Blanked so that a rewrite by the next edit would show.
    note->setText("");
    type(field, "9");
    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(note->text(), "");
}

// Each action moves the whole amount: 10000 goes from cash to deposit and back again. Since the
// dialog closes after each move, it has to be opened again for the next.
TEST_F(TradeTest, TheBankSavesOrWithdrawsEverythingAndClosesAfterEach) {
    auto& s = *screen;
    getTrade(s.dialogbuy)->setHidden(false);
    s.sendAction("bBank:", nullptr);
    EXPECT_TRUE(visibleTrade(s.dialogfunc));
    EXPECT_TRUE(visibleTrade(s.dialogbank));
    EXPECT_FALSE(visibleTrade(s.dialogbuy));
    EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_button});
    snapshot("bank");

    s.sendAction("dialogbank_save:", nullptr);
    EXPECT_EQ(QenData::readMoney(d->cash), 0);
    EXPECT_EQ(QenData::readMoney(d->deposit), 10000);
    EXPECT_FALSE(visibleTrade(s.dialogbank));
    EXPECT_FALSE(visibleTrade(s.dialogfunc));

    s.sendAction("bBank:", nullptr);
    s.sendAction("dialogbank_get:", nullptr);
    EXPECT_EQ(QenData::readMoney(d->cash), 10000);
    EXPECT_EQ(QenData::readMoney(d->deposit), 0);
    EXPECT_FALSE(visibleTrade(s.dialogbank));

    s.sendAction("bBank:", nullptr);
    media::clearPlayedSounds();
    s.sendAction("dialogbank_leave:", nullptr);
    EXPECT_FALSE(visibleTrade(s.dialogbank));
    EXPECT_FALSE(visibleTrade(s.dialogfunc));
    EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_button});
}

// A missing health point costs 5000. The cases cover full health, a bill shared between cash and
// deposit, a bill the cash covers alone, and one that both together cannot pay.
TEST_F(TradeTest, TheHospitalChargesPerMissingPointFromCashThenDeposit) {
    struct Case {
        int32_t health;
        int64_t cash, deposit;
        std::string note;
        bool canPay;
        int64_t cashAfter, depositAfter;
        int32_t healthAfter;
    };
    // In the second case 100 - 94 = 6 points cost 30000: the cash gives its 20000, and the other
    // 10000 leave 5000 of the deposit. In the third, 50000 comes out of 60000 in cash and the
    // deposit of 7 is not touched.
    const std::vector<Case> cases = {
        {100, 10000, 0, "    身体好好的来医院干啥， 赶紧干正事儿去吧。", false, 10000, 0, 100},
        {94, 20000, 15000, "    看病需要花费30000元， 确定要看病吗？", true, 0, 5000, 100},
        {90, 60000, 7, "    看病需要花费50000元， 确定要看病吗？", true, 10000, 7, 100},
        // Paying anyway (the button is off) changes nothing.
        {50, 10000, 10000, "    看病需要花费250000元， 你没有足够的钱看病！", false, 10000, 10000,
         50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        SetUp();
        auto& s = *screen;
        QenData::storeInt(d->health, c.health);
        QenData::storeMoney(d->cash, c.cash);
        QenData::storeMoney(d->deposit, c.deposit);
        s.sendAction("bHospital:", nullptr);
        EXPECT_TRUE(visibleTrade(s.dialoghospital));
        EXPECT_TRUE(visibleTrade(s.dialogfunc));
        auto note = getTrade(s.dialoghospital_note);
        EXPECT_EQ(note->text(), c.note);
        EXPECT_EQ(note->font().size, 15);
        EXPECT_EQ(getTrade(s.dialoghospital_ok)->isEnabled(), c.canPay);
        if (c.health == 94) snapshot("hospital");

        media::clearPlayedSounds();
        // Sent directly to the screen, so it arrives even when the button is disabled. The money
        // sound and the closing of the dialog are expected in all four cases, whether or not
        // anything was paid.
        s.sendAction("dialoghospital_ok:", nullptr);
        EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_money});
        EXPECT_EQ(QenData::readMoney(d->cash), c.cashAfter);
        EXPECT_EQ(QenData::readMoney(d->deposit), c.depositAfter);
        EXPECT_EQ(QenData::readInt(d->health), c.healthAfter);
        EXPECT_FALSE(visibleTrade(s.dialoghospital));
        TearDown();
    }

    SetUp();
    screen->sendAction("bHospital:", nullptr);
    screen->sendAction("dialoghospital_cancel:", nullptr);
    EXPECT_FALSE(visibleTrade(screen->dialoghospital));
    EXPECT_FALSE(visibleTrade(screen->dialogfunc));
}

TEST_F(TradeTest, TheAgentRentsSpaceAndKeepsItsDialogOpenWhenRefused) {
    auto& s = *screen;
    auto field = getTrade(s.dialogagent_nbr);
    auto note = getTrade(s.dialogagent_note);

    // No money: nothing proposed, and 0 is refused.
    QenData::storeMoney(d->cash, 0);
    s.sendAction("bAgent:", nullptr);
    EXPECT_TRUE(visibleTrade(s.dialogagent));
    EXPECT_TRUE(visibleTrade(s.dialogfunc));
    EXPECT_EQ(field->text(), "0");
    EXPECT_EQ(field->font().size, 20);
    EXPECT_EQ(note->text(), "共需要花费0万元");
    EXPECT_EQ(note->font().size, 15);
    media::clearPlayedSounds();
    s.sendAction("dialogagent_ok:", nullptr);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(note->text(), "请输入大于0的数字");
    EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_error});

    // More than cash and deposit pay for.
    QenData::storeMoney(d->cash, 30000);
    QenData::storeMoney(d->deposit, 10000);
    // Opened again so that the proposal is worked out from the new money. Cash and deposit
    // together are 40000, which pays for 4 units at 10000 each, so the 5 typed below is one too
    // many.
    s.sendAction("bAgent:", nullptr);
    EXPECT_EQ(field->text(), std::to_string(d->caculateRentnbr()));
    type(field, "5");
    media::clearPlayedSounds();
    s.sendAction("dialogagent_ok:", nullptr);
    EXPECT_EQ(note->text(), "共需要花费5万元");
    EXPECT_TRUE(visibleTrade(s.dialogagent));
    EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_error});
    EXPECT_EQ(QenData::readInt(d->wcapacity), 100);
    snapshot("agent-refused");

    // Four units: the cash pays 3万, the deposit the rest; the keyboard goes away.
    type(field, "4");
    // Makes sure the keyboard is up before OK, as otherwise the later check that it went away
    // would prove nothing.
    ASSERT_TRUE(field->isFirstResponder());
    media::clearPlayedSounds();
    s.sendAction("dialogagent_ok:", nullptr);
    EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_money});
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(s.view()->frame().minY(), 0);
    EXPECT_FALSE(visibleTrade(s.dialogagent));
    // Rented units are empty, so the capacity and the free space both grow by 4.
    EXPECT_EQ(QenData::readInt(d->wcapacity), 104);
    EXPECT_EQ(QenData::readInt(d->wavailable), 104);
    EXPECT_EQ(QenData::readMoney(d->cash), 0);
    EXPECT_EQ(QenData::readMoney(d->deposit), 0);

    s.sendAction("bAgent:", nullptr);
    type(field, "2");
    // Cancelled in the middle of an edit, so closing the dialog must end the edit as well.
    s.sendAction("dialogagent_cancel:", nullptr);
    EXPECT_FALSE(visibleTrade(s.dialogagent));
    EXPECT_FALSE(visibleTrade(s.dialogfunc));
    EXPECT_FALSE(field->isFirstResponder());
}

// A button of the switch's size showing only the picture: what the switch must look like.
render::Bitmap drawnSwitch(const Button& like, const std::string& picture) {
    // Taking the frame of the real button gives both bitmaps the same size, which sameDrawing
    // requires.
    Button reference(like.frame());
    reference.setImage(imageNamed(picture), ControlState::Normal);
    return snapshot(reference);
}

bool sameDrawing(const render::Bitmap& a, const render::Bitmap& b) {
    // The sizes are compared first, because memcmp reads the same number of bytes from both
    // bitmaps and would run past the end of a smaller one. The match is exact, with no tolerance
    // for small colour differences.
    return a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
           std::memcmp(a.data(), b.data(), size_t(a.stride()) * size_t(a.pixelHeight())) == 0;
}

TEST_F(TradeTest, TheSoundSwitchShowsItsStateAfterEachToggleAndIsHeardOnlyComingOn) {
    auto& s = *screen;
    // The new-game button during a game opens the end dialog with its switch; the start
    // dialog's switch gets its picture at the same time.
    window->tap(
        getTrade(s.bnewgame)->convertPointToView(getTrade(s.bnewgame)->bounds().center(), nullptr));
    ASSERT_TRUE(visibleTrade(s.dialogend));
    auto endSwitch = getTrade(s.dialogend_sound);
    auto startSwitch = getTrade(s.dialogstart_sound);
    const auto on = drawnSwitch(*endSwitch, "btn_soundon");
    const auto off = drawnSwitch(*endSwitch, "btn_soundoff");
    // If the two pictures looked alike, every comparison below would pass whatever the switch
    // showed.
    ASSERT_FALSE(sameDrawing(on, off));
    EXPECT_TRUE(sameDrawing(platform::ui::snapshot(*endSwitch), on));

    // Each toggle, as a player taps it: the state stored, the sound, and what is drawn.
    const Point tapAt = endSwitch->convertPointToView(endSwitch->bounds().center(), nullptr);
    // The sound starts on, so three taps give off, on, off. The last state is needed by the checks
    // after the loop.
    for (const bool expectOn : {false, true, false}) {
        media::clearPlayedSounds();
        window->tap(tapAt);
        EXPECT_EQ(d->isSoundOn(), expectOn);
        EXPECT_EQ(media::playedSounds(),
                  expectOn ? std::vector<uint32_t>{d->sid_button} : std::vector<uint32_t>{})
            << "silent going off, heard coming on";
        // One tap on the end dialog's switch has to change both, since they show the same setting.
        for (const auto& button : {endSwitch, startSwitch})
            EXPECT_TRUE(sameDrawing(platform::ui::snapshot(*button), expectOn ? on : off))
                << button->name() << " after turning sound " << (expectOn ? "on" : "off");
    }
    // Nothing is heard while it is off, and the dialog opened again shows it off.
    s.sendAction("mslot1:", nullptr);
    // Opening a market slot normally plays the selection sound, so silence here shows that the
    // setting reaches other actions too.
    EXPECT_TRUE(media::playedSounds().empty());
    s.sendAction("dialogend_cancel:", nullptr);
    s.sendAction("newGame:", nullptr);
    EXPECT_TRUE(sameDrawing(platform::ui::snapshot(*endSwitch), off));
}

TEST_F(TradeTest, TheVideoButtonWithoutAVideoSaysSoAndStartsOneLoad) {
    auto& s = *screen;
    // Lets a load that is already under way finish first. Otherwise the flag would be set already
    // and could not show that the button started a new one.
    RunLoop::main().runUntil([&] { return !s.madontheway; }, 5);
    ASSERT_FALSE(s.madontheway);
    s.sendAction("bVideo:", nullptr);
    auto alerts = AlertView::visibleAlerts();
    // Fatal, because the lines below use the first alert.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "提示");
    EXPECT_EQ(alerts[0]->message(), "视频加载未完成，请稍后再试");
    EXPECT_EQ(getTrade(s.dialogstart_video)->imageForState(ControlState::Normal),
              imageNamed("btn_video_invalid"));
    EXPECT_TRUE(s.madontheway) << "a load was started";

    // Ads not allowed: no load.
    alerts[0]->dismissWithClickedButtonIndex(0, false);
    RunLoop::main().runUntil([&] { return !s.madontheway; }, 5);
    // Set after the load from the first tap has ended, so a raised flag afterwards could only come
    // from the second tap.
    s.videoadallowed = false;
    s.sendAction("bVideo:", nullptr);
    EXPECT_FALSE(s.madontheway);
}

TEST_F(TradeTest, TheRecordsScreenGetsThisModelAndNavigationButtonsClick) {
    auto& s = *screen;
    for (const char* action : {"bHouseSeller:", "bHelp:", "bRecrod:"}) {
        media::clearPlayedSounds();
        s.sendAction(action, nullptr);
        EXPECT_EQ(media::playedSounds(), std::vector<uint32_t>{d->sid_button}) << action;
    }
    s.performSegueWithIdentifier("openrecord", getTrade(s.brecord).get());
    settle();
    auto records = std::dynamic_pointer_cast<QenRecordViewController>(s.presentedViewController());
    ASSERT_TRUE(records);
    // Compares the pointers: the records screen must hold this very model, not another one with
    // equal contents.
    EXPECT_EQ(records->mdata(), d);
}

}  // namespace
