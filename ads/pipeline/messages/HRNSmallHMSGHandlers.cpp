/*
 * Carries out page messages by turning each into calls on the ad view's controller, the slot or a
 * delegate. Every handler publishes a table from message name to block, and a block gets the
 * handler, the ad view and the parameters as arguments. Blocks look their target up when they run
 * and return quietly if it is gone, since handlers hold slots and delegates weakly. Two handlers
 * also answer whether a message has to wait for its target. The delay handler alone keeps a count
 * between messages and does its work on a later main-queue turn.
 */
#include "ads/pipeline/messages/HRNSmallHMSGHandlers.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "ads/formats/HRNAd.h"
#include "ads/mediation/HRNAdReward.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNSwipeToViewControllerConfigurations.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/presentation/HRNTransparentOverlayPresenter.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNOrientation.h"
#include "platform/dispatch/Queue.h"

namespace {

using Parameters = HRNHMSGHandler::Parameters;

// Keeps a missing key apart from an empty value: "info=" gives "", no "info" gives nullopt.
// Comparing nullopt with a literal such as "1" is false, so callers can compare without checking
// first.
std::optional<std::string> optionalParameter(const Parameters& parameters, const char* key) {
    auto found = parameters.find(key);
    if (found == parameters.end()) return std::nullopt;
    return found->second;
}

// Null for a missing ad view, a missing controller or a controller of another class, so callers
// need a single check.
std::shared_ptr<HRNAdAppViewController> adAppController(const std::shared_ptr<HRNAdView>& adView) {
    return adView ? std::dynamic_pointer_cast<HRNAdAppViewController>(adView->viewController())
                  : nullptr;
}

}  // namespace

