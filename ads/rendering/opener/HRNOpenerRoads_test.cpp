// The click-through roads of an ad served by the ad server peer under click protection: each
// link of the clicks creative tapped for real (another application, a web page, the store
// sheet, the mail and message composers, a web app, the in-app browser with its history and
// toolbar), and the same link clicked by the page's own script, which the opener refuses and
// reports. Then the page's "click", "open" and "fetchAppStore" messages, good and malformed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNAutoClickProtection.h"
#include "ads/foundation/HRNStatisticDictionary.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/messages/HRNOpenerHMSGHandlers.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/presentation/HRNBrowserViewController.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNBannerAdViewDelegate.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/store/SandboxStore.h"
#include "platform/store/StoreProductViewController.h"
#include "platform/ui/Composers.h"
#include "platform/ui/URLOpening.h"
#include "platform/ui/Window.h"

namespace {

// Turns the main run loop until `done` holds, or until `cap` is used up, and returns whether it
// held. The predicate can be called many times, so one that consumes something, such as the inbox,
// has to keep what it took.
bool spinOpenerRoads(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// The predicate is never true, so the loop runs for the whole 0.5 cap. This serves the checks that
// nothing happens, which have no condition to wait for, and so the result is ignored.
void settleOpenerRoads() {
    spinOpenerRoads([] { return false; }, 0.5);
}

// SetUp registers the `qenpromo` scheme under this identifier, and the tests read the inbox by it.
constexpr const char* kPromoApp = "com.qen.test.promo";

// The rows of clicks.html, 40 points each.
enum Row { App = 0, Web, Store, Mail, Sms, WebApp, Browser };
// Indexed by Row, so the order here must follow the enum. The strings are the element ids in the
// page.
constexpr const char* kRowIDs[] = {"app", "web", "store", "mail", "sms", "webapp", "browser"};

// Lists the outbox in path order. The mail test takes the last entry as the message just sent, so
// it depends on this sorting.
std::vector<std::filesystem::path> outboxFiles() {
    std::vector<std::filesystem::path> files;
    // With the error code, a folder that does not exist yet gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platform::ui::outboxFolder(), ec))
        files.push_back(entry.path());
    // A directory is iterated in no particular order, so the paths are sorted before anyone uses
    // back().
    std::sort(files.begin(), files.end());
    return files;
}

// A file that cannot be opened reads as an empty string, so a missing catalogue shows up later as
// JSON that does not parse.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A unit of the game's catalogue (peers/adserver/catalogue.json) as JSON text.
std::string gameCatalogueUnit(const std::string& name) {
    auto catalogue = platform::json::parse(readFile(hrntest::adServerFolder() / "catalogue.json"));
    // Each level is checked before it is entered, so a missing file, bad JSON or an absent "units"
    // ends as null. The pointer looks into `catalogue`, which must stay alive while it is used.
    const platform::Dictionary* units =
        catalogue && catalogue->dictionary() && catalogue->dictionary()->count("units")
            ? catalogue->dictionary()->at("units").dictionary()
            : nullptr;
    // The result is pasted into a larger JSON text by clicksCatalogue, so a missing unit becomes
    // an empty object to keep that text well formed.
    if (!units || !units->count(name)) return "{}";
    return platform::json::serialize(units->at(name)).value_or("{}");
}

// One object stands in for all three slot delegates and counts the callbacks it gets. SetUp waits
// on `finished` and `failed`; the tests compare `clicks` and `leaves` to tell what stayed in the
// application from what left it.
struct OpenerRoadsFrontEnd : HRNSlotAdLoadDelegate, HRNSlotDelegate, HRNSlotAdEventDelegate {
    void slotFinishedLoadingAdContent(HRNSlot&) override { ++finished; }
    void slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) override {
        // Counted as well as reported, so that the wait in SetUp ends at once on a failed load
        // rather than running to its cap.
        ++failed;
        ADD_FAILURE() << "the ad did not load: " << error.localizedDescription() << " "
                      << platform::json::serialize(platform::Value(error.userInfo)).value_or("");
    }
    void slotDidReceiveAdClick(HRNSlot&) override { ++clicks; }
    void slotWillLeaveApplication(HRNSlot&) override { ++leaves; }
    // The tests hold on to the ad view and opener of the single load made in SetUp, so a reload of
    // the request is declined.
    std::optional<bool> slotShouldReloadCurrentRequest(HRNSlot&) override { return false; }
    int finished = 0;
    int failed = 0;
    int clicks = 0;
    int leaves = 0;
};

// Gives each test its own window, slot, loaded ad and front end, while the server is shared by the
// suite. Because requests and opened URLs can remain from earlier tests, the tests note a count
// first and look for growth.
class OpenerRoadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Switched before anything is loaded, so that the load and the later advance(1) are
        // measured on the same clock and the advance costs no real time.
        platform::Clock::useVirtual();
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        platform::ui::registerInstalledApplication(kPromoApp, {"qenpromo"});
        platform::ui::takeInboxURLs(kPromoApp);
        const auto catalogue = platform::AppHome::temporary() / "opener-store.json";
        // Only 900000001 is on sale here. The tests use 900000002 as the unknown product, so it
        // must not be added.
        ASSERT_TRUE(platform::files::writeAtomically(catalogue, R"({"products": [
            {"productIdentifier": "900000001", "localizedTitle": "赛车",
             "localizedDescription": "一款赛车游戏", "price": 6}]})"));
        platform::store::SandboxStore::shared().setCataloguePath(catalogue);

        // Taps are delivered through this window, and presented() looks for sheets on its root
        // controller, so both must be in place and visible before a test acts.
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();

        slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 280));
        slot->setAdUnitID("qen-clicks");
        slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
        // The delegates are set before loadRequest so that no callback of the load is missed.
        slot->setAdLoadDelegate(frontEnd);
        slot->setSlotDelegate(frontEnd);
        slot->setAdEventDelegate(frontEnd);
        slot->loadRequest(HRNRequest::request());
        // Waits for either outcome, then insists on success. A fatal failure in SetUp keeps the
        // test body from running.
        ASSERT_TRUE(spinOpenerRoads([&] { return frontEnd->finished + frontEnd->failed > 0; }));
        ASSERT_EQ(frontEnd->finished, 1);
        adView = slot->adView();
        // The ad presents its sheets, composers and browsers from this controller, which is why
        // presented() asks `root`.
        adView->setViewController(root);
        root->view()->addSubview(adView);
        // Seven rows of 40 points make 280, so the whole page is within the view and even the last
        // row can be tapped.
        adView->setFrame(platform::ui::Rect(0, 0, 320, 280));
        adView->layoutIfNeeded();
        // The ad may report itself loaded before the page's elements can be found. "browser" is
        // the last of the rows, so the wait asks for that one.
        ASSERT_TRUE(spinOpenerRoads([&] {
            return adView->stringByEvaluatingJavaScriptFromString(
                       "document.getElementById('browser') ? 'y' : 'n'") == "y";
        }));
        opener = slot->adViewDelegate()->opener();
        // A tap within moments of the load is not taken for a click.
        platform::Clock::advance(1);
    }

    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and then there may be no slot yet.
        if (slot) slot->cancelPendingAndFutureActions();
        platform::ui::takeInboxURLs(kPromoApp);
    }

    // A tap at the middle of the row's link as the page lays it out.
    void tap(Row row) {
        // The script returns the centre of the element's first child as "x y" in page coordinates.
        // For a box with left 0, top 40, width 320 and height 40 it gives "160 60".
        const std::string box = adView->stringByEvaluatingJavaScriptFromString(
            std::string("(function(){var r=document.getElementById('") + kRowIDs[row] +
            "').firstElementChild.getBoundingClientRect();return (r.left+r.width/2)+' '+"
            "(r.top+r.height/2);})()");
        double x = 0, y = 0;
        // Both numbers must be read. If the row is not in the page the script yields no such pair,
        // and the text it did yield is printed.
        ASSERT_EQ(std::sscanf(box.c_str(), "%lf %lf", &x, &y), 2) << box;
        // Converting to a null view gives window coordinates. The touch then goes in through the
        // window like a finger's, which is what sets it apart from scriptClick.
        window->tap(adView->convertPointToView({x, y}, nullptr));
    }
    // A tap on the app link, once it has reached its application.
    void touchTheAd() {
        // Ends only after the URL has been taken out of the inbox, so later reads there see just
        // what the test itself causes. It also leaves the front end's counts raised by this first
        // click.
        tap(App);
        ASSERT_TRUE(
            spinOpenerRoads([&] { return !platform::ui::takeInboxURLs(kPromoApp).empty(); }));
    }
    // Calls click() inside the page, so no touch passes through the window or reaches the ad view.
    void scriptClick(Row row) {
        adView->stringByEvaluatingJavaScriptFromString(std::string("document.getElementById('") +
                                                       kRowIDs[row] + "').click();");
    }
    // Sends a message by navigating the page to it, then gives the opener time to act. The URL
    // lands inside a single-quoted script string, so it must contain no quote or backslash; URLs
    // nested in it are percent-escaped by the callers.
    void pageMessage(const std::string& url) {
        adView->stringByEvaluatingJavaScriptFromString("window.location.href = '" + url + "';");
        settleOpenerRoads();
    }
    // The queries of the tracking requests that begin with `prefix`.
    std::vector<std::string> tracked(const std::string& prefix) {
        // The prefix has to stand at the very start of the query: "blocked=" finds "blocked=x" but
        // not "a=1&blocked=x".
        std::vector<std::string> queries;
        for (const auto& request : https.server.requests("/hads/track"))
            if (request.query && request.query->rfind(prefix, 0) == 0)
                queries.push_back(*request.query);
        return queries;
    }
    // The reports of refused clicks, as they reached the server.
    std::vector<std::string> blocked() { return tracked("blocked="); }
    // Null while nothing is shown over the root controller.
    std::shared_ptr<platform::ui::ViewController> presented() {
        return root->presentedViewController();
    }

    // One server for the suite: the SDK-core page, loaded once, keeps speaking to it.
    static void SetUpTestSuite() { server = new hrntest::HTTPSAdServer(clicksCatalogue()); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // The clicks unit as the game's catalogue has it, under the constants the tests need.
    static peers::AdCatalogue clicksCatalogue() {
        // The unit is inserted as raw JSON after its key, so gameCatalogueUnit must return a
        // complete value; with its fallback the end reads "qen-clicks": {}.
        return hrntest::catalogueFromText(R"({"constants": {
        "mraid_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_banner.js",
        "mraid_interstitial_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_interstitial.js",
        "mraid_expanded_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_expanded_banner.js",
        "as_domains": "127.0.0.1,localhost"},
        "units": {"qen-clicks": )" + gameCatalogueUnit("qen-clicks") +
                                          "}}");
    }
    static hrntest::HTTPSAdServer* server;
    // Bound when the fixture object is built, which happens after SetUpTestSuite has created the
    // server.
    hrntest::HTTPSAdServer& https = *server;
    // Made anew for each test, so the counts start from zero.
    std::shared_ptr<OpenerRoadsFrontEnd> frontEnd = std::make_shared<OpenerRoadsFrontEnd>();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<HRNSlot> slot;
    std::shared_ptr<HRNAdView> adView;
    std::shared_ptr<HRNOpener> opener;
};

