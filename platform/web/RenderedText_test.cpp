/*
 * Checks the text that renderedText gives for small pages, each built from an HTML string and a
 * style sheet. A Page parses the markup, copies the parsed tree into a dom::Document and lets a
 * StyleComputer listen to its mutations. A test then finds the element with id t and compares its
 * text exactly, line breaks included. Document and computer live together in the Page, so a node
 * found in it is used only while that Page stands.
 */
#include "platform/web/RenderedText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/web/HTMLParser.h"
#include "platform/web/dom/Node.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web::rendered_text_test {
namespace {

// A parsed page's native copy, styled with the user-agent sheet and `css`.
class Page {
  public:
    Page(const std::string& html, const std::string& css) : computer(document) {
        // Set before the tree goes in, so that the computer hears of that insertion too.
        document.setObserver([this](const dom::Mutation& m) { computer.mutated(m); });
        auto tree = parseHTMLDocument(html);
        document.insertBefore(&document.root(), make(*tree), nullptr);
        computer.setAuthorStyleSheets({style::StyleSheet::create(css, "https://ad.test/")});
        computer.setViewport({320, 480, 2});
    }

    // Tries the ids that make() has handed out, from 1 to nextId - 1; an id may have no node,
    // hence the null check.
    dom::Node* byId(const std::string& id) {
        for (uint32_t i = 1; i < nextId; ++i) {
            dom::Node* n = document.node(i);
            if (n && n->isElement() && n->idAttribute() == id) return n;
        }
        return nullptr;
    }

    // Declared before the computer, which is built on it and so must also be destroyed first.
    dom::Document document;
    style::StyleComputer computer;

  private:
    // Copies a parsed subtree depth first. Attributes and children are in place before the caller
    // attaches the returned node, and any kind but element and text becomes a comment.
    dom::Node* make(const HTMLNode& node) {
        using Type = dom::Node::Type;
        if (node.kind != HTMLNode::Kind::Element)
            return document.createNode(
                nextId++, node.kind == HTMLNode::Kind::Text ? Type::Text : Type::Comment,
                node.text);
        dom::Node* made = document.createNode(nextId++, Type::Element, node.name);
        for (const auto& [name, value] : node.attributes)
            document.setAttribute(made, name, value);
        for (const auto& child : node.children)
            document.insertBefore(made, make(*child), nullptr);
        return made;
    }

    uint32_t nextId = 1;
};

struct Case {
    const char* what;
    const char* body;  // holds the element #t
    const char* css;
    const char* text;  // #t's rendered text
};

TEST(RenderedTextTest, FollowsTheComputedDisplay) {
    // In "an empty block adds no break", the div turns "a" into "a\n" and, closing with nothing
    // added, takes the break back; the p does the same, so b gives "ab". Two br in a row write
    // "\n\n", which the final pass makes one.
    const Case cases[] = {
        {"white space collapses", "<div id=t>a <b>b</b> \n\t c</div>", "", "a b c"},
        {"blocks are lines", "<div id=t><p>one</p><p>two</p>three</div>", "", "one\ntwo\nthree"},
        {"spaces around a line break go", "<div id=t><p>\n a\t\tb \n</p> c</div>", "", "a b\nc"},
        {"a br breaks the line", "<div id=t>a<br>b<br><br>c</div>", "", "a\nb\nc"},
        {"the display decides, not the tag",
         "<div id=t><span>a</span><span>b</span><div>c</div><div>d</div></div>",
         "span { display: block } div div { display: inline }", "a\nb\ncd"},
        {"inline boxes sit on the line", "<div id=t><button>x</button><i>y</i><span>z</span></div>",
         "span { display: inline-flex }", "xyz"},
        {"list items, and flex items (blockified), are lines",
         "<div id=t><ul><li>a</li><li>b</li></ul><nav><a>c</a><a>d</a></nav></div>",
         "nav { display: flex }", "a\nb\nc\nd"},
        {"what makes no box is left out",
         "<div id=t>a<span hidden>x</span><i style='display:none'>y</i><script>s()</script>"
         "<noscript>n</noscript><style>p{}</style>b</div>",
         "", "ab"},
        {"display: contents keeps its text inline", "<div id=t>a<section>b</section>c</div>",
         "section { display: contents }", "abc"},
        {"an empty block adds no break", "<div id=t>a<div></div><p><i></i></p>b</div>", "", "ab"},
        {"comments are no text", "<div id=t>a<!-- x -->b</div>", "", "ab"},
        {"not rendered: the text content", "<div id=t style='display:none'><p>a</p> <p>b</p></div>",
         "", "a b"},
        {"inside a hidden subtree: the text content",
         "<section hidden><div id=t><p>a</p><p>b</p></div></section>", "", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(std::string("<!doctype html><body>") + c.body, c.css);
        dom::Node* t = page.byId("t");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(renderedText(*t, page.computer), c.text);
    }
}

TEST(RenderedTextTest, AnElementOutOfTheDocumentAnswersItsTextContent) {
    Page page("<!doctype html><body><div id=t><p>a</p><p>b</p></div>", "");
    dom::Node* t = page.byId("t");
    ASSERT_NE(t, nullptr);
    // Still in the page, t would give "a\nb"; "ab" shows that the text content was taken. The
    // detached node is read after this, so it must outlive its removal.
    page.document.remove(t);
    EXPECT_EQ(renderedText(*t, page.computer), "ab");
}

}  // namespace
}  // namespace platform::web::rendered_text_test
