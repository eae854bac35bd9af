// Runs under a virtual X server with the dummy audio driver (see CMakeLists.txt).

#include "app/WindowFrontEnd.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/ScreenFit.h"
#include "game/model/QenData.h"
#include "game/screens/GameClasses.h"
#include "game/screens/QenHouseSellerViewController.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/media/SystemSound.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThreadPause.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/URLOpening.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace qen::app {
namespace {

using namespace platform::ui;

struct RecordingDelegate : ApplicationDelegate {
    std::vector<std::string> calls;
    void didEnterBackground() override { calls.push_back("didEnterBackground"); }
    void willTerminate() override { calls.push_back("willTerminate"); }
};

// Where the screen lies in the window, as the front end fits it: at the scale the window opened
// at (less than kPixelsPerPoint on a display without room for it) and after any resize.
ScreenFit windowFit() {
    SDL_Window* window = SDL_GetWindowFromID(1);  // the process's only window
    int width = 0, height = 0;
    if (window) SDL_GetWindowSize(window, &width, &height);
    return ScreenFit::of(Screen::main().bounds().size, width, height);
}

// The window pixel over a screen point.
SDL_Point windowPixel(Point p) {
    const ScreenFit fit = windowFit();
    return {fit.x + int(p.x * fit.scale), fit.y + int(p.y * fit.scale)};
}

void pushMouse(Uint32 type, Point p) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    const SDL_Point at = windowPixel(p);
    e.button.x = at.x;
    e.button.y = at.y;
    SDL_PushEvent(&e);
}

// The colour the window shows at a screen point, read from its frame buffer.
Color shownAt(Point p) {
    SDL_Window* window = SDL_GetWindowFromID(1);  // the process's only window
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) return Color::clear();
    const auto [x, y] = windowPixel(p);
    Uint32 pixel = 0;
    std::memcpy(&pixel,
                static_cast<Uint8*>(surface->pixels) + y * surface->pitch +
                    x * surface->format->BytesPerPixel,
                surface->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return Color::fromRGB255(r, g, b);
}

// What the window shows, written as a PNG into QEN_SNAPSHOT_DIR when it is set.
void saveWindow(const std::string& name) {
    const char* dir = std::getenv("QEN_SNAPSHOT_DIR");
    SDL_Window* window = SDL_GetWindowFromID(1);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!dir || !*dir || !surface) return;
    std::vector<uint32_t> argb(size_t(surface->w) * size_t(surface->h));
    SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                      surface->pitch, SDL_PIXELFORMAT_ARGB8888, argb.data(), surface->w * 4);
    for (auto& p : argb)
        p |= 0xff000000u;
    std::filesystem::create_directories(dir);
    platform::render::Bitmap::wrapping(argb.data(), surface->w, surface->h, surface->w * 4,
                                       windowFit().scale)
        .writePNG(std::filesystem::path(dir) / (name + ".png"));
}

void click(Point p) {
    pushMouse(SDL_MOUSEBUTTONDOWN, p);
    pushMouse(SDL_MOUSEBUTTONUP, p);
}

// Half a second of 8-bit mono sound at 11025 Hz: a format the mixer has to convert.
std::filesystem::path writeWAV() {
    auto path = platform::AppHome::temporary() / "beep.wav";
    std::vector<uint8_t> samples(5512);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 10) % 2 ? 200 : 56;
    auto u32 = [](std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<char*>(&v), 4); };
    auto u16 = [](std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<char*>(&v), 2); };
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    u32(out, 36 + uint32_t(samples.size()));
    out.write("WAVEfmt ", 8);
    u32(out, 16);
    u16(out, 1);      // PCM
    u16(out, 1);      // mono
    u32(out, 11025);  // rate
    u32(out, 11025);  // bytes per second
    u16(out, 1);      // block
    u16(out, 8);      // bits
    out.write("data", 4);
    u32(out, uint32_t(samples.size()));
    out.write(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size()));
    return path;
}

