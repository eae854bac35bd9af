#include "platform/web/layout/InlineItems.h"

#include <fribidi.h>

#include <unordered_map>

#include "platform/foundation/Text.h"

#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/ListMarker.h"

namespace platform::web::layout::ifc {

namespace {

// Text an inline formatting context lays out at most (bytes after white-space processing);
// what follows is left out.
constexpr size_t kMaxInlineContentBytes = 300000;

// An inline box's margins, borders and paddings (percentages of the containing block's width;
// auto margins are 0 on inline boxes).
void ifcResolveInlineEdges(Box& box, float cbWidth) {
    const ComputedStyle& s = *box.style;
    box.margin = {ifcResolve(s.margin[0], cbWidth), ifcResolve(s.margin[1], cbWidth),
                  ifcResolve(s.margin[2], cbWidth), ifcResolve(s.margin[3], cbWidth)};
    box.padding = {std::max(0.0f, ifcResolve(s.padding[0], cbWidth)),
                   std::max(0.0f, ifcResolve(s.padding[1], cbWidth)),
                   std::max(0.0f, ifcResolve(s.padding[2], cbWidth)),
                   std::max(0.0f, ifcResolve(s.padding[3], cbWidth))};
    auto side = [&](int i) {
        const style::BorderSide& b = s.border[size_t(i)];
        return b.style == Keyword::None || b.style == Keyword::Hidden ? 0.0f
                                                                      : std::max(0.0f, b.width);
    };
    box.border = {side(0), side(1), side(2), side(3)};
}

bool ifcIsCollapsibleMode(Keyword ws) {
    return ws == Keyword::Normal || ws == Keyword::Nowrap || ws == Keyword::PreLine;
}

gunichar ifcTransform(gunichar c, Keyword transform, bool wordStart) {
    switch (transform) {
        case Keyword::Uppercase:
            return g_unichar_toupper(c);
        case Keyword::Lowercase:
            return g_unichar_tolower(c);
        case Keyword::Capitalize:
            return wordStart ? g_unichar_totitle(c) : c;
        default:
            return c;
    }
}

// Gathers the container's inline content: white space processed (CSS Text 3 section 4.1.1)
// across the whole context, text transformed, atomic inlines measured.
class IfcCollector {
  public:
    IfcCollector(IfcData& data, Box& container, IfcMode mode, LayoutContext& context)
        : d_(data), container_(container), mode_(mode), context_(context) {}

    void collect() { collectChildren(container_, -1, 0); }

  private:
    // One character of the content, its bytes each mapped to its source and item. Called for
    // every character a layout measures: ASCII takes no encoding step.
    void emit(gunichar c, uint32_t source, int item) {
        if (c < 0x80) {
            d_.content.push_back(char(c));
            d_.source.push_back(source);
            d_.itemAt.push_back(item);
        } else {
            char buf[6];
            const int len = g_unichar_to_utf8(c, buf);
            d_.content.append(buf, size_t(len));
            d_.source.insert(d_.source.end(), size_t(len), source);
            d_.itemAt.insert(d_.itemAt.end(), size_t(len), item);
        }
        previous_ = c;
    }

    bool full(size_t more = 8) const { return d_.content.size() + more > kMaxInlineContentBytes; }

