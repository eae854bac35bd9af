/*
 * Runs flex layout at two scales and compares the resulting boxes with a browser's numbers. At the
 * small scale, flexTestStyle turns CSS text into styles and FlexFixture builds a container with
 * its items by hand, so layoutFlexContent and flexContentIntrinsicWidth are called directly, with
 * no document around them. At the large scale, HTML and CSS go through LayoutTestPage, so styling,
 * box building and text take part as well, and the last two tests also bound the number of box
 * layouts. A fixture's geometry can be read only after its layout() has run. No fixture or page is
 * shared between cases.
 */
#include "platform/web/layout/FlexFormattingContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/ReferenceFonts.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/style/Parser.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::layout {
namespace {

using style::ComputedStyle;

// A style from declarations, as the cascade computes it below `parent`.
std::shared_ptr<ComputedStyle> flexTestStyle(std::string_view text, const ComputedStyle* parent) {
    auto s = std::make_shared<ComputedStyle>();
    // Inherited values go in first, so that a declaration of the same property applied later
    // overwrites them. Without a parent the style starts from its default-constructed values.
    if (parent) style::inheritFrom(*s, *parent);
    style::ComputeContext ctx;
    ctx.parent = parent;
    // The same 320 by 568 viewport as the fixture's LayoutContext, so that styles and layout work
    // from one size.
    ctx.viewportWidth = 320;
    ctx.viewportHeight = 568;
    std::vector<std::pair<style::PropertyID, style::StyleValuePtr>> cascaded;
    for (const auto& d : style::parseDeclarationList(text)) {
        auto id = style::propertyIDFromName(d.name);
        // An unknown property name is skipped without any failure, so a misspelt property in a
        // test case has no effect and shows up only as unexpected geometry.
        if (!id) continue;
        // One declaration can yield several entries, as a shorthand does, and each entry is
        // cascaded on its own. A later longhand therefore replaces just its own part of an earlier
        // shorthand.
        for (auto& entry : style::parseDeclaration(*id, d.value)) {
            // The last declaration of a property wins: the earlier entry is removed before the new
            // one is added, so a property appears at most once in the list. The fixtures rely on
            // this to override their defaults. In "display: flex; width: 300px;
            // display:-webkit-box" only the second display is left.
            std::erase_if(cascaded, [&](const auto& e) { return e.first == entry.first; });
            cascaded.push_back(entry);
        }
    }
    // Values are applied in the order of PropertyID and not in the order they were written.
    // applyValue writes into the style as it goes, so a property with a lower ID is already in
    // place when a higher one is computed, however a test case orders its text.
    std::stable_sort(cascaded.begin(), cascaded.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, value] : cascaded)
        style::applyValue(*s, id, *value, ctx);
    // Runs last because it adjusts the finished values against each other and the parent. A style
    // without a parent is passed as the root.
    style::adjustComputedStyle(*s, parent, parent == nullptr);
    return s;
}

// A flex container (its content width and definite height from its width and height) with
// one child per item: "img:WxH;css" is a picture of that natural size, anything else a div.
struct FlexFixture {
    // Initialised before the constructor's body runs, which needs it as the parent of the
    // container's style.
    std::shared_ptr<ComputedStyle> parentStyle = flexTestStyle("display: block", nullptr);
    std::unique_ptr<Box> container;
    // Stays empty for an automatic height, which makes the container as high as its lines need.
    // ColumnAutoHeight reaches 50 + 10 + 5 + 30 + 5 = 100 that way.
    std::optional<float> definiteHeight;
    // One context serves every call made on this fixture, so the min-content and max-content
    // queries of the intrinsic width test run against the same one.
    LayoutContext context{320, 568};

    FlexFixture(const std::string& containerCss, const std::vector<std::string>& items) {
        // The defaults stand before the case's own text, so a case can replace the display or the
        // width simply by declaring it again. Items take this style as their parent, which is how
        // direction:rtl on the container reaches them.
        auto cs = flexTestStyle("display: flex; width: 300px; " + containerCss, parentStyle.get());
        container = std::make_unique<Box>(BoxType::Block, cs, nullptr);
        const auto& s = *cs;
        // The plain number is taken as pixels, with no percentage resolved, so a container's
        // width, like its padding below, has to be given as a fixed length.
        container->contentWidth = s.width.value;
        // Only the height property is handed over as definite. A min-height or max-height stays in
        // the style, where layoutFlexContent has to find it: StretchMinHeight passes no definite
        // height and still expects 60, and ColumnMaxHeightShrinks expects two 80px items to be cut
        // to 50 each.
        if (s.height.isFixed()) definiteHeight = s.height.value;
        container->padding = {s.padding[0].value, s.padding[1].value, s.padding[2].value,
                              s.padding[3].value};
        // Border and padding must be in place before layout because item offsets start at the
        // border box's corner. In ContainerPaddingAndBorder the first item's x is 5 + 20 = 25, and
        // its y at the flex end is 5 + 10 + 60 - 20 = 55.
        container->border = {s.border[0].width, s.border[1].width, s.border[2].width,
                             s.border[3].width};
        for (const std::string& item : items) {
            // True only when the text begins with "img:", since a reverse search from position 0
            // can match nowhere else.
            if (item.rfind("img:", 0) == 0) {
                // The first x is the separator, as the prefix holds none. The semicolon is
                // required even when no CSS follows it, because both the height and the CSS are
                // cut out relative to its position. For "img:150x50;" x is 7 and semi is 10, so
                // the width is the 3 characters from 4, "150", and the height the 2 characters
                // from 8, "50".
                size_t x = item.find('x'), semi = item.find(';');
                auto box = std::make_unique<Box>(
                    BoxType::Replaced,
                    flexTestStyle("display: block; " + item.substr(semi + 1), cs.get()), nullptr);
                box->replaced = ReplacedKind::Image;
                // The natural size gives the image its ratio as well as its content size. In
                // FixedWidthImages two 100x50 images of width 200px shrink to 150 each, and the
                // height follows the ratio to 75.
                box->hasNaturalSize = true;
                box->naturalWidth = std::stof(item.substr(4, x - 4));
                box->naturalHeight = std::stof(item.substr(x + 1, semi - x - 1));
                // The container takes ownership. Children are added in the order of the item
                // strings, so index i in `children` is item i of the case, whatever its `order`
                // value.
                container->appendChild(std::move(box));
            } else {
                // A div item has no children of its own here, so its content size is zero and its
                // geometry comes from its declarations and from flexing alone.
                container->appendChild(std::make_unique<Box>(
                    BoxType::Block, flexTestStyle("display: block; " + item, cs.get()), nullptr));
            }
        }
    }
    // Returns the content height, without the container's padding and border, and leaves the
    // offsets, sizes and margins in the boxes for rect() and the tests to read.
    float layout() { return layoutFlexContent(*container, definiteHeight, context); }
    // The border box of item i, meaningful only after layout(). The index must be below the number
    // of items, since `children` isn't checked. Margins lie outside the box: an item with
    // margin-left 10 at the start of the line reports x 10.
    Rect rect(size_t i) const {
        const Box& b = *container->children[i];
        return {b.offset.x, b.offset.y, b.borderBoxWidth(), b.borderBoxHeight()};
    }
};

