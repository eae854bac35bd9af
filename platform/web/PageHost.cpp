// The page's answers to its engine (DocumentHost.h): what style, layout and painting ask of
// the document's page.

#include "platform/net/URL.h"
#include "platform/web/Page.h"

namespace platform::web {

// A base that is given wins over the document's URL.
std::optional<std::string> WebView::Page::Host::resolveURL(std::string_view ref,
                                                           std::string_view base) {
    // Against the document's URL as the page's style was made with it.
    const std::string against = !base.empty() ? std::string(base)
                                : page.style  ? page.style->documentURL()
                                              : std::string();
    // The base must parse even when the reference is a full URL of its own; otherwise there is no
    // answer.
    auto baseURL = net::URL::parse(against);
    if (!baseURL) return std::nullopt;
    auto url = net::URL::resolve(std::string(ref), *baseURL);
    if (!url) return std::nullopt;
    return url->absoluteString();
}

// The size in CSS pixels that layout gives an image or video without a size of its own. An 800 by
// 600 picture chosen for density 2 answers 400 by 300. There is no answer while the picture's size
// is unknown, or while a video has no player or no current frame.
std::optional<layout::Size> WebView::Page::Host::naturalSize(const dom::Node& element) {
    if (element.localName() == "img") {
        const auto source = page.pictureSource(element);
        if (!source || source->url.empty()) return std::nullopt;
        const auto size = page.pictures.naturalSize(page.resolvedURL(source->url));
        if (!size) return std::nullopt;
        // A picture chosen for a density of 2 is half its pixels' size.
        return layout::Size{float(size->width / source->density),
                            float(size->height / source->density)};
    }
    if (element.localName() == "video") {
        media::Player* player = page.playerOf(element);
        if (!player) return std::nullopt;
        // A video's size is its current frame's, taken as it is with no density.
        const media::VideoFrame frame = player->currentFrame();
        if (!frame) return std::nullopt;
        return layout::Size{float(frame.width), float(frame.height)};
    }
    return std::nullopt;
}

const render::Image* WebView::Page::Host::image(const std::string& url) {
    return page.image(url);
}

// Unlike naturalSize(), this passes on the source's URL unresolved and even when it is empty; only
// a missing source gives no answer.
std::optional<std::string> WebView::Page::Host::imageSource(const dom::Node& img) {
    auto source = page.pictureSource(img);
    if (!source) return std::nullopt;
    return source->url;
}

// The canvas is asked first, and an element without a canvas frame is then tried as a video.
std::optional<render::Image> WebView::Page::Host::frame(const dom::Node& element) {
    if (auto canvas = page.canvasFrame(element)) return canvas;
    return page.videoFrame(element);
}

const render::Image* WebView::Page::Host::svg(const dom::Node& svg, double width, double height) {
    return page.inlineSVGs.picture(svg, width, height);
}

void WebView::Page::Host::paintSubframe(render::Canvas& canvas,
                                        const dom::Node& iframe,
                                        double width,
                                        double height) {
    page.paintFrame(canvas, iframe, width, height);
}

}  // namespace platform::web
