// Computed values as getComputedStyle writes them (CSSOM's resolved values): colours as rgb(),
// lengths in px, lists and shorthands in the order browsers write them, and the values a
// browser answers from the laid-out box.

#include <algorithm>
#include <cmath>

#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/ComputedValues.h"
#include "platform/web/style/Gradient.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style {

namespace computed_serialization {

using VType = StyleValue::Type;

std::string px(double value) {
    return formatCSSNumber(value) + "px";
}

// A Calc length has two forms: a full expression tree in calc, or a plain sum of percent and
// value. The tree wins when it is set.
std::string lengthText(const Length& l) {
    switch (l.type) {
        case Length::Type::Fixed:
            return px(l.value);
        case Length::Type::Percent:
            return formatCSSNumber(l.value) + "%";
        case Length::Type::Calc: {
            if (l.calc) return serializeCalc(*l.calc);
            std::string out = "calc(" + formatCSSNumber(l.percent) + "%";
            // The sign moves into the operator, so the px part is printed without a minus: percent
            // 50 with value -10 gives "calc(50% - 10px)", and with value 10 "calc(50% + 10px)".
            out += l.value < 0 ? " - " + px(-l.value) : " + " + px(l.value);
            return out + ")";
        }
        case Length::Type::Keyword:
            return std::string(keywordName(l.keyword));
    }
    return "";
}

// The style's own colour goes into resolve, so currentcolor comes out as the concrete colour in
// force on this element.
std::string colorText(const ColorValue& c, const ComputedStyle& style) {
    return serializeColor(resolve(c, style.inherited.color));
}

// The field overloads share one signature, property id, value and style, so that longhand can call
// them alike and let the member's type choose. Parameters an overload has no use for stay unnamed.
std::string field(PropertyID, Keyword k, const ComputedStyle&) {
    return std::string(keywordName(k));
}

std::string field(PropertyID, const Length& l, const ComputedStyle&) {
    return lengthText(l);
}

// A float carries no unit, so the property decides it. The default is px, which means a new
// unitless or percentage property needs its own case here or it will be written as a length.
std::string field(PropertyID id, float v, const ComputedStyle&) {
    switch (id) {
        case PropertyID::Opacity:
        case PropertyID::FlexGrow:
        case PropertyID::FlexShrink:
        case PropertyID::FontWeight:
        case PropertyID::WebkitBoxFlex:
            return formatCSSNumber(v);
        case PropertyID::FontStretch:
            return formatCSSNumber(v) + "%";
        case PropertyID::LetterSpacing:
            // Zero stands for normal here, so a spacing given as 0 and one left at normal read the
            // same.
            return v == 0 ? "normal" : px(v);
        default:
            return px(v);
    }
}

std::string field(PropertyID id, int v, const ComputedStyle&) {
    if (id == PropertyID::WebkitLineClamp && v == 0) return "none";
    return std::to_string(v);
}

// Bit i of the set stands for entry i of the property's order table. The words therefore come out
// in table order whatever order they were set in: bits 0 and 2 write order[0], a space, then
// order[2].
std::string field(PropertyID id, const KeywordSet& set, const ComputedStyle&) {
    const auto& order = computed_values::keywordSetOrder(id);
    std::string out;
    for (size_t i = 0; i < order.size(); ++i) {
        if (set.bits & (uint32_t{1} << i)) {
            out += (out.empty() ? "" : " ") + std::string(keywordName(order[i]));
        }
    }
    // An empty set still needs a word, and which one depends on the property.
    if (!out.empty()) return out;
    if (id == PropertyID::ScrollSnapType) return "none";
    return id == PropertyID::TouchAction ? "auto" : "normal";
}

std::string field(PropertyID, const FontStyleValue& f, const ComputedStyle&) {
    std::string out(keywordName(f.style));
    if (f.style == Keyword::Oblique && f.angle != 0) out += " " + formatCSSNumber(f.angle) + "deg";
    return out;
}

// A non-zero z forces y to be written even when y is zero, because the values are read by
// position: 10px, 0px and 5px give "10px 0px 5px". With z at zero, a y of 0px can go too, leaving
// "10px".
std::string field(PropertyID, const TranslateValue& t, const ComputedStyle&) {
    if (t.none) return "none";
    std::string out = lengthText(t.x);
    // Trailing zero lengths are left out (a zero percentage is not a length).
    if (t.z != 0) return out + " " + lengthText(t.y) + " " + px(t.z);
    if (!(t.y == Length::px(0))) out += " " + lengthText(t.y);
    return out;
}

// A vector along one positive axis is shortened, whatever its length: (2, 0, 0) at 45 gives "x
// 45deg", and along z the angle stands alone. A negative axis such as (0, 0, -1) takes the long
// form, since dropping the vector would turn the rotation the other way.
std::string field(PropertyID, const RotateValue& r, const ComputedStyle&) {
    if (r.none) return "none";
    std::string angle = formatCSSNumber(r.angle) + "deg";
    if (r.x > 0 && r.y == 0 && r.z == 0) return "x " + angle;
    if (r.x == 0 && r.y > 0 && r.z == 0) return "y " + angle;
    if (r.x == 0 && r.y == 0 && r.z > 0) return angle;
    return formatCSSNumber(r.x) + " " + formatCSSNumber(r.y) + " " + formatCSSNumber(r.z) + " " +
           angle;
}

// Values are left out from the end. (2, 2, 1) gives "2", (2, 3, 1) gives "2 3", and (2, 2, 3)
// needs all three numbers because z can be read from the third place alone.
std::string field(PropertyID, const ScaleValue& s, const ComputedStyle&) {
    if (s.none) return "none";
    std::string out = formatCSSNumber(s.x);
    if (s.z != 1) return out + " " + formatCSSNumber(s.y) + " " + formatCSSNumber(s.z);
    if (s.y != s.x) out += " " + formatCSSNumber(s.y);
    return out;
}

// The auto flag and the ratio are independent, so both may appear: "auto", "16 / 9" or "auto 16 /
// 9".
std::string field(PropertyID, const AspectRatio& a, const ComputedStyle&) {
    std::string ratio =
        a.hasRatio ? formatCSSNumber(a.width) + " / " + formatCSSNumber(a.height) : "";
    if (!a.isAuto) return ratio;
    return ratio.empty() ? "auto" : "auto " + ratio;
}

std::string field(PropertyID, const ZIndex& z, const ComputedStyle&) {
    return z.isAuto ? "auto" : std::to_string(z.value);
}

// The alpha test is skipped for currentcolor, whose final colour is known only after colorText
// resolves it. Any other fill or stroke with zero alpha is written as none, whatever its red,
// green and blue.
std::string field(PropertyID id, const ColorValue& c, const ComputedStyle& style) {
    // fill and stroke keep none as transparent, which paints the same.
    if ((id == PropertyID::Fill || id == PropertyID::Stroke) && !c.isCurrentColor && c.rgba.a == 0)
        return "none";
    return colorText(c, style);
}

std::string field(PropertyID, const Color& c, const ComputedStyle&) {
    return serializeColor(c);
}

std::string field(PropertyID, const LineHeight& l, const ComputedStyle& style) {
    switch (l.type) {
        case LineHeight::Type::Normal:
            return "normal";
        // A factor of 1.5 on a 16px font gives "24px". The product is narrowed to float before it
        // is formatted.
        case LineHeight::Type::Number:
            // As browsers resolve it: the used px.
            return px(float(l.value * style.inherited.fontSize));
        case LineHeight::Type::Fixed:
            return px(l.value);
    }
    return "";
}

// Quotes are put back where the name had them, because a quoted "serif" names a font while a bare
// serif is the generic family. The list is dereferenced without a test, so it must be set.
std::string familyText(const FontFamilies& families) {
    std::string out;
    for (const auto& f : *families) {
        if (!out.empty()) out += ", ";
        out += f.quoted ? quoteCSSString(f.name) : f.name;
    }
    return out;
}

std::string field(PropertyID, const FontFamilies& f, const ComputedStyle&) {
    return familyText(f);
}

// The two radii of a corner are separated by a space here. The border-radius shorthand builds its
// own text from the same members, since it needs a slash between the horizontal and vertical
// groups.
std::string field(PropertyID, const Radius& r, const ComputedStyle&) {
    if (r.horizontal == r.vertical) return lengthText(r.horizontal);
    return lengthText(r.horizontal) + " " + lengthText(r.vertical);
}

std::string field(PropertyID, const SpacingPair& s, const ComputedStyle&) {
    if (s.horizontal == s.vertical) return px(s.horizontal);
    return px(s.horizontal) + " " + px(s.vertical);
}

std::string field(PropertyID id, const Position& p, const ComputedStyle&) {
    std::string out = lengthText(p.x) + " " + lengthText(p.y);
    // Depth is written for transform-origin alone, and only when it isn't zero, so the usual
    // result has two values.
    if (id == PropertyID::TransformOrigin && p.z != 0) out += " " + px(p.z);
    return out;
}

std::string imageText(const Image& image) {
    switch (image.type) {
        case Image::Type::None:
            return "none";
        case Image::Type::Url:
            return "url(" + quoteCSSString(image.url) + ")";
        case Image::Type::Gradient:
            // A gradient image whose gradient pointer is null reads as none.
            return image.gradient ? serializeGradient(*image.gradient) : "none";
    }
    return "";
}

std::string field(PropertyID, const Image& image, const ComputedStyle&) {
    return imageText(image);
}

std::string sizeText(const BackgroundSize& s) {
    // A keyword other than auto in the width, such as cover, is the whole value, so the height is
    // ignored.
    if (s.width.type == Length::Type::Keyword && s.width.keyword != Keyword::Auto) {
        return lengthText(s.width);
    }
    // A single auto covers both axes. When just one axis is auto both are written, as in "10px
    // auto".
    if (s.width.isAuto() && s.height.isAuto()) return "auto";
    return lengthText(s.width) + " " + lengthText(s.height);
}

// Equal axes give one keyword, and the two mixes of repeat and no-repeat have names of their own.
// Other pairs are written as two keywords, horizontal first.
std::string repeatText(const BackgroundRepeat& r) {
    if (r.x == r.y) return std::string(keywordName(r.x));
    if (r.x == Keyword::Repeat && r.y == Keyword::NoRepeat) return "repeat-x";
    if (r.x == Keyword::NoRepeat && r.y == Keyword::Repeat) return "repeat-y";
    return std::string(keywordName(r.x)) + " " + std::string(keywordName(r.y));
}

// A background longhand's layers, as many as background-image has (CSS Backgrounds 3 section
// 2.2: shorter lists repeat, longer ones are cut).
// A mask longhand's, as many as mask-image has.
template <typename T, T (*Initial)(), typename F>
std::string layersText(PropertyID id,
                       const LayerList<T, Initial>& list,
                       const ComputedStyle& style,
                       F text) {
    // This list decides which image list sets the layer count. A mask longhand missing from it
    // would be counted against background-image instead.
    const bool mask = id == PropertyID::MaskImage || id == PropertyID::MaskPositionX ||
                      id == PropertyID::MaskPositionY || id == PropertyID::MaskSize ||
                      id == PropertyID::MaskRepeat;
    const size_t layers = mask ? style.maskImage.size() : style.backgroundImage.size();
    std::string out;
    for (size_t i = 0; i < layers; ++i) {
        if (i) out += ", ";
        // The index runs to the image count and may pass the end of this list, so the list's
        // operator[] has to supply the repeated values. Don't replace it with plain vector
        // indexing.
        out += text(list[i]);
    }
    return out;
}

std::string field(PropertyID id,
                  const LayerList<Image, layer_initial::none>& l,
                  const ComputedStyle& style) {
    // The layer overloads differ just in the function that writes one item. Counting, repeating
    // and commas stay in layersText.
    return layersText(id, l, style, imageText);
}

std::string field(PropertyID id,
                  const LayerList<Length, layer_initial::zeroPercent>& l,
                  const ComputedStyle& style) {
    return layersText(id, l, style, lengthText);
}

std::string field(PropertyID id,
                  const LayerList<BackgroundSize, layer_initial::autoSize>& l,
                  const ComputedStyle& style) {
    return layersText(id, l, style, sizeText);
}

std::string field(PropertyID id,
                  const LayerList<BackgroundRepeat, layer_initial::repeat>& l,
                  const ComputedStyle& style) {
    return layersText(id, l, style, repeatText);
}

// The function that gives the initial keyword is part of the list's type, so keyword lists of
// different properties are different types. The template parameter lets one overload take them
// all.
template <Keyword (*Initial)()>
std::string field(PropertyID id, const LayerList<Keyword, Initial>& l, const ComputedStyle& style) {
    return layersText(id, l, style, [](Keyword k) { return std::string(keywordName(k)); });
}

// The colour comes first and is resolved, so a shadow in currentcolor shows a real colour. Spread
// is written for box-shadow only, as text-shadow has no such value in this form. An inset box
// shadow reads like "rgb(0, 0, 0) 1px 2px 3px 0px inset".
std::string field(PropertyID id, const ShadowList& shadows, const ComputedStyle& style) {
    if (!shadows) return "none";
    std::string out;
    for (const auto& s : *shadows) {
        if (!out.empty()) out += ", ";
        out += colorText(s.color, style) + " " + px(s.x) + " " + px(s.y) + " " + px(s.blur);
        if (id == PropertyID::BoxShadow) out += " " + px(s.spread);
        if (s.inset) out += " inset";
    }
    return out;
}

std::string matrixText(const std::array<double, 16>& m) {
    // Rotation leaves rounding noise, for example a cosine of about 6e-17 at 90 degrees. Values
    // this small are written as 0, which also drops the sign of a negative zero.
    auto number = [](double v) { return formatCSSNumber(std::abs(v) < 1e-12 ? 0 : v); };
    // The matrix is flat if the ten entries that involve z or perspective equal those of the
    // identity. The six left over, 0, 1, 4, 5, 12 and 13, are the arguments of matrix(), the last
    // two being the translation.
    bool is2D = m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 &&
                m[10] == 1 && m[11] == 0 && m[14] == 0 && m[15] == 1;
    std::string out;
    if (is2D) {
        for (int i : {0, 1, 4, 5, 12, 13})
            out += (out.empty() ? "" : ", ") + number(m[i]);
        return "matrix(" + out + ")";
    }
    for (double v : m)
        out += (out.empty() ? "" : ", ") + number(v);
    return "matrix3d(" + out + ")";
}

// The width and height are what percentages in the transform are measured against. A null list is
// none, which differs from a list whose matrix happens to be the identity.
std::string transformText(const TransformList& t, double width, double height) {
    if (!t) return "none";
    return matrixText(transformMatrix(*t, width, height));
}

std::string field(PropertyID, const TransformList& t, const ComputedStyle&) {
    // No box is known here, so percentages are measured against zero. serializeResolved passes the
    // border box instead when layout has supplied one.
    return transformText(t, 0, 0);
}

// The lines are bits in one byte, and the table below fixes the order they are written in:
// line-through set together with underline gives "underline line-through".
std::string field(PropertyID, uint8_t lines, const ComputedStyle&) {
    if (!lines) return "none";
    std::string out;
    const std::pair<uint8_t, const char*> names[] = {{kUnderline, "underline"},
                                                     {kOverline, "overline"},
                                                     {kLineThrough, "line-through"},
                                                     {kBlink, "blink"}};
    for (const auto& [bit, name] : names) {
        if (lines & bit) out += (out.empty() ? "" : " ") + std::string(name);
    }
    return out;
}

std::string field(PropertyID id, const StyleValuePtr& v, const ComputedStyle&) {
    // A null pointer means the property was not set, so the initial value is written. Durations
    // and delays use the literal "0s", the same text keptItem gives for an unset time.
    if (!v) {
        const StyleValuePtr& initial = initialValueOf(id);
        return id == PropertyID::AnimationDuration || id == PropertyID::TransitionDuration ||
                       id == PropertyID::AnimationDelay || id == PropertyID::TransitionDelay
                   ? "0s"
                   : serializeSpecified(*initial);
    }
    return serializeSpecified(*v);
}

// The constraint keeps this template to the grid types, so other member types still reach the
// plain overloads above.
template <IsGridValue T>
std::string field(PropertyID id, const T& v, const ComputedStyle&) {
    return serializeGridValue(id, v);
}

// The longhand table expands to one case per property, each passing its own style member to field,
// where the member's type picks the overload. This is not a template, so an overload for a new
// type must be declared above it to be found. An id outside the table, such as a shorthand, gives
// an empty string.
std::string longhand(const ComputedStyle& style, PropertyID id) {
    switch (id) {
#define QEN_CSS_SERIALIZE_CASE(id, name, inherited, grammar, initial, member) \
    case PropertyID::id:                                                      \
        return field(PropertyID::id, style.member, style);
        QEN_CSS_LONGHANDS(QEN_CSS_SERIALIZE_CASE)
#undef QEN_CSS_SERIALIZE_CASE
        default:
            return "";
    }
}

// The items of a kept list longhand's layer i ("" when it has fewer).
std::string keptItem(const StyleValuePtr& v, PropertyID id, size_t i, size_t* count) {
    // An unset value is replaced by the property's initial one, so passing null is also the way to
    // ask for the initial text.
    StyleValuePtr list = v ? v : initialValueOf(id);
    *count = list->type == VType::List ? list->items.size() : 1;
    // The index wraps round, so a shorter list repeats: with two items, layer 2 takes item 0
    // again. The count is the divisor, so a list must hold at least one item. A value that isn't a
    // list serves as the item for every layer.
    const StyleValue& item = list->type == VType::List ? *list->items[i % *count] : *list;
    // Unset times are spelled "0s" because layeredText compares the delay with exactly that text.
    if (!v && isTimeUnit(item.unit) && item.type == VType::Numeric) return "0s";
    return serializeSpecified(item);
}

std::string layeredText(const ComputedStyle& style, PropertyID shorthand) {
    bool animation = shorthand == PropertyID::Animation;
    const auto& ids = longhandsOf(shorthand);
    // Maps a longhand to its kept value in the style. The play state is the default, so a longhand
    // added to either shorthand needs its own case or it would show the play state.
    auto member = [&](PropertyID id) -> const StyleValuePtr& {
        switch (id) {
            case PropertyID::TransitionProperty:
                return style.transitionProperty;
            case PropertyID::TransitionDuration:
                return style.transitionDuration;
            case PropertyID::TransitionTimingFunction:
                return style.transitionTimingFunction;
            case PropertyID::TransitionDelay:
                return style.transitionDelay;
            case PropertyID::AnimationName:
                return style.animationName;
            case PropertyID::AnimationDuration:
                return style.animationDuration;
            case PropertyID::AnimationTimingFunction:
                return style.animationTimingFunction;
            case PropertyID::AnimationDelay:
                return style.animationDelay;
            case PropertyID::AnimationIterationCount:
                return style.animationIterationCount;
            case PropertyID::AnimationDirection:
                return style.animationDirection;
            case PropertyID::AnimationFillMode:
                return style.animationFillMode;
            default:
                return style.animationPlayState;
        }
    };
    size_t layers = 1;
    for (PropertyID id : ids) {
        if (id == PropertyID::TransitionProperty || id == PropertyID::AnimationName) {
            // Called for the count alone; the text is dropped. The property or name list sets the
            // number of layers, and the other lists are repeated or cut to fit: two properties
            // with one duration give two layers sharing that duration.
            keptItem(member(id), id, 0, &layers);
        }
    }
    std::string out;
    for (size_t l = 0; l < layers; ++l) {
        std::vector<std::string> parts;
        std::string duration, delay;
        size_t count;
        for (PropertyID id : ids) {
            std::string item = keptItem(member(id), id, l, &count);
            std::string initial = keptItem(nullptr, id, 0, &count);
            if (id == PropertyID::TransitionDuration || id == PropertyID::AnimationDuration) {
                duration = item;
            } else if (id == PropertyID::TransitionDelay || id == PropertyID::AnimationDelay) {
                delay = item;
            }
            // An initial value leaves an empty entry and is not removed, so that parts keeps the
            // same indices as ids for the loop below.
            parts.push_back(item == initial ? "" : item);
        }
        // A delay needs the duration before it.
        for (size_t i = 0; i < ids.size(); ++i) {
            bool isDuration =
                ids[i] == PropertyID::TransitionDuration || ids[i] == PropertyID::AnimationDuration;
            // The first time in a layer is read as the duration. With duration 0s and delay 2s,
            // the dropped duration is put back to give "0s 2s"; a lone "2s" would turn the delay
            // into a duration.
            if (isDuration && delay != "0s") parts[i] = duration;
        }
        std::string layer;
        for (const auto& p : parts) {
            if (!p.empty()) layer += (layer.empty() ? "" : " ") + p;
        }
        // With each part at its initial value the layer would be blank, so the initial name or
        // property stands in for it.
        if (layer.empty()) layer = animation ? "none" : "all";
        out += (l ? ", " : "") + layer;
    }
    return out;
}

// Writes the optional parts when they differ from normal, then the size and family, which the
// shorthand requires. An empty string means the style has a variant the shorthand can't express.
std::string fontText(const ComputedStyle& style) {
    const auto& in = style.inherited;
    // The shorthand says no font-variant but CSS 2's small-caps.
    if (in.fontVariantLigatures.bits || in.fontVariantNumeric.bits ||
        in.fontVariantEastAsian.bits ||
        (in.fontVariantCaps != Keyword::Normal && in.fontVariantCaps != Keyword::SmallCaps)) {
        return "";
    }
    std::string out;
    if (in.fontStyle.style != Keyword::Normal) {
        out += field(PropertyID::FontStyle, in.fontStyle, style) + " ";
    }
    if (in.fontVariantCaps != Keyword::Normal) {
        out += std::string(keywordName(in.fontVariantCaps)) + " ";
    }
    if (in.fontWeight != 400) out += formatCSSNumber(in.fontWeight) + " ";
    if (in.fontStretch != 100) {
        // The shorthand takes stretch as a keyword, not a percentage, so the stored number is
        // matched back to its keyword: 75 becomes condensed. Normal is absent from the table
        // because 100 was ruled out above.
        const Keyword stretches[] = {Keyword::UltraCondensed, Keyword::ExtraCondensed,
                                     Keyword::Condensed,      Keyword::SemiCondensed,
                                     Keyword::SemiExpanded,   Keyword::Expanded,
                                     Keyword::ExtraExpanded,  Keyword::UltraExpanded};
        std::string text = formatCSSNumber(in.fontStretch) + "%";
        for (Keyword k : stretches) {
            if (computed_values::stretchFromKeyword(k) == in.fontStretch) {
                text = std::string(keywordName(k));
            }
        }
        out += text + " ";
    }
    out += px(in.fontSize);
    if (in.lineHeight.type != LineHeight::Type::Normal) {
        // The line height has to follow the size after a slash. It goes through field, so a factor
        // is resolved to px: 16px at 1.5 gives "16px / 24px".
        out += " / " + field(PropertyID::LineHeight, in.lineHeight, style);
    }
    return out + " " + familyText(in.fontFamily);
}

std::string backgroundText(const ComputedStyle& style) {
    std::string out;
    size_t layers = style.backgroundImage.size();
    for (size_t i = 0; i < layers; ++i) {
        if (i) out += ", ";
        // The shorthand allows a colour in the final layer only, so the single background colour
        // is written there.
        if (i + 1 == layers) out += colorText(style.backgroundColor, style) + " ";
        // The other longhands are indexed by the image's layer. The size may appear only after a
        // position and a slash, so the position is written even at its initial value.
        out += imageText(style.backgroundImage[i]) + " " + repeatText(style.backgroundRepeat[i]) +
               " " + std::string(keywordName(style.backgroundAttachment[i])) + " " +
               lengthText(style.backgroundPositionX[i]) + " " +
               lengthText(style.backgroundPositionY[i]) + " / " +
               sizeText(style.backgroundSize[i]) + " " +
               std::string(keywordName(style.backgroundOrigin[i])) + " " +
               std::string(keywordName(style.backgroundClip[i]));
    }
    return out;
}

std::string shorthand(const ComputedStyle& style, PropertyID id) {
    const auto& ids = longhandsOf(id);
    std::vector<std::string> t;
    // The texts are gathered in the order longhandsOf lists them, and the fixed indices below
    // depend on it. Reordering a shorthand's longhands there means changing its case here.
    for (PropertyID l : ids)
        t.push_back(longhand(style, l));
    auto joined = [&](std::initializer_list<size_t> order) {
        std::string out;
        for (size_t i : order)
            out += (out.empty() ? "" : " ") + t[i];
        return out;
    };
    switch (id) {
        case PropertyID::Margin:
        case PropertyID::Padding:
        case PropertyID::ScrollPadding:
        case PropertyID::Inset:
        case PropertyID::BorderWidth:
        case PropertyID::BorderStyle:
        case PropertyID::BorderColor:
            return serializeSides(t[0], t[1], t[2], t[3]);
        case PropertyID::BorderTop:
        case PropertyID::BorderRight:
        case PropertyID::BorderBottom:
        case PropertyID::BorderLeft:
            return joined({0, 1, 2});
        case PropertyID::Border:
            // The twelve texts are three groups of four, one per side. Within a group the sides
            // must agree, because border can give just one value for all four; otherwise the
            // result is empty. Part 1, for example, compares t[5] to t[7] with t[4].
            for (size_t part = 0; part < 3; ++part) {
                for (size_t i = 1; i < 4; ++i) {
                    if (t[part * 4 + i] != t[part * 4]) return "";
                }
            }
            return joined({0, 4, 8});
        // The horizontal radii are written as one group and the vertical ones as another after a
        // slash. The second group appears if at least one corner's two radii differ, and then
        // covers all four corners.
        case PropertyID::BorderRadius: {
            std::string h[4], v[4];
            bool vertical = false;
            for (size_t i = 0; i < 4; ++i) {
                h[i] = lengthText(style.radius[i].horizontal);
                v[i] = lengthText(style.radius[i].vertical);
                vertical |= h[i] != v[i];
            }
            std::string out = serializeSides(h[0], h[1], h[2], h[3]);
            if (vertical) out += " / " + serializeSides(v[0], v[1], v[2], v[3]);
            return out;
        }
        case PropertyID::Outline:
        case PropertyID::ListStyle:
        case PropertyID::Flex:
            return joined({0, 1, 2});
        case PropertyID::FlexFlow:
            return joined({0, 1});
        case PropertyID::Gap:
        case PropertyID::Overflow:
            return t[0] == t[1] ? t[0] : joined({0, 1});
        // The line is written in every case and the rest only when not initial. The tests read the
        // style and not the texts, since t[3] already holds a resolved colour and can't show that
        // it came from currentcolor.
        case PropertyID::TextDecoration: {
            std::string out = t[0];
            if (!style.textDecorationThickness.isAuto()) out += " " + t[1];
            if (style.textDecorationStyle != Keyword::Solid) out += " " + t[2];
            if (!style.textDecorationColor.isCurrentColor) out += " " + t[3];
            return out;
        }
        case PropertyID::Font:
            return fontText(style);
        case PropertyID::FontVariant:
            return serializeFontVariant(t);
        case PropertyID::Background:
            return backgroundText(style);
        // Each layer needs its x and y side by side. Joining the two longhand texts would put the
        // x values of all layers before the y values.
        case PropertyID::BackgroundPosition: {
            std::string out;
            for (size_t i = 0; i < style.backgroundImage.size(); ++i) {
                out += (i ? ", " : "") + lengthText(style.backgroundPositionX[i]) + " " +
                       lengthText(style.backgroundPositionY[i]);
            }
            return out;
        }
        case PropertyID::MaskPosition: {
            std::string out;
            // Mask layers are counted by mask-image, not by background-image as above.
            for (size_t i = 0; i < style.maskImage.size(); ++i) {
                out += (i ? ", " : "") + lengthText(style.maskPositionX[i]) + " " +
                       lengthText(style.maskPositionY[i]);
            }
            return out;
        }
        case PropertyID::Transition:
        case PropertyID::Animation:
            return layeredText(style, id);
        default:
            return "";
    }
}

}  // namespace computed_serialization

