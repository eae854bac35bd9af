#pragma once
// What transitions and animations compute between two styles: timing functions (CSS Easing 1)
// and the interpolation of computed values (CSS Values 4 section 3, each property's animation
// type as the module that defines it gives it). Pure functions; any thread.
//
// Interpolated: lengths, percentages and their sums (as calc()), colours (premultiplied sRGB),
// numbers (opacity, font-weight, flex factors...), z-index, line-height of one kind,
// transform (lists of like functions one by one, other lists through their 2-D matrices),
// translate, rotate and scale, transform-origin, object-position, background positions,
// radii, box and text shadows, visibility (visible while either end is). Every other longhand,
// and a pair of values that does not interpolate (auto and a length, an inset shadow and an
// outer one), is discrete: the first value before the middle, the second from there.

#include <cstdint>

#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/StyleValue.h"

namespace platform::web::style {

// An easing function: linear, cubic-bezier(x1, y1, x2, y2) (the keywords ease, ease-in...
// are its forms) or steps(n, position).
struct TimingFunction {
    enum class Type : uint8_t { Linear, CubicBezier, Steps };
    Type type = Type::Linear;
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    double steps = 1;
    Keyword position = Keyword::JumpEnd;  // jump-start, jump-end, jump-none or jump-both

    static TimingFunction ease() { return {Type::CubicBezier, 0.25, 0.1, 0.25, 1}; }
    // A computed timing-function item (a keyword, cubic-bezier() or steps()); ease for
    // anything else.
    static TimingFunction fromValue(const StyleValue* value);

    // The output progress for `progress` (CSS Easing 1 sections 2-4). `before` is the before
    // flag of the step functions: set when the input is at a step from below (an animation in
    // its before phase).
    double evaluate(double progress, bool before = false) const;
};

// The longhands whose values interpolate (all others are discrete).
bool isInterpolable(PropertyID id);

// Whether `id`'s computed value is the same in both styles.
bool sameComputedValue(PropertyID id, const ComputedStyle& a, const ComputedStyle& b);
// Copies `id`'s computed value from `from` into `out`.
void copyComputedValue(PropertyID id, const ComputedStyle& from, ComputedStyle& out);
// Whether the two values of `id` interpolate other than discretely.
bool canInterpolate(PropertyID id, const ComputedStyle& from, const ComputedStyle& to);

// Writes into `out` the value of `id` at `progress` from `from` to `to` (progress may leave
// [0, 1] under an overshooting cubic-bezier; results are clamped to the property's range).
// A pair that does not interpolate takes `from`'s value below 0.5 and `to`'s from there
// (visibility: visible between 0 and 1 when either end is).
void interpolate(PropertyID id,
                 const ComputedStyle& from,
                 const ComputedStyle& to,
                 double progress,
                 ComputedStyle& out);

}  // namespace platform::web::style
