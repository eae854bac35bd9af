// The interstitial and the rewarded video with no ad server to reach: loads fail on the main
// queue with a network error, and nothing can be presented.

#include <gtest/gtest.h>

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNInterstitial.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/formats/HRNRewardBasedVideoAd.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"

namespace {

// The interstitial test compares against this text; the rewarded video reports a lost network in
// other words, so its test spells out its own.
const std::string kNetworkError = "Request Error: A network error occurred.";
// Kept without the "<Heron> " tag that the log line carries: the test expecting the line adds the
// tag, the one ruling it out searches for the bare text.
const std::string kIgnoring = "Ignoring request. Another request is already in progress.";

// Turns the main loop until the predicate holds. The limit keeps a predicate that stays false from
// hanging the test, and callers wrap the result in ASSERT_TRUE so that running out of time is a
// failure.
bool runUntil(const std::function<bool()>& predicate) {
    return platform::RunLoop::main().runUntil(predicate, 2.0);
}

// Lets queued main-queue blocks run (a marker block queued last has run).
void drainMainQueue() {
    // The marker stands behind what is already queued, but a block queued by one of those blocks
    // lands behind the marker. Tests that must see such follow-up work call this twice.
    bool done = false;
    platform::Queue::main()->async([&] { done = true; });
    // ASSERT_TRUE needs a function returning void, and it leaves this helper only: the calling
    // test carries on with the failure recorded.
    ASSERT_TRUE(runUntil([&] { return done; }));
}

// Each failure appends to both vectors in one call, so the same index in failures and onMainThread
// describes the same report.
struct InterstitialListener : HRNInterstitialDelegate {
    std::vector<platform::Error> failures;
    int received = 0;
    std::vector<bool> onMainThread;
    void interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) override { ++received; }
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error& error) override {
        failures.push_back(error);
        onMainThread.push_back(platform::Queue::main()->isCurrent());
    }
};

struct VideoListener : HRNRewardBasedVideoAdDelegate {
    std::vector<platform::Error> failures;
    // Sampled inside the callback, so it shows what the delegate would see at that moment and not
    // the state after the load has wound up.
    std::vector<bool> readyWhenTold;
    std::vector<bool> onMainThread;
    void rewardBasedVideoAdDidFailToLoadWithError(const std::shared_ptr<HRNRewardBasedVideoAd>& ad,
                                                  const platform::Error& error) override {
        failures.push_back(error);
        readyWhenTold.push_back(ad->isReady());
        onMainThread.push_back(platform::Queue::main()->isCurrent());
    }
};

// Answers nothing.
struct SilentVideoDelegate : HRNRewardBasedVideoAdDelegate {};

}  // namespace

TEST(HRNInterstitial, KeepsItsAdUnitAndIsNotReadyBeforeALoad) {
    auto interstitial = HRNInterstitial::create("unit/1");
    EXPECT_EQ(interstitial->adUnitID(), "unit/1");
    EXPECT_FALSE(interstitial->isReady());
    // An interstitial built without create has an empty ad unit, not a missing one.
    EXPECT_EQ(HRNInterstitial().adUnitID(), "");
}

TEST(HRNInterstitial, LoadFailsLaterOnTheMainQueueWithANetworkError) {
    auto interstitial = HRNInterstitial::create("unit/1");
    auto listener = std::make_shared<InterstitialListener>();
    interstitial->setDelegate(listener);

    interstitial->loadRequest(HRNRequest::request());
    EXPECT_TRUE(listener->failures.empty());  // never from inside loadRequest

    // The wait ends at the first failure. The drain after it gives a duplicate report the chance
    // to arrive before the count is compared, and the count is asserted because the next lines
    // read element 0.
    ASSERT_TRUE(runUntil([&] { return !listener->failures.empty(); }));
    drainMainQueue();
    ASSERT_EQ(listener->failures.size(), 1u);
    EXPECT_EQ(listener->failures[0].domain, kHRNErrorDomain);
    EXPECT_EQ(listener->failures[0].code, kHRNErrorNetworkError);
    EXPECT_EQ(listener->failures[0].localizedDescription(), kNetworkError);
    EXPECT_TRUE(listener->onMainThread[0]);
    EXPECT_EQ(listener->received, 0);
    EXPECT_FALSE(interstitial->isReady());

    // A failed load leaves the interstitial usable for another load.
    interstitial->loadRequest(nullptr);
    // The listener is not cleared, so 2 means one more report. It also shows that a null request
    // ends in a failure callback like any other load here.
    ASSERT_TRUE(runUntil([&] { return listener->failures.size() == 2; }));
}

