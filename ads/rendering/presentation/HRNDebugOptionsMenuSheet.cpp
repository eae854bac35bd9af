/*
 * Carries a debug session from the first alert to its result. The settings decide whether a choice
 * between creative information and a preview comes first or the information is shown at once.
 * Button taps come back through the alert delegate, are matched to the alert they belong to, and
 * lead to a copy, a preview or a report. The text and the preview address are stored when the
 * sheet is shown, because the taps arrive later. Addresses taken from settings must pass one web
 * address check before use.
 */
#include "ads/rendering/presentation/HRNDebugOptionsMenuSheet.h"

#include "ads/foundation/HRNAdServer.h"
#include "ads/foundation/HRNJSONAdditions.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNURLRequestAdditions.h"
#include "ads/rendering/presentation/HRNBrowserViewController.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/net/URLLoader.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ViewController.h"

namespace {

constexpr const char* kEnableInAppPreviewSetting = "enable_in_app_preview_dialog";
constexpr const char* kInAppPreviewURLSetting = "in_app_preview_url";
constexpr const char* kBadAdReportPathSetting = "bad_ad_report_path";
constexpr const char* kDefaultBadAdReportPath = "/s/reportAd";

// A setting's text, std::nullopt when absent or not a text.
std::optional<std::string> debugSheetSettingText(const char* name) {
    auto value = HRNSettingValue(name);
    // A setting that holds a number or another type counts as absent, so callers deal with one
    // empty case.
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

// Only web addresses: a setting from the server never reaches a file or another app.
std::optional<platform::net::URL> debugSheetWebURL(const std::string& text) {
    auto url = platform::net::URL::parse(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty())
        return std::nullopt;
    return url;
}

}  // namespace

// The choice is offered only if the preview is switched on and its address passes the check. If
// either is missing, the sheet goes straight to the creative information.
void HRNDebugOptionsMenuSheet::showWithAdDebugDialogStringRootViewController(
    const std::optional<std::string>& adDebugDialogString,
    const std::shared_ptr<platform::ui::ViewController>& rootViewController) {
    adDebugDialogString_ = adDebugDialogString;
    viewController_ = rootViewController;
    std::optional<platform::net::URL> previewURL;
    if (HRNSettingBoolValue(kEnableInAppPreviewSetting))
        if (auto text = debugSheetSettingText(kInAppPreviewURLSetting))
            previewURL = debugSheetWebURL(*text);
    if (!previewURL) {
        showCreativeInformationAlertView();
        return;
    }
    inAppPreviewURL_ = previewURL;
    // Button indexes follow this order: Dismiss is 0, Creative Information 1, In App Preview 2.
    // The click handler relies on it.
    debugOptionsAlertView_ = std::make_shared<platform::ui::AlertView>(
        kDebugOptionsTitle, "", weak_from_this(), "Dismiss",
        std::vector<std::string>{"Creative Information", "In App Preview"});
    showAlert(debugOptionsAlertView_);
}

void HRNDebugOptionsMenuSheet::showCreativeInformationAlertView() {
    std::vector<std::string> buttons;
    // Copy and Report need a text to act on, so without one the alert has only OK.
    if (hasDebugText()) buttons = {"Copy", "Report"};
    creativeInformationAlertView_ = std::make_shared<platform::ui::AlertView>(
        kCreativeInformationTitle, hasDebugText() ? *adDebugDialogString_ : kNoCreativeInformation,
        weak_from_this(), "OK", std::move(buttons));
    showAlert(creativeInformationAlertView_);
}

// Each alert must be shown through here, or the count no longer matches the dismissals. If the
// information alert opens before the options alert is gone, the count runs 1, 2, 1, 0, and the
// sheet stays alive throughout.
void HRNDebugOptionsMenuSheet::showAlert(const std::shared_ptr<platform::ui::AlertView>& alert) {
    keptWhileShowing_ = shared_from_this();
    ++alertsShowing_;
    alert->show();
}

void HRNDebugOptionsMenuSheet::alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView,
                                                             int64_t buttonIndex) {
    // Both alerts report to the same delegate, and index 1 means something different in each, so
    // the alert's identity decides.
    if (&alertView == debugOptionsAlertView_.get())
        debugOptionsAlertViewClickedButtonAtIndex(buttonIndex);
    else if (&alertView == creativeInformationAlertView_.get())
        creativeInfoAlertViewClickedButtonAtIndex(buttonIndex);
}

