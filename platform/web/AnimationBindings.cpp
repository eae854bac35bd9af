// The bridge's animation family: the page's script animations (element.animate and the
// Animation objects, prelude/web-animations.js) kept by the style stage's DocumentAnimations,
// and what getAnimations() lists. Times cross the bridge in milliseconds.

#include <cmath>
#include <limits>

#include "platform/web/Bridge.h"
#include "platform/web/ExecutionLimit.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web {

namespace {

// Keyframes read from one call, as many as a sheet's rules.
constexpr unsigned kMaxKeyframes = style::kMaxRules;
constexpr unsigned kMaxKeyframeValues = 1 << 16;

style::Keyword keywordOf(const std::string& text, style::Keyword otherwise) {
    using style::Keyword;
    if (text == "reverse") return Keyword::Reverse;
    if (text == "alternate") return Keyword::Alternate;
    if (text == "alternate-reverse") return Keyword::AlternateReverse;
    if (text == "forwards") return Keyword::Forwards;
    if (text == "backwards") return Keyword::Backwards;
    if (text == "both") return Keyword::Both;
    return otherwise;
}

// [delay, duration, iterations, direction, fill, endDelay, iterationStart] (the page checked
// them), times in ms.
style::EffectTiming timingOf(JSContextRef ctx, JSValueRef value) {
    style::EffectTiming t;
    JSObjectRef list = objectValue(ctx, value);
    if (!list) return t;
    auto number = [&](unsigned i) { return toNumber(ctx, elementAt(ctx, list, i)); };
    auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    t.delay = finite(number(0)) / 1000;
    const double duration = number(1);
    t.duration = std::isnan(duration) || duration < 0 ? 0 : duration / 1000;
    const double iterations = number(2);
    t.iterations = std::isnan(iterations) || iterations < 0 ? 1 : iterations;
    t.direction = keywordOf(toString(ctx, elementAt(ctx, list, 3)), style::Keyword::Normal);
    t.fill = keywordOf(toString(ctx, elementAt(ctx, list, 4)), style::Keyword::None);
    t.endDelay = finite(number(5)) / 1000;
    const double start = number(6);
    t.iterationStart = std::isfinite(start) && start > 0 ? start : 0;
    return t;
}

JSValueRef timeValue(JSContextRef ctx, const std::optional<double>& seconds) {
    if (!seconds) return engine().JSValueMakeNull(ctx);
    return engine().JSValueMakeNumber(ctx, *seconds * 1000);
}

struct AnimationBindings {
    static style::DocumentAnimations* animations(Page& page) {
        return page.style ? &page.style->computer().animations() : nullptr;
    }

    // The element restyles with the animation's new state, at the next frame at the latest.
    static void touched(Page& page, uint32_t element) {
        if (!page.style) return;
        if (dom::Node* node = page.document.node(element))
            page.style->computer().markAnimated(*node);
        page.requestFrame();
    }

    // animate(element, keyframes, timing, easing): the new animation's id; null when an
    // easing or the offsets are invalid (a TypeError), 0 when too many are kept. `keyframes`
    // is flat: offset (or null), easing, the count of properties, then names and values.
    static JSValueRef animate(Page& page,
                              const BridgeCall& call,
                              NodeHandle element,
                              JSValueRef keyframes,
                              JSValueRef timing,
                              const std::string& easing) {
        style::DocumentAnimations* all = animations(page);
        dom::Node* node = element ? page.document.node(element.id) : nullptr;
        if (!all || !node) return engine().JSValueMakeNumber(call.ctx, 0);
        std::vector<style::ScriptKeyframe> frames;
        JSObjectRef list = objectValue(call.ctx, keyframes);
        const unsigned length = list ? lengthOf(call.ctx, list, kMaxKeyframeValues) : 0;
        for (unsigned i = 0; i + 2 < length && frames.size() < kMaxKeyframes;) {
            style::ScriptKeyframe frame;
            JSValueRef offset = elementAt(call.ctx, list, i);
            if (!engine().JSValueIsNull(call.ctx, offset) &&
                !engine().JSValueIsUndefined(call.ctx, offset))
                frame.offset = toNumber(call.ctx, offset);
            frame.easing = toString(call.ctx, elementAt(call.ctx, list, i + 1));
            const double count = toNumber(call.ctx, elementAt(call.ctx, list, i + 2));
            i += 3;
            for (double k = 0; k < count && i + 1 < length; ++k, i += 2) {
                frame.properties.emplace_back(toString(call.ctx, elementAt(call.ctx, list, i)),
                                              toString(call.ctx, elementAt(call.ctx, list, i + 1)));
            }
            frames.push_back(std::move(frame));
        }
        const std::optional<uint32_t> id =
            all->addScriptAnimation(element.id, frames, timingOf(call.ctx, timing), easing);
        if (!id) return engine().JSValueMakeNull(call.ctx);
        touched(page, element.id);
        return engine().JSValueMakeNumber(call.ctx, *id);
    }

    // animationOp(id, op, value ms): false when the operation throws InvalidStateError.
    static bool animationOp(Page& page, double id, const std::string& op, double value) {
        style::DocumentAnimations* all = animations(page);
        if (!all || !(id > 0 && id <= double(UINT32_MAX))) return true;
        const auto key = static_cast<uint32_t>(id);
        const double seconds =
            op == "playbackRate" ? value : (std::isnan(value) ? value : value / 1000);
        const bool ok = all->scriptAnimationOp(key, op, seconds);
        touched(page, all->scriptAnimationElement(key));
        return ok;
    }

