/*
 * Drives the store's product sheet against the sandbox store and checks what its view, its
 * delegate and its load callback report. Each test starts from the fixture's virtual clock and
 * small catalogue, and the first two put a catalogue of their own in its place before they load. A
 * load answers later through its callback, so a test starts it, runs the main run loop with
 * waitFor until the callback has written to the test's locals, and only then looks at the sheet.
 * The sandbox store is one shared object, so its catalogue and answer mode must be set before the
 * load that depends on them.
 */
#include "platform/store/StoreProductViewController.h"

#include "platform/store/StoreError.h"
#include "platform/store/StoreTestSupport_test.h"

namespace platform::store {
namespace {

using testing::StoreTest;
using testing::waitFor;

// Counts the calls rather than setting a flag, so a sheet that reports its end twice for one press
// fails the test too.
struct RecordingSheetDelegate : StoreProductViewControllerDelegate {
    int finished = 0;
    void productViewControllerDidFinish(StoreProductViewController&) override { ++finished; }
};

TEST_F(StoreTest, TheSheetShowsTheProductOfItsItemIdentifier) {
    SandboxStore::shared().setCataloguePath(testing::writeCatalogue("sheet.json", R"({
        "products": [{"productIdentifier": "900000001", "localizedTitle": "赛车",
                      "localizedDescription": "一个赛车游戏", "price": 12}]})"));
    auto sheet = std::make_shared<StoreProductViewController>();
    sheet->view();
    std::optional<bool> loaded;
    // The identifier goes in as a 64-bit number while the catalogue holds it as the string
    // "900000001", so this load also covers matching the one to the other.
    sheet->loadProductWithParameters(
        Dictionary{{kStoreProductParameterITunesItemIdentifier, int64_t{900000001}}},
        [&](bool ok, const std::optional<Error>& error) {
            loaded = ok;
            EXPECT_FALSE(error);
        });
    // This tests whether the optional holds a value, not the bool inside it: a callback that had
    // already come with false would fail here as well.
    EXPECT_FALSE(loaded);  // the store answers after its latency
    ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
    EXPECT_TRUE(*loaded);
    ASSERT_TRUE(sheet->product());
    EXPECT_EQ(sheet->product()->localizedTitle, "赛车");
    auto title = std::dynamic_pointer_cast<ui::Label>(sheet->view()->viewNamed("title"));
    // The cast gives null both when no view has that name and when the view is not a label, so the
    // test stops here before using it.
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "赛车");

    // The done button tells the delegate; the presenter dismisses.
    auto delegate = std::make_shared<RecordingSheetDelegate>();
    sheet->setDelegate(delegate);
    auto done = std::dynamic_pointer_cast<ui::Button>(sheet->view()->viewNamed("完成"));
    ASSERT_NE(done, nullptr);
    done->sendActionsForEvents(ui::ControlEvent::TouchUpInside);
    // No run loop turn comes between the press and this check, so the delegate has to be called
    // while the button sends its action.
    EXPECT_EQ(delegate->finished, 1);
}

// The sheet shows the app as a store does: its icon, name, description, the price on its buy
// button and its rating, with the catalogue's count grouped by thousands, or that it has none.
TEST_F(StoreTest, TheSheetShowsTheAppsIconNameRatingAndBuyButton) {
    SandboxStore::shared().setCataloguePath(testing::writeCatalogue("rated.json", R"({
        "products": [{"productIdentifier": "900000001", "localizedTitle": "赛车",
                      "localizedDescription": "一个赛车游戏", "price": 12,
                      "rating": 4.6, "ratingCount": 2318},
                     {"productIdentifier": "900000002", "localizedTitle": "Chess",
                      "localizedDescription": "", "price": 0.5, "rating": 9}]})"));
    struct Case {
        int64_t item;
        const char* price;
        const char* rating;
    };
    // The stars round down: 4.6 fills four of the five, where rounding to the nearest would fill
    // all five. Prices carry two decimals, so 0.5 reads ¥0.50.
    const Case cases[] = {{900000001, "¥12.00", "★★★★☆ 4.6 · 2,318 个评分"},
                          {900000002, "¥0.50", "尚无评分"}};  // a rating above 5 is none
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        auto sheet = std::make_shared<StoreProductViewController>();
        sheet->view();
        std::optional<bool> loaded;
        sheet->loadProductWithParameters(
            Dictionary{{kStoreProductParameterITunesItemIdentifier, c.item}},
            [&](bool ok, const std::optional<Error>&) { loaded = ok; });
        ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
        ASSERT_TRUE(*loaded);
        // A missing label reads as "(none)", so the comparison fails showing that text instead of
        // dereferencing null.
        auto text = [&](const char* name) {
            auto label = std::dynamic_pointer_cast<ui::Label>(sheet->view()->viewNamed(name));
            return label ? label->text() : std::string("(none)");
        };
        EXPECT_EQ(text("price"), c.price);
        EXPECT_EQ(text("rating"), c.rating);
        // The icon sits left of the name, at the top of the sheet below its bar.
        auto icon = sheet->view()->viewNamed("icon");
        ASSERT_NE(icon, nullptr);
        auto title = sheet->view()->viewNamed("title");
        ASSERT_NE(title, nullptr);
        EXPECT_LE(icon->frame().maxX(), title->frame().minX());
        // The y axis grows downwards: the icon's top edge must be at or below the bottom edge of
        // the done button.
        EXPECT_GE(icon->frame().minY(), sheet->view()->viewNamed("完成")->frame().maxY());
        EXPECT_GE(icon->frame().size.width, 60);
    }
}

TEST_F(StoreTest, AnUnknownProductOrAnUnreachableStoreFailsTheLoad) {
    struct Case {
        const char* what;
        SandboxStore::ProductsAnswer answer;
        int64_t item;
    };
    // 1234 is unknown because the fixture's catalogue lists only com.example.small and
    // com.example.large.
    const Case cases[] = {{"unknown", SandboxStore::ProductsAnswer::Answer, 1234},
                          {"unreachable", SandboxStore::ProductsAnswer::Fail, 900000001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxStore::shared().setProductsAnswer(c.answer);
        auto sheet = std::make_shared<StoreProductViewController>();
        std::optional<Error> failure;
        // Kept apart from the error so that a callback bringing none still ends the wait, and the
        // test then fails on the missing error rather than on a timeout.
        bool called = false;
        sheet->loadProductWithParameters(
            Dictionary{{kStoreProductParameterITunesItemIdentifier, c.item}},
            [&](bool ok, const std::optional<Error>& error) {
                called = true;
                EXPECT_FALSE(ok);
                failure = error;
            });
        ASSERT_TRUE(waitFor([&] { return called; }));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->domain, kStoreErrorDomain);
        // Both cases expect the same domain and code, so a caller cannot tell an unknown product
        // from an unreachable store by them.
        EXPECT_EQ(failure->code, kStoreErrorUnknown);
        EXPECT_FALSE(sheet->product());
    }
}

}  // namespace
}  // namespace platform::store
