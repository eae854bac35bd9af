#pragma once
// The style computer's own parts, shared by its files (internal to style/): StyleComputer.cpp
// is the cascade; PresentationalHints.cpp the attributes that become declarations.

#include <string_view>

#include "platform/web/dom/Node.h"
#include "platform/web/style/DeclarationBlock.h"

namespace platform::web::style::cascade_detail {

// The HTML Standard's ASCII whitespace.
bool isHTMLSpace(char c);
std::string_view trimHTMLSpace(std::string_view text);

// The attributes presentational hints read; a change of one rebuilds the element's hints.
bool isHintAttribute(std::string_view name);

// Presentational hints (HTML Standard, 15.3 and 15.4): the attributes pages still use, as
// declarations.
void buildPresentationalHints(const dom::Node& element, DeclarationBlock& hints);

}  // namespace platform::web::style::cascade_detail