TEST(WindowFrontEnd, MouseAndKeyboardReachTheViewsAndClosingTerminates) {
    auto delegate = std::make_shared<RecordingDelegate>();
    Application::shared().launch(delegate);
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::white());
    auto button = std::make_shared<Button>(Rect(100, 200, 120, 44));
    button->setBackgroundColor(Color::fromRGB255(40, 160, 60));
    button->setTitle("买入", ControlState::Normal);
    int clicks = 0;
    button->addTarget([&](auto&, auto) { ++clicks; }, ControlEvent::TouchUpInside);
    window->addSubview(button);
    auto field = std::make_shared<TextField>(Rect(20, 300, 200, 30));
    window->addSubview(field);
    window->makeKeyAndVisible();

    platform::LogCapture log;
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    auto& loop = platform::RunLoop::main();

    // The window shows the screen, scaled to its size.
    ASSERT_TRUE(loop.runUntil([&] { return shownAt({105, 205}).green > 0.5; }, 10));
    EXPECT_NEAR(shownAt({105, 205}).red, 40 / 255.0, 0.05);
    EXPECT_NEAR(shownAt({90, 205}).red, 1, 0.05);

    click(button->center());
    ASSERT_TRUE(loop.runUntil([&] { return clicks == 1; }, 10));
    EXPECT_FALSE(button->isHighlighted());

    click(field->center());
    ASSERT_TRUE(loop.runUntil([&] { return field->isFirstResponder(); }, 10));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "12万");
    SDL_PushEvent(&text);
    SDL_Event backspace{};
    backspace.type = SDL_KEYDOWN;
    backspace.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&backspace);
    ASSERT_TRUE(loop.runUntil([&] { return field->text() == "12"; }, 10)) << field->text();

    // With the front end's player, a sound is heard instead of recorded.
    ASSERT_TRUE(frontEnd->playsSounds());
    platform::media::clearPlayedSounds();
    platform::media::playSystemSound(platform::media::createSystemSound(writeWAV()));
    EXPECT_TRUE(platform::media::playedSounds().empty());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    ASSERT_TRUE(loop.runUntil([&] { return frontEnd->isClosed(); }, 10));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didEnterBackground", "willTerminate"}));
    EXPECT_EQ(Application::shared().state(), ApplicationState::Background);

    frontEnd.reset();
    EXPECT_FALSE(log.contains("cannot play")) << log.lines().front();
    // Sounds are recorded again once the window is gone.
    platform::media::playSystemSound(platform::media::createSystemSound(writeWAV()));
    EXPECT_EQ(platform::media::playedSounds().size(), 1u);
}

TEST(WindowFrontEnd, ACloseDuringAPauseOfTheMainThreadEndsItAndIsHandledNext) {
    auto delegate = std::make_shared<RecordingDelegate>();
    Application::shared().launch(delegate);
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;

    // The quit arrives from elsewhere while the main thread holds the launch picture, here for
    // an hour: the pause ends, and the main loop's next turn closes the window.
    std::thread closer([] {
        SDL_Delay(100);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const double start = platform::Clock::now();
    pauseMainThread(3600);
    closer.join();
    EXPECT_LT(platform::Clock::now() - start, 3600);
    EXPECT_TRUE(delegate->calls.empty()) << "nothing of the app's runs inside the pause";
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return frontEnd->isClosed(); }, 10));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didEnterBackground", "willTerminate"}));
}

bool near(const Color& a, const Color& b) {
    return std::abs(a.red - b.red) < 0.06 && std::abs(a.green - b.green) < 0.06 &&
           std::abs(a.blue - b.blue) < 0.06;
}

// Turns of the main loop for `seconds` of real time.
void runFor(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    platform::RunLoop::main().runUntil([&] { return std::chrono::steady_clock::now() >= until; },
                                       seconds + 5);
}

// A bundle whose Info.plist names a launch picture of one colour.
void makeBundleWithLaunchPicture(const Color& color) {
    const auto bundle = platform::AppHome::temporary() / "bundle";
    std::filesystem::create_directories(bundle);
    platform::render::Bitmap picture({320, 568}, 2);
    {
        platform::render::Canvas canvas(picture);
        canvas.fillRect({0, 0, 320, 568}, color);
    }
    ASSERT_TRUE(picture.writePNG(bundle / "Launch.png"));
    ASSERT_TRUE(platform::plist::writeFile(
        bundle / "Info.plist",
        platform::Value(platform::Dictionary{{"UILaunchImageFile", platform::Value("Launch")}})));
    setBundleDirectory(bundle);
}

