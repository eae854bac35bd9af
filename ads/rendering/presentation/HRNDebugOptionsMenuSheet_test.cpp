// The debug options sheet of an ad served by the ad server peer: a wiggle on the ad opens it
// with the ad answer's debug text, each option of its alerts is tapped for real (copy to the
// general pasteboard, the bad-ad report read back from the peer, the in-app preview page in the
// SDK's browser and its Done), and the ways it goes without the preview, without a text or
// with a report that fails.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/presentation/HRNBrowserViewController.h"
#include "ads/rendering/presentation/HRNDebugOptionsMenuSheet.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"

namespace {

using platform::ui::AlertView;
using platform::ui::TouchPhase;

// Carries bytes outside ASCII, so each comparison with this text also checks that it comes through
// the answer's header, the alert, the pasteboard and the report's JSON body unchanged.
constexpr const char* kDebugText =
    "Unit qen-debug, creative 4001, line item 17 \xe2\x80\x94 \xe5\xb9\xbf\xe5\x91\x8a";

// Gives back runUntil's result, so a caller can assert on it: false means that done did not come
// true before cap ran out.
bool spinUntil(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// The condition never holds, so the loop runs for the whole 0.3 and work already queued on the
// main thread gets its turn. Tests call this before they check that something did not happen.
void settleMain() {
    spinUntil([] { return false; }, 0.3);
}

struct SheetFrontEnd : HRNSlotAdLoadDelegate, HRNSlotDelegate {
    void slotFinishedLoadingAdContent(HRNSlot&) override { ++finished; }
    // Counting the failure lets the wait in SetUp() end at once instead of running to its cap, and
    // the added failure keeps the reason for it in the test's output.
    void slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) override {
        ++failed;
        ADD_FAILURE() << "the ad did not load: " << error.localizedDescription();
    }
    std::optional<bool> slotShouldReloadCurrentRequest(HRNSlot&) override { return false; }
    int finished = 0;
    int failed = 0;
};

// Returns the front alert when several are waiting, or null when there is none.
std::shared_ptr<AlertView> alertOnScreen() {
    auto alerts = AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.front();
}

// Titles come in index order, so a comparison with the list fixes the position of each button as
// well as its wording.
std::vector<std::string> buttonTitles(const AlertView& alert) {
    std::vector<std::string> titles;
    for (int64_t i = 0; i < alert.numberOfButtons(); ++i)
        titles.push_back(alert.buttonTitleAtIndex(i));
    return titles;
}

// One server serves the whole suite, while the window, the slot and the ad view are made anew for
// each test. SetUp() ends with a loaded ad placed in the window, ready for wiggle().
class DebugOptionsMenuSheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        // A fatal failure here or further down SetUp() skips the test's body, but TearDown() still
        // runs.
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();

        slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 240));
        // unit() is virtual and SetUp() runs after construction, so a derived fixture can choose
        // another unit of the catalogue and reuse everything else.
        slot->setAdUnitID(unit());
        slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
        // Both delegates are in place before loadRequest(), so no outcome of the load can go
        // uncounted.
        slot->setAdLoadDelegate(frontEnd);
        slot->setSlotDelegate(frontEnd);
        slot->loadRequest(HRNRequest::request());
        // Waits for either outcome; the next assertion then tells success from failure.
        ASSERT_TRUE(spinUntil([&] { return frontEnd->finished + frontEnd->failed > 0; }));
        ASSERT_EQ(frontEnd->finished, 1);
        adView = slot->adView();
        adView->setViewController(root);
        root->view()->addSubview(adView);
        // The ad view takes the slot's full 320 by 240, so the points that wiggle() touches at y =
        // 160 lie inside it.
        adView->setFrame(platform::ui::Rect(0, 0, 320, 240));
        adView->layoutIfNeeded();
        settleMain();
    }

    void TearDown() override {
        // Dismissing one alert can bring up another that waited behind it, so this repeats until
        // none is left. Index 0 is Dismiss or OK in the sheet's alerts, so clearing them neither
        // copies nor reports anything.
        while (auto alert = alertOnScreen()) {
            alert->dismissWithClickedButtonIndex(0, false);
            settleMain();
        }
        // The slot is null when SetUp() stopped at the port check.
        if (slot) slot->cancelPendingAndFutureActions();
    }

    virtual std::string unit() const { return "qen-debug"; }

    // A finger wiggled left and right on the ad below its banner (forward, back, forward, back).
    void wiggle() {
        const double y = 160;
        // Four strokes of 30 points in steps of 10: 100 to 130, back to 100, again to 130 and back
        // to 100, with turns at 130, 100 and 130. After the first touch come 12 moves, 0.02 apart,
        // so the gesture lasts 0.24 on the virtual clock.
        const double xs[] = {100, 110, 120, 130, 120, 110, 100, 110, 120, 130, 120, 110, 100};
        // The window takes touches in its own coordinates, so each point is converted out of the
        // ad view first.
        auto at = [&](double x) { return adView->convertPointToView({x, y}, nullptr); };
        window->sendTouch(TouchPhase::Began, at(xs[0]));
        for (size_t i = 1; i < std::size(xs); ++i) {
            platform::Clock::advance(0.02);
            window->sendTouch(TouchPhase::Moved, at(xs[i]));
        }
        // Lifts the finger where the last move left it, so the end of the touch adds no movement.
        window->sendTouch(TouchPhase::Ended, at(xs[std::size(xs) - 1]));
        settleMain();
    }

    // A real tap on the titled button of the alert on screen.
    void tapAlertButton(const std::string& title) {
        // A fatal assertion in this helper leaves only the helper; the calling test goes on, so
        // one missing alert or button may be followed by further failures there.
        auto alert = alertOnScreen();
        ASSERT_TRUE(alert) << "no alert for " << title;
        for (int64_t i = 0; i < alert->numberOfButtons(); ++i) {
            if (alert->buttonTitleAtIndex(i) != title) continue;
            auto button = alert->buttonAtIndex(i);
            ASSERT_TRUE(button);
            const auto b = button->bounds();
            // The tap goes through the window at the button's centre rather than calling the
            // alert's handler, so it also proves that the button can be reached by touch.
            window->tap(button->convertPointToView(b.center(), nullptr));
            settleMain();
            // Only the first button with this title is tapped; the failure below is reached when
            // no title matched.
            return;
        }
        FAIL() << "the alert " << alert->title() << " has no button " << title;
    }

    // The screen as a PNG under QEN_SNAPSHOT_DIR, when that is set, for a person to look at.
    void shoot(const std::string& name) {
        const char* folder = std::getenv("QEN_SNAPSHOT_DIR");
        // An empty variable counts as unset, so an ordinary run writes no pictures.
        if (!folder || !*folder) return;
        EXPECT_TRUE(window->snapshotPNG(std::filesystem::path(folder) / (name + ".png")));
    }

    // Asks the ad view each time, so after a newer gesture this is the newer sheet. A test that
    // needs the earlier one must keep hold of it beforehand.
    std::shared_ptr<HRNDebugOptionsMenuSheet> sheet() const {
        return adView->debugOptionsMenuSheet();
    }

    // Derived fixtures inherit this pair, so each suite starts a server of its own; the teardown
    // clears the pointer after deleting the old one.
    static void SetUpTestSuite() { server = new hrntest::HTTPSAdServer(debugCatalogue()); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A banner whose answer carries its debug text, one without, and the preview switched on
    // with the peer's preview page.
    static peers::AdCatalogue debugCatalogue() {
        // The debug text is spliced into the JSON as it stands, so it must hold no quote,
        // backslash or control character. In the URLs {server} becomes the peer's address, as the
        // check of the preview URL in the first test shows.
        return hrntest::catalogueFromText(std::string(R"({"constants": {
        "mraid_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_banner.js",
        "mraid_interstitial_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_interstitial.js",
        "mraid_expanded_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_expanded_banner.js",
        "as_domains": "127.0.0.1,localhost",
        "enable_in_app_preview_dialog": "1",
        "in_app_preview_url": "{server}/hads/preview.html"},
        "units": {
          "qen-debug": {"answer": "url", "creative": "hads/creatives/banner.html",
                        "headers": {"x-hsdk-debug-dialog": ")") +
                                          kDebugText + R"("}},
          "qen-debug-silent": {"answer": "url", "creative": "hads/creatives/banner.html"}}})");
    }
    static hrntest::HTTPSAdServer* server;
    // Bound when the fixture is constructed, which is after SetUpTestSuite() has made the server.
    hrntest::HTTPSAdServer& https = *server;
    std::shared_ptr<SheetFrontEnd> frontEnd = std::make_shared<SheetFrontEnd>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<HRNSlot> slot;
    std::shared_ptr<HRNAdView> adView;
};

hrntest::HTTPSAdServer* DebugOptionsMenuSheetTest::server = nullptr;

