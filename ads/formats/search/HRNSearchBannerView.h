#pragma once
// HRNSearchBannerView: the search banner. Made with any size but the fluid one it is an
// ordinary banner (HRNBannerView), loaded with an HRNSearchRequest. Made with the fluid size it
// has no slot at all: it embeds an HRNDynamicHeightSearchBannerView (dynamicHeightAdView, as
// wide as the banner, flexible in width), loads HRNDynamicHeightSearchRequests into it and grows
// with its ads. The dynamic-height view's results become banner delegate calls with the search
// banner as argument: an ad received; a new content size (the dynamic-height view takes it, and
// the size delegate hears it as an ad size); a failure (with the failure's own domain, code and
// description); a tapped ad's landing page, opened outside the app, then will-leave-application.
//
// Main thread only; delegates held weakly, as the banner's.

#include <memory>
#include <optional>
#include <string>

#include "ads/formats/HRNBannerView.h"
#include "ads/formats/search/HRNDynamicHeightSearchBannerView.h"

class HRNSearchBannerView : public HRNBannerView {
  public:
    static std::shared_ptr<HRNSearchBannerView> createWithFrameAdSize(
        const platform::ui::Rect& frame,
        const HRNAdSize& size);
    static std::shared_ptr<HRNSearchBannerView> createWithAdSize(const HRNAdSize& size);
    static std::shared_ptr<HRNSearchBannerView> createWithAdSizeOrigin(const HRNAdSize& size,
                                                                       platform::ui::Point origin);

    std::string className() const override { return "HRNSearchBannerView"; }

    const std::shared_ptr<HRNDynamicHeightSearchBannerView>& dynamicHeightAdView() const {
        return dynamicHeightAdView_;
    }
    void setDynamicHeightAdView(std::shared_ptr<HRNDynamicHeightSearchBannerView> view) {
        dynamicHeightAdView_ = std::move(view);
    }

    // With a dynamic-height view: its unit (the banner has no slot to keep one).
    std::optional<std::string> adUnitID() const override;
    void setAdUnitID(std::optional<std::string> adUnitID) override;
    // With a dynamic-height view it loads there (an HRNDynamicHeightSearchRequest is expected);
    // else as a banner.
    void loadRequest(const std::shared_ptr<HRNRequest>& request) override;
    // A zero width or height hides the dynamic-height view.
    void setFrame(const platform::ui::Rect& frame) override;

    // The dynamic-height view's delegate, forwarding to the banner's delegates.
    class DynamicHeightFront;

  protected:
    explicit HRNSearchBannerView(const platform::ui::Rect& frame) : HRNBannerView(frame) {}
    void commonInitWithAdSize(const HRNAdSize& size);

  private:
    std::shared_ptr<HRNDynamicHeightSearchBannerView> dynamicHeightAdView_;
    std::shared_ptr<DynamicHeightFront> dynamicHeightFront_;
};
