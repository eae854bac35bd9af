#pragma once
// The controller that puts a more-apps page over the publisher's controller: its view is the
// page's view, presented modally (covering vertically). Main thread only.

#include <memory>

#include "platform/ui/ViewController.h"

class PFImpression;

class PFMoreAppsViewController : public platform::ui::ViewController {
  public:
    static std::shared_ptr<PFMoreAppsViewController> initWithImpression(
        const std::shared_ptr<PFImpression>& impression);
    std::string className() const override { return "PFMoreAppsViewController"; }

    std::shared_ptr<PFImpression> impression() const { return impression_; }
    void loadView() override;
    void viewWillAppear(bool animated) override;

  private:
    std::shared_ptr<PFImpression> impression_;
};
