/*
 * Runs CSS filter functions over cairo image surfaces, turns clip-path shapes into cairo paths,
 * and filters the pixels already painted behind a box. Filters change premultiplied ARGB32 pixels
 * in place: neighbouring colour functions are gathered as matrices and run in one sweep, and a
 * blur or drop shadow first forces the gathered ones out so that the listed order holds. Lengths
 * in CSS px are scaled to pixels by the matrix in force. Clipping and hit testing share one shape
 * builder, so they agree on the outline. A Backdrop must be constructed, then taken, then painted,
 * and a step whose predecessor failed does nothing.
 */
#include "platform/web/painting/FilterPainter.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/painting/BorderPainter.h"
#include "platform/web/style/Calc.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/PathData.h"

namespace platform::web::painting {

namespace filter_detail {

using VType = style::StyleValue::Type;

// A colour matrix over unpremultiplied sRGB channels in 0..1: rows r, g, b, a; columns r, g,
// b, a and a constant.
using ColorMatrix = std::array<std::array<float, 5>, 4>;

// The braces zero the whole matrix first, so the constant column and the entries off the diagonal
// start at 0.
ColorMatrix identityMatrix() {
    ColorMatrix m{};
    for (int i = 0; i < 4; ++i)
        m[size_t(i)][size_t(i)] = 1;
    return m;
}

// The 3 x 3 colour part of a matrix (alpha kept).
ColorMatrix rgbMatrix(const std::array<float, 9>& k) {
    ColorMatrix m = identityMatrix();
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            m[r][c] = k[r * 3 + c];
    return m;
}

// The matrix of a colour function, or false for the functions that are not one.
bool colorMatrixOf(const std::string& name, float v, ColorMatrix& m) {
    // Most functions blend between the identity and a full effect, with `s` as the share of the
    // original that remains.
    const float a = v, s = 1 - v;
    if (name == "grayscale") {
        // At v = 1 the three rows are the same luminance weights, which gives grey; at v = 0 they
        // form the identity. At 0.5 the red row's first entry is 0.2126 + 0.3937 = 0.6063.
        m = rgbMatrix({0.2126f + 0.7874f * s, 0.7152f - 0.7152f * s, 0.0722f - 0.0722f * s,
                       0.2126f - 0.2126f * s, 0.7152f + 0.2848f * s, 0.0722f - 0.0722f * s,
                       0.2126f - 0.2126f * s, 0.7152f - 0.7152f * s, 0.0722f + 0.9278f * s});
    } else if (name == "sepia") {
        m = rgbMatrix({0.393f + 0.607f * s, 0.769f - 0.769f * s, 0.189f - 0.189f * s,
                       0.349f - 0.349f * s, 0.686f + 0.314f * s, 0.168f - 0.168f * s,
                       0.272f - 0.272f * s, 0.534f - 0.534f * s, 0.131f + 0.869f * s});
    } else if (name == "saturate") {
        // Amounts above 1 go past the identity: at 2 the red row is 1.787, -0.715, -0.072. Each
        // row still sums to 1, so greys do not change.
        m = rgbMatrix({0.213f + 0.787f * a, 0.715f - 0.715f * a, 0.072f - 0.072f * a,
                       0.213f - 0.213f * a, 0.715f + 0.285f * a, 0.072f - 0.072f * a,
                       0.213f - 0.213f * a, 0.715f - 0.715f * a, 0.072f + 0.928f * a});
    } else if (name == "hue-rotate") {
        // The amount is an angle in degrees. At 0 the cosine terms alone remain and give the
        // identity, and the sine terms of a row cancel out, so greys keep their value at any
        // angle.
        const float rad = v * float(M_PI) / 180;
        const float c = std::cos(rad), n = std::sin(rad);
        m = rgbMatrix({0.213f + c * 0.787f - n * 0.213f, 0.715f - c * 0.715f - n * 0.715f,
                       0.072f - c * 0.072f + n * 0.928f, 0.213f - c * 0.213f + n * 0.143f,
                       0.715f + c * 0.285f + n * 0.140f, 0.072f - c * 0.072f - n * 0.283f,
                       0.213f - c * 0.213f - n * 0.787f, 0.715f - c * 0.715f + n * 0.715f,
                       0.072f + c * 0.928f + n * 0.072f});
    } else if (name == "brightness") {
        m = identityMatrix();
        for (size_t i = 0; i < 3; ++i)
            m[i][i] = a;
    } else if (name == "contrast") {
        m = identityMatrix();
        for (size_t i = 0; i < 3; ++i) {
            m[i][i] = a;
            // The constant keeps mid grey fixed: at a = 2, 0.5 stays 0.5 while 0.75 becomes 1.
            m[i][4] = 0.5f - 0.5f * a;
        }
    } else if (name == "invert") {
        m = identityMatrix();
        for (size_t i = 0; i < 3; ++i) {
            // At a = 1 this is 1 - c. At a = 0.5 the factor is 0 and each colour channel becomes
            // 0.5.
            m[i][i] = 1 - 2 * a;
            m[i][4] = a;
        }
    } else if (name == "opacity") {
        m = identityMatrix();
        // Only alpha is scaled here; the colour channels follow when applyColorMatrices multiplies
        // them by the new alpha.
        m[3][3] = a;
    } else {
        return false;
    }
    return true;
}

// Runs consecutive colour matrices over every pixel, clamping after each as the functions
// are applied one after another.
void applyColorMatrices(cairo_surface_t* image, const std::vector<ColorMatrix>& matrices) {
    if (matrices.empty()) return;
    uint8_t* data = cairo_image_surface_get_data(image);
    const int w = cairo_image_surface_get_width(image);
    const int h = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) {
            const uint32_t p = row[x];
            const uint32_t a8 = p >> 24;
            float c[4];
            // A fully transparent pixel has no colour to recover, and dividing by its alpha would
            // fail. Its alpha stays 0 through these matrices, so it is written back as 0 even
            // after invert.
            if (a8 == 0) {
                c[0] = c[1] = c[2] = c[3] = 0;
            } else {
                // Stored channels are premultiplied, so dividing by the alpha byte gives the plain
                // colour: 64 at alpha 128 is 0.5.
                const float inv = 1.f / float(a8);
                c[0] = float((p >> 16) & 255) * inv;
                c[1] = float((p >> 8) & 255) * inv;
                c[2] = float(p & 255) * inv;
                c[3] = float(a8) / 255;
            }
            // The matrices cannot be multiplied into one because of the clamp between them. For
            // 0.75, brightness(2) then brightness(0.5) gives 1 and then 0.5, while the product
            // would give 0.75.
            for (const ColorMatrix& m : matrices) {
                float o[4];
                for (size_t i = 0; i < 4; ++i)
                    o[i] = std::clamp(
                        m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2] + m[i][3] * c[3] + m[i][4],
                        0.f, 1.f);
                std::memcpy(c, o, sizeof c);
            }
            // The new alpha is used unrounded for each channel. As the colours are at most 1, no
            // stored channel can exceed the stored alpha, which premultiplied pixels require.
            const float alpha = c[3] * 255;
            auto channel = [&](float v) { return uint32_t(std::lround(v * alpha)); };
            row[x] = (uint32_t(std::lround(alpha)) << 24) | (channel(c[0]) << 16) |
                     (channel(c[1]) << 8) | channel(c[2]);
        }
    }
}

