#pragma once
// A view controller: one screen of the app. It owns its view tree (loaded lazily, from its
// storyboard scene when it came from a storyboard), hears the appearance calls, presents other
// controllers modally over itself and moves between scenes through segues.
//
// Contract (main thread only):
//  - view() loads the view on first use: loadView() (the scene's view, with outlets and actions
//    connected, then awakeFromNib was already called at instantiation), then viewDidLoad().
//  - Presenting B from A: B's view loads and takes the window's bounds, then
//    A.viewWillDisappear, B.viewWillAppear, and B's view covers the window at once; on a later
//    main-queue turn B.viewDidAppear, A.viewDidDisappear (A's view leaves the window), then the
//    completion.
//  - Dismissing down to A (A's presented controller and everything it presented): the top one
//    hears viewWillDisappear, then A.viewWillAppear (A's view is back in the window); on a later
//    turn A.viewDidAppear, the top one's viewDidDisappear (the covering views leave the window),
//    then the completion. Controllers in between hear nothing: they were not on screen.
//    So the controller leaving hears "will" first and the one arriving hears "did" first.
//  - A controller presents one controller at a time; presenting while it presents, or from a
//    controller whose view is not in a window, logs a line and does nothing.
//  - Segues: performSegueWithIdentifier(id, sender) runs the scene's segue of that id (an
//    unknown id aborts). A modal segue makes a new destination from the storyboard, calls the
//    source's prepareForSegue, then presents it. An unwind segue finds the first controller up
//    the presenting chain whose canPerformUnwindSegueAction answers true, calls the source's
//    prepareForSegue, runs that controller's unwind action with the segue as sender, then
//    dismisses down to it. shouldPerformSegueWithIdentifier is asked only for segues that a
//    control triggers, never for performSegueWithIdentifier.
//  - Appearance calls of the window's root controller come from the window, synchronously.
//  - Autorotation (below): a presentation turns the interface before the presented view takes
//    the window's bounds; a dismissal before the controller uncovered hears viewWillAppear.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/runtime/Runtime.h"
#include "platform/ui/Outlets.h"
#include "platform/ui/View.h"

namespace platform::ui {

class LayoutGuide;
class Storyboard;
class ViewController;
class ViewControllerTransitioningDelegate;
namespace detail {
struct Scene;
}

// One transition between scenes, handed to prepareForSegue (and, for an unwind, to the unwind
// action as its sender).
class StoryboardSegue : public runtime::Object {
  public:
    StoryboardSegue(std::string identifier,
                    std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)),
          source_(std::move(source)),
          destination_(std::move(destination)) {}
    std::string className() const override { return "StoryboardSegue"; }

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& source() const { return source_; }
    const std::shared_ptr<ViewController>& destination() const { return destination_; }

  private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
};

