#pragma once
// Computed values (CSS Cascading 4, section 4.4): what every property of one element is after
// the cascade, with relative lengths made absolute (em, rem, vw to px), keywords resolved
// (font-size keywords, bolder, thin/medium/thick) and percentages kept where they stay
// percentages until layout. Layout and painting read the plain fields; getComputedStyle reads
// serializeComputed, which writes each value as a browser writes it.
//
// A ComputedStyle is a plain value, cheap to copy and compare: the cascade makes one per
// element per restyle. Inherited properties sit together in `inherited` (inheritance is one
// assignment); lists that are rarely set (background layers, shadows, transforms, content,
// transitions) are shared, immutable, behind pointers that are null when the value is the
// initial one. Any thread; a style is not shared between threads while being changed.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/style/Calc.h"
#include "platform/web/style/Color.h"
#include "platform/web/style/GridValues.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/StyleValue.h"

namespace platform::web::dom {
class Node;
}

namespace platform::web::style {

struct Gradient;

// Lengths are clamped to this many px, as browsers clamp their layout units.
inline constexpr float kMaxLengthPx = 33554428;

// A computed <length-percentage> or one of the keywords a sizing property allows (auto, none,
// normal, min-content...).
struct Length {
    enum class Type : uint8_t { Fixed, Percent, Calc, Keyword };
    Type type = Type::Fixed;
    style::Keyword keyword = style::Keyword::Invalid;
    float value = 0;    // Fixed: px. Percent: the percentage. Calc: the px part.
    float percent = 0;  // Calc: the percentage part
    // Calc that is not px + percent (min() or max() over percentages): the whole expression,
    // lengths in px.
    std::shared_ptr<const CalcNode> calc;

    static Length px(float px) { return {Type::Fixed, style::Keyword::Invalid, px, 0, nullptr}; }
    static Length percentage(float p) {
        return {Type::Percent, style::Keyword::Invalid, p, 0, nullptr};
    }
    static Length fromKeyword(style::Keyword k) { return {Type::Keyword, k, 0, 0, nullptr}; }

    bool isAuto() const { return type == Type::Keyword && keyword == style::Keyword::Auto; }
    bool isKeyword(style::Keyword k) const { return type == Type::Keyword && keyword == k; }
    bool isFixed() const { return type == Type::Fixed; }
    // Whether the used value depends on a percentage basis.
    bool hasPercent() const { return type == Type::Percent || type == Type::Calc; }
    // The used value in px against `percentBasis` (keywords: 0).
    float resolve(float percentBasis) const;

    bool operator==(const Length&) const = default;
};

inline const Length kAutoLength = Length::fromKeyword(Keyword::Auto);

struct BorderSide {
    float width = 3;  // px; 0 when the style is none or hidden
    Keyword style = Keyword::None;
    ColorValue color{{}, true};
    bool operator==(const BorderSide&) const = default;
};

struct Radius {
    Length horizontal, vertical;
    bool operator==(const Radius&) const = default;
};

struct LineHeight {
    enum class Type : uint8_t { Normal, Number, Fixed };
    Type type = Type::Normal;
    float value = 0;  // Number: the factor. Fixed: px.
    bool operator==(const LineHeight&) const = default;
};

struct ZIndex {
    bool isAuto = true;
    int value = 0;
    bool operator==(const ZIndex&) const = default;
};

struct SpacingPair {
    float horizontal = 0, vertical = 0;  // px
    bool operator==(const SpacingPair&) const = default;
};

// A position (object-position, transform-origin), offsets from the left and top edges.
struct Position {
    Length x = Length::percentage(50), y = Length::percentage(50);
    float z = 0;  // transform-origin only, px
    bool operator==(const Position&) const = default;
};

struct FontFamily {
    std::string name;
    bool quoted = false;  // written quoted (a name that is not one identifier, or a string)
    bool operator==(const FontFamily&) const = default;
};
// A computed family list, shared by the styles that inherit it. Lists are equal when they name
// the same families: a restyle computes an equal list again as a new object, and a style with
// it is the same style.
class FontFamilies {
  public:
    using List = std::vector<FontFamily>;
    FontFamilies() = default;
    FontFamilies(std::shared_ptr<const List> list) : list_(std::move(list)) {}
    const List& operator*() const { return *list_; }
    const List* operator->() const { return list_.get(); }
    const List* get() const { return list_.get(); }
    explicit operator bool() const { return list_ != nullptr; }
    bool operator==(const FontFamilies& o) const {
        return list_ == o.list_ || (list_ && o.list_ && *list_ == *o.list_);
    }

