/*
 * Parses, computes and writes back the CSS grid properties (track lists, template areas, placement
 * lines, auto flow) and the grid and place-* shorthands. Parsing turns component values, already
 * stripped of whitespace, into StyleValue trees; invalid input gives a null value, or an empty
 * expansion for a shorthand. The computeGridValue overloads read those trees into typed fields,
 * and the serializeGridValue overloads write the fields as text. Both halves share an encoding:
 * line names are a CustomIdent starting with '[', an fr size is a CustomIdent ending in "fr", and
 * repeat(), minmax() and fit-content() are Function values. Changing how a parser builds a value
 * means changing the matching compute step too.
 */
#include "platform/web/style/GridValues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace platform::web::style {

namespace grid_values {

using Type = StyleValue::Type;
using Values = std::vector<const ComponentValue*>;

// Returns a mutable pointer so that callers can fill in the fields their type uses before passing
// the value on as a StyleValuePtr.
std::shared_ptr<StyleValue> make(Type type) {
    auto v = std::make_shared<StyleValue>();
    v->type = type;
    return v;
}

StyleValuePtr makeIdent(std::string text) {
    auto v = make(Type::CustomIdent);
    v->text = std::move(text);
    return v;
}

// The name goes in text and the arguments in items, by position: minmax holds {min, max},
// fit-content holds {limit} and repeat holds {count, list}. The compute functions index items on
// that basis.
StyleValuePtr makeFunction(std::string name, std::vector<StyleValuePtr> args) {
    auto v = make(Type::Function);
    v->text = std::move(name);
    v->items = std::move(args);
    return v;
}

// Null and non-ident values both give Keyword::Invalid, so callers can compare the result without
// checking the value first.
Keyword identKeyword(const ComponentValue* v) {
    if (!v || !v->isToken(Token::Type::Ident)) return Keyword::Invalid;
    return keywordFromName(v->token.value);
}

bool isIdent(const ComponentValue* v, std::string_view name) {
    return v && v->isToken(Token::Type::Ident) && equalsIgnoringASCIICase(v->token.value, name);
}

// A <custom-ident> that may name a grid line or area: not a CSS-wide keyword, not "default",
// "span" or "auto".
bool isGridIdent(const ComponentValue* v) {
    if (!v || !v->isToken(Token::Type::Ident)) return false;
    for (auto k :
         {"inherit", "initial", "unset", "revert", "revert-layer", "default", "span", "auto"}) {
        if (equalsIgnoringASCIICase(v->token.value, k)) return false;
    }
    return true;
}

// The result points into `values` and owns nothing, so `values` must outlive it.
Values withoutWhitespace(const ComponentValues& values) {
    Values out;
    for (const auto& v : values) {
        if (!v.isToken(Token::Type::Whitespace)) out.push_back(&v);
    }
    return out;
}

// Splits at '/' delimiters.
std::vector<Values> splitSlashes(const Values& values) {
    // Starts with one part, so the result is never empty: no input gives one empty part, and "a /"
    // gives {a} and an empty part. Callers rely on their own parsers to refuse an empty part.
    std::vector<Values> parts(1);
    for (const ComponentValue* v : values) {
        if (v->isToken(Token::Type::Delim) && v->token.isDelim('/')) {
            parts.emplace_back();
        } else {
            parts.back().push_back(v);
        }
    }
    return parts;
}

// ---- Track sizes.

enum BreadthFlags : uint8_t { kAllowFlex = 1, kAllowIntrinsic = 2 };

// A <track-breadth>: a non-negative <length-percentage>, <flex>, auto, min-content, max-content.
StyleValuePtr parseBreadth(const ComponentValue* v, uint8_t flags) {
    if (!v) return nullptr;
    // Any function reaching this point has to be a calculation that parseCalc accepts for lengths
    // and percentages; a null result makes the whole breadth invalid.
    if (v->kind == ComponentValue::Kind::Function) {
        CalcPtr calc = parseCalc(*v, kCalcLength | kCalcPercent);
        if (!calc) return nullptr;
        auto out = make(Type::Calc);
        out->calc = std::move(calc);
        return out;
    }
    if (v->kind != ComponentValue::Kind::Token) return nullptr;
    const Token& t = v->token;
    if (t.type == Token::Type::Ident) {
        Keyword k = keywordFromName(t.value);
        // The intrinsic keywords count only where the caller allows them. The limit of
        // fit-content() is parsed with no flags, so fit-content(auto) is invalid.
        if ((flags & kAllowIntrinsic) &&
            (k == Keyword::Auto || k == Keyword::MinContent || k == Keyword::MaxContent)) {
            return StyleValue::makeKeyword(k);
        }
        return nullptr;
    }
    constexpr double kMax = std::numeric_limits<float>::max();
    // NaN becomes 0 and huge values are held to the float range, because the computed fields store
    // floats. The sign test that follows then covers numbers, percentages and dimensions alike, so
    // -5px and -1fr both fail here.
    double number = std::isnan(t.number) ? 0 : std::clamp(t.number, -kMax, kMax);
    if (number < 0) return nullptr;
    switch (t.type) {
        case Token::Type::Number:
            // A bare number is a length only when it is zero: 0 becomes 0px, while 10 is invalid.
            if (number != 0) return nullptr;
            return StyleValue::makeNumeric(0, Unit::Px);
        case Token::Type::Percentage:
            return StyleValue::makeNumeric(number, Unit::Percent);
        case Token::Type::Dimension: {
            if (equalsIgnoringASCIICase(t.unit, "fr")) {
                // Flex is refused as the minimum of minmax(), where the caller leaves out
                // kAllowFlex: minmax(1fr, 100px) is invalid and minmax(100px, 1fr) is fine.
                if (!(flags & kAllowFlex)) return nullptr;
                // An fr size travels as a CustomIdent with both forms filled in: computeBreadth
                // reads the number, and isFlexValue recognises the value by the text, e.g. 1.5 and
                // "1.5fr".
                auto out = make(Type::CustomIdent);
                out->number = number;
                out->text = formatCSSNumber(number) + "fr";
                return out;
            }
            auto unit = unitFromName(t.unit);
            if (!unit || !isLengthUnit(*unit)) return nullptr;
            return StyleValue::makeNumeric(number, *unit);
        }
        default:
            return nullptr;
    }
}

// Tells an fr size from line names, since both are CustomIdent: the first ends in 'r', the second
// starts with '['. Pass only track list entries or breadths, because an ordinary identifier such
// as "bar" would match as well.
bool isFlexValue(const StyleValue& v) {
    return v.type == Type::CustomIdent && !v.text.empty() && v.text.back() == 'r' &&
           v.text.front() != '[';
}

// Fixed means a length, a percentage or a calc, as opposed to a keyword or an fr size.
bool isFixedBreadth(const StyleValue& v) {
    return v.type == Type::Numeric || v.type == Type::Calc;
}

// A <track-size>; `fixedOnly`: a <fixed-size> (what auto-repeat accepts).
StyleValuePtr parseTrackSize(const ComponentValue* v, bool fixedOnly) {
    if (!v) return nullptr;
    if (v->isFunction("minmax")) {
        auto args = withoutWhitespace(v->values);
        // Whitespace is gone, so a valid call is exactly three values: minimum, comma, maximum.
        if (args.size() != 3 || !args[1]->isToken(Token::Type::Comma)) return nullptr;
        StyleValuePtr min = parseBreadth(args[0], kAllowIntrinsic);
        StyleValuePtr max = parseBreadth(args[2], kAllowIntrinsic | kAllowFlex);
        if (!min || !max) return nullptr;
        // One fixed side is enough: with fixedOnly, minmax(100px, 1fr) passes and minmax(auto,
        // 1fr) fails.
        if (fixedOnly && !isFixedBreadth(*min) && !isFixedBreadth(*max)) return nullptr;
        return makeFunction("minmax", {min, max});
    }
    if (v->isFunction("fit-content")) {
        // fit-content() sizes to its content, so it never counts as a fixed size.
        if (fixedOnly) return nullptr;
        auto args = withoutWhitespace(v->values);
        if (args.size() != 1) return nullptr;
        StyleValuePtr limit = parseBreadth(args[0], 0);
        if (!limit) return nullptr;
        return makeFunction("fit-content", {limit});
    }
    StyleValuePtr b = parseBreadth(v, kAllowIntrinsic | kAllowFlex);
    if (!b || (fixedOnly && !isFixedBreadth(*b))) return nullptr;
    return b;
}

// [a b]: a CustomIdent written "[a b]" holding its names.
StyleValuePtr parseLineNames(const ComponentValue* v) {
    if (!v || !v->isBlock(Token::Type::OpenSquare)) return nullptr;
    auto names = make(Type::CustomIdent);
    // The names are kept twice: text holds the written form and items the separate names. For [a
    // b], text is "[a b]" and items holds a and b. computeEntries spots the list by the leading
    // '[' and reads the names from items, so both have to stay in step.
    names->text = "[";
    for (const ComponentValue* n : withoutWhitespace(v->values)) {
        if (!isGridIdent(n)) return nullptr;
        if (names->items.size() >= kMaxGridTrackEntries) return nullptr;
        // Text longer than the opening bracket means a name has already been written, so a
        // separator is due. An empty [] is accepted and yields "[]" with no names.
        if (names->text.size() > 1) names->text += ' ';
        names->text += n->token.value;
        names->items.push_back(makeIdent(n->token.value));
    }
    names->text += "]";
    return names;
}

// [ <line-names>? <track> ]+ <line-names>? over `values`; `inRepeat` for a repeat()'s list
// (no nested repeat(), fixed sizes when `fixedOnly`). Appends to `out`; false when invalid.
bool parseTrackEntries(const Values& values,
                       size_t begin,
                       bool inRepeat,
                       bool fixedOnly,
                       std::vector<StyleValuePtr>& out,
                       bool& sawAutoRepeat,
                       size_t& tracks) {
    bool lastWasNames = false;
    for (size_t i = begin; i < values.size(); ++i) {
        const ComponentValue* v = values[i];
        // Caps the entries of one list, names included. A repeat() body is collected in its own
        // vector and gets its own cap.
        if (out.size() >= kMaxGridTrackEntries) return false;
        if (StyleValuePtr names = parseLineNames(v)) {
            // Two name lists in a row are invalid; a track or a repeat() has to come between them.
            if (lastWasNames) return false;
            out.push_back(names);
            lastWasNames = true;
            continue;
        }
        lastWasNames = false;
        if (v->isFunction("repeat")) {
            // This also bounds the recursion at one level, since the body of a repeat() is parsed
            // with inRepeat set.
            if (inRepeat) return false;
            auto args = withoutWhitespace(v->values);
            // A repeat needs a count, a comma and at least one value after it. In repeat(2, 10px
            // 20px) the arguments are 2, the comma, 10px and 20px, and the last two form the body.
            if (args.size() < 3 || !args[1]->isToken(Token::Type::Comma)) return false;
            StyleValuePtr count;
            bool autoRepeat = false;
            if (isIdent(args[0], "auto-fill") || isIdent(args[0], "auto-fit")) {
                // A track list may hold one auto-fill or auto-fit at most.
                if (sawAutoRepeat) return false;
                sawAutoRepeat = autoRepeat = true;
                // Lower-cased because computeEntries compares the text exactly with "auto-fit".
                // Being a CustomIdent is also what marks the repeat as automatic; a counted repeat
                // has a Numeric count.
                count = makeIdent(asciiLower(args[0]->token.value));
            } else if (args[0]->isToken(Token::Type::Number) && args[0]->token.isInteger &&
                       args[0]->token.number >= 1) {
                // A count that is too large is lowered to kMaxGridRepeat instead of making the
                // declaration invalid, while 0, negative and fractional counts are refused.
                double n = std::min(args[0]->token.number, double(kMaxGridRepeat));
                auto c = make(Type::Numeric);
                c->number = n;
                c->isInteger = true;
                count = c;
            } else {
                return false;
            }
            std::vector<StyleValuePtr> inner;
            size_t innerTracks = 0;
            bool unusedAuto = false;
            Values rest(args.begin() + 2, args.end());
            // The body gets autoRepeat as its fixedOnly argument, so repeat(auto-fill, 1fr) fails
            // while repeat(2, 1fr) passes. Names alone make no track, so repeat(2, [a]) fails on
            // innerTracks. The nested call cannot meet another repeat(), which leaves unusedAuto
            // false.
            if (!parseTrackEntries(rest, 0, true, autoRepeat, inner, unusedAuto, innerTracks) ||
                innerTracks == 0) {
                return false;
            }
            // Adds the tracks of one repetition, not multiplied by the count. The total only
            // serves to tell an empty list from one with tracks.
            tracks += innerTracks;
            out.push_back(makeFunction("repeat", {count, StyleValue::makeList(inner, ' ')}));
            continue;
        }
        StyleValuePtr size = parseTrackSize(v, fixedOnly);
        if (!size) return false;
        out.push_back(size);
        ++tracks;
    }
    return true;
}

// Whether a parsed track list with an auto repeat has only fixed sizes elsewhere (CSS Grid 1
// section 7.2.3: <auto-track-list>).
bool autoRepeatListValid(const std::vector<StyleValuePtr>& items) {
    for (const auto& item : items) {
        if (item->type == Type::Function && item->text == "repeat") continue;
        // Line names have no size to check. The flex test is needed because an fr size is a
        // CustomIdent too and would otherwise slip through here as a name.
        if (item->type == Type::CustomIdent && !isFlexValue(*item)) continue;  // names
        if (isFixedBreadth(*item)) continue;
        // Either side being fixed is enough, the same rule that parseTrackSize applies under
        // fixedOnly.
        if (item->type == Type::Function && item->text == "minmax" &&
            (isFixedBreadth(*item->items[0]) || isFixedBreadth(*item->items[1]))) {
            continue;
        }
        return false;
    }
    return true;
}

StyleValuePtr parseTrackList(const Values& values) {
    if (values.empty()) return nullptr;
    std::vector<StyleValuePtr> items;
    bool sawAutoRepeat = false;
    size_t tracks = 0;
    // Names without any track, such as "[a]", parse entry by entry but are not a track list, hence
    // the test on tracks.
    if (!parseTrackEntries(values, 0, false, false, items, sawAutoRepeat, tracks) || tracks == 0) {
        return nullptr;
    }
    // This has to wait until the whole list is read, because an auto repeat may come after the
    // sizes it restricts, as in "1fr repeat(auto-fill, 10px)".
    if (sawAutoRepeat && !autoRepeatListValid(items)) return nullptr;
    return StyleValue::makeList(std::move(items), ' ');
}

// ---- Template areas.

// The cells of one row of grid-template-areas (CSS Grid 1 section 7.3.1); nullopt when it
// holds a trash token.
std::optional<std::vector<std::string>> areaCells(std::string_view text) {
    std::vector<std::string> cells;
    size_t i = 0;
    auto nameChar = [](unsigned char c) {
        return c >= 0x80 || c == '_' || c == '-' || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    while (i < text.size()) {
        unsigned char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            ++i;
        } else if (c == '.') {
            // A run of dots is one unnamed cell, stored as an empty string: "a...b" gives a, an
            // empty cell and b, whereas "a . . b" gives four cells.
            while (i < text.size() && text[i] == '.')
                ++i;
            cells.emplace_back();
        } else if (nameChar(c)) {
            size_t start = i;
            while (i < text.size() && nameChar(static_cast<unsigned char>(text[i])))
                ++i;
            cells.emplace_back(text.substr(start, i - start));
        } else {
            return std::nullopt;
        }
        // Tested once per token, so an overlong row stops early instead of being collected in
        // full.
        if (cells.size() > size_t(kMaxGridLine)) return std::nullopt;
    }
    return cells;
}

// The rows' named areas; nullopt when the rows differ in length, a name is not a rectangle or
// there are more than kMaxGridAreaCells cells. Linear in the cells.
std::optional<GridTemplateAreasValue> areasOf(const std::vector<std::string>& rowTexts) {
    GridTemplateAreasValue out;
    size_t cellCount = 0;
    for (const auto& text : rowTexts) {
        auto cells = areaCells(text);
        // A row with no cells, such as an empty or blank string, makes the whole value invalid.
        if (!cells || cells->empty()) return std::nullopt;
        // The first row sets the column count and every later row has to match it.
        if (!out.rows.empty() && cells->size() != out.columns) return std::nullopt;
        out.columns = cells->size();
        cellCount += cells->size();
        if (cellCount > kMaxGridAreaCells) return std::nullopt;
        out.rows.push_back(std::move(*cells));
    }
    // The keys are views into the strings in out.rows, so the rows must not be changed or moved
    // while this map is in use. It is built only once all rows are in place.
    std::unordered_map<std::string_view, size_t> index;  // name to its area and cell count
    std::vector<size_t> counts;
    for (size_t r = 0; r < out.rows.size(); ++r) {
        for (size_t c = 0; c < out.columns; ++c) {
            const std::string& name = out.rows[r][c];
            // Unnamed cells belong to no area and may form any shape.
            if (name.empty()) continue;
            // Maps the name to the position its area is about to take in out.areas. `counts` grows
            // in step with out.areas, so the same index serves both.
            auto [it, inserted] = index.try_emplace(name, out.areas.size());
            if (!inserted) {
                ++counts[it->second];
                continue;
            }
            // A new name: its rectangle runs right and down from here.
            size_t c1 = c;
            // Only the top edge and the left edge are measured here; the inside of the rectangle
            // is checked once all cells have been counted. Rows "a a b" and "a a c" give a the
            // rows 0 to 2 and the columns 0 to 2, ends exclusive.
            while (c1 < out.columns && out.rows[r][c1] == name)
                ++c1;
            size_t r1 = r;
            while (r1 < out.rows.size() && out.rows[r1][c] == name)
                ++r1;
            out.areas.push_back({name, int(r), int(r1), int(c), int(c1)});
            counts.push_back(1);
        }
    }
    // Each rectangle holds only its name, and the name no cell outside it: then the
    // rectangles are disjoint and this reads each cell at most once.
    for (size_t i = 0; i < out.areas.size(); ++i) {
        const GridArea& a = out.areas[i];
        size_t size = size_t(a.rowEnd - a.rowStart) * size_t(a.columnEnd - a.columnStart);
        // Too many or too few cells means no rectangle: rows "a a" and "a b" measure 2 by 2 for a
        // but count only 3 cells.
        if (size != counts[i]) return std::nullopt;
        for (int r = a.rowStart; r < a.rowEnd; ++r) {
            for (int c = a.columnStart; c < a.columnEnd; ++c) {
                // The count alone is not enough. Rows "a a ." and "a . a" measure 2 by 2 for a and
                // count 4 cells, yet the cell at row 1, column 1 is unnamed.
                if (out.rows[size_t(r)][size_t(c)] != a.name) return std::nullopt;
            }
        }
    }
    return out;
}

StyleValuePtr parseAreaStrings(const Values& values) {
    std::vector<StyleValuePtr> rows;
    std::vector<std::string> texts;
    for (const ComponentValue* v : values) {
        if (!v->isToken(Token::Type::String)) return nullptr;
        if (rows.size() >= kMaxGridTrackEntries) return nullptr;
        auto s = make(Type::String);
        s->text = v->token.value;
        texts.push_back(s->text);
        rows.push_back(s);
    }
    // The areas are worked out here only to validate the strings. The value keeps the strings, and
    // computing derives the areas from them again.
    if (rows.empty() || !areasOf(texts)) return nullptr;
    return StyleValue::makeList(std::move(rows), ' ');
}

// ---- Lines.

StyleValuePtr parseLineValue(const Values& values) {
    // auto is valid only by itself. Next to anything else it reaches the loop, where isGridIdent
    // refuses it.
    if (values.size() == 1 && identKeyword(values[0]) == Keyword::Auto) {
        return StyleValue::makeKeyword(Keyword::Auto);
    }
    if (values.empty() || values.size() > 3) return nullptr;
    bool span = false;
    StyleValuePtr integer, name;
    for (const ComponentValue* v : values) {
        // Tested ahead of the identifier case, although isGridIdent would refuse "span" anyway;
        // each of span, number and name may appear once, in any order that the later check
        // permits.
        if (isIdent(v, "span")) {
            if (span) return nullptr;
            span = true;
        } else if (v->isToken(Token::Type::Number) && v->token.isInteger) {
            if (integer) return nullptr;
            double n = std::clamp(v->token.number, double(-kMaxGridLine), double(kMaxGridLine));
            if (n == 0) return nullptr;
            auto i = make(Type::Numeric);
            i->number = n;
            i->isInteger = true;
            integer = i;
        } else if (isGridIdent(v)) {
            if (name) return nullptr;
            name = makeIdent(v->token.value);
        } else {
            return nullptr;
        }
    }
    // "span" stands first or last, never between the number and the name.
    if (span && !isIdent(values.front(), "span") && !isIdent(values.back(), "span")) {
        return nullptr;
    }
    if (!integer && !name) return nullptr;
    // Negative numbers count lines from the end, which makes sense for a line but not for a span:
    // -2 is valid and "span -2" is not.
    if (span && integer && integer->number < 0) return nullptr;
    std::vector<StyleValuePtr> parts;
    // Parts are stored in a fixed order whatever the input order, so "a 2 span" becomes span, 2,
    // a. The marker is always lower-case "span", and no name can be confused with it because
    // isGridIdent refuses that word in any case.
    if (span) parts.push_back(makeIdent("span"));
    if (integer) parts.push_back(integer);
    if (name) parts.push_back(name);
    // A single part is returned bare, not in a list; isLoneIdent depends on this to recognise a
    // name standing alone.
    if (parts.size() == 1) return parts[0];
    return StyleValue::makeList(std::move(parts), ' ');
}

// True for a line given as just a name. The shorthands copy such a name to an omitted opposite
// line; every other value leaves that line auto.
bool isLoneIdent(const StyleValue& v) {
    return v.type == Type::CustomIdent && v.text != "span";
}

// ---- Computing.

GridLength computeGridLength(const StyleValue& v, const CalcLengthBasis& basis) {
    GridLength l;
    // Keeps plain lengths and percentages finite and non-negative before they are narrowed to
    // float; NaN becomes 0.
    auto clampPx = [](double px) {
        if (std::isnan(px)) return 0.f;
        return float(std::clamp(px, 0.0, 33554428.0));
    };
    if (v.type == Type::Numeric) {
        if (v.unit == Unit::Percent) {
            l.percent = clampPx(v.number);
            l.hasPercent = true;
        } else {
            l.px = clampPx(lengthToPx(v.number, v.unit, basis));
        }
    } else if (v.type == Type::Calc && v.calc) {
        // A calc that reduces to pixels plus a percentage is stored as two numbers, e.g. calc(10px
        // + 5%) as px 10 and percent 5. Anything else keeps the computed tree and is marked as
        // depending on a percentage, for GridLength::resolve to evaluate.
        CalcPtr computed = computeCalc(*v.calc, basis);
        if (auto linear = linearCalc(*computed)) {
            l.px = float(linear->px);
            l.percent = float(linear->percent);
            l.hasPercent = linear->hasPercent;
        } else {
            l.calc = computed;
            l.hasPercent = true;
        }
    }
    return l;
}

GridBreadth computeBreadth(const StyleValue& v, const CalcLengthBasis& basis) {
    GridBreadth b;
    if (v.type == Type::Keyword) {
        // Any keyword other than min-content and max-content counts as auto.
        b.kind = v.keyword == Keyword::MinContent   ? GridBreadth::Kind::MinContent
                 : v.keyword == Keyword::MaxContent ? GridBreadth::Kind::MaxContent
                                                    : GridBreadth::Kind::Auto;
    } else if (isFlexValue(v)) {
        b.kind = GridBreadth::Kind::Flex;
        // The parser lets a factor reach the largest float; the computed one stops at 1e9.
        b.flex = float(std::min(v.number, 1e9));
    } else {
        b.kind = GridBreadth::Kind::Length;
        b.length = computeGridLength(v, basis);
    }
    return b;
}

GridTrackSize computeTrackSize(const StyleValue& v, const CalcLengthBasis& basis) {
    GridTrackSize s;
    if (v.type == Type::Function && v.text == "minmax" && v.items.size() == 2) {
        s.single = false;
        s.min = computeBreadth(*v.items[0], basis);
        s.max = computeBreadth(*v.items[1], basis);
    } else if (v.type == Type::Function && v.text == "fit-content" && v.items.size() == 1) {
        // `single` records how the size was written. Here min and max describe fit-content() as
        // auto to max-content with a separate limit, and trackSizeText needs the flags to write
        // the function back.
        s.single = false;
        s.fitContent = true;
        s.fitContentLimit = computeGridLength(*v.items[0], basis);
        s.min.kind = GridBreadth::Kind::Auto;
        s.max.kind = GridBreadth::Kind::MaxContent;
    } else {
        s.min = s.max = computeBreadth(v, basis);
        // A flexible size alone is minmax(auto, <flex>).
        if (s.min.kind == GridBreadth::Kind::Flex) s.min = GridBreadth{};
    }
    return s;
}

void computeEntries(const StyleValue& list,
                    const CalcLengthBasis& basis,
                    std::vector<GridTrackEntry>& out) {
    const std::vector<StyleValuePtr>* items = &list.items;
    std::vector<StyleValuePtr> single;
    // A value that is not a list is treated as a list of one; the copy in `single` lives as long
    // as the loop that reads it.
    if (list.type != Type::List) {
        single.push_back(std::make_shared<StyleValue>(list));
        items = &single;
    }
    for (const auto& item : *items) {
        GridTrackEntry e;
        // The bracket test must come first to pull line names out; an fr size, also a CustomIdent,
        // goes on to the track branch.
        if (item->type == Type::CustomIdent && !item->text.empty() && item->text[0] == '[') {
            e.kind = GridTrackEntry::Kind::Names;
            for (const auto& n : item->items)
                e.names.push_back(n->text);
        } else if (item->type == Type::Function && item->text == "repeat" &&
                   item->items.size() == 2) {
            e.kind = GridTrackEntry::Kind::Repeat;
            const StyleValue& count = *item->items[0];
            // An identifier as count means auto-fill or auto-fit, in which case e.count keeps its
            // default and e.autoRepeat decides.
            if (count.type == Type::CustomIdent) {
                e.autoRepeat = count.text == "auto-fit" ? GridTrackEntry::AutoRepeat::Fit
                                                        : GridTrackEntry::AutoRepeat::Fill;
            } else {
                e.count = int(std::clamp(count.number, 1.0, double(kMaxGridRepeat)));
            }
            // The body becomes a nested entry list, not expanded count times, so the repeat() can
            // be written back as it was given.
            computeEntries(*item->items[1], basis, e.inner);
        } else {
            e.kind = GridTrackEntry::Kind::Track;
            e.size = computeTrackSize(*item, basis);
        }
        out.push_back(std::move(e));
    }
}

// ---- Writing computed values.

std::string pxText(float px) {
    return formatCSSNumber(px) + "px";
}

std::string lengthText(const GridLength& l) {
    // The tree has to be tried first: computeGridLength sets hasPercent beside it but leaves px
    // and percent unset.
    if (l.calc) return serializeCalc(*l.calc);
    if (!l.hasPercent) return pxText(l.px);
    if (l.px == 0) return formatCSSNumber(l.percent) + "%";
    // The sign is written as an operator and the pixel part as its absolute value: percent 50 with
    // px -10 gives "calc(50% - 10px)".
    return "calc(" + formatCSSNumber(l.percent) + "% " + (l.px < 0 ? "- " : "+ ") +
           pxText(std::fabs(l.px)) + ")";
}

std::string breadthText(const GridBreadth& b) {
    switch (b.kind) {
        case GridBreadth::Kind::Length:
            return lengthText(b.length);
        case GridBreadth::Kind::Flex:
            return formatCSSNumber(b.flex) + "fr";
        case GridBreadth::Kind::Auto:
            return "auto";
        case GridBreadth::Kind::MinContent:
            return "min-content";
        case GridBreadth::Kind::MaxContent:
            return "max-content";
    }
    return "";
}

std::string trackSizeText(const GridTrackSize& s) {
    // Has to come before the general case, because fit-content() also has `single` off and would
    // come out as minmax(auto, max-content).
    if (s.fitContent) return "fit-content(" + lengthText(s.fitContentLimit) + ")";
    if (s.single) return breadthText(s.max);
    return "minmax(" + breadthText(s.min) + ", " + breadthText(s.max) + ")";
}

std::string entriesText(const std::vector<GridTrackEntry>& entries) {
    std::string out;
    for (const GridTrackEntry& e : entries) {
        if (!out.empty()) out += ' ';
        switch (e.kind) {
            case GridTrackEntry::Kind::Names: {
                out += '[';
                for (size_t i = 0; i < e.names.size(); ++i)
                    out += (i ? " " : "") + e.names[i];
                out += ']';
                break;
            }
            case GridTrackEntry::Kind::Track:
                out += trackSizeText(e.size);
                break;
            case GridTrackEntry::Kind::Repeat:
                out += "repeat(";
                out += e.autoRepeat == GridTrackEntry::AutoRepeat::Fill  ? "auto-fill"
                       : e.autoRepeat == GridTrackEntry::AutoRepeat::Fit ? "auto-fit"
                                                                         : std::to_string(e.count);
                out += ", " + entriesText(e.inner) + ")";
                break;
        }
    }
    return out;
}

// ---- Shorthands.

const std::vector<Keyword>& alignKeywords(PropertyID longhand) {
    static const std::vector<Keyword> items = {
        Keyword::Normal,    Keyword::Stretch,  Keyword::FlexStart, Keyword::FlexEnd,
        Keyword::Center,    Keyword::Baseline, Keyword::Start,     Keyword::End,
        Keyword::SelfStart, Keyword::SelfEnd};
    static const std::vector<Keyword> justifyItems = {
        Keyword::Normal, Keyword::Stretch,  Keyword::FlexStart, Keyword::FlexEnd,
        Keyword::Center, Keyword::Baseline, Keyword::Start,     Keyword::End,
        Keyword::Left,   Keyword::Right,    Keyword::SelfStart, Keyword::SelfEnd};
    static const std::vector<Keyword> self = [] {
        std::vector<Keyword> k = items;
        k.push_back(Keyword::Auto);
        return k;
    }();
    static const std::vector<Keyword> justifySelf = [] {
        std::vector<Keyword> k = justifyItems;
        k.push_back(Keyword::Auto);
        return k;
    }();
    static const std::vector<Keyword> content = {
        Keyword::Normal,       Keyword::FlexStart,   Keyword::FlexEnd,     Keyword::Center,
        Keyword::SpaceBetween, Keyword::SpaceAround, Keyword::SpaceEvenly, Keyword::Stretch,
        Keyword::Start,        Keyword::End,         Keyword::Baseline};
    static const std::vector<Keyword> justifyContent = {
        Keyword::Normal,       Keyword::FlexStart,   Keyword::FlexEnd,     Keyword::Center,
        Keyword::SpaceBetween, Keyword::SpaceAround, Keyword::SpaceEvenly, Keyword::Start,
        Keyword::End,          Keyword::Left,        Keyword::Right,       Keyword::Stretch};
    switch (longhand) {
        case PropertyID::AlignItems:
            return items;
        case PropertyID::JustifyItems:
            return justifyItems;
        case PropertyID::AlignSelf:
            return self;
        case PropertyID::JustifySelf:
            return justifySelf;
        case PropertyID::AlignContent:
            return content;
        default:
            return justifyContent;
    }
}

// A missing or non-ident value turns into Keyword::Invalid, which is in none of the lists, so it
// returns null like any keyword that is not allowed.
StyleValuePtr alignKeyword(PropertyID longhand, const ComponentValue* v) {
    Keyword k = identKeyword(v);
    const auto& allowed = alignKeywords(longhand);
    if (std::find(allowed.begin(), allowed.end(), k) == allowed.end()) return nullptr;
    return StyleValue::makeKeyword(k);
}

using Expansion = std::vector<std::pair<PropertyID, StyleValuePtr>>;

StyleValuePtr autoValue() {
    return StyleValue::makeKeyword(Keyword::Auto);
}
StyleValuePtr noneValue() {
    return StyleValue::makeKeyword(Keyword::None);
}

// grid-template's second form: [ <line-names>? <string> <track-size>? <line-names>? ]+
// [ / <explicit-track-list> ]?: the rows with their names, and the areas.
bool parseAreasTemplate(const Values& rowsPart, const Values* columnsPart, Expansion& out) {
    std::vector<StyleValuePtr> rowItems, strings;
    std::vector<std::string> texts;
    size_t i = 0;
    while (i < rowsPart.size()) {
        // Each pass reads one row: optional names, the string, an optional size, optional names.
        // Names that no string follows fail on the next check.
        StyleValuePtr before = parseLineNames(rowsPart[i]);
        if (before) ++i;
        if (i >= rowsPart.size() || !rowsPart[i]->isToken(Token::Type::String)) return false;
        auto s = make(Type::String);
        s->text = rowsPart[i]->token.value;
        texts.push_back(s->text);
        strings.push_back(s);
        ++i;
        StyleValuePtr size;
        // Whatever follows the string and is neither another string nor a name block has to be a
        // valid track size.
        if (i < rowsPart.size() && !rowsPart[i]->isToken(Token::Type::String) &&
            !rowsPart[i]->isBlock(Token::Type::OpenSquare)) {
            size = parseTrackSize(rowsPart[i], false);
            if (!size) return false;
            ++i;
        }
        StyleValuePtr after = i < rowsPart.size() ? parseLineNames(rowsPart[i]) : nullptr;
        if (after) ++i;
        // Names after one row and before the next are one list.
        if (before && !rowItems.empty() && rowItems.back()->type == Type::CustomIdent &&
            rowItems.back()->text.front() == '[') {
            // Joins the names after the previous row with those before this one. For "[a] 'x' 50px
            // [b] [c] 'y'" the row list becomes [a], 50px, [b c], auto. Both items and text are
            // joined, since computing reads the names from items.
            auto merged = std::make_shared<StyleValue>(*rowItems.back());
            for (const auto& n : before->items)
                merged->items.push_back(n);
            // Drops the closing bracket of the first text and the opening bracket of the second:
            // "[b]" and "[c]" give "[b" + " " + "c]".
            merged->text =
                merged->text.substr(0, merged->text.size() - 1) + " " + before->text.substr(1);
            rowItems.back() = merged;
        } else if (before) {
            rowItems.push_back(before);
        }
        // Every string makes a row, so one without a size gets auto. This keeps the row tracks in
        // step with the area rows.
        rowItems.push_back(size ? size : autoValue());
        if (after) rowItems.push_back(after);
        if (strings.size() > kMaxGridTrackEntries) return false;
    }
    if (strings.empty() || !areasOf(texts)) return false;
    StyleValuePtr columns = noneValue();
    if (columnsPart) {
        columns = parseTrackList(*columnsPart);
        if (!columns) return false;
        for (const auto& item : columns->items) {
            // Automatic repeats are refused beside area strings. They are recognised by their
            // CustomIdent count.
            if (item->type == Type::Function && item->text == "repeat" &&
                item->items[0]->type == Type::CustomIdent) {
                return false;
            }
        }
    }
    // Written only after every check has passed, so a failure leaves `out` as it was.
    out.emplace_back(PropertyID::GridTemplateRows, StyleValue::makeList(rowItems, ' '));
    out.emplace_back(PropertyID::GridTemplateColumns, columns);
    out.emplace_back(PropertyID::GridTemplateAreas, StyleValue::makeList(strings, ' '));
    return true;
}

bool parseGridTemplate(const Values& values, Expansion& out) {
    if (values.size() == 1 && identKeyword(values[0]) == Keyword::None) {
        out.emplace_back(PropertyID::GridTemplateRows, noneValue());
        out.emplace_back(PropertyID::GridTemplateColumns, noneValue());
        out.emplace_back(PropertyID::GridTemplateAreas, noneValue());
        return true;
    }
    auto parts = splitSlashes(values);
    if (parts.size() > 2) return false;
    // One string anywhere selects the form with areas. A string found only after the slash still
    // ends up invalid, since the row part then has none.
    bool hasStrings = std::any_of(values.begin(), values.end(), [](const ComponentValue* v) {
        return v->isToken(Token::Type::String);
    });
    if (hasStrings)
        return parseAreasTemplate(parts[0], parts.size() == 2 ? &parts[1] : nullptr, out);
    // Without strings both rows and columns are required, so "100px" alone is invalid.
    if (parts.size() != 2) return false;
    auto trackListOrNone = [](const Values& part) -> StyleValuePtr {
        if (part.size() == 1 && identKeyword(part[0]) == Keyword::None) return noneValue();
        return parseTrackList(part);
    };
    StyleValuePtr rows = trackListOrNone(parts[0]);
    StyleValuePtr columns = trackListOrNone(parts[1]);
    if (!rows || !columns) return false;
    out.emplace_back(PropertyID::GridTemplateRows, rows);
    out.emplace_back(PropertyID::GridTemplateColumns, columns);
    // The shorthand sets all three longhands, so areas are reset to none even though this form
    // cannot mention them.
    out.emplace_back(PropertyID::GridTemplateAreas, noneValue());
    return true;
}

StyleValuePtr parseAutoTrackSizes(const Values& values) {
    // Every value must be a track size by itself; a block of line names is refused by
    // parseTrackSize.
    if (values.empty() || values.size() > kMaxGridTrackEntries) return nullptr;
    std::vector<StyleValuePtr> sizes;
    for (const ComponentValue* v : values) {
        StyleValuePtr s = parseTrackSize(v, false);
        if (!s) return nullptr;
        sizes.push_back(s);
    }
    return StyleValue::makeList(std::move(sizes), ' ');
}

// grid: <'grid-template'> | <'grid-template-rows'> / [ auto-flow && dense? ]
// <'grid-auto-columns'>? | [ auto-flow && dense? ] <'grid-auto-rows'>? / <'grid-template-columns'>.
bool parseGrid(const Values& values, Expansion& out) {
    auto parts = splitSlashes(values);
    // Reads auto-flow and dense in either order from the first two values and reports in `used`
    // how many it took. For "dense auto-flow 100px" it takes 2 and leaves 100px for the track
    // sizes. Without auto-flow it returns false, even if dense was found.
    auto autoFlowAt = [](const Values& part, bool& dense, size_t& used) {
        bool flow = false;
        dense = false;
        used = 0;
        for (size_t i = 0; i < part.size() && i < 2; ++i) {
            if (isIdent(part[i], "auto-flow") && !flow) {
                flow = true;
            } else if (isIdent(part[i], "dense") && !dense) {
                dense = true;
            } else {
                break;
            }
            used = i + 1;
        }
        return flow;
    };
    auto flowValue = [](bool column, bool dense) {
        std::vector<StyleValuePtr> items{
            StyleValue::makeKeyword(column ? Keyword::Column : Keyword::Row)};
        if (dense) items.push_back(makeIdent("dense"));
        return items.size() == 1 ? items[0] : StyleValue::makeList(items, ' ');
    };
    if (parts.size() == 2) {
        bool dense;
        size_t used;
        // auto-flow after the slash means columns are added as needed, so the part before it gives
        // the template rows. Once auto-flow is found the result is final: with auto-flow on both
        // sides the rows fail to parse and the shorthand is invalid.
        if (autoFlowAt(parts[1], dense, used)) {
            StyleValuePtr rows = parts[0].size() == 1 && identKeyword(parts[0][0]) == Keyword::None
                                     ? noneValue()
                                     : parseTrackList(parts[0]);
            Values rest(parts[1].begin() + long(used), parts[1].end());
            // Sizes after auto-flow are optional and default to auto; an empty list must not reach
            // parseAutoTrackSizes, which refuses it.
            StyleValuePtr autoColumns = rest.empty() ? autoValue() : parseAutoTrackSizes(rest);
            if (!rows || !autoColumns) return false;
            out = {{PropertyID::GridTemplateRows, rows},
                   {PropertyID::GridTemplateColumns, noneValue()},
                   {PropertyID::GridTemplateAreas, noneValue()},
                   {PropertyID::GridAutoRows, autoValue()},
                   {PropertyID::GridAutoColumns, autoColumns},
                   {PropertyID::GridAutoFlow, flowValue(true, dense)}};
            return true;
        }
        // The mirrored form: auto-flow before the slash sizes the implicit rows, and the part
        // after the slash gives the template columns.
        if (autoFlowAt(parts[0], dense, used)) {
            Values rest(parts[0].begin() + long(used), parts[0].end());
            StyleValuePtr autoRows = rest.empty() ? autoValue() : parseAutoTrackSizes(rest);
            StyleValuePtr columns =
                parts[1].size() == 1 && identKeyword(parts[1][0]) == Keyword::None
                    ? noneValue()
                    : parseTrackList(parts[1]);
            if (!autoRows || !columns) return false;
            out = {{PropertyID::GridTemplateRows, noneValue()},
                   {PropertyID::GridTemplateColumns, columns},
                   {PropertyID::GridTemplateAreas, noneValue()},
                   {PropertyID::GridAutoRows, autoRows},
                   {PropertyID::GridAutoColumns, autoValue()},
                   {PropertyID::GridAutoFlow, flowValue(false, dense)}};
            return true;
        }
    }
    Expansion t;
    if (!parseGridTemplate(values, t)) return false;
    out = t;
    // The plain template form still resets the implicit track sizes and the flow to their initial
    // values.
    out.emplace_back(PropertyID::GridAutoRows, autoValue());
    out.emplace_back(PropertyID::GridAutoColumns, autoValue());
    out.emplace_back(PropertyID::GridAutoFlow, StyleValue::makeKeyword(Keyword::Row));
    return true;
}

}  // namespace grid_values

