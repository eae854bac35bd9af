#pragma once
// HRNSearchRequest: the request of the classic search banner (an ordinary banner loaded through
// the SDK-core page): an HRNRequest with the publisher's search query and its style choices,
// sent as one nested dictionary "search" among the request parameters:
//   "q" query, "bgcolor", "gradientfrom", "gradientto", "hcolor", "dcolor", "acolor", "bcolor"
//   colours as "#rrggbb", "font" font family, "headersize", "btype" border type name, "bthick",
//   "channel" custom channels, "callbuttoncolor" call-button colour name.
// A missing text or colour leaves its key out; the sizes are always sent, the border type and
// call-button colour when they are known values. Rebuilt from its parameters
// (HRNRequest::requestWithParameters) once registerClass() has run. Never cached.
//
// Plain value object like HRNRequest.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/pipeline/HRNRequest.h"

// A colour in its colour space: a grey level, red-green-blue, or another space (a pattern),
// which the wire cannot express and sends as black.
struct HRNSearchColor {
    enum class Space { Monochrome, RGB, Other };
    Space space = Space::RGB;
    double red = 0;  // the grey level in a monochrome space
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static HRNSearchColor rgb(double red, double green, double blue, double alpha = 1) {
        return {Space::RGB, red, green, blue, alpha};
    }
    static HRNSearchColor white(double level, double alpha = 1) {
        return {Space::Monochrome, level, level, level, alpha};
    }
    static HRNSearchColor pattern() { return {Space::Other, 0, 0, 0, 1}; }
    friend bool operator==(const HRNSearchColor&, const HRNSearchColor&) = default;
};

// "#rrggbb", each component x 255 truncated; "#000000" for another space.
std::string HRNSearchColorString(const HRNSearchColor& color);

enum HRNSearchBorderType : uint64_t {
    kHRNSearchBorderTypeNone = 0,
    kHRNSearchBorderTypeDashed = 1,
    kHRNSearchBorderTypeDotted = 2,
    kHRNSearchBorderTypeSolid = 3,
};

enum HRNSearchCallButtonColor : uint64_t {
    kHRNSearchCallButtonLight = 0,
    kHRNSearchCallButtonMedium = 1,
    kHRNSearchCallButtonDark = 2,
};

class HRNSearchRequest : public HRNRequest {
  public:
    static constexpr const char* kClassName = "HRNSearchRequest";
    static std::shared_ptr<HRNSearchRequest> request() {
        return std::make_shared<HRNSearchRequest>();
    }
    // Registers the class by name, so that requestWithParameters can make one.
    static void registerClass();

    std::string className() const override { return kClassName; }
    std::shared_ptr<HRNRequest> copy() const override;
    // Search requests never use the interstitial request cache.
    bool cacheable() const override { return false; }
    platform::Dictionary threadSafeParameters() const override;

    using Color = std::optional<HRNSearchColor>;
    using Text = std::optional<std::string>;

    const Text& query() const { return query_; }
    void setQuery(Text query) { query_ = std::move(query); }
    const Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color) { backgroundColor_ = color; }
    const Color& gradientFrom() const { return gradientFrom_; }
    void setGradientFrom(Color color) { gradientFrom_ = color; }
    const Color& gradientTo() const { return gradientTo_; }
    void setGradientTo(Color color) { gradientTo_ = color; }
    const Color& headerColor() const { return headerColor_; }
    void setHeaderColor(Color color) { headerColor_ = color; }
    const Color& descriptionTextColor() const { return descriptionTextColor_; }
    void setDescriptionTextColor(Color color) { descriptionTextColor_ = color; }
    const Color& anchorTextColor() const { return anchorTextColor_; }
    void setAnchorTextColor(Color color) { anchorTextColor_ = color; }
    const Text& fontFamily() const { return fontFamily_; }
    void setFontFamily(Text family) { fontFamily_ = std::move(family); }
    uint64_t headerTextSize() const { return headerTextSize_; }
    void setHeaderTextSize(uint64_t size) { headerTextSize_ = size; }
    const Color& borderColor() const { return borderColor_; }
    void setBorderColor(Color color) { borderColor_ = color; }
    uint64_t borderType() const { return borderType_; }
    void setBorderType(uint64_t type) { borderType_ = type; }
    uint64_t borderThickness() const { return borderThickness_; }
    void setBorderThickness(uint64_t thickness) { borderThickness_ = thickness; }
    const Text& customChannels() const { return customChannels_; }
    void setCustomChannels(Text channels) { customChannels_ = std::move(channels); }
    uint64_t callButtonColor() const { return callButtonColor_; }
    void setCallButtonColor(uint64_t color) { callButtonColor_ = color; }

    // A solid background: clears the gradient.
    void setBackgroundSolid(Color color);
    // A gradient, only when both colours are given: clears the solid background.
    void setBackgroundGradientFromToColor(Color from, Color to);

  protected:
    void applyParameters(const platform::Dictionary& parameters) override;

  private:
    Text query_;
    Color backgroundColor_, gradientFrom_, gradientTo_, headerColor_, descriptionTextColor_,
        anchorTextColor_;
    Text fontFamily_;
    uint64_t headerTextSize_ = 0;
    Color borderColor_;
    uint64_t borderType_ = kHRNSearchBorderTypeNone;
    uint64_t borderThickness_ = 0;
    Text customChannels_;
    uint64_t callButtonColor_ = kHRNSearchCallButtonLight;
};
