/*
 * Draws the ad view into an off-screen bitmap, counts the pixels that match its background colour,
 * and turns that share into one of two delegate calls. The view and delegate are held strongly for
 * the length of a check, so neither can go away between the drawing and the answer.
 */
#include "ads/foundation/HRNAdViewRenderedChecker.h"

#include <cstring>
#include <limits>

#include "platform/render/Canvas.h"

void HRNAdViewRenderedChecker::checkIsContentRenderedInAdView() {
    auto view = adView();
    auto delegate = this->delegate();
    if (!view || !delegate) return;
    // On 10,000 pixels, 8,999 of background colour count as rendered and 9,000 do not. Not a
    // number fails every "<", so a view without pixels takes the else branch; testing ">= 0.9"
    // with the branches swapped would report it as rendered.
    if (shareOfBackgroundColorInView(*view) < 0.9)
        delegate->adViewDidRenderContent(view);
    else  // 0.9 or more, or not a number
        delegate->adViewDidFailToRenderContent(view);
}

double HRNAdViewRenderedChecker::shareOfBackgroundColorInView(platform::ui::View& view) {
    const platform::ui::Size size = view.frame().size;
    if (size.width < 1 || size.height < 1) return std::numeric_limits<double>::quiet_NaN();
    platform::render::Bitmap image(size, 1);
    {
        platform::render::Canvas canvas(image);
        platform::ui::renderView(view, canvas);
    }
    return percentOfImageOfColor(image, view.backgroundColor());
}

double HRNAdViewRenderedChecker::percentOfImageOfColor(const platform::render::Bitmap& image,
                                                       const platform::render::Color& color) {
    uint64_t matching = 0;
    uint64_t other = 0;
    const uint8_t* data = image.data();
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            // Premultiplied alpha in a native-endian 32-bit word: A, R, G, B from the top.
            uint32_t word;
            // Rows are found by stride, which may be more than four bytes times the width.
            std::memcpy(&word, data + static_cast<size_t>(y) * image.stride() + 4 * x, 4);
            // For example, 0xFF336699 gives red 0.2, green 0.4, blue 0.6 and alpha 1.
            const platform::render::Color pixel{((word >> 16) & 0xFF) / 255.0,
                                                ((word >> 8) & 0xFF) / 255.0, (word & 0xFF) / 255.0,
                                                (word >> 24) / 255.0};
            if (pixel == color)
                ++matching;
            else
                ++other;
        }
    }
    return static_cast<double>(matching) / static_cast<double>(matching + other);
}
