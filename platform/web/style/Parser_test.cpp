#include <gtest/gtest.h>

#include <random>

#include "platform/web/style/MediaQuery.h"
#include "platform/web/style/Parser.h"

namespace platform::web::style::css_parser_test {
namespace {

// "prelude{block}" per rule, at-rules as "@name prelude{block}" or "@name prelude;", so a case
// shows at a glance which rules stood and where each one ended.
std::string describeRules(const std::vector<Rule>& rules) {
    std::string out;
    for (const Rule& rule : rules) {
        if (!out.empty()) out += " | ";
        if (rule.kind == Rule::Kind::At) out += "@" + rule.name;
        out += serialize(rule.prelude);
        out += rule.hasBlock ? "{" + serialize(rule.block) + "}" : ";";
    }
    return out;
}

std::string describeDeclarations(const std::vector<Declaration>& declarations) {
    std::string out;
    for (const Declaration& declaration : declarations) {
        if (!out.empty()) out += " | ";
        out += declaration.name + "=" + serialize(declaration.value);
        if (declaration.important) out += " !";
    }
    return out;
}

int maxDepth(const ComponentValues& values) {
    int deepest = 0;
    for (const ComponentValue& value : values) {
        if (value.kind != ComponentValue::Kind::Token) {
            deepest = std::max(deepest, 1 + maxDepth(value.values));
        }
    }
    return deepest;
}

// Component values as their token types and values, to compare two parses.
std::string describeValues(const ComponentValues& values) {
    std::string out;
    bool lastWasSpace = false;
    for (const ComponentValue& value : values) {
        const Token& token = value.token;
        if (value.isToken(Token::Type::Whitespace)) {
            if (!lastWasSpace) out += "_ ";
            lastWasSpace = true;
            continue;
        }
        lastWasSpace = false;
        Token::Type type = token.type == Token::Type::BadString ? Token::Type::String
                           : token.type == Token::Type::BadUrl  ? Token::Type::Url
                                                                : token.type;
        // A number's text as written ("1e-3", ".1") is not what serialising keeps: its value is.
        const bool numeric = type == Token::Type::Number || type == Token::Type::Percentage ||
                             type == Token::Type::Dimension;
        out += std::to_string(static_cast<int>(type)) + "<" + (numeric ? "" : token.value) + "|" +
               serializeNumber(token.number) + "|" + token.unit + (token.hashIsId ? "|id" : "") +
               ">";
        if (value.kind != ComponentValue::Kind::Token)
            out += "(" + describeValues(value.values) + ")";
        out += ' ';
    }
    return out;
}

TEST(CSSParserTest, StylesheetRecovery) {
    struct Case {
        const char* css;
        const char* rules;
    } cases[] = {
        {"a { color: red } @media screen { b { x: y } } @import url(x);",
         "a { color: red } | @media screen { b { x: y } } | @import url(x);"},
        {"@CHARSET \"utf-8\"; a{}", "@charset \"utf-8\"; | a{}"},
        // A qualified rule that ends before its block is dropped; an at-rule stands.
        {"a { x: y } b", "a { x: y }"},
        {"a { x: y } @import \"x\"", "a { x: y } | @import \"x\";"},
        // A stray "}" starts the next rule's prelude, which the selector stage then rejects.
        {"a{} } b{color:red} c{}", "a{} | } b{color:red} | c{}"},
        // An unclosed block runs to the end of the sheet.
        {"a { color: red; b { x: y }", "a { color: red; b { x: y }}"},
        // Brackets nest: a "}" inside parentheses does not close the rule's block.
        {"a { x: (y } b { z: w }", "a { x: (y } b { z: w })}"},
        {"a[x=\"}\"] { }", "a[x=\"}\"] { }"},
        // A bad string or url does not end a rule.
        {"a { x: \"ab\n c: d } e{}", "a { x: \"\" c: d } | e{}"},
        {"a { b: url(x y) } e{}", "a { b: url() } | e{}"},
        // CDO and CDC are skipped at the top level only.
        {"<!-- a { x: y } -->", "a { x: y }"},
        {"<!--a{}--><!--b{}-->", "a{} | b{}"},
        // Semicolons at the top level belong to a qualified rule's prelude.
        {"; a{}", "; a{}"},
        {"", ""},
        {"   /* only a comment */  ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeRules(parseStylesheet(c.css)), c.rules) << c.css;
    }
}

TEST(CSSParserTest, RuleListInsideABlock) {
    std::vector<Rule> sheet =
        parseStylesheet("@media screen { <!-- a { x: y } @media (min-width: 1px) { b { z: w } } }");
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0].name, "media");
    std::vector<Rule> inner = parseRuleList(sheet[0].block);
    // Inside a block CDO is no longer skipped: it joins the next rule's prelude.
    EXPECT_EQ(describeRules(inner), "<!-- a { x: y } | @media (min-width: 1px) { b { z: w } }");
    EXPECT_EQ(describeRules(parseRuleList(inner[1].block)), "b { z: w }");
    EXPECT_EQ(describeRules(parseRuleList(std::move(inner[1].block))), "b { z: w }");
}

TEST(CSSParserTest, DeclarationListRecovery) {
    struct Case {
        const char* text;
        const char* declarations;
    } cases[] = {
        {"color: red; width : 10px", "color=red | width=10px"},
        {"COLOR: Red", "color=Red"},
        // Bad declarations are dropped up to their ";", the rest stand.
        {"color: red; bad; width: 1px", "color=red | width=1px"},
        {"12: x; width: 1px", "width=1px"},
        {"color red; width: 1px", "width=1px"},
        {"{a: b}; width: 1px", "width=1px"},
        {";;; width: 1px;;", "width=1px"},
        // A ";" inside a block or function belongs to the value.
        {"a: {;} ; b: f(;) ; c: d", "a={;} | b=f(;) | c=d"},
        // At-rules are consumed (to ";" or their block) and dropped.
        {"@foo bar; a: b; @page { x: y } c: d", "a=b | c=d"},
        {"@foo { a: b", ""},
        // Empty values reach the value stage, which decides.
        {"a:; b: ", "a= | b="},
        // Custom properties keep their case and their tokens; only the ends are trimmed.
        {"--Main-Color:  a  b(c, d)  ; --x:{ y: z }", "--Main-Color=a b(c, d) | --x={ y: z }"},
        {"--empty:;--e2:", "--empty= | --e2="},
        {"--v: var(--a, 10px) !important", "--v=var(--a, 10px) !"},
        // A bad string ends the declaration's value at the newline but not the list.
        {"a: \"x\n; b: c", "a=\"\" | b=c"},
        // A {} block among declarations is a nested rule: it ends with its block, and the
        // declaration after it stands. A value may be a {} block only as a whole.
        {"color: red; { nested: block } width: 1px", "color=red | width=1px"},
        {"a: b; #sel { c: d } e: f; g: h", "a=b | e=f | g=h"},
        {"a: b {x} c: d; e: f", "c=d | e=f"},
        {"a: {x} !important; b: {x} y; c: d", "a={x} ! | c=d"},
        {"--x: a {b} c; d: e", "--x=a {b} c | d=e"},
        // Without a block the old recovery stands: up to the next ";".
        {"a: b; ) c: d; e: f", "a=b | e=f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeDeclarations(parseDeclarationList(c.text)), c.declarations) << c.text;
    }
}

TEST(CSSParserTest, ImportantVariants) {
    struct Case {
        const char* text;
        const char* value;
        bool important;
    } cases[] = {
        {"x: red!important", "red", true},
        {"x: red ! important", "red", true},
        {"x: red !IMPORTANT", "red", true},
        {"x: red /* a */ ! /* b */ important /* c */", "red", true},
        {"x: !important", "", true},
        {"x: 1px 2px   !important   ", "1px 2px", true},
        {"x: red !important !important", "red !important", true},
        {"x: red important", "red important", false},
        {"x: red !imp", "red !imp", false},
        {"x: red !important extra", "red !important extra", false},
        {"x: red !\"important\"", "red !\"important\"", false},
        {"x: red ! ! important", "red !", true},
    };
    for (const Case& c : cases) {
        std::vector<Declaration> declarations = parseDeclarationList(c.text);
        ASSERT_EQ(declarations.size(), 1u) << c.text;
        EXPECT_EQ(serialize(declarations[0].value), c.value) << c.text;
        EXPECT_EQ(declarations[0].important, c.important) << c.text;
    }
}

TEST(CSSParserTest, DeclarationListFromARuleBlock) {
    std::vector<Rule> rules = parseStylesheet("p { color: red; @media x { y: z } margin: 0 }");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(describeDeclarations(parseDeclarationList(rules[0].block)), "color=red | margin=0");
    // Handing the block over gives the same declarations.
    EXPECT_EQ(describeDeclarations(parseDeclarationList(std::move(rules[0].block))),
              "color=red | margin=0");
}

TEST(CSSParserTest, ComponentValuesKeepWhitespaceAndStructure) {
    ComponentValues values = parseComponentValues(" a (b) [c] {d} f(x, y) ");
    EXPECT_EQ(serialize(values), " a (b) [c] {d} f(x, y) ");
    ASSERT_EQ(values.size(), 11u);
    EXPECT_TRUE(values[3].isBlock(Token::Type::OpenParen));
    EXPECT_TRUE(values[5].isBlock(Token::Type::OpenSquare));
    EXPECT_TRUE(values[7].isBlock(Token::Type::OpenCurly));
    EXPECT_TRUE(values[9].isFunction("F"));
    EXPECT_EQ(values[9].values.size(), 4u);  // x , ws y
    // An unclosed function takes the rest of the text; a stray closer is a plain token.
    ComponentValues open = parseComponentValues("f(a ) ]");
    ASSERT_EQ(open.size(), 3u);
    EXPECT_TRUE(open[0].isFunction("f"));
    EXPECT_TRUE(open[2].isToken(Token::Type::CloseSquare));
    EXPECT_EQ(serialize(parseComponentValues("g(a")), "g(a)");
}

// Blocks and functions deeper than kMaxNesting are consumed whole and dropped; what follows
// them still parses. Nothing recurses with the input's depth.
TEST(CSSParserTest, NestingIsBounded) {
    auto nested = [](int depth, std::string_view open, std::string_view close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "x";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    ComponentValues kept = parseComponentValues(nested(kMaxNesting, "(", ")"));
    EXPECT_EQ(maxDepth(kept), kMaxNesting);
    EXPECT_EQ(serialize(kept), nested(kMaxNesting, "(", ")"));

    // One level more: the innermost block goes, its parents stay.
    ComponentValues cut = parseComponentValues(nested(kMaxNesting + 1, "f(", ")") + " y");
    EXPECT_EQ(maxDepth(cut), kMaxNesting);
    std::string expected;
    for (int i = 0; i < kMaxNesting; ++i)
        expected += "f(";
    expected += std::string(kMaxNesting, ')') + " y";
    EXPECT_EQ(serialize(cut), expected);

    // Mixed brackets far too deep, then a rule that must still stand.
    std::string deep = "a { b: " + nested(30000, "[({", "})]") + " } c { d: e }";
    std::vector<Rule> rules = parseStylesheet(deep);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_LE(maxDepth(rules[0].block), kMaxNesting);
    EXPECT_EQ(describeRules({rules[1]}), "c { d: e }");

    // Unclosed to the end of the text.
    std::string unclosed(100000, '{');
    std::vector<Rule> openRules = parseStylesheet("a" + unclosed);
    ASSERT_EQ(openRules.size(), 1u);
    EXPECT_LE(maxDepth(openRules[0].block), kMaxNesting);
    EXPECT_LE(maxDepth(parseComponentValues(std::string(100000, '('))), kMaxNesting);
    EXPECT_EQ(parseDeclarationList(std::string(100000, '[') + "a:b").size(), 0u);
}

TEST(CSSParserTest, TopLevelRuleCountIsBounded) {
    std::string css;
    for (size_t i = 0; i < kMaxRules + 50; ++i)
        css += "a{}";
    EXPECT_EQ(parseStylesheet(css).size(), kMaxRules);
}

TEST(CSSSerializeTest, RoundTrips) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"var(--a, 10px)", "var(--a, 10px)"},
        {"\"a\\\"b\\\\c\" 'd\"e'", "\"a\\\"b\\\\c\" \"d\\\"e\""},
        {"\"tab\\9 x\"", "\"tab\\9 x\""},
        {"1.50px 1.0 +3 -0.25em 50% 1e3 .5", "1.5px 1 3 -0.25em 50% 1000 0.5"},
        {"#fff #1a2b3c #-x", "#fff #1a2b3c #-x"},
        {"url(x.png) url( \"y z\" ) url(a\\)b)", "url(x.png) url( \"y z\" ) url(a\\)b)"},
        {"rgb(0 0 0 / 50%)", "rgb(0 0 0 / 50%)"},
        {"[a=b] {c:d} (e)", "[a=b] {c:d} (e)"},
        {"@media a, b; c", "@media a, b; c"},
        {"a /* x */  b\n\tc", "a b c"},
        // Escaped identifiers come back escaped only where they must be.
        {"\\31 0 \\-- a\\.b \\@x", "\\31 0 -- a\\.b \\@x"},
        // Tokens that would read back as one get an empty comment between them.
        {"a/**/b", "a/**/b"},
        {"1/**/2", "1/**/2"},
        {"a/**/(b)", "a/**/(b)"},
        {"10\\65 3", "10\\65 3"},
        {"f(a", "f(a)"},
    };
    for (const Case& c : cases) {
        std::string once = serialize(parseComponentValues(c.in));
        EXPECT_EQ(once, c.out) << c.in;
        EXPECT_EQ(serialize(parseComponentValues(once)), once) << c.in;
    }
}

