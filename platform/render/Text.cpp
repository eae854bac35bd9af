#include "platform/render/Text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/render/Fonts.h"
#include "platform/render/TextLayout.h"

namespace platform::render {

namespace {

// One pango context per thread (pango objects are not shared between threads). Metrics are
// neither hinted nor rounded, so a layout is the same at every scale it is drawn at.
PangoContext* threadContext() {
    struct Holder {
        PangoContext* context;
        ~Holder() { g_object_unref(context); }
    };
    thread_local Holder holder{[] {
        PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, false);
        return context;
    }()};
    return holder.context;
}

int pangoUnits(double points) {
    return int(std::min(points * PANGO_SCALE, double(INT_MAX / 2)));
}

// Marks that end a phrase or close a pair: a line never starts with one.
constexpr std::u32string_view kClosing =
    U"。，、；：？！．）］｝｠」』】》〉〕〗〙〛｣”’…‥·・％々,.;:?!)]}%";
// Marks that open a pair: a line never ends with one.
constexpr std::u32string_view kOpening = U"（［｛｟「『【《〈〔〖〘〚｢“‘([{";

// A character of a run that never breaks: a digit or a Latin letter (half or full width).
bool inUnbrokenRun(gunichar c) {
    return g_unichar_isdigit(c) ||
           (g_unichar_isalpha(c) && g_unichar_get_script(c) == G_UNICODE_SCRIPT_LATIN);
}

// A mark inside a number ("2.5", "1,000", "12:30"): it keeps the digits on both sides together.
bool joinsDigits(gunichar c) {
    return c == '.' || c == ',' || c == ':' || c == U'．';
}

bool isHan(gunichar c) {
    return g_unichar_get_script(c) == G_UNICODE_SCRIPT_HAN;
}

// Magnitudes and money that follow a number's unit as part of it: "37万元", "2千万".
constexpr std::u32string_view kUnitContinuations = U"十百千万亿元块角";

PangoAttribute* keepTogether(const char* text, const char* first, const char* second) {
    PangoAttribute* keep = pango_attr_allow_breaks_new(false);
    keep->start_index = guint(first - text);
    keep->end_index = guint(g_utf8_next_char(second) - text);
    return keep;
}

// Chinese line breaking, in every wrap mode (character wrapping would otherwise break
// anywhere): no break before closing punctuation nor after an opening bracket, none inside a
// run of digits or Latin letters ("PM2.5", "1200"), none between a number and its unit (the
// Han character after the digits, with the magnitudes and money after that: "37万元"), nor at
// the byte offsets `kept` (a line start that would leave one character alone). Each forbidden
// break is an attribute spanning the two characters around it.
void applyBreakRules(PangoLayout* layout, const std::vector<int>& kept = {}) {
    const char* text = pango_layout_get_text(layout);
    PangoAttrList* attrs = pango_attr_list_new();
    const char* beforePrevious = nullptr;
    const char* previous = nullptr;
    gunichar beforePreviousChar = 0, previousChar = 0;
    bool previousIsUnit = false;  // `previous` is a number's unit
    for (const char* p = text; *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        bool unit = false;
        if (previous) {
            const bool punctuation =
                kClosing.find(c) != kClosing.npos || kOpening.find(previousChar) != kOpening.npos;
            const bool run = inUnbrokenRun(previousChar) && inUnbrokenRun(c);
            const bool number = g_unichar_isdigit(c) && joinsDigits(previousChar) &&
                                beforePrevious && g_unichar_isdigit(beforePreviousChar);
            unit = isHan(c) && (g_unichar_isdigit(previousChar) ||
                                (previousIsUnit &&
                                 kUnitContinuations.find(previousChar) != kUnitContinuations.npos &&
                                 kUnitContinuations.find(c) != kUnitContinuations.npos));
            const bool orphan = std::find(kept.begin(), kept.end(), int(p - text)) != kept.end();
            if (punctuation || run || unit || orphan)
                pango_attr_list_insert(attrs, keepTogether(text, previous, p));
            if (number) pango_attr_list_insert(attrs, keepTogether(text, beforePrevious, p));
        }
        beforePrevious = previous;
        beforePreviousChar = previousChar;
        previous = p;
        previousChar = c;
        previousIsUnit = unit;
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
}

void setText(PangoLayout* layout, std::string_view text, bool breakRules) {
    // Pango wants valid UTF-8; broken sequences become U+FFFD.
    // Nor bidi controls nested past what its fribidi handles.
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    if (platform::hasBidiControl(valid)) {
        std::string bounded = valid;
        platform::boundBidiNesting(bounded);
        pango_layout_set_text(layout, bounded.c_str(), int(bounded.size()));
    } else {
        pango_layout_set_text(layout, valid, -1);
    }
    g_free(valid);
    if (breakRules) {
        applyBreakRules(layout);
    } else {
        pango_layout_set_attributes(layout, nullptr);
    }
}

// The characters of a line, without the spaces, line ends and closing punctuation that end
// it: "力！" holds one.
long visibleLength(const char* text, const PangoLayoutLine* line) {
    const char* start = text + line->start_index;
    const char* end = start + line->length;
    while (end > start) {
        const gunichar last = g_utf8_get_char(g_utf8_prev_char(end));
        if (!g_unichar_isspace(last) && kClosing.find(last) == kClosing.npos) break;
        end = g_utf8_prev_char(end);
    }
    return g_utf8_strlen(start, end - start);
}

// A paragraph's last line holding one character (and the punctuation after it), after a line
// of the same paragraph that can give it one more, takes that one: the line start is kept from
// breaking, and pango breaks a character (or a kept run) earlier. Kept only where the text needs no
// more lines for it.
void avoidLoneLastCharacters(PangoLayout* layout) {
    const char* text = pango_layout_get_text(layout);
    const int count = pango_layout_get_line_count(layout);
    std::vector<int> kept;
    for (int i = 1; i < count; ++i) {
        const PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        const PangoLayoutLine* before = pango_layout_get_line_readonly(layout, i - 1);
        const bool lastOfParagraph =
            i + 1 == count || text[line->start_index + line->length] == '\n' ||
            pango_layout_get_line_readonly(layout, i + 1)->is_paragraph_start;
        if (line->is_paragraph_start || !lastOfParagraph) continue;
        if (visibleLength(text, line) != 1 || visibleLength(text, before) < 3) continue;
        kept.push_back(line->start_index);
    }
    std::vector<int> taken;
    for (const int at : kept) {
        taken.push_back(at);
        applyBreakRules(layout, taken);
        if (pango_layout_get_line_count(layout) == count) continue;
        taken.pop_back();
        applyBreakRules(layout, taken);
    }
}

int layoutWidth(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.width;
}

}  // namespace

std::string Font::resolvedFamily() const {
    static std::mutex mutex;
    static auto& known = *new std::map<std::pair<std::string, double>, bool>();
    if (family == kSystemFamily) return family;
    std::lock_guard lock(mutex);
    auto key = std::make_pair(family, size);
    auto it = known.find(key);
    if (it == known.end()) it = known.emplace(key, fontExists(family, size)).first;
    return it->second ? family : kSystemFamily;
}

namespace detail {

LayoutRef makeLayout(std::string_view text,
                     const Font& font,
                     double width,
                     double height,
                     const TextOptions& options) {
    LayoutRef layout(pango_layout_new(threadContext()));

    std::string families = font.resolvedFamily();
    // The system font stays behind a named one for the characters the named one lacks.
    if (families != Font::kSystemFamily) families += std::string(",") + Font::kSystemFamily;
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, families.c_str());
    pango_font_description_set_weight(description,
                                      font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(description, pangoUnits(std::max(font.size, 1.0)));
    pango_layout_set_font_description(layout.get(), description);
    pango_font_description_free(description);

    bool breakRules = true;
    setText(layout.get(), text, breakRules);

    const bool wraps = std::isfinite(width) && width > 0;
    if (wraps) pango_layout_set_width(layout.get(), pangoUnits(width));
    pango_layout_set_wrap(layout.get(), options.lineBreak == LineBreak::CharWrap
                                            ? PANGO_WRAP_CHAR
                                            : PANGO_WRAP_WORD_CHAR);
    // A run the rules keep together that is wider than a line (a row of closing marks) breaks
    // anywhere after all rather than spill past the width.
    if (wraps && layoutWidth(layout.get()) > pangoUnits(width)) {
        const int kept = layoutWidth(layout.get());
        setText(layout.get(), text, false);
        if (layoutWidth(layout.get()) < kept) {
            breakRules = false;
        } else {
            setText(layout.get(), text, true);
        }
    }
    if (wraps && breakRules) avoidLoneLastCharacters(layout.get());
    switch (options.alignment) {
        case TextAlignment::Left:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
            break;
        case TextAlignment::Center:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
            break;
    }
    if (options.lineBreak == LineBreak::TruncateTail) {
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        if (options.numberOfLines > 0) {
            pango_layout_set_height(layout.get(), -options.numberOfLines);
        } else {
            // Pango's default bound is one line; without a height there is none.
            const bool bounded = std::isfinite(height) && height > 0;
            pango_layout_set_height(layout.get(), bounded ? pangoUnits(height) : INT_MAX);
        }
    }

    // Lines past the limit that ellipsizing did not remove are dropped: the text is cut where
    // the first dropped line starts.
    if (options.numberOfLines > 0 &&
        pango_layout_get_line_count(layout.get()) > options.numberOfLines) {
        PangoLayoutLine* first =
            pango_layout_get_line_readonly(layout.get(), options.numberOfLines);
        std::string kept(pango_layout_get_text(layout.get()), size_t(first->start_index));
        while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r' || kept.back() == ' ' ||
                                 kept.back() == '\t')) {
            kept.pop_back();
        }
        setText(layout.get(), kept, breakRules);
    }
    return layout;
}

}  // namespace detail

Size measureText(std::string_view text,
                 const Font& font,
                 double maxWidth,
                 const TextOptions& options) {
    if (text.empty()) return {};
    auto layout =
        detail::makeLayout(text, font, maxWidth, std::numeric_limits<double>::infinity(), options);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return {std::ceil(double(logical.width) / PANGO_SCALE - 1e-6),
            std::ceil(double(logical.height) / PANGO_SCALE - 1e-6)};
}

}  // namespace platform::render
