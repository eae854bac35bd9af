#pragma once
// HRNVideoController: the publisher's control of the video in an ad's page. It touches no
// player: play, pause, mute and the start-muted wish go to the page as "pubVideoCmd" events
// (on the main queue, so they may be given from any thread), and the page reports its video
// back with the "videoMeta" message (HRNVideoMetadataHMSGHandler), which sets the fields here.
// Every ad view makes its own at initialisation; each new page of the view clears
// hasVideoContent.
//
// HRNVideoOptions: the ad-loader option by which an application asks for videos that start
// muted; it adds {"video": {"startMuted": "1" or "0"}} to the request.
//
// The fields are read and set on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/formats/native/HRNAdLoaderOptions.h"
#include "platform/foundation/Value.h"

class HRNAdView;
class HRNVideoController;

class HRNVideoControllerDelegate {
  public:
    virtual ~HRNVideoControllerDelegate() = default;
    virtual void videoControllerDidEndVideoPlayback(HRNVideoController& /*controller*/) {}
};

class HRNVideoController : public std::enable_shared_from_this<HRNVideoController> {
  public:
    static constexpr uint64_t kPlaybackStateEnded = 4;

    explicit HRNVideoController(std::weak_ptr<HRNAdView> adView) : adView_(std::move(adView)) {}

    void play();
    void pause();
    // The page is asked to mute or unmute; videoMuted changes when the page reports it.
    void setMute(bool mute);

    bool startMuted() const { return startMuted_; }
    void setStartMuted(bool startMuted);
    bool videoMuted() const { return videoMuted_; }
    void setVideoMuted(bool muted) { videoMuted_ = muted; }
    bool hasVideoContent() const { return hasVideoContent_; }
    void setHasVideoContent(bool hasVideoContent) { hasVideoContent_ = hasVideoContent; }
    uint64_t videoPlaybackState() const { return videoPlaybackState_; }
    // A change to 4 tells the delegate that playback ended (once per change).
    void setVideoPlaybackState(uint64_t state);
    double videoDuration() const { return videoDuration_; }
    void setVideoDuration(double duration) { videoDuration_ = duration; }
    double currentPlaybackTime() const { return currentPlaybackTime_; }
    void setCurrentPlaybackTime(double time) { currentPlaybackTime_ = time; }

    std::shared_ptr<HRNVideoControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HRNVideoControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

  private:
    void sendCommand(platform::Dictionary command);

    std::weak_ptr<HRNAdView> adView_;
    bool videoMuted_ = false;
    bool startMuted_ = false;
    bool hasVideoContent_ = false;
    std::weak_ptr<HRNVideoControllerDelegate> delegate_;
    uint64_t videoPlaybackState_ = 0;
    double videoDuration_ = 0;
    double currentPlaybackTime_ = 0;
};

class HRNVideoOptions : public HRNAdLoaderOptions {
  public:
    std::string className() const override { return "HRNVideoOptions"; }
    std::shared_ptr<HRNAdLoaderOptions> copy() const override {
        return std::make_shared<HRNVideoOptions>(*this);
    }
    std::optional<platform::Dictionary> requestParameters() const override;

    bool startMuted = false;
};
