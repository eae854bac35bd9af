/*
 * Checks grid layout through whole pages: markup and CSS go in, layout runs, and the rectangles of
 * elements found by id are compared with expected pixels. Four of the tests are tables of cases
 * handed to one checker, which builds a new page for each case, so cases share no state. The last
 * three build their page themselves, because they need limits, generated markup or a count of the
 * work done. The two layout functions of the grid header are not called directly; the tests take
 * just its track limit, to compute where a clamped item must land.
 */
#include "platform/web/layout/GridFormattingContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/layout/LayoutTestPage.h"

namespace platform::web::layout {
namespace {

// A grid container #g, 300px wide unless the case says otherwise, and the boxes expected of
// its items (x, y, width, height in CSS px; -1: not checked).
struct GridCase {
    const char* name;
    const char* css;  // for #g, then rules for the items
    const char* html;
    struct Expect {
        const char* id;
        // Zero is a real expectation (an empty item in an auto row has height 0), while a negative
        // value skips its check. A box left of or above the page's origin therefore cannot be
        // expected here.
        float x, y, width, height;
    };
    // Need not name each item: the case with fixed tracks around auto-fill lists a, d, e and f and
    // leaves b and c unchecked.
    std::vector<Expect> boxes;
};

void checkGridCases(const std::vector<GridCase>& cases) {
    for (const GridCase& c : cases) {
        // The case's CSS must come after the shared #g rule: both have the same specificity, so
        // the later declaration wins. That is how width:320px or width:auto replaces the 300px,
        // and inline-grid replaces grid.
        LayoutTestPage page(c.html,
                            std::string("body{margin:0} #g{display:grid;width:300px} ") + c.css);
        for (const auto& e : c.boxes) {
            Rect r = page.rect(e.id);
            // Tells which case and box a failure belongs to, since the expectations below are the
            // same lines for all of them. They are EXPECTs, so one wrong edge does not hide the
            // other boxes or cases.
            SCOPED_TRACE(std::string(c.name) + " #" + e.id);
            if (e.x >= 0) {
                // The tolerance absorbs thirds written to two decimals, such as 66.67 for 200 / 3.
                EXPECT_NEAR(r.x, e.x, 0.02);
            }
            if (e.y >= 0) {
                EXPECT_NEAR(r.y, e.y, 0.02);
            }
            if (e.width >= 0) {
                EXPECT_NEAR(r.width, e.width, 0.02);
            }
            if (e.height >= 0) {
                EXPECT_NEAR(r.height, e.height, 0.02);
            }
        }
    }
}

// Empty items with no whitespace between them: their sizes come from the tracks and the case's
// CSS, not from content.
const char* kThree = "<div id=g><div id=a></div><div id=b></div><div id=c></div></div>";

// Fixed tracks and gaps come off the width first, then fr tracks split the rest: 300 - 100 leaves
// 200, so 1fr is 66.67 and 2fr 133.33. Two 15px gaps leave 270, or 90 for each of three columns.
// Content sets a floor under an fr share: a 250px item leaves 50 for its neighbour. Two minimums
// of 200px overflow the 300px grid instead of shrinking. Auto columns take their content, then
// share what is left equally: 40 and 60 leave 200, giving 140 and 160.
TEST(GridFormattingContext, TrackSizing) {
    // Auto-fill and auto-fit differ in what happens to empty repetitions. In 320px three 100px
    // minimums fit; auto-fill keeps the empty third column, so each is 320 / 3 = 106.67. Auto-fit
    // with 10px gaps also starts from three (300 + 20 = 320), then drops the empty one with its
    // gap, leaving (320 - 10) / 2 = 155. The fr rows split a definite height in the same way as
    // columns: 100 - 20 is 80, so 20 and 60.
    checkGridCases({
        {"fixed and fr",
         "#g{grid-template-columns:100px 1fr 2fr;grid-auto-rows:20px}",
         kThree,
         {{"a", 0, 0, 100, 20}, {"b", 100, 0, 66.67f, 20}, {"c", 166.67f, 0, 133.33f, 20}}},
        {"repeat with gaps",
         "#g{grid-template-columns:repeat(3,1fr);gap:10px 15px;grid-auto-rows:20px}",
         kThree,
         {{"a", 0, 0, 90, 20}, {"b", 105, 0, 90, 20}, {"c", 210, 0, 90, 20}}},
        {"percentages and calc",
         "#g{grid-template-columns:50% calc(25% + 10px) auto;grid-auto-rows:10px}",
         kThree,
         {{"a", 0, 0, 150, -1}, {"b", 150, 0, 85, -1}, {"c", 235, 0, 65, -1}}},
        {"fr below its content stays at the content's minimum",
         "#g{grid-template-columns:1fr 1fr} #a{width:250px;height:10px}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"a", 0, 0, 250, 10}, {"b", 250, 0, 50, 10}}},
        {"minmax with a fixed minimum overflows",
         "#g{grid-template-columns:minmax(200px,1fr) minmax(200px,1fr)} #a,#b{height:5px}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"a", 0, 0, 200, 5}, {"b", 200, 0, 200, 5}}},
        {"auto columns share the free space after their content",
         "#g{grid-template-columns:auto auto} #x{width:40px;height:5px} #y{width:60px;height:5px}",
         "<div id=g><div id=a><div id=x></div></div><div id=b><div id=y></div></div></div>",
         {{"a", 0, 0, 140, 5}, {"b", 140, 0, 160, 5}}},
        {"min-content and max-content columns",
         "#g{grid-template-columns:min-content max-content 1fr}"
         " #x,#y{display:inline-block;width:30px;height:5px}",
         "<div id=g><div id=a><div id=x></div> <div id=y></div></div>"
         "<div id=b><div id=x2 style='width:50px;height:5px'></div></div><div id=c></div></div>",
         {{"a", 0, -1, 30, -1}, {"b", 30, -1, 50, -1}, {"c", 80, -1, 220, -1}}},
        {"fit-content caps at its argument",
         "#g{grid-template-columns:fit-content(50px) 1fr} #x{width:120px;height:4px}",
         "<div id=g><div id=a><div id=x></div></div><div id=b></div></div>",
         // The item's min-content (its 120px child) sets the base size past the cap.
         {{"a", 0, 0, 120, -1}, {"b", 120, 0, 180, -1}}},
        {"a spanning item grows the auto tracks it spans",
         "#g{grid-template-columns:50px auto auto} #a{grid-column:2/4;width:200px;height:5px}",
         "<div id=g><div id=a></div><div id=b style='height:5px'></div></div>",
         {{"a", 50, 0, 200, 5}, {"b", 0, 5, 50, 5}}},
        {"rows take their tallest item; items stretch",
         "#g{grid-template-columns:1fr 1fr} #a{height:30px} #b{height:50px} ",
         "<div id=g><div id=a></div><div id=b></div><div id=c></div></div>",
         {{"a", 0, 0, 150, 30}, {"b", 150, 0, 150, 50}, {"c", 0, 50, 150, 0}}},
        {"auto rows grow past a fixed minimum to their items",
         "#g{grid-template-columns:1fr 1fr;grid-auto-rows:minmax(30px,auto)} #b{height:50px}",
         kThree,
         {{"a", 0, 0, 150, 50}, {"b", 150, 0, 150, 50}, {"c", 0, 50, 150, 30}}},
        {"a picture's row is as tall as the picture",
         "#g{grid-template-columns:100px} img{width:20px;height:40px}",
         "<div id=g><img id=a><div id=b></div></div>",
         {{"a", 0, 0, 20, 40}, {"b", 0, 40, 100, 0}}},
        {"fr rows in a definite height",
         "#g{height:100px;grid-template-rows:1fr 3fr;row-gap:20px}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"a", 0, 0, 300, 20}, {"b", 0, 40, 300, 60}}},
        {"auto-fill repeats as many as fit",
         "#g{width:320px;grid-template-columns:repeat(auto-fill,minmax(100px,1fr));"
         "grid-auto-rows:10px}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"a", 0, 0, 106.67f, 10}, {"b", 106.67f, 0, 106.67f, 10}}},
        {"auto-fit collapses the empty repetitions",
         "#g{width:320px;grid-template-columns:repeat(auto-fit,minmax(100px,1fr));"
         "grid-auto-rows:10px;column-gap:10px}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"a", 0, 0, 155, 10}, {"b", 165, 0, 155, 10}}},
        {"auto-fill with fixed tracks and gaps",
         "#g{grid-template-columns:40px repeat(auto-fill,60px) 20px;gap:10px;grid-auto-rows:5px}",
         "<div id=g><div id=a></div><div id=b></div><div id=c></div><div id=d></div>"
         "<div id=e></div><div id=f></div></div>",
         // 40 + 10 + n * 70 + 20 <= 300: three repetitions, then the 20px track.
         {{"a", 0, 0, 40, -1}, {"d", 190, 0, 60, -1}, {"e", 260, 0, 20, -1}, {"f", 0, 15, 40, -1}}},
    });
}

TEST(GridFormattingContext, Placement) {
    // Sparse flow moves on from the last placed item, so c follows b in the second row; dense flow
    // searches from the start again and finds the free third cell of the first row. Items with
    // both axes fixed are placed first, then those locked to a row, then the rest, whatever their
    // place in the markup.
    checkGridCases({
        {"lines, negative lines and spans",
         "#g{grid-template-columns:repeat(3,100px);grid-auto-rows:10px}"
         " #a{grid-column:2/-1} #b{grid-column:span 2;grid-row:3} #c{grid-column:-2}",
         kThree,
         {{"a", 100, 0, 200, 10}, {"b", 0, 20, 200, 10}, {"c", 200, 10, 100, 10}}},
        {"named lines",
         "#g{grid-template-columns:[left] 50px [mid] 100px [mid right] 150px [end];"
         "grid-auto-rows:10px} #a{grid-column:mid 2/end} #b{grid-column:left/mid}"
         " #c{grid-column:mid/span right}",
         kThree,
         // b starts before the cursor, so it goes to the next row; c follows it there.
         {{"a", 150, 0, 150, 10}, {"b", 0, 10, 50, 10}, {"c", 50, 10, 100, 10}}},
        {"named areas",
         "#g{grid-template-columns:100px 1fr;grid-template-rows:20px 30px;"
         "grid-template-areas:'head head' 'side main'} #a{grid-area:main} #b{grid-area:head}"
         " #c{grid-column:side-start;grid-row:side}",
         kThree,
         {{"a", 100, 20, 200, 30}, {"b", 0, 0, 300, 20}, {"c", 0, 20, 100, 30}}},
        {"sparse auto-placement leaves holes",
         "#g{grid-template-columns:repeat(3,100px);grid-auto-rows:10px} #a,#b{grid-column:span 2}",
         kThree,
         {{"a", 0, 0, 200, 10}, {"b", 0, 10, 200, 10}, {"c", 200, 10, 100, 10}}},
        {"dense auto-placement fills them",
         "#g{grid-template-columns:repeat(3,100px);grid-auto-rows:10px;grid-auto-flow:dense}"
         " #a,#b{grid-column:span 2}",
         kThree,
         {{"a", 0, 0, 200, 10}, {"b", 0, 10, 200, 10}, {"c", 200, 0, 100, 10}}},
        {"column flow fills columns",
         "#g{grid-auto-flow:column;grid-template-rows:10px 10px;grid-auto-columns:50px}",
         kThree,
         {{"a", 0, 0, 50, 10}, {"b", 0, 10, 50, 10}, {"c", 50, 0, 50, 10}}},
        {"items locked to a row; an item placed before them",
         "#g{grid-template-columns:repeat(3,100px);grid-auto-rows:10px}"
         " #a{grid-row:2} #b{grid-row:2} #c{grid-column:1;grid-row:1}",
         kThree,
         {{"a", 0, 10, 100, 10}, {"b", 100, 10, 100, 10}, {"c", 0, 0, 100, 10}}},
        {"implicit tracks before and after the explicit grid cycle the auto sizes",
         "#g{grid-template-columns:100px;grid-auto-columns:20px 30px;grid-auto-rows:10px}"
         " #a{grid-column:-3} #b{grid-column:3} #c{grid-column:4}",
         kThree,
         // Tracks: implicit 30px (before), explicit 100px, implicit 20px, 30px, 20px.
         {{"a", 0, 0, 30, -1}, {"b", 150, 0, 30, -1}, {"c", 180, 0, 20, -1}}},
        {"order changes the placement order",
         "#g{grid-template-columns:repeat(3,100px);grid-auto-rows:10px} #a{order:2} #c{order:-1}",
         kThree,
         {{"c", 0, 0, 100, 10}, {"b", 100, 0, 100, 10}, {"a", 200, 0, 100, 10}}},
    });
}

// Tracks are distributed in the container, items aligned in their area. With space-between, the
// 200px left by two 50px columns goes between them, so b starts at 250; with space-evenly, 180px
// makes three gaps of 60, so b starts at 60 + 60 + 60 = 180. In a 100px by 40px area, a centred
// 50px item starts at 25 and an end-aligned 10px one at 30.
TEST(GridFormattingContext, Alignment) {
    // In place-items the first value is for the block axis, so "center start" gives y 15 and x 0.
    // Auto margins take the free space before alignment applies, which centres b on both axes.
    // Items of auto size stretch to fill their area, but a picture keeps its own size.
    checkGridCases({
        {"justify-items and align-items",
         "#g{grid-template-columns:100px 100px;grid-template-rows:40px;justify-items:center;"
         "align-items:end} #a,#b{width:50px;height:10px} #b{justify-self:end;align-self:start}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"a", 25, 30, 50, 10}, {"b", 150, 0, 50, 10}}},
        {"place-items and auto margins",
         "#g{grid-template-columns:100px 100px;grid-template-rows:40px;place-items:center start}"
         " #a,#b{width:50px;height:10px} #b{margin:auto}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"a", 0, 15, 50, 10}, {"b", 125, 15, 50, 10}}},
        {"justify-content and align-content",
         "#g{height:100px;grid-template-columns:50px 50px;grid-template-rows:20px 20px;"
         "justify-content:space-between;align-content:center}",
         "<div id=g><div id=a></div><div id=b></div><div id=c></div></div>",
         {{"a", 0, 30, 50, 20}, {"b", 250, 30, 50, 20}, {"c", 0, 50, 50, 20}}},
        {"space-evenly and end",
         "#g{height:60px;grid-template-columns:60px 60px;grid-template-rows:20px;"
         "justify-content:space-evenly;align-content:end}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"a", 60, 40, 60, 20}, {"b", 180, 40, 60, 20}}},
        {"a picture sits at the start of its area",
         "#g{grid-template-columns:100px;grid-template-rows:50px} img{width:20px;height:20px}",
         "<div id=g><img id=a></div>",
         {{"a", 0, 0, 20, 20}}},
    });
}

// width:auto undoes the shared 300px, so the container is sized from its columns. Auto columns add
// up with their gap: 30 + 10 + 50 = 90. Equal fr columns must stay equal, so the widest item sets
// the fr for both: 2 * 70 = 140, not 30 + 70.
TEST(GridFormattingContext, IntrinsicSizeOfTheContainer) {
    checkGridCases({
        {"inline-grid shrinks to its columns",
         "#g{display:inline-grid;width:auto;grid-template-columns:auto auto;column-gap:10px}"
         " #a{width:30px;height:5px} #b{width:50px;height:5px}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"g", 0, -1, 90, 5}, {"b", 40, -1, 50, 5}}},
        {"a floated grid with fr columns is as wide as its widest fr share",
         "#g{float:left;width:auto;grid-template-columns:1fr 1fr} #a{width:30px;height:5px}"
         " #b{width:70px;height:5px}",
         "<div id=g><div id=a></div><div id=b></div></div>",
         {{"g", 0, 0, 140, 5}, {"b", 70, 0, 70, 5}}},
    });
}

// Track counts are bounded: a million repetitions make the bounded number of tracks, and an
// item placed on a line beyond them lands on the last one.
TEST(GridFormattingContext, HugeTrackCountsAreBounded) {
    LayoutTestPage page("<div id=g><div id=a></div><div id=b></div></div>",
                        "body{margin:0} #g{display:grid;grid-template-columns:repeat(1000000,1px);"
                        "grid-auto-rows:10px} #b{grid-column:999999;grid-row:1000000}");
    EXPECT_NEAR(page.rect("a").width, 1, 0.01);
    // The last track has index kMaxGridTracks - 1, and with 1px columns and no gap its x equals
    // that index, 9999. Rows are 10px, so the last row starts at 99990.
    EXPECT_NEAR(page.rect("b").x, kMaxGridTracks - 1, 0.01);
    EXPECT_NEAR(page.rect("b").y, (kMaxGridTracks - 1) * 10, 0.01);
}

// Many items in dense flow stay within the step budget and all get a cell.
TEST(GridFormattingContext, ManyDenseItemsArePlaced) {
    std::string html = "<div id=g>";
    // Each seventh item, starting with the first, spans two columns, so the three-column rows
    // leave holes for dense flow to look for.
    for (int i = 0; i < 3000; ++i)
        html += i % 7 == 0 ? "<div class=w></div>" : "<div></div>";
    html += "<div id=last></div></div>";
    // Rows are 1px with no gap, so an item's y is its row index.
    LayoutTestPage page(html,
                        "body{margin:0} #g{display:grid;width:300px;grid-auto-flow:row dense;"
                        "grid-template-columns:repeat(3,1fr);grid-auto-rows:1px}"
                        " .w{grid-column:span 2}");
    Rect last = page.rect("last");
    // The first two items, two columns and one, already fill the first row, so a y of 0 would mean
    // an overlap.
    EXPECT_GT(last.y, 0);
    // There are 3001 items, so even one row for each puts the last at 3000. The bound is this
    // loose so that it holds whether or not each hole is filled.
    EXPECT_LT(last.y, 3001);
}

// Each grid measures its items' heights, then lays them out: a grid nested in grids is laid out
// by every grid around it, once per question, unless what it measured is kept. Twenty-four deep,
// the layout ends within a few thousand box layouts (it was about 2^24).
TEST(GridFormattingContext, NestedGridsAreLaidOutInWorkThatGrowsWithTheirDepth) {
    LayoutTestPage page("<div id=top></div>",
                        "body{margin:0} section{display:grid;grid-template-columns:auto 1fr;"
                        "gap:2px} i{display:block;width:4px;height:10px}");
    constexpr int kDepth = 24;
    dom::Node* parent = page.nest(page.byId("top"), "section", kDepth, "i");
    dom::Node* innermost = page.add(parent, "i");
    // The nodes were added after the page was built, so its layout has to be marked stale before
    // it is updated.
    page.layout.invalidate();
    int asked = 0;  // once every LayoutContext::kStopInterval box layouts
    // Answering true asks the layout to stop. Work that doubles with each level is thus cut short
    // and reported as a failure instead of running on.
    page.layout.update([&] { return ++asked > 40; });
    // Fails exactly when a stop was asked for, since the count is then at least 41.
    EXPECT_LE(asked, 40);
    // An ASSERT, because the rectangle read below means nothing without a laid-out tree.
    ASSERT_NE(page.layout.root(), nullptr);
    const Rect inner = page.layout.boundingClientRect(*innermost);
    // Each level adds a 4px first column and a 2px gap, so 24 levels give 144. Together with the
    // height it shows that the work was bounded without losing the right result.
    EXPECT_NEAR(inner.x, kDepth * 6, 0.01);  // each grid's first column and gap
    EXPECT_NEAR(inner.height, 10, 0.01);
}

}  // namespace
}  // namespace platform::web::layout
