/*
 * Exercises pings, the retry store and the timing of retry passes against a local AdServer on a
 * virtual clock. The fixture starts the server and notes the time; a test then scripts answers by
 * path, files or sends URLs, and turns the main run loop until the pinger has nothing in flight.
 * Results are judged from two sides, the requests the server saw and the groups left in the user
 * defaults. The restart test also runs this same program as a second process, which files a report
 * and exits before the first process delivers it.
 */
#include "ads/foundation/HRNPinger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ads/foundation/HRNScheduler.h"
#include "peers/adserver/AdServer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testing/TestSupport.h"

namespace {

using peers::AdServer;
using peers::AdServerResponse;
using platform::UserDefaults;

constexpr double kCap = 20;  // real seconds; only a cap
constexpr const char* kGroupKeys = "/heron/ads/retry_group_keys";

// Network answers arrive on the main operation queue, so the main loop has to turn for any ping to
// finish; blocking the test thread would stall them.
bool spinPinger(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, kCap);
}

// The retry group as stored: URL text -> remaining retries.
std::map<std::string, int64_t> storedGroup(const std::string& key) {
    // A group that does not exist and one that is empty both give an empty map, so tests that care
    // about the difference ask the user defaults directly.
    std::map<std::string, int64_t> entries;
    auto group = UserDefaults::standard().dictionary(key);
    if (!group) return entries;
    for (const auto& [url, entry] : *group) {
        const platform::Value* count = entry.find("/heron/ads/retry_count");
        // The value -100 marks an entry without a count, so it cannot pass for a real number of
        // retries.
        entries[url] = count ? count->asInteger() : -100;
    }
    return entries;
}

// The keys come in stored order, so comparing the result also checks the order of first use.
std::vector<std::string> groupKeys() {
    std::vector<std::string> keys;
    for (const auto& key : UserDefaults::standard().array(kGroupKeys).value_or(platform::Array{}))
        keys.push_back(key.asString());
    return keys;
}

platform::net::URL url(const std::string& text) {
    // The text must be a valid URL, since the result is dereferenced unchecked.
    return *platform::net::URL::parse(text);
}

class HRNPingerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The virtual clock is switched on before anything reads the time, so t0_ and the times
        // the server records are comparable and intervals of a minute cost no real waiting.
        platform::Clock::useVirtual();
        ASSERT_GT(server_.start(0), 0);
        t0_ = platform::Clock::now();
    }

    // Waits until the pinger has no ping in flight and the server saw `count` requests.
    bool settled(const std::string& path, size_t count) {
        auto pinger = HRNPinger::sharedInstance();
        // Waiting for at least count and then comparing for equality makes one request too many
        // fail at once instead of timing out. When the count was already reached, pingedURLs()
        // still waits behind a pass queued just before, so its effects are in when this returns.
        return spinPinger([&] {
                   return server_.requestCount(path) >= count && pinger->pingedURLs().empty();
               }) &&
               server_.requestCount(path) == count;
    }

    std::vector<double> requestTimes(const std::string& path) {
        std::vector<double> times;
        // Times are relative to the start of the test, so an expected value such as 60 reads as
        // seconds after setup.
        for (const auto& request : server_.requests(path))
            times.push_back(request.receivedAt - t0_);
        return times;
    }

    AdServer server_;
    double t0_ = 0;
};

