/*
 * Plays one ad part's local video in a view with close, mute, call-to-action and countdown
 * controls. The first play() begins a numbered play and later calls resume it; a periodic observer
 * then drives the countdown and the controller's play record. The video's end, a failed item and a
 * confirmed close meet in reachedEnd(), which reports to the controller at most once per play. The
 * flags started_, finished_ and stopped_ gate these paths, and the play number disarms delayed
 * work left from an earlier play.
 */
#include "plover/PloverVideoPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Text.h"
#include "plover/PloverAd.h"
#include "plover/PloverAdPart.h"
#include "plover/PloverAdViewController.h"
#include "plover/PloverSDK.h"

namespace fs = std::filesystem;
using platform::ui::Button;
using platform::ui::Color;
using platform::ui::ControlEvent;
using platform::ui::ControlState;
using platform::ui::Rect;

namespace {

constexpr double kTickInterval = 0.25;

std::shared_ptr<Button> makeButton(const std::string& name,
                                   const std::string& title,
                                   platform::ui::ImageRef image) {
    auto button = std::make_shared<Button>();
    button->setName(name);
    if (image) {
        button->setImage(image, ControlState::Normal);
    } else {
        button->setTitle(title, ControlState::Normal);
        button->setTitleFont(platform::render::Font::system(13, true));
        button->setBackgroundColor(Color::black().withAlpha(0.55));
    }
    return button;
}

}  // namespace

PloverVideoPlayer::PloverVideoPlayer(std::shared_ptr<PloverAdPart> part) : part_(std::move(part)) {}

std::shared_ptr<PloverVideoPlayer> PloverVideoPlayer::create(
    std::shared_ptr<PloverAdPart> part,
    const std::shared_ptr<PloverAdViewController>& controller) {
    // build() runs after the shared_ptr exists because it calls shared_from_this(), which has no
    // owner to find inside the constructor.
    std::shared_ptr<PloverVideoPlayer> player(new PloverVideoPlayer(std::move(part)));
    player->build(controller);
    return player;
}

PloverVideoPlayer::~PloverVideoPlayer() {
    // The time observer exists only if a play began, and the item's observers only if there was an
    // item, so each removal is checked on its own.
    if (endObserver_) platform::NotificationCenter::defaultCenter().removeObserver(endObserver_);
    if (player_ && timeObserver_) player_->removeTimeObserver(timeObserver_);
    if (item_ && statusObserver_) item_->removeStatusObserver(statusObserver_);
    if (player_) player_->pause();
}

std::shared_ptr<PloverAdLegacy> PloverVideoPlayer::bundle() const {
    return part_ ? part_->bundle() : nullptr;
}

void PloverVideoPlayer::build(const std::shared_ptr<PloverAdViewController>& controller) {
    controller_ = controller;
    setBackgroundColor(Color::black());
    auto sdk = PloverSDK::sharedSDK();
    // The callbacks below are stored in objects this view owns, so a strong capture would form a
    // cycle and the destructor would never run.
    std::weak_ptr<PloverVideoPlayer> weak =
        std::static_pointer_cast<PloverVideoPlayer>(shared_from_this());

    // Without a part or a usable path item_ stays null. The player and controls are still made,
    // and canPlay() then answers false.
    const fs::path file = part_ ? part_->localPath() : fs::path();
    if (!file.empty())
        if (auto url =
                platform::net::URL::parse("file://" + platform::percentEscape(file.string(), "/")))
            item_ = platform::media::PlayerItem::create(*url);
    player_ = platform::media::Player::create(item_);
    layer_ = platform::ui::PlayerLayer::withPlayer(player_);
    layer_->setName("video");
    // Lets taps on the picture reach this view's touchesEnded(), which decides whether they count
    // as clicks.
    layer_->setUserInteractionEnabled(false);
    addSubview(layer_);

    if (item_) {
        // A failure during a play ends it like a finished video, so the controller is not left
        // waiting. A failure before the start is left for canPlay() to show.
        statusObserver_ = item_->addStatusObserver(
            [weak](platform::media::PlayerItemStatus status) {
                auto self = weak.lock();
                if (self && status == platform::media::PlayerItemStatus::Failed && self->started_)
                    self->reachedEnd();
            },
            false);
        // Tied to this item, so the end of another video does not finish this one.
        endObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            platform::media::kPlayerItemDidPlayToEndTimeNotification, item_.get(),
            [weak](const platform::Notification&) {
                if (auto self = weak.lock()) self->reachedEnd();
            });
    }

    // Without the app's pictures the buttons say what they do, in the players' language.
    closeButton_ = makeButton("close", "关闭", sdk->getInternalImageNamed("closeButton"));
    muteButton_ = makeButton("mute", "声音", sdk->getInternalImageNamed("muteButton-normal"));
    ctaButton_ = makeButton("cta", "立即下载", sdk->getInternalImageNamed("ctaButton"));
    countdown_ = std::make_shared<platform::ui::Label>();
    countdown_->setName("countdown");
    countdown_->setFont(platform::render::Font::system(15, true));
    countdown_->setTextColor(Color::white());
    countdown_->setTextAlignment(platform::render::TextAlignment::Center);
    countdown_->setBackgroundColor(Color::black().withAlpha(0.55));
    closeButton_->setHidden(true);
    ctaButton_->setHidden(true);
    countdown_->setHidden(true);
    closeButton_->addTarget(
        [weak](platform::ui::Control&, ControlEvent) {
            if (auto self = weak.lock()) self->closeTapped();
        },
        ControlEvent::TouchUpInside);
    muteButton_->addTarget(
        [weak](platform::ui::Control&, ControlEvent) {
            if (auto self = weak.lock()) self->muteTapped();
        },
        ControlEvent::TouchUpInside);
    ctaButton_->addTarget(
        [weak](platform::ui::Control&, ControlEvent) {
            if (auto self = weak.lock()) self->ctaTapped();
        },
        ControlEvent::TouchUpInside);
    // Added after the video layer so the controls lie above it, with the close button last and so
    // on top.
    addSubview(countdown_);
    addSubview(muteButton_);
    addSubview(ctaButton_);
    addSubview(closeButton_);
    updateMuteButton();
    layoutSubviews();
}

