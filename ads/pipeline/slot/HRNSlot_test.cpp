/*
 * Drives HRNSlot through whole ad loads against a local ad server and checks its state numbers,
 * its delegate calls, the requests the server saw and what the SDK core page recorded. In SlotTest
 * a unit's catalogue entry decides the answer, load() starts the request, FrontEnd records the
 * outcome and spin() runs the main loop until there is one. The clock is virtual, so tests reach
 * time-outs and an hour's page age without waiting for them. Slots share process-wide objects such
 * as the SDK core controller, the interceptor's counter and the user defaults. The last two tests
 * need no server and check URL and interval rules.
 */
#include "ads/pipeline/slot/HRNSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNExtras.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNAdURLStash.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNLocationService.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNTokenDispenser.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNMRAIDInterceptor.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNBannerAdViewDelegate.h"
#include "platform/device/DeviceFacts.h"
#include "platform/device/Location.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/SystemSound.h"
#include "platform/net/URLProtocol.h"
#include "platform/testing/FileLoadWatch.h"
#include "platform/ui/Application.h"

namespace {

using peers::AdServerResponse;

// One test answers this path with a 404 and another counts its fetches, so it has to be the very
// path from which the SDK loads its core page.
constexpr const char* kCorePage = "/hads/static/sdk/native/sdk-core-v40.html";

// Callers wrap this in ASSERT_TRUE, so a condition that never comes true ends the test there and
// later lines do not index into an empty failures list.
bool spin(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// The slot's delegates as a front end would be: it records what it hears.
struct FrontEnd : HRNSlotAdLoadDelegate, HRNSlotDelegate {
    // A count, not a flag, so that a load reported twice shows up as 2 where a test expects 1.
    void slotFinishedLoadingAdContent(HRNSlot&) override { ++finished; }
    void slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) override {
        failures.push_back(error);
    }
    void slotWillLoadAdWithRequest(HRNSlot&, const HRNRequest&) override { ++willLoad; }
    void slotDidReceiveAdView(HRNSlot&, const std::shared_ptr<platform::ui::View>& view) override {
        adViews.push_back(view);
    }
    // Answers false unless a test sets preempt before its second load;
    // ANewerLoadReleasesTheMRAIDServingOfTheOneItCancels needs true for the newer request to
    // replace the one in progress.
    std::optional<bool> slotShouldPreemptInProgressRequest(HRNSlot&) override { return preempt; }
    // A refusal leaves the error argument untouched, so the slot gets no reason from the delegate.
    // The refusal test relies on that when it expects kHRNErrorInvalidRequest as the code.
    std::optional<bool> slotShouldLoadRequestError(HRNSlot&,
                                                   const HRNRequest&,
                                                   std::optional<platform::Error>*) override {
        return !refuse;
    }
    // True at the first outcome of either kind, so a test still has to check which one it was
    // after waiting on this.
    bool done() const { return finished > 0 || !failures.empty(); }

    int finished = 0;
    int willLoad = 0;
    bool preempt = false;
    bool refuse = false;
    std::vector<platform::Error> failures;
    std::vector<std::shared_ptr<platform::ui::View>> adViews;
};

// The units are pasted as raw JSON between the braces, so the argument has to be a comma-separated
// list of members without outer braces of its own. "{server}" ends up as the running server's
// address: the banner test compares the stored banner path with server.URLString() of the same
// path. That test also expects the as_domains and experiment_id_string values word for word, so
// both places have to change together.
peers::AdCatalogue catalogueWith(const std::string& units) {
    return hrntest::catalogueFromText(R"({"constants": {
        "mraid_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_banner.js",
        "mraid_interstitial_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_interstitial.js",
        "mraid_expanded_banner_path": "{server}/hads/static/mad/sdk/native/mraid/v2/mraid_app_expanded_banner.js",
        "as_domains": "127.0.0.1,localhost", "experiment_id_string": "77,88"},
        "units": {)" + units + "}}");
}

// gtest builds a new fixture object for each test, so request logs and served overrides start
// afresh with a new server, while the SDK's shared instances belong to the process and not to the
// fixture.
class SlotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Switched before the early activities run, so that any time they read or timer they set
        // is already on the virtual clock.
        platform::Clock::useVirtual();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // against a server without a port.
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
    }

    // A slot for the unit with this front end as its delegates, loading a fresh request.
    std::shared_ptr<HRNSlot> load(const std::string& unit,
                                  bool interstitial,
                                  std::shared_ptr<FrontEnd> frontEnd) {
        // An interstitial gets 320 by 480 and a banner 320 by 50. The banner test reads this width
        // back from the page as ad_frame.w.
        auto slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, interstitial ? 480 : 50));
        slot->setAdUnitID(unit);
        // Interstitials are left without an ad type. The false asks for no reload here, as the one
        // request is made below once the delegates are in place.
        if (!interstitial)
            slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner),
                                            false);
        // Both delegates have to be set before loadRequest, which can report within the call
        // itself: a refused load has its failure recorded by the time load() returns.
        slot->setAdLoadDelegate(frontEnd);
        slot->setSlotDelegate(frontEnd);
        slot->loadRequest(HRNRequest::request());
        return slot;
    }

    // The result is text whatever the script's type, so tests compare with "320" or "true", and
    // turn a value that may be undefined into text within the script, with String() or a
    // comparison.
    std::string pageEval(const std::shared_ptr<HRNAdView>& view, const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    }

    // Keys are the ad unit IDs given to load(), and "*" answers for a name not listed, such as the
    // "url-unit" of the extras test. The refresh headers matter to the tests: 30 is kept as the
    // reload interval, while 0.5 lies below the one-second floor and ends as 0. "silent" leaves
    // the core page's request unanswered, which the time-out and pre-emption tests need.
    hrntest::HTTPSAdServer https{catalogueWith(R"(
        "banner-unit": {"creative": "hads/creatives/banner.html",
                        "headers": {"x-hsdk-refresh-rate": "30"}},
        "qen-main-interstitial": {"creative": "hads/creatives/interstitial.html"},
        "direct-unit": {"answer": "direct", "creative": "hads/creatives/banner.html",
                        "ad": {"orientation": "portrait"}},
        "hmsg-unit": {"creative": "hads/creatives/hmsg.html"},
        "silent-unit": {"answer": "silent"},
        "invalid-unit": {"answer": "invalid", "errors": "no such unit"},
        "errors-unit": {"answer": "errors", "errors": "bad size"},
        "broken-unit": {"creative": "hads/creatives/banner.html", "status": 500,
                        "headers": {"x-hsdk-refresh-rate": "0.5"}},
        "*": {"creative": "hads/creatives/banner.html"})")};
    // Declared after https because members are initialised in the order of their declaration and
    // this reference binds to a part of that object.
    peers::AdServer& server = https.server;
};

