/*
 * Holds one purchase offered by an ad and tells the ad's URLs how it ended. reportPurchaseStatus
 * stores the status, expands each URL template from the current fields and application data, and
 * passes the results to the click trackers on the main thread. The getters and setters each take
 * the mutex briefly, and the other methods go through them without locking it themselves. A caller
 * sets the product, quantity and templates before reporting, since expansion reads them at that
 * moment.
 */
#include "ads/formats/purchase/HRNInAppPurchase.h"

#include <cstdio>

#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNClickTrackerCollection.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNReplaceContentAdditions.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/presentation/HRNViewController.h"

std::shared_ptr<HRNInAppPurchase> HRNInAppPurchase::createWithViewController(
    const std::shared_ptr<HRNViewController>& viewController) {
    // The constructor is private, which std::make_shared could not reach, hence the plain new.
    return std::shared_ptr<HRNInAppPurchase>(new HRNInAppPurchase(viewController));
}

bool HRNInAppPurchase::quantityIsValid(int64_t quantity) {
    // One unsigned comparison checks both ends: 1 becomes 0 and 10 becomes 9, which pass, while 11
    // becomes 10 and fails. 0 and negative values wrap to huge numbers and fail too.
    return static_cast<uint64_t>(quantity) - 1 < 10;
}

std::string HRNInAppPurchase::stringForStatus(int64_t status) {
    switch (status) {
        case kStatusSuccess:
            return "success";
        case kStatusCancel:
            return "cancel";
        case kStatusInvalidProduct:
            return "invalid product";
        default:
            return "error";
    }
}

std::optional<std::string> HRNInAppPurchase::productID() const {
    std::lock_guard lock(mutex_);
    return productID_;
}

void HRNInAppPurchase::setProductID(std::optional<std::string> productID) {
    std::lock_guard lock(mutex_);
    productID_ = std::move(productID);
}

int64_t HRNInAppPurchase::quantity() const {
    std::lock_guard lock(mutex_);
    return quantity_;
}

void HRNInAppPurchase::setQuantity(int64_t quantity) {
    std::lock_guard lock(mutex_);
    // A bad value replaces the old one instead of being ignored: after 3, setting 11 leaves 0.
    quantity_ = quantityIsValid(quantity) ? quantity : 0;
}

std::vector<std::string> HRNInAppPurchase::reportingURLStringFormats() const {
    // Returns a copy, so reportPurchaseStatus can loop over it unlocked. Expanding a template
    // takes this non-recursive mutex again through the getters.
    std::lock_guard lock(mutex_);
    return reportingURLStringFormats_;
}

void HRNInAppPurchase::setReportingURLStringFormats(std::vector<std::string> formats) {
    std::lock_guard lock(mutex_);
    reportingURLStringFormats_ = std::move(formats);
}

int64_t HRNInAppPurchase::purchaseStatus() const {
    std::lock_guard lock(mutex_);
    return purchaseStatus_;
}

void HRNInAppPurchase::setPurchaseStatus(int64_t status) {
    std::lock_guard lock(mutex_);
    purchaseStatus_ = status;
}

void HRNInAppPurchase::reportPurchaseStatus(int64_t status) {
    if (status == kStatusSuccess) {
        // An ad shown full screen gives the screen back once the product is bought.
        if (std::shared_ptr<HRNViewController> controller = adViewController()) {
            // The captured strong reference keeps the controller alive until the main thread runs
            // the task.
            HRNDispatchToMainThread(
                [controller] { controller->relinquishScreenWithCompletion(nullptr); });
        }
    }
    // Must come before the loop, because expansion reads the stored status; otherwise the URLs
    // would carry the previous one.
    setPurchaseStatus(status);
    std::vector<std::string> URLStrings;
    for (const std::string& format : reportingURLStringFormats()) {
        if (std::optional<std::string> expanded = expandedURLStringForURLStringFormat(format))
            URLStrings.push_back(std::move(*expanded));
    }
    pingReportingURLStrings(URLStrings);
}

std::optional<std::string> HRNInAppPurchase::expandedURLStringForURLStringFormat(
    const std::string& format) const {
    std::shared_ptr<HRNApplication> application = HRNApplication::sharedInstance();
    platform::Dictionary values;
    // A value that is missing or empty gets no key, so its keyword is removed from the URL.
    if (std::optional<std::string> sku = productID()) values["sku"] = *sku;
    values["quantity"] = std::to_string(quantity());
    // The status goes out as its number, not as the text of stringForStatus: a cancel fills in 2.
    values["status"] = std::to_string(purchaseStatus());
    if (const std::string& session = application->currentSession().uniqueID(); !session.empty())
        values["sessionid"] = session;
    if (!application->mainBundleIdentifier().empty())
        values["appid"] = application->mainBundleIdentifier();
    if (!application->version().empty()) values["appversion"] = application->version();
    if (std::string os = HRNDevice::sharedInstance()->systemVersion(); !os.empty())
        values["osversion"] = os;
    if (!HRNRequest::sdkVersion().empty()) values["sdkversion"] = HRNRequest::sdkVersion();
    values["timestamp"] = std::to_string(application->timeSinceFirstAdRequestInMilliseconds());
    // A value goes into a URL: a product identifier with "&" or "#" must not make query keys of
    // its own or cut the URL short.
    platform::Dictionary escaped;
    // Escaping is done per value, before substitution, so the template's own "?" and "&" stay
    // intact. With the product ID "a&b", "?id=@sku@" becomes "?id=a%26b".
    for (const auto& [key, value] : values)
        escaped[key] = hrn_stringByEscapingAsURLParameter(value.asString());
    // The substitution edits its text in place, so it works on a copy of the template.
    std::string text = format;
    hrn_substituteAtQuotedKeywordsWithExpansionDictionary(text, escaped);
    return text;
}

void HRNInAppPurchase::pingReportingURLStrings(const std::vector<std::string>& URLStrings) {
    if (URLStrings.empty()) return;
    platform::Array texts;
    for (const std::string& text : URLStrings)
        texts.emplace_back(text);
    // The task owns the texts, since the caller's vector may be gone by the time it runs.
    HRNDispatchToMainThread([texts = std::move(texts)] {
        HRNClickTrackerCollection::sharedInstance()->trackURLsCacheEnabled(texts, false);
    });
}

std::string HRNInAppPurchase::description() const {
    // Reads the fields through the locking getters, so it must not be called with the mutex held.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<HRNInAppPurchase: " + std::string(address) +
           ">(\n  productID: " + productID().value_or("(null)") +
           ",\n  quantity: " + std::to_string(quantity()) + ")";
}