class ViewController : public runtime::Object,
                       public OutletOwner,
                       public std::enable_shared_from_this<ViewController> {
  public:
    ViewController() = default;
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    std::string className() const override { return "ViewController"; }

    // The view, loaded on first use (see above).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // For loadView overrides; replacing a loaded view does not call viewDidLoad again.
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

    // Makes the view: the storyboard scene's view, else a plain view of the screen's bounds.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void didReceiveMemoryWarning() {}
    // The plain view a controller makes for itself (no storyboard scene) is about to lay its
    // subviews out (Layout in View.h: after a size change, before it is drawn).
    virtual void viewWillLayoutSubviews() {}
    // The interface is about to turn to `to` over `duration` seconds, and turned from `from` (1
    // portrait, 2 upside down, 3 landscape right, 4 landscape left), while the controller was on
    // screen in a window.
    virtual void willRotateToInterfaceOrientation(int64_t /*to*/, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(int64_t /*from*/) {}
    // The window the controller shows in is about to take `size`.
    virtual void viewWillTransitionToSize(Size /*size*/) {}

    // Autorotation. The interface (the status bar) may take the orientations of the mask (bit
    // 1 << orientation: 2 portrait, 4 upside down, 8 landscape right, 16 landscape left) while
    // this controller is the top-most one of the key window: it follows the device there when
    // shouldAutorotate (a dismissal that uncovers it too), and a presentation or dismissal that
    // leaves on top a controller refusing the interface's orientation turns the interface to the
    // device's orientation when that is in its mask, else to the first of portrait, landscape
    // right, landscape left, upside down that is. Every orientation by default.
    virtual uint64_t supportedInterfaceOrientations() const { return 30; }
    virtual bool shouldAutorotate() const { return true; }
    // The orientation the interface is in.
    int64_t interfaceOrientation() const;
    // Turns the interface to the device's orientation when it differs and the top-most
    // controller of the key window would follow the device there.
    static void attemptRotationToDeviceOrientation();

    // Modal presentation (see above). The completion runs on the main queue.
    // Subclasses may send it elsewhere.
    virtual void presentViewController(std::shared_ptr<ViewController> controller,
                                       bool animated,
                                       std::function<void()> completion = nullptr);
    // Whether presentViewController would present now: this controller presents nothing, is in
    // no transition, and its view is in a window.
    bool canPresentViewController() const;
    // On a presenting controller: dismisses what it presents. On a presented controller that
    // presents nothing: asks its presenter to dismiss it.
    // Subclasses may send it elsewhere.
    virtual void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    // True from the presentation's viewWillAppear to its viewDidAppear, and from the
    // dismissal's viewWillDisappear to its viewDidDisappear, so the appearance calls can tell
    // a controller that comes or goes from one that is covered or uncovered.
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // Who supplies this controller's custom presentation and dismissal
    // (ViewControllerTransitioning.h); held weakly.
    std::shared_ptr<ViewControllerTransitioningDelegate> transitioningDelegate() const {
        return transitioningDelegate_.lock();
    }
    void setTransitioningDelegate(std::weak_ptr<ViewControllerTransitioningDelegate> delegate) {
        transitioningDelegate_ = std::move(delegate);
    }
    // How it is presented; every presentation here covers the window, so the value is kept for
    // the caller only (0 full screen, the default).
    int64_t modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(int64_t style) { modalPresentationStyle_ = style; }
    static constexpr int64_t kModalPresentationFullScreen = 0;

    // The strips of the view that content keeps clear of (LayoutConstraint.h): the status bar's
    // at the top, an empty one at the bottom. Made with the view.
    std::shared_ptr<LayoutGuide> topLayoutGuide();
    std::shared_ptr<LayoutGuide> bottomLayoutGuide();

    // Objects kept with the controller under a key of the caller's (the address of one of its
    // statics): owned by the controller and released with it. Setting null removes the entry.
    void setAssociatedObject(const void* key, std::shared_ptr<void> object);
    std::shared_ptr<void> associatedObject(const void* key) const;

    // The storyboard this controller came from, or null.
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }

    void performSegueWithIdentifier(const std::string& identifier, runtime::Object* sender);
    virtual bool shouldPerformSegueWithIdentifier(const std::string& /*identifier*/,
                                                  runtime::Object* /*sender*/) {
        return true;
    }
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, runtime::Object* /*sender*/) {}
    // Whether this controller is the destination of an unwind to `action`; by default, whether
    // it binds an action of that name.
    virtual bool canPerformUnwindSegueAction(const std::string& action,
                                             ViewController& fromViewController,
                                             runtime::Object* sender);

    // Values set by name, the way a segue hands a model to its destination
    // (setValueForKey("mdata", model)). A bound value takes std::any holding exactly T; a key
    // that is not bound, or a value of another type, aborts. Subclasses may override.
    template <typename T>
    void bindValue(const std::string& key, T* slot) {
        values_[key] = [slot](const std::any& value) {
            const T* typed = std::any_cast<T>(&value);
            if (!typed) return false;
            *slot = *typed;
            return true;
        };
    }
    virtual void setValueForKey(const std::string& key, const std::any& value);

    // A control of the scene triggered the segue: asks shouldPerformSegueWithIdentifier first.
    void triggerSegue(const std::string& identifier, runtime::Object* sender);

  private:
    friend class Storyboard;
    friend void rootControllerWillAppear(ViewController&);
    friend void rootControllerDidAppear(ViewController&);

    void dismissDownToThis(bool animated, std::function<void()> completion);
    // The presentation and dismissal through a transitioning delegate's animator; false when
    // there is none.
    bool presentThroughAnimator(const std::shared_ptr<ViewController>& controller,
                                const std::shared_ptr<View>& below,
                                const std::shared_ptr<View>& covering,
                                std::function<void()>& completion);
    bool dismissThroughAnimator(const std::shared_ptr<ViewController>& top,
                                std::function<void()>& completion);
    void performUnwind(const std::string& identifier,
                       const std::string& action,
                       runtime::Object* sender);

    std::shared_ptr<View> view_;
    std::shared_ptr<Storyboard> storyboard_;
    std::shared_ptr<const detail::Scene> scene_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool transitioning_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    std::weak_ptr<ViewControllerTransitioningDelegate> transitioningDelegate_;
    int64_t modalPresentationStyle_ = kModalPresentationFullScreen;
    std::shared_ptr<LayoutGuide> topLayoutGuide_;
    std::shared_ptr<LayoutGuide> bottomLayoutGuide_;
    std::map<std::string, std::function<bool(const std::any&)>, std::less<>> values_;
    std::map<const void*, std::shared_ptr<void>> associatedObjects_;
};

}  // namespace platform::ui
