#pragma once
// The handlers of an ad view's chain that act through its opener: HRNOpenerHMSGHandler (second
// in the chain: "click", "open", "fetchAppStore"), HRNMRAIDHMSGHandler (fourth: "mraidLoaded",
// "mraid") and HRNAdRefreshHMSGHandler (eleventh: "refresh"). Each holds its place in the chain
// and its opener. HRNMRAIDHMSGHandler takes "mraidLoaded": the page's MRAID script is up, and
// the slot whose own ad view sent it starts its MRAID reporting. HRNAdRefreshHMSGHandler takes
// "refresh": "pause" stops the refresh of the opener's slot until "resume" starts it again on
// the slot's own interval (which never goes below a second, whatever the ad answered); another
// action or none does nothing, and the setting "enable_refresh_hmsg_protection" switches the
// message off. "mraid" carries the MRAID actions named by "a": "resize" (with the six resize
// properties), "storePicture" ("iurl"), "createCalendarEvent" (the event's fields) and
// "setOrientationProperties" (for an ad shown full screen by an ad-app controller: the
// orientations it allows or forces); another or no "a" does nothing.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ads/pipeline/messages/HRNHMSGHandler.h"

class HRNOpener;

// "click" pings its "u" with the slot's click signals added. "open" runs the sub-action named by
// "a" ("in_app_store", "in_app_purchase", "browser", "webapp", "expand", "video", "call", "app";
// a missing or unknown one runs "app", which opens "u" outside the application).
// "in_app_purchase" offers "product_id" in the quantity "quantity" (1 to 10, else nothing
// happens) with the report templates of "report_urls" (separated by blanks and line ends).
// "fetchAppStore" prefetches the store sheet of "product_id".
class HRNOpenerHMSGHandler : public HRNHMSGHandler {
  public:
    using SubActionBlock = std::function<void(HRNOpener&, const Parameters&)>;

    explicit HRNOpenerHMSGHandler(std::shared_ptr<HRNOpener> opener) : opener_(std::move(opener)) {}
    const std::shared_ptr<HRNOpener>& opener() const { return opener_; }
    const ActionBlockDictionary& actionBlockDictionary() const override;
    static const std::map<std::string, SubActionBlock>& subActionBlockDictionary();

    // "u" as a URL; std::nullopt when absent or not a URL.
    static std::optional<platform::net::URL> URLFromParams(const Parameters& parameters);
    // The orientation mask of "o": absent 30 (all), "p" 6, "l" 24, "c" the status bar's
    // (landscape 24, else 6), anything else 30.
    static uint64_t orientationFromParams(const Parameters& parameters);
    // "custom_close" is "1".
    static bool shouldUseCustomClose(const Parameters& parameters);

  private:
    std::shared_ptr<HRNOpener> opener_;
};

class HRNMRAIDHMSGHandler : public HRNHMSGHandler {
  public:
    explicit HRNMRAIDHMSGHandler(std::shared_ptr<HRNOpener> opener) : opener_(std::move(opener)) {}
    const std::shared_ptr<HRNOpener>& opener() const { return opener_; }
    const ActionBlockDictionary& actionBlockDictionary() const override;

  private:
    std::shared_ptr<HRNOpener> opener_;
};

class HRNAdRefreshHMSGHandler : public HRNHMSGHandler {
  public:
    explicit HRNAdRefreshHMSGHandler(std::shared_ptr<HRNOpener> opener)
        : opener_(std::move(opener)) {}
    const std::shared_ptr<HRNOpener>& opener() const { return opener_; }
    const ActionBlockDictionary& actionBlockDictionary() const override;

  private:
    std::shared_ptr<HRNOpener> opener_;
};