hrntest::HTTPSAdServer* OpenerRoadsTest::server = nullptr;

// No test tap is made here, so every click comes from the script. The Web row is kept out of the
// loop because no report is expected for it.
TEST_F(OpenerRoadsTest, AScriptClickOpensNothingAndEachRefusalIsReported) {
    ASSERT_TRUE(opener->autoClickProtection());
    EXPECT_TRUE(opener->autoClickProtection()->enabled());
    ASSERT_TRUE(opener->autoClickProtection()->reportingURLStringTemplates());
    EXPECT_EQ(opener->autoClickProtection()->reportingURLStringTemplates()->size(), 1u);
    for (Row row : {App, Store, Mail, Sms, WebApp, Browser}) {
        // Reports of the previous rows are still in the server's record, so a refusal is
        // recognised by the count going up.
        const size_t reports = blocked().size();
        scriptClick(row);
        ASSERT_TRUE(spinOpenerRoads([&] { return blocked().size() > reports; })) << kRowIDs[row];
    }
    // A web link the page follows by itself stays inside the ad view: nothing leaves the app.
    const size_t opened = platform::ui::openedURLs().size();
    scriptClick(Web);
    settleOpenerRoads();
    EXPECT_EQ(platform::ui::openedURLs().size(), opened);
    EXPECT_TRUE(platform::ui::takeInboxURLs(kPromoApp).empty());
    EXPECT_FALSE(presented());
    EXPECT_EQ(frontEnd->clicks, 0);
    EXPECT_EQ(frontEnd->leaves, 0);
    // A click made by script must not mark the ad as touched, since a touch is what lets later
    // page messages through.
    EXPECT_FALSE(adView->touched());
}

