/*
 * Turns specified values into the computed ones held by a ComputedStyle. applyValue handles one
 * longhand at a time: CSS-wide keywords copy the field from the parent or the initial style, and
 * other values go through computeProperty, where the field's type selects a computeInto overload.
 * Em lengths, gradients and drop shadows read the font size and colour already in the style, so
 * inherited values come first, then font-size and color, then the rest. adjustComputedStyle runs
 * last and settles what several properties decide together. filterOutsets measures how far a
 * finished filter paints outside its box.
 */
#include "platform/web/style/ComputedStyle.h"

#include <algorithm>
#include <cmath>

#include "platform/web/dom/Node.h"
#include "platform/web/style/ComputedValues.h"
#include "platform/web/style/Gradient.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style {

// A Calc length comes in two shapes. With a tree in calc, the tree is evaluated against
// percentBasis; without one it is value px plus percent, so value 10 and percent 50 on a basis of
// 200 give 110. Keywords come out as 0, so callers have to deal with auto and the like beforehand.
float Length::resolve(float percentBasis) const {
    switch (type) {
        case Type::Fixed:
            return value;
        case Type::Percent:
            return value * percentBasis / 100;
        case Type::Calc:
            if (calc) return float(evaluateCalc(*calc, percentBasis));
            return value + percent * percentBasis / 100;
        case Type::Keyword:
            return 0;
    }
    return 0;
}

const FontFamilies& initialFontFamilies() {
    static const FontFamilies families = std::make_shared<const std::vector<FontFamily>>(
        std::vector<FontFamily>{{"Times New Roman", true}});
    return families;
}

// A default-constructed style, so whatever default construction gives a field is that property's
// initial value. It also stands in for the parent of an element that has none.
const ComputedStyle& ComputedStyle::initial() {
    static const ComputedStyle style;
    return style;
}

