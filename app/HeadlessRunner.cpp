/*
 * Plays a script of one-line commands against the live user interface. The text is read line by
 * line; if, else and end decide which lines run, and the others go to one command handler that
 * looks up views on the screen, sends touches or text to them, or runs the main loop. Nothing runs
 * in the background between lines: the main loop turns just while a command settles or waits, so a
 * script has to wait for whatever takes time. The first line that fails ends the run, with its
 * place and reason in `error`.
 */
#include "app/HeadlessRunner.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "app/Screen.h"
#include "app/TextInput.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace qen::app {

using platform::ui::Button;
using platform::ui::Label;
using platform::ui::TextField;
using platform::ui::TouchPhase;
using platform::ui::View;
using platform::ui::Window;

namespace {

// Seconds on the Clock that waitfor allows when its line names no time.
constexpr double kDefaultWaitForTimeout = 10;
// Real seconds a wait may take beyond its own length before the run gives up on it; with the
// virtual clock, the real time a wait may take at all (the clock stands still while real work,
// such as a request to a peer, is outstanding).
constexpr double kRealSlack = 10;
constexpr double kVirtualCap = 60;
// Turns of the main loop run after a tap or typed text, at most, while they find work.
constexpr int kSettleTurns = 100;

// The result is a view into `s`, so it must not outlive that text. Text of nothing but blanks
// gives an empty view.
std::string_view trim(std::string_view s) {
    const char* space = " \t\r\n";
    auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The whole text must be the number: "-2.5" is one, while "5s", "+5" and an empty text are not.
// This lets tap and waitfor tell numbers from names.
std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at runs of blanks, so double spaces make no empty words. The words point into `s`.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

bool isTransparent(const View& view) {
    return view.isHidden() || view.presentationAlpha() < 0.01;
}

// Calls `visit` for every shown view of the shown windows, front-most first (a view's
// subviews, front to back, before the view itself), until it returns true.
bool visitFrontToBack(View& view, const std::function<bool(View&)>& visit) {
    // A hidden view takes its whole subtree with it, whatever its subviews' own state.
    if (isTransparent(view)) return false;
    // Later subviews lie in front of earlier ones, hence the walk from the end.
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (visitFrontToBack(**it, visit)) return true;
    }
    return visit(view);
}

bool visitScreen(const std::function<bool(View&)>& visit) {
    auto shown = windowsOnScreen();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (visitFrontToBack(**it, visit)) return true;
    }
    return false;
}

// What a tap or waitfor line names: a view by its name, else a button by its title.
std::shared_ptr<View> findTarget(const std::string& name) {
    // Two passes over the screen, so a name wins over a title wherever the two lie: a view named
    // "Buy" at the back is chosen before a button titled "Buy" in front of it.
    std::shared_ptr<View> found;
    visitScreen([&](View& view) {
        if (view.name() == name) found = view.shared_from_this();
        return found != nullptr;
    });
    if (found) return found;
    visitScreen([&](View& view) {
        auto* button = dynamic_cast<Button*>(&view);
        if (button && button->currentTitle() == name) found = view.shared_from_this();
        return found != nullptr;
    });
    return found;
}

// Matches part of a text, with case: "100" is also found in "1000". Text drawn by other kinds of
// view is not seen.
bool showsText(const std::string& text) {
    return visitScreen([&](View& view) {
        if (auto* label = dynamic_cast<Label*>(&view)) {
            return label->text().find(text) != std::string::npos;
        }
        if (auto* button = dynamic_cast<Button*>(&view)) {
            // A button may have no title, and then matches nothing.
            auto title = button->currentTitle();
            return title && title->find(text) != std::string::npos;
        }
        if (auto* field = dynamic_cast<TextField*>(&view)) {
            return field->text().find(text) != std::string::npos;
        }
        return false;
    });
}

std::string describe(const View& view) {
    std::string out = view.className();
    if (!view.name().empty()) out += " \"" + view.name() + "\"";
    return out;
}

