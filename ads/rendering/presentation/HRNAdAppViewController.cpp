/*
 * Hosts an ad web view over a full-screen view, together with its close button, and ties the ad's
 * loading, sound, orientation and visibility to the controller's appearance. Requests made before
 * the first appearance are stored; viewWillAppear then runs configureView once, which installs the
 * page's delegate and starts the stored load, and later requests take effect directly. The slot is
 * fetched again at each step and may be absent, so every use of it is guarded. Leaving goes
 * through relinquishScreenWithCompletion, which puts the audio category back, and for an
 * interstitial ends in finishDismissal, which lets go of the ad view and the placement.
 */
#include "ads/rendering/presentation/HRNAdAppViewController.h"

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/presentation/HRNMRAIDResizeProperties.h"
#include "ads/rendering/views/HRNAdAppAdViewDelegate.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNBannerAdViewDelegate.h"
#include "ads/rendering/views/HRNIntrinsicImages.h"
#include "ads/rendering/views/HRNMobileAdsAdditions.h"
#include "ads/rendering/views/HRNOrientation.h"
#include "platform/device/DeviceFacts.h"
#include "platform/media/AudioSession.h"

std::shared_ptr<HRNAdAppViewController> HRNAdAppViewController::create(
    std::shared_ptr<HRNAdView> adView) {
    // Construction takes two steps because setUp calls shared_from_this, which works only once a
    // shared_ptr owns the object; calling setUp from the constructor would throw.
    std::shared_ptr<HRNAdAppViewController> controller(new HRNAdAppViewController(adView));
    controller->setUp();
    return controller;
}

HRNAdAppViewController::HRNAdAppViewController(std::shared_ptr<HRNAdView> adView)
    : adView_(std::move(adView)) {}

void HRNAdAppViewController::setUp() {
    if (!adView_) {
        adView_ = HRNAdView::create();
        adView_->setViewController(shared_from_this());
    }
    closeButton_ = std::make_shared<platform::ui::Button>();
    // What the button is called to whoever reads the screen (and to scripts that drive it).
    closeButton_->setName("Close Advertisement");
    // The button belongs to the controller and keeps this handler, so a strong capture would form
    // a cycle and neither would be freed. A tap after the controller has gone does nothing.
    std::weak_ptr<HRNAdAppViewController> weakSelf =
        std::static_pointer_cast<HRNAdAppViewController>(shared_from_this());
    closeButton_->addTarget(
        [weakSelf](platform::ui::Control&, platform::ui::ControlEvent) {
            if (auto self = weakSelf.lock()) self->closeButtonPressed();
        },
        platform::ui::ControlEvent::TouchUpInside);
}

HRNAdAppViewController::~HRNAdAppViewController() {
    if (adView_ && adView_->viewController().get() == this) adView_->setViewController({});
    // The delegate may outlive the controller through other owners, so its opener is cut off from
    // the slot here. The ad view's delegate is cleared only if it is still this one, leaving alone
    // a delegate installed by someone else since.
    if (adViewDelegate_) {
        adViewDelegate_->opener()->setSlot({});
        if (adView_ && adView_->delegate() == adViewDelegate_) adView_->setDelegate({});
    }
}

// Before the view is configured the choice is only recorded, and configureView applies it when it
// lays out the button.
void HRNAdAppViewController::setUseCustomClose(bool use) {
    if (use == useCustomClose_) return;
    useCustomClose_ = use;
    if (viewWasConfigured_) updateCloseButtonVisibilityAndImage();
}

// The position is stored in every case but moves the button only for an MRAID slot whose view is
// configured; other ads keep the fixed frame from configureView.
void HRNAdAppViewController::setCustomClosePosition(int64_t position) {
    customClosePosition_ = position;
    auto owner = slot();
    if (owner && owner->isMRAIDEnabled() && viewWasConfigured_) positionMRAIDCloseButton();
}

// False until configureView has made the delegate, so a controller that has not yet appeared never
// counts as loaded. The interstitial overrides this with the slot's state, and the foreground
// check below then uses that answer.
bool HRNAdAppViewController::isLoaded() const {
    return adViewDelegate_ && adViewDelegate_->hasLoadedAtLeastOnce();
}

bool HRNAdAppViewController::shouldDismissOnApplicationEnteringForeground() {
    if (useCustomClose_) return true;
    // The user comes back from the application the ad sent them to: to the ad, once.
    if (isLoaded() && adViewDelegate_ && adViewDelegate_->opener()->didOpenAnotherApplication()) {
        // Clearing the flag limits the exception to one return: the next one falls through to the
        // base class's answer unless the opener has sent the user away again.
        adViewDelegate_->opener()->setDidOpenAnotherApplication(false);
        return false;
    }
    return HRNViewController::shouldDismissOnApplicationEnteringForeground();
}