// The checks let a layout pass run before build() has made each control. With bounds of 480 by 320
// the close button starts at x 420 and the call-to-action at (370, 274).
void PloverVideoPlayer::layoutSubviews() {
    const Rect b = bounds();
    if (layer_) layer_->setFrame(b);
    if (closeButton_) closeButton_->setFrame(Rect(b.width() - 60, 10, 50, 30));
    if (muteButton_) muteButton_->setFrame(Rect(10, 10, 56, 30));
    if (countdown_) countdown_->setFrame(Rect(10, b.height() - 44, 52, 34));
    if (ctaButton_) ctaButton_->setFrame(Rect(b.width() - 110, b.height() - 46, 100, 36));
}

bool PloverVideoPlayer::canPlay() const {
    // Looks at the disk on each call, so a cached file removed after build() turns the answer
    // false. The error_code form keeps a file system error from throwing.
    std::error_code ec;
    if (!item_ || !part_ || !fs::is_regular_file(part_->localPath(), ec)) return false;
    return item_->status() != platform::media::PlayerItemStatus::Failed;
}

bool PloverVideoPlayer::isPlaying() const {
    return player_ && player_->rate() > 0 && !finished_;
}

double PloverVideoPlayer::videoLength() const {
    if (!item_) return 0;
    const double duration = item_->duration();
    // A duration that is not known yet, NaN or infinite, becomes 0, which tick() takes as a reason
    // to leave the countdown text alone.
    return std::isfinite(duration) && duration > 0 ? duration : 0;
}

double PloverVideoPlayer::currentPosition() const {
    if (!player_) return 0;
    const double time = player_->currentTime();
    return std::isfinite(time) && time > 0 ? time : 0;
}

std::string PloverVideoPlayer::originalVideoUrl() const {
    return part_ ? part_->url() : std::string();
}

void PloverVideoPlayer::play() {
    // A stopped player ignores play(); rewindAndPlay() is what makes it playable again.
    if (stopped_ || !player_) return;
    if (!started_) {
        beginPlay();
        return;
    }
    if (!finished_) player_->play();
}

