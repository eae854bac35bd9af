/*
 * Follows a full-screen ad page through its loads: it writes the load times into the ad's
 * statistics, switches the MRAID interceptor on while a load runs, and counts a tapped link as a
 * click. The slot and the ad are reached through a weakly held controller; when one of them is
 * gone, times and pings are skipped. Each callback still ends in the base class, which takes the
 * actual decision on a navigation.
 */
#include "ads/rendering/views/HRNAdAppAdViewDelegate.h"

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNAdSize.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNStatisticDictionary.h"
#include "ads/pipeline/HRNMRAIDInterceptor.h"
#include "ads/pipeline/messages/HRNSmallHMSGHandlers.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "platform/dispatch/Queue.h"

namespace {

// With `onlyWhenAbsent` the first time stays, otherwise the last one wins. Loads starting at 100
// and 300 and ending at 200 and 450 leave a start of 100 and an end of 450.
void setLandingPageTime(const std::shared_ptr<HRNAdAppViewController>& controller,
                        const char* key,
                        bool onlyWhenAbsent) {
    auto slot = controller ? controller->slot() : nullptr;
    auto ad = slot ? slot->ad() : nullptr;
    if (!ad) return;
    auto statistics = ad->statistics();
    if (onlyWhenAbsent && statistics->objectForKeyedSubscript(key)) return;
    const auto now = static_cast<int64_t>(HRNAbsoluteTime::absoluteTimeInMilliseconds());
    statistics->setObjectForKeyShouldNotifyDelegate(platform::Value(now), key, true);
}

}  // namespace

// The slot and its ad type are read once, here, so the controller needs its slot before this call;
// otherwise app events get no handler.
std::shared_ptr<HRNAdAppAdViewDelegate> HRNAdAppAdViewDelegate::create(
    const std::shared_ptr<HRNAdAppViewController>& controller) {
    std::shared_ptr<HRNAdAppAdViewDelegate> delegate(new HRNAdAppAdViewDelegate(controller));
    delegate->addHMSGHandler(std::make_shared<HRNAdAppHMSGHandler>());
    auto slot = controller ? controller->slot() : nullptr;
    if (slot && slot->adType() && slot->adType()->isInterstitial())
        delegate->addHMSGHandler(std::make_shared<HRNAppEventHMSGHandler>(slot));
    return delegate;
}

bool HRNAdAppAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<HRNAdView>& adView,
    const platform::net::URLRequest& request,
    platform::web::NavigationType type) {
    // A page message is no click. The ping waits for the navigation's decision: when that
    // decision opened the link (the in-app browser of an MRAID ad, another application), the
    // opener has already counted this tap, and one tap is one click.
    if (type == platform::web::NavigationType::LinkClicked &&
        !HRNNotification::isNotificationURL(request.url)) {
        // Only the string "1" turns the ping off; a missing setting or a value of another type
        // leaves it on.
        auto setting = HRNSettingValue("disable_interstitial_click_ping_on_click_navigation");
        const bool disabled = setting && setting->isString() && setting->asString() == "1";
        auto controller = controller_.lock();
        auto slot = controller ? controller->slot() : nullptr;
        if (!disabled && slot) {
            std::weak_ptr<HRNSlot> weakSlot = slot;
            // If the count is 3 here and the opener raises it to 4, the queued block sees the
            // difference and does not ping; if it is still 3, the block pings. The block runs on
            // the main queue after this method has returned, so the base class's decision below
            // comes first.
            const uint64_t before = slot->clickPingCount();
            platform::Queue::main()->async([weakSlot, before] {
                auto slot = weakSlot.lock();
                if (slot && slot->clickPingCount() == before) slot->pingClickURLs();
            });
        }
    }
    return HRNAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(adView, request, type);
}

void HRNAdAppAdViewDelegate::adViewDidStartLoad(const std::shared_ptr<HRNAdView>& adView) {
    setLandingPageTime(controller_.lock(), "tlanding_page_load_start", true);
    // Switched on before the base class hears of the load. The finish and the failure callback
    // both switch it off again, so either ending closes what a start opened.
    HRNMRAIDInterceptor::enableCanInitWithRequest();
    HRNAdViewDelegate::adViewDidStartLoad(adView);
}

void HRNAdAppAdViewDelegate::adViewDidFinishLoad(const std::shared_ptr<HRNAdView>& adView) {
    setLandingPageTime(controller_.lock(), "tlanding_page_load_end", false);
    HRNMRAIDInterceptor::disableCanInitWithRequest();
    HRNAdViewDelegate::adViewDidFinishLoad(adView);
}

void HRNAdAppAdViewDelegate::adViewDidFailLoadWithError(const std::shared_ptr<HRNAdView>& adView,
                                                        const platform::Error& error) {
    // A failed load leaves no end time in the statistics.
    HRNMRAIDInterceptor::disableCanInitWithRequest();
    HRNAdViewDelegate::adViewDidFailLoadWithError(adView, error);
}
