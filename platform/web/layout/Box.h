#pragma once
// The box tree (CSS Display 3, section 2): what the layout stage makes of the styled document.
// Each element that generates boxes gets one Box (its principal box); text gets Text boxes;
// ::before and ::after with content, list markers and the anonymous block boxes that wrap runs
// of inline content beside blocks (CSS 2.1 section 9.2.1.1) get boxes of their own.
//
// Geometry, filled by layout: every position is relative to the parent box's border-box
// top-left corner (the box tree's parent, also for absolutely positioned boxes), in CSS px.
// Line boxes and their fragments are relative to the border-box corner of the block container
// that holds them. absoluteRect() sums the offsets up to the root, whose offset is its place
// in the page.
//
// A tree is made by buildBoxTree (BoxTreeBuilder.h), laid out by PageLayout::update(), read
// by the painter and by PageLayout's geometry queries; kept while the document's changes only
// restyle it (PageLayout.h), thrown away whole when they change which boxes there are. Main
// thread only. Bounded: a tree has at most kMaxBoxes boxes and kMaxBoxDepth
// nesting (deeper or further content is left out, as if display: none).
//
// The tree's root is the root element's box (<html>), laid out in the initial containing block
// (the viewport); the <body> box is its block child whose node is the body element. The
// canvas background (CSS Backgrounds 3 section 2.11.2) is canvasBackgroundBox(root)'s
// background, painted over the whole canvas; that box then paints no background of its own.
// An absolutely positioned box's offset is relative to its box-tree parent too; before
// positionOutOfFlowBoxes places it, it holds its static position (its margin-box corner).
// An outside list marker is an absolutely positioned Block (isMarker) placed the same way.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/Selector.h"

namespace platform::web::dom {
class Node;
}

