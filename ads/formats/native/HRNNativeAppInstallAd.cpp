/*
 * Builds app install ads from two sources, a configuration dictionary or an adapter's object, and
 * returns null when the source can't give a valid one. Both factories fill the same fields, so the
 * getters don't depend on the origin. Images take separate paths: configured ones wait for the
 * base class to load them, while an adapter's are ready at once.
 */
#include "ads/formats/native/HRNNativeAppInstallAd.h"

#include "ads/mediation/HRNMediatedNativeAd.h"

const HRNNativeAdClass& HRNNativeAppInstallAd::adClass() {
    static const HRNNativeAdClass* cls = makeAdClass<HRNNativeAppInstallAd>(
        "HRNNativeAppInstallAd", "HRNNativeAppInstallAdLoaderDelegate");
    return *cls;
}

std::shared_ptr<HRNNativeAppInstallAd> HRNNativeAppInstallAd::initWithDictionaryOptions(
    const platform::Dictionary& adObject,
    const HRNAdLoaderOptionsMap& options) {
    auto ad = std::shared_ptr<HRNNativeAppInstallAd>(new HRNNativeAppInstallAd(adObject, options));
    ad->headline_ = textForKey(adObject, "headline");
    ad->callToAction_ = textForKey(adObject, "call_to_action");
    if (auto icon = adObject.find("app_icon"); icon != adObject.end())
        ad->icon_ = HRNNativeAdImage::initWithDictionary(icon->second);
    // An icon entry that gives no image fails here just like a missing one. The check comes before
    // the optional fields, so a rejected object never has its image list or attribution read.
    if (!ad->headline_ || !ad->callToAction_ || !ad->icon_) return nullptr;
    ad->body_ = textForKey(adObject, "body");
    ad->store_ = textForKey(adObject, "store");
    ad->price_ = textForKey(adObject, "price");
    // A rating that is missing or not a number leaves starRating_ at 0.
    if (auto rating = adObject.find("rating");
        rating != adObject.end() && rating->second.isNumber())
        ad->starRating_ = rating->second.asReal();
    ad->readImagesAndAttribution(adObject);
    return ad;
}

std::shared_ptr<HRNNativeAppInstallAd> HRNNativeAppInstallAd::initWithMediatedNativeAdOptions(
    const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
    const HRNAdLoaderOptionsMap& options) {
    // A null wrapper, a wrapper with no object and an object of another kind all end as a null
    // source.
    auto source =
        mediatedNativeAd
            ? std::dynamic_pointer_cast<HRNMediatedNativeAppInstallAd>(mediatedNativeAd->ad())
            : nullptr;
    if (!source) return nullptr;
    auto ad = std::shared_ptr<HRNNativeAppInstallAd>(
        new HRNNativeAppInstallAd(mediatedNativeAd, options));
    ad->headline_ = source->headline();
    ad->callToAction_ = source->callToAction();
    ad->body_ = source->body();
    ad->store_ = source->store();
    ad->price_ = source->price();
    // The field has no empty state, so an adapter's ad without a rating reads as 0.
    ad->starRating_ = source->starRating().value_or(0);
    ad->icon_ = source->icon();
    ad->setReadyImages(source->images());
    ad->observeNotificationsFromMediatedNativeAd();
    return ad;
}

// These are asset names, not dictionary keys: "callToAction" here, "call_to_action" in the
// configuration. "icon" and "attribution" match the names under which HRNNativeAssetAd loads them.
std::optional<std::set<std::string>> HRNNativeAppInstallAd::requiredAssets() const {
    std::set<std::string> names{"headline", "callToAction", "icon"};
    if (attribution()) names.insert("attribution");
    return names;
}