using namespace grid_values;

// A stored calc tree takes precedence over px and percent. Otherwise the two are added: 10px plus
// 25% of a basis of 200 gives 60.
float GridLength::resolve(float percentBasis) const {
    if (calc) return float(evaluateCalc(*calc, percentBasis));
    return px + (hasPercent ? percent * percentBasis / 100 : 0);
}

StyleValuePtr parseGridTemplateTracks(const Values& values) {
    if (values.size() == 1 && identKeyword(values[0]) == Keyword::None) return noneValue();
    return parseTrackList(values);
}

StyleValuePtr parseGridAutoTracks(const Values& values) {
    return parseAutoTrackSizes(values);
}

StyleValuePtr parseGridTemplateAreas(const Values& values) {
    if (values.size() == 1 && identKeyword(values[0]) == Keyword::None) return noneValue();
    return parseAreaStrings(values);
}

StyleValuePtr parseGridAutoFlow(const Values& values) {
    if (values.empty() || values.size() > 2) return nullptr;
    Keyword direction = Keyword::Invalid;
    bool dense = false;
    for (const ComponentValue* v : values) {
        Keyword k = identKeyword(v);
        // A second row or column finds the direction already set, falls through to the dense test
        // and is refused.
        if ((k == Keyword::Row || k == Keyword::Column) && direction == Keyword::Invalid) {
            direction = k;
        } else if (isIdent(v, "dense") && !dense) {
            dense = true;
        } else {
            return nullptr;
        }
    }
    std::vector<StyleValuePtr> items;
    // The direction always comes first, so "dense column" is stored as column, dense. A single
    // item is returned without a list around it.
    if (direction != Keyword::Invalid) items.push_back(StyleValue::makeKeyword(direction));
    if (dense) items.push_back(makeIdent("dense"));
    return items.size() == 1 ? items[0] : StyleValue::makeList(std::move(items), ' ');
}