// One container with its items and the geometry expected of it. The strings are CSS declarations
// in the form FlexFixture reads.
struct FlexCase {
    const char* name;
    const char* container;
    // In document order, like `expected`, which is matched by index. In the Order case the third
    // item comes first visually, so the third rectangle is the one at x 0 and the first rectangle
    // sits at x 130.
    std::vector<std::string> items;
    // What layoutFlexContent returns, so the content box only: 60 in ContainerPaddingAndBorder,
    // although the items' y values there include 15 of border and padding.
    float contentHeight;
    std::vector<Rect> expected;  // border boxes from the container's border-box corner
};

// Each case's numbers are what Chromium lays out for the same container (a 300px-wide div
// with these styles) and items.
TEST(FlexFormattingContextTest, LaysOutItemsAsChromiumDoes) {
    // Growing shares free space by factor: 300 - 100 leaves 200, a third of it is 66.67, so the
    // first item of GrowByFactors gets 116.67. Shrinking weighs the factor by the base size: an
    // overflow of 100 is split 1 x 200 to 3 x 200, so 25 and 75, giving 175 and 125. An item that
    // hits its limit is frozen and the rest is shared again: in MinWidthFreezesWhileShrinking both
    // would go to 150, the first stops at 180 and the second takes the whole loss, down to 120.
    const std::vector<FlexCase> cases = {
        {"GrowByFactors",
         "",
         {"width:50px;height:20px;flex-grow:1", "width:50px;height:20px;flex-grow:2"},
         20,
         {{0, 0, 116.67, 20}, {116.67, 0, 183.33, 20}}},
        {"ShrinkScaledByBase",
         "",
         {"width:200px;height:20px;flex-shrink:1", "width:200px;height:20px;flex-shrink:3"},
         20,
         {{0, 0, 175, 20}, {175, 0, 125, 20}}},
        {"BasisBeatsWidth",
         "",
         {"width:50px;height:20px;flex-basis:100px", "height:20px;flex-basis:50%",
          "width:10px;height:20px;flex:1 1 0"},
         20,
         {{0, 0, 100, 20}, {100, 0, 150, 20}, {250, 0, 50, 20}}},
        {"MaxWidthFreezes",
         "",
         {"height:20px;flex-grow:1;max-width:60px", "height:20px;flex-grow:1"},
         20,
         {{0, 0, 60, 20}, {60, 0, 240, 20}}},
        {"MinWidthFreezesWhileShrinking",
         "",
         {"width:200px;height:20px;min-width:180px", "width:200px;height:20px"},
         20,
         {{0, 0, 180, 20}, {180, 0, 120, 20}}},
        {"WrapIntoLines",
         "flex-wrap:wrap",
         {"width:120px;height:20px", "width:120px;height:30px", "width:120px;height:20px"},
         50,
         {{0, 0, 120, 20}, {120, 0, 120, 30}, {0, 30, 120, 20}}},
        {"WrapWithGaps",
         "flex-wrap:wrap;gap:10px 5px",
         {"width:120px;height:20px", "width:120px;height:20px", "width:120px;height:20px"},
         50,
         {{0, 0, 120, 20}, {125, 0, 120, 20}, {0, 30, 120, 20}}},
        {"RtlRowStartsAtTheRight",
         "direction:rtl;gap:6px",
         {"width:40px;height:24px", "width:40px;height:24px;margin-left:12px",
          "width:40px;height:24px"},
         24,
         {{260, 0, 40, 24}, {214, 0, 40, 24}, {156, 0, 40, 24}}},
        {"RtlRowFlexEndIsTheLeft",
         "direction:rtl;justify-content:flex-end",
         {"width:40px;height:20px", "width:40px;height:20px"},
         20,
         {{40, 0, 40, 20}, {0, 0, 40, 20}}},
        {"RtlRowJustifyLeft",
         "direction:rtl;justify-content:left",
         {"width:40px;height:20px", "width:40px;height:20px"},
         20,
         {{40, 0, 40, 20}, {0, 0, 40, 20}}},
        {"RtlRowReverseStartsAtTheLeft",
         "direction:rtl;flex-direction:row-reverse",
         {"width:40px;height:20px", "width:40px;height:20px"},
         20,
         {{0, 0, 40, 20}, {40, 0, 40, 20}}},
        {"RtlColumnCrossStartIsTheRight",
         "direction:rtl;flex-direction:column;align-items:flex-start",
         {"width:60px;height:16px;margin:2px 4px",
          "width:60px;height:16px;margin:2px 4px;align-self:flex-end"},
         40,
         {{236, 2, 60, 16}, {4, 22, 60, 16}}},
        {"JustifyCenter",
         "justify-content:center",
         {"width:50px;height:20px", "width:50px;height:20px"},
         20,
         {{100, 0, 50, 20}, {150, 0, 50, 20}}},
        {"JustifyFlexEnd",
         "justify-content:flex-end",
         {"width:50px;height:20px", "width:50px;height:20px"},
         20,
         {{200, 0, 50, 20}, {250, 0, 50, 20}}},
        {"JustifySpaceBetween",
         "justify-content:space-between",
         {"width:50px;height:20px", "width:50px;height:20px", "width:50px;height:20px"},
         20,
         {{0, 0, 50, 20}, {125, 0, 50, 20}, {250, 0, 50, 20}}},
        {"JustifySpaceAround",
         "justify-content:space-around",
         {"width:50px;height:20px", "width:50px;height:20px"},
         20,
         {{50, 0, 50, 20}, {200, 0, 50, 20}}},
        {"JustifySpaceEvenly",
         "justify-content:space-evenly",
         {"width:50px;height:20px", "width:50px;height:20px"},
         20,
         {{66.66, 0, 50, 20}, {183.33, 0, 50, 20}}},
        {"JustifyEndInRowReverse",
         "flex-direction:row-reverse;justify-content:end",
         {"width:50px;height:20px", "width:50px;height:20px"},
         20,
         {{250, 0, 50, 20}, {200, 0, 50, 20}}},
        {"RowReverse",
         "flex-direction:row-reverse",
         {"width:50px;height:20px", "width:60px;height:20px"},
         20,
         {{250, 0, 50, 20}, {190, 0, 60, 20}}},
        {"AlignStretch",
         "height:100px",
         {"width:50px", "width:50px;height:20px", "width:50px;max-height:70px"},
         100,
         {{0, 0, 50, 100}, {50, 0, 50, 20}, {100, 0, 50, 70}}},
        {"AlignCenterAndEnd",
         "height:100px;align-items:center",
         {"width:50px;height:20px", "width:50px;height:20px;align-self:flex-end",
          "width:50px;height:20px;align-self:start"},
         100,
         {{0, 40, 50, 20}, {50, 80, 50, 20}, {100, 0, 50, 20}}},
        {"AlignBaselineSynthesized",
         "align-items:baseline",
         {"width:50px;height:20px", "width:50px;height:40px;margin-top:5px"},
         45,
         {{0, 25, 50, 20}, {50, 5, 50, 40}}},
        {"Order",
         "",
         {"width:50px;height:20px;order:2", "width:60px;height:20px",
          "width:70px;height:20px;order:-1"},
         20,
         {{130, 0, 50, 20}, {70, 0, 60, 20}, {0, 0, 70, 20}}},
        {"AutoMarginPushesRight",
         "",
         {"width:50px;height:20px", "width:50px;height:20px;margin-left:auto"},
         20,
         {{0, 0, 50, 20}, {250, 0, 50, 20}}},
        {"AutoMarginsCenter",
         "height:100px",
         {"width:50px;height:20px;margin:auto"},
         100,
         {{125, 40, 50, 20}}},
        {"AutoMarginsBeatJustify",
         "justify-content:center",
         {"width:50px;height:20px;margin-right:auto", "width:50px;height:20px"},
         20,
         {{0, 0, 50, 20}, {250, 0, 50, 20}}},
        {"MarginsAndPadding",
         "",
         {"width:50px;height:20px;margin:5px 10px;padding:3px;border:2px solid",
          "flex:1;height:20px;margin-left:7px"},
         40,
         {{10, 5, 60, 30}, {87, 0, 213, 20}}},
        {"ColumnGrow",
         "flex-direction:column;height:200px",
         {"height:50px", "height:50px;flex-grow:1", "width:100px;height:20px;align-self:center"},
         200,
         {{0, 0, 300, 50}, {0, 50, 300, 130}, {100, 180, 100, 20}}},
        {"ColumnAutoHeight",
         "flex-direction:column;row-gap:10px",
         {"height:50px", "height:30px;margin:5px"},
         100,
         {{0, 0, 300, 50}, {5, 65, 290, 30}}},
        {"ColumnShrink",
         "flex-direction:column;height:100px",
         {"height:80px", "height:80px;flex-shrink:3;min-height:0"},
         100,
         {{0, 0, 300, 65}, {0, 65, 300, 35}}},
        {"ColumnReverseCentered",
         "flex-direction:column-reverse;height:200px;justify-content:center",
         {"height:50px", "height:30px"},
         200,
         {{0, 90, 300, 50}, {0, 60, 300, 30}}},
        {"WrapReverse",
         "flex-wrap:wrap-reverse",
         {"width:120px;height:20px", "width:120px;height:30px", "width:120px;height:20px"},
         50,
         {{0, 30, 120, 20}, {120, 20, 120, 30}, {0, 0, 120, 20}}},
        {"AlignContentCenter",
         "flex-wrap:wrap;height:100px;align-content:center",
         {"width:200px;height:20px", "width:200px;height:20px"},
         100,
         {{0, 30, 200, 20}, {0, 50, 200, 20}}},
        {"AlignContentSpaceBetween",
         "flex-wrap:wrap;height:100px;align-content:space-between",
         {"width:200px;height:20px", "width:200px;height:20px"},
         100,
         {{0, 0, 200, 20}, {0, 80, 200, 20}}},
        {"AlignContentStretch",
         "flex-wrap:wrap;height:100px",
         {"width:200px;height:20px", "width:200px"},
         100,
         {{0, 0, 200, 20}, {0, 60, 200, 40}}},
        {"ImagesKeepMinContent",
         "",
         {"img:150x50;", "img:150x50;", "img:150x50;min-width:0"},
         50,
         {{0, 0, 150, 50}, {150, 0, 150, 50}, {300, 0, 0, 50}}},
        {"OverflowHiddenShrinks",
         "",
         {"img:200x50;overflow:hidden", "img:200x50;"},
         50,
         {{0, 0, 100, 50}, {100, 0, 200, 50}}},
        {"ContainerPaddingAndBorder",
         "padding:10px 20px;border:5px solid;height:60px;align-items:flex-end",
         {"width:50px;height:20px", "width:50px;height:20px;margin-left:auto;margin-top:3px"},
         60,
         {{25, 55, 50, 20}, {275, 55, 50, 20}}},
        {"WebkitBoxHorizontal",
         "display:-webkit-box",
         {"width:50px;height:20px;-webkit-box-flex:1", "width:50px;height:40px",
          "width:50px;height:20px;-webkit-box-flex:2"},
         40,
         {{0, 0, 100, 20}, {100, 0, 50, 40}, {150, 0, 150, 20}}},
        {"WebkitBoxVertical",
         "display:-webkit-box;-webkit-box-orient:vertical",
         {"height:20px", "width:100px;height:30px"},
         50,
         {{0, 0, 300, 20}, {0, 20, 100, 30}}},
        {"FixedWidthImages",
         "",
         {"img:100x50;width:200px", "img:100x50;width:200px"},
         75,
         {{0, 0, 150, 75}, {150, 0, 150, 75}}},
        {"ColumnWrap",
         "flex-direction:column;flex-wrap:wrap;height:100px",
         {"width:50px;height:60px", "width:80px;height:60px", "height:30px"},
         100,
         {{0, 0, 50, 60}, {135, 0, 80, 60}, {135, 60, 165, 30}}},
        {"FlexZeroBasisWithPadding",
         "",
         {"flex:1;padding:0 20px;height:10px", "flex:1;height:10px",
          "flex:2;border-left:10px solid;height:10px"},
         10,
         {{0, 0, 102.5, 10}, {102.5, 0, 62.5, 10}, {165, 0, 135, 10}}},
        {"SpaceBetweenSingleItem",
         "justify-content:space-between",
         {"width:50px;height:20px"},
         20,
         {{0, 0, 50, 20}}},
        {"SpaceAroundOverflow",
         "justify-content:space-around",
         {"width:200px;height:20px;flex-shrink:0", "width:200px;height:20px;flex-shrink:0"},
         20,
         {{0, 0, 200, 20}, {200, 0, 200, 20}}},
        {"CenterOverflow",
         "justify-content:center",
         {"width:400px;height:20px;flex-shrink:0"},
         20,
         {{-50, 0, 400, 20}}},
        {"GrowLessThanOne",
         "",
         {"width:50px;height:20px;flex-grow:0.25", "width:50px;height:20px;flex-grow:0.25"},
         20,
         {{0, 0, 100, 20}, {100, 0, 100, 20}}},
        {"NestedStretch",
         "height:80px",
         {"display:flex;flex-direction:column;width:100px",
          "width:100px;height:30px;align-self:flex-end"},
         80,
         {{0, 0, 100, 80}, {100, 50, 100, 30}}},
        {"StretchMinHeight",
         "min-height:60px",
         {"width:50px", "width:50px;height:20px"},
         60,
         {{0, 0, 50, 60}, {50, 0, 50, 20}}},
        {"ColumnMaxHeightShrinks",
         "flex-direction:column;max-height:100px",
         {"height:80px;min-height:0", "height:80px;min-height:0"},
         100,
         {{0, 0, 300, 50}, {0, 50, 300, 50}}},
        {"ColumnMinHeightGrows",
         "flex-direction:column;min-height:100px",
         {"height:20px;flex-grow:1", "height:20px"},
         100,
         {{0, 0, 300, 80}, {0, 80, 300, 20}}},
        {"BoxSizingBorderBoxBasis",
         "",
         {"box-sizing:border-box;flex-basis:100px;padding:0 10px;height:10px",
          "box-sizing:border-box;width:100px;border:0 solid;border-width:0 "
          "25px;height:10px;flex-grow:1"},
         10,
         {{0, 0, 100, 10}, {100, 0, 200, 10}}},
        {"PercentMargins",
         "",
         {"width:50px;height:20px;margin-left:10%", "width:50px;height:20px;margin:5% 0"},
         50,
         {{30, 0, 50, 20}, {80, 15, 50, 20}}},
    };
    // Lines break on sizes before flexing, gaps included: WrapWithGaps needs 120 + 5 + 120 + 5 +
    // 120 = 370 of 300, so the third item wraps, and the height is 20 + 10 + 20 = 50. Stretched
    // lines share the spare cross size equally, not in proportion. In ColumnWrap the columns are
    // 50 and 80 wide, 170 is left, each gains 85, so the second column starts at 135 and is 165
    // wide.
    for (const FlexCase& c : cases) {
        // Names the case in a failure message; the index traced further down adds the item.
        SCOPED_TRACE(c.name);
        FlexFixture f(c.container, c.items);
        // This call does the layout, so it has to come before any rect() below. The tolerance
        // covers expected numbers rounded to two decimals, such as 116.67 for 116.666.
        EXPECT_NEAR(f.layout(), c.contentHeight, 0.05);
        // The loop below indexes the children by the expected rectangles, so a mismatch ends the
        // whole test here, and the cases after it don't run.
        ASSERT_EQ(f.container->children.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            Rect r = f.rect(i);
            // In a right-to-left row x falls from item to item. RtlRowStartsAtTheRight puts the
            // first at 300 - 40 = 260, the second at 260 - 6 - 40 = 214, and the third at 214 - 12
            // - 6 - 40 = 156, the 12 being the second item's left margin. When items overflow,
            // centring may go negative, (300 - 400) / 2 = -50, while space-around falls back to
            // the start and gives 0.
            EXPECT_NEAR(r.x, c.expected[i].x, 0.05);
            // Baselines are aligned on the deepest one. In AlignBaselineSynthesized the items have
            // none of their own, so their bottoms count: 20 for the first, 5 + 40 = 45 for the
            // second, and the first moves down by 25. Vertical percentage margins resolve against
            // the width: 5% of 300 is 15 in PercentMargins.
            EXPECT_NEAR(r.y, c.expected[i].y, 0.05);
            // Padding and border are taken off before the free space is shared.
            // FlexZeroBasisWithPadding has 300 - 40 - 10 = 250 for four shares of 62.5, so the
            // items are 102.5, 62.5 and 135 wide. Factors that sum to less than one leave space
            // unused: 0.25 of 200 is 50 per item in GrowLessThanOne, and 100 of the row stays
            // empty.
            EXPECT_NEAR(r.width, c.expected[i].width, 0.05);
            // An item stretches only when its height is automatic, and its maximum still holds:
            // AlignStretch gives 100, 20 and 70. In a column the height is the flexed size:
            // ColumnShrink splits an overflow of 60 by 80 to 240, so 15 and 45 are lost and 65 and
            // 35 remain.
            EXPECT_NEAR(r.height, c.expected[i].height, 0.05);
        }
    }
}

