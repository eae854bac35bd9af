/*
 * Runs CSS animations and transitions over computed styles, frame by frame, and layers script
 * animations on top of them. setTime fixes the frame's time and gives waiting effects their start;
 * update then takes an element's new style, matches its animations with those already running, and
 * returns a style with animations, script animations and transitions applied in that order.
 * computeEffect turns a local time into a phase, an iteration and a progress, which applyKeyframes
 * uses to interpolate between two keyframes. The phase stored at each restyle decides which events
 * are queued for takeEvents, and whether wantsFrame asks for another frame or nextStart gives a
 * later time.
 */
#include "platform/web/style/Animations.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/web/dom/Node.h"
#include "platform/web/style/AnimationState.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style {

namespace animation_detail {

using AnimationValueType = StyleValue::Type;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Keyframe values kept for one rule, over all its properties.
constexpr size_t kMaxCompiledFrames = 1 << 17;

}  // namespace animation_detail

std::string_view AnimationEvent::typeName() const {
    switch (type) {
        case Type::TransitionRun:
            return "transitionrun";
        case Type::TransitionStart:
            return "transitionstart";
        case Type::TransitionEnd:
            return "transitionend";
        case Type::TransitionCancel:
            return "transitioncancel";
        case Type::AnimationStart:
            return "animationstart";
        case Type::AnimationIteration:
            return "animationiteration";
        case Type::AnimationEnd:
            return "animationend";
        case Type::AnimationCancel:
            return "animationcancel";
    }
    // Reached only by a value outside the enumerators, as the switch has no default.
    return "";
}

// Web Animations 1 sections 4.5-4.8.
EffectState computeEffect(double local, const EffectTiming& t, bool playsBackwards) {
    using namespace animation_detail;
    EffectState s;
    const double d = t.delay, D = std::max(t.duration, 0.0), N = std::max(t.iterations, 0.0);
    const double start = t.iterationStart;
    // The zero cases are taken apart because a zero duration times infinite iterations would be
    // NaN, and every bound below would inherit it.
    const double AD = (D == 0 || N == 0) ? 0 : D * N;
    s.activeDuration = AD;
    // A negative end delay can cut the active interval short, so both bounds below are held to
    // this end and to 0. With delay 1, duration 2, 3 iterations and no end delay: active duration
    // 6, end 7, active from 1 to 7.
    const double end = std::max(d + AD + t.endDelay, 0.0);
    const double beforeActive = std::max(std::min(d, end), 0.0);
    const double activeAfter = std::max(std::min(d + AD, end), 0.0);
    const bool backwards = t.fill == Keyword::Backwards || t.fill == Keyword::Both;
    const bool forwards = t.fill == Keyword::Forwards || t.fill == Keyword::Both;
    double active;
    // On a boundary the direction of play decides: forwards, the instant 1 in the example above is
    // already Active and 7 is already After; backwards, 1 is Before and 7 still Active.
    if (local < beforeActive || (playsBackwards && local == beforeActive)) {
        s.phase = EffectPhase::Before;
        if (!backwards) return s;
        // Usually 0, but a negative delay can leave time here: delay -2 at local time -1 gives 1.
        active = std::max(local - d, 0.0);
    } else if ((local > activeAfter || (!playsBackwards && local == activeAfter)) &&
               std::isfinite(activeAfter)) {
        s.phase = EffectPhase::After;
        if (!forwards) {
            // The last iteration is reported even though the effect no longer applies: 3
            // iterations from start 0 give 2. The clamp keeps counts below one from giving a
            // negative index.
            s.iteration = std::isinf(N) ? kInfinity : std::max(start + N - 1, 0.0);
            return s;
        }
        active = std::max(std::min(local - d, AD), 0.0);
    } else {
        s.phase = EffectPhase::Active;
        active = local - d;
    }
    s.inEffect = true;
    s.activeTime = active;
    // Progress counted in iterations, with iterationStart added. A zero duration cannot be divided
    // by, so such an effect stands at its very start before and at its very end after.
    const double overall =
        D == 0 ? (s.phase == EffectPhase::Before ? start : start + N) : active / D + start;
    // The fraction within the current iteration; fmod of infinity is NaN, so an infinite overall
    // progress falls back to the fraction of iterationStart.
    double simple = std::isinf(overall) ? std::fmod(start, 1.0) : std::fmod(overall, 1.0);
    // The exact end of the active interval belongs to the end of the last iteration, not to the
    // start of one more. With 3 iterations of 2 seconds, active time 6 gives overall 3 and a
    // fraction of 0, which becomes 1; the iteration below is then 2 rather than 3.
    if (simple == 0 && s.phase != EffectPhase::Before && active == AD && N != 0 && overall != 0)
        simple = 1;
    if (s.phase == EffectPhase::After && std::isinf(N)) {
        s.iteration = kInfinity;
    } else {
        s.iteration = simple == 1 ? std::floor(overall) - 1 : std::floor(overall);
        if (!std::isfinite(s.iteration)) s.iteration = kInfinity;
    }
    // fmod of an infinite iteration is NaN, so the finite test comes first and an infinite one
    // counts as even.
    const bool odd = std::isfinite(s.iteration) && std::fmod(s.iteration, 2.0) == 1;
    bool reverse = false;
    switch (t.direction) {
        case Keyword::Reverse:
            reverse = true;
            break;
        case Keyword::Alternate:
            reverse = odd;
            break;
        case Keyword::AlternateReverse:
            reverse = !odd;
            break;
        default:
            break;
    }
    // For duration 2 and direction alternate, active time 2.5 gives overall 1.25: iteration 1 is
    // odd, so the fraction 0.25 is turned into 0.75.
    s.progress = reverse ? 1 - simple : simple;
    return s;
}

