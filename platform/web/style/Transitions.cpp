// CSS Transitions 1 section 3 ("starting of transitions") and 2 (its events): what a change
// of an element's computed values starts, reverses or cancels.

#include <algorithm>
#include <cmath>

#include "platform/web/style/AnimationState.h"
#include "platform/web/style/Animations.h"

namespace platform::web::style {

namespace transition_detail {

using TransitionValueType = StyleValue::Type;

// The element's transition-* values, read per property: which item of transition-property
// names it last ("all" or the property, or a shorthand of it), and that item's timing.
struct TransitionRules {
    // Held by reference, so the style must outlive the rules.
    const ComputedStyle& style;
    // Never zero: a missing list, a single value and an empty list each count as one item.
    size_t count = 1;
    bool all = false;

    explicit TransitionRules(const ComputedStyle& s) : style(s) {
        const StyleValuePtr& list = s.transitionProperty;
        count = !list                                     ? 1
                : list->type == TransitionValueType::List ? std::max<size_t>(list->items.size(), 1)
                                                          : 1;
        for (size_t i = 0; i < count; ++i) {
            const StyleValue* item = animation_detail::listItem(list, i);
            // A missing item counts as "all", so a style without transition-property covers every
            // longhand that can animate.
            if (!item || item->isKeyword(Keyword::All)) all = true;
        }
    }
    // The last item naming `id`; -1 for none.
    long itemFor(PropertyID id) const {
        // Testing before the decrement lets the unsigned index reach 0 without wrapping. Going
        // backwards makes the later item win: with "all, opacity", opacity gets item 1 and other
        // properties item 0, while with "opacity, all" each property gets item 1.
        for (size_t k = count; k-- > 0;) {
            const StyleValue* item = animation_detail::listItem(style.transitionProperty, k);
            if (!item || item->isKeyword(Keyword::All)) return long(k);
            if (item->type != TransitionValueType::CustomIdent) continue;
            auto named = propertyIDFromName(item->text);
            // An unknown name matches nothing but keeps its place, so the items after it still
            // pair with their own durations and delays.
            if (!named) continue;
            if (*named == id) return long(k);
            const auto& longhands = longhandsOf(*named);
            if (std::find(longhands.begin(), longhands.end(), id) != longhands.end())
                return long(k);
        }
        return -1;
    }
    // Negative durations become 0. The delay is not clamped, because a negative one starts the
    // transition part of the way through.
    double duration(size_t i) const {
        return std::max(0.0, animation_detail::seconds(
                                 animation_detail::listItem(style.transitionDuration, i)));
    }
    double delay(size_t i) const {
        return animation_detail::seconds(animation_detail::listItem(style.transitionDelay, i));
    }
    bool allowsDiscrete(size_t i) const {
        const StyleValue* b = animation_detail::listItem(style.transitionBehavior, i);
        return b && b->isKeyword(Keyword::AllowDiscrete);
    }
    TimingFunction easing(size_t i) const {
        return TimingFunction::fromValue(
            animation_detail::listItem(style.transitionTimingFunction, i));
    }
    // The longhands the items name (every longhand for "all"), in table order.
    std::vector<PropertyID> named() const {
        // One flag per longhand, so a property named twice, directly and through a shorthand,
        // appears once in the result.
        std::vector<bool> on(kLonghandCount, all);
        if (!all) {
            for (size_t k = 0; k < count; ++k) {
                const StyleValue* item = animation_detail::listItem(style.transitionProperty, k);
                if (!item || item->type != TransitionValueType::CustomIdent) continue;
                auto id = propertyIDFromName(item->text);
                if (!id) continue;
                if (!isShorthand(*id)) {
                    on[index(*id)] = true;
                    continue;
                }
                for (PropertyID longhand : longhandsOf(*id))
                    on[index(longhand)] = true;
            }
        }
        std::vector<PropertyID> out;
        for (size_t i = 0; i < kLonghandCount; ++i) {
            if (on[i] && !animation_detail::neverAnimates(static_cast<PropertyID>(i)))
                out.push_back(static_cast<PropertyID>(i));
        }
        return out;
    }
};

}  // namespace transition_detail

// Works in two passes: the first settles each running transition against the new end value, the
// second starts transitions for properties the first did not handle. afterChange holds the values
// to move to; base supplies the transition-* rules and the other properties of a style caught
// midway. New entries get no start time here, and applyTransitions counts them as beginning now.
void DocumentAnimations::updateTransitions(Element& state,
                                           uint32_t id,
                                           const ComputedStyle* before,
                                           const std::shared_ptr<const ComputedStyle>& afterChange,
                                           const ComputedStyle& base,
                                           const ComputedStyle* movingParent) {
    using namespace transition_detail;
    using Type = AnimationEvent::Type;
    const TransitionRules rules(base);
    // Without a start time the local time is 0, the beginning of the delay.
    auto localOf = [this](const Transition& t) { return t.start ? time_ - *t.start : 0.0; };
    auto cancel = [&](const Transition& t) {
        // An Idle transition has not yet had its run event from applyTransitions, so it ends
        // without a cancel event.
        if (t.lastPhase == EffectPhase::Before || t.lastPhase == EffectPhase::Active) {
            const EffectState s = computeEffect(localOf(t), t.timing);
            event(id, Type::TransitionCancel, std::string(propertyName(t.property)), s.activeTime,
                  time_);
        }
    };
    auto startTransition =
        [&](PropertyID property, size_t item, std::shared_ptr<const ComputedStyle> from,
            std::shared_ptr<const ComputedStyle> reversingStart, double shortening) {
            // At the limit nothing is started and the property takes its new value at once.
            if (state.transitions.size() >= kMaxTransitionsPerElement) return;
            Transition t;
            t.property = property;
            t.timing.duration = rules.duration(item) * shortening;
            const double delay = rules.delay(item);
            // A negative delay shrinks with the duration, so it skips the same share of the run; a
            // positive one stays whole. With a duration of 2 and a shortening of 0.25, the
            // duration becomes 0.5, a delay of -1 becomes -0.25, and a delay of 1 stays 1.
            t.timing.delay = delay < 0 ? delay * shortening : delay;
            // Backwards fill shows the start value during the delay; without it the new value
            // would flash up first.
            t.timing.fill = Keyword::Backwards;
            t.easing = rules.easing(item);
            t.from = std::move(from);
            t.to = afterChange;
            t.reversingStart = std::move(reversingStart);
            t.shortening = shortening;
            state.transitions.push_back(std::move(t));
        };

    // Running transitions whose end is no longer the after-change value: cancelled, and
    // replaced by one from where they were (a reversal to their start runs shorter).
    std::vector<bool> handled(kLonghandCount, false);
    // The list is moved out because startTransition appends to state.transitions, which must not
    // grow while it is being walked. The clear puts the moved-from vector into a known state.
    std::vector<Transition> running = std::move(state.transitions);
    state.transitions.clear();
    for (Transition& t : running) {
        const PropertyID p = t.property;
        const long item = rules.itemFor(p);
        // Duration and delay count together: a duration of 1 with a delay of -1 gives 0 and ends
        // the transition. The index test comes first, since -1 must not be converted to size_t.
        const bool stillTransitions =
            item >= 0 && rules.duration(size_t(item)) + rules.delay(size_t(item)) > 0;
        if (!stillTransitions) {
            cancel(t);
            continue;
        }
        // Set before the outcome is known, so the second pass leaves this property alone even when
        // the old transition ends without a successor.
        handled[index(p)] = true;
        if (sameComputedValue(p, *t.to, *afterChange)) {
            t.to = afterChange;  // the same value: keep running towards it
            state.transitions.push_back(std::move(t));
            continue;
        }
        const EffectState s = computeEffect(localOf(t), t.timing);
        const double output = t.easing.evaluate(s.progress, s.phase == EffectPhase::Before);
        // Starts as a copy of base and then gets the property's value at this moment; the
        // replacement sets out from there, so nothing jumps.
        auto current = std::make_shared<ComputedStyle>(base);
        interpolate(p, *t.from, *t.to, output, *current);
        cancel(t);
        if (sameComputedValue(p, *current, *afterChange)) continue;
        if (!canInterpolate(p, *current, *afterChange) && !rules.allowsDiscrete(size_t(item)))
            continue;
        if (t.reversingStart && sameComputedValue(p, *t.reversingStart, *afterChange)) {
            // The share of the way already covered. A first run, with shortening 1, turned back at
            // output 0.25 gives 0.25, so a duration of 2 becomes 0.5. Turning that one back at
            // output 0.5 gives 0.5 * 0.25 + 0.75 = 0.875. The clamp is needed because easing can
            // overshoot 0 and 1.
            const double factor =
                std::clamp(std::abs(output * t.shortening + 1 - t.shortening), 0.0, 1.0);
            // The old end value becomes the new reversing start, so yet another turn is recognised
            // as a reversal too.
            startTransition(p, size_t(item), current, t.to, factor);
        } else {
            startTransition(p, size_t(item), current, current, 1);
        }
    }

    // New transitions: a value that changed since the last style, where it is not the
    // element's first style nor one without a box.
    if (!before || before->display == Keyword::None || *before == *afterChange) return;
    if (!base.transitionDuration && !base.transitionDelay) return;
    // Made when first needed and then shared by the transitions started below, so the old style is
    // copied at most once per call.
    std::shared_ptr<const ComputedStyle> start;
    for (PropertyID p : rules.named()) {
        if (handled[index(p)]) continue;
        if (sameComputedValue(p, *before, *afterChange)) continue;
        // A property an animation moves: its before-change value is the animation's now.
        if (!state.animations.empty() && !sameComputedValue(p, base, *afterChange)) continue;
        // So is one it inherits from a parent that moves.
        if (movingParent && isInherited(p) && sameComputedValue(p, *movingParent, *afterChange))
            continue;
        const long item = rules.itemFor(p);
        if (item < 0 || rules.duration(size_t(item)) + rules.delay(size_t(item)) <= 0) continue;
        if (!canInterpolate(p, *before, *afterChange) && !rules.allowsDiscrete(size_t(item)))
            continue;
        if (!start) start = std::make_shared<const ComputedStyle>(*before);
        // The old style is both the start and the reversing start, so a later change back to it
        // counts as a reversal.
        startTransition(p, size_t(item), start, start, 1);
    }
}

// Moves each transition to the current time, reports the phases it has passed since the last call,
// writes its value into out and drops it once finished. The lastPhase stored here is what
// updateTransitions reads to decide on a cancel event.
void DocumentAnimations::applyTransitions(Element& state, uint32_t id, ComputedStyle& out) {
    using Type = AnimationEvent::Type;
    std::vector<Transition> kept;
    for (Transition& t : state.transitions) {
        const EffectState s = computeEffect(t.start ? time_ - *t.start : 0, t.timing);
        const double begun = t.start ? *t.start : time_;
        const std::string name(propertyName(t.property));
        // The part of the run a negative delay skips, at most the whole run: a delay of -0.5 on a
        // run of 2 gives 0.5, and a delay of 1 gives 0.
        const double intervalStart = std::max(std::min(-t.timing.delay, s.activeDuration), 0.0);
        const double startsAt = begun + std::max(t.timing.delay, 0.0);
        if (t.lastPhase == EffectPhase::Idle)
            event(id, Type::TransitionRun, name, intervalStart, begun);
        const bool wasWaiting =
            t.lastPhase == EffectPhase::Idle || t.lastPhase == EffectPhase::Before;
        // A short transition can pass from Idle straight to After between two calls; these tests
        // then send run, start and end in that order within one call.
        if (wasWaiting && s.phase != EffectPhase::Before)
            event(id, Type::TransitionStart, name, intervalStart, startsAt);
        if (s.phase == EffectPhase::After) {
            // The event carries the time the run was due to end, not the time of this call: begun
            // at 10 with a delay of 1 and a run of 2, it says 13.
            event(id, Type::TransitionEnd, name, s.activeDuration,
                  begun + t.timing.delay + s.activeDuration);
            continue;  // done: the element shows its own value
        }
        // Must come after the tests above, which compare the new phase with the one from the
        // previous call.
        t.lastPhase = s.phase;
        interpolate(t.property, *t.from, *t.to,
                    t.easing.evaluate(s.progress, s.phase == EffectPhase::Before), out);
        kept.push_back(std::move(t));
    }
    state.transitions = std::move(kept);
}

}  // namespace platform::web::style
