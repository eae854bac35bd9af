/*
 * Builds a native ad from the server's dictionary and keeps its named texts and images. Parsing
 * fills the text map and sorts images into required and optional ones;
 * loadAssetsWithCompletionHandler then moves images into the map that imageForKey reads, either
 * after each has loaded or at once when image loading is disabled. A name must be in
 * availableAssetKeys_ before a click on it is accepted. A click with its own handler is parked
 * under the serial queue until the notification from the slot's ad view releases it, so setSlot
 * has to have run with an ad view for that answer to arrive.
 */
#include "ads/formats/native/HRNNativeCustomTemplateAd.h"

#include <algorithm>
#include <cstdio>

#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/rendering/views/HRNAdView.h"

namespace {

// A number's text as its description gives it: integers without a fraction.
std::string numberText(const platform::Value& value) {
    // Integers skip the floating-point path, so 10063170 becomes "10063170" and can equal a
    // requested ID digit for digit.
    if (value.isInteger() || value.isBool()) return std::to_string(value.asInteger());
    const double number = value.asReal();
    char text[64];
    // Seventeen significant digits are enough to tell any two doubles apart: 2.5 gives "2.5",
    // while 0.1 gives "0.10000000000000001". The longest result is well under 64 characters.
    std::snprintf(text, sizeof text, "%.17g", number);
    return text;
}

// Changes ASCII letters alone, so the result doesn't depend on the locale and the bytes of
// multi-byte UTF-8 characters stay as they are.
std::string lowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

const HRNNativeAdClass& HRNNativeCustomTemplateAd::adClass() {
    // Allocated once and never destroyed, so the returned reference stays valid even while other
    // statics are torn down at exit.
    static const auto* cls = new HRNNativeAdClass{
        "HRNNativeCustomTemplateAd", "HRNNativeCustomTemplateAdLoaderDelegate",
        [](const platform::Dictionary& adObject,
           const HRNAdLoaderOptionsMap& options) -> std::shared_ptr<HRNNativeAd> {
            return initWithDictionaryOptions(adObject, options);
        },
        nullptr};
    return *cls;
}

HRNNativeCustomTemplateAd::HRNNativeCustomTemplateAd(const platform::Dictionary& adObject,
                                                     const HRNAdLoaderOptionsMap& options)
    : HRNNativeAd(adObject, options),
      lockQueue_(platform::Queue::serial(HRNQueueLabel("custom-template"))) {
    // Without this option in the map, disableImageLoading_ keeps its default of false and images
    // are loaded.
    if (auto option = HRNAdLoaderOption<HRNNativeAdImageAdLoaderOptions>(options))
        disableImageLoading_ = option->disableImageLoading;
}

HRNNativeCustomTemplateAd::~HRNNativeCustomTemplateAd() {
    // A token of 0 means that nothing is observed.
    if (customClickObservation_)
        platform::NotificationCenter::defaultCenter().removeObserver(customClickObservation_);
}

// Rejects the whole ad only for a missing or unusable template ID. Bad entries in "custom_assets"
// are skipped one at a time, and an absent list still gives an ad, just one without assets.
std::shared_ptr<HRNNativeCustomTemplateAd> HRNNativeCustomTemplateAd::initWithDictionaryOptions(
    const platform::Dictionary& adObject,
    const HRNAdLoaderOptionsMap& options) {
    auto identifier = adObject.find("custom_template_id");
    if (identifier == adObject.end()) return nullptr;
    std::string templateID;
    if (identifier->second.string()) {
        templateID = *identifier->second.string();
    } else if (identifier->second.isNumber()) {
        templateID = numberText(identifier->second);
    } else {
        return nullptr;
    }
    // The constructor is private, which rules out make_shared here.
    auto ad = std::shared_ptr<HRNNativeCustomTemplateAd>(
        new HRNNativeCustomTemplateAd(adObject, options));
    ad->templateID_ = std::move(templateID);
    auto assets = adObject.find("custom_assets");
    if (assets == adObject.end() || !assets->second.array()) return ad;
    for (const platform::Value& entry : *assets->second.array()) {
        const platform::Value* name = entry.find("name");
        const platform::Value* type = entry.find("type");
        // Both fields must be non-empty strings; an entry that fails this is dropped and the loop
        // goes on.
        if (!name || !type || !name->string() || !type->string() || name->string()->empty() ||
            type->string()->empty())
            continue;
        if (*type->string() == "string") {
            if (const platform::Value* value = entry.find("string_value"); value && value->string())
                ad->stringAssets_[*name->string()] = *value->string();
            ad->availableAssetKeys_.insert(*name->string());
        } else if (*type->string() == "image") {
            // Unlike a text's name, an image's name isn't made available here: setImageForKey does
            // that once the image may be handed out.
            const platform::Value* value = entry.find("image_value");
            auto image = value ? HRNNativeAdImage::initWithDictionary(*value) : nullptr;
            if (!image) continue;
            (image->required() ? ad->requiredImages_ : ad->optionalImages_)[*name->string()] =
                image;
        }
    }
    return ad;
}

std::optional<std::set<std::string>> HRNNativeCustomTemplateAd::requiredAssets() const {
    std::set<std::string> names;
    for (const auto& [name, image] : requiredImages_)
        names.insert(name);
    return names;
}

// Compares IDs as text, so an entry of the request's list that isn't a string never matches, even
// if its digits are the same.
bool HRNNativeCustomTemplateAd::hasValidConfigurationForRequestParameters(
    const std::optional<platform::Dictionary>& parameters) {
    if (!HRNNativeAd::hasValidConfigurationForRequestParameters(parameters) || !parameters)
        return false;
    auto identifiers = parameters->find("custom_template_ids");
    if (identifiers == parameters->end() || !identifiers->second.array()) return false;
    for (const platform::Value& identifier : *identifiers->second.array())
        if (identifier.string() && *identifier.string() == templateID_) return true;
    return false;
}

// May be called again with another slot or with null. The old observation goes first, so that one
// ad never answers for two ad views.
void HRNNativeCustomTemplateAd::setSlot(const std::shared_ptr<HRNSlot>& slot) {
    if (customClickObservation_)
        platform::NotificationCenter::defaultCenter().removeObserver(customClickObservation_);
    customClickObservation_ = 0;
    HRNNativeAd::setSlot(slot);
    if (!slot || !slot->adView()) return;
    // The observer holds the ad weakly; a strong pointer would let the registration keep the ad
    // alive, and the destructor that removes it would not run.
    std::weak_ptr<HRNNativeAd> weak = weak_from_this();
    customClickObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        "nativeAdCustomClick", slot->adView().get(), [weak](const platform::Notification&) {
            if (auto ad = std::static_pointer_cast<HRNNativeCustomTemplateAd>(weak.lock()))
                ad->handleNativeAdCustomClick();
        });
}