TEST_F(SlotTest, ABannerRunsTheWholeRoadToItsLoadedState) {
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("banner-unit", false, frontEnd);
    // The main loop has not been run by the test yet, so this state, the willLoad call and the
    // hold below are what loadRequest does before it returns.
    EXPECT_EQ(slot->state(), 2);  // asked the SDK core for an ad URL
    EXPECT_EQ(frontEnd->willLoad, 1);
    EXPECT_TRUE(slot->holdsMRAIDInterception());
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    // The message after << is evaluated only when the assertion fails, that is when the list is
    // not empty, so reading failures[0] is in range there.
    ASSERT_EQ(frontEnd->failures.size(), 0u) << frontEnd->failures[0].localizedDescription();
    EXPECT_EQ(frontEnd->finished, 1);
    EXPECT_EQ(slot->state(), 6);
    EXPECT_FALSE(slot->holdsMRAIDInterception());
    // The hold seen right after load() has been given back. The counter is shared by all slots, so
    // one left over would keep interception on for other pages too.
    EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 0);

    // The page built the ad URL from the slot's parameters; the ad server answered it.
    auto ads = server.requests("/hads/ad");
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_NE(ads[0].query->find("slotname=banner-unit"), std::string::npos);
    // The page puts the request ID into the ad URL, and the slot keeps the same ID as text.
    EXPECT_NE(ads[0].query->find("request_id=1"), std::string::npos);
    EXPECT_EQ(slot->requestID(), "1");
    EXPECT_NE(ads[0].header("User-Agent"), std::nullopt);
    auto core = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView();
    auto coreView = core->adView();
    EXPECT_EQ(pageEval(coreView, "HSDK_core.requests[0].slotname"), "banner-unit");
    EXPECT_EQ(pageEval(coreView, "HSDK_core.requests[0].ad_frame.w"), "320");
    // A banner sends no format at all, where the interstitial test finds "interstitial_mb".
    EXPECT_EQ(pageEval(coreView, "HSDK_core.requests[0].format === undefined"), "true");

    // The creative is in the slot's ad view, shown, with the answer's refresh interval.
    ASSERT_TRUE(slot->ad());
    EXPECT_NE(slot->ad()->adHTML().find("<title>Heron test banner</title>"), std::string::npos);
    EXPECT_EQ(frontEnd->adViews.size(), 1u);
    EXPECT_EQ(frontEnd->adViews[0], slot->adView());
    EXPECT_FALSE(slot->adView()->isHidden());
    EXPECT_EQ(pageEval(slot->adView(), "document.title"), "Heron test banner");
    // Taken from the unit's x-hsdk-refresh-rate header of "30", which is above the one-second
    // floor and so kept as it is.
    EXPECT_EQ(slot->reloadInterval(), 30);
    EXPECT_TRUE(slot->reloadTimer());
    EXPECT_EQ(slot->ad()->clickURLs().size(), 1u);

    // The page's constants were stored as the SDK's settings, and the SDK core's answer went
    // by request ID.
    EXPECT_EQ(HRNSettingValue("as_domains"), platform::Value("127.0.0.1,localhost"));
    EXPECT_EQ(HRNSettingValue("experiment_id_string"), platform::Value("77,88"));
    EXPECT_EQ(HRNMRAIDInterceptor::bannerImplementationPath(),
              server.URLString("/hads/static/mad/sdk/native/mraid/v2/mraid_app_banner.js"));
    EXPECT_FALSE(HRNSDKCoreController::sharedInstance()->SDKConstantsNeedReload());
    EXPECT_TRUE(HRNSDKCoreController::sharedInstance()->pendingBuildAdURLRequestIDs().empty());
    // The refresh timer was seen set just above, so the slot's future work is cancelled before the
    // test ends.
    slot->cancelPendingAndFutureActions();
}

