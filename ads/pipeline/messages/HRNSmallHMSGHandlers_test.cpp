// The small page-message handlers driven as an ad's page sends them, against the ad server
// peer: the banner's refresh paused and resumed, its swipe switches, a load the page holds back,
// app events, and the full-screen ad's custom close, background and orientation. Each with a
// message a page could get wrong.

#include "ads/pipeline/messages/HRNSmallHMSGHandlers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNInterstitial.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNSwipeToViewControllerConfigurations.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/presentation/HRNTransparentOverlayPresenter.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNBannerAdViewDelegate.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

namespace {

// Runs the main run loop until the condition holds or the cap is reached, and answers whether it
// held; callers assert on that, so a message that never arrives fails the test instead of hanging
// it.
bool spinSmallHMSGHandlers(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// Lets the page's messages go through the chain (each takes a few main-queue turns).
void settleSmallHMSGHandlers() {
    // The condition is never true, so the loop runs for the whole cap. Use this where a message is
    // expected to change nothing and there is no condition to wait for.
    spinSmallHMSGHandlers([] { return false; }, 0.3);
}

// Sends the message the way a page does, by navigating to it. The URL is placed inside a
// single-quoted script string, so it must contain no single quote or backslash.
void pageMessage(const std::shared_ptr<HRNAdView>& adView, const std::string& url) {
    adView->stringByEvaluatingJavaScriptFromString("window.location.href = '" + url + "';");
}

// One object serves as both of the slot's delegates and records what it hears, so a test can check
// that a call came and also that it did not come twice.
struct SmallHMSGHandlersFrontEnd : HRNSlotAdLoadDelegate, HRNSlotDelegate {
    void slotFinishedLoadingAdContent(HRNSlot&) override { ++finished; }
    void slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) override {
        failures.push_back(error);
    }
    // The refresh timer fired; the slot is told to keep the ad and waits for the next one.
    std::optional<bool> slotShouldReloadCurrentRequest(HRNSlot&) override {
        ++reloadAsks;
        return false;
    }
    void slotDidReceiveAppEventWithInfo(HRNSlot&,
                                        const std::string& name,
                                        const std::optional<std::string>& info) override {
        // "(none)" marks an event whose info was absent, which an empty string would hide.
        appEvents.push_back(name + "=" + info.value_or("(none)"));
    }
    // True for either outcome, so a failed load ends the wait at once; tests then check which of
    // the two it was.
    bool done() const { return finished > 0 || !failures.empty(); }

    int finished = 0;
    int reloadAsks = 0;
    std::vector<platform::Error> failures;
    std::vector<std::string> appEvents;
};

// googletest builds a new fixture for each test, so the server, its request log and the recorded
// counts start afresh every time.
class SmallHandlersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first, so that whatever the early activities or a load schedule is timed by the
        // virtual clock.
        platform::Clock::useVirtual();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // listening server.
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
    }

    // Starts a load without waiting for it, for tests that act while it is still under way. Both
    // delegates are set before loadRequest, so no outcome can be missed.
    std::shared_ptr<HRNSlot> loadBanner(const std::string& unit) {
        auto slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 50));
        slot->setAdUnitID(unit);
        slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
        slot->setAdLoadDelegate(frontEnd);
        slot->setSlotDelegate(frontEnd);
        slot->loadRequest(HRNRequest::request());
        return slot;
    }

    // Uses EXPECT because ASSERT needs a function returning void; the slot is therefore returned
    // even after a failed load. The count of 1 tells success from failure, as the wait accepts
    // both.
    std::shared_ptr<HRNSlot> loadedBanner(const std::string& unit) {
        auto slot = loadBanner(unit);
        EXPECT_TRUE(spinSmallHMSGHandlers([&] { return frontEnd->done(); }));
        EXPECT_EQ(frontEnd->finished, 1);
        return slot;
    }

    // Each unit sets up one situation: a 30 second refresh, a refresh rate of 0.2, an ad with
    // swipe settings, a page that delays its load, and a full-screen ad. The tests rely on these
    // numbers, so a change here has to be carried over to them.
    hrntest::HTTPSAdServer https{hrntest::catalogueFromText(R"({"constants": {
        "mraid_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_banner.js",
        "mraid_interstitial_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_interstitial.js",
        "mraid_expanded_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_expanded_banner.js",
        "as_domains": "127.0.0.1,localhost"},
        "units": {
        "banner-unit": {"creative": "hads/creatives/banner.html",
                        "headers": {"x-hsdk-refresh-rate": "30"}},
        "storm-unit": {"creative": "hads/creatives/banner.html",
                       "headers": {"x-hsdk-refresh-rate": "0.2"}},
        "swipe-unit": {"answer": "direct", "creative": "hads/creatives/banner.html",
                       "ad": {"swipe_to_viewcontroller": {"app_store_product_id": 900000001}}},
        "delayed-unit": {"creative": "hads/creatives/delayed.html"},
        "qen-main-interstitial": {"creative": "hads/creatives/interstitial.html"}}})")};
    std::shared_ptr<SmallHMSGHandlersFrontEnd> frontEnd =
        std::make_shared<SmallHMSGHandlersFrontEnd>();
};

