#pragma once
// HRNNativeAd: the base of the native ads an application receives (app install, content,
// custom template). It keeps the ad's configuration as the support page preprocessed it, its
// tracking data, the slot whose ad view holds the native-ads support page, and, for an ad that a
// mediation adapter returned, the mediated ad. Clicks and impressions go to the support page's
// script (the SDK's own ads) or to the mediated ad (the network's). A subclass loads its assets
// (images, attribution badge) through the bookkeeping here, which completes once: when every
// requested asset has finished, or at the first required one that failed.
//
// Threading: main thread, except the handler list and the loading-started mark, which live on
// the ad's serial queue HRNQueueLabel("native-ad") (synchronous reads, asynchronous writes).
// Completion handlers and delegate calls always run on the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/formats/native/HRNAdLoaderOptions.h"
#include "ads/mediation/HRNMediatedNativeAd.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

class HRNNativeAd;
class HRNNativeAdViewPolicy;
namespace HRNMClass {
class HRNMediatedNativeAd;
}
namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

// What a native ad tells the application; every operation is optional.
class HRNNativeAdDelegate {
  public:
    virtual ~HRNNativeAdDelegate() = default;
    virtual void nativeAdWillPresentScreen(HRNNativeAd& /*ad*/) {}
    virtual void nativeAdWillDismissScreen(HRNNativeAd& /*ad*/) {}
    virtual void nativeAdDidDismissScreen(HRNNativeAd& /*ad*/) {}
    virtual void nativeAdWillLeaveApplication(HRNNativeAd& /*ad*/) {}
};

// What the view that shows a native ad tells the ad.
class HRNNativeAdViewPolicyDelegate {
  public:
    virtual ~HRNNativeAdViewPolicyDelegate() = default;
    virtual void nativeAdViewPolicyDidBeginTrackingView(
        HRNNativeAdViewPolicy* policy,
        const std::shared_ptr<platform::ui::View>& view) = 0;
    virtual void nativeAdViewPolicyDidUnloadNativeAdFromView(
        HRNNativeAdViewPolicy* policy,
        const std::shared_ptr<HRNNativeAd>& ad,
        const std::shared_ptr<platform::ui::View>& view) = 0;
};

using HRNAdLoaderOptionsMap = std::optional<HRNAdLoaderOptionsByClass>;

// A native ad seen as a mediation adapter's native ad (HRNNativeAd::asMediatedNativeAd): what
// it answers are the ad's own assets, and it has no delegate of its own (the ad records its
// impression and clicks itself). The getters of the two interfaces share names but not types,
// so the ad answers the mediated interfaces through this small object it owns rather than
// through its own getters.
class HRNNativeAdMediatedFacet : public virtual HRNMediatedNativeAd {
  public:
    explicit HRNNativeAdMediatedFacet(HRNNativeAd& ad) : ad_(ad) {}
    HRNNativeAdMediatedFacet(const HRNNativeAdMediatedFacet&) = delete;
    HRNNativeAdMediatedFacet& operator=(const HRNNativeAdMediatedFacet&) = delete;

    HRNNativeAd& nativeAd() const { return ad_; }
    std::shared_ptr<HRNMediatedNativeAdDelegate> mediatedNativeAdDelegate() override {
        return nullptr;
    }
    std::optional<platform::Dictionary> extraAssets() override;

  private:
    HRNNativeAd& ad_;
};

// A native ad class as the loader and the configuration tables know it.
struct HRNNativeAdClass {
    std::string name;
    // The loader delegate protocol an application must adopt to receive this kind.
    std::string requiredDelegateProtocol;
    std::function<std::shared_ptr<HRNNativeAd>(const platform::Dictionary& adObject,
                                               const HRNAdLoaderOptionsMap& options)>
        initWithDictionaryOptions;
    // Empty for a kind that mediation does not return.
    std::function<std::shared_ptr<HRNNativeAd>(
        const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
        const HRNAdLoaderOptionsMap& options)>
        initWithMediatedNativeAdOptions;
};

