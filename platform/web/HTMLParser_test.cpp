/*
 * Checks the HTML parser's depth bound from outside, through the trees it returns and the counts
 * in HTMLParseWork. Generated pages fall into three groups: those that nest far past the limit and
 * must lose tags, those that stay flat, and those that come close to the limit and must pass
 * untouched. Further tests look at which text survives a cut, at raw text such as scripts, at
 * stored reference pages and at fragments. The small helpers build pages by repetition and search
 * the resulting trees.
 */
#include "platform/web/HTMLParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace platform::web {
namespace {

namespace fs = std::filesystem;

// Reserves the final size first, since some callers repeat a unit tens of thousands of times.
std::string repeat(const std::string& unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// `make(i)` for i = 0, 1, ... until the page holds about `bytes`.
std::string grow(size_t bytes, const std::function<std::string(size_t)>& make) {
    // The size is checked before each unit, so the page overshoots by less than one unit, plus the
    // closing "end". For 204800 bytes of "<div>", the 21-byte prefix and 40956 units make 204801
    // bytes.
    std::string out = "<!doctype html><body>";
    for (size_t i = 0; out.size() < bytes; ++i)
        out += make(i);
    return out + "end";
}

// Counts levels below `node`, text nodes included, whereas HTMLParseWork::depth counts elements
// only. A node without children gives 0.
size_t depth(const HTMLNode& node) {
    size_t deepest = 0;
    for (const auto& child : node.children)
        deepest = std::max(deepest, depth(*child) + 1);
    return deepest;
}

// Depth-first in document order, matching a whole text node exactly, so it suits text that stands
// alone in its element. The pointer belongs to the tree.
const HTMLNode* findText(const HTMLNode& node, const std::string& text) {
    if (node.kind == HTMLNode::Kind::Text && node.text == text) return &node;
    for (const auto& child : node.children)
        if (const HTMLNode* found = findText(*child, text)) return found;
    return nullptr;
}

// Matches the end of a text node rather than all of it, because the parser joins neighbouring
// text: "x" followed by "end" becomes "xend".
bool hasTextEnding(const HTMLNode& node, const std::string& end) {
    if (node.kind == HTMLNode::Kind::Text && node.text.size() >= end.size() &&
        node.text.compare(node.text.size() - end.size(), end.size(), end) == 0)
        return true;
    for (const auto& child : node.children)
        if (hasTextEnding(*child, end)) return true;
    return false;
}

// Looks at direct children only; texts and comments have an empty name and never match.
const HTMLNode* body(const HTMLNode& html) {
    for (const auto& child : html.children)
        if (child->name == "body") return child.get();
    return nullptr;
}

// Pages built to nest as deep as their length allows: gumbo's work grows with the square of
// the depth it holds open, so every one of them must reach it bounded.
TEST(HTMLParser, HostileNestingIsCutWhileParsing) {
    // Large enough that each shape nests thousands of levels deep if nothing stops it. The cases
    // that number an attribute make each formatting element different, because the HTML tree
    // builder limits how many identical ones it reopens.
    const size_t kBytes = 200 * 1024;
    const struct {
        const char* what;
        std::string page;
    } cases[] = {
        {"divs", grow(kBytes, [](size_t) { return "<div>"; })},
        {"spans with text", grow(kBytes, [](size_t) { return "<span>x"; })},
        {"tables", grow(kBytes, [](size_t) { return "<table><tr><td>"; })},
        {"tables without rows", grow(kBytes, [](size_t) { return "<table><td>x"; })},
        {"formatting", grow(kBytes, [](size_t) { return "<b><i>"; })},
        {"formatting, all different",
         grow(kBytes, [](size_t i) { return "<b x=" + std::to_string(i) + ">"; })},
        {"fonts with text",
         grow(kBytes, [](size_t i) { return "<font color=" + std::to_string(i) + ">x"; })},
        {"formatting closed by paragraphs",
         grow(kBytes, [](size_t i) { return "<p><b x=" + std::to_string(i) + "></p>x"; })},
        {"formatting around blocks", grow(kBytes, [](size_t) { return "<b><div></b>"; })},
        {"links around blocks", grow(kBytes, [](size_t) { return "<a><div><a>"; })},
        {"optgroups", grow(kBytes, [](size_t) { return "<optgroup>"; })},
        {"lists", grow(kBytes, [](size_t) { return "<ul><li>x"; })},
        {"svg", grow(kBytes, [](size_t) { return "<svg><g>"; })},
        {"svg and HTML", grow(kBytes, [](size_t) { return "<svg><foreignObject><div>"; })},
        {"math", grow(kBytes, [](size_t) { return "<math><mi>"; })},
        {"headings in divs", grow(kBytes, [](size_t) { return "<div><h1>"; })},
        {"forms", grow(kBytes, [](size_t) { return "<div><form></form>"; })},
        {"objects", grow(kBytes, [](size_t) { return "<object><b>"; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HTMLParseWork work;
        auto tree = parseHTMLDocument(c.page, nullptr, &work);
        ASSERT_TRUE(tree);
        // Measured on gumbo's tree, before convert() cuts at 400, so one level more than
        // kMaxElementDepth is accepted.
        EXPECT_LE(work.depth, 401u);
        EXPECT_GT(work.tagsDropped, 0u);
        // The text after the cut is kept.
        EXPECT_TRUE(hasTextEnding(*tree, "end"));
    }
}

// Shapes that stay flat in the tree builder: nothing is cut, and they cost their length.
TEST(HTMLParser, FlatShapesParseWhole) {
    // `deepest` is a ceiling, not the exact depth. With html at 0 and body at 1, paragraphs that
    // close each other sit at 2, under their ceiling of 3.
    const size_t kBytes = 100 * 1024;
    const struct {
        const char* what;
        std::string page;
        size_t deepest;
    } cases[] = {
        {"unclosed tables", grow(kBytes, [](size_t) { return "<table>"; }), 3},
        {"links", grow(kBytes, [](size_t) { return "<a>x"; }), 3},
        {"selects", grow(kBytes, [](size_t) { return "<select><option>x"; }), 5},
        {"tables with divs", grow(kBytes, [](size_t) { return "<table><div>"; }), 4},
        {"paragraphs", grow(kBytes, [](size_t) { return "<p>x"; }), 3},
        {"list items", grow(kBytes, [](size_t) { return "<li>x"; }), 3},
        {"buttons in spans", grow(kBytes, [](size_t) { return "<span><button>"; }), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HTMLParseWork work;
        parseHTMLDocument(c.page, nullptr, &work);
        EXPECT_EQ(work.tagsDropped, 0u);
        // Equal sizes show that gumbo was given the page at its full length.
        EXPECT_EQ(work.bytesParsed, c.page.size());
        EXPECT_LE(work.depth, c.deepest);
    }
}

// Markup nested close to the limit, with the end tags browsers let pages leave out, parses as
// written: no tag is taken out and the innermost text is where the page put it.
TEST(HTMLParser, NestingWithinTheLimitParsesUnchanged) {
    // The repeat counts leave room for html, body and the final span. 395 divs make 398 elements
    // in all; 98 tables of four levels each make 392, or 395 with those three.
    const struct {
        const char* what;
        std::string unit;
        size_t times;  // units; each opens unit-depth elements
    } cases[] = {
        {"divs", "<div>", 395},
        {"tables", "<table><tr><td>", 98},  // with the implied tbody, four a level
        {"cells closed by the next row", "<table><tr><td>a<tr><td>", 98},
        {"lists with open items", "<ul><li>a<li>b<li>", 197},
        {"paragraphs closed by divs", "<p>a<div>", 395},
        {"formatting closed by blocks", "<div><b>a</div><div>", 197},
        {"svg", "<svg><g>", 197},
        {"links in list items", "<ol><li><a href=#>a</a><li>", 197},
        {"options in selects in divs", "<div><select><option>a<option>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page =
            "<!doctype html><body>" + repeat(c.unit, c.times) + "<span>innermost</span>";
        HTMLParseWork work;
        auto tree = parseHTMLDocument(page, nullptr, &work);
        EXPECT_EQ(work.tagsDropped, 0u);
        EXPECT_EQ(work.bytesParsed, page.size());
        // The innermost text has a span of its own, so it cannot join with text before it and an
        // exact match works.
        EXPECT_TRUE(findText(*tree, "innermost"));
    }
}

TEST(HTMLParser, ReferencePagesParseAsWritten) {
    size_t pages = 0;
    for (const char* folder : {"layout", "style", "behaviour"}) {
        // With an error code, a folder that cannot be opened gives an empty loop instead of an
        // exception; the page count at the end then fails the test.
        std::error_code error;
        for (const auto& entry :
             fs::directory_iterator(fs::path(QEN_WEB_TESTDATA_DIR) / folder, error)) {
            if (entry.path().extension() != ".html") continue;
            // Binary mode keeps line endings as they are in the file.
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << file.rdbuf();
            HTMLParseWork work;
            parseHTMLDocument(bytes.str(), nullptr, &work);
            EXPECT_EQ(work.tagsDropped, 0u) << entry.path();
            ++pages;
        }
    }
    // Without this the test would pass when no page was found.
    EXPECT_GT(pages, 100u);
}

TEST(HTMLParser, WhatIsCutKeepsItsTextAndItsEndTags) {
    const std::string page =
        "<body>" + repeat("<div>", 1000) + "deep" + repeat("</div>", 1000) + "after<p>next</p>";
    HTMLParseWork work;
    auto tree = parseHTMLDocument(page, nullptr, &work);
    ASSERT_TRUE(tree);
    // Every end tag went with its start tag: the text after them is in the body again.
    const HTMLNode* b = body(*tree);
    // The children are the outermost div, the text "after" and the paragraph. If end tags of
    // dropped divs had stayed, they would have closed kept divs too early; if too many had gone,
    // "after" would still be inside a div.
    ASSERT_TRUE(b);
    ASSERT_GE(b->children.size(), 3u);
    EXPECT_EQ(b->children[1]->text, "after");
    EXPECT_EQ(b->children[2]->name, "p");
    EXPECT_TRUE(findText(*tree, "deep"));
    EXPECT_LE(depth(*tree), 400u);
    // html and body take two of the 400 levels, leaving 398 divs. The other 602 lose both their
    // start and end tags, 1204 in all.
    EXPECT_EQ(work.tagsDropped, 2 * (1000 - 398u));
}

TEST(HTMLParser, RawTextIsNotMarkupAndGoesWholeWhenTooDeep) {
    // With html and body, 392 elements are open here. Each hidden element adds one level and fits,
    // but counting the 50 tags inside any of them would pass 400.
    const std::string deep = "<body>" + repeat("<div>", 390);
    // Tags inside scripts, styles, comments, titles and attribute values open nothing.
    const std::string hidden = "<script>var s = '" + repeat("<div>", 50) + "';</script><style>" +
                               repeat("<p>", 50) + "</style><!-- " + repeat("<div>", 50) +
                               " --><textarea>" + repeat("<b>", 50) + "</textarea><span title='" +
                               repeat("<i>", 50) + "'>x</span><script><!--<script>" +
                               repeat("<div>", 50) + "</script>--></script><span>innermost</span>";
    // The last script above holds "<!--<script>", after which the first </script> closes only the
    // inner one, and the element runs on to the second. A tokenizer that stopped at the first
    // would take what follows for markup.
    HTMLParseWork work;
    auto tree = parseHTMLDocument(deep + hidden, nullptr, &work);
    EXPECT_EQ(work.tagsDropped, 0u);
    EXPECT_TRUE(findText(*tree, "innermost"));

    // Past the limit a script goes with its text; text around dropped tags stays as it was.
    const std::string past =
        "<body>" + repeat("<div>", 500) + "<script>alert('no')</script>a<<b>c &am<i>p; d</b>";
    tree = parseHTMLDocument(past, nullptr, &work);
    EXPECT_GT(work.tagsDropped, 0u);
    std::function<void(const HTMLNode&, std::string&)> texts = [&](const HTMLNode& node,
                                                                   std::string& out) {
        // Joins the texts in document order, so the check does not depend on how the parser splits
        // them into nodes.
        if (node.kind == HTMLNode::Kind::Text) out += node.text;
        for (const auto& child : node.children)
            texts(*child, out);
    };
    std::string all;
    texts(*tree, all);
    // Taking tags out must not create new markup. Joined bluntly, "a<" and "c" would start a tag,
    // and "&am" and "p;" would become a character reference read as "&". The expected text holds
    // "&amp;" as five literal characters.
    EXPECT_EQ(all, "a<c &amp; d");
}

TEST(HTMLParser, FragmentsHaveTheSameBound) {
    // 100000 nested elements, with no body tag or doctype to start from.
    const std::string html = repeat("<div><span>", 50000) + "end";
    HTMLParseWork work;
    auto nodes = parseHTMLFragment(html, &work);
    // The first div is never closed, so everything nests within it and there is one top node.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_LE(work.depth, 401u);
    size_t deepest = 0;
    for (const auto& node : nodes)
        deepest = std::max(deepest, depth(*node));
    EXPECT_LE(deepest, 400u);
    EXPECT_TRUE(findText(*nodes[0], "end"));

    const std::string ordinary = "<ul><li>a<li><b>b</b></ul><table><td>c</table>";
    nodes = parseHTMLFragment(ordinary, &work);
    // `work` still held the counts of the deep fragment until this parse reset it.
    EXPECT_EQ(work.tagsDropped, 0u);
    // The list and the table stay siblings although their items and cell leave out end tags.
    EXPECT_EQ(nodes.size(), 2u);
}

}  // namespace
}  // namespace platform::web
