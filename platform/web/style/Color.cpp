/*
 * Turns a CSS component value into a colour and writes colours back as text. parseColor picks the
 * path by token kind: names are looked up in a sorted table, hashes are read as hex digits, and
 * functions have their arguments split into three channels and an optional alpha before conversion
 * to 8-bit channels. Numeric arguments go through parseNumeric, which calls the calc() parser and
 * is called by it, with a depth count passed along to bound the recursion. Failure at any stage is
 * an empty optional, which parseColor hands to its caller. The current colour is kept as a flag
 * until resolve() is given an actual colour.
 */
#include "platform/web/style/Color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace platform::web::style {

namespace color_parsing {

// The colour is packed as 0xRRGGBB, with red in the top byte; namedColor unpacks it by shifting.
struct NamedColorEntry {
    std::string_view name;
    uint32_t rgb;
};

// CSS Color 4 section 6.1, sorted by name for binary search.
constexpr std::array<NamedColorEntry, 148> kNamedColors = {{
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
}};

// The strict comparison refuses duplicates as well as wrong order.
constexpr bool namedColorsSorted() {
    for (size_t i = 1; i < kNamedColors.size(); ++i) {
        if (!(kNamedColors[i - 1].name < kNamedColors[i].name)) return false;
    }
    return true;
}
// The binary search in namedColor relies on this order, so an entry added in the wrong place stops
// the build instead of making lookups miss.
static_assert(namedColorsSorted());

// A numeric argument of a colour function: its value and what kind of value it is. Angles
// are held in degrees.
struct ColorNumeric {
    // None stands for the keyword "none" and is stored with value 0, so code that reads just the
    // value treats it as zero.
    enum class Type : uint8_t { Number, Percentage, Angle, None };
    Type type = Type::Number;
    double value = 0;
};

// Units match in any ASCII case: 100grad and 0.25turn both give 90. Another unit, such as px,
// gives nothing, which is how lengths are kept out of colour functions.
std::optional<double> angleUnitToDegrees(double number, std::string_view unit) {
    if (equalsIgnoringASCIICase(unit, "deg")) return number;
    if (equalsIgnoringASCIICase(unit, "rad")) return number * (180 / std::numbers::pi);
    if (equalsIgnoringASCIICase(unit, "grad")) return number / 400 * 360;
    if (equalsIgnoringASCIICase(unit, "turn")) return number * 360;
    return std::nullopt;
}

// The arguments of a function or block with whitespace tokens dropped.
std::vector<const ComponentValue*> significantValues(const ComponentValues& values) {
    // The pointers refer to elements of `values`, so that list must outlive the result and stay
    // unmodified.
    std::vector<const ComponentValue*> out;
    for (const ComponentValue& v : values) {
        if (!v.isToken(Token::Type::Whitespace)) out.push_back(&v);
    }
    return out;
}

// Declared ahead because the calc parser and parseNumeric call each other.
std::optional<ColorNumeric> parseNumeric(const ComponentValue& value, int depth);

// calc() as CSS Values 4 section 10 defines it, for the types colour functions take: numbers,
// percentages and angles. A calc-sum of calc-products of values, parenthesised sums and
// nested calc(); "+" and "-" need whitespace on both sides.
class ColorCalcParser {
  public:
    // Holds a reference to the list, not a copy, so the list must outlive the parser. `depth` is
    // the nesting level already reached.
    ColorCalcParser(const ComponentValues& values, int depth) : values_(values), depth_(depth) {}

    // Succeeds only if the sum uses up the whole list. In "1 2" the sum ends after the 1, the 2 is
    // left over, and the expression is refused; an empty list fails in parseValue.
    std::optional<ColorNumeric> parse() {
        skipWhitespace();
        std::optional<ColorNumeric> result = parseSum();
        skipWhitespace();
        if (!result || pos_ != values_.size()) return std::nullopt;
        // CSS Values 4 section 10.9: a NaN result is zero; infinities are clamped later.
        if (std::isnan(result->value)) result->value = 0;
        return result;
    }

  private:
    void skipWhitespace() {
        while (pos_ < values_.size() && values_[pos_].isToken(Token::Type::Whitespace))
            ++pos_;
    }

