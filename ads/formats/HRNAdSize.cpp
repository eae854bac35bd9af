/*
 * Turns an ad size, a pair of dimensions plus flag bits, into points for the current device,
 * checks it against the screen, and converts it to and from text and boxed values. The flags steer
 * everything: with none set the dimensions must match a table of standard sizes, otherwise the
 * bits choose between the publisher's numbers, the window's width and the screen's width.
 * Validation builds on that conversion, and descriptions compare with the named constants before
 * falling back to the flags. The ad type at the end carries such a size together with two markers,
 * and its validity, equality and hash let the interstitial marker override the size.
 */
#include "ads/formats/HRNAdSize.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "platform/device/DeviceFacts.h"
#include "platform/ui/Window.h"

using platform::render::Size;

// The negative dimensions keep this apart from a size of 0 x 0, which is a custom size and passes
// validation.
const HRNAdSize kHRNAdSizeInvalid = {{-1, -1}, 0};
const HRNAdSize kHRNAdSizeBanner = {{320, 50}, 0};
const HRNAdSize kHRNAdSizeLargeBanner = {{320, 100}, 0};
const HRNAdSize kHRNAdSizeMediumRectangle = {{300, 250}, 0};
const HRNAdSize kHRNAdSizeFullBanner = {{468, 60}, 0};
const HRNAdSize kHRNAdSizeLeaderboard = {{728, 90}, 0};
const HRNAdSize kHRNAdSizeSkyscraper = {{120, 600}, 0};
// The smart sizes carry no dimensions. 0x12 is smart plus full width; adding landscape (0x8) gives
// 0x1a, adding skinny (0x4) gives 0x16, and adding both gives 0x1e.
const HRNAdSize kHRNAdSizeSmartBannerPortrait = {{0, 0}, 0x12};
const HRNAdSize kHRNAdSizeSmartBannerLandscape = {{0, 0}, 0x1a};
const HRNAdSize kHRNAdSizeSmartBannerSkinnyPortrait = {{0, 0}, 0x16};
const HRNAdSize kHRNAdSizeSmartBannerSkinnyLandscape = {{0, 0}, 0x1e};
const HRNAdSize kHRNAdSizeFluid = {{0, 0}, 0x20};

namespace {

// The standard sizes, in lookup order.
const HRNAdSize* const kStandardSizes[] = {
    &kHRNAdSizeInvalid,         &kHRNAdSizeBanner,     &kHRNAdSizeLargeBanner,
    &kHRNAdSizeMediumRectangle, &kHRNAdSizeFullBanner, &kHRNAdSizeLeaderboard,
    &kHRNAdSizeSkyscraper,
};

// "{320, 50}", as the size of a rectangle is written.
std::string sizeText(Size size) {
    char text[96];
    // %g drops trailing zeros, so 320.0 is written as 320. The texts of descriptions, validation
    // errors and hashes depend on this form.
    std::snprintf(text, sizeof text, "{%g, %g}", size.width, size.height);
    return text;
}

// The smart-banner height for this device; std::nullopt for an idiom without one.
double smartHeight(uint64_t flags) {
    // A phone looks at the landscape flag only and any other idiom at the skinny flag only: 0x1e
    // gives 32 on a phone and 66 elsewhere.
    if (platform::device::userInterfaceIdiomIsPhone())
        return (flags & kHRNAdSizeFlagLandscape) ? 32 : 50;
    return (flags & kHRNAdSizeFlagSkinny) ? 66 : 90;
}

}  // namespace

// Dimensions must match exactly and in order: 320 x 50 becomes the banner without flags, while 320
// x 51 or a turned 50 x 320 becomes custom. -1 x -1 gives the invalid size.
HRNAdSize HRNAdSizeForCGSize(Size size) {
    for (const HRNAdSize* standard : kStandardSizes)
        if (standard->size.width == size.width && standard->size.height == size.height)
            return *standard;
    return HRNAdSize{size, kHRNAdSizeFlagCustom};
}

bool HRNAdSizeIsEqual(const HRNAdSize& a, const HRNAdSize& b) {
    return a.flags == b.flags && a.size.width == b.size.width && a.size.height == b.size.height;
}

