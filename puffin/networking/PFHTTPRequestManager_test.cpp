/*
 * Checks the request manager from outside: a test adds requests with blocks that record into an
 * Outcome, polls until the counters move, then compares the Outcome with what the test server saw
 * on the wire. Tests about waits and deadlines switch to the virtual clock before they obtain a
 * manager, so that minutes of retrying pass at once. Retry tests write their switch and rules to
 * the config before adding requests. Restart is played twice: once with two managers over the same
 * store, and once by starting this binary as a child process and killing it in mid-send.
 */
#include "puffin/networking/PFHTTPRequestManager.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/testing/HostileServer.h"
#include "puffin/core/PFLog.h"
#include "puffin/networking/PFAPIPeerFixture_test.h"
#include "puffin/networking/PFConfig.h"
#include "puffin/networking/PFNOutputStream.h"

// Handed to posix_spawn further down, so that the child inherits the PF_CHILD_ variables set just
// before it starts.
extern char** environ;

namespace {

using peers::PuffinAPIReply;
using platform::Dictionary;
using platform::Value;

// Collects what the blocks of one or more requests report. The blocks run on a background queue
// while the test thread polls, so the counters are atomic. The object and error are plain values
// written under the mutex; tests read them after a counter has moved.
struct Outcome {
    std::atomic<int> successes{0};
    std::atomic<int> failures{0};
    std::atomic<bool> onMainThread{false};
    std::optional<Value> object;
    std::optional<platform::Error> error;
    std::mutex mutex;
};

// The block holds the Outcome by reference, so the Outcome must outlive the request. The counter
// goes up last: a test that sees it move also finds the object and the thread flag already
// written.
PFHTTPRequestManager::SuccessBlock succeed(Outcome& o) {
    return [&o](auto, const std::optional<Value>& object) {
        std::lock_guard lock(o.mutex);
        o.object = object;
        // This flag is set and never cleared, so a single call on the main thread shows even when
        // several requests share the Outcome.
        if (platform::Queue::main()->isCurrent()) o.onMainThread = true;
        ++o.successes;
    };
}

PFHTTPRequestManager::FailureBlock fail(Outcome& o) {
    return [&o](auto, const platform::Error& error) {
        std::lock_guard lock(o.mutex);
        // Keeps the latest error only; with several failing requests on one Outcome, the earlier
        // ones survive just as a count.
        o.error = error;
        if (platform::Queue::main()->isCurrent()) o.onMainThread = true;
        ++o.failures;
    };
}

class PFHTTPRequestManagerTest : public pftest::APIPeerFixture {};

TEST_F(PFHTTPRequestManagerTest, ApiRequestsGoOutSignedAndAnswerOffTheMainThread) {
    auto m = manager();
    EXPECT_EQ(m->operationQueue->name(), "MainOperationQueue");
    EXPECT_EQ(m->retryOperationQueue()->name(), "RetryOperationQueue");
    EXPECT_FALSE(m->defaultFlush());

    Outcome ok;
    auto request = PFHTTPAPIRequest::create("/api/session");
    request->appendBodyArgumentKeyValue("location", Value("main menu"));
    m->addRequestSuccessFailure(request, succeed(ok), fail(ok));
    // Waiting for either counter lets an unexpected failure end the wait at once and show up in
    // the next check, instead of running into the time-out.
    ASSERT_TRUE(waitFor([&] { return ok.successes + ok.failures > 0; }));
    EXPECT_EQ(ok.successes, 1);
    EXPECT_FALSE(ok.onMainThread);
    EXPECT_EQ(ok.object, Value(Dictionary{{"status", 200}}));
    const auto sent = server.requests("/api/session");
    // Fatal on purpose: the lines below index the first request, which would be out of range if
    // nothing had arrived.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].signatureValid);
    EXPECT_EQ(sent[0].header("X-Puffin-App"), pftest::kAppId);
    ASSERT_TRUE(sent[0].json());
    EXPECT_EQ(sent[0].json()->find("location")->asString(), "main menu");
    EXPECT_EQ(sent[0].json()->find("reachability")->asInteger(), 1);  // Wi-Fi

    // A reply that fails its path's schema fails the request; no retry without a rule.
    Outcome bad;
    server.serve("/interstitial/get", PuffinAPIReply::schemaMismatch("/interstitial/get"));
    m->addRequestSuccessFailure(PFHTTPAPIRequest::create("/interstitial/get"), succeed(bad),
                                fail(bad));
    ASSERT_TRUE(waitFor([&] { return bad.successes + bad.failures > 0; }));
    EXPECT_EQ(bad.failures, 1);
    EXPECT_EQ(bad.error->code, -1011);
    EXPECT_EQ(server.requestCount("/interstitial/get"), 1u);

    // A plain URL request: no signature, the body as it came.
    Outcome plain;
    platform::net::URLRequest download(*platform::net::URL::parse(server.URLString("/api/track")));
    download.httpMethod = "POST";
    // The plain request carries no signature, so the server has to stop rejecting on signatures
    // before it is sent.
    server.setRejectBadSignatures(false);
    m->addRequestSuccessFailure(download, succeed(plain), fail(plain));
    ASSERT_TRUE(waitFor([&] { return plain.successes + plain.failures > 0; }));
    EXPECT_EQ(plain.successes, 1);
    // The answer comes back as raw data, unlike the dictionary of the API request above, because
    // the API reply serializer is not applied to plain requests.
    EXPECT_TRUE(plain.object->data());
    EXPECT_FALSE(server.requests("/api/track").at(0).header("X-Puffin-Signature"));
}

// The request kinds of the SDK against a server that answers without end and one that
// announces a gigabyte: an API request, a plain request read whole, a file streamed to disk.
// Each fails with the size error, the memory and the file bounded by the kind's limit.
TEST_F(PFHTTPRequestManagerTest, AnswersOverTheirKindsLimitFailTheRequest) {
    using platform::testing::HostileServer;
    auto m = manager();
    HostileServer endless(HostileServer::Mode::Endless);
    HostileServer huge(HostileServer::Mode::Huge);
    const auto file = platform::AppHome::temporary() / "download.bin";
    // One row per kind of request: how to send it to a given address and how many body bytes it
    // may take. The send functions capture the manager and the file path by reference, which holds
    // because the table lives in the same scope.
    struct Kind {
        std::string name;
        std::function<void(const std::string& url, Outcome&)> send;
        int64_t limit;
    };
    const Kind kinds[] = {
        {"api",
         [&](const std::string& url, Outcome& o) {
             // Made as a normal API request and only then pointed at the hostile server, so it is
             // still handled as an API request and falls under the API reply limit.
             auto request = PFHTTPAPIRequest::create("/api/session");
             request->url = *platform::net::URL::parse(url);
             m->addRequestSuccessFailure(request, succeed(o), fail(o));
         },
         kPFAPIReplyLimits.maximumBodyBytes},
        {"plain",
         [&](const std::string& url, Outcome& o) {
             m->addRequestSuccessFailure(platform::net::URLRequest(*platform::net::URL::parse(url)),
                                         succeed(o), fail(o));
         },
         kPFRequestLimits.maximumBodyBytes},
        {"file",
         [&](const std::string& url, Outcome& o) {
             // This kind runs once per server, so the file of the run before is removed; the size
             // measured later then belongs to the current download.
             std::filesystem::remove(file);
             // The output stream is what sends the body to disk instead of memory. The 0 marks a
             // first attempt rather than a retry of another request.
             m->addRequestSuccessFailureStreamAutoRetryOfSendNow(
                 platform::net::URLRequest(*platform::net::URL::parse(url)), succeed(o), fail(o),
                 PFNOutputStream::outputStreamToFile(file, false), 0, true);
         },
         kPFDownloadLimits.maximumBodyBytes},
    };
    for (const auto& kind : kinds) {
        for (HostileServer* server : {&endless, &huge}) {
            SCOPED_TRACE(kind.name + (server == &endless ? " endless" : " a gigabyte"));
            Outcome o;
            // The peak is reset for each run, so that the growth measured below is not hidden by a
            // larger earlier run.
            platform::testing::resetPeakResident();
            const int64_t before = platform::testing::peakResidentBytes();
            kind.send(server->url("/api/session"), o);
            ASSERT_TRUE(waitFor([&] { return o.successes + o.failures > 0; }, 60));
            EXPECT_EQ(o.failures, 1);
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->code, platform::net::kURLErrorDataLengthExceedsMaximum)
                << o.error->localizedDescription();
            // The allowance is the kind's limit plus 48 MiB of slack: 49 MiB for an API reply and
            // 52 MiB for a plain answer. A file gets the slack alone, which is less than its 64
            // MiB limit, so a download held whole in memory would fail here.
            const int64_t grown = platform::testing::peakResidentBytes() - before;
            if (platform::testing::kPeakResidentShowsHeldMemory) {
                EXPECT_LT(grown, (kind.name == "file" ? 0 : kind.limit) + (int64_t(48) << 20));
            }
            if (kind.name == "file") {
                // With an error code, file_size does not throw for a missing file but returns the
                // largest unsigned value, which the cast turns into -1. A download refused before
                // its file was made therefore passes the check.
                std::error_code ec;
                EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(file, ec)), kind.limit);
            }
        }
    }
}

