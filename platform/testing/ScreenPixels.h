#pragma once
// Reading a screenshot the way a person looks at it: in a region, the background colour (the
// colour most of its pixels have), the text colour (the ink farthest from the background in
// lightness) and their contrast ratio, and where the ink lies. Works on anything with
// pixelAt(x, y), pixelWidth() and pixelHeight() (a decoded picture, a bitmap). Regions are in
// pixels, clipped to the picture.

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/render/Color.h"

namespace platform::testing {

struct PixelRegion {
    int x = 0, y = 0, width = 0, height = 0;
};

struct RegionColours {
    render::Color background;
    render::Color text;   // the background itself when the region has no ink
    double contrast = 1;  // 1 (none) to 21 (black on white)
    int inkPixels = 0;    // pixels clearly unlike the background
    PixelRegion ink;      // the smallest region holding them
};

// Relative luminance of an opaque colour, as contrast ratios use it.
inline double luminance(const render::Color& c) {
    auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

inline double contrastRatio(const render::Color& a, const render::Color& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

template <class Picture>
RegionColours regionColours(const Picture& picture, PixelRegion region) {
    const int x0 = std::max(region.x, 0), y0 = std::max(region.y, 0);
    const int x1 = std::min(region.x + region.width, picture.pixelWidth());
    const int y1 = std::min(region.y + region.height, picture.pixelHeight());
    RegionColours out;
    if (x0 >= x1 || y0 >= y1) return out;
    // The background: the most common colour, counted at 16 levels a channel.
    std::map<std::tuple<int, int, int>, int> counts;
    auto level = [](double v) { return std::clamp(int(v * 15 + 0.5), 0, 15); };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto c = picture.pixelAt(x, y);
            ++counts[{level(c.red), level(c.green), level(c.blue)}];
        }
    const auto common = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                        })->first;
    // The mean of the pixels of that colour, for the exact shade.
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto c = picture.pixelAt(x, y);
            if (std::tuple{level(c.red), level(c.green), level(c.blue)} != common) continue;
            r += c.red, g += c.green, b += c.blue, ++n;
        }
    out.background = {r / n, g / n, b / n, 1};
    out.text = out.background;
    const double ground = luminance(out.background);
    int left = x1, top = y1, right = x0, bottom = y0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            auto c = picture.pixelAt(x, y);
            c.alpha = 1;
            const double distance = std::abs(c.red - out.background.red) +
                                    std::abs(c.green - out.background.green) +
                                    std::abs(c.blue - out.background.blue);
            if (distance < 0.3) continue;
            ++out.inkPixels;
            left = std::min(left, x), top = std::min(top, y);
            right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
            if (std::abs(luminance(c) - ground) > std::abs(luminance(out.text) - ground))
                out.text = c;
        }
    if (out.inkPixels > 0) out.ink = {left, top, right - left, bottom - top};
    out.contrast = contrastRatio(out.text, out.background);
    return out;
}

// The stretches of columns across a region that hold ink (pixels clearly unlike the region's
// background), as [first, end) pixel columns; gaps narrower than `minGap` columns join their
// neighbours. Two things side by side that do not touch are two stretches.
template <class Picture>
std::vector<std::pair<int, int>> inkColumns(const Picture& picture,
                                            PixelRegion region,
                                            int minGap = 4) {
    const auto background = regionColours(picture, region).background;
    const int x0 = std::max(region.x, 0), y0 = std::max(region.y, 0);
    const int x1 = std::min(region.x + region.width, picture.pixelWidth());
    const int y1 = std::min(region.y + region.height, picture.pixelHeight());
    std::vector<std::pair<int, int>> runs;
    for (int x = x0; x < x1; ++x) {
        bool ink = false;
        for (int y = y0; y < y1 && !ink; ++y) {
            const auto c = picture.pixelAt(x, y);
            ink = std::abs(c.red - background.red) + std::abs(c.green - background.green) +
                      std::abs(c.blue - background.blue) >=
                  0.3;
        }
        if (!ink) continue;
        if (!runs.empty() && x - runs.back().second < minGap)
            runs.back().second = x + 1;
        else
            runs.push_back({x, x + 1});
    }
    return runs;
}

}  // namespace platform::testing
