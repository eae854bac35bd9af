/*
 * Turns an ad's requests into screens or into a switch to another application. A request to open
 * something has to pass shouldPerformOpenAction; then the content is prepared, presented from
 * viewController() and reported as a click through didOpen. Work that spans several calls is kept
 * in members: URLs awaiting confirmation, approved URLs, and store sheets being loaded or ready.
 * Callbacks that may come late mostly look the opener or the ad view up through weak pointers,
 * while a composer's retry holds the opener strongly until its delay is over.
 */
#include "ads/rendering/opener/HRNOpener.h"

#include <cstdlib>

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNSKStoreProductViewControllerDelegate.h"
#include "ads/formats/purchase/HRNInAppPurchase.h"
#include "ads/foundation/HRNAutoClickProtection.h"
#include "ads/foundation/HRNLogger.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNComposeURLs.h"
#include "ads/rendering/opener/HRNMailComposeDelegateProxy.h"
#include "ads/rendering/opener/HRNMessageComposeDelegateProxy.h"
#include "ads/rendering/presentation/HRNAdAppViewController.h"
#include "ads/rendering/presentation/HRNBrowserViewController.h"
#include "ads/rendering/presentation/HRNExpandedAdAppViewController.h"
#include "ads/rendering/presentation/HRNMRAIDResizeProperties.h"
#include "ads/rendering/presentation/HRNOverlayProxy.h"
#include "ads/rendering/presentation/HRNViewController.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNMRAIDEventHandling.h"
#include "ads/rendering/views/HRNMobileAdsAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/store/StoreProductViewController.h"
#include "platform/ui/URLOpening.h"

namespace {

constexpr const char* kExpandNotAllowed =
    "Expanding an ad is not allowed until the user interacts with the ad.";
constexpr const char* kResizeNotAllowed =
    "Resizing an ad is not allowed until the user interacts with the ad.";

// A product identifier as the store's item number: its leading integer, 0 when it has none.
platform::Dictionary storeProductParameters(const std::string& productID) {
    // strtoll stops at the first character that is not a digit, so "123abc" gives 123, and it
    // clamps a number too large for its type to the limit instead of failing.
    return platform::Dictionary{
        {platform::store::kStoreProductParameterITunesItemIdentifier,
         platform::Value(static_cast<int64_t>(std::strtoll(productID.c_str(), nullptr, 10)))}};
}

// The first "other" button of an alert with a cancel button.
constexpr int64_t kFirstOtherButtonIndex = 1;

// What the page hears when a screen it asked for cannot be presented now (another screen is
// being presented from where it would come).
std::string presentationRefusedMessage(const char* what) {
    return std::string("Cannot show ") + what + " while another screen is presented.";
}

// A composer that will not be shown lets go of its delegate proxy (and the proxy of it).
void stopComposerDelegateProxy(const std::shared_ptr<platform::ui::ViewController>& controller) {
    // An attached proxy owns itself and its composer, so dropping the last outside pointer to the
    // composer would free neither. The casts make this a no-op for other controllers and for
    // composers with another delegate.
    if (auto mail = std::dynamic_pointer_cast<platform::ui::MailComposeViewController>(controller))
        if (auto proxy =
                std::dynamic_pointer_cast<HRNMailComposeDelegateProxy>(mail->mailComposeDelegate()))
            proxy->stopProxying();
    if (auto message =
            std::dynamic_pointer_cast<platform::ui::MessageComposeViewController>(controller))
        if (auto proxy = std::dynamic_pointer_cast<HRNMessageComposeDelegateProxy>(
                message->messageComposeDelegate()))
            proxy->stopProxying();
}

}  // namespace

// Passes everything while click protection is absent or off; otherwise the ad view must exist and
// have been touched. A refusal has a side effect: each refused call sends a spam report, so
// callers should not use this as a mere query.
bool HRNOpener::shouldPerformOpenAction() {
    if (!autoClickProtection_ || !autoClickProtection_->enabled()) return true;
    auto view = adView();
    if (view && view->touched()) return true;
    autoClickProtection_->reportSpamOpenActionWithAdDebugDialogStringNavigationURLString(
        view ? view->adDebugDialogString() : std::nullopt, navigationURL_);
    return false;
}

