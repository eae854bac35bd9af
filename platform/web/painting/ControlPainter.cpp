/*
 * Draws buttons, text fields, check boxes and radio buttons through cairo in two separate steps
 * that share only the helpers here. Both first sort the box by its element name and type
 * attribute. The face step compares the computed border and background with fixed expected values,
 * then either draws a rounded face or returns false before touching the context. The content step
 * takes boxes laid out as replaced controls and draws a mark, or shapes one line of text and clips
 * it to the padding box. Nothing is remembered between calls, and context changes are wrapped in
 * save and restore.
 */
#include "platform/web/painting/ControlPainter.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/web/dom/Node.h"
#include "platform/web/layout/TextShaping.h"
#include "platform/web/painting/GlyphPainter.h"

namespace platform::web::painting {
namespace {

using layout::Box;
using style::Keyword;

// None stands for any box these painters leave alone, including input types that controlKind does
// not list, such as range.
enum class ControlKind { None, Button, TextField, CheckBox, Radio };

// The colours of the browsers' native controls.
constexpr style::Color kControlBorder{118, 118, 118, 1};
constexpr style::Color kControlBorderDisabled{118, 118, 118, 0.3};
constexpr style::Color kButtonFace{239, 239, 239, 1};
constexpr style::Color kButtonFaceDisabled{238, 238, 238, 1};
constexpr style::Color kAccent{0, 117, 255, 1};
constexpr style::Color kPlaceholder{117, 117, 117, 1};
constexpr style::Color kWhite{255, 255, 255, 1};
// The corner radius of native buttons, fields and check boxes, in px.
constexpr float kControlRadius = 2;
// A field's text beyond this many bytes is not drawn (it would be clipped anyway).
constexpr size_t kMaxControlText = 1024;

// A null pointer, meaning the attribute is absent, gives an empty string, so callers handle a
// missing type and an empty one alike.
std::string controlLower(const std::string* s) {
    std::string out;
    if (!s) return out;
    // The cast matters: std::tolower is undefined for negative values, which bytes of non-ASCII
    // text are where char is signed.
    for (char c : *s)
        out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

ControlKind controlKind(const Box& box) {
    // The pseudo-element test keeps such a box from being classed by the name of the node it
    // carries.
    if (!box.node || box.pseudo != style::PseudoElement::None || !box.node->isElement())
        return ControlKind::None;
    const std::string& name = box.node->localName();
    if (name == "button") return ControlKind::Button;
    if (name != "input") return ControlKind::None;
    const std::string type = controlLower(box.node->attribute("type"));
    if (type == "submit" || type == "reset" || type == "button") return ControlKind::Button;
    if (type == "checkbox") return ControlKind::CheckBox;
    if (type == "radio") return ControlKind::Radio;
    if (type.empty() || type == "text" || type == "search" || type == "email" || type == "url" ||
        type == "tel" || type == "password" || type == "number")
        return ControlKind::TextField;
    return ControlKind::None;
}

// The attribute's presence decides, not its value, so disabled="false" still disables the control.
bool controlDisabled(const Box& box) {
    return box.node && box.node->attribute("disabled") != nullptr;
}

// Whether every side has the border the user-agent sheet gives the control (2px, `style`).
bool controlHasSheetBorder(const style::ComputedStyle& s, Keyword borderStyle) {
    // The match is exact, and a page that sets this very border itself cannot be told apart from
    // the sheet and also gets the native look.
    for (const style::BorderSide& side : s.border) {
        if (side.style != borderStyle || side.width != 2) return false;
    }
    return true;
}

bool controlHasNoBackgroundImage(const style::ComputedStyle& s) {
    for (size_t i = 0; i < s.backgroundImage.size(); ++i) {
        if (s.backgroundImage[i].type != style::Image::Type::None) return false;
    }
    return true;
}

bool sameColor(const style::Color& a, const style::Color& b) {
    // Alpha is compared in 8 bits, so a tiny rounding difference in a computed alpha does not make
    // an untouched colour look restyled.
    return a.r == b.r && a.g == b.g && a.b == b.b && a.alpha8() == b.alpha8();
}

// The rounded rectangle of a control's face: `r` inset by half a pixel, so that a 1px border
// stroked along it fills the outer pixel of the box.
PaintPath controlFacePath(const layout::Rect& r, float radius) {
    PaintPath path;
    const double x0 = r.x + 0.5, y0 = r.y + 0.5;
    const double x1 = r.right() - 0.5, y1 = r.bottom() - 0.5;
    // A box no more than 1px wide or high has no room for the inset outline and gives an empty
    // path. This return also guarantees that the clamp below gets an upper bound above its lower
    // one.
    if (!(x1 > x0) || !(y1 > y0)) return path;
    // The radius shrinks by the same half pixel as the outline, so 2px becomes 1.5px and the outer
    // edge of the stroke keeps the full 2px curve. It is also held to half the shorter side so
    // that corners cannot overlap.
    const double rr = std::clamp(double(radius) - 0.5, 0.0, std::min(x1 - x0, y1 - y0) / 2);
    path.newSubPath();
    path.arc(x1 - rr, y0 + rr, rr, rr, -M_PI / 2, 0);
    path.arc(x1 - rr, y1 - rr, rr, rr, 0, M_PI / 2);
    path.arc(x0 + rr, y1 - rr, rr, rr, M_PI / 2, M_PI);
    path.arc(x0 + rr, y0 + rr, rr, rr, M_PI, 3 * M_PI / 2);
    path.close();
    return path;
}

// The fill comes first because the stroke straddles the path and must cover the edge of the face.
// Source colour and line width stay changed afterwards, so callers save and restore around it.
void controlFillAndStroke(cairo_t* cr,
                          const PaintPath& path,
                          const style::Color& face,
                          const style::Color& border) {
    setSourceColor(cr, face);
    path.fill(cr);
    setSourceColor(cr, border);
    cairo_set_line_width(cr, 1);
    path.stroke(cr);
}

void paintCheckBox(cairo_t* cr, const layout::Rect& r, bool checked, bool disabled) {
    const double side = std::min(r.width, r.height);
    if (!(side > 0)) return;
    // The box is drawn as the largest centred square: a 20 by 13 area gives a 13px square starting
    // 3.5px from the left.
    const layout::Rect square{float(r.x + (r.width - side) / 2), float(r.y + (r.height - side) / 2),
                              float(side), float(side)};
    cairo_save(cr);
    const PaintPath face = controlFacePath(square, kControlRadius);
    if (!checked) {
        controlFillAndStroke(cr, face, kWhite, disabled ? kControlBorderDisabled : kControlBorder);
        cairo_restore(cr);
        return;
    }
    const style::Color fill = disabled ? kControlBorderDisabled : kAccent;
    controlFillAndStroke(cr, face, fill, fill);
    // The check mark: two strokes meeting low left of the centre.
    PaintPath mark;
    mark.moveTo(square.x + side * 0.21, square.y + side * 0.54);
    mark.lineTo(square.x + side * 0.39, square.y + side * 0.72);
    mark.lineTo(square.x + side * 0.77, square.y + side * 0.22);
    cairo_set_line_width(cr, side * 0.14);
    setSourceColor(cr, kWhite);
    mark.stroke(cr);
    cairo_restore(cr);
}

void paintRadio(cairo_t* cr, const layout::Rect& r, bool checked, bool disabled) {
    const double side = std::min(r.width, r.height);
    // The ring's radius is half the side less half a pixel, so a side of 1px or less would leave
    // none.
    if (!(side > 1)) return;
    const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
    cairo_save(cr);
    PaintPath ring;
    ring.arc(cx, cy, side / 2 - 0.5, side / 2 - 0.5, 0, 2 * M_PI);
    const style::Color color =
        disabled ? kControlBorderDisabled : (checked ? kAccent : kControlBorder);
    controlFillAndStroke(cr, ring, kWhite, color);
    if (checked) {
        PaintPath dot;
        // For a 13px control the dot's radius is 3.9px while the ring's stroke starts at 5.5px,
        // which leaves a white gap of 1.6px.
        dot.arc(cx, cy, side * 0.3, side * 0.3, 0, 2 * M_PI);
        setSourceColor(cr, color);
        dot.fill(cr);
    }
    cairo_restore(cr);
}

// `text` cut to at most kMaxControlText bytes at a character boundary.
std::string controlClippedText(const std::string& text) {
    if (text.size() <= kMaxControlText) return text;
    size_t end = kMaxControlText;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts at
    // byte 1023, the cut moves back from 1024 to 1023 and drops it whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// A line of text in the control's content box on the baseline layout gave it, aligned by
// text-align, clipped to the padding box.
void paintControlText(cairo_t* cr,
                      const Box& box,
                      layout::Point position,
                      const std::string& text,
                      const style::Color& color,
                      bool centred) {
    // A NaN baseline gives no height to draw at, and an invisible colour makes shaping pointless.
    if (text.empty() || std::isnan(box.firstBaseline) || color.a <= 0) return;
    auto shaped = layout::shapeText(controlClippedText(text), *box.style);
    if (!shaped) return;
    const layout::Rect content = box.contentBoxRect();
    float x = position.x + content.x;
    const Keyword align = box.style->inherited.textAlign;
    // This is negative when the text is wider than the content box. With 100px of room for 140px
    // of text, centring shifts the start by -20px and the clip trims both ends.
    const float room = content.width - shaped->width();
    if (centred || align == Keyword::Center) {
        x += room / 2;
    } else if (align == Keyword::Right || align == Keyword::End) {
        x += room;
    }
    const layout::Rect padding = box.paddingBoxRect();
    cairo_save(cr);
    // cairo_save does not cover the current path, so a leftover path would otherwise become part
    // of the clip.
    cairo_new_path(cr);
    appendRect(cr, position.x + padding.x, position.y + padding.y, padding.width, padding.height);
    cairo_clip(cr);
    paintGlyphs(cr, *shaped, x, position.y + box.firstBaseline, color);
    cairo_restore(cr);
}

}  // namespace

bool paintNativeControlFace(cairo_t* cr, const Box& box, const DecorationGeometry& g) {
    const ControlKind kind = controlKind(box);
    if (kind != ControlKind::Button && kind != ControlKind::TextField) return false;
    const style::ComputedStyle& s = *box.style;
    const bool disabled = controlDisabled(box);
    // A background of currentcolor must be resolved against the text colour before it can be
    // compared.
    const style::Color background = style::resolve(s.backgroundColor, s.inherited.color);
    if (!controlHasNoBackgroundImage(s)) return false;
    style::Color face, border;
    if (kind == ControlKind::Button) {
        // This is the background expected from the sheet, used only for the comparison; the
        // disabled face drawn below is a different, opaque colour.
        const style::Color sheet = disabled ? style::Color{239, 239, 239, 0.3} : kButtonFace;
        if (!controlHasSheetBorder(s, Keyword::Outset) || !sameColor(background, sheet))
            return false;
        face = disabled ? kButtonFaceDisabled : kButtonFace;
        border = disabled ? kControlBorderDisabled : kControlBorder;
    } else {
        const style::Color sheet = disabled ? style::Color{239, 239, 239, 0.3} : kWhite;
        if (!controlHasSheetBorder(s, Keyword::Inset) || !sameColor(background, sheet))
            return false;
        // A field is filled with its own background, so a disabled one stays translucent and shows
        // what lies beneath.
        face = background;
        border = disabled ? kControlBorderDisabled : kControlBorder;
    }
    cairo_save(cr);
    controlFillAndStroke(cr, controlFacePath(g.borderBox, kControlRadius), face, border);
    cairo_restore(cr);
    return true;
}

void paintControlContent(cairo_t* cr, const Box& box, layout::Point position) {
    const ControlKind kind = controlKind(box);
    // The kind alone is not enough: a control element whose box is not laid out as a replaced
    // control is skipped here.
    if (kind == ControlKind::None || box.replaced != layout::ReplacedKind::Control) return;
    const dom::Node& node = *box.node;
    const bool disabled = controlDisabled(box);
    const layout::Rect border{position.x, position.y, box.borderBoxWidth(), box.borderBoxHeight()};
    switch (kind) {
        case ControlKind::CheckBox:
            paintCheckBox(cr, border, node.attribute("checked") != nullptr, disabled);
            return;
        case ControlKind::Radio:
            paintRadio(cr, border, node.attribute("checked") != nullptr, disabled);
            return;
        case ControlKind::Button: {
            const std::string type = controlLower(node.attribute("type"));
            const std::string* value = node.attribute("value");
            // Only a missing value brings in the default label. An empty value attribute is kept
            // as it is, and paintControlText then draws nothing.
            const std::string label = value              ? *value
                                      : type == "submit" ? "Submit"
                                      : type == "reset"  ? "Reset"
                                                         : "";
            paintControlText(cr, box, position, label, box.style->inherited.color, true);
            return;
        }
        case ControlKind::TextField: {
            const std::string* value = node.attribute("value");
            if (value && !value->empty()) {
                std::string shown = *value;
                if (controlLower(node.attribute("type")) == "password") {
                    // One bullet a character.
                    size_t chars = 0;
                    // Counting the bytes that are not continuation bytes counts characters, so a
                    // two-byte letter gives one bullet.
                    for (char c : *value)
                        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                    shown.clear();
                    // A bullet takes three bytes, so the loop ends by 342 bullets (1026 bytes),
                    // and controlClippedText then trims that to 341 whole ones.
                    for (size_t i = 0; i < chars && shown.size() < kMaxControlText; ++i)
                        shown += "\xE2\x80\xA2";
                }
                paintControlText(cr, box, position, shown, box.style->inherited.color, false);
            } else if (const std::string* placeholder = node.attribute("placeholder")) {
                // The placeholder is drawn as written even in a password field, since it is not
                // the user's input.
                paintControlText(cr, box, position, *placeholder, kPlaceholder, false);
            }
            return;
        }
        case ControlKind::None:
            return;
    }
}

}  // namespace platform::web::painting
