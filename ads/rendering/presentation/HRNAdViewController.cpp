/*
 * Keeps the application's content and a banner in one view and trades space between them by
 * changing the constants of layout constraints. The banner is made once the view is loaded and an
 * ad unit is set, whichever comes last, and waits outside the view until adViewDidReceiveAd moves
 * it in. Hiding, swipes and turns set the constants through updateAdViewHidden, then call
 * updateLayout to apply them, animated or not. hasReceivedValidAd_ is not cleared again once set,
 * and decides whether a newly positioned banner starts shown.
 */
#include "ads/rendering/presentation/HRNAdViewController.h"

#include "ads/formats/PUBBannerView.h"
#include "ads/formats/PUBRequest.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Queue.h"

using platform::ui::LayoutConstraint;
using Attribute = platform::ui::LayoutConstraint::Attribute;

namespace {

// Values outside 1 to 4 are neither portrait nor landscape, so a turn from or to one does not hide
// the banner beforehand.
bool containerTurnIsPortrait(int64_t orientation) {
    return orientation == 1 || orientation == 2;
}

bool containerTurnIsLandscape(int64_t orientation) {
    return orientation == 3 || orientation == 4;
}

}  // namespace

std::shared_ptr<HRNAdViewController> HRNAdViewController::create() {
    return std::shared_ptr<HRNAdViewController>(new HRNAdViewController());
}

// Runs in the constructor, before a shared_ptr owns the object, so nothing here may call
// shared_from_this().
void HRNAdViewController::commonInit() {
    adSize_ = HRNAdSize{{0, 0}, kHRNAdSizeFlagFullWidth | kHRNAdSizeFlagSmart};
    animatesVisibility_ = true;
    adViewPositionVertical_ = 0;
    adViewPositionHorizontal_ = 1;
    contentView_ = std::make_shared<platform::ui::View>();
}

void HRNAdViewController::setView(const std::shared_ptr<platform::ui::View>& view) {
    // Null passed before any content was set also returns here, because originalContentView_
    // starts out null.
    if (view == originalContentView_) return;
    if (originalContentView_) originalContentView_->removeFromSuperview();
    originalContentView_ = view;
    if (!view) return;
    // Otherwise constraints derived from the view's frame would compete with the four made below.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView_->setBackgroundColor(view->backgroundColor());
    contentView_->addSubview(view);
    // Before loading, the container starts at the content's size; once loaded, it keeps its own.
    if (!isViewLoaded()) contentView_->setFrame(view->frame());
    ViewController::setView(contentView_);
    // The constant is an offset from the container's bottom edge, so -50 ends the content 50
    // points higher. This constraint and topConstraint_ are kept because updateAdViewHidden
    // changes them later.
    bottomConstraint_ = LayoutConstraint::constraintWithItem(view, Attribute::Bottom, contentView_,
                                                             Attribute::Bottom, 1, 0);
    topConstraint_ = LayoutConstraint::constraintWithItem(view, Attribute::Top, topLayoutGuide(),
                                                          Attribute::Bottom, 1, 0);
    leadingConstraint_ = LayoutConstraint::constraintWithItem(
        view, Attribute::Leading, contentView_, Attribute::Leading, 1, 0);
    trailingConstraint_ = LayoutConstraint::constraintWithItem(
        view, Attribute::Trailing, contentView_, Attribute::Trailing, 1, 0);
    contentView_->addConstraints(
        {bottomConstraint_, topConstraint_, leadingConstraint_, trailingConstraint_});
}

void HRNAdViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Makes the banner for a unit that was set before the view existed.
    setUpBannerViewIfNeededWithOldBannerView(nullptr);
}

void HRNAdViewController::setAdViewAdUnitID(std::optional<std::string> adUnitID) {
    adViewAdUnitID_ = std::move(adUnitID);
    setUpBannerViewIfNeededWithOldBannerView(nullptr);
}

void HRNAdViewController::setRequest(std::shared_ptr<HRNRequest> request) {
    // Compares pointers, so another request object with the same contents counts as new.
    if (request == request_) return;
    // Must be worked out before the move below replaces request_. Where the banner is kept, the
    // new request is only stored, and goes out with the next load.
    const bool wasPublisher = std::dynamic_pointer_cast<PUBRequest>(request_) != nullptr;
    request_ = std::move(request);
    // A publisher request needs the publisher's banner: the plain one is replaced, handing over
    // what the new one keeps of it.
    if (wasPublisher || !std::dynamic_pointer_cast<PUBRequest>(request_) || !bannerView_) return;
    // The move leaves bannerView_ null, which the set-up requires before it makes another banner,
    // while old stays alive long enough to hand over its purchase delegate.
    auto old = std::move(bannerView_);
    old->removeFromSuperview();
    setUpBannerViewIfNeededWithOldBannerView(old);
}