TEST_F(SmallHandlersTest, RefreshPausesTheBannersTimerUntilResume) {
    // The run loop moves the virtual clock on to the next timer whenever it is idle, so a
    // waiting test sees every refresh the banner's timer would make.
    auto slot = loadedBanner("banner-unit");
    // The 30 seconds come from the refresh header of "banner-unit"; without a running timer the
    // pause below would prove nothing.
    ASSERT_TRUE(slot->reloadTimer());
    EXPECT_EQ(slot->reloadTimer()->interval(), 30);

    // Messages a page could get wrong change nothing: the refresh goes on.
    for (const char* query : {"", "?action=stop", "?action=PAUSE", "?pause=1"}) {
        const int asks = frontEnd->reloadAsks;
        pageMessage(slot->adView(), std::string("hmsg://ad/refresh") + query);
        ASSERT_TRUE(spinSmallHMSGHandlers([&] { return frontEnd->reloadAsks > asks; })) << query;
        EXPECT_TRUE(slot->reloadable()) << query;
    }

    pageMessage(slot->adView(), "hmsg://ad/refresh?action=pause");
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return !slot->reloadTimer(); }));
    EXPECT_FALSE(slot->reloadable());
    const int asks = frontEnd->reloadAsks;
    const double paused = platform::Clock::now();
    // 600 seconds are twenty refresh intervals, so a timer that was still running would have asked
    // again.
    platform::Clock::advance(600);
    settleSmallHMSGHandlers();
    EXPECT_EQ(frontEnd->reloadAsks, asks);
    EXPECT_FALSE(slot->reloadTimer());

    pageMessage(slot->adView(), "hmsg://ad/refresh?action=resume");
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return frontEnd->reloadAsks > asks; }));
    EXPECT_TRUE(slot->reloadable());
    // The clock skipped 600 seconds while paused, and the resumed timer needs a full interval of
    // 30, which makes at least 630.
    EXPECT_GE(platform::Clock::now() - paused, 630);  // 30 s after the resume
    slot->cancelPendingAndFutureActions();
}

TEST_F(SmallHandlersTest, ResumeKeepsTheOneSecondFloorOfAnAnsweredRefreshInterval) {
    // The answer asks for a refresh five times a second; resumed by the page, the banner must
    // not start asking the ad server again and again.
    auto slot = loadedBanner("storm-unit");
    // The rate of 0.2 seconds is below the floor and leaves an interval of 0, so this banner has
    // no refresh timer even before the pause.
    EXPECT_EQ(slot->reloadInterval(), 0);
    pageMessage(slot->adView(), "hmsg://ad/refresh?action=pause");
    // There is no timer whose disappearance could be awaited, so the pause is simply given time to
    // arrive before the resume is sent.
    settleSmallHMSGHandlers();
    pageMessage(slot->adView(), "hmsg://ad/refresh?action=resume");
    // Becoming reloadable again shows that the resume was handled; the missing timer after it is
    // therefore a result and not a message still on its way.
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return slot->reloadable(); }));
    EXPECT_FALSE(slot->reloadTimer());
    // Ten steps of 0.2 seconds cover ten of the intervals the answer asked for, with the loop run
    // after each so that a due timer could fire.
    for (int i = 0; i < 10; ++i) {
        platform::Clock::advance(0.2);
        settleSmallHMSGHandlers();
    }
    EXPECT_EQ(frontEnd->reloadAsks, 0);
    // The single request is the first load. Counting at the server would also catch a reload that
    // did not ask the delegate.
    EXPECT_EQ(https.server.requests("/hads/ad").size(), 1u);
    slot->cancelPendingAndFutureActions();
}

