/*
 * Two list macros hold the property data, and each takes the name of another macro, X, which it
 * applies to one row after another. Expanding them with different X macros yields the enum and the
 * counts here, and the row array and longhand lists in PropertyID.cpp, so adding a row updates
 * them together. What ties these together is position: an ID's number is its row's place,
 * longhands first and shorthands after. Callers usually turn a name into an ID with
 * propertyIDFromName, then pass that ID to the other functions, which index the tables directly.
 */
#pragma once
// The CSS properties the style engine knows: one row each in the table below, which says the
// property's name, whether it inherits, its value grammar, its initial value and where its
// computed value lives in ComputedStyle. Every stage reads that one table (the grammar and the
// field columns are only expanded in ValueParser.cpp and ComputedStyle.cpp). Shorthands are
// listed after it with their longhands. Custom properties ("--x") have no ID: the cascade keeps
// them by name. Pure functions over constant tables; any thread.
//
// Longhands are numbered in the order the cascade applies them: the font properties first (em
// units of everything else need font-size), then color (currentColor needs it), then the rest.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::web::style {

// Columns: (ID, name, inherited, grammar, initial value, computed field). The grammar column
// uses the descriptors of ValueParser.cpp: kw(keywords), num(accepted types, keywords),
// color(), image(), list(item) for comma-separated layers, custom(parser).
// clang-format off
#define QEN_CSS_LONGHANDS(X) \
    X(FontFamily, "font-family", true, custom(parseFontFamily), "\"Times New Roman\"", inherited.fontFamily) \
    X(FontSize, "font-size", true, num(kLength | kPercent | kNonNegative, "xx-small x-small small medium large x-large xx-large xxx-large larger smaller"), "medium", inherited.fontSize) \
    X(FontStretch, "font-stretch", true, num(kPercent | kNonNegative, "ultra-condensed extra-condensed condensed semi-condensed normal semi-expanded expanded extra-expanded ultra-expanded"), "normal", inherited.fontStretch) \
    X(FontStyle, "font-style", true, custom(parseFontStyle), "normal", inherited.fontStyle) \
    X(FontVariantCaps, "font-variant-caps", true, kw("normal small-caps all-small-caps petite-caps all-petite-caps unicase titling-caps"), "normal", inherited.fontVariantCaps) \
    X(FontVariantEastAsian, "font-variant-east-asian", true, custom(parseFontVariantEastAsian), "normal", inherited.fontVariantEastAsian) \
    X(FontVariantLigatures, "font-variant-ligatures", true, custom(parseFontVariantLigatures), "normal", inherited.fontVariantLigatures) \
    X(FontVariantNumeric, "font-variant-numeric", true, custom(parseFontVariantNumeric), "normal", inherited.fontVariantNumeric) \
    X(FontWeight, "font-weight", true, custom(parseFontWeight), "normal", inherited.fontWeight) \
    X(LineHeight, "line-height", true, num(kNumber | kLength | kPercent | kNonNegative, "normal"), "normal", inherited.lineHeight) \
    X(Color, "color", true, color(), "black", inherited.color) \
    X(AlignContent, "align-content", false, kw("normal flex-start flex-end center space-between space-around space-evenly stretch start end baseline"), "normal", alignContent) \
    X(AlignItems, "align-items", false, kw("normal stretch flex-start flex-end center baseline start end self-start self-end"), "normal", alignItems) \
    X(AlignSelf, "align-self", false, kw("auto normal stretch flex-start flex-end center baseline start end self-start self-end"), "auto", alignSelf) \
    X(AnimationDelay, "animation-delay", false, list(num(kTime, "")), "0s", animationDelay) \
    X(AnimationDirection, "animation-direction", false, list(kw("normal reverse alternate alternate-reverse")), "normal", animationDirection) \
    X(AnimationDuration, "animation-duration", false, list(num(kTime | kNonNegative, "")), "0s", animationDuration) \
    X(AnimationFillMode, "animation-fill-mode", false, list(kw("none forwards backwards both")), "none", animationFillMode) \
    X(AnimationIterationCount, "animation-iteration-count", false, list(num(kNumber | kNonNegative, "infinite")), "1", animationIterationCount) \
    X(AnimationName, "animation-name", false, list(custom(parseAnimationName)), "none", animationName) \
    X(AnimationPlayState, "animation-play-state", false, list(kw("running paused")), "running", animationPlayState) \
    X(AnimationTimingFunction, "animation-timing-function", false, list(custom(parseTimingFunction)), "ease", animationTimingFunction) \
    X(AspectRatio, "aspect-ratio", false, custom(parseAspectRatio), "auto", aspectRatio) \
    X(BackdropFilter, "backdrop-filter", false, custom(parseFilter), "none", backdropFilter) \
    X(BackgroundAttachment, "background-attachment", false, list(kw("scroll fixed local")), "scroll", backgroundAttachment) \
    X(BackgroundClip, "background-clip", false, list(kw("border-box padding-box content-box text")), "border-box", backgroundClip) \
    X(BackgroundColor, "background-color", false, color(), "transparent", backgroundColor) \
    X(BackgroundImage, "background-image", false, list(image()), "none", backgroundImage) \
    X(BackgroundOrigin, "background-origin", false, list(kw("border-box padding-box content-box")), "padding-box", backgroundOrigin) \
    X(BackgroundPositionX, "background-position-x", false, list(custom(parsePositionX)), "0%", backgroundPositionX) \
    X(BackgroundPositionY, "background-position-y", false, list(custom(parsePositionY)), "0%", backgroundPositionY) \
    X(BackgroundRepeat, "background-repeat", false, list(custom(parseBackgroundRepeat)), "repeat", backgroundRepeat) \
    X(BackgroundSize, "background-size", false, list(custom(parseBackgroundSize)), "auto", backgroundSize) \
    X(BorderBottomColor, "border-bottom-color", false, color(), "currentcolor", border[2].color) \
    X(BorderBottomLeftRadius, "border-bottom-left-radius", false, custom(parseRadius), "0px", radius[3]) \
    X(BorderBottomRightRadius, "border-bottom-right-radius", false, custom(parseRadius), "0px", radius[2]) \
    X(BorderBottomStyle, "border-bottom-style", false, kw(QEN_CSS_LINE_STYLES), "none", border[2].style) \
    X(BorderBottomWidth, "border-bottom-width", false, num(kLength | kNonNegative, "thin medium thick"), "medium", border[2].width) \
    X(BorderCollapse, "border-collapse", true, kw("separate collapse"), "separate", inherited.borderCollapse) \
    X(BorderLeftColor, "border-left-color", false, color(), "currentcolor", border[3].color) \
    X(BorderLeftStyle, "border-left-style", false, kw(QEN_CSS_LINE_STYLES), "none", border[3].style) \
    X(BorderLeftWidth, "border-left-width", false, num(kLength | kNonNegative, "thin medium thick"), "medium", border[3].width) \
    X(BorderRightColor, "border-right-color", false, color(), "currentcolor", border[1].color) \
    X(BorderRightStyle, "border-right-style", false, kw(QEN_CSS_LINE_STYLES), "none", border[1].style) \
    X(BorderRightWidth, "border-right-width", false, num(kLength | kNonNegative, "thin medium thick"), "medium", border[1].width) \
    X(BorderSpacing, "border-spacing", true, custom(parseBorderSpacing), "0px", inherited.borderSpacing) \
    X(BorderTopColor, "border-top-color", false, color(), "currentcolor", border[0].color) \
    X(BorderTopLeftRadius, "border-top-left-radius", false, custom(parseRadius), "0px", radius[0]) \
    X(BorderTopRightRadius, "border-top-right-radius", false, custom(parseRadius), "0px", radius[1]) \
    X(BorderTopStyle, "border-top-style", false, kw(QEN_CSS_LINE_STYLES), "none", border[0].style) \
    X(BorderTopWidth, "border-top-width", false, num(kLength | kNonNegative, "thin medium thick"), "medium", border[0].width) \
    X(Bottom, "bottom", false, num(kLength | kPercent, "auto"), "auto", inset[2]) \
    X(BoxShadow, "box-shadow", false, custom(parseBoxShadow), "none", boxShadow) \
    X(BoxSizing, "box-sizing", false, kw("content-box border-box"), "content-box", boxSizing) \
    X(CaptionSide, "caption-side", true, kw("top bottom"), "top", inherited.captionSide) \
    X(Clear, "clear", false, kw("none left right both inline-start inline-end"), "none", clear) \
    X(ColorScheme, "color-scheme", true, custom(parseColorScheme), "normal", inherited.colorScheme) \
    X(ColumnGap, "column-gap", false, num(kLength | kPercent | kNonNegative, "normal"), "normal", columnGap) \
    X(ClipPath, "clip-path", false, custom(parseClipPath), "none", clipPath) \
    X(Content, "content", false, custom(parseContent), "normal", content) \
    X(CounterIncrement, "counter-increment", false, custom(parseCounterIncrement), "none", counterIncrement) \
    X(CounterReset, "counter-reset", false, custom(parseCounterReset), "none", counterReset) \
    X(CounterSet, "counter-set", false, custom(parseCounterSet), "none", counterSet) \
    X(Cursor, "cursor", true, custom(parseCursor), "auto", inherited.cursor) \
    X(Direction, "direction", true, kw("ltr rtl"), "ltr", inherited.direction) \
    X(Display, "display", false, custom(parseDisplay), "inline", display) \
    X(Fill, "fill", true, custom(parsePaint), "black", inherited.fill) \
    X(Filter, "filter", false, custom(parseFilter), "none", filter) \
    X(FlexBasis, "flex-basis", false, num(kLength | kPercent | kNonNegative, "auto content min-content max-content fit-content -webkit-min-content -webkit-max-content -webkit-fit-content"), "auto", flexBasis) \
    X(FlexDirection, "flex-direction", false, kw("row row-reverse column column-reverse"), "row", flexDirection) \
    X(FlexGrow, "flex-grow", false, num(kNumber | kNonNegative, ""), "0", flexGrow) \
    X(FlexShrink, "flex-shrink", false, num(kNumber | kNonNegative, ""), "1", flexShrink) \
    X(FlexWrap, "flex-wrap", false, kw("nowrap wrap wrap-reverse"), "nowrap", flexWrap) \
    X(Float, "float", false, kw("none left right inline-start inline-end"), "none", floating) \
    X(GridAutoColumns, "grid-auto-columns", false, custom(wholeValue<parseGridAutoTracks>), "auto", grid.autoColumns) \
    X(GridAutoFlow, "grid-auto-flow", false, custom(wholeValue<parseGridAutoFlow>), "row", grid.autoFlow) \
    X(GridAutoRows, "grid-auto-rows", false, custom(wholeValue<parseGridAutoTracks>), "auto", grid.autoRows) \
    X(GridColumnEnd, "grid-column-end", false, custom(wholeValue<parseGridLine>), "auto", grid.columnEnd) \
    X(GridColumnStart, "grid-column-start", false, custom(wholeValue<parseGridLine>), "auto", grid.columnStart) \
    X(GridRowEnd, "grid-row-end", false, custom(wholeValue<parseGridLine>), "auto", grid.rowEnd) \
    X(GridRowStart, "grid-row-start", false, custom(wholeValue<parseGridLine>), "auto", grid.rowStart) \
    X(GridTemplateAreas, "grid-template-areas", false, custom(wholeValue<parseGridTemplateAreas>), "none", grid.templateAreas) \
    X(GridTemplateColumns, "grid-template-columns", false, custom(wholeValue<parseGridTemplateTracks>), "none", grid.templateColumns) \
    X(GridTemplateRows, "grid-template-rows", false, custom(wholeValue<parseGridTemplateTracks>), "none", grid.templateRows) \
    X(Height, "height", false, num(kLength | kPercent | kNonNegative, QEN_CSS_SIZE_KEYWORDS " auto"), "auto", height) \
    X(JustifyContent, "justify-content", false, kw("normal flex-start flex-end center space-between space-around space-evenly start end left right stretch"), "normal", justifyContent) \
    X(JustifyItems, "justify-items", false, kw("normal stretch flex-start flex-end center baseline start end self-start self-end left right"), "normal", grid.justifyItems) \
    X(JustifySelf, "justify-self", false, kw("auto normal stretch flex-start flex-end center baseline start end self-start self-end left right"), "auto", grid.justifySelf) \
    X(Left, "left", false, num(kLength | kPercent, "auto"), "auto", inset[3]) \
    X(LetterSpacing, "letter-spacing", true, num(kLength, "normal"), "normal", inherited.letterSpacing) \
    X(ListStyleImage, "list-style-image", true, image(), "none", inherited.listStyleImage) \
    X(ListStylePosition, "list-style-position", true, kw("outside inside"), "outside", inherited.listStylePosition) \
    X(ListStyleType, "list-style-type", true, kw("disc circle square decimal decimal-leading-zero lower-roman upper-roman lower-greek lower-alpha lower-latin upper-alpha upper-latin none"), "disc", inherited.listStyleType) \
    X(MarginBottom, "margin-bottom", false, num(kLength | kPercent, "auto"), "0px", margin[2]) \
    X(MarginLeft, "margin-left", false, num(kLength | kPercent, "auto"), "0px", margin[3]) \
    X(MarginRight, "margin-right", false, num(kLength | kPercent, "auto"), "0px", margin[1]) \
    X(MarginTop, "margin-top", false, num(kLength | kPercent, "auto"), "0px", margin[0]) \
    X(MaskImage, "mask-image", false, list(image()), "none", maskImage) \
    X(MaskPositionX, "-webkit-mask-position-x", false, list(custom(parsePositionX)), "0%", maskPositionX) \
    X(MaskPositionY, "-webkit-mask-position-y", false, list(custom(parsePositionY)), "0%", maskPositionY) \
    X(MaskRepeat, "mask-repeat", false, list(custom(parseBackgroundRepeat)), "repeat", maskRepeat) \
    X(MaskSize, "mask-size", false, list(custom(parseBackgroundSize)), "auto", maskSize) \
    X(MaxHeight, "max-height", false, num(kLength | kPercent | kNonNegative, QEN_CSS_SIZE_KEYWORDS " none"), "none", maxHeight) \
    X(MaxWidth, "max-width", false, num(kLength | kPercent | kNonNegative, QEN_CSS_SIZE_KEYWORDS " none"), "none", maxWidth) \
    X(MinHeight, "min-height", false, num(kLength | kPercent | kNonNegative, QEN_CSS_SIZE_KEYWORDS " auto"), "auto", minHeight) \
    X(MinWidth, "min-width", false, num(kLength | kPercent | kNonNegative, QEN_CSS_SIZE_KEYWORDS " auto"), "auto", minWidth) \
    X(MixBlendMode, "mix-blend-mode", false, kw("normal multiply screen overlay darken lighten color-dodge color-burn hard-light soft-light difference exclusion hue saturation color luminosity plus-lighter"), "normal", mixBlendMode) \
    X(ObjectFit, "object-fit", false, kw("fill contain cover none scale-down"), "fill", objectFit) \
    X(ObjectPosition, "object-position", false, custom(parsePosition), "50% 50%", objectPosition) \
    X(Opacity, "opacity", false, num(kNumber | kPercent, ""), "1", opacity) \
    X(Order, "order", false, num(kInteger, ""), "0", order) \
    X(OutlineColor, "outline-color", false, color(), "currentcolor", outline.color) \
    X(OutlineOffset, "outline-offset", false, num(kLength, ""), "0px", outlineOffset) \
    X(OutlineStyle, "outline-style", false, kw("auto " QEN_CSS_LINE_STYLES), "none", outline.style) \
    X(OutlineWidth, "outline-width", false, num(kLength | kNonNegative, "thin medium thick"), "medium", outline.width) \
    X(OverflowWrap, "overflow-wrap", true, kw("normal break-word anywhere"), "normal", inherited.overflowWrap) \
    X(OverflowX, "overflow-x", false, kw("visible hidden scroll auto clip overlay"), "visible", overflowX) \
    X(OverflowY, "overflow-y", false, kw("visible hidden scroll auto clip overlay"), "visible", overflowY) \
    X(PaddingBottom, "padding-bottom", false, num(kLength | kPercent | kNonNegative, ""), "0px", padding[2]) \
    X(PaddingLeft, "padding-left", false, num(kLength | kPercent | kNonNegative, ""), "0px", padding[3]) \
    X(PaddingRight, "padding-right", false, num(kLength | kPercent | kNonNegative, ""), "0px", padding[1]) \
    X(PaddingTop, "padding-top", false, num(kLength | kPercent | kNonNegative, ""), "0px", padding[0]) \
    X(PointerEvents, "pointer-events", true, kw("auto none visiblepainted visiblefill visiblestroke visible painted fill stroke all bounding-box"), "auto", inherited.pointerEvents) \
    X(Position, "position", false, kw("static relative absolute fixed sticky"), "static", position) \
    X(Right, "right", false, num(kLength | kPercent, "auto"), "auto", inset[1]) \
    X(Rotate, "rotate", false, custom(parseRotate), "none", rotate) \
    X(RowGap, "row-gap", false, num(kLength | kPercent | kNonNegative, "normal"), "normal", rowGap) \
    X(Scale, "scale", false, custom(parseScale), "none", scale) \
    X(ScrollBehavior, "scroll-behavior", false, kw("auto smooth"), "auto", scrollBehavior) \
    X(ScrollPaddingBottom, "scroll-padding-bottom", false, num(kLength | kPercent | kNonNegative, "auto"), "auto", scrollPadding[2]) \
    X(ScrollPaddingLeft, "scroll-padding-left", false, num(kLength | kPercent | kNonNegative, "auto"), "auto", scrollPadding[3]) \
    X(ScrollPaddingRight, "scroll-padding-right", false, num(kLength | kPercent | kNonNegative, "auto"), "auto", scrollPadding[1]) \
    X(ScrollPaddingTop, "scroll-padding-top", false, num(kLength | kPercent | kNonNegative, "auto"), "auto", scrollPadding[0]) \
    X(ScrollSnapAlign, "scroll-snap-align", false, kw("none start end center"), "none", scrollSnapAlign) \
    X(ScrollSnapType, "scroll-snap-type", false, custom(parseScrollSnapType), "none", scrollSnapType) \
    X(Stroke, "stroke", true, custom(parsePaint), "none", inherited.stroke) \
    X(TableLayout, "table-layout", false, kw("auto fixed"), "auto", tableLayout) \
    X(TextAlign, "text-align", true, kw("left right center justify start end -webkit-center -webkit-left -webkit-right match-parent"), "start", inherited.textAlign) \
    X(TextDecorationColor, "text-decoration-color", false, color(), "currentcolor", textDecorationColor) \
    X(TextDecorationLine, "text-decoration-line", false, custom(parseTextDecorationLine), "none", textDecorationLine) \
    X(TextDecorationStyle, "text-decoration-style", false, kw("solid double dotted dashed wavy"), "solid", textDecorationStyle) \
    X(TextDecorationThickness, "text-decoration-thickness", false, num(kLength | kPercent, "auto from-font"), "auto", textDecorationThickness) \
    X(TextIndent, "text-indent", true, num(kLength | kPercent, ""), "0px", inherited.textIndent) \
    X(TextOverflow, "text-overflow", false, kw("clip ellipsis"), "clip", textOverflow) \
    X(TextShadow, "text-shadow", true, custom(parseTextShadow), "none", inherited.textShadow) \
    X(TextTransform, "text-transform", true, kw("none capitalize uppercase lowercase full-width"), "none", inherited.textTransform) \
    X(Top, "top", false, num(kLength | kPercent, "auto"), "auto", inset[0]) \
    X(TouchAction, "touch-action", false, custom(parseTouchAction), "auto", touchAction) \
    X(Transform, "transform", false, custom(parseTransform), "none", transform) \
    X(TransformOrigin, "transform-origin", false, custom(parseTransformOrigin), "50% 50%", transformOrigin) \
    X(TransitionBehavior, "transition-behavior", false, list(kw("normal allow-discrete")), "normal", transitionBehavior) \
    X(TransitionDelay, "transition-delay", false, list(num(kTime, "")), "0s", transitionDelay) \
    X(TransitionDuration, "transition-duration", false, list(num(kTime | kNonNegative, "")), "0s", transitionDuration) \
    X(TransitionProperty, "transition-property", false, list(custom(parseTransitionProperty)), "all", transitionProperty) \
    X(TransitionTimingFunction, "transition-timing-function", false, list(custom(parseTimingFunction)), "ease", transitionTimingFunction) \
    X(Translate, "translate", false, custom(parseTranslate), "none", translate) \
    X(UnicodeBidi, "unicode-bidi", false, kw("normal embed isolate bidi-override isolate-override plaintext"), "normal", unicodeBidi) \
    X(UserSelect, "user-select", true, kw("auto none text all contain"), "auto", inherited.userSelect) \
    X(VerticalAlign, "vertical-align", false, num(kLength | kPercent, "baseline sub super text-top text-bottom middle top bottom"), "baseline", verticalAlign) \
    X(Visibility, "visibility", true, kw("visible hidden collapse"), "visible", inherited.visibility) \
    X(WebkitBoxFlex, "-webkit-box-flex", false, num(kNumber, ""), "0", boxFlex) \
    X(WebkitBoxOrient, "-webkit-box-orient", false, kw("horizontal vertical inline-axis block-axis"), "horizontal", boxOrient) \
    X(WebkitLineClamp, "-webkit-line-clamp", false, custom(parseLineClamp), "none", lineClamp) \
    X(WebkitTapHighlightColor, "-webkit-tap-highlight-color", true, color(), "rgba(0, 0, 0, 0.18)", inherited.tapHighlightColor) \
    X(WebkitTextFillColor, "-webkit-text-fill-color", true, color(), "currentcolor", inherited.textFillColor) \
    X(WhiteSpace, "white-space", true, kw("normal pre nowrap pre-wrap pre-line break-spaces"), "normal", inherited.whiteSpace) \
    X(Width, "width", false, num(kLength | kPercent | kNonNegative, QEN_CSS_SIZE_KEYWORDS " auto"), "auto", width) \
    X(WordBreak, "word-break", true, kw("normal break-all keep-all break-word"), "normal", inherited.wordBreak) \
    X(WordSpacing, "word-spacing", true, num(kLength, "normal"), "normal", inherited.wordSpacing) \
    X(ZIndex, "z-index", false, num(kInteger, "auto"), "auto", zIndex)

