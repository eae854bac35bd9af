#pragma once
// What the engine (style, layout, painting) asks of the page that holds a document, in one
// place: URLs resolved against the document, the natural sizes of replaced elements, the
// pictures, video frames, inline SVG drawings and subframes painted in them, and the fonts
// text is shaped with. The web view's page answers it (Page.h); tests answer with fixed
// answers (layout/TestDocumentHost.h). Only declarations here, so that every layer of the
// engine may include it. Main thread only, as the document.

#include <optional>
#include <string>
#include <string_view>

namespace platform::render {
class Canvas;
class Image;
}  // namespace platform::render
namespace platform::web::layout {
class FontSet;
struct Size;
}  // namespace platform::web::layout

namespace platform::web {

namespace dom {
class Node;
}

class DocumentHost {
  public:
    virtual ~DocumentHost() = default;

    // `ref` made absolute against `base` (a style sheet's URL), or against the document's URL
    // when `base` is empty; nullopt when it does not resolve.
    virtual std::optional<std::string> resolveURL(std::string_view ref, std::string_view base) = 0;

    // The natural size of an element's picture or video in CSS px (nullopt: none known yet).
    virtual std::optional<layout::Size> naturalSize(const dom::Node& element) = 0;

    // A picture by its absolute URL (an <img>'s source, a background's url()), or null when it
    // is not loaded (or is not a picture).
    virtual const render::Image* image(const std::string& url) = 0;
    // The URL an <img> shows (its src, or what its srcset or <picture> chose); nullopt: none.
    virtual std::optional<std::string> imageSource(const dom::Node& img) = 0;
    // What a <video>, <canvas> (or <img>) element shows now when it is no picture by URL: its
    // current frame, or nullopt.
    virtual std::optional<render::Image> frame(const dom::Node& element) = 0;
    // What an inline <svg> shows drawn to fill a content box of `width` x `height` CSS
    // pixels, or null.
    virtual const render::Image* svg(const dom::Node& svg, double width, double height) = 0;
    // Paints what an <iframe> shows (its frame's document) into the canvas, whose origin is
    // then the iframe's content box corner and whose clip is that box of `width` x `height`
    // CSS pixels.
    virtual void paintSubframe(render::Canvas& canvas,
                               const dom::Node& iframe,
                               double width,
                               double height) = 0;

    // The fonts the document's text is shaped with: the page's web fonts, or null for the
    // thread's own. Layout and painting make them current (layout::FontSetScope) while they
    // work.
    virtual layout::FontSet* fonts() = 0;
};

}  // namespace platform::web
