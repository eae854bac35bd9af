// The opener's MRAID actions that reach the device: pictures stored in the photo album and
// events added to the calendar.

#include "ads/foundation/HRNLogger.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/presentation/HRNOverlayProxy.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Queue.h"

namespace {

constexpr const char* kStorePictureNotAllowed =
    "Saving pictures is not allowed until the user interacts with the ad.";
constexpr const char* kCalendarNotAllowed =
    "Creating calendar events is not allowed until the user interacts with the ad.";

}  // namespace

// Reached at once when calendar access is already authorized, or from a main-queue task after the
// user grants it. The editor is remembered and the click reported only after a successful
// presentation, so closeCalendarScreens never looks for an editor that was refused.
void HRNOpener::presentCalendarEditor(
    const std::shared_ptr<platform::ui::EventEditViewController>& editor) {
    auto proxy = HRNOverlayProxy::overlayProxyForViewController(*editor);
    // An editor that cannot be shown now opens nothing, and the page is told nothing.
    if (proxy && proxy->presentFromViewController(viewController(), nullptr)) {
        calendarEditor_ = editor;
        didOpenInApp();
    }
}

// Withdraws what the calendar action still has outstanding: first a request for access that has no
// answer yet, then an editor on the screen. Calling it with neither does nothing.
void HRNOpener::closeCalendarScreens() {
    // The member is emptied before the cancel, so a second call finds no request to cancel.
    if (auto store = std::move(calendarAccessRequest_)) {
        calendarAccessRequest_.reset();
        store->cancelAccessRequest();
    }
    auto editor = calendarEditor_.lock();
    calendarEditor_.reset();
    // calendarEditor_ is weak, so the editor may be gone already; one that is no longer presented
    // needs no closing.
    if (!editor || !editor->presentingViewController()) return;
    if (auto proxy = HRNOverlayProxy::overlayProxyForViewController(*editor))
        proxy->relinquishScreenWithCompletion(nullptr);
    else
        editor->presentingViewController()->dismissViewController(false, nullptr);
}

void HRNOpener::openPromptToStorePictureAtURL(const std::optional<platform::net::URL>& url) {
    // Saving always needs a real touch, whatever the click protection says.
    auto view = adView();
    if (!view || !view->touched()) {
        reportMRAIDError(kStorePictureNotAllowed, "storePicture");
        return;
    }
    const std::string key = url ? url->absoluteString() : std::string();
    // One download for each address: a repeated request is dropped without an error while the
    // first is still pending.
    if (url && pendingPictureDownloads_.count(key)) return;
    auto picture = HRNMRAIDPicture::create(url);
    picture->setDelegate(weak_from_this());
    // Entered before the storing starts, so a callback made from inside storeInPhotoAlbum already
    // finds the entry to erase. A picture without a URL has no key and is not entered.
    if (url) pendingPictureDownloads_[key] = picture;
    picture->storeInPhotoAlbum();
}

void HRNOpener::MRAIDPictureDidStorePictureWithURL(HRNMRAIDPicture&,
                                                   const std::optional<platform::net::URL>& url) {
    // With the entry gone, the same address can be stored again.
    if (url) pendingPictureDownloads_.erase(url->absoluteString());
}

void HRNOpener::MRAIDPictureFailedToStorePictureWithURLMessage(
    HRNMRAIDPicture&,
    const std::optional<platform::net::URL>& url,
    const std::string& message) {
    // A failure frees the address just as a success does, so the page may try again.
    if (url) pendingPictureDownloads_.erase(url->absoluteString());
    reportMRAIDError(message, "storePicture");
}

void HRNOpener::openCalendarWithDictionary(const std::map<std::string, std::string>& dictionary) {
    auto editor = std::make_shared<platform::ui::EventEditViewController>();
    auto store = std::make_shared<platform::ui::EventStore>();
    const HRNMRAIDCalendarProperties properties(dictionary);
    if (!shouldPerformOpenAction()) {
        reportMRAIDError(kCalendarNotAllowed, "createCalendarEvent");
        return;
    }
    platform::ui::CalendarEvent event;
    // The title is the event's "description" and the notes its "summary".
    event.title = properties.eventDescription.value_or("");
    event.notes = properties.summary.value_or("");
    event.location = properties.location.value_or("");
    event.startDate = properties.startTime;
    event.endDate = properties.endTime;

    // The proxy is not passed on: presentCalendarEditor finds it again through the editor, and
    // shows nothing if there is none.
    auto proxy = HRNOverlayProxy::create(editor);
    proxy->setSlot(slot_);
    proxy->setOpener(shared_from_this());
    editor->setEditViewDelegate(weak_from_this());
    editor->setEventStore(store);
    editor->setEvent(std::move(event));

    // Held weakly, so a late refusal neither keeps the ad view alive nor reaches one that is gone.
    std::weak_ptr<HRNAdView> weakView = adView();
    // On the main thread, where the ad view lives and goes.
    auto canceled = [weakView] {
        platform::Queue::main()->async([weakView] {
            if (auto view = weakView.lock())
                view->postJSNotification("onCalendarEventCanceled", std::nullopt);
        });
    };
    switch (platform::ui::EventStore::authorizationStatus()) {
        case platform::ui::CalendarAuthorizationStatus::NotDetermined: {
            std::weak_ptr<HRNOpener> weakSelf = weak_from_this();
            // Only one access request is kept; an older one is cancelled before the new store
            // takes its place.
            if (calendarAccessRequest_) calendarAccessRequest_->cancelAccessRequest();
            calendarAccessRequest_ = store;
            // The answer may come on any thread; the editor is shown from the main one.
            store->requestAccessToEvents([weakSelf, editor, store, canceled](bool granted) {
                platform::Queue::main()->async([weakSelf, store] {
                    auto self = weakSelf.lock();
                    // The comparison matters when a second request has replaced this one: the late
                    // answer to the first must not clear the second.
                    if (self && self->calendarAccessRequest_ == store)
                        self->calendarAccessRequest_.reset();
                });
                if (!granted) {
                    canceled();
                    return;
                }
                store->reset();
                // The task holds the editor strongly, as nothing else remembers it before it is
                // presented, but the opener weakly, so an opener that has gone shows no editor.
                platform::Queue::main()->async([weakSelf, editor] {
                    if (auto self = weakSelf.lock()) self->presentCalendarEditor(editor);
                });
            });
            break;
        }
        case platform::ui::CalendarAuthorizationStatus::Authorized:
            presentCalendarEditor(editor);
            break;
        // Every other status is told to the page as a cancelled event, without asking the user.
        default:
            canceled();
            break;
    }
}

// The action is ignored: whatever the user chose, the editor is only closed, through its overlay
// proxy when it has one and otherwise through its presenter.
void HRNOpener::eventEditViewControllerDidCompleteWithAction(
    platform::ui::EventEditViewController& editor,
    platform::ui::EventEditViewAction) {
    if (auto proxy = HRNOverlayProxy::overlayProxyForViewController(editor))
        proxy->relinquishScreenWithCompletion(nullptr);
    else if (auto presenting = editor.presentingViewController())
        presenting->dismissViewController(true, nullptr);
}