// Device pixels per CSS px of a matrix's linear part.
double pixelScale(const cairo_matrix_t& m) {
    // The root of the determinant is the mean scale of both axes and ignores rotation: 2 by 3
    // gives about 2.45. A result that is not finite becomes 0, which turns blurs off.
    const double s = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
    return std::isfinite(s) ? s : 0;
}

// Works directly on the pixel memory, so the caller flushes the surface before and marks it dirty
// after.
void blurImage(cairo_surface_t* image, double sigmaPixels, BlurEdges zeroEdges) {
    blurPixels(cairo_image_surface_get_data(image), cairo_image_surface_get_width(image),
               cairo_image_surface_get_height(image), cairo_image_surface_get_stride(image), 4,
               sigmaPixels, zeroEdges);
}

// Draws the image's alpha in `color`, blurred and moved by (dx, dy) pixels, under the image.
void dropShadow(cairo_surface_t* image,
                const style::Color& color,
                double dx,
                double dy,
                double sigmaPixels) {
    const int w = cairo_image_surface_get_width(image);
    const int h = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    uint8_t* data = cairo_image_surface_get_data(image);
    // The shadow is built in its own plane because the loop below overwrites the image it is taken
    // from.
    std::vector<uint8_t> alpha(size_t(w) * size_t(h), 0);
    // Past the image either way, the shadow misses it.
    const double far = double(w) + double(h);
    // Rounding an infinite or NaN offset to an integer has no defined result, so the image is left
    // without a shadow.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    const int ox = int(std::lround(std::clamp(dx, -far, far)));
    const int oy = int(std::lround(std::clamp(dy, -far, far)));
    for (int y = 0; y < h; ++y) {
        // Each target row looks up its source row: with oy = 5, row 12 reads row 7, and rows 0 to
        // 4 stay empty.
        const int sy = y - oy;
        if (sy < 0 || sy >= h) continue;
        const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(sy) * size_t(stride));
        for (int x = 0; x < w; ++x) {
            const int sx = x - ox;
            if (sx >= 0 && sx < w)
                alpha[size_t(y) * size_t(w) + size_t(x)] = uint8_t(src[sx] >> 24);
        }
    }
    blurPixels(alpha.data(), w, h, w, 1, sigmaPixels, kZeroEdges);
    const float ca = float(color.a);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) {
            const float sa = ca * float(alpha[size_t(y) * size_t(w) + size_t(x)]) / 255;
            if (sa <= 0) continue;
            const uint32_t p = row[x];
            // The shadow shows only where the image lets it through. Over an image alpha of 128, a
            // full shadow adds 127 and the pixel reaches 255; under an opaque pixel it adds
            // nothing.
            const float keep = 1 - float(p >> 24) / 255;
            auto mix = [&](int shift, float shadow) {
                return uint32_t(std::lround(float((p >> shift) & 255) + shadow * keep));
            };
            row[x] = (mix(24, 255 * sa) << 24) | (mix(16, float(color.r) * sa) << 16) |
                     (mix(8, float(color.g) * sa) << 8) | mix(0, float(color.b) * sa);
        }
    }
}

}  // namespace filter_detail

