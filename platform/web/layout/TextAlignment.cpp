// Along the line: text-overflow: ellipsis, text-align and text-align: justify.
#include <algorithm>

#include "platform/web/layout/LineBuilder.h"

namespace platform::web::layout::ifc {

namespace {

bool wantsEllipsis(const ComputedStyle& style, float width, float available) {
    return style.textOverflow == Keyword::Ellipsis && style.overflowX != Keyword::Visible &&
           width > available + kIfcFitEpsilon;
}

}  // namespace

// text-overflow: ellipsis (CSS Overflow 3 section 3.3) on a line that overflows a box that
// clips.
void IfcLines::ellipsize(LineBuild& build, float available) {
    const ComputedStyle& rootStyle = *container_.style;
    if (d_.rtl || !wantsEllipsis(rootStyle, build.x, available)) return;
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
        build.fragmentLevel.resize(i);
        build.x = line.fragments.back().x + line.fragments.back().width;
        break;
    }
}

void IfcLines::ellipsizeRightToLeft(LineBuild& build, float available) {
    const ComputedStyle& rootStyle = *container_.style;
    if (!d_.rtl || !wantsEllipsis(rootStyle, build.x, available)) return;
    LineBox& line = build.line;
    auto ellipsis = shapeText("\u2026", rootStyle);
    // The line starts at its right and overflows at its left: what lies left of `cut` goes,
    // and the ellipsis stands just left of what stays.
    const float cut = build.x - available + ellipsis->width();
    size_t first = line.fragments.size();  // the first fragment that stays
    while (first > 0 && line.fragments[first - 1].x >= cut - kIfcFitEpsilon)
        --first;
    if (first == 0) return;
    float ellipsisRight = cut;
    LineFragment& crossing = line.fragments[first - 1];
    Box* owner = crossing.box;
    const int ownerSlot = build.fragmentSlot[first - 1];
    if (crossing.shaped && !crossing.text.empty() && crossing.x + crossing.width > cut) {
        // The characters right of the cut: a right-to-left piece's first ones, a left-to-right
        // piece's last ones; the spaces beside the ellipsis go.
        const bool rtlPiece = build.fragmentLevel[first - 1] & 1;
        const std::string& text = crossing.text;
        std::vector<float> adv;
        measureCharacters(text, *crossing.box->style, adv);
        const float room = crossing.x + crossing.width - cut + kIfcFitEpsilon;
        std::vector<size_t> starts;  // character starts in logical order
        for (size_t b = 0; b < text.size(); b += size_t(g_utf8_skip[uint8_t(text[b])]))
            starts.push_back(b);
        size_t from = 0, to = text.size();
        float w = 0;
        if (rtlPiece) {
            size_t k = 0;
            for (; k < starts.size() && w + adv[starts[k]] <= room; ++k)
                w += adv[starts[k]];
            to = k < starts.size() ? starts[k] : text.size();
            while (to > 0 && text[to - 1] == ' ')
                --to;
        } else {
            size_t k = starts.size();
            for (; k > 0 && w + adv[starts[k - 1]] <= room; --k)
                w += adv[starts[k - 1]];
            from = k < starts.size() ? starts[k] : text.size();
            while (from < to && text[from] == ' ')
                ++from;
        }
        if (from < to) {
            using RunOrder = ShapedRun::RunOrder;
            const float right = crossing.x + crossing.width;
            crossing.text = text.substr(from, to - from);
            crossing.shaped = shapeText(crossing.text, *crossing.box->style, 0,
                                        rtlPiece ? RunOrder::RightToLeft : RunOrder::LeftToRight);
            crossing.width = crossing.shaped->width();
            crossing.x = right - crossing.width;
            ellipsisRight = crossing.x;
            --first;
        }
    }
    LineFragment e;
    e.box = owner;
    e.text = "\u2026";
    e.shaped = ellipsis;
    e.width = ellipsis->width();
    e.x = ellipsisRight - e.width;
    const auto hidden = long(first);
    line.fragments.erase(line.fragments.begin(), line.fragments.begin() + hidden);
    build.fragmentSlot.erase(build.fragmentSlot.begin(), build.fragmentSlot.begin() + hidden);
    build.fragmentLevel.erase(build.fragmentLevel.begin(), build.fragmentLevel.begin() + hidden);
    line.fragments.insert(line.fragments.begin(), std::move(e));
    // The line's logical end lies at its left: it went, but for the ellipsis.
    build.logicalLast = build.logicalLast >= first && build.logicalLast != SIZE_MAX
                            ? build.logicalLast - first + 1
                            : 0;
    build.fragmentSlot.insert(build.fragmentSlot.begin(), ownerSlot);
    build.fragmentLevel.insert(build.fragmentLevel.begin(), uint8_t(1));
}