StyleValuePtr parseGridLine(const Values& values) {
    return parseLineValue(values);
}

// Keep in step with parseGridShorthand, which has a case for each of these and returns an empty
// expansion for any other property.
bool isGridShorthand(PropertyID id) {
    switch (id) {
        case PropertyID::Grid:
        case PropertyID::GridTemplate:
        case PropertyID::GridRow:
        case PropertyID::GridColumn:
        case PropertyID::GridArea:
        case PropertyID::PlaceItems:
        case PropertyID::PlaceSelf:
        case PropertyID::PlaceContent:
            return true;
        default:
            return false;
    }
}

std::vector<std::pair<PropertyID, StyleValuePtr>> parseGridShorthand(PropertyID shorthand,
                                                                     const Values& values) {
    Expansion out;
    switch (shorthand) {
        case PropertyID::GridTemplate:
            // An empty expansion is the sign of invalid input, so anything collected before a
            // failure has to go.
            if (!parseGridTemplate(values, out)) out.clear();
            return out;
        case PropertyID::Grid:
            if (!parseGrid(values, out)) out.clear();
            return out;
        case PropertyID::GridRow:
        case PropertyID::GridColumn: {
            auto parts = splitSlashes(values);
            if (parts.size() > 2) return {};
            StyleValuePtr start = parseLineValue(parts[0]);
            // An omitted end repeats a start that is only a name: "a" gives a / a, while "2" and
            // "span 2" give an end of auto. The test on `start` guards the dereference when the
            // first part was invalid.
            StyleValuePtr end = parts.size() == 2              ? parseLineValue(parts[1])
                                : start && isLoneIdent(*start) ? start
                                                               : autoValue();
            if (!start || !end) return {};
            const auto& ids = longhandsOf(shorthand);
            return {{ids[0], start}, {ids[1], end}};
        }
        case PropertyID::GridArea: {
            auto parts = splitSlashes(values);
            if (parts.size() > 4) return {};
            std::vector<StyleValuePtr> lines;
            for (const auto& part : parts) {
                StyleValuePtr line = parseLineValue(part);
                if (!line) return {};
                lines.push_back(line);
            }
            auto copyOrAuto = [&](size_t from) {
                return isLoneIdent(*lines[from]) ? lines[from] : autoValue();
            };
            // The order matters: each step fills the next slot, so lines[1] exists by the time the
            // last step reads it. "a" fills all four with a; "2 / a" gives row-start 2,
            // column-start a, row-end auto, column-end a.
            if (lines.size() < 2) lines.push_back(copyOrAuto(0));
            if (lines.size() < 3) lines.push_back(copyOrAuto(0));
            if (lines.size() < 4) lines.push_back(copyOrAuto(1));
            return {{PropertyID::GridRowStart, lines[0]},
                    {PropertyID::GridColumnStart, lines[1]},
                    {PropertyID::GridRowEnd, lines[2]},
                    {PropertyID::GridColumnEnd, lines[3]}};
        }
        case PropertyID::PlaceItems:
        case PropertyID::PlaceSelf:
        case PropertyID::PlaceContent: {
            if (values.empty() || values.size() > 2) return {};
            const auto& ids = longhandsOf(shorthand);
            StyleValuePtr first = alignKeyword(ids[0], values[0]);
            // A single value is tried against both longhands, each with its own keyword list.
            StyleValuePtr second = alignKeyword(ids[1], values.size() == 2 ? values[1] : values[0]);
            // One value that only one axis takes (left, right) is invalid.
            if (!first || !second) return {};
            return {{ids[0], first}, {ids[1], second}};
        }
        default:
            return {};
    }
}

