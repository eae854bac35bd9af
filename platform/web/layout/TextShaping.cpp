#include "platform/web/layout/TextShaping.h"

#include <fontconfig/fontconfig.h>
#include <glib/gstdio.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/Box.h"
#include "platform/web/layout/WebFonts.h"

namespace platform::web::layout {

using style::Keyword;

namespace {

// Font sizes pango is asked for, px (the style engine bounds font-size at 10000).
constexpr float kMaxShapedFontSize = 10000;
// Fonts and family names cached per thread before the caches start over.
constexpr size_t kMaxCachedFonts = 1024;

// --- Families (CSS Fonts 4 section 5: the font matching of a family list) ---

// The phone's language (the pages' navigator.language): fonts are chosen as for it, so Han
// text without a lang of its own is drawn in the simplified Chinese face.
constexpr const char* kPhoneLanguage = "zh-cn";

// A family name fontconfig really has, or "" when it has no such family: a name counts when
// the font fontconfig matches for it is that family or one the configuration binds to it
// strongly (a metric-compatible alias, as Arial to Liberation Sans), as browsers on this
// platform accept a family. Weak defaults (any unknown name matches the default sans) do not.
std::string matchInstalledFamily(const std::string& name) {
    if (name.empty() || name.find(',') != std::string::npos) return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    // The names the configuration binds strongly: the one asked for and the aliases put
    // before it with binding="same" or "strong".
    std::vector<std::string> strong;
    FcValue value;
    FcValueBinding binding;
    for (int i = 0;
         FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (value.type != FcTypeString) continue;
        const char* family = reinterpret_cast<const char*>(value.u.s);
        if (binding == FcValueBindingStrong || binding == FcValueBindingSame ||
            g_ascii_strcasecmp(family, name.c_str()) == 0)
            strong.emplace_back(family);
    }
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string found;
    if (match) {
        FcChar8* family = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
            const char* f = reinterpret_cast<const char*>(family);
            for (const std::string& s : strong) {
                if (g_ascii_strcasecmp(f, s.c_str()) == 0) {
                    // The match's first (English) name is the one pango is given.
                    FcChar8* first = nullptr;
                    FcPatternGetString(match, FC_FAMILY, 0, &first);
                    found = reinterpret_cast<const char*>(first);
                    break;
                }
            }
            if (!found.empty()) break;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// The first family fontconfig matches for a generic name in the phone's language, whatever
// it is.
std::string matchAnyFamily(const char* name) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(kPhoneLanguage));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string found;
    FcChar8* family = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
        found = reinterpret_cast<const char*>(family);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

// Shaped runs by font, spacing and text, per font state: pages lay out the same text again
// (intrinsic sizes, then layout; every relayout). Bounded in entries and bytes; emptied whole
// when full or when the font cache starts over.
constexpr size_t kMaxShapeCacheEntries = 8192;
constexpr size_t kMaxShapeCacheBytes = 4 << 20;

class PangoShapedRun;

struct ShapeCache {
    std::unordered_map<std::string, std::shared_ptr<PangoShapedRun>> runs;
    size_t bytes = 0;
    uint64_t fontGeneration = 0;
};

// --- The per-thread pango state (and one per page font set) ---

struct FontEntry {
    style::FontFamilies families;  // kept so that the key's pointer is not reused
    float size = 0, weight = 0, stretch = 0, angle = 0;
    Keyword fontStyle = Keyword::Normal;
    PangoFontDescription* description = nullptr;  // the family list and the face
    PangoFont* spaceFont = nullptr;               // the font the family list draws a space in
    hb_face_t* primaryFace = nullptr;             // the primary font's face (a reference)
    FontMetrics metrics;
    float normalLineHeight = 0;
    ~FontEntry() {
        if (description) pango_font_description_free(description);
        if (spaceFont) g_object_unref(spaceFont);
        if (primaryFace) hb_face_destroy(primaryFace);
    }
};

struct ThreadText {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    // Resolved family names by the name as written ("" when none is installed).
    std::unordered_map<std::string, std::string> families;
    std::unordered_map<size_t, std::vector<std::unique_ptr<FontEntry>>> fonts;
    // The fonts shaping used, by id (0 stands for none), each holding a reference.
    std::unordered_map<PangoFont*, uint16_t> usedFontIds;
    std::vector<std::pair<PangoFont*, FontMetrics>> usedFonts{{nullptr, {}}};
    size_t fontCount = 0;
    uint64_t fontGeneration = 0;  // how often `fonts` started over
    const FontEntry* last = nullptr;
    ShapeCache shapes;
    const FontSet* webFonts = nullptr;  // a page's font set's state: its families

    // `map` (a reference taken), or the thread's default map, which the interface's own text
    // uses too: the Chinese face both draw in is then opened and mapped once.
    explicit ThreadText(PangoFontMap* map = nullptr, const FontSet* set = nullptr) : webFonts(set) {
        fontMap = PANGO_FONT_MAP(g_object_ref(map ? map : pango_cairo_font_map_get_default()));
        context = pango_font_map_create_context(fontMap);
        pango_context_set_language(context, pango_language_from_string(kPhoneLanguage));
        // Glyph advances unhinted and positions unrounded: text measures as the browsers
        // measure it with subpixel positioning, and draws the same at every scale.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, false);
        pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
    }
    ~ThreadText() {
        shapes.runs.clear();
        fonts.clear();
        for (auto& [font, metrics] : usedFonts) {
            if (font) g_object_unref(font);
        }
        g_object_unref(context);
        g_object_unref(fontMap);
    }

    const std::string& resolveFamily(const std::string& name) {
        auto it = families.find(name);
        if (it != families.end()) return it->second;
        if (families.size() > kMaxCachedFonts) families.clear();
        // fontconfig's own generic names, quoted, stand for what it matches for them in the
        // phone's language, as the browsers here take them.
        for (const char* own : {"sans", "serif", "monospace"}) {
            if (g_ascii_strcasecmp(name.c_str(), own) == 0)
                return families.emplace(name, matchAnyFamily(own)).first->second;
        }
        return families.emplace(name, matchInstalledFamily(name)).first->second;
    }

    // The installed family a CSS generic family stands for, as the browsers' default font
    // settings on this platform name them.
    const std::string& resolveGeneric(std::string_view generic) {
        static const std::pair<std::string_view, const char*> kGenerics[] = {
            {"serif", "Times New Roman"},
            {"sans-serif", "Arial"},
            {"cursive", "Comic Sans MS"},
            {"fantasy", "Impact"},
            {"-webkit-standard", "Times New Roman"},
            {"-webkit-body", "Times New Roman"},
        };
        for (const auto& [css, named] : kGenerics) {
            if (generic == css) return resolveFamily(named);
        }
        // monospace and system-ui: whatever fontconfig gives for its own generic name.
        // (Appended: GCC 12 at -O3 reads the sum of two strings here as an overlapping copy.)
        std::string key = "\x01";
        key.append(generic);
        auto it = families.find(key);
        if (it != families.end()) return it->second;
        return families
            .emplace(key, matchAnyFamily(generic == "monospace" ? "monospace" : "sans-serif"))
            .first->second;
    }

    // What a generic family stands for: the page's font set's family when the set names one
    // for it, else the installed family.
    const std::string& genericFamily(std::string_view generic) {
        if (const std::string* own = webFonts ? webFonts->genericFamily(generic) : nullptr)
            return *own;
        return resolveGeneric(generic);
    }

    const FontEntry& font(const style::ComputedStyle& style);
    uint16_t usedFontId(PangoFont* font, float size);
};

// The shaping state of a page font set's faces: its own font map on a fontconfig configuration
// with them, and the files they were written to, removed with it. Kept by the sets that use it
// and, for the next page with the same faces (an ad shown again), by the last few used.
struct FontSetText {
    std::string signature;
    std::unique_ptr<ThreadText> text;
    std::vector<std::string> files;
    std::shared_ptr<const void> faces;  // the faces' bytes: their numbers stay taken
    ~FontSetText() {
        text.reset();
        for (const std::string& file : files)
            g_remove(file.c_str());
    }
};
constexpr size_t kRecentFontSetTexts = 4;

ThreadText& threadText() {
    thread_local ThreadText text;
    thread_local std::unordered_map<std::string, std::weak_ptr<FontSetText>> shared;
    thread_local std::vector<std::shared_ptr<FontSetText>> recent;
    const FontSet* set = currentFontSet();
    if (!set || set->empty()) return text;
    std::shared_ptr<void>& pinned = set->shapingState();
    if (pinned && static_cast<FontSetText*>(pinned.get())->signature == set->signature()) {
        auto* own = static_cast<FontSetText*>(pinned.get());
        own->text->webFonts = set;
        return *own->text;
    }
    std::shared_ptr<FontSetText> state;
    if (auto it = shared.find(set->signature()); it != shared.end()) state = it->second.lock();
    if (!state) {
        std::erase_if(shared, [](const auto& entry) { return entry.second.expired(); });
        state = std::make_shared<FontSetText>();
        state->signature = set->signature();
        state->faces = set->heldFaces();
        PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        FcConfig* config = map ? set->makeConfig(state->files) : nullptr;
        if (!config) {
            // Without a configuration of its own the page shapes with the thread's fonts.
            if (map) g_object_unref(map);
            return text;
        }
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        FcConfigDestroy(config);  // the map holds its own reference
        state->text = std::make_unique<ThreadText>(map, set);
        g_object_unref(map);
        shared[state->signature] = state;
    }
    // Its family names are the same in every set of this signature: any of them answers.
    state->text->webFonts = set;
    std::erase(recent, state);
    recent.insert(recent.begin(), state);
    if (recent.size() > kRecentFontSetTexts) recent.pop_back();
    pinned = state;
    return *state->text;
}

bool isGenericFamily(std::string_view name) {
    return name == "serif" || name == "sans-serif" || name == "monospace" || name == "cursive" ||
           name == "fantasy" || name == "system-ui" || name == "-webkit-standard" ||
           name == "-webkit-body";
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(g_ascii_tolower(c));
    return out;
}

PangoStretch pangoStretch(float percent) {
    static const std::pair<float, PangoStretch> kSteps[] = {
        {56.25f, PANGO_STRETCH_ULTRA_CONDENSED}, {68.75f, PANGO_STRETCH_EXTRA_CONDENSED},
        {81.25f, PANGO_STRETCH_CONDENSED},       {93.75f, PANGO_STRETCH_SEMI_CONDENSED},
        {106.25f, PANGO_STRETCH_NORMAL},         {118.75f, PANGO_STRETCH_SEMI_EXPANDED},
        {137.5f, PANGO_STRETCH_EXPANDED},        {175, PANGO_STRETCH_EXTRA_EXPANDED},
    };
    for (const auto& [limit, stretch] : kSteps) {
        if (percent < limit) return stretch;
    }
    return PANGO_STRETCH_ULTRA_EXPANDED;
}

// Rounds as the browsers round font metrics (to whole px, halves up), except for tiny fonts,
// whose baselines would otherwise coincide.
float roundMetric(float value, bool tiny) {
    return tiny ? value : std::floor(value + 0.5f);
}

// A metric of the face in its design units (hb_ot_metrics_get_position on a font at the
// face's own scale, without variations), or nothing when the face has no table for it.
std::optional<int> designMetric(hb_font_t* unscaled, hb_ot_metrics_tag_t tag) {
    hb_position_t value = 0;
    if (!hb_ot_metrics_get_position(unscaled, tag, &value)) return std::nullopt;
    return int(value);
}

}  // namespace

FontMetrics measureFontMetrics(hb_font_t* font, float size, bool primary, float* normalLineHeight) {
    FontMetrics m;
    float ascent = size * 0.8f, descent = size * 0.2f, gap = 0, xHeight = size * 0.5f;
    hb_face_t* face = font ? hb_font_get_face(font) : nullptr;
    const unsigned upem = face ? hb_face_get_upem(face) : 0;
    if (face && upem > 0) {
        const float scale = size / float(upem);
        hb_font_t* unscaled = hb_font_create(face);
        hb_font_set_scale(unscaled, int(upem), int(upem));
        // hhea's ascender, descender and line gap (OS/2's typographic ones when the font asks
        // for them); when both are 0, the Windows metrics.
        int a = designMetric(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER).value_or(0);
        int d = designMetric(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER).value_or(0);
        int g = designMetric(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP).value_or(0);
        if (a == 0 && d == 0) {
            const auto winAscent =
                designMetric(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT);
            const auto winDescent =
                designMetric(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT);
            if (winAscent && winDescent) {
                a = *winAscent;
                d = -*winDescent;
                g = 0;
            }
        }
        if (a != 0 || d != 0) {
            ascent = float(a) * scale;
            descent = float(-d) * scale;
            gap = std::max(0.0f, float(g) * scale);
        }
        // OS/2's x-height, else the height of the glyph 'x' in the font as drawn.
        const int x = designMetric(unscaled, HB_OT_METRICS_TAG_X_HEIGHT).value_or(0);
        hb_font_destroy(unscaled);
        if (x > 0) {
            xHeight = float(x) * scale;
        } else {
            hb_codepoint_t glyph = 0;
            hb_glyph_extents_t extents;
            int xs = 0, ys = 0;
            hb_font_get_scale(font, &xs, &ys);
            if (ys != 0 && hb_font_get_nominal_glyph(font, 'x', &glyph) &&
                hb_font_get_glyph_extents(font, glyph, &extents))
                xHeight = float(extents.y_bearing) / float(ys) * size;
        }
    }
    const bool tiny = ascent < 3 || ascent + descent < 2;
    m.ascent = roundMetric(ascent, tiny);
    m.descent = roundMetric(descent, tiny);
    m.lineGap = roundMetric(gap, tiny);
    if (primary && !tiny && m.descent < descent && m.ascent >= 1) {
        // With subpixel positioning a descent rounded down could cut the glyphs' descenders
        // in a clipping box: the browsers lend it a pixel of the ascent.
        m.descent += 1;
        m.ascent -= 1;
    }
    m.xHeight = xHeight;
    if (normalLineHeight)
        *normalLineHeight = std::round(m.ascent) + std::round(m.descent) + std::round(m.lineGap);
    return m;
}

namespace {

FontMetrics measureFont(PangoFont* font, float size, float& normalLineHeight, bool primary) {
    return measureFontMetrics(font ? pango_font_get_hb_font(font) : nullptr, size, primary,
                              &normalLineHeight);
}

size_t hashFontKey(const style::InheritedStyle& s) {
    size_t h = std::hash<const void*>()(s.fontFamily.get());
    auto mix = [&h](float v) { h = h * 1000003u ^ std::hash<float>()(v); };
    mix(s.fontSize);
    mix(s.fontWeight);
    mix(s.fontStretch);
    mix(s.fontStyle.angle);
    h = h * 1000003u ^ size_t(s.fontStyle.style);
    return h;
}

const FontEntry& ThreadText::font(const style::ComputedStyle& style) {
    const style::InheritedStyle& s = style.inherited;
    const float size = std::clamp(s.fontSize, 0.0f, kMaxShapedFontSize);
    auto matches = [&](const FontEntry& e) {
        return e.families == s.fontFamily && e.size == size && e.weight == s.fontWeight &&
               e.stretch == s.fontStretch && e.fontStyle == s.fontStyle.style &&
               e.angle == s.fontStyle.angle;
    };
    if (last && matches(*last)) return *last;
    const size_t hash = hashFontKey(s);
    if (auto found = fonts.find(hash); found != fonts.end()) {
        for (const auto& e : found->second) {
            if (matches(*e)) return *(last = e.get());
        }
    }
    if (fontCount >= kMaxCachedFonts) {
        last = nullptr;
        fonts.clear();
        fontCount = 0;
        ++fontGeneration;
    }
    auto& bucket = fonts[hash];  // looked up after the cache may have started over

    auto entry = std::make_unique<FontEntry>();
    entry->families = s.fontFamily;
    entry->size = size;
    entry->weight = s.fontWeight;
    entry->stretch = s.fontStretch;
    entry->fontStyle = s.fontStyle.style;
    entry->angle = s.fontStyle.angle;

    // The family list: every name that is installed, generic ones mapped; none installed: the
    // standard font.
    std::string list;
    std::vector<std::string> seen;
    auto add = [&](const std::string& family) {
        if (family.empty()) return;
        for (const auto& f : seen) {
            if (g_ascii_strcasecmp(f.c_str(), family.c_str()) == 0) return;
        }
        seen.push_back(family);
        if (!list.empty()) list += ',';
        list += family;
    };
    if (s.fontFamily) {
        for (const style::FontFamily& f : *s.fontFamily) {
            if (seen.size() >= 16) break;
            const std::string lower = lowerAscii(f.name);
            if (!f.quoted && isGenericFamily(lower)) {
                add(genericFamily(lower));
            } else if (const std::string* own = webFonts ? webFonts->familyFor(f.name) : nullptr) {
                add(*own);  // the page's web font comes before an installed one of that name
            } else {
                add(resolveFamily(f.name));
            }
        }
    }
    if (list.empty()) add(genericFamily("serif"));
    if (list.empty()) list = "serif";
    // Then the face the browsers fall back to for a character no family of the list has,
    // whatever the list's generic family: the phone language's sans-serif.
    add(genericFamily("system-ui"));

    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, list.c_str());
    pango_font_description_set_absolute_size(desc, double(std::max(size, 0.0f)) * PANGO_SCALE);
    pango_font_description_set_weight(
        desc, PangoWeight(std::clamp(int(std::lround(s.fontWeight)), 1, 1000)));
    pango_font_description_set_style(desc, s.fontStyle.style == Keyword::Italic ? PANGO_STYLE_ITALIC
                                           : s.fontStyle.style == Keyword::Oblique
                                               ? PANGO_STYLE_OBLIQUE
                                               : PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(desc, pangoStretch(s.fontStretch));
    entry->description = desc;

    // The primary font: the first family alone.
    PangoFontDescription* primary = pango_font_description_copy(desc);
    const std::string first = list.substr(0, list.find(','));
    pango_font_description_set_family(primary, first.c_str());
    if (size > 0) {
        PangoFont* font = pango_font_map_load_font(fontMap, context, primary);
        entry->metrics = measureFont(font, size, entry->normalLineHeight, true);
        if (hb_font_t* hbFont = font ? pango_font_get_hb_font(font) : nullptr)
            entry->primaryFace = hb_face_reference(hb_font_get_face(hbFont));
        if (font) g_object_unref(font);
    }
    pango_font_description_free(primary);
    if (PangoFontset* fontset = pango_font_map_load_fontset(fontMap, context, desc,
                                                            pango_context_get_language(context))) {
        entry->spaceFont = pango_fontset_get_font(fontset, ' ');
        g_object_unref(fontset);
    }

    bucket.push_back(std::move(entry));
    ++fontCount;
    return *(last = bucket.back().get());
}

uint16_t ThreadText::usedFontId(PangoFont* font, float size) {
    if (!font) return 0;
    auto it = usedFontIds.find(font);
    if (it != usedFontIds.end()) return it->second;
    if (usedFonts.size() >= 0xFFFF) return 0;
    float normal = 0;
    const FontMetrics metrics = measureFont(font, size, normal, false);
    const auto id = uint16_t(usedFonts.size());
    usedFonts.emplace_back(PANGO_FONT(g_object_ref(font)), metrics);
    usedFontIds.emplace(font, id);
    return id;
}

// --- Shaped runs ---

class PangoShapedText final : public ShapedText {
  public:
    ~PangoShapedText() override {
        for (GlyphRun& run : runs) {
            if (run.glyphs) pango_glyph_string_free(run.glyphs);
            if (run.font) g_object_unref(run.font);
        }
    }
    float width() const override { return width_; }
    const std::vector<GlyphRun>& glyphRuns() const override { return runs; }

