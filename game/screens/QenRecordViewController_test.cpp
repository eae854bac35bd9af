// The records screen from the real storyboard: the rows read from the record files (also those
// a first run wrote), the row backgrounds, the success panel of a bought house, the sounds, and
// the leave button back to the screen that opened it.

#include "game/screens/QenRecordViewController.h"

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <memory>

#include "game/model/QenData.h"
#include "game/screens/QenRecordTableViewCell.h"
#include "game/screens/ScreenTesting_test.h"
#include "platform/device/SystemVersion.h"
#include "platform/foundation/AppHome.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/URLOpening.h"
#include "sdk/tern/AppCommunicate.h"
#include "sdk/tern/TNApi.h"

namespace {

using namespace platform::ui;
using namespace screentesting;
namespace media = platform::media;

// The model is shared with the screen, so a test compares what is shown with the model's own house
// names, messages and sound ids, and can change its settings while the screen is up. Files a test
// wants found must be written before open(), which loads the view and draws the first row.
class QenRecordViewControllerTest : public ScreenTest {
  protected:
    // The base SetUp empties the documents folder, so records come only from what the test writes.
    // The list of played sounds lies outside the fixture and is cleared here, or sounds of an
    // earlier test in the same process would count.
    void SetUp() override {
        ScreenTest::SetUp();
        media::clearPlayedSounds();
    }

    // A first run that bought house 2 three times and house 8 once, then ended.
    static void writeRecordsOfAnEarlierRun() {
        // A separate model writes the records and is gone when this function returns; the screen's
        // own model then has to find them in the files. Houses are keyed by their index as text,
        // and the counts are texts too.
        QenData first;
        first.loadRecord();
        first.record_date["2"] = "2026-12-01";
        first.record_succnbr["2"] = "3";
        first.record_date["8"] = "2026-12-09";
        first.record_succnbr["8"] = "1";
        first.saveRecord();
    }

    // The ASSERTs here end only open(), not the test that called it, so a test goes on after a
    // failure in here.
    void open() {
        model = std::make_shared<QenData>();
        model->sid_button = media::createSystemSound(bundleDirectory() / "button.wav");
        model->sid_selgoods = media::createSystemSound(bundleDirectory() / "selgoods.wav");
        ASSERT_NE(model->sid_button, 0u);
        ASSERT_NE(model->sid_selgoods, 0u);
        screen = instantiate<QenRecordViewController>("record");
        // The value must hold exactly a std::shared_ptr<QenData>, the type of the screen's model,
        // and be set before present(), since presenting loads the view and viewDidLoad already
        // works with the model.
        screen->setValueForKey("mdata", std::any(model));
        present(screen);
        // The outlet is a weak pointer that the storyboard connects when the view loads, so it can
        // be locked only after present().
        table = get(screen->tableview_record);
        // The rows are drawn (and the records read) before a player can tap one.
        ASSERT_TRUE(cell(0));
    }

    // Scrolls the row to the top first, because a table view hands out cells only for rows on
    // screen. The result is null when there is no cell or it has another class, so callers check
    // it.
    std::shared_ptr<QenRecordTableViewCell> cell(int64_t row) {
        const Rect place = table->rectForRowAtIndexPath(IndexPath::forRow(row));
        table->setContentOffset({0, place.origin.y});
        return std::dynamic_pointer_cast<QenRecordTableViewCell>(
            table->cellForRowAtIndexPath(IndexPath::forRow(row)));
    }

