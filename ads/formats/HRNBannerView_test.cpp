// The banner against the ad server peer: it loads through its slot into a window, refreshes on
// its interval only while it is shown there, follows its size rules (and refuses a size of
// nothing before any request), and tells its delegate every event on the main thread.

#include "ads/formats/HRNBannerView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNCrashReporter.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"
#include "ads/pipeline/core/HRNSDKCoreWebView.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNBannerAdViewDelegate.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

constexpr const char* kRefreshingUnit = "qen-banner";  // refreshed every 30 seconds

// Runs the main run loop until done() holds or the cap is reached, and hands back which it was.
// The banner tells its delegate on the main thread, so a test has to let this loop run to hear
// anything; blocking the thread would hold the calls back.
bool spinBannerView(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// Lets queued main-queue blocks run (a marker block queued last has run).
void drainMainQueueBannerView() {
    bool done = false;
    platform::Queue::main()->async([&] { done = true; });
    // A fatal assertion inside a helper leaves only the helper: the failure is recorded, but the
    // calling test goes on to its next line.
    ASSERT_TRUE(spinBannerView([&] { return done; }));
}

// Hears both delegate interfaces of the banners. Ad and screen events go through note(), while an
// announced size is kept in sizesAnnounced alone, so a page that reports its size while loading is
// not taken by load() for the answer it waits for.
struct BannerViewBannerRecorder : HRNBannerViewDelegate, HRNAdSizeDelegate {
    std::vector<std::string> events;
    std::vector<platform::Error> failures;
    std::vector<HRNAdSize> sizesAnnounced;
    // Runs parallel to events: entry i says whether events[i] was told on the main thread, so
    // comparing the whole vector also checks how many events came.
    std::vector<bool> onMainThread;
    int received = 0;

    void note(const std::string& event) {
        events.push_back(event);
        onMainThread.push_back(platform::Queue::main()->isCurrent());
    }
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) override {
        // Counts ads alone, so that a test can wait for, say, the third ad without looking through
        // the other events.
        ++received;
        note("receive");
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        // Stored before the event is noted, so whoever finds "fail" at the end of events finds its
        // error at the end of failures.
        failures.push_back(error);
        note("fail");
    }
    void adViewWillPresentScreen(const std::shared_ptr<HRNBannerView>&) override {
        note("willPresent");
    }
    void adViewWillDismissScreen(const std::shared_ptr<HRNBannerView>&) override {
        note("willDismiss");
    }
    void adViewDidDismissScreen(const std::shared_ptr<HRNBannerView>&) override {
        note("didDismiss");
    }
    void adViewWillLeaveApplication(const std::shared_ptr<HRNBannerView>&) override {
        note("willLeave");
    }
    void adViewWillChangeAdSizeTo(const std::shared_ptr<HRNBannerView>&,
                                  const HRNAdSize& size) override {
        sizesAnnounced.push_back(size);
    }
};

class BannerViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before any banner exists, so that reload timers run on the clock the tests advance
        // by hand and a 30 second interval costs no real waiting.
        platform::Clock::useVirtual();
        // Without a listening server no load can be answered; a fatal failure in SetUp makes the
        // test framework skip the test body.
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The parent view test sets this key and removes it on its last line, so an assertion that
        // stops it midway would leave the value behind for the tests after it.
        platform::UserDefaults::standard().remove("/heron/ads/ad_key_parent_view_count");
    }

    void TearDown() override {
        // A loaded banner keeps a reload timer, so its slot is stopped before the fixture goes.
        // This reaches just the banners in the list: one made without banner() must be added by
        // hand if it is to load.
        for (auto& banner : banners)
            banner->slot()->cancelPendingAndFutureActions();
    }

    // A banner of that size in the window's content, with its delegates, not loaded yet.
    std::shared_ptr<HRNBannerView> banner(const HRNAdSize& size, const std::string& unit) {
        auto made = HRNBannerView::createWithAdSize(size);
        made->setAdUnitID(unit);
        made->setRootViewController(root);
        made->setDelegate(recorder);
        made->setAdSizeDelegate(recorder);
        root->view()->addSubview(made);
        // The list also shares ownership, so taking a banner out of its superview does not destroy
        // it before TearDown has stopped its slot.
        banners.push_back(made);
        return made;
    }

    // Loads and waits for the answer; true when an ad came.
    bool load(const std::shared_ptr<HRNBannerView>& made) {
        // Taken before the request goes out: the recorder is shared by the test's banners and
        // keeps earlier events, so only growth past this count is an answer to this load.
        const size_t before = recorder->events.size();
        made->loadRequest(HRNRequest::request());
        if (!spinBannerView([&] { return recorder->events.size() > before; })) return false;
        if (recorder->events.back() == "receive") return true;
        // An unexpected failure is reported with the error's text and the list of what the server
        // was asked, which shows whether the request got that far. ADD_FAILURE does not stop the
        // test; the caller's ASSERT_TRUE on the result does.
        if (!recorder->failures.empty()) {
            std::string heard;
            for (const auto& request : server.requests())
                heard += request.path + "?" + request.query.value_or("") + "\n";
            ADD_FAILURE() << recorder->failures.back().localizedDescription() << "\n" << heard;
        }
        return false;
    }

    // Lets one refresh interval pass and the main queue run what came due.
    void passRefreshInterval(double seconds = 30) {
        // Makes due timers fire, then runs what they queued. It does not wait for a server's
        // answer, so the tests use it for ticks that should bring no request; where an ad is
        // expected they advance the clock themselves and wait on received.
        platform::Clock::advance(seconds);
        drainMainQueueBannerView();
    }

    // Evaluates a script in the SDK's core page, which keeps the requests it was given in
    // HSDK_core.requests. The result comes back as text, so numbers and booleans are compared as
    // "320" or "true".
    std::string corePage(const std::string& script) {
        auto core = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView();
        return core->adView()->stringByEvaluatingJavaScriptFromString(script);
    }

    // Must stay declared before server, which is a reference into it: members are initialised in
    // declaration order.
    hrntest::HTTPSAdServer https;
    peers::AdServer& server = https.server;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<BannerViewBannerRecorder> recorder =
        std::make_shared<BannerViewBannerRecorder>();
    std::vector<std::shared_ptr<HRNBannerView>> banners;
};

TEST_F(BannerViewTest, LoadsThroughItsSlotAndShowsTheAdViewAsItsOnlyAdSubview) {
    HRNCrashReporter::sharedInstance()->setReportingEnabled(false);
    auto made = banner(kHRNAdSizeBanner, kRefreshingUnit);
    // The frame follows from the ad size at creation, before anything has loaded.
    EXPECT_EQ(made->frame().size, (platform::ui::Size{320, 50}));
    ASSERT_TRUE(load(made));
    EXPECT_TRUE(made->hasLoadedAd());
    EXPECT_EQ(made->slot()->state(), 6);
    EXPECT_EQ(made->rootAdView(), made->adView());
    EXPECT_EQ(made->adView()->superview().get(), made.get());
    EXPECT_EQ(made->adView()->frame(), platform::ui::Rect(0, 0, 320, 50));
    EXPECT_FALSE(made->adView()->isHidden());
    EXPECT_EQ(made->slot()->reloadInterval(), 30);
    EXPECT_TRUE(made->slot()->reloadTimer());
    EXPECT_EQ(made->adNetworkClassName(), "HRNMAdapterHeronAds");

    // What the page was asked: a banner of the banner's frame, no interstitial format, and
    // the record of the views around it.
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].slotname"),
              kRefreshingUnit);
    // Compared inside the page, so that a missing field gives the plain text "true" here.
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].format === undefined"),
              "true");
    // The index length-1 picks the newest request in the page's list.
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].ad_frame.w"), "320");
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].ad_bounds.h"), "50");
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].force_https"), "1");
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].cre"), "0");
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1]"
                       ".view_hierarchy.creator_class"),
              "HRNBannerView");
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1]"
                       ".view_hierarchy.parents.length"),
              "2");  // the controller's view, then the window
    // A vector of exactly one entry: the load told one event, and told it on the main thread.
    EXPECT_EQ(recorder->onMainThread, std::vector<bool>{true});
}

