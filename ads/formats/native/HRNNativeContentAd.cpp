/*
 * Builds content ads from a configuration dictionary or an adapter's object, returning null when
 * the source is unusable. It follows the same two paths as the app install ad but requires a
 * headline and body rather than an icon. Image and attribution handling is left to the base class.
 */
#include "ads/formats/native/HRNNativeContentAd.h"

#include "ads/mediation/HRNMediatedNativeAd.h"

const HRNNativeAdClass& HRNNativeContentAd::adClass() {
    // Created on the first call and never deleted, so the returned reference stays valid.
    static const HRNNativeAdClass* cls =
        makeAdClass<HRNNativeContentAd>("HRNNativeContentAd", "HRNNativeContentAdLoaderDelegate");
    return *cls;
}

std::shared_ptr<HRNNativeContentAd> HRNNativeContentAd::initWithDictionaryOptions(
    const platform::Dictionary& adObject,
    const HRNAdLoaderOptionsMap& options) {
    auto ad = std::shared_ptr<HRNNativeContentAd>(new HRNNativeContentAd(adObject, options));
    ad->headline_ = textForKey(adObject, "headline");
    ad->body_ = textForKey(adObject, "body");
    // Checked before the optional fields, so a rejected object never has its logo or images read.
    if (!ad->headline_ || !ad->body_) return nullptr;
    ad->callToAction_ = textForKey(adObject, "call_to_action");
    ad->advertiser_ = textForKey(adObject, "advertiser");
    // The logo is optional: without this key logo_ stays null, and the base class then skips the
    // primary image load.
    if (auto logo = adObject.find("secondary_image"); logo != adObject.end())
        ad->logo_ = HRNNativeAdImage::initWithDictionary(logo->second);
    ad->readImagesAndAttribution(adObject);
    return ad;
}

std::shared_ptr<HRNNativeContentAd> HRNNativeContentAd::initWithMediatedNativeAdOptions(
    const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
    const HRNAdLoaderOptionsMap& options) {
    auto source =
        mediatedNativeAd
            ? std::dynamic_pointer_cast<HRNMediatedNativeContentAd>(mediatedNativeAd->ad())
            : nullptr;
    // Covers a null wrapper as well as an object of another kind.
    if (!source) return nullptr;
    auto ad =
        std::shared_ptr<HRNNativeContentAd>(new HRNNativeContentAd(mediatedNativeAd, options));
    ad->headline_ = source->headline();
    ad->body_ = source->body();
    ad->callToAction_ = source->callToAction();
    ad->advertiser_ = source->advertiser();
    ad->logo_ = source->logo();
    // The adapter's images skip the download path. The attribution isn't read here, so it stays
    // null unless setAttribution() is called.
    ad->setReadyImages(source->images());
    ad->observeNotificationsFromMediatedNativeAd();
    return ad;
}

// The logo is left out although it loads under its own name.
std::optional<std::set<std::string>> HRNNativeContentAd::requiredAssets() const {
    std::set<std::string> names{"headline", "body"};
    if (attribution()) names.insert("attribution");
    return names;
}
