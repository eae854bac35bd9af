#pragma once
// The inline content of one inline formatting context as the line breaker reads it: its items
// (text, inline box edges, atomic inlines, breaks, floats, positioned boxes) in document order,
// the processed text they own, and what is measured of it (advances, break opportunities).
// Internal to the inline formatting context's files.

#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/layout/FormattingContext.h"
#include "platform/web/layout/TextShaping.h"

namespace platform::web::layout::ifc {

using style::ComputedStyle;
using style::Keyword;

// Widths are compared with this much slack, as layout units of 1/64 px would round them.
constexpr float kIfcFitEpsilon = 1.0f / 128;

// Snaps as a browser's layout unit (1/64 px) keeps a length: truncated.
inline float ifcLayoutUnit(float v) {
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

// In IfcData::level: the character is in a bidi-override, each one placed on its own.
constexpr uint8_t kIfcOverridden = 0x80;
constexpr uint8_t kIfcLevelMask = 0x7F;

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
    // Per byte: its bidirectional embedding level, with kIfcOverridden when an override orders
    // its characters. Empty when nothing on the lines needs reordering (all at level 0).
    std::vector<uint8_t> level;
    // The paragraph's base direction: the container's, or with unicode-bidi: plaintext its
    // first strong character's.
    bool rtl = false;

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
        level.clear();
        rtl = false;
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

inline float ifcResolve(const style::Length& length, float basis) {
    if (length.isAuto() || length.type == style::Length::Type::Keyword) return 0;
    const float v = length.resolve(basis);
    return std::isfinite(v) ? std::clamp(v, -style::kMaxLengthPx, style::kMaxLengthPx) : 0;
}

// Gathers the container's inline content into `data`: white space processed across the whole
// context, text transformed, atomic inlines measured (laid out in Layout mode).
void ifcCollect(IfcData& data, Box& container, IfcMode mode, LayoutContext& context);

// Measures the collected content: advances of every character (each text item shaped once),
// the prefix widths with inline box edges, and the break opportunities (pango's line breaking,
// UAX 14, in the container's language, with white-space and word-break applied).
void ifcMeasure(IfcData& d, const Box& container);

// The embedding levels of the collected content (UAX 9, paragraph by paragraph as fribidi
// resolves them) from the container's direction, the text's own and the inline boxes'
// unicode-bidi (as the explicit embeddings, overrides and isolates they stand for), into
// data.level; left empty for a left-to-right context with no right-to-left text.
void ifcResolveLevels(IfcData& d, const Box& container);

}  // namespace platform::web::layout::ifc
