/*
 * Draws the attribution badge as a row of spacer, text, spacer and icons. Filling the view copies
 * the text style into the label and hands the icon views to the transition view, remembering the
 * largest icon extent. Measuring and layout both start from the text size and that extent, so the
 * two must use the same arithmetic or the row won't fit the size it asked for.
 */
#include "ads/formats/native/HRNNativeAdAttributionView.h"

#include <algorithm>

#include "platform/ui/ImageView.h"

using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::View;

namespace {
constexpr double kTextPaddingRatio = 0.37;
}

std::shared_ptr<HRNNativeAdAttributionView> HRNNativeAdAttributionView::create(const Rect& frame) {
    // The constructor is private, which std::make_shared could not reach, hence the plain `new`.
    auto view = std::shared_ptr<HRNNativeAdAttributionView>(new HRNNativeAdAttributionView(frame));
    view->addSubview(view->iconView_);
    view->addSubview(view->textView_);
    view->addSubview(view->textPaddingLeft_);
    view->addSubview(view->textPaddingRight_);
    return view;
}

HRNNativeAdAttributionView::HRNNativeAdAttributionView(const Rect& frame)
    : View(frame),
      iconView_(HRNPushTransitionView::create()),
      textView_(std::make_shared<platform::ui::Label>()),
      textPaddingLeft_(std::make_shared<View>()),
      textPaddingRight_(std::make_shared<View>()) {
    // Layout follows the content and ignores the width of the bounds, so in a frame smaller than
    // the fitting size the excess is cut off here.
    setClipsToBounds(true);
}

void HRNNativeAdAttributionView::setAttribution(
    const std::shared_ptr<HRNNativeAdAttribution>& attribution) {
    if (!attribution) return;
    textView_->setText(attribution->text().value_or(""));
    textView_->setFont(attribution->font());
    textView_->setTextColor(attribution->textColor());
    setBackgroundColor(attribution->backgroundColor());
    std::vector<std::shared_ptr<View>> imageViews;
    double width = 0;
    double height = 0;
    if (const auto& icons = attribution->icons())
        for (const auto& icon : *icons) {
            // An icon without a picture would add an empty turn to the rotation, so it is left
            // out.
            if (!icon->image()) continue;
            auto imageView = std::make_shared<platform::ui::ImageView>(icon->image());
            // Width and height are maximised separately: icons of 20x10 and 12x16 reserve 20x16,
            // enough for either one.
            width = std::max(width, imageView->frame().size.width);
            height = std::max(height, imageView->frame().size.height);
            imageViews.push_back(std::move(imageView));
        }
    iconView_->setAnimationDuration(attribution->iconAnimationDuration());
    iconView_->setPresentationDuration(attribution->iconPresentationDuration());
    iconView_->setViews(std::move(imageViews));
    iconSize_ = Size{width, height};
    setNeedsLayout();
}

Size HRNNativeAdAttributionView::textSize() const {
    // Zero height also makes both spacers zero, so a badge without text shrinks to its icons.
    if (textView_->text().empty()) return Size{0, 0};
    // The limit is large enough to act as none, so the label reports its natural size.
    return textView_->sizeThatFits(Size{1e6, 1e6});
}

Size HRNNativeAdAttributionView::sizeThatFits(Size /*size*/) const {
    const Size text = textSize();
    // Text of 50x10 with 16x16 icons gives spacers of 3.7, a width of 7.4 + 50 + 16 = 73.4 and a
    // height of 16.
    const double padding = kTextPaddingRatio * text.height;
    return Size{2 * padding + text.width + iconSize_.width,
                std::max(text.height, iconSize_.height)};
}

void HRNNativeAdAttributionView::layoutSubviews() {
    const Size text = textSize();
    const double padding = kTextPaddingRatio * text.height;
    const double height = bounds().size.height;
    // Centres an item vertically: text 10 high in a badge 16 high starts at y 3. An item taller
    // than the badge gets a negative y and overhangs equally at both ends.
    const auto centred = [height](double x, Size size) {
        return Rect(x, (height - size.height) / 2, size.width, size.height);
    };
    // For text of 50x10 the text starts at x 3.7, the right spacer at 53.7 and the icons at 57.4.
    // Any change here needs its match in sizeThatFits.
    textPaddingLeft_->setFrame(Rect(0, 0, padding, height));
    textView_->setFrame(centred(padding, text));
    textPaddingRight_->setFrame(centred(padding + text.width, Size{padding, text.height}));
    iconView_->setFrame(centred(2 * padding + text.width, iconSize_));
}
