/*
 * Turns the component values of one declaration into typed style values, one per longhand it sets.
 * parseDeclaration is the way in: it deals with env(), var() and the CSS-wide keywords first, then
 * sends a longhand through parseLonghand and consumeItem, which follow the row for that property
 * in kGrammars, and a shorthand through parseShorthand. The small consume functions take one
 * component from a ValueStream, or return null and leave it where it was. The custom parsers build
 * on them and may stop with input left over, which the callers refuse by testing atEnd().
 */
#include "platform/web/style/ValueParser.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/web/style/Calc.h"
#include "platform/web/style/Gradient.h"
#include "platform/web/style/GridValues.h"
#include "platform/web/style/Parser.h"
#include "platform/web/style/PathData.h"
#include "platform/web/style/ValueParsing.h"

namespace platform::web::style {

namespace value_parsing {

// Returns a value that can still be written to, so that a parser can fill in the fields that go
// with the type before handing it on as a StyleValuePtr. After that it may be shared by several
// longhands and must not be changed.
MutableValue make(Type type) {
    auto v = std::make_shared<StyleValue>();
    v->type = type;
    return v;
}

// The name goes in text and the arguments in items. parseFilter and parseClipPath lower-case the
// name before they call this, so BLUR(2px) is stored as blur.
StyleValuePtr makeFunction(std::string name, std::vector<StyleValuePtr> args) {
    auto v = make(Type::Function);
    v->text = std::move(name);
    v->items = std::move(args);
    return v;
}

// Accepts null, so the result of peek() at the end of a stream can be passed without a test.
// Invalid stands both for "not an identifier" and for an identifier that is no known keyword.
Keyword identKeyword(const ComponentValue* v) {
    if (!v || !v->isToken(Token::Type::Ident)) return Keyword::Invalid;
    return keywordFromName(v->token.value);
}

// The names a custom identifier may not take. "default" is reserved by CSS although cssWideKeyword
// gives it no meaning, so this list is wider than the one there.
bool isCSSWideName(std::string_view name) {
    for (auto k : {"inherit", "initial", "unset", "revert", "revert-layer", "default"}) {
        if (equalsIgnoringASCIICase(name, k)) return true;
    }
    return false;
}

// CSS Syntax 3's "would start an identifier" and name code points, on UTF-8 bytes.
bool isValidIdentifier(std::string_view text) {
    // The parameter is an unsigned char on purpose: where char is signed, a UTF-8 byte such as
    // 0xC3 would be negative and fail the c >= 0x80 test. Every byte of a non-ASCII character
    // passes, so no decoding is needed.
    auto start = [](unsigned char c) {
        return c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    auto name = [&](unsigned char c) { return start(c) || c == '-' || (c >= '0' && c <= '9'); };
    if (text.empty()) return false;
    size_t i = 0;
    // A leading hyphen needs a name-start character or a second hyphen after it: "-a" and "--"
    // pass, "-" and "-5" do not. The first two bytes are then settled and the loop goes on from
    // the third.
    if (text[0] == '-') {
        if (text.size() < 2 || !(start(text[1]) || text[1] == '-')) return false;
        i = 2;
    } else if (!start(text[0])) {
        return false;
    }
    // Escapes are not understood here, so a backslash makes the text invalid. The text is expected
    // to be the identifier's value, not its source spelling.
    for (; i < text.size(); ++i) {
        if (!name(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Compares the bare name without regard to ASCII case. It cannot tell a quoted "serif", which
// names a real font family in CSS, from the generic keyword, so the caller has to make that
// distinction.
bool isGenericFamily(std::string_view name) {
    for (auto g :
         {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "math", "emoji",
          "fangsong", "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded", "-webkit-body"}) {
        if (equalsIgnoringASCIICase(name, g)) return true;
    }
    return false;
}

// ---- Single components.

StyleValuePtr consumeKeyword(ValueStream& s, std::initializer_list<Keyword> allowed) {
    // The keyword is looked at before it is taken, so a mismatch leaves the stream unmoved and the
    // caller can try another form at the same place.
    Keyword k = identKeyword(s.peek());
    if (k == Keyword::Invalid || std::find(allowed.begin(), allowed.end(), k) == allowed.end()) {
        return nullptr;
    }
    s.next();
    return StyleValue::makeKeyword(k);
}

// Translates the grammar's type flags into the ones parseCalc takes. Integers and numbers both
// become kCalcNumber, and kNonNegative has no counterpart, so the sign of a calculation is not
// part of what is asked of parseCalc.
uint8_t calcTypesFor(uint16_t types) {
    uint8_t mask = 0;
    if (types & kLength) mask |= kCalcLength;
    if (types & kPercent) mask |= kCalcPercent;
    if (types & (kNumber | kInteger)) mask |= kCalcNumber;
    if (types & kTime) mask |= kCalcTime;
    if (types & kAngle) mask |= kCalcAngle;
    return mask;
}

// A number, percentage or dimension of the accepted types, or a math function of them.
// Unitless zero is a length where lengths are accepted, and an angle where angles are.
StyleValuePtr consumeNumeric(ValueStream& s, uint16_t types) {
    const ComponentValue* v = s.peek();
    if (!v) return nullptr;
    // Any function is offered to parseCalc, which gives null for one it does not accept. The range
    // test below is not reached on this path: with kNonNegative, -5px is refused here while a
    // calc() that comes to -5px is kept as a Calc value.
    if (v->kind == ComponentValue::Kind::Function) {
        CalcPtr calc = parseCalc(*v, calcTypesFor(types));
        if (!calc) return nullptr;
        s.next();
        auto value = make(Type::Calc);
        value->calc = std::move(calc);
        return value;
    }
    if (v->kind != ComponentValue::Kind::Token) return nullptr;
    const Token& t = v->token;
    constexpr double kMax = std::numeric_limits<float>::max();
    // Numbers are held within the range of a float, so that a later narrowing from double cannot
    // overflow: 1e999 becomes the largest float. NaN has to be caught first because clamp does not
    // order it.
    double number = std::isnan(t.number) ? 0 : std::clamp(t.number, -kMax, kMax);
    if ((types & kNonNegative) && number < 0) return nullptr;
    Unit unit;
    switch (t.type) {
        case Token::Type::Number:
            // The order of these tests decides what a bare 0 means. Where numbers are accepted it
            // stays a number; otherwise it is 0px if lengths are accepted, and 0deg if only angles
            // are. A bare 5 becomes 5px only when the stream allows unitless lengths, which
            // parseDeclaration turns on for some properties in quirks mode.
            if ((types & kNumber) || ((types & kInteger) && t.isInteger)) {
                unit = Unit::Number;
            } else if ((types & kLength) && (number == 0 || s.unitlessLengths())) {
                unit = Unit::Px;
            } else if ((types & kAngle) && number == 0) {
                unit = Unit::Deg;
            } else {
                return nullptr;
            }
            break;
        case Token::Type::Percentage:
            if (!(types & kPercent)) return nullptr;
            unit = Unit::Percent;
            break;
        case Token::Type::Dimension: {
            // An unknown unit is refused, and so is a known one of a kind the property does not
            // take: 2s for a length-only property gives null. The component has not been taken
            // yet, so the caller may try something else.
            auto u = unitFromName(t.unit);
            if (!u || (isLengthUnit(*u) && !(types & kLength)) ||
                (isAngleUnit(*u) && !(types & kAngle)) || (isTimeUnit(*u) && !(types & kTime))) {
                return nullptr;
            }
            unit = *u;
            break;
        }
        default:
            return nullptr;
    }
    s.next();
    auto value = make(Type::Numeric);
    value->number = number;
    value->unit = unit;
    // The flag needs both tests, so 2px or 50% does not count as an integer even though its
    // numeric part is one.
    value->isInteger = t.type == Token::Type::Number && t.isInteger;
    return value;
}

StyleValuePtr consumeColor(ValueStream& s) {
    const ComponentValue* v = s.peek();
    if (!v) return nullptr;
    auto parsed = parseColor(*v);
    if (!parsed) return nullptr;
    s.next();
    auto value = make(Type::Color);
    value->color = *parsed;
    // A colour written as an identifier keeps its lower-cased name beside the resolved colour, so
    // Red carries "red". Function and hash forms leave text empty. Using v after next() is fine,
    // as it points into the component list and not into the stream.
    if (v->isToken(Token::Type::Ident)) value->text = asciiLower(v->token.value);
    return value;
}

StyleValuePtr parsePaint(ValueStream& s) {
    // "none" is made a Color value with all channels zero, so code that reads a paint meets one
    // type. The text "none" is what tells it from a colour that is merely transparent.
    if (consumeKeyword(s, {Keyword::None})) {
        auto value = make(Type::Color);
        value->color = ColorValue{{0, 0, 0, 0}, false};
        value->text = "none";
        return value;
    }
    return consumeColor(s);
}

StyleValuePtr consumeUrl(ValueStream& s) {
    const ComponentValue* v = s.peek();
    if (!v) return nullptr;
    // The tokenizer yields two shapes: an unquoted url(a.png) is a single Url token, a quoted
    // url("a.png") is a function holding a String token. Both end up as the same Url value.
    if (v->isToken(Token::Type::Url)) {
        s.next();
        auto value = make(Type::Url);
        value->text = v->token.value;
        return value;
    }
    if (v->isFunction("url")) {
        ValueStream args(v->values);
        const ComponentValue* arg = args.next();
        // The string must be the sole argument. The outer stream is advanced only after this test,
        // so a refused url() is still there for the caller.
        if (!arg || !arg->isToken(Token::Type::String) || !args.atEnd()) return nullptr;
        s.next();
        auto value = make(Type::Url);
        value->text = arg->token.value;
        return value;
    }
    return nullptr;
}

// <image>: url() or a gradient; "none" too when allowed.
StyleValuePtr consumeImage(ValueStream& s, bool allowNone) {
    if (allowNone) {
        if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    }
    if (auto url = consumeUrl(s)) return url;
    const ComponentValue* v = s.peek();
    if (!v || v->kind != ComponentValue::Kind::Function) return nullptr;
    auto gradient = parseGradient(*v);
    if (!gradient) return nullptr;
    s.next();
    auto value = make(Type::Gradient);
    value->gradient = std::make_shared<Gradient>(std::move(*gradient));
    // A copy of the written function is kept next to the parsed gradient, so the value still has
    // its source form once the declaration's components are gone.
    value->raw = {*v};
    return value;
}

// Percentages are accepted along with lengths. Negative values pass unless nonNegative is set:
// parseClipPath leaves it off for inset() offsets and polygon points and sets it for radii.
StyleValuePtr consumeLengthPercentage(ValueStream& s, bool nonNegative) {
    return consumeNumeric(s, kLength | kPercent | (nonNegative ? kNonNegative : 0));
}

// ---- The other custom grammars (each family's are in a file of its own: ValueParsing.h).

// Keywords from groups, each group at most once, in any order ("a || b || c"), kept in the
// order written: one keyword alone, or a list.
StyleValuePtr parseKeywordGroups(ValueStream& s,
                                 std::initializer_list<std::initializer_list<Keyword>> groups) {
    std::vector<StyleValuePtr> items;
    // One flag per group, by position in the argument. A second keyword from a used group ends the
    // loop and stays in the stream, so "pan-x pan-left" is refused later by the test for leftover
    // input.
    std::vector<bool> used(groups.size());
    for (;;) {
        Keyword k = identKeyword(s.peek());
        size_t group = 0;
        bool found = false;
        for (const auto& g : groups) {
            if (std::find(g.begin(), g.end(), k) != g.end()) {
                found = true;
                break;
            }
            ++group;
        }
        // The order of the two tests matters: when no group matched, group equals groups.size()
        // and used[group] would be out of range.
        if (!found || used[group]) break;
        used[group] = true;
        s.next();
        items.push_back(StyleValue::makeKeyword(k));
    }
    if (items.empty()) return nullptr;
    if (items.size() == 1) return items[0];
    return StyleValue::makeList(std::move(items), ' ');
}

// touch-action (Pointer Events 3 section 9.1), written in its canonical order as browsers
// write it: the x direction, the y direction, pinch-zoom.
StyleValuePtr parseTouchAction(ValueStream& s) {
    if (auto k = consumeKeyword(s, {Keyword::Auto, Keyword::None, Keyword::Manipulation})) return k;
    StyleValuePtr parsed =
        parseKeywordGroups(s, {{Keyword::PanX, Keyword::PanLeft, Keyword::PanRight},
                               {Keyword::PanY, Keyword::PanUp, Keyword::PanDown},
                               {Keyword::PinchZoom}});
    // A null or single keyword needs no ordering and is returned as it is. Only a list goes on to
    // be sorted.
    if (!parsed || parsed->type != Type::List) return parsed;
    auto rank = [](const StyleValuePtr& v) {
        Keyword k = v->keyword;
        return k == Keyword::PinchZoom                                              ? 2
               : k == Keyword::PanY || k == Keyword::PanUp || k == Keyword::PanDown ? 1
                                                                                    : 0;
    };
    // The items are copied because the parsed value is not to be changed. No two of them share a
    // rank, as each group gives at most one keyword, so the unstable sort has one possible result:
    // "pinch-zoom pan-y pan-x" becomes "pan-x pan-y pinch-zoom".
    std::vector<StyleValuePtr> items = parsed->items;
    std::sort(items.begin(), items.end(),
              [&](const StyleValuePtr& a, const StyleValuePtr& b) { return rank(a) < rank(b); });
    return StyleValue::makeList(std::move(items), ' ');
}

// scroll-snap-type: none | [ x | y | block | inline | both ] [ mandatory | proximity ]?
StyleValuePtr parseScrollSnapType(ValueStream& s) {
    if (auto k = consumeKeyword(s, {Keyword::None})) return k;
    auto axis = consumeKeyword(
        s, {Keyword::AxisX, Keyword::AxisY, Keyword::Block, Keyword::Inline, Keyword::Both});
    if (!axis) return nullptr;
    // Strictness is optional, so a lone axis comes back as a plain keyword and not as a list of
    // one. Code reading the value has to handle both shapes.
    auto strictness = consumeKeyword(s, {Keyword::Mandatory, Keyword::Proximity});
    if (!strictness) return axis;
    return StyleValue::makeList({axis, strictness}, ' ');
}

// color-scheme (CSS Color Adjust 1 section 2.1): normal | [ light | dark | <custom-ident> ]+
// && only?, "only" written last.
StyleValuePtr parseColorScheme(ValueStream& s) {
    if (auto k = consumeKeyword(s, {Keyword::Normal})) return k;
    std::vector<StyleValuePtr> schemes;
    bool only = false;
    while (const ComponentValue* v = s.peek()) {
        // Stopping leaves the offending word in the stream, and parseLonghand then refuses the
        // whole value. This is how "light normal" fails, since normal may only stand alone.
        if (!v->isToken(Token::Type::Ident) || isCSSWideName(v->token.value) ||
            v->token.isIdent("normal")) {
            break;
        }
        if (v->token.isIdent("only")) {
            // Only first or last.
            if (only || (!schemes.empty() && s.remaining() > 1)) return nullptr;
            only = true;
            s.next();
            continue;
        }
        if (schemes.size() >= kMaxListItems) return nullptr;
        // The component is still readable through v after this. Names other than light and dark
        // are kept as identifiers with their case as written, so a scheme that is not known does
        // not make the declaration invalid.
        s.next();
        Keyword k = identKeyword(v);
        if (k == Keyword::Light || k == Keyword::Dark) {
            schemes.push_back(StyleValue::makeKeyword(k));
        } else {
            auto ident = make(Type::CustomIdent);
            ident->text = v->token.value;
            schemes.push_back(ident);
        }
    }
    // Tested before "only" is appended, because "only" without a scheme is not a value. Appending
    // it last gives one form to both spellings: "only light" and "light only" are stored as light,
    // only.
    if (schemes.empty()) return nullptr;
    if (only) schemes.push_back(StyleValue::makeKeyword(Keyword::Only));
    if (schemes.size() == 1) return schemes[0];
    return StyleValue::makeList(std::move(schemes), ' ');
}

// display (CSS Display 3 section 2): the single keywords, and the two- and three-keyword
// forms (outer, inner, list-item) mapped to the single keyword they equal ("block flex" is
// flex, "inline flow-root" inline-block), as browsers write them.
StyleValuePtr parseDisplay(ValueStream& s) {
    const std::initializer_list<Keyword> kAlone = {
        Keyword::InlineBlock,      Keyword::InlineFlex,    Keyword::InlineGrid,
        Keyword::InlineTable,      Keyword::TableRowGroup, Keyword::TableHeaderGroup,
        Keyword::TableFooterGroup, Keyword::TableRow,      Keyword::TableCell,
        Keyword::TableColumnGroup, Keyword::TableColumn,   Keyword::TableCaption,
        Keyword::Contents,         Keyword::None,          Keyword::WebkitBox,
        Keyword::WebkitInlineBox,  Keyword::WebkitFlex,    Keyword::WebkitInlineFlex,
    };
    if (auto k = consumeKeyword(s, kAlone)) return k;
    Keyword outer = Keyword::Invalid, inner = Keyword::Invalid;
    bool listItem = false;
    // Three words at most, in any order, with one slot each for outer, inner and list-item. A
    // repeated slot fails at once; an unknown word ends the loop, and a fourth word is left for
    // parseLonghand to refuse.
    for (int i = 0; i < 3; ++i) {
        Keyword k = identKeyword(s.peek());
        if (k == Keyword::Block || k == Keyword::Inline) {
            if (outer != Keyword::Invalid) return nullptr;
            outer = k;
        } else if (k == Keyword::Flow || k == Keyword::FlowRoot || k == Keyword::Table ||
                   k == Keyword::Flex || k == Keyword::Grid) {
            if (inner != Keyword::Invalid) return nullptr;
            inner = k;
        } else if (k == Keyword::ListItem) {
            if (listItem) return nullptr;
            listItem = true;
        } else {
            break;
        }
        s.next();
    }
    if (outer == Keyword::Invalid && inner == Keyword::Invalid && !listItem) return nullptr;
    // Without an outer keyword the box is block-level, so "flex" and "block flex" give the same
    // keyword, and "flow" alone gives block.
    bool isInline = outer == Keyword::Inline;
    if (listItem) {
        if (inner != Keyword::Invalid && inner != Keyword::Flow) return nullptr;
        return StyleValue::makeKeyword(isInline ? Keyword::InlineListItem : Keyword::ListItem);
    }
    Keyword k;
    switch (inner) {
        case Keyword::FlowRoot:
            k = isInline ? Keyword::InlineBlock : Keyword::FlowRoot;
            break;
        case Keyword::Table:
            k = isInline ? Keyword::InlineTable : Keyword::Table;
            break;
        case Keyword::Flex:
            k = isInline ? Keyword::InlineFlex : Keyword::Flex;
            break;
        case Keyword::Grid:
            k = isInline ? Keyword::InlineGrid : Keyword::Grid;
            break;
        // Reached for flow and for no inner keyword at all, which mean the same: "inline flow" and
        // "inline" both become inline.
        default:
            k = isInline ? Keyword::Inline : Keyword::Block;
    }
    return StyleValue::makeKeyword(k);
}

// aspect-ratio (CSS Box Sizing 4 section 5.1): auto || <ratio>, a lone number n written "n / 1".
StyleValuePtr parseAspectRatio(ValueStream& s) {
    // auto may stand on either side of the ratio, so it is tried here and again after it. The
    // result puts it first: "16 / 9 auto" is stored as auto, then 16/9.
    StyleValuePtr autoKeyword = consumeKeyword(s, {Keyword::Auto});
    StyleValuePtr ratio;
    if (StyleValuePtr width = consumeNumeric(s, kNumber | kNonNegative)) {
        StyleValuePtr height;
        if (s.consumeDelim('/')) {
            height = consumeNumeric(s, kNumber | kNonNegative);
            // A slash with no number after it is an error, unlike a missing slash, where the
            // height becomes 1 and "2" is stored as 2/1.
            if (!height) return nullptr;
        } else {
            height = StyleValue::makeNumeric(1, Unit::Number);
        }
        ratio = StyleValue::makeList({width, height}, '/');
    }
    if (!autoKeyword) autoKeyword = consumeKeyword(s, {Keyword::Auto});
    // If neither part was found autoKeyword is null too, so this also reports failure. In "auto
    // auto" the second word is not taken and is refused as leftover input.
    if (!ratio) return autoKeyword;
    if (!autoKeyword) return ratio;
    return StyleValue::makeList({autoKeyword, ratio}, ' ');
}

// filter and backdrop-filter (Filter Effects 1 section 5): none | [ <filter-function> | <url>
// ]+. A function's argument is left out when it is (empty parentheses); amounts that cannot
// exceed 100% are clamped to it.
StyleValuePtr parseFilter(ValueStream& s) {
    // none counts only as the whole value. In "none blur(2px)" it falls through to the loop, where
    // it is not a function and the value is refused.
    if (s.remaining() == 1) {
        if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    }
    constexpr std::string_view kAmounts[] = {"brightness", "contrast", "grayscale", "invert",
                                             "opacity",    "saturate", "sepia"};
    std::vector<StyleValuePtr> functions;
    while (!s.atEnd()) {
        if (functions.size() >= kMaxListItems) return nullptr;
        if (auto url = consumeUrl(s)) {
            functions.push_back(url);
            continue;
        }
        const ComponentValue* v = s.next();
        if (v->kind != ComponentValue::Kind::Function) return nullptr;
        std::string name = asciiLower(v->token.value);
        ValueStream args(v->values);
        std::vector<StyleValuePtr> items;
        if (name == "blur") {
            // Empty parentheses are valid and leave items empty, so code that uses the value has
            // to supply the default amount for the function.
            if (!args.atEnd()) {
                StyleValuePtr radius = consumeNumeric(args, kLength | kNonNegative);
                if (!radius) return nullptr;
                items.push_back(radius);
            }
        } else if (name == "hue-rotate") {
            if (!args.atEnd()) {
                StyleValuePtr angle = consumeNumeric(args, kAngle);
                if (!angle) return nullptr;
                items.push_back(angle);
            }
        } else if (name == "drop-shadow") {
            StyleValuePtr shadow = parseOneShadow(args, false);
            if (!shadow) return nullptr;
            items.push_back(shadow);
        } else if (std::find(std::begin(kAmounts), std::end(kAmounts), name) !=
                   std::end(kAmounts)) {
            if (!args.atEnd()) {
                StyleValuePtr amount = consumeNumeric(args, kNumber | kPercent | kNonNegative);
                if (!amount) return nullptr;
                bool atMostOne =
                    name == "grayscale" || name == "invert" || name == "opacity" || name == "sepia";
                // The limit depends on the unit the amount was written in: grayscale(150%) becomes
                // 100% and opacity(2) becomes 1, while brightness(2) is left alone. A calc()
                // amount has no number yet and is not clamped here.
                double limit = amount->unit == Unit::Percent ? 100 : 1;
                if (atMostOne && amount->type == Type::Numeric && amount->number > limit) {
                    amount = StyleValue::makeNumeric(limit, amount->unit);
                }
                items.push_back(amount);
            }
        } else {
            return nullptr;
        }
        // Catches extra arguments for all the functions at once, such as the second length in
        // blur(2px 3px).
        if (!args.atEnd()) return nullptr;
        functions.push_back(makeFunction(std::move(name), std::move(items)));
    }
    if (functions.empty()) return nullptr;
    // Even a single function is wrapped in a list, so a value other than none can be walked the
    // same way whatever its length.
    return StyleValue::makeList(std::move(functions), ' ');
}

// clip-path (CSS Masking 1 section 3.1, CSS Shapes 1 section 3): none | inset() | circle() |
// ellipse() | polygon() | path(), kept as the function: circle, ellipse and inset with one list of
// their words ("at" and "round" as identifiers), polygon with a fill rule and a list a point.
StyleValuePtr parseClipPath(ValueStream& s) {
    if (s.remaining() == 1) {
        if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    }
    if (s.remaining() != 1) return nullptr;
    const ComponentValue* v = s.next();
    if (v->kind != ComponentValue::Kind::Function) return nullptr;
    const std::string name = asciiLower(v->token.value);
    ValueStream args(v->values);
    auto word = [](const char* text) {
        auto w = make(Type::CustomIdent);
        w->text = text;
        return StyleValuePtr(w);
    };
    auto isWord = [](const ComponentValue* c, std::string_view text) {
        return c && c->isToken(Token::Type::Ident) && equalsIgnoringASCIICase(c->token.value, text);
    };
    std::vector<StyleValuePtr> words;
    if (name == "circle" || name == "ellipse") {
        // circle() takes one radius at most and ellipse() two. The loop also ends at the first
        // word that is not a radius, which leaves "at" to be read below.
        const size_t most = name == "circle" ? 1 : 2;
        size_t radii = 0;
        while (!args.atEnd() && radii < most) {
            StyleValuePtr r = consumeKeyword(args, {Keyword::ClosestSide, Keyword::FarthestSide});
            if (!r) r = consumeLengthPercentage(args, true);
            if (!r) break;
            words.push_back(r);
            ++radii;
        }
        // An ellipse needs both radii or none. ellipse(10px) is refused, while ellipse() and
        // ellipse(10px 20px) are accepted.
        if (name == "ellipse" && radii == 1) return nullptr;
        if (!args.atEnd()) {
            if (!isWord(args.next(), "at")) return nullptr;
            auto position = parsePositionPair(args);
            if (!position) return nullptr;
            words.push_back(word("at"));
            words.push_back(position->first);
            words.push_back(position->second);
        }
    } else if (name == "inset") {
        // One to four offsets, kept as written without filling in the missing sides. In inset(5px
        // 10px round 4px) the loop stops at "round", and words ends up as 5px, 10px, round, 4px.
        while (!args.atEnd() && words.size() < 4) {
            StyleValuePtr l = consumeLengthPercentage(args);
            if (!l) break;
            words.push_back(l);
        }
        if (words.empty()) return nullptr;
        if (!args.atEnd()) {
            if (!isWord(args.next(), "round")) return nullptr;
            words.push_back(word("round"));
            size_t radii = 0;
            while (!args.atEnd() && radii < 4) {
                StyleValuePtr r = consumeLengthPercentage(args, true);
                if (!r) return nullptr;
                words.push_back(r);
                ++radii;
            }
            if (radii == 0) return nullptr;
        }
    } else if (name == "polygon") {
        std::vector<StyleValuePtr> items;
        if (auto rule = consumeKeyword(args, {Keyword::Nonzero, Keyword::Evenodd})) {
            items.push_back(rule);
            // The comma is required after a fill rule. peek() is tested first because next() has
            // nothing to give for polygon(evenodd).
            if (!args.peek() || !args.next()->isToken(Token::Type::Comma)) return nullptr;
        }
        while (true) {
            StyleValuePtr x = consumeLengthPercentage(args);
            // y is read only if x was found, so one test of y covers both. A trailing comma fails
            // here too, since it leaves no x to read. For "evenodd, 0 0, 10px 0, 0 10px" items
            // holds the rule and three lists of two.
            StyleValuePtr y = x ? consumeLengthPercentage(args) : nullptr;
            if (!y || items.size() >= kMaxListItems) return nullptr;
            items.push_back(StyleValue::makeList({x, y}, ' '));
            if (args.atEnd()) break;
            if (!args.next()->isToken(Token::Type::Comma)) return nullptr;
        }
        return makeFunction(name, std::move(items));
    } else if (name == "path") {
        // [<fill-rule>,]? <string> of SVG path data; data with an error is refused.
        std::vector<StyleValuePtr> items;
        if (auto rule = consumeKeyword(args, {Keyword::Nonzero, Keyword::Evenodd})) {
            items.push_back(rule);
            if (!args.peek() || !args.next()->isToken(Token::Type::Comma)) return nullptr;
        }
        const ComponentValue* data = args.next();
        if (!data || !data->isToken(Token::Type::String) || !args.atEnd()) return nullptr;
        // The path is parsed here only to check it; the value keeps the string, so code that draws
        // the shape has to parse it again. Data without any command is refused as well.
        const PathData path = parsePathData(data->token.value);
        if (!path.complete || path.commands.empty()) return nullptr;
        auto text = make(Type::String);
        text->text = data->token.value;
        items.push_back(text);
        return makeFunction(name, std::move(items));
    } else {
        return nullptr;
    }
    if (!args.atEnd()) return nullptr;
    std::vector<StyleValuePtr> items;
    // circle() and ellipse() may be empty, and then the function has no items. Otherwise it has
    // one item, the list of words.
    if (!words.empty()) items.push_back(StyleValue::makeList(std::move(words), ' '));
    return makeFunction(name, std::move(items));
}

// -webkit-line-clamp: none | <integer [1,∞]>.
StyleValuePtr parseLineClamp(ValueStream& s) {
    if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    size_t start = s.position();
    StyleValuePtr n = consumeNumeric(s, kInteger);
    // Zero and negative counts are refused, with the stream put back as it was. A calc() passes
    // this test unchecked because its result is not known here.
    if (n && n->type == Type::Numeric && n->number < 1) {
        s.rewind(start);
        return nullptr;
    }
    return n;
}

// The keywords that may end a cursor value. The prefixed ones are kept as keywords of their own
// here and are not mapped to the unprefixed names.
constexpr std::initializer_list<Keyword> kCursorKeywords = {
    Keyword::Auto,       Keyword::Default,        Keyword::None,         Keyword::ContextMenu,
    Keyword::Help,       Keyword::Pointer,        Keyword::Progress,     Keyword::Wait,
    Keyword::Cell,       Keyword::Crosshair,      Keyword::Text,         Keyword::VerticalText,
    Keyword::Alias,      Keyword::Copy,           Keyword::Move,         Keyword::NoDrop,
    Keyword::NotAllowed, Keyword::Grab,           Keyword::Grabbing,     Keyword::EResize,
    Keyword::NResize,    Keyword::NeResize,       Keyword::NwResize,     Keyword::SResize,
    Keyword::SeResize,   Keyword::SwResize,       Keyword::WResize,      Keyword::EwResize,
    Keyword::NsResize,   Keyword::NeswResize,     Keyword::NwseResize,   Keyword::ColResize,
    Keyword::RowResize,  Keyword::AllScroll,      Keyword::ZoomIn,       Keyword::ZoomOut,
    Keyword::WebkitGrab, Keyword::WebkitGrabbing, Keyword::WebkitZoomIn, Keyword::WebkitZoomOut,
};

// [<url> [<x> <y>]?,]* <keyword>
StyleValuePtr parseCursor(ValueStream& s) {
    std::vector<StyleValuePtr> items;
    while (auto url = consumeUrl(s)) {
        StyleValuePtr item = url;
        // The hotspot needs both coordinates or none. The item is the bare url without a hotspot
        // and a list of three with one, so "url(a.cur) 4 8, pointer" gives a list of [url, 4, 8]
        // and pointer.
        if (auto x = consumeNumeric(s, kNumber)) {
            auto y = consumeNumeric(s, kNumber);
            if (!y) return nullptr;
            item = StyleValue::makeList({url, x, y}, ' ');
        }
        // A comma must follow each image, because the closing keyword is required even when images
        // are given.
        if (!s.peek() || !s.peek()->isToken(Token::Type::Comma) || items.size() >= kMaxListItems) {
            return nullptr;
        }
        s.next();
        items.push_back(item);
    }
    StyleValuePtr keyword = consumeKeyword(s, kCursorKeywords);
    if (!keyword) return nullptr;
    if (items.empty()) return keyword;
    items.push_back(keyword);
    return StyleValue::makeList(std::move(items), ',');
}

// ---- The grammar table.

struct PropertyGrammar {
    // For a shorthand there is no such row: its expansion is in parseShorthand. The initial value
    // is kept as CSS text and goes through the same grammar in initialValueOf.
    Grammar grammar;
    std::string_view initial;
};

// The rows come from the same list macro for every longhand and are looked up by index(id), so
// their order has to agree with the order of the PropertyID values. initialValueOf relies on this
// too when it turns a row number back into an id.
constexpr PropertyGrammar kGrammars[kLonghandCount] = {
#define QEN_CSS_GRAMMAR_ROW(id, name, inherited, grammar, initial, field) {grammar, initial},
    QEN_CSS_LONGHANDS(QEN_CSS_GRAMMAR_ROW)
#undef QEN_CSS_GRAMMAR_ROW
};

// The keywords each longhand's grammar names, looked up once.
const std::vector<Keyword>& grammarKeywords(PropertyID id) {
    // Built once, on the first call, and deliberately reached through a pointer that is not
    // deleted, so the references handed out stay good even while other statics are being
    // destroyed.
    static const auto* table = [] {
        auto* t = new std::array<std::vector<Keyword>, kLonghandCount>();
        for (size_t i = 0; i < kLonghandCount; ++i) {
            std::string_view words = kGrammars[i].grammar.keywords;
            while (!words.empty()) {
                size_t space = words.find(' ');
                std::string_view word = words.substr(0, space);
                if (word.empty()) continue;
                (*t)[i].push_back(keywordFromName(word));
                // Ends a debug build when the table names a word missing from the keyword list. In
                // a release build the check is absent and Invalid would be stored.
                assert((*t)[i].back() != Keyword::Invalid && "a grammar names an unknown keyword");
                words = space == std::string_view::npos ? "" : words.substr(space + 1);
            }
        }
        return t;
    }();
    return (*table)[index(id)];
}

// One occurrence of a longhand's value (for a list grammar, one item), from where the stream
// stands; null (the stream unmoved) when none is there.
StyleValuePtr consumeItem(PropertyID id, ValueStream& s) {
    const Grammar& g = kGrammars[index(id)].grammar;
    // The property's own keywords are tried before its kind of value, which is how a numeric
    // property can also accept a word such as auto. A known keyword not in the table still goes on
    // to the switch, where it may be a colour name.
    Keyword k = identKeyword(s.peek());
    if (k != Keyword::Invalid) {
        const auto& allowed = grammarKeywords(id);
        if (std::find(allowed.begin(), allowed.end(), k) != allowed.end()) {
            s.next();
            return StyleValue::makeKeyword(k);
        }
    }
    size_t start = s.position();
    StyleValuePtr v;
    switch (g.kind) {
        case Grammar::Kind::Keywords:
            break;
        case Grammar::Kind::Numeric:
            v = consumeNumeric(s, g.types);
            break;
        case Grammar::Kind::Color:
            v = consumeColor(s);
            break;
        case Grammar::Kind::Image:
            v = consumeImage(s);
            break;
        case Grammar::Kind::Custom:
            v = g.parse(s);
            break;
    }
    if (!v) {
        // A custom parser may have taken several components before it failed, so the position is
        // restored here for all kinds alike.
        s.rewind(start);
        return nullptr;
    }
    // Opacity is stored as a number whichever way it was written: 50% becomes 0.5. A percentage
    // inside calc() is of another type and is not converted here.
    if (id == PropertyID::Opacity && v->isNumeric(Unit::Percent)) {
        return StyleValue::makeNumeric(v->number / 100, Unit::Number);
    }
    return v;
}

// A longhand's whole value.
StyleValuePtr parseLonghand(PropertyID id, ValueStream& s) {
    // For these properties the result is a list even with one item, so readers need no special
    // case. One bad item, or an item with words left over, makes the whole declaration invalid.
    if (kGrammars[index(id)].grammar.commaList) {
        auto parts = s.splitCommas();
        if (!parts) return nullptr;
        std::vector<StyleValuePtr> items;
        for (auto& part : *parts) {
            StyleValuePtr item = consumeItem(id, part);
            if (!item || !part.atEnd()) return nullptr;
            items.push_back(item);
        }
        return StyleValue::makeList(std::move(items), ',');
    }
    StyleValuePtr v = consumeItem(id, s);
    // The custom parsers rely on this test: they stop at what they do not know, and whatever
    // remains is refused here.
    if (!v || !s.atEnd()) return nullptr;
    return v;
}

// ---- Whole declarations: CSS-wide keywords, quirks mode and env().

std::optional<Type> cssWideKeyword(const ValueStream& s) {
    // A CSS-wide keyword counts only as the entire value, so "inherit 2px" is not matched. The
    // count is tested first, which also means peek() has something to point at.
    if (s.remaining() != 1 || !s.peek()->isToken(Token::Type::Ident)) return std::nullopt;
    const Token& t = s.peek()->token;
    if (t.isIdent("inherit")) return Type::Inherit;
    if (t.isIdent("initial")) return Type::Initial;
    // revert and revert-layer are stored as Unset, so after parsing they can no longer be told
    // from it.
    if (t.isIdent("unset") || t.isIdent("revert") || t.isIdent("revert-layer")) return Type::Unset;
    return std::nullopt;
}

// The properties whose lengths may be written as bare numbers in quirks mode (the quirky
// length rule of the HTML standard's list, section "quirks mode"), as browsers apply it: the
// longhands and the margin, padding, border-width and background-position shorthands.
bool acceptsUnitlessLengthInQuirks(PropertyID id) {
    // Looked up with the id as declared, before a shorthand is expanded, which is why margin and
    // padding are listed beside their longhands. A shorthand not listed, such as font, takes no
    // bare lengths even though font-size does.
    switch (id) {
        case PropertyID::Width:
        case PropertyID::Height:
        case PropertyID::MinWidth:
        case PropertyID::MinHeight:
        case PropertyID::MaxWidth:
        case PropertyID::MaxHeight:
        case PropertyID::MarginTop:
        case PropertyID::MarginRight:
        case PropertyID::MarginBottom:
        case PropertyID::MarginLeft:
        case PropertyID::Margin:
        case PropertyID::PaddingTop:
        case PropertyID::PaddingRight:
        case PropertyID::PaddingBottom:
        case PropertyID::PaddingLeft:
        case PropertyID::Padding:
        case PropertyID::Top:
        case PropertyID::Right:
        case PropertyID::Bottom:
        case PropertyID::Left:
        case PropertyID::BorderTopWidth:
        case PropertyID::BorderRightWidth:
        case PropertyID::BorderBottomWidth:
        case PropertyID::BorderLeftWidth:
        case PropertyID::BorderWidth:
        case PropertyID::FontSize:
        case PropertyID::LetterSpacing:
        case PropertyID::WordSpacing:
        case PropertyID::TextIndent:
        case PropertyID::VerticalAlign:
        case PropertyID::BorderSpacing:
        case PropertyID::BackgroundPosition:
            return true;
        default:
            return false;
    }
}

// env() (CSS Environment Variables 1): the variables this screen defines are 0px; other names
// take their fallback. Substituted when the declaration is parsed, as no variable changes
// while a page is shown; what cannot be is left to the cascade, as var() is.
bool isEnvFunction(const ComponentValue& v) {
    return v.kind == ComponentValue::Kind::Function && v.isFunction("env");
}

// False when an env() names no variable and has no fallback (invalid at computed-value time).
bool substituteEnv(const ComponentValues& in, ComponentValues& out) {
    // Copies the input to out with each env() replaced. On failure out may already hold part of
    // the result, so the caller has to discard it.
    for (const auto& v : in) {
        if (v.kind == ComponentValue::Kind::Token) {
            out.push_back(v);
            continue;
        }
        // Other functions and blocks are rebuilt with their contents substituted, so an env() deep
        // inside calc() is found as well.
        if (!isEnvFunction(v)) {
            ComponentValue copy;
            copy.kind = v.kind;
            copy.token = v.token;
            if (!substituteEnv(v.values, copy.values)) return false;
            out.push_back(std::move(copy));
            continue;
        }
        size_t i = 0;
        while (i < v.values.size() && v.values[i].isToken(Token::Type::Whitespace))
            ++i;
        if (i == v.values.size() || !v.values[i].isToken(Token::Type::Ident)) return false;
        // The fallback of a defined variable is ignored and not even checked:
        // env(safe-area-inset-top, 20px) becomes 0px. The unit matters, since a bare 0 would not
        // be a length inside calc().
        if (isDefinedEnvironmentVariable(v.values[i].token.value)) {
            ComponentValue zero;
            zero.token.type = Token::Type::Dimension;
            zero.token.isInteger = true;
            zero.token.unit = "px";
            out.push_back(std::move(zero));
            continue;
        }
        // env( <custom-ident> <integer [0,inf]>* [, <fallback>]? )
        for (++i; i < v.values.size(); ++i) {
            if (v.values[i].isToken(Token::Type::Comma)) break;
            if (!v.values[i].isToken(Token::Type::Whitespace) &&
                !(v.values[i].isToken(Token::Type::Number) && v.values[i].token.isInteger))
                return false;
        }
        // No comma means no fallback, which is a failure. An empty fallback is different: env(x,)
        // puts nothing in the output and succeeds.
        if (i == v.values.size()) return false;
        ComponentValues fallback(v.values.begin() + std::ptrdiff_t(i) + 1, v.values.end());
        // The fallback may hold an env() of its own, so it is substituted in turn: env(x, env(y,
        // 8px)) comes down to 8px.
        if (!substituteEnv(fallback, out)) return false;
    }
    return true;
}

}  // namespace value_parsing

bool rejectsNegativeValues(PropertyID longhand) {
    // The shorthand test has to come first, because kGrammars has rows for longhands only and the
    // index of a shorthand must not be used on it.
    return !isShorthand(longhand) &&
           (value_parsing::kGrammars[index(longhand)].grammar.types & value_parsing::kNonNegative);
}

bool containsEnv(const ComponentValues& values) {
    for (const auto& v : values) {
        if (v.kind == ComponentValue::Kind::Token) continue;
        // Looks inside functions and blocks too, so calc(1px + env(x)) counts. Plain tokens have
        // no contents and are skipped above.
        if (value_parsing::isEnvFunction(v) || containsEnv(v.values)) return true;
    }
    return false;
}

bool isDefinedEnvironmentVariable(std::string_view name) {
    for (std::string_view known :
         {"safe-area-inset-top", "safe-area-inset-right", "safe-area-inset-bottom",
          "safe-area-inset-left", "keyboard-inset-top", "keyboard-inset-right",
          "keyboard-inset-bottom", "keyboard-inset-left", "keyboard-inset-width",
          "keyboard-inset-height"})
        if (name == known) return true;
    return false;
}

bool containsVar(const ComponentValues& values) {
    for (const auto& v : values) {
        if (v.kind == ComponentValue::Kind::Token) continue;
        // A var() at any depth counts, including one in the fallback of an env(). parseDeclaration
        // then leaves the whole value to the cascade.
        if (v.isFunction("var") || containsVar(v.values)) return true;
    }
    return false;
}

const StyleValuePtr& initialValueOf(PropertyID longhand) {
    // Parsed on the first call for all longhands together and then kept for the rest of the run,
    // so the returned reference does not go stale. No quirks apply here: an initial length other
    // than zero must be written with its unit.
    static const auto* table = [] {
        auto* t = new std::array<StyleValuePtr, kLonghandCount>();
        for (size_t i = 0; i < kLonghandCount; ++i) {
            ComponentValues values = parseComponentValues(value_parsing::kGrammars[i].initial);
            value_parsing::ValueStream s(values);
            (*t)[i] = value_parsing::parseLonghand(PropertyID(i), s);
        }
        return t;
    }();
    return (*table)[index(longhand)];
}

std::vector<std::pair<PropertyID, StyleValuePtr>> parseDeclaration(PropertyID id,
                                                                   const ComponentValues& value,
                                                                   CSSParserMode mode) {
    using namespace value_parsing;
    // An empty result means the declaration is invalid and is to be ignored. Otherwise there is
    // one entry for a longhand and one for each longhand a shorthand sets.
    std::vector<std::pair<PropertyID, StyleValuePtr>> out;
    ValueStream s(value);
    if (s.atEnd()) return out;
    if (mode == CSSParserMode::Quirks && acceptsUnitlessLengthInQuirks(id)) {
        s.allowUnitlessLengths();
    }
    // With a var() present nothing is substituted yet, as the text it brings in is unknown and the
    // value has to be kept whole until the cascade.
    if (!containsVar(value) && containsEnv(value)) {
        ComponentValues substituted;
        // The second test makes sure that the recursive call meets no env(), so the recursion goes
        // one level deep and ends.
        if (substituteEnv(value, substituted) && !containsEnv(substituted)) {
            out = parseDeclaration(id, substituted, mode);
            // A longhand's value reads back as written, env() and all.
            if (out.size() == 1 && !isShorthand(id)) {
                // The parsed value may be shared and is const, so a copy is made to carry the
                // written form. padding-top: env(safe-area-inset-top) thus computes as 0px but
                // reads back with its env().
                auto kept = std::make_shared<StyleValue>(*out[0].second);
                kept->raw = value;
                kept->writtenWithEnv = true;
                out[0].second = kept;
            }
            return out;
        }
        // An unknown variable without fallback: invalid at computed-value time, as a var()
        // with nothing to substitute.
    }
    // The value cannot be checked yet, so it is accepted as it stands, and an error in it does not
    // drop the declaration at this point.
    if (containsVar(value) || containsEnv(value)) {
        auto pending = make(Type::Pending);
        pending->raw = value;
        // All longhands of the shorthand share this one object. It holds the shorthand's full text
        // and id, because a single longhand's part cannot be cut out until the variables are
        // known.
        if (isShorthand(id)) pending->pendingShorthand = id;
        if (!isShorthand(id)) {
            out.emplace_back(id, pending);
            return out;
        }
        for (PropertyID longhand : longhandsOf(id))
            out.emplace_back(longhand, pending);
        return out;
    }
    // Handled ahead of the grammars, so no row or custom parser has to list these words. For a
    // shorthand the keyword goes to each of its longhands: "margin: inherit" gives four entries.
    if (auto wide = cssWideKeyword(s)) {
        StyleValuePtr v = StyleValue::makeCSSWide(*wide);
        if (!isShorthand(id)) {
            out.emplace_back(id, v);
            return out;
        }
        for (PropertyID longhand : longhandsOf(id))
            out.emplace_back(longhand, v);
        return out;
    }
    if (!isShorthand(id)) {
        if (StyleValuePtr v = parseLonghand(id, s)) out.emplace_back(id, v);
        return out;
    }
    Expansion expansion(id);
    // On failure the expansion is dropped with whatever it had gathered, so a half-valid shorthand
    // sets none of its longhands.
    if (!parseShorthand(id, s, expansion) || !s.atEnd()) return out;
    return expansion.complete();
}

}  // namespace platform::web::style