Size HRNAdSizeToCGSize(const HRNAdSize& adSize) {
    const uint64_t flags = adSize.flags;
    const Size size = adSize.size;
    // Without flags the numbers count only if they are a standard size, so {320, 60} yields 0 x 0.
    // The invalid size is skipped in the search, or its -1 x -1 would be returned as points.
    if (flags == 0) {
        for (const HRNAdSize* standard : kStandardSizes)
            if (standard != &kHRNAdSizeInvalid && standard->size == size) return size;
        return Size{0, 0};
    }
    // Tested before full width, so a size with both flags is treated as fluid.
    if (flags & kHRNAdSizeFlagFluid) {
        // One nonzero dimension is enough for the size to be taken as given; the window is
        // consulted only for 0 x 0.
        if (size.width != 0 || size.height != 0) return size;
        double width = 0;
        // Without a main window the width stays 0 and the result is 0 x 1.
        if (auto window = HRNApplication::sharedInstance()->mainWindow()) {
            const auto bounds = window->bounds();
            const int64_t orientation = platform::device::statusBarOrientation();
            // On a system below 8.0.0, orientations 3 and 4 take the width from the height of the
            // window's bounds.
            const bool oldSystem =
                !HRNDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0);
            width = oldSystem && (orientation == 3 || orientation == 4) ? bounds.size.height
                                                                        : bounds.size.width;
        }
        return Size{width, 1};
    }
    if (flags & kHRNAdSizeFlagFullWidth) {
        const auto portrait = HRNDevice::sharedInstance()->standardizedPortraitScreenBounds();
        // The bounds are those of the upright screen, so the long side is their height: on a 320 x
        // 568 phone 0x12 gives 320 x 50 and 0x1a gives 568 x 32.
        const double width =
            (flags & kHRNAdSizeFlagLandscape) ? portrait.size.height : portrait.size.width;
        // Smart wins over custom when both are set. Full width with neither has no height to use
        // and falls through to 0 x 0.
        if (flags & kHRNAdSizeFlagSmart) return Size{width, smartHeight(flags)};
        if (flags & kHRNAdSizeFlagCustom) return Size{width, size.height};
        return Size{0, 0};
    }
    if (flags & kHRNAdSizeFlagCustom) return size;
    return Size{0, 0};
}

bool HRNAdSizeFluidFlagSet(const HRNAdSize& size) {
    return size.flags & kHRNAdSizeFlagFluid;
}

bool HRNAdSizeFullWidthFlagSet(const HRNAdSize& size) {
    return size.flags & kHRNAdSizeFlagFullWidth;
}

// The 16 is the decimal value of the smart flag, 0x10.
bool HRNAdSizeFlag16Set(const HRNAdSize& size) {
    return size.flags & kHRNAdSizeFlagSmart;
}

bool HRNAdSizeValidate(const HRNAdSize& adSize, platform::Error* error) {
    // A custom size of nothing (a banner made without one) fits the screen, and so passes.
    if (HRNAdSizeIsEqual(adSize, kHRNAdSizeInvalid)) {
        // Checked ahead of the conversion, which would turn the invalid size into 0 x 0 and so let
        // it fit the screen.
        if (error) *error = hrn_errorWithCode(3, "Invalid ad size.");
        return false;
    }
    // A fluid size passes whatever its dimensions, before the screen is read.
    if (HRNAdSizeFluidFlagSet(adSize)) return true;
    const Size size = HRNAdSizeToCGSize(adSize);
    const auto screen = HRNDevice::sharedInstance()->standardizedPortraitScreenBounds().size;
    const double w = std::fabs(size.width);
    const double h = std::fabs(size.height);
    // Either orientation will do: on a 320 x 568 screen, 500 x 300 is too wide upright but fits
    // turned round, while 2000 x 50 fits neither way. The absolute values above make a negative
    // dimension count by its magnitude.
    if ((w <= screen.width && h <= screen.height) || (w <= screen.height && h <= screen.width))
        return true;
    if (error) {
        *error =
            hrn_errorWithCode(3, "Not enough space to show ad with custom size, " + sizeText(size) +
                                     ". Please use a size that fits the current screen bounds of " +
                                     sizeText(screen) + ".");
    }
    return false;
}

std::string HRNAdSizeDescription(const HRNAdSize& size) {
    // Built on first use and deliberately not destroyed, so a description can still be made while
    // the program is shutting down.
    static const std::vector<std::pair<const HRNAdSize*, const char*>>* names = [] {
        return new std::vector<std::pair<const HRNAdSize*, const char*>>{
            {&kHRNAdSizeInvalid, "kHRNAdSizeInvalid"},
            {&kHRNAdSizeBanner, "kHRNAdSizeBanner"},
            {&kHRNAdSizeLargeBanner, "kHRNAdSizeLargeBanner"},
            {&kHRNAdSizeMediumRectangle, "kHRNAdSizeMediumRectangle"},
            {&kHRNAdSizeFullBanner, "kHRNAdSizeFullBanner"},
            {&kHRNAdSizeLeaderboard, "kHRNAdSizeLeaderboard"},
            {&kHRNAdSizeSkyscraper, "kHRNAdSizeSkyscraper"},
            {&kHRNAdSizeSmartBannerPortrait, "kHRNAdSizeSmartBannerPortrait"},
            {&kHRNAdSizeSmartBannerLandscape, "kHRNAdSizeSmartBannerLandscape"},
            {&kHRNAdSizeSmartBannerSkinnyPortrait, "kHRNAdSizeSmartBannerSkinnyPortrait"},
            {&kHRNAdSizeSmartBannerSkinnyLandscape, "kHRNAdSizeSmartBannerSkinnyLandscape"},
            {&kHRNAdSizeFluid, "kHRNAdSizeFluid"},
        };
    }();
    for (const auto& [named, name] : *names)
        if (HRNAdSizeIsEqual(*named, size)) return name;
    const uint64_t low = size.flags & 0xff;
    char text[160];
    // Full width comes before custom because 0x3 carries both: {0, 75} with 0x3 is described by
    // its height, 75.000000, and not as custom.
    if (low & kHRNAdSizeFlagFullWidth) {
        std::snprintf(text, sizeof text, "Full width HRNAdSize with height: %f", size.size.height);
        return text;
    }
    if (low & kHRNAdSizeFlagCustom) return "Custom HRNAdSize: " + sizeText(size.size);
    if (low & kHRNAdSizeFlagFluid) return "Fluid HRNAdSize: " + sizeText(size.size);
    std::snprintf(text, sizeof text, ", %lx", static_cast<unsigned long>(size.flags));
    return "HRNAdSize: " + sizeText(size.size) + text;
}