// A null filter or one that is not a list, such as a keyword, draws nothing.
bool drawsFilter(const style::StyleValue* filter) {
    if (!filter || filter->type != style::StyleValue::Type::List) return false;
    for (const auto& f : filter->items) {
        if (f->type == style::StyleValue::Type::Function) return true;
    }
    return false;
}

// Counts functions by the same test as applyFilter, which spends at most one sweep of the image on
// each, so this bounds its work before it is done.
size_t filterPasses(const style::StyleValue& filter) {
    size_t passes = 0;
    for (const auto& f : filter.items) {
        if (f->type == style::StyleValue::Type::Function && !f->items.empty()) ++passes;
    }
    return std::min(passes, style::kMaxFilterFunctions);
}

// Returns the work done as pixels times sweeps, for example 10000 for two colour functions on a
// 100 by 50 image. Another surface type or format returns 0 and stays unchanged.
size_t applyFilter(cairo_surface_t* image,
                   const style::StyleValue& filter,
                   const cairo_matrix_t& toPixels,
                   BlurEdges zeroEdges) {
    using namespace filter_detail;
    if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
        return 0;
    // Cairo requires pending drawing to be flushed before the pixels are accessed directly, and
    // the surface to be marked dirty once they have been changed.
    cairo_surface_flush(image);
    const size_t area = size_t(cairo_image_surface_get_width(image)) *
                        size_t(cairo_image_surface_get_height(image));
    const double scale = pixelScale(toPixels);
    size_t work = 0, applied = 0;
    std::vector<ColorMatrix> pending;
    // Must run before any step that mixes neighbouring pixels, and once more after the loop, or
    // the gathered colour functions would be applied out of order or lost.
    auto flush = [&] {
        if (pending.empty()) return;
        applyColorMatrices(image, pending);
        work += area * pending.size();
        pending.clear();
    };
    for (const auto& f : filter.items) {
        if (f->type != VType::Function || f->items.empty()) continue;
        // Functions with no effect count too. Those beyond the limit are dropped, while the ones
        // before it still take effect through the last flush.
        if (++applied > style::kMaxFilterFunctions) break;
        const style::StyleValue& arg = *f->items[0];
        ColorMatrix m;
        if (f->text == "blur") {
            flush();
            const double sigma = std::clamp(arg.number, 0.0, double(style::kMaxFilterBlurPx));
            // The threshold is in device pixels, so a 0.1px blur is skipped at scale 1 but runs at
            // scale 3.
            if (sigma * scale > 0.2) {
                blurImage(image, sigma * scale, zeroEdges);
                work += area;
            }
        } else if (f->text == "drop-shadow") {
            flush();
            // The arguments are expected as colour, x offset, y offset and blur; anything else
            // skips this function alone.
            if (arg.items.size() < 4 || arg.items[0]->type != VType::Color) continue;
            double dx = arg.items[1]->number, dy = arg.items[2]->number;
            // Transforming as a distance leaves out the translation but keeps scale and rotation,
            // so (4, 3) at scale 2 becomes (8, 6).
            cairo_matrix_transform_distance(&toPixels, &dx, &dy);
            // Its blur is a standard deviation, as blur()'s is (unlike a box shadow's radius).
            const double sigma =
                std::clamp(arg.items[3]->number, 0.0, double(style::kMaxFilterBlurPx));
            dropShadow(image, arg.items[0]->color.rgba, dx, dy, sigma * scale);
            work += area;
        } else if (colorMatrixOf(f->text, float(arg.number), m)) {
            pending.push_back(m);
        }
    }
    flush();
    cairo_surface_mark_dirty(image);
    return work;
}

