// The device calendar and the photo album as apps use them: the user asked once for calendar
// access (the answer off the main thread), events written to the calendar file and read back
// exactly (escaped, folded, Chinese included), the editor saving what the user edited, and
// pictures saved into the user's pictures folder unless the album's permission is refused.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/EventStore.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Snapshot.h"

namespace platform::ui {
namespace {

// The main run loop has to turn for an alert to come up, so the tests wait here instead of
// sleeping. False means that cap seconds passed before the predicate held.
bool spinUntil(const std::function<bool()>& predicate, double cap = 5) {
    return RunLoop::main().runUntil(predicate, cap);
}

TEST(EventStoreTest, AccessIsAskedOnceAndAnsweredOffTheMainThread) {
    EventStore::setAuthorizationStatus(CalendarAuthorizationStatus::NotDetermined);
    EventStore store;
    std::atomic<int> answers{0};
    // Both flags start at the opposite of what is expected, so a completion that never wrote them
    // fails the checks below. They are atomic because the answer comes on another thread.
    std::atomic<bool> granted{false}, onMain{true};
    const auto mainThread = std::this_thread::get_id();
    store.requestAccessToEvents([&](bool yes) {
        granted = yes;
        onMain = std::this_thread::get_id() == mainThread;
        // Counted last: once the main thread sees the new count, granted and onMain are already
        // written.
        ++answers;
    });
    std::shared_ptr<AlertView> ask;
    ASSERT_TRUE(spinUntil([&] {
        auto alerts = AlertView::visibleAlerts();
        if (!alerts.empty()) ask = alerts[0];
        return ask != nullptr;
    }));
    EXPECT_EQ(ask->buttonTitleAtIndex(0), "不允许");
    EXPECT_EQ(ask->buttonTitleAtIndex(1), "好");
    ask->buttonAtIndex(1)->sendActionsForEvents(ControlEvent::TouchUpInside);
    ASSERT_TRUE(spinUntil([&] { return answers == 1; }));
    EXPECT_TRUE(granted);
    EXPECT_FALSE(onMain);
    EXPECT_EQ(EventStore::authorizationStatus(), CalendarAuthorizationStatus::Authorized);

    // Once answered nobody is asked again; a refusal stays one.
    EventStore::setAuthorizationStatus(CalendarAuthorizationStatus::Denied);
    // granted is still true from the first answer, so the false expected below can only come from
    // this request.
    store.requestAccessToEvents([&](bool yes) {
        granted = yes;
        ++answers;
    });
    ASSERT_TRUE(spinUntil([&] { return answers == 2; }));
    EXPECT_FALSE(granted);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    CalendarEvent event;
    Error error;
    EXPECT_FALSE(store.saveEvent(event, &error));
    // The code tells a refusal from a failed write (kEventStoreErrorWriteFailed); the event being
    // empty is not what stops it.
    EXPECT_EQ(error.code, kEventStoreErrorAccessDenied);
}

// A request taken back before the user answered: its alert goes, or never comes when taken back
// before it was shown; the completion hears no access once, and the setting stays undetermined.
TEST(EventStoreTest, ARequestTakenBackClosesItsAlertAndAnswersNoOnce) {
    for (const bool shownFirst : {true, false}) {
        SCOPED_TRACE(shownFirst ? "alert shown" : "alert not shown yet");
        EventStore::setAuthorizationStatus(CalendarAuthorizationStatus::NotDetermined);
        EventStore store;
        std::atomic<int> answers{0};
        // Starts true, so only the completion can make it false.
        std::atomic<bool> granted{true};
        store.requestAccessToEvents([&](bool yes) {
            granted = yes;
            ++answers;
        });
        if (shownFirst) {
            ASSERT_TRUE(spinUntil([] { return !AlertView::visibleAlerts().empty(); }));
        }
        // When shownFirst is false the loop has not turned since the request, so this takes back a
        // question that is still waiting to be shown.
        store.cancelAccessRequest();
        ASSERT_TRUE(spinUntil([&] { return answers == 1; }));
        EXPECT_FALSE(granted);
        // A second cancellation, and the time for a late alert to come: nothing more.
        store.cancelAccessRequest();
        // The predicate never holds, so the loop turns for the whole 0.3 seconds; the false it
        // returns is expected and ignored.
        spinUntil([] { return false; }, 0.3);
        EXPECT_TRUE(AlertView::visibleAlerts().empty());
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(EventStore::authorizationStatus(), CalendarAuthorizationStatus::NotDetermined);
    }
}

TEST(EventStoreTest, EventsAreWrittenAsICalendarAndReadBack) {
    EventStore::setAuthorizationStatus(CalendarAuthorizationStatus::Authorized);
    std::error_code ec;
    // The file outlives a store, and events left by an earlier run would upset the count of two
    // below. With ec given, a missing file neither throws nor matters.
    std::filesystem::remove(EventStore::calendarFile(), ec);
    EventStore store;
    CalendarEvent first;
    // Holds a semicolon, commas and a backslash, each of which iCalendar text must escape.
    first.title = "开业大酬宾; 全场五折, 仅限三天 \\ 欢迎光临";
    // Puts the fold in an awkward place: "DESCRIPTION:" and 60 x make 72 bytes, the escaped
    // newline makes 74, and the next character takes three bytes, so it cannot fit within 75.
    first.notes = std::string(60, 'x') + "\n第二行" + std::string(40, 'y') + "上海市南京路一号";
    first.location = "上海";
    first.startDate = 1798077600;
    first.endDate = 1798086600;
    CalendarEvent second;
    second.title = "no dates";
    ASSERT_TRUE(store.saveEvent(first));
    ASSERT_TRUE(store.saveEvent(second));
    EXPECT_FALSE(first.identifier.empty());
    EXPECT_NE(first.identifier, second.identifier);

    auto text = files::readText(EventStore::calendarFile());
    ASSERT_TRUE(text);
    // rfind from position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(text->rfind("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", 0), 0u);
    // The whole line is 69 bytes once escaped, below the folding limit, so it can be looked for in
    // one piece.
    EXPECT_NE(text->find("SUMMARY:开业大酬宾\\; 全场五折\\, 仅限三天 \\\\ 欢迎光临\r\n"),
              std::string::npos)
        << *text;
    // 1798077600 is 02:00 UTC on 24 December 2026; the Z marks UTC, so the result does not depend
    // on the machine's time zone.
    EXPECT_NE(text->find("DTSTART:20261224T020000Z\r\n"), std::string::npos) << *text;
    // Lines are folded at 75 bytes, never inside a character.
    size_t start = 0;
    while (start < text->size()) {
        const size_t end = text->find("\r\n", start);
        // The last line must end in CRLF too, or the search finds nothing here. The two bytes of
        // CRLF are not counted in the 75.
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 75u);
        start = end + 2;
    }
    const auto events = store.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].title, first.title);
    // Equal only if the folds are taken out and the escaped newline becomes a real one again.
    EXPECT_EQ(events[0].notes, first.notes);
    EXPECT_EQ(events[0].location, "上海");
    EXPECT_EQ(events[0].startDate, 1798077600.0);
    EXPECT_EQ(events[0].endDate, 1798086600.0);
    EXPECT_EQ(events[0].identifier, first.identifier);
    EXPECT_EQ(events[1].title, "no dates");
    // A missing date stays missing instead of reading as 0, which would be a day in 1970.
    EXPECT_FALSE(events[1].startDate);

    // Another program's file: parameters and dates of a day read; a damaged event and a text
    // that is no calendar give nothing.
    const auto others = EventStore::eventsFromICalendarText(
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY;LANGUAGE=zh:午饭\nDTSTART;VALUE=DATE:20270101\n"
        "END:VEVENT\nBEGIN:VEVENT\nSUMMARY:bad\nDTSTART:2027-01-01\nEND:VEVENT\nEND:VCALENDAR\n");
    // Lines ending in a bare LF are accepted. The second event's date has dashes, and the event is
    // dropped whole instead of being kept without a date.
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].title, "午饭");
    // A date without a time reads as midnight UTC: 20270101 gives 1798761600.
    EXPECT_EQ(others[0].startDate, 1798761600.0);
    // There is no BEGIN:VCALENDAR, and the event is never closed.
    EXPECT_TRUE(EventStore::eventsFromICalendarText("SUMMARY:x\nBEGIN:VEVENT").empty());
}

