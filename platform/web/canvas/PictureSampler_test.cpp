#include "platform/web/canvas/PictureSampler.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/web/canvas/CanvasRenderingContext2D.h"

namespace platform::web::canvas {
namespace {

// A 24 x 16 sprite: a gradient, a translucent disc over it, a transparent corner, so that
// colour, alpha and the picture's own edges all show in a drawing.
CanvasRenderingContext2D& samplerSprite() {
    static CanvasRenderingContext2D sprite(std::make_shared<CanvasMemory>(), 24, 16);
    static bool drawn = false;
    if (!drawn) {
        drawn = true;
        Gradient g;
        g.p = {0, 0, 24, 16};
        g.stops = {{0, {230, 40, 20, 1}}, {1, {20, 60, 240, 1}}};
        sprite.setFillGradient(g);
        sprite.fillRect(0, 0, 24, 16);
        sprite.setFillColor("rgba(40, 255, 80, 0.5)");
        sprite.path().arc(14, 8, 6, 0, 2 * M_PI, false);
        sprite.fill(FillRule::NonZero);
        sprite.clearRect(0, 0, 5, 4);
    }
    return sprite;
}

// The canvas's pixels as stored (premultiplied), so that a translucent pixel's difference is
// not magnified by unpremultiplying it.
std::vector<uint32_t> samplerPixels(const CanvasRenderingContext2D& c) {
    const auto picture = c.picture();
    cairo_surface_t* surface = picture->cairoSurface();
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint32_t> out;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            out.push_back(reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x]);
    return out;
}

int samplerChannelDifference(uint32_t p, uint32_t q) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)));
    return most;
}

struct SpriteCase {
    const char* name;
    double angle, scaleX, scaleY, x, y;  // degrees; the sprite's centre lands on (x, y)
    double alpha = 1;
    bool smooth = true;
    enum { None, Rect, Disc } clip = None;
    double sx = 0, sy = 0, sw = 24, sh = 16;  // the part of the sprite drawn
};

const SpriteCase kSpriteCases[] = {
    {"whole pixels", 0, 1, 1, 30, 30},
    {"sub-pixel offset", 0, 1, 1, 30.3, 29.6},
    {"rotated 30", 30, 1, 1, 40, 40},
    {"rotated 90", 90, 1, 1, 40.5, 40},
    {"rotated 180", 180, 1, 1, 40, 40.25},
    {"half size, rotated", 30, 0.5, 0.5, 20.2, 50.7},
    {"three times, rotated", 20, 3, 3, 40, 40},
    {"flipped", 0, -1, 1, 33.4, 30},
    {"stretched, rotated", 70, 2.5, 0.75, 40, 40},
    {"translucent", 30, 1.5, 1.5, 40, 40, 0.5},
    {"not smoothed", 30, 3, 3, 40, 40, 1, false},
    {"not smoothed, shrunk", 10, 0.7, 0.7, 40.3, 40.6, 1, false},
    {"partly off the canvas", 30, 2, 2, 75, -3},
    {"under a rectangle clip", 30, 2.5, 2.5, 40, 40, 1, true, SpriteCase::Rect},
    {"under a disc clip", 30, 2.5, 2.5, 40, 40, 1, true, SpriteCase::Disc},
    {"a part of the picture", 30, 3, 3, 40, 40, 1, true, SpriteCase::None, 6, 3, 12, 9},
    {"a part, translucent", 45, 2, 2, 40, 40, 0.7, true, SpriteCase::None, 5, 4, 19, 12},
};

// The case drawn over a background (opaque on the left, clear on the right) into an 80 x 80
// canvas; `coverage` draws an opaque white rectangle instead, on a clear canvas: which pixels
// the rectangle covers wholly, partly or not at all.
void drawSpriteCase(CanvasRenderingContext2D& c, const SpriteCase& k, bool own, bool coverage) {
    c.setOwnPictureSampler(own);
    if (!coverage) {
        c.setFillColor("#208040");
        c.fillRect(0, 0, 40, 80);
    }
    if (k.clip == SpriteCase::Rect) {
        c.path().rect(22, 17, 35, 41);
        c.clip(FillRule::NonZero);
    } else if (k.clip == SpriteCase::Disc) {
        c.path().arc(40, 40, 25, 0, 2 * M_PI, false);
        c.clip(FillRule::NonZero);
    }
    c.beginPath();
    c.setGlobalAlpha(k.alpha);
    c.setImageSmoothingEnabled(k.smooth);
    c.translate(k.x, k.y);
    c.rotate(k.angle * M_PI / 180);
    c.scale(k.scaleX, k.scaleY);
    if (coverage) {
        c.setGlobalAlpha(1);
        c.setFillColor("white");
        c.fillRect(-k.sw / 2, -k.sh / 2, k.sw, k.sh);
    } else {
        c.drawImage(*samplerSprite().snapshot(), k.sx, k.sy, k.sw, k.sh, -k.sw / 2, -k.sh / 2, k.sw,
                    k.sh);
    }
}

