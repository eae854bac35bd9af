/*
 * Takes a native-ad load from the application's request to its delegate. Each accepted class adds
 * its format parameters to a copy of the request, the slot fetches the answer, a preprocessor
 * turns it into a configuration dictionary, and the ad made from that loads its assets before
 * delivery. Ads from mediation skip the preprocessor and join at the asset step. A class is known
 * by the address of its HRNNativeAdClass object, which decides the request format and the delegate
 * protocol. Asynchronous steps hold the loader weakly, so they do not keep it alive.
 */
#include "ads/formats/native/HRNAdLoader.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "ads/formats/HRNAdSize.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/formats/native/HRNAdPreprocessor.h"
#include "ads/formats/native/HRNNativeAppInstallAd.h"
#include "ads/formats/native/HRNNativeContentAd.h"
#include "ads/formats/native/HRNNativeCustomTemplateAd.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNAdView.h"

namespace {

void log(const std::string& message) {
    HRNLogger::sharedInstance()->logPublicMessage(message);
}

// Whether the whole text reads as a number (leading and trailing blanks allowed).
bool isNumericText(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    std::strtod(begin, &end);
    // strtod leaves end at begin when it finds no number, so empty text fails here. "12 " passes
    // because the blank is skipped below, while "12a" stops at the "a" and fails.
    if (end == begin) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0';
}

}  // namespace

// ---- Ad types, options and the delegate protocols ----

const HRNNativeAdClass* HRNAdLoaderClassForAdType(const std::string& adType,
                                                  platform::Error* error) {
    // Callers compare the returned pointer with adClass() addresses, so it must be the shared
    // object of the class and not a copy.
    if (adType == "1") return &HRNNativeContentAd::adClass();
    if (adType == "2") return &HRNNativeAppInstallAd::adClass();
    if (adType == "3") return &HRNNativeCustomTemplateAd::adClass();
    platform::setError(error, platform::Error::withDescription(
                                  kHRNErrorDomain, kHRNErrorInvalidArgument,
                                  "Invalid ad format requested: \"" + adType + "\"."));
    return nullptr;
}

HRNAdLoaderOptionsMap HRNAdConfigurationOptions(
    const std::vector<std::shared_ptr<platform::runtime::Object>>& options) {
    HRNAdLoaderOptionsByClass byClass;
    for (const auto& object : options) {
        // The cast of a null entry is null too, so null objects take the same path as foreign ones
        // and are logged as "(null)".
        auto option = std::dynamic_pointer_cast<HRNAdLoaderOptions>(object);
        if (!option) {
            log("Invalid ad loader option will be ignored (" +
                (object ? object->className() : std::string("(null)")) + ").");
            continue;
        }
        if (byClass.count(option->className())) {
            log("Options already provided for " + option->className() +
                ". Ignoring option object (" + option->className() + ").");
            continue;
        }
        byClass[option->className()] = option->copy();
    }
    if (byClass.empty()) return std::nullopt;
    return byClass;
}

std::shared_ptr<HRNAdLoaderConfiguration> HRNAdLoaderConfiguration::initWithAdTypesOptions(
    const std::vector<std::string>& adTypes,
    const std::vector<std::shared_ptr<platform::runtime::Object>>& options) {
    if (adTypes.empty()) return nullptr;
    auto configuration = std::make_shared<HRNAdLoaderConfiguration>();
    for (const auto& type : adTypes) {
        const HRNNativeAdClass* cls = HRNAdLoaderClassForAdType(type);
        // One unknown type drops the whole configuration, even when the others are valid: "1" and
        // "9" together give null. The error text is not asked for here, so the caller sees only
        // the null.
        if (!cls) return nullptr;
        // Keeps the order of first mention without repeats, so that each class adds its format to
        // a request once. The types "2", "1", "2" give app install, then content.
        if (!configuration->hasAdTypeClass(cls)) configuration->adTypeClasses_.push_back(cls);
        configuration->adTypes_.insert(type);
    }
    configuration->options_ = HRNAdConfigurationOptions(options);
    return configuration;
}

