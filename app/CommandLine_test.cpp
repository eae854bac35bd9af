/*
 * Checks the option parser and the choice of bundle directly, without starting the program.
 * Accepted lines are compared field by field, refused ones by their exact message, and the
 * bundle's three sources by adding a stronger one at each step.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qen::app {
namespace {

TEST(CommandLine, ReadsTheOptions) {
    std::string error;
    auto options =
        parseCommandLine({"--headless", "--storyboard", "Test", "--home", "/h", "--bundle", "/b",
                          "--script", "s.txt", "--shots", "out", "--virtual-time"},
                         error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->headless);
    EXPECT_EQ(options->storyboard, "Test");
    EXPECT_EQ(options->home, "/h");
    EXPECT_EQ(options->bundle, "/b");
    EXPECT_EQ(options->script, "s.txt");
    EXPECT_EQ(options->shots, "out");
    EXPECT_TRUE(options->virtualTime);

    // A script plays in the window too.
    options = parseCommandLine({"--script", "s.txt", "--shots", "out"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_FALSE(options->headless);
    EXPECT_EQ(options->script, "s.txt");

    // No arguments at all is a valid command line and leaves the defaults.
    options = parseCommandLine({}, error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->storyboard, "Main");
    EXPECT_FALSE(options->headless);
}

TEST(CommandLine, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    // An option at the end of the line and one followed by an empty string fail alike. The last
    // two cases show that a script does not stand in for --headless.
    const Case cases[] = {
        {{"--fast"}, "unknown option --fast"},
        {{"--headless", "--script"}, "--script needs a value"},
        {{"--home", ""}, "--home needs a value"},
        {{"--virtual-time"}, "--virtual-time needs --headless"},
        {{"--script", "s.txt", "--virtual-time"}, "--virtual-time needs --headless"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a message left by an earlier one cannot match.
        std::string error;
        EXPECT_FALSE(parseCommandLine(c.arguments, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, FindsTheBundle) {
    CommandLine options;
    // A value inherited from the shell would win over the built bundle and fail the first check.
    unsetenv("QEN_BUNDLE_DIR");
    EXPECT_EQ(bundleDirectoryFor(options, "/w/build/app/qen"), "/w/build/resources");
    setenv("QEN_BUNDLE_DIR", "/env/bundle", 1);
    EXPECT_EQ(bundleDirectoryFor(options, "/w/build/app/qen"), "/env/bundle");
    // The variable is still set here, so this shows that the option wins over it.
    options.bundle = "/given";
    EXPECT_EQ(bundleDirectoryFor(options, "/w/build/app/qen"), "/given");
}

}  // namespace
}  // namespace qen::app
