/*
 * Checks the style tokenizer by writing each token stream as a short line of text and comparing it
 * with the line a case expects. The table test sends hand-picked inputs through describeTokens,
 * which calls tokenize and formats the result token by token. The other tests work on the raw
 * token vector instead: where EndOfFile stands, how many tokens a given number of bytes may yield,
 * and whether long repeated inputs finish in time. The tests share no state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/web/style/Parser.h"

namespace platform::web::style::css_tokenizer_test {
namespace {

// One line per token, compact, so that a case reads as the token stream it expects.
std::string describeTokenForTokenizerTest(const Token& token) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a newly added type. The "?" after the switch is left for values without a case.
    switch (token.type) {
        case Token::Type::Ident:
            return "ident:" + token.value;
        case Token::Type::Function:
            return "fn:" + token.value;
        case Token::Type::AtKeyword:
            return "@" + token.value;
        case Token::Type::Hash:
            // The suffix makes the id flag part of the comparison: "#abc" reads "#abc[id]", while
            // "#1a" reads "#1a[u]" because a digit cannot start an identifier.
            return "#" + token.value + (token.hashIsId ? "[id]" : "[u]");
        case Token::Type::String:
            return "\"" + token.value + "\"";
        case Token::Type::BadString:
            return "bad-string";
        case Token::Type::Url:
            return "url:" + token.value;
        case Token::Type::BadUrl:
            return "bad-url";
        case Token::Type::Delim:
            return "delim:" + token.value;
        case Token::Type::Number:
            // The "i" shows the integer flag, which the value alone would hide: "1e3" reads
            // "num:1000" without it, although 1000 is whole, and "007" reads "num:7i".
            return "num:" + serializeNumber(token.number) + (token.isInteger ? "i" : "");
        case Token::Type::Percentage:
            return "pct:" + serializeNumber(token.number) + (token.isInteger ? "i" : "");
        case Token::Type::Dimension:
            // The bar keeps number and unit apart, so "1e" reads "dim:1i|e" and cannot be taken
            // for an unfinished exponent.
            return "dim:" + serializeNumber(token.number) + (token.isInteger ? "i" : "") + "|" +
                   token.unit;
        case Token::Type::Whitespace:
            return "ws";
        case Token::Type::CDO:
            return "<!--";
        case Token::Type::CDC:
            return "-->";
        case Token::Type::Colon:
            return ":";
        case Token::Type::Semicolon:
            return ";";
        case Token::Type::Comma:
            return ",";
        case Token::Type::OpenSquare:
            return "[";
        case Token::Type::CloseSquare:
            return "]";
        case Token::Type::OpenParen:
            return "(";
        case Token::Type::CloseParen:
            return ")";
        case Token::Type::OpenCurly:
            return "{";
        case Token::Type::CloseCurly:
            return "}";
        case Token::Type::EndOfFile:
            return "EOF";
    }
    return "?";
}

// The tokens before the EndOfFile, space-separated.
std::string describeTokens(std::string_view css) {
    std::vector<Token> tokens = tokenize(css);
    std::string out;
    // Writing the bound as i + 1 < size() avoids the unsigned wrap that size() - 1 would give on
    // an empty vector. The last token is dropped without a look at its type; EndsWithOneEndOfFile
    // checks that.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += describeTokenForTokenizerTest(tokens[i]);
    }
    return out;
}

// One row of the table: an input and the text describeTokens must return for it. The name only
// labels a failure.
struct TokenizerCase {
    const char* name;
    // A view with its own length, so the "nul" row can hold a zero byte by passing the size 3; a
    // plain C string would end at that byte.
    std::string_view css;
    std::string tokens;
};

// Compares whole streams, so a missing, extra or misplaced token fails a row just as a wrong value
// does.
TEST(CSSTokenizerTest, TokenTable) {
    // Two rows worth tracing: in "1--a 1-2", "--a" can start an identifier and becomes a unit,
    // while "-2" cannot and becomes a second number. In "\0000410" the escape stops after six
    // digits, 000041, which is "A", and the last 0 stays as text. The "nul" row splits its
    // expected literal before "b", since C++ would otherwise read that letter as a further hex
    // digit of \xBD.
    const TokenizerCase cases[] = {
        // Idents, functions, at-keywords.
        {"idents", "foo  bar\tbaz\n", "ident:foo ws ident:bar ws ident:baz ws"},
        {"dash idents", "-foo --bar -- -\\31  _x",
         "ident:-foo ws ident:--bar ws ident:-- ws ident:-1 ws ident:_x"},
        {"lone dash", "- -5", "delim:- ws num:-5i"},
        {"function", "rgb(1,2)", "fn:rgb num:1i , num:2i )"},
        {"function space", "calc (1)", "ident:calc ws ( num:1i )"},
        {"at-keyword", "@media @-x @1 @", "@media ws @-x ws delim:@ num:1i ws delim:@"},
        {"non-ascii ident", "\xC3\xA9t\xC3\xA9", "ident:\xC3\xA9t\xC3\xA9"},
        // Hashes: the id flag when what follows would start an identifier.
        {"hash", "#abc #1a #-x #--y #", "#abc[id] ws #1a[u] ws #-x[id] ws #--y[id] ws delim:#"},
        {"hash escape", "#\\31 a", "#1a[id]"},
        // Strings.
        {"strings", "\"a'b\" 'c\"d'", "\"a'b\" ws \"c\"d\""},
        {"string escapes", "\"a\\\"b\\\\c\\41 d\"", "\"a\"b\\cAd\""},
        {"escaped newline in string", "\"a\\\nb\"", "\"ab\""},
        {"string to end", "\"abc", "\"abc\""},
        {"backslash at end of string", "\"abc\\", "\"abc\""},
        {"bad string", "\"ab\ncd\"", "bad-string ws ident:cd \"\""},
        // Escapes in identifiers (section 4.3.7).
        {"hex escape eats one space", "\\41  B", "ident:A ws ident:B"},
        {"hex escape six digits", "\\0000410", "ident:A0"},
        {"escaped non-hex", "\\.a\\:b", "ident:.a:b"},
        {"zero escape", "\\0 x", "ident:" + std::string() + "\xEF\xBF\xBDx"},
        {"surrogate escape", "\\D800", "ident:\xEF\xBF\xBD"},
        {"out of range escape", "\\110000", "ident:\xEF\xBF\xBD"},
        {"max escape", "\\10FFFF", "ident:\xF4\x8F\xBF\xBF"},
        {"escape at end", "a\\", "ident:a\xEF\xBF\xBD"},
        {"backslash newline", "\\\nx", "delim:\\ ws ident:x"},
        // Numbers, their type flag, percentages and dimensions.
        {"integers", "12 +12 -12 007", "num:12i ws num:12i ws num:-12i ws num:7i"},
        {"decimals", "1.5 .5 -.5 +.5 1.",
         "num:1.5 ws num:0.5 ws num:-0.5 ws num:0.5 ws num:1i delim:."},
        {"exponents", "1e3 1E+3 2e-3 1.5e2", "num:1000 ws num:1000 ws num:0.002 ws num:150"},
        {"not an exponent", "1e 1e+ 1ex", "dim:1i|e ws dim:1i|e delim:+ ws dim:1i|ex"},
        {"huge and tiny", "1e999 -1e999 1e-999",
         "num:1.7976931348623157e+308 ws num:-1.7976931348623157e+308 ws num:0"},
        {"percentages", "50% -1.5% .5%", "pct:50i ws pct:-1.5 ws pct:0.5"},
        {"dimensions", "10px 1.5EM 1e3px -2\\70 x",
         "dim:10i|px ws dim:1.5|EM ws dim:1000|px ws dim:-2i|px"},
        {"dimension dash unit", "1--a 1-2", "dim:1i|--a ws num:1i num:-2i"},
        {"plus and dot delims", "+a .b", "delim:+ ident:a ws delim:. ident:b"},
        // url( forms (section 4.3.4 and 4.3.6).
        {"url", "url(foo.png)", "url:foo.png"},
        {"url spaces", "url(  foo.png  )", "url:foo.png"},
        {"url case", "URL(x)", "url:x"},
        {"url empty", "url()", "url:"},
        {"url escape", "url(a\\)b\\ c)", "url:a)b c"},
        {"url to end", "url(abc", "url:abc"},
        {"quoted url", "url(\"x\")", "fn:url \"x\" )"},
        {"quoted url spaces", "url(  'x' )", "fn:url ws \"x\" ws )"},
        {"bad url space", "url(a b) c", "bad-url ws ident:c"},
        {"bad url quote", "url(a\"b) c", "bad-url ws ident:c"},
        {"bad url paren", "url(a(b) c", "bad-url ws ident:c"},
        {"bad url non-printable", "url(a\x01) c", "bad-url ws ident:c"},
        {"bad url escaped paren", "url(a b\\)c) d", "bad-url ws ident:d"},
        {"bad url backslash newline", "url(a\\\n) d", "bad-url ws ident:d"},
        {"url-like function", "urlx(a)", "fn:urlx ident:a )"},
        // Comments.
        {"comments", "a/* x */b /**/ c", "ident:a ident:b ws ws ident:c"},
        {"comment to end", "a /* open", "ident:a ws"},
        {"comment stars", "/***/a/* * / **/", "ident:a"},
        // CDO, CDC and punctuation.
        {"cdo cdc", "<!-- -->", "<!-- ws -->"},
        {"almost cdo", "<!- <", "delim:< delim:! delim:- ws delim:<"},
        {"punctuation", ":;,[](){}", ": ; , [ ] ( ) { }"},
        {"other delims", "*>~|$^=!&",
         "delim:* delim:> delim:~ delim:| delim:$ delim:^ delim:= delim:! delim:&"},
        // Input preprocessing and decoding.
        {"crlf is one newline", "\"a\\\r\nb\"", "\"ab\""},
        {"cr and ff", "a\rb\fc", "ident:a ws ident:b ws ident:c"},
        {"nul", std::string_view("a\0b", 3),
         "ident:a\xEF\xBF\xBD"
         "b"},
        {"invalid byte", "\xFF", "ident:\xEF\xBF\xBD"},
        {"truncated sequence", "a\xC3", "ident:a\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80", "ident:\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong", "\xC0\xAF", "ident:\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"four byte", "\xF0\x9F\x98\x80", "ident:\xF0\x9F\x98\x80"},
    };
    for (const TokenizerCase& c : cases) {
        // EXPECT rather than ASSERT, so that one failing row does not hide the rows after it.
        EXPECT_EQ(describeTokens(c.css), c.tokens) << c.name << ": " << c.css;
    }
}

