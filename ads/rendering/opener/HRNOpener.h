#pragma once
// HRNOpener: carries out what a user's click on an ad asks for. One opener belongs to each ad
// view delegate, which points it at the ad view, its slot and the view controller to present
// from, and hands it the ad page's navigations; the opener message handler hands it the page's
// "open" actions. It opens another application or a system URL (asking first for the schemes the
// server lists, "tel" and "facetime" by default), the in-app browser, an in-app web app from a
// URL or from HTML, the store's product sheet (with a prefetch cache), an in-app purchase and the
// mail and message composers. Every action is gated on a real touch of the ad when click protection
// is on, and every successful open counts as a click of the slot and is told to the delegate: in
// the application, or leaving it.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/rendering/opener/HRNMRAIDActionModels.h"
#include "ads/rendering/presentation/HRNMRAIDResizeProperties.h"
#include "platform/net/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Composers.h"
#include "platform/ui/EventStore.h"

class HRNAdAppViewController;
class HRNAdView;
class HRNAutoClickProtection;
class HRNSlot;

namespace platform::store {
class StoreProductViewController;
}
namespace platform::ui {
class ViewController;
}

// Both operations are optional.
class HRNOpenerDelegate {
  public:
    virtual ~HRNOpenerDelegate() = default;
    virtual void didLeaveApplication() {}
    virtual void didOpenInApplication() {}
};

