/*
 * Keeps calendar events in one iCalendar file, asks the user for access to it, and runs the screen
 * on which an event is edited. Saving reads the whole file, adds the event and writes everything
 * back, so the writer and the parser here must agree on escaping, folding and time stamps. Access
 * is a status shared by the process: until it is Authorized, saveEvent refuses. The editor keeps
 * the event it was given, merges the edited fields into a copy when asked, and saves that copy
 * through its store before it tells the delegate.
 */
#include "platform/ui/EventStore.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/ui/AlertView.h"

namespace platform::ui {

namespace {

// One status for all stores in the process, atomic so that it can be read from any thread.
std::atomic<int> calendarStatus{static_cast<int>(CalendarAuthorizationStatus::NotDetermined)};
// Held by saveEvent across reading, adding and writing, so two saves cannot lose each other's
// event. It is not recursive: events(), which saveEvent calls while holding it, must not lock it.
std::mutex calendarFileLock;

// 16 MiB. Text longer than this is treated as holding no events.
constexpr size_t kMaxCalendarText = 16u << 20;
constexpr size_t kMaxCalendarEvents = 10000;

// A raw newline would end the content line and make the rest look like another property, so it is
// written as a backslash and n. Carriage returns are dropped, which turns CRLF into one newline.
// "a,b" becomes "a\,b".
std::string escapeICalendarText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ';':
                out += "\\;";
                break;
            case ',':
                out += "\\,";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reverses the escaping: a backslash and n give a newline, and any other escaped character stands
// for itself. A lone backslash at the end has nothing to escape and is kept.
std::string unescapeICalendarText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' || next == 'N' ? '\n' : next;
    }
    return out;
}

// A content line folded at 75 octets, never inside a UTF-8 character.
void appendFoldedLine(std::string& out, const std::string& line) {
    size_t at = 0;
    size_t limit = 75;
    // A line of 200 octets becomes pieces of 75, 74 and 51; each piece after the first is preceded
    // by the blank that marks a continuation.
    while (line.size() - at > limit) {
        size_t cut = at + limit;
        // UTF-8 continuation bytes have the form 10xxxxxx, so the cut moves back to the start of
        // the character it would have split.
        while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        // A run made up only of continuation bytes offers no such place; cutting at the limit
        // anyway keeps the loop moving forward.
        if (cut == at) cut = at + limit;
        out.append(line, at, cut - at);
        out += "\r\n ";
        at = cut;
        limit = 74;  // the leading blank counts
    }
    out.append(line, at, std::string::npos);
    out += "\r\n";
}

std::string utcStamp(double secondsSince1970) {
    // Floor, not truncation, so times before 1970 round down as well: -0.5 becomes -1. Zero gives
    // "19700101T000000Z".
    const auto t = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm utc{};
    if (!gmtime_r(&t, &utc)) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// "YYYYMMDDTHHMMSSZ" (UTC), "YYYYMMDDTHHMMSS" (taken as UTC) or "YYYYMMDD".
std::optional<double> stampSeconds(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // sscanf needs a terminated string, which a string_view does not promise. The copy is cut at
    // 32 characters, more than either form needs.
    const std::string value(text.substr(0, 32));
    int read = 0;
    // The count from %n must be exactly 15, which shows that each field had its full width. What
    // follows, such as the Z, is not looked at.
    if (value.size() >= 15 &&
        std::sscanf(value.c_str(), "%4d%2d%2dT%2d%2d%2d%n", &y, &mo, &d, &h, &mi, &s, &read) == 6 &&
        read == 15) {
    } else if (value.size() == 8 &&
               std::sscanf(value.c_str(), "%4d%2d%2d%n", &y, &mo, &d, &read) == 3 && read == 8) {
    } else {
        return std::nullopt;
    }
    // Four-digit years only, as they are written (no leap second: it would roll the year over).
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59 || y < 1000)
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so March 2024 is 124 and 2. A date without a
    // time keeps zeros and means midnight UTC; timegm, unlike mktime, applies no local zone.
    std::tm utc{};
    utc.tm_year = y - 1900;
    utc.tm_mon = mo - 1;
    utc.tm_mday = d;
    utc.tm_hour = h;
    utc.tm_min = mi;
    utc.tm_sec = s;
    return static_cast<double>(timegm(&utc));
}