namespace computed_values {

float clampPx(double px) {
    // NaN is caught first because std::clamp would hand it back unchanged. The limits are applied
    // while the number is still a double, so an infinity or a huge calc() result becomes
    // kMaxLengthPx before it is narrowed to float.
    if (std::isnan(px)) return 0;
    return float(std::clamp(px, double(-kMaxLengthPx), double(kMaxLengthPx)));
}

// Folds prefixed and legacy spellings into the standard keyword, so later tests need to know just
// one name: adjustComputedStyle compares boxOrient with Vertical and thereby covers block-axis
// too. Keywords not listed pass through. A property where one of these names has a meaning of its
// own must skip the call, as mix-blend-mode does.
Keyword canonicalKeyword(Keyword k) {
    switch (k) {
        case Keyword::WebkitFitContent:
            return Keyword::FitContent;
        case Keyword::WebkitMinContent:
            return Keyword::MinContent;
        case Keyword::WebkitMaxContent:
            return Keyword::MaxContent;
        case Keyword::WebkitSticky:
            return Keyword::Sticky;
        case Keyword::Overlay:
            return Keyword::Auto;
        case Keyword::WebkitFlex:
            return Keyword::Flex;
        case Keyword::WebkitInlineFlex:
            return Keyword::InlineFlex;
        case Keyword::WebkitGrab:
            return Keyword::Grab;
        case Keyword::WebkitGrabbing:
            return Keyword::Grabbing;
        case Keyword::WebkitZoomIn:
            return Keyword::ZoomIn;
        case Keyword::WebkitZoomOut:
            return Keyword::ZoomOut;
        case Keyword::InlineAxis:
            return Keyword::Horizontal;
        case Keyword::BlockAxis:
            return Keyword::Vertical;
        default:
            return k;
    }
}

// What calc() comes to is clamped to the property's range (CSS Values 4 section 10.12):
// not below 0 where negative values are invalid. A sum with a percentage is clamped when used.
Length nonNegative(Length l) {
    if ((l.type == Length::Type::Fixed || l.type == Length::Type::Percent) && l.value < 0) {
        l.value = 0;
    }
    return l;
}

// Percentages survive as percentages, since the box they refer to is not known yet; other units
// become px through basis. With a 16px font, 2em is stored as Fixed 32 and calc(10% + 2em) as a
// Calc with value 32 and percent 10. Value types without a length meaning give a default Length.
Length computeLength(const StyleValue& v, const CalcLengthBasis& basis) {
    switch (v.type) {
        case VType::Keyword:
            return Length::fromKeyword(canonicalKeyword(v.keyword));
        case VType::Numeric:
            if (v.unit == Unit::Percent) return Length::percentage(clampPx(v.number));
            return Length::px(clampPx(lengthToPx(v.number, v.unit, basis)));
        case VType::Calc: {
            if (!v.calc) return {};
            CalcPtr computed = computeCalc(*v.calc, basis);
            auto linear = linearCalc(*computed);
            Length l;
            if (!linear) {
                l.type = Length::Type::Calc;
                l.calc = computed;
            } else if (!linear->hasPercent) {
                l = Length::px(clampPx(linear->px));
            } else if (linear->px == 0) {
                l = Length::percentage(clampPx(linear->percent));
            } else {
                l.type = Length::Type::Calc;
                l.value = clampPx(linear->px);
                l.percent = clampPx(linear->percent);
            }
            return l;
        }
        default:
            return {};
    }
}

// A number, or a length in px, or calc() of either (percentages of 0).
double computeNumber(const StyleValue& v, const CalcLengthBasis& basis) {
    // A percentage gives its bare number, 50 for 50% and not 0.5. That suits font-stretch, whose
    // keywords use the same scale; computeFilterFunction needs a fraction and so handles
    // percentages itself.
    if (v.type == VType::Numeric) {
        if (v.unit == Unit::Number || v.unit == Unit::Percent) return v.number;
        return lengthToPx(v.number, v.unit, basis);
    }
    if (v.type == VType::Calc && v.calc) return evaluateCalc(*computeCalc(*v.calc, basis), 0);
    return 0;
}

// An angle in degrees, a time in seconds.
double computeCanonical(const StyleValue& v, const CalcLengthBasis& basis) {
    if (v.type == VType::Numeric && (isAngleUnit(v.unit) || isTimeUnit(v.unit))) {
        return v.number * canonicalUnitFactor(v.unit);
    }
    return computeNumber(v, basis);
}

// ---- One overload per kind of field.

void computeInto(PropertyID id, Keyword& field, const StyleValue& v, const Env& env) {
    if (v.type == VType::List && !v.items.empty()) {
        // cursor: the keyword after the images.
        computeInto(id, field, *v.items.back(), env);
        return;
    }
    if (v.type != VType::Keyword) return;
    // "overlay" is a blend mode there, not overflow's old name for auto.
    Keyword k = id == PropertyID::MixBlendMode ? v.keyword : canonicalKeyword(v.keyword);
    if (id == PropertyID::TextAlign && k == Keyword::MatchParent) {
        // match-parent is not stored as such: it takes the parent's computed alignment, and start
        // or end is turned into a side at this point, so End on the parent gives Right here and
        // center stays center. Without a parent, Start is assumed, which gives Left.
        Keyword parent =
            env.context.parent ? env.context.parent->inherited.textAlign : Keyword::Start;
        k = parent == Keyword::Start ? Keyword::Left
            : parent == Keyword::End ? Keyword::Right
                                     : parent;
    }
    field = k;
}

void computeInto(PropertyID id, Length& field, const StyleValue& v, const Env& env) {
    field = computeLength(v, env.basis);
    // calc(10px - 20px) comes out of computeLength as Fixed -10. Where the property refuses
    // negative values it becomes 0, elsewhere it stays -10.
    if (rejectsNegativeValues(id)) field = nonNegative(field);
}

// A font-family of exactly the generic monospace: browsers size it from a 13px medium.
bool isMonospace(const FontFamilies& families) {
    // A null list is not monospace, a quoted "monospace" names an actual font family, and a list
    // with a second entry, such as monospace, serif, does not get the smaller size either.
    return families && families->size() == 1 && !(*families)[0].quoted &&
           equalsIgnoringASCIICase((*families)[0].name, "monospace");
}

// The absolute-size keywords (CSS Fonts 4 section 2.5) in px, xx-small to xxx-large, as
// browsers size them for a 16px medium and for monospace's 13px (quirks mode has its own).
float fontSizeForKeyword(Keyword k, bool monospace, bool quirks) {
    // The three tables and kOrder run in parallel, so an entry added to one needs its counterpart
    // in the others. Small is index 2: 13px normally, 12px for monospace and 10px for monospace in
    // quirks mode.
    static constexpr float kProportional[] = {9, 10, 13, 16, 18, 24, 32, 48};
    static constexpr float kMonospace[] = {9, 10, 12, 13, 16, 20, 26, 39};
    static constexpr float kMonospaceQuirks[] = {9, 9, 10, 13, 16, 20, 26, 40};
    constexpr Keyword kOrder[] = {Keyword::XxSmall, Keyword::XSmall,  Keyword::Small,
                                  Keyword::Medium,  Keyword::Large,   Keyword::XLarge,
                                  Keyword::XxLarge, Keyword::XxxLarge};
    size_t i = size_t(std::find(std::begin(kOrder), std::end(kOrder), k) - std::begin(kOrder));
    if (i == std::size(kOrder)) i = 3;
    if (!monospace) return kProportional[i];
    return quirks ? kMonospaceQuirks[i] : kMonospace[i];
}

bool isAbsoluteSizeKeyword(Keyword k) {
    return k == Keyword::XxSmall || k == Keyword::XSmall || k == Keyword::Small ||
           k == Keyword::Medium || k == Keyword::Large || k == Keyword::XLarge ||
           k == Keyword::XxLarge || k == Keyword::XxxLarge;
}

// A font size not given absolutely follows a change of the generic family to or from
// monospace: a keyword is looked up again, anything relative to one scaled by 13/16.
void resizeFontForFamily(InheritedStyle& in, bool wasMonospace, bool quirks) {
    // The caller says whether the size now in the style was worked out for a monospace family; the
    // family itself must already be the new one. When the two agree there is nothing to convert,
    // and scaling again would change the size twice.
    bool monospace = isMonospace(in.fontFamily);
    if (monospace == wasMonospace || in.fontSizeIsAbsolute) return;
    if (in.fontSizeKeyword != Keyword::Invalid) {
        in.fontSize = fontSizeForKeyword(in.fontSizeKeyword, monospace, quirks);
        return;
    }
    float monospaceMedium = fontSizeForKeyword(Keyword::Medium, true, quirks);
    float medium = fontSizeForKeyword(Keyword::Medium, false, quirks);
    // Going to monospace, 24px becomes 24 * 13 / 16 = 19.5px, and the way back restores 24px. The
    // cap is needed again here, since 9000px scaled by 16/13 would exceed it.
    in.fontSize = std::min(10000.f, monospace ? in.fontSize * monospaceMedium / medium
                                              : in.fontSize * medium / monospaceMedium);
}

// font-size against the parent's (CSS Fonts 4 section 2.5), remembering how it was given.
void computeFontSize(const StyleValue& v, const Env& env) {
    InheritedStyle& in = env.style.inherited;
    const InheritedStyle& parent =
        env.context.parent ? env.context.parent->inherited : ComputedStyle::initial().inherited;
    bool quirks = env.context.quirksMode;
    if (v.type == VType::Keyword && isAbsoluteSizeKeyword(v.keyword)) {
        // Looked up for the family the style has now; if font-family is applied later, applyValue
        // converts the size, so the two may come in either order.
        in.fontSize = fontSizeForKeyword(v.keyword, isMonospace(in.fontFamily), quirks);
        in.fontSizeKeyword = v.keyword;
        in.fontSizeIsAbsolute = false;
        return;
    }
    CalcLengthBasis basis = env.basis;
    // On font-size itself em, ex and ch refer to the parent's font. env.basis holds the size the
    // element has at the moment, which an earlier declaration may already have changed, so a copy
    // with the parent's size is used.
    basis.fontSize = parent.fontSize;
    double px;
    bool relative = true;
    if (v.type == VType::Keyword) {
        // A keyword that reaches this point is larger or smaller, one step of 1.2: from 16px that
        // is 19.2px or about 13.33px.
        px = v.keyword == Keyword::Larger ? parent.fontSize * 1.2 : parent.fontSize / 1.2;
    } else if (v.type == VType::Numeric && v.unit == Unit::Percent) {
        px = parent.fontSize * v.number / 100;
    } else if (v.type == VType::Calc && v.calc) {
        px = evaluateCalc(*computeCalc(*v.calc, basis), parent.fontSize);
        // A calc() size counts as absolute even if it contains em or a percentage, so a later
        // change of family does not rescale it.
        relative = false;
    } else {
        px = computeNumber(v, basis);
        relative = v.type == VType::Numeric &&
                   (v.unit == Unit::Em || v.unit == Unit::Ex || v.unit == Unit::Ch);
    }
    // Browsers cap font sizes at 10000px.
    in.fontSize = std::clamp(clampPx(px), 0.f, 10000.f);
    // This field and the next have to be set before resizeFontForFamily runs, because it decides
    // from them whether and how to convert. The keyword is cleared so that the size is scaled, not
    // looked up.
    in.fontSizeKeyword = Keyword::Invalid;
    // 2em of a parent set to 10px stays 20px in any family, since an absolute parent makes it
    // absolute. 1em of a medium 16px parent is not, and becomes 13px when the element is monospace
    // and the parent is not.
    in.fontSizeIsAbsolute = !relative || parent.fontSizeIsAbsolute;
    // The parent's size was for its family; the element's may be another.
    if (relative) resizeFontForFamily(in, isMonospace(parent.fontFamily), quirks);
}

// CSS Fonts 4 section 2.2's table of bolder and lighter.
float relativeWeight(Keyword k, float parent) {
    // From 400, bolder gives 700 and lighter 100; from 700 they give 900 and 400. The max keeps a
    // parent heavier than 900, such as 950, from being made lighter by bolder. A keyword other
    // than Bolder is read as lighter.
    if (k == Keyword::Bolder) {
        if (parent < 350) return 400;
        if (parent < 550) return 700;
        return std::max(parent, 900.f);
    }
    if (parent < 100) return parent;
    if (parent < 550) return 100;
    if (parent < 750) return 400;
    return 700;
}

float stretchFromKeyword(Keyword k) {
    switch (k) {
        case Keyword::UltraCondensed:
            return 50;
        case Keyword::ExtraCondensed:
            return 62.5;
        case Keyword::Condensed:
            return 75;
        case Keyword::SemiCondensed:
            return 87.5;
        case Keyword::SemiExpanded:
            return 112.5;
        case Keyword::Expanded:
            return 125;
        case Keyword::ExtraExpanded:
            return 150;
        case Keyword::UltraExpanded:
            return 200;
        default:
            return 100;
    }
}

// A border's or outline's width: the keywords, then snapped as browsers snap them to device
// pixels (at one device pixel per px: floored, but never below 1 when not 0).
float lineWidth(const StyleValue& v, const Env& env) {
    double px;
    if (v.type == VType::Keyword) {
        px = v.keyword == Keyword::Thin ? 1 : v.keyword == Keyword::Thick ? 5 : 3;
    } else {
        px = std::max(0.0, computeNumber(v, env.basis));
    }
    // Has to come before the floor, which would turn 0.4 into 0 and make a thin line vanish. So
    // 0.4 gives 1, 2.7 gives 2 and 0 stays 0.
    if (px > 0 && px < 1) return 1;
    return clampPx(std::floor(px));
}

void computeInto(PropertyID id, float& field, const StyleValue& v, const Env& env) {
    const ComputedStyle* parent = env.context.parent;
    switch (id) {
        case PropertyID::FontSize:
            // computeFontSize writes the size through env.style together with the two fields that
            // remember how it was given, so field is not assigned here.
            computeFontSize(v, env);
            return;
        case PropertyID::FontWeight:
            if (v.type == VType::Keyword) {
                // bolder and lighter start from the parent's weight, not from one already set on
                // this element; without a parent they start from 400.
                float parentWeight = parent ? parent->inherited.fontWeight : 400;
                field = v.keyword == Keyword::Normal ? 400
                        : v.keyword == Keyword::Bold ? 700
                                                     : relativeWeight(v.keyword, parentWeight);
            } else {
                field = float(std::clamp(computeNumber(v, env.basis), 1.0, 1000.0));
            }
            return;
        case PropertyID::FontStretch:
            field = v.type == VType::Keyword ? stretchFromKeyword(v.keyword)
                                             : float(std::max(0.0, computeNumber(v, env.basis)));
            return;
        case PropertyID::Opacity:
            field = float(std::clamp(computeNumber(v, env.basis), 0.0, 1.0));
            return;
        case PropertyID::BorderTopWidth:
        case PropertyID::BorderRightWidth:
        case PropertyID::BorderBottomWidth:
        case PropertyID::BorderLeftWidth:
        case PropertyID::OutlineWidth:
            field = lineWidth(v, env);
            return;
        case PropertyID::FlexGrow:
        case PropertyID::FlexShrink:
            field = float(std::max(0.0, computeNumber(v, env.basis)));
            return;
        default:
            // Lengths in px (letter-spacing, word-spacing, outline-offset); "normal" is 0.
            field = v.type == VType::Keyword ? 0 : clampPx(computeNumber(v, env.basis));
            return;
    }
}

void computeInto(PropertyID, int& field, const StyleValue& v, const Env& env) {
    // Limited before the cast because converting a double outside int's range is undefined. 2.5
    // rounds to 3, and a keyword gives 0.
    field = int(std::clamp(std::round(computeNumber(v, env.basis)), -2147483647.0, 2147483647.0));
}

void computeInto(PropertyID id, ZIndex& field, const StyleValue& v, const Env& env) {
    if (v.type == VType::Keyword) {
        field = {};
        return;
    }
    field.isAuto = false;
    computeInto(id, field.value, v, env);
}

void computeInto(PropertyID, ColorValue& field, const StyleValue& v, const Env&) {
    if (v.type == VType::Color) field = v.color;
}

void computeInto(PropertyID, Color& field, const StyleValue& v, const Env& env) {
    // This overload stores a finished colour with no currentColor flag, because it is the one that
    // currentColor in other values resolves to. With no parent, currentColor gives opaque black.
    if (v.type != VType::Color) return;
    if (v.color.isCurrentColor) {
        // color: currentColor is color: inherit.
        field = env.context.parent ? env.context.parent->inherited.color : Color{};
    } else {
        field = v.color.rgba;
    }
}

void computeInto(PropertyID, LineHeight& field, const StyleValue& v, const Env& env) {
    float fontSize = env.style.inherited.fontSize;
    if (v.type == VType::Keyword) {
        field = {};
    } else if (v.type == VType::Numeric && v.unit == Unit::Number) {
        // A bare number is kept as a factor, so that a descendant inheriting it can multiply by
        // its own font size. A percentage is fixed at once: 150% at 20px is 30px for descendants
        // too.
        field = {LineHeight::Type::Number, clampPx(v.number)};
    } else if (v.type == VType::Numeric && v.unit == Unit::Percent) {
        field = {LineHeight::Type::Fixed, clampPx(fontSize * v.number / 100)};
    } else if (v.type == VType::Calc && v.calc) {
        // calc() counts as a number when its tree is a single unitless leaf; other trees are taken
        // as lengths, with percentages of the font size.
        bool number = v.calc->op == CalcNode::Op::Leaf && v.calc->unit == Unit::Number;
        double result = evaluateCalc(*computeCalc(*v.calc, env.basis), fontSize);
        field = {number ? LineHeight::Type::Number : LineHeight::Type::Fixed, clampPx(result)};
    } else {
        field = {LineHeight::Type::Fixed, clampPx(computeNumber(v, env.basis))};
    }
    field.value = std::max(0.f, field.value);
}

void computeInto(PropertyID, FontFamilies& field, const StyleValue& v, const Env&) {
    if (v.type != VType::List) return;
    std::vector<FontFamily> families;
    for (const auto& item : v.items) {
        families.push_back({item->text, item->type == VType::String});
    }
    if (families == *initialFontFamilies()) {
        field = initialFontFamilies();
    } else {
        field = std::make_shared<const std::vector<FontFamily>>(std::move(families));
    }
}

void computeInto(PropertyID, Radius& field, const StyleValue& v, const Env& env) {
    bool pair = v.type == VType::List && v.items.size() == 2;
    field.horizontal = nonNegative(computeLength(pair ? *v.items[0] : v, env.basis));
    field.vertical = pair ? nonNegative(computeLength(*v.items[1], env.basis)) : field.horizontal;
}

void computeInto(PropertyID, SpacingPair& field, const StyleValue& v, const Env& env) {
    bool pair = v.type == VType::List && v.items.size() == 2;
    field.horizontal = std::max(0.f, clampPx(computeNumber(pair ? *v.items[0] : v, env.basis)));
    field.vertical =
        pair ? std::max(0.f, clampPx(computeNumber(*v.items[1], env.basis))) : field.horizontal;
}

// One axis of a position: a keyword, an offset, or a side keyword with an offset from it.
Length positionAxis(const StyleValue& v, const CalcLengthBasis& basis) {
    auto keywordPercent = [](Keyword k) {
        return k == Keyword::Left || k == Keyword::Top ? 0.f : k == Keyword::Center ? 50.f : 100.f;
    };
    if (v.type == VType::Keyword) return Length::percentage(keywordPercent(v.keyword));
    if (v.type == VType::List && v.items.size() == 2) {
        // A pair is a side and an offset from it. From left or top the offset is already the
        // answer; right 20% turns into 80%, and right 10px into a Calc of 100% minus 10px.
        Keyword side = v.items[0]->keyword;
        Length offset = computeLength(*v.items[1], basis);
        if (side == Keyword::Left || side == Keyword::Top) return offset;
        // From the right or bottom edge: 100% minus the offset.
        if (offset.type == Length::Type::Percent) return Length::percentage(100 - offset.value);
        Length l;
        l.type = Length::Type::Calc;
        if (offset.type == Length::Type::Fixed) {
            l.percent = 100;
            l.value = -offset.value;
        } else if (offset.type == Length::Type::Calc && !offset.calc) {
            l.percent = 100 - offset.percent;
            l.value = -offset.value;
        }
        return l;
    }
    return computeLength(v, basis);
}

void computeInto(PropertyID id, Position& field, const StyleValue& v, const Env& env) {
    field = {};
    std::vector<const StyleValue*> items;
    if (v.type == VType::List) {
        for (const auto& i : v.items)
            items.push_back(i.get());
    } else {
        items.push_back(&v);
    }
    if (id == PropertyID::ObjectPosition && items.size() == 2) {
        field.x = positionAxis(*items[0], env.basis);
        field.y = positionAxis(*items[1], env.basis);
        return;
    }
    // transform-origin: one keyword names its axis; two may come swapped.
    auto isY = [](const StyleValue* s) {
        return s->type == VType::Keyword &&
               (s->keyword == Keyword::Top || s->keyword == Keyword::Bottom);
    };
    auto isX = [](const StyleValue* s) {
        return s->type == VType::Keyword &&
               (s->keyword == Keyword::Left || s->keyword == Keyword::Right);
    };
    if (items.size() == 1) {
        // The axis that is not named keeps the value from the reset at the top: bottom alone sets
        // y and leaves x at Position's default.
        if (isY(items[0])) {
            field.y = positionAxis(*items[0], env.basis);
        } else {
            field.x = positionAxis(*items[0], env.basis);
        }
        return;
    }
    if (items.size() >= 2) {
        // Either end can reveal the swap: in top left the first item names y, and in center left
        // the second names x. 10px 20px matches neither test and is read as x, y.
        bool swapped = isY(items[0]) || isX(items[1]);
        field.x = positionAxis(*items[swapped ? 1 : 0], env.basis);
        field.y = positionAxis(*items[swapped ? 0 : 1], env.basis);
    }
    if (items.size() == 3) field.z = clampPx(computeNumber(*items[2], env.basis));
}

// A url() as getComputedStyle writes it: absolute, when the context says how.
std::string absoluteURL(const std::string& url, const Env& env) {
    if (!env.context.resolveURL) return url;
    return env.context.resolveURL(url, env.context.baseURL);
}

Image computeImage(const StyleValue& v, const Env& env) {
    Image image;
    if (v.type == VType::Url) {
        image.type = Image::Type::Url;
        image.url = absoluteURL(v.text, env);
    } else if (v.type == VType::Gradient && v.gradient) {
        image.type = Image::Type::Gradient;
        // Uses the element's font size and colour as they stand in the style now, so both have to
        // be final before an image property is applied.
        GradientLengthBasis basis{env.basis.fontSize, env.basis.rootFontSize,
                                  env.basis.viewportWidth, env.basis.viewportHeight};
        image.gradient = std::make_shared<const Gradient>(
            computeGradient(*v.gradient, basis, env.style.inherited.color));
    }
    return image;
}

void computeInto(PropertyID, Image& field, const StyleValue& v, const Env& env) {
    field = computeImage(v, env);
}

// Layer i of a comma list (a non-list value is one layer); an implied "initial" layer is null.
template <typename T, T (*Initial)(), typename F>
void computeLayers(LayerList<T, Initial>& field, const StyleValue& v, F computeOne) {
    // computeOne turns one item into a layer. The separator matters: a list joined by spaces, such
    // as the size 10px 20px, is one layer and goes to computeOne whole.
    std::vector<T> layers;
    auto add = [&](const StyleValue& item) {
        layers.push_back(item.type == VType::Initial ? Initial() : computeOne(item));
    };
    if (v.type == VType::List && v.separator == ',') {
        for (const auto& item : v.items)
            add(*item);
    } else {
        add(v);
    }
    // One layer equal to the initial value is stored as a default-constructed list, so writing the
    // initial value out and leaving the property alone end up the same. Two initial layers are
    // kept, because their number counts.
    if (layers.size() == 1 && layers[0] == Initial()) {
        field = {};
    } else {
        field = LayerList<T, Initial>(std::move(layers));
    }
}

void computeInto(PropertyID,
                 LayerList<Image, layer_initial::none>& field,
                 const StyleValue& v,
                 const Env& env) {
    computeLayers(field, v, [&](const StyleValue& item) { return computeImage(item, env); });
}

void computeInto(PropertyID,
                 LayerList<Length, layer_initial::zeroPercent>& field,
                 const StyleValue& v,
                 const Env& env) {
    computeLayers(field, v, [&](const StyleValue& item) { return positionAxis(item, env.basis); });
}

void computeInto(PropertyID,
                 LayerList<BackgroundSize, layer_initial::autoSize>& field,
                 const StyleValue& v,
                 const Env& env) {
    computeLayers(field, v, [&](const StyleValue& item) {
        BackgroundSize size;
        if (item.type == VType::List && item.items.size() == 2) {
            size.width = nonNegative(computeLength(*item.items[0], env.basis));
            size.height = nonNegative(computeLength(*item.items[1], env.basis));
        } else {
            size.width = nonNegative(computeLength(item, env.basis));
        }
        return size;
    });
}

void computeInto(PropertyID,
                 LayerList<BackgroundRepeat, layer_initial::repeat>& field,
                 const StyleValue& v,
                 const Env&) {
    computeLayers(field, v, [&](const StyleValue& item) {
        BackgroundRepeat repeat;
        // Two keywords are taken as horizontal and vertical; the one-word forms are expanded to
        // that pair, so repeat-x is stored as repeat no-repeat and round as round round.
        if (item.type == VType::List && item.items.size() == 2) {
            repeat = {item.items[0]->keyword, item.items[1]->keyword};
        } else if (item.keyword == Keyword::RepeatX) {
            repeat = {Keyword::Repeat, Keyword::NoRepeat};
        } else if (item.keyword == Keyword::RepeatY) {
            repeat = {Keyword::NoRepeat, Keyword::Repeat};
        } else {
            repeat = {item.keyword, item.keyword};
        }
        return repeat;
    });
}

template <Keyword (*Initial)()>
void computeInto(PropertyID, LayerList<Keyword, Initial>& field, const StyleValue& v, const Env&) {
    computeLayers(field, v, [&](const StyleValue& item) { return item.keyword; });
}

void computeInto(PropertyID id, ShadowList& field, const StyleValue& v, const Env& env) {
    if (v.type != VType::List) {
        field = nullptr;
        return;
    }
    std::vector<Shadow> shadows;
    for (const auto& item : v.items) {
        Shadow shadow;
        // Lengths are told apart by position alone, so they are gathered in order while the colour
        // and inset may stand before or after them. 2px 3px red gives x 2 and y 3, and the padding
        // to four entries makes blur and spread 0.
        std::vector<float> lengths;
        for (const auto& part : item->items) {
            if (part->type == VType::Color) {
                shadow.color = part->color;
            } else if (part->type == VType::Keyword) {
                shadow.inset = true;
            } else {
                lengths.push_back(clampPx(computeNumber(*part, env.basis)));
            }
        }
        lengths.resize(4, 0);
        shadow.x = lengths[0];
        shadow.y = lengths[1];
        shadow.blur = std::max(0.f, lengths[2]);
        shadow.spread = id == PropertyID::BoxShadow ? lengths[3] : 0;
        shadows.push_back(shadow);
    }
    field = std::make_shared<const std::vector<Shadow>>(std::move(shadows));
}

void computeInto(PropertyID, uint8_t& field, const StyleValue& v, const Env&) {
    auto bit = [](Keyword k) -> uint8_t {
        switch (k) {
            case Keyword::Underline:
                return kUnderline;
            case Keyword::Overline:
                return kOverline;
            case Keyword::LineThrough:
                return kLineThrough;
            case Keyword::Blink:
                return kBlink;
            default:
                return 0;
        }
    };
    // One keyword and a list take the same path: a lone value has no items to add, and a list
    // relies on its own keyword matching none of the four. none adds no bit either, which leaves
    // 0.
    field = bit(v.keyword);
    for (const auto& item : v.items)
        field |= bit(item->keyword);
}

// Times in seconds; timing keywords as the functions they stand for.
StyleValuePtr computeKeptItem(const StyleValuePtr& item) {
    if (item->type == VType::Numeric && isTimeUnit(item->unit)) {
        return StyleValue::makeNumeric(item->number * canonicalUnitFactor(item->unit), Unit::S);
    }
    if (item->type == VType::Calc && item->calc) {
        // Times in calc() are already in s; numbers (iteration counts) stay numbers.
        bool number = item->calc->op == CalcNode::Op::Leaf && item->calc->unit == Unit::Number;
        return StyleValue::makeNumeric(evaluateCalc(*item->calc, 0),
                                       number ? Unit::Number : Unit::S);
    }
    if (item->type == VType::Keyword &&
        (item->keyword == Keyword::StepStart || item->keyword == Keyword::StepEnd)) {
        auto f = std::make_shared<StyleValue>();
        f->type = VType::Function;
        f->text = "steps";
        f->items.push_back(StyleValue::makeNumeric(1, Unit::Number));
        if (item->keyword == Keyword::StepStart) {
            f->items.push_back(StyleValue::makeKeyword(Keyword::Start));
        }
        return f;
    }
    if (item->type == VType::Function && item->text == "steps" && item->items.size() == 2 &&
        (item->items[1]->keyword == Keyword::End || item->items[1]->keyword == Keyword::JumpEnd)) {
        // end is the default position, so steps(4, end) is stored as steps(4). The item may be
        // shared with the specified value, so a copy is changed and not the original.
        auto f = std::make_shared<StyleValue>(*item);
        f->items.pop_back();
        return f;
    }
    return item;
}

// ---- Values written in a fixed order, kept as bits.

// The order browsers write each keyword-set property in; bit i is keyword i.
const std::vector<Keyword>& keywordSetOrder(PropertyID id) {
    // An entry's place is its bit number in KeywordSet, so reordering a list changes both the
    // stored bits and the order they stand for. The bits are built in a uint32_t, which limits a
    // list to 32 entries.
    static const std::vector<Keyword> kLigatures = {
        Keyword::None,
        Keyword::CommonLigatures,
        Keyword::NoCommonLigatures,
        Keyword::DiscretionaryLigatures,
        Keyword::NoDiscretionaryLigatures,
        Keyword::HistoricalLigatures,
        Keyword::NoHistoricalLigatures,
        Keyword::Contextual,
        Keyword::NoContextual,
    };
    static const std::vector<Keyword> kNumeric = {
        Keyword::LiningNums,  Keyword::OldstyleNums,      Keyword::ProportionalNums,
        Keyword::TabularNums, Keyword::DiagonalFractions, Keyword::StackedFractions,
        Keyword::Ordinal,     Keyword::SlashedZero,
    };
    static const std::vector<Keyword> kEastAsian = {
        Keyword::Jis78,      Keyword::Jis83,       Keyword::Jis90,     Keyword::Jis04,
        Keyword::Simplified, Keyword::Traditional, Keyword::FullWidth, Keyword::ProportionalWidth,
        Keyword::Ruby,
    };
    static const std::vector<Keyword> kTouchAction = {
        Keyword::None,  Keyword::PanX,    Keyword::PanLeft,   Keyword::PanRight,     Keyword::PanY,
        Keyword::PanUp, Keyword::PanDown, Keyword::PinchZoom, Keyword::Manipulation,
    };
    static const std::vector<Keyword> kScrollSnapType = {
        Keyword::AxisX, Keyword::AxisY,     Keyword::Block,     Keyword::Inline,
        Keyword::Both,  Keyword::Mandatory, Keyword::Proximity,
    };
    switch (id) {
        case PropertyID::FontVariantLigatures:
            return kLigatures;
        case PropertyID::FontVariantNumeric:
            return kNumeric;
        case PropertyID::FontVariantEastAsian:
            return kEastAsian;
        case PropertyID::ScrollSnapType:
            return kScrollSnapType;
        default:
            return kTouchAction;
    }
}

void computeInto(PropertyID id, KeywordSet& field, const StyleValue& v, const Env&) {
    const auto& order = keywordSetOrder(id);
    auto bit = [&](Keyword k) -> uint32_t {
        auto it = std::find(order.begin(), order.end(), k);
        // A keyword that is not in the list adds nothing. tabular-nums is entry 3 and slashed-zero
        // entry 7, so the two together give 8 + 128 = 136 in whichever order they were written.
        return it == order.end() ? 0 : uint32_t{1} << (it - order.begin());
    };
    field.bits = bit(v.keyword);
    for (const auto& item : v.items)
        field.bits |= bit(item->keyword);
}

void computeInto(PropertyID, FontStyleValue& field, const StyleValue& v, const Env& env) {
    if (v.type == VType::Keyword) {
        field = {v.keyword, 0};
        return;
    }
    if (v.type != VType::List || v.items.size() != 2) return;
    // Clamped to the range, and kept in quarter degrees (rounded toward zero) as browsers do.
    double degrees = std::clamp(computeCanonical(*v.items[1], env.basis), -90.0, 90.0);
    // 10.3deg is 41.2 quarters, cut to 41, which is 10.25deg; -10.3deg becomes -10.25deg. Less
    // than a quarter degree becomes 0 and is then stored as the default style.
    float angle = float(std::trunc(degrees * 4) / 4);
    field = angle == 0 ? FontStyleValue{} : FontStyleValue{Keyword::Oblique, angle};
}

void computeInto(PropertyID, AspectRatio& field, const StyleValue& v, const Env& env) {
    field = {};
    field.isAuto = false;
    auto ratio = [&](const StyleValue& r) {
        field.hasRatio = true;
        field.width = float(std::max(0.0, computeNumber(*r.items[0], env.basis)));
        field.height = float(std::max(0.0, computeNumber(*r.items[1], env.basis)));
    };
    // The slash is tested before the item count, since a bare 16 / 9 has two items as well. In
    // auto 16 / 9 the outer list holds auto and the ratio, and the ratio is itself a list of two
    // numbers.
    if (v.type == VType::Keyword) {
        field.isAuto = true;
    } else if (v.type == VType::List && v.separator == '/') {
        ratio(v);
    } else if (v.type == VType::List && v.items.size() == 2) {
        field.isAuto = true;
        ratio(*v.items[1]);
    }
}

// ---- Kept values: content and filters, computed into a value of their own.

StyleValuePtr makeString(std::string text) {
    auto v = std::make_shared<StyleValue>();
    v->type = VType::String;
    v->text = std::move(text);
    return v;
}

// content's items (CSS Generated Content 3 section 2): attr() read from the element, URLs
// absolute, adjacent strings joined into one, as browsers compute it.
StyleValuePtr computeContentList(const StyleValue& list, const Env& env) {
    std::vector<StyleValuePtr> items;
    for (const auto& item : list.items) {
        StyleValuePtr computed = item;
        if (item->type == VType::Function && item->text == "attr" && !item->items.empty()) {
            // The attribute is looked up by its lower-case name. A missing attribute, or no
            // element to ask, gives an empty string, so the item stays in the list and can still
            // be joined to its neighbours.
            const std::string* value =
                env.context.element
                    ? env.context.element->attribute(asciiLower(item->items[0]->text))
                    : nullptr;
            computed = makeString(value ? *value : std::string());
        } else if (item->type == VType::Url && env.context.resolveURL) {
            auto url = std::make_shared<StyleValue>(*item);
            url->text = absoluteURL(item->text, env);
            computed = url;
        }
        if (computed->type == VType::String && !items.empty() &&
            items.back()->type == VType::String) {
            // A new string replaces the last one because items may point at values shared with the
            // specified list, which must not change. "a" attr(x) "b" with x set to 1 ends as the
            // single string a1b.
            items.back() = makeString(items.back()->text + computed->text);
            continue;
        }
        items.push_back(computed);
    }
    return StyleValue::makeList(std::move(items), ' ');
}

StyleValuePtr computeContent(const StyleValue& v, const Env& env) {
    // "none" on an element computes to normal; on ::before and ::after both say no box.
    if (v.type != VType::List) return nullptr;
    if (v.separator == '/' && v.items.size() == 2) {
        return StyleValue::makeList(
            {computeContentList(*v.items[0], env), computeContentList(*v.items[1], env)}, '/');
    }
    return computeContentList(v, env);
}

// One filter function as browsers compute it: every argument present (the defaults filled
// in), lengths in px, amounts as numbers, angles in deg, a drop shadow's colour resolved.
StyleValuePtr computeFilterFunction(const StyleValue& f, const Env& env) {
    if (f.type == VType::Url) {
        auto url = std::make_shared<StyleValue>(f);
        url->text = absoluteURL(f.text, env);
        return url;
    }
    auto out = std::make_shared<StyleValue>(f);
    out->items.clear();
    if (f.text == "blur") {
        double px = f.items.empty() ? 0 : computeNumber(*f.items[0], env.basis);
        out->items.push_back(StyleValue::makeNumeric(std::max(0.f, clampPx(px)), Unit::Px));
    } else if (f.text == "hue-rotate") {
        double deg = f.items.empty() ? 0 : computeCanonical(*f.items[0], env.basis);
        out->items.push_back(StyleValue::makeNumeric(deg, Unit::Deg));
    } else if (f.text == "drop-shadow" && !f.items.empty()) {
        std::vector<StyleValuePtr> parts;
        auto color = std::make_shared<StyleValue>();
        color->type = VType::Color;
        color->color = {env.style.inherited.color, false};
        std::vector<double> lengths;
        for (const auto& part : f.items[0]->items) {
            if (part->type == VType::Color) {
                color->color = {resolve(part->color, env.style.inherited.color), false};
            } else {
                lengths.push_back(clampPx(computeNumber(*part, env.basis)));
            }
        }
        // Missing lengths count as 0, and the result is one list in the order colour, x, y, blur.
        // filterOutsets reads its parts by these positions, so the two have to change together.
        lengths.resize(3, 0);
        lengths[2] = std::max(0.0, lengths[2]);
        parts.push_back(color);
        for (double l : lengths)
            parts.push_back(StyleValue::makeNumeric(l, Unit::Px));
        out->items.push_back(StyleValue::makeList(std::move(parts), ' '));
    } else {
        // grayscale() without an argument means the full amount, 1. The percentage is divided here
        // because computeNumber would return 50 for 50% where 0.5 is wanted.
        double amount = 1;
        if (!f.items.empty()) {
            const StyleValue& a = *f.items[0];
            amount = a.type == VType::Numeric && a.unit == Unit::Percent
                         ? a.number / 100
                         : computeNumber(a, env.basis);
        }
        out->items.push_back(StyleValue::makeNumeric(std::max(0.0, amount), Unit::Number));
    }
    return out;
}

// clip-path's shape with its lengths in px (percentages, and calc() with them, kept).
StyleValuePtr computeClipPathItem(const StyleValuePtr& v, const Env& env) {
    if (v->type == VType::Numeric && v->unit != Unit::Percent && v->unit != Unit::Number &&
        v->unit != Unit::Px) {
        return StyleValue::makeNumeric(clampPx(computeNumber(*v, env.basis)), Unit::Px);
    }
    if (v->type == VType::Calc && v->calc) {
        // Its lengths in px, its percentages left to the reference box.
        auto out = std::make_shared<StyleValue>(*v);
        out->calc = computeCalc(*v->calc, env.basis);
        return out;
    }
    // Nested values are rebuilt on a copy, and a leaf that needs no change is shared. At a 16px
    // font, circle(2em at 50% 50%) becomes circle(32px at 50% 50%).
    if (v->items.empty()) return v;
    auto out = std::make_shared<StyleValue>(*v);
    for (auto& item : out->items)
        item = computeClipPathItem(item, env);
    return out;
}

StyleValuePtr computeFilter(const StyleValue& v, const Env& env) {
    if (v.type != VType::List) return nullptr;
    std::vector<StyleValuePtr> functions;
    for (const auto& f : v.items)
        functions.push_back(computeFilterFunction(*f, env));
    return StyleValue::makeList(std::move(functions), ' ');
}

void computeInto(PropertyID id, StyleValuePtr& field, const StyleValue& v, const Env& env) {
    switch (id) {
        case PropertyID::Content:
            field = computeContent(v, env);
            return;
        case PropertyID::Filter:
        case PropertyID::BackdropFilter:
            field = computeFilter(v, env);
            return;
        case PropertyID::ClipPath: {
            auto shape = std::make_shared<StyleValue>(v);
            field = v.type == VType::Function ? computeClipPathItem(shape, env) : nullptr;
            return;
        }
        default:
            break;
    }
    // Null stands for the initial value. Comparing the serialized text also catches an initial
    // value that was written out in full.
    if (serializeSpecified(v) == serializeSpecified(*initialValueOf(id))) {
        field = nullptr;
        return;
    }
    auto kept = std::make_shared<StyleValue>(v);
    kept->implicit = false;
    kept->writtenWithEnv = false;
    kept->raw.clear();
    for (auto& item : kept->items)
        item = computeKeptItem(item);
    field = kept;
}

// The grid properties compute in GridValues.cpp.
template <IsGridValue T>
void computeInto(PropertyID id, T& field, const StyleValue& v, const Env& env) {
    computeGridValue(id, field, v, env.basis);
}

void computeProperty(PropertyID id,
                     ComputedStyle& style,
                     const StyleValue& v,
                     const ComputeContext& context) {
    // The basis takes the font size from the style at this moment, so an em length applied before
    // font-size would be worked out from the old size.
    Env env{style,
            context,
            {style.inherited.fontSize, context.rootFontSize, context.viewportWidth,
             context.viewportHeight}};
    switch (id) {
// Expands to one case per longhand, and overload resolution on the type of style.field picks the
// conversion. A property with a new field type therefore needs a computeInto overload, or this
// does not compile.
#define QEN_CSS_COMPUTE_CASE(id, name, inherited, grammar, initial, field) \
    case PropertyID::id:                                                   \
        computeInto(PropertyID::id, style.field, v, env);                  \
        break;
        QEN_CSS_LONGHANDS(QEN_CSS_COMPUTE_CASE)
#undef QEN_CSS_COMPUTE_CASE
        default:
            break;
    }
}

void copyProperty(PropertyID id, ComputedStyle& to, const ComputedStyle& from) {
    switch (id) {
// Copies the one field named in the longhand table; a pointer field then shares its target with
// the source. For font-size that leaves fontSizeKeyword and fontSizeIsAbsolute behind, and
// applyValue copies them itself.
#define QEN_CSS_COPY_CASE(id, name, inherited, grammar, initial, field) \
    case PropertyID::id:                                                \
        to.field = from.field;                                          \
        break;
        QEN_CSS_LONGHANDS(QEN_CSS_COPY_CASE)
#undef QEN_CSS_COPY_CASE
        default:
            break;
    }
}

}  // namespace computed_values

