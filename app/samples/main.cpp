// qen-samples: the sample publisher program. It shows the ad formats the game does not use, one
// screen each, against the ad server (README.md): in a window, or headless from a script with
// screenshots, as the qen program does.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/HeadlessRunner.h"
#include "app/Launch.h"
#include "app/WindowFrontEnd.h"
#include "app/samples/SampleScreens.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/TLSLibraries.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"

namespace {

constexpr const char* kUsage =
    "usage: qen-samples [--home DIR] [--bundle DIR] [--script FILE] [--shots DIR]\n"
    "                   [--headless [--virtual-time]]\n";

// The link names the running binary whatever the current directory is. Only when it can't be read
// is argv0 used, resolved against the current directory.
std::filesystem::path executablePath(const char* argv0) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::absolute(argv0) : path;
}

// Goes to the background state first, then ends the application. Both the scripted and the idle
// headless exits pass through here.
void terminate() {
    auto& app = platform::ui::Application::shared();
    app.setState(platform::ui::ApplicationState::Background);
    app.terminate();
}

}  // namespace

// Exit status: 2 for a command line that doesn't parse, 1 when the window can't open or the script
// fails, otherwise 0.
int main(int argc, char** argv) {
    // Before any thread starts, as qen does (TLSLibraries.h).
    platform::net::startTLSLibraries();
    std::string error;
    auto options =
        qen::app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "qen-samples: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An empty home leaves the default in place. Home, bundle directory and clock are all set
    // before the launch below, so the application starts with them.
    if (!options->home.empty()) platform::AppHome::setHome(options->home);
    // The game's bundle: build/resources for build/app/samples/qen-samples.
    const auto executable = executablePath(argv[0]);
    platform::ui::setBundleDirectory(
        qen::app::bundleDirectoryFor(*options, executable.parent_path()));
    if (options->virtualTime) platform::Clock::useVirtual();
    // Stays null when headless; otherwise it is held here so the front end lives until main
    // returns.
    std::unique_ptr<qen::app::WindowFrontEnd> frontEnd;
    if (!options->headless) {
        frontEnd = qen::app::WindowFrontEnd::open(error);
        if (!frontEnd) {
            std::fprintf(stderr, "qen-samples: %s (without a display, use --headless)\n",
                         error.c_str());
            return 1;
        }
    }
    qen::app::registerLibraryClasses();
    // Nothing reads this again; the variable keeps the returned window until main ends.
    auto window = qen::app::launchApplicationWithRootViewController(
        qen::samples::makeMenuViewController(),
        std::make_shared<platform::ui::ApplicationDelegate>());
    // Headless with no script: turn the main loop until a turn returns false, then exit.
    if (options->script.empty() && options->headless) {
        while (platform::RunLoop::main().runOnce(0)) {
        }
        terminate();
        return 0;
    }
    // A script runs with or without a window.
    if (!options->script.empty()) {
        qen::app::HeadlessRunner runner({options->shots});
        const bool passed = runner.runFile(options->script, error);
        // Runs before the result is checked, so a failed script also ends the application.
        terminate();
        if (!passed) {
            std::fprintf(stderr, "qen-samples: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    // Reached only with a window and no script, since both branches above return.
    platform::RunLoop::main().run();
    return 0;
}
