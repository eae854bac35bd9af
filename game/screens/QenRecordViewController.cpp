/*
 * Lists the houses with the date and number of the player's successes, and opens a panel for a
 * house already bought, from which that success can be shared. The model arrives through the bound
 * value "mdata" and may be null, so most methods check it first. Loading the view reads the
 * records, the table callbacks turn them into rows, and a tap on a row opens the panel and stores
 * the row in selrow_, which share reads later. The panel and the leave button are switched
 * together: while one is open the other is disabled.
 */
#include "game/screens/QenRecordViewController.h"

#include "game/model/QenNumbers.h"
#include "game/screens/QenRecordTableViewCell.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "sdk/tern/BaseReq.h"
#include "sdk/tern/TNApi.h"
#include "sdk/tern/TNMediaMessage.h"

using platform::ui::IndexPath;
using platform::ui::TableView;
using platform::ui::TableViewCell;

namespace {

constexpr double kRowTextSize = 16;
constexpr double kNoteSize = 14;

// Row backgrounds take turns from the top; rows from this one on keep the cell's picture.
constexpr int64_t kPatternedRows = 15;

// A house without a record has no entry, which gives empty text. Looking it up with find adds
// nothing to the map.
std::string valueFor(const QenData::StringMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

}  // namespace

QenRecordViewController::QenRecordViewController() {
    bindOutlet("tableview_record", &tableview_record);
    bindOutlet("dialogsuccess", &dialogsuccess);
    bindOutlet("dialogsuccess_succimg", &dialogsuccess_succimg);
    bindOutlet("dialogsuccess_note", &dialogsuccess_note);
    bindOutlet("bleaveRecord", &bleaveRecord);
    bindValue("mdata", &mdata_);

    // Looks at mdata_ when a button is tapped, not when the constructor runs, since the model is
    // bound later. The check is needed here because sid_button is read before playSound makes its
    // own.
    auto buttonSound = [this] {
        if (mdata_) playSound(mdata_->sid_button);
    };
    bindAction("dialogsuccess_friend:", [this, buttonSound](platform::runtime::Object*) {
        buttonSound();
        share(kShareToChat);
    });
    bindAction("dialogsuccess_timeline:", [this, buttonSound](platform::runtime::Object*) {
        buttonSound();
        share(kShareToTimeline);
    });
    bindAction("dialogsuccess_close:", [this, buttonSound](platform::runtime::Object*) {
        buttonSound();
        dismissSucc();
    });
    bindAction("dialogsuccess_moregame:", [](platform::runtime::Object*) {});
    // The leave button's unwind segue leaves the screen.
    bindAction("leaveRecord:", [buttonSound](platform::runtime::Object*) { buttonSound(); });
}

// Shares the house in selrow_ and returns what sendReq reports, or false without a model. A row
// beyond the lists gives empty text; a negative one becomes a huge size_t and fails the same
// bounds test.
bool QenRecordViewController::share(int32_t scene) {
    if (!mdata_) return false;
    const auto at = static_cast<size_t>(selrow_);
    const std::string name = at < mdata_->housename.size() ? mdata_->housename[at] : std::string();
    auto message = TNMediaMessage::message();
    message->title = "三千起家，一年时间我就买到了" + name + "！你能做到吗？";
    message->description =
        at < mdata_->housesuccmsg.size() ? mdata_->housesuccmsg[at] : std::string();
    // The thumbnail is optional: if the picture cannot be loaded, the message goes out without it.
    if (auto thumb = platform::ui::imageNamed("icon180.png")) message->setThumbImage(*thumb);
    auto page = TNWebpageObject::object();
    page->webpageUrl = mdata_->readDownloadsite();
    message->mediaObject = page;

    auto request = std::make_shared<SendMessageToTNReq>();
    request->bText = false;
    request->message = message;
    request->scene = scene;
    // The messenger's answer comes back through the app delegate.
    return TNApi::sendReq(request);
}

void QenRecordViewController::playSound(uint32_t sound) {
    if (mdata_ && mdata_->isSoundOn()) platform::media::playSystemSound(sound);
}

void QenRecordViewController::viewDidLoad() {
    if (auto table = tableview_record.lock())
        table->setSeparatorStyle(platform::ui::TableViewCellSeparatorStyle::None);
    // Sets the starting state. The panel must be hidden, because a tap on a row opens it only
    // while it is.
    dismissSucc();
    // Records found damaged (now, or earlier by any model of this run) were moved aside and
    // started afresh: the player hears it once, rather than meeting empty records unexplained.
    if (mdata_) mdata_->loadRecord();
    // Asked after loadRecord, so damage found by this very load is reported too.
    if (!QenData::takeRecordsSetAside().empty()) {
        std::make_shared<platform::ui::AlertView>(kRecordsSetAsideTitle, kRecordsSetAsideMessage,
                                                  std::weak_ptr<platform::ui::AlertViewDelegate>(),
                                                  std::string("确定"))
            ->show();
    }
}

// Opens the panel and locks the leave button before checking its input, so with no model or a
// negative index the panel still opens but its note and picture are not touched.
void QenRecordViewController::showSucc(int32_t index) {
    if (auto panel = dialogsuccess.lock()) panel->setHidden(false);
    if (auto button = bleaveRecord.lock()) button->setEnabled(false);
    if (!mdata_ || index < 0) return;
    const auto at = static_cast<size_t>(index);
    if (auto note = dialogsuccess_note.lock()) {
        note->setFont({mdata_->fontname, kNoteSize, false});
        // An index past the list clears the note, and likewise the picture below, so nothing of
        // the house shown before remains.
        note->setText(at < mdata_->housesuccmsg.size() ? mdata_->housesuccmsg[at] : std::string());
    }
    if (auto picture = dialogsuccess_succimg.lock())
        picture->setImage(at < mdata_->houseimgressucc.size()
                              ? platform::ui::imageNamed(mdata_->houseimgressucc[at])
                              : nullptr);
}

// Undoes both switches of showSucc; the note and picture stay until the next one is shown.
void QenRecordViewController::dismissSucc() {
    if (auto panel = dialogsuccess.lock()) panel->setHidden(true);
    if (auto button = bleaveRecord.lock()) button->setEnabled(true);
}

// Without a model the table has no rows, so it asks for no cells. The cell method relies on this
// and uses mdata_ unchecked.
int64_t QenRecordViewController::tableViewNumberOfRowsInSection(TableView&, int64_t) {
    return mdata_ ? mdata_->housenbr : 0;
}

std::shared_ptr<TableViewCell> QenRecordViewController::tableViewCellForRowAtIndexPath(
    TableView& tableView,
    const IndexPath& indexPath) {
    mdata_->loadRecord();
    // The identifier must be registered before the dequeue below can build a cell from the nib.
    tableView.registerNib(platform::ui::Nib::named(QenRecordTableViewCell::kNibName),
                          QenRecordTableViewCell::kReuseIdentifier);
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(
        QenRecordTableViewCell::kReuseIdentifier, indexPath);
    auto record = std::dynamic_pointer_cast<QenRecordTableViewCell>(cell);
    // A cell of another class has none of these labels and is returned unfilled.
    if (!record) return cell;

    const int64_t row = indexPath.row;
    // The record maps are keyed by the house's index as decimal text, so row 3 is found under "3".
    const std::string key = std::to_string(row);
    const auto at = static_cast<size_t>(row);
    const platform::render::Font font{mdata_->fontname, kRowTextSize, false};
    auto fill = [&font](const std::weak_ptr<platform::ui::Label>& outlet, const std::string& text) {
        if (auto label = outlet.lock()) {
            label->setText(text);
            label->setFont(font);
        }
    };
    fill(record->housename, at < mdata_->housename.size() ? mdata_->housename[at] : std::string());
    fill(record->succnbr, valueFor(mdata_->record_succnbr, key));
    fill(record->firstdate, valueFor(mdata_->record_date, key));
    // Three pictures repeat, numbered from 1: rows 0, 1 and 2 use 1, 2 and 3, and row 4 uses 4 % 3
    // + 1 = 2.
    if (row < kPatternedRows) {
        if (auto background = record->background.lock())
            background->setImage(
                platform::ui::imageNamed("background_recordcell" + std::to_string(row % 3 + 1)));
    }
    record->setSelectionStyle(platform::ui::TableViewCellSelectionStyle::None);
    return cell;
}

void QenRecordViewController::tableViewDidSelectRowAtIndexPath(TableView&,
                                                               const IndexPath& indexPath) {
    if (!mdata_) return;
    // Played before the purchase check, so a house not yet bought also answers the tap with a
    // sound.
    playSound(mdata_->sid_selgoods);
    const auto row = static_cast<int32_t>(indexPath.row);
    const bool bought = qen::intValue(valueFor(mdata_->record_succnbr, std::to_string(row))) >= 1;
    auto panel = dialogsuccess.lock();
    // While the panel is open, a tap on another row changes nothing. selrow_ therefore stays the
    // house on display, the one share will name.
    if (bought && panel && panel->isHidden()) {
        showSucc(row);
        selrow_ = row;
    }
}