// The lookup may be empty; compiledKeyframes then finds no rule and no CSS animation runs.
DocumentAnimations::DocumentAnimations(KeyframesLookup keyframes)
    : keyframes_(std::move(keyframes)) {}

// Defined here, where AnimationState.h has completed the nested types: destroying a unique_ptr to
// Element needs the whole type.
DocumentAnimations::~DocumentAnimations() = default;

// Begins a frame. All the work of update reads time_, so this comes before the frame's restyles,
// and effects made during those restyles get their start at the next call.
void DocumentAnimations::setTime(double seconds) {
    time_ = seconds;
    // Entries left without effects by the previous frame go first, unless a script animation still
    // targets the element.
    std::erase_if(elements_, [this](const auto& entry) {
        return entry.second->animations.empty() && entry.second->transitions.empty() &&
               !scriptByElement_.count(entry.first);
    });
    for (auto& [id, a] : script_) {
        resolvePending(*a);
        if (a->start && !a->hold) updateFinishedState(*a, false);
    }
    replaceCovered();
    // Ids are gathered first and released after the loop, so that script_ is not changed while it
    // is being walked.
    std::vector<uint32_t> gone;
    for (const auto& [id, a] : script_) {
        if (a->orphan && isStill(*a)) gone.push_back(id);
    }
    for (uint32_t id : gone)
        releaseScriptAnimation(id);
    for (auto& [id, state] : elements_) {
        for (Animation& a : state->animations) {
            // A new animation has hold 0 and starts now. A resumed one goes on where it stopped:
            // held at 1.5 and resumed at time 10, it gets start 8.5, so its local time is 1.5
            // again. One still paused keeps no start.
            if (!a.start && !a.paused) a.start = time_ - a.hold;
        }
        for (Transition& t : state->transitions) {
            if (!t.start) t.start = time_;
        }
    }
}