TEST(WindowFrontEnd, TheLaunchPictureShowsUntilTheAppHasAWindowOnScreen) {
    const Color launch = Color::fromRGB255(200, 120, 30);
    makeBundleWithLaunchPicture(launch);
    Application::shared().launch(std::make_shared<ApplicationDelegate>());
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    // The first frame, before the main loop ever ran.
    EXPECT_EQ(frontEnd->framesShown(), 1u);
    EXPECT_TRUE(near(shownAt({160, 300}), launch));
    runFor(0.1);
    EXPECT_TRUE(near(shownAt({160, 300}), launch)) << "no window yet";

    // The app changes the screen from inside the main loop's turns, as here.
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::white());
    platform::Queue::main()->async([&] { window->makeKeyAndVisible(); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            return near(shownAt({160, 300}), Color::white());
        },
        10));

    // Only ever at launch: with no window on screen later, the screen is black.
    platform::Queue::main()->async([&] { window->setHidden(true); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            return near(shownAt({160, 300}), Color::black());
        },
        10));
}

TEST(WindowFrontEnd, FramesAreDrawnOnlyAfterChangesAndShownOnlyWhenTheyDiffer) {
    Application::shared().launch(std::make_shared<ApplicationDelegate>());
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::white());
    auto panel = std::make_shared<View>(Rect(40, 40, 100, 100));
    panel->setBackgroundColor(Color::fromRGB255(40, 160, 60));
    window->addSubview(panel);
    window->makeKeyAndVisible();
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            return near(shownAt({50, 50}), Color::fromRGB255(40, 160, 60));
        },
        10));
    // The window's own start-up events (exposure, focus) come and go first.
    for (int quiet = 0, tries = 0; quiet < 2 && tries < 20; ++tries) {
        const uint64_t before = frontEnd->framesDrawn();
        runFor(0.3);
        quiet = frontEnd->framesDrawn() == before ? quiet + 1 : 0;
    }

    // Nothing happening: the loop sleeps and no frame is drawn.
    const uint64_t drawn = frontEnd->framesDrawn();
    const uint64_t shown = frontEnd->framesShown();
    runFor(0.5);
    EXPECT_EQ(frontEnd->framesDrawn(), drawn);

    // Work that changes nothing draws a frame but shows none.
    platform::Queue::main()->async([] {});
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return frontEnd->framesDrawn() > drawn; }, 10));
    runFor(0.1);
    EXPECT_EQ(frontEnd->framesShown(), shown);

    // A change is shown.
    platform::Queue::main()->async(
        [&] { panel->setBackgroundColor(Color::fromRGB255(200, 30, 30)); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            return near(shownAt({50, 50}), Color::fromRGB255(200, 30, 30));
        },
        10));
    EXPECT_EQ(frontEnd->framesShown(), shown + 1);

    // An animation is drawn frame by frame while it runs, with nothing else happening, and
    // the drawing stops after it.
    auto fade = BasicAnimation::withKeyPath("opacity");
    fade.fromValue = 1.0;
    fade.toValue = 0.0;
    fade.duration = 1.5;
    const uint64_t before = frontEnd->framesShown();
    const auto started = std::chrono::steady_clock::now();
    platform::Queue::main()->async([&] { panel->addAnimation(fade, "opacity"); });
    // About one frame every 33 ms; however slow drawing is (sanitizers, a busy machine), more
    // than one while it runs.
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return frontEnd->framesShown() >= before + 3; }, 10));
    const double left =
        1.8 - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (left > 0) runFor(left);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            return near(shownAt({50, 50}), Color::fromRGB255(200, 30, 30));
        },
        10))
        << "the model's colour again";
    runFor(0.2);
    const uint64_t after = frontEnd->framesDrawn();
    runFor(0.3);
    EXPECT_EQ(frontEnd->framesDrawn(), after);
}

