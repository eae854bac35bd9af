/*
 * Moves a full-screen controller on and off the screen through its presenter, and keeps its hold
 * on itself, its place in the slot's intermission and its view's touches in step with that.
 * presentFromViewController runs its checks before it changes any of these, and the presenter's
 * completion gives the touches back. Both ways out, relinquishScreenWithCompletion and the
 * appearance calls, end in finishDismissal, which empties the members before it calls out and so
 * can be reached twice. Screens opened from here are handed to the presenter's presentation
 * controller when that is another one.
 */
#include "ads/rendering/presentation/HRNViewController.h"

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNStatisticDictionary.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/presentation/HRNModalOverlayPresenter.h"
#include "platform/render/Color.h"

HRNViewController::HRNViewController() = default;

// A completion that finishDismissal has not taken still runs here, so whoever set it hears an end
// even if the controller was never shown. The dismissal time is also written here, so it is the
// moment the controller is destroyed, not the moment its screen went away.
HRNViewController::~HRNViewController() {
    if (auto completion = std::move(dismissalCompletion_)) completion();
    recordDismissal();
}

// sharedFromThis needs a shared_ptr that already owns the controller, so this cannot be called
// from a constructor.
void HRNViewController::setPresenter(std::shared_ptr<HRNOverlayPresenting> presenter) {
    presenter_ = std::move(presenter);
    if (presenter_) presenter_->setPresentedViewController(sharedFromThis());
}

void HRNViewController::presentViewController(
    std::shared_ptr<platform::ui::ViewController> controller,
    bool animated,
    std::function<void()> completion) {
    auto from = presenter_ ? presenter_->presentationViewController() : nullptr;
    // When the presentation controller is this very controller, calling it would come straight
    // back here without end, so the base class presents instead. The base class also serves when
    // there is no presenter or it names no controller.
    if (!from || from.get() == this)
        platform::ui::ViewController::presentViewController(std::move(controller), animated,
                                                            std::move(completion));
    else
        from->presentViewController(std::move(controller), animated, std::move(completion));
}

void HRNViewController::dismissViewController(bool animated, std::function<void()> completion) {
    auto from = presenter_ ? presenter_->presentationViewController() : nullptr;
    // Without a presentation controller neither branch runs, and then the completion does not run
    // either.
    if (from.get() == this)
        platform::ui::ViewController::dismissViewController(animated, std::move(completion));
    else if (from)
        from->dismissViewController(animated, std::move(completion));
}

bool HRNCanPresentFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller) {
    // Follows the hand-overs of presentViewController: a full-screen controller of the SDK
    // presents from its presenter's presentation controller when that is another one.
    std::shared_ptr<platform::ui::ViewController> from = controller;
    // The limit of 8 ends the walk even if two controllers name each other in a circle. For
    // example, if A's presenter names B and B's names none, the walk stops at B, and B is the one
    // asked whether it can present.
    for (int handOvers = 0; from && handOvers < 8; ++handOvers) {
        auto fullScreen = std::dynamic_pointer_cast<HRNViewController>(from);
        auto target = fullScreen && fullScreen->presenter()
                          ? fullScreen->presenter()->presentationViewController()
                          : nullptr;
        if (!target || target == from) break;
        from = target;
    }
    return from && from->canPresentViewController();
}

bool HRNViewController::presentFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller,
    std::function<void()> completion) {
    if (!controller) {
        HRNLogger::sharedInstance()->logPublicMessage(
            "No UIViewController supplied to the ad. Cannot continue.");
        return false;
    }
    // A refusal below leaves this default presenter set for the next try; touches, self-hold and
    // intermission are still as they were.
    if (!presenter_) setPresenter(std::make_shared<HRNModalOverlayPresenter>());
    if (!presenter_->isReadyToPresent()) return false;
    if (!presenter_->canPresentFromViewController(controller)) {
        HRNLogFormat("Cannot present %s over %s now: it presents another screen or is off screen.",
                     className().c_str(), controller->className().c_str());
        return false;
    }
    // Touches stay off until the presenter's completion reaches finishAppearing, so a tap during
    // the way in does nothing.
    view()->setUserInteractionEnabled(false);
    // From here the controller keeps itself alive; relinquishScreenWithCompletion or
    // finishDismissal must let go, or it would never be destroyed.
    retainCycle_ = sharedFromThis();
    addToCurrentIntermission();
    // The controller owns its presenter, so a strong capture held by the presenter would tie the
    // two into a cycle. The caller's completion runs even if the controller is gone by then.
    std::weak_ptr<HRNViewController> weakSelf = sharedFromThis();
    presenter_->presentFromViewController(controller,
                                          [weakSelf, completion = std::move(completion)] {
                                              if (auto self = weakSelf.lock())
                                                  self->finishAppearing();
                                              if (completion) completion();
                                          });
    return true;
}

