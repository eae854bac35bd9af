#pragma once
// The two full-screen controllers of an expanding MRAID banner.
//
// HRNExpandedAdAppViewController (one-part expansion and resize): the banner's own ad view moves
// into the controller; a snapshot of it stands in its place in the application's layout until
// it returns. Relinquishing the screen puts the ad view back where it was (frame, superview,
// delegate, view controller), unless another controller took it in between; the snapshot
// leaves the layout when the controller goes.
//
// HRNSupplementalAdAppViewController (two-part expansion): a second ad view loads another page
// full screen while the banner stays where it is. Once on screen the second page hears that it
// is ready and expanded, and the banner's page that it is expanded; the banner's page hears
// "default" when the controller has gone, the second page its visibility as it comes and goes.
//
// Main thread only.

#include <memory>

#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Snapshot.h"

class HRNExpandedAdAppViewController : public HRNAdAppViewController {
  public:
    // Null for a null ad view.
    static std::shared_ptr<HRNExpandedAdAppViewController> create(
        std::shared_ptr<HRNAdView> adView);
    ~HRNExpandedAdAppViewController() override;
    std::string className() const override { return "HRNExpandedAdAppViewController"; }

    bool isLoaded() const override { return true; }
    void relinquishScreenWithCompletion(std::function<void()> completion) override;
    const std::shared_ptr<platform::ui::ImageView>& renderedBanner() const {
        return renderedBanner_;
    }

  protected:
    void configureView() override;

  private:
    explicit HRNExpandedAdAppViewController(std::shared_ptr<HRNAdView> adView)
        : HRNAdAppViewController(std::move(adView)) {}

    std::shared_ptr<platform::ui::ImageView> renderedBanner_;
};

class HRNSupplementalAdAppViewController : public HRNAdAppViewController {
  public:
    // A controller with a new ad view of its own.
    static std::shared_ptr<HRNSupplementalAdAppViewController> create();
    std::string className() const override { return "HRNSupplementalAdAppViewController"; }

    void finishAppearing() override;
    void finishDismissal() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    HRNSupplementalAdAppViewController() : HRNAdAppViewController(nullptr) {}
    // The banner's ad view: the ad view of the controller's slot.
    std::shared_ptr<HRNAdView> slotAdView() const;
};