// Expects one value per longhand, in longhand order. An empty string is returned when there is no
// shorthand text for the values, which includes every property without a case here.
std::string serializeGridShorthand(PropertyID shorthand, const std::vector<StyleValuePtr>& values) {
    std::vector<std::string> text;
    for (const auto& v : values)
        text.push_back(serializeSpecified(*v));
    auto isAuto = [](const StyleValue& v) { return v.isKeyword(Keyword::Auto); };
    switch (shorthand) {
        case PropertyID::GridRow:
        case PropertyID::GridColumn: {
            if (isAuto(*values[1]) ||
                (isLoneIdent(*values[0]) && text[0] == text[1] && isLoneIdent(*values[1]))) {
                return text[0];
            }
            return text[0] + " / " + text[1];
        }
        case PropertyID::GridArea: {
            // Longhand order: row-start, column-start, row-end, column-end; trailing parts
            // that follow from the earlier ones are left out.
            size_t n = 4;
            // True if parsing would supply part i by itself when left out, by the same rule
            // parseGridShorthand uses: a copy of a lone name, otherwise auto.
            auto implied = [&](size_t i, size_t from) {
                return isLoneIdent(*values[from]) ? text[i] == text[from] : isAuto(*values[i]);
            };
            // The tests are nested because only trailing parts can be dropped. "1 / auto / auto /
            // auto" shrinks to "1", but in "1 / 2 / auto / 3" the auto has to stay, as a later
            // part is needed.
            if (implied(3, 1)) {
                n = 3;
                if (implied(2, 0)) {
                    n = 2;
                    if (implied(1, 0)) n = 1;
                }
            }
            std::string out = text[0];
            for (size_t i = 1; i < n; ++i)
                out += " / " + text[i];
            return out;
        }
        case PropertyID::PlaceItems:
        case PropertyID::PlaceSelf:
        case PropertyID::PlaceContent:
            return text[0] == text[1] ? text[0] : text[0] + " " + text[1];
        case PropertyID::GridTemplate: {
            // Longhand order: rows, columns, areas.
            if (!values[2]->isKeyword(Keyword::None)) return "";
            if (values[0]->isKeyword(Keyword::None) && values[1]->isKeyword(Keyword::None)) {
                return "none";
            }
            return text[0] + " / " + text[1];
        }
        default:
            return "";
    }
}