// Random CSS-like text through every entry point: nothing may crash, and serialising is
// faithful: what serialize() writes reads back to the same values (up to what it normalises:
// whitespace runs, the integer flag, bad strings and urls written as empty ones), which checks
// the escapes and the table of tokens that need a comment between them.
TEST(CSSParserTest, AnyInputParsesAndSerializesFaithfully) {
    std::mt19937 random(4242);
    const std::string_view pieces[] = {
        "a",    "-",        "--", "1",    ".",    "e",     "+",      "%",         "#",
        "@",    "url(",     "(",  ")",    "[",    "]",     "{",      "}",         ";",
        ":",    ",",        "!",  " ",    "\\",   "\\\n",  "/*",     "*/",        "/",
        "*",    "\"",       "'",  "<!--", "-->",  "\\31 ", "\\\\",   "important", "px",
        "\xFF", "\xC3\xA9", "\n", "\t",   "0",    "x(",    "@media", "and",       "(min-width:1px)",
        "\\)",  "\r",       "e3", "/**/", "/**/",
    };
    for (int round = 0; round < 4000; ++round) {
        std::string css;
        int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i)
            css += pieces[random() % std::size(pieces)];

        for (Rule& rule : parseStylesheet(css)) {
            parseMediaQueryList(rule.prelude);
            parseRuleList(rule.block);
            parseDeclarationList(std::move(rule.block));
        }
        for (const Declaration& declaration : parseDeclarationList(css)) {
            EXPECT_FALSE(declaration.name.empty());
        }
        serialize(parseMediaQueryList(std::string_view(css)));

        ComponentValues values = parseComponentValues(css);
        std::string once = serialize(values);
        ASSERT_EQ(describeValues(parseComponentValues(once)), describeValues(values))
            << "from: " << css << "\nwritten: " << once;
    }
}