    // Adds products from left to right, so 10 - 2 - 3 is 5. When no operator follows, the position
    // goes back to just after the last product, and parse() decides whether what remains is
    // acceptable.
    std::optional<ColorNumeric> parseSum() {
        std::optional<ColorNumeric> left = parseProduct();
        while (left) {
            size_t save = pos_;
            // An operator with no whitespace before it ends the sum here; parse() then finds it
            // unread and refuses the expression.
            if (pos_ >= values_.size() || !values_[pos_].isToken(Token::Type::Whitespace)) break;
            skipWhitespace();
            if (pos_ >= values_.size()) {
                pos_ = save;
                break;
            }
            const ComponentValue& op = values_[pos_];
            bool plus = op.isToken(Token::Type::Delim) && op.token.isDelim('+');
            bool minus = op.isToken(Token::Type::Delim) && op.token.isDelim('-');
            if (!plus && !minus) {
                pos_ = save;
                break;
            }
            ++pos_;
            // By now the operator has been read, so missing whitespace after it is an error and
            // not the end of the sum.
            if (pos_ >= values_.size() || !values_[pos_].isToken(Token::Type::Whitespace)) {
                return std::nullopt;
            }
            skipWhitespace();
            std::optional<ColorNumeric> right = parseProduct();
            // Both sides must be of one type: 10% + 5 is refused. Angles are already in degrees,
            // so 1turn + 90deg adds up to 450.
            if (!right || right->type != left->type) return std::nullopt;
            left->value = plus ? left->value + right->value : left->value - right->value;
        }
        return left;
    }

    // Binds tighter than parseSum, which calls it for each operand, and also works from left to
    // right. Whitespace around "*" and "/" is optional, so it is skipped without being required.
    std::optional<ColorNumeric> parseProduct() {
        std::optional<ColorNumeric> left = parseValue();
        while (left) {
            size_t save = pos_;
            skipWhitespace();
            if (pos_ >= values_.size()) {
                // Gives back the skipped whitespace, because parseSum needs to see it before a "+"
                // or "-".
                pos_ = save;
                break;
            }
            const ComponentValue& op = values_[pos_];
            bool times = op.isToken(Token::Type::Delim) && op.token.isDelim('*');
            bool divide = op.isToken(Token::Type::Delim) && op.token.isDelim('/');
            if (!times && !divide) {
                pos_ = save;
                break;
            }
            ++pos_;
            skipWhitespace();
            std::optional<ColorNumeric> right = parseValue();
            if (!right) return std::nullopt;
            using Type = ColorNumeric::Type;
            if (times) {
                // At least one factor must be a plain number, and the result takes the type of the
                // other: 10 * 2% is 20%, while 2% * 2% is refused.
                if (left->type == Type::Number) {
                    left->type = right->type;
                } else if (right->type != Type::Number) {
                    return std::nullopt;
                }
                left->value *= right->value;
            } else {
                // The divisor must be a plain number, so the type on the left is kept. Zero is not
                // refused: in IEEE arithmetic 1 / 0 is infinity, which is passed on, and 0 / 0 is
                // NaN, which parse() turns into 0.
                if (right->type != Type::Number) return std::nullopt;
                left->value /= right->value;
            }
        }
        return left;
    }

    std::optional<ColorNumeric> parseValue() {
        if (pos_ >= values_.size()) return std::nullopt;
        const ComponentValue& v = values_[pos_++];
        // A parenthesised sum gets a parser of its own with a fresh position, and must be used up
        // completely inside its block.
        if (v.isBlock(Token::Type::OpenParen)) {
            // Parentheses and nested calc() both add one to the depth, so deeply nested input is
            // refused before it can exhaust the stack.
            if (depth_ >= kMaxColorCalcDepth) return std::nullopt;
            return ColorCalcParser(v.values, depth_ + 1).parse();
        }
        std::optional<ColorNumeric> n = parseNumeric(v, depth_ + 1);
        // parseNumeric accepts "none" as a whole argument, but the keyword has no place inside a
        // calculation.
        if (n && n->type == ColorNumeric::Type::None) return std::nullopt;
        return n;
    }

