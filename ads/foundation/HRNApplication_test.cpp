/*
 * Drives the application singleton through launch, returns to the foreground, ad requests and
 * clicks, and checks what it sends and counts. Settings written to the user defaults point the
 * foreground ping at a local ad server, and the tests spin the main run loop until the server or
 * the application shows the awaited state. The clock is virtual, so delays and time stamps are
 * compared exactly. Several expectations, such as a first sequence number or a first viewability
 * ID of 1, hold only while nothing has used the singleton before.
 */
#include "ads/foundation/HRNApplication.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ads/formats/HRNAd.h"
#include "ads/formats/purchase/HRNInAppPurchaseTransactionReporter.h"
#include "ads/formats/HRNMobileAds.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNApplicationContentHashing.h"
#include "ads/foundation/HRNCrashReporter.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNPinger.h"
#include "ads/foundation/HRNRegisterClasses.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNStringAdditions.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/pipeline/HRNMRAIDInterceptor.h"
#include "ads/pipeline/HRNRequest.h"
#include "peers/adserver/AdServer.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

using peers::AdServer;
using peers::AdServerResponse;
using platform::ui::Application;
using platform::ui::ApplicationState;

constexpr double kApplicationCap = 20;  // real seconds; only a cap

// False when the cap ran out before `done` held, so callers wrap it in ASSERT_TRUE or EXPECT_TRUE
// to turn a hang into a failure.
bool spinApplication(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, kApplicationCap);
}

// Runs the main loop until `seconds` of virtual time have passed and the work due by then is
// done (the clock does not move while a request is waiting for the peer).
void runForApplication(double seconds) {
    bool reached = false;
    platform::Queue::main()->after(seconds, [&] { reached = true; });
    EXPECT_TRUE(spinApplication([&] { return reached; }));
}

// The value keeps the type it is given, so a test can store a number as text or as a number and
// check that both are read.
void setSettingApplication(const std::string& name, platform::Value value) {
    platform::UserDefaults::standard().set(HRNSettingKey(name), std::move(value));
}

// The parser takes a whole URL, so the query is hung on a dummy one. A value that is not text
// becomes "?", which makes a comparison fail visibly instead of losing the key. "id=wfocus&app=1"
// gives id → "wfocus" and app → "1".
std::map<std::string, std::string> queryOf(const std::string& query) {
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : hrn_dictionaryFromQueryParametersAndConvertKeysToLowercase(
             *platform::net::URL::parse("http://x/?" + query), false))
        result[key] = value.string() ? *value.string() : "?";
    return result;
}

// Records the order in which the application's launch reached its delegate and the SDK.
class LaunchDelegate : public platform::ui::ApplicationDelegate {
  public:
    bool didFinishLaunching(const platform::Dictionary&) override {
        sdkStartedDuringLaunch = HRNApplication::sharedInstance()->earlyActivitiesRan();
        return true;
    }
    // Starts as true so that the test's EXPECT_FALSE holds only if the launch callback really ran
    // and overwrote it.
    bool sdkStartedDuringLaunch = true;
};

// Each test gets its own fixture and so its own server, which is why request counts start from 0.
class HRNApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        // A fatal failure here keeps the test body from running; the ping URL cannot be built
        // without a started server.
        ASSERT_GT(server_.start(0), 0);
        server_.serve("/fp", AdServerResponse{});
    }

    // Stores a ping URL whose "@name@" marks are to be filled in at sending; "@nothing@" is there
    // as a name that has no value. Without a delay the setting is left untouched, so the default
    // applies.
    void enablePing(std::optional<platform::Value> delay) {
        setSettingApplication("foreground_ping_enabled", platform::Value("YES"));
        setSettingApplication(
            "foreground_ping_url",
            platform::Value(server_.URLString(
                "/fp?ts=@ts@&lat=@lat@&id=@id@&app=@app@&pkg=@package_name@&rdid=@rdid@"
                "&ms=@ms@&gone=@nothing@")));
        if (delay) setSettingApplication("foreground_ping_delay", *delay);
    }

    // Background, then back to the foreground: the application's own notifications.
    void returnToForeground() {
        Application::shared().setState(ApplicationState::Background);
        Application::shared().setState(ApplicationState::Active);
    }

    AdServer server_;
};

