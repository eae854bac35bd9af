#pragma once
// HRNNativeAdAttributionView: the badge that the native ad view lays over its top-right corner:
// from left to right a spacer, the attribution's text, a spacer and its icons taking turns. The
// spacers are 0.37 of the text's height wide; the badge is as tall as the taller of the text
// and the icons. The native ad view policy owns it and fills it from the ad's attribution.
//
// Main thread only.

#include <memory>

#include "ads/formats/native/HRNNativeAdAttribution.h"
#include "ads/rendering/views/HRNPushTransitionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class HRNNativeAdAttributionView : public platform::ui::View {
  public:
    static std::shared_ptr<HRNNativeAdAttributionView> create(const platform::ui::Rect& frame = {});
    std::string className() const override { return "HRNNativeAdAttributionView"; }

    // Text, font and colours, and the loaded icons (each image view at its image's size). Meant
    // for one attribution per view.
    void setAttribution(const std::shared_ptr<HRNNativeAdAttribution>& attribution);

    const std::shared_ptr<HRNPushTransitionView>& iconView() const { return iconView_; }
    const std::shared_ptr<platform::ui::Label>& textView() const { return textView_; }

    // The badge's own size: spacers, text and icon side by side, the taller of text and icon.
    platform::ui::Size sizeThatFits(platform::ui::Size size) const override;
    void layoutSubviews() override;

  private:
    explicit HRNNativeAdAttributionView(const platform::ui::Rect& frame);
    platform::ui::Size textSize() const;

    std::shared_ptr<HRNPushTransitionView> iconView_;
    std::shared_ptr<platform::ui::Label> textView_;
    std::shared_ptr<platform::ui::View> textPaddingLeft_;
    std::shared_ptr<platform::ui::View> textPaddingRight_;
    platform::ui::Size iconSize_;
};
