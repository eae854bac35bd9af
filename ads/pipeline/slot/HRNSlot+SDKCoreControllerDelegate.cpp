// The slot as a requester of the SDK-core controller: the request parameters it sends to the
// SDK-core page (the request's own, plus the slot's identity, format and geometry, statistics
// and signals), the page's ad-URL answer turned into an ad to fetch, and the two failures.

#include <cstdio>

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNBannerView.h"
#include "ads/formats/HRNCorrelator.h"
#include "ads/formats/HRNInterstitial.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNAutoClickProtection.h"
#include "ads/foundation/HRNCrashReporter.h"
#include "ads/foundation/HRNLocationService.h"
#include "ads/foundation/HRNRectAdditions.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNTokenDispenser.h"
#include "ads/mediation/HRNSlotStatistics.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using platform::Dictionary;
using platform::Value;

// The page may send a number either as a number or as text, so both are read. A missing key,
// another type or text that doesn't begin with a number gives nullopt, which callers can tell from
// a real 0. Reading stops at the first character that is no part of a number, so "12.5px" gives
// 12.5.
std::optional<double> doubleValue(const Dictionary& parameters, const char* key) {
    auto found = parameters.find(key);
    if (found == parameters.end()) return std::nullopt;
    if (found->second.isNumber()) return found->second.asReal();
    if (found->second.string()) {
        const char* text = found->second.string()->c_str();
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // strtod leaves end at the start when it converts nothing, so "" and "abc" end here
        // instead of passing for 0.
        if (end == text) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

// The answer comes from the class of the slot's delegate, not from adType_: 1 for a banner's
// front, 2 for an interstitial, and 0 when there is no delegate or it is of another class.
int64_t HRNSlot::requestedAdType() {
    auto delegate = slotDelegate();
    if (dynamic_cast<const HRNBannerView::SlotFront*>(delegate.get())) return 1;
    if (dynamic_cast<const HRNInterstitial*>(delegate.get())) return 2;
    return 0;
}

// Sizes are joined with "|", so 320 by 50 and 300 by 250 give "320x50|300x250". Entries that read
// as the invalid size are skipped; if none is left the text is empty, and requestParameters then
// sends no "sz" at all.
std::string HRNSlot::multipleAdSizeParameterFromSizes(const platform::Array& sizes) {
    std::string text;
    for (const Value& value : sizes) {
        const HRNAdSize size = HRNAdSizeFromNSValue(&value);
        if (HRNAdSizeIsEqual(size, kHRNAdSizeInvalid)) continue;
        // An entry without an "objCType" is passed over even when a size could be read from it.
        const Value* type = value.find("objCType");
        if (!type) continue;
        char part[64];
        // The casts drop fractions, so a width of 320.5 is written as 320. The buffer has room for
        // two numbers of 20 digits, the "x" and the end mark, 42 characters in all.
        std::snprintf(part, sizeof part, "%lux%lu", static_cast<unsigned long>(size.size.width),
                      static_cast<unsigned long>(size.size.height));
        // Testing the text rather than the position in the array keeps a skipped first entry from
        // leaving a bar at the front.
        if (!text.empty()) text += "|";
        text += part;
    }
    return text;
}

// Works on a copy of the loading request's parameters, so a key set here replaces the request's
// own value of that name. Calling it has side effects: it replaces pendingAdStatistics_, clears
// calledLoadAndDisplayRequest_ and may store a fingerprint. A second call for the same load can
// therefore give a different answer. Without a loading request there is nothing to send and the
// result is nullopt.
std::optional<Dictionary> HRNSlot::requestParameters() {
    if (!loadingRequest_) return std::nullopt;
    Dictionary parameters = loadingRequest_->parameters();
    auto delegate = slotDelegate();
    auto application = HRNApplication::sharedInstance();
    const bool interstitial = adType_ && adType_->isInterstitial();

    // An ID of 0 counts as no correlation and is not sent.
    if (correlator_ && correlator_->correlationID() != 0)
        parameters["correlation_id"] = static_cast<int64_t>(correlator_->correlationID());

    // The slot keeps what it is about to send until the load is decided: didReceiveValidAd drops
    // the list, while a failure or the slot's destruction hands it back through
    // didNotSendAdStatistics.
    pendingAdStatistics_ = application->pendingAdStatistics();
    Dictionary quality;
    // These are the statistics that willRequestAdURL took when this load began.
    if (applicationStatistics_ && !applicationStatistics_->empty())
        quality["app"] = *applicationStatistics_;
    if (Dictionary slots = slotStats_->statistics(); !slots.empty())
        quality["slots"] = std::move(slots);
    if (loadingRequest_->privateMediationExtras() &&
        !loadingRequest_->privateMediationExtras()->empty())
        quality["request"] = *loadingRequest_->privateMediationExtras();
    platform::Array ads;
    ads.reserve(pendingAdStatistics_.size());
    for (const auto& statistics : pendingAdStatistics_)
        ads.emplace_back(statistics->dictionary());
    if (!ads.empty()) quality["ads"] = std::move(ads);
    // Each part is added only when it has content, so a request with no statistics carries no
    // empty "quality_signals".
    if (!quality.empty()) parameters["quality_signals"] = std::move(quality);

    if (adUnitID_ && !adUnitID_->empty()) parameters["slotname"] = *adUnitID_;
    const HRNAdSize size = adType_ ? adType_->adSize() : kHRNAdSizeInvalid;
    const bool fluid = HRNAdSizeFluidFlagSet(size);
    // A fluid banner sends a fixed format plus "fluid" and never reaches the list of valid sizes
    // below.
    if (!interstitial && fluid) {
        parameters["format"] = "320x50_mb";
        parameters["fluid"] = "height";
    }
    if (!interstitial && !fluid && delegate) {
        if (auto sizes = delegate->validAdSizes()) {
            const std::string text = multipleAdSizeParameterFromSizes(*sizes);
            if (!text.empty()) parameters["sz"] = text;
        }
    }
    if (!interstitial) {
        // Frame and bounds fall back separately: if the delegate gives a frame but no bounds, the
        // frame is the delegate's and the bounds are the ad view's. Whatever neither can give is
        // left out.
        auto frame = delegate ? delegate->frame() : std::nullopt;
        auto bounds = delegate ? delegate->bounds() : std::nullopt;
        if (!frame && adView_) frame = adView_->frame();
        if (!bounds && adView_) bounds = adView_->bounds();
        if (frame) parameters["ad_frame"] = HRNCompactDictionaryFromRect(*frame);
        if (bounds) parameters["ad_bounds"] = HRNCompactDictionaryFromRect(*bounds);
    }
    if (interstitial) parameters["format"] = "interstitial_mb";
    // "smart_h" depends on the full-width flag too, so a size with only the smart flag sends
    // neither key.
    if (HRNAdSizeFullWidthFlagSet(size)) {
        parameters["smart_w"] = "full";
        if (size.flags & kHRNAdSizeFlagSmart) parameters["smart_h"] = "auto";
    }
    if (requestID_) parameters["request_id"] = *requestID_;
    if (delegate)
        if (auto position = delegate->coordinatesOfContentInScreen(platform::ui::Screen::main()))
            parameters["ad_pos"] = *position;
    // The mark is good for one request; clearing it here keeps later refreshes from repeating it.
    if (calledLoadAndDisplayRequest_) {
        parameters["cladr"] = "1";
        calledLoadAndDisplayRequest_ = false;
    }
    if (manualImpressionsEnabled_) parameters["d_imp_hdr"] = "1";
    if (inAppPurchaseDelegate()) parameters["iap_set"] = "1";
    // HTTPS is the default: the parameter is held back only when the setting exists and reads as
    // false.
    auto useHTTPS = HRNSettingValue("use_https");
    if (!useHTTPS || HRNValueBoolValue(*useHTTPS)) parameters["force_https"] = "1";

    auto& defaults = platform::UserDefaults::standard();
    // A fresh fingerprint is stored in the user defaults and sent. Without one, the setting of the
    // same name is sent if it holds a string; failing that, "content_info" is left out.
    std::optional<std::string> fingerprint = application->fingerprintWithServedPenaltyDeduction();
    if (fingerprint) {
        defaults.set(HRNSettingKey("content_url_fingerprint"), *fingerprint);
    } else if (auto stored = HRNSettingValue("content_url_fingerprint");
               stored && stored->string()) {
        fingerprint = *stored->string();
    }
    if (fingerprint)
        parameters["content_info"] = Dictionary{{"fingerprint", *fingerprint}, {"v", 1}};

    if (auto token = HRNTokenDispenser::sharedInstance()->token()) {
        parameters["pan"] = Dictionary{{"token", *token}};
        // A token forces HTTPS even when the "use_https" setting turned it off above.
        parameters["force_https"] = "1";
    }
    if (auto keyDelegate = adKeyDelegate())
        if (auto hierarchy = keyDelegate->viewHierarchyInformationForSlot(*this))
            parameters["view_hierarchy"] = *hierarchy;
    if (auto experiments = HRNSettingValue("experiment_id_string");
        experiments && experiments->string())
        parameters["eid"] = *experiments->string();
    if (HRNSettingBoolValue("prefetch_enabled")) parameters["_forcePrefetch"] = "1";
    // Sent only while crash reporting is off; there is no "1" for the other case.
    if (!HRNCrashReporter::sharedInstance()->reportingEnabled()) parameters["cre"] = "0";
    if (auto location = HRNLocationService::sharedInstance()->location())
        if (auto uule = location->dictionaryRepresentation()) parameters["uule"] = *uule;
    return parameters;
}

// Takes the page's answer: the state becomes 3, the scenario is counted, and the answer's fields
// are put into a new ad for loadAdHeaders to fetch. That call takes the state through 0 to 4.
void HRNSlot::loadAdURLWithParameters(const Dictionary& parameters) {
    didReceiveAdURL();
    // The presence of the key decides, whatever its value. The false argument means
    // cancelPendingActions is not run, so a refresh timer that is already set stays set.
    if (parameters.count("errors")) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(
            HRNRequestError::errorWithCodeRequest(kHRNErrorInvalidRequest, loadingRequest_.get()),
            false);
        return;
    }
    auto statistics = HRNApplication::sharedInstance()->statistics();
    std::string scenario;
    if (auto found = parameters.find("request_scenario");
        found != parameters.end() && found->second.string())
        scenario = *found->second.string();
    // Copies the application's current "seq_num" to "losn"; only the two offline scenarios do
    // this.
    auto copySequenceNumber = [&statistics] {
        statistics->setObjectForKeyedSubscript(statistics->objectForKeyedSubscript("seq_num"),
                                               "losn");
    };
    // "offline_empty" raises "oar", "offline_buffer" raises "bas_off" and "oar", and
    // "online_buffer" raises only "bas_on". Any other scenario counts nothing. didFetchAdContent
    // sets the three counters back to 0.
    if (scenario == "offline_empty") {
        statistics->incrementNumberForKeyShouldNotifyDelegate("oar", false);
        copySequenceNumber();
    } else if (scenario == "offline_buffer") {
        statistics->incrementNumberForKeyShouldNotifyDelegate("bas_off", false);
        statistics->incrementNumberForKeyShouldNotifyDelegate("oar", false);
        copySequenceNumber();
    } else if (scenario == "online_buffer") {
        statistics->incrementNumberForKeyShouldNotifyDelegate("bas_on", false);
    }

    auto ad = std::make_shared<HRNAd>();
    if (auto url = parameters.find("url"); url != parameters.end() && url->second.string())
        ad->setAdURL(platform::net::URL::parse(*url->second.string()));
    // Without the key the protection object is still set on the ad, made with false.
    bool protection = false;
    if (auto found = parameters.find("enable_auto_click_protection"); found != parameters.end())
        protection = HRNValueBoolValue(found->second);
    ad->setAutoClickProtection(std::make_shared<HRNAutoClickProtection>(protection));
    auto width = doubleValue(parameters, "interstitial_size_width");
    auto height = doubleValue(parameters, "interstitial_size_height");
    // A size needs both numbers; a width without a height is ignored.
    if (width && height) ad->setSize(platform::render::Size{*width, *height});
    if (auto threshold = doubleValue(parameters, "cropped_content_threshold"))
        ad->setCroppedContentThreshold(*threshold);
    loadAdHeaders(ad, {});
}

// Ends the load in state 7, as a timeout does, and the error carries the loading request.
void HRNSlot::invalidJavaScriptRequest() {
    didFailToReceiveAdWithErrorShouldCancelPendingActions(
        HRNRequestError::errorWithCodeRequest(kHRNErrorInvalidRequest, loadingRequest_.get()),
        false);
}

// Takes the other way out: the SDK core itself could not be had, so the slot goes to state 1 and
// the error carries no request.
void HRNSlot::failedJavaScriptFile() {
    didFailToRetrieveSDKCoreWithError(HRNRequestError::errorWithCode(kHRNErrorNetworkError));
}

void HRNSlot::requestDidTimeOut() {
    didFailToReceiveAdWithErrorShouldCancelPendingActions(
        HRNRequestError::errorWithCodeRequest(kHRNErrorTimeout, loadingRequest_.get()), false);
}