std::string newIdentifier() {
    // The generator is shared by all callers and is not thread-safe, hence the lock. The text is
    // 16 + 1 + 8 + 11 = 36 characters, which fits the buffer with its terminator.
    static std::mutex lock;
    static std::mt19937_64 random{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    char text[40];
    std::snprintf(text, sizeof text, "%016llx-%08llx@qen-device",
                  static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random() & 0xffffffffu));
    return text;
}

// The user's answer to the access alert, handed to the waiting request off the main thread.
class CalendarAccessAlert : public AlertViewDelegate {
  public:
    explicit CalendarAccessAlert(std::shared_ptr<EventStore::AccessRequest> request)
        : request_(std::move(request)) {}
    // Defined further down, because it needs the full AccessRequest, which is only declared at
    // this point.
    void alertViewClickedButtonAtIndex(AlertView&, int64_t buttonIndex) override;

  private:
    std::shared_ptr<EventStore::AccessRequest> request_;
};

}  // namespace

// A request while the user has not answered it; main thread only. The completion is taken by
// the first of the answer and the cancellation.
struct EventStore::AccessRequest {
    // Also marks whether the request is still open: once it is empty, the request has been
    // answered or cancelled.
    std::function<void(bool)> completion;
    std::weak_ptr<AlertView> alert;
    std::shared_ptr<AlertViewDelegate> asker;  // kept while the alert waits

    void answer(bool granted) {
        // A moved-from function is left in an unspecified state, so it is cleared explicitly; a
        // second answer then finds nothing and returns. Letting go of the asker breaks the cycle
        // in which asker and request own each other.
        auto taken = std::move(completion);
        completion = nullptr;
        asker.reset();
        if (!taken) return;
        Queue::global()->async([taken = std::move(taken), granted] { taken(granted); });
    }
};

namespace {

void CalendarAccessAlert::alertViewClickedButtonAtIndex(AlertView&, int64_t buttonIndex) {
    // The alert is built with the refusing button as its cancel button, index 0, and one other
    // button, index 1. Anything but 1 counts as a refusal.
    const bool granted = buttonIndex == 1;
    // The status is set before the answer, so a completion that saves an event at once already
    // finds access granted.
    EventStore::setAuthorizationStatus(granted ? CalendarAuthorizationStatus::Authorized
                                               : CalendarAuthorizationStatus::Denied);
    // answer() may destroy this object and its request_ with it; the local copy keeps the request
    // alive until the call returns.
    const auto request = request_;  // answering lets go of this asker
    request->answer(granted);
}

}  // namespace

CalendarAuthorizationStatus EventStore::authorizationStatus() {
    return static_cast<CalendarAuthorizationStatus>(calendarStatus.load());
}

void EventStore::setAuthorizationStatus(CalendarAuthorizationStatus status) {
    calendarStatus.store(static_cast<int>(status));
}

std::filesystem::path EventStore::calendarFile() {
    return AppHome::deviceRoot() / "calendar" / "calendar.ics";
}

void EventStore::requestAccessToEvents(std::function<void(bool granted)> completion) {
    const auto status = authorizationStatus();
    // Once the user has decided, no alert is shown. The completion still goes through the global
    // queue, as it does after an answer, so callers see one behaviour in both cases.
    if (status != CalendarAuthorizationStatus::NotDetermined) {
        const bool granted = status == CalendarAuthorizationStatus::Authorized;
        Queue::global()->async([completion = std::move(completion), granted] {
            if (completion) completion(granted);
        });
        return;
    }
    auto request = std::make_shared<AccessRequest>();
    request->completion = std::move(completion);
    accessRequest_ = request;
    Queue::main()->async([request] {
        if (!request->completion) return;  // taken back before it was asked
        auto asker = std::make_shared<CalendarAccessAlert>(request);
        request->asker = asker;
        auto alert =
            std::make_shared<AlertView>("“Qen”想访问您的日历", "", asker, std::string("不允许"),
                                        std::vector<std::string>{"好"});
        // Stored before the alert is shown, so that a cancellation can find and dismiss it.
        request->alert = alert;
        alert->show();
    });
}