TEST(WindowFrontEnd, TheNumberPadIsDrawnAndTappedWhileAFieldEdits) {
    Application::shared().launch(std::make_shared<ApplicationDelegate>());
    auto window = std::make_shared<Window>();
    const Color backdrop = Color::fromRGB255(30, 60, 90);
    window->setBackgroundColor(backdrop);
    auto field = std::make_shared<TextField>(Rect(20, 100, 200, 30));
    field->setKeyboardType(KeyboardType::NumberPad);
    field->setBackgroundColor(Color::white());
    window->addSubview(field);
    window->makeKeyAndVisible();
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    auto& loop = platform::RunLoop::main();
    const Point padArea{60, 568 - 190};  // where the "1" key lies, right of its digit
    ASSERT_TRUE(loop.runUntil([&] { return near(shownAt(padArea), backdrop); }, 10));

    click(field->center());
    ASSERT_TRUE(loop.runUntil([&] { return KeyboardView::current() != nullptr; }, 10));
    ASSERT_TRUE(loop.runUntil([&] { return shownAt(padArea).red > 0.9; }, 10))
        << "the keys are drawn in the window";

    // Typed by clicking the keys, and by the keyboard as before.
    for (const char* name : {"key2", "key5"}) {
        auto key = window->viewNamed(name);
        ASSERT_TRUE(key);
        click(key->convertPointToView(key->bounds().center(), nullptr));
        loop.runUntil([] { return false; }, 0.05);
    }
    ASSERT_TRUE(loop.runUntil([&] { return field->text() == "25"; }, 10)) << field->text();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "0");
    SDL_PushEvent(&text);
    ASSERT_TRUE(loop.runUntil([&] { return field->text() == "250"; }, 10)) << field->text();
    saveWindow("window-number-pad");

    platform::Queue::main()->async([&] { field->resignFirstResponder(); });
    ASSERT_TRUE(loop.runUntil([&] { return near(shownAt(padArea), backdrop); }, 10))
        << "gone with the editing";
}

// A wheel or touchpad turn with the pointer at a screen point: `notches` up (negative: down),
// as SDL reports it, reversed when `flipped`.
void pushWheel(Point p, float notches, bool flipped = false, float sideways = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = flipped ? -notches : notches;
    e.wheel.preciseX = flipped ? -sideways : sideways;
    e.wheel.y = int(e.wheel.preciseY);
    e.wheel.x = int(e.wheel.preciseX);
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    const SDL_Point at = windowPixel(p);
    e.wheel.mouseX = at.x;
    e.wheel.mouseY = at.y;
    SDL_PushEvent(&e);
}

