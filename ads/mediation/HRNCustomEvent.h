#pragma once
// Custom events: how a publisher serves a network that has no adapter. The publisher writes a
// class of its own that implements HRNCustomEventBanner, HRNCustomEventInterstitial or the
// native custom-event request (HRNCustomEventNativeAd), registers it by name
// (platform::runtime, with the protocol it conforms to, or the native request operation
// kRequestNativeAd among its instance operations), and names it in a mediation answer's
// network entry: adapters ["HRNMAdapterCustomEvents"], data {"class_name": NAME,
// "parameter": TEXT, "label": TEXT}. The custom-event adapter (HRNMAdapterCustomEvents.h) makes
// the class by name, hands it the parameter, the label and an HRNCustomEventRequest, and passes
// its delegate calls on. HRNCustomEventExtras carries the publisher's extra parameters per
// label on the HRNRequest.
//
// Threads: main thread, like the adapters.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/HRNAdSize.h"
#include "ads/mediation/HRNMediationProtocols.h"
#include "ads/pipeline/HRNAdNetworkExtras.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/Runtime.h"

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui
class HRNMediatedNativeAd;
class HRNMediationAdRequest;

// The request's facts, as a custom event sees them. Immutable.
class HRNCustomEventRequest {
  public:
    // The connector's facts; additionalParameters are the publisher's extras registered for
    // `label` (HRNCustomEventExtras), when there are some.
    static std::shared_ptr<const HRNCustomEventRequest> requestWithConnector(
        HRNMediationAdRequest& connector,
        const std::optional<std::string>& label);

    bool userHasLocation() const { return userHasLocation_; }
    bool isTesting() const { return isTesting_; }
    int64_t userGender() const { return userGender_; }
    const std::optional<double>& userBirthday() const { return userBirthday_; }
    double userLatitude() const { return userLatitude_; }
    double userLongitude() const { return userLongitude_; }
    double userLocationAccuracyInMeters() const { return userLocationAccuracyInMeters_; }
    const std::optional<std::string>& userLocationDescription() const {
        return userLocationDescription_;
    }
    const std::optional<std::vector<std::string>>& userKeywords() const { return userKeywords_; }
    const std::optional<platform::Dictionary>& additionalParameters() const {
        return additionalParameters_;
    }

  private:
    bool userHasLocation_ = false;
    bool isTesting_ = false;
    int64_t userGender_ = 0;
    std::optional<double> userBirthday_;
    double userLatitude_ = 0;
    double userLongitude_ = 0;
    double userLocationAccuracyInMeters_ = 0;
    std::optional<std::string> userLocationDescription_;
    std::optional<std::vector<std::string>> userKeywords_;
    std::optional<platform::Dictionary> additionalParameters_;
};

// The publisher's extras per custom-event label, registered on the HRNRequest.
class HRNCustomEventExtras : public HRNAdNetworkExtras {
  public:
    static constexpr const char* kClassName = "HRNCustomEventExtras";
    std::string className() const override { return kClassName; }

    // A label is required: without one nothing is stored and "Must specify a label for
    // extras." is logged.
    void setExtrasForLabel(const platform::Dictionary& extras,
                           const std::optional<std::string>& label);
    std::optional<platform::Dictionary> extrasForLabel(const std::string& label) const;
    void removeAllExtras() { extras_.clear(); }
    const std::map<std::string, platform::Dictionary>& allExtras() const { return extras_; }

  private:
    std::map<std::string, platform::Dictionary> extras_;
};

class HRNCustomEventBanner;
class HRNCustomEventInterstitial;
class HRNCustomEventNativeAd;

// What a banner custom event tells the SDK.
class HRNCustomEventBannerDelegate {
  public:
    virtual ~HRNCustomEventBannerDelegate() = default;
    virtual void customEventBannerDidReceiveAd(HRNCustomEventBanner& customEvent,
                                               const std::shared_ptr<platform::ui::View>& view) = 0;
    virtual void customEventBannerDidFailAd(HRNCustomEventBanner& customEvent,
                                            const platform::Error& error) = 0;
    virtual void customEventBannerWasClicked(HRNCustomEventBanner& customEvent) = 0;
    virtual void customEventBannerClickDidOccurInAd(
        HRNCustomEventBanner& customEvent,
        const std::shared_ptr<platform::ui::View>& view) = 0;
    virtual void customEventBannerWillPresentModal(HRNCustomEventBanner& customEvent) = 0;
    virtual void customEventBannerWillDismissModal(HRNCustomEventBanner& customEvent) = 0;
    virtual void customEventBannerDidDismissModal(HRNCustomEventBanner& customEvent) = 0;
    virtual void customEventBannerWillLeaveApplication(HRNCustomEventBanner& customEvent) = 0;
};

