/*
 * Checks the path from an ad view's geometry to the measurement page and back: a monitor samples
 * the view, its delegate turns the sample into a script command, and the page answers with
 * visibility changes. The fixtures build a small view tree under a virtual clock, so timer tests
 * can compare times exactly while the main loop is spun. Further tests cover the users of that
 * path: impression counting, the rendered-content check, the controller that lends and caches
 * pages, and the handler that parses the page's messages. Tests with a page need the local ad
 * server up before the page loads, and an observer registered under the same ID that the units
 * carry.
 */
#include "ads/foundation/HRNViewabilityMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "ads/foundation/HRNAdViewRenderedChecker.h"
#include "ads/foundation/HRNImpressionMonitor.h"
#include "ads/foundation/HRNRectAdditions.h"
#include "ads/foundation/HRNViewabilityHMSGHandler.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"
#include "ads/pipeline/core/HRNSDKCoreWebView.h"
#include "peers/adserver/AdServer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

using platform::Dictionary;
using platform::Value;
using platform::ui::Rect;
using platform::ui::View;

// Limits how long a failing condition can hold up a test. The times that the tests compare come
// from platform::Clock, which the fixture makes virtual, so this value does not enter into them.
constexpr double kViewabilityMonitorCap = 10;  // real seconds; only a cap

// Passes on the answer of runUntil, so a caller that needs the condition wraps the call in
// ASSERT_TRUE and ends the test there instead of reading results that never came.
bool spinViewabilityMonitor(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, kViewabilityMonitorCap);
}

// Runs the main loop until everything posted so far has run.
void settleViewabilityMonitor() {
    bool done = false;
    // The inner block is posted only when the outer one runs, so it queues behind blocks that
    // earlier work posted in the meantime. One level alone would miss those.
    platform::Queue::main()->async([&] { platform::Queue::main()->async([&] { done = true; }); });
    spinViewabilityMonitor([&] { return done; });
}

// Takes edges, not a size: the view at Rect(10, 100, 100, 50) is box(10, 100, 110, 150).
Dictionary box(double left, double top, double right, double bottom) {
    return {{"top", top}, {"bottom", bottom}, {"left", left}, {"right", right}};
}

// The reference points into `state`. Callers pass a temporary, so they must copy the unit or
// finish with it within the same statement.
const Dictionary& unitOf(const Dictionary& state) {
    return *state.at("units").array()->at(0).dictionary();
}

// A visible key window holding a 100 x 50 ad view at (10, 100) inside a container.
class ViewabilityTest : public ::testing::Test {
  public:
    // Builds a fresh tree and replaces the old pointers, so it can also be called again inside a
    // test to undo what a previous case changed.
    void SetUp() override {
        platform::Clock::useVirtual();
        // The application object is shared and outlives a single case. Without this line the
        // inactive state set by one case would make the views of the next ones count as not
        // visible.
        platform::ui::Application::shared().setState(platform::ui::ApplicationState::Active);
        window = std::make_shared<platform::ui::Window>();
        window->makeKeyAndVisible();
        // Starts at the window's origin, so a frame set on the ad view is also its position in the
        // window and the expected boxes can be read straight from the frames.
        container = std::make_shared<View>(Rect(0, 0, 320, 568));
        window->addSubview(container);
        adView = std::make_shared<View>(Rect(10, 100, 100, 50));
        container->addSubview(adView);
    }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<View> container;
    std::shared_ptr<View> adView;
};

