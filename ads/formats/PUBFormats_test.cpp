// The publisher ad server's formats: the request's own parameters, the correlator, and the
// banner and interstitial against the ad server peer: the sizes a banner accepts, app events,
// manual impressions, custom rendering and the correlator's pre-emption of a running load.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ads/formats/HRNCorrelator.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/formats/PUBBannerView.h"
#include "ads/formats/PUBInterstitial.h"
#include "ads/formats/PUBRequest.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/core/HRNSDKCoreController.h"
#include "ads/pipeline/core/HRNSDKCoreWebView.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using platform::Array;
using platform::Dictionary;

// Turns the main loop until done holds or the cap runs out. Because an idle loop moves the virtual
// clock on to later timers, this also lets delayed work come due; use settle where that must not
// happen.
bool spinFormats(const std::function<bool()>& done, double cap = 20) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// Runs some turns of the main loop for what should not happen, without letting an idle loop
// move the virtual clock on to later timers.
void settle() {
    // The turns are counted, so the wait ends even when nothing happens. A check for absence after
    // it covers just what these thirty turns could deliver.
    for (int turn = 0; turn < 30; ++turn)
        platform::RunLoop::main().runOnce(0.01);
}

TEST(PUBRequest, SendsTheTrimmedPublisherIDAndTheExclusionsOnlyWhenGiven) {
    struct Case {
        std::optional<std::string> ppid;
        std::optional<std::vector<std::string>> exclusions;
        std::optional<std::string> sentID;
        bool sendsExclusions;
    };
    // The first case is trimmed at both ends, " \n user-7\t\n" to "user-7". In the second, an ID
    // of blanks and an empty list count as not given, so it must send the same as the third, where
    // neither is set.
    const Case cases[] = {
        {" \n user-7\t\n", std::vector<std::string>{"games", "cars"}, "user-7", true},
        {"  \n ", std::vector<std::string>{}, std::nullopt, false},
        {std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto request = PUBRequest::request();
        request->setPublisherProvidedID(c.ppid);
        request->setCategoryExclusions(c.exclusions);
        const Dictionary parameters = request->threadSafeParameters();
        auto ppid = parameters.find("ppid");
        // A missing key is compared as nullopt, so a blank ID has to leave "ppid" out of the
        // parameters; sending it as an empty string would fail here.
        EXPECT_EQ(ppid == parameters.end() ? std::nullopt : std::optional(*ppid->second.string()),
                  c.sentID);
        EXPECT_EQ(parameters.count("category_exclusions") == 1, c.sendsExclusions);
        // A copy, and the request rebuilt from its parameters, are publisher requests again.
        auto copy = std::dynamic_pointer_cast<PUBRequest>(request->copy());
        ASSERT_TRUE(copy);
        // Trimming happens on the way into the parameters, not in the setter: the copy still has
        // the text as it was given, blanks included, while the request rebuilt below can know just
        // the trimmed ID that was sent.
        EXPECT_EQ(copy->publisherProvidedID(), c.ppid);
        PUBRequest::registerClass();
        auto rebuilt =
            std::dynamic_pointer_cast<PUBRequest>(HRNRequest::requestWithParameters(parameters));
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(rebuilt->publisherProvidedID(), c.sentID);
        // An empty list is not sent, so a rebuilt request cannot tell it from no list at all; the
        // lists are compared just where one was sent.
        if (c.sendsExclusions) {
            EXPECT_EQ(rebuilt->categoryExclusions(), c.exclusions);
        }
    }
}

TEST(HRNCorrelator, TheIDIsNeverZeroAndEveryResetChangesIt) {
    std::set<uint32_t> seen;
    auto correlator = std::make_shared<HRNCorrelator>();
    uint32_t previous = correlator->correlationID();
    // The allowed range leaves out 0, 1 and the largest 32-bit value, 4294967295. Zero has to stay
    // free because the formats' previousCorrelationID starts at 0, and PUBInterstitial reads that
    // as a load without a correlator.
    EXPECT_GE(previous, 2u);
    EXPECT_LE(previous, 4294967294u);
    for (int i = 0; i < 2000; ++i) {
        correlator->reset();
        const uint32_t now = correlator->correlationID();  // already the new one
        EXPECT_NE(now, previous);
        EXPECT_NE(now, 0u);
        seen.insert(now);
        previous = now;
    }
    // Neighbouring IDs must differ, but an older one may come back by chance. Of the 2000 IDs
    // inserted at least 1991 must be distinct, which leaves room for nine repeats.
    EXPECT_GT(seen.size(), 1990u);
}

// One object plays every delegate role. Only the outcomes of a load (receive, fail, custom) go
// into events; sizes and app events have lists of their own, so they neither wake awaitEvent nor
// disturb the exact comparisons of events.
struct PublisherRecorder : HRNBannerViewDelegate,
                           HRNAdSizeDelegate,
                           HRNInterstitialDelegate,
                           HRNAppEventDelegate,
                           PUBCustomRenderedBannerViewDelegate,
                           PUBCustomRenderedInterstitialDelegate {
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) override {
        events.push_back("receive");
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        events.push_back("fail");
        failures.push_back(error);
    }
    void interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) override {
        events.push_back("receive");
    }
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error& error) override {
        events.push_back("fail");
        failures.push_back(error);
    }
    void adViewWillChangeAdSizeTo(const std::shared_ptr<HRNBannerView>&,
                                  const HRNAdSize& size) override {
        sizes.push_back(size);
    }
    void adViewDidReceiveAppEventWithInfo(const std::shared_ptr<PUBBannerView>&,
                                          const std::string& name,
                                          const std::optional<std::string>& info) override {
        // Name and text are joined for comparison: the name "theme" with the text "violet" becomes
        // "theme=violet", and an event without a text ends in "=(none)".
        appEvents.push_back(name + "=" + info.value_or("(none)"));
        // The thread has to be noted during the call, since the test looks at the list later from
        // its own thread.
        appEventsOnMain.push_back(platform::Queue::main()->isCurrent());
    }
    void bannerViewDidReceiveCustomRenderedAd(
        const std::shared_ptr<PUBBannerView>&,
        const std::shared_ptr<PUBCustomRenderedAd>& ad) override {
        events.push_back("custom");
        customAd = ad;
    }
    void interstitialDidReceiveCustomRenderedAd(
        const std::shared_ptr<PUBInterstitial>&,
        const std::shared_ptr<PUBCustomRenderedAd>& ad) override {
        events.push_back("custom");
        customAd = ad;
    }

    std::vector<std::string> events;
    std::vector<platform::Error> failures;
    std::vector<HRNAdSize> sizes;
    std::vector<std::string> appEvents;
    std::vector<bool> appEventsOnMain;
    std::shared_ptr<PUBCustomRenderedAd> customAd;
};

class PublisherFormatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock is switched before the SDK's early activities run, so that timers started from
        // here on follow virtual time and a delay of seconds costs the test no real wait.
        platform::Clock::useVirtual();
        // A fatal failure here makes GoogleTest skip the test's body but still run TearDown, which
        // then finds no banners to cancel.
        ASSERT_GT(https.port, 0);
        HRNApplication::sharedInstance()->runEarlyActivities();
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The main loop and the SDK's core controller are shared by the tests in this process, so
        // work a banner still has pending is stopped before the next test begins.
        for (auto& banner : banners)
            banner->slot()->cancelPendingAndFutureActions();
    }

    // Makes a 320x50 banner in the visible window, wired to the recorder. The custom-rendering
    // delegate is left unset on purpose: its absence is a case of its own, and a test that needs
    // it sets it.
    std::shared_ptr<PUBBannerView> banner(const std::string& unit) {
        auto made = PUBBannerView::createWithAdSize(kHRNAdSizeBanner);
        made->setAdUnitID(unit);
        made->setRootViewController(root);
        // The banner holds its delegates weakly; the fixture's recorder member is what keeps them
        // alive through the test.
        made->setDelegate(recorder);
        made->setAdSizeDelegate(recorder);
        made->setAppEventDelegate(recorder);
        root->view()->addSubview(made);
        banners.push_back(made);
        return made;
    }

    // Waits for one more event.
    bool awaitEvent() {
        // The count is taken when the wait begins, so an event that came earlier does not satisfy
        // it. Call this right after starting the load.
        const size_t before = recorder->events.size();
        return spinFormats([&] { return recorder->events.size() > before; });
    }

    // Reads one field of the newest request in the core page, as JSON text. A string therefore
    // comes back with its quotes ("reader-42" including them), while a number such as the
    // correlation ID comes back bare.
    std::string lastCoreRequest(const std::string& key) {
        auto core = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView();
        return core->adView()->stringByEvaluatingJavaScriptFromString(
            "JSON.stringify(HSDK_core.requests[HSDK_core.requests.length-1]." + key + ")");
    }
    // Counts what the core page was asked, which shows a dropped load sooner than the server's
    // count does. Compare two readings instead of expecting a fixed number, as the page may have
    // served earlier loads. stoul throws if the script gives no number.
    size_t coreRequests() {
        auto core = HRNSDKCoreController::sharedInstance()->activeSDKCoreWebView();
        return std::stoul(
            core->adView()->stringByEvaluatingJavaScriptFromString("HSDK_core.requests.length"));
    }
    // Counts tracking pings whose query begins with this kind. The match is anchored at the start
    // and closed by "&", so "impression" does not also count "kind=manual-impression&".
    size_t tracked(const std::string& kind) {
        size_t count = 0;
        for (const auto& request : server.requests("/hads/track"))
            if (request.query.value_or("").find("kind=" + kind + "&") == 0) ++count;
        return count;
    }

    // server refers into https, and members are initialised in the order they are declared, so
    // https has to stay above it.
    hrntest::HTTPSAdServer https;
    peers::AdServer& server = https.server;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<PublisherRecorder> recorder = std::make_shared<PublisherRecorder>();
    std::vector<std::shared_ptr<PUBBannerView>> banners;
};

