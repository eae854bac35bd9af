/*
 * Checks the styles a StyleComputer gives to elements and pseudo-elements in a small document,
 * comparing serialized values with literal strings. A test attaches author sheets through the
 * fixture or the computer, adds nodes under the fixture's body, and reads a property back with
 * value(). Many tests then change a sheet, an attribute, the viewport or the host and read again
 * with no explicit restyle call, so the second read also proves that the stale style was dropped.
 * Where sharing matters, the ComputedStyle pointers themselves are compared. Tests with many
 * inputs keep them as rows of a local Case struct, and the text streamed after the expectation
 * tells which row failed.
 */
#include "platform/web/style/StyleComputer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/render/Image.h"
#include "platform/web/dom/DocumentHost.h"
#include "platform/web/layout/Box.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/StyleComputerFixture.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web::style::style_computer_test {
namespace {

// Each row sets up a conflict between two or more sources of one property and names the winner.
// For example, "#x#x.y" has two ids and a class, yet the style attribute still beats it, because
// inline declarations are ranked before specificity is looked at. In the "div, #x" row the element
// matches both selectors, and the rule competes with the id's specificity, so it beats ".y"
// although ".y" comes later.
TEST_F(StyleComputerTest, CascadeOrdersOriginsImportanceSpecificityAndAppearance) {
    struct Case {
        const char* name;
        const char* css;
        const char* tag;
        Attributes attributes;
        const char* property;
        const char* expected;
    };
    const Case cases[] = {
        {"author over user agent",
         "a { color: red }",
         "a",
         {{"href", "x"}},
         "color",
         "rgb(255, 0, 0)"},
        {"user agent where the author is silent",
         "",
         "a",
         {{"href", "x"}},
         "color",
         "rgb(0, 0, 238)"},
        {"user agent important over author",
         "input { display: block !important }",
         "input",
         {{"type", "HIDDEN"}},
         "display",
         "none"},
        {"author important over inline",
         "#x { color: red !important }",
         "div",
         {{"id", "x"}, {"style", "color: blue"}},
         "color",
         "rgb(255, 0, 0)"},
        {"inline important over author important",
         "#x { color: red !important }",
         "div",
         {{"id", "x"}, {"style", "color: blue !important"}},
         "color",
         "rgb(0, 0, 255)"},
        {"inline over any author specificity",
         "#x#x.y { color: red }",
         "div",
         {{"id", "x"}, {"class", "y"}, {"style", "color: blue"}},
         "color",
         "rgb(0, 0, 255)"},
        {"id over class over type",
         "#x { color: red } .y { color: green } div { color: blue }",
         "div",
         {{"id", "x"}, {"class", "y"}},
         "color",
         "rgb(255, 0, 0)"},
        {"later wins at equal specificity",
         ".y { color: red } .y { color: blue }",
         "div",
         {{"class", "y"}},
         "color",
         "rgb(0, 0, 255)"},
        {"a list's matching selectors count separately",
         "div, #x { color: red } .y { color: blue }",
         "div",
         {{"id", "x"}, {"class", "y"}},
         "color",
         "rgb(255, 0, 0)"},
        {"important beats specificity",
         "div { color: red !important } #x { color: blue }",
         "div",
         {{"id", "x"}},
         "color",
         "rgb(255, 0, 0)"},
        {"author over a presentational hint",
         "td { background-color: blue }",
         "td",
         {{"bgcolor", "red"}},
         "background-color",
         "rgb(0, 0, 255)"},
        {"a hint over the user agent", "", "div", {{"hidden", ""}}, "display", "none"},
        {"author over the hidden hint",
         "div { display: flex }",
         "div",
         {{"hidden", ""}},
         "display",
         "flex"},
        {"a shorthand and a longhand in order",
         "div { margin: 1px; margin-left: 5px }",
         "div",
         {},
         "margin-left",
         "5px"},
        {"a longhand then a shorthand",
         "div { margin-left: 5px; margin: 1px }",
         "div",
         {},
         "margin-left",
         "1px"},
        {"a disabled-media rule does not apply",
         "@media print { div { color: red } }",
         "div",
         {},
         "color",
         "rgb(0, 0, 0)"},
        {"@supports that holds applies",
         "@supports (display: flex) { div { color: red } }",
         "div",
         {},
         "color",
         "rgb(255, 0, 0)"},
    };
    // The rows share one document and one computer, so each pass must undo what it did: the sheet
    // is replaced and the element is removed.
    for (const auto& c : cases) {
        dom::Node* element = add(body, c.tag, c.attributes);
        // The sheet is attached after the element exists, so the element must be styled by rules
        // that arrive later. It also has to replace the previous row's sheet: the second row
        // expects the user agent's link blue, which the first row's red rule for "a" would
        // otherwise hide.
        useSheet(c.css);
        EXPECT_EQ(value(element, c.property), c.expected) << c.name;
        // Several rows use the id "x"; removing the element keeps the ids in the document unique
        // for the next row.
        document.remove(element);
    }
}

// The values differ per level so that a wrong source shows: the root's font is 20px, the box's
// 40px, and only the root has a border. A length resolved against the wrong element, or a border
// inherited by default, would give another number.
TEST_F(StyleComputerTest, InheritsFromTheParentAndTheRootFromInitialValues) {
    useSheet(R"css(
        html { color: rgb(1, 2, 3); font-size: 20px; border: 1px solid }
        body { margin: 0 }
        .box { border-top-width: inherit; font-size: 2em; width: 2rem }
        .kid { width: 1em; margin-top: inherit }
    )css");
    dom::Node* box = add(body, "div", {{"class", "box"}});
    dom::Node* kid = add(box, "p", {{"class", "kid"}});
    EXPECT_EQ(value(html, "color"), "rgb(1, 2, 3)");
    EXPECT_EQ(value(kid, "color"), "rgb(1, 2, 3)");     // inherited through two levels
    EXPECT_EQ(value(body, "border-top-width"), "0px");  // not inherited
    // The keyword copies the parent's computed value and does not search further up, so the root's
    // 1px border is not found through the body.
    EXPECT_EQ(value(box, "border-top-width"), "0px");   // "inherit" takes the body's
    // The em in font-size refers to the inherited size, not the element's own: 2 × 20px = 40px.
    EXPECT_EQ(value(box, "font-size"), "40px");
    EXPECT_EQ(value(box, "width"), "40px");  // rem: the root's 20px
    // The paragraph sets no font-size, so it inherits 40px, and 1em in another property is that
    // 40px.
    EXPECT_EQ(value(kid, "width"), "40px");
    EXPECT_EQ(value(kid, "margin-top"), "0px");  // p's 1em lost to inherit from the div
    EXPECT_EQ(value(html, "display"), "block");
    // An element out of the document has no style.
    dom::Node* loose = document.createNode(nextId++, dom::Node::Type::Element, "div");
    // The node is created but never inserted, so the caller gets a null pointer and must check for
    // it before reading a property.
    EXPECT_EQ(computer.computedStyle(*loose), nullptr);
}

// A var() that cannot be resolved takes its fallback if it has one. Without one the declaration is
// treated as unset, which for color means the parent's value. A value that resolves but has the
// wrong type, such as 10px for color, ends the same way.
TEST_F(StyleComputerTest, CustomPropertiesAndVarSubstitution) {
    // --a and --b form a cycle and both become invalid. --c only points into that cycle, so it
    // stays valid and uses its own fallback, rgb(0, 0, 9). --none is declared as initial, which
    // leaves it without a value, so references to it use their fallbacks too.
    useSheet(R"css(
        body { --main: rgb(0, 128, 0); --pad: 1px 2px; --len: 10px; --self: var(--self);
               --a: var(--b, red); --b: var(--a, blue); --c: var(--a, rgb(0, 0, 9));
               --none: initial }
        .use { color: var(--main); padding: var(--pad) }
        .fallback { color: var(--missing, rgb(1, 1, 1)) }
        .nested-fallback { color: var(--missing, var(--main)) }
        .wrong-type { color: var(--len) }
        .cycle { color: var(--a, rgb(2, 2, 2)) }
        .outside-cycle { color: var(--c) }
        .initial { color: var(--none, rgb(3, 3, 3)) }
        .override { --main: rgb(4, 4, 4) }
        .in-function { width: calc(var(--len) * 2) }
        .no-fallback { color: var(--missing) }
    )css");
    // The root gets a colour of its own so that "unset" can be told from "initial": an invalid
    // declaration must show the inherited rgb(9, 9, 9) and not black.
    document.setAttribute(html, "style", "color: rgb(9, 9, 9)");
    struct Case {
        const char* className;
        const char* property;
        const char* expected;
    };
    // In the padding row --pad expands to two tokens, "1px 2px", which are parsed as a shorthand
    // only after substitution: 1px for top and bottom, 2px for left and right.
    const Case cases[] = {
        {"use", "color", "rgb(0, 128, 0)"},
        {"use", "padding-left", "2px"},
        {"fallback", "color", "rgb(1, 1, 1)"},
        {"nested-fallback", "color", "rgb(0, 128, 0)"},
        // Invalid at computed-value time: unset, so the inherited colour.
        {"wrong-type", "color", "rgb(9, 9, 9)"},
        {"no-fallback", "color", "rgb(9, 9, 9)"},
        // --a and --b reference each other: both invalid, whatever their fallbacks.
        {"cycle", "color", "rgb(2, 2, 2)"},
        {"outside-cycle", "color", "rgb(0, 0, 9)"},
        {"initial", "color", "rgb(3, 3, 3)"},
        {"in-function", "width", "20px"},
    };
    for (const auto& c : cases) {
        dom::Node* element = add(body, "div", {{"class", c.className}});
        EXPECT_EQ(value(element, c.property), c.expected) << c.className;
    }
    // Custom properties inherit, and an element's own declaration overrides for its subtree.
    dom::Node* outer = add(body, "div", {{"class", "override"}});
    // The span's ".use" rule reads --main at the span, where the inherited value is the override
    // from its parent, not the green declared on the body.
    dom::Node* inner = add(outer, "span", {{"class", "use"}});
    EXPECT_EQ(value(inner, "color"), "rgb(4, 4, 4)");
    // The map holds inherited entries as well: the span declares no custom property itself, yet
    // --pad from the body is found here.
    const CustomProperties* custom = computer.customProperties(*inner);
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->count("--self"), 0u);  // a self-reference is a cycle
    // A property set to initial is left out of the map, so absence means "use the fallback" both
    // here and for cycles.
    EXPECT_EQ(custom->count("--none"), 0u);
    // Checked with ASSERT because at() below needs the key to be present.
    ASSERT_EQ(custom->count("--pad"), 1u);
    EXPECT_EQ(serialize(*custom->at("--pad")), "1px 2px");
}