// The wish is kept even when no supported mask is found for it. After the first appearance the
// presenter is asked to apply it; between configuration and appearance it is only stored, since
// viewWillAppear asks the presenter itself.
void HRNAdAppViewController::setAdOrientations(uint64_t mask) {
    if (HRNIsSplitScreenEnabled()) return;
    if (mask == adOrientations_) return;
    adOrientations_ = mask;
    if (viewHasAppearedAtLeastOnce_) {
        if (presenter()) presenter()->setNeedsUpdateOrientation();
        return;
    }
    if (viewWasConfigured_) return;
    // Before the view is built the controller never takes a mask the application refuses.
    auto supports = [this](uint64_t m) {
        return adView_ ? hrn_supportsOrientations(*adView_, m) : true;
    };
    // A refused mask is widened to a whole pair of bits, 24 (8 and 16) before 6 (2 and 4). For
    // example, a refused 10 (2 and 8) tries 24, then 6; a refused 2 tries only 6. If these are
    // refused too, the controller keeps the mask it had. Without an ad view any mask is accepted.
    if (supports(mask)) {
        setSupportedInterfaceOrientations(mask);
    } else if (mask & 24) {
        if (supports(24))
            setSupportedInterfaceOrientations(24);
        else if ((mask & 6) && supports(6))
            setSupportedInterfaceOrientations(6);
    } else if ((mask & 6) && supports(6)) {
        setSupportedInterfaceOrientations(6);
    }
}

void HRNAdAppViewController::load(const std::optional<platform::net::URL>& url) {
    if (!url) return;
    // Before its view is configured the page has no delegate yet: it would load unseen (no
    // navigation checks, no MRAID script), so it waits.
    if (adView_ && viewWasConfigured_)
        adView_->loadRequest(platform::net::URLRequest(*url));
    else
        URLToLoad_ = url;
}

// Waits for configuration just as load does, and the base URL is kept beside the HTML so that both
// are handed over together.
void HRNAdAppViewController::loadHTMLBaseURL(const std::optional<std::string>& html,
                                             const std::optional<platform::net::URL>& baseURL) {
    if (!html) return;
    if (adView_ && viewWasConfigured_) {
        adView_->loadHTMLStringBaseURL(*html, baseURL);
    } else {
        HTMLToLoad_ = html;
        HTMLBaseURLToLoad_ = baseURL;
    }
}

// The order matters: the ad view goes in first so the button lands above it, and the delegate is
// installed before any stored load starts so that it sees that load from the beginning.
void HRNAdAppViewController::configureView() {
    auto root = view();
    if (adView_) {
        adView_->setFrame(root->bounds());
        adView_->setHidden(false);
        root->addSubview(adView_);
    }
    updateCloseButtonVisibilityAndImage();
    auto owner = slot();
    if (owner && owner->isMRAIDEnabled())
        positionMRAIDCloseButton();
    else
        closeButton_->setFrame(platform::ui::Rect(0, 0, 32, 32));
    adViewDelegate_ = HRNAdAppAdViewDelegate::create(
        std::static_pointer_cast<HRNAdAppViewController>(shared_from_this()));
    // The controller's own opener acts for the same slot and takes over the click protection of
    // the slot's opener, so clicks stay under the same protection when the page's delegate
    // changes.
    adViewDelegate_->opener()->setSlot(owner);
    if (owner && owner->adViewDelegate())
        adViewDelegate_->opener()->setAutoClickProtection(
            owner->adViewDelegate()->opener()->autoClickProtection());
    if (adView_) {
        adView_->setDelegate(adViewDelegate_);
        // A stored URL wins over stored HTML: when both wait, only the URL is loaded.
        if (URLToLoad_) {
            adView_->loadRequest(platform::net::URLRequest(*URLToLoad_));
            URLToLoad_.reset();
        } else if (HTMLToLoad_) {
            adView_->loadHTMLStringBaseURL(*HTMLToLoad_, HTMLBaseURLToLoad_);
            HTMLToLoad_.reset();
            HTMLBaseURLToLoad_.reset();
        }
    }
    viewWasConfigured_ = true;
}