    void expectRow(int64_t row, const std::string& date, const std::string& count) {
        SCOPED_TRACE("row " + std::to_string(row));
        auto c = cell(row);
        ASSERT_TRUE(c);
        // The row number is also the house's index in the model's table.
        EXPECT_EQ(get(c->housename)->text(), model->housename[static_cast<size_t>(row)]);
        EXPECT_EQ(get(c->firstdate)->text(), date);
        EXPECT_EQ(get(c->succnbr)->text(), count);
        for (auto* label : {&c->housename, &c->firstdate, &c->succnbr}) {
            EXPECT_EQ(get(*label)->font().family, model->fontname);
            EXPECT_EQ(get(*label)->font().size, 16);
        }
        // Three backgrounds repeat down the list: row 0 gets background_recordcell1, row 2 gets 3,
        // and row 3 starts again with 1.
        EXPECT_EQ(get(c->background)->image(),
                  imageNamed("background_recordcell" + std::to_string(row % 3 + 1)));
        EXPECT_EQ(c->selectionStyle(), TableViewCellSelectionStyle::None);
    }

    // Calls the delegate method directly instead of tapping, so it also reaches rows that are
    // scrolled away or lie under the open panel.
    void select(int64_t row) {
        screen->tableViewDidSelectRowAtIndexPath(*table, IndexPath::forRow(row));
    }

    bool panelOpen() { return !get(screen->dialogsuccess)->isHidden(); }

    std::shared_ptr<QenData> model;
    std::shared_ptr<QenRecordViewController> screen;
    std::shared_ptr<TableView> table;
};

TEST_F(QenRecordViewControllerTest, ListsWhatAnEarlierRunStored) {
    writeRecordsOfAnEarlierRun();
    open();
    EXPECT_EQ(table->separatorStyle(), TableViewCellSeparatorStyle::None);
    EXPECT_FALSE(panelOpen());
    EXPECT_TRUE(get(screen->bleaveRecord)->isEnabled());
    // This count and the loop's bound below both follow the size of the model's house table and
    // change with it.
    ASSERT_EQ(table->numberOfRowsInSection(0), 10);
    writeSnapshot("records");

    // Going through all ten rows also passes each of the three backgrounds at least three times,
    // and shows that houses missing from the files read as an empty date and a count of 0.
    for (int64_t row = 0; row < 10; ++row) {
        if (row == 2)
            expectRow(row, "2026-12-01", "3");
        else if (row == 8)
            expectRow(row, "2026-12-09", "1");
        else
            expectRow(row, "", "0");
    }
}

// The file has to be spoilt before open(), as the alert belongs to the loading of the view. The
// XML itself is well formed; what spoils it is that the count is an integer where saved counts are
// texts.
TEST_F(QenRecordViewControllerTest, DamagedRecordsAreToldOnceInAnAlert) {
    writeRecordsOfAnEarlierRun();
    // The counts' file is damaged: no dictionary of texts.
    std::ofstream(platform::AppHome::documents() / "data3")
        << "<plist><dict><key>2</key><integer>3</integer></dict></plist>";
    open();
    settle();
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), QenRecordViewController::kRecordsSetAsideTitle);
    EXPECT_EQ(alerts[0]->message(), QenRecordViewController::kRecordsSetAsideMessage);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
    writeSnapshot("records-damaged");
    EXPECT_TRUE(std::filesystem::exists(platform::AppHome::documents() / "data3.damaged"));
    // Only the counts are lost. House 2 keeps its date, while its count falls back to the 0 of a
    // house never bought.
    expectRow(2, "2026-12-01", "0");
    // The first alert must be gone before the second screen loads, or the final check for no
    // visible alerts would find it.
    alerts[0]->dismissWithClickedButtonIndex(0, false);
    settle();

    // Told once: the screen loaded again says nothing more.
    auto again = instantiate<QenRecordViewController>("record");
    again->setValueForKey("mdata", std::any(model));
    // Asking for view() loads it, which runs viewDidLoad without presenting the screen.
    ASSERT_TRUE(again->view());
    settle();
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(QenRecordViewControllerTest, RowsShowTheFilesAsTheyAreWhenDrawn) {
    open();
    // Seeing the empty row first proves that the screen had already read the records, so the new
    // values below can come only from reading them again.
    expectRow(4, "", "0");
    // Another model stores a success while the screen is up: the next drawing shows it.
    QenData other;
    other.loadRecord();
    other.record_date["4"] = "2026-12-10";
    other.record_succnbr["4"] = "2";
    other.saveRecord();
    // Nothing tells the screen of the other model's save; reloadData merely makes the table ask
    // for its rows again, and that request reads the files.
    table->reloadData();
    expectRow(4, "2026-12-10", "2");
}

