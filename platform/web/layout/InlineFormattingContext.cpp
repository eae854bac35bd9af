#include "platform/web/layout/InlineFormattingContext.h"

#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/TextShaping.h"

namespace platform::web::layout {

using style::ComputedStyle;
using style::Keyword;

namespace {

// Text an inline formatting context lays out at most (bytes after white-space processing);
// what follows is left out.
constexpr size_t kMaxInlineContentBytes = 300000;
// Widths are compared with this much slack, as layout units of 1/64 px would round them.
constexpr float kIfcFitEpsilon = 1.0f / 128;

// Snaps as a browser's layout unit (1/64 px) keeps a length: truncated.
float ifcLayoutUnit(float v) {
    return std::trunc(v * 64) / 64;
}

enum class IfcItemKind : uint8_t { Text, Open, Close, Atomic, ForcedBreak, Float, OutOfFlow };

// One piece of the context's content, in document order. Text, atomic inlines and <br> own a
// byte range of the processed content (an atomic inline is U+FFFC, a <br> '\n'); the others
// sit at a position between bytes.
struct IfcItem {
    IfcItemKind kind = IfcItemKind::Text;
    Box* box = nullptr;
    const ComputedStyle* style = nullptr;
    uint32_t start = 0, end = 0;
    uint32_t sourceEnd = 0;  // Text: where in box->text the item's source ends
    int parent = -1;         // the Open item of the inline box around it
    float width = 0;         // Open/Close: the edges; Atomic/Float: the margin-box width
    bool wraps = true;       // white-space lets lines break inside (and after) it
    bool collapsible = true;
    bool breakAnywhere = false;  // overflow-wrap: anywhere
    bool breakWord = false;      // overflow-wrap or word-break: break-word
    bool breakAll = false;       // word-break: break-all
};

enum IfcBreak : uint8_t {
    kIfcNoBreak = 0,
    kIfcSoftBreak = 1,
    kIfcForcedBreak = 2,
    kIfcEmergencyBreak = 3,  // only where a word does not fit alone (overflow-wrap)
};

enum class IfcMode : uint8_t { Layout, MinContent, MaxContent };

// The processed content of one context and what is measured of it. Kept per nesting level
// and reused, so that the many small contexts of a page do not allocate each time.
struct IfcData {
    std::string content;
    std::vector<uint32_t> source;  // per byte: the offset in its Text box's text
    std::vector<float> advance;    // per byte (character starts)
    std::vector<uint16_t> fontId;  // per byte: the font it is drawn in
    std::vector<int> itemAt;       // per byte: the item owning it
    std::vector<uint8_t> breakAt;  // per position 0..n: IfcBreak before that byte
    std::vector<double> prefix;    // per position: the width up to it, inline box edges included
    std::vector<float> openAt, closeAt;
    std::vector<IfcItem> items;
    std::vector<PangoLogAttr> logAttrs;
    std::vector<std::shared_ptr<const ShapedRun>> runs;  // per Text item: its shaped text

    void clear() {
        content.clear();
        source.clear();
        advance.clear();
        fontId.clear();
        itemAt.clear();
        breakAt.clear();
        prefix.clear();
        openAt.clear();
        closeAt.clear();
        items.clear();
        runs.clear();
    }
};

class IfcDataLease {
  public:
    IfcDataLease() {
        auto& pool = ifcPool();
        if (pool.empty()) {
            data_ = std::make_unique<IfcData>();
        } else {
            data_ = std::move(pool.back());
            pool.pop_back();
        }
    }
    ~IfcDataLease() {
        data_->clear();
        // A workspace that held a huge text is let go rather than kept.
        if (data_->content.capacity() < 65536 && ifcPool().size() < 64)
            ifcPool().push_back(std::move(data_));
    }
    IfcDataLease(const IfcDataLease&) = delete;
    IfcDataLease& operator=(const IfcDataLease&) = delete;
    IfcData& operator*() { return *data_; }

  private:
    static std::vector<std::unique_ptr<IfcData>>& ifcPool() {
        thread_local std::vector<std::unique_ptr<IfcData>> pool;
        return pool;
    }
    std::unique_ptr<IfcData> data_;
};

float ifcResolve(const style::Length& length, float basis) {
    if (length.isAuto() || length.type == style::Length::Type::Keyword) return 0;
    const float v = length.resolve(basis);
    return std::isfinite(v) ? std::clamp(v, -style::kMaxLengthPx, style::kMaxLengthPx) : 0;
}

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
    void emit(gunichar c, uint32_t source, int item) {
        char buf[6];
        const int len = g_unichar_to_utf8(c, buf);
        d_.content.append(buf, size_t(len));
        for (int i = 0; i < len; ++i) {
            d_.source.push_back(source);
            d_.itemAt.push_back(item);
        }
        previous_ = c;
    }

    bool full(size_t more = 8) const { return d_.content.size() + more > kMaxInlineContentBytes; }

