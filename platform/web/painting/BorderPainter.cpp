#include "platform/web/painting/BorderPainter.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/web/painting/Painter.h"

namespace platform::web::painting {

using layout::Rect;
using style::Keyword;

namespace border_detail {

struct Side {
    float width = 0;
    Keyword style = Keyword::None;
    style::Color color;
    bool visible() const {
        return width > 0 && style != Keyword::None && style != Keyword::Hidden && color.a > 0;
    }
};

enum SideIndex { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };

double maxChannel(const style::Color& c) {
    return std::max({c.r, c.g, c.b}) / 255.0;
}

// The darker and lighter shades of a 3-D border side: a colour already near black (white)
// is kept as it is.
style::Color darker(const style::Color& c) {
    if (std::max({c.r, c.g, c.b}) <= 0x20) return c;
    double v = maxChannel(c);
    double k = std::max(0.0, (v - 0.33) / v);
    return {uint8_t(c.r * k), uint8_t(c.g * k), uint8_t(c.b * k), c.a};
}

style::Color lighter(const style::Color& c) {
    if (std::min({c.r, c.g, c.b}) >= 0xEB) return c;
    double v = maxChannel(c);
    if (v == 0) return {0x54, 0x54, 0x54, c.a};
    double k = std::min(1.0, v + 0.33) / v;
    auto ch = [k](uint8_t x) { return uint8_t(std::min(255.0, x * k)); };
    return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

// inset (and the outer half of groove) darkens the top and left sides; outset the others.
style::Color shaded(const style::Color& c, int side, bool insetLike) {
    bool topLeft = side == kTop || side == kLeft;
    return topLeft == insetLike ? darker(c) : lighter(c);
}

void fillRing(cairo_t* cr,
              const RoundedRect& outer,
              const RoundedRect& inner,
              const style::Color& color) {
    setSourceColor(cr, color);
    cairo_new_path(cr);
    appendRoundedRect(cr, outer);
    if (inner.rect.width > 0 && inner.rect.height > 0) appendRoundedRect(cr, inner);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

layout::Edges scaledWidths(const std::array<Side, 4>& sides, float k) {
    return {sides[kTop].width * k, sides[kRight].width * k, sides[kBottom].width * k,
            sides[kLeft].width * k};
}

// Clips to the side's part of the ring: from the outer corners to the centres of the inner
// corners' ellipses (the inner corners themselves when square), so that each rounded corner
// is split along its diagonal and covered whole; pushed out a pixel so that the clip's edge
// does not soften the border's.
void clipToSide(cairo_t* cr, const Rect& o, const RoundedRect& inner, int side) {
    const Rect& i = inner.rect;
    const double ox0 = o.x - 1, oy0 = o.y - 1, ox1 = o.right() + 1, oy1 = o.bottom() + 1;
    const double ix0 = i.x, iy0 = i.y, ix1 = std::max(i.x, i.right()),
                 iy1 = std::max(i.y, i.bottom());
    // Inner corner centres: top-left, top-right, bottom-right, bottom-left.
    const double cx[4] = {ix0 + inner.rx[0], ix1 - inner.rx[1], ix1 - inner.rx[2],
                          ix0 + inner.rx[3]};
    const double cy[4] = {iy0 + inner.ry[0], iy0 + inner.ry[1], iy1 - inner.ry[2],
                          iy1 - inner.ry[3]};
    const double outerX[4] = {ox0, ox1, ox1, ox0}, outerY[4] = {oy0, oy0, oy1, oy1};
    // The side between corners `side` and `side + 1` (top: top-left to top-right, ...).
    const int a = side, b = (side + 1) % 4;
    cairo_new_path(cr);
    appendPolygon(cr,
                  {{outerX[a], outerY[a]}, {outerX[b], outerY[b]}, {cx[b], cy[b]}, {cx[a], cy[a]}});
    cairo_clip(cr);
}

// Dashes and dots fitted to a side of `length` so that it starts and ends with one (as
// browsers fit them); sets cairo's dash and cap. Returns how far in from each end the stroked
// line starts (dots are centred half their width in).
double setSideDashes(cairo_t* cr, double length, double width, Keyword style) {
    if (style == Keyword::Dotted) {
        if (width >= 3) {
            // Round dots a width apart.
            double usable = std::max(0.0, length - width);
            double n = std::max(1.0, std::round(usable / (2 * width)));
            double dashes[2] = {0, usable / n};
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_dash(cr, dashes, 2, 0);
            return width / 2;
        }
        double n = std::max(1.0, std::round((length + width) / (2 * width)));
        double gap = n > 1 ? (length - n * width) / (n - 1) : length;
        double dashes[2] = {width, std::max(0.0, gap)};
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_dash(cr, dashes, 2, 0);
        return 0;
    }
    const double dash = width * (width >= 3 ? 2 : 3);
    const double gap = width * (width >= 3 ? 1 : 2);
    double n = std::max(1.0, std::round((length + gap) / (dash + gap)));
    double fitted = n > 1 ? (length - n * dash) / (n - 1) : length;
    if (fitted < 0 && n > 1) {
        n -= 1;
        fitted = n > 1 ? (length - n * dash) / (n - 1) : length;
    }
    double dashes[2] = {dash, std::max(0.0, fitted)};
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_dash(cr, dashes, 2, 0);
    return 0;
}

void strokeDashedSide(cairo_t* cr,
                      const RoundedRect& outer,
                      const std::array<Side, 4>& sides,
                      int side) {
    const Side& s = sides[side];
    const Rect& o = outer.rect;
    const double w = s.width;
    setSourceColor(cr, s.color);
    cairo_set_line_width(cr, w);
    PaintPath path;
    if (outer.isRounded()) {
        const double length = side == kTop || side == kBottom ? o.width : o.height;
        setSideDashes(cr, length, w, s.style);
        path.addRoundedRect(insetShape(outer, scaledWidths(sides, 0.5f)));
    } else {
        double x0, y0, x1, y1;
        switch (side) {
            case kTop:
                x0 = o.x, x1 = o.right(), y0 = y1 = o.y + w / 2;
                break;
            case kRight:
                x0 = x1 = o.right() - w / 2, y0 = o.y, y1 = o.bottom();
                break;
            case kBottom:
                x0 = o.right(), x1 = o.x, y0 = y1 = o.bottom() - w / 2;
                break;
            default:
                x0 = x1 = o.x + w / 2, y0 = o.bottom(), y1 = o.y;
                break;
        }
        const double length = std::hypot(x1 - x0, y1 - y0);
        double in = setSideDashes(cr, length, w, s.style);
        if (length > 0 && in > 0) {
            double ux = (x1 - x0) / length, uy = (y1 - y0) / length;
            x0 += ux * in, y0 += uy * in, x1 -= ux * in, y1 -= uy * in;
        }
        path.moveTo(x0, y0);
        path.lineTo(x1, y1);
    }
    path.stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

void paintSide(cairo_t* cr,
               const RoundedRect& outer,
               const RoundedRect& inner,
               const std::array<Side, 4>& sides,
               int side) {
    const Side& s = sides[side];
    switch (s.style) {
        case Keyword::Dashed:
        case Keyword::Dotted:
            strokeDashedSide(cr, outer, sides, side);
            return;
        case Keyword::Double:
            if (s.width >= 3) {
                fillRing(cr, outer, insetShape(outer, scaledWidths(sides, 1.0f / 3)), s.color);
                fillRing(cr, insetShape(outer, scaledWidths(sides, 2.0f / 3)), inner, s.color);
                return;
            }
            break;
        case Keyword::Inset:
        case Keyword::Outset:
            fillRing(cr, outer, inner, shaded(s.color, side, s.style == Keyword::Inset));
            return;
        case Keyword::Groove:
        case Keyword::Ridge: {
            const bool groove = s.style == Keyword::Groove;
            const RoundedRect middle = insetShape(outer, scaledWidths(sides, 0.5f));
            fillRing(cr, outer, middle, shaded(s.color, side, groove));
            fillRing(cr, middle, inner, shaded(s.color, side, !groove));
            return;
        }
        default:
            break;
    }
    fillRing(cr, outer, inner, s.color);
}

// Paints the ring between `outer` and `inner` whose sides are `sides`.
void paintRing(cairo_t* cr,
               const RoundedRect& outer,
               const RoundedRect& inner,
               const std::array<Side, 4>& sides) {
    // One colour, all solid: the ring in one fill.
    const Side* first = nullptr;
    bool uniform = true;
    for (const Side& s : sides) {
        if (s.width <= 0) continue;
        if (!s.visible() || s.style != Keyword::Solid || (first && !(first->color == s.color))) {
            uniform = false;
            break;
        }
        first = &s;
    }
    if (!first && uniform) return;
    cairo_save(cr);
    if (uniform) {
        fillRing(cr, outer, inner, first->color);
    } else {
        for (int side = 0; side < 4; ++side) {
            if (!sides[side].visible()) continue;
            cairo_save(cr);
            clipToSide(cr, outer.rect, inner, side);
            paintSide(cr, outer, inner, sides, side);
            cairo_restore(cr);
        }
    }
    cairo_restore(cr);
}

// The rounded mean of a window's sum, by a multiplication instead of a division (a division
// per value was half a blur's time): exact while sum * window < 2^40, which holds for any sum
// of 8-bit values in windows of up to 65,535 (wider ones divide).
class WindowMean {
  public:
    explicit WindowMean(int window)
        : window_(window),
          reciprocal_(window <= 65535
                          ? ((uint64_t(1) << 40) + uint64_t(window) - 1) / uint64_t(window)
                          : 0) {}
    uint8_t operator()(int sum) const {
        const int rounded = sum + window_ / 2;
        return uint8_t(reciprocal_ ? (uint64_t(rounded) * reciprocal_) >> 40
                                   : uint64_t(rounded / window_));
    }

  private:
    int window_;
    uint64_t reciprocal_;
};

// Box blur of one line of `n` values `step` apart, window 2r+1, edges repeated (or, with
// `zeroStart` and `zeroEnd`, nothing past that end). The work is the line's length whatever
// the window: a window wider than the line counts its ends' repeats at once.
void boxBlurLine(uint8_t* p,
                 int n,
                 int step,
                 int r,
                 std::vector<uint8_t>& scratch,
                 bool zeroStart,
                 bool zeroEnd) {
    if (r <= 0 || n <= 0) return;
    scratch.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        scratch[size_t(i)] = p[size_t(i) * size_t(step)];
    const int window = 2 * r + 1;
    const WindowMean mean(window);
    // What lies before and after the line.
    const int before = zeroStart ? 0 : int(scratch[0]);
    const int after = zeroEnd ? 0 : int(scratch[size_t(n - 1)]);
    // The first window, [-r, r]: r of what lies before, and as much of what lies after as the
    // window reaches past the line's end.
    int sum = r * before;
    for (int i = 0; i <= std::min(r, n - 1); ++i)
        sum += int(scratch[size_t(i)]);
    if (r > n - 1) sum += (r - (n - 1)) * after;
    for (int i = 0; i < n; ++i) {
        p[size_t(i) * size_t(step)] = mean(sum);
        const int in = i + r + 1, out = i - r;
        sum += (in < n ? int(scratch[size_t(in)]) : after) -
               (out >= 0 ? int(scratch[size_t(out)]) : before);
    }
}

// The same box blur down every column of `height` rows of `width` values at once, row by row
// (a column walked alone misses the cache at every value): `scratch` keeps the rows as they
// were, and a running sum is kept for each column. Gives what boxBlurLine gives each column.
void boxBlurColumns(uint8_t* p,
                    int width,
                    int height,
                    int stride,
                    int r,
                    std::vector<uint8_t>& scratch,
                    std::vector<int>& sums,
                    bool zeroTop,
                    bool zeroBottom) {
    if (r <= 0 || width <= 0 || height <= 0) return;
    const size_t w = size_t(width);
    // The rows as they were, then one row of zeros for what lies past a zeroed edge.
    scratch.resize(w * size_t(height + 1));
    for (int y = 0; y < height; ++y)
        std::memcpy(scratch.data() + size_t(y) * w, p + size_t(y) * size_t(stride), w);
    auto row = [&](int y) { return scratch.data() + size_t(y) * w; };
    const uint8_t* zeros = row(height);
    std::memset(scratch.data() + size_t(height) * w, 0, w);
    const uint8_t* before = zeroTop ? zeros : row(0);
    const uint8_t* after = zeroBottom ? zeros : row(height - 1);
    const WindowMean mean(2 * r + 1);
    // The first window, [-r, r], summed row by row like the rest.
    const int reach = std::min(r, height - 1);
    const int pastEnd = std::max(0, r - (height - 1));
    sums.assign(w, 0);
    for (size_t x = 0; x < w; ++x)
        sums[x] = r * int(before[x]) + pastEnd * int(after[x]);
    for (int i = 0; i <= reach; ++i) {
        const uint8_t* values = row(i);
        for (size_t x = 0; x < w; ++x)
            sums[x] += int(values[x]);
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* out = p + size_t(y) * size_t(stride);
        for (size_t x = 0; x < w; ++x)
            out[x] = mean(sums[x]);
        const int in = y + r + 1, gone = y - r;
        const uint8_t* added = in < height ? row(in) : after;
        const uint8_t* removed = gone >= 0 ? row(gone) : before;
        for (size_t x = 0; x < w; ++x)
            sums[x] += int(added[x]) - int(removed[x]);
    }
}

// Blur larger than this many mask pixels (standard deviation) is made at a lower resolution:
// the mask is smooth at that scale, and drawing it scaled up loses nothing that shows.
constexpr double kMaxMaskSigma = 8;

// Device pixels per CSS px of cairo's current matrix, at most 4 (0: degenerate).
double deviceScale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double s = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
    if (!std::isfinite(s) || s <= 0) return 0;
    return std::min(s, 4.0);
}

float finiteClamp(float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0;
}

// Fills `shape` (or with aroundShape everything but it) over `region`, both relative to the
// shape's corner, into a new alpha surface at `scale` mask pixels per px, blurred by sigma px.
cairo_surface_t* makeBlurredMask(const RoundedRect& shape,
                                 const Rect& region,
                                 double sigma,
                                 double scale,
                                 bool aroundShape) {
    const int w = std::max(1, int(std::ceil(region.width * scale)));
    const int h = std::max(1, int(std::ceil(region.height * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    RoundedRect local = shape;
    local.rect.x = local.rect.y = 0;
    cairo_t* mc = cairo_create(surface);
    cairo_scale(mc, scale, scale);
    cairo_translate(mc, -region.x, -region.y);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_new_path(mc);
    if (aroundShape) {
        appendRect(mc, region.x - 1, region.y - 1, region.width + 2, region.height + 2);
        cairo_set_fill_rule(mc, CAIRO_FILL_RULE_EVEN_ODD);
    }
    if (local.rect.width > 0 && local.rect.height > 0) appendRoundedRect(mc, local);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_flush(surface);
    blurAlphaMask(cairo_image_surface_get_data(surface), w, h,
                  cairo_image_surface_get_stride(surface), sigma * scale);
    cairo_surface_mark_dirty(surface);
    return surface;
}

// What one box's blurred shadows share while it paints them.
struct ShadowJob {
    cairo_t* cr;
    ShadowMaskCache* cache;
    PaintCounts* counts;
    double allowance;  // mask pixels each shadow may have
};

// Paints `color` through the blurred mask of `shape` (aroundShape: of everything but it) over
// `region` (relative to the shape's corner), made or found in the cache.
void paintBlurredShadow(const ShadowJob& job,
                        const RoundedRect& shape,
                        const Rect& region,
                        double sigma,
                        bool aroundShape,
                        const style::Color& color) {
    double s = deviceScale(job.cr);
    if (s <= 0) return;
    s = std::min(s, kMaxMaskSigma / sigma);
    const double pixels = double(region.width) * region.height * s * s;
    if (pixels > job.allowance) s *= std::sqrt(job.allowance / pixels);
    if (!(s > 0)) return;
    ShadowMaskCache::Key key;
    key.width = shape.rect.width;
    key.height = shape.rect.height;
    for (size_t i = 0; i < 4; ++i) {
        key.radii[i] = shape.rx[i];
        key.radii[i + 4] = shape.ry[i];
    }
    key.region = {region.x, region.y, region.width, region.height};
    key.sigma = float(sigma);
    key.scale = float(s);
    key.aroundShape = aroundShape;
    cairo_surface_t* mask = job.cache ? job.cache->find(key) : nullptr;
    bool owned = false;
    if (mask) {
        if (job.counts) ++job.counts->shadowMasksReused;
    } else {
        mask = makeBlurredMask(shape, region, sigma, s, aroundShape);
        if (!mask) return;
        owned = true;
        if (job.counts)
            job.counts->shadowPixelsBlurred += size_t(cairo_image_surface_get_width(mask)) *
                                               size_t(cairo_image_surface_get_height(mask));
        if (job.cache) job.cache->insert(key, mask);
    }
    setSourceColor(job.cr, color);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, s, s);
    cairo_matrix_translate(&m, -(double(shape.rect.x) + region.x),
                           -(double(shape.rect.y) + region.y));
    cairo_pattern_set_matrix(pattern, &m);
    cairo_mask(job.cr, pattern);
    cairo_pattern_destroy(pattern);
    if (owned) cairo_surface_destroy(mask);
}

Rect outset(const Rect& r, float d) {
    return {r.x - d, r.y - d, r.width + 2 * d, r.height + 2 * d};
}

Rect intersectRects(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect visibleArea(cairo_t* cr) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const double lim = style::kMaxLengthPx;
    x0 = std::clamp(x0, -lim, lim), x1 = std::clamp(x1, -lim, lim);
    y0 = std::clamp(y0, -lim, lim), y1 = std::clamp(y1, -lim, lim);
    return {float(x0), float(y0), float(x1 - x0), float(y1 - y0)};
}

RoundedRect translated(RoundedRect r, float dx, float dy) {
    r.rect.x += dx;
    r.rect.y += dy;
    return r;
}

Rect relativeTo(const Rect& r, const Rect& origin) {
    return {r.x - origin.x, r.y - origin.y, r.width, r.height};
}

bool containsRect(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

// Where a blur of `pad` leaves the shape solid: its rect inset by its largest radius and the pad.
Rect solidInterior(const RoundedRect& shape, float pad) {
    float r = 0;
    for (size_t i = 0; i < 4; ++i)
        r = std::max({r, shape.rx[i], shape.ry[i]});
    const float in = r + pad;
    if (shape.rect.width <= 2 * in || shape.rect.height <= 2 * in) return {};
    return {shape.rect.x + in, shape.rect.y + in, shape.rect.width - 2 * in,
            shape.rect.height - 2 * in};
}

void fillRect(cairo_t* cr, const Rect& r, const style::Color& color) {
    cairo_new_path(cr);
    setSourceColor(cr, color);
    appendRect(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
}

}  // namespace border_detail

void blurAlphaMask(uint8_t* pixels, int width, int height, int stride, double sigma) {
    blurPixels(pixels, width, height, stride, 1, sigma);
}

void blurPixels(uint8_t* pixels,
                int width,
                int height,
                int stride,
                int channels,
                double sigma,
                BlurEdges zero) {
    if (!pixels || width <= 0 || height <= 0 || channels <= 0 || !(sigma > 0.2)) return;
    sigma = std::min(sigma, 512.0);
    // Three boxes whose succession approximates the gaussian.
    const int n = 3;
    double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    int wu = wl + 2;
    double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
    int m = int(std::lround(mIdeal));
    std::vector<uint8_t> scratch;
    std::vector<int> sums;
    for (int pass = 0; pass < n; ++pass) {
        int r = ((pass < m ? wl : wu) - 1) / 2;
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < height; ++y)
                border_detail::boxBlurLine(pixels + size_t(y) * size_t(stride) + size_t(c), width,
                                           channels, r, scratch, zero.left, zero.right);
        // Each channel's columns are the row's values `channels` apart: one walk does them all.
        border_detail::boxBlurColumns(pixels, width * channels, height, stride, r, scratch, sums,
                                      zero.top, zero.bottom);
    }
}

void paintBorder(cairo_t* cr,
                 const style::ComputedStyle& style,
                 const DecorationGeometry& geometry) {
    using namespace border_detail;
    std::array<Side, 4> sides;
    const float widths[4] = {geometry.border.top, geometry.border.right, geometry.border.bottom,
                             geometry.border.left};
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        sides[i].width = widths[i];
        sides[i].style = style.border[i].style;
        sides[i].color = style::resolve(style.border[i].color, style.inherited.color);
        any = any || sides[i].visible();
    }
    if (!any) return;
    const RoundedRect outer = borderShape(style, geometry);
    paintRing(cr, outer, insetShape(outer, geometry.border), sides);
}

void paintCollapsedBorder(cairo_t* cr,
                          const style::ComputedStyle& style,
                          const DecorationGeometry& geometry,
                          const std::array<bool, 4>& shared) {
    const float widths[4] = {geometry.border.top, geometry.border.right, geometry.border.bottom,
                             geometry.border.left};
    // A shared double border of width 2w: a line of 2w/3 at each outer third; the cell's half
    // (w) holds the one at its inner side.
    auto halfOfDouble = [&](int i) {
        return shared[size_t(i)] && style.border[size_t(i)].style == style::Keyword::Double;
    };
    std::array<int, 4> order{0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        if (widths[i] > 0 && style.border[size_t(i)].style != style::Keyword::Solid &&
            !halfOfDouble(i)) {
            paintBorder(cr, style, geometry);
            return;
        }
    }
    // Where two edges meet, the one whose whole border is wider is drawn over the other.
    auto whole = [&](int i) { return shared[size_t(i)] ? widths[i] * 2 : widths[i]; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return whole(a) < whole(b); });
    const layout::Rect& r = geometry.borderBox;
    // A shared edge's band reaches half a device pixel into the neighbour's half, which is drawn
    // in the same colour: where the two halves meet inside a pixel, their edges' coverages would
    // otherwise leave a lighter seam.
    double reachX = 0.5, reachY = 0.5;
    cairo_device_to_user_distance(cr, &reachX, &reachY);
    reachX = std::fabs(reachX);
    reachY = std::fabs(reachY);
    for (int i : order) {
        const float w = widths[i];
        if (!(w > 0)) continue;
        setSourceColor(cr, style::resolve(style.border[size_t(i)].color, style.inherited.color));
        // The band's part that is drawn: all of it (past its outer side when it is shared), or
        // a double's inner line.
        const bool plain = !halfOfDouble(i);
        const double reach = plain && shared[size_t(i)] ? (i % 2 ? reachX : reachY) : 0;
        const double line = plain ? w + reach : w * 2.0 / 3;
        const double skip = w - line;  // from the outer side; negative: past it
        switch (i) {
            case 0:
                appendRect(cr, r.x, r.y + skip, r.width, line);
                break;
            case 1:
                appendRect(cr, r.x + r.width - w, r.y, line, r.height);
                break;
            case 2:
                appendRect(cr, r.x, r.y + r.height - w, r.width, line);
                break;
            default:
                appendRect(cr, r.x + skip, r.y, line, r.height);
                break;
        }
        cairo_fill(cr);
    }
}

void paintOutline(cairo_t* cr,
                  const style::ComputedStyle& style,
                  const DecorationGeometry& geometry) {
    using namespace border_detail;
    const style::BorderSide& o = style.outline;
    if (o.width <= 0 || o.style == Keyword::None || o.style == Keyword::Hidden) return;
    Side side;
    side.width = o.width;
    side.style = o.style == Keyword::Auto ? Keyword::Solid : o.style;
    side.color = style::resolve(o.color, style.inherited.color);
    if (!side.visible()) return;
    const RoundedRect border = borderShape(style, geometry);
    const RoundedRect inner = outsetShape(border, style.outlineOffset);
    const RoundedRect outer = outsetShape(border, style.outlineOffset + o.width);
    paintRing(cr, outer, inner, {side, side, side, side});
}

void paintBoxShadows(cairo_t* cr,
                     const style::ComputedStyle& style,
                     const DecorationGeometry& geometry,
                     bool inset,
                     ShadowMaskCache* cache,
                     PaintCounts* counts) {
    using namespace border_detail;
    if (!style.boxShadow || style.boxShadow->empty()) return;
    const RoundedRect border = borderShape(style, geometry);
    const RoundedRect padding = insetShape(border, geometry.border);
    const auto& shadows = *style.boxShadow;
    const size_t count = std::min(shadows.size(), kMaxBoxShadows);
    auto blurOf = [](const style::Shadow& sh) {
        return double(finiteClamp(sh.blur, 0, kMaxShadowBlurPx)) / 2;
    };
    // The box's first kMaxBlurredBoxShadows blurred shadows, outer and inset, share its
    // pixels; blurred ones after them (from `blurredEnd` on) are dropped.
    size_t blurredCount = 0, blurredEnd = count;
    for (size_t k = 0; k < count; ++k) {
        if (blurOf(shadows[k]) > 0.2 && ++blurredCount > kMaxBlurredBoxShadows) {
            blurredCount = kMaxBlurredBoxShadows;
            blurredEnd = k;
            break;
        }
    }
    const ShadowJob job{cr, cache, counts,
                        kMaxBlurPixelsPerBox / double(std::max<size_t>(blurredCount, 1))};
    cairo_save(cr);
    const Rect visible = visibleArea(cr);
    if (inset) {
        clipToShape(cr, padding);
    } else {
        // Outer shadows show only outside the border box.
        cairo_new_path(cr);
        appendRect(cr, visible.x, visible.y, visible.width, visible.height);
        appendRoundedRect(cr, border);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    constexpr float kMax = style::kMaxLengthPx;
    for (size_t k = count; k-- > 0;) {
        const style::Shadow& sh = shadows[k];
        if (sh.inset != inset) continue;
        const style::Color color = style::resolve(sh.color, style.inherited.color);
        if (color.a <= 0) continue;
        const double sigma = blurOf(sh);
        if (sigma > 0.2 && k >= blurredEnd) continue;
        const float pad = float(std::ceil(3 * sigma)) + 2;
        const float spread = finiteClamp(sh.spread, -kMax, kMax);
        const float dx = finiteClamp(sh.x, -kMax, kMax), dy = finiteClamp(sh.y, -kMax, kMax);
        if (!inset) {
            const RoundedRect shape = translated(outsetShape(border, spread), dx, dy);
            if (shape.rect.width <= 0 || shape.rect.height <= 0) continue;
            if (sigma <= 0.2) {
                cairo_new_path(cr);
                setSourceColor(cr, color);
                appendRoundedRect(cr, shape);
                cairo_fill(cr);
                continue;
            }
            // What shows of the shadow; solid where the blur does not reach.
            const Rect shown = intersectRects(outset(shape.rect, pad), visible);
            if (shown.width <= 0 || shown.height <= 0) continue;
            if (containsRect(solidInterior(shape, pad), shown)) {
                fillRect(cr, shown, color);
                continue;
            }
            // The mask covers what shows and the pad the blur draws it from.
            const Rect region =
                intersectRects(outset({0, 0, shape.rect.width, shape.rect.height}, pad),
                               outset(relativeTo(visible, shape.rect), pad));
            if (region.width <= 0 || region.height <= 0) continue;
            paintBlurredShadow(job, shape, region, sigma, false, color);
        } else {
            const RoundedRect hole = translated(outsetShape(padding, -spread), dx, dy);
            const bool noHole = hole.rect.width <= 0 || hole.rect.height <= 0;
            if (sigma <= 0.2) {
                cairo_new_path(cr);
                setSourceColor(cr, color);
                appendRect(cr, padding.rect.x - 1, padding.rect.y - 1, padding.rect.width + 2,
                           padding.rect.height + 2);
                if (!noHole) appendRoundedRect(cr, hole);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_fill(cr);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                continue;
            }
            const Rect shown = intersectRects(padding.rect, visible);
            if (shown.width <= 0 || shown.height <= 0) continue;
            // Deep inside the hole nothing shows; far outside it all is shadow.
            if (!noHole && containsRect(solidInterior(hole, pad), shown)) continue;
            if (noHole || intersectRects(outset(hole.rect, pad), shown).width <= 0) {
                fillRect(cr, shown, color);
                continue;
            }
            const Rect region = intersectRects(outset(relativeTo(padding.rect, hole.rect), pad),
                                               outset(relativeTo(visible, hole.rect), pad));
            if (region.width <= 0 || region.height <= 0) continue;
            paintBlurredShadow(job, hole, region, sigma, true, color);
        }
    }
    cairo_restore(cr);
}

ShadowMaskCache::~ShadowMaskCache() {
    for (Entry& e : entries_)
        cairo_surface_destroy(e.mask);
}

size_t ShadowMaskCache::KeyHash::operator()(const Key& key) const {
    size_t h = 1469598103934665603u;
    auto mix = [&h](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211u;
    };
    mix(key.width);
    mix(key.height);
    for (float v : key.radii)
        mix(v);
    for (float v : key.region)
        mix(v);
    mix(key.sigma);
    mix(key.scale);
    return h ^ size_t(key.aroundShape);
}

cairo_surface_t* ShadowMaskCache::find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->mask;
}

void ShadowMaskCache::insert(const Key& key, cairo_surface_t* mask) {
    if (!mask || index_.count(key)) return;
    const size_t bytes =
        size_t(cairo_image_surface_get_stride(mask)) * size_t(cairo_image_surface_get_height(mask));
    if (bytes > maxBytes_) return;
    while (!entries_.empty() && bytes_ + bytes > maxBytes_) {
        Entry& last = entries_.back();
        bytes_ -= last.bytes;
        cairo_surface_destroy(last.mask);
        index_.erase(last.key);
        entries_.pop_back();
    }
    entries_.push_front({key, cairo_surface_reference(mask), bytes});
    index_[key] = entries_.begin();
    bytes_ += bytes;
}

}  // namespace platform::web::painting
