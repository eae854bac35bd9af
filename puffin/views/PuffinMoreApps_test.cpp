// The more-apps page end to end against the API peer and the asset server: cached per
// location, shown with its header, rows and pictures, a click reported once until the click
// ends, a show the presenter refuses, and the badge count.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/SandboxStore.h"
#include "platform/store/StoreProductViewController.h"
#include "platform/ui/URLOpening.h"
#include "platform/ui/ViewController.h"
#include "puffin/core/PFAdFixture_test.h"
#include "puffin/core/PFMoreApps.h"
#include "puffin/core/PFPersistenceStore.h"
#include "puffin/core/Puffin.h"
#include "puffin/views/PFDefaultViewController.h"
#include "puffin/views/PFMoreAppsButton.h"
#include "puffin/views/PFMoreAppsViewController.h"
#include "puffin/views/PFNativeMoreAppsCells.h"
#include "puffin/views/PFNativeMoreAppsView.h"

namespace {

using peers::PuffinAPIReply;
using platform::Dictionary;
using platform::Value;
using platform::render::Color;

Color colorOfMoreApps(uint32_t rgb) {
    return Color::fromRGB255((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

bool nearMoreApps(Color a, Color b, double tolerance = 0.08) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

class PuffinMoreAppsTest : public pftest::AdFixture {
  protected:
    void SetUp() override {
        pftest::AdFixture::SetUp();
        start();
        ASSERT_TRUE(waitFor([&] { return delegate->has("didInitialize YES"); }));
    }
    Color pixelAt(platform::ui::Point point) {
        auto bitmap = platform::ui::snapshot(*window);
        const double scale = bitmap.scale();
        return bitmap.pixelAt(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale));
    }
    void screenshot(const std::string& name) {
        const char* folder = std::getenv("QEN_SCREENSHOTS");
        const auto path =
            folder ? std::filesystem::path(folder) / name : platform::AppHome::temporary() / name;
        EXPECT_TRUE(window->snapshotPNG(path));
    }
    std::shared_ptr<PFNativeMoreAppsView> shownView() {
        auto impression = Puffin::sharedPuffin()->visibleImpression();
        return impression ? std::dynamic_pointer_cast<PFNativeMoreAppsView>(impression->view())
                          : nullptr;
    }
};

TEST_F(PuffinMoreAppsTest, ACachedPageShowsItsHeaderRowsAndPicturesAndAClickCountsOnce) {
    Puffin::cacheMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCacheMoreApps menu"); }));
    EXPECT_TRUE(Puffin::hasMoreApps("menu"));
    EXPECT_FALSE(Puffin::hasMoreApps("other"));
    auto get = server.requests("/more/get");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_TRUE(get[0].signatureValid);
    EXPECT_EQ(get[0].json()->find("location")->asString(), "menu");
    EXPECT_EQ(get[0].json()->find("cache")->asString(), "1");
    // The page loaded for the cache is kept as the fallback, with its location.
    std::optional<Value> fallback;
    ASSERT_TRUE(waitFor([&] {
        fallback = PFPersistenceStore::loadObjectInDirectory(PFMoreApps::kFallbackDirectory,
                                                             PFMoreApps::kFallbackName);
        return fallback.has_value();
    }));
    EXPECT_EQ(fallback->find("location")->asString(), "menu");
    EXPECT_EQ(fallback->find("ad_id")->asString(), "more-apps-1");
    // The page loaded for the cache sets the badge to its number of apps.
    EXPECT_EQ(PFMoreApps::shared()->badgeNumber(), 3u);
    // A second cache call for the cached location answers at once, with no request.
    Puffin::cacheMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->count("didCacheMoreApps menu") == 2; }));
    EXPECT_EQ(server.requestCount("/more/get"), 1u);

