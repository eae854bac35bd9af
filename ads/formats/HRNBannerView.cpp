/*
 * Couples a view's geometry to the ad type of one ad slot, and answers the slot's questions
 * through SlotFront. A factory builds the object and then runs commonInitWithAdSize, which wires
 * the slot before the first size is applied. Sizes from setFrame, setBounds, setAdSize or fluid
 * content go through setAdSize, which decides on a reload, and then setAdSizeAndReload, which
 * validates and applies them. Load results and screen events travel from the slot through
 * SlotFront to the main thread, where the weakly held delegate is looked up. The record of parent
 * views is gathered by the caller and stored on a serial queue.
 */
#include "ads/formats/HRNBannerView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNRectAdditions.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNViewUtilities.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Window.h"

namespace {

using platform::ui::Rect;
using platform::ui::Size;

// How many parents the record of the view hierarchy lists when the setting is absent.
constexpr int64_t kDefaultParentViewCount = 20;

// Accepts a setting stored as a number or as text. Text is read in base 10 up to the first
// character that does not fit, so "12 views" gives 12 and "views" gives 0, as does a value of
// another type.
int64_t integerValue(const platform::Value& value) {
    if (value.isNumber()) return value.asInteger();
    if (auto text = value.string()) return std::strtoll(text->c_str(), nullptr, 10);
    return 0;
}

std::string describe(const platform::Error& error) {
    return error.localizedDescription();
}

}  // namespace

// ---- Construction ----

HRNBannerView::HRNBannerView(const Rect& frame) : View(frame) {}

// Construction takes two steps because the set-up calls shared_from_this, which works only once a
// shared_ptr owns the object; the constructor could not do it. Of the frame, the origin survives,
// while a valid ad size replaces its dimensions.
std::shared_ptr<HRNBannerView> HRNBannerView::createWithFrameAdSize(const Rect& frame,
                                                                    const HRNAdSize& size) {
    auto banner = std::shared_ptr<HRNBannerView>(new HRNBannerView(frame));
    banner->commonInitWithAdSize(size);
    return banner;
}

std::shared_ptr<HRNBannerView> HRNBannerView::createWithFrame(const Rect& frame) {
    return createWithFrameAdSize(frame, HRNAdSizeForCGSize(frame.size));
}

std::shared_ptr<HRNBannerView> HRNBannerView::createWithAdSize(const HRNAdSize& size) {
    return createWithFrameAdSize(Rect(), size);
}

std::shared_ptr<HRNBannerView> HRNBannerView::createWithAdSizeOrigin(const HRNAdSize& size,
                                                                     platform::ui::Point origin) {
    auto banner = createWithAdSize(size);
    // The base class's setFrame is called on purpose: this only moves the banner, and the override
    // would compare sizes and might start an ad size change.
    banner->View::setFrame(Rect(origin, banner->frame().size));
    return banner;
}

std::shared_ptr<HRNBannerView> HRNBannerView::create() {
    return createWithFrame(Rect());
}

// Must run once the object is owned by a shared_ptr. The front comes first because the slot's
// delegates all point to it, and the slot must exist before hasInitialized_ is set, since the size
// methods use that flag as proof that slot_ can be dereferenced.
void HRNBannerView::commonInitWithAdSize(const HRNAdSize& size) {
    auto self = std::static_pointer_cast<HRNBannerView>(shared_from_this());
    front_ = makeSlotFront();
    slot_ = HRNSlot::create(bounds());
    slot_->setReloadable(true);
    slot_->setSlotDelegate(front_);
    slot_->setAdEventDelegate(front_);
    slot_->setAdLoadDelegate(front_);
    slot_->setAdResponseDelegate(front_);
    slot_->setAdKeyDelegate(front_);
    if (auto adView = slot_->adView()) adView->configureAsBannerAdView();
    slot_->setPlacement(self);
    rootAdView_ = slot_->adView();
    if (rootAdView_) addSubview(rootAdView_);
    setBackgroundColor(platform::ui::Color::clear());
    setClipsToBounds(true);
    lockQueue_ = platform::Queue::serial(HRNQueueLabel("banner-view"));
    // Has to precede the next call, which returns at once while the flag is false and would leave
    // the slot without an ad type. The first size is applied without a reload.
    hasInitialized_ = true;
    setAdSizeAndReload(size, false);
}