TEST(EventStoreTest, TheEditorSavesWhatTheUserEdited) {
    EventStore::setAuthorizationStatus(CalendarAuthorizationStatus::Authorized);
    std::error_code ec;
    std::filesystem::remove(EventStore::calendarFile(), ec);
    struct Recorder : EventEditViewDelegate {
        std::vector<EventEditViewAction> actions;
        void eventEditViewControllerDidCompleteWithAction(EventEditViewController&,
                                                          EventEditViewAction action) override {
            actions.push_back(action);
        }
    };
    // The editor holds its delegate weakly, so this pointer has to live until the last check.
    auto recorder = std::make_shared<Recorder>();
    auto editor = std::make_shared<EventEditViewController>();
    editor->setEditViewDelegate(recorder);
    editor->setEventStore(std::make_shared<EventStore>());
    CalendarEvent event;
    event.title = "Sale";
    event.startDate = 1798077600;
    editor->setEvent(event);
    ASSERT_TRUE(editor->view());
    auto title = std::dynamic_pointer_cast<TextField>(editor->view()->viewNamed("Title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Sale");
    title->setText("Sale, edited");
    // Sent by hand after setText to stand for the user's typing, so that whatever listens to the
    // field hears of the change.
    title->sendActionsForEvents(ControlEvent::EditingChanged);
    auto add = std::dynamic_pointer_cast<Button>(editor->view()->viewNamed("添加"));
    ASSERT_TRUE(add);
    add->sendActionsForEvents(ControlEvent::TouchUpInside);
    // A second tap must neither tell the delegate again nor save a second event; the single action
    // and the single event below check both.
    add->sendActionsForEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(recorder->actions, std::vector<EventEditViewAction>{EventEditViewAction::Saved});
    // A new store has nothing in memory from the editor's store, so the event must have come from
    // the file.
    const auto events = EventStore().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Sale, edited");
    EXPECT_EQ(events[0].startDate, 1798077600.0);

    // The text is local time and differs between time zones, so only the round trip is compared.
    // It is exact because 1798077600 is a whole minute and the text has no seconds.
    EXPECT_EQ(
        EventEditViewController::dateFromText(EventEditViewController::textFromDate(1798077600.0)),
        1798077600.0);
    EXPECT_FALSE(EventEditViewController::dateFromText("tomorrow"));
    // Month 13 is refused, not carried over into January 2027.
    EXPECT_FALSE(EventEditViewController::dateFromText("2026-13-01 10:00"));
}

TEST(PhotoAlbumTest, PicturesGoToThePicturesFolderUnlessRefused) {
    const char* formerHome = std::getenv("HOME");
    // Copied before HOME is changed, since setenv may invalidate the pointer that getenv returned.
    const std::string keptHome = formerHome ? formerHome : "";
    // A destructor puts HOME back even when a failed ASSERT leaves the test early.
    struct PutBack {
        std::string home;
        ~PutBack() { setenv("HOME", home.c_str(), 1); }
    } putBack{keptHome};
    const auto home = AppHome::home() / "user";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    // A set XDG_CONFIG_HOME would take the place of $HOME/.config, and the folder settings of the
    // real user could decide the result.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(picturesFolder(), home / "Pictures");

    render::Bitmap red(render::Size{3, 2}, 1);
    render::Canvas(red).fillRect(render::Rect(0, 0, 3, 2), render::Color::fromRGB255(255, 0, 0));
    auto image = render::Image::fromData(red.pngData(), 1);
    ASSERT_TRUE(image);

    // Plain variables, unlike the atomics of the calendar tests: this holds only while the
    // completions run on the thread that turns the loop.
    int outcomes = 0;
    std::optional<Error> last;
    auto save = [&] {
        saveImageToPhotosAlbum(*image, [&](const std::optional<Error>& error) {
            ++outcomes;
            last = error;
        });
    };
    setPhotoAlbumAuthorizationStatus(PhotoAuthorizationStatus::Authorized);
    save();
    save();
    ASSERT_TRUE(spinUntil([&] { return outcomes == 2; }));
    EXPECT_FALSE(last);
    // The second save has to get the next number instead of replacing the first picture.
    auto saved = render::Image::fromFile(home / "Pictures" / "IMG_0002.png", 1);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pixelWidth(), 3);
    EXPECT_NEAR(saved->pixelAt(1, 1).red, 1.0, 0.01);

    setPhotoAlbumAuthorizationStatus(PhotoAuthorizationStatus::Denied);
    save();
    ASSERT_TRUE(spinUntil([&] { return outcomes == 3; }));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->code, kPhotoAlbumErrorAccessDenied);
    EXPECT_FALSE(std::filesystem::exists(home / "Pictures" / "IMG_0003.png"));

    // A folder the user named is where pictures go.
    const auto config = home / ".config";
    std::filesystem::create_directories(config);
    ASSERT_TRUE(files::writeAtomically(config / "user-dirs.dirs",
                                       std::string("XDG_PICTURES_DIR=\"$HOME/图片\"\n")));
    // The named folder is checked only where the xdg-user-dir tool is installed; elsewhere this
    // part is passed over.
    if (system("command -v xdg-user-dir >/dev/null 2>&1") == 0) {
        EXPECT_EQ(picturesFolder(), home / "图片");
    }
}

TEST(SnapshotTest, AViewsSnapshotImageShowsItsPixels) {
    View view(Rect(0, 0, 10, 5));
    view.setBackgroundColor(Color::fromRGB255(0, 0, 255));
    auto image = snapshotImage(view);
    ASSERT_TRUE(image);
    // Ten points become 20 pixels, two to a point, while size() still answers in points. pixelAt
    // below counts in pixels.
    EXPECT_EQ(image->pixelWidth(), 20);
    EXPECT_EQ(image->size().width, 10);
    EXPECT_NEAR(image->pixelAt(5, 5).blue, 1.0, 0.01);
    View empty;
    // A view without a size has nothing to draw and gives no image.
    EXPECT_FALSE(snapshotImage(empty));
}

}  // namespace
}  // namespace platform::ui