    Puffin::showMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayMoreApps menu"); }));
    EXPECT_TRUE(delegate->has("shouldDisplayMoreApps menu"));
    EXPECT_FALSE(Puffin::hasMoreApps("menu"));  // used up
    EXPECT_EQ(PFMoreApps::shared()->badgeNumber(), 0u);
    EXPECT_FALSE(PFMoreApps::shared()->pauseClicks());
    auto view = shownView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->cells().size(), 3u);
    EXPECT_EQ(view->headerHeight(), 50);
    EXPECT_EQ(view->headerLabel()->text(), "精选游戏");
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/more/show") == 1; }));
    auto show = server.requests("/more/show")[0];
    EXPECT_TRUE(show.signatureValid);
    EXPECT_EQ(show.json()->find("ad_id")->asString(), "more-apps-1");
    EXPECT_EQ(show.json()->find("location")->asString(), "menu");
    EXPECT_EQ(show.json()->find("cells")->array()->size(), 3u);

    // On screen: the header's colour, its picture, and each row's icon.
    ASSERT_TRUE(waitFor([&] {
        return nearMoreApps(pixelAt({104, 25}), colorOfMoreApps(peers::kMoreAppsHeaderColor));
    }));
    EXPECT_TRUE(nearMoreApps(pixelAt({20, 25}), colorOfMoreApps(0x21a7e7)));
    const auto origin = view->tableView()->convertPointToView({0, 0}, nullptr);
    EXPECT_TRUE(nearMoreApps(pixelAt({origin.x + 50, origin.y + 50}),
                             colorOfMoreApps(peers::kMoreAppsIconColors[0])));
    EXPECT_TRUE(nearMoreApps(pixelAt({origin.x + 38, origin.y + 100 + 38}),
                             colorOfMoreApps(peers::kMoreAppsIconColors[1])));
    EXPECT_TRUE(nearMoreApps(pixelAt({origin.x + 38, origin.y + 177 + 38}),
                             colorOfMoreApps(peers::kMoreAppsIconColors[2])));
    screenshot("puffin-more-apps.png");

    // A tap on the second row: one click, reported with that row's app; a second tap while the
    // click is handled is ignored.
    window->tap({origin.x + 150, origin.y + 100 + 38});
    window->tap({origin.x + 150, origin.y + 100 + 38});
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") >= 1; }));
    ASSERT_TRUE(waitFor([&] { return delegate->has("didClickMoreApps menu"); }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(delegate->count("didClickMoreApps menu"), 1u);
    EXPECT_EQ(server.requestCount("/api/click"), 1u);
    auto click = server.requests("/api/click")[0].json();
    EXPECT_EQ(click->find("cgn")->asString(), "campaign-more-apps-1-app-2");
    EXPECT_EQ(click->find("location")->asString(), "menu");
    // The click went on to the app's landing page, and its end lets the page take another.
    ASSERT_TRUE(waitFor([&] { return !view->cellClicked(); }));
    window->tap({origin.x + 150, origin.y + 177 + 38});
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 2; }));

    // The close button: dismissed and closed.
    window->tap(
        view->closeButton()->convertPointToView(view->closeButton()->bounds().center(), nullptr));
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCloseMoreApps menu"); }));
    EXPECT_TRUE(delegate->has("didDismissMoreApps menu"));
    ASSERT_TRUE(waitFor([&] { return !Puffin::isViewVisible(); }));
    EXPECT_FALSE(delegate->offMainThread());
}

TEST_F(PuffinMoreAppsTest, AShowRefusedByThePresenterKeepsThePageAndLetsTheNextShowThrough) {
    Puffin::cacheMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCacheMoreApps menu"); }));
    // Another SDK view is up when the page is ready (the facade checks that before a show; the
    // unit is asked here directly): the presenter refuses it.
    Puffin::setViewIsVisible(true);
    platform::Queue::main()->async(
        [] { PFMoreApps::shared()->showMoreAppsLocation(nullptr, std::string("menu")); });
    ASSERT_TRUE(waitFor([&] { return delegate->has("shouldDisplayMoreApps menu"); }));
    ASSERT_TRUE(waitFor([&] {
        auto impression = PFMoreApps::shared()->cachedMoreApps("menu");
        return impression && impression->state() == PFImpression::New;
    }));
    EXPECT_FALSE(delegate->has("didDisplayMoreApps menu"));
    EXPECT_TRUE(Puffin::hasMoreApps("menu"));
    EXPECT_EQ(server.requestCount("/more/show"), 0u);
    EXPECT_FALSE(PFMoreApps::shared()->pauseClicks());
    // Once the other view is gone, the next show goes through.
    Puffin::setViewIsVisible(false);
    Puffin::showMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayMoreApps menu"); }));
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/more/show") == 1; }));
}

