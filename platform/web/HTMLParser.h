#pragma once
// HTML text parsed into a small tree of elements and texts (gumbo underneath). Any input
// parses: text that is not HTML becomes text nodes. Pure functions; any thread.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::web {

struct HTMLNode {
    enum class Kind { Element, Text, Comment };
    Kind kind = Kind::Element;
    std::string name;  // lower-case tag name of an element
    std::string text;  // a text's or comment's content
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<HTMLNode>> children;
};

// What one parse cost gumbo: the bytes it was given, and the elements it built and how deep
// they went (before the tree handed back is cut at its depth limit).
struct HTMLParseWork {
    size_t bytesParsed = 0;
    size_t tagsDropped = 0;  // start and end tags taken out as too deep
    size_t elements = 0;
    size_t depth = 0;  // of the deepest element, the root's being 0
};

// Elements nest at most about 400 deep: the start tags (and their end tags) of elements that
// would open deeper are taken out before gumbo sees the page, keeping their text, so a page's
// cost grows with its length, not with the square of its nesting; a raw-text element that deep
// (a script, a style) goes whole. Pages within the limit parse exactly as written.

// A whole document: the <html> element with its <head> and <body>. `quirks`, when given, says
// whether the document is in quirks mode (no doctype, or an old one), as browsers decide.
std::unique_ptr<HTMLNode> parseHTMLDocument(const std::string& html,
                                            bool* quirks = nullptr,
                                            HTMLParseWork* work = nullptr);
// What innerHTML sets: the nodes as children of a <div>.
std::vector<std::unique_ptr<HTMLNode>> parseHTMLFragment(const std::string& html,
                                                         HTMLParseWork* work = nullptr);

}  // namespace platform::web
