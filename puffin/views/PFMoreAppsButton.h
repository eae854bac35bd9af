#pragma once
// The more-apps button a publisher puts in its own screens, and the badge on it: the badge
// shows the more-apps unit's count (re-read at each "updateBadge") and hides at 0; the button
// shows the more-apps page of its location. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class PFMoreAppsBadgeView : public platform::ui::View {
  public:
    static std::shared_ptr<PFMoreAppsBadgeView> create(const platform::ui::Rect& frame);
    explicit PFMoreAppsBadgeView(const platform::ui::Rect& frame);
    ~PFMoreAppsBadgeView() override;
    std::string className() const override { return "PFMoreAppsBadgeView"; }

    uint64_t badgeNumber() const { return badgeNumber_; }
    const std::shared_ptr<platform::ui::Label>& label() const { return label_; }
    // Reads the count from the more-apps unit.
    void updateBadge();
    void draw(platform::render::Canvas& canvas, const platform::ui::Rect& rect) override;
    void layoutSubviews() override;

  private:
    uint64_t badgeNumber_ = 0;
    std::shared_ptr<platform::ui::Label> label_;
    platform::NotificationCenter::Token token_ = 0;
};

class PFMoreAppsButton : public platform::ui::Button {
  public:
    static std::shared_ptr<PFMoreAppsButton> create(const platform::ui::Rect& frame,
                                                    std::optional<std::string> location);
    explicit PFMoreAppsButton(const platform::ui::Rect& frame);
    std::string className() const override { return "PFMoreAppsButton"; }
    const std::shared_ptr<PFMoreAppsBadgeView>& badge() const { return badge_; }
    void layoutSubviews() override;

  private:
    std::optional<std::string> location_;
    std::shared_ptr<PFMoreAppsBadgeView> badge_;
};
