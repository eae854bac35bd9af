/*
 * Drives the tracker against a local ad server and compares the recorded delegate calls with an
 * exact list, so a duplicate or stray call fails a test as surely as a missing one. The usual path
 * is to serve a route, track it, wait for hasTracked, then let the run loop turn a little longer.
 * The clock is virtual, so long delays and the background time limit pass by advancing it. The
 * last test covers the collection that owns several trackers.
 */
#include "ads/pipeline/HRNClickTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/foundation/HRNClickTrackerCollection.h"
#include "peers/adserver/AdServer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Application.h"

namespace {

using peers::AdServer;
using peers::AdServerResponse;
using platform::net::URL;

URL urlClickTracker(const std::string& text) {
    return *URL::parse(text);
}

// Writes each call as one line of text, with "<nil>" for an absent URL or error, so that order,
// number and content are compared at once.
class ClickTrackerRecorder : public HRNClickTrackerDelegate {
  public:
    void trackerDidRedirect(HRNClickTracker&, const std::optional<URL>& finalURL) override {
        events.push_back("redirect " + (finalURL ? finalURL->absoluteString() : "<nil>"));
    }
    void trackerDidFailWithError(HRNClickTracker&,
                                 const std::optional<platform::Error>& error) override {
        events.push_back("fail " + (error ? std::to_string(error->code) : std::string("<nil>")));
    }
    std::vector<std::string> events;
};

class HRNClickTrackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        // Port 0 asks the system for a free port; the returned one must be positive before any URL
        // is built from it.
        ASSERT_GT(server_.start(0), 0);
        tracker_->setDelegate(recorder_);
    }
    bool track(const std::string& path) {
        tracker_->trackURL(urlClickTracker(server_.URLString(path)));
        // trackURL clears hasTracked before it starts, so an earlier ping cannot satisfy this
        // wait.
        return platform::RunLoop::main().runUntil([&] { return tracker_->hasTracked(); }, 20);
    }
    void settle() {
        // The condition is never true, so the loop runs for the whole 0.3 and a late second
        // callback has time to show up.
        platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    }

    AdServer server_;
    // The tracker holds its delegate weakly; this member is what keeps the recorder alive.
    std::shared_ptr<ClickTrackerRecorder> recorder_ = std::make_shared<ClickTrackerRecorder>();
    std::shared_ptr<HRNClickTracker> tracker_ = std::make_shared<HRNClickTracker>();
};

TEST_F(HRNClickTrackerTest, PingThroughHttpRedirectsReportsTheFinalURLOnce) {
    server_.serve("/aclk", AdServerResponse::redirectTo(server_.URLString("/landing")));
    server_.serve("/landing", AdServerResponse{});
    ASSERT_TRUE(track("/aclk?id=1"));
    settle();
    EXPECT_EQ(recorder_->events,
              (std::vector<std::string>{"redirect " + server_.URLString("/landing")}));
    EXPECT_EQ(server_.requestCount("/landing"), 1u);
}

TEST_F(HRNClickTrackerTest, RedirectToAnotherSchemeEndsThePingWithoutFailure) {
    server_.serve("/aclk", AdServerResponse::redirectTo("qenapp://open?item=3"));
    ASSERT_TRUE(track("/aclk"));
    settle();
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"redirect qenapp://open?item=3"}));
}

TEST_F(HRNClickTrackerTest, FailuresAreReportedOnce) {
    server_.serve("/aclk", AdServerResponse::failure(503));
    ASSERT_TRUE(track("/aclk"));
    // Built while the server still runs, then used after the stop to get a connection failure.
    const std::string dead = server_.URLString("/aclk");
    server_.stop();
    tracker_->trackURL(urlClickTracker(dead));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return tracker_->hasTracked(); }, 20));
    settle();
    // An answered 503 is a failure without an error object, while the stopped server yields an
    // error with code -1004.
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"fail <nil>", "fail -1004"}));
}