std::vector<std::string> HRNNativeCustomTemplateAd::availableAssetKeys() const {
    std::vector<std::string> keys(availableAssetKeys_.begin(), availableAssetKeys_.end());
    // The set yields byte order, and the stable sort keeps that order between names that differ
    // only in case: "B", "a", "A" come out as "A", "a", "B".
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return lowercased(a) < lowercased(b);
    });
    return keys;
}

std::optional<std::string> HRNNativeCustomTemplateAd::stringForKey(const std::string& key) const {
    auto found = stringAssets_.find(key);
    if (found == stringAssets_.end()) return std::nullopt;
    return found->second;
}

std::shared_ptr<HRNNativeAdImage> HRNNativeCustomTemplateAd::imageForKey(
    const std::string& key) const {
    auto found = imageAssets_.find(key);
    return found == imageAssets_.end() ? nullptr : found->second;
}

// Replaces an earlier image of the same name. It also makes the name available, which is what lets
// a click on the image pass.
void HRNNativeCustomTemplateAd::setImageForKey(const std::shared_ptr<HRNNativeAdImage>& image,
                                               const std::string& key) {
    if (!image) return;
    imageAssets_[key] = image;
    availableAssetKeys_.insert(key);
}

std::string HRNNativeCustomTemplateAd::description() const {
    std::string keys;
    for (const auto& key : availableAssetKeys()) {
        if (!keys.empty()) keys += ", ";
        keys += key;
    }
    // The fixed text takes 50 characters, which leaves room for a 64-bit address; the keys are
    // appended as a string and so have no length limit.
    char head[80];
    std::snprintf(head, sizeof head, "<HRNNativeCustomTemplateAd: %p, availableAssetKeys:[",
                  static_cast<const void*>(this));
    return head + keys + "]>";
}

