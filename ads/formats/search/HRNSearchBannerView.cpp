/*
 * Serves a search banner in two modes, chosen in each override by whether dynamicHeightAdView_ is
 * set. Without it, calls fall through to HRNBannerView. With it, loads and unit ID reads go to the
 * embedded view, whose events return through DynamicHeightFront and reach the banner's delegates.
 * The factories build the object first and run commonInitWithAdSize afterwards, because that step
 * needs a live shared_ptr.
 */
#include "ads/formats/search/HRNSearchBannerView.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/URLOpening.h"

using platform::ui::Rect;

// The banner owns this object through dynamicHeightFront_, so the pointer back is weak; a strong
// one would keep both alive for good. Once the banner is gone, the callbacks do nothing.
class HRNSearchBannerView::DynamicHeightFront : public HRNDynamicHeightSearchBannerViewDelegate {
  public:
    explicit DynamicHeightFront(std::weak_ptr<HRNSearchBannerView> banner)
        : banner_(std::move(banner)) {}

    void bannerViewDidReceiveAd(HRNDynamicHeightSearchBannerView&) override {
        auto banner = banner_.lock();
        auto delegate = banner ? banner->delegate() : nullptr;
        if (delegate) delegate->adViewDidReceiveAd(banner);
    }

    void bannerViewDidUpdateDesiredContentSize(HRNDynamicHeightSearchBannerView& view,
                                               platform::ui::Size size) override {
        auto banner = banner_.lock();
        if (!banner) return;
        // The view takes its new size before the size delegate is told. The banner's own frame is
        // not touched here.
        view.setFrame(Rect(0, 0, size.width, size.height));
        if (auto sizeDelegate = banner->adSizeDelegate())
            sizeDelegate->adViewWillChangeAdSizeTo(banner, HRNAdSizeForCGSize(size));
    }

    void bannerViewDidFailToReceiveAdWithError(HRNDynamicHeightSearchBannerView&,
                                               const platform::Error& error) override {
        auto banner = banner_.lock();
        auto delegate = banner ? banner->delegate() : nullptr;
        // The failure keeps its own domain, code and description: "no ads" stays "no ads".
        if (delegate)
            delegate->adViewDidFailToReceiveAdWithError(
                banner, platform::Error(error.domain, error.code, error.userInfo));
    }

    void bannerViewDidReceiveLandingPageURL(HRNDynamicHeightSearchBannerView&,
                                            const platform::net::URL& url) override {
        auto banner = banner_.lock();
        if (!banner) return;
        // The page opens whether or not a delegate is set; only the notification depends on one.
        platform::ui::openURL(url.absoluteString());
        if (auto delegate = banner->delegate()) delegate->adViewWillLeaveApplication(banner);
    }

  private:
    std::weak_ptr<HRNSearchBannerView> banner_;
};

std::shared_ptr<HRNSearchBannerView> HRNSearchBannerView::createWithFrameAdSize(
    const Rect& frame,
    const HRNAdSize& size) {
    auto banner = std::shared_ptr<HRNSearchBannerView>(new HRNSearchBannerView(frame));
    banner->commonInitWithAdSize(size);
    return banner;
}

std::shared_ptr<HRNSearchBannerView> HRNSearchBannerView::createWithAdSize(const HRNAdSize& size) {
    return createWithFrameAdSize(Rect(), size);
}

std::shared_ptr<HRNSearchBannerView> HRNSearchBannerView::createWithAdSizeOrigin(
    const HRNAdSize& size,
    platform::ui::Point origin) {
    auto banner = createWithAdSize(size);
    // The qualified call bypasses this class's setFrame, so the zero-size hiding rule does not run
    // for this move. The size is read back from the banner, so only the origin changes.
    banner->View::setFrame(Rect(origin, banner->frame().size));
    return banner;
}

void HRNSearchBannerView::commonInitWithAdSize(const HRNAdSize& size) {
    if (!HRNAdSizeIsEqual(size, kHRNAdSizeFluid)) {
        HRNBannerView::commonInitWithAdSize(size);
        return;
    }
    // shared_from_this throws when no shared_ptr owns the object yet, so this cannot run from the
    // constructor.
    auto self = std::static_pointer_cast<HRNSearchBannerView>(shared_from_this());
    dynamicHeightFront_ = std::make_shared<DynamicHeightFront>(self);
    dynamicHeightAdView_ = HRNDynamicHeightSearchBannerView::create(
        Rect(0, 0, frame().size.width, frame().size.height));
    dynamicHeightAdView_->setAutoresizingMask(kAutoresizingFlexibleWidth);
    dynamicHeightAdView_->setDelegate(dynamicHeightFront_);
    addSubview(dynamicHeightAdView_);
}

std::optional<std::string> HRNSearchBannerView::adUnitID() const {
    if (dynamicHeightAdView_) return dynamicHeightAdView_->adUnitID();
    return HRNBannerView::adUnitID();
}

void HRNSearchBannerView::setAdUnitID(std::optional<std::string> adUnitID) {
    // The base gets a copy first, because the next line may move the text away.
    HRNBannerView::setAdUnitID(adUnitID);
    if (dynamicHeightAdView_) dynamicHeightAdView_->setAdUnitID(std::move(adUnitID));
}

void HRNSearchBannerView::loadRequest(const std::shared_ptr<HRNRequest>& request) {
    if (dynamicHeightAdView_) {
        dynamicHeightAdView_->loadRequest(request);
        return;
    }
    HRNBannerView::loadRequest(request);
}

void HRNSearchBannerView::setFrame(const Rect& frame) {
    HRNBannerView::setFrame(frame);
    // Hiding is undone by the next frame with both sides non-zero: 320 x 0 hides the view, 320 x
    // 50 shows it again.
    if (dynamicHeightAdView_)
        dynamicHeightAdView_->setHidden(frame.size.width == 0 || frame.size.height == 0);
}
