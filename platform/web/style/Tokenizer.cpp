// CSS Syntax Level 3, section 3.3 (preprocessing the input stream) and section 4
// (tokenization).
//
// The tokenizer reads UTF-8 bytes. The input is first made valid, preprocessed UTF-8 (invalid
// sequences become U+FFFD as the Encoding standard's decoder replaces them, CR LF, CR and FF
// become LF, NUL becomes U+FFFD); text that already is, the usual case, is read in place. On
// valid UTF-8 every byte of 0x80 and above belongs to a non-ASCII code point, and every
// non-ASCII code point is an ident code point, so the algorithm's tests need only ASCII and
// runs of name bytes are copied whole. Every step consumes input or ends: the pass is linear.

#include <charconv>
#include <limits>

#include "platform/web/style/Parser.h"

namespace platform::web::style {
namespace css_tokenizer {
namespace {

constexpr int kEOF = -1;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at `at` (the Encoding standard's decoder: encoded
// surrogates, overlong forms and code points above U+10FFFF are invalid), or 0 when the
// bytes there are a maximal invalid subpart, whose length `invalidLength` receives.
size_t validSequenceLength(std::string_view bytes, size_t at, size_t& invalidLength) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(at);
    size_t needed;
    unsigned lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        invalidLength = 1;
        return 0;
    }
    for (size_t i = 1; i <= needed; ++i) {
        if (at + i >= bytes.size() || byte(at + i) < lower || byte(at + i) > upper) {
            invalidLength = i;
            return 0;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return needed + 1;
}

// Section 3.3 and UTF-8 decoding: true when `bytes` needs no change, else `out` receives the
// repaired text.
bool preprocess(std::string_view bytes, std::string& out) {
    size_t i = 0;
    // The common case: scan without copying until the first byte that needs a change.
    for (; i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' || c == '\f' || c == 0) break;
        if (c >= 0x80) {
            size_t invalid = 0;
            size_t length = validSequenceLength(bytes, i, invalid);
            if (length == 0) break;
            i += length - 1;
        }
    }
    if (i == bytes.size()) return true;
    out.reserve(bytes.size() + 16);
    out.append(bytes.substr(0, i));
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            out += '\n';
            i += (i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        } else if (c == '\f') {
            out += '\n';
            ++i;
        } else if (c == 0) {
            out += kReplacementUtf8;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            size_t invalid = 0;
            size_t length = validSequenceLength(bytes, i, invalid);
            if (length == 0) {
                out += kReplacementUtf8;
                i += invalid;
            } else {
                out.append(bytes.substr(i, length));
                i += length;
            }
        }
    }
    return false;
}

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
uint32_t hexValue(int c) {
    if (isDigit(c)) return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    return static_cast<uint32_t>(c - 'A' + 10);
}
bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// A byte of a non-ASCII code point stands for the code point (section 4.2's "non-ASCII ident
// code point" is every code point from U+0080 here).
bool isIdentStart(int c) {
    return isLetter(c) || c >= 0x80 || c == '_';
}
bool isIdentCodePoint(int c) {
    return isIdentStart(c) || isDigit(c) || c == '-';
}
bool isNonPrintable(int c) {
    return (c >= 0 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}
bool isWhitespace(int c) {
    return c == '\n' || c == '\t' || c == ' ';
}

// Section 4.3.8: a backslash not followed by a newline starts an escape.
bool isValidEscape(int first, int second) {
    return first == '\\' && second != '\n';
}

// Section 4.3.9: would these three code points start an ident sequence?
bool startsIdentSequence(int a, int b, int c) {
    if (a == '-') return isIdentStart(b) || b == '-' || isValidEscape(b, c);
    if (isIdentStart(a)) return true;
    return isValidEscape(a, b);
}

// Section 4.3.10: would these three code points start a number?
bool startsNumber(int a, int b, int c) {
    if (a == '+' || a == '-') return isDigit(b) || (b == '.' && isDigit(c));
    if (a == '.') return isDigit(b);
    return isDigit(a);
}

// Reads one token of preprocessed input from `pos` on; position() is where the next begins.
class Tokenizer {
  public:
    Tokenizer(std::string_view input, size_t pos) : input_(input), pos_(pos) {}

    size_t position() const { return pos_; }

    // Section 4.3.1: consume a token.
    Token consumeToken() {
        consumeComments();
        if (pos_ >= input_.size()) return make(Token::Type::EndOfFile);
        int c = next();
        switch (c) {
            case '\n':
            case '\t':
            case ' ':
                while (isWhitespace(peek()))
                    ++pos_;
                return make(Token::Type::Whitespace);
            case '"':
            case '\'':
                return consumeString(c);
            case '#':
                if (isIdentCodePoint(peek()) || isValidEscape(peek(), peek(1))) {
                    Token token = make(Token::Type::Hash);
                    token.hashIsId = startsIdentSequence(peek(), peek(1), peek(2));
                    consumeIdentSequence(token.value);
                    return token;
                }
                return delim(c);
            case '(':
                return make(Token::Type::OpenParen);
            case ')':
                return make(Token::Type::CloseParen);
            case '+':
            case '.':
                if (startsNumber(c, peek(), peek(1))) {
                    --pos_;
                    return consumeNumeric();
                }
                return delim(c);
            case ',':
                return make(Token::Type::Comma);
            case '-':
                if (startsNumber(c, peek(), peek(1))) {
                    --pos_;
                    return consumeNumeric();
                }
                if (peek() == '-' && peek(1) == '>') {
                    pos_ += 2;
                    return make(Token::Type::CDC);
                }
                if (startsIdentSequence(c, peek(), peek(1))) {
                    --pos_;
                    return consumeIdentLike();
                }
                return delim(c);
            case ':':
                return make(Token::Type::Colon);
            case ';':
                return make(Token::Type::Semicolon);
            case '<':
                if (peek() == '!' && peek(1) == '-' && peek(2) == '-') {
                    pos_ += 3;
                    return make(Token::Type::CDO);
                }
                return delim(c);
            case '@':
                if (startsIdentSequence(peek(), peek(1), peek(2))) {
                    Token token = make(Token::Type::AtKeyword);
                    consumeIdentSequence(token.value);
                    return token;
                }
                return delim(c);
            case '[':
                return make(Token::Type::OpenSquare);
            case '\\':
                if (isValidEscape(c, peek())) {
                    --pos_;
                    return consumeIdentLike();
                }
                return delim(c);  // a parse error
            case ']':
                return make(Token::Type::CloseSquare);
            case '{':
                return make(Token::Type::OpenCurly);
            case '}':
                return make(Token::Type::CloseCurly);
            default:
                break;
        }
        if (isDigit(c)) {
            --pos_;
            return consumeNumeric();
        }
        if (isIdentStart(c)) {
            --pos_;
            return consumeIdentLike();
        }
        return delim(c);  // ASCII only: every non-ASCII code point starts an ident
    }

  private:
    int peek(size_t ahead = 0) const {
        size_t at = pos_ + ahead;
        return at < input_.size() ? static_cast<unsigned char>(input_[at]) : kEOF;
    }
    int next() { return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_++]) : kEOF; }