  private:
    std::shared_ptr<const List> list_;
};
// The initial list ("Times New Roman"), one shared instance.
const FontFamilies& initialFontFamilies();

struct Image {
    enum class Type : uint8_t { None, Url, Gradient };
    Type type = Type::None;
    std::string url;  // as written (the integration resolves it against the sheet's base)
    std::shared_ptr<const Gradient> gradient;  // computed (em to px, currentColor resolved)
    bool operator==(const Image&) const = default;
};

struct BackgroundSize {
    Length width = Length::fromKeyword(Keyword::Auto);  // or the keyword cover / contain
    Length height = Length::fromKeyword(Keyword::Auto);
    bool operator==(const BackgroundSize&) const = default;
};

struct BackgroundRepeat {
    Keyword x = Keyword::Repeat, y = Keyword::Repeat;
    bool operator==(const BackgroundRepeat&) const = default;
};

// A background longhand's layers, shared; null stands for one layer of the initial value
// (Initial() gives it).
template <typename T, T (*Initial)()>
class LayerList {
  public:
    LayerList() = default;
    explicit LayerList(std::vector<T> items)
        : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
    size_t size() const { return items_ ? items_->size() : 1; }
    // Layer i; layers past the end repeat the list (CSS Backgrounds 3, section 2.2).
    const T& operator[](size_t i) const {
        static const T initial = Initial();
        return items_ && !items_->empty() ? (*items_)[i % items_->size()] : initial;
    }
    bool operator==(const LayerList& o) const {
        if (items_ == o.items_) return true;
        if (size() != o.size()) return false;
        for (size_t i = 0; i < size(); ++i) {
            if (!((*this)[i] == o[i])) return false;
        }
        return true;
    }