// Automatic margins absorb the free space on both axes, split evenly between opposite sides: (300
// - 50) / 2 = 125 and (100 - 20) / 2 = 40. The test reads the margins themselves, because a box
// could sit in the right place while its margins still held something else.
TEST(FlexFormattingContextTest, AutoMarginsAreWrittenBackAsUsedValues) {
    FlexFixture f("height: 100px", {"width: 50px; height: 20px; margin: auto"});
    f.layout();
    const Box& item = *f.container->children[0];
    EXPECT_FLOAT_EQ(item.margin.left, 125);
    EXPECT_FLOAT_EQ(item.margin.right, 125);
    EXPECT_FLOAT_EQ(item.margin.top, 40);
    EXPECT_FLOAT_EQ(item.margin.bottom, 40);
}

// The absolutely positioned child neither takes part in centring nor is moved by it. The in-flow
// item is centred as if alone, 9 + (300 - 50) / 2 = 134, and the other child gets the content
// box's corner, (9, 7), as its static position.
TEST(FlexFormattingContextTest, OutOfFlowChildrenSitAtTheContentBoxStart) {
    FlexFixture f("padding: 7px 9px; justify-content: center",
                  {"width: 50px; height: 20px", "position: absolute; width: 10px; height: 10px"});
    f.layout();
    EXPECT_FLOAT_EQ(f.rect(0).x, 9 + 125);
    const Box& abs = *f.container->children[1];
    EXPECT_FLOAT_EQ(abs.offset.x, 9);
    EXPECT_FLOAT_EQ(abs.offset.y, 7);
}

