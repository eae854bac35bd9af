#include "platform/web/layout/TableFormattingContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/ReferenceFonts.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/LayoutContext.h"
#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/style/Parser.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::layout {
namespace {

using style::ComputedStyle;

// A style from declarations, as the cascade computes it below `parent`.
std::shared_ptr<ComputedStyle> tableTestStyle(std::string_view text, const ComputedStyle* parent) {
    auto s = std::make_shared<ComputedStyle>();
    if (parent) style::inheritFrom(*s, *parent);
    style::ComputeContext ctx;
    ctx.parent = parent;
    std::vector<std::pair<style::PropertyID, style::StyleValuePtr>> cascaded;
    for (const auto& d : style::parseDeclarationList(text)) {
        auto id = style::propertyIDFromName(d.name);
        if (!id) continue;
        for (auto& entry : style::parseDeclaration(*id, d.value)) {
            std::erase_if(cascaded, [&](const auto& e) { return e.first == entry.first; });
            cascaded.push_back(entry);
        }
    }
    std::stable_sort(cascaded.begin(), cascaded.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, value] : cascaded)
        style::applyValue(*s, id, *value, ctx);
    style::adjustComputedStyle(*s, parent, parent == nullptr);
    return s;
}

struct TableCellSpec {
    std::string css;
    float contentWidth, contentHeight;  // of the block inside the cell
    int colSpan = 1, rowSpan = 1;
};
using TableRowsSpec = std::vector<std::vector<TableCellSpec>>;

// A table (its content width: its width, else 300px available; border-spacing 2px unless set)
// with one row group, rows of cells each holding a block of a fixed size; cells without
// padding.
struct TableFixture {
    dom::Document document;
    uint32_t nextId = 1;
    std::shared_ptr<ComputedStyle> parentStyle = tableTestStyle("display: block", nullptr);
    std::unique_ptr<Box> table;
    std::optional<float> definiteHeight;
    std::vector<Box*> cells;
    LayoutContext context{320, 568};

    explicit TableFixture(const std::string& tableCss) {
        // border-spacing: 2px as browsers' user-agent sheet gives tables.
        auto ts =
            tableTestStyle("display: table; border-spacing: 2px; " + tableCss, parentStyle.get());
        table = std::make_unique<Box>(BoxType::Block, ts, nullptr);
        const ComputedStyle& s = *ts;
        table->contentWidth = s.width.isFixed() ? s.width.value : 300;
        if (s.height.isFixed()) definiteHeight = s.height.value;
        table->padding = {s.padding[0].value, s.padding[1].value, s.padding[2].value,
                          s.padding[3].value};
        table->border = {s.border[0].width, s.border[1].width, s.border[2].width,
                         s.border[3].width};
    }
    TableFixture(const std::string& tableCss, const TableRowsSpec& rows) : TableFixture(tableCss) {
        Box* group = addPart(*table, "display: table-row-group");
        for (const auto& row : rows) {
            Box* r = addPart(*group, "display: table-row");
            for (const TableCellSpec& spec : row)
                addCell(*r, spec);
        }
    }
    Box* addPart(Box& parent, const std::string& css, dom::Node* node = nullptr) {
        return parent.appendChild(
            std::make_unique<Box>(BoxType::Block, tableTestStyle(css, parent.style.get()), node));
    }
    Box* addCell(Box& row, const TableCellSpec& spec) {
        dom::Node* td = document.createNode(nextId++, dom::Node::Type::Element, "td");
        document.setAttribute(td, "colspan", std::to_string(spec.colSpan));
        document.setAttribute(td, "rowspan", std::to_string(spec.rowSpan));
        Box* cell = addPart(row, "display: table-cell; padding: 0; " + spec.css, td);
        addPart(*cell, "display: block; width: " + std::to_string(spec.contentWidth) +
                           "px; height: " + std::to_string(spec.contentHeight) + "px");
        cells.push_back(cell);
        return cell;
    }
    // The content height, with the table's own padding and border: its border-box height.
    float layout() {
        return layoutTableContent(*table, definiteHeight, context) + table->padding.vertical() +
               table->border.vertical();
    }
    float borderBoxWidth() const { return table->borderBoxWidth(); }
    // A box's border box from the table's border-box corner.
    static Rect rectInTable(const Box& box) {
        Point p = box.absolutePosition();
        return {p.x, p.y, box.borderBoxWidth(), box.borderBoxHeight()};
    }
};

