#pragma once
// HRNBrowserViewController: the SDK's in-app browser, where a click on an ad opens a web page
// inside the application. A full-screen controller (it takes part in its slot's intermission)
// with a page of the SDK's own (HRNBrowserAdView) above a toolbar: back, forward, reload (a
// spinner in its place while a page loads), open outside the application, and Done.
//
// The opener makes it, gives it its slot and the page to load, and presents it; the page view
// and the toolbar are built when it first appears, and a page asked for before then loads at
// that moment. Back and forward follow the page's history; reload and stop act on the page
// shown; opening outside hands the page's address to the device's browser through an opener of
// its own (counted as the ad's click, "pcbo" set in the ad's statistics); Done closes it through
// its presenter. The toolbar follows every change of the loading (the page's delegate tells it):
// back and forward enabled as the history allows, the spinner turning in the reload button's
// place while a page loads, opening outside only while nothing loads.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/rendering/presentation/HRNViewController.h"
#include "platform/net/URL.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Toolbar.h"

class HRNAdView;
class HRNAdViewDelegate;

class HRNBrowserViewController : public HRNViewController {
  public:
    static std::shared_ptr<HRNBrowserViewController> create();
    ~HRNBrowserViewController() override;
    std::string className() const override { return "HRNBrowserViewController"; }

    // The toolbar's height: 44 points, or 30 on a phone held in landscape.
    static double toolbarHeight();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didRotateFromInterfaceOrientation(int64_t from) override;

    // Loads the page, with the referring page's host as its "Referer"; before the page view
    // exists the address waits for it. Nothing happens without a URL.
    void loadReferringURL(const std::optional<platform::net::URL>& url,
                          const std::optional<platform::net::URL>& referringURL);
    // Back and forward only when the history allows.
    void back();
    void forward();
    void stop();
    void reload();
    void openInSafari();
    void doneButtonPressed() { relinquishScreenWithCompletion(nullptr); }
    void refreshToolbar();
    // The page view tells of each load's end (successful or not); the handler, when set, hears
    // each one.
    void pageLoadDidEnd(bool succeeded) {
        if (pageLoadEndHandler_) pageLoadEndHandler_(succeeded);
    }
    void setPageLoadEndHandler(std::function<void(bool succeeded)> handler) {
        pageLoadEndHandler_ = std::move(handler);
    }

    // A plain bar item with the picture, named `name` for whoever reads the screen.
    std::shared_ptr<platform::ui::BarButtonItem> buttonWithImageNameWidthEnabledAction(
        std::shared_ptr<const platform::render::Image> image,
        const std::string& name,
        int64_t width,
        bool enabled,
        std::function<void(HRNBrowserViewController&)> action);

    const std::optional<platform::net::URL>& URLToLoad() const { return URLToLoad_; }
    void setURLToLoad(std::optional<platform::net::URL> url) { URLToLoad_ = std::move(url); }
    const std::optional<platform::net::URL>& referringURLToLoad() const {
        return referringURLToLoad_;
    }
    void setReferringURLToLoad(std::optional<platform::net::URL> url) {
        referringURLToLoad_ = std::move(url);
    }
    const std::shared_ptr<HRNAdViewDelegate>& adViewDelegate() const { return adViewDelegate_; }
    const std::shared_ptr<HRNAdView>& adView() const { return adView_; }
    const std::shared_ptr<platform::ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& flexibleSpaceButton() const {
        return flexibleSpaceButton_;
    }
    const std::shared_ptr<platform::ui::BarButtonItem>& backButton() const { return backButton_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& forwardButton() const {
        return forwardButton_;
    }
    const std::shared_ptr<platform::ui::BarButtonItem>& reloadButton() const {
        return reloadButton_;
    }
    const std::shared_ptr<platform::ui::BarButtonItem>& safariButton() const {
        return safariButton_;
    }
    const std::shared_ptr<platform::ui::BarButtonItem>& doneButton() const { return doneButton_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& spinnerContainingButton() const {
        return spinnerContainingButton_;
    }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& spinner() const { return spinner_; }

  private:
    HRNBrowserViewController() = default;
    void buildView();
    void createToolbarButtons();

    std::optional<platform::net::URL> URLToLoad_;
    std::optional<platform::net::URL> referringURLToLoad_;
    std::shared_ptr<HRNAdViewDelegate> adViewDelegate_;
    std::shared_ptr<HRNAdView> adView_;
    std::shared_ptr<platform::ui::Toolbar> toolbar_;
    std::shared_ptr<platform::ui::BarButtonItem> flexibleSpaceButton_;
    std::shared_ptr<platform::ui::BarButtonItem> backButton_;
    std::shared_ptr<platform::ui::BarButtonItem> forwardButton_;
    std::shared_ptr<platform::ui::BarButtonItem> reloadButton_;
    std::shared_ptr<platform::ui::BarButtonItem> safariButton_;
    std::shared_ptr<platform::ui::BarButtonItem> doneButton_;
    std::shared_ptr<platform::ui::BarButtonItem> spinnerContainingButton_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
    std::function<void(bool)> pageLoadEndHandler_;
};
