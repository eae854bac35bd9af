// Ads that are an ad network's script tag: the tag runs in the slot's own ad view under a
// delegate that takes a passback navigation as no ad and finishes the load only once the view
// shows content (HRNAdNetworkJavaScriptAdViewDelegate).

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/views/HRNAdNetworkJavaScriptAdViewDelegate.h"
#include "ads/rendering/views/HRNAdView.h"

void HRNSlot::loadAdNetworkJavaScriptRequest(const std::shared_ptr<HRNAd>& ad) {
    if (!ad || ad->adHTML().empty()) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(
            HRNRequestError::errorWithCodeCustomMessage(kHRNErrorNetworkError, "Empty ad HTML."),
            true);
        scheduleAdReloadTimer();
        return;
    }
    if (!adView_) return;
    auto delegate =
        HRNAdNetworkJavaScriptAdViewDelegate::create(weak_from_this(), ad->adNetworkPassbackURL());
    adViewDelegate_ = delegate;
    adView_->setDelegate(delegate);
    adView_->loadHTMLStringBaseURL(ad->adHTML(), ad->adBaseURL());
}

void HRNSlot::restoreBannerAdViewDelegate() {
    if (!std::dynamic_pointer_cast<HRNAdNetworkJavaScriptAdViewDelegate>(adViewDelegate_)) return;
    adViewDelegate_ = HRNBannerAdViewDelegate::create(weak_from_this());
    if (adView_) adView_->setDelegate(adViewDelegate_);
}
