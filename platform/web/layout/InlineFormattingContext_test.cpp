/*
 * Checks how inline content is broken into lines, aligned, measured and placed beside floats, by
 * comparing geometry with numbers recorded from a browser. Most cases build a small box tree by
 * hand in an InlineFixture, call layoutInlineContent on its root, then read the lines, text
 * fragments and box offsets left in the tree. The later cases, on form controls, trailing floats,
 * top and bottom alignment and quirks mode, lay out real HTML and CSS through LayoutTestPage and
 * compare page rectangles. Tree first, then layout, then reading is the needed order, since the
 * results live in the boxes and are replaced by the next layout.
 */
#include "platform/web/layout/InlineFormattingContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/ReferenceFonts.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/layout/TextShaping.h"

// The expected numbers are what headless Chromium gives for the same content with the fonts
// of this machine (default font "Times New Roman": Liberation Serif, 16px; line-height normal
// 18px, ascent 14, descent 3).

namespace platform::web::layout {
namespace {

using style::ComputedStyle;
using style::Keyword;
using StyleEdit = std::function<void(ComputedStyle&)>;

// Slack in CSS pixels for positions and widths. It absorbs small rounding differences in glyph
// advances yet still catches a one-pixel slip; checks on exact fractions pass a tighter value of
// their own.
constexpr float kTolerance = 0.1f;

// A block container with inline content, built by hand.
class InlineFixture {
  public:
    // Does by hand what a parent's layout would have done: marks the children as inline and fixes
    // the content width that lines are broken against. The edit runs after the display is set, so
    // a case may override anything, and it is tested first because calling an empty std::function
    // throws.
    explicit InlineFixture(float width, const StyleEdit& edit = {}) {
        auto s = std::make_shared<ComputedStyle>(ComputedStyle::initial());
        s->display = s->originalDisplay = Keyword::Block;
        if (edit) edit(*s);
        root = std::make_unique<Box>(BoxType::Block, s, nullptr);
        root->childrenAreInline = true;
        root->contentWidth = width;
    }

    // The text box shares its parent's style object instead of getting one of its own, so the text
    // is shaped with exactly what the parent holds. The parent takes ownership; the returned
    // pointer stays good as long as the tree does.
    Box* text(Box& parent, std::string t) {
        auto b = std::make_unique<Box>(BoxType::Text, parent.style, nullptr);
        b->text = std::move(t);
        return parent.appendChild(std::move(b));
    }
    Box* text(std::string t) { return text(*root, std::move(t)); }

    // The order matters: initial values, then what the parent passes down, then the display, and
    // the case's edit last so that it wins over all of them. The parent's own style must therefore
    // be complete before a child is made.
    std::shared_ptr<ComputedStyle> childStyle(const Box& parent,
                                              Keyword display,
                                              const StyleEdit& edit) {
        auto s = std::make_shared<ComputedStyle>(ComputedStyle::initial());
        style::inheritFrom(*s, *parent.style);
        s->display = s->originalDisplay = display;
        if (edit) edit(*s);
        return s;
    }
    // The span is returned empty; text goes into it with text(*span, ...), and takes the span's
    // style rather than the root's.
    Box* span(Box& parent, const StyleEdit& edit = {}) {
        return parent.appendChild(std::make_unique<Box>(
            BoxType::Inline, childStyle(parent, Keyword::Inline, edit), nullptr));
    }
    Box* span(const StyleEdit& edit = {}) { return span(*root, edit); }
    // An empty inline-block of a fixed size.
    Box* inlineBlock(Box& parent, float width, float height, const StyleEdit& edit = {}) {
        // The size goes into the style and not into contentWidth, because an atomic inline is
        // sized during layout, unlike the root, whose width is given from outside.
        auto s = childStyle(parent, Keyword::InlineBlock, edit);
        s->width = style::Length::px(width);
        s->height = style::Length::px(height);
        // The box type is Block, the same as for a float; only the display in the style tells the
        // two apart.
        auto b = std::make_unique<Box>(BoxType::Block, s, nullptr);
        b->childrenAreInline = true;
        return parent.appendChild(std::move(b));
    }
    Box* br(Box& parent) {
        return parent.appendChild(std::make_unique<Box>(
            BoxType::LineBreak, childStyle(parent, Keyword::Inline, {}), nullptr));
    }
    Box* br() { return br(*root); }

    // Returns the height taken by the lines. Each call clears root->lines first, so fragment
    // pointers and references taken from an earlier layout must not be used after it. Without a
    // FloatSpace every line gets the full content width.
    float layout(FloatSpace* floats = nullptr) {
        return layoutInlineContent(*root, floats, context);
    }
    // Does not depend on the root's width: min-content measures with 0 available, so lines end at
    // each chance to break, and max-content with infinity, so only forced breaks end them.
    float intrinsic(IntrinsicSize which) {
        return inlineContentIntrinsicWidth(*root, which, context);
    }

    // The text fragments of every line, in order.
    std::vector<const LineFragment*> textFragments() const {
        // The pointers lead into root->lines and last until the next layout. Fragments without
        // shaped text are left out, so an index here counts pieces of text and not everything on
        // the line.
        std::vector<const LineFragment*> out;
        for (const LineBox& line : root->lines) {
            for (const LineFragment& f : line.fragments) {
                if (f.shaped) out.push_back(&f);
            }
        }
        return out;
    }
    // The width of each line's content (first text fragment's start to last one's end).
    std::vector<float> lineWidths() const {
        std::vector<float> out;
        for (const LineBox& line : root->lines) {
            // The limits start inside out, so a line with no shaped text ends with right below
            // left and reports 0. It still gets an entry, which keeps the indices here equal to
            // the line numbers.
            float left = 1e9f, right = -1e9f;
            for (const LineFragment& f : line.fragments) {
                if (!f.shaped) continue;
                left = std::min(left, f.x);
                right = std::max(right, f.x + f.width);
            }
            out.push_back(right > left ? right - left : 0);
        }
        return out;
    }