// A known variable has a value even when it is zero, so its fallback is ignored: --safe becomes
// 0px, not 5px, and calc(8px + 0px) gives 8px. Unknown names take the fallback, also when integers
// follow the name as in the "indexed" row.
TEST_F(StyleComputerTest, EnvironmentVariablesAreSubstitutedLikeVar) {
    useSheet(R"css(
        body { --safe: env(safe-area-inset-top, 5px); --unknown: env(no-such-inset);
               color: rgb(9, 9, 9) }
        .safe { top: calc(8px + var(--safe)) }
        .keyboard { margin-top: env(keyboard-inset-height) }
        .fallback { padding-left: env(no-such-inset, 3px) }
        .indexed { padding-left: env(no-such-inset 1 2, 4px) }
        .invalid { color: var(--unknown, rgb(1, 2, 3)) }
        .no-fallback { color: red; color: env(no-such-inset) }
    )css");
    struct Case {
        const char* className;
        const char* property;
        const char* expected;
    };
    // In "no-fallback" the earlier "color: red" does not come back. The later declaration has
    // already won the cascade when its env() proves invalid, so the property is unset and inherits
    // the body's rgb(9, 9, 9).
    const Case cases[] = {
        {"safe", "top", "8px"},
        {"keyboard", "margin-top", "0px"},
        {"fallback", "padding-left", "3px"},
        {"indexed", "padding-left", "4px"},
        // An unknown variable without a fallback is invalid at computed-value time.
        {"invalid", "color", "rgb(1, 2, 3)"},
        {"no-fallback", "color", "rgb(9, 9, 9)"},
    };
    for (const auto& c : cases) {
        dom::Node* element = add(body, "div", {{"class", c.className}});
        EXPECT_EQ(value(element, c.property), c.expected) << c.className;
    }
    // env() is replaced when the custom property itself is computed, so the map on the body holds
    // the result, and descendants inherit "0px" and not the env() call.
    const CustomProperties* custom = computer.customProperties(*body);
    ASSERT_NE(custom, nullptr);
    ASSERT_EQ(custom->count("--safe"), 1u);
    EXPECT_EQ(serialize(*custom->at("--safe")), "0px");
    // With neither a value nor a fallback the whole custom property becomes invalid and is
    // dropped, which is what lets the ".invalid" row reach its var() fallback.
    EXPECT_EQ(custom->count("--unknown"), 0u);
}