  private:
    std::shared_ptr<const std::vector<T>> items_;
};

namespace layer_initial {
inline Image none() {
    return {};
}
inline Length zeroPercent() {
    return Length::percentage(0);
}
inline BackgroundSize autoSize() {
    return {};
}
inline BackgroundRepeat repeat() {
    return {};
}
inline Keyword borderBox() {
    return Keyword::BorderBox;
}
inline Keyword paddingBox() {
    return Keyword::PaddingBox;
}
inline Keyword scroll() {
    return Keyword::Scroll;
}
}  // namespace layer_initial

struct Shadow {
    ColorValue color{{}, true};
    float x = 0, y = 0, blur = 0, spread = 0;  // px
    bool inset = false;
    bool operator==(const Shadow&) const = default;
};
using ShadowList = std::shared_ptr<const std::vector<Shadow>>;  // null: none

// One transform function: a translation whose x and y may be percentages of the reference
// box, or a 4x4 matrix (column-major, as matrix3d() lists it).
struct TransformOperation {
    bool isTranslate = false;
    Length x, y;
    float z = 0;
    std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The function a matrix was written as, for interpolating one like function into another:
    // scale (x, y, z), rotate (the axis x, y, z and the angle in degrees), skew (x, y in
    // degrees), perspective (the distance); Matrix for matrix(), matrix3d() and translations.
    enum class Kind : uint8_t { Matrix, Scale, Rotate, Skew, Perspective };
    Kind kind = Kind::Matrix;
    std::array<double, 4> args{};
    bool operator==(const TransformOperation&) const = default;
};
using TransformList = std::shared_ptr<const std::vector<TransformOperation>>;  // null: none

// The transform as one matrix (column-major), percentages against the reference box.
std::array<double, 16> transformMatrix(const std::vector<TransformOperation>& operations,
                                       double boxWidth,
                                       double boxHeight);

// font-style: normal, italic, or oblique with its angle in degrees (0: none given, the
// default). Angles are kept in quarter degrees, as browsers keep them.
struct FontStyleValue {
    Keyword style = Keyword::Normal;
    float angle = 0;
    bool operator==(const FontStyleValue&) const = default;
};

// A set of keywords of one property that are written in a fixed order whatever the order
// they were given in (font-variant-ligatures, -numeric, -east-asian, touch-action): bit i is
// the i-th keyword of the property's order. Empty is the initial value (normal, or auto).
struct KeywordSet {
    uint32_t bits = 0;
    bool operator==(const KeywordSet&) const = default;
};

// translate, rotate and scale (CSS Transforms 2 section 4), applied before transform.
struct TranslateValue {
    bool none = true;
    Length x, y;
    float z = 0;  // px
    bool operator==(const TranslateValue&) const = default;
};

struct RotateValue {
    bool none = true;
    float x = 0, y = 0, z = 1;  // the axis
    float angle = 0;            // degrees
    bool operator==(const RotateValue&) const = default;
};

struct ScaleValue {
    bool none = true;
    float x = 1, y = 1, z = 1;
    bool operator==(const ScaleValue&) const = default;
};

// aspect-ratio: auto, a ratio, or both ("auto 16 / 9": the ratio only for replaced elements
// without their own).
struct AspectRatio {
    bool isAuto = true;
    bool hasRatio = false;
    float width = 0, height = 0;
    bool operator==(const AspectRatio&) const = default;
};

enum TextDecorationLines : uint8_t {
    kUnderline = 1,
    kOverline = 2,
    kLineThrough = 4,
    kBlink = 8,
};

struct InheritedStyle {
    FontFamilies fontFamily = initialFontFamilies();
    float fontSize = 16;  // px, at most 10000
    // How font-size was given, for when the generic family changes to or from monospace
    // (browsers size "medium" 13px for monospace alone): its keyword (Invalid when none), and
    // whether it was an absolute length (px, rem, calc()) rather than relative to a keyword
    // (em and percentages of one).
    Keyword fontSizeKeyword = Keyword::Medium;
    bool fontSizeIsAbsolute = false;
    float fontStretch = 100;  // percent
    FontStyleValue fontStyle;
    Keyword fontVariantCaps = Keyword::Normal;
    KeywordSet fontVariantEastAsian, fontVariantLigatures, fontVariantNumeric;
    float fontWeight = 400;
    LineHeight lineHeight;
    Color color;
    // An inline SVG's paints (transparent for none); its paint servers stay with its own
    // attributes.
    ColorValue fill{{0, 0, 0, 1}, false};
    ColorValue stroke{{0, 0, 0, 0}, false};
    Keyword borderCollapse = Keyword::Separate;
    Keyword captionSide = Keyword::Top;
    SpacingPair borderSpacing;
    StyleValuePtr colorScheme;  // null: normal
    Keyword cursor = Keyword::Auto;
    Keyword direction = Keyword::Ltr;
    float letterSpacing = 0;  // px; 0 is "normal"
    Image listStyleImage;
    Keyword listStylePosition = Keyword::Outside;
    Keyword listStyleType = Keyword::Disc;
    Keyword overflowWrap = Keyword::Normal;
    Keyword pointerEvents = Keyword::Auto;
    Keyword textAlign = Keyword::Start;
    Length textIndent;
    ShadowList textShadow;
    Keyword textTransform = Keyword::None;
    Keyword userSelect = Keyword::Auto;
    Keyword visibility = Keyword::Visible;
    ColorValue tapHighlightColor{{0, 0, 0, 46 / 255.0}, false};
    // What text is filled with (-webkit-text-fill-color): the colour unless set.
    ColorValue textFillColor{{}, true};
    Keyword whiteSpace = Keyword::Normal;
    Keyword wordBreak = Keyword::Normal;
    float wordSpacing = 0;  // px
    bool operator==(const InheritedStyle&) const = default;
};

class ComputedStyle {
  public:
    // Every property at its initial value (the root's parent style).
    static const ComputedStyle& initial();

    InheritedStyle inherited;

