#pragma once
// Math functions in property values (CSS Values and Units Level 4, section 10): calc(), min(),
// max() and clamp(), parsed into a calculation tree and simplified as section 10.10 says
// (products multiplied out, like units summed, absolute units in px, deg and s, min/max of
// comparable values resolved). What cannot be resolved before layout (a percentage inside
// min(), em before the font size is known) stays a tree until computeCalc and evaluateCalc.
// Immutable trees shared by pointer; any thread.
//
// Bounded: at most kMaxCalcDepth nested parentheses and functions and kMaxCalcNodes values in
// one expression; beyond either the value is invalid.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/style/StyleValue.h"
#include "platform/web/style/Token.h"

namespace platform::web::style {

inline constexpr int kMaxCalcDepth = 16;
inline constexpr int kMaxCalcNodes = 128;

struct CalcNode;
using CalcPtr = std::shared_ptr<const CalcNode>;

// Leaf: `number` in `unit`. Sum: the sum of `children`. Min, Max: of `children`. Clamp: three
// children (minimum, value, maximum).
struct CalcNode {
    enum class Op : uint8_t { Leaf, Sum, Min, Max, Clamp };
    Op op = Op::Leaf;
    Unit unit = Unit::Number;
    double number = 0;
    std::vector<CalcPtr> children;
};

// The result types an expression may have (a mask). Length and Percent together accept a
// <length-percentage> expression ("100% - 20px").
enum CalcTypes : uint8_t {
    kCalcNumber = 1,
    kCalcLength = 2,
    kCalcPercent = 4,
    kCalcAngle = 8,
    kCalcTime = 16,
};

// calc() (or its prefixed name -webkit-calc()), min(), max() or clamp() (ASCII
// case-insensitive names).
bool isMathFunction(const ComponentValue& value);

// The function's expression, simplified, when valid and of an accepted type; else null.
CalcPtr parseCalc(const ComponentValue& function, uint8_t acceptedTypes);

// What relative lengths resolve against when a value is computed.
struct CalcLengthBasis {
    double fontSize = 16;      // em (and ex, ch, taken as half an em)
    double rootFontSize = 16;  // rem
    double viewportWidth = 0;
    double viewportHeight = 0;
};

// The px value of one length in `unit` (a relative unit against `basis`).
double lengthToPx(double number, Unit unit, const CalcLengthBasis& basis);

// The expression with every length in px, simplified again.
CalcPtr computeCalc(const CalcNode& node, const CalcLengthBasis& basis);

// A computed expression of the form px + percent% (no min()/max() left over percentages).
struct LinearCalc {
    double px = 0;
    double percent = 0;
    bool hasPercent = false;
};
std::optional<LinearCalc> linearCalc(const CalcNode& node);

// The value of a computed expression, percentages taken of `percentBasis` (in px, deg or s).
double evaluateCalc(const CalcNode& node, double percentBasis);

// The expression as CSS writes it ("calc(10% + 5px)", "min(10px, 50%)"); a single value is
// written as "calc(20px)", as a specified value keeps its calc().
std::string serializeCalc(const CalcNode& node);

}  // namespace platform::web::style
