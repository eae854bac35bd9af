#pragma once
// One in-play ad as the publisher gets it from `Puffin::getInPlay`: the advertised app's name
// and icon, which the publisher draws itself, and the ad's dictionary from the server. The
// publisher reports that it showed the ad (`show`) and that the user tapped it (`click`); both
// go to the shared in-play manager.
//
// The manager fills an object in completely before anyone else sees it; after that the fields
// belong to the publisher (main thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class PFInPlayManager;

class PFInPlay {
  public:
    static constexpr int32_t kReady = 1;

    int32_t inPlayState = 0;  // 1: ready to be shown
    std::optional<std::string> location;
    platform::Data appIcon;  // the icon image's bytes
    std::optional<std::string> appName;
    std::weak_ptr<PFInPlayManager> inPlayManager;
    platform::Dictionary metaData;

    // Reports the show ("/inplay/show") when the ad is ready.
    void show();
    // The click-through of the ad: its deep link or link.
    void click();
    // Drops every in-play ad the manager keeps.
    static void clearCache();
};
