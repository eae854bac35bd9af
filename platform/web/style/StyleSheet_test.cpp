/*
 * Feeds CSS text to style sheets and checks what comes back: the rule objects, their serialised
 * text, the CSSOMError results and the version counter. A recurring pattern is to save version(),
 * act, and compare, because an effective change must raise the counter and a refused one must
 * leave it alone. Rules are reached by index and downcast with static_cast, so the order of rules
 * in each test's CSS decides which casts are valid. Changing that CSS means rechecking the indexes
 * and casts below it.
 */
#include "platform/web/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::web::style::style_sheet_test {
namespace {

// The URL can be set because the import test depends on it: a sheet is refused as a cycle when its
// URL matches one already in the chain. Tests that don't care about it take the default.
std::shared_ptr<StyleSheet> sheetOf(std::string_view css,
                                    std::string url = "https://ad.test/a.css") {
    return StyleSheet::create(css, std::move(url));
}

// Gives one string per rule in list order, so a single comparison checks the count, the order and
// the serialisation together.
std::vector<std::string> cssTexts(const CSSRuleList& rules) {
    std::vector<std::string> out;
    for (const auto& rule : rules)
        out.push_back(rule->cssText());
    return out;
}

// Fourteen top-level rules go in and nine come out. @charset, @page, the @import after the style
// rules, the unknown at-rule and the rule with an unknown pseudo-class leave no rule object
// behind, and the valid rules around them survive.
TEST(StyleSheetTest, KeepsTheRuleTypesAndSerialisesThemAsBrowsersDo) {
    auto sheet = sheetOf(R"css(
        @charset "utf-8";
        @import url(x.css) screen;
        @import "y.css";
        p{color:red}
        div > p.a , #b::before {margin:1px 2px 1px 2px; color : RED !important}
        @media screen and (min-width:100px){ p{color:red} @media print { a{} } }
        @media {}
        @supports (display:flex) and (not (display:foo)){ q{ } }
        @font-face { font-family: "Foo"; src: url(foo.woff) format("woff"); }
        @keyframes spin { from { opacity: 0 } 50%, 75% {opacity: .5} to { opacity: 1; color: red !important } }
        @page { margin: 1in }
        @import url(late.css);
        @unknown foo { bar }
        p:unknown-pseudo { color: red }
    )css");
    // Serialisation normalises: margin 1px 2px 1px 2px shrinks to 1px 2px, from and to become 0%
    // and 100%, and .5 becomes 0.5. The @media condition gains a space after its colon, while the
    // @supports condition keeps its text as written.
    std::vector<std::string> expected = {
        R"(@import url("x.css") screen;)",
        R"(@import url("y.css");)",
        "p { color: red; }",
        "div > p.a, #b::before { margin: 1px 2px; color: red !important; }",
        "@media screen and (min-width: 100px) {\n  p { color: red; }\n  @media print {\n  a { "
        "}\n}\n}",
        "@media  {\n}",
        "@supports (display:flex) and (not (display:foo)) {\n  q { }\n}",
        "@font-face { font-family: \"Foo\"; src: url(foo.woff) format(\"woff\"); }",
        "@keyframes spin { \n  0% { opacity: 0; }\n  50%, 75% { opacity: 0.5; }\n  100% { "
        "opacity: 1; }\n}",
    };
    EXPECT_EQ(cssTexts(sheet->cssRules()), expected);
    const auto& rules = sheet->cssRules();
    // Stops the test on a mismatch, since the fixed indexes below would otherwise read past the
    // end of the list.
    ASSERT_EQ(rules.size(), expected.size());
    EXPECT_EQ(rules[0]->type(), CSSRule::Type::Import);
    EXPECT_EQ(rules[3]->type(), CSSRule::Type::Style);
    EXPECT_EQ(rules[4]->type(), CSSRule::Type::Media);
    EXPECT_EQ(rules[6]->type(), CSSRule::Type::Supports);
    EXPECT_EQ(rules[7]->type(), CSSRule::Type::FontFace);
    EXPECT_EQ(rules[8]->type(), CSSRule::Type::Keyframes);

    auto& style = static_cast<StyleRule&>(*rules[3]);
    EXPECT_EQ(style.selectorText(), "div > p.a, #b::before");
    // The margin shorthand counts as its four longhands, and color makes the fifth.
    EXPECT_EQ(style.style().length(), 5u);
    EXPECT_EQ(style.parentStyleSheet(), sheet.get());

    // Only valid rules end the @import prologue.
    EXPECT_EQ(
        cssTexts(sheetOf("p:unknown-pseudo {} @foo bar; @import url(a.css); p {}")->cssRules()),
        (std::vector<std::string>{R"(@import url("a.css");)", "p { }"}));

    // The late @import must be missing here as well, so two imports are found although the text
    // has three.
    auto imports = sheet->importRules();
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(imports[0]->href(), "x.css");
    EXPECT_EQ(imports[1]->href(), "y.css");

    auto& media = static_cast<MediaRule&>(*rules[4]);
    EXPECT_EQ(media.conditionText(), "screen and (min-width: 100px)");
    ASSERT_EQ(media.cssRules().size(), 2u);
    EXPECT_EQ(media.cssRules()[0]->parentRule(), &media);
    // A nested rule reports both its enclosing rule and the sheet at the top, not just its direct
    // parent.
    EXPECT_EQ(media.cssRules()[0]->parentStyleSheet(), sheet.get());

    auto& keyframes = static_cast<KeyframesRule&>(*rules[8]);
    EXPECT_EQ(keyframes.name(), "spin");
    ASSERT_EQ(keyframes.keyframes().size(), 3u);
    // Offsets are stored as fractions, so 50% and 75% read back as 0.5 and 0.75, and keyText turns
    // them into percentages again.
    EXPECT_EQ(keyframes.keyframes()[1]->offsets(), (std::vector<double>{0.5, 0.75}));
    EXPECT_EQ(keyframes.keyframes()[1]->keyText(), "50%, 75%");
    // !important is dropped inside keyframes.
    EXPECT_EQ(keyframes.keyframes()[2]->style().length(), 1u);
}

TEST(StyleSheetTest, InsertRuleAndDeleteRuleAnswerTheDOMErrors) {
    // The index is both the insertion point and, on success, the place where the new rule is
    // looked up.
    struct Case {
        const char* text;
        size_t index;
        CSSOMError error;
    };
    // The sheet holds: @import, p, @media, div.
    const Case cases[] = {
        {"@import url(z.css);", 3, CSSOMError::HierarchyRequestError},  // after a style rule
        {"a{}", 0, CSSOMError::HierarchyRequestError},                  // before an @import
        {"a{} b{}", 1, CSSOMError::SyntaxError},
        {"a{", 100, CSSOMError::IndexSizeError},
        {"@foo;", 1, CSSOMError::SyntaxError},
        {"", 1, CSSOMError::SyntaxError},
        {"@charset 'utf-8';", 1, CSSOMError::SyntaxError},
        {"a:foo {}", 1, CSSOMError::SyntaxError},
        {"@import url(z.css);", 1, CSSOMError::None},
        {"   a { color: blue }  ", 4, CSSOMError::None},
        {"@media print { a{} }", 4, CSSOMError::None},
        {"@font-face { font-family: x }", 2, CSSOMError::None},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh sheet, so a rule inserted by one case can't shift the indexes of
        // the next.
        auto sheet = sheetOf("@import url(x.css); p{} @media screen { a{} } div{}");
        ASSERT_EQ(sheet->cssRules().size(), 4u);
        uint64_t version = sheet->version();
        EXPECT_EQ(sheet->insertRule(c.text, c.index), c.error) << c.text;
        if (c.error == CSSOMError::None) {
            EXPECT_EQ(sheet->cssRules().size(), 5u) << c.text;
            EXPECT_EQ(sheet->cssRules()[c.index]->parentStyleSheet(), sheet.get());
            EXPECT_GT(sheet->version(), version);
        } else {
            // A refused insertion must leave no trace, neither in the list nor in the version.
            EXPECT_EQ(sheet->cssRules().size(), 4u) << c.text;
            EXPECT_EQ(sheet->version(), version);
        }
    }

    auto sheet = sheetOf("p{} @media screen { a{} } div{}");
    // Three rules make 0 to 2 the valid indexes. Unlike insertion, deletion has no use for an
    // index equal to the count.
    EXPECT_EQ(sheet->deleteRule(3), CSSOMError::IndexSizeError);
    // Taken before the deletion, because the rule is inspected after the sheet's list has let go
    // of it.
    CSSRulePtr removed = sheet->cssRules()[1];
    EXPECT_EQ(sheet->deleteRule(1), CSSOMError::None);
    EXPECT_EQ(cssTexts(sheet->cssRules()), (std::vector<std::string>{"p { }", "div { }"}));
    // A rule taken out forgets its sheet, and its nested rules do too.
    EXPECT_EQ(removed->parentStyleSheet(), nullptr);
    auto& media = static_cast<MediaRule&>(*removed);
    EXPECT_EQ(media.cssRules()[0]->parentStyleSheet(), nullptr);
    // Only the link to the sheet is cut; the removed subtree stays connected inside.
    EXPECT_EQ(media.cssRules()[0]->parentRule(), &media);
    uint64_t version = sheet->version();
    // Editing a detached rule must not reach the sheet it came from, so the version stays put.
    static_cast<StyleRule&>(*media.cssRules()[0]).style().setProperty("color", "red");
    EXPECT_EQ(sheet->version(), version);
}

TEST(StyleSheetTest, GroupingRulesHaveTheirOwnInsertRule) {
    auto sheet = sheetOf("@media screen { a{} }");
    auto& media = static_cast<MediaRule&>(*sheet->cssRules()[0]);
    // An @import is refused inside a grouping rule at any position, here even at index 0.
    EXPECT_EQ(media.insertRule("@import url(q.css);", 0), CSSOMError::HierarchyRequestError);
    EXPECT_EQ(media.insertRule("b{}", 5), CSSOMError::IndexSizeError);
    uint64_t version = sheet->version();
    // Index 1 equals the count of nested rules, so this appends. The change is made through the
    // @media rule, yet the sheet's version must rise.
    EXPECT_EQ(media.insertRule("@supports (display: grid) { b { color: red } }", 1),
              CSSOMError::None);
    EXPECT_GT(sheet->version(), version);
    ASSERT_EQ(media.cssRules().size(), 2u);
    auto& supports = static_cast<SupportsRule&>(*media.cssRules()[1]);
    EXPECT_EQ(supports.parentRule(), &media);
    // The inserted rule brings its own child along, and that child must learn its sheet too, two
    // levels below the top.
    EXPECT_EQ(supports.cssRules()[0]->parentStyleSheet(), sheet.get());
    EXPECT_EQ(media.deleteRule(0), CSSOMError::None);
    EXPECT_EQ(media.cssText(),
              "@media screen {\n  @supports (display: grid) {\n  b { color: red; }\n}\n}");
}

// The version is read again after each change that takes effect, so every check measures one step
// alone.
TEST(StyleSheetTest, ChangesThroughTheObjectModelRaiseTheVersion) {
    auto sheet = sheetOf("p { color: red } @media print { a { color: red } }");
    uint64_t version = sheet->version();
    auto& rule = static_cast<StyleRule&>(*sheet->cssRules()[0]);
    rule.style().setProperty("color", "blue");
    EXPECT_GT(sheet->version(), version);
    version = sheet->version();
    rule.style().setProperty("color", "not a colour");  // invalid: nothing changes
    EXPECT_EQ(sheet->version(), version);
    auto& nested =
        static_cast<StyleRule&>(*static_cast<MediaRule&>(*sheet->cssRules()[1]).cssRules()[0]);
    // An edit inside @media has to travel up through the grouping rule to the sheet.
    nested.style().setCssText("margin: 0");
    EXPECT_GT(sheet->version(), version);
    version = sheet->version();
    rule.setSelectorText("div..x");  // invalid: nothing changes
    EXPECT_EQ(rule.selectorText(), "p");
    EXPECT_EQ(sheet->version(), version);
    rule.setSelectorText("div.x");
    EXPECT_EQ(rule.selectorText(), "div.x");
    EXPECT_GT(sheet->version(), version);
    version = sheet->version();
    // Disabling alters no rule, but it still counts as a change.
    sheet->setDisabled(true);
    EXPECT_GT(sheet->version(), version);
}

TEST(StyleSheetTest, QuirksModeSheetsTakeUnitlessLengths) {
    // Rules inserted later parse in the sheet's mode too.
    auto quirks = StyleSheet::create("a { width: 10 }", {}, CSSParserMode::Quirks);
    ASSERT_EQ(quirks->insertRule("b { height: 5 }", 1), CSSOMError::None);
    EXPECT_EQ(quirks->cssRules()[0]->cssText(), "a { width: 10px; }");
    EXPECT_EQ(quirks->cssRules()[1]->cssText(), "b { height: 5px; }");
    // Without quirks mode the unitless width is dropped, but the rule itself stays with an empty
    // block.
    EXPECT_EQ(sheetOf("a { width: 10 }")->cssRules()[0]->cssText(), "a { }");
}

TEST(StyleSheetTest, SupportsConditions) {
    struct Case {
        const char* condition;
        // No value means the condition is malformed, which differs from a well-formed condition
        // that is false.
        std::optional<bool> result;
    };
    // Unknown content in parentheses is merely false, as with (anything at all). Mixing and with
    // or on one level, repeating not, or leaving out the parentheses is malformed. A custom
    // property accepts nearly anything, but a var() in it must still name a property starting with
    // two dashes.
    const Case cases[] = {
        {"(display: flex)", true},
        {"(display: foo)", false},
        {"(unknown-property: 1)", false},
        {"(--anything: { whatever })", true},
        {"(color: var(--x))", true},
        {"(color: var(x))", false},
        {"(--y: var(-z))", false},
        {"not (display: foo)", true},
        {"(display: flex) and (color: red)", true},
        {"(display: flex) and (display: foo)", false},
        {"(display: foo) or (color: red)", true},
        {"((display: flex))", true},
        {"(not (display: flex))", false},
        {"selector(a > b)", true},
        {"selector(a:unknown)", false},
        {"selector(a, b)", false},
        {"font-tech(color-COLRv1)", false},
        {"(anything at all)", false},
        {"(display: flex) and (color: red) or (x: y)", std::nullopt},
        {"display: flex", std::nullopt},
        {"not not (display: flex)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluateSupportsCondition(parseComponentValues(c.condition)), c.result)
            << c.condition;
    // A malformed condition drops its rule.
    auto sheet = sheetOf("@supports display: flex { a{} } @supports (display: grid) { b{} }");
    ASSERT_EQ(sheet->cssRules().size(), 1u);
    EXPECT_TRUE(static_cast<SupportsRule&>(*sheet->cssRules()[0]).matches());
}

TEST(StyleSheetTest, ImportsAttachWithoutCyclesAndWithinTheDepth) {
    auto top = sheetOf("@import url(a.css); p{}", "https://ad.test/top.css");
    ImportRule* import = top->importRules()[0];
    auto a = sheetOf("@import url(b.css); a{}", "https://ad.test/a.css");
    uint64_t version = top->version();
    ASSERT_TRUE(import->setStyleSheet(a));
    EXPECT_EQ(a->ownerRule(), import);
    EXPECT_GT(top->version(), version);

    // a.css importing top.css again (by URL or by object) is refused.
    ImportRule* inA = a->importRules()[0];
    EXPECT_FALSE(inA->setStyleSheet(sheetOf("x{}", "https://ad.test/top.css")));
    EXPECT_FALSE(inA->setStyleSheet(top));
    // A change in an imported sheet is a change of the sheets importing it.
    version = top->version();
    // Index 0 is the sheet's own @import, so the style rule sits at 1.
    static_cast<StyleRule&>(*a->cssRules()[1]).style().setProperty("color", "red");
    EXPECT_GT(top->version(), version);

    // A chain deeper than kMaxImportDepth stops.
    std::shared_ptr<StyleSheet> last = a;
    // Starts at one because a is already attached to top.
    int attached = 1;
    // The loop allows more rounds than the limit, so it must end through a refusal. If nothing
    // were refused, the count would reach kMaxImportDepth + 3 and the check below would fail.
    for (int i = 0; i < kMaxImportDepth + 2; ++i) {
        // Numbered URLs keep the sheets distinct, so a refusal comes from the depth and not from
        // the cycle check.
        auto next =
            sheetOf("@import url(next.css); a{}", "https://ad.test/" + std::to_string(i) + ".css");
        if (!last->importRules()[0]->setStyleSheet(next)) break;
        ++attached;
        last = next;
    }
    EXPECT_EQ(attached, kMaxImportDepth);
    // A rule taken out of its sheet attaches nothing.
    auto lone = sheetOf("@import url(c.css);");
    CSSRulePtr rule = lone->cssRules()[0];
    lone->deleteRule(0);
    EXPECT_FALSE(static_cast<ImportRule&>(*rule).setStyleSheet(sheetOf("c{}")));
}

TEST(StyleSheetTest, BoundsHoldOnHostileSheets) {
    // The filler alone is as long as the limit, so the text as a whole exceeds it. The valid rule
    // in front is lost too: an oversized sheet yields no rules rather than a shortened list.
    std::string huge = "p { color: red } /*" + std::string(kMaxStyleSheetBytes, 'x') + "*/";
    auto tooBig = sheetOf(huge);
    EXPECT_TRUE(tooBig->exceededLimits());
    EXPECT_TRUE(tooBig->cssRules().empty());

    std::string many;
    // Every repetition holds two rules, @media and the one inside it, and nested rules count
    // towards the limit, so it is reached about halfway through the text.
    for (size_t i = 0; i < kMaxStyleSheetRules + 100; ++i)
        many += "@media screen { a{} }";
    auto tooMany = sheetOf(many);
    EXPECT_TRUE(tooMany->exceededLimits());
    EXPECT_EQ(tooMany->ruleCount(), kMaxStyleSheetRules);
    // A full sheet refuses even a single small rule, until the deletion below makes room.
    EXPECT_EQ(tooMany->insertRule("b{}", 0), CSSOMError::QuotaExceededError);
    ASSERT_EQ(tooMany->deleteRule(0), CSSOMError::None);  // @media and its rule
    EXPECT_EQ(tooMany->insertRule("b{}", 0), CSSOMError::None);

    std::string deep;
    for (int i = 0; i < kMaxGroupingRuleNesting + 4; ++i)
        deep += "@media screen { ";
    deep += "a { color: red }";
    for (int i = 0; i < kMaxGroupingRuleNesting + 4; ++i)
        deep += " }";
    auto nested = sheetOf(deep);
    size_t depth = 0;
    // A pointer rather than a reference, since the walk moves it to the list of the first nested
    // rule at each level.
    const CSSRuleList* list = &nested->cssRules();
    while (!list->empty() && (*list)[0]->type() == CSSRule::Type::Media) {
        ++depth;
        list = &static_cast<const MediaRule&>(*(*list)[0]).cssRules();
    }
    EXPECT_EQ(depth, static_cast<size_t>(kMaxGroupingRuleNesting));
    // The innermost permitted @media is empty: the blocks beyond the limit were dropped together
    // with the style rule they enclosed.
    EXPECT_TRUE(list->empty());
}

}  // namespace
}  // namespace platform::web::style::style_sheet_test
