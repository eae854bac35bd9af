// Pages laid out and drawn: any bytes as a whole HTML page, parsed as the web view parses one,
// its <style> elements' texts as the author sheets, styled by the cascade, laid out at
// 320 x 568, painted into a small bitmap (every picture a small checkered image, every <img>
// and <video> with a natural size, inline svgs drawn), hit-tested at a few points and asked the
// geometry scripts ask of a few nodes; then one class change and a turned viewport lay it out and
// draw it again.
//
// Input: the page's HTML, whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/render/Image.h"
#include "platform/web/HTMLParser.h"
#include "platform/web/InlineSVG.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/PageLayout.h"
#include "platform/web/layout/TestDocumentHost.h"
#include "platform/web/painting/Painter.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"
#include "platform/web/style/ValueParser.h"

namespace {

using platform::web::HTMLNode;
using platform::web::dom::Document;
using platform::web::dom::Node;
namespace layout = platform::web::layout;
namespace painting = platform::web::painting;
namespace render = platform::render;
namespace style = platform::web::style;

// The parsed page copied into a native document (iteratively: the parser bounds the depth, the
// copy needs no stack for it), with the <style> texts in document order and a few nodes to ask
// geometry of.
struct LayoutFuzzPage {
    Document document;
    std::vector<std::string> sheets;
    std::vector<Node*> elements;
    std::vector<Node*> texts;
    uint32_t next = 1;

    void copy(const HTMLNode& html) {
        struct Pending {
            const HTMLNode* from;
            Node* parent;
        };
        std::vector<Pending> stack{{&html, &document.root()}};
        while (!stack.empty()) {
            Pending p = stack.back();
            stack.pop_back();
            const HTMLNode& from = *p.from;
            if (from.kind == HTMLNode::Kind::Comment) continue;
            if (from.kind == HTMLNode::Kind::Text) {
                Node* text = document.createNode(next++, Node::Type::Text, from.text);
                document.insertBefore(p.parent, text, nullptr);
                texts.push_back(text);
                continue;
            }
            Node* element = document.createNode(next++, Node::Type::Element, from.name);
            document.insertBefore(p.parent, element, nullptr);
            for (const auto& [name, value] : from.attributes)
                document.setAttribute(element, name, value);
            elements.push_back(element);
            if (from.name == "style") {
                std::string css;
                for (const auto& child : from.children) {
                    if (child->kind == HTMLNode::Kind::Text) css += child->text;
                }
                sheets.push_back(std::move(css));
            }
            for (size_t i = from.children.size(); i-- > 0;)
                stack.push_back({from.children[i].get(), element});
        }
    }
};

// A 4 x 4 checkered picture standing for every image the page names.
const render::Image& layoutFuzzPicture() {
    static const render::Image picture = [] {
        static uint32_t pixels[16];
        for (int i = 0; i < 16; ++i)
            pixels[i] = ((i + i / 4) % 2) ? 0xff3366ccu : 0x80806600u;
        return *render::Image::wrappingPixels(nullptr, reinterpret_cast<const uint8_t*>(pixels), 4,
                                              4, 16, 1);
    }();
    return picture;
}

// Every img and video 64 x 48, every picture and video frame the same small one, inline svgs
// drawn as the web view draws them (each drawing kept, the pixels bounded).
class LayoutFuzzHost final : public layout::TestDocumentHost {
  public:
    LayoutFuzzHost() { naturalByTag = {{"img", {64, 48}}, {"video", {64, 48}}}; }
    const render::Image* image(const std::string&) override { return &layoutFuzzPicture(); }
    std::optional<render::Image> frame(const Node& element) override {
        if (element.localName() == "video") return layoutFuzzPicture();
        return std::nullopt;
    }
    const render::Image* svg(const Node& svg, double width, double height) override {
        return svgs.picture(svg, width, height);
    }
    platform::web::InlineSVGPictures svgs;
};

void drawAndAsk(layout::PageLayout& page, LayoutFuzzPage& fuzzPage, LayoutFuzzHost& host) {
    page.update();
    const layout::Box* root = page.root();
    host.svgs.clear();
    if (root) {
        // A quarter of the view at device scale 1 keeps the drawing cheap; what lies outside
        // is still walked and clipped.
        render::Bitmap bitmap({160, 284}, 1);
        render::Canvas canvas(bitmap);
        canvas.scale(0.5, 0.5);
        painting::paintPage(canvas, *root, host, 0, 0);
        for (auto [x, y] : {std::pair{1.f, 1.f}, {160.f, 100.f}, {300.f, 560.f}, {40.f, 30.f}})
            painting::hitTest(*root, x, y, 0, 0);
        painting::hitTest(*root, 10, 10, 0, 200);
    }
    page.contentSize();
    const size_t step = fuzzPage.elements.size() / 8 + 1;
    for (size_t i = 0; i < fuzzPage.elements.size(); i += step) {
        page.boundingClientRect(*fuzzPage.elements[i]);
        page.clientRects(*fuzzPage.elements[i]);
        // An element inside an svg is measured through the svg's drawing.
        const Node* element = fuzzPage.elements[i];
        for (const Node* a = element->parentElement(); a; a = a->parentElement()) {
            if (a->localName() == "svg" && page.boxFor(*a)) {
                platform::web::inlineSVGElementBounds(*a, *element, 40, 30);
                break;
            }
        }
    }
    // Scroll every box that scrolls (and the page, for its sticky boxes) far and back, and
    // ask again.
    page.setPageScroll({0, 1e30f});
    for (size_t i = 0; i < fuzzPage.elements.size(); i += step) {
        page.setScrollOffset(*fuzzPage.elements[i], {1e30f, 1e30f});
        page.setScrollOffset(*fuzzPage.elements[i], {37, -5});
        page.boundingClientRect(*fuzzPage.elements[i]);
    }
    if (root) painting::hitTest(*root, 100, 100, 0, 0);
    for (size_t i = 0; i < fuzzPage.texts.size() && i < 4; ++i)
        page.clientRects(*fuzzPage.texts[i]);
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
    bool quirks = false;
    auto html = platform::web::parseHTMLDocument(input, &quirks);
    LayoutFuzzPage fuzzPage;
    fuzzPage.document.setQuirksMode(quirks);
    if (html) fuzzPage.copy(*html);

    LayoutFuzzHost host;
    style::StyleComputer computer(fuzzPage.document);
    layout::PageLayout page(fuzzPage.document, computer, host);
    fuzzPage.document.setObserver([&](const platform::web::dom::Mutation& m) {
        computer.mutated(m);
        page.invalidate();
    });
    std::vector<std::shared_ptr<style::StyleSheet>> sheets;
    const auto mode = quirks ? style::CSSParserMode::Quirks : style::CSSParserMode::Standards;
    for (const std::string& css : fuzzPage.sheets)
        sheets.push_back(style::StyleSheet::create(css, "http://127.0.0.1/page.html", mode));
    computer.setAuthorStyleSheets(std::move(sheets));
    computer.setViewport({320, 568, 2});
    page.setViewport(320, 568);
    drawAndAsk(page, fuzzPage, host);

    // A script's change: a class on one element (what restyles and lays out again), then the
    // view turned.
    if (!fuzzPage.elements.empty()) {
        Node* changed = fuzzPage.elements[fuzzPage.elements.size() / 2];
        fuzzPage.document.setAttribute(changed, "class", "x");
        drawAndAsk(page, fuzzPage, host);
    }
    computer.setViewport({568, 320, 2});
    page.setViewport(568, 320);
    drawAndAsk(page, fuzzPage, host);
    return 0;
}