    std::vector<GlyphRun> runs;  // in visual order
    float width_ = 0;
};

// A text shaped once: its glyphs, its characters' advances and fonts, and pieces of it.
class PangoShapedRun final : public ShapedRun {
  public:
    const std::vector<float>& advances() const override { return advances_; }
    const std::vector<uint16_t>& fontIds() const override { return fontIds_; }
    std::shared_ptr<const ShapedText> piece(size_t start,
                                            size_t end,
                                            RunOrder order = RunOrder::AsShaped) const override;

    std::shared_ptr<const PangoShapedText> whole;
    std::vector<float> advances_;
    std::vector<uint16_t> fontIds_;
    std::vector<size_t> logicalOrder_;  // whole's runs by their place in the text
};

// The glyphs of a run whose clusters lie in [a, e) (bytes from the run's start): a range of
// glyph indices, clusters ascending (left to right) or descending (right to left).
std::pair<int, int> glyphRange(const PangoGlyphString* g, int a, int e) {
    const int* first = g->log_clusters;
    const int* last = g->log_clusters + g->num_glyphs;
    if (g->num_glyphs == 0) return {0, 0};
    if (first[0] <= last[-1]) {
        return {int(std::lower_bound(first, last, a) - first),
                int(std::lower_bound(first, last, e) - first)};
    }
    return {int(std::upper_bound(first, last, e - 1, std::greater<int>()) - first),
            int(std::upper_bound(first, last, a - 1, std::greater<int>()) - first)};
}

std::shared_ptr<const ShapedText> PangoShapedRun::piece(size_t start,
                                                        size_t end,
                                                        RunOrder order) const {
    end = std::min(end, advances_.size());
    if (start == 0 && end == advances_.size() && order == RunOrder::AsShaped) return whole;
    auto out = std::make_shared<PangoShapedText>();
    if (start >= end) return out;
    // The runs it touches (by logical position), then in visual order.
    auto from = std::upper_bound(logicalOrder_.begin(), logicalOrder_.end(), int(start),
                                 [&](int at, size_t r) {
                                     const GlyphRun& run = whole->runs[r];
                                     return at < run.offset + run.length;
                                 });
    std::vector<size_t> touched;
    for (auto it = from; it != logicalOrder_.end() && whole->runs[*it].offset < int(end); ++it)
        touched.push_back(*it);
    // logicalOrder_ lists them by their place in the text already.
    if (order == RunOrder::AsShaped)
        std::sort(touched.begin(), touched.end());
    else if (order == RunOrder::RightToLeft)
        std::reverse(touched.begin(), touched.end());
    float x = 0;
    for (size_t r : touched) {
        const GlyphRun& run = whole->runs[r];
        const int a = std::max(int(start), run.offset) - run.offset;
        const int e = std::min(int(end), run.offset + run.length) - run.offset;
        if (a >= e) continue;
        const PangoGlyphString* source = run.glyphs;
        const auto [g0, g1] = glyphRange(source, a, e);
        PangoGlyphString* glyphs = pango_glyph_string_new();
        pango_glyph_string_set_size(glyphs, std::max(0, g1 - g0));
        int64_t width = 0;
        for (int i = g0; i < g1; ++i) {
            glyphs->glyphs[i - g0] = source->glyphs[i];
            glyphs->log_clusters[i - g0] = source->log_clusters[i] - a;
            width += source->glyphs[i].geometry.width;
        }
        GlyphRun piece;
        piece.font = PANGO_FONT(g_object_ref(run.font));
        piece.glyphs = glyphs;
        piece.x = x;
        piece.offset = run.offset + a - int(start);
        piece.length = e - a;
        out->runs.push_back(piece);
        x += float(width) / PANGO_SCALE;
    }
    out->width_ = x;
    return out;
}

// A glyph's advance in pango units with `extra` px of spacing added, kept within a million px
// either way so that pango's int units hold it.
int spacedGlyphWidth(int width, float extra) {
    constexpr double kLimit = 1e6 * PANGO_SCALE;
    const double w = double(width) + double(extra) * PANGO_SCALE;
    if (!std::isfinite(w)) return width;
    return int(std::lround(std::clamp(w, -kLimit, kLimit)));
}

bool isWordSeparator(gunichar c) {
    return c == ' ' || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F ||
           c == 0x1091F;
}

bool isPlainSpace(const char* p) {
    return *p == ' ';
}

// Pango draws the spaces inside a run of fallback text (between two ideographs) in the
// fallback font; browsers draw them in the first font of the list that has a space. Splits
// such items at their spaces and gives the spaces that font.
GList* spacesInFirstFont(GList* items, const char* text, PangoFont* spaceFont) {
    if (!spaceFont) return items;
    GList* out = nullptr;
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<PangoItem*>(l->data);
        const char* base = text + item->offset;
        bool hasSpace = false;
        for (int i = 0; i < item->length; ++i)
            hasSpace |= isPlainSpace(base + i);
        if (item->analysis.font == spaceFont || !hasSpace) {
            out = g_list_prepend(out, item);
            continue;
        }
        auto giveSpaceFont = [&](PangoItem* piece) {
            if (piece->analysis.font) g_object_unref(piece->analysis.font);
            piece->analysis.font = PANGO_FONT(g_object_ref(spaceFont));
        };
        int bytes = 0, chars = 0;
        bool spaces = isPlainSpace(base);
        const char* p = base;
        const char* end = base + item->length;
        while (p < end) {
            const bool space = isPlainSpace(p);
            if (space != spaces && bytes > 0) {
                PangoItem* head = pango_item_split(item, bytes, chars);
                if (spaces) giveSpaceFont(head);
                out = g_list_prepend(out, head);
                bytes = chars = 0;
                spaces = space;
            }
            const char* next = g_utf8_next_char(p);
            bytes += int(next - p);
            ++chars;
            p = next;
        }
        if (spaces) giveSpaceFont(item);
        out = g_list_prepend(out, item);
    }
    g_list_free(items);
    return g_list_reverse(out);
}

// The end of the paragraph `text` starts at: just past its paragraph separator, or the text's end.
size_t paragraphEnd(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (const size_t n = paragraphSeparatorAt(text, i)) return i + n;
    }
    return text.size();
}

// pango_itemize for text that holds bidi controls, one paragraph at a time: fribidi, which
// pango asks for the levels, stops its explicit pass at a paragraph separator and, with
// isolates open across it, reads runs it has freed. A browser resolves each paragraph alone.
GList* itemizeByParagraph(PangoContext* context, std::string_view text, PangoAttrList* attrs) {
    GList* items = nullptr;
    for (size_t start = 0; start < text.size();) {
        const size_t end = start + paragraphEnd(text.substr(start));
        items = g_list_concat(items, pango_itemize(context, text.data(), int(start),
                                                   int(end - start), attrs, nullptr));
        start = end;
    }
    return items;
}

// Shapes `text` (valid UTF-8) and hands each run with its item to `visit` in visual order.
// Letter-spacing goes after every character, word-spacing and `expansion` after each word
// separator, `expansion` also after each character isExpansionOpportunity says.
template <typename Visit>
void shapeRuns(std::string_view text,
               const style::ComputedStyle& style,
               bool rtl,
               float expansion,
               Visit&& visit) {
    ThreadText& tt = threadText();
    const FontEntry& font = tt.font(style);
    if (text.empty() || font.size <= 0) return;
    // Pango resolves the text's own bidi controls with fribidi, which must not see them nested
    // past what it handles. Bounding keeps every offset, so `visit` still reads the caller's text.
    const std::string_view callers = text;
    std::string bounded;
    if (platform::hasBidiControl(text)) {
        bounded.assign(text);
        platform::boundBidiNesting(bounded);
        text = bounded;
    }
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(font.description));
    // The paragraph's direction orders the runs of other directions inside it.
    pango_context_set_base_dir(tt.context, rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    GList* items = bounded.empty()
                       ? pango_itemize(tt.context, text.data(), 0, int(text.size()), attrs, nullptr)
                       : itemizeByParagraph(tt.context, text, attrs);
    pango_attr_list_unref(attrs);
    items = spacesInFirstFont(items, text.data(), font.spaceFont);

    const float letter = style.inherited.letterSpacing;
    const float word = style.inherited.wordSpacing;
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<PangoItem*>(l->data);
        PangoGlyphString* glyphs = pango_glyph_string_new();
        const char* itemText = text.data() + item->offset;
        pango_shape_with_flags(itemText, item->length, text.data(), int(text.size()),
                               &item->analysis, glyphs, PANGO_SHAPE_NONE);
        if (letter != 0 || word != 0 || expansion != 0) {
            // Each cluster's spacing goes on its last glyph in logical order.
            const bool rtl = item->analysis.level % 2 == 1;
            for (int i = 0; i < glyphs->num_glyphs; ++i) {
                const int cluster = glyphs->log_clusters[i];
                const int next = rtl ? i - 1 : i + 1;
                const bool lastOfCluster =
                    next < 0 || next >= glyphs->num_glyphs || glyphs->log_clusters[next] != cluster;
                if (!lastOfCluster) continue;
                // The cluster's characters: up to the next cluster in logical order.
                const int end = next < 0 || next >= glyphs->num_glyphs ? item->length
                                                                       : glyphs->log_clusters[next];
                float extra = 0;
                for (const char* p = itemText + cluster; p < itemText + end;
                     p = g_utf8_next_char(p)) {
                    const gunichar c = g_utf8_get_char(p);
                    extra += letter;
                    if (isWordSeparator(c))
                        extra += word + expansion;
                    else if (expansion != 0 && isExpansionOpportunity(c))
                        extra += expansion;
                }
                glyphs->glyphs[i].geometry.width =
                    spacedGlyphWidth(glyphs->glyphs[i].geometry.width, extra);
            }
        }
        visit(item, glyphs, callers.data() + item->offset);
    }
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
}