// Runs the work that is ready on the main loop, so the next line sees what a tap caused.
void settle() {
    // The limit keeps work that queues more work, turn after turn, from holding the script here.
    for (int i = 0; i < kSettleTurns && platform::RunLoop::main().runOnce(0); ++i) {
    }
}

// Runs the main loop until `seconds` passed on the Clock or `until` holds. Returns whether
// either happened before the real-time cap.
bool runFor(double seconds, const std::function<bool()>& until) {
    // Shared with the queued block, which may still run after this function has returned because
    // `until` held or the cap was reached. A plain local would be gone by then.
    auto due = std::make_shared<bool>(false);
    platform::Queue::main()->after(seconds, [due] { *due = true; });
    // In real time a wait of 3 seconds gives up after 13; on the virtual clock the cap is the same
    // for short and long waits.
    double cap = platform::Clock::isVirtual() ? kVirtualCap : seconds + kRealSlack;
    return platform::RunLoop::main().runUntil([&] { return *due || (until && until()); }, cap);
}

// Both touches go out at the same place with no turn of the main loop between them. The caller
// runs settle() afterwards to let their effects happen.
void sendTap(Window& window, Point screenPoint) {
    Point p = pointInWindow(window, screenPoint);
    window.sendTouch(TouchPhase::Began, p);
    window.sendTouch(TouchPhase::Ended, p);
}

// The front-most window and the point on the screen where a finger touching the named view
// lands: its centre, which must not be covered by another view.
bool touchableCentre(const std::string& name,
                     std::shared_ptr<Window>& front,
                     Point& centre,
                     std::string& error) {
    auto view = findTarget(name);
    if (!view) {
        error = "no visible view, button or alert button named \"" + name + "\"";
        return false;
    }
    auto window = view->window();
    // Goes through the view's own window to the screen, because the window in front at that point
    // may be another one.
    centre = pointOnScreen(*window, view->convertRectToView(view->bounds(), nullptr).center());
    front = windowAt(centre);
    if (!front) {
        error = "\"" + name + "\" lies off the screen";
        return false;
    }
    // The touch goes where a finger would land; a view covering the target gets it, which a
    // script never means.
    auto hit = front->hitTest(pointInWindow(*front, centre));
    if (!hit) {
        error = "\"" + name + "\" takes no touches";
        return false;
    }
    // The touch may land on something inside the named view, such as a label in a button, or on a
    // view that contains it when the named view takes no touches itself. A view on neither line,
    // in this window or one in front, covers the target.
    if (!hit->isDescendantOfView(view.get()) && !view->isDescendantOfView(hit.get())) {
        error = "\"" + name + "\" is covered by " + describe(*hit);
        return false;
    }
    return true;
}

// A finger put down at `start`, moved through start + each offset in steps of at most 5
// points, and lifted at the last.
void sendDrag(Window& window, Point start, const std::vector<Point>& offsets) {
    Point at = pointInWindow(window, start);
    // Offsets count from here and not from the previous point: 0 10 followed by 0 0 goes down ten
    // points and back to the start.
    const Point origin = at;
    window.sendTouch(TouchPhase::Began, at);
    for (const Point& offset : offsets) {
        const Point to{origin.x + offset.x, origin.y + offset.y};
        const double length = std::hypot(to.x - at.x, to.y - at.y);
        // A stretch of 12 points gives 3 steps of 4 points. The minimum of 1 keeps an offset that
        // goes nowhere from dividing by zero, and still sends one move.
        const int steps = std::max(1, int(std::ceil(length / 5)));
        // Fixed for the stretch, since `at` changes with each step.
        const Point from = at;
        for (int i = 1; i <= steps; ++i) {
            at = {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
            window.sendTouch(TouchPhase::Moved, at);
        }
    }
    window.sendTouch(TouchPhase::Ended, at);
}

}  // namespace

bool HeadlessRunner::runFile(const std::filesystem::path& script, std::string& error) {
    std::ifstream in(script, std::ios::binary);
    if (!in) {
        error = "cannot read the script " + script.string();
        return false;
    }
    // The whole script is read before its first line runs, so a later change to the file does not
    // affect the run.
    std::stringstream text;
    text << in.rdbuf();
    return run(text.str(), script.string(), error);
}

