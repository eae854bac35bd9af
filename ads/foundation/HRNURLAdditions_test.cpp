/*
 * Checks the URL helpers against literal expected texts. Escaping and appending run through tables
 * of cases, and the query readers are each given one crowded URL that mixes good and malformed
 * pieces. URLs in the tests are built by a shared helper that reports a parse failure with the
 * offending text. The tests share no state, so they can run in any order.
 */
#include "ads/foundation/HRNURLAdditions.h"

#include <gtest/gtest.h>

namespace {

using platform::Dictionary;
using platform::Value;
using platform::net::URL;

URL urlURLAdditions(const std::string& text) {
    auto u = URL::parse(text);
    EXPECT_TRUE(u) << text;
    // The fallback keeps a failed parse from ending the whole run: the expectation above has
    // already marked the test as failed. value_or evaluates its argument on every call, so the
    // fallback text itself must always parse.
    return u.value_or(*URL::parse("http://invalid/"));
}

TEST(HRNURLAdditions, EscapingMatchesPythonQuoteWithNothingSafe) {
    // Expected texts from Python: urllib.parse.quote(s, safe='').
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a b", "a%20b"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"-._~AZaz09", "-._~AZaz09"},
        {"房子 é", "%E6%88%BF%E5%AD%90%20%C3%A9"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"", ""},
    };
    // Escaping works byte by byte, so "é", two bytes in UTF-8, comes out as "%C3%A9". The trailing
    // message names the failing input.
    for (const auto& c : cases)
        EXPECT_EQ(hrn_stringByEscapingAsURLParameter(c.text), c.escaped) << c.text;
}

TEST(HRNURLAdditions, AppendingQueryParameters) {
    struct Case {
        const char* url;
        // The values differ in type on purpose, so the cases also pin their text form: 123 gives
        // "123", 1.5 gives "1.5" and true gives "1".
        Dictionary parameters;
        const char* expected;
    } cases[] = {
        {"http://h/p", {{"unique", 123}}, "http://h/p?unique=123"},
        {"http://h/p?a=1", {{"unique", 123}}, "http://h/p?a=1&unique=123"},
        // New parameters go before the ad's landing URL, which stays last.
        {"http://h/p?a=1&adurl=http%3A%2F%2Fx%2F%3Fq%3D1",
         {{"unique", 123}},
         "http://h/p?a=1&unique=123&adurl=http%3A%2F%2Fx%2F%3Fq%3D1"},
        {"http://h/p?adurl=x", {{"u", 1}}, "http://h/p?adurl=x&u=1"},  // "?adurl=" is not moved
        // Dictionary order; values escaped, keys as given; an empty value leaves the key alone.
        {"http://h/",
         {{"b", "x y"}, {"a", 1.5}, {"e", ""}, {"f", true}},
         "http://h/?a=1.5&b=x%20y&e&f=1"},
        {"http://h/p?", {{"k", "v"}}, "http://h/p??k=v"},  // an empty query counts as none
    };
    for (const auto& c : cases) {
        auto result = hrn_URLByAppendingQueryParameters(urlURLAdditions(c.url), c.parameters);
        // ASSERT rather than EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(result) << c.url;
        EXPECT_EQ(result->absoluteString(), c.expected) << c.url;
    }
    // Keys are not escaped, so the space in "a b" reaches the URL parser and makes it refuse the
    // text.
    EXPECT_FALSE(hrn_URLByAppendingQueryParameters(urlURLAdditions("http://h/"), {{"a b", "1"}}));
}

TEST(HRNURLAdditions, ParameterValuesForKey) {
    // The "a=9" stands after "#" and so belongs to the fragment; it must not show up among the
    // values of "a".
    URL u = urlURLAdditions("http://h/p?a=1&b=x%20y&a=2&A=3&c&d=1=2&a=%E6%88%BF&a=%FF#a=9");
    auto values = hrn_parameterValuesForKey(u, "a");
    ASSERT_TRUE(values);
    // Escapes of bytes that are not UTF-8 are skipped, not fatal.
    EXPECT_EQ(*values, (std::vector<std::string>{"1", "2", "房"}));
    EXPECT_EQ(hrn_parameterValueForKey(u, "b"), "x y");
    EXPECT_EQ(hrn_parameterValueForKey(u, "A"), "3");
    EXPECT_FALSE(hrn_parameterValuesForKey(u, "c"));  // no "="
    EXPECT_FALSE(hrn_parameterValuesForKey(u, "d"));  // two "="
    EXPECT_FALSE(hrn_parameterValuesForKey(u, std::nullopt));
    EXPECT_FALSE(hrn_parameterValuesForKey(urlURLAdditions("http://h/p"), "a"));
    EXPECT_FALSE(hrn_parameterValuesForKey(urlURLAdditions("http://h/p?b%3D=1"),
                                           "b="));  // keys not unescaped
}