TEST_F(HRNApplicationTest, StartsAtLaunchAndSendsTheForegroundPing) {
    enablePing(std::nullopt);  // the delay defaults to 10 s
    HRNRegisterClasses();
    auto delegate = std::make_shared<LaunchDelegate>();
    const double launch = platform::Clock::now();
    // Two clocks are read: `launch` measures how long the ping took, `wallLaunch` is what its "ts"
    // parameter is compared with.
    const double wallLaunch = platform::Clock::wallNow();
    Application::shared().launch(delegate);
    auto application = HRNApplication::sharedInstance();
    // The launch notification is only observed: the start-up runs at the next turn.
    EXPECT_FALSE(delegate->sdkStartedDuringLaunch);
    EXPECT_FALSE(application->earlyActivitiesRan());
    ASSERT_TRUE(spinApplication([&] { return application->earlyActivitiesRan(); }));
    EXPECT_TRUE(application->appFinishedLaunching());
    EXPECT_TRUE(HRNMRAIDInterceptor::isAllowed());
    EXPECT_TRUE(HRNPinger::sharedInstance()->scheduler());
    EXPECT_TRUE(HRNInAppPurchaseTransactionReporter::sharedInstance()->reportingEnabled());
    EXPECT_TRUE(HRNCrashReporter::sharedInstance()->reportingEnabled());
    // Switched off only after reporting was seen to be on, so the false below is the effect of
    // this call and not of a start-up that never enabled it.
    HRNMobileAds::disableSDKCrashReporting();  // the publisher's switch, after start-up
    EXPECT_FALSE(HRNCrashReporter::sharedInstance()->reportingEnabled());
    EXPECT_EQ(HRNDevice::sharedInstance()->deviceModel(), "iPhone");  // static facts cached
    EXPECT_FALSE(HRNApplicationContentHashing::sharedInstance()->isRunning());  // not asked for
    // The start-up has run but the 10 s delay has not passed, so the ping must still be waiting.
    EXPECT_EQ(server_.requestCount("/fp"), 0u);

    // A slot or request class starting the SDK later changes nothing: one ping.
    application->runEarlyActivities();
    ASSERT_TRUE(spinApplication([&] { return server_.requestCount("/fp") == 1; }));
    const peers::AdServerRequest ping = server_.requests("/fp").front();
    // Exactly the default delay, since virtual time advances to the moment the ping is due.
    EXPECT_EQ(ping.receivedAt - launch, 10);
    std::map<std::string, std::string> query = queryOf(*ping.query);
    EXPECT_EQ(query["id"], "wfocus");
    EXPECT_EQ(query["app"], "1");
    EXPECT_EQ(query["lat"], "0");
    EXPECT_EQ(query["pkg"], application->mainBundleIdentifier());
    EXPECT_EQ(query["rdid"], platform::device::advertisingIdentifier());
    // The stamp is the wall time of the launch cut to whole seconds, not the time of sending,
    // which is 10 s later.
    EXPECT_EQ(query["ts"], std::to_string(static_cast<long>(wallLaunch)));
    EXPECT_FALSE(query["ms"].empty());
    // The unknown name must not reach the server as raw "@nothing@" text.
    EXPECT_EQ(query["gone"], "");
    EXPECT_EQ(ping.query->find("retry"), std::string::npos);

    // Filed for retry with "retry=1" until the ping succeeded.
    ASSERT_TRUE(spinApplication([] {
        // The group has to exist, which shows that the ping was filed, and be empty, which shows
        // that it was removed again. A missing group keeps the loop waiting.
        auto group = platform::UserDefaults::standard().dictionary("heron_fp");
        return group && group->empty();
    }));
    // Nothing signals that a second ping will not come, so the test lets far more than the 10 s
    // delay go by before counting again.
    runForApplication(60);  // nothing more is due
    EXPECT_EQ(server_.requestCount("/fp"), 1u);
}