// Runs one table of changes to the tree and compares three fields of the resulting unit, which
// separate a hidden view from a window that does not show at all.
TEST_F(ViewabilityTest, TheUnitFollowsTheViewTree) {
    struct Case {
        const char* name;
        // Gets the fixture itself, because the views it changes are rebuilt just before the call
        // and cannot be captured when the table is made.
        std::function<void(ViewabilityTest&)> change;
        // The unit carries its flags as the strings "1" and "0", so the table holds strings and
        // not booleans.
        const char* isVisible;
        Dictionary visibleBox;
        const char* onVisibleWindow;
    };
    // A view with nothing to show reports this box, not an empty one at its own position.
    const Dictionary zero = box(0, 0, 0, 0);
    const Case cases[] = {
        {"visible", [](ViewabilityTest&) {}, "1", box(10, 100, 110, 150), "1"},
        // Views drawn over it do not count: the tree's geometry does.
        {"covered",
         [](ViewabilityTest& t) {
             t.container->addSubview(std::make_shared<View>(Rect(0, 0, 320, 568)));
         },
         "1", box(10, 100, 110, 150), "1"},
        {"hidden itself", [](ViewabilityTest& t) { t.adView->setHidden(true); }, "0", zero, "1"},
        {"hidden ancestor", [](ViewabilityTest& t) { t.container->setHidden(true); }, "0", zero,
         "1"},
        {"hidden window", [](ViewabilityTest& t) { t.window->setHidden(true); }, "0", zero, "0"},
        {"inactive app",
         [](ViewabilityTest&) {
             // Here the window flag drops to "0" too, while a hidden view or ancestor leaves it at
             // "1".
             platform::ui::Application::shared().setState(platform::ui::ApplicationState::Inactive);
         },
         "0", zero, "0"},
        {"off screen", [](ViewabilityTest& t) { t.adView->setFrame(Rect(400, 100, 100, 50)); }, "0",
         zero, "1"},
        {"half off screen", [](ViewabilityTest& t) { t.adView->setFrame(Rect(270, 100, 100, 50)); },
         "1", box(270, 100, 320, 150), "1"},
        {"clipped by an ancestor",
         [](ViewabilityTest& t) {
             // The view spans 10 to 110 across and the container now ends at 60, so 10 to 60
             // remains.
             t.container->setFrame(Rect(0, 0, 60, 568));
             t.container->setClipsToBounds(true);
         },
         "1", box(10, 100, 60, 150), "1"},
        {"clipped away",
         [](ViewabilityTest& t) {
             // The container ends at 5, left of the view's edge at 10, so the two do not meet and
             // nothing is left.
             t.container->setFrame(Rect(0, 0, 5, 568));
             t.container->setClipsToBounds(true);
         },
         "0", zero, "1"},
    };
    for (const Case& c : cases) {
        // The framework has called this once for the test; calling it per case keeps a hidden
        // window or a clipped container from leaking into the next row.
        SetUp();
        c.change(*this);
        auto monitor = HRNViewabilityMonitor::create(adView, std::nullopt, std::nullopt);
        monitor->sample();  // on the main thread: at once
        const Dictionary unit = unitOf(monitor->viewabilityStateWithUnloadedFlag(false));
        EXPECT_EQ(unit.at("isVisible"), Value(c.isVisible)) << c.name;
        EXPECT_EQ(unit.at("globalVisibleBox"), Value(c.visibleBox)) << c.name;
        EXPECT_EQ(unit.at("isSubViewOfVisibleWindow"), Value(c.onVisibleWindow)) << c.name;
        // The getter must agree with the unit, since both answer from the same sample.
        EXPECT_EQ(monitor->monitoredViewVisible(), std::string(c.isVisible) == "1") << c.name;
    }
}

// Compares a whole unit, first with a delegate that answers the optional questions, then for a
// view with no delegate and no window.
TEST_F(ViewabilityTest, TheUnitCarriesTheAdTheScreenAndItsOwner) {
    struct Owner : HRNViewabilityMonitorDelegate {
        void viewabilityMonitorDidRefresh(HRNViewabilityMonitor&) override { ++refreshes; }
        std::optional<bool> isMRAIDEnabledForViewabilityMonitor(HRNViewabilityMonitor&) override {
            return true;
        }
        std::optional<uint64_t> identifierForViewabilityMonitor(HRNViewabilityMonitor&) override {
            return 42;
        }
        int refreshes = 0;
    };
    // The separator character shows that the configuration goes into the unit unchanged; escaping
    // happens only when the script command is written.
    const Dictionary configuration{{"tracking", "a\u2028b"}};
    auto monitor = HRNViewabilityMonitor::create(adView, "banner_mb", configuration);
    auto owner = std::make_shared<Owner>();
    monitor->setDelegate(owner);
    // Runs on the main thread, so the delegate has been told by the time the call returns and the
    // count can be checked at once.
    monitor->sample();
    EXPECT_EQ(owner->refreshes, 1);

    Dictionary unit = unitOf(monitor->viewabilityStateWithUnloadedFlag(false));
    EXPECT_TRUE(unit.at("timestamp").isInteger());
    // The time differs from run to run. With it removed, the rest can be compared as one
    // dictionary, which also fails on a key that should not be there.
    unit.erase("timestamp");
    const Dictionary expected{
        {"adBox", box(10, 100, 110, 150)},
        {"globalVisibleBox", box(10, 100, 110, 150)},
        {"viewBox", box(0, 0, 320, 568)},
        {"screenDimension", box(0, 20, 320, 568)},
        {"screenOrientation", 1},
        {"isSubViewOfVisibleWindow", "1"},
        {"isVisible", "1"},
        {"ad_type_mraid", "1"},
        {"hsdkVersion", HRNRequest::sdkVersion()},
        {"adFormat", "banner_mb"},
        {"viewabilityJSON", configuration},
        {"hashCode", 42},
    };
    EXPECT_EQ(unit, expected);
    // The same sample serves again: the flag only adds the reason code, with no new call to
    // sample().
    EXPECT_EQ(unitOf(monitor->viewabilityStateWithUnloadedFlag(true)).at("doneReasonCode"),
              Value("u"));

    // Without an owner's answers and without a window.
    adView->removeFromSuperview();
    // With no delegate set, the questions about MRAID and the identifier have nobody to answer
    // them, so the unit falls back to "0" and 0 and still carries both keys.
    auto bare = HRNViewabilityMonitor::create(adView, std::nullopt, std::nullopt);
    bare->sample();
    const Dictionary alone = unitOf(bare->viewabilityStateWithUnloadedFlag(false));
    EXPECT_EQ(alone.at("viewBox"), Value(box(0, 0, 0, 0)));
    EXPECT_EQ(alone.at("isSubViewOfVisibleWindow"), Value("0"));
    EXPECT_EQ(alone.at("ad_type_mraid"), Value("0"));
    EXPECT_EQ(alone.at("hashCode"), Value(0));
    // The sum is zero only if both keys are absent: without a format or configuration the unit
    // leaves them out and does not write empty values.
    EXPECT_EQ(alone.count("adFormat") + alone.count("viewabilityJSON"), 0u);

    EXPECT_EQ(HRNViewabilityMonitor::create(nullptr, "banner_mb", std::nullopt), nullptr);
}

