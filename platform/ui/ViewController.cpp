/*
 * Gives view controllers their lazily loaded views, modal presentation and dismissal, storyboard
 * segues and interface rotation. Presented controllers form a chain through presented_ and
 * presenting_, and the last one above the key window's root decides about rotation. A presentation
 * or dismissal relinks the chain and sends the "will" hooks at once, then sends the "did" hooks
 * from a later main-queue block or from the finish callback of a custom animator. In between,
 * transitioning_ on the presenting controller turns away further presentations and dismissals. A
 * fully covered presenter's view is taken out of the window, so a dismissal has to put it back.
 */
#include "platform/ui/ViewController.h"

#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardFormat.h"
#include "platform/ui/ViewControllerTransitioning.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

// The subview of the window that holds `view` (the view itself when it is one).
std::shared_ptr<View> windowLevelView(const std::shared_ptr<View>& view) {
    // Climbs until the superview is a Window: for window > container > view the result is the
    // container. A tree that is not in a window ends at a view without superview, which gives
    // null, so callers also use this as an "is it in a window" test.
    auto v = view;
    while (v && v->superview() && !std::dynamic_pointer_cast<Window>(v->superview())) {
        v = v->superview();
    }
    return v && v->superview() ? v : nullptr;
}

// The plain view of a controller without a scene: its layout passes tell the controller first.
class ControllerView : public View {
  public:
    // The controller owns this view through view_, so the link back is weak; a strong one would
    // keep both alive forever.
    ControllerView(const Rect& frame, std::weak_ptr<ViewController> controller)
        : View(frame), controller_(std::move(controller)) {}
    void layoutSubviews() override {
        if (auto controller = controller_.lock()) controller->viewWillLayoutSubviews();
    }

  private:
    std::weak_ptr<ViewController> controller_;
};

// Bit n of the mask stands for orientation n: mask 24 (bits 3 and 4) accepts 3 and 4 and refuses 1
// and 2. Values outside 1 to 4 are refused before the shift.
bool maskHas(uint64_t mask, int64_t orientation) {
    return orientation >= 1 && orientation <= 4 && ((mask >> orientation) & 1u);
}

// The top-most controller of the key window, or null.
std::shared_ptr<ViewController> keyTopController() {
    // Walks up from the root each time and caches nothing, so the answer follows the chain as soon
    // as a presentation or dismissal has relinked it.
    auto window = Application::shared().keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

// A new top controller of the key window that refuses the interface's orientation turns it;
// one uncovered again also follows the device where it would have.
void turnInterfaceForTopController(const std::shared_ptr<ViewController>& controller,
                                   bool uncovered) {
    // Callers must relink the chain first: a controller that is not yet, or no longer, on top is
    // ignored here.
    if (!controller || controller != keyTopController()) return;
    const uint64_t mask = controller->supportedInterfaceOrientations();
    const int64_t held = device::deviceOrientation();
    // This turns even when the current orientation is acceptable, because the device may have been
    // turned while another controller was on top.
    if (uncovered && controller->shouldAutorotate() && maskHas(mask, held)) {
        device::turnInterface(held);
        return;
    }
    // An empty mask leaves the interface alone, since no orientation could satisfy it.
    if (!mask || maskHas(mask, device::statusBarOrientation())) return;
    if (maskHas(mask, held)) {
        device::turnInterface(held);
        return;
    }
    // Neither the current nor the held orientation is accepted, so the first accepted one in this
    // order wins. With mask 24, the interface at 1 and the device held at 1, the loop skips 1 and
    // turns to 3.
    for (int64_t orientation : {1, 3, 4, 2}) {
        if (maskHas(mask, orientation)) {
            device::turnInterface(orientation);
            return;
        }
    }
}

}  // namespace

// ---- What the window asks of its root ----

void followDeviceThroughTopControllers() {
    // The gate looks up the top controller whenever it is asked, so it need not be set again when
    // controllers come and go. Without a top controller it lets any orientation through.
    device::setInterfaceOrientationGate([](int64_t orientation) {
        auto top = keyTopController();
        return !top || (top->shouldAutorotate() &&
                        maskHas(top->supportedInterfaceOrientations(), orientation));
    });
}

std::shared_ptr<View> viewOfRootController(ViewController& controller) {
    return controller.view();
}

void rootControllerWillAppear(ViewController& controller) {
    controller.viewWillAppear(false);
}

void rootControllerDidAppear(ViewController& controller) {
    controller.viewDidAppear(false);
}

