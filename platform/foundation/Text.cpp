/*
 * Checks and converts text byte by byte: UTF-8 validity, percent escapes, UTF-8 to UTF-16 and
 * back, and limits on nested bidirectional controls. The two UTF converters accept ill-formed
 * input and put U+FFFD in its place, whereas percentUnescape() gives nothing unless the decoded
 * bytes pass isValidUTF8(). boundBidiNesting() feeds the controls it finds, in order, to a
 * BidiNestingBound, which remembers those still open; its edits keep the string's byte length.
 */
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace platform {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

bool isValidUTF8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time: most texts checked here are mostly ASCII.
        uint64_t word;
        // The mask picks the top bit of each byte, which ASCII leaves clear. memcpy is used
        // because p may not be aligned for a uint64_t.
        while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0))
            p += 8;
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A character cut off by the end of the text: E2 82 alone leaves 2 bytes where extra is 2,
        // so a third is lacking.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

std::string percentEscape(std::string_view text, std::string_view keep) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // `keep` can spare ASCII characters only. Other bytes are escaped one by one, so "é"
        // becomes "%C3%A9", and "%" itself is escaped unless it is in `keep`.
        if (c < 0x80 && (isUnreserved(c) || keep.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percentUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: "%4" at the end of the text fails, while in "%41" the last
        // digit is at i + 2, still inside.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked once at the end, as the bytes of one character may come from several escapes.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

std::u16string utf16FromUTF8(std::string_view text) {
    std::u16string out(text.size(), u'\0');  // never more units than bytes
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    char16_t* o = out.data();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *o++ = b;
            ++p;
            continue;
        }
        // len stays 0 for a byte that cannot begin a character (0x80 to 0xC1, and 0xF5 up); min is
        // the smallest code point that needs the length, which rules out overlong forms.
        uint32_t cp = 0, min = 0;
        ptrdiff_t len = 0;
        if (b >= 0xC2 && b < 0xE0) {
            cp = b & 0x1F, len = 2, min = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            cp = b & 0x0F, len = 3, min = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            cp = b & 0x07, len = 4, min = 0x10000;
        }
        bool ok = len > 0 && end - p >= len;
        for (ptrdiff_t k = 1; ok && k < len; ++k) {
            ok = (p[k] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            *o++ = 0xFFFD;
            // Only one byte is passed over, so those after it are tried afresh: E2 82 41 gives
            // U+FFFD twice and then "A". One unit for one byte also keeps the output within its
            // buffer.
            ++p;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose top ten bits are 0x3D and low ten 0x200, giving the
            // pair D83D DE00.
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
        p += len;
    }
    out.resize(size_t(o - out.data()));
    return out;
}

std::string utf8FromUTF16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp < 0x80) {
            out.push_back(char(cp));
            continue;
        }
        if (cp >= 0xD800 && cp < 0xE000) {
            const bool pair =
                cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
            if (pair) {
                // Joins the two halves and steps over the second: D83D DE00 gives 0x10000 + 0xF400
                // + 0x200, which is 0x1F600. A half without its partner becomes U+FFFD below.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
            } else {
                cp = 0xFFFD;
            }
        }
        // Each branch writes all but the last byte, which has the same form for every length and
        // follows them.
        if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        }
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
    return out;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

bool opensEmbedding(char32_t c) {
    // U+202C lies inside the range but is the pop that closes an embedding.
    return c >= 0x202A && c <= 0x202E && c != 0x202C;
}
bool opensIsolate(char32_t c) {
    return c >= 0x2066 && c <= 0x2068;
}

// The code point of a three-byte sequence E2 8x xx (where every control lives); 0 otherwise.
char32_t threeByteAt(std::string_view s, size_t i) {
    if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xE2) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    // E2 80 AE gives 0x2000 | 0 | 0x2E, which is U+202E. The 0 returned above for anything else
    // equals no control, so callers can compare without a separate check.
    return char32_t(0x2000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

}  // namespace

char32_t BidiNestingBound::next(char32_t c) {
    if (opensIsolate(c) || opensEmbedding(c)) {
        // Past the limit the control becomes a zero-width non-joiner. It is not pushed, so open_
        // describes the text as it stands after the replacement.
        if (open_.size() >= size_t(kMaxBidiNesting)) return 0x200C;
        open_.push_back(c);
    } else if (c == 0x202C) {
        // A pop closes the innermost embedding, never across an isolate.
        if (!open_.empty() && !opensIsolate(open_.back())) open_.pop_back();
    } else if (c == 0x2069) {
        // A pop of isolate closes the innermost isolate and every embedding inside it.
        auto isolate = std::find_if(open_.rbegin(), open_.rend(), opensIsolate);
        // base() of a reverse iterator points one past its element, so std::prev gives the isolate
        // itself. A pop with no isolate open changes nothing.
        if (isolate != open_.rend()) open_.erase(std::prev(isolate.base()), open_.end());
    }
    return c;
}

// Gives the separator's length in bytes, or 0 when none starts at i, which must be inside the
// text. substr() stops at the end, so a sequence cut short does not compare equal.
size_t paragraphSeparatorAt(std::string_view utf8, size_t i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == '\n' || c == '\r' || (c >= 0x1C && c <= 0x1E)) return 1;
    if (c == 0xC2 && utf8.substr(i, 2) == "\xC2\x85") return 2;
    if (c == 0xE2 && utf8.substr(i, 3) == "\xE2\x80\xA9") return 3;
    return 0;
}

bool hasBidiControl(std::string_view utf8) {
    for (size_t i = utf8.find('\xE2'); i != std::string_view::npos; i = utf8.find('\xE2', i + 1)) {
        const char32_t c = threeByteAt(utf8, i);
        if (opensEmbedding(c) || opensIsolate(c) || c == 0x202C || c == 0x2069) return true;
    }
    return false;
}

void boundBidiNesting(std::string& utf8) {
    // Pango hands fribidi a paragraph at a time, split at newlines and U+2029 only; the other
    // paragraph separators would reach it inside the text, where (isolates open) it reads runs
    // it has freed. They become separators of segments, of the same length.
    for (size_t i = 0; i < utf8.size(); ++i) {
        const size_t n = paragraphSeparatorAt(utf8, i);
        if (n == 1 && utf8[i] != '\n' && utf8[i] != '\r') utf8[i] = '\x1F';
        // Turns U+0085 into U+009F by its second byte alone. U+2029, with n of 3, stays, since
        // Pango splits there.
        if (n == 2) utf8[i + 1] = '\x9F';
    }
    // One bound serves the whole string: a newline does not reset it, so controls left open in one
    // paragraph still count in the next.
    BidiNestingBound bound;
    for (size_t i = utf8.find('\xE2'); i != std::string::npos; i = utf8.find('\xE2', i + 1)) {
        const char32_t c = threeByteAt(utf8, i);
        // c is 0 for a sequence that is cut short or malformed; next() gives back unchanged
        // whatever may stay.
        if (c == 0 || bound.next(c) == c) continue;
        // U+200C also takes three bytes, so i remains valid for the search that goes on from it.
        utf8.replace(i, 3, "\xE2\x80\x8C");
    }
}

}  // namespace platform