bool HRNOpener::shouldPerformOpenActionWithOrientations(uint64_t supportedOrientations) {
    auto view = adView();
    // Asked before the touch, so a missing view or unsupported orientations are refused without a
    // spam report. A true result also means that the ad view existed at that moment.
    if (!view || !hrn_supportsOrientations(*view, supportedOrientations)) return false;
    return shouldPerformOpenAction();
}

// The part shared by both kinds of opening: the slot counts the click and pings its click URLs.
// Callers use it once the opening is settled, since each call counts another click.
void HRNOpener::didOpen() {
    if (auto owner = slot()) {
        owner->adWasClicked();
        owner->pingClickURLs();
    }
}

void HRNOpener::didOpenInApp() {
    didOpen();
    // The delegate is told even when the slot is already gone.
    if (auto listener = delegate()) listener->didOpenInApplication();
}

void HRNOpener::didOpenExternalApp() {
    didOpen();
    if (auto listener = delegate()) listener->didLeaveApplication();
}

// Other applications.

std::optional<std::string> HRNOpener::confirmationMessageForURL(
    const platform::net::URL& url) const {
    const std::string& scheme = url.scheme();
    // A stored setting replaces the built-in pair altogether. With {"sms": "Send"} in it, an sms:
    // link asks for confirmation under the title "Send", while a tel: link finds no entry and
    // opens without a question. A setting that is not a dictionary turns confirmation off for all
    // schemes.
    if (auto stored = HRNSettingValue("clickthrough_confirm_schemes")) {
        const platform::Dictionary* table = stored->dictionary();
        if (!table) return std::nullopt;
        auto found = table->find(scheme);
        if (found == table->end() || !found->second.string()) return std::nullopt;
        return *found->second.string();
    }
    if (scheme == "tel") return "Call";
    if (scheme == "facetime") return "FaceTime";
    return std::nullopt;
}

void HRNOpener::confirmClickToURLMessage(const platform::net::URL& url, const std::string& title) {
    // The message is what follows the scheme and its colon: a tel: link shows the number.
    const std::string text = url.absoluteString();
    // For tel:12345 the scheme has 3 characters, so cut is 4 and the message is "12345". A link
    // with nothing after its colon gets an empty message, which is why the size is compared first.
    const size_t cut = url.scheme().size() + 1;
    auto alert = std::make_shared<platform::ui::AlertView>(
        "", text.size() > cut ? text.substr(cut) : std::string(), weak_from_this(), "Cancel",
        std::vector<std::string>{title});
    // Entered before the alert is shown, since the button callback gets only the alert and finds
    // the URL by its address. insert_or_assign also overwrites an entry left behind under an
    // address that has been reused.
    confirmationAlertURLs_.insert_or_assign(alert.get(), url);
    alert->show();
}

void HRNOpener::alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView,
                                              int64_t buttonIndex) {
    auto found = confirmationAlertURLs_.find(&alertView);
    if (found == confirmationAlertURLs_.end()) return;
    // Copied, because erasing the entry destroys the URL that found refers to.
    const platform::net::URL url = found->second;
    confirmationAlertURLs_.erase(found);
    // The entry is already erased here, so cancelling simply forgets the URL and the next request
    // asks again.
    if (buttonIndex != kFirstOtherButtonIndex) return;
    // The approval has to be stored before openApp runs again, or it would put up the same alert
    // once more. It is kept afterwards, so later requests for exactly this URL skip the question.
    allowedAppURLs_.insert(url.absoluteString());
    openApp(url);
}

// May run twice for one click: the first pass ends at the alert, and the second comes from the
// alert's button. Nothing is reported in the first pass, so the click is counted once. The touch
// check is made in both.
void HRNOpener::openApp(const std::optional<platform::net::URL>& url) {
    if (!url || !shouldPerformOpenAction()) return;
    if (auto title = confirmationMessageForURL(*url);
        title && !allowedAppURLs_.count(url->absoluteString())) {
        confirmClickToURLMessage(*url, *title);
        return;
    }
    // The click, the delegate and the slot are all served before the switch is attempted on a
    // later main-queue turn; the result of openURL only decides whether a line is logged.
    didOpenExternalApp();
    auto owner = slot();
    if (owner) owner->adWillLeaveApplication();
    didOpenAnotherApplication_ = true;
    if (owner) owner->willLeaveAppDueToClick();
    // The task captures the text alone, so it does not depend on the opener still being there.
    platform::Queue::main()->async([text = url->absoluteString()] {
        if (!platform::ui::openURL(text))
            HRNLogFormat("No application of this device opens %s.", text.c_str());
    });
}