// The container's baseline is its first line's baseline group, else its first item's
// (synthesized from the border box's bottom when it has none).
TEST(FlexFormattingContextTest, BaselineComesFromTheFirstLine) {
    // The group's shared baseline is the deeper of 20 and 5 + 40, so 45.
    FlexFixture aligned("align-items: baseline", {"width: 50px; height: 20px",
                                                  "width: 50px; height: 40px; margin-top: 5px"});
    aligned.layout();
    EXPECT_FLOAT_EQ(aligned.container->firstBaseline, 45);

    // Baselines are measured from the container's border box, so the padding counts: 4 + 20 = 24
    // for the first item's bottom and 24 + 30 = 54 for the last one's.
    FlexFixture column("flex-direction: column; padding-top: 4px",
                       {"height: 20px", "height: 30px"});
    column.layout();
    EXPECT_FLOAT_EQ(column.container->firstBaseline, 24);
    EXPECT_FLOAT_EQ(column.container->lastBaseline, 54);

    // With no items the height is 0 and the baseline is NaN. It has to be tested with isnan, since
    // NaN compares unequal even to itself.
    FlexFixture empty("", {});
    EXPECT_FLOAT_EQ(empty.layout(), 0);
    EXPECT_TRUE(std::isnan(empty.container->firstBaseline));
}

