#pragma once
// For tests and fuzz targets: where two laid-out box trees differ (their boxes, nodes, styles,
// geometry, overflow and lines), style changes of each kind of damage to make to a page, and a
// whole page split as LayoutTestPage takes it.
// Header only: the fuzz targets build without the test libraries.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/layout/Box.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/StyleDamage.h"

namespace platform::web::layout {

// Declarations a change sets as an element's style attribute, from each kind of damage.
inline const char* const kRestyleDeclarations[] = {
    // Painting only.
    "color: #c00",
    "background-color: rgba(0, 128, 255, 0.5)",
    "opacity: 0.4",
    "transform: translate(7px, 3px) rotate(4deg)",
    "visibility: hidden",
    "border-color: #0a0",
    "z-index: 3",
    // Ink overflow.
    "box-shadow: 4px 6px 10px 2px rgba(0, 0, 0, 0.5)",
    "outline: 3px solid blue",
    "text-shadow: 2px 2px 3px red",
    "filter: blur(2px)",
    // Scroll snapping.
    "scroll-snap-type: both mandatory; scroll-padding: 4px 8px; scroll-snap-align: center",
    // Layout.
    "width: 60%",
    "padding: 5px 9px",
    "font-size: 19px",
    "margin-top: 13px",
    "line-height: 2",
    "height: 40px",
    "letter-spacing: 2px",
    "border: 6px solid #333",
    "text-transform: uppercase",
    // A box its contents cannot resize (what changes inside it is laid out alone), and a
    // move of an absolutely positioned box (laid out alone when it was one already).
    "width: 150px; height: 90px; overflow: hidden",
    "position: absolute; top: 30px; right: 15px",
    // The boxes.
    "display: none",
    "display: block",
    "display: inline-block",
    "position: absolute; top: 10px; left: 20px",
    "float: right",
    "display: flex",
    "",
};

inline std::string layoutComparisonRect(float x, float y, float w, float h) {
    std::ostringstream out;
    out << x << "," << y << " " << w << "x" << h;
    return out.str();
}

// Whether two styles (of two copies of one page) hold the same values: their kept values are
// other objects, so those compare by what getComputedStyle writes of them.
inline bool layoutComparisonSameStyle(const style::ComputedStyle& a,
                                      const style::ComputedStyle& b) {
    if (a == b || style::styleDamage(a, b) == style::StyleDamage::None) return true;
    for (size_t i = 0; i < style::kLonghandCount; ++i) {
        const auto id = static_cast<style::PropertyID>(i);
        if (style::serializeComputed(a, id) != style::serializeComputed(b, id)) return false;
    }
    return true;
}

// Where two trees first differ (node ids compared: two copies of one page) ("" when they do not):
// structure, geometry, lines and styles.
inline std::string firstLayoutDifference(const Box& a, const Box& b) {
    std::vector<std::pair<const Box*, const Box*>> stack{{&a, &b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        const std::string where = "box of node " + std::to_string(x->node ? x->node->id() : 0) +
                                  (x->anonymous ? " (anonymous)" : "") + ": ";
        if (x->type != y->type || (x->node == nullptr) != (y->node == nullptr) ||
            (x->node && x->node->id() != y->node->id()) || x->pseudo != y->pseudo ||
            x->isMarker != y->isMarker || x->anonymous != y->anonymous || x->text != y->text ||
            x->children.size() != y->children.size())
            return where + "another box";
        if (!layoutComparisonSameStyle(*x->style, *y->style)) return where + "another style";
        auto geometry = [](const Box& box) {
            return layoutComparisonRect(box.offset.x, box.offset.y, box.contentWidth,
                                        box.contentHeight) +
                   " m" +
                   layoutComparisonRect(box.margin.top, box.margin.right, box.margin.bottom,
                                        box.margin.left) +
                   " p" +
                   layoutComparisonRect(box.padding.top, box.padding.right, box.padding.bottom,
                                        box.padding.left) +
                   " b" +
                   layoutComparisonRect(box.border.top, box.border.right, box.border.bottom,
                                        box.border.left) +
                   " s" +
                   layoutComparisonRect(box.scrollableOverflow.x, box.scrollableOverflow.y,
                                        box.scrollableOverflow.width,
                                        box.scrollableOverflow.height) +
                   " i" +
                   layoutComparisonRect(box.inkOverflow.x, box.inkOverflow.y, box.inkOverflow.width,
                                        box.inkOverflow.height);
        };
        if (geometry(*x) != geometry(*y)) return where + geometry(*x) + " against " + geometry(*y);
        if (x->lines.size() != y->lines.size()) return where + "another number of lines";
        for (size_t i = 0; i < x->lines.size(); ++i) {
            const layout::LineBox& l = x->lines[i];
            const layout::LineBox& m = y->lines[i];
            if (layoutComparisonRect(l.x, l.y, l.width, l.height) !=
                    layoutComparisonRect(m.x, m.y, m.width, m.height) ||
                l.fragments.size() != m.fragments.size())
                return where + "line " + std::to_string(i);
            for (size_t f = 0; f < l.fragments.size(); ++f) {
                const auto& p = l.fragments[f];
                const auto& q = m.fragments[f];
                if (layoutComparisonRect(p.x, p.y, p.width, p.height) !=
                        layoutComparisonRect(q.x, q.y, q.width, q.height) ||
                    p.text != q.text)
                    return where + "line " + std::to_string(i) + " piece " + std::to_string(f);
            }
        }
        for (size_t i = 0; i < x->children.size(); ++i)
            stack.push_back({x->children[i].get(), y->children[i].get()});
    }
    return {};
}

// A whole page as LayoutTestPage takes it: its body's markup and its <style> elements' texts
// (found by their tags, not parsed), and whether it lacks a doctype.
struct PageSource {
    std::string body, css;
    bool quirks = false;
};

inline PageSource splitPageSource(const std::string& html) {
    PageSource page;
    page.quirks =
        html.find("<!DOCTYPE") == std::string::npos && html.find("<!doctype") == std::string::npos;
    for (size_t at = html.find("<style"); at != std::string::npos; at = html.find("<style", at)) {
        const size_t open = html.find('>', at);
        const size_t close = html.find("</style>", open);
        if (open == std::string::npos || close == std::string::npos) break;
        page.css += html.substr(open + 1, close - open - 1) + "\n";
        at = close;
    }
    const size_t body = html.find("<body");
    const size_t start = body == std::string::npos ? 0 : html.find('>', body) + 1;
    const size_t end = html.rfind("</body>");
    page.body = html.substr(
        start, end == std::string::npos || end < start ? std::string::npos : end - start);
    return page;
}

}  // namespace platform::web::layout