TEST_F(HRNApplicationTest, TheFirstRequestStartsTheSDKBeforeLaunch) {
    auto application = HRNApplication::sharedInstance();
    EXPECT_FALSE(application->earlyActivitiesRan());
    // No spinning is needed before the next check because the start-up runs inside this call. It
    // sets only the early-activities flag; having finished launching is tracked separately.
    HRNRequest::request();  // on the main thread: at once
    EXPECT_TRUE(application->earlyActivitiesRan());
    EXPECT_FALSE(application->appFinishedLaunching());
    EXPECT_TRUE(HRNCrashReporter::sharedInstance()->reportingEnabled());
}

TEST_F(HRNApplicationTest, ContentHashingStartsWhenTheServerTurnsItOn) {
    // Must be stored before runEarlyActivities(), which decides there whether to start hashing.
    setSettingApplication("content_url_enabled", platform::Value("1"));
    auto application = HRNApplication::sharedInstance();
    application->runEarlyActivities();
    EXPECT_TRUE(HRNApplicationContentHashing::sharedInstance()->isRunning());
    EXPECT_EQ(application->fingerprintWithServedPenaltyDeduction(), std::nullopt);  // no screen yet
    // Stopping through the application acts on the shared hashing object, as the next check shows.
    application->stopContentHashing();
    EXPECT_FALSE(HRNApplicationContentHashing::sharedInstance()->isRunning());
}

TEST_F(HRNApplicationTest, ForegroundPingDelayAndItsAbsence) {
    auto application = HRNApplication::sharedInstance();
    struct Case {
        std::optional<platform::Value> delay;
        double expected;
    };
    enablePing(std::nullopt);
    // A negative delay falls back to the default of 10 s, and text is read as a number, so "2.5"
    // waits 2.5 s. Zero and unreadable text both send at once.
    const std::vector<Case> cases = {
        {platform::Value("-1"), 10}, {platform::Value("0"), 0},     {platform::Value("2.5"), 2.5},
        {platform::Value(4), 4},     {platform::Value("later"), 0},  // read as a number: 0
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(hrn_description(*c.delay));
        setSettingApplication("foreground_ping_delay", *c.delay);
        const double start = platform::Clock::now();
        returnToForeground();
        // The server's count grows over all cases, so each case waits for one more than were sent
        // before it and then looks at the newest request.
        ASSERT_TRUE(spinApplication([&] { return server_.requestCount("/fp") == sent + 1; }));
        EXPECT_EQ(server_.requests("/fp").back().receivedAt - start, c.expected);
        ++sent;
    }

    // Without a URL the ping is skipped; switched off it is not even scheduled.
    platform::UserDefaults::standard().remove(HRNSettingKey("foreground_ping_url"));
    returnToForeground();
    // Longer than any delay used above, the default included, so a ping still scheduled would have
    // arrived by now.
    runForApplication(20);
    EXPECT_EQ(server_.requestCount("/fp"), sent);
    // All these returns to the foreground sent pings without starting the SDK; the two are
    // independent.
    EXPECT_FALSE(application->earlyActivitiesRan());
}