    // Owns the whole tree; the Box pointers handed out by the builders die with the fixture.
    std::unique_ptr<Box> root;
    // Used by both layout and intrinsic measuring. If it is stopped while content is collected,
    // layout returns 0 and leaves no lines, which a case would see as a wrong height.
    LayoutContext context{320, 568};
};

// ASSERT_EQ leaves only this helper, not the calling test, when the counts differ. That is enough
// to keep the loop from reading past the shorter vector, but the caller goes on with its next
// checks.
void expectWidths(const std::vector<float>& actual,
                  const std::vector<float>& expected,
                  const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], kTolerance) << what << " line " << i;
}

TEST(InlineFormattingContext, WrapsLatinAndChineseTextAsTheBrowserDoes) {
    // The widths below hold only for the reference fonts, so the test ends here, before any
    // misleading mismatch, when they cannot be set up.
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    struct Case {
        const char* text;
        float height;
        std::vector<float> widths;
        float firstTextTop;
    } cases[] = {
        {"The quick brown fox jumps over the lazy dog",
         72,
         {64.422f, 66.219f, 95.094f, 54.656f},
         0},
        // No line starts with "，" or "。": "试" goes down with the comma. The fallback CJK
        // font's ascent and descent make every line 24px high.
        {"中文字符测试中文字符测试，中文。", 72, {96.016f, 80.016f, 80.016f}, 6},
        {"广告Hello World中文测试abc", 72, {67.563f, 87.609f, 38.219f}, 6},
        {"Supercalifragilisticexpialidocious", 18, {215.047f}, 0},  // overflows, unbroken
    };
    // The height and the list of widths check the line count twice: 72 is four lines of 18 for the
    // Latin text, but three of 24 once a CJK fallback font is involved. The text fragment itself
    // stays 17 high in both, because its box follows the primary font; only its top moves, from 0
    // to 6.
    for (const Case& c : cases) {
        InlineFixture f(100);
        f.text(c.text);
        EXPECT_NEAR(f.layout(), c.height, kTolerance) << c.text;
        expectWidths(f.lineWidths(), c.widths, c.text);
        ASSERT_FALSE(f.textFragments().empty());
        EXPECT_NEAR(f.textFragments()[0]->y, c.firstTextTop, kTolerance) << c.text;
        EXPECT_EQ(f.textFragments()[0]->height, 17) << c.text;
    }
}

TEST(InlineFormattingContext, LinesFollowEachOtherAndSaySourceRanges) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    InlineFixture f(120);
    // The two spaces are deliberate: they make the drawn text shorter than the source it came
    // from, which tells the two kinds of text apart below.
    Box* t = f.text("The  quick brown fox");
    f.layout();
    ASSERT_EQ(f.root->lines.size(), 2u);
    EXPECT_EQ(f.root->lines[1].y, 18);
    const LineFragment& first = f.root->lines[0].fragments[0];
    EXPECT_EQ(first.text, "The quick brown");  // collapsed, the trailing space gone
    // start and length count in the box's source text, before white space is collapsed. Cutting
    // the source with them gives back both spaces, while the fragment's own text has one.
    EXPECT_EQ(t->text.substr(first.start, first.length).substr(0, 10), "The  quick");
    EXPECT_EQ(first.baseline, 13);
    EXPECT_EQ(f.root->lines[0].baseline, 13);
    EXPECT_EQ(f.root->firstBaseline, 13);
    // The container's last baseline is measured from its top: the second line's y of 18 plus that
    // line's baseline of 13.
    EXPECT_EQ(f.root->lastBaseline, 31);
}

// The two properties differ in when they cut a word. overflow-wrap does so only if the word cannot
// fit on a line of its own, while word-break: break-all cuts anywhere: the long word starts right
// after "Hello " and fills the first line to 99.969 of 100.
TEST(InlineFormattingContext, BreakingInsideWords) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    struct Case {
        StyleEdit edit;
        const char* text;
        std::vector<float> widths;
    } cases[] = {
        {[](ComputedStyle& s) { s.inherited.overflowWrap = Keyword::BreakWord; },
         "Supercalifragilisticexpialidocious",
         {99.516f, 93.313f, 22.234f}},
        {[](ComputedStyle& s) { s.inherited.wordBreak = Keyword::BreakAll; },
         "Hello Supercalifragilistic",
         {99.969f, 61.313f}},
    };
    for (const Case& c : cases) {
        InlineFixture f(100, c.edit);
        f.text(c.text);
        f.layout();
        expectWidths(f.lineWidths(), c.widths, c.text);
    }
}

