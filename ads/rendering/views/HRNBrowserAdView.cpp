/*
 * Ties an ad view to the in-app browser and turns its page's load events into statistics and
 * browser updates. The delegate methods first find the browser through browserControllerForAdView.
 * The statistics are then reached through the browser's slot and that slot's ad, and a gap
 * anywhere in that chain only skips the recording. For start, finish and failure, a view without a
 * browser ends the handling before the base class is called, whereas the navigation question goes
 * on to the base class either way.
 */
#include "ads/rendering/views/HRNBrowserAdView.h"

#include <cctype>

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNStatisticDictionary.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/presentation/HRNBrowserViewController.h"

namespace {

// Each step tests the one before it, so a missing browser, slot or ad gives null and callers need
// a single check.
std::shared_ptr<HRNStatisticDictionary> browserStatistics(
    const std::shared_ptr<HRNBrowserViewController>& browser) {
    auto slot = browser ? browser->slot() : nullptr;
    auto ad = slot ? slot->ad() : nullptr;
    return ad ? ad->statistics() : nullptr;
}

void noteLandingPageTime(const std::shared_ptr<HRNBrowserViewController>& browser,
                         const char* key,
                         bool onlyWhenAbsent) {
    auto statistics = browserStatistics(browser);
    if (!statistics) return;
    // With onlyWhenAbsent the first value stays: a page start after a redirect or a followed link
    // leaves the original start time alone. Without it each call overwrites, which leaves the
    // latest time.
    if (onlyWhenAbsent && statistics->objectForKeyedSubscript(key)) return;
    const auto now = static_cast<int64_t>(HRNAbsoluteTime::absoluteTimeInMilliseconds());
    statistics->setObjectForKeyShouldNotifyDelegate(platform::Value(now), key, true);
}

}  // namespace

std::shared_ptr<HRNBrowserAdView> HRNBrowserAdView::create(const platform::ui::Rect& frame) {
    std::shared_ptr<HRNBrowserAdView> view(new HRNBrowserAdView(frame));
    // setUp runs after construction, so virtual calls made in it reach the finished class.
    view->setUp();
    return view;
}

void HRNBrowserAdView::setViewController(std::weak_ptr<platform::ui::ViewController> controller) {
    // The lock is only a test, and the base class receives the weak pointer itself. An expired
    // pointer locks to null and is ignored like a controller of the wrong type.
    if (std::dynamic_pointer_cast<HRNBrowserViewController>(controller.lock()))
        HRNAdView::setViewController(std::move(controller));
}

std::shared_ptr<HRNBrowserViewController> HRNBrowserAdView::browserViewController() const {
    return std::dynamic_pointer_cast<HRNBrowserViewController>(viewController());
}

std::shared_ptr<HRNBrowserViewController> HRNBrowserAdViewDelegate::browserControllerForAdView(
    const std::shared_ptr<HRNAdView>& adView) {
    auto browserView = std::dynamic_pointer_cast<HRNBrowserAdView>(adView);
    return browserView ? browserView->browserViewController() : nullptr;
}

bool HRNBrowserAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<HRNAdView>& adView,
    const platform::net::URLRequest& request,
    platform::web::NavigationType type) {
    // Counting comes before the base class decides, so a navigation it then refuses is counted
    // too. Reloads and other navigation types are not counted.
    if (auto browser = browserControllerForAdView(adView);
        browser && (type == platform::web::NavigationType::LinkClicked ||
                    type == platform::web::NavigationType::FormSubmitted)) {
        std::string scheme = request.url.scheme();
        // Schemes are case-insensitive, so "HTTPS" has to count under "plpsnc" as well. A scheme
        // such as "tel" gets no key and no count.
        for (char& c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const char* key = scheme == "http" ? "plpnc" : scheme == "https" ? "plpsnc" : nullptr;
        if (auto statistics = key ? browserStatistics(browser) : nullptr)
            statistics->incrementNumberForKeyShouldNotifyDelegate(key, true);
    }
    return HRNAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(adView, request, type);
}

void HRNBrowserAdViewDelegate::adViewDidStartLoad(const std::shared_ptr<HRNAdView>& adView) {
    auto browser = browserControllerForAdView(adView);
    if (!browser) return;
    // Recorded before the base class handles the event, so the statistics already hold the time
    // when it runs.
    noteLandingPageTime(browser, "tlanding_page_load_start", true);
    HRNAdViewDelegate::adViewDidStartLoad(adView);
    browser->refreshToolbar();
}

void HRNBrowserAdViewDelegate::adViewDidFinishLoad(const std::shared_ptr<HRNAdView>& adView) {
    auto browser = browserControllerForAdView(adView);
    if (!browser) return;
    noteLandingPageTime(browser, "tlanding_page_load_end", false);
    HRNAdViewDelegate::adViewDidFinishLoad(adView);
    browser->refreshToolbar();
    browser->pageLoadDidEnd(true);
}

void HRNBrowserAdViewDelegate::adViewDidFailLoadWithError(const std::shared_ptr<HRNAdView>& adView,
                                                          const platform::Error& error) {
    auto browser = browserControllerForAdView(adView);
    if (!browser) return;
    // No end time is written for a failed load, so an end time from an earlier successful load
    // stays in place.
    HRNAdViewDelegate::adViewDidFailLoadWithError(adView, error);
    browser->refreshToolbar();
    browser->pageLoadDidEnd(false);
}