    Keyword display = Keyword::Inline;
    // The display before blockification (what an absolutely positioned box's static position
    // is worked out from).
    Keyword originalDisplay = Keyword::Inline;
    // The display of the box this element's children are laid out in: its own, or for
    // display: contents that of its own layout parent (whose flex container blockifies them).
    Keyword childrenLayoutParentDisplay = Keyword::Inline;
    Keyword position = Keyword::Static;
    Keyword unicodeBidi = Keyword::Normal;
    Keyword floating = Keyword::None;
    Keyword clear = Keyword::None;
    Keyword boxSizing = Keyword::ContentBox;
    std::array<Length, 4> inset{kAutoLength, kAutoLength, kAutoLength, kAutoLength};
    std::array<Length, 4> margin;   // top, right, bottom, left
    std::array<Length, 4> padding;  // top, right, bottom, left
    std::array<BorderSide, 4> border;
    std::array<Radius, 4> radius;  // top-left, top-right, bottom-right, bottom-left
    Length width = kAutoLength, height = kAutoLength;
    Length minWidth = kAutoLength, minHeight = kAutoLength;
    Length maxWidth = Length::fromKeyword(Keyword::None), maxHeight = maxWidth;
    ZIndex zIndex;
    Keyword overflowX = Keyword::Visible, overflowY = Keyword::Visible;
    float opacity = 1;
    Keyword mixBlendMode = Keyword::Normal;
    ColorValue backgroundColor{Color::transparent(), false};
    LayerList<Image, layer_initial::none> backgroundImage;
    LayerList<Length, layer_initial::zeroPercent> backgroundPositionX, backgroundPositionY;
    LayerList<BackgroundSize, layer_initial::autoSize> backgroundSize;
    LayerList<BackgroundRepeat, layer_initial::repeat> backgroundRepeat;
    LayerList<Keyword, layer_initial::borderBox> backgroundClip;
    LayerList<Keyword, layer_initial::paddingBox> backgroundOrigin;
    LayerList<Keyword, layer_initial::scroll> backgroundAttachment;
    // mask-image's layers (an alpha mask each, multiplied), sized, placed and tiled as
    // background layers are, against the border box.
    LayerList<Image, layer_initial::none> maskImage;
    LayerList<Length, layer_initial::zeroPercent> maskPositionX, maskPositionY;
    LayerList<BackgroundSize, layer_initial::autoSize> maskSize;
    LayerList<BackgroundRepeat, layer_initial::repeat> maskRepeat;
    BorderSide outline;
    float outlineOffset = 0;
    uint8_t textDecorationLine = 0;  // TextDecorationLines
    Keyword textDecorationStyle = Keyword::Solid;
    ColorValue textDecorationColor{{}, true};
    Length textDecorationThickness = kAutoLength;
    Keyword textOverflow = Keyword::Clip;
    Length verticalAlign = Length::fromKeyword(
        Keyword::Baseline);  // a length, a percentage or a keyword (baseline, middle...)
    Keyword flexDirection = Keyword::Row, flexWrap = Keyword::Nowrap;
    Keyword justifyContent = Keyword::Normal, alignItems = Keyword::Normal;
    Keyword alignSelf = Keyword::Auto, alignContent = Keyword::Normal;
    float flexGrow = 0, flexShrink = 1;
    Length flexBasis = kAutoLength;
    int order = 0;
    Length rowGap = Length::fromKeyword(Keyword::Normal), columnGap = rowGap;
    TransformList transform;
    Position transformOrigin;
    TranslateValue translate;
    RotateValue rotate;
    ScaleValue scale;
    AspectRatio aspectRatio;
    KeywordSet touchAction;  // empty: auto
    Keyword scrollBehavior = Keyword::Auto;
    KeywordSet scrollSnapType;  // empty: none
    Keyword scrollSnapAlign = Keyword::None;
    std::array<Length, 4> scrollPadding{kAutoLength, kAutoLength, kAutoLength, kAutoLength};
    float boxFlex = 0;                        // -webkit-box-flex
    Keyword boxOrient = Keyword::Horizontal;  // -webkit-box-orient
    int lineClamp = 0;                        // -webkit-line-clamp; 0: none
    // filter and backdrop-filter as computed lists of functions (lengths in px, amounts as
    // numbers, colours resolved, URLs absolute); null: none.
    StyleValuePtr filter, backdropFilter;
    // clip-path's basic shape as written (a function; lengths as written, resolved when drawn);
    // null: none.
    StyleValuePtr clipPath;
    ShadowList boxShadow;
    Keyword objectFit = Keyword::Fill;
    Position objectPosition;
    Keyword tableLayout = Keyword::Auto;
    GridStyle grid;
    // Declared values kept as they are (null: initial): content (attr() read, adjacent strings
    // joined, URLs absolute; "none" is null, as on an element it computes to normal) and the
    // transition and animation longhands (times in s).
    StyleValuePtr content;
    // counter-increment, counter-reset and counter-set: name and value after name (null: none).
    StyleValuePtr counterIncrement, counterReset, counterSet;
    StyleValuePtr transitionProperty, transitionDuration, transitionTimingFunction, transitionDelay,
        transitionBehavior;
    StyleValuePtr animationName, animationDuration, animationTimingFunction, animationDelay,
        animationIterationCount, animationDirection, animationFillMode, animationPlayState;
    // The parent is a flex or grid container (its min-width: auto stays auto).
    bool isFlexOrGridItem = false;

