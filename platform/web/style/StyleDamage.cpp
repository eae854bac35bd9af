#include "platform/web/style/StyleDamage.h"

#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/StyleValue.h"

namespace platform::web::style {

namespace {

// Kept values are shared, so the same pointer is the same value; another pointer may still
// hold an equal value (a restyle computes them again).
bool sameValue(const StyleValuePtr& a, const StyleValuePtr& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return serializeSpecified(*a) == serializeSpecified(*b);
}

bool hasTransform(const ComputedStyle& s) {
    return s.transform || !s.translate.none || !s.rotate.none || !s.scale.none;
}

// What the box tree builder reads: which boxes an element makes, of what kind, with what text.
bool treeChanged(const ComputedStyle& a, const ComputedStyle& b) {
    return a.display != b.display || a.originalDisplay != b.originalDisplay ||
           a.childrenLayoutParentDisplay != b.childrenLayoutParentDisplay ||
           a.position != b.position || a.floating != b.floating ||
           a.inherited.whiteSpace != b.inherited.whiteSpace ||
           a.inherited.listStyleType != b.inherited.listStyleType ||
           a.inherited.listStylePosition != b.inherited.listStylePosition ||
           !sameValue(a.content, b.content) || !sameValue(a.counterReset, b.counterReset) ||
           !sameValue(a.counterIncrement, b.counterIncrement) ||
           !sameValue(a.counterSet, b.counterSet);
}

// Copies into `to` what only painting reads.
void copyPaintFields(ComputedStyle& to, const ComputedStyle& from) {
    to.inherited.color = from.inherited.color;
    to.inherited.cursor = from.inherited.cursor;
    to.inherited.pointerEvents = from.inherited.pointerEvents;
    to.inherited.userSelect = from.inherited.userSelect;
    to.inherited.tapHighlightColor = from.inherited.tapHighlightColor;
    to.inherited.textFillColor = from.inherited.textFillColor;
    to.inherited.visibility = from.inherited.visibility;
    to.inherited.colorScheme = from.inherited.colorScheme;
    to.opacity = from.opacity;
    to.mixBlendMode = from.mixBlendMode;
    to.clipPath = from.clipPath;
    to.backgroundColor = from.backgroundColor;
    to.backgroundImage = from.backgroundImage;
    to.backgroundPositionX = from.backgroundPositionX;
    to.backgroundPositionY = from.backgroundPositionY;
    to.backgroundSize = from.backgroundSize;
    to.backgroundRepeat = from.backgroundRepeat;
    to.backgroundClip = from.backgroundClip;
    to.backgroundOrigin = from.backgroundOrigin;
    to.backgroundAttachment = from.backgroundAttachment;
    to.maskImage = from.maskImage;
    to.maskPositionX = from.maskPositionX;
    to.maskPositionY = from.maskPositionY;
    to.maskSize = from.maskSize;
    to.maskRepeat = from.maskRepeat;
    for (size_t i = 0; i < to.border.size(); ++i)
        to.border[i].color = from.border[i].color;
    to.radius = from.radius;
    to.zIndex = from.zIndex;
    to.textDecorationLine = from.textDecorationLine;
    to.textDecorationStyle = from.textDecorationStyle;
    to.textDecorationColor = from.textDecorationColor;
    // A transform makes its box the containing block of its absolutely and fixed positioned
    // descendants: only a change between two transforms leaves the layout alone.
    if (hasTransform(to) == hasTransform(from)) {
        to.transform = from.transform;
        to.translate = from.translate;
        to.rotate = from.rotate;
        to.scale = from.scale;
    }
    to.transformOrigin = from.transformOrigin;
    to.objectFit = from.objectFit;
    to.objectPosition = from.objectPosition;
    to.touchAction = from.touchAction;
    to.scrollBehavior = from.scrollBehavior;
    to.transitionProperty = from.transitionProperty;
    to.transitionDuration = from.transitionDuration;
    to.transitionTimingFunction = from.transitionTimingFunction;
    to.transitionDelay = from.transitionDelay;
    to.transitionBehavior = from.transitionBehavior;
    to.animationName = from.animationName;
    to.animationDuration = from.animationDuration;
    to.animationTimingFunction = from.animationTimingFunction;
    to.animationDelay = from.animationDelay;
    to.animationIterationCount = from.animationIterationCount;
    to.animationDirection = from.animationDirection;
    to.animationFillMode = from.animationFillMode;
    to.animationPlayState = from.animationPlayState;
}

// What painting reads and layout measures only as ink overflow.
bool sameOverflowFields(const ComputedStyle& a, const ComputedStyle& b) {
    auto sameShadows = [](const ShadowList& x, const ShadowList& y) {
        return x == y || (x && y && *x == *y);
    };
    return sameShadows(a.boxShadow, b.boxShadow) &&
           sameShadows(a.inherited.textShadow, b.inherited.textShadow) && a.outline == b.outline &&
           a.outlineOffset == b.outlineOffset && sameValue(a.filter, b.filter) &&
           sameValue(a.backdropFilter, b.backdropFilter);
}

void copyOverflowFields(ComputedStyle& to, const ComputedStyle& from) {
    to.boxShadow = from.boxShadow;
    to.inherited.textShadow = from.inherited.textShadow;
    to.outline = from.outline;
    to.outlineOffset = from.outlineOffset;
    to.filter = from.filter;
    to.backdropFilter = from.backdropFilter;
}

// What scroll snapping reads: which containers snap, and where their areas rest.
bool sameSnapFields(const ComputedStyle& a, const ComputedStyle& b) {
    return a.scrollSnapType == b.scrollSnapType && a.scrollSnapAlign == b.scrollSnapAlign &&
           a.scrollPadding == b.scrollPadding;
}

void copySnapFields(ComputedStyle& to, const ComputedStyle& from) {
    to.scrollSnapType = from.scrollSnapType;
    to.scrollSnapAlign = from.scrollSnapAlign;
    to.scrollPadding = from.scrollPadding;
}

}  // namespace

StyleDamage styleDamage(const ComputedStyle& before, const ComputedStyle& after) {
    if (&before == &after || before == after) return StyleDamage::None;
    if (treeChanged(before, after)) return StyleDamage::Tree;
    // `after` with every paint and overflow field taken from `before`: what is left differing
    // is a layout field (or one this list does not know, which lays out to be safe).
    ComputedStyle rest = after;
    copyPaintFields(rest, before);
    copyOverflowFields(rest, before);
    copySnapFields(rest, before);
    rest.content = before.content;
    rest.counterReset = before.counterReset;
    rest.counterIncrement = before.counterIncrement;
    rest.counterSet = before.counterSet;
    if (!(rest == before)) return StyleDamage::Layout;
    if (!sameSnapFields(before, after)) return StyleDamage::Snap;
    return sameOverflowFields(before, after) ? StyleDamage::Paint : StyleDamage::Overflow;
}

}  // namespace platform::web::style
