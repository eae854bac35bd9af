#pragma once
// A picture as a web page takes it: PNG, JPEG, GIF (every frame), WebP (still or animated) and
// SVG, told apart by their bytes. Image.h decodes the first three for everything else in the
// app, which takes no other format; only the web view asks for these.
//
// Pages come from other people's servers, so every format is bounded as Image is: a picture's
// size is read from its header and refused beyond what a screen can use before any pixel is
// made; an animation's frames times its pixels stay under kMaxAnimationPixels (past it only the
// first frame is kept, still); decoders feed their input in pieces and stop after
// Image::kMaxDecodingSeconds of the thread's time.
//
// SVG is drawn by its library on the calling thread, which cannot be stopped once it runs, so
// the document is bounded before it is handed over (SVGPicture.cpp): its bytes, its nesting, its
// elements counted with what `<use>` repeats, its filters, patterns and markers; a document with
// entity declarations is refused. Nothing outside the document is ever read: references to
// anything but its own elements (other files, the network, data: URLs, style sheet imports) are
// removed before drawing. It is drawn at twice its natural size (the screen's scale) when that
// fits kMaxSVGPixels, smaller otherwise.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/render/Image.h"

namespace platform::render {

enum class WebPictureFormat { PNG, JPEG, GIF, WebP, SVG };

// The format the bytes are, by their signature (SVG: an XML document whose root is `svg`,
// after any declaration, comments and white space), or nullopt.
std::optional<WebPictureFormat> webPictureFormatOf(const Data& bytes);

// A picture's natural size in CSS pixels, read without decoding any pixel, with the decoding
// bounds applied; nullopt for bytes that are no picture or one that would be refused.
struct WebPictureHeader {
    WebPictureFormat format;
    int width;
    int height;
};
std::optional<WebPictureHeader> readWebPictureHeader(const Data& bytes);

class Picture {
  public:
    // Decoded pixels of all frames together an animation may hold (64 MiB).
    static constexpr int64_t kMaxAnimationPixels = Image::kMaxDecodedPixels * 4;
    // Pixels an SVG is drawn to.
    static constexpr int64_t kMaxSVGPixels = Image::kMaxDecodedPixels / 4;
    // A frame shown for this long or less is shown for kShortFrameDelay, as browsers do.
    static constexpr double kShortestFrameDelay = 0.010;
    static constexpr double kShortFrameDelay = 0.100;

    struct Frame {
        Image image;
        double duration = 0;  // seconds
    };

    // nullopt for bytes that are no picture, are refused, or do not decode.
    static std::optional<Picture> decode(const Data& bytes);
    // A still picture.
    explicit Picture(Image image);
    // An animation of `images` (at least one), each shown for the delay declared for it as a
    // browser takes it (browserFrameDelay), played `plays` times (0: for ever).
    static Picture animation(std::vector<Image> images,
                             const std::vector<double>& declaredDelays,
                             int plays);

    bool isAnimated() const { return frames_.size() > 1; }
    const std::vector<Frame>& frames() const { return frames_; }
    // Times the animation plays; 0 for ever.
    int loopCount() const { return loops_; }
    // The frame shown `elapsed` seconds after the animation started.
    const Image& frameAt(double elapsed) const;
    // Whether the animation still changes after `elapsed`.
    bool playsAfter(double elapsed) const;
    // Pixels of all frames.
    int64_t pixels() const;

  private:
    Picture(std::vector<Frame> frames, int loops);
    std::vector<Frame> frames_;
    int loops_ = 0;
};

// The delay a browser shows a frame for, from the one its picture declares.
double browserFrameDelay(double declaredSeconds);

// An SVG document's text (an inline svg, serialised) drawn to fill a viewport of `width` x
// `height` CSS pixels, under the bounds SVG pictures have: at the screen's scale of 2, or
// smaller when that would exceed kMaxSVGPixels. Counts as a decoding
// (Image::decodesOnThisThread). nullopt when the document is refused or does not draw.
std::optional<Image> drawSVGDocument(std::string_view document, double width, double height);
// The box of the document's element with the `id`, drawn as drawSVGDocument draws it, without
// its stroke, in the viewport's CSS pixels; nullopt when refused or there is no such element.
std::optional<Rect> svgElementBounds(std::string_view document,
                                     std::string_view id,
                                     double width,
                                     double height);

}  // namespace platform::render