    void collectChildren(Box& parentBox, int parentItem, int depth) {
        if (depth > kMaxBoxDepth) return;
        for (auto& childPtr : parentBox.children) {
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
            gunichar c = g_utf8_get_char_validated(p, gssize(t.size() - i));
            size_t len;
            if (c == gunichar(-1) || c == gunichar(-2) || c == 0) {
                c = 0xFFFD;
                len = 1;
            } else {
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
            const bool wordStart =
                previous_ == 0 || g_unichar_isspace(previous_) || previous_ == 0xA0;
            emit(ifcTransform(c, transform, wordStart), src, index);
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

// Measures the collected content: advances of every character (each text item shaped once),
// the prefix widths with inline box edges, and the break opportunities (pango's line breaking,
// UAX 14, in the container's language, with white-space and word-break applied).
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

bool ifcIsSpaceAt(const IfcData& d, size_t i) {
    return d.content[i] == ' ';
}

// The line breaker and line builder of one context.
class IfcLines {
  public:
    IfcLines(IfcData& data, Box& container, IfcMode mode, FloatSpace* floats)
        : d_(data), container_(container), mode_(mode), floats_(floats) {}

    // Lays out the lines into container.lines; returns their height.
    float layout();
    // The widest line at the given available width (0: min-content, infinity: max-content).
    float measure(float available);

  private:
    // Where the line starting at `start` ends for `available` px, and its measured width
    // (without the white space that hangs at its end).
    uint32_t findLineEnd(uint32_t start, float available, bool emergencyOnly, float& width) const;
    // Collapsible spaces (and pre-wrap spaces, which hang) and forced break characters that end
    // the range [start, end): where the visible content ends.
    uint32_t trimmedEnd(uint32_t start, uint32_t end, bool keepPreserved) const;
    float rangeWidth(uint32_t start, uint32_t end) const {
        return float(d_.prefix[end] - d_.prefix[start]) - d_.closeAt[start];
    }
    uint32_t skipLeadingSpaces(uint32_t start) const;
    float hangWidth(uint32_t start, uint32_t end) const;

    struct Slot;
    struct LineBuild;
    struct LineExtent {
        float height = 0;    // 0 for a line that holds nothing
        float baseline = 0;  // from the line's top
    };
    // Builds the line of [start, end) between lineLeft and lineRight (content-box x) at y_, in
    // its steps, and adds it to the container's lines when it holds anything.
    void buildLine(uint32_t start,
                   uint32_t end,
                   bool forced,
                   bool first,
                   float lineLeft,
                   float lineRight,
                   bool lastLine);
    // The items from cursor_ that go on the line, as fragments and inline box pieces.
    void placeItems(LineBuild& build,
                    uint32_t start,
                    uint32_t end,
                    uint32_t visibleEnd,
                    bool lastLine);
    void openPiece(LineBuild& build, int item, bool isFirst);
    void closePiece(LineBuild& build, bool isLast);
    void ellipsize(LineBuild& build, float available);
    float alignText(LineBuild& build, float available, bool forced, bool lastLine);
    LineExtent alignVertically(LineBuild& build, uint32_t start, uint32_t visibleEnd);
    void placeLine(LineBuild& build, const LineExtent& extent, float lineLeft, float offset);
    void placeFloat(Box& box, float y);

    IfcData& d_;
    Box& container_;
    IfcMode mode_;
    FloatSpace* floats_;
    size_t cursor_ = 0;           // the next item to place
    std::vector<int> openStack_;  // inline boxes open at the current point
    float y_ = 0;                 // the next line's top, content-box coordinates
    std::vector<int> deferredFloats_;
    // Per inline box item: where its first fragment went (container coordinates).
    std::vector<Point> itemPosition_;
    std::vector<bool> itemPlaced_;
    std::vector<int> slotOfOpenItem_;  // per item: its slot on the line being built, or -1
};

uint32_t IfcLines::skipLeadingSpaces(uint32_t start) const {
    const uint32_t n = uint32_t(d_.content.size());
    while (start < n && ifcIsSpaceAt(d_, start) && d_.items[size_t(d_.itemAt[start])].collapsible)
        ++start;
    return start;
}

uint32_t IfcLines::trimmedEnd(uint32_t start, uint32_t end, bool keepPreserved) const {
    while (end > start) {
        const char c = d_.content[end - 1];
        const IfcItem& item = d_.items[size_t(d_.itemAt[end - 1])];
        if (c == '\n' && item.kind != IfcItemKind::Atomic) {
            --end;
            continue;
        }
        if (c == ' ' && (item.collapsible || (!keepPreserved && item.wraps))) {
            --end;
            continue;
        }
        break;
    }
    return end;
}

float IfcLines::hangWidth(uint32_t start, uint32_t end) const {
    const uint32_t visible = trimmedEnd(start, end, false);
    float w = 0;
    for (uint32_t i = visible; i < end; ++i)
        w += d_.advance[i];
    return w;
}

uint32_t IfcLines::findLineEnd(uint32_t start,
                               float available,
                               bool emergencyOnly,
                               float& width) const {
    const uint32_t n = uint32_t(d_.content.size());
    uint32_t lastFit = 0;
    float lastFitWidth = 0;
    for (uint32_t b = start + 1; b <= n; ++b) {
        const uint8_t kind = d_.breakAt[b];
        if (kind == kIfcNoBreak || kind == kIfcEmergencyBreak) continue;
        const float w = rangeWidth(start, b) - hangWidth(start, b);
        if (w <= available + kIfcFitEpsilon) {
            if (kind == kIfcForcedBreak) {
                width = w;
                return b;
            }
            lastFit = b;
            lastFitWidth = w;
            continue;
        }
        if (lastFit) {
            width = lastFitWidth;
            return lastFit;
        }
        // The first piece does not fit alone: break inside it where overflow-wrap allows
        // (at least one character stays on the line).
        uint32_t best = 0;
        float bestWidth = 0;
        for (uint32_t p = start + 1; p < b; ++p) {
            const uint8_t k = d_.breakAt[p];
            if (k != kIfcEmergencyBreak) continue;
            const IfcItem& item = d_.items[size_t(d_.itemAt[p - 1])];
            if (emergencyOnly && !item.breakAnywhere) continue;
            const float pw = rangeWidth(start, p) - hangWidth(start, p);
            if (pw > available + kIfcFitEpsilon && best) break;
            best = p;
            bestWidth = pw;
            if (pw > available + kIfcFitEpsilon) break;
        }
        if (best) {
            width = bestWidth;
            return best;
        }
        width = w;
        return b;
    }
    width = rangeWidth(start, n) - hangWidth(start, n);
    return n;
}

float IfcLines::measure(float available) {
    const uint32_t n = uint32_t(d_.content.size());
    const float indent = ifcResolve(container_.style->inherited.textIndent, 0);
    float widest = 0, floatSum = 0, floatMax = 0;
    for (const IfcItem& item : d_.items) {
        if (item.kind != IfcItemKind::Float) continue;
        floatSum += item.width;
        floatMax = std::max(floatMax, item.width);
    }
    uint32_t start = skipLeadingSpaces(0);
    bool first = true;
    const bool minContent = mode_ == IfcMode::MinContent;
    while (start < n) {
        float width = 0;
        const float avail = first ? available - indent : available;
        const uint32_t end = findLineEnd(start, std::max(0.0f, avail), minContent, width);
        widest = std::max(widest, width + (first ? indent : 0));
        first = false;
        start = skipLeadingSpaces(std::max(end, start + 1));
    }
    if (minContent) return std::max(widest, floatMax);
    return widest + floatSum;
}

void IfcLines::placeFloat(Box& box, float y) {
    if (floats_) {
        floats_->placeFloat(box, y);
        return;
    }
    box.offset = {container_.border.left + container_.padding.left + box.margin.left,
                  container_.border.top + container_.padding.top + y + box.margin.top};
}

// One inline box (or the root inline box, slot 0) on the line being built.
struct IfcLines::Slot {
    int item = -1;  // the Open item; -1 for the root
    int parentSlot = -1;
    const ComputedStyle* style = nullptr;
    FontMetrics metrics;
    float ascent = 0, descent = 0;  // with half-leading: what the box takes of the line
    float shift = 0;                // its baseline below the root's
    bool hasContent = false;
    size_t fragment = SIZE_MAX;  // its InlineBoxFragment on the line
};

// The ascent and descent an inline box of `style` takes on a line (CSS 2.1 section 10.8.1):
// its font's, with half the leading above and half below (the ascent side rounded down).
void ifcAddLeading(float lineHeight, float a, float d, float& ascent, float& descent) {
    const float leading = lineHeight - (a + d);
    ascent = a + std::floor(leading / 2);
    descent = lineHeight - ascent;
}

// The baseline shift of vertical-align (positive down) for a box whose parent inline box
// has the given style and metrics (CSS 2.1 section 10.8.1).
float ifcBaselineShift(const ComputedStyle& own,
                       float ownAscent,
                       float ownDescent,
                       const ComputedStyle& parent,
                       const FontMetrics& parentMetrics) {
    const style::Length& va = own.verticalAlign;
    if (va.type != style::Length::Type::Keyword) {
        const float lineHeight = usedLineHeight(own);
        return -ifcLayoutUnit(va.resolve(lineHeight));
    }
    const float size = parent.inherited.fontSize;
    switch (va.keyword) {
        case Keyword::Sub:
            return ifcLayoutUnit(size / 5 + 1);
        case Keyword::Super:
            return -ifcLayoutUnit(size / 3 + 1);
        case Keyword::TextTop:
            return -parentMetrics.ascent + ownAscent;
        case Keyword::TextBottom:
            return parentMetrics.descent - ownDescent;
        case Keyword::Middle:
            return ifcLayoutUnit(-parentMetrics.xHeight / 2 - (ownDescent - ownAscent) / 2);
        default:
            return 0;
    }
}

bool ifcIsTopOrBottom(const ComputedStyle& s) {
    return s.verticalAlign.isKeyword(Keyword::Top) || s.verticalAlign.isKeyword(Keyword::Bottom);
}

// The baseline of an atomic inline, from its margin-box top (CSS 2.1 section 10.8.1: an
// inline-block's last line box, or its bottom margin edge when it has none or clips).
float ifcAtomicAscent(const Box& box) {
    const float marginHeight = box.margin.top + box.borderBoxHeight() + box.margin.bottom;
    // Replaced boxes sit on their bottom margin edge, except controls that show a line of text
    // (text fields, buttons, selects), whose layout gave them that text's baseline.
    if (box.type == BoxType::Replaced)
        return std::isnan(box.firstBaseline) ? marginHeight : box.margin.top + box.firstBaseline;
    const bool clips = box.style->overflowX != Keyword::Visible;
    const bool inlineBlock = box.style->display == Keyword::InlineBlock;
    const float baseline = inlineBlock ? box.lastBaseline : box.firstBaseline;
    if ((inlineBlock && clips) || std::isnan(baseline)) return marginHeight;
    return box.margin.top + baseline;
}

// The line being built: its box and fragments, the inline boxes on it (slot 0 the root inline
// box) and the out-of-flow boxes met on it, the pen's x, and whether it holds anything.
struct IfcLines::LineBuild {
    struct PendingOutOfFlow {
        Box* box;
        float x;
        bool blockLevel;
        bool afterContent;
    };
    // An atomic inline's place against the line's baseline.
    struct AtomicPlacement {
        size_t fragment;
        float ascent, height, shift;
        Keyword edge;  // Top, Bottom, or Baseline for the others
    };

    LineBox line;
    std::vector<Slot> slots;
    std::vector<int> fragmentSlot;  // per fragment: the slot of its inline box
    std::vector<int> slotOfItem;    // open stack entries -> slot
    std::vector<PendingOutOfFlow> outOfFlow;
    std::vector<AtomicPlacement> atomics;
    float x = 0;
    bool hasContent = false;

    int currentSlot() const { return slotOfItem.empty() ? 0 : slotOfItem.back(); }
};

void IfcLines::buildLine(uint32_t start,
                         uint32_t end,
                         bool forced,
                         bool first,
                         float lineLeft,
                         float lineRight,
                         bool lastLine) {
    const ComputedStyle& rootStyle = *container_.style;
    const uint32_t visibleEnd = trimmedEnd(start, end, true);

    LineBuild build;
    build.slots.push_back({-1, -1, &rootStyle, fontMetrics(rootStyle), 0, 0, 0, false, SIZE_MAX});
    build.x = first ? ifcResolve(rootStyle.inherited.textIndent, container_.contentWidth) : 0;

    placeItems(build, start, end, visibleEnd, lastLine);
    const float available = lineRight - lineLeft;
    ellipsize(build, available);
    const float offset = alignText(build, available, forced, lastLine);
    const LineExtent extent = alignVertically(build, start, visibleEnd);
    placeLine(build, extent, lineLeft, offset);
}

void IfcLines::openPiece(LineBuild& build, int item, bool isFirst) {
    const IfcItem& it = d_.items[size_t(item)];
    Box& box = *it.box;
    Slot s;
    s.item = item;
    s.parentSlot = build.currentSlot();
    s.style = it.style;
    s.metrics = fontMetrics(*it.style);
    InlineBoxFragment f;
    f.box = &box;
    f.first = isFirst;
    f.last = false;
    if (isFirst) {
        build.x += box.margin.left;
        if (box.margin.left != 0 || box.border.left != 0 || box.padding.left != 0)
            s.hasContent = true;
    }
    f.x = build.x;
    if (isFirst) build.x += box.border.left + box.padding.left;
    s.fragment = build.line.inlineBoxes.size();
    build.line.inlineBoxes.push_back(f);
    build.slots.push_back(s);
    build.slotOfItem.push_back(int(build.slots.size()) - 1);
}

void IfcLines::closePiece(LineBuild& build, bool isLast) {
    Slot& s = build.slots[size_t(build.slotOfItem.back())];
    Box& box = *d_.items[size_t(s.item)].box;
    InlineBoxFragment& f = build.line.inlineBoxes[s.fragment];
    if (isLast) {
        build.x += box.padding.right + box.border.right;
        if (box.margin.right != 0 || box.border.right != 0 || box.padding.right != 0)
            s.hasContent = true;
    }
    f.width = build.x - f.x;
    f.last = isLast;
    if (isLast) build.x += box.margin.right;
    build.slotOfItem.pop_back();
}

void IfcLines::placeItems(LineBuild& build,
                          uint32_t start,
                          uint32_t end,
                          uint32_t visibleEnd,
                          bool lastLine) {
    LineBox& line = build.line;
    auto addFragment = [&](LineFragment&& f) {
        line.fragments.push_back(std::move(f));
        build.fragmentSlot.push_back(build.currentSlot());
        build.slots[size_t(build.currentSlot())].hasContent = true;
        build.hasContent = true;
    };

    // Inline boxes that go on from the line before.
    for (int item : openStack_)
        openPiece(build, item, false);

    bool rest = false;  // the rest of a text goes on the next line
    while (cursor_ < d_.items.size() && !rest) {
        const IfcItem& item = d_.items[cursor_];
        // What sits at the break position: boxes closing end this line, the rest opens the
        // next (the last line takes everything).
        const bool take =
            item.kind == IfcItemKind::Close ? item.start <= end : item.start < end || lastLine;
        if (!take) break;
        switch (item.kind) {
            case IfcItemKind::Open:
                openStack_.push_back(int(cursor_));
                openPiece(build, int(cursor_), true);
                break;
            case IfcItemKind::Close:
                if (!openStack_.empty()) openStack_.pop_back();
                if (!build.slotOfItem.empty()) closePiece(build, true);
                break;
            case IfcItemKind::OutOfFlow: {
                const Keyword display = item.box->style->originalDisplay;
                const bool blockLevel =
                    !(display == Keyword::Inline || display == Keyword::InlineBlock ||
                      display == Keyword::InlineFlex || display == Keyword::InlineTable ||
                      display == Keyword::InlineGrid);
                build.outOfFlow.push_back({item.box, build.x, blockLevel, build.hasContent});
                break;
            }
            case IfcItemKind::Float:
                break;  // placed by the caller
            case IfcItemKind::Text: {
                const uint32_t a = std::max(item.start, start);
                const uint32_t e = std::min(item.end, visibleEnd);
                if (e > a) {
                    LineFragment f;
                    f.box = item.box;
                    f.text.assign(d_.content, a, e - a);
                    // A forced line end inside preserved text is not drawn.
                    while (!f.text.empty() && f.text.back() == '\n')
                        f.text.pop_back();
                    if (!f.text.empty()) {
                        f.shaped =
                            d_.runs[cursor_]->piece(a - item.start, a + f.text.size() - item.start);
                        f.x = build.x;
                        f.width = f.shaped->width();
                        f.start = d_.source[a];
                        const uint32_t sourceEnd = e < item.end ? d_.source[e] : item.sourceEnd;
                        f.length = sourceEnd > f.start ? sourceEnd - f.start : 0;
                        build.x += f.width;
                        addFragment(std::move(f));
                    }
                }
                rest = item.end > end;
                break;
            }
            case IfcItemKind::Atomic: {
                Box& box = *item.box;
                LineFragment f;
                f.box = &box;
                f.x = build.x + box.margin.left;
                f.width = box.borderBoxWidth();
                f.height = box.borderBoxHeight();
                build.x += item.width;
                addFragment(std::move(f));
                break;
            }
            case IfcItemKind::ForcedBreak: {
                LineFragment f;
                f.box = item.box;
                f.x = build.x;
                addFragment(std::move(f));
                break;
            }
        }
        if (!rest) ++cursor_;
    }
    // Inline boxes still open end on this line without their end edges.
    while (!build.slotOfItem.empty())
        closePiece(build, false);
    for (const Slot& s : build.slots) {
        if (s.hasContent) build.hasContent = true;
    }
}

// text-overflow: ellipsis (CSS Overflow 3 section 3.3) on a line that overflows a box that
// clips.
void IfcLines::ellipsize(LineBuild& build, float available) {
    const ComputedStyle& rootStyle = *container_.style;
    if (rootStyle.textOverflow != Keyword::Ellipsis || rootStyle.overflowX == Keyword::Visible ||
        !(build.x > available + kIfcFitEpsilon))
        return;
    LineBox& line = build.line;
    auto ellipsis = shapeText("\u2026", rootStyle);
    const float limit = available - ellipsis->width();
    for (size_t i = 0; i < line.fragments.size(); ++i) {
        LineFragment& f = line.fragments[i];
        if (f.x + f.width <= limit + kIfcFitEpsilon) continue;
        float cutX = f.x;
        if (f.shaped && !f.text.empty()) {
            std::vector<float> adv;
            measureCharacters(f.text, *f.box->style, adv);
            size_t keep = 0;
            float w = 0;
            for (size_t b = 0; b < f.text.size(); ++b) {
                if (adv[b] == 0 && (static_cast<unsigned char>(f.text[b]) & 0xC0) == 0x80) continue;
                if (f.x + w + adv[b] > limit + kIfcFitEpsilon) break;
                w += adv[b];
                keep = b + size_t(g_utf8_skip[static_cast<unsigned char>(f.text[b])]);
            }
            keep = std::min(keep, f.text.size());
            // Trailing spaces before the ellipsis go.
            while (keep > 0 && f.text[keep - 1] == ' ')
                --keep;
            f.text.resize(keep);
            f.text += "\u2026";
            f.shaped = shapeText(f.text, *f.box->style);
            f.width = f.shaped->width();
            i += 1;
        } else {
            // An atomic inline that does not fit is hidden; the ellipsis takes its place.
            LineFragment e;
            e.box = f.box;
            e.text = "\u2026";
            e.shaped = ellipsis;
            e.x = cutX;
            e.width = ellipsis->width();
            const int slot = build.fragmentSlot[i];
            line.fragments[i] = std::move(e);
            build.fragmentSlot[i] = slot;
            i += 1;
        }
        line.fragments.resize(i);
        build.fragmentSlot.resize(i);
        build.x = line.fragments.back().x + line.fragments.back().width;
        break;
    }
}

// text-align (CSS Text 3 section 7.1), text direction left to right, and text-align: justify
// (section 7.3) on a line that is neither the last nor ended by a forced break: the line's
// offset from its left edge; a justified line's text widened in place.
float IfcLines::alignText(LineBuild& build, float available, bool forced, bool lastLine) {
    LineBox& line = build.line;
    float free = available - build.x;
    float offset = 0;
    Keyword align = container_.style->inherited.textAlign;
    const bool justifyLine = align == Keyword::Justify && !forced && !lastLine;
    switch (align) {
        case Keyword::Right:
        case Keyword::End:
        case Keyword::WebkitRight:
            offset = std::max(0.0f, free);
            break;
        case Keyword::Center:
        case Keyword::WebkitCenter:
            offset = std::max(0.0f, ifcLayoutUnit(free / 2));
            break;
        default:
            break;
    }
    if (!justifyLine || !(free > kIfcFitEpsilon)) return offset;
    // Expansion opportunities: word separators and CJK characters, none after the line's last
    // character.
    size_t opportunities = 0;
    bool lastIsOpportunity = false;
    for (const LineFragment& f : line.fragments) {
        if (!f.shaped) {
            if (f.box && f.box->type != BoxType::LineBreak) lastIsOpportunity = false;
            continue;
        }
        for (const char* p = f.text.data(); p < f.text.data() + f.text.size();
             p = g_utf8_next_char(p)) {
            const gunichar c = g_utf8_get_char(p);
            lastIsOpportunity = c == ' ' || c == 0xA0 || isExpansionOpportunity(c);
            if (lastIsOpportunity) ++opportunities;
        }
    }
    if (lastIsOpportunity && opportunities > 0) --opportunities;
    if (opportunities == 0) return offset;
    const float expansion = free / float(opportunities);
    float shiftX = 0;
    size_t lastText = SIZE_MAX;
    for (size_t i = 0; i < line.fragments.size(); ++i) {
        if (line.fragments[i].shaped) lastText = i;
    }
    // Each widened fragment's old right edge and the widening up to it.
    std::vector<std::pair<float, float>> widened;
    for (size_t i = 0; i < line.fragments.size(); ++i) {
        LineFragment& f = line.fragments[i];
        const float oldRight = f.x + f.width;
        f.x += shiftX;
        if (!f.shaped) continue;
        const float before = f.width;
        f.shaped = shapeText(f.text, *f.box->style, expansion);
        f.width = f.shaped->width();
        if (i == lastText && lastIsOpportunity) f.width -= expansion;
        shiftX += f.width - before;
        widened.emplace_back(oldRight, shiftX);
    }
    // Inline boxes and positioned boxes move (and stretch) with what they hold.
    auto shiftAt = [&](float at) {
        auto it =
            std::upper_bound(widened.begin(), widened.end(), at + kIfcFitEpsilon,
                             [](float v, const std::pair<float, float>& w) { return v < w.first; });
        return it == widened.begin() ? 0.0f : std::prev(it)->second;
    };
    for (InlineBoxFragment& ib : line.inlineBoxes) {
        const float right = ib.x + ib.width;
        ib.x += shiftAt(ib.x);
        ib.width = right + shiftAt(right) - ib.x;
    }
    for (LineBuild::PendingOutOfFlow& o : build.outOfFlow)
        o.x += shiftAt(o.x);
    build.x += shiftX;
    return offset;
}

// Vertical alignment (CSS 2.1 section 10.8): each inline box's ascent and descent with
// half-leading around its baseline, shifted by vertical-align from its parent's; the atomic
// inlines placed against them; the line's height and baseline.
IfcLines::LineExtent IfcLines::alignVertically(LineBuild& build,
                                               uint32_t start,
                                               uint32_t visibleEnd) {
    std::vector<Slot>& slots = build.slots;
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        const float lh = usedLineHeight(*s.style);
        ifcAddLeading(lh, s.metrics.ascent, s.metrics.descent, s.ascent, s.descent);
        if (i > 0) {
            const Slot& parent = slots[size_t(s.parentSlot)];
            s.shift = parent.shift + (ifcIsTopOrBottom(*s.style)
                                          ? 0
                                          : ifcBaselineShift(*s.style, s.ascent, s.descent,
                                                             *parent.style, parent.metrics));
        }
    }
    // With line-height: normal, the fonts the text falls back to count too (CSS Inline 3
    // section 4.4), each with its own half-leading.
    {
        for (size_t si = 1; si < slots.size(); ++si)
            slotOfOpenItem_[size_t(slots[si].item)] = int(si);
        uint16_t lastId = 0;
        int lastItem = -1;
        for (size_t ci = start; ci < visibleEnd; ++ci) {
            const uint16_t id = d_.fontId[ci];
            const int itemIndex = d_.itemAt[ci];
            if (id == 0 || (id == lastId && itemIndex == lastItem)) continue;
            lastId = id;
            lastItem = itemIndex;
            const IfcItem& item = d_.items[size_t(itemIndex)];
            if (item.kind != IfcItemKind::Text) continue;
            if (item.style->inherited.lineHeight.type != style::LineHeight::Type::Normal) continue;
            const int slotIndex = item.parent >= 0 ? slotOfOpenItem_[size_t(item.parent)] : 0;
            Slot& s = slots[size_t(std::max(slotIndex, 0))];
            const FontMetrics m = usedFontMetrics(id);
            float a = 0, dsc = 0;
            ifcAddLeading(m.ascent + m.descent + m.lineGap, m.ascent, m.descent, a, dsc);
            s.ascent = std::max(s.ascent, a);
            s.descent = std::max(s.descent, dsc);
        }
        for (size_t si = 1; si < slots.size(); ++si)
            slotOfOpenItem_[size_t(slots[si].item)] = -1;
    }

    float top = 0, bottom = 0;
    bool any = false;
    auto extend = [&](float t, float b) {
        if (!any) {
            top = t;
            bottom = b;
            any = true;
            return;
        }
        top = std::min(top, t);
        bottom = std::max(bottom, b);
    };
    // On a line that holds something, every inline box counts, empty ones too, with its font and
    // line height (CSS 2.1 section 10.8: an empty inline box still has a line height); a line
    // that holds nothing takes no height.
    if (build.hasContent) {
        for (const Slot& s : slots)
            extend(s.shift - s.ascent, s.shift + s.descent);
    }
    const LineBox& line = build.line;
    float topBottomHeight = 0;
    for (size_t i = 0; i < line.fragments.size(); ++i) {
        const LineFragment& f = line.fragments[i];
        if (f.shaped || !f.box || f.box->type == BoxType::LineBreak || !f.text.empty()) continue;
        const Box& box = *f.box;
        const Slot& parent = slots[size_t(build.fragmentSlot[i])];
        const float height = box.margin.top + box.borderBoxHeight() + box.margin.bottom;
        const float ascent = ifcAtomicAscent(box);
        LineBuild::AtomicPlacement p{i, ascent, height, 0, Keyword::Baseline};
        if (box.style->verticalAlign.isKeyword(Keyword::Top)) {
            p.edge = Keyword::Top;
            topBottomHeight = std::max(topBottomHeight, height);
        } else if (box.style->verticalAlign.isKeyword(Keyword::Bottom)) {
            p.edge = Keyword::Bottom;
            topBottomHeight = std::max(topBottomHeight, height);
        } else {
            p.shift = parent.shift + ifcBaselineShift(*box.style, ascent, height - ascent,
                                                      *parent.style, parent.metrics);
            extend(p.shift - ascent, p.shift + height - ascent);
        }
        build.atomics.push_back(p);
    }
    if (!any) top = bottom = 0;
    if (topBottomHeight > bottom - top) {
        // Top-aligned boxes push the bottom down first (CSS 2.1 10.8: the tallest wins).
        bool hasTop = false;
        for (const LineBuild::AtomicPlacement& p : build.atomics) {
            if (p.edge == Keyword::Top && p.height > bottom - top) hasTop = true;
        }
        if (hasTop)
            bottom = top + topBottomHeight;
        else
            top = bottom - topBottomHeight;
    }
    return {build.hasContent ? bottom - top : 0, -top};
}

// The line and what is on it in the container's coordinates, the line `lineLeft` px into the
// content box and moved `offset` more by text alignment; the line kept when it holds anything.
void IfcLines::placeLine(LineBuild& build, const LineExtent& extent, float lineLeft, float offset) {
    const float contentX = container_.border.left + container_.padding.left;
    const float contentY = container_.border.top + container_.padding.top;
    LineBox& line = build.line;
    line.x = contentX + lineLeft + offset;
    line.y = contentY + y_;
    line.width = std::max(0.0f, build.x);
    line.height = extent.height;
    line.baseline = extent.baseline;
    const float lineTop = line.y;
    const float baselineY = lineTop + extent.baseline;

    for (size_t i = 0; i < line.fragments.size(); ++i) {
        LineFragment& f = line.fragments[i];
        f.x += contentX + lineLeft + offset;
        const Slot& s = build.slots[size_t(build.fragmentSlot[i])];
        if (f.shaped || (f.box && f.box->type == BoxType::LineBreak) || !f.text.empty()) {
            const FontMetrics m = fontMetrics(*f.box->style);
            f.y = baselineY + s.shift - m.ascent;
            f.height = m.ascent + m.descent;
            f.baseline = m.ascent;
        }
    }
    for (const LineBuild::AtomicPlacement& p : build.atomics) {
        LineFragment& f = line.fragments[p.fragment];
        Box& box = *f.box;
        float marginTop;
        if (p.edge == Keyword::Top)
            marginTop = lineTop;
        else if (p.edge == Keyword::Bottom)
            marginTop = lineTop + extent.height - p.height;
        else
            marginTop = baselineY + p.shift - p.ascent;
        f.y = marginTop + box.margin.top;
        f.baseline = p.ascent - box.margin.top;
        box.offset = {f.x, f.y};  // made relative to the parent box below
    }
    for (size_t i = 1; i < build.slots.size(); ++i) {
        const Slot& s = build.slots[i];
        InlineBoxFragment& f = line.inlineBoxes[s.fragment];
        const Box& box = *d_.items[size_t(s.item)].box;
        f.x += contentX + lineLeft + offset;
        f.y = baselineY + s.shift - s.metrics.ascent - box.padding.top - box.border.top;
        f.height =
            s.metrics.ascent + s.metrics.descent + box.padding.vertical() + box.border.vertical();
        if (!itemPlaced_[size_t(s.item)]) {
            itemPlaced_[size_t(s.item)] = true;
            itemPosition_[size_t(s.item)] = {f.x, f.y};
        }
    }
    for (const LineBuild::PendingOutOfFlow& o : build.outOfFlow) {
        if (o.blockLevel && o.afterContent)
            o.box->offset = {contentX + lineLeft, lineTop + extent.height};
        else
            o.box->offset = {contentX + lineLeft + offset + o.x, lineTop};
    }
    if (build.hasContent) {
        container_.lines.push_back(std::move(line));
        y_ += extent.height;
    }
}

float IfcLines::layout() {
    const uint32_t n = uint32_t(d_.content.size());
    itemPosition_.assign(d_.items.size(), {});
    itemPlaced_.assign(d_.items.size(), false);
    slotOfOpenItem_.assign(d_.items.size(), -1);
    // Floats are placed before the inline boxes around them have their offsets: until then
    // those offsets are 0, so that a float's offset comes out relative to the container.
    for (const IfcItem& item : d_.items) {
        if (item.kind == IfcItemKind::Open) item.box->offset = {};
    }
    const float width = container_.contentWidth;
    const float strut = usedLineHeight(*container_.style);
    const float indent = ifcResolve(container_.style->inherited.textIndent, width);

    uint32_t start = skipLeadingSpaces(0);
    bool first = true;
    // Every item is placed: run once even for content that is only boxes and spaces.
    bool done = false;
    while (!done) {
        // Floats met before this line's content go beside it.
        while (cursor_ < d_.items.size() && d_.items[cursor_].kind == IfcItemKind::Float &&
               d_.items[cursor_].start <= start) {
            placeFloat(*d_.items[cursor_].box, y_);
            ++cursor_;
        }
        float left = 0, right = width;
        if (floats_) std::tie(left, right) = floats_->freeSpan(y_, strut);
        float lineWidth = 0;
        float avail = right - left - (first ? indent : 0);
        uint32_t end = start < n ? findLineEnd(start, std::max(0.0f, avail), false, lineWidth) : n;
        if (floats_ && start < n && lineWidth > avail + kIfcFitEpsilon && right - left < width) {
            // Too narrow beside the floats: go down to where the line fits.
            float firstWidth = 0;
            findLineEnd(start, 0, false, firstWidth);
            const float fitY = floats_->nextFit(y_, strut, firstWidth + (first ? indent : 0));
            if (fitY > y_) {
                y_ = fitY;
                std::tie(left, right) = floats_->freeSpan(y_, strut);
                avail = right - left - (first ? indent : 0);
                end = findLineEnd(start, std::max(0.0f, avail), false, lineWidth);
            }
        }
        if (end <= start && start < n) end = start + 1;
        const bool forced = end > 0 && end <= n && d_.content[end - 1] == '\n' &&
                            d_.items[size_t(d_.itemAt[end - 1])].kind != IfcItemKind::Atomic;
        const uint32_t next = skipLeadingSpaces(end);
        const bool lastLine = next >= n;

        // Floats inside the line: beside it when they fit in what it leaves, else below it.
        float remaining = avail - lineWidth;
        std::vector<int> below;
        // The last line takes every item left (buildLine's rule): its floats too.
        for (size_t i = cursor_; i < d_.items.size() && (d_.items[i].start < end || lastLine);
             ++i) {
            const IfcItem& item = d_.items[i];
            if (item.kind != IfcItemKind::Float) continue;
            if (item.width <= remaining + kIfcFitEpsilon) {
                placeFloat(*item.box, y_);
                remaining -= item.width;
                if (floats_) std::tie(left, right) = floats_->freeSpan(y_, strut);
            } else {
                below.push_back(int(i));
            }
        }
        buildLine(start, lastLine ? n : end, forced, first, left, right, lastLine);
        for (int i : below)
            placeFloat(*d_.items[size_t(i)].box, y_);
        if (forced && floats_) {
            // A <br> with clear: the next line goes below the floats it clears (CSS 2.1 9.5.2).
            const IfcItem& breakItem = d_.items[size_t(d_.itemAt[end - 1])];
            if (breakItem.kind == IfcItemKind::ForcedBreak && breakItem.box &&
                breakItem.box->style->clear != Keyword::None)
                y_ = std::max(y_, floats_->clearance(breakItem.box->style->clear));
        }
        first = false;
        start = next;
        done = lastLine || start >= n;
    }
    // Whatever sits after the last line (boxes closing, floats, positioned boxes).
    const float contentX = container_.border.left + container_.padding.left;
    const float contentY = container_.border.top + container_.padding.top;
    for (; cursor_ < d_.items.size(); ++cursor_) {
        const IfcItem& item = d_.items[cursor_];
        if (item.kind == IfcItemKind::Float) placeFloat(*item.box, y_);
        if (item.kind == IfcItemKind::OutOfFlow) item.box->offset = {contentX, contentY + y_};
        if (item.kind == IfcItemKind::Open && !itemPlaced_[cursor_]) {
            itemPlaced_[cursor_] = true;
            itemPosition_[cursor_] = {contentX, contentY + y_};
        }
    }

    // Offsets relative to the parent box: inline boxes at their first fragment, the boxes
    // inside them relative to that.
    auto parentPosition = [&](int parent) -> Point {
        return parent >= 0 ? itemPosition_[size_t(parent)] : Point{};
    };
    for (size_t i = 0; i < d_.items.size(); ++i) {
        IfcItem& item = d_.items[i];
        switch (item.kind) {
            case IfcItemKind::Open: {
                Box& box = *item.box;
                const Point p = itemPosition_[i];
                const Point pp = parentPosition(item.parent);
                box.offset = {p.x - pp.x, p.y - pp.y};
                const FontMetrics m = fontMetrics(*box.style);
                box.contentHeight = m.ascent + m.descent;
                box.contentWidth = 0;
                box.firstBaseline = box.lastBaseline = box.border.top + box.padding.top + m.ascent;
                break;
            }
            case IfcItemKind::Atomic:
            case IfcItemKind::Float:
            case IfcItemKind::OutOfFlow: {
                const Point pp = parentPosition(item.parent);
                item.box->offset.x -= pp.x;
                item.box->offset.y -= pp.y;
                break;
            }
            default:
                break;
        }
    }
    // An inline box's content width: the sum of its pieces' (each line's piece), as wide as
    // its text would be on one line.
    for (const LineBox& line : container_.lines) {
        for (const InlineBoxFragment& f : line.inlineBoxes) {
            Box& box = *f.box;
            float w = f.width;
            if (f.first) w -= box.border.left + box.padding.left;
            if (f.last) w -= box.border.right + box.padding.right;
            box.contentWidth += std::max(0.0f, w);
        }
    }

    if (!container_.lines.empty()) {
        const LineBox& firstLine = container_.lines.front();
        const LineBox& lastLineBox = container_.lines.back();
        container_.firstBaseline = firstLine.y + firstLine.baseline;
        container_.lastBaseline = lastLineBox.y + lastLineBox.baseline;
    }
    return y_;
}

}  // namespace

float layoutInlineContent(Box& container, FloatSpace* floats, LayoutContext& context) {
    container.lines.clear();
    container.firstBaseline = container.lastBaseline = NAN;
    IfcDataLease lease;
    IfcData& d = *lease;
    IfcCollector(d, container, IfcMode::Layout, context).collect();
    ifcMeasure(d, container);
    return IfcLines(d, container, IfcMode::Layout, floats).layout();
}

float inlineContentIntrinsicWidth(Box& container, IntrinsicSize which, LayoutContext& context) {
    const IfcMode mode =
        which == IntrinsicSize::MinContent ? IfcMode::MinContent : IfcMode::MaxContent;
    IfcDataLease lease;
    IfcData& d = *lease;
    IfcCollector(d, container, mode, context).collect();
    ifcMeasure(d, container);
    return IfcLines(d, container, mode, nullptr)
        .measure(mode == IfcMode::MinContent ? 0.0f : std::numeric_limits<float>::infinity());
}

}  // namespace platform::web::layout
