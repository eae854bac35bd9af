/*
 * Runs colour text through the component-value parser, parseColor and serializeColor, and compares
 * the outcome with the strings a browser reports. parseColorText is the way in for the text cases:
 * it isolates the one component value and hands back the parsed colour or nullopt. Accepted inputs
 * sit in tables beside their expected text, rejected ones in a plain list, and the remaining tests
 * pin down rules a table shows poorly, such as alpha rounding, names and nesting depth. The tests
 * share constant data and nothing mutable, so they can run in any order.
 */
#include "platform/web/style/Color.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/style/Parser.h"

namespace platform::web::style {
namespace {

// `text`, one component value with whitespace around it, as a colour.
std::optional<ColorValue> parseColorText(const std::string& text) {
    // The vector of pointers below refers into this one, so it has to stay alive and unchanged
    // until parseColor has returned. The colour itself comes back by value.
    ComponentValues values = parseComponentValues(text);
    std::vector<const ComponentValue*> significant;
    for (const ComponentValue& v : values) {
        if (!v.isToken(Token::Type::Whitespace)) significant.push_back(&v);
    }
    // Two values or none mean that the test's own text is wrong. The failure is recorded here
    // because a bare nullopt would look like a correct rejection in RejectsWhatIsNotAColour.
    if (significant.size() != 1) {
        ADD_FAILURE() << "not one component value: " << text;
        return std::nullopt;
    }
    return parseColor(*significant[0]);
}

struct ColorCase {
    const char* input;
    const char* computed;  // getComputedStyle(el).color in Chromium
};

// Every row was checked against headless Chromium's getComputedStyle.
const ColorCase kColorCases[] = {
    // named
    {"red", "rgb(255, 0, 0)"},
    {"transparent", "rgba(0, 0, 0, 0)"},
    {"RED", "rgb(255, 0, 0)"},
    {"Transparent", "rgba(0, 0, 0, 0)"},
    {"aliceblue", "rgb(240, 248, 255)"},
    {"rebeccapurple", "rgb(102, 51, 153)"},
    {"lightgoldenrodyellow", "rgb(250, 250, 210)"},
    // hex
    {"#abc", "rgb(170, 187, 204)"},
    {"#abcd", "rgba(170, 187, 204, 0.867)"},
    {"#aabbccdd", "rgba(170, 187, 204, 0.867)"},
    {"#AbCdEf", "rgb(171, 205, 239)"},
    {"#0f0", "rgb(0, 255, 0)"},
    // rgb
    {"rgba(255, 0, 0, 0.5)", "rgba(255, 0, 0, 0.5)"},
    {"rgba(255, 0, 0, 0.3)", "rgba(255, 0, 0, 0.3)"},
    {"rgb(127.5, 0, 0)", "rgb(128, 0, 0)"},
    {"rgb(127.4, 0.5, 1.5)", "rgb(127, 1, 2)"},
    {"rgb(50%, 0%, 100%)", "rgb(128, 0, 255)"},
    {"rgb(50% 20 1)", "rgb(128, 20, 1)"},
    {"rgb(300, -5, 0)", "rgb(255, 0, 0)"},
    {"rgb(none 0 0)", "rgb(0, 0, 0)"},
    {"rgb(1 2 3 / 50%)", "rgba(1, 2, 3, 0.5)"},
    {"rgb(1 2 3 / none)", "rgba(1, 2, 3, 0)"},
    {"rgb(1 2 3 / 0.5 )", "rgba(1, 2, 3, 0.5)"},
    {"rgba(1 2 3)", "rgb(1, 2, 3)"},
    {"rgb(1,2,3,50%)", "rgba(1, 2, 3, 0.5)"},
    {"rgb(1,2,3,2)", "rgb(1, 2, 3)"},
    {"rgb(1 2 3 / 150%)", "rgb(1, 2, 3)"},
    {"rgb(1 2 3 / -1)", "rgba(1, 2, 3, 0)"},
    {"rgb(1, 2, 3, 0.5)", "rgba(1, 2, 3, 0.5)"},
    {"rgb(1e2 0 0)", "rgb(100, 0, 0)"},
    {"rgba(10%, 20%, 30%, 40%)", "rgba(26, 51, 77, 0.4)"},
    {"rgb(10% 20% 30%)", "rgb(26, 51, 77)"},
    {"rgb(0.5% 0 0)", "rgb(1, 0, 0)"},
    {"rgb(0.2% 0 0)", "rgb(1, 0, 0)"},
    {"rgb(0.19% 0 0)", "rgb(0, 0, 0)"},
    {"rgb(1 2 3/.5)", "rgba(1, 2, 3, 0.5)"},
    {"rgb(1.5e1, 0, 0)", "rgb(15, 0, 0)"},
    {"rgb(-0.5, 0, 0)", "rgb(0, 0, 0)"},
    {"rgb(254.5, 255.5, 0)", "rgb(255, 255, 0)"},
    {"rgb(10, 20, 30, 0.5%)", "rgba(10, 20, 30, 0.004)"},
    // alpha
    {"rgba(0, 0, 0, 0.123456)", "rgba(0, 0, 0, 0.12)"},
    {"rgba(0, 0, 0, 0.001)", "rgba(0, 0, 0, 0)"},
    {"rgba(0, 0, 0, 0.002)", "rgba(0, 0, 0, 0.004)"},
    {"rgba(0, 0, 0, 0.999)", "rgb(0, 0, 0)"},
    {"rgba(0, 0, 0, 0.996)", "rgba(0, 0, 0, 0.996)"},
    {"rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"},
    // hsl
    {"hsl(120, 50%, 50%)", "rgb(64, 191, 64)"},
    {"hsl(120 50 50)", "rgb(64, 191, 64)"},
    {"hsl(120deg 50% 50%)", "rgb(64, 191, 64)"},
    {"hsl(0.5turn 100% 50%)", "rgb(0, 255, 255)"},
    {"hsl(3.14159rad 100% 50%)", "rgb(0, 255, 255)"},
    {"hsl(200grad 100% 50%)", "rgb(0, 255, 255)"},
    {"hsl(-120 100% 50%)", "rgb(0, 0, 255)"},
    {"hsl(10, 33%, 67%)", "rgb(199, 152, 143)"},
    {"hsl(none 50% 50%)", "rgb(191, 64, 64)"},
    {"hsla(10 33% 67% / 0.3)", "rgba(199, 152, 143, 0.3)"},
    {"hsl(120, 150%, 50%)", "rgb(0, 255, 0)"},
    {"hsl(120, -10%, 50%)", "rgb(128, 128, 128)"},
    {"hsl(120deg 100% 50% / 10%)", "rgba(0, 255, 0, 0.1)"},
    {"hsl(120, 50%, 50%, 0.5)", "rgba(64, 191, 64, 0.5)"},
    {"hsla(120, 50%, 50%)", "rgb(64, 191, 64)"},
    {"hsl(359.9 100% 50%)", "rgb(255, 0, 0)"},
    {"hsl(720 100% 50%)", "rgb(255, 0, 0)"},
    {"hsl(200 100% 100%)", "rgb(255, 255, 255)"},
    {"hsl(200 100% 0%)", "rgb(0, 0, 0)"},
    // hwb
    {"hwb(120 20% 30%)", "rgb(51, 179, 51)"},
    {"hwb(120 60% 60%)", "rgb(128, 128, 128)"},
    {"hwb(0 0 0)", "rgb(255, 0, 0)"},
    {"hwb(120 20% 30% / 0.5)", "rgba(51, 179, 51, 0.5)"},
    {"hwb(200 0% 0%)", "rgb(0, 170, 255)"},
    {"hwb(200 0 0 / 30%)", "rgba(0, 170, 255, 0.3)"},
    // calc
    {"rgb(calc(10 + 5) 0 0)", "rgb(15, 0, 0)"},
    {"rgb(calc(50% + 10%) 0 0)", "rgb(153, 0, 0)"},
    {"rgb(calc(1/3) 0 0)", "rgb(0, 0, 0)"},
    {"rgb(calc(10 - 5) 0 0)", "rgb(5, 0, 0)"},
    {"rgb(calc((10 + 5) * 2) 0 0)", "rgb(30, 0, 0)"},
    {"rgb(calc(2 * 50%) 0 0)", "rgb(255, 0, 0)"},
    {"rgb(1 2 3 / calc(0.5))", "rgba(1, 2, 3, 0.5)"},
    {"rgb(1 2 3 / calc(50%))", "rgba(1, 2, 3, 0.5)"},
    {"hsl(calc(60deg + 60deg) 100% 50%)", "rgb(0, 255, 0)"},
    {"hsl(calc(120) 100% 50%)", "rgb(0, 255, 0)"},
    {"hsl(calc(60deg * 2) 100% 50%)", "rgb(0, 255, 0)"},
    {"hsl(calc(2 * 60deg) 100% 50%)", "rgb(0, 255, 0)"},
    {"rgb(calc(255 / 0) 0 0)", "rgb(255, 0, 0)"},
    {"rgb(calc(1e400) 0 0)", "rgb(255, 0, 0)"},
    // rounding: channels given as fractions (percentages, hsl, hwb) round as Chromium's
    // single-precision channels do, even a hair under a half
    {"hwb(0 40% 10%)", "rgb(230, 102, 102)"},
    {"hwb(141 40% 10%)", "rgb(102, 230, 147)"},
    {"hwb(5 32% 50%)", "rgb(128, 85, 82)"},
    {"hwb(220.23 27.90% 50%)", "rgb(71, 90, 128)"},
    {"rgb(32.35294% 0 0)", "rgb(83, 0, 0)"},
    {"rgb(79.80392% 0 0)", "rgb(204, 0, 0)"},
};

// A row that does not parse ends the test, since there is no colour to read, while a wrong string
// is reported and the loop goes on. The text covers rounding too: rgba(10%, 20%, 30%, 40%) has
// channels 25.5, 51 and 76.5, which must come out as 26, 51 and 77.
TEST(ColorTest, ParsesAndSerialisesAsChromium) {
    for (const ColorCase& c : kColorCases) {
        std::optional<ColorValue> color = parseColorText(c.input);
        ASSERT_TRUE(color) << c.input;
        EXPECT_FALSE(color->isCurrentColor) << c.input;
        EXPECT_EQ(serializeColor(color->rgba), c.computed) << c.input;
    }
}

TEST(ColorTest, RejectsWhatIsNotAColour) {
    // Several rows differ from an accepted one in a single respect. Mixed percentages and numbers,
    // none, and bare numbers for saturation pass with spaces but not with commas, and hwb has no
    // comma form. In calc(10 +5) the sign belongs to the number, so two numbers stand side by side
    // with no operator.
    const char* kInvalid[] = {
        "rgb(50%, 20, 1)",
        "rgb(none, 0, 0)",
        "rgb(1,2,3,)",
        "rgb(1,2 3)",
        "hsl(120, 50, 50)",
        "hwb(120, 20%, 30%)",
        "#ab",
        "#abcde",
        "rgb(1,2,3 / 0.5)",
        "rgb(1 2 3 / 0.5, 1)",
        "rgb()",
        "rgb(calc(10 +5) 0 0)",
        "rgb(calc(10px) 0 0)",
        "rgb(10 20 30 none)",
        "rgb(10, 20, 30, none)",
        "rgb(10 20)",
        "rgb(10 20 30 40)",
        "rgb(10 20 30 / 1 / 2)",
        "rgb(10deg 20 30)",
        "hsl(120 50% 50% / 0.5deg)",
        "hsl(50% 50% 50%)",
        "hwba(120 20% 30%)",
        "#12345g",
        "#1234567",
        "unknowncolor",
        // Not supported: system colours and the newer colour functions.
        "canvas",
        "lab(50% 40 59)",
        "color-mix(in srgb, red, blue)",
        // Not colours at all.
        "10px",
        "\"red\"",
        "url(red)",
        "calc(1)",
        "inherit",
    };
    for (const char* input : kInvalid) {
        EXPECT_FALSE(parseColorText(input)) << input;
    }
}

TEST(ColorTest, CurrentColorIsKeptAndResolvedLater) {
    for (const char* input : {"currentcolor", "currentColor", "CURRENTCOLOR"}) {
        std::optional<ColorValue> color = parseColorText(input);
        ASSERT_TRUE(color) << input;
        EXPECT_TRUE(color->isCurrentColor) << input;
        // The colour passed in differs from the default black, so a resolve that ignored
        // isCurrentColor would be caught here.
        EXPECT_EQ(resolve(*color, Color{1, 2, 3, 1}), (Color{1, 2, 3, 1})) << input;
    }
    std::optional<ColorValue> red = parseColorText("red");
    ASSERT_TRUE(red);
    EXPECT_EQ(resolve(*red, Color{1, 2, 3, 1}), (Color{255, 0, 0, 1}));
}

TEST(ColorTest, AlphaIsKeptToEightBits) {
    std::optional<ColorValue> color = parseColorText("rgba(0, 0, 0, 0.3)");
    ASSERT_TRUE(color);
    // 0.3 of 255 is 76.5, which rounds to 77, and hex 4d is 4 * 16 + 13 = 77 as well. The stored
    // alpha is therefore 77 / 255, about 0.302, and both spellings have to compare equal.
    EXPECT_EQ(color->rgba.alpha8(), 77);
    EXPECT_EQ(color->rgba.a, 77 / 255.0);
    EXPECT_EQ(color->rgba, parseColorText("#0000004d")->rgba);
}

// Whatever alpha a colour has, what serializeColor writes reads back as the same colour: the
// two-decimal form is used only when it is exact to 8 bits.
TEST(ColorTest, SerialisedAlphaReadsBackAsTheSameByte) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int alpha = 0; alpha <= 255; ++alpha) {
        Color color = Color::fromRGBA8(10, 20, 30, static_cast<uint8_t>(alpha));
        std::string text = serializeColor(color);
        std::optional<ColorValue> back = parseColorText(text);
        ASSERT_TRUE(back) << text;
        // Alpha 221 shows why two decimals may not do: 221 / 255 is 0.8667, and 0.87 would read
        // back as 221.85, rounded to 222, while 0.867 gives 221.085 and so 221.
        EXPECT_EQ(back->rgba, color) << text;
        // Takes what follows the last space, closing parenthesis included. For alpha 255 the text
        // is rgb(10, 20, 30), so this is the blue channel and the length check holds trivially.
        std::string decimals = text.substr(text.rfind(' ') + 1);
        EXPECT_LE(decimals.size(), 6u) << text;  // "0.123)" at most
    }
}

