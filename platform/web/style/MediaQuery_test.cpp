/*
 * Checks the media query parser, evaluator and serialiser against each other. Query text is parsed
 * into a list, the list is evaluated against a phone-sized environment and written back as text,
 * so a change in any of the three steps shows up here. A table covers the grammar and the feature
 * tests one short query at a time. Two further tests feed in a prelude cut out by the stylesheet
 * parser, then a zero-sized viewport and extreme nesting. The environments are constants, and no
 * test depends on another having run.
 */
#include <gtest/gtest.h>

#include "platform/web/style/MediaQuery.h"
#include "platform/web/style/Parser.h"

namespace platform::web::style::media_query_test {
namespace {

// A phone held upright and the same phone turned, both at 2 device pixels per CSS pixel.
const MediaEnvironment kPortraitPhone{320, 568, 2};
// Only the sides are swapped, so a width limit from 320 up to just under 568 tells the two apart,
// while a resolution query must give the same answer on both.
const MediaEnvironment kLandscapePhone{568, 320, 2};

// Rows fill this by position. The two bools sit side by side, so swapping them in a row or here
// still compiles and silently reverses what is expected.
struct MediaCase {
    const char* text;
    bool portrait;   // matches at 320x568
    bool landscape;  // matches at 568x320
    // Must also be a fixed point: parsing this text and serialising it again has to give it back
    // unchanged. That holds for "not all" too, which is itself a query that parses.
    const char* serialized;
};

// To add a case, work out both answers by hand. 20em is 20 * 16 = 320px, so as a max-width it
// holds at 320 and fails at 568. 240pt is 240 * 96 / 72 = 320px, the same boundary. 12cm is about
// 453.5px, so as a min-width it holds only in landscape.
TEST(MediaQueryTest, MatchesAndSerializes) {
    // Some rows turn on the viewport's other side: 60vh is 340.8px in portrait, more than the
    // width of 320, but 192px in landscape, less than 568. Others turn on three-valued logic: in
    // "not print and (unknown)" print is false, which settles the "and" as false, and "not" makes
    // it true. In "not screen and (unknown)" the "and" stays unknown, so does its negation, and
    // nothing matches.
    const MediaCase cases[] = {
        // Media types, qualifiers and lists.
        {"", true, true, ""},
        {"screen", true, true, "screen"},
        {"all", true, true, "all"},
        {"print", false, false, "print"},
        {"tv", false, false, "tv"},
        {"SCREEN", true, true, "screen"},
        {"not print", true, true, "not print"},
        {"screen, print", true, true, "screen, print"},
        {"only screen and (max-width:400px)", true, false, "only screen and (max-width: 400px)"},
        {"ONLY SCREEN AND (MAX-WIDTH: 400PX)", true, false, "only screen and (max-width: 400px)"},
        {"all and (min-width: 500px)", false, true, "(min-width: 500px)"},
        {"not screen and (max-width: 400px)", false, true, "not screen and (max-width: 400px)"},
        {"print and (max-width: 400px)", false, false, "print and (max-width: 400px)"},
        // Width and height, plain and with min-/max-, in the units ad pages write.
        {"(max-width: 320px)", true, false, "(max-width: 320px)"},
        {"screen and (min-width:321px)", false, true, "screen and (min-width: 321px)"},
        {"(width: 320px)", true, false, "(width: 320px)"},
        {"(min-height: 500px)", true, false, "(min-height: 500px)"},
        {"(min-width: 0)", true, true, "(min-width: 0)"},
        {"(max-width: 20em)", true, false, "(max-width: 20em)"},
        {"(max-width: 20rem)", true, false, "(max-width: 20rem)"},
        {"(max-width: 240pt)", true, false, "(max-width: 240pt)"},
        {"(max-width: 20pc)", true, false, "(max-width: 20pc)"},
        {"(max-width: 4in)", true, false, "(max-width: 4in)"},
        {"(min-width: 12cm)", false, true, "(min-width: 12cm)"},
        {"(max-width: 90mm)", true, false, "(max-width: 90mm)"},
        {"(max-device-width: 480px)", true, false, "(max-device-width: 480px)"},
        {"(device-height: 568px)", true, false, "(device-height: 568px)"},
        // Range syntax.
        {"(width >= 300px)", true, true, "(width >= 300px)"},
        {"(width > 320px)", false, true, "(width > 320px)"},
        {"(width = 320px)", true, false, "(width = 320px)"},
        {"(400px > width)", true, false, "(400px > width)"},
        {"(300px <= width <= 500px)", true, false, "(300px <= width <= 500px)"},
        {"(300px<=width<320px)", false, false, "(300px <= width < 320px)"},
        {"(600px > height > 400px)", true, false, "(600px > height > 400px)"},
        {"(aspect-ratio > 1)", false, true, "(aspect-ratio > 1)"},
        // Orientation, ratios and resolution.
        {"(orientation: portrait)", true, false, "(orientation: portrait)"},
        {"(orientation:LANDSCAPE)", false, true, "(orientation: landscape)"},
        {"(min-aspect-ratio: 1/1)", false, true, "(min-aspect-ratio: 1 / 1)"},
        {"(max-aspect-ratio: 3/4)", true, false, "(max-aspect-ratio: 3 / 4)"},
        {"(aspect-ratio: 320/568)", true, false, "(aspect-ratio: 320 / 568)"},
        {"(min-device-aspect-ratio: 16/9)", false, false, "(min-device-aspect-ratio: 16 / 9)"},
        {"(min-resolution: 2dppx)", true, true, "(min-resolution: 2dppx)"},
        {"(min-resolution: 192dpi)", true, true, "(min-resolution: 192dpi)"},
        {"(resolution: 2x)", true, true, "(resolution: 2x)"},
        {"(min-resolution: 3dppx)", false, false, "(min-resolution: 3dppx)"},
        {"(-webkit-min-device-pixel-ratio: 1.5)", true, true,
         "(-webkit-min-device-pixel-ratio: 1.5)"},
        {"(-webkit-max-device-pixel-ratio: 1)", false, false,
         "(-webkit-max-device-pixel-ratio: 1)"},
        // The phone's fixed answers.
        {"(prefers-color-scheme: light)", true, true, "(prefers-color-scheme: light)"},
        {"(prefers-color-scheme: dark)", false, false, "(prefers-color-scheme: dark)"},
        {"(hover: none)", true, true, "(hover: none)"},
        {"(hover: hover)", false, false, "(hover: hover)"},
        {"(hover)", false, false, "(hover)"},
        {"(any-hover: none)", true, true, "(any-hover: none)"},
        {"(pointer: coarse)", true, true, "(pointer: coarse)"},
        {"(pointer: fine)", false, false, "(pointer: fine)"},
        {"(pointer)", true, true, "(pointer)"},
        {"(prefers-reduced-motion: no-preference)", true, true,
         "(prefers-reduced-motion: no-preference)"},
        {"(prefers-reduced-motion: reduce)", false, false, "(prefers-reduced-motion: reduce)"},
        {"(prefers-reduced-motion)", false, false, "(prefers-reduced-motion)"},
        {"(width)", true, true, "(width)"},
        {"(color)", true, true, "(color)"},
        {"(min-color: 8)", true, true, "(min-color: 8)"},
        {"(color > 8)", false, false, "(color > 8)"},
        {"(monochrome)", false, false, "(monochrome)"},
        {"(monochrome: 0)", true, true, "(monochrome: 0)"},
        {"(min-monochrome: 1)", false, false, "(min-monochrome: 1)"},
        // Relative lengths and calc(): em is 16px, vw and vh the viewport's.
        {"(min-width: 100vw)", true, true, "(min-width: 100vw)"},
        {"(max-width: 10vw)", false, false, "(max-width: 10vw)"},
        {"(min-height: 100vh)", true, true, "(min-height: 100vh)"},
        {"(width > 60vh)", false, true, "(width > 60vh)"},
        {"(min-width: calc(300px + 1em))", true, true, "(min-width: calc(300px + 1em))"},
        {"(max-width: calc(400px))", true, false, "(max-width: calc(400px))"},
        {"(min-width: calc(300px + 2em))", false, true, "(min-width: calc(300px + 2em))"},
        {"(min-resolution: 1.5x) and (max-resolution: 200dpi)", true, true,
         "(min-resolution: 1.5x) and (max-resolution: 200dpi)"},
        {"(-webkit-device-pixel-ratio: 2)", true, true, "(-webkit-device-pixel-ratio: 2)"},
        // Conditions: and, or, not, nesting.
        {"(min-width: 100px) and (max-width: 400px)", true, false,
         "(min-width: 100px) and (max-width: 400px)"},
        {"(max-width: 100px) or (orientation: landscape)", false, true,
         "(max-width: 100px) or (orientation: landscape)"},
        {"not (max-width: 400px)", false, true, "not (max-width: 400px)"},
        {"screen and not (max-width: 400px)", false, true, "screen and not (max-width: 400px)"},
        {"((width > 400px) or (hover: none)) and (orientation: portrait)", true, false,
         "((width > 400px) or (hover: none)) and (orientation: portrait)"},
        {"not ((width > 400px) and (height > 300px))", true, false,
         "not ((width > 400px) and (height > 300px))"},
        {"(( (width) ))", true, true, "(width)"},
        // An unclosed block ends with the prelude.
        {"screen and (max-width: 400px", true, false, "screen and (max-width: 400px)"},
        // What is no known feature test is <general-enclosed>: unknown, kept as written; the
        // query matches only when "and"/"or"/"not" settle it without the unknown part.
        {"(unknown-feature: 1px)", false, false, "(unknown-feature: 1px)"},
        {"(unknown-feature: 1px), screen", true, true, "(unknown-feature: 1px), screen"},
        {"(unknown) or (width)", true, true, "(unknown) or (width)"},
        {"(unknown) and (width)", false, false, "(unknown) and (width)"},
        {"(unknown) and (hover)", false, false, "(unknown) and (hover)"},
        {"not (unknown)", false, false, "not (unknown)"},
        {"not ((unknown) and (hover))", true, true, "not ((unknown) and (hover))"},
        {"screen and (unknown)", false, false, "screen and (unknown)"},
        {"not screen and (unknown)", false, false, "not screen and (unknown)"},
        {"not print and (unknown)", true, true, "not print and (unknown)"},
        {"(min-width: 100)", false, false, "(min-width: 100)"},
        {"(min-width: 300px 400px)", false, false, "(min-width: 300px 400px)"},
        {"(min-width)", false, false, "(min-width)"},
        {"(min-orientation: portrait)", false, false, "(min-orientation: portrait)"},
        {"(orientation: sideways)", false, false, "(orientation: sideways)"},
        {"(orientation > portrait)", false, false, "(orientation > portrait)"},
        {"(min-width > 300px)", false, false, "(min-width > 300px)"},
        {"(300px < width > 500px)", false, false, "(300px < width > 500px)"},
        {"(300px = width = 500px)", false, false, "(300px = width = 500px)"},
        {"(width < = 300px)", false, false, "(width < = 300px)"},
        {"(min-aspect-ratio: -1/2)", false, false, "(min-aspect-ratio: -1/2)"},
        {"(min-resolution: 2)", false, false, "(min-resolution: 2)"},
        {"(color: 1.5)", false, false, "(color: 1.5)"},
        {"(max-width: calc(10%))", false, false, "(max-width: calc(10%))"},
        {"(max-width: 10foo)", false, false, "(max-width: 10foo)"},
        {"func(x)", false, false, "func(x)"},
        {"()", false, false, "()"},
        // Malformed outside parentheses: that query is "not all", the others stand.
        {", screen", true, true, "not all, screen"},
        {"screen,", true, true, "screen, not all"},
        {"(width) and (height) or (hover)", false, false, "not all"},
        {"not (width) and (height)", false, false, "not all"},
        {"screen and(max-width: 400px)", false, false, "not all"},
        {"screen and (width) or (height)", false, false, "not all"},
        {"only (max-width: 400px)", false, false, "not all"},
        {"screen and", false, false, "not all"},
        {"screen (width)", false, false, "not all"},
        {"screen and (max-width: 400px) extra", false, false, "not all"},
        {"not", false, false, "not all"},
        {"and", false, false, "not all"},
        {"only and", false, false, "not all"},
        {"{screen}", false, false, "not all"},
        {"(a ] b)", false, false, "not all"},
    };
    // The checks are EXPECT, not ASSERT, and print the query text, so one run reports every
    // failing row instead of stopping at the first.
    for (const MediaCase& c : cases) {
        // Parsed once and evaluated twice below. A vw, vh or calc() length therefore can't be
        // fixed while parsing; it has to be worked out from the environment of each call.
        MediaQueryList list = parseMediaQueryList(std::string_view(c.text));
        EXPECT_EQ(evaluate(list, kPortraitPhone), c.portrait) << c.text;
        EXPECT_EQ(evaluate(list, kLandscapePhone), c.landscape) << c.text;
        // Compared even for queries that match nothing, since this is what separates an unknown
        // feature, which keeps its text, from a malformed query, which becomes "not all". Both
        // evaluate to false.
        EXPECT_EQ(serialize(list), c.serialized) << c.text;
        // The serialised text parses to the same queries.
        EXPECT_EQ(serialize(parseMediaQueryList(serialize(list))), c.serialized) << c.text;
    }
}

// Takes the other overload, which reads component values already split up by the stylesheet parser
// rather than raw text.
TEST(MediaQueryTest, FromAnAtMediaPrelude) {
    std::vector<Rule> rules = parseStylesheet(
        "@media only screen and (-webkit-min-device-pixel-ratio:2),(min-resolution:192dpi){"
        "a{b:c}}");
    // ASSERT, because rules[0] below would read past the end if the stylesheet gave no rule.
    ASSERT_EQ(rules.size(), 1u);
    // The prelude must hold neither the "@media" keyword nor the block: either would make a query
    // malformed and change the text expected below.
    MediaQueryList list = parseMediaQueryList(rules[0].prelude);
    // The comma has no spaces around it in the source and still has to separate two queries.
    ASSERT_EQ(list.size(), 2u);
    // The spaces after the colons and the comma are absent from the source; the serialiser adds
    // them.
    EXPECT_EQ(serialize(list),
              "only screen and (-webkit-min-device-pixel-ratio: 2), (min-resolution: 192dpi)");
    // A ratio of 2 meets both queries exactly, as 192dpi is 192 / 96 = 2dppx.
    EXPECT_TRUE(evaluate(list, kPortraitPhone));
    // Same viewport at ratio 1, which is 96dpi: both minimums fail, so the density alone decides
    // the result.
    EXPECT_FALSE(evaluate(list, MediaEnvironment{320, 568, 1}));
}

// Covers input at the edges of what evaluation can compute and of how deep the parser will go.
TEST(MediaQueryTest, DegenerateEnvironmentAndHostileInput) {
    // A zero-sized viewport (before layout) must not divide by zero.
    MediaEnvironment empty{0, 0, 1};
    // Comparing by cross-multiplication alone would give 0 * 1 >= 1 * 0, which is true, so a 0 by
    // 0 viewport needs care to come out as no match.
    EXPECT_FALSE(evaluate(parseMediaQueryList(std::string_view("(min-aspect-ratio: 1/1)")), empty));
    // Equal sides count as portrait, so landscape needs a width strictly greater than the height.
    EXPECT_TRUE(evaluate(parseMediaQueryList(std::string_view("(orientation: portrait)")), empty));
    // A feature without a value asks whether it is non-zero. The same query holds in the table
    // above, where the width is 320 or 568.
    EXPECT_FALSE(evaluate(parseMediaQueryList(std::string_view("(width)")), empty));

    // Parentheses far deeper than the nesting limit: what is left inside is unknown, the query
    // never matches, nothing breaks.
    std::string deep = std::string(5000, '(') + "width" + std::string(5000, ')');
    MediaQueryList list = parseMediaQueryList(std::string_view(deep));
    // The over-deep query must stay in the list. If it were dropped, the list would be empty, and
    // an empty list matches everything.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(evaluate(list, kPortraitPhone));
    // Together with the check before it, this proves the result is unknown rather than false:
    // "not" would turn false into a match but leaves unknown as it is.
    EXPECT_FALSE(evaluate(parseMediaQueryList("not " + deep), kPortraitPhone));
    // Within the limit, nesting is fine.
    std::string nested = std::string(20, '(') + "width" + std::string(20, ')');
    // The extra parentheses only group, so this comes down to "(width)" at 320, which holds. It
    // relies on the nesting limit leaving room for 20 levels.
    EXPECT_TRUE(evaluate(parseMediaQueryList(std::string_view(nested)), kPortraitPhone));
}

}  // namespace
}  // namespace platform::web::style::media_query_test
