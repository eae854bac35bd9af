// The transform properties' grammars (CSS Transforms 1 and 2): transform and its functions,
// transform-origin, and the individual rotate, scale and translate.

#include <cmath>

#include "platform/web/style/ValueParser.h"
#include "platform/web/style/ValueParsing.h"

namespace platform::web::style {

namespace value_parsing {

// Compares the number without its unit, so callers must have settled the unit first, as
// parseRotate and parseScale do. A value of another type never matches and so is not shortened
// away. v must not be null.
bool isNumber(const StyleValuePtr& v, double n) {
    return v->type == Type::Numeric && v->number == n;
}

// rotate (CSS Transforms 2 section 4): none | <angle> | [ x | y | z | <number>{3} ] &&
// <angle>, written in its shortest form: an axis along x or y as that keyword, along z not at
// all.
StyleValuePtr parseRotate(ValueStream& s) {
    // Whatever follows the keyword stays in the stream; neither this function nor parseScale or
    // parseTranslate checks that the input is used up.
    if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    // Returns one keyword, three numbers, or nothing. When it returns nothing the stream is back
    // where it was, which lets the axis be tried both before and after the angle.
    auto consumeAxis = [&s]() -> std::vector<StyleValuePtr> {
        if (auto k = consumeKeyword(s, {Keyword::AxisX, Keyword::AxisY, Keyword::AxisZ}))
            return {k};
        size_t start = s.position();
        std::vector<StyleValuePtr> numbers;
        while (numbers.size() < 3) {
            StyleValuePtr n = consumeNumeric(s, kNumber);
            if (!n) break;
            numbers.push_back(n);
        }
        if (numbers.size() == 3) return numbers;
        // One or two numbers are no axis. For "1 0 45deg" both are given back, and the check for a
        // number ahead of the angle then refuses the value.
        s.rewind(start);
        return {};
    };
    std::vector<StyleValuePtr> axis = consumeAxis();
    // A unitless 0 is no angle here.
    if (s.peek() && s.peek()->isToken(Token::Type::Number)) return nullptr;
    StyleValuePtr angle = consumeNumeric(s, kAngle);
    if (!angle) return nullptr;
    // The axis may follow the angle, but is looked for there only if none came before it.
    if (axis.empty()) axis = consumeAxis();
    // Only the direction of the axis counts, so "2 0 0 45deg" becomes "x 45deg" and "0 0 1 45deg"
    // just "45deg". A negative component, as in "-1 0 0", turns the other way and keeps its three
    // numbers.
    if (axis.size() == 3) {
        auto positive = [](const StyleValuePtr& v) {
            return v->type == Type::Numeric && v->number > 0;
        };
        if (positive(axis[0]) && isNumber(axis[1], 0) && isNumber(axis[2], 0)) {
            axis = {StyleValue::makeKeyword(Keyword::AxisX)};
        } else if (isNumber(axis[0], 0) && positive(axis[1]) && isNumber(axis[2], 0)) {
            axis = {StyleValue::makeKeyword(Keyword::AxisY)};
        } else if (isNumber(axis[0], 0) && isNumber(axis[1], 0) && positive(axis[2])) {
            axis.clear();
        }
    }
    if (axis.size() == 1 && axis[0]->isKeyword(Keyword::AxisZ)) axis.clear();
    if (axis.empty()) return angle;
    // The angle goes last whatever the input order, so "45deg x" is written "x 45deg".
    axis.push_back(angle);
    return StyleValue::makeList(std::move(axis), ' ');
}

// scale (CSS Transforms 2 section 4): none | [ <number> | <percentage> ]{1,3}, percentages as
// numbers, a z of 1 and a y equal to x left out.
StyleValuePtr parseScale(ValueStream& s) {
    if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    std::vector<StyleValuePtr> factors;
    while (factors.size() < 3) {
        StyleValuePtr n = consumeNumeric(s, kNumber | kPercent);
        if (!n) break;
        // Converting here, before the comparisons below, lets mixed forms shorten: "50% 0.5 100%"
        // becomes 0.5, 0.5, 1 and ends as the single factor 0.5.
        if (n->isNumeric(Unit::Percent)) n = StyleValue::makeNumeric(n->number / 100, Unit::Number);
        factors.push_back(n);
    }
    if (factors.empty()) return nullptr;
    // The z factor has to go first, because y is compared only when two factors are left: "2 2 1"
    // shrinks to "2", while "2 2 3" keeps all three.
    if (factors.size() == 3 && isNumber(factors[2], 1)) factors.pop_back();
    if (factors.size() == 2 && factors[1]->type == Type::Numeric &&
        isNumber(factors[0], factors[1]->number)) {
        factors.pop_back();
    }
    if (factors.size() == 1) return factors[0];
    return StyleValue::makeList(std::move(factors), ' ');
}

// translate (CSS Transforms 2 section 4): none | <length-percentage> [ <length-percentage>
// <length>? ]?, zero lengths at the end left out.
StyleValuePtr parseTranslate(ValueStream& s) {
    if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    std::vector<StyleValuePtr> parts;
    // The nesting keeps the order: y is read only after an x, and z only after a y. A percentage
    // in third place is not taken and stays in the stream.
    if (auto x = consumeLengthPercentage(s)) {
        parts.push_back(x);
        if (auto y = consumeLengthPercentage(s)) {
            parts.push_back(y);
            if (auto z = consumeNumeric(s, kLength)) parts.push_back(z);
        }
    }
    if (parts.empty()) return nullptr;
    // The unit matters as well as the number: "10px 0px" shortens to "10px", but "10px 0%" stays
    // as it is.
    auto zeroLength = [](const StyleValuePtr& v) {
        return v->type == Type::Numeric && v->number == 0 && isLengthUnit(v->unit);
    };
    // Working from the end keeps a zero that still holds a place: "5px 0px 0px" becomes "5px",
    // while "5px 0px 3px" is left whole. The x part is never dropped.
    if (parts.size() == 3 && zeroLength(parts[2])) parts.pop_back();
    if (parts.size() == 2 && zeroLength(parts[1])) parts.pop_back();
    if (parts.size() == 1) return parts[0];
    return StyleValue::makeList(std::move(parts), ' ');
}

// The transform functions (CSS Transforms 1 and 2): canonical name and argument types.
struct TransformFunctionRow {
    std::string_view name;
    // Both limits are inclusive and count the comma-separated arguments.
    uint8_t minArgs, maxArgs;
    // Entries a row does not list are zero, and parseTransform puts the first type in their place.
    // That works because a row with fewer types than arguments lists just one.
    uint16_t types[4];  // the types of the first arguments; the last one repeats
};

constexpr uint16_t kLP = kLength | kPercent;

// Names are matched without regard to ASCII case but written back as spelled here, so this
// spelling is the serialized one.
constexpr TransformFunctionRow kTransformFunctions[] = {
    {"matrix", 6, 6, {kNumber}},
    {"matrix3d", 16, 16, {kNumber}},
    {"translate", 1, 2, {kLP}},
    {"translateX", 1, 1, {kLP}},
    {"translateY", 1, 1, {kLP}},
    {"translateZ", 1, 1, {kLength}},
    {"translate3d", 3, 3, {kLP, kLP, kLength}},
    {"scale", 1, 2, {kNumber}},
    {"scaleX", 1, 1, {kNumber}},
    {"scaleY", 1, 1, {kNumber}},
    {"scaleZ", 1, 1, {kNumber}},
    {"scale3d", 3, 3, {kNumber}},
    {"rotate", 1, 1, {kAngle}},
    {"rotateX", 1, 1, {kAngle}},
    {"rotateY", 1, 1, {kAngle}},
    {"rotateZ", 1, 1, {kAngle}},
    {"rotate3d", 4, 4, {kNumber, kNumber, kNumber, kAngle}},
    {"skew", 1, 2, {kAngle}},
    {"skewX", 1, 1, {kAngle}},
    {"skewY", 1, 1, {kAngle}},
    {"perspective", 1, 1, {kLength | kNonNegative}},
};

StyleValuePtr parseTransform(ValueStream& s) {
    // "none" must stand alone. With anything after it the loop below sees a value that is not a
    // function and returns null.
    if (s.remaining() == 1) {
        if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    }
    std::vector<StyleValuePtr> functions;
    while (!s.atEnd()) {
        const ComponentValue* v = s.next();
        // Reaching the limit fails the whole value instead of cutting the list short, which would
        // change the resulting transform.
        if (v->kind != ComponentValue::Kind::Function || functions.size() >= kMaxListItems) {
            return nullptr;
        }
        const TransformFunctionRow* row = nullptr;
        for (const auto& r : kTransformFunctions) {
            if (equalsIgnoringASCIICase(r.name, v->token.value)) row = &r;
        }
        if (!row) return nullptr;
        ValueStream args(v->values);
        auto parts = args.splitCommas();
        // The count is checked before any argument is parsed; a null result from the split fails
        // the value too.
        if (!parts || parts->size() < row->minArgs || parts->size() > row->maxArgs) return nullptr;
        std::vector<StyleValuePtr> items;
        for (size_t i = 0; i < parts->size(); ++i) {
            // The index stops at the last of the four entries. For the sixteenth argument of
            // matrix3d, i is 15, entry 3 is read and found to be zero, and the next line falls
            // back to entry 0, kNumber.
            uint16_t types = row->types[std::min<size_t>(i, 3)];
            if (types == 0) types = row->types[0];
            if (row->name == "rotate3d" && i < 3) types = kNumber;
            StyleValuePtr arg = consumeNumeric((*parts)[i], types);
            // Each argument must use up its part, so "translate(1px 2px)", one part with two
            // values, is refused.
            if (!arg || !(*parts)[i].atEnd()) return nullptr;
            items.push_back(arg);
        }
        functions.push_back(makeFunction(std::string(row->name), std::move(items)));
    }
    if (functions.empty()) return nullptr;
    // A single function is still wrapped in a list, unlike the single values of the other parsers
    // here.
    return StyleValue::makeList(std::move(functions), ' ');
}

// transform-origin: [ x-keyword | lp ] [ y-keyword | lp ]? [length]?, or the keywords swapped.
StyleValuePtr parseTransformOrigin(ValueStream& s) {
    std::vector<StyleValuePtr> items;
    // Keyword::Invalid stands for a length or percentage, so the checks below can treat both items
    // alike.
    auto keywordOf = [](const StyleValuePtr& v) {
        return v->type == Type::Keyword ? v->keyword : Keyword::Invalid;
    };
    for (int i = 0; i < 2; ++i) {
        StyleValuePtr v = consumeKeyword(
            s, {Keyword::Left, Keyword::Center, Keyword::Right, Keyword::Top, Keyword::Bottom});
        if (!v) v = consumeLengthPercentage(s);
        if (!v) break;
        items.push_back(v);
    }
    if (items.empty()) return nullptr;
    if (items.size() == 2) {
        Keyword a = keywordOf(items[0]), b = keywordOf(items[1]);
        // Straight order covers "left top", "10px 20%" and "left 10px". The swapped order needs
        // keywords on both sides: "top left" and "center left" pass, but "top 10px" fails both
        // tests and is refused, as is "left right".
        bool straight = !isVerticalKeyword(a) && !isHorizontalKeyword(b);
        bool swapped = (isVerticalKeyword(a) || a == Keyword::Center) &&
                       (isHorizontalKeyword(b) || b == Keyword::Center) && a != Keyword::Invalid &&
                       b != Keyword::Invalid;
        if (!straight && !swapped) return nullptr;
        // Written back horizontal first ("top left" reads "left top").
        if (!straight) std::swap(items[0], items[1]);
        // The z length is read only after two items, so a lone keyword or length never gets one. A
        // zero z is kept, unlike in parseTranslate.
        if (auto z = consumeNumeric(s, kLength)) items.push_back(z);
    }
    return items.size() == 1 ? items[0] : StyleValue::makeList(std::move(items), ' ');
}

}  // namespace value_parsing

}  // namespace platform::web::style
