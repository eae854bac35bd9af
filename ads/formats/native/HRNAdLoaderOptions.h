#pragma once
// The option objects an application hands to the native ad loader, and what each native ad
// keeps of them: at most one object per option class, copied, looked up by class name.
//
// Plain value objects: made and read on the main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/Runtime.h"

class HRNCorrelator;

class HRNAdLoaderOptions : public platform::runtime::Object {
  public:
    std::string className() const override { return "HRNAdLoaderOptions"; }
    // A fresh object of the receiver's own class with the same settings.
    virtual std::shared_ptr<HRNAdLoaderOptions> copy() const {
        return std::make_shared<HRNAdLoaderOptions>();
    }
    // What the option adds to a request; std::nullopt for none.
    virtual std::optional<platform::Dictionary> requestParameters() const { return std::nullopt; }
};

class HRNNativeAdImageAdLoaderOptions : public HRNAdLoaderOptions {
  public:
    std::string className() const override { return "HRNNativeAdImageAdLoaderOptions"; }
    std::shared_ptr<HRNAdLoaderOptions> copy() const override {
        return std::make_shared<HRNNativeAdImageAdLoaderOptions>(*this);
    }
    // {"native_image_orientation": "portrait"} for 1, "landscape" for 2; none otherwise.
    std::optional<platform::Dictionary> requestParameters() const override;

    // Native ads leave their images undownloaded.
    bool disableImageLoading = false;
    // Off: only the first entry of an ad's image list is used.
    bool shouldRequestMultipleImages = false;
    // 1 portrait, 2 landscape, anything else no preference.
    int64_t preferredImageOrientation = 0;
};

class HRNCorrelatorAdLoaderOptions : public HRNAdLoaderOptions {
  public:
    std::string className() const override { return "HRNCorrelatorAdLoaderOptions"; }
    // A copy shares the same correlator.
    std::shared_ptr<HRNAdLoaderOptions> copy() const override {
        return std::make_shared<HRNCorrelatorAdLoaderOptions>(*this);
    }

    std::shared_ptr<HRNCorrelator> correlator;
};

// Option objects by their class name.
using HRNAdLoaderOptionsByClass = std::map<std::string, std::shared_ptr<HRNAdLoaderOptions>>;

// The option of class T in `options`, or null.
template <typename T>
std::shared_ptr<T> HRNAdLoaderOption(const std::optional<HRNAdLoaderOptionsByClass>& options) {
    if (!options) return nullptr;
    for (const auto& [name, option] : *options)
        if (auto typed = std::dynamic_pointer_cast<T>(option)) return typed;
    return nullptr;
}
