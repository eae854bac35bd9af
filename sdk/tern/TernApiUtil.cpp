/*
 * Builds the URLs for reaching the messenger and other apps, probes whether a scheme can be
 * opened, and converts property lists to and from bytes. The longer URL forms start from the
 * shorter ones, and a missing id or scheme passes through them as none. The system version and
 * screen class are read from the platform when first needed and then cached, so later device
 * changes go unseen until the caches are reset. The helpers in the tern namespace do the parsing
 * and counting without touching that state.
 */
#include "sdk/tern/TernApiUtil.h"

#include <cctype>
#include <charconv>

#include "platform/device/SystemVersion.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StateResets.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/URLOpening.h"

namespace {

const char kTernProbeUrl[] = "tern://";
// The spelling is part of the pasteboard's name; changing it would look up a different pasteboard.
const char kSDKInfoPasteboard[] = "tern_sdk_infomation";

// Cached platform facts (main thread only).
double gSystemVersion = 0;
// -1 means not read yet; the real values are 1 and 2.
int32_t gScreenClass = -1;

// The two facts follow the device's, which each test sets afresh.
const platform::StateReset kTernFactsReset{[] {
    gSystemVersion = 0;
    gScreenClass = -1;
}};

std::string schemeUrl(const std::string& scheme) {
    return scheme + "://";
}

}  // namespace

namespace tern {

// Counts the UTF-16 units the text would take: "a房" is four bytes but two units, and a four-byte
// character counts as two. Malformed input never fails; it adds one unit for each stray byte.
size_t utf16Length(std::string_view utf8) {
    size_t units = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Continuation bytes, 0xC0, 0xC1 and values from 0xF5 cannot begin a UTF-8 sequence, so
        // they get length 0.
        size_t length = lead < 0x80                   ? 1
                        : lead >= 0xC2 && lead < 0xE0 ? 2
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xF0 && lead < 0xF5 ? 4
                                                      : 0;
        // The length test comes first, so a sequence cut off at the end of the text is not read
        // past it.
        bool valid = length > 0 && i + length <= utf8.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            ++units;  // a stray byte
            // Skips just the one byte, so what follows is examined afresh: 0xE6 followed by "A"
            // counts as two units.
            ++i;
            continue;
        }
        units += length == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
        i += length;
    }
    return units;
}

// Takes the number at the front and ignores the rest: "8.4.1" gives 8.4, because the scan stops at
// the second point. Text without a leading number gives 0.
double leadingDecimalNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
    }
    std::string_view number = text.substr(start, i - start);
    // from_chars accepts a minus sign but not a plus.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    return result.ec == std::errc() ? value : 0;
}

// Only a scale of exactly 2.0 gives class 2; none, 1.0 and 3.0 all give 1.
int32_t screenClassForScale(std::optional<double> scale) {
    return scale && *scale == 2.0 ? 2 : 1;
}

}  // namespace tern

bool TernApiUtil::isiOS7plus() {
    // 0 doubles as the mark for not read, so a version that does not parse is asked for again on
    // the next call.
    if (gSystemVersion < 0.1)
        gSystemVersion = tern::leadingDecimalNumber(platform::device::systemVersion());
    return gSystemVersion > 6.9;
}

bool TernApiUtil::is2xScreen() {
    if (gScreenClass == -1)
        gScreenClass = tern::screenClassForScale(platform::ui::Screen::main().scale());
    return gScreenClass == 2;
}

std::optional<platform::Value> TernApiUtil::propertyListFromData(
    const std::optional<platform::Data>& data) {
    if (!data) return std::nullopt;
    return platform::plist::parse(*data);
}

std::optional<platform::Data> TernApiUtil::dataFromPropertyList(const platform::Value& plist) {
    return platform::plist::serialize(plist, platform::plist::Format::Binary);
}

std::optional<std::string> TernApiUtil::getTernUrl(const std::optional<std::string>& appID) {
    if (!appID) return std::nullopt;
    // The closing slash lets getTernUrlExtraUrl append its path directly.
    return "ternapp://app/" + *appID + "/";
}

std::optional<std::string> TernApiUtil::getTernUrlExtraUrl(
    const std::optional<std::string>& appID,
    const std::optional<std::string>& extra) {
    auto url = getTernUrl(appID);
    if (url && extra && !extra->empty()) *url += *extra;
    return url;
}

std::optional<std::string> TernApiUtil::getAppUrl(const std::optional<std::string>& scheme) {
    if (!scheme) return std::nullopt;
    return schemeUrl(*scheme);
}

bool TernApiUtil::isAppOpenUrlAppID(const std::string& url,
                                    const std::optional<std::string>& appID) {
    if (!appID) return false;
    return url.starts_with(schemeUrl(*appID));
}

bool TernApiUtil::isAppInstalledWithCatchException(const std::optional<std::string>& scheme) {
    // An exception from the probe counts as not installed; the variant below lets it reach the
    // caller.
    try {
        return isAppInstalledWithoutCatchException(scheme);
    } catch (...) {
        return false;
    }
}

bool TernApiUtil::isAppInstalledWithoutCatchException(const std::optional<std::string>& scheme) {
    if (!scheme) return false;
    return platform::ui::canOpenURL(schemeUrl(*scheme));
}

bool TernApiUtil::launchApp(const std::optional<std::string>& scheme) {
    if (!scheme) return false;
    return platform::ui::openURL(schemeUrl(*scheme));
}

std::optional<std::string> TernApiUtil::getAppUrlWithPlatformId(
    const std::optional<std::string>& scheme) {
    if (!scheme) return std::nullopt;
    return schemeUrl(*scheme) + "platformId=tern";
}

std::optional<std::string> TernApiUtil::getAppUrlWithPlatformIdWithOtherArgs(
    const std::optional<std::string>& scheme,
    const std::optional<std::string>& otherArgs) {
    auto url = getAppUrlWithPlatformId(scheme);
    if (url && otherArgs && !otherArgs->empty()) *url += "/" + *otherArgs;
    return url;
}

bool TernApiUtil::isTNAppSupportApi() {
    return platform::ui::canOpenURL(kTernProbeUrl);
}

// A missing pasteboard, unreadable data and a version that is not text all end as none, so callers
// cannot tell them apart.
std::optional<std::string> TernApiUtil::_internal_getSDKVersion() {
    auto pasteboard = platform::ui::Pasteboard::pasteboardWithName(kSDKInfoPasteboard, false);
    if (!pasteboard) return std::nullopt;
    auto plist = propertyListFromData(pasteboard->dataForPasteboardType(kPasteboardType));
    if (!plist || !plist->isDictionary()) return std::nullopt;
    const platform::Value* version = plist->find("version");
    if (!version || !version->isString()) return std::nullopt;
    // The pointer leads into the local plist, so the text is copied out before that goes away.
    return *version->string();
}

std::string TernApiUtil::getSDKVersion() {
    if (auto version = _internal_getSDKVersion()) return *version;
    // With no stored version, a messenger that answers the probe counts as "1.0"; an empty text
    // means neither was found.
    return isTNAppSupportApi() ? "1.0" : "";
}