platform::Value HRNAdSizeToNSValue(const HRNAdSize& size) {
    // The type text goes in with the numbers because the reader refuses a box without it. The
    // flags are stored signed and cast back to unsigned on reading.
    return platform::Dictionary{{"objCType", kHRNAdSizeTypeEncoding},
                                {"width", size.size.width},
                                {"height", size.size.height},
                                {"flags", static_cast<int64_t>(size.flags)}};
}

HRNAdSize HRNAdSizeFromNSValue(const platform::Value* value) {
    if (!value) return kHRNAdSizeInvalid;
    const platform::Value* type = value->find("objCType");
    if (!type || !type->string() || *type->string() != kHRNAdSizeTypeEncoding)
        return kHRNAdSizeInvalid;
    HRNAdSize size;
    // A missing key leaves that field at its default; only the type text is required.
    if (const platform::Value* width = value->find("width")) size.size.width = width->asReal();
    if (const platform::Value* height = value->find("height")) size.size.height = height->asReal();
    if (const platform::Value* flags = value->find("flags"))
        size.flags = static_cast<uint64_t>(flags->asInteger());
    return size;
}

HRNAdSize HRNAdSizeFluidWithCGSize(Size size) {
    return HRNAdSize{size, kHRNAdSizeFlagFluid};
}

Size HRNCGSizeFromSizeString(const std::string& text) {
    // "320x50" becomes "{320,50}" and is read as a size is written: a number after "{" and
    // one after the first ","; what does not read is 0.
    std::string braced = "{" + text + "}";
    // Replacing the x also keeps strtod from reading a text such as "0x10" as hexadecimal.
    for (char& c : braced)
        if (c == 'x') c = ',';
    auto numberAt = [&braced](size_t at) {
        if (at >= braced.size()) return 0.0;
        const char* start = braced.c_str() + at;
        char* end = nullptr;
        const double value = std::strtod(start, &end);
        // No digits, an infinity or a NaN all count as 0, so "320x" gives 320 x 0.
        return end == start || !std::isfinite(value) ? 0.0 : value;
    };
    const size_t comma = braced.find(',');
    if (comma == std::string::npos) return Size{0, 0};
    // For "{320,50}" the comma is at 4: reading from 1 stops at the comma with 320, reading from 5
    // stops at the brace with 50. Anything after a second comma is ignored.
    return Size{numberAt(1), numberAt(comma + 1)};
}

std::shared_ptr<HRNAdType> HRNAdType::bannerAdTypeForSize(const HRNAdSize& size) {
    // The constructor is private, which std::make_shared could not reach, hence the plain new here
    // and in the other two factories.
    auto type = std::shared_ptr<HRNAdType>(new HRNAdType());
    type->adSize_ = size;
    return type;
}

std::shared_ptr<HRNAdType> HRNAdType::interstitialAdType() {
    auto type = std::shared_ptr<HRNAdType>(new HRNAdType());
    type->adSize_ = kHRNAdSizeInvalid;
    type->interstitial_ = true;
    return type;
}

std::shared_ptr<HRNAdType> HRNAdType::rewardBasedVideoAdType() {
    auto type = std::shared_ptr<HRNAdType>(new HRNAdType());
    type->adSize_ = kHRNAdSizeInvalid;
    type->rewardBasedVideoAd_ = true;
    return type;
}

bool HRNAdType::isValid() const {
    // The marker lets an interstitial pass although its size is the invalid one. A rewarded video
    // type has no such exception and validates as false.
    return interstitial_ || HRNAdSizeValidate(adSize_, nullptr);
}

bool HRNAdType::isEqual(const HRNAdType& other) const {
    if (this == &other) return true;
    // Two interstitials are equal even if setAdSize has given them different sizes.
    if (interstitial_ && other.interstitial_) return true;
    return HRNAdSizeIsEqual(adSize_, other.adSize_);
}

size_t HRNAdType::hash() const {
    // A constant, because interstitials compare equal whatever their sizes and equal types need
    // equal hashes.
    if (interstitial_) return 1;
    return std::hash<std::string>()(sizeText(adSize_.size) + " " + std::to_string(adSize_.flags));
}

std::string HRNAdType::description() const {
    if (interstitial_) return "HRNAdType interstitial type";
    return "HRNAdType banner with size: " + HRNAdSizeDescription(adSize_);
}