void EventStore::cancelAccessRequest() {
    assertMainThread("EventStore::cancelAccessRequest");
    // Taking the request out of the member first makes a second cancellation return early. If the
    // user has already answered, the completion is gone and the answer(false) below does nothing.
    auto request = std::move(accessRequest_);
    accessRequest_ = nullptr;
    if (!request) return;
    if (auto alert = request->alert.lock()) alert->dismissWithClickedButtonIndex(0, false);
    request->answer(false);
}

bool EventStore::saveEvent(CalendarEvent& event, Error* error) {
    if (authorizationStatus() != CalendarAuthorizationStatus::Authorized) {
        setError(error, Error::withDescription(kEventStoreErrorDomain, kEventStoreErrorAccessDenied,
                                               "This app does not have access to your calendar."));
        return false;
    }
    std::lock_guard<std::mutex> lock(calendarFileLock);
    auto all = events();
    // Each save gets a new identifier, so saving the same event twice adds two entries and
    // replaces none. The caller's event is updated too.
    event.identifier = newIdentifier();
    all.push_back(event);
    const auto path = calendarFile();
    // A folder that cannot be created does not throw; it shows up as the failed write below.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!files::writeAtomically(path, iCalendarText(all))) {
        setError(error, Error::withDescription(kEventStoreErrorDomain, kEventStoreErrorWriteFailed,
                                               "The calendar could not be written."));
        return false;
    }
    return true;
}

std::vector<CalendarEvent> EventStore::events() const {
    auto text = files::readText(calendarFile());
    if (!text || text->size() > kMaxCalendarText) return {};
    return eventsFromICalendarText(*text);
}

std::string EventStore::iCalendarText(const std::vector<CalendarEvent>& events) {
    std::string out;
    appendFoldedLine(out, "BEGIN:VCALENDAR");
    appendFoldedLine(out, "VERSION:2.0");
    appendFoldedLine(out, "PRODID:-//Qen//Device Calendar//ZH");
    // One stamp for the whole text: DTSTAMP tells when the file was written, not when an event was
    // made.
    const std::string now = utcStamp(Clock::wallNow());
    for (const auto& event : events) {
        appendFoldedLine(out, "BEGIN:VEVENT");
        appendFoldedLine(out, "UID:" + escapeICalendarText(event.identifier));
        appendFoldedLine(out, "DTSTAMP:" + now);
        // A missing date writes no line, so it is read back as missing and not as some default
        // time.
        if (event.startDate) appendFoldedLine(out, "DTSTART:" + utcStamp(*event.startDate));
        if (event.endDate) appendFoldedLine(out, "DTEND:" + utcStamp(*event.endDate));
        appendFoldedLine(out, "SUMMARY:" + escapeICalendarText(event.title));
        if (!event.notes.empty())
            appendFoldedLine(out, "DESCRIPTION:" + escapeICalendarText(event.notes));
        if (!event.location.empty())
            appendFoldedLine(out, "LOCATION:" + escapeICalendarText(event.location));
        appendFoldedLine(out, "END:VEVENT");
    }
    appendFoldedLine(out, "END:VCALENDAR");
    return out;
}

std::vector<CalendarEvent> EventStore::eventsFromICalendarText(std::string_view text) {
    std::vector<CalendarEvent> events;
    if (text.size() > kMaxCalendarText) return events;
    // Unfolded content lines.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Lines may end in CRLF or in a bare newline.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A line that starts with a blank or tab continues the one before. Only that one character
        // is removed, so the text folded by appendFoldedLine comes back unchanged.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty())
            lines.back().append(line.substr(1));
        else
            lines.emplace_back(line);
        at = end + 1;
    }
    if (lines.empty() || lines.front() != "BEGIN:VCALENDAR") return events;
    std::optional<CalendarEvent> current;
    bool damaged = false;
    for (const auto& line : lines) {
        // An event still open at this point is dropped, and the damage mark starts afresh for the
        // new one.
        if (line == "BEGIN:VEVENT") {
            current = CalendarEvent();
            damaged = false;
            continue;
        }
        if (!current) continue;
        if (line == "END:VEVENT") {
            // A damaged event is left out whole, while the events around it are kept. Past the
            // limit, further events are read but not stored.
            if (!damaged && events.size() < kMaxCalendarEvents)
                events.push_back(std::move(*current));
            current.reset();
            continue;
        }
        const size_t colon = line.find(':');
        // Inside an event every line must be a property; one without a colon, even an empty one,
        // spoils the event.
        if (colon == std::string::npos) {
            damaged = true;
            continue;
        }
        // The property's name, without its parameters.
        std::string_view name = std::string_view(line).substr(0, colon);
        // "DTSTART;VALUE=DATE:20240301" gives the name DTSTART and the value 20240301. Names not
        // handled below, such as DTSTAMP, are ignored.
        name = name.substr(0, name.find(';'));
        const std::string_view value = std::string_view(line).substr(colon + 1);
        if (name == "UID") {
            current->identifier = unescapeICalendarText(value);
        } else if (name == "SUMMARY") {
            current->title = unescapeICalendarText(value);
        } else if (name == "DESCRIPTION") {
            current->notes = unescapeICalendarText(value);
        } else if (name == "LOCATION") {
            current->location = unescapeICalendarText(value);
        } else if (name == "DTSTART" || name == "DTEND") {
            auto seconds = stampSeconds(value);
            if (!seconds) damaged = true;
            (name == "DTSTART" ? current->startDate : current->endDate) = seconds;
        }
    }
    return events;
}

