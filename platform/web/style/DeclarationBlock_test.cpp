/*
 * Exercises a declaration block through its public calls, comparing the text and values it gives
 * back with exact strings. Parsing and serialization are mostly tested together: text goes in
 * through setCssText or setProperty and is read out through cssText, getPropertyValue or item. The
 * cases follow the rules that are easy to upset, such as which shorthand is written, where a
 * replaced declaration ends up, and when invalid or oversized input must leave the block as it
 * was. Each test builds its own blocks in the default standards mode with no owner rule, so the
 * tests share no state and change notifications are not covered.
 */
#include "platform/web/style/DeclarationBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::web::style::declaration_block_test {
namespace {

// Starts from a fresh block on each call, so one row of the table cannot affect the next.
std::string reserialized(std::string_view text) {
    DeclarationBlock block;
    block.setCssText(text);
    return block.cssText();
}

// Lists names in stored order, which cssText can hide by folding longhands into a shorthand.
std::vector<std::string> items(const DeclarationBlock& block) {
    std::vector<std::string> out;
    for (size_t i = 0; i < block.length(); ++i)
        out.push_back(block.item(i));
    return out;
}

// In the first row the four margins fold into one declaration, but the paddings stay separate
// because only padding-right is important. The row with `margin-top: var(--x)` also stays in
// longhands: that var() belongs to one side, whereas `margin: var(--x)` belongs to the shorthand
// and is written back whole.
TEST(DeclarationBlockTest, CssTextPrefersShorthandsAsBrowsersWriteThem) {
    struct Case {
        const char* in;
        const char* out;
    };
    // What a browser's el.style.cssText answers for the same text.
    const Case cases[] = {
        {"margin: 1px 2px; color: red; --x: 3; padding-top: 1px; padding-bottom: 1px; "
         "padding-left:1px; padding-right: 1px !important",
         "margin: 1px 2px; color: red; --x: 3; padding-top: 1px; padding-bottom: 1px; "
         "padding-left: 1px; padding-right: 1px !important;"},
        {"margin-top:1px; margin-right:1px; margin-bottom:1px; margin-left:1px", "margin: 1px;"},
        {"border-top: 1px solid red; border-right: 1px solid red; border-bottom: 1px solid red; "
         "border-left: 1px solid red;",
         "border: 1px solid red;"},
        {"border-width: 1px; border-style: solid; border-color: red", "border: 1px solid red;"},
        {"border-width: 1px; border-style: solid; border-color: red green",
         "border-width: 1px; border-style: solid; border-color: red green;"},
        // A later declaration replaces an earlier one and moves to the end...
        {"color: red; color: blue; margin-left: 1px; color: green",
         "margin-left: 1px; color: green;"},
        // ...unless only the earlier one is important.
        {"color: red !important; color: blue", "color: red !important;"},
        {"margin: 1px; margin-top: inherit",
         "margin-right: 1px; margin-bottom: 1px; margin-left: 1px; margin-top: inherit;"},
        {"margin: inherit", "margin: inherit;"},
        {"margin: var(--x); color: blue", "margin: var(--x); color: blue;"},
        {"margin-top: var(--x); margin-right: 1px; margin-bottom: 1px; margin-left: 1px",
         "margin-top: var(--x); margin-right: 1px; margin-bottom: 1px; margin-left: 1px;"},
        {"--Foo: { a } ; --bar:  1px  2px ;", "--Foo: { a }; --bar: 1px 2px;"},
        {"color: bogus; width: -1px; unknown: 1; ; ;", ""},
        {"COLOR: Red", "color: red;"},
        // A malformed var() makes its declaration invalid when parsed: the earlier one stands.
        {"color: red; color: var(missing); margin-top: var(); padding-top: var(-x)", "color: red;"},
        {"color: var(--a b); --c: var(d); --e: var(--f,)", "--e: var(--f,);"},
        {"color: var( --a ,); width: calc(1px + var(--w, var(--v)))",
         "color: var( --a ,); width: calc(1px + var(--w, var(--v)));"},
        // revert is kept as written.
        {"display: revert; margin: revert", "display: revert; margin: revert;"},
        {"color: REVERT-LAYER", "color: revert;"},
        // `all` sets every longhand to one CSS-wide keyword, in declaration order.
        {"color: red; all: initial", "all: initial;"},
        {"--x: 1; all: revert !important", "--x: 1; all: revert !important;"},
        {"all: 1px; all: red; all: initial inherit; all: var(--x)", ""},
    };
    // The input is streamed into the failure message, since the rows have no names of their own.
    for (const auto& c : cases)
        EXPECT_EQ(reserialized(c.in), c.out) << c.in;
}

TEST(DeclarationBlockTest, SetPropertyParsesAndIgnoresWhatIsInvalid) {
    DeclarationBlock block;
    EXPECT_TRUE(block.setProperty("color", "red"));
    EXPECT_FALSE(block.setProperty("color", "bogus"));
    // The priority is misspelled with a zero on purpose; the call must fail without changing the
    // color.
    EXPECT_FALSE(block.setProperty("color", "blue", "imp0rtant"));
    EXPECT_FALSE(block.setProperty("colour", "blue"));
    // Importance has to come through the third argument; inside the value, `!important` makes it
    // invalid.
    EXPECT_FALSE(block.setProperty("color", "red !important"));
    EXPECT_EQ(block.cssText(), "color: red;");

    EXPECT_TRUE(block.setProperty("COLOR", "blue", "important"));
    EXPECT_EQ(block.cssText(), "color: blue !important;");
    EXPECT_EQ(block.getPropertyPriority("color"), "important");

    // A shorthand sets its longhands; a longhand set later stays in its place.
    EXPECT_TRUE(block.setProperty("margin", "1px"));
    // The sides are now 2px, 1px, 1px, 1px. Left equals right, so the shorthand shortens to `2px
    // 1px 1px`. The item list below shows margin-top still ahead of the other sides, not moved to
    // the end.
    EXPECT_TRUE(block.setProperty("margin-top", "2px"));
    EXPECT_EQ(block.cssText(), "color: blue !important; margin: 2px 1px 1px;");
    EXPECT_EQ(items(block), (std::vector<std::string>{"color", "margin-top", "margin-right",
                                                      "margin-bottom", "margin-left"}));
    EXPECT_EQ(block.getPropertyValue("margin"), "2px 1px 1px");
    EXPECT_EQ(block.getPropertyValue("margin-left"), "1px");
    // The block holds five entries, so index 5 is the first one past the end.
    EXPECT_EQ(block.item(5), "");

    EXPECT_EQ(block.removeProperty("margin"), "2px 1px 1px");
    EXPECT_EQ(block.cssText(), "color: blue !important;");
    // A second removal finds nothing and answers "" rather than the earlier value.
    EXPECT_EQ(block.removeProperty("margin"), "");

    // Custom properties keep their case and their text; an empty value removes.
    EXPECT_TRUE(block.setProperty("--Foo", "  bar  baz "));
    EXPECT_EQ(block.getPropertyValue("--Foo"), "bar baz");
    // Custom names are matched by exact case, unlike `COLOR` above.
    EXPECT_EQ(block.getPropertyValue("--foo"), "");
    EXPECT_TRUE(block.setProperty("color", ""));
    EXPECT_EQ(block.cssText(), "--Foo: bar baz;");
    // A bare "--" is neither a custom name nor a known property, so it is refused.
    EXPECT_FALSE(block.setProperty("--", "x"));
}

TEST(DeclarationBlockTest, AllSetsEveryLonghand) {
    DeclarationBlock block;
    block.setCssText("all: inherit; color: red");
    EXPECT_EQ(block.getPropertyValue("color"), "red");
    EXPECT_EQ(block.getPropertyValue("margin-top"), "inherit");
    EXPECT_EQ(block.getPropertyValue("margin"), "inherit");
    // The later `color: red` breaks the agreement for `all`, while `margin` can still answer
    // because its own four longhands agree.
    EXPECT_EQ(block.getPropertyValue("all"), "");  // color differs
    // length() counts stored longhands, so a single `all` declaration accounts for well over a
    // hundred entries.
    EXPECT_GT(block.length(), 100u);

    // Overwrites the separate color as well, so the longhands agree again and `all` can be read
    // back.
    EXPECT_TRUE(block.setProperty("all", "unset", "important"));
    EXPECT_EQ(block.getPropertyValue("all"), "unset");
    EXPECT_EQ(block.getPropertyPriority("all"), "important");
    EXPECT_EQ(block.cssText(), "all: unset !important;");
    EXPECT_FALSE(block.setProperty("all", "red"));
    // Custom properties are outside the reach of `all`, so this one must survive the removal
    // below.
    EXPECT_TRUE(block.setProperty("--keep", "1"));
    EXPECT_EQ(block.removeProperty("all"), "unset");
    EXPECT_EQ(block.cssText(), "--keep: 1;");
}

TEST(DeclarationBlockTest, ShorthandsReadBackOnlyWhenTheirLonghandsAgree) {
    DeclarationBlock block;
    block.setCssText(
        "margin: var(--x); padding-top: 1px !important; padding-right: 1px; "
        "padding-bottom: 1px; padding-left: 1px");
    // Longhands of a shorthand with var() read as "" until the cascade substitutes.
    EXPECT_EQ(block.getPropertyValue("margin-top"), "");
    // The shorthand still reads as written, although each of its longhands reads as "".
    EXPECT_EQ(block.getPropertyValue("margin"), "var(--x)");
    EXPECT_EQ(block.getPropertyValue("padding"), "");  // importance differs
    EXPECT_EQ(block.getPropertyPriority("padding"), "");
    // With three of the four sides left, the shorthand has no value even though the remaining ones
    // came from the same var().
    block.removeProperty("margin-left");
    EXPECT_EQ(block.getPropertyValue("margin"), "");  // incomplete
}

TEST(DeclarationBlockTest, OversizedTextChangesNothing) {
    DeclarationBlock block;
    block.setCssText("color: red");
    // One byte over the limit, the smallest size that must be refused.
    std::string huge(kMaxDeclarationBlockBytes + 1, 'a');
    EXPECT_FALSE(block.setProperty("--x", huge));
    EXPECT_EQ(block.cssText(), "color: red;");
    // The text opens with a valid declaration, so a block that cut the input at the limit would
    // turn blue. Staying red shows that the text is refused as a whole, before the old entries are
    // cleared.
    block.setCssText("color: blue; --y: " + huge);
    EXPECT_EQ(block.cssText(), "color: red;");
}

}  // namespace
}  // namespace platform::web::style::declaration_block_test
