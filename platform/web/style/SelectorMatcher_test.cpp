#include "platform/web/style/SelectorMatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace platform::web::style::selector_matcher_test {
namespace {

using dom::Node;
using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

class SelectorMatcherTest : public ::testing::Test {
  protected:
    Node* element(Node* parent, std::string_view name, Attributes attributes = {}) {
        Node* node = document_.createNode(nextId_++, Node::Type::Element, name);
        for (const auto& [key, value] : attributes)
            document_.setAttribute(node, key, value);
        if (parent) document_.insertBefore(parent, node, nullptr);
        return node;
    }

    Node* text(Node* parent, std::string_view data, Node::Type type = Node::Type::Text) {
        Node* node = document_.createNode(nextId_++, type, data);
        document_.insertBefore(parent, node, nullptr);
        return node;
    }

    // The id attributes of the elements under `scope` (the document by default) that match,
    // in tree order, or "invalid".
    std::string matching(std::string_view selector, const Node* scope = nullptr) {
        std::optional<SelectorList> list = parseSelectorList(selector);
        if (!list) return "invalid";
        std::string out;
        for (const Node* node : querySelectorAll(*list, scope ? *scope : document_.root())) {
            if (!out.empty()) out += ' ';
            out += node->idAttribute();
        }
        return out;
    }

    // <html id=html>
    //   <head id=head></head>
    //   <body id=body>
    //     <div id=d1 class="box main" data-x="Hello World" lang="en-US">
    //       <p id=p1 class=a>text</p> <p id=p2 class="a b"></p> <span id=s1></span> <p id=p3>
    //     </div>
    //     <ul id=list> <li id=li1 class=x> li2.y li3.x li4.x li5.y </ul>
    //     <a id=link href=x></a> <a id=anchor></a>
    //     <form id=f>
    //       <input id=cb type=checkbox checked> <input id=rb type=RADIO>
    //       <input id=txt type=text checked disabled>
    //       <select id=sel><option id=o1 selected><option id=o2 disabled></select>
    //       <button id=btn disabled></button>
    //     </form>
    //     <div id=d2><!-- only a comment --></div> <div id=d3> </div>
    //   </body>
    // </html>
    void buildPage() {
        Node* html = element(&document_.root(), "html", {{"id", "html"}});
        element(html, "head", {{"id", "head"}});
        Node* body = element(html, "body", {{"id", "body"}});
        Node* d1 = element(
            body, "div",
            {{"id", "d1"}, {"class", "box main"}, {"data-x", "Hello World"}, {"lang", "en-US"}});
        text(element(d1, "p", {{"id", "p1"}, {"class", "a"}}), "text");
        text(d1, " ");
        element(d1, "p", {{"id", "p2"}, {"class", "a b"}});
        element(d1, "span", {{"id", "s1"}});
        element(d1, "p", {{"id", "p3"}});
        Node* list = element(body, "ul", {{"id", "list"}});
        element(list, "li", {{"id", "li1"}, {"class", "x"}});
        element(list, "li", {{"id", "li2"}, {"class", "y"}});
        element(list, "li", {{"id", "li3"}, {"class", "x"}});
        element(list, "li", {{"id", "li4"}, {"class", "x"}});
        element(list, "li", {{"id", "li5"}, {"class", "y"}});
        element(body, "a", {{"id", "link"}, {"href", "x"}});
        element(body, "a", {{"id", "anchor"}});
        Node* form = element(body, "form", {{"id", "f"}});
        element(form, "input", {{"id", "cb"}, {"type", "checkbox"}, {"checked", ""}});
        element(form, "input", {{"id", "rb"}, {"type", "RADIO"}});
        element(form, "input",
                {{"id", "txt"}, {"type", "text"}, {"checked", ""}, {"disabled", ""}});
        Node* select = element(form, "select", {{"id", "sel"}});
        element(select, "option", {{"id", "o1"}, {"selected", ""}});
        element(select, "option", {{"id", "o2"}, {"disabled", ""}});
        element(form, "button", {{"id", "btn"}, {"disabled", ""}});
        text(element(body, "div", {{"id", "d2"}}), " only a comment ", Node::Type::Comment);
        text(element(body, "div", {{"id", "d3"}}), " ");
    }

