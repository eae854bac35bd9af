// Along the line: text-overflow: ellipsis, text-align and text-align: justify.
#include <algorithm>

#include "platform/web/layout/LineBuilder.h"

namespace platform::web::layout::ifc {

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
        build.fragmentLevel.resize(i);
        build.x = line.fragments.back().x + line.fragments.back().width;
        break;
    }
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

}  // namespace platform::web::layout::ifc
