/*
 * Shared behaviour behind the native ad kinds: picking the kind for a configuration or an
 * adapter's object, reporting clicks and impressions, tracking asset loads and relaying screen
 * events. Which constructor ran decides the later path: the dictionary one stores
 * adConfiguration_, which the support page scripts need, while the adapter one stores
 * mediatedNativeAd_, which gets direct reports. Asset names and results gather in two sets, and
 * every change that could complete the load compares them again. Work posted for later holds the
 * ad weakly, so an ad released in the meantime is skipped. The ad must already be owned by a
 * shared_ptr before slots, mediation or notifications are wired up.
 */
#include "ads/formats/native/HRNNativeAd.h"

#include <cstdlib>
#include <map>

#include "ads/formats/native/HRNNativeAppInstallAd.h"
#include "ads/formats/native/HRNNativeContentAd.h"
#include "ads/formats/native/HRNNativeCustomTemplateAd.h"
#include "ads/foundation/HRNAdServer.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/mediation/HRNMediatedNativeAd.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNAdView.h"

namespace {

constexpr const char* kSupportPagePath = "/hads/static/mad/sdk/native/native_ads.html";

// Collects the text entries of an array value. Null or a value that is not an array gives an empty
// set, entries of other types are skipped and duplicates collapse, so the configuration's order is
// not kept.
std::set<std::string> stringSet(const platform::Value* value) {
    std::set<std::string> set;
    if (!value || !value->array()) return set;
    for (const platform::Value& entry : *value->array())
        if (entry.string()) set.insert(*entry.string());
    return set;
}

// The integer a template identifier's text begins with (0 when none), as a text's intValue.
int64_t integerOfText(const std::string& text) {
    // Reading stops at the first character that is not a digit, after optional blanks and a sign:
    // "2abc" gives 2 and "abc" gives 0. Numbers too large for the type clamp to its limits instead
    // of wrapping.
    return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::optional<platform::Dictionary> HRNNativeAd::firstAdObjectInAdConfigurationDictionary(
    const platform::Dictionary& configuration) {
    auto ads = configuration.find("ads");
    if (ads == configuration.end() || !ads->second.array() || ads->second.array()->empty())
        return std::nullopt;
    // front() is only valid because the empty array has already been turned away above.
    const platform::Value& first = ads->second.array()->front();
    if (!first.dictionary()) return std::nullopt;
    return *first.dictionary();
}

const HRNNativeAdClass* HRNNativeAd::classFromAdConfigurationDictionary(
    const platform::Dictionary& configuration) {
    auto adObject = firstAdObjectInAdConfigurationDictionary(configuration);
    if (!adObject) return nullptr;
    auto type = adObject->find("type");
    auto templateID = adObject->find("template_id");
    if (type == adObject->end() || !type->second.string() || templateID == adObject->end())
        return nullptr;
    // Both spellings of the identifier end as one integer, so "2", "02" and the number 2 all
    // select app install when the type is "native".
    int64_t number = 0;
    if (templateID->second.string()) {
        number = integerOfText(*templateID->second.string());
    } else if (templateID->second.isNumber()) {
        number = templateID->second.asInteger();
    } else {
        return nullptr;
    }
    // No error object is passed, so an unknown pair comes back as a plain null.
    return HRNNativeAdClassForAdFormat(*type->second.string(), number);
}

const HRNNativeAdClass* HRNNativeAd::HRNNativeAdClassForAdFormat(const std::string& format,
                                                                 int64_t templateNumber,
                                                                 platform::Error* error) {
    // Built on the first call and never deleted, so the table remains usable even while static
    // objects are being destroyed. It keeps addresses, so each adClass() must return a reference
    // to an object that lasts as long as the program.
    static const auto* table =
        new std::map<std::string, std::map<std::string, const HRNNativeAdClass*>>{
            {"native",
             {{"1", &HRNNativeContentAd::adClass()},
              {"2", &HRNNativeAppInstallAd::adClass()},
              {"3", &HRNNativeCustomTemplateAd::adClass()}}}};
    const std::string number = std::to_string(templateNumber);
    if (auto kinds = table->find(format); kinds != table->end())
        if (auto found = kinds->second.find(number); found != kinds->second.end())
            return found->second;
    platform::setError(error,
                       hrn_errorWithCode(HRNInternalErrorCodeInvalidArgument,
                                         "Invalid ad format: \"" + format + "\", " + number + "."));
    return nullptr;
}

const HRNNativeAdClass* HRNNativeAd::classFromMediatedNativeAd(
    const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd) {
    if (!mediatedNativeAd || !mediatedNativeAd->ad()) return nullptr;
    // App install is tested first, so an adapter object that implements both interfaces is treated
    // as app install.
    if (std::dynamic_pointer_cast<HRNMediatedNativeAppInstallAd>(mediatedNativeAd->ad()))
        return &HRNNativeAppInstallAd::adClass();
    if (std::dynamic_pointer_cast<HRNMediatedNativeContentAd>(mediatedNativeAd->ad()))
        return &HRNNativeContentAd::adClass();
    return nullptr;
}

platform::net::URL HRNNativeAd::supportHTMLURL() {
    // The setting wins only if it is text, parses and is absolute. A relative address such as
    // "/page.html" falls through to the ad server's page.
    if (auto setting = HRNSettingValue("native_ad_support_url"); setting && setting->string())
        if (auto url = platform::net::URL::parse(*setting->string()); url && url->isAbsolute())
            return *url;
    return *platform::net::URL::parse(HRNAdServerURLString(kSupportPagePath));
}

HRNNativeAd::HRNNativeAd(const platform::Dictionary& adObject, const HRNAdLoaderOptionsMap& options)
    : options_(options), lockQueue_(platform::Queue::serial(HRNQueueLabel("native-ad"))) {
    // The whole ad object is kept, not just the fields read below, because clicks and impressions
    // send it back to the support page under "ad".
    adConfiguration_ = adObject;
    if (auto tracking = adObject.find("tracking_urls_and_actions");
        tracking != adObject.end() && tracking->second.dictionary()) {
        const platform::Value& values = tracking->second;
        if (const platform::Value* url = values.find("heron_click_tracking_url");
            url && url->string())
            heronClickTrackingURLString_ = *url->string();
        // A missing list, or one of the wrong type, leaves an empty set here, so readers need no
        // separate check for absence.
        thirdPartyClickTrackingURLs_ = stringSet(values.find("third_party_click_tracking_urls"));
        impressionTrackingURLs_ = stringSet(values.find("impression_tracking_urls"));
        if (const platform::Value* actions = values.find("click_actions");
            actions && actions->array())
            clickActions_ = *actions->array();
    }
    adNetworkClassName_ = "HRNMAdapterHeronAds";
}

HRNNativeAd::HRNNativeAd(const std::shared_ptr<HRNMClass::HRNMediatedNativeAd>& mediatedNativeAd,
                         const HRNAdLoaderOptionsMap& options)
    : options_(options), lockQueue_(platform::Queue::serial(HRNQueueLabel("native-ad"))) {
    // adConfiguration_ stays empty on this path, which is what later stops clicks and impressions
    // before the support page script. Observing cannot start here, since weak_from_this() yields
    // nothing until a shared_ptr owns the ad.
    mediatedNativeAd_ = mediatedNativeAd;
    if (mediatedNativeAd_) {
        adNetworkClassName_ = mediatedNativeAd_->adNetworkClassName().value_or("");
        // Taken once at construction. A later setMediatedNativeAd changes neither these assets nor
        // the network class name.
        if (mediatedNativeAd_->ad()) extraAssets_ = mediatedNativeAd_->ad()->extraAssets();
    }
}

std::optional<platform::Dictionary> HRNNativeAdMediatedFacet::extraAssets() {
    return ad_.extraAssets();
}

std::shared_ptr<HRNNativeAd> HRNNativeAd::nativeAdFromMediatedNativeAd(
    const std::shared_ptr<HRNMediatedNativeAd>& ad) {
    // The facet derives virtually from the interface, so only dynamic_cast can go down to it. A
    // null pointer or a foreign adapter's object gives null here.
    auto* facet = dynamic_cast<HRNNativeAdMediatedFacet*>(ad.get());
    return facet ? facet->nativeAd().shared_from_this() : nullptr;
}

std::shared_ptr<HRNMediatedNativeAd> HRNNativeAd::asMediatedNativeAd() {
    // The aliasing constructor points at the facet inside the ad but shares ownership of the ad
    // itself, so the facet's reference to the ad cannot dangle while the result is held. Calling
    // this on an ad that no shared_ptr owns throws.
    return std::shared_ptr<HRNMediatedNativeAd>(shared_from_this(), &mediatedFacet());
}

HRNNativeAd::~HRNNativeAd() {
    stopObservingMediatedNativeAd();
}

void HRNNativeAd::setMediatedNativeAd(
    std::shared_ptr<HRNMClass::HRNMediatedNativeAd> mediatedNativeAd) {
    // The registrations are tied to the previous adapter object as sender. They are dropped before
    // the swap, and the caller must call observeNotificationsFromMediatedNativeAd again for the
    // new one.
    stopObservingMediatedNativeAd();
    mediatedNativeAd_ = std::move(mediatedNativeAd);
}

void HRNNativeAd::setSlot(const std::shared_ptr<HRNSlot>& slot) {
    if (slot == slot_) return;
    slot_ = slot;
    if (!slot_) return;
    slot_->setAdEventDelegate(std::static_pointer_cast<HRNSlotAdEventDelegate>(shared_from_this()));
    // setRootViewController forwards the controller as well, so the slot and the controller may be
    // set in either order.
    if (slot_->adView()) slot_->adView()->setViewController(rootViewController_);
}

void HRNNativeAd::setRootViewController(
    const std::shared_ptr<platform::ui::ViewController>& controller) {
    rootViewController_ = controller;
    if (slot_ && slot_->adView()) slot_->adView()->setViewController(controller);
}

std::optional<std::string> HRNNativeAd::textForKey(const platform::Dictionary& dictionary,
                                                   const char* key) {
    auto entry = dictionary.find(key);
    if (entry == dictionary.end() || !entry->second.string()) return std::nullopt;
    return *entry->second.string();
}

// The slot and its view are looked up when the block runs, not when it is posted. With no ad, slot
// or view at that moment the script is dropped without a report to the caller.
void HRNNativeAd::evaluateInSupportPage(const std::string& script) {
    std::weak_ptr<HRNNativeAd> weak = weak_from_this();
    HRNDispatchToMainThread([weak, script] {
        auto ad = weak.lock();
        if (ad && ad->slot_ && ad->slot_->adView())
            ad->slot_->adView()->stringByEvaluatingJavaScriptFromString(script);
    });
}

void HRNNativeAd::performClickOnViewAssetNameEnvironment(
    const std::shared_ptr<platform::ui::View>& view,
    const std::optional<std::string>& assetName,
    const std::optional<platform::Dictionary>& environment) {
    // An adapter that handles clicks itself gets no report from here, which avoids counting the
    // same tap twice.
    if (mediatedNativeAd_ && mediatedNativeAd_->adapterHandlesUserClicks()) return;
    if (mediatedNativeAd_)
        mediatedNativeAd_->reportClickOnAssetWithWithNameViewViewController(assetName, view,
                                                                            rootViewController());
    // A click without an asset name has still been reported to the mediated ad above; only the
    // support page message needs the name.
    if (!assetName || !adConfiguration_) return;
    // The environment forms the base of the message and the entries below are written over it, so
    // an environment key named "ad" or "click" is replaced. Other keys pass through unchanged.
    platform::Dictionary message = environment.value_or(platform::Dictionary{});
    message["ad"] = *adConfiguration_;
    message["click"] = platform::Dictionary{{"template", clickActionTemplateID()},
                                            {"asset", *assetName},
                                            {"sdk_version", HRNRequest::sdkVersion()}};
    auto json = hrn_JSONStringForScript(message);
    if (!json) return;
    // The JSON text is placed directly in the call as an object literal, so it must not be wrapped
    // in quotes.
    evaluateInSupportPage("heron.hsdk.nativeAds.handleClickHmsg(" + *json + ")");
}

void HRNNativeAd::recordImpression() {
    if (hasRecordedImpression_) return;
    // Set before anything is sent, so the impression counts as recorded even when the adapter
    // handles it or the JSON cannot be made. Later calls do not retry.
    hasRecordedImpression_ = true;
    if (mediatedNativeAd_ && mediatedNativeAd_->adapterHandlesUserImpressions()) return;
    if (mediatedNativeAd_) mediatedNativeAd_->reportImpression();
    if (!adConfiguration_) return;
    auto json = hrn_JSONStringForScript(platform::Dictionary{{"ad", *adConfiguration_}});
    if (!json) return;
    evaluateInSupportPage("heron.hsdk.nativeAds.handleImpressionPing(" + *json + ")");
}

void HRNNativeAd::loadAssetsWithCompletionHandler(AssetLoadCompletionHandler completion) {
    // The queue's blocks hold the locked state, never the ad: the ad goes on the main thread.
    lockQueue_->async([locked = locked_, completion] { locked->handlers.push_back(completion); });
    std::weak_ptr<HRNNativeAd> weak = weak_from_this();
    // Waiting for a later main queue turn lets a kind call this base method first and then, in the
    // same turn, ask shouldLoadAssets and register its asset names. Checking at once would find no
    // requested names and complete too early.
    platform::Queue::main()->async([weak] {
        auto ad = weak.lock();
        if (!ad) return;
        ad->lockQueue_->async([locked = ad->locked_] { locked->assetLoadingStarted = true; });
        ad->notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded();
    });
}

// Answers true until the mark set by loadAssetsWithCompletionHandler has run; asking does not set
// it. The synchronous read would deadlock if made from a block on lockQueue_ itself.
bool HRNNativeAd::shouldLoadAssets() {
    bool started = false;
    lockQueue_->sync([&] { started = locked_->assetLoadingStarted; });
    return !started;
}

void HRNNativeAd::addAssetWithNameToRequestedAssets(const std::string& name) {
    // Register all names before the first one can finish. If "icon" is added and finishes before
    // "image" is added, the sets already match and the handlers are called.
    requestedAssets_.insert(name);
}

void HRNNativeAd::finishedLoadingAssetWithName(const std::optional<std::string>& name) {
    if (name) completedAssets_.insert(*name);
    // Runs even without a name; nothing is then marked complete, but the sets are compared again.
    notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded();
}

void HRNNativeAd::failedToLoadAssetWithName(const std::optional<std::string>& name) {
    // A failed asset also counts as completed, so an optional one cannot hold up the rest. With
    // "icon" and "image" requested and only "icon" required, a failed "image" just leaves the ad
    // waiting for "icon", while a failed "icon" ends the load with the error.
    if (name) completedAssets_.insert(*name);
    if (!failedToLoadARequiredAsset_ && name) {
        auto required = requiredAssets();
        if (required && required->count(*name)) {
            // Set before the handlers are called, so assets that finish afterwards cannot also
            // report success.
            failedToLoadARequiredAsset_ = true;
            callAndClearAssetLoadCompletionHandlersWithError(
                hrn_errorWithCode(11, std::string("Failed to load a required asset.")));
            return;
        }
    }
    notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded();
}

void HRNNativeAd::notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded() {
    if (failedToLoadARequiredAsset_) return;
    // With "icon" and "image" requested and only "icon" completed, this returns at "image". With
    // nothing requested the loop is empty and the load succeeds at once.
    for (const auto& name : requestedAssets_)
        if (!completedAssets_.count(name)) return;
    callAndClearAssetLoadCompletionHandlersWithError(std::nullopt);
}

void HRNNativeAd::callAndClearAssetLoadCompletionHandlersWithError(
    const std::optional<platform::Error>& error) {
    std::vector<AssetLoadCompletionHandler> handlers;
    // Swapping empties the shared list in one step on the queue, so two completions cannot take
    // the same handler. Calling this from lockQueue_ would deadlock.
    lockQueue_->sync([&] { handlers.swap(locked_->handlers); });
    for (auto& handler : handlers)
        platform::Queue::main()->async([handler, error] {
            if (handler) handler(error);
        });
}

// The delegate is looked up when the block runs, so one replaced or released in the meantime is
// not called. The local shared_ptr keeps the ad alive for the length of the call.
void HRNNativeAd::tellDelegate(void (HRNNativeAdDelegate::*operation)(HRNNativeAd&)) {
    std::weak_ptr<HRNNativeAd> weak = weak_from_this();
    HRNDispatchToMainThread([weak, operation] {
        auto ad = weak.lock();
        if (!ad) return;
        if (auto delegate = ad->delegate()) ((*delegate).*operation)(*ad);
    });
}

void HRNNativeAd::slotWillPresentScreen(HRNSlot&) {
    tellDelegate(&HRNNativeAdDelegate::nativeAdWillPresentScreen);
}

void HRNNativeAd::slotWillDismissScreen(HRNSlot&) {
    tellDelegate(&HRNNativeAdDelegate::nativeAdWillDismissScreen);
}

void HRNNativeAd::slotDidDismissScreen(HRNSlot&) {
    tellDelegate(&HRNNativeAdDelegate::nativeAdDidDismissScreen);
}

void HRNNativeAd::slotWillLeaveApplication(HRNSlot&) {
    tellDelegate(&HRNNativeAdDelegate::nativeAdWillLeaveApplication);
}

void HRNNativeAd::nativeAdViewPolicyDidBeginTrackingView(
    HRNNativeAdViewPolicy*,
    const std::shared_ptr<platform::ui::View>& view) {
    // Only a mediated ad is told; for the SDK's own ads the start of tracking has no effect here.
    if (mediatedNativeAd_)
        mediatedNativeAd_->reportMediatedAdRenderedInViewViewController(view, rootViewController());
}

void HRNNativeAd::nativeAdViewPolicyDidUnloadNativeAdFromView(
    HRNNativeAdViewPolicy*,
    const std::shared_ptr<HRNNativeAd>&,
    const std::shared_ptr<platform::ui::View>& view) {
    if (mediatedNativeAd_) mediatedNativeAd_->reportMediatedAdShouldUntrackView(view);
}

void HRNNativeAd::observeNotificationsFromMediatedNativeAd() {
    if (!mediatedNativeAd_ || !mediatedNativeAd_->ad()) return;
    // Clearing first means a repeated call replaces the registrations instead of doubling every
    // report.
    stopObservingMediatedNativeAd();
    const void* sender = mediatedNativeAd_->ad().get();
    std::weak_ptr<HRNNativeAd> weak = weak_from_this();
    // This helper captures locals by reference because it is used only within this method. The
    // callbacks it registers outlive the method, so they copy the weak pointer and the action.
    auto observe = [&](const char* name, std::function<void(HRNNativeAd&)> action) {
        mediatedObservations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, sender, [weak, action](const platform::Notification&) {
                // A network may post from any thread; the ad and its pings live on the main one.
                HRNDispatchToMainThread([weak, action] {
                    if (auto ad = weak.lock()) action(*ad);
                });
            }));
    };
    // An impression counted by the network has its own report and leaves hasRecordedImpression_
    // alone. The mediated ad is checked again because it may have been replaced by null before the
    // block runs.
    observe(kMediatedNativeAdDidRecordImpressionNotification, [](HRNNativeAd& ad) {
        if (ad.mediatedNativeAd_) ad.mediatedNativeAd_->reportAdNetworkImpression();
    });
    observe(kMediatedNativeAdDidRecordClickNotification, [](HRNNativeAd& ad) {
        if (ad.mediatedNativeAd_) ad.mediatedNativeAd_->reportAdNetworkClick();
    });
    // The screens go to the application's delegate only while it is there (a delegate that
    // takes no such call hears nothing: the operations are optional).
    observe(kMediatedNativeAdWillPresentScreenNotification, [](HRNNativeAd& ad) {
        ad.tellDelegate(&HRNNativeAdDelegate::nativeAdWillPresentScreen);
    });
    observe(kMediatedNativeAdWillDismissScreenNotification, [](HRNNativeAd& ad) {
        ad.tellDelegate(&HRNNativeAdDelegate::nativeAdWillDismissScreen);
    });
    observe(kMediatedNativeAdDidDismissScreenNotification, [](HRNNativeAd& ad) {
        ad.tellDelegate(&HRNNativeAdDelegate::nativeAdDidDismissScreen);
    });
    observe(kMediatedNativeAdWillLeaveApplicationNotification, [](HRNNativeAd& ad) {
        ad.tellDelegate(&HRNNativeAdDelegate::nativeAdWillLeaveApplication);
    });
}

void HRNNativeAd::stopObservingMediatedNativeAd() {
    for (auto token : mediatedObservations_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Dropping the removed tokens makes a second call harmless, which matters because the setter,
    // the observing method and the destructor all come through here.
    mediatedObservations_.clear();
}