TEST(HRNInterstitial, PresentWhenNotReadyOnlyLogs) {
    platform::LogCapture capture;
    auto interstitial = HRNInterstitial::create("unit/1");
    auto listener = std::make_shared<InterstitialListener>();
    interstitial->setDelegate(listener);
    interstitial->presentFromRootViewController(nullptr);
    // The log line is waited for because it need not be written by the time present returns.
    // Draining afterwards lets a stray delegate call show up before the list is checked for being
    // empty.
    ASSERT_TRUE(runUntil(
        [&] { return capture.contains("<Heron> Cannot present interstitial. It is not ready."); }));
    drainMainQueue();
    EXPECT_TRUE(listener->failures.empty());
    EXPECT_FALSE(interstitial->isReady());
}

TEST(HRNInterstitial, GoneDelegateOrGoneInterstitialIsNotCalled) {
    auto listener = std::make_shared<InterstitialListener>();
    auto interstitial = HRNInterstitial::create("unit/1");
    interstitial->setDelegate(listener);
    interstitial->loadRequest(HRNRequest::request());
    // This drops the sole reference before the main loop has run. The listener stays alive, so its
    // empty list at the end shows that the load ended and not merely that its delegate was gone.
    interstitial.reset();  // the load dies with its interstitial

    auto other = HRNInterstitial::create("unit/2");
    {
        auto shortLived = std::make_shared<InterstitialListener>();
        other->setDelegate(shortLived);
    }
    // The delegate has already been destroyed here, since setDelegate does not keep it alive. The
    // load must cope with finding nobody to tell.
    other->loadRequest(HRNRequest::request());
    drainMainQueue();
    drainMainQueue();
    EXPECT_TRUE(listener->failures.empty());
    EXPECT_FALSE(other->delegate());
}

TEST(HRNRewardBasedVideoAd, IsOneSharedObject) {
    EXPECT_TRUE(HRNRewardBasedVideoAd::sharedInstance());
    // Compares the pointers, not the contents. As the object is shared, its state passes from one
    // test to the next, which is why the tests below install their own delegate and let their
    // loads finish.
    EXPECT_EQ(HRNRewardBasedVideoAd::sharedInstance(), HRNRewardBasedVideoAd::sharedInstance());
    EXPECT_FALSE(HRNRewardBasedVideoAd::sharedInstance()->isReady());
}

TEST(HRNRewardBasedVideoAd, LoadFailsLaterOnTheMainQueueWithANetworkError) {
    auto video = HRNRewardBasedVideoAd::sharedInstance();
    auto listener = std::make_shared<VideoListener>();
    video->setDelegate(listener);

    video->loadRequestWithAdUnitID(HRNRequest::request(), "unit/video");
    EXPECT_TRUE(listener->failures.empty());
    ASSERT_TRUE(runUntil([&] { return !listener->failures.empty(); }));
    drainMainQueue();
    ASSERT_EQ(listener->failures.size(), 1u);
    EXPECT_EQ(listener->failures[0].domain, kHRNErrorDomain);
    // The rewarded video is held to the literal code 2 and its own text, in the same domain as the
    // interstitial's error.
    EXPECT_EQ(listener->failures[0].code, 2);
    EXPECT_EQ(listener->failures[0].localizedDescription(), "No network connection.");
    EXPECT_TRUE(listener->onMainThread[0]);
    EXPECT_FALSE(listener->readyWhenTold[0]);
    EXPECT_FALSE(video->isReady());

    // The load is over: the next one is accepted, not ignored.
    platform::LogCapture capture;
    // The log capture starts after the first load, so what it holds can come from this second one
    // only.
    video->loadRequestWithAdUnitID(HRNRequest::request(), "unit/video");
    ASSERT_TRUE(runUntil([&] { return listener->failures.size() == 2; }));
    EXPECT_FALSE(capture.contains(kIgnoring));
}

TEST(HRNRewardBasedVideoAd, ASecondLoadWhileOneRunsIsIgnoredWithALogLine) {
    platform::LogCapture capture;
    auto video = HRNRewardBasedVideoAd::sharedInstance();
    auto listener = std::make_shared<VideoListener>();
    video->setDelegate(listener);

    video->loadRequestWithAdUnitID(HRNRequest::request(), "unit/a");
    // The main loop has not turned since the first call, so that load is still running when this
    // one arrives.
    video->loadRequestWithAdUnitID(HRNRequest::request(), "unit/b");
    ASSERT_TRUE(runUntil([&] { return capture.contains("<Heron> " + kIgnoring); }));
    ASSERT_TRUE(runUntil([&] { return !listener->failures.empty(); }));
    drainMainQueue();
    drainMainQueue();
    EXPECT_EQ(listener->failures.size(), 1u);  // only the running load is reported
}

