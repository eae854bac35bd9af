#pragma once
// Byte-level text helpers shared by the platform and the SDKs: UTF-8 well-formedness, UTF-8 to
// UTF-16 and back, comparison without ASCII case and percent-escaping of URL text. Pure
// functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL bytes are
// allowed (callers that refuse them check separately).
bool isValidUTF8(std::string_view text);

// UTF-8 as UTF-16: every byte that does not belong to a valid sequence becomes U+FFFD, NUL
// bytes are kept.
std::u16string utf16FromUTF8(std::string_view text);
// UTF-16 as UTF-8: a lone surrogate becomes U+FFFD.
std::string utf8FromUTF16(std::u16string_view text);

// Every byte except the unreserved ASCII characters (letters, digits, "-._~") and those in
// `keep` becomes "%XX" (uppercase hex). Bytes above 127 are always escaped.
std::string percentEscape(std::string_view text, std::string_view keep = {});

// Whether `a` and `b` are the same text when ASCII letters are compared without case (header
// names, hexadecimal digests).
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

// "%XX" escapes decoded; std::nullopt for a malformed escape or a result that is not UTF-8.
// "+" stays "+".
std::optional<std::string> percentUnescape(std::string_view text);

// Explicit bidirectional controls (embeddings, overrides, isolates) open at once past this depth
// are neutralised before text reaches the bidi algorithm: the system's fribidi writes out of
// bounds once mixed nesting overflows the algorithm's maximum level, and no real text nests
// this deep. Each control raises the level by at most two, so 60 stays below the maximum, 125.
inline constexpr int kMaxBidiNesting = 60;

// Reads code points in logical order, keeping the stack of open controls as the bidi algorithm
// keeps it, and answers each code point as it should reach the algorithm: an opening control
// past kMaxBidiNesting becomes U+200C (zero width non-joiner: neutral to the algorithm, no
// break opportunity, and as long in UTF-8). Every other code point passes unchanged.
class BidiNestingBound {
  public:
    char32_t next(char32_t c);
    // The controls open after the code points read so far, outermost first.
    const std::vector<char32_t>& open() const { return open_; }

  private:
    std::vector<char32_t> open_;
};

// The length in bytes of the paragraph separator (bidi class B: U+000A, U+000D, U+001C-U+001E,
// U+0085, U+2029) at byte `i` of `utf8`, or 0.
size_t paragraphSeparatorAt(std::string_view utf8, size_t i);

// Whether `utf8` holds an explicit bidirectional control (cheap: most text holds none).
bool hasBidiControl(std::string_view utf8);
// BidiNestingBound over UTF-8 text, in place, and the paragraph separators pango does not split
// at (U+001C-U+001E, U+0085) made segment separators; the length and every offset stay as they
// were.
void boundBidiNesting(std::string& utf8);

}  // namespace platform