// A creative the ad server serves tries every road to a file of the device: scripts (static,
// inserted, redirected by the server), images (src, srcset, redirected), style sheets, videos,
// sounds, objects, embeds and frames. The file's value never reaches the server, no load of it
// reaches the network layer, and the page hears each as a missing resource.
TEST_F(SlotTest, ACreativeReachesNoFileOfTheDevice) {
    namespace fs = std::filesystem;
    const fs::path planted = platform::AppHome::deviceRoot() / "Documents" / "planted.js";
    fs::create_directories(planted.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before a page can ask for it.
    std::ofstream(planted) << "window.planted = 'PLANTED-7431';";
    const std::string file = "file://" + planted.string();
    // The site as served, with the banner's creative replaced by one that tries each road.
    const fs::path site = platform::AppHome::temporary() / "site";
    // The creative is changed in a copy, so the site folder that the other tests are served from
    // stays as it is.
    fs::copy(hrntest::adServerFolder() / "site", site, fs::copy_options::recursive);
    // "seen" is declared in the head before any use of it. insert() sets both handlers before it
    // appends the element, so each of its two scripts adds one entry, "-load" or "-error",
    // whichever way it ends.
    std::ofstream(site / "hads" / "creatives" / "banner.html", std::ios::trunc)
        << "<html><head><link rel=\"stylesheet\" href=\"" << file << "\"><script>var seen = [];"
        << "</script><script src=\"" << file << "\"></script><script src=\"/to-file.js\">"
        << "</script></head><body><img src=\"" << file << "\"><img srcset=\"" << file
        << " 2x\"><img src=\"/to-file.png\"><video src=\"" << file << "\"></video><audio src=\""
        << file << "\"></audio><object data=\"" << file << "\"></object><embed src=\"" << file
        << "\"><iframe src=\"" << file << "\"></iframe>"
        << "<script>function insert(src, name) { var s = document.createElement('script');"
        << " s.src = src; s.onload = function () { seen.push(name + '-load'); };"
        << " s.onerror = function () { seen.push(name + '-error'); };"
        << " document.body.appendChild(s); }"
        << "insert('" << file << "', 'inserted'); insert('/to-file.js', 'redirected');"
        << "</script></body></html>";
    // File root, redirects, load watch and log capture are all set up before load(), because the
    // creative tries its roads as soon as it is shown.
    server.setFileRoot(site);
    // The page asks for an ordinary server path here, and only the redirect names the file. This
    // covers a check that would look at the first URL alone.
    server.serve("/to-file.js", AdServerResponse::redirectTo(file));
    server.serve("/to-file.png", AdServerResponse::redirectTo(file));
    auto watch = std::make_shared<platform::testing::FileLoadWatch>();
    platform::net::registerProtocol(watch);
    platform::LogCapture log;

    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("banner-unit", false, frontEnd);
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    ASSERT_EQ(frontEnd->finished, 1);
    auto view = slot->adView();
    // The load can finish before the inserted scripts have ended, so this waits for an entry from
    // both of them.
    ASSERT_TRUE(spin([&] { return pageEval(view, "seen.length") == "2"; }));
    // Sorted because the two scripts may end in either order.
    EXPECT_EQ(pageEval(view, "seen.sort().join(',')"), "inserted-error,redirected-error");
    // The page sends what it could read.
    pageEval(
        view,
        "var b = document.createElement('img');"
        "b.src = '/beacon?value=' + (window.planted || 'none'); document.body.appendChild(b);");
    // If any road had run the script, window.planted would be set and the beacon would carry its
    // value; "none" shows that it was never set.
    ASSERT_TRUE(spin([&] { return server.requestCount("/beacon") == 1; }));
    EXPECT_EQ(server.requests("/beacon")[0].query, "value=none");
    // The query is optional, and value_or lets requests without one be searched by their path
    // alone.
    for (const auto& request : server.requests())
        EXPECT_EQ((request.path + request.query.value_or("")).find("PLANTED"), std::string::npos);
    // The protocol is registered for the process, not for this test, so it is taken out again
    // before the test ends.
    platform::net::unregisterProtocol(watch);
    EXPECT_EQ(watch->seen(), std::vector<std::string>{});
    EXPECT_TRUE(log.contains("not loading " + file + ": not a resource this page may load"));
    slot->cancelPendingAndFutureActions();
}

TEST_F(SlotTest, AnInterstitialGetsItsMRAIDScriptByInterceptionWhileItLoads) {
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("qen-main-interstitial", true, frontEnd);
    // The interception hold lasts only while the slot loads, so the page's request for mraid.js
    // has to be answered within this wait.
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    ASSERT_EQ(frontEnd->failures.size(), 0u) << frontEnd->failures[0].localizedDescription();
    EXPECT_EQ(pageEval(HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView(),
                       "HSDK_core.requests[0].format"),
              "interstitial_mb");
    // The page's "mraid.js" never reached the ad server: the interceptor answered it with the
    // interstitial script, which it fetched from the ad server.
    EXPECT_EQ(server.requestCount("/hads/mraid.js"), 0u);
    // One fetch: the script's source is the interstitial path from the catalogue's constants, not
    // the address the page asked for.
    EXPECT_EQ(server.requestCount("/hads/static/mad/sdk/native/mraid/v2/mraid_app_interstitial.js"),
              1u);
    EXPECT_EQ(pageEval(slot->adView(), "typeof mraid"), "object");
    EXPECT_EQ(pageEval(slot->adView(), "mraid.getPlacementType()"), "interstitial");
    EXPECT_EQ(pageEval(slot->adView(), "mraid.getVersion()"), "2.0");

    // With no slot loading any more, the same page asks the ad server for mraid.js itself.
    EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 0);
    auto other = HRNAdView::create(platform::ui::Rect(0, 0, 320, 480));
    // With the same HTML and the same base URL, the relative "mraid.js" resolves to the same
    // address as in the slot's view, so the counter is the only difference between the two loads.
    other->loadHTMLStringBaseURL(slot->ad()->adHTML(), slot->ad()->adBaseURL());
    ASSERT_TRUE(spin([&] { return server.requestCount("/hads/mraid.js") == 1; }));
    other->removeFromSuperview();
    slot->cancelPendingAndFutureActions();
}

