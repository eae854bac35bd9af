/*
 * Shows a page of promoted apps as a table under a header with a title and a close button.
 * create() builds the views, then prepareWithResponse reads the page: it starts the picture
 * downloads into one group, sets up the header and rows, and reports ready on the main queue once
 * the group is done. Downloaded pictures land in images_ (the page's) and in cells_ (the rows'
 * icons), from which the table callbacks and layoutSubviews read. A click arrives either from a
 * row's button or from the tap recognizer on the table; both share the cellClicked_ flag, so that
 * one touch is reported once.
 */
#include "puffin/views/PFNativeMoreAppsView.h"

#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/URLOpening.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFSmallStores.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/PFWebImageCache.h"
#include "puffin/core/Puffin.h"

using platform::Dictionary;
using platform::Value;
using platform::render::Color;
using platform::ui::Rect;

namespace {

// The page's pictures in the order they load, with the scale each one sets.
const std::vector<std::pair<std::string, std::string>>& assetKeys() {
    // Several pictures can share one scale name. The three close pictures all write "close", so
    // the last of them in this order that carries a numeric scale decides it. The names must match
    // those that layoutSubviews looks up.
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {"close", "close"},
        {"close-portrait", "close"},
        {"close-landscape", "close"},
        {"header-portrait", "header-portrait"},
        {"header-landscape", "header-landscape"},
        {"header-tile", "header-tile"},
        {"header-center", "header-label"},
        {"install-button", "button"},
        {"play-button", "button"},
    };
    return keys;
}

// The result points into the dictionary passed in, so it may be used only while that dictionary
// lives and is not changed.
const Value* entryOf(const Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

// Unlike an empty string, nullopt means that the key is missing or its value is not a string. An
// empty string counts as present, so a value_or default does not replace it.
std::optional<std::string> textOf(const Value* dictionary, const char* key) {
    if (!dictionary) return std::nullopt;
    const Value* value = dictionary->find(key);
    if (!value || !value->isString()) return std::nullopt;
    return *value->string();
}

bool isPhone() {
    return platform::device::userInterfaceIdiomIsPhone();
}

// An asset that can be loaded: a dictionary with a "url" and a "checksum".
bool loadable(const Value* entry) {
    // The loading code dereferences both texts without a further check and relies on this test
    // having passed.
    return entry && entry->isDictionary() && textOf(entry, "url") && textOf(entry, "checksum");
}

}  // namespace

// The building is kept out of the constructor because build() calls shared_from_this(), which
// works only once a shared pointer owns the view.
std::shared_ptr<PFNativeMoreAppsView> PFNativeMoreAppsView::create(const Rect& frame) {
    auto view = std::make_shared<PFNativeMoreAppsView>(frame);
    view->build();
    return view;
}

PFNativeMoreAppsView::PFNativeMoreAppsView(const Rect& frame) : View(frame) {}

