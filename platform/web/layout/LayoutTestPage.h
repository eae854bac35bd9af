#pragma once
// For the layout tests and benchmarks: a document made from a small HTML text (elements with
// quoted attributes, text, void elements; no entities, no implied tags), its style computer
// with one author sheet, and the PageLayout over them at 320 x 568.

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/layout/PageLayout.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web::layout {

class LayoutTestPage {
  public:
    // `html` is the content of <body>; `css` the author sheet.
    explicit LayoutTestPage(std::string_view html,
                            std::string_view css = {},
                            NaturalSizeFunction natural = {})
        : computer(document), layout(document, computer, std::move(natural)) {
        document.setObserver([this](const dom::Mutation& m) { computer.mutated(m); });
        htmlElement = add(&document.root(), "html");
        add(htmlElement, "head");
        body = add(htmlElement, "body");
        parseInto(body, html);
        computer.setViewport({320, 568, 1});
        if (!css.empty())
            computer.setAuthorStyleSheets({style::StyleSheet::create(css, "https://ad.test/")});
        layout.setViewport(320, 568);
        layout.update();
    }

    dom::Node* add(dom::Node* parent, std::string_view tag) {
        dom::Node* node = document.createNode(nextId++, dom::Node::Type::Element, tag);
        document.insertBefore(parent, node, nullptr);
        return node;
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

    dom::Document document;
    style::StyleComputer computer;
    PageLayout layout;
    dom::Node* htmlElement = nullptr;
    dom::Node* body = nullptr;
    std::vector<dom::Node*> elements;

  private:
    static bool isVoid(std::string_view tag) {
        return tag == "img" || tag == "br" || tag == "input" || tag == "hr" || tag == "embed";
    }

    void parseInto(dom::Node* parent, std::string_view html) {
        std::vector<dom::Node*> open{parent};
        size_t i = 0;
        while (i < html.size()) {
            if (html[i] != '<') {
                size_t end = html.find('<', i);
                if (end == std::string_view::npos) end = html.size();
                dom::Node* text =
                    document.createNode(nextId++, dom::Node::Type::Text, html.substr(i, end - i));
                document.insertBefore(open.back(), text, nullptr);
                i = end;
                continue;
            }
            size_t end = html.find('>', i);
            if (end == std::string_view::npos) break;
            std::string_view tag = html.substr(i + 1, end - i - 1);
            i = end + 1;
            if (!tag.empty() && tag[0] == '/') {
                if (open.size() > 1) open.pop_back();
                continue;
            }
            size_t p = 0;
            while (p < tag.size() && !std::isspace(static_cast<unsigned char>(tag[p])) &&
                   tag[p] != '/')
                ++p;
            dom::Node* element = add(open.back(), tag.substr(0, p));
            elements.push_back(element);
            while (p < tag.size()) {
                while (p < tag.size() &&
                       (std::isspace(static_cast<unsigned char>(tag[p])) || tag[p] == '/'))
                    ++p;
                size_t nameStart = p;
                while (p < tag.size() && tag[p] != '=' &&
                       !std::isspace(static_cast<unsigned char>(tag[p])))
                    ++p;
                std::string_view name = tag.substr(nameStart, p - nameStart);
                std::string value;
                if (p < tag.size() && tag[p] == '=') {
                    char quote = p + 1 < tag.size() ? tag[p + 1] : ' ';
                    if (quote == '"' || quote == '\'') {
                        size_t close = tag.find(quote, p + 2);
                        if (close == std::string_view::npos) close = tag.size();
                        value = std::string(tag.substr(p + 2, close - p - 2));
                        p = close + 1;
                    } else {
                        size_t close = p + 1;
                        while (close < tag.size() &&
                               !std::isspace(static_cast<unsigned char>(tag[close])))
                            ++close;
                        value = std::string(tag.substr(p + 1, close - p - 1));
                        p = close;
                    }
                }
                if (!name.empty()) document.setAttribute(element, name, value);
            }
            if (!isVoid(element->localName()) && tag.back() != '/') open.push_back(element);
        }
    }

    uint32_t nextId = 1;
};

}  // namespace platform::web::layout