// The parse must use up the whole text: "2.5" gives 2.5, while "2.5 coins", " 5" and "+5" give
// nothing. std::from_chars ignores the locale, so "1,5" is refused everywhere.
std::optional<double> HRNRewardBasedVideoAdHMSGHandler::rewardAmountFromString(
    const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent: "1e3" stops at the "e" and then fails the end check.
    auto [rest, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // from_chars reads "inf" and "nan" without an error, so finiteness needs its own test.
    if (text.empty() || error != std::errc() || rest != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

const HRNHMSGHandler::ActionBlockDictionary&
HRNRewardBasedVideoAdHMSGHandler::actionBlockDictionary() const {
    // Built once, on the first call, and shared by all instances; a block must therefore reach its
    // handler through the argument and capture none.
    static const ActionBlockDictionary actions{
        {"reward",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>& adView,
            const Parameters& parameters) {
             auto delegate = adView ? adView->rewardBasedVideoAdHMSGHandlerDelegate() : nullptr;
             if (!delegate) return;
             auto& self = static_cast<HRNRewardBasedVideoAdHMSGHandler&>(handler);
             const auto action = optionalParameter(parameters, "action");
             if (action == "video_start") {
                 delegate->rewardBasedVideoAdHMSGHandlerDidReceiveStartVideoNotification(self);
             } else if (action == "grant") {
                 // A missing amount becomes "", which the parser refuses, so it ends the same way
                 // as a malformed one. A missing type only leaves the reward's type empty.
                 const auto amount =
                     rewardAmountFromString(optionalParameter(parameters, "amount").value_or(""));
                 if (!amount) return;
                 auto reward = std::make_shared<const HRNAdReward>(
                     optionalParameter(parameters, "type").value_or(""), *amount);
                 delegate->rewardBasedVideoAdHMSGHandlerDidReceiveRewardNotificationWithRewardItem(
                     self, reward);
             }
         }},
    };
    return actions;
}

const HRNHMSGHandler::ActionBlockDictionary& HRNOrientationHMSGHandler::actionBlockDictionary()
    const {
    static const ActionBlockDictionary actions{
        {"forceOrientation",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView,
            const Parameters& parameters) {
             const uint64_t mask = HRNInterfaceOrientationMaskFromString(
                 optionalParameter(parameters, "orientation").value_or(""));
             auto controller = adAppController(adView);
             if (!mask || !controller) return;
             const bool override = optionalParameter(parameters, "override") == "1";
             const uint64_t current = controller->adOrientations();
             // A current mask of 0 means nothing is set yet, so the page may choose. With 6
             // (portrait) set, a landscape request without "override" ends here.
             if (!override && current && !HRNOrientationMaskSupportsBothAxes(current)) return;
             controller->setAdOrientationsOverridesLockedOrientation(override);
             double duration = 0;
             if (auto text = optionalParameter(parameters, "animationDuration")) {
                 // Only the leading number matters here: "0.5s" gives 0.5. Text without a number,
                 // or a value that is not finite, falls back to 0 and the orientation still
                 // changes.
                 auto [rest, error] =
                     std::from_chars(text->data(), text->data() + text->size(), duration);
                 if (error != std::errc() || !std::isfinite(duration)) duration = 0;
             }
             controller->setOrientationUpdateAnimationDuration(duration);
             // Set last, so that the override flag and the duration are already in place when the
             // new mask arrives.
             controller->setAdOrientations(mask);
         }},
    };
    return actions;
}

const HRNHMSGHandler::ActionBlockDictionary& HRNAdAppHMSGHandler::actionBlockDictionary() const {
    static const ActionBlockDictionary actions{
        {"customClose",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView,
            const Parameters& parameters) {
             // Without the "custom_close" key the comparison is false, so a bare "customClose"
             // switches the custom button off.
             if (auto controller = adAppController(adView))
                 controller->setUseCustomClose(optionalParameter(parameters, "custom_close") ==
                                               "1");
         }},
        {"setInterstitialProperties",
         [](HRNHMSGHandler&, const std::shared_ptr<HRNAdView>& adView,
            const Parameters& parameters) {
             auto controller = adAppController(adView);
             const auto transparent = optionalParameter(parameters, "transparentBackground");
             // Without the key the presenter stays as it is; a missing key does not count as "0".
             if (!controller || !transparent) return;
             // Only before the controller is on screen.
             if (controller->isViewLoaded() && controller->view()->superview()) return;
             // Any value but "1" clears the presenter; it does not bring back the one set before
             // the first message.
             controller->setPresenter(*transparent == "1"
                                          ? std::make_shared<HRNTransparentOverlayPresenter>()
                                          : nullptr);
         }},
    };
    return actions;
}

// The blocks above drop a message when there is no controller, so one sent too early has to be
// held here or it would be lost.
bool HRNAdAppHMSGHandler::shouldBufferNotificationAdView(const HRNNotification&,
                                                         const std::shared_ptr<HRNAdView>& adView) {
    return !adView || !adView->viewController();
}

const HRNHMSGHandler::ActionBlockDictionary& HRNAppEventHMSGHandler::actionBlockDictionary() const {
    static const ActionBlockDictionary actions{
        {"appEvent",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>&,
            const Parameters& parameters) {
             auto slot = static_cast<HRNAppEventHMSGHandler&>(handler).slot();
             const auto name = optionalParameter(parameters, "name");
             if (!slot || !name) return;
             // "info" is passed on as an optional, so the delegate can tell an absent value from
             // an empty one.
             if (auto delegate = slot->slotDelegate())
                 delegate->slotDidReceiveAppEventWithInfo(*slot, *name,
                                                          optionalParameter(parameters, "info"));
         }},
    };
    return actions;
}

bool HRNAppEventHMSGHandler::shouldBufferNotificationAdView(const HRNNotification&,
                                                            const std::shared_ptr<HRNAdView>&) {
    // Either kind of placement is enough to let the message through. With the slot gone the answer
    // is false: nothing could ever take the message, and the block then drops it.
    auto slot = slot_.lock();
    return slot && !slot->placement() && !slot->placementObject();
}