// The sampler against cairo's drawing of the same call, pixel by pixel. Where the rectangle
// covers a pixel wholly (or not at all) only the sampling differs: bilinear weights and their
// rounding (cairo's sampler keeps 7 bits of a weight, this one 8), a level or two. Where its
// edge crosses a pixel, the area covered differs too: the sampler's is exact along an edge,
// cairo's rasterizer counts it on 15 sub-rows a pixel, so within 1/15 of the pixel (17 levels).
TEST(PictureSamplerTest, DrawsSpritesAsCairoDoes) {
    constexpr int kInside = 3, kEdge = 17;
    for (const auto& k : kSpriteCases) {
        SCOPED_TRACE(k.name);
        CanvasRenderingContext2D own(std::make_shared<CanvasMemory>(), 80, 80);
        CanvasRenderingContext2D cairo(std::make_shared<CanvasMemory>(), 80, 80);
        CanvasRenderingContext2D edges(std::make_shared<CanvasMemory>(), 80, 80);
        drawSpriteCase(own, k, true, false);
        drawSpriteCase(cairo, k, false, false);
        drawSpriteCase(edges, k, false, true);
        const auto a = samplerPixels(own), b = samplerPixels(cairo), cover = samplerPixels(edges);
        int worstInside = 0, worstEdge = 0, drawn = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const uint32_t coverAlpha = cover[i] >> 24;
            const int d = samplerChannelDifference(a[i], b[i]);
            if (coverAlpha == 255) ++drawn;
            int& worst = coverAlpha == 0 || coverAlpha == 255 ? worstInside : worstEdge;
            worst = std::max(worst, d);
        }
        EXPECT_GT(drawn, 20);
        EXPECT_LE(worstInside, kInside);
        EXPECT_LE(worstEdge, kEdge);
    }
}

// The context's plain drawImage is the sampler's picture, pixel for pixel (not cairo's, which
// differs in its roundings): what the comparison above measures is what pages get.
TEST(PictureSamplerTest, ContextUsesTheSamplerForPlainDrawings) {
    for (const auto& k : kSpriteCases) {
        if (k.clip != SpriteCase::None) continue;
        SCOPED_TRACE(k.name);
        CanvasRenderingContext2D c(std::make_shared<CanvasMemory>(), 80, 80);
        drawSpriteCase(c, k, true, false);
        CanvasRenderingContext2D background(std::make_shared<CanvasMemory>(), 80, 80);
        background.setFillColor("#208040");
        background.fillRect(0, 0, 40, 80);
        std::vector<uint32_t> pixels = samplerPixels(background);

        const auto sprite = samplerSprite().picture();
        cairo_surface_t* surface = sprite->cairoSurface();
        const int stride = cairo_image_surface_get_stride(surface);
        PictureDraw draw;
        draw.pixels =
            cairo_image_surface_get_data(surface) + size_t(k.sy) * stride + size_t(k.sx) * 4;
        draw.width = int(k.sw), draw.height = int(k.sh), draw.stride = stride;
        draw.toTarget = Matrix{1, 0, 0, 1, -k.sw / 2, -k.sh / 2}.then(c.getTransform());
        draw.alpha = k.alpha;
        draw.smooth = k.smooth;
        draw.clipX1 = draw.clipY1 = 80;
        const PixelRect target{reinterpret_cast<uint8_t*>(pixels.data()), 80, 80, 80 * 4};
        const PixelBox box = drawPicture(target, draw);
        EXPECT_GT(box.width, 0);
        EXPECT_EQ(samplerPixels(c), pixels);
    }
}

// Degenerate and far-away transforms draw nothing and touch no pixel outside the target.
TEST(PictureSamplerTest, DegenerateOrDistantRectanglesDrawNothing) {
    const uint32_t red = 0xffff0000;
    const uint32_t sprite[4] = {red, red, red, red};
    const Matrix cases[] = {
        {0, 0, 0, 0, 5, 5},          // not invertible
        {1, 0, 0, 1, 1e6, 1e6},      // far off the target
        {1, 0, 0, 1, -50, 3},        // off its left
        {1e-12, 0, 0, 1e-12, 4, 4},  // far too small to cover a pixel's area
        {NAN, 0, 0, 1, 0, 0},
    };
    for (const Matrix& m : cases) {
        std::vector<uint32_t> pixels(8 * 8, 0x11223344);
        PictureDraw draw;
        draw.pixels = reinterpret_cast<const uint8_t*>(sprite);
        draw.width = draw.height = 2, draw.stride = 8;
        draw.toTarget = m;
        draw.clipX1 = draw.clipY1 = 8;
        const PixelBox box =
            drawPicture({reinterpret_cast<uint8_t*>(pixels.data()), 8, 8, 32}, draw);
        for (uint32_t p : pixels)
            EXPECT_EQ(p, 0x11223344u) << m.a << " " << m.e;
        EXPECT_LE(int64_t(box.width) * box.height, 1);
    }
}

}  // namespace
}  // namespace platform::web::canvas
