/*
 * Translates between CSS names and the keyword and unit enums, builds value nodes, and writes a
 * value tree back as CSS text. Enum values serve directly as table indexes, so each table must
 * keep its enum's order. The make functions fill a new node and hand it out as a pointer to const.
 * serializeSpecified then walks such a tree recursively, using the name tables and the number and
 * string writers for its leaves.
 */
#include "platform/web/style/StyleValue.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "platform/web/style/Calc.h"

namespace platform::web::style {

namespace style_value_tables {

// The empty first entry takes the slot of Keyword::Invalid. The rest comes from the same macro
// list as the enum, which keeps both in step.
constexpr std::string_view kKeywordNames[] = {"",
#define QEN_CSS_KEYWORD_NAME(id, name) name,
                                              QEN_CSS_KEYWORDS(QEN_CSS_KEYWORD_NAME)
#undef QEN_CSS_KEYWORD_NAME
};

// Factors follow from 1in = 96px = 2.54cm = 72pt: a cm is 96 / 2.54, about 37.8px, and a pt is 96
// / 72, about 1.33px.
struct UnitRow {
    std::string_view name;
    double factor;  // to px, deg or s; 0 for relative units
};

// In Unit's order.
constexpr UnitRow kUnits[] = {
    {"", 1},           {"%", 0},          {"px", 1},          {"em", 0},           {"rem", 0},
    {"ex", 0},         {"ch", 0},         {"vw", 0},          {"vh", 0},           {"vmin", 0},
    {"vmax", 0},       {"vi", 0},         {"vb", 0},          {"svw", 0},          {"svh", 0},
    {"svi", 0},        {"svb", 0},        {"svmin", 0},       {"svmax", 0},        {"lvw", 0},
    {"lvh", 0},        {"lvi", 0},        {"lvb", 0},         {"lvmin", 0},        {"lvmax", 0},
    {"dvw", 0},        {"dvh", 0},        {"dvi", 0},         {"dvb", 0},          {"dvmin", 0},
    {"dvmax", 0},      {"cm", 96 / 2.54}, {"mm", 9.6 / 2.54}, {"q", 2.4 / 2.54},   {"in", 96},
    {"pt", 96.0 / 72}, {"pc", 16},        {"deg", 1},         {"rad", 180 / M_PI}, {"grad", 0.9},
    {"turn", 360},     {"s", 1},          {"ms", 0.001},
};

// Catches a missing row but not two swapped ones, and works only while Ms is the last unit.
static_assert(std::size(kUnits) == size_t(Unit::Ms) + 1, "a row for every unit");

}  // namespace style_value_tables

Keyword keywordFromName(std::string_view name) {
    // Built once, on the first call, and never freed, so it stays usable while static objects are
    // destroyed. The keys are views of string literals and need no copies. The loop starts at 1 to
    // keep the empty name out.
    static const auto* map = [] {
        auto* m = new std::unordered_map<std::string_view, Keyword>();
        for (size_t i = 1; i < std::size(style_value_tables::kKeywordNames); ++i) {
            m->emplace(style_value_tables::kKeywordNames[i], Keyword(i));
        }
        return m;
    }();
    // The limit matches the buffer below, so a keyword longer than 32 characters could be added to
    // the list but never found here.
    if (name.empty() || name.size() > 32) return Keyword::Invalid;
    char lower[32];
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    auto it = map->find(std::string_view(lower, name.size()));
    return it == map->end() ? Keyword::Invalid : it->second;
}

// The index is not checked, so the argument must be a real enumerator; Invalid gives an empty
// name.
std::string_view keywordName(Keyword keyword) {
    return style_value_tables::kKeywordNames[size_t(keyword)];
}

std::optional<Unit> unitFromName(std::string_view name) {
    // Skips Number and Percent, whose names are not dimension units, so an empty name gives
    // nullopt.
    for (size_t i = 2; i < std::size(style_value_tables::kUnits); ++i) {
        if (equalsIgnoringASCIICase(name, style_value_tables::kUnits[i].name)) return Unit(i);
    }
    return std::nullopt;
}

std::string_view unitName(Unit unit) {
    return style_value_tables::kUnits[size_t(unit)].name;
}

// The range tests here and below rely on each kind of unit being contiguous in the enum. A new
// length has to go between Px and Pc.
bool isLengthUnit(Unit unit) {
    return unit >= Unit::Px && unit <= Unit::Pc;
}

bool isAngleUnit(Unit unit) {
    return unit >= Unit::Deg && unit <= Unit::Turn;
}

bool isTimeUnit(Unit unit) {
    return unit == Unit::S || unit == Unit::Ms;
}

// A result of 0 means the unit can't be converted without context, so it must not be used as a
// multiplier or divisor. Percent gives 0 as well, and Number gives 1.
double canonicalUnitFactor(Unit unit) {
    return style_value_tables::kUnits[size_t(unit)].factor;
}

StyleValuePtr StyleValue::makeKeyword(Keyword keyword) {
    auto v = std::make_shared<StyleValue>();
    v->type = Type::Keyword;
    v->keyword = keyword;
    return v;
}

StyleValuePtr StyleValue::makeNumeric(double number, Unit unit) {
    auto v = std::make_shared<StyleValue>();
    v->type = Type::Numeric;
    v->number = number;
    v->unit = unit;
    return v;
}

StyleValuePtr StyleValue::makeCSSWide(Type type, bool implicit) {
    auto v = std::make_shared<StyleValue>();
    v->type = type;
    v->implicit = implicit;
    return v;
}

StyleValuePtr StyleValue::makeList(std::vector<StyleValuePtr> items, char separator) {
    auto v = std::make_shared<StyleValue>();
    v->type = Type::List;
    v->items = std::move(items);
    v->separator = separator;
    return v;
}

std::string formatCSSNumber(double value) {
    if (!std::isfinite(value)) {
        // CSS text has no plain number for these: NaN becomes 0, and an infinity becomes the
        // largest float with its sign kept, written as 3.40282e+38.
        value = std::isnan(value) ? 0 : std::copysign(std::numeric_limits<float>::max(), value);
    }
    char buffer[32];
    // Six significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3, and 1234567
    // as 1.23457e+06.
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    std::string out(buffer);
    if (out == "-0") return "0";
    return out;
}

std::string quoteCSSString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u == 0) {
            // A NUL can't be escaped in CSS, so the UTF-8 bytes of U+FFFD replace it.
            out += "\xEF\xBF\xBD";
        } else if (u < 0x20 || u == 0x7F) {
            // Control characters become hex escapes without a leading zero: a newline is written
            // as \a and a space. That space ends the escape; without it, a following character
            // such as b would be read as another hex digit.
            static const char kHex[] = "0123456789abcdef";
            out += '\\';
            if (u >= 16) out += kHex[u >> 4];
            out += kHex[u & 15];
            out += ' ';
        } else {
            // Bytes from 0x80 up also get here and are copied unchanged, which keeps UTF-8
            // sequences whole.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
    return out + "\"";
}