TEST_F(BannerViewTest, RefreshesOnItsIntervalOnlyWhileShownInAWindow) {
    auto made = banner(kHRNAdSizeBanner, kRefreshingUnit);
    ASSERT_TRUE(load(made));
    // The baseline for the counts below: 1 for this load, 3 after two refreshes, 4 after the one
    // that follows the hidden spell.
    ASSERT_EQ(server.requestCount("/hads/ad"), 1u);

    // Shown: each interval brings the next ad, told like the first.
    for (int refresh = 2; refresh <= 3; ++refresh) {
        platform::Clock::advance(30);
        // A refresh takes a round trip to the server, so the test waits for the ad itself. The
        // first load already made received 1, hence the loop starts at 2.
        ASSERT_TRUE(spinBannerView([&] { return recorder->received == refresh; })) << refresh;
        EXPECT_EQ(server.requestCount("/hads/ad"), static_cast<size_t>(refresh));
        EXPECT_TRUE(made->hasAutoRefreshed());
    }

    // Under a hidden superview: the timer ticks, asks, and waits for the next tick.
    root->view()->setHidden(true);
    // Two intervals rather than one: the first shows that a hidden banner sends no request, the
    // second that this still holds at a later tick, with the timer kept alive for when the banner
    // is shown again.
    passRefreshInterval();
    passRefreshInterval();
    EXPECT_EQ(server.requestCount("/hads/ad"), 3u);
    EXPECT_EQ(made->slot()->state(), 6);
    EXPECT_TRUE(made->slot()->reloadTimer());

    // Shown again: the next tick reloads.
    root->view()->setHidden(false);
    platform::Clock::advance(30);
    ASSERT_TRUE(spinBannerView([&] { return recorder->received == 4; }));

    // Hidden itself, then out of every window: no more requests.
    made->setHidden(true);
    passRefreshInterval();
    // Made visible again before it is taken out, so that in the next two intervals the missing
    // window is the only thing that can hold the requests back.
    made->setHidden(false);
    made->removeFromSuperview();
    passRefreshInterval();
    passRefreshInterval();
    EXPECT_EQ(server.requestCount("/hads/ad"), 4u);
    EXPECT_EQ(recorder->received, 4);
}

TEST_F(BannerViewTest, AFailedLoadIsToldAndTriedAgainOnTheTimer) {
    auto made = banner(kHRNAdSizeBanner, kRefreshingUnit);
    // The slot and the 500 answer both name 30 seconds, so one step of 30 below is one tick
    // whichever of the two values the timer goes by.
    made->slot()->setReloadInterval(30);
    auto failure = peers::AdServerResponse::failure(500);
    failure.headers.emplace_back("x-hsdk-refresh-rate", "30");
    server.serveInTurn("/hads/ad", {failure});
    made->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinBannerView([&] { return !recorder->events.empty(); }));
    ASSERT_EQ(recorder->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorServerError);
    EXPECT_FALSE(made->hasLoadedAd());
    ASSERT_TRUE(made->slot()->reloadTimer());

    // The server answers again: the next tick loads the ad.
    server.serveCatalogue(hrntest::defaultCatalogue());
    // The good catalogue has to be in place before the clock moves, because the tick sends the
    // second request at once.
    platform::Clock::advance(30);
    ASSERT_TRUE(spinBannerView([&] { return recorder->received == 1; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"fail", "receive"}));
    EXPECT_EQ(server.requestCount("/hads/ad"), 2u);
}

