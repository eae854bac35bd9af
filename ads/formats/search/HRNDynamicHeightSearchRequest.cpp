/*
 * Collects the options of a dynamic-height search request and turns them into the URL of the
 * search page. The setters store their values through parameterHelperSetValue in
 * requestParameters_, which is read only when a URL is built. The options then become a sorted,
 * escaped fragment, except the custom domain, which selects the host instead.
 */
#include "ads/formats/search/HRNDynamicHeightSearchRequest.h"

#include <charconv>

#include "ads/foundation/HRNAdServer.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/pipeline/HRNSignalQueryParameter.h"

namespace {

constexpr const char* kCustomDomainKey = "customDomain";

bool isTextOrNumber(const platform::Value& value) {
    return value.isString() || value.isNumber() || value.isBool();
}

// A number as the fragment writes it: an integer in decimal, a boolean as 1 or 0, a double in
// its shortest form.
std::string fragmentNumberText(const platform::Value& value) {
    if (value.isBool()) return value.asBool() ? "1" : "0";
    if (value.isInteger()) return std::to_string(value.asInteger());
    char text[64];
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // double, so 0.1 becomes "0.1".
    auto [end, error] = std::to_chars(text, text + sizeof text, value.asReal());
    if (error != std::errc()) return "0";
    return std::string(text, end);
}

}  // namespace

std::shared_ptr<HRNRequest> HRNDynamicHeightSearchRequest::copy() const {
    auto copied = std::make_shared<HRNDynamicHeightSearchRequest>(*this);
    // Only the search request's own fields travel; the plain request's start afresh.
    static_cast<HRNRequest&>(*copied) = HRNRequest();
    return copied;
}

void HRNDynamicHeightSearchRequest::setAdTestEnabled(bool enabled) {
    adTestEnabled_ = enabled;
    // Switching test ads off writes "off" rather than removing the key.
    parameterHelperSetValue(platform::Value(enabled ? "on" : "off"), "adTest");
}

void HRNDynamicHeightSearchRequest::setText(Text& field, Text value, const char* key) {
    field = std::move(value);
    // An empty optional erases the parameter, so the field and the stored option stay in step.
    parameterHelperSetValue(field ? std::optional<platform::Value>(*field) : std::nullopt, key);
}

void HRNDynamicHeightSearchRequest::setAdvancedOptionValue(
    const std::optional<platform::Value>& value,
    const std::string& key) {
    parameterHelperSetValue(value, key);
}

void HRNDynamicHeightSearchRequest::parameterHelperSetValue(
    const std::optional<platform::Value>& value,
    const std::string& key) {
    if (!value || value->isNull()) {
        requestParameters_.erase(key);
        return;
    }
    // A value of another type is ignored, and whatever was stored under the key stays.
    if (!isTextOrNumber(*value)) return;
    requestParameters_[key] = *value;
}

std::string HRNDynamicHeightSearchRequest::dynamicHeightAdURLFragmentsWithAdUnitID(
    const std::optional<std::string>& adUnitID) {
    // Ordered by byte comparison of the keys: upper-case initials before lower-case ones.
    platform::Dictionary pairs;
    for (const auto& [key, value] : requestParameters_) {
        if (key == kCustomDomainKey || !isTextOrNumber(value)) continue;
        pairs[hrn_stringByEscapingAsURLParameter(key)] =
            value.isString() ? hrn_stringByEscapingAsURLParameter(*value.string())
                             : fragmentNumberText(value);
    }
    // Signal pairs replace options of the same name and are written as they come, without escaping
    // here.
    if (auto signal = HRNSignalQueryParameter())
        for (const auto& [key, value] : *signal)
            pairs[key] = value.string() ? *value.string() : fragmentNumberText(value);
    // These three are set last, so neither an advanced option nor a signal can override them.
    pairs["pubId"] = hrn_stringByEscapingAsURLParameter(adUnitID.value_or(""));
    pairs["SDKVersion"] = HRNRequest::sdkVersion();
    pairs["OSType"] = "iOS";
    std::string fragment;
    for (const auto& [key, value] : pairs) {
        if (!fragment.empty()) fragment += '&';
        // Every value in pairs was stored as a string above, which makes this dereference valid.
        // With adTest on, the order is OSType, SDKVersion, adTest, pubId.
        fragment += key + "=" + *value.string();
    }
    return fragment;
}

std::optional<platform::net::URL>
HRNDynamicHeightSearchRequest::CSADynamicHeightSearchRequestURLWithAdUnitID(
    const std::optional<std::string>& adUnitID) {
    std::string host = HRNAdServerAuthority();
    if (auto custom = requestParameters_.find(kCustomDomainKey);
        custom != requestParameters_.end() && custom->second.string() &&
        !custom->second.string()->empty())
        host = *custom->second.string();
    // The options follow "#", so they are left to the page itself: a fragment is not sent to the
    // server.
    const std::string text = std::string("https://") + host + "/" + kPagePath + "#" +
                             dynamicHeightAdURLFragmentsWithAdUnitID(adUnitID);
    auto url = platform::net::URL::parse(text);
    // A custom domain can make text that does not parse or has no host; the caller then gets no
    // URL.
    if (!url || url->host().empty()) return std::nullopt;
    return url;
}
