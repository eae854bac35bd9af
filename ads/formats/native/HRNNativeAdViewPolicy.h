#pragma once
// HRNNativeAdViewPolicy: what a native ad view (HRNNativeContentAdView,
// HRNNativeAppInstallAdView) does with the ad it shows. It lays the ad's attribution badge and
// overlay over the view, keeps the publisher's asset views under their asset names, turns a tap
// into a click on the tapped asset (or on the view itself), records the ad's impression once the
// view can be seen and not before, and tells the ad when a view starts and stops showing it.
//
// Owned by its ad view; holds the view and the overlay weakly, the ad strongly, and the ad as
// its delegate weakly. Main thread only (view and gesture callbacks, and the impression
// monitor's samples).

#include <memory>
#include <optional>
#include <string>

#include "ads/formats/native/HRNNativeAdAttributionView.h"
#include "ads/formats/native/HRNNativeAssetAd.h"
#include "ads/rendering/presentation/HRNDebugOptionsMenuSheet.h"
#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewMap.h"

class HRNOverlayView;
class HRNViewabilityMonitor;

class HRNNativeAdViewPolicy : public platform::ui::GestureRecognizerDelegate,
                              public std::enable_shared_from_this<HRNNativeAdViewPolicy> {
  public:
    // Null when any argument is missing. Adds the hidden badge and the recognizers to the view.
    static std::shared_ptr<HRNNativeAdViewPolicy> create(
        const std::shared_ptr<platform::ui::View>& adView,
        const std::optional<std::string>& attributionIconAssetName,
        const std::optional<std::string>& attributionTextAssetName,
        const std::optional<std::string>& backgroundAssetName);
    ~HRNNativeAdViewPolicy();

    // A different ad replaces the one shown: the old ad (still the delegate) hears that it left
    // the view; then badge and overlay follow the new ad. The caller makes the new ad the
    // delegate afterwards.
    void setNativeAd(const std::shared_ptr<HRNNativeAssetAd>& nativeAd);
    const std::shared_ptr<HRNNativeAssetAd>& nativeAd() const { return nativeAd_; }
    std::shared_ptr<HRNNativeAdViewPolicyDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HRNNativeAdViewPolicyDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Registers `view` as the asset `name`, storing it in the ad view's `storage`. The same view
    // again changes nothing; a view that takes touches is registered with a warning that it
    // keeps its taps from the SDK.
    void replaceAssetWithNameWithAssetViewWeakReferencePointer(
        const std::string& name,
        const std::shared_ptr<platform::ui::View>& view,
        std::weak_ptr<platform::ui::View>& storage);

    // The ad view's hooks: order the badge and overlay, look for the impression, tell the ad.
    void adViewDidLayoutSubviews();
    void adViewDidMoveToSuperview();

    // The delegate of the ad view's recognizers: they recognize together with another only
    // when both sit on the ad view, or always while "native-indiscriminate-recognition" is set.
    bool gestureRecognizerShouldRecognizeSimultaneously(
        platform::ui::GestureRecognizer& recognizer,
        platform::ui::GestureRecognizer& other) override;

    void handleTap(platform::ui::GestureRecognizer& recognizer);
    void handleDebugGesture(platform::ui::GestureRecognizer& recognizer);
    // What a click sends with it: "click_point" (in the ad view), "native_view_rectangle" (the
    // ad view in its window) and "view_rectangles" (each asset's, and the badge's parts while
    // it shows, in the ad view).
    platform::Dictionary tapHandlingEnvironmentWithTapLocation(platform::ui::Point location) const;

    void checkForImpression();
    void startImpressionMonitoring();
    void stopImpressionMonitoring();
    void recordImpression();
    void updateOverlay();
    void updateAttributionView();
    void orderViews();

    const std::shared_ptr<HRNNativeAdAttributionView>& attributionView() const {
        return attributionView_;
    }
    std::shared_ptr<platform::ui::View> adView() const { return adView_.lock(); }
    std::shared_ptr<HRNOverlayView> overlayView() const { return overlayView_.lock(); }
    const platform::ui::ViewMap<std::string>& assetViewAssetNames() const {
        return assetViewAssetNames_;
    }
    const std::shared_ptr<HRNViewabilityMonitor>& impressionMonitor() const {
        return impressionMonitor_;
    }
    const std::shared_ptr<HRNDebugOptionsMenuSheet>& debugOptionsMenuSheet() const {
        return debugOptionsMenuSheet_;
    }

  private:
    struct MonitorDelegate;
    HRNNativeAdViewPolicy(const std::shared_ptr<platform::ui::View>& adView,
                          std::string attributionIconAssetName,
                          std::string attributionTextAssetName,
                          std::string backgroundAssetName);
    void addAttributionViewAndUserInteractionToAdView();
    void placeAttributionView();
    void adViewDidChange();

    std::shared_ptr<HRNNativeAdAttributionView> attributionView_;
    std::weak_ptr<platform::ui::View> adView_;
    std::weak_ptr<HRNOverlayView> overlayView_;
    platform::ui::ViewMap<std::string> assetViewAssetNames_;
    std::string attributionIconAssetName_;
    std::string attributionTextAssetName_;
    std::string backgroundAssetName_;
    std::shared_ptr<HRNViewabilityMonitor> impressionMonitor_;
    std::shared_ptr<HRNDebugOptionsMenuSheet> debugOptionsMenuSheet_;
    std::weak_ptr<HRNNativeAdViewPolicyDelegate> delegate_;
    std::shared_ptr<HRNNativeAssetAd> nativeAd_;
};
