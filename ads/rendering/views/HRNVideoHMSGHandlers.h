#pragma once
// The video handlers of an ad view's chain.
//
// HRNVideoPlayerHMSGHandler (fifth: "video"): the page drives the native player under it by
// the parameter "action": "new" (position, then a player without source), "position" ("x",
// "y", "w", "h"; the zero rectangle, the whole view, unless all four are numbers), "src" (an
// http or https URL, or a file the SDK downloaded into its temporary folder), "load", "play",
// "pause", "volume", "muted", "currentTime" ("time", 0 without), "hide", "show", "rotation"
// ("degrees", 0 without) and "background" ("color", hexadecimal RGB, "#" optional). Other
// actions do nothing.
//
// HRNVideoMetadataHMSGHandler (tenth: "videoMeta"): the page reports its video to the ad view's
// video controller: "duration", "currentTime", "playbackState" (4: ended) and "muted"; values
// that do not read as numbers leave the field as it was.
//
// Main thread only.

#include <optional>
#include <string>

#include "ads/pipeline/messages/HRNHMSGHandler.h"
#include "platform/render/Color.h"

class HRNVideoPlayerHMSGHandler : public HRNHMSGHandler {
  public:
    const ActionBlockDictionary& actionBlockDictionary() const override;
    static const ActionBlockDictionary& subActionBlockDictionary();
    // The colour of a "background" text; std::nullopt when no hexadecimal number starts it.
    static std::optional<platform::render::Color> colorFromText(const std::string& text);
};

class HRNVideoMetadataHMSGHandler : public HRNHMSGHandler {
  public:
    const ActionBlockDictionary& actionBlockDictionary() const override;
};
