#pragma once
// An activity indicator: twelve spokes about the centre, fading round the circle, that turn
// while something is under way. Its style gives the colour and the size it suits: large white
// (37 points), white and grey (20 points). It is hidden while stopped unless told otherwise.
// The turning is an animation on the platform clock (a full turn a second), so the front ends
// draw it moving and a snapshot shows it where the clock is.
//
// Main thread only.

#include <cstdint>
#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

enum class ActivityIndicatorViewStyle : int64_t { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
  public:
    explicit ActivityIndicatorView(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    std::string className() const override { return "ActivityIndicatorView"; }

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) { style_ = style; }
    // The spokes' colour: white for the white styles, grey for Gray.
    Color color() const;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    // 37 x 37 for the large style, else 20 x 20.
    Size sizeThatFits(Size size) const override;

    static constexpr const char* kSpinAnimationKey = "spin";

  protected:
    void didChangeSize() override;

  private:
    class Spokes;
    std::shared_ptr<View> spokes();

    ActivityIndicatorViewStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    std::shared_ptr<View> spokes_;
};

}  // namespace platform::ui