namespace {

// Null when the slot, its ad or the ad's swipe settings are missing.
std::shared_ptr<HRNSwipeToViewControllerConfigurations> swipeConfigurations(
    const std::shared_ptr<HRNSlot>& slot) {
    return slot && slot->ad() ? slot->ad()->swipeToViewControllerConfigurations() : nullptr;
}

}  // namespace

const HRNHMSGHandler::ActionBlockDictionary&
HRNSwipeToViewControllerHMSGHandler::actionBlockDictionary() const {
    static const ActionBlockDictionary actions{
        {"enableSwipeToViewController",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>&,
            const Parameters& parameters) {
             auto slot = static_cast<HRNSwipeToViewControllerHMSGHandler&>(handler).slot();
             if (!slot) return;
             if (auto configurations = swipeConfigurations(slot)) {
                 const auto direction = optionalParameter(parameters, "swipe_direction");
                 // Direction codes are 1 for top to bottom, 2 for bottom to top and 0 for a
                 // missing or unknown word, so an earlier direction never survives a new message.
                 configurations->setSwipeDirection(direction == "top_to_bottom"   ? 1
                                                   : direction == "bottom_to_top" ? 2
                                                                                  : 0);
                 configurations->setAdDraggable(optionalParameter(parameters, "ad_draggable") ==
                                                "1");
             }
             // Comes after the settings, so they are complete when swiping goes on; it also runs
             // for an ad that has none.
             slot->enableSwipeToViewController();
         }},
        {"disableSwipeToViewController",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>&, const Parameters&) {
             auto slot = static_cast<HRNSwipeToViewControllerHMSGHandler&>(handler).slot();
             if (!slot) return;
             // The reverse order of enabling: swiping goes off before its settings are cleared.
             slot->disableSwipeToViewController();
             if (auto configurations = swipeConfigurations(slot)) {
                 configurations->setSwipeDirection(0);
                 configurations->setAdDraggable(false);
             }
         }},
    };
    return actions;
}

const HRNHMSGHandler::ActionBlockDictionary& HRNDelayPageLoadHMSGHandler::actionBlockDictionary()
    const {
    static const ActionBlockDictionary actions{
        {"delayPageLoaded",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>&,
            const Parameters& parameters) {
             // The handler has to be owned by a shared_ptr; otherwise this weak pointer is empty
             // and the message does nothing.
             std::weak_ptr<HRNDelayPageLoadHMSGHandler> weak =
                 static_cast<HRNDelayPageLoadHMSGHandler&>(handler).weak_from_this();
             // The parameters are copied because the caller's reference may be gone by the time
             // the block runs. The queue is serial, so starts and stops keep their order.
             platform::Queue::main()->async([weak, parameters] {
                 if (auto self = weak.lock()) self->handleDelayLoadWithParameters(parameters);
             });
         }},
    };
    return actions;
}

void HRNDelayPageLoadHMSGHandler::handleDelayLoadWithParameters(const Parameters& parameters) {
    // The local shared_ptr keeps the delegate alive through the callback, even if its last other
    // owner lets go meanwhile.
    auto delegate = this->delegate();
    if (parameters.contains("start")) {
        const int64_t from = delayCount_;
        // The count stays put at INT64_MAX, where adding one would overflow; the delegate then
        // hears nothing, as nothing changed.
        delayCount_ = from == INT64_MAX ? from : from + 1;
        if (delegate && delayCount_ != from)
            delegate->loadHandlerDidChangeDelayFromTo(*this, from, delayCount_);
    } else if (parameters.contains("stop")) {
        if (delayCount_ < 1) return;
        // The old value goes to "from" before the decrement: a count of 2 is reported as from 2 to
        // 1.
        const int64_t from = delayCount_--;
        if (delegate) delegate->loadHandlerDidChangeDelayFromTo(*this, from, delayCount_);
    } else if (parameters.contains("cancel")) {
        // The delegate is told while the count still has its old value. The reset to 0 is not
        // reported as a change, and later starts and stops move the count unheard.
        if (delegate) delegate->loadHandlerDidCancel(*this);
        delegate_.reset();
        delayCount_ = 0;
    }
}
