/*
 * Connects a publisher's view of an app install ad to an HRNNativeAdViewPolicy, which does the
 * real work. The view keeps no ad of its own: the ad is stored in and read back from the policy.
 * Each asset setter passes the policy a fixed identifier, the new view and the weak member that
 * the matching getter locks. create() must run first, because the other methods use policy_
 * without a null check.
 */
#include "ads/formats/native/HRNNativeAppInstallAdView.h"

using platform::ui::View;

std::shared_ptr<HRNNativeAppInstallAdView> HRNNativeAppInstallAdView::create(
    const platform::ui::Rect& frame) {
    // Two steps are needed: the policy takes the view's shared_ptr, which doesn't exist until the
    // constructor has returned.
    auto view = std::shared_ptr<HRNNativeAppInstallAdView>(new HRNNativeAppInstallAdView(frame));
    view->policy_ = HRNNativeAdViewPolicy::create(view, "2009", "2010", "2099");
    return view;
}

// Null when the policy holds no ad or one of another kind.
std::shared_ptr<HRNNativeAppInstallAd> HRNNativeAppInstallAdView::nativeAppInstallAd() const {
    return std::dynamic_pointer_cast<HRNNativeAppInstallAd>(policy_->nativeAd());
}

// The ad serves as both the policy's ad and its delegate, so the two must change together; a null
// ad is passed on to both.
void HRNNativeAppInstallAdView::setNativeAppInstallAd(
    const std::shared_ptr<HRNNativeAppInstallAd>& ad) {
    policy_->setNativeAd(ad);
    policy_->setDelegate(ad);
}

// The setter doesn't assign headlineView_ itself but leaves that member to the policy. The
// identifiers "2001" to "2008" must stay distinct, one for each asset.
void HRNNativeAppInstallAdView::setHeadlineView(const std::shared_ptr<View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("2001", view, headlineView_);
}
void HRNNativeAppInstallAdView::setCallToActionView(const std::shared_ptr<View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("2002", view, callToActionView_);
}
void HRNNativeAppInstallAdView::setIconView(const std::shared_ptr<View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("2003", view, iconView_);
}
void HRNNativeAppInstallAdView::setBodyView(const std::shared_ptr<View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("2004", view, bodyView_);
}
void HRNNativeAppInstallAdView::setStoreView(const std::shared_ptr<View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("2005", view, storeView_);
}
void HRNNativeAppInstallAdView::setPriceView(const std::shared_ptr<View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("2006", view, priceView_);
}
void HRNNativeAppInstallAdView::setImageView(const std::shared_ptr<View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("2007", view, imageView_);
}
void HRNNativeAppInstallAdView::setStarRatingView(const std::shared_ptr<View>& view) {
    policy_->replaceAssetWithNameWithAssetViewWeakReferencePointer("2008", view, starRatingView_);
}

// The policy is told before the base class runs, the reverse of the order in didMoveToSuperview().
void HRNNativeAppInstallAdView::layoutSubviews() {
    policy_->adViewDidLayoutSubviews();
    View::layoutSubviews();
}

void HRNNativeAppInstallAdView::didMoveToSuperview() {
    View::didMoveToSuperview();
    policy_->adViewDidMoveToSuperview();
}
