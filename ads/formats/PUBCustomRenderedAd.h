#pragma once
// Custom rendering of the publisher ad server's formats: when the server lets the publisher draw
// an ad itself, the format hands the application a PUBCustomRenderedAd with the ad's HTML and
// base URL. The application draws it, says so with finishedRenderingAdView (the slot then holds
// a valid ad), and reports the ad's impression (recordImpression) and clicks (recordClick),
// which ping the ad's manual impression and click URLs. Before the ad is rendered, neither
// report does anything.
//
// Main thread. The ad holds its event handler (the format that made it) strongly.

#include <memory>
#include <optional>
#include <string>

#include "platform/net/URL.h"
#include "platform/ui/View.h"

class HRNAd;
class PUBBannerView;
class PUBInterstitial;

// What a custom-rendered ad reports to the format that made it.
class PUBCustomRenderedAdEventHandler {
  public:
    virtual ~PUBCustomRenderedAdEventHandler() = default;
    virtual void recordClick() = 0;
    virtual void recordCustomAdImpression() = 0;
    virtual void finishedRenderingAdView(const std::shared_ptr<platform::ui::View>& view) = 0;
};

class PUBCustomRenderedAd {
  public:
    // The HTML and base URL are copied; the handler is kept strongly.
    PUBCustomRenderedAd(std::string adHTML,
                        std::optional<platform::net::URL> adBaseURL,
                        std::shared_ptr<PUBCustomRenderedAdEventHandler> eventHandler)
        : adHTML_(std::move(adHTML)),
          adBaseURL_(std::move(adBaseURL)),
          eventHandler_(std::move(eventHandler)) {}

    const std::string& adHTML() const { return adHTML_; }
    const std::optional<platform::net::URL>& adBaseURL() const { return adBaseURL_; }
    bool isRendered() const { return rendered_; }

    // The application drew the ad in `view`.
    void finishedRenderingAdView(const std::shared_ptr<platform::ui::View>& view);
    void recordClick();
    void recordImpression();

  private:
    std::string adHTML_;
    std::optional<platform::net::URL> adBaseURL_;
    std::shared_ptr<PUBCustomRenderedAdEventHandler> eventHandler_;
    bool rendered_ = false;
};

class PUBCustomRenderedInterstitialDelegate {
  public:
    virtual ~PUBCustomRenderedInterstitialDelegate() = default;
    virtual void interstitialDidReceiveCustomRenderedAd(
        const std::shared_ptr<PUBInterstitial>& interstitial,
        const std::shared_ptr<PUBCustomRenderedAd>& customRenderedAd) = 0;
};

class PUBCustomRenderedBannerViewDelegate {
  public:
    virtual ~PUBCustomRenderedBannerViewDelegate() = default;
    virtual void bannerViewDidReceiveCustomRenderedAd(
        const std::shared_ptr<PUBBannerView>& bannerView,
        const std::shared_ptr<PUBCustomRenderedAd>& customRenderedAd) = 0;
};

// Hears the app events an ad sends to the application (a name and an optional text). Both
// operations are optional.
class HRNAppEventDelegate {
  public:
    virtual ~HRNAppEventDelegate() = default;
    virtual void interstitialDidReceiveAppEventWithInfo(
        const std::shared_ptr<PUBInterstitial>& /*interstitial*/,
        const std::string& /*name*/,
        const std::optional<std::string>& /*info*/) {}
    virtual void adViewDidReceiveAppEventWithInfo(const std::shared_ptr<PUBBannerView>& /*banner*/,
                                                  const std::string& /*name*/,
                                                  const std::optional<std::string>& /*info*/) {}
};

// Inside the SDK: the base URL a custom-rendered ad is handed ("/" on the ad's base URL), and
// the description of an object in the formats' messages ("<NAME: ADDRESS>", "(null)" for none).
std::optional<platform::net::URL> PUBCustomRenderedAdBaseURL(const HRNAd& ad);
std::string PUBObjectDescription(const char* name, const void* object);