std::shared_ptr<const ComputedStyle> DocumentAnimations::update(
    const dom::Node& element,
    const ComputedStyle* before,
    std::shared_ptr<const ComputedStyle> after,
    const ComputeContext& context) {
    const uint32_t id = element.id();
    auto it = elements_.find(id);
    // A transition needs an earlier style to move from, and a duration or delay that was set; a
    // null longhand is at its initial value.
    const bool mayTransition = before && (after->transitionDuration || after->transitionDelay);
    const bool scripted = scriptByElement_.count(id) != 0;
    // The common case: nothing to animate, and the style goes back uncopied. An element that
    // already has an entry goes on even if its style now names no animation, since what ran on it
    // must be cancelled.
    if (it == elements_.end() && !after->animationName && !mayTransition && !scripted) return after;
    if (after->display == Keyword::None) {
        // No box, no CSS animations: they are cancelled, and start again when it shows.
        // Script animations go on.
        if (it != elements_.end()) {
            cancelAll(*it->second, id);
            // With a script animation on the element the entry stays, emptied by cancelAll.
            if (!scripted) elements_.erase(it);
        }
        return after;
    }
    const bool made = it == elements_.end();
    if (made) {
        // At the limit new elements simply get their unanimated style; those already tracked go
        // on.
        if (elements_.size() >= kMaxAnimatedElements) return after;
        it = elements_.emplace(id, std::make_unique<Element>()).first;
    }
    Element& state = *it->second;
    updateAnimations(state, id, *after, context);
    std::shared_ptr<const ComputedStyle> afterChange = after;
    if (!state.animations.empty() || scripted) {
        // Styles are shared and const, so effects are written to a copy. Script animations come
        // after the CSS ones and build on their result.
        auto animated = std::make_shared<ComputedStyle>(*after);
        applyAnimations(state, id, *after, context, *animated);
        applyScriptAnimations(id, context, *animated);
        afterChange = std::move(animated);
    }
    const dom::Node* parent = element.parentElement();
    // The parent's style is passed on only if the parent has an entry here, that is, if it may
    // itself be moving in this frame.
    const ComputedStyle* movingParent =
        parent && elements_.count(parent->id()) ? context.parent : nullptr;
    // Transitions get both the style with animations applied and the plain one, and are applied
    // last, over the animated style.
    updateTransitions(state, id, before, afterChange, *after, movingParent);
    std::shared_ptr<const ComputedStyle> out = afterChange;
    if (!state.transitions.empty()) {
        auto moved = std::make_shared<ComputedStyle>(*afterChange);
        applyTransitions(state, id, *moved);
        out = std::move(moved);
    }
    // An element whose effects all ended is let go of at the next frame: until then its
    // children still know it moved in this one.
    if (made && state.animations.empty() && state.transitions.empty() && !scripted)
        elements_.erase(id);
    return out;
}

std::shared_ptr<DocumentAnimations::CompiledKeyframes> DocumentAnimations::compile(
    const std::vector<std::shared_ptr<KeyframeRule>>& keyframes) {
    using namespace animation_detail;
    auto compiled = std::make_shared<CompiledKeyframes>();
    compiled->source = keyframes;
    // One bucket per longhand, indexed by property, so that each property ends up with its own
    // list of keyframes.
    std::vector<std::vector<CompiledKeyframes::Frame>> byProperty(kLonghandCount);
    size_t kept = 0;
    for (const auto& keyframe : keyframes) {
        // The keyframe's timing function is found in a pass of its own, since it applies to all
        // the keyframe's values, including those declared before it. The last declaration wins,
        // and only the first item of a list counts.
        std::optional<TimingFunction> easing;
        for (const auto& entry : keyframe->style().entries()) {
            if (entry.isCustom() || entry.id != PropertyID::AnimationTimingFunction || !entry.value)
                continue;
            const StyleValue* v = listItem(entry.value, 0);
            if (v) easing = TimingFunction::fromValue(v);
        }
        for (const auto& entry : keyframe->style().entries()) {
            // !important is ignored in keyframes, and so are values waiting on var().
            if (entry.isCustom() || entry.important || !entry.value || entry.revert ||
                entry.value->type == AnimationValueType::Pending ||
                index(entry.id) >= kLonghandCount || neverAnimates(entry.id))
                continue;
            // One keyframe may stand at several offsets, and its values are stored once for each.
            // Past the limit further values are dropped.
            for (double offset : keyframe->offsets()) {
                if (kept >= kMaxCompiledFrames) break;
                byProperty[index(entry.id)].push_back({offset, entry.value, easing});
                ++kept;
            }
        }
    }
    for (size_t i = 0; i < byProperty.size(); ++i) {
        auto& frames = byProperty[i];
        if (frames.empty()) continue;
        // The sort must be stable: values at one offset stay in written order, which the step
        // below relies on to let the last one win.
        std::stable_sort(frames.begin(), frames.end(),
                         [](const auto& a, const auto& b) { return a.offset < b.offset; });
        // Of keyframes at one offset the last one written counts.
        std::vector<CompiledKeyframes::Frame> unique;
        for (auto& frame : frames) {
            if (!unique.empty() && unique.back().offset == frame.offset) {
                unique.back() = frame;
            } else {
                unique.push_back(frame);
            }
        }
        // With both ends filled in, each property has at least two frames, which applyKeyframes
        // needs to find a pair. A rule with only a 50% keyframe becomes 0, 0.5 and 1, with null
        // values at the ends.
        if (unique.front().offset > 0) unique.insert(unique.begin(), {0, nullptr, std::nullopt});
        if (unique.back().offset < 1) unique.push_back({1, nullptr, std::nullopt});
        compiled->properties.emplace_back(static_cast<PropertyID>(i), std::move(unique));
    }
    return compiled;
}

