#pragma once
// HRNAdNetworkJavaScriptAdViewDelegate: the delegate of a slot's ad view while it runs an ad
// network's script tag instead of a finished creative. The tag fetches its own ad in the page;
// it may give up by navigating to a passback address (a "passback:" URL, or the answer's
// passback URL: same host in any letter case, equivalent path), which fails the load as no ad
// (code 1, "Passback URL received."). Once the page has loaded, the delegate looks at what the
// ad view drew five times a second: the first look that finds content finishes the slot's
// rendering as the banner delegate does; after 101 empty looks (about 20 seconds) the load fails
// with code 1, "Ad check timed out.", which reaches the slot as it is.
//
// The ad view stays hidden until the slot's content is valid, so the looks are at its web view,
// which is what the ad view draws. One delegate serves one answer: nothing is reset.
//
// Main thread only; the looks run on a repeating main-queue timer (platform clock).

#include <cstdint>
#include <memory>
#include <optional>

#include "ads/foundation/HRNAdViewRenderedChecker.h"
#include "ads/rendering/views/HRNBannerAdViewDelegate.h"
#include "platform/dispatch/Timer.h"
#include "platform/net/URL.h"

class HRNAdNetworkJavaScriptAdViewDelegate : public HRNBannerAdViewDelegate,
                                             public HRNAdViewRenderedCheckerDelegate {
  public:
    static constexpr double kRenderingCheckInterval = 0.2;
    // Empty looks tolerated; the next one fails the load.
    static constexpr uint64_t kMaximumFailedRenderingChecks = 100;

    static std::shared_ptr<HRNAdNetworkJavaScriptAdViewDelegate> create(
        std::weak_ptr<HRNSlot> slot,
        std::optional<platform::net::URL> passbackURL = std::nullopt);
    ~HRNAdNetworkJavaScriptAdViewDelegate() override;

    const std::optional<platform::net::URL>& passbackURL() const { return passbackURL_; }
    void setPassbackURL(std::optional<platform::net::URL> url) { passbackURL_ = std::move(url); }
    bool wasPassbackReceived() const { return wasPassbackReceived_; }
    void setWasPassbackReceived(bool received) { wasPassbackReceived_ = received; }
    bool renderingCheckHasStarted() const { return renderingCheckHasStarted_; }
    uint64_t checkRenderingCount() const { return checkRenderingCount_; }
    bool isRenderingTimerRunning() const { return !checkRenderingTimer_.expired(); }

    bool isPassbackRequest(const platform::net::URLRequest& request) const;
    void startRenderingTimerForAdView(const std::shared_ptr<HRNAdView>& adView);
    void stopRenderingTimer();

    bool adViewShouldStartLoadWithRequestNavigationType(
        const std::shared_ptr<HRNAdView>& adView,
        const platform::net::URLRequest& request,
        platform::web::NavigationType type) override;
    void adViewDidFinishLoad(const std::shared_ptr<HRNAdView>& adView) override;
    // An error of the SDK's own domain (the rendering check's) fails the slot with its own code;
    // any other is the banner delegate's (a network error).
    void adViewDidFailLoadWithError(const std::shared_ptr<HRNAdView>& adView,
                                    const platform::Error& error) override;

    // HRNAdViewRenderedCheckerDelegate
    void adViewDidRenderContent(const std::shared_ptr<platform::ui::View>& view) override;
    void adViewDidFailToRenderContent(const std::shared_ptr<platform::ui::View>& view) override;

  private:
    HRNAdNetworkJavaScriptAdViewDelegate(std::weak_ptr<HRNSlot> slot,
                                         std::optional<platform::net::URL> passbackURL)
        : HRNBannerAdViewDelegate(std::move(slot)), passbackURL_(std::move(passbackURL)) {}

    uint64_t checkRenderingCount_ = 0;
    std::weak_ptr<platform::Timer> checkRenderingTimer_;
    std::shared_ptr<HRNAdViewRenderedChecker> adViewRenderedChecker_;
    std::weak_ptr<HRNAdView> checkedAdView_;
    bool renderingCheckHasStarted_ = false;
    bool wasPassbackReceived_ = false;
    std::optional<platform::net::URL> passbackURL_;
};
