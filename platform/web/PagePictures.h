#pragma once
// One page's pictures by absolute URL (its img elements' sources, its backgrounds' url()s):
// the bytes each arrived as, its natural size read from its header, and its pixels.
//
// Decoding runs on a background queue. A picture that arrives while the page's decoded pixels
// are under kDecodedAtArrival starts decoding at once, so that the drawings soon after the load
// find it ready; later ones start when painting first asks for them, so a picture that is never
// drawn (off screen, in a frame, in an element not shown) is never decoded. Painting a picture
// whose decoding is underway waits for it: a drawing never leaves out a picture that arrived.
//
// Pictures come from servers we do not control, so a page's pictures are bounded as a whole,
// as a browser under memory pressure drops them: decoding stops once the pictures the page has
// decoded reach kMaxDecodedPixels, and bytes waiting to be decoded are kept up to kMaxKeptBytes;
// a picture past either bound has its natural size but is drawn as a broken one (not at all).
// Each picture is also bounded on its own (render::Picture): PNG, JPEG, GIF, WebP and SVG, told
// by their bytes; an animation's frames count against the page's pixels.
//
// Threads: owned by its page and used on the main thread only. Reading a header and decoding
// run on one background queue shared by every page; their results come back at a later turn of
// the main run loop, where `arrived` and `decoded` are called. A page that goes lets go of its
// pictures at once; work for it still queued is skipped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/render/Geometry.h"

namespace platform::render {
class Image;
}

namespace platform::web {

class PagePictures {
  public:
    // Decoded pixels a page may hold: 64 MiB, four times what one picture may decode to.
    static constexpr int64_t kMaxDecodedPixels = int64_t{16} << 20;
    // Decoded pixels below which an arriving picture is decoded at once: half the bound.
    static constexpr int64_t kDecodedAtArrival = kMaxDecodedPixels / 2;
    // Encoded bytes a page keeps for pictures not decoded yet.
    static constexpr int64_t kMaxKeptBytes = int64_t{32} << 20;

    // `arrived(url)`: a picture's answer has been read (its natural size known, or it failed).
    // `decoded(sizeChanged)`: a picture's pixels are ready to draw (told at a turn of its own);
    // sizeChanged when they are not the size its header said (a camera picture's orientation
    // turns it).
    PagePictures(std::function<void(const std::string& url)> arrived,
                 std::function<void(bool sizeChanged)> decoded);
    ~PagePictures();
    PagePictures(const PagePictures&) = delete;
    PagePictures& operator=(const PagePictures&) = delete;

    // Whether the picture was asked for (loading, arrived or failed).
    bool contains(const std::string& url) const;
    // The picture is being fetched: fetched() follows.
    void startLoading(const std::string& url);
    // Fetched, or its header still being read.
    bool isLoading(const std::string& url) const;
    // The fetch answered with `bytes`, or failed (nullopt). Its header is read on the
    // background queue; `arrived(url)` follows at a later turn.
    void fetched(const std::string& url, std::optional<Data> bytes);

    // The picture's natural size in points (one pixel each), once arrived: nullopt while it
    // loads, and for bytes that are no picture or one beyond a picture's bounds.
    std::optional<render::Size> naturalSize(const std::string& url) const;
    // The picture's pixels for painting, or null: not arrived, no picture, or broken. A
    // picture arrived and not decoded yet is decoded (off the main thread) and waited for.
    // The pointer holds as long as this object. An animation gives its frame at the page's
    // time (its first until the page's next frame starts it).
    const render::Image* forPainting(const std::string& url);

    // A drawing of the page begins. An animation counts as shown while the latest drawing
    // painted it: one that drawing left out (not displayed, removed, hidden, scrolled or
    // clipped out of view) asks for no frames until a drawing paints it again.
    void startDrawing();
    // The time of the page's frame (its frame clock's): shown animations not started yet start
    // at it, and every started one shows its frame at it, so one shown again goes on where
    // the clock has taken it. A page not in a window has no frames, so its animations stand
    // still.
    void setTime(double time);
    // Whether a shown animation has frames still to show: the page asks for its next frame.
    bool animating() const;

    // What the page holds, for tests and measurements: pixels of the pictures whose decoding it
    // started (one that failed still counts), bytes it keeps, decodings it started.
    int64_t decodedPixels() const;
    int64_t keptBytes() const;
    int64_t decodings() const;
    // Decodings started whose answer has not reached the main thread yet.
    int64_t decodingsUnderway() const;

    // The same summed over every page alive in the process.
    struct Totals {
        int64_t decodedPixels = 0;
        int64_t keptBytes = 0;
        int64_t decodings = 0;       // ever started
        int64_t decodingsEnded = 0;  // whose answer reached the main thread
    };
    static Totals totals();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform::web