// Shapes valid UTF-8 `text`: the glyph runs in visual order, and with `measure` each
// character's advance and font.
std::shared_ptr<PangoShapedRun> shapeInternal(std::string_view text,
                                              const style::ComputedStyle& style,
                                              float expansion,
                                              bool measure,
                                              bool rtl) {
    auto result = std::make_shared<PangoShapedRun>();
    auto shaped = std::make_shared<PangoShapedText>();
    if (measure) {
        result->advances_.assign(text.size(), 0.0f);
        result->fontIds_.assign(text.size(), 0);
    }
    ThreadText& tt = threadText();
    const FontEntry& entry = tt.font(style);
    const float size = entry.size;
    std::vector<GlyphRun> logical;
    std::vector<int> levels;
    std::vector<int> widths;
    shapeRuns(text, style, rtl, expansion,
              [&](PangoItem* item, PangoGlyphString* glyphs, const char* itemText) {
                  GlyphRun run;
                  run.font = PANGO_FONT(g_object_ref(item->analysis.font));
                  run.glyphs = glyphs;
                  run.offset = item->offset;
                  run.length = item->length;
                  logical.push_back(run);
                  levels.push_back(item->analysis.level);
                  if (!measure) return;
                  // The primary font's metrics are the style's own: only fallback fonts get an
                  // id.
                  hb_font_t* hbFont = pango_font_get_hb_font(item->analysis.font);
                  const bool primary =
                      hbFont && entry.primaryFace && hb_font_get_face(hbFont) == entry.primaryFace;
                  const uint16_t id = primary ? 0 : tt.usedFontId(item->analysis.font, size);
                  std::fill(result->fontIds_.begin() + item->offset,
                            result->fontIds_.begin() + item->offset + item->length, id);
                  const int chars = item->num_chars;
                  widths.assign(size_t(std::max(chars, 0)), 0);
                  if (chars > 0)
                      pango_glyph_string_get_logical_widths(glyphs, itemText, item->length,
                                                            item->analysis.level, widths.data());
                  const char* p = itemText;
                  for (int c = 0; c < chars && p < itemText + item->length; ++c) {
                      result->advances_[size_t(p - text.data())] =
                          float(widths[size_t(c)]) / PANGO_SCALE;
                      p = g_utf8_next_char(p);
                  }
              });
    // Visual order: runs of odd (right-to-left) level between even ones are reversed (UAX 9,
    // rule L2, for the levels pango's itemizer gives).
    int maxLevel = 0;
    for (int l : levels)
        maxLevel = std::max(maxLevel, l);
    std::vector<size_t> order(logical.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int level = maxLevel; level >= 1; --level) {
        for (size_t i = 0; i < order.size();) {
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && levels[order[j]] >= level)
                ++j;
            std::reverse(order.begin() + long(i), order.begin() + long(j));
            i = j;
        }
    }
    float x = 0;
    for (size_t i : order) {
        GlyphRun run = logical[i];
        run.x = x;
        // In 64 bits: a 10000 px font's glyphs pass 2^31 pango units after a few hundred.
        int64_t width = 0;
        for (int g = 0; g < run.glyphs->num_glyphs; ++g)
            width += run.glyphs->glyphs[g].geometry.width;
        x += float(width) / PANGO_SCALE;
        shaped->runs.push_back(run);
    }
    shaped->width_ = x;
    result->logicalOrder_.resize(shaped->runs.size());
    for (size_t i = 0; i < shaped->runs.size(); ++i)
        result->logicalOrder_[i] = i;
    std::sort(result->logicalOrder_.begin(), result->logicalOrder_.end(),
              [&](size_t a, size_t b) { return shaped->runs[a].offset < shaped->runs[b].offset; });
    result->whole = std::move(shaped);
    return result;
}