bool HeadlessRunner::run(std::string_view script, std::string_view source, std::string& error) {
    // The open if blocks, innermost last: whether the lines of the part being read run.
    struct Block {
        bool outerRuns;  // the lines around the block run
        bool holds;      // the if's condition held
        bool inElse = false;
        int line;
    };
    std::vector<Block> blocks;
    // The if part runs when the condition held and the else part when it did not, which is what
    // `holds != inElse` says. Neither runs inside a part that is itself skipped.
    auto running = [&] {
        return blocks.empty() ||
               (blocks.back().outerRuns && blocks.back().holds != blocks.back().inElse);
    };
    // Returns false so that a caller can report and leave in one statement.
    auto fail = [&](int number, std::string_view line, const std::string& message) {
        error = std::string(source) + ":" + std::to_string(number) + ": " + std::string(line) +
                ": " + message;
        return false;
    };
    int number = 0;
    size_t pos = 0;
    while (pos <= script.size()) {
        size_t end = script.find('\n', pos);
        if (end == std::string_view::npos) end = script.size();
        // Trimming also removes the carriage return of a file with Windows line ends.
        std::string_view line = trim(script.substr(pos, end - pos));
        pos = end + 1;
        // Blank lines and comments count too, so the number matches the one an editor shows.
        ++number;
        if (line.empty() || line.front() == '#') continue;
        size_t split = line.find_first_of(" \t");
        std::string_view command = line.substr(0, split);
        // A line of one word has no blank to split at: the command is then the whole line and the
        // argument is empty.
        std::string_view argument =
            split == std::string_view::npos ? std::string_view() : trim(line.substr(split));
        if (command == "if") {
            if (argument.empty()) return fail(number, line, "if needs a name or a text");
            // Must be read before the new block is added, because running() looks at the innermost
            // block.
            const bool outer = running();
            const std::string wanted(argument);
            // Decided once, from the screen as it is now, without waiting. Inside a skipped part
            // the screen is not searched at all.
            const bool holds = outer && (findTarget(wanted) != nullptr || showsText(wanted));
            blocks.push_back({outer, holds, false, number});
            continue;
        }
        // Like if and end, handled before the running() check below, so that nested blocks stay
        // paired inside a skipped part.
        if (command == "else") {
            if (blocks.empty() || blocks.back().inElse)
                return fail(number, line, "else without its if");
            blocks.back().inElse = true;
            continue;
        }
        if (command == "end") {
            if (blocks.empty()) return fail(number, line, "end without its if");
            blocks.pop_back();
            continue;
        }
        // Commands in a skipped part are not even parsed.
        if (!running()) continue;
        std::string message;
        if (!runCommand(command, argument, message)) return fail(number, line, message);
    }
    if (!blocks.empty()) {
        // Names the innermost if still open, by the line it stands on.
        error =
            std::string(source) + ":" + std::to_string(blocks.back().line) + ": if without its end";
        return false;
    }
    return true;
}

