/*
 * Decides whether a banner built by an ad network's script was filled. The first load end starts a
 * repeating check of the web view, because a finished load does not yet mean that anything was
 * drawn. Drawn content leads on to the banner delegate's normal finishing; too many empty checks,
 * or a navigation to the passback URL, report a no-fill error to the slot instead. Each of these
 * outcomes goes through stopRenderingTimer, so no check goes on after the result is known.
 */
#include "ads/rendering/views/HRNAdNetworkJavaScriptAdViewDelegate.h"

#include "ads/formats/HRNRequestError.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLRequest.h"

std::shared_ptr<HRNAdNetworkJavaScriptAdViewDelegate> HRNAdNetworkJavaScriptAdViewDelegate::create(
    std::weak_ptr<HRNSlot> slot,
    std::optional<platform::net::URL> passbackURL) {
    auto delegate = std::shared_ptr<HRNAdNetworkJavaScriptAdViewDelegate>(
        new HRNAdNetworkJavaScriptAdViewDelegate(std::move(slot), std::move(passbackURL)));
    delegate->setUpWithSlot();
    return delegate;
}

// The member only refers weakly to the timer, so destroying the delegate would not end a repeating
// timer by itself.
HRNAdNetworkJavaScriptAdViewDelegate::~HRNAdNetworkJavaScriptAdViewDelegate() {
    stopRenderingTimer();
}

// Any URL with the "passback" scheme counts. Otherwise host and path must both match the
// configured URL, while the query is not compared: with a configured path of /none, a request for
// /none?x=1 on the same host is a passback and one for /other is not.
bool HRNAdNetworkJavaScriptAdViewDelegate::isPassbackRequest(
    const platform::net::URLRequest& request) const {
    const platform::net::URL& url = request.url;
    if (hrn_isSchemeEqualToString(url, "passback", false)) return true;
    if (!passbackURL_ || url.host().empty()) return false;
    return hrn_isHostEqualToString(url, passbackURL_->host(), false) &&
           hrn_isEquivalentToURLString(passbackURL_->path(), url.path());
}

bool HRNAdNetworkJavaScriptAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<HRNAdView>& adView,
    const platform::net::URLRequest& request,
    platform::web::NavigationType type) {
    if (request.url.absoluteString().empty()) return false;
    if (!isPassbackRequest(request))
        return HRNBannerAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
            adView, request, type);
    // Set so that a load end arriving later does not start a rendering check for an ad already
    // reported as failed.
    wasPassbackReceived_ = true;
    stopRenderingTimer();
    if (auto slot = this->slot()) {
        slot->didFailToReceiveAdWithErrorShouldCancelPendingActions(
            HRNRequestError::errorWithCodeCustomMessage(kHRNErrorNoFill, "Passback URL received."),
            true);
        // The slot hears the failure first and is then asked to plan its next load. Returning
        // false below keeps the passback page itself from loading.
        slot->scheduleAdReloadTimer();
    }
    return false;
}

void HRNAdNetworkJavaScriptAdViewDelegate::adViewDidFinishLoad(
    const std::shared_ptr<HRNAdView>& adView) {
    // Only the first load end counts; the banner delegate's finishing waits for content.
    if (renderingCheckHasStarted_ || wasPassbackReceived_) return;
    renderingCheckHasStarted_ = true;
    if (auto slot = this->slot()) slot->willLoadAdHTMLInWebView();
    startRenderingTimerForAdView(adView);
}

void HRNAdNetworkJavaScriptAdViewDelegate::adViewDidFailLoadWithError(
    const std::shared_ptr<HRNAdView>& adView,
    const platform::Error& error) {
    // Errors from outside the SDK's own domain take the banner delegate's path. The SDK's own go
    // straight to the slot, unless it is gone or in state 6, and leave its pending actions
    // uncancelled.
    if (error.domain != kHRNErrorDomain) {
        HRNBannerAdViewDelegate::adViewDidFailLoadWithError(adView, error);
        return;
    }
    auto slot = this->slot();
    if (!slot || slot->state() == 6) return;
    slot->didFailToReceiveAdWithErrorShouldCancelPendingActions(error, false);
}

