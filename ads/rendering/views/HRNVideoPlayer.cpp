/*
 * Keeps one native player across source changes and reports its progress to the ad view's page.
 * Setting a source swaps or creates the player, then observes the new item, whose status and end
 * callbacks become page events. A shared flag, cleared with each new source and set once readiness
 * is posted, holds back play and pause events until then. Start and stop are detected by comparing
 * the rate before and after an operation, so callers must read it first.
 */
#include "ads/rendering/views/HRNVideoPlayer.h"

#include <cmath>
#include <cstdio>

#include "ads/rendering/views/HRNAdView.h"

namespace {

std::string secondsText(double seconds) {
    char text[64];
    // NaN or infinity would print as text that is no number, so both become "0.000000"; 12.5 gives
    // "12.500000".
    std::snprintf(text, sizeof text, "%f", std::isfinite(seconds) ? seconds : 0.0);
    return text;
}

}  // namespace

std::shared_ptr<HRNVideoPlayer> HRNVideoPlayer::create(const std::shared_ptr<HRNAdView>& adView) {
    if (!adView) return nullptr;
    return std::make_shared<HRNVideoPlayer>(adView);
}

// The platform player is shared through player() and the delegate, so it may outlive this object;
// its observers have to be taken off here.
HRNVideoPlayer::~HRNVideoPlayer() {
    stopObservingPlayer();
    stopObservingItem();
}

void HRNVideoPlayer::setSourceURL(const std::optional<platform::net::URL>& url) {
    sourceURL_ = url;
    // Cleared before the item is swapped, so a rate change caused by the swap posts no play or
    // pause event for a source that is not ready yet.
    hasPostedCanPlayThrough_ = false;
    auto item = url ? platform::media::PlayerItem::create(*url) : nullptr;
    if (player_) {
        // Must run before observeItem() overwrites the tokens, or the old item's observers could
        // no longer be removed.
        stopObservingItem();
        const double before = player_->rate();
        player_->replaceCurrentItem(item);
        rateDidChange(before);
    } else {
        player_ = platform::media::Player::create(item);
        observePlayer();
        // The delegate gets the player before observeItem(), which can post "canplaythrough" or
        // "error" at once for an item whose status is already known.
        if (auto delegate = this->delegate()) delegate->playerDidCreatePlayer(*this, player_);
    }
    observeItem();
}

void HRNVideoPlayer::observePlayer() {
    if (isObserving_ || !player_) return;
    // The player is owned by this object, so a strong pointer in its callback would form a cycle
    // and neither would be freed.
    std::weak_ptr<HRNVideoPlayer> weak = weak_from_this();
    timeObserver_ = player_->addPeriodicTimeObserver(0.25, [weak](double time) {
        if (auto self = weak.lock()) self->notifyVideoPlayerWithTime(time);
    });
    isObserving_ = true;
}

void HRNVideoPlayer::stopObservingPlayer() {
    if (!isObserving_) return;
    if (player_) player_->removeTimeObserver(timeObserver_);
    timeObserver_ = 0;
    isObserving_ = false;
}

void HRNVideoPlayer::observeItem() {
    if (!player_ || !player_->currentItem()) return;
    observedItem_ = player_->currentItem();
    std::weak_ptr<HRNVideoPlayer> weak = weak_from_this();
    statusToken_ = observedItem_->addStatusObserver(
        [weak](platform::media::PlayerItemStatus status) {
            if (auto self = weak.lock()) self->itemStatusDidChange(status);
        },
        false);
    endObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::media::kPlayerItemDidPlayToEndTimeNotification, observedItem_.get(),
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->itemDidPlayToEnd();
        });
    // An item that was ready before it was observed (a file opened at once).
    if (observedItem_->status() != platform::media::PlayerItemStatus::Unknown)
        itemStatusDidChange(observedItem_->status());
}

void HRNVideoPlayer::stopObservingItem() {
    if (endObserver_) platform::NotificationCenter::defaultCenter().removeObserver(*endObserver_);
    endObserver_.reset();
    // The token belongs to this item, so it is handed back before the item is released.
    if (observedItem_) observedItem_->removeStatusObserver(statusToken_);
    observedItem_.reset();
    statusToken_ = 0;
}

void HRNVideoPlayer::itemStatusDidChange(platform::media::PlayerItemStatus status) {
    if (status == platform::media::PlayerItemStatus::Failed) {
        postVideoEvent({{"event", "error"}});
        return;
    }
    // The flag makes a repeated ready status harmless: only the first one per source is posted.
    if (status == platform::media::PlayerItemStatus::ReadyToPlay && !hasPostedCanPlayThrough_) {
        notifyVideoReadyToPlay();
        hasPostedCanPlayThrough_ = true;
    }
}

void HRNVideoPlayer::notifyVideoReadyToPlay() {
    const auto& item = player_ ? player_->currentItem() : nullptr;
    if (!item) return;
    int64_t width = -1, height = -1;
    // Both sides must be positive, otherwise both stay -1: 640 by 0 is reported as -1 by -1.
    if (item->width() > 0 && item->height() > 0) {
        width = item->width();
        height = item->height();
    }
    postVideoEvent({{"event", "canplaythrough"},
                    {"duration", secondsText(item->duration())},
                    {"videoWidth", width},
                    {"videoHeight", height}});
}

void HRNVideoPlayer::notifyVideoPlayerWithTime(double time) {
    postVideoEvent({{"event", "timeupdate"}, {"time", secondsText(time)}});
}

void HRNVideoPlayer::itemDidPlayToEnd() {
    postVideoEvent({{"event", "ended"}});
    // Playback stopped at the end: the rate went to 0.
    pause();
}

void HRNVideoPlayer::rateDidChange(double before) {
    if (!player_) return;
    const double now = player_->rate();
    // Only crossing zero counts: 0 to 1 is a start, 1 to 0 a stop, while 1 to 0.5 or an unchanged
    // rate reports nothing.
    if ((before == 0) == (now == 0)) return;
    if (now != 0)
        play();
    else
        pause();
}

void HRNVideoPlayer::playNativePlayer() {
    if (!player_) return;
    const double before = player_->rate();
    player_->play();
    rateDidChange(before);
}

void HRNVideoPlayer::pauseNativePlayer() {
    if (!player_) return;
    const double before = player_->rate();
    player_->pause();
    rateDidChange(before);
}

void HRNVideoPlayer::play() {
    if (hasPostedCanPlayThrough_) postVideoEvent({{"event", "play"}});
}

void HRNVideoPlayer::pause() {
    if (hasPostedCanPlayThrough_) postVideoEvent({{"event", "pause"}});
}

void HRNVideoPlayer::seekToTime(double seconds) {
    if (player_ && std::isfinite(seconds)) player_->seekToTime(seconds);
}

void HRNVideoPlayer::setVolume(float volume) {
    volume_ = volume;
    if (player_) player_->setVolume(volume);
}

void HRNVideoPlayer::setMuted(bool muted) {
    muted_ = muted;
    if (player_) player_->setMuted(muted);
}

void HRNVideoPlayer::postVideoEvent(const platform::Dictionary& payload) {
    // The ad view is held weakly, so events that arrive after it is gone are dropped.
    if (auto view = adView_.lock()) view->postJSNotification("onVideoEvent", payload);
}