// Runs one ping after another through both ends of the 2xx range, redirects, HTTP errors, a
// refused connection and texts that are no URL, and checks the completion's value and its queue.
TEST_F(HRNPingerTest, APingSucceedsOnlyForA2xxAnswer) {
    AdServerResponse noContent;
    noContent.status = 204;
    AdServerResponse edge;
    edge.status = 299;
    server_.serve("/ok", AdServerResponse{});
    server_.serve("/no-content", noContent);
    server_.serve("/edge", edge);
    server_.serve("/moved", AdServerResponse::redirectTo("/ok"));
    server_.serve("/gone", AdServerResponse::failure(404));
    server_.serve("/broken", AdServerResponse::failure(500));
    server_.serve("/not-modified", AdServerResponse::failure(304));

    AdServer closed;  // a port where nobody listens any more
    ASSERT_GT(closed.start(0), 0);
    const std::string refused = closed.URLString("/ping");
    // Starting the server first yields a real port number, and stopping it makes a connection to
    // that port fail at transport level rather than with a status.
    closed.stop();

    struct Case {
        std::string text;
        bool success;
    };
    const std::vector<Case> cases = {
        {server_.URLString("/ok?a=1"), true},
        {server_.URLString("/no-content"), true},
        {server_.URLString("/edge"), true},
        {server_.URLString("/moved"), true},  // the redirect is followed
        {server_.URLString("/gone"), false},
        {server_.URLString("/broken"), false},
        {server_.URLString("/not-modified"), false},
        {server_.URLString("/unscripted"), false},
        {refused, false},
        {"", false},
        {"http://bad host/", false},
    };
    // A queue of the test's own lets the completion prove that it runs on the queue it was given
    // and not on the main or the pinger's queue.
    auto queue = platform::Queue::serial("test.ping-completions");
    for (const auto& c : cases) {
        std::optional<bool> result;
        HRNPinger::sharedInstance()->pingURLStringQueueCompletionBlock(
            c.text, queue, [&, queue](bool success) {
                EXPECT_TRUE(queue->isCurrent());
                result = success;
            });
        ASSERT_TRUE(spinPinger([&] {
            bool done = false;
            // The completion writes result on this queue, so reading it there as well keeps the
            // two accesses from racing.
            queue->sync([&] { done = result.has_value(); });
            return done;
        })) << c.text;
        EXPECT_EQ(*result, c.success) << c.text;
    }
    // Each ping is one plain GET.
    const auto pings = server_.requests("/ok");
    ASSERT_EQ(pings.size(), 2u);  // once directly, once after the redirect
    EXPECT_EQ(pings[0].method, "GET");
    EXPECT_EQ(pings[0].query, "a=1");
    EXPECT_TRUE(pings[0].body.empty());
    EXPECT_TRUE(HRNPinger::sharedInstance()->pingedURLs().empty());
}

// With neither queue nor completion there is nobody to tell, so the request seen by the server is
// the only evidence of the ping.
TEST_F(HRNPingerTest, APingWithoutCompletionStillGoesOut) {
    server_.serve("/fire", AdServerResponse{});
    HRNPinger::sharedInstance()->pingURLStringQueueCompletionBlock(server_.URLString("/fire"),
                                                                   nullptr, nullptr);
    EXPECT_TRUE(settled("/fire", 1));
}

TEST_F(HRNPingerTest, AServerThatFailsTwiceIsAnsweredByTheRetryPasses) {
    // The first two requests fail, which uses up the immediate ping and the early pass; the
    // scheduler's pass is the first to get a good answer.
    server_.failThenServe("/fp", 2, AdServerResponse{});
    auto pinger = HRNPinger::sharedInstance();
    pinger->start();
    // The stored retry text differs from the URL pinged first.
    pinger->pingWithRetryGroupKeyURLRetryURLString(
        "heron_fp", url(server_.URLString("/fp?first=1")), server_.URLString("/fp?retry=1"));

    ASSERT_TRUE(spinPinger([&] {
        // The server counts a request before the pinger has handled the answer, so the test also
        // waits for the entry to be removed and the mark to be cleared.
        return server_.requestCount("/fp") == 3 && storedGroup("heron_fp").empty() &&
               pinger->pingedURLs().empty();
    }));
    // At once, at the early pass 3 s after start, and at the scheduler's first pass at 60 s.
    EXPECT_EQ(requestTimes("/fp"), (std::vector<double>{0, 3, 60}));
    const auto requests = server_.requests("/fp");
    EXPECT_EQ(requests[0].query, "first=1");
    EXPECT_EQ(requests[1].query, "retry=1");
    EXPECT_EQ(requests[2].query, "retry=1");
    // Success removes the URL from the group but leaves the group's key listed.
    EXPECT_EQ(groupKeys(), (std::vector<std::string>{"heron_fp"}));
    ASSERT_NE(pinger->scheduler(), nullptr);
    EXPECT_EQ(pinger->scheduler()->interval(), 60);

    // Nothing more goes out once the group is empty.
    platform::Queue::main()->after(600, [] {});
    const double until = platform::Clock::now() + 600;
    spinPinger([&] { return platform::Clock::now() >= until; });
    EXPECT_EQ(server_.requestCount("/fp"), 3u);
}

