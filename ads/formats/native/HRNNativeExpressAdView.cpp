/*
 * Wraps a banner view and turns its traffic into native express terms. The create functions all
 * end in commonInitWithBannerView, which makes this view the banner's delegate and its slot's
 * response delegate before anything is loaded. Requests go down to the banner as marked copies,
 * and the banner's events come back up through toDelegate to the publisher's delegate on the main
 * thread. The stored ad options act twice: when a request is sent, and again on the video
 * controller when an ad arrives. For mediation, the view attaches itself to the ad and later
 * translates the network's entry into loader options.
 */
#include "ads/formats/native/HRNNativeExpressAdView.h"

#include "ads/foundation/HRNDispatch.h"
#include "ads/mediation/HRNMAdNetworkConfig.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNMobileAdsAdditions.h"
#include "ads/rendering/views/HRNVideoController.h"

using platform::ui::Rect;

std::shared_ptr<HRNNativeExpressAdView> HRNNativeExpressAdView::createWithFrameAdSize(
    const Rect& frame,
    const HRNAdSize& size) {
    auto view = std::shared_ptr<HRNNativeExpressAdView>(new HRNNativeExpressAdView(frame));
    // A separate step after construction, because shared_from_this needs a shared_ptr that already
    // owns the view.
    view->commonInitWithBannerView(HRNBannerView::createWithFrameAdSize(frame, size));
    return view;
}

std::shared_ptr<HRNNativeExpressAdView> HRNNativeExpressAdView::createWithFrame(const Rect& frame) {
    return createWithFrameAdSize(frame, HRNAdSizeForCGSize(frame.size));
}

std::shared_ptr<HRNNativeExpressAdView> HRNNativeExpressAdView::createWithAdSize(
    const HRNAdSize& size) {
    // The empty frame is a placeholder: the view takes over the frame its banner ends up with, 300
    // by 250 for a medium rectangle.
    return createWithFrameAdSize(Rect(), size);
}

std::shared_ptr<HRNNativeExpressAdView> HRNNativeExpressAdView::createWithAdSizeOrigin(
    const HRNAdSize& size,
    platform::ui::Point origin) {
    auto view = createWithAdSize(size);
    // Moves the view but keeps the size that the banner gave it.
    view->setFrame(Rect(origin, view->frame().size));
    return view;
}

std::shared_ptr<HRNNativeExpressAdView> HRNNativeExpressAdView::create() {
    auto view = std::shared_ptr<HRNNativeExpressAdView>(new HRNNativeExpressAdView(Rect()));
    view->commonInitWithBannerView(HRNBannerView::create());
    return view;
}

// Must run exactly once, before any of the forwarding properties is used, since most of them
// dereference bannerView_ without a check.
void HRNNativeExpressAdView::commonInitWithBannerView(std::shared_ptr<HRNBannerView> bannerView) {
    auto self = std::static_pointer_cast<HRNNativeExpressAdView>(shared_from_this());
    // Reads the parameter, so it has to come before the move into bannerView_ below.
    setFrame(bannerView->frame());
    setBackgroundColor(platform::ui::Color::clear());
    setClipsToBounds(true);
    bannerView_ = std::move(bannerView);
    bannerView_->setDelegate(std::static_pointer_cast<HRNBannerViewDelegate>(self));
    // The slot asks this view, not the banner, what to do with an answer: a mediation answer
    // is then run with the native-express connector.
    if (const auto& slot = bannerView_->slot())
        slot->setAdResponseDelegate(std::static_pointer_cast<HRNSlotAdResponseDelegate>(self));
    addSubview(bannerView_);
    hrn_fillSuperview(*bannerView_);
    bannerView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
}

// Replaces the earlier options as a whole. A request already sent keeps its flag, but an ad
// received afterwards gets the new start-muted wish.
void HRNNativeExpressAdView::setAdOptions(
    const std::vector<std::shared_ptr<platform::runtime::Object>>& options) {
    adConfiguration_ = HRNAdConfigurationOptions(options);
}

std::shared_ptr<HRNVideoOptions> HRNNativeExpressAdView::videoOptions() const {
    if (!adConfiguration_) return nullptr;
    // The map is keyed by class name; the cast turns an entry of another type into null instead of
    // a wrong pointer.
    auto found = adConfiguration_->find("HRNVideoOptions");
    return found == adConfiguration_->end()
               ? nullptr
               : std::dynamic_pointer_cast<HRNVideoOptions>(found->second);
}

void HRNNativeExpressAdView::loadRequest(const std::shared_ptr<HRNRequest>& request) {
    auto copy = request ? request->copy() : HRNRequest::request();
    // This replaces the copy's ad configurations and doesn't merge them: {"theme": "dark"} with
    // muted video options is sent as {"video": {"startMuted": "1"}}. Without video options, the
    // request's own configurations go through.
    if (auto video = videoOptions())
        copy->setAdConfigurations(platform::Dictionary{
            {"video", platform::Dictionary{{"startMuted", video->startMuted ? "1" : "0"}}}});
    copy->setNativeExpressEnabled(true);
    bannerView_->loadRequest(copy);
}

void HRNNativeExpressAdView::processAdOptions() {
    auto video = videoOptions();
    // Sets false explicitly when there are no video options, so a wish from an earlier ad doesn't
    // linger on the controller.
    if (auto controller = videoController()) controller->setStartMuted(video && video->startMuted);
}

// ---- The banner's events ----

