/*
 * Carries out the page messages that need the ad view's opener: clicks, opening of apps, browser,
 * store or web content, the MRAID actions and the pausing of the ad refresh. The base handler
 * finds a message's action in a static table and passes itself in, and the action casts it back to
 * reach its opener. "open" and "mraid" then pick a sub-action by the parameter "a" from a second
 * table, whose entries get the opener directly. State lives in the opener, its slot and its view
 * controller, while the tables are shared by all handlers of a class.
 */
#include "ads/pipeline/messages/HRNOpenerHMSGHandlers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ads/formats/purchase/HRNInAppPurchase.h"
#include "ads/foundation/HRNClickTrackerCollection.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/presentation/HRNMRAIDResizeProperties.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNOrientation.h"
#include "platform/device/DeviceFacts.h"

namespace {

using Parameters = HRNHMSGHandler::Parameters;

// Keeps an absent key apart from an empty value; callers treat the two differently, as
// in_app_store does with "wait_for_fetch".
std::optional<std::string> openerParameter(const Parameters& parameters, const char* key) {
    auto found = parameters.find(key);
    if (found == parameters.end()) return std::nullopt;
    return found->second;
}

// The leading integer of the text (blanks, a sign, digits), as a page's number reads; 0 when
// there is none, held to the 64-bit range.
int64_t purchaseQuantityValue(const std::string& text) {
    size_t at = text.find_first_not_of(" \t\n\r");
    if (at == std::string::npos) return 0;
    bool negative = false;
    // One sign at most is consumed, so "-3" reads as -3 while "--3" stops at the second sign and
    // reads as 0.
    if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        // Tests before multiplying, as signed overflow is undefined. With 922337203685477580 read
        // so far, a digit 7 still fits and gives INT64_MAX; for a digit 8 the bound drops to
        // 922337203685477579 and the result is held at the limit.
        if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Serves "call", "app" and any "open" whose sub-action is missing or unknown. Without a slot there
// are no click signals to add, and the URL is opened as it came.
void openApp(HRNOpener& opener, const Parameters& parameters) {
    auto url = HRNOpenerHMSGHandler::URLFromParams(parameters);
    if (!url) return;
    if (auto slot = opener.slot()) url = slot->gestureClickURLWithURL(*url);
    opener.openApp(url);
}

// A page's yes: a text that begins with Y, y, T, t or a digit other than 0 (leading blanks and
// zeros skipped), as a boolean property of the page reads.
bool pageBoolValue(const std::string& text) {
    size_t at = text.find_first_not_of(" \t\n");
    if (at == std::string::npos) return false;
    if (text[at] == '+' || text[at] == '-') ++at;
    // The zeros are skipped so that "007" reads as yes through its 7, while "0", "000" and "-0"
    // run out of text and read as no.
    while (at < text.size() && text[at] == '0')
        ++at;
    if (at >= text.size()) return false;
    const char c = text[at];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Reads the leading number, so "0.3s" gives 0.3. Absent text, text without a number, "nan", "inf"
// and overflowing values such as "1e999" all give 0, so the controller never gets a duration that
// is not finite.
double pageFloatValue(const std::optional<std::string>& text) {
    if (!text) return 0;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    return std::isfinite(value) ? value : 0;
}

void MRAIDSetOrientationProperties(HRNOpener& opener, const Parameters& parameters) {
    // With any other kind of view controller, or none, the message is dropped without an error;
    // only missing properties are reported, through the slot.
    auto controller = std::dynamic_pointer_cast<HRNAdAppViewController>(opener.viewController());
    if (!controller) return;
    const auto allow = openerParameter(parameters, "allowOrientationChange");
    const auto force = openerParameter(parameters, "forceOrientation");
    if (!allow || !force) {
        if (auto slot = opener.slot())
            slot->handleErrorAction("Received invalid orientation properties",
                                    "setOrientationProperties");
        return;
    }
    const uint64_t current =
        HRNInterfaceOrientationMaskFromOrientation(platform::device::statusBarOrientation());
    uint64_t mask = 0;
    // Allowing changes wins over forcing: the mask becomes 30, which is portrait 6 and landscape
    // 24 together, and the forced value is not looked at.
    if (pageBoolValue(*allow)) {
        mask = 30;
    } else if (*force == "none") {
        // "none" forbids turning without naming a side, so the ad's own mask is kept if it is tied
        // to one axis, as 24 is. An empty mask, or one for both axes such as 30, would not hold
        // the screen still, so the present orientation is used instead.
        mask = controller->adOrientations();
        if (mask == 0 || HRNOrientationMaskSupportsBothAxes(mask)) mask = current;
    } else {
        mask = HRNInterfaceOrientationMaskFromString(*force);
    }
    // Set before the mask, so that setAdOrientations already runs with the override on.
    controller->setAdOrientationsOverridesLockedOrientation(true);
    controller->setAdOrientations(mask);
    controller->setOrientationUpdateAnimationDuration(
        pageFloatValue(openerParameter(parameters, "animationDuration")));
}

// The page's "mraid" sub-actions.
const std::map<std::string, HRNOpenerHMSGHandler::SubActionBlock>& MRAIDSubActions() {
    static const std::map<std::string, HRNOpenerHMSGHandler::SubActionBlock> subActions{
        {"resize",
         [](HRNOpener& opener, const Parameters& parameters) {
             // All parameters are handed over as they came, "a" included, as string values.
             platform::Dictionary dictionary;
             for (const auto& [key, value] : parameters)
                 dictionary[key] = value;
             opener.openWebAppWithResizeProperties(
                 HRNMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(dictionary));
         }},
        {"storePicture",
         [](HRNOpener& opener, const Parameters& parameters) {
             // A missing "iurl" does not end the action here: the opener is still called, with
             // std::nullopt.
             auto text = openerParameter(parameters, "iurl");
             opener.openPromptToStorePictureAtURL(text ? platform::net::URL::parse(*text)
                                                       : std::nullopt);
         }},
        {"createCalendarEvent",
         [](HRNOpener& opener, const Parameters& parameters) {
             opener.openCalendarWithDictionary(parameters);
         }},
        {"setOrientationProperties", MRAIDSetOrientationProperties},
    };
    return subActions;
}

// Nothing opens without a usable "u". The orientation falls back to 30 when the page gives no "o".
void openBrowser(HRNOpener& opener, const Parameters& parameters) {
    if (auto url = HRNOpenerHMSGHandler::URLFromParams(parameters))
        opener.openBrowserToURLSupportedOrientations(
            url, HRNOpenerHMSGHandler::orientationFromParams(parameters));
}

}  // namespace

std::optional<platform::net::URL> HRNOpenerHMSGHandler::URLFromParams(
    const Parameters& parameters) {
    auto text = openerParameter(parameters, "u");
    if (!text) return std::nullopt;
    return platform::net::URL::parse(*text);
}

uint64_t HRNOpenerHMSGHandler::orientationFromParams(const Parameters& parameters) {
    auto code = openerParameter(parameters, "o");
    if (!code) return 30;
    if (*code == "p") return 6;
    if (*code == "l") return 24;
    if (*code == "c") {
        const int64_t current = platform::device::statusBarOrientation();
        // Read when the message runs, so "c" ties the screen to the axis in use at that moment.
        // Values other than 3 and 4, an unknown orientation included, count as portrait and give
        // 6.
        return current == 3 || current == 4 ? 24 : 6;  // landscape right or left
    }
    return 30;
}

bool HRNOpenerHMSGHandler::shouldUseCustomClose(const Parameters& parameters) {
    // An absent parameter compares unequal to the text, so it gives false, as do "true" and "01".
    return openerParameter(parameters, "custom_close") == "1";
}

const std::map<std::string, HRNOpenerHMSGHandler::SubActionBlock>&
HRNOpenerHMSGHandler::subActionBlockDictionary() {
    static const std::map<std::string, SubActionBlock> subActions{
        {"in_app_store",
         [](HRNOpener& opener, const Parameters& parameters) {
             auto productID = openerParameter(parameters, "product_id");
             if (!productID) return;
             // Waits for the product unless the page says otherwise, in its one word "true".
             auto wait = openerParameter(parameters, "wait_for_fetch");
             // The comparison is exact: an absent parameter and "true" wait, while "1", "TRUE" or
             // an empty value do not. The fallback URL may be absent.
             opener.openInAppStoreWithProductIDFallbackURLShouldWaitForFetch(
                 *productID, URLFromParams(parameters), !wait || *wait == "true");
         }},
        {"in_app_purchase",
         [](HRNOpener& opener, const Parameters& parameters) {
             auto productID = openerParameter(parameters, "product_id");
             if (!productID) return;
             // A missing or wordy quantity reads as 0, which is out of range, so the purchase is
             // not offered. There is no default of 1.
             const int64_t quantity =
                 purchaseQuantityValue(openerParameter(parameters, "quantity").value_or(""));
             if (!HRNInAppPurchase::quantityIsValid(quantity)) return;
             std::vector<std::string> formats;
             std::string piece;
             for (char c : openerParameter(parameters, "report_urls").value_or("")) {
                 if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                     // Only filled pieces are kept, so runs of blanks add no empty templates: "a
                     // b" gives "a" and "b". The clear below gives the moved-from string a known
                     // state before it is used again.
                     if (!piece.empty()) formats.push_back(std::move(piece));
                     piece.clear();
                 } else {
                     piece += c;
                 }
             }
             // The last template has no blank after it, so the loop leaves it here.
             if (!piece.empty()) formats.push_back(std::move(piece));
             opener.openInAppPurchaseQuantityReportingURLStringFormats(*productID, quantity,
                                                                       formats);
         }},
        {"browser", openBrowser},
        {"video", openBrowser},  // a page's video plays in the in-app browser
        {"webapp",
         [](HRNOpener& opener, const Parameters& parameters) {
             const uint64_t orientations = orientationFromParams(parameters);
             const bool customClose = shouldUseCustomClose(parameters);
             // "u" goes first; "html" is used only when "u" is absent or does not parse. With
             // neither, nothing opens.
             if (auto url = URLFromParams(parameters)) {
                 opener.openWebAppSupportedOrientationsUsingCustomClose(url, orientations,
                                                                        customClose);
             } else if (auto html = openerParameter(parameters, "html")) {
                 opener.openWebAppWithHTMLSupportedOrientationsUsingCustomClose(html, orientations,
                                                                                customClose);
             }
         }},
        {"expand",
         [](HRNOpener& opener, const Parameters& parameters) {
             opener.expandToWebAppWithSupportedOrientationsUsingCustomClose(
                 orientationFromParams(parameters), shouldUseCustomClose(parameters));
         }},
        {"call", openApp},
        {"app", openApp},
    };
    return subActions;
}

const HRNHMSGHandler::ActionBlockDictionary& HRNOpenerHMSGHandler::actionBlockDictionary() const {
    static const ActionBlockDictionary actions{
        {"click",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>&,
            const Parameters& parameters) {
             auto url = URLFromParams(parameters);
             if (!url) return;
             const auto& opener = static_cast<HRNOpenerHMSGHandler&>(handler).opener();
             // With no opener or slot the click is still pinged, just without the added signals.
             if (auto slot = opener ? opener->slot() : nullptr)
                 url = slot->gestureClickURLWithURL(*url);
             HRNClickTrackerCollection::sharedInstance()->trackURL(url);
         }},
        {"open",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>&,
            const Parameters& parameters) {
             const auto& opener = static_cast<HRNOpenerHMSGHandler&>(handler).opener();
             if (!opener) return;
             const auto& subActions = subActionBlockDictionary();
             auto name = openerParameter(parameters, "a");
             auto found = name ? subActions.find(*name) : subActions.end();
             // The result is used below without a check, so "app" must stay in the table.
             if (found == subActions.end()) found = subActions.find("app");
             found->second(*opener, parameters);
         }},
        {"fetchAppStore",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>&,
            const Parameters& parameters) {
             const auto& opener = static_cast<HRNOpenerHMSGHandler&>(handler).opener();
             auto productID = openerParameter(parameters, "product_id");
             if (opener && productID) opener->fetchInAppStoreForProductID(*productID);
         }},
    };
    return actions;
}

