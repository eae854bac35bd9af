#pragma once
// HRNDebugOptionsMenuSheet: the debug sheet an ad view offers on a wiggle. It shows the ad's
// creative information (the debug text the ad answer carried), which can be copied to the
// general pasteboard or sent to the ad server as a bad-ad report, and, when the server's
// settings switch it on, an in-app preview page in the SDK's browser.
//
//   show --preview on and its URL--> "Debug Options": Dismiss | Creative Information | In App
//   Preview show --otherwise-------------->  "Debug Creative Information": OK [| Copy | Report]
//
// The report is a POST of {"debugHeader": text} (pretty-printed JSON, application/json) to the
// setting "bad_ad_report_path", else to the ad server's "/s/reportAd"; its answer is only
// logged. A sheet keeps itself while one of its alerts is on screen, so the alert's buttons work
// even after its ad view has made a newer sheet. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/net/URL.h"
#include "platform/ui/AlertView.h"

namespace platform::ui {
class ViewController;
}

class HRNDebugOptionsMenuSheet : public platform::ui::AlertViewDelegate,
                                 public std::enable_shared_from_this<HRNDebugOptionsMenuSheet> {
  public:
    // The alerts' titles and buttons.
    static constexpr const char* kDebugOptionsTitle = "Debug Options";
    static constexpr const char* kCreativeInformationTitle = "Debug Creative Information";
    static constexpr const char* kNoCreativeInformation = "Creative information is not available";

    // Make it with std::make_shared: its alerts hold it weakly.
    void showWithAdDebugDialogStringRootViewController(
        const std::optional<std::string>& adDebugDialogString,
        const std::shared_ptr<platform::ui::ViewController>& rootViewController);
    void showCreativeInformationAlertView();

    // platform::ui::AlertViewDelegate
    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView,
                                       int64_t buttonIndex) override;
    void alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alertView,
                                            int64_t buttonIndex) override;

    // 1: the creative information; 2: the in-app preview; anything else (0, "Dismiss"): nothing.
    void debugOptionsAlertViewClickedButtonAtIndex(int64_t buttonIndex);
    // With a debug text only: 1 copies it, 2 sends the bad-ad report.
    void creativeInfoAlertViewClickedButtonAtIndex(int64_t buttonIndex);
    // The preview URL in the SDK's browser, presented from the view controller.
    void showInAppPreview();

    const std::optional<std::string>& adDebugDialogString() const { return adDebugDialogString_; }
    std::shared_ptr<platform::ui::ViewController> viewController() const {
        return viewController_.lock();
    }
    const std::optional<platform::net::URL>& inAppPreviewURL() const { return inAppPreviewURL_; }
    const std::shared_ptr<platform::ui::AlertView>& debugOptionsAlertView() const {
        return debugOptionsAlertView_;
    }
    const std::shared_ptr<platform::ui::AlertView>& creativeInformationAlertView() const {
        return creativeInformationAlertView_;
    }

    // Where a bad-ad report goes: the setting "bad_ad_report_path" when it is not empty, else
    // the ad server's "/s/reportAd"; std::nullopt when that is no http or https URL.
    static std::optional<platform::net::URL> badAdReportURL();
    // The report's body: {"debugHeader": text}, pretty-printed, UTF-8; empty when it cannot
    // be made.
    static platform::Data badAdReportBody(const std::string& adDebugDialogString);

  private:
    void sendBadAdReport();
    bool hasDebugText() const { return adDebugDialogString_ && !adDebugDialogString_->empty(); }
    void showAlert(const std::shared_ptr<platform::ui::AlertView>& alert);

    std::optional<std::string> adDebugDialogString_;
    std::shared_ptr<platform::ui::AlertView> creativeInformationAlertView_;
    std::optional<platform::net::URL> inAppPreviewURL_;
    std::shared_ptr<platform::ui::AlertView> debugOptionsAlertView_;
    std::weak_ptr<platform::ui::ViewController> viewController_;
    // Itself, while an alert of its own is on screen or waits to be.
    std::shared_ptr<HRNDebugOptionsMenuSheet> keptWhileShowing_;
    int alertsShowing_ = 0;
};