void HRNAdNetworkJavaScriptAdViewDelegate::startRenderingTimerForAdView(
    const std::shared_ptr<HRNAdView>& adView) {
    // Ends an earlier check so that two timers never run side by side. checkRenderingCount_ is not
    // reset, so misses would add up over a restart.
    stopRenderingTimer();
    if (!adView) return;
    checkedAdView_ = adView;
    adViewRenderedChecker_ = std::make_shared<HRNAdViewRenderedChecker>();
    // What the ad view draws is its web view; the ad view itself is hidden until content shows.
    adViewRenderedChecker_->setAdView(adView->webView());
    adViewRenderedChecker_->setDelegate(
        std::static_pointer_cast<HRNAdNetworkJavaScriptAdViewDelegate>(shared_from_this()));
    // The timer's block holds both objects weakly: it keeps neither alive, and a tick after
    // stopRenderingTimer has dropped the checker does nothing.
    std::weak_ptr<HRNAdViewRenderedChecker> checker = adViewRenderedChecker_;
    std::weak_ptr<HRNAdView> weakAdView = adView;
    checkRenderingTimer_ = platform::Timer::scheduled(kRenderingCheckInterval, true,
                                                      [checker, weakAdView](platform::Timer&) {
                                                          auto target = checker.lock();
                                                          if (!target) return;
                                                          // The web view takes the ad view's size
                                                          // when the ad view lays itself out.
                                                          if (auto shown = weakAdView.lock())
                                                              shown->layoutIfNeeded();
                                                          target->checkIsContentRenderedInAdView();
                                                      });
}

void HRNAdNetworkJavaScriptAdViewDelegate::stopRenderingTimer() {
    // When this is reached from inside a check, the timer's block still holds the checker. Taking
    // away its view and delegate first keeps it from reporting again. Calling this with no check
    // running does no harm.
    if (adViewRenderedChecker_) {
        adViewRenderedChecker_->setAdView({});
        adViewRenderedChecker_->setDelegate({});
    }
    adViewRenderedChecker_.reset();
    if (auto timer = checkRenderingTimer_.lock()) timer->invalidate();
    checkRenderingTimer_.reset();
}

// The result may arrive on another thread, so the finishing moves to the main queue when needed,
// and the weak reference lets the delegate go away in the meantime.
void HRNAdNetworkJavaScriptAdViewDelegate::adViewDidRenderContent(
    const std::shared_ptr<platform::ui::View>&) {
    std::weak_ptr<HRNAdNetworkJavaScriptAdViewDelegate> weak =
        std::static_pointer_cast<HRNAdNetworkJavaScriptAdViewDelegate>(shared_from_this());
    auto finish = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->stopRenderingTimer();
        // The qualified call is needed: this class's own adViewDidFinishLoad would return at once,
        // as renderingCheckHasStarted_ is already set.
        if (auto adView = self->checkedAdView_.lock())
            self->HRNBannerAdViewDelegate::adViewDidFinishLoad(adView);
    };
    if (platform::Queue::main()->isCurrent())
        finish();
    else
        platform::Queue::main()->async(finish);
}

void HRNAdNetworkJavaScriptAdViewDelegate::adViewDidFailToRenderContent(
    const std::shared_ptr<platform::ui::View>&) {
    ++checkRenderingCount_;
    // The limit itself is still tolerated: with a limit of 3, misses 1 to 3 return here and the
    // fourth fails the ad.
    if (checkRenderingCount_ <= kMaximumFailedRenderingChecks) return;
    stopRenderingTimer();
    // stopRenderingTimer leaves checkedAdView_ alone, so it can still be read here. The result is
    // null if the view has gone away since.
    auto adView = checkedAdView_.lock();
    adViewDidFailLoadWithError(adView, HRNRequestError::errorWithCodeCustomMessage(
                                           kHRNErrorNoFill, "Ad check timed out."));
}
