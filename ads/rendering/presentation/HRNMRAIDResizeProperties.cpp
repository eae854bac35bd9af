/*
 * Turns an MRAID creative's resize dictionary into a frame and keeps the presented ad at that
 * frame. The geometry helpers are pure functions over rectangles, and the presenter uses the same
 * validity test when properties are set, before presenting and after a turn. Offsets are held in
 * the reference view's coordinates and converted to the crop view's each time a frame is needed,
 * so a stored request follows the reference view. After a turn, the frame is reapplied until it
 * holds, and only then is the ad either kept or closed with an error.
 */
#include "ads/rendering/presentation/HRNMRAIDResizeProperties.h"

#include <array>
#include <cstdlib>
#include <sstream>

#include "ads/foundation/HRNSettings.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Screen.h"

namespace {

// The numbers double as the switch cases of closeButtonRectForPositionContentFrame and as indexes
// into the mask array of autoresizingMaskForClosePosition, so all three must change together.
int64_t positionFromName(const std::string& name) {
    static const std::array<std::pair<const char*, int64_t>, 7> table = {{
        {"top-right", 0},
        {"top-center", 1},
        {"top-left", 2},
        {"center", 3},
        {"bottom-right", 4},
        {"bottom-center", 5},
        {"bottom-left", 6},
    }};
    for (const auto& [text, value] : table)
        if (name == text) return value;
    return 0;
}

// Creatives may send numbers as text. strtod reads the leading number and ignores the rest, so
// "50px" gives 50, while "abc" leaves end at the start and gives std::nullopt.
std::optional<double> number(const platform::Value& value) {
    if (value.isNumber()) return value.asReal();
    if (const std::string* text = value.string()) {
        char* end = nullptr;
        const double parsed = std::strtod(text->c_str(), &end);
        if (end != text->c_str()) return parsed;
    }
    return std::nullopt;
}

// Exact comparison without tolerance: a difference of a fraction of a point counts as another
// rectangle.
bool sameRect(const platform::ui::Rect& a, const platform::ui::Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

}  // namespace

std::optional<HRNMRAIDResizeProperties>
HRNMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(
    const platform::Dictionary& dictionary) {
    // All keys are checked first, so the at() lookups below always find their entry. Only a
    // missing key rejects the dictionary; a size or offset that is present but unreadable becomes
    // 0.
    for (const char* key :
         {"width", "height", "offsetX", "offsetY", "customClosePosition", "allowOffscreen"})
        if (dictionary.find(key) == dictionary.end()) return std::nullopt;
    HRNMRAIDResizeProperties properties;
    properties.size.width = number(dictionary.at("width")).value_or(0);
    properties.size.height = number(dictionary.at("height")).value_or(0);
    properties.offset.x = number(dictionary.at("offsetX")).value_or(0);
    properties.offset.y = number(dictionary.at("offsetY")).value_or(0);
    properties.allowOffscreen = HRNValueBoolValue(dictionary.at("allowOffscreen"));
    properties.customClosePosition =
        positionFromName(dictionary.at("customClosePosition").asString());
    return properties;
}

platform::ui::Rect HRNMRAIDResizeProperties::closeButtonRectForPositionContentFrame(
    int64_t position,
    const platform::ui::Rect& f) {
    constexpr double side = 50;
    const double midX = f.minX() + f.size.width / 2;
    const double midY = f.minY() + f.size.height / 2;
    // x and y start at the top-left corner, so each case changes only the axis that differs. For a
    // frame at (10, 20) sized 300 x 250, position 4 gives x = 310 - 50 = 260 and y = 270 - 50 =
    // 220; position 1 gives x = 160 - 25 = 135 and keeps y = 20.
    double x = f.minX();
    double y = f.minY();
    switch (position) {
        case 0:
            x = f.maxX() - side;
            break;
        case 1:
            x = midX - side / 2;
            break;
        case 2:
            break;
        case 3:
            x = midX - side / 2;
            y = midY - side / 2;
            break;
        case 4:
            x = f.maxX() - side;
            y = f.maxY() - side;
            break;
        case 5:
            x = midX - side / 2;
            y = f.maxY() - side;
            break;
        case 6:
            y = f.maxY() - side;
            break;
        default:
            break;
    }
    return platform::ui::Rect(x, y, side, side);
}

uint64_t HRNMRAIDResizeProperties::autoresizingMaskForClosePosition(int64_t position) {
    // Each value is a sum of flexible margins: left 1, right 4, top 8, bottom 32. Top-right is 33
    // = 32 + 1, leaving the top and right distances fixed; the center is 45, all four margins. The
    // width (2) and height (16) bits are never set, so the button keeps its size.
    static constexpr std::array<uint64_t, 7> masks = {33, 37, 36, 45, 9, 13, 12};
    return position >= 0 && position < 7 ? masks[static_cast<size_t>(position)] : 0;
}

bool HRNMRAIDResizeProperties::isContentFrameValidForBoundsAllowOffscreenCloseButtonPosition(
    const platform::ui::Rect& frame,
    const platform::ui::Rect& bounds,
    bool allowOffscreen,
    int64_t position) {
    const platform::ui::Rect inside =
        allowOffscreen ? closeButtonRectForPositionContentFrame(position, frame) : frame;
    // A rectangle lies within the bounds exactly when intersecting leaves it unchanged. In 320 x
    // 480 bounds, a 200 x 100 frame at (200, 0) is cut to 120 wide and fails; with allowOffscreen
    // and position 2, only the close rectangle at (200, 0) is tested, and it passes.
    return sameRect(inside.intersection(bounds), inside);
}

// Each axis moves at most once: with bounds 320 wide, a frame 200 wide at x = 200 moves to 120. A
// frame larger than the bounds still sticks out afterwards, so callers that need a fit must test
// the result again.
platform::ui::Rect HRNMRAIDResizeProperties::adjustedContentFrameInBounds(
    const platform::ui::Rect& frame,
    const platform::ui::Rect& bounds) {
    platform::ui::Rect moved = frame;
    if (moved.minX() < bounds.minX())
        moved.origin.x = bounds.minX();
    else if (moved.maxX() > bounds.maxX())
        moved.origin.x = bounds.maxX() - moved.size.width;
    if (moved.minY() < bounds.minY())
        moved.origin.y = bounds.minY();
    else if (moved.maxY() > bounds.maxY())
        moved.origin.y = bounds.maxY() - moved.size.height;
    return moved;
}

std::string HRNMRAIDResizeProperties::description() const {
    std::ostringstream out;
    out << "<HRNMRAIDResizeProperties: size {" << size.width << ", " << size.height << "}, offset {"
        << offset.x << ", " << offset.y << "}, customClosePosition " << customClosePosition
        << ", allowOffscreen " << (allowOffscreen ? "YES" : "NO") << ">";
    return out.str();
}

// ---- HRNMRAIDResizeOverlayPresenter ----

HRNMRAIDResizeOverlayPresenter::HRNMRAIDResizeOverlayPresenter(
    std::shared_ptr<platform::ui::View> referenceView)
    : referenceView_(std::move(referenceView)) {}

void HRNMRAIDResizeOverlayPresenter::reportError(const std::string& format,
                                                 const std::string& action) const {
    auto handler = MRAIDEventHandler_.lock();
    if (!handler) return;
    std::string message = format;
    if (auto at = message.find("%@"); at != std::string::npos && resizeProperties_)
        message.replace(at, 2, resizeProperties_->description());
    handler->handleErrorAction(message, action);
}

bool HRNMRAIDResizeOverlayPresenter::resizePropertiesAreValidRelativeToView(
    const HRNMRAIDResizeProperties& properties,
    const platform::ui::View& view) const {
    // The offset counts from the reference view's origin, so this frame is already in that view's
    // coordinates and the screen is converted to match.
    const platform::ui::Rect frame(properties.offset.x, properties.offset.y, properties.size.width,
                                   properties.size.height);
    // The screen's application frame in the view's coordinates (the window is the screen).
    const platform::ui::Rect bounds =
        view.convertRectFromView(platform::ui::Screen::main().applicationFrame(), nullptr);
    using P = HRNMRAIDResizeProperties;
    if (P::isContentFrameValidForBoundsAllowOffscreenCloseButtonPosition(
            frame, bounds, properties.allowOffscreen, properties.customClosePosition))
        return true;
    // Shifting is only tried for ads that must stay on screen. The second test below rejects
    // frames that are too large to fit even after the shift.
    if (properties.allowOffscreen) return false;
    return P::isContentFrameValidForBoundsAllowOffscreenCloseButtonPosition(
        P::adjustedContentFrameInBounds(frame, bounds), bounds, false,
        properties.customClosePosition);
}

// Missing or refused properties leave the previously stored ones in place.
void HRNMRAIDResizeOverlayPresenter::setResizeProperties(
    const std::optional<HRNMRAIDResizeProperties>& properties) {
    if (!properties || !referenceView_) return;
    if (resizePropertiesAreValidRelativeToView(*properties, *referenceView_)) {
        resizeProperties_ = properties;
        return;
    }
    // The message describes the refused properties; reportError would describe the stored ones
    // instead.
    if (auto handler = MRAIDEventHandler_.lock())
        handler->handleErrorAction(
            "Received invalid resize properties " + properties->description(),
            "setResizeProperties");
}

bool HRNMRAIDResizeOverlayPresenter::isReadyToPresent() const {
    if (!resizeProperties_ || !referenceView_) return false;
    // Checked again because the reference view or the screen may have changed since the properties
    // were stored.
    if (resizePropertiesAreValidRelativeToView(*resizeProperties_, *referenceView_))
        return HRNTransparentOverlayPresenter::isReadyToPresent();
    reportError("Tried to resize with invalid resize properties %@", "resize");
    return false;
}

platform::ui::Rect HRNMRAIDResizeOverlayPresenter::contentFrame() const {
    if (!resizeProperties_ || !referenceView_) return {};
    const auto& p = *resizeProperties_;
    // Conversion comes before the shift, since the shift compares the frame with the crop view's
    // own bounds.
    platform::ui::Rect frame = referenceView_->convertRectToView(
        platform::ui::Rect(p.offset.x, p.offset.y, p.size.width, p.size.height), cropView().get());
    if (p.allowOffscreen) return frame;
    const platform::ui::Rect bounds = cropView()->bounds();
    if (!HRNMRAIDResizeProperties::isContentFrameValidForBoundsAllowOffscreenCloseButtonPosition(
            frame, bounds, false, p.customClosePosition))
        frame = HRNMRAIDResizeProperties::adjustedContentFrameInBounds(frame, bounds);
    return frame;
}

void HRNMRAIDResizeOverlayPresenter::composeTransparentInterstitialViewsForPresentation() {
    // The base class goes first, so the mask and frame set below are the last ones applied.
    HRNTransparentOverlayPresenter::composeTransparentInterstitialViewsForPresentation();
    // The resized ad keeps the frame it asked for whatever the overlay's size.
    if (auto controller = presentedViewController()) {
        controller->view()->setAutoresizingMask(platform::ui::View::kAutoresizingNone);
        controller->view()->setFrame(contentFrame());
    }
}

void HRNMRAIDResizeOverlayPresenter::updateTransparentInterstitialOrientation() {
    HRNTransparentOverlayPresenter::updateTransparentInterstitialOrientation();
    repositionContentIfNeeded();
}

void HRNMRAIDResizeOverlayPresenter::repositionContentIfNeeded() {
    auto controller = presentedViewController();
    if (!controller || !controller->isViewLoaded() || !resizeProperties_) return;
    const platform::ui::Rect wanted = contentFrame();
    // Setting the frame is followed by another look 0.1 s later, repeated until the view is found
    // at the wanted frame. Validity is judged only on such a settled pass. The weak reference lets
    // the presenter go away between passes.
    if (!sameRect(controller->view()->frame(), wanted)) {
        controller->view()->setFrame(wanted);
        std::weak_ptr<HRNTransparentOverlayPresenter> weakSelf = weak_from_this();
        platform::Queue::main()->after(0.1, [weakSelf] {
            if (auto self =
                    std::static_pointer_cast<HRNMRAIDResizeOverlayPresenter>(weakSelf.lock()))
                self->repositionContentIfNeeded();
        });
        return;
    }
    // contentFrame has already shifted the frame where allowed, so failure here means that it is
    // too large or, with allowOffscreen, that its close rectangle is out of bounds. A frame 400
    // wide that fitted a 480 wide crop view fails once that view is 320 wide.
    if (HRNMRAIDResizeProperties::isContentFrameValidForBoundsAllowOffscreenCloseButtonPosition(
            wanted, cropView()->bounds(), resizeProperties_->allowOffscreen,
            resizeProperties_->customClosePosition))
        return;
    auto handler = MRAIDEventHandler_;
    std::weak_ptr<HRNViewController> weakController = controller;
    // The block captures the handler and controller weakly and not the presenter, so it still
    // works if the presenter is gone. The error is reported before the controller is asked to
    // leave the screen.
    platform::Queue::main()->async([handler, weakController] {
        if (auto events = handler.lock())
            events->handleErrorAction("Resize properties became invalid after device rotation.",
                                      "resize");
        if (auto shown = weakController.lock()) shown->relinquishScreenWithCompletion(nullptr);
    });
}
