// Animations made by script (element.animate): the timing model of Web Animations 1 section
// 4.4 on the document timeline, their keyframe effects applied in the cascade's hook, the
// replacement of covered filling animations (section 5.5) and what getAnimations() lists.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/web/style/AnimationState.h"
#include "platform/web/style/DeclarationBlock.h"

namespace platform::web::style {

namespace {

using PlayState = ScriptAnimationState::PlayState;

// A timing-function text as one easing (linear for ""); none when it does not parse.
std::optional<TimingFunction> parseEasing(const std::string& text) {
    // The empty text has its own way out because it stands for the default easing, not for a
    // property value to be parsed.
    if (text.empty()) return TimingFunction{};
    DeclarationBlock block;
    // Reading the text as a declaration gives script the same easing grammar as the style sheet
    // property; a refused value becomes none.
    if (!block.setProperty("animation-timing-function", text)) return std::nullopt;
    for (const auto& entry : block.entries()) {
        if (entry.isCustom() || entry.id != PropertyID::AnimationTimingFunction || !entry.value)
            continue;
        const StyleValue* v = entry.value.get();
        // One function: not a list of several, not a CSS-wide keyword, not var().
        if (v->type == StyleValue::Type::List) {
            // A text such as "ease, linear" parses as a property value but gives two items, and
            // one effect or keyframe takes one easing.
            if (v->items.size() != 1) return std::nullopt;
            v = v->items.front().get();
        }
        if (!v || v->type == StyleValue::Type::Pending || v->isCSSWide()) return std::nullopt;
        return TimingFunction::fromValue(v);
    }
    return std::nullopt;
}

}  // namespace

// The easing, the offsets and each keyframe's easing are checked before anything is stored, so a
// refused call leaves the animations as they were. None means bad input; 0 means that the table is
// full and makeRoom found nothing to let go.
std::optional<uint32_t> DocumentAnimations::addScriptAnimation(
    uint32_t element,
    const std::vector<ScriptKeyframe>& keyframes,
    const EffectTiming& timing,
    const std::string& easing) {
    const std::optional<TimingFunction> effectEasing = parseEasing(easing);
    if (!effectEasing) return std::nullopt;
    // Offsets: given ones in [0, 1] and in order; the missing ones spaced out evenly between
    // their neighbours (the first at 0 and the last at 1 when missing).
    const size_t n = keyframes.size();
    std::vector<std::optional<double>> given(n);
    double last = 0;
    for (size_t i = 0; i < n; ++i) {
        given[i] = keyframes[i].offset;
        if (!given[i]) continue;
        // The range test is written as a negation so that NaN fails it too, since comparisons with
        // NaN are false. Equal offsets pass: only a step backwards is refused.
        if (!(*given[i] >= 0 && *given[i] <= 1) || *given[i] < last) return std::nullopt;
        last = *given[i];
    }
    // With a single keyframe this is skipped and the next line applies instead, so a lone keyframe
    // without an offset lands at 1, not at 0.
    if (n > 1 && !given[0]) given[0] = 0;
    if (n > 0 && !given[n - 1]) given[n - 1] = 1;
    std::vector<double> offsets(n, 0);
    // `previous` is the index of the nearest offset given before i. Computed offsets are not
    // written back to `given`, so each gap is measured between its two given ends.
    for (size_t i = 0, previous = 0; i < n; ++i) {
        if (given[i]) {
            offsets[i] = *given[i];
            previous = i;
            continue;
        }
        size_t next = i;
        // The search stays inside the vector because the last entry was filled in above.
        while (!given[next])
            ++next;
        // For the offsets 0, missing, missing, 1 the gap runs from index 0 to 3, so index 1 gets 0
        // + 1 * 1 / 3 and index 2 gets 2 / 3.
        offsets[i] = *given[previous] + (*given[next] - *given[previous]) * double(i - previous) /
                                            double(next - previous);
    }
    std::vector<std::shared_ptr<KeyframeRule>> rules;
    rules.reserve(keyframes.size());
    for (size_t i = 0; i < keyframes.size(); ++i) {
        auto rule = std::make_shared<KeyframeRule>(std::vector<double>{offsets[i]},
                                                   std::vector<Declaration>{});
        const std::optional<TimingFunction> frameEasing = parseEasing(keyframes[i].easing);
        if (!frameEasing) return std::nullopt;
        // A missing easing is written out as linear, which agrees with how parseEasing reads the
        // empty text.
        rule->style().setProperty("animation-timing-function",
                                  keyframes[i].easing.empty() ? "linear" : keyframes[i].easing);
        // A value that does not parse is left out, as a browser leaves it out.
        for (const auto& [name, value] : keyframes[i].properties)
            rule->style().setProperty(name, value);
        rules.push_back(std::move(rule));
    }
    // Room is sought only once the input is known to be good, so a refused call never costs an
    // older animation its place.
    if (script_.size() >= kMaxScriptAnimations && !makeRoom()) return 0;
    auto a = std::make_unique<ScriptAnimation>();
    a->id = nextScriptId_++;
    a->element = element;
    a->timing = timing;
    a->easing = *effectEasing;
    a->keyframes = compile(rules);
    // The reference is taken while `a` still owns the object. Moving the pointer into the map does
    // not move the object itself, so `made` stays valid below.
    ScriptAnimation& made = *a;
    script_.emplace(made.id, std::move(a));
    // Ids are appended, so the list stays in creation order. applyScriptAnimations walks it
    // forwards and replaceCovered walks it backwards, and both rely on that.
    scriptByElement_[element].push_back(made.id);
    // At the limit the element gets no record here, yet its script animations still apply, since
    // they are found through scriptByElement_ and script_.
    if (!elements_.count(element) && elements_.size() < kMaxAnimatedElements)
        elements_.emplace(element, std::make_unique<Element>());
    // play marks the animation as pending; its start time is worked out later, in resolvePending.
    play(made);
    return made.id;
}

// Nothing of its effect changes before its current time reaches the delay, so no frame is
// needed for it until then: it is playing, forwards, from a known start, and not yet there.
std::optional<double> DocumentAnimations::scriptDelayedStart(const ScriptAnimation& a) const {
    // The rate is tested as a negated comparison, so NaN is refused along with 0 and negative
    // rates. This also keeps the division below from dividing by zero.
    if (a.pendingPlay || a.pendingPause || a.pendingRate || !a.start || a.hold || !(a.rate > 0) ||
        !(a.timing.delay > 0))
        return std::nullopt;
    if (!((time_ - *a.start) * a.rate < a.timing.delay)) return std::nullopt;
    // This is a document time, not a local one. With a start of 1000, a delay of 500 and a rate of
    // 2, the delay is reached at 1000 + 500 / 2 = 1250.
    return *a.start + a.timing.delay / a.rate;
}

// Whether it neither moves nor applies: cancelled, replaced, or finished without filling.
bool DocumentAnimations::isStill(const ScriptAnimation& a) const {
    const PlayState state = playState(a);
    if (state == PlayState::Idle || a.replaced) return true;
    // A finished animation with a pending task is about to move again, so it does not count as
    // still.
    if (state != PlayState::Finished || a.pendingPlay || a.pendingPause) return false;
    const std::optional<double> current = currentTime(a);
    // A finished animation whose fill keeps it in effect still shapes the style, so it must stay.
    return !current || !computeEffect(*current, a.timing, a.rate < 0).inEffect;
}

// Lets go of the oldest animation that neither moves nor applies.
bool DocumentAnimations::makeRoom() {
    for (auto it = script_.begin(); it != script_.end(); ++it) {
        if (!isStill(*it->second)) continue;
        // The release erases the entry that `it` points to, so the loop must not go on with the
        // iterator afterwards.
        releaseScriptAnimation(it->first);
        return true;
    }
    return false;
}

// Marks the animation as an orphan and lets it go at once if it is still. One that moves or
// applies keeps its place with the mark set, so its effect on the style does not vanish suddenly.
void DocumentAnimations::orphanScriptAnimation(uint32_t id) {
    auto it = script_.find(id);
    if (it == script_.end()) return;
    it->second->orphan = true;
    if (isStill(*it->second)) releaseScriptAnimation(id);
}

// Takes the id out of the table, out of its element's list and out of the changes not yet
// collected, so that none of them names a missing animation. The record in elements_ is left
// alone.
void DocumentAnimations::releaseScriptAnimation(uint32_t id) {
    auto it = script_.find(id);
    if (it == script_.end()) return;
    // Copied first, because the erase destroys the animation that holds it.
    const uint32_t element = it->second->element;
    script_.erase(it);
    auto list = scriptByElement_.find(element);
    if (list != scriptByElement_.end()) {
        std::erase(list->second, id);
        // Dropping empty lists keeps the keys of scriptByElement_ to elements that do have script
        // animations; relevantAnimations takes elements from those keys.
        if (list->second.empty()) scriptByElement_.erase(list);
    }
    std::erase(scriptChanges_, id);
}

// The end is delay + duration * iterations + end delay, and never below 0. With a delay of 100, a
// duration of 200, 3 iterations and an end delay of -50 it is 650.
double DocumentAnimations::endTime(const ScriptAnimation& a) const {
    const EffectTiming& t = a.timing;
    const double D = std::max(t.duration, 0.0), N = std::max(t.iterations, 0.0);
    // A zero factor is handled apart because zero times infinity is NaN: a zero duration repeated
    // forever has an active duration of 0.
    const double AD = (D == 0 || N == 0) ? 0 : D * N;
    const double end = t.delay + AD + t.endDelay;
    // The sum can be NaN, as when infinity meets negative infinity, and std::max would pass a NaN
    // first argument through.
    return std::isnan(end) ? 0 : std::max(end, 0.0);
}

std::optional<double> DocumentAnimations::currentTime(const ScriptAnimation& a) const {
    // A hold time wins over the start time, so a held animation stands still however far the
    // timeline moves.
    if (a.hold) return *a.hold;
    if (!a.start) return std::nullopt;
    return (time_ - *a.start) * a.rate;
}

// Section 4.4.16.
PlayState DocumentAnimations::playState(const ScriptAnimation& a) const {
    const std::optional<double> current = currentTime(a);
    // Idle needs both times absent and no pending task. It is tested first because the next line
    // would call the same state paused.
    if (!current && !a.start && !a.pendingPlay && !a.pendingPause) return PlayState::Idle;
    if (a.pendingPause || (!a.start && !a.pendingPlay)) return PlayState::Paused;
    // A pending rate already counts here: an animation reversed at its end reads as running before
    // the next frame turns its rate.
    const double rate = a.pendingRate.value_or(a.rate);
    if (current && ((rate > 0 && *current >= endTime(a)) || (rate < 0 && *current <= 0)))
        return PlayState::Finished;
    return PlayState::Running;
}

void DocumentAnimations::changed(ScriptAnimation& a) {
    // Each id is listed once, in the order of first change, however often the animation changes
    // before takeScriptChanges collects it.
    if (std::find(scriptChanges_.begin(), scriptChanges_.end(), a.id) == scriptChanges_.end())
        scriptChanges_.push_back(a.id);
}

// Section 4.4.12 (the finished state), without the pending finish of a silent update: the
// page hears of each new finish through `finishes`.
void DocumentAnimations::updateFinishedState(ScriptAnimation& a, bool didSeek) {
    // With `didSeek` the time was set on purpose and may lie beyond the end; without it the time
    // came from the clock and is held at the limit.
    const std::optional<double> unconstrained = currentTime(a);
    const double end = endTime(a);
    if (unconstrained && a.start && !a.pendingPlay && !a.pendingPause) {
        if (a.rate > 0 && *unconstrained >= end) {
            // With an end of 500 and a clock that has reached 512, the hold becomes 500. If an
            // earlier seek had put it at 700, `previous` is 700 and that time is kept.
            a.hold = didSeek ? *unconstrained : std::max(a.previous.value_or(end), end);
        } else if (a.rate < 0 && *unconstrained <= 0) {
            a.hold = didSeek ? *unconstrained : std::min(a.previous.value_or(0.0), 0.0);
        } else if (a.rate != 0 && a.hold) {
            // The animation is inside its range again, so the hold must go. After a seek the start
            // is moved first, so that motion goes on from the held time.
            if (didSeek) a.start = time_ - *a.hold / a.rate;
            a.hold.reset();
        }
    }
    // Read after the hold has been settled, so the next update compares with the limited time.
    a.previous = currentTime(a);
    const bool finished = playState(a) == PlayState::Finished;
    // Only the step into the finished state counts; without wasFinished each further update at the
    // end would count another finish.
    if (finished && !a.wasFinished) {
        ++a.finishes;
        changed(a);
    }
    a.wasFinished = finished;
}

void DocumentAnimations::silentlySetCurrentTime(ScriptAnimation& a, double seek) {
    // With a hold, no start or a rate of 0, a start time could not express the new position, so
    // the hold carries it. Otherwise the start moves: at time 1000, seeking to 300 at rate 2 gives
    // a start of 850.
    if (a.hold || !a.start || a.rate == 0) {
        a.hold = seek;
    } else {
        a.start = time_ - seek / a.rate;
    }
    // Forgotten so that the next update does not limit the time by a position from before the
    // seek.
    a.previous.reset();
}

void DocumentAnimations::setCurrentTime(ScriptAnimation& a, double seek) {
    silentlySetCurrentTime(a, seek);
    // Seeking completes a pending pause at once. The hold is set again because the call above may
    // have moved the start instead.
    if (a.pendingPause) {
        a.hold = seek;
        a.start.reset();
        a.pendingPause = false;
        ++a.readies;
        changed(a);
    }
    updateFinishedState(a, true);
}

void DocumentAnimations::setPlaybackRate(ScriptAnimation& a, double rate) {
    a.pendingRate.reset();
    // Read with the old rate, then set again with the new one, so the position does not jump. At
    // time 1000 with a start of 800, going from rate 1 to 2 keeps the time at 200 and moves the
    // start to 900.
    const std::optional<double> previous = currentTime(a);
    a.rate = rate;
    if (previous) setCurrentTime(a, *previous);
}

// Section 4.4.8, with auto-rewind.
bool DocumentAnimations::play(ScriptAnimation& a) {
    const bool abortedPause = a.pendingPause;
    const std::optional<double> current = currentTime(a);
    const double end = endTime(a);
    const double rate = a.pendingRate.value_or(a.rate);
    std::optional<double> seek;
    // Auto-rewind: forwards, a time outside the range or at its end goes back to 0; backwards, a
    // time at or below 0 or past the end goes to the end.
    if (rate > 0 && (!current || *current < 0 || *current >= end)) {
        seek = 0;
    } else if (rate < 0 && (!current || *current <= 0 || *current > end)) {
        // Backwards play cannot begin at an infinite end. Nothing has been changed yet, so the
        // caller sees a plain refusal.
        if (std::isinf(end)) return false;
        seek = end;
    } else if (rate == 0 && !current) {
        seek = 0;
    }
    if (seek) {
        a.hold = *seek;
        a.start.reset();
    }
    const bool wasPending = a.pendingPlay || a.pendingPause;
    a.pendingPause = false;
    // Already running from a known start with no new rate: no task is needed, and a pending one
    // would only be noise to the page.
    if (!a.hold && !seek && !abortedPause && !wasPending && !a.pendingRate) return true;
    a.pendingPlay = true;
    a.replaced = false;
    // With pendingPlay set this leaves the hold alone; it only records the time and the finished
    // state.
    updateFinishedState(a, false);
    changed(a);
    return true;
}

// Section 4.4.10.
bool DocumentAnimations::pause(ScriptAnimation& a) {
    if (a.pendingPause || playState(a) == PlayState::Paused) return true;
    std::optional<double> seek;
    // Pausing an idle animation gives it a position: 0 going forwards, the end going backwards.
    if (!currentTime(a)) {
        if (a.rate >= 0) {
            seek = 0;
        } else {
            if (std::isinf(endTime(a))) return false;
            seek = endTime(a);
        }
    }
    if (seek) {
        a.hold = *seek;
        a.start.reset();
    }
    a.pendingPlay = false;
    // The animation keeps moving until resolvePending freezes it at the frame's time.
    a.pendingPause = true;
    updateFinishedState(a, false);
    changed(a);
    return true;
}

// Section 4.4.14.
bool DocumentAnimations::finish(ScriptAnimation& a) {
    const double end = endTime(a);
    const double rate = a.pendingRate.value_or(a.rate);
    // At rate 0 no limit is ever reached, and going forwards an infinite end cannot be jumped to.
    if (rate == 0 || (rate > 0 && std::isinf(end))) return false;
    if (a.pendingRate) a.rate = *a.pendingRate;
    a.pendingRate.reset();
    const double limit = a.rate > 0 ? end : 0;
    silentlySetCurrentTime(a, limit);
    // A held animation had only its hold moved, so a start that agrees with the limit is derived
    // here. The rate is not 0, as the check above has shown.
    if (!a.start) a.start = time_ - limit / a.rate;
    if ((a.pendingPause || a.pendingPlay) && a.start) {
        if (a.pendingPause) a.hold.reset();
        a.pendingPause = a.pendingPlay = false;
        ++a.readies;
    }
    updateFinishedState(a, true);
    changed(a);
    return true;
}

// Section 4.4.15.
void DocumentAnimations::cancel(ScriptAnimation& a) {
    // Cancelling twice must not count twice.
    if (playState(a) == PlayState::Idle) return;
    if (a.pendingPlay || a.pendingPause) ++a.readies;  // rejected: the page tells by its state
    a.pendingPlay = a.pendingPause = false;
    if (a.pendingRate) a.rate = *a.pendingRate;
    a.pendingRate.reset();
    // Without hold and start there is no current time, so the state is idle and
    // applyScriptAnimations passes the animation by.
    a.hold.reset();
    a.start.reset();
    a.previous.reset();
    a.wasFinished = false;
    ++a.cancels;
    changed(a);
}

// The pending play and pause tasks (sections 4.4.8-4.4.10) at the frame's time.
void DocumentAnimations::resolvePending(ScriptAnimation& a) {
    if (a.pendingPlay) {
        if (a.hold) {
            if (a.pendingRate) a.rate = *a.pendingRate;
            // The start is placed so that motion begins from the held time: at time 1000, a hold
            // of 200 at rate -1 gives a start of 1200, and (1000 - 1200) * -1 is 200.
            a.start = a.rate == 0 ? time_ : time_ - *a.hold / a.rate;
            // At rate 0 the start says nothing about the position, so the hold stays.
            if (a.rate != 0) a.hold.reset();
        } else if (a.start && a.pendingRate) {
            // A running animation changes rate: its time is read at the old rate before the start
            // is moved for the new one.
            const double current = (time_ - *a.start) * a.rate;
            a.rate = *a.pendingRate;
            if (a.rate == 0) {
                a.hold = current;
                a.start = time_;
            } else {
                a.start = time_ - current / a.rate;
            }
        } else if (!a.start) {
            a.start = time_;
        }
        a.pendingRate.reset();
        a.pendingPlay = false;
        ++a.readies;
        changed(a);
    } else if (a.pendingPause) {
        // Frozen with the old rate, before a pending rate takes over. A hold already there, such
        // as one set by pause, is kept.
        if (a.start && !a.hold) a.hold = (time_ - *a.start) * a.rate;
        if (a.pendingRate) a.rate = *a.pendingRate;
        a.pendingRate.reset();
        a.start.reset();
        a.pendingPause = false;
        ++a.readies;
        changed(a);
    } else {
        return;
    }
    updateFinishedState(a, false);
}

bool DocumentAnimations::scriptAnimationOp(uint32_t id, std::string_view op, double value) {
    auto it = script_.find(id);
    // An animation already released is not an error; false is kept for an operation that was
    // refused.
    if (it == script_.end()) return true;
    ScriptAnimation& a = *it->second;
    bool ok = true;
    if (op == "play") {
        ok = play(a);
    } else if (op == "pause") {
        ok = pause(a);
    } else if (op == "finish") {
        ok = finish(a);
    } else if (op == "cancel") {
        cancel(a);
    } else if (op == "reverse") {
        // The rate turns at the next frame, where it starts again.
        const std::optional<double> original = a.pendingRate;
        // play reads the pending rate, so it rewinds for the new direction. If it refuses, the
        // former pending rate is put back.
        a.pendingRate = -a.pendingRate.value_or(a.rate);
        ok = play(a);
        if (!ok) a.pendingRate = original;
    } else if (op == "currentTime") {
        if (std::isfinite(value)) setCurrentTime(a, value);
    } else if (op == "startTime") {
        // Section 4.4.6: a start time given ends any pending task.
        const std::optional<double> previous = currentTime(a);
        if (a.pendingRate) a.rate = *a.pendingRate;
        a.pendingRate.reset();
        // NaN stands for no start time: the animation keeps its present time as a hold and so
        // reads as paused.
        if (std::isnan(value)) {
            a.start.reset();
            a.hold = previous;
        } else if (std::isfinite(value)) {
            a.hold.reset();
            a.start = value;
            if (a.rate == 0) a.hold = previous;
        }
        if (a.pendingPlay || a.pendingPause) {
            a.pendingPlay = a.pendingPause = false;
            ++a.readies;
        }
        updateFinishedState(a, true);
    } else if (op == "playbackRate") {
        if (std::isfinite(value)) setPlaybackRate(a, value);
    } else if (op == "restore") {
        // Puts a saved time back without counting a finish or a ready: wasFinished is set directly
        // below. A value that is not finite leaves the animation idle.
        a.pendingPlay = a.pendingPause = false;
        a.pendingRate.reset();
        a.hold.reset();
        a.start.reset();
        if (std::isfinite(value)) {
            a.hold = value;
            // Hold and start agree, so a later update can drop the hold without a jump, or keep it
            // if the animation is finished.
            a.start = a.rate == 0 ? time_ : time_ - value / a.rate;
        }
        a.previous = currentTime(a);
        a.wasFinished = playState(a) == PlayState::Finished;
    }
    changed(a);
    return ok;
}

bool DocumentAnimations::updateScriptTiming(uint32_t id,
                                            const EffectTiming& timing,
                                            const std::string& easing) {
    const std::optional<TimingFunction> parsed = parseEasing(easing);
    if (!parsed) return false;
    auto it = script_.find(id);
    if (it == script_.end()) return true;
    ScriptAnimation& a = *it->second;
    a.timing = timing;
    a.easing = *parsed;
    // A new duration moves the end, so an animation may become finished or start moving again
    // here.
    updateFinishedState(a, false);
    changed(a);
    return true;
}

std::optional<ScriptAnimationState> DocumentAnimations::scriptAnimationState(uint32_t id) const {
    auto it = script_.find(id);
    if (it == script_.end()) return std::nullopt;
    const ScriptAnimation& a = *it->second;
    ScriptAnimationState s;
    s.playState = playState(a);
    s.currentTime = currentTime(a);
    s.startTime = a.start;
    s.playbackRate = a.rate;
    s.pending = a.pendingPlay || a.pendingPause;
    s.replaced = a.replaced;
    s.finishes = a.finishes;
    s.readies = a.readies;
    s.cancels = a.cancels;
    s.endTime = endTime(a);
    if (s.currentTime) {
        // The effect is worked out only when there is a time; an idle animation reports the
        // default one.
        s.effect = computeEffect(*s.currentTime, a.timing, a.rate < 0);
        // The iteration progress the page reads is the eased one.
        if (s.effect.inEffect)
            s.effect.progress = a.easing.evaluate(
                s.effect.progress, s.effect.phase == EffectPhase::Before && a.rate >= 0);
    }
    return s;
}

uint32_t DocumentAnimations::scriptAnimationElement(uint32_t id) const {
    auto it = script_.find(id);
    return it == script_.end() ? 0 : it->second->element;
}

std::vector<uint32_t> DocumentAnimations::takeScriptChanges() {
    std::vector<uint32_t> out = std::move(scriptChanges_);
    // A moved-from vector has an unspecified content, so it is emptied explicitly.
    scriptChanges_.clear();
    return out;
}

void DocumentAnimations::applyScriptAnimations(uint32_t element,
                                               const ComputeContext& context,
                                               ComputedStyle& out) {
    auto list = scriptByElement_.find(element);
    if (list == scriptByElement_.end()) return;
    // In creation order, each applied over what the earlier ones left in `out`.
    for (uint32_t id : list->second) {
        auto it = script_.find(id);
        if (it == script_.end()) continue;
        const ScriptAnimation& a = *it->second;
        const std::optional<double> current = currentTime(a);
        if (!current || a.replaced || !a.keyframes) continue;
        const EffectState s = computeEffect(*current, a.timing, a.rate < 0);
        if (!s.inEffect) continue;
        // The effect's easing over the whole iteration; keyframes ease linearly unless they
        // name their own.
        const bool beforeFlag = s.phase == EffectPhase::Before && a.rate >= 0;
        const double p = a.easing.evaluate(s.progress, beforeFlag);
        applyKeyframes(*a.keyframes, p, beforeFlag, TimingFunction{}, context, out);
    }
}

// Section 5.5: a finished, filling animation whose every property a later one of the same
// kind sets is removed.
void DocumentAnimations::replaceCovered() {
    // Walks each element's animations from newest to oldest, gathering the longhands that later
    // ones set. If two finished, filling animations both set only opacity, the older one is
    // replaced; had it also set left, it would stay.
    for (auto& [element, ids] : scriptByElement_) {
        if (ids.size() < 2) continue;
        std::vector<bool> covered(kLonghandCount, false);
        for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
            auto it = script_.find(*id);
            if (it == script_.end()) continue;
            ScriptAnimation& a = *it->second;
            const bool filling = a.timing.fill == Keyword::Forwards ||
                                 a.timing.fill == Keyword::Both ||
                                 a.timing.fill == Keyword::Backwards;
            // Animations that are skipped here add nothing to `covered`, so a running one does not
            // replace those before it.
            if (a.replaced || !a.keyframes || playState(a) != PlayState::Finished || !filling)
                continue;
            bool all = true;
            for (const auto& entry : a.keyframes->properties) {
                const size_t i = index(entry.first);
                if (i < covered.size() && !covered[i]) all = false;
            }
            // Without the second test an animation with no properties would count as covered,
            // since the loop above finds nothing against it.
            if (all && !a.keyframes->properties.empty()) {
                a.replaced = true;
                a.keyframes.reset();
                changed(a);
                continue;
            }
            for (const auto& entry : a.keyframes->properties) {
                const size_t i = index(entry.first);
                if (i < covered.size()) covered[i] = true;
            }
        }
    }
}