// Every pair of tokens (and every triple after "<", for "<!" and "--"), written next to each
// other with no whitespace, reads back as the same tokens.
TEST(CSSSerializeTest, AdjacentTokensStayApart) {
    const char* samples[] = {
        "a",        "--",        "-",   "-a",    "f(",         "url(x)", "@a",    "@",
        "#a",       "#1",        "#",   "1",     "-1",         "1.5",    "50%",   "1px",
        "1e",       "1--",       "+",   ".",     "/",          "*",      "%",     "<",
        "!",        ">",         "=",   "\\\n",  "<!--",       "-->",    ":",     ";",
        ",",        "(",         ")",   "[",     "]",          "{",      "}",     "\"s\"",
        "'",        "\\31 ",     "e3",  "--x",   "-\\31 ",     "\\-",    "#-",    "url(\\))",
        "\xC3\xA9", "-\xC3\xA9", "e-3", "1e-3x", "\"a\\\"b\"", "u+1",    "--\\>", "#\\31 ",
    };
    ComponentValues tokens;
    for (const char* sample : samples) {
        for (ComponentValue& value : parseComponentValues(sample)) {
            if (value.isToken(Token::Type::Whitespace)) continue;
            tokens.push_back(std::move(value));
            break;
        }
    }
    auto withoutWhitespace = [](const ComponentValues& values) {
        ComponentValues out;
        for (const ComponentValue& value : values) {
            if (!value.isToken(Token::Type::Whitespace)) out.push_back(value);
        }
        return describeValues(out);
    };
    auto check = [&](const ComponentValues& sequence) {
        std::string written = serialize(sequence);
        ASSERT_EQ(withoutWhitespace(parseComponentValues(written)), withoutWhitespace(sequence))
            << "written: " << written;
    };
    for (const ComponentValue& first : tokens) {
        for (const ComponentValue& second : tokens) {
            check({first, second});
            if (!first.token.isDelim('<')) continue;
            for (const ComponentValue& third : tokens)
                check({first, second, third});
        }
    }
}

TEST(CSSSerializeTest, Numbers) {
    EXPECT_EQ(serializeNumber(0), "0");
    EXPECT_EQ(serializeNumber(-0.0), "0");
    EXPECT_EQ(serializeNumber(100000), "100000");
    EXPECT_EQ(serializeNumber(0.1), "0.1");
    EXPECT_EQ(serializeNumber(-12.5), "-12.5");
    EXPECT_EQ(serializeNumber(1e-7), "1e-07");
    EXPECT_EQ(serializeNumber(1e21), "1e+21");
}

}  // namespace
}  // namespace platform::web::style::css_parser_test