    static Token make(Token::Type type) {
        Token token;
        token.type = type;
        return token;
    }

    // Section 4.3.2 (comments are consumed before every token; an unclosed one runs to the
    // end).
    void consumeComments() {
        while (peek() == '/' && peek(1) == '*') {
            size_t close = input_.find("*/", pos_ + 2);
            pos_ = close == std::string_view::npos ? input_.size() : close + 2;
        }
    }

    static Token delim(int c) {
        Token token = make(Token::Type::Delim);
        token.value = static_cast<char>(c);
        return token;
    }

    // Section 4.3.7: consume an escaped code point (the backslash already consumed) and
    // append it to `out`.
    void consumeEscape(std::string& out) {
        int c = next();
        if (c == kEOF) {
            out += kReplacementUtf8;
            return;
        }
        if (!isHexDigit(c)) {
            // The code point itself, all of its bytes when it is not ASCII.
            size_t start = pos_ - 1;
            while (pos_ < input_.size() &&
                   (static_cast<unsigned char>(input_[pos_]) & 0xC0) == 0x80)
                ++pos_;
            out.append(input_.substr(start, pos_ - start));
            return;
        }
        uint32_t value = hexValue(c);
        for (int i = 1; i < 6 && isHexDigit(peek()); ++i)
            value = value * 16 + hexValue(next());
        if (isWhitespace(peek())) ++pos_;
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            out += kReplacementUtf8;
        } else {
            appendUtf8(out, value);
        }
    }

    // Section 4.3.11: consume an ident sequence, appending it to `out`.
    void consumeIdentSequence(std::string& out) {
        for (;;) {
            size_t start = pos_;
            while (pos_ < input_.size() &&
                   isIdentCodePoint(static_cast<unsigned char>(input_[pos_])))
                ++pos_;
            out.append(input_.substr(start, pos_ - start));
            if (!isValidEscape(peek(), peek(1))) return;
            ++pos_;
            consumeEscape(out);
        }
    }

    // Section 4.3.12: consume a number; sets `isInteger` and `hasSign`.
    double consumeNumber(bool& isInteger, bool& hasSign) {
        isInteger = true;
        bool negative = peek() == '-';
        hasSign = peek() == '+' || peek() == '-';
        if (hasSign) ++pos_;
        size_t digits = pos_;
        while (isDigit(peek()))
            ++pos_;
        if (peek() == '.' && isDigit(peek(1))) {
            isInteger = false;
            pos_ += 2;
            while (isDigit(peek()))
                ++pos_;
        }
        int e = peek();
        bool exponentSign = peek(1) == '+' || peek(1) == '-';
        bool negativeExponent = false;
        if ((e == 'e' || e == 'E') && (isDigit(peek(1)) || (exponentSign && isDigit(peek(2))))) {
            isInteger = false;
            negativeExponent = peek(1) == '-';
            pos_ += exponentSign ? 2 : 1;
            while (isDigit(peek()))
                ++pos_;
        }
        return convertNumber(input_.substr(digits, pos_ - digits), negative, negativeExponent);
    }

