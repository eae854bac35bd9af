// The kept box tree against a fresh one on any page: the page (its <style> elements' texts as
// its sheet) is made twice; a series of changes (an element's style attribute from a table of
// declarations of every kind of damage, any text as a style attribute, or another element's
// class) reaches both; one lays out as the web view does (only what the change damages: where
// a layout change is bounded, only the subtrees it reaches), the other builds and lays out its
// whole tree. Any difference in boxes, styles, geometry, lines or
// pixels aborts.
//
// Input: the page's HTML, then optionally a NUL and the changes, three bytes each (the element,
// what to change, which value; a zero "what" takes the rest of the input as the style text).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/web/layout/LayoutComparison.h"
#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/painting/Painter.h"

namespace {

namespace dom = platform::web::dom;
namespace layout = platform::web::layout;
namespace render = platform::render;

// At most this many changes a run: each lays a page out twice.
constexpr size_t kMaxChanges = 16;

// Every img and video 64 x 48.
layout::TestDocumentHost relayoutHost() {
    layout::TestDocumentHost host;
    host.naturalByTag = {{"img", {64, 48}}, {"video", {64, 48}}};
    return host;
}

std::string relayoutPixels(layout::LayoutTestPage& page) {
    const layout::Box& root = *page.layout.root();
    render::Bitmap bitmap(render::Size{320, 568}, 0.25);
    {
        render::Canvas canvas(bitmap);
        platform::web::painting::paintPage(canvas, root, page.host, 0, 0);
    }
    std::string pixels;
    for (int row = 0; row < bitmap.pixelHeight(); ++row)
        pixels.append(reinterpret_cast<const char*>(bitmap.data()) + size_t(row) * bitmap.stride(),
                      size_t(bitmap.pixelWidth()) * 4);
    return pixels;
}

void relayoutCompare(layout::LayoutTestPage& kept, layout::LayoutTestPage& fresh) {
    if ((kept.layout.root() == nullptr) != (fresh.layout.root() == nullptr)) abort();
    if (!kept.layout.root()) return;
    if (!layout::firstLayoutDifference(*kept.layout.root(), *fresh.layout.root()).empty()) abort();
    if (relayoutPixels(kept) != relayoutPixels(fresh)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Pages of ads are small; beyond this the run measures the parser, not layout.
    if (size > 64 * 1024) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const layout::PageSource source = layout::splitPageSource(input.substr(0, split));
    const std::string changes =
        split == std::string::npos ? std::string() : input.substr(split + 1);

    layout::LayoutTestPage kept(source.body, source.css, relayoutHost(), source.quirks);
    layout::LayoutTestPage fresh(source.body, source.css, relayoutHost(), source.quirks);
    kept.document.setObserver([&kept](const dom::Mutation& m) {
        kept.computer.mutated(m);
        kept.layout.mutated(m);
    });
    relayoutCompare(kept, fresh);
    if (kept.elements.empty() || kept.elements.size() != fresh.elements.size()) return 0;

    std::vector<std::string> classes;
    for (const dom::Node* n : kept.elements)
        if (const std::string* c = n->attribute("class")) classes.push_back(*c);
    const size_t declarations = std::size(layout::kRestyleDeclarations);
    for (size_t at = 0, made = 0; at + 3 <= changes.size() && made < kMaxChanges; at += 3, ++made) {
        const size_t which = uint8_t(changes[at]) % kept.elements.size();
        const uint8_t what = uint8_t(changes[at + 1]) % 4;
        const uint8_t value = uint8_t(changes[at + 2]);
        std::string name = "style", text;
        if (what == 0) {
            text = changes.substr(at + 2);
            at = changes.size();
        } else if (what == 1 && !classes.empty()) {
            name = "class";
            text = classes[value % classes.size()];
        } else {
            text = layout::kRestyleDeclarations[value % declarations];
        }
        kept.document.setAttribute(kept.elements[which], name, text);
        fresh.document.setAttribute(fresh.elements[which], name, text);
        kept.layout.update();
        fresh.layout.invalidate();
        fresh.layout.update();
        relayoutCompare(kept, fresh);
    }
    return 0;
}