void controllersDidRotateFromInterfaceOrientation(ViewController& root, int64_t from) {
    // Holds the root for the whole walk, as a hook may drop other references to it. The root must
    // therefore already be owned by a shared_ptr. The loop variable does the same for the
    // controller being told.
    auto keep = root.shared_from_this();
    for (auto c = keep; c; c = c->presentedViewController())
        c->didRotateFromInterfaceOrientation(from);
}

void controllersWillRotateToInterfaceOrientation(ViewController& root,
                                                 int64_t to,
                                                 double duration) {
    auto keep = root.shared_from_this();
    for (auto c = keep; c; c = c->presentedViewController())
        c->willRotateToInterfaceOrientation(to, duration);
}

void controllersWillTransitionToSize(ViewController& root, Size size) {
    auto keep = root.shared_from_this();
    for (auto c = keep; c; c = c->presentedViewController())
        c->viewWillTransitionToSize(size);
}

// ---- ViewController ----

ViewController::~ViewController() = default;

int64_t ViewController::interfaceOrientation() const {
    return device::statusBarOrientation();
}

void ViewController::attemptRotationToDeviceOrientation() {
    assertMainThread("ViewController::attemptRotationToDeviceOrientation");
    const int64_t held = device::deviceOrientation();
    // Nothing to turn, so the top controller is not asked.
    if (held == device::statusBarOrientation()) return;
    auto top = keyTopController();
    if (top && (!top->shouldAutorotate() || !maskHas(top->supportedInterfaceOrientations(), held)))
        return;
    device::turnInterface(held);
}

// Loads on first use. view_ is set before viewDidLoad runs, so that hook can call view() without
// loading again; a loadView that calls view() before setting view_ would recurse.
std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        assertMainThread("ViewController::view");
        loadView();
        if (!view_) detail::fatal(className() + ": loadView made no view");
        viewDidLoad();
    }
    return view_;
}

// An override has to leave view_ set, or view() ends in a fatal error.
void ViewController::loadView() {
    if (scene_) {
        view_ = detail::buildViewTree(*scene_->view, shared_from_this(), weak_from_this(),
                                      scene_->where, Screen::main().bounds());
    } else {
        view_ = std::make_shared<ControllerView>(Screen::main().bounds(), weak_from_this());
    }
}

// Checks everything that can refuse before changing any state; a refused call never runs its
// completion.
void ViewController::presentViewController(std::shared_ptr<ViewController> controller,
                                           bool animated,
                                           std::function<void()> completion) {
    assertMainThread("ViewController::presentViewController");
    if (!controller) return;
    // transitioning_ is tested as well because during a dismissal presented_ is already empty
    // while the old views are still in the window.
    if (presented_ || transitioning_) {
        log("Attempt to present " + controller->className() + " on " + className() +
            ", which is already presenting");
        return;
    }
    if (controller->presentingViewController() || controller == shared_from_this()) {
        log("Attempt to present " + controller->className() + ", which is already presented");
        return;
    }
    // Reads view_ rather than view(), so a refused presentation does not load the presenter's view
    // as a side effect.
    auto below = isViewLoaded() ? windowLevelView(view_) : nullptr;
    auto window = below ? view_->window() : nullptr;
    if (!window) {
        log("Attempt to present " + controller->className() + " on " + className() +
            ", whose view is not in the window hierarchy");
        return;
    }
    auto self = shared_from_this();
    // Linked before the view loads and the interface turns: turnInterfaceForTopController acts
    // only on a controller it finds at the end of the chain.
    presented_ = controller;
    controller->presenting_ = self;
    auto covering = controller->view();
    turnInterfaceForTopController(controller, false);
    // Sized for the window before it hears that it appears, so what it lays out then holds.
    covering->setFrame(window->bounds());
    // Stays set until the queued block or the animator's finish clears it.
    transitioning_ = true;
    viewWillDisappear(animated);
    controller->beingPresented_ = true;
    controller->viewWillAppear(animated);
    // completion goes by reference and is moved from only once an animator takes over, so after a
    // false result it is still intact for the plain path below.
    if (animated && presentThroughAnimator(controller, below, covering, completion)) return;
    window->insertSubviewAboveSubview(covering, below);
    // The captured shared_ptrs keep both controllers and the presenter's view alive until this
    // block has run, whatever the caller releases meanwhile.
    Queue::main()->async([self, controller, below, animated, completion = std::move(completion)] {
        self->transitioning_ = false;
        controller->viewDidAppear(animated);
        // viewDidAppear runs with transitioning_ already cleared, so it may dismiss the controller
        // again. presented_ is then empty and the presenter's view must stay in the window, hence
        // the test below.
        controller->beingPresented_ = false;
        // Covered in full: the presenter's view leaves the window until it shows again.
        if (self->presented_ == controller) below->removeFromSuperview();
        self->viewDidDisappear(animated);
        if (completion) completion();
    });
}