void computeGridValue(PropertyID id,
                      GridTrackList& field,
                      const StyleValue& v,
                      const CalcLengthBasis& basis) {
    if (v.type == Type::Keyword) {
        // Null entries stand for the initial value; serializeGridValue picks "none" or "auto" for
        // it by property.
        field.entries = nullptr;  // none, or auto for the auto tracks
        return;
    }
    auto entries = std::make_shared<std::vector<GridTrackEntry>>();
    computeEntries(v, basis, *entries);
    // A lone auto is the auto tracks' initial value.
    bool isAutoTracks = id == PropertyID::GridAutoColumns || id == PropertyID::GridAutoRows;
    // Relies on a default-constructed entry being one auto track. Turning it into null gives the
    // initial value one representation, so a written auto and an unset property compare alike.
    if (isAutoTracks && entries->size() == 1 && (*entries)[0] == GridTrackEntry{}) {
        field.entries = nullptr;
        return;
    }
    field.entries = entries;
}

void computeGridValue(PropertyID,
                      GridTemplateAreas& field,
                      const StyleValue& v,
                      const CalcLengthBasis&) {
    field.value = nullptr;
    // A keyword such as none leaves the field null.
    if (v.type != Type::List) return;
    std::vector<std::string> texts;
    for (const auto& s : v.items)
        texts.push_back(s->text);
    // Rebuilds the areas from the row strings that the parser has already checked; if that fails,
    // the field stays null, which is none.
    if (auto areas = areasOf(texts)) {
        field.value = std::make_shared<const GridTemplateAreasValue>(std::move(*areas));
    }
}