TEST_F(BannerViewTest, SizeChangesReloadOnlyWhenTheRulesSaySo) {
    // One loaded banner and one change to it. The value in expected is checked twice, as the ad
    // size and as the frame's size; reloads says whether the change must send a new request.
    struct Case {
        const char* what;
        HRNAdSize from;
        std::function<void(HRNBannerView&)> change;
        HRNAdSize expected;
        bool reloads;
    };
    const Case cases[] = {
        {"the frame it already has", kHRNAdSizeBanner,
         [](HRNBannerView& b) { b.setFrame(platform::ui::Rect(0, 0, 320, 50)); }, kHRNAdSizeBanner,
         false},
        {"a medium rectangle's frame set to 320 x 50", kHRNAdSizeMediumRectangle,
         [](HRNBannerView& b) { b.setFrame(platform::ui::Rect(0, 0, 320, 50)); }, kHRNAdSizeBanner,
         true},
        {"the same size once rounded, custom", kHRNAdSizeBanner,
         [](HRNBannerView& b) {
             // Rounded to whole points this is 320 x 50, the size already loaded, so no request
             // goes out; the banner still keeps the exact 320.4 x 50.2 as its ad size and frame.
             b.setAdSize(HRNAdSize{{320.4, 50.2}, kHRNAdSizeFlagCustom});
         },
         HRNAdSize{{320.4, 50.2}, kHRNAdSizeFlagCustom}, false},
        {"a size too big for the screen", kHRNAdSizeBanner,
         [](HRNBannerView& b) {
             // A refused size leaves the old one in force: the banner stays at 320 x 50 and keeps
             // its ad.
             b.setAdSize(HRNAdSizeForCGSize({2000, 50}));
         },
         kHRNAdSizeBanner, false},
        {"an invalid size", kHRNAdSizeBanner,
         [](HRNBannerView& b) { b.setAdSize(kHRNAdSizeInvalid); }, kHRNAdSizeBanner, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto made = banner(c.from, kRefreshingUnit);
        ASSERT_TRUE(load(made));
        // Read after this case's own load, since one server counts the requests of the whole loop.
        const size_t requests = server.requestCount("/hads/ad");
        c.change(*made);
        EXPECT_TRUE(HRNAdSizeIsEqual(made->adSize(), c.expected))
            << HRNAdSizeDescription(made->adSize());
        EXPECT_EQ(made->frame().size, HRNAdSizeToCGSize(c.expected));
        // Checked both ways and before the run loop turns again: a change that reloads has put the
        // slot in state 2 by the time it returns, and one that does not must not have.
        EXPECT_EQ(made->slot()->state() == 2, c.reloads);
        if (c.reloads) {
            // The reload is followed to its end, first the request reaching the server and then
            // the slot's return to state 6, because the next case shares the recorder and the
            // request count.
            ASSERT_TRUE(
                spinBannerView([&] { return server.requestCount("/hads/ad") == requests + 1; }));
            ASSERT_TRUE(spinBannerView([&] { return made->slot()->state() == 6; }));
        }
        made->removeFromSuperview();
    }
}

// A banner placed by constraints (centred, on the bottom edge, its size its own) is placed again
// at its new size when the size changes, by a frame, an ad size or its fluid content.
TEST_F(BannerViewTest, ABannerPlacedByConstraintsTakesItsNewSizeWhereTheyPutIt) {
    using A = platform::ui::LayoutConstraint::Attribute;
    auto holder = root->view();
    auto made = banner(kHRNAdSizeBanner, kRefreshingUnit);
    // Leaves the placing to the two constraints below and the banner's own size, instead of
    // constraints derived from its frame.
    made->setTranslatesAutoresizingMaskIntoConstraints(false);
    holder->addConstraints({platform::ui::LayoutConstraint::constraintWithItem(
                                made, A::CenterX, holder, A::CenterX, 1, 0),
                            platform::ui::LayoutConstraint::constraintWithItem(
                                made, A::Bottom, holder, A::Bottom, 1, -10)});
    holder->layoutIfNeeded();
    const platform::ui::Rect area = holder->bounds();
    // The frame the constraints must give: centred, with the bottom edge 10 above the holder's. In
    // a holder of 320 x 568, a 300 x 250 banner lies at x = (320 - 300) / 2 = 10 and y = 568 - 10
    // - 250 = 308.
    auto placed = [&](double width, double height) {
        return platform::ui::Rect((area.size.width - width) / 2, area.size.height - 10 - height,
                                  width, height);
    };
    ASSERT_EQ(made->frame(), placed(320, 50));

    made->setAdSize(kHRNAdSizeMediumRectangle);
    holder->layoutIfNeeded();
    EXPECT_EQ(made->frame(), placed(300, 250));

    // Only the size of this frame counts. It becomes the ad size 320 x 100, while the origin (0,
    // 0) gives way to the constraints at the next layout.
    made->setFrame(platform::ui::Rect(0, 0, 320, 100));
    holder->layoutIfNeeded();
    EXPECT_TRUE(HRNAdSizeIsEqual(made->adSize(), kHRNAdSizeLargeBanner))
        << HRNAdSizeDescription(made->adSize());
    EXPECT_EQ(made->frame(), placed(320, 100));

    // A fluid banner has no width of its own: the constraints leave it as it is, and a new
    // content height (as its page reports one) moves its top edge up.
    made->setAdSize(HRNAdSizeFluidWithCGSize({320, 50}));
    holder->layoutIfNeeded();
    EXPECT_EQ(made->frame(), placed(320, 50));
    // The bottom edge is held, so the 70 points of extra height go upwards: in a holder 568 high
    // the top moves from 508 to 438.
    made->setAdSize(HRNAdSizeFluidWithCGSize({320, 120}));
    holder->layoutIfNeeded();
    EXPECT_EQ(made->frame(), placed(320, 120));
}

TEST_F(BannerViewTest, AnUnusableSizeOrNoRootControllerIsRefusedBeforeAnyRequest) {
    // Made before the first load, so that it is listening when the refusals are logged.
    platform::LogCapture log;
    // A banner made with the invalid size has no size of its own: its load fails for that,
    // without asking the ad server.
    auto invalid = HRNBannerView::createWithAdSize(kHRNAdSizeInvalid);
    invalid->setRootViewController(root);
    invalid->setDelegate(recorder);
    invalid->loadRequest(HRNRequest::request());
    // The three refused banners share one recorder, so each wait below is for the next higher
    // number of failures.
    ASSERT_TRUE(spinBannerView([&] { return recorder->failures.size() == 1; }));
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorInvalidRequest);
    EXPECT_EQ(recorder->failures[0].localizedDescription(),
              "You must set a valid ad size for the banner before loading a request. Invalid "
              "ad size.");

    // A banner made without a size has a custom size of nothing, which passes: without a root
    // view controller its load fails for that.
    auto empty = HRNBannerView::create();
    EXPECT_TRUE(HRNAdSizeIsEqual(empty->adSize(), HRNAdSize{{0, 0}, kHRNAdSizeFlagCustom}))
        << HRNAdSizeDescription(empty->adSize());
    empty->setDelegate(recorder);
    empty->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinBannerView([&] { return recorder->failures.size() == 2; }));
    EXPECT_EQ(recorder->failures[1].code, kHRNErrorInvalidRequest);
    // Matched only up to the class name; what follows it in the message is left open.
    EXPECT_NE(recorder->failures[1].localizedDescription().find(
                  "You must set the rootViewController property of <HRNBannerView: "),
              std::string::npos)
        << recorder->failures[1].localizedDescription();

    // Nor does a banner of a standard size.
    auto rootless = HRNBannerView::createWithAdSize(kHRNAdSizeBanner);
    // With a unit ID and a valid size set, the root view controller is the only thing this banner
    // lacks.
    rootless->setAdUnitID(kRefreshingUnit);
    rootless->setDelegate(recorder);
    rootless->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spinBannerView([&] { return recorder->failures.size() == 3; }));
    EXPECT_EQ(recorder->failures[2].code, kHRNErrorInvalidRequest);
    EXPECT_NE(recorder->failures[2].localizedDescription().find(
                  "You must set the rootViewController property of <HRNBannerView: "),
              std::string::npos);
    // Waited for rather than read once, since the log may be written after the delegate has been
    // told.
    EXPECT_TRUE(spinBannerView([&] { return log.contains("before loading a request."); }));
    EXPECT_EQ(server.requestCount("/hads/ad"), 0u);
    EXPECT_EQ(recorder->onMainThread, (std::vector<bool>{true, true, true}));
    empty->setRootViewController(root);

    // Given a size, the empty banner loads.
    empty->setAdUnitID(kRefreshingUnit);
    // Setting a frame also sets the ad size: 320 x 50 turns the custom size of nothing into the
    // standard banner, which can be requested.
    empty->setFrame(platform::ui::Rect(0, 0, 320, 50));
    EXPECT_TRUE(HRNAdSizeIsEqual(empty->adSize(), kHRNAdSizeBanner));
    root->view()->addSubview(empty);
    // This banner was not made by banner(), so it is listed here for TearDown to stop its slot.
    banners.push_back(empty);
    ASSERT_TRUE(load(empty));
}

