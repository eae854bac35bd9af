// The in-app browser on its own, against pages of the ad server peer: the page asked for before
// the browser is shown, the toolbar while a page loads and after, its height on each device,
// the history's limits, stopping a load, and the page view that belongs to a browser only.

#include "ads/rendering/presentation/HRNBrowserViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ads/foundation/HRNDevice.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNBrowserAdView.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Window.h"

namespace {

// Runs the main loop until the condition holds or the cap is reached, and tells whether it held.
// Tests that expect nothing to happen pass a condition that stays false and a short cap, then
// check that the state is unchanged.
bool spinBrowserViewController(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// Gives each test its own HTTPS ad server and a key window whose root controller presents the
// browser. Time is virtual, so a delayed answer is released by advancing the clock and not by
// waiting.
class BrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        // Without a port there is no server to load from, so the set-up stops here.
        ASSERT_GT(https.port, 0);
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // These device facts are shared by the whole process. Clearing them keeps the phone and
        // landscape choices of one test out of the next.
        platform::device::setStatusBarOrientation(std::nullopt);
        platform::device::setUserInterfaceIdiomIsPhone(std::nullopt);
    }

    platform::net::URL url(const std::string& path) {
        // The parsed result is used unchecked, so the path must form a valid URL with the server's
        // address.
        return *platform::net::URL::parse(https.server.URLString(path));
    }
    // A browser presented from the root view controller, once on screen.
    std::shared_ptr<HRNBrowserViewController> shownBrowser(
        const std::optional<platform::net::URL>& page,
        const std::optional<platform::net::URL>& referrer = std::nullopt) {
        auto browser = HRNBrowserViewController::create();
        // Asked for before presenting, so each page opened through this helper takes the
        // stored-address path.
        browser->loadReferringURL(page, referrer);
        browser->presentFromViewController(root, nullptr);
        // The page view exists from the first appearance on, while the presentation may still be
        // running, so both are awaited. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value.
        EXPECT_TRUE(spinBrowserViewController(
            [&] { return browser->adView() && !browser->isBeingPresented(); }));
        return browser;
    }
    // Compares pointers, so it finds this very item and not one that looks the same.
    static bool onBar(HRNBrowserViewController& browser,
                      const std::shared_ptr<platform::ui::BarButtonItem>& item) {
        const auto& items = browser.toolbar()->items();
        return std::find(items.begin(), items.end(), item) != items.end();
    }
    void close(const std::shared_ptr<HRNBrowserViewController>& browser) {
        browser->doneButtonPressed();
        // Waits until the root has let go of the browser, so the dismissal is over before the
        // test's window and server are destroyed.
        ASSERT_TRUE(spinBrowserViewController([&] { return !root->presentedViewController(); }));
    }

    // Declared first and therefore destroyed last, after the window and the root controller.
    hrntest::HTTPSAdServer https;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
};

// Follows an address from storage to request: it is kept while the browser is not shown, is sent
// once the browser is presented, and both stored fields are then empty.
TEST_F(BrowserTest,
       APageAskedForBeforeTheBrowserShowsLoadsAtItsFirstAppearanceWithTheReferrersHost) {
    auto browser = HRNBrowserViewController::create();
    browser->loadReferringURL(url("/hads/landing/offer.html"),
                              platform::net::URL::parse("https://ads.example.com/creative?id=7"));
    browser->loadReferringURL(std::nullopt, std::nullopt);  // no URL: nothing changes
    ASSERT_TRUE(browser->URLToLoad());
    EXPECT_FALSE(browser->adView());
    // Gives a load that started too early time to reach the server, so the empty request list
    // below means something.
    spinBrowserViewController([] { return false; }, 0.3);
    EXPECT_TRUE(https.server.requests("/hads/landing/offer.html").empty());

    browser->presentFromViewController(root, nullptr);
    ASSERT_TRUE(spinBrowserViewController(
        [&] { return !https.server.requests("/hads/landing/offer.html").empty(); }));
    const auto request = https.server.requests("/hads/landing/offer.html").front();
    // The scheme, path and query of the referring address are dropped.
    EXPECT_EQ(request.header("Referer"), "ads.example.com");
    EXPECT_FALSE(browser->URLToLoad());
    EXPECT_FALSE(browser->referringURLToLoad());
    // The page view is the browser's own, told of nothing but its page.
    auto page = std::dynamic_pointer_cast<HRNBrowserAdView>(browser->adView());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->browserViewController(), browser);
    EXPECT_FALSE(page->showDebug());
    ASSERT_TRUE(spinBrowserViewController([&] { return !browser->isBeingPresented(); }));
    close(browser);
}

