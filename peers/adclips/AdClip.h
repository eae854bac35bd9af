#pragma once
// The ad clips of the advertised apps: a few seconds of an app's ad, drawn frame by frame with
// platform/render (a moving background, the app's icon-like mark popping in, its name, a
// Chinese tagline and a pulsing download button) and written at build time by qen-ad-clips,
// so that the peers' video ads look like ads and no clip is ever downloaded. The frame of a
// moment is a function of the app and the time alone. Usable from any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"

namespace peers {

// The clips' picture, in points (drawn at scale 1: one point a pixel).
inline constexpr int kAdClipWidth = 320;
inline constexpr int kAdClipHeight = 568;
inline constexpr int kAdClipFramesPerSecond = 30;
inline constexpr int kAdClipSeconds = 4;
// Where the frame puts the app (points from the top): the icon's centre, the top of the name's
// line, and the button's centre. The band of 70 points about the frame's middle (249 to 319)
// is left to the network's own replay button over the last frame: the name lies above it, the
// tagline and the rating below.
inline constexpr double kAdClipIconY = 128;
inline constexpr double kAdClipNameY = 204;
inline constexpr double kAdClipButtonY = 430;

struct AdClipApp {
    enum class Mark { Bird, Flag };

    std::string file;     // the clip's file name ("puffin-quest.mp4")
    std::string name;     // the app's name, drawn under its mark
    std::string tagline;  // Chinese, under the name
    std::string action;   // the button's label
    uint32_t top;         // 0xRRGGBB: the background's colours, top and bottom
    uint32_t bottom;
    uint32_t accent;  // the icon's colour (the button is white with text in `bottom`)
    Mark mark;
};

// The advertised apps: Puffin's "Puffin Quest" ("puffin-quest.mp4") and Plover's "Plover
// Racers" ("plover-racers.mp4").
const std::vector<AdClipApp>& adClipApps();
// The app whose clip has that file name; null when none has.
const AdClipApp* adClipApp(const std::string& file);

// Draws the picture of `seconds` into the canvas's 320 x 568 points.
void drawAdClipFrame(platform::render::Canvas& canvas, const AdClipApp& app, double seconds);
// The same picture in a new opaque bitmap at scale 1.
platform::render::Bitmap adClipFrame(const AdClipApp& app, double seconds);
// The app's icon as the clip shows it, alone: a PNG `pixels` wide and high, its corners clear.
platform::Data adClipIconPNG(const AdClipApp& app, int pixels);
// The same icon drawn into `box` (square, its side the box's smaller one, centred).
void drawAdClipAppIcon(platform::render::Canvas& canvas,
                       const AdClipApp& app,
                       const platform::render::Rect& box);

}  // namespace peers
