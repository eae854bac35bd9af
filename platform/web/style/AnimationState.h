#pragma once
// What DocumentAnimations keeps per element (Animations.cpp, Transitions.cpp). Internal to
// the style stage.

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/style/Animations.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web::style {

// Shared by transitions and animations: reading their list longhands.
namespace animation_detail {

// Item i of a kept list longhand (lists repeat to the length of animation-name or
// transition-property); null when the longhand is at its initial value.
inline const StyleValue* listItem(const StyleValuePtr& list, size_t i) {
    if (!list) return nullptr;
    if (list->type != StyleValue::Type::List) return list.get();
    if (list->items.empty()) return nullptr;
    return list->items[i % list->items.size()].get();
}

// A time value in seconds (0 for none or for what overflowed).
inline double seconds(const StyleValue* v) {
    if (!v || v->type != StyleValue::Type::Numeric) return 0;
    const double s = v->number * (v->unit == Unit::S ? 1 : canonicalUnitFactor(v->unit));
    return std::isfinite(s) ? s : 0;
}

// The longhands that say how an element animates, and display: neither transitions nor
// keyframes move them.
inline bool neverAnimates(PropertyID id) {
    switch (id) {
        case PropertyID::AnimationName:
        case PropertyID::AnimationDuration:
        case PropertyID::AnimationTimingFunction:
        case PropertyID::AnimationDelay:
        case PropertyID::AnimationIterationCount:
        case PropertyID::AnimationDirection:
        case PropertyID::AnimationFillMode:
        case PropertyID::AnimationPlayState:
        case PropertyID::TransitionProperty:
        case PropertyID::TransitionDuration:
        case PropertyID::TransitionTimingFunction:
        case PropertyID::TransitionDelay:
        case PropertyID::TransitionBehavior:
        case PropertyID::Display:
            return true;
        default:
            return false;
    }
}

}  // namespace animation_detail

// A running transition of one property: from the before-change value to the after-change
// one (both as whole styles, of which only `property` is read).
struct DocumentAnimations::Transition {
    PropertyID property = PropertyID::Opacity;
    EffectTiming timing;  // one iteration, filling backwards
    TimingFunction easing;
    std::shared_ptr<const ComputedStyle> from, to;
    // What a reversal back to the start is recognised by, and how much shorter it runs.
    std::shared_ptr<const ComputedStyle> reversingStart;
    double shortening = 1;
    std::optional<double> start;  // on the timeline, from the first frame after it was made
    EffectPhase lastPhase = EffectPhase::Idle;
};

// A @keyframes rule made into, per property, its keyframes in offset order, with the implicit
// 0% and 100% keyframes (no value: the underlying value) where the rule has none.
struct DocumentAnimations::CompiledKeyframes {
    struct Frame {
        double offset = 0;
        StyleValuePtr value;                   // null: the underlying value
        std::optional<TimingFunction> easing;  // the keyframe's own, else the animation's
    };
    std::vector<std::shared_ptr<KeyframeRule>> source;  // what it was made from
    std::vector<std::pair<PropertyID, std::vector<Frame>>> properties;
};

struct DocumentAnimations::Animation {
    std::string name;
    EffectTiming timing;
    TimingFunction easing;  // animation-timing-function: each keyframe's by default
    bool paused = false;
    std::optional<double> start;  // unresolved while paused or waiting for the next frame
    double hold = 0;              // the local time then
    EffectPhase lastPhase = EffectPhase::Idle;
    double lastIteration = 0;
    std::shared_ptr<const CompiledKeyframes> keyframes;

    double localTime(double now) const { return start ? now - *start : hold; }
};

// An animation made by script: its keyframe effect and where it stands (start and hold time
// as Web Animations 1 section 4.4 keeps them, in seconds of the timeline).
struct DocumentAnimations::ScriptAnimation {
    uint32_t id = 0;
    uint32_t element = 0;
    EffectTiming timing;
    TimingFunction easing;
    std::shared_ptr<const CompiledKeyframes> keyframes;
    std::optional<double> start, hold, previous;
    double rate = 1;
    std::optional<double> pendingRate;  // reverse() takes it at the next frame
    bool pendingPlay = false, pendingPause = false;
    bool wasFinished = false;
    bool replaced = false;
    bool orphan = false;  // the page's object has gone
    uint32_t finishes = 0, readies = 0, cancels = 0;
};

struct DocumentAnimations::Element {
    std::vector<Animation> animations;
    std::vector<Transition> transitions;
};

}  // namespace platform::web::style