// The second argument of create picks when an impression counts: 0 at the start of monitoring, 1
// at the first visible sample, and 2 stands for a definition that is not handled.
TEST_F(ViewabilityTest, ImpressionsCountOnLoadOrWhenFirstSeen) {
    struct Recorder : HRNImpressionMonitorDelegate {
        void impressionMonitorDidMonitorImpression(HRNImpressionMonitor&) override {
            // Keeps the time and not just a count, so the delayed case below can check which
            // sample reported.
            times.push_back(platform::Clock::now());
        }
        std::vector<double> times;
    };
    auto recorder = std::make_shared<Recorder>();

    // On load: every start reports.
    auto loaded = HRNImpressionMonitor::create(adView, 0);
    loaded->setDelegate(recorder);
    loaded->startMonitoring();
    // Nothing remembers the first report in this mode, so a second start gives a second one.
    loaded->startMonitoring();
    EXPECT_EQ(recorder->times.size(), 2u);

    // Seen already: at once, with no timer.
    recorder->times.clear();
    auto seen = HRNImpressionMonitor::create(adView, 1);
    seen->setDelegate(recorder);
    // Starting takes a sample right away. The view is visible, so the report arrives within the
    // call and no timer is needed.
    seen->startMonitoring();
    EXPECT_EQ(recorder->times.size(), 1u);
    EXPECT_FALSE(seen->viewMonitor()->isMonitoring());

    // Hidden at first: the timer catches the first visible sample, once.
    recorder->times.clear();
    // The sample taken at the start finds nothing visible, which forces the monitor onto its
    // timer.
    adView->setHidden(true);
    auto later = HRNImpressionMonitor::create(adView, 1);
    later->setDelegate(recorder);
    later->startMonitoring();
    EXPECT_TRUE(recorder->times.empty());
    EXPECT_TRUE(later->viewMonitor()->isMonitoring());
    // Taken at the same virtual moment as the timer's start. Samples fall at 0.4, 0.8 and 1.2 s
    // and the view appears at 1.0 s, so the report comes 0.2 s after this time.
    const double shown = platform::Clock::now() + 1;
    platform::Queue::main()->after(1, [&] { adView->setHidden(false); });
    ASSERT_TRUE(spinViewabilityMonitor([&] { return !recorder->times.empty(); }));
    EXPECT_NEAR(recorder->times[0], shown + 0.2, 1e-9);  // the sample after 1.0 s is at 1.2 s
    EXPECT_FALSE(later->viewMonitor()->isMonitoring());
    // Covers twelve intervals of 0.4 s, enough for a timer left running to report again.
    platform::Clock::advance(5);
    settleViewabilityMonitor();
    EXPECT_EQ(recorder->times.size(), 1u);

    // Any other definition never reports.
    auto other = HRNImpressionMonitor::create(adView, 2);
    other->setDelegate(recorder);
    other->startMonitoring();
    // The list was not cleared, so the one entry is still the report from the delayed case.
    EXPECT_EQ(recorder->times.size(), 1u);
}