void PloverVideoPlayer::beginPlay() {
    started_ = true;
    finished_ = false;
    touched_ = false;
    startTime_ = platform::Clock::wallNow();
    // Kept beside the wall time because touchesEnded() measures the elapsed wait against this
    // clock.
    playStartedAt_ = platform::Clock::now();
    const uint64_t play = ++play_;
    auto sdk = PloverSDK::sharedSDK();
    player_->setMuted(sdk->muted());
    updateMuteButton();
    std::weak_ptr<PloverVideoPlayer> weak =
        std::static_pointer_cast<PloverVideoPlayer>(shared_from_this());
    // The observer outlives a rewind, so it is added once; a second one would double the ticks.
    if (!timeObserver_)
        timeObserver_ = player_->addPeriodicTimeObserver(kTickInterval, [weak](double time) {
            if (auto self = weak.lock()) self->tick(time);
        });
    // Delays count from the start of the play, not in video time, so pausing does not hold them
    // back. The conditions are tested when the timer fires: with a delay of 5, a rewind at 3
    // seconds makes the old timer do nothing at 5, and the new play's timer fires at 8.
    auto reveal = [weak, play](double delay, std::function<void(PloverVideoPlayer&)> show) {
        platform::Queue::main()->after(std::max(0.0, delay), [weak, play, show] {
            auto self = weak.lock();
            if (self && self->play_ == play && !self->stopped_) show(*self);
        });
    };
    auto settings = bundle();
    const bool incentivized = settings && settings->incentivized() != 0;
    const double closeDelay =
        settings ? (incentivized ? settings->closeDelayIncentivized() : settings->closeDelay()) : 0;
    closeButton_->setHidden(true);
    reveal(closeDelay, [](PloverVideoPlayer& self) { self.closeButton_->setHidden(false); });
    countdown_->setHidden(true);
    // Tests finished_ when it fires, so a video that ended before the delay does not get its
    // countdown back.
    reveal(settings ? settings->countdownDelay() : 0,
           [](PloverVideoPlayer& self) { self.countdown_->setHidden(self.finished_); });
    ctaButton_->setHidden(true);
    // With display on touch nothing is scheduled here; touchesEnded() does it at the first touch.
    if (settings && settings->ctaEnabled() && !settings->ctaDisplayOntouch())
        reveal(settings->ctaShowDelay(), [](PloverVideoPlayer& self) { self.showCallToAction(); });
    player_->play();
    // Fills in the countdown and the play record at once instead of waiting for the first periodic
    // tick.
    tick(currentPosition());
}

void PloverVideoPlayer::showCallToAction() {
    if (!finished_) ctaButton_->setHidden(false);
}

void PloverVideoPlayer::tick(double time) {
    const double length = videoLength();
    if (length > 0) {
        // Rounds up, so with a length of 30 and a time of 12.3 the 17.7 seconds left show as 18,
        // and 0 appears only at the end. The clamp covers a time slightly past the length.
        const double left = std::max(0.0, length - (std::isfinite(time) ? time : 0));
        char text[32];
        std::snprintf(text, sizeof text, "%d秒", static_cast<int>(std::ceil(left)));
        countdown_->setText(text);
    }
    // Past this point only a running play counts: a late tick after the end must not touch the
    // play record.
    if (finished_ || !started_) return;
    if (auto controller = controller_.lock()) controller->updateLatestPlayInfo();
}

void PloverVideoPlayer::reachedEnd() {
    // Several routes can arrive for the same play; the first one sets finished_ and the rest
    // return here. A stopped play does not report a finish.
    if (finished_ || stopped_ || !started_) return;
    finished_ = true;
    player_->pause();
    countdown_->setHidden(true);
    ctaButton_->setHidden(true);
    // Withdraws a close question still open when the play ends. finished_ is already set, so an
    // answer delivered by the dismissal cannot finish the play twice.
    if (alert_) {
        alert_->dismissWithClickedButtonIndex(alert_->cancelButtonIndex(), false);
        alert_.reset();
    }
    // This strong reference keeps the view alive through the call, even if the controller drops
    // its own while handling the finish.
    auto self = std::static_pointer_cast<PloverVideoPlayer>(shared_from_this());
    if (auto controller = controller_.lock()) controller->ploverVideoPlayerDidFinish(*self);
}

// Unlike reachedEnd(), tells the controller nothing. It also disarms pending reveals, which test
// stopped_ when they fire.
void PloverVideoPlayer::stop() {
    stopped_ = true;
    if (player_) player_->pause();
}

void PloverVideoPlayer::pause() {
    if (player_) player_->pause();
}

void PloverVideoPlayer::rewindAndPlay() {
    if (!player_) return;
    stopped_ = false;
    // Clearing started_ sends play() through beginPlay(), which gives a new play number, hides the
    // controls again and restarts their delays.
    started_ = false;
    finished_ = false;
    player_->seekToTime(0);
    play();
}