void pushKey(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

TEST(WindowFrontEnd, TheWheelScrollsTheHouseShopUnderThePointerAsADragWould) {
    setBundleDirectory(QEN_BUNDLE_DIR);
    game::registerClasses();
    Application::shared().launch(std::make_shared<ApplicationDelegate>());
    auto storyboard = Storyboard::named("Main");
    ASSERT_TRUE(storyboard);
    auto shop = std::dynamic_pointer_cast<QenHouseSellerViewController>(
        storyboard->instantiateViewControllerWithIdentifier("houseseller"));
    ASSERT_TRUE(shop);
    auto model = std::make_shared<QenData>();
    model->newGame();
    shop->setValueForKey("mdata", std::any(model));
    auto window = std::make_shared<Window>();
    window->setRootViewController(shop);
    window->makeKeyAndVisible();
    auto table = shop->tableview_house.lock();
    ASSERT_TRUE(table);
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    auto& loop = platform::RunLoop::main();
    runFor(0.2);
    const double most = table->contentSize().height - table->bounds().height();
    ASSERT_GT(most, 3 * WindowFrontEnd::kWheelPointsPerNotch) << "a list longer than its view";
    const Point over = table->convertPointToView(table->bounds().center(), nullptr);
    const Color before = shownAt(over);
    auto offset = [&] { return table->contentOffset().y; };

    // Two notches down move the rows up by two notches' points; the frame shows it.
    pushWheel(over, -2);
    ASSERT_TRUE(loop.runUntil([&] { return offset() > 0; }, 10));
    EXPECT_DOUBLE_EQ(offset(), 2 * WindowFrontEnd::kWheelPointsPerNotch);
    ASSERT_TRUE(loop.runUntil([&] { return !near(shownAt(over), before); }, 10))
        << "the window shows the rows moved";
    saveWindow("window-wheel-house-shop");

    // A touchpad's fraction of a notch, a device SDL says is reversed, and a sideways turn,
    // which a table does not take.
    struct Turn {
        float notches;
        bool flipped;
        float sideways;
        double expected;
    };
    const double notch = WindowFrontEnd::kWheelPointsPerNotch;
    for (const Turn& turn :
         {Turn{-0.25f, false, 0, 2.25 * notch}, Turn{-0.5f, true, 0, 2.75 * notch},
          Turn{0, false, 3, 2.75 * notch}, Turn{1, false, 0, 1.75 * notch}}) {
        pushWheel(over, turn.notches, turn.flipped, turn.sideways);
        runFor(0.1);
        EXPECT_DOUBLE_EQ(offset(), turn.expected)
            << turn.notches << (turn.flipped ? " flipped" : "");
    }

    // Clamped at both ends, as a drag is.
    pushWheel(over, 1000);
    ASSERT_TRUE(loop.runUntil([&] { return offset() == 0; }, 10));
    pushWheel(over, -1000);
    ASSERT_TRUE(loop.runUntil([&] { return offset() == most; }, 10)) << offset();

    // Away from the list (the shop's header above it), nothing scrolls.
    pushWheel({over.x, 2}, 2);
    runFor(0.1);
    EXPECT_EQ(offset(), most);
}

TEST(WindowFrontEnd, TheWheelScrollsALongWebPageWithinIt) {
    Application::shared().launch(std::make_shared<ApplicationDelegate>());
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::white());
    auto web = std::make_shared<platform::web::WebView>(Rect(0, 100, 320, 300));
    window->addSubview(web);
    window->makeKeyAndVisible();
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    auto& loop = platform::RunLoop::main();
    bool loaded = false;
    struct Done : platform::web::WebViewDelegate {
        bool* loaded;
        void webViewDidFinishLoad(platform::web::WebView&) override { *loaded = true; }
    };
    auto delegate = std::make_shared<Done>();
    delegate->loaded = &loaded;
    web->setDelegate(delegate);
    web->loadHTMLString(
        "<body style='margin:0'><div style='height:1000px;background:#2040c0'></div>"
        "<div style='height:200px;background:#c02020'></div></body>",
        platform::net::URL::parse("https://pages.example/long.html"));
    ASSERT_TRUE(loop.runUntil([&] { return loaded; }, 20));
    const Point over{160, 250};
    auto scrolled = [&] { return web->scrollView()->contentOffset().y; };

    pushWheel(over, -3);
    ASSERT_TRUE(loop.runUntil([&] { return scrolled() > 0; }, 10));
    EXPECT_DOUBLE_EQ(scrolled(), 3 * WindowFrontEnd::kWheelPointsPerNotch);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("String(window.scrollY)"),
              std::to_string(int(3 * WindowFrontEnd::kWheelPointsPerNotch)))
        << "the page sees where it is scrolled";

    // To the page's end: its red foot fills the view's bottom.
    pushWheel(over, -100);
    ASSERT_TRUE(loop.runUntil([&] { return scrolled() == 1200 - 300; }, 10)) << scrolled();
    ASSERT_TRUE(loop.runUntil(
        [&] {
            return near(shownAt({160, 390}), Color::fromRGB255(0xc0, 0x20, 0x20));
        },
        10));
    saveWindow("window-wheel-web-page");

    // A page whose owner turned scrolling off stays.
    web->scrollView()->setScrollEnabled(false);
    pushWheel(over, 5);
    runFor(0.1);
    EXPECT_EQ(scrolled(), 900);
}