std::shared_ptr<const DocumentAnimations::CompiledKeyframes> DocumentAnimations::compiledKeyframes(
    const std::string& name) {
    using namespace animation_detail;
    const KeyframesRule* rule = keyframes_ ? keyframes_(name) : nullptr;
    if (!rule) return nullptr;
    // The rule's address alone does not prove a match, so the entry counts only if it was made
    // from the same keyframe objects in the same order. The entry shares ownership of them, so
    // their addresses cannot be reused while it exists.
    auto found = compiled_.find(rule);
    if (found != compiled_.end() && found->second->source == rule->keyframes())
        return found->second;
    // The whole cache is dropped when full. Running animations share ownership of their compiled
    // keyframes, so they are not affected.
    if (compiled_.size() >= 256) compiled_.clear();
    auto compiled = compile(rule->keyframes());
    compiled_[rule] = compiled;
    return compiled;
}

void DocumentAnimations::updateAnimations(Element& state,
                                          uint32_t id,
                                          const ComputedStyle& after,
                                          const ComputeContext&) {
    using namespace animation_detail;
    // The old animations are set aside and the list is rebuilt in the order of animation-name;
    // whatever is not taken over from the old list is cancelled at the end.
    std::vector<Animation> old = std::move(state.animations);
    std::vector<bool> kept(old.size(), false);
    state.animations.clear();
    const StyleValuePtr& names = after.animationName;
    const size_t count = !names                                    ? 0
                         : names->type == AnimationValueType::List ? names->items.size()
                                                                   : size_t(1);
    for (size_t i = 0; i < count && state.animations.size() < kMaxAnimationsPerElement; ++i) {
        const StyleValue* n = listItem(names, i);
        // Skips the keyword none too, as it is neither an identifier nor a string. The index i
        // still advances, so the other lists stay lined up with the names.
        if (!n ||
            (n->type != AnimationValueType::CustomIdent && n->type != AnimationValueType::String) ||
            n->text.empty())
            continue;
        auto keyframes = compiledKeyframes(n->text);
        if (!keyframes) continue;  // no such @keyframes: nothing runs
        Animation a;
        // The same name keeps its running animation (the first one not yet taken).
        for (size_t k = 0; k < old.size(); ++k) {
            // Each old animation is taken once, so a name listed twice continues two separate
            // animations, in order. The moved-from entry must not be read again, which `kept` also
            // ensures below.
            if (!kept[k] && old[k].name == n->text) {
                kept[k] = true;
                a = std::move(old[k]);
                break;
            }
        }
        a.name = n->text;
        a.keyframes = std::move(keyframes);
        // From here the timing is read afresh at each restyle while start, hold and phase carry
        // over, so a changed duration acts on the running animation. Shorter lists repeat: for
        // three names and durations of 1s and 2s, the third gets 1s.
        a.timing.duration = std::max(0.0, seconds(listItem(after.animationDuration, i)));
        a.timing.delay = seconds(listItem(after.animationDelay, i));
        const StyleValue* iterations = listItem(after.animationIterationCount, i);
        a.timing.iterations = !iterations                                ? 1
                              : iterations->isKeyword(Keyword::Infinite) ? kInfinity
                              : iterations->type == AnimationValueType::Numeric
                                  ? std::max(0.0, iterations->number)
                                  : 1;
        if (std::isnan(a.timing.iterations)) a.timing.iterations = 1;
        const StyleValue* direction = listItem(after.animationDirection, i);
        a.timing.direction = direction && direction->type == AnimationValueType::Keyword
                                 ? direction->keyword
                                 : Keyword::Normal;
        const StyleValue* fill = listItem(after.animationFillMode, i);
        a.timing.fill =
            fill && fill->type == AnimationValueType::Keyword ? fill->keyword : Keyword::None;
        a.easing = TimingFunction::fromValue(listItem(after.animationTimingFunction, i));
        const StyleValue* play = listItem(after.animationPlayState, i);
        const bool paused = play && play->isKeyword(Keyword::Paused);
        // Pausing freezes the local time in `hold` and drops the start. If no start was resolved
        // yet, `hold` already has the right value.
        if (paused && !a.paused) {
            if (a.start) a.hold = time_ - *a.start;
            a.start.reset();
        }
        a.paused = paused;  // resumed: it starts again from `hold` at the next frame
        state.animations.push_back(std::move(a));
    }
    for (size_t k = 0; k < old.size(); ++k) {
        if (kept[k]) continue;
        const Animation& a = old[k];
        // An Idle animation has sent no events yet and one in After has already sent its end, so
        // neither is cancelled aloud.
        if (a.lastPhase == EffectPhase::Before || a.lastPhase == EffectPhase::Active) {
            const EffectState s = computeEffect(a.localTime(time_), a.timing);
            event(id, AnimationEvent::Type::AnimationCancel, a.name, s.activeTime, time_);
        }
    }
}