TEST(InlineFormattingContext, WhiteSpaceProcessing) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // The expected widths follow from the spaces kept, each 4 wide. "a b" is 7.109 + 4 + 8 =
    // 19.109; with three spaces between the letters it is 27.109, and pre-wrap, which also keeps
    // the three at the end, gives 39.109.
    struct Case {
        Keyword whiteSpace;
        const char* text;
        std::vector<std::string> lines;  // the text drawn on each line
        std::vector<float> widths;
    } cases[] = {
        {Keyword::Normal, "  a  \n\t b  ", {"a b"}, {19.109f}},
        {Keyword::Normal, "中文\n中文", {"中文 中文"}, {68.016f}},  // a segment break is a space
        {Keyword::Pre, "a   b\n  c", {"a   b", "  c"}, {27.109f, 15.109f}},
        {Keyword::PreLine, "a   b  \n  c", {"a b", "c"}, {19.109f, 7.109f}},
        {Keyword::PreWrap, "a   b   ", {"a   b   "}, {39.109f}},
        {Keyword::Nowrap, "The quick brown fox jumps", {"The quick brown fox jumps"}, {177.75f}},
    };
    for (const Case& c : cases) {
        // The nowrap text is 177.75 wide, so only a container narrower than that shows that it
        // refuses to wrap. The other cases get ample room, so that a second line can come only
        // from a kept newline.
        InlineFixture f(c.whiteSpace == Keyword::Nowrap ? 100 : 300,
                        [&](ComputedStyle& s) { s.inherited.whiteSpace = c.whiteSpace; });
        f.text(c.text);
        f.layout();
        std::vector<std::string> texts;
        for (const LineBox& line : f.root->lines) {
            // Joins the line's fragments, since what matters is the text drawn on a line and not
            // how many pieces it was shaped in.
            std::string t;
            for (const LineFragment& fr : line.fragments)
                t += fr.text;
            texts.push_back(t);
        }
        EXPECT_EQ(texts, c.lines) << c.text;
        expectWidths(f.lineWidths(), c.widths, c.text);
    }
}

TEST(InlineFormattingContext, SpacesCollapseAcrossInlineBoxesAndLinesOfNothingTakeNoHeight) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    InlineFixture f(300);
    // Collapsing runs across box borders: the first space of a run stays with the text it follows
    // and the rest vanish, even inside the span. So "b" starts at 7.109 + 4 = 11.109, and "c" at
    // 11.109 + 8 + 4 = 23.109.
    f.text("  a  ");
    Box* span = f.span();
    f.text(*span, " b ");
    f.text("  c  ");
    EXPECT_EQ(f.layout(), 18);
    auto texts = f.textFragments();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->text, "a ");
    EXPECT_EQ(texts[1]->text, "b ");
    EXPECT_EQ(texts[2]->text, "c");
    EXPECT_NEAR(texts[1]->x, 11.109f, kTolerance);
    EXPECT_NEAR(texts[2]->x, 23.109f, kTolerance);

    // Collapsible spaces and a span without edges make no line at all, so neither height nor a
    // LineBox may appear.
    InlineFixture spaces(300);
    spaces.text("   \n  ");
    spaces.span();  // empty, no edges
    EXPECT_EQ(spaces.layout(), 0);
    EXPECT_TRUE(spaces.root->lines.empty());

    // Left and right padding alone is enough to make the line count, even without text: the span
    // now takes up room, and the line gets its full 18.
    InlineFixture padded(300);
    padded.span([](ComputedStyle& s) { s.padding[1] = s.padding[3] = style::Length::px(5); });
    EXPECT_EQ(padded.layout(), 18);
}

TEST(InlineFormattingContext, LineBreaks) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    InlineFixture f(300);
    // Two breaks in a row leave an empty line between them that still has full height: "a", "b",
    // nothing, "c" make 4 x 18 = 72.
    f.text("a");
    f.br();
    f.text("b");
    f.br();
    f.br();
    f.text("c");
    EXPECT_EQ(f.layout(), 72);

    InlineFixture g(300);
    // The space before the break hangs at a line's end and the one after it opens a line, so both
    // go: "b" must start at 0 and not 4 to the right.
    g.text("a ");
    g.br();
    g.text(" b");
    EXPECT_EQ(g.layout(), 36);
    auto texts = g.textFragments();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "a");
    EXPECT_EQ(texts[1]->text, "b");
    EXPECT_EQ(texts[1]->x, 0);
    EXPECT_EQ(texts[1]->y, 18);
}

