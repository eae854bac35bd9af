#pragma once
// The depth bound the HTML parser applies before gumbo sees a page (HTMLParser.h says what a
// page sees of it). Internal to platform/web; pure functions, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::web {

// How deep elements nest in a parsed tree; deeper nesting is dropped rather than recursed into.
inline constexpr int kMaxElementDepth = 400;

// Takes out of a page the start tags that would open elements deeper than the bound (with
// their end tags, and the whole of a raw-text element such as a script), keeping the text, so
// that gumbo never holds more than that many elements open: its tree builder scans the stack
// of open elements on most tags, and a page nested a hundred thousand deep costs the square
// of that. One pass over the text, tokenized as HTML is; the tree builder is followed as far
// as the depth goes. Answers the page as gumbo is to get it when something was taken out, and
// std::nullopt for a page that passes unchanged (pages that never come near the bound pass
// byte for byte); `dropped` counts the start and end tags taken out.
std::optional<std::string> boundNesting(std::string_view html, size_t& dropped);

}  // namespace platform::web