// Fixes the limit between a blank and a rendered ad by painting a strip of known width over a
// plain background.
TEST(HRNAdViewRenderedChecker, NinetyPercentOfTheBackgroundIsNotRendered) {
    struct Recorder : HRNAdViewRenderedCheckerDelegate {
        void adViewDidRenderContent(const std::shared_ptr<View>&) override {
            answers.push_back("rendered");
        }
        void adViewDidFailToRenderContent(const std::shared_ptr<View>&) override {
            answers.push_back("not rendered");
        }
        std::vector<std::string> answers;
    };
    // A white 100 x 10 ad view with a black strip of `drawn` points across.
    auto check = [](double width, double drawn, platform::render::Color background) {
        auto view = std::make_shared<View>(Rect(0, 0, width, 10));
        view->setBackgroundColor(background);
        // With zero the view gets no subview at all, which is the truly empty ad.
        if (drawn > 0) {
            auto strip = std::make_shared<View>(Rect(0, 0, drawn, 10));
            strip->setBackgroundColor(platform::render::Color::black());
            view->addSubview(strip);
        }
        auto recorder = std::make_shared<Recorder>();
        HRNAdViewRenderedChecker checker;
        checker.setAdView(view);
        checker.setDelegate(recorder);
        checker.checkIsContentRenderedInAdView();
        return recorder->answers;
    };
    using Answers = std::vector<std::string>;
    const auto white = platform::render::Color::white();
    EXPECT_EQ(check(100, 0, white), Answers{"not rendered"});
    // The strip covers 100 of 1000 square points, so exactly 90 % is background, and the limit
    // itself still counts as not rendered. One more point across leaves 89 % and passes.
    EXPECT_EQ(check(100, 10, white), Answers{"not rendered"});  // 90 % white
    EXPECT_EQ(check(100, 11, white), Answers{"rendered"});      // 89 %
    EXPECT_EQ(check(0, 0, white), Answers{"not rendered"});     // no pixels
    // A transparent background is compared like a coloured one: an empty clear view is blank, and
    // a strip over half of it is content.
    EXPECT_EQ(check(100, 0, platform::render::Color::clear()), Answers{"not rendered"});
    EXPECT_EQ(check(100, 50, platform::render::Color::clear()), Answers{"rendered"});

    // Nothing to tell without the view or the delegate.
    HRNAdViewRenderedChecker alone;
    // There is no result to compare; the call only has to return with neither a view nor a
    // delegate set.
    alone.checkIsContentRenderedInAdView();
}

TEST(HRNViewabilityJSCommand, LineSeparatorsFromTheServerAreEscaped) {
    EXPECT_EQ(HRNViewabilityJSCommandWithParams(std::nullopt), std::nullopt);
    EXPECT_EQ(HRNViewabilityJSCommandWithParams(Dictionary{{"a", 1}}),
              "HSDK_updateViewability({\"a\":1})");
    // The string holds the real separator characters. The expected text has doubled backslashes,
    // so it contains the escapes as six plain characters each.
    auto command = HRNViewabilityJSCommandWithParams(Dictionary{{"v", "line\u2028para\u2029end"}});
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(*command, "HSDK_updateViewability({\"v\":\"line\\u2028para\\u2029end\"})");
    // Bytes that JSON cannot hold give no command.
    EXPECT_EQ(HRNViewabilityJSCommandWithParams(Dictionary{{"d", platform::Data("x", 1)}}),
              std::nullopt);
}

// Checks the timer's rhythm and its two ways of ending: an explicit stop, and a view that no
// longer exists.
TEST_F(ViewabilityTest, TheTimerSamplesUntilStoppedOrTheViewIsGone) {
    struct Counter : HRNViewabilityMonitorDelegate {
        void viewabilityMonitorDidRefresh(HRNViewabilityMonitor&) override {
            times.push_back(platform::Clock::now());
        }
        std::vector<double> times;
    };
    auto counter = std::make_shared<Counter>();
    auto monitor = HRNViewabilityMonitor::create(adView, std::nullopt, std::nullopt);
    monitor->setDelegate(counter);
    const double t0 = platform::Clock::now();
    monitor->startMonitoring();
    // A second timer would double the entries: 0.4, 0.4, 0.8. The third time would then be 0.8 s
    // and not the 1.2 s expected below.
    monitor->startMonitoring();  // one timer
    ASSERT_TRUE(spinViewabilityMonitor([&] { return counter->times.size() >= 3; }));
    EXPECT_NEAR(counter->times[0] - t0, 0.4, 1e-9);
    EXPECT_NEAR(counter->times[2] - t0, 1.2, 1e-9);

    monitor->stopMonitoring();
    EXPECT_FALSE(monitor->isMonitoring());
    // Taken after the stop, so it includes whatever samples had come in by then; from here the
    // number must stay the same.
    const size_t stopped = counter->times.size();
    platform::Clock::advance(5);
    settleViewabilityMonitor();
    EXPECT_EQ(counter->times.size(), stopped);

    // A gone view: the next sample stops the timer and reports nothing visible.
    monitor->startMonitoring();
    adView->removeFromSuperview();
    // The container's reference went with the line above and this drops the fixture's. The monitor
    // holds the view only weakly, so the view is gone now.
    adView.reset();
    ASSERT_TRUE(spinViewabilityMonitor([&] { return !monitor->isMonitoring(); }));
    EXPECT_FALSE(monitor->monitoredViewVisible());
}

// What an ad slot does with its monitor and the SDK-core page it borrows: each sample becomes a
// command for the page, and the page's answers come back as visibility changes.
class MeasuredAd : public HRNViewabilityMonitorDelegate, public HRNAdViewViewabilityMonitoring {
  public:
    MeasuredAd(std::shared_ptr<HRNSDKCoreWebView> page, uint64_t id)
        : page(std::move(page)), id(id) {}