// Beside empty and plain input, the cases end inside a comment, a string and a url, where the end
// of input has to close an open construct.
TEST(CSSTokenizerTest, EndsWithOneEndOfFile) {
    for (std::string_view css : {"", "a", "/* x", "\"x", "url(x"}) {
        std::vector<Token> tokens = tokenize(css);
        // This has to stop the test, because back() on an empty vector is undefined.
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().type, Token::Type::EndOfFile) << css;
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            EXPECT_NE(tokens[i].type, Token::Type::EndOfFile) << css;
        }
    }
}

// Arbitrary bytes, weighted towards the characters that switch the tokenizer's states.
TEST(CSSTokenizerTest, AnyBytesTokenize) {
    // The seed is fixed and the standard defines the output of mt19937, so a failing round comes
    // back on every run. Plain remainders keep it so across libraries, whose distribution classes
    // may differ.
    std::mt19937 random(12345);
    // The spaces between the characters are choices too and make up about half of the picks, so
    // tokens are often cut short by whitespace.
    const char alphabet[] =
        "u r l ( ) \" ' \\ / * - + . e E 1 0 # @ < ! > \n \r { } ; : \xFF \xC3 \xA9";
    for (int round = 0; round < 3000; ++round) {
        std::string css;
        // Lengths run from 0 to 47, so empty input is among the rounds.
        int length = static_cast<int>(random() % 48);
        for (int i = 0; i < length; ++i) {
            // About one byte in eight may have any value, zero included. The - 1 leaves out the
            // literal's closing zero.
            css += random() % 8 == 0 ? static_cast<char>(random() % 256)
                                     : alphabet[random() % (sizeof alphabet - 1)];
        }
        std::vector<Token> tokens = tokenize(css);
        ASSERT_EQ(tokens.back().type, Token::Type::EndOfFile);
        // Allows one token per input byte plus EndOfFile: 47 bytes may give at most 48 tokens.
        ASSERT_LE(tokens.size(), css.size() + 1);
    }
}

// Inputs that would be quadratic in a tokenizer that rescans (400 KB of each: minutes, if so,
// which the test's time-out catches).
TEST(CSSTokenizerTest, PathologicalInputsAreLinear) {
    const std::string_view units[] = {"url(", "/*", "\\", "\"\\", "1e", "-", "#", "url(a b"};
    for (std::string_view unit : units) {
        std::string css;
        // Whole units are added, so the size can pass the mark slightly: the 7 bytes of "url(a b"
        // end at 400001.
        while (css.size() < 400000)
            css += unit;
        std::vector<Token> tokens = tokenize(css);
        EXPECT_EQ(tokens.back().type, Token::Type::EndOfFile) << unit;
        EXPECT_LE(tokens.size(), css.size() + 1) << unit;
    }
}

}  // namespace
}  // namespace platform::web::style::css_tokenizer_test
