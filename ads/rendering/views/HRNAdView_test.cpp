/*
 * Drives ad views with live pages and checks script events, load results, saved placement and web
 * view reuse. The view tests mostly load a small page, turn the main run loop through spinAdView
 * until a condition on the page or the Recorder holds, then read the page's state back by
 * evaluating script in it. Several cases depend on calls made back to back, before the loop has
 * turned. Settings go into the standard user defaults and are not reset here, so each cache test
 * writes the capacity it relies on.
 */
#include "ads/rendering/views/HRNAdView.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "ads/foundation/HRNAdURLStash.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

namespace {

using platform::Dictionary;

// Turns the main run loop until done holds or cap runs out. A predicate that stays false simply
// lets time pass, which is how the tests check that nothing more arrives.
bool spinAdView(const std::function<bool()>& done, double cap = 10) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// A page that keeps every event the SDK sends it.
constexpr const char* kListeningPage =
    "<script>window.events = [];"
    "window.HSDK_ReceiveMessage = function (name, payload) {"
    "  window.events.push({name: name, payload: payload}); };</script><p>ad</p>";

struct Recorder : HRNAdViewDelegateProtocol {
    void adViewDidFinishLoad(const std::shared_ptr<HRNAdView>&) override { ++finishes; }
    void adViewDidFailLoadWithError(const std::shared_ptr<HRNAdView>&,
                                    const platform::Error& error) override {
        failures.push_back(error.code);
    }
    void adViewContentSizeDidChange(const std::shared_ptr<HRNAdView>&,
                                    platform::ui::Size size) override {
        sizes.push_back(size);
    }
    int finishes = 0;
    std::vector<int64_t> failures;
    std::vector<platform::ui::Size> sizes;
};

class HRNAdViewTest : public ::testing::Test {
  protected:
    // The width of 320 is also what the content size test expects back.
    void SetUp() override {
        view = HRNAdView::create(platform::ui::Rect(0, 0, 320, 50));
        recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
    }
    void TearDown() override { view->removeFromSuperview(); }

    std::string page(const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    }
    // The leading "0" keeps std::stoi from throwing when the script yields an empty string: "" is
    // read as "0", while "20" becomes "020" and is still 20 in base ten.
    int eventCount() { return std::stoi("0" + page("String(window.events ? events.length : 0)")); }

