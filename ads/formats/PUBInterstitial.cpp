/*
 * Stands between an interstitial's slot and the publisher. When the slot asks for custom
 * rendering, the delegate is given an ad that has this object as its handler, and the ad's later
 * reports come back through it to the slot. The correlation ID noted as each load starts is what a
 * later load is judged by.
 */
#include "ads/formats/PUBInterstitial.h"

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNCorrelator.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/pipeline/slot/HRNSlot.h"

std::shared_ptr<PUBInterstitial> PUBInterstitial::create(std::string adUnitID) {
    return std::make_shared<PUBInterstitial>(std::move(adUnitID));
}

std::string PUBInterstitial::description() const {
    return PUBObjectDescription("PUBInterstitial", this);
}

std::shared_ptr<HRNCorrelator> PUBInterstitial::correlator() const {
    return slot() ? slot()->correlator() : nullptr;
}

void PUBInterstitial::setCorrelator(const std::shared_ptr<HRNCorrelator>& correlator) {
    // Returning before createSlot means that null neither makes a slot nor removes the correlator
    // already set.
    if (!correlator) return;
    createSlot();
    slot()->setCorrelator(correlator);
}

void PUBInterstitial::presentFromRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& root) {
    if (customAdRenderingEnabled_) {
        HRNLogger::sharedInstance()->logPublicMessage(kCustomRenderingPresentMessage);
        return;
    }
    HRNInterstitial::presentFromRootViewController(root);
}

void PUBInterstitial::slotDidReceiveAppEventWithInfo(HRNSlot&,
                                                     const std::string& name,
                                                     const std::optional<std::string>& info) {
    if (auto listener = appEventDelegate())
        listener->interstitialDidReceiveAppEventWithInfo(
            std::static_pointer_cast<PUBInterstitial>(shared_from_this()), name, info);
}

std::optional<bool> PUBInterstitial::slotNotifyPublisherToRenderCustomRenderingAdError(
    HRNSlot& slot,
    const std::shared_ptr<HRNAd>& ad,
    std::optional<platform::Error>* error) {
    // Set before the delegate is checked, so presenting is refused even after a load that fails
    // here for want of one. Nothing in this class sets it back.
    customAdRenderingEnabled_ = true;
    auto listener = customRenderedInterstitialDelegate();
    if (!listener || !ad) {
        if (error)
            *error = HRNRequestError::errorWithCodeCustomMessage(
                kHRNErrorInvalidArgument,
                "Ignoring delegate callback. Delegate does not conform to "
                "PUBCustomRenderedInterstitialDelegate.\nInterstitial: " +
                    description() + "\nDelegate: " +
                    PUBObjectDescription("PUBCustomRenderedInterstitialDelegate", listener.get()));
        return false;
    }
    auto self = std::static_pointer_cast<PUBInterstitial>(shared_from_this());
    auto customAd = std::make_shared<PUBCustomRenderedAd>(
        ad->adHTML(), PUBCustomRenderedAdBaseURL(*ad),
        std::static_pointer_cast<PUBCustomRenderedAdEventHandler>(self));
    // The slot is told first because the delegate may draw at once and call
    // finishedRenderingAdView from inside its callback.
    slot.willStartAdRendering();
    listener->interstitialDidReceiveCustomRenderedAd(self, customAd);
    return true;
}

void PUBInterstitial::slotWillLoadAdWithRequest(HRNSlot& slot, const HRNRequest&) {
    previousCorrelationID_ = slot.correlator() ? slot.correlator()->correlationID() : 0;
}

std::optional<bool> PUBInterstitial::slotShouldPreemptInProgressRequest(HRNSlot& slot) {
    auto correlator = slot.correlator();
    // With 7 noted at the start of the running load, a new one is dropped while the ID is still 7
    // and replaces it once a reset has made it 9. A noted 0 means that load had no correlator, so
    // it is not replaced.
    return correlator && previousCorrelationID_ != 0 &&
           correlator->correlationID() != previousCorrelationID_;
}

void PUBInterstitial::recordClick() {
    if (slot()) slot()->pingClickURLs();
}

void PUBInterstitial::recordCustomAdImpression() {
    if (!slot()) return;
    // One report from the publisher counts both as the slot's own impression and as the manual
    // one.
    slot()->didMakeAdImpression();
    slot()->pingManualTrackingURLs();
}

void PUBInterstitial::finishedRenderingAdView(const std::shared_ptr<platform::ui::View>&) {
    if (slot()) slot()->didReceiveValidAd();
}