    // <div id=ce contenteditable>
    //   <p id=cep></p> <p id=cef contenteditable=false><b id=cefb></b></p>
    //   <p id=cex contenteditable=bogus></p>
    // </div>
    // <custom-el id=cust></custom-el>
    // <form id=f>
    //   <input id=it> <input id=ireq type=email required> <input id=idis disabled>
    //   <input id=iro readonly> <input id=idate type=date> <input id=irange type=range required>
    //   <input id=ich type=checkbox checked> <input id=ihid type=hidden required>
    //   <input id=isub type=submit> <input id=iph placeholder=x>
    //   <input id=iphv placeholder=x value=v> <input id=iphc type=checkbox placeholder=x>
    //   <textarea id=ta placeholder=x></textarea> <textarea id=tat placeholder=x>t</textarea>
    //   <textarea id=tar readonly></textarea>
    //   <select id=sel required>
    //     <option id=o1>a</option> <optgroup id=og disabled><option id=o2 selected>b</optgroup>
    //   </select>
    //   <button id=b1></button> <button id=b2 type=button></button>
    //   <fieldset id=fs disabled><legend id=lg><input id=inleg></legend><input id=infs></fieldset>
    // </form>
    // <button id=b3></button>
    // <form id=f2><button id=b4 type=reset></button><input id=iimg type=image><button id=b5></form>
    void buildFormsPage() {
        Node* body = element(element(&document_.root(), "html"), "body");
        Node* ce = element(body, "div", {{"id", "ce"}, {"contenteditable", ""}});
        element(ce, "p", {{"id", "cep"}});
        element(element(ce, "p", {{"id", "cef"}, {"contenteditable", "false"}}), "b",
                {{"id", "cefb"}});
        element(ce, "p", {{"id", "cex"}, {"contenteditable", "bogus"}});
        element(body, "custom-el", {{"id", "cust"}});
        Node* form = element(body, "form", {{"id", "f"}});
        element(form, "input", {{"id", "it"}});
        element(form, "input", {{"id", "ireq"}, {"type", "email"}, {"required", ""}});
        element(form, "input", {{"id", "idis"}, {"disabled", ""}});
        element(form, "input", {{"id", "iro"}, {"readonly", ""}});
        element(form, "input", {{"id", "idate"}, {"type", "date"}});
        element(form, "input", {{"id", "irange"}, {"type", "range"}, {"required", ""}});
        element(form, "input", {{"id", "ich"}, {"type", "checkbox"}, {"checked", ""}});
        element(form, "input", {{"id", "ihid"}, {"type", "hidden"}, {"required", ""}});
        element(form, "input", {{"id", "isub"}, {"type", "submit"}});
        element(form, "input", {{"id", "iph"}, {"placeholder", "x"}});
        element(form, "input", {{"id", "iphv"}, {"placeholder", "x"}, {"value", "v"}});
        element(form, "input", {{"id", "iphc"}, {"type", "checkbox"}, {"placeholder", "x"}});
        element(form, "textarea", {{"id", "ta"}, {"placeholder", "x"}});
        text(element(form, "textarea", {{"id", "tat"}, {"placeholder", "x"}}), "t");
        element(form, "textarea", {{"id", "tar"}, {"readonly", ""}});
        Node* select = element(form, "select", {{"id", "sel"}, {"required", ""}});
        text(element(select, "option", {{"id", "o1"}}), "a");
        Node* group = element(select, "optgroup", {{"id", "og"}, {"disabled", ""}});
        text(element(group, "option", {{"id", "o2"}, {"selected", ""}}), "b");
        element(form, "button", {{"id", "b1"}});
        element(form, "button", {{"id", "b2"}, {"type", "button"}});
        Node* fieldset = element(form, "fieldset", {{"id", "fs"}, {"disabled", ""}});
        element(element(fieldset, "legend", {{"id", "lg"}}), "input", {{"id", "inleg"}});
        element(fieldset, "input", {{"id", "infs"}});
        element(body, "button", {{"id", "b3"}});
        Node* form2 = element(body, "form", {{"id", "f2"}});
        element(form2, "button", {{"id", "b4"}, {"type", "reset"}});
        element(form2, "input", {{"id", "iimg"}, {"type", "image"}});
        element(form2, "button", {{"id", "b5"}});
    }

