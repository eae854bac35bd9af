/*
 * Drives the CSS selector parser with literal text and checks what comes out: serialized form,
 * specificity, cascade keys, restyle dependencies, collected names and size bounds. The tests
 * start from parseSelectorList, whose empty optional means that the whole list was refused, and
 * then either question the parsed selectors or turn them back into text with serialize. Most
 * checks are tables of input and expected output run by a loop that prints the failing selector,
 * so a new case is usually one new row. The tests share no state; small helpers build the
 * repetitive inputs and fold refusal into a comparable string.
 */
#include "platform/web/style/Selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/web/style/Parser.h"

namespace platform::web::style::selector_test {
namespace {

// What a selector list reads back as, or "invalid".
std::string reparsed(std::string_view text) {
    // Refusal and success share one return string, so tables can state both in the same column. A
    // row whose selector serializes to the bare type name invalid could not be told from a
    // refusal.
    std::optional<SelectorList> list = parseSelectorList(text);
    return list ? serialize(*list) : "invalid";
}

struct SpecificityCase {
    const char* selector;
    Specificity specificity;
};

// Each row must be a single complex selector, because the loop asserts a list of size one. Commas
// may therefore appear just inside a functional pseudo-class, as in ":is(#a, .b) p", where #a
// gives 1,0,0 and p adds 0,0,1 for a total of 1,0,1.
TEST(SelectorTest, SpecificityFollowsSelectorsLevel4) {
    // Combinators add nothing: "ul > li + li ~ li.x" has four type names and one class, hence
    // 0,1,4. For ":nth-child(2n+1 of .a, #b)" the pseudo-class itself gives 0,1,0 and its
    // strongest argument, #b, gives 1,0,0, hence 1,1,0.
    const SpecificityCase cases[] = {
        {"*", {0, 0, 0}},
        {"div", {0, 0, 1}},
        {"div p", {0, 0, 2}},
        {".a.b", {0, 2, 0}},
        {"#x", {1, 0, 0}},
        {"a[href]", {0, 1, 1}},
        {"a:hover", {0, 1, 1}},
        {"ul > li + li ~ li.x", {0, 1, 4}},
        {"p::before", {0, 0, 2}},
        {"p:after", {0, 0, 2}},
        {"#x.y div::after", {1, 1, 2}},
        // :is and :not count their most specific argument, :where nothing.
        {":is(#a, .b) p", {1, 0, 1}},
        {":not(.a, #b)", {1, 0, 0}},
        {":not(p)", {0, 0, 1}},
        {":where(#a, .b) p", {0, 0, 1}},
        {":is(:where(#a), .b)", {0, 1, 0}},
        {":is()", {0, 0, 0}},
        // :nth-child adds its "of S" to its own.
        {"li:nth-child(2n+1)", {0, 1, 1}},
        {":nth-child(2n+1 of .a, #b)", {1, 1, 0}},
        {":nth-of-type(2)", {0, 1, 0}},
        // :has counts as :is does.
        {":has(#a, > .b) p", {1, 0, 1}},
        {"p:lang(en):dir(ltr):read-only", {0, 3, 1}},
    };
    for (const auto& c : cases) {
        std::optional<SelectorList> list = parseSelectorList(c.selector);
        // ASSERT rather than EXPECT, since the lines below dereference the list and index its
        // first selector. A failure here ends the test, so later rows are not run.
        ASSERT_TRUE(list) << c.selector;
        ASSERT_EQ(list->selectors.size(), 1u) << c.selector;
        Specificity s = list->selectors[0].specificity();
        EXPECT_EQ(s, c.specificity) << c.selector << ": " << s.a << "," << s.b << "," << s.c;
    }
}

TEST(SelectorTest, SpecificityOrdersByIdsThenClassesThenTypes) {
    // The comparison is lexicographic: nine classes and nine types still lose to one id. The extra
    // parentheses keep the preprocessor from splitting the macro arguments at the commas inside
    // the braces.
    EXPECT_LT((Specificity{0, 9, 9}), (Specificity{1, 0, 0}));
    EXPECT_LT((Specificity{0, 0, 9}), (Specificity{0, 1, 0}));
    // The packed form has to sort the same way as the struct, so the same pairs are compared again
    // through it.
    EXPECT_LT((Specificity{0, 9, 9}.packed()), (Specificity{1, 0, 0}.packed()));
    EXPECT_LT((Specificity{0, 0, 9}.packed()), (Specificity{0, 1, 0}.packed()));
    // Counts saturate rather than spill into the next one.
    EXPECT_LT((Specificity{0, 5000, 0}.packed()), (Specificity{1, 0, 0}.packed()));
}

// Used by two tables. In the selector table the text is a complete selector list; in the An+B
// table both strings hold just the argument of :nth-child, and the loop there adds the wrapper.
struct SerializationCase {
    const char* text;
    const char* serialized;  // "invalid": the whole list is invalid
};

TEST(SelectorTest, ParsesAndSerializesAsSelectorText) {
    // A universal selector is dropped when its compound holds something else ("*.a" gives ".a")
    // and kept when it stands alone ("* > *"). Forgiving lists such as :is drop bad entries, so
    // ":is(.a, :unknown, ::before)" becomes ":is(.a)", while :not and :has fail as a whole. That
    // is why a :has nested in :has through :is vanishes but through :not makes the list invalid.
    // In ".\31 a" the escape stands for the digit 1 and the space ends it, so the class is "1a"
    // and needs the escape again on output.
    const SerializationCase cases[] = {
        {"div > p.a, #x::before", "div > p.a, #x::before"},
        {"  DIV  ", "div"},
        {"a>b+c~d   e", "a > b + c ~ d e"},
        {"*", "*"},
        {"*.a", ".a"},
        {"* > *", "* > *"},
        {"*::before", "::before"},
        {"a:before, a:AFTER", "a::before, a::after"},
        {"p::first-line, p:first-letter", "p::first-line, p::first-letter"},
        // Attribute selectors: names lower-case, values as strings, the flag kept.
        {"[HREF]", "[href]"},
        {"[a=b]", "[a=\"b\"]"},
        {"[ a = 'b c' ]", "[a=\"b c\"]"},
        {"[a~=b][a|=b][a^=b][a$=b][a*=b]", "[a~=\"b\"][a|=\"b\"][a^=\"b\"][a$=\"b\"][a*=\"b\"]"},
        {"[a=b i]", "[a=\"b\" i]"},
        {"[a='b'S]", "[a=\"b\" s]"},
        {"[a=\"q\\\"\"]", "[a=\"q\\\"\"]"},
        // Identifiers are escaped where they must be.
        {".\\31 a", ".\\31 a"},
        {"#x\\.y", "#x\\.y"},
        {".-\\-", ".--"},
        // Pseudo-classes.
        {"a:HOVER:focus", "a:hover:focus"},
        {":not(p, .a)", ":not(p, .a)"},
        {":is(.a, :unknown, ::before)", ":is(.a)"},
        {":where()", ":where()"},
        {":is(, .a,)", ":is(.a)"},
        {":-WEBKIT-ANY(.a, p)", ":-webkit-any(.a, p)"},
        {"li:nth-child(odd)", "li:nth-child(2n+1)"},
        {":nth-child(2n+1 of .a, p)", ":nth-child(2n+1 of .a, p)"},
        {":nth-last-of-type(-n+3)", ":nth-last-of-type(-n+3)"},
        {":root:empty:scope:only-child", ":root:empty:scope:only-child"},
        // Known pseudo-classes that never or seldom match keep their list.
        {".a, input:invalid", ".a, input:invalid"},
        {":target:required:optional:valid:invalid:placeholder-shown:read-only:read-write",
         ":target:required:optional:valid:invalid:placeholder-shown:read-only:read-write"},
        {":DEFAULT:indeterminate:in-range:out-of-range:defined",
         ":default:indeterminate:in-range:out-of-range:defined"},
        {":fullscreen:modal:picture-in-picture:autofill:-webkit-autofill",
         ":fullscreen:modal:picture-in-picture:autofill:-webkit-autofill"},
        // :lang and :dir take one identifier, kept as written.
        {":lang( EN-us ):dir(LTR)", ":lang(EN-us):dir(LTR)"},
        {":lang(\\*-US)", ":lang(\\*-US)"},
        {":dir(sideways)", ":dir(sideways)"},
        // :has takes relative selectors, unforgiving, never nested.
        {":has(img)", ":has(img)"},
        {":has( > img )", ":has(> img)"},
        {":has(>img,+p)", ":has(> img, + p)"},
        {"li:has(~ .z .y)", "li:has(~ .z .y)"},
        {":is(:has(.y)), :not(:has(+ .y))", ":is(:has(.y)), :not(:has(+ .y))"},
        {":has(:is(:has(.y), .z))", ":has(:is(.z))"},
        {":nth-child(1 of :has(img))", ":nth-child(1 of :has(img))"},
        {"p:has(.a)::before", "p:has(.a)::before"},
        // Pseudo-elements that never match still parse.
        {"input::placeholder, ::selection", "input::placeholder, ::selection"},
        {"::marker, ::first-line, ::first-letter, ::backdrop, ::file-selector-button",
         "::marker, ::first-line, ::first-letter, ::backdrop, ::file-selector-button"},
        {"::-webkit-scrollbar", "::-webkit-scrollbar"},
        // Invalid: the whole list goes.
        {"", "invalid"},
        {"   ", "invalid"},
        {"a,", "invalid"},
        {",a", "invalid"},
        {"a, :unknown", "invalid"},
        {":nth-child", "invalid"},
        {":hover()", "invalid"},
        {":unknown(a)", "invalid"},
        {"::-webkit-unknown-thing", "invalid"},
        {"::-moz-selection", "invalid"},
        {"::unknown", "invalid"},
        {"::before()", "invalid"},
        {"a::before.b", "invalid"},
        {"a::before b", "invalid"},
        {"a::before:hover", "invalid"},
        {"a:before > b", "invalid"},
        {": hover", "invalid"},
        {":not()", "invalid"},
        {":not(a, :unknown)", "invalid"},
        {":not(::before)", "invalid"},
        {":nth-child(2n+1 of ::before)", "invalid"},
        {":nth-of-type(2n of p)", "invalid"},
        {"a > > b", "invalid"},
        {"> a", "invalid"},
        {"a >", "invalid"},
        {"a!", "invalid"},
        {"a*", "invalid"},
        {"#1x", "invalid"},
        {".1a", "invalid"},
        {". a", "invalid"},
        {"svg|a", "invalid"},
        {"*|a", "invalid"},
        {"|a", "invalid"},
        {"[ns|a]", "invalid"},
        {"[]", "invalid"},
        {"[a=]", "invalid"},
        {"[a==b]", "invalid"},
        {"[a=1]", "invalid"},
        {"[a=b c]", "invalid"},
        {"[a=b i s]", "invalid"},
        {"[a~b]", "invalid"},
        {"{}", "invalid"},
        {"a { }", "invalid"},
        {"> a", "invalid"},
        {":has()", "invalid"},
        {":has(.y, :unknown)", "invalid"},
        {":has(:has(.y))", "invalid"},
        {":has(:not(:has(.y)))", "invalid"},
        {":has(::before)", "invalid"},
        {":has(> > p)", "invalid"},
        {":has(>)", "invalid"},
        {":has(p >)", "invalid"},
        {":has(,.y)", "invalid"},
        {":has", "invalid"},
        {":lang()", "invalid"},
        {":lang(\"en\")", "invalid"},
        {":lang(en, zh)", "invalid"},
        {":lang(en en)", "invalid"},
        {":lang(5)", "invalid"},
        {":lang", "invalid"},
        {":dir()", "invalid"},
        {":dir(\"ltr\")", "invalid"},
        {":dir(ltr, rtl)", "invalid"},
        {":target()", "invalid"},
        // Not known to the reference browser either.
        {":playing", "invalid"},
        {"video:paused", "invalid"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every failing row.
    for (const auto& c : cases)
        EXPECT_EQ(reparsed(c.text), c.serialized) << c.text;
}

// The same formula can reach the parser as different tokens: "2n-1" is a single dimension whose
// unit is "n-1", "2n -1" is a dimension and a signed number, and "2n - 1" has a separate minus
// sign between two tokens. The rows cover these splits, because each takes its own path to the
// same answer.
TEST(SelectorTest, ParsesAnPlusBFromTheTokensItBecomes) {
    // Output is normalized: a zero offset is left out ("-2n+0" gives "-2n"), a step of one loses
    // its digit ("1n" gives "n"), and a zero step leaves the offset alone ("0n+0" gives "0"). One
    // sign is allowed between the parts, so "2n- 1" parses and "2n- +1" does not. A space after a
    // leading sign is refused, so "+n" parses and "+ n" does not.
    const SerializationCase cases[] = {
        {"odd", "2n+1"},
        {"EVEN", "2n"},
        {"5", "5"},
        {"+5", "5"},
        {"-5", "-5"},
        {"n", "n"},
        {"N", "n"},
        {"-n", "-n"},
        {"+n", "n"},
        {"1n", "n"},
        {"2n", "2n"},
        {"2n+1", "2n+1"},
        {"2n + 1", "2n+1"},
        {"2n- 1", "2n-1"},
        {"2n -1", "2n-1"},
        {"2n - 1", "2n-1"},
        {"3N-2", "3n-2"},
        {"-n+3", "-n+3"},
        {"-n-1", "-n-1"},
        {"n-1", "n-1"},
        {"+n-1", "n-1"},
        {"-n- 1", "-n-1"},
        {"-2n+0", "-2n"},
        {"0n+0", "0"},
        {" 2n+1 ", "2n+1"},
        // After "n" a signed integer, or a sign and a signless integer.
        {"2n +1", "2n+1"},
        {"+n -1", "n-1"},
        {"2n -0", "2n"},
        {"n- 1", "n-1"},
        {"2n 1", "invalid"},
        {"n 1", "invalid"},
        {"-n 3", "invalid"},
        {"2n- +1", "invalid"},
        {"2n- -0", "invalid"},
        {"2n+ +1", "invalid"},
        {"- n+1", "invalid"},
        {"", "invalid"},
        {"2.5n", "invalid"},
        {"1.5", "invalid"},
        {"n+", "invalid"},
        {"2n+ -1", "invalid"},
        {"2n - -1", "invalid"},
        {"+ n", "invalid"},
        {"- n", "invalid"},
        {"++n", "invalid"},
        {"+-n", "invalid"},
        {"--n", "invalid"},
        {"n-1-2", "invalid"},
        {"2n-", "invalid"},
        {"2x", "invalid"},
        {"odd of", "invalid"},
        {"a", "invalid"},
    };
    for (const auto& c : cases) {
        // Wrapping the argument sends it through the full selector parser, so the row "odd of"
        // becomes ":nth-child(odd of)", an "of" with no selector list after it.
        std::string text = std::string(":nth-child(") + c.text + ")";
        // The conversion to std::string makes this a comparison of text; two const char pointers
        // would be compared by address. The marker must stay unwrapped to match what reparsed
        // returns on refusal.
        std::string expected = std::string(c.serialized) == "invalid"
                                   ? "invalid"
                                   : ":nth-child(" + std::string(c.serialized) + ")";
        EXPECT_EQ(reparsed(text), expected) << text;
    }
}

// Ties the two parsers together: the prelude that parseStylesheet hands out must be acceptable to
// parseSelectorList as it stands, including the space before the comma, which serializing then
// removes.
TEST(SelectorTest, ReadsAStyleRulePrelude) {
    std::vector<Rule> rules = parseStylesheet("div > .a , #b:hover{color:red}");
    ASSERT_EQ(rules.size(), 1u);
    std::optional<SelectorList> list = parseSelectorList(rules[0].prelude);
    ASSERT_TRUE(list);
    EXPECT_EQ(serialize(*list), "div > .a, #b:hover");
}

TEST(SelectorTest, ExposesTheCascadeKeysOfTheRightmostCompound) {
    // The first selector ends in "div.a#b.c", so #q and .z to its left must not show up as keys,
    // and of the two classes the first one written, a, is expected.
    std::optional<SelectorList> list = parseSelectorList("#q .z div.a#b.c, .x > p, span *");
    ASSERT_TRUE(list);
    // A reference into the list, so the list has to outlive it.
    const auto& s = list->selectors;
    EXPECT_EQ(s[0].rightmostId(), "b");
    EXPECT_EQ(s[0].rightmostClass(), "a");
    EXPECT_EQ(s[0].rightmostTag(), "div");
    // The second selector ends in a plain p: the .x before the combinator belongs to another
    // compound and yields no class key. Likewise "span *" must not report span as its tag.
    EXPECT_EQ(s[1].rightmostId(), "");
    EXPECT_EQ(s[1].rightmostClass(), "");
    EXPECT_EQ(s[1].rightmostTag(), "p");
    EXPECT_EQ(s[2].rightmostTag(), "");
    EXPECT_EQ(s[0].pseudoElement(), PseudoElement::None);
    // The temporary list lives until the end of the full expression, so the comparison is done
    // before the selector it reads goes away.
    EXPECT_EQ(parseSelectorList("p::after")->selectors[0].pseudoElement(), PseudoElement::After);
    EXPECT_EQ(parseSelectorList("p:before")->selectors[0].pseudoElement(), PseudoElement::Before);
    // A pseudo-element can parse without being before or after. It must report Other and not None,
    // or it would look like a selector for the p element itself.
    EXPECT_EQ(parseSelectorList("p::selection")->selectors[0].pseudoElement(),
              PseudoElement::Other);
}

TEST(SelectorTest, TellsWhatRestylingMustRecheck) {
    // The three flags are independent answers about one selector, and a row may set more than one
    // of them.
    struct Case {
        const char* selector;
        bool siblings;
        bool children;
        bool descendants;
    };
    // A sibling combinator counts wherever it stands, as in "a ~ b c", and also inside :is or
    // :not. Inside :has it is different: "div:has(> p + p:empty)" reports neither siblings nor
    // children for its inner + and :empty, just descendants. A leading + or ~ in :has looks beside
    // the element itself, so "div:has(+ p)" sets siblings as well.
    const Case cases[] = {
        {".x #y > p", false, false, false},
        {"a + b", true, false, false},
        {"a ~ b c", true, false, false},
        {"li:nth-child(2)", true, false, false},
        {"p:last-of-type", true, false, false},
        {":is(a + b) c", true, false, false},
        {":not(:first-child)", true, false, false},
        {"div:empty", false, true, false},
        {":where(:empty) p", false, true, false},
        {"textarea:placeholder-shown", false, true, false},
        // What a relative selector reads lies below the element (or beside it).
        {"div:has(> p + p:empty)", false, false, true},
        {"div:has(+ p)", true, false, true},
        {":is(:has(~ .a)) b", true, false, true},
    };
    for (const auto& c : cases) {
        std::optional<SelectorList> list = parseSelectorList(c.selector);
        ASSERT_TRUE(list) << c.selector;
        // Only the first selector is looked at, so a row with a top-level comma would leave the
        // rest unchecked.
        EXPECT_EQ(list->selectors[0].dependsOnSiblings(), c.siblings) << c.selector;
        EXPECT_EQ(list->selectors[0].dependsOnChildren(), c.children) << c.selector;
        EXPECT_EQ(list->selectors[0].dependsOnDescendants(), c.descendants) << c.selector;
    }

    // Places names at every depth: in plain compounds, inside :not, in the "of" part of :nth-child
    // within :is, and inside :has. All of them must be collected, not just those of the rightmost
    // compound.
    std::optional<SelectorList> list = parseSelectorList(
        ".a :not(#b, [Data-X]) input:checked:is(:nth-child(1 of .c)) a:link:has(> .d)");
    ASSERT_TRUE(list);
    SelectorNames names;
    list->selectors[0].collectNames(names);
    // Order and repeats in the collected names are not part of what is tested. Sorting comes first
    // because std::unique removes only neighbouring duplicates; the vector is taken by value, so
    // the names stay as collected.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    EXPECT_EQ(sorted(names.ids), (std::vector<std::string>{"b"}));
    EXPECT_EQ(sorted(names.classes), (std::vector<std::string>{"a", "c", "d"}));
    // Attributes also come from pseudo-classes that read them: :link brings href, and :checked
    // brings checked, selected and type. The written Data-X is expected in lower case.
    EXPECT_EQ(sorted(names.attributes),
              (std::vector<std::string>{"checked", "data-x", "href", "selected", "type"}));

    // :lang and :read-write read attributes of ancestors too.
    names = {};
    parseSelectorList(":lang(en):read-write")->selectors[0].collectNames(names);
    // Starting from empty names keeps href, data-x and the others from the first selector out of
    // this result, whatever collectNames does with entries already present.
    EXPECT_EQ(sorted(names.attributes), (std::vector<std::string>{"contenteditable", "disabled",
                                                                  "lang", "readonly", "type"}));
}

// The separator goes between pieces and not at the ends: ".a" three times with "," gives
// ".a,.a,.a". Zero times gives an empty string.
std::string repeated(std::string_view piece, size_t times, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        if (i) out += separator;
        out += piece;
    }
    return out;
}

// Wraps from the inside out, so depth equals the number of function levels: "is" with depth 2
// gives ":is(:is(a))", and depth 0 gives the bare "a".
std::string nested(const char* function, int depth) {
    std::string out = "a";
    for (int i = 0; i < depth; ++i)
        out = std::string(":") + function + "(" + out + ")";
    return out;
}

// Most bounds are probed on both sides, at the limit, which must parse, and one past it, which
// must not, so an off-by-one in either direction fails.
TEST(SelectorTest, RefusesSelectorsPastItsBounds) {
    for (const char* function : {"is", "where", "not"}) {
        EXPECT_TRUE(parseSelectorList(nested(function, kMaxSelectorNesting))) << function;
        EXPECT_FALSE(parseSelectorList(nested(function, kMaxSelectorNesting + 1))) << function;
    }
    // :has counts as one level.
    EXPECT_TRUE(parseSelectorList(":has(" + nested("is", kMaxSelectorNesting - 1) + ")"));
    // The outer :has is one level and the nested part already uses up the limit, so the total is
    // one too many.
    EXPECT_FALSE(parseSelectorList(":has(" + nested("is", kMaxSelectorNesting) + ")"));
    // Too deep inside a forgiving list still spoils the whole list.
    EXPECT_FALSE(parseSelectorList(":is(.a, " + nested("is", kMaxSelectorNesting) + ")"));
    // Built by hand because nested cannot put "n of" before the argument. One level past the limit
    // shows that the selector list inside :nth-child counts towards the same nesting bound.
    std::string nthNested = "a";
    for (int i = 0; i < kMaxSelectorNesting + 1; ++i)
        nthNested = ":nth-child(n of " + nthNested + ")";
    EXPECT_FALSE(parseSelectorList(nthNested));

    EXPECT_TRUE(parseSelectorList(repeated(".a", kMaxSelectorsInList, ",")));
    EXPECT_FALSE(parseSelectorList(repeated(".a", kMaxSelectorsInList + 1, ",")));
    // The list bound also holds for an argument list, and the forgiving :is does not just drop the
    // surplus entry.
    EXPECT_FALSE(parseSelectorList(":is(" + repeated(".a", kMaxSelectorsInList + 1, ",") + ")"));
    // The bound counts compounds, not the combinators between them.
    EXPECT_TRUE(parseSelectorList(repeated("a", kMaxCompoundsInComplex, " > ")));
    EXPECT_FALSE(parseSelectorList(repeated("a", kMaxCompoundsInComplex + 1, " > ")));
    // With no separator the pieces join into one compound, ".a.a.a" and so on, where repeats of
    // the same class still count. A bare "a" would not do here, since it would merge into one long
    // type name.
    EXPECT_TRUE(parseSelectorList(repeated(".a", kMaxSimpleSelectorsInCompound, "")));
    EXPECT_FALSE(parseSelectorList(repeated(".a", kMaxSimpleSelectorsInCompound + 1, "")));

    // Any bytes parse to an answer.
    for (std::string_view junk : {std::string_view("\0\xff[(:\\", 6), std::string_view("::::"),
                                  std::string_view("[[[[["), std::string_view("a\\\n")}) {
        // The first input is given with its length of 6 because it starts with a NUL byte;
        // building the view from the pointer alone would stop there and test an empty string. The
        // last one ends in a backslash before a newline, which is not a valid escape.
        EXPECT_FALSE(parseSelectorList(junk));
    }
}

}  // namespace
}  // namespace platform::web::style::selector_test