// text-align (CSS Text 3 section 7.1), start and end by the container's direction, and
// text-align: justify (section 7.3) on a line that is neither the last nor ended by a forced
// break: the line's offset from its left edge; a justified line's text widened in place (the
// pieces are in visual order by then).
float IfcLines::alignText(LineBuild& build, float available, bool forced, bool lastLine) {
    LineBox& line = build.line;
    float free = available - build.x;
    float offset = 0;
    Keyword align = container_.style->inherited.textAlign;
    const bool justifyLine = align == Keyword::Justify && !forced && !lastLine;
    const bool rtl = d_.rtl;
    // A line that is not justified, or cannot be, starts at its start.
    const bool justified = justifyLine && free > kIfcFitEpsilon;
    if (rtl && (align == Keyword::Start || align == Keyword::MatchParent ||
                (align == Keyword::Justify && !justified))) {
        align = Keyword::Right;
    } else if (rtl && align == Keyword::End) {
        align = Keyword::Left;
    }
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
    // A line too long for its box starts at its start and overflows at its end.
    if (free < 0) offset = rtl ? free : 0;
    if (!justifyLine || !(free > kIfcFitEpsilon)) return offset;
    // Expansion opportunities: word separators and CJK characters, none after the line's last
    // character.
    if (line.fragments.empty()) return offset;
    auto isOpportunity = [](gunichar c) {
        return c == ' ' || c == 0xA0 || isExpansionOpportunity(c);
    };
    size_t opportunities = 0;
    for (const LineFragment& f : line.fragments) {
        if (!f.shaped) continue;
        for (const char* p = f.text.data(); p < f.text.data() + f.text.size();
             p = g_utf8_next_char(p))
            opportunities += isOpportunity(g_utf8_get_char(p));
    }
    // The line's last character in logical order: on a reordered line, not always at its right.
    size_t lastText = std::min(build.logicalLast, line.fragments.size() - 1);
    const LineFragment& last = line.fragments[lastText];
    const bool lastIsOpportunity = last.shaped && !last.text.empty() &&
                                   isOpportunity(g_utf8_get_char(g_utf8_find_prev_char(
                                       last.text.data(), last.text.data() + last.text.size())));
    if (lastIsOpportunity && opportunities > 0) --opportunities;
    if (opportunities == 0) return offset;
    const float expansion = free / float(opportunities);
    float shiftX = 0;
    // Each widened fragment's old right edge and the widening up to it.
    std::vector<std::pair<float, float>> widened;
    for (size_t i = 0; i < line.fragments.size(); ++i) {
        LineFragment& f = line.fragments[i];
        const float oldRight = f.x + f.width;
        f.x += shiftX;
        if (!f.shaped) continue;
        const float before = f.width;
        // One level's piece keeps its level's direction (a space at its end stays on its side).
        using RunOrder = ShapedRun::RunOrder;
        const RunOrder order = d_.level.empty()             ? RunOrder::AsShaped
                               : build.fragmentLevel[i] & 1 ? RunOrder::RightToLeft
                                                            : RunOrder::LeftToRight;
        f.shaped = shapeText(f.text, *f.box->style, expansion, order);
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

}  // namespace platform::web::layout::ifc
