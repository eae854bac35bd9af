/*
 * Shows alerts one at a time from a queue shared by the whole process. show() appends an alert,
 * and showNextAlert() presents the front one unless a dismissal is still to be reported.
 * Presenting builds the views once, covers the key window and lays the box out. A tapped button
 * tells the delegate and then dismisses; dismissing leaves the queue at once, and a later
 * main-queue call reports it and brings up the next alert.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <deque>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/StateResets.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

constexpr double kBoxWidth = 270;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
// The least room kept between the box and the screen's top and bottom edges.
constexpr double kScreenMargin = 20;

const Color kTint = Color::fromRGB255(0, 122, 255);
const Color kLine = Color::fromRGB255(200, 199, 204);

// The alerts shown or waiting, the one on screen first.
std::deque<std::shared_ptr<AlertView>>& alertQueue() {
    static std::deque<std::shared_ptr<AlertView>> queue;
    return queue;
}

// Dismissals whose delegate call has not run yet; the next alert waits for them.
int pendingDismissals = 0;

// A test starts with no alert shown or waiting. (Dismissals under way still end: their calls
// are queued.)
const StateReset kAlertQueueReset{[] {
    // The shared queue is emptied before the views are taken down, and the local copy keeps the
    // alerts alive meanwhile. pendingDismissals is left alone: each queued call still decrements
    // it, so zeroing it here would send it below zero and showNextAlert() would then present
    // nothing.
    auto queue = std::move(alertQueue());
    alertQueue().clear();
    for (const auto& alert : queue)
        alert->removeFromSuperview();
}};

void showNextAlert() {
    auto& queue = alertQueue();
    // Calling this with the front alert already showing is harmless, as present() returns early.
    if (pendingDismissals == 0 && !queue.empty()) queue.front()->present();
}

// The rounded white box, with hairlines above and between the buttons.
class AlertBox : public View {
  public:
    // Set by AlertView::layoutSubviews(), in the box's own coordinates, so the lines drawn match
    // the button frames.
    double buttonsTop = 0;
    bool sideBySide = false;
    size_t buttonCount = 0;

    void draw(render::Canvas& canvas, const Rect& rect) override {
        canvas.fillRect(rect, Color::fromRGB255(248, 248, 248), 12);
        if (buttonCount == 0) return;
        canvas.fillRect(Rect(0, buttonsTop, rect.width(), 0.5), kLine);
        if (sideBySide) {
            canvas.fillRect(Rect(rect.width() / 2, buttonsTop, 0.5, kButtonHeight), kLine);
        } else {
            // Starts at 1 because the line above the first button is already drawn. Three stacked
            // buttons get lines at buttonsTop, +44 and +88.
            for (size_t i = 1; i < buttonCount; ++i) {
                canvas.fillRect(Rect(0, buttonsTop + i * kButtonHeight, rect.width(), 0.5), kLine);
            }
        }
    }
};

}  // namespace

AlertView::AlertView(std::string title,
                     std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : View(Screen::main().bounds()),
      title_(std::move(title)),
      message_(std::move(message)),
      delegate_(std::move(delegate)),
      hasCancel_(cancelButtonTitle.has_value()) {
    // The order of these pushes fixes the button indexes: "Cancel" with {"A", "B"} gives Cancel 0,
    // A 1 and B 2.
    if (cancelButtonTitle) buttonTitles_.push_back(*cancelButtonTitle);
    for (auto& t : otherButtonTitles)
        buttonTitles_.push_back(std::move(t));
    setBackgroundColor(Color::black().withAlpha(0.4));
}

std::string AlertView::buttonTitleAtIndex(int64_t index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttonTitles_[index];
}

std::shared_ptr<Button> AlertView::buttonAtIndex(int64_t index) const {
    // Buttons exist only once the alert has been presented, so a waiting alert answers null here
    // although numberOfButtons() already counts its titles.
    if (index < 0 || index >= static_cast<int64_t>(buttons_.size())) return nullptr;
    return buttons_[index];
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    assertMainThread("AlertView::visibleAlerts");
    auto& queue = alertQueue();
    // The front alert may be waiting for an earlier dismissal to be reported, and then nothing is
    // on screen.
    if (queue.empty() || !queue.front()->onScreen_) return {};
    return {queue.front()};
}

void AlertView::show() {
    assertMainThread("AlertView::show");
    auto& queue = alertQueue();
    // The alert must be owned by a shared_ptr, because the queue shares ownership of it.
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (std::find(queue.begin(), queue.end(), self) != queue.end()) return;
    queue.push_back(self);
    showNextAlert();
}

void AlertView::buildContent() {
    // An alert shown again after its dismissal reuses its views.
    if (box_) return;
    auto box = std::make_shared<AlertBox>();
    box_ = box;
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setText(title_);
    titleLabel_->setFont(render::Font::system(17, true));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setText(message_);
    messageLabel_->setFont(render::Font::system(13));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    box_->addSubview(titleLabel_);
    box_->addSubview(messageLabel_);
    // The alert owns the buttons and they own their handlers, so a strong pointer captured here
    // would keep the alert alive for good.
    std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
    for (size_t i = 0; i < buttonTitles_.size(); ++i) {
        auto button = std::make_shared<Button>();
        button->setName(buttonTitles_[i]);
        button->setTitle(buttonTitles_[i], ControlState::Normal);
        button->setTitleColor(kTint, ControlState::Normal);
        button->setTitleFont(render::Font::system(17, hasCancel_ && i == 0));
        button->addTarget(
            [weak, i](Control&, ControlEvent) {
                if (auto alert = weak.lock()) alert->clicked(static_cast<int64_t>(i));
            },
            ControlEvent::TouchUpInside);
        buttons_.push_back(button);
        box_->addSubview(button);
    }
    addSubview(box_);
    setNeedsLayout();
}

void AlertView::layoutSubviews() {
    if (!box_) return;
    auto box = std::static_pointer_cast<AlertBox>(box_);
    double inner = kBoxWidth - 2 * kPadding;
    // y runs down the box and ends as its height. A title 20 high and a message 30 high put
    // buttonsTop at 20 + 24 + 30 + 20 = 94, and two buttons side by side make the box 138 high.
    double y = kPadding + 4;
    if (!title_.empty()) {
        double h = titleLabel_->sizeThatFits(Size{inner, 1e6}).height;
        titleLabel_->setFrame(Rect(kPadding, y, inner, h));
        y += h + 4;
    }
    if (!message_.empty()) {
        double h = messageLabel_->sizeThatFits(Size{inner, 1e6}).height;
        // A long message is cut so that the box and its buttons stay on the screen.
        const double buttons =
            buttons_.size() == 2 ? kButtonHeight : kButtonHeight * double(buttons_.size());
        // Takes off all that the box needs besides the message. With a height of 480, y at 44 and
        // three buttons, room is 480 - 40 - 44 - 20 - 132 = 244, which makes the box 440 high and
        // leaves 20 above and below.
        const double room = bounds().height() - 2 * kScreenMargin - y - kPadding - 4 - buttons;
        if (h > room) {
            h = std::max(0.0, room);
            messageLabel_->setClipsToBounds(true);
        }
        messageLabel_->setFrame(Rect(kPadding, y, inner, h));
        y += h;
    }
    y += kPadding + 4;
    box->buttonsTop = y;
    box->buttonCount = buttons_.size();
    box->sideBySide = buttons_.size() == 2;
    if (box->sideBySide) {
        // Cancel on the left, the other on the right.
        buttons_[0]->setFrame(Rect(0, y, kBoxWidth / 2, kButtonHeight));
        buttons_[1]->setFrame(Rect(kBoxWidth / 2, y, kBoxWidth / 2, kButtonHeight));
        y += kButtonHeight;
    } else {
        // Stacked, the cancel button last.
        std::vector<std::shared_ptr<Button>> order(buttons_.begin(), buttons_.end());
        // Only this copy is rotated, {Cancel, A, B} to {A, B, Cancel}; buttons_ keeps its order
        // because its positions are the indexes given to the delegate.
        if (hasCancel_ && order.size() > 1)
            std::rotate(order.begin(), order.begin() + 1, order.end());
        for (auto& b : order) {
            b->setFrame(Rect(0, y, kBoxWidth, kButtonHeight));
            y += kButtonHeight;
        }
    }
    Rect b = bounds();
    box_->setFrame(Rect(b.minX() + (b.width() - kBoxWidth) / 2, b.minY() + (b.height() - y) / 2,
                        kBoxWidth, y));
}

void AlertView::present() {
    if (onScreen_) return;
    // Set even when there is no key window: the alert then counts as shown and holds up the queue
    // until it is dismissed.
    onScreen_ = true;
    buildContent();
    if (auto window = Application::shared().keyWindow()) {
        setFrame(window->bounds());
        window->addSubview(shared_from_this());
    }
    // Lays out now, so that the buttons have their frames as soon as show() returns.
    layoutIfNeeded();
}

void AlertView::clicked(int64_t index) {
    if (!isVisible()) return;
    // The delegate may dismiss the alert inside this call. The dismissal below then finds it gone
    // from the queue and returns, so the end is reported once, with the delegate's index.
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int64_t buttonIndex, bool /*animated*/) {
    assertMainThread("AlertView::dismissWithClickedButtonIndex");
    auto& queue = alertQueue();
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    auto it = std::find(queue.begin(), queue.end(), self);
    // An alert that is not queued has nothing to dismiss. One that is still waiting goes through
    // the rest too, so its delegate also hears of the dismissal.
    if (it == queue.end()) return;
    queue.erase(it);
    if (onScreen_) {
        onScreen_ = false;
        removeFromSuperview();
    }
    // Counted before the call is queued, so a show() in between only queues its alert.
    ++pendingDismissals;
    // Holds the alert strongly, since the queue may have had the last reference.
    Queue::main()->async([self, buttonIndex] {
        if (auto d = self->delegate()) d->alertViewDidDismissWithButtonIndex(*self, buttonIndex);
        // Lowered only after the delegate call, so an alert shown from inside it lines up behind
        // those already waiting. With two dismissals pending, the first call leaves the count at 1
        // and shows nothing; the second shows the next alert.
        --pendingDismissals;
        showNextAlert();
    });
}

}  // namespace platform::ui
