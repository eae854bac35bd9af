/*
 * Decides for an ad page's navigations whether the web view may load them, and passes refused ones
 * on: page messages to the handler chain, mail, text message and other applications' URLs to the
 * opener. The decision returns at once, while a message goes from the main thread to a serial
 * parsing queue and back to the main queue, where the handlers are tried in order. The delegate
 * and three of its handlers share one opener. Its navigation URL and ad view are refreshed before
 * the decision branches, so that what the opener does next concerns the current page.
 */
#include "ads/pipeline/messages/HRNAdViewDelegate.h"

#include <cctype>

#include "ads/foundation/HRNCSIHMSGHandler.h"
#include "ads/foundation/HRNClickTrackerCollection.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/foundation/HRNViewabilityHMSGHandler.h"
#include "ads/pipeline/messages/HRNDefaultHMSGHandler.h"
#include "ads/pipeline/messages/HRNOpenerHMSGHandlers.h"
#include "ads/pipeline/messages/HRNPrecacheHMSGHandler.h"
#include "ads/pipeline/messages/HRNSmallHMSGHandlers.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/views/HRNVideoHMSGHandlers.h"
#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

std::string lowercasedText(std::string text) {
    // std::tolower is undefined for negative values other than EOF, and plain char may be signed,
    // so the byte goes through unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

HRNAdViewDelegate::HRNAdViewDelegate() : opener_(std::make_shared<HRNOpener>()) {
    // Dispatch stops at the first handler that returns true, so a handler placed earlier wins a
    // message name that two of them know. The handlers built with opener_ act on the same object
    // that the navigation decision updates.
    hmsgHandlers_ = {
        std::make_shared<HRNViewabilityHMSGHandler>(),
        std::make_shared<HRNOpenerHMSGHandler>(opener_),
        std::make_shared<HRNDefaultHMSGHandler>(),
        std::make_shared<HRNMRAIDHMSGHandler>(opener_),
        std::make_shared<HRNVideoPlayerHMSGHandler>(),
        std::make_shared<HRNPrecacheHMSGHandler>(),
        std::make_shared<HRNCSIHMSGHandler>(),
        std::make_shared<HRNRewardBasedVideoAdHMSGHandler>(),
        std::make_shared<HRNOrientationHMSGHandler>(),
        std::make_shared<HRNVideoMetadataHMSGHandler>(),
        std::make_shared<HRNAdRefreshHMSGHandler>(opener_),
    };
}

HRNAdViewDelegate::~HRNAdViewDelegate() {
    // The opener is handed out as a shared pointer and can outlive this delegate, so it is
    // detached from the controller, slot and ad view here.
    opener_->setViewController({});
    opener_->setSlot({});
    opener_->setAdView({});
}

void HRNAdViewDelegate::addHMSGHandler(std::shared_ptr<HRNHMSGHandler> handler) {
    // Null is dropped here because dispatching and flushing call through the stored pointers
    // without a check.
    if (handler) hmsgHandlers_.push_back(std::move(handler));
}

bool HRNAdViewDelegate::isReservedNotificationName(const std::string& name) {
    // The SDK's own notifications ("HRN...", "hrn_...", "kAdModal...") and the platform's
    // ("...Notification"), which the SDK observes.
    static const char* const kPrefixes[] = {"HRN", "hrn_", "kAdModal"};
    // rfind with position 0 can match only at the start, so "hrn_x" is reserved and "my_hrn_x" is
    // not. The comparison is case-sensitive.
    for (const char* prefix : kPrefixes)
        if (name.rfind(prefix, 0) == 0) return true;
    static const std::string kSuffix = "Notification";
    // The size check must come first: for a name shorter than the suffix the unsigned subtraction
    // would wrap round and compare would throw.
    return name.size() >= kSuffix.size() &&
           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Static, with the chain passed in, so a message already under way is still handled when the
// delegate has gone.
void HRNAdViewDelegate::dispatchNotification(std::vector<std::shared_ptr<HRNHMSGHandler>> chain,
                                             const HRNNotification& notification,
                                             const std::shared_ptr<HRNAdView>& adView) {
    for (const auto& handler : chain)
        if (handler->handleNotificationAdView(notification, adView)) return;
    // Checked after the chain, so a handler may still take a message with a reserved name; only
    // the posting is barred.
    if (isReservedNotificationName(notification.name())) return;
    platform::Dictionary userInfo;
    for (const auto& [key, value] : notification.parameters())
        userInfo[key] = value;
    const std::string name = notification.name();
    // The queued block does not keep the ad view alive. If the view is gone by then, the
    // notification is still posted, with a null sender.
    std::weak_ptr<HRNAdView> weak = adView;
    platform::OperationQueue::main()->addOperationWithBlock([name, userInfo, weak] {
        auto view = weak.lock();
        platform::NotificationCenter::defaultCenter().post(name, view.get(), userInfo);
    });
}

void HRNAdViewDelegate::handleHMSGURLAdView(const platform::net::URL& url,
                                            const std::shared_ptr<HRNAdView>& adView) {
    // The chain is taken on the main thread, where it changes. Parsing runs off the main
    // thread on one serial queue, so that the messages reach the main queue, and the handlers,
    // in the order the page sent them (parsed on a concurrent queue they would overtake each
    // other).
    static const auto* parsing =
        new std::shared_ptr<platform::Queue>(platform::Queue::serial("hrn.hmsg-parsing"));
    // Copied, so the parsing queue never reads the member, and a handler added later is not
    // offered this message.
    auto chain = hmsgHandlers_;
    (*parsing)->async([url, adView, chain = std::move(chain)] {
        auto notification = HRNNotification::initWithNotificationURL(url);
        if (!notification) {
            // The ad view lives on the main thread: let the last reference go there.
            platform::Queue::main()->async([adView] {});
            return;
        }
        // The strong reference keeps the ad view alive until the handlers have run.
        platform::Queue::main()->async([chain, notification = *notification, adView] {
            dispatchNotification(chain, notification, adView);
        });
    });
}

void HRNAdViewDelegate::handleDeeplinkPlusURL(const platform::net::URL& url) {
    if (url.host() != "navigate") return;
    auto primaryText = hrn_parameterValueForKey(url, "primaryUrl");
    auto primary = primaryText ? platform::net::URL::parse(*primaryText) : std::nullopt;
    // Without a primary URL that parses nothing happens at all, even if a fallback is given.
    if (!primary) return;
    auto primaryTracking = hrn_parameterValuesForKey(url, "primaryTrackingUrl");
    auto fallbackText = hrn_parameterValueForKey(url, "fallbackUrl");
    auto fallback = fallbackText ? platform::net::URL::parse(*fallbackText) : std::nullopt;
    auto fallbackTracking = hrn_parameterValuesForKey(url, "fallbackTrackingUrl");

    const platform::Dictionary answers =
        HRNDevice::sharedInstance()->canOpenURLs({primary->absoluteString()});
    // The answers are keyed by URL text, so the lookup uses the same absoluteString as the
    // question. A missing answer counts as "cannot open".
    auto answer = answers.find(primary->absoluteString());
    const bool canOpen = answer != answers.end() && answer->second.asBool();
    // URL and tracking list are picked by the same flag, so the pings match the branch taken.
    const auto& chosen = canOpen ? primary : fallback;
    const auto& tracking = canOpen ? primaryTracking : fallbackTracking;
    if (tracking) {
        platform::Array urls(tracking->begin(), tracking->end());
        HRNClickTrackerCollection::sharedInstance()->trackURLsCacheEnabled(urls, false);
    }
    if (chosen) opener_->openApp(chosen);
}

bool HRNAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<HRNAdView>& adView,
    const platform::net::URLRequest& request,
    platform::web::NavigationType type) {
    const platform::net::URL& url = request.url;
    // Set before any branch returns, so refused navigations are recorded too.
    opener_->setNavigationURL(url.absoluteString());
    if (adView) opener_->setViewController(adView->viewController());
    opener_->setAdView(adView);
    const std::string scheme = lowercasedText(url.scheme());

    if (type == platform::web::NavigationType::LinkClicked) {
        if (url.fragment() && adView) {
            // A jump within the page shown.
            auto current = adView->request();
            if (current && current->url.withoutFragment() == url.withoutFragment()) return false;
        }
        // The prefix covers http and https. Without an MRAID slot the link goes on to the checks
        // below and loads in the view.
        if (scheme.rfind("http", 0) == 0) {
            auto slot = opener_->slot();
            if (slot && slot->isMRAIDEnabled()) {
                opener_->openBrowserToURLSupportedOrientations(url, 30);
                return false;
            }
        }
    }
    // Must precede the scheme checks, or a page message would fall through to openApp as another
    // application's URL.
    if (HRNNotification::isNotificationURL(url)) {
        handleHMSGURLAdView(url, adView);
        return false;
    }
    if (scheme == "mailto") {
        opener_->openEmailComposer(url);
        return false;
    }
    if (scheme == "sms") {
        opener_->openSmsComposer(url);
        return false;
    }
    if (scheme == "file") return false;
    if (scheme == "about") return true;
    if (scheme == "deeplink+") {
        auto setting = HRNSettingValue("deeplinkplus_enabled");
        // An absent setting counts as enabled. When it is off, the URL falls through to openApp
        // below, as its scheme is neither http nor https.
        if (!setting || HRNValueBoolValue(*setting)) {
            handleDeeplinkPlusURL(url);
            return false;
        }
    }
    if (scheme != "http" && scheme != "https") {
        opener_->openApp(url);
        return false;
    }
    // Only http and https URLs get this far.
    if (adView && adView->URL() != url) adView->setURLForView(url, adView);
    return true;
}

void HRNAdViewDelegate::adViewDidFinishLoad(const std::shared_ptr<HRNAdView>& adView) {
    if (adView) adView->forceRotateHTMLToOrientation(platform::device::statusBarOrientation());
    hasLoadedAtLeastOnce_ = true;
}

void HRNAdViewDelegate::adViewDidMoveToPlacement(const std::shared_ptr<HRNAdView>&,
                                                 const std::shared_ptr<platform::ui::View>&) {
    // Needs the delegate to be owned by a shared_ptr; otherwise the weak pointer is empty and
    // nothing is flushed.
    std::weak_ptr<HRNAdViewDelegate> weak = weak_from_this();
    platform::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& handler : self->hmsgHandlers_)
            handler->flushBuffer();
    });
}
