#pragma once
// HRNDynamicHeightSearchBannerView: shows dynamic-height search ads. It loads the search ad page
// of an HRNDynamicHeightSearchRequest straight into its own web view (no SDK-core page, no slot,
// no message handlers) and follows the page's few messages, navigations to
//   hmsg://adResized?height=H   the content's height: the web view takes it and the delegate
//                               hears the desired size (the first positive one of a load is
//                               the ad received);
//   hmsg://noAdLoaded           no ad: fails with code 1, "No ads are available";
//   hmsg://scriptLoadFailed     the page's script did not load: code 2.
// A failure first shrinks the web view to a height of 0 (the delegate hears that size), then
// reports the error. A link the user taps is not followed: it reaches the delegate as the
// landing page's URL, with the click signal of the tapped ad ("ai") appended. Other requests,
// and a request tagged for child-directed treatment, are refused with code 12.
//
// adState: 0 nothing loaded, 1 loading, 2 an ad has been sized, 3 failed.
//
// Main thread only; the delegate is held weakly. Make it with create() (a shared view).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/URL.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/web/WebView.h"

class HRNAdViewTouchGestureRecognizer;
class HRNDynamicHeightSearchBannerView;
class HRNRequest;

class HRNDynamicHeightSearchBannerViewDelegate {
  public:
    virtual ~HRNDynamicHeightSearchBannerViewDelegate() = default;
    virtual void bannerViewDidReceiveAd(HRNDynamicHeightSearchBannerView& view) = 0;
    virtual void bannerViewDidUpdateDesiredContentSize(HRNDynamicHeightSearchBannerView& view,
                                                       platform::ui::Size size) = 0;
    virtual void bannerViewDidFailToReceiveAdWithError(HRNDynamicHeightSearchBannerView& view,
                                                       const platform::Error& error) = 0;
    virtual void bannerViewDidReceiveLandingPageURL(HRNDynamicHeightSearchBannerView& view,
                                                    const platform::net::URL& url) = 0;
};

class HRNDynamicHeightSearchBannerView : public platform::ui::View,
                                         public platform::web::WebViewDelegate,
                                         public platform::ui::GestureRecognizerDelegate {
  public:
    static std::shared_ptr<HRNDynamicHeightSearchBannerView> create(
        const platform::ui::Rect& frame);
    ~HRNDynamicHeightSearchBannerView() override;

    std::string className() const override { return "HRNDynamicHeightSearchBannerView"; }

    const std::shared_ptr<platform::web::WebView>& adWebView() const { return adWebView_; }
    int64_t adState() const { return adState_; }
    const std::optional<std::string>& adUnitID() const { return adUnitID_; }
    void setAdUnitID(std::optional<std::string> adUnitID) { adUnitID_ = std::move(adUnitID); }
    std::shared_ptr<HRNDynamicHeightSearchBannerViewDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<HRNDynamicHeightSearchBannerViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Loads the search page of a dynamic-height search request (see above).
    void loadRequest(const std::shared_ptr<HRNRequest>& request);
    // The web view's size.
    platform::ui::Size currentAdSize() const;

    void setFrame(const platform::ui::Rect& frame) override;

    // platform::web::WebViewDelegate
    bool shouldStartLoadWithRequest(platform::web::WebView& webView,
                                    const platform::net::URLRequest& request,
                                    platform::web::NavigationType type) override;
    void didFailLoadWithError(platform::web::WebView& webView,
                              const platform::Error& error) override;
    // platform::ui::GestureRecognizerDelegate: the touch recorder never holds up the page's own
    // gestures.
    bool gestureRecognizerShouldRecognizeSimultaneously(
        platform::ui::GestureRecognizer& recognizer,
        platform::ui::GestureRecognizer& other) override;

  private:
    explicit HRNDynamicHeightSearchBannerView(const platform::ui::Rect& frame);
    void configureBannerView();
    void reportLoadRefusal(const std::string& message);
    void updateInternalAdViewHeightAndNotifyDelegateWithHeight(double height);
    void handleBannerViewDidReceiveAd();
    void handleUserDidTapAdDestinationURL(const platform::net::URL& url);

    std::shared_ptr<platform::web::WebView> adWebView_;
    std::shared_ptr<HRNAdViewTouchGestureRecognizer> touchRecognizer_;
    int64_t adState_ = 0;
    std::optional<std::string> adUnitID_;
    std::weak_ptr<HRNDynamicHeightSearchBannerViewDelegate> delegate_;
};