namespace filter_detail {

// The matrix from cr's user space to the pixels of a group surface popped from it.
cairo_matrix_t groupPixelMatrix(cairo_t* cr, cairo_surface_t* surface) {
    // The device scale multiplies the rows that produce x and y. The surface's device offset is
    // not added, so the result serves for lengths and distances, which is all the callers use it
    // for.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    m.xx *= sx;
    m.xy *= sx;
    m.x0 *= sx;
    m.yx *= sy;
    m.yy *= sy;
    m.y0 *= sy;
    return m;
}

// The pattern keeps ownership of the returned surface: do not destroy it, and use it only while
// the group is alive. Null means the pixels cannot be edited in place.
cairo_surface_t* groupImage(cairo_pattern_t* group) {
    cairo_surface_t* surface = nullptr;
    if (cairo_pattern_get_surface(group, &surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    return surface;
}

}  // namespace filter_detail

DeviceBounds deviceBounds(cairo_t* cr, double x, double y, double width, double height) {
    double xs[4] = {x, x + width, x + width, x}, ys[4] = {y, y, y + height, y + height};
    // The bounds start inside out so that the first corner sets all four. All corners are needed
    // because of rotation: a 10 by 10 square turned by 45 degrees is about 14.1 wide.
    DeviceBounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        b.x0 = std::min(b.x0, xs[i]);
        b.x1 = std::max(b.x1, xs[i]);
        b.y0 = std::min(b.y0, ys[i]);
        b.y1 = std::max(b.y1, ys[i]);
    }
    return b;
}

DeviceBounds deviceClipBounds(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Cairo reports clip extents in user space, so the matrix is set to the identity for the query
    // and then put back.
    cairo_identity_matrix(cr);
    DeviceBounds b{};
    cairo_clip_extents(cr, &b.x0, &b.y0, &b.x1, &b.y1);
    cairo_set_matrix(cr, &m);
    return b;
}

// The scale is read from cr, so call this while cr has the transform in which the filter's px are
// meant. A return of 0 leaves the group unfiltered.
size_t filterGroup(cairo_t* cr,
                   cairo_pattern_t* group,
                   const style::StyleValue& filter,
                   BlurEdges zeroEdges) {
    cairo_surface_t* image = filter_detail::groupImage(group);
    if (!image) return 0;
    return applyFilter(image, filter, filter_detail::groupPixelMatrix(cr, image), zeroEdges);
}

size_t blurGroup(cairo_t* cr, cairo_pattern_t* group, double sigma) {
    cairo_surface_t* image = filter_detail::groupImage(group);
    // Written as a negated comparison so that a NaN sigma is refused as well.
    if (!image || !(sigma > 0)) return 0;
    const cairo_matrix_t m = filter_detail::groupPixelMatrix(cr, image);
    cairo_surface_flush(image);
    filter_detail::blurImage(
        image, std::min(sigma, double(style::kMaxFilterBlurPx)) * filter_detail::pixelScale(m),
        kZeroEdges);
    cairo_surface_mark_dirty(image);
    return size_t(cairo_image_surface_get_width(image)) *
           size_t(cairo_image_surface_get_height(image));
}

namespace filter_detail {

// A length, percentage or calc() of them, of `basis`, in px (keywords: 0).
double shapeLength(const style::StyleValue& v, double basis) {
    if (v.type == VType::Calc && v.calc) {
        const double px = style::evaluateCalc(*v.calc, basis);
        return std::isfinite(px)
                   ? std::clamp(px, -1.0 * style::kMaxLengthPx, 1.0 * style::kMaxLengthPx)
                   : 0;
    }
    if (v.type != VType::Numeric || !std::isfinite(v.number)) return 0;
    // A percentage is taken of the basis, so 25% of 200 is 50.
    return v.unit == style::Unit::Percent ? v.number * basis / 100 : v.number;
}

// SVG path data in the reference box at (x, y).
void addPathData(PaintPath& out, std::string_view data, double x, double y) {
    using Op = style::PathCommand::Op;
    // Points are px offsets from the box's corner and are not stretched to its size.
    const style::PathData path = style::parsePathData(data);
    for (const style::PathCommand& c : path.commands) {
        const auto& p = c.points;
        switch (c.op) {
            case Op::Move:
                out.moveTo(x + p[0], y + p[1]);
                break;
            case Op::Line:
                out.lineTo(x + p[0], y + p[1]);
                break;
            case Op::Cubic:
                out.curveTo(x + p[0], y + p[1], x + p[2], y + p[3], x + p[4], y + p[5]);
                break;
            case Op::Close:
                out.close();
                break;
        }
    }
}

// One axis of a <position> as parsePositionPair gives it: a keyword, a length or percentage,
// or an edge keyword and its offset.
double shapePosition(const style::StyleValue& v, double size) {
    using style::Keyword;
    if (v.type == VType::Keyword) {
        if (v.keyword == Keyword::Right || v.keyword == Keyword::Bottom) return size;
        if (v.keyword == Keyword::Center) return size / 2;
        return 0;
    }
    if (v.type == VType::List && v.items.size() == 2) {
        // The offset counts inward from the named edge: "right 10px" on a side of 200 gives 190.
        const double offset = shapeLength(*v.items[1], size);
        const Keyword edge = v.items[0]->keyword;
        return edge == Keyword::Right || edge == Keyword::Bottom ? size - offset : offset;
    }
    return shapeLength(v, size);
}

// A circle's or ellipse's radius along an axis: a length, or the distance to the closest or
// farthest side from the centre `c` on a side of `size`.
double shapeRadius(const style::StyleValue& v, double c, double size, double basis) {
    if (v.type == VType::Keyword) {
        // Absolute values keep the distances positive for a centre outside the box. A centre at 30
        // on a side of 100 gives 30 for the closest side and 70 for the farthest.
        const double a = std::abs(c), b = std::abs(size - c);
        return v.keyword == style::Keyword::FarthestSide ? std::max(a, b) : std::min(a, b);
    }
    return shapeLength(v, basis);
}

}  // namespace filter_detail

namespace filter_detail {

// Sets cr's path (and fill rule) to the shape; false for one it does not know.
bool appendClipPathShape(cairo_t* cr,
                         const style::StyleValue& shape,
                         double x,
                         double y,
                         double w,
                         double h) {
    if (shape.type != VType::Function) return false;
    const std::string& name = shape.text;
    // These are borrowed pointers into `shape`. Polygon and path read the function's items
    // themselves; the others take their words from the first item.
    std::vector<const style::StyleValue*> words;
    if (name != "polygon" && !shape.items.empty()) {
        for (const auto& word : shape.items[0]->items)
            words.push_back(word.get());
    }
    auto isWord = [](const style::StyleValue* v, const char* text) {
        return v->type == VType::CustomIdent && v->text == text;
    };
    cairo_new_path(cr);
    PaintPath path;
    if (name == "circle" || name == "ellipse") {
        // Radii, then "at" and the centre.
        size_t at = words.size();
        for (size_t i = 0; i < words.size(); ++i) {
            if (isWord(words[i], "at")) at = i;
        }
        double cx = w / 2, cy = h / 2;
        if (at + 2 < words.size()) {
            cx = shapePosition(*words[at + 1], w);
            cy = shapePosition(*words[at + 2], h);
        }
        double rx, ry;
        if (name == "circle") {
            // A percentage is of the box's diagonal over the square root of two.
            const double basis = std::hypot(w, h) / std::sqrt(2.0);
            if (at >= 1) {
                const style::StyleValue& r = *words[0];
                // A circle has one radius, so a side keyword compares both axes, while a plain
                // length or percentage uses the diagonal basis: in a 300 by 400 box, 50% is about
                // 177.
                rx = r.type == VType::Keyword
                         ? (r.keyword == style::Keyword::FarthestSide
                                ? std::max(shapeRadius(r, cx, w, w), shapeRadius(r, cy, h, h))
                                : std::min(shapeRadius(r, cx, w, w), shapeRadius(r, cy, h, h)))
                         : shapeLength(r, basis);
            } else {
                rx = std::min(std::min(std::abs(cx), std::abs(w - cx)),
                              std::min(std::abs(cy), std::abs(h - cy)));
            }
            ry = rx;
        } else if (at >= 2) {
            // An ellipse resolves each radius against its own axis and needs both; with fewer
            // words before "at" it reaches to the closest side on each axis.
            rx = shapeRadius(*words[0], cx, w, w);
            ry = shapeRadius(*words[1], cy, h, h);
        } else {
            rx = std::min(std::abs(cx), std::abs(w - cx));
            ry = std::min(std::abs(cy), std::abs(h - cy));
        }
        // A shape without area is still a known one. The empty rectangle makes the clip hide
        // everything, whereas returning false would leave the content unclipped.
        if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx + ry + cx + cy)) {
            path.addRect(x, y, 0, 0);
        } else {
            path.arc(x + cx, y + cy, rx, ry, 0, 2 * M_PI);
        }
    } else if (name == "inset") {
        std::vector<double> insets;
        size_t i = 0;
        // Even positions are top and bottom and take percentages of the height; odd ones are right
        // and left and use the width.
        for (; i < words.size() && !isWord(words[i], "round"); ++i)
            insets.push_back(shapeLength(*words[i], insets.size() % 2 ? w : h));
        if (insets.empty()) return false;
        // top, right, bottom, left as margins repeat.
        const double top = insets[0], right = insets.size() > 1 ? insets[1] : top;
        const double bottom = insets.size() > 2 ? insets[2] : top;
        const double left = insets.size() > 3 ? insets[3] : right;
        // Insets that together exceed the box give a size of 0 instead of a negative one.
        const double rw = std::max(0.0, w - left - right), rh = std::max(0.0, h - top - bottom);
        double radius = 0;
        if (i + 1 < words.size()) radius = shapeLength(*words[i + 1], std::min(rw, rh));
        // The corner radius is held to half the shorter side, so 30px on a 40 by 100 rectangle
        // becomes 20px.
        radius = std::clamp(radius, 0.0, std::min(rw, rh) / 2);
        const double x0 = x + left, y0 = y + top;
        RoundedRect round{{float(x0), float(y0), float(rw), float(rh)}};
        round.rx.fill(float(radius));
        round.ry.fill(float(radius));
        path.addRoundedRect(round);
    } else if (name == "path") {
        const style::StyleValue* data = nullptr;
        for (const auto& item : shape.items) {
            if (item->type == VType::Keyword && item->keyword == style::Keyword::Evenodd)
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            if (item->type == VType::String) data = item.get();
        }
        if (!data) return false;
        addPathData(path, data->text, x, y);
    } else if (name == "polygon") {
        bool first = true;
        for (const auto& item : shape.items) {
            if (item->type == VType::Keyword) {
                cairo_set_fill_rule(cr, item->keyword == style::Keyword::Evenodd
                                            ? CAIRO_FILL_RULE_EVEN_ODD
                                            : CAIRO_FILL_RULE_WINDING);
                continue;
            }
            // An item that is not a pair of coordinates is skipped and the outline joins its
            // neighbours.
            if (item->items.size() != 2) continue;
            const double px = x + shapeLength(*item->items[0], w);
            const double py = y + shapeLength(*item->items[1], h);
            if (first) {
                path.moveTo(px, py);
            } else {
                path.lineTo(px, py);
            }
            first = false;
        }
        // `first` is still true only if no vertex was added, and then there is no shape to use.
        if (first) return false;
        path.close();
    } else {
        return false;
    }
    // The path reaches cr only here, so a shape given up earlier leaves cr with an empty path,
    // though its fill rule may have changed.
    path.append(cr);
    return true;
}

}  // namespace filter_detail

