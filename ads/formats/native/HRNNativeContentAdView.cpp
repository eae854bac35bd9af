/*
 * Connects a publisher's view of a content ad to its HRNNativeAdViewPolicy, which holds the ad and
 * handles the asset views. The setters and layout events are forwarded to that policy, and the
 * getters lock the weak members it was given. Views must come from create(), since policy_ is null
 * until then and is used unchecked.
 */
#include "ads/formats/native/HRNNativeContentAdView.h"

std::shared_ptr<HRNNativeContentAdView> HRNNativeContentAdView::create(
    const platform::ui::Rect& frame) {
    auto view = std::shared_ptr<HRNNativeContentAdView>(new HRNNativeContentAdView(frame));
    // The policy needs the view's shared_ptr, so it can't be made in the constructor.
    view->policy_ = HRNNativeAdViewPolicy::create(view, "1007", "1008", "1099");
    return view;
}

// Null when the policy's ad is missing or isn't a content ad.
std::shared_ptr<HRNNativeContentAd> HRNNativeContentAdView::nativeContentAd() const {
    return std::dynamic_pointer_cast<HRNNativeContentAd>(policy_->nativeAd());
}

// Ad and delegate are the same object and are replaced together.
void HRNNativeContentAdView::setNativeContentAd(const std::shared_ptr<HRNNativeContentAd>& ad) {
    policy_->setNativeAd(ad);
    policy_->setDelegate(ad);
}

// The policy receives the weak member along with the view; nothing is assigned here. Identifiers
// "1001" to "1006" are separate from those of the app install view.
void HRNNativeContentAdView::setHeadlineView(const std::shared_ptr<platform::ui::View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("1001", view, headlineView_);
}
void HRNNativeContentAdView::setBodyView(const std::shared_ptr<platform::ui::View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("1002", view, bodyView_);
}
void HRNNativeContentAdView::setCallToActionView(const std::shared_ptr<platform::ui::View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("1003", view, callToActionView_);
}
void HRNNativeContentAdView::setAdvertiserView(const std::shared_ptr<platform::ui::View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("1004", view, advertiserView_);
}
void HRNNativeContentAdView::setImageView(const std::shared_ptr<platform::ui::View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("1005", view, imageView_);
}
void HRNNativeContentAdView::setLogoView(const std::shared_ptr<platform::ui::View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("1006", view, logoView_);
}

void HRNNativeContentAdView::layoutSubviews() {
    policy_->adViewDidLayoutSubviews();
    View::layoutSubviews();
}

// The base class runs first here, whereas layoutSubviews() tells the policy first.
void HRNNativeContentAdView::didMoveToSuperview() {
    View::didMoveToSuperview();
    policy_->adViewDidMoveToSuperview();
}