TEST_F(HRNClickTrackerTest, SecondTrackAbandonsTheFirstSilently) {
    AdServerResponse slow;
    slow.delay = 5;
    server_.serve("/slow", slow);
    server_.serve("/fast", AdServerResponse{});
    tracker_->trackURL(urlClickTracker(server_.URLString("/slow")));
    // Waits until the slow request has reached the server, so the next track abandons a ping truly
    // in flight.
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return server_.requestCount("/slow") == 1; }, 20));
    ASSERT_TRUE(track("/fast"));
    // Moves past the 5-second delay of the slow answer, which would add a second event if it still
    // had a listener.
    platform::Clock::advance(6);
    settle();
    EXPECT_EQ(recorder_->events,
              (std::vector<std::string>{"redirect " + server_.URLString("/fast")}));

    tracker_->reset();
    EXPECT_FALSE(tracker_->hasTracked());
    // The count stays at 1: a track without a URL reports neither success nor failure.
    tracker_->trackURL(std::nullopt);
    settle();
    EXPECT_EQ(recorder_->events.size(), 1u);
}

TEST_F(HRNClickTrackerTest, APingHoldsABackgroundTaskAndIsForgottenWhenItsTimeRunsOut) {
    auto& app = platform::ui::Application::shared();
    // The path has no route of its own here; the test needs only that the ping finishes, with
    // either outcome.
    ASSERT_TRUE(track("/done"));
    EXPECT_EQ(app.openBackgroundTaskCount(), 0u);  // ended with the ping

    AdServerResponse held;
    held.delay = 1000;  // answered long after the background time ran out
    server_.serve("/held", held);
    tracker_->trackURL(urlClickTracker(server_.URLString("/held")));
    // The task is opened inside trackURL itself, so it counts before the run loop turns.
    EXPECT_EQ(app.openBackgroundTaskCount(), 1u);
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return server_.requestCount("/held") == 1; }, 20));
    // The first ping has already left an event, so the check compares with this count and not with
    // zero.
    const size_t before = recorder_->events.size();
    app.setState(platform::ui::ApplicationState::Background);
    platform::Clock::advance(platform::ui::kBackgroundTaskTimeAllowed);
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return app.openBackgroundTaskCount() == 0; }, 20));
    EXPECT_FALSE(tracker_->hasTracked());  // reset by the expiry
    platform::Clock::advance(1000);
    settle();
    EXPECT_EQ(recorder_->events.size(), before);  // the late answer reaches no one
    // The application object is shared, so its state is put back for the tests that follow.
    app.setState(platform::ui::ApplicationState::Active);
}

TEST_F(HRNClickTrackerTest, CollectionDropsTrackersThatSucceededOrFailed) {
    server_.serve("/ok", AdServerResponse{});
    server_.serve("/bad", AdServerResponse::failure(404));
    server_.serve("/app", AdServerResponse::redirectTo("market://details"));
    auto collection = std::make_shared<HRNClickTrackerCollection>();
    // Of the five elements, the number and the text that is no URL produce no tracker, which
    // leaves three.
    collection->trackURLsCacheEnabled(
        platform::Array{server_.URLString("/ok"), int64_t(5), server_.URLString("/bad"),
                        std::string("not a url"), server_.URLString("/app")},
        false);
    collection->trackURL(std::nullopt);
    // Checked before the run loop turns, so no outcome has had a chance to remove a tracker yet.
    EXPECT_EQ(collection->trackers().size(), 3u);
    // Empties only if all three outcomes remove their tracker: a plain answer, a 404 and a
    // redirect to an app link.
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return collection->trackers().empty(); }, 20));
    EXPECT_EQ(server_.requestCount("/ok"), 1u);
    EXPECT_EQ(server_.requestCount("/bad"), 1u);
    EXPECT_EQ(server_.requestCount("/app"), 1u);
}

}  // namespace
