// Set-up shared by every test binary. Each test runs in its own process (ctest runs one test per
// process), and each process gets a fresh app home and device root under a temporary folder
// that is removed at exit. This runs before main (the library is linked as objects, so the
// initialiser is always kept), and the test framework's own main runs the tests.
//
// A test process that a test starts (a death test run anew, a test binary run again as a
// child) makes its folder inside its parent's: such a child often ends without running exit
// handlers, and its folder then goes with the parent's. Only the process that made a folder
// removes it, so a forked child that exits never takes its parent's.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

const bool kPrepared = [] {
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
    setenv(kRootVariable, pattern.c_str(), 1);
    setenv("QEN_HOME", (testRoot().path / "home").c_str(), 1);
    setenv("QEN_DEVICE_ROOT", (testRoot().path / "device").c_str(), 1);
    std::atexit(removeTestRoot);
    return true;
}();

}  // namespace