// Shared by the four border style rows and by outline-style, which puts "auto " in front. The
// compiler joins adjacent string literals with nothing between them, so the space inside that
// literal matters: without it the first keyword would read "autonone". Defining this after the
// table that mentions it works because a macro body is expanded where it is used, not where it is
// written. The border rows also show how sides are numbered in the computed fields: top 0, right
// 1, bottom 2, left 3, as in margin, padding and inset; radii run clockwise from top left.
#define QEN_CSS_LINE_STYLES "none hidden dotted dashed solid double groove ridge inset outset"
// Shared by width, height and their min- and max- forms. Each of those rows appends its own last
// keyword with a leading space, " none" for the max- rows and " auto" for the others, so max-width
// ends in "stretch none" while width ends in "stretch auto". Keep this text free of a trailing
// keyword that only some of the six accept, since an edit here reaches all of them. flex-basis
// spells out its own list, which adds content and leaves out -webkit-fill-available and stretch,
// so a change here does not carry over to it.
#define QEN_CSS_SIZE_KEYWORDS "min-content max-content fit-content -webkit-min-content -webkit-max-content -webkit-fit-content -webkit-fill-available stretch"

// Shorthands: (ID, name, omitted longhands serialise as "initial" (true) or as their initial
// value (false), as a browser's el.style reports them, longhands...).
#define QEN_CSS_SHORTHANDS(X) \
    X(Animation, "animation", false, AnimationDuration, AnimationTimingFunction, AnimationDelay, AnimationIterationCount, AnimationDirection, AnimationFillMode, AnimationPlayState, AnimationName) \
    X(Background, "background", true, BackgroundImage, BackgroundPositionX, BackgroundPositionY, BackgroundSize, BackgroundRepeat, BackgroundAttachment, BackgroundOrigin, BackgroundClip, BackgroundColor) \
    X(BackgroundPosition, "background-position", false, BackgroundPositionX, BackgroundPositionY) \
    X(Border, "border", false, BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth, BorderTopStyle, BorderRightStyle, BorderBottomStyle, BorderLeftStyle, BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor) \
    X(BorderBottom, "border-bottom", false, BorderBottomWidth, BorderBottomStyle, BorderBottomColor) \
    X(BorderColor, "border-color", false, BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor) \
    X(BorderLeft, "border-left", false, BorderLeftWidth, BorderLeftStyle, BorderLeftColor) \
    X(BorderRadius, "border-radius", false, BorderTopLeftRadius, BorderTopRightRadius, BorderBottomRightRadius, BorderBottomLeftRadius) \
    X(BorderRight, "border-right", false, BorderRightWidth, BorderRightStyle, BorderRightColor) \
    X(BorderStyle, "border-style", false, BorderTopStyle, BorderRightStyle, BorderBottomStyle, BorderLeftStyle) \
    X(BorderTop, "border-top", false, BorderTopWidth, BorderTopStyle, BorderTopColor) \
    X(BorderWidth, "border-width", false, BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth) \
    X(Flex, "flex", false, FlexGrow, FlexShrink, FlexBasis) \
    X(FlexFlow, "flex-flow", false, FlexDirection, FlexWrap) \
    X(Font, "font", false, FontStyle, FontVariantCaps, FontWeight, FontStretch, FontSize, LineHeight, FontFamily, FontVariantLigatures, FontVariantNumeric, FontVariantEastAsian) \
    X(FontVariant, "font-variant", false, FontVariantLigatures, FontVariantCaps, FontVariantNumeric, FontVariantEastAsian) \
    X(Gap, "gap", false, RowGap, ColumnGap) \
    X(Grid, "grid", false, GridTemplateRows, GridTemplateColumns, GridTemplateAreas, GridAutoRows, GridAutoColumns, GridAutoFlow) \
    X(GridArea, "grid-area", false, GridRowStart, GridColumnStart, GridRowEnd, GridColumnEnd) \
    X(GridColumn, "grid-column", false, GridColumnStart, GridColumnEnd) \
    X(GridRow, "grid-row", false, GridRowStart, GridRowEnd) \
    X(GridTemplate, "grid-template", false, GridTemplateRows, GridTemplateColumns, GridTemplateAreas) \
    X(Inset, "inset", false, Top, Right, Bottom, Left) \
    X(ListStyle, "list-style", true, ListStylePosition, ListStyleImage, ListStyleType) \
    X(Margin, "margin", false, MarginTop, MarginRight, MarginBottom, MarginLeft) \
    X(Mask, "mask", true, MaskImage, MaskPositionX, MaskPositionY, MaskSize, MaskRepeat) \
    X(MaskPosition, "mask-position", false, MaskPositionX, MaskPositionY) \
    X(Outline, "outline", true, OutlineColor, OutlineStyle, OutlineWidth) \
    X(Overflow, "overflow", false, OverflowX, OverflowY) \
    X(Padding, "padding", false, PaddingTop, PaddingRight, PaddingBottom, PaddingLeft) \
    X(ScrollPadding, "scroll-padding", false, ScrollPaddingTop, ScrollPaddingRight, ScrollPaddingBottom, ScrollPaddingLeft) \
    X(PlaceContent, "place-content", false, AlignContent, JustifyContent) \
    X(PlaceItems, "place-items", false, AlignItems, JustifyItems) \
    X(PlaceSelf, "place-self", false, AlignSelf, JustifySelf) \
    X(TextDecoration, "text-decoration", true, TextDecorationLine, TextDecorationThickness, TextDecorationStyle, TextDecorationColor) \
    X(Transition, "transition", false, TransitionProperty, TransitionDuration, TransitionTimingFunction, TransitionDelay)