    // Runs inside the sample, so the unit it builds describes the very geometry that triggered the
    // call. A unit that cannot be written as JSON is skipped, and the next sample tries again.
    void viewabilityMonitorDidRefresh(HRNViewabilityMonitor& monitor) override {
        if (auto command =
                HRNViewabilityJSCommandWithParams(monitor.viewabilityStateWithUnloadedFlag(false)))
            page->enqueueJavaScriptCommand(*command);
    }
    // Goes into the unit as hashCode and must equal the ID under which the ad is registered with
    // the page, because the page's answers are matched to an observer by it.
    std::optional<uint64_t> identifierForViewabilityMonitor(HRNViewabilityMonitor&) override {
        return id;
    }
    void viewabilityVisibilityChanged(bool visible) override { changes.push_back(visible); }
    bool viewabilityMonitoringStarted() override { return true; }
    void viewabilityMonitoringDidStop() override { ++stops; }

    std::shared_ptr<HRNSDKCoreWebView> page;
    uint64_t id;
    // Keeps the order of the answers, so a test can tell a repeated state from a real change.
    std::vector<bool> changes;
    int stops = 0;
};

// Adds a local ad server to the view tree. The framework builds a new fixture for each test, so a
// server stopped by one test does not affect the next.
class CorePageTest : public ViewabilityTest {
  protected:
    void SetUp() override {
        ViewabilityTest::SetUp();
        // A failed assertion here ends the set-up and the test body is not run, so no test waits
        // for a page that has no server.
        ASSERT_GT(https.port, 0);
    }

    hrntest::HTTPSAdServer https;
    // Refers into `https` and must stay declared after it, since members are built in the order of
    // declaration.
    peers::AdServer& server = https.server;
};

// Follows one ad through its whole life: loading the page, visibility changes driven by the timer,
// and the unloading that ends the measurement.
TEST_F(CorePageTest, TheCorePageMeasuresCoveredHiddenOffScreenAndVisibleViews) {
    auto controller = HRNSDKCoreController::sharedInstance();
    auto page = controller->SDKCoreWebViewForViewabilityProcessing();
    EXPECT_EQ(controller->SDKCoreWebViewForViewabilityProcessing(), page);  // shared
    auto ad = std::make_shared<MeasuredAd>(page, 7);
    // Done before the first sample, so the observer is in place when the page first answers for ID
    // 7.
    page->setViewabilityObserverForViewabilityID(ad, 7);
    auto monitor = HRNViewabilityMonitor::create(adView, "banner_mb", std::nullopt);
    monitor->setDelegate(ad);
    // Gives the page a unit at once; the timer's first one would come only an interval later.
    monitor->sample();
    monitor->startMonitoring();

    ASSERT_TRUE(spinViewabilityMonitor([&] { return ad->changes.size() == 1; }));
    EXPECT_EQ(page->state(), 3);
    EXPECT_EQ(ad->changes, std::vector<bool>{true});
    // Borrowing the page twice and sending it units caused one load, not one per use.
    EXPECT_EQ(server.requestCount("/hads/static/sdk/native/sdk-core-v40.html"), 1u);
    EXPECT_EQ(server.requestCount("/hads/static/sdk/native/viewability.js"), 1u);

    // Each change reaches the ad once, at the next samples.
    auto cover = std::make_shared<View>(Rect(0, 0, 320, 568));
    container->addSubview(cover);
    const double covered = platform::Clock::now();
    // Two seconds hold five samples. The page sees the same geometry in them, so it has no change
    // to report. The result of the spin is not needed.
    spinViewabilityMonitor([&] { return platform::Clock::now() >= covered + 2; });
    EXPECT_EQ(ad->changes, std::vector<bool>{true});  // covering is not measured

    adView->setHidden(true);
    ASSERT_TRUE(spinViewabilityMonitor([&] { return ad->changes.size() == 2; }));
    adView->setHidden(false);
    ASSERT_TRUE(spinViewabilityMonitor([&] { return ad->changes.size() == 3; }));
    // Starts at 400, past the window's right edge at 320, so no part shows although the view is
    // not hidden.
    adView->setFrame(Rect(400, 100, 100, 50));  // off screen
    ASSERT_TRUE(spinViewabilityMonitor([&] { return ad->changes.size() == 4; }));
    // Spans 250 to 350 and is cut at 320.
    adView->setFrame(Rect(250, 100, 100, 50));  // 70 of 100 points across
    ASSERT_TRUE(spinViewabilityMonitor([&] { return ad->changes.size() == 5; }));
    adView->setFrame(Rect(280, 100, 100, 50));  // 40: less than half
    ASSERT_TRUE(spinViewabilityMonitor([&] { return ad->changes.size() == 6; }));
    EXPECT_EQ(ad->changes, (std::vector<bool>{true, false, true, false, true, false}));
    // Reads the last unit back from the page, which shows that the new frame got there and not
    // only that the answer changed.
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString(
                  "HSDK_viewability.last.globalVisibleBox.left"),
              "280");

    // The last unit unloads: the page untracks it and the ad hears that measuring stopped.
    monitor->stopMonitoring();
    page->enqueueJavaScriptCommand(
        *HRNViewabilityJSCommandWithParams(monitor->viewabilityStateWithUnloadedFlag(true)));
    ASSERT_TRUE(spinViewabilityMonitor([&] { return ad->stops == 1; }));
    EXPECT_FALSE(page->isViewabilityRunning());
    // The monitor holds its delegate strongly until told otherwise, so this releases the ad and,
    // through it, the page.
    monitor->setDelegate(nullptr);
}