// The parent's values all differ from both the initial ones and the user agent's, so each row
// shows which of the three sources was used. For example, "all: unset" on a paragraph gives
// margin-top 0px, where the user agent's 1em would be 20px and the parent's value 5px.
TEST_F(StyleComputerTest, AllAndRevert) {
    useSheet(R"css(
        .parent { color: rgb(0, 0, 120); margin-top: 5px; font-size: 20px; display: list-item }
        .all-initial { all: initial }
        .all-inherit { all: inherit }
        .all-unset { all: unset }
        .all-then-color { all: initial; color: rgb(1, 1, 1) }
        .color-then-all { color: rgb(1, 1, 1); all: unset }
        .revert { display: revert; font-weight: revert; margin-top: revert; color: revert }
        .revert-important { display: revert !important }
        .inline-block { display: inline-block }
        .all-revert { all: revert }
    )css");
    dom::Node* parent = add(body, "div", {{"class", "parent"}});
    struct Case {
        const char* tag;
        const char* className;
        const char* property;
        const char* expected;
    };
    // The h2 has a font of 1.5 × 20px = 30px from the user agent sheet, so its reverted margin is
    // 0.83 × 30px = 24.9px. In the "revert-important inline-block" row the important revert wins
    // the author cascade and then rolls back the whole author origin, so the normal inline-block
    // is skipped too and the div stays block.
    const Case cases[] = {
        {"div", "all-initial", "display", "inline"},
        {"div", "all-initial", "color", "rgb(0, 0, 0)"},
        {"div", "all-initial", "font-size", "16px"},
        {"div", "all-inherit", "margin-top", "5px"},
        {"div", "all-inherit", "display", "list-item"},
        {"p", "all-unset", "margin-top", "0px"},
        {"p", "all-unset", "color", "rgb(0, 0, 120)"},
        {"p", "all-then-color", "color", "rgb(1, 1, 1)"},
        {"p", "color-then-all", "color", "rgb(0, 0, 120)"},
        // revert goes back to the user-agent sheet's value, or acts as unset without one.
        {"h2", "revert", "display", "block"},
        {"h2", "revert", "font-weight", "700"},
        {"h2", "revert", "margin-top", "24.9px"},  // 0.83em of 30px
        {"h2", "revert", "color", "rgb(0, 0, 120)"},
        {"li", "revert", "display", "list-item"},
        {"span", "revert", "display", "inline"},
        {"div", "revert-important inline-block", "display", "block"},
        {"p", "all-revert", "margin-top", "20px"},  // 1em of the inherited size
        {"p", "all-revert", "font-size", "20px"},
    };
    for (const auto& c : cases) {
        // The element goes under the styled parent, not the body; otherwise inherit, unset and
        // revert would have nothing distinctive to pick up.
        dom::Node* element = add(parent, c.tag, {{"class", c.className}});
        EXPECT_EQ(value(element, c.property), c.expected) << c.tag << "." << c.className;
    }
    // revert in a style attribute.
    dom::Node* heading = add(parent, "h1", {{"style", "display: inline; display: revert"}});
    EXPECT_EQ(value(heading, "display"), "block");
}

// Unitless lengths can arrive by four routes: a sheet, a style attribute, a var() substitution and
// a rule inserted later. Each has to know the mode at its own parse time.
TEST_F(StyleComputerTest, QuirksModeParsesUnitlessLengths) {
    document.setQuirksMode(true);
    // A sheet takes its parser mode as an argument rather than from the document, so it has to be
    // passed here in addition to the setting above.
    auto sheet = StyleSheet::create("div { width: 10 }", "https://ad.test/", CSSParserMode::Quirks);
    computer.setAuthorStyleSheets({sheet});
    dom::Node* element = add(body, "div", {{"style", "height: 20; --h: 30"}});
    // --h is stored as the bare number 30, which has no type yet. It becomes a length only when
    // margin-top is parsed after substitution, so that late parse must apply the quirk as well.
    dom::Node* fromVar = add(body, "p", {{"style", "--h: 30; margin-top: var(--h)"}});
    EXPECT_EQ(value(element, "width"), "10px");
    EXPECT_EQ(value(element, "height"), "20px");
    EXPECT_EQ(value(fromVar, "margin-top"), "30px");
    // Index 1 appends after the only rule. The text has no mode argument, so the sheet must have
    // kept the one it was created with.
    ASSERT_EQ(sheet->insertRule("span { width: 5 }", 1), CSSOMError::None);
    EXPECT_EQ(value(add(body, "span"), "width"), "5px");
}

// There is no cycle in this chain, so cycle detection cannot end it; only a limit on the size of
// the substituted value can.
TEST_F(StyleComputerTest, SubstitutionStopsAtItsBound) {
    // Each level doubles: --l20 would be a million values.
    std::string css = "body { --l0: x x";
    // Each level refers to the previous one twice, so the sheet text grows linearly while the
    // substituted value grows exponentially.
    for (int i = 1; i <= 20; ++i)
        css += "; --l" + std::to_string(i) + ": var(--l" + std::to_string(i - 1) + ") var(--l" +
               std::to_string(i - 1) + ")";
    css += " } div { color: var(--l20, rgb(5, 5, 5)) }";
    useSheet(css);
    dom::Node* element = add(body, "div");
    EXPECT_EQ(value(element, "color"), "rgb(5, 5, 5)");  // --l20 is guaranteed-invalid
    const CustomProperties* custom = computer.customProperties(*element);
    ASSERT_NE(custom, nullptr);
    // Exceeding the bound invalidates only the properties that exceed it. --l0 has two tokens, and
    // five doublings give 2 × 32 = 64, which is small enough to keep.
    EXPECT_EQ(custom->count("--l5"), 1u);
    EXPECT_EQ(custom->count("--l20"), 0u);
}

// One element is read under two viewports, so both the choice of rules and the viewport units must
// be evaluated again after a resize.
TEST_F(StyleComputerTest, MediaRulesFollowTheViewport) {
    auto sheet = useSheet(R"css(
        div { color: rgb(0, 0, 1); width: 50vw }
        @media (max-width: 400px) { div { color: rgb(0, 0, 2) } }
        @media (min-resolution: 2dppx) { div { height: 1px } }
    )css");
    dom::Node* element = add(body, "div");
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 1)");
    // 50vw is 400px because the viewport is still the fixture's, 800px wide; at that width the
    // max-width rule does not match.
    EXPECT_EQ(value(element, "width"), "400px");
    EXPECT_EQ(value(element, "height"), "auto");
    // Width 300 satisfies max-width: 400px and turns 50vw into 150px, while the third number, the
    // pixel ratio of 2, switches on the 2dppx rule.
    computer.setViewport({300, 600, 2});
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 2)");
    EXPECT_EQ(value(element, "width"), "150px");
    EXPECT_EQ(value(element, "height"), "1px");
    // This sets a media condition on the sheet as a whole. With "print" none of its rules apply,
    // including the one outside any @media, and color falls back to the initial black.
    sheet->setMediaText("print");
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 0)");
}

