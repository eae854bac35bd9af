/*
 * Connects an ad view's navigation, load and size callbacks to a slot that is held weakly, so the
 * slot may be gone by the time a callback runs. Navigation passes through the base class, and what
 * counts as a click is then diverted to the opener. Two flags, one for a finished page and one for
 * a delay in force, let whichever clears last complete the slot's rendering. Failures and
 * cancelled delays share one error path.
 */
#include "ads/rendering/views/HRNBannerAdViewDelegate.h"

#include <cctype>

#include "ads/formats/HRNAdSize.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNAbsoluteTime.h"
#include "ads/foundation/HRNCSI.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "platform/net/URLRequest.h"

std::shared_ptr<HRNBannerAdViewDelegate> HRNBannerAdViewDelegate::create(
    std::weak_ptr<HRNSlot> slot) {
    auto delegate =
        std::shared_ptr<HRNBannerAdViewDelegate>(new HRNBannerAdViewDelegate(std::move(slot)));
    // Kept out of the constructor because shared_from_this() works only once a shared_ptr owns the
    // object.
    delegate->setUpWithSlot();
    return delegate;
}

void HRNBannerAdViewDelegate::setUpWithSlot() {
    auto self = std::static_pointer_cast<HRNBannerAdViewDelegate>(shared_from_this());
    opener()->setSlot(slot_);
    addHMSGHandler(std::make_shared<HRNAppEventHMSGHandler>(slot_));
    addHMSGHandler(std::make_shared<HRNAdAppHMSGHandler>());
    addHMSGHandler(std::make_shared<HRNSwipeToViewControllerHMSGHandler>(slot_));
    addHMSGHandler(std::make_shared<HRNDelayPageLoadHMSGHandler>(self));
}

bool HRNBannerAdViewDelegate::isClick(platform::web::NavigationType type) const {
    auto slot = this->slot();
    if (!slot) return false;
    const int64_t state = slot->state();
    if (state == 1 || state == 5 || state == 8) return false;
    if (type == platform::web::NavigationType::BackForward ||
        type == platform::web::NavigationType::Reload)
        return false;
    // Load times are in milliseconds: a page loaded at 1000 and navigating at 1100 gives 0.1 and
    // is no click, while at 1200 it gives 0.2 and may be one. Without a load time there is no
    // click.
    const auto loaded = slot->timeLastLoaded();
    const double now = static_cast<double>(HRNAbsoluteTime::absoluteTimeInMilliseconds());
    if (!loaded || (now - *loaded) / 1000.0 < 0.15) return false;
    return slot->adView() && slot->adView()->touched();
}

bool HRNBannerAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<HRNAdView>& adView,
    const platform::net::URLRequest& request,
    platform::web::NavigationType type) {
    auto slot = this->slot();
    if (slot && slot->adType() && !slot->adType()->isInterstitial() && adView)
        opener()->setViewController(adView->viewController());
    if (!isClick(type))
        return HRNAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(adView, request,
                                                                                 type);
    // The base class still has the first say: a request it refuses is neither reported nor opened
    // as a click.
    if (!HRNAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(adView, request, type))
        return false;
    // A click: reported to the slot and opened outside the ad view.
    if (adView)
        if (auto current = adView->request()) opener()->setReferringURL(current->url);
    // The slot cannot be null here, because isClick() returns false without one.
    slot->adWasClicked();
    const platform::net::URL clickURL = slot->gestureClickURLWithURL(request.url);
    std::string scheme = request.url.scheme();
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A prefix test on the lower-cased scheme, so "HTTPS" passes too. Other schemes are still
    // reported as clicks but are not opened here.
    if (scheme.rfind("http", 0) == 0) opener()->openApp(clickURL);
    return false;
}

void HRNBannerAdViewDelegate::adViewDidFinishLoad(const std::shared_ptr<HRNAdView>& adView) {
    // Recorded even while delayed, so that ending the delay knows the page is ready and can run
    // this method again.
    loadFinished_ = true;
    if (loadDelayed_) return;
    HRNAdViewDelegate::adViewDidFinishLoad(adView);
    HRNCSI::sharedInstance()->recordTimestampForLabel("native:view_load");
    auto slot = this->slot();
    // Only a slot in state 5 is completed; in another state the base class call and the timestamp
    // are all that happens.
    if (!slot || slot->state() != 5) return;
    slot->didReceiveValidAd();
    slot->didLoadAdHTMLInWebView();
    if (slot->adView()) slot->adView()->setHidden(false);
    slot->adFinishedLoadingContent();
}

void HRNBannerAdViewDelegate::adViewDidFailLoadWithError(const std::shared_ptr<HRNAdView>& adView,
                                                         const platform::Error& error) {
    HRNAdViewDelegate::adViewDidFailLoadWithError(adView, error);
    auto slot = this->slot();
    if (!slot || slot->state() == 6) return;
    // The slot gets a network error whatever the web view reported; the original error goes only
    // to the base class.
    slot->didFailToReceiveAdWithErrorShouldCancelPendingActions(
        HRNRequestError::errorWithCodeRequest(kHRNErrorNetworkError, slot->loadingRequest().get()),
        false);
}

void HRNBannerAdViewDelegate::adViewContentSizeDidChange(const std::shared_ptr<HRNAdView>&,
                                                         platform::ui::Size size) {
    if (auto slot = this->slot()) slot->updateContentSize(size);
}

void HRNBannerAdViewDelegate::loadHandlerDidChangeDelayFromTo(HRNDelayPageLoadHMSGHandler&,
                                                              int64_t from,
                                                              int64_t to) {
    // Only the steps between zero and non-zero matter: going from 1 to 2 changes nothing.
    // loadDelayed_ must be cleared before adViewDidFinishLoad() is called again, or that call
    // would return early.
    if (from == 0 && to >= 1) {
        loadDelayed_ = true;
    } else if (from >= 1 && to == 0) {
        loadDelayed_ = false;
        auto slot = this->slot();
        if (loadFinished_ && slot && slot->adView()) adViewDidFinishLoad(slot->adView());
    }
}

void HRNBannerAdViewDelegate::loadHandlerDidCancel(HRNDelayPageLoadHMSGHandler&) {
    auto slot = this->slot();
    if (!slot || !slot->adView()) return;
    adViewDidFailLoadWithError(slot->adView(), platform::Error(platform::net::kURLErrorDomain,
                                                               platform::net::kURLErrorCancelled));
}