// A reply that arrives one byte every two seconds ends at the kind's deadline.
TEST_F(PFHTTPRequestManagerTest, ATricklingReplyEndsAtItsDeadline) {
    // Comes before the manager and the request, so that the reply's deadline is measured on the
    // clock this test moves.
    platform::Clock::useVirtual();
    auto m = manager();
    platform::testing::HostileServer trickle(platform::testing::HostileServer::Mode::Trickle);
    Outcome o;
    auto request = PFHTTPAPIRequest::create("/api/session");
    request->url = *platform::net::URL::parse(trickle.url("/api/session"));
    const double start = platform::Clock::now();
    // Atomic because the failure block writes it on a background queue while the test thread reads
    // it.
    std::atomic<double> failedAt{0};
    m->addRequestSuccessFailure(request, succeed(o),
                                [&o, &failedAt](auto op, const platform::Error& error) {
                                    // The time is taken before fail(o) counts the failure, so it
                                    // is in place once the test sees the counter move.
                                    failedAt = platform::Clock::now();
                                    fail(o)(op, error);
                                });
    // Time starts to move only once the server has the request; otherwise the deadline could pass
    // before there was a reply under way.
    ASSERT_TRUE(waitFor([&] { return trickle.requests() == 1; }));
    // Up to 60 steps of 2 seconds give 120 virtual seconds, twice the 60-second deadline. The loop
    // normally stops about halfway, when the failure is counted.
    for (int step = 0; step < 60 && o.successes + o.failures == 0; ++step) {
        const uint64_t sent = trickle.bytesSent();
        platform::Clock::advance(2);
        // Holds each step until the server has sent another byte or the request has failed, so
        // that the clock does not run ahead of the trickle.
        waitFor([&] { return trickle.bytesSent() > sent || o.failures > 0; }, 5);
        // The condition is never true, so this is a plain pause that lets the client take in the
        // byte before the next step.
        waitFor([] { return false; }, 0.02);
    }
    ASSERT_TRUE(waitFor([&] { return o.successes + o.failures > 0; }, 5));
    EXPECT_EQ(o.failures, 1);
    EXPECT_EQ(o.error->code, platform::net::kURLErrorTimedOut) << o.error->localizedDescription();
    // The clock moves in jumps of 2 seconds, so the failure can be noticed up to one jump after
    // the deadline; 2.5 covers that jump with a little to spare.
    EXPECT_NEAR(failedAt - start, kPFAPIReplyLimits.deadline, 2.5);
    // One byte every 2 seconds makes about 30 bytes in 60 seconds; asking for 20 leaves room for
    // slow steps.
    EXPECT_GE(trickle.bytesSent(), 20u) << "bytes kept coming, so only the deadline ended it";
}