TEST_F(SmallHandlersTest, RefreshIsIgnoredUnderTheServersProtection) {
    auto slot = loadedBanner("banner-unit");
    // Set only after the banner has loaded, so the test also shows that the setting counts when
    // the message arrives. The same pause message stops the timer when the setting is absent, as
    // the first test shows.
    platform::UserDefaults::standard().set(HRNSettingKey("enable_refresh_hmsg_protection"), "1");
    pageMessage(slot->adView(), "hmsg://ad/refresh?action=pause");
    settleSmallHMSGHandlers();
    EXPECT_TRUE(slot->reloadable());
    EXPECT_TRUE(slot->reloadTimer());
    slot->cancelPendingAndFutureActions();
}

TEST_F(SmallHandlersTest, SwipeMessagesSetTheAdsSwipeConfigurations) {
    auto slot = loadedBanner("swipe-unit");
    ASSERT_TRUE(slot->ad());
    auto configurations = slot->ad()->swipeToViewControllerConfigurations();
    ASSERT_TRUE(configurations);
    // The product number is the one in the unit's answer, so the configurations come from the
    // served ad and are not defaults.
    ASSERT_EQ(configurations->swipeableInAppStoreProductID(), 900000001);

    // One message and what it should leave behind: the direction code and whether the ad can be
    // dragged.
    struct Case {
        std::string query;
        int64_t direction;
        bool draggable;
    };
    for (const auto& [query, direction, draggable] : std::vector<Case>{
             {"swipe_direction=bottom_to_top&ad_draggable=1", 2, true},
             {"swipe_direction=top_to_bottom&ad_draggable=0", 1, false},
             // Unknown words: no direction, not draggable.
             {"swipe_direction=sideways&ad_draggable=yes", 0, false},
             {"", 0, false},
         }) {
        // 7 is a direction the handler never sets, so its disappearance shows the message was
        // handled even where 0 is expected. Dragging starts as the opposite of the expected value
        // for the same reason: an untouched field would fail.
        configurations->setSwipeDirection(7);
        configurations->setAdDraggable(!draggable);
        pageMessage(slot->adView(), "hmsg://ad/enableSwipeToViewController?" + query);
        ASSERT_TRUE(spinSmallHMSGHandlers([&] { return configurations->swipeDirection() != 7; }))
            << query;
        EXPECT_EQ(configurations->swipeDirection(), direction) << query;
        EXPECT_EQ(configurations->isAdDraggable(), draggable) << query;
    }

    // Puts both settings at values other than the cleared ones, so that the disabling message has
    // something to undo.
    pageMessage(slot->adView(),
                "hmsg://ad/enableSwipeToViewController?swipe_direction="
                "bottom_to_top&ad_draggable=1");
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return configurations->isAdDraggable(); }));
    // Carries a direction on purpose: disabling ignores its parameters, so the direction ends at 0
    // and not at the 1 that "top_to_bottom" stands for.
    pageMessage(slot->adView(),
                "hmsg://ad/disableSwipeToViewController?swipe_direction=top_to_"
                "bottom");
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return !configurations->isAdDraggable(); }));
    EXPECT_EQ(configurations->swipeDirection(), 0);
    slot->cancelPendingAndFutureActions();
}

TEST_F(SmallHandlersTest, SwipeMessagesForAnAdWithoutSwipeSettingsChangeNothing) {
    auto slot = loadedBanner("banner-unit");
    // The precondition of the test: the handler finds no configurations and must not create any.
    ASSERT_FALSE(slot->ad()->swipeToViewControllerConfigurations());
    pageMessage(slot->adView(),
                "hmsg://ad/enableSwipeToViewController?swipe_direction="
                "bottom_to_top&ad_draggable=1");
    pageMessage(slot->adView(), "hmsg://ad/disableSwipeToViewController");
    settleSmallHMSGHandlers();
    EXPECT_FALSE(slot->ad()->swipeToViewControllerConfigurations());
    // 6 is the state a finished load leaves the slot in, so neither message disturbed the loaded
    // ad.
    EXPECT_EQ(slot->state(), 6);
    slot->cancelPendingAndFutureActions();
}

