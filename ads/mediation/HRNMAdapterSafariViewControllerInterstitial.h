#pragma once
// HRNMAdapterSafariViewControllerInterstitial: an interstitial adapter that shows a web address
// (the credential "tab_url") in the system's in-app browser instead of an ad creative. It loads
// nothing ahead: the interstitial is received as soon as the address is known, inside
// getInterstitial, and the page opens when the interstitial is presented. When the browser's
// first load completes the setting "/heron/ads/render_in_browser" is removed; when the user
// closes it the connector hears will-dismiss and did-dismiss, in that order. Banners and native
// ads fail with code 0; errors are in the SDK's public domain.
//
// The in-app browser is a class looked up by name (kHRNMSystemBrowserClassName) that implements
// HRNMSystemBrowser: the SDK registers its own browser under that name (HRNMInAppBrowser.h);
// when no class of that name is a browser, getInterstitial fails with code 0. A "tab_url" that
// does not parse as a URL is still received (the address is known to be there); presenting it
// then ends the show at once, as a dismiss, since the browser has nothing to open.
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "ads/mediation/HRNMediationProtocols.h"
#include "platform/net/URL.h"

// The class name under which the in-app browser is registered (HRNMInAppBrowser.h).
inline constexpr const char* kHRNMSystemBrowserClassName = "HRNMInAppBrowser";

// What the in-app browser tells its delegate.
class HRNMSystemBrowserDelegate {
  public:
    virtual ~HRNMSystemBrowserDelegate() = default;
    virtual void browserDidCompleteInitialLoad(bool didLoadSuccessfully) = 0;
    // The user closed the browser (it is being dismissed).
    virtual void browserDidFinish() = 0;
};

// The in-app browser as this adapter drives it: made by class name, given the address before it
// is presented, and presented modally as its view controller.
class HRNMSystemBrowser {
  public:
    static constexpr const char* kProtocolName = "HRNMSystemBrowser";
    virtual ~HRNMSystemBrowser() = default;
    virtual void setURL(const platform::net::URL& url) = 0;
    virtual void setBrowserDelegate(std::weak_ptr<HRNMSystemBrowserDelegate> delegate) = 0;
    virtual std::shared_ptr<platform::ui::ViewController> viewController() = 0;
};

class HRNMAdapterSafariViewControllerInterstitial
    : public HRNMAdNetworkAdapter,
      public HRNMSystemBrowserDelegate,
      public std::enable_shared_from_this<HRNMAdapterSafariViewControllerInterstitial> {
  public:
    static constexpr const char* kClassName = "HRNMAdapterSafariViewControllerInterstitial";
    static std::string adapterVersion();
    static std::optional<std::string> networkExtrasClass() { return std::nullopt; }
    static void registerClass();

    ~HRNMAdapterSafariViewControllerInterstitial() override;
    std::string className() const override { return kClassName; }

    void initWithHRNMAdNetworkConnector(
        const std::shared_ptr<HRNMAdNetworkConnector>& connector) override;
    void getBannerWithSize(const HRNAdSize& adSize) override;
    void getInterstitial() override;
    void getNativeAdWithAdTypesOptions(const platform::Array& adTypes,
                                       const HRNMAdLoaderOptionList& options) override;
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(int64_t) override { return true; }
    void presentInterstitialFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>& rootViewController) override;
    void changeAdSizeTo(const HRNAdSize&) override {}
    bool handlesUserClicks() override { return false; }

    const std::optional<platform::net::URL>& tabURL() const { return tabURL_; }
    const std::shared_ptr<HRNMSystemBrowser>& safariViewController() const {
        return safariViewController_;
    }

    // HRNMSystemBrowserDelegate
    void browserDidCompleteInitialLoad(bool didLoadSuccessfully) override;
    void browserDidFinish() override;

  private:
    void reportLoadFailure(int64_t code, const std::string& message);

    std::weak_ptr<HRNMAdNetworkConnector> connector_;
    std::shared_ptr<HRNMSystemBrowser> safariViewController_;
    std::optional<platform::net::URL> tabURL_;
    bool reported_ = false;  // the request's outcome went to the connector
};
