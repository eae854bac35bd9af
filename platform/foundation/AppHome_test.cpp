#include "platform/foundation/AppHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TestSupport.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Restores the environment and the override that a test changes.
class AppHomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"QEN_HOME", "QEN_DEVICE_ROOT", "XDG_DATA_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        base_ = fs::path(std::getenv("QEN_HOME")).parent_path();
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        AppHome::setHome({});
        AppHome::setBundleIdentifier("com.vq.Kestrune");
    }
    fs::path base_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AppHomeTest, SetHomeBeatsTheEnvironmentWhichBeatsTheDefault) {
    EXPECT_EQ(AppHome::home(), fs::path(std::getenv("QEN_HOME")));

    AppHome::setHome(base_ / "chosen");
    setenv("QEN_HOME", (base_ / "from-env").c_str(), 1);
    EXPECT_EQ(AppHome::home(), base_ / "chosen");

    AppHome::setHome({});
    EXPECT_EQ(AppHome::home(), base_ / "from-env");

    unsetenv("QEN_HOME");
    setenv("XDG_DATA_HOME", (base_ / "xdg").c_str(), 1);
    EXPECT_EQ(AppHome::home(), base_ / "xdg" / "com.vq.Kestrune");
    AppHome::setBundleIdentifier("com.example.other");
    EXPECT_EQ(AppHome::bundleIdentifier(), "com.example.other");
    EXPECT_EQ(AppHome::home(), base_ / "xdg" / "com.example.other");

    unsetenv("XDG_DATA_HOME");
    setenv("HOME", (base_ / "user").c_str(), 1);
    EXPECT_EQ(AppHome::home(), base_ / "user" / ".local" / "share" / "com.example.other");
}

TEST_F(AppHomeTest, FoldersAreCreatedOnUse) {
    AppHome::setHome(base_ / "fresh");
    EXPECT_FALSE(fs::exists(base_ / "fresh"));
    const std::pair<fs::path, fs::path> folders[] = {
        {AppHome::documents(), base_ / "fresh" / "Documents"},
        {AppHome::caches(), base_ / "fresh" / "Library" / "Caches"},
        {AppHome::preferences(), base_ / "fresh" / "Library" / "Preferences"},
        {AppHome::temporary(), base_ / "fresh" / "tmp"},
    };
    for (const auto& [got, expected] : folders) {
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(fs::is_directory(expected)) << expected;
    }
}

TEST_F(AppHomeTest, DeviceRoot) {
    EXPECT_EQ(AppHome::deviceRoot(), fs::path(std::getenv("QEN_DEVICE_ROOT")));
    EXPECT_TRUE(fs::is_directory(AppHome::deviceRoot()));
    unsetenv("QEN_DEVICE_ROOT");
    setenv("XDG_DATA_HOME", (base_ / "xdg").c_str(), 1);
    EXPECT_EQ(AppHome::deviceRoot(), base_ / "xdg" / "qen-device");
    EXPECT_TRUE(fs::is_directory(base_ / "xdg" / "qen-device"));
}

// The device root is made at its first use and at the first use after another root; one
// removed while in use comes back with the next write under it.
TEST_F(AppHomeTest, DeviceRootIsMadeForEachNewRootAndByWritesUnderIt) {
    const fs::path first = base_ / "first-device";
    const fs::path second = base_ / "second-device";
    setenv("QEN_DEVICE_ROOT", first.c_str(), 1);
    EXPECT_EQ(AppHome::deviceRoot(), first);
    EXPECT_TRUE(fs::is_directory(first));
    setenv("QEN_DEVICE_ROOT", second.c_str(), 1);
    EXPECT_EQ(AppHome::deviceRoot(), second);
    EXPECT_TRUE(fs::is_directory(second));

    fs::remove_all(first);
    setenv("QEN_DEVICE_ROOT", first.c_str(), 1);
    EXPECT_EQ(AppHome::deviceRoot(), first);
    EXPECT_TRUE(fs::is_directory(first)) << "made again after the other root";

    fs::remove_all(first);
    EXPECT_EQ(AppHome::deviceRoot(), first);
    EXPECT_TRUE(files::writeAtomically(AppHome::deviceRoot() / "pasteboards" / "general.plist",
                                       std::string_view("x")));
    EXPECT_EQ(files::readText(first / "pasteboards" / "general.plist"), "x");
}

TEST_F(AppHomeTest, ConcurrentUseSeesOneHome) {
    AppHome::setHome(base_ / "shared");
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<fs::path> seen;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                fs::path p = AppHome::caches();
                std::lock_guard lock(mutex);
                seen.insert(p);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(seen, std::set<fs::path>{base_ / "shared" / "Library" / "Caches"});
}

