#pragma once
// The user-agent style sheet: a browser's default presentation of HTML (the HTML Standard's
// rendering section, with the values a desktop browser reports through getComputedStyle for
// form controls and the like). Parsed once per process on first use and shared by every
// document's cascade; never changed after that, so any thread may read it once made (the
// first call is made safely by the function-local static).

#include <memory>
#include <string_view>

namespace platform::web::style {

class StyleSheet;

// The sheet's CSS text.
std::string_view userAgentStyleSheetText();

// The parsed sheet, shared.
const std::shared_ptr<const StyleSheet>& userAgentStyleSheet();

}  // namespace platform::web::style
