/*
 * Tests the delegate's navigation decisions and message chain, the default handler's actions and
 * the touch recognizer. The delegate tests share a fixture that appends a recording handler to the
 * chain and calls the navigation decision directly, without a web view load. Since messages cross
 * a parsing queue before they return to the main queue, the tests run the main loop until an
 * expected result shows up. To show that something does not happen, they run it for a short fixed
 * time and look again.
 */
#include "ads/pipeline/messages/HRNAdViewDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSignals.h"
#include "ads/pipeline/messages/HRNAdViewTouchGestureRecognizer.h"
#include "ads/pipeline/messages/HRNDefaultHMSGHandler.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

namespace {

using platform::web::NavigationType;

// Returns whether done became true before the cap ran out. A predicate that is always false simply
// runs the loop for the whole cap.
bool spinAdViewDelegate(const std::function<bool()>& done, double cap = 10) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// A handler that takes "note" (held back while `holding`) and records the order of what it ran.
struct NoteHandler : HRNHMSGHandler {
    // The log is borrowed from the test, which reads it while the handler writes to it.
    explicit NoteHandler(std::vector<std::string>* log) : log_(log) {}
    const ActionBlockDictionary& actionBlockDictionary() const override {
        // The dictionary is static and shared by all instances, so the action finds its own log
        // through the handler passed in, not through a capture.
        static const ActionBlockDictionary actions = {
            {"note", [](HRNHMSGHandler& h, const std::shared_ptr<HRNAdView>&, const Parameters& p) {
                 static_cast<NoteHandler&>(h).log_->push_back(p.at("n"));
             }}};
        return actions;
    }
    // Returning true makes the base class keep the message in its buffer instead of running the
    // action.
    bool shouldBufferNotificationAdView(const HRNNotification&,
                                        const std::shared_ptr<HRNAdView>&) override {
        return holding;
    }
    bool holding = false;
    std::vector<std::string>* log_;
};

// Fixture for the delegate tests: an ad view, its delegate, and a NoteHandler at the end of the
// chain that writes to log.
class AdViewDelegateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view = HRNAdView::create(platform::ui::Rect(0, 0, 320, 50));
        delegate = std::make_shared<HRNAdViewDelegate>();
        handler = std::make_shared<NoteHandler>(&log);
        delegate->addHMSGHandler(handler);
        // Lets the view call the delegate itself, which the placement test relies on.
        view->setDelegate(delegate);
    }
    void TearDown() override { view->removeFromSuperview(); }

    // The parsed URL is dereferenced unchecked, so the text passed must be a valid URL.
    bool allows(const std::string& url, NavigationType type = NavigationType::Other) {
        return delegate->adViewShouldStartLoadWithRequestNavigationType(
            view, platform::net::URLRequest(*platform::net::URL::parse(url)), type);
    }

    std::shared_ptr<HRNAdView> view;
    std::shared_ptr<HRNAdViewDelegate> delegate;
    std::shared_ptr<NoteHandler> handler;
    std::vector<std::string> log;
};

TEST_F(AdViewDelegateTest, TheChainIsTheHandlersInTheirOrder) {
    const auto& chain = delegate->hmsgHandlers();
    // Eleven handlers from the constructor plus the fixture's NoteHandler, which sits at index 11
    // and is not in the list below.
    ASSERT_EQ(chain.size(), 12u);
    const char* expected[] = {"HRNViewabilityHMSGHandler", "HRNOpenerHMSGHandler",
                              "HRNDefaultHMSGHandler",     "HRNMRAIDHMSGHandler",
                              "HRNVideoPlayerHMSGHandler", "HRNPrecacheHMSGHandler",
                              "HRNCSIHMSGHandler",         "HRNRewardBasedVideoAdHMSGHandler",
                              "HRNOrientationHMSGHandler", "HRNVideoMetadataHMSGHandler",
                              "HRNAdRefreshHMSGHandler"};
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& handler = *chain[i];
        // typeid on a reference gives the dynamic type. Its name is implementation-defined and
        // often mangled, hence a search for the class name inside it instead of an exact match.
        EXPECT_NE(std::string(typeid(handler).name()).find(expected[i]), std::string::npos) << i;
    }
}