bool HRNAdLoaderConfiguration::hasAdTypeClass(const HRNNativeAdClass* cls) const {
    return std::find(adTypeClasses_.begin(), adTypeClasses_.end(), cls) != adTypeClasses_.end();
}

bool HRNCheckDelegateProtocol(const std::shared_ptr<HRNAdLoaderDelegate>& delegate,
                              const HRNNativeAdClass& cls,
                              platform::Error* error) {
    // A null delegate needs no case of its own: dynamic_cast of a null pointer gives null, so it
    // fails the check and is named "(null)" in the error. A class that matches none of the three
    // also fails.
    HRNAdLoaderDelegate* object = delegate.get();
    bool conforms = false;
    if (&cls == &HRNNativeContentAd::adClass())
        conforms = dynamic_cast<HRNNativeContentAdLoaderDelegate*>(object) != nullptr;
    else if (&cls == &HRNNativeAppInstallAd::adClass())
        conforms = dynamic_cast<HRNNativeAppInstallAdLoaderDelegate*>(object) != nullptr;
    else if (&cls == &HRNNativeCustomTemplateAd::adClass())
        conforms = dynamic_cast<HRNNativeCustomTemplateAdLoaderDelegate*>(object) != nullptr;
    if (conforms) return true;
    const std::string protocol = cls.requiredDelegateProtocol;
    // typeid of the dereferenced object gives its dynamic type, so the message names the
    // application's own class and not HRNAdLoaderDelegate.
    const std::string name =
        object ? HRNAdLoader::classNameOf(typeid(*object)) : std::string("(null)");
    platform::setError(
        error, hrn_errorWithCode(HRNInternalErrorCodeInvalidArgument,
                                 "Delegate does not conform to the required protocol, " + protocol +
                                     ". Add " + protocol + " to " + name + "'s protocol list."));
    return false;
}

// ---- The loader ----

std::string HRNAdLoader::classNameOf(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, which is why the deleter is std::free. The
    // returned string is built before the buffer is released; if demangling fails, the raw type
    // name is used.
    std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? readable.get() : type.name();
}

std::shared_ptr<HRNAdLoader> HRNAdLoader::create(
    const std::string& adUnitID,
    const std::shared_ptr<platform::ui::ViewController>& rootViewController,
    const std::vector<std::string>& adTypes,
    const std::vector<std::shared_ptr<platform::runtime::Object>>& options) {
    // The constructor is private, so std::make_shared cannot reach it. The setup is done here and
    // not in the constructor because the slot is handed a shared_ptr to the loader, which must
    // already be owned by one.
    auto loader = std::shared_ptr<HRNAdLoader>(new HRNAdLoader());
    // This may be null for an empty or invalid type list. The loader is made all the same, and
    // loadRequest then reports the failure to the delegate.
    loader->adLoaderConfiguration_ =
        HRNAdLoaderConfiguration::initWithAdTypesOptions(adTypes, options);
    loader->lockQueue_ = platform::Queue::serial(HRNQueueLabel("adloader"));
    loader->adUnitID_ = adUnitID;
    loader->rootViewController_ = rootViewController;
    loader->slot_ = HRNSlot::create();
    loader->slot_->setSlotDelegate(loader);
    loader->slot_->setAdResponseDelegate(loader);
    loader->slot_->setAdLoadDelegate(loader);
    loader->slot_->setAdUnitID(adUnitID);
    std::shared_ptr<HRNCorrelatorAdLoaderOptions> correlator;
    if (loader->adLoaderConfiguration_)
        correlator = HRNAdLoaderOption<HRNCorrelatorAdLoaderOptions>(
            loader->adLoaderConfiguration_->options());
    // Without a correlator option the slot is explicitly given a null correlator.
    loader->slot_->setCorrelator(correlator ? correlator->correlator : nullptr);
    if (loader->slot_->adView()) loader->slot_->adView()->configureAsBannerAdView();
    loader->slot_->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner),
                                             false);
    return loader;
}

HRNAdLoader::~HRNAdLoader() {
    if (slot_) slot_->cancelPendingAndFutureActions();
}