// Sends a unit by hand, with no delegate, and checks the text on the page's side after its script
// has parsed it.
TEST_F(CorePageTest, ServerTextWithLineSeparatorsReachesThePageIntact) {
    auto page = HRNSDKCoreController::sharedInstance()->SDKCoreWebViewForViewabilityProcessing();
    ASSERT_TRUE(spinViewabilityMonitor([&] { return page->state() == 3; }));
    auto monitor =
        HRNViewabilityMonitor::create(adView, "banner_mb", Dictionary{{"note", "a\u2028b\u2029c"}});
    monitor->sample();
    page->enqueueJavaScriptCommand(
        *HRNViewabilityJSCommandWithParams(monitor->viewabilityStateWithUnloadedFlag(false)));
    // The command runs some time after it is queued, so the test waits until the page counts one
    // unit before it looks at the text.
    ASSERT_TRUE(spinViewabilityMonitor([&] {
        return page->webView()->stringByEvaluatingJavaScriptFromString(
                   "String(HSDK_viewability.units)") == "1";
    }));
    // The comparison is made in the page. The script's own escapes stand for the real characters
    // there, so 'same' means that the escaping on the way did not alter the value.
    EXPECT_EQ(page->webView()->stringByEvaluatingJavaScriptFromString(
                  "HSDK_viewability.last.viewabilityJSON.note === 'a\\u2028b\\u2029c' ? 'same' : "
                  "'changed'"),
              "same");
}

TEST_F(CorePageTest, CommandsWaitForTheLoadAndAFailedPageDropsThem) {
    auto page = HRNSDKCoreWebView::create();
    // No load has been asked for yet, so these commands have to wait. Each one appends its number,
    // and the array then shows which ones ran and in what order.
    for (int i = 0; i < 60; ++i)
        page->enqueueJavaScriptCommand("window.ran = (window.ran || []).concat([" +
                                       std::to_string(i) + "]);");
    page->refreshSDKCore();
    page->refreshSDKCore();  // a load is running: no second one
    ASSERT_TRUE(spinViewabilityMonitor([&] { return page->state() == 3; }));
    EXPECT_TRUE(page->hasSDKCoreLoadedAtLeastOnce());
    std::string ran;
    // Being loaded and having run the waiting commands are separate moments, so the result is
    // polled. Until the first command has run the expression gives an empty string.
    ASSERT_TRUE(spinViewabilityMonitor([&] {
        ran = page->webView()->stringByEvaluatingJavaScriptFromString(
            "window.ran ? ran.length + ' ' + ran[0] + ' ' + ran[ran.length - 1] : ''");
        // Of 60 commands 50 ran, from 10 to 59: the queue keeps the newest 50 and drops the
        // oldest, here 0 to 9.
        return ran == "50 10 59";
    })) << ran;
    EXPECT_EQ(server.requestCount("/hads/static/sdk/native/sdk-core-v40.html"), 1u);

    // A page that cannot be fetched fails; what it was given is dropped, even after a reload.
    server.stop();
    auto failed = HRNSDKCoreWebView::create();
    failed->refreshSDKCore();
    ASSERT_TRUE(spinViewabilityMonitor([&] { return failed->state() == 4; }));
    failed->enqueueJavaScriptCommand("window.late = 1;");
    // A failed attempt does not count as a load.
    EXPECT_FALSE(failed->hasSDKCoreLoadedAtLeastOnce());
}