// The in-app browser and web apps.

bool HRNOpener::presentInAppBrowser(const platform::net::URL& url, uint64_t supportedOrientations) {
    // Nothing is made or loaded for a browser that could not be shown.
    if (!HRNCanPresentFromViewController(viewController())) return false;
    auto browser = HRNBrowserViewController::create();
    browser->setSupportedInterfaceOrientations(supportedOrientations);
    browser->setSlot(slot_);
    browser->loadReferringURL(url, referringURL_);
    // Presenting may still be refused after the check above, so this result, not the earlier one,
    // tells the caller whether to count a click.
    return browser->presentFromViewController(viewController(), nullptr);
}

void HRNOpener::openBrowserToURLSupportedOrientations(const std::optional<platform::net::URL>& url,
                                                      uint64_t supportedOrientations) {
    if (!shouldPerformOpenActionWithOrientations(supportedOrientations)) return;
    if (!url || !canOpenContent(true)) return;
    // A browser that cannot be shown now opens nothing, and the page is told nothing.
    if (presentInAppBrowser(*url, supportedOrientations)) didOpenInApp();
}

// Clears the flag that the dismissal completion of openWebAppWithResizeProperties reads, so that a
// resized ad going away beneath a new overlay does not report the state "default". Without a
// resize presenter there is nothing to change.
void HRNOpener::disableAutoCollapseForResize() {
    auto controller = std::dynamic_pointer_cast<HRNViewController>(viewController());
    if (!controller) return;
    if (auto resize =
            std::dynamic_pointer_cast<HRNMRAIDResizeOverlayPresenter>(controller->presenter()))
        resize->setDismissToDefaultState(false);
}

void HRNOpener::configureOverlayOrientationsUsingCustomClose(HRNAdAppViewController& overlay,
                                                             uint64_t supportedOrientations,
                                                             bool useCustomClose) {
    overlay.setSupportedInterfaceOrientations(supportedOrientations);
    overlay.setSlot(slot_);
    overlay.setUseCustomClose(useCustomClose);
}

std::shared_ptr<HRNAdAppViewController> HRNOpener::overlayWithOrientationsUseCustomClose(
    uint64_t supportedOrientations,
    bool useCustomClose) {
    std::shared_ptr<HRNAdAppViewController> overlay = HRNSupplementalAdAppViewController::create();
    configureOverlayOrientationsUsingCustomClose(*overlay, supportedOrientations, useCustomClose);
    return overlay;
}

// The message travels from the slot to its ad and on to the ad's event handler; if one of them is
// missing, the error is dropped.
void HRNOpener::reportMRAIDError(const std::string& message, const std::string& action) {
    auto owner = slot();
    auto ad = owner ? owner->ad() : nullptr;
    if (auto handler = ad ? ad->MRAIDEventHandler() : nullptr)
        handler->handleErrorAction(message, action);
}

// MRAID expand and resize.

void HRNOpener::expandToWebAppWithSupportedOrientationsUsingCustomClose(
    uint64_t supportedOrientations,
    bool useCustomClose) {
    if (!shouldPerformOpenActionWithOrientations(supportedOrientations)) {
        reportMRAIDError(kExpandNotAllowed, "expand");
        return;
    }
    auto view = adView();
    if (!canOpenContent(view != nullptr)) return;
    auto from = viewController();
    std::shared_ptr<HRNMRAIDResizeOverlayPresenter> resize;
    // For an ad that is not in an HRNViewController the cast fails, resize stays null and the
    // expansion goes ahead.
    if (auto fullScreen = std::dynamic_pointer_cast<HRNViewController>(from)) {
        // Only a resized ad expands from a full-screen controller; an interstitial does not.
        resize = std::dynamic_pointer_cast<HRNMRAIDResizeOverlayPresenter>(fullScreen->presenter());
        if (!resize) return;
    }
    // Refused before the ad or a resize over which it would open is touched.
    if (!HRNCanPresentFromViewController(from)) {
        reportMRAIDError(presentationRefusedMessage("the expanded ad"), "expand");
        return;
    }
    // Must come before the presentation: if the resized ad is dismissed as part of it, its
    // completion would otherwise report "default" for an ad that is being expanded.
    if (resize) resize->setDismissToDefaultState(false);
    auto expanded = HRNExpandedAdAppViewController::create(view);
    configureOverlayOrientationsUsingCustomClose(*expanded, supportedOrientations, useCustomClose);
    // Both callbacks hold the view weakly, so a view destroyed while expanded gets no events and
    // is not kept alive by them.
    std::weak_ptr<HRNAdView> weakView = view;
    expanded->setDismissalCompletion([weakView] {
        if (auto shown = weakView.lock()) {
            shown->dispatchSDKEvent("collapsed", std::nullopt);
            shown->dispatchSDKEvent("onStateChanged", platform::Dictionary{{"state", "default"}});
        }
    });
    if (!expanded->presentFromViewController(from, [weakView] {
            if (auto shown = weakView.lock())
                shown->dispatchSDKEvent("onStateChanged",
                                        platform::Dictionary{{"state", "expanded"}});
        })) {
        // Never shown, it never collapses.
        expanded->setDismissalCompletion(nullptr);
        reportMRAIDError(presentationRefusedMessage("the expanded ad"), "expand");
        return;
    }
    // Sent once the presentation is accepted, whereas the "expanded" state comes from the
    // presentation's own completion. A refused presentation therefore sends neither.
    view->dispatchSDKEvent("expanding", std::nullopt);
    didOpenInApp();
}

