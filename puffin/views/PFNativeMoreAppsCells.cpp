/*
 * Builds the three kinds of row for a promoted-app table and fills them from a row description.
 * Each create() makes the cell and then runs the shared build(), which needs a cell already held
 * by a shared pointer because it calls shared_from_this(). The table's owner then calls
 * prepareWithCellMeta to set texts and pictures and sets a click block, and layoutSubviews places
 * the parts from the current bounds. The subclasses reuse the base class's subviews and differ in
 * button title, text choice and geometry. A press on the button goes through buttonTapped to the
 * click block.
 */
#include "puffin/views/PFNativeMoreAppsCells.h"

#include "platform/device/DeviceFacts.h"
#include "platform/render/Color.h"

using platform::Dictionary;
using platform::Value;
using platform::render::Color;
using platform::ui::Rect;

namespace {

// A missing key and a value that is not a string both come back as an empty string, which is what
// lets prepareWithCellMeta step through its fallbacks with empty().
std::string textOf(const Dictionary& cell, const char* key) {
    auto it = cell.find(key);
    return it != cell.end() && it->second.isString() ? *it->second.string() : std::string();
}

// Null stands for a picture that the row does not have or that has not arrived yet; the callers
// pass it on or use it to choose a title instead.
platform::ui::ImageRef imageOf(const PFMoreAppsCellMeta& meta, const char* key) {
    auto it = meta.images.find(key);
    return it == meta.images.end() ? nullptr : it->second;
}

std::shared_ptr<platform::ui::Label> cellLabel(double size, bool bold, Color color) {
    auto made = std::make_shared<platform::ui::Label>();
    made->setFont(platform::render::Font::system(size, bold));
    made->setTextColor(color);
    made->setBackgroundColor(Color::clear());
    made->setUserInteractionEnabled(false);
    return made;
}

}  // namespace

PFNativeMoreAppsCell::PFNativeMoreAppsCell(std::string reuseIdentifier)
    : TableViewCell(std::move(reuseIdentifier)) {}

// Runs once per cell, before any prepareWithCellMeta, since that dereferences the views made here.
// A null title leaves the button without title, font or background colour.
void PFNativeMoreAppsCell::build(const char* buttonTitle) {
    setSelectionStyle(platform::ui::TableViewCellSelectionStyle::None);
    icon_ = std::make_shared<platform::ui::ImageView>();
    icon_->setContentMode(platform::render::ContentMode::AspectFit);
    icon_->setUserInteractionEnabled(false);
    name_ = cellLabel(16, true, Color::fromRGB255(0x33, 0x33, 0x33));
    detail_ = cellLabel(12, false, Color::fromRGB255(0x77, 0x77, 0x77));
    detail_->setNumberOfLines(2);
    button_ = std::make_shared<platform::ui::Button>();
    button_->setName("PFMoreAppsCellButton");
    if (buttonTitle) {
        button_->setTitle(buttonTitle, platform::ui::ControlState::Normal);
        button_->setTitleFont(platform::render::Font::system(13, true));
        button_->setBackgroundColor(Color::fromRGB255(0x2e, 0x8b, 0x57));
    }
    // The cell owns the button and the button keeps this handler, so a strong pointer here would
    // form a cycle and the cell would never be freed.
    std::weak_ptr<PFNativeMoreAppsCell> weak =
        std::static_pointer_cast<PFNativeMoreAppsCell>(shared_from_this());
    button_->addTarget(
        [weak](platform::ui::Control&, platform::ui::ControlEvent) {
            if (auto self = weak.lock()) self->buttonTapped();
        },
        platform::ui::ControlEvent::TouchUpInside);
    for (const auto& view :
         std::initializer_list<std::shared_ptr<platform::ui::View>>{icon_, name_, detail_, button_})
        contentView()->addSubview(view);
}

// Reports the button's centre rather than the real touch point. On a featured row of 320 by 100
// the button spans x 240 to 310 and y 32 to 68, so the details are x 275, y 50, width 320, height
// 100.
void PFNativeMoreAppsCell::buttonTapped() {
    if (!clickBlock_) return;
    const Rect bounds = this->bounds();
    const platform::ui::Point at = button_->frame().center();
    clickBlock_(Dictionary{
        {"x", at.x}, {"y", at.y}, {"width", bounds.size.width}, {"height", bounds.size.height}});
}

// Sets the picture and both texts every time, even when they are empty, so a reused cell does not
// keep those of the row it showed before.
void PFNativeMoreAppsCell::prepareWithCellMeta(const PFMoreAppsCellMeta& meta) {
    icon_->setImage(imageOf(meta, "icon"));
    name_->setText(textOf(meta.cell, "name"));
    std::string detail = textOf(meta.cell, "description");
    // The first text that is not empty wins: the description, then the publisher, then "text".
    if (detail.empty()) detail = textOf(meta.cell, "publisher");
    if (detail.empty()) detail = textOf(meta.cell, "text");
    detail_->setText(detail);
    setNeedsLayout();
}

// ---- featured: a larger row with a play button

