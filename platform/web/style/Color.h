#pragma once
// CSS <color> values (CSS Color Level 4): one component value parsed into an sRGB colour or
// currentColor, and a colour written back out as getComputedStyle writes it. Colours are kept
// as browsers keep legacy sRGB colours: 8 bits a channel, alpha rounded to a multiple of
// 1/255. Pure functions on plain values; any thread. Bounded: calc() inside a colour function
// nests at most kMaxColorCalcDepth deep (deeper is not a colour).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/style/Token.h"

namespace platform::web::style {

inline constexpr int kMaxColorCalcDepth = 16;

// An sRGB colour, 8 bits a channel; alpha 0..1, always a multiple of 1/255.
struct Color {
    uint8_t r = 0, g = 0, b = 0;
    double a = 1;
    bool operator==(const Color&) const = default;
    static Color transparent() { return {0, 0, 0, 0}; }
    // Alpha as the 8-bit value it stands for (0..255).
    uint8_t alpha8() const;
    // A colour whose alpha is the 8-bit `alpha` (0..255).
    static Color fromRGBA8(uint8_t r, uint8_t g, uint8_t b, uint8_t alpha);
};

// A <color> value: an sRGB colour or currentColor (resolved later against `color`).
struct ColorValue {
    Color rgba;
    bool isCurrentColor = false;
    bool operator==(const ColorValue&) const = default;
};

// One component value as a colour: the 148 named colours, transparent, currentcolor, hex
// colours (#rgb #rgba #rrggbb #rrggbbaa), rgb()/rgba(), hsl()/hsla() and hwb() in their legacy
// comma and modern space forms (CSS Color 4 sections 5-8; "none" reads as 0), with calc() of
// numbers, percentages and angles inside them. nullopt when it is not a colour.
std::optional<ColorValue> parseColor(const ComponentValue& value);

// A named colour (CSS Color 4 section 6.1) or "transparent", ASCII case-insensitive.
std::optional<Color> namedColor(std::string_view name);

// The colour as getComputedStyle writes it: "rgb(255, 0, 0)" when opaque, else
// "rgba(255, 0, 0, 0.5)", alpha with two decimals when they read back as the same 8-bit
// value, else three.
std::string serializeColor(const Color& color);

// The used colour: currentColor resolved against the element's `color`.
Color resolve(const ColorValue& value, const Color& currentColor);

namespace color_internal {
// An <angle> (deg, rad, grad, turn, or calc() of angles) in degrees; with
// `allowUnitlessZero` a plain 0 too. For the hue of hsl()/hwb() and a gradient's direction.
std::optional<double> parseAngleDegrees(const ComponentValue& value, bool allowUnitlessZero);
}  // namespace color_internal

}  // namespace platform::web::style