TEST_F(PuffinMoreAppsTest, AShowOverThePublishersControllerLoadsPresentsAndDismisses) {
    auto publisher = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(publisher);
    // Nothing cached: the show loads the page and presents it when its pictures are in.
    Puffin::showMoreAppsLocation(publisher, "menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayMoreApps menu"); }));
    auto get = server.requests("/more/get");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_FALSE(get[0].json()->find("cache"));  // a load for a show is not a cache load
    auto presented = PFMoreApps::shared()->moreAppsVC();
    ASSERT_TRUE(presented);
    EXPECT_EQ(publisher->presentedViewController(), presented);
    auto view = shownView();
    ASSERT_TRUE(view);
    EXPECT_EQ(presented->view(), view);
    EXPECT_TRUE(Puffin::isViewVisible());
    ASSERT_TRUE(waitFor([&] {
        return nearMoreApps(pixelAt({20, 25}), colorOfMoreApps(0x21a7e7));
    }));
    // A page loaded for a show is not the fallback: nothing was stored.
    EXPECT_FALSE(PFPersistenceStore::loadObjectInDirectory(PFMoreApps::kFallbackDirectory,
                                                           PFMoreApps::kFallbackName));

    view->closeMoreApps();
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCloseMoreApps menu"); }));
    ASSERT_TRUE(waitFor([&] { return !PFMoreApps::shared()->moreAppsVC(); }));
    EXPECT_FALSE(publisher->presentedViewController());
    EXPECT_FALSE(Puffin::isViewVisible());
    EXPECT_FALSE(delegate->offMainThread());
}

TEST_F(PuffinMoreAppsTest, UnderTheAIRWrapperADeclinedShowWaitsForTheWrappersAnswer) {
    Puffin::setFramework(2);  // "AIR"
    Puffin::cacheMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCacheMoreApps menu"); }));
    // The end of the cache load (which clears the show bracket) comes just after.
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    delegate->answer = false;
    Puffin::showMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("shouldDisplayMoreApps menu"); }));
    // The show is parked: later show calls are dropped until the wrapper answers.
    Puffin::showMoreApps("menu");
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(PFMoreApps::shared()->pauseClicks());
    EXPECT_EQ(delegate->count("shouldDisplayMoreApps menu"), 1u);
    EXPECT_FALSE(delegate->has("didDisplayMoreApps menu"));
    Puffin::airShowMoreAppsShow("menu", true);
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayMoreApps menu"); }));
    EXPECT_FALSE(PFMoreApps::shared()->pauseClicks());
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/more/show") == 1; }));
}

TEST_F(PuffinMoreAppsTest, TheBadgeFollowsLoadedPagesUntilThePublisherSetsIt) {
    auto button = PFMoreAppsButton::create({10, 10, 120, 40}, std::string("menu"));
    window->addSubview(button);
    EXPECT_TRUE(button->badge()->isHidden());
    Puffin::cacheMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return button->badge()->badgeNumber() == 3; }));
    EXPECT_FALSE(button->badge()->isHidden());
    EXPECT_EQ(button->badge()->label()->text(), "3");

    // The publisher's own count stands: a later page does not change it, a show resets it.
    PFMoreApps::shared()->setBadgeCount(9);
    ASSERT_TRUE(waitFor([&] { return button->badge()->badgeNumber() == 9; }));
    Puffin::cacheMoreApps("shop");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCacheMoreApps shop"); }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(PFMoreApps::shared()->badgeNumber(), 9u);
    window->tap({70, 30});  // the button shows its location's page
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayMoreApps menu"); }));
    ASSERT_TRUE(waitFor([&] { return button->badge()->isHidden(); }));
    EXPECT_EQ(PFMoreApps::shared()->badgeNumber(), 0u);
}

