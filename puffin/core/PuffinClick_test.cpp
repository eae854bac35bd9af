// Clicks through the facade against the API peer (which records each "/api/click" body) and the
// asset peer's click trackers: each kind of ad, with and without the application's
// confirmation, deep links, the store sheet of an advertised app, and the click errors that
// reach the delegate.

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/runtime/Runtime.h"
#include "platform/store/SandboxStore.h"
#include "platform/ui/Button.h"
#include "platform/ui/URLOpening.h"
#include "puffin/core/PFAdFixture_test.h"
#include "puffin/core/PFImpression.h"
#include "puffin/core/Puffin.h"
#include "puffin/views/PFDefaultViewController.h"
#include "puffin/views/PFLoadingView.h"

namespace {

using platform::Dictionary;
using platform::Value;

constexpr const char* kLocation = "menu";

// Runs against the real facade singleton, with local peers standing in for the network and a
// recording delegate for the application. A test builds an ad from a response dictionary, taps it
// or calls the facade with a URL, then waits on what the server recorded, what was opened and what
// the delegate heard. Delegate calls are compared as strings made of the callback's name, the
// location and, for failures, the error code, as in "didFailToRecordClick menu 2".
class PuffinClickTest : public pftest::AdFixture {
  protected:
    void SetUp() override {
        // Virtual time is switched on before the base fixture sets up, so anything that setup
        // reads or schedules already runs on it. The loading view test measures its 20-second wait
        // against this clock.
        platform::Clock::useVirtual();
        pftest::AdFixture::SetUp();
        Puffin::setDelegate(delegate);
        // The block captures this, so the token has to be kept and the observer removed before the
        // fixture is destroyed.
        resetClickToken_ = platform::NotificationCenter::defaultCenter().addObserver(
            "resetClick", nullptr, [this](const platform::Notification&) { ++resetClicks; });
        // Makes "qengame" a scheme the device can open. The schemes "nostore" and "nogame" are not
        // registered here, and the error cases rely on that.
        platform::ui::registerInstalledApplication("com.example.game", {"qengame"});
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(resetClickToken_);
        pftest::AdFixture::TearDown();
    }

    static std::shared_ptr<Puffin> pf() { return Puffin::sharedPuffin(); }

    std::shared_ptr<PFImpression> impression(int32_t type, const Dictionary& extra = {}) {
        // The smallest response that gives a click somewhere to go. The values of "to", "ad_id",
        // "cgn" and "creative" are the ones later looked for in the click body, and the ad_id
        // carries the type, so a body can be matched to the ad that sent it.
        Dictionary response{{"status", 200},          {"ad_id", "ad-" + std::to_string(type)},
                            {"to", "itunes"},         {"cgn", "campaign"},
                            {"creative", "creative"}, {"link", catalog.clickURL("game")}};
        // Extras are written last, so a test can replace a default as well as add a key.
        for (const auto& [key, value] : extra)
            response[key] = value;
        return PFImpression::initWithResponseTypeLocationDelegate(response, type, kLocation, pf());
    }
    // A tap as the ad's view reports it: the impression picks its link or deep link.
    void tap(const std::shared_ptr<PFImpression>& ad, const Dictionary& moreData = {}) {
        ad->createClickCallback()(std::nullopt, moreData, Value(Dictionary{{"x", 12}, {"y", 34}}));
    }
    // The facade's entry with a destination of the test's choosing.
    void click(const std::shared_ptr<PFImpression>& ad,
               const std::optional<std::string>& url,
               const Dictionary& moreData = {},
               bool deepLink = false) {
        // Skips the impression's own choice between link and deep link, so a test can pair any URL
        // with either value of the deep link flag.
        pf()->impressionClickTriggeredForURLMoreDataDeepLinkActiveWithClickCoordinates(
            ad, url, moreData, deepLink, Value(Dictionary{{"x", 12}, {"y", 34}}));
    }
    // Empty when fewer than index + 1 clicks were recorded. Callers first wait for the request or
    // assert on the result, because reading through an empty optional is undefined.
    std::optional<Value> clickBody(size_t index = 0) {
        auto clicks = server.requests("/api/click");
        if (clicks.size() <= index) return std::nullopt;
        return clicks[index].json();
    }
    // Lets the main run loop turn for a while (real time), for things that must not happen.
    void settle() {
        // The predicate is never true, so the loop runs for its full 0.15 instead of stopping
        // early, which gives an unwanted request or callback time to show up.
        platform::RunLoop::main().runUntil([] { return false; }, 0.15);
    }
    bool opened(const std::string& url) const {
        for (const auto& one : platform::ui::openedURLs())
            if (one == url) return true;
        return false;
    }

