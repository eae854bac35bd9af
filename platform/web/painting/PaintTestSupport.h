#pragma once
// Helpers for this folder's tests: box trees made by hand (styles copied from the initial
// style, geometry set directly, as layout would leave it) and painted into a bitmap, with what
// a TestDocumentHost (layout/TestDocumentHost.h) answers: by default one with the test fonts,
// as LayoutTestPage's.

#include <functional>
#include <memory>

#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/render/Image.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/web/layout/Box.h"
#include "platform/web/layout/TestDocumentHost.h"
#include "platform/web/painting/Painter.h"

namespace platform::web::painting::testing {

using StyleEdit = std::function<void(style::ComputedStyle&)>;

inline std::shared_ptr<const style::ComputedStyle> makeStyle(
    const StyleEdit& edit,
    style::Keyword display = style::Keyword::Block) {
    auto s = std::make_shared<style::ComputedStyle>(style::ComputedStyle::initial());
    s->display = display;
    s->originalDisplay = display;
    if (edit) edit(*s);
    return s;
}

inline style::ColorValue rgb(uint8_t r, uint8_t g, uint8_t b, double a = 1) {
    return {style::Color{r, g, b, a}, false};
}

// A block box at (x, y) from its parent's border-box corner, w x h border box, with the border
// widths `border` (the style's sides made solid black unless the edit says otherwise).
inline layout::Box* addBox(layout::Box& parent,
                           float x,
                           float y,
                           float w,
                           float h,
                           const StyleEdit& edit = {},
                           layout::Edges border = {},
                           layout::BoxType type = layout::BoxType::Block,
                           const dom::Node* node = nullptr) {
    auto box = std::make_unique<layout::Box>(type, makeStyle(edit), node);
    box->offset = {x, y};
    box->border = border;
    box->contentWidth = w - border.horizontal();
    box->contentHeight = h - border.vertical();
    return parent.appendChild(std::move(box));
}

// Gives the box padding inside its border box (its content box shrinks).
inline void setPadding(layout::Box* box, layout::Edges padding) {
    box->padding = padding;
    box->contentWidth -= padding.horizontal();
    box->contentHeight -= padding.vertical();
}

inline std::unique_ptr<layout::Box> makeRoot(float w, float h, const StyleEdit& edit = {}) {
    auto root = std::make_unique<layout::Box>(layout::BoxType::Block, makeStyle(edit), nullptr);
    root->contentWidth = w;
    root->contentHeight = h;
    return root;
}

inline render::Bitmap paintToBitmap(const layout::Box& root,
                                    float w,
                                    float h,
                                    DocumentHost* host = nullptr,
                                    float scrollX = 0,
                                    float scrollY = 0,
                                    double scale = 1) {
    render::Bitmap bitmap(render::Size{w, h}, scale);
    {
        render::Canvas canvas(bitmap);
        layout::TestDocumentHost none;
        none.requireTestFonts();
        paintPage(canvas, root, host ? *host : none, scrollX, scrollY);
    }
    return bitmap;
}

inline render::Color pixel(const render::Bitmap& bitmap, int x, int y) {
    return bitmap.pixelAt(x, y);
}

inline render::Color rgbColor(int r, int g, int b, double a = 1) {
    return render::Color::fromRGB255(r, g, b, a);
}

// An image of w x h pixels (scale 1) whose pixel (x, y) is colour(x, y), opaque.
inline render::Image makeImage(int w, int h, const std::function<uint32_t(int, int)>& colour) {
    auto pixels = std::make_shared<std::vector<uint32_t>>(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            (*pixels)[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | colour(x, y);
    }
    auto image = render::Image::wrappingPixels(
        pixels, reinterpret_cast<const uint8_t*>(pixels->data()), w, h, w * 4, 1);
    return *image;
}

}  // namespace platform::web::painting::testing
