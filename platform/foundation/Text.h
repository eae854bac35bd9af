#pragma once
// Byte-level text helpers shared by the platform and the SDKs: UTF-8 well-formedness, UTF-8 to
// UTF-16 and back, comparison without ASCII case and percent-escaping of URL text. Pure
// functions, any thread.

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace platform