TEST(InlineFormattingContext, TextAlignAndIndent) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // Lefts come from the room a line leaves in 100. "Hello" is 35.547 wide, so right alignment
    // puts it at 64.453 and centring at about half of that. A centred line that overflows stays at
    // 0 instead of moving off the left side. With a 20 indent the first line has 80 left, which
    // still holds "Hello world" at 76.875.
    struct Case {
        StyleEdit edit;
        const char* text;
        std::vector<float> lefts, widths;
    } cases[] = {
        {[](ComputedStyle& s) { s.inherited.textAlign = Keyword::Center; },
         "Hello",
         {32.219f},
         {35.547f}},
        {[](ComputedStyle& s) { s.inherited.textAlign = Keyword::WebkitCenter; },
         "Hello",
         {32.219f},
         {35.547f}},
        {[](ComputedStyle& s) { s.inherited.textAlign = Keyword::Right; },
         "Hello",
         {64.453f},
         {35.547f}},
        {[](ComputedStyle& s) { s.inherited.textAlign = Keyword::End; },
         "Hello",
         {64.453f},
         {35.547f}},
        {[](ComputedStyle& s) { s.inherited.textAlign = Keyword::Justify; },
         "aaa bbb ccc ddd eee fff",
         {0, 0},
         {100, 68.719f}},
        {[](ComputedStyle& s) { s.inherited.textAlign = Keyword::Justify; },
         "中文字符测试中文字符测试",
         {0, 0},
         {100, 96.016f}},
        {[](ComputedStyle& s) { s.inherited.textIndent = style::Length::px(20); },
         "Hello world again",
         {20, 0},
         {76.875f, 34.656f}},
        {[](ComputedStyle& s) { s.inherited.textAlign = Keyword::Center; },
         "Supercalifragilisticexpialidocious",
         {0},
         {215.047f}},  // overflowing: at the start
        // Right to left: start is the right, end the left, a justified last line at the start.
        {[](ComputedStyle& s) { s.inherited.direction = Keyword::Rtl; },
         "Hello",
         {64.453f},
         {35.547f}},
        {[](ComputedStyle& s) {
             s.inherited.direction = Keyword::Rtl;
             s.inherited.textAlign = Keyword::End;
         },
         "Hello",
         {0},
         {35.547f}},
        {[](ComputedStyle& s) {
             // Justified lines are stretched to the full 100 except the last one, which goes to
             // the start side. In a right-to-left container that is the right: 100 - 68.719 =
             // 31.281.
             s.inherited.direction = Keyword::Rtl;
             s.inherited.textAlign = Keyword::Justify;
         },
         "aaa bbb ccc ddd eee fff",
         {0, 31.281f},
         {100, 68.719f}},
        {[](ComputedStyle& s) {
             // Left is a physical side, unlike start and end, so it does not turn around with the
             // direction.
             s.inherited.direction = Keyword::Rtl;
             s.inherited.textAlign = Keyword::Left;
         },
         "Hello",
         {0},
         {35.547f}},
    };
    for (const Case& c : cases) {
        InlineFixture f(100, c.edit);
        f.text(c.text);
        f.layout();
        expectWidths(f.lineWidths(), c.widths, c.text);
        std::vector<float> lefts;
        // Relies on the first fragment being the leftmost one and on no line being empty, which
        // holds here as each case is a single run of Latin or Chinese text.
        for (const LineBox& line : f.root->lines)
            lefts.push_back(line.fragments.front().x);
        expectWidths(lefts, c.lefts, std::string(c.text) + " (left)");
    }
}

TEST(InlineFormattingContext, VerticalAlignOfAnAtomicInline) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // x<inline-block 10x10 vertical-align: ...>y (Chromium: the line's height and the block's
    // top, 4.33, 7.19, 21.33 and 1.2 rounded to hundredths)
    struct Case {
        style::Length verticalAlign;
        float lineHeight, top;
    } cases[] = {
        {style::Length::fromKeyword(Keyword::Baseline), 18, 3},
        {style::Length::fromKeyword(Keyword::Middle), 18, 4.328125f},
        {style::Length::fromKeyword(Keyword::Top), 18, 0},
        {style::Length::fromKeyword(Keyword::Bottom), 18, 8},
        {style::Length::fromKeyword(Keyword::TextTop), 18, 0},
        {style::Length::fromKeyword(Keyword::TextBottom), 18, 7},
        {style::Length::fromKeyword(Keyword::Sub), 18, 7.1875f},
        {style::Length::fromKeyword(Keyword::Super), 21.328125f, 0},
        {style::Length::px(5), 20, 0},
        {style::Length::percentage(-50), 22, 12},
        {style::Length::percentage(10), 18, 1.203125f},
    };
    for (const Case& c : cases) {
        InlineFixture f(300);
        f.text("x");
        Box* block = f.inlineBlock(*f.root, 10, 10,
                                   [&](ComputedStyle& s) { s.verticalAlign = c.verticalAlign; });
        f.text("y");
        const float height = f.layout();
        // Keywords print as their enum number, and the value tells the length and percentage cases
        // apart.
        const std::string what = "vertical-align " + std::to_string(int(c.verticalAlign.keyword)) +
                                 " " + std::to_string(c.verticalAlign.value);
        // Tighter than the usual tolerance, because the fractions are the point here: 1.203 and
        // 4.328 come from the alignment arithmetic and not from glyph widths.
        EXPECT_NEAR(height, c.lineHeight, 0.02f) << what;
        EXPECT_NEAR(block->offset.y, c.top, 0.02f) << what;
        EXPECT_NEAR(block->offset.x, 8, kTolerance) << what;
    }
}

TEST(InlineFormattingContext, InlineBlockBaselineIsItsLastLine) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // Clipping changes only which edge sits on the baseline. Unclipped, the block's own text line
    // lies on the outer baseline and the line is as high as the block: 18 + 2 x 5 + 2 x 1 = 30.
    // Clipped, its bottom edge lies there, and the 5 that the outer text needs below the baseline
    // come on top: 35.
    for (bool clips : {false, true}) {
        InlineFixture f(300);
        f.text("x");
        auto s = f.childStyle(*f.root, Keyword::InlineBlock, [&](ComputedStyle& st) {
            st.padding = {style::Length::px(5), style::Length::px(5), style::Length::px(5),
                          style::Length::px(5)};
            for (auto& b : st.border) {
                b.width = 1;
                b.style = Keyword::Solid;
            }
            if (clips) st.overflowX = st.overflowY = Keyword::Hidden;
        });
        // Built without inlineBlock(), which would give it a fixed size: this one must shrink to
        // its text, 16 wide plus 12 of padding and border, making 28.
        auto ib = std::make_unique<Box>(BoxType::Block, s, nullptr);
        ib->childrenAreInline = true;
        Box* block = f.root->appendChild(std::move(ib));
        f.text(*block, "Hi");
        f.text("y");
        // Chromium: 28 x 30 at (8, 0); the line 30 high, 35 when the block clips (its
        // baseline is then its bottom margin edge).
        EXPECT_NEAR(f.layout(), clips ? 35 : 30, kTolerance);
        EXPECT_NEAR(block->offset.x, 8, kTolerance);
        EXPECT_NEAR(block->offset.y, 0, kTolerance);
        EXPECT_NEAR(block->borderBoxWidth(), 28, kTolerance);
        EXPECT_NEAR(block->borderBoxHeight(), 30, kTolerance);
    }
}