TEST_F(StyleComputerTest, ResizesRestyleWhetherOrNotAMediaAnswerChanges) {
    // Resizes that change no media query's answer still move viewport units; the ones that
    // do change one (in a rule or nested in one) switch its rules, in either
    // order after any number of the others.
    auto sheet = useSheet(R"css(
        div { color: rgb(0, 0, 1); width: 50vw; height: 10vh }
        @media (max-width: 400px) {
            div { color: rgb(0, 0, 2) }
            @media (max-height: 100px) { div { color: rgb(0, 0, 3) } }
        }
    )css");
    dom::Node* element = add(body, "div");
    struct Case {
        double width, height;
        const char *color, *cssWidth, *cssHeight;
    };
    // The order of rows matters, since each starts from the state the previous one left. 800 to
    // 700 changes no answer, 320x50 turns on both queries, and 320x480 turns off just the nested
    // one. At 1000x90 the nested max-height condition holds, but the enclosing max-width does not,
    // so the first colour applies while 10vh gives 9px.
    const Case cases[] = {
        {800, 600, "rgb(0, 0, 1)", "400px", "60px"}, {700, 500, "rgb(0, 0, 1)", "350px", "50px"},
        {320, 50, "rgb(0, 0, 3)", "160px", "5px"},   {320, 1, "rgb(0, 0, 3)", "160px", "0.1px"},
        {320, 480, "rgb(0, 0, 2)", "160px", "48px"}, {300, 480, "rgb(0, 0, 2)", "150px", "48px"},
        {1000, 90, "rgb(0, 0, 1)", "500px", "9px"},  {320, 50, "rgb(0, 0, 3)", "160px", "5px"},
    };
    // The same element is used throughout; a new one per row would be styled from scratch and hide
    // a missed update.
    for (const Case& c : cases) {
        computer.setViewport({c.width, c.height, 1});
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(value(element, "color"), c.color);
        EXPECT_EQ(value(element, "width"), c.cssWidth);
        EXPECT_EQ(value(element, "height"), c.cssHeight);
    }
    // A sheet edited between resizes is read again, and its new media rule follows the next
    // resize.
    ASSERT_EQ(sheet->insertRule("@media (min-width: 900px) { div { color: rgb(0, 0, 4) } }", 2),
              CSSOMError::None);
    // The viewport is still 320x50 from the last row, so the new rule does not match yet and the
    // nested colour stays.
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 3)");
    computer.setViewport({950, 50, 1});
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 4)");
    // 850 lies between the two thresholds, below 900 and above 400, so neither media rule applies
    // and the plain div rule is left.
    computer.setViewport({850, 50, 1});
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 1)");
}

// The sheet is edited in place through the object the test holds, with no second call to attach
// it, so the computer itself must notice each edit.
TEST_F(StyleComputerTest, ObjectModelChangesRestyle) {
    auto sheet = useSheet("div { color: rgb(0, 0, 1) }");
    dom::Node* element = add(body, "div", {{"class", "x"}});
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 1)");
    ASSERT_EQ(sheet->insertRule(".x { color: rgb(0, 0, 2) }", 1), CSSOMError::None);
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 2)");
    // The cast relies on rule 0 being the div style rule; an @media or @import rule at that index
    // would make it invalid. The important flag is what lets this type selector beat the later and
    // more specific ".x".
    static_cast<StyleRule&>(*sheet->cssRules()[0]).style().setProperty("color", "red", "important");
    EXPECT_EQ(value(element, "color"), "rgb(255, 0, 0)");
    // Deleting rule 0 takes the important red with it and moves ".x" to index 0.
    ASSERT_EQ(sheet->deleteRule(0), CSSOMError::None);
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 2)");
    sheet->setDisabled(true);
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 0)");
    sheet->setDisabled(false);

    // An imported sheet applies before the importing sheet's rules, once attached.
    auto importing = StyleSheet::create("@import url(i.css); div { margin-top: 1px }",
                                        "https://ad.test/top.css");
    // This replaces the whole author list, so the former sheet stops applying. The @import has no
    // sheet yet, which leaves color at its initial black.
    computer.setAuthorStyleSheets({importing});
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 0)");
    auto imported =
        StyleSheet::create("div { color: rgb(0, 0, 3); margin-top: 2px }", "https://ad.test/i.css");
    // Attaching the imported sheet must restyle by itself. Both sheets set margin-top with the
    // same selector, and the importing rule counts as later, so 1px beats 2px; color is set only
    // in the import and comes through.
    ASSERT_TRUE(importing->importRules()[0]->setStyleSheet(imported));
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 3)");
    EXPECT_EQ(value(element, "margin-top"), "1px");

    // The inline style, as script changes it: the block, then the attribute.
    DeclarationBlock* inlineStyle = computer.inlineStyle(*element);
    ASSERT_NE(inlineStyle, nullptr);
    inlineStyle->setProperty("color", "rgb(0, 0, 4)");
    // Writing the text back to the attribute completes the change. The attribute and the block
    // then agree, and the next expectations check that this write did not swap the block for a new
    // object.
    document.setAttribute(element, "style", inlineStyle->cssText());
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 4)");
    EXPECT_EQ(computer.inlineStyle(*element), inlineStyle);
    document.removeAttribute(element, "style");
    EXPECT_EQ(value(element, "color"), "rgb(0, 0, 3)");
    // Removing the attribute empties the existing block instead of discarding it, so a pointer
    // that script still holds stays usable and shows no declarations.
    EXPECT_EQ(inlineStyle->length(), 0u);
}