// Gives the value from the style alone, with no layout. serializeResolved falls back to it
// wherever the box has no say.
std::string serializeComputed(const ComputedStyle& style, PropertyID id) {
    using namespace computed_serialization;
    if (isShorthand(id)) return shorthand(style, id);
    // min-width and min-height: auto are 0 but for flex and grid items.
    if ((id == PropertyID::MinWidth || id == PropertyID::MinHeight) && !style.isFlexOrGridItem) {
        const Length& l = id == PropertyID::MinWidth ? style.minWidth : style.minHeight;
        // Only auto is replaced; other minimums go on to longhand. Flex and grid items skip this
        // block, so they still report auto.
        if (l.isAuto()) return "0px";
    }
    return longhand(style, id);
}

std::string serializeResolved(const ComputedStyle& style, PropertyID id, const UsedBox* box) {
    using namespace computed_serialization;
    // Without a box, or with display: none, there are no used sizes to report, so the computed
    // value is the answer. Past this line the box can be read freely.
    if (!box || style.display == Keyword::None) return serializeComputed(style, id);
    auto sides = [&](const std::array<double, 4>& v) {
        return serializeSides(px(v[0]), px(v[1]), px(v[2]), px(v[3]));
    };
    // Insets don't move a static element, so its top, right, bottom and left keep their computed
    // values and may still be percentages or auto.
    bool positioned = style.position != Keyword::Static;
    switch (id) {
        case PropertyID::Width:
            return px(box->width);
        case PropertyID::Height:
            return px(box->height);
        case PropertyID::MarginTop:
            // The four-element arrays run top, right, bottom, left.
            return px(box->margin[0]);
        case PropertyID::MarginRight:
            return px(box->margin[1]);
        case PropertyID::MarginBottom:
            return px(box->margin[2]);
        case PropertyID::MarginLeft:
            return px(box->margin[3]);
        case PropertyID::PaddingTop:
            return px(box->padding[0]);
        case PropertyID::PaddingRight:
            return px(box->padding[1]);
        case PropertyID::PaddingBottom:
            return px(box->padding[2]);
        case PropertyID::PaddingLeft:
            return px(box->padding[3]);
        case PropertyID::Margin:
            // The shorthand is answered from the box as well. Left to serializeComputed it could
            // say auto or a percentage while margin-top gives px.
            return sides(box->margin);
        case PropertyID::Padding:
            return sides(box->padding);
        case PropertyID::Top:
            return positioned ? px(box->inset[0]) : serializeComputed(style, id);
        case PropertyID::Right:
            return positioned ? px(box->inset[1]) : serializeComputed(style, id);
        case PropertyID::Bottom:
            return positioned ? px(box->inset[2]) : serializeComputed(style, id);
        case PropertyID::Left:
            return positioned ? px(box->inset[3]) : serializeComputed(style, id);
        case PropertyID::Inset:
            return positioned ? sides(box->inset) : serializeComputed(style, id);
        case PropertyID::Transform:
            // Percentages in a transform refer to the border box, not to the width reported above:
            // translateX(50%) on a border box 200 wide gives "matrix(1, 0, 0, 1, 100, 0)".
            return transformText(style.transform, box->borderBoxWidth, box->borderBoxHeight);
        case PropertyID::TransformOrigin: {
            const Position& o = style.transformOrigin;
            // Percentages become px here, so an origin of 50% 50% on a border box of 200 by 100
            // reads "100px 50px". As in the computed form, a zero depth is left out.
            std::string out = px(o.x.resolve(float(box->borderBoxWidth))) + " " +
                              px(o.y.resolve(float(box->borderBoxHeight)));
            if (o.z != 0) out += " " + px(o.z);
            return out;
        }
        default:
            return serializeComputed(style, id);
    }
}

}  // namespace platform::web::style