TEST_F(DebugOptionsMenuSheetTest, AWiggleOnTheAdOpensTheDebugOptions) {
    EXPECT_EQ(adView->adDebugDialogString(), std::optional<std::string>(kDebugText));
    EXPECT_FALSE(alertOnScreen());
    wiggle();
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Debug Options");
    EXPECT_EQ(alert->message(), "");
    // The third button depends on the preview setting and on a usable preview URL, both of which
    // the catalogue supplies.
    EXPECT_EQ(buttonTitles(*alert),
              (std::vector<std::string>{"Dismiss", "Creative Information", "In App Preview"}));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->debugOptionsAlertView(), alert);
    EXPECT_EQ(sheet()->adDebugDialogString(), std::optional<std::string>(kDebugText));
    EXPECT_EQ(sheet()->viewController(), root);
    shoot("debug-options");
    ASSERT_TRUE(sheet()->inAppPreviewURL());
    EXPECT_EQ(sheet()->inAppPreviewURL()->absoluteString(),
              https.server.URLString("/hads/preview.html"));

    // Dismiss ends it: no other alert, nothing presented, nothing sent.
    tapAlertButton("Dismiss");
    EXPECT_FALSE(alertOnScreen());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(https.server.badAdReports().empty());

    // A tap on the ad is no wiggle; without the ad view's debug switch a wiggle does nothing.
    adView->setShowDebug(false);
    // wiggle() settles before it returns, so an alert set off by it would already be up for the
    // next check.
    wiggle();
    EXPECT_FALSE(alertOnScreen());
}

TEST_F(DebugOptionsMenuSheetTest, CreativeInformationIsCopiedToTheGeneralPasteboard) {
    std::vector<std::string> clipboard;
    // Records each text that is handed on to the system clipboard, so the test can count the
    // copies as well as read them.
    platform::ui::setSystemClipboard([&](const std::string& text) { clipboard.push_back(text); });
    wiggle();
    tapAlertButton("Creative Information");
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Debug Creative Information");
    EXPECT_EQ(alert->message(), kDebugText);
    EXPECT_EQ(buttonTitles(*alert), (std::vector<std::string>{"OK", "Copy", "Report"}));
    EXPECT_EQ(sheet()->creativeInformationAlertView(), alert);
    shoot("creative-information");

    tapAlertButton("Copy");
    EXPECT_FALSE(alertOnScreen());
    EXPECT_EQ(platform::ui::Pasteboard::generalPasteboard()->string(),
              std::optional<std::string>(kDebugText));
    // Exactly one entry: a single tap on Copy must not write twice.
    EXPECT_EQ(clipboard, std::vector<std::string>{kDebugText});
    // A named pasteboard's text stays on the device.
    platform::ui::Pasteboard::pasteboardWithName("other", true)->setString("elsewhere");
    // The count is still 1 after the write to the named pasteboard.
    EXPECT_EQ(clipboard.size(), 1u);
    // The hook refers to the local vector, so it has to be removed before that vector goes out of
    // scope.
    platform::ui::setSystemClipboard(nullptr);
    // Gives a report sent by mistake time to arrive before the list is checked.
    settleMain();
    EXPECT_TRUE(https.server.badAdReports().empty());
}

TEST_F(DebugOptionsMenuSheetTest, ReportSendsTheDebugTextToTheAdServer) {
    wiggle();
    tapAlertButton("Creative Information");
    tapAlertButton("Report");
    EXPECT_FALSE(alertOnScreen());
    // The report travels asynchronously. Once the first has arrived, the extra settling lets a
    // duplicate show up before the count is compared with 1.
    ASSERT_TRUE(spinUntil([&] { return !https.server.badAdReports().empty(); }));
    settleMain();
    // Kept in a local because the reference taken below points into it.
    const auto reports = https.server.badAdReports();
    ASSERT_EQ(reports.size(), 1u);
    const auto& report = reports.front();
    EXPECT_EQ(report.method, "POST");
    EXPECT_EQ(report.path, peers::kBadAdReportPath);
    EXPECT_EQ(report.header("Content-Type"), std::optional<std::string>("application/json"));
    auto body = platform::json::parse(report.body);
    ASSERT_TRUE(body && body->dictionary()) << report.body;
    // The debug text is the only entry in the body; a further key would fail here.
    EXPECT_EQ(body->dictionary()->size(), 1u);
    ASSERT_TRUE(body->find("debugHeader") && body->find("debugHeader")->string());
    EXPECT_EQ(*body->find("debugHeader")->string(), kDebugText);
    // Pretty-printed.
    EXPECT_NE(report.body.find('\n'), std::string::npos);
    EXPECT_TRUE(report.header("User-Agent"));
}