std::map<std::string, platform::Dictionary> HRNAdLoader::adClassRequestParameters() const {
    std::map<std::string, platform::Dictionary> parameters;
    // Waits for the serial queue, so a map stored by an earlier loadRequest is seen. Calling this
    // from a job on lockQueue_ would wait for itself.
    lockQueue_->sync([&] { parameters = locked_->adClassRequestParameters; });
    return parameters;
}

void HRNAdLoader::setDelegate(const std::shared_ptr<HRNAdLoaderDelegate>& delegate) {
    // A delegate that has died locks to null, so clearing it again returns here.
    if (delegate == delegate_.lock()) return;
    if (!delegate) {
        delegate_.reset();
        return;
    }
    // The protocols are checked against the configuration of this moment. Without a configuration
    // the delegate is accepted unchecked; nativeAdDidFinishLoadingAssets checks again before
    // delivery.
    if (adLoaderConfiguration_) {
        for (const HRNNativeAdClass* cls : adLoaderConfiguration_->adTypeClasses()) {
            platform::Error error;
            // The first missing protocol is enough to refuse the delegate, and later classes are
            // not looked at.
            if (!HRNCheckDelegateProtocol(delegate, *cls, &error)) {
                log(error.localizedDescription());
                return;
            }
        }
    }
    delegate_ = delegate;
}

std::optional<platform::Dictionary> HRNAdLoader::requestParametersForClass(
    const HRNNativeAdClass& cls) {
    if (&cls == &HRNNativeContentAd::adClass()) return platform::Dictionary{{"format", 1}};
    if (&cls == &HRNNativeAppInstallAd::adClass()) return platform::Dictionary{{"format", 2}};
    // A class that is none of the three adds nothing, and loadRequest skips it.
    if (&cls != &HRNNativeCustomTemplateAd::adClass()) return std::nullopt;
    platform::Array identifiers;
    auto delegate =
        std::dynamic_pointer_cast<HRNNativeCustomTemplateAdLoaderDelegate>(delegate_.lock());
    // The delegate is asked anew on each call, so its list may change between loads. No delegate
    // or no answer leads to an empty custom_template_ids array, not to a missing key.
    auto given = delegate ? delegate->nativeCustomTemplateIDsForAdLoader(*this) : std::nullopt;
    for (const platform::Value& identifier : given.value_or(platform::Array{})) {
        if (const std::string* text = identifier.string()) {
            // The warning does not filter: an ID such as "abc" is logged and still sent.
            if (!isNumericText(*text))
                log("Received non-numeric custom template ID. The template ID may be invalid: " +
                    *text);
            identifiers.push_back(*text);
        } else if (identifier.isNumber()) {
            // Numbers are sent as text like the other IDs. The list "12", 7, null gives "12" and
            // "7", and the null is only logged. Integers avoid the JSON path, which is left to
            // other numbers.
            identifiers.push_back(identifier.isInteger()
                                      ? std::to_string(identifier.asInteger())
                                      : platform::json::serialize(identifier).value_or(""));
        } else {
            log("Received non-string custom template ID: " +
                platform::json::serialize(identifier).value_or("(not JSON)"));
        }
    }
    return platform::Dictionary{{"format", 3}, {"custom_template_ids", identifiers}};
}