TEST_F(OpenerRoadsTest, ATappedAppLinkGoesToItsApplication) {
    // Compared again at the end: a real tap must not add a refusal report.
    const size_t reports = blocked().size();
    tap(App);
    ASSERT_TRUE(spinOpenerRoads([&] { return frontEnd->leaves > 0; }));
    std::vector<std::string> inbox;
    // Taking the URLs empties the inbox, so they are gathered in `inbox`; otherwise the pass that
    // ends the wait would throw them away.
    ASSERT_TRUE(spinOpenerRoads([&] {
        for (auto& url : platform::ui::takeInboxURLs(kPromoApp))
            inbox.push_back(url);
        return !inbox.empty();
    }));
    EXPECT_EQ(inbox, std::vector<std::string>{"qenpromo://offer?from=clicks"});
    EXPECT_TRUE(opener->didOpenAnotherApplication());
    EXPECT_EQ(frontEnd->clicks, 1);
    EXPECT_EQ(blocked().size(), reports);
}

TEST_F(OpenerRoadsTest, ATappedWebLinkLeavesForTheSystemBrowser) {
    const size_t opened = platform::ui::openedURLs().size();
    tap(Web);
    ASSERT_TRUE(spinOpenerRoads([&] { return platform::ui::openedURLs().size() > opened; }));
    const std::string url = platform::ui::openedURLs().back();
    // Only the start of the URL is pinned here, and the page's own parameter is looked for
    // separately, so other parameters may be present.
    EXPECT_EQ(url.rfind(https.server.URLString("/hads/landing"), 0), 0u) << url;
    EXPECT_NE(url.find("from=clicks"), std::string::npos) << url;
    EXPECT_GE(frontEnd->leaves, 1);
}