void HRNAdAppViewController::updateCloseButtonVisibilityAndImage() {
    auto owner = slot();
    const bool mraid = owner && owner->isMRAIDEnabled();
    // Three outcomes: custom close without MRAID removes the button; custom close with MRAID keeps
    // it tappable under a transparent image; otherwise the SDK's image shows. The button is raised
    // if it already lies in the view, so a repeated call does not add it twice.
    if (useCustomClose_ && !mraid) {
        closeButton_->removeFromSuperview();
        return;
    }
    auto images = HRNIntrinsicImages::sharedInstance();
    closeButton_->setImage(useCustomClose_ ? images->transparentImage() : images->closeButton(),
                           platform::ui::ControlState::Normal);
    auto root = view();
    if (closeButton_->superview() == root)
        root->bringSubviewToFront(closeButton_);
    else
        root->addSubview(closeButton_);
}

void HRNAdAppViewController::positionMRAIDCloseButton() {
    // The MRAID close box sits where the ad asked (top-right unless it said otherwise); ads that
    // draw their own keep the invisible button there.
    closeButton_->setAutoresizingMask(
        HRNMRAIDResizeProperties::autoresizingMaskForClosePosition(customClosePosition_));
    // The frame is worked out from the view's bounds at this moment; after a later resize it is
    // the autoresizing mask set above that keeps the button in its place.
    closeButton_->setFrame(HRNMRAIDResizeProperties::closeButtonRectForPositionContentFrame(
        customClosePosition_, view()->bounds()));
}

// Runs at every appearance, but the view is configured only at the first. The appeared flag is set
// before the presenter is asked, so from here on setAdOrientations goes straight to the presenter.
void HRNAdAppViewController::viewWillAppear(bool animated) {
    HRNViewController::viewWillAppear(animated);
    if (!viewWasConfigured_) configureView();
    viewHasAppearedAtLeastOnce_ = true;
    if (adOrientations_ && presenter()) presenter()->setNeedsUpdateOrientation();
    // An ad that records keeps the application's sound playing while it shows.
    auto& session = platform::media::AudioSession::shared();
    const std::string category = session.category();
    auto owner = slot();
    if (category == platform::media::kAudioSessionCategoryRecord && owner &&
        owner->shouldChangeAudioSessionCategoryTo(
            platform::media::kAudioSessionCategoryPlayAndRecord)) {
        // The old category is remembered only if the change succeeded, so a failed change leaves
        // nothing to restore. A later appearance that finds the play-and-record category skips
        // this block and keeps the remembered value.
        platform::Error error;
        if (session.setCategory(platform::media::kAudioSessionCategoryPlayAndRecord, &error))
            originalAudioSessionCategory_ = category;
    }
    if (owner) owner->interstitialViewWillAppear();
}

void HRNAdAppViewController::viewDidAppear(bool animated) {
    HRNViewController::viewDidAppear(animated);
    // Before 8.0 the ad's orientations, asked for while appearing, are applied again once the
    // controller is on screen.
    if (!HRNDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0) && adOrientations_ &&
        presenter())
        presenter()->setNeedsUpdateOrientation();
    auto owner = slot();
    if (owner && owner->ad())
        if (auto handler = owner->ad()->MRAIDEventHandler()) handler->updateVisibility(true);
}

// The page is told it is hidden as the ad starts to go, whereas viewDidAppear tells it that it is
// visible only once on screen. The audio category is not restored here but in
// relinquishScreenWithCompletion.
void HRNAdAppViewController::viewWillDisappear(bool animated) {
    HRNViewController::viewWillDisappear(animated);
    auto owner = slot();
    if (owner) owner->interstitialViewWillDisappear();
    if (adView_) adView_->pauseVideo();
    if (owner && owner->ad())
        if (auto handler = owner->ad()->MRAIDEventHandler()) handler->updateVisibility(false);
}

void HRNAdAppViewController::relinquishScreenWithCompletion(std::function<void()> completion) {
    if (auto category = std::move(originalAudioSessionCategory_)) {
        // A moved-from optional still counts as holding a value, so without this reset a second
        // call would set a category from an emptied string.
        originalAudioSessionCategory_.reset();
        platform::Error ignored;
        platform::media::AudioSession::shared().setCategory(*category, &ignored);
    }
    HRNViewController::relinquishScreenWithCompletion(std::move(completion));
}

void HRNAdAppViewController::viewWillLayoutSubviews() {
    HRNViewController::viewWillLayoutSubviews();
    // An ad view that has been moved under another parent keeps the frame it was given there.
    if (adView_ && isViewLoaded() && adView_->superview() == view())
        adView_->setFrame(view()->bounds());
}

void HRNAdAppViewController::didRotateFromInterfaceOrientation(int64_t from) {
    HRNViewController::didRotateFromInterfaceOrientation(from);
    // A forced orientation of 0 means none, and the status bar's orientation is reported instead.
    viewChangedToOrientation(forcedAdOrientation_ ? forcedAdOrientation_
                                                  : platform::device::statusBarOrientation());
}

