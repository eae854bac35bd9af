#pragma once
// Form controls as the browsers draw them natively (appearance: auto): buttons and text fields
// whose border and background are still the user-agent sheet's get a light face and a 1px
// rounded border instead of the sheet's 2px outset or inset border; check boxes and radio
// buttons are drawn as boxes and circles, filled with the accent colour when checked; a text
// field shows its value (or its placeholder in grey), an input button its label.

#include "platform/web/layout/Box.h"
#include "platform/web/painting/PaintGeometry.h"

typedef struct _cairo cairo_t;

namespace platform::web::painting {

// Draws the native face and border of a button or text field whose border and background the
// page left as the user-agent sheet sets them, in place of its CSS background and border;
// false (nothing drawn) for any other box.
bool paintNativeControlFace(cairo_t* cr, const layout::Box& box, const DecorationGeometry& g);

// Draws what a replaced form control shows inside its box placed at `position` (its border box's
// top left corner in page coordinates): the text of a text field or input button, the mark of a
// check box or radio button. Nothing for other boxes.
void paintControlContent(cairo_t* cr, const layout::Box& box, layout::Point position);

}  // namespace platform::web::painting