void HRNOpener::openWebAppWithResizeProperties(
    const std::optional<HRNMRAIDResizeProperties>& properties) {
    // Checked before the properties, so an untouched ad gets the error about interaction even if
    // its values are incomplete as well.
    if (!shouldPerformOpenAction()) {
        reportMRAIDError(kResizeNotAllowed, "resize");
        return;
    }
    auto view = adView();
    if (!properties) {
        // A request without all six values is shown nowhere and never sized to nothing.
        reportMRAIDError(
            "Resize properties need width, height, offsetX, offsetY, "
            "customClosePosition and allowOffscreen.",
            "resize");
        return;
    }
    std::weak_ptr<HRNAdView> weakView = view;
    // Copied by value, because the report may run from a presentation's completion, after the
    // caller's properties are gone.
    const HRNMRAIDResizeProperties wanted = *properties;
    auto resizedReport = [weakView, wanted] {
        auto shown = weakView.lock();
        if (!shown) return;
        shown->dispatchSDKEvent("onStateChanged", platform::Dictionary{{"state", "resized"}});
        shown->dispatchSDKEvent(
            "onSizeChanged",
            platform::Dictionary{{"width", wanted.size.width}, {"height", wanted.size.height}});
    };
    if (!canOpenContent(view != nullptr)) return;
    auto from = viewController();
    // An ad that is already resized is changed in place: its presenter gets the new values, the
    // page hears of the new size at once, and the early return means that no second click is
    // counted. Another full-screen ad, such as an interstitial, is left as it is.
    if (auto fullScreen = std::dynamic_pointer_cast<HRNViewController>(from)) {
        auto resize =
            std::dynamic_pointer_cast<HRNMRAIDResizeOverlayPresenter>(fullScreen->presenter());
        if (!resize) return;
        resize->setResizeProperties(properties);
        resize->repositionContentIfNeeded();
        if (auto adApp = std::dynamic_pointer_cast<HRNAdAppViewController>(fullScreen))
            adApp->setCustomClosePosition(properties->customClosePosition);
        resizedReport();
        return;
    }
    auto resized = HRNExpandedAdAppViewController::create(view);
    configureOverlayOrientationsUsingCustomClose(*resized, 30, true);
    auto presenter = std::make_shared<HRNMRAIDResizeOverlayPresenter>(view->superview());
    auto owner = slot();
    auto ad = owner ? owner->ad() : nullptr;
    // The handler belongs to the ad, so it is set only while the slot still has one.
    if (ad) presenter->setMRAIDEventHandler(ad->MRAIDEventHandler());
    presenter->setResizeProperties(properties);
    resized->setPresenter(presenter);
    resized->setCustomClosePosition(properties->customClosePosition);
    std::weak_ptr<HRNMRAIDResizeOverlayPresenter> weakPresenter = presenter;
    resized->setDismissalCompletion([weakView, weakPresenter] {
        auto shown = weakView.lock();
        auto resize = weakPresenter.lock();
        // "default" is reported when the presenter is gone or its flag still stands. Expanding a
        // resized ad clears the flag first, so this completion then stays silent and the expansion
        // reports its own states.
        if (shown && (!resize || resize->dismissToDefaultState()))
            shown->dispatchSDKEvent("onStateChanged", platform::Dictionary{{"state", "default"}});
    });
    resized->presentFromViewController(from, resizedReport);
    didOpenInApp();
}