TEST_F(PFHTTPRequestManagerTest, SendNowPassesASuspendedQueue) {
    auto m = manager();
    // With the queue suspended, a request that passes through it cannot start, so a success can
    // only come from one that went past it.
    m->operationQueue->setSuspended(true);
    Outcome queued, now;
    m->addRequestSuccessFailureSendNow(PFHTTPAPIRequest::create("/api/install"), succeed(queued),
                                       fail(queued), false);
    m->addRequestSuccessFailureSendNow(PFHTTPAPIRequest::create("/api/click"), succeed(now),
                                       fail(now), true);
    ASSERT_TRUE(waitFor([&] { return now.successes == 1; }));
    EXPECT_EQ(queued.successes, 0);
    // Looks at the server as well as the counter, since a request that was sent but not yet
    // answered would leave the counter at 0 too.
    EXPECT_EQ(server.requestCount("/api/install"), 0u);
    // Coming back online resumes the main queue.
    setOnline(false);
    setOnline(true);
    ASSERT_TRUE(waitFor([&] { return queued.successes == 1; }));
}

TEST_F(PFHTTPRequestManagerTest, QueuedRequestsGoOutByTheirPriority) {
    auto m = manager();
    // The queue is held while it is filled; otherwise the first request added could start before
    // the more urgent ones were there to overtake it.
    m->operationQueue->setSuspended(true);
    Outcome outcome;
    const std::vector<std::pair<std::string, int64_t>> plan = {
        {"/files/low", -4}, {"/files/normal", 0}, {"/files/high", 4}};
    // Added from lowest to highest priority, so plain order of arrival would give exactly the
    // reverse of the expected result.
    for (const auto& [path, priority] : plan) {
        platform::net::URLRequest request(*platform::net::URL::parse(server.URLString(path)));
        m->addRequestSuccessFailureStreamAutoRetryOfSendNowPriority(
            request, succeed(outcome), fail(outcome), nullptr, 0, false, priority);
    }
    m->operationQueue->setSuspended(false);
    // Success and failure count alike here, because the test is about the order of sending and not
    // about the answers.
    ASSERT_TRUE(waitFor([&] { return outcome.successes + outcome.failures == 3; }));
    std::vector<std::string> order;
    for (const auto& request : server.requests())
        if (request.path.rfind("/files/", 0) == 0) order.push_back(request.path);
    EXPECT_EQ(order, (std::vector<std::string>{"/files/high", "/files/normal", "/files/low"}));
}

