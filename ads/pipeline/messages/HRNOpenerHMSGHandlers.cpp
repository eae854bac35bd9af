#include "ads/pipeline/messages/HRNOpenerHMSGHandlers.h"

#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/views/HRNAdView.h"

const HRNHMSGHandler::ActionBlockDictionary& HRNMRAIDHMSGHandler::actionBlockDictionary() const {
    static const ActionBlockDictionary actions{
        {"mraidLoaded",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>& adView, const Parameters&) {
             const auto& opener = static_cast<HRNMRAIDHMSGHandler&>(handler).opener();
             auto slot = opener ? opener->slot() : nullptr;
             // Only the page of the slot's own ad view speaks for the slot's ad.
             if (!slot || !adView || slot->adView() != adView) return;
             slot->MRAIDAdDidLoad();
             // A controller already showing the ad puts its close box at the MRAID place now.
             if (auto controller =
                     std::dynamic_pointer_cast<HRNAdAppViewController>(adView->viewController());
                 controller && controller->viewWasConfigured())
                 controller->setCustomClosePosition(controller->customClosePosition());
         }},
    };
    return actions;
}

const HRNHMSGHandler::ActionBlockDictionary& HRNAdRefreshHMSGHandler::actionBlockDictionary()
    const {
    static const ActionBlockDictionary actions{
        {"refresh",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>&,
            const Parameters& parameters) {
             if (HRNSettingBoolValue("enable_refresh_hmsg_protection")) return;
             const auto& opener = static_cast<HRNAdRefreshHMSGHandler&>(handler).opener();
             auto slot = opener ? opener->slot() : nullptr;
             auto action = parameters.find("action");
             if (!slot || action == parameters.end()) return;
             if (action->second == "pause") {
                 slot->setReloadable(false);
                 slot->deactivateReloadTimer();
             } else if (action->second == "resume") {
                 // The timer runs on the slot's interval, held to its one-second floor.
                 slot->setReloadable(true);
                 slot->scheduleAdReloadTimer();
             }
         }},
    };
    return actions;
}