// The items are 50 and 70 wide: 120 side by side, 130 with the one gap between them, 70 when only
// the widest counts. The absolutely positioned child is 500 wide so that counting it by mistake
// would be obvious. No layout() comes first, as the width is asked of the boxes directly.
TEST(FlexFormattingContextTest, IntrinsicWidthSumsARowAndTakesTheWidestOfAColumn) {
    struct Case {
        const char* container;
        float minContent, maxContent;
    } cases[] = {
        {"", 120, 120},
        {"column-gap: 10px", 130, 130},
        {"flex-wrap: wrap", 70, 120},
        {"flex-direction: column", 70, 70},
        {"display: -webkit-box", 120, 120},
        {"display: -webkit-box; -webkit-box-orient: vertical", 70, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container);
        FlexFixture f(c.container, {"width: 50px; height: 10px", "width: 70px; height: 10px",
                                    "position: absolute; width: 500px"});
        // Both sizes are asked of the same box through the same context. The wrapping row, with 70
        // and then 120, would expose an answer for one size being given for the other.
        EXPECT_FLOAT_EQ(
            flexContentIntrinsicWidth(*f.container, IntrinsicSize::MinContent, f.context),
            c.minContent);
        EXPECT_FLOAT_EQ(
            flexContentIntrinsicWidth(*f.container, IntrinsicSize::MaxContent, f.context),
            c.maxContent);
    }
}

// Absurd sizes and many items stay bounded.
TEST(FlexFormattingContextTest, HugeValuesStayWithinTheLengthLimit) {
    // Uncapped, the 2000 heights of 1e9 and the gaps of 1e9 between lines would add up far beyond
    // any page, and growth factors of 1e30 leave little room before a float overflows when they
    // are summed or multiplied.
    std::vector<std::string> items(2000, "width: 100000000px; height: 1e9px; flex-grow: 1e30");
    FlexFixture f("flex-wrap: wrap; gap: 1e9px", items);
    float h = f.layout();
    // A NaN height fails here too, because every ordered comparison with NaN is false.
    EXPECT_LE(h, style::kMaxLengthPx);
    // Looks at items 0, 500, 1000 and 1500, so offsets are sampled along the whole run. isfinite
    // rejects infinities as well as NaN.
    for (size_t i = 0; i < items.size(); i += 500) {
        Rect r = f.rect(i);
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width));
    }
}

// A page with the rectangles of some of its elements. The rectangles are in page coordinates and
// not relative to the parent: in the first page t2 lies inside txt, which starts at y 11, and is
// listed at y 28, which is 11 plus the 17 of t1.
struct FlexPageCase {
    const char* html;
    const char* css;
    std::vector<std::pair<const char*, Rect>> boxes;  // Chromium's, by element id
};