    void collectChildren(Box& parentBox, int parentItem, int depth) {
        if (depth > kMaxBoxDepth) return;
        for (auto& childPtr : parentBox.children) {
            if (context_.shouldStop()) return;
            Box& child = *childPtr;
            IfcItem item;
            item.box = &child;
            item.parent = parentItem;
            item.style = child.style.get();
            item.start = item.end = uint32_t(d_.content.size());
            const Keyword ws = parentBox.style->inherited.whiteSpace;
            item.wraps = ws != Keyword::Nowrap && ws != Keyword::Pre;
            if (child.isOutOfFlow()) {
                item.kind = IfcItemKind::OutOfFlow;
                d_.items.push_back(item);
                continue;
            }
            if (child.isFloating()) {
                item.kind = IfcItemKind::Float;
                item.width = measureAtomic(child);
                d_.items.push_back(item);
                continue;
            }
            switch (child.type) {
                case BoxType::Text:
                    appendText(child, parentItem);
                    break;
                case BoxType::LineBreak: {
                    if (full()) break;
                    item.kind = IfcItemKind::ForcedBreak;
                    const int index = int(d_.items.size());
                    emit('\n', 0, index);
                    item.end = uint32_t(d_.content.size());
                    d_.items.push_back(item);
                    lastCollapsibleSpace_ = true;
                    break;
                }
                case BoxType::Inline: {
                    if (mode_ == IfcMode::Layout)
                        ifcResolveInlineEdges(child, container_.contentWidth);
                    else
                        ifcResolveInlineEdges(child, 0);
                    item.kind = IfcItemKind::Open;
                    item.width = child.margin.left + child.border.left + child.padding.left;
                    const int index = int(d_.items.size());
                    d_.items.push_back(item);
                    collectChildren(child, index, depth + 1);
                    IfcItem close = item;
                    close.kind = IfcItemKind::Close;
                    close.start = close.end = uint32_t(d_.content.size());
                    close.width = child.margin.right + child.border.right + child.padding.right;
                    d_.items.push_back(close);
                    break;
                }
                case BoxType::Block:
                case BoxType::Replaced: {
                    if (full()) break;
                    item.kind = IfcItemKind::Atomic;
                    item.width = measureAtomic(child);
                    const int index = int(d_.items.size());
                    emit(0xFFFC, 0, index);
                    item.end = uint32_t(d_.content.size());
                    d_.items.push_back(item);
                    lastCollapsibleSpace_ = false;
                    break;
                }
            }
        }
    }

    // The margin-box width of an atomic inline or a float: laid out now (shrink-to-fit), or
    // its intrinsic contribution when the context is only measured.
    float measureAtomic(Box& box) {
        if (mode_ == IfcMode::Layout) {
            ContainingBlock cb{container_.contentWidth, std::nullopt};
            BoxConstraints constraints;
            constraints.shrinkToFit = true;
            layoutBox(box, cb, context_, constraints);
            return box.margin.left + box.borderBoxWidth() + box.margin.right;
        }
        return intrinsicInlineSize(
            box,
            mode_ == IfcMode::MinContent ? IntrinsicSize::MinContent : IntrinsicSize::MaxContent,
            context_);
    }

    void appendText(Box& textBox, int parentItem) {
        const ComputedStyle& st = *textBox.style;
        const Keyword ws = st.inherited.whiteSpace;
        const bool collapse = ifcIsCollapsibleMode(ws);
        const bool keepNewlines = !collapse || ws == Keyword::PreLine;
        const Keyword transform = st.inherited.textTransform;
        IfcItem item;
        item.kind = IfcItemKind::Text;
        item.box = &textBox;
        item.style = &st;
        item.parent = parentItem;
        item.wraps = ws != Keyword::Nowrap && ws != Keyword::Pre;
        item.collapsible = collapse;
        item.breakAnywhere = st.inherited.overflowWrap == Keyword::Anywhere;
        item.breakWord = st.inherited.overflowWrap == Keyword::BreakWord ||
                         st.inherited.wordBreak == Keyword::BreakWord;
        item.breakAll = st.inherited.wordBreak == Keyword::BreakAll;
        item.start = uint32_t(d_.content.size());
        const int index = int(d_.items.size());

        const std::string& t = textBox.text;
        size_t i = 0;
        while (i < t.size() && !full()) {
            const char* p = t.data() + i;
            gunichar c = static_cast<unsigned char>(*p);
            size_t len = 1;  // ASCII: one byte, nothing to validate
            if (c >= 0x80 || c == 0) {
                c = g_utf8_get_char_validated(p, gssize(t.size() - i));
                if (c == gunichar(-1) || c == gunichar(-2) || c == 0)
                    c = 0xFFFD;
                else
                    len = size_t(g_utf8_next_char(p) - p);
            }
            const auto src = uint32_t(i);
            i += len;
            if (c == '\r') {
                if (i < t.size() && t[i] == '\n') continue;
                c = '\n';
            }
            if (c == '\n') {
                if (keepNewlines) {
                    emit('\n', src, index);
                    column_ = 0;
                    lastCollapsibleSpace_ = collapse;
                    continue;
                }
                c = ' ';  // a segment break in collapsible white space is a space
            }
            if (c == '\t' || c == '\f') {
                if (collapse) {
                    c = ' ';
                } else {
                    // A tab advances to the next stop of 8 columns.
                    for (int n = 8 - column_ % 8; n > 0 && !full(); --n)
                        emit(' ', src, index);
                    column_ = 0;
                    lastCollapsibleSpace_ = false;
                    continue;
                }
            }
            if (c == ' ' && collapse) {
                if (lastCollapsibleSpace_) continue;
                emit(' ', src, index);
                ++column_;
                lastCollapsibleSpace_ = true;
                continue;
            }
            if (transform != Keyword::None) {
                const bool wordStart =
                    previous_ == 0 || g_unichar_isspace(previous_) || previous_ == 0xA0;
                c = ifcTransform(c, transform, wordStart);
            }
            emit(c, src, index);
            ++column_;
            lastCollapsibleSpace_ = false;
        }
        item.end = uint32_t(d_.content.size());
        item.sourceEnd = uint32_t(std::min(i, t.size()));
        d_.items.push_back(item);
    }