void HRNAdViewController::setUpBannerViewIfNeededWithOldBannerView(
    const std::shared_ptr<HRNBannerView>& oldBannerView) {
    if (!isViewLoaded() || !adViewAdUnitID_ || adViewAdUnitID_->empty() || bannerView_) return;
    if (std::dynamic_pointer_cast<PUBRequest>(request_))
        bannerView_ = PUBBannerView::createWithAdSize(adSize_);
    else
        bannerView_ = HRNBannerView::createWithAdSize(adSize_);
    if (oldBannerView)
        bannerView_->setInAppPurchaseDelegate(oldBannerView->inAppPurchaseDelegate());
    bannerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    bannerView_->setRootViewController(shared_from_this());
    // The unit and the delegate are in place before loadRequest, so the request has its unit and
    // the answer reaches this container.
    bannerView_->setAdUnitID(adViewAdUnitID_);
    bannerView_->setDelegate(std::static_pointer_cast<HRNAdViewController>(shared_from_this()));
    bannerView_->loadRequest(request_);
    // Covers swiping allowed before the banner existed; setAllowsHidingAds covers the opposite
    // order.
    if (swipeRecognizer_) bannerView_->addGestureRecognizer(swipeRecognizer_);
    contentView_->addSubview(bannerView_);
    setUpPositionConstraints();
}

void HRNAdViewController::setAdViewPositionHorizontal(int64_t position) {
    if (position == adViewPositionHorizontal_) return;
    adViewPositionHorizontal_ = position;
    bannerPositionUpdated();
}

void HRNAdViewController::setAdViewPositionVertical(int64_t position) {
    if (position == adViewPositionVertical_) return;
    adViewPositionVertical_ = position;
    bannerPositionUpdated();
}

void HRNAdViewController::setUpPositionConstraints() {
    if (!contentView_ || !bannerView_) return;
    // The old constraints go first, or the banner would be tied to its former edge as well as the
    // new one.
    if (bannerPositionConstraintVertical_)
        contentView_->removeConstraint(bannerPositionConstraintVertical_);
    if (bannerPositionConstraintHorizontal_)
        contentView_->removeConstraint(bannerPositionConstraintHorizontal_);
    if (adViewPositionVertical_ == 0) {
        bannerPositionConstraintVertical_ = LayoutConstraint::constraintWithItem(
            bannerView_, Attribute::Bottom, contentView_, Attribute::Bottom, 1, 0);
    } else if (adViewPositionVertical_ == 1) {
        bannerPositionConstraintVertical_ = LayoutConstraint::constraintWithItem(
            bannerView_, Attribute::Top, topLayoutGuide(), Attribute::Bottom, 1, 0);
    }
    static constexpr Attribute kHorizontal[] = {Attribute::Leading, Attribute::CenterX,
                                                Attribute::Trailing};
    // The position is the index into kHorizontal, so the range check also guards the array read: 2
    // ties trailing edge to trailing edge.
    if (adViewPositionHorizontal_ >= 0 && adViewPositionHorizontal_ <= 2) {
        const Attribute a = kHorizontal[adViewPositionHorizontal_];
        bannerPositionConstraintHorizontal_ =
            LayoutConstraint::constraintWithItem(bannerView_, a, contentView_, a, 1, 0);
    }
    if (bannerPositionConstraintVertical_)
        contentView_->addConstraint(bannerPositionConstraintVertical_);
    if (bannerPositionConstraintHorizontal_)
        contentView_->addConstraint(bannerPositionConstraintHorizontal_);
    // New constraints start at constant 0, the shown place; without this the banner would be
    // visible before its first ad.
    updateAdViewHidden(!hasReceivedValidAd_);
}

void HRNAdViewController::updateAdViewHidden(bool hidden) {
    if (!bannerView_) return;
    // Read on each call because the height changes with the smart size.
    const double h = bannerView_->bounds().size.height;
    // With h = 50 in a view 568 high, shown means the content ends at 518 and the banner fills 518
    // to 568; hidden, the content reaches 568 and the banner lies at 568 to 618.
    if (adViewPositionVertical_ == 0) {
        if (bottomConstraint_) bottomConstraint_->setConstant(hidden ? 0 : -h);
        if (bannerPositionConstraintVertical_)
            bannerPositionConstraintVertical_->setConstant(hidden ? h : 0);
    } else if (adViewPositionVertical_ == 1) {
        // With the guide's bottom at 20 and h = 50, the shown banner starts at 20 and the content
        // at 70. Hidden, the constant -70 puts the banner's top at -50.
        if (topConstraint_) topConstraint_->setConstant(hidden ? 0 : h);
        // Above the screen and the status bar.
        if (bannerPositionConstraintVertical_)
            bannerPositionConstraintVertical_->setConstant(hidden ? -20 - h : 0);
    }
}

