#pragma once
// Computing values, the parts shared by its files (internal to style/): ComputedStyle.cpp
// computes each longhand into its field, ComputedTransforms.cpp the transform properties, and
// ResolvedValues.cpp writes the fields back as getComputedStyle does.

#include <vector>

#include "platform/web/style/ComputedStyle.h"

namespace platform::web::style::computed_values {

// The order browsers write each keyword-set property in; bit i is keyword i.
const std::vector<Keyword>& keywordSetOrder(PropertyID id);

// font-stretch's keywords as percentages.
float stretchFromKeyword(Keyword k);

}  // namespace platform::web::style::computed_values