void DocumentAnimations::applyAnimations(Element& state,
                                         uint32_t id,
                                         const ComputedStyle&,
                                         const ComputeContext& context,
                                         ComputedStyle& out) {
    using Type = AnimationEvent::Type;
    for (Animation& a : state.animations) {
        const EffectState s = computeEffect(a.localTime(time_), a.timing);
        // While paused there is no start, so the one that would give the held local time now is
        // used to date the events.
        const double begun = a.start ? *a.start : time_ - a.hold;
        // The elapsed time at which the animation begins: 0 for a positive delay; for delay -2 it
        // is 2, or 1 if the active duration is only 1.
        const double intervalStart = std::max(std::min(-a.timing.delay, s.activeDuration), 0.0);
        const bool wasBefore =
            a.lastPhase == EffectPhase::Idle || a.lastPhase == EffectPhase::Before;
        // The tests are independent, so an animation that passes from Before to After between two
        // frames sends both its start and its end.
        if (wasBefore && s.phase != EffectPhase::Before) {
            event(id, Type::AnimationStart, a.name, intervalStart,
                  begun + std::max(a.timing.delay, 0.0));
        }
        // One event is sent however many iterations went by since the last restyle, and it speaks
        // of the current one: iteration 3 of 2 seconds has elapsed time 6.
        if (a.lastPhase == EffectPhase::Active && s.phase == EffectPhase::Active &&
            s.iteration != a.lastIteration) {
            const double elapsed = s.iteration * a.timing.duration;
            event(id, Type::AnimationIteration, a.name, elapsed, begun + a.timing.delay + elapsed);
        }
        if (a.lastPhase != EffectPhase::After && s.phase == EffectPhase::After) {
            event(id, Type::AnimationEnd, a.name, s.activeDuration,
                  begun + a.timing.delay + s.activeDuration);
        }
        a.lastPhase = s.phase;
        a.lastIteration = s.iteration;
        // Phases and events are settled above whether or not the effect shows, so a delay without
        // a backwards fill still leads to its start event.
        if (!s.inEffect || !a.keyframes) continue;

        // Each animation writes into the same style, so a later one in the list builds on, and for
        // a shared property overrides, the earlier ones.
        applyKeyframes(*a.keyframes, s.progress, s.phase == EffectPhase::Before, a.easing, context,
                       out);
    }
}

