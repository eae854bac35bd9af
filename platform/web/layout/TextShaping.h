#pragma once
// Text in a page's fonts, with pango: the font a computed style chooses (font-family through
// fontconfig with the generic families serif, sans-serif, monospace, system-ui, cursive,
// fantasy; font-size, font-weight, font-style, font-stretch; a page's web fonts while its
// FontSetScope (WebFonts.h) is current), its metrics, and runs of text shaped in it, which the
// inline formatting context measures and the painter draws. Fonts and the pango context are
// cached per thread and font set; main thread in practice. Layout measures with these;
// painting draws the glyph runs they hold (painting/GlyphPainter.h).

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/web/style/ComputedStyle.h"

typedef struct _PangoFont PangoFont;
typedef struct _PangoGlyphString PangoGlyphString;
typedef struct hb_font_t hb_font_t;
typedef struct _PangoLanguage PangoLanguage;

namespace platform::web::layout {

class Box;

struct FontMetrics {
    float ascent = 0, descent = 0;  // px, both positive
    float lineGap = 0;              // px, what line-height: normal adds to ascent + descent
    float xHeight = 0;              // px (vertical-align: middle)
};

// The first available font's metrics for the style.
FontMetrics fontMetrics(const style::ComputedStyle& style);

// The metrics of a font at `size` px, from its tables as HarfBuzz reads them: hhea's ascender,
// descender and line gap (OS/2's typographic ones when the font asks for them; the Windows
// metrics when ascender and descender are both 0), OS/2's x-height, else the height of the
// glyph 'x'. Rounded to whole px as the browsers round them (tiny fonts keep fractions); a
// `primary` font (a style's first) lends its descent a pixel of its ascent when rounding cut
// it, as the browsers do with subpixel positioning. `normalLineHeight`, when given, gets what
// line-height: normal comes to. No font or no tables: a typical Latin face's proportions.
FontMetrics measureFontMetrics(hb_font_t* font,
                               float size,
                               bool primary,
                               float* normalLineHeight = nullptr);

// The used line-height of the style in px (normal: from the font's metrics).
float usedLineHeight(const style::ComputedStyle& style);

// A piece of a shaped text in one font: pango's glyphs (their advances with the spacing in
// them), `x` px from the text's left end, showing bytes [offset, offset + length) of the text.
struct GlyphRun {
    PangoFont* font = nullptr;
    PangoGlyphString* glyphs = nullptr;
    float x = 0;
    int offset = 0;
    int length = 0;
};

// A run of text shaped in one style: its advance width and its glyphs. Immutable.
class ShapedText {
  public:
    virtual ~ShapedText() = default;
    virtual float width() const = 0;
    // Its glyph runs in visual order (left to right); the text holds their fonts and glyphs.
    virtual const std::vector<GlyphRun>& glyphRuns() const = 0;
};

// A text shaped once for line breaking: the advance of each character (advances()[i] for the
// character starting at byte i, 0 at the other bytes; spacing included), the font each is drawn
// in (for usedFontMetrics), and pieces of it (a line's share) drawn without shaping again.
class ShapedRun {
  public:
    virtual ~ShapedRun() = default;
    virtual const std::vector<float>& advances() const = 0;
    virtual const std::vector<uint16_t>& fontIds() const = 0;
    // The order a piece's runs are drawn in: as the text was shaped, or by their place in the
    // text (reversed for right to left) when the piece is one level of a paragraph whose
    // embedding levels were resolved around it.
    enum class RunOrder : uint8_t { AsShaped, LeftToRight, RightToLeft };
    // The glyphs of bytes [start, end) (character boundaries).
    virtual std::shared_ptr<const ShapedText> piece(size_t start,
                                                    size_t end,
                                                    RunOrder order = RunOrder::AsShaped) const = 0;
};

// Shapes `text` (already white-space processed and transformed) in the style's font, with its
// letter-spacing and word-spacing, and `expansion` px more after each expansion opportunity
// (word separators and isExpansionOpportunity characters: text-align: justify). Bounded by the
// text's length (the caller bounds that). A piece of one resolved level gives its level's
// direction in `order` (its neutrals at its ends then stay inside it); by default the text is
// a paragraph in the style's direction.
std::shared_ptr<const ShapedText> shapeText(
    std::string_view text,
    const style::ComputedStyle& style,
    float expansion = 0,
    ShapedRun::RunOrder order = ShapedRun::RunOrder::AsShaped);

// Shapes valid UTF-8 `text` as shapeText does (invalid text measures as nothing). Runs are
// cached per thread by font, spacing and text.
std::shared_ptr<const ShapedRun> shapeRun(std::string_view text, const style::ComputedStyle& style);

// The advance of each character of valid UTF-8 `text` as shapeText shapes it (spacing
// included): advances[i] for the character starting at byte i, 0 at the other bytes. What the
// line breaker measures with, shaping each run of text once. With `fontIds`, fontIds[i] says
// which font the character at byte i is drawn in (for usedFontMetrics; 0: the primary font,
// whose metrics are fontMetrics(style), or unknown).
void measureCharacters(std::string_view text,
                       const style::ComputedStyle& style,
                       std::vector<float>& advances,
                       std::vector<uint16_t>* fontIds = nullptr);

// The metrics of a font measureCharacters named (a fallback font's count in the height of a
// line whose line-height is normal, CSS Inline 3 section 4.4). Ids stay valid on the thread.
FontMetrics usedFontMetrics(uint16_t fontId);

// The language of the text in `box` (an anonymous box: its nearest element's), which lines
// are broken for: the primary subtag of the nearest lang attribute on its element or an
// ancestor ("ja" for "ja-JP"), else the phone's language, zh-cn (also for an empty lang, the
// language unknown, or one that is no language tag).
PangoLanguage* contentLanguage(const Box& box);

// Characters text-align: justify widens after, besides word separators: ideographs, kana and
// Hangul syllables.
bool isExpansionOpportunity(uint32_t codePoint);

}  // namespace platform::web::layout