std::string serializeSpecified(const StyleValue& value) {
    using Type = StyleValue::Type;
    // Has to precede the switch, because the typed fields hold the result after env() was
    // substituted, not the text as written.
    if (value.writtenWithEnv) return serialize(value.raw);
    switch (value.type) {
        case Type::Inherit:
            return "inherit";
        case Type::Initial:
            return "initial";
        case Type::Unset:
            return "unset";
        case Type::Pending:
            return serialize(value.raw);
        case Type::Keyword:
            return std::string(keywordName(value.keyword));
        case Type::CustomIdent:
            return value.text;
        case Type::String:
            return quoteCSSString(value.text);
        case Type::Url:
            return "url(" + quoteCSSString(value.text) + ")";
        case Type::Numeric:
            // Number has an empty unit name, so 5 stays 5, while 50 in Percent becomes 50%.
            return formatCSSNumber(value.number) + std::string(unitName(value.unit));
        case Type::Calc:
            return value.calc ? serializeCalc(*value.calc) : "";
        case Type::Color:
            // A named colour keeps its name; the channels are written only when no text was
            // stored.
            if (!value.text.empty()) return value.text;
            return value.color.isCurrentColor ? "currentcolor" : serializeColor(value.color.rgba);
        case Type::Gradient:
            return serialize(value.raw);
        case Type::Function: {
            std::string out = value.text + "(";
            for (size_t i = 0; i < value.items.size(); ++i) {
                if (i) out += ", ";
                // Items are dereferenced unchecked, here and for lists, so a tree must not contain
                // null entries.
                out += serializeSpecified(*value.items[i]);
            }
            return out + ")";
        }
        case Type::List: {
            std::string out;
            // A slash gets a space on both sides and a comma only one after it; any other
            // separator is written as a single space.
            const char* sep = value.separator == ',' ? ", " : value.separator == '/' ? " / " : " ";
            for (size_t i = 0; i < value.items.size(); ++i) {
                if (i) out += sep;
                out += serializeSpecified(*value.items[i]);
            }
            return out;
        }
    }
    return "";
}

}  // namespace platform::web::style
