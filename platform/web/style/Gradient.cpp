/*
 * Parses one CSS function component value into a Gradient, computes it against font sizes,
 * viewport and current colour, and writes it back as CSS text. parseGradient reads the name,
 * splits the arguments at commas, gives the first group to the prelude parser for its type unless
 * that group starts with a colour, and gives the rest to parseStops. The helpers write directly
 * into the Gradient being built, so a failure may leave it half filled; parseGradient then returns
 * nullopt and drops it. computeGradient changes a copy, and serializeGradient leaves defaults out,
 * so its text can be shorter than the source.
 */
#include "platform/web/style/Gradient.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace platform::web::style {

namespace gradient_parsing {

using Values = std::vector<const ComponentValue*>;

// Indexed by GradientLength::Unit.
constexpr std::string_view kUnitNames[] = {"px", "%",  "em", "rem", "vw", "vh", "vmin", "vmax",
                                           "cm", "mm", "q",  "in",  "pt", "pc", "deg"};

// The function's arguments split at top-level commas, whitespace dropped. nullopt when a
// group is empty (",," or a trailing comma) or there are more than a prelude and
// kMaxGradientStops stops.
std::optional<std::vector<Values>> splitAtCommas(const ComponentValues& args) {
    // One empty group exists from the start, so groups.back() is valid on the first value, and an
    // empty argument list reaches the last check as a single empty group.
    std::vector<Values> groups(1);
    for (const ComponentValue& v : args) {
        if (v.isToken(Token::Type::Whitespace)) continue;
        if (v.isToken(Token::Type::Comma)) {
            // The size is tested before a group is added: with 1000 groups a comma may still open
            // the 1001st, which leaves room for a prelude and 1000 stops. parseStops counts the
            // stops again, because one group can yield two.
            if (groups.back().empty() || groups.size() > kMaxGradientStops) return std::nullopt;
            groups.emplace_back();
            continue;
        }
        // The groups point into args, so they must not outlive the function value that is being
        // parsed.
        groups.back().push_back(&v);
    }
    // The loop tests a group when a comma closes it, so the last group, which no comma closes,
    // needs its own test.
    if (groups.back().empty()) return std::nullopt;
    return groups;
}

// A <length-percentage> (CSS Values 4 section 5): a dimension in a supported unit, a
// percentage, or a unitless 0.
std::optional<GradientLength> parseLengthPercentage(const ComponentValue& value) {
    // Infinity and NaN are refused before the token type is looked at, so no length returned from
    // here has a non-finite value.
    if (value.kind != ComponentValue::Kind::Token || !std::isfinite(value.token.number)) {
        return std::nullopt;
    }
    const Token& t = value.token;
    if (t.type == Token::Type::Percentage) return GradientLength{t.number, GradientLength::Percent};
    if (t.type == Token::Type::Number) {
        // A bare number is a length only when it is zero: "red 0" becomes 0px, while "red 10" is
        // refused.
        if (t.number != 0) return std::nullopt;
        return GradientLength{0, GradientLength::Px};
    }
    if (t.type != Token::Type::Dimension) return std::nullopt;
    // The index found in kUnitNames becomes the Unit, so the table and the enum must stay in the
    // same order. Percent and Deg have table entries for serialising but are skipped here: a
    // percentage has its own token type, and "10deg" is not a length.
    for (size_t unit = 0; unit < std::size(kUnitNames); ++unit) {
        if (unit != GradientLength::Percent && unit != GradientLength::Deg &&
            equalsIgnoringASCIICase(t.unit, kUnitNames[unit])) {
            return GradientLength{t.number, static_cast<GradientLength::Unit>(unit)};
        }
    }
    return std::nullopt;
}

// An <angle-percentage> (a conic gradient's stop or hint): an angle in degrees, a percentage
// of the turn, or a unitless 0.
std::optional<GradientLength> parseAnglePercentage(const ComponentValue& value) {
    if (value.isToken(Token::Type::Percentage) && std::isfinite(value.token.number))
        return GradientLength{value.token.number, GradientLength::Percent};
    if (std::optional<double> deg = color_internal::parseAngleDegrees(value, true))
        return GradientLength{*deg, GradientLength::Deg};
    return std::nullopt;
}

// Drops "in srgb" from the front or the back of a prelude (CSS Images 4's
// <color-interpolation-method>; the default for sRGB colours, so it changes nothing). False
// for any other interpolation method.
bool stripInterpolationMethod(Values& prelude) {
    // Only the first "in" is examined, since each path through the body returns. In "in srgb in
    // srgb" the second pair stays in the prelude, and the caller then refuses it.
    for (size_t i = 0; i < prelude.size(); ++i) {
        if (!prelude[i]->isToken(Token::Type::Ident) || !prelude[i]->token.isIdent("in")) continue;
        // The pair is at the back when its two values are the last two. In "circle in srgb at 10px
        // 10px", i is 1 and the size is 6, so the pair is at neither edge and the prelude fails.
        bool atEdge = i == 0 || i + 2 == prelude.size();
        // The bounds test has to come before the reads of prelude[i + 1]: a lone "in" counts as
        // being at the front but has no value after it.
        if (!atEdge || i + 1 >= prelude.size() || !prelude[i + 1]->isToken(Token::Type::Ident) ||
            !prelude[i + 1]->token.isIdent("srgb")) {
            return false;
        }
        // Erasing is harmless to the caller's groups because the prelude parsers take their Values
        // by value; what goes is two pointers in that copy.
        prelude.erase(prelude.begin() + static_cast<std::ptrdiff_t>(i),
                      prelude.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        return true;
    }
    return true;
}

// Reads one side keyword into a direction; false if it is not one or repeats an axis.
bool readSide(const ComponentValue& value,
              LinearGradientDirection& direction,
              bool& sawH,
              bool& sawV) {
    using H = LinearGradientDirection::Horizontal;
    using V = LinearGradientDirection::Vertical;
    if (!value.isToken(Token::Type::Ident)) return false;
    const Token& t = value.token;
    if (t.isIdent("left") || t.isIdent("right")) {
        // Each axis may be named once, so "left right" fails here, while "top left" sets one field
        // per axis.
        if (sawH) return false;
        sawH = true;
        direction.horizontal = t.isIdent("left") ? H::Left : H::Right;
        return true;
    }
    if (t.isIdent("top") || t.isIdent("bottom")) {
        if (sawV) return false;
        sawV = true;
        direction.vertical = t.isIdent("top") ? V::Top : V::Bottom;
        return true;
    }
    return false;
}

// One or two side keywords ("right", "top left") as a side-or-corner direction.
std::optional<LinearGradientDirection> parseSideOrCorner(const Values& sides) {
    // An empty list is what a lone "to" leaves behind; it must fail instead of yielding a
    // direction with neither axis set.
    if (sides.empty() || sides.size() > 2) return std::nullopt;
    LinearGradientDirection direction;
    direction.kind = LinearGradientDirection::Kind::SideOrCorner;
    // Both axes are cleared because a default LinearGradientDirection has vertical set to Bottom.
    // Without this, "to right" would come out as the corner "right bottom".
    direction.horizontal = LinearGradientDirection::Horizontal::None;
    direction.vertical = LinearGradientDirection::Vertical::None;
    bool sawH = false, sawV = false;
    for (const ComponentValue* side : sides) {
        if (!readSide(*side, direction, sawH, sawV)) return std::nullopt;
    }
    return direction;
}

// CSS Images 4 section 3.1: [ <angle> | <zero> | to <side-or-corner> ] || in srgb.
bool parseLinearPrelude(Values prelude, Gradient& gradient) {
    if (!stripInterpolationMethod(prelude)) return false;
    // Nothing is left when the prelude was just "in srgb"; the direction then keeps its default,
    // "to bottom".
    if (prelude.empty()) return true;
    if (prelude[0]->isToken(Token::Type::Ident) && prelude[0]->token.isIdent("to")) {
        std::optional<LinearGradientDirection> d =
            parseSideOrCorner(Values(prelude.begin() + 1, prelude.end()));
        if (!d) return false;
        gradient.direction = *d;
        return true;
    }
    // An angle must stand alone, so "90deg red", where the comma was left out, is refused here.
    if (prelude.size() != 1) return false;
    std::optional<double> angle = color_internal::parseAngleDegrees(*prelude[0], true);
    if (!angle) return false;
    // The side fields keep their previous values when an angle is stored, so readers must look at
    // kind before using horizontal or vertical.
    gradient.direction.kind = LinearGradientDirection::Kind::Angle;
    gradient.direction.angle = *angle;
    return true;
}

// The legacy prefixed form: an angle or the side(s) the gradient starts from, no "to".
bool parseWebkitLinearPrelude(const Values& prelude, Gradient& gradient) {
    // A single value may be an angle or a side, so a failed angle is no error yet and falls
    // through to the side keywords. "to" is not a side, and "in srgb" is not stripped in this
    // form, so both make readSide fail.
    if (prelude.size() == 1) {
        if (std::optional<double> angle = color_internal::parseAngleDegrees(*prelude[0], true)) {
            gradient.direction.kind = LinearGradientDirection::Kind::Angle;
            gradient.direction.angle = *angle;
            return true;
        }
    }
    std::optional<LinearGradientDirection> d = parseSideOrCorner(prelude);
    if (!d) return false;
    // Replaces the whole direction, including the Top that parseGradient set as the starting side;
    // "left" therefore ends up with no vertical part.
    gradient.direction = *d;
    return true;
}

// A <position> keyword or length-percentage, as CSS Values 4 section 9.1 reads them.
struct PositionPart {
    // None means that the part is a length or percentage held in `length`; with another keyword,
    // offsetForPart ignores `length`.
    enum class Keyword : uint8_t { None, Left, Right, Top, Bottom, Center };
    Keyword keyword = Keyword::None;
    GradientLength length;
};

// Keywords other than the five fail at once, which is also how stray words after "at", such as
// "circle" or "from", are refused.
std::optional<PositionPart> parsePositionPart(const ComponentValue& value) {
    using K = PositionPart::Keyword;
    if (value.isToken(Token::Type::Ident)) {
        const Token& t = value.token;
        if (t.isIdent("left")) return PositionPart{K::Left, {}};
        if (t.isIdent("right")) return PositionPart{K::Right, {}};
        if (t.isIdent("top")) return PositionPart{K::Top, {}};
        if (t.isIdent("bottom")) return PositionPart{K::Bottom, {}};
        if (t.isIdent("center")) return PositionPart{K::Center, {}};
        return std::nullopt;
    }
    std::optional<GradientLength> length = parseLengthPercentage(value);
    if (!length) return std::nullopt;
    return PositionPart{K::None, *length};
}

// Center and plain lengths fit both axes, so they satisfy this test and isVerticalPart alike. Only
// left, right, top and bottom tie a part to one axis.
bool isHorizontalPart(const PositionPart& p) {
    using K = PositionPart::Keyword;
    return p.keyword == K::Left || p.keyword == K::Right || p.keyword == K::Center ||
           p.keyword == K::None;
}

bool isVerticalPart(const PositionPart& p) {
    using K = PositionPart::Keyword;
    return p.keyword == K::Top || p.keyword == K::Bottom || p.keyword == K::Center ||
           p.keyword == K::None;
}

// Keywords become percentages from the left or top edge: "right" is 100% with fromEnd false, not 0
// from the far edge. fromEnd is set only by the four-value form in parsePosition.
GradientPositionOffset offsetForPart(const PositionPart& p) {
    using K = PositionPart::Keyword;
    switch (p.keyword) {
        case K::Left:
        case K::Top:
            return {{0, GradientLength::Percent}, false};
        case K::Right:
        case K::Bottom:
            return {{100, GradientLength::Percent}, false};
        case K::Center:
            return {{50, GradientLength::Percent}, false};
        case K::None:
            break;
    }
    return {p.length, false};
}

// CSS Values 4 section 9.1 <position>, in its one, two and four value forms.
bool parsePosition(const Values& values, Gradient& gradient) {
    using K = PositionPart::Keyword;
    // The parts are read before the form is known, so one bad value refuses the position whatever
    // its length.
    std::vector<PositionPart> parts;
    for (const ComponentValue* v : values) {
        std::optional<PositionPart> part = parsePositionPart(*v);
        if (!part) return false;
        parts.push_back(*part);
    }
    // A single value names one axis and the other is centred. "top" gives 50% 0%, while "left" or
    // "10px" goes to x, giving 0% 50% or 10px 50%.
    if (parts.size() == 1) {
        const PositionPart& p = parts[0];
        PositionPart center{K::Center, {}};
        bool vertical = p.keyword == K::Top || p.keyword == K::Bottom;
        gradient.positionX = offsetForPart(vertical ? center : p);
        gradient.positionY = offsetForPart(vertical ? p : center);
        return true;
    }
    if (parts.size() == 2) {
        PositionPart x = parts[0], y = parts[1];
        bool bothKeywords = x.keyword != K::None && y.keyword != K::None;
        // Reversed order is accepted for two keywords alone. "center left" is swapped to 0% 50%,
        // but "top 10%" fails because a length in second place has to be the vertical offset.
        if (!(isHorizontalPart(x) && isVerticalPart(y))) {
            // Two keywords may come in either order ("top left").
            if (!bothKeywords || !isHorizontalPart(y) || !isVerticalPart(x)) return false;
            std::swap(x, y);
        }
        gradient.positionX = offsetForPart(x);
        gradient.positionY = offsetForPart(y);
        return true;
    }
    if (parts.size() == 4) {
        // [ left | right ] <length-percentage> && [ top | bottom ] <length-percentage>
        bool sawX = false, sawY = false;
        // Each round reads an edge and its offset. Since a repeated axis fails, two completed
        // rounds have set both positionX and positionY, in whichever order they were written.
        for (size_t i = 0; i < 4; i += 2) {
            const PositionPart& edge = parts[i];
            const PositionPart& offset = parts[i + 1];
            if (offset.keyword != K::None) return false;
            if (edge.keyword == K::Left || edge.keyword == K::Right) {
                if (sawX) return false;
                sawX = true;
                // The offset is stored as written, with fromEnd marking the right edge: "right
                // 10%" stays 10% from the end until computePositionOffset turns it into 90%.
                gradient.positionX = {offset.length, edge.keyword == K::Right};
            } else if (edge.keyword == K::Top || edge.keyword == K::Bottom) {
                if (sawY) return false;
                sawY = true;
                gradient.positionY = {offset.length, edge.keyword == K::Bottom};
            } else {
                return false;
            }
        }
        return true;
    }
    // Reached by a bare "at" with no values, by three values such as "right 10px top", and by more
    // than four.
    return false;
}

// No match is not an error for the caller: parseRadialPrelude goes on to try the same value as a
// radius.
std::optional<Gradient::Extent> parseExtent(const ComponentValue& value) {
    if (!value.isToken(Token::Type::Ident)) return std::nullopt;
    const Token& t = value.token;
    if (t.isIdent("closest-side")) return Gradient::Extent::ClosestSide;
    if (t.isIdent("closest-corner")) return Gradient::Extent::ClosestCorner;
    if (t.isIdent("farthest-side")) return Gradient::Extent::FarthestSide;
    if (t.isIdent("farthest-corner")) return Gradient::Extent::FarthestCorner;
    return std::nullopt;
}

// CSS Images 4 section 3.2: [ <radial-shape> || <radial-size> ]? [ at <position> ]?, with
// "in srgb" before or after.
bool parseRadialPrelude(Values prelude, Gradient& gradient) {
    if (!stripInterpolationMethod(prelude)) return false;
    // The prelude's size stands for "no at found", so the shape and size loop below can use `at`
    // as its end in both cases.
    size_t at = prelude.size();
    for (size_t i = 0; i < prelude.size(); ++i) {
        if (prelude[i]->isToken(Token::Type::Ident) && prelude[i]->token.isIdent("at")) {
            at = i;
            break;
        }
    }
    // Everything after "at" belongs to the position, so a shape or size must come before it; "at
    // 10% 10% circle" fails in parsePosition.
    if (at < prelude.size() &&
        !parsePosition(Values(prelude.begin() + static_cast<std::ptrdiff_t>(at) + 1, prelude.end()),
                       gradient)) {
        return false;
    }
    // Kept optional until the end, so that an omitted shape can be told from a written "ellipse":
    // "20px" is a circle, but "ellipse 20px" is refused.
    std::optional<Gradient::Shape> shape;
    bool sawSize = false;
    std::vector<GradientLength> radii;
    for (size_t i = 0; i < at; ++i) {
        const ComponentValue& v = *prelude[i];
        if (v.isToken(Token::Type::Ident) &&
            (v.token.isIdent("circle") || v.token.isIdent("ellipse"))) {
            if (shape) return false;
            shape = v.token.isIdent("circle") ? Gradient::Shape::Circle : Gradient::Shape::Ellipse;
            continue;
        }
        // One size is allowed, either an extent keyword or one or two adjacent radii. That refuses
        // "closest-side 20px" and also "20px circle 30px", while the shape word may stand before
        // or after the size.
        if (sawSize) return false;
        sawSize = true;
        if (std::optional<Gradient::Extent> extent = parseExtent(v)) {
            gradient.extent = *extent;
            continue;
        }
        std::optional<GradientLength> r = parseLengthPercentage(v);
        if (!r) return false;
        radii.push_back(*r);
        // Looks one value ahead for a second radius, but not past "at". If the next value is no
        // length, as in "20px circle", it is left for the next round.
        if (i + 1 < at) {
            if (std::optional<GradientLength> r2 = parseLengthPercentage(*prelude[i + 1])) {
                radii.push_back(*r2);
                ++i;
            }
        }
    }
    // Negative radii are refused; zero is allowed and gives a gradient such as "0px 0px".
    for (const GradientLength& r : radii) {
        if (r.value < 0) return false;
    }
    if (radii.size() == 1) {
        // One radius: a circle, whose size cannot be a percentage.
        if (shape == Gradient::Shape::Ellipse || radii[0].unit == GradientLength::Percent) {
            return false;
        }
        // A lone radius makes the shape a circle even when no shape was written. Both radii get
        // the value, though serializePrelude writes only radiusX for a circle.
        shape = Gradient::Shape::Circle;
        gradient.radiusX = gradient.radiusY = radii[0];
    } else if (radii.size() == 2) {
        if (shape == Gradient::Shape::Circle) return false;
        gradient.radiusX = radii[0];
        gradient.radiusY = radii[1];
    }
    // When this is false the radii are still 0px and the extent decides the size, so readers have
    // to test it before using them.
    gradient.hasExplicitSize = !radii.empty();
    gradient.shape = shape.value_or(Gradient::Shape::Ellipse);
    return true;
}

// CSS Images 4 section 3.3: [ from <angle> ]? [ at <position> ]?, with "in srgb" before or
// after.
bool parseConicPrelude(Values prelude, Gradient& gradient) {
    if (!stripInterpolationMethod(prelude)) return false;
    size_t i = 0;
    if (i < prelude.size() && prelude[i]->isToken(Token::Type::Ident) &&
        prelude[i]->token.isIdent("from")) {
        // "from" with nothing after it must fail before prelude[i + 1] is read.
        if (i + 1 >= prelude.size()) return false;
        std::optional<double> angle = color_internal::parseAngleDegrees(*prelude[i + 1], true);
        if (!angle) return false;
        gradient.fromAngle = *angle;
        i += 2;
    }
    // What remains has to start with "at" and is passed on whole. This fixes the order: in "at
    // 10px 10px from 90deg" the word "from" reaches parsePosition and fails there.
    if (i < prelude.size()) {
        if (!prelude[i]->isToken(Token::Type::Ident) || !prelude[i]->token.isIdent("at"))
            return false;
        if (!parsePosition(
                Values(prelude.begin() + static_cast<std::ptrdiff_t>(i) + 1, prelude.end()),
                gradient))
            return false;
    }
    return true;
}

// CSS Images 4 section 3.5: <color-stop-list>, a colour stop with zero, one or two positions,
// or a colour hint between two colour stops. The legacy prefixed form takes no hints.
bool parseStops(const std::vector<Values>& groups,
                size_t first,
                bool allowHints,
                Gradient& gradient) {
    // Within this function the name hides the position parser above and means the reader for one
    // stop position or hint: angles for conic gradients, lengths for the others.
    auto parsePosition =
        gradient.type == Gradient::Type::Conic ? parseAnglePercentage : parseLengthPercentage;
    for (size_t i = first; i < groups.size(); ++i) {
        const Values& group = groups[i];
        // A lone position is a hint when it follows a colour stop and is not the last group. In
        // "red, 30%, 40%, blue" the 40% follows a hint, so it is tried as a colour and fails. A
        // lone colour such as "blue" fails as a position and goes on below.
        if (group.size() == 1 && !gradient.stops.empty() && !gradient.stops.back().isHint &&
            i + 1 < groups.size() && allowHints) {
            if (std::optional<GradientLength> hint = parsePosition(*group[0])) {
                gradient.stops.push_back({ColorValue{}, hint, true});
                continue;
            }
        }
        // At most a colour and two positions. Reading group[0] needs no size test because
        // splitAtCommas returns no empty groups.
        if (group.size() > 3) return false;
        std::optional<ColorValue> color = parseColor(*group[0]);
        if (!color) return false;
        if (group.size() == 1) {
            gradient.stops.push_back({*color, std::nullopt, false});
            continue;
        }
        // Each position makes its own stop: "red 10% 20%" is stored as red at 10% and red at 20%,
        // so readers never meet a stop with two positions.
        for (size_t j = 1; j < group.size(); ++j) {
            std::optional<GradientLength> position = parsePosition(*group[j]);
            if (!position) return false;
            gradient.stops.push_back({*color, position, false});
        }
    }
    // The list is empty when a prelude was the sole group, as in "linear-gradient(to right)". The
    // limit is on stored stops: 600 groups with two positions each pass splitAtCommas but make
    // 1200 stops and fail here.
    return !gradient.stops.empty() && !gradient.stops.back().isHint &&
           gradient.stops.size() <= kMaxGradientStops;
}

void appendNumber(std::string& out, double value) {
    if (value == 0) value = 0;  // no "-0"
    // "%g" writes six significant digits without trailing zeros and uses an exponent for very
    // large or small values: 1.23456789 gives 1.23457 and 1e7 gives 1e+07. The longest results,
    // such as -1.23457e+308, fit easily.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    out += buffer;
}

// The unit is written for zero as well, so a unitless 0 in the source comes back as "0px".
void appendLength(std::string& out, const GradientLength& length) {
    appendNumber(out, length.value);
    out += kUnitNames[length.unit];
}

void appendPositionOffset(std::string& out, const GradientPositionOffset& offset) {
    if (!offset.fromEnd) {
        appendLength(out, offset.offset);
        return;
    }
    GradientLength magnitude = offset.offset;
    // The sign moves into the operator and the magnitude is written positive: 10px from the end
    // gives "calc(100% - 10px)", and -10px gives "calc(100% + 10px)".
    out += magnitude.value < 0 ? "calc(100% + " : "calc(100% - ";
    magnitude.value = std::fabs(magnitude.value);
    appendLength(out, magnitude);
    out += ")";
}

bool isCenter(const GradientPositionOffset& offset) {
    // A far-edge offset of 50% is not recognised here; computePositionOffset first has to turn it
    // into 50% from the near edge.
    return !offset.fromEnd && offset.offset == GradientLength{50, GradientLength::Percent};
}

const char* extentName(Gradient::Extent extent) {
    switch (extent) {
        case Gradient::Extent::ClosestSide:
            return "closest-side";
        case Gradient::Extent::ClosestCorner:
            return "closest-corner";
        case Gradient::Extent::FarthestSide:
            return "farthest-side";
        case Gradient::Extent::FarthestCorner:
            break;
    }
    return "farthest-corner";
}

// The part before the first stop, empty when everything in it is the default.
std::string serializePrelude(const Gradient& g) {
    using D = LinearGradientDirection;
    std::string out;
    if (g.type == Gradient::Type::Linear) {
        const D& d = g.direction;
        if (d.kind == D::Kind::Angle) {
            // 180deg equals the default "to bottom" only in the unprefixed form, so the prefixed
            // form writes its angle in every case. The comparison is exact: an angle converted
            // from radians may print as 180deg and still not be left out.
            if (g.webkitPrefixed || d.angle != 180) {
                appendNumber(out, d.angle);
                out += "deg";
            }
            return out;
        }
        if (!g.webkitPrefixed && d.horizontal == D::Horizontal::None &&
            d.vertical == D::Vertical::Bottom) {
            return out;
        }
        if (!g.webkitPrefixed) out += "to ";
        // Horizontal comes first whatever the source order, so "to top left" is written "to left
        // top".
        if (d.horizontal != D::Horizontal::None) {
            out += d.horizontal == D::Horizontal::Left ? "left" : "right";
            if (d.vertical != D::Vertical::None) out += " ";
        }
        if (d.vertical != D::Vertical::None)
            out += d.vertical == D::Vertical::Top ? "top" : "bottom";
        return out;
    }
    if (g.type == Gradient::Type::Conic) {
        if (g.fromAngle != 0) {
            out += "from ";
            appendNumber(out, g.fromAngle);
            out += "deg";
        }
    } else if (g.hasExplicitSize) {
        // The shape word is left out because the number of radii implies it: one for a circle, two
        // for an ellipse.
        appendLength(out, g.radiusX);
        if (g.shape == Gradient::Shape::Ellipse) {
            out += " ";
            appendLength(out, g.radiusY);
        }
    } else {
        if (g.shape == Gradient::Shape::Circle) out += "circle";
        if (g.extent != Gradient::Extent::FarthestCorner) {
            if (!out.empty()) out += " ";
            out += extentName(g.extent);
        }
    }
    // Radial and conic gradients share this part; linear ones have returned already. If either
    // coordinate is off centre both are written, as in "at 50% 0%".
    if (!isCenter(g.positionX) || !isCenter(g.positionY)) {
        if (!out.empty()) out += " ";
        out += "at ";
        appendPositionOffset(out, g.positionX);
        out += " ";
        appendPositionOffset(out, g.positionY);
    }
    return out;
}

// em and rem to px; other units as they are.
GradientLength computeLength(const GradientLength& length, const GradientLengthBasis& basis) {
    if (length.unit == GradientLength::Em || length.unit == GradientLength::Rem) {
        return absolutize(length, basis);
    }
    return length;
}

// An offset from the right or bottom edge as the equivalent offset from the left or top:
// a percentage, or px still counted from the far edge ("calc(100% - 10px)").
GradientPositionOffset computePositionOffset(const GradientPositionOffset& offset,
                                             const GradientLengthBasis& basis) {
    if (!offset.fromEnd) return {computeLength(offset.offset, basis), false};
    // Here every length unit is resolved, unlike in computeLength: "right 1vw" in an 800px wide
    // viewport becomes 8px from the end.
    GradientLength length = absolutize(offset.offset, basis);
    // Subtracting from 100 may leave the 0 to 100 range, which is kept: "right 150%" becomes -50%.
    if (length.unit == GradientLength::Percent) {
        return {{100 - length.value, GradientLength::Percent}, false};
    }
    // A zero offset from the far edge becomes plain 100%, so that "right 0" is not written as
    // "calc(100% - 0px)".
    if (length.value == 0) return {{100, GradientLength::Percent}, false};
    return {length, true};
}

}  // namespace gradient_parsing

GradientLength absolutize(const GradientLength& length, const GradientLengthBasis& basis) {
    double v = length.value;
    switch (length.unit) {
        // Percentages pass through because the basis holds no size to measure them against, and
        // angles because they are not lengths.
        case GradientLength::Px:
        case GradientLength::Percent:
        case GradientLength::Deg:
            return length;
        case GradientLength::Em:
            return {v * basis.fontSize, GradientLength::Px};
        case GradientLength::Rem:
            return {v * basis.rootFontSize, GradientLength::Px};
        case GradientLength::Vw:
            return {v * basis.viewportWidth / 100, GradientLength::Px};
        case GradientLength::Vh:
            return {v * basis.viewportHeight / 100, GradientLength::Px};
        case GradientLength::Vmin:
            return {v * std::min(basis.viewportWidth, basis.viewportHeight) / 100,
                    GradientLength::Px};
        case GradientLength::Vmax:
            return {v * std::max(basis.viewportWidth, basis.viewportHeight) / 100,
                    GradientLength::Px};
        // CSS Values 4 section 6.2: 1in = 2.54cm = 96px = 72pt = 6pc.
        case GradientLength::Cm:
            return {v * 96 / 2.54, GradientLength::Px};
        case GradientLength::Mm:
            return {v * 96 / 25.4, GradientLength::Px};
        case GradientLength::Q:
            // A q is a quarter of a millimetre, so an inch has 25.4 * 4 = 101.6 of them.
            return {v * 96 / 101.6, GradientLength::Px};
        case GradientLength::In:
            return {v * 96, GradientLength::Px};
        case GradientLength::Pt:
            return {v * 96 / 72, GradientLength::Px};
        case GradientLength::Pc:
            return {v * 16, GradientLength::Px};
    }
    return length;
}

std::optional<Gradient> parseGradient(const ComponentValue& function) {
    using namespace gradient_parsing;
    if (function.kind != ComponentValue::Kind::Function) return std::nullopt;
    std::string name = asciiLower(function.token.value);
    Gradient gradient;
    // `rest` is a view into `name`, so `name` must stay alive and unchanged while prefixes are cut
    // off. The prefixes are tried in this order, which accepts "-webkit-repeating-linear-gradient"
    // and not the reverse.
    std::string_view rest = name;
    if (rest.starts_with("-webkit-")) {
        gradient.webkitPrefixed = true;
        rest.remove_prefix(8);
    }
    if (rest.starts_with("repeating-")) {
        gradient.repeating = true;
        rest.remove_prefix(10);
    }
    if (rest == "linear-gradient") {
        gradient.type = Gradient::Type::Linear;
    } else if (rest == "radial-gradient" && !gradient.webkitPrefixed) {
        gradient.type = Gradient::Type::Radial;
    } else if (rest == "conic-gradient" && !gradient.webkitPrefixed) {
        gradient.type = Gradient::Type::Conic;
    } else {
        return std::nullopt;
    }
    if (gradient.webkitPrefixed) {
        // Has to be set before the prelude is read, because a gradient without one keeps it.
        // Starting at the top is the legacy way to say "to bottom".
        gradient.direction.vertical = LinearGradientDirection::Vertical::Top;
    }

    std::optional<std::vector<Values>> groups = splitAtCommas(function.values);
    if (!groups) return std::nullopt;
    // The first group is a prelude unless it starts with a colour.
    size_t firstStop = 0;
    // The double index is valid because splitAtCommas returns at least one group and no empty
    // ones. The colour read here is just a test; parseStops parses it again when firstStop is 0.
    if (!parseColor(*(*groups)[0][0])) {
        firstStop = 1;
        const Values& prelude = (*groups)[0];
        bool ok = gradient.type == Gradient::Type::Conic    ? parseConicPrelude(prelude, gradient)
                  : gradient.type == Gradient::Type::Radial ? parseRadialPrelude(prelude, gradient)
                  : gradient.webkitPrefixed ? parseWebkitLinearPrelude(prelude, gradient)
                                            : parseLinearPrelude(prelude, gradient);
        if (!ok) return std::nullopt;
    }
    if (!parseStops(*groups, firstStop, !gradient.webkitPrefixed, gradient)) return std::nullopt;
    return gradient;
}

Gradient computeGradient(const Gradient& gradient,
                         const GradientLengthBasis& basis,
                         const Color& currentColor) {
    using namespace gradient_parsing;
    // Works on a copy, so the parsed gradient can be computed again when the font size or colour
    // changes. Direction, shape and angles are carried over as they are.
    Gradient out = gradient;
    out.radiusX = computeLength(gradient.radiusX, basis);
    out.radiusY = computeLength(gradient.radiusY, basis);
    out.positionX = computePositionOffset(gradient.positionX, basis);
    out.positionY = computePositionOffset(gradient.positionY, basis);
    for (GradientStop& stop : out.stops) {
        // Hints have positions too and need the same conversion; their unused colour is left
        // alone.
        if (stop.position) stop.position = computeLength(*stop.position, basis);
        if (!stop.isHint) stop.color = ColorValue{resolve(stop.color, currentColor), false};
    }
    return out;
}

std::string serializeGradient(const Gradient& gradient) {
    using namespace gradient_parsing;
    std::string out;
    if (gradient.webkitPrefixed) out += "-webkit-";
    if (gradient.repeating) out += "repeating-";
    out += gradient.type == Gradient::Type::Linear   ? "linear-gradient("
           : gradient.type == Gradient::Type::Radial ? "radial-gradient("
                                                     : "conic-gradient(";
    std::string prelude = serializePrelude(gradient);
    // With an empty prelude the first stop must not get a comma in front of it.
    bool first = prelude.empty();
    out += prelude;
    for (const GradientStop& stop : gradient.stops) {
        if (!first) out += ", ";
        first = false;
        if (!stop.isHint) {
            // The keyword appears when a gradient is serialised without computeGradient, which
            // replaces it by an actual colour.
            out += stop.color.isCurrentColor ? std::string("currentcolor")
                                             : serializeColor(stop.color.rgba);
            if (stop.position) out += " ";
        }
        if (stop.position) appendLength(out, *stop.position);
    }
    out += ")";
    return out;
}

}  // namespace platform::web::style