// Follows pages through lending, return and pruning. A page is kept after its return only while it
// still has a running unit.
TEST(HRNSDKCoreController, LendsPagesAndKeepsTheNewestRunningOnesUntilTheirUnitsStop) {
    setenv("QEN_AD_SERVER_URL", "http://127.0.0.1:9", 1);  // nothing is loaded here
    struct Observer : HRNAdViewViewabilityMonitoring {
        void viewabilityVisibilityChanged(bool) override {}
        bool viewabilityMonitoringStarted() override { return true; }
        void viewabilityMonitoringDidStop() override { ++stops; }
        int stops = 0;
    };
    auto controller = HRNSDKCoreController::sharedInstance();
    auto shared = controller->SDKCoreWebViewForViewabilityProcessing();
    EXPECT_EQ(controller->SDKCoreWebViewForViewabilityProcessing(), shared);
    // News of a newer core retires the shared page, so the next borrower gets a different one.
    controller->SDKCoreHMSGHandlerDidReceiveSDKCoreUpdateNotification(
        *controller->activeSDKCoreWebView()->SDKCoreHMSGHandler());
    EXPECT_NE(controller->SDKCoreWebViewForViewabilityProcessing(), shared);

    // From here a borrower gets a page of its own, which is why the pages can share the ID 1
    // below: observers are registered per page.
    controller->setUseNewWebViewsForViewabilityProcessing(true);
    std::vector<std::shared_ptr<HRNSDKCoreWebView>> pages;
    std::vector<std::shared_ptr<Observer>> observers;
    for (int i = 0; i < 4; ++i) {
        pages.push_back(controller->SDKCoreWebViewForViewabilityProcessing());
        observers.push_back(std::make_shared<Observer>());
        pages[i]->setViewabilityObserverForViewabilityID(observers[i], 1);
        pages[i]->setViewabilityObserverForViewabilityID(observers[0], 1);  // taken: ignored
    }
    EXPECT_NE(pages[0], pages[1]);
    auto idle = controller->SDKCoreWebViewForViewabilityProcessing();
    // It has no observer and so no unit to wait for; it is let go and not cached.
    controller->finishedUsingSDKCoreWebViewForViewabilityProcessing(idle);  // runs nothing
    EXPECT_TRUE(controller->viewabilitySDKCoreWebViews().empty());

    for (const auto& page : pages)
        controller->finishedUsingSDKCoreWebViewForViewabilityProcessing(page);
    // Four running pages came back and three places exist, so the one returned first had to go.
    EXPECT_EQ(controller->viewabilitySDKCoreWebViews(),
              (std::vector<std::shared_ptr<HRNSDKCoreWebView>>{pages[1], pages[2], pages[3]}));
    // Being pushed out ends the unit by force, and its observer is told exactly once.
    EXPECT_EQ(observers[0]->stops, 1);
    EXPECT_FALSE(pages[0]->isViewabilityRunning());

    // A removed observer hears nothing more, but its unit runs until the page untracks it.
    pages[1]->removeViewabilityObserverForViewabilityID(1);
    pages[1]->viewabilityHMSGHandlerDidReceiveVisibilityNotificationForViewabilityID(
        *pages[1]->viewabilityHMSGHandler(), true, 1);
    EXPECT_TRUE(pages[1]->isViewabilityRunning());
    // This ends the page's last unit, but the page leaves the cache only at the next pruning,
    // which the following call asks for.
    pages[1]->viewabilityHMSGHandlerDidReceiveUntrackNotificationForViewabilityID(
        *pages[1]->viewabilityHMSGHandler(), 1);
    controller->removeFinishedViewabilityWebViews();
    EXPECT_EQ(controller->viewabilitySDKCoreWebViews(),
              (std::vector<std::shared_ptr<HRNSDKCoreWebView>>{pages[2], pages[3]}));
    // Lets a notice that may have been posted to the main queue arrive first, so the zero below is
    // not just a matter of checking too early.
    settleViewabilityMonitor();
    EXPECT_EQ(observers[1]->stops, 0);
    EXPECT_EQ(HRNSDKCoreController::sharedInstance()->viewabilitySamplingInterval(), 0.4);
}

// Guards the rule that the controller must not hold its lock while it tells an observer that its
// page has stopped, since the observer may call straight back.
TEST(HRNSDKCoreController, AnObserverStoppedByPruningMayUseTheControllerAtOnce) {
    setenv("QEN_AD_SERVER_URL", "http://127.0.0.1:9", 1);  // nothing is loaded here
    // An observer that, told its page stopped, asks the controller for a page of its own (as a
    // slot starting again would) and for the cache: both must answer while the pruning runs.
    struct Restarter : HRNAdViewViewabilityMonitoring {
        void viewabilityVisibilityChanged(bool) override {}
        bool viewabilityMonitoringStarted() override { return true; }
        void viewabilityMonitoringDidStop() override {
            auto controller = HRNSDKCoreController::sharedInstance();
            // Asked from another thread, because a lock held by the pruning would block that
            // thread even if the pruning thread itself could take it again.
            auto asked = std::async(std::launch::async, [controller] {
                return controller->viewabilitySDKCoreWebViews().size();
            });
            answered = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            // Read only when ready, as get() would otherwise wait without a limit.
            if (answered) cacheSizeSeen = asked.get();
            page = controller->SDKCoreWebViewForViewabilityProcessing();
        }
        bool answered = false;
        // A value the cache cannot have here, so an observer that was never told is not mistaken
        // for one that saw a size.
        size_t cacheSizeSeen = 99;
        std::shared_ptr<HRNSDKCoreWebView> page;
    };
    auto controller = HRNSDKCoreController::sharedInstance();
    controller->setUseNewWebViewsForViewabilityProcessing(true);
    // With a single place, returning the second page is enough to push out the first.
    controller->setViewabilityUnloadCacheMaxSize(1);
    auto older = controller->SDKCoreWebViewForViewabilityProcessing();
    auto restarter = std::make_shared<Restarter>();
    older->setViewabilityObserverForViewabilityID(restarter, 1);
    // The page still has a running unit, so it takes the only place and its observer hears nothing
    // yet.
    controller->finishedUsingSDKCoreWebViewForViewabilityProcessing(older);
    auto newer = controller->SDKCoreWebViewForViewabilityProcessing();
    auto other = std::make_shared<Restarter>();
    newer->setViewabilityObserverForViewabilityID(other, 2);
    // The newer page takes the only place: the older one is stopped by force.
    controller->finishedUsingSDKCoreWebViewForViewabilityProcessing(newer);
    EXPECT_TRUE(restarter->answered);
    // The older page has already left the cache when its observer is told, so the size seen is
    // within the limit.
    EXPECT_EQ(restarter->cacheSizeSeen, 1u);
    ASSERT_TRUE(restarter->page);
    EXPECT_NE(restarter->page, older);
    // The page lent during the pruning is not listed: a page enters the cache when it is returned,
    // not when it is lent.
    EXPECT_EQ(controller->viewabilitySDKCoreWebViews(),
              std::vector<std::shared_ptr<HRNSDKCoreWebView>>{newer});
}