std::shared_ptr<PFNativeMoreAppsFeaturedCell> PFNativeMoreAppsFeaturedCell::create() {
    auto cell = std::make_shared<PFNativeMoreAppsFeaturedCell>();
    cell->build("Play");
    cell->setBackgroundColor(Color::fromRGB255(0xfd, 0xf6, 0xe3));
    // Has to follow build(), which creates the name label with the smaller 16 point font.
    cell->name_->setFont(platform::render::Font::system(18, true));
    return cell;
}

void PFNativeMoreAppsFeaturedCell::prepareWithCellMeta(const PFMoreAppsCellMeta& meta) {
    PFNativeMoreAppsCell::prepareWithCellMeta(meta);
    auto image = imageOf(meta, "play-button");
    button_->setImage(image, platform::ui::ControlState::Normal);
    // Picture and title exclude each other: once the picture is there the title is removed, and
    // without it the title returns, which matters when the cell is reused.
    button_->setTitle(image ? std::nullopt : std::optional<std::string>("Play"),
                      platform::ui::ControlState::Normal);
}

void PFNativeMoreAppsFeaturedCell::layoutSubviews() {
    PFNativeMoreAppsCell::layoutSubviews();
    const double width = bounds().size.width;
    const double height = bounds().size.height;
    icon_->setFrame({10, (height - 80) / 2, 80, 80});
    button_->setFrame({width - 80, (height - 36) / 2, 70, 36});
    // 100 is the text's left edge and 90 is the button's 80 plus a gap of 10. At width 320 the
    // text is 130 wide and ends at 230, with the button starting at 240; below 190 the width is
    // held at 0 instead of going negative.
    const double textWidth = std::max(0.0, width - 100 - 90);
    name_->setFrame({100, height / 2 - 30, textWidth, 26});
    detail_->setFrame({100, height / 2 - 2, textWidth, 34});
}

// ---- regular: icon, name, text and an install button

double PFNativeMoreAppsRegularCell::height(int64_t orientation) {
    if (!platform::device::userInterfaceIdiomIsPhone()) return 134;
    return orientation == 3 || orientation == 4 ? 75 : 77;
}

std::shared_ptr<PFNativeMoreAppsRegularCell> PFNativeMoreAppsRegularCell::create() {
    auto cell = std::make_shared<PFNativeMoreAppsRegularCell>();
    cell->build("Install");
    cell->setBackgroundColor(Color::fromRGB255(0xff, 0xff, 0xff));
    return cell;
}

void PFNativeMoreAppsRegularCell::prepareWithCellMeta(const PFMoreAppsCellMeta& meta) {
    PFNativeMoreAppsCell::prepareWithCellMeta(meta);
    auto image = imageOf(meta, "install-button");
    button_->setImage(image, platform::ui::ControlState::Normal);
    button_->setTitle(image ? std::nullopt : std::optional<std::string>("Install"),
                      platform::ui::ControlState::Normal);
    if (image) button_->setBackgroundColor(Color::clear());
}

void PFNativeMoreAppsRegularCell::layoutSubviews() {
    PFNativeMoreAppsCell::layoutSubviews();
    const double width = bounds().size.width;
    const double height = bounds().size.height;
    // The icon is at most 57 and otherwise leaves 8 above and below: a height of 77 gives min(57,
    // 61) = 57, a height of 60 gives 44. The text's left edge moves with it.
    const double side = std::min(57.0, height - 16);
    icon_->setFrame({10, (height - side) / 2, side, side});
    button_->setFrame({width - 86, (height - 30) / 2, 76, 30});
    const double left = 20 + side;
    // 96 is the button's 86 plus a gap of 10. At width 320 with an icon of 57 the text starts at
    // 77 and is 147 wide, so it ends at 224, before the button at 234.
    const double textWidth = std::max(0.0, width - left - 96);
    name_->setFrame({left, height / 2 - 24, textWidth, 22});
    detail_->setFrame({left, height / 2 - 2, textWidth, 30});
}

// ---- web view: the cell's text

std::shared_ptr<PFNativeMoreAppsWebViewCell> PFNativeMoreAppsWebViewCell::create() {
    auto cell = std::make_shared<PFNativeMoreAppsWebViewCell>();
    cell->build(nullptr);
    // The button is still created, since the base class lays no condition on the row type, but
    // this row only hides it and never gives it a frame.
    cell->button_->setHidden(true);
    cell->setBackgroundColor(Color::fromRGB255(0xff, 0xff, 0xff));
    return cell;
}

void PFNativeMoreAppsWebViewCell::prepareWithCellMeta(const PFMoreAppsCellMeta& meta) {
    PFNativeMoreAppsCell::prepareWithCellMeta(meta);
    // Must come after the base call, which prefers the description; this row shows "text" even
    // when a description exists.
    detail_->setText(textOf(meta.cell, "text"));
}

void PFNativeMoreAppsWebViewCell::layoutSubviews() {
    PFNativeMoreAppsCell::layoutSubviews();
    const double width = bounds().size.width;
    name_->setFrame({10, 10, std::max(0.0, width - 20), 22});
    detail_->setFrame({10, 36, std::max(0.0, width - 20), 54});
}
