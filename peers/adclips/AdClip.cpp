/*
 * Paints the frames of short animated app adverts, and the apps' icons, from a fixed table of
 * apps. Each position, size and opacity is computed from the time passed in and nothing is kept
 * between calls, so frames can be drawn singly and in any order. Whole frames and separate icons
 * share one icon routine that draws about the origin; its callers move and scale the canvas first,
 * between save and restore, so that later drawing is unaffected.
 */
#include "peers/adclips/AdClip.h"

#include <algorithm>
#include <cmath>

#include "platform/render/Text.h"

namespace peers {

namespace {

using platform::render::Canvas;
using platform::render::Color;
using platform::render::Font;
using platform::render::Point;
using platform::render::Rect;
using platform::render::TextAlignment;
using platform::render::TextOptions;

// Takes the colour as 0xRRGGBB: 0x1E88E5 gives 30, 136 and 229. Bits above the lowest 24 are
// ignored.
Color adClipColor(uint32_t rgb, double alpha = 1) {
    return Color::fromRGB255((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, alpha);
}

// 0 before `from`, 1 after `to`, eased in between.
double adClipProgress(double t, double from, double to) {
    // `to` must lie after `from`, as their difference is the divisor. The curve is flat at both
    // ends: a quarter of the way gives about 0.16, half gives 0.5.
    const double x = std::clamp((t - from) / (to - from), 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Grows past its size and settles back: the pop of the icon and the button.
double adClipPop(double t, double from, double length) {
    // Gives 0 at the start and 1 at the end, passing 1 on the way: about 1.09 at half time and at
    // most about 1.10. A larger `back` overshoots more.
    const double x = std::clamp((t - from) / length, 0.0, 1.0);
    const double back = 1.7;
    const double y = x - 1;
    return 1 + (back + 1) * y * y * y + back * y * y;
}

void fillAdClipCircle(Canvas& canvas, Point center, double radius, const Color& color) {
    // A square whose corner radius is half its side is a circle.
    canvas.fillRect({center.x - radius, center.y - radius, 2 * radius, 2 * radius}, color, radius);
}

// Light bubbles rising through the picture at their own speeds, wrapping at the top.
void drawAdClipBubbles(Canvas& canvas, double t) {
    struct Bubble {
        double x, y, radius, speed, sway;
    };
    static constexpr Bubble kBubbles[] = {
        {40, 520, 26, 70, 12},  {250, 430, 40, 45, 18}, {120, 300, 14, 90, 8},
        {290, 120, 22, 60, 10}, {70, 90, 34, 38, 16},   {200, 560, 18, 80, 9},
        {160, 220, 10, 110, 6}, {20, 260, 16, 55, 11},
    };
    for (const Bubble& b : kBubbles) {
        const double span = kAdClipHeight + 2 * b.radius;
        // The span is the picture plus a whole bubble, so a bubble wraps only when fully out of
        // sight: y runs from height + radius up to -radius. fmod takes the sign of its first
        // argument; the ten added spans keep that positive while speed * t stays below b.y + 10 *
        // span.
        const double y = std::fmod(b.y - b.speed * t + 10 * span, span) - b.radius;
        const double x = b.x + b.sway * std::sin(t * 1.3 + b.radius);
        fillAdClipCircle(canvas, {x, y}, b.radius, Color::white().withAlpha(0.16));
    }
}

// Streaks sweeping from right to left, for the racing game.
void drawAdClipStreaks(Canvas& canvas, double t) {
    for (int i = 0; i < 6; ++i) {
        const double length = 60 + 25 * (i % 3);
        const double span = kAdClipWidth + length + 40;
        // Each streak starts 20 beyond the right edge and wraps at -length - 20, fully past the
        // left one. The i * 97 spreads the starting places, and higher i runs faster.
        const double x = kAdClipWidth - std::fmod(t * (260 + 40 * i) + i * 97, span) + 20;
        const double y = 70 + i * 83;
        canvas.fillRect({x, y, length, 4}, Color::white().withAlpha(0.22), 2);
    }
}

// A white seabird with an orange beak that flaps its wing.
void drawAdClipBird(Canvas& canvas, const AdClipApp& app, double t) {
    fillAdClipCircle(canvas, {0, 4}, 30, Color::white());
    fillAdClipCircle(canvas, {-2, -24}, 20, Color::white());
    canvas.fillPolygon({{14, -30}, {38, -22}, {14, -14}}, adClipColor(0xFF8C1A));
    fillAdClipCircle(canvas, {4, -28}, 4, adClipColor(0x202020));
    // Only the wing's tip moves, between 22 above and 6 below the bird's centre; its other two
    // corners stay on the body.
    const double flap = 14 * std::sin(t * 9);
    canvas.fillPolygon({{-10, 0}, {-44, -8 - flap}, {-30, 18}}, adClipColor(app.accent, 0.85));
}

// A chequered flag that waves on its pole.
void drawAdClipFlag(Canvas& canvas, double t) {
    canvas.fillRect({-34, -40, 5, 80}, Color::white(), 2);
    constexpr int kColumns = 5, kRows = 4;
    constexpr double kSide = 11;
    for (int c = 0; c < kColumns; ++c) {
        // Each column lags the one before by 0.9 radians, so the ripple runs away from the pole. A
        // column's squares share one offset and stay joined.
        const double wave = 5 * std::sin(t * 6 - c * 0.9);
        for (int r = 0; r < kRows; ++r) {
            const bool dark = (c + r) % 2 == 1;
            canvas.fillRect({-29 + c * kSide, -38 + r * kSide + wave, kSide, kSide},
                            dark ? adClipColor(0x202020) : Color::white());
        }
    }
}

// The icon, 120 points a side about the origin: the app's mark on its colour.
void drawAdClipIcon(Canvas& canvas, const AdClipApp& app, double t) {
    canvas.fillRect({-60, -60, 120, 120}, adClipColor(app.accent), 28);
    if (app.mark == AdClipApp::Mark::Flag)
        drawAdClipFlag(canvas, t);
    else
        drawAdClipBird(canvas, app, t);
}

void drawAdClipText(Canvas& canvas,
                    const std::string& text,
                    double y,
                    double size,
                    bool bold,
                    const Color& color) {
    TextOptions options;
    // The box spans the clip's full width, so the text is centred on the picture, and `y` is the
    // top of the box.
    options.alignment = TextAlignment::Center;
    canvas.drawText(text, Rect(0, y, kAdClipWidth, size * 2), Font::system(size, bold), color,
                    options);
}

}  // namespace

// Built at the first call and kept until the program ends, so the pointers adClipApp() returns
// stay valid.
const std::vector<AdClipApp>& adClipApps() {
    static const std::vector<AdClipApp> apps = {
        {"puffin-quest.mp4", "Puffin Quest", "海岛大冒险，扬帆出发！", "立即下载", 0x1E88E5,
         0x0D47A1, 0xF57C00, AdClipApp::Mark::Bird},
        {"plover-racers.mp4", "Plover Racers", "极速赛车，一触即发！", "免费下载", 0xE53935,
         0x4A148C, 0xFFB300, AdClipApp::Mark::Flag},
    };
    return apps;
}

// The file name must match exactly, extension included; an unknown one gives null, which callers
// have to check.
const AdClipApp* adClipApp(const std::string& file) {
    for (const AdClipApp& app : adClipApps())
        if (app.file == file) return &app;
    return nullptr;
}

// Painted from back to front, with `t` in seconds from the clip's start. The parts come in turn:
// icon from 0, name from 0.4, tagline and rating from 1.0, button from 1.8.
void drawAdClipFrame(Canvas& canvas, const AdClipApp& app, double t) {
    const Rect all(0, 0, kAdClipWidth, kAdClipHeight);
    canvas.fillLinearGradient(all, {0, 0}, {0, double(kAdClipHeight)},
                              {{0, adClipColor(app.top)}, {1, adClipColor(app.bottom)}});
    if (app.mark == AdClipApp::Mark::Flag)
        drawAdClipStreaks(canvas, t);
    else
        drawAdClipBubbles(canvas, t);

    // The icon pops in and bobs.
    const double pop = adClipPop(t, 0, 0.7);
    canvas.save();
    canvas.translate(160, kAdClipIconY + 5 * std::sin(t * 2.4));
    canvas.scale(pop, pop);
    // The shadow is painted before the icon, which covers most of it; 2 units show at each side
    // and 6 below.
    canvas.fillRect({-62, -58, 124, 124}, Color::black().withAlpha(0.18), 28);
    drawAdClipIcon(canvas, app, t);
    canvas.restore();

    // The name rises into place, then the tagline and the rating fade in.
    const double name = adClipProgress(t, 0.4, 1.1);
    if (name > 0) {
        canvas.pushLayer(name);
        // The same value fades and lifts the name: at t = 0.75 it is 0.5, so the text is half
        // opaque and 10 units below its final place.
        drawAdClipText(canvas, app.name, kAdClipNameY + 20 * (1 - name), 30, true, Color::white());
        canvas.popLayer();
    }
    const double tagline = adClipProgress(t, 1.0, 1.6);
    if (tagline > 0) {
        canvas.pushLayer(tagline);
        drawAdClipText(canvas, app.tagline, 322, 18, false, Color::white());
        drawAdClipText(canvas, "★★★★★  4.8", 358, 16, true, adClipColor(0xFFD54F));
        canvas.popLayer();
    }

    // The button pops in and then beats gently.
    if (t >= 1.8) {
        // The beat is counted from the button's own start, so its sine begins at 0 and the pop
        // starts without a jump; afterwards the size swings by 4 percent either way.
        const double scale = adClipPop(t, 1.8, 0.5) * (1 + 0.04 * std::sin((t - 1.8) * 6));
        canvas.save();
        canvas.translate(160, kAdClipButtonY);
        canvas.scale(scale, scale);
        canvas.fillRect({-100, -26, 200, 52}, Color::white(), 26);
        TextOptions options;
        options.alignment = TextAlignment::Center;
        canvas.drawText(app.action, Rect(-100, -14, 200, 30), Font::system(20, true),
                        adClipColor(app.bottom), options);
        canvas.restore();
    }
}

platform::Data adClipIconPNG(const AdClipApp& app, int pixels) {
    platform::render::Bitmap bitmap({double(pixels), double(pixels)}, 1);
    Canvas canvas(bitmap);
    // The icon fills only its rounded square, so the bitmap's corners keep what a new bitmap
    // holds.
    drawAdClipAppIcon(canvas, app, Rect(0, 0, pixels, pixels));
    return bitmap.pngData();
}

void drawAdClipAppIcon(Canvas& canvas, const AdClipApp& app, const Rect& box) {
    const double side = std::min(box.width(), box.height());
    canvas.save();
    canvas.translate(box.origin.x + box.width() / 2, box.origin.y + box.height() / 2);
    // The icon is drawn 120 units a side, so a box of 60 by 80 gives a scale of 0.5 and the icon
    // sits centred in it.
    canvas.scale(side / 120.0, side / 120.0);
    // A fixed moment stands in for the clip's time, so the wing or flag is drawn in the same pose
    // at every call.
    drawAdClipIcon(canvas, app, 0.5);
    canvas.restore();
}

platform::render::Bitmap adClipFrame(const AdClipApp& app, double seconds) {
    platform::render::Bitmap bitmap({double(kAdClipWidth), double(kAdClipHeight)}, 1);
    Canvas canvas(bitmap);
    drawAdClipFrame(canvas, app, seconds);
    return bitmap;
}

}  // namespace peers