TEST(InlineFormattingContext, LineHeightAndInlineBoxes) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // The span's box keeps its font's height of 17 whatever the line height is, and is centred in
    // it by rounding down: (24 - 17) / 2 = 3.5 gives 3, and (10 - 17) / 2 = -3.5 gives -4. A tight
    // line height therefore puts the box partly above its line.
    struct Case {
        style::LineHeight lineHeight;
        float height, spanTop;
    } cases[] = {
        {{style::LineHeight::Type::Number, 1.5f}, 24, 3},
        {{style::LineHeight::Type::Fixed, 30}, 30, 6},
        {{style::LineHeight::Type::Fixed, 10}, 10, -4},
        {{style::LineHeight::Type::Normal, 0}, 18, 0},
        {{style::LineHeight::Type::Fixed, 0}, 0, -9},
    };
    for (const Case& c : cases) {
        InlineFixture f(300, [&](ComputedStyle& s) { s.inherited.lineHeight = c.lineHeight; });
        Box* span = f.span();
        f.text(*span, "Hxg");
        EXPECT_NEAR(f.layout(), c.height, kTolerance) << c.height;
        // A line height of 0 must still produce a line. Stopping here also keeps the indexing
        // below from reading an empty vector.
        ASSERT_EQ(f.root->lines.size(), 1u);
        ASSERT_EQ(f.root->lines[0].inlineBoxes.size(), 1u);
        const InlineBoxFragment& piece = f.root->lines[0].inlineBoxes[0];
        EXPECT_NEAR(piece.y, c.spanTop, kTolerance) << c.height;
        EXPECT_NEAR(piece.height, 17, kTolerance);
        // The box's offset is taken from its first fragment, relative to its parent. The root has
        // no border or padding, so the two values agree.
        EXPECT_NEAR(span->offset.y, c.spanTop, kTolerance);
    }

    // a<span style="font-size:32px">B</span>c: the bigger font sets the line.
    InlineFixture mixed(300);
    mixed.text("a");
    Box* big = mixed.span([](ComputedStyle& s) { s.inherited.fontSize = 32; });
    mixed.text(*big, "B");
    mixed.text("c");
    EXPECT_NEAR(mixed.layout(), 37, kTolerance);
    EXPECT_NEAR(mixed.root->lines[0].inlineBoxes[0].y, 0, kTolerance);
    EXPECT_NEAR(mixed.root->lines[0].inlineBoxes[0].height, 36, kTolerance);

    // a<span 24px>b</span><span 10px super>c</span>
    InlineFixture sizes(300);
    sizes.text("a");
    sizes.text(*sizes.span([](ComputedStyle& s) { s.inherited.fontSize = 24; }), "b");
    sizes.text(*sizes.span([](ComputedStyle& s) {
        s.inherited.fontSize = 10;
        s.verticalAlign = style::Length::fromKeyword(Keyword::Super);
    }),
               "c");
    EXPECT_NEAR(sizes.layout(), 27, kTolerance);
    // One piece for each span, in the order of the content. The second starts where the 24px "b"
    // ends: 7.109 + 12 = 19.109.
    const auto& pieces = sizes.root->lines[0].inlineBoxes;
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR(pieces[0].x, 7.109f, kTolerance);
    EXPECT_NEAR(pieces[1].x, 19.109f, kTolerance);
    EXPECT_NEAR(pieces[1].y, 5.672f, 0.02f);
    EXPECT_NEAR(pieces[1].height, 11, kTolerance);
}

TEST(InlineFormattingContext, InlineBoxWrappingOverTwoLines) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // aa <span style="padding:0 10px;border:2px solid">bbb ccc ddd eee</span> ff
    InlineFixture f(100);
    // The span starts after "aa " at 18.203. Its first piece is 2 + 10 on the left plus about 49.3
    // of text, 61.313 in all; adding " ddd" would pass 100, so the line breaks there.
    f.text("aa ");
    Box* span = f.span([](ComputedStyle& s) {
        s.padding[1] = s.padding[3] = style::Length::px(10);
        for (auto& b : s.border) {
            b.width = 2;
            b.style = Keyword::Solid;
        }
    });
    f.text(*span, "bbb ccc ddd eee");
    f.text(" ff");
    EXPECT_EQ(f.layout(), 36);
    ASSERT_EQ(f.root->lines.size(), 2u);
    const InlineBoxFragment& a = f.root->lines[0].inlineBoxes.at(0);
    const InlineBoxFragment& b = f.root->lines[1].inlineBoxes.at(0);
    EXPECT_NEAR(a.x, 18.203f, kTolerance);
    // Borders above and below are drawn outside the text's 17, giving a height of 21 and a top 2
    // above the line, yet they do not push lines apart: the total stays 2 x 18.
    EXPECT_NEAR(a.y, -2, kTolerance);
    EXPECT_NEAR(a.width, 61.313f, kTolerance);
    EXPECT_NEAR(a.height, 21, kTolerance);
    // The start edge belongs to the first piece only and the end edge to the last only, so both
    // pieces come out equally wide, each with one set of edges. These flags also decide which
    // edges layout subtracts when it sums up the box's content width.
    EXPECT_TRUE(a.first);
    EXPECT_FALSE(a.last);
    EXPECT_NEAR(b.x, 0, kTolerance);
    EXPECT_NEAR(b.y, 16, kTolerance);
    EXPECT_NEAR(b.width, 61.313f, kTolerance);
    EXPECT_FALSE(b.first);
    EXPECT_TRUE(b.last);
    EXPECT_NEAR(span->offset.x, 18.203f, kTolerance);
}

