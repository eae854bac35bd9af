#pragma once
// HRNViewController: the base of the SDK's full-screen controllers (interstitials, ad apps, the
// in-app browser). It never presents itself: a presenter (HRNOverlayPresenting; the modal one
// unless another was set) puts it on screen and takes it off. While on screen it holds itself
// (so whoever asked for it may drop it), takes part in its slot's intermission (which gives the
// slot its will-present, will-dismiss and did-dismiss calls) and wants the status bar hidden.
//
//   off screen --present--> presenting (self-held, joined, no touches)
//     --appeared--> shown (touches) --relinquish--> leaving (not self-held) --gone--> off screen
//
// Leaving through UIKit's own dismissal (the appearance calls) counts the same; the dismissal
// bookkeeping runs once however it is reached. A presentation that cannot happen now (the
// controller to present from already presents another screen, is in a transition or is off
// screen) is refused before anything is joined or hidden: the caller hears false, the slot
// hears nothing, and the completion never runs. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "ads/rendering/presentation/HRNIntermission.h"
#include "platform/ui/ViewController.h"

class HRNSlot;
class HRNViewController;

// How a full-screen controller reaches the screen and leaves it.
class HRNOverlayPresenting {
  public:
    virtual ~HRNOverlayPresenting() = default;
    virtual std::shared_ptr<HRNViewController> presentedViewController() const = 0;
    virtual void setPresentedViewController(std::weak_ptr<HRNViewController> controller) = 0;
    virtual bool isReadyToPresent() const = 0;
    // Whether presentFromViewController from `controller` would put the presented controller
    // on screen now.
    virtual bool canPresentFromViewController(
        const std::shared_ptr<platform::ui::ViewController>& controller) const = 0;
    virtual void presentFromViewController(
        const std::shared_ptr<platform::ui::ViewController>& controller,
        std::function<void()> completion) = 0;
    // The controller further screens (a browser, a store sheet) are presented from.
    virtual std::shared_ptr<platform::ui::ViewController> presentationViewController() const = 0;
    virtual void dismissWithCompletionHandler(std::function<void()> handler) = 0;
    // The presented controller's wanted orientations changed.
    virtual void setNeedsUpdateOrientation() = 0;
};

// Whether `controller` would take a modal presentation now: the controller that presents for it
// (one of the SDK's full-screen controllers hands presentations to its presenter's presentation
// controller) presents nothing, is in no transition and has its view in a window.
bool HRNCanPresentFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller);

class HRNViewController : public platform::ui::ViewController, public HRNIntermitting {
  public:
    HRNViewController();
    ~HRNViewController() override;
    std::string className() const override { return "HRNViewController"; }

    std::shared_ptr<HRNViewController> sharedFromThis() {
        return std::static_pointer_cast<HRNViewController>(shared_from_this());
    }

    std::shared_ptr<HRNIntermission> intermission() const override { return intermission_; }
    std::shared_ptr<HRNSlot> slot() const { return slot_.lock(); }
    void setSlot(std::weak_ptr<HRNSlot> slot) { slot_ = std::move(slot); }

    // UIKit mask bits: 2 portrait, 4 upside down, 8 landscape right, 16 landscape left.
    uint64_t supportedInterfaceOrientations() const override {
        return supportedInterfaceOrientations_;
    }
    // Sets the mask only when it is not 0.
    void setSupportedOrientations(uint64_t mask) {
        if (mask) supportedInterfaceOrientations_ = mask;
    }
    void setSupportedInterfaceOrientations(uint64_t mask) {
        supportedInterfaceOrientations_ = mask;
    }

    const std::shared_ptr<HRNOverlayPresenting>& presenter() const { return presenter_; }
    // Also makes this controller the presenter's presented controller.
    void setPresenter(std::shared_ptr<HRNOverlayPresenting> presenter);
    bool isSelfHeld() const { return retainCycle_ != nullptr; }

    // Runs once, when the dismissal finishes (or when the controller goes away before).
    void setDismissalCompletion(std::function<void()> completion) {
        dismissalCompletion_ = std::move(completion);
    }

    // Screens the ad opens (a browser, a store sheet) come from the presenter's presentation
    // controller when that is another one than this.
    void presentViewController(std::shared_ptr<platform::ui::ViewController> controller,
                               bool animated,
                               std::function<void()> completion = nullptr) override;
    // Dismissing goes to the presenter's presentation controller too, unless that is this one
    // (nothing happens without one).
    void dismissViewController(bool animated, std::function<void()> completion = nullptr) override;

    // HRNIntermitting
    bool presentFromViewController(const std::shared_ptr<platform::ui::ViewController>& controller,
                                   std::function<void()> completion) override;
    bool shouldDismissOnApplicationEnteringForeground() override { return true; }
    void relinquishScreenWithCompletion(std::function<void()> completion) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const { return true; }
    bool shouldAutorotate() const override { return true; }

    // A new interface orientation (1 to 4); subclasses tell their page.
    virtual void viewChangedToOrientation(int64_t /*orientation*/) {}
    // The appearance has finished: touches are taken again.
    virtual void finishAppearing();
    // The dismissal has finished; a second call does nothing.
    virtual void finishDismissal();
    void addToCurrentIntermission();

  private:
    void recordDismissal();

    std::shared_ptr<HRNIntermission> intermission_;
    uint64_t supportedInterfaceOrientations_ = 30;
    std::weak_ptr<HRNSlot> slot_;
    std::shared_ptr<HRNViewController> retainCycle_;
    std::shared_ptr<HRNOverlayPresenting> presenter_;
    std::function<void()> dismissalCompletion_;
};