TEST_F(SmallHandlersTest, APageHoldsItsLoadBackUntilItStopsTheDelay) {
    // The page's own script comes late, so the page's "start" is heard while it loads; this one
    // never ends the delay itself.
    https.server.serveWith("/hads/creatives/delayed.js", [](const peers::AdServerRequest&) {
        peers::AdServerResponse response;
        response.contentType = "application/javascript";
        response.body = "window.drawn = true;";
        response.delay = 1;
        return response;
    });
    auto slot = loadBanner("delayed-unit");
    auto delegate = slot->adViewDelegate();
    ASSERT_TRUE(delegate);
    // The "start" must have been counted before the load ends, or there would be nothing to hold
    // the load back.
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return delegate->isLoadDelayed(); }));
    // The script's answer leaves a second after its request came in.
    ASSERT_TRUE(spinSmallHMSGHandlers(
        [&] { return !https.server.requests("/hads/creatives/delayed.js").empty(); }));
    // Only useful once the request is in: the answer's second counts from there, so an earlier
    // advance would not bring the answer nearer.
    platform::Clock::advance(1);
    // The view delegate knows its page has loaded, while the slot has not yet reported it; the
    // checks below depend on these being two separate steps.
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return delegate->isLoadFinished(); }));
    settleSmallHMSGHandlers();
    EXPECT_EQ(frontEnd->finished, 0);  // loaded, but held back
    // State 5 is the slot still waiting on the delay; it becomes 6 once the stop has let the load
    // finish.
    EXPECT_EQ(slot->state(), 5);
    // One "stop" is enough because the page sent one "start": the count goes from 1 to 0.
    pageMessage(slot->adView(), "hmsg://ad/delayPageLoaded?stop=1");
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return frontEnd->done(); }));
    EXPECT_EQ(frontEnd->finished, 1);
    EXPECT_TRUE(frontEnd->failures.empty());
    EXPECT_EQ(slot->state(), 6);
    slot->cancelPendingAndFutureActions();
}

// The counterpart of the test above: the creative's script is served unchanged, and no message is
// sent from here.
TEST_F(SmallHandlersTest, TheDelayedCreativeEndsItsOwnDelay) {
    auto slot = loadBanner("delayed-unit");
    // Waits for the slot's report and both of the view delegate's flags together, since the checks
    // are about the state after all three have settled.
    ASSERT_TRUE(spinSmallHMSGHandlers([&] {
        return frontEnd->done() && slot->adViewDelegate()->isLoadFinished() &&
               !slot->adViewDelegate()->isLoadDelayed();
    }));
    EXPECT_EQ(frontEnd->finished, 1);
    EXPECT_TRUE(frontEnd->failures.empty());
    slot->cancelPendingAndFutureActions();
}

// The handler's count as the delegate hears it.
struct DelayRecorder : HRNDelayLoadDelegate {
    std::vector<std::string> heard;
    void loadHandlerDidChangeDelayFromTo(HRNDelayPageLoadHMSGHandler&,
                                         int64_t from,
                                         int64_t to) override {
        // Writes a change as "from>to", so one list shows the order of the calls as well as their
        // numbers.
        heard.push_back(std::to_string(from) + ">" + std::to_string(to));
    }
    void loadHandlerDidCancel(HRNDelayPageLoadHMSGHandler&) override { heard.push_back("cancel"); }
};

TEST(HRNDelayPageLoadHMSGHandler, CountsStartsAndStopsAndLetsTheDelegateGoOnCancel) {
    platform::Clock::useVirtual();
    auto recorder = std::make_shared<DelayRecorder>();
    // Owned by a shared_ptr because the message's block reaches the handler through
    // weak_from_this; on the stack it would never be called back.
    auto handler = std::make_shared<HRNDelayPageLoadHMSGHandler>(recorder);
    // Sends one message straight to the handler, without a page or a server. The ad view can be
    // null because this block does not use it.
    auto send = [&](const std::string& query) {
        auto message = HRNNotification::initWithNotificationURL(
            platform::net::URL::parse("hmsg://ad/delayPageLoaded" + query));
        ASSERT_TRUE(message);
        // The answer is true even for a query that changes nothing: the message's name was
        // recognised, whatever its parameters say.
        EXPECT_TRUE(handler->handleNotificationAdView(*message, nullptr));
        // The count changes on a later main-queue turn, so without this the checks would run
        // before the message had taken effect.
        settleSmallHMSGHandlers();
    };
    send("?stop=1");   // nothing to stop
    send("");          // none of the three
    send("?begin=1");  // not one of them either
    EXPECT_TRUE(recorder->heard.empty());
    send("?start=1");
    // With both keys present the first branch wins, so the count goes from 1 to 2 and is not taken
    // back; the empty value of "start" makes no difference.
    send("?start=&stop=1");  // "start" counts first; presence is enough
    send("?stop=1");
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{"0>1", "1>2", "2>1"}));
    // The count is 1 here, yet the delegate hears "cancel" and no "1>0".
    send("?cancel=1");
    EXPECT_EQ(handler->delayCount(), 0);
    // The test still owns the recorder, so a null delegate means the handler let it go and not
    // that the object died.
    EXPECT_FALSE(handler->delegate());
    send("?start=1");  // the delegate is gone; the count still moves
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{"0>1", "1>2", "2>1", "cancel"}));
    EXPECT_EQ(handler->delayCount(), 1);
}