TEST_F(SlotTest, ADirectAnswerIsTheAdItself) {
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("direct-unit", false, frontEnd);
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    ASSERT_EQ(frontEnd->failures.size(), 0u) << frontEnd->failures[0].localizedDescription();
    // The page fetched the ad through the SDK and answered with it; no ad URL was loaded.
    EXPECT_EQ(server.requestCount("/hads/ad/direct"), 1u);
    EXPECT_EQ(server.requestCount("/hads/ad"), 0u);
    ASSERT_TRUE(slot->ad());
    // 6 stands for the "portrait" in the catalogue's ad; the extras test has 24 for landscape and
    // 30, which is 6 and 24 together, when no orientation is settled.
    EXPECT_EQ(slot->ad()->supportedOrientations(), 6u);
    EXPECT_NE(slot->ad()->adHTML().find("<title>Heron test banner</title>"), std::string::npos);
    EXPECT_EQ(slot->state(), 6);
    slot->cancelPendingAndFutureActions();
}

TEST_F(SlotTest, EachStepsFailureReachesTheDelegateWithItsCode) {
    // The first two units fail on the page's side and the third on the ad server's answer. They
    // share the state 7, so only the code tells them apart.
    const struct {
        const char* unit;
        int64_t code;
        int64_t state;
    } cases[] = {
        {"invalid-unit", kHRNErrorInvalidRequest, 7},  // the page refuses the request
        {"errors-unit", kHRNErrorInvalidRequest, 7},   // an ad URL answer with errors
        {"broken-unit", kHRNErrorServerError, 7},      // the ad answer is a 500
    };
    for (const auto& c : cases) {
        // Adds the unit's name to any failure message within this turn of the loop, as the
        // assertions are the same for every case.
        SCOPED_TRACE(c.unit);
        auto frontEnd = std::make_shared<FrontEnd>();
        auto slot = load(c.unit, false, frontEnd);
        ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
        // Exactly one report: a failure told twice, once by the step and once by the slot, would
        // show here.
        ASSERT_EQ(frontEnd->failures.size(), 1u);
        EXPECT_EQ(frontEnd->failures[0].domain, kHRNErrorDomain);
        EXPECT_EQ(frontEnd->failures[0].code, c.code);
        EXPECT_EQ(slot->state(), c.state);
        EXPECT_EQ(frontEnd->finished, 0);
        // A failed load has to give back its hold just as a finished one does, or the next case
        // would start with interception on.
        EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 0);
    }
}

TEST_F(SlotTest, AnAdThatIsNotJSONFailsItsLoadInsteadOfWaiting) {
    AdServerResponse notJSON;
    notJSON.body = "<html>not an ad</html>";
    notJSON.contentType = "text/html";
    // Replaces the catalogue's answer for the path from which the core page fetches a direct ad,
    // so the status is fine and only the body is unusable.
    server.serve("/hads/ad/direct", notJSON);
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("direct-unit", false, frontEnd);
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    ASSERT_EQ(frontEnd->failures.size(), 1u);
    // The code tells the two ways of ending apart: a load that merely waited would end with
    // kHRNErrorTimeout.
    EXPECT_EQ(frontEnd->failures[0].code, kHRNErrorInvalidRequest);
    // The page heard why.
    auto coreView = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView();
    // The delegate's report and the page's event travel separately, so the event gets a wait of
    // its own.
    ASSERT_TRUE(spin([&] {
        return pageEval(coreView, "HSDK_core.events.map(function(e){return e.name}).join()")
                   .find("loadAdFailed") != std::string::npos;
    }));
}

TEST_F(SlotTest, ACorePageThatCannotBeHadFailsTheLoadAsANetworkError) {
    // Has to be served before load(), which starts the fetch of the core page.
    server.serve(kCorePage, AdServerResponse::failure(404));
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("banner-unit", false, frontEnd);
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    ASSERT_EQ(frontEnd->failures.size(), 1u);
    EXPECT_EQ(frontEnd->failures[0].code, kHRNErrorNetworkError);
    // Ends at state 1, not at 7 as when the page refuses the request or the ad answer fails.
    EXPECT_EQ(slot->state(), 1);
    EXPECT_EQ(HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView()->state(), 4);
    EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 0);
}

TEST_F(SlotTest, APageThatNeverAnswersTimesOut) {
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("silent-unit", false, frontEnd);
    auto core = HRNSDKCoreController::sharedInstance();
    const double asked = platform::Clock::now();
    // First waits until the request is on the core controller's pending list, so that the time-out
    // below is that of a request known to be waiting for its answer.
    ASSERT_TRUE(spin([&] { return core->pendingBuildAdURLRequestIDs().size() == 1; }));
    // Waiting with nothing else to do moves the virtual clock to the time-out.
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    // Only a lower bound: time spent beyond the time-out does not fail the test, but giving up
    // early does.
    EXPECT_GE(platform::Clock::now() - asked, HRNSDKCoreController::kRequestTimeout);
    ASSERT_EQ(frontEnd->failures.size(), 1u);
    EXPECT_EQ(frontEnd->failures[0].code, kHRNErrorTimeout);
    // Timing out has to take the request off the pending list as well as tell the delegate, and
    // the slot's hold is released with it.
    EXPECT_TRUE(core->pendingBuildAdURLRequestIDs().empty());
    EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 0);
}

TEST_F(SlotTest, AFailedFetchKeepsTheOneSecondFloorOfTheRefreshInterval) {
    // The answer asks for a refresh every half second: taken as it is, the slot would ask the
    // ad server again twice a second for as long as it fails.
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("broken-unit", false, frontEnd);
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    ASSERT_EQ(frontEnd->failures.size(), 1u);
    EXPECT_NE(slot->reloadInterval(), 0.5);
    // A value below the floor becomes 0 and is not raised to 1: the unit's header says "0.5" and
    // the slot keeps 0.
    EXPECT_EQ(slot->reloadInterval(), 0);
}

