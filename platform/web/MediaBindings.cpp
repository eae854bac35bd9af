// The bridge's media family: a page's video elements, each played by a player of its own
// (PageVideo.cpp); load, play, pause, seek, time, duration and volume, one call each.

#include <cmath>

#include "platform/web/Bridge.h"

namespace platform::web {

namespace {

struct MediaBindings {
    // videoLoad(id, src, autoplay, muted, node): the element's source; its frames are drawn in
    // the node's box.
    static void videoLoad(Page& page,
                          double id,
                          const std::string& src,
                          bool autoplay,
                          bool muted,
                          NodeHandle node) {
        if (node) page.videoOfNode[node.id] = id;
        page.loadVideo(id, src, autoplay, muted);
        if (page.layout) page.layout->invalidate();
    }
    static void videoPlay(Page& page, double id) {
        if (auto* player = page.videoPlayer(id)) player->play();
    }
    static void videoPause(Page& page, double id) {
        if (auto* player = page.videoPlayer(id)) player->pause();
    }
    static void videoSeek(Page& page, double id, double seconds) { page.seekVideo(id, seconds); }
    static double videoTime(Page& page, double id) {
        auto* player = page.videoPlayer(id);
        const double t = player ? player->currentTime() : 0;
        return std::isnan(t) ? 0 : t;
    }
    static double videoDuration(Page& page, double id) {
        auto* player = page.videoPlayer(id);
        return player && player->currentItem() ? player->currentItem()->duration() : std::nan("");
    }
    static void videoVolume(Page& page, double id, double volume, bool muted) {
        if (auto* player = page.videoPlayer(id)) {
            player->setVolume(float(volume));
            player->setMuted(muted);
        }
    }
};

constexpr BridgeFunction kMediaBindings[] = {
    {"videoLoad", bridged<&MediaBindings::videoLoad>},
    {"videoPlay", bridged<&MediaBindings::videoPlay>},
    {"videoPause", bridged<&MediaBindings::videoPause>},
    {"videoSeek", bridged<&MediaBindings::videoSeek>},
    {"videoTime", bridged<&MediaBindings::videoTime>},
    {"videoDuration", bridged<&MediaBindings::videoDuration>},
    {"videoVolume", bridged<&MediaBindings::videoVolume>},
};

}  // namespace

std::span<const BridgeFunction> mediaBindings() {
    return kMediaBindings;
}

}  // namespace platform::web