// Whole pages (the style engine, the box tree, text shaped with the machine's fonts, as the
// reference pages are): flex rows of buttons and labels, baselines of text, wrapped labels,
// items shrinking to their text's min-content, inline-flex on a line, -webkit-box, nested
// columns, an app shell (header, scrolling middle, tab bar); the numbers are Chromium's at
// 320 x 568.
TEST(FlexFormattingContextTest, PagesWithTextMatchChromium) {
    // Text widths decide most of these rectangles, so without the reference fonts the comparison
    // would mean nothing and the test stops.
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    // How the numbers come about in the first page: txt starts at 8 + 40 + 8 = 56, btn is as wide
    // as its text and padding, 60.58, and ends at 320 - 8, so it starts at 251.42, and txt fills
    // the 187.42 up to the gap. Its two buttons share 300 less 20 of margins, 140 each. In the app
    // shell the middle gets 300 - 41 - 33 = 226, and the automatic margin on n3 does nothing,
    // because the growing items have already used up the free space.
    const std::vector<FlexPageCase> pages = {
        {"<div id=\"bar\" class=\"bar\"><img id=\"logo\" src=\"x\" width=\"40\" height=\"40\"><div "
         "id=\"txt\" class=\"txt\"><div id=\"t1\" class=\"title\">Great Game Download "
         "Now</div><div id=\"t2\" class=\"sub\">Free to play 免费下载</div></div><a id=\"btn\" "
         "class=\"btn\">Install</a></div>\n<div id=\"row\" class=\"row\"><button "
         "id=\"b1\">Cancel</button><button id=\"b2\">OK</button></div>",
         "body{margin:0;font-family:sans-serif} "
         ".bar{display:flex;align-items:center;padding:8px;gap:8px;background:#eee}\n.txt{flex:1;"
         "min-width:0} "
         ".title{font-size:15px;font-weight:bold;white-space:nowrap;overflow:hidden;text-overflow:"
         "ellipsis} .sub{font-size:12px;color:#666}\n.btn{background:#07f;color:#fff;padding:6px "
         "12px;border-radius:4px;font-size:14px}\n.row{display:flex;justify-content:space-between;"
         "padding:10px} .row button{flex:1;margin:0 5px;height:36px}",
         {{"bar", {0, 0, 320, 56}},
          {"logo", {8, 8, 40, 40}},
          {"txt", {56, 11, 187.42, 34}},
          {"t1", {56, 11, 187.42, 17}},
          {"t2", {56, 28, 187.42, 17}},
          {"btn", {251.42, 14, 60.58, 28}},
          {"row", {0, 56, 320, 56}},
          {"b1", {15, 66, 140, 36}},
          {"b2", {165, 66, 140, 36}}}},
        {"<div id=\"c\" class=\"between\"><span id=\"s1\">Left</span><span "
         "id=\"s2\">Middle</span><span id=\"s3\">Right</span></div><div id=\"w\" "
         "class=\"wrap\"><span id=\"w1\">Alpha</span><span id=\"w2\">Beta gamma</span><span "
         "id=\"w3\">Delta epsilon</span><span id=\"w4\">Zeta</span></div>",
         "body{margin:0;font-family:sans-serif} "
         ".between{display:flex;justify-content:space-between;align-items:baseline;height:60px} "
         ".between span{padding:4px} "
         "#s2{font-size:24px}\n.wrap{display:flex;flex-wrap:wrap;gap:6px;width:200px} .wrap "
         "span{padding:2px 8px;border:1px solid #999;font-size:14px}",
         {{"c", {0, 0, 320, 60}},
          {"s1", {0, 8, 34.69, 26}},
          {"s2", {115.31, 0, 78.7, 36}},
          {"s3", {274.64, 8, 45.36, 26}},
          {"w", {0, 60, 200, 50}},
          {"w1", {0, 60, 53.81, 22}},
          {"w2", {59.81, 60, 97.38, 22}},
          {"w3", {0, 88, 98.94, 22}},
          {"w4", {104.94, 88, 46.02, 22}}}},
        {"<div id=\"col\" class=\"col\"><div id=\"h\">Header</div><div id=\"m\" "
         "class=\"main\">Main content text</div><div id=\"f\">Footer</div></div>",
         "body{margin:0;font-family:sans-serif} "
         ".col{display:flex;flex-direction:column;height:200px} .main{flex:1;background:#eee} "
         "#f{align-self:flex-end;padding:5px}",
         {{"col", {0, 0, 320, 200}},
          {"h", {0, 0, 320, 18}},
          {"m", {0, 18, 320, 154}},
          {"f", {263.75, 172, 56.25, 28}}}},
        {"<div id=\"a\" class=\"r\"><div id=\"a1\">Supercalifragilistic word here</div><div "
         "id=\"a2\">Another fairly long text label that wraps</div><div id=\"a3\" "
         "style=\"flex:none\">Fixed</div></div>\n<div id=\"b\" class=\"r\"><div id=\"b1\" "
         "style=\"width:200px\">短文本中文测试内容会换行</div><div id=\"b2\" "
         "style=\"width:200px;min-width:0;overflow:hidden\">Hidden overflow item</div></div>",
         "body{margin:0;font-family:sans-serif;font-size:14px} .r{display:flex;border:1px "
         "solid;padding:2px}",
         {{"a", {0, 0, 320, 38}},
          {"a1", {3, 3, 119.16, 32}},
          {"a2", {122.16, 3, 160.61, 32}},
          {"a3", {282.77, 3, 34.23, 32}},
          {"b", {0, 38, 320, 46}},
          {"b1", {3, 41, 157, 40}},
          {"b2", {160, 41, 157, 40}}}},
        {"<p id=\"p\">Text <span id=\"f\" class=\"f\"><span id=\"f1\">A</span><span "
         "id=\"f2\">Bb</span></span> after <button id=\"btn\">Go</button> end</p>",
         "body{margin:0;font-family:sans-serif;font-size:16px} "
         ".f{display:inline-flex;gap:4px;padding:3px;border:1px solid;font-size:12px}",
         {{"p", {0, 16, 320, 22}},
          {"f", {33.8, 16, 34.7, 22}},
          {"f1", {37.8, 20, 8.02, 14}},
          {"f2", {49.81, 20, 14.69, 14}},
          {"btn", {109.41, 16, 33.78, 21}}}},
        {"<div id=\"w\" class=\"wb\"><div id=\"w1\" class=\"x\">One</div><div id=\"w2\">Two "
         "two</div><div id=\"w3\" class=\"x\">Three</div></div><div id=\"v\" class=\"wb\" "
         "style=\"-webkit-box-orient:vertical\"><div id=\"v1\">A</div><div id=\"v2\" "
         "style=\"width:50px\">B</div></div>",
         "body{margin:0;font-family:sans-serif;font-size:14px} .wb{display:-webkit-box} "
         ".x{-webkit-box-flex:1}",
         {{"w", {0, 0, 320, 16}},
          {"w1", {0, 0, 129.27, 16}},
          {"w2", {129.27, 0, 51.36, 16}},
          {"w3", {180.62, 0, 139.38, 16}},
          {"v", {0, 16, 320, 32}},
          {"v1", {0, 16, 320, 16}},
          {"v2", {0, 32, 50, 16}}}},
        {"<div id=\"o\" class=\"o\"><div id=\"l\" class=\"l\"><div id=\"l1\">Title line</div><div "
         "id=\"l2\">Sub</div></div><div id=\"rr\" class=\"rr\"><span id=\"price\">¥12.00</span><a "
         "id=\"go\">Buy now</a></div></div>",
         "body{margin:0;font-family:sans-serif;font-size:14px} "
         ".o{display:flex;padding:10px;align-items:stretch} "
         ".l{flex:1;display:flex;flex-direction:column;justify-content:space-between} "
         ".rr{display:flex;flex-direction:column;align-items:flex-end;justify-content:center} "
         "#go{padding:4px 10px;background:#f60;margin-top:4px}",
         {{"o", {0, 0, 320, 64}},
          {"l", {10, 10, 226.3, 44}},
          {"l1", {10, 10, 226.3, 16}},
          {"l2", {10, 38, 226.3, 16}},
          {"rr", {236.3, 10, 73.7, 44}},
          {"price", {267.17, 10, 42.83, 16}},
          {"go", {236.3, 30, 73.7, 24}}}},
        {"<div id=\"app\" class=\"app\"><div id=\"hd\" class=\"hd\">Header title</div><div "
         "id=\"ct\" class=\"ct\"><p id=\"pp\">Lorem ipsum dolor sit amet, consectetur adipiscing "
         "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad "
         "minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo "
         "consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore "
         "eu fugiat nulla pariatur.</p></div><div id=\"ft\" class=\"ft\"><a id=\"n1\">Home</a><a "
         "id=\"n2\">Shop</a><a id=\"n3\" class=\"me\">Me</a></div></div>",
         "body{margin:0;font-family:sans-serif;font-size:14px} "
         ".app{display:flex;flex-direction:column;height:300px} "
         ".hd{padding:10px;font-size:18px;text-align:center} "
         ".ct{flex:1;overflow:auto;min-height:0} .ft{display:flex;border-top:1px solid #ccc} .ft "
         "a{flex:1;text-align:center;padding:8px 0} .me{margin-left:auto}",
         {{"app", {0, 0, 320, 300}},
          {"hd", {0, 0, 320, 41}},
          {"ct", {0, 41, 320, 226}},
          {"pp", {0, 55, 320, 112}},
          {"ft", {0, 267, 320, 33}},
          {"n1", {0, 268, 106.66, 32}},
          {"n2", {106.66, 268, 106.67, 32}},
          {"n3", {213.33, 268, 106.67, 32}}}},
        {"<div id=\"m\" class=\"m\"><div id=\"m1\" class=\"w100\">Full width item</div><div "
         "id=\"m2\">Second</div></div><div id=\"n\" class=\"n\"><div id=\"n1\" "
         "class=\"long\">Unbreakable_supercalifragilisticexpialidocious_word</div><div id=\"n2\" "
         "class=\"g\">grow</div></div><div id=\"k\" class=\"k\"><div id=\"k1\">Half max</div><div "
         "id=\"k2\" class=\"b50\">basis 50%</div></div>",
         "body{margin:0;font-family:sans-serif;font-size:14px} "
         ".m,.n,.k{display:flex;margin-bottom:4px} .w100{width:100%;background:#eee} .long{flex:1} "
         ".g{flex:1} #k1{max-width:50%;flex:1} .b50{box-sizing:border-box;flex-basis:50%;padding:0 "
         "20px;flex-shrink:0}",
         {{"m", {0, 0, 320, 16}},
          {"m1", {0, 0, 272.52, 16}},
          {"m2", {272.52, 0, 47.48, 16}},
          {"n", {0, 20, 320, 16}},
          {"n1", {0, 20, 323.73, 16}},
          {"n2", {323.73, 20, 30.36, 16}},
          {"k", {0, 40, 320, 16}},
          {"k1", {0, 40, 160, 16}},
          {"k2", {160, 40, 160, 16}}}},
        {"<p id=\"p\">Tap <a id=\"b\" class=\"btn\"><img id=\"i\" src=\"x\" width=\"16\" "
         "height=\"16\"><span id=\"s\">Download</span></a> now</p><div id=\"c\" class=\"cen\"><div "
         "id=\"c1\">Big text</div><div id=\"c2\" class=\"small\">small</div></div>",
         "body{margin:0;font-family:sans-serif;font-size:14px} "
         ".btn{display:inline-flex;align-items:center;gap:4px;padding:4px 8px;border:1px "
         "solid;vertical-align:middle} "
         ".cen{display:flex;align-items:center;height:50px;justify-content:center;gap:10px} "
         "#c1{font-size:24px;line-height:1.5} .small{font-size:10px}",
         {{"p", {0, 14, 320, 26}},
          {"b", {26.47, 14, 100.27, 26}},
          {"i", {35.47, 19, 16, 16}},
          {"s", {55.47, 19, 62.27, 16}},
          {"c", {0, 54, 320, 50}},
          {"c1", {103.3, 61, 80.05, 36}},
          {"c2", {193.34, 73.5, 23.34, 11}}}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.html);
        // Chromium's numbers for text in the reference fonts: the installed ones, not the test's.
        TestDocumentHost host = TestDocumentHost::withInstalledFonts();
        // Set before the page is built from this host. It is only the natural size: the 16 by 16
        // image in the last page is expected at the size its attributes give. The host is declared
        // before the page and so outlives it.
        host.naturalByTag["img"] = {40, 40};
        LayoutTestPage p(page.html, page.css, host);
        for (const auto& [id, want] : page.boxes) {
            SCOPED_TRACE(id);
            Rect r = p.rect(id);
            // A whole pixel of tolerance here, against 0.05 for the boxes without text, as these
            // positions depend on the widths of shaped text.
            EXPECT_NEAR(r.x, want.x, 1);
            EXPECT_NEAR(r.y, want.y, 1);
            EXPECT_NEAR(r.width, want.width, 1);
            EXPECT_NEAR(r.height, want.height, 1);
        }
    }
}