void applyValue(ComputedStyle& style,
                PropertyID id,
                const StyleValue& value,
                const ComputeContext& context) {
    using namespace computed_values;
    if (isShorthand(id)) return;
    const ComputedStyle& parent = context.parent ? *context.parent : ComputedStyle::initial();
    // Read before the new family is stored, because resizeFontForFamily needs to know which kind
    // of family the current size was made for.
    bool wasMonospace = id == PropertyID::FontFamily && isMonospace(style.inherited.fontFamily);
    const ComputedStyle* source = nullptr;  // what a CSS-wide keyword copies from
    switch (value.type) {
        case VType::Inherit:
            source = &parent;
            break;
        case VType::Initial:
            source = &ComputedStyle::initial();
            break;
        case VType::Unset:
        case VType::Pending:
            source = isInherited(id) ? &parent : &ComputedStyle::initial();
            break;
        default:
            computeProperty(id, style, value, context);
    }
    if (source) copyProperty(id, style, *source);
    if (id == PropertyID::FontFamily) {
        // Medium text at 16px that switches to monospace goes to 13px here, even when font-size
        // was applied earlier.
        resizeFontForFamily(style.inherited, wasMonospace, context.quirksMode);
    } else if (id == PropertyID::FontSize && source) {
        // The size keeps how it was given, and follows the element's family.
        style.inherited.fontSizeKeyword = source->inherited.fontSizeKeyword;
        style.inherited.fontSizeIsAbsolute = source->inherited.fontSizeIsAbsolute;
        // The copied size belongs to the source's family, so that is what it is compared with: a
        // monospace element inheriting a medium 16px from a serif parent gets 13px.
        resizeFontForFamily(style.inherited, isMonospace(source->inherited.fontFamily),
                            context.quirksMode);
    }
}