TEST_F(SlotTest, ANewerLoadReleasesTheMRAIDServingOfTheOneItCancels) {
    auto frontEnd = std::make_shared<FrontEnd>();
    // Set before the second loadRequest, as the slot asks its delegate during that call.
    frontEnd->preempt = true;
    auto slot = load("silent-unit", false, frontEnd);
    EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 1);
    slot->loadRequest(HRNRequest::request());  // pre-empts the first, which never ends
    // Still 1 and not 2: the newer load takes a hold of its own while that of the cancelled one is
    // given back.
    EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 1);
    // The unit never answers, so cancelling is what ends this load and takes the counter from 1 to
    // 0.
    slot->cancelLoad();
    EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 0);
    // More releases than holds never make the counter negative (which would count as on).
    HRNMRAIDInterceptor::disableCanInitWithRequest();
    // The extra release leaves the counter at 0. At -1, the next load's hold would only bring it
    // back to 0 and its interception would stay off.
    EXPECT_EQ(HRNMRAIDInterceptor::canInitWithRequestCounter(), 0);
    slot->cancelPendingAndFutureActions();
}

TEST_F(SlotTest, TheCorePageIsReloadedAfterAnHourAndAsksForTheConstantsAgain) {
    // Set in the first turn of the loop and used by the later two, so the case with age 0 has to
    // come first.
    double firstLoad = 0;
    // Exactly an hour after the page's load it is not stale yet; a millisecond more is.
    for (double age : {0.0, 3600.0, 3600.001}) {
        // Ages count from the first load, but waiting may already have moved the clock, so only
        // the rest is added: with a first load at 100 and the clock at 103, an age of 3600
        // advances by 3597. The max keeps the step from going negative.
        if (age > 0)
            platform::Clock::advance(std::max(0.0, firstLoad + age - platform::Clock::now()));
        auto frontEnd = std::make_shared<FrontEnd>();
        auto slot = load("banner-unit", false, frontEnd);
        // Read before the loop is spun, as close as the test can get to the moment the page's load
        // begins.
        if (age == 0) firstLoad = platform::Clock::now();
        ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
        ASSERT_EQ(frontEnd->finished, 1);
        // The unit asks for a refresh every 30 seconds, so a slot left running would load again
        // during the next hour's advance and upset the counts.
        slot->cancelPendingAndFutureActions();
        // Expected totals are 1, 1 and 2: the page is kept at ages 0 and 3600 and fetched anew at
        // 3600.001.
        EXPECT_EQ(server.requestCount(kCorePage), age > 3600 ? 2u : 1u) << age;
    }
    // The config script is fetched once with each load of the core page, so it follows the page's
    // count of 2.
    EXPECT_EQ(server.requestCount("/hads/sdk/config.js"), 2u);
    auto coreView = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView();
    // The reloaded page starts its own count, so 1 here means that the new page has asked for the
    // constants too.
    EXPECT_EQ(pageEval(coreView, "String(HSDK_core.constantsAsked)"), "1");
    // The new page's request list holds only the third load, but the request IDs are counted on
    // the SDK's side and go on from 2 to 3.
    EXPECT_EQ(pageEval(coreView, "HSDK_core.requests[0].request_id"), "3");
}

TEST_F(SlotTest, PageMessagesReachTheirHandlersInOrder) {
    std::vector<std::string> probes;
    // Both observers are added before load(), because the creative posts its messages as it runs
    // and an observer added later could miss them.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "heronPageProbe", nullptr, [&](const platform::Notification& note) {
            probes.push_back(note.userInfo.at("step").asString());
        });
    std::vector<std::string> reserved;
    auto spoof = platform::NotificationCenter::defaultCenter().addObserver(
        "kAdModalViewControllerWillPresentFullScreen", nullptr,
        [&](const platform::Notification&) { reserved.push_back("posted"); });
    // The list of played sounds is global, so it is emptied here for the comparison below to see
    // this page's sound alone.
    platform::media::clearPlayedSounds();
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("hmsg-unit", false, frontEnd);
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    // The load can be reported as finished before the page's messages have been handled, hence a
    // second wait.
    ASSERT_TRUE(spin([&] { return !probes.empty(); }));
    // The page's last message, which no handler knows, came after the others had their
    // effects: the ping went out, the phone vibrated, the page heard which URLs open.
    EXPECT_EQ(probes, std::vector<std::string>{"6"});
    // Sending the ping and its arrival at the server are separate steps, so the server's log is
    // polled.
    ASSERT_TRUE(spin([&] {
        for (const auto& request : server.requests("/hads/track"))
            if (request.query->find("kind=custom") != std::string::npos) return true;
        return false;
    }));
    EXPECT_EQ(platform::media::playedSounds(),
              std::vector<platform::media::SoundID>{platform::media::kVibrate});
    // The answer about openable URLs goes back into the page as an event, which may come in after
    // the probe has been seen.
    ASSERT_TRUE(spin([&] {
        return pageEval(slot->adView(), "window.received.map(function(e){return e.name}).join()")
                   .find("openableURLs") != std::string::npos;
    }));
    EXPECT_EQ(pageEval(slot->adView(),
                       "JSON.stringify(window.received.filter(function(e){"
                       "return e.name === 'openableURLs'})[0].payload)"),
              R"({"https://example.invalid/":true,"qentest://open":false})");

    // A page cannot post a notification the SDK observes for its own events.
    slot->adView()->stringByEvaluatingJavaScriptFromString(
        "window.location.href = 'hmsg://x/kAdModalViewControllerWillPresentFullScreen';"
        "window.location.href = 'hmsg://x/heronPageProbe?step=7';");
    // The probe is sent after the reserved name, and messages are handled in order. Once the
    // second probe is here, the reserved one has had its turn, which gives the check for nothing
    // posted its meaning.
    ASSERT_TRUE(spin([&] { return probes.size() == 2; }));
    EXPECT_TRUE(reserved.empty());
    // The observers write to vectors local to this test while the default center outlives it, so
    // they have to be removed before the vectors go.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    platform::NotificationCenter::defaultCenter().removeObserver(spoof);
    slot->cancelPendingAndFutureActions();
}

