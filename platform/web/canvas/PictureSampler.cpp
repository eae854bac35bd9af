#include "platform/web/canvas/PictureSampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::web::canvas {

namespace {

// Two of the rectangle's opposite edges, u = 0 and u = size in picture pixels, seen from the
// target, where u changes by (gx, gy) a target pixel.
struct EdgePair {
    EdgePair(double size, double gx, double gy) : size(size) {
        const double length = std::hypot(gx, gy);
        toPixels = 1 / length;
        a = std::max(std::abs(gx), std::abs(gy)) / length;
        b = std::min(std::abs(gx), std::abs(gy)) / length;
        inset = (a + b) / 2 * length;
    }

    // The part of the target pixel whose centre is at u that lies between the edges.
    double coverage(double u) const {
        return std::clamp(inside(u * toPixels) + inside((size - u) * toPixels) - 1, 0.0, 1.0);
    }

    // The part of a pixel on the inner side of one edge, its centre `d` target pixels inside.
    // Across the edge the square is a trapezoid: it rises over b, runs flat to a, falls to a + b.
    double inside(double d) const {
        const double t = d + (a + b) / 2;
        if (t <= 0) return 0;
        if (t >= a + b) return 1;
        if (b < 1e-6) return t / a;
        if (t < b) return t * t / (2 * a * b);
        if (t <= a) return (t - b / 2) / a;
        const double rest = a + b - t;
        return 1 - rest * rest / (2 * a * b);
    }

    double size;
    double toPixels;  // target pixels per picture pixel across the edges
    double a, b;      // the edges' unit normal's larger and smaller component
    double inset;     // picture pixels from an edge past which a target pixel is wholly inside
};

// Premultiplied pixel arithmetic on two channels at a time (red and blue, alpha and green).
constexpr uint32_t kPairMask = 0x00ff00ff;

// p + (q - p) * w / 256, w in 0..256.
uint32_t lerp(uint32_t p, uint32_t q, uint32_t w) {
    const uint32_t rb =
        (((p & kPairMask) * (256 - w) + (q & kPairMask) * w + 0x00800080) >> 8) & kPairMask;
    const uint32_t ag =
        ((((p >> 8) & kPairMask) * (256 - w) + ((q >> 8) & kPairMask) * w + 0x00800080) >> 8) &
        kPairMask;
    return rb | (ag << 8);
}

// p * w / 255, rounded, w in 0..255.
uint32_t scale(uint32_t p, uint32_t w) {
    uint32_t rb = (p & kPairMask) * w + 0x00800080;
    rb = ((rb + ((rb >> 8) & kPairMask)) >> 8) & kPairMask;
    uint32_t ag = ((p >> 8) & kPairMask) * w + 0x00800080;
    ag = ((ag + ((ag >> 8) & kPairMask)) >> 8) & kPairMask;
    return rb | (ag << 8);
}

// Channel-wise p + q, saturating (a source whose colour exceeds its alpha cannot carry over).
uint32_t addSaturated(uint32_t p, uint32_t q) {
    auto pair = [](uint32_t x, uint32_t y) {
        uint32_t sum = x + y;
        sum |= 0x01000100 - ((sum >> 8) & 0x00010001);
        return sum & kPairMask;
    };
    return pair(p & kPairMask, q & kPairMask) |
           (pair((p >> 8) & kPairMask, (q >> 8) & kPairMask) << 8);
}

uint32_t over(uint32_t source, uint32_t destination) {
    return addSaturated(source, scale(destination, 255 - (source >> 24)));
}

uint32_t texel(const PictureDraw& p, int x, int y) {
    const uint32_t c =
        reinterpret_cast<const uint32_t*>(p.pixels + size_t(y) * size_t(p.stride))[x];
    return p.opaque ? c | 0xff000000 : c;
}

// floor(x) for x >= -1, without a call into the maths library.
int floorFrom(double x) {
    return int(x + 1) - 1;
}

// Pixel centres sit at half-integers; past the picture's edges its edge pixels go on.
uint32_t bilinear(const PictureDraw& p, double u, double v) {
    const double fx = std::clamp(u - 0.5, -1.0, double(p.width));
    const double fy = std::clamp(v - 0.5, -1.0, double(p.height));
    const int x0 = floorFrom(fx), y0 = floorFrom(fy);
    const uint32_t wx = uint32_t((fx - x0) * 256), wy = uint32_t((fy - y0) * 256);
    const int xa = std::clamp(x0, 0, p.width - 1), xb = std::clamp(x0 + 1, 0, p.width - 1);
    const int ya = std::clamp(y0, 0, p.height - 1), yb = std::clamp(y0 + 1, 0, p.height - 1);
    const uint32_t t00 = texel(p, xa, ya), t10 = texel(p, xb, ya);
    const uint32_t t01 = texel(p, xa, yb), t11 = texel(p, xb, yb);
    if ((t00 | t10 | t01 | t11) == 0) return 0;  // a sprite's clear surroundings
    return lerp(lerp(t00, t10, wx), lerp(t01, t11, wx), wy);
}

// The pixel the point lies in; one on a pixel boundary takes the pixel before it, as cairo does.
uint32_t nearest(const PictureDraw& p, double u, double v) {
    constexpr double kNudge = 1.0 / 65536;
    const int x = floorFrom(std::clamp(u - kNudge, 0.0, double(p.width - 1)));
    const int y = floorFrom(std::clamp(v - kNudge, 0.0, double(p.height - 1)));
    return texel(p, x, y);
}

struct Span {
    int first = 0, last = 0;  // [first, last)
    Span meet(const Span& o) const {
        const int f = std::max(first, o.first), l = std::min(last, o.last);
        return {f, std::max(f, l)};
    }
};

// The steps k of a row of n pixels for which start + step * k lies between lo and hi. Widened
// by a pixel on either side (`outward`), so that rounding cannot leave out a pixel the edges
// touch; else exact, as a pixel on that bound is wholly covered to within rounding.
Span within(double start, double step, double lo, double hi, int n, bool outward) {
    if (step == 0) return start > lo && start < hi ? Span{0, n} : Span{};
    double k0 = (lo - start) / step, k1 = (hi - start) / step;
    if (k0 > k1) std::swap(k0, k1);
    const double margin = outward ? 1 : 0;
    const double first = std::clamp(std::floor(k0) + 1 - 2 * margin, 0.0, double(n));
    const double last = std::clamp(std::ceil(k1) + 2 * margin, 0.0, double(n));
    return {int(first), std::max(int(first), int(last))};
}

}  // namespace