TEST_F(PublisherFormatTest, ABannerTakesTheServersSizeFromItsListAndHearsTheAdsAppEvent) {
    auto made = banner("qen-pub-banner");
    // The order given here is the order sent: 320x50 and then 300x250 must appear as
    // "320x50|300x250".
    made->setValidAdSizesWithSizes({kHRNAdSizeBanner, kHRNAdSizeMediumRectangle});
    made->setEnableManualImpressions(true);
    auto correlator = std::make_shared<HRNCorrelator>();
    made->setCorrelator(correlator);
    auto request = PUBRequest::request();
    request->setPublisherProvidedID("  reader-42 ");
    request->setCategoryExclusions(std::vector<std::string>{"loans"});
    made->loadRequest(request);
    ASSERT_TRUE(awaitEvent());
    ASSERT_EQ(recorder->events, std::vector<std::string>{"receive"})
        << recorder->failures[0].localizedDescription();

    // What the core page was asked, and what the ad URL carried.
    EXPECT_EQ(lastCoreRequest("sz"), "\"320x50|300x250\"");
    EXPECT_EQ(lastCoreRequest("d_imp_hdr"), "\"1\"");
    EXPECT_EQ(lastCoreRequest("correlation_id"), std::to_string(correlator->correlationID()));
    EXPECT_EQ(lastCoreRequest("ppid"), "\"reader-42\"");
    const std::string query = server.requests("/hads/ad").back().query.value_or("");
    EXPECT_NE(query.find("ppid=reader-42"), std::string::npos) << query;
    EXPECT_NE(query.find("category_exclusions=loans"), std::string::npos) << query;
    EXPECT_NE(query.find("correlation_id=" + std::to_string(correlator->correlationID())),
              std::string::npos);

    // The server chose the medium rectangle: the size delegate heard it first, and the banner
    // took it without asking again.
    ASSERT_EQ(recorder->sizes.size(), 1u);
    EXPECT_TRUE(HRNAdSizeIsEqual(recorder->sizes[0], kHRNAdSizeMediumRectangle));
    EXPECT_TRUE(HRNAdSizeIsEqual(made->adSize(), kHRNAdSizeMediumRectangle));
    EXPECT_EQ(made->frame().size, (platform::ui::Size{300, 250}));
    EXPECT_EQ(server.requestCount("/hads/ad"), 1u);

    // The ad's app event, on the main thread.
    ASSERT_TRUE(spinFormats([&] { return !recorder->appEvents.empty(); }));
    // App events are waited for separately because they are not among the events awaitEvent
    // counts.
    EXPECT_EQ(recorder->appEvents, std::vector<std::string>{"theme=violet"});
    EXPECT_EQ(recorder->appEventsOnMain, std::vector<bool>{true});

    // Manual impressions: the publisher says when.
    EXPECT_EQ(tracked("manual-impression"), 0u);
    // The ping reaches the server through the main loop, so its count is polled and not read
    // straight after the call.
    made->recordImpression();
    ASSERT_TRUE(spinFormats([&] { return tracked("manual-impression") == 1; }));

    // resize takes a size without a load.
    made->resize(kHRNAdSizeBanner);
    EXPECT_TRUE(HRNAdSizeIsEqual(made->adSize(), kHRNAdSizeBanner));
    // The slot is still in state 6, the state a custom-rendered banner also reaches once its ad is
    // drawn; a resize that started a load would have moved it on.
    EXPECT_EQ(made->slot()->state(), 6);
}

