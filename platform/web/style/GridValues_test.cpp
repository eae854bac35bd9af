/*
 * Feeds property declarations through the parser and the style computation and compares the text
 * that comes back. In the two table-driven tests a row's property name and value go through
 * propertyIDFromName, parseComponentValues and parseDeclaration; the longhand values that result
 * are then written as declared, or applied to a fresh ComputedStyle and serialized from there. An
 * empty declaration list is how a rejected value shows. The remaining test builds large area
 * templates to find the exact size at which parsing starts to refuse them.
 */
#include "platform/web/style/GridValues.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/Parser.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style {
namespace {

// The declaration's value as el.style writes it ("" when invalid) and as getComputedStyle
// writes it for an element with no box (font-size 20px, so 1em is 20px).
struct GridValueCase {
    const char* property;
    const char* value;
    const char* specified;
    // Compared for valid longhands only. Rows for shorthands and for invalid values leave it
    // empty, since the loop moves on before anything is computed for them.
    const char* computed;
};

// Gets the text by one of two routes: a longhand is written from the declaration's first entry,
// while a shorthand is handed to serializeShorthand with a lookup that finds each longhand's value
// in the list.
std::string specifiedText(PropertyID id,
                          const std::vector<std::pair<PropertyID, StyleValuePtr>>& decl) {
    // Must come before the longhand branch, which reads decl[0].
    if (decl.empty()) return "";
    if (!isShorthand(id)) return serializeSpecified(*decl[0].second);
    return serializeShorthand(id, [&](PropertyID longhand) -> StyleValuePtr {
        for (const auto& [i, v] : decl) {
            if (i == longhand) return v;
        }
        // Null tells the serializer that the declaration has no value for this longhand.
        return nullptr;
    });
}

TEST(GridValues, ParseAndCompute) {
    // Some rows expect text that differs from their input. The count in repeat(1000000, 1px) comes
    // back as 10000, which is kMaxGridRepeat. calc(10px + 2em) is declared with its terms
    // reordered and computes to 2 * 20 + 10 = 50px. A run of dots in an area string is kept as
    // declared but computes to a single dot.
    const GridValueCase cases[] = {
        // Track lists.
        {"grid-template-columns", "100px 1fr 2fr", "100px 1fr 2fr", "100px 1fr 2fr"},
        {"grid-template-columns", "repeat(3, 1fr)", "repeat(3, 1fr)", "repeat(3, 1fr)"},
        {"grid-template-columns", "[a] 1em [b c] minmax(10px, 1fr) [d]",
         "[a] 1em [b c] minmax(10px, 1fr) [d]", "[a] 20px [b c] minmax(10px, 1fr) [d]"},
        {"grid-template-columns", "repeat(auto-fill, minmax(100px, 1fr))",
         "repeat(auto-fill, minmax(100px, 1fr))", "repeat(auto-fill, minmax(100px, 1fr))"},
        {"grid-template-columns", "repeat(auto-fit, [x] 50px) 20%",
         "repeat(auto-fit, [x] 50px) 20%", "repeat(auto-fit, [x] 50px) 20%"},
        {"grid-template-columns", "fit-content(40px) auto min-content max-content",
         "fit-content(40px) auto min-content max-content",
         "fit-content(40px) auto min-content max-content"},
        {"grid-template-columns", "calc(10px + 2em) 0", "calc(2em + 10px) 0px", "50px 0px"},
        {"grid-template-columns", "none", "none", "none"},
        {"grid-template-rows", "repeat(1000000, 1px)", "repeat(10000, 1px)", "repeat(10000, 1px)"},
        // Invalid track lists.
        {"grid-template-columns", "repeat(auto-fill, 1fr)", "", ""},
        {"grid-template-columns", "repeat(auto-fill, 10px) repeat(auto-fit, 10px)", "", ""},
        {"grid-template-columns", "repeat(auto-fill, 10px) auto", "", ""},
        {"grid-template-columns", "repeat(0, 10px)", "", ""},
        {"grid-template-columns", "minmax(1fr, 10px)", "", ""},
        {"grid-template-columns", "-10px", "", ""},
        {"grid-template-columns", "[a] [b] 10px", "", ""},
        {"grid-template-columns", "[span] 10px", "", ""},
        {"grid-template-columns", "repeat(2, repeat(2, 10px))", "", ""},
        {"grid-auto-rows", "40px auto", "40px auto", "40px auto"},
        {"grid-auto-rows", "[a] 40px", "", ""},
        // Areas.
        {"grid-template-areas", "'a a b' \"c . b\"", "\"a a b\" \"c . b\"", "\"a a b\" \"c . b\""},
        {"grid-template-areas", "'a  ...  b'", "\"a  ...  b\"", "\"a . b\""},
        {"grid-template-areas", "'a b a'", "", ""},
        {"grid-template-areas", "'a b' 'c'", "", ""},
        {"grid-template-areas", "'a #'", "", ""},
        // Flow and lines.
        {"grid-auto-flow", "dense column", "column dense", "column dense"},
        {"grid-auto-flow", "dense", "dense", "dense"},
        {"grid-auto-flow", "row row", "", ""},
        {"grid-row-start", "span 2", "span 2", "span 2"},
        {"grid-row-start", "3 main", "3 main", "3 main"},
        {"grid-row-start", "main span", "span main", "span main"},
        {"grid-row-start", "-1", "-1", "-1"},
        {"grid-row-start", "0", "", ""},
        {"grid-row-start", "span -2", "", ""},
        {"grid-row-start", "span", "", ""},
        {"grid-row-start", "2 span 3", "", ""},
        {"grid-column-end", "auto", "auto", "auto"},
        // Shorthands.
        {"grid-column", "1 / -1", "1 / -1", ""},
        {"grid-row", "main", "main", ""},
        {"grid-row", "2", "2", ""},
        {"grid-area", "a", "a", ""},
        {"grid-area", "1 / 2 / 3 / 4", "1 / 2 / 3 / 4", ""},
        {"grid-area", "1 / 2", "1 / 2", ""},
        {"grid-area", "1 / 2 / 3 / 4 / 5", "", ""},
        {"place-items", "center", "center", ""},
        {"place-items", "end start", "end start", ""},
        {"place-items", "left", "", ""},
        {"place-self", "auto center", "auto center", ""},
        {"place-content", "space-between center", "space-between center", ""},
        {"grid-template", "100px 1fr / 50px auto", "100px 1fr / 50px auto", ""},
        {"grid-template", "none", "none", ""},
        {"justify-items", "center", "center", "center"},
        {"justify-self", "right", "right", "right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.property) + ": " + c.value);
        auto id = propertyIDFromName(c.property);
        // A failed ASSERT leaves the whole test, so an unknown property name also stops the rows
        // after it; the EXPECT checks below let the loop go on.
        ASSERT_TRUE(id);
        auto decl = parseDeclaration(*id, parseComponentValues(c.value));
        // Checked before the early continue, so that invalid rows are still held to their empty
        // text.
        EXPECT_EQ(specifiedText(*id, decl), c.specified);
        if (isShorthand(*id) || decl.empty()) continue;
        // Made anew for each row, so no value applied by an earlier row can satisfy a later one.
        ComputedStyle style;
        // Set directly on the style rather than through a font-size declaration; the em lengths in
        // the table resolve against it.
        style.inherited.fontSize = 20;
        ComputeContext context;
        context.viewportWidth = 320;
        context.viewportHeight = 568;
        applyValue(style, *id, *decl[0].second, context);
        EXPECT_EQ(serializeComputed(style, *id), c.computed);
    }
}

// Areas are checked in time linear in their cells, and a template of more cells than the
// bound is invalid.
TEST(GridValues, AreaTemplatesAreBounded) {
    // Builds a template of `count` quoted rows with 100 cells each. Every cell gets its own name,
    // for instance n205 at row 2, column 5, so each area is a single cell and the rows are equally
    // long. That leaves the cell bound as the one rule such a template can break.
    auto rows = [](int count) {
        std::string text;
        for (int r = 0; r < count; ++r) {
            text += '"';
            for (int c = 0; c < 100; ++c)
                text += "n" + std::to_string(r * 100 + c) + " ";
            text += "\" ";
        }
        return text;
    };
    auto parsed = [](const std::string& value) {
        return !parseDeclaration(PropertyID::GridTemplateAreas, parseComponentValues(value))
                    .empty();
    };
    // With the bound at 10000 this is 100 rows, exactly 10000 cells, which is still accepted. One
    // more row makes 10100 cells and is refused.
    EXPECT_TRUE(parsed(rows(int(kMaxGridAreaCells / 100))));
    EXPECT_FALSE(parsed(rows(int(kMaxGridAreaCells / 100) + 1)));
}

TEST(GridValues, ShorthandsSetTheirLonghands) {
    struct Case {
        const char* shorthand;
        const char* value;
        // Pairs of longhand name and expected computed text. Only the longhands listed here are
        // compared, so a row need not name everything its shorthand sets.
        std::vector<std::pair<const char*, const char*>> longhands;
    };
    // The rows pin down what omitted parts become. In grid-area a lone name spreads to all four
    // lines, whereas in "2 / a" the number is not carried over, so the row end is auto while the
    // column end repeats the name. The second string of the grid-template row has no size after it
    // and gets an auto track. In grid, auto-flow before the slash keeps the row direction, so just
    // "dense" is written, and after the slash it gives "column".
    const Case cases[] = {
        {"grid-area",
         "main",
         {{"grid-row-start", "main"},
          {"grid-column-start", "main"},
          {"grid-row-end", "main"},
          {"grid-column-end", "main"}}},
        {"grid-area",
         "2 / a",
         {{"grid-row-start", "2"},
          {"grid-column-start", "a"},
          {"grid-row-end", "auto"},
          {"grid-column-end", "a"}}},
        {"grid-column", "span 2", {{"grid-column-start", "span 2"}, {"grid-column-end", "auto"}}},
        {"grid-template",
         "[top] 'a a' 40px [mid] 'b c' / 1fr 2fr",
         {{"grid-template-rows", "[top] 40px [mid] auto"},
          {"grid-template-columns", "1fr 2fr"},
          {"grid-template-areas", "\"a a\" \"b c\""}}},
        {"grid",
         "auto-flow dense 30px / repeat(2, 1fr)",
         {{"grid-auto-flow", "dense"},
          {"grid-auto-rows", "30px"},
          {"grid-template-columns", "repeat(2, 1fr)"},
          {"grid-template-rows", "none"}}},
        {"grid",
         "100px / auto-flow",
         {{"grid-auto-flow", "column"}, {"grid-template-rows", "100px"}}},
        {"place-self", "end", {{"align-self", "end"}, {"justify-self", "end"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shorthand) + ": " + c.value);
        auto id = propertyIDFromName(c.shorthand);
        ASSERT_TRUE(id);
        auto decl = parseDeclaration(*id, parseComponentValues(c.value));
        // Without this stop a rejected shorthand would leave the style at its initial values, and
        // an expectation such as "auto" or "none" could still pass.
        ASSERT_FALSE(decl.empty());
        ComputedStyle style;
        ComputeContext context;
        // All of the shorthand's longhands go into the same style before any is read back.
        for (const auto& [longhand, v] : decl)
            applyValue(style, longhand, *v, context);
        for (const auto& [name, expected] : c.longhands)
            EXPECT_EQ(serializeComputed(style, *propertyIDFromName(name)), expected) << name;
    }
}

}  // namespace
}  // namespace platform::web::style
