#pragma once
// The disc, circle and square of list markers (list-style-type disc, circle, square). Their
// marker keeps its text (the symbol and a space: what scripts and the box tree see), but the
// line gives it the room browsers give the symbol, and the painter draws the shape, sized from
// the font's ascent, where browsers draw it, instead of the text's glyph.

#include "platform/web/layout/Box.h"

namespace platform::web::layout {

// Whether `box` is the text of a list marker drawn as a disc, circle or square.
bool isSymbolMarkerText(const Box& box);

// The room the marker's text takes on its line: an outside marker hangs that far left of the
// item's first line; an inside one moves the item's text that far right.
float symbolMarkerAdvance(const Box& textBox);

// Where the shape is drawn, from the left of its text fragment and the top of the fragment's
// font (the baseline less the ascent).
Rect symbolMarkerRect(const Box& textBox);

}  // namespace platform::web::layout