    // Counts "resetClick" notifications. The table test zeroes it for each case and expects posts
    // for the list kinds only.
    std::atomic<int> resetClicks{0};

  private:
    platform::NotificationCenter::Token resetClickToken_ = 0;
};

// Five kinds of ad times three gate states gives 15 cases, run in turn against the same facade and
// delegate. State carries over between them, so each case takes its own starting counts first.
TEST_F(PuffinClickTest, EachKindOfAdReportsItsClickAndGoesOnWithOrWithoutConfirmation) {
    enum class Gate { None, Yes, No };
    struct Case {
        int32_t type;
        Gate gate;
        std::vector<std::string> calls;  // what the delegate hears besides the outcome
    };
    // A plain interstitial is expected to be dismissed by its click; for the video interstitial
    // only the click is listed.
    const std::vector<std::string> interstitial{"didClickInterstitial menu",
                                                "didDismissInterstitial menu"};
    const std::vector<std::string> moreApps{"didClickMoreApps menu"};
    const std::vector<std::string> video{"didClickInterstitial menu"};
    std::vector<Case> cases;
    // Gate is the outer loop, so all refusals come last. The check that no refusal was reported
    // counts over the delegate's whole log and depends on this order.
    for (Gate gate : {Gate::None, Gate::Yes, Gate::No}) {
        cases.push_back({PFImpression::Interstitial, gate, interstitial});
        cases.push_back({PFImpression::MoreApps, gate, moreApps});
        cases.push_back({PFImpression::RewardedVideo, gate, {}});
        cases.push_back({PFImpression::InPlay, gate, {}});
        cases.push_back({PFImpression::VideoInterstitial, gate, video});
    }
    // What the list kinds' views know of the entry clicked: it wins over the ad's own.
    const Dictionary listData{{"cgn", "entry-campaign"},
                              {"creative", "entry-creative"},
                              {"type", "cell"},
                              {"more_type", "featured"},
                              {"metadata", Dictionary{{"row", 3}}}};
    const std::string landing = catalog.landingURL("game");
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " gate " +
                     std::to_string(static_cast<int>(c.gate)));
        server.clearRequests();
        resetClicks = 0;
        // The delegate's log keeps growing, so the case's own calls are those from this index on:
        // with 7 calls already logged, the eighth is the first that belongs to it.
        auto delegateBefore = delegate->calls().size();
        const size_t openedBefore = platform::ui::openedURLs().size();
        const bool list = c.type == PFImpression::MoreApps || c.type == PFImpression::InPlay;
        const bool video =
            c.type == PFImpression::RewardedVideo || c.type == PFImpression::VideoInterstitial;
        pf()->setShouldPauseClickForConfirmationInstance(c.gate != Gate::None);
        auto ad = impression(c.type);
        tap(ad, list ? listData : Dictionary{});
        // Only the video kinds mark a click as in progress as soon as the tap returns, which also
        // holds while the confirmation is still pending.
        EXPECT_EQ(pf()->clickHandlingInProgress(), video);
        if (c.gate != Gate::None) {
            // Nothing goes to the server until the application answers.
            EXPECT_TRUE(delegate->has("didPauseClickForConfirmation"));
            settle();
            EXPECT_EQ(server.requestCount("/api/click"), 0u);
            // This answer releases the paused click: true sends it on to the server and the link,
            // false ends it with error code 2.
            pf()->didPassAgeGateInstance(c.gate == Gate::Yes);
        }
        if (c.gate == Gate::No) {
            ASSERT_TRUE(waitFor([&] { return delegate->has("didFailToRecordClick menu 2"); }));
            settle();
            EXPECT_EQ(server.requestCount("/api/click"), 0u);
            // Compares the number of opened URLs, not the landing URL itself, since earlier cases
            // have already opened that same URL.
            EXPECT_EQ(platform::ui::openedURLs().size(), openedBefore);
        } else {
            // The request, the opening and the end of handling are waited for separately, so the
            // test assumes no order among them.
            ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 1; }));
            ASSERT_TRUE(waitFor([&] { return opened(landing); }));
            ASSERT_TRUE(waitFor([&] { return !pf()->clickHandlingInProgress(); }));
            auto body = clickBody();
            ASSERT_TRUE(body);
            // True for an ordinary link; the deep link test expects false for the same key.
            EXPECT_EQ(*body->find("retarget_reinstall"), Value(true));
            EXPECT_EQ(body->find("to")->asString(), "itunes");
            EXPECT_EQ(body->find("ad_id")->asString(), "ad-" + std::to_string(c.type));
            // For a list kind the tapped entry's "entry-campaign" replaces the response's
            // "campaign"; the other kinds were tapped with no extra data and keep their own.
            EXPECT_EQ(body->find("cgn")->asString(), list ? "entry-campaign" : "campaign");
            EXPECT_EQ(body->find("creative")->asString(), list ? "entry-creative" : "creative");
            // Comparing presence with the list flag checks both directions: these keys must be
            // there for list kinds and must be absent for the rest.
            EXPECT_EQ(body->find("type") != nullptr, list);
            EXPECT_EQ(body->find("more_type") != nullptr, list);
            EXPECT_EQ(body->find("metadata") != nullptr, list);
            EXPECT_EQ(*body->find("click_coordinates"), Value(Dictionary{{"x", 12}, {"y", 34}}));
            EXPECT_EQ(body->find("location")->asString(), kLocation);
            // False because the response names no "itunes_id", so the click goes to its link and
            // not to a store sheet.
            EXPECT_EQ(*body->find("in_app_store"), Value(false));
            EXPECT_TRUE(server.requests("/api/click")[0].signatureValid);
            EXPECT_EQ(delegate->count("didFailToRecordClick menu 2"), 0u);
        }
        EXPECT_FALSE(pf()->clickHandlingInProgress());
        // Holds for all three gate states: a list kind posts the reset even when the click was
        // refused.
        EXPECT_EQ(resetClicks > 0, list);
        settle();
        auto calls = delegate->calls();
        std::vector<std::string> heard(calls.begin() + delegateBefore, calls.end());
        // Checks only that the listed calls are among those heard, so an empty list demands
        // nothing and further calls do not fail the case.
        for (const auto& call : c.calls)
            EXPECT_TRUE(std::find(heard.begin(), heard.end(), call) != heard.end()) << call;
        // The age gate's answer is asked once and used once.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "didPauseClickForConfirmation"),
                  c.gate == Gate::None ? 0 : 1);
        // By now no click is waiting, so another answer must change nothing: the request count
        // stays at 1, or at 0 after a refusal.
        pf()->didPassAgeGateInstance(true);
        settle();
        EXPECT_EQ(server.requestCount("/api/click"), c.gate == Gate::No ? 0u : 1u);
    }
    EXPECT_FALSE(delegate->offMainThread());
}

