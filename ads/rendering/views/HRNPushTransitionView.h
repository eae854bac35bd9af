#pragma once
// HRNPushTransitionView: shows a list of views one at a time, in a loop. Each stays for the
// presentation time, then the next pushes it out from the top. The native ad's attribution
// badge shows its icons in one.
//
// Threading: main thread. Steps come on the main queue after animationDuration +
// presentationDuration seconds of the clock; each change of the list or of a duration starts
// a new generation, and a step of an older one does nothing. A step holds the view weakly.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

class HRNPushTransitionView : public platform::ui::View {
  public:
    static std::shared_ptr<HRNPushTransitionView> create(const platform::ui::Rect& frame = {});
    std::string className() const override { return "HRNPushTransitionView"; }

    const std::vector<std::shared_ptr<platform::ui::View>>& views() const { return views_; }
    // The first view shows at once; the next step is scheduled.
    void setViews(std::vector<std::shared_ptr<platform::ui::View>> views);
    double presentationDuration() const { return presentationDuration_; }
    void setPresentationDuration(double seconds);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds);
    int64_t animationGroupIdentifier() const { return animationGroupIdentifier_; }

    const std::shared_ptr<platform::ui::View>& clippingView() const { return clippingView_; }
    const std::shared_ptr<platform::ui::View>& currentView() const { return currentView_; }
    // The old view leaves, the new one is centred in the clipping view.
    void setCurrentView(const std::shared_ptr<platform::ui::View>& view);
    uint64_t currentViewIndex() const { return currentViewIndex_; }

    void layoutSubviews() override;

  private:
    explicit HRNPushTransitionView(const platform::ui::Rect& frame);
    void dispatchAnimation();
    void animate();

    std::vector<std::shared_ptr<platform::ui::View>> views_;
    std::shared_ptr<platform::ui::View> clippingView_;
    std::shared_ptr<platform::ui::View> currentView_;
    uint64_t currentViewIndex_ = 0;
    double presentationDuration_ = 4.0;
    double animationDuration_ = 1.0;
    int64_t animationGroupIdentifier_ = 0;
};
