#pragma once
// HRNBrowserViewController: the SDK's in-app browser, a full-screen controller with a web view
// of the SDK's own above a bar whose Done closes it. In this form it loads one page (with the
// referrer's host as "Referer") and has no history buttons; the opener's browser action comes
// with the rest of the browser. Main thread only.

#include <memory>
#include <optional>

#include "ads/rendering/presentation/HRNViewController.h"
#include "platform/net/URL.h"

class HRNAdView;
namespace platform::ui {
class Button;
class View;
}  // namespace platform::ui

class HRNBrowserViewController : public HRNViewController {
  public:
    static std::shared_ptr<HRNBrowserViewController> create();
    std::string className() const override { return "HRNBrowserViewController"; }

    // Loads the page at once when the web view exists, else at the first appearance.
    void loadReferringURL(const std::optional<platform::net::URL>& url,
                          const std::optional<platform::net::URL>& referringURL);
    void doneButtonPressed() { relinquishScreenWithCompletion(nullptr); }

    const std::shared_ptr<HRNAdView>& adView() const { return adView_; }
    const std::shared_ptr<platform::ui::Button>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void buildView();

    std::optional<platform::net::URL> URLToLoad_;
    std::optional<platform::net::URL> referringURLToLoad_;
    std::shared_ptr<HRNAdView> adView_;
    std::shared_ptr<platform::ui::View> toolbar_;
    std::shared_ptr<platform::ui::Button> doneButton_;
};