PixelBox drawPicture(const PixelRect& target, const PictureDraw& p) {
    if (p.width <= 0 || p.height <= 0 || !p.toTarget.isInvertible() || !p.toTarget.isFinite())
        return {};
    const Matrix inverse = p.toTarget.inverted();
    if (!inverse.isFinite()) return {};
    // The box of target pixels the rectangle's corners span, within the clip and the target.
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (double u : {0.0, double(p.width)}) {
        for (double v : {0.0, double(p.height)}) {
            const double x = p.toTarget.mapX(u, v), y = p.toTarget.mapY(u, v);
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    const int cx0 = std::max(p.clipX0, 0), cx1 = std::min(p.clipX1, target.width);
    const int cy0 = std::max(p.clipY0, 0), cy1 = std::min(p.clipY1, target.height);
    if (!(minX <= maxX && minY <= maxY) || cx1 <= cx0 || cy1 <= cy0) return {};
    const int x0 = int(std::clamp(std::floor(minX), double(cx0), double(cx1)));
    const int x1 = int(std::clamp(std::ceil(maxX), double(cx0), double(cx1)));
    const int y0 = int(std::clamp(std::floor(minY), double(cy0), double(cy1)));
    const int y1 = int(std::clamp(std::ceil(maxY), double(cy0), double(cy1)));
    if (x1 <= x0 || y1 <= y0) return {};

    const EdgePair across(p.width, inverse.a, inverse.c), down(p.height, inverse.b, inverse.d);
    const double alpha255 = std::clamp(p.alpha, 0.0, 1.0) * 255;
    const uint32_t fullWeight = uint32_t(alpha255 + 0.5);
    const int n = x1 - x0;
    for (int y = y0; y < y1; ++y) {
        uint32_t* row =
            reinterpret_cast<uint32_t*>(target.data + size_t(y) * size_t(target.stride)) + x0;
        // The picture's point under each pixel centre of the row, a column of the inverse apart.
        const double u0 = inverse.mapX(x0 + 0.5, y + 0.5), v0 = inverse.mapY(x0 + 0.5, y + 0.5);
        // The pixels the rectangle may touch, and those it surely covers wholly.
        const Span touched =
            within(u0, inverse.a, -across.inset, across.size + across.inset, n, true)
                .meet(within(v0, inverse.b, -down.inset, down.size + down.inset, n, true));
        Span whole = within(u0, inverse.a, across.inset, across.size - across.inset, n, false)
                         .meet(within(v0, inverse.b, down.inset, down.size - down.inset, n, false))
                         .meet(touched);
        if (whole.first == whole.last) whole = {touched.first, touched.first};
        auto paint = [&](int k, uint32_t weight) {
            const double u = u0 + inverse.a * k, v = v0 + inverse.b * k;
            uint32_t source = p.smooth ? bilinear(p, u, v) : nearest(p, u, v);
            if (source == 0) return;
            if (weight < 255) source = scale(source, weight);
            row[k] = (source >> 24) == 255 ? source : over(source, row[k]);
        };
        auto paintEdge = [&](int k) {
            const double u = u0 + inverse.a * k, v = v0 + inverse.b * k;
            const double cover = across.coverage(u) * down.coverage(v);
            const uint32_t weight = uint32_t(cover * alpha255 + 0.5);
            if (weight > 0) paint(k, weight);
        };
        for (int k = touched.first; k < whole.first; ++k)
            paintEdge(k);
        if (fullWeight > 0)
            for (int k = whole.first; k < whole.last; ++k)
                paint(k, fullWeight);
        for (int k = whole.last; k < touched.last; ++k)
            paintEdge(k);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace platform::web::canvas