TEST_F(DebugOptionsMenuSheetTest, AReportToTheSettingsPathThatFailsIsOnlyLogged) {
    // The server's own path wins over the default; this one fails.
    https.server.serve("/reports/failing", peers::AdServerResponse::failure(503));
    platform::UserDefaults::standard().set(HRNSettingKey("bad_ad_report_path"),
                                           https.server.URLString("/reports/failing"));
    // Checks the chosen URL before anything is sent, so a wrong address is told apart from a
    // report that never left.
    EXPECT_EQ(HRNDebugOptionsMenuSheet::badAdReportURL()->absoluteString(),
              https.server.URLString("/reports/failing"));
    wiggle();
    tapAlertButton("Creative Information");
    tapAlertButton("Report");
    // Waits for the first request, then settles; a retry in that time would raise the count to 2.
    ASSERT_TRUE(spinUntil([&] { return https.server.requestCount("/reports/failing") == 1; }));
    settleMain();
    EXPECT_EQ(https.server.requestCount("/reports/failing"), 1u);  // not retried
    // The report went to the configured path instead of the default one, so the peer's list of
    // reports stays empty.
    EXPECT_TRUE(https.server.badAdReports().empty());
    EXPECT_FALSE(alertOnScreen());

    // A path that is no web address sends nothing; an empty one falls back to the default.
    for (const char* path : {"file:///etc/passwd", "qenpromo://report", "not a url"}) {
        // The three values cover a file URL, an app's own scheme and text that has no scheme at
        // all.
        platform::UserDefaults::standard().set(HRNSettingKey("bad_ad_report_path"), path);
        EXPECT_FALSE(HRNDebugOptionsMenuSheet::badAdReportURL()) << path;
    }
    // The last value of the loop, "not a url", is still set here, so the taps below try to report
    // with no usable URL. Counting all requests would reveal one sent to any path.
    const size_t before = https.server.requests().size();
    wiggle();
    tapAlertButton("Creative Information");
    tapAlertButton("Report");
    settleMain();
    EXPECT_EQ(https.server.requests().size(), before);
    platform::UserDefaults::standard().set(HRNSettingKey("bad_ad_report_path"), "");
    EXPECT_EQ(HRNDebugOptionsMenuSheet::badAdReportURL()->absoluteString(),
              https.server.URLString(peers::kBadAdReportPath));
}

TEST_F(DebugOptionsMenuSheetTest, InAppPreviewShowsThePreviewPageInTheBrowser) {
    wiggle();
    tapAlertButton("In App Preview");
    EXPECT_FALSE(alertOnScreen());
    // The cast gives null both when nothing is presented and when the presented controller is of
    // another class.
    auto browser =
        std::dynamic_pointer_cast<HRNBrowserViewController>(root->presentedViewController());
    ASSERT_TRUE(browser);
    // The request reaches the server before the page is built, so the wait for the page's content
    // comes separately.
    ASSERT_TRUE(spinUntil([&] { return https.server.requestCount("/hads/preview.html") > 0; }));
    ASSERT_TRUE(browser->adView());
    // The script answers with an empty string until the header element exists, so a title that is
    // set before the body has been parsed does not end the wait early.
    ASSERT_TRUE(spinUntil([&] {
        return browser->adView()->stringByEvaluatingJavaScriptFromString(
                   "document.getElementById('header') ? document.title : ''") == "In-App Preview";
    }));
    // Loaded without a referrer; the browser's page offers no debug sheet of its own.
    const auto requests = https.server.requests("/hads/preview.html");
    EXPECT_FALSE(requests.front().header("Referer"));
    EXPECT_FALSE(browser->adView()->showDebug());
    settleMain();
    shoot("in-app-preview");

    // Done, tapped by its name as a script does, takes it off again.
    auto done = window->viewNamed("Done");
    ASSERT_TRUE(done);
    window->tap(done->convertPointToView(done->bounds().center(), nullptr));
    // Taking the browser off may need several turns of the loop, so the test waits for it.
    ASSERT_TRUE(spinUntil([&] { return !root->presentedViewController(); }));
}

TEST_F(DebugOptionsMenuSheetTest, WithoutThePreviewSettingTheCreativeInformationComesFirst) {
    // Written after SetUp() has loaded the ad, over the "1" that the catalogue gives.
    platform::UserDefaults::standard().set(HRNSettingKey("enable_in_app_preview_dialog"), "0");
    wiggle();
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Debug Creative Information");
    EXPECT_FALSE(sheet()->debugOptionsAlertView());
    EXPECT_FALSE(sheet()->inAppPreviewURL());
    tapAlertButton("OK");
    // Switched on, but its URL is no web page: the same.
    platform::UserDefaults::standard().set(HRNSettingKey("enable_in_app_preview_dialog"), "1");
    // The dialog setting stays on throughout, so only the URL can be the reason that the preview
    // is not offered.
    for (const char* url : {"", "file:///tmp/preview.html", "javascript:alert(1)"}) {
        platform::UserDefaults::standard().set(HRNSettingKey("in_app_preview_url"), url);
        wiggle();
        alert = alertOnScreen();
        ASSERT_TRUE(alert) << url;
        EXPECT_EQ(alert->title(), "Debug Creative Information") << url;
        // The alert must go before the next round, because while it is up it takes the touches of
        // the following wiggle.
        tapAlertButton("OK");
    }
    EXPECT_FALSE(root->presentedViewController());
}

