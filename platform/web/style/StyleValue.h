#pragma once
// Declared values: what one declaration of one longhand says, after parsing and validation and
// before the cascade computes it. A value is a CSS-wide keyword (inherit, initial, unset; revert
// is taken as unset), a value still holding var() (its component values kept until the cascade
// substitutes them), or a parsed value tree: keywords, numbers with units, calc(), colours,
// images, functions and lists. Values are immutable once made and shared (StyleValuePtr) between
// the rules that declare them and the cascade; any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/style/Color.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/Token.h"

namespace platform::web::style {

struct CalcNode;
struct Gradient;

// The keywords of the property grammars (the CSS-wide keywords are StyleValue types instead).
// clang-format off
#define QEN_CSS_KEYWORDS(X) \
    X(Auto, "auto") X(None, "none") X(Normal, "normal") \
    X(Inline, "inline") X(Block, "block") X(InlineBlock, "inline-block") X(ListItem, "list-item") \
    X(Flex, "flex") X(InlineFlex, "inline-flex") X(Grid, "grid") X(InlineGrid, "inline-grid") \
    X(Table, "table") X(InlineTable, "inline-table") X(TableRowGroup, "table-row-group") \
    X(TableHeaderGroup, "table-header-group") X(TableFooterGroup, "table-footer-group") \
    X(TableRow, "table-row") X(TableCell, "table-cell") X(TableColumnGroup, "table-column-group") \
    X(TableColumn, "table-column") X(TableCaption, "table-caption") X(Contents, "contents") \
    X(FlowRoot, "flow-root") X(WebkitBox, "-webkit-box") X(WebkitInlineBox, "-webkit-inline-box") \
    X(WebkitFlex, "-webkit-flex") X(WebkitInlineFlex, "-webkit-inline-flex") \
    X(Static, "static") X(Relative, "relative") X(Absolute, "absolute") X(Fixed, "fixed") \
    X(Sticky, "sticky") X(WebkitSticky, "-webkit-sticky") \
    X(Smooth, "smooth") X(Mandatory, "mandatory") X(Proximity, "proximity") \
    X(Left, "left") X(Right, "right") X(Top, "top") X(Bottom, "bottom") X(Center, "center") X(Both, "both") \
    X(ContentBox, "content-box") X(BorderBox, "border-box") X(PaddingBox, "padding-box") X(Text, "text") \
    X(Ltr, "ltr") X(Rtl, "rtl") X(Embed, "embed") X(Isolate, "isolate") \
    X(BidiOverride, "bidi-override") X(IsolateOverride, "isolate-override") X(Plaintext, "plaintext") \
    X(MinContent, "min-content") X(MaxContent, "max-content") X(FitContent, "fit-content") \
    X(WebkitMinContent, "-webkit-min-content") X(WebkitMaxContent, "-webkit-max-content") \
    X(WebkitFitContent, "-webkit-fit-content") X(WebkitFillAvailable, "-webkit-fill-available") \
    X(Content, "content") \
    X(Thin, "thin") X(Medium, "medium") X(Thick, "thick") \
    X(Hidden, "hidden") X(Dotted, "dotted") X(Dashed, "dashed") X(Solid, "solid") X(Double, "double") \
    X(Groove, "groove") X(Ridge, "ridge") X(Inset, "inset") X(Outset, "outset") \
    X(Visible, "visible") X(Scroll, "scroll") X(Clip, "clip") X(Overlay, "overlay") X(Collapse, "collapse") \
    X(Cover, "cover") X(Contain, "contain") X(Repeat, "repeat") X(RepeatX, "repeat-x") \
    X(RepeatY, "repeat-y") X(NoRepeat, "no-repeat") X(Space, "space") X(Round, "round") X(Local, "local") \
    X(XxSmall, "xx-small") X(XSmall, "x-small") X(Small, "small") X(Large, "large") \
    X(XLarge, "x-large") X(XxLarge, "xx-large") X(XxxLarge, "xxx-large") X(Larger, "larger") X(Smaller, "smaller") \
    X(UltraCondensed, "ultra-condensed") X(ExtraCondensed, "extra-condensed") X(Condensed, "condensed") \
    X(SemiCondensed, "semi-condensed") X(SemiExpanded, "semi-expanded") X(Expanded, "expanded") \
    X(ExtraExpanded, "extra-expanded") X(UltraExpanded, "ultra-expanded") \
    X(Italic, "italic") X(Oblique, "oblique") X(SmallCaps, "small-caps") X(Bold, "bold") \
    X(Bolder, "bolder") X(Lighter, "lighter") \
    X(Justify, "justify") X(Start, "start") X(End, "end") X(WebkitCenter, "-webkit-center") \
    X(WebkitLeft, "-webkit-left") X(WebkitRight, "-webkit-right") X(MatchParent, "match-parent") \
    X(Underline, "underline") X(Overline, "overline") X(LineThrough, "line-through") X(Blink, "blink") \
    X(Wavy, "wavy") X(FromFont, "from-font") \
    X(Capitalize, "capitalize") X(Uppercase, "uppercase") X(Lowercase, "lowercase") X(FullWidth, "full-width") \
    X(Ellipsis, "ellipsis") X(Pre, "pre") X(Nowrap, "nowrap") X(PreWrap, "pre-wrap") X(PreLine, "pre-line") \
    X(BreakSpaces, "break-spaces") X(BreakAll, "break-all") X(KeepAll, "keep-all") \
    X(BreakWord, "break-word") X(Anywhere, "anywhere") \
    X(Baseline, "baseline") X(Sub, "sub") X(Super, "super") X(TextTop, "text-top") \
    X(TextBottom, "text-bottom") X(Middle, "middle") \
    X(Disc, "disc") X(Circle, "circle") X(Square, "square") X(Decimal, "decimal") \
    X(DecimalLeadingZero, "decimal-leading-zero") X(LowerRoman, "lower-roman") X(UpperRoman, "upper-roman") \
    X(LowerGreek, "lower-greek") X(LowerAlpha, "lower-alpha") X(LowerLatin, "lower-latin") \
    X(UpperAlpha, "upper-alpha") X(UpperLatin, "upper-latin") X(Inside, "inside") X(Outside, "outside") \
    X(Default, "default") X(ContextMenu, "context-menu") X(Help, "help") X(Pointer, "pointer") \
    X(Progress, "progress") X(Wait, "wait") X(Cell, "cell") X(Crosshair, "crosshair") \
    X(VerticalText, "vertical-text") X(Alias, "alias") X(Copy, "copy") X(Move, "move") \
    X(NoDrop, "no-drop") X(NotAllowed, "not-allowed") X(Grab, "grab") X(Grabbing, "grabbing") \
    X(EResize, "e-resize") X(NResize, "n-resize") X(NeResize, "ne-resize") X(NwResize, "nw-resize") \
    X(SResize, "s-resize") X(SeResize, "se-resize") X(SwResize, "sw-resize") X(WResize, "w-resize") \
    X(EwResize, "ew-resize") X(NsResize, "ns-resize") X(NeswResize, "nesw-resize") \
    X(NwseResize, "nwse-resize") X(ColResize, "col-resize") X(RowResize, "row-resize") \
    X(AllScroll, "all-scroll") X(ZoomIn, "zoom-in") X(ZoomOut, "zoom-out") X(WebkitGrab, "-webkit-grab") \
    X(WebkitGrabbing, "-webkit-grabbing") X(WebkitZoomIn, "-webkit-zoom-in") X(WebkitZoomOut, "-webkit-zoom-out") \
    X(VisiblePainted, "visiblepainted") X(VisibleFill, "visiblefill") X(VisibleStroke, "visiblestroke") \
    X(Painted, "painted") X(Fill, "fill") X(Stroke, "stroke") X(All, "all") X(BoundingBox, "bounding-box") \
    X(OpenQuote, "open-quote") X(CloseQuote, "close-quote") X(NoOpenQuote, "no-open-quote") \
    X(NoCloseQuote, "no-close-quote") \
    X(Row, "row") X(RowReverse, "row-reverse") X(Column, "column") X(ColumnReverse, "column-reverse") \
    X(Wrap, "wrap") X(WrapReverse, "wrap-reverse") X(FlexStart, "flex-start") X(FlexEnd, "flex-end") \
    X(SpaceBetween, "space-between") X(SpaceAround, "space-around") X(SpaceEvenly, "space-evenly") \
    X(Stretch, "stretch") X(SelfStart, "self-start") X(SelfEnd, "self-end") X(ScaleDown, "scale-down") \
    X(Separate, "separate") X(Reverse, "reverse") X(Alternate, "alternate") \
    X(AlternateReverse, "alternate-reverse") X(Forwards, "forwards") X(Backwards, "backwards") \
    X(Running, "running") X(Paused, "paused") X(Infinite, "infinite") \
    X(Ease, "ease") X(Linear, "linear") X(EaseIn, "ease-in") X(EaseOut, "ease-out") \
    X(EaseInOut, "ease-in-out") X(StepStart, "step-start") X(StepEnd, "step-end") \
    X(JumpStart, "jump-start") X(JumpEnd, "jump-end") X(JumpNone, "jump-none") X(JumpBoth, "jump-both") X(AllowDiscrete, "allow-discrete") \
    X(Flow, "flow") X(InlineListItem, "inline list-item") X(InlineStart, "inline-start") X(InlineEnd, "inline-end") \
    X(AllSmallCaps, "all-small-caps") X(PetiteCaps, "petite-caps") X(AllPetiteCaps, "all-petite-caps") \
    X(Unicase, "unicase") X(TitlingCaps, "titling-caps") \
    X(CommonLigatures, "common-ligatures") X(NoCommonLigatures, "no-common-ligatures") \
    X(DiscretionaryLigatures, "discretionary-ligatures") X(NoDiscretionaryLigatures, "no-discretionary-ligatures") \
    X(HistoricalLigatures, "historical-ligatures") X(NoHistoricalLigatures, "no-historical-ligatures") \
    X(Contextual, "contextual") X(NoContextual, "no-contextual") \
    X(LiningNums, "lining-nums") X(OldstyleNums, "oldstyle-nums") X(ProportionalNums, "proportional-nums") \
    X(TabularNums, "tabular-nums") X(DiagonalFractions, "diagonal-fractions") \
    X(StackedFractions, "stacked-fractions") X(Ordinal, "ordinal") X(SlashedZero, "slashed-zero") \
    X(Jis78, "jis78") X(Jis83, "jis83") X(Jis90, "jis90") X(Jis04, "jis04") X(Simplified, "simplified") \
    X(Traditional, "traditional") X(ProportionalWidth, "proportional-width") X(Ruby, "ruby") \
    X(Light, "light") X(Dark, "dark") X(Only, "only") \
    X(PanX, "pan-x") X(PanY, "pan-y") X(PanLeft, "pan-left") X(PanRight, "pan-right") X(PanUp, "pan-up") \
    X(PanDown, "pan-down") X(PinchZoom, "pinch-zoom") X(Manipulation, "manipulation") \
    X(Horizontal, "horizontal") X(Vertical, "vertical") X(InlineAxis, "inline-axis") X(BlockAxis, "block-axis") \
    X(AxisX, "x") X(AxisY, "y") X(AxisZ, "z") \
    X(Multiply, "multiply") X(Screen, "screen") X(Darken, "darken") X(Lighten, "lighten") \
    X(ColorDodge, "color-dodge") X(ColorBurn, "color-burn") X(HardLight, "hard-light") \
    X(SoftLight, "soft-light") X(Difference, "difference") X(Exclusion, "exclusion") X(Hue, "hue") \
    X(Saturation, "saturation") X(ColorBlend, "color") X(Luminosity, "luminosity") \
    X(PlusLighter, "plus-lighter") X(ClosestSide, "closest-side") X(FarthestSide, "farthest-side") \
    X(Nonzero, "nonzero") X(Evenodd, "evenodd")
// clang-format on

enum class Keyword : uint16_t {
    Invalid,
#define QEN_CSS_KEYWORD_ENUM(id, name) id,
    QEN_CSS_KEYWORDS(QEN_CSS_KEYWORD_ENUM)
#undef QEN_CSS_KEYWORD_ENUM
};

// ASCII case-insensitive; Keyword::Invalid when the name is no keyword of the grammars.
Keyword keywordFromName(std::string_view name);
std::string_view keywordName(Keyword keyword);

enum class Unit : uint8_t {
    Number,
    Percent,
    // Lengths.
    Px,
    Em,
    Rem,
    Ex,
    Ch,
    Vw,
    Vh,
    Vmin,
    Vmax,
    // The logical, small, large and dynamic viewport units (CSS Values 4 section 6.1.2): with
    // no browser bars to show or hide, all of them are the viewport's.
    Vi,
    Vb,
    Svw,
    Svh,
    Svi,
    Svb,
    Svmin,
    Svmax,
    Lvw,
    Lvh,
    Lvi,
    Lvb,
    Lvmin,
    Lvmax,
    Dvw,
    Dvh,
    Dvi,
    Dvb,
    Dvmin,
    Dvmax,
    Cm,
    Mm,
    Q,
    In,
    Pt,
    Pc,
    // Angles and times.
    Deg,
    Rad,
    Grad,
    Turn,
    S,
    Ms,
};

// The unit a dimension's unit text names (ASCII case-insensitive); nullopt when unknown.
std::optional<Unit> unitFromName(std::string_view name);
std::string_view unitName(Unit unit);  // "" for Number, "%" for Percent
bool isLengthUnit(Unit unit);
bool isAngleUnit(Unit unit);
bool isTimeUnit(Unit unit);
// Absolute units in their canonical unit (px, deg, s); 0 for the relative ones (em, vw...).
double canonicalUnitFactor(Unit unit);

struct StyleValue;
using StyleValuePtr = std::shared_ptr<const StyleValue>;

struct StyleValue {
    enum class Type : uint8_t {
        Inherit,
        Initial,
        Unset,
        Pending,      // holds var(): `raw` until the cascade substitutes
        Keyword,      // `keyword`
        CustomIdent,  // `text`: a font family name, an animation name, a property name
        String,       // `text`
        Url,          // `text`
        Numeric,      // `number` in `unit` (Number and Percent included)
        Calc,         // `calc`: calc(), min(), max(), clamp()
        Color,        // `color`; `text` keeps a named colour as written (lower-cased)
        Gradient,     // `gradient`; `raw` keeps it as written
        Function,     // `text` (lower-case name) and its arguments in `items`
        List,         // `items` separated by `separator` (' ', ',' or '/')
    };
    Type type = Type::Initial;
    // An Initial that a shorthand set for a longhand it omitted (reads back as "initial").
    bool implicit = false;
    bool isInteger = false;  // Numeric: written as an integer
    // Parsed from a value with env() substituted: el.style writes `raw`, the value as written.
    bool writtenWithEnv = false;
    char separator = ' ';
    Unit unit = Unit::Number;
    Keyword keyword = Keyword::Invalid;
    // Pending: the shorthand whose value this was (the cascade re-parses it after substitution).
    std::optional<PropertyID> pendingShorthand;
    double number = 0;
    std::string text;
    ColorValue color;
    std::shared_ptr<const CalcNode> calc;
    std::shared_ptr<const Gradient> gradient;
    std::vector<StyleValuePtr> items;
    ComponentValues raw;

    bool isCSSWide() const { return type <= Type::Unset; }
    bool isKeyword(Keyword k) const { return type == Type::Keyword && keyword == k; }
    bool isNumeric(Unit u) const { return type == Type::Numeric && unit == u; }

    static StyleValuePtr makeKeyword(Keyword keyword);
    static StyleValuePtr makeNumeric(double number, Unit unit);
    static StyleValuePtr makeCSSWide(Type type, bool implicit = false);
    static StyleValuePtr makeList(std::vector<StyleValuePtr> items, char separator);
};

// The specified value as el.style and cssText write it: numbers with at most six significant
// digits ("10.1235px"), calc() simplified ("calc(10% + 5px)"), colours as written when named,
// otherwise "rgb(...)", strings and URLs quoted.
std::string serializeSpecified(const StyleValue& value);

// Numbers as CSS serialises them: six significant digits, no trailing zeros ("0.5", "1e+07").
std::string formatCSSNumber(double value);
// A CSS string token, double-quoted with '"' and '\' escaped (CSSOM "serialize a string").
std::string quoteCSSString(std::string_view text);

}  // namespace platform::web::style