    // animationTiming(id, timing, easing): updateTiming; false when the easing is invalid.
    static bool animationTiming(Page& page,
                                const BridgeCall& call,
                                double id,
                                JSValueRef timing,
                                const std::string& easing) {
        style::DocumentAnimations* all = animations(page);
        if (!all || !(id > 0 && id <= double(UINT32_MAX))) return true;
        const auto key = static_cast<uint32_t>(id);
        if (!all->updateScriptTiming(key, timingOf(call.ctx, timing), easing)) return false;
        touched(page, all->scriptAnimationElement(key));
        return true;
    }

    // animationState(id): [play state, current time, start time, rate, pending, replaced,
    // finishes, readies, cancels, phase, progress, iteration, active duration, end time,
    // timeline time]; undefined for an animation let go of.
    static JSValueRef animationState(Page& page, const BridgeCall& call, double id) {
        style::DocumentAnimations* all = animations(page);
        if (!all || !(id > 0 && id <= double(UINT32_MAX))) return call.undefined();
        const auto s = all->scriptAnimationState(static_cast<uint32_t>(id));
        if (!s) return call.undefined();
        static const char* const kPlayStates[] = {"idle", "running", "paused", "finished"};
        static const char* const kPhases[] = {"idle", "before", "active", "after"};
        JSContextRef ctx = call.ctx;
        auto num = [ctx](double v) { return engine().JSValueMakeNumber(ctx, v); };
        auto orNull = [ctx](bool has, double v) {
            return has ? engine().JSValueMakeNumber(ctx, v) : engine().JSValueMakeNull(ctx);
        };
        const bool inEffect = s->effect.inEffect;
        const double infinity = std::numeric_limits<double>::infinity();
        JSValueRef items[] = {
            makeString(ctx, kPlayStates[int(s->playState)]),
            timeValue(ctx, s->currentTime),
            timeValue(ctx, s->startTime),
            num(s->playbackRate),
            engine().JSValueMakeBoolean(ctx, s->pending),
            engine().JSValueMakeBoolean(ctx, s->replaced),
            num(s->finishes),
            num(s->readies),
            num(s->cancels),
            makeString(ctx, inEffect || s->effect.phase != style::EffectPhase::Idle
                                ? kPhases[int(s->effect.phase)]
                                : "idle"),
            orNull(inEffect, s->effect.progress),
            orNull(inEffect, std::isinf(s->effect.iteration) ? infinity : s->effect.iteration),
            num(s->effect.activeDuration * 1000),
            num(s->endTime * 1000),
            num(all->time() * 1000),
        };
        return makeArray(ctx, std::size(items), items);
    }

    // animationRelease(id): the page's object has gone.
    static void animationRelease(Page& page, double id) {
        style::DocumentAnimations* all = animations(page);
        if (all && id > 0 && id <= double(UINT32_MAX))
            all->orphanScriptAnimation(static_cast<uint32_t>(id));
    }

    // animationsOf(element or 0): [kind, element, name, id, paused, current time] by sixes.
    static JSValueRef animationsOf(Page& page, const BridgeCall& call, double element) {
        style::DocumentAnimations* all = animations(page);
        std::vector<JSValueRef> items;
        // What the page changed since the last style update counts, as far as the script's
        // turn lets the restyle go.
        if (page.style) page.style->computer().updateStyle([] { return ScriptTurn::expired(); });
        if (all && element >= 0 && element <= double(UINT32_MAX)) {
            for (const auto& a : all->relevantAnimations(static_cast<uint32_t>(element))) {
                items.push_back(engine().JSValueMakeNumber(call.ctx, a.kind));
                items.push_back(engine().JSValueMakeNumber(call.ctx, a.element));
                items.push_back(makeString(call.ctx, a.name));
                items.push_back(engine().JSValueMakeNumber(call.ctx, a.id));
                items.push_back(engine().JSValueMakeBoolean(call.ctx, a.paused));
                items.push_back(engine().JSValueMakeNumber(call.ctx, a.currentTime * 1000));
            }
        }
        return makeArray(call.ctx, items.size(), items.data());
    }

    // timelineTime(): the document timeline's time (ms), as of the last frame.
    static double timelineTime(Page& page) {
        style::DocumentAnimations* all = animations(page);
        return all ? all->time() * 1000 : 0;
    }
};

constexpr BridgeFunction kAnimationBindings[] = {
    {"animate", bridged<&AnimationBindings::animate, BridgeWork::Long>},
    {"animationOp", bridged<&AnimationBindings::animationOp>},
    {"animationTiming", bridged<&AnimationBindings::animationTiming>},
    {"animationState", bridged<&AnimationBindings::animationState>},
    {"animationRelease", bridged<&AnimationBindings::animationRelease>},
    {"animationsOf", bridged<&AnimationBindings::animationsOf, BridgeWork::Long>},
    {"timelineTime", bridged<&AnimationBindings::timelineTime>},
};

}  // namespace

std::span<const BridgeFunction> animationBindings() {
    return kAnimationBindings;
}

}  // namespace platform::web