    // Section 4.3.13, through the standard library's exact conversion of the digits (without
    // the sign; "1e+5" is read as from_chars reads it). Magnitudes out of range clamp to the
    // largest double or round to zero, so numbers are always finite.
    static double convertNumber(std::string_view digits, bool negative, bool negativeExponent) {
        double value = 0;
        auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            value = negativeExponent ? 0.0 : std::numeric_limits<double>::max();
        }
        return negative ? -value : value;
    }

    // Section 4.3.3: consume a numeric token.
    Token consumeNumeric() {
        bool isInteger = false;
        bool hasSign = false;
        const size_t start = pos_;
        double number = consumeNumber(isInteger, hasSign);
        Token token;
        // The number as written: unicode-range reads its digits as hexadecimal.
        token.value.assign(input_.substr(start, pos_ - start));
        if (startsIdentSequence(peek(), peek(1), peek(2))) {
            token.type = Token::Type::Dimension;
            consumeIdentSequence(token.unit);
        } else if (peek() == '%') {
            ++pos_;
            token.type = Token::Type::Percentage;
        } else {
            token.type = Token::Type::Number;
        }
        token.number = number;
        token.isInteger = isInteger;
        token.hasSign = hasSign;
        return token;
    }

    // Section 4.3.4: consume an ident-like token (ident, function, url).
    Token consumeIdentLike() {
        Token token = make(Token::Type::Ident);
        consumeIdentSequence(token.value);
        if (peek() != '(') return token;
        ++pos_;
        token.type = Token::Type::Function;
        if (!equalsIgnoringASCIICase(token.value, "url")) return token;
        while (isWhitespace(peek()) && isWhitespace(peek(1)))
            ++pos_;
        int c = peek();
        int afterSpace = isWhitespace(c) ? peek(1) : c;
        if (afterSpace == '"' || afterSpace == '\'') return token;  // url("..."): a function
        return consumeUrl();
    }

    // Section 4.3.5: consume a string token (the opening quote already consumed).
    Token consumeString(int ending) {
        Token token = make(Token::Type::String);
        for (;;) {
            size_t start = pos_;
            while (pos_ < input_.size()) {
                int c = static_cast<unsigned char>(input_[pos_]);
                if (c == ending || c == '\n' || c == '\\') break;
                ++pos_;
            }
            token.value.append(input_.substr(start, pos_ - start));
            int c = next();
            if (c == ending || c == kEOF) return token;  // the end: a parse error, it stands
            if (c == '\n') {
                --pos_;  // the newline is reconsumed as whitespace
                return make(Token::Type::BadString);
            }
            // A backslash: at the end nothing, before a newline a line continuation.
            int after = peek();
            if (after == kEOF) continue;
            if (after == '\n') {
                ++pos_;
                continue;
            }
            consumeEscape(token.value);
        }
    }

    // Section 4.3.6: consume a url token (after "url(" and the whitespace before a non-quote).
    Token consumeUrl() {
        Token token = make(Token::Type::Url);
        while (isWhitespace(peek()))
            ++pos_;
        for (;;) {
            int c = next();
            if (c == ')' || c == kEOF) return token;  // the end: a parse error, it stands
            if (isWhitespace(c)) {
                while (isWhitespace(peek()))
                    ++pos_;
                if (peek() == ')' || peek() == kEOF) {
                    if (peek() == ')') ++pos_;
                    return token;
                }
                consumeBadUrlRemnants();
                return make(Token::Type::BadUrl);
            }
            if (c == '"' || c == '\'' || c == '(' || isNonPrintable(c)) {
                consumeBadUrlRemnants();
                return make(Token::Type::BadUrl);
            }
            if (c == '\\') {
                if (isValidEscape(c, peek())) {
                    consumeEscape(token.value);
                    continue;
                }
                consumeBadUrlRemnants();
                return make(Token::Type::BadUrl);
            }
            token.value += static_cast<char>(c);
        }
    }

    // Section 4.3.14: up to and including the ")" or to the end; escapes are skipped whole so
    // an escaped ")" does not end it.
    void consumeBadUrlRemnants() {
        std::string ignored;
        for (;;) {
            int c = next();
            if (c == ')' || c == kEOF) return;
            if (isValidEscape(c, peek())) {
                consumeEscape(ignored);
                ignored.clear();
            }
        }
    }

    std::string_view input_;
    size_t pos_ = 0;
};

}  // namespace
}  // namespace css_tokenizer

TokenStream::TokenStream(std::string_view css) : input_(css) {
    if (!css_tokenizer::preprocess(css, repaired_)) input_ = repaired_;
}

Token TokenStream::next() {
    css_tokenizer::Tokenizer tokenizer(input_, pos_);
    Token token = tokenizer.consumeToken();
    pos_ = tokenizer.position();
    return token;
}

std::vector<Token> tokenize(std::string_view css) {
    TokenStream stream(css);
    std::vector<Token> tokens;
    tokens.reserve(css.size() / 4 + 1);
    for (;;) {
        tokens.push_back(stream.next());
        if (tokens.back().type == Token::Type::EndOfFile) break;
    }
    return tokens;
}

}  // namespace platform::web::style