TEST_F(HRNApplicationTest, CountersAndTheSequenceNumber) {
    auto application = HRNApplication::sharedInstance();
    const platform::Dictionary before = application->statistics()->dictionary();
    EXPECT_EQ(before.at("session_id"), platform::Value(application->currentSession().uniqueID()));
    // Starts at -1 so that the first request, which counts up before reporting, carries 0.
    EXPECT_EQ(before.at("preqs"), platform::Value(-1));
    EXPECT_EQ(application->currentSession().uniqueID().find_first_not_of("0123456789"),
              std::string::npos);
    EXPECT_EQ(application->timeSinceFirstAdRequestInMilliseconds(), 0u);

    const platform::Dictionary first = application->nextRequestStatisticsDictionaryForSlot(false);
    EXPECT_EQ(first.at("preqs"), platform::Value(0));
    EXPECT_EQ(first.at("seq_num"), platform::Value(1));
    // "basets" is the time of the first request and "currts" that of the present one, so they
    // agree only here; the second request keeps the base and is 1500 ms further on.
    EXPECT_EQ(first.at("basets"), first.at("currts"));
    platform::Clock::advance(1.5);
    EXPECT_EQ(application->timeSinceFirstAdRequestInMilliseconds(), 1500u);

    const platform::Dictionary second = application->nextRequestStatisticsDictionaryForSlot(false);
    EXPECT_EQ(second.at("preqs"), platform::Value(1));
    EXPECT_EQ(second.at("basets"), first.at("basets"));
    EXPECT_EQ(second.at("currts").asInteger() - first.at("currts").asInteger(), 1500);
    // Mediated requests have a "preqs" count of their own, which starts at 0 here, but share
    // "seq_num" with the others: 1, 2, then 3.
    const platform::Dictionary mediated = application->nextRequestStatisticsDictionaryForSlot(true);
    EXPECT_EQ(mediated.at("preqs"), platform::Value(0));
    EXPECT_EQ(mediated.at("seq_num"), platform::Value(3));

    // This number comes from a separate count: it is still "0" although "seq_num" has reached 3.
    EXPECT_EQ(application->nextSequenceNumberAsString(), "0");
    application->incrementTotalAdClickCount();
    const platform::Dictionary after = application->statistics()->dictionary();
    EXPECT_EQ(after.at("seq_num"), platform::Value(4));
    EXPECT_EQ(after.at("pclick"), platform::Value(1));

    HRNDevice::sharedInstance()->cacheStaticParameters();  // as start-up does
    const platform::Dictionary parameters = application->parameters();
    // The whole dictionary is compared, so an additional key fails the test just as a missing one
    // does.
    EXPECT_EQ(parameters, (platform::Dictionary{
                              {"appversion", platform::Value(application->version())},
                              {"bundleid", platform::Value(application->mainBundleIdentifier())},
                              {"osversion", platform::Value("8.4")},
                              {"rdid", platform::Value(platform::device::advertisingIdentifier())},
                              {"lat", platform::Value("0")},
                              {"sdkversion", platform::Value(HRNRequest::sdkVersion())},
                          }));
}

