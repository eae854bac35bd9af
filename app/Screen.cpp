/*
 * Filters the application's windows down to those not hidden, keeping their order, and builds both
 * hit testing and drawing on that one list. Drawing walks it forwards and hit testing backwards,
 * so where windows overlap the one painted last is the first to be hit. The two point conversions
 * undo each other.
 */
#include "app/Screen.h"

#include "platform/render/BandedPNG.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace qen::app {

using platform::render::Color;
using platform::ui::Application;
using platform::ui::Window;

std::vector<std::shared_ptr<Window>> windowsOnScreen() {
    std::vector<std::shared_ptr<Window>> shown;
    for (auto& window : Application::shared().windows()) {
        if (!window->isHidden()) shown.push_back(window);
    }
    return shown;
}

std::shared_ptr<Window> windowAt(Point point) {
    auto shown = windowsOnScreen();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if ((*it)->frame().contains(point)) return *it;
    }
    return nullptr;
}

Point pointInWindow(const Window& window, Point screenPoint) {
    auto frame = window.frame();
    auto bounds = window.bounds();
    // With a frame origin of (0, 100) and a bounds origin of (0, 20), screen point (10, 150)
    // becomes (10, 70).
    return {screenPoint.x - frame.origin.x + bounds.origin.x,
            screenPoint.y - frame.origin.y + bounds.origin.y};
}

Point pointOnScreen(const Window& window, Point windowPoint) {
    auto frame = window.frame();
    auto bounds = window.bounds();
    return {windowPoint.x + frame.origin.x - bounds.origin.x,
            windowPoint.y + frame.origin.y - bounds.origin.y};
}

void drawScreen(platform::render::Canvas& canvas) {
    canvas.fillRect(platform::ui::Screen::main().bounds(), Color::black());
    for (auto& window : windowsOnScreen()) {
        auto origin = window->frame().origin;
        // Saved and restored around each window, or its translation would add to that of the next.
        canvas.save();
        canvas.translate(origin.x, origin.y);
        platform::ui::renderView(*window, canvas);
        canvas.restore();
    }
}

bool writeScreenshot(const std::filesystem::path& file) {
    const auto& screen = platform::ui::Screen::main();
    return platform::render::writePNGInBands(screen.bounds().size, screen.scale(), drawScreen,
                                             file);
}

}  // namespace qen::app