void DocumentAnimations::applyKeyframes(const CompiledKeyframes& keyframes,
                                        double p,
                                        bool beforeFlag,
                                        const TimingFunction& easing,
                                        const ComputeContext& context,
                                        ComputedStyle& out) {
    for (const auto& [property, frames] : keyframes.properties) {
        // The keyframes around p: the last at or before it, and the next.
        auto next = std::upper_bound(frames.begin(), frames.end(), p,
                                     [](double x, const auto& f) { return x < f.offset; });
        // At p = 1 no frame lies beyond, so the last one becomes the target and the pair is the
        // final two. A p below the first offset is likewise given the first two.
        if (next == frames.end()) --next;
        if (next == frames.begin()) ++next;
        const auto& from = *(next - 1);
        const auto& to = *next;
        const double span = to.offset - from.offset;
        // Progress within the pair: p = 0.75 between offsets 0.5 and 1 gives 0.5. The easing then
        // bends this local progress, not that of the whole animation, and comes from the keyframe
        // on the left.
        const double local = span > 0 ? (p - from.offset) / span : 1;
        const double eased = (from.easing ? *from.easing : easing).evaluate(local, beforeFlag);
        // Both ends begin as the style so far, so a frame without a value stands for the
        // underlying value, including what earlier animations did to it.
        ComputedStyle start = out, end = out;
        if (from.value) applyValue(start, property, *from.value, context);
        if (to.value) applyValue(end, property, *to.value, context);
        interpolate(property, start, end, eased, out);
    }
}

// Queues cancel events for effects that had not ended, then empties both lists. The entry itself
// stays, and the caller decides whether to erase it.
void DocumentAnimations::cancelAll(Element& state, uint32_t id) {
    for (const Animation& a : state.animations) {
        if (a.lastPhase == EffectPhase::Before || a.lastPhase == EffectPhase::Active) {
            const EffectState s = computeEffect(a.localTime(time_), a.timing);
            event(id, AnimationEvent::Type::AnimationCancel, a.name, s.activeTime, time_);
        }
    }
    for (const Transition& t : state.transitions) {
        if (t.lastPhase == EffectPhase::Before || t.lastPhase == EffectPhase::Active) {
            // A transition that has not had its first frame is taken to be at local time 0.
            const EffectState s = computeEffect(t.start ? time_ - *t.start : 0, t.timing);
            event(id, AnimationEvent::Type::TransitionCancel, std::string(propertyName(t.property)),
                  s.activeTime, time_);
        }
    }
    state.animations.clear();
    state.transitions.clear();
}

void DocumentAnimations::event(uint32_t id,
                               AnimationEvent::Type type,
                               const std::string& name,
                               double elapsed,
                               double scheduled) {
    // A page that never takes its events keeps no more than this many.
    if (events_.size() >= 4 * kMaxAnimatedElements) return;
    // Adding 0.0 turns a negative zero into a plain one; a delay of 0, negated in applyAnimations,
    // gives just that. Times that are not finite become 0 elapsed and the current time, which also
    // keeps NaN out of the sort in takeEvents.
    events_.push_back({id, type, name, std::isfinite(elapsed) ? elapsed + 0.0 : 0,
                       std::isfinite(scheduled) ? scheduled : time_});
}