// Runs some turns of the main loop for what should not happen, without letting an idle loop
// move the virtual clock on to later timers.
void settleForAMoment() {
    // 30 turns of 0.01 each come to about 0.3 seconds. spin() would not do here: the condition
    // would never come true, and its waiting could move the clock.
    for (int turn = 0; turn < 30; ++turn)
        platform::RunLoop::main().runOnce(0.01);
}

TEST_F(SlotTest, ARefusedLoadIsToldOnlyWhenTheDelegateRefusedIt) {
    // The delegate refuses without saying why: an invalid request, and nothing is asked.
    auto refusing = std::make_shared<FrontEnd>();
    // Has to be set before load(), as the slot asks for permission within loadRequest.
    refusing->refuse = true;
    auto slot = load("banner-unit", false, refusing);
    // Read without running the loop: a refusal by the delegate is reported before loadRequest
    // returns.
    ASSERT_EQ(refusing->failures.size(), 1u);
    EXPECT_EQ(refusing->failures[0].code, kHRNErrorInvalidRequest);
    EXPECT_EQ(refusing->willLoad, 0);
    EXPECT_EQ(slot->state(), 0);

    // An invalidated slot, and a slot of an application in the background that may not load
    // there, refuse silently.
    auto invalidated = std::make_shared<FrontEnd>();
    auto dead = load("banner-unit", false, invalidated);
    // The first load is let through to its end, so the later checks can expect exactly one outcome
    // and one willLoad call from this front end and tell a second load by any more.
    ASSERT_TRUE(spin([&] { return invalidated->done(); }));
    dead->invalidate();
    EXPECT_EQ(dead->state(), 8);
    dead->loadRequest(HRNRequest::request());

    auto background = std::make_shared<FrontEnd>();
    HRNApplication::sharedInstance()->appDidFinishLaunching();
    platform::ui::Application::shared().setState(platform::ui::ApplicationState::Background);
    auto asleep = load("banner-unit", false, background);
    settleForAMoment();
    // The application object is shared, so it is made active again before the checks; a failed
    // assertion cannot then leave it in the background for later tests.
    platform::ui::Application::shared().setState(platform::ui::ApplicationState::Active);

    EXPECT_EQ(invalidated->willLoad, 1);
    // The sum covers either outcome of the first load, and a value of 2 would mean that the load
    // after invalidate() had reported something.
    EXPECT_EQ(invalidated->finished + invalidated->failures.size(), 1u);
    EXPECT_EQ(dead->state(), 8);
    EXPECT_EQ(background->willLoad, 0);
    EXPECT_TRUE(background->failures.empty());
    EXPECT_EQ(asleep->state(), 0);
    // The one request is from the slot that was invalidated later; the refused and the background
    // slot sent none.
    EXPECT_EQ(server.requestCount("/hads/ad"), 1u);
    slot->cancelPendingAndFutureActions();
    asleep->cancelPendingAndFutureActions();
}

TEST_F(SlotTest, TheRequestsExtrasNameTheAdsURLAndItsOrientation) {
    const std::string html = "<body>preset</body>";
    // An "_ad" that is a dictionary wins over the request URL, and an orientation inside it wins
    // over the "_orientation" extra: the third case has "x" outside and "landscape" inside and
    // ends at 24. With "x" and no orientation from an ad, the result is 30, which is 6 and 24
    // together.
    const struct {
        const char* orientation;
        platform::Value ad;  // the "_ad" extra
        bool fromURL;
        uint64_t orientations;
    } cases[] = {
        {"l", platform::Value(), true, 24},
        {"p",
         platform::Value(
             platform::Dictionary{{"ad_html", html}, {"ad_base_url", "https://ads.test/"}}),
         false, 6},
        {"x",
         platform::Value(platform::Dictionary{{"ad_html", html},
                                              {"ad_base_url", "https://ads.test/"},
                                              {"orientation", "landscape"}}),
         false, 24},
        // An "_ad" that is neither an ad nor a dictionary is passed over for the URL.
        {"x", platform::Value("not an ad"), true, 30},
    };
    size_t fetched = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        platform::Dictionary extras{{"_orientation", c.orientation}};
        // A null ad leaves the key out altogether, which is a different case from an "_ad" of the
        // wrong type.
        if (!c.ad.isNull()) extras["_ad"] = c.ad;
        auto extra = std::make_shared<HRNExtras>(extras);
        // Every case gets a request URL, also those with an ad of their own, so an unchanged fetch
        // count proves that "_ad" was preferred to it.
        extra->setRequestURL(
            platform::net::URL::parse(server.URLString("/hads/ad?slotname=url-unit")));
        auto request = HRNRequest::request();
        request->registerAdNetworkExtras(extra);
        auto frontEnd = std::make_shared<FrontEnd>();
        // Built by hand instead of through load(), which would set an ad unit ID and make a
        // request without extras.
        auto slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 50));
        slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
        slot->setAdLoadDelegate(frontEnd);
        slot->setSlotDelegate(frontEnd);
        slot->loadRequest(request);
        ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
        ASSERT_EQ(frontEnd->finished, 1) << frontEnd->failures[0].localizedDescription();
        // A running total over the cases, as they share one server: 1, 1, 1 and then 2.
        if (c.fromURL) ++fetched;
        EXPECT_EQ(server.requestCount("/hads/ad"), fetched);
        EXPECT_EQ(slot->ad()->supportedOrientations(), c.orientations);
        EXPECT_EQ(
            pageEval(slot->adView(), c.fromURL ? "document.title" : "document.body.innerText"),
            c.fromURL ? "Heron test banner" : "preset");
        // Neither road asked the SDK core, which gives each request its ID.
        EXPECT_EQ(slot->requestID(), std::nullopt);
        slot->cancelPendingAndFutureActions();
    }
}