class HRNNativeAd : public HRNSlotAdEventDelegate,
                    public HRNNativeAdViewPolicyDelegate,
                    public std::enable_shared_from_this<HRNNativeAd> {
  public:
    using AssetLoadCompletionHandler = std::function<void(const std::optional<platform::Error>&)>;

    // ---- Class operations ----
    // A copy of the first element of "ads" when it is a dictionary.
    static std::optional<platform::Dictionary> firstAdObjectInAdConfigurationDictionary(
        const platform::Dictionary& configuration);
    // The class of the first ad object's "type" and "template_id" (a number, or a text read as
    // an integer); null when either is missing or unknown.
    static const HRNNativeAdClass* classFromAdConfigurationDictionary(
        const platform::Dictionary& configuration);
    // Format "native" with template 1 content, 2 app install, 3 custom template; a miss is the
    // internal error 3 "Invalid ad format: \"FORMAT\", NUMBER." when asked.
    static const HRNNativeAdClass* HRNNativeAdClassForAdFormat(const std::string& format,
                                                               int64_t templateNumber,
                                                               platform::Error* error = nullptr);
    // App install for an adapter object of that kind, else content for one of that kind.
    static const HRNNativeAdClass* classFromMediatedNativeAd(
        const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd);
    // The support page: the setting "native_ad_support_url" when it makes a URL, else the ad
    // server's "/hads/static/mad/sdk/native/native_ads.html".
    static platform::net::URL supportHTMLURL();

    // The native ad behind an adapter's object that is one of ours (asMediatedNativeAd), else
    // null.
    static std::shared_ptr<HRNNativeAd> nativeAdFromMediatedNativeAd(
        const std::shared_ptr<HRNMediatedNativeAd>& ad);

    ~HRNNativeAd() override;
    virtual const HRNNativeAdClass& nativeAdClass() const = 0;

    // The ad as an adapter hands it to the mediation side: an app-install or content ad answers
    // its kind's mediated interface. It shares the ad's lifetime.
    std::shared_ptr<HRNMediatedNativeAd> asMediatedNativeAd();

    // ---- Kind-specific answers (the kinds override them) ----
    virtual bool hasValidConfigurationForRequestParameters(
        const std::optional<platform::Dictionary>& /*parameters*/) {
        return true;
    }
    virtual std::string clickActionTemplateID() const { return ""; }
    virtual std::optional<std::set<std::string>> requiredAssets() const { return std::nullopt; }

    // ---- Clicks and impressions ----
    // A click on `view` (null for none) under the asset's name, with the tap's environment
    // (sent with the click to the support page).
    void performClickOnViewAssetNameEnvironment(
        const std::shared_ptr<platform::ui::View>& view,
        const std::optional<std::string>& assetName,
        const std::optional<platform::Dictionary>& environment);
    // Once per ad.
    void recordImpression();
    bool hasRecordedImpression() const { return hasRecordedImpression_; }

    // ---- Asset loading ----
    // Registers the handler; the kinds then start their loads when shouldLoadAssets answers
    // true (only on the first call).
    virtual void loadAssetsWithCompletionHandler(AssetLoadCompletionHandler completion);
    bool shouldLoadAssets();
    void addAssetWithNameToRequestedAssets(const std::string& name);
    void finishedLoadingAssetWithName(const std::optional<std::string>& name);
    void failedToLoadAssetWithName(const std::optional<std::string>& name);
    void notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded();
    void callAndClearAssetLoadCompletionHandlersWithError(
        const std::optional<platform::Error>& error);

    // ---- Properties ----
    std::shared_ptr<HRNNativeAdDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HRNNativeAdDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<platform::ui::ViewController> rootViewController() const {
        return rootViewController_.lock();
    }
    void setRootViewController(const std::shared_ptr<platform::ui::ViewController>& controller);
    const std::optional<platform::Dictionary>& extraAssets() const { return extraAssets_; }
    void setExtraAssets(std::optional<platform::Dictionary> assets) {
        extraAssets_ = std::move(assets);
    }
    const std::string& adNetworkClassName() const { return adNetworkClassName_; }
    void setAdNetworkClassName(std::string name) { adNetworkClassName_ = std::move(name); }
    const std::optional<std::string>& adUnitID() const { return adUnitID_; }
    void setAdUnitID(std::optional<std::string> adUnitID) { adUnitID_ = std::move(adUnitID); }
    const std::optional<platform::Dictionary>& adConfiguration() const { return adConfiguration_; }
    const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd() const {
        return mediatedNativeAd_;
    }
    void setMediatedNativeAd(std::shared_ptr<HRNMClass::HRNMediatedNativeAd> mediatedNativeAd);
    const std::shared_ptr<HRNSlot>& slot() const { return slot_; }
    virtual void setSlot(const std::shared_ptr<HRNSlot>& slot);
    const std::set<std::string>& impressionTrackingURLs() const { return impressionTrackingURLs_; }
    const std::set<std::string>& thirdPartyClickTrackingURLs() const {
        return thirdPartyClickTrackingURLs_;
    }
    const std::optional<std::string>& heronClickTrackingURLString() const {
        return heronClickTrackingURLString_;
    }
    const platform::Array& clickActions() const { return clickActions_; }
    const std::set<std::string>& requestedAssets() const { return requestedAssets_; }
    const std::set<std::string>& completedAssets() const { return completedAssets_; }

    // ---- HRNSlotAdEventDelegate: the application's delegate hears them on the main thread ----
    void slotWillPresentScreen(HRNSlot& slot) override;
    void slotWillDismissScreen(HRNSlot& slot) override;
    void slotDidDismissScreen(HRNSlot& slot) override;
    void slotWillLeaveApplication(HRNSlot& slot) override;

    // ---- HRNNativeAdViewPolicyDelegate: reported to the mediated ad ----
    void nativeAdViewPolicyDidBeginTrackingView(
        HRNNativeAdViewPolicy* policy,
        const std::shared_ptr<platform::ui::View>& view) override;
    void nativeAdViewPolicyDidUnloadNativeAdFromView(
        HRNNativeAdViewPolicy* policy,
        const std::shared_ptr<HRNNativeAd>& ad,
        const std::shared_ptr<platform::ui::View>& view) override;

    // The mediated ad's notifications (impression and click counted by the network, screens
    // presented and the application left), observed with the adapter's object as sender.
    void observeNotificationsFromMediatedNativeAd();
    void stopObservingMediatedNativeAd();

    static constexpr const char* kMediatedNativeAdDidRecordImpressionNotification =
        "HRNMediatedNativeAdDidRecordImpressionNotification";
    static constexpr const char* kMediatedNativeAdDidRecordClickNotification =
        "HRNMediatedNativeAdDidRecordClickNotification";
    static constexpr const char* kMediatedNativeAdWillPresentScreenNotification =
        "HRNMediatedNativeAdWillPresentScreenNotification";
    static constexpr const char* kMediatedNativeAdWillDismissScreenNotification =
        "HRNMediatedNativeAdWillDismissScreenNotification";
    static constexpr const char* kMediatedNativeAdDidDismissScreenNotification =
        "HRNMediatedNativeAdDidDismissScreenNotification";
    static constexpr const char* kMediatedNativeAdWillLeaveApplicationNotification =
        "HRNMediatedNativeAdWillLeaveApplicationNotification";

  protected:
    // The SDK's own ad, from its ad object dictionary.
    HRNNativeAd(const platform::Dictionary& adObject, const HRNAdLoaderOptionsMap& options);
    // An adapter's ad; observe its notifications once made
    // (observeNotificationsFromMediatedNativeAd).
    HRNNativeAd(const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
                const HRNAdLoaderOptionsMap& options);
    // The text under `key`, when it is one.
    static std::optional<std::string> textForKey(const platform::Dictionary& dictionary,
                                                 const char* key);
    // Runs the script in the slot's ad view on the main thread.
    void evaluateInSupportPage(const std::string& script);
    // The kinds that mediation knows answer their own interface.
    virtual HRNMediatedNativeAd& mediatedFacet() { return mediatedFacet_; }

    HRNAdLoaderOptionsMap options_;

  private:
    void tellDelegate(void (HRNNativeAdDelegate::*operation)(HRNNativeAd&));

    bool hasRecordedImpression_ = false;
    std::set<std::string> impressionTrackingURLs_;
    std::set<std::string> thirdPartyClickTrackingURLs_;
    std::optional<std::string> heronClickTrackingURLString_;
    platform::Array clickActions_;
    std::set<std::string> requestedAssets_;
    std::set<std::string> completedAssets_;
    bool failedToLoadARequiredAsset_ = false;
    // Touched only on lockQueue_.
    struct Locked {
        bool assetLoadingStarted = false;
        std::vector<AssetLoadCompletionHandler> handlers;
    };
    std::shared_ptr<Locked> locked_ = std::make_shared<Locked>();
    std::shared_ptr<platform::Queue> lockQueue_;
    std::weak_ptr<HRNNativeAdDelegate> delegate_;
    std::weak_ptr<platform::ui::ViewController> rootViewController_;
    std::optional<platform::Dictionary> extraAssets_;
    std::string adNetworkClassName_;
    std::optional<std::string> adUnitID_;
    std::optional<platform::Dictionary> adConfiguration_;
    std::shared_ptr<HRNMClass::HRNMediatedNativeAd> mediatedNativeAd_;
    std::shared_ptr<HRNSlot> slot_;
    std::vector<platform::NotificationCenter::Token> mediatedObservations_;
    HRNNativeAdMediatedFacet mediatedFacet_{*this};
};
