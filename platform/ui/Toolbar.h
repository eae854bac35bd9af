#pragma once
// A toolbar: a bar along the bottom of a screen holding bar button items left to right. An item
// is a system item (a word such as "完成", or a drawn symbol: refresh, action, stop, add), a
// picture, a title, a custom view (an activity indicator), or a flexible or fixed space.
//
// Layout: 12 points of margin at either end and 8 between two items that touch; an item is as
// wide as its width when set (non-zero), else as its content; the room left is shared equally
// among the flexible spaces (none when the items overflow). Each item's view spans the bar's
// height over its place, so the whole place takes the finger; a custom view keeps its own size,
// centred in its place.
//
// Look: a toolbar with a tint colour is a bar of that colour with its items in white; without
// one, a light bar with its items in the system blue. A disabled item is drawn faded and sends
// nothing; a pressed one dims while the finger is on it.
//
// An item's accessibility label is the name of its view on the bar (what a script or a test
// taps it by). A touch that lifts inside an enabled item's view calls the item's action, with
// the item, synchronously. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Bundle.h"
#include "platform/ui/Control.h"

namespace platform::ui {

// The system's items, numbered as the bar items of the phone's platform.
enum class BarButtonSystemItem : int64_t {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Action = 9,
    Refresh = 13,
    Stop = 14,
};

// Plain and bordered items draw their title in the regular weight, done items in bold.
enum class BarButtonItemStyle : int64_t { Plain = 0, Bordered = 1, Done = 2 };

class Toolbar;

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
  public:
    using Action = std::function<void(BarButtonItem& sender)>;

    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item,
                                                         Action action = nullptr);
    static std::shared_ptr<BarButtonItem> withImage(ImageRef image,
                                                    BarButtonItemStyle style,
                                                    Action action);
    static std::shared_ptr<BarButtonItem> withTitle(std::string title,
                                                    BarButtonItemStyle style,
                                                    Action action);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    const ImageRef& image() const { return image_; }
    // The title drawn: the given one, or the system item's word.
    std::optional<std::string> title() const;
    const std::shared_ptr<View>& customView() const { return customView_; }
    bool isSpace() const;

    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style);
    // Points; 0 (the default) lets the content decide.
    double width() const { return width_; }
    void setWidth(double width);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label);
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }

    // The width the item takes on a bar: width() when set, else what its content needs.
    double layoutWidth() const;
    // The view that stands for the item on a bar (made at the first ask; a custom view is
    // itself); null for spaces.
    std::shared_ptr<View> view();

  private:
    BarButtonItem() = default;
    class ItemView;
    void contentDidChange();

    std::optional<BarButtonSystemItem> systemItem_;
    ImageRef image_;
    std::optional<std::string> title_;
    std::shared_ptr<View> customView_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    double width_ = 0;
    bool enabled_ = true;
    std::string accessibilityLabel_;
    Action action_;
    std::shared_ptr<Control> itemView_;
};

class Toolbar : public View {
  public:
    static constexpr double kEdgeMargin = 12;
    static constexpr double kItemSpacing = 8;

    Toolbar();
    explicit Toolbar(const Rect& frame);
    std::string className() const override { return "Toolbar"; }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    // The items' views replace those of the items before, in order.
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items);

    const std::optional<Color>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color) { tintColor_ = std::move(color); }
    // What the items are drawn in.
    Color itemColor() const;

    // Where each item lies on the bar (the bar's coordinates), in the items' order.
    std::vector<Rect> itemRects() const;

    void layoutSubviews() override;
    void draw(render::Canvas& canvas, const Rect& rect) override;

  private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> itemViews_;
    std::optional<Color> tintColor_;
};

}  // namespace platform::ui