TEST_F(OpenerRoadsTest, ATappedStoreLinkShowsTheProductAndItsDoneButtonClosesIt) {
    tap(Store);
    std::shared_ptr<platform::store::StoreProductViewController> sheet;
    // The cast gives null until the sheet is up, and the product arrives later still, so both are
    // awaited before the sheet is examined.
    ASSERT_TRUE(spinOpenerRoads([&] {
        sheet = std::dynamic_pointer_cast<platform::store::StoreProductViewController>(presented());
        return sheet && sheet->product();
    }));
    EXPECT_EQ(sheet->product()->productIdentifier, "900000001");
    ASSERT_TRUE(spinOpenerRoads([&] { return frontEnd->clicks == 1; }));
    // The sheet is shown inside the application, so the click counts but nobody leaves.
    EXPECT_EQ(frontEnd->leaves, 0);
    sheet->done();
    ASSERT_TRUE(spinOpenerRoads([&] { return !presented(); }));
}

TEST_F(OpenerRoadsTest, AnUnknownProductShowsNothingOrFallsBackOnceShown) {
    touchTheAd();  // the messages below pass the gate
    // This URL has its own "?" and "=", so it is escaped below to travel as the single value of
    // "u".
    const std::string fallback = https.server.URLString("/hads/landing?from=unknown");
    // Waiting for the product: it never loads, nothing is shown, nothing falls back.
    const size_t opened = platform::ui::openedURLs().size();
    pageMessage("hmsg://ad/open?a=in_app_store&product_id=900000002&u=" +
                platform::percentEscape(fallback));
    // pageMessage has already settled once; the second round gives a late sheet or fallback more
    // time to show itself before its absence is checked.
    settleOpenerRoads();
    EXPECT_FALSE(presented());
    EXPECT_EQ(platform::ui::openedURLs().size(), opened);

    // Not waiting ("1" is not "true"): the sheet shows at once, closes, and the fallback opens.
    pageMessage("hmsg://ad/open?a=in_app_store&product_id=900000002&wait_for_fetch=1&u=" +
                platform::percentEscape(fallback));
    // The whole list is searched, since the fallback need not be the last URL opened.
    ASSERT_TRUE(spinOpenerRoads([&] {
        auto urls = platform::ui::openedURLs();
        return std::find(urls.begin(), urls.end(), fallback) != urls.end();
    }));
    ASSERT_TRUE(spinOpenerRoads([&] { return !presented(); }));
}

TEST_F(OpenerRoadsTest, APrefetchedSheetOpensAtOnceAndLeavesTheCache) {
    touchTheAd();
    pageMessage("hmsg://ad/fetchAppStore?product_id=900000001");
    // The prefetch finishes after the message has been handled, so the cache entry has to be
    // waited for before the tap.
    ASSERT_TRUE(
        spinOpenerRoads([&] { return opener->hasCachedStoreProductViewController("900000001"); }));
    pageMessage("hmsg://ad/fetchAppStore?product_id=900000002");  // unknown: leaves no trace
    settleOpenerRoads();
    EXPECT_FALSE(opener->hasCachedStoreProductViewController("900000002"));
    tap(Store);
    ASSERT_TRUE(spinOpenerRoads([&] {
        auto sheet =
            std::dynamic_pointer_cast<platform::store::StoreProductViewController>(presented());
        return sheet && sheet->product();
    }));
    // Showing the sheet takes it out of the cache, so the same controller is not handed out a
    // second time.
    EXPECT_FALSE(opener->hasCachedStoreProductViewController("900000001"));
}