// What counts as a click of a banner: a navigation of a touched ad at least 0.15 s after its
// page loaded, unless it is a reload or a step back or forward.
TEST_F(BannerViewTest, AClickIsATouchedAdsNavigationAfterItsFirstMomentsButNoReloadOrStep) {
    using Type = platform::web::NavigationType;
    auto made = banner(kHRNAdSizeBanner, kRefreshingUnit);
    ASSERT_TRUE(load(made));
    auto slot = made->slot();
    auto delegate = slot->adViewDelegate();
    ASSERT_TRUE(delegate);
    ASSERT_TRUE(slot->timeLastLoaded());
    const double loaded = *slot->timeLastLoaded();
    // The load time is kept in milliseconds and the rule is in seconds: loaded at 5000 and read at
    // 5151, this gives 0.151.
    const auto sinceLoad = [&] {
        return (static_cast<double>(HRNAbsoluteTime::absoluteTimeInMilliseconds()) - loaded) /
               1000.0;
    };
    // Guards the next check: if the load had already used up the 0.15 s, a refused click would say
    // nothing about the time rule.
    ASSERT_LT(sinceLoad(), 0.1);
    // Set first, so that the time since the load is the only reason left to refuse the click.
    made->adView()->setTouched(true);
    EXPECT_FALSE(delegate->isClick(Type::LinkClicked));  // too soon after the load
    // Just past the 0.15 s: the virtual clock's sums round either way at the machine's uptime.
    platform::Clock::advance(0.151);
    ASSERT_GE(sinceLoad(), 0.15);
    // The form types show where the line runs: sending a form again counts as a click although a
    // plain reload does not.
    const std::pair<Type, bool> cases[] = {
        {Type::LinkClicked, true},  {Type::FormSubmitted, true}, {Type::Other, true},
        {Type::BackForward, false}, {Type::Reload, false},       {Type::FormResubmitted, true}};
    for (const auto& [type, click] : cases)
        EXPECT_EQ(delegate->isClick(type), click) << static_cast<int64_t>(type);
    // The time has passed and a link click was accepted just before, so only the missing touch can
    // refuse this one.
    made->adView()->setTouched(false);
    EXPECT_FALSE(delegate->isClick(Type::LinkClicked));  // never touched since the load
}

