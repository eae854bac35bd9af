#pragma once
// The view of a more-apps page: a coloured header (an optional header picture, the title and
// a close button) above a table of promoted apps, one row per cell of the page. The rows are
// featured, regular or web-view cells (PFNativeMoreAppsCells.h). The view loads the header,
// button and icon pictures through the image cache and says it is ready once they are all in
// (or failed); a page without a list of cells fails with code 0.
//
// Clicks: a tap on a row (or a cell's own button) reports the row's link, its cell and where
// the tap fell, once: further clicks are ignored until "resetClick" (the end of the click's
// handling) or the application resigning active. The close button reports a close.
//
// Threading: main thread only; the pictures' wait runs on a background queue.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "puffin/views/PFNativeMoreAppsCells.h"
#include "puffin/views/PFViewProtocol.h"

namespace platform::ui {
class GestureRecognizer;
}

class PFNativeMoreAppsView : public platform::ui::View,
                             public PFViewProtocol,
                             public platform::ui::TableViewDataSource,
                             public platform::ui::TableViewDelegate {
  public:
    static constexpr const char* kDefaultBackgroundColor = "#21a7e7";
    static constexpr const char* kDefaultHeaderText = "More Free Games";
    static constexpr const char* kDefaultTextColor = "#fff";

    static std::shared_ptr<PFNativeMoreAppsView> create(const platform::ui::Rect& frame);
    explicit PFNativeMoreAppsView(const platform::ui::Rect& frame);
    ~PFNativeMoreAppsView() override;
    std::string className() const override { return "PFNativeMoreAppsView"; }

    // PFViewProtocol
    std::shared_ptr<platform::ui::View> view() override { return shared_from_this(); }
    bool canDisplay() override { return true; }
    platform::Dictionary prepareWithResponse(const platform::Dictionary& response) override;
    void destroy() override;
    bool shouldAdjustFrameForStatusBar() override { return true; }
    void audioInterruptShouldResume() override {}
    void audioRoutePhoneCall() override {}
    void audioRouteHeadphones() override {}
    int64_t orientation() const override { return orientation_; }
    void setOrientation(int64_t orientation) override { orientation_ = orientation; }
    uint64_t supportedOrientations() const override { return supportedOrientations_; }

    // The table's data source and delegate.
    int64_t tableViewNumberOfRowsInSection(platform::ui::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
        platform::ui::TableView& tableView,
        const platform::ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(
        platform::ui::TableView& tableView,
        const platform::ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView&,
                                          const platform::ui::IndexPath&) override {}

    void closeMoreApps();
    void restoreClickInteraction() { cellClicked_ = false; }
    void handleTap(platform::ui::GestureRecognizer& recognizer);
    void layoutSubviews() override;

    // For tests and the presenter.
    bool cellClicked() const { return cellClicked_; }
    const std::vector<PFMoreAppsCellMeta>& cells() const { return cells_; }
    double headerHeight() const { return headerHeight_; }
    double headerHeightOverride() const { return headerHeightOverride_; }
    const std::shared_ptr<platform::ui::View>& headerBackgroundView() const {
        return headerBackgroundView_;
    }
    const std::shared_ptr<platform::ui::Label>& headerLabel() const { return headerLabel_; }
    const std::shared_ptr<platform::ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

  private:
    void build();
    // A row's click: reported once until the click interaction is restored.
    void cellClickedAtRow(int64_t row, const platform::Dictionary& details);
    platform::ui::ImageRef image(const std::string& key) const;

    bool cellClicked_ = false;
    int64_t orientation_ = 0;
    uint64_t supportedOrientations_ = 26;
    std::vector<PFMoreAppsCellMeta> cells_;
    // The pictures by asset key ("close", "header-portrait", "install-button", ...).
    std::map<std::string, platform::ui::ImageRef> images_;
    std::map<std::string, double> scales_;
    std::optional<platform::render::Color> backgroundColor_;
    std::optional<platform::render::Color> textColor_;
    std::string headerText_;
    double headerHeight_ = 40;
    double headerHeightOverride_ = 0;

    std::shared_ptr<platform::ui::View> headerBackgroundView_;
    std::shared_ptr<platform::ui::ImageView> headerImageView_;
    std::shared_ptr<platform::ui::Label> headerLabel_;
    std::shared_ptr<platform::ui::Button> closeButton_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::vector<platform::NotificationCenter::Token> observers_;
};