TEST_F(OpenerRoadsTest, ATappedMailLinkSendsToBothRecipientsThroughTheOutbox) {
    const char* path = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string savedPath = path ? path : "";
    // With PATH pointing at this one folder no mail program is to be found, so the message goes to
    // the outbox, where the test can read it.
    setenv("PATH", (platform::AppHome::temporary() / "no-mailer").c_str(), 1);
    const size_t before = outboxFiles().size();
    tap(Mail);
    std::shared_ptr<platform::ui::MailComposeViewController> composer;
    ASSERT_TRUE(spinOpenerRoads([&] {
        composer = std::dynamic_pointer_cast<platform::ui::MailComposeViewController>(presented());
        return composer != nullptr;
    }));
    EXPECT_EQ(composer->toRecipients(),
              (std::vector<std::string>{"sales@qen.test", "support@qen.test"}));
    EXPECT_EQ(composer->ccRecipients(), std::vector<std::string>{"boss@qen.test"});
    EXPECT_EQ(composer->subject(), "Qen offer");
    EXPECT_EQ(composer->body(), "Tell me more");
    // send() closes the composer, so the test first lets the presentation finish.
    ASSERT_TRUE(spinOpenerRoads(
        [&] { return root->presentedViewController() && !composer->isBeingPresented(); }));
    composer->send();
    // PATH belongs to the whole process and is put back for the code that follows. The test relies
    // on send() having chosen its route by the time it returns.
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(spinOpenerRoads([&] { return !presented(); }));  // the opener closed it
    const auto files = outboxFiles();
    // Exactly one new file is expected; files.back() is then read as that message.
    ASSERT_EQ(files.size(), before + 1);
    const std::string message = readFile(files.back());
    EXPECT_NE(message.find("To: sales@qen.test, support@qen.test"), std::string::npos) << message;
    EXPECT_NE(message.find("Subject: Qen offer"), std::string::npos) << message;
    // The composer's delegate proxy let go once the composer was closed.
    ASSERT_TRUE(spinOpenerRoads([&] { return !composer->mailComposeDelegate(); }));
    EXPECT_EQ(frontEnd->clicks, 1);
}

TEST_F(OpenerRoadsTest, ATappedSmsLinkOpensTheMessageComposerForBothNumbers) {
    tap(Sms);
    std::shared_ptr<platform::ui::MessageComposeViewController> composer;
    ASSERT_TRUE(spinOpenerRoads([&] {
        composer =
            std::dynamic_pointer_cast<platform::ui::MessageComposeViewController>(presented());
        return composer != nullptr;
    }));
    EXPECT_EQ(composer->recipients(), (std::vector<std::string>{"10086", "10010"}));
    EXPECT_EQ(composer->body(), "Qen offer");
    // The composer is cancelled only after its presentation is over, as in the mail test.
    ASSERT_TRUE(spinOpenerRoads([&] { return !composer->isBeingPresented(); }));
    composer->cancel();
    ASSERT_TRUE(spinOpenerRoads([&] { return !presented(); }));
    ASSERT_TRUE(spinOpenerRoads([&] { return !composer->messageComposeDelegate(); }));
}

TEST_F(OpenerRoadsTest, ATappedWebAppLinkOpensThePageOverTheAd) {
    tap(WebApp);
    std::shared_ptr<HRNAdAppViewController> overlay;
    ASSERT_TRUE(spinOpenerRoads([&] {
        overlay = std::dynamic_pointer_cast<HRNAdAppViewController>(presented());
        return overlay != nullptr;
    }));
    // The same mask that orientationFromParams gives for "o=p".
    EXPECT_EQ(overlay->supportedInterfaceOrientations(), 6u);
    EXPECT_EQ(overlay->slot(), slot);
    // The overlay can be up before it has an ad view or a request, so both are checked on each
    // pass.
    ASSERT_TRUE(spinOpenerRoads([&] {
        auto request = overlay->adView() ? overlay->adView()->request() : std::nullopt;
        return request && request->url.path() == "/hads/creatives/banner.html";
    }));
    EXPECT_EQ(frontEnd->clicks, 1);
    ASSERT_TRUE(spinOpenerRoads([&] { return !overlay->isBeingPresented(); }));
    overlay->closeButtonPressed();
    ASSERT_TRUE(spinOpenerRoads([&] { return !presented(); }));
}