TEST_F(HRNPingerTest, AStoredURLIsTriedAtOnceThenInThreePassesThenDropped) {
    server_.serve("/down", AdServerResponse::failure(503));
    auto pinger = HRNPinger::sharedInstance();
    const std::string text = server_.URLString("/down?id=7");
    pinger->pingWithRetryGroupKeyURLRetryURLString("/heron/ads/auto-iap", url(text), text);
    ASSERT_TRUE(settled("/down", 1));
    // The immediate ping costs no retry: after it has failed, the stored count is still the full
    // 3.
    EXPECT_EQ(storedGroup("/heron/ads/auto-iap"), (std::map<std::string, int64_t>{{text, 3}}));

    struct Pass {
        size_t requestsAfter;
        std::map<std::string, int64_t> groupAfter;
    };
    // One direct ping and three retries make four requests. The pass that brings the count to 0
    // still pings; only the next one removes the entry, so the request count stays at 4 there.
    const Pass passes[] = {
        {2, {{text, 2}}},
        {3, {{text, 1}}},
        {4, {{text, 0}}},
        {4, {}},  // no retries left: dropped without a ping
    };
    for (const auto& pass : passes) {
        pinger->pingRetryURLs();
        ASSERT_TRUE(settled("/down", pass.requestsAfter));
        EXPECT_EQ(storedGroup("/heron/ads/auto-iap"), pass.groupAfter);
    }
}

// Holds an answer back while a retry pass runs, to show that the pass leaves the entry alone and
// that the late success still removes it.
TEST_F(HRNPingerTest, AURLStillInFlightIsNeitherPingedAgainNorCountedDown) {
    AdServerResponse slow;
    slow.delay = 10;
    server_.serve("/slow", slow);
    auto pinger = HRNPinger::sharedInstance();
    const std::string text = server_.URLString("/slow");
    pinger->pingWithRetryGroupKeyURLRetryURLString("group", url(text), text);
    // The server holds the answer until the clock moves; the loader keeps the clock still.
    ASSERT_TRUE(spinPinger([&] { return server_.requestCount("/slow") == 1; }));
    // Here the retry text equals the URL pinged first, so the pass will recognise the stored entry
    // as the ping in flight.
    EXPECT_EQ(pinger->pingedURLs(), (std::set<std::string>{text}));

    pinger->pingRetryURLs();
    pinger->pingedURLs();  // after the pass on the pinger's queue
    EXPECT_EQ(storedGroup("group"), (std::map<std::string, int64_t>{{text, 3}}));
    EXPECT_EQ(server_.requestCount("/slow"), 1u);

    // The delay is 10, so this advance releases the held answer; its success empties the group
    // without a second request.
    platform::Clock::advance(10);
    ASSERT_TRUE(spinPinger([&] { return storedGroup("group").empty(); }));
    EXPECT_EQ(server_.requestCount("/slow"), 1u);
}