// The ad unit is the one that answered with 300x250 in the test above. Here the list holds 320x50
// and 320x100, so that answer must leave the banner's size alone and the size delegate must hear
// nothing.
TEST_F(PublisherFormatTest, ASizeOutsideTheBannersListIsNotTaken) {
    auto made = banner("qen-pub-banner");
    made->setValidAdSizesWithSizes({kHRNAdSizeBanner, kHRNAdSizeLargeBanner});
    made->loadRequest(PUBRequest::request());
    ASSERT_TRUE(awaitEvent());
    EXPECT_EQ(lastCoreRequest("sz"), "\"320x50|320x100\"");
    EXPECT_TRUE(recorder->sizes.empty());
    EXPECT_TRUE(HRNAdSizeIsEqual(made->adSize(), kHRNAdSizeBanner));
}

TEST_F(PublisherFormatTest, ABannerDrawnByThePublisherReportsItsImpressionAndClicksOnceRendered) {
    auto made = banner("qen-pub-custom-banner");
    made->setCustomRenderedBannerViewDelegate(recorder);
    made->loadRequest(PUBRequest::request());
    ASSERT_TRUE(awaitEvent());
    // The delegate's callback takes the place of the usual "receive": the slot has no drawn ad
    // yet, and stays in state 5 until the publisher reports one.
    ASSERT_EQ(recorder->events, std::vector<std::string>{"custom"});
    auto ad = recorder->customAd;
    ASSERT_TRUE(ad);
    EXPECT_NE(ad->adHTML().find("id=\"custom-ad\""), std::string::npos);
    ASSERT_TRUE(ad->adBaseURL());
    // The ad is handed "/" resolved on its own base URL, which is the server's root and not the
    // address the ad was fetched from.
    EXPECT_EQ(ad->adBaseURL()->absoluteString(), server.URLString("/"));
    EXPECT_EQ(made->slot()->state(), 5);

    // Before the publisher drew it, its reports do nothing.
    ad->recordClick();
    ad->recordImpression();
    settle();
    // The three counts are added up so that a ping of any of these kinds fails the check.
    EXPECT_EQ(tracked("click") + tracked("impression") + tracked("manual-impression"), 0u);

    auto drawn = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 300, 250));
    // This has to come before the reports below: PUBCustomRenderedAd drops clicks and impressions
    // until it is marked as rendered.
    ad->finishedRenderingAdView(drawn);
    EXPECT_TRUE(ad->isRendered());
    EXPECT_EQ(made->slot()->state(), 6);
    // One impression report sends two pings, the ordinary one and the manual one, although manual
    // impressions were not switched on for this banner. A click sends one.
    ad->recordImpression();
    ad->recordClick();
    ASSERT_TRUE(spinFormats([&] {
        return tracked("impression") == 1 && tracked("manual-impression") == 1 &&
               tracked("click") == 1;
    }));
    // Finishing the drawing does not add a "receive"; the publisher already heard of this ad
    // through the custom callback.
    EXPECT_EQ(recorder->events, std::vector<std::string>{"custom"});
}

