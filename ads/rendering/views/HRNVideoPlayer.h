#pragma once
// HRNVideoPlayer: the native video player under an ad's page. The page drives it through the
// "video" message (HRNVideoPlayerHMSGHandler) and hears it as "onVideoEvent": "canplaythrough"
// (once per source, with "duration" and the picture's "videoWidth" and "videoHeight", -1 without
// video), "timeupdate" every quarter second of playback ("time"), "ended", "error", and "play"
// and "pause" as playback starts and stops once the source can play through.
//
// One platform player is made with the first source and kept; a new source replaces its item.
// The ad view (its video additions) is the delegate that puts the player's layer under the
// page. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Player.h"
#include "platform/net/URL.h"

class HRNAdView;
class HRNVideoPlayer;

class HRNVideoPlayerDelegate {
  public:
    virtual ~HRNVideoPlayerDelegate() = default;
    virtual void playerDidCacheFileAtURL(HRNVideoPlayer& player, const platform::net::URL& url) = 0;
    virtual void playerDidCreatePlayer(HRNVideoPlayer& player,
                                       const std::shared_ptr<platform::media::Player>& made) = 0;
};

class HRNVideoPlayer : public std::enable_shared_from_this<HRNVideoPlayer> {
  public:
    // A player belongs to an ad view: none without one.
    static std::shared_ptr<HRNVideoPlayer> create(const std::shared_ptr<HRNAdView>& adView);
    explicit HRNVideoPlayer(std::weak_ptr<HRNAdView> adView) : adView_(std::move(adView)) {}
    virtual ~HRNVideoPlayer();
    HRNVideoPlayer(const HRNVideoPlayer&) = delete;
    HRNVideoPlayer& operator=(const HRNVideoPlayer&) = delete;

    // Plays the URL from its start (nothing for std::nullopt); "canplaythrough" is sent again.
    void setSourceURL(const std::optional<platform::net::URL>& url);
    const std::optional<platform::net::URL>& sourceURL() const { return sourceURL_; }

    void playNativePlayer();
    void pauseNativePlayer();
    // Reports only: the page hears "play" or "pause" once the source can play through.
    virtual void play();
    virtual void pause();
    void load() {}
    void seekToTime(double seconds);

    float volume() const { return volume_; }
    void setVolume(float volume);
    bool muted() const { return muted_; }
    void setMuted(bool muted);

    std::shared_ptr<HRNVideoPlayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HRNVideoPlayerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    const std::shared_ptr<platform::media::Player>& player() const { return player_; }
    bool hasPostedCanPlayThrough() const { return hasPostedCanPlayThrough_; }
    bool isObserving() const { return isObserving_; }

  private:
    void observePlayer();
    void stopObservingPlayer();
    void observeItem();
    void stopObservingItem();
    void itemStatusDidChange(platform::media::PlayerItemStatus status);
    void rateDidChange(double before);
    void notifyVideoReadyToPlay();
    void notifyVideoPlayerWithTime(double time);
    void itemDidPlayToEnd();
    void postVideoEvent(const platform::Dictionary& payload);

    bool hasPostedCanPlayThrough_ = false;
    bool isObserving_ = false;
    platform::media::Player::Token timeObserver_ = 0;
    std::shared_ptr<platform::media::Player> player_;
    std::weak_ptr<HRNAdView> adView_;
    bool muted_ = false;
    float volume_ = 1.0f;
    std::weak_ptr<HRNVideoPlayerDelegate> delegate_;
    std::optional<platform::net::URL> sourceURL_;

    std::shared_ptr<platform::media::PlayerItem> observedItem_;
    platform::media::PlayerItem::Token statusToken_ = 0;
    std::optional<platform::NotificationCenter::Token> endObserver_;
};