// A pseudo-element has a style for rendering only when its content yields something; with no
// content, "none" or "normal", value() reports "(none)".
TEST_F(StyleComputerTest, PseudoElementsNeedContent) {
    useSheet(R"css(
        .a::before { content: "x"; color: rgb(0, 0, 1) }
        .a::after { color: rgb(0, 0, 2) }
        .b::after { content: none }
        .c::before { content: normal }
        .d:after { content: "" }
        .a { color: rgb(0, 0, 3); font-size: 20px }
    )css");
    dom::Node* a = add(body, "div", {{"class", "a"}});
    EXPECT_EQ(value(a, "color", PseudoElement::Before), "rgb(0, 0, 1)");
    // The ::before rule sets no font-size, so it inherits 20px from the element it belongs to.
    EXPECT_EQ(value(a, "font-size", PseudoElement::Before), "20px");  // from the element
    EXPECT_EQ(value(a, "color", PseudoElement::After), "(none)");     // no content
    EXPECT_EQ(value(add(body, "div", {{"class", "b"}}), "color", PseudoElement::After), "(none)");
    EXPECT_EQ(value(add(body, "div", {{"class", "c"}}), "color", PseudoElement::Before), "(none)");
    EXPECT_EQ(value(add(body, "div", {{"class", "d"}}), "color", PseudoElement::After),
              "rgb(0, 0, 0)");
    // What script reads of a pseudo-element without a box: its rules, content "none".
    auto after = computer.styleForScript(*a, PseudoElement::After);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(serializeComputed(*after, PropertyID::Color), "rgb(0, 0, 2)");
    EXPECT_EQ(serializeComputed(*after, PropertyID::Content), "none");
    // No rule targets the body's ::before at all, and the result is still a style object, holding
    // initial values such as display: inline.
    auto plain = computer.styleForScript(*body, PseudoElement::Before);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(serializeComputed(*plain, PropertyID::Display), "inline");
    EXPECT_EQ(serializeComputed(*plain, PropertyID::Content), "none");
    // attr() in content reads the pseudo-element's element.
    useSheet(".e::after { content: \"a\" attr(data-x) }");
    dom::Node* e = add(body, "div", {{"class", "e"}, {"data-x", "b"}});
    EXPECT_EQ(value(e, "content", PseudoElement::After), "\"ab\"");
}

// Legacy attributes act as low-priority author declarations, and only on the elements that define
// them, so width on a div does nothing. Zero is element-specific: an image accepts width 0 as 0px,
// while a table or cell ignores it and stays auto.
TEST_F(StyleComputerTest, PresentationalAttributesAreAuthorHints) {
    // Font colours use the lenient legacy parser. In "chucknorris" non-hex letters become 0,
    // giving c00c0000000, padded to twelve digits and cut into c00c, 0000, 0000; the first two
    // digits of each give 192, 0, 0. "abc" splits into one digit each: 10, 11, 12. "#12345" is
    // padded to 123450, or 18, 52, 80. "transparent" is rejected, so the inherited black remains.
    struct Case {
        const char* tag;
        Attributes attributes;
        const char* property;
        const char* expected;
    };
    // What a browser reports for the same markup.
    const Case cases[] = {
        {"img", {{"width", "100"}, {"height", "50"}}, "height", "50px"},
        {"img", {{"width", "12.5px"}}, "width", "12.5px"},
        {"img", {{"width", "0"}}, "width", "0px"},
        {"img", {{"border", "3"}}, "border-top-width", "3px"},
        {"img", {{"border", "3"}}, "border-top-style", "solid"},
        {"iframe", {{"width", "10"}}, "width", "10px"},
        {"iframe", {}, "border-top-style", "inset"},
        {"table", {{"width", "50%"}}, "width", "50%"},
        {"table", {{"width", "0"}}, "width", "auto"},
        {"table", {{"border", "2"}}, "border-left-width", "2px"},
        {"table", {{"border", ""}}, "border-left-style", "outset"},
        {"table", {{"align", "center"}}, "margin-left", "auto"},
        {"table", {{"bgcolor", "red"}}, "background-color", "rgb(255, 0, 0)"},
        {"td", {{"width", "0"}}, "width", "auto"},
        {"td", {{"bgcolor", "#0f0"}}, "background-color", "rgb(0, 255, 0)"},
        {"td", {{"align", "center"}}, "text-align", "-webkit-center"},
        {"font", {{"color", "chucknorris"}}, "color", "rgb(192, 0, 0)"},
        {"font", {{"color", "abc"}}, "color", "rgb(10, 11, 12)"},
        {"font", {{"color", "#12345"}}, "color", "rgb(18, 52, 80)"},
        {"font", {{"color", "transparent"}}, "color", "rgb(0, 0, 0)"},
        {"div", {{"align", "right"}}, "text-align", "-webkit-right"},
        {"div", {{"align", "middle"}}, "text-align", "-webkit-center"},
        {"p", {{"align", "justify"}}, "text-align", "justify"},
        {"span", {{"hidden", ""}}, "display", "none"},
        {"div", {{"hidden", "until-found"}}, "display", "block"},
        {"div", {{"width", "100"}}, "width", "auto"},  // not a div attribute
        {"table", {{"cellspacing", "5"}}, "border-spacing", "5px"},
        {"td", {{"valign", "top"}}, "vertical-align", "top"},
        {"td", {{"nowrap", ""}}, "white-space", "nowrap"},
        {"font", {{"size", "+2"}}, "font-size", "24px"},
        {"font", {{"size", "9"}}, "font-size", "48px"},
        {"font", {{"size", "0"}}, "font-size", "10px"},
        {"font", {{"face", "Verdana, Arial"}}, "font-family", "Verdana, Arial"},
        {"img", {{"align", "left"}}, "float", "left"},
        {"iframe", {{"frameborder", "0"}}, "border-top-style", "none"},
        {"iframe", {{"frameborder", "no"}}, "border-left-style", "none"},
        {"iframe", {{"frameborder", "1"}}, "border-top-style", "inset"},
    };
    // Font sizes are steps from 1 to 7 with 3 as the base: "+2" gives step 5, 24px, while 9 is
    // clamped to 7, 48px, and 0 to 1, 10px.
    for (const auto& c : cases) {
        dom::Node* element = add(body, c.tag, c.attributes);
        // The failure message guards the attribute access because one iframe row has no
        // attributes, and indexing the empty list would be undefined.
        EXPECT_EQ(value(element, c.property), c.expected)
            << c.tag << " " << (c.attributes.empty() ? "" : c.attributes[0].first) << " "
            << c.property;
    }
    // Cells of a bordered table get inset borders and its cellpadding, and follow changes.
    dom::Node* table = add(body, "table", {{"border", "1"}, {"cellpadding", "4"}});
    // The cell sits two levels below the table, so its hints must be looked up through the row and
    // the section, not from its direct parent.
    dom::Node* cell = add(add(add(table, "tbody"), "tr"), "td");
    EXPECT_EQ(value(cell, "border-top-style"), "inset");
    EXPECT_EQ(value(cell, "border-top-width"), "1px");
    EXPECT_EQ(value(cell, "padding-left"), "4px");
    // Only the table's attribute changes here. The cell has to be restyled although nothing on the
    // cell, its row or its section was touched.
    document.setAttribute(table, "cellpadding", "0");
    EXPECT_EQ(value(cell, "padding-left"), "0px");
    document.setAttribute(table, "border", "0");
    EXPECT_EQ(value(cell, "border-top-style"), "none");
    document.setAttribute(table, "border", "4");
    EXPECT_EQ(value(cell, "border-top-style"), "inset");
    document.setAttribute(body, "bgcolor", "yellow");
    EXPECT_EQ(value(body, "background-color"), "rgb(255, 255, 0)");
}

