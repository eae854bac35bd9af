/*
 * Moves a banner into a full-screen controller and back, or opens a second page beside it and
 * keeps both pages told of the state. Each create() hands the object to a shared_ptr before
 * setUp(), since configureView() calls shared_from_this(), which fails on an object without such
 * an owner. The expanded controller saves the banner's state before changing it and restores it on
 * leaving. The supplemental one reaches its own page through adView() and the banner's through the
 * slot, and skips a page that is null.
 */
#include "ads/rendering/presentation/HRNExpandedAdAppViewController.h"

#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/views/HRNAdView.h"

std::shared_ptr<HRNExpandedAdAppViewController> HRNExpandedAdAppViewController::create(
    std::shared_ptr<HRNAdView> adView) {
    if (!adView) return nullptr;
    std::shared_ptr<HRNExpandedAdAppViewController> controller(
        new HRNExpandedAdAppViewController(std::move(adView)));
    controller->setUp();
    return controller;
}

HRNExpandedAdAppViewController::~HRNExpandedAdAppViewController() {
    if (renderedBanner_) renderedBanner_->removeFromSuperview();
}

void HRNExpandedAdAppViewController::configureView() {
    const auto& banner = adView();
    // Must come first: the lines below change the view controller and the superview, and
    // restoreState() can only bring back what was saved.
    banner->saveState();
    banner->setViewController(shared_from_this());
    renderedBanner_ = std::make_shared<platform::ui::ImageView>(banner->frame());
    renderedBanner_->setImage(platform::ui::snapshotImage(*banner));
    if (auto superview = banner->superview())
        superview->insertSubviewAboveSubview(renderedBanner_, banner);
    banner->removeFromSuperview();
    banner->reset();
    HRNAdAppViewController::configureView();
}

void HRNExpandedAdAppViewController::relinquishScreenWithCompletion(
    std::function<void()> completion) {
    const auto& banner = adView();
    if (banner && banner->viewController().get() == this) banner->restoreState();
    HRNAdAppViewController::relinquishScreenWithCompletion(std::move(completion));
}

// ---- HRNSupplementalAdAppViewController ----

std::shared_ptr<HRNSupplementalAdAppViewController> HRNSupplementalAdAppViewController::create() {
    std::shared_ptr<HRNSupplementalAdAppViewController> controller(
        new HRNSupplementalAdAppViewController());
    controller->setUp();
    return controller;
}

std::shared_ptr<HRNAdView> HRNSupplementalAdAppViewController::slotAdView() const {
    // Holds the slot while its ad view is read; without a slot the banner's events are skipped.
    auto owner = slot();
    return owner ? owner->adView() : nullptr;
}

void HRNSupplementalAdAppViewController::finishAppearing() {
    HRNAdAppViewController::finishAppearing();
    // The page is told that it is ready before it hears of the expanded state.
    if (const auto& own = adView()) {
        own->dispatchSDKEvent("onReadyEventReceived",
                              platform::Dictionary{{"js", HRNRequest::sdkVersion()}});
        own->dispatchSDKEvent("onStateChanged", platform::Dictionary{{"state", "expanded"}});
    }
    if (auto banner = slotAdView())
        banner->dispatchSDKEvent("onStateChanged", platform::Dictionary{{"state", "expanded"}});
}

void HRNSupplementalAdAppViewController::finishDismissal() {
    HRNAdAppViewController::finishDismissal();
    if (auto banner = slotAdView())
        banner->dispatchSDKEvent("onStateChanged", platform::Dictionary{{"state", "default"}});
}

void HRNSupplementalAdAppViewController::viewDidAppear(bool animated) {
    HRNAdAppViewController::viewDidAppear(animated);
    if (const auto& own = adView())
        own->dispatchSDKEvent("onAdVisibilityChanged", platform::Dictionary{{"visible", "1"}});
}

void HRNSupplementalAdAppViewController::viewDidDisappear(bool animated) {
    HRNAdAppViewController::viewDidDisappear(animated);
    if (const auto& own = adView())
        own->dispatchSDKEvent("onAdVisibilityChanged", platform::Dictionary{{"visible", "0"}});
}