TEST_F(PuffinClickTest, ASecondTapOnAVideoWhoseClickIsStillHandledIsIgnored) {
    // The pause keeps the first click unfinished for as long as the test likes, so the second tap
    // is certain to land while it is being handled.
    pf()->setShouldPauseClickForConfirmationInstance(true);
    auto ad = impression(PFImpression::RewardedVideo);
    pf()->setVisibleImpression(ad);
    tap(ad);
    tap(ad);
    // Being asked once shows the second tap was dropped before it reached the confirmation, not
    // merely merged later.
    EXPECT_EQ(delegate->count("didPauseClickForConfirmation"), 1u);
    pf()->didPassAgeGateInstance(true);
    ASSERT_TRUE(waitFor([&] { return opened(catalog.landingURL("game")); }));
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 1; }));
    settle();
    EXPECT_EQ(server.requestCount("/api/click"), 1u);
    EXPECT_EQ(delegate->count("didPauseClickForConfirmation"), 1u);
}

TEST_F(PuffinClickTest, ClickErrorsReachTheDelegateOnTheMainThreadWithTheirCodes) {
    // With an empty catalogue no product can be found, which makes the "itunes_id" row end in
    // error 3.
    platform::store::SandboxStore::shared().setCataloguePath({});  // no products
    struct Case {
        const char* what;
        Dictionary response;
        std::optional<std::string> url;
        bool deepLink;
        bool confirm;  // the application's answer, when asked
        const char* error;
    };
    // Three rows end in code 0 because the destination cannot be reached or opened, one in code 2
    // for a refusal and one in code 3 for a missing product. In the first row the inner URL is
    // percent-escaped so that it travels as a single query value.
    const Case cases[] = {
        {"a link whose chain dies",
         {},
         assets.URLString("/redirect/2?to=" + platform::percentEscape(assets.URLString("/drop/x"))),
         false,
         true,
         "didFailToRecordClick menu 0"},
        {"a link into an app nobody installed",
         {},
         "nostore://app/1",
         false,
         true,
         "didFailToRecordClick menu 0"},
        {"a deep link the device cannot open",
         {},
         "nogame://level/3",
         true,
         true,
         "didFailToRecordClick menu 0"},
        {"a refused confirmation",
         {},
         catalog.clickURL("game"),
         false,
         false,
         "didFailToRecordClick menu 2"},
        {"a store sheet without its app",
         {{"itunes_id", 1234}},
         catalog.clickURL("game"),
         false,
         true,
         "didFailToRecordClick menu 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Pausing is turned on only for the row that refuses; the others run straight through to
        // their failure.
        pf()->setShouldPauseClickForConfirmationInstance(!c.confirm);
        const size_t openedBefore = platform::ui::openedURLs().size();
        // Three rows share code 0, so presence alone would not tell them apart. The third row, for
        // instance, starts from the 2 already reported and waits for a third.
        const size_t errorsBefore = delegate->count(c.error);
        // A video kind is used because its tap marks a click in progress, which gives the later
        // check that the mark is cleared something to prove.
        click(impression(PFImpression::VideoInterstitial, c.response), c.url, {}, c.deepLink);
        if (!c.confirm) pf()->didPassAgeGateInstance(false);
        ASSERT_TRUE(waitFor([&] { return delegate->count(c.error) > errorsBefore; }));
        EXPECT_FALSE(pf()->clickHandlingInProgress());
        EXPECT_FALSE(PFDefaultViewController::shared()->loadingView());
        EXPECT_EQ(platform::ui::openedURLs().size(), openedBefore);
        settle();
        // One failure must give exactly one report; the settling time before this would let a
        // duplicate arrive.
        EXPECT_EQ(delegate->count(c.error), errorsBefore + 1);
        EXPECT_FALSE(pf()->appSheetVisible());
    }
    EXPECT_FALSE(delegate->offMainThread());
}

TEST_F(PuffinClickTest, ADeepLinkOpensTheAppAndTellsTheServerItIsNoReinstall) {
    // The response has both a store id and a deep link, so the test also shows that the deep link
    // takes precedence over the sheet.
    auto ad = impression(PFImpression::Interstitial,
                         {{"itunes_id", "900000001"}, {"deep-link", "qengame://level/3"}});
    tap(ad);
    // Checked without waiting: the app is opened within the tap itself and does not depend on the
    // server's reply.
    EXPECT_TRUE(opened("qengame://level/3"));
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 1; }));
    EXPECT_EQ(*clickBody()->find("retarget_reinstall"), Value(false));
    // Comparing the whole inbox shows that the app received the link once and nothing else.
    EXPECT_EQ(platform::ui::takeInboxURLs("com.example.game"),
              std::vector<std::string>{"qengame://level/3"});
    settle();
    // No store sheet for a deep link, and nothing fetched on the way.
    EXPECT_FALSE(pf()->storeProductViewController());
    EXPECT_EQ(assets.requestCount("/redirect/2"), 0u);
    EXPECT_FALSE(delegate->has("didFailToRecordClick menu 0"));
}