TEST_F(PFHTTPRequestManagerTest, FailedRequestsAreRetriedByTheirRuleWithGrowingWaits) {
    platform::Clock::useVirtual();
    PFConfig::setObjectForKey(Value(true), PFConfig::namespacedKey("retriesEnabledCoreDataSystem"));
    PFConfig::setObjectForKey(
        Value(Dictionary{{"/api/click", Dictionary{{"maxTimesToRetry", 3},
                                                   {"initialRetryInterval", 15},
                                                   {"maxRetryInterval", 40},
                                                   {"retryIntervalFactor", 2},
                                                   {"maxQueueSize", 10}}}}),
        PFConfig::namespacedKey("apiRetryRules"));
    auto m = manager();
    m->updateApiRetryRules();
    // Three failures use up the rule's three retries, so the fourth attempt is the last one
    // allowed and must succeed.
    server.failThenServe("/api/click", 3, PuffinAPIReply::valid("/api/click"));

    Outcome o;
    auto request = PFHTTPAPIRequest::create("/api/click");
    request->shouldRetry = true;
    // The clock moves only while nothing is in flight, straight to the next retry's time.
    m->addRequestSuccessFailure(request, succeed(o), fail(o));
    ASSERT_TRUE(waitFor([&] { return o.successes + o.failures > 0; }));
    EXPECT_EQ(o.successes, 1);  // one outcome for the caller, after the fourth attempt
    EXPECT_EQ(o.failures, 0);
    const auto attempts = server.requests("/api/click");
    ASSERT_EQ(attempts.size(), 4u);
    // Waits of 15, 30 and then 40 (the rule's cap), each attempt re-signed with its count.
    const double waits[] = {15, 30, 40};
    // Starts at 1 because a gap needs the attempt before it. The index is also the retry's number:
    // attempts[1] must carry a retry_count of 1 and attempts[3] one of 3.
    for (size_t i = 1; i < attempts.size(); ++i) {
        // The expected gaps follow from the rule: first 15, then 15 times 2 is 30, then 30 times 2
        // is 60, which maxRetryInterval cuts to 40.
        const double gap = attempts[i].receivedAt - attempts[i - 1].receivedAt;
        EXPECT_NEAR(gap, waits[i - 1], 0.001) << i;
        EXPECT_TRUE(attempts[i].signatureValid);
        EXPECT_EQ(attempts[i].json()->find("retry_count")->asInteger(), static_cast<int64_t>(i));
    }
    // The count is read from the caller's own object, which shows that the retries work on that
    // object and not on a copy.
    EXPECT_EQ(request->retryCount, 3u);
}