void HRNDebugOptionsMenuSheet::alertViewDidDismissWithButtonIndex(platform::ui::AlertView&,
                                                                  int64_t) {
    // Dropping the pointer may destroy the sheet if nothing else owns it, so no member may be used
    // after this.
    if (alertsShowing_ > 0 && --alertsShowing_ == 0) keptWhileShowing_.reset();
}

void HRNDebugOptionsMenuSheet::debugOptionsAlertViewClickedButtonAtIndex(int64_t buttonIndex) {
    if (buttonIndex == 1)
        showCreativeInformationAlertView();
    else if (buttonIndex == 2)
        showInAppPreview();
}

void HRNDebugOptionsMenuSheet::creativeInfoAlertViewClickedButtonAtIndex(int64_t buttonIndex) {
    // Both actions read the text without a further check, and this method can be called directly.
    if (!hasDebugText()) return;
    if (buttonIndex == 1)
        platform::ui::Pasteboard::generalPasteboard()->setString(*adDebugDialogString_);
    else if (buttonIndex == 2)
        sendBadAdReport();
}

void HRNDebugOptionsMenuSheet::showInAppPreview() {
    auto browser = HRNBrowserViewController::create();
    // The browser has not appeared yet, so it stores the address and loads it when it first shows.
    browser->loadReferringURL(inAppPreviewURL_, std::nullopt);
    // Through the controller's own presentation, so that its Done takes it off again.
    browser->presentFromViewController(viewController(), nullptr);
}

// The default is used only when the setting is absent or empty. A setting that is no full web
// address gives no URL and does not fall back to the default.
std::optional<platform::net::URL> HRNDebugOptionsMenuSheet::badAdReportURL() {
    auto text = debugSheetSettingText(kBadAdReportPathSetting);
    if (!text || text->empty())
        return debugSheetWebURL(HRNAdServerURLString(kDefaultBadAdReportPath));
    return debugSheetWebURL(*text);
}

platform::Data HRNDebugOptionsMenuSheet::badAdReportBody(const std::string& adDebugDialogString) {
    auto json = hrn_JSONStringPretty(platform::Dictionary{{"debugHeader", adDebugDialogString}},
                                     true, nullptr);
    return platform::Data::fromString(json.value_or(""));
}

void HRNDebugOptionsMenuSheet::sendBadAdReport() {
    auto url = badAdReportURL();
    if (!url) {
        HRNLogFormat("No bad-ad report is sent: the report path is no web address.");
        return;
    }
    // The text is present here, because the only caller has checked it.
    auto request = hrn_requestForURL(url, badAdReportBody(*adDebugDialogString_), std::nullopt,
                                     std::string("application/json"));
    if (!request) return;
    request->cachePolicy = platform::net::CachePolicy::ReloadIgnoringLocalCacheData;
    platform::net::sendAsynchronousRequest(
        *request, platform::OperationQueue::main(),
        [where = url->absoluteString()](
            const std::optional<platform::net::HTTPURLResponse>& response, const platform::Data&,
            const std::optional<platform::Error>& error) {
            // Any status from 200 to 299 counts as delivered and is not logged. A 404 is logged
            // with its number, and an error takes precedence over a status.
            if (error || !response || response->statusCode() < 200 || response->statusCode() > 299)
                HRNLogFormat("The bad-ad report to %s failed: %s", where.c_str(),
                             error      ? error->localizedDescription().c_str()
                             : response ? std::to_string(response->statusCode()).c_str()
                                        : "no answer");
        });
}
