#pragma once
// The CSS transitions and CSS animations of one document's elements (CSS Transitions 1 and 2,
// CSS Animations 1, on the timing model of Web Animations 1): which run, what each element's
// style is at the document timeline's current time, and the events they owe the page.
//
// The cascade calls update() for each element it restyles, with the element's last style and
// its new one; update() starts, reverses, cancels and replaces transitions, follows the
// element's animation-* values (a name that stays keeps its animation running), and answers
// the new style with every animation and then every transition applied (transitions win).
// The integration moves the timeline once per frame (setTime), restyles movingElements(),
// then dispatches takeEvents(). An animation or transition made between frames starts at the
// next frame's time, as a browser starts it at the next frame; until then it stands at its
// start.
//
// Script animations (element.animate) run here too, on the same timeline: each is named by an
// id the page's Animation object keeps; their operations (play, pause, finish...) follow the
// timing model of Web Animations 1 section 4.4 and leave what the page must hear (a promise to
// settle, an event) in counters the page reads with scriptAnimationState(). They apply above the
// CSS animations and below the transitions, in the order they were made.
//
// Animations are computed on elements, not on ::before and ::after. Keyframe values holding
// var() are skipped. Main thread only, as the cascade.
//
// Bounded: at most kMaxAnimationsPerElement animations and kMaxTransitionsPerElement running
// transitions on an element and kMaxAnimatedElements elements with any; what passes them
// does not run. At most kMaxScriptAnimations script animations are kept: past it, the oldest
// that no longer move or apply (cancelled, finished without fill, replaced) are let go of (the
// page's object keeps their last state), and a new one past that does not run. A finished,
// filling script animation that later ones cover property by property is replaced and let go
// of, as a browser removes it. A frame's work is one pass over the moving elements' effects, each
// finding its keyframes by binary search; events are at most a few per effect per frame.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/Interpolation.h"

namespace platform::web::dom {
class Node;
}

namespace platform::web::style {

class KeyframesRule;
class KeyframeRule;

inline constexpr size_t kMaxAnimationsPerElement = 64;
inline constexpr size_t kMaxTransitionsPerElement = 256;
inline constexpr size_t kMaxAnimatedElements = 4096;
inline constexpr size_t kMaxScriptAnimations = 4096;

// One event an animation or a transition owes the page.
struct AnimationEvent {
    enum class Type : uint8_t {
        TransitionRun,
        TransitionStart,
        TransitionEnd,
        TransitionCancel,
        AnimationStart,
        AnimationIteration,
        AnimationEnd,
        AnimationCancel,
    };
    uint32_t element = 0;  // the node's id
    Type type = Type::TransitionRun;
    std::string name;  // the property (transitions) or the animation's name
    double elapsedTime = 0;
    double scheduledTime = 0;  // on the timeline: the order events are dispatched in