TEST(InlineFormattingContext, TextTransform) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    struct Case {
        Keyword transform;
        const char* text;
        const char* shown;
    } cases[] = {
        {Keyword::Capitalize, "hello world", "Hello World"},
        {Keyword::Uppercase, "hello", "HELLO"},
        {Keyword::Lowercase, "HeLLo", "hello"},
    };
    for (const Case& c : cases) {
        InlineFixture f(300, [&](ComputedStyle& s) { s.inherited.textTransform = c.transform; });
        f.text(c.text);
        f.layout();
        ASSERT_EQ(f.textFragments().size(), 1u);
        EXPECT_EQ(f.textFragments()[0]->text, c.shown);
    }
    InlineFixture f(300, [](ComputedStyle& s) { s.inherited.textTransform = Keyword::Capitalize; });
    f.text("hello world");
    f.layout();
    // The width shows that the capitalized text was the one shaped, and not just swapped in for
    // display after measuring.
    EXPECT_NEAR(f.textFragments()[0]->width, 78.859f, kTolerance);
}

TEST(InlineFormattingContext, EllipsisWhereTheLineOverflowsAClippingBox) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // All three are needed: nowrap makes the line overflow, the clipping overflow makes
    // text-overflow apply, and Ellipsis selects the mark.
    InlineFixture f(60, [](ComputedStyle& s) {
        s.inherited.whiteSpace = Keyword::Nowrap;
        s.overflowX = s.overflowY = Keyword::Hidden;
        s.textOverflow = Keyword::Ellipsis;
    });
    f.text("Hello World Again");
    EXPECT_EQ(f.layout(), 18);
    auto texts = f.textFragments();
    ASSERT_FALSE(texts.empty());
    const LineFragment& last = *texts.back();
    // The ellipsis takes three bytes in UTF-8, so the last three bytes of the text are exactly
    // that character.
    EXPECT_EQ(last.text.substr(last.text.size() - 3), "\u2026");
    // The mark has to fit within the 60 as well, so text is removed until both fit, and is not
    // merely cut at the edge.
    EXPECT_LE(last.x + last.width, 60.01f);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(texts.front()->text.rfind("Hello", 0), 0u);
}

// A float 30 x 30 at the left edge of a container 100 wide.
class OneLeftFloat final : public FloatSpace {
  public:
    // Looks only at the line's top and ignores its height, so a line starting at 18 is narrowed
    // although it reaches below the float, and one starting at 36 is not. The fixed bottom of 30
    // holds only for a float placed at y 0.
    std::pair<float, float> freeSpan(float y, float) const override {
        return {placed_ && y < 30 ? 30.0f : 0.0f, 100.0f};
    }
    // 70 is what the float leaves of 100. Anything wider must wait until its bottom at 30, and a y
    // already below that is kept.
    float nextFit(float y, float, float width) const override {
        return !placed_ || width <= 70 ? y : std::max(y, 30.0f);
    }
    // Puts the box where it is asked to, without looking for overlaps, so this class can serve a
    // single float.
    void placeFloat(Box& box, float y) override {
        placed_ = true;
        box.offset = {0, y};
    }

  private:
    bool placed_ = false;
};

TEST(InlineFormattingContext, TextFlowsBesideFloats) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    InlineFixture f(100);
    auto fs = f.childStyle(*f.root, Keyword::Block, [](ComputedStyle& s) {
        s.floating = Keyword::Left;
        s.width = style::Length::px(30);
        s.height = style::Length::px(30);
    });
    // Appended ahead of the text, so the float is met before any of the first line's content and
    // already narrows that line.
    f.root->appendChild(std::make_unique<Box>(BoxType::Block, fs, nullptr));
    f.text("Hello world foo bar baz");
    OneLeftFloat floats;
    EXPECT_EQ(f.layout(&floats), 54);
    ASSERT_EQ(f.root->lines.size(), 3u);
    // The lines start at y 0, 18 and 36. The first two begin above the float's bottom at 30 and
    // are moved right by its width; the third has passed it and starts at 0.
    expectWidths({f.root->lines[0].fragments[0].x, f.root->lines[1].fragments[0].x,
                  f.root->lines[2].fragments[0].x},
                 {30, 30, 0}, "line starts");
    expectWidths(f.lineWidths(), {35.547f, 62.656f, 46.641f}, "beside a float");
}