TEST_F(AdViewDelegateTest, MessagesAreHandledInNavigationOrderAndHeldOnesAtThePlacement) {
    // The scheme is matched whatever its case and the host does not matter. The call returns false
    // before the message has been handled, so the log is checked only after spinning.
    for (const char* n : {"1", "2", "3"})
        EXPECT_FALSE(allows(std::string("HMSG://any.host/note?n=") + n));
    ASSERT_TRUE(spinAdViewDelegate([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3"}));

    handler->holding = true;
    allows("hmsg://x/note?n=4");
    allows("hmsg://x/note?n=5");
    // Gives messages 4 and 5 time to pass the parsing queue and reach the handler, where they are
    // held.
    spinAdViewDelegate([] { return false; }, 0.2);
    EXPECT_EQ(handler->bufferedNotifications().size(), 2u);
    handler->holding = false;
    // The move reaches the delegate, which flushes the handlers in a later block on the main
    // queue, so the result has to be waited for. The held messages come out in the order they
    // arrived.
    view->didMoveToPlacement(std::make_shared<platform::ui::View>());
    ASSERT_TRUE(spinAdViewDelegate([&] { return log.size() == 5; }));
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(AdViewDelegateTest, AMessageNoHandlerKnowsIsPostedUnlessTheSDKPostsThatName) {
    std::vector<std::string> heard;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto any = center.addObserver("", nullptr, [&](const platform::Notification& n) {
        // Filters by sender, so that notifications from elsewhere in the process do not count.
        if (n.sender == view.get()) heard.push_back(n.name + ":" + n.userInfo.at("k").asString());
    });
    // Two of the six names get through. The others are stopped by the "HRN" prefix, the "kAdModal"
    // prefix, the "Notification" suffix and the "hrn_" prefix, in that order.
    for (const char* name :
         {"loadHtml", "HRNSlotDidLeaveWindowNotification",
          "kAdModalViewControllerDidDismissFullScreen", "ApplicationDidBecomeActiveNotification",
          "hrn_slot_creative_orientation_changed", "showOverlay"})
        allows(std::string("hmsg://x/") + name + "?k=v");
    ASSERT_TRUE(spinAdViewDelegate([&] { return heard.size() == 2; }));
    // The two expected names may arrive before a wrongly posted one, so the loop runs a little
    // longer before the exact comparison.
    spinAdViewDelegate([] { return false; }, 0.2);
    EXPECT_EQ(heard, (std::vector<std::string>{"loadHtml:v", "showOverlay:v"}));
    center.removeObserver(any);
}

TEST_F(AdViewDelegateTest, WhatAnAdPageMayLoad) {
    // The page must be loaded first: the fragment rows compare the clicked URL with the view's
    // current request.
    view->loadHTMLStringBaseURL("<p>ad</p>", platform::net::URL::parse("https://ad.test/page"));
    ASSERT_TRUE(spinAdViewDelegate([&] { return !view->isLoading(); }));
    const struct {
        const char* url;
        NavigationType type;
        bool allowed;
    } cases[] = {
        {"about:blank", NavigationType::Other, true},
        {"file:///etc/hosts", NavigationType::LinkClicked, false},
        {"mailto:a@b.test", NavigationType::LinkClicked, false},
        {"sms:123", NavigationType::Other, false},
        {"qenapp://open", NavigationType::Other, false},                   // another application
        {"https://ad.test/page#top", NavigationType::LinkClicked, false},  // a jump in the page
        {"https://ad.test/page#top", NavigationType::Other, true},
        {"https://landing.test/", NavigationType::LinkClicked, true},
        {"deeplink+://navigate?primaryUrl=qenapp%3A%2F%2Fx", NavigationType::Other, false},
    };
    // The order of the rows matters, because the check after the loop expects the last row's URL
    // to be the one recorded.
    for (const auto& c : cases)
        EXPECT_EQ(allows(c.url, c.type), c.allowed) << c.url;
    // The last row was refused, yet its URL is kept, as the delegate stores it before deciding.
    EXPECT_EQ(delegate->opener()->navigationURL(),
              "deeplink+://navigate?primaryUrl=qenapp%3A%2F%2Fx");
    // The same calls also attach the ad view to the opener.
    EXPECT_EQ(delegate->opener()->adView(), view);
    // A web page the ad navigates to becomes its stashed URL.
    allows("https://next.test/", NavigationType::Other);
    EXPECT_EQ(view->URL()->absoluteString(), "https://next.test/");

    // deeplink+ handling can be switched off: the URL then goes out as another application's.
    platform::UserDefaults::standard().set(HRNSettingKey("deeplinkplus_enabled"), false);
    // False with the setting on or off; what changes is whether the deeplink+ code or openApp gets
    // the URL.
    EXPECT_FALSE(allows("deeplink+://navigate?primaryUrl=x", NavigationType::Other));
}

TEST(HRNDefaultHMSGHandler, TouchesLogsAndIntegersOfPageMessages) {
    using Parameters = HRNHMSGHandler::Parameters;
    // Three cases: digits are parsed, a missing key gives the default, and text without leading
    // digits gives the default too.
    EXPECT_EQ(HRNDefaultHMSGHandler::integerForKeyFromDictionaryWithDefaultValue(
                  "tx", Parameters{{"tx", "10"}}, -1),
              10);
    EXPECT_EQ(HRNDefaultHMSGHandler::integerForKeyFromDictionaryWithDefaultValue(
                  "ty", Parameters{{"tx", "10"}}, -1),
              -1);
    EXPECT_EQ(HRNDefaultHMSGHandler::integerForKeyFromDictionaryWithDefaultValue(
                  "td", Parameters{{"td", "soon"}}, -1),
              -1);

    // Created before the message is handled so that its line is captured.
    platform::LogCapture capture;
    HRNDefaultHMSGHandler handler;
    auto note = HRNNotification::initWithNameParameters("log", {{"string", "from the page"}});
    // A true result means the handler knows the message, even with no ad view to act on.
    EXPECT_TRUE(handler.handleNotificationAdView(*note, nullptr));
    auto close = HRNNotification::initWithNameParameters("close", {});
    EXPECT_TRUE(handler.handleNotificationAdView(*close, nullptr));  // no controller: nothing
    // The log writes on its own queue.
    EXPECT_TRUE(spinAdViewDelegate([&] {
        for (const auto& line : capture.lines())
            if (line.find("from the page") != std::string::npos) return true;
        return false;
    }));
}

TEST(HRNAdViewTouchGestureRecognizer, RecordsWhereAndHowLongWithoutTakingTheTouch) {
    platform::Clock::useVirtual();  // the tap takes no time, however slow the build
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Rect(0, 0, 320, 568));
    window->makeKeyAndVisible();
    // The view starts at y 100 in the window, so the tap at (30, 120) lies at (30, 20) in the
    // view's own coordinates.
    auto view = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 100, 320, 50));
    window->addSubview(view);
    auto recognizer = std::make_shared<HRNAdViewTouchGestureRecognizer>();
    int received = 0;
    recognizer->setTouchReceiver([&] { ++received; });
    view->addGestureRecognizer(recognizer);
    window->tap(platform::ui::Point{30, 120});
    EXPECT_EQ(received, 1);
    EXPECT_EQ(recognizer->touchesBeganTimestamp(), 0);  // cleared at the end
    HRNSignalsInitialize("test");
    const platform::Data record = HRNSignalsBuildRecord();
    // The record ends with the touch: fields 17, 18, 19 (two-byte tags) with x 30 and y 20 in
    // the view's coordinates and a duration of 0 ms.
    const std::vector<uint8_t> touch = {0x88, 0x01, 30, 0x90, 0x01, 20, 0x98, 0x01, 0};
    // Guards the subtraction below, which would point before the data if the record were shorter
    // than the touch.
    ASSERT_GE(record.size(), touch.size());
    EXPECT_TRUE(
        std::equal(touch.begin(), touch.end(), record.data() + record.size() - touch.size()));
}

}  // namespace