TEST(ColorTest, NamedColoursAreCaseInsensitiveAndIncludeBothGreys) {
    EXPECT_EQ(namedColor("DarkSlateGray"), (Color{47, 79, 79, 1}));
    EXPECT_EQ(namedColor("darkslategrey"), namedColor("darkslategray"));
    EXPECT_EQ(namedColor("yellowgreen"), (Color{154, 205, 50, 1}));  // the last in the table
    EXPECT_EQ(namedColor("aliceblue"), (Color{240, 248, 255, 1}));   // the first
    EXPECT_EQ(namedColor("transparent"), Color::transparent());
    // currentcolor has no channels of its own, so the name lookup must not know it; parseColor
    // reports it through isCurrentColor instead.
    EXPECT_FALSE(namedColor("currentcolor"));
    EXPECT_FALSE(namedColor("redd"));
    EXPECT_FALSE(namedColor(""));
    EXPECT_FALSE(namedColor(std::string(1000, 'a')));
}

TEST(ColorTest, DeepCalcIsBoundedAndHostileNumbersStayInRange) {
    auto nested = [](int depth) {
        // The parentheses go inside calc(), so the expression is one level deeper than depth if
        // calc() itself is counted. With kMaxColorCalcDepth + 1 of them the limit is passed
        // whichever way the levels are counted.
        return "rgb(calc(" + std::string(depth, '(') + "10" + std::string(depth, ')') + ") 0 0)";
    };
    std::optional<ColorValue> shallow = parseColorText(nested(8));
    ASSERT_TRUE(shallow);
    EXPECT_EQ(shallow->rgba, (Color{10, 0, 0, 1}));
    EXPECT_FALSE(parseColorText(nested(kMaxColorCalcDepth + 1)));
    EXPECT_FALSE(parseColorText(nested(200)));  // beyond the parser's own nesting bound too

    // Infinities clamp, NaN is zero (CSS Values 4 section 10.9).
    const ColorCase kExtremes[] = {
        {"rgb(calc(-1/0) 0 0)", "rgb(0, 0, 0)"},
        {"rgb(calc(0/0) 0 0)", "rgb(0, 0, 0)"},
        {"rgb(1 2 3 / calc(0/0))", "rgba(1, 2, 3, 0)"},
        {"hsl(calc(1/0) 100% 50%)", "rgb(255, 0, 0)"},
        {"hsl(120 calc(1/0) 50%)", "rgb(0, 255, 0)"},
        {"rgb(1e400 0 0)", "rgb(255, 0, 0)"},
    };
    // An infinite hue is expected to act as hue 0, which is red, whereas an infinite saturation is
    // cut to 100%. NaN as alpha gives 0, so that colour is written in the rgba() form.
    for (const ColorCase& c : kExtremes) {
        std::optional<ColorValue> color = parseColorText(c.input);
        ASSERT_TRUE(color) << c.input;
        EXPECT_EQ(serializeColor(color->rgba), c.computed) << c.input;
    }
}

}  // namespace
}  // namespace platform::web::style