    std::shared_ptr<HRNAdView> view;
    std::shared_ptr<Recorder> recorder;
};

// Compares the generated text alone, without a page. An event with no payload must become a call
// with one argument, not one with an empty object.
TEST(HRNAdViewEvents, TheScriptOfAnEvent) {
    EXPECT_EQ(HRNAdView::JSCommandForNotificationName("onshow", std::nullopt),
              "HSDK_ReceiveMessage('onshow');");
    EXPECT_EQ(HRNAdView::JSCommandForNotificationName("volume", Dictionary{{"app_muted", "0"}}),
              R"(HSDK_ReceiveMessage('volume', {"app_muted":"0"});)");
    // Line separators inside strings would end the script's line in older engines.
    EXPECT_EQ(HRNAdView::JSCommandForNotificationName("x", Dictionary{{"t", "a\u2028b\u2029c"}}),
              R"(HSDK_ReceiveMessage('x', {"t":"a\u2028b\u2029c"});)");
    // A payload that cannot be JSON is no event at all, rather than a broken script.
    EXPECT_EQ(HRNAdView::JSCommandForNotificationName(
                  "x", Dictionary{{"n", std::numeric_limits<double>::infinity()}}),
              std::nullopt);
}

TEST_F(HRNAdViewTest, QueuedEventsWaitForThePageAndTheTwentyFirstIsLost) {
    view->loadHTMLStringBaseURL(kListeningPage, platform::net::URL::parse("https://ad.test/a"));
    // All 21 events are sent before the run loop turns, so they have to queue. The queue keeps the
    // first 20, n from 0 to 19, and it is the newest, n = 20, that is dropped.
    for (int i = 0; i < 21; ++i)
        view->dispatchSDKEvent("onSizeChanged", Dictionary{{"n", i}});
    ASSERT_TRUE(spinAdView([&] { return recorder->finishes == 1 && eventCount() == 20; }));
    // Leaves time for a late 21st event, which the wait for exactly 20 would not have noticed.
    spinAdView([] { return false; }, 0.2);
    EXPECT_EQ(eventCount(), 20);
    // All twenty arrive, in the order they were sent.
    EXPECT_EQ(page("events.map(function(e){return e.payload.n}).join()"),
              "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19");
    // The payload sent held only n, so version and device must have been added by the view.
    EXPECT_EQ(page("events[0].payload.version"), HRNRequest::sdkVersion());
    EXPECT_EQ(page("events[0].payload.device"), HRNDevice::sharedInstance()->deviceSubmodel());

    // Events of a page that is replaced before it loaded are lost with it.
    view->loadHTMLStringBaseURL("<p>first</p>", std::nullopt);
    // Queued for the first page, which the next load replaces before the loop turns; if the queue
    // outlived its page, "stale" would show up ahead of "fresh".
    view->dispatchSDKEvent("stale", std::nullopt);
    view->loadHTMLStringBaseURL(kListeningPage, std::nullopt);
    view->dispatchSDKEvent("fresh", std::nullopt);
    ASSERT_TRUE(spinAdView([&] { return eventCount() == 1; }));
    spinAdView([] { return false; }, 0.2);
    EXPECT_EQ(page("events.map(function(e){return e.name}).join()"), "fresh");
}

TEST_F(HRNAdViewTest, AnEventPostedFromAnotherThreadReachesThePageWithoutOtherWork) {
    view->loadHTMLStringBaseURL(kListeningPage, std::nullopt);
    ASSERT_TRUE(spinAdView([&] { return recorder->finishes == 1; }));
    bool posted = false;
    // The task copies the view's shared pointer, so it holds a reference of its own, while posted
    // is captured by reference and must outlive the task.
    platform::Queue::global()->async([&, target = view] {
        target->postJSNotification("onPrecacheEvent", Dictionary{{"bytesLoaded", 10}});
        posted = true;
    });
    // The main run loop is woken by the event itself.
    ASSERT_TRUE(spinAdView([&] { return posted && eventCount() == 1; }, 2));
    EXPECT_EQ(page("events[0].name"), "onPrecacheEvent");
}

TEST_F(HRNAdViewTest, TheWindowOrientationIsToldOnceForEachChange) {
    view->loadHTMLStringBaseURL(
        "<script>window.changes = 0; window.addEventListener('orientationchange', function () {"
        " changes++; });</script>",
        std::nullopt);
    ASSERT_TRUE(spinAdView([&] { return recorder->finishes == 1; }));
    // Orientation 3 shows in the page as 90, and 4 further down as -90.
    view->forceRotateHTMLToOrientation(3);
    ASSERT_TRUE(spinAdView([&] { return page("String(changes)") == "1"; }));
    EXPECT_EQ(page("String(window.orientation)"), "90");
    EXPECT_EQ(view->orientation(), 3);
    // None of these may fire the event again: 3 is already the current value, and 0 and 5 are
    // expected to be ignored. The count of 1 at the end of the test covers all three.
    for (int64_t same : {3, 0, 5})
        view->forceRotateHTMLToOrientation(same);
    view->didRotateToOrientation(4);  // told without the event
    ASSERT_TRUE(spinAdView([&] { return page("String(window.orientation)") == "-90"; }));
    EXPECT_EQ(page("String(changes)"), "1");
}

TEST_F(HRNAdViewTest, AsynchronousScriptsRunOnThePagesNextTimerTurnWhateverTheirShape) {
    view->loadHTMLStringBaseURL(
        "<script>window.got = []; function HSDK_take(x) { got.push(x); }"
        "function f() { got.push('f'); }</script>",
        std::nullopt);
    ASSERT_TRUE(spinAdView([&] { return recorder->finishes == 1; }));
    // Each entry has a different shape, so that a shortcut for plain calls with one JSON argument
    // cannot change what the other scripts do.
    const std::vector<std::string> scripts = {
        R"(HSDK_take({"a":[1,2.5,"x\"y"],"b":{"c":null}});)",  // one JSON argument
        R"(HSDK_take({"__proto__":{"p":1}});)",  // the literal's prototype, not a property
        "HSDK_take(1), f();",                    // not one call
        "HSDK_take([1, 2,]);",                   // a literal JSON does not read
        "HSDK_take(typeof f);",                  // an expression
        "void(f());",                            // a reserved word is no function
    };
    for (const std::string& script : scripts)
        view->executeJavaScriptAsynchronouslyFromString(script);
    EXPECT_EQ(page("String(got.length)"), "0");  // nothing before the timer
    // Six scripts leave seven entries, because the comma expression pushes both 1 and "f".
    ASSERT_TRUE(spinAdView([&] { return page("String(got.length)") == "7"; }));
    EXPECT_EQ(page("JSON.stringify(got)"),
              R"([{"a":[1,2.5,"x\"y"],"b":{"c":null}},{},1,"f",[1,2],"function","f"])");
    // As a script literal, __proto__ sets the object's prototype: it serializes as {} yet p is
    // still reachable. Reading the argument with JSON.parse would have made __proto__ an own
    // property and changed both results.
    EXPECT_EQ(page("String(got[1].p)"), "1");
}

TEST_F(HRNAdViewTest, ACancelledLoadIsNotAFailureUnlessTheSettingSaysSo) {
    view->loadRequest(platform::net::URLRequest(*platform::net::URL::parse("http://127.0.0.1:9/")));
    // Replaces the request before the loop has turned, so that load ends as cancelled; only the
    // second page may be reported as finished.
    view->loadHTMLStringBaseURL("<p>next</p>", std::nullopt);
    ASSERT_TRUE(spinAdView([&] { return recorder->finishes == 1; }));
    EXPECT_TRUE(recorder->failures.empty());

    // Set between two loads of the same view, so the setting has to be honoured without creating a
    // new view.
    platform::UserDefaults::standard().set(HRNSettingKey("use_cancelled_url_error"), "true");
    view->loadRequest(platform::net::URLRequest(*platform::net::URL::parse("http://127.0.0.1:9/")));
    view->loadHTMLStringBaseURL("<p>again</p>", std::nullopt);
    ASSERT_TRUE(spinAdView([&] { return recorder->finishes == 2; }));
    // Exactly one entry: the cancellation after the setting changed is reported, and the earlier
    // one stays silent.
    EXPECT_EQ(recorder->failures, std::vector<int64_t>{platform::net::kURLErrorCancelled});
}

