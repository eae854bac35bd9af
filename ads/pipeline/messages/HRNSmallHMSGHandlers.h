#pragma once
// The small handlers of an ad view's chain: HRNRewardBasedVideoAdHMSGHandler ("reward"),
// HRNOrientationHMSGHandler ("forceOrientation"), and those the ad view delegates append:
// HRNAppEventHMSGHandler ("appEvent"), HRNAdAppHMSGHandler ("customClose",
// "setInterstitialProperties"), HRNSwipeToViewControllerHMSGHandler ("enableSwipeToViewController",
// "disableSwipeToViewController") and HRNDelayPageLoadHMSGHandler ("delayPageLoaded").
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "ads/pipeline/messages/HRNHMSGHandler.h"

class HRNAdReward;
class HRNSlot;
class HRNRewardBasedVideoAdHMSGHandler;
class HRNDelayPageLoadHMSGHandler;

// What the interstitial behind a rewarded video hears of the page's "reward" message
// ("action" "video_start", or "grant" with a "type" and an "amount").
class HRNRewardBasedVideoAdHMSGHandlerDelegate {
  public:
    virtual ~HRNRewardBasedVideoAdHMSGHandlerDelegate() = default;
    virtual void rewardBasedVideoAdHMSGHandlerDidReceiveStartVideoNotification(
        HRNRewardBasedVideoAdHMSGHandler& /*handler*/) {}
    virtual void rewardBasedVideoAdHMSGHandlerDidReceiveRewardNotificationWithRewardItem(
        HRNRewardBasedVideoAdHMSGHandler& /*handler*/,
        const std::shared_ptr<const HRNAdReward>& /*reward*/) {}
};

// What hears a page delaying the end of its load.
class HRNDelayLoadDelegate {
  public:
    virtual ~HRNDelayLoadDelegate() = default;
    virtual void loadHandlerDidChangeDelayFromTo(HRNDelayPageLoadHMSGHandler& /*handler*/,
                                                 int64_t /*from*/,
                                                 int64_t /*to*/) {}
    virtual void loadHandlerDidCancel(HRNDelayPageLoadHMSGHandler& /*handler*/) {}
};

// "reward": "video_start" tells the ad view's reward delegate that the video started; "grant"
// hands it the reward of "type" and "amount". An amount that is not a finite decimal number
// grants nothing.
class HRNRewardBasedVideoAdHMSGHandler : public HRNHMSGHandler {
  public:
    const ActionBlockDictionary& actionBlockDictionary() const override;
    // The amount a page's text stands for: a finite decimal number, the whole text.
    static std::optional<double> rewardAmountFromString(const std::string& text);
};

// "forceOrientation": the ad-app controller showing the ad takes the orientation ("any",
// "portrait", "landscape"); without "override" "1" a controller already held to one axis keeps
// it.
class HRNOrientationHMSGHandler : public HRNHMSGHandler {
  public:
    const ActionBlockDictionary& actionBlockDictionary() const override;
};

// "customClose" and "setInterstitialProperties" for the ad-app controller showing the ad; held
// back while the ad view has no controller.
class HRNAdAppHMSGHandler : public HRNHMSGHandler {
  public:
    const ActionBlockDictionary& actionBlockDictionary() const override;
    bool shouldBufferNotificationAdView(const HRNNotification& notification,
                                        const std::shared_ptr<HRNAdView>& adView) override;
};

// "appEvent" ("name", required; "info"): the slot's delegate hears it. Held back while the slot
// has no placement.
class HRNAppEventHMSGHandler : public HRNHMSGHandler {
  public:
    explicit HRNAppEventHMSGHandler(std::weak_ptr<HRNSlot> slot) : slot_(std::move(slot)) {}
    const ActionBlockDictionary& actionBlockDictionary() const override;
    bool shouldBufferNotificationAdView(const HRNNotification& notification,
                                        const std::shared_ptr<HRNAdView>& adView) override;
    std::shared_ptr<HRNSlot> slot() const { return slot_.lock(); }

  private:
    std::weak_ptr<HRNSlot> slot_;
};

// "enableSwipeToViewController" ("swipe_direction": "top_to_bottom" or "bottom_to_top", else
// none; "ad_draggable" "1") sets the direction and dragging on the swipe configurations of the
// slot's ad and switches swiping on; "disableSwipeToViewController" switches it off and clears
// both. An ad without swipe configurations keeps none.
class HRNSwipeToViewControllerHMSGHandler : public HRNHMSGHandler {
  public:
    explicit HRNSwipeToViewControllerHMSGHandler(std::weak_ptr<HRNSlot> slot)
        : slot_(std::move(slot)) {}
    const ActionBlockDictionary& actionBlockDictionary() const override;
    std::shared_ptr<HRNSlot> slot() const { return slot_.lock(); }

  private:
    std::weak_ptr<HRNSlot> slot_;
};

// "delayPageLoaded": a page holding back the moment its load counts as finished. "start" adds
// one to the delay count, "stop" takes one off (never below 0), each change told to the delegate
// with the count before and after; "cancel" tells the delegate the load is cancelled, lets the
// delegate go and sets the count to 0. The first of "start", "stop", "cancel" present counts; a
// message with none of them does nothing. Handled on a later main-queue turn.
class HRNDelayPageLoadHMSGHandler
    : public HRNHMSGHandler,
      public std::enable_shared_from_this<HRNDelayPageLoadHMSGHandler> {
  public:
    explicit HRNDelayPageLoadHMSGHandler(std::weak_ptr<HRNDelayLoadDelegate> delegate)
        : delegate_(std::move(delegate)) {}
    const ActionBlockDictionary& actionBlockDictionary() const override;
    void handleDelayLoadWithParameters(const Parameters& parameters);
    int64_t delayCount() const { return delayCount_; }
    std::shared_ptr<HRNDelayLoadDelegate> delegate() const { return delegate_.lock(); }

  private:
    std::weak_ptr<HRNDelayLoadDelegate> delegate_;
    int64_t delayCount_ = 0;
};