TEST(WindowFrontEnd, ReturnEnterAndEscapeDoWhatATapBesideTheNumberPadDoes) {
    Application::shared().launch(std::make_shared<ApplicationDelegate>());
    auto window = std::make_shared<Window>();
    // As the game's screen: a tap anywhere on it ends the number entry.
    auto screen = std::make_shared<View>(Rect(0, 0, 320, 568));
    screen->setBackgroundColor(Color::fromRGB255(30, 60, 90));
    window->addSubview(screen);
    auto field = std::make_shared<TextField>(Rect(20, 100, 200, 30));
    field->setKeyboardType(KeyboardType::NumberPad);
    screen->addSubview(field);
    int taps = 0;
    screen->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) {
        ++taps;
        field->resignFirstResponder();
    }));
    int pressed = 0;
    auto button = std::make_shared<Button>(Rect(0, 0, 320, 90));
    button->addTarget([&](auto&, auto) { ++pressed; }, ControlEvent::TouchUpInside);
    screen->addSubview(button);
    window->makeKeyAndVisible();
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    auto& loop = platform::RunLoop::main();

    for (SDL_Keycode key : {SDLK_RETURN, SDLK_KP_ENTER, SDLK_ESCAPE}) {
        click(field->center());
        ASSERT_TRUE(loop.runUntil([&] { return KeyboardView::current() != nullptr; }, 10));
        const int tapsBefore = taps;
        pushKey(key);
        ASSERT_TRUE(loop.runUntil([&] { return KeyboardView::current() == nullptr; }, 10))
            << SDL_GetKeyName(key) << " closes the pad";
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_EQ(taps, tapsBefore + 1) << "through the screen's own tap";
        EXPECT_EQ(field->text(), "") << "no line typed";
    }
    EXPECT_EQ(pressed, 0) << "the tap falls beside the field, on no control";

    // Without the pad, Return ends a plain field's entry as before, and Escape does nothing.
    auto plain = std::make_shared<TextField>(Rect(20, 200, 200, 30));
    screen->addSubview(plain);
    int returns = 0;
    plain->addTarget([&](auto&, auto) { ++returns; }, ControlEvent::EditingDidEndOnExit);
    click(plain->center());
    ASSERT_TRUE(loop.runUntil([&] { return plain->isFirstResponder(); }, 10));
    const int tapsBefore = taps;
    pushKey(SDLK_ESCAPE);
    runFor(0.1);
    EXPECT_TRUE(plain->isFirstResponder());
    pushKey(SDLK_RETURN);
    ASSERT_TRUE(loop.runUntil([&] { return returns == 1; }, 10));
    EXPECT_EQ(taps, tapsBefore);
}

// A press and release at a window point, in the window's event coordinates.
void clickWindowAt(int x, int y) {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

// The colour of a window pixel, read from its frame buffer; clear outside it.
Color windowPixelAt(int x, int y) {
    SDL_Window* window = SDL_GetWindowFromID(1);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface || x < 0 || y < 0 || x >= surface->w || y >= surface->h) return Color::clear();
    Uint32 pixel = 0;
    std::memcpy(&pixel,
                static_cast<Uint8*>(surface->pixels) + y * surface->pitch +
                    x * surface->format->BytesPerPixel,
                surface->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return Color::fromRGB255(r, g, b);
}

TEST(WindowFrontEnd, TheScreenFitsAResizedWindowAndTapsFollowTheScaling) {
    setBundleDirectory(QEN_BUNDLE_DIR);
    Application::shared().launch(std::make_shared<ApplicationDelegate>());
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::white());
    const Color green = Color::fromRGB255(40, 160, 60);
    auto button = std::make_shared<Button>(Rect(100, 200, 120, 44));
    button->setBackgroundColor(green);
    int clicks = 0;
    button->addTarget([&](auto&, auto) { ++clicks; }, ControlEvent::TouchUpInside);
    window->addSubview(button);
    window->makeKeyAndVisible();
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    auto& loop = platform::RunLoop::main();
    SDL_Window* sdlWindow = SDL_GetWindowFromID(1);
    ASSERT_TRUE(sdlWindow);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow), "一年买房");
    EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_RESIZABLE);
    ASSERT_TRUE(loop.runUntil([&] { return near(shownAt({105, 205}), green); }, 10));

    // Wider than the screen's proportions: 900 pixels high is 900 / 568 pixels a point, and the
    // 507 pixels of the screen's width are centred, 246 pixels of black on either side.
    SDL_SetWindowSize(sdlWindow, 1000, 900);
    const double scale = 900 / 568.0;
    const int left = 246;
    auto at = [&](double x, double y) {
        return windowPixelAt(left + int(x * scale), int(y * scale));
    };
    ASSERT_TRUE(loop.runUntil(
        [&] { return near(at(105, 205), green) && near(at(95, 205), Color::white()); }, 10));
    EXPECT_TRUE(near(windowPixelAt(100, 450), Color::black()));
    EXPECT_TRUE(near(windowPixelAt(990, 450), Color::black()));
    EXPECT_TRUE(near(at(2, 450), Color::white()));
    EXPECT_TRUE(near(at(318, 450), Color::white()));
    saveWindow("window-resized");

    // A tap on the button where it is drawn now; one on the black band touches nothing.
    clickWindowAt(left + int(160 * scale), int(222 * scale));
    ASSERT_TRUE(loop.runUntil([&] { return clicks == 1; }, 10));
    clickWindowAt(100, int(222 * scale));
    clickWindowAt(left + int(110 * scale), int(150 * scale));  // beside the button
    runFor(0.2);
    EXPECT_EQ(clicks, 1);
}