// Takes the bar through idle, loading and idle again, using a page whose answer is held back by 5
// seconds of virtual time.
TEST_F(BrowserTest, TheSpinnerTakesTheReloadButtonsPlaceWhileAPageLoads) {
    peers::AdServerResponse slow;
    slow.body = "<p id=\"slow\">slow</p>";
    slow.contentType = "text/html";
    slow.delay = 5;
    https.server.serve("/slow.html", slow);
    auto browser = shownBrowser(url("/hads/landing/offer.html"));
    // The first page must be done before the second is asked for, or the idle checks below would
    // see the bar of a running load.
    ASSERT_TRUE(spinBrowserViewController([&] { return !browser->adView()->isLoading(); }));
    EXPECT_TRUE(onBar(*browser, browser->reloadButton()));
    EXPECT_FALSE(browser->spinner()->isAnimating());
    EXPECT_TRUE(browser->safariButton()->isEnabled());

    browser->loadReferringURL(url("/slow.html"), std::nullopt);
    ASSERT_TRUE(spinBrowserViewController([&] { return browser->spinner()->isAnimating(); }));
    EXPECT_TRUE(onBar(*browser, browser->spinnerContainingButton()));
    EXPECT_FALSE(onBar(*browser, browser->reloadButton()));
    EXPECT_FALSE(browser->safariButton()->isEnabled());
    EXPECT_FALSE(browser->spinner()->isHidden());
    // The middle of the bar: back, forward, then the spinner in the third place of five.
    EXPECT_EQ(browser->toolbar()->items()[4], browser->spinnerContainingButton());

    // Once the server holds the request, the clock passes its delay.
    ASSERT_TRUE(
        spinBrowserViewController([&] { return !https.server.requests("/slow.html").empty(); }));
    // 6 seconds pass the delay of 5, which lets the answer go.
    platform::Clock::advance(6);
    ASSERT_TRUE(spinBrowserViewController([&] { return !browser->adView()->isLoading(); }));
    EXPECT_FALSE(browser->spinner()->isAnimating());
    EXPECT_TRUE(browser->spinner()->isHidden());
    EXPECT_EQ(browser->toolbar()->items()[4], browser->reloadButton());
    EXPECT_TRUE(browser->safariButton()->isEnabled());
    // The slow page is the second one in the history, so there is now a page to go back to.
    EXPECT_TRUE(browser->backButton()->isEnabled());
    close(browser);
}

// The clock is not advanced, so the 30 second delay does not run out and the load can end only
// through stop.
TEST_F(BrowserTest, StoppingALoadPutsTheReloadButtonBack) {
    peers::AdServerResponse slow;
    slow.body = "<p>slow</p>";
    slow.contentType = "text/html";
    slow.delay = 30;
    https.server.serve("/slow.html", slow);
    auto browser = shownBrowser(url("/slow.html"));
    ASSERT_TRUE(spinBrowserViewController([&] { return browser->spinner()->isAnimating(); }));
    browser->stop();
    // Checked without running the loop in between: stop itself refreshes the bar before it
    // returns.
    EXPECT_FALSE(browser->adView()->isLoading());
    EXPECT_FALSE(browser->spinner()->isAnimating());
    EXPECT_TRUE(onBar(*browser, browser->reloadButton()));
    EXPECT_TRUE(browser->safariButton()->isEnabled());
    close(browser);
}

