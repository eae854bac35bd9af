/*
 * Passes an ad's impressions, clicks and view changes to the base class's handlers and the adapter
 * object's delegate. For each kind of event a flag picks which report runs the handlers, the SDK's
 * or the network's, so the two never both count.
 */
#include "ads/mediation/HRNMediatedNativeAd.h"

namespace HRNMClass {

std::shared_ptr<HRNMediatedNativeAdDelegate> HRNMediatedNativeAd::adDelegate() const {
    // A non-null result implies ad_ is set, so callers test only the delegate before dereferencing
    // ad_.
    return ad_ ? ad_->mediatedNativeAdDelegate() : nullptr;
}

void HRNMediatedNativeAd::reportImpression() {
    if (adapterHandlesUserImpressions_) return;
    HRNMediatedAd::reportImpression();
    if (auto delegate = adDelegate()) delegate->mediatedNativeAdDidRecordImpression(*ad_);
}

void HRNMediatedNativeAd::reportClickOnAssetWithWithNameViewViewController(
    const std::optional<std::string>& assetName,
    const std::shared_ptr<platform::ui::View>& view,
    const std::shared_ptr<platform::ui::ViewController>& viewController) {
    if (adapterHandlesUserClicks_) return;
    reportClick();
    if (auto delegate = adDelegate())
        delegate->mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(
            *ad_, assetName, view, viewController);
}

void HRNMediatedNativeAd::reportAdNetworkImpression() {
    // Unqualified, this would call the override above, which returns at once under this same flag.
    if (adapterHandlesUserImpressions_) HRNMediatedAd::reportImpression();
}

void HRNMediatedNativeAd::reportAdNetworkClick() {
    if (adapterHandlesUserClicks_) reportClick();
}

void HRNMediatedNativeAd::reportMediatedAdRenderedInViewViewController(
    const std::shared_ptr<platform::ui::View>& view,
    const std::shared_ptr<platform::ui::ViewController>& viewController) {
    auto previous = renderedView_.lock();
    if (view == previous) return;
    // Must precede the assignment below, since untracking ignores any view but the kept one.
    // Moving from A to B reports A untracked, then B rendered.
    if (previous) reportMediatedAdShouldUntrackView(previous);
    renderedView_ = view;
    if (auto delegate = adDelegate())
        delegate->mediatedNativeAdDidRenderInViewViewController(*ad_, view, viewController);
}

void HRNMediatedNativeAd::reportMediatedAdShouldUntrackView(
    const std::shared_ptr<platform::ui::View>& view) {
    // An expired view locks to null, so without the first test a null argument would match it.
    if (!view || view != renderedView_.lock()) return;
    renderedView_.reset();
    if (auto delegate = adDelegate()) delegate->mediatedNativeAdDidUntrackView(*ad_, view);
}

}  // namespace HRNMClass
