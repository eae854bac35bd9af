// What a change restyles, and what a style pass's matching costs: the work a page's script or
// sheet can make the style computer do, counted in elements and matcher steps.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleComputerFixture.h"

namespace platform::web::style::style_computer_test {
namespace {

TEST_F(StyleComputerTest, ChangesRestyleOnlyWhatTheRulesCanAffect) {
    useSheet(R"css(
        .a { color: red }
        .b .c { color: blue }
        .s + div { color: green }
        #i { color: red }
        [data-x] { color: red }
        li:first-child { margin-top: 1px }
    )css");
    // body > div.list > 40 x (div > span.c)
    dom::Node* list = add(body, "div", {{"class", "list"}});
    std::vector<dom::Node*> items;
    for (int i = 0; i < 40; ++i) {
        items.push_back(add(list, "div"));
        add(items.back(), "span", {{"class", "c"}});
    }
    dom::Node* item = items[10];
    struct Case {
        const char* change;
        std::function<void()> apply;
        size_t restyled;
    };
    const Case cases[] = {
        {"a class no rule names", [&] { document.setAttribute(item, "class", "z"); }, 0},
        {"a named class: the item, and its child for the inherited colour",
         [&] { document.setAttribute(item, "class", "z a"); }, 2},
        {"the same classes reordered", [&] { document.setAttribute(item, "class", "a z"); }, 0},
        {"a class on the left of a descendant combinator: the subtree",
         [&] { document.setAttribute(item, "class", "a z b"); }, 2},
        {"a class before a sibling combinator: the following siblings and their subtrees",
         [&] { document.setAttribute(item, "class", "a z b s"); }, 29 * 2},
        // The item is red through .a already: its children keep their colour.
        {"an id a rule names", [&] { document.setAttribute(item, "id", "i"); }, 1},
        {"an id no rule names", [&] { document.setAttribute(items[11], "id", "j"); }, 0},
        {"an attribute a rule names", [&] { document.setAttribute(items[12], "data-x", ""); }, 2},
        {"an attribute no rule names", [&] { document.setAttribute(items[12], "data-y", ""); }, 0},
        {"a style attribute changing an inherited property",
         [&] { document.setAttribute(items[13], "style", "color: rgb(1, 2, 3)"); }, 2},
        {"a style attribute changing a property that is not inherited",
         [&] { document.setAttribute(items[14], "style", "width: 10px"); }, 1},
        {"an inserted subtree", [&] { add(add(items[15], "p"), "b"); }, 2},
        // "+" reads the previous sibling: the list's divs (not their spans) restyle.
        {"a removed subtree", [&] { document.remove(items[16]); }, 39},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restyledBy(c.apply), c.restyled) << c.change;
    EXPECT_EQ(value(item, "color"), "rgb(255, 0, 0)");
    EXPECT_EQ(value(items[13]->firstChild(), "color"), "rgb(1, 2, 3)");

    // Structural pseudo-classes: an insertion at the front restyles the list's children.
    dom::Node* ul = add(body, "ul");
    dom::Node* first = add(ul, "li");
    add(ul, "li");
    EXPECT_EQ(value(first, "margin-top"), "1px");
    dom::Node* newFirst = document.createNode(nextId++, dom::Node::Type::Element, "li");
    EXPECT_EQ(restyledBy([&] { document.insertBefore(ul, newFirst, first); }), 3u);
    EXPECT_EQ(value(first, "margin-top"), "0px");
    EXPECT_EQ(value(newFirst, "margin-top"), "1px");
}

// A class on the left of a descendant combinator restyles every level below it, not only the
// children: elements the rule names further down take its values though nothing they inherit
// changed.
TEST_F(StyleComputerTest, ADescendantRuleReachesEveryLevelBelowTheChange) {
    useSheet(".go .deep { margin-left: 10px } .go .deeper { margin-left: 20px }");
    dom::Node* deep = add(add(body, "div"), "div", {{"class", "deep"}});
    dom::Node* deeper = add(add(add(deep, "p"), "span"), "b", {{"class", "deeper"}});
    EXPECT_EQ(value(deep, "margin-left"), "0px");
    document.setAttribute(body, "class", "go");
    EXPECT_EQ(value(deep, "margin-left"), "10px");
    EXPECT_EQ(value(deeper, "margin-left"), "20px");
    document.setAttribute(body, "class", "");
    EXPECT_EQ(value(deeper, "margin-left"), "0px");
}

// A name left of a descendant combinator restyles, below its element, only what the rules'
// subjects can match (their id, class or type); a subject that names none of these, or one
// inside :is(), restyles all of it, and so does a subtree too large to look through.
TEST_F(StyleComputerTest, ADescendantRuleRestylesOnlyWhatItsSubjectCanMatch) {
    useSheet(R"css(
        .go .title { color: rgb(1, 2, 3) }
        #hero .price { margin-left: 2px }
        [data-open] h2 { margin-left: 3px }
        .on * { margin-top: 1px }
        .wrap :is(.title) { margin-top: 2px }
        .big .needle { margin-top: 3px }
        .paint clipPath { margin-left: 4px }
    )css");
    // card > (div > (h2.title, p.price, p, div > (span, span)), ul > (li, li, li)): 11 below.
    dom::Node* card = add(body, "div");
    dom::Node* inner = add(card, "div");
    dom::Node* title = add(inner, "h2", {{"class", "title"}});
    dom::Node* price = add(inner, "p", {{"class", "price"}});
    add(inner, "p");
    dom::Node* more = add(inner, "div");
    add(more, "span");
    add(more, "span");
    dom::Node* list = add(card, "ul");
    for (int i = 0; i < 3; ++i)
        add(list, "li");
    dom::Node* big = add(body, "div");
    for (int i = 0; i < 5000; ++i)
        add(big, "span");
    dom::Node* needle = add(big, "b", {{"class", "needle"}});
    dom::Node* clip = add(add(body, "svg"), "clipPath");
    struct Case {
        const char* change;
        std::function<void()> apply;
        size_t restyled;
    };
    const Case cases[] = {
        {"a class: the card and its title", [&] { document.setAttribute(card, "class", "go"); }, 2},
        {"an id: the card and its price", [&] { document.setAttribute(card, "id", "hero"); }, 2},
        {"an attribute: the card and its heading",
         [&] { document.setAttribute(card, "data-open", ""); }, 2},
        {"a class before a universal subject: all below",
         [&] { document.setAttribute(card, "class", "go on"); }, 12},
        {"a class before :is(): all below",
         [&] { document.setAttribute(card, "class", "go on wrap"); }, 12},
        {"a subtree too large to look through: all of it",
         [&] { document.setAttribute(big, "class", "big"); }, 5002},
        {"a type with capitals, as an SVG element's",
         [&] { document.setAttribute(clip->parentElement(), "class", "paint"); }, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restyledBy(c.apply), c.restyled) << c.change;
    EXPECT_EQ(value(title, "color"), "rgb(1, 2, 3)");
    EXPECT_EQ(value(title, "margin-left"), "3px");
    EXPECT_EQ(value(title, "margin-top"), "2px");
    EXPECT_EQ(value(price, "margin-left"), "2px");
    EXPECT_EQ(value(needle, "margin-top"), "3px");
    EXPECT_EQ(value(clip, "margin-left"), "4px");
    document.setAttribute(card, "class", "");
    EXPECT_EQ(value(title, "color"), "rgb(0, 0, 0)");
}

TEST_F(StyleComputerTest, HasRestylesAboveTheChange) {
    useSheet(R"css(
        .card:has(.selected) { color: rgb(0, 0, 1) }
        .card:has(.added) { margin-top: 2px }
        .card:has([data-on]) { padding-left: 3px }
    )css");
    dom::Node* card = add(body, "div", {{"class", "card"}});
    dom::Node* list = add(card, "ul");
    dom::Node* item = add(list, "li");
    EXPECT_EQ(value(card, "color"), "rgb(0, 0, 0)");
    document.setAttribute(item, "class", "selected");
    EXPECT_EQ(value(card, "color"), "rgb(0, 0, 1)");
    EXPECT_EQ(value(card, "margin-top"), "0px");
    add(list, "li", {{"class", "added"}});
    EXPECT_EQ(value(card, "margin-top"), "2px");
    document.setAttribute(item, "data-on", "");
    EXPECT_EQ(value(card, "padding-left"), "3px");
}

// Rules whose selectors need a name on the subject's ancestors are passed over when no
// ancestor carries it; only a compound left of a descendant or child combinator is an ancestor
// (one left of a sibling combinator is a sibling of one).
TEST_F(StyleComputerTest, RulesNeedingAnAncestorNameNoneCarriesAreNotTried) {
    // body > div#outer.Card.a > section > (p.sib, div.b > span.subject)
    dom::Node* outer = add(body, "div", {{"id", "outer"}, {"class", "Card a"}});
    dom::Node* section = add(outer, "section");
    add(section, "p", {{"class", "sib"}});
    dom::Node* subject = add(add(section, "div", {{"class", "b"}}), "span", {{"class", "subject"}});
    struct Case {
        const char* selector;
        bool matches;
    } cases[] = {
        {".a .subject", true},
        {".card .subject", false},  // classes keep their case outside quirks mode
        {"#outer > section > .b > .subject", true},
        {".sib + .b .subject", true},
        {".sib .subject", false},
        {"section .sib ~ .b > .subject", true},
        {"DIV SECTION SPAN", true},
        {".a .missing .subject", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        useSheet(std::string(c.selector) + " { margin-left: 5px }");
        EXPECT_EQ(value(subject, "margin-left"), c.matches ? "5px" : "0px");
    }

    // Three hundred card rules, one of whose names an ancestor carries: the others cost the
    // matcher nothing; a class given deep in the tree later is seen by the next pass.
    std::string sheet;
    for (int i = 0; i < 300; ++i)
        sheet +=
            ".v" + std::to_string(i) + " .subject { margin-top: " + std::to_string(i) + "px }\n";
    useSheet(sheet);
    document.setAttribute(section, "class", "v7");
    EXPECT_EQ(value(subject, "margin-top"), "7px");
    EXPECT_LT(computer.lastPassMatchStats().steps, 300u);
    document.setAttribute(section, "class", "v299");
    EXPECT_EQ(value(subject, "margin-top"), "299px");
}

// A change a :has() reads restyles the elements holding that :has() (and what their rules
// reach), not the whole document; a subtree already marked does not hide it.
TEST_F(StyleComputerTest, HasChangesRestyleTheElementsHoldingTheHas) {
    useSheet(".card:has(.selected) { color: rgb(0, 0, 1) }");
    std::vector<dom::Node*> cards;
    std::vector<dom::Node*> items;
    for (int i = 0; i < 10; ++i) {
        cards.push_back(add(body, "div", {{"class", "card"}}));
        items.push_back(add(add(cards.back(), "ul"), "li"));
    }
    // The ten cards, the changed item, and card 3's list for the inherited colour.
    EXPECT_EQ(restyledBy([&] { document.setAttribute(items[3], "class", "selected"); }), 12u);
    EXPECT_EQ(value(cards[3], "color"), "rgb(0, 0, 1)");
    EXPECT_EQ(value(cards[4], "color"), "rgb(0, 0, 0)");

    useSheet(R"css(
        .card:has(img) + .card { margin-top: 2px }
        .open .x { padding-top: 1px }
        .outer:has(video) { padding-left: 3px }
    )css");
    // An insertion: the cards holding the :has(), and for the "+" each card's following
    // siblings with all below them (what comes after a sibling combinator may reach down): at
    // most the cards with their lists and items and the new image, less the first card's list
    // and item.
    dom::Node* image = nullptr;
    size_t restyled = restyledBy([&] { image = add(items[5], "img"); });
    EXPECT_LE(restyled, 10u * 3 + 1 - 2);
    EXPECT_EQ(value(cards[6], "margin-top"), "2px");
    EXPECT_EQ(value(cards[5], "margin-top"), "0px");
    restyledBy([&] { document.remove(image); });
    EXPECT_EQ(value(cards[6], "margin-top"), "0px");

    // The wrapper's subtree is marked by its class before the video goes in.
    dom::Node* outer = add(body, "div", {{"class", "outer"}});
    dom::Node* wrap = add(outer, "div");
    EXPECT_EQ(value(outer, "padding-left"), "0px");
    document.setAttribute(wrap, "class", "open");
    add(wrap, "video");
    EXPECT_EQ(value(outer, "padding-left"), "3px");
}

// The nested blocks of a hostile ad page, <div><div class=nK><p></p><div>... one block a level,
// under 256 rules div:has(.nK) for the even K: a pass's work grows with the page, not with its
// square. (Searched afresh from each block once the matcher could remember no more answers,
// each rule's walks grew with the square of the depth.)
TEST_F(StyleComputerTest, HasRulesOverNestedBlocksCostWorkInProportionToThePage) {
    constexpr int kRules = 256;
    std::string css;
    for (int k = 0; k < kRules; ++k)
        css += "div:has(.n" + std::to_string(2 * k) + ") { z-index: 1 }\n";
    useSheet(css);
    struct Pass {
        size_t steps;
        size_t bits;
    };
    auto style = [&](int blocks) {
        dom::Node* page = add(body, "main");
        std::vector<dom::Node*> wrappers, classed;
        dom::Node* parent = page;
        for (int k = 0; k < blocks; ++k) {
            wrappers.push_back(add(parent, "div"));
            classed.push_back(add(wrappers.back(), "div",
                                  {{"class", std::string("n").append(std::to_string(k))}}));
            add(classed.back(), "p");
            parent = classed.back();
        }
        computer.updateStyle();
        const SelectorMatchStats& stats = computer.lastPassMatchStats();
        EXPECT_FALSE(stats.exhausted);
        Pass pass{stats.steps, stats.hasAnswerBits};
        // A block's wrapper holds its own .nK and those below, its classed div those below:
        // the last even K (blocks is even) is blocks - 2.
        for (int k : {0, 1, blocks - 3, blocks - 2, blocks - 1}) {
            EXPECT_EQ(value(wrappers[k], "z-index"), k <= blocks - 2 ? "1" : "auto") << k;
            EXPECT_EQ(value(classed[k], "z-index"), k <= blocks - 3 ? "1" : "auto") << k;
        }
        document.remove(page);
        return pass;
    };
    Pass small = style(200);
    Pass large = style(400);
    // Twice the blocks, about twice the steps (the user agent's rules' included).
    EXPECT_LE(large.steps, small.steps * 5 / 2);
    // Each rule walks the page once and answers each div from what it kept: a few steps an
    // element for each rule (about 4).
    size_t elements = 3 * 400 + 1;
    EXPECT_LE(large.steps, kRules * elements * 5);
    // Two bits an element for each rule.
    EXPECT_LE(large.bits, kRules * (2 * elements + 64));
}

// One matcher for a whole styling pass: each :nth-child position comes from its previous
// sibling's, so a long list is counted once (counted afresh, styling it would take a time
// growing with the square of its length, which shows as this test's time-out).
TEST_F(StyleComputerTest, LongListsAreCountedOncePerPass) {
    useSheet(R"css(
        li:nth-child(3n+1) { margin-top: 1px }
        li:nth-last-child(2) { margin-top: 2px }
    )css");
    constexpr int kCount = 20'000;
    dom::Node* list = add(body, "ul");
    std::vector<dom::Node*> items;
    for (int i = 0; i < kCount; ++i)
        items.push_back(add(list, "li"));
    computer.updateStyle();
    EXPECT_EQ(value(items[0], "margin-top"), "1px");
    EXPECT_EQ(value(items[1], "margin-top"), "0px");
    EXPECT_EQ(value(items[kCount - 2], "margin-top"), "2px");
    EXPECT_EQ(value(items[kCount - 1], "margin-top"), "0px");
    EXPECT_EQ(value(items[kCount - 3], "margin-top"), "0px");
    EXPECT_EQ(value(items[kCount - 5], "margin-top"), "1px");
    // A change in between: what is remembered of the pass before is gone.
    document.remove(items[0]);
    EXPECT_EQ(value(items[1], "margin-top"), "1px");
    EXPECT_EQ(value(items[3], "margin-top"), "0px");
    EXPECT_EQ(value(items[4], "margin-top"), "1px");
}

// Eight :nth-child rules over 20,000 items: the list is indexed once for the pass, whatever
// the number of rules.
TEST_F(StyleComputerTest, ManyNthRulesIndexTheListOncePerPass) {
    std::string css;
    for (int n = 2; n < 10; ++n)
        css += "li:nth-child(" + std::to_string(n) + "n) { z-index: " + std::to_string(n) + " }\n";
    useSheet(css);
    constexpr size_t kCount = 20'000;
    dom::Node* list = add(body, "ul");
    std::vector<dom::Node*> items;
    for (size_t i = 0; i < kCount; ++i)
        items.push_back(add(list, "li"));
    computer.updateStyle();
    // The last rule that matches wins: the largest n dividing the position, below 10.
    for (size_t i : {size_t{0}, size_t{1}, size_t{5}, size_t{8}, size_t{34}, kCount - 1}) {
        int winner = 0;
        for (int n = 2; n < 10; ++n)
            if ((i + 1) % n == 0) winner = n;
        EXPECT_EQ(value(items[i], "z-index"), winner ? std::to_string(winner) : "auto") << i;
    }
    const SelectorMatchStats& stats = computer.lastPassMatchStats();
    EXPECT_EQ(stats.siblingsIndexed, kCount);
    // A few hundred steps an item for all the rules tried on it (the user agent's too);
    // counted afresh per rule, the positions alone would take hundreds of millions.
    EXPECT_LE(stats.steps, kCount * 400);
    EXPECT_FALSE(stats.exhausted);
}

// A sheet added beside the page's keeps the styles its rules do not reach: the elements
// sharing one find it again as it was (no damage to lay out or paint). A sheet changed in
// place is not taken for the same: its blocks keep their addresses, their declarations do not.
TEST_F(StyleComputerTest, AnAddedSheetKeepsTheStylesItDoesNotReach) {
    auto sheet = useSheet(".a { color: red }");
    std::vector<dom::Node*> shared;
    for (int i = 0; i < 3; ++i)
        shared.push_back(add(body, "div", {{"class", "a"}}));
    dom::Node* p = add(body, "p");
    computer.updateStyle();
    computer.takeDamage();
    const ComputedStyle* before = computer.computedStyle(*shared[2]);

    computer.setAuthorStyleSheets(
        {sheet, StyleSheet::create("q { color: blue }", "https://ad.test/")});
    computer.updateStyle();
    EXPECT_EQ(computer.computedStyle(*shared[2]), before);
    EXPECT_EQ(computer.takeDamage(), StyleDamage::None);

    computer.setAuthorStyleSheets(
        {sheet, StyleSheet::create("p { color: blue }", "https://ad.test/")});
    EXPECT_EQ(value(p, "color"), "rgb(0, 0, 255)");
    EXPECT_EQ(value(shared[1], "color"), "rgb(255, 0, 0)");

    auto& rule = static_cast<StyleRule&>(*sheet->cssRules()[0]);
    rule.style().setProperty("color", "green");
    for (dom::Node* div : shared)
        EXPECT_EQ(value(div, "color"), "rgb(0, 128, 0)");
    computer.setAuthorStyleSheets({StyleSheet::create(".a { color: blue }", "https://ad.test/")});
    for (dom::Node* div : shared)
        EXPECT_EQ(value(div, "color"), "rgb(0, 0, 255)");
}

// Nothing has been built from a new computer's styles: its first pass damages the box tree even
// where the nodes keep equal styles from an earlier computer, and its next passes only what
// changed.
TEST_F(StyleComputerTest, ANewComputersFirstPassBuildsTheTree) {
    useSheet("p { color: red }");
    dom::Node* p = add(body, "p");
    computer.updateStyle();
    computer.takeDamage();

    StyleComputer second(document);
    document.setObserver([&](const dom::Mutation& m) { second.mutated(m); });
    second.setViewport({800, 600, 1});
    second.setAuthorStyleSheets({StyleSheet::create("p { color: red }", "https://ad.test/")});
    second.updateStyle();
    EXPECT_EQ(second.takeDamage(), StyleDamage::Tree);
    second.updateStyle();
    EXPECT_EQ(second.takeDamage(), StyleDamage::None);
    document.setAttribute(p, "style", "color: blue");
    second.updateStyle();
    EXPECT_EQ(second.takeDamage(), StyleDamage::Paint);
    document.setObserver({});
}

}  // namespace
}  // namespace platform::web::style::style_computer_test
