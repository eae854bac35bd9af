#include "platform/web/layout/ListMarker.h"

#include <cmath>

#include "platform/web/layout/TextShaping.h"

namespace platform::web::layout {

namespace {

bool markerIsInside(const Box& textBox) {
    return textBox.parent && textBox.parent->type == BoxType::Inline;
}

// The font's ascent in whole px, and the shape's side: two thirds of the ascent, halved.
int markerAscent(const Box& textBox) {
    return int(std::lround(fontMetrics(*textBox.style).ascent));
}

}  // namespace

bool isSymbolMarkerText(const Box& box) {
    if (!box.isMarker || box.type != BoxType::Text || !box.style) return false;
    const style::Keyword type = box.style->inherited.listStyleType;
    return type == style::Keyword::Disc || type == style::Keyword::Circle ||
           type == style::Keyword::Square;
}

float symbolMarkerAdvance(const Box& textBox) {
    const int ascent = markerAscent(textBox);
    const int side = (ascent * 2 / 3 + 1) / 2;
    // Inside: the shape, a pixel, and an em before the text. Outside: two thirds of the ascent
    // and 8 px between the shape's left and the item's text.
    if (markerIsInside(textBox)) return float(side + 1) + textBox.style->inherited.fontSize;
    return float(ascent * 2 / 3 + 8);
}

Rect symbolMarkerRect(const Box& textBox) {
    const int ascent = markerAscent(textBox);
    const int twoThirds = ascent * 2 / 3;
    const int side = (twoThirds + 1) / 2;
    // Outside, a pixel from the marker's far side: its left, or its right under rtl.
    float x = markerIsInside(textBox) ? 0 : 1;
    if (!markerIsInside(textBox) && textBox.style->inherited.direction == style::Keyword::Rtl)
        x = symbolMarkerAdvance(textBox) - 1 - float(side);
    return {x, float(3 * (ascent - twoThirds) / 2), float(side), float(side)};
}

}  // namespace platform::web::layout