// Shared by the URL and the HTML variants, each of which leaves the other's argument empty. If
// both were given, the URL would win.
void HRNOpener::openWebAppOverlay(const std::optional<platform::net::URL>& url,
                                  const std::optional<std::string>& html,
                                  uint64_t supportedOrientations,
                                  bool useCustomClose) {
    if (!shouldPerformOpenActionWithOrientations(supportedOrientations)) {
        auto owner = slot();
        auto ad = owner ? owner->ad() : nullptr;
        if (auto handler = ad ? ad->MRAIDEventHandler() : nullptr)
            handler->handleErrorAction(kExpandNotAllowed, "expand");
        return;
    }
    if (!canOpenContent(url || html)) return;
    // Asked before the resize flag is changed or any content is loaded, so a refusal here leaves
    // the ad as it was.
    if (!HRNCanPresentFromViewController(viewController())) {
        reportMRAIDError(presentationRefusedMessage("the expanded ad"), "expand");
        return;
    }
    disableAutoCollapseForResize();
    auto overlay = overlayWithOrientationsUseCustomClose(supportedOrientations, useCustomClose);
    if (url)
        overlay->load(url);
    else
        overlay->loadHTMLBaseURL(html, std::nullopt);
    if (!overlay->presentFromViewController(viewController(), nullptr)) {
        reportMRAIDError(presentationRefusedMessage("the expanded ad"), "expand");
        return;
    }
    // Reached only after a successful presentation, so a refused overlay counts no click.
    didOpenInApp();
}

void HRNOpener::openWebAppSupportedOrientationsUsingCustomClose(
    const std::optional<platform::net::URL>& url,
    uint64_t supportedOrientations,
    bool useCustomClose) {
    openWebAppOverlay(url, std::nullopt, supportedOrientations, useCustomClose);
}

void HRNOpener::openWebAppWithHTMLSupportedOrientationsUsingCustomClose(
    const std::optional<std::string>& html,
    uint64_t supportedOrientations,
    bool useCustomClose) {
    openWebAppOverlay(std::nullopt, html, supportedOrientations, useCustomClose);
}

// The store's product sheet.

void HRNOpener::fetchInAppStoreForProductID(const std::string& productID) {
    // A product moves from the prefetching map to the cached one when its load succeeds, and a
    // request for a product in either map is ignored. After a failed load it is in neither, so it
    // can be fetched again.
    if (cachedStoreProductViewController_.count(productID) ||
        prefetchingStoreProductViewController_.count(productID))
        return;
    auto sheet = std::make_shared<platform::store::StoreProductViewController>();
    // Stored before the load starts: the completion captures only the product ID and finds the
    // sheet here, and this entry is also what keeps the sheet alive meanwhile.
    prefetchingStoreProductViewController_[productID] = sheet;
    std::weak_ptr<HRNOpener> weakSelf = weak_from_this();
    sheet->loadProductWithParameters(
        storeProductParameters(productID),
        [weakSelf, productID](bool loaded, const std::optional<platform::Error>&) {
            auto self = weakSelf.lock();
            if (!self) return;
            auto found = self->prefetchingStoreProductViewController_.find(productID);
            // Without an entry the answer has nothing to act on and is ignored.
            if (found == self->prefetchingStoreProductViewController_.end()) return;
            auto sheet = std::move(found->second);
            self->prefetchingStoreProductViewController_.erase(found);
            // A failed prefetch leaves no trace.
            if (loaded) self->cachedStoreProductViewController_[productID] = std::move(sheet);
        });
}