    const ComponentValues& values_;
    int depth_;
    size_t pos_ = 0;
};

// A number, percentage, angle, "none" or calc() of the first three.
std::optional<ColorNumeric> parseNumeric(const ComponentValue& value, int depth) {
    using Type = ColorNumeric::Type;
    if (value.kind == ComponentValue::Kind::Token) {
        const Token& t = value.token;
        std::optional<ColorNumeric> out;
        switch (t.type) {
            case Token::Type::Number:
                out = ColorNumeric{Type::Number, t.number};
                break;
            case Token::Type::Percentage:
                out = ColorNumeric{Type::Percentage, t.number};
                break;
            case Token::Type::Dimension:
                // A dimension that is not an angle leaves `out` empty and so is refused.
                if (std::optional<double> deg = angleUnitToDegrees(t.number, t.unit)) {
                    out = ColorNumeric{Type::Angle, *deg};
                }
                break;
            case Token::Type::Ident:
                if (t.isIdent("none")) out = ColorNumeric{Type::None, 0};
                break;
            default:
                break;
        }
        // Together with the NaN check in parse(), this keeps NaN out of the byte conversions,
        // where std::clamp would let it through and the cast to an integer would be undefined.
        if (out && std::isnan(out->value)) return std::nullopt;
        return out;
    }
    // Past the depth limit a calc() is treated like any other unsupported value.
    if (value.isFunction("calc") && depth < kMaxColorCalcDepth) {
        return ColorCalcParser(value.values, depth).parse();
    }
    return std::nullopt;
}

// A colour function's arguments: the three channel values and the alpha, if given.
struct ColorArguments {
    std::array<ColorNumeric, 3> channels;
    std::optional<ColorNumeric> alpha;
    bool legacy = false;  // the comma-separated form
};

// Splits the arguments into the legacy form "a, b, c[, alpha]" (each one value) or the modern
// form "a b c[ / alpha]".
std::optional<ColorArguments> splitColorArguments(const ComponentValues& args) {
    std::vector<const ComponentValue*> values = significantValues(args);
    // A single comma anywhere selects the legacy form, so "1, 2 3" is checked against the comma
    // rules and refused, not read as modern syntax.
    bool legacy = std::any_of(values.begin(), values.end(), [](const ComponentValue* v) {
        return v->isToken(Token::Type::Comma);
    });
    ColorArguments out;
    out.legacy = legacy;
    std::vector<const ComponentValue*> items;
    const ComponentValue* alpha = nullptr;
    if (legacy) {
        // value (, value)*: commas at odd positions only.
        if (values.size() % 2 == 0) return std::nullopt;
        // Three channels give five values counting commas, and four items give seven. A leading,
        // doubled or missing comma puts something at the wrong parity and fails.
        for (size_t i = 0; i < values.size(); ++i) {
            bool comma = values[i]->isToken(Token::Type::Comma);
            if (comma != (i % 2 == 1)) return std::nullopt;
            if (!comma) items.push_back(values[i]);
        }
        // The fourth item is the alpha. With five or more nothing is removed, and the count check
        // below refuses the list.
        if (items.size() == 4) {
            alpha = items[3];
            items.pop_back();
        }
    } else {
        // With whitespace gone, "a b c / alpha" is exactly five values with the slash at index 3.
        // Other lengths pass through unchanged, so "1 2 3 4" fails the count check.
        if (values.size() == 5 && values[3]->isToken(Token::Type::Delim) &&
            values[3]->token.isDelim('/')) {
            alpha = values[4];
            values.resize(3);
        }
        items = values;
    }
    if (items.size() != 3) return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
        std::optional<ColorNumeric> n = parseNumeric(*items[i], 0);
        if (!n || (legacy && n->type == ColorNumeric::Type::None)) return std::nullopt;
        out.channels[i] = *n;
    }
    if (alpha) {
        std::optional<ColorNumeric> n = parseNumeric(*alpha, 0);
        // An angle makes no sense as an alpha. "none" is let through for the modern form and
        // refused for the legacy form just below.
        if (!n || n->type == ColorNumeric::Type::Angle) return std::nullopt;
        if (legacy && n->type == ColorNumeric::Type::None) return std::nullopt;
        out.alpha = n;
    }
    return out;
}

// Out-of-range values, infinities included, are clamped before the cast, which would be undefined
// for them. Halves round up: 127.5 becomes 128. The argument must not be NaN.
uint8_t roundChannel(double value) {
    return static_cast<uint8_t>(std::round(std::clamp(value, 0.0, 255.0)));
}