bool HeadlessRunner::runCommand(std::string_view command,
                                std::string_view argument,
                                std::string& error) {
    if (command == "tap") {
        auto parts = words(argument);
        if (parts.empty()) {
            error = "tap needs a name or a point";
            return false;
        }
        // "tap 160 240" is a point on the screen, in points. Anything else is one name, blanks
        // included, so "tap New game" looks for "New game". A point goes to whatever lies there,
        // without the check for covering views.
        if (parts.size() == 2 && parseNumber(parts[0]) && parseNumber(parts[1])) {
            Point p{*parseNumber(parts[0]), *parseNumber(parts[1])};
            auto window = windowAt(p);
            if (!window) {
                error = "no window at that point";
                return false;
            }
            sendTap(*window, p);
            settle();
            return true;
        }
        std::shared_ptr<Window> front;
        Point centre;
        if (!touchableCentre(std::string(argument), front, centre, error)) return false;
        sendTap(*front, centre);
        settle();
        return true;
    }
    if (command == "drag") {
        auto parts = words(argument);
        std::vector<Point> offsets;
        // The first word is the name, so unlike in tap it cannot contain blanks. Pairs follow it:
        // "drag board 0 10 5 0" has five words and gives two offsets.
        for (size_t i = 1; i + 1 < parts.size(); i += 2) {
            auto dx = parseNumber(parts[i]);
            auto dy = parseNumber(parts[i + 1]);
            if (!dx || !dy) break;
            offsets.push_back({*dx, *dy});
        }
        // An offset that is no number ended the loop early, which shows here as too few pairs. An
        // even number of words means a DX without its DY.
        if (parts.size() < 3 || parts.size() % 2 == 0 || offsets.size() != (parts.size() - 1) / 2) {
            error = "drag needs a name and offsets DX DY from its centre";
            return false;
        }
        std::shared_ptr<Window> front;
        Point centre;
        if (!touchableCentre(std::string(parts[0]), front, centre, error)) return false;
        sendDrag(*front, centre, offsets);
        settle();
        return true;
    }
    if (command == "type") {
        // Text goes to the field that has the focus, so a script has to tap the field first.
        auto field = focusedTextField();
        if (!field) {
            error = "no text field is being edited";
            return false;
        }
        typeInto(*field, argument);
        settle();
        return true;
    }
    if (command == "wait") {
        auto seconds = parseNumber(argument);
        // Zero is allowed.
        if (!seconds || *seconds < 0) {
            error = "wait needs a number of seconds";
            return false;
        }
        // False means that the real-time cap ran out before the Clock reached the end of the wait.
        if (!runFor(*seconds, nullptr)) {
            error = "the clock did not move on (work still outstanding)";
            return false;
        }
        return true;
    }
    if (command == "waitfor") {
        auto parts = words(argument);
        double timeout = kDefaultWaitForTimeout;
        std::string_view name = argument;
        // A number at the end is the time to wait, provided a name comes before it: "waitfor New
        // game 20" waits up to 20 seconds for "New game", while "waitfor 5" looks for something
        // called "5".
        if (parts.size() >= 2) {
            if (auto t = parseNumber(parts.back())) {
                timeout = *t;
                // The argument comes in trimmed, so its last word ends where it ends, and cutting
                // that word's length leaves the name.
                name = trim(argument.substr(0, argument.size() - parts.back().size()));
            }
        }
        if (name.empty()) {
            error = "waitfor needs a name";
            return false;
        }
        std::string target(name);
        // The result is not needed: the search after it decides, whether the wait ended by the
        // target, the time or the cap.
        runFor(timeout, [&] { return findTarget(target) != nullptr; });
        if (!findTarget(target)) {
            error = "\"" + target + "\" did not appear";
            return false;
        }
        return true;
    }
    if (command == "shot") {
        if (argument.empty()) {
            error = "shot needs a name";
            return false;
        }
        if (options_.shotsDirectory.empty()) {
            error = "no shots directory (--shots DIR)";
            return false;
        }
        std::error_code ec;
        // The error code is there to avoid an exception. A folder that could not be made shows up
        // as a failed write below.
        std::filesystem::create_directories(options_.shotsDirectory, ec);
        auto file = options_.shotsDirectory / (std::string(argument) + ".png");
        if (!writeScreenshot(file)) {
            error = "cannot write " + file.string();
            return false;
        }
        return true;
    }
    if (command == "expect") {
        if (argument.empty()) {
            error = "expect needs a text";
            return false;
        }
        // Looks once and does not wait. Text that comes later needs a wait or waitfor line before
        // this one.
        if (!showsText(std::string(argument))) {
            error = "nothing visible shows \"" + std::string(argument) + "\"";
            return false;
        }
        return true;
    }
    if (command == "log") {
        // Flushed at once, so a reader of the output can follow how far the script has come.
        std::cout << argument << std::endl;
        return true;
    }
    error = "unknown command \"" + std::string(command) + "\"";
    return false;
}

}  // namespace qen::app