// clang-format on

enum class PropertyID : uint16_t {
// Keeps the first column and lets the variadic part swallow the rest, so the parser names,
// accepted-type flags and computed fields in the longhand rows need no declaration where this
// header is included. Columns such as num(kTime, "") contain commas, but the parentheses around
// them make each count as a single macro argument; a new row must keep its commas inside
// parentheses in the same way. The first column has to be a valid C++ identifier, which is why the
// float property is spelled Float here and its computed field is called floating.
#define QEN_CSS_PROPERTY_ENUM(id, ...) id,
    // Values count up from 0 with no gaps: FontFamily is 0, FontSize 1, LineHeight 9, Color 10 and
    // AlignContent 11. The first shorthand, Animation, gets the value kLonghandCount, Background
    // the one after it, and the last, Transition, kPropertyCount - 1. The row array expands the
    // lists in this same order, so the two expansions must change together. Inserting or moving a
    // row renumbers those behind it, so a number saved outside the program means the same property
    // only while the table is unchanged. The underlying uint16_t leaves room for 65536 values.
    QEN_CSS_LONGHANDS(QEN_CSS_PROPERTY_ENUM) QEN_CSS_SHORTHANDS(QEN_CSS_PROPERTY_ENUM)
#undef QEN_CSS_PROPERTY_ENUM
};

