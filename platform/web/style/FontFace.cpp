// The @font-face descriptors, CSS Fonts 4 section 4.
#include "platform/web/style/FontFace.h"

#include <algorithm>
#include <cmath>

namespace platform::web::style {

namespace {

// The values between commas, whitespace trimmed (empty parts kept, so "a,,b" shows one).
std::vector<ComponentValues> splitCommas(const ComponentValues& value) {
    // Starting with one part means an empty value gives one empty part, and a trailing comma
    // leaves an empty last one. Commas inside a function sit in that function's own values, so
    // they do not split here.
    std::vector<ComponentValues> parts(1);
    for (const ComponentValue& v : value) {
        if (v.isToken(Token::Type::Comma)) {
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(v);
    }
    for (auto& part : parts) {
        while (!part.empty() && part.back().isToken(Token::Type::Whitespace))
            part.pop_back();
        while (!part.empty() && part.front().isToken(Token::Type::Whitespace))
            part.erase(part.begin());
    }
    return parts;
}

// The values that are not whitespace, so that callers can count and index them. The pointers refer
// into `values`, which must outlive them unchanged.
std::vector<const ComponentValue*> significant(const ComponentValues& values) {
    std::vector<const ComponentValue*> out;
    for (const ComponentValue& v : values)
        if (!v.isToken(Token::Type::Whitespace)) out.push_back(&v);
    return out;
}

// A family name: one string, or identifiers joined by single spaces.
std::optional<std::string> familyName(const ComponentValues& value) {
    const auto parts = significant(value);
    if (parts.empty()) return std::nullopt;
    // A quoted name skips the reserved words below: "serif" in quotes names a family, bare serif
    // is refused.
    if (parts.size() == 1 && parts[0]->isToken(Token::Type::String)) return parts[0]->token.value;
    std::string name;
    for (const ComponentValue* p : parts) {
        if (!p->isToken(Token::Type::Ident)) return std::nullopt;
        // Whitespace tokens are already gone, so any run of spaces between two identifiers comes
        // out as one.
        if (!name.empty()) name += ' ';
        name += p->token.value;
    }
    static const char* const kReserved[] = {"serif",   "sans-serif", "monospace", "cursive",
                                            "fantasy", "system-ui",  "inherit",   "initial",
                                            "unset",   "default"};
    // The words are reserved only when they stand alone: `serif` fails, `Serif Pro` passes.
    // local() gets the same check through stringOrIdents.
    if (parts.size() == 1) {
        for (const char* reserved : kReserved)
            if (equalsIgnoringASCIICase(name, reserved)) return std::nullopt;
    }
    return name;
}

// A string or identifiers, as format() and local() take them.
std::optional<std::string> stringOrIdents(const ComponentValues& args) {
    return familyName(args);
}

// Reads one `src` entry. The first value says where the bytes come from, the later ones are
// modifiers, and anything unknown fails the whole entry, which setFontFaceDescriptor then skips.
std::optional<FontFaceSource> source(const ComponentValues& part) {
    const auto parts = significant(part);
    if (parts.empty()) return std::nullopt;
    FontFaceSource out;
    const ComponentValue& first = *parts[0];
    if (first.isFunction("local")) {
        auto name = stringOrIdents(first.values);
        // Nothing may follow local(), so `local(A) format(woff)` fails.
        if (!name || parts.size() != 1) return std::nullopt;
        out.local = true;
        out.url = *name;
        return out;
    }
    // The tokenizer makes unquoted url(a.woff) a single Url token, while url("a.woff") arrives as
    // a function holding a string. Both forms end up in `url`.
    if (first.isToken(Token::Type::Url)) {
        out.url = first.token.value;
    } else if (first.isFunction("url") || first.isFunction("src")) {
        const auto args = significant(first.values);
        if (args.size() != 1 || !args[0]->isToken(Token::Type::String)) return std::nullopt;
        out.url = args[0]->token.value;
    } else {
        return std::nullopt;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i]->isFunction("format")) {
            const auto args = significant(parts[i]->values);
            // A list such as format("woff", "woff2") fails here, because its comma counts as an
            // argument too.
            if (args.size() != 1 ||
                !(args[0]->isToken(Token::Type::String) || args[0]->isToken(Token::Type::Ident)))
                return std::nullopt;
            // Lowered because isSupportedFontFormat compares exactly.
            out.format = asciiLower(args[0]->token.value);
        } else if (!parts[i]->isFunction("tech")) {
            // tech() is accepted without being recorded, while a bare word or another function
            // fails the entry.
            return std::nullopt;
        }
    }
    return out;
}

std::optional<float> weightValue(const ComponentValue& v) {
    if (v.isToken(Token::Type::Ident)) {
        if (v.token.isIdent("normal")) return 400.0f;
        if (v.token.isIdent("bold")) return 700.0f;
        return std::nullopt;
    }
    // Both bounds are allowed and fractions stand: 350.5 passes, 1001 does not.
    if (v.isToken(Token::Type::Number) && v.token.number >= 1 && v.token.number <= 1000)
        return float(v.token.number);
    return std::nullopt;
}

// Keywords become percentages on the same scale as written ones, so a range can mix them:
// `condensed 125%` reads as 75 and 125.
std::optional<float> stretchValue(const ComponentValue& v) {
    static const std::pair<const char*, float> kKeywords[] = {
        {"normal", 100},   {"ultra-condensed", 50},   {"extra-condensed", 62.5f},
        {"condensed", 75}, {"semi-condensed", 87.5f}, {"semi-expanded", 112.5f},
        {"expanded", 125}, {"extra-expanded", 150},   {"ultra-expanded", 200},
    };
    if (v.isToken(Token::Type::Ident)) {
        for (const auto& [name, percent] : kKeywords)
            if (v.token.isIdent(name)) return percent;
        return std::nullopt;
    }
    if (v.isToken(Token::Type::Percentage) && v.token.number >= 0 && v.token.number <= 1000)
        return float(v.token.number);
    return std::nullopt;
}

// A range of one or two values ("auto": `autoRange`).
template <typename Read>
bool readRange(const ComponentValues& value,
               Read read,
               std::pair<float, float> autoRange,
               float& low,
               float& high) {
    // `low` and `high` are written only on success. setFontFaceDescriptor relies on this when it
    // passes the face's own fields, which an invalid value must leave alone.
    const auto parts = significant(value);
    if (parts.size() == 1 && parts[0]->isToken(Token::Type::Ident) &&
        parts[0]->token.isIdent("auto")) {
        low = autoRange.first;
        high = autoRange.second;
        return true;
    }
    if (parts.empty() || parts.size() > 2) return false;
    auto a = read(*parts[0]);
    // A single value serves as both ends: `700` gives 700 to 700.
    auto b = parts.size() == 2 ? read(*parts[1]) : a;
    if (!a || !b) return false;
    // Reversed ends are put in order, so `700 300` gives 300 to 700. unicodeRange refuses a
    // reversed range instead.
    low = std::min(*a, *b);
    high = std::max(*a, *b);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A <urange> from its tokens' text as written (CSS Syntax 3 section 7.1): "u+" then up to six
// hex digits or trailing "?" wildcards, or two hex numbers joined by "-".
std::optional<std::pair<uint32_t, uint32_t>> unicodeRange(const ComponentValues& part) {
    // The tokenizer has cut the range up, so its text is joined again first. `U+1E00-1EFF` comes
    // as the identifier U, the number +1E00 (an exponent to the tokenizer) and the dimension -1
    // with unit EFF. Whitespace inside the range is refused, as splitCommas trims only the ends.
    std::string text;
    for (const ComponentValue& v : part) {
        if (v.kind != ComponentValue::Kind::Token) return std::nullopt;
        switch (v.token.type) {
            case Token::Type::Ident:
            case Token::Type::Delim:
                text += v.token.value;
                break;
            case Token::Type::Number:
            case Token::Type::Dimension:
                text += v.token.value;  // the number as written
                text += v.token.unit;
                break;
            default:
                return std::nullopt;
        }
    }
    if (text.size() < 3 || (text[0] != 'u' && text[0] != 'U') || text[1] != '+')
        return std::nullopt;
    size_t i = 2;
    auto hexRun = [&](uint32_t& value, int& digits, int& wild, bool allowWild) {
        value = 0;
        digits = wild = 0;
        // Reads up to seven characters, one more than is valid, so the caller can tell that a run
        // is too long. Seven hex digits still fit in 32 bits.
        while (i < text.size() && digits + wild < 7) {
            const int d = hexDigit(text[i]);
            // No digit may follow a wildcard: in `U+?4` the run stops before the 4, and the
            // leftover text fails the range.
            if (d >= 0 && wild == 0) {
                value = value * 16 + uint32_t(d);
                ++digits;
            } else if (text[i] == '?' && allowWild) {
                ++wild;
            } else {
                break;
            }
            ++i;
        }
    };
    uint32_t start = 0;
    int digits = 0, wild = 0;
    hexRun(start, digits, wild, true);
    if (digits + wild == 0 || digits + wild > 6) return std::nullopt;
    uint32_t end = start;
    if (wild > 0) {
        if (i != text.size()) return std::nullopt;
        for (int w = 0; w < wild; ++w) {
            start *= 16;
            end = end * 16 + 15;
        }
    } else if (i < text.size()) {
        if (text[i] != '-') return std::nullopt;
        ++i;
        int endDigits = 0, endWild = 0;
        // The end takes no wildcards, so `12-3?` stops at the "?" and fails the check for leftover
        // text.
        hexRun(end, endDigits, endWild, false);
        if (endDigits == 0 || endDigits > 6 || i != text.size()) return std::nullopt;
    }
    if (end > 0x10FFFF || start > end) return std::nullopt;
    return std::make_pair(start, end);
}

}  // namespace

bool FontFaceDescriptors::covers(uint32_t c) const {
    if (unicodeRanges.empty()) return true;
    for (const auto& [lo, hi] : unicodeRanges)
        if (c >= lo && c <= hi) return true;
    return false;
}

bool isSupportedFontFormat(std::string_view format) {
    // A source without a hint has an empty format and still counts as loadable.
    return format.empty() || format == "woff" || format == "woff2" || format == "truetype" ||
           format == "opentype";
}

// Each branch reads the whole value before it touches the face, so that a false return leaves the
// descriptor as it was. Names are compared exactly, in lower case.
bool setFontFaceDescriptor(FontFaceDescriptors& face,
                           std::string_view name,
                           const ComponentValues& value) {
    if (name == "font-family") {
        auto family = familyName(value);
        if (!family) return false;
        face.family = *family;
        return true;
    }
    if (name == "src") {
        std::vector<FontFaceSource> sources;
        for (const ComponentValues& part : splitCommas(value)) {
            // An entry that does not parse is skipped; the others stand.
            if (auto s = source(part); s && sources.size() < kMaxFontFaceSources)
                sources.push_back(std::move(*s));
        }
        if (sources.empty()) return false;
        face.sources = std::move(sources);
        return true;
    }
    if (name == "font-weight")
        return readRange(value, weightValue, {1, 1000}, face.weightMin, face.weightMax);
    if (name == "font-stretch")
        return readRange(value, stretchValue, {50, 200}, face.stretchMin, face.stretchMax);
    if (name == "font-style") {
        const auto parts = significant(value);
        if (parts.empty() || !parts[0]->isToken(Token::Type::Ident)) return false;
        if (parts.size() == 1 &&
            (parts[0]->token.isIdent("normal") || parts[0]->token.isIdent("auto"))) {
            face.italic = false;
            return true;
        }
        if (parts.size() == 1 && parts[0]->token.isIdent("italic")) {
            face.italic = true;
            return true;
        }
        // Up to two angles may follow oblique. They are not kept: the face records only that it
        // slants.
        if (parts[0]->token.isIdent("oblique") && parts.size() <= 3) {
            for (size_t i = 1; i < parts.size(); ++i)
                if (!parts[i]->isToken(Token::Type::Dimension)) return false;
            face.italic = true;
            return true;
        }
        return false;
    }
    if (name == "unicode-range") {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (const ComponentValues& part : splitCommas(value)) {
            auto range = unicodeRange(part);
            // Unlike in `src`, one bad entry drops the whole descriptor, even when it comes after
            // kMaxUnicodeRanges good ones. An empty value fails too, as its one empty part is no
            // range.
            if (!range) return false;
            if (ranges.size() < kMaxUnicodeRanges) ranges.push_back(*range);
        }
        face.unicodeRanges = std::move(ranges);
        return true;
    }
    if (name == "font-display") {
        const auto parts = significant(value);
        if (parts.size() != 1 || !parts[0]->isToken(Token::Type::Ident)) return false;
        static const std::pair<const char*, FontDisplay> kDisplays[] = {
            {"auto", FontDisplay::Auto},         {"block", FontDisplay::Block},
            {"swap", FontDisplay::Swap},         {"fallback", FontDisplay::Fallback},
            {"optional", FontDisplay::Optional},
        };
        for (const auto& [keyword, display] : kDisplays) {
            if (parts[0]->token.isIdent(keyword)) {
                face.display = display;
                return true;
            }
        }
        return false;
    }
    return false;
}

std::optional<FontFaceDescriptors> parseFontFace(const std::vector<Declaration>& declarations) {
    FontFaceDescriptors face;
    for (const Declaration& d : declarations) {
        // The result is ignored on purpose: an invalid declaration changes nothing, so the last
        // valid one wins. `font-weight: 700; font-weight: 1001` keeps 700.
        if (!d.important) setFontFaceDescriptor(face, d.name, d.value);
    }
    if (face.family.empty() || face.sources.empty()) return std::nullopt;
    return face;
}

}  // namespace platform::web::style
