#pragma once
// The value parser's own parts, shared by its files (internal to style/): the stream of
// component values a grammar reads, the grammar descriptors of the PropertyID table, the
// single components, each property family's grammars and the shorthands' expansion.
//
// ValueParser.cpp: the components, the grammar table, longhands, env() and the declarations;
// FontProperties.cpp, BackgroundProperties.cpp (backgrounds, borders, shadows, positions),
// TransformProperties.cpp, AnimationProperties.cpp (transitions, animations, easing),
// ContentProperties.cpp (generated content and counters); Shorthands.cpp: the expansion of
// shorthands and how el.style writes them back.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/style/ValueParser.h"

namespace platform::web::style::value_parsing {

using Type = StyleValue::Type;
using MutableValue = std::shared_ptr<StyleValue>;

// The component values of a value without its whitespace (which only separates them), read
// front to back.
class ValueStream {
  public:
    ValueStream() = default;
    explicit ValueStream(const ComponentValues& values) {
        for (const auto& v : values) {
            if (!v.isToken(Token::Type::Whitespace)) items_.push_back(&v);
        }
    }

    const ComponentValue* peek(size_t ahead = 0) const {
        return pos_ + ahead < items_.size() ? items_[pos_ + ahead] : nullptr;
    }
    const ComponentValue* next() { return pos_ < items_.size() ? items_[pos_++] : nullptr; }
    bool atEnd() const { return pos_ >= items_.size(); }
    size_t position() const { return pos_; }
    void rewind(size_t position) { pos_ = position; }
    size_t remaining() const { return items_.size() - pos_; }
    std::vector<const ComponentValue*> takeRest() {
        std::vector<const ComponentValue*> rest(items_.begin() + long(pos_), items_.end());
        pos_ = items_.size();
        return rest;
    }

    // Quirks mode: a number stands for px where a length is accepted (set for the properties
    // that allow it; carried into the comma-separated parts, never into function arguments).
    void allowUnitlessLengths() { unitlessLengths_ = true; }
    bool unitlessLengths() const { return unitlessLengths_; }

    bool consumeDelim(char c) {
        const ComponentValue* v = peek();
        if (!v || v->kind != ComponentValue::Kind::Token || !v->token.isDelim(c)) return false;
        ++pos_;
        return true;
    }

    // The rest split at commas; nullopt when a part is empty or there are too many.
    std::optional<std::vector<ValueStream>> splitCommas() {
        std::vector<ValueStream> parts(1);
        parts.back().unitlessLengths_ = unitlessLengths_;
        for (; pos_ < items_.size(); ++pos_) {
            if (items_[pos_]->isToken(Token::Type::Comma)) {
                if (parts.back().items_.empty() || parts.size() >= kMaxListItems) {
                    return std::nullopt;
                }
                parts.emplace_back();
                parts.back().unitlessLengths_ = unitlessLengths_;
            } else {
                parts.back().items_.push_back(items_[pos_]);
            }
        }
        if (parts.back().items_.empty()) return std::nullopt;
        return parts;
    }