// The handlers hold the view weakly and so do not keep it alive; removing them here stops the
// notification centre from keeping entries for views that are gone.
PFNativeMoreAppsView::~PFNativeMoreAppsView() {
    for (auto token : observers_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void PFNativeMoreAppsView::build() {
    auto self = std::static_pointer_cast<PFNativeMoreAppsView>(shared_from_this());
    std::weak_ptr<PFNativeMoreAppsView> weak = self;
    headerBackgroundView_ = std::make_shared<platform::ui::View>();
    headerBackgroundView_->setClipsToBounds(true);
    headerBackgroundView_->setName("PFMoreAppsHeader");
    headerImageView_ = std::make_shared<platform::ui::ImageView>();
    headerImageView_->setContentMode(platform::render::ContentMode::Center);
    headerImageView_->setUserInteractionEnabled(false);
    headerLabel_ = std::make_shared<platform::ui::Label>();
    headerLabel_->setTextAlignment(platform::ui::TextAlignment::Center);
    closeButton_ = std::make_shared<platform::ui::Button>();
    closeButton_->setName("PFMoreAppsClose");
    // The view owns the button and the button keeps the handler, so the handler holds the view
    // weakly to avoid a cycle.
    closeButton_->addTarget(
        [weak](platform::ui::Control&, platform::ui::ControlEvent) {
            if (auto view = weak.lock()) view->closeMoreApps();
        },
        platform::ui::ControlEvent::TouchUpInside);
    tableView_ = std::make_shared<platform::ui::TableView>();
    tableView_->setSeparatorStyle(platform::ui::TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(Color::fromRGB255(0xff, 0xff, 0xff));
    // The table makes cells through these factories. They call create() rather than a bare
    // constructor because a cell has no subviews until its build() has run.
    tableView_->registerClass([] { return PFNativeMoreAppsFeaturedCell::create(); },
                              PFNativeMoreAppsFeaturedCell::kReuseIdentifier);
    tableView_->registerClass([] { return PFNativeMoreAppsRegularCell::create(); },
                              PFNativeMoreAppsRegularCell::kReuseIdentifier);
    tableView_->registerClass([] { return PFNativeMoreAppsWebViewCell::create(); },
                              PFNativeMoreAppsWebViewCell::kReuseIdentifier);
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    auto tap = std::make_shared<platform::ui::TapGestureRecognizer>(
        [weak](platform::ui::GestureRecognizer& recognizer) {
            if (auto view = weak.lock()) view->handleTap(recognizer);
        });
    // The rows' own buttons still get their touches; a click counts once either way.
    tap->setCancelsTouchesInView(false);
    tableView_->addGestureRecognizer(tap);
    // Order matters: the header goes above the table, and inside the header the close button comes
    // last, so it lies over the picture and the title and gets the touch.
    addSubview(tableView_);
    addSubview(headerBackgroundView_);
    headerBackgroundView_->addSubview(headerImageView_);
    headerBackgroundView_->addSubview(headerLabel_);
    headerBackgroundView_->addSubview(closeButton_);

    // A scale of 1 draws a picture at its own size, which is what a picture without a "scale"
    // entry gets.
    for (const auto& [key, scaleKey] : assetKeys())
        scales_[scaleKey] = 1.0;
    headerHeightOverride_ = 0;
    supportedOrientations_ = isPhone() ? 26 : 30;
    // Without a shared Puffin the orientation keeps its initial value. It picks the pictures in
    // layoutSubviews and the height of regular rows.
    if (auto pf = Puffin::sharedPuffin()) orientation_ = pf->orientation();
}

// Starts the downloads and returns at once with an empty dictionary; the result comes through the
// ready or the fail callback. The image callbacks hold the view weakly, so a view released during
// the download is simply skipped.
Dictionary PFNativeMoreAppsView::prepareWithResponse(const Dictionary& response) {
    auto group = std::make_shared<platform::Group>();
    std::weak_ptr<PFNativeMoreAppsView> weak =
        std::static_pointer_cast<PFNativeMoreAppsView>(shared_from_this());
    auto cache = PFWebImageCache::sharedCache();
    const Value* assetsEntry = entryOf(response, "assets");
    // A response without a usable "assets" dictionary is not an error: the page then has no
    // pictures of its own, and the header uses its default height.
    const Dictionary assets =
        assetsEntry && assetsEntry->isDictionary() ? *assetsEntry->dictionary() : Dictionary{};

    // 1. The page's pictures, into the group.
    for (const auto& [key, scaleKey] : assetKeys()) {
        const Value* entry = entryOf(assets, key.c_str());
        if (!loadable(entry)) continue;
        // The scale is stored when the download starts, not when it ends, so it is known whenever
        // the picture arrives.
        if (const Value* scale = entry->find("scale"); scale && scale->isNumber())
            scales_[scaleKey] = scale->asReal();
        cache->loadImageWithURLChecksumCallbackGroup(
            *textOf(entry, "url"), *textOf(entry, "checksum"),
            [weak, key = key](const std::optional<platform::render::Image>& image) {
                auto self = weak.lock();
                // A failed download leaves no entry in images_, and image() then returns null, so
                // the layout falls back to another picture or to text.
                if (self && image)
                    self->images_[key] = std::make_shared<const platform::render::Image>(*image);
            },
            group);
    }

    // 2. The header: height, colours, title.
    headerHeight_ = isPhone() ? 40 : 80;
    // A height of 0 counts as not given. On a phone "header-height" 60 gives a header of 60, while
    // 0 or a missing value leaves 40 and does not touch the override.
    if (const Value* height = entryOf(assets, "header-height");
        height && height->isNumber() && height->asReal() != 0) {
        headerHeight_ = height->asReal();
        headerHeightOverride_ = height->asReal();
    }
    // A colour the page spells wrongly gives no colour: the defaults below stand in.
    backgroundColor_ = PFColor::colorWithHexString(
        textOf(assetsEntry, "background-color").value_or(kDefaultBackgroundColor));
    headerText_ = textOf(assetsEntry, "header-text").value_or(kDefaultHeaderText);
    textColor_ =
        PFColor::colorWithHexString(textOf(assetsEntry, "text-color").value_or(kDefaultTextColor));
    headerLabel_->setText(headerText_);
    if (backgroundColor_) headerBackgroundView_->setBackgroundColor(*backgroundColor_);
    if (textColor_) headerLabel_->setTextColor(*textColor_);

    // 3. The rows.
    const Value* cells = entryOf(response, "cells");
    // Without an array of rows the page fails here, before the ready step is queued, so this call
    // reports either failure or readiness but not both. Picture downloads already started are not
    // cancelled.
    if (!cells || !cells->isArray()) {
        platform::log("PFLoadErrorInternal: MoreApps cellsMeta is not an array");
        if (auto fail = failCallback()) fail(PFLoadErrorInternal);
        return {};
    }
    auto rows = std::make_shared<std::vector<PFMoreAppsCellMeta>>();
    for (const Value& element : *cells->array()) {
        // Elements that are not dictionaries are dropped and the later ones move up. From [A, 5,
        // B] the table gets A as row 0 and B as row 1, and clicks are tracked with these row
        // numbers, not with the positions in the response.
        if (!element.isDictionary()) continue;
        PFMoreAppsCellMeta meta{*element.dictionary(), {}};
        rows->push_back(std::move(meta));
    }
    // The icons load into the rows (kept by index: the rows are final now).
    for (size_t row = 0; row < rows->size(); ++row) {
        const Value* cellAssets = entryOf((*rows)[row].cell, "assets");
        if (!cellAssets || !cellAssets->isDictionary()) continue;
        for (const auto& [key, asset] : *cellAssets->dictionary()) {
            // An asset without a url or checksum is passed over; its row still appears, without
            // that picture.
            if (!loadable(&asset)) continue;
            cache->loadImageWithURLChecksumCallbackGroup(
                *textOf(&asset, "url"), *textOf(&asset, "checksum"),
                [weak, row, key = key](const std::optional<platform::render::Image>& image) {
                    auto self = weak.lock();
                    if (self && image && row < self->cells_.size())
                        self->cells_[row].images[key] =
                            std::make_shared<const platform::render::Image>(*image);
                },
                group);
        }
    }
    cells_ = std::move(*rows);

    // 4. Ready once every picture is in (or failed).
    platform::Queue::global(platform::Queue::Priority::Background)->async([group, weak] {
        // The wait blocks its thread, so it runs on a background queue; on the main queue it would
        // freeze the interface. The views and the callback are then handled back on the main
        // queue.
        group->wait();
        platform::Queue::main()->async([weak] {
            auto self = weak.lock();
            if (!self) return;
            // Both calls are needed to bring the loaded pictures in: the layout pass picks up the
            // header and close pictures, and the reload prepares the visible rows again with their
            // icons and button pictures. They come before the ready callback.
            self->setNeedsLayout();
            self->tableView_->reloadData();
            if (auto ready = self->readyToDisplayCallback()) ready(Dictionary{});
        });
    });

    // 5. A click ends with "resetClick", or when the application leaves the foreground.
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {platform::ui::kApplicationWillResignActiveNotification, "resetClick"})
        observers_.push_back(center.addObserver(name, nullptr, [weak](const auto&) {
            platform::Queue::main()->async([weak] {
                if (auto self = weak.lock()) self->restoreClickInteraction();
            });
        }));
    return {};
}

// Only takes the view off the screen; it calls no callback and leaves rows and pictures in place.
void PFNativeMoreAppsView::destroy() {
    removeFromSuperview();
}

// The view does not remove itself on close; it only tells its owner through the callback, and
// without a callback nothing happens.
void PFNativeMoreAppsView::closeMoreApps() {
    if (auto close = closeCallback()) close();
}

// ---- rows

int64_t PFNativeMoreAppsView::tableViewNumberOfRowsInSection(platform::ui::TableView&, int64_t) {
    return static_cast<int64_t>(cells_.size());
}

std::shared_ptr<platform::ui::TableViewCell> PFNativeMoreAppsView::tableViewCellForRowAtIndexPath(
    platform::ui::TableView& tableView,
    const platform::ui::IndexPath& indexPath) {
    const size_t row = static_cast<size_t>(indexPath.row);
    // Works on a copy, so the page pictures added below do not end up in cells_. A row out of
    // range gives an empty description and so a regular cell without texts.
    PFMoreAppsCellMeta meta = row < cells_.size() ? cells_[row] : PFMoreAppsCellMeta{};
    const Value wrapped(meta.cell);
    const std::string type = textOf(&wrapped, "type").value_or("");
    const char* identifier = type == "featured"  ? PFNativeMoreAppsFeaturedCell::kReuseIdentifier
                             : type == "webview" ? PFNativeMoreAppsWebViewCell::kReuseIdentifier
                                                 : PFNativeMoreAppsRegularCell::kReuseIdentifier;
    // The button pictures belong to the page, not to the row, so they are added each time a cell
    // is prepared. One that has not loaded adds nothing, and the cell shows its title instead.
    for (const char* key : {"play-button", "install-button"})
        if (auto picture = image(key)) meta.images[key] = picture;
    auto cell = std::dynamic_pointer_cast<PFNativeMoreAppsCell>(
        tableView.dequeueReusableCellWithIdentifier(identifier));
    // The table still needs a cell when the dequeue gives none of the expected class, so an empty
    // plain one stands in.
    if (!cell) return std::make_shared<platform::ui::TableViewCell>();
    cell->prepareWithCellMeta(meta);
    std::weak_ptr<PFNativeMoreAppsView> weak =
        std::static_pointer_cast<PFNativeMoreAppsView>(shared_from_this());
    const int64_t index = indexPath.row;
    // Set on every pass, because a reused cell still holds the block, and with it the index, of
    // the row it showed before.
    cell->setClickBlock([weak, index](const Dictionary& details) {
        if (auto self = weak.lock()) self->cellClickedAtRow(index, details);
    });
    return cell;
}

std::optional<double> PFNativeMoreAppsView::tableViewHeightForRowAtIndexPath(
    platform::ui::TableView&,
    const platform::ui::IndexPath& indexPath) {
    const size_t row = static_cast<size_t>(indexPath.row);
    // The type tests must agree with those that choose the cell class. A type other than the
    // three, or none, gets height 0 here and so takes up no room in the table.
    if (row >= cells_.size()) return 0.0;
    const Value cell(cells_[row].cell);
    const std::string type = textOf(&cell, "type").value_or("");
    if (type == "featured") return PFNativeMoreAppsFeaturedCell::height();
    if (type == "webview") return PFNativeMoreAppsWebViewCell::height();
    if (type == "regular") return PFNativeMoreAppsRegularCell::height(orientation_);
    return 0.0;
}

// The path of a row's button. A click is dropped while an earlier one is still pending or when the
// row no longer exists. The flag is set before the callback runs, so a second click coming out of
// that callback is dropped too.
void PFNativeMoreAppsView::cellClickedAtRow(int64_t row, const Dictionary& details) {
    if (cellClicked_ || row < 0 || static_cast<size_t>(row) >= cells_.size()) return;
    cellClicked_ = true;
    // A copy, so the description stays valid for the tracking call below even if the click
    // callback changes the rows.
    const Dictionary cell = cells_[static_cast<size_t>(row)].cell;
    const Value wrapped(cell);
    if (auto click = clickCallback()) click(textOf(&wrapped, "link"), cell, Value(details));
    PFTrack::trackAdMoreAppsClickWithLocationWithAdIdWithRow(
        "more-apps", textOf(&wrapped, "location"), textOf(&wrapped, "ad_id"),
        static_cast<int>(row));
}

void PFNativeMoreAppsView::handleTap(platform::ui::GestureRecognizer& recognizer) {
    // The recognizer can report several states for one gesture; only its end counts as the click.
    if (recognizer.state() != platform::ui::GestureState::Ended) return;
    const platform::ui::Point point = recognizer.locationInView(tableView_.get());
    auto indexPath = tableView_->indexPathForRowAtPoint(point);
    if (!indexPath) return;  // only a tap on a row is a click
    const size_t row = static_cast<size_t>(indexPath->row);
    if (row >= cells_.size()) return;
    tableView_->deselectRowAtIndexPath(*indexPath, false);
    const Rect rowRect = tableView_->rectForRowAtIndexPath(*indexPath);
    // The tap is in the table's coordinates, as is the row's rectangle, so subtracting the origin
    // gives the place inside the row. A tap at (30, 240) on a row starting at (0, 200) is reported
    // as x 30, y 40.
    Dictionary details{{"x", point.x - rowRect.origin.x},
                       {"y", point.y - rowRect.origin.y},
                       {"width", rowRect.size.width},
                       {"height", rowRect.size.height}};
    // Reached when the row's button has already reported this touch or an earlier click is
    // pending: the row loses its selection, but nothing is reported or tracked.
    if (cellClicked_) {
        tableView_->deselectRowAtIndexPath(*indexPath, true);
        return;
    }
    cellClicked_ = true;
    const Dictionary cell = cells_[row].cell;
    const Value wrapped(cell);
    std::optional<std::string> link = textOf(&wrapped, "deep-link");
    // The deep link is used only if the device can open it, for instance because the app is
    // installed; otherwise the ordinary link is taken, which may itself be missing and is then
    // passed on as nullopt.
    if (!link || !platform::ui::canOpenURL(*link)) link = textOf(&wrapped, "link");
    if (auto click = clickCallback()) click(link, cell, Value(details));
    tableView_->deselectRowAtIndexPath(*indexPath, true);
    PFTrack::trackAdMoreAppsClickWithLocationWithAdIdWithRow(
        "more-apps", textOf(&wrapped, "location"), textOf(&wrapped, "ad_id"),
        static_cast<int>(row));
}

// Null means not loaded, failed or not named by the page; callers treat these alike.
platform::ui::ImageRef PFNativeMoreAppsView::image(const std::string& key) const {
    auto it = images_.find(key);
    return it == images_.end() ? nullptr : it->second;
}

// ---- layout

void PFNativeMoreAppsView::layoutSubviews() {
    View::layoutSubviews();
    const double width = bounds().size.width;
    const double height = bounds().size.height;
    headerBackgroundView_->setFrame({0, 0, width, headerHeight_});
    // The default colour is parsed and dereferenced even when the page has its own, so the default
    // constants for background and text must stay valid hex colours.
    const Color header =
        backgroundColor_.value_or(*PFColor::colorWithHexString(kDefaultBackgroundColor));
    headerBackgroundView_->setBackgroundColor(header);
    // The title lies over the header picture: it lets the picture show through.
    headerLabel_->setBackgroundColor(Color::clear());

    // The header picture: tiled or centred, else the one of the orientation.
    const bool landscape = orientation_ == 3 || orientation_ == 4;
    platform::ui::ImageRef picture;
    double scale = 1;
    // The first picture present wins: the tile, then the centred one, then the one for the
    // orientation. If none is there, picture stays null and the header shows only its colour and
    // title.
    if ((picture = image("header-tile"))) {
        scale = scales_["header-tile"];
    } else if ((picture = image("header-center"))) {
        scale = scales_["header-label"];
    } else if ((picture = image(landscape ? "header-landscape" : "header-portrait"))) {
        scale = scales_[landscape ? "header-landscape" : "header-portrait"];
    }
    headerImageView_->setImage(picture);
    if (picture) {
        // Guards the division below against a zero or negative scale from the page.
        if (scale <= 0) scale = 1;
        const platform::ui::Size size = picture->size();
        // The scale turns the picture's size into layout size: 640 by 80 at scale 2 becomes 320 by
        // 40. The centre is set afterwards, since it places the view according to the size just
        // given.
        headerImageView_->setFrame({0, 0, size.width / scale, size.height / scale});
        headerImageView_->setCenter({width / 2, headerHeight_ / 2});
    }

    // Here an empty "header-text" is replaced by the default, which the value_or in
    // prepareWithResponse does not do.
    headerLabel_->setText(headerText_.empty() ? std::string(kDefaultHeaderText) : headerText_);
    headerLabel_->setTextColor(
        textColor_.value_or(*PFColor::colorWithHexString(kDefaultTextColor)));
    headerLabel_->setFont({"HelveticaNeue", isPhone() ? 18.0 : 30.0, false});
    // Equal margins of 60 keep the title in the middle of the header and off the close button,
    // whose centre lies 30 from the right edge. At width 320 the title spans 60 to 260; a view
    // narrower than 120 gives it width 0.
    headerLabel_->setFrame({60, 0, std::max(0.0, width - 120), headerHeight_});

    // The close button: its picture, else an "X".
    platform::ui::ImageRef close = image("close");
    // One close picture for both orientations takes precedence; the one for the orientation is
    // only the fallback.
    if (!close) close = image(landscape ? "close-landscape" : "close-portrait");
    if (close) {
        const double closeScale = scales_["close"] > 0 ? scales_["close"] : 1;
        closeButton_->setImage(close, platform::ui::ControlState::Normal);
        // Removes an "X" that an earlier layout pass may have set before the picture arrived.
        closeButton_->setTitle(std::nullopt, platform::ui::ControlState::Normal);
        closeButton_->setFrame(
            {0, 0, close->size().width / closeScale, close->size().height / closeScale});
    } else {
        closeButton_->setTitle("X", platform::ui::ControlState::Normal);
        closeButton_->setTitleColor(*PFColor::colorWithHexString("#fff"),
                                    platform::ui::ControlState::Normal);
        closeButton_->setTitleFont({"Verdana-Bold", isPhone() ? 16.0 : 26.0, true});
        closeButton_->sizeToFit();
    }
    // Comes after both branches because the size must be known before centring. The centre stays
    // 20 below the top whatever the header's height.
    closeButton_->setCenter({width - 30, 20});

    // The table takes what the header leaves; a header taller than the view gives it height 0, not
    // a negative one.
    tableView_->setFrame({0, headerHeight_, width, std::max(0.0, height - headerHeight_)});
}
