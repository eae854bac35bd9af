#pragma once
// What a change of an element's computed style damages, from the least to the most work:
// nothing; its painting only (colours, backgrounds, opacity, a transform that stays a
// transform, visibility...); its painting and its ink overflow (shadows, outlines, filters:
// what the painter's culling reads); those and the snap positions of the scroll containers
// (scroll-snap-type, scroll-snap-align, scroll-padding: the geometry stays, the snapping
// containers snap again); the layout of its box and what depends on it (sizes,
// edges, fonts, alignment...); or the box tree itself (display, position, floats, content,
// counters, list markers: the boxes the element makes, or their kind, change). Layout reads
// the damage to decide between repainting the boxes it keeps, laying them out again, and
// building the tree anew.
//
// Fields not named as paint or overflow damage count as layout damage, so that a property
// added later errs towards more work, never towards a stale layout.

#include <cstdint>

namespace platform::web::style {

class ComputedStyle;

enum class StyleDamage : uint8_t { None, Paint, Overflow, Snap, Layout, Tree };

inline StyleDamage maxDamage(StyleDamage a, StyleDamage b) {
    return a < b ? b : a;
}

// The damage of `before` becoming `after` (the same element's, or the same box's).
StyleDamage styleDamage(const ComputedStyle& before, const ComputedStyle& after);

}  // namespace platform::web::style