const HRNHMSGHandler::ActionBlockDictionary& HRNMRAIDHMSGHandler::actionBlockDictionary() const {
    static const ActionBlockDictionary actions{
        {"mraidLoaded",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>& adView, const Parameters&) {
             const auto& opener = static_cast<HRNMRAIDHMSGHandler&>(handler).opener();
             auto slot = opener ? opener->slot() : nullptr;
             // Only the page of the slot's own ad view speaks for the slot's ad.
             if (!slot || !adView || slot->adView() != adView) return;
             // The slot learns of MRAID first. The controller is then given back its own close
             // position, which is no change of value but makes it place the box again.
             slot->MRAIDAdDidLoad();
             // A controller already showing the ad puts its close box at the MRAID place now.
             if (auto controller =
                     std::dynamic_pointer_cast<HRNAdAppViewController>(adView->viewController());
                 controller && controller->viewWasConfigured())
                 controller->setCustomClosePosition(controller->customClosePosition());
         }},
        {"mraid",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>&,
            const Parameters& parameters) {
             const auto& opener = static_cast<HRNMRAIDHMSGHandler&>(handler).opener();
             auto name = openerParameter(parameters, "a");
             // Unlike "open", this message has no fallback sub-action, so a missing or unknown
             // name ends quietly.
             if (!opener || !name) return;
             const auto& subActions = MRAIDSubActions();
             if (auto found = subActions.find(*name); found != subActions.end())
                 found->second(*opener, parameters);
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
             // Asked on each message rather than once, and before the slot is touched, so neither
             // "pause" nor "resume" gets through while it is on.
             if (HRNSettingBoolValue("enable_refresh_hmsg_protection")) return;
             const auto& opener = static_cast<HRNAdRefreshHMSGHandler&>(handler).opener();
             auto slot = opener ? opener->slot() : nullptr;
             auto action = parameters.find("action");
             if (!slot || action == parameters.end()) return;
             if (action->second == "pause") {
                 // The flag changes before the timer in both branches: cleared before the timer is
                 // stopped here, set before it is scheduled on "resume".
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