TEST_F(PuffinMoreAppsTest, AFailedLoadReportsItsErrorAndFallsBackToTheLastPage) {
    Puffin::cacheMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCacheMoreApps menu"); }));
    server.serve("/more/get", PuffinAPIReply::json(Dictionary{{"status", 404}}, 404));
    Puffin::cacheMoreApps("shop");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didFailToLoadMoreApps shop 6"); }));
    // The stored page was loaded for "menu", which still has one: nothing replaces it.
    EXPECT_FALSE(Puffin::hasMoreApps("shop"));
    EXPECT_TRUE(Puffin::hasMoreApps("menu"));
    EXPECT_FALSE(PFMoreApps::shared()->pauseClicks());

    // Shown, "menu" has no page any more: the next failed load brings the stored one back
    // for it, and it can be shown again.
    Puffin::showMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayMoreApps menu"); }));
    shownView()->closeMoreApps();
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCloseMoreApps menu"); }));
    ASSERT_TRUE(waitFor([&] { return !Puffin::isViewVisible(); }));
    ASSERT_FALSE(Puffin::hasMoreApps("menu"));
    Puffin::cacheMoreApps("shop");
    // The stored page is back once the application hears it cached (a show before then finds
    // the page still being restored).
    ASSERT_TRUE(waitFor([&] { return delegate->count("didCacheMoreApps menu") == 2; }));
    EXPECT_TRUE(Puffin::hasMoreApps("menu"));
    EXPECT_FALSE(Puffin::hasMoreApps("shop"));
    Puffin::showMoreApps("menu");
    ASSERT_TRUE(waitFor([&] { return delegate->count("didDisplayMoreApps menu") == 2; }));
}

// ---- the list view on its own: what it makes of a page

struct Prepared {
    std::shared_ptr<PFNativeMoreAppsView> view;
    bool ready = false;
    std::optional<uint64_t> failure;
};

Prepared prepare(const Dictionary& page) {
    Prepared result;
    result.view = PFNativeMoreAppsView::create({0, 0, 320, 568});
    auto ready = std::make_shared<bool>(false);
    auto failure = std::make_shared<std::optional<uint64_t>>();
    result.view->setReadyToDisplayCallback([ready](const Dictionary&) { *ready = true; });
    result.view->setFailCallback([failure](uint64_t code) { *failure = code; });
    result.view->prepareWithResponse(page);
    platform::RunLoop::main().runUntil([&] { return *ready || *failure; }, 5);
    result.ready = *ready;
    result.failure = *failure;
    return result;
}