    // "transitionrun", "animationstart"...
    std::string_view typeName() const;
};

// An effect's timing (Web Animations 1 section 4), as animation-* or transition-* give it.
struct EffectTiming {
    double delay = 0;
    double duration = 0;    // s, at least 0
    double iterations = 1;  // may be infinite
    Keyword direction = Keyword::Normal;
    Keyword fill = Keyword::None;
    double endDelay = 0;
    double iterationStart = 0;
};

enum class EffectPhase : uint8_t { Idle, Before, Active, After };

// Where an effect is at `localTime` (Web Animations 1 sections 4.5-4.8).
struct EffectState {
    EffectPhase phase = EffectPhase::Idle;
    bool inEffect = false;
    double progress = 0;   // directed progress in [0, 1]
    double iteration = 0;  // current iteration (may be infinite)
    double activeTime = 0;
    double activeDuration = 0;
};
// `backwards`: the animation plays backwards (at a boundary it is then in the earlier phase).
EffectState computeEffect(double localTime, const EffectTiming& timing, bool backwards = false);

// One keyframe of a script animation: its offset (none: spaced out), its easing (a
// timing-function text, "" for linear) and its properties as written (names in CSS's spelling).
struct ScriptKeyframe {
    std::optional<double> offset;
    std::string easing;
    std::vector<std::pair<std::string, std::string>> properties;
};

// What a script animation says of itself to its page. Times in seconds.
struct ScriptAnimationState {
    enum class PlayState : uint8_t { Idle, Running, Paused, Finished };
    PlayState playState = PlayState::Idle;
    std::optional<double> currentTime, startTime;
    double playbackRate = 1;
    bool pending = false;
    bool replaced = false;
    // How many times it finished, became ready, and was cancelled: the page settles its
    // promises and sends its events for each new one.
    uint32_t finishes = 0, readies = 0, cancels = 0;
    // The effect's phase, progress and iteration now (getComputedTiming).
    EffectState effect;
    double endTime = 0;
};

class DocumentAnimations {
  public:
    using KeyframesLookup = std::function<const KeyframesRule*(std::string_view name)>;
    explicit DocumentAnimations(KeyframesLookup keyframes);
    ~DocumentAnimations();
    DocumentAnimations(const DocumentAnimations&) = delete;
    DocumentAnimations& operator=(const DocumentAnimations&) = delete;

    // The timeline's current time in seconds; effects waiting to start take it.
    void setTime(double seconds);
    double time() const { return time_; }

    // The cascade's hook: `before` is the element's last style (null at its first), `after`
    // the cascade's new one; answers the style the element takes.
    std::shared_ptr<const ComputedStyle> update(const dom::Node& element,
                                                const ComputedStyle* before,
                                                std::shared_ptr<const ComputedStyle> after,
                                                const ComputeContext& context);

    // The elements (ids) whose style moves with time or waits to start: to restyle each frame.
    std::vector<uint32_t> movingElements() const;
    // Whether a frame is wanted now: something moves, has just been made, or has events to
    // send. A transition or animation waiting out its delay wants none until it starts.
    bool wantsFrame() const;
    // When the earliest transition or animation waiting out its delay starts (timeline
    // seconds), if any waits: the frame to wake for while nothing else wants one.
    std::optional<double> nextStart() const;
    // The events owed since the last call, in the order they are dispatched.
    std::vector<AnimationEvent> takeEvents();
    // Lets go of the elements `gone` names (removed from the document), without events.
    void forget(const std::function<bool(uint32_t element)>& gone);
    // For tests: the elements with any transition or animation.
    size_t elementCount() const { return elements_.size(); }

    // Script animations. add() answers the new animation's id, waiting to play at the next
    // frame; none when an easing does not parse or the offsets are out of order (the page
    // throws a TypeError); 0 when too many are kept. The element restyles at the next update.
    std::optional<uint32_t> addScriptAnimation(uint32_t element,
                                               const std::vector<ScriptKeyframe>& keyframes,
                                               const EffectTiming& timing,
                                               const std::string& easing);
    // The operations: "play", "pause", "finish", "cancel", "reverse", "currentTime" (to
    // `value`), "startTime", "playbackRate", "restore" (a let-go animation made again standing
    // at `value`, NaN for idle). Answers false when the operation throws InvalidStateError
    // (finishing or reversing into an infinite end); nothing changes then.
    bool scriptAnimationOp(uint32_t id, std::string_view op, double value);
    // Gives it a new timing and easing (updateTiming: the page merges what it changes); false
    // when the easing does not parse.
    bool updateScriptTiming(uint32_t id, const EffectTiming& timing, const std::string& easing);
    std::optional<ScriptAnimationState> scriptAnimationState(uint32_t id) const;
    uint32_t scriptAnimationElement(uint32_t id) const;
    // Its page's object has gone: it is let go of once it no longer moves or applies.
    void orphanScriptAnimation(uint32_t id);
    // The script animations whose state changed in a frame (the page reads their state).
    std::vector<uint32_t> takeScriptChanges();
    // What getAnimations() lists for `element` (0: the whole document's), in composite order:
    // transitions (kind 0, the property), CSS animations (kind 1, the name), script ones
    // (kind 2, the id).
    struct Listed {
        int kind = 0;
        uint32_t element = 0;
        std::string name;
        uint32_t id = 0;
        bool paused = false;
        double currentTime = 0;
    };
    std::vector<Listed> relevantAnimations(uint32_t element) const;
    size_t scriptAnimationCount() const { return script_.size(); }

