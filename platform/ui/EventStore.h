#pragma once
// The device's calendar: events kept in one iCalendar file under the device root
// (<device root>/calendar/calendar.ics, readable by any calendar program), the user's permission
// for the app, and the system's event editor, a screen where the user looks an event over and
// adds it or cancels.
//
// Permission (the device's setting, which tests set): while it is not determined, an access
// request asks the user with the system's alert ("不允许" / "好", buttons named by their titles)
// and the answer becomes the setting; otherwise the request answers what the setting says. The
// answer comes on a background queue, never on the main thread.
//
// The file: one VCALENDAR with one VEVENT per saved event (UID, DTSTAMP, DTSTART and DTEND in
// UTC when the event has them, SUMMARY for the title, DESCRIPTION for the notes, LOCATION); text
// escaped and long lines folded as iCalendar wants. Reading gives back the saved events; a file
// that is not iCalendar gives none, a damaged event is skipped.
//
// Contract: EventStore may be used from any thread; saving is serialised. The editor and the
// permission alert are main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/Composers.h"

namespace platform::ui {

enum class CalendarAuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3
};

struct CalendarEvent {
    std::string identifier;  // the UID, given when saved
    std::string title;
    std::string notes;
    std::string location;
    std::optional<double> startDate;  // seconds since 1970
    std::optional<double> endDate;
};

inline constexpr const char* kEventStoreErrorDomain = "platform.ui.calendar";
inline constexpr int64_t kEventStoreErrorAccessDenied = 1;
inline constexpr int64_t kEventStoreErrorWriteFailed = 2;

class EventStore {
  public:
    static CalendarAuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(CalendarAuthorizationStatus status);
    static std::filesystem::path calendarFile();

    // Asks for access to events; the completion runs once on a background queue.
    void requestAccessToEvents(std::function<void(bool granted)> completion);
    // Takes back this store's request while the user has not answered it: its alert goes (or
    // never comes), the completion hears no access, and the device's setting stays undetermined.
    // Main thread only.
    void cancelAccessRequest();
    // Forgets what the store read before (the next read sees the file as it is now).
    void reset() {}

    // Adds the event to the file (with a new identifier, set on the event). Needs access.
    bool saveEvent(CalendarEvent& event, Error* error = nullptr);
    std::vector<CalendarEvent> events() const;

    // The iCalendar text of events, and events read from such a text (bounded: at most 10,000
    // events of a text of at most 16 MB are read).
    static std::string iCalendarText(const std::vector<CalendarEvent>& events);
    static std::vector<CalendarEvent> eventsFromICalendarText(std::string_view text);

    struct AccessRequest;  // the store's side of a question the user has not answered

  private:
    std::shared_ptr<AccessRequest> accessRequest_;
};

enum class EventEditViewAction { Canceled = 0, Saved = 1, Deleted = 2 };

class EventEditViewController;

class EventEditViewDelegate {
  public:
    virtual ~EventEditViewDelegate() = default;
    virtual void eventEditViewControllerDidCompleteWithAction(EventEditViewController& /*editor*/,
                                                              EventEditViewAction /*action*/) {}
};

// The event editor: a bar with "取消" and "添加" and the event's title, location, start, end
// ("2026-12-12 15:00", local time) and notes, each editable. "添加" saves the event as edited
// into the store and tells the delegate Saved (a save that fails tells Canceled); "取消" tells
// Canceled. The delegate hears once; closing the editor is the presenter's work.
class EventEditViewController : public ComposeViewController {
  public:
    EventEditViewController();
    std::string className() const override { return "EventEditViewController"; }

    std::shared_ptr<EventEditViewDelegate> editViewDelegate() const {
        return editViewDelegate_.lock();
    }
    void setEditViewDelegate(std::weak_ptr<EventEditViewDelegate> delegate) {
        editViewDelegate_ = std::move(delegate);
    }
    const std::shared_ptr<EventStore>& eventStore() const { return eventStore_; }
    void setEventStore(std::shared_ptr<EventStore> store) { eventStore_ = std::move(store); }
    // The event shown; what the user edited is read back when it is saved.
    void setEvent(CalendarEvent event);
    CalendarEvent event() const;

    void send() override;  // "添加"
    void cancel() override;

    // A date as the editor writes it, and read back (std::nullopt for an empty or bad text).
    static std::string textFromDate(const std::optional<double>& date);
    static std::optional<double> dateFromText(const std::string& text);

  private:
    void finishWith(EventEditViewAction action);
    std::weak_ptr<EventEditViewDelegate> editViewDelegate_;
    std::shared_ptr<EventStore> eventStore_;
    CalendarEvent event_;
};

}  // namespace platform::ui