// Turns each row into the text +1 and ignores its columns, so a list of three rows after a leading
// 0 becomes 0 +1 +1 +1, which the compiler folds to 3. Counting the rows this way means that no
// total has to be edited by hand when a property is added or removed. The leading 0 also keeps the
// expression valid if a list were empty. The macro is needed just for the two constants below and
// is undefined after them, so it does not leak into files that include this header.
#define QEN_CSS_PROPERTY_COUNT(id, ...) +1
// Both the number of longhands and the value of the first shorthand, since the enum lists
// longhands first. An ID is therefore a longhand exactly when index(id) is below this, and a loop
// from 0 up to it visits each longhand once, with the font properties first and color after them.
// Adding a shorthand leaves it unchanged, while adding a longhand raises it by one and shifts the
// value of every shorthand. Being inline constexpr, it can size arrays and is one and the same
// constant in all files that include the header.
inline constexpr size_t kLonghandCount = 0 QEN_CSS_LONGHANDS(QEN_CSS_PROPERTY_COUNT);
// One more than the largest ID, so it is a size or loop bound and not itself a property. The row
// array and the array of longhand lists in PropertyID.cpp both have this many elements, which is
// what makes index(id) a valid subscript for every enumerator. It builds on kLonghandCount and
// adds one for each shorthand row: with 3 longhands and 2 shorthands it would be 3 + 0 +1 +1 = 5,
// and the shorthands would have the values 3 and 4. Aliases are not counted, because they map to
// existing IDs and have no row of their own.
inline constexpr size_t kPropertyCount =
    kLonghandCount + 0 QEN_CSS_SHORTHANDS(QEN_CSS_PROPERTY_COUNT);
