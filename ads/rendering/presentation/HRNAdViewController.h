#pragma once
// HRNAdViewController: a container an application can use instead of placing a banner itself.
// The application gives it its own content view, an ad unit and a request; the container lays a
// smart banner at the top or the bottom of the screen, shrinks the content to make room for it
// only while an ad is there, slides the banner in and out with the layout (0.5 s), switches it
// between the portrait and landscape smart sizes when the interface turns, and can let the user
// swipe the banner away to the right for five seconds.
//
// Layout is by constraints held by the container's own view (`contentView`): the content is
// pinned below the top layout guide, to the bottom and to both sides; the banner to the bottom
// (or below the top guide) and to the leading side, the centre or the trailing side. Hidden, the
// banner sits just outside the view (at the top also above the status bar).
//
// Main thread only. The banner's delegate is the container; the 5-second wait holds it weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/formats/HRNAdSize.h"
#include "ads/formats/HRNBannerView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"

class HRNRequest;

class HRNAdViewController : public platform::ui::ViewController, public HRNBannerViewDelegate {
  public:
    // The common set-up: a portrait smart banner, bottom and centre, animated, an empty
    // content view.
    static std::shared_ptr<HRNAdViewController> create();
    std::string className() const override { return "HRNAdViewController"; }

    // Takes the application's content (a view other than the current one): it goes into
    // `contentView`, which becomes the controller's view, pinned by four constraints.
    void setView(const std::shared_ptr<platform::ui::View>& view);
    void viewDidLoad() override;

    const std::optional<std::string>& adViewAdUnitID() const { return adViewAdUnitID_; }
    // Sets the banner up when it can (a loaded view, a unit, no banner yet).
    void setAdViewAdUnitID(std::optional<std::string> adUnitID);
    const std::shared_ptr<HRNRequest>& request() const { return request_; }
    void setRequest(std::shared_ptr<HRNRequest> request);
    // 0 bottom, 1 top.
    int64_t adViewPositionVertical() const { return adViewPositionVertical_; }
    void setAdViewPositionVertical(int64_t position);
    // 0 leading, 1 centre, 2 trailing.
    int64_t adViewPositionHorizontal() const { return adViewPositionHorizontal_; }
    void setAdViewPositionHorizontal(int64_t position);
    // Hidden by the application: the banner leaves; shown again, a new ad is requested.
    bool adViewHidden() const { return adViewHidden_; }
    void setAdViewHidden(bool hidden);
    // A swipe to the right hides the banner for five seconds, then a new ad is requested.
    bool allowsHidingAds() const { return allowsHidingAds_; }
    void setAllowsHidingAds(bool allows);
    const HRNAdSize& adSize() const { return adSize_; }
    void setAdSize(const HRNAdSize& size) { adSize_ = size; }
    bool animatesVisibility() const { return animatesVisibility_; }
    void setAnimatesVisibility(bool animates) { animatesVisibility_ = animates; }
    const std::shared_ptr<platform::ui::View>& originalContentView() const {
        return originalContentView_;
    }

    // HRNBannerViewDelegate
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) override;

    // The interface turning: from portrait to landscape or back the banner leaves at once;
    // once turned it takes the smart size of the new orientation (and reloads).
    void willRotateToInterfaceOrientation(int64_t to, double duration) override;
    void didRotateFromInterfaceOrientation(int64_t from) override;

    // Inside the SDK, and for tests.
    const std::shared_ptr<HRNBannerView>& bannerView() const { return bannerView_; }
    const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
    bool hasReceivedValidAd() const { return hasReceivedValidAd_; }
    bool handlingSwipe() const { return handlingSwipe_; }
    const std::shared_ptr<platform::ui::SwipeGestureRecognizer>& swipeRecognizer() const {
        return swipeRecognizer_;
    }
    const std::shared_ptr<platform::ui::LayoutConstraint>& topConstraint() const {
        return topConstraint_;
    }
    const std::shared_ptr<platform::ui::LayoutConstraint>& bottomConstraint() const {
        return bottomConstraint_;
    }
    const std::shared_ptr<platform::ui::LayoutConstraint>& bannerPositionConstraintVertical()
        const {
        return bannerPositionConstraintVertical_;
    }
    const std::shared_ptr<platform::ui::LayoutConstraint>& bannerPositionConstraintHorizontal()
        const {
        return bannerPositionConstraintHorizontal_;
    }
    void setUpBannerViewIfNeededWithOldBannerView(const std::shared_ptr<HRNBannerView>& old);
    void setUpPositionConstraints();
    void updateAdViewHidden(bool hidden);
    void updateLayout();
    void resetContentViewConstraints();
    void bannerPositionUpdated();
    void bannerSwiped();

    // How long a swiped banner stays away.
    static constexpr double kSwipeHideDuration = 5;
    static constexpr double kVisibilityAnimationDuration = 0.5;

  protected:
    // For subclasses, which are made with std::make_shared; the common set-up runs here.
    HRNAdViewController() { commonInit(); }

  private:
    void commonInit();

    std::shared_ptr<platform::ui::LayoutConstraint> bannerPositionConstraintVertical_;
    std::shared_ptr<platform::ui::LayoutConstraint> bannerPositionConstraintHorizontal_;
    std::shared_ptr<platform::ui::LayoutConstraint> topConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> bottomConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> leadingConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> trailingConstraint_;
    std::shared_ptr<platform::ui::View> contentView_;
    std::shared_ptr<platform::ui::SwipeGestureRecognizer> swipeRecognizer_;
    bool handlingSwipe_ = false;
    bool hasReceivedValidAd_ = false;
    std::shared_ptr<HRNBannerView> bannerView_;
    bool animatesVisibility_ = true;
    bool adViewHidden_ = false;
    bool allowsHidingAds_ = false;
    std::shared_ptr<platform::ui::View> originalContentView_;
    std::optional<std::string> adViewAdUnitID_;
    std::shared_ptr<HRNRequest> request_;
    int64_t adViewPositionVertical_ = 0;
    int64_t adViewPositionHorizontal_ = 1;
    HRNAdSize adSize_ = kHRNAdSizeSmartBannerPortrait;
};