// With a single page loaded, the history has nothing in either direction.
TEST_F(BrowserTest, BackAndForwardDoNothingWhereTheHistoryEnds) {
    auto browser = shownBrowser(url("/hads/landing/offer.html"));
    ASSERT_TRUE(spinBrowserViewController([&] { return !browser->adView()->isLoading(); }));
    // The total number of requests is compared, so a reload of the same page would be noticed as
    // well.
    const size_t requests = https.server.requests().size();
    browser->back();
    browser->forward();
    spinBrowserViewController([] { return false; }, 0.3);
    EXPECT_FALSE(browser->adView()->isLoading());
    EXPECT_EQ(https.server.requests().size(), requests);
    EXPECT_EQ(browser->adView()->request()->url.path(), "/hads/landing/offer.html");
    EXPECT_FALSE(browser->backButton()->isEnabled());
    EXPECT_FALSE(browser->forwardButton()->isEnabled());
    close(browser);
}

// Covers the height alone for each device and orientation, then the layout built from it.
TEST_F(BrowserTest, TheToolbarIsLowOnlyOnAPhoneInLandscape) {
    struct Case {
        bool phone;
        int64_t orientation;
        double height;
    };
    // On a phone, orientations 3 and 4 give 30 and orientation 1 gives 44. Off the phone,
    // orientation 3 still gives 44.
    for (const Case& c : {Case{true, 1, 44}, Case{true, 3, 30}, Case{true, 4, 30},
                          Case{false, 1, 44}, Case{false, 3, 44}}) {
        platform::device::setUserInterfaceIdiomIsPhone(c.phone);
        platform::device::setStatusBarOrientation(c.orientation);
        EXPECT_EQ(HRNBrowserViewController::toolbarHeight(), c.height)
            << "phone " << c.phone << ", orientation " << c.orientation;
    }
    // Built in landscape on a phone: the page reaches down to the lower bar.
    platform::device::setUserInterfaceIdiomIsPhone(true);
    // Must be set before the browser is shown, since the frames are computed when the views are
    // built.
    platform::device::setStatusBarOrientation(3);
    auto browser = shownBrowser(url("/hads/landing/offer.html"));
    const auto bounds = browser->view()->bounds();
    EXPECT_EQ(browser->toolbar()->frame().height(), 30);
    // With bounds 320 high, the bar would start at 291 and the page would be 291 high, so the two
    // meet.
    EXPECT_EQ(browser->toolbar()->frame().minY(), bounds.height() - 30 + 1);
    EXPECT_EQ(browser->adView()->frame().height(), bounds.height() - 30 + 1);
    platform::device::setStatusBarOrientation(1);
    close(browser);
}

// A controller of another kind, or none, is ignored and does not clear the browser already set.
TEST_F(BrowserTest, ABrowsersPageViewTakesOnlyABrowserAsItsController) {
    auto page = HRNBrowserAdView::create(platform::ui::Rect(0, 0, 320, 480));
    auto browser = HRNBrowserViewController::create();
    page->setViewController(browser);
    EXPECT_EQ(page->browserViewController(), browser);
    page->setViewController(root);
    page->setViewController({});
    EXPECT_EQ(page->viewController(), browser);
    // Its delegate knows a browser's page from any other.
    EXPECT_EQ(HRNBrowserAdViewDelegate::browserControllerForAdView(page), browser);
    EXPECT_FALSE(HRNBrowserAdViewDelegate::browserControllerForAdView(HRNAdView::create()));
    auto other = HRNBrowserAdView::create();
    // No browser was set before, so after the refusal the view has no controller, and the delegate
    // finds no browser for it.
    other->setViewController(root);
    EXPECT_FALSE(other->viewController());
    EXPECT_FALSE(HRNBrowserAdViewDelegate::browserControllerForAdView(other));
}

}  // namespace