#undef QEN_CSS_PROPERTY_COUNT

// A scoped enum does not convert to an integer by itself, so table lookups go through this cast;
// Color, for example, gives 10. PropertyID(i) is the reverse, and the name map uses it to turn row
// numbers back into IDs. Nothing is checked here or in the functions that subscript with the
// result: an ID made by casting a number must be below kPropertyCount, or the lookup reads outside
// the table. Being constexpr, it also works in constant expressions such as array sizes and
// static_assert.
inline constexpr size_t index(PropertyID id) {
    return static_cast<size_t>(id);
}

// The property a name denotes: the standard names, ASCII case-insensitively, and the prefixed
// and legacy aliases pages still write (-webkit-transform, word-wrap, grid-gap...), mapped to
// the standard property. nullopt for unknown names and custom properties.
std::optional<PropertyID> propertyIDFromName(std::string_view name);
// The name from the property's own row, in lowercase, as a view of a string literal that stays
// valid for the whole run. Aliases do not survive the trip: "grid-gap" is looked up as Gap, and
// this returns "gap" for it. In the other direction the trip is exact, as passing the result to
// propertyIDFromName gives back the same ID. Do not derive the text from the enumerator, since the
// two can differ: MaskPositionX is named "-webkit-mask-position-x", while MaskRepeat is plain
// "mask-repeat". The ID must be one of the enumerators, as the subscript is unchecked.
std::string_view propertyName(PropertyID id);
// Whether an element with no declared value for the property takes its parent's computed value
// instead of the initial one, read from the third column of the longhand's row. The answer is
// meaningful for longhands only. Shorthand rows hold a fixed false, so this returns false for Font
// and ListStyle although all of their longhands inherit; expand a shorthand with longhandsOf and
// ask about each result. Related properties can differ, so ask for the exact one: direction
// inherits and unicode-bidi does not, and border-collapse inherits while border-top-color does
// not.
bool isInherited(PropertyID id);
// True for the rows of the second list, which is the same as index(id) >= kLonghandCount. One
// expansion through longhandsOf is enough, because the shorthand lists name longhands only: border
// lists its twelve width, style and color longhands directly instead of border-width, border-style
// and border-color. A longhand may belong to several shorthands, as BorderTopWidth does to Border,
// BorderTop and BorderWidth, so there is no single shorthand to map back to. An alias can name
// either kind: "-webkit-flex" gives the shorthand Flex, and "-webkit-flex-grow" the longhand
// FlexGrow.
bool isShorthand(PropertyID id);
// A shorthand's longhands in the table's order; empty for a longhand.
const std::vector<PropertyID>& longhandsOf(PropertyID shorthand);
// Whether a shorthand's omitted longhands read back as "initial" (background: red leaves
// background-image "initial") rather than as their initial value (font: 12px a sets "normal").
bool shorthandOmitsAsInitial(PropertyID shorthand);

}  // namespace platform::web::style