  private:
    struct Transition;
    struct Animation;
    struct Element;
    struct CompiledKeyframes;
    struct ScriptAnimation;

    void updateAnimations(Element& state,
                          uint32_t id,
                          const ComputedStyle& after,
                          const ComputeContext& context);
    void applyAnimations(Element& state,
                         uint32_t id,
                         const ComputedStyle& base,
                         const ComputeContext& context,
                         ComputedStyle& out);
    // `movingParent`: the parent's style when the parent is itself animated (what the element
    // inherits from it then moves with it, and starts no transition of its own).
    void updateTransitions(Element& state,
                           uint32_t id,
                           const ComputedStyle* before,
                           const std::shared_ptr<const ComputedStyle>& afterChange,
                           const ComputedStyle& base,
                           const ComputedStyle* movingParent);
    void applyTransitions(Element& state, uint32_t id, ComputedStyle& out);
    void cancelAll(Element& state, uint32_t id);
    void event(uint32_t id,
               AnimationEvent::Type type,
               const std::string& name,
               double elapsed,
               double scheduled);

    // The keyframes of `name` made per property (shared while the rule stays as it was).
    std::shared_ptr<const CompiledKeyframes> compiledKeyframes(const std::string& name);
    static std::shared_ptr<CompiledKeyframes> compile(
        const std::vector<std::shared_ptr<KeyframeRule>>& keyframes);
    // Writes the keyframes' values at iteration progress `p` into `out`.
    static void applyKeyframes(const CompiledKeyframes& keyframes,
                               double p,
                               bool beforeFlag,
                               const TimingFunction& easing,
                               const ComputeContext& context,
                               ComputedStyle& out);

    // Script animations' timing model.
    std::optional<double> currentTime(const ScriptAnimation& a) const;
    // When a script animation playing forwards through its delay starts (timeline seconds);
    // none when it is not waiting so.
    std::optional<double> scriptDelayedStart(const ScriptAnimation& a) const;
    ScriptAnimationState::PlayState playState(const ScriptAnimation& a) const;
    double endTime(const ScriptAnimation& a) const;
    bool play(ScriptAnimation& a);
    bool pause(ScriptAnimation& a);
    bool finish(ScriptAnimation& a);
    void cancel(ScriptAnimation& a);
    void silentlySetCurrentTime(ScriptAnimation& a, double seek);
    void setCurrentTime(ScriptAnimation& a, double seek);
    void setPlaybackRate(ScriptAnimation& a, double rate);
    void updateFinishedState(ScriptAnimation& a, bool didSeek);
    void resolvePending(ScriptAnimation& a);
    void changed(ScriptAnimation& a);
    void applyScriptAnimations(uint32_t element, const ComputeContext& context, ComputedStyle& out);
    void replaceCovered();
    bool makeRoom();
    bool isStill(const ScriptAnimation& a) const;
    void releaseScriptAnimation(uint32_t id);

    KeyframesLookup keyframes_;
    std::unordered_map<const KeyframesRule*, std::shared_ptr<const CompiledKeyframes>> compiled_;
    double time_ = 0;
    std::unordered_map<uint32_t, std::unique_ptr<Element>> elements_;
    std::vector<AnimationEvent> events_;
    std::map<uint32_t, std::unique_ptr<ScriptAnimation>> script_;  // by id: composite order
    std::unordered_map<uint32_t, std::vector<uint32_t>> scriptByElement_;
    std::vector<uint32_t> scriptChanges_;
    uint32_t nextScriptId_ = 1;
};

}  // namespace platform::web::style
