#pragma once
// Borders, outlines and box shadows (CSS Backgrounds 3 sections 4-7, CSS UI 4 section 4):
// each side in its width, colour and style (solid, dashed and dotted fitted to the side's
// length, double, and groove, ridge, inset and outset shaded darker and lighter as browsers
// shade them), the corners rounded by border-radius; outlines around the border box at
// outline-offset; outer shadows under the box (outside its border box only) and inset
// shadows inside its padding box, blurred with a gaussian of half the blur radius.
//
// A page's shadows cost by what is shown, not by what it asks: a box paints at most
// kMaxBoxShadows shadows (kMaxBlurredBoxShadows of them blurred), blur radii stop at
// kMaxShadowBlurPx, a mask covers only the part of the shadow that reaches the clip (and none where
// that part is solid or empty), a large blur is made at a lower resolution, the masks of one box
// share kMaxBlurPixelsPerBox pixels, and a mask once blurred is kept in the page's ShadowMaskCache
// for the next paint.

#include <array>
#include <cstddef>
#include <list>
#include <unordered_map>

#include "platform/web/painting/PaintGeometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::web::painting {

struct PaintCounts;

// The most shadows one box paints (the first ones, on top); the rest are dropped.
inline constexpr size_t kMaxBoxShadows = 1000;
// Of those, the most blurred ones it paints: each is drawn over all it covers, through its mask.
inline constexpr size_t kMaxBlurredBoxShadows = 16;
// Blur radii past this many px draw as this (a standard deviation of 532 px, where browsers'
// drawing stops too).
inline constexpr float kMaxShadowBlurPx = 1064;
// The pixels the blurred masks of one box's shadows may have together in one paint.
inline constexpr double kMaxBlurPixelsPerBox = 4.0 * 1024 * 1024;

// Blurred shadow masks kept between paints by what they are made of: the shape's size and
// radii, the blur, the part of it the mask covers (relative to the shape) and its resolution.
// A page paints the same shadows at every frame, and often the same shadow on many boxes.
// Bounded in bytes; the least recently used go first. Main thread, as painting.
class ShadowMaskCache {
  public:
    static constexpr size_t kDefaultMaxBytes = 8u << 20;

    struct Key {
        float width = 0, height = 0;  // the shape's size
        std::array<float, 8> radii{};
        std::array<float, 4> region{};  // x, y, width, height from the shape's corner
        float sigma = 0, scale = 0;
        bool aroundShape = false;  // an inset shadow's mask: everything but the shape
        bool operator==(const Key&) const = default;
    };

    explicit ShadowMaskCache(size_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}
    ~ShadowMaskCache();
    ShadowMaskCache(const ShadowMaskCache&) = delete;
    ShadowMaskCache& operator=(const ShadowMaskCache&) = delete;

    // The mask kept for `key` (the cache keeps its reference), or null.
    cairo_surface_t* find(const Key& key);
    // Keeps a reference to `mask` under `key`, dropping the least recently used masks past the
    // bound; a mask larger than the whole bound is not kept.
    void insert(const Key& key, cairo_surface_t* mask);
    size_t bytes() const { return bytes_; }
    size_t size() const { return entries_.size(); }

  private:
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Entry {
        Key key;
        cairo_surface_t* mask;
        size_t bytes;
    };
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
    size_t bytes_ = 0;
    size_t maxBytes_;
};

void paintBorder(cairo_t* cr,
                 const style::ComputedStyle& style,
                 const DecorationGeometry& geometry);
// A table cell's collapsed border: solid edges as plain bands, the stronger (wider) one over
// the other where two meet, as browsers join collapsed borders. An edge marked `shared` is the
// cell's half of a border it shares with a neighbour: a double one draws there the one of the
// two lines that falls in its half. Other styles as paintBorder.
void paintCollapsedBorder(cairo_t* cr,
                          const style::ComputedStyle& style,
                          const DecorationGeometry& geometry,
                          const std::array<bool, 4>& shared);
void paintOutline(cairo_t* cr,
                  const style::ComputedStyle& style,
                  const DecorationGeometry& geometry);

// The outer (inset false) or inset shadows of box-shadow, the first shadow on top. Masks are
// looked up in and kept in `cache` when given; `counts` is added to.
void paintBoxShadows(cairo_t* cr,
                     const style::ComputedStyle& style,
                     const DecorationGeometry& geometry,
                     bool inset,
                     ShadowMaskCache* cache = nullptr,
                     PaintCounts* counts = nullptr);

// Blurs an 8-bit alpha image in place with a gaussian of standard deviation `sigma` pixels
// (three box blurs; the edges repeat outwards).
void blurAlphaMask(uint8_t* pixels, int width, int height, int stride, double sigma);
// Which edges of an image have nothing past them for a blur (the others repeat outwards).
struct BlurEdges {
    bool left = false, top = false, right = false, bottom = false;
};
inline constexpr BlurEdges kZeroEdges{true, true, true, true};

// The same for an image of `channels` bytes a pixel, each channel blurred alone (premultiplied
// colours blur correctly so).
void blurPixels(uint8_t* pixels,
                int width,
                int height,
                int stride,
                int channels,
                double sigma,
                BlurEdges zero = {});

}  // namespace platform::web::painting