// What an interstitial custom event tells the SDK.
class HRNCustomEventInterstitialDelegate {
  public:
    virtual ~HRNCustomEventInterstitialDelegate() = default;
    virtual void customEventInterstitialDidReceiveAd(HRNCustomEventInterstitial& customEvent) = 0;
    // Older form: the object is ignored.
    virtual void customEventInterstitialDidReceiveAdObject(
        HRNCustomEventInterstitial& customEvent,
        const std::shared_ptr<platform::runtime::Object>& ad) = 0;
    virtual void customEventInterstitialDidFailAd(HRNCustomEventInterstitial& customEvent,
                                                  const platform::Error& error) = 0;
    virtual void customEventInterstitialWasClicked(HRNCustomEventInterstitial& customEvent) = 0;
    virtual void customEventInterstitialWillPresent(HRNCustomEventInterstitial& customEvent) = 0;
    virtual void customEventInterstitialWillDismiss(HRNCustomEventInterstitial& customEvent) = 0;
    virtual void customEventInterstitialDidDismiss(HRNCustomEventInterstitial& customEvent) = 0;
    virtual void customEventInterstitialWillLeaveApplication(
        HRNCustomEventInterstitial& customEvent) = 0;
};

// What a native custom event tells the SDK.
class HRNCustomEventNativeAdDelegate {
  public:
    virtual ~HRNCustomEventNativeAdDelegate() = default;
    virtual void customEventNativeAdDidReceiveMediatedNativeAd(
        HRNCustomEventNativeAd& customEvent,
        const std::shared_ptr<HRNMediatedNativeAd>& mediatedNativeAd) = 0;
    virtual void customEventNativeAdDidFailToLoadWithError(HRNCustomEventNativeAd& customEvent,
                                                           const platform::Error& error) = 0;
};

class HRNCustomEventBanner : public virtual platform::runtime::Object {
  public:
    static constexpr const char* kProtocolName = "HRNCustomEventBanner";
    virtual void requestBannerAd(const HRNAdSize& adSize,
                                 const std::optional<std::string>& parameter,
                                 const std::optional<std::string>& label,
                                 const std::shared_ptr<const HRNCustomEventRequest>& request) = 0;
    virtual std::shared_ptr<HRNCustomEventBannerDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<HRNCustomEventBannerDelegate> delegate) = 0;
};

class HRNCustomEventInterstitial : public virtual platform::runtime::Object {
  public:
    static constexpr const char* kProtocolName = "HRNCustomEventInterstitial";
    virtual void requestInterstitialAdWithParameter(
        const std::optional<std::string>& parameter,
        const std::optional<std::string>& label,
        const std::shared_ptr<const HRNCustomEventRequest>& request) = 0;
    virtual void presentFromRootViewController(
        const std::shared_ptr<platform::ui::ViewController>& rootViewController) = 0;
    virtual std::shared_ptr<HRNCustomEventInterstitialDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<HRNCustomEventInterstitialDelegate> delegate) = 0;
};

// A native custom event: a class whose instances answer kRequestNativeAd.
class HRNCustomEventNativeAd : public virtual platform::runtime::Object {
  public:
    static constexpr const char* kProtocolName = "HRNCustomEventNativeAd";
    static constexpr const char* kRequestNativeAd =
        "requestNativeAdWithParameter:request:adTypes:options:rootViewController:";
    virtual void requestNativeAdWithParameter(
        const std::optional<std::string>& parameter,
        const std::shared_ptr<const HRNCustomEventRequest>& request,
        const platform::Array& adTypes,
        const HRNMAdLoaderOptionList& options,
        const std::shared_ptr<platform::ui::ViewController>& rootViewController) = 0;
    virtual bool handlesUserClicks() { return false; }
    virtual bool handlesUserImpressions() { return false; }
    virtual void setDelegate(std::weak_ptr<HRNCustomEventNativeAdDelegate> delegate) = 0;
};
