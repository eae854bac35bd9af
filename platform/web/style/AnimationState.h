#pragma once
// What DocumentAnimations keeps per element (Animations.cpp, Transitions.cpp). Internal to
// the style stage.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/style/Animations.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web::style {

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

struct DocumentAnimations::Element {
    std::vector<Animation> animations;
    std::vector<Transition> transitions;
};

}  // namespace platform::web::style
