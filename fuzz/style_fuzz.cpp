// Style sheets and selectors from pages: any bytes as a <style> element's text, as an element's
// style attribute and as a selector a page's script queries with, over a small document; the
// cascade then styles the document and every computed value is written out, and styles it again
// after a class change at a turned viewport.
//
// Input: the sheet, then optionally "\n---\n" and the style attribute, then "\n---\n" and a
// selector.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/web/dom/Node.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/DeclarationBlock.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/SelectorMatcher.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace {

using platform::web::dom::Document;
using platform::web::dom::Node;
namespace style = platform::web::style;

// <html><head><style/></head><body><div id=a class="x y"><p class=x>t</p><span/></div>
// <ul><li/><li class=y/></ul></body></html>
struct Page {
    Document document;
    Node* styled = nullptr;  // the element the style attribute goes to
    uint32_t next = 1;
    Node* element(Node* parent, const char* name) {
        Node* n = document.createNode(next++, Node::Type::Element, name);
        document.insertBefore(parent, n, nullptr);
        return n;
    }
    Page() {
        Node* html = element(&document.root(), "html");
        element(element(html, "head"), "style");
        Node* body = element(html, "body");
        Node* div = element(body, "div");
        document.setAttribute(div, "id", "a");
        document.setAttribute(div, "class", "x y");
        Node* p = element(div, "p");
        document.setAttribute(p, "class", "x");
        document.insertBefore(p, document.createNode(next++, Node::Type::Text, "t"), nullptr);
        styled = element(div, "span");
        Node* ul = element(body, "ul");
        element(ul, "li");
        document.setAttribute(element(ul, "li"), "class", "y");
    }
};

// Styles every element (and its ::before); with `write`, writes every value out as
// getComputedStyle would.
void styleAll(style::StyleComputer& computer, Node& root, bool write) {
    for (Node* n = root.firstChild(); n; n = n->nextSibling()) {
        if (!n->isElement()) continue;
        for (auto pseudo : {style::PseudoElement::None, style::PseudoElement::Before}) {
            const auto* computed = computer.computedStyle(*n, pseudo);
            if (!computed || !write) continue;
            for (size_t i = 0; i < style::kPropertyCount; ++i)
                style::serializeComputed(*computed, static_cast<style::PropertyID>(i));
        }
        styleAll(computer, *n, write);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto parts = qen::fuzz::split(input, "\n---\n", 3);
    Page page;
    style::StyleComputer computer(page.document);
    page.document.setObserver([&](const platform::web::dom::Mutation& m) { computer.mutated(m); });
    auto sheet = style::StyleSheet::create(parts[0], "http://127.0.0.1/page.html");
    for (const auto& rule : sheet->cssRules())
        rule->cssText();
    computer.setAuthorStyleSheets({sheet});
    if (parts.size() > 1) page.document.setAttribute(page.styled, "style", parts[1]);
    computer.setViewport({320, 568, 2});
    styleAll(computer, page.document.root(), true);
    if (auto* inlineStyle = computer.inlineStyle(*page.styled)) inlineStyle->cssText();
    // A class change restyles, and a turned view re-evaluates the media queries.
    page.document.setAttribute(page.document.node(4), "class", "y");
    computer.setViewport({568, 320, 2});
    styleAll(computer, page.document.root(), false);
    if (parts.size() > 2) {
        if (auto list = style::parseSelectorList(parts[2])) {
            style::querySelectorAll(*list, page.document.root());
            style::closest(*list, *page.styled);
            style::serialize(*list);
        }
    }
    return 0;
}