void HRNAdAppViewController::viewChangedToOrientation(int64_t orientation) {
    if (adView_) {
        // The first notice forces the page into the orientation, since it has not been told of one
        // yet; later notices report a turn. The MRAID notice goes out in both cases, after the ad
        // view has been told.
        if (!orientationNotifiedToTheAdViewAtLeastOnce_)
            adView_->forceRotateHTMLToOrientation(orientation);
        else
            adView_->didRotateToOrientation(orientation);
    }
    if (auto owner = slot()) owner->notifyOrientationToMRAIDCreative();
    orientationNotifiedToTheAdViewAtLeastOnce_ = true;
}

// ---- HRNInterstitialViewController ----

std::shared_ptr<HRNInterstitialViewController> HRNInterstitialViewController::create(
    const std::shared_ptr<HRNSlot>& slot) {
    std::shared_ptr<HRNInterstitialViewController> controller(
        new HRNInterstitialViewController(slot ? slot->adView() : nullptr));
    controller->setUp();
    controller->setSlot(slot);
    // setUp makes itself the view controller only of an ad view it created, so the slot's own ad
    // view has to be pointed at this controller here.
    if (controller->adView()) controller->adView()->setViewController(controller);
    return controller;
}

bool HRNInterstitialViewController::presentFromViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller,
    std::function<void()> completion) {
    auto owner = slot();
    // Holding the placement keeps it alive while the ad shows, even if the slot moves on;
    // finishDismissal releases it. It is taken before the check, so a refused attempt also drops
    // one held earlier.
    placement_ = owner ? owner->placementObject() : nullptr;
    if (!placement_) return false;
    return HRNAdAppViewController::presentFromViewController(controller, std::move(completion));
}

bool HRNInterstitialViewController::isLoaded() const {
    auto owner = slot();
    return owner && owner->state() == 6;
}

void HRNInterstitialViewController::finishAppearing() {
    HRNAdAppViewController::finishAppearing();
    // Sent after the base class has finished appearing, so the page hears of it once the screen is
    // in place.
    if (adView()) adView()->dispatchSDKEvent("onshow", std::nullopt);
}

void HRNInterstitialViewController::relinquishScreenWithCompletion(
    std::function<void()> completion) {
    // The page is told before the base class starts the departure, while the ad view is still
    // held; finishDismissal drops it later.
    if (adView()) adView()->dispatchSDKEvent("onhide", std::nullopt);
    // What the ad asked of the calendar goes with it, rather than stay over the application
    // (the page's messages reach this controller's opener once it shows the ad, the slot's
    // before).
    if (adViewDelegate() && adViewDelegate()->opener())
        adViewDelegate()->opener()->closeCalendarScreens();
    if (auto owner = slot())
        if (const auto& delegate = owner->adViewDelegate())
            if (const auto& opener = delegate->opener()) opener->closeCalendarScreens();
    HRNAdAppViewController::relinquishScreenWithCompletion(std::move(completion));
}

void HRNInterstitialViewController::viewWillTransitionToSize(platform::ui::Size size) {
    HRNAdAppViewController::viewWillTransitionToSize(size);
    if (!HRNIsSplitScreenEnabled() || !adView()) return;
    auto frame = adView()->frame();
    frame.size = size;
    // The ad view takes the new size before the content is compared, keeping its origin.
    adView()->setFrame(frame);
    const auto content = adView()->contentSize();
    auto owner = slot();
    auto ad = owner ? owner->ad() : nullptr;
    const double threshold = ad ? ad->croppedContentThreshold() : 10000.0;
    // Either dimension alone can close the ad, and only by exceeding the threshold. With a
    // threshold of 50, content 480 high in a window 400 high overflows by 80 and closes it; in a
    // window 430 high it overflows by exactly 50 and stays. Without an ad the limit of 10000
    // applies.
    if (content.height - size.height > threshold || content.width - size.width > threshold) {
        HRNLogger::sharedInstance()->logPublicMessage(
            "Window size has changed and is too small for the interstitial. Ad will close.");
        relinquishScreenWithCompletion(nullptr);
    }
}

// The base class finishes first, while the ad view is still attached. Afterwards adView() is null,
// which the other methods allow for by checking it before use.
void HRNInterstitialViewController::finishDismissal() {
    HRNAdAppViewController::finishDismissal();
    if (adView()) adView()->removeFromSuperview();
    setAdView(nullptr);
    placement_.reset();
}