// A channel given as a fraction (0..1) as a byte. Browsers hold the channel scaled to 0..255
// in single precision before rounding, so a value a hair under a half (hwb(0 40% 10%):
// 0.9 * 255) rounds up; doing the same keeps percentages, hsl() and hwb() equal to theirs.
uint8_t unitChannelToByte(double channel) {
    return roundChannel(static_cast<float>(std::clamp(channel * 255, 0.0, 255.0)));
}

Color colorFromUnitRGB(const std::array<double, 3>& rgb, uint8_t alpha) {
    return Color::fromRGBA8(unitChannelToByte(rgb[0]), unitChannelToByte(rgb[1]),
                            unitChannelToByte(rgb[2]), alpha);
}

// An <alpha-value> (a number 0..1 or a percentage) as 8 bits; "none" is 0.
uint8_t alphaToByte(const std::optional<ColorNumeric>& alpha) {
    // An omitted alpha means fully opaque.
    if (!alpha) return 255;
    double a = alpha->value;
    // Percentages become fractions first: 50% is 0.5, scaled to 127.5 and stored as 128.
    if (alpha->type == ColorNumeric::Type::Percentage) a /= 100;
    if (alpha->type == ColorNumeric::Type::None) a = 0;
    return unitChannelToByte(std::clamp(a, 0.0, 1.0));
}

// rgb() and rgba(), CSS Color 4 section 5.1: numbers 0..255 or percentages; the legacy form
// does not mix the two.
std::optional<Color> parseRGBFunction(const ComponentValues& args) {
    std::optional<ColorArguments> parsed = splitColorArguments(args);
    if (!parsed) return std::nullopt;
    using Type = ColorNumeric::Type;
    std::array<uint8_t, 3> channels{};
    for (size_t i = 0; i < 3; ++i) {
        const ColorNumeric& c = parsed->channels[i];
        if (c.type == Type::Angle) return std::nullopt;
        // Comparing with the first channel is enough to make all three agree. In the modern form
        // numbers, percentages and "none" may be mixed.
        if (parsed->legacy && c.type != parsed->channels[0].type) return std::nullopt;
        // "none" takes the number branch with its stored 0. A percentage is scaled, so 100% is
        // 255, while a number is already on the byte scale.
        channels[i] =
            c.type == Type::Percentage ? unitChannelToByte(c.value / 100) : roundChannel(c.value);
    }
    return Color::fromRGBA8(channels[0], channels[1], channels[2], alphaToByte(parsed->alpha));
}

// A hue (a number of degrees or an angle), saturation, lightness, whiteness or blackness
// read from the arguments of hsl() or hwb(). The legacy form takes only percentages after
// the hue.
bool readHueAndPercentages(const ColorArguments& args, double& hue, double& p1, double& p2) {
    using Type = ColorNumeric::Type;
    const ColorNumeric& h = args.channels[0];
    // A hue may be a number, an angle or "none", the last counting as 0 degrees.
    if (h.type == Type::Percentage) return false;
    hue = h.value;
    // Channels 1 and 2 go to p1 and p2 as fractions from 0 to 1. In the modern form a bare 50
    // means the same as 50%. On a false return the outputs may be partly written and must not be
    // used.
    double* outs[2] = {&p1, &p2};
    for (size_t i = 1; i < 3; ++i) {
        const ColorNumeric& c = args.channels[i];
        if (c.type == Type::Angle) return false;
        if (args.legacy && c.type != Type::Percentage) return false;
        *outs[i - 1] = std::clamp(c.value, 0.0, 100.0) / 100;
    }
    // Must come before fmod, which gives NaN for an infinite hue such as one from calc(1 / 0).
    if (!std::isfinite(hue)) hue = 0;
    hue = std::fmod(hue, 360);
    // fmod keeps the sign of its first argument, so -30 stays -30 and becomes 330 here; 750 has
    // already become 30.
    if (hue < 0) hue += 360;
    return true;
}

