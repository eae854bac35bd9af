/*
 * Holds the ASCII case-folding helpers, the name tests of tokens and component values, and the
 * writer that turns parsed CSS back into text. serialize() walks the component value tree depth
 * first with one Writer, which classifies each token, decides from the tokens just written whether
 * an empty comment must come first, and then appends the token's escaped text. The decision rests
 * on state that is updated as text goes out, so tokens have to be written strictly in order and
 * every closing bracket has to be recorded too. The escaping helpers are the inverse of the
 * tokenizer's escape and name rules, so a change on one side needs the matching change on the
 * other.
 */
#include "platform/web/style/Token.h"

#include <charconv>
#include <cmath>

namespace platform::web::style {

// Folds only the bytes A to Z, independent of locale. Bytes of non-ASCII characters pass through
// unchanged, so UTF-8 text stays valid and keeps its length.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Folds both sides byte by byte, without allocating lowered copies. The size check comes first
// because the loop indexes b by the length of a. Two empty views are equal, and non-ASCII bytes
// must match exactly.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A Function token with the same value does not match, since the type is tested as well as the
// name.
bool Token::isIdent(std::string_view name) const {
    return type == Type::Ident && equalsIgnoringASCIICase(value, name);
}

// The name sits in the value of the Function token that heads the component. The test is on the
// component's kind, so a plain token component does not match, whatever its token type.
bool ComponentValue::isFunction(std::string_view name) const {
    return kind == Kind::Function && equalsIgnoringASCIICase(token.value, name);
}

// Picks the notation by magnitude after dealing with the values that have no CSS number form. NaN
// and the infinities go first because to_chars would spell them as words, which read back as
// identifiers.
std::string serializeNumber(double value) {
    if (std::isnan(value)) return "0";
    if (std::isinf(value)) value = value > 0 ? 3.4028234663852886e38 : -3.4028234663852886e38;
    if (value == 0) return "0";  // also -0: browsers write "0"
    char buffer[400];
    double magnitude = std::fabs(value);
    std::to_chars_result result;
    // Fixed notation is forced in this range because the plain overload picks the shorter spelling
    // and would write 100000 as "1e+05". The bounds also keep fixed output to a few dozen
    // characters, well within the buffer.
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    } else {
        // Here the shortest form is wanted: 1e21 gives "1e+21" and 1e-7 gives "1e-07".
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    // to_chars writes no terminating NUL, so the end of the text comes from result.ptr.
    return std::string(buffer, result.ptr);
}

// Serialisation as CSS Syntax Level 3 (section 9) and CSSOM ("serialize an identifier",
// "serialize a string") write tokens back out.
namespace token_serialization {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Writes a backslash, one or two hex digits and a space: 0x0A becomes "\a " and '1' becomes "\31
// ". The space ends the escape, as a following hex digit would otherwise be read as part of it;
// the tokenizer swallows that one space.
void appendHexEscape(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += '\\';
    if (c >= 16) out += kHex[c >> 4];
    out += kHex[c & 15];
    out += ' ';
}

// Every byte from 0x80 up counts as a name byte, so multi-byte UTF-8 characters are copied through
// whole.
bool isNameByte(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '-' || c == '_';
}

// Name code points as they are, control characters hex-escaped, anything else backslashed.
void appendNameByte(std::string& out, char c) {
    auto u = static_cast<unsigned char>(c);
    if (u == 0) {
        // U+FFFD in UTF-8. An escaped zero reads back as this character anyway, so it is written
        // directly.
        out += "\xEF\xBF\xBD";
    } else if (u < 0x20 || u == 0x7F) {
        appendHexEscape(out, u);
    } else if (isNameByte(c)) {
        out += c;
    } else {
        out += '\\';
        out += c;
    }
}

// Escapes by position as well as by byte. A digit in first place, or second after "-", would start
// a number, so "1a" becomes "\31 a" and "-1" becomes "-\31 ". A backslash before the digit itself
// would not do, since it would be read as a hex escape.
void appendIdentifier(std::string& out, std::string_view name) {
    // A bare "-" would read back as a delimiter; the backslash makes it start an identifier.
    if (name == "-") {
        out += "\\-";
        return;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (isDigit(c) && (i == 0 || (i == 1 && name[0] == '-'))) {
            appendHexEscape(out, static_cast<unsigned char>(c));
        } else {
            appendNameByte(out, c);
        }
    }
}

// Always uses double quotes, so a single quote needs no escape. A newline must take the hex form:
// raw it would end the string as a bad one, and after a backslash it would vanish as a line
// continuation.
void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u == 0) {
            out += "\xEF\xBF\xBD";
        } else if (u < 0x20 || u == 0x7F) {
            appendHexEscape(out, u);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendUrl(std::string& out, std::string_view url) {
    out += "url(";
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        // Unlike in strings, the space is escaped too, because whitespace inside an unquoted URL
        // turns it into a bad one unless the closing bracket follows.
        if (u <= 0x20 || u == 0x7F) {
            appendHexEscape(out, u);
        } else if (c == '"' || c == '\'' || c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    out += ')';
}

// A dimension's unit: an identifier that must not read back as an exponent ("1e3").
void appendUnit(std::string& out, std::string_view unit) {
    // Unit "e3" after the number 1 would give "1e3", a plain number. Escaping the first letter
    // gives "1\65 3", which keeps the unit. "e-3" is caught as well, while "em" has no digit after
    // the "e" and takes the ordinary path.
    if (unit.size() >= 2 && (unit[0] == 'e' || unit[0] == 'E') &&
        (isDigit(unit[1]) ||
         ((unit[1] == '+' || unit[1] == '-') && unit.size() >= 3 && isDigit(unit[2])))) {
        appendHexEscape(out, static_cast<unsigned char>(unit[0]));
        for (char c : unit.substr(1))
            appendNameByte(out, c);
        return;
    }
    appendIdentifier(out, unit);
}

// What the last written token was, to tell when two adjacent tokens would read back as one
// and need an empty comment between them (the table in CSS Syntax Level 3, section 9).
enum class Kind : uint8_t {
    None,
    Ident,
    Function,
    Url,
    BadUrl,
    AtKeyword,
    Hash,
    Number,
    Percentage,
    Dimension,
    CDC,
    OpenParen,
    DelimHash,
    DelimMinus,
    DelimAt,
    DelimDot,
    DelimPlus,
    DelimSlash,
    DelimPercent,
    DelimStar,
    DelimGreater,
    DelimLess,
    DelimBang,
    Whitespace,
    Other,
};

// Keeps apart just the tokens that the separation rules or whitespace collapsing look at.
// Everything else, such as strings, commas and closing brackets, becomes Other, which never calls
// for a comment on either side.
Kind kindOf(const Token& token) {
    switch (token.type) {
        case Token::Type::Ident:
            return Kind::Ident;
        case Token::Type::Function:
            return Kind::Function;
        case Token::Type::Url:
            return Kind::Url;
        case Token::Type::BadUrl:
            return Kind::BadUrl;
        case Token::Type::AtKeyword:
            return Kind::AtKeyword;
        case Token::Type::Hash:
            return Kind::Hash;
        case Token::Type::Number:
            return Kind::Number;
        case Token::Type::Percentage:
            return Kind::Percentage;
        case Token::Type::Dimension:
            return Kind::Dimension;
        case Token::Type::CDC:
            return Kind::CDC;
        case Token::Type::OpenParen:
            return Kind::OpenParen;
        case Token::Type::Whitespace:
            return Kind::Whitespace;
        case Token::Type::Delim:
            if (token.value == "#") return Kind::DelimHash;
            if (token.value == "-") return Kind::DelimMinus;
            if (token.value == "@") return Kind::DelimAt;
            if (token.value == ".") return Kind::DelimDot;
            if (token.value == "+") return Kind::DelimPlus;
            if (token.value == "/") return Kind::DelimSlash;
            if (token.value == "%") return Kind::DelimPercent;
            if (token.value == "*") return Kind::DelimStar;
            if (token.value == ">") return Kind::DelimGreater;
            if (token.value == "<") return Kind::DelimLess;
            if (token.value == "!") return Kind::DelimBang;
            return Kind::Other;
        default:
            return Kind::Other;
    }
}

// Answers for the text as written, with first already in the output and second about to follow.
// None, Function and Whitespace fall to the default, so nothing is inserted at the start, after a
// function's "(" or after a space.
bool needsComment(Kind first, Kind second) {
    auto identLike = [&] {
        return second == Kind::Ident || second == Kind::Function || second == Kind::Url ||
               second == Kind::BadUrl || second == Kind::DelimMinus || second == Kind::CDC;
    };
    auto numeric = [&] {
        return second == Kind::Number || second == Kind::Percentage || second == Kind::Dimension;
    };
    switch (first) {
        case Kind::Ident:
            // An opening bracket matters only after an identifier: "a" followed by a "(" block
            // would read back as the function "a(".
            return identLike() || numeric() || second == Kind::CDC || second == Kind::OpenParen;
        case Kind::AtKeyword:
        case Kind::Hash:
        case Kind::Dimension:
            return identLike() || numeric() || second == Kind::CDC;
        case Kind::DelimHash:
        case Kind::DelimMinus:
            return identLike() || numeric();
        case Kind::Number:
            // A "-" alone cannot extend a number, though it would extend a name or unit, so it is
            // exempt here. A "%" would turn the number into a percentage.
            return (identLike() && second != Kind::DelimMinus) || numeric() ||
                   second == Kind::DelimPercent;
        case Kind::DelimAt:
            return identLike();
        case Kind::DelimDot:
        case Kind::DelimPlus:
            return numeric();
        case Kind::DelimSlash:
            // "/" directly followed by "*" would open a comment and swallow what comes after.
            return second == Kind::DelimStar;
        default:
            return false;
    }
}

// Beyond the table, adjacent tokens that would read back as CDO or CDC: "--" and ">", "-" and
// "-->", "<!" and "-->" or "--x".
bool formsCDOOrCDC(Kind first,
                   bool firstIsDoubleDash,
                   bool afterLessBang,
                   Kind second,
                   const Token& token) {
    // firstIsDoubleDash counts only together with an Ident kind, because closing a function or
    // block changes the last kind but leaves the flag as it was.
    if (first == Kind::Ident && firstIsDoubleDash && second == Kind::DelimGreater) return true;
    if (first == Kind::DelimMinus && second == Kind::CDC) return true;
    // After "<!", anything beginning with "--" would complete "<!--".
    return afterLessBang &&
           (second == Kind::CDC ||
            ((second == Kind::Ident || second == Kind::Function) && token.value.starts_with("--")));
}

// Accumulates the output along with the kinds of the last two tokens. Two are needed because "<!"
// is a pair of delimiters that matters only when a third token follows. Use one Writer per output
// text.
struct Writer {
    std::string out;
    Kind last = Kind::None;
    Kind beforeLast = Kind::None;
    bool lastIsDoubleDash = false;  // the last token was the ident "--"

    void advance(Kind kind) {
        beforeLast = last;
        last = kind;
    }

    void write(const Token& token) {
        Kind kind = kindOf(token);
        if (kind == Kind::Whitespace && last == Kind::Whitespace) return;  // one space a run
        // Computed before advance() shifts the history; afterwards last would already be the
        // current token.
        bool afterLessBang = last == Kind::DelimBang && beforeLast == Kind::DelimLess;
        if (needsComment(last, kind) ||
            formsCDOOrCDC(last, lastIsDoubleDash, afterLessBang, kind, token)) {
            out += "/**/";
        }
        advance(kind);
        lastIsDoubleDash = kind == Kind::Ident && token.value == "--";
        switch (token.type) {
            case Token::Type::Ident:
                appendIdentifier(out, token.value);
                break;
            case Token::Type::Function:
                appendIdentifier(out, token.value);
                out += '(';
                break;
            case Token::Type::AtKeyword:
                out += '@';
                appendIdentifier(out, token.value);
                break;
            case Token::Type::Hash:
                out += '#';
                // An id hash has to start like an identifier, so its leading digit is escaped. For
                // other hashes that escape would change the flag: "#123" must stay as it is, since
                // "#\31 23" would read back as an id.
                if (token.hashIsId) {
                    appendIdentifier(out, token.value);
                } else {
                    for (char c : token.value)
                        appendNameByte(out, c);
                }
                break;
            case Token::Type::String:
                appendString(out, token.value);
                break;
            case Token::Type::BadString:
                out += "\"\"";
                break;
            case Token::Type::Url:
                appendUrl(out, token.value);
                break;
            case Token::Type::BadUrl:
                out += "url()";
                break;
            case Token::Type::Delim:
                out += token.value;
                if (token.value == "\\") {
                    // Only "\" before a newline reads back as this delim; the newline then
                    // stands for the whitespace after it.
                    out += '\n';
                    // Recorded as whitespace so that a whitespace token coming next is dropped by
                    // the check at the top and adds no second separator.
                    advance(Kind::Whitespace);
                }
                break;
            case Token::Type::Number:
                // Formatted from the parsed number, not from the text in value, so "1.50" comes
                // out as "1.5".
                out += serializeNumber(token.number);
                break;
            case Token::Type::Percentage:
                out += serializeNumber(token.number);
                out += '%';
                break;
            case Token::Type::Dimension:
                out += serializeNumber(token.number);
                appendUnit(out, token.unit);
                break;
            case Token::Type::Whitespace:
                out += ' ';
                break;
            case Token::Type::CDO:
                out += "<!--";
                break;
            case Token::Type::CDC:
                out += "-->";
                break;
            case Token::Type::Colon:
                out += ':';
                break;
            case Token::Type::Semicolon:
                out += ';';
                break;
            case Token::Type::Comma:
                out += ',';
                break;
            case Token::Type::OpenSquare:
                out += '[';
                break;
            case Token::Type::CloseSquare:
                out += ']';
                break;
            case Token::Type::OpenParen:
                out += '(';
                break;
            case Token::Type::CloseParen:
                out += ')';
                break;
            case Token::Type::OpenCurly:
                out += '{';
                break;
            case Token::Type::CloseCurly:
                out += '}';
                break;
            case Token::Type::EndOfFile:
                break;
        }
    }

    // Recurses into functions and blocks with the same state, so the separation rules also apply
    // between an opening token and its first child. Recursion depth equals the nesting depth of
    // the values.
    void writeAll(const ComponentValues& values) {
        for (const ComponentValue& value : values) {
            switch (value.kind) {
                case ComponentValue::Kind::Token:
                    write(value.token);
                    break;
                case ComponentValue::Kind::Function:
                    write(value.token);
                    writeAll(value.values);
                    out += ')';
                    // The closing bracket bypasses write(), so it is recorded by hand. Otherwise
                    // last would still be the final child, and "f(a)" followed by "b" would get a
                    // needless comment.
                    advance(Kind::Other);
                    break;
                case ComponentValue::Kind::Block: {
                    write(value.token);
                    writeAll(value.values);
                    Token::Type open = value.token.type;
                    // The closing bracket is derived from the opening token; any opener other than
                    // "[" or "(" is closed with "}".
                    out += open == Token::Type::OpenSquare  ? ']'
                           : open == Token::Type::OpenParen ? ')'
                                                            : '}';
                    advance(Kind::Other);
                    break;
                }
            }
        }
    }
};

}  // namespace
}  // namespace token_serialization

// Each call starts with an empty history, so nothing separates the results of two calls if they
// are joined. An empty list gives an empty string.
std::string serialize(const ComponentValues& values) {
    token_serialization::Writer writer;
    writer.writeAll(values);
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return and would be copied.
    return std::move(writer.out);
}

}  // namespace platform::web::style
