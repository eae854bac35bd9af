#pragma once
// Computing values, the parts shared by its files (internal to style/): ComputedStyle.cpp
// computes each longhand into its field, ComputedTransforms.cpp the transform properties, and
// ResolvedValues.cpp writes the fields back as getComputedStyle does.

#include <vector>

#include "platform/web/style/Calc.h"
#include "platform/web/style/ComputedStyle.h"

namespace platform::web::style::computed_values {

using VType = StyleValue::Type;

// Everything computing one value needs.
struct Env {
    ComputedStyle& style;
    const ComputeContext& context;
    CalcLengthBasis basis;  // em against the element's own font size
};

// A length in px clamped to the range lengths keep (NaN as 0).
float clampPx(double px);
// A length-percentage, a sizing keyword or calc() of them as its computed Length.
Length computeLength(const StyleValue& v, const CalcLengthBasis& basis);
// A number, or a length in px, or calc() of either (percentages of 0).
double computeNumber(const StyleValue& v, const CalcLengthBasis& basis);
// An angle in degrees, a time in seconds.
double computeCanonical(const StyleValue& v, const CalcLengthBasis& basis);

// The transform properties (ComputedTransforms.cpp).
void computeInto(PropertyID, TransformList& field, const StyleValue& v, const Env& env);
void computeInto(PropertyID, TranslateValue& field, const StyleValue& v, const Env& env);
void computeInto(PropertyID, RotateValue& field, const StyleValue& v, const Env& env);
void computeInto(PropertyID, ScaleValue& field, const StyleValue& v, const Env& env);

// The order browsers write each keyword-set property in; bit i is keyword i.
const std::vector<Keyword>& keywordSetOrder(PropertyID id);

// font-stretch's keywords as percentages.
float stretchFromKeyword(Keyword k);

}  // namespace platform::web::style::computed_values
