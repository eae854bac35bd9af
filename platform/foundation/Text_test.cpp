#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform {
namespace {

TEST(Text, UTF8WellFormedness) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"提示 确定", true},
        {std::string("a\0b", 3), true},
        {"\xF0\x9F\x8F\xA0", true},   // U+1F3E0
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xE6\x8F", false},          // cut short
        {"\x80", false},              // a lone continuation byte
        {"\xFF", false},
        // Long ASCII runs around the multi-byte forms, both read a word at a time.
        {"1234567提示abcdefgh", true},
        {"abcdefgh\xF0\x9F\x8F\xA0"
         "abcdefghijklmnop",
         true},
        {"abcdefghijklmnop\x80", false},
        {"12345678\xE6\x8F", false},
        {"12345678abcdefg\xC0\xAF"
         "12345678",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUTF8(c.text), c.valid) << c.text;
}

// UTF-8 and UTF-16 carry the same text both ways; what either cannot carry becomes U+FFFD, one
// for each byte that starts no valid sequence and one for each lone surrogate.
TEST(Text, UTF16ConversionsRoundTripAndReplaceWhatIsNotText) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case both[] = {
        {"", u""},
        {"plain ascii", u"plain ascii"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\xC3\xA9 \xE5\x80\xA4 \xF0\x9F\x98\x80", u"\u00E9 \u5024 \U0001F600"},
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
    };
    for (const auto& c : both) {
        EXPECT_EQ(utf16FromUTF8(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf8FromUTF16(c.utf16), c.utf8) << c.utf8;
    }
    const Case fromUTF8[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"a\xE6\x8F", u"a\uFFFD\uFFFD"},                    // cut short
        {"\x80z", u"\uFFFDz"},
    };
    for (const auto& c : fromUTF8)
        EXPECT_EQ(utf16FromUTF8(c.utf8), c.utf16) << c.utf8;
    const Case fromUTF16[] = {
        {"\xEF\xBF\xBD"
         "a",
         std::u16string(1, char16_t(0xD800)) + u"a"},
        {"a\xEF\xBF\xBD", u"a" + std::u16string(1, char16_t(0xDC00))},
        {"\xEF\xBF\xBD\xEF\xBF\xBD", std::u16string{char16_t(0xDC00), char16_t(0xD800)}},
    };
    for (const auto& c : fromUTF16)
        EXPECT_EQ(utf8FromUTF16(c.utf16), c.utf8) << c.utf8;
}

TEST(Text, PercentEscapingRoundTrips) {
    EXPECT_EQ(percentEscape("a b/c?d=é~"), "a%20b%2Fc%3Fd%3D%C3%A9~");
    EXPECT_EQ(percentEscape("a b/c", "/"), "a%20b/c");
    EXPECT_EQ(percentUnescape("a%20b%2fc+d"), "a b/c+d");
    for (const std::string text : {"", "提示：确定", "100%", "&=?#[]"})
        EXPECT_EQ(percentUnescape(percentEscape(text)), text);
}

TEST(Text, MalformedEscapesAndNonUTF8ResultsAreRefused) {
    for (const char* text : {"%", "%4", "abc%G1", "%C3", "%FF", "%ED%A0%80"})
        EXPECT_EQ(percentUnescape(text), std::nullopt) << text;
}

// Nesting past the bound is what overflowed the bidi library; the bound follows the
// algorithm's own matching, so closers that do not close what they seem to cannot let depth grow.
TEST(Text, BidiControlsNestNoDeeperThanTheBound) {
    const std::string rli = "\u2067", pdi = "\u2069", lre = "\u202A", pdf = "\u202C";
    const std::string zwnj = "\u200C";
    auto depthAfter = [](const std::string& text) {
        std::string bounded = text;
        platform::boundBidiNesting(bounded);
        EXPECT_EQ(bounded.size(), text.size());
        int depth = 0, deepest = 0;
        for (size_t i = 0; i + 2 < bounded.size(); ++i) {
            const std::string three = bounded.substr(i, 3);
            if (three == "\u2067" || three == "\u202A") deepest = std::max(deepest, ++depth);
        }
        return deepest;
    };
    std::string mixed;
    for (int i = 0; i < 200; ++i)
        mixed += (i % 2 ? rli : lre) + "a";
    EXPECT_EQ(depthAfter(mixed), kMaxBidiNesting);
    // A pop of isolate closes the embeddings inside it too; a pop of embedding never crosses an
    // isolate. Either way the next openers are kept only while the real depth allows.
    std::string closing = mixed + pdi + pdi + pdf + pdf;
    for (int i = 0; i < 10; ++i)
        closing += lre;
    std::string bounded = closing;
    boundBidiNesting(bounded);
    // The isolates close 59 and 57 (and the embedding 58 between them); the first pop of
    // embedding closes 56, the second meets an isolate and does nothing: four more fit.
    const std::string tail = bounded.substr(closing.size() - 30);
    size_t kept = 0, neutral = 0;
    for (size_t at = 0; at < tail.size(); at += 3) {
        kept += tail.compare(at, 3, lre) == 0;
        neutral += tail.compare(at, 3, zwnj) == 0;
    }
    EXPECT_EQ(kept, 4u);
    EXPECT_EQ(neutral, 6u);
    EXPECT_FALSE(hasBidiControl("plain \u2014 text \u05D0"));
    EXPECT_TRUE(hasBidiControl("x\u2069"));
    std::string cut = "\xE2\x81";  // a cut sequence is left alone
    boundBidiNesting(cut);
    EXPECT_EQ(cut, "\xE2\x81");
    // Paragraph separators pango leaves inside a paragraph become segment separators; its own
    // (newlines, U+2029) stay.
    std::string separators = "\u2067a\x1C\x1D\x1E\u0085\n\r\u2029b";
    boundBidiNesting(separators);
    EXPECT_EQ(separators, "\u2067a\x1F\x1F\x1F\u009F\n\r\u2029b");
}

}  // namespace
}  // namespace platform