void HRNAdLoader::loadRequest(const std::shared_ptr<HRNRequest>& request) {
    if (!adLoaderConfiguration_ || adLoaderConfiguration_->adTypeClasses().empty()) {
        auto error = HRNRequestError::errorWithCodeRequestHTTPStatusCodeCustomMessage(
            kHRNErrorInvalidRequest, request.get(), 0,
            std::string("Must specify at least one ad type."));
        std::weak_ptr<HRNAdLoader> weak = weak_from_this();
        // The failure is posted to the main queue, so the delegate hears of it after loadRequest
        // has returned, not from within the call. The error is built beforehand because it uses
        // the request, which the job does not keep.
        platform::Queue::main()->async([weak, error] {
            if (auto loader = weak.lock()) loader->reportFailure(error.error());
        });
        return;
    }
    platform::Array formatParameters;
    std::map<std::string, platform::Dictionary> byClass;
    for (const HRNNativeAdClass* cls : adLoaderConfiguration_->adTypeClasses()) {
        auto parameters = requestParametersForClass(*cls);
        if (!parameters || parameters->empty()) continue;
        formatParameters.emplace_back(*parameters);
        byClass[cls->name] = *parameters;
    }
    // The job holds the shared Locked block and not the loader, so it can still run after the
    // loader is destroyed. It is queued before the slot starts, so that the check in
    // preprocessorDidComplete finds the parameters of this load.
    lockQueue_->async([locked = locked_, byClass] { locked->adClassRequestParameters = byClass; });
    // The formats and response type are set on a copy, which leaves the caller's request unchanged
    // and reusable. A null request is replaced by a default one.
    auto copy = (request ? request : HRNRequest::request())->copy();
    copy->setFormatParameters(formatParameters);
    copy->setResponseType(kHRNAdResponseTypeNative);
    slot_->loadRequest(copy);
}

std::optional<platform::ui::Rect> HRNAdLoader::frame() {
    // With no slot or ad type the answer is an empty rectangle, not std::nullopt.
    if (!slot_ || !slot_->adType()) return platform::ui::Rect();
    const platform::ui::Size size = HRNAdSizeToCGSize(slot_->adType()->adSize());
    return platform::ui::Rect(0, 0, size.width, size.height);
}

std::optional<platform::ui::Rect> HRNAdLoader::bounds() {
    return frame();
}

// Nothing is reported here: the delegate hears of success from adLoaderDidReceiveAd, after the
// native ad has loaded its assets.
void HRNAdLoader::slotFinishedLoadingAdContent(HRNSlot&) {}

void HRNAdLoader::slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error& error) {
    reportFailure(error);
}

bool HRNAdLoader::slotShouldProcessAdResponseError(HRNSlot&,
                                                   const std::shared_ptr<HRNAd>& ad,
                                                   std::optional<platform::Error>* error) {
    // Both paths return false. If no preprocessor can be made, the error is filled in; otherwise
    // it is left untouched and the outcome arrives later through preprocessorDidComplete.
    auto preprocessor = HRNAdPreprocessor::create(adUnitID_);
    if (!preprocessor) {
        if (error)
            *error = HRNRequestError::errorWithCodeCustomMessage(
                         kHRNErrorInternalError, "Ad loader failed to process ad response.")
                         .error();
        return false;
    }
    // Stored before the work starts, so that the completion finds the entry to erase whenever it
    // runs.
    adPreprocessors_.push_back(preprocessor);
    std::weak_ptr<HRNAdLoader> weak = weak_from_this();
    preprocessor->preprocessNativeAdJSONCompletionHandler(
        ad ? std::optional<std::string>(ad->adHTML()) : std::nullopt,
        [weak, preprocessor](const std::optional<platform::Dictionary>& configuration,
                             const std::shared_ptr<HRNSlot>& slot,
                             const std::optional<platform::Error>&) {
            // The completion's error is not read, because a missing configuration is enough for
            // preprocessorDidComplete to report a failure. The locked pointer also keeps the
            // loader alive if the delegate drops it during the callback.
            if (auto loader = weak.lock())
                loader->preprocessorDidComplete(preprocessor, configuration, slot);
        });
    return false;
}

bool HRNAdLoader::slotShouldProcessMediatedAdResponseError(HRNSlot&,
                                                           const std::shared_ptr<HRNAd>& ad,
                                                           std::optional<platform::Error>*) {
    if (ad)
        ad->setMediationDelegate(
            std::static_pointer_cast<HRNAdMediationDelegate>(shared_from_this()));
    return true;
}

