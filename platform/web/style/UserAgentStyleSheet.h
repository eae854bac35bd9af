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

// The natural sizes a browser's widgets give the form controls the sheet styles (what layout
// sizes a control's content box by when its width or height is auto), in px, measured in the
// sheet's control font, 13.333333px Arial, whose average character is 8 px wide. The lengths
// said to scale grow in proportion to the control's font size over that one.
struct FormControlSizes {
    float fontSize = 40.0f / 3;  // the font the scaled lengths were measured in
    // A text field (input of a text type or none): `size` columns (default textFieldColumns) of
    // textFieldColumnWidth, plus textFieldExtra; all scaled. A line high.
    int textFieldColumns = 20;
    float textFieldColumnWidth = 8, textFieldExtra = 9;
    // A textarea: `cols` (default textareaColumns) widths of the font's "0" and its vertical
    // scroll bar, `rows` (default textareaRows) lines.
    int textareaColumns = 20, textareaRows = 2;
    float textareaScrollBarWidth = 15;
    // A select: its widest option's label and the arrow beside it, a line and selectExtraHeight.
    float selectArrowWidth = 20, selectExtraHeight = 2;
    // A check box or radio button: a square.
    float checkBoxSize = 13;
    // A range slider (width scaled), a colour well, a file chooser (width scaled, a line high).
    float rangeWidth = 121, rangeHeight = 10;
    float colorWidth = 42, colorHeight = 21;
    float fileWidth = 245;
};
inline constexpr FormControlSizes kFormControlSizes{};

}  // namespace platform::web::style
