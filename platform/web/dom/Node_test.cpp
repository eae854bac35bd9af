/*
 * Checks the integer parsers against a table, and the document tree through its public calls. Each
 * tree test builds a small Document of its own from nodes with fixed ids, then compares links,
 * derived attributes or the observer's record with what the calls should leave. Nodes start
 * detached, so a test that needs connected ones first inserts an element under the root.
 */
#include "platform/web/dom/Node.h"

#include <gtest/gtest.h>

namespace platform::web::dom {
namespace {

// Lists the children's ids in order, such as "2,3,4", or an empty string for none. On the way it
// checks that each child names this parent and that each next sibling links back, so a comparison
// of order also tests the backward links.
std::string childIds(const Node& parent) {
    std::string out;
    for (Node* n = parent.firstChild(); n; n = n->nextSibling()) {
        if (!out.empty()) out += ",";
        out += std::to_string(n->id());
        EXPECT_EQ(n->parent(), &parent);
        if (n->nextSibling()) {
            EXPECT_EQ(n->nextSibling()->previousSibling(), n);
        }
    }
    return out;
}

// HTML's integer attributes: ASCII whitespace and a sign before the digits, anything after them
// ignored; no digits, or a value past int's range, refused. A no-break space is not whitespace.
TEST(DOMNodeTest, IntegerAttributesAreReadByHTMLsRules) {
    struct Case {
        const char* text;
        std::optional<int> integer, nonNegative;
    };
    // The no-break space and the 5 are separate literals because a hex escape takes every hex
    // digit after it and would swallow the 5. The smallest int is written as a subtraction since
    // 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"42", 42, 42},
        {" \t\n\f\r7px", 7, 7},
        {"+3", 3, 3},
        {"-0", 0, 0},
        {"-5", -5, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"px", std::nullopt, std::nullopt},
        {"\xc2\xa0"
         "5",
         std::nullopt, std::nullopt},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", std::nullopt, std::nullopt},
        {"-2147483648", -2147483647 - 1, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseHTMLInteger(c.text), c.integer) << c.text;
        EXPECT_EQ(parseHTMLNonNegativeInteger(c.text), c.nonNegative) << c.text;
    }
}

TEST(DOMNodeTest, InsertsMovesAndRemovesChildrenKeepingBothLinksRight) {
    Document doc;
    Node* html = doc.createNode(1, Node::Type::Element, "html");
    Node* a = doc.createNode(2, Node::Type::Element, "div");
    Node* b = doc.createNode(3, Node::Type::Text, "hi");
    Node* c = doc.createNode(4, Node::Type::Element, "p");
    ASSERT_TRUE(doc.insertBefore(&doc.root(), html, nullptr));
    ASSERT_TRUE(doc.insertBefore(html, a, nullptr));
    ASSERT_TRUE(doc.insertBefore(html, c, nullptr));
    // Inserting before c puts the text between the two elements, so the sibling checks below have
    // to step over it to get from a to c.
    ASSERT_TRUE(doc.insertBefore(html, b, c));
    EXPECT_EQ(childIds(*html), "2,3,4");
    EXPECT_EQ(c->previousElementSibling(), a);
    EXPECT_EQ(a->nextElementSibling(), c);
    EXPECT_TRUE(c->isConnected());
    EXPECT_EQ(c->depth(), 2);
    // Moving a node takes it from where it was.
    ASSERT_TRUE(doc.insertBefore(a, c, nullptr));
    EXPECT_EQ(childIds(*html), "2,3");
    EXPECT_EQ(childIds(*a), "4");
    // The text is now the last child, so the search from the end has to pass it to reach a.
    EXPECT_EQ(html->lastElementChild(), a);
    ASSERT_TRUE(doc.remove(a));
    // Only a was unlinked. Its child c stays under it and loses its connection because the climb
    // now ends at a.
    EXPECT_FALSE(c->isConnected());
    EXPECT_EQ(childIds(*html), "3");
}

TEST(DOMNodeTest, RefusesWhatAPageCouldUseToBreakTheTree) {
    Document doc;
    Node* a = doc.createNode(1, Node::Type::Element, "div");
    Node* b = doc.createNode(2, Node::Type::Element, "div");
    Node* t = doc.createNode(3, Node::Type::Text, "x");
    // A taken id is refused whatever the type or name, so the existing node is not replaced.
    EXPECT_EQ(doc.createNode(1, Node::Type::Element, "span"), nullptr);  // id taken
    EXPECT_EQ(doc.createNode(0, Node::Type::Element, "span"), nullptr);
    ASSERT_TRUE(doc.insertBefore(a, b, nullptr));
    EXPECT_FALSE(doc.insertBefore(b, a, nullptr));  // a cycle
    EXPECT_FALSE(doc.insertBefore(a, a, nullptr));
    EXPECT_FALSE(doc.insertBefore(t, a, nullptr));  // into a text
    EXPECT_FALSE(doc.insertBefore(a, t, a));        // before a node that is not a child
    EXPECT_FALSE(doc.insertBefore(nullptr, a, nullptr));
    EXPECT_FALSE(doc.insertBefore(a, &doc.root(), nullptr));
    // The one accepted insertion is still all that a holds, so the refused calls left its children
    // alone.
    EXPECT_EQ(childIds(*a), "2");
}

TEST(DOMNodeTest, AttributesKeepIdAndClassesAndTellTheObserver) {
    Document doc;
    std::vector<std::string> heard;
    // The old value is copied into the record because the pointer is good only during the call. A
    // dash stands for an attribute that was not there before.
    doc.setObserver([&](const Mutation& m) {
        if (m.kind == Mutation::Kind::Attribute)
            heard.push_back(m.name + ":" + (m.oldValue ? *m.oldValue : std::string("-")));
    });
    Node* a = doc.createNode(1, Node::Type::Element, "div");
    doc.setAttribute(a, "class", "  x\ty  z ");
    doc.setAttribute(a, "id", "main");
    // Setting the class again replaces the whole list, so x, y and z are gone rather than joined
    // by w.
    doc.setAttribute(a, "class", "w");
    EXPECT_EQ(a->classes(), std::vector<std::string>{"w"});
    EXPECT_EQ(a->idAttribute(), "main");
    EXPECT_TRUE(a->hasClass("w"));
    doc.removeAttribute(a, "id");
    EXPECT_EQ(a->idAttribute(), "");
    EXPECT_FALSE(a->hasAttribute("id"));
    doc.removeAttribute(a, "id");  // nothing to remove: nothing heard
    // Old values are reported exactly as they were set, whitespace included, and not as the split
    // class list. The four entries match three sets and one effective removal.
    EXPECT_EQ(heard, (std::vector<std::string>{"class:-", "id:-", "class:  x\ty  z ", "id:main"}));
}

TEST(DOMNodeTest, ReleaseForgetsADetachedNodeButNeverAConnectedOne) {
    Document doc;
    Node* html = doc.createNode(1, Node::Type::Element, "html");
    Node* a = doc.createNode(2, Node::Type::Element, "div");
    Node* b = doc.createNode(3, Node::Type::Element, "span");
    Node* c = doc.createNode(4, Node::Type::Element, "span");
    doc.insertBefore(&doc.root(), html, nullptr);
    doc.insertBefore(html, a, nullptr);
    doc.insertBefore(b, c, nullptr);  // a detached subtree
    // The node is still under html, so the call is ignored and the same pointer is found again.
    doc.release(2);
    EXPECT_EQ(doc.node(2), a);
    doc.release(3);
    EXPECT_EQ(doc.node(3), nullptr);
    // Releasing b detached c without releasing it, so c can still be read here.
    EXPECT_EQ(c->parent(), nullptr);
    // Ids 1, 2 and 4 remain; the document's root is not counted.
    EXPECT_EQ(doc.nodeCount(), 3u);
}

}  // namespace
}  // namespace platform::web::dom
