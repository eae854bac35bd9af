#pragma once
// CSS gradients (CSS Images Level 3/4): linear-gradient(), radial-gradient(),
// conic-gradient(), their repeating forms and the legacy -webkit-linear-gradient(), parsed from one
// function component value into a plain structure, computed (font-relative units to px,
// currentColor resolved) and written back out as getComputedStyle writes a computed gradient. Pure
// functions on plain values; any thread. Bounded: at most kMaxGradientStops colour stops and hints.
//
// Not supported (not a gradient, so the declaration is invalid): calc() of
// lengths, ex and ch units, interpolation colour spaces other than "in srgb",
// -webkit-radial-gradient() and the old -webkit-gradient().

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/style/Color.h"
#include "platform/web/style/Token.h"

namespace platform::web::style {

inline constexpr size_t kMaxGradientStops = 1000;

// A length or percentage in a gradient, in the unit it was written in (the computed value
// keeps absolute and viewport units; absolutize() turns them into px).
struct GradientLength {
    // Deg: a conic gradient's stop angle (turn, rad and grad read as degrees).
    enum Unit : uint8_t { Px, Percent, Em, Rem, Vw, Vh, Vmin, Vmax, Cm, Mm, Q, In, Pt, Pc, Deg };
    double value = 0;
    Unit unit = Px;
    bool operator==(const GradientLength&) const = default;
};

// What relative lengths are resolved against.
struct GradientLengthBasis {
    double fontSize = 16;      // the element's computed font-size, px
    double rootFontSize = 16;  // the root element's computed font-size, px
    double viewportWidth = 0;  // px
    double viewportHeight = 0;
};

// The length in px (or the percentage, left as it is): every other unit resolved.
GradientLength absolutize(const GradientLength& length, const GradientLengthBasis& basis);

// A colour stop, or a colour hint (a position alone: where between its neighbours the colour
// is halfway). The two-position form "red 10% 20%" is parsed as two stops.
struct GradientStop {
    ColorValue color;  // unused in a hint
    std::optional<GradientLength> position;
    bool isHint = false;
    bool operator==(const GradientStop&) const = default;
};

// A linear gradient's direction. For linear-gradient(): an angle (0deg points up, clockwise)
// or "to" a side or corner (default "to bottom"). For -webkit-linear-gradient(): the angle is
// the legacy one (0deg points right, counter-clockwise, so CSS angle = 90deg - angle) and the
// sides name where the gradient starts (default top, i.e. "to bottom").
struct LinearGradientDirection {
    enum class Kind : uint8_t { Angle, SideOrCorner };
    enum class Horizontal : uint8_t { None, Left, Right };
    enum class Vertical : uint8_t { None, Top, Bottom };
    Kind kind = Kind::SideOrCorner;
    double angle = 0;  // degrees, as written (not reduced to 0..360)
    Horizontal horizontal = Horizontal::None;
    Vertical vertical = Vertical::Bottom;
    bool operator==(const LinearGradientDirection&) const = default;
};

// One coordinate of a radial gradient's centre: an offset from the left/top edge, or, with
// `fromEnd`, from the right/bottom edge ("right 10px"). Keywords read as percentages.
struct GradientPositionOffset {
    GradientLength offset{50, GradientLength::Percent};
    bool fromEnd = false;
    bool operator==(const GradientPositionOffset&) const = default;
};

struct Gradient {
    enum class Type : uint8_t { Linear, Radial, Conic };
    enum class Shape : uint8_t { Ellipse, Circle };
    enum class Extent : uint8_t { ClosestSide, ClosestCorner, FarthestSide, FarthestCorner };

    Type type = Type::Linear;
    bool repeating = false;
    bool webkitPrefixed = false;  // -webkit-linear-gradient(): see LinearGradientDirection

    LinearGradientDirection direction;  // linear only

    // Radial only: the ending shape and its size, an extent keyword or explicit radii (a
    // circle has radiusX only, a length; an ellipse both, lengths or percentages).
    Shape shape = Shape::Ellipse;
    Extent extent = Extent::FarthestCorner;
    bool hasExplicitSize = false;
    GradientLength radiusX, radiusY;
    GradientPositionOffset positionX, positionY;  // the centre; default "at center"
    double fromAngle = 0;  // conic only: where its first stop points, degrees clockwise from up

    std::vector<GradientStop> stops;  // at least one colour stop; hints only between stops

    bool operator==(const Gradient&) const = default;
};

// One function component value as a gradient; nullopt when it is not a valid one.
std::optional<Gradient> parseGradient(const ComponentValue& function);

// The computed value (as a browser keeps it): em and rem to px, currentColor to
// `currentColor`, a centre offset from the right/bottom edge turned into a percentage or px
// (every unit resolved there). Absolute and viewport units elsewhere stay, as
// getComputedStyle shows them; absolutize() them for painting.
Gradient computeGradient(const Gradient& gradient,
                         const GradientLengthBasis& basis,
                         const Color& currentColor);

// As getComputedStyle writes a computed gradient, e.g.
// "linear-gradient(90deg, rgb(255, 0, 0) 10%, rgb(0, 0, 255))" or
// "radial-gradient(circle at 30% 40%, rgb(255, 0, 0), rgb(0, 0, 255))": defaults left out
// ("to bottom", 180deg, ellipse, farthest-corner, at 50% 50%), angles in degrees.
std::string serializeGradient(const Gradient& gradient);

}  // namespace platform::web::style
