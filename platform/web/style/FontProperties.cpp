// The font and text properties' grammars (CSS Fonts 4, CSS Text Decoration 3): font-family,
// font-weight, font-style, the font-variant longhands, text-decoration-line, and the font and
// font-variant shorthands.

#include <algorithm>
#include <iterator>

#include "platform/web/style/ValueParser.h"
#include "platform/web/style/ValueParsing.h"

namespace platform::web::style {

namespace value_parsing {

// Reads families until one is not followed by a comma, and leaves the rest unread for the caller
// to judge. A trailing comma fails, since a family must come after it.
StyleValuePtr parseFontFamily(ValueStream& s) {
    std::vector<StyleValuePtr> families;
    for (;;) {
        const ComponentValue* v = s.peek();
        if (!v) return nullptr;
        auto family = make(Type::CustomIdent);
        if (v->isToken(Token::Type::String)) {
            s.next();
            family->text = v->token.value;
            // Written unquoted when that reads back as the same family name.
            if (!isValidIdentifier(family->text) || isGenericFamily(family->text) ||
                isCSSWideName(family->text)) {
                // Kept as a string where the bare word would mean something else: "serif" without
                // its quotes would be the generic family.
                family->type = Type::String;
            }
        } else if (v->isToken(Token::Type::Ident)) {
            size_t words = 0;
            while (s.peek() && s.peek()->isToken(Token::Type::Ident)) {
                const std::string& word = s.next()->token.value;
                // A CSS-wide word fails the value wherever it stands in an unquoted name, so
                // `Brand inherit` is refused as well.
                if (isCSSWideName(word)) return nullptr;
                if (words++) family->text += ' ';
                family->text += word;
            }
            // Several words make a name with spaces, which is no single identifier, so `Brand
            // Sans` becomes a string. A lone word stays an identifier, generic families included.
            if (words > 1) family->type = Type::String;
        } else {
            return nullptr;
        }
        families.push_back(family);
        // Tested after the push, so exactly kMaxListItems families pass and one more fails the
        // value.
        if (families.size() > kMaxListItems) return nullptr;
        if (!s.peek() || !s.peek()->isToken(Token::Type::Comma)) break;
        s.next();
    }
    return StyleValue::makeList(std::move(families), ',');
}

StyleValuePtr parseFontWeight(ValueStream& s) {
    if (auto k = consumeKeyword(
            s, {Keyword::Normal, Keyword::Bold, Keyword::Bolder, Keyword::Lighter})) {
        return k;
    }
    size_t start = s.position();
    StyleValuePtr n = consumeNumeric(s, kNumber);
    // Only a plain number has its range checked here; a result of another type is returned as it
    // is. The rewind leaves an out-of-range number unread, so that parseFontShorthand can try it
    // as another part.
    if (n && n->type == Type::Numeric && (n->number < 1 || n->number > 1000)) {
        s.rewind(start);
        return nullptr;
    }
    return n;
}

// font-style (CSS Fonts 4 section 2.4): normal | italic | oblique <angle [-90deg, 90deg]>?.
// "oblique 0deg" is normal, and written so.
StyleValuePtr parseFontStyle(ValueStream& s) {
    if (auto k = consumeKeyword(s, {Keyword::Normal, Keyword::Italic})) return k;
    StyleValuePtr oblique = consumeKeyword(s, {Keyword::Oblique});
    if (!oblique) return nullptr;
    size_t start = s.position();
    StyleValuePtr angle = consumeNumeric(s, kAngle);
    if (!angle) return oblique;
    if (angle->type == Type::Numeric) {
        // The number as written must be in the range (browsers check it whatever the unit,
        // and clamp what other units come to when computed).
        if (angle->number < -90 || angle->number > 90) {
            s.rewind(start);  // left unread, so that the declaration fails
            return oblique;
        }
        if (angle->number == 0) return StyleValue::makeKeyword(Keyword::Normal);
    }
    return StyleValue::makeList({oblique, angle}, ' ');
}

// Each inner list holds alternatives, of which a value may name one. parseFontVariantShorthand
// tells groups apart by their address, so these tables must stay single objects that live as long
// as the program.
constexpr std::initializer_list<std::initializer_list<Keyword>> kLigatureGroups = {
    {Keyword::CommonLigatures, Keyword::NoCommonLigatures},
    {Keyword::DiscretionaryLigatures, Keyword::NoDiscretionaryLigatures},
    {Keyword::HistoricalLigatures, Keyword::NoHistoricalLigatures},
    {Keyword::Contextual, Keyword::NoContextual},
};

// A keyword alone in its group has no rival, but the group still limits it to one use.
constexpr std::initializer_list<std::initializer_list<Keyword>> kNumericGroups = {
    {Keyword::LiningNums, Keyword::OldstyleNums},
    {Keyword::ProportionalNums, Keyword::TabularNums},
    {Keyword::DiagonalFractions, Keyword::StackedFractions},
    {Keyword::Ordinal},
    {Keyword::SlashedZero},
};

// The JIS forms, simplified and traditional share one group, so `jis78 simplified` is refused in
// the shorthand.
constexpr std::initializer_list<std::initializer_list<Keyword>> kEastAsianGroups = {
    {Keyword::Jis78, Keyword::Jis83, Keyword::Jis90, Keyword::Jis04, Keyword::Simplified,
     Keyword::Traditional},
    {Keyword::FullWidth, Keyword::ProportionalWidth},
    {Keyword::Ruby},
};

StyleValuePtr parseFontVariantLigatures(ValueStream& s) {
    // These two stand alone: the function returns at once, and whatever follows stays unread.
    if (auto k = consumeKeyword(s, {Keyword::Normal, Keyword::None})) return k;
    return parseKeywordGroups(s, kLigatureGroups);
}

StyleValuePtr parseFontVariantNumeric(ValueStream& s) {
    if (auto k = consumeKeyword(s, {Keyword::Normal})) return k;
    return parseKeywordGroups(s, kNumericGroups);
}

StyleValuePtr parseFontVariantEastAsian(ValueStream& s) {
    if (auto k = consumeKeyword(s, {Keyword::Normal})) return k;
    return parseKeywordGroups(s, kEastAsianGroups);
}

StyleValuePtr parseTextDecorationLine(ValueStream& s) {
    if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    std::vector<StyleValuePtr> lines;
    while (auto k = consumeKeyword(
               s, {Keyword::Underline, Keyword::Overline, Keyword::LineThrough, Keyword::Blink})) {
        // A repeated line fails the whole value: `underline overline underline` gives null. At
        // most four keywords can be held, so a plain scan is enough.
        for (const auto& l : lines) {
            if (l->keyword == k->keyword) return nullptr;
        }
        lines.push_back(k);
    }
    if (lines.empty()) return nullptr;
    // A single keyword is returned bare, not as a list of one.
    if (lines.size() == 1) return lines[0];
    return StyleValue::makeList(std::move(lines), ' ');
}

bool parseFontShorthand(ValueStream& s, Expansion& out) {
    // [ style || variant || weight || stretch ]? size [ / line-height ]? family
    int normals = 0;
    // The optional parts come in any order, at most four, and the has() checks stop one from being
    // set twice. `normal` could belong to any of them, so it is consumed without setting anything.
    // In `italic normal bold 12px/1.5 Brand` the passes take the style, the normal and the weight,
    // and the fourth breaks at 12px.
    for (int i = 0; i < 4 && !s.atEnd(); ++i) {
        if (identKeyword(s.peek()) == Keyword::Normal) {
            s.next();
            ++normals;
            continue;
        }
        if (!out.has(PropertyID::FontStyle)) {
            if (auto v = parseFontStyle(s)) {
                out.set(PropertyID::FontStyle, v);
                continue;
            }
        }
        // CSS 2's font-variant values only (CSS Fonts 4 section 2.8).
        if (!out.has(PropertyID::FontVariantCaps)) {
            if (auto v = consumeKeyword(s, {Keyword::SmallCaps})) {
                out.set(PropertyID::FontVariantCaps, v);
                continue;
            }
        }
        if (!out.has(PropertyID::FontWeight)) {
            if (auto v = parseFontWeight(s)) {
                out.set(PropertyID::FontWeight, v);
                continue;
            }
        }
        if (!out.has(PropertyID::FontStretch)) {
            Keyword k = identKeyword(s.peek());
            // Only the stretch keywords count in the shorthand; a percentage is left for the size.
            const auto& stretches = grammarKeywords(PropertyID::FontStretch);
            if (k != Keyword::Normal &&
                std::find(stretches.begin(), stretches.end(), k) != stretches.end()) {
                s.next();
                out.set(PropertyID::FontStretch, StyleValue::makeKeyword(k));
                continue;
            }
        }
        break;
    }
    (void)normals;
    StyleValuePtr size = consumeItem(PropertyID::FontSize, s);
    // The size is required. `out` may already hold parts when this returns false, so a caller must
    // not use it then.
    if (!size) return false;
    out.set(PropertyID::FontSize, size);
    if (s.consumeDelim('/')) {
        StyleValuePtr lineHeight = consumeItem(PropertyID::LineHeight, s);
        if (!lineHeight) return false;
        out.set(PropertyID::LineHeight, lineHeight);
    }
    StyleValuePtr family = parseFontFamily(s);
    // parseFontFamily stops quietly at what it cannot join, so the end is checked here: `12px a
    // "b"` leaves the string unread and fails.
    if (!family || !s.atEnd()) return false;
    out.set(PropertyID::FontFamily, family);
    // The omitted parts are reset to normal, and read back as "normal".
    for (PropertyID id : longhandsOf(PropertyID::Font)) {
        if (!out.has(id)) {
            // Each longhand gets its own copy of the initial value, so the shared original is not
            // handed out.
            out.set(id, std::make_shared<StyleValue>(*initialValueOf(id)));
        }
    }
    return true;
}

// font-variant (CSS Fonts 4 section 6.11): normal, none (no ligatures), or the values of its
// longhands in any order, each longhand's groups at most once.
bool parseFontVariantShorthand(ValueStream& s, Expansion& out) {
    // normal and none are valid only as the whole value, hence the count. Only the ligatures
    // longhand is set here.
    if (s.remaining() == 1) {
        if (auto k = consumeKeyword(s, {Keyword::Normal, Keyword::None})) {
            out.set(PropertyID::FontVariantLigatures, k);
            return true;
        }
    }
    // Every keyword of every group of every longhand, each group used at most once.
    struct Part {
        PropertyID id;
        std::initializer_list<std::initializer_list<Keyword>> groups;
    };
    const Part parts[] = {
        {PropertyID::FontVariantLigatures, kLigatureGroups},
        {PropertyID::FontVariantNumeric, kNumericGroups},
        {PropertyID::FontVariantEastAsian, kEastAsianGroups},
    };
    std::vector<StyleValuePtr> lists[std::size(parts)];
    // Groups already taken, by address. Copying an initializer_list does not copy its elements, so
    // the addresses in `parts` are those of the tables above.
    std::vector<const std::initializer_list<Keyword>*> used;
    while (!s.atEnd()) {
        Keyword k = identKeyword(s.peek());
        if (!out.has(PropertyID::FontVariantCaps)) {
            if (auto caps = consumeItem(PropertyID::FontVariantCaps, s);
                caps && !caps->isKeyword(Keyword::Normal)) {
                out.set(PropertyID::FontVariantCaps, caps);
                continue;
            } else if (caps) {
                // `normal` beside other values is invalid, and the caps grammar is where it shows
                // up.
                return false;
            }
        }
        bool matched = false;
        for (size_t p = 0; p < std::size(parts) && !matched; ++p) {
            for (const auto& group : parts[p].groups) {
                if (std::find(group.begin(), group.end(), k) == group.end()) continue;
                // A second keyword from one group is a conflict or a repeat: after
                // `oldstyle-nums`, both `lining-nums` and another `oldstyle-nums` fail.
                if (std::find(used.begin(), used.end(), &group) != used.end()) return false;
                used.push_back(&group);
                s.next();
                // Keywords gather under their longhand in the order written. `ordinal small-caps
                // oldstyle-nums` sets the caps and gives the numeric list `ordinal oldstyle-nums`.
                lists[p].push_back(StyleValue::makeKeyword(k));
                matched = true;
                break;
            }
        }
        // Reached by unknown words and also by a second caps value, since the caps branch is
        // skipped once that longhand is set.
        if (!matched) return false;
    }
    for (size_t p = 0; p < std::size(parts); ++p) {
        if (lists[p].empty()) continue;
        out.set(parts[p].id, lists[p].size() == 1 ? lists[p][0]
                                                  : StyleValue::makeList(std::move(lists[p]), ' '));
    }
    return true;
}

}  // namespace value_parsing

// Joins the longhands' texts into the shorthand's. The ligatures text must come first, because
// only there does "none" stand for the shorthand's own none. For example, normal, small-caps and
// ordinal give "small-caps ordinal".
std::string serializeFontVariant(const std::vector<std::string>& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == "normal") continue;
        if (text[i] == "none" && i == 0) {
            for (size_t j = 1; j < text.size(); ++j) {
                // The shorthand takes none only on its own, so none beside another set longhand
                // cannot be written and gives an empty string.
                if (text[j] != "normal") return "";
            }
            return "none";
        }
        if (!out.empty()) out += ' ';
        out += text[i];
    }
    // Nothing collected means that each longhand was normal.
    return out.empty() ? "normal" : out;
}

}  // namespace platform::web::style
