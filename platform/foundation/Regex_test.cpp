/*
 * Checks Regex through its public functions, mostly with tables of cases run in one loop.
 * ASSERT_TRUE stops a test before an empty optional is dereferenced, while the EXPECT checks let
 * the remaining rows run and print enough to tell which one failed.
 */
#include "platform/foundation/Regex.h"

#include <gtest/gtest.h>

namespace {

using platform::Regex;

TEST(Regex, LookBehindAndGroupTemplates) {
    // The first three rows match "@k@" only where the run of "@" on each side of the "k" has an
    // odd length. "a@@k@@b" has two on each side and stays as it is; "@@@k@@@" has three, so each
    // group keeps one pair.
    struct Case {
        const char* pattern;
        const char* subject;
        const char* templ;
        const char* expected;
    } cases[] = {
        {"(?<!@)((?:@@)*)@k(?<!@)((?:@@)*)@", "a@k@b", "$1X$2", "aXb"},
        {"(?<!@)((?:@@)*)@k(?<!@)((?:@@)*)@", "a@@k@@b", "$1X$2", "a@@k@@b"},
        {"(?<!@)((?:@@)*)@k(?<!@)((?:@@)*)@", "@@@k@@@", "$1X$2", "@@X@@"},
        {"o", "foo", "0", "f00"},
        {"(a)(b)?", "ac", "[$2]", "[]c"},    // an unset group inserts nothing
        {"x*", "ab", "-", "-a-b-"},          // empty matches advance
        {"é", "café é", "e", "cafe e"},      // UTF-8 characters, not bytes
        {"b", "a$b", "\\$1\\\\", "a$$1\\"},  // escaped dollar and backslash
        {"b", "ab", "$", "a$"},              // a lone dollar is itself
        {"(b)", "ab", "$12", "ab2"},         // digits after the last group are text
        {"(b)", "ab", "${1}", "a${1}"},
    };
    for (const auto& c : cases) {
        auto re = Regex::compile(c.pattern);
        ASSERT_TRUE(re) << c.pattern;
        EXPECT_EQ(re->replaceAll(c.subject, c.templ), c.expected)
            << c.pattern << " on " << c.subject;
    }
}

TEST(Regex, EscapedTextMatchesItselfOnly) {
    // The texts hold characters special to patterns, to templates or to both. "\E" would also end
    // a "\Q...\E" quotation early, if escaping were done that way.
    const std::string literals[] = {"a.b", "(x)*", "[^@]+", "$1\\E\\Q", "é+?{2}|^"};
    for (const auto& text : literals) {
        auto re = Regex::compile(Regex::escapePattern(text));
        ASSERT_TRUE(re) << text;
        // Unescaped, the "$0" would insert the whole match instead of itself.
        EXPECT_EQ(re->replaceAll("<" + text + ">", Regex::escapeTemplate("$0\\")), "<$0\\>")
            << text;
        EXPECT_FALSE(re->matches("zzz"));
    }
    EXPECT_FALSE(Regex::compile(Regex::escapePattern("a.b"))->matches("axb"));
}

TEST(Regex, MatchAtStartGivesTheGroupsOfAMatchThatBeginsThere) {
    using Groups = std::optional<std::vector<std::string>>;
    // A pattern without groups gives an empty vector on a match, which differs from std::nullopt.
    // The last two rows leave out a group in the middle and one at the end, which matchAtStart()
    // detects by different tests.
    struct Case {
        const char* pattern;
        uint32_t options;
        const char* subject;
        Groups expected;
    } cases[] = {
        {"//x/ui", 0, "//x/ui/more?a=1", Groups(std::vector<std::string>{})},
        {"//x/ui", 0, "//X/UI", std::nullopt},
        {"//x/ui", Regex::CaseInsensitive, "//X/UI", Groups(std::vector<std::string>{})},
        {"//x/ui", 0, "a//x/ui", std::nullopt},  // found later, not at the start
        {"/(\\w+)/(\\d+)?(z)?", 0, "/ab/z", Groups(std::vector<std::string>{"ab", "", "z"})},
        {"/(\\w+)(/\\d+)?", 0, "/ab", Groups(std::vector<std::string>{"ab", ""})},
    };
    for (const auto& c : cases) {
        auto re = Regex::compile(c.pattern, nullptr, c.options);
        ASSERT_TRUE(re) << c.pattern;
        EXPECT_EQ(re->matchAtStart(c.subject), c.expected) << c.pattern << " on " << c.subject;
    }
}

TEST(Regex, MalformedPatternReportsAnError) {
    platform::Error error;
    EXPECT_FALSE(Regex::compile("(unclosed", &error));
    EXPECT_EQ(error.domain, "platform.regex");
    EXPECT_EQ(error.code, 1);
    // Only the fixed word is looked for, as the rest of the text is PCRE2's.
    EXPECT_NE(error.localizedDescription().find("offset"), std::string::npos);
}

TEST(Regex, InvalidUtf8SubjectIsSearchedNotRefused) {
    auto re = Regex::compile("b");
    ASSERT_TRUE(re);
    // The literals are split because "\xffb" would be read as one longer hexadecimal escape.
    EXPECT_EQ(re->replaceAll("a\xff"
                             "b",
                             "c"),
              "a\xff"
              "c");
}

}  // namespace