// Run by the test below as a process of its own: says where its folder is, then ends as told,
// without exit handlers (an abort) or by being killed.
TEST(TestFolder, DISABLED_EndsAsTold) {
    std::printf("folder %s\n", std::getenv("QEN_TEST_ROOT"));
    std::fflush(stdout);
    if (std::string(std::getenv("QEN_TEST_ENDING")) == "abort") {
        // Only once the test has seen the folder: it goes as soon as this process is gone.
        const fs::path go = std::getenv("QEN_TEST_GO");
        for (int i = 0; i < 3000 && !fs::exists(go); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::abort();
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

fs::path leftHome;  // the home of TestHomes.DISABLED_ALeavesThings

// Run one after the other in one process by the test below. The first leaves what a test may
// leave in the process: files in its home and device root, a default, the home's override.
TEST(TestHomes, DISABLED_ALeavesThings) {
    std::printf("home %s\n", std::getenv("QEN_HOME"));
    std::fflush(stdout);
    ASSERT_TRUE(files::writeAtomically(AppHome::documents() / "left", std::string_view("x")));
    ASSERT_TRUE(files::writeAtomically(AppHome::deviceRoot() / "left", std::string_view("x")));
    ASSERT_TRUE(UserDefaults::standard().set("left", Value(true)));
    AppHome::setHome(fs::path(std::getenv("QEN_TEST_ROOT")) / "elsewhere");
    leftHome = std::getenv("QEN_HOME");
}

// The second finds none of it.
TEST(TestHomes, DISABLED_BFindsNone) {
    std::printf("home %s\n", std::getenv("QEN_HOME"));
    std::fflush(stdout);
    EXPECT_FALSE(leftHome.empty() || fs::exists(leftHome.parent_path())) << leftHome;
    EXPECT_EQ(AppHome::home(), fs::path(std::getenv("QEN_HOME")));
    EXPECT_FALSE(fs::exists(AppHome::documents() / "left"));
    EXPECT_FALSE(fs::exists(AppHome::deviceRoot() / "left"));
    EXPECT_FALSE(UserDefaults::standard().object("left"));
    EXPECT_EQ(UserDefaults::standard().path().parent_path(), AppHome::preferences());
}

// Each test of a process gets a home and device root of its own, made for it and removed after
// it, and the process's state that follows the home starts afresh.
TEST(TestHomes, EachTestOfAProcessStartsAfresh) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const auto run = testing::runProgram(
        "'" + self.string() +
        "' --gtest_filter='TestHomes.DISABLED_*' --gtest_also_run_disabled_tests 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<fs::path> homes;
    for (size_t at = run.output.find("home "); at != std::string::npos;
         at = run.output.find("home ", at + 1)) {
        if (at > 0 && run.output[at - 1] != '\n') continue;
        const size_t end = run.output.find('\n', at);
        homes.emplace_back(run.output.substr(at + 5, end - at - 5));
    }
    ASSERT_EQ(homes.size(), 2u) << run.output;
    EXPECT_NE(homes[0], homes[1]);
    EXPECT_EQ(homes[0].parent_path().parent_path(), homes[1].parent_path().parent_path());
}

// A test process's temporary folder goes however the process ends: after an abort that runs no
// exit handlers, and after a kill.
TEST_F(AppHomeTest, ATestProcessesFolderGoesHoweverItEnds) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    for (const std::string ending : {"abort", "kill"}) {
        SCOPED_TRACE(ending);
        // A folder of its own under ours (not nested in ours, which would go with ours anyway).
        const std::string outer = std::getenv("QEN_TEST_ROOT");
        const char* tmp = std::getenv("TMPDIR");
        const std::string savedTmp = tmp ? tmp : "";
        unsetenv("QEN_TEST_ROOT");
        setenv("TMPDIR", base_.c_str(), 1);
        setenv("QEN_TEST_ENDING", ending.c_str(), 1);
        const fs::path go = base_ / ("go-" + ending);
        setenv("QEN_TEST_GO", go.c_str(), 1);
        testing::ChildProcess child(
            self.string(),
            {"--gtest_filter=TestFolder.DISABLED_EndsAsTold", "--gtest_also_run_disabled_tests"},
            testing::ChildErrors::Pipe);
        setenv("QEN_TEST_ROOT", outer.c_str(), 1);
        if (tmp)
            setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        unsetenv("QEN_TEST_ENDING");
        unsetenv("QEN_TEST_GO");

        std::string line;
        for (int i = 0; i < 20 && !line.starts_with("folder "); ++i)
            line = child.nextLine();
        ASSERT_TRUE(line.starts_with("folder ")) << line;
        const fs::path folder = line.substr(7);
        EXPECT_EQ(folder.parent_path(), base_);
        EXPECT_TRUE(fs::is_directory(folder));
        std::ofstream(go).put('\n');
        if (ending == "kill")
            child.stopWith(SIGKILL);
        else
            child.waitForExit();
        // Removed by the process that watches over it, once the test process is gone.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::exists(folder) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
}

}  // namespace
}  // namespace platform