TEST(HRNRewardBasedVideoAd, PresentDoesNothingWhenNotReadyOrLoading) {
    platform::LogCapture capture;
    auto video = HRNRewardBasedVideoAd::sharedInstance();
    auto listener = std::make_shared<VideoListener>();
    video->setDelegate(listener);

    video->presentFromRootViewController(nullptr);  // before any load
    EXPECT_FALSE(video->isReady());

    video->loadRequestWithAdUnitID(HRNRequest::request(), "unit/video");
    video->presentFromRootViewController(nullptr);  // during the load
    // The loop turns for the first time here, so the present call above it really falls within the
    // load.
    ASSERT_TRUE(runUntil([&] { return !listener->failures.empty(); }));
    video->presentFromRootViewController(nullptr);  // after a failed load
    drainMainQueue();
    EXPECT_FALSE(video->isReady());
    EXPECT_EQ(listener->failures.size(), 1u);
    // The interstitial logs a line when it is not ready; the rewarded video stays silent in all
    // three situations.
    EXPECT_TRUE(capture.lines().empty());  // nothing is logged
}

TEST(HRNRewardBasedVideoAd, DelegateThatDoesNotAnswerOrWentAwayIsNotCalled) {
    auto video = HRNRewardBasedVideoAd::sharedInstance();

    auto silent = std::make_shared<SilentVideoDelegate>();
    video->setDelegate(silent);
    video->loadRequestWithAdUnitID(HRNRequest::request(), "unit/video");
    // With no callback to wait for, two drains stand in: one for the blocks queued by the load,
    // one for those that they queue in turn.
    drainMainQueue();
    drainMainQueue();
    EXPECT_FALSE(video->isReady());

    auto listener = std::make_shared<VideoListener>();
    video->setDelegate(listener);
    video->loadRequestWithAdUnitID(HRNRequest::request(), "unit/video");  // accepted: idle again
    // Drops the last strong reference while the load is under way, so the failure finds no
    // delegate.
    listener.reset();
    drainMainQueue();
    drainMainQueue();
    EXPECT_FALSE(video->delegate());

    // And the object is idle again after both.
    auto last = std::make_shared<VideoListener>();
    video->setDelegate(last);
    video->loadRequestWithAdUnitID(HRNRequest::request(), "unit/video");
    // Had an earlier load been left open, this one would be ignored, no failure would come and the
    // wait would run out.
    ASSERT_TRUE(runUntil([&] { return last->failures.size() == 1; }));
}

TEST(HRNRewardBasedVideoAd, AnOwnAdWithoutItsPageOrItsBaseIsRefusedAsAnInvalidAnswer) {
    // One ad to hand over: its type, its page, whether it gets a base URL, and the error text
    // expected for it.
    struct Case {
        int64_t type;
        const char* html;
        bool base;
        const char* message;
    };
    // The HTML type with its page or its base missing gives the longer message. Another type gives
    // the shorter one even when both are present, as the third case shows, so the type decides
    // first.
    for (const Case c :
         {Case{kHRNAdResponseTypeHTML, "<p>ad</p>", false, "Invalid ad response received."},
          Case{kHRNAdResponseTypeHTML, "", true, "Invalid ad response received."},
          Case{kHRNAdResponseTypeNative, "<p>ad</p>", true, "Invalid ad response."},
          Case{kHRNAdResponseTypeInvalid, "", false, "Invalid ad response."}}) {
        auto video = HRNRewardBasedVideoAd::sharedInstance();
        // The video object is the same in each round; a new listener per round lets the count of 1
        // refer to this case alone.
        auto listener = std::make_shared<VideoListener>();
        video->setDelegate(listener);
        auto ad = std::make_shared<HRNAd>();
        ad->setResponseType(c.type);
        ad->setAdHTML(c.html);
        if (c.base) ad->setAdBaseURL(platform::net::URL::parse("https://127.0.0.1/ad"));
        // Hands over a finished ad directly, without a request, so the failure cannot come from
        // the network.
        video->loadAd(ad);
        drainMainQueue();
        ASSERT_EQ(listener->failures.size(), 1u) << c.message;
        // A refused answer is reported in the internal domain, unlike the failed loads above.
        EXPECT_EQ(listener->failures[0].domain, kHRNInternalErrorDomain);
        EXPECT_EQ(listener->failures[0].code, kHRNErrorInternalError);
        EXPECT_EQ(listener->failures[0].localizedDescription(), c.message);
        EXPECT_FALSE(video->isReady());
        EXPECT_FALSE(video->interstitial()) << c.message;  // nothing was asked of the server
    }
}