void computeGridValue(PropertyID, GridLine& field, const StyleValue& v, const CalcLengthBasis&) {
    field = {};
    // Wraps the value so that one loop handles both a bare part and a list. The keyword auto
    // matches no branch and leaves the default line.
    std::vector<StyleValuePtr> single{std::make_shared<StyleValue>(v)};
    const auto& items = v.type == Type::List ? v.items : single;
    for (const auto& item : items) {
        // Must be tested before the general identifier branch, which would otherwise take the
        // marker "span" for a line name.
        if (item->type == Type::CustomIdent && item->text == "span") {
            field.span = true;
        } else if (item->type == Type::Numeric) {
            field.integer = int(item->number);
        } else if (item->type == Type::CustomIdent) {
            field.name = item->text;
        }
    }
    // A span without a number covers one: "span a" becomes span 1 a. Since 0 is refused when
    // parsing, it can only mean that no number was given.
    if (field.span && field.integer == 0) field.integer = 1;
}

void computeGridValue(PropertyID,
                      GridAutoFlow& field,
                      const StyleValue& v,
                      const CalcLengthBasis&) {
    field = {};
    std::vector<StyleValuePtr> single{std::make_shared<StyleValue>(v)};
    const auto& items = v.type == Type::List ? v.items : single;
    // Only column and dense are recorded; row is the default and needs no flag.
    for (const auto& item : items) {
        if (item->isKeyword(Keyword::Column)) field.column = true;
        if (item->type == Type::CustomIdent && item->text == "dense") field.dense = true;
    }
}