// The front stores the banner weakly. The banner owns front_, so a strong pointer back would form
// a cycle and neither would be destroyed.
std::shared_ptr<HRNBannerView::SlotFront> HRNBannerView::makeSlotFront() {
    return std::make_shared<SlotFront>(std::static_pointer_cast<HRNBannerView>(shared_from_this()));
}

// The banner's weak pointers have already expired here, so a call that these two steps make back
// into SlotFront finds no banner and gets its fallback answer. A banner that never ran the set-up
// has no slot to stop.
HRNBannerView::~HRNBannerView() {
    if (!slot_) return;
    slot_->finishViewabilityReporting();
    slot_->cancelPendingAndFutureActions();
}

// ---- Properties ----

std::optional<std::string> HRNBannerView::adUnitID() const {
    return slot_ ? slot_->adUnitID() : std::nullopt;
}

void HRNBannerView::setAdUnitID(std::optional<std::string> adUnitID) {
    if (slot_) slot_->setAdUnitID(std::move(adUnitID));
}

// The controller is held weakly, so the banner does not keep it alive. When the ad subview is
// itself an HRNBannerView, the controller is handed on, because that inner banner makes its own
// check for one before it loads.
void HRNBannerView::setRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller) {
    if (rootViewController_.lock() == controller) return;
    rootViewController_ = controller;
    if (!slot_) return;
    if (auto adView = slot_->adView()) adView->setViewController(controller);
    if (auto mediated = std::dynamic_pointer_cast<HRNBannerView>(rootAdView_))
        mediated->setRootViewController(controller);
}

HRNAdSize HRNBannerView::adSize() const {
    if (!slot_ || !slot_->adType()) return HRNAdSize{};
    return slot_->adType()->adSize();
}

std::optional<std::string> HRNBannerView::adNetworkClassName() const {
    return slot_ ? slot_->adNetworkClassName() : std::nullopt;
}

bool HRNBannerView::hasAutoRefreshed() const {
    return slot_ && slot_->hasAutoRefreshed();
}

std::shared_ptr<HRNAdView> HRNBannerView::adView() const {
    return slot_ ? slot_->adView() : nullptr;
}

std::shared_ptr<platform::ui::View> HRNBannerView::mediatedAdView() const {
    return slot_ && slot_->isMediating() ? rootAdView_ : nullptr;
}

// For a mediated ad the answer comes from the network's view, and only if that view is an
// HRNBannerView; the call then repeats inside it. Views of another class give null.
std::shared_ptr<HRNVideoController> HRNBannerView::videoController() const {
    if (!slot_) return nullptr;
    if (slot_->isMediating()) {
        auto mediated = std::dynamic_pointer_cast<HRNBannerView>(rootAdView_);
        return mediated ? mediated->videoController() : nullptr;
    }
    return slot_->adView() ? slot_->adView()->videoController() : nullptr;
}

void HRNBannerView::setAlpha(double alpha) {
    View::setAlpha(alpha == 0 ? 0.0 : 1.0);
}

// ---- Loading ----

void HRNBannerView::loadRequest(const std::shared_ptr<HRNRequest>& request) {
    if (slot_) slot_->loadRequest(request);
}

void HRNBannerView::setAutoloadEnabled(bool enabled) {
    // Compared before the field is overwritten, so only a change from off to on loads; setting
    // true twice in a row queues one load.
    const bool switchedOn = enabled && !autoloadEnabled_;
    autoloadEnabled_ = enabled;
    if (!switchedOn) return;
    std::weak_ptr<HRNBannerView> weakSelf =
        std::static_pointer_cast<HRNBannerView>(shared_from_this());
    // Queued rather than called directly, so a caller on the main thread can finish configuring
    // the banner, such as its ad unit and root view controller, before the load checks them. The
    // weak pointer lets the banner go away in the meantime.
    platform::Queue::main()->async([weakSelf] {
        if (auto self = weakSelf.lock()) self->loadRequest(nullptr);
    });
}

