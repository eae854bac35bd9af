// Set-up shared by every test binary. Each test runs in its own process (ctest runs one test per
// process), and each process gets a fresh app home and device root under a temporary folder
// that goes when the process ends. This runs before main (the library is linked as objects, so
// the initialiser is always kept), and the test framework's own main runs the tests.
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
    return true;
}();

}  // namespace