TEST_F(BannerViewTest, TellsEveryEventOnTheMainThreadInOrder) {
    auto made = banner(kHRNAdSizeBanner, kRefreshingUnit);
    ASSERT_TRUE(load(made));
    // The screen events are fed to the slot directly, without opening a screen, to check the road
    // from slot to delegate by itself.
    made->slot()->adWillPresentScreen();
    made->slot()->adWillDismissScreen();
    made->slot()->adDidDismissScreen();
    made->slot()->adWillLeaveApplication();
    ASSERT_TRUE(spinBannerView([&] { return recorder->events.size() == 5; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "willPresent", "willDismiss",
                                                          "didDismiss", "willLeave"}));
    EXPECT_EQ(recorder->onMainThread, std::vector<bool>(5, true));
}

TEST_F(BannerViewTest, AlphaIsAllOrNothing) {
    auto made = banner(kHRNAdSizeBanner, kRefreshingUnit);
    // No ad is loaded here: the rule belongs to the banner itself, and half transparent becomes
    // fully opaque.
    made->setAlpha(0.5);
    EXPECT_EQ(made->alpha(), 1.0);
    made->setAlpha(0.0);
    EXPECT_EQ(made->alpha(), 0.0);
}

TEST_F(BannerViewTest, ADirectAnswerKeepsItsRefreshRate) {
    auto made = banner(kHRNAdSizeBanner, "qen-banner-direct");
    ASSERT_TRUE(load(made));
    EXPECT_EQ(made->slot()->requestedAdType(), 1);
    // The test sets no interval, so 45 came with this unit's answer; the other unit gives 30.
    EXPECT_EQ(made->slot()->reloadInterval(), 45);
    ASSERT_TRUE(made->slot()->ad());
    EXPECT_EQ(made->slot()->ad()->size(), (platform::render::Size{320, 50}));
}

