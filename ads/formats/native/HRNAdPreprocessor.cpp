/*
 * Feeds an ad server's answer to a script page and collects the configuration the page makes of
 * it. An answer is stored together with its completion before the page starts to load, and the
 * page's first message then triggers the script call. The page's result, a load failure and the
 * timer all meet in one method, where whichever step runs first takes the completion and the
 * others find none. Steps that wait for the page hold the preprocessor weakly, so its owner must
 * keep it until the completion has run.
 */
#include "ads/formats/native/HRNAdPreprocessor.h"

#include "ads/formats/HRNExtras.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/formats/native/HRNNativeAd.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PropertyList.h"

std::shared_ptr<HRNAdPreprocessor> HRNAdPreprocessor::create(
    const std::optional<std::string>& adUnitID) {
    // The private constructor is out of make_shared's reach. A shared owner must exist before the
    // next lines, which hand out shared and weak references to the object.
    auto preprocessor = std::shared_ptr<HRNAdPreprocessor>(new HRNAdPreprocessor());
    preprocessor->slot_ = HRNSlot::create();
    preprocessor->slot_->setAdLoadDelegate(preprocessor);
    preprocessor->slot_->setAdUnitID(adUnitID);
    // The notification center keeps the observer blocks. A strong reference in them would hold the
    // preprocessor alive, and the destructor that removes them could not run.
    std::weak_ptr<HRNAdPreprocessor> weak = preprocessor;
    // Observing only this slot's ad view keeps the messages of another preprocessor's page from
    // being taken for this one's.
    const void* sender = preprocessor->slot_->adView().get();
    auto& center = platform::NotificationCenter::defaultCenter();
    preprocessor->observations_.push_back(
        center.addObserver("jsLoaded", sender, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->handleJavaScriptLoadedNotification();
        }));
    preprocessor->observations_.push_back(center.addObserver(
        "nativeAdPreProcess", sender, [weak](const platform::Notification& notification) {
            if (auto self = weak.lock()) self->handlePreprocessorNotification(notification);
        }));
    return preprocessor;
}

HRNAdPreprocessor::~HRNAdPreprocessor() {
    for (auto token : observations_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::string HRNAdPreprocessor::environmentJSONString() {
    // Falls back to an empty object, so the script call still gets a well-formed second argument.
    auto json =
        hrn_JSONStringForScript(platform::Dictionary{{"sdk_version", HRNRequest::sdkVersion()}});
    return json.value_or("{}");
}

void HRNAdPreprocessor::preprocessNativeAdJSONCompletionHandler(
    const std::optional<std::string>& nativeAdJSON,
    CompletionHandler completion) {
    if (!nativeAdJSON) {
        // The block holds the completion itself and not the preprocessor, so this answer arrives
        // even if the preprocessor is released meanwhile. The same goes for the decoding error
        // below.
        platform::Queue::main()->async([completion] {
            if (completion) completion(std::nullopt, nullptr, std::nullopt);
        });
        return;
    }
    platform::Error error;
    auto decoded = hrn_decodedJSONObjectError(*nativeAdJSON, &error);
    if (!decoded) {
        platform::Queue::main()->async([completion, error] {
            if (completion) completion(std::nullopt, nullptr, error);
        });
        return;
    }
    // The page gets the value the server sent, written anew: nothing of the server's text but
    // a JSON value can reach the script.
    nativeAdJSON_ = platform::json::serialize(*decoded);
    // Must be set before the load starts: the jsLoaded handler does nothing unless both the answer
    // and the completion are stored.
    completionHandler_ = std::move(completion);
    const platform::net::URL supportURL = HRNNativeAd::supportHTMLURL();
    auto extras = std::make_shared<HRNExtras>(
        platform::Dictionary{{"_requestUrl", supportURL.absoluteString()}});
    extras->setRequestURL(supportURL);
    auto request = HRNRequest::request();
    request->registerAdNetworkExtras(extras);
    slot_->loadRequest(request);
}

void HRNAdPreprocessor::callAndClearCompletionHandlerWithAdConfigurationSlotError(
    const std::optional<platform::Dictionary>& configuration,
    const std::shared_ptr<HRNSlot>& slot,
    const std::optional<platform::Error>& error) {
    std::weak_ptr<HRNAdPreprocessor> weak = weak_from_this();
    platform::Queue::main()->async([weak, configuration, slot, error] {
        auto self = weak.lock();
        // Ends the steps that lost the race, for example a time-out posted after the page's result
        // had been delivered.
        if (!self || !self->completionHandler_) return;
        // Taken out and cleared before the call, so the completion cannot run twice even if it
        // leads back here. The explicit null is needed because a moved-from std::function has no
        // defined content.
        auto completion = std::move(self->completionHandler_);
        self->completionHandler_ = nullptr;
        if (slot) slot->setAdLoadDelegate({});
        completion(configuration, slot, error);
    });
}

void HRNAdPreprocessor::slotFinishedLoadingAdContent(HRNSlot&) {
    std::weak_ptr<HRNAdPreprocessor> weak = weak_from_this();
    // The 5 seconds count from the end of the load, not from the request. The timer is not
    // cancelled: if the page answers after 4 seconds, it still fires at 5 and finds no completion.
    platform::Queue::main()->after(kTimeout, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->callAndClearCompletionHandlerWithAdConfigurationSlotError(
            std::nullopt, nullptr,
            hrn_errorWithCode(
                HRNInternalErrorCodeInternalError,
                std::string("Timed out waiting for jsLoaded or nativeAdPreProcess HMSGs.")));
    });
}

void HRNAdPreprocessor::slotDidFailToLoadAdContentWithError(HRNSlot&,
                                                            const platform::Error& error) {
    callAndClearCompletionHandlerWithAdConfigurationSlotError(std::nullopt, nullptr, error);
}

void HRNAdPreprocessor::handleJavaScriptLoadedNotification() {
    // A jsLoaded that comes before an answer is stored, or after the completion was taken, is
    // ignored.
    if (!nativeAdJSON_ || !completionHandler_ || !slot_->adView()) return;
    slot_->adView()->stringByEvaluatingJavaScriptFromString(
        "heron.hsdk.nativeAds.preProcessJsonHmsg(" + hrn_JSONTextForScript(*nativeAdJSON_) + ", " +
        environmentJSONString() + ")");
}

void HRNAdPreprocessor::handlePreprocessorNotification(const platform::Notification& notification) {
    std::optional<platform::Value> decoded;
    if (auto success = notification.userInfo.find("success");
        success != notification.userInfo.end() && success->second.string())
        decoded = hrn_decodedJSONObjectError(*success->second.string(), nullptr);
    // A missing entry, one that is no text, text that is no JSON and JSON of another type such as
    // [1] all end in the same error.
    if (!decoded || !decoded->dictionary()) {
        callAndClearCompletionHandlerWithAdConfigurationSlotError(
            std::nullopt, nullptr,
            HRNRequestError::errorWithCode(kHRNErrorReceivedInvalidResponse).error());
        return;
    }
    // Only this path passes the slot on, which makes the receiver a co-owner of the loaded page.
    callAndClearCompletionHandlerWithAdConfigurationSlotError(*decoded->dictionary(), slot_,
                                                              std::nullopt);
}
