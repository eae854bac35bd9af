#pragma once
// HRNMAdapterHTML: the built-in banner adapter for a network entry that carries a ready HTML
// creative in its credentials ("adxtym_html", with an optional passback address in
// "adxtym_passback_url"). It loads the HTML into a web view of the banner's size and reports
// the banner only once the web view has visibly drawn something: HRNMWebViewRenderedChecker
// looks at a snapshot of the view five times a second, at most 101 times, and calls the view
// rendered when less than 90 % of its pixels are its (clear) background colour. A creative
// that navigates to a "passback:" URL or to the passback address is taken as no ad (code 1).
// Interstitials are not supported (code 0); other failures are code 2. Errors are in the SDK's
// public domain.
//
// One outcome per request: the first of the banner and a failure is reported, nothing after
// it, and nothing once the SDK told the adapter to stop being delegate (the waterfall's
// time-out). A creative that draws nothing is never reported: the checks stop after the 101st
// and the waterfall's time-out moves on.
//
// Threads: main thread only; the checks run on a repeating main-queue timer (platform clock).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/mediation/HRNMediationProtocols.h"
#include "platform/dispatch/Timer.h"
#include "platform/net/URL.h"
#include "platform/web/WebView.h"

class HRNMWebViewRenderedCheckerDelegate {
  public:
    virtual ~HRNMWebViewRenderedCheckerDelegate() = default;
    virtual void webViewIsRendered(platform::web::WebView& webView, bool rendered) = 0;
};

// Decides from a snapshot whether a web view drew anything. Holds the view and the delegate
// weakly: a check after either has gone does nothing.
class HRNMWebViewRenderedChecker {
  public:
    HRNMWebViewRenderedChecker(std::weak_ptr<platform::web::WebView> webView,
                               std::weak_ptr<HRNMWebViewRenderedCheckerDelegate> delegate)
        : webView_(std::move(webView)), delegate_(std::move(delegate)) {}

    void checkIsContentRenderedInWebView();
    // Detaches the checker: later checks do nothing.
    void detach() {
        webView_.reset();
        delegate_.reset();
    }

  private:
    std::weak_ptr<platform::web::WebView> webView_;
    std::weak_ptr<HRNMWebViewRenderedCheckerDelegate> delegate_;
};

class HRNMAdapterHTML : public HRNMAdNetworkAdapter,
                        public HRNMWebViewRenderedCheckerDelegate,
                        public platform::web::WebViewDelegate,
                        public std::enable_shared_from_this<HRNMAdapterHTML> {
  public:
    static constexpr const char* kClassName = "HRNMAdapterHTML";
    static constexpr double kCheckInterval = 0.2;
    static constexpr uint64_t kMaximumChecks = 101;

    static std::string adapterVersion() { return "1.1"; }
    static std::optional<std::string> networkExtrasClass() { return std::nullopt; }
    static void registerClass();

    ~HRNMAdapterHTML() override;
    std::string className() const override { return kClassName; }

    void initWithHRNMAdNetworkConnector(
        const std::shared_ptr<HRNMAdNetworkConnector>& connector) override;
    void getBannerWithSize(const HRNAdSize& adSize) override;
    void getInterstitial() override;
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(int64_t) override { return true; }
    void presentInterstitialFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>& rootViewController) override;

    // HRNMWebViewRenderedCheckerDelegate
    void webViewIsRendered(platform::web::WebView& webView, bool rendered) override;
    // platform::web::WebViewDelegate: passbacks are refused and end the request.
    bool shouldStartLoadWithRequest(platform::web::WebView& webView,
                                    const platform::net::URLRequest& request,
                                    platform::web::NavigationType type) override;

    const std::shared_ptr<platform::web::WebView>& webView() const { return webView_; }
    uint64_t checkRenderingCount() const { return checkRenderingCount_; }
    bool isCheckingRendering() const { return checkRenderingTimer_.lock() != nullptr; }

  private:
    void clearWebView();
    void startRenderingTimer();
    void stopRenderingTimer();
    bool isPassbackRequest(const platform::net::URL& url) const;
    void failWithCode(int64_t code, const std::string& text);

    uint64_t checkRenderingCount_ = 0;
    std::weak_ptr<platform::Timer> checkRenderingTimer_;
    std::shared_ptr<HRNMWebViewRenderedChecker> webViewRenderedChecker_;
    std::shared_ptr<platform::web::WebView> webView_;
    std::optional<platform::net::URL> passbackURL_;
    std::weak_ptr<HRNMAdNetworkConnector> connector_;
    bool reported_ = false;  // this request's outcome went to the connector
};
