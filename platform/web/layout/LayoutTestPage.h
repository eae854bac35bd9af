#pragma once
// For the layout and painting tests and benchmarks: a document made from an HTML text by the
// web view's parser (HTMLParser.h, in no-quirks mode unless asked), its style computer with one
// author sheet, and the PageLayout over them at 320 x 568, hosted by a TestDocumentHost (fixed
// natural sizes and pictures, URLs as written). Its text is shaped in the host's fixed test
// fonts, its default text and the generic families included, so that its numbers hold on any
// machine; a test of font choice itself gives a host that uses the installed fonts. A test
// that includes this compiles platform/web/HTMLParser.cpp with gumbo, as the layout fuzz target
// does.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/HTMLParser.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/PageLayout.h"
#include "platform/web/layout/TestDocumentHost.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web::layout {

class LayoutTestPage {
  public:
    // `html` is the content of <body>; `css` the author sheet; `host` what the page's host
    // answers (the test fonts unless it chose the installed ones: TestDocumentHost's
    // requireTestFonts() throws when they are missing). `quirksMode`: the document has no
    // doctype.
    explicit LayoutTestPage(std::string_view html,
                            std::string_view css = {},
                            TestDocumentHost host = {},
                            bool quirksMode = false)
        : host(std::move(host)), computer(document), layout(document, computer, this->host) {
        this->host.requireTestFonts();
        document.setObserver([this](const dom::Mutation& m) { computer.mutated(m); });
        computer.setHost(&this->host);
        bool quirks = false;
        auto tree = parseHTMLDocument(
            (quirksMode ? "<body>" : "<!DOCTYPE html><body>") + std::string(html), &quirks);
        document.setQuirksMode(quirks);
        htmlElement = copy(*tree, &document.root());
        computer.setViewport({320, 568, 1});
        std::vector<std::shared_ptr<style::StyleSheet>> sheets;
        if (!this->host.usesInstalledFonts())
            sheets.push_back(
                style::StyleSheet::create(TestDocumentHost::kTestFontsSheet, "https://ad.test/"));
        if (!css.empty()) sheets.push_back(style::StyleSheet::create(css, "https://ad.test/"));
        if (!sheets.empty()) computer.setAuthorStyleSheets(std::move(sheets));
        layout.setViewport(320, 568);
        layout.update();
    }

    // An element appended to `parent`, for what the parser does not make (nesting deeper than
    // its bound); layout.invalidate() and update() lay it out.
    dom::Node* add(dom::Node* parent, std::string_view tag) {
        dom::Node* node = document.createNode(nextId++, dom::Node::Type::Element, tag);
        document.insertBefore(parent, node, nullptr);
        elements.push_back(node);
        return node;
    }

    // `depth` elements of `tag`, the first appended to `parent`, each after it the last child
    // of the one before; each holds first an element of `child` when one is named (beside the
    // next level). Answers the innermost; layout.invalidate() and update() lay them out.
    dom::Node* nest(dom::Node* parent,
                    std::string_view tag,
                    int depth,
                    std::string_view child = {}) {
        for (int i = 0; i < depth; ++i) {
            parent = add(parent, tag);
            if (!child.empty()) add(parent, child);
        }
        return parent;
    }

    // The first element with this id attribute.
    dom::Node* byId(std::string_view id) const {
        for (dom::Node* n : elements) {
            if (n->idAttribute() == id) return n;
        }
        return nullptr;
    }
    Box* box(std::string_view id) const {
        dom::Node* n = byId(id);
        return n ? layout.boxFor(*n) : nullptr;
    }
    Rect rect(std::string_view id) const {
        dom::Node* n = byId(id);
        return n ? layout.boundingClientRect(*n) : Rect{-1, -1, -1, -1};
    }

    TestDocumentHost host;
    dom::Document document;
    style::StyleComputer computer;
    PageLayout layout;
    dom::Node* htmlElement = nullptr;
    dom::Node* body = nullptr;
    std::vector<dom::Node*> elements;

  private:
    // The parsed node and its subtree into the document under `parent`, as the web view
    // builds its document.
    dom::Node* copy(const HTMLNode& from, dom::Node* parent) {
        dom::Node* node;
        if (from.kind == HTMLNode::Kind::Text) {
            node = document.createNode(nextId++, dom::Node::Type::Text, from.text);
        } else if (from.kind == HTMLNode::Kind::Comment) {
            node = document.createNode(nextId++, dom::Node::Type::Comment, from.text);
        } else {
            node = document.createNode(nextId++, dom::Node::Type::Element, from.name);
            for (const auto& [name, value] : from.attributes)
                document.setAttribute(node, name, value);
            elements.push_back(node);
            if (from.name == "body") body = node;
        }
        document.insertBefore(parent, node, nullptr);
        for (const auto& child : from.children)
            copy(*child, node);
        return node;
    }

    uint32_t nextId = 1;
};

}  // namespace platform::web::layout