// Reports the first problem found, the size before the controller. A controller that has been
// destroyed counts as missing, since only a weak pointer to it is kept.
std::optional<std::string> HRNBannerView::loadRefusalMessage() const {
    platform::Error error;
    if (!HRNAdSizeValidate(adSize(), &error))
        return "You must set a valid ad size for the banner before loading a request. " +
               describe(error);
    if (!rootViewController_.lock()) {
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
        return std::string("You must set the rootViewController property of <HRNBannerView: ") +
               address + "> before loading a request.";
    }
    return std::nullopt;
}

// Before the first ad the answer is yes whatever the visibility, so a failed first load can be
// retried even off screen. After that the application must be active, unless background reloading
// is enabled, and the ad must be reachable from a window with nothing hidden on the way.
bool HRNBannerView::shouldReloadCurrentRequest() const {
    if (!hasLoadedAd_) return true;
    auto application = HRNApplication::sharedInstance();
    if (!application->backgroundReloadingEnabled() && !application->active()) return false;
    // Climbs from the ad view through the banner to the window. The hidden test comes before the
    // window test, so a hidden window also refuses. Running out of parents means the banner is in
    // no window.
    for (auto view = rootAdView_; view; view = view->superview()) {
        if (view->isHidden()) return false;
        if (std::dynamic_pointer_cast<platform::ui::Window>(view)) return true;
    }
    return false;
}

// ---- Sizes ----

void HRNBannerView::setAdSizeAndReload(const HRNAdSize& size, bool reload) {
    if (!hasInitialized_) return;
    // The first size passes this test because the slot has no ad type yet. Later, an equal size
    // stops here, before the frame, the slot or the layout is touched.
    if (slot_->adType() && HRNAdSizeIsEqual(size, slot_->adType()->adSize())) return;
    platform::Error error;
    if (!HRNAdSizeValidate(size, &error)) {
        HRNLogger::sharedInstance()->logPublicMessage("Unable to set adSize property. " +
                                                      describe(error));
        return;
    }
    // Uses the base class's setFrame because the slot still holds the old size here: the override
    // would see a mismatch and start the size change again from inside itself. The origin is kept.
    View::setFrame(Rect(frame().origin, HRNAdSizeToCGSize(size)));
    slot_->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(size), reload);
    platform::ui::invalidateIntrinsicContentSize(*this);
}

// Decides whether the new size needs a new ad. Dimensions are compared after rounding, so going
// from 320 x 50 to 320 x 50.4 only resizes, while 300 x 250 reloads. For equal rounded dimensions
// or a fluid size, a reload needs a zero dimension and changed flags: 320 x 50 to a fluid 320 x 0
// reloads, but a later fluid 320 x 180 does not.
void HRNBannerView::setAdSize(const HRNAdSize& size) {
    const HRNAdSize current = adSize();
    const double width = std::round(size.size.width);
    const double height = std::round(size.size.height);
    const bool zero = width == 0 || height == 0;
    const bool flagsDiffer = size.flags != current.flags;
    bool reload;
    if (width == std::round(current.size.width) && height == std::round(current.size.height))
        reload = zero && flagsDiffer;
    else if (HRNAdSizeFluidFlagSet(size))
        reload = zero && flagsDiffer;
    else
        reload = true;
    setAdSizeAndReload(size, reload);
}

// The view takes the frame first, and the ad size follows only if the dimensions differ, so moving
// the banner leaves the ad alone. The hasInitialized_ test covers calls made before the slot
// exists.
void HRNBannerView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    if (hasInitialized_ && frame.size != HRNAdSizeToCGSize(adSize()))
        setAdSizeFromExternalCGSize(frame.size);
}

