// Set-up shared by every test binary. Each process gets a temporary folder that goes when the
// process ends, and each test (ctest runs several of one suite in a process) a fresh app home
// and device root in a folder of its own inside it, made before the test starts and removed
// once it has ended; the state kept in the process that follows the home (the app home's
// override, the standard user defaults) starts afresh with it, and so do the device's facts and
// the state that libraries registered a reset for (platform/foundation/StateResets.h). This
// runs before main (the library is linked as objects, so the initialiser is always kept), and the
// test framework's own main runs the tests.
//
// The folder is removed at exit, and once more by a small watcher process when the test process
// is gone however it ended: a thread of the code under test may still write in the folder while
// the process exits (a network thread making the device root), and a crash, an abort or a kill
// runs no exit handlers. The watcher is no child of the test (it is started through a shell
// that ends at once), holds none of the test's output streams, and ends as soon as it has
// removed the folder.
//
// A test process that a test starts (a death test run anew, a test binary run again as a
// child) makes its folder inside its parent's, so it goes with the parent's too. Only the
// process that made a folder removes it at exit, so a forked child that exits never takes its
// parent's.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/device/DeviceFactsReset.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/VirtualClockRequests.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/StateResets.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/TLSLibraries.h"

namespace {

constexpr const char* kRootVariable = "QEN_TEST_ROOT";

struct TestRoot {
    std::filesystem::path path;
    pid_t owner = 0;
};

TestRoot& testRoot() {
    static TestRoot root;
    return root;
}

void removeTestRoot() {
    std::error_code ec;
    if (!testRoot().path.empty() && getpid() == testRoot().owner)
        std::filesystem::remove_all(testRoot().path, ec);
}

// Starts the watcher: it waits until every holder of the pipe's writing end (the test process,
// and children it forks without a new program) has ended, then removes `root`. The writing end
// is closed in programs the test runs. The watcher is a shell started without copying this
// process (posix_spawn, in a session of its own) that leaves its work to a background list and
// ends at once. A forked copy kept alive instead would share every page of the test's memory,
// so each page the test wrote afterwards (the sanitizers' shadow too) cost a copy-on-write fault.
void watchOver(const std::filesystem::path& root) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string folder = root.string();
    const char* argv[] = {"sh", "-c",           "{ cat <&3 >/dev/null; rm -rf -- \"$1\"; } &",
                          "sh", folder.c_str(), nullptr};
    pid_t shell = 0;
    if (posix_spawn(&shell, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv),
                    environ) == 0)
        waitpid(shell, nullptr, 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    // ends[1] stays open for the life of the process.
}

// Points the app home and device root at a new folder of the process's before each test and
// removes it after. A suite's own set-up (SetUpTestSuite) runs once for its tests of the
// process and may leave files there (a trust anchor, a server's settings): it runs in a folder
// of the suite's, and each test starts from a copy of what that folder then holds, as it would
// in a process of its own. The virtual clock cannot go back to real time: a test that finds it
// virtual, chosen by an earlier test of its process, and never asks for it itself fails, since
// it would not test what it says (it goes in qen_tests_alone in its CMake file, or asks for the
// clock).
class FreshHomePerTest : public testing::EmptyTestEventListener {
  public:
    void OnTestSuiteStart(const testing::TestSuite&) override {
        suite_ = testRoot().path / ("suite-" + std::to_string(++suites_));
        enter(suite_);
    }
    void OnTestSuiteEnd(const testing::TestSuite&) override { remove(suite_); }
    void OnTestStart(const testing::TestInfo&) override {
        folder_ = testRoot().path / ("test-" + std::to_string(++count_));
        std::error_code ec;
        std::filesystem::copy(suite_, folder_, std::filesystem::copy_options::recursive, ec);
        enter(folder_);
        platform::resetRegisteredState();
        inheritedVirtualClock_ = platform::Clock::isVirtual();
        clockRequests_ = platform::detail::virtualClockRequests();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        if (inheritedVirtualClock_ && platform::detail::virtualClockRequests() == clockRequests_)
            ADD_FAILURE() << "ran on the virtual clock that an earlier test of this process "
                             "chose; run it in a process of its own (qen_tests_alone)";
        remove(folder_);
    }

  private:
    // Makes `folder` the app home's and the device root's, with the state that follows them.
    void enter(const std::filesystem::path& folder) {
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
        setenv("QEN_HOME", (folder / "home").c_str(), 1);
        setenv("QEN_DEVICE_ROOT", (folder / "device").c_str(), 1);
        platform::AppHome::setHome({});
        platform::AppHome::setBundleIdentifier(bundleIdentifier_);
        platform::UserDefaults::reloadStandard();
        platform::device::resetFacts();
    }
    static void remove(const std::filesystem::path& folder) {
        std::error_code ec;
        if (getpid() == testRoot().owner) std::filesystem::remove_all(folder, ec);
    }

    const std::string bundleIdentifier_ = platform::AppHome::bundleIdentifier();
    std::filesystem::path suite_;
    std::filesystem::path folder_;
    int suites_ = 0;
    int count_ = 0;
    bool inheritedVirtualClock_ = false;
    uint64_t clockRequests_ = 0;
};

const bool kPrepared = [] {
    // Before anything starts a thread, as every program does first.
    platform::net::startTLSLibraries();
    std::filesystem::path parent = std::filesystem::temp_directory_path();
    std::string prefix = "qen-test-";
    if (const char* outer = std::getenv(kRootVariable);
        outer && *outer && std::filesystem::is_directory(outer)) {
        parent = outer;
        prefix = "child-";
    }
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        std::abort();
    }
    testRoot() = {pattern, getpid()};
    watchOver(testRoot().path);
    setenv(kRootVariable, pattern.c_str(), 1);
    setenv("QEN_HOME", (testRoot().path / "home").c_str(), 1);
    setenv("QEN_DEVICE_ROOT", (testRoot().path / "device").c_str(), 1);
    std::atexit(removeTestRoot);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    return true;
}();

}  // namespace
