#pragma once
// HRNBrowserAdView: the ad view inside the SDK's in-app browser. Its view controller is always
// the browser (any other controller, and none, is refused and the browser stays); and
// HRNBrowserAdViewDelegate, the delegate of the browser's page: besides every ad view's
// navigation rules and message chain, it counts the page's link and form navigations by scheme
// ("plpnc" for http, "plpsnc" for https), notes when the landing page first started loading and
// when it last finished ("tlanding_page_load_start", "tlanding_page_load_end") in the statistics
// of the browser's slot's ad, and has the browser's toolbar follow each change of the loading.
//
// Main thread only.

#include <memory>

#include "ads/pipeline/messages/HRNAdViewDelegate.h"
#include "ads/rendering/views/HRNAdView.h"

class HRNBrowserViewController;

class HRNBrowserAdView : public HRNAdView {
  public:
    static std::shared_ptr<HRNBrowserAdView> create(const platform::ui::Rect& frame = {});
    std::string className() const override { return "HRNBrowserAdView"; }

    // Only a HRNBrowserViewController is taken; anything else leaves the one before.
    void setViewController(std::weak_ptr<platform::ui::ViewController> controller) override;
    std::shared_ptr<HRNBrowserViewController> browserViewController() const;

  private:
    explicit HRNBrowserAdView(const platform::ui::Rect& frame) : HRNAdView(frame) {}
};

class HRNBrowserAdViewDelegate : public HRNAdViewDelegate {
  public:
    // The browser of the ad view when it is a browser's, else null.
    static std::shared_ptr<HRNBrowserViewController> browserControllerForAdView(
        const std::shared_ptr<HRNAdView>& adView);

    bool adViewShouldStartLoadWithRequestNavigationType(
        const std::shared_ptr<HRNAdView>& adView,
        const platform::net::URLRequest& request,
        platform::web::NavigationType type) override;
    void adViewDidStartLoad(const std::shared_ptr<HRNAdView>& adView) override;
    void adViewDidFinishLoad(const std::shared_ptr<HRNAdView>& adView) override;
    void adViewDidFailLoadWithError(const std::shared_ptr<HRNAdView>& adView,
                                    const platform::Error& error) override;
};
