#pragma once
// An element's rendered text, as a page's script reads it through `innerText`: its text with
// white space collapsed, a line break around every block-level box (the computed `display`,
// as the layout is made from it) and at each <br>, nothing of what makes no box. An element that
// is not being rendered (not in the document, or in a display: none subtree) answers its text
// content, as in a browser. Main thread only, as the style it reads.

#include <string>

namespace platform::web {

namespace dom {
class Node;
}  // namespace dom
namespace style {
class StyleComputer;
}  // namespace style

// `styles` is the element's document's cascade (PageStyle::computer()); the element's subtree
// is walked without recursion, whatever its depth.
std::string renderedText(dom::Node& element, style::StyleComputer& styles);

}  // namespace platform::web
