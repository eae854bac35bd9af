/*
 * Lays out small HTML pages and compares the resulting boxes with rectangles a browser gives for
 * the same markup. A LayoutTestPage takes markup and a style sheet, is already laid out when its
 * constructor returns, and is then asked for a rectangle or a box by element id. Table-driven
 * cases share expectRects, while tests that need another host, another tolerance or more than one
 * box read the page themselves. The tests on stopping and on partial layout go on to drive the
 * page's layout object: they change or invalidate the page, call update, and compare the outcome
 * with a complete layout. Expected numbers assume a viewport 320 wide and 568 high.
 */
#include "platform/web/layout/BlockFormattingContext.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/ReferenceFonts.h"
#include "platform/web/layout/BoxTreeBuilder.h"
#include "platform/web/layout/LayoutComparison.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/layout/ListMarker.h"

namespace platform::web::layout {
namespace {

// Each case: a page of fixed-size blocks (no text), and the box of element #t as a browser
// lays it out at 320 x 568.
struct BlockCase {
    // Printed beside a failed comparison, so it has to tell the cases of one table apart.
    const char* name;
    const char* html;
    // Added after the shared body rule, so a case can override it: the margin table does so with
    // body{margin:8px}.
    const char* css;
    // The border box in page coordinates, as x, y, width, height. Margins shift it but are not
    // part of it.
    Rect expected;
};

// Checks the half-open range [begin, end). Each case gets a page of its own, so no float or margin
// carries over to the next one, and the checks are non-fatal, so one wrong case does not hide
// those after it.
void expectRects(const BlockCase* begin, const BlockCase* end) {
    for (const BlockCase* c = begin; c != end; ++c) {
        // The body margin is zeroed first, so that x and y in the tables start from the viewport's
        // corner. A case's own rule of equal specificity comes later in the sheet and wins.
        LayoutTestPage page(c->html, std::string("body{margin:0} ") + c->css);
        Rect r = page.rect("t");
        EXPECT_NEAR(r.x, c->expected.x, 0.01) << c->name;
        EXPECT_NEAR(r.y, c->expected.y, 0.01) << c->name;
        EXPECT_NEAR(r.width, c->expected.width, 0.01) << c->name;
        EXPECT_NEAR(r.height, c->expected.height, 0.01) << c->name;
    }
}

// CSS 2.1 10.3.3 and 10.6.3: widths, percentages, box-sizing, min/max, auto margins.
// A pass whose caller's time is up ends where it is: asked every few hundred boxes whatever
// lays them out (inline-blocks, plain blocks, a paragraph's spans, a float measuring its
// contents), the first true leaves no tree and the layout still needed, and the next pass lays
// out the whole page.
TEST(BlockLayoutTest, ALayoutPassEndsWhenAskedToStop) {
    struct Case {
        const char* name;
        std::string item;
        int count;
        // Wrapped once around all the repeated items, to put them in one paragraph or one float
        // instead of directly in the body.
        std::string before, after;
    };
    // The counts have to be large enough for a pass to ask at least three times, because the loop
    // below stops at the first, second and third question.
    const Case cases[] = {
        {"inline-blocks", "<span style=\"display: inline-block\">w</span> ", 2000, "", ""},
        {"plain blocks", "<div>w</div>", 3000, "", ""},
        {"spans in a paragraph", "<span>w</span> ", 3000, "<p>", "</p>"},
        {"blocks in a float", "<div>w</div>", 3000, "<div style=\"float: left\">", "</div>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string html = c.before;
        for (int i = 0; i < c.count; ++i)
            html += c.item;
        html += c.after;
        LayoutTestPage page(html);
        ASSERT_NE(page.layout.root(), nullptr);
        // Box count and last rectangle of the undisturbed layout. Passes that follow a stopped one
        // are held to these two values.
        const size_t boxes = page.layout.boxCount();
        const Rect last = page.layout.boundingClientRect(*page.elements.back());
        // Shows that the items really run down the page. If the last one sat at the top, comparing
        // its position later would prove little.
        EXPECT_GT(last.y, 100);
        for (int stopAt : {1, 2, 3}) {
            SCOPED_TRACE(stopAt);
            // The page is already laid out, so it has to be marked as needing layout before update
            // has a pass to stop.
            page.layout.invalidate();
            int asked = 0;
            // Answers true on one call only. A pass that went on after that answer would ask
            // again, get false and leave the counter above stopAt, which the next check catches.
            page.layout.update([&] { return ++asked == stopAt; });
            EXPECT_EQ(asked, stopAt);
            EXPECT_EQ(page.layout.root(), nullptr);
            EXPECT_TRUE(page.layout.needsLayout());
            // With no callback nothing can end this pass. It starts from what the stopped pass
            // left, so a leftover partial state would show as a different box count or position.
            page.layout.update();
            ASSERT_NE(page.layout.root(), nullptr);
            EXPECT_EQ(page.layout.boxCount(), boxes);
            const Rect again = page.layout.boundingClientRect(*page.elements.back());
            // Compared exactly, not within a tolerance: the same input through the same arithmetic
            // has to give the same floats.
            EXPECT_EQ(again.x, last.x);
            EXPECT_EQ(again.y, last.y);
        }
        page.layout.invalidate();
        int asked = 0;
        // The counter is already positive when compared, so the answer is false every time. The
        // callback only counts how often a full pass asks.
        page.layout.update([&] { return ++asked < 0; });
        // A lower bound with integer division. Were the interval 500, a case of 3000 items would
        // have to ask at least 2 + 6 = 8 times.
        EXPECT_GE(asked, 2 + c.count / int(LayoutContext::kStopInterval));
        ASSERT_NE(page.layout.root(), nullptr);
        EXPECT_FALSE(page.layout.needsLayout());
    }
}

// The restyle before the layout ends too, part-way through the document: the next update
// restyles what the ended one left and lays out the page as if it had never stopped.
TEST(BlockLayoutTest, ARestyleEndsWhenAskedToStop) {
    std::string html;
    constexpr int kItems = 3000;
    for (int i = 0; i < kItems; ++i)
        html += "<div>w</div>";
    // The rule matches nothing until the body gets its class, so the first layout uses plain text
    // lines and the class change then affects all 3000 blocks at once.
    LayoutTestPage page(html, ".on div { height: 3px; color: red }");
    ASSERT_NE(page.body, nullptr);
    page.document.setAttribute(page.body, "class", "on");
    // Cleared so that the counts read below cover only the update that is stopped, not the styling
    // done when the page was built.
    page.computer.resetRestyledElementCount();
    int asked = 0;
    page.layout.update([&] { return ++asked == 1; });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(page.layout.root(), nullptr);
    EXPECT_TRUE(page.layout.needsLayout());
    // More than zero but fewer than one interval means that the first question came from inside
    // the restyle, part-way through the elements, and that the work ended there.
    EXPECT_GT(page.computer.restyledElementCount(), 0u);
    EXPECT_LT(page.computer.restyledElementCount(), size_t(style::StyleComputer::kStopInterval));
    // A script's question (getComputedStyle) that needs the restyle ends with it: no answer.
    for (int question = 0; question < 2; ++question) {
        // Both the restyle count and the question count start again for each kind of query, so the
        // second is not measured on top of the first.
        page.computer.resetRestyledElementCount();
        asked = 0;
        auto once = [&] { return ++asked == 1; };
        // The first round asks for a computed style and the second for custom properties. Each
        // needs the pending restyle, and each has to return null when it is cut short instead of
        // handing out a stale style.
        if (question == 0)
            EXPECT_EQ(page.computer.styleForScript(*page.elements.back(),
                                                   style::PseudoElement::None, once),
                      nullptr);
        else
            EXPECT_EQ(page.computer.customProperties(*page.elements.back(), once), nullptr);
        EXPECT_EQ(asked, 1);
        EXPECT_LT(page.computer.restyledElementCount(),
                  size_t(style::StyleComputer::kStopInterval));
    }

    // The same callback that never says stop, now letting the restyle and the layout run to their
    // end after three interrupted attempts.
    asked = 0;
    page.layout.update([&] { return ++asked < 0; });
    // Twice the item count, because the restyle and the layout each go through the 3000 blocks and
    // both have to keep asking.
    EXPECT_GE(asked, 2 * kItems / int(LayoutContext::kStopInterval));
    ASSERT_NE(page.layout.root(), nullptr);
    EXPECT_FALSE(page.layout.needsLayout());
    // The sheet leaves the body's default margin of 8 in place, and 2999 blocks of 3px stand above
    // the last one: 8 + 8997 = 9005. A block missed by the restyle would keep its text height and
    // shift this.
    EXPECT_EQ(page.layout.boundingClientRect(*page.elements.back()).y, 8 + 3.f * (kItems - 1));
    const style::ComputedStyle* last = page.computer.computedStyle(*page.elements.back());
    ASSERT_NE(last, nullptr);
    // The position above depends on the blocks before the last one, so the last element's own
    // style is checked separately through the colour that the same rule sets.
    EXPECT_EQ(style::serializeComputed(*last, style::PropertyID::Color), "rgb(255, 0, 0)");
}

// A layout change inside a box whose size its contents cannot change, or of an absolutely
// positioned box, lays out only that subtree, and the page comes out as a whole layout makes
// it; where the subtree's size could reach its ancestors the whole page is laid out again.
TEST(BlockLayoutTest, ALayoutChangeLaysOutOnlyTheSubtreeItReaches) {
    struct Case {
        const char* name;
        const char* html;
        const char* id;
        // Replaces the whole class attribute, so a case that must keep its original rule repeats
        // that class, as in "label moved" and "card tall".
        const char* className;
        // True when the update should add exactly one to the bounded layout count, false when it
        // should add none because the whole page is laid out.
        bool bounded;
    };
    // Rule order matters, since single-class selectors tie on specificity. For "card tall" the
    // later .tall sets 300px over the card's 120px, and .moved likewise replaces the insets given
    // by .label.
    const char* css =
        ".card { width: 200px; height: 120px; overflow: hidden; margin: 7px auto }"
        ".loose { width: 200px; margin: 7px auto }"
        ".label { position: absolute; top: 4px; right: 4px; padding: 0 4px }"
        ".big { font-size: 23px; padding: 6px 11px } .moved { top: 30px; right: 40px }"
        ".tall { height: 300px }";
    // The bounded cases change something under a card of fixed size or in an absolutely positioned
    // box, so what follows stays put. In the last two the height of an in-flow box itself may
    // change, from its text or from 120 to 300, and the paragraph after it has to move.
    const Case cases[] = {
        {"text grows in a fixed box",
         "<p>before</p><div class=card><p id=t>some words in the card</p></div><p>after</p>", "t",
         "big", true},
        {"an absolutely positioned box moves",
         "<div style='position: relative'><span id=t class=label>ad</span><p>text</p></div>", "t",
         "label moved", true},
        {"something inside an absolutely positioned box grows",
         "<div style='position: relative'><div class=label><b id=t>ad</b></div></div><p>x</p>", "t",
         "big", true},
        {"a child taller than its fixed box overflows it",
         "<div class=card><div id=t></div></div><p>after</p>", "t", "tall", true},
        {"text grows in a box of auto height", "<div class=loose><p id=t>words</p></div><p>x</p>",
         "t", "big", false},
        {"the fixed box itself changes", "<div class=card id=t><p>words</p></div><p>x</p>", "t",
         "card tall", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTestPage kept(c.html, css);
        // Passes each document change to the style computer and to the layout, which is how the
        // kept page can learn what was touched. The lambda holds a reference to kept, whose
        // document stores the observer, so both have the same lifetime.
        kept.document.setObserver([&kept](const dom::Mutation& m) {
            kept.computer.mutated(m);
            kept.layout.mutated(m);
        });
        // The reference page: it gets the same edit but is invalidated outright, so its tree comes
        // from a whole layout.
        LayoutTestPage fresh(c.html, css);
        // The counter is cumulative, so only its increase across the edit is compared.
        const size_t before = kept.layout.boundedLayoutCount();
        kept.document.setAttribute(kept.byId(c.id), "class", c.className);
        fresh.document.setAttribute(fresh.byId(c.id), "class", c.className);
        // Confirms that the class change called for layout at all. Without this, a case that
        // changed nothing visible could pass with two equal trees.
        EXPECT_EQ(kept.layout.update(), style::StyleDamage::Layout);
        fresh.layout.invalidate();
        fresh.layout.update();
        EXPECT_EQ(kept.layout.boundedLayoutCount() - before, c.bounded ? 1u : 0u);
        ASSERT_NE(kept.layout.root(), nullptr);
        // The trees have to agree outside the subtree as well, so a following box left at its old
        // place by a layout that was bounded too tightly would fail here.
        EXPECT_EQ(firstLayoutDifference(*kept.layout.root(), *fresh.layout.root()), "");
    }
}

// Each case isolates one rule for the used size. A percentage height counts only against a parent
// of definite height, so 25% of an auto-height parent gives 0 but 25% of 200px gives 50. When
// limits conflict the minimum is applied last: 50 is cut to 40 by the maximum, then raised to 60.
TEST(BlockLayoutTest, WidthsAndHeights) {
    // Worked sizes: an auto width leaves 320 - 10 of margins = 310, and its height is 10 + 4 of
    // border = 14. With content-box, 100 + 20 of padding + 10 of border = 130. Centring puts (320
    // - 100) / 2 = 110 on the left, and a single auto margin takes all 220. A 150px child in a
    // 100px parent leaves nothing to share, so its auto margins become 0 and it starts at x = 0.
    const BlockCase cases[] = {
        {"auto width fills",
         "<div id=t style='height:10px;margin:0 5px;padding:0 3px;border:2px solid'></div>",
         "",
         {5, 0, 310, 14}},
        {"percentage",
         "<div style='width:200px'><div id=t style='width:50%;height:25%'></div></div>",
         "",
         {0, 0, 100, 0}},
        {"percentage height of a definite parent",
         "<div style='height:200px'><div id=t style='height:25%'></div></div>",
         "",
         {0, 0, 320, 50}},
        {"border-box",
         "<div id=t style='box-sizing:border-box;width:100px;height:50px;padding:10px;border:5px "
         "solid'></div>",
         "",
         {0, 0, 100, 50}},
        {"content-box",
         "<div id=t style='width:100px;height:50px;padding:10px;border:5px solid'></div>",
         "",
         {0, 0, 130, 80}},
        {"max-width",
         "<div id=t style='max-width:200px;min-height:30px'></div>",
         "",
         {0, 0, 200, 30}},
        {"min-width beats max-width",
         "<div id=t style='width:50px;max-width:40px;min-width:60px;height:1px'></div>",
         "",
         {0, 0, 60, 1}},
        {"auto margins centre",
         "<div id=t style='width:100px;height:10px;margin:0 auto'></div>",
         "",
         {110, 0, 100, 10}},
        {"margin-left auto",
         "<div id=t style='width:100px;height:10px;margin-left:auto'></div>",
         "",
         {220, 0, 100, 10}},
        {"center element",
         "<center><div id=t style='width:100px;height:10px'></div></center>",
         "",
         {110, 0, 100, 10}},
        {"auto height from children",
         "<div id=t><div style='height:30px'></div><div style='height:20px'></div></div>",
         "",
         {0, 0, 320, 50}},
        {"over-wide child",
         "<div style='width:100px'><div id=t style='width:150px;height:1px;margin:0 "
         "auto'></div></div>",
         "",
         {0, 0, 150, 1}},
    };
    expectRects(std::begin(cases), std::end(cases));
}

// CSS 2.1 8.3.1: margins collapse between siblings, with the first and last child, and through
// empty boxes; borders, padding and new contexts keep them apart.
TEST(BlockLayoutTest, MarginCollapsing) {
    // The tops follow from the margin strut, the largest positive margin plus the most negative.
    // Siblings: 10 + max(20, 30) = 40, or 10 + 20 - 5 = 25 with a negative one. Through an empty
    // box all of its margins join: 10 + max(15, 30, 20) = 40. Padding fixes the parent's top at
    // 10, and its height is then 1 + 25 + 5 = 31. A new context keeps both child margins inside,
    // 10 + 5 + 10 = 25, while a fixed height of 20 drops the child's bottom margin.
    const BlockCase cases[] = {
        {"siblings take the larger",
         "<div style='height:10px;margin-bottom:20px'></div><div id=t "
         "style='height:10px;margin-top:30px'></div>",
         "",
         {0, 40, 320, 10}},
        {"positive and negative add",
         "<div style='height:10px;margin-bottom:20px'></div><div id=t "
         "style='height:10px;margin-top:-5px'></div>",
         "",
         {0, 25, 320, 10}},
        {"first child's margin leaves the parent",
         "<div id=t style='margin-top:10px'><div style='margin-top:25px;height:5px'></div></div>",
         "",
         {0, 25, 320, 5}},
        {"body's margin with its first child's",
         "<div id=t style='margin-top:20px;height:5px'></div>",
         "body{margin:8px}",
         {8, 20, 304, 5}},
        {"padding keeps them apart",
         "<div id=t style='margin-top:10px;padding-top:1px'><div "
         "style='margin-top:25px;height:5px'></div></div>",
         "",
         {0, 10, 320, 31}},
        {"through an empty box",
         "<div style='height:10px'></div><div style='margin:15px 0 30px'></div><div id=t "
         "style='margin-top:20px;height:5px'></div>",
         "",
         {0, 40, 320, 5}},
        {"last child's bottom margin leaves the parent",
         "<div><div style='height:5px;margin-bottom:30px'></div></div><div id=t "
         "style='height:5px;margin-top:10px'></div>",
         "",
         {0, 35, 320, 5}},
        {"a new context holds its children's margins",
         "<div id=t style='overflow:hidden'><div style='margin:10px 0;height:5px'></div></div>",
         "",
         {0, 0, 320, 25}},
        {"fixed height stops the bottom margin",
         "<div style='height:20px'><div style='height:5px;margin-bottom:30px'></div></div><div "
         "id=t style='height:5px'></div>",
         "",
         {0, 20, 320, 5}},
    };
    expectRects(std::begin(cases), std::end(cases));
}

// CSS 2.1 9.5.1 and 9.5.2: floats side by side, moving down when they do not fit, clear,
// new contexts beside floats and holding them.
TEST(BlockLayoutTest, FloatsAndClear) {
    // At y = 0 the floats leave 80 to 140, only 60 wide, so the third float's 80 does not fit. The
    // search steps to the nearest float bottom, 20. There only the right float remains, the room
    // is 0 to 140, and the float lands at (0, 20).
    const char* three =
        "<div style='width:200px'><div style='float:left;width:80px;height:20px'></div>"
        "<div style='float:right;width:60px;height:30px'></div>"
        "<div id=t style='float:left;width:80px;height:10px'></div></div>";
    // With clear, the border edge goes to the float's bottom at 40 and the 5px margin is absorbed,
    // not added. The new context is laid out again in the 220 left beside the float. Floats add to
    // a height only where the box is a context root, hence 40 against 0 for the plain block. After
    // the cleared break the second line starts at 40 and adds its 10, giving 50. The clearfix
    // table is empty but stands at 40, which stretches its parent.
    const BlockCase cases[] = {
        {"second left float below when it does not fit", three, "", {0, 20, 80, 10}},
        {"left floats side by side",
         "<div style='float:left;width:100px;height:20px'></div><div id=t "
         "style='float:left;width:100px;height:10px;margin-left:5px'></div>",
         "",
         {105, 0, 100, 10}},
        {"right float",
         "<div id=t style='float:right;width:50px;height:10px;margin-right:4px'></div>",
         "",
         {266, 0, 50, 10}},
        {"clear goes below",
         "<div style='float:left;width:100px;height:40px'></div><div id=t "
         "style='clear:both;height:10px;margin-top:5px'></div>",
         "",
         {0, 40, 320, 10}},
        {"in-flow blocks ignore floats",
         "<div style='float:left;width:100px;height:40px'></div><div id=t "
         "style='height:10px'></div>",
         "",
         {0, 0, 320, 10}},
        {"a new context narrows beside a float",
         "<div style='float:left;width:100px;height:40px'></div><div id=t "
         "style='overflow:hidden;height:10px'></div>",
         "",
         {100, 0, 220, 10}},
        {"a new context's height holds its floats",
         "<div id=t style='overflow:hidden'><div "
         "style='float:left;width:10px;height:40px'></div></div>",
         "",
         {0, 0, 320, 40}},
        {"a plain block does not hold them",
         "<div id=t><div style='float:left;width:10px;height:40px'></div></div>",
         "",
         {0, 0, 320, 0}},
        {"floats shrink to fit their content",
         "<div id=t style='float:left'><div style='width:70px;height:5px'></div></div>",
         "",
         {0, 0, 70, 5}},
        {"a <br> with clear puts the next line below the float",
         "<div id=t style='font:10px/10px sans-serif'><div "
         "style='float:left;width:10px;height:40px'></div>a<br style='clear:left'>b</div>",
         "",
         {0, 0, 320, 50}},
        {"clearfix after",
         "<div id=t class=cf><div style='float:left;width:10px;height:40px'></div></div>",
         ".cf::after{content:'';display:table;clear:both}",
         {0, 0, 320, 40}},
    };
    expectRects(std::begin(cases), std::end(cases));
}

// CSS 2.1 9.3.1, 10.3.7, 10.6.4: relative shifts, absolute boxes against the nearest
// positioned ancestor's padding box, fixed ones against the viewport.
TEST(BlockLayoutTest, Positioning) {
    // Absolute boxes are placed against the padding box of this holder. It starts at x = 10 + 5 =
    // 15 and y = 50 + 5 = 55, and measures 206 by 106 with the padding included.
    const char* holder =
        "<div style='height:50px'></div><div style='position:relative;margin-left:10px;"
        "width:200px;height:100px;border:5px solid;padding:3px'>";
    auto inHolder = [&](const char* inner) { return std::string(holder) + inner + "</div>"; };
    // Kept in named strings because the table stores bare pointers: a temporary's c_str() would
    // dangle by the time expectRects reads it.
    std::string abs1 = inHolder(
        "<div id=t style='position:absolute;left:10px;top:20px;width:30px;height:40px'></div>");
    // Measured from the far edges: 15 + 206 - 30 = 191 and 55 + 106 - 40 = 121.
    std::string abs2 = inHolder(
        "<div id=t style='position:absolute;right:0;bottom:0;width:30px;height:40px'></div>");
    std::string abs3 =
        inHolder("<div id=t style='position:absolute;left:0;right:0;top:0;bottom:0'></div>");
    // With all four insets and a size given, the auto margins share what is left: 15 + (206 - 50)
    // / 2 = 93 and 55 + (106 - 10) / 2 = 103.
    std::string abs4 = inHolder(
        "<div id=t "
        "style='position:absolute;left:0;right:0;width:50px;height:10px;margin:auto;top:0;bottom:0'"
        "></div>");
    // Without insets the box stays where the flow had reached, in the content box and not the
    // padding box: x = 15 + 3 = 18, y = 55 + 3 + 7 = 65.
    std::string abs5 = inHolder(
        "<div style='height:7px'></div><div id=t "
        "style='position:absolute;width:5px;height:5px'></div>");
    std::string abs6 = inHolder(
        "<div id=t style='position:absolute'><div style='width:60px;height:6px'></div></div>");
    // The fixed case has a relatively positioned ancestor with transform:none, which does not
    // capture it, so its top is 568 - 50 = 518. The sticky box keeps its flow position at 30
    // because nothing is scrolled.
    const BlockCase cases[] = {
        {"relative shift",
         "<div id=t style='position:relative;left:10px;top:-5px;height:10px'></div>",
         "",
         {10, -5, 320, 10}},
        {"relative right and bottom",
         "<div id=t style='position:relative;right:10px;bottom:5px;height:10px'></div>",
         "",
         {-10, -5, 320, 10}},
        {"absolute left and top", abs1.c_str(), "", {25, 75, 30, 40}},
        {"absolute right and bottom", abs2.c_str(), "", {191, 121, 30, 40}},
        {"absolute insets stretch", abs3.c_str(), "", {15, 55, 206, 106}},
        {"absolute auto margins centre", abs4.c_str(), "", {93, 103, 50, 10}},
        {"absolute at its static position", abs5.c_str(), "", {18, 65, 5, 5}},
        {"absolute shrinks to fit", abs6.c_str(), "", {18, 58, 60, 6}},
        {"fixed against the viewport",
         "<div style='position:relative;top:100px;transform:none'><div id=t "
         "style='position:fixed;bottom:0;left:0;right:0;height:50px'></div></div>",
         "",
         {0, 518, 320, 50}},
        {"absolute without positioned ancestor",
         "<div style='height:90px'></div><div id=t "
         "style='position:absolute;top:10px;right:10px;width:20px;height:20px'></div>",
         "",
         {290, 10, 20, 20}},
        {"sticky stays",
         "<div style='height:30px'></div><div id=t "
         "style='position:sticky;top:0;height:10px'></div>",
         "",
         {0, 30, 320, 10}},
    };
    expectRects(std::begin(cases), std::end(cases));
}

// CSS 2.1 10.3.2, 10.6.2 and 10.4: natural sizes and ratios, the 300 x 150 default, form
// controls as a browser sizes them.
TEST(BlockLayoutTest, ReplacedBoxes) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    TestDocumentHost host;
    // The image "a" is 200 by 100, so a case that sets one dimension gets the other from a 2:1
    // ratio. Images without a src have no natural size to draw on and stay at 0.
    host.naturalBySrc["a"] = {200, 100};
    // Examples: width 50 gives height 25, and max-width 100% of a 120px parent gives 120 by 60. An
    // explicit aspect-ratio of 1 replaces the natural ratio. The iframe is the 300 by 150 default
    // plus a 2px border on each side, and a canvas set to 150 wide keeps its own 2:1 ratio and is
    // 75 high.
    struct Case {
        const char* html;
        Rect expected;
    } cases[] = {
        {"<img id=t src=a style='display:block'>", {0, 0, 200, 100}},
        {"<img id=t src=a style='display:block;width:50px'>", {0, 0, 50, 25}},
        {"<img id=t src=a style='display:block;height:50px'>", {0, 0, 100, 50}},
        {"<div style='width:120px'><img id=t src=a style='display:block;max-width:100%'></div>",
         {0, 0, 120, 60}},
        {"<img id=t src=a style='display:block;width:100px;aspect-ratio:1'>", {0, 0, 100, 100}},
        {"<img id=t style='display:block'>", {0, 0, 0, 0}},
        {"<img id=t style='display:block;width:100px'>", {0, 0, 100, 0}},
        {"<div id=t style='display:block;width:100px;aspect-ratio:2'></div>", {0, 0, 100, 0}},
        {"<iframe id=t style='display:block'></iframe>", {0, 0, 304, 154}},
        {"<video id=t style='display:block'></video>", {0, 0, 300, 150}},
        {"<canvas id=t style='display:block;width:150px'></canvas>", {0, 0, 150, 75}},
        {"<img id=t src=a style='display:block;margin:0 auto;width:100px'>", {110, 0, 100, 50}},
        {"<input id=t type=checkbox style='display:block;margin:0'>", {0, 0, 13, 13}},
    };
    for (const Case& c : cases) {
        LayoutTestPage page(c.html, "body{margin:0}", host);
        Rect r = page.rect("t");
        EXPECT_NEAR(r.x, c.expected.x, 0.01) << c.html;
        EXPECT_NEAR(r.y, c.expected.y, 0.01) << c.html;
        EXPECT_NEAR(r.width, c.expected.width, 0.01) << c.html;
        EXPECT_NEAR(r.height, c.expected.height, 0.01) << c.html;
    }
}

// A canvas is as large as its bitmap: its width and height attributes as HTML reads integers,
// 300 x 150 where one is missing or has no digits.
TEST(BlockLayoutTest, CanvasSizeFollowsItsAttributes) {
    // Parsing skips leading space, accepts a sign and stops at the first character that is not a
    // digit: "10.9" reads as 10, "1e2" as 1 and "0x20" as 0. A negative number or no digits falls
    // back to the default, but "-0" is a valid zero.
    struct Case {
        const char* attributes;
        float width, height;
    } cases[] = {
        {"", 300, 150},
        {"width=100", 100, 150},
        {"height=40", 300, 40},
        {"width=' +120px' height=10.9", 120, 10},
        {"width=1e2 height=0x20", 1, 0},
        {"width=-5 height=abc", 300, 150},
        {"width=-0 height=''", 0, 150},
    };
    for (const Case& c : cases) {
        // The attributes are pasted into the tag as they stand, so a value with a space or an
        // empty one needs its own quotes.
        LayoutTestPage page(std::string("<canvas id=t ") + c.attributes + "></canvas>",
                            "body{margin:0}canvas{display:block}");
        Rect r = page.rect("t");
        EXPECT_EQ(r.width, c.width) << c.attributes;
        EXPECT_EQ(r.height, c.height) << c.attributes;
        ASSERT_TRUE(page.byId("t"));
        // Reads the size straight from the element too, so that the bitmap size and the laid-out
        // box cannot drift apart.
        const Size natural = canvasSize(*page.byId("t"));
        EXPECT_EQ(natural.width, c.width) << c.attributes;
        EXPECT_EQ(natural.height, c.height) << c.attributes;
    }
}

// overflow: hidden clips yet reports what overflows as its scroll size; the page's content
// size follows everything laid out, positioned boxes too.
TEST(BlockLayoutTest, OverflowAndContentSize) {
    // The clipped child is larger than its 50px box both ways, and the absolute box lies beyond
    // the in-flow content, which ends at 50 + 900 = 950.
    LayoutTestPage page(
        "<div id=s style='overflow:hidden;height:50px'><div "
        "style='height:300px;width:400px'></div></div>"
        "<div style='height:900px'></div>"
        "<div style='position:absolute;top:1200px;left:0;width:10px;height:10px'></div>",
        "body{margin:0}");
    Box* s = page.box("s");
    ASSERT_TRUE(s);
    // The box keeps its own height, and the child's full 400 by 300 shows only in the scrollable
    // overflow.
    EXPECT_EQ(s->borderBoxHeight(), 50);
    EXPECT_EQ(s->scrollableOverflow.height, 300);
    EXPECT_EQ(s->scrollableOverflow.width, 400);
    Size size = page.layout.contentSize();
    EXPECT_EQ(size.width, 320);  // the clipped child's width does not widen the page
    // The absolute box sets the page's height: 1200 + 10.
    EXPECT_EQ(size.height, 1210);
}

// An absolutely positioned box holding only text shrinks to that text, wherever its insets put
// it (Chromium's boxes at 320 x 568).
TEST(BlockLayoutTest, AbsoluteBoxesShrinkToTheirText) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const char* holder = "<div style='position:relative;width:200px;height:100px'>";
    // The first box ends 4px inside the right edge: 200 - 4 - 36.44 = 159.56. The second ends 4px
    // above the bottom, 100 - 4 - 22 = 74, and its left of 50% is 100. Its width includes 12px of
    // padding.
    struct Case {
        std::string html;
        Rect expected;
    } cases[] = {
        {std::string(holder) + "<div id=t style='position:absolute;top:4px;right:4px'>NEW</div>",
         {159.56f, 4, 36.44f, 18}},
        {std::string(holder) +
             "<div id=t style='position:absolute;bottom:4px;left:50%;padding:2px 6px;"
             "font-size:12px'>新品 NEW</div>",
         {100, 74, 66.33f, 22}},
    };
    for (const Case& c : cases) {
        // Chromium's numbers for text in the reference fonts: the installed ones, not the test's.
        LayoutTestPage page(c.html, "body{margin:0}", TestDocumentHost::withInstalledFonts());
        Rect r = page.rect("t");
        EXPECT_NEAR(r.x, c.expected.x, 0.5f) << c.html;
        EXPECT_NEAR(r.y, c.expected.y, 0.5f) << c.html;
        EXPECT_NEAR(r.width, c.expected.width, 0.5f) << c.html;
        EXPECT_NEAR(r.height, c.expected.height, 0.5f) << c.html;
        const Box* box = page.box("t");
        ASSERT_TRUE(box) << c.html;
        // The second text can break at its space, so a shrink-to-fit width slightly too small for
        // the text would show up as a second line.
        EXPECT_EQ(box->lines.size(), 1u) << c.html;
    }
}

// A ::before or ::after made a block lays its text out in a line of its own; an outside list
// marker with no line in its item gives the item that line's height (Chromium's boxes at
// 320 x 568).
TEST(BlockLayoutTest, BlockPseudoElementsAndLoneMarkersTakeALine) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    LayoutTestPage page(
        "<div id=d>own text</div><ul><li id=a></li><li id=b><div></div></li><li id=c "
        "style='height:5px'></li><li id=e><div style='height:5px'></div></li><li id=n "
        "style='list-style:none'></li><li id=f><div style='height:30px'></div></li><li id=t "
        "style='line-height:40px'></li><li id=x>x</li></ul>",
        "body{margin:0;font:14px sans-serif} ul{margin:0;font-size:15px} "
        "#d::before{content:'before';display:block} #d::after{content:'after';display:block}",
        // Chromium's numbers for text in the reference fonts: the installed ones, not the test's.
        TestDocumentHost::withInstalledFonts());
    const Box* d = page.box("d");
    ASSERT_TRUE(d);
    // The block before, an anonymous block around the element's own text, and the block after.
    // Each is one 16px line, which makes the 48 checked below.
    ASSERT_EQ(d->children.size(), 3u);
    for (const auto& child : d->children)
        EXPECT_NEAR(child->borderBoxHeight(), 16, 0.5);
    EXPECT_NEAR(page.rect("d").height, 48, 0.5);
    // A marker alone gives its item a 17px line, or 40 under the line-height of "t". It acts as a
    // minimum for an auto height: "e" grows from 5 to 17, "f" stays at 30. A definite height
    // ignores it, so "c" is 5, and "n" has no marker and collapses to 0. Each y is the sum of the
    // heights above it, starting at 48.
    const std::pair<const char*, Rect> items[] = {
        {"a", {40, 48, 280, 17}},  {"b", {40, 65, 280, 17}},  {"c", {40, 82, 280, 5}},
        {"e", {40, 87, 280, 17}},  {"n", {40, 104, 280, 0}},  {"f", {40, 104, 280, 30}},
        {"t", {40, 134, 280, 40}}, {"x", {40, 174, 280, 17}},
    };
    for (const auto& [id, want] : items) {
        Rect r = page.rect(id);
        EXPECT_NEAR(r.y, want.y, 0.5) << id;
        EXPECT_NEAR(r.height, want.height, 0.5) << id;
    }
}

// getBoundingClientRect follows transforms: a dialog centred by translate(-50%, -50%), a
// rotated square's bounds, and what a transformed ancestor carries along.
TEST(BlockLayoutTest, ClientRectsFollowTransforms) {
    LayoutTestPage page(
        "<div id=d style='position:absolute;left:50%;top:50%;width:240px;height:142px;"
        "transform:translate(-50%,-50%)'><p id=p style='margin:0;height:20px'></p></div>"
        "<div id=r style='position:absolute;left:0;top:0;width:100px;height:100px;"
        "transform:rotate(45deg)'></div>",
        "body{margin:0}");
    // The insets put the corner at (160, 284), and the translation takes off half the box's own
    // size, 120 and 71, which gives (40, 213).
    const Rect d = page.rect("d");
    EXPECT_NEAR(d.x, 40, 0.01);
    EXPECT_NEAR(d.y, 213, 0.01);
    EXPECT_NEAR(d.width, 240, 0.01);
    EXPECT_NEAR(d.height, 142, 0.01);
    // The paragraph has no transform of its own but sits at the dialog's corner, so it has to
    // report the same shifted position.
    const Rect p = page.rect("p");
    EXPECT_NEAR(p.x, 40, 0.01);
    EXPECT_NEAR(p.y, 213, 0.01);
    // The square turns about its centre at (50, 50). Its bounds become the diagonal, 100 * 1.4142
    // = 141.42, and reach half of that, 70.71, to the left of the centre.
    const Rect r = page.rect("r");
    EXPECT_NEAR(r.width, 141.42, 0.05);
    EXPECT_NEAR(r.x, 50 - 70.71, 0.05);
}

// A button's content is centred in its box (safely: what does not fit starts at the top), also
// a block-level button, and the button's baseline moves with it (Chromium's boxes, from the
// button's top).
TEST(BlockLayoutTest, ButtonContentIsCentredInItsBox) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const char* css = "body{margin:0;font:14px sans-serif}";
    // The offsets fit a 15px text line: (70 - 15) / 2 = 27.5 and (44 - 15) / 2 = 14.5. The block
    // child's bottom margin counts as content, so (60 - 23) / 2 = 18.5. Three lines do not fit in
    // 30px, so they start at the top, after 3px of border and padding. In the last case two
    // centred labels share a baseline, which sets the buttons' tops (60 - 40) / 2 = 10 apart.
    struct Case {
        const char* html;
        float top;  // #c from #t
    } cases[] = {
        {"<button id=t style='height:70px;padding:10px 20px'><span id=c>Span</span> "
         "<b>label</b></button>",
         27.5f},
        {"<button id=t style='height:60px;width:150px'><div id=c "
         "style='margin-bottom:8px'>Block child</div></button>",
         18.5f},
        {"<button id=t style='height:30px'>Two<br id=c>lines<br>overflow</button>", 3},
        {"<button id=t style='display:block;width:100%;height:44px'><span id=c>Block "
         "button</span></button>",
         14.5f},
        {"<div id=t><button style='width:120px;height:60px'>Label</button> <button id=c "
         "style='height:40px'>Auto width</button></div>",
         10},
    };
    for (const Case& c : cases) {
        LayoutTestPage page(c.html, css);
        EXPECT_NEAR(page.rect("c").y - page.rect("t").y, c.top, 0.02f) << c.html;
    }
}