// Mirrors the presenter's half of the checks in presentViewController; the controller to be
// presented has checks of its own there.
bool ViewController::canPresentViewController() const {
    return !presented_ && !transitioning_ && view_ && windowLevelView(view_);
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    assertMainThread("ViewController::dismissViewController");
    // With A presenting B and B presenting C, a call on A takes away B and C, a call on B takes
    // away C, and a call on C goes to B and takes away C. With nothing presented and no presenter
    // the call does nothing, and completion is not run.
    if (presented_) {
        dismissDownToThis(animated, std::move(completion));
    } else if (auto presenter = presentingViewController()) {
        presenter->dismissDownToThis(animated, std::move(completion));
    }
}

// Needs presented_ to be set, since chain.back() requires an entry. When a transition is in
// progress the request is dropped, not queued, and completion does not run.
void ViewController::dismissDownToThis(bool animated, std::function<void()> completion) {
    if (transitioning_) {
        log("Attempt to dismiss from " + className() + " while a transition is in progress");
        return;
    }
    // The chain above this one, bottom first.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = presented_; c; c = c->presented_)
        chain.push_back(c);
    auto top = chain.back();
    // Only a single presented controller can leave through its animator; a longer chain goes in
    // one step, and only its top gets the disappear hooks.
    if (animated && chain.size() == 1 && dismissThroughAnimator(top, completion)) return;
    auto covering = top->isViewLoaded() ? windowLevelView(top->view_) : nullptr;
    auto window = covering ? covering->window() : nullptr;
    // Links are cut before any hook runs, so a hook already sees the shortened chain and this
    // controller can count as the top one when the interface turns.
    for (auto& c : chain) {
        c->presenting_.reset();
        c->presented_.reset();  // the chain is kept alive below until the views are gone
    }
    presented_.reset();

    auto self = shared_from_this();
    transitioning_ = true;
    top->beingDismissed_ = true;
    top->viewWillDisappear(animated);
    turnInterfaceForTopController(self, true);
    auto mine = view();
    // A presenter that was covered in full left the window when the presentation finished; one
    // still in the window keeps its place.
    if (window && !mine->window()) {
        // Back below the lowest covering view.
        auto lowest = windowLevelView(chain.front()->view_);
        // Comes after the turn above, so the view gets the bounds the window has by then.
        mine->setFrame(window->bounds());
        // With A, B and C stacked, B's view left the window when C covered it, so lowest is null
        // and A's view goes below C's.
        window->insertSubviewBelowSubview(mine, lowest ? lowest : covering);
    }
    viewWillAppear(animated);
    Queue::main()->async([self, chain, top, animated, completion = std::move(completion)] {
        self->transitioning_ = false;
        // Controllers whose views were already out of the window give null here and are skipped.
        for (auto& c : chain) {
            if (auto v = c->isViewLoaded() ? windowLevelView(c->view_) : nullptr) {
                v->removeFromSuperview();
            }
        }
        self->viewDidAppear(animated);
        top->viewDidDisappear(animated);
        top->beingDismissed_ = false;
        if (completion) completion();
    });
}