// `rtl`: the direction the text is shaped in as a paragraph (by default the style's).
std::shared_ptr<PangoShapedRun> cachedShape(std::string_view text,
                                            const style::ComputedStyle& style,
                                            float expansion = 0,
                                            std::optional<bool> rtlBase = std::nullopt) {
    const bool rtl = rtlBase.value_or(style.inherited.direction == Keyword::Rtl);
    ThreadText& tt = threadText();
    ShapeCache& cache = tt.shapes;
    const FontEntry* font = &tt.font(style);
    if (cache.fontGeneration != tt.fontGeneration) {
        cache.runs.clear();
        cache.bytes = 0;
        cache.fontGeneration = tt.fontGeneration;
    }
    // Justified lines are shaped with their expansion, the same at every relayout.
    std::string key(sizeof(font) + 3 * sizeof(float), '\0');
    const float spacing[3] = {style.inherited.letterSpacing, style.inherited.wordSpacing,
                              expansion};
    std::memcpy(key.data(), &font, sizeof(font));
    std::memcpy(key.data() + sizeof(font), spacing, sizeof(spacing));
    key += rtl ? 'r' : 'l';
    key.append(text);
    auto it = cache.runs.find(key);
    if (it != cache.runs.end()) return it->second;
    auto run = shapeInternal(text, style, expansion, expansion == 0, rtl);
    if (cache.runs.size() >= kMaxShapeCacheEntries ||
        cache.bytes + key.size() * 8 > kMaxShapeCacheBytes) {
        cache.runs.clear();
        cache.bytes = 0;
    }
    // Bytes counted roughly: the key and a few per character for advances and glyphs.
    cache.bytes += key.size() * 8;
    cache.runs.emplace(std::move(key), run);
    return run;
}

