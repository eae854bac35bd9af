/*
 * Checks the calculation trees behind calc(), min(), max() and clamp() from text to final number.
 * A local helper parses a string into component values and hands the single one to parseCalc; the
 * tests then compare serialised text, look at whether a tree came back, or pass the tree through
 * computeCalc before linearCalc and evaluateCalc. The last test covers number formatting alone and
 * needs no tree.
 */
#include "platform/web/style/Calc.h"

#include <gtest/gtest.h>

#include "platform/web/style/Parser.h"

namespace platform::web::style {
namespace {

// Null means either that the text was not exactly one component value or that parseCalc refused
// it. By default lengths and percentages are accepted, alone or mixed.
CalcPtr calc(std::string_view text, uint8_t types = kCalcLength | kCalcPercent) {
    ComponentValues values = parseComponentValues(text);
    return values.size() == 1 ? parseCalc(values[0], types) : nullptr;
}

TEST(CalcTest, SimplifiesAndSerialises) {
    const std::pair<const char*, const char*> cases[] = {
        {"calc(1px + 2px)", "calc(3px)"},
        {"calc(10px - 20px)", "calc(-10px)"},
        {"calc(5px + 10% + 2em)", "calc(10% + 2em + 5px)"},
        {"calc(2 * (1px + 1em))", "calc(2em + 2px)"},
        {"calc((1px + 1%) / 2)", "calc(0.5% + 0.5px)"},
        {"calc(1px + min(2px, 3px))", "calc(3px)"},
        {"clamp(1px, 5%, 3px)", "clamp(1px, 5%, 3px)"},
        {"clamp(1px, 5px, 3px)", "calc(3px)"},
        {"CALC(1PX + 1IN)", "calc(97px)"},
        {"max(1em, 10px + 1%)", "max(1em, 1% + 10px)"},
        {"calc(1px + calc(2px + 3%))", "calc(3% + 3px)"},
    };
    for (const auto& [text, expected] : cases) {
        CalcPtr node = calc(text);
        ASSERT_TRUE(node) << text;
        EXPECT_EQ(serializeCalc(*node), expected) << text;
    }
}

TEST(CalcTest, ChecksTypes) {
    EXPECT_TRUE(calc("calc(1 + 2)", kCalcNumber));
    EXPECT_FALSE(calc("calc(1 + 2px)", kCalcNumber | kCalcLength));
    EXPECT_FALSE(calc("calc(1px + 2%)", kCalcLength));
    EXPECT_TRUE(calc("calc(1px + 2%)", kCalcLength | kCalcPercent));
    EXPECT_FALSE(calc("calc(1deg + 2px)", kCalcLength | kCalcAngle));
    EXPECT_TRUE(calc("calc(90deg - 0.25turn)", kCalcAngle));
    EXPECT_TRUE(calc("calc(1s + 500ms)", kCalcTime));
    EXPECT_FALSE(calc("calc(1px * 2px)"));
    EXPECT_FALSE(calc("calc(1px / 2px)"));
    EXPECT_FALSE(calc("calc(1px / 0)"));
    // The tokenizer takes "-2px" as one signed dimension, so two values stand side by side with no
    // operator between them.
    EXPECT_FALSE(calc("calc(1px -2px)"));
    EXPECT_FALSE(calc("calc(1px +2px)"));
    EXPECT_FALSE(calc("calc(1foo)"));
    EXPECT_FALSE(calc("min()"));
    EXPECT_FALSE(calc("clamp(1px, 2px)"));
    EXPECT_FALSE(calc("var(--x)"));
    EXPECT_FALSE(calc("calc([1px])"));
    EXPECT_EQ(serializeCalc(*calc("calc(pi * 1px)")), "calc(3.14159px)");
}

TEST(CalcTest, ComputesAndEvaluates) {
    // With this basis 1em is 20px, 1rem 10px, 10vw 40px, 10vh 30px and 2ex 20px, 120px together;
    // 50% of 200 adds 100, giving 220.
    CalcLengthBasis basis{20, 10, 400, 300};
    CalcPtr node = computeCalc(*calc("calc(1em + 1rem + 10vw + 10vh + 2ex + 50%)"), basis);
    auto linear = linearCalc(*node);
    ASSERT_TRUE(linear);
    EXPECT_DOUBLE_EQ(linear->px, 20 + 10 + 40 + 30 + 20);
    EXPECT_DOUBLE_EQ(linear->percent, 50);
    EXPECT_DOUBLE_EQ(evaluateCalc(*node, 200), 220);

    // min() over a percentage waits for its basis.
    CalcPtr pending = computeCalc(*calc("min(1em, 50%)"), basis);
    EXPECT_FALSE(linearCalc(*pending));
    EXPECT_DOUBLE_EQ(evaluateCalc(*pending, 100), 20);
    EXPECT_DOUBLE_EQ(evaluateCalc(*pending, 10), 5);
    EXPECT_EQ(serializeCalc(*pending), "min(20px, 50%)");
    // ...but resolves once the em is known and both sides are px.
    EXPECT_EQ(serializeCalc(*computeCalc(*calc("max(1em, 10px)"), basis)), "calc(20px)");
    // The percentage comes to 50px, above the maximum, so the result is 30.
    EXPECT_DOUBLE_EQ(evaluateCalc(*computeCalc(*calc("clamp(10px, 50%, 30px)"), basis), 100), 30);
}

TEST(CalcTest, NumbersAsBrowsersWriteThem) {
    // Expected texts carry at most six significant digits, and negative zero loses its sign.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {10.123456789, "10.1235"},
        {123456.7, "123457"},
        {1e7, "1e+07"},
        {-3.25, "-3.25"},
        {1.0 / 3, "0.333333"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(formatCSSNumber(value), expected);
}

}  // namespace
}  // namespace platform::web::style