TEST_F(PublisherFormatTest, CustomRenderingWithoutItsDelegateFailsWithCode12) {
    auto made = banner("qen-pub-custom-banner");
    made->loadRequest(PUBRequest::request());
    ASSERT_TRUE(awaitEvent());
    ASSERT_EQ(recorder->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorInvalidArgument);
    // The description contains the banner's address, which changes from run to run, so the
    // expected text is built from the same object. The missing delegate appears as "(null)".
    EXPECT_EQ(recorder->failures[0].localizedDescription(),
              "Ignoring delegate callback. Delegate does not conform to "
              "PUBCustomRenderedBannerViewDelegate.\nBanner view: " +
                  made->description() + "\nDelegate: (null)");
    EXPECT_EQ(made->slot()->ad(), nullptr);  // the ad before it is kept
}

TEST_F(PublisherFormatTest, AnInterstitialDrawnByThePublisherNeverPresentsItself) {
    auto interstitial = PUBInterstitial::create("qen-pub-interstitial");
    // A null correlator returns before the slot is made, which the next check relies on; a real
    // one would have created the slot. The load further down has to work from this state.
    interstitial->setCorrelator(nullptr);
    EXPECT_EQ(interstitial->slot(), nullptr);  // no correlator, no slot
    interstitial->setDelegate(recorder);
    interstitial->setCustomRenderedInterstitialDelegate(recorder);
    interstitial->setAppEventDelegate(recorder);
    interstitial->loadRequest(PUBRequest::request());
    ASSERT_TRUE(awaitEvent());
    ASSERT_EQ(recorder->events, std::vector<std::string>{"custom"});
    EXPECT_TRUE(interstitial->isCustomAdRenderingEnabled());
    EXPECT_EQ(lastCoreRequest("format"), "\"interstitial_mb\"");
    auto ad = recorder->customAd;
    ASSERT_TRUE(ad);
    ad->finishedRenderingAdView(std::make_shared<platform::ui::View>());
    // Ready here means that the slot holds a valid ad. It does not mean that the interstitial will
    // present it, as the rest of the test shows.
    EXPECT_TRUE(interstitial->isReady());

    platform::LogCapture log;
    // The capture above must exist before this call, or the message could be logged unseen. The
    // refusal returns before the base class is reached, so the interstitial is neither marked as
    // used nor put on screen.
    interstitial->presentFromRootViewController(root);
    ASSERT_TRUE(
        spinFormats([&] { return log.contains(PUBInterstitial::kCustomRenderingPresentMessage); }));
    EXPECT_FALSE(interstitial->hasBeenUsed());
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // Reporting depends on the ad having been drawn, not on the interstitial having been
    // presented.
    ad->recordImpression();
    ASSERT_TRUE(spinFormats([&] { return tracked("manual-impression") == 1; }));
}

