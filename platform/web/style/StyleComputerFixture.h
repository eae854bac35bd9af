/*
 * Builds a small live document and keeps its style computer informed through the document's
 * observer, so tests change the tree directly and never call mutated() themselves. Changes only
 * mark elements; the restyle happens when a value is read or a count is taken.
 */
#pragma once
// For the style computer's tests: a document of <html><head></head><body></body></html> with
// its style computer listening, and the few steps every test takes (adding elements, using a
// sheet, reading a computed value, counting what a change restyles).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web::style::style_computer_test {

using Attributes = std::vector<std::pair<std::string, std::string>>;

class StyleComputerTest : public ::testing::Test {
  protected:
    StyleComputerTest() {
        // Set before the first add(), so the computer hears of the html, head and body insertions
        // too.
        document.setObserver([this](const dom::Mutation& m) { computer.mutated(m); });
        html = add(&document.root(), "html");
        add(html, "head");
        body = add(html, "body");
        // With 800 by 600 at ratio 1, 1vw computes to 8px and 1vh to 6px.
        computer.setViewport({800, 600, 1});
    }

    dom::Node* add(dom::Node* parent, std::string_view tag, const Attributes& attributes = {}) {
        dom::Node* node = document.createNode(nextId++, dom::Node::Type::Element, tag);
        // Attributes go on while the node is still detached, so it enters the tree complete.
        for (const auto& [name, value] : attributes)
            document.setAttribute(node, name, value);
        document.insertBefore(parent, node, nullptr);
        return node;
    }

    dom::Node* addText(dom::Node* parent, std::string_view data) {
        dom::Node* node = document.createNode(nextId++, dom::Node::Type::Text, data);
        document.insertBefore(parent, node, nullptr);
        return node;
    }

    std::shared_ptr<StyleSheet> useSheet(std::string_view css) {
        auto sheet = StyleSheet::create(css, "https://ad.test/");
        // Replaces the whole author list: a second call drops the first sheet.
        computer.setAuthorStyleSheets({sheet});
        return sheet;
    }

    // getComputedStyle(element[, pseudo])[property], or "(none)" without a style.
    std::string value(dom::Node* element,
                      std::string_view property,
                      PseudoElement pseudo = PseudoElement::None) {
        const ComputedStyle* style = computer.computedStyle(*element, pseudo);
        if (!style) return "(none)";
        // The property must be a name propertyIDFromName() knows, as its result is dereferenced
        // unchecked.
        return serializeComputed(*style, *propertyIDFromName(property));
    }

    size_t restyledBy(const std::function<void()>& change) {
        // Flushes what is already pending, such as a new sheet's full restyle, so that only the
        // change is counted.
        computer.updateStyle();
        computer.resetRestyledElementCount();
        change();
        computer.updateStyle();
        return computer.restyledElementCount();
    }

    dom::Document document;
    // Declared after the document it refers to, so it is built later and destroyed first.
    StyleComputer computer{document};
    // html, head and body take 1 to 3, so a test's first node gets 4.
    uint32_t nextId = 1;
    dom::Node* html = nullptr;
    dom::Node* body = nullptr;
};

}  // namespace platform::web::style::style_computer_test
