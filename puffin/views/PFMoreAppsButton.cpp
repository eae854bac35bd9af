/*
 * Builds the publisher's more-apps button and the count badge on its corner. Both are made through
 * create, which adds what a bare constructor leaves out: the badge's label and its observer, the
 * button's title, badge and tap handler. A badge notification leads to updateBadge on the main
 * queue, and a tap opens the page for the stored location.
 */
#include "puffin/views/PFMoreAppsButton.h"

#include "platform/dispatch/Queue.h"
#include "platform/render/Canvas.h"
#include "puffin/core/PFMoreApps.h"
#include "puffin/core/Puffin.h"

using platform::render::Color;
using platform::ui::Rect;

std::shared_ptr<PFMoreAppsBadgeView> PFMoreAppsBadgeView::create(const Rect& frame) {
    auto badge = std::make_shared<PFMoreAppsBadgeView>(frame);
    badge->label_ = std::make_shared<platform::ui::Label>();
    badge->label_->setTextAlignment(platform::ui::TextAlignment::Center);
    badge->label_->setTextColor(Color::fromRGB255(0xff, 0xff, 0xff));
    badge->label_->setFont(platform::render::Font::system(12, true));
    badge->label_->setBackgroundColor(Color::clear());
    badge->addSubview(badge->label_);
    std::weak_ptr<PFMoreAppsBadgeView> weak = badge;
    // The observer holds the badge weakly, so the notification center does not keep it alive.
    badge->token_ = platform::NotificationCenter::defaultCenter().addObserver(
        PFMoreApps::kUpdateBadgeNotification, nullptr, [weak](const auto&) {
            // Posted from any thread; the badge changes on the main thread.
            platform::Queue::main()->async([weak] {
                if (auto self = weak.lock()) self->updateBadge();
            });
        });
    // Shows the present count at once; label_ must exist by now, since updateBadge writes to it.
    badge->updateBadge();
    return badge;
}

PFMoreAppsBadgeView::PFMoreAppsBadgeView(const Rect& frame) : View(frame) {
    setOpaque(false);
    setUserInteractionEnabled(false);
}

PFMoreAppsBadgeView::~PFMoreAppsBadgeView() {
    // A token of 0 means create never registered an observer.
    if (token_) platform::NotificationCenter::defaultCenter().removeObserver(token_);
}

void PFMoreAppsBadgeView::updateBadge() {
    badgeNumber_ = PFMoreApps::shared()->badgeNumber();
    label_->setText(std::to_string(badgeNumber_));
    setHidden(badgeNumber_ == 0);
}

void PFMoreAppsBadgeView::draw(platform::render::Canvas& canvas, const Rect& rect) {
    View::draw(canvas, rect);
    const Rect all = bounds();
    // Half the shorter side as corner radius turns the 22 by 22 badge into a circle of radius 11.
    canvas.fillRect(all, Color::fromRGB255(0xe0, 0x28, 0x28),
                    std::min(all.size.width, all.size.height) / 2);
}

void PFMoreAppsBadgeView::layoutSubviews() {
    View::layoutSubviews();
    label_->setFrame(bounds());
}

std::shared_ptr<PFMoreAppsButton> PFMoreAppsButton::create(const Rect& frame,
                                                           std::optional<std::string> location) {
    auto button = std::make_shared<PFMoreAppsButton>(frame);
    button->location_ = std::move(location);
    button->setTitle("More Games", platform::ui::ControlState::Normal);
    button->setBackgroundColor(Color::fromRGB255(0x21, 0xa7, 0xe7));
    button->badge_ = PFMoreAppsBadgeView::create({0, 0, 22, 22});
    button->addSubview(button->badge_);
    std::weak_ptr<PFMoreAppsButton> weak = button;
    button->addTarget(
        [weak](platform::ui::Control&, platform::ui::ControlEvent) {
            if (auto self = weak.lock()) Puffin::showMoreApps(self->location_);
        },
        platform::ui::ControlEvent::TouchUpInside);
    return button;
}

PFMoreAppsButton::PFMoreAppsButton(const Rect& frame) : Button(frame) {}

void PFMoreAppsButton::layoutSubviews() {
    Button::layoutSubviews();
    // With its centre 4 points inside the corner, the 22-point badge sticks out 7 points past the
    // top and right edges.
    if (badge_) badge_->setCenter({bounds().size.width - 4, 4});
}