// Lists transitions, then style sheet animations, then script animations, as kinds 0, 1 and 2. An
// element of 0 asks for the whole document.
std::vector<DocumentAnimations::Listed> DocumentAnimations::relevantAnimations(
    uint32_t element) const {
    std::vector<Listed> out;
    std::vector<uint32_t> elements;
    if (element) {
        elements.push_back(element);
    } else {
        for (const auto& entry : elements_)
            elements.push_back(entry.first);
        for (const auto& entry : scriptByElement_) {
            if (!elements_.count(entry.first)) elements.push_back(entry.first);
        }
        // Sorting gives a steady order and is required by the binary search further down.
        std::sort(elements.begin(), elements.end());
    }
    for (uint32_t e : elements) {
        auto it = elements_.find(e);
        if (it == elements_.end()) continue;
        for (const Transition& t : it->second->transitions) {
            const double local = t.start ? time_ - *t.start : 0;
            out.push_back({0, e, std::string(propertyName(t.property)), 0, false, local});
        }
    }
    for (uint32_t e : elements) {
        auto it = elements_.find(e);
        if (it == elements_.end()) continue;
        for (const Animation& a : it->second->animations) {
            const EffectState s = computeEffect(a.localTime(time_), a.timing);
            // Over and not filling: it no longer counts.
            if (s.phase == EffectPhase::After && !s.inEffect) continue;
            out.push_back({1, e, a.name, 0, a.paused, a.localTime(time_)});
        }
    }
    for (const auto& [id, a] : script_) {
        if (element && a->element != element) continue;
        if (!element && !std::binary_search(elements.begin(), elements.end(), a->element)) continue;
        const std::optional<double> current = currentTime(*a);
        if (!current || a->replaced) continue;
        const EffectState s = computeEffect(*current, a->timing, a->rate < 0);
        // Still to play in its own direction: before its active phase going forwards, inside it,
        // or after it going backwards. One that is none of these is listed only while its fill
        // applies.
        const bool currentEffect = (s.phase == EffectPhase::Before && a->rate >= 0) ||
                                   s.phase == EffectPhase::Active ||
                                   (s.phase == EffectPhase::After && a->rate < 0);
        if (!currentEffect && !s.inEffect) continue;
        out.push_back({2, a->element, {}, id, false, *current});
    }
    return out;
}

}  // namespace platform::web::style