TEST_F(QenRecordViewControllerTest, ABoughtHouseOpensItsSuccessPanelAndANeverBoughtOneNothing) {
    writeRecordsOfAnEarlierRun();
    open();

    select(0);
    EXPECT_FALSE(panelOpen()) << "a house never bought opens nothing";
    // Comparing the whole list checks that the sound is played exactly once, and that it is heard
    // even when the tap opens nothing.
    EXPECT_EQ(media::playedSounds(), std::vector<media::SoundID>{model->sid_selgoods});

    media::clearPlayedSounds();
    // A real tap through the window this time, so the table's own route from touch to selection is
    // covered; cell(2) scrolls the row into view first.
    tap(cell(2));
    ASSERT_TRUE(panelOpen());
    EXPECT_EQ(screen->selrow(), 2);
    EXPECT_FALSE(get(screen->bleaveRecord)->isEnabled());
    EXPECT_EQ(get(screen->dialogsuccess_note)->text(), model->housesuccmsg[2]);
    EXPECT_EQ(get(screen->dialogsuccess_note)->font().size, 14);
    EXPECT_EQ(get(screen->dialogsuccess_note)->font().family, model->fontname);
    // Without this check a missing picture could pass the next line, with null equal to null.
    ASSERT_TRUE(imageNamed(model->houseimgressucc[2]));
    EXPECT_EQ(get(screen->dialogsuccess_succimg)->image(), imageNamed(model->houseimgressucc[2]));
    EXPECT_EQ(media::playedSounds(), std::vector<media::SoundID>{model->sid_selgoods});
    writeSnapshot("records-success");

    // With the panel open another bought house changes nothing but sounds.
    media::clearPlayedSounds();
    // Called directly, since a tap through the window could land on the panel instead of the row.
    select(8);
    EXPECT_EQ(screen->selrow(), 2);
    EXPECT_EQ(get(screen->dialogsuccess_note)->text(), model->housesuccmsg[2]);
    EXPECT_EQ(media::playedSounds(), std::vector<media::SoundID>{model->sid_selgoods});

    media::clearPlayedSounds();
    tap(screen->view()->viewNamed("dialogsuccess_close"));
    EXPECT_FALSE(panelOpen());
    EXPECT_TRUE(get(screen->bleaveRecord)->isEnabled());
    EXPECT_EQ(media::playedSounds(), std::vector<media::SoundID>{model->sid_button});

    // Opening another house after closing shows that the panel takes row taps again and is filled
    // anew, not left with house 2.
    select(8);
    EXPECT_TRUE(panelOpen());
    EXPECT_EQ(screen->selrow(), 8);
    EXPECT_EQ(get(screen->dialogsuccess_note)->text(), model->housesuccmsg[8]);
}

TEST_F(QenRecordViewControllerTest, LeavingSoundsAndReturnsToTheOpeningScreen) {
    open();
    tap(get(screen->bleaveRecord));
    // The host writes the action, a space and the segue's identifier, so this checks both names,
    // and that the unwind came once.
    EXPECT_EQ(host->heard, std::vector<std::string>{"backFromRecord: backfromrecord"});
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_EQ(media::playedSounds(), std::vector<media::SoundID>{model->sid_button});
}

TEST_F(QenRecordViewControllerTest, WithTheSoundOffNothingIsHeard) {
    writeRecordsOfAnEarlierRun();
    open();
    // Switched off only after the screen is up, so the setting has to be looked up when a sound is
    // due, not when the view loads.
    model->turnOnSound(false);
    select(2);
    tap(screen->view()->viewNamed("dialogsuccess_close"));
    tap(get(screen->bleaveRecord));
    EXPECT_TRUE(media::playedSounds().empty());
    // The unwind was heard, so the silence is not due to taps that missed.
    EXPECT_EQ(host->heard.size(), 1u);
}

