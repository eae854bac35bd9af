#pragma once
// PUBBannerView: the banner of the publisher ad server's formats. Over HRNBannerView it adds a
// correlator and manual impressions (both kept on its slot), the sizes it accepts from the
// server (validAdSizes: sent as "sz", and an answer's own size is taken only when it is one of
// them; the size delegate hears it first), the ad's app events (HRNAppEventDelegate) and custom
// rendering: an answer the server lets the publisher draw goes to the custom-rendering delegate
// as a PUBCustomRenderedAd; without that delegate it fails the load with code 12. A load that
// starts while another runs replaces it only when the correlator was reset in between;
// otherwise it is dropped.
//
// Threads and delegates as HRNBannerView: main thread, delegates held weakly.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/HRNBannerView.h"
#include "ads/formats/PUBCustomRenderedAd.h"

class HRNCorrelator;

class PUBBannerView : public HRNBannerView, public PUBCustomRenderedAdEventHandler {
  public:
    static std::shared_ptr<PUBBannerView> createWithFrameAdSize(const platform::ui::Rect& frame,
                                                                const HRNAdSize& size);
    static std::shared_ptr<PUBBannerView> createWithAdSize(const HRNAdSize& size);
    static std::shared_ptr<PUBBannerView> createWithAdSizeOrigin(const HRNAdSize& size,
                                                                 platform::ui::Point origin);

    std::string className() const override { return "PUBBannerView"; }
    std::string description() const;

    std::shared_ptr<HRNCorrelator> correlator() const;
    void setCorrelator(const std::shared_ptr<HRNCorrelator>& correlator);
    uint32_t previousCorrelationID() const { return previousCorrelationID_; }
    // The ad's impression is counted by the publisher (recordImpression), not when it loads.
    bool enableManualImpressions() const;
    void setEnableManualImpressions(bool enabled);
    // Pings the ad's manual impression URLs.
    void recordImpression();
    // Takes the size without reloading.
    void resize(const HRNAdSize& size);

    // Boxed sizes (HRNAdSizeToNSValue), in the order given.
    const platform::Array& validAdSizes() const { return validAdSizes_; }
    void setValidAdSizes(platform::Array sizes) { validAdSizes_ = std::move(sizes); }
    void setValidAdSizesWithSizes(const std::vector<HRNAdSize>& sizes);

    std::shared_ptr<HRNAppEventDelegate> appEventDelegate() const {
        return appEventDelegate_.lock();
    }
    void setAppEventDelegate(std::weak_ptr<HRNAppEventDelegate> delegate) {
        appEventDelegate_ = std::move(delegate);
    }
    std::shared_ptr<PUBCustomRenderedBannerViewDelegate> customRenderedBannerViewDelegate() const {
        return customRenderedBannerViewDelegate_.lock();
    }
    void setCustomRenderedBannerViewDelegate(
        std::weak_ptr<PUBCustomRenderedBannerViewDelegate> delegate) {
        customRenderedBannerViewDelegate_ = std::move(delegate);
    }

    // PUBCustomRenderedAdEventHandler
    void recordClick() override;
    void recordCustomAdImpression() override;
    void finishedRenderingAdView(const std::shared_ptr<platform::ui::View>& view) override;

    class PUBSlotFront;

  protected:
    explicit PUBBannerView(const platform::ui::Rect& frame) : HRNBannerView(frame) {}
    std::shared_ptr<SlotFront> makeSlotFront() override;

  private:
    uint32_t previousCorrelationID_ = 0;
    platform::Array validAdSizes_;
    std::weak_ptr<HRNAppEventDelegate> appEventDelegate_;
    std::weak_ptr<PUBCustomRenderedBannerViewDelegate> customRenderedBannerViewDelegate_;
};

// The publisher banner's side of its slot.
class PUBBannerView::PUBSlotFront : public HRNBannerView::SlotFront {
  public:
    using SlotFront::SlotFront;
    std::shared_ptr<PUBBannerView> publisherBanner() const {
        return std::static_pointer_cast<PUBBannerView>(banner());
    }

    std::optional<platform::Array> validAdSizes() override;
    void slotWillResizeToAdSize(HRNSlot& slot, const HRNAdSize& size) override;
    void slotDidReceiveAppEventWithInfo(HRNSlot& slot,
                                        const std::string& name,
                                        const std::optional<std::string>& info) override;
    std::optional<bool> slotNotifyPublisherToRenderCustomRenderingAdError(
        HRNSlot& slot,
        const std::shared_ptr<HRNAd>& ad,
        std::optional<platform::Error>* error) override;
    void slotWillLoadAdWithRequest(HRNSlot& slot, const HRNRequest& request) override;
    std::optional<bool> slotShouldPreemptInProgressRequest(HRNSlot& slot) override;
};