// A newer wiggle makes a new sheet while the old one's alert is still up: that alert keeps
// working (its sheet keeps itself until its alerts are gone), and the new one follows it.
TEST_F(DebugOptionsMenuSheetTest, AnEarlierSheetsAlertStillWorksAfterANewerSheet) {
    // With the preview off, the wiggle leads straight to the alert that has the Copy button.
    platform::UserDefaults::standard().set(HRNSettingKey("enable_in_app_preview_dialog"), "0");
    // A weak pointer, so the test itself does not keep the first sheet alive: the lock after the
    // second gesture shows that something else does, and the last check that it is let go in the
    // end.
    std::weak_ptr<HRNDebugOptionsMenuSheet> first;
    wiggle();
    first = sheet();
    auto firstAlert = alertOnScreen();
    ASSERT_TRUE(firstAlert);
    // Changed after the first sheet was made. Copy on the first alert must still give the old
    // text, while the second alert shows "second".
    adView->setAdDebugDialogString(std::string("second"));
    // The alert takes every touch: the second sheet is made by the gesture's call.
    adView->handleGesture();
    ASSERT_NE(sheet(), first.lock());
    ASSERT_TRUE(first.lock());
    EXPECT_EQ(alertOnScreen(), firstAlert);
    // The first alert is still in front, so this taps its button and not the newer sheet's.
    tapAlertButton("Copy");
    EXPECT_EQ(platform::ui::Pasteboard::generalPasteboard()->string(),
              std::optional<std::string>(kDebugText));
    // The second alert appears only once the first has gone, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return alertOnScreen() != nullptr; }, 2));
    EXPECT_EQ(alertOnScreen()->message(), "second");
    tapAlertButton("OK");
    EXPECT_FALSE(first.lock());
}

// The same set-up with a unit whose answer has no debug text header.
class DebugOptionsWithoutTextTest : public DebugOptionsMenuSheetTest {
  protected:
    std::string unit() const override { return "qen-debug-silent"; }
};

TEST_F(DebugOptionsWithoutTextTest, WithoutDebugTextOnlyOKIsOfferedAndNothingIsSent) {
    EXPECT_FALSE(adView->adDebugDialogString());
    // A known text to start from, so an unwanted copy would show in the comparison at the end.
    platform::ui::Pasteboard::generalPasteboard()->setString("before");
    wiggle();
    tapAlertButton("Creative Information");
    auto alert = alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Creative information is not available");
    EXPECT_EQ(buttonTitles(*alert), std::vector<std::string>{"OK"});
    // The indexes of Copy and Report do nothing without a text, nor does an empty text.
    auto silent = sheet();
    // This alert has only OK, so there is no button to tap at 1 or 2. The handler is called
    // directly with the indexes that Copy and Report have in the full alert.
    silent->creativeInfoAlertViewClickedButtonAtIndex(1);
    silent->creativeInfoAlertViewClickedButtonAtIndex(2);
    tapAlertButton("OK");
    // The second case is an empty text rather than none, given to a sheet made by hand. With the
    // preview off it goes straight to the creative information.
    auto empty = std::make_shared<HRNDebugOptionsMenuSheet>();
    platform::UserDefaults::standard().set(HRNSettingKey("enable_in_app_preview_dialog"), "0");
    empty->showWithAdDebugDialogStringRootViewController(std::string(), root);
    ASSERT_TRUE(alertOnScreen());
    EXPECT_EQ(alertOnScreen()->message(), "Creative information is not available");
    empty->creativeInfoAlertViewClickedButtonAtIndex(1);
    empty->creativeInfoAlertViewClickedButtonAtIndex(2);
    tapAlertButton("OK");
    settleMain();
    EXPECT_EQ(platform::ui::Pasteboard::generalPasteboard()->string(),
              std::optional<std::string>("before"));
    EXPECT_TRUE(https.server.badAdReports().empty());
    // Also counts plain requests to the path, so one that the peer did not list as a report would
    // still be noticed.
    EXPECT_EQ(https.server.requestCount(peers::kBadAdReportPath), 0u);
}

}  // namespace