TEST(InlineFormattingContext, IntrinsicWidths) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    InlineFixture f(300);
    f.text("Hello world foo");
    // Chromium sizes an inline-block holding this text 102.203 wide (max-content).
    EXPECT_NEAR(f.intrinsic(IntrinsicSize::MaxContent), 102.203f, kTolerance);
    const ComputedStyle& s = *f.root->style;
    // Without wrapping opportunities inside a word, the narrowest possible width is that of the
    // widest word. The words are shaped one by one here, so the expectation follows the font
    // instead of a recorded number.
    const float widestWord =
        std::max({shapeText("Hello", s)->width(), shapeText("world", s)->width(),
                  shapeText("foo", s)->width()});
    EXPECT_NEAR(f.intrinsic(IntrinsicSize::MinContent), widestWord, 0.01f);

    InlineFixture cjk(300);
    // Each character is 16 wide. A line may not begin with the comma, so "试，" cannot be split and
    // sets the minimum at 2 x 16, while all six in a row give 96.
    cjk.text("中文测试，好");
    EXPECT_NEAR(cjk.intrinsic(IntrinsicSize::MinContent), 32, 0.05f);  // "试，" stay together
    EXPECT_NEAR(cjk.intrinsic(IntrinsicSize::MaxContent), 96, 0.05f);

    InlineFixture broken(300);
    broken.text("ab");
    broken.br();
    broken.text("abcdef");
    // A forced break ends a line even at unlimited width, so the result is the longer of the two
    // lines and not their sum.
    EXPECT_NEAR(broken.intrinsic(IntrinsicSize::MaxContent), shapeText("abcdef", s)->width(),
                0.01f);
}

// Needs no reference fonts, because it checks only bounds and no exact widths.
TEST(InlineFormattingContext, BoundedOnHugeOrBrokenText) {
    InlineFixture f(320);
    std::string text;
    // Each round adds 11 bytes, two of them never valid in UTF-8, for a total of 1.1 million.
    for (int i = 0; i < 100000; ++i)
        text += "word\xff\xfe 中 ";
    f.text(text);
    const float height = f.layout();
    EXPECT_GT(height, 0);
    size_t shown = 0;
    for (const LineBox& line : f.root->lines) {
        for (const LineFragment& fr : line.fragments)
            shown += fr.text.size();
    }
    // Far less than the 1.1 million bytes put in, so this passes only if the layout limits how
    // much of a huge text it shows.
    EXPECT_LE(shown, 300000u);
    EXPECT_GT(f.intrinsic(IntrinsicSize::MinContent), 0);
}

// Text fields, buttons and selects sit on a line by their text's baseline, pictures and check
// boxes by their bottom edge (Chromium's boxes at 320 x 568).
TEST(InlineFormattingContext, ControlsSitOnTheirTextBaseline) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    struct Case {
        const char* html;
        float lineHeight;
        Rect second;  // the box of #b
    } cases[] = {
        {"<div id=d><input id=a><button id=b>OK</button></div>", 21, {177, 0, 35.27f, 21}},
        {"<div id=d>x<input id=b></div>", 21, {8, 0, 177, 21}},
        {"<div id=d><select id=a></select><input id=b></div>", 21, {22, 0, 177, 21}},
        {"<div id=d>x<input id=b type=checkbox></div>", 21, {12, 3, 13, 13}},
    };
    for (const Case& c : cases) {
        // Chromium's numbers for text in the reference fonts: the installed ones, not the test's.
        LayoutTestPage page(c.html, "body{margin:0}", TestDocumentHost::withInstalledFonts());
        EXPECT_NEAR(page.rect("d").height, c.lineHeight, 0.5f) << c.html;
        // The body has no margin and the div comes first, so page coordinates are also offsets
        // from the line's top left corner.
        Rect b = page.rect("b");
        EXPECT_NEAR(b.x, c.second.x, 0.5f) << c.html;
        EXPECT_NEAR(b.y, c.second.y, 0.5f) << c.html;
        EXPECT_NEAR(b.width, c.second.width, 0.5f) << c.html;
        EXPECT_NEAR(b.height, c.second.height, 0.5f) << c.html;
    }
}

// Floats among white space alone, or after a line's last text, are placed side by side as
// any other (Chromium's boxes at 320 x 568).
TEST(InlineFormattingContext, FloatsAfterTheLastLineAreStillPlaced) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // Inside the margins 320 leaves 308. A float takes 140 + 8 = 148, so two fit beside each
    // other, at 6 and 154, and the third has to go below them, at 6 + 200 = 206.
    const char* css = "body{margin:6px} .c{height:200px;width:140px;float:left;margin-right:8px}";
    LayoutTestPage spaces(
        "<div id=a class=c></div> <div id=b class=c></div> <div id=c class=c>"
        "</div>",
        css);
    EXPECT_NEAR(spaces.rect("a").x, 6, 0.01f);
    EXPECT_NEAR(spaces.rect("b").x, 154, 0.01f);
    EXPECT_NEAR(spaces.rect("b").y, 6, 0.01f);
    EXPECT_NEAR(spaces.rect("c").x, 6, 0.01f);
    EXPECT_NEAR(spaces.rect("c").y, 206, 0.01f);
    EXPECT_NEAR(spaces.layout.root()->borderBoxHeight(), 406, 0.01f);
    // The float comes after the line's text but fits in what the text leaves, so it goes to the
    // top of that same line and not under it.
    LayoutTestPage afterText("x <div id=a class=c></div>", css);
    EXPECT_NEAR(afterText.rect("a").y, 6, 0.01f);
    EXPECT_NEAR(afterText.rect("a").x, 6, 0.01f);  // the line's text moves right of it
}

