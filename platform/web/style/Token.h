#pragma once
// The units of CSS text: tokens as CSS Syntax Level 3 (section 4) defines them, and the
// component values (tokens, functions and simple blocks) that the parser (section 5) groups
// them into. Every later stage (selectors, media queries, property values) reads component
// values, never text. Plain values; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::web::style {

struct Token {
    enum class Type : uint8_t {
        Ident,
        Function,   // value: the name, without the "("
        AtKeyword,  // value: the name, without the "@"
        Hash,       // value: the name, without the "#"; hashIsId for the "id" type flag
        String,     // value: the unescaped contents
        BadString,
        Url,  // value: the unescaped URL of an unquoted url(...)
        BadUrl,
        Delim,       // value: the one code point, as UTF-8
        Number,      // value: the number as written
        Percentage,  // number: the number before the "%"
        Dimension,   // number and unit
        Whitespace,
        CDO,
        CDC,
        Colon,
        Semicolon,
        Comma,
        OpenSquare,
        CloseSquare,
        OpenParen,
        CloseParen,
        OpenCurly,
        CloseCurly,
        EndOfFile,
    };
    Type type = Type::EndOfFile;
    std::string value;
    double number = 0;       // always finite: out-of-range literals clamp to the largest double
    bool isInteger = false;  // the numeric "type flag": integer rather than number
    // Number, Percentage and Dimension: written with a leading "+" or "-" (An+B tells a
    // signed integer from a signless one by it).
    bool hasSign = false;
    bool hashIsId = false;
    std::string unit;  // a dimension's unit as written (compare case-insensitively)

    bool is(Type t) const { return type == t; }
    bool isDelim(char c) const { return type == Type::Delim && value.size() == 1 && value[0] == c; }
    // An ident whose value equals `name` ASCII case-insensitively.
    bool isIdent(std::string_view name) const;
};

// A preserved token, a function (its name and arguments) or a simple block ([], (), {}).
struct ComponentValue {
    enum class Kind : uint8_t { Token, Function, Block };
    Kind kind = Kind::Token;
    // Token: the token. Function: a Function token (value is the name). Block: the opening
    // token (OpenSquare, OpenParen or OpenCurly).
    Token token;
    std::vector<ComponentValue> values;  // a function's arguments or a block's contents

    bool isToken(Token::Type t) const { return kind == Kind::Token && token.type == t; }
    bool isFunction(std::string_view name) const;  // ASCII case-insensitive name
    bool isBlock(Token::Type open) const { return kind == Kind::Block && token.type == open; }
};

using ComponentValues = std::vector<ComponentValue>;

// ASCII lower-casing and case-insensitive comparison, as CSS compares keywords.
std::string asciiLower(std::string_view text);
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

// The text of component values written back out (for custom properties, unknown at-rule
// preludes and serialised selectors): tokens separated as the input separated them, comments
// gone, whitespace runs as one space. Reads back as the same tokens: "/**/" goes between two
// tokens that would otherwise merge ("a/**/b"), identifiers and strings are escaped where they
// must be, strings double-quoted; a bad string or url is written as an empty one; an unclosed
// block or function gets its closing bracket.
std::string serialize(const ComponentValues& values);
// A number as serialize() writes it: shortest round-trip form, no needless ".0" or exponent
// ("10", "0.5", "-3.25"; exponent form only below 1e-6 or from 1e21), -0 and NaN as "0",
// infinities clamped to the largest float.
std::string serializeNumber(double value);

}  // namespace platform::web::style