// Flex and grid containers measure their items, then lay them out at their final sizes; a
// container nested in such items is asked both ways by every container around it. Thirty deep,
// each mixture is laid out in a few layouts per box (at each level the work used to grow
// as much as twofold, and for the grids' centred items twelvefold).
TEST(FlexFormattingContext, NestedContainersAreLaidOutInWorkThatGrowsWithTheirDepth) {
    struct Case {
        const char* name;
        const char* css;
    };
    // The cases differ in which containers measure their items and along which axis. Each puts a
    // container inside an item of another one, so a layout that measures and then lays out again
    // would repeat the work at every level.
    const Case cases[] = {
        {"growing columns",
         "section{display:flex;flex-direction:column;flex:1} #top>section{height:500px}"},
        {"rows in columns",
         "section{display:flex;flex:1;padding:1px} #top>section{height:500px} "
         "section section{flex-direction:column}"},
        {"centred grid items",
         "section{display:grid;justify-items:center;align-items:center;padding:1px}"},
        {"grids in flex columns",
         "section{display:flex;flex-direction:column} section section{display:grid}"},
        // Items whose heights are percentages of their container's: the fixed sibling
        // shrinks each level's item by 10px, where nothing asks what its content needs.
        {"shrinking percentage-high columns",
         "#top,section{display:flex;flex-direction:column;height:100%;min-height:0} "
         "#top{height:500px}"},
        {"percentage-high columns of visible overflow",
         "#top,section{display:flex;flex-direction:column;height:100%} #top{height:500px}"},
    };
    constexpr int kDepth = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTestPage page(
            "<div id=top></div>",
            std::string("body{margin:0} i{display:block;width:4px;height:10px} ") + c.css);
        // Builds the chain of sections with an i beside the nested one, and returns the node under
        // which the innermost i is added.
        dom::Node* parent = page.nest(page.byId("top"), "section", kDepth, "i");
        dom::Node* innermost = page.add(parent, "i");
        // The tree has grown since the page was built, so the layout is marked stale and run again
        // before any geometry or count is read.
        page.layout.invalidate();
        page.layout.update();
        ASSERT_NE(page.layout.root(), nullptr);
        // The deepest element must still have its 10px height, so a small count can't be had by
        // leaving the inner levels out.
        EXPECT_GT(page.layout.boundingClientRect(*innermost).height, 9.99f);
        // Two boxes per level, a section and its i, at eight layouts each: 30 x 2 x 8 = 480.
        // Doubling at each level would need about 2^30, over a billion, so the bound separates
        // linear from exponential work with plenty of room.
        EXPECT_LT(page.layout.boxLayoutCount(), size_t(kDepth * 2 * 8));
    }
}