void PloverVideoPlayer::closeTapped() {
    if (finished_) return;
    auto settings = bundle();
    if (settings && settings->incentivized() != 0) {
        // A rewarded play closed early: ask before giving up the reward.
        pause();
        const auto texts = platform::Value(PloverSDK::sharedSDK()->incentivizedAlertText());
        auto text = [&](const char* key) {
            const platform::Value* v = texts.find(key);
            // A missing text becomes an empty string, so the alert is still shown.
            return v ? v->asString() : std::string();
        };
        alert_ = std::make_shared<platform::ui::AlertView>(
            text("title"), text("body"),
            std::static_pointer_cast<PloverVideoPlayer>(shared_from_this()), text("close"),
            std::vector<std::string>{text("continue")});
        alert_->show();
        return;
    }
    reachedEnd();
}

void PloverVideoPlayer::alertViewClickedButtonAtIndex(platform::ui::AlertView&, int64_t index) {
    alert_.reset();
    // Index 0 is the "close" text passed as the cancel button and gives up the play. Another index
    // resumes, unless the play finished while the alert was open.
    if (index == 0) {
        reachedEnd();
    } else if (player_ && !finished_) {
        player_->play();
    }
}

void PloverVideoPlayer::muteTapped() {
    auto sdk = PloverSDK::sharedSDK();
    // The mute state lives in the SDK, not in this view, so it carries over: beginPlay() reads it
    // again for the next play.
    sdk->setMuted(!sdk->muted());
    if (player_) player_->setMuted(sdk->muted());
    updateMuteButton();
}

void PloverVideoPlayer::updateMuteButton() {
    if (!muteButton_) return;
    auto sdk = PloverSDK::sharedSDK();
    const bool muted = sdk->muted();
    if (auto image = sdk->getInternalImageNamed(muted ? "muteButton-muted" : "muteButton-normal")) {
        muteButton_->setImage(image, ControlState::Normal);
    } else {
        // The title names the present state, not what a tap would do.
        muteButton_->setTitle(muted ? "静音" : "声音", ControlState::Normal);
    }
    muteButton_->setSelected(muted);
}

// Reached from the button and from taps in the click area. Playback is not paused here; what
// follows a click is up to the controller.
void PloverVideoPlayer::ctaTapped() {
    if (finished_) return;
    auto self = std::static_pointer_cast<PloverVideoPlayer>(shared_from_this());
    if (auto controller = controller_.lock()) controller->videoCTAClicked(*self);
}

void PloverVideoPlayer::touchesEnded(const platform::ui::Touches& touches) {
    auto settings = bundle();
    if (!settings || !settings->ctaEnabled() || finished_ || touches.empty()) return;
    if (settings->ctaDisplayOntouch() && ctaButton_->isHidden()) {
        // The first touch brings the call-to-action up (after its delay, counted from the start).
        if (!touched_) {
            touched_ = true;
            // Time already played counts toward the delay: with a delay of 5, a touch at 2 seconds
            // shows the button 3 seconds later, and a touch at 8 shows it without further wait.
            // touched_ keeps further touches from scheduling it again.
            const double waited = platform::Clock::now() - playStartedAt_;
            std::weak_ptr<PloverVideoPlayer> weak =
                std::static_pointer_cast<PloverVideoPlayer>(shared_from_this());
            const uint64_t play = play_;
            platform::Queue::main()->after(std::max(0.0, settings->ctaShowDelay() - waited),
                                           [weak, play] {
                                               auto self = weak.lock();
                                               if (self && self->play_ == play && !self->stopped_)
                                                   self->showCallToAction();
                                           });
        }
        // A touch made while the button is still hidden is not a click, even inside the click
        // area.
        return;
    }
    if (ctaButton_->isHidden()) return;
    // A tap inside the click area (that share of the video, centred) is a click.
    const double area = std::clamp(static_cast<double>(settings->ctaClickArea()), 0.0, 1.0);
    const Rect b = bounds();
    // Each side is scaled by the square root so that the area has the wanted share: 0.25 of a 480
    // by 320 view gives 240 by 160, starting at (120, 80). A share of 0 leaves an empty rectangle
    // that no point falls in, and 1 covers the whole view.
    const double w = b.width() * std::sqrt(area), h = b.height() * std::sqrt(area);
    const Rect clickable((b.width() - w) / 2, (b.height() - h) / 2, w, h);
    const auto point = touches.front()->locationInView(this);
    if (point.x >= clickable.origin.x && point.x < clickable.maxX() &&
        point.y >= clickable.origin.y && point.y < clickable.origin.y + clickable.size.height)
        ctaTapped();
}