TEST(HRNURLAdditions, QueryDictionary) {
    // Of these pieces "bad" drops out for want of "=", and "x=%FF" because its value is not UTF-8.
    // "c%3Dd=e" is cut before unescaping, so its escaped "=" ends up inside the key "c=d".
    URL u = urlURLAdditions("http://h/p?Key=1;b=x%20y&KEY=2&bad&c%3Dd=e&x=%FF");
    auto asIs = hrn_dictionaryFromQueryParametersAndConvertKeysToLowercase(u, false);
    EXPECT_EQ(asIs, (Dictionary{{"Key", "1"}, {"b", "x y"}, {"KEY", "2"}, {"c=d", "e"}}));
    auto lower = hrn_dictionaryFromQueryParametersAndConvertKeysToLowercase(u, true);
    // "Key" and "KEY" now fall together, and the later value "2" wins.
    EXPECT_EQ(lower, (Dictionary{{"key", "2"}, {"b", "x y"}, {"c=d", "e"}}));
    // A URL without a query gives an empty dictionary, not a failure.
    EXPECT_TRUE(
        hrn_dictionaryFromQueryParametersAndConvertKeysToLowercase(urlURLAdditions("hmsg:x"), true)
            .empty());
}

TEST(HRNURLAdditions, ImpressionTicketAndParts) {
    EXPECT_EQ(hrn_impressionTicket(urlURLAdditions("http://h/a/b/c")), "b/c");
    EXPECT_EQ(hrn_impressionTicket(urlURLAdditions("http://h/a/b/c/d?x=1")), "b/c");
    EXPECT_FALSE(hrn_impressionTicket(urlURLAdditions("http://h/a/b")));
    EXPECT_FALSE(hrn_impressionTicket(urlURLAdditions("http://h/")));

    EXPECT_EQ(hrn_absoluteStringWithoutFragmentComponent(urlURLAdditions("http://h/p?q#frag")),
              "http://h/p?q");
    // An empty fragment goes together with its "#".
    EXPECT_EQ(hrn_absoluteStringWithoutFragmentComponent(urlURLAdditions("http://h/p#")),
              "http://h/p");

    // Parsing keeps the case of scheme and host as written, which is what lets the case-sensitive
    // checks below tell the spellings apart.
    URL u = urlURLAdditions("HTTP://Example.COM/p");
    EXPECT_TRUE(hrn_isHostEqualToString(u, "example.com", false));
    EXPECT_FALSE(hrn_isHostEqualToString(u, "example.com", true));
    EXPECT_TRUE(hrn_isHostEqualToString(u, "Example.COM", true));
    EXPECT_TRUE(hrn_isSchemeEqualToString(u, "Http", false));
    EXPECT_FALSE(hrn_isSchemeEqualToString(u, "Http", true));
}

TEST(HRNURLAdditions, TrailingSlash) {
    EXPECT_EQ(hrn_stripTrailingSlash("http://h/p/"), "http://h/p");
    EXPECT_EQ(hrn_stripTrailingSlash("http://h/p//"), "http://h/p/");
    EXPECT_EQ(hrn_stripTrailingSlash(""), "");
    EXPECT_TRUE(hrn_isEquivalentToURLString("http://h/p/", "http://h/p"));
    EXPECT_TRUE(hrn_isEquivalentToURLString("http://h/p", "http://h/p"));
    EXPECT_FALSE(hrn_isEquivalentToURLString("http://h/p//", "http://h/p"));
    EXPECT_FALSE(hrn_isEquivalentToURLString("http://h/P", "http://h/p"));
}

}  // namespace