// Returns false, with nothing changed, when there is no delegate or animator. After true,
// completion belongs to finish and the caller must not use it.
bool ViewController::presentThroughAnimator(const std::shared_ptr<ViewController>& controller,
                                            const std::shared_ptr<View>& below,
                                            const std::shared_ptr<View>& covering,
                                            std::function<void()>& completion) {
    auto delegate = controller->transitioningDelegate();
    if (!delegate) return false;
    auto self = shared_from_this();
    auto animator = delegate->animationControllerForPresentedController(controller, self, self);
    if (!animator) return false;
    auto interaction = delegate->interactionControllerForPresentation(animator);
    auto window = below->window();
    // A window-sized stage for the animation, just above the presenter's view. finish removes it
    // again, whatever the outcome.
    auto container = std::make_shared<View>(window->bounds());
    window->insertSubviewAboveSubview(container, below);
    // Weak, so a pending transition does not keep the window alive; finish does its work on the
    // window only if it still exists.
    std::weak_ptr<Window> weakWindow = std::static_pointer_cast<Window>(window);
    auto finish = [self, controller, below, covering, container, weakWindow,
                   completion = std::move(completion)](bool didComplete) {
        self->transitioning_ = false;
        auto window = weakWindow.lock();
        if (didComplete) {
            // Taken out of the container first, as removing the container would otherwise take the
            // presented view out of the window with it.
            if (window) window->insertSubviewAboveSubview(covering, container);
            container->removeFromSuperview();
            if (self->presented_ == controller) below->removeFromSuperview();
            controller->viewDidAppear(true);
            controller->beingPresented_ = false;
            self->viewDidDisappear(true);
            if (completion) completion();
            return;
        }
        // Cancelled: the views, links and hooks go back to the state before the presentation. The
        // presented controller hears that it disappears and the presenter that it appears, which
        // balances the "will" hooks already sent. completion is dropped.
        if (window) window->insertSubviewAboveSubview(below, container);
        covering->removeFromSuperview();
        container->removeFromSuperview();
        if (self->presented_ == controller) self->presented_.reset();
        controller->presenting_.reset();
        controller->viewWillDisappear(true);
        controller->viewDidDisappear(true);
        controller->beingPresented_ = false;
        self->viewWillAppear(true);
        self->viewDidAppear(true);
    };
    auto context = std::make_shared<ViewControllerContextTransitioning>(
        container, self, controller, below, covering, animator, interaction != nullptr,
        std::move(finish));
    // Started on the next turn, as the presentation's "did" half would be: until then the
    // interaction controller has no transition, and what it is told changes nothing.
    Queue::main()->async([context, animator, interaction] {
        if (interaction)
            interaction->startInteractiveTransition(context);
        else
            animator->animateTransition(context);
    });
    return true;
}

// The last refusal comes before the first change of state, so after false the caller can still do
// the plain dismissal with its completion.
bool ViewController::dismissThroughAnimator(const std::shared_ptr<ViewController>& top,
                                            std::function<void()>& completion) {
    auto delegate = top->transitioningDelegate();
    if (!delegate) return false;
    auto animator = delegate->animationControllerForDismissedController(top);
    if (!animator) return false;
    auto covering = top->isViewLoaded() ? windowLevelView(top->view_) : nullptr;
    auto window = covering ? covering->window() : nullptr;
    if (!window) return false;
    auto self = shared_from_this();
    // Unlinked up front, as in the plain dismissal; finish links the two again if the transition
    // is cancelled.
    presented_.reset();
    top->presenting_.reset();
    transitioning_ = true;
    top->beingDismissed_ = true;
    top->viewWillDisappear(true);
    turnInterfaceForTopController(self, true);
    auto mine = view();
    // Put below the covering view, so nothing changes on screen until the animator moves
    // something.
    if (!mine->window()) {
        mine->setFrame(window->bounds());
        window->insertSubviewBelowSubview(mine, covering);
    }
    auto below = windowLevelView(mine);
    viewWillAppear(true);
    auto container = std::make_shared<View>(window->bounds());
    window->insertSubviewAboveSubview(container, covering);
    std::weak_ptr<Window> weakWindow = std::static_pointer_cast<Window>(window);
    auto finish = [self, top, below, covering, container, weakWindow,
                   completion = std::move(completion)](bool didComplete) {
        self->transitioning_ = false;
        top->beingDismissed_ = false;
        auto window = weakWindow.lock();
        if (didComplete) {
            // Moved to window level before the container goes, in case the animator had put it
            // inside.
            if (window && below) window->insertSubviewBelowSubview(below, container);
            covering->removeFromSuperview();
            container->removeFromSuperview();
            self->viewDidAppear(true);
            top->viewDidDisappear(true);
            if (completion) completion();
            return;
        }
        // Cancelled: the covering view returns to the window and the presenter's view leaves it,
        // as after a finished presentation. Both links are restored, so a later dismissal finds
        // the controller again, and completion is not run.
        if (window) window->insertSubviewAboveSubview(covering, container);
        if (below) below->removeFromSuperview();
        container->removeFromSuperview();
        self->presented_ = top;
        top->presenting_ = self;
        self->viewWillDisappear(true);
        self->viewDidDisappear(true);
        top->viewWillAppear(true);
        top->viewDidAppear(true);
    };
    auto context = std::make_shared<ViewControllerContextTransitioning>(
        container, top, self, covering, below, animator, false, std::move(finish));
    // Started within this call, unlike the presentation, because no interaction controller takes
    // part here.
    animator->animateTransition(context);
    return true;
}