TEST_F(SmallHandlersTest, ACancelledDelayFailsTheLoad) {
    // This script sends "cancel" in place of "stop", a second after it was asked for, when the
    // page's "start" has already been counted.
    https.server.serveWith("/hads/creatives/delayed.js", [](const peers::AdServerRequest&) {
        peers::AdServerResponse response;
        response.contentType = "application/javascript";
        response.body = "window.location.href = 'hmsg://ad/delayPageLoaded?cancel=1';";
        response.delay = 1;
        return response;
    });
    auto slot = loadBanner("delayed-unit");
    auto delegate = slot->adViewDelegate();
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return delegate->isLoadDelayed(); }));
    // The script's answer leaves a second after its request came in.
    ASSERT_TRUE(spinSmallHMSGHandlers(
        [&] { return !https.server.requests("/hads/creatives/delayed.js").empty(); }));
    platform::Clock::advance(1);
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return frontEnd->done(); }));
    // A cancelled delay must not count as a finished load, and the failure is reported exactly
    // once.
    EXPECT_EQ(frontEnd->finished, 0);
    ASSERT_EQ(frontEnd->failures.size(), 1u);
    slot->cancelPendingAndFutureActions();
}

TEST_F(SmallHandlersTest, AppEventsReachTheSlotsDelegateOnceItIsPlaced) {
    auto slot = loadedBanner("banner-unit");
    // Sent once only; the same message has to come through later, when the slot gets its
    // placement.
    pageMessage(slot->adView(), "hmsg://ad/appEvent?name=level&info=3");
    settleSmallHMSGHandlers();
    EXPECT_TRUE(frontEnd->appEvents.empty());  // held back: the banner is nowhere yet
    // Held by the test until its end, so the placement stays alive whether or not the slot keeps
    // it itself.
    auto placement = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 50));
    slot->setPlacement(placement);
    // Nothing was sent again, so this event is the one that was held back.
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return !frontEnd->appEvents.empty(); }));
    pageMessage(slot->adView(), "hmsg://ad/appEvent?info=no-name");  // the name is required
    pageMessage(slot->adView(), "hmsg://ad/appEvent?name=done");
    // The nameless message went out before "done", so had it been passed on it would be in the
    // list by now; the settling after this also catches an event that comes late.
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return frontEnd->appEvents.size() == 2; }));
    settleSmallHMSGHandlers();
    EXPECT_EQ(frontEnd->appEvents, (std::vector<std::string>{"level=3", "done=(none)"}));
    slot->cancelPendingAndFutureActions();
}

// Keeps the delegate calls in order, so a test can compare the whole sequence and a failure shows
// up as "fail" and not as a wait that runs out.
struct SmallHMSGHandlersInterstitialRecorder : HRNInterstitialDelegate {
    std::vector<std::string> events;
    void interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("receive");
    }
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error&) override {
        events.push_back("fail");
    }
    void interstitialWillPresentScreen(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("willPresent");
    }
};