// CSS Color 4 section 7.1: HSL to sRGB, each channel 0..1.
std::array<double, 3> hslToRGB(double hue, double saturation, double lightness) {
    // One formula serves the three channels, with n shifting the position on a hue circle of
    // twelve steps. For hue 120, saturation 1 and lightness 0.5, k is 4 for red, 0 for green and 8
    // for blue, which gives 0, 1 and 0.
    auto channel = [&](double n) {
        double k = std::fmod(n + hue / 30, 12);
        // The largest swing away from the lightness that keeps the channel within 0 and 1; at
        // lightness 0 or 1 it is zero, so hue and saturation have no effect there.
        double a = saturation * std::min(lightness, 1 - lightness);
        return lightness - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    return {channel(0), channel(8), channel(4)};
}

std::optional<Color> parseHSLFunction(const ComponentValues& args) {
    std::optional<ColorArguments> parsed = splitColorArguments(args);
    double hue = 0, saturation = 0, lightness = 0;
    // Testing `parsed` first matters, since the second operand dereferences it.
    if (!parsed || !readHueAndPercentages(*parsed, hue, saturation, lightness)) {
        return std::nullopt;
    }
    return colorFromUnitRGB(hslToRGB(hue, saturation, lightness), alphaToByte(parsed->alpha));
}

// hwb(), CSS Color 4 section 8: modern syntax only.
std::optional<Color> parseHWBFunction(const ComponentValues& args) {
    std::optional<ColorArguments> parsed = splitColorArguments(args);
    double hue = 0, white = 0, black = 0;
    if (!parsed || parsed->legacy || !readHueAndPercentages(*parsed, hue, white, black)) {
        return std::nullopt;
    }
    std::array<double, 3> rgb;
    // When white and black fill the whole mix no hue is left, and their ratio sets the gray: 60%
    // and 60% give 0.5. The sum is at least 1 here, so the division is well defined.
    if (white + black >= 1) {
        double gray = white / (white + black);
        rgb = {gray, gray, gray};
    } else {
        // Starts from the pure hue, shrinks it to the share left by white and black, then lifts it
        // by white. For hwb(0 40% 10%) red is 1 * 0.5 + 0.4 = 0.9, and green and blue are 0.4.
        rgb = hslToRGB(hue, 1, 0.5);
        for (double& c : rgb)
            c = c * (1 - white - black) + white;
    }
    return colorFromUnitRGB(rgb, alphaToByte(parsed->alpha));
}

// Returns -1 for a character that is not a hex digit; callers must test for it before using the
// value.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// CSS Color 4 section 5.2: 3, 4, 6 or 8 hex digits.
std::optional<Color> parseHexColor(std::string_view digits) {
    // Expects the digits without the leading "#", which would be refused as a non-digit.
    size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    // Signed ints, so that the -1 from hexDigitValue can be recognised.
    std::array<int, 8> d{};
    for (size_t i = 0; i < n; ++i) {
        d[i] = hexDigitValue(digits[i]);
        if (d[i] < 0) return std::nullopt;
    }
    // The preset 255 stays in place for 3 and 6 digits, which carry no alpha.
    std::array<uint8_t, 4> c = {0, 0, 0, 255};
    if (n <= 4) {
        // Multiplying by 17 repeats the digit: 8 becomes 136, which is 0x88, and f becomes 255.
        for (size_t i = 0; i < n; ++i)
            c[i] = static_cast<uint8_t>(d[i] * 17);
    } else {
        // Two digits make a byte, high digit first: "a5" is 10 * 16 + 5 = 165.
        for (size_t i = 0; i < n / 2; ++i)
            c[i] = static_cast<uint8_t>(d[2 * i] * 16 + d[2 * i + 1]);
    }
    return Color::fromRGBA8(c[0], c[1], c[2], c[3]);
}

}  // namespace color_parsing

uint8_t Color::alpha8() const {
    // Clamping comes first because `a` is a double that may lie outside 0 to 1, and the cast needs
    // a value that fits a byte.
    return static_cast<uint8_t>(std::round(std::clamp(a, 0.0, 1.0) * 255));
}

Color Color::fromRGBA8(uint8_t r, uint8_t g, uint8_t b, uint8_t alpha) {
    // Alpha is stored as a fraction, and alpha8() rounds it back to the same byte.
    return {r, g, b, alpha / 255.0};
}