TEST_F(HRNApplicationTest, PendingAdStatisticsAndTheClickThatLeftTheApp) {
    auto application = HRNApplication::sharedInstance();
    auto clickedAd = std::make_shared<HRNAd>();
    auto unclickedAd = std::make_shared<HRNAd>();
    const std::shared_ptr<HRNStatisticDictionary>& clicked = clickedAd->statistics();
    const std::shared_ptr<HRNStatisticDictionary>& unclicked = unclickedAd->statistics();
    // As the delegate, the application hears of changes to these statistics and can collect the
    // changed sets for a later request.
    clicked->setDelegate(application);
    unclicked->setDelegate(application);
    // Stamps a click at 5 without notifying the application, so a set found there later can only
    // come from the return to the foreground.
    clicked->setObjectForKeyShouldNotifyDelegate(platform::Value(5), "tclickcurr", false);

    // Becoming active with no ad that left, or with one that never stamped a click, adds nothing.
    returnToForeground();
    application->willLeaveApplicationDueToClickOnAd(unclickedAd);
    returnToForeground();
    // Gives work queued by the return a chance to run; without this the checks for "nothing added"
    // could pass too early.
    runForApplication(0);
    EXPECT_FALSE(unclicked->objectForKeyedSubscript("tclick"));
    EXPECT_TRUE(application->pendingAdStatistics().empty());

    application->willLeaveApplicationDueToClickOnAd(clickedAd);
    platform::Clock::advance(2);
    // Read after the clock was advanced and just before the return, so it equals the time the
    // application stamps.
    const int64_t back = static_cast<int64_t>(HRNMonotonicMilliseconds());
    returnToForeground();
    ASSERT_TRUE(spinApplication([&] { return !application->adStatistics().empty(); }));
    // "tclick" is a list of pairs of click time and return time, here [[5, back]].
    EXPECT_EQ(clicked->objectForKeyedSubscript("tclick"),
              platform::Value(platform::Array{
                  platform::Value(platform::Array{platform::Value(5), platform::Value(back)})}));

    // Taken once, then empty; a set that was not sent comes back.
    HRNApplication::AdStatisticsSet taken = application->pendingAdStatistics();
    // The set holds the same dictionary object as the ad, and the unclicked ad's is not in it.
    EXPECT_EQ(taken, HRNApplication::AdStatisticsSet{clicked});
    EXPECT_TRUE(application->pendingAdStatistics().empty());
    application->didNotSendAdStatistics(taken);
    EXPECT_EQ(application->pendingAdStatistics(), taken);

    // Another return without a new click adds nothing.
    returnToForeground();
    runForApplication(0);
    // Pairs are appended, so a wrongly repeated stamp would show as a size of 2.
    EXPECT_EQ(clicked->objectForKeyedSubscript("tclick")->array()->size(), 1u);
}

TEST_F(HRNApplicationTest, ActiveAndBackgroundLoading) {
    auto application = HRNApplication::sharedInstance();
    Application::shared().setState(ApplicationState::Background);
    // Until launching has finished, the application counts as active whatever its state;
    // afterwards the state decides.
    EXPECT_TRUE(application->active());  // launching has not finished
    application->appDidFinishLaunching();
    EXPECT_FALSE(application->active());
    Application::shared().setState(ApplicationState::Active);
    EXPECT_TRUE(application->active());

    // Reloading in the background needs both the server's setting and the publisher's switch. The
    // checks go from neither, to the setting alone, to both.
    EXPECT_FALSE(application->backgroundReloadingEnabled());
    setSettingApplication("bg_reload_enabled", platform::Value("1"));
    EXPECT_FALSE(application->backgroundReloadingEnabled());
    HRNMobileAds::enableBackgroundAdLoading();
    EXPECT_TRUE(application->backgroundLoadingEnabled());
    EXPECT_TRUE(application->backgroundReloadingEnabled());
}

TEST(HRNApplicationIDs, ViewabilityIDsNeverRepeatAcrossThreads) {
    auto application = HRNApplication::sharedInstance();
    // Takes ID 1 first, so the threads below must share out 2 to 1001.
    EXPECT_EQ(application->nextViewabilityID(), 1u);
    std::vector<std::vector<uint64_t>> seen(4);
    std::vector<std::thread> threads;
    // Each thread writes to its own vector, and `seen` is not resized while they run, so the ID
    // counter is the only thing they contend for.
    for (auto& ids : seen)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                ids.push_back(application->nextViewabilityID());
        });
    // All threads must be finished before their vectors are read, and before `seen` goes out of
    // scope.
    for (auto& t : threads)
        t.join();
    std::set<uint64_t> all;
    for (const auto& ids : seen)
        all.insert(ids.begin(), ids.end());
    // Four threads taking 250 each make 1000. That many distinct values with a least of 2 and a
    // greatest of 1001 leave room for neither a duplicate nor a gap.
    EXPECT_EQ(all.size(), 1000u);
    EXPECT_EQ(*all.begin(), 2u);
    EXPECT_EQ(*all.rbegin(), 1001u);
}

}  // namespace