// Works on the store alone. The URLs in this test are only filed and never requested, so no server
// answer can change a count.
TEST_F(HRNPingerTest, TheStoreKeepsTenURLsPerGroupAndEachGroupKeyOnce) {
    auto pinger = HRNPinger::sharedInstance();
    EXPECT_EQ(pinger->maximumRetryURLCount(), 10);
    EXPECT_EQ(pinger->URLRetryCount(), 3);
    std::map<std::string, int64_t> expected;
    for (int i = 0; i < 11; ++i) {
        const std::string text = "http://127.0.0.1:1/r?n=" + std::to_string(i);
        pinger->storeRetryURLStringRetryGroupKey(text, "b");
        // Numbers 0 to 9 fill the group and number 10 must be refused, so it is left out of what
        // is expected.
        if (i < 10) expected[text] = 3;
    }
    EXPECT_EQ(storedGroup("b"), expected);  // the 11th was not stored

    pinger->storeRetryURLStringRetryGroupKey("http://127.0.0.1:1/x", "a");
    pinger->storeRetryURLStringRetryGroupKey("http://127.0.0.1:1/y", "a");
    // Group a received two URLs but is listed once, and it comes after b because b was used first,
    // not because of its name.
    EXPECT_EQ(groupKeys(), (std::vector<std::string>{"b", "a"}));

    // Storing a text already there keeps its count.
    UserDefaults::standard().set(
        "a", platform::Dictionary{
                 {"http://127.0.0.1:1/x", platform::Dictionary{{"/heron/ads/retry_count", 1}}}});
    // The count was set to 1 by hand, which differs from the 3 a new entry gets, so an overwrite
    // would show.
    pinger->storeRetryURLStringRetryGroupKey("http://127.0.0.1:1/x", "a");
    EXPECT_EQ(storedGroup("a"), (std::map<std::string, int64_t>{{"http://127.0.0.1:1/x", 1}}));

    // Missing parts do nothing.
    pinger->storeRetryURLStringRetryGroupKey("", "c");
    pinger->storeRetryURLStringRetryGroupKey("http://127.0.0.1:1/z", "");
    pinger->removeRetryURLStringRetryGroupKey("http://127.0.0.1:1/z", "");
    pinger->pingWithRetryGroupKeyURLRetryURLString("", url("http://127.0.0.1:1/z"), "t");
    pinger->pingWithRetryGroupKeyURLRetryURLString("c", std::nullopt, "t");
    pinger->pingWithRetryGroupKeyURLRetryURLString("c", url("http://127.0.0.1:1/z"), "");
    pinger->pingedURLs();  // after anything queued
    EXPECT_EQ(groupKeys(), (std::vector<std::string>{"b", "a"}));
    // A null result shows more than an empty group would: the rejected calls created nothing under
    // the key.
    EXPECT_FALSE(UserDefaults::standard().object("c"));

    pinger->removeRetryURLStringRetryGroupKey("http://127.0.0.1:1/x", "a");
    EXPECT_TRUE(storedGroup("a").empty());
    pinger->removeRetryURLStringRetryGroupKey("http://127.0.0.1:1/x", "never");
    // Removing from an unknown group must not leave an empty one behind.
    EXPECT_FALSE(UserDefaults::standard().object("never"));
}

// The settings have to be in place before the pinger is first asked for, because its constructor
// reads them once. They are given as texts, which also covers the conversion to numbers.
TEST_F(HRNPingerTest, CountsComeFromTheSettingsWhenThePingerIsMade) {
    UserDefaults::standard().set("/heron/ads/maximum_retry_url_count", "2");
    UserDefaults::standard().set("/heron/ads/url_time_to_live", "5");
    auto pinger = HRNPinger::sharedInstance();
    EXPECT_EQ(pinger->maximumRetryURLCount(), 2);
    EXPECT_EQ(pinger->URLRetryCount(), 5);
    for (const char* text :
         {"http://127.0.0.1:1/1", "http://127.0.0.1:1/2", "http://127.0.0.1:1/3"})
        pinger->storeRetryURLStringRetryGroupKey(text, "g");
    // With a maximum of 2 the third URL is refused, and the two that were kept start with 5
    // retries instead of 3.
    EXPECT_EQ(storedGroup("g"), (std::map<std::string, int64_t>{{"http://127.0.0.1:1/1", 5},
                                                                {"http://127.0.0.1:1/2", 5}}));
}

