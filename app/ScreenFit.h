#pragma once
// Where the phone's screen lies in a window of any size: scaled to fit with its proportions
// kept, centred, the rest of the window black (letterboxed), and which screen point a window
// point falls on. Pure arithmetic; any thread.

#include "platform/render/Geometry.h"

namespace qen::app {

struct ScreenFit {
    double scale = 1;           // window pixels per screen point
    int x = 0, y = 0;           // the screen's top-left corner, in window pixels
    int width = 0, height = 0;  // the screen's size in window pixels, within the window

    // The screen of `screen` points in a window of `pixelWidth` x `pixelHeight` pixels: the
    // largest scale at which it fits both ways.
    static ScreenFit of(platform::render::Size screen, int pixelWidth, int pixelHeight);

    // The screen point under the window point (`windowX`, `windowY`), in the window's own
    // coordinates of events, which have `pixelsPerWindowPoint` pixels each (above 1 where the
    // desktop scales windows); clamped to the screen's edges. `onScreen` says whether the
    // point lies on the screen rather than on a black band around it.
    platform::render::Point screenPoint(double windowX,
                                        double windowY,
                                        double pixelsPerWindowPoint = 1) const;
    bool onScreen(double windowX, double windowY, double pixelsPerWindowPoint = 1) const;

    friend bool operator==(const ScreenFit&, const ScreenFit&) = default;
};

}  // namespace qen::app
