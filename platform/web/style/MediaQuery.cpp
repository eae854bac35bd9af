// Media Queries Level 4: parsing (section 3, the <media-query-list> grammar, with
// <general-enclosed> for what is no known feature test), evaluation (section 3.7's three-valued
// logic: <general-enclosed> is unknown, and so is a query it leaves undecided, which then does
// not match) and CSSOM's serialisation of a media query list.

#include "platform/web/style/MediaQuery.h"

#include <array>

#include "platform/web/style/Calc.h"
#include "platform/web/style/Parser.h"

namespace platform::web::style {
namespace media_query_detail {
namespace {

using ValueKind = MediaFeatureValue::Kind;

// The features this device answers, with their value type; `range` ones take min-/max-
// prefixes and the range syntax, the others are discrete keywords.
enum class FeatureID : uint8_t {
    // An id stands for what the device is asked, not for a spelling: device-width shares Width
    // with width, and any-hover shares Hover with hover.
    Width,
    Height,
    AspectRatio,
    Resolution,
    WebkitDevicePixelRatio,
    Color,
    Monochrome,
    Orientation,
    PrefersColorScheme,
    Hover,
    Pointer,
    PrefersReducedMotion,
};

// One row of the feature table. The kind steers parseFeatureValue, and the range flag decides both
// which syntax is accepted and whether evaluation compares numbers or keywords.
struct FeatureInfo {
    std::string_view name;
    FeatureID id;
    ValueKind kind;
    bool range;
    // Unused slots stay empty, so readers have to skip empty entries.
    std::array<std::string_view, 3> keywords;  // the discrete values
};

// Names are in lower case and without min- or max-. A new range feature also needs a case in
// deviceValue and a new discrete one a case in discreteValue; otherwise they fall to the defaults
// there, zero and the empty string.
constexpr FeatureInfo kFeatures[] = {
    {"width", FeatureID::Width, ValueKind::Length, true, {}},
    {"height", FeatureID::Height, ValueKind::Length, true, {}},
    {"device-width", FeatureID::Width, ValueKind::Length, true, {}},
    {"device-height", FeatureID::Height, ValueKind::Length, true, {}},
    {"aspect-ratio", FeatureID::AspectRatio, ValueKind::Ratio, true, {}},
    {"device-aspect-ratio", FeatureID::AspectRatio, ValueKind::Ratio, true, {}},
    {"resolution", FeatureID::Resolution, ValueKind::Resolution, true, {}},
    {"-webkit-device-pixel-ratio", FeatureID::WebkitDevicePixelRatio, ValueKind::Number, true, {}},
    {"color", FeatureID::Color, ValueKind::Number, true, {}},
    {"monochrome", FeatureID::Monochrome, ValueKind::Number, true, {}},
    {"orientation", FeatureID::Orientation, ValueKind::Ident, false, {"portrait", "landscape"}},
    {"prefers-color-scheme",
     FeatureID::PrefersColorScheme,
     ValueKind::Ident,
     false,
     {"light", "dark"}},
    {"hover", FeatureID::Hover, ValueKind::Ident, false, {"none", "hover"}},
    {"any-hover", FeatureID::Hover, ValueKind::Ident, false, {"none", "hover"}},
    {"pointer", FeatureID::Pointer, ValueKind::Ident, false, {"none", "coarse", "fine"}},
    {"any-pointer", FeatureID::Pointer, ValueKind::Ident, false, {"none", "coarse", "fine"}},
    {"prefers-reduced-motion",
     FeatureID::PrefersReducedMotion,
     ValueKind::Ident,
     false,
     {"no-preference", "reduce"}},
};

// The match is exact, so callers lower the name first. The pointer leads into the constant table
// and stays valid for the life of the program.
const FeatureInfo* findFeature(std::string_view name) {
    for (const FeatureInfo& info : kFeatures) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

// A feature name split into its table entry and its min-/max- prefix.
struct ResolvedName {
    // Null when the name is no feature. The two flags below may still be set then, so this is the
    // field to test first; at most one of the flags is true.
    const FeatureInfo* info = nullptr;
    bool min = false;
    bool max = false;
};

// Turns "min-width" into the entry for width with min set. The name is expected in lower case, as
// parseFeature stores it, and evaluation calls this again on that stored name.
ResolvedName resolveFeatureName(std::string_view name) {
    ResolvedName resolved;
    std::string_view base = name;
    // Declared out here because base becomes a view into it, and that view is still read after the
    // branch has ended.
    std::string webkitBase;
    if (name.starts_with("min-") || name.starts_with("max-")) {
        // The second letter tells "min-" from "max-".
        resolved.min = name[1] == 'i';
        resolved.max = !resolved.min;
        base = name.substr(4);
    } else if (name.starts_with("-webkit-min-") || name.starts_with("-webkit-max-")) {
        // "-webkit-" takes eight characters, so index 9 is the second letter of min or max and the
        // rest starts at 12: "-webkit-min-device-pixel-ratio" becomes
        // "-webkit-device-pixel-ratio".
        resolved.min = name[9] == 'i';
        resolved.max = !resolved.min;
        webkitBase = "-webkit-" + std::string(name.substr(12));
        base = webkitBase;
    }
    resolved.info = findFeature(base);
    if (resolved.info && (resolved.min || resolved.max) && !resolved.info->range) {
        resolved.info = nullptr;  // "min-orientation" is no feature
    }
    return resolved;
}

// A unit and its factor to the canonical unit. In the table below that unit is dppx, whatever the
// field is called.
struct LengthUnit {
    std::string_view unit;
    double px;
};
// One dppx is 96dpi, and an inch is 2.54cm, so 192dpi gives 2 and 1dpcm gives 2.54/96.
constexpr LengthUnit kResolutionUnits[] = {
    {"dppx", 1},
    {"x", 1},
    {"dpi", 1.0 / 96},
    {"dpcm", 2.54 / 96},
};

template <size_t N>
std::optional<double> unitFactor(const LengthUnit (&units)[N], std::string_view unit) {
    for (const LengthUnit& entry : units) {
        if (equalsIgnoringASCIICase(entry.unit, unit)) return entry.px;
    }
    return std::nullopt;
}

// The non-whitespace values of a list, as pointers into it.
std::vector<const ComponentValue*> significant(const ComponentValues& values,
                                               size_t begin,
                                               size_t end) {
    // Covers the half-open range from begin to end. The result borrows from the list, which must
    // neither change nor go away while the pointers are in use.
    std::vector<const ComponentValue*> out;
    for (size_t i = begin; i < end; ++i) {
        if (!values[i].isToken(Token::Type::Whitespace)) out.push_back(&values[i]);
    }
    return out;
}

// True for a bare number, not for a dimension or a percentage. The pointer must not be null.
bool isNumberToken(const ComponentValue* value) {
    return value->isToken(Token::Type::Number);
}

// <mf-value> of a known type from its significant values (all of them must be used).
std::optional<MediaFeatureValue> parseFeatureValue(const std::vector<const ComponentValue*>& parts,
                                                   const FeatureInfo& info) {
    // "(width:)" ends here. A failure in this function does not make the query invalid by itself:
    // parseInParens then tries the same parentheses as <general-enclosed>.
    if (parts.empty()) return std::nullopt;
    MediaFeatureValue value;
    value.kind = info.kind;
    const ComponentValue& first = *parts[0];
    if (info.kind == ValueKind::Ratio) {
        // <ratio> = <number [0,inf]> [ / <number [0,inf]> ]?
        if (!isNumberToken(parts[0]) || first.token.number < 0) return std::nullopt;
        value.number = first.token.number;
        value.text = serializeNumber(value.number);
        // A lone number leaves the denominator at its default.
        if (parts.size() == 1) return value;
        // Whitespace has already been dropped, so "16/9" and "16 / 9" both arrive as three parts
        // and both get the text "16 / 9".
        if (parts.size() != 3 || parts[1]->kind != ComponentValue::Kind::Token ||
            !parts[1]->token.isDelim('/') || !isNumberToken(parts[2]) ||
            parts[2]->token.number < 0) {
            return std::nullopt;
        }
        value.denominator = parts[2]->token.number;
        value.text += " / " + serializeNumber(value.denominator);
        return value;
    }
    // A math function is kept as a tree, because it may mix relative units that are not known
    // until there is an environment. Its text is the function as it was written.
    if (info.kind == ValueKind::Length && parts.size() == 1 && isMathFunction(first)) {
        value.length = parseCalc(first, kCalcLength);
        if (!value.length) return std::nullopt;
        value.text = serialize(ComponentValues{first});
        return value;
    }
    // Each remaining type is a single token, so "10px 20px" or a block fails here.
    if (parts.size() != 1 || first.kind != ComponentValue::Kind::Token) return std::nullopt;
    const Token& token = first.token;
    switch (info.kind) {
        case ValueKind::Number:
            if (!token.is(Token::Type::Number)) return std::nullopt;
            // color and monochrome count bits: <integer>, not negative.
            if ((info.id == FeatureID::Color || info.id == FeatureID::Monochrome) &&
                (!token.isInteger || token.number < 0))
                return std::nullopt;
            value.number = token.number;
            value.text = serializeNumber(token.number);
            return value;
        case ValueKind::Length:
            // Zero is the one length that may go without a unit; "(width: 600)" finds no match
            // below and is refused.
            if (token.is(Token::Type::Number) && token.number == 0) {
                value.text = "0";
                return value;
            }
            if (token.is(Token::Type::Dimension)) {
                std::optional<Unit> unit = unitFromName(token.unit);
                // Refuses known units of another kind, such as deg, as well as unknown ones.
                if (!unit || !isLengthUnit(*unit)) return std::nullopt;
                value.text = serializeNumber(token.number) + asciiLower(token.unit);
                // Absolute units become pixels at once: 1in is stored as 96. A factor of zero
                // marks a unit that has no fixed size.
                if (double factor = canonicalUnitFactor(*unit); factor != 0) {
                    value.number = token.number * factor;
                } else {
                    // Relative (em, vw...): resolved against the environment.
                    auto leaf = std::make_shared<CalcNode>();
                    leaf->unit = *unit;
                    leaf->number = token.number;
                    // Once a length tree is set, compareWithDevice uses it in place of the number,
                    // so "40em" takes the same path as calc().
                    value.length = std::move(leaf);
                }
                return value;
            }
            return std::nullopt;
        case ValueKind::Resolution:
            if (token.is(Token::Type::Dimension)) {
                if (std::optional<double> factor = unitFactor(kResolutionUnits, token.unit)) {
                    // Stored in dppx so that it compares directly with the device pixel ratio; the
                    // text keeps the unit the author used.
                    value.number = token.number * *factor;
                    value.text = serializeNumber(token.number) + asciiLower(token.unit);
                    return value;
                }
            }
            return std::nullopt;
        case ValueKind::Ident:
            if (!token.is(Token::Type::Ident)) return std::nullopt;
            for (std::string_view keyword : info.keywords) {
                if (!keyword.empty() && equalsIgnoringASCIICase(token.value, keyword)) {
                    // Takes the table's spelling rather than the author's, because evaluateFeature
                    // compares this text exactly with what discreteValue returns. "LANDSCAPE" is
                    // stored as "landscape".
                    value.text = std::string(keyword);
                    return value;
                }
            }
            return std::nullopt;
        // Ratios have already returned above.
        case ValueKind::Ratio:
            break;
    }
    return std::nullopt;
}

// One piece of a range form: either an operand's values or a comparison.
struct RangePiece {
    // Says which of the other two fields counts: the comparison when true, the operand when false.
    bool isComparison = false;
    MediaComparison comparison = MediaComparison::Equal;
    std::vector<const ComponentValue*> operand;
};

// Splits a feature's contents at <mf-comparison>s ("<", "<=", ">", ">=", "="; the "=" must
// follow "<" or ">" directly, with no whitespace).
std::vector<RangePiece> splitRange(const ComponentValues& contents) {
    // "400px <= width < 700px" gives five pieces: operand, <=, operand, <, operand. Nothing is
    // checked for sense here; parseFeature looks at the number and order of the pieces.
    std::vector<RangePiece> pieces;
    for (size_t i = 0; i < contents.size(); ++i) {
        const ComponentValue& value = contents[i];
        if (value.isToken(Token::Type::Whitespace)) continue;
        bool lt = value.kind == ComponentValue::Kind::Token && value.token.isDelim('<');
        bool gt = value.kind == ComponentValue::Kind::Token && value.token.isDelim('>');
        bool eq = value.kind == ComponentValue::Kind::Token && value.token.isDelim('=');
        if (lt || gt || eq) {
            RangePiece piece;
            piece.isComparison = true;
            // Looks at the raw next value, whitespace included, so "< =" stays two comparisons in
            // a row. That breaks the alternation parseFeature asks for and the feature is refused.
            bool orEqual = !eq && i + 1 < contents.size() &&
                           contents[i + 1].kind == ComponentValue::Kind::Token &&
                           contents[i + 1].token.isDelim('=');
            // Steps over the "=" just joined, which would otherwise be read again as a comparison
            // of its own.
            if (orEqual) ++i;
            piece.comparison =
                eq   ? MediaComparison::Equal
                : lt ? (orEqual ? MediaComparison::LessOrEqual : MediaComparison::Less)
                     : (orEqual ? MediaComparison::GreaterOrEqual : MediaComparison::Greater);
            pieces.push_back(std::move(piece));
            continue;
        }
        // A new operand starts at the beginning and after a comparison; other values join the
        // current one, which keeps "16 / 9" together as one operand.
        if (pieces.empty() || pieces.back().isComparison) pieces.emplace_back();
        pieces.back().operand.push_back(&value);
    }
    return pieces;
}

// "=" belongs neither here nor to isGreaterKind, which is how a double range such as "1px = width
// = 2px" gets refused.
bool isLessKind(MediaComparison c) {
    return c == MediaComparison::Less || c == MediaComparison::LessOrEqual;
}
bool isGreaterKind(MediaComparison c) {
    return c == MediaComparison::Greater || c == MediaComparison::GreaterOrEqual;
}

// An operand that names a range feature (no prefix): the feature's table entry.
const FeatureInfo* rangeFeatureName(const std::vector<const ComponentValue*>& operand) {
    // Null means "not a name here", and parseFeature uses that to try the other side. Prefixed
    // names are turned away because "min-width > 400px" would state the bound twice, and discrete
    // features because they have no order.
    if (operand.size() != 1 || !operand[0]->isToken(Token::Type::Ident)) return nullptr;
    ResolvedName resolved = resolveFeatureName(asciiLower(operand[0]->token.value));
    if (!resolved.info || resolved.min || resolved.max || !resolved.info->range) return nullptr;
    return resolved.info;
}

// <media-feature>: the contents of its parentheses.
std::optional<MediaFeature> parseFeature(const ComponentValues& contents) {
    MediaFeature feature;
    size_t colon = contents.size();
    // Finds a colon at the top level only; one inside a nested block or function belongs to that
    // value and is not seen. Its presence alone decides for the plain form.
    for (size_t i = 0; i < contents.size(); ++i) {
        if (contents[i].isToken(Token::Type::Colon)) {
            colon = i;
            break;
        }
    }
    if (colon < contents.size()) {
        // <mf-plain> = <mf-name> : <mf-value>
        std::vector<const ComponentValue*> name = significant(contents, 0, colon);
        if (name.size() != 1 || !name[0]->isToken(Token::Type::Ident)) return std::nullopt;
        feature.form = MediaFeature::Form::Plain;
        feature.name = asciiLower(name[0]->token.value);
        ResolvedName resolved = resolveFeatureName(feature.name);
        // An unknown name is not a syntax error: the caller falls back to <general-enclosed>,
        // which evaluates to unknown.
        if (!resolved.info) return std::nullopt;
        feature.after =
            parseFeatureValue(significant(contents, colon + 1, contents.size()), *resolved.info);
        if (!feature.after) return std::nullopt;
        return feature;
    }
    std::vector<RangePiece> p = splitRange(contents);
    // Reached for "()" and for blank contents.
    if (p.empty()) return std::nullopt;
    if (p.size() == 1) {
        // <mf-boolean> = <mf-name>
        const std::vector<const ComponentValue*>& operand = p[0].operand;
        if (operand.size() != 1 || !operand[0]->isToken(Token::Type::Ident)) return std::nullopt;
        feature.name = asciiLower(operand[0]->token.value);
        ResolvedName resolved = resolveFeatureName(feature.name);
        // "(min-width)" without a value asks nothing, so a prefix is refused here, while discrete
        // features such as "(hover)" are welcome.
        if (!resolved.info || resolved.min || resolved.max) return std::nullopt;
        return feature;
    }
    // <mf-range>: "name op value", "value op name" or "value op name op value".
    bool shapeOk = (p.size() == 3 || p.size() == 5);
    // Operands have to stand at the even places and comparisons at the odd ones. Three or five
    // pieces in another order, such as one starting with "<", fail.
    for (size_t i = 0; shapeOk && i < p.size(); ++i) {
        shapeOk = p[i].isComparison == (i % 2 == 1);
    }
    if (!shapeOk) return std::nullopt;
    feature.form = MediaFeature::Form::Range;
    if (p.size() == 3) {
        // The name is looked for on the left first. "width > 400px" is stored as a bound after the
        // name, with its comparison as written.
        if (const FeatureInfo* info = rangeFeatureName(p[0].operand)) {
            feature.name = std::string(info->name);
            feature.afterComparison = p[1].comparison;
            feature.after = parseFeatureValue(p[2].operand, *info);
            if (!feature.after) return std::nullopt;
            return feature;
        }
        // With the value first, as in "400px < width", the bound is stored before the name and the
        // comparison is still not turned round. Evaluation flips it, and serialisation can write
        // it back in the author's order.
        const FeatureInfo* info = rangeFeatureName(p[2].operand);
        if (!info) return std::nullopt;
        feature.name = std::string(info->name);
        feature.beforeComparison = p[1].comparison;
        feature.before = parseFeatureValue(p[0].operand, *info);
        if (!feature.before) return std::nullopt;
        return feature;
    }
    const FeatureInfo* info = rangeFeatureName(p[2].operand);
    if (!info) return std::nullopt;
    // Both comparisons must point the same way: "400px < width <= 700px" passes, "400px < width >
    // 300px" does not.
    bool bothLess = isLessKind(p[1].comparison) && isLessKind(p[3].comparison);
    bool bothGreater = isGreaterKind(p[1].comparison) && isGreaterKind(p[3].comparison);
    if (!bothLess && !bothGreater) return std::nullopt;
    feature.name = std::string(info->name);
    feature.beforeComparison = p[1].comparison;
    feature.before = parseFeatureValue(p[0].operand, *info);
    feature.afterComparison = p[3].comparison;
    feature.after = parseFeatureValue(p[4].operand, *info);
    // Both bounds are needed; dropping the one that fails to parse would leave a wider condition
    // than the author wrote.
    if (!feature.before || !feature.after) return std::nullopt;
    return feature;
}

// A cursor over one query's significant component values.
class QueryParser {
  public:
    // Holds pointers, not copies, so the component values have to outlive the parser. The same
    // class reads the inside of nested parentheses through a second instance.
    explicit QueryParser(std::vector<const ComponentValue*> values) : values_(std::move(values)) {}

    // <media-query>
    MediaQuery parseQuery() {
        MediaQuery query;
        // Anything left unread makes the query invalid. Several rules lean on this: "screen and
        // (color) or (hover)" stops in front of "or", and the leftover is what refuses it.
        if (!parseQueryInto(query) || pos_ != values_.size()) {
            // A fresh object is returned so that no half-filled type, qualifier or condition
            // survives in an invalid query.
            MediaQuery invalid;
            invalid.valid = false;
            return invalid;
        }
        return query;
    }

  private:
    // Null at the end of the values, so callers can test for the end and for a token in one go.
    const ComponentValue* peek() const { return pos_ < values_.size() ? values_[pos_] : nullptr; }
    bool peekIdent(std::string_view name) const {
        const ComponentValue* value = peek();
        return value && value->kind == ComponentValue::Kind::Token && value->token.isIdent(name);
    }

    bool parseQueryInto(MediaQuery& query) {
        const ComponentValue* first = peek();
        if (!first) return false;
        if (!first->isToken(Token::Type::Ident)) {
            query.condition = parseCondition(true);
            return query.condition.has_value();
        }
        // "not" is ambiguous. Before a parenthesis or function it negates a condition; before an
        // identifier, as in "not print", it is the query's qualifier. A lone "not" goes on as a
        // qualifier and fails for want of a type.
        if (peekIdent("not") && pos_ + 1 < values_.size() &&
            !values_[pos_ + 1]->isToken(Token::Type::Ident)) {
            query.condition = parseCondition(true);  // "not (...)": a condition
            return query.condition.has_value();
        }
        if (peekIdent("not") || peekIdent("only")) {
            query.qualifier =
                peekIdent("not") ? MediaQuery::Qualifier::Not : MediaQuery::Qualifier::Only;
            ++pos_;
        }
        const ComponentValue* type = peek();
        if (!type || !type->isToken(Token::Type::Ident)) return false;
        query.type = asciiLower(type->token.value);
        // These words cannot be media types, so "only and (color)" is refused instead of being
        // read as a type called "and".
        for (std::string_view reserved : {"not", "and", "or", "only", "layer"}) {
            if (query.type == reserved) return false;
        }
        ++pos_;
        if (!peek()) return true;
        if (!peekIdent("and")) return false;
        ++pos_;
        // After a type, "or" is not allowed at this level; it has to be wrapped, as in "screen and
        // ((color) or (hover))".
        query.condition = parseCondition(false);
        return query.condition.has_value();
    }

    // <media-condition> (allowOr) or <media-condition-without-or>.
    std::optional<MediaCondition> parseCondition(bool allowOr) {
        if (peekIdent("not")) {
            ++pos_;
            // Takes one parenthesised operand and no chain. In "not (color) and (hover)" the "and"
            // stays unread, and the caller's check for leftovers refuses it.
            std::optional<MediaCondition> operand = parseInParens();
            if (!operand) return std::nullopt;
            MediaCondition condition;
            condition.kind = MediaCondition::Kind::Not;
            condition.operands.push_back(std::move(*operand));
            return condition;
        }
        std::optional<MediaCondition> first = parseInParens();
        if (!first) return std::nullopt;
        bool isAnd = peekIdent("and");
        bool isOr = peekIdent("or");
        // A single operand is returned as it is, without a one-element chain around it. A
        // forbidden "or" also ends here, left in place for the caller to stumble on.
        if (!isAnd && !(isOr && allowOr)) return first;
        MediaCondition chain;
        chain.kind = isAnd ? MediaCondition::Kind::And : MediaCondition::Kind::Or;
        chain.operands.push_back(std::move(*first));
        std::string_view joiner = isAnd ? "and" : "or";
        // The first joiner fixes the kind of the whole chain. "(a) and (b) or (c)" ends at "or",
        // since the two may not be mixed without parentheses.
        while (peekIdent(joiner)) {
            ++pos_;
            std::optional<MediaCondition> next = parseInParens();
            // A joiner with nothing usable behind it, as in "(color) and", spoils the whole
            // condition.
            if (!next) return std::nullopt;
            chain.operands.push_back(std::move(*next));
        }
        return chain;
    }

    // <media-in-parens> = ( <media-condition> ) | <media-feature> | <general-enclosed>.
    std::optional<MediaCondition> parseInParens() {
        const ComponentValue* value = peek();
        if (!value) return std::nullopt;
        bool isFunction = value->kind == ComponentValue::Kind::Function;
        if (!isFunction && !value->isBlock(Token::Type::OpenParen)) return std::nullopt;
        // A block or function is a single component value holding its contents, so one step passes
        // all of it.
        ++pos_;
        if (!isFunction) {
            std::vector<const ComponentValue*> inner =
                significant(value->values, 0, value->values.size());
            // Chooses between a nested condition and a feature by the first value inside. The size
            // test keeps a bare "(not)" from being taken for a negation.
            bool nestedCondition =
                !inner.empty() && (inner[0]->isBlock(Token::Type::OpenParen) ||
                                   inner[0]->kind == ComponentValue::Kind::Function ||
                                   (inner[0]->kind == ComponentValue::Kind::Token &&
                                    inner[0]->token.isIdent("not") && inner.size() > 1));
            // A nested condition can do with the filtered values, but parseFeature is given the
            // raw contents, because splitRange needs the whitespace to tell "<=" from "< =".
            if (nestedCondition) {
                QueryParser nested(std::move(inner));
                std::optional<MediaCondition> condition = nested.parseCondition(true);
                // Leftovers inside do not fail the query: "((color) and (hover) or (color))" falls
                // through and is kept as <general-enclosed>. Returning the inner condition itself
                // also drops doubled parentheses, so "((color))" becomes the plain feature.
                if (condition && nested.pos_ == nested.values_.size()) return condition;
            } else if (std::optional<MediaFeature> feature = parseFeature(value->values)) {
                MediaCondition condition;
                condition.feature = std::move(*feature);
                return condition;
            }
        }
        // <general-enclosed> = [ <function-token> <any-value>? ) ] | ( <any-value>? )
        if (!isAnyValue(value->values)) return std::nullopt;
        // The source is kept as text, so that an undecided piece can still be written out again.
        MediaCondition condition;
        condition.kind = MediaCondition::Kind::GeneralEnclosed;
        condition.text = serialize(ComponentValues{*value});
        return condition;
    }

    // <any-value>: no bad string or URL, no unmatched ")", "]" or "}" (CSS Syntax Level 3).
    static bool isAnyValue(const ComponentValues& values) {
        for (const ComponentValue& value : values) {
            if (value.kind != ComponentValue::Kind::Token) {
                // Blocks and functions are searched too, since a bad token at any depth
                // disqualifies the whole.
                if (!isAnyValue(value.values)) return false;
                continue;
            }
            // A matched bracket has become part of a block by now, so a closing token met here has
            // no partner.
            switch (value.token.type) {
                case Token::Type::BadString:
                case Token::Type::BadUrl:
                case Token::Type::CloseParen:
                case Token::Type::CloseSquare:
                case Token::Type::CloseCurly:
                    return false;
                default:
                    break;
            }
        }
        return true;
    }

    std::vector<const ComponentValue*> values_;
    // Moves forward only; nothing is read twice.
    size_t pos_ = 0;
};

// --- Evaluation (Media Queries Level 4, section 3.7 and the features of section 4+) ---

bool compare(double left, MediaComparison comparison, double right) {
    // Compares exactly, with no tolerance, so an equality test on a fractional value needs both
    // sides to come out identical.
    switch (comparison) {
        case MediaComparison::Equal:
            return left == right;
        case MediaComparison::Less:
            return left < right;
        case MediaComparison::LessOrEqual:
            return left <= right;
        case MediaComparison::Greater:
            return left > right;
        case MediaComparison::GreaterOrEqual:
            return left >= right;
    }
    return false;
}

// The device's value of a range feature, compared as a fraction so that ratios need no
// division: a value is numerator / denominator.
struct Fraction {
    // Plain quantities use a denominator of 1, which lets them share the formula with ratios.
    double numerator;
    double denominator;
};

Fraction deviceValue(FeatureID id, const MediaEnvironment& environment) {
    // The screen: 8 bits a colour channel, not monochrome.
    constexpr double kBitsPerColor = 8;
    switch (id) {
        case FeatureID::Width:
            return {environment.width, 1};
        case FeatureID::Height:
            return {environment.height, 1};
        case FeatureID::AspectRatio:
            // Kept as two numbers to stay exact: for 800 by 600 against 4/3 the test is 800 * 3 ==
            // 4 * 600, whereas a division would round.
            return {environment.width, environment.height};
        case FeatureID::Resolution:
        case FeatureID::WebkitDevicePixelRatio:
            return {environment.devicePixelRatio, 1};
        case FeatureID::Color:
            return {kBitsPerColor, 1};
        case FeatureID::Monochrome:
            // Zero makes "(monochrome)" false and "(monochrome: 0)" true.
            return {0, 1};
        // Discrete ids do not get this far, since evaluateFeature answers them before asking for a
        // number.
        default:
            return {0, 1};
    }
}

// "device op value", ratios cross-multiplied. A degenerate ratio (a zero on either side, as
// from a viewport not yet sized) compares false (Media Queries Level 4, section 4.6).
bool compareWithDevice(Fraction device,
                       MediaComparison comparison,
                       const MediaFeatureValue& value,
                       const MediaEnvironment& environment) {
    // Without this test a viewport of 0 by 0 would equal any ratio, both cross products being
    // zero.
    if (value.kind == ValueKind::Ratio && (value.number == 0 || value.denominator == 0 ||
                                           device.numerator == 0 || device.denominator == 0)) {
        return false;
    }
    double number = value.number;
    if (value.length) {
        // Relative lengths against the initial font size (16px) and the viewport.
        CalcLengthBasis basis;
        // With a viewport 800 wide, "50vw" becomes 400, while "40em" is 640 whatever the element's
        // font, because a query has no element.
        basis.viewportWidth = environment.width;
        basis.viewportHeight = environment.height;
        CalcPtr computed = computeCalc(*value.length, basis);
        // A tree that cannot be computed makes the comparison false, whatever the operator.
        if (!computed) return false;
        number = evaluateCalc(*computed, 0);
    }
    // Multiplying across keeps the direction of the comparison as long as the denominators are
    // positive; the parser refuses negative ones.
    return compare(device.numerator * value.denominator, comparison, number * device.denominator);
}

// Swaps the sides rather than negating: "400px <= width" becomes "width >= 400px", and equality
// stays as it is.
MediaComparison flipped(MediaComparison comparison) {
    switch (comparison) {
        case MediaComparison::Less:
            return MediaComparison::Greater;
        case MediaComparison::LessOrEqual:
            return MediaComparison::GreaterOrEqual;
        case MediaComparison::Greater:
            return MediaComparison::Less;
        case MediaComparison::GreaterOrEqual:
            return MediaComparison::LessOrEqual;
        case MediaComparison::Equal:
            return MediaComparison::Equal;
    }
    return comparison;
}

// Apart from orientation the answers are fixed and do not depend on the environment. Each string
// has to match a keyword in kFeatures letter for letter, or no query can select it.
std::string_view discreteValue(FeatureID id, const MediaEnvironment& environment) {
    switch (id) {
        case FeatureID::Orientation:
            // A square viewport counts as portrait.
            return environment.height >= environment.width ? "portrait" : "landscape";
        case FeatureID::PrefersColorScheme:
            return "light";
        case FeatureID::Hover:
            return "none";
        case FeatureID::Pointer:
            return "coarse";
        case FeatureID::PrefersReducedMotion:
            return "no-preference";
        default:
            return "";
    }
}

bool evaluateFeature(const MediaFeature& feature, const MediaEnvironment& environment) {
    ResolvedName resolved = resolveFeatureName(feature.name);
    // The stored name is looked up again on each evaluation; a name that is not in the table is
    // simply false.
    if (!resolved.info) return false;
    const FeatureInfo& info = *resolved.info;
    if (!info.range) {
        std::string_view current = discreteValue(info.id, environment);
        // With the fixed answers above, "(hover)" is false, while "(pointer)" and
        // "(prefers-color-scheme)" are true.
        if (feature.form == MediaFeature::Form::Boolean) {
            // False only for the values that mean "none" (section 2.4.4, boolean context).
            return current != "none" && current != "no-preference";
        }
        // Only the plain form comes here from the parser, because rangeFeatureName turns discrete
        // features away.
        return feature.after && feature.after->text == current;
    }
    Fraction device = deviceValue(info.id, environment);
    switch (feature.form) {
        case MediaFeature::Form::Boolean:
            // "(width)" is therefore false while the viewport has no width.
            return device.numerator != 0;
        case MediaFeature::Form::Plain: {
            // min- and max- include their bound: "(min-width: 600px)" holds at exactly 600.
            MediaComparison comparison = resolved.min   ? MediaComparison::GreaterOrEqual
                                         : resolved.max ? MediaComparison::LessOrEqual
                                                        : MediaComparison::Equal;
            return feature.after &&
                   compareWithDevice(device, comparison, *feature.after, environment);
        }
        case MediaFeature::Form::Range:
            // Each bound present has to hold. For "400px <= width < 700px" at 700, the first
            // becomes 700 >= 400 and passes, then 700 < 700 fails. The first is flipped because
            // compareWithDevice puts the device on the left.
            if (feature.before && !compareWithDevice(device, flipped(feature.beforeComparison),
                                                     *feature.before, environment)) {
                return false;
            }
            if (feature.after &&
                !compareWithDevice(device, feature.afterComparison, *feature.after, environment)) {
                return false;
            }
            return true;
    }
    return false;
}

// Section 3.7's three values: <general-enclosed> is unknown, "not" keeps it unknown, "and" is
// false when any operand is, "or" true when any operand is, unknown otherwise if any is.
enum class Kleene : uint8_t { False, True, Unknown };

Kleene kleeneOf(bool value) {
    return value ? Kleene::True : Kleene::False;
}

// Walks the condition tree recursively. Unknown is carried all the way up, and evaluate() turns it
// into "no match" only at the top.
Kleene evaluateCondition(const MediaCondition& condition, const MediaEnvironment& environment) {
    switch (condition.kind) {
        case MediaCondition::Kind::Feature:
            return kleeneOf(evaluateFeature(condition.feature, environment));
        case MediaCondition::Kind::GeneralEnclosed:
            return Kleene::Unknown;
        case MediaCondition::Kind::Not: {
            // The parser gives "not" one operand; this covers a condition built without any.
            if (condition.operands.empty()) return Kleene::False;
            Kleene operand = evaluateCondition(condition.operands[0], environment);
            return operand == Kleene::Unknown ? operand : kleeneOf(operand == Kleene::False);
        }
        case MediaCondition::Kind::And:
        case MediaCondition::Kind::Or: {
            bool isAnd = condition.kind == MediaCondition::Kind::And;
            // The value that decides a chain alone: one false for "and", one true for "or". The
            // walk can stop as soon as it turns up.
            Kleene settles = isAnd ? Kleene::False : Kleene::True;
            bool unknown = false;
            for (const MediaCondition& operand : condition.operands) {
                Kleene value = evaluateCondition(operand, environment);
                if (value == settles) return settles;
                // Remembered rather than returned, since a later operand may still settle the
                // matter: an unknown "or" a true is true.
                unknown = unknown || value == Kleene::Unknown;
            }
            // Nothing settled the chain, so the answer is unknown if any operand was, and
            // otherwise the opposite of the settling value.
            return unknown ? Kleene::Unknown : (isAnd ? Kleene::True : Kleene::False);
        }
    }
    return Kleene::False;
}

// --- Serialisation (CSSOM, "serialize a media query") ---

std::string_view comparisonText(MediaComparison comparison) {
    switch (comparison) {
        case MediaComparison::Equal:
            return "=";
        case MediaComparison::Less:
            return "<";
        case MediaComparison::LessOrEqual:
            return "<=";
        case MediaComparison::Greater:
            return ">";
        case MediaComparison::GreaterOrEqual:
            return ">=";
    }
    return "=";
}

// Writes the normalised form, so "(MIN-WIDTH:400PX)" comes back as "(min-width: 400px)".
void appendFeature(std::string& out, const MediaFeature& feature) {
    out += '(';
    switch (feature.form) {
        case MediaFeature::Form::Boolean:
            out += feature.name;
            break;
        case MediaFeature::Form::Plain:
            out += feature.name;
            out += ": ";
            if (feature.after) out += feature.after->text;
            break;
        case MediaFeature::Form::Range:
            // Comparisons are written as stored, unflipped, so a bound that stood before the name
            // stays before it.
            if (feature.before) {
                out += feature.before->text;
                out += ' ';
                out += comparisonText(feature.beforeComparison);
                out += ' ';
            }
            out += feature.name;
            if (feature.after) {
                out += ' ';
                out += comparisonText(feature.afterComparison);
                out += ' ';
                out += feature.after->text;
            }
            break;
    }
    out += ')';
}

void appendCondition(std::string& out, const MediaCondition& condition, bool nested) {
    // Features and <general-enclosed> bring their own parentheses. A nested "not" or chain needs a
    // pair added, or "((color) and (hover)) or (color)" would be written as a mix of joiners that
    // does not parse again.
    bool parenthesise = nested && condition.kind != MediaCondition::Kind::Feature &&
                        condition.kind != MediaCondition::Kind::GeneralEnclosed;
    if (parenthesise) out += '(';
    switch (condition.kind) {
        case MediaCondition::Kind::Feature:
            appendFeature(out, condition.feature);
            break;
        case MediaCondition::Kind::GeneralEnclosed:
            out += condition.text;
            break;
        case MediaCondition::Kind::Not:
            out += "not ";
            if (!condition.operands.empty()) appendCondition(out, condition.operands[0], true);
            break;
        case MediaCondition::Kind::And:
        case MediaCondition::Kind::Or:
            for (size_t i = 0; i < condition.operands.size(); ++i) {
                if (i > 0) out += condition.kind == MediaCondition::Kind::And ? " and " : " or ";
                // Operands count as nested even in an outermost chain; only the top condition
                // itself goes without extra parentheses.
                appendCondition(out, condition.operands[i], true);
            }
            break;
    }
    if (parenthesise) out += ')';
}

void appendQuery(std::string& out, const MediaQuery& query) {
    // An invalid query still holds its place in the list and is written as a query that never
    // matches.
    if (!query.valid) {
        out += "not all";
        return;
    }
    if (query.qualifier == MediaQuery::Qualifier::Not) out += "not ";
    if (query.qualifier == MediaQuery::Qualifier::Only) out += "only ";
    // "all" is left out where it adds nothing: "all and (color)" becomes "(color)". It stays when
    // it stands alone and after a qualifier, since "not (color)" would read as a condition instead
    // of a qualified query.
    bool writeType =
        !query.type.empty() &&
        !(query.type == "all" && query.qualifier == MediaQuery::Qualifier::None && query.condition);
    if (writeType) out += query.type;
    if (!query.condition) return;
    if (writeType) out += " and ";
    appendCondition(out, *query.condition, false);
}

}  // namespace
}  // namespace media_query_detail

MediaQueryList parseMediaQueryList(const ComponentValues& prelude) {
    MediaQueryList queries;
    // Blank text gives an empty list, which matches everything. Without this return the loop would
    // produce one invalid query, which matches nothing.
    if (media_query_detail::significant(prelude, 0, prelude.size()).empty()) return queries;
    size_t begin = 0;
    // Runs one place past the end, which acts as a closing comma and flushes the last query.
    for (size_t i = 0; i <= prelude.size(); ++i) {
        // Commas within parentheses sit inside a nested value and do not split. An empty stretch,
        // as in "screen,,print", gives an invalid query in the middle and leaves its neighbours
        // intact.
        if (i < prelude.size() && !prelude[i].isToken(Token::Type::Comma)) continue;
        media_query_detail::QueryParser parser(media_query_detail::significant(prelude, begin, i));
        queries.push_back(parser.parseQuery());
        begin = i + 1;
    }
    return queries;
}

MediaQueryList parseMediaQueryList(std::string_view text) {
    // The temporary component values live until this call has returned, which is long enough for
    // the pointers the parser takes into them.
    return parseMediaQueryList(parseComponentValues(text));
}

bool evaluate(const MediaQuery& query, const MediaEnvironment& environment) {
    using media_query_detail::Kleene;
    if (!query.valid) return false;
    // The device counts as a screen. A query without a type, such as "(color)", applies to it as
    // well.
    bool typeMatches = query.type.empty() || query.type == "all" || query.type == "screen";
    // A type that does not match leaves this false without looking at the condition, so "not print
    // and (color)" is turned into a match below.
    Kleene result = Kleene::False;
    if (typeMatches) {
        result = query.condition
                     ? media_query_detail::evaluateCondition(*query.condition, environment)
                     : Kleene::True;
    }
    // Unknown stays unknown under "not", and an unknown query does not match.
    if (result == Kleene::Unknown) return false;
    bool matches = result == Kleene::True;
    // "only" has no effect here. The qualifier negates type and condition together, so "not screen
    // and (monochrome)" matches: the condition is false, and so is the whole before it is turned.
    return query.qualifier == MediaQuery::Qualifier::Not ? !matches : matches;
}

bool evaluate(const MediaQueryList& queries, const MediaEnvironment& environment) {
    // An empty list matches, unlike a list whose queries are all invalid.
    if (queries.empty()) return true;
    for (const MediaQuery& query : queries) {
        if (evaluate(query, environment)) return true;
    }
    return false;
}

std::string serialize(const MediaQueryList& queries) {
    std::string out;
    for (size_t i = 0; i < queries.size(); ++i) {
        if (i > 0) out += ", ";
        media_query_detail::appendQuery(out, queries[i]);
    }
    return out;
}

}  // namespace platform::web::style