// Column items of percentage heights that grow, each with a fixed sibling, need their content's
// height at every level (their automatic minimum): each level is asked at heights no other level
// is, and the layouts once grew exponentially with the depth. Past the pass's budget a box
// answers its latest measure, so the work stays within the budget and a pass over the rest.
TEST(FlexFormattingContext, NestedGrowingColumnsStayWithinThePassBudget) {
    LayoutTestPage page("<div id=top></div>",
                        "body{margin:0} i{display:block;width:4px;height:10px} "
                        "#top,section{display:flex;flex-direction:column;height:50%;flex-grow:1} "
                        "#top{height:500px}");
    // 300 levels, ten times the depth of the test above. The returned innermost node isn't needed,
    // since only the outer levels are compared.
    page.nest(page.byId("top"), "section", 300, "i");
    page.layout.invalidate();
    page.layout.update();
    ASSERT_NE(page.layout.root(), nullptr);
    size_t boxes = page.layout.boxCount();
    // The bound is linear in the number of boxes: the budget itself, a fixed minimum plus a share
    // per box, and four more layouts per box for finishing the pass once the budget is spent.
    EXPECT_LT(page.layout.boxLayoutCount(),
              LayoutContext::kMinLayoutBudget + LayoutContext::kLayoutsPerBox * boxes + 4 * boxes);
    // The outer levels, laid out within the budget, are as a browser lays them out: each
    // section grows to its container's height less its fixed sibling's.
    dom::Node* section = page.byId("top")->firstChild();
    // Worked through: the first section starts at 50% of 500 and grows by the other 250. Inside it
    // the next starts at 250 beside a 10px sibling, and the remaining 240 bring it to 490. The
    // third starts at 245, gains 235 and ends at 480.
    for (float height : {500.f, 490.f, 480.f}) {
        EXPECT_NEAR(page.layout.boundingClientRect(*section).height, height, 0.5);
        // The nested section is its parent's last child, after the fixed i, so this steps one
        // level in.
        section = section->lastChild();
    }
}

}  // namespace
}  // namespace platform::web::layout