// Races direct stores from a second thread against passes that rewrite the same group. A store
// lost between a pass's read and its write would be missing both from the server's requests and
// from the group.
TEST_F(HRNPingerTest, AStoreFromAnotherThreadDuringRetryPassesIsKept) {
    server_.serve("/ok", AdServerResponse{});
    auto pinger = HRNPinger::sharedInstance();
    std::vector<std::string> stored;
    // Ten URLs are exactly the group's default limit, so none is refused even if all are stored
    // before the first pass gets to ping.
    for (int i = 0; i < 10; ++i)
        stored.push_back(server_.URLString("/ok?n=" + std::to_string(i)));
    std::thread crashing([&] {
        for (const auto& text : stored)
            pinger->storeRetryURLStringRetryGroupKey(text, "/heron/ads/crash_reporting");
    });
    // Away from its own queue the pinger only queues these passes, so they run on that queue while
    // the other thread stores.
    for (int i = 0; i < 20; ++i)
        pinger->pingRetryURLs();
    crashing.join();
    // Waits for the queued passes to run, so that every ping they start is already marked before
    // the wait below looks for an empty set.
    pinger->pingedURLs();
    // Every stored URL was either pinged by a pass or is still in the group.
    ASSERT_TRUE(spinPinger([&] { return pinger->pingedURLs().empty(); }));
    std::set<std::string> seen;
    // The full text is rebuilt from the recorded query, so that requests and stored entries can be
    // compared as one set. A URL may appear on both sides, which the set absorbs.
    for (const auto& request : server_.requests("/ok"))
        seen.insert(server_.URLString("/ok?" + *request.query));
    for (const auto& [text, count] : storedGroup("/heron/ads/crash_reporting"))
        seen.insert(text);
    EXPECT_EQ(seen, std::set<std::string>(stored.begin(), stored.end()));
}

// The first-ping interval against the ping interval: the early pass runs only when it comes
// first; otherwise the first pass is the scheduler's.
struct StartCase {
    const char* firstPingInterval;
    const char* pingInterval;
    // Seconds after the test's setup at which the only request is expected.
    double firstPassAt;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is shown with its
// intervals instead of raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << "first " << c.firstPingInterval << ", interval " << c.pingInterval;
}

// Inherits the server, the virtual clock and the helpers of HRNPingerTest, so each case starts
// from the same setup.
class HRNPingerStart : public HRNPingerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(HRNPingerStart, TheFirstPassComesAtTheRightTime) {
    // start() reads both intervals itself, so it is enough to set them before that call.
    UserDefaults::standard().set("/heron/ads/first_ping_interval", GetParam().firstPingInterval);
    UserDefaults::standard().set("/heron/ads/ping_interval", GetParam().pingInterval);
    server_.serve("/stored", AdServerResponse{});
    auto pinger = HRNPinger::sharedInstance();
    pinger->storeRetryURLStringRetryGroupKey(server_.URLString("/stored"), "group");
    pinger->start();
    // An empty group means that the pass has pinged the URL and its success was handled.
    ASSERT_TRUE(spinPinger([&] { return storedGroup("group").empty(); }));
    // Comparing the whole list checks the number of requests as well as the time of the first.
    EXPECT_EQ(requestTimes("/stored"), (std::vector<double>{GetParam().firstPassAt}));
}

// The cases cover an early pass before the interval (3 before 60, 0.5 before 20), equal intervals
// and a longer first interval, where the first pass falls to the scheduler at 60. In the last case
// neither text gives a positive number, so 3 and 60 apply.
INSTANTIATE_TEST_SUITE_P(Intervals,
                         HRNPingerStart,
                         ::testing::Values(StartCase{"3", "60", 3},
                                           StartCase{"60", "60", 60},
                                           StartCase{"90", "60", 60},
                                           StartCase{"0.5", "20", 0.5},
                                           StartCase{"garbage", "-4", 3}),  // the defaults
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             // Names are built from the index because GoogleTest allows only
                             // letters, digits and underscores in them, which a value such as 0.5
                             // would break.
                             return "Case" + std::to_string(info.index);
                         });

