#include "platform/web/layout/BoxTreeBuilder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/web/layout/LayoutTestPage.h"

namespace platform::web::layout {
namespace {

// A box tree as a compact string: Block/Inline/Text/Replaced/Br, "anon" for anonymous boxes,
// the element's name, [display] for anonymous table parts, "marker", and children in ().
std::string treeShape(const Box& box) {
    std::string out;
    switch (box.type) {
        case BoxType::Block:
            out = box.isMarker ? "marker" : box.anonymous ? "anon" : "B";
            break;
        case BoxType::Inline:
            out = box.isMarker ? "marker" : "I";
            break;
        case BoxType::Text:
            return "'" + box.text + "'";
        case BoxType::Replaced:
            out = "R";
            break;
        case BoxType::LineBreak:
            return "br";
    }
    if (box.node && box.node->isElement() && !box.anonymous && !box.isMarker) {
        out += ":" + box.node->localName();
        if (box.pseudo == style::PseudoElement::Before) out += "::before";
        if (box.pseudo == style::PseudoElement::After) out += "::after";
    }
    if (box.anonymous && box.style->display != style::Keyword::Block)
        out += "[" + std::string(style::keywordName(box.style->display)) + "]";
    if (!box.children.empty()) {
        out += "(";
        for (size_t i = 0; i < box.children.size(); ++i) {
            if (i) out += " ";
            out += treeShape(*box.children[i]);
        }
        out += ")";
    }
    return out;
}

std::string shapeOf(const LayoutTestPage& page, std::string_view id) {
    Box* box = page.box(id);
    return box ? treeShape(*box) : "(no box)";
}

// What the builder makes of each kind of content (CSS 2.1 9.2.1.1, 17.2.1; CSS Display 3).
TEST(BoxTreeBuilderTest, ShapesOfTheTree) {
    struct Case {
        const char* html;
        const char* css;
        const char* shape;
    } cases[] = {
        // Inline runs beside blocks are wrapped; white space alone between blocks goes.
        {"<div id=t><span>a</span><p></p>b<p></p>\n </div>", "",
         "B:div(anon(I:span('a')) B:p anon('b') B:p)"},
        {"<div id=t>a<b>b</b></div>", "", "B:div('a' I:b('b'))"},
        // display: none makes nothing; contents lifts its children into its parent.
        {"<div id=t><p style='display:none'>x</p><i style='display:contents'><p></p>y</i></div>",
         "", "B:div(B:p anon('y'))"},
        // Preserved white space between blocks stays, wrapped.
        {"<div id=t style='white-space:pre'><p></p> <p></p></div>", "", "B:div(B:p anon(' ') B:p)"},
        // ::before and ::after with string content (attr() read), display as they say.
        {"<div id=t data-x=X><p></p></div>",
         "#t::before{content:'a' attr(data-x)} #t::after{content:'';display:block}",
         "B:div(anon(I:div::before('aX')) B:p B:div::after)"},
        {"<div id=t></div>", "#t::before{content:url(a.png)}", "B:div(I:div::before)"},
        // A cell outside a table gets an anonymous table and row; text in a row a cell.
        {"<div id=t><span style='display:table-cell'></span> <i "
         "style='display:table-cell'></i></div>",
         "", "B:div(anon[table](anon[table-row](B:span B:i)))"},
        {"<div id=t style='display:table'><div style='display:table-row'>x</div></div>", "",
         "B:div(B:div(anon[table-cell]('x')))"},
        {"<table id=t><tr><td>x</td></tr></table>", "", "B:table(B:tbody(B:tr(B:td('x'))))"},
        // Flex items: runs of text wrapped, white space alone dropped.
        {"<div id=t style='display:flex'> <span>a</span> b </div>", "",
         "B:div(B:span('a') anon(' b '))"},
        // Replaced elements and <br>; a button is a block with its content.
        {"<div id=t><img><br><input><button>Go</button></div>", "",
         "B:div(R:img br R:input B:button('Go'))"},
        // An inline box holding a block is laid out as a block.
        {"<div id=t><a><div></div></a></div>", "", "B:div(B:a(B:div))"},
    };
    for (const Case& c : cases) {
        LayoutTestPage page(c.html, c.css);
        EXPECT_EQ(shapeOf(page, "t"), c.shape) << c.html << " / " << c.css;
    }
}

TEST(BoxTreeBuilderTest, ListMarkers) {
    LayoutTestPage page(
        "<ol id=ol start=3><li id=a></li><li id=b value=9></li><li id=c></li></ol>"
        "<ul><li id=d></li><li id=e style='list-style-type:none'></li>"
        "<li id=f style='list-style-position:inside'></li>"
        "<li id=g style='list-style-type:upper-roman'></li></ul>");
    auto markerText = [&](std::string_view id) -> std::string {
        Box* item = page.box(id);
        if (!item || item->children.empty() || !item->children[0]->isMarker) return "(none)";
        const Box& marker = *item->children[0];
        std::string kind = marker.type == BoxType::Inline ? "inside:" : "outside:";
        if (marker.type == BoxType::Block) {
            EXPECT_TRUE(marker.isOutOfFlow());
        }
        return kind + (marker.children.empty() ? "" : marker.children[0]->text);
    };
    EXPECT_EQ(markerText("a"), "outside:3. ");
    EXPECT_EQ(markerText("b"), "outside:9. ");
    EXPECT_EQ(markerText("c"), "outside:10. ");
    EXPECT_EQ(markerText("d"), "outside:\u2022 ");
    EXPECT_EQ(markerText("e"), "(none)");
    EXPECT_EQ(markerText("f"), "inside:\u2022 ");
    EXPECT_EQ(markerText("g"), "outside:IV. ");  // items without a marker count too
    EXPECT_EQ(listMarkerText(style::Keyword::LowerAlpha, 28), "ab. ");
    EXPECT_EQ(listMarkerText(style::Keyword::DecimalLeadingZero, 7), "07. ");
}

// Ordinals stop at the ends of int; a start or value that is no integer, or passes int, is
// ignored, as HTML parses integers.
TEST(BoxTreeBuilderTest, ListOrdinalsStopAtTheEndsOfInt) {
    struct Case {
        const char* list;
        const char* first;
        const char* second;
    } cases[] = {
        {"<ol start=2147483647><li id=a></li><li id=b></li></ol>", "2147483647. ", "2147483647. "},
        {"<ol start=-2147483648><li id=a></li><li id=b></li></ol>", "-2147483648. ",
         "-2147483647. "},
        {"<ol start=99999999999><li id=a></li><li id=b></li></ol>", "1. ", "2. "},
        {"<ol start=' +7x'><li id=a></li><li id=b></li></ol>", "7. ", "8. "},
        {"<ol start=x><li id=a value=-2147483649></li><li id=b value=2147483647></li></ol>", "1. ",
         "2147483647. "},
    };
    for (const Case& c : cases) {
        LayoutTestPage page(c.list);
        auto marker = [&](std::string_view id) -> std::string {
            Box* item = page.box(id);
            if (!item || item->children.empty() || !item->children[0]->isMarker ||
                item->children[0]->children.empty())
                return "(none)";
            return item->children[0]->children[0]->text;
        };
        EXPECT_EQ(marker("a"), c.first) << c.list;
        EXPECT_EQ(marker("b"), c.second) << c.list;
    }
    EXPECT_EQ(listMarkerText(style::Keyword::LowerAlpha, 2147483647), "fxshrxw. ");
    EXPECT_EQ(listMarkerText(style::Keyword::UpperRoman, 2147483647), "2147483647. ");
}

// CSS counters in generated content: reset, then increment, then set on each element, scoped
// to the element's descendants and following siblings; what display: none hides never counts.
TEST(BoxTreeBuilderTest, CountersInGeneratedContent) {
    struct Case {
        const char* html;
        const char* css;
        const char* shape;
    } cases[] = {
        {"<div id=t></div>",
         "#t{counter-reset:a 5;counter-increment:a 2;counter-set:a 10} "
         "#t::before{content:counter(a)}",
         "B:div(I:div::before('10'))"},
        {"<div id=t><p></p><p style='display:none'></p><p></p></div>",
         "#t{counter-reset:c} p::before{counter-increment:c;content:counter(c) '.'}",
         "B:div(B:p(I:p::before('1.')) B:p(I:p::before('2.')))"},
        // Nested scopes join with counters(); a sibling's reset takes its sibling's place.
        {"<div id=t><p><i></i></p><p></p></div>",
         "p,i{counter-reset:x 3} p::before,i::before{content:counters(x,'.')}",
         "B:div(B:p(I:p::before('3') I:i(I:i::before('3.3'))) B:p(I:p::before('3')))"},
        // A counter's scope ends with its parent; one never made reads 0.
        {"<div id=t><p><b></b></p><i></i></div>",
         "b{counter-increment:y 4} b::before,i::before{content:counter(y,upper-roman)}",
         "B:div(B:p(I:b(I:b::before('IV'))) anon(I:i(I:i::before('0'))))"},
        // ::after sees the element's children's counters; a counter made by ::after is its own.
        {"<div id=t><b></b><b></b></div>",
         "b{counter-increment:z} #t::after{content:counter(z, lower-alpha)}",
         "B:div(I:b I:b I:div::after('b'))"},
        // Values stop at the ends of int, as browsers' do.
        {"<div id=t></div>",
         "#t{counter-reset:a 2147483647;counter-increment:a 5} #t::before{content:counter(a)}",
         "B:div(I:div::before('2147483647'))"},
        {"<div id=t></div>",
         "#t{counter-reset:a -2147483648;counter-increment:a -5} #t::before{content:counter(a)}",
         "B:div(I:div::before('-2147483648'))"},
        {"<div id=t><p></p><p></p></div>",
         "#t{counter-set:b 99999999999999999999} p::before{counter-increment:b 2147483647;"
         "content:counter(b)}",
         "B:div(B:p(I:p::before('2147483647')) B:p(I:p::before('2147483647')))"},
    };
    for (const Case& c : cases) {
        LayoutTestPage page(c.html, c.css);
        EXPECT_EQ(shapeOf(page, "t"), c.shape) << c.html << " / " << c.css;
    }
}

TEST(BoxTreeBuilderTest, NaturalSizesAndTheNodeMap) {
    TestDocumentHost host;
    host.naturalBySrc["a.png"] = {120, 60};
    LayoutTestPage page(
        "<img id=a src=a.png><img id=b><canvas id=c width=40></canvas>"
        "<iframe id=d></iframe><p id=e style='display:none'>x</p>",
        "", host);
    Box* a = page.box("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->replaced, ReplacedKind::Image);
    EXPECT_TRUE(a->hasNaturalSize);
    EXPECT_EQ(a->naturalWidth, 120);
    EXPECT_FALSE(page.box("b")->hasNaturalSize);
    Box* c = page.box("c");
    EXPECT_EQ(c->naturalWidth, 40);
    EXPECT_EQ(c->naturalHeight, 150);
    EXPECT_EQ(page.box("d")->replaced, ReplacedKind::IFrame);
    EXPECT_EQ(page.box("e"), nullptr);
    EXPECT_TRUE(page.layout.clientRects(*page.byId("e")).empty());
    // The root is <html>; the body's box is its child.
    ASSERT_TRUE(page.layout.root());
    EXPECT_EQ(page.layout.root()->node, page.htmlElement);
    EXPECT_EQ(page.layout.boxFor(*page.body)->parent, page.layout.root());
}

// Text takes its element's style: a floating or positioned element's text is inline content
// in it, not a float or a positioned box itself.
TEST(BoxTreeBuilderTest, TextInFloatsAndPositionedBoxesIsInline) {
    LayoutTestPage page(
        "<div id=a style='float:left'>x</div>"
        "<div id=b style='position:absolute'>y<br></div>");
    for (const char* id : {"a", "b"}) {
        Box* box = page.box(id);
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->childrenAreInline) << id;
        EXPECT_TRUE(box->children[0]->isInFlow()) << id;
    }
}

// An outside marker hangs left of its item: its end at the item's content edge.
TEST(BoxTreeBuilderTest, OutsideMarkerHangsLeftOfTheItem) {
    LayoutTestPage page("<ul><li id=a>One</li></ul><ol><li id=b><p>Two</p></li></ol>");
    for (const char* id : {"a", "b"}) {
        Box* item = page.box(id);
        ASSERT_TRUE(item);
        ASSERT_FALSE(item->children.empty());
        const Box& marker = *item->children[0];
        ASSERT_TRUE(marker.isMarker);
        EXPECT_GT(marker.borderBoxWidth(), 0) << id;
        EXPECT_NEAR(marker.offset.x + marker.borderBoxWidth(), item->contentBoxRect().x, 0.01)
            << id;
        EXPECT_GE(marker.offset.y, 0) << id;
    }
}

// 4,000 nested elements (made in the document: the parser nests 400 at most): the tree stops
// at its depth bound, and layout completes.
TEST(BoxTreeBuilderTest, DeepNestingIsBounded) {
    LayoutTestPage page("<div id=top></div>");
    dom::Node* parent = page.byId("top");
    ASSERT_TRUE(parent);
    for (int i = 0; i < 4000; ++i) {
        parent = page.add(parent, "div");
        page.document.setAttribute(parent, "style", "padding-left:1px");
    }
    page.document.setAttribute(page.add(parent, "p"), "id", "deep");
    page.layout.invalidate();
    page.layout.update();
    ASSERT_TRUE(page.layout.root());
    int depth = 0;
    for (const Box* b = page.layout.root(); b;
         b = b->children.empty() ? nullptr : b->children[0].get())
        ++depth;
    EXPECT_LE(depth, kMaxBoxDepth);
    EXPECT_GT(depth, kMaxBoxDepth - 8);
    EXPECT_EQ(page.box("deep"), nullptr);
    EXPECT_LE(page.layout.boxCount(), static_cast<size_t>(kMaxBoxDepth) + 4);
}

// White space that makes no box (between blocks, flex items, table parts) is no node's box:
// geometry asked of its text node finds nothing rather than a box that was thrown away.
TEST(BoxTreeBuilderTest, DroppedWhiteSpaceIsNoNodesBox) {
    LayoutTestPage page(
        "<div id=a><p>x</p> <p>y</p></div><div id=f style='display:flex'> <span>z</span> "
        "</div><table id=t> <tr> <td>c</td> </tr> </table><div style='display:table'><div "
        "style='display:table-column'><span id=gone>in a column</span></div></div>");
    size_t dropped = 0;
    for (const char* id : {"a", "f", "t"}) {
        std::vector<const dom::Node*> nodes{page.byId(id)};
        for (size_t i = 0; i < nodes.size(); ++i) {
            for (const dom::Node* n = nodes[i]->firstChild(); n; n = n->nextSibling()) {
                nodes.push_back(n);
                if (!n->isText() || n->data().find_first_not_of(' ') != std::string::npos) continue;
                ++dropped;
                EXPECT_EQ(page.layout.boxFor(*n), nullptr) << id;
                EXPECT_TRUE(page.layout.clientRects(*n).empty()) << id;
            }
        }
    }
    EXPECT_GE(dropped, 6u);
    const dom::Node* gone = page.byId("gone");
    ASSERT_TRUE(gone);
    EXPECT_EQ(page.layout.boxFor(*gone), nullptr);
    EXPECT_EQ(page.layout.boxFor(*gone->firstChild()), nullptr);
}

}  // namespace
}  // namespace platform::web::layout
