#pragma once
// HRNNativeCustomTemplateAd: a native ad whose assets are named by one of the application's
// own templates: text assets and images (required or optional) under the template's names. The
// application reads them by name, and reports a click on one of them; a click with a handler of
// its own waits for the support page's "nativeAdCustomClick" answer before the handler runs.
//
// Threading: main thread; the pending click handler lives on the ad's serial queue
// HRNQueueLabel("custom-template") and the handler runs on the main queue.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/formats/native/HRNNativeAd.h"
#include "ads/formats/native/HRNNativeAdImage.h"

class HRNNativeCustomTemplateAd : public HRNNativeAd {
  public:
    static const HRNNativeAdClass& adClass();
    // Null when "custom_template_id" is neither a text nor a number.
    static std::shared_ptr<HRNNativeCustomTemplateAd> initWithDictionaryOptions(
        const platform::Dictionary& adObject,
        const HRNAdLoaderOptionsMap& options);
    ~HRNNativeCustomTemplateAd() override;

    const HRNNativeAdClass& nativeAdClass() const override { return adClass(); }
    std::string clickActionTemplateID() const override { return "3"; }
    // The names of the required images.
    std::optional<std::set<std::string>> requiredAssets() const override;
    // The base's answer, and the request's "custom_template_ids" hold this ad's template.
    bool hasValidConfigurationForRequestParameters(
        const std::optional<platform::Dictionary>& parameters) override;
    void setSlot(const std::shared_ptr<HRNSlot>& slot) override;
    void loadAssetsWithCompletionHandler(AssetLoadCompletionHandler completion) override;

    const std::string& templateID() const { return templateID_; }
    // The names that can be shown, sorted without regard to case.
    std::vector<std::string> availableAssetKeys() const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::shared_ptr<HRNNativeAdImage> imageForKey(const std::string& key) const;
    void setImageForKey(const std::shared_ptr<HRNNativeAdImage>& image, const std::string& key);
    // "<HRNNativeCustomTemplateAd: ADDRESS, availableAssetKeys:[A, b, c]>"
    std::string description() const;

    // A click on the asset. Without a handler the support page handles it; with one, the
    // handler waits for the page's "nativeAdCustomClick" (one pending click at a time: a
    // second is logged and dropped).
    void performClickOnAssetWithKeyCustomClickHandler(const std::string& key,
                                                      std::function<void()> customClickHandler);
    void handleNativeAdCustomClick();

    const std::map<std::string, std::shared_ptr<HRNNativeAdImage>>& optionalImages() const {
        return optionalImages_;
    }
    const std::map<std::string, std::shared_ptr<HRNNativeAdImage>>& requiredImages() const {
        return requiredImages_;
    }
    bool disableImageLoading() const { return disableImageLoading_; }

  private:
    HRNNativeCustomTemplateAd(const platform::Dictionary& adObject,
                              const HRNAdLoaderOptionsMap& options);
    void loadImageAssetWithName(const std::string& name,
                                const std::shared_ptr<HRNNativeAdImage>& image);

    std::string templateID_;
    std::map<std::string, std::string> stringAssets_;
    std::map<std::string, std::shared_ptr<HRNNativeAdImage>> optionalImages_;
    std::map<std::string, std::shared_ptr<HRNNativeAdImage>> requiredImages_;
    std::map<std::string, std::shared_ptr<HRNNativeAdImage>> imageAssets_;
    std::set<std::string> availableAssetKeys_;
    // Touched only on lockQueue_.
    struct PendingClick {
        std::function<void()> handler;
    };
    std::shared_ptr<PendingClick> pendingClick_ = std::make_shared<PendingClick>();
    std::shared_ptr<platform::Queue> lockQueue_;
    bool disableImageLoading_ = false;
    platform::NotificationCenter::Token customClickObservation_ = 0;
};