TEST_F(PuffinClickTest, AnAdvertisedAppOpensInTheStoreSheetOverTheWindowUntilItIsDone) {
    const auto catalogue = platform::AppHome::temporary() / "catalogue.json";
    ASSERT_TRUE(platform::files::writeAtomically(catalogue, std::string_view(R"({
        "products": [{"productIdentifier": "900000001", "localizedTitle": "苍鹭冒险",
                      "localizedDescription": "一个游戏", "price": 6}]})")));
    // Set before the tap, since the product is looked up while the click is handled.
    platform::store::SandboxStore::shared().setCataloguePath(catalogue);
    // The id is a number here but a string in the catalogue, and the facade later reports it as
    // "900000001", so the click has to turn it into text for the product to match.
    auto ad = impression(PFImpression::Interstitial, {{"itunes_id", 900000001},
                                                      {"affiliateToken", "aff-7"},
                                                      {"show_loading", true},
                                                      {"enable_appsheet_animation", true}});
    tap(ad);
    // The loading view while the store answers, then the sheet over an empty controller in the
    // SDK's window.
    EXPECT_TRUE(PFDefaultViewController::shared()->loadingView());
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 1; }));
    EXPECT_EQ(*clickBody()->find("in_app_store"), Value(true));
    ASSERT_TRUE(waitFor([&] { return pf()->appSheetVisible(); }));
    EXPECT_FALSE(PFDefaultViewController::shared()->loadingView());
    auto sheet = pf()->storeProductViewController();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->product());
    EXPECT_EQ(sheet->product()->localizedTitle, "苍鹭冒险");
    // The facade keeps this empty controller only while the sheet is up. The test holds its own
    // reference so it can still check, after the facade lets go, that the view left the window.
    auto blank = pf()->blankVC();
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->presentedViewController(), sheet);
    EXPECT_EQ(sheet->view()->window(), window);
    EXPECT_EQ(pf()->currentiTunesId(), "900000001");
    EXPECT_EQ(resetClicks.load(), 0);
    // Nothing was fetched or opened on the way: the sheet is the destination.
    EXPECT_EQ(assets.requestCount("/redirect/2"), 0u);
    EXPECT_TRUE(platform::ui::openedURLs().empty());

    // Its done button: the sheet goes, the application hears the flow ended.
    auto done = std::dynamic_pointer_cast<platform::ui::Button>(sheet->view()->viewNamed("完成"));
    ASSERT_TRUE(done);
    done->sendActionsForEvents(platform::ui::ControlEvent::TouchUpInside);
    // The sheet is released within the button's action, while the delegate's call is waited for.
    EXPECT_FALSE(pf()->storeProductViewController());
    ASSERT_TRUE(waitFor([&] { return delegate->has("didCompleteAppStoreSheetFlow"); }));
    EXPECT_FALSE(pf()->appSheetVisible());
    EXPECT_FALSE(pf()->blankVC());
    EXPECT_FALSE(blank->view()->superview());
    EXPECT_FALSE(blank->presentedViewController());
    EXPECT_FALSE(delegate->has("didFailToRecordClick menu 3"));
    EXPECT_FALSE(delegate->offMainThread());
}