TEST_F(PFHTTPRequestManagerTest, RequestsMadeOfflineWaitInTheStoreAndGoOutOnReconnection) {
    PFConfig::setObjectForKey(Value(true), PFConfig::namespacedKey("retriesEnabledCoreDataSystem"));
    auto m = manager();
    setOnline(false);
    Outcome stored, plain;
    // Retryable with retries left: stored, and no block of this call ever runs.
    for (const char* path : {"/post-install-event/tracking", "/post-install-event/tracking"}) {
        auto request = PFHTTPAPIRequest::create(path);
        request->shouldRetry = true;
        // Each request carries a one-element array, so a merged batch can be told by its two
        // elements.
        request->appendBodyArgumentKeyValue("track_info",
                                            Value(platform::Array{Dictionary{{"e", path}}}));
        m->addRequestSuccessFailure(request, succeed(stored), fail(stored));
    }
    // Not retryable: it goes to the queue as usual.
    m->addRequestSuccessFailure(PFHTTPAPIRequest::create("/api/install"), succeed(plain),
                                fail(plain));
    // Also settles the check that follows: the main queue sends one request at a time and this one
    // was added last, so tracking requests wrongly queued before it would have had their turn by
    // now.
    ASSERT_TRUE(waitFor([&] { return plain.successes + plain.failures > 0; }));
    EXPECT_EQ(server.requestCount("/post-install-event/tracking"), 0u);

    setOnline(true);
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/post-install-event/tracking") > 0; }));
    // Keeps the main loop running a little longer after the first arrival, so that a second,
    // unmerged request would have time to reach the server and be counted.
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(stored.successes + stored.failures, 0);
    // The two stored payloads went out merged in one batch.
    const auto sent = server.requests("/post-install-event/tracking");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].signatureValid);
    EXPECT_EQ(sent[0].json()->find("track_info")->array()->size(), 2u);
}

TEST_F(PFHTTPRequestManagerTest, StoredRequestsOutliveTheManagerAndGoOutAfterARestart) {
    PFConfig::setObjectForKey(Value(true), PFConfig::namespacedKey("retriesEnabledCoreDataSystem"));
    PFConfig::setObjectForKey(
        Value(Dictionary{{"/api/click", Dictionary{{"maxTimesToRetry", 2}, {"maxQueueSize", 5}}}}),
        PFConfig::namespacedKey("apiRetryRules"));
    // No shared manager here: only these two launches touch the store. The network status is
    // not known yet, which counts as offline.
    {
        // This manager lives only inside the inner block, so what the second one sends must come
        // from the store and not from a queue in memory.
        auto first = PFHTTPRequestManager::create(PFHTTPRequestDataManager::create());
        // Three requests stay below the rule's maxQueueSize of 5, and their distinct ids let the
        // end of the test check the order.
        for (const char* id : {"a", "b", "c"}) {
            auto request = PFHTTPAPIRequest::create("/api/click");
            request->shouldRetry = true;
            request->appendBodyArgumentKeyValue("ad_id", Value(id));
            first->addRequestSuccessFailure(request, nullptr, nullptr);
        }
    }
    // The next launch, still offline: the stored requests stay stored.
    auto second = PFHTTPRequestManager::create(PFHTTPRequestDataManager::create());
    // The second manager is created directly, so the test itself pins the server's certificate.
    // This has to happen before setOnline(true), which starts the replay.
    auto policy = std::make_shared<PFNSecurityPolicy>();
    policy->setSSLPinningMode(PFNSSLPinningModeCertificate);
    policy->setAllowInvalidCertificates(true);
    policy->setPinnedCertificates(std::vector<platform::Data>{certificate.der()});
    second->securityPolicy = policy;
    EXPECT_EQ(server.requestCount("/api/click"), 0u);
    setOnline(true);
    // Waits for exactly three, one for each stored request, since the collected ids are compared
    // as a whole afterwards.
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 3; }));
    std::vector<std::string> sent;
    for (const auto& r : server.requests("/api/click")) {
        EXPECT_TRUE(r.signatureValid);
        sent.push_back(r.json()->find("ad_id")->asString());
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c"}));  // in the order they were made
}

