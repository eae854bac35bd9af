/*
 * Checks the @font-face descriptors from CSS text to the finished face. Most cases go through
 * faceOf, which parses a declaration list and hands it to parseFontFace; the last one builds a
 * whole style sheet and reads the face from its rule. Invalid input is tested at two levels: a bad
 * descriptor leaves its default in a face that still exists, while a missing family or source
 * gives no face at all.
 */
#include "platform/web/style/FontFace.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/web/style/StyleSheet.h"

namespace platform::web::style::font_face_test {
namespace {

// Starts from text rather than hand-made tokens, so the way the tokenizer cuts up values is
// exercised too.
std::optional<FontFaceDescriptors> faceOf(std::string_view declarations) {
    return parseFontFace(parseDeclarationList(declarations));
}

TEST(FontFaceTest, SourcesKeepTheirFormatsAndSkipEntriesThatDoNotParse) {
    auto face = faceOf(R"css(font-family: "Brand Sans";
        src: local(Brand Sans Regular), url(a.woff2) format("woff2"),
             url("b.woff") format(woff), nonsense(1), url(c.ttf) format("truetype") tech(color),
             url(d.otf) format("opentype") extra, url(e.svg) format("svg"))css");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family, "Brand Sans");
    struct Expected {
        bool local;
        const char* url;
        const char* format;
    };
    // Five of the seven entries remain: `nonsense(1)` is no source, and the word `extra` spoils
    // the d.otf entry. The svg one stays because parsing does not ask whether a format is
    // supported; isSupportedFontFormat does.
    const Expected expected[] = {{true, "Brand Sans Regular", ""},
                                 {false, "a.woff2", "woff2"},
                                 {false, "b.woff", "woff"},
                                 {false, "c.ttf", "truetype"},
                                 {false, "e.svg", "svg"}};
    // Must stop the test on a mismatch, as the loop below indexes both lists.
    ASSERT_EQ(face->sources.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(face->sources[i].local, expected[i].local) << i;
        EXPECT_EQ(face->sources[i].url, expected[i].url) << i;
        EXPECT_EQ(face->sources[i].format, expected[i].format) << i;
    }
    EXPECT_TRUE(isSupportedFontFormat("woff2"));
    EXPECT_FALSE(isSupportedFontFormat("svg"));
    // No family, no usable source, or a generic name: the rule loads nothing.
    EXPECT_FALSE(faceOf("src: url(a.woff)"));
    EXPECT_FALSE(faceOf("font-family: x; src: nonsense(a.woff)"));
    EXPECT_FALSE(faceOf("font-family: serif; src: url(a.woff)"));
}

TEST(FontFaceTest, RangesStylesAndDisplayReadAsWritten) {
    auto face = faceOf(
        "font-family: a; src: url(a); font-weight: 700 300; font-stretch: condensed 125%;"
        "font-style: oblique 10deg 20deg; font-display: swap");
    ASSERT_TRUE(face);
    // The ends were written as 700 300 and come back in order.
    EXPECT_EQ(face->weightMin, 300);
    EXPECT_EQ(face->weightMax, 700);
    EXPECT_EQ(face->stretchMin, 75);
    EXPECT_EQ(face->stretchMax, 125);
    EXPECT_TRUE(face->italic);
    EXPECT_EQ(face->display, FontDisplay::Swap);
    // Invalid values leave the defaults.
    face = faceOf(
        "font-family: a; src: url(a); font-weight: 1001; font-style: slanted;"
        "font-display: later; font-stretch: 20px");
    ASSERT_TRUE(face);
    // 1001 is just over the upper bound. The stretch of 20px, checked below, fails as a dimension
    // where a percentage is needed.
    EXPECT_EQ(face->weightMin, 400);
    EXPECT_EQ(face->weightMax, 400);
    EXPECT_FALSE(face->italic);
    EXPECT_EQ(face->display, FontDisplay::Auto);
    EXPECT_EQ(face->stretchMin, 100);
}

TEST(FontFaceTest, UnicodeRangesReadTheirDigitsAsHexadecimal) {
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    const std::pair<const char*, Ranges> cases[] = {
        // The digits look like numbers, exponents and dimensions to the tokenizer.
        {"U+1E00-1EFF", {{0x1E00, 0x1EFF}}},
        {"U+0000-00FF, U+0131", {{0, 0xFF}, {0x131, 0x131}}},
        {"u+e000-f8ff", {{0xE000, 0xF8FF}}},
        {"U+4??", {{0x400, 0x4FF}}},
        {"U+A5", {{0xA5, 0xA5}}},
        {"U+2000-206F, U+20AC, U+1E9E", {{0x2000, 0x206F}, {0x20AC, 0x20AC}, {0x1E9E, 0x1E9E}}},
        {"U+10FFFF", {{0x10FFFF, 0x10FFFF}}},
    };
    for (const auto& [text, ranges] : cases) {
        auto face = faceOf(std::string("font-family: a; src: url(a); unicode-range: ") + text);
        ASSERT_TRUE(face) << text;
        EXPECT_EQ(face->unicodeRanges, ranges) << text;
    }
    // Out of range, reversed, too many digits, wildcards before digits: the descriptor is
    // dropped (every character).
    for (const char* bad : {"U+110000", "U+FF-AA", "U+1234567", "U+?4", "U+12-3?", "V+12"}) {
        auto face = faceOf(std::string("font-family: a; src: url(a); unicode-range: ") + bad);
        // The family and the source are valid, so the face survives the bad range.
        ASSERT_TRUE(face) << bad;
        EXPECT_TRUE(face->unicodeRanges.empty()) << bad;
    }
    auto face = faceOf("font-family: a; src: url(a); unicode-range: U+30-39, U+4E00-9FFF");
    ASSERT_TRUE(face);
    // '5' is 0x35, inside 30-39, while 'a' is 0x61 and falls between the two ranges.
    EXPECT_TRUE(face->covers('5'));
    EXPECT_TRUE(face->covers(0x4E2D));
    EXPECT_FALSE(face->covers('a'));
}

TEST(FontFaceTest, ARuleKeepsItsTextAndItsFace) {
    auto sheet = StyleSheet::create(
        "@font-face { font-family: Brand; src: url(brand.woff2) format(\"woff2\") }",
        "https://ad.test/a.css");
    ASSERT_EQ(sheet->cssRules().size(), 1u);
    // The cast is unchecked and relies on the sheet's single rule being the @font-face one.
    const auto& rule = static_cast<const FontFaceRule&>(*sheet->cssRules()[0]);
    // The semicolon before the brace is not in the source above: the text is written out anew.
    EXPECT_EQ(rule.cssText(),
              "@font-face { font-family: Brand; src: url(brand.woff2) format(\"woff2\"); }");
    ASSERT_TRUE(rule.face());
    // The address stays relative here, not joined to the sheet's own.
    EXPECT_EQ(rule.face()->sources.at(0).url, "brand.woff2");
}

}  // namespace
}  // namespace platform::web::style::font_face_test