// A restart between: a first process files a report that fails and dies; the next launch's
// retry pass delivers it from the user defaults.
constexpr const char* kRestartHome = "QEN_TEST_PINGER_RESTART_HOME";
constexpr const char* kRestartURL = "QEN_TEST_PINGER_RESTART_URL";

// The child half of the restart test. The DISABLED_ prefix keeps it out of ordinary runs; the
// parent test starts it by name and passes the home directory and the URL in the environment. It
// uses no fixture because the server belongs to the parent process.
TEST(HRNPingerRestart, DISABLED_FilesAReportAndDies) {
    const char* home = std::getenv(kRestartHome);
    const char* text = std::getenv(kRestartURL);
    ASSERT_TRUE(home && text);
    // The home is set before the pinger or the user defaults are touched, so that the report is
    // filed where the parent will look for it.
    platform::AppHome::setHome(home);
    auto pinger = HRNPinger::sharedInstance();
    pinger->pingWithRetryGroupKeyURLRetryURLString("/heron/ads/crash_reporting", url(text), text);
    // The store is written before the ping goes out; wait for the failed answer, then end.
    ASSERT_TRUE(spinPinger([&] {
        return !storedGroup("/heron/ads/crash_reporting").empty() && pinger->pingedURLs().empty();
    }));
    // Leaves without running static destructors or exit handlers, much as a crash would, so what
    // the parent finds was stored while the program ran. Status 0 is reached only if the checks
    // above have passed.
    std::_Exit(0);
}

// The parent half: runs the child against its own server, reads the entry the child left behind,
// then starts a pinger in this process and expects the early pass to deliver the report.
TEST_F(HRNPingerTest, TheRetryGroupSurvivesARestart) {
    // The child's ping has to fail, or its success would remove the entry before the restart.
    server_.serve("/adpage/gen_204", AdServerResponse::failure(500));
    const std::string text = server_.URLString("/adpage/gen_204?event=crash");
    const std::string home = platform::AppHome::home().string();
    // The program is named through this process's id because /proc/self/exe inside a shell command
    // would not reliably mean this test program. The filter selects the child test alone, and 2>&1
    // puts its error output into the text shown on failure.
    const std::string command = std::string(kRestartHome) + "='" + home + "' " + kRestartURL +
                                "='" + text + "' /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests "
                                "--gtest_filter=HRNPingerRestart.DISABLED_FilesAReportAndDies 2>&1";
    const auto child = platform::testing::runProgram(command);
    ASSERT_EQ(child.status, 0) << child.output;
    // The child's ping reached the server once, so the entry read below belongs to a report that
    // was tried and refused, not to one that was never sent.
    ASSERT_EQ(server_.requestCount("/adpage/gen_204"), 1u);

    // The next launch: the file is read now, for the first time in this process.
    EXPECT_EQ(storedGroup("/heron/ads/crash_reporting"),
              (std::map<std::string, int64_t>{{text, 3}}));
    // From here on the same path answers with success, so the next ping can clear the entry.
    server_.serve("/adpage/gen_204", AdServerResponse{});
    // The time is taken again here, since the early pass counts from start() and not from the
    // fixture's setup.
    const double launch = platform::Clock::now();
    HRNPinger::sharedInstance()->start();
    ASSERT_TRUE(spinPinger([&] { return storedGroup("/heron/ads/crash_reporting").empty(); }));
    const auto requests = server_.requests("/adpage/gen_204");
    // One request came from the child and one from the retry pass in this process.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].query, "event=crash");
    EXPECT_EQ(requests[1].receivedAt - launch, 3);  // the early pass
}

}  // namespace