// A tap at the middle of the element of a page, as its view lays it out.
void tapElement(HRNAdView& view, const std::string& id) {
    // Like the fixture's tap, but for any view, and it measures the element itself when it has no
    // child. An unknown id gives an empty string, which the sscanf check below reports with the
    // id.
    const std::string box = view.stringByEvaluatingJavaScriptFromString(
        "(function(){var e=document.getElementById('" + id +
        "');if(!e)return '';var r=(e.firstElementChild||e).getBoundingClientRect();"
        "return (r.left+r.width/2)+' '+(r.top+r.height/2);})()");
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "%lf %lf", &x, &y), 2) << id << ": " << box;
    view.window()->tap(view.convertPointToView({x, y}, nullptr));
}

// A tap on the toolbar item of that name.
void tapBarItem(HRNBrowserViewController& browser, const std::string& name) {
    // The item is pressed with a touch at its centre, so the test goes through the toolbar instead
    // of calling the button's action directly.
    auto item = browser.toolbar()->viewNamed(name);
    ASSERT_TRUE(item) << name;
    item->window()->tap(item->convertPointToView(item->bounds().center(), nullptr));
}

std::string landingPage(HRNBrowserViewController& browser) {
    // While a load is running the old page could still answer with its name. Returning nothing
    // until it is over makes a wait for "offer" mean that the page has finished loading.
    if (browser.adView()->isLoading()) return "";
    return browser.adView()->stringByEvaluatingJavaScriptFromString(
        "window.landing ? window.landing.page : ''");
}

bool onBar(HRNBrowserViewController& browser,
           const std::shared_ptr<platform::ui::BarButtonItem>& item) {
    // Compares the item objects themselves, so it tells whether this very button is on the bar
    // now. The browser puts either the reload button or the spinner there.
    const auto& items = browser.toolbar()->items();
    return std::find(items.begin(), items.end(), item) != items.end();
}