    IfcData& d_;
    Box& container_;
    IfcMode mode_;
    LayoutContext& context_;
    bool lastCollapsibleSpace_ = true;  // spaces at the start of the context go
    gunichar previous_ = 0;
    int column_ = 0;
};

constexpr uint8_t kIfcLineBreakOpportunity = 1, kIfcCharBreakOpportunity = 2;

// The break opportunities before each character of `content` (pango's line breaking, UAX 14,
// asked in the text's language), per thread by language and text: a page lays out the same
// contexts again (intrinsic sizes, then layout; every relayout), and the analysis costs more
// than the rest of measuring. Bounded in bytes, emptied whole when full. The answer is valid
// until the next call.
const std::vector<uint8_t>& ifcBreakOpportunities(const std::string& content,
                                                  PangoLanguage* language,
                                                  std::vector<PangoLogAttr>& scratch) {
    struct BreakCache {
        std::unordered_map<PangoLanguage*, std::unordered_map<std::string, std::vector<uint8_t>>>
            byLanguage;
        size_t bytes = 0;
    };
    constexpr size_t kMaxBreakCacheBytes = 4 << 20;
    thread_local BreakCache cache;
    auto& byText = cache.byLanguage[language];
    auto it = byText.find(content);
    if (it != byText.end()) return it->second;
    const int chars = int(g_utf8_strlen(content.data(), gssize(content.size())));
    scratch.resize(size_t(chars) + 1);
    pango_get_log_attrs(content.data(), int(content.size()), -1, language, scratch.data(),
                        chars + 1);
    std::vector<uint8_t> opportunities(size_t(chars) + 1);
    for (size_t k = 0; k < opportunities.size(); ++k) {
        opportunities[k] = uint8_t((scratch[k].is_line_break ? kIfcLineBreakOpportunity : 0) |
                                   (scratch[k].is_char_break ? kIfcCharBreakOpportunity : 0));
    }
    const size_t cost = content.size() * 2 + 64;
    if (cache.bytes + cost > kMaxBreakCacheBytes) {
        for (auto& entry : cache.byLanguage)
            entry.second.clear();
        cache.bytes = 0;
    }
    cache.bytes += cost;
    return byText.emplace(content, std::move(opportunities)).first->second;
}

}  // namespace

void ifcCollect(IfcData& data, Box& container, IfcMode mode, LayoutContext& context) {
    IfcCollector(data, container, mode, context).collect();
}

void ifcMeasure(IfcData& d, const Box& container) {
    const size_t n = d.content.size();
    d.advance.assign(n, 0.0f);
    d.fontId.assign(n, 0);
    d.openAt.assign(n + 1, 0.0f);
    d.runs.assign(d.items.size(), nullptr);
    d.closeAt.assign(n + 1, 0.0f);
    for (const IfcItem& item : d.items) {
        switch (item.kind) {
            case IfcItemKind::Text:
                if (item.end > item.start) {
                    auto run = shapeRun(
                        std::string_view(d.content).substr(item.start, item.end - item.start),
                        *item.style);
                    std::copy(run->advances().begin(), run->advances().end(),
                              d.advance.begin() + item.start);
                    std::copy(run->fontIds().begin(), run->fontIds().end(),
                              d.fontId.begin() + item.start);
                    d.runs[size_t(&item - d.items.data())] = std::move(run);
                    // Forced line ends take no room.
                    for (uint32_t i = item.start; i < item.end; ++i) {
                        if (d.content[i] == '\n') d.advance[i] = 0;
                    }
                    // A disc, circle or square marker takes the room of its shape.
                    if (isSymbolMarkerText(*item.box)) {
                        std::fill(d.advance.begin() + item.start, d.advance.begin() + item.end,
                                  0.0f);
                        d.advance[item.start] = symbolMarkerAdvance(*item.box);
                    }
                }
                break;
            case IfcItemKind::Atomic:
                d.advance[item.start] = item.width;
                break;
            case IfcItemKind::Open:
                d.openAt[item.start] += item.width;
                break;
            case IfcItemKind::Close:
                d.closeAt[item.start] += item.width;
                break;
            default:
                break;
        }
    }
    // prefix[i]: characters before i, close tags at or before i, open tags before i.
    d.prefix.assign(n + 1, 0.0);
    d.prefix[0] = d.closeAt[0];
    for (size_t i = 0; i < n; ++i)
        d.prefix[i + 1] = d.prefix[i] + d.advance[i] + d.openAt[i] + d.closeAt[i + 1];

    d.breakAt.assign(n + 1, kIfcNoBreak);
    if (n == 0) return;
    const std::vector<uint8_t>& opportunities =
        ifcBreakOpportunities(d.content, contentLanguage(container), d.logAttrs);
    size_t previousByte = 0;
    int k = 0;
    for (size_t b = 0; b < n;
         b = size_t(g_utf8_next_char(d.content.data() + b) - d.content.data()), ++k) {
        if (b > 0) {
            const IfcItem& before = d.items[size_t(d.itemAt[previousByte])];
            const uint8_t a = opportunities[size_t(k)];
            const bool lineBreak = a & kIfcLineBreakOpportunity;
            const bool charBreak = a & kIfcCharBreakOpportunity;
            if (d.content[b - 1] == '\n') {
                d.breakAt[b] = kIfcForcedBreak;
            } else if (before.wraps) {
                const IfcItem& after = d.items[size_t(d.itemAt[b])];
                const bool anywhere = before.breakAnywhere || after.breakAnywhere;
                const bool all = before.breakAll && after.breakAll;
                if (lineBreak || (all && charBreak)) {
                    d.breakAt[b] = kIfcSoftBreak;
                } else if ((anywhere || before.breakWord) && charBreak) {
                    d.breakAt[b] = kIfcEmergencyBreak;
                }
            }
        }
        previousByte = b;
    }
    d.breakAt[n] = kIfcForcedBreak;
}

}  // namespace platform::web::layout::ifc