void HRNOpener::openInAppStoreWithProductIDFallbackURLShouldWaitForFetch(
    const std::string& productID,
    const std::optional<platform::net::URL>& fallbackURL,
    bool shouldWaitForFetch) {
    if (!shouldPerformOpenAction()) return;
    std::weak_ptr<HRNOpener> weakSelf = weak_from_this();
    // The click is counted from the presentation's completion rather than here, so a sheet that
    // never appears counts none.
    auto opened = [weakSelf] {
        if (auto self = weakSelf.lock()) self->didOpenInApp();
    };
    const auto from = viewController();

    if (auto cached = cachedStoreProductViewController_.find(productID);
        cached != cachedStoreProductViewController_.end()) {
        // A pointer of its own, so the sheet outlives the erasing of its cache entry below.
        auto sheet = cached->second;
        auto proxy = HRNOverlayProxy::overlayProxyForViewController(*sheet);
        // A cached sheet that was refused earlier may still have its proxy from that attempt, so
        // one is made only when the lookup finds none.
        if (!proxy) proxy = HRNOverlayProxy::create(sheet);
        proxy->setSlot(slot_);
        sheet->setDelegate(HRNSKStoreProductViewControllerDelegate::sharedInstance());
        // A sheet that cannot be shown now opens nothing and stays loaded for the next click.
        if (proxy->presentFromViewController(from, opened))
            cachedStoreProductViewController_.erase(productID);
        return;
    }

    // Nothing is cached, so a new sheet is loaded. With shouldWaitForFetch it is presented from
    // the load's completion; without it, it is presented right after the load starts, and the
    // completion has work to do only on failure.
    auto sheet = std::make_shared<platform::store::StoreProductViewController>();
    auto proxy = HRNOverlayProxy::create(sheet);
    proxy->setSlot(slot_);
    sheet->setDelegate(HRNSKStoreProductViewControllerDelegate::sharedInstance());
    // The load's completion keeps the sheet until the store answers.
    sheet->loadProductWithParameters(
        storeProductParameters(productID),
        [weakSelf, sheet, from, opened, fallbackURL, shouldWaitForFetch](
            bool loaded, const std::optional<platform::Error>&) {
            if (loaded) {
                // Without waiting, the sheet has been presented by the last line of this method,
                // so a successful load needs no second presentation.
                if (!shouldWaitForFetch) return;
                if (auto proxy = HRNOverlayProxy::overlayProxyForViewController(*sheet))
                    proxy->presentFromViewController(from, opened);
                return;
            }
            auto presenting = sheet->presentingViewController();
            // Only a sheet that its presenter still shows is closed in favour of the fallback. If
            // the user has already dismissed it, a late failure must not throw them into another
            // application.
            if (!presenting || presenting->presentedViewController() != sheet) return;
            if (auto storeDelegate = sheet->delegate())
                storeDelegate->productViewControllerDidFinish(*sheet);
            // The fallback takes the whole openApp route, with its touch check and, for some
            // schemes, a confirmation; a missing URL ends there.
            if (auto self = weakSelf.lock()) self->openApp(fallbackURL);
        });
    if (!shouldWaitForFetch) proxy->presentFromViewController(from, opened);
}

// A purchase offered by the ad.

void HRNOpener::openInAppPurchaseQuantityReportingURLStringFormats(
    const std::string& productID,
    int64_t quantity,
    const std::vector<std::string>& reportingURLStringFormats) {
    if (!shouldPerformOpenAction()) return;
    // The cast yields null when the ad is not shown by an HRNViewController, and the purchase is
    // then created with a null controller.
    auto purchase = HRNInAppPurchase::createWithViewController(
        std::dynamic_pointer_cast<HRNViewController>(viewController()));
    purchase->setProductID(productID);
    purchase->setQuantity(quantity);
    purchase->setReportingURLStringFormats(reportingURLStringFormats);
    if (std::shared_ptr<HRNSlot> adSlot = slot()) adSlot->didReceiveInAppPurchase(purchase);
    didOpenInApp();
}

// The composers.

void HRNOpener::openEmailComposer(const std::optional<platform::net::URL>& url) {
    // The url is dereferenced below without another check, which relies on canOpenContent refusing
    // when it is passed false.
    if (!shouldPerformOpenAction() || !canOpenContent(url.has_value()) ||
        !platform::ui::MailComposeViewController::canSendMail())
        return;
    auto composer = HRNMailComposerForURL(*url, weak_from_this());
    // Created here for its slot; the presenting step finds this proxy again through the composer.
    HRNOverlayProxy::create(composer)->setSlot(slot_);
    presentComposerController(composer);
}

void HRNOpener::openSmsComposer(const std::optional<platform::net::URL>& url) {
    // The same gate as for mail, with the device's ability to send text asked last.
    if (!shouldPerformOpenAction() || !canOpenContent(url.has_value()) ||
        !platform::ui::MessageComposeViewController::canSendText())
        return;
    auto composer = HRNMessageComposerForURL(*url, weak_from_this());
    HRNOverlayProxy::create(composer)->setSlot(slot_);
    presentComposerController(composer);
}