void HRNAdLoader::preprocessorDidComplete(const std::shared_ptr<HRNAdPreprocessor>& preprocessor,
                                          const std::optional<platform::Dictionary>& configuration,
                                          const std::shared_ptr<HRNSlot>& slot) {
    // Each step below runs only if the one before gave a result, so a missing configuration, an
    // unknown class, a class not asked for and an unusable ad object all leave ad null and end in
    // the same invalid-response error.
    const HRNNativeAdClass* cls =
        configuration ? HRNNativeAd::classFromAdConfigurationDictionary(*configuration) : nullptr;
    std::shared_ptr<HRNNativeAd> ad;
    // The answer must match what was requested: a loader made for "1" alone refuses an app install
    // ad even if it is well formed.
    if (cls && adLoaderConfiguration_ && adLoaderConfiguration_->hasAdTypeClass(cls))
        if (auto object = HRNNativeAd::firstAdObjectInAdConfigurationDictionary(*configuration))
            ad = cls->initWithDictionaryOptions(*object, adLoaderConfiguration_->options());
    std::optional<platform::Dictionary> parameters;
    if (cls) {
        auto all = adClassRequestParameters();
        if (auto found = all.find(cls->name); found != all.end()) parameters = found->second;
    }
    // The ad judges itself against the parameters its class sent with the request; std::nullopt
    // stands for a class that sent none.
    if (ad && ad->hasValidConfigurationForRequestParameters(parameters)) {
        ad->setSlot(slot);
        loadAssetsForNativeAd(ad);
    } else {
        reportFailure(HRNRequestError::errorWithCode(kHRNErrorReceivedInvalidResponse).error());
    }
    adPreprocessors_.erase(
        std::remove(adPreprocessors_.begin(), adPreprocessors_.end(), preprocessor),
        adPreprocessors_.end());
}

void HRNAdLoader::removeNativeAd(const std::shared_ptr<HRNNativeAd>& ad) {
    // Does nothing when the ad is not in the list. The mediated path relies on this, as it removes
    // the ad before nativeAdDidFinishLoadingAssets removes it again.
    nativeAds_.erase(std::remove(nativeAds_.begin(), nativeAds_.end(), ad), nativeAds_.end());
}

void HRNAdLoader::loadAssetsForNativeAd(const std::shared_ptr<HRNNativeAd>& ad) {
    // nativeAds_ lists the ads whose assets are still loading; both outcomes of the completion
    // take the ad out again.
    nativeAds_.push_back(ad);
    ad->setAdUnitID(adUnitID_);
    ad->setRootViewController(rootViewController());
    std::weak_ptr<HRNAdLoader> weak = weak_from_this();
    ad->loadAssetsWithCompletionHandler([weak, ad](const std::optional<platform::Error>& error) {
        auto loader = weak.lock();
        if (!loader) return;
        if (error) {
            loader->removeNativeAd(ad);
            // The delegate gets a general error here; the cause reported by the asset load is not
            // passed on.
            loader->reportFailure(HRNRequestError::errorWithCodeCustomMessage(
                                      kHRNErrorInternalError, "Error loading native ad assets.")
                                      .error());
            return;
        }
        loader->nativeAdDidFinishLoadingAssets(ad);
    });
}

void HRNAdLoader::nativeAdDidFinishLoadingAssets(const std::shared_ptr<HRNNativeAd>& ad) {
    removeNativeAd(ad);
    platform::Error error;
    // The delegate is held weakly and can have died or been replaced since the load began, so its
    // protocol is checked again. If it has died, the check fails and reportFailure returns without
    // a call.
    if (!HRNCheckDelegateProtocol(delegate_.lock(), ad->nativeAdClass(), &error)) {
        reportFailure(
            HRNRequestError::errorWithCodeUnderlyingError(kHRNErrorInvalidRequest, error).error());
        return;
    }
    adLoaderDidReceiveAd(ad);
}