void HRNBannerView::setBounds(const Rect& bounds) {
    View::setBounds(bounds);
    if (hasInitialized_) setAdSizeFromExternalCGSize(bounds.size);
}

// A fluid banner takes only the width from outside, because its height follows its content. With a
// fluid 320 x 180, a frame of 400 x 100 asks for a fluid 400 x 180, and applying that size sets
// the frame's height back to 180. Other banners take both dimensions.
void HRNBannerView::setAdSizeFromExternalCGSize(Size size) {
    const HRNAdSize current = adSize();
    if (HRNAdSizeFluidFlagSet(current))
        setAdSize(HRNAdSizeFluidWithCGSize(Size{size.width, current.size.height}));
    else
        setAdSize(HRNAdSizeForCGSize(size));
}

Size HRNBannerView::intrinsicContentSize() const {
    const HRNAdSize size = adSize();
    Size intrinsic = HRNAdSizeToCGSize(size);
    if (HRNAdSizeFluidFlagSet(size)) intrinsic.width = kNoIntrinsicMetric;
    return intrinsic;
}

void HRNBannerView::didMoveToWindow() {
    View::didMoveToWindow();
    if (slot_) slot_->bannerDidMoveToWindow(window());
}

void HRNBannerView::setRootAdView(const std::shared_ptr<platform::ui::View>& view) {
    // Without this return, receiving the same view again would take it out of the banner and add
    // it back.
    if (view == rootAdView_) return;
    if (rootAdView_) rootAdView_->removeFromSuperview();
    rootAdView_ = view;
    if (view) addSubview(view);
}

Rect HRNBannerView::frameInInterface() const {
    auto window = this->window();
    if (!window) return Rect();
    const Rect inWindow = convertRectToView(bounds(), window.get());
    return HRNOrientedScreenRect(inWindow);
}

// ---- The record of the parent views ----

void HRNBannerView::cacheViewHierarchyInformation() {
    if (!lockQueue_) return;
    int64_t count = kDefaultParentViewCount;
    if (auto setting = HRNSettingValue("ad_key_parent_view_count")) count = integerValue(*setting);
    platform::Array parents;
    std::shared_ptr<const platform::ui::View> child = shared_from_this();
    for (int64_t walked = 0; walked < count; ++walked) {
        auto parent = child->superview();
        if (!parent) break;
        // The position of the child among its parent's subviews. If the banner is the third
        // subview of its container, the first entry has index_of_child 2, and the next entry gives
        // the container's place in its own parent.
        int64_t index = 0;
        const auto& siblings = parent->subviews();
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == child.get()) index = static_cast<int64_t>(i);
        parents.emplace_back(platform::Dictionary{{"type", parent->className()},
                                                  {"index_of_child", index},
                                                  {"is_hidden", parent->isHidden()},
                                                  {"clips_to_bounds", parent->clipsToBounds()}});
        child = parent;
    }
    platform::Value record =
        platform::Dictionary{{"creator_class", className()}, {"parents", std::move(parents)}};
    std::weak_ptr<HRNBannerView> weakSelf =
        std::static_pointer_cast<HRNBannerView>(shared_from_this());
    lockQueue_->async([weakSelf, record = std::move(record)] {
        if (auto self = weakSelf.lock()) self->viewHierarchy_ = record;
    });
}

std::optional<platform::Value> HRNBannerView::viewHierarchyInformation() const {
    std::optional<platform::Value> record;
    if (!lockQueue_) return record;
    // Waits its turn on the serial queue, so a record queued earlier by the same thread is already
    // stored. Calling this from a block running on lockQueue_ would wait for itself forever. The
    // result is empty until a first record is made.
    lockQueue_->sync([&] { record = viewHierarchy_; });
    return record;
}

// ---- Delegate calls ----