std::string serializeGridValue(PropertyID id, const GridTrackList& v) {
    if (!v.entries) {
        return id == PropertyID::GridAutoColumns || id == PropertyID::GridAutoRows ? "auto"
                                                                                   : "none";
    }
    return entriesText(*v.entries);
}

std::string serializeGridValue(PropertyID, const GridTemplateAreas& v) {
    if (!v.value) return "none";
    std::string out;
    for (const auto& row : v.value->rows) {
        std::string line;
        for (const auto& cell : row)
            line += (line.empty() ? "" : " ") + (cell.empty() ? std::string(".") : cell);
        out += (out.empty() ? "" : " ") + quoteCSSString(line);
    }
    return out;
}

std::string serializeGridValue(PropertyID, const GridLine& v) {
    if (v.isAuto()) return "auto";
    std::string out;
    if (v.span) out = "span";
    // The 1 is left out only beside a name, where "span a" already implies it. Without a name it
    // has to stay, since "span" alone is not a valid line: span 1 is written as "span 1".
    if (v.integer != 0 && !(v.span && v.integer == 1 && !v.name.empty())) {
        out += (out.empty() ? "" : " ") + std::to_string(v.integer);
    }
    if (!v.name.empty()) out += (out.empty() ? "" : " ") + v.name;
    return out;
}

std::string serializeGridValue(PropertyID, const GridAutoFlow& v) {
    // Row is left out beside dense, as browsers write it.
    if (!v.column) return v.dense ? "dense" : "row";
    return v.dense ? "column dense" : "column";
}

// Writes resolved track sizes as a plain list of pixel lengths, without names or repeat(); no
// tracks gives "none".
std::string serializeUsedTracks(const std::vector<float>& sizes) {
    std::string out;
    for (float s : sizes)
        out += (out.empty() ? "" : " ") + pxText(s);
    return out.empty() ? "none" : out;
}

}  // namespace platform::web::style
