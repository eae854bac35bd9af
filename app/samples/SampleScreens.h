#pragma once
// The sample publisher program's screens: a menu with one button per format, and one screen per
// format that loads its ad from the ad server and shows it as a publisher would. Native ads are
// drawn with their assets in the publisher's own views (labels, pictures) registered with the
// SDK's native ad views; the interstitial is the game's own unit, shown over the screen; the banner
// sits at the bottom of a page of content. Made in code, main thread only.

#include <memory>

#include "platform/ui/ViewController.h"

namespace qen::samples {

// The menu: a button per screen ("app-install", "content", "custom-template", "interstitial",
// "banner", "publisher-banner", "publisher-interstitial", "script-banner", "purchase", "container",
// "mraid", "puffin", "waterfall", "search", "native-express"), each presenting its screen; every
// screen has a "back" button that returns here.
std::shared_ptr<platform::ui::ViewController> makeMenuViewController();

}  // namespace qen::samples