void inheritFrom(ComputedStyle& child, const ComputedStyle& parent) {
    // Replaces the whole inherited group, so it has to run before the element's own declarations
    // are applied or it would wipe them out.
    child.inherited = parent.inherited;
}

bool isFlexOrGridDisplay(Keyword display) {
    return display == Keyword::Flex || display == Keyword::InlineFlex || display == Keyword::Grid ||
           display == Keyword::InlineGrid;
}

bool isLegacyFlexBoxDisplay(Keyword display) {
    return display == Keyword::WebkitBox || display == Keyword::WebkitInlineBox;
}

// Call once for an element, after its properties are applied and after its parent was adjusted,
// since it reads parent->childrenLayoutParentDisplay. A second run would record the converted
// display as originalDisplay.
void adjustComputedStyle(ComputedStyle& style, const ComputedStyle* parent, bool isRoot) {
    // A -webkit-box clamped to lines in the block direction is a block container (the
    // legacy line-clamp), as browsers now compute it.
    if (style.lineClamp > 0 && style.boxOrient == Keyword::Vertical) {
        if (style.display == Keyword::WebkitBox) style.display = Keyword::FlowRoot;
        if (style.display == Keyword::WebkitInlineBox) style.display = Keyword::InlineBlock;
    }
    // Saved after the line-clamp change but before the conversion to block level, so an inline
    // element that becomes a block below is still recorded as inline.
    style.originalDisplay = style.display;
    // -webkit-box children are laid out as flex items but keep their display, as browsers
    // keep it.
    Keyword layoutParent = parent && !isRoot ? parent->childrenLayoutParentDisplay : Keyword::Block;
    style.isFlexOrGridItem = parent && !isRoot && isFlexOrGridDisplay(layoutParent);
    bool outOfFlow = style.position == Keyword::Absolute || style.position == Keyword::Fixed;
    // CSS 2 section 9.7: absolutely positioned boxes do not float.
    if (outOfFlow) style.floating = Keyword::None;
    bool blockify =
        style.display != Keyword::None &&
        (isRoot || outOfFlow || style.floating != Keyword::None || style.isFlexOrGridItem);
    if (blockify) {
        switch (style.display) {
            case Keyword::InlineFlex:
                style.display = Keyword::Flex;
                break;
            case Keyword::InlineGrid:
                style.display = Keyword::Grid;
                break;
            case Keyword::InlineTable:
                style.display = Keyword::Table;
                break;
            case Keyword::WebkitInlineBox:
                style.display = Keyword::WebkitBox;
                break;
            case Keyword::InlineListItem:
                style.display = Keyword::ListItem;
                break;
            // contents has no box of its own to convert, so it stays, except on the root, which
            // needs one.
            case Keyword::Contents:
                if (isRoot) style.display = Keyword::Block;
                break;
            // These are block-level already and are listed to keep them from the default, which
            // would turn list-item or table into block. A new block-level display needs a line
            // here.
            case Keyword::Block:
            case Keyword::ListItem:
            case Keyword::Flex:
            case Keyword::Grid:
            case Keyword::Table:
            case Keyword::FlowRoot:
            case Keyword::WebkitBox:
                break;
            default:
                style.display = Keyword::Block;
        }
    }
    // A contents element passes on the display that it is laid out by itself, so a child of
    // contents inside a flex container still counts as a flex item.
    style.childrenLayoutParentDisplay =
        style.display == Keyword::Contents ? layoutParent : style.display;
    for (auto& side : style.border) {
        // Done here because border-style and border-width can be applied in either order; a 3px
        // width with style none computes to 0.
        if (side.style == Keyword::None || side.style == Keyword::Hidden) side.width = 0;
    }
    // CSS Overflow 3 section 3: visible (clip) beside a scrolling axis computes to auto
    // (hidden).
    auto scrolls = [](Keyword k) { return k != Keyword::Visible && k != Keyword::Clip; };
    // hidden counts as scrolling here. With overflow-x visible and overflow-y scroll, x becomes
    // auto; visible beside clip is left alone since neither scrolls. The scrolling axis passes
    // through the loop unchanged.
    if (scrolls(style.overflowX) != scrolls(style.overflowY)) {
        for (Keyword* k : {&style.overflowX, &style.overflowY}) {
            if (*k == Keyword::Visible) *k = Keyword::Auto;
            if (*k == Keyword::Clip) *k = Keyword::Hidden;
        }
    }
}

}  // namespace platform::web::style

