/*
 * Turns the program's arguments into a CommandLine in one pass from left to right, and picks the
 * resource bundle from that result. Parsing stops at the first argument it cannot use, and the
 * message then left in `error` is the caller's to show.
 */
#include "app/CommandLine.h"

#include <cstdlib>

namespace qen::app {

const char* const kUsage =
    "usage: qen [--storyboard NAME] [--home DIR] [--bundle DIR] [--script FILE] [--shots DIR]\n"
    "           [--headless [--virtual-time]]\n";

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments,
                                            std::string& error) {
    CommandLine options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Takes the next argument and moves `i` on to it, so the loop does not read the value as
        // an option of its own. An empty string counts as missing.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                error = option + " needs a value";
                return std::nullopt;
            }
            return arguments[++i];
        };
        std::optional<std::string> v;
        if (option == "--headless") {
            options.headless = true;
        } else if (option == "--virtual-time") {
            options.virtualTime = true;
        } else if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--storyboard" || option == "--home" || option == "--bundle" ||
                   option == "--script" || option == "--shots") {
            // value() has already written the message when it returns nothing.
            if (!(v = value())) return std::nullopt;
            if (option == "--storyboard") options.storyboard = *v;
            if (option == "--home") options.home = *v;
            if (option == "--bundle") options.bundle = *v;
            if (option == "--script") options.script = *v;
            if (option == "--shots") options.shots = *v;
        } else {
            error = "unknown option " + option;
            return std::nullopt;
        }
    }
    // A script plays in the window as in headless runs, in real time.
    if (!options.headless && options.virtualTime) {
        // Checked after the loop, so the two options may come in either order.
        error = "--virtual-time needs --headless";
        return std::nullopt;
    }
    return options;
}

std::filesystem::path bundleDirectoryFor(const CommandLine& options,
                                         const std::filesystem::path& executable) {
    if (!options.bundle.empty()) return options.bundle;
    // A variable set to an empty string counts as unset.
    if (const char* env = std::getenv("QEN_BUNDLE_DIR"); env && *env) return env;
    // The first parent_path drops the program's name, the second the folder it is in.
    return executable.parent_path().parent_path() / "resources";
}

}  // namespace qen::app