TEST_F(OpenerRoadsTest,
       ATappedBrowserLinkOpensTheInAppBrowserWhichGoesBackForwardReloadsAndCloses) {
    tap(Browser);
    std::shared_ptr<HRNBrowserViewController> browser;
    // The order of the checks matters: landingPage uses the ad view, so its existence is tested
    // first. Waiting for the end of the presentation lets the toolbar be tapped afterwards.
    ASSERT_TRUE(spinOpenerRoads([&] {
        browser = std::dynamic_pointer_cast<HRNBrowserViewController>(presented());
        return browser && !browser->isBeingPresented() && browser->adView() &&
               landingPage(*browser) == "index";
    }));
    EXPECT_EQ(browser->slot(), slot);
    EXPECT_EQ(browser->supportedInterfaceOrientations(), 30u);
    ASSERT_TRUE(browser->adView()->request());
    EXPECT_EQ(browser->adView()->request()->url.query(), "from=browser");
    EXPECT_EQ(frontEnd->clicks, 1);
    EXPECT_EQ(frontEnd->leaves, 0);
    // The page above the toolbar, which covers the bottom of the screen.
    const auto bounds = browser->view()->bounds();
    // On a screen 480 high the bar starts at 480 - 44 + 1 = 437 and ends at 481, one point past
    // the edge. The page is 437 high and so ends exactly where the bar begins.
    EXPECT_EQ(browser->toolbar()->frame(),
              platform::ui::Rect(0, bounds.height() - 44 + 1, bounds.width(), 44));
    EXPECT_EQ(browser->adView()->frame().height(), bounds.height() - 44 + 1);
    // Only the first page has been visited, so there is no history in either direction.
    EXPECT_FALSE(browser->backButton()->isEnabled());
    EXPECT_FALSE(browser->forwardButton()->isEnabled());
    EXPECT_TRUE(browser->safariButton()->isEnabled());
    EXPECT_TRUE(onBar(*browser, browser->reloadButton()));
    EXPECT_FALSE(onBar(*browser, browser->spinnerContainingButton()));
    EXPECT_EQ(browser->toolbar()->items().size(), 9u);

    // A link of the page, then back and forward on the toolbar.
    tapElement(*browser->adView(), "offer");
    ASSERT_TRUE(spinOpenerRoads([&] { return landingPage(*browser) == "offer"; }));
    EXPECT_TRUE(browser->backButton()->isEnabled());
    EXPECT_FALSE(browser->forwardButton()->isEnabled());
    tapBarItem(*browser, "Back");
    ASSERT_TRUE(spinOpenerRoads([&] { return landingPage(*browser) == "index"; }));
    // Back on the first page the two buttons change places: nothing lies behind, and the offer
    // page lies ahead.
    EXPECT_FALSE(browser->backButton()->isEnabled());
    EXPECT_TRUE(browser->forwardButton()->isEnabled());
    tapBarItem(*browser, "Forward");
    ASSERT_TRUE(spinOpenerRoads([&] { return landingPage(*browser) == "offer"; }));
    EXPECT_TRUE(browser->backButton()->isEnabled());
    EXPECT_FALSE(browser->forwardButton()->isEnabled());

    // Reload fetches the page shown again.
    const size_t fetched = https.server.requests("/hads/landing/offer.html").size();
    tapBarItem(*browser, "Reload");
    // The page is called "offer" before and after a reload, so its name alone proves nothing; one
    // more request at the server does.
    ASSERT_TRUE(spinOpenerRoads([&] {
        return https.server.requests("/hads/landing/offer.html").size() == fetched + 1 &&
               landingPage(*browser) == "offer";
    }));
    EXPECT_TRUE(onBar(*browser, browser->reloadButton()));
    EXPECT_TRUE(browser->safariButton()->isEnabled());

    // The ad's statistics: one https link followed in the browser, the landing page's times.
    auto statistics = slot->ad()->statistics();
    ASSERT_TRUE(statistics->objectForKeyedSubscript("plpsnc"));
    // Still 1 after Back, Forward and Reload, so those moves are not counted as links followed.
    EXPECT_EQ(statistics->objectForKeyedSubscript("plpsnc")->asInteger(), 1);
    EXPECT_FALSE(statistics->objectForKeyedSubscript("plpnc"));
    EXPECT_TRUE(statistics->objectForKeyedSubscript("tlanding_page_load_start"));
    EXPECT_TRUE(statistics->objectForKeyedSubscript("tlanding_page_load_end"));

    // Done closes it; the ad is as it was.
    std::weak_ptr<HRNBrowserViewController> weak = browser;
    tapBarItem(*browser, "Done");
    // The test's own reference has to go before `weak` can expire. The expiry then shows that
    // nothing keeps a closed browser alive.
    browser.reset();
    ASSERT_TRUE(spinOpenerRoads([&] { return !presented(); }));
    ASSERT_TRUE(spinOpenerRoads([&] { return weak.expired(); }));
    EXPECT_EQ(frontEnd->clicks, 1);
}

TEST_F(OpenerRoadsTest, TheBrowsersOpenOutsideButtonHandsThePageToTheSystemBrowser) {
    tap(Browser);
    std::shared_ptr<HRNBrowserViewController> browser;
    ASSERT_TRUE(spinOpenerRoads([&] {
        browser = std::dynamic_pointer_cast<HRNBrowserViewController>(presented());
        return browser && !browser->isBeingPresented() && browser->adView() &&
               landingPage(*browser) == "index";
    }));
    const size_t opened = platform::ui::openedURLs().size();
    tapBarItem(*browser, "View in Safari");
    ASSERT_TRUE(spinOpenerRoads([&] { return platform::ui::openedURLs().size() > opened; }));
    EXPECT_EQ(platform::ui::openedURLs().back(),
              https.server.URLString("/hads/landing?from=browser"));
    // Browsing inside the application left this at 0 in the test above; handing the page to the
    // system browser counts as leaving.
    EXPECT_EQ(frontEnd->leaves, 1);
    auto pcbo = slot->ad()->statistics()->objectForKeyedSubscript("pcbo");
    ASSERT_TRUE(pcbo);
    EXPECT_TRUE(pcbo->asBool());
    // The browser stays until its Done.
    EXPECT_EQ(presented(), browser);
    tapBarItem(*browser, "Done");
    ASSERT_TRUE(spinOpenerRoads([&] { return !presented(); }));
}