  private:
    std::vector<const ComponentValue*> items_;
    size_t pos_ = 0;
    bool unitlessLengths_ = false;
};

enum NumericTypes : uint16_t {
    kLength = 1,
    kPercent = 2,
    kNumber = 4,
    kInteger = 8,
    kTime = 16,
    kAngle = 32,
    kNonNegative = 64,
};

// The grammar descriptors of the PropertyID table.
using ParseFn = StyleValuePtr (*)(ValueStream&);

struct Grammar {
    enum class Kind : uint8_t { Keywords, Numeric, Color, Image, Custom };
    Kind kind = Kind::Keywords;
    bool commaList = false;
    uint16_t types = 0;
    const char* keywords = "";
    ParseFn parse = nullptr;
};

constexpr Grammar kw(const char* keywords) {
    return {Grammar::Kind::Keywords, false, 0, keywords, nullptr};
}
constexpr Grammar num(uint16_t types, const char* keywords) {
    return {Grammar::Kind::Numeric, false, types, keywords, nullptr};
}
constexpr Grammar color() {
    return {Grammar::Kind::Color, false, 0, "", nullptr};
}
constexpr Grammar image() {
    return {Grammar::Kind::Image, false, 0, "", nullptr};
}
constexpr Grammar custom(ParseFn parse) {
    return {Grammar::Kind::Custom, false, 0, "", parse};
}
constexpr Grammar list(Grammar item) {
    item.commaList = true;
    return item;
}

// A grammar that reads the whole value (the grid properties, GridValues.h).
template <StyleValuePtr (*Parse)(const std::vector<const ComponentValue*>&)>
StyleValuePtr wholeValue(ValueStream& s) {
    return Parse(s.takeRest());
}

// ---- Single components (ValueParser.cpp).

MutableValue make(Type type);
StyleValuePtr makeFunction(std::string name, std::vector<StyleValuePtr> args);
Keyword identKeyword(const ComponentValue* v);
bool isCSSWideName(std::string_view name);
bool isValidIdentifier(std::string_view text);
bool isGenericFamily(std::string_view name);
StyleValuePtr consumeKeyword(ValueStream& s, std::initializer_list<Keyword> allowed);
StyleValuePtr consumeNumeric(ValueStream& s, uint16_t types);
StyleValuePtr consumeColor(ValueStream& s);
// fill and stroke: a colour, or none (kept as transparent, which paints the same).
StyleValuePtr parsePaint(ValueStream& s);
StyleValuePtr consumeUrl(ValueStream& s);
StyleValuePtr consumeImage(ValueStream& s, bool allowNone = true);
StyleValuePtr consumeLengthPercentage(ValueStream& s, bool nonNegative = false);
// Keywords from groups, each group at most once, in any order ("a || b || c"), kept in the
// order written: one keyword alone, or a list.
StyleValuePtr parseKeywordGroups(ValueStream& s,
                                 std::initializer_list<std::initializer_list<Keyword>> groups);

// ---- The grammar table (ValueParser.cpp).

// The keywords each longhand's grammar names.
const std::vector<Keyword>& grammarKeywords(PropertyID id);
// One occurrence of a longhand's value (for a list grammar, one item), from where the stream
// stands; null (the stream unmoved) when none is there.
StyleValuePtr consumeItem(PropertyID id, ValueStream& s);
// A longhand's whole value.
StyleValuePtr parseLonghand(PropertyID id, ValueStream& s);

// ---- Each family's grammars, named in the PropertyID table.

// Fonts and text (FontProperties.cpp).
StyleValuePtr parseFontFamily(ValueStream& s);
StyleValuePtr parseFontWeight(ValueStream& s);
StyleValuePtr parseFontStyle(ValueStream& s);
StyleValuePtr parseFontVariantLigatures(ValueStream& s);
StyleValuePtr parseFontVariantNumeric(ValueStream& s);
StyleValuePtr parseFontVariantEastAsian(ValueStream& s);
StyleValuePtr parseTextDecorationLine(ValueStream& s);
// Backgrounds, borders and shadows (BackgroundProperties.cpp).
StyleValuePtr parsePositionX(ValueStream& s);
StyleValuePtr parsePositionY(ValueStream& s);
std::optional<std::pair<StyleValuePtr, StyleValuePtr>> parsePositionPair(ValueStream& s);
StyleValuePtr parsePosition(ValueStream& s);
StyleValuePtr parseBackgroundRepeat(ValueStream& s);
StyleValuePtr parseBackgroundSize(ValueStream& s);
StyleValuePtr parseRadius(ValueStream& s);
StyleValuePtr parseBorderSpacing(ValueStream& s);
StyleValuePtr parseBoxShadow(ValueStream& s);
StyleValuePtr parseTextShadow(ValueStream& s);
// <shadow> (box-shadow with inset and spread) or <shadow-t> (text-shadow).
StyleValuePtr parseOneShadow(ValueStream& s, bool box);
bool isHorizontalKeyword(Keyword k);
bool isVerticalKeyword(Keyword k);
// Transforms (TransformProperties.cpp).
StyleValuePtr parseRotate(ValueStream& s);
StyleValuePtr parseScale(ValueStream& s);
StyleValuePtr parseTranslate(ValueStream& s);
StyleValuePtr parseTransform(ValueStream& s);
StyleValuePtr parseTransformOrigin(ValueStream& s);
// Transitions and animations (AnimationProperties.cpp).
StyleValuePtr parseAnimationName(ValueStream& s);
StyleValuePtr parseTimingFunction(ValueStream& s);
StyleValuePtr parseTransitionProperty(ValueStream& s);
// Generated content and counters (ContentProperties.cpp).
StyleValuePtr parseCounterIncrement(ValueStream& s);
StyleValuePtr parseCounterReset(ValueStream& s);
StyleValuePtr parseCounterSet(ValueStream& s);
StyleValuePtr parseContent(ValueStream& s);
// The others (ValueParser.cpp).
StyleValuePtr parseTouchAction(ValueStream& s);
StyleValuePtr parseScrollSnapType(ValueStream& s);
StyleValuePtr parseColorScheme(ValueStream& s);
StyleValuePtr parseDisplay(ValueStream& s);
StyleValuePtr parseAspectRatio(ValueStream& s);
StyleValuePtr parseFilter(ValueStream& s);
StyleValuePtr parseClipPath(ValueStream& s);
StyleValuePtr parseLineClamp(ValueStream& s);
StyleValuePtr parseCursor(ValueStream& s);

// ---- Shorthands (Shorthands.cpp, but where a family's file says).

// A shorthand's longhands as they are parsed, in the order they are set.
class Expansion {
  public:
    explicit Expansion(PropertyID shorthand) : shorthand_(shorthand) {}