void HRNAdViewController::updateLayout() {
    if (!isViewLoaded()) return;
    auto container = view();
    // Laying out inside the animation block is what makes the new frames slide; setNeedsLayout
    // leaves them to the next layout pass, without a slide.
    if (animatesVisibility_) {
        platform::ui::View::animate(kVisibilityAnimationDuration,
                                    [container] { container->layoutIfNeeded(); });
    } else {
        container->setNeedsLayout();
    }
}

void HRNAdViewController::resetContentViewConstraints() {
    // Both are cleared because updateAdViewHidden writes only the current edge's constraint: after
    // a move from top to bottom, the content would keep its gap at the top.
    if (topConstraint_) topConstraint_->setConstant(0);
    if (bottomConstraint_) bottomConstraint_->setConstant(0);
    updateLayout();
}

void HRNAdViewController::bannerPositionUpdated() {
    const bool animates = animatesVisibility_;
    // Switched off for the whole move, so the banner does not slide across the content; the
    // application's setting is put back at the end.
    animatesVisibility_ = false;
    resetContentViewConstraints();
    setUpPositionConstraints();
    updateAdViewHidden(!hasReceivedValidAd_);
    updateLayout();
    animatesVisibility_ = animates;
}

void HRNAdViewController::setAdViewHidden(bool hidden) {
    if (hidden == adViewHidden_) return;
    adViewHidden_ = hidden;
    // True even when showing again: the banner stays outside until the newly requested ad arrives.
    updateAdViewHidden(true);
    updateLayout();
    if (!bannerView_) return;
    if (!hidden) bannerView_->loadRequest(request_);
    bannerView_->setHidden(hidden);
}

void HRNAdViewController::setAllowsHidingAds(bool allows) {
    if (allows) {
        if (!swipeRecognizer_) {
            // The container owns the recogniser, so a strong capture in its callback would form a
            // cycle and keep both alive.
            std::weak_ptr<HRNAdViewController> weak =
                std::static_pointer_cast<HRNAdViewController>(shared_from_this());
            swipeRecognizer_ = std::make_shared<platform::ui::SwipeGestureRecognizer>(
                [weak](platform::ui::GestureRecognizer&) {
                    if (auto self = weak.lock()) self->bannerSwiped();
                });
            swipeRecognizer_->setDirection(platform::ui::SwipeGestureRecognizer::kRight);
            if (bannerView_) bannerView_->addGestureRecognizer(swipeRecognizer_);
        }
    } else if (swipeRecognizer_) {
        if (bannerView_) bannerView_->removeGestureRecognizer(swipeRecognizer_);
        swipeRecognizer_.reset();
    }
    allowsHidingAds_ = allows;
}

void HRNAdViewController::adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) {
    hasReceivedValidAd_ = true;
    // An ad that arrives while hidden is recorded, but does not bring the banner in.
    if (adViewHidden_) return;
    updateAdViewHidden(false);
    updateLayout();
}

void HRNAdViewController::willRotateToInterfaceOrientation(int64_t to, double) {
    const int64_t from = platform::device::statusBarOrientation();
    // Only a change between the two kinds counts: 1 to 3 hides the banner, 1 to 2 leaves it where
    // it is.
    if ((containerTurnIsPortrait(from) && containerTurnIsLandscape(to)) ||
        (containerTurnIsLandscape(from) && containerTurnIsPortrait(to))) {
        const bool animates = animatesVisibility_;
        animatesVisibility_ = false;
        updateAdViewHidden(true);
        updateLayout();
        animatesVisibility_ = animates;
    }
}

void HRNAdViewController::didRotateFromInterfaceOrientation(int64_t from) {
    ViewController::didRotateFromInterfaceOrientation(from);
    if (!bannerView_) return;
    const int64_t now = platform::device::statusBarOrientation();
    // Any orientation other than 3 or 4 gets the portrait size.
    bannerView_->setAdSize(containerTurnIsLandscape(now) ? kHRNAdSizeSmartBannerLandscape
                                                         : kHRNAdSizeSmartBannerPortrait);
}

void HRNAdViewController::bannerSwiped() {
    // A swipe during the wait is ignored, so it neither prolongs the wait nor queues a second
    // load.
    if (handlingSwipe_) return;
    handlingSwipe_ = true;
    updateAdViewHidden(true);
    updateLayout();
    std::weak_ptr<HRNAdViewController> weak =
        std::static_pointer_cast<HRNAdViewController>(shared_from_this());
    platform::Queue::main()->after(kSwipeHideDuration, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The load alone does not show the banner; adViewDidReceiveAd does when the ad comes. The
        // flag is cleared even without a banner, so later swipes still work.
        if (self->bannerView_) self->bannerView_->loadRequest(self->request_);
        self->handlingSwipe_ = false;
    });
}