namespace platform::web::style {

FilterOutsets filterOutsets(const StyleValue* filter) {
    FilterOutsets out;
    // Expects a filter as computeFilter stores it, with lengths in px and arguments filled in,
    // because the numbers are read without looking at their units.
    if (!filter || filter->type != StyleValue::Type::List) return out;
    // Each function grows what the ones before it drew.
    size_t n = 0;
    for (const auto& f : filter->items) {
        if (++n > kMaxFilterFunctions) break;
        if (f->type != StyleValue::Type::Function || f->items.empty()) continue;
        if (f->text == "blur") {
            // The blur length is a standard deviation, and three of them cover practically all of
            // a Gaussian. blur(4px) adds 12 on each side, and a second one adds 12 more.
            const float r = 3 * std::clamp(float(f->items[0]->number), 0.f, kMaxFilterBlurPx);
            out = {out.top + r, out.right + r, out.bottom + r, out.left + r};
        } else if (f->text == "drop-shadow") {
            const auto& parts = f->items[0]->items;
            if (parts.size() < 4) continue;
            const float x = float(parts[1]->number), y = float(parts[2]->number);
            const float r = 3 * std::clamp(float(parts[3]->number), 0.f, kMaxFilterBlurPx);
            // The original is painted along with its shadow, so a side never shrinks. From zero,
            // offsets 10 and 4 with a blur of 2 give r = 6: left max(0, -4) = 0, right 16, top 2
            // and bottom 10.
            out.left = std::max(out.left, out.left - x + r);
            out.right = std::max(out.right, out.right + x + r);
            out.top = std::max(out.top, out.top - y + r);
            out.bottom = std::max(out.bottom, out.bottom + y + r);
        }
    }
    return out;
}

}  // namespace platform::web::style
