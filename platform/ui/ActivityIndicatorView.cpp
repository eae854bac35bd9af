/*
 * Draws a ring of fading spokes and turns it with an endless rotation animation. The indicator
 * itself keeps the style, the animating state and its own visibility, while a private subview does
 * the drawing and carries the animation. That subview is made on first need, by starting or by
 * asking to stay visible when stopped. Stopping removes the animation but keeps the subview for
 * the next start.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace platform::ui {

// The spokes themselves, in a view of their own so that the turning leaves the indicator's own
// transform (and its hit testing) alone.
class ActivityIndicatorView::Spokes : public View {
  public:
    explicit Spokes(const ActivityIndicatorView* owner) : owner_(owner) {
        setUserInteractionEnabled(false);
    }
    void draw(render::Canvas& canvas, const Rect& rect) override {
        const double side = std::min(rect.width(), rect.height());
        if (side <= 0) return;
        const Color base = owner_->color();
        const Point c = rect.center();
        const double outer = side / 2;
        const double inner = outer * 0.45;
        // The 1.5 floor matters only below a side of about 17. A side of 20 gives a width of 1.8
        // and spokes running from 4.5 to 9.1 from the centre.
        const double width = std::max(1.5, side * 0.09);
        constexpr int kSpokes = 12;
        for (int i = 0; i < kSpokes; ++i) {
            // The spoke at the top is the brightest, those behind it fade.
            const double angle = -std::numbers::pi / 2 + i * 2 * std::numbers::pi / kSpokes;
            // Falls from 1 at i = 0 to 0.3125 at i = 11, so the last spoke is still visible.
            const double fade = 0.25 + 0.75 * double(kSpokes - i) / kSpokes;
            Color color = base;
            color.alpha *= fade;
            const double cs = std::cos(angle), sn = std::sin(angle);
            canvas.strokeLines({{c.x + cs * inner, c.y + sn * inner},
                                {c.x + cs * (outer - width / 2), c.y + sn * (outer - width / 2)}},
                               color, width);
        }
    }

  private:
    // A plain pointer, since the indicator owns this view and a shared one would make a cycle.
    const ActivityIndicatorView* owner_;
};

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : style_(style) {
    const double side = style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
    setFrame(Rect(0, 0, side, side));
    setHidden(true);
}

std::shared_ptr<View> ActivityIndicatorView::spokes() {
    if (!spokes_) {
        spokes_ = std::make_shared<Spokes>(this);
        spokes_->setFrame(Rect(Point(), bounds().size));
        addSubview(spokes_);
    }
    return spokes_;
}

Color ActivityIndicatorView::color() const {
    return style_ == ActivityIndicatorViewStyle::Gray ? Color::fromRGB255(128, 128, 128)
                                                      : Color::white();
}

void ActivityIndicatorView::startAnimating() {
    // A second start must not add the animation again.
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    auto spin = BasicAnimation::withKeyPath("transform.rotation");
    spin.fromValue = 0.0;
    spin.toValue = 2 * std::numbers::pi;
    spin.duration = 1;
    spin.repeatCount = std::numeric_limits<double>::infinity();
    spokes()->addAnimation(spin, kSpinAnimationKey);
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    spokes()->removeAnimationForKey(kSpinAnimationKey);
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // The ring may never have been made if nothing was started yet, and it has to be there to be
    // seen standing still.
    if (!hides) spokes();
    if (!animating_) setHidden(hides);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    const double side = style_ == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
    return Size{side, side};
}

void ActivityIndicatorView::didChangeSize() {
    View::didChangeSize();
    // Tests the field instead of calling spokes(), so a resize alone does not make the ring.
    if (spokes_) spokes_->setFrame(Rect(Point(), bounds().size));
}

}  // namespace platform::ui
