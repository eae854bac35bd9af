/*
 * Checks the shared application's callback order, URL routing, window list and background task
 * expiry. The recording delegate and the notification observers append to one journal, so
 * comparing a single vector checks both what was sent and how delegate calls and notifications
 * interleave. The expiry test runs on a virtual clock and pumps the main run loop by hand, since
 * expiry arrives through the main queue. The URL and window tests must start with no delegate and
 * no key window; the fixture itself handles only the journal and its observers.
 */
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

std::vector<std::string> journal;
std::vector<NotificationCenter::Token> journalObservers;

// Leaves didReceiveMemoryWarning and both URL operations at their defaults. The launch entry also
// records the state seen from inside the callback, which a check after launch returns could not
// show, as the app is Active by then.
class ApplicationRecordingDelegate : public ApplicationDelegate {
  public:
    bool didFinishLaunching(const Dictionary& options) override {
        journal.push_back(
            std::string("delegate launch, inactive ") +
            (Application::shared().state() == ApplicationState::Inactive ? "yes" : "no") +
            ", options " + std::to_string(options.size()));
        return true;
    }
    void didBecomeActive() override { journal.push_back("delegate active"); }
    void willResignActive() override { journal.push_back("delegate resign"); }
    void didEnterBackground() override { journal.push_back("delegate background"); }
    void willEnterForeground() override { journal.push_back("delegate foreground"); }
    void willTerminate() override { journal.push_back("delegate terminate"); }
};

// Observes only notifications sent by the shared application. The tokens are kept so that TearDown
// can remove the observers; left in place, they would go on writing to the journal in later tests.
void observeAll() {
    const char* names[] = {
        kApplicationDidFinishLaunchingNotification,      kApplicationDidBecomeActiveNotification,
        kApplicationWillResignActiveNotification,        kApplicationDidEnterBackgroundNotification,
        kApplicationWillEnterForegroundNotification,     kApplicationWillTerminateNotification,
        kApplicationDidReceiveMemoryWarningNotification,
    };
    for (const char* name : names) {
        journalObservers.push_back(NotificationCenter::defaultCenter().addObserver(
            name, &Application::shared(),
            [](const Notification& n) { journal.push_back("note " + n.name); }));
    }
}

// Each test starts with an empty journal and removes the observers it added, as the tests share
// the application and its notification centre.
class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override { journal.clear(); }
    void TearDown() override {
        for (auto token : journalObservers)
            NotificationCenter::defaultCenter().removeObserver(token);
        journalObservers.clear();
    }
};

TEST_F(ApplicationTest, LaunchCallsTheDelegateThenPostsThenBecomesActive) {
    // Must come before launch, which posts synchronously: observers added afterwards would miss
    // both notes.
    observeAll();
    Dictionary options{{"url", Value("qen://x")}};
    EXPECT_TRUE(
        Application::shared().launch(std::make_shared<ApplicationRecordingDelegate>(), options));
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "delegate launch, inactive yes, options 1",
                           "note ApplicationDidFinishLaunchingNotification",
                           "delegate active",
                           "note ApplicationDidBecomeActiveNotification",
                       }));
    EXPECT_EQ(Application::shared().state(), ApplicationState::Active);
}

TEST_F(ApplicationTest, StateChangesWalkThroughInactive) {
    Application::shared().launch(std::make_shared<ApplicationRecordingDelegate>());
    observeAll();
    struct Case {
        ApplicationState to;
        std::vector<std::string> expected;
    };
    // The rows form a chain, each starting from the state the row above left, so reordering them
    // changes what is expected. The first starts from Active after launch and crosses two edges.
    // The second asks for the state already held and expects silence. The last two cross one edge
    // each, and the final one shows that Active reached from Inactive brings no foreground call.
    const Case cases[] = {
        {ApplicationState::Background,
         {"delegate resign", "note ApplicationWillResignActiveNotification", "delegate background",
          "note ApplicationDidEnterBackgroundNotification"}},
        {ApplicationState::Background, {}},
        {ApplicationState::Active,
         {"delegate foreground", "note ApplicationWillEnterForegroundNotification",
          "delegate active", "note ApplicationDidBecomeActiveNotification"}},
        {ApplicationState::Inactive,
         {"delegate resign", "note ApplicationWillResignActiveNotification"}},
        {ApplicationState::Active,
         {"delegate active", "note ApplicationDidBecomeActiveNotification"}},
    };
    for (const auto& c : cases) {
        // Also drops the delegate entries written by the launch above, before the first row is
        // compared.
        journal.clear();
        Application::shared().setState(c.to);
        EXPECT_EQ(journal, c.expected) << static_cast<int>(c.to);
        EXPECT_EQ(Application::shared().state(), c.to);
    }

    journal.clear();
    Application::shared().terminate();
    Application::shared().receiveMemoryWarning();  // not answered: only the notification
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "delegate terminate", "note ApplicationWillTerminateNotification",
                           "note ApplicationDidReceiveMemoryWarningNotification"}));
}

