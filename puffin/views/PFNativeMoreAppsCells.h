#pragma once
// The rows of a more-apps page. Each cell shows one promoted app from its cell description:
// the icon, the name and a line of text, and a button (play on a featured row, install on a
// regular one) that reports a click like a tap on the row. A web-view row shows the cell's
// text. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

// One row as the page described it, with its pictures once loaded: "icon" from the cell's
// assets, and the page's "play-button" and "install-button".
struct PFMoreAppsCellMeta {
    platform::Dictionary cell;
    std::map<std::string, platform::ui::ImageRef> images;
};

class PFNativeMoreAppsCell : public platform::ui::TableViewCell {
  public:
    // Called with the click's details ("x", "y", "width", "height" in the cell).
    using ClickBlock = std::function<void(const platform::Dictionary& details)>;

    explicit PFNativeMoreAppsCell(std::string reuseIdentifier);
    virtual void prepareWithCellMeta(const PFMoreAppsCellMeta& meta);
    void setClickBlock(ClickBlock block) { clickBlock_ = std::move(block); }

    const std::shared_ptr<platform::ui::ImageView>& iconView() const { return icon_; }
    const std::shared_ptr<platform::ui::Label>& nameLabel() const { return name_; }
    const std::shared_ptr<platform::ui::Label>& detailLabel() const { return detail_; }
    const std::shared_ptr<platform::ui::Button>& actionButton() const { return button_; }

  protected:
    void build(const char* buttonTitle);
    void buttonTapped();

    std::shared_ptr<platform::ui::ImageView> icon_;
    std::shared_ptr<platform::ui::Label> name_;
    std::shared_ptr<platform::ui::Label> detail_;
    std::shared_ptr<platform::ui::Button> button_;
    ClickBlock clickBlock_;
};

class PFNativeMoreAppsFeaturedCell : public PFNativeMoreAppsCell {
  public:
    static constexpr const char* kReuseIdentifier = "PFNativeMoreAppsFeaturedCellReuseIdentifier";
    static double height() { return 100; }
    static std::shared_ptr<PFNativeMoreAppsFeaturedCell> create();
    PFNativeMoreAppsFeaturedCell() : PFNativeMoreAppsCell(kReuseIdentifier) {}
    std::string className() const override { return "PFNativeMoreAppsFeaturedCell"; }
    void prepareWithCellMeta(const PFMoreAppsCellMeta& meta) override;
    void layoutSubviews() override;
};

class PFNativeMoreAppsRegularCell : public PFNativeMoreAppsCell {
  public:
    static constexpr const char* kReuseIdentifier = "PFNativeMoreAppsRegularCellReuseIdentifier";
    // 134 on a tablet; on a phone 75 in the landscape orientations (3 and 4), else 77.
    static double height(int64_t orientation);
    static std::shared_ptr<PFNativeMoreAppsRegularCell> create();
    PFNativeMoreAppsRegularCell() : PFNativeMoreAppsCell(kReuseIdentifier) {}
    std::string className() const override { return "PFNativeMoreAppsRegularCell"; }
    void prepareWithCellMeta(const PFMoreAppsCellMeta& meta) override;
    void layoutSubviews() override;
};

class PFNativeMoreAppsWebViewCell : public PFNativeMoreAppsCell {
  public:
    static constexpr const char* kReuseIdentifier = "PFNativeMoreAppsWebViewCellReuseIdentifier";
    static double height() { return 100; }
    static std::shared_ptr<PFNativeMoreAppsWebViewCell> create();
    PFNativeMoreAppsWebViewCell() : PFNativeMoreAppsCell(kReuseIdentifier) {}
    std::string className() const override { return "PFNativeMoreAppsWebViewCell"; }
    void prepareWithCellMeta(const PFMoreAppsCellMeta& meta) override;
    void layoutSubviews() override;
};
