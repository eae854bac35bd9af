// The click-through of the facade: what a tap on an ad does. The ad is closed or paused as its
// kind requires, the click optionally waits for the application's confirmation (an age gate),
// is reported to the server ("/api/click"), and the user is sent on: to a deep link, to the
// store sheet of the advertised app, or through a URL opener that follows the link's redirects.
// A click that cannot be carried out reaches the delegate as a click error, on the main thread.

#include "platform/device/SystemVersion.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Description.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/URLOpening.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "puffin/core/PFDynamicallyLoadedDependencies.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFMoreApps.h"
#include "puffin/core/PFSmallStores.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/PFUtilities.h"
#include "puffin/core/Puffin.h"
#include "puffin/networking/PFHTTPAPIRequest.h"
#include "puffin/networking/PFHTTPRequestManager.h"
#include "puffin/views/PFDefaultViewController.h"
#include "puffin/views/PFLoadingView.h"
#include "puffin/views/PFMoreAppsViewController.h"

using platform::Dictionary;
using platform::Value;
using platform::store::StoreProductViewController;

namespace {

// The sheet class and its parameter key are looked up by name at run time, in storeSheetSupport();
// when either lookup fails, a click with a store id goes through the URL opener instead.
constexpr const char* kSheetClass = "SKStoreProductViewController";
constexpr const char* kItemIdentifierConstant = "SKStoreProductParameterITunesItemIdentifier";
constexpr const char* kStoreKit = "StoreKit";
// Seconds before the loading view's close button fades in, used when the ad's response has no
// "loading_view_timer".
constexpr double kDefaultLoadingViewTimer = 20.0;

bool isVideoImpressionType(int32_t type) {
    return type == PFImpression::RewardedVideo || type == PFImpression::VideoInterstitial;
}
// The kinds whose views wait for "resetClick" before they take another click.
bool isListType(int32_t type) {
    return type == PFImpression::MoreApps || type == PFImpression::InPlay;
}

// Returns a pointer into the dictionary, or nullptr for a missing key; it must not outlive the
// dictionary or a change to that entry.
const Value* contextEntry(const Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

// An app's store id as text: the server sends a number or a text.
std::optional<std::string> storeId(const Dictionary& dictionary) {
    // A number such as 12345 comes back as the text "12345", the form the sheet's parameters and
    // the tracking use. A value that is neither text nor number counts as no id.
    const Value* value = contextEntry(dictionary, "itunes_id");
    if (!value) return std::nullopt;
    if (const std::string* text = value->string()) return *text;
    if (value->isNumber()) return std::to_string(value->asInteger());
    return std::nullopt;
}

// Sent when the click of a list kind moves on (deep link, store sheet, URL opener) or fails. A new
// way out of the click has to send it too, or the view goes on waiting.
void postResetClick() {
    platform::NotificationCenter::defaultCenter().post("resetClick");
}

// The store sheet's class and the key of its item-identifier parameter, when the device has
// a store.
struct StoreSheetSupport {
    std::optional<platform::runtime::Class> sheetClass;
    std::optional<std::string> itemIdentifierKey;
    // One half without the other is useless: the sheet cannot be told which app to load without
    // the key, so both must be present.
    explicit operator bool() const { return sheetClass && itemIdentifierKey; }
};

StoreSheetSupport storeSheetSupport() {
    return {PFDynamicallyLoadedDependencies::loadClassWithFramework(kSheetClass, kStoreKit),
            PFDynamicallyLoadedDependencies::loadStringConstantWithFramework(
                kItemIdentifierConstant, kStoreKit)};
}

// On the main thread the block runs at once and has finished when this returns; from another
// thread it is only queued, so callers must not count on its effects afterwards.
void onMainThread(std::function<void()> block) {
    if (platform::Queue::main()->isCurrent())
        block();
    else
        platform::Queue::main()->async(std::move(block));
}

}  // namespace

// ---- the tap

void Puffin::impressionClickTriggeredForURLMoreDataDeepLinkActiveWithClickCoordinates(
    const std::shared_ptr<PFImpression>& impression,
    const std::optional<std::string>& url,
    const Dictionary& moreData,
    bool deepLinkActive,
    const std::optional<Value>& clickCoordinates) {
    const int32_t type = impression->type();
    const std::string where = impression->location().value_or("");
    auto controller = PFDefaultViewController::shared();
    {
        // Only the tapped ad itself is forgotten, and only for the two kinds named here. A video
        // stays recorded as visible, because finishStoreSheet() looks it up there to resume it.
        std::lock_guard guard(lock_);
        if (visibleImpression_ == impression &&
            (type == PFImpression::Interstitial || type == PFImpression::InPlay))
            visibleImpression_.reset();
    }
    // Used for the pausing below only; the next stage asks the same question again to decide
    // whether the click waits.
    const bool pausing = shouldPauseClickForConfirmation();
    const std::string framework = frameworkName();
    // Takes the ad off the screen while the application shows its confirmation. The flag is what
    // tells the confirmation callback to show the ad again, so hiding and setting it belong
    // together.
    auto hideForAgeGate = [&] {
        {
            std::lock_guard guard(mutex_);
            hideImpressionForAgeGate_ = true;
        }
        controller->pauseImpression(impression);
        controller->hideImpression(impression);
    };
    switch (type) {
        case PFImpression::Interstitial:
            // An interstitial is closed by its tap, but only one that is fully displayed is
            // dismissed here; the two events below go out in either case.
            if (impression->state() == PFImpression::Displayed)
                controller->dismissInterstitialDidClose(impression, true);
            // Both events are queued on the main queue, so the delegate hears of the click before
            // the dismissal.
            didClickInterstitial(where);
            didDismissInterstitial(where);
            break;
        case PFImpression::MoreApps:
            didClickMoreApps(where);
            if (pausing && (framework == "Unity" || framework == "AIR" || framework == "Cocos2dx"))
                hideForAgeGate();
            break;
        // A video interstitial reports its click and then shares the pausing of the rewarded
        // video.
        case PFImpression::VideoInterstitial:
            didClickInterstitial(where);
            [[fallthrough]];
        case PFImpression::RewardedVideo:
            // With a confirmation pending, a displayed video is hidden as well as paused under
            // "Unity" or "AIR". Under "Cocos2dx" it is only paused, although More Apps above is
            // hidden there too.
            if (pausing && (framework == "Unity" || framework == "AIR")) {
                if (impression->state() == PFImpression::Displayed) hideForAgeGate();
            } else if (impression->state() == PFImpression::Displayed) {
                controller->pauseImpression(impression);
            }
            break;
        default:
            break;
    }
    // A second tap while a video's click is still handled is ignored.
    if (clickHandlingInProgress() && visibleImpression()) return;
    // Set for videos only. The ends of the click clear it: a link opened, an error, a refused
    // confirmation or a finished store sheet. A new exit must clear it as well, or later taps are
    // ignored while an ad is visible.
    if (isVideoImpressionType(type)) setClickHandlingInProgress(true);

    // Stays empty for a deep link, which never uses the sheet. The two interstitial kinds find the
    // app's id in the ad's own response; the others take it from the data that came with the tap.
    std::optional<std::string> iTunesId;
    if (!deepLinkActive)
        iTunesId = type == PFImpression::Interstitial || type == PFImpression::VideoInterstitial
                       ? storeId(impression->responseContext())
                       : storeId(moreData);
    clickResponseReceivedFromImpressionForwardToURLITunesIDDeepLinkActiveMoreDataWithClickCoordinates(
        impression, url, iTunesId, deepLinkActive, moreData, clickCoordinates);
}

// ---- confirmation

void Puffin::
    clickResponseReceivedFromImpressionForwardToURLITunesIDDeepLinkActiveMoreDataWithClickCoordinates(
        const std::shared_ptr<PFImpression>& impression,
        const std::optional<std::string>& url,
        const std::optional<std::string>& iTunesId,
        bool deepLinkActive,
        const Dictionary& moreData,
        const std::optional<Value>& clickCoordinates) {
    // Without a confirmation the click goes straight on, within the same call.
    if (!shouldPauseClickForConfirmation()) {
        clickResponseReceivedApprovedFromImpressionForwardToURLITunesIDDeepLinkActiveMoreDataWithClickCoordinates(
            impression, url, iTunesId, deepLinkActive, moreData, clickCoordinates);
        return;
    }
    // The facade stores this callback, so the callback holds the facade weakly to avoid a cycle.
    // The impression and the arguments are captured by value because the answer may come long
    // after this call has returned.
    std::weak_ptr<Puffin> weak = shared_from_this();
    auto confirmation = [weak, impression, url, iTunesId, deepLinkActive, moreData,
                         clickCoordinates](bool passed) {
        auto self = weak.lock();
        if (!self) return;
        auto controller = PFDefaultViewController::shared();
        // The swap reads and clears the flag in one step under the lock, so a later click does not
        // show an ad that it never hid.
        bool hidden = false;
        {
            std::lock_guard guard(self->mutex_);
            std::swap(hidden, self->hideImpressionForAgeGate_);
        }
        // The ad comes back whatever the answer was, before the click continues or fails.
        if (hidden) controller->showImpression(impression);
        // A refusal ends the click here, before the approved stage, so "/api/click" receives no
        // report for it.
        if (!passed) {
            const int32_t type = impression->type();
            if (isVideoImpressionType(type)) {
                controller->resumeImpression(impression);
                self->setClickHandlingInProgress(false);
            }
            if (isListType(type)) postResetClick();
            self->handlePuffinClickErrorLocationWithError(impression, impression->location(),
                                                          PFClickErrorAgeGateFailed);
            return;
        }
        self->clickResponseReceivedApprovedFromImpressionForwardToURLITunesIDDeepLinkActiveMoreDataWithClickCoordinates(
            impression, url, iTunesId, deepLinkActive, moreData, clickCoordinates);
    };
    {
        // Stored before the delegate is told, since the delegate is called directly and may answer
        // through didPassAgeGateInstance() within that very call. Only one confirmation is kept: a
        // newer click replaces one still waiting.
        std::lock_guard guard(lock_);
        currentConfirmation_ = std::move(confirmation);
    }
    didPauseClickForConfirmation();
}

// Takes the waiting callback out under the lock, so each is answered at most once and an answer
// with nothing waiting does nothing. It runs after the lock is released, because it can call the
// delegate and set off work that takes the same lock.
void Puffin::didPassAgeGateInstance(bool passed) {
    std::function<void(bool)> confirmation;
    {
        std::lock_guard guard(lock_);
        confirmation = std::move(currentConfirmation_);
        currentConfirmation_ = nullptr;
    }
    if (confirmation) confirmation(passed);
}

// ---- the approved click

void Puffin::
    clickResponseReceivedApprovedFromImpressionForwardToURLITunesIDDeepLinkActiveMoreDataWithClickCoordinates(
        const std::shared_ptr<PFImpression>& impression,
        const std::optional<std::string>& url,
        const std::optional<std::string>& iTunesId,
        bool deepLinkActive,
        const Dictionary& moreData,
        const std::optional<Value>& clickCoordinates) {
    const int32_t type = impression->type();
    const Dictionary& context = impression->responseContext();
    // Looked up before the report is built, because the report states whether the store could be
    // used.
    const StoreSheetSupport store = storeSheetSupport();

    // The click report: fire and forget, retried by its rule. A later key replaces an earlier.
    auto request = PFHTTPAPIRequest::create("/api/click");
    request->shouldRetry = true;
    // The argument is the inverse of the deep link flag: a click that opens a deep link sends
    // false.
    request->appendBodyArgumentKeyValue("retarget_reinstall", Value(!deepLinkActive));
    for (const char* key : {"to", "cgn", "creative", "ad_id"})
        if (const Value* value = contextEntry(context, key))
            request->appendBodyArgumentKeyValue(key, *value);
    // "cgn" and "creative" are in both lists, so the tap's own data wins: with creative "a" in the
    // response and "b" in moreData, "b" is sent. "to" and "ad_id" come from the response alone.
    for (const char* key : {"cgn", "creative", "type", "more_type"})
        if (const Value* value = contextEntry(moreData, key))
            request->appendBodyArgumentKeyValue(key, *value);
    if (clickCoordinates)
        request->appendBodyArgumentKeyValue("click_coordinates", *clickCoordinates);
    if (auto location = impression->location())
        request->appendBodyArgumentKeyValue("location", Value(*location));
    if (const Value* metadata = contextEntry(moreData, "metadata"))
        request->appendBodyArgumentKeyValue("metadata", *metadata);
    // Either source of an id will do here, unlike the single one chosen for iTunesId. A deep link
    // click whose data has an id therefore reports true on a device with the store, though no
    // sheet opens.
    const bool anyStoreId = storeId(context) || storeId(moreData);
    request->appendBodyArgumentKeyValue("in_app_store", Value(anyStoreId && bool(store)));
    if (isVideoImpressionType(type)) {
        // The times are left out when the ad's view is not a playback view, or when there is no
        // view.
        if (auto playback = std::dynamic_pointer_cast<PFInterstitialPlayback>(impression->view())) {
            request->appendBodyArgumentKeyValue("total_time",
                                                Value(playback->currentItemPlayableDuration()));
            request->appendBodyArgumentKeyValue("playback_time",
                                                Value(playback->currentItemPlayTime()));
        }
    }
    PFHTTPRequestManager::shared()->addRequestSuccessFailureSendNow(request, nullptr, nullptr,
                                                                    true);

    auto controller = PFDefaultViewController::shared();
    // Shown before the route is chosen, so each route has to take it down: the deep link below,
    // the sheet's load answer, the opener's callbacks or the error handler.
    if (impression->showLoading())
        controller->displayLoadingViewInViewController(impression->presentingViewController());

    // A deep link into an app: opened at once; one the device cannot open is a failed click.
    if (deepLinkActive) {
        // The checks run left to right: a missing link is never dereferenced, and the link is
        // opened only after the device says it can be.
        if (!url || !platform::ui::canOpenURL(*url) || !platform::ui::openURL(*url)) {
            handlePuffinClickErrorLocationWithError(impression, impression->location(),
                                                    PFClickErrorCannotOpen);
            return;
        }
        // The application is already being left for the link; the ad is put back in order for the
        // user's return.
        if (isVideoImpressionType(type)) controller->resumeImpression(impression);
        if (isListType(type)) postResetClick();
        setClickHandlingInProgress(false);
        controller->dismissLoadingView();
        return;
    }

    // The sheet needs both an id and a store. With the id "12345" but no sheet class, the click
    // still goes on, through the URL.
    if (!iTunesId || !store) {
        clickResponseToURLImpression(url, impression);
        return;
    }

    // The store sheet of the advertised app.
    auto timer = startLoadingViewTimer(impression);
    // The instance is made from the class found at run time; when that yields no usable sheet, one
    // is constructed directly.
    auto made = platform::runtime::createInstance(store.sheetClass->name);
    auto sheet = std::dynamic_pointer_cast<StoreProductViewController>(made);
    if (!sheet) sheet = std::make_shared<StoreProductViewController>();
    sheet->setDelegate(std::static_pointer_cast<Puffin>(shared_from_this()));
    {
        // This field holds the sheet while its product loads, as the load callback has only a weak
        // reference. The id is kept for finishStoreSheet(), which tracks it once the sheet is
        // gone.
        std::lock_guard guard(mutex_);
        currentiTunesId_ = iTunesId;
        storeProductViewController_ = sheet;
    }
    installStoreSheetAnswers();
    // Not animated unless the response asks for it; finishStoreSheet() reads the same key for the
    // dismissal.
    const bool animated = contextEntry(context, "enable_appsheet_animation") &&
                          contextEntry(context, "enable_appsheet_animation")->asBool();
    std::shared_ptr<platform::ui::ViewController> presenter;
    // The More Apps list presents the sheet from its own controller, other kinds from the
    // controller shown over the application's. The result may be null, and presentStoreSheet()
    // then supplies a controller.
    if (auto presenting = impression->presentingViewController())
        presenter =
            impression->type() == PFImpression::MoreApps
                ? std::shared_ptr<platform::ui::ViewController>(PFMoreApps::shared()->moreAppsVC())
                : presenting->presentedViewController();
    Dictionary parameters{{*store.itemIdentifierKey, *iTunesId}};
    if (const Value* token = contextEntry(context, "affiliateToken")) parameters["at"] = *token;
    // Turned into text now, so that the callback can log the parameters of a failed load without
    // keeping the dictionary.
    const std::string described = platform::describe(Value(parameters));
    PFLogInfo("Trying storeKit: %s", described.c_str());

    std::weak_ptr<Puffin> weak = shared_from_this();
    // The facade keeps the sheet; one dropped before its product came (the click was given up
    // through the loading view) is never shown.
    std::weak_ptr<StoreProductViewController> weakSheet = sheet;
    const std::string id = *iTunesId;
    sheet->loadProductWithParameters(
        parameters, [weak, impression, weakSheet, presenter, animated, id, timer, described](
                        bool loaded, const std::optional<platform::Error>& error) {
            // The sheet and every delegate call of the click stay on the main thread.
            onMainThread([weak, impression, weakSheet, presenter, animated, id, timer, described,
                          loaded, error] {
                auto self = weak.lock();
                auto sheet = weakSheet.lock();
                if (!self || !sheet) return;
                PFDefaultViewController::shared()->dismissLoadingView();
                if (!loaded) {
                    // There is no timer when no loading view was up as the load began.
                    if (timer) timer->invalidate();
                    const std::string reason =
                        error ? error->localizedDescription() : std::string("(null)");
                    PFLogWarn("WARNING: store product view controller error for parameters=%s. %s",
                              described.c_str(), reason.c_str());
                    self->handlePuffinClickErrorLocationWithError(
                        impression, impression->location(), PFClickErrorAppSheetFailed);
                    return;
                }
                // Reached only with the facade and the sheet both held by strong references, on
                // the main thread.
                self->presentStoreSheet(impression, sheet, presenter, animated, id);
            });
        });
}

// Every store sheet of the process, this one and those of others, takes the facade's rotation
// answers (the status-bar one from system 7.0 on): a portrait-only game keeps the sheet upright.
void Puffin::installStoreSheetAnswers() {
    // Starts from the answers in force and replaces only those set below, so any others are kept.
    StoreProductViewController::ClassAnswers answers = StoreProductViewController::classAnswers();
    // On a system such as 6.1 the status-bar answer is left as it was.
    if (PFCompareVersions(platform::device::systemVersion(), "7.0") >= 0)
        answers.prefersStatusBarHidden = [] {
            auto facade = sharedPuffin();
            return facade ? facade->customPrefersStatusBarHidden() : true;
        };
    // The answers are set for the class and may outlive the facade, so each one looks the facade
    // up when asked and falls back to a fixed value when there is none.
    answers.supportedInterfaceOrientations = [] {
        auto facade = sharedPuffin();
        return facade ? facade->customSupportedInterfaceOrientations() : uint64_t{30};
    };
    answers.shouldAutorotate = [] {
        auto facade = sharedPuffin();
        return facade ? facade->customShouldAutorotate() : true;
    };
    StoreProductViewController::setClassAnswers(std::move(answers));
}

void Puffin::presentStoreSheet(const std::shared_ptr<PFImpression>& impression,
                               const std::shared_ptr<StoreProductViewController>& sheet,
                               std::shared_ptr<platform::ui::ViewController> presenter,
                               bool animated,
                               const std::string& iTunesId) {
    // The list may take clicks again as soon as its sheet is about to appear.
    if (isListType(impression->type())) postResetClick();
    if (!presenter) {
        // No controller of the application to present from: an empty one in the SDK's window.
        auto blank = std::make_shared<platform::ui::ViewController>();
        // The empty controller's view has to be in a window before it can present. The controller
        // is kept in blankVC_ so that finishStoreSheet() can remove that view again.
        if (auto target = window()) target->addSubview(blank->view());
        {
            std::lock_guard guard(mutex_);
            blankVC_ = blank;
        }
        presenter = blank;
    }
    std::weak_ptr<Puffin> weak = shared_from_this();
    // Runs once the sheet is up, so the sheet counts as visible and is tracked only after it has
    // really been presented.
    presenter->presentViewController(sheet, animated, [weak, iTunesId] {
        auto self = weak.lock();
        if (!self) return;
        self->setAppSheetVisible(true);
        PFTrack::trackAppSheetEventWithiTunesId("open", iTunesId);
    });
}

// ---- through the URL opener

void Puffin::clickResponseToURLImpression(const std::optional<std::string>& url,
                                          const std::shared_ptr<PFImpression>& impression) {
    const int32_t type = impression->type();
    auto controller = PFDefaultViewController::shared();
    // The video stands still while the opener works on the link; it is resumed at once if the
    // opener refuses to start.
    if (isVideoImpressionType(type)) controller->pauseImpression(impression);
    if (isListType(type)) postResetClick();
    auto opener = PFURLOpener::openerWithDelegate(
        std::static_pointer_cast<PFUrlOpenerDelegate>(shared_from_this()));
    // The opener's callbacks receive only the opener, so the ad travels with it; urlFailedToOpen()
    // needs it to report the error. Both callbacks clear it, which releases the ad.
    opener->setAssociatedObject(impression);
    if (!opener->open(url)) {
        PFLogWarn("clickResponseToURL failed");
        if (isVideoImpressionType(type)) controller->resumeImpression(impression);
    }
}

// The link's final target is about to open, so the click counts as done: taps are accepted again
// and the loading view goes.
void Puffin::urlWillOpen(PFURLOpener& opener) {
    setClickHandlingInProgress(false);
    opener.setAssociatedObject(nullptr);
    PFDefaultViewController::shared()->dismissLoadingView();
}

void Puffin::urlFailedToOpen(PFURLOpener& opener) {
    setClickHandlingInProgress(false);
    // Read before the association is cleared below. The cast is unchecked, so nothing but an
    // impression may be attached to an opener that has this delegate.
    auto impression = std::static_pointer_cast<PFImpression>(opener.associatedObject());
    if (impression)
        handlePuffinClickErrorLocationWithError(impression, impression->location(),
                                                PFClickErrorCannotOpen);
    opener.setAssociatedObject(nullptr);
    // Needed for an opener without an impression, where the error handler above did not run.
    PFDefaultViewController::shared()->dismissLoadingView();
}

// ---- failures

void Puffin::handlePuffinClickErrorLocationWithError(
    const std::shared_ptr<PFImpression>& impression,
    const std::optional<std::string>& location,
    uint64_t code) {
    // Repeats the call on the main queue with a strong reference, so the facade lives until the
    // error is delivered. The rest relies on this, because didFailToRecordClickWithError() calls
    // the delegate on the current thread.
    if (!platform::Queue::main()->isCurrent()) {
        auto self = shared_from_this();
        platform::Queue::main()->async([self, impression, location, code] {
            self->handlePuffinClickErrorLocationWithError(impression, location, code);
        });
        return;
    }
    auto controller = PFDefaultViewController::shared();
    // Loading view, busy flag and video are all put back before the delegate is called, so a
    // delegate that reacts at once finds the click finished.
    controller->dismissLoadingView();
    setClickHandlingInProgress(false);
    const int32_t type = impression->type();
    if (isVideoImpressionType(type)) controller->resumeImpression(impression);
    // A missing location reaches the delegate as an empty text, while the tracking below receives
    // it as missing.
    didFailToRecordClickWithError(location.value_or(""), code);
    if (isListType(type)) postResetClick();
    PFTrack::trackClickErrorWithLocationWithErrorId(impressionTypeToString(type), location,
                                                    static_cast<unsigned>(code));
}

// ---- the loading view's close button

std::shared_ptr<platform::Timer> Puffin::startLoadingViewTimer(
    const std::shared_ptr<PFImpression>& impression) {
    // The timer serves only to reveal the loading view's close button, so without that view there
    // is nothing to time.
    if (!PFDefaultViewController::shared()->loadingView()) return nullptr;
    double seconds = kDefaultLoadingViewTimer;
    // A "loading_view_timer" of 5 reveals the button after five seconds; without the entry it
    // takes 20.
    if (const Value* value = contextEntry(impression->responseContext(), "loading_view_timer"))
        seconds = value->asReal(kDefaultLoadingViewTimer);
    std::weak_ptr<Puffin> weak = shared_from_this();
    return platform::Timer::scheduled(seconds, false, [weak](platform::Timer& timer) {
        if (auto self = weak.lock()) self->loadingViewTimerFinished(timer);
    });
}

void Puffin::loadingViewTimerFinished(platform::Timer& timer) {
    timer.invalidate();
    // Fetched anew, because the loading view may have been dismissed or replaced since the timer
    // was started.
    auto loading = PFDefaultViewController::shared()->loadingView();
    if (!loading || !loading->closeButton) return;
    auto button = loading->closeButton;
    // The button takes touches only when the half-second fade has ended, not while it is still
    // appearing. Both blocks hold the button, so it survives a dismissal in between.
    platform::ui::View::animate(
        0.5, [button] { button->setAlpha(1.0); },
        [button](bool) { button->setUserInteractionEnabled(true); });
}

// ---- the store sheet's end

void Puffin::productViewControllerDidFinish(StoreProductViewController& sheet) {
    // The sheet's own callback: the sheet that ended is passed on as a shared pointer, which keeps
    // it alive through its dismissal.
    finishStoreSheet(
        std::static_pointer_cast<StoreProductViewController>(sheet.shared_from_this()));
}

void Puffin::productViewControllerFinished() {
    // The end as requested from the facade's side; the stored sheet may be null, which
    // finishStoreSheet() allows for.
    finishStoreSheet(storeProductViewController());
}

void Puffin::finishStoreSheet(std::shared_ptr<StoreProductViewController> sheet) {
    {
        // Dropping the stored sheet also cancels a load still under way, provided nothing else
        // holds the sheet. The parameter is a copy, so the sheet lasts for the dismissal below.
        std::lock_guard guard(mutex_);
        storeProductViewController_.reset();
    }
    setClickHandlingInProgress(false);
    // Only a video that is still recorded as visible is resumed; an interstitial was forgotten
    // when it was tapped.
    auto visible = visibleImpression();
    if (visible && isVideoImpressionType(visible->type()))
        PFDefaultViewController::shared()->resumeImpression(visible);
    const Value* animation =
        visible ? contextEntry(visible->responseContext(), "enable_appsheet_animation") : nullptr;
    const bool animated = animation && animation->asBool();
    // Without a sheet the click is still closed and the video resumed, but the delegate is not
    // told of a completed store flow.
    if (!sheet) return;
    std::weak_ptr<Puffin> weak = shared_from_this();
    // The clean-up waits until the sheet has left the screen, since the empty controller that may
    // be presenting it must stay in place until then.
    sheet->dismissViewController(animated, [weak] {
        auto self = weak.lock();
        if (!self) return;
        PFTrack::trackAppSheetEventWithiTunesId("open", self->currentiTunesId());
        self->didCompleteAppStoreSheetFlow();
        std::shared_ptr<platform::ui::ViewController> blank;
        {
            // The controller is taken out under the lock and its view removed outside it, so no
            // view code runs with the lock held.
            std::lock_guard guard(self->mutex_);
            blank = std::move(self->blankVC_);
            self->blankVC_.reset();
        }
        // Asking an unloaded controller for its view would create one just to remove it.
        if (blank && blank->isViewLoaded()) blank->view()->removeFromSuperview();
        self->setAppSheetVisible(false);
    });
}

std::shared_ptr<StoreProductViewController> Puffin::storeProductViewController() const {
    // Returns a shared pointer copied under the lock, so the caller's sheet stays valid even if
    // the field is cleared meanwhile.
    std::lock_guard guard(mutex_);
    return storeProductViewController_;
}

std::shared_ptr<platform::ui::ViewController> Puffin::blankVC() const {
    std::lock_guard guard(mutex_);
    return blankVC_;
}

std::optional<std::string> Puffin::currentiTunesId() const {
    // The id outlasts its sheet: finishing the sheet does not clear it, and the next store click
    // overwrites it.
    std::lock_guard guard(mutex_);
    return currentiTunesId_;
}