// The messenger installed and the game registered with it, as the app delegate does at launch.
class QenRecordShareTest : public QenRecordViewControllerTest {
  protected:
    void SetUp() override {
        QenRecordViewControllerTest::SetUp();
        platform::device::setSystemVersion("8.4");
        platform::ui::registerInstalledApplication("com.example.messenger", {"ternapp", "tern"});
        // This app id returns in sentRecord() and in the URL the share test expects, so the three
        // change together.
        ASSERT_TRUE(TNApi::registerApp(std::string("tnqen")));
    }

    // The record the share left for the messenger.
    static platform::Dictionary sentRecord() {
        auto record = AppCommunicate::propertyListForAppIDForiOS7Plus("tnqen");
        EXPECT_TRUE(record.has_value());
        return record.value_or(platform::Dictionary{});
    }
    static std::string text(const platform::Dictionary& record, const std::string& key) {
        auto it = record.find(key);
        return it != record.end() && it->second.string() ? *it->second.string() : "<none>";
    }
};

TEST_F(QenRecordShareTest, TheHouseOnShowGoesToAChatOrTheTimelineAsAWebPageCard) {
    writeRecordsOfAnEarlierRun();
    {
        // The page is saved by a model that ends with this block, before open() makes the screen's
        // own, which therefore has to read it from storage.
        QenData server;
        std::string site = "https://example.com/qen";
        server.saveDownloadsite(site);
    }
    open();
    select(8);
    ASSERT_TRUE(panelOpen());

    struct Case {
        const char* button;
        const char* scene;
    };
    // The scenes are the texts of kShareToChat and kShareToTimeline. Both shares run on one open
    // panel, so the second also shows that its record replaces the first.
    for (const Case& c : {Case{"dialogsuccess_friend", "0"}, Case{"dialogsuccess_timeline", "1"}}) {
        SCOPED_TRACE(c.button);
        // The list of opened URLs keeps growing, so each share is measured against its length just
        // before the tap.
        const size_t opened = platform::ui::openedURLs().size();
        media::clearPlayedSounds();
        tap(screen->view()->viewNamed(c.button));
        const auto urls = platform::ui::openedURLs();
        ASSERT_EQ(urls.size(), opened + 1);
        EXPECT_EQ(urls.back(), "ternapp://app/tnqen/sendreq/?");
        EXPECT_EQ(media::playedSounds(), std::vector<media::SoundID>{model->sid_button});
        const auto record = sentRecord();
        EXPECT_EQ(text(record, "command"), "1010");
        EXPECT_EQ(text(record, "scene"), c.scene);
        EXPECT_EQ(text(record, "title"),
                  "三千起家，一年时间我就买到了" + model->housename[8] + "！你能做到吗？");
        EXPECT_EQ(text(record, "description"), model->housesuccmsg[8]);
        EXPECT_EQ(text(record, "mediaUrl"), "https://example.com/qen");
        EXPECT_EQ(text(record, "objectType"), "5");
        EXPECT_TRUE(record.count("thumbData")) << "the thumbnail picture";
    }
    EXPECT_TRUE(panelOpen()) << "sharing leaves the panel up";
}

TEST_F(QenRecordShareTest, BeforeAnyDownloadPageIsKnownTheMessengerIsNotOpened) {
    writeRecordsOfAnEarlierRun();
    open();
    // SetUp removed the documents, so no page is stored; the test means nothing if one is found
    // here.
    ASSERT_FALSE(model->readDownloadsite());
    select(2);
    const size_t opened = platform::ui::openedURLs().size();
    // Tried first by direct call for the returned false, then by the button; the unchanged URL
    // count below covers both.
    EXPECT_FALSE(screen->share(QenRecordViewController::kShareToChat));
    tap(screen->view()->viewNamed("dialogsuccess_friend"));
    EXPECT_EQ(platform::ui::openedURLs().size(), opened);
    EXPECT_TRUE(panelOpen());
}

}  // namespace
