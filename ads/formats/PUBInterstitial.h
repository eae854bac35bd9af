#pragma once
// PUBInterstitial: the interstitial of the publisher ad server's formats. Over HRNInterstitial it
// adds a correlator (kept on its slot), the ad's app events (HRNAppEventDelegate) and custom
// rendering: an answer the server lets the publisher draw goes to the custom-rendering delegate
// as a PUBCustomRenderedAd, and from then on the interstitial refuses to present itself (the
// publisher presents what it drew). Without that delegate, the answer fails the load with code
// 12. A load that starts while another runs replaces it only when the correlator was reset in
// between; otherwise it is dropped.
//
// Threads and delegates as HRNInterstitial: main thread, delegates held weakly.

#include <memory>
#include <optional>
#include <string>

#include "ads/formats/HRNInterstitial.h"
#include "ads/formats/PUBCustomRenderedAd.h"

class HRNCorrelator;

class PUBInterstitial : public HRNInterstitial, public PUBCustomRenderedAdEventHandler {
  public:
    static constexpr const char* kCustomRenderingPresentMessage =
        "Custom ad rendering is enabled. Please directly present the interstitial from the root "
        "view controller.";

    explicit PUBInterstitial(std::string adUnitID = "") : HRNInterstitial(std::move(adUnitID)) {}
    static std::shared_ptr<PUBInterstitial> create(std::string adUnitID);

    std::string description() const;

    // The slot's correlator; setting one makes the slot when needed (null changes nothing).
    std::shared_ptr<HRNCorrelator> correlator() const;
    void setCorrelator(const std::shared_ptr<HRNCorrelator>& correlator);
    uint32_t previousCorrelationID() const { return previousCorrelationID_; }
    bool isCustomAdRenderingEnabled() const { return customAdRenderingEnabled_; }

    std::shared_ptr<HRNAppEventDelegate> appEventDelegate() const {
        return appEventDelegate_.lock();
    }
    void setAppEventDelegate(std::weak_ptr<HRNAppEventDelegate> delegate) {
        appEventDelegate_ = std::move(delegate);
    }
    std::shared_ptr<PUBCustomRenderedInterstitialDelegate> customRenderedInterstitialDelegate()
        const {
        return customRenderedInterstitialDelegate_.lock();
    }
    void setCustomRenderedInterstitialDelegate(
        std::weak_ptr<PUBCustomRenderedInterstitialDelegate> delegate) {
        customRenderedInterstitialDelegate_ = std::move(delegate);
    }

    // With custom rendering enabled this only logs kCustomRenderingPresentMessage.
    void presentFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>& root) override;

    // HRNSlotDelegate
    void slotDidReceiveAppEventWithInfo(HRNSlot& slot,
                                        const std::string& name,
                                        const std::optional<std::string>& info) override;
    std::optional<bool> slotNotifyPublisherToRenderCustomRenderingAdError(
        HRNSlot& slot,
        const std::shared_ptr<HRNAd>& ad,
        std::optional<platform::Error>* error) override;
    void slotWillLoadAdWithRequest(HRNSlot& slot, const HRNRequest& request) override;
    std::optional<bool> slotShouldPreemptInProgressRequest(HRNSlot& slot) override;

    // PUBCustomRenderedAdEventHandler
    void recordClick() override;
    void recordCustomAdImpression() override;
    void finishedRenderingAdView(const std::shared_ptr<platform::ui::View>& view) override;

  private:
    uint32_t previousCorrelationID_ = 0;
    bool customAdRenderingEnabled_ = false;
    std::weak_ptr<HRNAppEventDelegate> appEventDelegate_;
    std::weak_ptr<PUBCustomRenderedInterstitialDelegate> customRenderedInterstitialDelegate_;
};
