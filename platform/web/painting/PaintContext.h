#pragma once
// What the painters of one paintPage call share: the canvas and its cairo context (in page
// coordinates while boxes are painted), the document's host that pictures and video frames
// come from, and the viewport (for viewport units in gradients, fixed backgrounds and fixed boxes).

#include "platform/web/dom/DocumentHost.h"
#include "platform/web/painting/Painter.h"

typedef struct _cairo cairo_t;

namespace platform::web::painting {

class ShadowMaskCache;

struct PaintContext {
    render::Canvas& canvas;
    cairo_t* cr;
    DocumentHost& host;
    float viewportWidth = 0, viewportHeight = 0;  // CSS px
    float scrollX = 0, scrollY = 0;
    float rootFontSize = 16;  // px, for rem in gradients
    PaintCounts* counts = nullptr;
    ShadowMaskCache* shadowMasks = nullptr;  // the page's, kept between paints
};

}  // namespace platform::web::painting