void HRNAdLoader::adLoaderDidReceiveAd(const std::shared_ptr<HRNNativeAd>& ad) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    if (auto content = std::dynamic_pointer_cast<HRNNativeContentAd>(ad)) {
        // The delegate protocols inherit HRNAdLoaderDelegate virtually, and C++ allows no static
        // cast down from a virtual base, so the cast has to be dynamic.
        if (auto receiver = std::dynamic_pointer_cast<HRNNativeContentAdLoaderDelegate>(delegate))
            receiver->adLoaderDidReceiveNativeContentAd(*this, content);
    } else if (auto install = std::dynamic_pointer_cast<HRNNativeAppInstallAd>(ad)) {
        if (auto receiver =
                std::dynamic_pointer_cast<HRNNativeAppInstallAdLoaderDelegate>(delegate))
            receiver->adLoaderDidReceiveNativeAppInstallAd(*this, install);
    } else if (auto custom = std::dynamic_pointer_cast<HRNNativeCustomTemplateAd>(ad)) {
        if (auto receiver =
                std::dynamic_pointer_cast<HRNNativeCustomTemplateAdLoaderDelegate>(delegate))
            receiver->adLoaderDidReceiveNativeCustomTemplateAd(*this, custom);
    }
}

void HRNAdLoader::reportFailure(const std::optional<platform::Error>& error) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // A caller without an error still produces one, as the delegate method takes a reference:
    // std::nullopt becomes the internal error.
    delegate->adLoaderDidFailToReceiveAdWithError(
        *this, error ? *error : HRNRequestError::errorWithCode(kHRNErrorInternalError).error());
}

// ---- Native ads from mediation ----

void HRNAdLoader::processMediatedNativeAdWithCompletionHandler(
    const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
    std::function<void(const std::optional<platform::Error>&)> completion) {
    // Lets the code below finish without testing for an empty completion each time.
    auto finish = [completion](const std::optional<platform::Error>& error) {
        if (completion) completion(error);
    };
    // The protocol is checked before the mediated ad is changed, so a refusal leaves the wrapper
    // as it came. A null class skips the check and both ways of making an ad, and ends in the
    // error below.
    const HRNNativeAdClass* cls = HRNNativeAd::classFromMediatedNativeAd(mediatedNativeAd);
    if (cls) {
        platform::Error error;
        if (!HRNCheckDelegateProtocol(delegate_.lock(), *cls, &error)) {
            finish(error);
            return;
        }
    }
    // An adapter that hands on one of our own native ads (the built-in adapter): that ad is the
    // one delivered, reporting to the wrapper, which lets it go so that neither keeps the other.
    std::shared_ptr<HRNNativeAd> ad;
    if (cls && mediatedNativeAd)
        ad = HRNNativeAd::nativeAdFromMediatedNativeAd(mediatedNativeAd->ad());
    if (ad) {
        // The local pointer already shares ownership, so the ad survives when the wrapper lets go
        // of it.
        mediatedNativeAd->setAd(nullptr);
        ad->setMediatedNativeAd(mediatedNativeAd);
        ad->setAdNetworkClassName(mediatedNativeAd->adNetworkClassName().value_or(""));
    } else if (cls && cls->initWithMediatedNativeAdOptions && adLoaderConfiguration_) {
        // Wraps an ad that is not one of our own. A class without this factory, or a loader
        // without a configuration, leaves ad null.
        ad = cls->initWithMediatedNativeAdOptions(mediatedNativeAd,
                                                  adLoaderConfiguration_->options());
    }
    if (!ad) {
        finish(hrn_errorWithCode(
            kHRNErrorInternalError,
            std::string("Ad loader failed to process mediated native ad response.")));
        return;
    }
    ad->setAdUnitID(adUnitID_);
    if (ad->slot()) ad->slot()->setAdUnitID(adUnitID_);
    ad->setRootViewController(rootViewController());
    nativeAds_.push_back(ad);
    std::weak_ptr<HRNAdLoader> weak = weak_from_this();
    ad->loadAssetsWithCompletionHandler(
        [weak, ad, finish](const std::optional<platform::Error>& error) {
            // The completion is called even when the loader is gone, so the mediation side still
            // gets its answer. An asset error goes only to it and not to the delegate. On success
            // it is called before the delivery, and the locked pointer keeps the loader alive
            // between the two.
            auto loader = weak.lock();
            if (loader) loader->removeNativeAd(ad);
            finish(error);
            if (!error && loader) loader->nativeAdDidFinishLoadingAssets(ad);
        });
}
