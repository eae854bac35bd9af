/*
 * Plays the videos the page's script asks for and reports their progress back to it as DOM events.
 * Each video is an entry in `videos` under the script's id, and events pass through videoEvent,
 * which drops those whose id has left the map. Player callbacks capture the id and a weak page
 * rather than the entry, so they may arrive late without harm to either.
 */
#include "platform/web/Page.h"

#include "platform/dispatch/Queue.h"
#include "platform/web/Engine.h"
#include "platform/web/ScriptValues.h"

namespace platform::web {

void WebView::Page::loadVideo(double id, const std::string& src, bool autoplay, bool muted) {
    // Loading again under the same id replaces the video: the old player's observers go first, so
    // its events are not taken for the new one's.
    dropVideo(id);
    std::weak_ptr<Page> weak = shared_from_this();
    auto url = net::URL::parse(src);
    if (url && !mayLoad(*url)) {
        logRefusedLoad(url->absoluteString());
        url.reset();
    }
    // The entry is made even for a URL that is refused or does not parse, since videoEvent would
    // otherwise swallow the "error" event.
    Video& video = videos[id];
    if (!url) {
        // Queued so that the script hears the error after this call has returned, as it would a
        // failure of the player.
        Queue::main()->async([weak, id] {
            if (auto p = weak.lock()) p->videoEvent(id, "error");
        });
        return;
    }
    auto item = media::PlayerItem::create(*url);
    video.player = media::Player::create(item);
    video.player->setMuted(muted);
    if (autoplay) video.player->play();
    item->addStatusObserver(
        [weak, id](media::PlayerItemStatus status) {
            auto p = weak.lock();
            if (!p) return;
            if (status == media::PlayerItemStatus::ReadyToPlay) {
                for (const char* type : {"durationchange", "loadedmetadata", "loadeddata",
                                         "canplay", "canplaythrough", "playing"})
                    p->videoEvent(id, type);
            } else if (status == media::PlayerItemStatus::Failed) {
                p->videoEvent(id, "error");
            }
        },
        false);
    // Pages hear where a video is four times a second, as browsers tell them.
    video.timeToken = video.player->addPeriodicTimeObserver(0.25, [weak, id](double) {
        if (auto p = weak.lock()) p->videoEvent(id, "timeupdate");
    });
    video.endToken = NotificationCenter::defaultCenter().addObserver(
        media::kPlayerItemDidPlayToEndTimeNotification, item.get(),
        [weak, id](const Notification&) {
            if (auto p = weak.lock()) p->videoEvent(id, "ended");
        });
}

void WebView::Page::dropVideo(double id) {
    auto it = videos.find(id);
    if (it == videos.end()) return;
    // Taken out of the map before the player is stopped, so an event raised by the teardown finds
    // no id and does not reach the script.
    Video video = std::move(it->second);
    videos.erase(it);
    if (video.endToken) NotificationCenter::defaultCenter().removeObserver(video.endToken);
    if (video.player) {
        video.player->removeTimeObserver(video.timeToken);
        video.player->pause();
    }
}

void WebView::Page::videoEvent(double id, const char* type) {
    if (!ctx || !videos.count(id)) return;
    callDom("videoEvent", {engine().JSValueMakeNumber(ctx, id), makeString(ctx, type)});
}

media::Player* WebView::Page::videoPlayer(double id) {
    auto it = videos.find(id);
    return it == videos.end() ? nullptr : it->second.player.get();
}

// Goes from element to video id to player; null when the element has no video, or its video has no
// player because the URL was refused.
media::Player* WebView::Page::playerOf(const dom::Node& element) {
    auto v = videoOfNode.find(element.id());
    return v == videoOfNode.end() ? nullptr : videoPlayer(v->second);
}

void WebView::Page::seekVideo(double id, double seconds) {
    media::Player* player = videoPlayer(id);
    if (!player) return;
    std::weak_ptr<Page> weak = shared_from_this();
    // A seek that did not finish sends no "seeked".
    player->seekToTime(seconds, [weak, id](bool finished) {
        auto p = weak.lock();
        if (p && finished) p->videoEvent(id, "seeked");
    });
}

std::optional<render::Image> WebView::Page::videoFrame(const dom::Node& element) {
    media::Player* player = playerOf(element);
    if (!player) return std::nullopt;
    media::VideoFrame frame = player->currentFrame();
    if (!frame) return std::nullopt;
    return render::Image::wrappingPixels(frame.pixels, frame.pixels.get(), frame.width,
                                         frame.height, frame.stride, 1);
}

}  // namespace platform::web