TEST_F(HRNAdViewTest, ThePageURLIsStashedForThisViewAndTheUserAgentIsTheDevicesOnce) {
    const auto base = platform::net::URL::parse("https://ad.test/page?x=1");
    view->loadHTMLStringBaseURL("<p>ad</p>", base);
    // Checked before the loop turns: the URL must be stashed by the load call itself, not when the
    // page finishes.
    EXPECT_EQ(HRNAdURLStash::viewForURL(base), view);
    ASSERT_TRUE(spinAdView([&] { return recorder->finishes == 1; }));
    // The user agent may become known only some time after the page has loaded, so it gets its own
    // wait.
    ASSERT_TRUE(
        spinAdView([] { return HRNDevice::sharedInstance()->userAgentString().has_value(); }));
    EXPECT_EQ(HRNDevice::sharedInstance()->userAgentString(), platform::web::WebView::userAgent());
    // The page's size was measured when it loaded.
    ASSERT_FALSE(recorder->sizes.empty());
    EXPECT_EQ(view->contentSize().width, 320);
    view->loadHTMLStringBaseURL("<p>other</p>", platform::net::URL::parse("https://ad.test/other"));
    // Loading another URL drops the view's earlier entry.
    EXPECT_EQ(HRNAdURLStash::viewForURL(base), nullptr);
}

TEST_F(HRNAdViewTest, ASavedPlacementIsTheFirstOne) {
    auto home = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 480));
    home->addSubview(view);
    view->setFrame(platform::ui::Rect(0, 100, 320, 50));
    view->saveState();
    auto elsewhere = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 480));
    elsewhere->addSubview(view);
    view->setFrame(platform::ui::Rect(0, 0, 320, 480));
    // If this second call replaced the first, restoring would leave the view in elsewhere at 320
    // by 480 instead of in home at its offset of 100.
    view->saveState();  // one is saved already
    // Cleared after saving, to show that restoring brings back the delegate as well as the
    // superview and frame.
    view->setDelegate({});
    view->restoreState();
    EXPECT_EQ(view->superview(), home);
    EXPECT_EQ(view->frame(), platform::ui::Rect(0, 100, 320, 50));
    EXPECT_EQ(view->delegate(), recorder);
    // Restoring uses up the saved state, so a later saveState() can record a new placement.
    EXPECT_FALSE(view->savedState());
}

TEST(HRNWebViewCacheSetTest, AtMostTheCapacityOfBlankedWebViewsIsKept) {
    platform::UserDefaults::standard().set(HRNSettingKey("web_view_cache_max_capacity"), "3");
    auto cache = HRNAdView::webViewCache();
    EXPECT_EQ(cache->maxCapacity(), 3u);
    // Holding the web views keeps their addresses from being reused, so a pointer match further
    // down really means the same web view came back.
    std::vector<std::shared_ptr<platform::web::WebView>> webViews;
    for (int i = 0; i < 5; ++i) {
        auto view = HRNAdView::create(platform::ui::Rect(0, 0, 320, 50));
        view->loadHTMLStringBaseURL("<p>used</p>", std::nullopt);
        webViews.push_back(view->webView());
        view->removeFromSuperview();  // the last reference goes: its web view is offered
    }
    // The result is not asserted, since clearing may move past a count of 3 between two checks;
    // the line after it tests the upper bound.
    spinAdView([&] { return cache->clearingCount() == 3; }, 2);
    EXPECT_LE(cache->clearingCount(), 3u);
    ASSERT_TRUE(spinAdView([&] { return cache->clearingCount() == 0; }));
    // The blanked ones come back to new ad views, empty.
    std::vector<std::shared_ptr<HRNAdView>> views;
    // One view more than the capacity of 3, so the fourth has to get a web view that is not from
    // the cache.
    for (int i = 0; i < 4; ++i)
        views.push_back(HRNAdView::create());
    int reused = 0;
    for (const auto& view : views) {
        if (std::find(webViews.begin(), webViews.end(), view->webView()) != webViews.end()) {
            ++reused;
            EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"), "");
        }
        view->removeFromSuperview();
    }
    EXPECT_EQ(reused, 3);
}

// A setting of 12 reads back as 0: a value that is too large turns the cache off instead of being
// clamped to some maximum.
TEST(HRNWebViewCacheSetTest, NoCapacityKeepsNothing) {
    platform::UserDefaults::standard().set(HRNSettingKey("web_view_cache_max_capacity"), "12");
    EXPECT_EQ(HRNAdView::webViewCache()->maxCapacity(), 0u);
}

}  // namespace
