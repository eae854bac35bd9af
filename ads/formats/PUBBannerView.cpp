/*
 * Implements the publisher's banner as a thin layer over its ad slot. Calls from the application,
 * such as clicks, impressions and the correlator, are forwarded to the slot. In the other
 * direction the slot talks to a PUBSlotFront, which looks up the banner on each call and passes
 * the event to the matching delegate, or gives a neutral answer when the banner is gone.
 */
#include "ads/formats/PUBBannerView.h"

#include "ads/formats/HRNCorrelator.h"
#include "ads/formats/HRNRequestError.h"

// ---- Construction ----

std::shared_ptr<PUBBannerView> PUBBannerView::createWithFrameAdSize(const platform::ui::Rect& frame,
                                                                    const HRNAdSize& size) {
    auto banner = std::shared_ptr<PUBBannerView>(new PUBBannerView(frame));
    // Runs after the shared pointer owns the banner, because makeSlotFront uses shared_from_this,
    // which cannot work inside the constructor.
    banner->commonInitWithAdSize(size);
    return banner;
}

std::shared_ptr<PUBBannerView> PUBBannerView::createWithAdSize(const HRNAdSize& size) {
    return createWithFrameAdSize(platform::ui::Rect(), size);
}

std::shared_ptr<PUBBannerView> PUBBannerView::createWithAdSizeOrigin(const HRNAdSize& size,
                                                                     platform::ui::Point origin) {
    auto banner = createWithAdSize(size);
    // The qualified call bypasses any override of setFrame and moves the banner while keeping the
    // size it already has.
    banner->View::setFrame(platform::ui::Rect(origin, banner->frame().size));
    return banner;
}

std::shared_ptr<HRNBannerView::SlotFront> PUBBannerView::makeSlotFront() {
    return std::make_shared<PUBSlotFront>(
        std::static_pointer_cast<HRNBannerView>(shared_from_this()));
}

std::string PUBBannerView::description() const {
    return PUBObjectDescription("PUBBannerView", this);
}

// ---- Properties ----

std::shared_ptr<HRNCorrelator> PUBBannerView::correlator() const {
    return slot()->correlator();
}

void PUBBannerView::setCorrelator(const std::shared_ptr<HRNCorrelator>& correlator) {
    slot()->setCorrelator(correlator);
}

bool PUBBannerView::enableManualImpressions() const {
    return slot()->manualImpressionsEnabled();
}

void PUBBannerView::setEnableManualImpressions(bool enabled) {
    slot()->setManualImpressionsEnabled(enabled);
}

void PUBBannerView::recordImpression() {
    slot()->pingManualTrackingURLs();
}

void PUBBannerView::resize(const HRNAdSize& size) {
    setAdSizeAndReload(size, false);
}

void PUBBannerView::setValidAdSizesWithSizes(const std::vector<HRNAdSize>& sizes) {
    platform::Array boxed;
    for (const HRNAdSize& size : sizes)
        boxed.push_back(HRNAdSizeToNSValue(size));
    validAdSizes_ = std::move(boxed);
}

// ---- Custom rendering ----

void PUBBannerView::recordClick() {
    slot()->pingClickURLs();
}

// Unlike recordImpression, this also tells the slot that an impression was made, before the manual
// tracking URLs are pinged.
void PUBBannerView::recordCustomAdImpression() {
    slot()->didMakeAdImpression();
    slot()->pingManualTrackingURLs();
}

// The rendered view itself is not used; the call only reports to the slot that a valid ad has
// arrived.
void PUBBannerView::finishedRenderingAdView(const std::shared_ptr<platform::ui::View>&) {
    slot()->didReceiveValidAd();
}

// ---- The slot's side ----

std::optional<platform::Array> PUBBannerView::PUBSlotFront::validAdSizes() {
    auto banner = publisherBanner();
    if (!banner) return std::nullopt;
    return banner->validAdSizes();
}

void PUBBannerView::PUBSlotFront::slotWillResizeToAdSize(HRNSlot&, const HRNAdSize& size) {
    auto banner = publisherBanner();
    if (!banner) return;
    if (auto sizeDelegate = banner->adSizeDelegate())
        sizeDelegate->adViewWillChangeAdSizeTo(banner, size);
}

void PUBBannerView::PUBSlotFront::slotDidReceiveAppEventWithInfo(
    HRNSlot&,
    const std::string& name,
    const std::optional<std::string>& info) {
    auto banner = publisherBanner();
    if (!banner) return;
    if (auto listener = banner->appEventDelegate())
        listener->adViewDidReceiveAppEventWithInfo(banner, name, info);
}

std::optional<bool> PUBBannerView::PUBSlotFront::slotNotifyPublisherToRenderCustomRenderingAdError(
    HRNSlot& slot,
    const std::shared_ptr<HRNAd>& ad,
    std::optional<platform::Error>* error) {
    auto banner = publisherBanner();
    // With no banner left the answer is false and the error stays untouched, unlike the refusal
    // below, which fills it in when the caller passed a place for it.
    if (!banner) return false;
    auto listener = banner->customRenderedBannerViewDelegate();
    if (!listener || !ad) {
        if (error)
            *error = HRNRequestError::errorWithCodeCustomMessage(
                kHRNErrorInvalidArgument,
                "Ignoring delegate callback. Delegate does not conform to "
                "PUBCustomRenderedBannerViewDelegate.\nBanner view: " +
                    banner->description() + "\nDelegate: " +
                    PUBObjectDescription("PUBCustomRenderedBannerViewDelegate", listener.get()));
        return false;
    }
    auto customAd = std::make_shared<PUBCustomRenderedAd>(
        ad->adHTML(), PUBCustomRenderedAdBaseURL(*ad),
        std::static_pointer_cast<PUBCustomRenderedAdEventHandler>(banner));
    // Must come before the delegate call, since the delegate may render at once and call
    // finishedRenderingAdView from inside its callback.
    slot.willStartAdRendering();
    listener->bannerViewDidReceiveCustomRenderedAd(banner, customAd);
    return true;
}

void PUBBannerView::PUBSlotFront::slotWillLoadAdWithRequest(HRNSlot& slot, const HRNRequest&) {
    auto banner = publisherBanner();
    if (!banner) return;
    // Remembers the correlation ID this load starts with; 0 stands for a load without a
    // correlator.
    banner->previousCorrelationID_ = slot.correlator() ? slot.correlator()->correlationID() : 0;
}

// Answers true when the correlation ID has changed since the last load began. If that load stored
// 5 and the slot's correlator now gives 6, the running request may be preempted; if it still gives
// 5, it may not. A stored 0, a missing correlator or a vanished banner also gives false.
std::optional<bool> PUBBannerView::PUBSlotFront::slotShouldPreemptInProgressRequest(HRNSlot& slot) {
    auto banner = publisherBanner();
    auto correlator = slot.correlator();
    return banner && correlator && banner->previousCorrelationID_ != 0 &&
           correlator->correlationID() != banner->previousCorrelationID_;
}
