#pragma once
// HRNAdPreprocessor: turns the ad server's native answer (JSON the SDK does not read itself)
// into the configuration a native ad is built from. It loads the native-ads support page into a
// slot of its own, hands the answer to the page's script once the page says "jsLoaded", and
// waits for the page's "nativeAdPreProcess" message with the configuration. The slot, with the
// page loaded, then goes to the native ad, which records its clicks and impressions there.
//
// One preprocessor serves one answer and completes at most once: with the configuration and
// its slot, or with an error (the answer is no JSON, the page fails to load, the page's result
// is no JSON dictionary, or nothing came 5 seconds after the page loaded, on platform::Clock).
// The answer reaches the page's script re-written as JSON with U+2028 and U+2029 escaped, so the
// server's text can only ever be a value there.
//
// Threading: main thread; the completion always runs on the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/pipeline/slot/HRNSlot.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

class HRNAdPreprocessor : public HRNSlotAdLoadDelegate,
                          public std::enable_shared_from_this<HRNAdPreprocessor> {
  public:
    using CompletionHandler =
        std::function<void(const std::optional<platform::Dictionary>& configuration,
                           const std::shared_ptr<HRNSlot>& slot,
                           const std::optional<platform::Error>& error)>;
    static constexpr double kTimeout = 5.0;

    static std::shared_ptr<HRNAdPreprocessor> create(const std::optional<std::string>& adUnitID);
    ~HRNAdPreprocessor() override;

    void preprocessNativeAdJSONCompletionHandler(const std::optional<std::string>& nativeAdJSON,
                                                 CompletionHandler completion);
    // {"sdk_version": the SDK's version} as compact JSON.
    static std::string environmentJSONString();
    // Posts to the main queue a step that takes the stored completion, if any, releases the
    // slot's load reports and calls it.
    void callAndClearCompletionHandlerWithAdConfigurationSlotError(
        const std::optional<platform::Dictionary>& configuration,
        const std::shared_ptr<HRNSlot>& slot,
        const std::optional<platform::Error>& error);

    const std::shared_ptr<HRNSlot>& slot() const { return slot_; }

    // HRNSlotAdLoadDelegate
    void slotFinishedLoadingAdContent(HRNSlot& slot) override;
    void slotDidFailToLoadAdContentWithError(HRNSlot& slot, const platform::Error& error) override;

  private:
    HRNAdPreprocessor() = default;
    void handleJavaScriptLoadedNotification();
    void handlePreprocessorNotification(const platform::Notification& notification);

    std::shared_ptr<HRNSlot> slot_;
    CompletionHandler completionHandler_;
    std::optional<std::string> nativeAdJSON_;
    std::vector<platform::NotificationCenter::Token> observations_;
};