TEST(PFNativeMoreAppsView, TheHeaderTakesThePageValuesOrItsDefaults) {
    struct Case {
        const char* name;
        Dictionary assets;
        double height;
        double override;
        Color background;
        Color text;
        std::string title;
    };
    const Color blue = colorOfMoreApps(0x21a7e7), white = colorOfMoreApps(0xffffff);
    const std::vector<Case> cases = {
        {"defaults", {}, 40, 0, blue, white, "More Free Games"},
        {"page values",
         {{"header-height", 64},
          {"background-color", "#102030"},
          {"text-color", "#ff0000"},
          {"header-text", "更多游戏"}},
         64,
         64,
         colorOfMoreApps(0x102030),
         colorOfMoreApps(0xff0000),
         "更多游戏"},
        // Colours the page spells wrongly give no colour: the defaults stand in.
        {"bad colours",
         {{"background-color", "#12345"}, {"text-color", "#ff"}},
         40,
         0,
         blue,
         white,
         "More Free Games"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepared = prepare(Dictionary{{"assets", c.assets}, {"cells", platform::Array{}}});
        ASSERT_TRUE(prepared.ready);
        auto& view = *prepared.view;
        view.layoutSubviews();
        EXPECT_EQ(view.headerHeight(), c.height);
        EXPECT_EQ(view.headerHeightOverride(), c.override);
        EXPECT_TRUE(
            nearMoreApps(view.headerBackgroundView()->backgroundColor(), c.background, 0.01));
        EXPECT_TRUE(nearMoreApps(view.headerLabel()->textColor(), c.text, 0.01));
        EXPECT_EQ(view.headerLabel()->text(), c.title);
        EXPECT_EQ(view.tableView()->frame().origin.y, c.height);
    }
}

TEST(PFNativeMoreAppsView, RowsAreTheDictionariesOfCellsAndAPageWithoutCellsFails) {
    auto prepared = prepare(Dictionary{
        {"cells", platform::Array{Value(1), Dictionary{{"type", "regular"}, {"name", "A"}},
                                  Value("x"), Dictionary{{"type", "featured"}, {"name", "B"}},
                                  Dictionary{{"type", "strange"}, {"name", "C"}}}}});
    ASSERT_TRUE(prepared.ready);
    auto& view = *prepared.view;
    ASSERT_EQ(view.cells().size(), 3u);
    EXPECT_EQ(view.tableView()->numberOfRowsInSection(0), 3);
    auto& table = *view.tableView();
    using platform::ui::IndexPath;
    EXPECT_EQ(view.tableViewHeightForRowAtIndexPath(table, IndexPath::forRow(0)), 77);
    EXPECT_EQ(view.tableViewHeightForRowAtIndexPath(table, IndexPath::forRow(1)), 100);
    EXPECT_EQ(view.tableViewHeightForRowAtIndexPath(table, IndexPath::forRow(2)), 0);
    auto cell = std::dynamic_pointer_cast<PFNativeMoreAppsCell>(
        view.tableViewCellForRowAtIndexPath(table, IndexPath::forRow(1)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), PFNativeMoreAppsFeaturedCell::kReuseIdentifier);
    EXPECT_EQ(cell->nameLabel()->text(), "B");

    for (const Value& cells : {Value(), Value(Dictionary{}), Value("rows")}) {
        Dictionary page{{"assets", Dictionary{}}};
        if (!cells.isNull()) page["cells"] = cells;
        auto failed = prepare(page);
        EXPECT_FALSE(failed.ready);
        EXPECT_EQ(failed.failure, std::optional<uint64_t>(PFLoadErrorInternal));
    }
}

// A game that runs in portrait only (its Info.plist says so, read when the SDK is made).
class PuffinPortraitGameMoreAppsTest : public PuffinMoreAppsTest {
  protected:
    void SetUp() override {
        const auto bundle = platform::AppHome::temporary() / "bundle";
        std::filesystem::create_directories(bundle);
        ASSERT_TRUE(platform::plist::writeFile(
            bundle / "Info.plist",
            Value(Dictionary{{"UISupportedInterfaceOrientations",
                              platform::Array{"UIInterfaceOrientationPortrait"}}})));
        PuffinMoreAppsTest::SetUp();
    }
};

// An app of the page opens in the store sheet over the page, and the sheet keeps to the game's
// orientations: turning the device does not turn the interface.
TEST_F(PuffinPortraitGameMoreAppsTest, TheStoreSheetOverThePageKeepsToTheGamesOrientations) {
    const auto catalogue = platform::AppHome::temporary() / "catalogue.json";
    ASSERT_TRUE(platform::files::writeAtomically(catalogue, std::string_view(R"({
        "products": [{"productIdentifier": "900000001", "localizedTitle": "苍鹭冒险",
                      "localizedDescription": "一个游戏", "price": 6}]})")));
    platform::store::SandboxStore::shared().setCataloguePath(catalogue);
    auto game = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(game);
    Puffin::showMoreAppsLocation(game, "menu");
    ASSERT_TRUE(waitFor([&] { return delegate->has("didDisplayMoreApps menu"); }));
    auto page = PFMoreApps::shared()->moreAppsVC();
    ASSERT_TRUE(page);
    auto impression = Puffin::sharedPuffin()->visibleImpression();
    ASSERT_TRUE(impression);

    Puffin::sharedPuffin()
        ->impressionClickTriggeredForURLMoreDataDeepLinkActiveWithClickCoordinates(
            impression, "https://example.com/app", Dictionary{{"itunes_id", "900000001"}}, false,
            Value(Dictionary{{"x", 1}, {"y", 2}}));
    ASSERT_TRUE(waitFor([&] { return Puffin::sharedPuffin()->appSheetVisible(); }));
    auto sheet = Puffin::sharedPuffin()->storeProductViewController();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(page->presentedViewController(), sheet);
    EXPECT_FALSE(Puffin::sharedPuffin()->blankVC());
    EXPECT_EQ(sheet->supportedInterfaceOrientations(), 2u);
    EXPECT_TRUE(sheet->shouldAutorotate());
    EXPECT_TRUE(sheet->prefersStatusBarHidden());
    // The answers are the class's: any sheet made now has them.
    EXPECT_EQ(std::make_shared<platform::store::StoreProductViewController>()
                  ->supportedInterfaceOrientations(),
              2u);

    platform::device::turnDevice(3);
    platform::RunLoop::main().runUntil([] { return false; }, 0.6);
    EXPECT_EQ(platform::device::statusBarOrientation(), 1);
    EXPECT_EQ(sheet->interfaceOrientation(), 1);
    platform::device::turnDevice(1);
}

}  // namespace