// With no display to reach, SDL would open the window on a display of its own in memory: the
// game would run where nobody sees it. Opening fails instead, saying why.
TEST(WindowFrontEnd, WithoutADisplayOpeningFails) {
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        unsetenv(name);
    }
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);
    EXPECT_FALSE(frontEnd);
    EXPECT_EQ(error, "cannot open a window: no display");
}

TEST(WindowFrontEnd, TheWindowOpensAtAScaleTheDisplayHasRoomFor) {
    struct Case {
        const char* display;
        double usableWidth, usableHeight, scale;
    } cases[] = {
        {"room to spare", 1920, 1080 - 40, 1.5},
        {"a laptop's 768 rows less a panel", 1366, 768 - 32, (768 - 32) / 568.0},
        {"narrow and tall", 400, 2000, 1.25},
        {"smaller than the screen", 300, 500, 1.0},
        {"unknown", 0, 0, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        double scale = WindowFrontEnd::openingScale(320, 568, c.usableWidth, c.usableHeight);
        EXPECT_DOUBLE_EQ(scale, c.scale);
        if (c.scale > 1.0 && c.usableWidth > 0) {
            EXPECT_LE(320 * scale, c.usableWidth);
            EXPECT_LE(568 * scale, c.usableHeight);
        }
    }
}

// Whether a thread of this process plays audio (SDL names its device threads "SDLAudio...").
bool audioThreadRunning() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const auto name = platform::files::readText(task.path() / "comm");
        if (name && name->rfind("SDLAudio", 0) == 0) return true;
    }
    return false;
}

TEST(WindowFrontEnd, TheSoundDeviceIsOpenOnlyWhileSoundsPlay) {
    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    ASSERT_TRUE(frontEnd->playsSounds());
    auto& loop = platform::RunLoop::main();
    // Silent: the device is closed after a moment, and no thread wakes for its buffers.
    ASSERT_TRUE(loop.runUntil([] { return !audioThreadRunning(); }, 10));

    platform::media::clearPlayedSounds();
    platform::media::playSystemSound(platform::media::createSystemSound(writeWAV()));
    EXPECT_TRUE(platform::media::playedSounds().empty()) << "heard, not recorded";
    ASSERT_TRUE(loop.runUntil([] { return audioThreadRunning(); }, 10)) << "opened to play";
    ASSERT_TRUE(loop.runUntil([] { return !audioThreadRunning(); }, 10)) << "closed after";
}

TEST(WindowFrontEnd, WebAddressesGoToTheDesktopsBrowser) {
    // A stand-in xdg-open first on the PATH, which writes down what it was given.
    const auto bin = platform::AppHome::temporary() / "bin";
    std::filesystem::create_directories(bin);
    const auto record = platform::AppHome::temporary() / "opened.txt";
    ASSERT_TRUE(platform::files::writeAtomically(
        bin / "xdg-open", "#!/bin/sh\necho \"$1\" > " + record.string() + "\n"));
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

    std::string error;
    auto frontEnd = WindowFrontEnd::open(error);
    ASSERT_TRUE(frontEnd) << error;
    platform::LogCapture log;
    ASSERT_TRUE(openURL("https://shop.example.com/ad3"));
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return platform::files::readText(record).has_value(); }, 10));
    EXPECT_EQ(*platform::files::readText(record), "https://shop.example.com/ad3\n");
    EXPECT_TRUE(log.contains("opened in the desktop's browser: https://shop.example.com/ad3"));

    // Without xdg-open the address is only logged.
    setenv("PATH", (platform::AppHome::temporary() / "nothing-here").c_str(), 1);
    ASSERT_TRUE(openURL("https://shop.example.com/ad4"));
    EXPECT_TRUE(
        log.contains("no browser on this desktop (xdg-open not found): "
                     "https://shop.example.com/ad4"));
    setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace qen::app