// Run by AKilledSendLosesNoStoredRequest as a child process that shares the parent's app home
// and bundle: it sends one retryable request and waits for it until it is killed.
TEST(PFHTTPRequestManagerChild, SendsAndWaits) {
    // The parent passes the home folder in this variable. In an ordinary run it is not set, and
    // the test skips itself.
    const char* home = std::getenv("PF_CHILD_HOME");
    if (!home) GTEST_SKIP() << "runs only as a child";
    // Set before the classes are registered and the shared manager is made, so that the child's
    // request lands in the store the parent will open later.
    setenv("QEN_HOME", home, 1);
    platform::ui::setBundleDirectory(std::getenv("PF_CHILD_BUNDLE"));
    PFRegisterClasses();
    Puffin::sharedPuffin()->setAppId(pftest::kAppId);
    Puffin::sharedPuffin()->setAppSignature(pftest::kAppSignature);
    auto m = PFHTTPRequestManager::shared();
    auto policy = std::make_shared<PFNSecurityPolicy>();
    policy->setSSLPinningMode(PFNSSLPinningModeCertificate);
    policy->setAllowInvalidCertificates(true);
    // The certificate travels as a file because the child is a separate process and cannot reach
    // the fixture's certificate object.
    std::ifstream in(std::getenv("PF_CHILD_CERT"), std::ios::binary);
    std::vector<uint8_t> der((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    policy->setPinnedCertificates(std::vector<platform::Data>{platform::Data(std::move(der))});
    m->securityPolicy = policy;
    platform::net::setReachabilityOverride(0x2);
    // An unknown network status counts as offline, and the request would then only be stored. The
    // main loop has to run here because the reachability reaction is delivered on the main queue.
    platform::RunLoop::main().runUntil(
        [] {
            return PFNNetworkReachabilityManager::sharedManager()->networkReachabilityStatus() == 2;
        },
        5);
    auto request = PFHTTPAPIRequest::create("/api/click");
    request->shouldRetry = true;
    request->appendBodyArgumentKeyValue("ad_id", Value("kept"));
    m->addRequestSuccessFailure(request, nullptr, nullptr);
    // Stays alive so that the kill arrives with the request still open; the 60-second limit ends
    // the child by itself if no kill comes.
    platform::RunLoop::main().runUntil([] { return false; }, 60);
}

TEST_F(PFHTTPRequestManagerTest, AKilledSendLosesNoStoredRequest) {
    PFConfig::setObjectForKey(Value(true), PFConfig::namespacedKey("retriesEnabledCoreDataSystem"));
    PFConfig::setObjectForKey(
        Value(Dictionary{{"/api/click", Dictionary{{"maxTimesToRetry", 2}, {"maxQueueSize", 5}}}}),
        PFConfig::namespacedKey("apiRetryRules"));
    PuffinAPIReply never = PuffinAPIReply::valid("/api/click");
    // An answer held back for an hour keeps the request in flight until the kill; a quick one
    // would let the child finish it and remove it from the store.
    never.delay = 3600;
    server.serve("/api/click", never);
    const auto certFile = platform::AppHome::temporary() / "peer.der";
    {
        // Opened as binary, matching how the child reads it, so that the certificate's bytes pass
        // through unchanged.
        std::ofstream out(certFile, std::ios::binary);
        out << certificate.der().toString();
    }
    setenv("PF_CHILD_HOME", platform::AppHome::home().c_str(), 1);
    setenv("PF_CHILD_BUNDLE", platform::ui::bundleDirectory().c_str(), 1);
    setenv("PF_CHILD_CERT", certFile.c_str(), 1);
    // Names the running test binary through its process id, so the child runs the same build
    // whatever the working directory is.
    const std::string exe = "/proc/" + std::to_string(getpid()) + "/exe";
    std::vector<std::string> args = {exe, "--gtest_filter=PFHTTPRequestManagerChild.SendsAndWaits"};
    // These pointers refer to the strings in args, which must not change or go away before the
    // spawn. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    // This must stay a fatal check ahead of the kill: if the spawn failed, child could still be
    // -1, and kill would then signal every process this one is permitted to signal.
    ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // The child already has its own copy of the environment. Removing the variable here makes the
    // child test skip if it later runs in this process.
    unsetenv("PF_CHILD_HOME");
    // Once the request is on the wire, the child dies without a chance to clean up.
    const bool sent = waitFor([&] { return server.requestCount("/api/click") == 1; }, 60);
    kill(child, SIGKILL);
    int status = 0;
    // Returns once the child has really ended, so the next manager does not open the store while
    // the child still has it in use.
    waitpid(child, &status, 0);
    // Checked only now, because a fatal failure before the kill would return early and leave the
    // child running.
    ASSERT_TRUE(sent);
    EXPECT_EQ(server.requests("/api/click")[0].json()->find("ad_id")->asString(), "kept");

    // The next launch sends it again.
    server.serve("/api/click", PuffinAPIReply::valid("/api/click"));
    // Made after the server has its normal reply back, because a manager replays stored requests
    // at start-up and would otherwise meet the hour-long delay again.
    auto next = manager();
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/click") == 2; }));
    // Index 0 is the request the child sent before it died; index 1 is the replay.
    const auto again = server.requests("/api/click")[1];
    EXPECT_TRUE(again.signatureValid);
    EXPECT_EQ(again.json()->find("ad_id")->asString(), "kept");
}

TEST_F(PFHTTPRequestManagerTest, TrackedOutcomesCarryHeadersAndBodiesOnlyWithDebug) {
    auto m = manager();
    auto request = PFHTTPAPIRequest::create("/api/session");
    request->shouldRetry = false;
    // Signed by hand because this request is never added to the manager, which would otherwise
    // sign it.
    request->signRequest();
    // The operation is created but never started, so it has no response; that is why the response
    // part of the log is expected to be empty.
    auto op = PFNHTTPRequestOperation::create(*request);
    PFConfig::setTrackingLevels(Value(Dictionary{{"debug", false}}));
    auto plainLog = m->getDictionaryForLogging(request, *op);
    const Value* r = plainLog.at("request").find("method");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->asString(), "POST");
    EXPECT_FALSE(plainLog.at("request").find("headers"));
    EXPECT_FALSE(plainLog.at("request").find("body"));
    EXPECT_EQ(plainLog.at("request").find("tag")->asString(), request->tag);
    EXPECT_FALSE(plainLog.at("request").find("should_retry")->asBool());
    EXPECT_TRUE(plainLog.at("response").dictionary()->empty());

    // Only the tracking level changes between the two calls; request and operation stay the same,
    // so the added headers and body come from the level alone.
    PFConfig::setTrackingLevels(Value(Dictionary{{"debug", true}}));
    auto debugLog = m->getDictionaryForLogging(request, *op);
    EXPECT_TRUE(debugLog.at("request").find("headers"));
    EXPECT_TRUE(debugLog.at("request").find("body"));
}

TEST_F(PFHTTPRequestManagerTest, DummyDataQueuesFiveHundredSignedTrackRequests) {
    if (platform::testing::kAddressSanitizer) {
        // 500 TLS connections carrying 6 MB of events take minutes under the address sanitizer
        // on a loaded machine; the plain build runs this test.
        GTEST_SKIP() << "too slow under the address sanitizer";
    }
    // On the virtual clock, time stands still while the 500 requests are in flight, so a loaded
    // machine cannot make them outlast their time-out.
    platform::Clock::useVirtual();
    auto m = manager();
    // Taken before the events are made and cut down to a whole number, so that an event made
    // within the same second still compares as not earlier.
    const auto before = static_cast<int64_t>(platform::Clock::wallNow());
    m->createDummyData();
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/api/track") == 500; }, 120));
    const auto sent = server.requests("/api/track");
    for (const auto& request : sent) {
        ASSERT_TRUE(request.signatureValid);
        const auto body = request.json();
        ASSERT_TRUE(body && body->find("track"));
        const Value* events = body->find("track")->find("events");
        ASSERT_TRUE(events && events->array());
        ASSERT_EQ(events->array()->size(), 50u);
        const Value& event = events->array()->front();
        // Compares just the first and last of the 50 events, enough to sample that they are the
        // same without comparing all 25,000.
        EXPECT_EQ(event, events->array()->back());
        EXPECT_EQ(event.find("event")->asString(), "dummy");
        EXPECT_EQ(event.find("genus")->asString(), "dummy");
        for (const char* time : {"clientTimestamp", "currentSessionTime", "totalSessionTime"})
            EXPECT_GE(event.find(time)->asInteger(), before) << time;
    }
    // Every request stored for retry is gone again once answered.
    ASSERT_TRUE(waitFor([&] {
        bool empty = false;
        auto persistence = m->requestManagerPersistence();
        // The store is read inside the context's own block. The call waits for that block to
        // finish, so capturing the local flag by reference is sound and its value is ready on
        // return.
        persistence->managedObjectContext()->performBlockAndWait(
            [&] { empty = persistence->allRequestsWithPath("/api/track").empty(); });
        return empty;
    }));
}

}  // namespace
