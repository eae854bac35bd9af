/*
 * Keeps a tree of views and answers where each one is, what a point hits and how it looks at this
 * moment. Setters write the model value at once; inside an animate block they first record the
 * value on show, and the presentation getters later blend from it. Drawing lays out the tree, then
 * walks it through those getters, back to front. Animations added by key live in a separate list
 * whose stops are reported once, by timer, purge or removal. The block and timeline stacks are
 * plain statics without locks, so entry points check for the main thread.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// Prints and aborts instead of using assert, so the check also holds in builds with NDEBUG
// defined.
void assertMainThread(const char* what) {
    if (!Queue::main()->isCurrent()) {
        std::fprintf(stderr, "platform::ui: %s called off the main thread\n", what);
        std::abort();
    }
}

// ---- Touch ----

Touch::Touch(std::shared_ptr<Window> window,
             std::shared_ptr<View> view,
             Point windowLocation,
             double timestamp,
             int tapCount)
    : window_(window),
      view_(view),
      location_(windowLocation),
      previous_(windowLocation),
      timestamp_(timestamp),
      tapCount_(tapCount) {}

// location_ is in window coordinates, which convertPointFromView takes when given a null view. A
// null argument here returns the window location unchanged.
Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

// previous_ must be taken before location_ is overwritten. The constructor sets both to the same
// point, so a touch shows no movement until its first update.
void Touch::update(TouchPhase phase, Point windowLocation, double timestamp) {
    phase_ = phase;
    previous_ = location_;
    location_ = windowLocation;
    timestamp_ = timestamp;
}

// ---- Animation records ----

namespace {

// A block animation's completion, shared by the moves it started.
struct BlockGroup {
    std::function<void(bool)> completion;
    bool done = false;
    // Runs the completion at most once, whoever comes first: the block's end with true, or
    // removeAllAnimations with false. It is posted to the main queue, so it does not run inside
    // the loop that called finish.
    void finish(bool finished) {
        if (done) return;
        done = true;
        if (completion)
            Queue::main()->async([c = std::move(completion), finished] { c(finished); });
        completion = nullptr;
    }
};

// Whether an animation's stop was told, and the timer that tells it at its end.
struct StopState {
    bool reported = false;
    std::shared_ptr<Timer> timer;
};

// Reached from the timer, from a purge and from a removal; `reported` lets the first one through
// and drops the rest. The delegate call is posted because callers may be in the middle of erasing
// from animations_, which a delegate could change. The lambda holds the animation, so it outlives
// its entry.
void reportStop(StopState& stop, const std::shared_ptr<Animation>& animation, bool finished) {
    if (stop.reported) return;
    stop.reported = true;
    if (stop.timer) stop.timer->invalidate();
    stop.timer.reset();
    if (auto delegate = animation->delegate) {
        Queue::main()->async([delegate, animation, finished] {
            delegate->animationDidStopFinished(*animation, finished);
        });
    }
}

// One entry for each animate call now on the stack.
struct AnimationContext {
    double duration;
    // Measured on the timeline's time when there is one, otherwise on the clock.
    double start;
    std::shared_ptr<BlockGroup> group;
    std::shared_ptr<AnimationTimeline> timeline;
};

std::vector<std::shared_ptr<AnimationTimeline>>& timelineStack() {
    static std::vector<std::shared_ptr<AnimationTimeline>> stack;
    return stack;
}

std::vector<AnimationContext>& animationStack() {
    static std::vector<AnimationContext> stack;
    return stack;
}

// Looks at the innermost block alone: an animate call with zero duration nested in a longer one
// makes its changes immediate. The pointer goes into the stack's vector, so it is good only until
// the next push or pop.
const AnimationContext* currentAnimation() {
    auto& stack = animationStack();
    if (stack.empty() || stack.back().duration <= 0) return nullptr;
    return &stack.back();
}

}  // namespace

// One running animation with what is needed to stop it. Used for both lists: blockAnimations_
// fills group and timeline, animations_ fills stop and, for transitions, before.
struct View::Attached {
    std::string key;
    std::shared_ptr<Animation> animation;
    // Shared so that the timer's callback can watch it weakly and find out that the entry is gone.
    std::shared_ptr<StopState> stop = std::make_shared<StopState>();
    std::shared_ptr<BlockGroup> group;       // block animations
    std::shared_ptr<render::Bitmap> before;  // transitions: the look when added (null: nothing)
    std::shared_ptr<AnimationTimeline> timeline;  // block moves made in a timeline's scope
    // A block move made under a timeline reads that timeline, so pausing or seeking it moves the
    // view; other entries follow the clock.
    double now() const { return timeline ? timeline->time() : Clock::now(); }
};

// ---- AnimationTimeline ----

std::shared_ptr<AnimationTimeline> AnimationTimeline::create() {
    auto timeline = std::shared_ptr<AnimationTimeline>(new AnimationTimeline());
    timeline->start_ = timeline->pausedAt_ = Clock::now();
    return timeline;
}

// Clamped to the span, in either direction. With start_ 100, span_ 2 and a run at rate 1 from 100,
// the clock at 101.5 gives 101.5 and at 103 gives 102. Once over, the time is infinite, later than
// the end of any finite move.
double AnimationTimeline::time() const {
    if (over_) return std::numeric_limits<double>::infinity();
    if (!running_) return pausedAt_;
    const double t = runFrom_ + (Clock::now() - runClock_) * rate_;
    return std::clamp(t, start_, start_ + span_);
}

// The offset counts from start_ and is held within the span recorded so far. Raising generation_
// makes the pending end of an earlier run stale, so a paused timeline does not finish by surprise.
void AnimationTimeline::seek(double offset) {
    if (over_) return;
    ++generation_;
    running_ = false;
    pausedAt_ = start_ + std::clamp(offset, 0.0, span_);
}

// Plays from the current time towards the end, or towards the start for a negative rate; arriving
// at either calls end(). From 101.5 with start_ 100, a rate of -1 takes 1.5 seconds and a rate of
// -3 takes 0.5. A zero rate is ignored, as it would divide by zero below.
void AnimationTimeline::run(double rate) {
    if (over_ || rate == 0) return;
    // Read before the run fields change, since time() computes from those same fields when a run
    // is already under way.
    const double from = time();
    running_ = true;
    rate_ = rate;
    runFrom_ = from;
    runClock_ = Clock::now();
    const double target = rate > 0 ? start_ + span_ : start_;
    const uint64_t generation = ++generation_;
    // Kept alive by its run: the caller may have let it go.
    auto self = shared_from_this();
    Queue::main()->after(std::fabs(target - from) / std::fabs(rate), [self, generation] {
        // A seek or another run in the meantime has raised generation_, and then this callback
        // does nothing.
        if (self->generation_ == generation) self->end();
    });
}

void AnimationTimeline::end() {
    if (over_) return;
    // Set before the callbacks run, so a finish that calls whenOver is run on the spot and does
    // not join a list being walked. Moving the list out keeps the loop apart from finishes_ as
    // well.
    over_ = true;
    auto finishes = std::move(finishes_);
    finishes_.clear();
    for (auto& finish : finishes)
        finish();
}

// `end` is a time on this timeline, not a length. The span grows to the latest end: with start_
// 100, ends of 100.3 and 100.5 give 0.5. Each finish waits for the whole timeline to be over, not
// for its own end.
void AnimationTimeline::whenOver(double end, std::function<void()> finish) {
    span_ = std::max(span_, end - start_);
    if (over_) {
        finish();
        return;
    }
    finishes_.push_back(std::move(finish));
}

AnimationTimeline::Scope::Scope(std::shared_ptr<AnimationTimeline> timeline) {
    assertMainThread("AnimationTimeline::Scope");
    // A null timeline is pushed too; it hides an outer one, and blocks inside the scope then run
    // on the clock.
    timelineStack().push_back(std::move(timeline));
}

AnimationTimeline::Scope::~Scope() {
    // Pops whatever is on top, so scopes must end in the reverse of the order they began.
    timelineStack().pop_back();
}

std::shared_ptr<AnimationTimeline> AnimationTimeline::current() {
    auto& stack = timelineStack();
    return stack.empty() ? nullptr : stack.back();
}

// Runs `animations` at once with a context on the stack; setters called inside it record their
// moves through animateProperty. The completion comes later through the main queue, even for a
// zero duration.
void View::animate(double duration,
                   const std::function<void()>& animations,
                   std::function<void(bool finished)> completion) {
    assertMainThread("View::animate");
    auto group = std::make_shared<BlockGroup>();
    group->completion = std::move(completion);
    auto timeline = AnimationTimeline::current();
    const double start = timeline ? timeline->time() : Clock::now();
    animationStack().push_back({duration, start, group, timeline});
    // A guard instead of a plain pop, so the context also leaves the stack when `animations`
    // throws.
    struct Pop {
        ~Pop() { animationStack().pop_back(); }
    } pop;
    if (animations) animations();
    if (timeline) {
        // Registered even without a completion, because whenOver is also what stretches the
        // timeline's span to cover this block.
        timeline->whenOver(start + std::max(duration, 0.0), [group] { group->finish(true); });
    } else if (group->completion) {
        Queue::main()->after(std::max(duration, 0.0), [group] { group->finish(true); });
    }
}

// Setters call this before changing the model, with the value now on show, so a new move picks up
// where an interrupted one stands. Outside an animated block it cancels the running move, and the
// new model value shows at once.
void View::animateProperty(const char* keyPath, const AnimationValue& from) {
    const AnimationContext* context = currentAnimation();
    if (!context) {
        stopBlockAnimation(keyPath);
        return;
    }
    auto move = BasicAnimation::withKeyPath(keyPath);
    // No end value is set: presentationValue hands in the model value, which the setter is about
    // to change, as the other end.
    move.fromValue = from;
    move.duration = context->duration;
    move.beginTime = context->start;
    // One block move for each key path. The replaced move's group is not told; its completion
    // still comes at its block's own end.
    std::erase_if(blockAnimations_, [&](const Attached& a) { return a.key == keyPath; });
    Attached attached;
    attached.key = keyPath;
    attached.animation = move.copy();
    attached.group = context->group;
    attached.timeline = context->timeline;
    blockAnimations_.push_back(std::move(attached));
}

void View::stopBlockAnimation(const char* keyPath) {
    std::erase_if(blockAnimations_, [&](const Attached& a) { return a.key == keyPath; });
}

// ---- View ----

View::View() = default;

View::View(const Rect& frame) : origin_(frame.origin), bounds_(Point{}, frame.size) {}

// Timers are owned outside the view as well as by it, so they are cancelled here. This does not go
// through reportStop: delegates get no stop message from a view's destruction.
View::~View() {
    for (auto& view : subviews_)
        view->superview_.reset();
    for (auto& r : recognizers_)
        r->view_.reset();
    for (auto& a : animations_) {
        // Null for an endless animation and for one whose stop was already reported.
        if (a.stop->timer) a.stop->timer->invalidate();
    }
}

// Position is animated by the centre and size by the bounds, each only if it changes: growing
// about a fixed centre records just "bounds". The moves are recorded before origin_ and bounds_
// change, since the presentation getters start from those.
void View::setFrame(const Rect& frame) {
    Rect old = this->frame();
    if (currentAnimation()) {
        if (frame.center() != old.center()) animateProperty("position", presentationCenter());
        if (frame.size != old.size) animateProperty("bounds", presentationBounds());
    } else {
        stopBlockAnimation("position");
        stopBlockAnimation("bounds");
    }
    origin_ = frame.origin;
    bounds_.size = frame.size;
    if (old.size != frame.size) {
        // Still inside the caller's animate block, if any, so the subviews' own setFrame calls
        // animate along with this one.
        if (autoresizesSubviews_) resizeSubviewsWithOldSize(old.size);
        didChangeSize();
    }
}

namespace {

// One axis of a subview: its leading margin, its size and its trailing margin in a superview
// whose measure grew by `delta`; the growth is shared among the flexible parts.
void autoresizeAxis(double& leading,
                    double& size,
                    double superviewMeasure,
                    double delta,
                    bool flexibleLeading,
                    bool flexibleSize,
                    bool flexibleTrailing) {
    // Worked example: leading 20, size 120 and trailing 60 fill 200, which grows by 30, with size
    // and trailing flexible. They total 180, so size gains 30 * 120 / 180 = 20 and becomes 140.
    // Trailing is not stored; the remaining 10 falls to it, as 230 - 20 - 140 = 70.
    const int flexibleCount = int(flexibleLeading) + int(flexibleSize) + int(flexibleTrailing);
    if (flexibleCount == 0 || delta == 0) return;
    const double trailing = superviewMeasure - leading - size;
    double total = 0;
    if (flexibleLeading) total += leading;
    if (flexibleSize) total += size;
    if (flexibleTrailing) total += trailing;
    auto share = [&](double measure) {
        // Flexible parts that add up to zero have no proportions to follow, so the growth is split
        // equally among them.
        return total != 0 ? delta * measure / total : delta / flexibleCount;
    };
    const double leadingShare = flexibleLeading ? share(leading) : 0;
    const double sizeShare = flexibleSize ? share(size) : 0;
    leading += leadingShare;
    // Shrinking stops at zero, so a size does not turn negative.
    size = std::max(0.0, size + sizeShare);
}

}  // namespace

// Margins are measured against the old size, as the subviews' frames still belong to it; only the
// difference to the new size is shared out.
void View::resizeSubviewsWithOldSize(Size oldSize) {
    const Size newSize = bounds_.size;
    // A subview's resizing may change this view's subviews; work on a copy.
    const auto children = subviews_;
    for (const auto& child : children) {
        const uint64_t mask = child->autoresizingMask_;
        if (mask == kAutoresizingNone) continue;
        Rect frame = child->frame();
        autoresizeAxis(frame.origin.x, frame.size.width, oldSize.width,
                       newSize.width - oldSize.width, mask & kAutoresizingFlexibleLeftMargin,
                       mask & kAutoresizingFlexibleWidth, mask & kAutoresizingFlexibleRightMargin);
        autoresizeAxis(frame.origin.y, frame.size.height, oldSize.height,
                       newSize.height - oldSize.height, mask & kAutoresizingFlexibleTopMargin,
                       mask & kAutoresizingFlexibleHeight,
                       mask & kAutoresizingFlexibleBottomMargin);
        // Skips setFrame when nothing moved, as it would cancel a block move running on the child
        // when called outside an animation.
        if (frame != child->frame()) child->setFrame(frame);
    }
}

// Resizes about the centre, so the frame's origin moves while the centre stays. The bounds origin
// is the scroll offset of the content and leaves the frame alone.
void View::setBounds(const Rect& bounds) {
    Point c = center();
    Rect f(Point{c.x - bounds.size.width / 2, c.y - bounds.size.height / 2}, bounds.size);
    // The centre is the same by construction, so equal frames mean an equal size and at most the
    // origin differs.
    if (f == frame()) {
        if (bounds.origin != bounds_.origin) animateProperty("bounds", presentationBounds());
        bounds_.origin = bounds.origin;
        return;
    }
    // Must come before the origin is written: setFrame records "bounds" too, but by then the model
    // already holds the new origin and the starting one would be lost.
    if (currentAnimation() && bounds.origin != bounds_.origin)
        animateProperty("bounds", presentationBounds());
    bounds_.origin = bounds.origin;
    setFrame(f);
}

void View::setCenter(Point center) {
    Size s = bounds_.size;
    setFrame(Rect(Point{center.x - s.width / 2, center.y - s.height / 2}, s));
}

void View::setTransform(const Transform3D& transform) {
    animateProperty("transform", presentationTransform());
    transform_ = transform;
}

void View::setHidden(bool hidden) {
    hidden_ = hidden;
}

void View::setAlpha(double alpha) {
    // NaN fails every comparison and would slip through the clamp, so it is turned into 0 first.
    alpha = std::clamp(std::isnan(alpha) ? 0.0 : alpha, 0.0, 1.0);
    animateProperty("opacity", presentationAlpha());
    alpha_ = alpha;
}

void View::didChangeSize() {
    setNeedsLayout();
}

// ---- The tree ----

std::shared_ptr<Window> View::window() const {
    const View* v = this;
    std::shared_ptr<View> holder;
    while (auto parent = v->superview_.lock()) {
        holder = parent;
        v = parent.get();
    }
    if (auto* w = dynamic_cast<const Window*>(v)) {
        return std::static_pointer_cast<Window>(const_cast<Window*>(w)->weak_from_this().lock());
    }
    return nullptr;
}

// A view counts as its own descendant, which lets insertAt reject self-insertion and cycles with a
// single check.
bool View::isDescendantOfView(const View* view) const {
    if (!view) return false;
    const View* v = this;
    std::shared_ptr<View> holder;
    while (v) {
        if (v == view) return true;
        holder = v->superview_.lock();
        v = holder.get();
    }
    return false;
}

void View::detachFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    auto& siblings = parent->subviews_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const std::shared_ptr<View>& v) { return v.get() == this; });
    // Cleared before the erase, since the erase may drop the last reference to this view. Callers
    // keep one of their own while they go on using it.
    superview_.reset();
    if (it != siblings.end()) siblings.erase(it);
}

// The windows are only compared, not used. Nothing is sent when a view moves within one window or
// between detached trees. The subviews are copied because didMoveToWindow may change them.
void View::notifyMovedToWindow(Window* oldWindow, Window* newWindow) {
    if (oldWindow == newWindow) return;
    didMoveToWindow();
    auto children = subviews_;
    for (auto& child : children)
        child->notifyMovedToWindow(oldWindow, newWindow);
}

// Shared by the insert methods. Adding a view that is already here just reorders it, without
// notifications; one from elsewhere is detached first, then told of its new superview, then of its
// new window. The index refers to the list as it was before the call.
void View::insertAt(std::shared_ptr<View> view, size_t index) {
    assertMainThread("View::addSubview");
    if (!view) return;
    if (isDescendantOfView(view.get())) {
        std::fprintf(
            stderr,
            "platform::ui: a view cannot become a subview of itself or of one of its subviews\n");
        std::abort();
    }
    // Looked up before detaching, after which the view can no longer reach its old window.
    auto oldWindow = view->window();
    bool sameParent = view->superview_.lock().get() == this;
    if (sameParent) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t at = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Taking the view out shifts later places down by one. In [A, B, C], putting A above C
        // asks for index 3; once A is gone that becomes 2, giving [B, C, A].
        if (at < index && index > 0) --index;
    } else {
        view->detachFromSuperview();
    }
    // An index past the end means on top.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = weak_from_this();
    if (sameParent) return;
    view->didMoveToSuperview();
    auto newWindow = window();
    view->notifyMovedToWindow(oldWindow.get(), newWindow.get());
}

void View::addSubview(std::shared_ptr<View> view) {
    insertAt(std::move(view), subviews_.size());
}

void View::insertSubviewAtIndex(std::shared_ptr<View> view, size_t index) {
    insertAt(std::move(view), index);
}

void View::insertSubviewAboveSubview(std::shared_ptr<View> view,
                                     const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // A null sibling, or one that is not a subview here, puts the view on top.
    if (it == subviews_.end() || !sibling) return addSubview(std::move(view));
    insertAt(std::move(view), static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelowSubview(std::shared_ptr<View> view,
                                     const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // Same fallback as above: without a usable sibling the view goes on top, not to the back.
    if (it == subviews_.end() || !sibling) return addSubview(std::move(view));
    insertAt(std::move(view), static_cast<size_t>(it - subviews_.begin()));
}

void View::removeFromSuperview() {
    assertMainThread("View::removeFromSuperview");
    auto self = weak_from_this().lock();  // the superview may hold the last reference
    if (!superview_.lock()) return;
    // Must be read while still attached; the subtree is then told it moved from this window to
    // none.
    auto oldWindow = window();
    detachFromSuperview();
    didMoveToSuperview();
    notifyMovedToWindow(oldWindow.get(), nullptr);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    // Rotating moves one view and keeps the order of the others: bringing B forward in [A, B, C,
    // D] gives [A, C, D, B].
    std::rotate(it, it + 1, subviews_.end());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    // The mirror case: sending C back in [A, B, C, D] gives [C, A, B, D].
    std::rotate(subviews_.begin(), it, it + 1);
}

// Depth first, this view before its subviews, so with duplicate tags the first in that order wins.
// The view must be owned by a shared_ptr, or shared_from_this throws.
std::shared_ptr<View> View::viewWithTag(int64_t tag) {
    if (tag_ == tag) return shared_from_this();
    for (auto& child : subviews_) {
        if (auto found = child->viewWithTag(tag)) return found;
    }
    return nullptr;
}

std::shared_ptr<View> View::viewNamed(const std::string& name) {
    if (name_ == name) return shared_from_this();
    for (auto& child : subviews_) {
        if (auto found = child->viewNamed(name)) return found;
    }
    return nullptr;
}

// ---- Coordinates ----

Point View::toSuperview(Point p) const {
    // Measured from the centre of the bounds, because the transform acts about the centre. For a
    // frame at (10, 20) of 100 by 50 with a zero bounds origin, the point (0, 0) becomes (-50,
    // -25); adding the centre (60, 45) gives (10, 20).
    Point local{p.x - bounds_.origin.x - bounds_.size.width / 2,
                p.y - bounds_.origin.y - bounds_.size.height / 2};
    Point c = center();
    if (transform_.isIdentity()) return {local.x + c.x, local.y + c.y};
    // The flat part of the transform, about the centre.
    const Transform3D& t = transform_;
    return {local.x * t.m11 + local.y * t.m21 + t.m41 + c.x,
            local.x * t.m12 + local.y * t.m22 + t.m42 + c.y};
}

// Undoes toSuperview step by step: centre off, translation off, inverse of the 2 by 2 part, then
// back to the bounds origin. The two must change together, or touches land away from what is
// drawn.
Point View::fromSuperview(Point p) const {
    Point c = center();
    Point d{p.x - c.x, p.y - c.y};
    if (!transform_.isIdentity()) {
        const Transform3D& t = transform_;
        double det = t.m11 * t.m22 - t.m12 * t.m21;
        // A view flattened to a line or point, by a zero scale for instance, has no inverse.
        // Infinity lies beyond finite bounds, so nothing in it is hit.
        if (std::abs(det) < 1e-12) {
            constexpr double kNowhere = std::numeric_limits<double>::infinity();
            return {kNowhere, kNowhere};
        }
        double x = d.x - t.m41, y = d.y - t.m42;
        d = {(x * t.m22 - y * t.m21) / det, (y * t.m11 - x * t.m12) / det};
    }
    return {d.x + bounds_.size.width / 2 + bounds_.origin.x,
            d.y + bounds_.size.height / 2 + bounds_.origin.y};
}

// Stops at the root's own bounds coordinates; the root's frame and transform are not applied.
Point View::toRoot(Point p) const {
    const View* v = this;
    std::shared_ptr<View> holder;
    while (auto parent = v->superview_.lock()) {
        p = v->toSuperview(p);
        holder = parent;
        v = parent.get();
    }
    return p;
}

Point View::fromRoot(Point p) const {
    // Collected from this view upwards but applied from the root down, since each step needs a
    // point in that view's superview. `holders` keeps the ancestors alive meanwhile.
    std::vector<const View*> chain;
    std::vector<std::shared_ptr<View>> holders;
    for (const View* v = this; v;) {
        auto parent = v->superview_.lock();
        if (!parent) break;
        chain.push_back(v);
        holders.push_back(parent);
        v = parent.get();
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->fromSuperview(p);
    return p;
}

// Goes through the root, so both views must share one for the result to mean anything. A null view
// stands for the root's coordinates.
Point View::convertPointToView(Point point, const View* view) const {
    Point inRoot = toRoot(point);
    return view ? view->fromRoot(inRoot) : inRoot;
}

Point View::convertPointFromView(Point point, const View* view) const {
    Point inRoot = view ? view->toRoot(point) : point;
    return fromRoot(inRoot);
}

namespace {
// The smallest rectangle holding the four corners as `convert` moves them.
Rect boundingRect(const Rect& rect, const std::function<Point(Point)>& convert) {
    Point corners[] = {convert(rect.origin), convert({rect.maxX(), rect.minY()}),
                       convert({rect.minX(), rect.maxY()}), convert({rect.maxX(), rect.maxY()})};
    double x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const Point& c : corners) {
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}
}  // namespace

// Under a rotation the result is the upright box around the turned rectangle, so converting there
// and back can give a larger one.
Rect View::convertRectToView(const Rect& rect, const View* view) const {
    return boundingRect(rect, [&](Point p) { return convertPointToView(p, view); });
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    return boundingRect(rect, [&](Point p) { return convertPointFromView(p, view); });
}

// ---- Hit testing ----

bool View::pointInside(Point point) const {
    return bounds_.contains(point);
}

// The point is in this view's bounds coordinates. Hidden, disabled or nearly clear views drop
// their whole subtree, judged by model values and not by a running animation. A subview reaching
// outside these bounds gets no touches there, because pointInside is asked first.
std::shared_ptr<View> View::hitTest(Point point) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(point)) return nullptr;
    if (passesTouchesWhereClear_) {
        // What is drawn under the point, in one pixel.
        render::Bitmap pixel(render::Size{1, 1}, 1);
        render::Canvas canvas(pixel);
        // Together with renderView's own shift by the bounds origin, this puts `point` at (0, 0),
        // the single pixel read below. Subviews are drawn too, so an opaque one there still lets
        // the touch in.
        canvas.translate(-(point.x - bounds_.origin.x), -(point.y - bounds_.origin.y));
        renderView(*this, canvas);
        if (pixel.pixelAt(0, 0).alpha <= 0) return nullptr;
    }
    auto children = subviews_;
    // Last subview first, the reverse of the drawing order among views of equal zPosition.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto hit = (*it)->hitTest((*it)->fromSuperview(point))) return hit;
    }
    return shared_from_this();
}

// ---- Layout ----

void View::layoutIfNeeded() {
    if (!needsLayout_) return;
    // Cleared before the work, so a request for layout made while it runs is kept for the next
    // pass. Constraints are solved first, so layoutSubviews sees the frames they gave.
    needsLayout_ = false;
    solveConstraints(*this);
    layoutSubviews();
}

std::shared_ptr<View> View::snapshotViewAfterScreenUpdates(bool afterScreenUpdates) {
    assertMainThread("View::snapshotViewAfterScreenUpdates");
    if (afterScreenUpdates) layoutIfNeeded();
    auto bitmap = std::make_shared<render::Bitmap>(snapshot(*this));
    auto image =
        render::Image::wrappingPixels(bitmap, bitmap->data(), bitmap->pixelWidth(),
                                      bitmap->pixelHeight(), bitmap->stride(), bitmap->scale());
    auto view = std::make_shared<ImageView>(frame());
    // Without an image the result is still a view with this view's frame, only empty.
    if (image) view->setImage(std::make_shared<const render::Image>(std::move(*image)));
    return view;
}

Size View::sizeThatFits(Size) const {
    return bounds_.size;
}

// Keeps the frame's origin, so the centre moves. With the default sizeThatFits, which returns the
// current size, nothing changes.
void View::sizeToFit() {
    setFrame(Rect(origin_, sizeThatFits(bounds_.size)));
}

void View::draw(render::Canvas&, const Rect&) {}

// ---- Touches ----

void View::touchesBegan(const Touches& touches) {
    // Unhandled touches climb to the superview, and end at the root. An override that does not
    // call this base method stops them; the other three phases work the same way.
    if (auto parent = superview()) parent->touchesBegan(touches);
}

void View::touchesMoved(const Touches& touches) {
    if (auto parent = superview()) parent->touchesMoved(touches);
}

void View::touchesEnded(const Touches& touches) {
    if (auto parent = superview()) parent->touchesEnded(touches);
}

void View::touchesCancelled(const Touches& touches) {
    if (auto parent = superview()) parent->touchesCancelled(touches);
}

// ---- Gesture recognizers ----

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    assertMainThread("View::addGestureRecognizer");
    if (!recognizer) return;
    if (auto owner = recognizer->view()) {
        if (owner.get() == this) return;
        owner->removeGestureRecognizer(recognizer);
    }
    // Set after the removal above, which clears view_.
    recognizer->view_ = weak_from_this();
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    (*it)->view_.reset();
    recognizers_.erase(it);
}

// ---- Property animations ----

void View::purgeFinishedAnimations() const {
    double now = Clock::now();
    std::erase_if(animations_, [now](const Attached& entry) {
        if (!entry.animation->removedOnCompletion || !entry.animation->isFinishedAt(now))
            return false;
        reportStop(*entry.stop, entry.animation, true);
        return true;
    });
}

namespace {

// The view's look (background, content, subviews) without its own alpha and transform, at the
// screen's scale; null for a hidden view.
std::shared_ptr<render::Bitmap> captureLook(View& view, double scale);

}  // namespace

// Attaches a copy, so filling in the begin time leaves the caller's animation as it was. An entry
// with an empty key is not replaced by another and cannot be looked up; removeAllAnimations still
// takes it.
void View::addAnimation(const Animation& given, const std::string& key) {
    assertMainThread("View::addAnimation");
    Attached attached;
    attached.key = key;
    attached.animation = given.copy();
    Animation& animation = *attached.animation;
    const double now = Clock::now();
    if (animation.beginTime == 0) animation.beginTime = now;
    // The earlier animation under this key is stopped and reported before the new one joins the
    // list.
    if (!key.empty()) removeAnimationForKey(key);
    // Taken now, while the view still has its old look; the changes that the transition reveals
    // come after this call.
    if (dynamic_cast<Transition*>(&animation))
        attached.before = captureLook(*this, Screen::main().scale());
    if (auto delegate = animation.delegate) {
        auto shared = attached.animation;
        Queue::main()->async([delegate, shared] { delegate->animationDidStart(*shared); });
    }
    const double end = animation.beginTime + animation.activeDuration();
    // An endless animation gets no timer, and its stop is reported when it is removed. Otherwise
    // the delay runs to the end: beginning one second from now and lasting two gives 3, and an end
    // already past gives 0.
    if (std::isfinite(end)) {
        std::weak_ptr<View> weak = weak_from_this();
        // Weak, because the state owns the timer and the timer owns this callback; a strong
        // capture would close the circle.
        std::weak_ptr<StopState> stop = attached.stop;
        auto shared = attached.animation;
        attached.stop->timer =
            Timer::scheduled(std::max(end - now, 0.0), false, [weak, stop, shared](Timer&) {
                auto state = stop.lock();
                if (!state) return;
                // Reported before the purge, which skips animations kept after completion; for the
                // others the purge then finds the stop already told.
                reportStop(*state, shared, true);
                if (auto view = weak.lock()) view->purgeFinishedAnimations();
            });
    }
    animations_.push_back(std::move(attached));
}

std::shared_ptr<const Animation> View::findAnimation(const std::string& key) const {
    purgeFinishedAnimations();
    if (key.empty()) return nullptr;
    for (const auto& entry : animations_) {
        if (entry.key == key) return entry.animation;
    }
    return nullptr;
}

void View::removeAnimationForKey(const std::string& key) {
    if (key.empty()) return;
    double now = Clock::now();
    std::erase_if(animations_, [&](const Attached& entry) {
        if (entry.key != key) return false;
        // The delegate hears true if the animation had run out by now, false if it was cut short.
        reportStop(*entry.stop, entry.animation, entry.animation->isFinishedAt(now));
        return true;
    });
}

void View::removeAllAnimations() {
    double now = Clock::now();
    // Both lists are emptied before anything is reported, so the loops run over local copies.
    auto removed = std::move(animations_);
    animations_.clear();
    for (auto& entry : removed)
        reportStop(*entry.stop, entry.animation, entry.animation->isFinishedAt(now));
    auto moves = std::move(blockAnimations_);
    blockAnimations_.clear();
    for (auto& move : moves) {
        // A group may cover moves on several views. Stopping one that is still running settles the
        // completion as false for the whole block, and the later finish(true) has no effect.
        if (move.group && !move.animation->isFinishedAt(move.timeline ? move.now() : now))
            move.group->finish(false);
    }
}

std::vector<std::string> View::animationKeys() const {
    purgeFinishedAnimations();
    std::vector<std::string> keys;
    for (const auto& entry : animations_) {
        if (!entry.key.empty()) keys.push_back(entry.key);
    }
    return keys;
}

// Passes the model value through the matching animations in list order, each result becoming the
// base for the next, so a later one builds on or overrides an earlier one. Transitions are not
// property animations and are skipped.
AnimationValue View::presentationValue(const std::string& keyPath,
                                       const AnimationValue& model) const {
    AnimationValue value = model;
    // Block moves first (they end on the model value), then the animations added by key.
    const std::vector<Attached>* lists[] = {&blockAnimations_, &animations_};
    for (const auto* list : lists) {
        for (const auto& entry : *list) {
            auto* property = dynamic_cast<const PropertyAnimation*>(entry.animation.get());
            if (!property || property->keyPath != keyPath) continue;
            if (auto v = property->valueAt(entry.now(), value)) value = *v;
        }
    }
    return value;
}

double View::presentationAlpha() const {
    return std::clamp(presentationValue("opacity", alpha_).number(), 0.0, 1.0);
}

// The whole position first, then its parts, so an animated "position.x" overrides x and leaves y
// to the other animations.
Point View::presentationCenter() const {
    Point c = presentationValue("position", center()).point();
    c.x = presentationValue("position.x", c.x).number();
    c.y = presentationValue("position.y", c.y).number();
    return c;
}

Rect View::presentationBounds() const {
    Rect b = presentationValue("bounds", bounds_).rect();
    b.size = presentationValue("bounds.size", b.size).size();
    return b;
}

Rect View::presentationFrame() const {
    Point c = presentationCenter();
    Size size = presentationBounds().size;
    return Rect(Point{c.x - size.width / 2, c.y - size.height / 2}, size);
}

// The table order is the order of application, and matrix products do not commute, so moving a row
// changes the result when several parts are animated together.
Transform3D View::presentationTransform() const {
    Transform3D t = presentationValue("transform", transform_).transform();
    // The parts of a transform animated on their own act on top of the whole.
    struct Part {
        const char* keyPath;
        double neutral;
        Transform3D (*apply)(const Transform3D&, double);
    };
    static const Part parts[] = {
        {"transform.scale", 1,
         [](const Transform3D& t, double v) { return render::transform3DScale(t, v, v, 1); }},
        {"transform.scale.x", 1,
         [](const Transform3D& t, double v) { return render::transform3DScale(t, v, 1, 1); }},
        {"transform.scale.y", 1,
         [](const Transform3D& t, double v) { return render::transform3DScale(t, 1, v, 1); }},
        {"transform.rotation", 0,
         [](const Transform3D& t, double v) { return render::transform3DRotate(t, v, 0, 0, 1); }},
        {"transform.rotation.z", 0,
         [](const Transform3D& t, double v) { return render::transform3DRotate(t, v, 0, 0, 1); }},
        {"transform.rotation.x", 0,
         [](const Transform3D& t, double v) { return render::transform3DRotate(t, v, 1, 0, 0); }},
        {"transform.rotation.y", 0,
         [](const Transform3D& t, double v) { return render::transform3DRotate(t, v, 0, 1, 0); }},
        {"transform.translation.x", 0,
         [](const Transform3D& t, double v) { return render::transform3DTranslate(t, v, 0, 0); }},
        {"transform.translation.y", 0,
         [](const Transform3D& t, double v) { return render::transform3DTranslate(t, 0, v, 0); }},
    };
    // The setters here record block moves for the whole "transform" only, so without keyed
    // animations the parts have nothing to add.
    if (animations_.empty()) return t;
    for (const Part& part : parts) {
        double v = presentationValue(part.keyPath, part.neutral).number();
        // A part at its neutral value is skipped, which leaves an identity transform exact and
        // lets drawViewChild take its plain path.
        if (v != part.neutral) t = part.apply(t, v);
    }
    return t;
}

// With several transitions active, the last one added wins. `progress` is written only when one is
// found. The pointer goes into animations_ and is lost once that list changes.
const View::Attached* View::runningTransition(double now, double* progress) const {
    const Attached* found = nullptr;
    for (const auto& entry : animations_) {
        if (!dynamic_cast<const Transition*>(entry.animation.get())) continue;
        if (auto p = entry.animation->progressAt(now)) {
            found = &entry;
            *progress = *p;
        }
    }
    return found;
}

bool View::isInTransition() const {
    double progress;
    return runningTransition(Clock::now(), &progress) != nullptr;
}

// ---- Drawing ----

namespace {

// The parent goes first because its layout may resize or add subviews, which are read afterwards.
// The copy guards the loop against changes made by a child's layout.
void layoutTree(View& view) {
    view.layoutIfNeeded();
    auto children = view.subviews();
    for (auto& child : children)
        layoutTree(*child);
}

}  // namespace

// Draws the view's content and subviews; the canvas's origin is the view's bounds origin.
void drawViewContent(View& view, render::Canvas& canvas, Size size) {
    Rect bounds(view.presentationBounds().origin, size);
    if (view.clipsToBounds()) canvas.clipToRect(bounds);
    if (view.backgroundColor().alpha > 0) canvas.fillRect(bounds, view.backgroundColor());
    view.draw(canvas, bounds);
    const auto& children = view.subviews();
    bool layered = std::any_of(children.begin(), children.end(),
                               [](const auto& child) { return child->zPosition() != 0; });
    if (!layered) {
        for (auto& child : children)
            drawViewChild(*child, canvas);
        return;
    }
    // Sorted in a copy, leaving the subview order alone. The sort is stable, so views of equal
    // zPosition keep that order.
    auto ordered = children;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    for (auto& child : ordered)
        drawViewChild(*child, canvas);
}

namespace {

std::shared_ptr<render::Bitmap> renderLook(View& view, Size size, double scale) {
    if (size.width <= 0 || size.height <= 0) return nullptr;
    auto bitmap = std::make_shared<render::Bitmap>(size, scale);
    render::Canvas canvas(*bitmap);
    Point b = view.presentationBounds().origin;
    // Brings the bounds origin to the bitmap's corner, so a scrolled view fills it from (0, 0).
    canvas.translate(-b.x, -b.y);
    drawViewContent(view, canvas, size);
    return bitmap;
}

std::shared_ptr<render::Bitmap> captureLook(View& view, double scale) {
    if (view.isHidden()) return nullptr;
    // Needed because a capture happens outside a drawing pass; during one, renderView has already
    // laid the tree out.
    layoutTree(view);
    return renderLook(view, view.presentationBounds().size, scale);
}

// The old look and the new one, moving or blending as the transition says, at progress p.
void drawTransition(View& child,
                    render::Canvas& canvas,
                    const Transition& transition,
                    const render::Bitmap* before,
                    double p) {
    // Works in the superview's coordinates and clips to the frame. The child's own transform is
    // not applied while the transition runs.
    Rect frame = child.presentationFrame();
    double w = frame.width(), h = frame.height();
    // Null for a child that is now hidden or empty; the old look then leaves with nothing taking
    // its place.
    auto after = child.isHidden() ? nullptr : renderLook(child, frame.size, canvas.pixelScale());
    canvas.save();
    canvas.translate(frame.minX(), frame.minY());
    canvas.clipToRect(Rect(0, 0, w, h));
    // The direction the new look travels in.
    Point dir{1, 0};
    if (transition.subtype == kTransitionFromRight) dir = {-1, 0};
    if (transition.subtype == kTransitionFromTop) dir = {0, 1};
    if (transition.subtype == kTransitionFromBottom) dir = {0, -1};
    Point beforeAt{0, 0}, afterAt{0, 0};
    double beforeAlpha = 1, afterAlpha = 1;
    const std::string& type = transition.type;
    if (type == kTransitionMoveIn || type == kTransitionPush) {
        // A push from the right on a width of 320 at p 0.25: dir is (-1, 0), so the new look
        // starts at 240 and the old one at -80. The old one ends at 240, so the two stay edge to
        // edge.
        afterAt = {-dir.x * w * (1 - p), -dir.y * h * (1 - p)};
    }
    if (type == kTransitionPush || type == kTransitionReveal) {
        beforeAt = {dir.x * w * p, dir.y * h * p};
    }
    // Any type other than the three named ones fades. The old look stays opaque beneath: if both
    // were at half strength, a quarter of the backdrop would show through midway.
    bool fade = type != kTransitionMoveIn && type != kTransitionPush && type != kTransitionReveal;
    // A cross-fade: the new look over the old at p (the old one fades itself when nothing
    // replaces it).
    if (fade) beforeAlpha = after ? 1 : 1 - p, afterAlpha = p;
    auto paint = [&](const render::Bitmap* bitmap, Point at, double alpha) {
        if (!bitmap || alpha <= 0) return;
        if (alpha < 1) canvas.pushLayer(alpha);
        canvas.drawBitmap(*bitmap, at);
        if (alpha < 1) canvas.popLayer();
    };
    // Reveal uncovers the new look from under the old; the others bring it over.
    if (type == kTransitionReveal) {
        paint(after.get(), afterAt, afterAlpha);
        paint(before, beforeAt, beforeAlpha);
    } else {
        paint(before, beforeAt, beforeAlpha);
        paint(after.get(), afterAt, afterAlpha);
    }
    canvas.restore();
}

}  // namespace

// Draws one subview in its superview's coordinates, by the cheapest way its transform allows: a
// shift, a flat matrix, or a projected bitmap.
void drawViewChild(View& child, render::Canvas& canvas) {
    double progress = 0;
    const View::Attached* running = child.runningTransition(Clock::now(), &progress);
    // A hidden view is still drawn during a transition, so that its old look can leave.
    if (child.isHidden() && !running) return;
    double alpha = child.presentationAlpha();
    if (alpha <= 0) return;
    Rect frame = child.presentationFrame();
    Point b = child.presentationBounds().origin;
    Transform3D t = child.presentationTransform();
    canvas.save();
    bool group = alpha < 1;
    // The view and its subviews fade as one layer; fading each on its own would let overlapping
    // parts show through one another.
    if (group) canvas.pushLayer(alpha);
    if (running) {
        // The cast holds because runningTransition returns Transition entries alone.
        drawTransition(child, canvas, static_cast<const Transition&>(*running->animation),
                       running->before.get(), progress);
    } else if (t.isIdentity()) {
        // For a frame at x 20 scrolled to bounds origin 100, the shift is -80, so content at x 100
        // lands on 20.
        canvas.translate(frame.minX() - b.x, frame.minY() - b.y);
        drawViewContent(child, canvas, frame.size);
    } else if (t.isAffine()) {
        Point c = frame.center();
        // Points meet these steps from last to first: to the centre of the bounds, through the
        // transform, then out to the frame's centre, as in toSuperview.
        canvas.translate(c.x, c.y);
        canvas.concat(t);
        canvas.translate(-frame.width() / 2 - b.x, -frame.height() / 2 - b.y);
        drawViewContent(child, canvas, frame.size);
    } else if (auto look = renderLook(child, frame.size, canvas.pixelScale())) {
        // Perspective: the look, projected through the transform about the centre.
        Point c = frame.center();
        // The bitmap already begins at the bounds origin, so unlike the paths above only half the
        // size is taken off here.
        Transform3D map = Transform3D::makeTranslation(-frame.width() / 2, -frame.height() / 2, 0)
                              .concat(t)
                              .concat(Transform3D::makeTranslation(c.x, c.y, 0));
        canvas.drawBitmapProjected(*look, map);
    }
    if (group) canvas.popLayer();
    canvas.restore();
}

// Draws a tree from its top view with the bounds origin at the canvas's origin. The view's own
// alpha applies, but its position, transform and transitions do not; those matter when a superview
// draws it through drawViewChild.
void renderView(View& view, render::Canvas& canvas) {
    assertMainThread("renderView");
    // Before the hidden check, so a hidden view's layout is brought up to date as well.
    layoutTree(view);
    if (view.isHidden()) return;
    double alpha = view.presentationAlpha();
    if (alpha <= 0) return;
    Point b = view.presentationBounds().origin;
    canvas.save();
    canvas.translate(-b.x, -b.y);
    bool group = alpha < 1;
    if (group) canvas.pushLayer(alpha);
    drawViewContent(view, canvas, view.presentationBounds().size);
    if (group) canvas.popLayer();
    canvas.restore();
}

// Sized by the model bounds at the main screen's scale. A hidden or fully clear view gives a
// bitmap of that size with nothing drawn into it.
render::Bitmap snapshot(View& view) {
    render::Bitmap bitmap(view.bounds().size, Screen::main().scale());
    render::Canvas canvas(bitmap);
    renderView(view, canvas);
    return bitmap;
}

}  // namespace platform::ui