TEST_F(PuffinClickTest, WithoutAStoreOnTheDeviceAnAppsAdGoesToItsLink) {
    // Set before the tap, with the same store id that opens a sheet in the test above. Here the
    // click must fall back to the ad's link and report "in_app_store" as false.
    platform::runtime::markFrameworkAbsent("StoreKit");
    auto ad = impression(PFImpression::Interstitial, {{"itunes_id", 900000001}});
    tap(ad);
    ASSERT_TRUE(waitFor([&] { return opened(catalog.landingURL("game")); }));
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 1; }));
    EXPECT_EQ(*clickBody()->find("in_app_store"), Value(false));
    EXPECT_FALSE(pf()->storeProductViewController());
}

TEST_F(PuffinClickTest, TheLoadingViewOffersItsCloseButtonAfterTheAdsWait) {
    struct Case {
        const char* what;
        Dictionary response;
        double seconds;
    };
    // Without "loading_view_timer" the wait is 20 seconds; with it, the ad's value is used and may
    // be fractional.
    const Case cases[] = {{"the default", {}, 20},
                          {"the ad's own", {{"loading_view_timer", 3.5}}, 3.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto controller = PFDefaultViewController::shared();
        controller->displayLoadingViewInViewController(nullptr);
        auto loading = controller->loadingView();
        ASSERT_TRUE(loading);
        EXPECT_EQ(loading->closeButton->alpha(), 0);
        // Read before the timer starts, so the measured span covers the whole wait and the fade.
        const double start = platform::Clock::now();
        auto timer =
            pf()->startLoadingViewTimer(impression(PFImpression::Interstitial, c.response));
        ASSERT_TRUE(timer);
        // The button takes touches only once it is fully shown, so this moment marks the end of
        // the fade: 20 + 0.5 = 20.5 seconds for the default and 3.5 + 0.5 = 4 for the ad's own.
        ASSERT_TRUE(waitFor([&] { return loading->closeButton->isUserInteractionEnabled(); }));
        EXPECT_EQ(loading->closeButton->alpha(), 1);
        // Shown after the wait, over half a second.
        EXPECT_NEAR(platform::Clock::now() - start, c.seconds + 0.5, 0.1);
        // The timer fires once and is then spent.
        EXPECT_FALSE(timer->isValid());
        // Lets the next row start from a new loading view with a hidden button, and leaves none in
        // place for the final check.
        controller->dismissLoadingView();
    }
    // No loading view, no timer.
    EXPECT_FALSE(pf()->startLoadingViewTimer(impression(PFImpression::Interstitial)));
}

}  // namespace