    bool operator==(const ComputedStyle&) const = default;
};

// What a value is computed against.
struct ComputeContext {
    const ComputedStyle* parent = nullptr;  // null for the root
    double rootFontSize = 16;               // the root element's font-size, px
    double viewportWidth = 0, viewportHeight = 0;
    // The element styled (for ::before and ::after, their element): what attr() in content
    // reads. Null: attr() reads as "".
    const dom::Node* element = nullptr;
    // url() values are made absolute by resolveURL(url, baseURL), as getComputedStyle writes
    // them; null: kept as written. baseURL must outlive the call.
    std::string_view baseURL{};
    std::string (*resolveURL)(std::string_view url, std::string_view base) = nullptr;
    // Quirks mode: browsers size monospace font-size keywords by a slightly different table.
    bool quirksMode = false;
};

// Computes one cascaded value of a longhand into `style`: CSS-wide keywords (a value still
// Pending is invalid at computed-value time and acts as unset), em/rem/vw to px, font-size
// keywords and percentages against the parent, currentColor kept except in `color`, what
// calc() comes to clamped at 0 where negative values are invalid. Apply the longhands in
// PropertyID order (fonts, then color, then the rest), then adjustComputedStyle. A
// font-family of monospace alone resizes a font-size given by keyword (or relative to one)
// whichever of the two is applied first.
void applyValue(ComputedStyle& style,
                PropertyID id,
                const StyleValue& value,
                const ComputeContext& context);

// Copies the inherited properties (the start of every element's style).
void inheritFrom(ComputedStyle& child, const ComputedStyle& parent);

// A flex or grid container's display (flex, inline-flex, grid, inline-grid): its in-flow
// children are flex or grid items, blockified and taking z-index.
bool isFlexOrGridDisplay(Keyword display);
// The old -webkit-box and -webkit-inline-box: laid out by the flex algorithm (a row or column
// by -webkit-box-orient) and its children painted as flex items are, but they keep their
// display and take no z-index, as browsers do.
bool isLegacyFlexBoxDisplay(Keyword display);

// The fix-ups after all values are applied (CSS Display 3 section 2.7 blockification of
// floats, absolutely positioned boxes, flex and grid items (children of a display: contents
// element in a flex container too; not those of -webkit-box, as browsers lay it out) and the
// root; -webkit-box with a vertical -webkit-line-clamp is flow-root, as browsers now compute
// it; border and outline widths 0 when their style is none; overflow visible beside a
// scrolling axis becomes auto). `parent` is the element's parent's style (a display: contents
// parent's too: it says its own layout parent's display).
void adjustComputedStyle(ComputedStyle& style, const ComputedStyle* parent, bool isRoot);

// Bounds on drawing filters: a blur's standard deviation (and a drop shadow's blur radius's
// half) stops at kMaxFilterBlurPx, and a chain draws its first kMaxFilterFunctions functions.
inline constexpr float kMaxFilterBlurPx = 256;
inline constexpr size_t kMaxFilterFunctions = 16;

// How far a computed filter list (filter, backdrop-filter) draws outside what it filters: its
// blurs (three standard deviations) and drop shadows, px.
struct FilterOutsets {
    float top = 0, right = 0, bottom = 0, left = 0;
};
FilterOutsets filterOutsets(const StyleValue* filter);

// The computed value as getComputedStyle writes it for an element with no box ("10px", "10%",
// "rgb(0, 0, 0)", "700"), for longhands and the shorthands browsers write computed values for
// ("" for the others).
std::string serializeComputed(const ComputedStyle& style, PropertyID id);

// What an element's box says, for the resolved values (CSSOM 9, "resolved value").
struct UsedBox {
    double width = 0, height = 0;    // content box
    std::array<double, 4> margin{};  // top, right, bottom, left
    std::array<double, 4> padding{};
    std::array<double, 4> inset{};  // positioned boxes: the used top, right, bottom, left
    double borderBoxWidth = 0, borderBoxHeight = 0;
};

// The resolved value getComputedStyle returns: for an element with a box, width, height,
// margins, paddings and insets are the used px, transform a matrix() against the border box,
// transform-origin in px, line-height in px; with no box (box null) the computed value.
std::string serializeResolved(const ComputedStyle& style, PropertyID id, const UsedBox* box);

}  // namespace platform::web::style