bool clipToClipPath(cairo_t* cr,
                    const style::StyleValue& shape,
                    double x,
                    double y,
                    double w,
                    double h) {
    // An unknown shape sets no clip, so the content stays whole. A known one narrows the existing
    // clip, which lasts until the caller restores cr.
    const bool known = filter_detail::appendClipPathShape(cr, shape, x, y, w, h);
    if (known) cairo_clip(cr);
    cairo_new_path(cr);
    // The shape may have switched to even-odd, even when it was then rejected. This sets cairo's
    // default rule, not the one in force before the call.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    return known;
}

bool clipPathContains(const style::StyleValue& shape,
                      double x,
                      double y,
                      double w,
                      double h,
                      double px,
                      double py) {
    // A single pixel is enough because cairo_in_fill tests only the path's geometry and ignores
    // surface size and clip.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    // The point at the device's origin, where a shape far out is kept when it is cut to range.
    cairo_translate(cr, -px, -py);
    // An unknown shape counts as containing the point, in line with clipToClipPath, which does not
    // clip for it. The shape must be appended first, as the fill test reads cr's current path.
    const bool inside =
        !filter_detail::appendClipPathShape(cr, shape, x, y, w, h) || cairo_in_fill(cr, px, py);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return inside;
}

Backdrop::Backdrop(cairo_t* cr, double x, double y, double width, double height) {
    // The target is borrowed without taking a reference, so it has to stay alive until take has
    // copied from it.
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return;
    const DeviceBounds b = deviceBounds(cr, x, y, width, height);
    // Device space to the target's pixels.
    double ox = 0, oy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    if (sx != 1 || sy != 1) return;
    if (!std::isfinite(b.x0 + b.y0 + b.x1 + b.y1)) return;
    const int tw = cairo_image_surface_get_width(target);
    const int th = cairo_image_surface_get_height(target);
    // Rounding outward covers partly touched pixels, and clamping keeps the copy inside the
    // target. With no offset, 10.4 to 20.2 becomes 10 to 21, which is 11 pixels.
    const int px0 = int(std::clamp(std::floor(b.x0 + ox), 0.0, double(tw)));
    const int py0 = int(std::clamp(std::floor(b.y0 + oy), 0.0, double(th)));
    const int px1 = int(std::clamp(std::ceil(b.x1 + ox), 0.0, double(tw)));
    const int py1 = int(std::clamp(std::ceil(b.y1 + oy), 0.0, double(th)));
    // The area is multiplied as double because the product of two int sizes could overflow.
    if (px1 <= px0 || py1 <= py0 || double(px1 - px0) * double(py1 - py0) > kMaxFilterPixels)
        return;
    // Assigned only after the checks have passed, so take can read it as the sign that the pixel
    // area is valid.
    target_ = target;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The matrix is kept from this moment, so later changes to cr do not alter the filter's scale.
    // The order is the one cairo_matrix_init expects.
    const double values[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    std::copy_n(values, 6, matrix_);
    px0_ = px0, py0_ = py0, width_ = px1 - px0, height_ = py1 - py0;
    // Taking the offset off again turns the pixel position back into device space, where paint
    // places the image.
    x_ = px0 - ox;
    y_ = py0 - oy;
}

size_t Backdrop::cost(const style::StyleValue& filter) const {
    // At least one pass is counted because copying the pixels costs work even when no function
    // applies.
    return pixels() * std::max<size_t>(1, filterPasses(filter));
}

void Backdrop::take(const style::StyleValue& filter) {
    // A repeated call returns here, so the backdrop is copied and filtered at most once.
    if (!target_ || image_) return;
    image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    // Cairo returns an error surface, not null, on failure. Resetting image_ makes paint skip it
    // and keeps the destructor from destroying it twice.
    if (cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image_);
        image_ = nullptr;
        return;
    }
    cairo_surface_flush(target_);
    const uint8_t* from = cairo_image_surface_get_data(target_);
    const int fromStride = cairo_image_surface_get_stride(target_);
    uint8_t* to = cairo_image_surface_get_data(image_);
    const int toStride = cairo_image_surface_get_stride(image_);
    for (int row = 0; row < height_; ++row) {
        // Rows are copied one at a time because the two surfaces can have different strides; a
        // pixel is 4 bytes wide.
        std::memcpy(to + size_t(row) * size_t(toStride),
                    from + size_t(py0_ + row) * size_t(fromStride) + size_t(px0_) * 4,
                    size_t(width_) * 4);
    }
    cairo_surface_mark_dirty(image_);
    cairo_matrix_t m;
    cairo_matrix_init(&m, matrix_[0], matrix_[1], matrix_[2], matrix_[3], matrix_[4], matrix_[5]);
    work_ = applyFilter(image_, filter, m, {});
}

Backdrop::~Backdrop() {
    if (image_) cairo_surface_destroy(image_);
}

void Backdrop::paint(cairo_t* cr) const {
    if (!image_) return;
    cairo_save(cr);
    // The image is already in device pixels, so the current transform must not be applied to it
    // again; the clip of cr still holds.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, image_, x_, y_);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace platform::web::painting