std::optional<Color> namedColor(std::string_view name) {
    using color_parsing::kNamedColors;
    // The longest entry, "lightgoldenrodyellow", has exactly 20 characters, so a longer name added
    // to the table needs a higher limit. The test also avoids copying long identifiers.
    if (name.size() > 20) return std::nullopt;  // longer than any name
    std::string lower = asciiLower(name);
    // Handled apart from the table, whose entries hold no alpha and come out opaque.
    if (lower == "transparent") return Color::transparent();
    auto it = std::lower_bound(kNamedColors.begin(), kNamedColors.end(), lower,
                               [](const auto& e, const std::string& n) { return e.name < n; });
    // lower_bound gives the first entry not less than the name, which for an unknown name is a
    // neighbour or the end, so equality has to be checked.
    if (it == kNamedColors.end() || it->name != lower) return std::nullopt;
    // The casts keep the low byte of each shift: 0xff6347 gives 0xff, 0x63 and 0x47.
    return Color{static_cast<uint8_t>(it->rgb >> 16), static_cast<uint8_t>(it->rgb >> 8),
                 static_cast<uint8_t>(it->rgb), 1};
}

std::optional<ColorValue> parseColor(const ComponentValue& value) {
    using namespace color_parsing;
    std::optional<Color> color;
    if (value.isToken(Token::Type::Ident)) {
        // Returns at once with a placeholder colour and the flag set, as the real colour is not
        // known while parsing; resolve() supplies it.
        if (value.token.isIdent("currentcolor")) return ColorValue{Color{}, true};
        color = namedColor(value.token.value);
    } else if (value.isToken(Token::Type::Hash)) {
        color = parseHexColor(value.token.value);
    } else if (value.kind == ComponentValue::Kind::Function) {
        if (value.isFunction("rgb") || value.isFunction("rgba")) {
            color = parseRGBFunction(value.values);
        } else if (value.isFunction("hsl") || value.isFunction("hsla")) {
            color = parseHSLFunction(value.values);
        } else if (value.isFunction("hwb")) {
            color = parseHWBFunction(value.values);
        }
    }
    // Unknown names, unsupported functions and other kinds of value all arrive here with `color`
    // still empty.
    if (!color) return std::nullopt;
    return ColorValue{*color, false};
}

std::string serializeColor(const Color& color) {
    char buffer[64];
    uint8_t alpha = color.alpha8();
    // The test is on the rounded byte, so an alpha of 0.999 counts as opaque and is written in the
    // rgb() form.
    if (alpha == 255) {
        std::snprintf(buffer, sizeof buffer, "rgb(%d, %d, %d)", color.r, color.g, color.b);
        return buffer;
    }
    // Two decimals if they read back as the same 8-bit alpha, else three; trailing zeros off.
    double rounded = std::round(alpha / 255.0 * 100) / 100;
    // Alpha 128 rounds to 0.50, which reads back as 128, so two decimals do. Alpha 127 also rounds
    // to 0.50, which does not read back as 127, so it is written as 0.498.
    int decimals = std::round(rounded * 255) == alpha ? 2 : 3;
    char alphaText[16];
    std::snprintf(alphaText, sizeof alphaText, "%.*f", decimals, alpha / 255.0);
    std::string a = alphaText;
    // The text contains a point, so the loop stops there at the latest: "0.50" becomes "0.5", and
    // "0.00" becomes "0.", which then loses its point.
    while (a.back() == '0')
        a.pop_back();
    if (a.back() == '.') a.pop_back();
    std::snprintf(buffer, sizeof buffer, "rgba(%d, %d, %d, %s)", color.r, color.g, color.b,
                  a.c_str());
    return buffer;
}

Color resolve(const ColorValue& value, const Color& currentColor) {
    return value.isCurrentColor ? currentColor : value.rgba;
}

namespace color_internal {

std::optional<double> parseAngleDegrees(const ComponentValue& value, bool allowUnitlessZero) {
    // Applies to a literal 0 token. A calc() that yields a plain 0 takes the branch below and is
    // refused there for not being an angle.
    if (allowUnitlessZero && value.isToken(Token::Type::Number) && value.token.number == 0) {
        return 0.0;
    }
    if (value.isToken(Token::Type::Dimension) || value.isFunction("calc")) {
        std::optional<color_parsing::ColorNumeric> n = color_parsing::parseNumeric(value, 0);
        // An infinite angle is refused here, whereas readHueAndPercentages turns an infinite hue
        // into 0.
        if (n && n->type == color_parsing::ColorNumeric::Type::Angle && std::isfinite(n->value)) {
            return n->value;
        }
    }
    return std::nullopt;
}

}  // namespace color_internal

}  // namespace platform::web::style