// No author sheet is attached for the table of rows, so the values come from the user agent sheet
// and inheritance. Em margins use the element's own font: h1 is 32px, and 0.67 × 32 = 21.44px; h6
// is 0.67 × 16 = 10.72px, and 2.33 × 10.72 = 24.9776px. "small" and "big" divide and multiply by
// 1.2: 16 / 1.2 = 13.3333px and 16 × 1.2 = 19.2px.
TEST_F(StyleComputerTest, UserAgentSheetMatchesABrowsersDefaults) {
    struct Case {
        const char* tag;
        Attributes attributes;
        const char* property;
        const char* expected;
    };
    // Values a desktop browser reports for these elements in a plain page.
    const Case cases[] = {
        {"div", {}, "display", "block"},
        {"span", {}, "display", "inline"},
        {"script", {}, "display", "none"},
        {"template", {}, "display", "none"},
        {"noscript", {}, "display", "inline"},
        {"h1", {}, "font-size", "32px"},
        {"h1", {}, "margin-top", "21.44px"},
        {"h1", {}, "font-weight", "700"},
        {"h2", {}, "margin-bottom", "19.92px"},
        {"h3", {}, "font-size", "18.72px"},
        {"h5", {}, "font-size", "13.28px"},
        {"h6", {}, "margin-top", "24.9776px"},
        {"p", {}, "margin-top", "16px"},
        {"ul", {}, "padding-left", "40px"},
        {"ol", {}, "list-style-type", "decimal"},
        {"li", {}, "display", "list-item"},
        {"dd", {}, "margin-left", "40px"},
        {"blockquote", {}, "margin-right", "40px"},
        {"a", {{"href", "x"}}, "color", "rgb(0, 0, 238)"},
        {"a", {{"href", "x"}}, "text-decoration-line", "underline"},
        {"a", {{"href", "x"}}, "cursor", "pointer"},
        {"a", {}, "color", "rgb(0, 0, 0)"},
        {"b", {}, "font-weight", "700"},
        {"em", {}, "font-style", "italic"},
        {"u", {}, "text-decoration-line", "underline"},
        {"del", {}, "text-decoration-line", "line-through"},
        {"center", {}, "text-align", "-webkit-center"},
        {"pre", {}, "white-space", "pre"},
        {"code", {}, "font-family", "monospace"},
        {"small", {}, "font-size", "13.3333px"},
        {"big", {}, "font-size", "19.2px"},
        {"sup", {}, "vertical-align", "super"},
        {"mark", {}, "background-color", "rgb(255, 255, 0)"},
        {"hr", {}, "margin-top", "8px"},
        {"hr", {}, "border-top-style", "inset"},
        {"hr", {}, "color", "rgb(128, 128, 128)"},
        {"table", {}, "display", "table"},
        {"table", {}, "border-spacing", "2px"},
        {"table", {}, "box-sizing", "border-box"},
        {"caption", {}, "text-align", "-webkit-center"},
        {"tbody", {}, "vertical-align", "middle"},
        {"button", {}, "display", "inline-block"},
        {"button", {}, "padding-left", "6px"},
        {"button", {}, "background-color", "rgb(239, 239, 239)"},
        {"button", {}, "border-top-style", "outset"},
        {"button", {}, "font-size", "13.3333px"},
        {"button", {}, "font-family", "Arial"},
        {"button", {}, "text-align", "center"},
        {"input", {}, "padding-left", "2px"},
        {"input", {}, "border-top-color", "rgb(118, 118, 118)"},
        {"input", {}, "border-top-width", "2px"},
        {"input", {{"type", "checkbox"}}, "margin-left", "4px"},
        {"input", {{"type", "submit"}}, "background-color", "rgb(239, 239, 239)"},
        {"select", {}, "border-top-style", "solid"},
        {"textarea", {}, "font-family", "monospace"},
        {"textarea", {}, "white-space", "pre-wrap"},
        {"iframe", {}, "border-top-width", "2px"},
        {"video", {}, "object-fit", "contain"},
        {"dialog", {}, "display", "none"},
        {"dialog", {{"open", ""}}, "display", "block"},
        {"fieldset", {}, "border-top-style", "groove"},
        {"button", {{"disabled", ""}}, "color", "rgba(16, 16, 16, 0.3)"},
        {"input", {{"disabled", ""}}, "color", "rgb(84, 84, 84)"},
        {"input", {{"type", "hidden"}}, "padding-left", "0px"},
        {"abbr", {{"title", "x"}}, "text-decoration-style", "dotted"},
    };
    for (const auto& c : cases) {
        dom::Node* element = add(body, c.tag, c.attributes);
        EXPECT_EQ(value(element, c.property), c.expected) << c.tag << " " << c.property;
    }
    EXPECT_EQ(value(body, "margin-top"), "8px");
    EXPECT_EQ(value(html, "display"), "block");
    // Nested lists: no vertical margins, the next marker.
    dom::Node* inner = add(add(add(body, "ul"), "li"), "ul");
    EXPECT_EQ(value(inner, "margin-top"), "0px");
    EXPECT_EQ(value(inner, "list-style-type"), "circle");
    // The nodes are added directly, so no tbody is created between the table and the row, and the
    // header cell defaults must not depend on one.
    dom::Node* th = add(add(add(body, "table"), "tr"), "th");
    EXPECT_EQ(value(th, "font-weight"), "700");
    EXPECT_EQ(value(th, "padding-top"), "1px");
    // Checkboxes and radio buttons drawn by the theme have no padding, whatever the rules say.
    useSheet("input { padding-left: 8px }");
    EXPECT_EQ(value(add(body, "input", {{"type", "CheckBox"}}), "padding-left"), "0px");
    EXPECT_EQ(value(add(body, "input", {{"type", "radio"}}), "padding-left"), "0px");
    EXPECT_EQ(value(add(body, "input", {{"type", "text"}}), "padding-left"), "8px");
}