std::string validUTF8(std::string_view text) {
    gchar* fixed = g_utf8_make_valid(text.data(), gssize(text.size()));
    std::string valid = fixed;
    g_free(fixed);
    return valid;
}

}  // namespace

PangoLanguage* contentLanguage(const Box& box) {
    const Box* b = &box;
    while (b && !b->node)
        b = b->parent;
    const dom::Node* node = b ? b->node : nullptr;
    if (node && !node->document().everHadLangAttribute()) node = nullptr;
    if (node && !node->isElement()) node = node->parentElement();
    for (; node; node = node->parentElement()) {
        if (const std::string* lang = node->attribute("lang")) {
            // Its primary language subtag: what line breaking differs by, from a set pango's
            // table of languages (which keeps each one it is given) holds within bounds.
            const std::string primary = lowerAscii(lang->substr(0, lang->find('-')));
            const bool letters = primary.size() >= 2 && primary.size() <= 3 &&
                                 std::all_of(primary.begin(), primary.end(),
                                             [](char c) { return c >= 'a' && c <= 'z'; });
            if (!letters) break;
            // Pages say one language throughout, as a rule: the last one is kept.
            thread_local std::string lastTag;
            thread_local PangoLanguage* lastLanguage = nullptr;
            if (primary != lastTag || !lastLanguage) {
                lastTag = primary;
                lastLanguage = pango_language_from_string(primary.c_str());
            }
            return lastLanguage;
        }
    }
    // Looked up once: pango's lookup takes a lock and copies the tag each time (a lang's too).
    static PangoLanguage* const phone = pango_language_from_string(kPhoneLanguage);
    return phone;
}