std::vector<uint32_t> DocumentAnimations::movingElements() const {
    std::vector<uint32_t> out;
    for (const auto& [id, state] : elements_) {
        bool moving = !state->transitions.empty();
        for (const Animation& a : state->animations) {
            if (moving) break;
            // An animation without a start yet counts as moving, as its first frame is still to
            // come. One that has ended does not, even if its fill still holds a value.
            moving = !a.paused && (!a.start || a.lastPhase != EffectPhase::After);
        }
        if (moving) out.push_back(id);
    }
    // Script animations: those that run, and those whose state changed since the last frame.
    for (const auto& [id, a] : script_) {
        const bool running = a->start && !a->hold && a->rate != 0;
        const bool touched =
            std::find(scriptChanges_.begin(), scriptChanges_.end(), id) != scriptChanges_.end();
        if (running || touched || a->pendingPlay || a->pendingPause) out.push_back(a->element);
    }
    // An element can be listed for its CSS effects and again for each script animation; unique
    // removes only neighbours, so the ids are sorted first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

// When an effect standing in its delay (its start known, its last restyle before it) starts:
// nothing about it changes until then, so no frame needs to run for it.
std::optional<double> delayedStart(const std::optional<double>& start,
                                   EffectPhase lastPhase,
                                   const EffectTiming& timing) {
    // Before must have been seen at a restyle: an effect still Idle has not been applied, and
    // needs a frame now. Start 10 with delay 3 gives 13.
    if (!start || lastPhase != EffectPhase::Before || !(timing.delay > 0)) return std::nullopt;
    return *start + timing.delay;
}

}  // namespace

// True while events or script changes wait to be taken up, or an effect is under way. Effects
// standing in their delay do not count here; nextStart reports them instead.
bool DocumentAnimations::wantsFrame() const {
    if (!events_.empty() || !scriptChanges_.empty()) return true;
    for (const auto& [id, a] : script_) {
        if (a->pendingPlay || a->pendingPause ||
            (a->start && !a->hold && a->rate != 0 && !scriptDelayedStart(*a)))
            return true;
    }
    for (const auto& [id, state] : elements_) {
        for (const Transition& t : state->transitions) {
            if (!delayedStart(t.start, t.lastPhase, t.timing)) return true;
        }
        for (const Animation& a : state->animations) {
            // Paused and ended animations look the same from frame to frame.
            if (a.paused || (a.start && a.lastPhase == EffectPhase::After)) continue;
            if (!delayedStart(a.start, a.lastPhase, a.timing)) return true;
        }
    }
    return false;
}

// The earliest time at which a delayed effect begins, or nothing if none is waiting: of 13 and
// 11.5 it gives 11.5.
std::optional<double> DocumentAnimations::nextStart() const {
    std::optional<double> next;
    auto take = [&next](std::optional<double> at) {
        if (at && (!next || *at < *next)) next = at;
    };
    for (const auto& [id, a] : script_)
        take(scriptDelayedStart(*a));
    for (const auto& [id, state] : elements_) {
        for (const Transition& t : state->transitions)
            take(delayedStart(t.start, t.lastPhase, t.timing));
        for (const Animation& a : state->animations) {
            if (!a.paused) take(delayedStart(a.start, a.lastPhase, a.timing));
        }
    }
    return next;
}

std::vector<AnimationEvent> DocumentAnimations::takeEvents() {
    std::vector<AnimationEvent> out = std::move(events_);
    // A moved-from vector has no guaranteed content, so it is cleared before it is used again.
    events_.clear();
    // Events of several elements come in order of their scheduled time. Equal times keep the order
    // they were queued in, so an animation of zero length still starts before it ends.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.scheduledTime < b.scheduledTime;
    });
    return out;
}

// Drops the CSS effects of elements that `gone` accepts without queuing cancel events, unlike
// cancelAll. Script animations are not touched here.
void DocumentAnimations::forget(const std::function<bool(uint32_t)>& gone) {
    for (auto it = elements_.begin(); it != elements_.end();) {
        if (gone(it->first)) {
            it = elements_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform::web::style