TEST_F(SlotTest, AnAnswerOfOnlyWhiteSpaceIsNoFill) {
    AdServerResponse blank;
    blank.body = " \n\t  \n";
    blank.contentType = "text/html";
    server.serve("/hads/ad", blank);
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("banner-unit", false, frontEnd);
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    ASSERT_EQ(frontEnd->failures.size(), 1u);
    // The answer itself succeeds, so an empty page is told apart from a server error by its code,
    // and no ad view is handed to the delegate.
    EXPECT_EQ(frontEnd->failures[0].code, kHRNErrorNoFill);
    EXPECT_EQ(slot->state(), 7);
    EXPECT_TRUE(frontEnd->adViews.empty());
    slot->cancelPendingAndFutureActions();
}

TEST_F(SlotTest, ACustomRenderedAnswerWaitsForItsPlacementAndFailsWhenNobodyDrawsIt) {
    AdServerResponse custom;
    custom.body = "<body>draw me yourself</body>";
    custom.contentType = "text/html";
    // This header is the only thing that sets the answer apart from a plain HTML ad.
    custom.headers.emplace_back("x-hsdk-custom-rendering-allowed", "1");
    server.serve("/hads/ad", custom);
    auto frontEnd = std::make_shared<FrontEnd>();
    auto slot = load("banner-unit", false, frontEnd);
    // Taken as a custom-rendered answer (no more refreshes), kept while it has nowhere to go.
    ASSERT_TRUE(spin([&] { return !slot->reloadable(); }));
    settleForAMoment();
    EXPECT_FALSE(frontEnd->done());

    auto placement = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 50));
    slot->setPlacement(placement);
    // No wait in between: giving the slot a placement offers it the kept answer at once, and the
    // failure is recorded before setPlacement returns.
    ASSERT_EQ(frontEnd->failures.size(), 1u);
    EXPECT_EQ(frontEnd->failures[0].code, kHRNErrorInvalidArgument);
    EXPECT_EQ(frontEnd->failures[0].localizedDescription(),
              "Custom rendered ad could not be rendered by delegate.");
    EXPECT_EQ(slot->ad(), nullptr);  // the ad before it stays
    slot->cancelPendingAndFutureActions();
}

TEST_F(SlotTest, TheParametersCarryTheStoredFingerprintAndTheDevicesPreciseLocation) {
    platform::UserDefaults::standard().set(HRNSettingKey("content_url_fingerprint"), "f00d");
    platform::device::setLocationAuthorizationStatus(
        platform::device::kLocationAuthorizationWhenInUse);
    platform::device::setLocationFix(platform::device::LocationFix{31.2304, 121.4737, 65});
    auto service = HRNLocationService::sharedInstance();
    // The feature switch and the publisher's consent are both set before the update is asked for,
    // after the device's status and fix are in place.
    service->setFeatureEnabled(true);
    service->setPublisherAuthorized(true);
    service->updateLocation();
    // The fix arrives through the main loop. Loading earlier could send the request's own
    // coordinates instead of the device's.
    ASSERT_TRUE(spin([&] { return service->location().has_value(); }));

    auto frontEnd = std::make_shared<FrontEnd>();
    // Built by hand instead of through load(), because the location has to be put on the request
    // before it is sent.
    auto slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 50));
    slot->setAdUnitID(std::string("banner-unit"));
    slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
    slot->setAdLoadDelegate(frontEnd);
    slot->setSlotDelegate(frontEnd);
    auto request = HRNRequest::request();
    request->setLocationWithLatitudeLongitudeAccuracy(1.5, 2.5, 10);  // replaced by the device's
    slot->loadRequest(request);
    ASSERT_TRUE(spin([&] { return frontEnd->done(); }));
    auto coreView = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView();
    EXPECT_EQ(pageEval(coreView, "JSON.stringify(HSDK_core.requests[0].content_info)"),
              R"({"fingerprint":"f00d","v":1})");
    // Coordinates go as whole numbers scaled by ten million: 31.2304 becomes 312304000. The
    // request's own latitude of 1.5 would have given 15000000.
    EXPECT_EQ(pageEval(coreView, "String(HSDK_core.requests[0].uule.lat)"), "312304000");
    EXPECT_EQ(pageEval(coreView, "String(HSDK_core.requests[0].uule.long)"), "1214737000");
    // A sizeless banner slot sends no "sz".
    EXPECT_EQ(pageEval(coreView, "String(HSDK_core.requests[0].sz)"), "undefined");

    // Without a stored fingerprint (and none of the screen's), no "content_info".
    platform::UserDefaults::standard().remove(HRNSettingKey("content_url_fingerprint"));
    auto second = std::make_shared<FrontEnd>();
    auto next = load("banner-unit", false, second);
    ASSERT_TRUE(spin([&] { return second->done(); }));
    // The same core page serves both loads, so the second request is at index 1 and the view
    // fetched earlier can still be read.
    EXPECT_EQ(pageEval(coreView, "String(HSDK_core.requests[1].content_info)"), "undefined");
    slot->cancelPendingAndFutureActions();
    next->cancelPendingAndFutureActions();
}

