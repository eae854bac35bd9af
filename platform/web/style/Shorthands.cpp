// Shorthands: a shorthand's value expanded to its longhands (the omitted ones as the CSS
// specifications say), and the reverse, a shorthand written back from its longhands as el.style
// and cssText do. The families' own shorthands (font, background, border) are parsed in their
// files; parseShorthand here names them all.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "platform/web/style/GridValues.h"
#include "platform/web/style/ValueParser.h"
#include "platform/web/style/ValueParsing.h"

namespace platform::web::style {

namespace value_parsing {

// An omitted longhand: "initial" that reads back as such, or its initial value marked as
// implied by the shorthand.
StyleValuePtr omittedValue(PropertyID longhand, bool asInitialKeyword) {
    if (asInitialKeyword) {
        // One shared object serves every caller, so it must not be altered after it is handed out.
        // The implicit mark lets serializeShorthand tell this filler from an "initial" the author
        // wrote.
        static const StyleValuePtr implicitInitial =
            StyleValue::makeCSSWide(Type::Initial, /*implicit=*/true);
        return implicitInitial;
    }
    // Built on first use and kept for the life of the process, indexed by longhand number like the
    // PropertyID values themselves.
    static const auto* table = [] {
        auto* t = new std::array<StyleValuePtr, kLonghandCount>();
        for (size_t i = 0; i < kLonghandCount; ++i) {
            // The initial value is copied before it is marked. Setting implicit on the object that
            // initialValueOf returns would mark it for every other user of that value too.
            auto copy = std::make_shared<StyleValue>(*initialValueOf(PropertyID(i)));
            copy->implicit = true;
            (*t)[i] = copy;
        }
        return t;
    }();
    return (*table)[index(longhand)];
}

// The result follows longhandsOf's order, not the order in which the parser called set, and has
// exactly one entry for each longhand. Those the parser left unset get omittedValue.
std::vector<std::pair<PropertyID, StyleValuePtr>> Expansion::complete() const {
    std::vector<std::pair<PropertyID, StyleValuePtr>> out;
    for (PropertyID id : longhandsOf(shorthand_)) {
        const StyleValuePtr* v = find(id);
        out.emplace_back(id, v ? *v : omittedValue(id, shorthandOmitsAsInitial(shorthand_)));
    }
    return out;
}

// The first item of a list longhand's initial value, as implied by a shorthand layer.
StyleValuePtr implicitInitialItem(PropertyID longhand) {
    static const auto* table = [] {
        auto* t = new std::array<StyleValuePtr, kLonghandCount>();
        for (size_t i = 0; i < kLonghandCount; ++i) {
            const StyleValuePtr& initial = initialValueOf(PropertyID(i));
            // For a list the copy is of its first item, not of the list, so that a layered
            // shorthand can put it straight into the list it is building. A list used as an
            // initial value therefore needs at least one item.
            auto copy = std::make_shared<StyleValue>(
                initial->type == Type::List ? *initial->items[0] : *initial);
            copy->implicit = true;
            (*t)[i] = copy;
        }
        return t;
    }();
    return (*table)[index(longhand)];
}

// Longhands that may come in any order, each at most once ("a || b || c").
bool parseAnyOrder(ValueStream& s, const std::vector<PropertyID>& ids, Expansion& out) {
    bool any = false;
    while (!s.atEnd()) {
        bool matched = false;
        for (PropertyID id : ids) {
            // A longhand already filled is passed over, so a repeat finds no taker: in "red blue"
            // for outline the first colour fills outline-color, nothing accepts the second, and
            // the whole value is rejected.
            if (out.has(id)) continue;
            // Longhands are tried in the order of ids, so a token that two of them accept goes to
            // the earlier one still free. The loop relies on a failed consumeItem leaving the
            // stream where it was.
            if (StyleValuePtr v = consumeItem(id, s)) {
                out.set(id, v);
                matched = any = true;
                break;
            }
        }
        if (!matched) return false;
    }
    // False for empty input, as at least one part is required. After any false return out may hold
    // some parts already set.
    return any;
}

// One to four values for the top, right, bottom and left sides (CSS Backgrounds 3's rule).
bool parseSides(ValueStream& s, const std::vector<PropertyID>& sides, Expansion& out) {
    std::vector<StyleValuePtr> values;
    while (!s.atEnd()) {
        // All the values are read with the first side's grammar, which is right only while the
        // four sides accept the same values.
        StyleValuePtr v = consumeItem(sides[0], s);
        if (!v || values.size() == 4) return false;
        values.push_back(v);
    }
    if (values.empty()) return false;
    // Each step fills one missing side from the side it mirrors, and the order matters because
    // later steps read what earlier ones added. "1px 2px" gains values[0] to become 1px 2px 1px,
    // then values[1] to become 1px 2px 1px 2px. "1px 2px 3px" gains just the last step and ends
    // with a left of 2px.
    if (values.size() < 2) values.push_back(values[0]);
    if (values.size() < 3) values.push_back(values[0]);
    if (values.size() < 4) values.push_back(values[1]);
    for (size_t i = 0; i < 4; ++i)
        out.set(sides[i], values[i]);
    return true;
}

// Sets all three longhands itself whenever it succeeds, so Expansion::complete has nothing to fill
// in. That matters because flex's defaults for omitted parts differ from the longhands' initial
// values.
bool parseFlexShorthand(ValueStream& s, Expansion& out) {
    auto number = [](double n) {
        auto v = make(Type::Numeric);
        v->number = n;
        v->isInteger = n == std::floor(n);
        return StyleValuePtr(v);
    };
    // The keywords count as whole values just when they stand alone: "none" gives 0 0 auto and
    // "auto" gives 1 1 auto. In a longer value such as "2 auto" the word is the basis, and the
    // result is 2 1 auto.
    if (s.remaining() == 1) {
        Keyword k = identKeyword(s.peek());
        if (k == Keyword::None || k == Keyword::Auto) {
            s.next();
            double n = k == Keyword::None ? 0 : 1;
            out.set(PropertyID::FlexGrow, number(n));
            out.set(PropertyID::FlexShrink, number(n));
            out.set(PropertyID::FlexBasis, StyleValue::makeKeyword(Keyword::Auto));
            return true;
        }
    }
    StyleValuePtr grow, shrink, basis;
    while (!s.atEnd()) {
        if (!grow) {
            // Numbers are tried before the basis, so a unitless 0 is taken as the grow factor
            // while that is still free. In "0 0 0" the first two are the factors and the third
            // falls through to the basis.
            if ((grow = consumeNumeric(s, kNumber | kNonNegative))) {
                // The shrink factor is read here alone, directly after grow. It may be null, which
                // leaves the default of 1 to be applied at the end.
                shrink = consumeNumeric(s, kNumber | kNonNegative);
                continue;
            }
        }
        if (!basis && (basis = consumeItem(PropertyID::FlexBasis, s))) {
            // A basis between the grow and shrink factors is not allowed.
            if (grow && !shrink && s.peek() && consumeNumeric(s, kNumber)) return false;
            continue;
        }
        return false;
    }
    // Reached with neither set when the input was empty.
    if (!grow && !basis) return false;
    // "flex: 3" becomes 3 1 0%, and "flex: 10px" becomes 1 1 10px. These defaults are not marked
    // implicit, so they are written out again when the shorthand is serialized.
    out.set(PropertyID::FlexGrow, grow ? grow : number(1));
    out.set(PropertyID::FlexShrink, shrink ? shrink : number(1));
    out.set(PropertyID::FlexBasis, basis ? basis : StyleValue::makeNumeric(0, Unit::Percent));
    return true;
}

// Nothing is stored until both values have parsed and the input has ended, so a failure leaves out
// untouched.
bool parsePairShorthand(PropertyID shorthand, ValueStream& s, Expansion& out) {
    const auto& parts = longhandsOf(shorthand);
    StyleValuePtr first = consumeItem(parts[0], s);
    if (!first) return false;
    // A single value serves both longhands, which then share one object: "gap: 10px" sets row and
    // column alike.
    StyleValuePtr second = s.atEnd() ? first : consumeItem(parts[1], s);
    if (!second || !s.atEnd()) return false;
    out.set(parts[0], first);
    out.set(parts[1], second);
    return true;
}

// "none" is valid for both the type and the image, so which one it means is unknown until the rest
// has been read. The loop only counts them, and the longhands still free are given them at the
// end.
bool parseListStyleShorthand(ValueStream& s, Expansion& out) {
    int nones = 0;
    while (!s.atEnd()) {
        if (identKeyword(s.peek()) == Keyword::None) {
            s.next();
            ++nones;
            continue;
        }
        // Position and image are tried before type, so a token that more than one of them would
        // accept does not end up as the type first.
        if (!out.has(PropertyID::ListStylePosition)) {
            if (auto v = consumeItem(PropertyID::ListStylePosition, s)) {
                out.set(PropertyID::ListStylePosition, v);
                continue;
            }
        }
        if (!out.has(PropertyID::ListStyleImage)) {
            if (auto v = consumeImage(s, false)) {
                out.set(PropertyID::ListStyleImage, v);
                continue;
            }
        }
        if (!out.has(PropertyID::ListStyleType)) {
            if (auto v = consumeItem(PropertyID::ListStyleType, s)) {
                out.set(PropertyID::ListStyleType, v);
                continue;
            }
        }
        return false;
    }
    // "none" goes to whichever of type and image is left; alone, it is the type.
    auto none = StyleValue::makeKeyword(Keyword::None);
    // Type comes first, so a lone "none" sets the type and leaves the image omitted. In "square
    // none" the type is taken and the image gets it, and "none none" fills both.
    for (PropertyID id : {PropertyID::ListStyleType, PropertyID::ListStyleImage}) {
        if (nones > 0 && !out.has(id)) {
            out.set(id, none);
            --nones;
        }
    }
    // A "none" left over means there were too many values, as in "none none none" or a type, an
    // image and a "none" together. The second half rejects empty input.
    return nones == 0 &&
           (out.has(PropertyID::ListStyleType) || out.has(PropertyID::ListStyleImage) ||
            out.has(PropertyID::ListStylePosition));
}

// Callers must look at the result before using out, since several of the parsers store longhands
// as they go and may fail later.
bool parseShorthand(PropertyID id, ValueStream& s, Expansion& out) {
    switch (id) {
        case PropertyID::Margin:
        case PropertyID::Padding:
        case PropertyID::ScrollPadding:
        case PropertyID::Inset:
        case PropertyID::BorderWidth:
        case PropertyID::BorderStyle:
        case PropertyID::BorderColor:
            return parseSides(s, longhandsOf(id), out);
        case PropertyID::BorderRadius:
            return parseBorderRadiusShorthand(s, out);
        case PropertyID::Border:
            return parseBorderShorthand(s, out);
        case PropertyID::BorderTop:
        case PropertyID::BorderRight:
        case PropertyID::BorderBottom:
        case PropertyID::BorderLeft:
            return parseBorderSideShorthand(id, s, out);
        case PropertyID::Outline:
            return parseAnyOrder(
                s, {PropertyID::OutlineColor, PropertyID::OutlineStyle, PropertyID::OutlineWidth},
                out);
        case PropertyID::Background:
            return parseBackgroundShorthand(s, out);
        case PropertyID::BackgroundPosition:
            return parseBackgroundPositionShorthand(s, out);
        case PropertyID::Mask:
            return parseMaskShorthand(s, out);
        case PropertyID::MaskPosition:
            return parseMaskPositionShorthand(s, out);
        case PropertyID::Font:
            return parseFontShorthand(s, out);
        case PropertyID::FontVariant:
            return parseFontVariantShorthand(s, out);
        case PropertyID::Flex:
            return parseFlexShorthand(s, out);
        case PropertyID::FlexFlow:
            return parseAnyOrder(s, {PropertyID::FlexDirection, PropertyID::FlexWrap}, out);
        case PropertyID::Gap:
        case PropertyID::Overflow:
            return parsePairShorthand(id, s, out);
        case PropertyID::ListStyle:
            return parseListStyleShorthand(s, out);
        case PropertyID::TextDecoration:
            return parseAnyOrder(
                s,
                {PropertyID::TextDecorationLine, PropertyID::TextDecorationThickness,
                 PropertyID::TextDecorationStyle, PropertyID::TextDecorationColor},
                out);
        case PropertyID::Transition:
        case PropertyID::Animation:
            return parseLayeredShorthand(id, s, out);
        default:
            // The grid parser takes all the remaining input and reports by what it returns, not by
            // a flag. Success is judged by whether the shorthand's first longhand was set, and
            // isGridShorthand is checked first so that other properties fall out as false.
            for (auto& [longhand, v] : parseGridShorthand(id, s.takeRest()))
                out.set(longhand, v);
            return isGridShorthand(id) && out.has(longhandsOf(id)[0]);
    }
}

}  // namespace value_parsing

// The reverse of parseSides: drops each side that the parser would fill in again. 1px 2px 1px 2px
// gives "1px 2px", 1px 2px 3px 2px gives "1px 2px 3px", and a left that differs from the right
// forces all four.
std::string serializeSides(const std::string& top,
                           const std::string& right,
                           const std::string& bottom,
                           const std::string& left) {
    if (right == left) {
        if (top == bottom) return top == right ? top : top + " " + right;
        return top + " " + right + " " + bottom;
    }
    return top + " " + right + " " + bottom + " " + left;
}

namespace shorthand_serialization {

using Type = StyleValue::Type;

// Compares by text, so an initial value that was written out explicitly counts as initial too,
// unlike a test of the implicit mark alone.
bool isInitialText(PropertyID id, const StyleValue& v) {
    return v.implicit || serializeSpecified(v) == serializeSpecified(*initialValueOf(id));
}

// The items of layer `i` of a list value (a single non-list value stands for every layer).
const StyleValue& layerItem(const StyleValue& v, size_t i) {
    // Only a comma separates layers. A list with another separator is a single layer's value and
    // is returned whole, as is the value itself when the index is past its end.
    if (v.type == Type::List && v.separator == ',' && i < v.items.size()) return *v.items[i];
    return v;
}

size_t layerCount(const StyleValue& v) {
    return v.type == Type::List && v.separator == ',' ? v.items.size() : 1;
}

}  // namespace shorthand_serialization

// An empty string means that the shorthand cannot express the longhands' present values. The
// longhand callback may return null for one that is not set, and that alone gives the empty
// string.
std::string serializeShorthand(PropertyID shorthand,
                               const std::function<StyleValuePtr(PropertyID)>& longhand) {
    using namespace shorthand_serialization;
    const auto& ids = longhandsOf(shorthand);
    std::vector<StyleValuePtr> values;
    for (PropertyID id : ids) {
        StyleValuePtr v = longhand(id);
        if (!v) return "";
        values.push_back(v);
    }
    // The same CSS-wide keyword or the same pending value throughout, or none of them at all.
    size_t wide = 0, pending = 0;
    for (const auto& v : values) {
        // An implicit "initial" from omittedValue is a filler, not a keyword the author wrote.
        // Counting it would make a shorthand with some parts omitted look like a mix of keywords
        // and values, and it would serialize to nothing.
        if (v->isCSSWide() && !v->implicit) ++wide;
        if (v->type == Type::Pending) ++pending;
    }
    if (pending) {
        // The raw text belongs to the shorthand it was written for, so values left pending by
        // "border" cannot be read back as "border-width", though that covers some of the same
        // longhands.
        if (pending != values.size() || values[0]->pendingShorthand != shorthand) return "";
        for (const auto& v : values) {
            // Compared by address: the longhands must share the one value of a single declaration.
            // Equal text from two separate declarations does not pass.
            if (v != values[0]) return "";
        }
        return serialize(values[0]->raw);
    }
    if (wide) {
        if (wide != values.size()) return "";
        for (const auto& v : values) {
            // "inherit" on every longhand reads back as "inherit", but "inherit" on some and
            // "unset" on others has no shorthand form.
            if (v->type != values[0]->type) return "";
        }
        return serializeSpecified(*values[0]);
    }
    // From here on text, values and ids run in parallel, all in longhandsOf's order. The fixed
    // indices in the cases below depend on that order, so a change to the property table's lists
    // must be matched here.
    std::vector<std::string> text;
    for (const auto& v : values)
        text.push_back(serializeSpecified(*v));
    // Joins the parts not implied by the shorthand that set them.
    auto joinExplicit = [&](std::initializer_list<size_t> order) {
        std::string out;
        for (size_t i : order) {
            if (values[i]->implicit) continue;
            if (!out.empty()) out += ' ';
            out += text[i];
        }
        return out;
    };

    switch (shorthand) {
        case PropertyID::Margin:
        case PropertyID::Padding:
        case PropertyID::ScrollPadding:
        case PropertyID::Inset:
        case PropertyID::BorderWidth:
        case PropertyID::BorderStyle:
        case PropertyID::BorderColor:
            return serializeSides(text[0], text[1], text[2], text[3]);
        case PropertyID::BorderTop:
        case PropertyID::BorderRight:
        case PropertyID::BorderBottom:
        case PropertyID::BorderLeft:
            return joinExplicit({0, 1, 2});
        case PropertyID::Border: {
            // The longhands come in three groups of four sides, and border can state just one
            // value per group. The implicit marks must agree as well, because joinExplicit looks
            // only at the first side of each group.
            for (size_t part = 0; part < 3; ++part) {
                for (size_t i = 1; i < 4; ++i) {
                    if (text[part * 4 + i] != text[part * 4] ||
                        values[part * 4 + i]->implicit != values[part * 4]->implicit) {
                        return "";
                    }
                }
            }
            return joinExplicit({0, 4, 8});
        }
        case PropertyID::BorderRadius: {
            std::vector<std::string> h, v;
            bool anyVertical = false;
            for (const auto& value : values) {
                // A corner is either one radius or a two-item list of horizontal and vertical
                // radii. A single one is entered on both axes, so the two lists stay four long.
                bool pair = value->type == Type::List && value->items.size() == 2;
                h.push_back(serializeSpecified(pair ? *value->items[0] : *value));
                v.push_back(serializeSpecified(pair ? *value->items[1] : *value));
                // The part after the slash is written only if some corner's axes differ. Four
                // corners of 10px by 5px give "10px / 5px", while pairs with equal halves give the
                // short form.
                anyVertical |= h.back() != v.back();
            }
            std::string out = serializeSides(h[0], h[1], h[2], h[3]);
            if (anyVertical) out += " / " + serializeSides(v[0], v[1], v[2], v[3]);
            return out;
        }
        case PropertyID::Outline:
            return joinExplicit({0, 1, 2});
        case PropertyID::FlexFlow:
            return joinExplicit({0, 1});
        case PropertyID::Flex:
            // All three are written, whatever their values, so "flex: 1" reads back as "1 1 0%".
            return text[0] + " " + text[1] + " " + text[2];
        case PropertyID::Gap:
        case PropertyID::Overflow:
            return text[0] == text[1] ? text[0] : text[0] + " " + text[1];
        case PropertyID::ListStyle:
            return joinExplicit({0, 1, 2});
        case PropertyID::TextDecoration: {
            std::string out;
            for (size_t i = 0; i < values.size(); ++i) {
                // The line is kept even when it is "none", so the result is not empty. The others
                // are dropped when they equal their initial value, even if they were written
                // explicitly.
                if (i > 0 && isInitialText(ids[i], *values[i])) continue;
                if (!out.empty()) out += ' ';
                out += text[i];
            }
            return out;
        }
        case PropertyID::Font: {
            // Style, variant, weight and stretch only when not normal; size, line-height, family.
            // The other font-variant longhands cannot be said in it but as normal, nor caps but
            // as CSS 2's small-caps.
            for (size_t i = 7; i < 10; ++i) {
                if (text[i] != "normal") return "";
            }
            if (text[1] != "normal" && text[1] != "small-caps") return "";
            std::string out;
            // Indices 0 to 3 are the optional parts, each followed by its own space, so the size
            // can be added directly. Italic, 16px, 1.5 and serif give "italic 16px / 1.5 serif".
            for (size_t i = 0; i < 4; ++i) {
                if (text[i] == "normal") continue;
                out += text[i] + " ";
            }
            out += text[4];
            if (text[5] != "normal") out += " / " + text[5];
            return out + " " + text[6];
        }
        case PropertyID::FontVariant:
            return serializeFontVariant(text);
        case PropertyID::BackgroundPosition:
        case PropertyID::MaskPosition: {
            // The two axes are paired layer by layer, so x "left, right" with y "top, bottom"
            // gives "left top, right bottom". With unequal counts there is no one-to-one pairing
            // to write.
            if (layerCount(*values[0]) != layerCount(*values[1])) return "";
            std::string out;
            for (size_t i = 0; i < layerCount(*values[0]); ++i) {
                if (i) out += ", ";
                out += serializeSpecified(layerItem(*values[0], i)) + " " +
                       serializeSpecified(layerItem(*values[1], i));
            }
            return out;
        }
        case PropertyID::Background: {
            // Longhand order: image, position-x, position-y, size, repeat, attachment, origin,
            // clip, color.
            size_t layers = layerCount(*values[0]);
            // The colour, index 8, is left out of the check since it belongs to the whole
            // background and not to a layer. Implicit values are let through because a single one
            // stands for every layer.
            for (size_t i = 1; i < 8; ++i) {
                if (!values[i]->implicit && layerCount(*values[i]) != layers) return "";
            }
            std::string out;
            for (size_t l = 0; l < layers; ++l) {
                std::vector<std::string> parts;
                auto item = [&](size_t i) -> const StyleValue& { return layerItem(*values[i], l); };
                if (!item(0).implicit) parts.push_back(serializeSpecified(item(0)));
                bool position = !item(1).implicit || !item(2).implicit;
                // A size can be written only after a position and a slash. When the size alone is
                // explicit the position is spelled out as "0% 0%", giving for example "0% 0% /
                // cover".
                if (position || !item(3).implicit) {
                    std::string p = serializeSpecified(item(1)) + " " + serializeSpecified(item(2));
                    if (!position) p = "0% 0%";
                    if (!item(3).implicit) p += " / " + serializeSpecified(item(3));
                    parts.push_back(p);
                }
                for (size_t i : {4, 5}) {
                    if (!item(i).implicit) parts.push_back(serializeSpecified(item(i)));
                }
                if (!item(6).implicit) {
                    parts.push_back(serializeSpecified(item(6)));
                    std::string clip = serializeSpecified(item(7));
                    // At this point parts.back() is the origin just added. One box keyword sets
                    // both origin and clip, so an equal clip is not repeated.
                    if (!item(7).implicit && clip != parts.back()) parts.push_back(clip);
                } else if (!item(7).implicit) {
                    // A clip without an origin cannot be written: a single box keyword would set
                    // the origin as well.
                    return "";
                }
                // The colour is allowed in the final layer only.
                if (l + 1 == layers && !values[8]->implicit) parts.push_back(text[8]);
                std::string layer;
                for (const auto& p : parts)
                    layer += (layer.empty() ? "" : " ") + p;
                if (l) out += ", ";
                // A layer whose parts are all implicit still has to appear between the commas, and
                // "none" as its image says the same thing.
                out += layer.empty() ? "none" : layer;
            }
            return out;
        }
        case PropertyID::Transition:
        case PropertyID::Animation: {
            size_t layers = layerCount(*values[0]);
            for (const auto& v : values) {
                // Each layer takes one item from every longhand, so the lists must be equally
                // long. They are not repeated or cut to fit.
                if (layerCount(*v) != layers) return "";
            }
            // Animation writes out every part of each layer, implicit ones included, whereas
            // transition leaves the implicit ones out.
            bool all = shorthand == PropertyID::Animation;
            std::string out;
            for (size_t l = 0; l < layers; ++l) {
                std::string layer;
                for (size_t i = 0; i < values.size(); ++i) {
                    const StyleValue& item = layerItem(*values[i], l);
                    if (!all && item.implicit) continue;
                    if (!layer.empty()) layer += ' ';
                    layer += serializeSpecified(item);
                }
                if (l) out += ", ";
                out += layer;
            }
            return out;
        }
        default:
            // The grid serializer receives the values in longhandsOf's order. Any other shorthand
            // without a case here gives the empty string.
            return isGridShorthand(shorthand) ? serializeGridShorthand(shorthand, values) : "";
    }
}

}  // namespace platform::web::style
