#include "platform/web/canvas/PictureSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Two pixels' four channels, 16 bits each: premultiplied arithmetic on all of them at once
// (the compiler's vector instructions where the processor has them).
using Channels = uint16_t __attribute__((vector_size(16)));
using ChannelBytes = uint8_t __attribute__((vector_size(8)));

Channels widen(uint32_t p, uint32_t q) {
    const uint64_t both = p | uint64_t(q) << 32;  // in a register: no store and reload
    ChannelBytes bytes;
    std::memcpy(&bytes, &both, sizeof bytes);
    return __builtin_convertvector(bytes, Channels);
}

// The first pixel's channels, each cut to its low 8 bits.
uint32_t narrow(Channels c) {
    const ChannelBytes bytes = __builtin_convertvector(c, ChannelBytes);
    uint32_t p;
    std::memcpy(&p, &bytes, sizeof p);
    return p;
}

// c * w / 255, rounded, for channels and w in 0..255.
Channels scaled(Channels c, uint32_t w) {
    c = c * uint16_t(w) + uint16_t(128);
    return (c + (c >> 8)) >> 8;
}

uint32_t scale(uint32_t p, uint32_t w) {
    return narrow(scaled(widen(p, 0), w));
}

// The source, its weight (0..255) applied, composited over the destination.
[[gnu::always_inline]] inline void put(uint32_t& destination, uint32_t source, uint32_t weight) {
    if (source == 0) return;
    if (weight < 255) source = scale(source, weight);
    if ((source >> 24) == 255) {
        destination = source;
        return;
    }
    Channels sum = widen(source, 0) + scaled(widen(destination, 0), 255 - (source >> 24));
    // A source whose colour exceeds its alpha saturates rather than wrapping.
    sum |= (sum >> 8) * uint16_t(255);
    destination = narrow(sum);
}

uint32_t texel(const PictureDraw& p, int x, int y) {
    const uint32_t c =
        reinterpret_cast<const uint32_t*>(p.pixels + size_t(y) * size_t(p.stride))[x];
    return p.opaque ? c | 0xff000000 : c;
}

// Points of the picture in 16.16 fixed point, half a pixel back so that pixel centres fall on
// integers: a row's points then follow each other by adding a constant, as cairo's sampler
// steps through them.
constexpr double kFixedOne = 65536;

int64_t toFixed(double u, int size) {
    return int64_t(std::clamp(u - 0.5, -1.0, double(size)) * kFixedOne);
}

// Past the picture's edges its edge pixels go on.
[[gnu::always_inline]] inline uint32_t bilinear(const PictureDraw& p, int64_t fx, int64_t fy) {
    const int x0 = int(fx >> 16), y0 = int(fy >> 16);
    const uint32_t wx = uint32_t(fx >> 8) & 0xff, wy = uint32_t(fy >> 8) & 0xff;
    const int xa = std::clamp(x0, 0, p.width - 1), xb = std::clamp(x0 + 1, 0, p.width - 1);
    const int ya = std::clamp(y0, 0, p.height - 1), yb = std::clamp(y0 + 1, 0, p.height - 1);
    const uint32_t t00 = texel(p, xa, ya), t10 = texel(p, xb, ya);
    const uint32_t t01 = texel(p, xa, yb), t11 = texel(p, xb, yb);
    if ((t00 | t10 | t01 | t11) == 0) return 0;  // a sprite's clear surroundings
    // Down the columns (the two pixels of a vector), then across.
    const Channels column =
        (widen(t00, t10) * uint16_t(256 - wy) + widen(t01, t11) * uint16_t(wy) + uint16_t(128)) >>
        8;
    const Channels right = __builtin_shufflevector(column, column, 4, 5, 6, 7, 4, 5, 6, 7);
    return narrow((column * uint16_t(256 - wx) + right * uint16_t(wx) + uint16_t(128)) >> 8);
}

// The pixel the point lies in; one on a pixel boundary takes the pixel before it, as cairo does.
uint32_t nearest(const PictureDraw& p, double u, double v) {
    constexpr double kNudge = 1.0 / 65536;
    const int x = int(std::clamp(u - kNudge, 0.0, double(p.width - 1)));
    const int y = int(std::clamp(v - kNudge, 0.0, double(p.height - 1)));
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
    // Within [-2, n + 2] floor and ceiling are conversions, no calls into the maths library.
    k0 = std::clamp(k0, -2.0, n + 2.0), k1 = std::clamp(k1, -2.0, n + 2.0);
    const int floor0 = int(k0 + 3) - 3, floor1 = int(k1 + 3) - 3;
    const int ceil1 = floor1 + (floor1 < k1 ? 1 : 0);
    const int margin = outward ? 1 : 0;
    const int first = std::clamp(floor0 + 1 - 2 * margin, 0, n);
    const int last = std::clamp(ceil1 + 2 * margin, 0, n);
    return {first, std::max(first, last)};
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
        auto sample = [&](int k) {
            const double u = u0 + inverse.a * k, v = v0 + inverse.b * k;
            return p.smooth ? bilinear(p, toFixed(u, p.width), toFixed(v, p.height))
                            : nearest(p, u, v);
        };
        // A sprite's edges are mostly its clear surroundings: what the sample leaves unchanged
        // is not weighed.
        auto paintEdge = [&](int k) {
            const uint32_t source = sample(k);
            if (source == 0) return;
            const double u = u0 + inverse.a * k, v = v0 + inverse.b * k;
            const double cover = across.coverage(u) * down.coverage(v);
            const uint32_t weight = uint32_t(cover * alpha255 + 0.5);
            if (weight > 0) put(row[k], source, weight);
        };
        for (int k = touched.first; k < whole.first; ++k)
            paintEdge(k);
        if (fullWeight > 0 && p.smooth) {
            int64_t fx = toFixed(u0 + inverse.a * whole.first, p.width);
            int64_t fy = toFixed(v0 + inverse.b * whole.first, p.height);
            const int64_t stepX = std::llround(inverse.a * kFixedOne);
            const int64_t stepY = std::llround(inverse.b * kFixedOne);
            for (int k = whole.first; k < whole.last; ++k, fx += stepX, fy += stepY)
                put(row[k], bilinear(p, fx, fy), fullWeight);
        } else if (fullWeight > 0) {
            for (int k = whole.first; k < whole.last; ++k)
                put(row[k], sample(k), fullWeight);
        }
        for (int k = whole.last; k < touched.last; ++k)
            paintEdge(k);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace platform::web::canvas