// Sharing is right only if the rules, the inherited values and the custom properties agree. The
// three lists differ in exactly these points, while items within one list are interchangeable.
TEST_F(StyleComputerTest, ElementsWithTheSameRulesShareOneStyleAndOnlyThen) {
    useSheet(R"css(
        li { color: var(--c, rgb(0, 0, 1)) }
        .hot { color: rgb(255, 0, 0) }
        .one { --c: rgb(0, 0, 2) }
        .two { --c: rgb(0, 0, 3); font-size: 20px }
        .wide li { margin-left: 2em }
    )css");
    std::vector<dom::Node*> lists;
    for (const char* className : {"one", "two", "one wide"}) {
        dom::Node* ul = add(body, "ul", {{"class", className}});
        for (int i = 0; i < 4; ++i)
            add(ul, "li");
        lists.push_back(ul);
    }
    // Collects a list's element children in document order, so the tests below can address items
    // by position.
    auto items = [](dom::Node* ul) {
        std::vector<dom::Node*> out;
        for (dom::Node* li = ul->firstElementChild(); li; li = li->nextElementSibling())
            out.push_back(li);
        return out;
    };
    auto one = items(lists[0]);
    auto two = items(lists[1]);
    // Compares addresses, not values: equal but separate styles would fail.
    EXPECT_EQ(computer.computedStyle(*one[2]), computer.computedStyle(*one[3]));
    // Other custom properties, other inherited values: other styles.
    EXPECT_EQ(value(one[3], "color"), "rgb(0, 0, 2)");
    EXPECT_EQ(value(two[3], "color"), "rgb(0, 0, 3)");
    // The items match the extra ".wide li" rule, and their font is the default 16px, so 2em is
    // 32px.
    EXPECT_EQ(value(items(lists[2])[3], "margin-left"), "32px");
    EXPECT_EQ(value(two[3], "margin-left"), "0px");
    // A change to one item leaves its twins alone.
    document.setAttribute(one[2], "class", "hot");
    EXPECT_EQ(value(one[2], "color"), "rgb(255, 0, 0)");
    EXPECT_EQ(value(one[3], "color"), "rgb(0, 0, 2)");
    // The style attribute beats the class's 20px on the list, and its items must pick up the new
    // inherited size.
    document.setAttribute(lists[1], "style", "font-size: 10px");
    EXPECT_EQ(value(two[3], "font-size"), "10px");
}

// A host that resolves URLs for the tests: an absolute reference stays, a relative one
// replaces the base's last path segment (the document's URL's when there is no base). It
// answers nothing else.
class URLHost final : public DocumentHost {
  public:
    std::optional<std::string> resolveURL(std::string_view ref, std::string_view base) override {
        // A reference that contains "://" counts as absolute, and the base is not consulted.
        if (ref.find("://") != std::string_view::npos) return std::string(ref);
        if (base.empty()) base = "https://ad.test/page/index.html";
        return std::string(base.substr(0, base.rfind('/') + 1)) + std::string(ref);
    }
    std::optional<layout::Size> naturalSize(const dom::Node&) override { return std::nullopt; }
    const render::Image* image(const std::string&) override { return nullptr; }
    std::optional<std::string> imageSource(const dom::Node&) override { return std::nullopt; }
    std::optional<render::Image> frame(const dom::Node&) override { return std::nullopt; }
    const render::Image* svg(const dom::Node&, double, double) override { return nullptr; }
    void paintSubframe(render::Canvas&, const dom::Node&, double, double) override {}
    layout::FontSet* fonts() override { return nullptr; }
};