TEST_F(BannerViewTest, AFluidBannerTakesItsContentHeightWithoutReloading) {
    auto made = banner(kHRNAdSizeFluid, "qen-banner-fluid");
    // With no width of its own, a fluid banner has to get one from its frame or its constraints;
    // only the height follows the content.
    EXPECT_EQ(made->intrinsicContentSize().width, HRNBannerView::kNoIntrinsicMetric);
    ASSERT_TRUE(load(made));
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].format"), "320x50_mb");
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].fluid"), "height");
    recorder->sizesAnnounced.clear();  // what the page reported while it loaded
    // Stands in for the page reporting a new height. The delegate hears the new size once, the
    // frame grows to 120, and the slot stays in state 6, where a reload would have put it in state
    // 2.
    made->slot()->updateContentSize(platform::ui::Size{320, 120});
    ASSERT_EQ(recorder->sizesAnnounced.size(), 1u);
    EXPECT_TRUE(
        HRNAdSizeIsEqual(recorder->sizesAnnounced[0], HRNAdSizeFluidWithCGSize({320, 120})));
    EXPECT_TRUE(HRNAdSizeIsEqual(made->adSize(), HRNAdSizeFluidWithCGSize({320, 120})));
    EXPECT_EQ(made->frame().size.height, 120);
    EXPECT_EQ(made->slot()->state(), 6);
}

