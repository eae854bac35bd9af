#pragma once
// HRNMInAppBrowser: the in-app browser that the in-browser interstitial adapter finds by name
// (kHRNMSystemBrowserClassName): the SDK's own browser (HRNBrowserViewController, with its page
// view and toolbar) behind the HRNMSystemBrowser interface. The page is the one given before it
// is shown; the delegate hears the end of the first load once, and the browser's closing (Done,
// or any dismissal of it) once, when it has left the screen. Registered with the SDK's built-in
// adapters.
//
// Main thread only.

#include <memory>

#include "ads/mediation/HRNMAdapterSafariViewControllerInterstitial.h"
#include "platform/runtime/Runtime.h"

class HRNBrowserViewController;

class HRNMInAppBrowser : public platform::runtime::Object,
                         public HRNMSystemBrowser,
                         public std::enable_shared_from_this<HRNMInAppBrowser> {
  public:
    static void registerClass();
    static std::shared_ptr<HRNMInAppBrowser> create();
    std::string className() const override { return kHRNMSystemBrowserClassName; }

    void setURL(const platform::net::URL& url) override;
    void setBrowserDelegate(std::weak_ptr<HRNMSystemBrowserDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    // The browser, presented modally by whoever shows it; Done takes it off that presentation.
    std::shared_ptr<platform::ui::ViewController> viewController() override;

    const std::shared_ptr<HRNBrowserViewController>& browser() const { return browser_; }

  private:
    HRNMInAppBrowser() = default;

    std::shared_ptr<HRNBrowserViewController> browser_;
    std::weak_ptr<HRNMSystemBrowserDelegate> delegate_;
    bool initialLoadEnded_ = false;
};
