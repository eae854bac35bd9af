/*
 * Checks which flags a host answers, first from the machine's interfaces, then from an override,
 * and that observers hear the override change. The override is state shared by the whole process,
 * so both tests that set it clear it before they end. The interface test works in a forked child,
 * which can leave the network without touching the parent, and sends its answers back through a
 * pipe.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::net {
namespace {

// Compared by equality, so one extra or missing flag for a loopback host fails the test.
constexpr uint32_t kLocal = kReachable | kIsLocalAddress | kIsDirect;

TEST(Reachability, LoopbackHostsAreAlwaysReachable) {
    for (const char* host : {"localhost", "LocalHost", "localhost.", "peer.localhost", "127.0.0.1",
                             "127.8.9.10", "::1", "[::1]", "::ffff:127.0.0.1"}) {
        EXPECT_EQ(reachabilityFlags(host), kLocal) << host;
    }
    for (const char* host :
         {"notlocalhost", "localhost.example.com", "128.0.0.1", "::2", "example.com"}) {
        auto flags = reachabilityFlags(host);
        ASSERT_TRUE(flags) << host;
        EXPECT_FALSE(*flags & kIsLocalAddress) << host;
    }
    EXPECT_EQ(reachabilityFlags(""), std::nullopt);
}

TEST(Reachability, OutsideHostsFollowTheInterfaces) {
    // A child in a network namespace of its own has only a loopback interface that is down:
    // outside hosts are unreachable there, loopback peers still are. The parent read first, so
    // the child starts with the parent's watch and answer, which it must not keep.
    ASSERT_TRUE(reachabilityFlags("example.com"));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // 0xffffffff stays in the first slot when unshare fails, and the parent then skips. In the
        // other slots 0xfffffffe marks an answer of nullopt, which keeps it apart from 0, the
        // answer for unreachable.
        uint32_t answers[3] = {0xffffffff, 0, 0};  // first: could the namespace be made
        if (unshare(CLONE_NEWNET) == 0) {
            answers[0] = 0;
            answers[1] = reachabilityFlags("example.com").value_or(0xfffffffe);
            answers[2] = reachabilityFlags("127.0.0.1").value_or(0xfffffffe);
        }
        // _exit leaves at once, without running the exit handlers and test code copied from the
        // parent.
        _exit(write(fds[1], answers, sizeof answers) == sizeof answers ? 0 : 1);
    }
    // With the parent's write end closed, read sees the end of the pipe if the child dies early,
    // instead of blocking.
    close(fds[1]);
    uint32_t answers[3] = {};
    const ssize_t n = read(fds[0], answers, sizeof answers);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(n, ssize_t(sizeof answers));
    if (answers[0] != 0) GTEST_SKIP() << "no permission for a network namespace";
    EXPECT_EQ(answers[1], 0u);
    EXPECT_EQ(answers[2], kLocal);
}

TEST(Reachability, TheOverrideAnswersForEveryHostUntilCleared) {
    // Kept for comparison because the answer depends on the machine the test runs on.
    const auto before = reachabilityFlags("example.com");
    setReachabilityOverride(0);
    EXPECT_EQ(reachabilityFlags("example.com"), 0u);
    EXPECT_EQ(reachabilityFlags("127.0.0.1"), 0u) << "a test's fact holds for peers too";
    setReachabilityOverride(kReachable | kIsWWAN);
    EXPECT_EQ(reachabilityFlags("localhost"), kReachable | kIsWWAN);
    setReachabilityOverride(std::nullopt);
    EXPECT_EQ(reachabilityFlags("example.com"), before);
    EXPECT_EQ(reachabilityFlags("127.0.0.1"), kLocal);
}

TEST(Reachability, ObserversHearChangesOfTheOverride) {
    std::vector<std::optional<uint32_t>> heardA;
    int heardB = 0;
    // Declared ahead of the first callback, which captures it by reference and sees the token
    // assigned below.
    ReachabilityObserverToken b = 0;
    const auto a = addReachabilityObserver([&] {
        heardA.push_back(reachabilityFlags("example.com"));
        removeReachabilityObserver(b);  // removal from inside a notification
    });
    b = addReachabilityObserver([&] { ++heardB; });

    setReachabilityOverride(kReachable);
    setReachabilityOverride(kReachable);  // no change, no call
    setReachabilityOverride(0);
    EXPECT_EQ(heardA, (std::vector<std::optional<uint32_t>>{kReachable, 0u}));
    EXPECT_EQ(heardB, 0) << "removed by the first callback before its own turn";

    removeReachabilityObserver(a);
    setReachabilityOverride(std::nullopt);
    EXPECT_EQ(heardA.size(), 2u);
}

}  // namespace
}  // namespace platform::net