void HRNBannerView::toDelegate(
    std::function<void(HRNBannerViewDelegate&, const std::shared_ptr<HRNBannerView>&)> call) {
    std::weak_ptr<HRNBannerView> weakSelf =
        std::static_pointer_cast<HRNBannerView>(shared_from_this());
    HRNDispatchToMainThread([weakSelf, call = std::move(call)] {
        auto self = weakSelf.lock();
        // Looked up when the block runs, not when the event arrives, so a delegate replaced or
        // released in between is respected. The locked self keeps the banner alive during the
        // call.
        auto delegate = self ? self->delegate() : nullptr;
        if (delegate) call(*delegate, self);
    });
}

// ---- The slot's side ----

std::optional<bool> HRNBannerView::SlotFront::slotShouldLoadRequestError(
    HRNSlot&,
    const HRNRequest&,
    std::optional<platform::Error>* error) {
    // A banner that no longer exists refuses the load without filling in an error. Otherwise the
    // refusal text is both logged and, if the caller passed a place for it, returned as an invalid
    // request error.
    auto banner = this->banner();
    if (!banner) return false;
    auto refusal = banner->loadRefusalMessage();
    if (!refusal) return true;
    HRNLogger::sharedInstance()->logPublicMessage(*refusal);
    if (error)
        *error =
            HRNRequestError::errorWithCodeCustomMessage(kHRNErrorInvalidRequest, *refusal).error();
    return false;
}

std::optional<bool> HRNBannerView::SlotFront::slotShouldReloadCurrentRequest(HRNSlot&) {
    auto banner = this->banner();
    return banner && banner->shouldReloadCurrentRequest();
}

std::optional<Rect> HRNBannerView::SlotFront::frame() {
    auto banner = this->banner();
    if (!banner) return std::nullopt;
    return banner->frame();
}

std::optional<Rect> HRNBannerView::SlotFront::frameInInterface() {
    auto banner = this->banner();
    if (!banner) return std::nullopt;
    return banner->frameInInterface();
}

std::optional<Rect> HRNBannerView::SlotFront::bounds() {
    auto banner = this->banner();
    if (!banner) return std::nullopt;
    return banner->bounds();
}

std::optional<platform::Dictionary> HRNBannerView::SlotFront::coordinatesOfContentInScreen(
    const platform::ui::Screen& screen) {
    auto banner = this->banner();
    auto adView = banner ? banner->adView() : nullptr;
    if (!adView) return std::nullopt;
    return HRNViewUtilities::positionOfViewInScreen(*adView, screen);
}

std::shared_ptr<HRNInAppPurchaseDelegate> HRNBannerView::SlotFront::inAppPurchaseDelegate() {
    auto banner = this->banner();
    return banner ? banner->inAppPurchaseDelegate() : nullptr;
}

std::shared_ptr<platform::ui::ViewController> HRNBannerView::SlotFront::rootViewController() {
    auto banner = this->banner();
    return banner ? banner->rootViewController() : nullptr;
}

void HRNBannerView::SlotFront::slotDidReceiveAdView(
    HRNSlot&,
    const std::shared_ptr<platform::ui::View>& view) {
    if (auto banner = this->banner()) banner->setRootAdView(view);
}

void HRNBannerView::SlotFront::slotContentSizeDidChange(HRNSlot&, Size size) {
    auto banner = this->banner();
    // Content may resize only a fluid banner; a request from any other is ignored.
    if (!banner || !HRNAdSizeFluidFlagSet(banner->adSize())) return;
    const HRNAdSize fluid = HRNAdSizeFluidWithCGSize(size);
    if (auto sizeDelegate = banner->adSizeDelegate())
        sizeDelegate->adViewWillChangeAdSizeTo(banner, fluid);
    // Comes after the size delegate's call, so adSize() still gives the old size during it. With
    // nonzero dimensions setAdSize does not reload, so the content that asked for the size is not
    // replaced by its own request.
    banner->setAdSize(fluid);
}

bool HRNBannerView::SlotFront::setAdSizeAndReload(const HRNAdSize& size, bool reload) {
    auto banner = this->banner();
    if (!banner) return false;
    banner->setAdSizeAndReload(size, reload);
    // True means that the banner still exists, not that the size was accepted; setAdSizeAndReload
    // may have refused it.
    return true;
}

