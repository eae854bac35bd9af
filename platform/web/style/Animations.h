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
// Animations are computed on elements, not on ::before and ::after. Keyframe values holding
// var() are skipped. Main thread only, as the cascade.
//
// Bounded: at most kMaxAnimationsPerElement animations and kMaxTransitionsPerElement running
// transitions on an element and kMaxAnimatedElements elements with any; what passes them
// does not run. A frame's work is one pass over the moving elements' effects, each finding its
// keyframes by binary search; events are at most a few per effect per frame.

#include <cstdint>
#include <functional>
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

inline constexpr size_t kMaxAnimationsPerElement = 64;
inline constexpr size_t kMaxTransitionsPerElement = 256;
inline constexpr size_t kMaxAnimatedElements = 4096;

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
EffectState computeEffect(double localTime, const EffectTiming& timing);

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
    // Whether a frame is wanted: something moves, waits to start, or has events to send.
    bool wantsFrame() const;
    // The events owed since the last call, in the order they are dispatched.
    std::vector<AnimationEvent> takeEvents();
    // Lets go of the elements `gone` names (removed from the document), without events.
    void forget(const std::function<bool(uint32_t element)>& gone);
    // For tests: the elements with any transition or animation.
    size_t elementCount() const { return elements_.size(); }

  private:
    struct Transition;
    struct Animation;
    struct Element;
    struct CompiledKeyframes;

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

    KeyframesLookup keyframes_;
    std::unordered_map<const KeyframesRule*, std::shared_ptr<const CompiledKeyframes>> compiled_;
    double time_ = 0;
    std::unordered_map<uint32_t, std::unique_ptr<Element>> elements_;
    std::vector<AnimationEvent> events_;
};

}  // namespace platform::web::style