// ---- the editor ----

EventEditViewController::EventEditViewController()
    : ComposeViewController("新建事件",
                            {{"Title", "标题：", {}, nullptr},
                             {"Location", "位置：", {}, nullptr},
                             {"Starts", "开始：", {}, nullptr},
                             {"Ends", "结束：", {}, nullptr}},
                            "添加") {}

std::string EventEditViewController::textFromDate(const std::optional<double>& date) {
    // A value that is not finite cannot be converted to time_t, so it is shown as no date.
    if (!date || !std::isfinite(*date)) return {};
    const auto t = static_cast<std::time_t>(std::floor(*date));
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::optional<double> EventEditViewController::dateFromText(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, read = 0;
    // The count from %n must equal the length, so anything after the minutes makes the text
    // invalid. "2024-3-1 9:30" is accepted, since leading zeros are not required.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d%n", &y, &mo, &d, &h, &mi, &read) != 5 ||
        static_cast<size_t>(read) != text.size())
        return std::nullopt;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59)
        return std::nullopt;
    std::tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = mo - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = mi;
    // Lets mktime work out whether daylight saving applies on that date; a fixed 0 or 1 could
    // shift the result by an hour.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<double>(t);
}

// Keeps the original beside the fields, because event() compares the fields with it.
void EventEditViewController::setEvent(CalendarEvent event) {
    event_ = std::move(event);
    setFieldText("Title", event_.title);
    setFieldText("Location", event_.location);
    setFieldText("Starts", textFromDate(event_.startDate));
    setFieldText("Ends", textFromDate(event_.endDate));
    setBodyText(event_.notes);
}

CalendarEvent EventEditViewController::event() const {
    CalendarEvent edited = event_;
    edited.title = textOfField("Title");
    edited.location = textOfField("Location");
    edited.notes = body();
    // A date the user left as shown keeps its seconds.
    const std::string starts = textOfField("Starts");
    // A start at 09:30:45 is shown as 09:30. If the text is unchanged, the original value stays;
    // if it differs, it is parsed with zero seconds, and cleared or unreadable text gives no date.
    if (starts != textFromDate(event_.startDate)) edited.startDate = dateFromText(starts);
    const std::string ends = textOfField("Ends");
    if (ends != textFromDate(event_.endDate)) edited.endDate = dateFromText(ends);
    return edited;
}

void EventEditViewController::send() {
    // Checked before saving, since a second tap would otherwise add the event to the calendar
    // again.
    if (isFinished()) return;
    CalendarEvent edited = event();
    Error error;
    const bool saved = eventStore_ && eventStore_->saveEvent(edited, &error);
    // saveEvent has put the new identifier into the edited copy, so the delegate can read the
    // event as it was stored.
    if (saved) event_ = edited;
    finishWith(saved ? EventEditViewAction::Saved : EventEditViewAction::Canceled);
}

void EventEditViewController::cancel() {
    finishWith(EventEditViewAction::Canceled);
}

void EventEditViewController::finishWith(EventEditViewAction action) {
    // Both send and cancel end here, and the delegate is told only when finish() reports that this
    // call ended the editing.
    if (!finish()) return;
    if (auto delegate = editViewDelegate())
        delegate->eventEditViewControllerDidCompleteWithAction(*this, action);
}

}  // namespace platform::ui