bool isExpansionOpportunity(uint32_t c) {
    // Ideographs, kana and Hangul syllables, as browsers expand CJK text when justifying.
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
}

FontMetrics fontMetrics(const style::ComputedStyle& style) {
    return threadText().font(style).metrics;
}

float usedLineHeight(const style::ComputedStyle& style) {
    const style::LineHeight& lh = style.inherited.lineHeight;
    switch (lh.type) {
        case style::LineHeight::Type::Number:
            return std::clamp(lh.value * style.inherited.fontSize, 0.0f, style::kMaxLengthPx);
        case style::LineHeight::Type::Fixed:
            return std::clamp(lh.value, 0.0f, style::kMaxLengthPx);
        case style::LineHeight::Type::Normal:
            break;
    }
    return threadText().font(style).normalLineHeight;
}

std::shared_ptr<const ShapedText> shapeText(std::string_view text,
                                            const style::ComputedStyle& style,
                                            float expansion,
                                            ShapedRun::RunOrder order) {
    std::string valid;
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        valid = validUTF8(text);
        text = valid;
    }
    std::optional<bool> rtl;
    if (order != ShapedRun::RunOrder::AsShaped) rtl = order == ShapedRun::RunOrder::RightToLeft;
    return cachedShape(text, style, expansion, rtl)->whole;
}

std::shared_ptr<const ShapedRun> shapeRun(std::string_view text,
                                          const style::ComputedStyle& style) {
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        // The caller hands valid text; anything else measures as nothing.
        auto empty = std::make_shared<PangoShapedRun>();
        empty->whole = std::make_shared<PangoShapedText>();
        empty->advances_.assign(text.size(), 0.0f);
        empty->fontIds_.assign(text.size(), 0);
        return empty;
    }
    return cachedShape(text, style);
}

void measureCharacters(std::string_view text,
                       const style::ComputedStyle& style,
                       std::vector<float>& advances,
                       std::vector<uint16_t>* fontIds) {
    auto run = shapeRun(text, style);
    advances = run->advances();
    if (fontIds) *fontIds = run->fontIds();
}

FontMetrics usedFontMetrics(uint16_t fontId) {
    const ThreadText& tt = threadText();
    return fontId < tt.usedFonts.size() ? tt.usedFonts[fontId].second : FontMetrics{};
}

}  // namespace platform::web::layout