void HRNOpener::presentComposerController(
    std::shared_ptr<platform::ui::ViewController> controller) {
    presentComposerControllerAttempt(std::move(controller), 1);
}

void HRNOpener::presentComposerControllerAttempt(
    std::shared_ptr<platform::ui::ViewController> controller,
    int attempt) {
    if (!controller || !shouldPerformOpenAction()) return;
    auto from = viewController();
    auto fullScreen = std::dynamic_pointer_cast<HRNViewController>(from);
    // A loaded view that takes no touches is the sign of a running transition. Other controllers,
    // and views not loaded yet, go straight on to the presentation.
    if (fullScreen && fullScreen->isViewLoaded() &&
        !fullScreen->view()->isUserInteractionEnabled()) {
        // Attempts count from 1. With a limit of 3, attempts 1 and 2 would each schedule another,
        // and attempt 3 would give up here.
        if (attempt >= kComposerPresentationAttempts) {
            // The ad's screen never settled: give the composer up rather than wait forever.
            HRNLogFormat("Could not present %s: the ad's screen stayed in a transition.",
                         controller->className().c_str());
            stopComposerDelegateProxy(controller);
            return;
        }
        // A transition of the ad's own screen is running: present once it has settled.
        auto self = shared_from_this();
        // The task owns the opener and the composer, so both last through the delay; the attempt
        // limit keeps this from going on forever.
        platform::Queue::main()->after(
            kComposerPresentationRetryDelay, [self, controller, attempt] {
                self->presentComposerControllerAttempt(controller, attempt + 1);
            });
        return;
    }
    auto proxy = HRNOverlayProxy::overlayProxyForViewController(*controller);
    if (!proxy) {
        proxy = HRNOverlayProxy::create(controller);
        proxy->setSlot(slot_);
    }
    if (!proxy->presentFromViewController(from, nullptr)) {
        // Another screen is presented from there: the composer is not shown, nor counted.
        stopComposerDelegateProxy(controller);
        return;
    }
    // Linked to the opener and counted as a click only now, after the presentation was accepted.
    proxy->setOpener(shared_from_this());
    didOpenInApp();
}

// Closes a finished composer and then runs stopProxying, whichever way it was closed: after the
// overlay proxy or the presenter is done, or at once when nothing presents it. The composer must
// not be null. The work waits for a later main-queue turn, so the delegate callback that asked for
// it is not interrupted by the dismissal.
void HRNOpener::closeComposer(const std::shared_ptr<platform::ui::ViewController>& composer,
                              std::function<void()> stopProxying) {
    platform::Queue::main()->async([composer, stopProxying = std::move(stopProxying)] {
        if (auto proxy = HRNOverlayProxy::overlayProxyForViewController(*composer)) {
            proxy->relinquishScreenWithCompletion(stopProxying);
        } else if (auto presenting = composer->presentingViewController()) {
            presenting->dismissViewController(true, stopProxying);
        } else {
            stopProxying();
        }
    });
}

void HRNOpener::mailComposeControllerDidFinishWithResultError(
    platform::ui::MailComposeViewController& controller,
    platform::ui::MailComposeResult,
    const std::optional<platform::Error>&) {
    // The callback brings only a reference; this shared pointer keeps the composer alive until it
    // is closed. It requires the composer to be owned by a shared pointer already.
    auto composer = std::static_pointer_cast<platform::ui::MailComposeViewController>(
        controller.shared_from_this());
    closeComposer(composer, [composer] {
        // Looked up only after the closing, because the proxy has to stay attached until then.
        // Stopping it ends its ownership of itself and of the composer.
        if (auto proxy = std::dynamic_pointer_cast<HRNMailComposeDelegateProxy>(
                composer->mailComposeDelegate()))
            proxy->stopProxying();
    });
}

void HRNOpener::messageComposeViewControllerDidFinishWithResult(
    platform::ui::MessageComposeViewController& controller,
    platform::ui::MessageComposeResult) {
    // Result and composer are treated as for mail: the result is ignored, and the composer is held
    // until its screen is gone.
    auto composer = std::static_pointer_cast<platform::ui::MessageComposeViewController>(
        controller.shared_from_this());
    closeComposer(composer, [composer] {
        if (auto proxy = std::dynamic_pointer_cast<HRNMessageComposeDelegateProxy>(
                composer->messageComposeDelegate()))
            proxy->stopProxying();  // which also lets go of its composer
    });
}