class HRNOpener : public std::enable_shared_from_this<HRNOpener>,
                  public platform::ui::MailComposeViewControllerDelegate,
                  public platform::ui::MessageComposeViewControllerDelegate,
                  public platform::ui::AlertViewDelegate,
                  public platform::ui::EventEditViewDelegate,
                  public HRNMRAIDPictureDelegate {
  public:
    // How often a composer is offered again while the ad's own screen is in a transition, and
    // the wait between two offers (seconds): about ten seconds in all.
    static constexpr int kComposerPresentationAttempts = 40;
    static constexpr double kComposerPresentationRetryDelay = 0.25;

    // The user-interaction gate: yes without click protection or with it disabled; otherwise
    // whether the ad view was touched, a refusal being reported as spam.
    bool shouldPerformOpenAction();
    // The gate, asked only when the application's main window shares an orientation with the
    // mask (a mismatch answers no without a spam report).
    bool shouldPerformOpenActionWithOrientations(uint64_t supportedOrientations);
    // Whether there is something to open and a view controller to present it from.
    bool canOpenContent(bool hasContent) const { return hasContent && viewController(); }

    // Click bookkeeping of a successful open: the slot counts the click and pings its click
    // URLs; the in-app and external variants then tell the delegate.
    void didOpen();
    void didOpenInApp();
    void didOpenExternalApp();

    // Opens the URL outside the application: through the platform's URL opening, on a later
    // main-queue turn. A scheme with a confirmation title
    // ("/heron/ads/clickthrough_confirm_schemes", else "tel" -> "Call", "facetime" -> "FaceTime")
    // asks first, unless the user already confirmed this URL.
    void openApp(const std::optional<platform::net::URL>& url);
    // The confirmation button title for the URL's scheme, or std::nullopt.
    std::optional<std::string> confirmationMessageForURL(const platform::net::URL& url) const;
    // Shows the alert asking whether to open the URL; its other button has the title.
    void confirmClickToURLMessage(const platform::net::URL& url, const std::string& title);

    // The in-app browser, for a page an ad links to (a video plays in its page). While another
    // screen is presented from the view controller it opens nothing and reports nothing.
    void openBrowserToURLSupportedOrientations(const std::optional<platform::net::URL>& url,
                                               uint64_t supportedOrientations);
    // An in-app web app over the ad, from a URL or from HTML. Refused by the gate or the
    // orientation test, or while another screen is presented from the view controller, the
    // page hears the MRAID error of "expand".
    void openWebAppSupportedOrientationsUsingCustomClose(
        const std::optional<platform::net::URL>& url,
        uint64_t supportedOrientations,
        bool useCustomClose);
    void openWebAppWithHTMLSupportedOrientationsUsingCustomClose(
        const std::optional<std::string>& html,
        uint64_t supportedOrientations,
        bool useCustomClose);

    // Loads the product's sheet ahead of a click; a loaded one is kept until it is shown.
    void fetchInAppStoreForProductID(const std::string& productID);
    // The store sheet for the product: the prefetched one at once, else a new one, shown once
    // loaded (wait) or at once while it loads. A sheet on screen whose product fails to load
    // closes and the fallback URL opens instead; a sheet never shown opens nothing. A sheet
    // that cannot be shown because another screen is presented from the view controller is
    // not counted nor reported, and a prefetched one stays.
    void openInAppStoreWithProductIDFallbackURLShouldWaitForFetch(
        const std::string& productID,
        const std::optional<platform::net::URL>& fallbackURL,
        bool shouldWaitForFetch);
    bool hasCachedStoreProductViewController(const std::string& productID) const {
        return cachedStoreProductViewController_.count(productID) != 0;
    }

    // One of the publisher's products offered by the ad: a purchase record (with the view
    // controller when it is one of the SDK's full-screen controllers) handed to the slot.
    void openInAppPurchaseQuantityReportingURLStringFormats(
        const std::string& productID,
        int64_t quantity,
        const std::vector<std::string>& reportingURLStringFormats);

    // The composers, filled from a mailto: or sms: link.
    void openEmailComposer(const std::optional<platform::net::URL>& url);
    void openSmsComposer(const std::optional<platform::net::URL>& url);
    // Presents a system controller (a composer, an editor, a sheet) from the view controller,
    // through its overlay proxy (made with the slot when it has none), then counts the click.
    // Nothing happens for a null controller or when the gate refuses; while another screen is
    // presented from the view controller nothing is shown or counted, and a composer's
    // delegate proxy lets go. While the view controller
    // is one of the SDK's full-screen controllers in a transition (its view takes no touches),
    // it tries again a little later, asking the gate again; after kComposerPresentationAttempts
    // it gives up, says so in the log and lets go of a composer's delegate proxy.
    void presentComposerController(std::shared_ptr<platform::ui::ViewController> controller);

    // A resized MRAID ad stays resized while something opens over it.
    void disableAutoCollapseForResize();
    // The web app's controller (a second page over the ad): the ad's slot, the orientations and
    // the custom close.
    std::shared_ptr<HRNAdAppViewController> overlayWithOrientationsUseCustomClose(
        uint64_t supportedOrientations,
        bool useCustomClose);
    void configureOverlayOrientationsUsingCustomClose(HRNAdAppViewController& overlay,
                                                      uint64_t supportedOrientations,
                                                      bool useCustomClose);

    // MRAID expand: the ad's own view full screen, told "expanding", then "expanded" once on
    // screen, and "collapsed" and "default" when it closes. Refused by the gate, or while
    // another screen is presented from the view controller: the MRAID error of "expand", and
    // the ad stays where it is. From an interstitial nothing happens; over a resized ad the
    // expansion opens and the resize's own close then leaves the state alone.
    void expandToWebAppWithSupportedOrientationsUsingCustomClose(uint64_t supportedOrientations,
                                                                 bool useCustomClose);
    // MRAID resize: the ad's view at the requested frame in a transparent overlay, told
    // "resized" and its size once on screen, "default" when it closes. A second resize moves the
    // ad shown. Properties the screen cannot hold are refused with the MRAID errors of the
    // resize presenter; missing ones with the error of "resize", and nothing is shown.
    void openWebAppWithResizeProperties(const std::optional<HRNMRAIDResizeProperties>& properties);
    // MRAID storePicture: only after the user touched the ad (else the MRAID error of
    // "storePicture"); one picture per URL at a time, asked for, downloaded and saved to the
    // photo album. A failure is told to the page with its message; success is not.
    void openPromptToStorePictureAtURL(const std::optional<platform::net::URL>& url);
    // MRAID createCalendarEvent: behind the gate (else the MRAID error of "createCalendarEvent"),
    // the event editor filled from the page's fields ("description" the title, "summary" the
    // notes, "location", "start", "end") once calendar access is granted, asking the user when
    // the app has not been asked before; refused access posts "onCalendarEventCanceled". An
    // editor that cannot be shown (another screen is presented from the view controller) is
    // not counted, and the page is told nothing.
    void openCalendarWithDictionary(const std::map<std::string, std::string>& dictionary);
    // The ad is going: the calendar access alert it is waiting on goes (the page hears
    // "onCalendarEventCanceled"; the device's setting is left undetermined) and the event editor
    // it showed closes, unsaved.
    void closeCalendarScreens();
    bool hasPendingPictureDownloadForURL(const std::string& url) const {
        return pendingPictureDownloads_.count(url) != 0;
    }
    void eventEditViewControllerDidCompleteWithAction(
        platform::ui::EventEditViewController& editor,
        platform::ui::EventEditViewAction action) override;
    void MRAIDPictureDidStorePictureWithURL(HRNMRAIDPicture& picture,
                                            const std::optional<platform::net::URL>& url) override;
    void MRAIDPictureFailedToStorePictureWithURLMessage(
        HRNMRAIDPicture& picture,
        const std::optional<platform::net::URL>& url,
        const std::string& message) override;

    // Tells the ad's page that its MRAID `action` failed with `message`.
    void reportMRAIDError(const std::string& message, const std::string& action);

    // Closing a composer: through its overlay proxy (else its presenter), then its delegate
    // proxy is stopped.
    void mailComposeControllerDidFinishWithResultError(
        platform::ui::MailComposeViewController& controller,
        platform::ui::MailComposeResult result,
        const std::optional<platform::Error>& error) override;
    void messageComposeViewControllerDidFinishWithResult(
        platform::ui::MessageComposeViewController& controller,
        platform::ui::MessageComposeResult result) override;
    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView,
                                       int64_t buttonIndex) override;

    std::shared_ptr<platform::ui::ViewController> viewController() const {
        return viewController_.lock();
    }
    void setViewController(std::weak_ptr<platform::ui::ViewController> controller) {
        viewController_ = std::move(controller);
    }
    const std::optional<platform::net::URL>& referringURL() const { return referringURL_; }
    void setReferringURL(std::optional<platform::net::URL> url) { referringURL_ = std::move(url); }
    std::shared_ptr<HRNAdView> adView() const { return adView_.lock(); }
    void setAdView(std::weak_ptr<HRNAdView> adView) { adView_ = std::move(adView); }
    std::shared_ptr<HRNSlot> slot() const { return slot_.lock(); }
    void setSlot(std::weak_ptr<HRNSlot> slot) { slot_ = std::move(slot); }
    std::shared_ptr<HRNOpenerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HRNOpenerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::string& navigationURL() const { return navigationURL_; }
    void setNavigationURL(std::string url) { navigationURL_ = std::move(url); }
    const std::shared_ptr<HRNAutoClickProtection>& autoClickProtection() const {
        return autoClickProtection_;
    }
    void setAutoClickProtection(std::shared_ptr<HRNAutoClickProtection> protection) {
        autoClickProtection_ = std::move(protection);
    }
    // Set when the opener sent the user to another application; the full-screen ad reads and
    // clears it when the application comes back to the foreground.
    bool didOpenAnotherApplication() const { return didOpenAnotherApplication_; }
    void setDidOpenAnotherApplication(bool opened) { didOpenAnotherApplication_ = opened; }
    const std::set<std::string>& allowedAppURLs() const { return allowedAppURLs_; }

  private:
    void presentCalendarEditor(
        const std::shared_ptr<platform::ui::EventEditViewController>& editor);
    void presentComposerControllerAttempt(std::shared_ptr<platform::ui::ViewController> controller,
                                          int attempt);
    void closeComposer(const std::shared_ptr<platform::ui::ViewController>& composer,
                       std::function<void()> stopProxying);
    // Makes the in-app browser for the page (the ad's slot, the orientations, the referring
    // page) and presents it from the view controller. Answers whether it is being presented:
    // false, with nothing made, while the view controller cannot present it.
    bool presentInAppBrowser(const platform::net::URL& url, uint64_t supportedOrientations);
    void openWebAppOverlay(const std::optional<platform::net::URL>& url,
                           const std::optional<std::string>& html,
                           uint64_t supportedOrientations,
                           bool useCustomClose);

    std::map<const platform::ui::AlertView*, platform::net::URL> confirmationAlertURLs_;
    // The store whose access request waits on the user, and the editor shown.
    std::shared_ptr<platform::ui::EventStore> calendarAccessRequest_;
    std::weak_ptr<platform::ui::EventEditViewController> calendarEditor_;
    // Pictures being asked for, downloaded or saved, by URL.
    std::map<std::string, std::shared_ptr<HRNMRAIDPicture>> pendingPictureDownloads_;
    std::set<std::string> allowedAppURLs_;
    bool didOpenAnotherApplication_ = false;
    std::weak_ptr<platform::ui::ViewController> viewController_;
    std::optional<platform::net::URL> referringURL_;
    std::weak_ptr<HRNAdView> adView_;
    std::weak_ptr<HRNSlot> slot_;
    std::weak_ptr<HRNOpenerDelegate> delegate_;
    std::string navigationURL_;
    std::shared_ptr<HRNAutoClickProtection> autoClickProtection_;
    // Sheets whose product is loading for a prefetch, and those loaded.
    std::map<std::string, std::shared_ptr<platform::store::StoreProductViewController>>
        prefetchingStoreProductViewController_;
    std::map<std::string, std::shared_ptr<platform::store::StoreProductViewController>>
        cachedStoreProductViewController_;
};