TEST_F(OpenerRoadsTest, PageMessagesGoodAndMalformed) {
    touchTheAd();
    // Returns what a single message delivered: pageMessage settles first, and the inbox was
    // emptied by touchTheAd or by the previous call.
    auto inboxAfter = [&](const std::string& message) {
        pageMessage(message);
        return platform::ui::takeInboxURLs(kPromoApp);
    };
    // An unknown or missing sub-action opens "u" as an app link; without "u" nothing opens.
    EXPECT_EQ(inboxAfter("hmsg://ad/open?a=teleport&u=qenpromo%3A%2F%2Fa"),
              std::vector<std::string>{"qenpromo://a"});
    EXPECT_EQ(inboxAfter("hmsg://ad/open?u=qenpromo%3A%2F%2Fb"),
              std::vector<std::string>{"qenpromo://b"});
    EXPECT_EQ(inboxAfter("hmsg://ad/open?a=call&u=qenpromo%3A%2F%2Fc"),
              std::vector<std::string>{"qenpromo://c"});
    // Each of these lacks what its action needs: no "u", an empty one, one with a broken escape,
    // no product id, or a web app with neither "u" nor "html".
    for (const char* malformed :
         {"hmsg://ad/open", "hmsg://ad/open?a=app", "hmsg://ad/open?a=app&u=%ZZ",
          "hmsg://ad/open?a=in_app_store", "hmsg://ad/open?a=webapp&o=p", "hmsg://ad/fetchAppStore",
          "hmsg://ad/click", "hmsg://ad/click?u="}) {
        EXPECT_TRUE(inboxAfter(malformed).empty()) << malformed;
        EXPECT_FALSE(presented()) << malformed;
    }
    // "click" pings its URL.
    const std::string ping = https.server.URLString("/hads/track?clicked=1");
    pageMessage("hmsg://ad/click?u=" + platform::percentEscape(ping));
    // The ping arrives at the server on its own time, so it is waited for rather than read
    // straight after the message.
    ASSERT_TRUE(spinOpenerRoads([&] { return !tracked("clicked=1").empty(); }));
    // A web app from HTML.
    pageMessage("hmsg://ad/open?a=webapp&html=%3Cp%3Ehi%3C%2Fp%3E&custom_close=1");
    std::shared_ptr<HRNAdAppViewController> overlay;
    ASSERT_TRUE(spinOpenerRoads([&] {
        overlay = std::dynamic_pointer_cast<HRNAdAppViewController>(presented());
        return overlay != nullptr;
    }));
    EXPECT_TRUE(overlay->useCustomClose());
    // The message carried no "o", so the overlay gets the default mask.
    EXPECT_EQ(overlay->supportedInterfaceOrientations(), 30u);
    ASSERT_TRUE(spinOpenerRoads([&] { return !overlay->isBeingPresented(); }));
    overlay->closeButtonPressed();
    ASSERT_TRUE(spinOpenerRoads([&] { return !presented(); }));
}

TEST(OpenerHMSGHandlerTest, OrientationsFromTheOParameter) {
    using Parameters = HRNHMSGHandler::Parameters;
    // "p" gives 6 and "l" gives 24; 30 is the two combined (6 | 24), and is the result for a
    // missing or unknown value.
    EXPECT_EQ(HRNOpenerHMSGHandler::orientationFromParams({}), 30u);
    EXPECT_EQ(HRNOpenerHMSGHandler::orientationFromParams(Parameters{{"o", "p"}}), 6u);
    EXPECT_EQ(HRNOpenerHMSGHandler::orientationFromParams(Parameters{{"o", "l"}}), 24u);
    EXPECT_EQ(HRNOpenerHMSGHandler::orientationFromParams(Parameters{{"o", "x"}}), 30u);
    // For "c" the answer follows the status bar's current orientation: 4 leads to the mask of "l"
    // and 1 to the mask of "p".
    platform::device::setStatusBarOrientation(4);
    EXPECT_EQ(HRNOpenerHMSGHandler::orientationFromParams(Parameters{{"o", "c"}}), 24u);
    platform::device::setStatusBarOrientation(1);
    EXPECT_EQ(HRNOpenerHMSGHandler::orientationFromParams(Parameters{{"o", "c"}}), 6u);
    // The orientation is set for the whole process, so it is cleared again for the tests that run
    // later.
    platform::device::setStatusBarOrientation(std::nullopt);
    // Here "1" is the accepted value and "true" is not, the reverse of wait_for_fetch.
    EXPECT_TRUE(HRNOpenerHMSGHandler::shouldUseCustomClose(Parameters{{"custom_close", "1"}}));
    EXPECT_FALSE(HRNOpenerHMSGHandler::shouldUseCustomClose(Parameters{{"custom_close", "true"}}));
}

}  // namespace
