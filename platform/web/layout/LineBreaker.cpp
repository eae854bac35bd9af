// Line breaking: where a line that starts at a position ends for the width it has (the last
// break opportunity that fits, else a break inside the word where overflow-wrap allows), what
// white space hangs or goes at its end, and the widest line (min-content, max-content).
#include <cmath>

#include "platform/web/layout/LineBuilder.h"

namespace platform::web::layout::ifc {

namespace {

bool ifcIsSpaceAt(const IfcData& d, size_t i) {
    return d.content[i] == ' ';
}

}  // namespace

// Stops at the first preserved space, which stays on the line. The result can be the content's
// size, when only collapsible spaces were left.
uint32_t IfcLines::skipLeadingSpaces(uint32_t start) const {
    const uint32_t n = uint32_t(d_.content.size());
    while (start < n && ifcIsSpaceAt(d_, start) && d_.items[size_t(d_.itemAt[start])].collapsible)
        ++start;
    return start;
}

// Walks back from `end`, never past `start`. buildLine keeps preserved spaces for drawing, while
// hangWidth drops those that may wrap: for "ab" and two pre-wrap spaces from 0, the answers are 4
// and 2. Preserved spaces that do not wrap stay either way, so they count towards the width.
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

// Expects `start` before the content's end, and then answers a position after it, with `width`
// excluding what hangs there. With soft breaks at 4 and 8, widths 30 and 62 and 50 available, it
// answers 4 and 30.
uint32_t IfcLines::findLineEnd(uint32_t start,
                               float available,
                               bool emergencyOnly,
                               float& width) const {
    const uint32_t n = uint32_t(d_.content.size());
    // 0 can mean "none yet", as every candidate is at least start + 1.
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
            // For min-content only overflow-wrap: anywhere makes a word narrower; break-word does
            // not.
            if (emergencyOnly && !item.breakAnywhere) continue;
            const float pw = rangeWidth(start, p) - hangWidth(start, p);
            // The first emergency break is taken even when too wide, so the line always advances.
            // At 10 px a character, 25 px takes two characters and 5 px still takes one.
            if (pw > available + kIfcFitEpsilon && best) break;
            best = p;
            bestWidth = pw;
            if (pw > available + kIfcFitEpsilon) break;
        }
        if (best) {
            width = bestWidth;
            return best;
        }
        // No break inside is allowed, so the piece overflows whole.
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
        // The indent was taken off the room above, so it is added back to the first line's width.
        widest = std::max(widest, width + (first ? indent : 0));
        first = false;
        start = skipLeadingSpaces(std::max(end, start + 1));
    }
    // Min-content lets each float stand alone; max-content sets them all beside the widest line.
    // Floats of 40 and 60 with a 50 px line give 60 and 150.
    if (minContent) return std::max(widest, floatMax);
    return widest + floatSum;
}

}  // namespace platform::web::layout::ifc