struct TableCase {
    const char* name;
    const char* table;
    TableRowsSpec rows;
    float width, height;  // the table's border box
    // Each cell's border box from the table's border-box corner, and the y of its content.
    std::vector<std::array<float, 5>> cells;
};

// The numbers are what Chromium lays out for the same table (cells with padding: 0 and
// vertical-align: baseline unless the case says otherwise), in a 300px-wide body.
TEST(TableFormattingContextTest, LaysOutCellsAsChromiumDoes) {
    const std::vector<TableCase> cases = {
        {"TwoColumns",
         "",
         {{{"", 50, 20, 1, 1}, {"", 100, 40, 1, 1}}, {{"", 30, 10, 1, 1}, {"", 120, 10, 1, 1}}},
         176,
         56,
         {{2, 2, 50, 40, 22}, {54, 2, 120, 40, 2}, {2, 44, 50, 10, 44}, {54, 44, 120, 10, 44}}},
        {"ColspanSpreadsByMaxWidth",
         "",
         {{{"", 200, 10, 2, 1}}, {{"", 50, 20, 1, 1}, {"", 100, 20, 1, 1}}},
         204,
         36,
         {{2, 2, 200, 10, 2}, {2, 14, 66, 20, 14}, {70, 14, 132, 20, 14}}},
        {"FixedWidthSharesExtraByMax",
         "width:300px",
         {{{"", 50, 20, 1, 1}, {"", 100, 20, 1, 1}}},
         300,
         24,
         {{2, 2, 98, 20, 2}, {102, 2, 196, 20, 2}}},
        {"Spacing",
         "border-spacing:10px 5px",
         {{{"", 50, 20, 1, 1}, {"", 50, 20, 1, 1}}, {{"", 50, 20, 1, 1}, {"", 50, 20, 1, 1}}},
         130,
         55,
         {{10, 5, 50, 20, 5}, {70, 5, 50, 20, 5}, {10, 30, 50, 20, 30}, {70, 30, 50, 20, 30}}},
        {"VerticalAlign",
         "",
         {{{"vertical-align:top", 20, 60, 1, 1},
           {"vertical-align:middle", 20, 20, 1, 1},
           {"vertical-align:bottom", 20, 20, 1, 1},
           {"vertical-align:top", 20, 20, 1, 1},
           {"", 20, 20, 1, 1},
           {"", 20, 30, 1, 1}}},
         134,
         64,
         {{2, 2, 20, 60, 2},
          {24, 2, 20, 60, 22},
          {46, 2, 20, 60, 42},
          {68, 2, 20, 60, 2},
          {90, 2, 20, 60, 12},
          {112, 2, 20, 60, 2}}},
        {"Rowspan",
         "",
         {{{"", 50, 100, 1, 2}, {"", 50, 20, 1, 1}}, {{"", 50, 20, 1, 1}}},
         106,
         126,
         {{2, 2, 50, 122, 2}, {54, 2, 50, 100, 82}, {54, 104, 50, 20, 104}}},
        {"CollapseHasNoSpacing",
         "border-collapse:collapse;border-spacing:10px",
         {{{"", 50, 20, 1, 1}, {"", 60, 20, 1, 1}}},
         110,
         20,
         {{0, 0, 50, 20, 0}, {50, 0, 60, 20, 0}}},
        {"PercentCell",
         "width:300px",
         {{{"width:75%", 50, 20, 1, 1}, {"", 50, 20, 1, 1}}},
         300,
         24,
         {{2, 2, 220.5, 20, 2}, {224.5, 2, 73.5, 20, 2}}},
        {"FixedLayout",
         "width:300px;table-layout:fixed",
         {{{"width:100px", 50, 20, 1, 1}, {"", 50, 20, 1, 1}, {"", 50, 20, 1, 1}},
          {{"", 250, 20, 1, 1}, {"", 10, 20, 1, 1}, {"", 10, 20, 1, 1}}},
         300,
         46,
         {{2, 2, 100, 20, 2},
          {104, 2, 96, 20, 2},
          {202, 2, 96, 20, 2},
          {2, 24, 100, 20, 24},
          {104, 24, 96, 20, 24},
          {202, 24, 96, 20, 24}}},
        {"TallTableGrowsRows",
         "height:100px",
         {{{"", 50, 20, 1, 1}}, {{"", 50, 40, 1, 1}}},
         54,
         100,
         {{2, 2, 50, 31.33, 2}, {2, 35.33, 50, 62.67, 35.33}}},
        {"NarrowAvailableWidth",
         "width:100px",
         {{{"", 80, 20, 1, 1}, {"", 80, 20, 1, 1}}},
         166,
         24,
         {{2, 2, 80, 20, 2}, {84, 2, 80, 20, 2}}},
        {"RowspanMiddle",
         "",
         {{{"vertical-align:middle", 50, 100, 1, 2}, {"vertical-align:middle", 50, 20, 1, 1}},
          {{"vertical-align:middle", 50, 30, 1, 1}}},
         106,
         104,
         {{2, 2, 50, 100, 2}, {54, 2, 50, 39.19, 11.59}, {54, 43.19, 50, 58.81, 57.59}}},
        {"RowspanTop3",
         "",
         {{{"vertical-align:top", 50, 100, 1, 3}, {"vertical-align:top", 50, 20, 1, 1}},
          {{"vertical-align:top", 50, 30, 1, 1}},
          {{"vertical-align:top", 50, 10, 1, 1}}},
         106,
         104,
         {{2, 2, 50, 100, 2}, {54, 2, 50, 32, 2}, {54, 36, 50, 48, 36}, {54, 86, 50, 16, 86}}},
        {"CellPaddingBorder",
         "border:3px solid;padding:4px",
         {{{"padding:5px;border:1px solid", 50, 20, 1, 1}, {"", 50, 20, 1, 1}}},
         132,
         50,
         {{9, 9, 62, 32, 15}, {73, 9, 50, 32, 15}}},
        {"CollapsedBordersAreHalved",
         "border-collapse:collapse;border:4px solid",
         {{{"border:2px solid", 10, 20, 1, 1},
           {"border:2px solid;border-right-width:6px", 10, 20, 1, 1}},
          {{"border:1px solid", 10, 10, 1, 1},
           {"border:1px solid;border-top-width:3px", 10, 10, 1, 1}}},
         32,
         41,
         {{2, 2, 13, 23.5, 4},
          {15, 2, 14, 23.5, 4},
          {2, 25.5, 13, 13.5, 27},
          {15, 25.5, 14, 13.5, 27}}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(c.table, c.rows);
        EXPECT_NEAR(f.layout(), c.height, 0.1);
        EXPECT_NEAR(f.borderBoxWidth(), c.width, 0.1);
        ASSERT_EQ(f.cells.size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i) {
            SCOPED_TRACE(i);
            Rect r = TableFixture::rectInTable(*f.cells[i]);
            const auto& e = c.cells[i];
            EXPECT_NEAR(r.x, e[0], 0.1);
            EXPECT_NEAR(r.y, e[1], 0.1);
            EXPECT_NEAR(r.width, e[2], 0.1);
            EXPECT_NEAR(r.height, e[3], 0.1);
            EXPECT_NEAR(TableFixture::rectInTable(*f.cells[i]->children[0]).y, e[4], 0.1);
        }
    }
}

// Rows span the columns between the outer spacings; their group spans its rows.
TEST(TableFormattingContextTest, RowsAndGroupsSpanTheColumns) {
    TableFixture f("border-spacing: 4px", {{{"", 50, 20}, {"", 30, 10}}, {{"", 20, 15}}});
    f.layout();
    const Box& group = *f.table->children[0];
    EXPECT_FLOAT_EQ(group.offset.x, 4);
    EXPECT_FLOAT_EQ(group.offset.y, 4);
    EXPECT_FLOAT_EQ(group.borderBoxWidth(), 84);
    EXPECT_FLOAT_EQ(group.borderBoxHeight(), 39);
    const Box& second = *group.children[1];
    EXPECT_FLOAT_EQ(second.offset.x, 0);
    EXPECT_FLOAT_EQ(second.offset.y, 24);
    EXPECT_FLOAT_EQ(second.borderBoxHeight(), 15);
    EXPECT_FLOAT_EQ(f.table->firstBaseline, 24);
}

// Rows a script puts straight in the table share their rowspans as the rows of a group do
// (Chromium, cells as a browser's sheet gives them: the table 156x44, the spanning cell 2,2
// 50x40, the second row's cell 54,29.33).
TEST(TableFormattingContextTest, RowsStraightInTheTableShareTheirSpans) {
    TableFixture f("");
    Box* first = f.addPart(*f.table, "display: table-row");
    Box* second = f.addPart(*f.table, "display: table-row");
    Box* spanning = f.addCell(*first, {"vertical-align: middle", 50, 40, 1, 2});
    Box* beside = f.addCell(*first, {"vertical-align: middle", 100, 20});
    Box* below = f.addCell(*second, {"vertical-align: middle", 100, 10});
    EXPECT_FLOAT_EQ(f.layout(), 44);
    EXPECT_FLOAT_EQ(f.borderBoxWidth(), 156);
    Rect a = TableFixture::rectInTable(*spanning);
    EXPECT_FLOAT_EQ(a.y, 2);
    EXPECT_FLOAT_EQ(a.height, 40);
    EXPECT_NEAR(TableFixture::rectInTable(*beside).height, 25.33f, 0.01f);
    Rect c = TableFixture::rectInTable(*below);
    EXPECT_FLOAT_EQ(c.x, 54);
    EXPECT_NEAR(c.y, 29.33f, 0.01f);
    EXPECT_NEAR(c.height, 12.67f, 0.01f);
}

// The header group comes first and the footer group last, wherever they are in the source;
// a caption sits above the table's border, as wide as its border box (Chromium: the caption
// at 0,0 120x10, the cell at 10,20 in a table 120x50).
TEST(TableFormattingContextTest, CaptionAboveAndHeaderAndFooterGroupsInPlace) {
    TableFixture f("border: 5px solid; border-spacing: 2px; padding: 3px");
    Box* foot = f.addPart(*f.table, "display: table-footer-group");
    Box* caption = f.addPart(*f.table, "display: table-caption");
    f.addPart(*caption, "display: block; width: 30px; height: 10px");
    Box* body = f.addPart(*f.table, "display: table-row-group");
    Box* head = f.addPart(*f.table, "display: table-header-group");
    f.addCell(*f.addPart(*foot, "display: table-row"), {"", 100, 5});
    f.addCell(*f.addPart(*body, "display: table-row"), {"", 100, 20});
    f.addCell(*f.addPart(*head, "display: table-row"), {"", 100, 7});
    EXPECT_FLOAT_EQ(f.layout(), 50 + 7 + 5 + 2 * 2);
    EXPECT_FLOAT_EQ(f.borderBoxWidth(), 120);
    Rect c = TableFixture::rectInTable(*caption);
    EXPECT_FLOAT_EQ(c.x, 0);
    EXPECT_FLOAT_EQ(c.y, 0);
    EXPECT_FLOAT_EQ(c.width, 120);
    EXPECT_FLOAT_EQ(c.height, 10);
    EXPECT_FLOAT_EQ(TableFixture::rectInTable(*f.cells[2]).y, 20);       // head
    EXPECT_FLOAT_EQ(TableFixture::rectInTable(*f.cells[1]).y, 20 + 9);   // body
    EXPECT_FLOAT_EQ(TableFixture::rectInTable(*f.cells[0]).y, 29 + 22);  // foot
    EXPECT_FLOAT_EQ(TableFixture::rectInTable(*f.cells[1]).x, 10);
}

TEST(TableFormattingContextTest, IntrinsicWidthsAreTheColumnsAndSpacing) {
    TableFixture f("border-spacing: 3px",
                   {{{"", 50, 10}, {"", 70, 10}}, {{"", 200, 10, 2}}, {{"width: 90px", 10, 10}}});
    // Columns: 90 (the cell's width) and 70, widened by the spanning cell's 200 to 90 + 107.
    EXPECT_FLOAT_EQ(tableContentIntrinsicWidth(*f.table, IntrinsicSize::MaxContent, f.context),
                    90 + 107 + 3 * 3);
    EXPECT_FLOAT_EQ(tableContentIntrinsicWidth(*f.table, IntrinsicSize::MinContent, f.context),
                    90 + 107 + 3 * 3);
}

// Spans past the bounds are clamped; the grid stays within its column limit.
TEST(TableFormattingContextTest, AbsurdSpansStayBounded) {
    TableFixture f("");
    Box* group = f.addPart(*f.table, "display: table-row-group");
    Box* row = f.addPart(*group, "display: table-row");
    f.addCell(*row, {"", 10, 10, 999999999, 999999999});
    f.addCell(*row, {"", 10, 10, 5});
    Box* row2 = f.addPart(*group, "display: table-row");
    f.addCell(*row2, {"", 10, 10, -3, 0});
    float height = f.layout();
    EXPECT_TRUE(std::isfinite(height));
    EXPECT_LE(f.borderBoxWidth(), style::kMaxLengthPx);
    // The first cell covers every column and both rows: the others find no slot.
    EXPECT_FLOAT_EQ(f.cells[2]->borderBoxWidth(), 0);
}

struct TablePageCase {
    const char* html;
    const char* css;
    std::vector<std::pair<const char*, Rect>> boxes;  // Chromium's, by element id
};

// Whole pages (the style engine with its user-agent sheet and the table attributes' hints, the
// box tree, text shaped with the machine's fonts): text wrapping in a cell, colspan,
// percentage widths, cellspacing, valign, collapsed borders, a caption, header rows and a
// rowspan; the numbers are Chromium's at 320 x 568.
TEST(TableFormattingContextTest, PagesWithTextMatchChromium) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const std::vector<TablePageCase> pages = {
        {"<table id=\"t\"><tbody><tr id=\"r1\"><td id=\"c1\">Name</td><td id=\"c2\">A longer "
         "description cell that wraps</td></tr><tr id=\"r2\"><td id=\"c3\" colspan=\"2\">Spanning "
         "cell</td></tr></tbody></table>\n<table id=\"t2\" style=\"width:100%\" "
         "cellspacing=\"0\"><tbody><tr><td id=\"d1\">1</td><td id=\"d2\" "
         "style=\"width:30%\">two</td><td id=\"d3\" "
         "valign=\"top\">three<br>lines</td></tr></tbody></table>",
         "body{margin:0;font-family:sans-serif;font-size:14px}",
         {{"t", {0, 0, 263.7, 42}},
          {"r1", {2, 2, 259.7, 18}},
          {"c1", {2, 2, 39.36, 18}},
          {"c2", {43.36, 2, 218.34, 18}},
          {"r2", {2, 22, 259.7, 18}},
          {"c3", {2, 22, 259.7, 18}},
          {"t2", {0, 42, 320, 34}},
          {"d1", {0, 42, 50.19, 34}},
          {"d2", {50.19, 42, 96, 34}},
          {"d3", {146.19, 42, 173.81, 34}}}},
        {"<table id=\"t\" border=\"1\" cellpadding=\"4\"><tbody><tr><td id=\"c1\">Short</td><td "
         "id=\"c2\">This is a much longer piece of text that will have to wrap because the table "
         "cannot be wider than the viewport of three hundred twenty</td></tr><tr><td "
         "id=\"c3\">x</td><td id=\"c4\">y</td></tr></tbody></table>",
         "body{margin:8px;font-family:sans-serif;font-size:14px}",
         {{"t", {8, 8, 304, 108}},
          {"c1", {11, 11, 43.47, 74}},
          {"c2", {56.47, 11, 252.53, 74}},
          {"c3", {11, 87, 43.47, 26}},
          {"c4", {56.47, 87, 252.53, 26}}}},
        {"<table id=\"t\" class=\"c\"><tbody><tr><td id=\"c1\">Name</td><td id=\"c2\">Value "
         "here</td></tr><tr><td id=\"c3\">Row two</td><td "
         "id=\"c4\">x</td></tr></tbody></table>\n<table id=\"u\" class=\"d\"><tbody><tr><td "
         "id=\"d1\">A</td><td id=\"d2\">B</td></tr></tbody></table>",
         "body{margin:0;font-family:sans-serif;font-size:14px} .c{border-collapse:collapse} .c "
         "td{border:1px solid #999;padding:4px} .d{border-collapse:collapse;border:4px solid} .d "
         "td{border:2px solid;padding:0}",
         {{"t", {0, 0, 139.38, 51}},
          {"c1", {0.5, 0.5, 62.69, 25}},
          {"c2", {63.19, 0.5, 75.69, 25}},
          {"c3", {0.5, 25.5, 62.69, 25}},
          {"c4", {63.19, 25.5, 75.69, 25}},
          {"u", {0, 51, 28.69, 24}},
          {"d1", {2, 53, 12.34, 20}},
          {"d2", {14.34, 53, 12.34, 20}}}},
        {"<table id=\"t\"><caption id=\"cap\">Prices</caption><thead><tr><th "
         "id=\"h1\">Item</th><th id=\"h2\">Cost</th></tr></thead><tbody><tr><td id=\"c1\" "
         "rowspan=\"2\">Gold bar</td><td id=\"c2\">100</td></tr><tr><td "
         "id=\"c3\">200</td></tr></tbody></table>",
         "body{margin:0;font-family:sans-serif;font-size:14px}",
         {{"t", {0, 0, 94.83, 78}},
          {"cap", {0, 0, 94.83, 16}},
          {"h1", {2, 18, 55.7, 18}},
          {"h2", {59.7, 18, 33.12, 18}},
          {"c1", {2, 38, 55.7, 38}},
          {"c2", {59.7, 38, 33.12, 18}},
          {"c3", {59.7, 58, 33.12, 18}}}},
        // A caption wider than the columns widens the table; the columns share the room.
        {"<table id=\"t\"><caption id=\"cap\">Caption on top</caption><tr><td "
         "id=\"a\">a</td><td id=\"b\">b</td></tr></table><table id=\"u\"><caption "
         "id=\"wide\">A caption much wider than the table it titles</caption><tr><td "
         "id=\"x\">x</td></tr></table>",
         "body{margin:0;font:14px sans-serif} table{border-collapse:collapse} "
         "td{border:1px solid #666;padding:4px}",
         {{"t", {0, 0, 48.27, 58}},
          {"cap", {0, 0, 48.27, 32}},
          {"a", {0.5, 32.5, 23.63, 25}},
          {"b", {24.13, 32.5, 23.64, 25}},
          {"u", {0, 58, 45.14, 154}},
          {"wide", {0, 58, 45.14, 128}},
          {"x", {0.5, 186.5, 44.14, 25}}}},
        // A cell spanning two auto columns shares its max over them by their max widths; a
        // fixed cell width below its content's min-content gives way to it; a collapsed
        // table's width stays its border box's; a caption below; columns in a column group
        // size a fixed table and get rects over the rows; a percentage cell in an auto table
        // widens the table to give the cell its max at its share.
        {"<table id=\"s\"><tr><td id=\"s1\" colspan=\"2\">spans two</td><td id=\"s2\">x</td>"
         "</tr><tr><td id=\"s3\">1</td><td id=\"s4\">2</td><td id=\"s5\">3</td></tr></table>"
         "<table id=\"w\" style=\"width:300px;border:5px solid;padding:3px\"><tr><td "
         "id=\"w1\">a</td><td id=\"w2\" style=\"width:60px\">Supercalifragilistic</td></tr>"
         "</table><table id=\"b\" style=\"caption-side:bottom\"><caption id=\"bc\">Below"
         "</caption><tr><td id=\"b1\">a</td><td id=\"b2\">b</td></tr></table><table id=\"f\" "
         "style=\"table-layout:fixed;width:200px;border-collapse:separate\"><colgroup "
         "id=\"fg\"><col id=\"f1\" style=\"width:50px\"/><col id=\"f2\"/></colgroup><tr><td "
         "id=\"fa\">a</td><td id=\"fb\">b</td></tr></table><table id=\"p\" "
         "style=\"border-collapse:separate\"><tr><td id=\"p1\" style=\"width:40%\">forty "
         "percent</td><td id=\"p2\">rest</td></tr></table>",
         "body{margin:0;font:14px sans-serif} table{border-collapse:collapse} td{border:1px "
         "solid #555;padding:4px}",
         {{"s", {0, 0, 89.84, 51}},         {"s1", {0.5, 0.5, 72.05, 25}},
          {"s2", {72.55, 0.5, 16.8, 25}},   {"s3", {0.5, 25.5, 36.02, 25}},
          {"s4", {36.52, 25.5, 36.03, 25}}, {"w", {0, 51, 300, 34}},
          {"w1", {2.5, 53.5, 171.17, 29}},  {"w2", {173.67, 53.5, 123.83, 29}},
          {"b", {0, 85, 38.14, 42}},        {"bc", {0, 111, 38.14, 16}},
          {"b1", {0.5, 85.5, 18.56, 25}},   {"f", {0, 127, 200, 30}},
          {"fg", {2, 129, 196, 26}},        {"f1", {2, 129, 50, 26}},
          {"f2", {54, 129, 144, 26}},       {"fa", {2, 129, 50, 26}},
          {"fb", {54, 129, 144, 26}},       {"p", {0, 157, 225.56, 30}},
          {"p1", {2, 159, 87.81, 26}},      {"p2", {91.81, 159, 131.75, 26}}}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.html);
        // Chromium's numbers for text in the reference fonts: the installed ones, not the test's.
        TestDocumentHost host = TestDocumentHost::withInstalledFonts();
        host.naturalByTag["img"] = {40, 40};
        LayoutTestPage p(page.html, page.css, host);
        for (const auto& [id, want] : page.boxes) {
            SCOPED_TRACE(id);
            Rect r = p.rect(id);
            EXPECT_NEAR(r.x, want.x, 1);
            EXPECT_NEAR(r.y, want.y, 1);
            EXPECT_NEAR(r.width, want.width, 1);
            EXPECT_NEAR(r.height, want.height, 1);
        }
    }
}

// A cell's height makes its row taller; vertical-align places the cell's contents in the room
// they leave (the default, middle, too), as Chromium draws table-vertical-align.
TEST(TableFormattingContextTest, CellContentsAlignInTheCellsHeight) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    LayoutTestPage p(
        "<table><tr><td id=t style='vertical-align:top'><span id=a>top</span></td><td id=m "
        "style='vertical-align:middle'><span id=b>middle</span></td><td id=bo "
        "style='vertical-align:bottom'><span id=c>bottom</span></td><td id=d><span "
        "id=e>default</span></td></tr></table>",
        "body{margin:0;font:14px sans-serif} td{height:60px}");
    const std::pair<const char*, const char*> cells[] = {
        {"t", "a"}, {"m", "b"}, {"bo", "c"}, {"d", "e"}};
    const float tops[] = {1, 23, 45, 23};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(p.rect(cells[i].first).height, 62, 0.01f) << cells[i].first;
        EXPECT_NEAR(p.rect(cells[i].second).y - p.rect(cells[i].first).y, tops[i], 0.01f)
            << cells[i].first;
    }
}

}  // namespace
}  // namespace platform::web::layout