void HRNViewController::relinquishScreenWithCompletion(std::function<void()> completion) {
    if (isViewLoaded()) view()->setUserInteractionEnabled(false);
    // Held by the dismissal's handler until the dismissal finishes.
    auto self = sharedFromThis();
    // Safe to drop only because `self` was taken first: this may be the last other reference.
    // intermission_ stays set, since finishDismissal still has to report the end to it.
    retainCycle_.reset();
    if (intermission_) intermission_->participantWillRelinquishScreen(this);
    auto handler = [self, completion = std::move(completion)] {
        self->finishDismissal();
        if (completion) completion();
    };
    if (presenter_)
        presenter_->dismissWithCompletionHandler(std::move(handler));
    else
        handler();
}

void HRNViewController::viewDidLoad() {
    auto v = view();
    v->setAutoresizingMask(platform::ui::View::kAutoresizingFlexibleWidth |
                           platform::ui::View::kAutoresizingFlexibleHeight);
    v->setOpaque(true);
    v->setBackgroundColor(platform::render::Color::black());
    v->setClipsToBounds(true);
}

void HRNViewController::viewWillAppear(bool animated) {
    platform::ui::ViewController::viewWillAppear(animated);
    // A controller that came through presentFromViewController has joined already; this catches
    // one that was presented some other way.
    if (isBeingPresented() && !intermission_) addToCurrentIntermission();
}

void HRNViewController::viewWillDisappear(bool animated) {
    platform::ui::ViewController::viewWillDisappear(animated);
    // A view also disappears when another screen covers it. Only a real dismissal may tell the
    // intermission that the screen is being given up.
    if (isBeingDismissed() && intermission_) intermission_->participantWillRelinquishScreen(this);
}

void HRNViewController::viewDidDisappear(bool animated) {
    platform::ui::ViewController::viewDidDisappear(animated);
    if (isBeingDismissed()) finishDismissal();
}

void HRNViewController::finishAppearing() {
    if (isViewLoaded()) view()->setUserInteractionEnabled(true);
}

// The intermission and the completion are each moved out before they are called, so a callback
// that leads back here finds nothing left to do.
void HRNViewController::finishDismissal() {
    auto intermission = std::move(intermission_);
    intermission_.reset();
    retainCycle_.reset();
    if (intermission) intermission->participantDidRelinquishScreen(this);
    if (auto completion = std::move(dismissalCompletion_)) {
        // A moved-from std::function may still hold its target. Emptying it keeps a nested call or
        // the destructor from running the completion again.
        dismissalCompletion_ = nullptr;
        completion();
    }
}

// The first controller of a slot creates the intermission and stores it in the slot; later ones
// join that same one. Calling this again with the same intermission does not add the controller
// twice.
void HRNViewController::addToCurrentIntermission() {
    auto owner = slot();
    auto current = owner ? owner->intermission() : nullptr;
    if (!current) {
        current = HRNIntermission::create(owner);
        if (owner) owner->setIntermission(current);
    }
    // A controller without a slot stands alone: it holds no intermission.
    if (!current || current == intermission_) return;
    intermission_ = current;
    intermission_->addParticipant(sharedFromThis());
}

void HRNViewController::recordDismissal() {
    auto owner = slot();
    auto ad = owner ? owner->ad() : nullptr;
    if (!ad) return;
    auto statistics = ad->statistics();
    const auto now = static_cast<int64_t>(HRNAbsoluteTime::absoluteTimeInMilliseconds());
    statistics->setObjectForKeyShouldNotifyDelegate(platform::Value(now),
                                                    "tlanding_page_load_dismiss", true);
    // Pairs the click's stored time with the dismissal: a click at 1000 and a dismissal at 4500
    // append [1000, 4500] to "tclick". Without a current click nothing is appended.
    if (auto click = statistics->objectForKeyedSubscript("tclickcurr")) {
        platform::Array pair{*click, platform::Value(now)};
        statistics->addObjectToArrayWithKeyShouldNotifyDelegate(platform::Value(pair), "tclick",
                                                                true);
    }
}
