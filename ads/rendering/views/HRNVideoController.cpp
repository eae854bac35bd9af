/*
 * Turns the publisher's video calls into page events and passes the end of playback on to the
 * delegate.
 */
#include "ads/rendering/views/HRNVideoController.h"

#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Queue.h"

void HRNVideoController::sendCommand(platform::Dictionary command) {
    auto self = shared_from_this();
    // The task holds the controller strongly, so it outlives a caller that lets go of it at once.
    // The ad view is looked up only when the task runs, and the command is dropped if it has gone.
    platform::Queue::main()->async([self, command = std::move(command)] {
        if (auto view = self->adView_.lock()) view->postJSNotification("pubVideoCmd", command);
    });
}

void HRNVideoController::play() {
    sendCommand({{"action", "play"}});
}

void HRNVideoController::pause() {
    sendCommand({{"action", "pause"}});
}

void HRNVideoController::setMute(bool mute) {
    sendCommand({{"action", mute ? "mute" : "unmute"}});
}

void HRNVideoController::setStartMuted(bool startMuted) {
    startMuted_ = startMuted;
    sendCommand({{"action", "initialState"}, {"muteStart", startMuted ? "1" : "0"}});
}

void HRNVideoController::setVideoPlaybackState(uint64_t state) {
    if (state == videoPlaybackState_) return;
    // Stored before the delegate is called, so a delegate that reads the state sees 4.
    videoPlaybackState_ = state;
    if (state != kPlaybackStateEnded) return;
    if (auto delegate = this->delegate()) delegate->videoControllerDidEndVideoPlayback(*this);
}

std::optional<platform::Dictionary> HRNVideoOptions::requestParameters() const {
    return platform::Dictionary{
        {"video", platform::Dictionary{{"startMuted", startMuted ? "1" : "0"}}}};
}
