/*
 * Draws a view into a bitmap and passes it through PNG data into an Image that keeps the bitmap's
 * scale; an empty view or a failed decoding gives null.
 */
#include "platform/ui/Snapshot.h"

#include "platform/render/Bitmap.h"

namespace platform::ui {

std::shared_ptr<const render::Image> snapshotImage(View& view) {
    const auto size = view.bounds().size;
    if (size.width <= 0 || size.height <= 0) return nullptr;
    auto bitmap = snapshot(view);
    auto image = render::Image::fromData(bitmap.pngData(), bitmap.scale());
    return image ? std::make_shared<const render::Image>(*image) : nullptr;
}

}  // namespace platform::ui