    dom::Document document_;
    uint32_t nextId_ = 1;
};

struct MatchCase {
    const char* selector;
    const char* ids;
};

TEST_F(SelectorMatcherTest, MatchesTheElementsABrowserWould) {
    buildPage();
    const MatchCase cases[] = {
        // Types, classes, ids.
        {"p", "p1 p2 p3"},
        {"P", "p1 p2 p3"},
        {"*.a", "p1 p2"},
        {".a.b", "p2"},
        {"#s1", "s1"},
        {"p#s1", ""},
        // Combinators.
        {"div > p.a", "p1 p2"},
        {"#d1 span", "s1"},
        {"html p", "p1 p2 p3"},
        {"body > *", "d1 list link anchor f d2 d3"},
        {"head + body", "body"},
        {"p + span", "s1"},
        {"p + p", "p2"},
        {"p ~ p", "p2 p3"},
        {"span ~ p", "p3"},
        {"#p1 ~ *", "p2 s1 p3"},
        {"ul ~ a[href] + a", "anchor"},
        {"div div", ""},
        {"html > p", ""},
        // Attributes: names without case, values with it unless "i".
        {"[data-x]", "d1"},
        {"[DATA-X]", "d1"},
        {"[data-x='Hello World']", "d1"},
        {"[data-x='hello world']", ""},
        {"[data-x='hello world' i]", "d1"},
        {"[data-x~=World]", "d1"},
        {"[data-x~='o W']", ""},
        {"[data-x~='']", ""},
        {"[class~=b]", "p2"},
        {"[lang|=en]", "d1"},
        {"[lang|=en-US]", "d1"},
        {"[lang|=e]", ""},
        {"[data-x^=Hel]", "d1"},
        {"[data-x^='']", ""},
        {"[data-x$=rld]", "d1"},
        {"[data-x$=RLD]", ""},
        {"[data-x$=RLD i]", "d1"},
        {"[data-x*='o W']", "d1"},
        {"[data-x*='O w' i]", "d1"},
        {"[data-x*='']", ""},
        {"[type=radio i]", "rb"},
        // HTML compares the values of some attributes ("type", "lang"...) without case.
        {"[type=radio]", "rb"},
        {"[type=Radio s]", ""},
        {"[type^=RAD]", "rb"},
        {"[lang|=EN]", "d1"},
        {"[lang='en-us']", "d1"},
        {"[class~=A]", ""},
        // Tree-structural pseudo-classes.
        {":root", "html"},
        {":scope", "html"},
        {":only-child", "html"},
        {"li:first-child", "li1"},
        {"li:last-child", "li5"},
        {"li:nth-child(2n+1)", "li1 li3 li5"},
        {"li:nth-child(even)", "li2 li4"},
        {"li:nth-child(-n+2)", "li1 li2"},
        {"li:nth-child(n+4)", "li4 li5"},
        {"li:nth-child(0)", ""},
        {"li:nth-last-child(2)", "li4"},
        {"li:nth-child(2 of .x)", "li3"},
        {"li:nth-child(odd of .x)", "li1 li4"},
        {"li:nth-last-child(1 of .x)", "li4"},
        {":nth-child(1 of .y)", "li2"},
        {"#d1 > :first-of-type", "p1 s1"},
        {"#d1 > :last-of-type", "s1 p3"},
        {"#d1 > :only-of-type", "s1"},
        {"p:nth-of-type(2)", "p2"},
        {"p:nth-last-of-type(1)", "p3"},
        {"body > :nth-child(1)", "d1"},
        {"p:empty", "p2 p3"},
        {"div:empty", "d2"},
        // Logical pseudo-classes.
        {":is(#p1, #s1)", "p1 s1"},
        {":where(span, .b)", "p2 s1"},
        {"#d1 > :not(p)", "s1"},
        {"#d1 > :not(.a, span)", "p3"},
        {":is(div p)", "p1 p2 p3"},
        {"div :is(p + span)", "s1"},
        {":is(ul, #d1) > :is(.y, span)", "s1 li2 li5"},
        {":not(:not(.b))", "p2"},
        {"li:is(:unknown, .y)", "li2 li5"},
        // :has and its relative selectors.
        {":has(> p.b)", "d1"},
        {"div:has(+ ul)", "d1"},
        {"li:has(~ .y)", "li1 li2 li3 li4"},
        {":has(.a)", "html body d1"},
        {"ul:has(> li:nth-child(5))", "list"},
        {"body > :has(> :checked)", "f"},
        {":has(> :checked, + .zz)", "f sel"},
        {":has(~ a[href])", "d1 list"},
        {"li:has(+ .y):has(~ .x)", "li1"},
        {"#d1 :has(p)", ""},
        {"body:has(.a + .b)", "body"},
        {"body:has(> .box > .a)", "body"},
        {"body:has(> .a)", ""},
        {":has(#d1 ~ #f)", "html body"},
        {"ul:has(li ~ :nth-child(5 of li))", "list"},
        {":is(:has(#s1), :has(#p1))", "html body d1"},
        {":not(:has(*)):not(p, li, input, option)", "head s1 link anchor btn d2 d3"},
        // Linguistic pseudo-classes: the nearest lang, matched as a prefix ending at a "-".
        {":lang(en)", "d1 p1 p2 s1 p3"},
        {":lang(EN-us)", "d1 p1 p2 s1 p3"},
        {":lang(en-GB), :lang(e)", ""},
        {"li:dir(ltr)", "li1 li2 li3 li4 li5"},
        {":dir(rtl)", ""},
        // Links and forms.
        {":link", "link"},
        {":any-link", "link"},
        {"a:not(:link)", "anchor"},
        {":visited", ""},
        {":checked", "cb o1"},
        {":disabled", "txt o2 btn"},
        {"input:enabled", "cb rb"},
        {"form :enabled", "cb rb sel o1"},
        {":default", "cb o1 btn"},
        {"#f :read-only", "cb rb txt sel o1 o2 btn"},
        // No pointer, no focus; pseudo-elements are never elements.
        {":hover, :active, :focus, :focus-within, :focus-visible", ""},
        {"p::before, p::placeholder", ""},
        {"p:unknown", "invalid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matching(c.selector), c.ids) << c.selector;
}

// Form states read from attributes, as a browser shows a page nobody has touched; ids in the
// order of buildFormsPage.
TEST_F(SelectorMatcherTest, MatchesFormStatesFromAttributes) {
    buildFormsPage();
    const MatchCase cases[] = {
        {":required", "ireq sel"},
        {":optional",
         "it idis iro idate irange ich ihid isub iph iphv iphc ta tat tar b1 b2 inleg infs b3 b4 "
         "iimg b5"},
        // No constraint is checked: a browser also has the empty required "ireq" (and so its
        // form "f") :invalid.
        {":valid", "f it ireq idate irange ich isub iph iphv iphc ta tat sel b1 fs inleg b3 f2 b5"},
        {":invalid", ""},
        {":placeholder-shown", "iph ta"},
        {":read-write", "ce cep cex it ireq idate iph iphv ta tat inleg"},
        {"input:read-only", "idis iro irange ich ihid isub iphc infs iimg"},
        {":default", "ich isub o2 iimg"},
        {":disabled", "idis og o2 fs infs"},
        {":enabled",
         "it ireq iro idate irange ich ihid isub iph iphv iphc ta tat tar sel o1 b1 b2 inleg b3 "
         "b4 iimg b5"},
        {":checked", "ich o2"},
        {"body > :not(:defined)", "cust"},
        // A browser also has "idate" and "irange" :in-range.
        {":target, :indeterminate, :in-range, :out-of-range, :fullscreen, :modal, "
         ":picture-in-picture, :autofill, :-webkit-autofill",
         ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matching(c.selector), c.ids) << c.selector;
}

TEST_F(SelectorMatcherTest, ScopeIsTheElementAskedAbout) {
    buildPage();
    Node* d1 = document_.node(4);
    ASSERT_EQ(d1->idAttribute(), "d1");
    EXPECT_EQ(matching(":scope > p", d1), "p1 p2 p3");
    EXPECT_EQ(matching(":scope", d1), "");
    // Combinators may reach outside the scope, as DOM's querySelectorAll does.
    EXPECT_EQ(matching("body p.b", d1), "p2");

    Node* p1 = d1->firstElementChild();
    std::optional<SelectorList> box = parseSelectorList(".box");
    std::optional<SelectorList> scope = parseSelectorList(":scope");
    std::optional<SelectorList> list = parseSelectorList("ul");
    EXPECT_EQ(closest(*box, *p1), d1);
    EXPECT_EQ(closest(*scope, *p1), p1);
    EXPECT_EQ(closest(*list, *p1), nullptr);
    EXPECT_TRUE(matches(*scope, *p1, {p1}));

    EXPECT_EQ(querySelectorAll(*parseSelectorList("li"), document_.root(), 2).size(), 2u);
}

TEST_F(SelectorMatcherTest, MatchesOnlyThePseudoElementAskedFor) {
    buildPage();
    const Node& p1 = *document_.node(4)->firstElementChild();
    auto first = [](const char* text) { return parseSelectorList(text)->selectors[0]; };
    EXPECT_TRUE(matches(first("p::before"), p1, {nullptr, PseudoElement::Before}));
    EXPECT_TRUE(matches(first(".a:after"), p1, {nullptr, PseudoElement::After}));
    EXPECT_FALSE(matches(first("p::before"), p1, {nullptr, PseudoElement::After}));
    EXPECT_FALSE(matches(first("p::before"), p1));
    EXPECT_FALSE(matches(first("p"), p1, {nullptr, PseudoElement::Before}));
    EXPECT_TRUE(matches(first("p"), p1));
    EXPECT_FALSE(matches(first("p::placeholder"), p1, {nullptr, PseudoElement::Other}));
    // Text nodes are never matched.
    EXPECT_FALSE(matches(first("*"), *p1.firstChild()));
}

TEST_F(SelectorMatcherTest, MatchesOutsideTheDocument) {
    Node* div = element(nullptr, "div", {{"class", "z"}});
    Node* p = element(div, "p");
    auto first = [](const char* text) { return parseSelectorList(text)->selectors[0]; };
    EXPECT_TRUE(matches(first(".z > p:first-child:last-child"), *p));
    EXPECT_TRUE(matches(first("div:only-child"), *div));
    EXPECT_FALSE(matches(first(":root"), *div));
    EXPECT_FALSE(matches(first("body p"), *p));
}

// :dir() follows the dir attributes as HTML reads them; dir=auto and <bdi> take the direction of
// their text's first strong character.
TEST_F(SelectorMatcherTest, DirMatchesTheDirectionOfTheDirAttributes) {
    Node* root = element(nullptr, "div", {{"dir", "RTL"}});
    Node* inherits = element(root, "span", {{"dir", "sideways"}});
    Node* ltr = element(root, "span", {{"dir", "ltr"}});
    Node* below = element(ltr, "b");
    Node* autoArabic = element(ltr, "p", {{"dir", "auto"}});
    text(autoArabic, "\u0645\u0631\u062d\u0628\u0627 hello");
    Node* autoLatin = element(root, "p", {{"dir", " auto "}});
    text(autoLatin, "hello \u0645\u0631\u062d\u0628\u0627");
    Node* bdi = element(ltr, "bdi");
    text(element(bdi, "i"), "\u05e9\u05dc\u05d5\u05dd");
    Node* plain = element(nullptr, "p");
    auto first = [](const char* text) { return parseSelectorList(text)->selectors[0]; };
    const std::pair<const Node*, bool> cases[] = {{root, true},
                                                  {inherits, true},
                                                  {ltr, false},
                                                  {below, false},
                                                  {autoArabic, true},
                                                  {autoLatin, false},
                                                  {bdi->firstChild(), true},
                                                  {plain, false}};
    for (const auto& [node, rtl] : cases) {
        EXPECT_EQ(matches(first(":dir(rtl)"), *node), rtl) << node->localName();
        EXPECT_EQ(matches(first(":dir(ltr)"), *node), !rtl) << node->localName();
        EXPECT_FALSE(matches(first(":dir(auto)"), *node));
    }
}

// A relative selector's leftmost compound must stand below (or beside) the :has element
// itself: an ancestor matching it does not do.
TEST_F(SelectorMatcherTest, HasAnchorsItsRelativeSelectorsAtTheElement) {
    // <div class=x id=o><div id=anc><p class=z id=z></p></div></div>
    // <div id=s1></div><div id=s2><p class=q id=q></p></div>
    Node* o = element(&document_.root(), "div", {{"class", "x"}, {"id", "o"}});
    element(element(o, "div", {{"id", "anc"}}), "p", {{"class", "z"}, {"id", "z"}});
    element(&document_.root(), "div", {{"id", "s1"}});
    element(element(&document_.root(), "div", {{"id", "s2"}}), "p", {{"class", "q"}, {"id", "q"}});
    const MatchCase cases[] = {
        {"#anc:has(.x .z)", ""},          {"#o:has(.x .z)", ""},
        {"#o:has(> #anc .z)", "o"},       {"#o:has(div .z)", "o"},
        {"#anc:has(div .z)", ""},         {"#s1:has(+ div .q)", "s1"},
        {"#s1:has(~ * > .q)", "s1"},      {"#s1:has(.q)", ""},
        {"#s2:has(+ div)", ""},           {"#o:has(~ div > .q)", "o"},
        {"#o:has(+ div + div > p)", "o"}, {"#o:has(> * > *)", "o"},
        {"#o:has(> * > * > *)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matching(c.selector), c.ids) << c.selector;
}

// A walk whose caller's time is up ends where it is: `stop` is asked every few hundred
// elements, the walk ends at its first true with what was found before, and without it the
// walk finds everything.
TEST_F(SelectorMatcherTest, QueryWalkEndsWhenAskedToStop) {
    constexpr size_t kCount = 5000;
    Node* parent = element(&document_.root(), "div");
    for (size_t i = 0; i < kCount; ++i)
        element(parent, "p");
    auto list = parseSelectorList("p");
    ASSERT_TRUE(list);
    EXPECT_EQ(querySelectorAll(*list, document_.root()).size(), kCount);
    size_t asked = 0;
    const auto never = querySelectorAll(*list, document_.root(), SIZE_MAX, [&] {
        ++asked;
        return false;
    });
    EXPECT_EQ(never.size(), kCount);
    EXPECT_EQ(asked, (kCount + 1) / kQueryStopInterval);
    asked = 0;
    const auto stopped =
        querySelectorAll(*list, document_.root(), SIZE_MAX, [&] { return ++asked == 3; });
    EXPECT_EQ(asked, 3u);
    EXPECT_LT(stopped.size(), 3 * kQueryStopInterval);
    EXPECT_GE(stopped.size(), 3 * kQueryStopInterval - 2);
}

// querySelectorAll remembers :nth-* positions from one element to the next and within one
// match; whatever it remembers, the answers are those counted afresh.
TEST_F(SelectorMatcherTest, RememberedNthPositionsGiveTheCountedAnswers) {
    // Two lists of 60: <a> at every third place, the rest <b>; class x except at 4k+1.
    constexpr int kCount = 60;
    for (const char* list : {"one", "two"}) {
        Node* parent = element(&document_.root(), "div", {{"id", list}});
        for (int i = 0; i < kCount; ++i) {
            std::string id = std::string(list) + std::to_string(i);
            element(parent, i % 3 == 0 ? "a" : "b", {{"id", id}, {"class", i % 4 == 1 ? "" : "x"}});
        }
    }
    auto isA = [](int i) { return i % 3 == 0; };
    auto isX = [](int i) { return i % 4 != 1; };
    auto countWhere = [](int from, int to, auto test) {
        int count = 0;
        for (int j = from; j < to; ++j)
            count += test(j) ? 1 : 0;
        return count;
    };
    struct Case {
        const char* selector;
        std::function<bool(int)> matchesAt;
    };
    const Case cases[] = {
        {":nth-child(3n+1)", [](int i) { return (i + 1) % 3 == 1; }},
        {":nth-last-child(2n)", [](int i) { return (kCount - i) % 2 == 0; }},
        {"b:nth-of-type(2n+1)",
         [&](int i) {
             return !isA(i) && countWhere(0, i, [&](int j) { return !isA(j); }) % 2 == 0;
         }},
        {":nth-last-of-type(3)",
         [&](int i) {
             return countWhere(i + 1, kCount, [&](int j) { return isA(j) == isA(i); }) == 2;
         }},
        {":nth-child(2n of .x)", [&](int i) { return isX(i) && countWhere(0, i, isX) % 2 == 1; }},
        {":nth-child(odd) ~ :nth-child(3n)", [](int i) { return (i + 1) % 3 == 0 && i >= 1; }},
        {":nth-child(3n) ~ :nth-last-child(2n+1 of .x)",
         [&](int i) { return i >= 3 && isX(i) && countWhere(i + 1, kCount, isX) % 2 == 0; }},
        {":nth-child(2n+1 of :nth-child(odd))", [](int i) { return i % 4 == 0; }},
    };
    for (const auto& c : cases) {
        std::string expected;
        for (const char* list : {"one", "two"}) {
            for (int i = 0; i < kCount; ++i) {
                if (!c.matchesAt(i)) continue;
                if (!expected.empty()) expected += ' ';
                expected += std::string(list) + std::to_string(i);
            }
        }
        EXPECT_EQ(matching(std::string("div > ") + c.selector), expected) << c.selector;
    }
}

// A chain of elements, alternately <a> and <b>, `depth` deep; returns the innermost.
Node* buildChain(dom::Document& document, uint32_t& nextId, int depth) {
    Node* parent = &document.root();
    for (int i = 0; i < depth; ++i) {
        Node* node = document.createNode(nextId++, Node::Type::Element, i % 2 ? "b" : "a");
        document.insertBefore(parent, node, nullptr);
        parent = node;
    }
    return parent;
}

TEST_F(SelectorMatcherTest, FindsLongSubstringsInLongValues) {
    std::string value = repeated("ab", 5000) + "abc";
    Node* div = element(&document_.root(), "div", {{"data-v", value}});
    auto matchesText = [&](const std::string& text) {
        std::optional<SelectorList> list = parseSelectorList(text);
        return list && matches(*list, *div);
    };
    std::string pattern = repeated("ab", 20) + "abc";
    EXPECT_TRUE(matchesText("[data-v*='" + pattern + "']"));
    EXPECT_FALSE(matchesText("[data-v*='" + repeated("ab", 20) + "abd']"));
    EXPECT_FALSE(matchesText("[data-v*='" + repeated("AB", 20) + "ABC']"));
    EXPECT_TRUE(matchesText("[data-v*='" + repeated("AB", 20) + "ABC' i]"));
    EXPECT_TRUE(matchesText("[data-v*='bab' i]"));
    EXPECT_FALSE(matchesText("[data-v*='" + value + "a']"));
}

TEST_F(SelectorMatcherTest, LongChainsOnDeepTreesFinishFast) {
    Node* leaf = buildChain(document_, nextId_, 2000);
    ASSERT_EQ(leaf->localName(), "b");

    // Tried naively, each "a b" pair could be placed along the chain in a vast number of ways
    // before finding that no <c> sits above them all.
    auto hopeless = parseSelectorList("c " + repeated("a b ", 120));
    ASSERT_TRUE(hopeless);
    EXPECT_FALSE(matches(*hopeless, *leaf));
    auto mixed = parseSelectorList("c " + repeated("a > b ", 60) + repeated("a b ", 60));
    ASSERT_TRUE(mixed);
    EXPECT_FALSE(matches(*mixed, *leaf));
    auto found = parseSelectorList(repeated("a b ", 120));
    ASSERT_TRUE(found);
    EXPECT_TRUE(matches(*found, *leaf));
    EXPECT_EQ(querySelectorAll(*hopeless, document_.root()).size(), 0u);

    // :has from each element of the chain looks through the rest of it.
    auto count = [&](const char* selector) {
        return querySelectorAll(*parseSelectorList(selector), document_.root()).size();
    };
    EXPECT_EQ(count(":has(c)"), 0u);
    EXPECT_EQ(count(":has(a b)"), 1998u);
    EXPECT_EQ(count("a:has(> b > a)"), 999u);

    // :is nesting multiplies walks up the chain; the step bound stops it.
    std::string inner = "c b";
    for (int i = 0; i < kMaxSelectorNesting - 1; ++i)
        inner = ":is(" + inner + ") b";
    auto nestedWalks = parseSelectorList(":not(" + inner + ")");
    ASSERT_TRUE(nestedWalks);
    EXPECT_FALSE(matches(*nestedWalks, *leaf));
}

TEST_F(SelectorMatcherTest, LongSiblingChainsFinishFast) {
    Node* parent = element(&document_.root(), "div");
    Node* last = nullptr;
    for (int i = 0; i < 2000; ++i)
        last = element(parent, i % 2 ? "b" : "a");
    auto hopeless = parseSelectorList("c ~ " + repeated("a ~ b ~ ", 120) + "b");
    ASSERT_TRUE(hopeless);
    EXPECT_FALSE(matches(*hopeless, *last));
    auto found = parseSelectorList(repeated("a + b ~ ", 120) + "b:nth-child(2n of a, b)");
    ASSERT_TRUE(found);
    EXPECT_TRUE(matches(*found, *last));
}

// Walking a long list, each :nth-* position comes from the one before it (of its type, for
// :nth-of-type), and :has with a leading "+" looks only at the next sibling: counted afresh,
// or looking at every later sibling, each would take a time growing with the square of the
// list. These hostile-input tests assert answers, not times: a matcher gone quadratic or
// exponential shows as the test's time-out (style_bench times the ordinary cases).
TEST_F(SelectorMatcherTest, QueriesOverLongListsStayLinear) {
    constexpr size_t kCount = 20'000;
    // <li class=y> and <p class=x>, alternately.
    Node* parent = element(&document_.root(), "ul");
    for (size_t i = 0; i < kCount; ++i)
        element(parent, i % 2 ? "p" : "li", {{"class", i % 2 ? "x" : "y"}});
    for (const char* selector :
         {"ul > :nth-child(2n+1)", "ul > :nth-last-child(odd)", "ul > :nth-of-type(odd)",
          "ul > :nth-child(odd of .y, .x)", "ul > :has(+ .x)"}) {
        std::optional<SelectorList> list = parseSelectorList(selector);
        ASSERT_TRUE(list) << selector;
        EXPECT_EQ(querySelectorAll(*list, document_.root()).size(), kCount / 2) << selector;
    }
}

// Parses a selector the test knows to be valid.
ComplexSelector selectorOf(std::string_view text) {
    std::optional<SelectorList> list = parseSelectorList(text);
    EXPECT_TRUE(list && list->selectors.size() == 1) << text;
    return list ? list->selectors.front() : ComplexSelector{};
}

// Every element below `root`, in tree order.
std::vector<const Node*> elementsBelow(const Node& root) {
    std::vector<const Node*> out;
    for (const Node* node = root.firstElementChild(); node;) {
        out.push_back(node);
        if (const Node* child = node->firstElementChild()) {
            node = child;
            continue;
        }
        while (node != &root && !node->nextElementSibling())
            node = node->parent();
        node = node == &root ? nullptr : node->nextElementSibling();
    }
    return out;
}

// What one matcher keeps from question to question (positions, :has answers) never changes an
// answer: asked in tree order and in reverse (every subtree answered before the elements above
// it), it answers as a fresh match of each element, which searches.
TEST_F(SelectorMatcherTest, KeptPositionsAndHasAnswersGiveTheFreshAnswers) {
    // <section> of 70 children (<a> at every third place, the rest <b>; class n at 17 and 50,
    // class x at 4k+1), each of the first 40 holding a <p> (class n at 9, 20 and 33) holding
    // an <i>; a short <section> of four the same way.
    Node* root = element(&document_.root(), "main");
    for (int count : {70, 4}) {
        Node* section = element(root, "section");
        for (int i = 0; i < count; ++i) {
            std::string classes = i % 4 == 1 ? "x" : "";
            if (count > 4 && (i == 17 || i == 50)) classes += " n";
            Node* child = element(section, i % 3 == 0 ? "a" : "b", {{"class", classes}});
            if (i < 40)
                element(element(child, "p", {{"class", i == 9 || i == 20 || i == 33 ? "n" : ""}}),
                        "i");
        }
    }
    const char* selectors[] = {
        ":nth-child(3n+2)",
        ":nth-last-child(-n+40)",
        "b:nth-of-type(2n)",
        ":nth-last-of-type(5)",
        ":first-of-type",
        ":last-of-type",
        ":only-of-type",
        ":nth-child(odd of .x)",
        ":nth-last-child(2n of b)",
        ":has(~ .n)",
        ":has(~ * ~ .n)",
        ":has(~ b > .n)",
        ":has(~ .x .n)",
        ":has(+ b ~ .n)",
        ":has(.n)",
        ":has(.n > i)",
        ":has(a .n)",
        ":has(b + b .n)",
        "section > :has(p.n)",
        ":has(> p.n)",
        ":not(:has(~ .n)) + b",
        ":has(~ .n) ~ :nth-child(3n)",
        // Answered bottom up, with sibling combinators inside the relative selector.
        ":has(.x ~ .n)",
        ":has(.x + a > p)",
        ":has(> a ~ b.x)",
        ":has(> b + .n)",
        ":has(> * > p.n > i)",
        ":has(a ~ .n p)",
        ":has(:nth-child(3n) ~ .x .n)",
        ":has(b .n, > a + b)",
        "b:not(:has(> p)) ~ :has(i)",
    };
    std::vector<const Node*> all = elementsBelow(document_.root());
    for (const char* text : selectors) {
        ComplexSelector selector = selectorOf(text);
        std::vector<bool> fresh;
        for (const Node* node : all)
            fresh.push_back(matches(selector, *node));
        SelectorMatcher forward;
        SelectorMatcher backward;
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(forward.matches(selector, *all[i]), fresh[i]) << text << " at " << i;
            size_t j = all.size() - 1 - i;
            EXPECT_EQ(backward.matches(selector, *all[j]), fresh[j]) << text << " at " << j;
        }
    }
    // A few answers written out, so that the fresh ones are checked too.
    auto countOf = [&](const char* text) {
        return querySelectorAll(*parseSelectorList(text), document_.root()).size();
    };
    EXPECT_EQ(countOf("section > :has(~ .n)"), 50u);
    EXPECT_EQ(countOf("section > :has(~ * ~ .n)"), 49u);
    EXPECT_EQ(countOf("section > :has(.n)"), 3u);
    EXPECT_EQ(countOf("section :has(.n)"), 3u);
    EXPECT_EQ(countOf(":has(.n)"), 5u);  // html-less main, and the section
    EXPECT_EQ(countOf("section > b:only-of-type"), 0u);
    EXPECT_EQ(countOf("section > :only-of-type"), 0u);
    EXPECT_EQ(countOf("section > a:last-of-type"), 2u);
}

// Rules that repeat a :has() argument share what is kept of its answers (ids: section<i>).
TEST_F(SelectorMatcherTest, HasArgumentsWrittenAlikeShareTheirAnswers) {
    // Thirty sections: a <p class=a> over a <b class=b> in every third, with an <i> between
    // them in the next, nothing in the third.
    Node* root = element(&document_.root(), "main");
    for (int i = 0; i < 30; ++i) {
        Node* section = element(root, "section", {{"id", "section" + std::to_string(i)}});
        if (i % 3 == 2) continue;
        Node* p = element(section, "p", {{"class", "a"}});
        element(i % 3 ? element(p, "i") : p, "b", {{"class", "b"}});
    }
    EXPECT_EQ(matching("section:has(.a > .b)"),
              "section0 section3 section6 section9 section12 "
              "section15 section18 section21 section24 section27");
    std::vector<const Node*> all = elementsBelow(document_.root());
    auto askAll = [&](std::vector<const char*> texts) {
        std::vector<ComplexSelector> selectors;
        for (const char* text : texts)
            selectors.push_back(selectorOf(text));
        SelectorMatcher matcher;
        for (const Node* node : all)
            for (size_t i = 0; i < selectors.size(); ++i)
                EXPECT_EQ(matcher.matches(selectors[i], *node), matches(selectors[i], *node))
                    << texts[i] << " at " << node->localName();
        return matcher.stats().hasAnswerBits;
    };
    size_t twoArguments = askAll({":has(.a > .b)", ":has(.a .b)"});
    EXPECT_GT(twoArguments, 0u);
    EXPECT_EQ(askAll({":has(.a > .b)", "section:has(.a>.b)", ":not(p):has(.a > .b)", ":has(.a .b)",
                      ":has(.a  .b)"}),
              twoArguments);
}

// A walk that would take more than half the budget left gives way to the search, which stops
// at the first element found; what the walk finished is still answered from.
TEST_F(SelectorMatcherTest, HasWalksTooCostlyForTheBudgetGiveWayToTheSearch) {
    // 2,000 children whose long attribute each costs [x*=aab] some 1,800 characters, the
    // first of them matching: the walk (last child first) gives up long before reaching it.
    Node* root = element(&document_.root(), "div");
    element(root, "p", {{"x", repeated("a", 600) + "b"}});
    for (int i = 1; i < 2'000; ++i)
        element(root, "p", {{"x", repeated("a", 600)}});
    ComplexSelector selector = selectorOf(":has([x*=aab])");
    SelectorMatcher matcher;
    EXPECT_TRUE(matcher.matches(selector, *root));
    EXPECT_FALSE(matcher.stats().exhausted);
    EXPECT_LE(matcher.stats().steps, kMaxSelectorMatchSteps);
    // The last child was walked: its answer is kept. The second was not: it is searched.
    size_t reused = matcher.stats().hasAnswersReused;
    EXPECT_FALSE(matcher.matches(selector, *root->lastElementChild()));
    EXPECT_EQ(matcher.stats().hasAnswersReused, reused + 1);
    EXPECT_FALSE(matcher.matches(selector, *root->firstElementChild()->nextElementSibling()));
    EXPECT_EQ(matcher.stats().hasAnswersReused, reused + 1);
}

// The hostile sheets of ad pages cost work in proportion to the page, counted as steps (with
// the characters compared) and as what the matcher kept, not as time.
TEST_F(SelectorMatcherTest, HostileSheetsCostWorkInProportionToThePage) {
    // One 100 KB attribute of 20,000 words and 2,000 [x~=...] rules: split once, each rule
    // then looks its word up.
    {
        std::string value;
        for (int i = 0; i < 20'000; ++i)
            value += "w" + std::to_string(i) + (i % 7 ? " " : "\t");
        value = repeated(" ", 100'000 - std::min<size_t>(value.size(), 100'000)) + value;
        Node* div = element(&document_.root(), "div", {{"x", value}});
        SelectorMatcher matcher;
        size_t wanted = 0;
        int found = 0;
        for (int i = 0; i < 2'000; ++i) {
            std::string word = (i % 2 ? "w" : "W") + std::to_string(i * 17);
            std::string text = "[x~=" + word + (i % 4 == 2 ? " i]" : "]");
            wanted += word.size();
            found += matcher.matches(selectorOf(text), *div) ? 1 : 0;
        }
        // Found: the words below 20,000 written as they are, or asked case-insensitively.
        int expected = 0;
        for (int i = 0; i < 2'000; ++i)
            expected += (i % 2 == 1 || i % 4 == 2) && i * 17 < 20'000 ? 1 : 0;
        EXPECT_EQ(found, expected);
        EXPECT_LE(matcher.stats().characters, 2 * value.size() + wanted);
        EXPECT_LE(matcher.stats().steps, 2 * value.size() + wanted + 10 * 2'000);
        document_.remove(div);
    }
    // A long class list and one rule per class.
    {
        std::string classes;
        for (int i = 0; i < 5'000; ++i)
            classes += "c" + std::to_string(i) + " ";
        Node* div = element(&document_.root(), "div", {{"class", classes}});
        SelectorMatcher matcher;
        int found = 0;
        for (int i = 0; i < 5'000; i += 2)
            found += matcher.matches(selectorOf(".c" + std::to_string(i) + ".c" +
                                                std::to_string(i + 1) + ":not(.d)"),
                                     *div)
                         ? 1
                         : 0;
        EXPECT_EQ(found, 2'500);
        EXPECT_LE(matcher.stats().characters, 2 * classes.size());
        document_.remove(div);
    }
    // *= has no index: each rule scans the value, and the matcher's budget ends it.
    {
        Node* div = element(&document_.root(), "div", {{"x", repeated("a", 100'000)}});
        Node* later = element(&document_.root(), "div", {{"x", "ab"}});
        SelectorMatcher matcher;
        int found = 0;
        for (int i = 0; i < 1'000; ++i)
            found += matcher.matches(selectorOf("[x*=" + repeated("a", 31) + "b]"), *div) ? 1 : 0;
        EXPECT_EQ(found, 0);
        EXPECT_TRUE(matcher.stats().exhausted);
        EXPECT_LE(matcher.stats().steps, kMaxMatcherSteps + 64);
        // Past the budget, no more work and no more matches.
        EXPECT_FALSE(matcher.matches(selectorOf("[x*=ab]"), *later));
        EXPECT_TRUE(matches(selectorOf("[x*=ab]"), *later));
        document_.remove(div);
        document_.remove(later);
    }
}

// 20,000 items and eight :nth-child rules (more than any fixed number of remembered
// positions), and :has(~ ...) over 2,000 siblings: each list is indexed once.
TEST_F(SelectorMatcherTest, LongListsAreIndexedOncePerMatcher) {
    constexpr size_t kItems = 20'000;
    Node* list = element(&document_.root(), "ul");
    for (size_t i = 0; i < kItems; ++i)
        element(list, i % 3 ? "li" : "p");
    std::vector<ComplexSelector> rules;
    for (int n = 2; n < 10; ++n)
        rules.push_back(selectorOf("li:nth-child(" + std::to_string(n) + "n)"));
    rules.push_back(selectorOf("li:nth-last-of-type(3n+1)"));
    rules.push_back(selectorOf("p:last-of-type"));
    SelectorMatcher matcher;
    std::vector<size_t> counts(rules.size());
    for (const Node* item = list->firstElementChild(); item; item = item->nextElementSibling())
        for (size_t r = 0; r < rules.size(); ++r)
            counts[r] += matcher.matches(rules[r], *item) ? 1 : 0;
    for (int n = 2; n < 10; ++n) {
        size_t expected = 0;
        for (size_t i = n - 1; i < kItems; i += n)
            expected += i % 3 ? 1 : 0;
        EXPECT_EQ(counts[n - 2], expected) << n;
    }
    EXPECT_EQ(counts[8], (kItems * 2 / 3 + 2) / 3);
    EXPECT_EQ(counts[9], 1u);
    EXPECT_EQ(matcher.stats().siblingsIndexed, kItems);
    EXPECT_LE(matcher.stats().steps, kItems * rules.size() * 40);
    document_.remove(list);

    // 2,000 <div class=nK> and 256 :has(~ * ~ .nK) rules.
    constexpr int kDivs = 2'000;
    Node* parent = element(&document_.root(), "div");
    for (int i = 0; i < kDivs; ++i)
        element(parent, "div", {{"class", "n" + std::to_string(i * 7 % kDivs)}});
    SelectorMatcher hasMatcher;
    size_t matched = 0;
    constexpr int kRules = 256;
    std::vector<ComplexSelector> hasRules;
    for (int k = 0; k < kRules; ++k)
        hasRules.push_back(selectorOf("div:has(~ * ~ .n" + std::to_string(k * 13 % kDivs) + ")"));
    for (const Node* div = parent->firstElementChild(); div; div = div->nextElementSibling())
        for (const ComplexSelector& rule : hasRules)
            matched += hasMatcher.matches(rule, *div) ? 1 : 0;
    // .nK sits at the i with 7i = K (mod 2000): anchors before i - 1 match.
    size_t expected = 0;
    for (int k = 0; k < kRules; ++k)
        for (int i = 0; i < kDivs; ++i)
            if (i * 7 % kDivs == k * 13 % kDivs) expected += std::max(i - 1, 0);
    EXPECT_EQ(matched, expected);
    EXPECT_FALSE(hasMatcher.stats().exhausted);
    // Each rule searches the list a few times, not once per anchor.
    EXPECT_LE(hasMatcher.stats().steps, size_t{kRules} * kDivs * 12);
    EXPECT_GE(hasMatcher.stats().hasAnswersReused, size_t{kRules} * (kDivs - 4));
}

// In a quirks-mode document, ids and classes compare ASCII case-insensitively; attribute
// selectors on "class" and "id", and type selectors, are unchanged.
TEST_F(SelectorMatcherTest, QuirksModeIgnoresTheCaseOfIdsAndClasses) {
    Node* root = element(&document_.root(), "div", {{"id", "root"}});
    element(root, "p", {{"id", "Mixed"}, {"class", "One two"}});
    element(root, "p", {{"id", "other"}, {"class", "ONE"}});
    struct Case {
        const char* selector;
        const char* standards;
        const char* quirks;
    };
    const Case cases[] = {
        {"#mixed", "", "Mixed"},   {"#Mixed", "Mixed", "Mixed"},      {".one", "", "Mixed other"},
        {".TWO.one", "", "Mixed"}, {":is(.one) + p", "", "other"},    {"[class~=one]", "", ""},
        {"[id=mixed]", "", ""},    {"P.One", "Mixed", "Mixed other"},
    };
    for (bool quirks : {false, true}) {
        document_.setQuirksMode(quirks);
        for (const auto& c : cases)
            EXPECT_EQ(matching(c.selector), quirks ? c.quirks : c.standards)
                << c.selector << (quirks ? " (quirks)" : "");
    }
    document_.setQuirksMode(true);
    auto list = parseSelectorList(".ONE");
    ASSERT_TRUE(list);
    const Node* p = root->firstElementChild();
    EXPECT_TRUE(matches(*list, *p));
    EXPECT_EQ(closest(*list, *p), p);
}

}  // namespace
}  // namespace platform::web::style::selector_matcher_test