namespace platform::web::layout::ifc {

namespace {

constexpr FriBidiChar kLRE = 0x202A, kRLE = 0x202B, kPDF = 0x202C, kLRO = 0x202D, kRLO = 0x202E;

// The character at `p` as fribidi may read it: a page's bytes that are not UTF-8 (a broken or
// cut sequence) read as U+FFFD, never as a code point past Unicode's range, which fribidi's
// tables would be read at.
FriBidiChar ifcBidiChar(const char* p, const char* end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    return c < 0x110000 ? c : 0xFFFD;
}
constexpr FriBidiChar kLRI = 0x2066, kRLI = 0x2067, kFSI = 0x2068, kPDI = 0x2069;

// The controls a box's unicode-bidi stands for where it opens (and closes): what a browser
// puts around an inline box's content before resolving levels.
void bidiOpen(const ComputedStyle& style, std::vector<FriBidiChar>& out) {
    const bool rtl = style.inherited.direction == Keyword::Rtl;
    switch (style.unicodeBidi) {
        case Keyword::Embed:
            out.push_back(rtl ? kRLE : kLRE);
            break;
        case Keyword::Isolate:
            out.push_back(rtl ? kRLI : kLRI);
            break;
        case Keyword::BidiOverride:
            out.push_back(rtl ? kRLO : kLRO);
            break;
        case Keyword::IsolateOverride:
            out.push_back(rtl ? kRLI : kLRI);
            out.push_back(rtl ? kRLO : kLRO);
            break;
        case Keyword::Plaintext:
            out.push_back(kFSI);
            break;
        default:
            break;
    }
}

void bidiClose(const ComputedStyle& style, std::vector<FriBidiChar>& out) {
    switch (style.unicodeBidi) {
        case Keyword::Embed:
        case Keyword::BidiOverride:
            out.push_back(kPDF);
            break;
        case Keyword::Isolate:
        case Keyword::Plaintext:
            out.push_back(kPDI);
            break;
        case Keyword::IsolateOverride:
            out.push_back(kPDF);
            out.push_back(kPDI);
            break;
        default:
            break;
    }
}

bool isOverride(Keyword unicodeBidi) {
    return unicodeBidi == Keyword::BidiOverride || unicodeBidi == Keyword::IsolateOverride;
}

}  // namespace

void ifcResolveLevels(IfcData& d, const Box& container) {
    d.level.clear();
    const size_t n = d.content.size();
    const ComputedStyle& style = *container.style;
    const bool rtl = style.inherited.direction == Keyword::Rtl;
    d.rtl = rtl;
    bool explicitControls =
        style.unicodeBidi == Keyword::Plaintext || isOverride(style.unicodeBidi);
    for (const IfcItem& item : d.items) {
        if (item.kind == IfcItemKind::Open && item.style->unicodeBidi != Keyword::Normal)
            explicitControls = true;
    }
    if (n == 0) return;
    const char* const end = d.content.data() + n;
    if (!rtl) {
        // Left to right with no right-to-left character (nor an explicit mark) stays at 0.
        bool any = explicitControls;
        for (const char* p = d.content.data(); !any && p < d.content.data() + n;
             p = g_utf8_next_char(p)) {
            if (static_cast<unsigned char>(*p) < 0x80) continue;
            const FriBidiCharType type = fribidi_get_bidi_type(ifcBidiChar(p, end));
            any = FRIBIDI_IS_RTL(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type);
        }
        if (!any) return;
    }

    // The text as fribidi reads it: the content's characters with the controls of the inline
    // boxes around them; charByte maps each character back (controls: none).
    std::vector<FriBidiChar> chars;
    std::vector<uint32_t> charByte;
    std::vector<uint8_t> charOverridden;
    std::vector<bool> overrideStack{isOverride(style.unicodeBidi)};
    chars.reserve(n + 8);
    auto markControls = [&] { charByte.resize(chars.size(), UINT32_MAX); };
    if (isOverride(style.unicodeBidi)) chars.push_back(rtl ? kRLO : kLRO);
    markControls();
    size_t pos = 0;
    auto flush = [&](size_t to) {
        while (pos < std::min(to, n)) {
            const char* p = d.content.data() + pos;
            chars.push_back(ifcBidiChar(p, end));
            charByte.push_back(uint32_t(pos));
            charOverridden.resize(chars.size(), 0);
            charOverridden.back() = overrideStack.back() ? kIfcOverridden : 0;
            pos = size_t(g_utf8_next_char(p) - d.content.data());
        }
    };
    for (const IfcItem& item : d.items) {
        if (item.kind != IfcItemKind::Open && item.kind != IfcItemKind::Close) continue;
        const Keyword bidi = item.style->unicodeBidi;
        if (bidi == Keyword::Normal) continue;
        flush(item.start);
        if (item.kind == IfcItemKind::Open) {
            bidiOpen(*item.style, chars);
            overrideStack.push_back(isOverride(bidi));
        } else {
            bidiClose(*item.style, chars);
            if (overrideStack.size() > 1) overrideStack.pop_back();
        }
        markControls();
    }
    flush(n);
    charOverridden.resize(chars.size(), 0);
    // The page decides how deep its boxes and its text's own controls nest; fribidi must not
    // see more than it handles.
    platform::BidiNestingBound bound;
    for (FriBidiChar& c : chars)
        c = bound.next(c);

    // fribidi resolves one paragraph: a paragraph separator inside its input (a forced break's
    // newline, U+2029) ends its explicit pass there, leaves what follows at stale levels and,
    // with isolates open, has it read runs it has already freed. Each paragraph is resolved
    // alone, the controls open at its end opened again at the start of the next, as a browser
    // closes and reopens them around a forced break; the separator takes its paragraph's level.
    std::vector<FriBidiCharType> types(chars.size());
    fribidi_get_bidi_types(chars.data(), FriBidiStrIndex(chars.size()), types.data());
    std::vector<FriBidiLevel> levels(chars.size());
    platform::BidiNestingBound open;  // the chars are bounded already: it only follows them
    std::vector<FriBidiChar> paragraph;
    std::vector<FriBidiCharType> paragraphTypes;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> paragraphLevels;
    bool first = true;
    for (size_t start = 0;;) {
        size_t stop = start;
        while (stop < chars.size() && types[stop] != FRIBIDI_TYPE_BS)
            ++stop;
        const size_t reopened = open.open().size();
        paragraph.assign(open.open().begin(), open.open().end());
        paragraph.insert(paragraph.end(), chars.begin() + long(start), chars.begin() + long(stop));
        for (size_t k = start; k < stop; ++k)
            open.next(chars[k]);
        const auto length = FriBidiStrIndex(paragraph.size());
        paragraphTypes.resize(paragraph.size());
        brackets.resize(paragraph.size());
        paragraphLevels.assign(paragraph.size(), 0);
        // The reopened controls' types, then the paragraph's own, as the whole text has them.
        fribidi_get_bidi_types(paragraph.data(), FriBidiStrIndex(reopened), paragraphTypes.data());
        std::copy(types.begin() + long(start), types.begin() + long(stop),
                  paragraphTypes.begin() + long(reopened));
        fribidi_get_bracket_types(paragraph.data(), length, paragraphTypes.data(), brackets.data());
        FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        if (style.unicodeBidi == Keyword::Plaintext)
            base = rtl ? FRIBIDI_PAR_WRTL : FRIBIDI_PAR_WLTR;
        if (length > 0 &&
            !fribidi_get_par_embedding_levels_ex(paragraphTypes.data(), brackets.data(), length,
                                                 &base, paragraphLevels.data()))
            return;
        if (first) d.rtl = FRIBIDI_IS_RTL(base);
        first = false;
        std::copy(paragraphLevels.begin() + long(reopened), paragraphLevels.end(),
                  levels.begin() + long(start));
        if (stop == chars.size()) break;
        levels[stop] = FRIBIDI_IS_RTL(base) ? 1 : 0;
        start = stop + 1;
    }
    d.level.assign(n, d.rtl ? 1 : 0);
    for (size_t k = 0; k < chars.size(); ++k) {
        const uint32_t b = charByte[k];
        if (b == UINT32_MAX) continue;
        const size_t e = size_t(g_utf8_next_char(d.content.data() + b) - d.content.data());
        const uint8_t level = uint8_t(std::min<int>(levels[k], kIfcLevelMask)) | charOverridden[k];
        std::fill(d.level.begin() + b, d.level.begin() + long(std::min(e, n)), level);
    }
}

}  // namespace platform::web::layout::ifc
