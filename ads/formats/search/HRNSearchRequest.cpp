/*
 * Converts the search fields to a nested dictionary of texts and back. threadSafeParameters adds
 * that dictionary to the base request's parameters, and applyParameters reads it into the same
 * fields after the base has applied its own. Both directions must agree on keys, enum names and
 * number format, so a change to one needs the same change in the other.
 */
#include "ads/formats/search/HRNSearchRequest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ads/rendering/views/HRNVideoHMSGHandlers.h"

namespace {

using platform::Dictionary;
using platform::Value;

// The position is the HRNSearchBorderType value (dotted is 2), so reordering would send the wrong
// name.
constexpr const char* kBorderTypeNames[] = {"none", "dashed", "dotted", "solid"};
// Used in both directions: the value indexes the name when writing, and the matching index becomes
// the value when reading.
constexpr const char* kCallButtonColorNames[] = {"light", "medium", "dark"};

int componentByte(double component) {
    // Clamping before the cast keeps the result within two hex digits: 1.2 gives 306, cut to 255.
    return static_cast<int>(std::clamp(component * 255, 0.0, 255.0));
}

// The leading integer of a text, as a text's longLongValue reads it.
uint64_t leadingInteger(const std::string& text) {
    // Reading stops at the first non-digit: "12px" gives 12, and a text with no leading number
    // gives 0.
    return static_cast<uint64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// Null when the key is absent or its value is no text. The pointer refers into the dictionary and
// must not outlive it.
const std::string* textAt(const Dictionary& search, const char* key) {
    auto found = search.find(key);
    return found == search.end() ? nullptr : found->second.string();
}

}  // namespace

std::string HRNSearchColorString(const HRNSearchColor& color) {
    if (color.space == HRNSearchColor::Space::Other) return "#000000";
    char text[16];
    // For example, red 1, green 0.5, blue 0 gives "#ff7f00", as 127.5 is cut to 127.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", componentByte(color.red),
                  componentByte(color.green), componentByte(color.blue));
    return text;
}

void HRNSearchRequest::registerClass() {
    platform::runtime::registerClass(kClassName,
                                     [] { return std::make_shared<HRNSearchRequest>(); });
}

std::shared_ptr<HRNRequest> HRNSearchRequest::copy() const {
    return std::make_shared<HRNSearchRequest>(*this);
}

void HRNSearchRequest::setBackgroundSolid(Color color) {
    backgroundColor_ = color;
    gradientFrom_.reset();
    gradientTo_.reset();
}

void HRNSearchRequest::setBackgroundGradientFromToColor(Color from, Color to) {
    // With one colour missing, the present background stays as it was.
    if (!from || !to) return;
    backgroundColor_.reset();
    gradientFrom_ = from;
    gradientTo_ = to;
}

Dictionary HRNSearchRequest::threadSafeParameters() const {
    Dictionary parameters = HRNRequest::threadSafeParameters();
    Dictionary search;
    auto text = [&search](const char* key, const Text& value) {
        if (value) search[key] = *value;
    };
    auto color = [&search](const char* key, const Color& value) {
        if (value) search[key] = HRNSearchColorString(*value);
    };
    text("q", query_);
    color("bgcolor", backgroundColor_);
    color("gradientfrom", gradientFrom_);
    color("gradientto", gradientTo_);
    color("hcolor", headerColor_);
    color("dcolor", descriptionTextColor_);
    color("acolor", anchorTextColor_);
    text("font", fontFamily_);
    search["headersize"] = std::to_string(headerTextSize_);
    color("bcolor", borderColor_);
    // The setter takes any number, so this bound keeps an unknown type from indexing past the
    // table; its key is then left out.
    if (borderType_ < std::size(kBorderTypeNames)) search["btype"] = kBorderTypeNames[borderType_];
    search["bthick"] = std::to_string(borderThickness_);
    text("channel", customChannels_);
    if (callButtonColor_ < std::size(kCallButtonColorNames))
        search["callbuttoncolor"] = kCallButtonColorNames[callButtonColor_];
    parameters["search"] = std::move(search);
    return parameters;
}

void HRNSearchRequest::applyParameters(const Dictionary& parameters) {
    HRNRequest::applyParameters(parameters);
    auto entry = parameters.find("search");
    // Without a usable "search" entry the search fields keep their values; the base parameters are
    // already applied.
    if (entry == parameters.end() || !entry->second.dictionary()) return;
    const Dictionary& search = *entry->second.dictionary();
    // An absent key keeps the field, a readable colour replaces it, and an unreadable one clears
    // it. Alpha is not sent, so a rebuilt colour has alpha 1, and a grey one returns in the RGB
    // space.
    auto color = [&search](const char* key, Color& field) {
        const std::string* text = textAt(search, key);
        if (!text) return;
        auto parsed = HRNVideoPlayerHMSGHandler::colorFromText(*text);
        field = parsed ? Color(HRNSearchColor::rgb(parsed->red, parsed->green, parsed->blue))
                       : std::nullopt;
    };
    if (const std::string* q = textAt(search, "q")) query_ = *q;
    color("bgcolor", backgroundColor_);
    color("gradientfrom", gradientFrom_);
    color("gradientto", gradientTo_);
    color("hcolor", headerColor_);
    color("acolor", anchorTextColor_);
    color("bcolor", borderColor_);
    color("dcolor", descriptionTextColor_);
    if (const std::string* font = textAt(search, "font")) fontFamily_ = *font;
    if (const std::string* size = textAt(search, "headersize"))
        headerTextSize_ = leadingInteger(*size);
    if (const std::string* type = textAt(search, "btype")) {
        // Names and values pair up by position within these two arrays, independent of
        // kBorderTypeNames: "solid" at index 1 gives 3. An unknown name leaves the type unchanged.
        const char* names[] = {"none", "solid", "dashed", "dotted"};
        const uint64_t values[] = {kHRNSearchBorderTypeNone, kHRNSearchBorderTypeSolid,
                                   kHRNSearchBorderTypeDashed, kHRNSearchBorderTypeDotted};
        for (size_t i = 0; i < std::size(names); ++i)
            if (*type == names[i]) borderType_ = values[i];
    }
    if (const std::string* thickness = textAt(search, "bthick"))
        borderThickness_ = leadingInteger(*thickness);
    if (const std::string* channels = textAt(search, "channel")) customChannels_ = *channels;
    if (const std::string* button = textAt(search, "callbuttoncolor")) {
        for (size_t i = 0; i < std::size(kCallButtonColorNames); ++i)
            if (*button == kCallButtonColorNames[i]) callButtonColor_ = i;
    }
}