TEST_F(BannerViewTest, TheAnswersScenarioIsCountedInTheApplicationStatistics) {
    // A scenario of the server's answer, the counters it must raise by one, and whether the
    // sequence number is copied to "losn".
    struct Case {
        const char* scenario;
        std::vector<const char*> counted;
        bool copiesSequenceNumber;
    };
    const Case cases[] = {
        {"offline_empty", {"oar"}, true},
        {"offline_buffer", {"bas_off", "oar"}, true},
        {"online_buffer", {"bas_on"}, false},
        {"online_request", {}, false},
    };
    auto catalogue = hrntest::defaultCatalogue();
    for (const Case& c : cases) {
        // A copy of the working unit for each scenario, so that the cases differ only in their
        // scenario.
        peers::AdCatalogueUnit unit = catalogue.units.at(kRefreshingUnit);
        unit.scenario = c.scenario;
        unit.status = 500;
        catalogue.units[std::string("scenario-") + c.scenario] = unit;
    }
    server.serveCatalogue(catalogue);
    auto statistics = HRNApplication::sharedInstance()->statistics();
    // A counter that was never written is absent from the statistics and reads as 0.
    auto count = [&](const char* key) {
        return statistics->objectForKeyedSubscript(key)
            .value_or(platform::Value(int64_t{0}))
            .asInteger();
    };
    const char* counters[] = {"oar", "bas_off", "bas_on", "losn"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        statistics->setObjectForKeyedSubscript(platform::Value(int64_t{7}), "seq_num");
        std::map<std::string, int64_t> before;
        for (const char* counter : counters)
            before[counter] = count(counter);
        // Cleared for each case, so that an 8 found afterwards was copied during this request and
        // is not left from the case before.
        statistics->setObjectForKeyedSubscript(platform::Value(int64_t{0}), "losn");
        auto made = banner(kHRNAdSizeBanner, std::string("scenario-") + c.scenario);
        // The counters are cleared once an ad's content is fetched: the answer fails, so
        // that what the scenario counted can be read.
        const size_t told = recorder->events.size();
        // Not through load(), which would report the failure wanted here as a failed test.
        made->loadRequest(HRNRequest::request());
        ASSERT_TRUE(spinBannerView([&] { return recorder->events.size() > told; }));
        ASSERT_EQ(recorder->events.back(), "fail");
        for (const char* counter : {"oar", "bas_off", "bas_on"}) {
            // The names are C strings, where == would compare addresses; making one side a
            // std::string compares the text.
            const bool counted = std::find_if(c.counted.begin(), c.counted.end(), [&](auto name) {
                                     return std::string(name) == counter;
                                 }) != c.counted.end();
            // Counters outside the case's list must stay put: "offline_buffer" raises "bas_off"
            // and "oar" by one and leaves "bas_on" alone.
            EXPECT_EQ(count(counter), before[counter] + (counted ? 1 : 0)) << counter;
        }
        // The sequence number when the ad URL came: this request's own step past 7.
        EXPECT_EQ(count("losn"), c.copiesSequenceNumber ? 8 : 0);
        made->removeFromSuperview();
    }
}

TEST_F(BannerViewTest, ASmartBannerAsksForTheFullWidthAndTheSmartHeight) {
    auto made = banner(kHRNAdSizeSmartBannerPortrait, kRefreshingUnit);
    EXPECT_EQ(made->frame().size, (platform::ui::Size{320, 50}));
    ASSERT_TRUE(load(made));
    // The page is told the smart dimensions in words, although the banner's frame here is a plain
    // 320 x 50.
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].smart_w"), "full");
    EXPECT_EQ(corePage("HSDK_core.requests[HSDK_core.requests.length-1].smart_h"), "auto");
}

TEST_F(BannerViewTest, TheRecordOfParentViewsFollowsItsSetting) {
    // 25 views deep in the window.
    std::shared_ptr<platform::ui::View> parent = root->view();
    for (int i = 0; i < 25; ++i) {
        auto child = std::make_shared<platform::ui::View>();
        parent->addSubview(child);
        parent = child;
    }
    // Made directly because banner() would put it right under the root view, not at the bottom of
    // the chain.
    auto made = HRNBannerView::createWithAdSize(kHRNAdSizeBanner);
    // An empty view goes in first, which makes the banner the second child and its index 1.
    parent->addSubview(std::make_shared<platform::ui::View>());
    parent->addSubview(made);
    EXPECT_EQ(made->viewHierarchyInformation(), std::nullopt);

    made->cacheViewHierarchyInformation();
    auto record = made->viewHierarchyInformation();
    ASSERT_TRUE(record);
    const platform::Array* parents = record->find("parents")->array();
    ASSERT_TRUE(parents);
    // The banner has 27 ancestors, the 25 nested views, the root view and the window, and the
    // record stops at 20. It starts from the nearest: entry 0 is the innermost view.
    EXPECT_EQ(parents->size(), 20u);
    EXPECT_EQ((*parents)[0].find("index_of_child")->asInteger(), 1);
    EXPECT_EQ(*(*parents)[0].find("type")->string(), "View");

    // The setting is read when the record is made, so the record has to be cached again; a count
    // of 0 leaves an empty list, not a missing record.
    platform::UserDefaults::standard().set("/heron/ads/ad_key_parent_view_count", "0");
    made->cacheViewHierarchyInformation();
    record = made->viewHierarchyInformation();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->find("parents")->array()->empty());
    platform::UserDefaults::standard().remove("/heron/ads/ad_key_parent_view_count");
}

}  // namespace