std::optional<bool> HRNBannerView::SlotFront::slotShouldChangeAudioSessionCategoryTo(
    HRNSlot&,
    const std::string& category) {
    auto banner = this->banner();
    auto listener = banner ? banner->delegate() : nullptr;
    // Permission is the default: no banner, no delegate and a delegate that gives no answer all
    // lead to true.
    if (!listener) return true;
    return listener->adShouldChangeAudioSessionToCategory(banner, category).value_or(true);
}

void HRNBannerView::SlotFront::slotFinishedLoadingAdContent(HRNSlot&) {
    auto banner = this->banner();
    if (!banner) return;
    std::weak_ptr<HRNBannerView> weakBanner = banner;
    HRNDispatchToMainThread([weakBanner] {
        auto self = weakBanner.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->adViewDidReceiveAd(self);
        // Set whether or not there is a delegate, and after its callback, so during the first
        // adViewDidReceiveAd hasLoadedAd() is still false. From here on shouldReloadCurrentRequest
        // applies its visibility checks.
        self->hasLoadedAd_ = true;
    });
}

void HRNBannerView::SlotFront::slotDidFailToLoadAdContentWithError(HRNSlot&,
                                                                   const platform::Error& error) {
    auto banner = this->banner();
    if (!banner) return;
    std::weak_ptr<HRNBannerView> weakBanner = banner;
    HRNDispatchToMainThread([weakBanner, error] {
        auto self = weakBanner.lock();
        if (!self) return;
        if (auto delegate = self->delegate())
            delegate->adViewDidFailToReceiveAdWithError(self, error);
        // A failed load is tried again on the refresh timer.
        self->slot_->scheduleAdReloadTimer();
    });
}

// This and the next three events only inform the delegate, so they use toDelegate, which does
// nothing without one. The two load results above dispatch for themselves because they have work
// to do even when no delegate is set.
void HRNBannerView::SlotFront::slotWillPresentScreen(HRNSlot&) {
    if (auto banner = this->banner())
        banner->toDelegate([](HRNBannerViewDelegate& d, const std::shared_ptr<HRNBannerView>& b) {
            d.adViewWillPresentScreen(b);
        });
}

void HRNBannerView::SlotFront::slotWillDismissScreen(HRNSlot&) {
    if (auto banner = this->banner())
        banner->toDelegate([](HRNBannerViewDelegate& d, const std::shared_ptr<HRNBannerView>& b) {
            d.adViewWillDismissScreen(b);
        });
}

void HRNBannerView::SlotFront::slotDidDismissScreen(HRNSlot&) {
    if (auto banner = this->banner())
        banner->toDelegate([](HRNBannerViewDelegate& d, const std::shared_ptr<HRNBannerView>& b) {
            d.adViewDidDismissScreen(b);
        });
}

void HRNBannerView::SlotFront::slotWillLeaveApplication(HRNSlot&) {
    if (auto banner = this->banner())
        banner->toDelegate([](HRNBannerViewDelegate& d, const std::shared_ptr<HRNBannerView>& b) {
            d.adViewWillLeaveApplication(b);
        });
}

bool HRNBannerView::SlotFront::slotShouldProcessMediatedAdResponseError(
    HRNSlot&,
    const std::shared_ptr<HRNAd>& ad,
    std::optional<platform::Error>*) {
    // Makes this front the one the ad asks for its connector class, through connectorClassForAd.
    // The pointer is weak, which requires the front to be owned by a shared_ptr, as makeSlotFront
    // ensures.
    if (ad) ad->setMediationDelegate(weak_from_this());
    return true;
}

void HRNBannerView::SlotFront::cacheViewHierarchyInformationForSlot(HRNSlot&) {
    if (auto banner = this->banner()) banner->cacheViewHierarchyInformation();
}

std::optional<platform::Value> HRNBannerView::SlotFront::viewHierarchyInformationForSlot(HRNSlot&) {
    auto banner = this->banner();
    return banner ? banner->viewHierarchyInformation() : std::nullopt;
}