void HRNNativeExpressAdView::toDelegate(
    std::function<void(HRNNativeExpressAdViewDelegate&,
                       const std::shared_ptr<HRNNativeExpressAdView>&)> call) {
    // The view and its delegate are both looked up when the block runs, not when the event occurs.
    // An event is dropped if either is gone by then, and a delegate set in the meantime receives
    // it. The local strong pointers keep both alive during the call.
    std::weak_ptr<HRNNativeExpressAdView> weakSelf =
        std::static_pointer_cast<HRNNativeExpressAdView>(shared_from_this());
    HRNDispatchToMainThread([weakSelf, call = std::move(call)] {
        auto self = weakSelf.lock();
        auto delegate = self ? self->delegate() : nullptr;
        if (delegate) call(*delegate, self);
    });
}

void HRNNativeExpressAdView::adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) {
    // Runs before the delegate is told, so the delegate finds the video controller already set.
    processAdOptions();
    toDelegate(
        [](HRNNativeExpressAdViewDelegate& d, const std::shared_ptr<HRNNativeExpressAdView>& v) {
            d.nativeExpressAdViewDidReceiveAd(v);
        });
}

void HRNNativeExpressAdView::adViewDidFailToReceiveAdWithError(
    const std::shared_ptr<HRNBannerView>&,
    const platform::Error& error) {
    // The error is captured by value, because the banner's reference need not outlive this call
    // while the block may run later.
    toDelegate([error](HRNNativeExpressAdViewDelegate& d,
                       const std::shared_ptr<HRNNativeExpressAdView>& v) {
        d.nativeExpressAdViewDidFailToReceiveAdWithError(v, error);
    });
}

void HRNNativeExpressAdView::adViewWillPresentScreen(const std::shared_ptr<HRNBannerView>&) {
    toDelegate(
        [](HRNNativeExpressAdViewDelegate& d, const std::shared_ptr<HRNNativeExpressAdView>& v) {
            d.nativeExpressAdViewWillPresentScreen(v);
        });
}

void HRNNativeExpressAdView::adViewWillDismissScreen(const std::shared_ptr<HRNBannerView>&) {
    toDelegate(
        [](HRNNativeExpressAdViewDelegate& d, const std::shared_ptr<HRNNativeExpressAdView>& v) {
            d.nativeExpressAdViewWillDismissScreen(v);
        });
}

void HRNNativeExpressAdView::adViewDidDismissScreen(const std::shared_ptr<HRNBannerView>&) {
    toDelegate(
        [](HRNNativeExpressAdViewDelegate& d, const std::shared_ptr<HRNNativeExpressAdView>& v) {
            d.nativeExpressAdViewDidDismissScreen(v);
        });
}

void HRNNativeExpressAdView::adViewWillLeaveApplication(const std::shared_ptr<HRNBannerView>&) {
    toDelegate(
        [](HRNNativeExpressAdViewDelegate& d, const std::shared_ptr<HRNNativeExpressAdView>& v) {
            d.nativeExpressAdViewWillLeaveApplication(v);
        });
}

// ---- Mediation ----

bool HRNNativeExpressAdView::slotShouldProcessMediatedAdResponseError(
    HRNSlot&,
    const std::shared_ptr<HRNAd>& ad,
    std::optional<platform::Error>*) {
    // Goes through this class first: the mediation interface is a sibling base of View, so a
    // static cast can't reach it directly from the view's pointer.
    if (ad)
        ad->setMediationDelegate(std::static_pointer_cast<HRNAdMediationDelegate>(
            std::static_pointer_cast<HRNNativeExpressAdView>(shared_from_this())));
    // The answer is accepted even without an ad, and the error argument is left untouched.
    return true;
}

std::shared_ptr<HRNAdLoaderConfiguration>
HRNNativeExpressAdView::adLoaderConfigurationForAdNetworkConfiguration(
    const std::shared_ptr<HRNAd>&,
    const std::shared_ptr<HRNMAdNetworkConfig>& networkConfiguration) {
    std::vector<std::string> adTypes;
    std::optional<platform::Dictionary> loaderOptions;
    if (networkConfiguration) {
        // IDs that aren't strings are left out; without an entry or a list, the ad types stay
        // empty.
        if (const auto& ids = networkConfiguration->nativeExpressTemplateIDs())
            for (const platform::Value& id : *ids)
                if (id.string()) adTypes.push_back(*id.string());
        loaderOptions = networkConfiguration->nativeExpressAdLoaderOptions();
    }
    auto imageOptions = std::make_shared<HRNNativeAdImageAdLoaderOptions>();
    // Set whatever the network's entry says; the entry can change just the two options read below.
    imageOptions->disableImageLoading = true;
    if (loaderOptions) {
        if (auto multiple = loaderOptions->find("multiple_images");
            multiple != loaderOptions->end())
            imageOptions->shouldRequestMultipleImages = multiple->second.asBool();
        if (auto orientation = loaderOptions->find("native_image_orientation");
            orientation != loaderOptions->end() && orientation->second.string()) {
            // The match is exact, including the spelling "horizonal". Any other text, "landscape"
            // among them, leaves the default orientation, which is 0.
            if (*orientation->second.string() == "portrait")
                imageOptions->preferredImageOrientation = 1;
            else if (*orientation->second.string() == "horizonal")
                imageOptions->preferredImageOrientation = 2;
        }
    }
    return HRNAdLoaderConfiguration::initWithAdTypesOptions(adTypes, {imageOptions});
}