TEST_F(SlotTest, ASignedInUsersTokenGoesAsPanAndForcesHTTPS) {
    // JSON.stringify gives undefined for a missing key, which the script turns into "none".
    // Present values keep their JSON form, so a string is compared with its quotes, as in "1" with
    // the marks included.
    auto coreRequest = [&](int index, const std::string& key) {
        auto coreView = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView();
        return pageEval(coreView, "JSON.stringify(HSDK_core.requests[" + std::to_string(index) +
                                      "]." + key + ") || 'none'");
    };
    // Each call adds one request to the core page's list, so the first, second and third calls are
    // read back at indexes 0, 1 and 2.
    auto loadOnce = [&] {
        auto frontEnd = std::make_shared<FrontEnd>();
        auto slot = load("banner-unit", false, frontEnd);
        EXPECT_TRUE(spin([&] { return frontEnd->done(); }));
        slot->cancelPendingAndFutureActions();
    };
    // Signed-in ads apply, but nobody is signed in yet: no token.
    platform::UserDefaults::standard().set(HRNSettingKey("enable_signed_in_ads"), "1");
    platform::device::setAdvertisingTrackingEnabled(true);
    // The first answer writes "use_https" off (the server sent no header for it), so the next
    // request would go without "force_https".
    loadOnce();
    loadOnce();
    EXPECT_EQ(coreRequest(0, "force_https"), R"("1")");
    // The pair of loads shows both sides: the first request forces https before any answer has
    // been stored, and the second follows the setting that the first answer wrote.
    EXPECT_EQ(coreRequest(1, "force_https"), "none");
    EXPECT_EQ(coreRequest(1, "pan"), "none");

    // A user signs in and their token is fetched: it goes as "pan" and forces https again.
    server.serveOAuth2TokenEndpoint();
    // Set before the user, because setCurrentUser alone starts the token's fetch and would
    // otherwise go to another address.
    HRNTokenDispenser::setIdentityProviderBaseURL(server.baseURL());
    auto dispenser = HRNTokenDispenser::sharedInstance();
    dispenser->setCurrentUser(HRNSignedInUser("https://idp.test", "u1", "client", "rt"));
    // The load reads the cached token, so it may start only once the fetch has filled the cache.
    ASSERT_TRUE(spin([&] { return !dispenser->cachedTokens().empty(); }));
    loadOnce();
    EXPECT_EQ(coreRequest(2, "pan"), R"({"token":"at-1-rt"})");
    // The stored "use_https" is still off from the earlier answers, so it is the token that brings
    // this parameter back.
    EXPECT_EQ(coreRequest(2, "force_https"), R"("1")");
}

TEST(HRNSlotURLs, AdServerDomainsMatchWholeHostLabels) {
    auto slot = HRNSlot::create();
    // Stored after the slot was made, so the slot has to look the domains up when asked. The list
    // also covers a space after the comma and a leading dot, neither of which may keep
    // a.b.ads.test from matching.
    platform::UserDefaults::standard().set(HRNSettingKey("as_domains"), "heron.example, .ads.test");
    // A host matches when it equals a domain or ends in a dot and the domain. "evilheron.example"
    // has the right ending but no dot before it, and "heron.example.evil.test" has the domain at
    // the front.
    const std::pair<const char*, bool> cases[] = {
        {"https://heron.example/c?ai=1", true},
        {"https://click.heron.example/c?ai=1", true},
        {"https://a.b.ads.test/x", true},
        {"https://evilheron.example/c?ai=1", false},
        {"https://heron.example.evil.test/c", false},
        {"https://ads.test.example/x", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(slot->isHeronAdURL(*platform::net::URL::parse(text)), expected) << text;

    // Only the ad servers' click URLs with an "ai" get the click signal.
    auto outside = *platform::net::URL::parse("https://evilheron.example/c?ai=1");
    // This URL has an "ai" as well, so the host alone decides that it comes back unchanged.
    EXPECT_EQ(slot->gestureClickURLWithURL(outside), outside);
    auto inside = *platform::net::URL::parse("https://click.heron.example/c?ai=1");
    EXPECT_NE(slot->gestureClickURLWithURL(inside).absoluteString().find("ms="), std::string::npos);
    auto message = *platform::net::URL::parse("hmsg://x/click?ai=1");
    // A page message with an "ai" is left alone too, so its handler gets it as the page wrote it.
    EXPECT_EQ(slot->gestureClickURLWithURL(message), message);
}

TEST(HRNSlotTimer, TheRefreshIntervalHasAOneSecondFloor) {
    auto slot = HRNSlot::create();
    // The floor includes 1 itself, and anything below it, negative values too, is stored as 0 and
    // not rounded up: 0.999 gives 0.
    const std::pair<double, double> cases[] = {{0.5, 0}, {0.999, 0}, {1, 1}, {30, 30}, {-4, 0}};
    for (const auto& [given, kept] : cases) {
        // The same slot takes all the values in turn, so -4 after 30 also shows that a value below
        // the floor clears the earlier interval instead of leaving it.
        slot->setReloadInterval(given);
        EXPECT_EQ(slot->reloadInterval(), kept) << given;
    }
}

}  // namespace
