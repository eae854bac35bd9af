#include "platform/web/RenderedText.h"

#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web {

namespace {

// A text's white space, each run one space.
void appendCollapsed(std::string& out, const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        if (!dom::isHTMLWhitespace(text[i])) {
            out += text[i++];
            continue;
        }
        out += ' ';
        while (i < text.size() && dom::isHTMLWhitespace(text[i]))
            ++i;
    }
}

// Boxes that sit on their parent's lines; every other box starts and ends a line.
bool isInlineLevel(style::Keyword display) {
    switch (display) {
        case style::Keyword::Inline:
        case style::Keyword::InlineBlock:
        case style::Keyword::InlineFlex:
        case style::Keyword::InlineGrid:
        case style::Keyword::InlineTable:
        case style::Keyword::WebkitInlineBox:
        case style::Keyword::WebkitInlineFlex:
        case style::Keyword::Contents:
            return true;
        default:
            return false;
    }
}

// The element's style when it makes a box (display: contents included), else null. Scripting
// is on, so noscript makes none, though the user-agent sheet leaves it inline.
const style::ComputedStyle* boxStyle(dom::Node& element, style::StyleComputer& styles) {
    if (element.localName() == "noscript") return nullptr;
    const style::ComputedStyle* computed = styles.computedStyle(element);
    return computed && computed->display != style::Keyword::None ? computed : nullptr;
}

bool isBeingRendered(dom::Node& element, style::StyleComputer& styles) {
    for (dom::Node* n = &element; n && n->isElement(); n = n->parent()) {
        if (!boxStyle(*n, styles)) return false;
    }
    return true;
}

// textContent: the data of the descendant texts in tree order.
std::string descendantText(const dom::Node& root) {
    std::string out;
    const dom::Node* n = root.firstChild();
    while (n) {
        if (n->isText()) out += n->data();
        if (n->firstChild()) {
            n = n->firstChild();
            continue;
        }
        while (n != &root && !n->nextSibling())
            n = n->parent();
        n = n == &root ? nullptr : n->nextSibling();
    }
    return out;
}

// A line break and the spaces around it, however many, are one line break; none at either end.
std::string withOneBreakAtATime(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\n') {
            out += text[i++];
            continue;
        }
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        while (i < text.size() && (text[i] == '\n' || text[i] == ' '))
            ++i;
        out += '\n';
    }
    size_t first = out.find_first_not_of('\n');
    if (first == std::string::npos) return std::string();
    return out.substr(first, out.find_last_not_of('\n') + 1 - first);
}

}  // namespace

std::string renderedText(dom::Node& element, style::StyleComputer& styles) {
    if (!element.isElement() || !isBeingRendered(element, styles)) return descendantText(element);
    // A block's text goes between two line breaks, once it has any: each open block remembers
    // where its text starts, just past the break before it.
    std::string out;
    struct OpenBlock {
        size_t start;
        bool block;
    };
    std::vector<OpenBlock> open;
    auto close = [&] {
        OpenBlock last = open.back();
        open.pop_back();
        if (!last.block) return;
        if (out.size() == last.start)
            out.pop_back();
        else
            out += '\n';
    };
    dom::Node* n = element.firstChild();
    while (n) {
        bool entered = false;
        if (n->isText()) {
            appendCollapsed(out, n->data());
        } else if (n->isElement()) {
            if (const style::ComputedStyle* computed = boxStyle(*n, styles)) {
                if (n->localName() == "br") {
                    out += '\n';
                } else {
                    bool block = !isInlineLevel(computed->display);
                    if (block) out += '\n';
                    open.push_back({out.size(), block});
                    entered = true;
                }
            }
        }
        if (entered && n->firstChild()) {
            n = n->firstChild();
            continue;
        }
        if (entered) close();
        while (n != &element && !n->nextSibling()) {
            n = n->parent();
            if (n != &element) close();
        }
        n = n == &element ? nullptr : n->nextSibling();
    }
    return withOneBreakAtATime(out);
}

}  // namespace platform::web