void HRNNativeCustomTemplateAd::loadAssetsWithCompletionHandler(
    AssetLoadCompletionHandler completion) {
    HRNNativeAd::loadAssetsWithCompletionHandler(std::move(completion));
    if (!shouldLoadAssets()) return;
    // The images are published unloaded and none is registered as a requested asset, so there is
    // no load to wait for.
    if (disableImageLoading_) {
        for (const auto& [name, image] : optionalImages_)
            setImageForKey(image, name);
        for (const auto& [name, image] : requiredImages_)
            setImageForKey(image, name);
        return;
    }
    for (const auto& [name, image] : optionalImages_)
        loadImageAssetWithName(name, image);
    for (const auto& [name, image] : requiredImages_)
        loadImageAssetWithName(name, image);
}

void HRNNativeCustomTemplateAd::loadImageAssetWithName(
    const std::string& name,
    const std::shared_ptr<HRNNativeAdImage>& image) {
    // Registered before the load starts, so that a completion which runs at once finds the name
    // already requested.
    addAssetWithNameToRequestedAssets(name);
    auto self = std::static_pointer_cast<HRNNativeCustomTemplateAd>(shared_from_this());
    image->loadImageWithCompletionHandler(
        [self, image, name](const std::optional<platform::Error>& error) {
            if (error) {
                self->failedToLoadAssetWithName(name);
                return;
            }
            // Stored before the load is reported finished, so whoever reacts to that report can
            // already read the image.
            self->setImageForKey(image, name);
            self->finishedLoadingAssetWithName(name);
        });
}

void HRNNativeCustomTemplateAd::performClickOnAssetWithKeyCustomClickHandler(
    const std::string& key,
    std::function<void()> customClickHandler) {
    if (!availableAssetKeys_.count(key)) {
        HRNLogger::sharedInstance()->logPublicMessage(
            "Asset is unavailable. Cannot perform click on \"" + key + "\".");
        return;
    }
    if (!customClickHandler) {
        performClickOnViewAssetNameEnvironment(nullptr, key, std::nullopt);
        return;
    }
    bool taken = false;
    // Test and store happen in one block on the serial queue, so two clicks can't both find the
    // place empty. The block captures locals by reference, which works because sync returns after
    // it has run.
    lockQueue_->sync([&] {
        if (pendingClick_->handler) return;
        pendingClick_->handler = std::move(customClickHandler);
        taken = true;
    });
    if (!taken) {
        HRNLogger::sharedInstance()->logPublicMessage(
            "Still processing prior click event. This click event will be ignored.");
        return;
    }
    performClickOnViewAssetNameEnvironment(
        nullptr, key, platform::Dictionary{{"has_custom_click_handler", true}});
}

void HRNNativeCustomTemplateAd::handleNativeAdCustomClick() {
    std::function<void()> handler;
    // The swap empties the place in the same step, so a repeated notification finds no handler,
    // and the handler itself may start a new click.
    lockQueue_->sync([&] { handler.swap(pendingClick_->handler); });
    if (handler) platform::Queue::main()->async(handler);
}