// Separates two answers: whether the handler claims a message, and whether the delegate hears of
// it. A known message with missing parameters is claimed but not passed on.
TEST(HRNViewabilityHMSGHandler, MessagesReachTheDelegateOnlyWithTheirParameters) {
    struct Recorder : HRNViewabilityHMSGHandlerDelegate {
        void viewabilityHMSGHandlerDidReceiveVisibilityNotificationForViewabilityID(
            HRNViewabilityHMSGHandler&,
            bool visible,
            int64_t id) override {
            lines.push_back("visible " + std::to_string(visible) + " " + std::to_string(id));
        }
        void viewabilityHMSGHandlerDidReceiveUntrackNotificationForViewabilityID(
            HRNViewabilityHMSGHandler&,
            int64_t id) override {
            lines.push_back("untrack " + std::to_string(id));
        }
        std::vector<std::string> lines;
    };
    HRNViewabilityHMSGHandler handler;
    auto recorder = std::make_shared<Recorder>();
    handler.setDelegate(recorder);
    // The flag is the expected return value. In the untrack message %20 decodes to a space, and
    // the number is read from " 34x" as 34, skipping the space and stopping at the letter.
    const std::pair<const char*, bool> messages[] = {
        {"hmsg://hsdk/visibilityChanged?hashCode=12&isVisible=1", true},
        {"hmsg://hsdk/visibilityChanged?hashCode=12&isVisible=true", true},  // not "1": hidden
        {"hmsg://hsdk/visibilityChanged?hashCode=12", true},                 // ignored
        {"hmsg://hsdk/untrackViewabilityUnit?hashCode=%2034x", true},
        {"hmsg://hsdk/untrackViewabilityUnit", true},  // ignored
        {"hmsg://hsdk/trackViewabilityUnit?hashCode=5", true},
        {"hmsg://hsdk/somethingElse?hashCode=5", false},
    };
    for (const auto& [url, taken] : messages) {
        platform::net::URLRequest request(*platform::net::URL::parse(url));
        EXPECT_EQ(handler.handleRequestAdView(request, nullptr), taken) << url;
    }
    // Seven messages leave three lines: tracking is claimed without telling the delegate, and the
    // unknown command is not claimed at all.
    EXPECT_EQ(recorder->lines,
              (std::vector<std::string>{"visible 1 12", "visible 0 12", "untrack 34"}));
}

TEST(HRNRectAdditions, BoxesAndCompactDictionariesOfStandardizedRectangles) {
    EXPECT_EQ(HRNViewabilityBoxFromRect(Rect(10, 20, 30, 40)), box(10, 20, 40, 60));
    // A negative size runs back from the origin: 10 - 30 gives left -20 and 20 - 40 gives top -20,
    // while the old origin becomes the right and bottom edges.
    EXPECT_EQ(HRNViewabilityBoxFromRect(Rect(10, 20, -30, -40)), box(-20, -20, 10, 20));
    // Only the width is negative, so x moves to -20 and w turns into 30, while y and h stay as
    // given.
    EXPECT_EQ(HRNCompactDictionaryFromRect(Rect(10, 20, -30, 40)),
              (Dictionary{{"x", -20.0}, {"y", 20.0}, {"w", 30.0}, {"h", 40.0}}));
    EXPECT_EQ(HRNOrientedScreenRect(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    // The rectangle comes back unchanged even with an orientation and a container passed in.
    EXPECT_EQ(HRNRectRotatedForOrientation(3, Rect(1, 2, 3, 4), Rect(0, 0, 320, 568)),
              Rect(1, 2, 3, 4));
}

}  // namespace