// Disc, circle and square markers are shapes sized from the font's ascent, placed as Chromium
// places them: an outside one hangs left of the item's text, an inside one moves the text right
// by the shape, a pixel and an em (Chromium's pictures and boxes).
TEST(BlockLayoutTest, SymbolMarkersTakeTheRoomOfTheirShape) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // The shape's square in the page, from the marker's text fragment.
    auto symbol = [](const LayoutTestPage& page, const char* id) {
        const Box* item = page.box(id);
        // Stands for "no marker found". The negative width cannot match an expected shape, so a
        // missing marker fails the comparison instead of crashing the test.
        if (!item) return Rect{-1, -1, -1, -1};
        for (const auto& child : item->children) {
            if (!child->isMarker) continue;
            // An inline marker has its fragments in the lines of the item itself, while any other
            // marker box carries lines of its own. The position added below has to come from
            // whichever box owns the line.
            const Box* container = child->type == BoxType::Inline ? item : child.get();
            for (const LineBox& line : container->lines) {
                for (const LineFragment& f : line.fragments) {
                    // A line can also hold the item's ordinary text, so fragments without a box or
                    // with other text are passed over.
                    if (!f.box || !isSymbolMarkerText(*f.box)) continue;
                    const Point p = container->absolutePosition();
                    const Rect r = symbolMarkerRect(*f.box);
                    // Adds up three nested offsets: the owning box in the page, the fragment in
                    // that box, and the shape in the fragment.
                    return Rect{p.x + f.x + r.x, p.y + f.y + r.y, r.width, r.height};
                }
            }
        }
        return Rect{-1, -1, -1, -1};
    };
    const char* css = "body{margin:8px;font:16px sans-serif} ul{margin:0}";
    // The line-height case has the same 4px shape as the 16px case but sits 11px lower, 18 against
    // 7: the size comes from the font alone, and the position follows the text in its taller line.
    struct Case {
        const char* style;
        Rect shape;  // from the item's top left
    } outside[] = {
        {"font-size:10px", {-12, 4, 3, 3}},
        {"font-size:13px", {-15, 6, 4, 4}},
        {"font-size:16px", {-15, 7, 4, 4}},
        {"font-size:20px", {-18, 9, 6, 6}},
        {"font-size:30px", {-24, 13, 9, 9}},
        {"font-size:24px;list-style-type:square", {-21, 10, 7, 7}},
        {"font-size:18px;font-family:serif", {-17, 9, 5, 5}},
        {"line-height:40px", {-15, 18, 4, 4}},
    };
    // Chromium's numbers for shapes sized from the reference fonts: the installed ones, not the
    // test's.
    for (const Case& c : outside) {
        LayoutTestPage page(std::string("<ul style='") + c.style + "'><li id=i>item</li></ul>", css,
                            TestDocumentHost::withInstalledFonts());
        // The marker is measured from the item's corner, which cancels the body margin and the
        // list's indent.
        const Rect item = page.rect("i");
        const Rect r = symbol(page, "i");
        EXPECT_NEAR(r.x - item.x, c.shape.x, 0.01f) << c.style;
        EXPECT_NEAR(r.y - item.y, c.shape.y, 0.01f) << c.style;
        EXPECT_NEAR(r.width, c.shape.width, 0.01f) << c.style;
        EXPECT_NEAR(r.height, c.shape.height, 0.01f) << c.style;
    }
    // The text starts after the shape, one pixel and one em: 3 + 1 + 10 = 14 at 10px, 4 + 1 + 16 =
    // 21 at 16px, and 12 + 1 + 40 = 53 at 40px.
    struct Inside {
        float fontSize, textX;
    } inside[] = {{10, 14}, {16, 21}, {24, 32}, {40, 53}};
    for (const Inside& c : inside) {
        LayoutTestPage page(
            "<ul style='list-style-position:inside;font-size:" + std::to_string(int(c.fontSize)) +
                "px'><li id=i><span id=t>x</span></li></ul>",
            css, TestDocumentHost::withInstalledFonts());
        const Rect item = page.rect("i");
        EXPECT_NEAR(page.rect("t").x - item.x, c.textX, 0.01f) << c.fontSize;
        // An inside shape starts flush with the item's left edge, so the whole distance to the
        // text belongs to the marker.
        EXPECT_NEAR(symbol(page, "i").x, item.x, 0.01f) << c.fontSize;
    }
}

}  // namespace
}  // namespace platform::web::layout
