#pragma once
// HRNAdLoader: how an application asks for native ads. Made with an ad unit, a root view
// controller, the ad types it accepts ("1" content, "2" app install, "3" custom template) and
// its option objects; its delegate must adopt the loader delegate protocol of every type asked
// for. A load runs through the loader's own slot: the request declares the accepted formats, the
// ad server's native answer is preprocessed by the support page (HRNAdPreprocessor), the ad of
// the configured kind is made and loads its assets, and the delegate receives it. A native ad
// that a mediation adapter returns comes back through processMediatedNativeAdWithCompletionHandler
// and is delivered the same way. Every failure reaches the delegate once, as an error.
//
// Threading: public calls and delegate calls on the main thread; only the request parameters of
// the current load are kept on the loader's serial queue HRNQueueLabel("adloader").

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "ads/formats/HRNAd.h"
#include "ads/formats/native/HRNAdLoaderOptions.h"
#include "ads/formats/native/HRNNativeAd.h"
#include "ads/pipeline/slot/HRNSlot.h"

class HRNAdLoader;
class HRNAdPreprocessor;
class HRNNativeAppInstallAd;
class HRNNativeContentAd;
class HRNNativeCustomTemplateAd;
class HRNRequest;

class HRNAdLoaderDelegate {
  public:
    virtual ~HRNAdLoaderDelegate() = default;
    virtual void adLoaderDidFailToReceiveAdWithError(HRNAdLoader& /*loader*/,
                                                     const platform::Error& /*error*/) {}
};

class HRNNativeContentAdLoaderDelegate : public virtual HRNAdLoaderDelegate {
  public:
    virtual void adLoaderDidReceiveNativeContentAd(
        HRNAdLoader& /*loader*/,
        const std::shared_ptr<HRNNativeContentAd>& /*ad*/) {}
};

class HRNNativeAppInstallAdLoaderDelegate : public virtual HRNAdLoaderDelegate {
  public:
    virtual void adLoaderDidReceiveNativeAppInstallAd(
        HRNAdLoader& /*loader*/,
        const std::shared_ptr<HRNNativeAppInstallAd>& /*ad*/) {}
};

class HRNNativeCustomTemplateAdLoaderDelegate : public virtual HRNAdLoaderDelegate {
  public:
    virtual void adLoaderDidReceiveNativeCustomTemplateAd(
        HRNAdLoader& /*loader*/,
        const std::shared_ptr<HRNNativeCustomTemplateAd>& /*ad*/) {}
    // The template IDs the application accepts: texts, or numbers (sent as their decimal
    // text); std::nullopt when it does not answer.
    virtual std::optional<platform::Array> nativeCustomTemplateIDsForAdLoader(
        HRNAdLoader& /*loader*/) {
        return std::nullopt;
    }
};

// The ad types and options of a loader.
class HRNAdLoaderConfiguration {
  public:
    // Null for an empty list or one with an unknown type. Objects among the options that are
    // no loader options are logged and skipped, as is a second option of a class.
    static std::shared_ptr<HRNAdLoaderConfiguration> initWithAdTypesOptions(
        const std::vector<std::string>& adTypes,
        const std::vector<std::shared_ptr<platform::runtime::Object>>& options);

    const std::vector<const HRNNativeAdClass*>& adTypeClasses() const { return adTypeClasses_; }
    const std::set<std::string>& adTypes() const { return adTypes_; }
    const HRNAdLoaderOptionsMap& options() const { return options_; }
    bool hasAdTypeClass(const HRNNativeAdClass* cls) const;

  private:
    std::vector<const HRNNativeAdClass*> adTypeClasses_;
    std::set<std::string> adTypes_;
    HRNAdLoaderOptionsMap options_;
};

// The options of an ad: a copy of the first option of each class, std::nullopt for none.
HRNAdLoaderOptionsMap HRNAdConfigurationOptions(
    const std::vector<std::shared_ptr<platform::runtime::Object>>& options);

// The native ad class of an ad type; an unknown type is the error 12 "Invalid ad format
// requested: \"TYPE\"." when asked.
const HRNNativeAdClass* HRNAdLoaderClassForAdType(const std::string& adType,
                                                  platform::Error* error = nullptr);

// Whether the delegate adopts the class's required delegate protocol; otherwise, when asked,
// the internal error 3 naming the protocol and the delegate's class.
bool HRNCheckDelegateProtocol(const std::shared_ptr<HRNAdLoaderDelegate>& delegate,
                              const HRNNativeAdClass& cls,
                              platform::Error* error = nullptr);