// Custom rendering is noted before the delegate is looked up. The failed load therefore leaves the
// interstitial refusing to present, just as a successful custom one does.
TEST_F(PublisherFormatTest, AnInterstitialWithoutTheDelegateFailsAndStillRefusesToPresent) {
    auto interstitial = PUBInterstitial::create("qen-pub-interstitial");
    interstitial->setDelegate(recorder);
    interstitial->loadRequest(PUBRequest::request());
    ASSERT_TRUE(awaitEvent());
    ASSERT_EQ(recorder->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(recorder->failures[0].code, kHRNErrorInvalidArgument);
    EXPECT_EQ(recorder->failures[0].localizedDescription(),
              "Ignoring delegate callback. Delegate does not conform to "
              "PUBCustomRenderedInterstitialDelegate.\nInterstitial: " +
                  interstitial->description() + "\nDelegate: (null)");
    platform::LogCapture log;
    interstitial->presentFromRootViewController(root);
    EXPECT_TRUE(
        spinFormats([&] { return log.contains(PUBInterstitial::kCustomRenderingPresentMessage); }));
}

TEST_F(PublisherFormatTest, ALoadDuringAnotherReplacesItOnlyAfterTheCorrelatorsReset) {
    auto correlator = std::make_shared<HRNCorrelator>();
    // Two banners with slots of their own share one correlator. The second loads first, while the
    // server still answers at once; its "receive" is the first event, and its fetch the first
    // request, in the counts below.
    auto first = banner("qen-banner");
    auto second = banner("qen-banner");
    first->setCorrelator(correlator);
    second->setCorrelator(correlator);
    const std::string id = std::to_string(correlator->correlationID());
    second->loadRequest(PUBRequest::request());
    ASSERT_TRUE(awaitEvent());
    EXPECT_EQ(lastCoreRequest("correlation_id"), id);

    // The ad answer waits five seconds from now on.
    peers::AdServerResponse slow;
    slow.body =
        "<body style=\"margin:0\"><div style=\"width:320px;height:50px;"
        "background-color:#ffcc00\">slow</div></body>";
    slow.contentType = "text/html";
    // These are seconds of virtual time, so the answer stays away until the clock is moved, which
    // leaves the load running for as long as the test needs.
    slow.delay = 5;
    server.serve("/hads/ad", slow);
    first->loadRequest(PUBRequest::request());
    ASSERT_TRUE(spinFormats([&] { return server.requestCount("/hads/ad") == 2; }));
    EXPECT_EQ(lastCoreRequest("correlation_id"), id);  // the screen's ads share it
    const size_t asked = coreRequests();

    // The same correlator: the new load is dropped, the running one goes on.
    first->loadRequest(PUBRequest::request());
    // settle and not spinFormats: an idle wait would move the clock past the five seconds and let
    // the slow answer in, and there would be no running load left to test against.
    settle();
    EXPECT_EQ(coreRequests(), asked);
    EXPECT_TRUE(first->slot()->isMakingRequest());
    EXPECT_EQ(recorder->events.size(), 1u);

    // After a reset: the new load replaces the running one.
    correlator->reset();
    // The ID noted when the running load began no longer matches the correlator's, and that
    // difference is what allows the replacement. The third fetch and one more core request show
    // that the new load really started.
    first->loadRequest(PUBRequest::request());
    ASSERT_TRUE(spinFormats([&] { return server.requestCount("/hads/ad") == 3; }));
    EXPECT_EQ(coreRequests(), asked + 1);
    EXPECT_EQ(lastCoreRequest("correlation_id"), std::to_string(correlator->correlationID()));
    EXPECT_NE(lastCoreRequest("correlation_id"), id);
    // Lets the delayed answer come due. Two events in all means one for each banner: the replaced
    // load reports neither an ad nor a failure.
    platform::Clock::advance(5);
    ASSERT_TRUE(spinFormats([&] { return recorder->events.size() == 2; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"receive", "receive"}));
    EXPECT_EQ(first->slot()->state(), 6);
}

}  // namespace