// Each source of a declaration has its own base: the linked sheet, the sheet it imports, the style
// element's sheet, the style attribute, and a sheet with no URL. The path in each expected value
// shows which base was used.
TEST_F(StyleComputerTest, URLsResolveAgainstTheSheetTheirDeclarationCameFrom) {
    auto linked = StyleSheet::create(R"css(
        @import "parts/more.css";
        .linked { background-image: url(img/a.png); list-style-image: url("b.png") }
        .linked::before { content: url(c.png) "x" }
        .filtered { filter: url(f.svg#blur) }
        .absolute { background-image: url(https://other.test/x.png) }
    )css",
                                     "https://cdn.test/css/main.css");
    auto imported = StyleSheet::create(".imported { background-image: url(d.png) }",
                                       "https://cdn.test/css/parts/more.css");
    ASSERT_EQ(linked->importRules().size(), 1u);
    // The imported sheet keeps its own URL as base: d.png resolves under css/parts/, not under
    // css/ where the importing sheet lives.
    ASSERT_TRUE(linked->importRules()[0]->setStyleSheet(imported));
    // A <style> sheet's base is the document's URL; a sheet made without one falls back to it.
    auto inlineSheet = StyleSheet::create(".styled { background-image: url(e.png) }",
                                          "https://ad.test/page/index.html");
    auto baseless = StyleSheet::create(".baseless { background-image: url(g.png) }", "");
    computer.setAuthorStyleSheets({linked, inlineSheet, baseless});
    // The host is a local object handed over by address, so the computer must let go of it before
    // the test returns. The setHost(nullptr) at the end does that as well as setting up the last
    // check.
    URLHost host;
    computer.setHost(&host);

    struct Case {
        const char* className;
        const char* style;  // a style attribute
        const char* property;
        PseudoElement pseudo;
        const char* expected;
    };
    const Case cases[] = {
        {"linked", "", "background-image", PseudoElement::None,
         "url(\"https://cdn.test/css/img/a.png\")"},
        {"linked", "", "list-style-image", PseudoElement::None,
         "url(\"https://cdn.test/css/b.png\")"},
        {"linked", "", "content", PseudoElement::Before,
         "url(\"https://cdn.test/css/c.png\") \"x\""},
        {"filtered", "", "filter", PseudoElement::None, "url(\"https://cdn.test/css/f.svg#blur\")"},
        {"absolute", "", "background-image", PseudoElement::None,
         "url(\"https://other.test/x.png\")"},
        {"imported", "", "background-image", PseudoElement::None,
         "url(\"https://cdn.test/css/parts/d.png\")"},
        {"styled", "", "background-image", PseudoElement::None,
         "url(\"https://ad.test/page/e.png\")"},
        {"baseless", "", "background-image", PseudoElement::None,
         "url(\"https://ad.test/page/g.png\")"},
        {"linked", "background-image: url(h.png)", "background-image", PseudoElement::None,
         "url(\"https://ad.test/page/h.png\")"},
        // Inherited as computed: the child's value is the parent's absolute one.
        {"", "list-style-image: url(i.png)", "list-style-image", PseudoElement::None,
         "url(\"https://ad.test/page/i.png\")"},
    };
    for (const auto& c : cases) {
        dom::Node* element = add(body, "ul", {{"class", c.className}, {"style", c.style}});
        EXPECT_EQ(value(element, c.property, c.pseudo), c.expected)
            << c.className << " " << c.style << " " << c.property;
    }
    dom::Node* parent = add(body, "ul", {{"class", "linked"}});
    // The item inherits a URL that is already absolute. Resolving "b.png" again at the child would
    // use the wrong base, since the child has no declaration of its own.
    EXPECT_EQ(value(add(parent, "li"), "list-style-image"), "url(\"https://cdn.test/css/b.png\")");

    // Without a host, as written.
    computer.setHost(nullptr);
    // The parent was already styled with the host while its child inherited from it, so removing
    // the host must discard that style to bring back the written text.
    EXPECT_EQ(value(parent, "background-image"), "url(\"img/a.png\")");
}

// display: contents hands its children the display of its own layout parent: a flex
// container's blockifies them, and that is part of what children share and restyle on.
TEST_F(StyleComputerTest, ChildrenFollowTheirLayoutParentThroughDisplayContents) {
    useSheet(R"css(
        .flex { display: flex }
        .contents { display: contents }
    )css");
    dom::Node* flex = add(body, "div", {{"class", "flex"}});
    dom::Node* contents = add(flex, "div", {{"class", "contents"}});
    dom::Node* first = add(contents, "span");
    dom::Node* second = add(contents, "span");
    dom::Node* block = add(body, "div");
    dom::Node* otherContents = add(block, "div", {{"class", "contents"}});
    dom::Node* third = add(otherContents, "span");
    EXPECT_EQ(value(first, "display"), "block");
    EXPECT_EQ(value(second, "display"), "block");
    // Same rules, same inherited values, another layout parent: not the shared style.
    EXPECT_EQ(value(third, "display"), "inline");
    // Complements the display check: two separate style objects are required, since one shared
    // object could not hold both block and inline.
    EXPECT_NE(computer.computedStyle(*third), computer.computedStyle(*second));

    // The contents element's own style stays; its children's layout parent does not.
    document.setAttribute(flex, "class", "");
    EXPECT_EQ(value(first, "display"), "inline");
    // The opposite direction: the container becomes flex, and the span that was inline must turn
    // into a block.
    document.setAttribute(block, "class", "flex");
    EXPECT_EQ(value(third, "display"), "block");
}

// A monospace root has a 13px font: its own rem lengths are 13px, even with no font-size given.
TEST_F(StyleComputerTest, TheRootsRemFollowsItsFontFamily) {
    useSheet(R"css(
        html { font-family: monospace; padding-left: 2rem }
        div { margin-left: 1rem }
    )css");
    dom::Node* div = add(body, "div");
    EXPECT_EQ(value(html, "font-size"), "13px");
    EXPECT_EQ(value(html, "padding-left"), "26px");
    EXPECT_EQ(value(div, "margin-left"), "13px");
}

// content: attr() reads the element: such styles are not shared, and an attribute change
// restyles them whatever the selectors say.
TEST_F(StyleComputerTest, ContentReadingAttributesFollowsTheElement) {
    useSheet(R"css(
        .t { content: attr(data-a) }
        .t::after { content: "(" attr(data-b) ")" }
    )css");
    std::vector<dom::Node*> items;
    for (const char* a : {"1", "2", "3"})
        items.push_back(add(body, "p", {{"class", "t"}, {"data-a", a}, {"data-b", a}}));
    EXPECT_EQ(value(items[0], "content"), "\"1\"");
    EXPECT_EQ(value(items[1], "content"), "\"2\"");
    EXPECT_EQ(value(items[2], "content"), "\"3\"");
    // No selector mentions data-a, so looking only at selectors would conclude that this change
    // affects nothing.
    document.setAttribute(items[1], "data-a", "changed");
    EXPECT_EQ(value(items[1], "content"), "\"changed\"");
    // This attribute is read only by the ::after rule, so the dependency has to be tracked for
    // pseudo-elements too; the first item's ::after must stay as it was.
    document.setAttribute(items[2], "data-b", "b");
    EXPECT_EQ(value(items[2], "content", PseudoElement::After), "\"(b)\"");
    EXPECT_EQ(value(items[0], "content", PseudoElement::After), "\"(1)\"");
}

// Quirks mode: class and id selectors ignore ASCII case, in the rule buckets, in the matcher
// and in invalidation.
TEST_F(StyleComputerTest, QuirksModeMatchesIdsAndClassesIgnoringCase) {
    useSheet(R"css(
        .Foo { color: rgb(0, 0, 1) }
        #Bar { margin-top: 2px }
        .Wrap .Inner { padding-top: 3px }
    )css");
    dom::Node* byClass = add(body, "div", {{"class", "fOO"}});
    dom::Node* byId = add(body, "div", {{"id", "BAR"}});
    dom::Node* wrap = add(body, "div", {{"class", "x"}});
    dom::Node* inner = add(wrap, "div", {{"class", "INNER"}});
    EXPECT_EQ(value(byClass, "color"), "rgb(0, 0, 0)");
    EXPECT_EQ(value(byId, "margin-top"), "0px");

    // Nothing is parsed or inserted again after this call, so the existing rules must be looked up
    // anew and the styles already computed must be dropped.
    document.setQuirksMode(true);
    EXPECT_EQ(value(byClass, "color"), "rgb(0, 0, 1)");
    EXPECT_EQ(value(byId, "margin-top"), "2px");
    // The inner element now matches ".Inner", but its parent's class is still "x", so the
    // descendant selector as a whole does not match.
    EXPECT_EQ(value(inner, "padding-top"), "0px");
    // "wRaP" has to be linked to the rule's ".Wrap" when deciding what to restyle; an exact
    // comparison would miss it and leave the inner padding at 0px.
    document.setAttribute(wrap, "class", "wRaP");
    EXPECT_EQ(value(inner, "padding-top"), "3px");
    // Taking a class away needs the same care: the old value "fOO" must lead to the ".Foo" rule
    // for its colour to be withdrawn.
    document.setAttribute(byClass, "class", "other");
    EXPECT_EQ(value(byClass, "color"), "rgb(0, 0, 0)");
}

}  // namespace
}  // namespace platform::web::style::style_computer_test