// Adds a full-screen ad that is loaded but not yet presented, the stage at which the page may
// still choose its background. Tests that need it on screen present it themselves.
class AdAppHandlersTest : public SmallHandlersTest {
  protected:
    void SetUp() override {
        SmallHandlersTest::SetUp();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        interstitial = HRNInterstitial::create("qen-main-interstitial");
        interstitial->setDelegate(recorder);
        interstitial->loadRequest(HRNRequest::request());
        // Any event ends the wait, and the next line requires it to be the received ad, so a
        // failed load is reported as such.
        ASSERT_TRUE(spinSmallHMSGHandlers([&] { return !recorder->events.empty(); }));
        ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"});
        controller = interstitial->viewController();
        adView = interstitial->slot()->adView();
    }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<SmallHMSGHandlersInterstitialRecorder> recorder =
        std::make_shared<SmallHMSGHandlersInterstitialRecorder>();
    std::shared_ptr<HRNInterstitial> interstitial;
    std::shared_ptr<HRNInterstitialViewController> controller;
    std::shared_ptr<HRNAdView> adView;
};

TEST_F(AdAppHandlersTest, CustomCloseIsTheFlagOneAlone) {
    // The expected value changes with every row. If two rows in a row expected the same, the wait
    // would pass at once, whether or not the second message had been handled.
    for (const auto& [query, custom] : std::vector<std::pair<std::string, bool>>{
             {"custom_close=1", true},
             {"custom_close=true", false},
             {"custom_close=1", true},
             {"", false},
         }) {
        pageMessage(adView, "hmsg://ad/customClose?" + query);
        // The init-capture copies the value under its own name, because before C++20 a lambda
        // cannot capture a structured binding directly.
        ASSERT_TRUE(spinSmallHMSGHandlers([&, custom = custom] {
            return controller->useCustomClose() == custom;
        })) << query;
        settleSmallHMSGHandlers();
        EXPECT_EQ(controller->useCustomClose(), custom) << query;
    }
}

TEST_F(AdAppHandlersTest, TheTransparentBackgroundIsChosenOnlyBeforeTheAdShows) {
    // Kept for comparison: a message without the right key must leave this very presenter in
    // place, neither replaced nor cleared.
    auto original = controller->presenter();
    pageMessage(adView, "hmsg://ad/setInterstitialProperties?background=1");  // no such key
    settleSmallHMSGHandlers();
    EXPECT_EQ(controller->presenter(), original);
    pageMessage(adView, "hmsg://ad/setInterstitialProperties?transparentBackground=1");
    ASSERT_TRUE(spinSmallHMSGHandlers([&] {
        return std::dynamic_pointer_cast<HRNTransparentOverlayPresenter>(controller->presenter()) !=
               nullptr;
    }));
    // "0" sets no presenter at all, so the test waits for null and not for the original one.
    pageMessage(adView, "hmsg://ad/setInterstitialProperties?transparentBackground=0");
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return controller->presenter() == nullptr; }));

    interstitial->presentFromRootViewController(root);
    // The second event is "willPresent"; the superview check after it confirms that the
    // controller's view is really in place, which is what makes the next message too late.
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return recorder->events.size() == 2; }));
    ASSERT_TRUE(controller->view()->superview());
    pageMessage(adView, "hmsg://ad/setInterstitialProperties?transparentBackground=1");
    settleSmallHMSGHandlers();
    // The presenter was cleared before the ad was shown, so a transparent one here could come only
    // from the late message.
    EXPECT_FALSE(
        std::dynamic_pointer_cast<HRNTransparentOverlayPresenter>(controller->presenter()));
}

TEST_F(AdAppHandlersTest, ForceOrientationTurnsTheAdOnlyWhereItMay) {
    // 6 is the portrait mask, 2 + 4, and covers one axis only, which is what makes the handler
    // refuse a turn without "override".
    controller->setAdOrientations(6);  // held to portrait
    // Refused because the controller is held to one axis. The two after it do have "override", but
    // an unknown or missing orientation gives a mask of 0, which stops them earlier.
    pageMessage(adView, "hmsg://ad/forceOrientation?orientation=landscape");
    pageMessage(adView, "hmsg://ad/forceOrientation?orientation=sideways&override=1");
    pageMessage(adView, "hmsg://ad/forceOrientation?override=1");
    settleSmallHMSGHandlers();
    EXPECT_EQ(controller->adOrientations(), 6u);
    // The override lifts the hold and the mask becomes 24, landscape, 8 + 16. The unreadable
    // duration counts as 0 and does not stop the turn.
    pageMessage(adView,
                "hmsg://ad/forceOrientation?orientation=landscape&override=1&animationDuration=x");
    ASSERT_TRUE(spinSmallHMSGHandlers([&] { return controller->adOrientations() == 24; }));
    EXPECT_TRUE(controller->adOrientationsOverridesLockedOrientation());
}

}  // namespace
