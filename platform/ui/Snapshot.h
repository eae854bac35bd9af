#pragma once
// A view's snapshot as an image, to stand in for the view elsewhere in the view tree (an ad's
// place while the ad shows full screen). Main thread only.

#include <memory>

#include "platform/render/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

// The view's bounds drawn as snapshot() draws them, at the screen's scale; null when the view
// has no area.
std::shared_ptr<const render::Image> snapshotImage(View& view);

}  // namespace platform::ui