namespace platform::web::layout {

inline constexpr size_t kMaxBoxes = 200000;
inline constexpr int kMaxBoxDepth = 512;

struct Point {
    float x = 0, y = 0;
};

struct Size {
    float width = 0, height = 0;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    float right() const { return x + width; }
    float bottom() const { return y + height; }
    bool contains(float px, float py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

// A table cell's border where its table's borders collapse: each edge drawn in the border that
// won it (`style`: the cell's style with those sides), `widths` wide, reaching `outset` past
// the border box (at the table's sides the cell draws the table's half too). The table itself
// gets one with no widths: it draws no border.
struct CollapsedBorder {
    std::shared_ptr<const style::ComputedStyle> style;
    Edges widths, outset;
};

class Box;
class ShapedText;

// One piece of a line (CSS Inline 3): a run of one Text box's text, an atomic inline (an
// inline-block, inline-flex or inline-table box, a replaced box), a <br>, or a list marker.
struct LineFragment {
    Box* box = nullptr;
    // The fragment's rect: text: its advance by the font's content area (ascent + descent);
    // an atomic inline: its border box (its margins lie outside).
    float x = 0, y = 0, width = 0, height = 0;
    float baseline = 0;  // from y
    // Text: the byte range of box->text this fragment shows, after white-space processing as
    // `text` (what is drawn: collapsed spaces, text-transform, an ellipsis).
    uint32_t start = 0, length = 0;
    std::string text;
    std::shared_ptr<const ShapedText> shaped;  // text: the glyphs, drawn by the painter
};

// An inline box's piece on one line (a <span> that wraps over two lines has two): what its
// background and borders are painted in, and what getClientRects answers for it.
struct InlineBoxFragment {
    Box* box = nullptr;
    float x = 0, y = 0, width = 0, height = 0;  // border box of the piece
    bool first = true, last = true;  // whether its start (end) padding, border and margin show here
};

// A rect covering the whole plane: the ink overflow of what layout has not measured.
inline constexpr Rect kEverywhere{-style::kMaxLengthPx, -style::kMaxLengthPx,
                                  2 * style::kMaxLengthPx, 2 * style::kMaxLengthPx};

struct LineBox {
    float x = 0, y = 0, width = 0, height = 0;  // the line's used extent
    float baseline = 0;                         // from y
    // What painting the line may touch (its text's glyphs and shadows, its inline boxes'
    // pieces with their shadows and outlines, its atomic inlines' ink), relative to the same
    // corner as the line.
    Rect inkOverflow = kEverywhere;
    std::vector<LineFragment> fragments;
    std::vector<InlineBoxFragment> inlineBoxes;
};

enum class BoxType : uint8_t {
    // A box that lays out its children (display block, inline-block, list-item, flow-root,
    // flex, inline-flex, table and its parts, anonymous blocks): its style's display says which
    // formatting context it establishes or takes part in.
    Block,
    Inline,     // an inline box (span, a, b): its children flow in its block container's lines
    Text,       // a run of text, from a Text node or a string in `content`
    Replaced,   // img, video, iframe, canvas, embed, object, input, textarea, select
    LineBreak,  // <br>
};

enum class ReplacedKind : uint8_t { None, Image, Video, IFrame, Canvas, Control };

class Box {
  public:
    Box(BoxType type, std::shared_ptr<const style::ComputedStyle> style, const dom::Node* node)
        : type(type), style(std::move(style)), node(node) {}
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    BoxType type;
    std::shared_ptr<const style::ComputedStyle> style;  // never null
    // The element or text the box is for; null for anonymous boxes. ::before, ::after and
    // markers name their element and say which in `pseudo`.
    const dom::Node* node;
    style::PseudoElement pseudo = style::PseudoElement::None;
    bool isMarker = false;   // a list item's ::marker
    bool anonymous = false;  // an anonymous block, or an anonymous table wrapper part
    Box* parent = nullptr;
    std::vector<std::unique_ptr<Box>> children;

    std::string text;  // Text: the text as the document has it (white space not yet collapsed)
    // Replaced: what it is and its natural size (hasNaturalSize false: none, e.g. an image
    // not loaded yet, which lays out as 0 x 0 unless sized).
    ReplacedKind replaced = ReplacedKind::None;
    bool hasNaturalSize = false;
    float naturalWidth = 0, naturalHeight = 0;
    // A ratio (width / height) without a natural size, 0 when none: an svg with a viewBox alone.
    float naturalRatio = 0;

    // Set by the builder: every in-flow child is inline-level (the box establishes an inline
    // formatting context and holds `lines`), or every one is block-level.
    bool childrenAreInline = false;

    // --- Used geometry, written by layout ---
    Point offset;  // border-box corner, relative to the parent box's border-box corner
    float contentWidth = 0, contentHeight = 0;
    // What a Block's contents took of its height when laid out (contentHeight may be more: a
    // height or min-height): table cells align their contents in the rest.
    float contentsHeight = 0;
    Edges margin, border, padding;
    std::shared_ptr<const CollapsedBorder> collapsedBorder;  // tables whose borders collapse
    // The first and last baselines, from the border-box top (NaN: none), for inline-block
    // and flex and table baseline alignment.
    float firstBaseline = NAN, lastBaseline = NAN;
    std::vector<LineBox> lines;  // childrenAreInline: the lines, in order
    // The scrollable overflow (CSS Overflow 3): the union of the padding box and what the
    // descendants overflow it by, relative to the border-box corner.
    Rect scrollableOverflow;
    // The ink overflow (CSS Overflow 3): what painting the box and its descendants may touch
    // (box shadows, outlines, glyphs past their lines; inside an overflow clip only the box),
    // relative to the border-box corner; the painter skips a box whose ink misses what it
    // draws. kEverywhere until layout measures it; a filter makes it kEverywhere.
    Rect inkOverflow = kEverywhere;

    // A scroll container's scroll offset and a sticky box's move, as applied to the tree:
    // a scroll container's children (and the lines it holds) stand moved by -scrollOffset,
    // but for out-of-flow descendants whose containing block is outside it; a sticky box's
    // own offset carries stickyOffset. Set by PageLayout after layout, never by layout.
    Point scrollOffset, stickyOffset;
    // An out-of-flow box's static position (its offset before positionOutOfFlowBoxes placed
    // it), kept so that the box can be laid out and placed again on its own.
    Point staticPosition;
    // Whether the static position's x is where the box's right margin edge stands (its place
    // in a right-to-left line) rather than its left.
    bool staticAtRight = false;

    // layoutBox's inputs the last time it laid this box out: laying it out again the same way
    // (a flex or table pass measuring, then placing) keeps the result instead of redoing it.
    // The containing block's height counts only where the box's own heights are percentages.
    struct LayoutInputs {
        bool valid = false;
        float cbWidth = 0, cbHeight = 0, width = 0, height = 0;
        uint8_t flags = 0;
        bool operator==(const LayoutInputs&) const = default;
    };
    LayoutInputs lastLayout;

    // What painting keeps between paints (the root box's: the page's blurred shadow masks),
    // opaque to layout; PageLayout hands the root's on to the next tree it builds.
    mutable std::shared_ptr<void> paintCache;

    // --- Queries ---
    bool isBlockLevel() const;  // display's outer type is block (after blockification)
    bool isInlineLevel() const { return !isBlockLevel(); }
    bool isAtomicInline() const;  // inline-level but laid out as one piece
    // Floating and out-of-flow: a Block or Replaced box's own float and position (Text and
    // LineBreak boxes share their element's style and are never either).
    bool isFloating() const {
        return (type == BoxType::Block || type == BoxType::Replaced) &&
               style->floating != style::Keyword::None && !isOutOfFlow();
    }
    bool isOutOfFlow() const;  // position absolute or fixed
    bool isAbsolutelyPositioned() const { return isOutOfFlow(); }
    bool isInFlow() const { return !isFloating() && !isOutOfFlow(); }
    bool establishesBlockFormattingContext() const;
    // The principal box of a <button> element (which lays out its insides on its own, its
    // content centred in it).
    bool isButton() const;
    // A Block whose in-flow children are laid out and painted as flex or grid items: a flex or
    // grid container, or the old -webkit-box (laid out by the flex algorithm).
    bool isFlexOrGridContainer() const {
        return type == BoxType::Block && (style::isFlexOrGridDisplay(style->display) ||
                                          style::isLegacyFlexBoxDisplay(style->display));
    }

    float borderBoxWidth() const {
        return contentWidth + padding.horizontal() + border.horizontal();
    }
    float borderBoxHeight() const { return contentHeight + padding.vertical() + border.vertical(); }
    Rect borderBoxRect() const { return {0, 0, borderBoxWidth(), borderBoxHeight()}; }
    Rect paddingBoxRect() const {
        return {border.left, border.top, contentWidth + padding.horizontal(),
                contentHeight + padding.vertical()};
    }
    Rect contentBoxRect() const {
        return {border.left + padding.left, border.top + padding.top, contentWidth, contentHeight};
    }
    // The border-box corner in page coordinates (offsets summed up to the root).
    Point absolutePosition() const;
    Rect absoluteRect() const;  // the border box in page coordinates

    Box* appendChild(std::unique_ptr<Box> child);
    // Forgets the used geometry (as the builder made it), for laying the kept box out again.
    void clearLayout();
    // The same for the box and every box below it.
    void clearSubtreeLayout();
};

// The box whose background paints the canvas: the root's, or when the root (an <html>) has
// neither a background colour nor an image, its <body> box's.
const Box* canvasBackgroundBox(const Box& root);

}  // namespace platform::web::layout