// Made on the first request, which also loads the view, and kept, so constraints built at
// different times refer to the same guide.
std::shared_ptr<LayoutGuide> ViewController::topLayoutGuide() {
    if (!topLayoutGuide_)
        topLayoutGuide_ = std::make_shared<LayoutGuide>(view(), LayoutGuide::Edge::Top);
    return topLayoutGuide_;
}

std::shared_ptr<LayoutGuide> ViewController::bottomLayoutGuide() {
    if (!bottomLayoutGuide_)
        bottomLayoutGuide_ = std::make_shared<LayoutGuide>(view(), LayoutGuide::Edge::Bottom);
    return bottomLayoutGuide_;
}

// Does not ask shouldPerformSegueWithIdentifier; triggerSegue does that first. An unknown
// identifier is fatal.
void ViewController::performSegueWithIdentifier(const std::string& identifier,
                                                runtime::Object* sender) {
    assertMainThread("ViewController::performSegueWithIdentifier");
    const detail::SegueSpec* found = nullptr;
    if (scene_) {
        auto it = scene_->segues.find(identifier);
        if (it != scene_->segues.end()) found = &it->second;
    }
    if (!found) {
        detail::fatal(className() + " has no segue with the identifier \"" + identifier + "\"");
    }
    const auto& segue = *found;
    if (segue.kind == "unwind") {
        performUnwind(segue.identifier, segue.action, sender);
        return;
    }
    auto destination = storyboard_->instantiateViewControllerWithIdentifier(segue.destination);
    StoryboardSegue transition(segue.identifier, shared_from_this(), destination);
    // Runs before the presentation, so what it sets on the destination is in place by
    // viewWillAppear. It has already run even if presentViewController then refuses.
    prepareForSegue(transition, sender);
    presentViewController(destination, true);
}

void ViewController::triggerSegue(const std::string& identifier, runtime::Object* sender) {
    if (shouldPerformSegueWithIdentifier(identifier, sender)) {
        performSegueWithIdentifier(identifier, sender);
    }
}

// Asks the presenters from the nearest one outwards and takes the first that accepts. If C was
// presented by B and B by A, and only A has the action, A is the destination and its dismissal
// removes both B and C.
void ViewController::performUnwind(const std::string& identifier,
                                   const std::string& action,
                                   runtime::Object* sender) {
    std::shared_ptr<ViewController> destination;
    for (auto c = presentingViewController(); c; c = c->presentingViewController()) {
        if (c->canPerformUnwindSegueAction(action, *this, sender)) {
            destination = c;
            break;
        }
    }
    if (!destination) {
        log(className() + ": no controller to unwind to with " + action);
        return;
    }
    StoryboardSegue transition(identifier, shared_from_this(), destination);
    prepareForSegue(transition, sender);
    // The action runs while this controller is still presented, so it can read results from it.
    // The segue lives on this stack frame, so the action must not keep the pointer.
    destination->sendAction(action, &transition);
    destination->dismissViewController(true);
}

bool ViewController::canPerformUnwindSegueAction(const std::string& action,
                                                 ViewController& fromViewController,
                                                 runtime::Object* /*sender*/) {
    // A controller never unwinds to itself, even when it has the action.
    return &fromViewController != this && hasAction(action);
}

// values_ holds a setter for each key, which returns false when the std::any contains another
// type. An unknown key and a wrong type are both fatal.
void ViewController::setValueForKey(const std::string& key, const std::any& value) {
    auto it = values_.find(key);
    if (it == values_.end())
        detail::fatal(className() + " has no value for the key \"" + key + "\"");
    if (!it->second(value)) {
        detail::fatal(className() + ": the value for the key \"" + key + "\" has another type");
    }
}

// Entries are found by the address of the key, not by what it points to, so callers need one fixed
// address per entry. A null object removes the entry.
void ViewController::setAssociatedObject(const void* key, std::shared_ptr<void> object) {
    if (object)
        associatedObjects_[key] = std::move(object);
    else
        associatedObjects_.erase(key);
}

std::shared_ptr<void> ViewController::associatedObject(const void* key) const {
    auto it = associatedObjects_.find(key);
    return it == associatedObjects_.end() ? nullptr : it->second;
}

}  // namespace platform::ui
