#pragma once
// An <svg> element in a page, drawn as a replaced box: its subtree serialised as an SVG
// document and drawn by render::drawSVGDocument, under the bounds SVG pictures have (nesting,
// elements, filters, pixels; nothing outside the document is read).
//
// The element names and attribute names the HTML parser lower-cased get their SVG spelling
// back (viewBox, linearGradient); attributes of other namespaces than xlink's and xml's are
// dropped, so that the text stays a well-formed document. The page's CSS reaches the drawing
// as far as it is computed: the svg's color (what currentColor names), and fill and stroke
// wherever a rule sets them, written into each element's style attribute.
//
// Pictures are kept per element and drawn again only when the serialised text or the box's
// size changed (a script that edits the subtree or its style redraws it); the kept pictures
// hold at most kMaxKeptPixels. Main thread only, as the page.

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/render/Image.h"

namespace platform::web::dom {
class Node;
}

namespace platform::web {

// The document an <svg> element's subtree makes, the outer svg sized `width` x `height` CSS
// pixels; empty when it would exceed kMaxInlineSVGBytes (a document that large is refused when
// drawn).
std::string serializeInlineSVG(const dom::Node& svg, double width, double height);
inline constexpr size_t kMaxInlineSVGBytes = size_t{1} << 20;
// The box (without stroke) of `element`, in `svg`'s subtree, drawn in a content box of `width`
// x `height` CSS pixels, relative to that box; nullopt when the svg draws nothing or the
// element nothing measurable.
std::optional<render::Rect> inlineSVGElementBounds(const dom::Node& svg,
                                                   const dom::Node& element,
                                                   double width,
                                                   double height);

class InlineSVGPictures {
  public:
    // Pixels the kept pictures hold together (the least recently shown go first).
    static constexpr int64_t kMaxKeptPixels = int64_t{4} << 20;

    // What `svg` shows in a content box of `width` x `height` CSS pixels; null when it draws
    // nothing (refused, or an empty box).
    const render::Image* picture(const dom::Node& svg, double width, double height);
    // Forgets every picture (the page is gone, or its document replaced).
    void clear();

  private:
    struct Kept {
        std::string text;
        double width = 0, height = 0;
        std::optional<render::Image> image;
        int64_t pixels = 0;
        std::list<uint32_t>::iterator recent;
    };
    void keepWithin(int64_t pixels);
    std::unordered_map<uint32_t, Kept> kept_;
    std::list<uint32_t> recent_;  // element ids, the most recently shown first
    int64_t pixels_ = 0;
};

}  // namespace platform::web
