/*
 * Computes the used size and place of boxes in a layout tree, following the CSS sizing and
 * positioning rules. layoutBox resolves a box's edges and width, hands the contents to the flex,
 * grid, table or block code, then settles the height and baselines; replaced boxes take a separate
 * path through fcReplacedSize. The intrinsic width functions answer how narrow or wide contents
 * can be and feed shrink-to-fit widths. Results are cached in the LayoutContext and in each box's
 * lastLayout, so equal inputs skip work. Once sizes stand, positionOutOfFlowBoxes places absolute
 * boxes, markers and relative shifts, and relayoutSubtree repeats both steps for one part of the
 * tree.
 */
#include "platform/web/layout/FormattingContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/layout/BlockFormattingContext.h"
#include "platform/web/layout/FlexFormattingContext.h"
#include "platform/web/layout/GridFormattingContext.h"
#include "platform/web/layout/InlineFormattingContext.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/TableFormattingContext.h"
#include "platform/web/layout/TextShaping.h"
#include "platform/web/style/UserAgentStyleSheet.h"

namespace platform::web::layout {

using style::Keyword;
using style::kMaxLengthPx;
using style::Length;

namespace {

// The old -webkit-box values count as flex, so they are sized and laid out by the same flex
// functions.
bool fcIsFlexDisplay(Keyword d) {
    return d == Keyword::Flex || d == Keyword::InlineFlex || d == Keyword::WebkitBox ||
           d == Keyword::WebkitInlineBox;
}

bool fcIsGridDisplay(Keyword d) {
    return d == Keyword::Grid || d == Keyword::InlineGrid;
}

bool fcIsTableDisplay(Keyword d) {
    return d == Keyword::Table || d == Keyword::InlineTable;
}

// True for the keywords fcKeywordWidth can turn into a width. Other keywords, auto among them,
// give false, and callers then use the automatic width.
bool fcIsIntrinsicKeyword(const Length& l) {
    if (l.type != Length::Type::Keyword) return false;
    switch (l.keyword) {
        case Keyword::MinContent:
        case Keyword::MaxContent:
        case Keyword::FitContent:
        case Keyword::WebkitMinContent:
        case Keyword::WebkitMaxContent:
        case Keyword::WebkitFitContent:
        case Keyword::WebkitFillAvailable:
            return true;
        default:
            return false;
    }
}

// A length that resolves without a percentage basis (percentages of an unknown basis: none).
std::optional<float> fcFixedLength(const Length& l) {
    if (l.type == Length::Type::Fixed) return clampLayoutPx(l.value);
    // A calc() with no expression behind it and no percentage part is a plain pixel value, so it
    // needs no basis either.
    if (l.type == Length::Type::Calc && !l.calc && l.percent == 0) return clampLayoutPx(l.value);
    return std::nullopt;
}

// A length against a basis; nullopt for keywords and percentages of an indefinite basis.
std::optional<float> fcResolveLength(const Length& l, std::optional<float> basis) {
    // Keywords go first, whatever the basis: they carry no number to resolve, and nullopt lets the
    // caller treat them as automatic or handle them itself.
    if (l.type == Length::Type::Keyword) return std::nullopt;
    if (l.type == Length::Type::Fixed) return clampLayoutPx(l.value);
    // Without a basis only lengths free of percentages survive: 20px still gives 20, while 50%
    // gives nullopt and so behaves as if it were not set.
    if (!basis) return fcFixedLength(l);
    return clampLayoutPx(l.resolve(*basis));
}

float fcBorderWidth(const style::BorderSide& side) {
    // With a style of none or hidden the border takes no room, even when the style sheet gives it
    // a width.
    if (side.style == Keyword::None || side.style == Keyword::Hidden) return 0;
    return std::clamp(side.width, 0.f, kMaxLengthPx);
}

// The edges an intrinsic size counts (percentages of the unknown width as 0).
struct FcFixedEdges {
    float marginH = 0, bpH = 0;
};

// Reads the style, not box.margin or box.padding, because intrinsic sizes are asked for before
// resolveEdges has run on the box. Negative margins stay in the sum (-10 and 4 give -6), but each
// padding is floored at 0.
FcFixedEdges fcFixedEdges(const Box& box) {
    const auto& s = *box.style;
    FcFixedEdges e;
    e.marginH = fcFixedLength(s.margin[1]).value_or(0) + fcFixedLength(s.margin[3]).value_or(0);
    e.bpH = std::max(0.f, fcFixedLength(s.padding[1]).value_or(0)) +
            std::max(0.f, fcFixedLength(s.padding[3]).value_or(0));
    // Text and line breaks carry no border of their own; resolveEdges applies the same rule, so
    // the intrinsic and the used sizes agree.
    if (box.type != BoxType::Text && box.type != BoxType::LineBreak)
        e.bpH += fcBorderWidth(s.border[1]) + fcBorderWidth(s.border[3]);
    return e;
}

bool fcEqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char may hold for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The natural size of a replaced box and its ratio (width / height; 0: none).
struct FcNatural {
    std::optional<float> width, height;
    float ratio = 0;
};

float fcTextWidth(std::string_view text, const style::ComputedStyle& style) {
    if (text.empty()) return 0;
    auto shaped = shapeText(text, style);
    // Text that cannot be shaped counts as 0 wide, so callers that need a real width must test for
    // that, as the textarea branch does.
    return shaped ? shaped->width() : 0;
}

// Form controls as a browser's default sheet and widgets size them (kFormControlSizes).
FcNatural fcControlSize(const Box& box) {
    const style::FormControlSizes& sizes = style::kFormControlSizes;
    FcNatural n;
    const dom::Node* node = box.node;
    const auto& style = *box.style;
    float fontSize = style.inherited.fontSize;
    float line = usedLineHeight(style);
    std::string name = node ? node->localName() : std::string();
    // Reads a positive count from an attribute. A missing, zero, negative or non-numeric value
    // gives the fallback, as atoi returns 0 for text without digits, and large values are cut to
    // maxValue: cols="250000" counts as 100000.
    auto attrNumber = [&](std::string_view attr, int fallback, int maxValue) {
        const std::string* v = node ? node->attribute(attr) : nullptr;
        if (!v) return fallback;
        int n = std::atoi(v->c_str());
        return n > 0 ? std::min(n, maxValue) : fallback;
    };
    if (name == "textarea") {
        int cols = attrNumber("cols", sizes.textareaColumns, 100000);
        int rows = attrNumber("rows", sizes.textareaRows, 100000);
        float ch = fcTextWidth("0", style);
        // When the digit cannot be measured, 0.6 of the font size stands in for it, so the
        // textarea keeps a usable width.
        if (ch <= 0) ch = fontSize * 0.6f;
        n.width = std::ceil(cols * ch + sizes.textareaScrollBarWidth);
        n.height = rows * line;
        return n;
    }
    if (name == "select") {
        float widest = 0;
        int count = 0;
        // The limit counts every sibling visited, whitespace text and other elements included,
        // because the increment also runs on continue. It bounds the shaping work for very long
        // lists.
        for (const dom::Node* o = node ? node->firstChild() : nullptr; o && count < 1000;
             o = o->nextSibling(), ++count) {
            if (!o->isElement() || o->localName() != "option") continue;
            std::string label;
            // The label is joined from the option's direct text children before it is shaped, so
            // text split over several nodes is measured as one run.
            for (const dom::Node* t = o->firstChild(); t; t = t->nextSibling()) {
                if (t->isText()) label += t->data();
            }
            widest = std::max(widest, fcTextWidth(label, style));
        }
        n.width = std::ceil(widest) + sizes.selectArrowWidth;
        n.height = line + sizes.selectExtraHeight;
        return n;
    }
    std::string type;
    if (const std::string* t = node ? node->attribute("type") : nullptr) {
        for (char c : *t)
            type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The sheet's widths hold for its own control font size and grow in proportion: at twice that
    // size a text field or range comes out twice as wide. Check boxes and colour wells do not
    // scale.
    float scale = fontSize / sizes.fontSize;
    if (type == "checkbox" || type == "radio") {
        n.width = n.height = sizes.checkBoxSize;
    } else if (type == "submit" || type == "reset" || type == "button") {
        // node is not null here: a non-empty type can only have been read from it.
        const std::string* value = node->attribute("value");
        // A value attribute wins even when it is empty; only a missing one brings in the default
        // label.
        std::string label = value              ? *value
                            : type == "submit" ? "Submit"
                            : type == "reset"  ? "Reset"
                                               : "";
        n.width = fcTextWidth(label, style);
        n.height = line;
    } else if (type == "range") {
        n.width = sizes.rangeWidth * scale;
        n.height = sizes.rangeHeight;
    } else if (type == "color") {
        n.width = sizes.colorWidth;
        n.height = sizes.colorHeight;
    } else if (type == "file") {
        n.width = sizes.fileWidth * scale;
        n.height = line;
    } else {
        // A missing or unrecognised type lands here and is sized as a text field, its width
        // growing with the size attribute and its height being one line.
        int size = attrNumber("size", sizes.textFieldColumns, 100000);
        n.width = (sizes.textFieldColumnWidth * float(size) + sizes.textFieldExtra) * scale;
        n.height = line;
    }
    return n;
}

// Collects what a replaced box knows about itself, from the strongest source to the weakest:
// control metrics, a known natural size, a bare ratio, then an image with nothing to show. Where
// none applies, width and height stay empty and fcReplacedSize falls back to 300 by 150.
FcNatural fcNaturalSize(const Box& box) {
    FcNatural n;
    if (box.replaced == ReplacedKind::Control) {
        n = fcControlSize(box);
    } else if (box.hasNaturalSize) {
        n.width = box.naturalWidth;
        n.height = box.naturalHeight;
        // Both sides must be positive, which avoids a division by zero and keeps a ratio of 0
        // meaning that there is none.
        if (box.naturalWidth > 0 && box.naturalHeight > 0)
            n.ratio = box.naturalWidth / box.naturalHeight;
    } else if (box.naturalRatio > 0) {
        n.ratio = box.naturalRatio;
    } else if (box.replaced == ReplacedKind::Image &&
               !(box.node && box.node->localName() == "svg")) {
        // A picture not loaded (yet): nothing to show, no size of its own.
        n.width = 0;
        n.height = 0;
    }
    const auto& ar = box.style->aspectRatio;
    // The aspect-ratio property replaces the natural ratio unless it also says auto and a natural
    // one exists. On a 4:3 picture, "16 / 9" gives 1.78, while "auto 16 / 9" keeps 1.33.
    if (ar.hasRatio && ar.width > 0 && ar.height > 0 && (!ar.isAuto || n.ratio == 0))
        n.ratio = ar.width / ar.height;
    return n;
}

// CSS 2.1 10.3.2, 10.6.2 and 10.4: the used content size of a replaced box.
// `forcedWidth`/`forcedHeight`: a content size the formatting context fixed (a flex item's).
Size fcReplacedSize(const Box& box,
                    std::optional<float> cbWidth,
                    std::optional<float> cbHeight,
                    std::optional<float> forcedWidth = std::nullopt,
                    std::optional<float> forcedHeight = std::nullopt) {
    // Collects the specified sizes first, then derives the missing side from the ratio, the
    // natural size or the 300 by 150 default. Forced sizes go in as specified ones and come back
    // unclamped, since the formatting context has already decided them.
    FcNatural n = fcNaturalSize(box);
    float basisW = cbWidth.value_or(0);
    std::optional<float> specW = forcedWidth;
    if (!specW && cbWidth) specW = specifiedWidth(box, *cbWidth);
    // With no containing width, as when an intrinsic size is asked for, only a width free of
    // percentages can be used; any other is treated as automatic.
    if (!specW && !cbWidth) {
        if (auto fixed = fcFixedLength(box.style->width)) specW = clampWidth(box, *fixed, 0);
    }
    std::optional<float> specH = forcedHeight ? forcedHeight : specifiedHeight(box, cbHeight);
    bool hasW = specW.has_value(), hasH = specH.has_value();
    float w = specW.value_or(0), h = specH.value_or(0);
    if (hasW && hasH) return {w, h};
    // One known side fixes the other through the ratio: a width of 200 at ratio 2 gives a height
    // of 100. Without a ratio the natural height is used, then 150. Only the derived side is
    // clamped here.
    if (hasW) {
        float hh = n.ratio > 0 ? w / n.ratio : n.height.value_or(150);
        return {w, clampHeight(box, hh, cbHeight)};
    }
    if (hasH) {
        float ww = n.ratio > 0 ? h * n.ratio : n.width.value_or(300);
        return {clampWidth(box, ww, basisW), h};
    }
    float ww, hh;
    if (n.width && n.height) {
        ww = *n.width;
        hh = *n.height;
    } else if (n.ratio > 0 && n.width) {
        ww = *n.width;
        hh = ww / n.ratio;
    } else if (n.ratio > 0 && n.height) {
        hh = *n.height;
        ww = hh * n.ratio;
    } else if (n.ratio > 0) {
        // With a ratio but no size the box fills the containing width: 600 wide at ratio 2 gives
        // 300 high.
        ww = cbWidth.value_or(300);
        hh = ww / n.ratio;
    } else {
        ww = n.width.value_or(300);
        hh = n.height.value_or(150);
    }
    // Without a ratio, or with an empty side, the axes are clamped independently. Leaving here
    // also keeps the divisions by ww and hh below away from zero.
    if (n.ratio <= 0 || ww <= 0 || hh <= 0)
        return {clampWidth(box, ww, basisW), clampHeight(box, hh, cbHeight)};
    // The constraint table of CSS 2.1 10.4, keeping the ratio where it can.
    float minW = clampWidth(box, 0, basisW), maxW = clampWidth(box, kMaxLengthPx, basisW);
    // The limits are read through the clamp functions: clamping 0 yields the minimum and clamping
    // the largest length yields the maximum, both already converted to content-box sizes.
    float minH = clampHeight(box, 0, cbHeight), maxH = clampHeight(box, kMaxLengthPx, cbHeight);
    // Where the limits contradict each other the minimum wins, as in CSS.
    maxW = std::max(maxW, minW);
    maxH = std::max(maxH, minH);
    // Both sides are too large, so the stronger reduction applies to both. 400 by 200 under maxima
    // of 100 by 100 compares 0.25 with 0.5 and gives 100 by 50; the derived side still may not
    // fall below its minimum.
    if (ww > maxW && hh > maxH) {
        if (maxW / ww <= maxH / hh) return {maxW, std::max(minH, maxW * hh / ww)};
        return {std::max(minW, maxH * ww / hh), maxH};
    }
    // Both sides are too small, so the larger enlargement applies. 10 by 20 under minima of 40 by
    // 40 compares 4 with 2 and gives 40 by 80, or less where the maximum height stops it.
    if (ww < minW && hh < minH) {
        if (minW / ww <= minH / hh) return {std::min(maxW, minH * ww / hh), minH};
        return {minW, std::min(maxH, minW * hh / ww)};
    }
    // One side is too small and the other too large, so no common scale can meet both limits. Each
    // side takes its own limit and the ratio is given up.
    if (ww < minW && hh > maxH) return {minW, maxH};
    if (ww > maxW && hh < minH) return {maxW, minH};
    // From here only one limit is broken. That side takes the limit and the other follows the
    // ratio, held within its own limit: 400 by 200 with a maximum width of 100 gives 100 by 50.
    if (ww > maxW) return {maxW, std::max(maxW * hh / ww, minH)};
    if (ww < minW) return {minW, std::min(minW * hh / ww, maxH)};
    if (hh > maxH) return {std::max(maxH * ww / hh, minW), maxH};
    if (hh < minH) return {std::min(minH * ww / hh, maxW), minH};
    return {ww, hh};
}

// Sizes a replaced box and sets its margins and baselines; there are no contents to lay out. Edges
// are resolved first because the border-box conversions below subtract padding and border.
void fcLayoutReplaced(Box& box, const ContainingBlock& cb, const BoxConstraints& constraints) {
    resolveEdges(box, cb.width);
    float bpH = box.padding.horizontal() + box.border.horizontal();
    float bpV = box.padding.vertical() + box.border.vertical();
    std::optional<float> forcedW, forcedH;
    // The constraint is a border-box size while fcReplacedSize works in content sizes. Padding and
    // border wider than the forced box leave 0, not a negative size.
    if (constraints.borderBoxWidth) forcedW = std::max(0.f, *constraints.borderBoxWidth - bpH);
    if (constraints.borderBoxHeight) forcedH = std::max(0.f, *constraints.borderBoxHeight - bpV);
    Size size = fcReplacedSize(box, cb.width, cb.height, forcedW, forcedH);
    box.contentWidth = std::max(0.f, clampLayoutPx(size.width));
    box.contentHeight = std::max(0.f, clampLayoutPx(size.height));
    // Block-level replaced boxes centre with auto margins as blocks do.
    if (box.isBlockLevel() && box.isInFlow() && !box.isFloating() && !constraints.borderBoxWidth) {
        // Auto margins were resolved to 0, so this is the whole room they can share. It is
        // negative when the box is wider than its container.
        float free = cb.width - box.borderBoxWidth() - box.margin.horizontal();
        bool leftAuto = box.style->margin[3].isAuto(), rightAuto = box.style->margin[1].isAuto();
        if (leftAuto && rightAuto) {
            // The left margin never goes negative, so an oversized box overflows to the right: a
            // 340 px box in 300 px gets margins 0 and -40, while a 200 px box gets 50 and 50.
            box.margin.left = std::max(0.f, free / 2);
            box.margin.right = free - box.margin.left;
        } else if (leftAuto) {
            box.margin.left = free;
        } else if (rightAuto) {
            box.margin.right = free;
        } else if (box.parent && box.parent->style->inherited.direction == Keyword::Rtl) {
            // In a right-to-left parent, fixed margins leave the box against the right edge, so
            // the free room goes in front of it.
            box.margin.left += free;
        }
    }
    // NaN means that the box has no baseline of its own. Old values are dropped here since not
    // every kind of replaced box sets new ones below.
    box.firstBaseline = box.lastBaseline = NAN;
    box.lines.clear();
    // A control that shows a line of text (a text field, a button, a select) has that text's
    // baseline; a check box or radio button its border-box bottom (its bottom margin hangs
    // below the line's baseline, as in browsers); pictures and text areas sit on their bottom
    // margin edge.
    const dom::Node* node = box.node;
    if (box.replaced == ReplacedKind::Control && node && node->localName() != "textarea") {
        const std::string* type = node->attribute("type");
        bool box13 =
            type && (type->size() == 8 || type->size() == 5) &&
            (fcEqualsIgnoringCase(*type, "checkbox") || fcEqualsIgnoringCase(*type, "radio"));
        if (box13) {
            box.firstBaseline = box.lastBaseline = box.borderBoxHeight();
        } else {
            // Centres one line of text in the content box and takes its baseline. With border and
            // padding of 3 above, content 20 high, a 16 px line, ascent 12 and descent 4, top is 3
            // + 2 = 5 and the baseline lies 5 + 0 + 12 = 17 below the border-box top.
            FontMetrics metrics = fontMetrics(*box.style);
            float line = usedLineHeight(*box.style);
            float textHeight = metrics.ascent + metrics.descent;
            float inner = node->localName() == "select" ? box.contentHeight : line;
            float top = box.border.top + box.padding.top + (box.contentHeight - inner) / 2;
            box.firstBaseline = box.lastBaseline = top + (inner - textHeight) / 2 + metrics.ascent;
        }
    }
}

// The content-box min-content or max-content width of a box's contents.
float fcContentIntrinsicWidth(Box& box, IntrinsicSize which, LayoutContext& context) {
    Keyword d = box.style->display;
    // Inline contents are tested before the display value, so a box whose children are all inline
    // is measured by its lines. After the flex, grid and table cases, what remains is a block
    // container whose width is that of its widest child or row of floats.
    if (box.childrenAreInline) return inlineContentIntrinsicWidth(box, which, context);
    if (fcIsFlexDisplay(d)) return flexContentIntrinsicWidth(box, which, context);
    if (fcIsGridDisplay(d)) return gridContentIntrinsicWidth(box, which, context);
    if (fcIsTableDisplay(d)) return tableContentIntrinsicWidth(box, which, context);
    float result = 0, floatRun = 0;
    for (const auto& child : box.children) {
        Box& c = *child;
        // Out-of-flow boxes do not widen their parent, and text or line breaks are measured only
        // through the inline path above.
        if (c.isOutOfFlow() || c.type == BoxType::Text || c.type == BoxType::LineBreak) continue;
        if (context.shouldStop()) break;
        float w = intrinsicInlineSize(c, which, context);
        // For max-content, consecutive floats stand side by side, so their widths add up: floats
        // of 100 and 50 followed by a block of 120 give 150. For min-content each float may stand
        // on a row of its own and counts alone.
        if (c.isFloating() && which == IntrinsicSize::MaxContent) {
            // A float with clear starts a new row, so the row so far is recorded and the sum
            // begins again.
            if (c.style->clear != Keyword::None) {
                result = std::max(result, floatRun);
                floatRun = 0;
            }
            floatRun += w;
        } else {
            result = std::max({result, floatRun, w});
            // A block in flow ends the row of floats, so floats after it start a new sum. The
            // final return covers a row that ends the list.
            if (!c.isFloating()) floatRun = 0;
        }
    }
    return std::max(result, floatRun);
}

// The available width of an intrinsic sizing keyword (min-content, fit-content...), content box.
std::optional<float> fcKeywordWidth(Box& box,
                                    const Length& l,
                                    float available,
                                    LayoutContext& context) {
    // Returns nullopt for anything but a sizing keyword, so callers can try it after
    // specifiedWidth. It reads box.padding and box.border, so resolveEdges must have run.
    if (!fcIsIntrinsicKeyword(l)) return std::nullopt;
    float bp = box.padding.horizontal() + box.border.horizontal();
    switch (l.keyword) {
        case Keyword::MinContent:
        case Keyword::WebkitMinContent:
            return fcContentIntrinsicWidth(box, IntrinsicSize::MinContent, context);
        case Keyword::MaxContent:
        case Keyword::WebkitMaxContent:
            return fcContentIntrinsicWidth(box, IntrinsicSize::MaxContent, context);
        case Keyword::WebkitFillAvailable:
            return std::max(0.f, available - bp);
        // The fit-content keywords take the available room, but no less than min-content and no
        // more than max-content. With 80 and 300 as those bounds, 200 available gives 200, 50
        // gives 80 and 500 gives 300.
        default: {
            float lo = fcContentIntrinsicWidth(box, IntrinsicSize::MinContent, context);
            float hi = fcContentIntrinsicWidth(box, IntrinsicSize::MaxContent, context);
            return std::min(std::max(lo, available - bp), hi);
        }
    }
}

// A <button> shows its content in an anonymous box centred in its content box (HTML's
// rendering of buttons), safely: content taller than the box starts at its top. Flex, grid and
// table buttons place their children themselves. `contentHeight`: what the content took.
void fcCentreButtonContent(Box& box, float contentHeight) {
    const Keyword d = box.style->display;
    if (!box.isButton() || fcIsFlexDisplay(d) || fcIsTableDisplay(d) || d == Keyword::Grid ||
        d == Keyword::InlineGrid)
        return;
    // Half the free room, in layout units of 1/64 px, as auto margins share it.
    const float dy = std::floor((box.contentHeight - contentHeight) * 32) / 64;
    // The negated test also returns for NaN. A 30 px box with 21 px of content gives floor(9 * 32)
    // / 64 = 4.5; content as tall as the box or taller leaves everything in place.
    if (!(dy > 0)) return;
    // Text and line breaks are drawn from the line fragments moved below, so their own offsets are
    // left alone.
    for (auto& child : box.children) {
        if (child->type != BoxType::Text && child->type != BoxType::LineBreak)
            child->offset.y += dy;
    }
    // Lines, fragments and inline pieces each hold a y measured from the box, not from each other,
    // so all three must move by the same amount.
    for (LineBox& line : box.lines) {
        line.y += dy;
        for (LineFragment& f : line.fragments)
            f.y += dy;
        for (InlineBoxFragment& f : line.inlineBoxes)
            f.y += dy;
    }
    // A baseline found during content layout moves with the lines. One still NaN is left for
    // layoutBox, which computes it afterwards from children already moved.
    if (!std::isnan(box.firstBaseline)) box.firstBaseline += dy;
    if (!std::isnan(box.lastBaseline)) box.lastBaseline += dy;
}

}  // namespace

// Writes the used margins, padding and border from the style, overwriting earlier values. Auto
// margins become 0 and the caller shares out the free room later, so calling this again discards
// that share. Percentages on all four sides, top and bottom included, resolve against the
// containing block's width. Margins may be negative; padding may not.
void resolveEdges(Box& box, float cbWidth) {
    const auto& s = *box.style;
    auto lengthOf = [&](const Length& l) {
        return l.isAuto() ? 0.f : clampLayoutPx(l.resolve(cbWidth));
    };
    box.margin = {lengthOf(s.margin[0]), lengthOf(s.margin[1]), lengthOf(s.margin[2]),
                  lengthOf(s.margin[3])};
    box.padding = {std::max(0.f, lengthOf(s.padding[0])), std::max(0.f, lengthOf(s.padding[1])),
                   std::max(0.f, lengthOf(s.padding[2])), std::max(0.f, lengthOf(s.padding[3]))};
    if (box.type == BoxType::Text || box.type == BoxType::LineBreak) {
        box.border = {};
        return;
    }
    box.border = {fcBorderWidth(s.border[0]), fcBorderWidth(s.border[1]),
                  fcBorderWidth(s.border[2]), fcBorderWidth(s.border[3])};
}

// Gives the content-box width the style asks for, already limited by min-width and max-width, or
// nullopt for auto and the sizing keywords. With border-box sizing the edges are taken off, so 200
// px with 22 px of padding and border gives 178. That subtraction needs resolveEdges to have run.
std::optional<float> specifiedWidth(const Box& box, float cbWidth) {
    auto w = fcResolveLength(box.style->width, cbWidth);
    if (!w) return std::nullopt;
    if (box.style->boxSizing == Keyword::BorderBox)
        *w -= box.padding.horizontal() + box.border.horizontal();
    return clampWidth(box, std::max(0.f, *w), cbWidth);
}

// The vertical counterpart of specifiedWidth. A percentage of an unknown containing height gives
// nullopt, so the box then grows with its contents as for auto.
std::optional<float> specifiedHeight(const Box& box, std::optional<float> cbHeight) {
    auto h = fcResolveLength(box.style->height, cbHeight);
    if (!h) return std::nullopt;
    if (box.style->boxSizing == Keyword::BorderBox)
        *h -= box.padding.vertical() + box.border.vertical();
    return clampHeight(box, std::max(0.f, *h), cbHeight);
}

// Takes and returns a content width. Under border-box sizing the limits include padding and
// border, so those are removed first. The maximum applies before the minimum, so the minimum wins:
// a maximum of 100 and a minimum of 150 give 150.
float clampWidth(const Box& box, float contentWidth, float cbWidth) {
    float bp = box.style->boxSizing == Keyword::BorderBox
                   ? box.padding.horizontal() + box.border.horizontal()
                   : 0;
    float w = contentWidth;
    if (auto maxW = fcResolveLength(box.style->maxWidth, cbWidth))
        w = std::min(w, std::max(0.f, *maxW - bp));
    if (auto minW = fcResolveLength(box.style->minWidth, cbWidth))
        w = std::max(w, std::max(0.f, *minW - bp));
    return std::max(0.f, clampLayoutPx(w));
}

// Works as clampWidth does, except that the basis may be unknown; a percentage limit then has no
// effect.
float clampHeight(const Box& box, float contentHeight, std::optional<float> cbHeight) {
    float bp = box.style->boxSizing == Keyword::BorderBox
                   ? box.padding.vertical() + box.border.vertical()
                   : 0;
    float h = contentHeight;
    if (auto maxH = fcResolveLength(box.style->maxHeight, cbHeight))
        h = std::min(h, std::max(0.f, *maxH - bp));
    if (auto minH = fcResolveLength(box.style->minHeight, cbHeight))
        h = std::max(h, std::max(0.f, *minH - bp));
    return std::max(0.f, clampLayoutPx(h));
}

// Sets the content width and horizontal margins before any content is laid out. A forced width
// comes first, then a specified one, then a sizing keyword, and finally shrink-to-fit or filling
// the container.
void computeUsedWidth(Box& box,
                      const ContainingBlock& cb,
                      const BoxConstraints& constraints,
                      LayoutContext& context) {
    resolveEdges(box, cb.width);
    const auto& s = *box.style;
    float bp = box.padding.horizontal() + box.border.horizontal();
    // The formatting context has fixed the width, so auto margins stay at 0 here and sharing out
    // any free room is left to that context.
    if (constraints.borderBoxWidth) {
        box.contentWidth = std::max(0.f, clampLayoutPx(*constraints.borderBoxWidth - bp));
        return;
    }
    // Room for the border box, with auto margins counted as 0. Negative margins make it larger
    // than the container.
    float available = cb.width - box.margin.horizontal();
    // These boxes wrap their contents when their width is auto; other boxes fill the available
    // width.
    bool shrink = constraints.shrinkToFit || box.isFloating() || box.isOutOfFlow() ||
                  box.isAtomicInline() || fcIsTableDisplay(s.display);
    std::optional<float> w = specifiedWidth(box, cb.width);
    if (!w) {
        if (auto k = fcKeywordWidth(box, s.width, available, context))
            w = clampWidth(box, *k, cb.width);
    }
    bool autoWidth = !w;
    if (w) {
        box.contentWidth = *w;
    } else if (shrink) {
        // shrinkToFitWidth answers in border-box terms, so the edges come off before the content
        // width is clamped.
        box.contentWidth =
            clampWidth(box, shrinkToFitWidth(box, available, context) - bp, cb.width);
    } else {
        box.contentWidth = clampWidth(box, available - bp, cb.width);
    }
    // The margin rules below hold for block-level boxes in flow only; floats, inline-level and
    // out-of-flow boxes keep auto margins at 0 here.
    if (!box.isBlockLevel() || !box.isInFlow() || box.isFloating()) return;
    // CSS 2.1 10.3.3: auto margins take what is left (both: centred); so does the old
    // -webkit-center alignment of <center>.
    float free = cb.width - box.borderBoxWidth() - box.margin.horizontal();
    bool leftAuto = s.margin[3].isAuto(), rightAuto = s.margin[1].isAuto();
    // An auto width that filled the container leaves nothing to share. If max-width cut it, the
    // code goes on: in an 800 px container with a 600 px maximum, two auto margins share 200 px as
    // 100 and 100.
    if (autoWidth && !shrink && box.contentWidth == std::max(0.f, available - bp)) return;
    if (leftAuto && rightAuto) {
        box.margin.left = std::max(0.f, free / 2);
        box.margin.right = free - box.margin.left;
    } else if (leftAuto) {
        box.margin.left = free;
    } else if (rightAuto) {
        box.margin.right = free;
    } else if (box.parent) {
        // Over-constrained: the end margin gives way, the left one under direction: rtl.
        Keyword align = box.parent->style->inherited.textAlign;
        // The alignment keywords move a box only when there is room to spare. The right-to-left
        // case also applies negative free room, so a box that is too wide overflows on the left;
        // -webkit-left switches that shift off.
        if (free > 0 && align == Keyword::WebkitCenter)
            box.margin.left += free / 2;
        else if (free > 0 && align == Keyword::WebkitRight)
            box.margin.left += free;
        else if (align != Keyword::WebkitLeft &&
                 box.parent->style->inherited.direction == Keyword::Rtl)
            box.margin.left += free;
    }
}

// Picks the layout code by display type and returns the height the contents took. The box's
// content width must already be set, which layoutBox does through computeUsedWidth; definiteHeight
// is empty when the height depends on the contents.
float layoutIndependentContents(Box& box,
                                std::optional<float> definiteHeight,
                                LayoutContext& context) {
    Keyword d = box.style->display;
    if (fcIsFlexDisplay(d)) return layoutFlexContent(box, definiteHeight, context);
    if (fcIsGridDisplay(d)) return layoutGridContent(box, definiteHeight, context);
    if (fcIsTableDisplay(d)) return layoutTableContent(box, definiteHeight, context);
    return layoutBlockContent(box, definiteHeight, context);
}

namespace {

Box::LayoutInputs layoutInputsOf(const ContainingBlock& cb, const BoxConstraints& constraints) {
    Box::LayoutInputs inputs;
    inputs.valid = true;
    inputs.cbWidth = cb.width;
    // Absent values are stored as -1, and the flag bits below tell which ones were really given.
    // relayoutSubtree reads the same bits back, so the two places must change together.
    inputs.cbHeight = cb.height.value_or(-1);
    inputs.width = constraints.borderBoxWidth.value_or(-1);
    inputs.height = constraints.borderBoxHeight.value_or(-1);
    inputs.flags = static_cast<uint8_t>((cb.height ? 1 : 0) | (constraints.borderBoxWidth ? 2 : 0) |
                                        (constraints.borderBoxHeight ? 4 : 0) |
                                        (constraints.shrinkToFit ? 8 : 0) |
                                        (constraints.heightIsDefinite ? 16 : 0));
    return inputs;
}

// The inputs a box's layout depends on: the containing block's height only through the box's
// own percentage heights (its contents see its own height, not that one). A box laid out
// again at another such height (a flex item measured, then given its final height, by a
// container measured, then given its own) keeps its layout.
Box::LayoutInputs layoutKeyOf(const Box& box, Box::LayoutInputs inputs) {
    const style::ComputedStyle& s = *box.style;
    // With no percentage among the box's heights, both the containing height and its flag bit are
    // blanked. A box laid out under heights of 300 and then 500 thus has equal keys and is not
    // laid out again.
    if (!s.height.hasPercent() && !s.minHeight.hasPercent() && !s.maxHeight.hasPercent()) {
        inputs.cbHeight = -1;
        inputs.flags &= ~uint8_t(1);
    }
    return inputs;
}

}  // namespace

// Lays out one box and its contents at the given containing block and constraints, leaving its
// size, lines and baselines in the box. It does not set the box's offset; that belongs to the
// formatting context around it.
void layoutBox(Box& box,
               const ContainingBlock& cb,
               LayoutContext& context,
               const BoxConstraints& constraints) {
    if (context.shouldStop()) return;
    Box::LayoutInputs inputs = layoutInputsOf(cb, constraints);
    // Both sets of inputs are reduced by layoutKeyOf before they are compared. Changed style or
    // contents are not part of the key, so a box that changed needs its old layout cleared first,
    // as relayoutSubtree does.
    if (box.lastLayout.valid && layoutKeyOf(box, box.lastLayout) == layoutKeyOf(box, inputs))
        return;
    // The full inputs are stored, not the reduced key, because relayoutSubtree rebuilds the
    // containing block from them, its height included.
    box.lastLayout = inputs;
    // measureBox compares this count with the layout budget.
    ++context.layouts;
    if (box.type == BoxType::Replaced) {
        fcLayoutReplaced(box, cb, constraints);
        return;
    }
    // Text, line break and inline boxes get no layout of their own here; their geometry comes from
    // the lines of the box around them.
    if (box.type != BoxType::Block) return;
    computeUsedWidth(box, cb, constraints, context);
    float bpV = box.padding.vertical() + box.border.vertical();
    std::optional<float> definite;
    // A height forced by the formatting context goes before the style's. Left empty, the height
    // follows from the contents below.
    if (constraints.borderBoxHeight) {
        definite = std::max(0.f, *constraints.borderBoxHeight - bpV);
    } else {
        definite = specifiedHeight(box, cb.height);
    }
    box.lines.clear();
    box.firstBaseline = box.lastBaseline = NAN;
    float contentHeight = layoutIndependentContents(box, definite, context);
    contentHeight = std::max(contentHeight, orphanMarkerLineHeight(box));
    // Keeps the height the contents took, whatever the box's own height: 140 px of content in a
    // box of height 100 gives contentsHeight 140 and contentHeight 100.
    box.contentsHeight = contentHeight;
    box.contentHeight =
        definite ? *definite
                 : (constraints.borderBoxHeight ? std::max(0.f, *constraints.borderBoxHeight - bpV)
                                                : clampHeight(box, contentHeight, cb.height));
    // Has to follow the content height, since it shares out the room left in it, and precede the
    // baselines, so that those computed from children see the moved positions.
    fcCentreButtonContent(box, contentHeight);
    if (std::isnan(box.firstBaseline)) computeBlockBaselines(box);
}

// Measures a box under trial constraints and remembers the results per box. When a remembered
// result is returned the box itself is not touched and may still hold the geometry of another
// layout, so callers should read the returned values and not the box.
LayoutContext::MeasuredLayout measureBox(Box& box,
                                         const ContainingBlock& cb,
                                         LayoutContext& context,
                                         const BoxConstraints& constraints) {
    Box::LayoutInputs inputs = layoutKeyOf(box, layoutInputsOf(cb, constraints));
    std::vector<LayoutContext::MeasuredLayout>& known = context.measuredLayouts[&box];
    for (const LayoutContext::MeasuredLayout& m : known) {
        if (m.inputs == inputs) return m;
    }
    // Once the layout budget is spent, the newest measure stands in even though its inputs differ.
    // This keeps nested containers that measure their children repeatedly from multiplying the
    // work. A box never measured before is still laid out.
    if (!known.empty() && context.layouts >= context.layoutBudget) return known.back();
    layoutBox(box, cb, context, constraints);
    LayoutContext::MeasuredLayout m;
    m.inputs = inputs;
    m.borderBoxWidth = box.borderBoxWidth();
    m.borderBoxHeight = box.borderBoxHeight();
    m.contentHeight = box.contentHeight;
    m.firstBaseline = box.firstBaseline;
    // Offsets and line positions count from the border-box top, so this is taken off to give an
    // extent from the top of the content box. With 10 px of edges, a child at y 10, 40 px high
    // with a bottom margin of 5, reaches 45.
    float top = box.border.top + box.padding.top;
    for (auto& child : box.children) {
        if (!child->isInFlow()) continue;
        m.contentExtent = std::max(m.contentExtent, child->offset.y + child->borderBoxHeight() +
                                                        child->margin.bottom - top);
    }
    for (const LineBox& line : box.lines)
        m.contentExtent = std::max(m.contentExtent, line.y + line.height - top);
    // A stopped pass leaves boxes half laid out: nothing of it is kept.
    if (context.stopped) return m;
    // The list holds a fixed number of measures with the oldest in front, so the front goes when
    // it is full. Adding at the back keeps known.back() the latest.
    if (known.size() == LayoutContext::kMeasuresPerBox) known.erase(known.begin());
    known.push_back(m);
    return m;
}

// Gives 0 for keywords such as normal and for percentages of an unknown size. Negative results are
// raised to 0, so a gap cannot pull items together.
float resolveGap(const style::Length& gap, std::optional<float> basis) {
    if (gap.type == style::Length::Type::Keyword) return 0;
    if (gap.hasPercent() && !basis) return 0;
    return std::clamp(gap.resolve(basis.value_or(0)), 0.f, style::kMaxLengthPx);
}

// Splits free space into an offset before the first item and extra room between items. End and
// centre also accept negative free space, so overflowing content sticks out at the start or on
// both sides; the space-* values then leave the result at its defaults.
ContentDistribution distributeContent(Keyword alignment, float free, size_t n) {
    ContentDistribution d;
    switch (alignment) {
        case Keyword::End:
        case Keyword::FlexEnd:
        case Keyword::Right:
            d.start = free;
            break;
        case Keyword::Center:
            d.start = free / 2;
            break;
        case Keyword::SpaceBetween:
            // At least two items are needed, which also avoids dividing by zero. 60 px over three
            // items gives 30 between neighbours.
            if (free > 0 && n > 1) d.between = free / float(n - 1);
            break;
        case Keyword::SpaceAround:
            if (free > 0 && n > 0) {
                // Each item has half a share on either side: 60 px over three items gives 10 at
                // the start and 20 between.
                d.start = free / float(n) / 2;
                d.between = free / float(n);
            }
            break;
        case Keyword::SpaceEvenly:
            if (free > 0) {
                // The ends count as full gaps, so n items make n + 1 of them: 60 px over three
                // items gives 15 everywhere.
                d.start = free / float(n + 1);
                d.between = free / float(n + 1);
            }
            break;
        default:
            break;
    }
    return d;
}

// Returns the min-content or max-content width of the margin box, so a parent can add or compare
// children directly. Each box has two cached slots, and NaN marks one not yet computed. Percentage
// edges count as 0 because the containing width is not known.
float intrinsicInlineSize(Box& box, IntrinsicSize which, LayoutContext& context) {
    auto [it, inserted] = context.intrinsicSizes.try_emplace(&box, std::array<float, 2>{NAN, NAN});
    float& slot = it->second[which == IntrinsicSize::MinContent ? 0 : 1];
    if (!std::isnan(slot)) return slot;
    FcFixedEdges edges = fcFixedEdges(box);
    const auto& s = *box.style;
    float result = 0;
    if (box.type == BoxType::Replaced) {
        // A percentage-sized replaced box can shrink to nothing (CSS Sizing 3 5.2.2).
        bool compressible = s.width.hasPercent() || s.maxWidth.hasPercent();
        if (which == IntrinsicSize::MinContent && compressible) {
            result = edges.marginH + edges.bpH;
        } else {
            // No containing block is passed, so a fixed height can still set the width through the
            // ratio: a height of 50 at ratio 2 gives 100.
            Size size = fcReplacedSize(box, std::nullopt, std::nullopt);
            float content = size.width;
            // Under border-box sizing a fixed width already includes the edges, so they come off
            // here and return in the sum below: 100 px with 20 px of edges gives 80 + 20, not 120.
            if (s.boxSizing == Keyword::BorderBox && fcFixedLength(s.width))
                content = std::max(0.f, *fcFixedLength(s.width) - edges.bpH);
            result = content + edges.bpH + edges.marginH;
        }
    } else if (box.type == BoxType::Block && s.display == Keyword::TableCell) {
        // A cell's width does not hide its contents from its column (CSS 2.1 17.5.2.2, as
        // browsers do it): its min-content is its contents' (or min-width), its max-content
        // a fixed width if it has one, else its contents', and never below its min-content.
        float bpAdjust = s.boxSizing == Keyword::BorderBox ? edges.bpH : 0;
        // With contents between 60 and 200 wide, a width of 40 makes both answers 60, while a
        // width of 120 leaves min-content at 60 and makes max-content 120.
        float lo = fcContentIntrinsicWidth(box, IntrinsicSize::MinContent, context);
        if (auto minW = fcFixedLength(s.minWidth)) lo = std::max(lo, *minW - bpAdjust);
        float content = lo;
        if (which == IntrinsicSize::MaxContent) {
            auto fixedWidth = fcFixedLength(s.width);
            float hi = fixedWidth
                           ? *fixedWidth - bpAdjust
                           : fcContentIntrinsicWidth(box, IntrinsicSize::MaxContent, context);
            // A maximum width lowers max-content alone; the next step still keeps it at or above
            // min-content.
            if (auto maxW = fcFixedLength(s.maxWidth)) hi = std::min(hi, *maxW - bpAdjust);
            content = std::max(lo, hi);
        }
        result = std::max(0.f, content) + edges.bpH + edges.marginH;
    } else if (box.type == BoxType::Block) {
        float bpAdjust = s.boxSizing == Keyword::BorderBox ? edges.bpH : 0;
        auto fixedWidth = fcFixedLength(s.width);
        float content;
        if (fixedWidth) {
            // A fixed width gives the same answer for min-content and max-content, so the contents
            // need not be measured.
            content = std::max(0.f, *fixedWidth - bpAdjust);
        } else if (s.width.isKeyword(Keyword::MinContent) ||
                   s.width.isKeyword(Keyword::WebkitMinContent)) {
            // The box's own keyword decides, not which: a box as wide as its min-content has that
            // one width in both cases.
            content = fcContentIntrinsicWidth(box, IntrinsicSize::MinContent, context);
        } else if (s.width.isKeyword(Keyword::MaxContent) ||
                   s.width.isKeyword(Keyword::WebkitMaxContent)) {
            content = fcContentIntrinsicWidth(box, IntrinsicSize::MaxContent, context);
        } else {
            // Auto, percentage and fit-content widths have no fixed answer here, so the contents
            // are measured for the size that was asked for.
            content = fcContentIntrinsicWidth(box, which, context);
        }
        // The maximum comes before the minimum so that the minimum wins, as in clampWidth.
        // Percentage limits are left out because there is no basis for them.
        if (auto maxW = fcFixedLength(s.maxWidth))
            content = std::min(content, std::max(0.f, *maxW - bpAdjust));
        if (auto minW = fcFixedLength(s.minWidth))
            content = std::max(content, std::max(0.f, *minW - bpAdjust));
        result = content + edges.bpH + edges.marginH;
    }
    // Negative margins can bring the sum below zero, as with 10 px of content and margins of -30;
    // the result is then 0.
    result = std::max(0.f, clampLayoutPx(result));
    // The map may have grown (rehashed) while the children were asked: look the slot up again.
    context.intrinsicSizes[&box][which == IntrinsicSize::MinContent ? 0 : 1] = result;
    return result;
}

// Both the available width and the result are border-box widths, so margins are removed from the
// intrinsic sizes and callers subtract padding and border themselves. The room is used within the
// two bounds: with 120 and 400, 90 available still gives 120.
float shrinkToFitWidth(Box& box, float available, LayoutContext& context) {
    FcFixedEdges edges = fcFixedEdges(box);
    float minW = intrinsicInlineSize(box, IntrinsicSize::MinContent, context) - edges.marginH;
    float maxW = intrinsicInlineSize(box, IntrinsicSize::MaxContent, context) - edges.marginH;
    return std::max(0.f, std::min(std::max(minW, available), maxW));
}

// ---------------------------------------------------------------------------------------------
// Positioning (CSS 2.1 9.3.1, 10.3.7, 10.6.4; CSS Position 3): relative offsets, list markers
// hung outside, absolutely and fixed positioned boxes, then the scrollable overflow of every box
// (Overflow.cpp).

namespace {

// Any position but static qualifies, and so does any transform, translate, rotate or scale, even
// on a box that is not positioned.
bool fcEstablishesAbsoluteContainingBlock(const Box& box) {
    const auto& s = *box.style;
    return s.position != Keyword::Static || s.transform || !s.translate.none || !s.rotate.none ||
           !s.scale.none;
}

// The padding box of an absolutely positioned box's containing block, in page coordinates.
Rect fcContainingRect(const Box& box, const LayoutContext& context) {
    Rect viewport{0, 0, context.viewportWidth, context.viewportHeight};
    bool fixed = box.style->position == Keyword::Fixed;
    for (const Box* a = box.parent; a; a = a->parent) {
        // A fixed box skips ancestors that are merely positioned and stops only at a transformed
        // one; an absolute box stops at either kind.
        if (fixed ? !(a->style->transform || !a->style->translate.none || !a->style->rotate.none ||
                      !a->style->scale.none)
                  : !fcEstablishesAbsoluteContainingBlock(*a))
            continue;
        if (a->type == BoxType::Inline) {
            // An inline containing block: its first piece on a line.
            const Box* container = a->parent;
            // Nested inline boxes hold no lines, so the search climbs to the box whose lines
            // contain the pieces.
            while (container && container->type == BoxType::Inline)
                container = container->parent;
            if (!container) return viewport;
            Point c = container->absolutePosition();
            for (const auto& line : container->lines) {
                for (const auto& piece : line.inlineBoxes) {
                    if (piece.box != a) continue;
                    // A piece spans the inline box's border area on that line, so the borders come
                    // off to leave the padding box, not below zero.
                    return {c.x + piece.x + a->border.left, c.y + piece.y + a->border.top,
                            std::max(0.f, piece.width - a->border.horizontal()),
                            std::max(0.f, piece.height - a->border.vertical())};
                }
            }
            // The inline box has no piece on any line, so an empty rectangle at the container's
            // content corner stands in for it.
            Rect content = container->contentBoxRect();
            return {c.x + content.x, c.y + content.y, 0, 0};
        }
        Point p = a->absolutePosition();
        Rect pad = a->paddingBoxRect();
        return {p.x + pad.x, p.y + pad.y, pad.width, pad.height};
    }
    // No ancestor qualifies, so the box is placed against the viewport.
    return viewport;
}

// Sizes and places one absolute or fixed box. On entry box.offset must still hold the static
// position and every ancestor must already be in its final place. The work is done relative to the
// containing block, and the result is stored relative to the parent.
void fcPlaceAbsolute(Box& box, LayoutContext& context) {
    Rect cb = fcContainingRect(box, context);
    Point parentPos = box.parent ? box.parent->absolutePosition() : Point{};
    // The static position: where the formatting context left the box's margin corner.
    float staticX = parentPos.x + box.offset.x - cb.x;
    float staticY = parentPos.y + box.offset.y - cb.y;
    // In a right-to-left block, flex or grid container a box starts at the content box's
    // right: with neither inset, its right margin edge stands there. In a right-to-left line
    // the line left it where its right edge goes.
    const Box* parent = box.parent;
    const bool fromParentsRight = !box.staticAtRight && parent && parent->type != BoxType::Inline &&
                                  !parent->childrenAreInline &&
                                  parent->style->inherited.direction == Keyword::Rtl;
    const bool staticFromRight = box.staticAtRight || fromParentsRight;
    // Where the box's right margin edge goes when neither inset is given, measured from the
    // containing block's left. It is used only when staticFromRight is set.
    const float staticRight =
        box.staticAtRight ? staticX
        : fromParentsRight
            ? parentPos.x + parent->border.left + parent->padding.left + parent->contentWidth - cb.x
            : 0;
    const auto& s = *box.style;
    auto inset = [&](int side, float basis) -> std::optional<float> {
        return fcResolveLength(s.inset[side], basis);
    };
    std::optional<float> top = inset(0, cb.height), right = inset(1, cb.width),
                         bottom = inset(2, cb.height), left = inset(3, cb.width);
    // Comes before the width and height tests, which read padding and border, and gives the
    // margins used in the stretch calculations.
    resolveEdges(box, cb.width);
    bool mlAuto = s.margin[3].isAuto(), mrAuto = s.margin[1].isAuto();
    bool mtAuto = s.margin[0].isAuto(), mbAuto = s.margin[2].isAuto();
    BoxConstraints constraints;
    constraints.shrinkToFit = true;
    float bpH = box.padding.horizontal() + box.border.horizontal();
    float bpV = box.padding.vertical() + box.border.vertical();
    // Sizing keywords do not count as auto, so the box is not stretched between its insets;
    // computeUsedWidth resolves them during layoutBox.
    bool widthAuto = !specifiedWidth(box, cb.width) && !fcIsIntrinsicKeyword(s.width);
    bool heightAuto = !specifiedHeight(box, cb.height);
    // Replaced boxes are not stretched between opposite insets; they keep the size fcReplacedSize
    // gives them.
    if (box.type != BoxType::Replaced) {
        if (widthAuto && left && right) {
            // The box stretches between its insets. In 500 px with insets of 20 and 30, no margins
            // and 10 px of edges, the content is 440 and the border box 450; the clamp works on
            // the content part, so the edges are taken off and added back.
            constraints.borderBoxWidth =
                clampWidth(box, cb.width - *left - *right - box.margin.horizontal() - bpH,
                           cb.width) +
                bpH;
        } else if (widthAuto) {
            float available = cb.width - left.value_or(0) - right.value_or(0);
            // With neither inset, the room runs from the static position to the far edge: a static
            // x of 120 in 500 px leaves 380. A box hanging from its right edge has everything to
            // the left of that edge.
            if (!left && !right) available = staticFromRight ? staticRight : cb.width - staticX;
            available -= box.margin.horizontal();
            float fit = shrinkToFitWidth(box, std::max(0.f, available), context);
            if (auto k = fcKeywordWidth(box, s.width, available, context)) fit = *k + bpH;
            constraints.borderBoxWidth = clampWidth(box, fit - bpH, cb.width) + bpH;
        }
        if (heightAuto && top && bottom) {
            constraints.borderBoxHeight =
                clampHeight(box, cb.height - *top - *bottom - box.margin.vertical() - bpV,
                            cb.height) +
                bpV;
            // Opposite insets fix the height as a specified one would, and the flag is part of the
            // layout inputs.
            constraints.heightIsDefinite = true;
        }
    }
    layoutBox(box, ContainingBlock{cb.width, cb.height}, context, constraints);
    // Sets auto margins back to 0 so that the free room measured next leaves them out, whether
    // layoutBox did the work or returned early.
    resolveEdges(box, cb.width);
    float w = box.borderBoxWidth(), h = box.borderBoxHeight();
    // Auto margins centre when both insets are given (CSS 2.1 10.3.7, 10.6.4).
    if (left && right) {
        float free = cb.width - *left - *right - w - box.margin.horizontal();
        if (mlAuto && mrAuto) {
            // A box wider than the room keeps its left edge and overflows on the right: 300 px in
            // 400 gives 50 and 50, while 450 px gives 0 and -50.
            box.margin.left = free > 0 ? free / 2 : 0;
            box.margin.right = free - box.margin.left;
        } else if (mlAuto) {
            box.margin.left = free;
        } else if (mrAuto) {
            box.margin.right = free;
        }
    }
    if (top && bottom) {
        float free = cb.height - *top - *bottom - h - box.margin.vertical();
        if (mtAuto && mbAuto) {
            // The same split vertically: a box that is too tall stays at its top inset and
            // overflows below.
            box.margin.top = free > 0 ? free / 2 : 0;
            box.margin.bottom = free - box.margin.top;
        } else if (mtAuto) {
            box.margin.top = free;
        } else if (mbAuto) {
            box.margin.bottom = free;
        }
    }
    float x, y;
    // When both insets are given the left one decides, since the right one has already served for
    // the width or the margins. With neither, the static position is used from whichever side it
    // was recorded.
    if (left) {
        x = cb.x + *left + box.margin.left;
    } else if (right) {
        x = cb.x + cb.width - *right - box.margin.right - w;
    } else if (staticFromRight) {
        x = cb.x + staticRight - box.margin.right - w;
    } else {
        x = cb.x + staticX + box.margin.left;
    }
    if (top) {
        y = cb.y + *top + box.margin.top;
    } else if (bottom) {
        y = cb.y + cb.height - *bottom - box.margin.bottom - h;
    } else {
        y = cb.y + staticY + box.margin.top;
    }
    // Turns page coordinates back into an offset from the parent, which need not be the containing
    // block.
    box.offset = {clampLayoutPx(x - parentPos.x), clampLayoutPx(y - parentPos.y)};
}

// The baseline of a box's first line, from its border-box top (NaN: none).
float fcFirstLineBaseline(const Box& box) {
    float y = 0;
    const Box* b = &box;
    // Goes down through the first in-flow block child at each level, adding offsets, until a box
    // with lines is found. The depth limit bounds the walk.
    for (int depth = 0; b && depth < kMaxBoxDepth; ++depth) {
        if (!b->lines.empty()) return y + b->lines.front().y + b->lines.front().baseline;
        const Box* next = nullptr;
        for (const auto& child : b->children) {
            if (child->isInFlow() && child->type == BoxType::Block) {
                next = child.get();
                break;
            }
            // A replaced child that comes before any block means there is no text line to align
            // with.
            if (child->isInFlow() && child->type == BoxType::Replaced) return NAN;
        }
        if (!next) return NAN;
        y += next->offset.y;
        b = next;
    }
    return NAN;
}

// An outside marker hangs before its item's first line (left of it, right of it under
// direction: rtl), baseline to baseline; with no line, at the top of the item's content.
void fcPlaceOutsideMarker(Box& marker, LayoutContext& context) {
    // The caller has checked that the marker has a parent. The item must be laid out already,
    // since its content box and first baseline are read here.
    Box& item = *marker.parent;
    layoutBox(marker, ContainingBlock{item.contentWidth, std::nullopt}, context,
              BoxConstraints{std::nullopt, std::nullopt, true, false});
    Rect content = item.contentBoxRect();
    const bool rtl = item.style->inherited.direction == Keyword::Rtl;
    // Horizontally the marker's border box touches the edge of the item's content from outside.
    float x = rtl ? content.x + content.width : content.x - marker.borderBoxWidth();
    float y = content.y;
    float itemBaseline = fcFirstLineBaseline(item);
    float markerBaseline = fcFirstLineBaseline(marker);
    // Both baselines are measured from their own box tops, so the difference is the marker's
    // offset: 20 for the item and 12 for the marker puts it at 8.
    if (!std::isnan(itemBaseline) && !std::isnan(markerBaseline)) y = itemBaseline - markerBaseline;
    marker.offset = {x, y};
}

void fcApplyRelativeOffset(Box& box) {
    const auto& s = *box.style;
    if (s.position != Keyword::Relative) return;  // sticky stands where it is, unscrolled
    const Box* container = box.parent;
    // Percentages refer to the nearest ancestor that is not inline, which is also the box that
    // holds the lines.
    while (container && container->type == BoxType::Inline)
        container = container->parent;
    float cbW = container ? container->contentWidth : 0;
    std::optional<float> cbH;
    // With an automatic container height a percentage inset has no basis: a percentage top is then
    // ignored and bottom is tried instead.
    if (container && !container->style->height.isAuto()) cbH = container->contentHeight;
    float dx = 0, dy = 0;
    // When both sides are given, left wins over right and top over bottom; the opposite sides push
    // with the sign reversed.
    if (auto l = fcResolveLength(s.inset[3], cbW)) {
        dx = *l;
    } else if (auto r = fcResolveLength(s.inset[1], cbW)) {
        dx = -*r;
    }
    if (auto t = fcResolveLength(s.inset[0], cbH)) {
        dy = *t;
    } else if (auto b = fcResolveLength(s.inset[2], cbH)) {
        dy = -*b;
    }
    // The shift is added to the offset in place, so this must run just once after each layout; a
    // second run would move the box twice.
    box.offset.x = clampLayoutPx(box.offset.x + dx);
    box.offset.y = clampLayoutPx(box.offset.y + dy);
    // An inline box's pieces move with it.
    if (box.type == BoxType::Inline && container) {
        // The pieces live in the container's lines, apart from the inline box's own offset, so
        // each piece of a box broken over several lines has to be moved too.
        for (auto& line : const_cast<Box*>(container)->lines) {
            for (auto& piece : line.inlineBoxes) {
                if (piece.box == &box) {
                    piece.x += dx;
                    piece.y += dy;
                }
            }
        }
    }
}

}  // namespace

namespace {

// Places the out-of-flow boxes of the subtree of `top` and applies relative offsets, `top`'s
// own when `placeTop`.
void fcPositionSubtree(Box& top, bool placeTop, LayoutContext& context) {
    // Pre-order, so that every box's ancestors stand where they finally are before it is
    // placed; a positioned box laid out here gets its own descendants visited after it.
    std::vector<Box*> stack{&top};
    while (!stack.empty()) {
        Box* box = stack.back();
        stack.pop_back();
        if (box != &top || placeTop) {
            // Markers come first because they are out of flow as well but hang from their item's
            // first line, not from a containing block.
            if (box->isMarker && box->isOutOfFlow() && box->parent) {
                fcPlaceOutsideMarker(*box, context);
            } else if (box->isOutOfFlow() && box->type != BoxType::Text) {
                // fcPlaceAbsolute overwrites the offset, so the static position is kept for
                // relayoutSubtree, which has to start from it again.
                box->staticPosition = box->offset;
                fcPlaceAbsolute(*box, context);
            } else {
                fcApplyRelativeOffset(*box);
            }
        }
        // Pushed last to first, so the first child is popped first and boxes are visited in
        // document order.
        for (size_t i = box->children.size(); i-- > 0;)
            stack.push_back(box->children[i].get());
    }
}

// An out-of-flow box does not affect the size or place of its siblings, so layout can restart at
// it. Markers are left out, as their place depends on their item's lines.
bool fcIsRelayoutTop(const Box& box) {
    return box.parent && box.isOutOfFlow() && !box.isMarker &&
           (box.type == BoxType::Block || box.type == BoxType::Replaced);
}

// An in-flow block where relayout can start: its fixed width and height keep its size independent
// of its contents, and both overflow axes differ from visible. Flex, grid, table and inline
// parents are ruled out because they place children by more than their size. A valid last layout
// is required, since relayoutSubtree repeats its inputs.
bool fcIsLayoutBoundary(const Box& box) {
    const auto& s = *box.style;
    const Box* parent = box.parent;
    return parent && parent->parent && box.type == BoxType::Block && !box.anonymous &&
           !box.isButton() && box.lastLayout.valid && box.isBlockLevel() &&
           (s.display == Keyword::Block || s.display == Keyword::FlowRoot) &&
           s.overflowX != Keyword::Visible && s.overflowY != Keyword::Visible &&
           fcFixedLength(s.width) && fcFixedLength(s.height) && parent->type == BoxType::Block &&
           !parent->childrenAreInline && !parent->isFlexOrGridContainer() &&
           !fcIsTableDisplay(parent->style->display);
}

// NaN stands for no baseline and never equals itself, so two missing baselines need their own test
// to count as unchanged.
bool fcSameFloat(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// `box`'s baselines changed: its ancestors take theirs again, as far as they change, where
// only a block container's own baselines read them. False where something else reads them
// (a line, a flex or grid line, a table row, a list marker).
bool fcPassBaselinesUp(const Box& box) {
    for (const Box* b = &box; b->parent; b = b->parent) {
        Box& parent = *b->parent;
        const Keyword d = parent.style->display;
        if (parent.type != BoxType::Block || parent.childrenAreInline ||
            parent.isFlexOrGridContainer() || fcIsTableDisplay(d) || parent.isButton() ||
            d == Keyword::ListItem)
            return false;
        // The old values are kept for comparison and the fields set to NaN before computing, the
        // same state layoutBox hands to computeBlockBaselines.
        const float first = parent.firstBaseline, last = parent.lastBaseline;
        parent.firstBaseline = parent.lastBaseline = NAN;
        computeBlockBaselines(parent);
        // Once a parent's baselines come out the same, nothing above it can change, so the walk
        // ends early.
        if (fcSameFloat(first, parent.firstBaseline) && fcSameFloat(last, parent.lastBaseline))
            return true;
    }
    return true;
}

}  // namespace

// Runs after the root has been laid out. Positions come first because the scrollable overflow
// depends on where boxes finally stand; the root's own shift applies only when it is relatively
// positioned.
void positionOutOfFlowBoxes(Box& root, LayoutContext& context) {
    fcPositionSubtree(root, root.style->position == Keyword::Relative, context);
    computeScrollableOverflow(root);
}

// Finds the nearest box from which layout can be repeated after a change, or nullptr when there is
// none below the root. An out-of-flow box may be its own start, but an in-flow box is not tested
// as a boundary for its own change, since its size and margins may be what changed.
Box* relayoutBoundary(Box& changed) {
    if (fcIsRelayoutTop(changed)) return &changed;
    for (Box* a = changed.parent; a && a->parent; a = a->parent) {
        if (fcIsRelayoutTop(*a) || fcIsLayoutBoundary(*a)) return a;
    }
    return nullptr;
}

// Lays out the boundary again and repositions its subtree, keeping the rest of the tree. It
// returns false when the new size, margins or baselines affect boxes outside, so the caller cannot
// rely on the remaining layout.
bool relayoutSubtree(Box& root, Box& top, LayoutContext& context) {
    const bool outOfFlow = top.isOutOfFlow();
    // Everything needed to repeat and compare the old layout is copied before clearSubtreeLayout
    // runs on the box.
    const Box::LayoutInputs inputs = top.lastLayout;
    const Point offset = top.offset, staticPosition = top.staticPosition;
    const bool staticAtRight = top.staticAtRight;
    const Size size{top.borderBoxWidth(), top.borderBoxHeight()};
    const Edges margin = top.margin;
    const float firstBaseline = top.firstBaseline, lastBaseline = top.lastBaseline;
    top.clearSubtreeLayout();
    if (outOfFlow) {
        // fcPlaceAbsolute takes box.offset as the static position, so the saved one goes back
        // there; the old final offset would shift the box by its earlier placement.
        top.offset = staticPosition;
        top.staticPosition = staticPosition;
        top.staticAtRight = staticAtRight;
        fcPlaceAbsolute(top, context);
    } else {
        ContainingBlock cb{inputs.cbWidth, std::nullopt};
        // Decodes the flag bits written by layoutInputsOf: 1 for the containing height, 2 and 4
        // for the forced width and height, 8 for shrink-to-fit, 16 for a definite height. Without
        // its bit, a stored -1 means absent and must not be used as a length.
        if (inputs.flags & 1) cb.height = inputs.cbHeight;
        BoxConstraints constraints;
        if (inputs.flags & 2) constraints.borderBoxWidth = inputs.width;
        if (inputs.flags & 4) constraints.borderBoxHeight = inputs.height;
        constraints.shrinkToFit = inputs.flags & 8;
        constraints.heightIsDefinite = inputs.flags & 16;
        layoutBox(top, cb, context, constraints);
        // The parent placed this box and is not laid out again, so the old offset stays valid as
        // long as size and margins match, which is tested next.
        top.offset = offset;
        const Edges& m = top.margin;
        if (top.borderBoxWidth() != size.width || top.borderBoxHeight() != size.height ||
            m.top != margin.top || m.right != margin.right || m.bottom != margin.bottom ||
            m.left != margin.left)
            return false;
        // Changed baselines alone need not end the attempt: fcPassBaselinesUp carries them to the
        // ancestors and fails only where something other than a plain block reads them.
        if ((!fcSameFloat(top.firstBaseline, firstBaseline) ||
             !fcSameFloat(top.lastBaseline, lastBaseline)) &&
            !fcPassBaselinesUp(top))
            return false;
    }
    if (context.stopped) return true;
    // top itself is skipped: fcPlaceAbsolute has just placed it, or its restored offset already
    // includes its relative shift, which would otherwise be added twice.
    fcPositionSubtree(top, false, context);
    computeScrollableOverflow(root);
    return true;
}

}  // namespace platform::web::layout