TEST_F(ApplicationTest, OpenURLTriesTheLongFormThenTheShortOne) {
    struct Short : ApplicationDelegate {
        std::optional<bool> handleOpenURL(const std::string& url) override {
            return url == "tern://ok";
        }
    };
    // Inherits the short form too, so both operations can answer and the tests below can tell
    // which one was used.
    struct Long : Short {
        std::optional<bool> openURL(const std::string&,
                                    const std::string& source,
                                    const Value&) override {
            return source == "com.tern.app";
        }
    };
    auto& app = Application::shared();
    EXPECT_FALSE(app.deliverOpenURL("tern://ok", "x"));  // no delegate
    app.setDelegate(std::make_shared<ApplicationDelegate>());
    EXPECT_FALSE(app.deliverOpenURL("tern://ok", "x"));  // answers neither
    app.setDelegate(std::make_shared<Short>());
    EXPECT_TRUE(app.deliverOpenURL("tern://ok", "x"));
    EXPECT_FALSE(app.deliverOpenURL("tern://no", "x"));
    app.setDelegate(std::make_shared<Long>());
    // The short form would say false for this URL, so true can only come from the long form. The
    // next check is the reverse: the short form would accept the URL, yet the long form's false is
    // returned.
    EXPECT_TRUE(app.deliverOpenURL("tern://no", "com.tern.app"));
    EXPECT_FALSE(app.deliverOpenURL("tern://ok", "x"));  // the long form's answer stands
}

TEST_F(ApplicationTest, KeyWindowIsTheLastMadeKey) {
    auto& app = Application::shared();
    EXPECT_EQ(app.keyWindow(), nullptr);
    auto main = std::make_shared<Window>();
    EXPECT_TRUE(main->isHidden());
    main->makeKeyAndVisible();
    EXPECT_FALSE(main->isHidden());
    auto overlay = std::make_shared<Window>();
    overlay->makeKeyAndVisible();
    EXPECT_TRUE(overlay->isKeyWindow());
    EXPECT_FALSE(main->isKeyWindow());
    // Making the first window key a second time changes keyWindow but not the order of windows,
    // which still lists it before the overlay.
    main->makeKeyAndVisible();
    EXPECT_EQ(app.keyWindow(), main);
    EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{main, overlay}));
    // The application holds only weak references, so dropping this one destroys the overlay and
    // windows leaves it out.
    overlay.reset();
    EXPECT_EQ(app.windows(), std::vector<std::shared_ptr<Window>>{main});
}

TEST_F(ApplicationTest, BackgroundTasksExpireAfterTheAllowedTimeInTheBackgroundOnly) {
    platform::Clock::useVirtual();
    auto& app = platform::ui::Application::shared();
    app.setState(platform::ui::ApplicationState::Active);
    std::vector<std::string> expired;
    const auto ended =
        app.beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("ended"); });
    // Declared first and captured by reference, because the identifier is known only once the call
    // below returns, while the handler needs it much later.
    platform::ui::BackgroundTaskIdentifier selfEnding = 0;
    selfEnding = app.beginBackgroundTaskWithExpirationHandler([&] {
        expired.push_back("self");
        app.endBackgroundTask(selfEnding);
    });
    // The three tasks cover the ways to end: by the caller before expiry, by the handler itself,
    // and by expireBackgroundTasks after a handler that does not end its task.
    const auto kept =
        app.beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("kept"); });
    EXPECT_NE(ended, platform::ui::kBackgroundTaskInvalid);
    EXPECT_EQ(app.openBackgroundTaskCount(), 3u);
    app.endBackgroundTask(ended);
    app.endBackgroundTask(ended);  // twice: nothing
    app.endBackgroundTask(platform::ui::kBackgroundTaskInvalid);
    EXPECT_GT(app.backgroundTimeRemaining(), 1e9);  // unlimited in the foreground

    // A short stay in the background that ends before the time is up expires nothing, even
    // when the time of that stay passes later.
    // Runs what the main queue holds now, without moving the virtual clock.
    const auto drainMainQueue = [] {
        bool ran = false;
        // The marker is queued behind the work already waiting, so once it has run, an expiry that
        // was due has had its turn. Without this the check for no expired tasks could pass too
        // early.
        platform::Queue::main()->async([&ran] { ran = true; });
        platform::RunLoop::main().runUntil([&ran] { return ran; }, 5);
    };
    app.setState(platform::ui::ApplicationState::Background);
    platform::Clock::advance(100);
    EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), platform::ui::kBackgroundTaskTimeAllowed - 100);
    app.setState(platform::ui::ApplicationState::Active);
    // Now 200 seconds after the first stay began, past its 180 second timer. The entry counter
    // still matches, as no second stay has begun, so it is the negative start time that voids the
    // expiry.
    platform::Clock::advance(100);
    drainMainQueue();
    EXPECT_TRUE(expired.empty());

    // A full stay: every open task's handler runs once on the main queue and the tasks end.
    app.setState(platform::ui::ApplicationState::Background);
    platform::Clock::advance(platform::ui::kBackgroundTaskTimeAllowed);
    platform::RunLoop::main().runUntil([&] { return expired.size() == 2; }, 5);
    // Handlers run in identifier order, which is the order the tasks were begun; the task ended by
    // the caller is absent.
    EXPECT_EQ(expired, (std::vector<std::string>{"self", "kept"}));
    EXPECT_EQ(app.openBackgroundTaskCount(), 0u);
    // The app is still in the background, so the answer is 180 - 180 = 0 and not the unlimited
    // value.
    EXPECT_EQ(app.backgroundTimeRemaining(), 0);
    app.endBackgroundTask(kept);  // already ended: nothing
}

}  // namespace
}  // namespace platform::ui