// Boxes with vertical-align top or bottom take their place after the rest of the line, each
// with what it holds: they make a line taller only when they are taller than it (Chromium's
// boxes, from the line's top).
TEST(InlineFormattingContext, TopAndBottomAlignedBoxesFitTheLine) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const char* css =
        "body{margin:0;font:16px sans-serif} .line{line-height:60px} "
        ".price{font-size:36px;font-weight:bold} .top{vertical-align:top} "
        ".bottom{vertical-align:bottom} sup,sub{font-size:50%} "
        ".tall{font-size:40px;line-height:100px} .box{display:inline-block;width:20px;height:20px}";
    struct Case {
        const char* html;
        float lineHeight;
        // Expected tops by element id, measured from the line's top. They are tops of the inline
        // box's own area, not of its line height: a top-aligned sup with an inherited line height
        // of 60 touches the line's top, but its box starts about 20 lower, after half of the spare
        // height.
        std::vector<std::pair<const char*, float>> tops;
    } cases[] = {
        {"<div id=l class='line price'>$<sup class=top id=a>99</sup></div>", 60, {{"a", 20}}},
        {"<div id=l class=line>$<sup class=top id=a>sup top</sup> and <sub class=bottom "
         "id=b>sub bottom</sub> text</div>",
         60,
         {{"a", 25}, {"b", 25}}},
        {"<div id=l class=line>short <span class='top tall' id=a>tall top</span> line</div>",
         100,
         {{"a", 28}}},
        {"<div id=l class=line>short <span class='bottom tall' id=a>tall bottom</span> line</div>",
         100,
         {{"a", 28}}},
        {"<div id=l class=line>nested <span class=top id=a>top <span class=box id=b></span> "
         "<span style='vertical-align:10px' id=c>up</span></span> end</div>",
         70,
         {{"a", 31}, {"b", 24}, {"c", 21}}},
        {"<div id=l class=line style='line-height:normal'>$<sup class=top id=a>top</sup><sub "
         "class=bottom id=b>bottom</sub></div>",
         18,
         {{"a", 0}, {"b", 9}}},
    };
    for (const Case& c : cases) {
        // Chromium's numbers for text in the reference fonts: the installed ones, not the test's.
        LayoutTestPage page(c.html, css, TestDocumentHost::withInstalledFonts());
        // Tops are compared relative to this rectangle, so the cases do not depend on where the
        // line sits on the page.
        const Rect line = page.rect("l");
        EXPECT_NEAR(line.height, c.lineHeight, 0.5f) << c.html;
        for (const auto& [id, top] : c.tops)
            EXPECT_NEAR(page.rect(id).y - line.y, top, 0.5f) << c.html << " #" << id;
    }
}

// In quirks mode an inline box without text of its own (the line's root box too) and without
// borders or padding at its sides takes no room on its line: a picture alone on a line has no
// descender gap under it, and a <br> beside it is a point on the baseline (Chromium's boxes).
TEST(InlineFormattingContext, QuirksModeLinesHoldOnlyWhatHasText) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // Chromium's numbers for text in the reference fonts: the installed ones, not the test's.
    TestDocumentHost natural = TestDocumentHost::withInstalledFonts();
    // Gives the pictures their natural sizes by src, so the cases need no image files.
    natural.naturalBySrc = {{"square", {40, 40}}, {"tile", {20, 20}}, {"star", {24, 24}}};
    const char* css = "body{margin:0;font:16px sans-serif}";
    // Padding at the sides brings the span's descent back into the line, 24 + 5 = 29, while
    // padding above and below does not, leaving 24. Text next to the square does the same: 40 + 5
    // = 45. A line height of 40 on the div has no effect on a picture alone, as the root box
    // counts only when it holds text itself.
    struct Case {
        const char* html;
        float lineHeight;
    } cases[] = {
        {"<div id=l><img src=square></div>", 40},
        {"<div id=l>  <img src=square>  </div>", 40},
        {"<div id=l><span><img src=star></span></div>", 24},
        {"<div id=l><span style='padding:0 4px'><img src=star></span></div>", 29},
        {"<div id=l><span style='padding:3px 0'><img src=star></span></div>", 24},
        {"<div id=l>text <img src=square></div>", 45},
        {"<div id=l><img src=star><span style='font-size:30px'>big</span></div>", 34},
        {"<div id=l><img src=star><br id=b><img src=star></div>", 48},
        {"<div id=l style='line-height:40px'><img src=tile></div>", 20},
        {"<div id=l><img src=star style='vertical-align:middle'></div>", 24},
        {"<div id=l><span style='display:inline-block;width:30px;height:20px'></span></div>", 20},
    };
    for (const Case& c : cases) {
        // The last argument turns quirks mode on; the page below leaves it out and is laid out in
        // no-quirks mode.
        LayoutTestPage quirks(c.html, css, natural, true);
        EXPECT_NEAR(quirks.rect("l").height, c.lineHeight, 0.5f) << c.html;
        // The same in no-quirks mode: the root box's strut gives every line its descent.
        LayoutTestPage standards(c.html, css, natural);
        EXPECT_GE(standards.rect("l").height, c.lineHeight) << c.html;
    }
    LayoutTestPage broken("<div><img src=star><br id=b><img src=star></div>", css, natural, true);
    // The break sits right after the first 24 wide picture, and on the baseline, which is that
    // picture's bottom edge at 24. It has no height, so it adds nothing to the line.
    const Rect br = broken.rect("b");
    EXPECT_NEAR(br.x, 24, 0.5f);
    EXPECT_NEAR(br.y, 24, 0.5f);
    EXPECT_NEAR(br.height, 0, 0.01f);
    LayoutTestPage alone("<div id=l><img src=square></div>", css, natural);
    // The counterpart in no-quirks mode: the same lone picture must leave a gap under it, so the
    // line is strictly taller than 40.
    EXPECT_GT(alone.rect("l").height, 40);
}

}  // namespace
}  // namespace platform::web::layout
