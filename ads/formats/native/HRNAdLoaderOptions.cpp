/*
 * Maps the image option's orientation number to its single request parameter; a number other than
 * 1 or 2 adds nothing.
 */
#include "ads/formats/native/HRNAdLoaderOptions.h"

std::optional<platform::Dictionary> HRNNativeAdImageAdLoaderOptions::requestParameters() const {
    if (preferredImageOrientation == 1)
        return platform::Dictionary{{"native_image_orientation", "portrait"}};
    if (preferredImageOrientation == 2)
        return platform::Dictionary{{"native_image_orientation", "landscape"}};
    return std::nullopt;
}