    bool has(PropertyID id) const { return find(id) != nullptr; }
    StyleValuePtr get(PropertyID id) const { return has(id) ? *find(id) : nullptr; }
    void set(PropertyID id, StyleValuePtr v) {
        if (auto* existing = find(id)) {
            *existing = std::move(v);
        } else {
            values_.emplace_back(id, std::move(v));
        }
    }

    // Every longhand, those not set as the shorthand's omitted longhands read.
    std::vector<std::pair<PropertyID, StyleValuePtr>> complete() const;

  private:
    StyleValuePtr* find(PropertyID id) {
        for (auto& [i, v] : values_) {
            if (i == id) return &v;
        }
        return nullptr;
    }
    const StyleValuePtr* find(PropertyID id) const {
        for (const auto& [i, v] : values_) {
            if (i == id) return &v;
        }
        return nullptr;
    }

    PropertyID shorthand_;
    std::vector<std::pair<PropertyID, StyleValuePtr>> values_;
};

// An omitted longhand: "initial" that reads back as such, or its initial value marked as
// implied by the shorthand.
StyleValuePtr omittedValue(PropertyID longhand, bool asInitialKeyword);
// The first item of a list longhand's initial value, as implied by a shorthand layer.
StyleValuePtr implicitInitialItem(PropertyID longhand);
// Longhands that may come in any order, each at most once ("a || b || c").
bool parseAnyOrder(ValueStream& s, const std::vector<PropertyID>& ids, Expansion& out);
// The shorthand's longhands from its whole value; false when it is invalid.
bool parseShorthand(PropertyID id, ValueStream& s, Expansion& out);
bool parseSides(ValueStream& s, const std::vector<PropertyID>& sides, Expansion& out);
bool parseBorderRadiusShorthand(ValueStream& s, Expansion& out);
bool parseBorderShorthand(ValueStream& s, Expansion& out);
bool parseBorderSideShorthand(PropertyID shorthand, ValueStream& s, Expansion& out);
bool parseBackgroundShorthand(ValueStream& s, Expansion& out);
bool parseBackgroundPositionShorthand(ValueStream& s, Expansion& out);
bool parseMaskShorthand(ValueStream& s, Expansion& out);
bool parseMaskPositionShorthand(ValueStream& s, Expansion& out);
bool parseFontShorthand(ValueStream& s, Expansion& out);
bool parseFontVariantShorthand(ValueStream& s, Expansion& out);
bool parseLayeredShorthand(PropertyID shorthand, ValueStream& s, Expansion& out);

}  // namespace platform::web::style::value_parsing