class HRNAdLoader : public HRNSlotDelegate,
                    public HRNSlotAdLoadDelegate,
                    public HRNSlotAdResponseDelegate,
                    public HRNAdMediationDelegate,
                    public std::enable_shared_from_this<HRNAdLoader> {
  public:
    static std::shared_ptr<HRNAdLoader> create(
        const std::string& adUnitID,
        const std::shared_ptr<platform::ui::ViewController>& rootViewController,
        const std::vector<std::string>& adTypes,
        const std::vector<std::shared_ptr<platform::runtime::Object>>& options);
    ~HRNAdLoader() override;

    // The same delegate again does nothing, null clears it; a delegate that does not adopt
    // every requested type's protocol is refused (logged) and the previous one stays.
    void setDelegate(const std::shared_ptr<HRNAdLoaderDelegate>& delegate);
    std::shared_ptr<HRNAdLoaderDelegate> delegate() const { return delegate_.lock(); }
    void loadRequest(const std::shared_ptr<HRNRequest>& request);

    // A native ad an adapter returned; `completion` hears whether it was taken (on the main
    // queue), then the delegate receives it.
    void processMediatedNativeAdWithCompletionHandler(
        const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
        std::function<void(const std::optional<platform::Error>&)> completion);

    const std::string& adUnitID() const { return adUnitID_; }
    std::shared_ptr<platform::ui::ViewController> rootViewController() override {
        return rootViewController_.lock();
    }
    const std::shared_ptr<HRNAdLoaderConfiguration>& adLoaderConfiguration() const {
        return adLoaderConfiguration_;
    }
    void setAdLoaderConfiguration(std::shared_ptr<HRNAdLoaderConfiguration> configuration) {
        adLoaderConfiguration_ = std::move(configuration);
    }
    const std::shared_ptr<HRNSlot>& slot() const { return slot_; }
    const std::vector<std::shared_ptr<HRNAdPreprocessor>>& adPreprocessors() const {
        return adPreprocessors_;
    }
    const std::vector<std::shared_ptr<HRNNativeAd>>& nativeAds() const { return nativeAds_; }
    // The request parameters each class contributed to the current load, by class name.
    std::map<std::string, platform::Dictionary> adClassRequestParameters() const;
    // What a class adds to this loader's request; std::nullopt for nothing.
    std::optional<platform::Dictionary> requestParametersForClass(const HRNNativeAdClass& cls);

    // HRNSlotDelegate: the slot's frame and bounds are its ad type's size (320 x 50).
    std::optional<platform::ui::Rect> frame() override;
    std::optional<platform::ui::Rect> bounds() override;
    // HRNSlotAdLoadDelegate
    void slotFinishedLoadingAdContent(HRNSlot& slot) override;
    void slotDidFailToLoadAdContentWithError(HRNSlot& slot, const platform::Error& error) override;
    // HRNSlotAdResponseDelegate: the loader takes every answer itself.
    bool slotShouldProcessAdResponseError(HRNSlot& slot,
                                          const std::shared_ptr<HRNAd>& ad,
                                          std::optional<platform::Error>* error) override;
    bool slotShouldProcessMediatedAdResponseError(HRNSlot& slot,
                                                  const std::shared_ptr<HRNAd>& ad,
                                                  std::optional<platform::Error>* error) override;
    // HRNAdMediationDelegate (HRNAdLoader+Mediation.cpp)
    std::string connectorClassForAd(const std::shared_ptr<HRNAd>& ad) override;
    std::shared_ptr<HRNAdLoaderConfiguration> adLoaderConfigurationForAd(
        const std::shared_ptr<HRNAd>&) override {
        return adLoaderConfiguration_;
    }
    bool adProcessMediatedAdWithCompletionHandler(
        const std::shared_ptr<HRNAd>& ad,
        const std::shared_ptr<HRNMediatedAd>& mediatedAd,
        std::function<void(const std::optional<platform::Error>&)> completion) override;

    // An object's class name, as messages name it.
    static std::string classNameOf(const std::type_info& type);

  private:
    HRNAdLoader() = default;
    void preprocessorDidComplete(const std::shared_ptr<HRNAdPreprocessor>& preprocessor,
                                 const std::optional<platform::Dictionary>& configuration,
                                 const std::shared_ptr<HRNSlot>& slot);
    void loadAssetsForNativeAd(const std::shared_ptr<HRNNativeAd>& ad);
    void nativeAdDidFinishLoadingAssets(const std::shared_ptr<HRNNativeAd>& ad);
    void adLoaderDidReceiveAd(const std::shared_ptr<HRNNativeAd>& ad);
    void removeNativeAd(const std::shared_ptr<HRNNativeAd>& ad);
    void reportFailure(const std::optional<platform::Error>& error);

    std::shared_ptr<HRNSlot> slot_;
    std::shared_ptr<platform::Queue> lockQueue_;
    // Touched only on lockQueue_.
    struct Locked {
        std::map<std::string, platform::Dictionary> adClassRequestParameters;
    };
    std::shared_ptr<Locked> locked_ = std::make_shared<Locked>();
    std::weak_ptr<HRNAdLoaderDelegate> delegate_;
    std::string adUnitID_;
    std::shared_ptr<HRNAdLoaderConfiguration> adLoaderConfiguration_;
    std::weak_ptr<platform::ui::ViewController> rootViewController_;
    std::vector<std::shared_ptr<HRNAdPreprocessor>> adPreprocessors_;
    std::vector<std::shared_ptr<HRNNativeAd>> nativeAds_;
};
