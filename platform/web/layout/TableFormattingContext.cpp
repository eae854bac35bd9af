#include "platform/web/layout/TableFormattingContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/layout/LayoutContext.h"

namespace platform::web::layout {

namespace {

using style::Keyword;
using style::kMaxLengthPx;

// Browsers' bounds on spans; a grid wider than kMaxTableColumns drops the cells beyond.
constexpr int kMaxTableColSpan = 1000;
constexpr int kMaxTableRowSpan = 65534;
constexpr int kMaxTableColumns = 1000;

float tableClampPx(float v) {
    return std::max(0.f, clampLayoutPx(v));
}

// A span attribute (colspan, rowspan, span) as HTML parses it: leading digits, else `fallback`.
int tableSpanAttribute(const Box& box, const char* name, int fallback, int lo, int hi) {
    if (!box.node || box.pseudo != style::PseudoElement::None || !box.node->isElement())
        return fallback;
    const std::string* value = box.node->attribute(name);
    if (!value) return fallback;
    size_t i = 0;
    while (i < value->size() && (*value)[i] == ' ')
        ++i;
    long long n = 0;
    size_t digits = 0;
    for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9' && digits < 9;
         ++i, ++digits)
        n = n * 10 + ((*value)[i] - '0');
    if (digits == 0) return fallback;
    return int(std::clamp<long long>(n, lo, hi));
}

bool tableIsRowGroup(Keyword d) {
    return d == Keyword::TableRowGroup || d == Keyword::TableHeaderGroup ||
           d == Keyword::TableFooterGroup;
}

struct TableGridCell {
    Box* box = nullptr;
    int row = 0, col = 0, rowSpan = 1, colSpan = 1;
    float minWidth = 0, maxWidth = 0;   // border box
    float percent = 0;                  // a percentage width, or 0
    float height = 0;                   // border box, laid out
    float contentsHeight = 0;           // border box as tall as its contents (no height)
    float baseline = 0;                 // from the border-box top
    Keyword align = Keyword::Baseline;  // baseline, middle, top or bottom
    // border-collapse: the half of each collapsed border the cell keeps, and how much less
    // that is than its own border (top, right, bottom, left).
    Edges half;
    Edges trim;
};

struct TableGridRow {
    Box* box = nullptr;
    Box* group = nullptr;  // null: the row is the table's child
    float height = 0, baseline = 0, y = 0;
    bool hasBaseline = false;
};

struct TableGridColumn {
    float min = 0, max = 0, percent = 0, width = 0;
    bool fixed = false;  // a fixed width given by a cell or a column box
};

// The table's grid (CSS 2.1 section 17.5): rows in order (the first header group first, the
// first footer group last), cells in their slots, columns.
struct TableGrid {
    std::vector<Box*> captions;
    std::vector<Box*> groups;  // in display order; rows directly below the table have none
    std::vector<TableGridRow> rows;
    std::vector<TableGridCell> cells;
    std::vector<TableGridColumn> columns;
    std::vector<float> columnBoxWidths;  // from table-column boxes (NaN: none)
    struct ColumnBox {
        Box* box;
        int first, span;  // the columns it covers
    };
    std::vector<ColumnBox> columnBoxes;  // columns and column groups, in order
    Edges tableHalfBorder;               // border-collapse: the table's half of its outer borders
    float hSpacing = 0, vSpacing = 0;
    bool collapse = false;

    void build(Box& table);
    void addRow(Box& row, Box* group, std::vector<int>& busyUntil, int groupEnd);
    void collapseBorders(const Box& table);
    void measureColumns(LayoutContext& context);
    float minContent() const;
    float maxContent() const;
    float spacingWidth() const {
        return hSpacing * float(columns.empty() ? 0 : columns.size() + 1);
    }
};

// Shares `target` (a width without the spacing between them) out over `n` columns as the
// automatic table layout does (CSS Tables 3 section 3.9.3, as browsers do it), by guesses
// that each give more: every column its min; percentage columns their share of the target;
// columns with a fixed width their max; every column its max. The target falls between two
// guesses and each column gets its place between them; beyond the last, the excess goes to
// the auto columns in proportion to their max (else the fixed ones, else the percentage ones).
// Below the first, each column gets its min.
void shareTableWidth(const TableGridColumn* columns,
                     size_t n,
                     float target,
                     std::vector<float>& out) {
    out.assign(n, 0);
    enum Kind : uint8_t { Auto, Fixed, Percent };
    // Visits the columns in order with their kind and their percentage width (percentages
    // past 100 in all count as none).
    auto eachColumn = [&](auto&& visit) {
        float percentTotal = 0;
        for (size_t c = 0; c < n; ++c) {
            const TableGridColumn& col = columns[c];
            const float percent = std::min(col.percent, 100 - percentTotal);
            Kind kind = col.fixed ? Fixed : Auto;
            float percentWidth = 0;
            if (col.percent > 0 && percent > 0) {
                kind = Percent;
                percentTotal += percent;
                percentWidth = std::max(col.min, target * percent / 100);
            }
            visit(c, col, kind, percentWidth);
        }
    };
    float minGuess = 0, percentGuess = 0, specifiedGuess = 0, maxGuess = 0;
    size_t kinds[3] = {0, 0, 0};
    float weights[3] = {0, 0, 0};
    eachColumn([&](size_t, const TableGridColumn& col, Kind kind, float percentWidth) {
        minGuess += col.min;
        percentGuess += kind == Percent ? percentWidth : col.min;
        specifiedGuess += kind == Percent ? percentWidth : kind == Fixed ? col.max : col.min;
        maxGuess += kind == Percent ? percentWidth : col.max;
        ++kinds[kind];
        weights[kind] += kind == Percent ? col.percent : col.max;
    });
    auto between = [](float lo, float hi, float part) { return lo + (hi - lo) * part; };
    auto partOf = [&](float lo, float hi) { return hi > lo ? (target - lo) / (hi - lo) : 1.f; };
    // Beyond the max guess the excess goes to the auto columns, else the fixed, else the
    // percentage ones.
    const float excess = std::max(0.f, target - maxGuess);
    const Kind takesExcess = kinds[Auto] ? Auto : kinds[Fixed] ? Fixed : Percent;
    eachColumn([&](size_t c, const TableGridColumn& col, Kind kind, float percentWidth) {
        float w;
        if (target <= minGuess) {
            w = col.min;
        } else if (target <= percentGuess) {
            w = kind == Percent ? between(col.min, percentWidth, partOf(minGuess, percentGuess))
                                : col.min;
        } else if (target <= specifiedGuess) {
            w = kind == Percent ? percentWidth
                : kind == Fixed ? between(col.min, col.max, partOf(percentGuess, specifiedGuess))
                                : col.min;
        } else {
            w = kind == Percent ? percentWidth
                : kind == Fixed
                    ? col.max
                    : between(col.min, col.max, std::min(1.f, partOf(specifiedGuess, maxGuess)));
        }
        if (excess > 0 && kind == takesExcess) {
            const float weight = kind == Percent ? col.percent : col.max;
            w += weights[kind] > 0 ? excess * weight / weights[kind] : excess / float(kinds[kind]);
        }
        out[c] = w;
    });
}

void TableGrid::build(Box& table) {
    collapse = table.style->inherited.borderCollapse == Keyword::Collapse;
    if (!collapse) {
        hSpacing = tableClampPx(table.style->inherited.borderSpacing.horizontal);
        vSpacing = tableClampPx(table.style->inherited.borderSpacing.vertical);
    }
    Box* header = nullptr;
    Box* footer = nullptr;
    std::vector<Box*> order;  // groups and loose rows, in display order
    for (auto& child : table.children) {
        Box& b = *child;
        if (b.type != BoxType::Block || b.isOutOfFlow()) continue;
        Keyword d = b.style->display;
        if (d == Keyword::TableCaption) {
            captions.push_back(&b);
        } else if (d == Keyword::TableHeaderGroup && !header) {
            header = &b;
        } else if (d == Keyword::TableFooterGroup && !footer) {
            footer = &b;
        } else if (tableIsRowGroup(d) || d == Keyword::TableRow) {
            order.push_back(&b);
        } else if (d == Keyword::TableColumn || d == Keyword::TableColumnGroup) {
            auto addColumn = [this](Box& col) {
                int span = tableSpanAttribute(col, "span", 1, 1, kMaxTableColSpan);
                float w = col.style->width.isFixed() ? col.style->width.value : NAN;
                int first = int(columnBoxWidths.size());
                for (int i = 0; i < span && columnBoxWidths.size() < size_t(kMaxTableColumns); ++i)
                    columnBoxWidths.push_back(w);
                columnBoxes.push_back({&col, first, int(columnBoxWidths.size()) - first});
            };
            const size_t groupAt = columnBoxes.size();
            const int groupFirst = int(columnBoxWidths.size());
            bool hasColumns = false;
            for (auto& col : b.children) {
                if (col->type == BoxType::Block && col->style->display == Keyword::TableColumn) {
                    if (!hasColumns) columnBoxes.push_back({&b, groupFirst, 0});
                    addColumn(*col);
                    hasColumns = true;
                }
            }
            if (hasColumns)
                columnBoxes[groupAt].span = int(columnBoxWidths.size()) - groupFirst;
            else
                addColumn(b);
        }
    }
    if (header) order.insert(order.begin(), header);
    if (footer) order.push_back(footer);

    for (size_t i = 0; i < order.size(); ++i) {
        Box* b = order[i];
        if (b->style->display == Keyword::TableRow) {
            // Rows straight in the table (made by script: the parser puts them in a tbody) form
            // one row group with the rows beside them, as browsers wrap them in an anonymous one.
            size_t end = i;
            while (end < order.size() && order[end]->style->display == Keyword::TableRow)
                ++end;
            std::vector<int> busy;
            const int groupEnd = int(rows.size() + (end - i));
            for (; i < end; ++i)
                addRow(*order[i], nullptr, busy, groupEnd);
            --i;
            continue;
        }
        groups.push_back(b);
        // Rows of a group share the slots their rowspans cover; spans end with the group.
        std::vector<int> busy;
        int groupRows = 0;
        for (auto& r : b->children)
            groupRows += r->type == BoxType::Block && r->style->display == Keyword::TableRow;
        int groupEnd = int(rows.size()) + groupRows;
        for (auto& r : b->children) {
            if (r->type == BoxType::Block && r->style->display == Keyword::TableRow)
                addRow(*r, b, busy, groupEnd);
        }
    }
}

// Places one row's cells in the first free slots (busyUntil[c]: the first row whose slot c is
// free again).
void TableGrid::addRow(Box& row, Box* group, std::vector<int>& busyUntil, int groupEnd) {
    int r = int(rows.size());
    rows.push_back({&row, group});
    int col = 0;
    for (auto& child : row.children) {
        Box& cell = *child;
        if (cell.type != BoxType::Block || cell.isOutOfFlow()) continue;
        if (cell.style->display != Keyword::TableCell) continue;
        while (col < int(busyUntil.size()) && busyUntil[size_t(col)] > r)
            ++col;
        if (col >= kMaxTableColumns) break;
        int colSpan = tableSpanAttribute(cell, "colspan", 1, 1, kMaxTableColSpan);
        colSpan = std::min(colSpan, kMaxTableColumns - col);
        int rowSpan = tableSpanAttribute(cell, "rowspan", 1, 0, kMaxTableRowSpan);
        if (rowSpan == 0 || r + rowSpan > groupEnd) rowSpan = std::max(1, groupEnd - r);
        if (busyUntil.size() < size_t(col + colSpan)) busyUntil.resize(size_t(col + colSpan), 0);
        for (int c = col; c < col + colSpan; ++c)
            busyUntil[size_t(c)] = r + rowSpan;
        TableGridCell tc;
        tc.box = &cell;
        tc.row = r;
        tc.col = col;
        tc.rowSpan = rowSpan;
        tc.colSpan = colSpan;
        const style::Length& va = cell.style->verticalAlign;
        if (va.isKeyword(Keyword::Middle) || va.isKeyword(Keyword::Top) ||
            va.isKeyword(Keyword::Bottom))
            tc.align = va.keyword;
        cells.push_back(tc);
        if (columns.size() < size_t(col + colSpan)) columns.resize(size_t(col + colSpan));
        col += colSpan;
    }
}

// How strong a border style is where collapsed borders meet: of two as wide, the stronger wins.
int collapsedBorderStyleRank(Keyword k) {
    switch (k) {
        case Keyword::Double:
            return 8;
        case Keyword::Solid:
            return 7;
        case Keyword::Dashed:
            return 6;
        case Keyword::Dotted:
            return 5;
        case Keyword::Ridge:
            return 4;
        case Keyword::Outset:
            return 3;
        case Keyword::Groove:
            return 2;
        case Keyword::Inset:
            return 1;
        default:
            return 0;
    }
}

// The collapsing border model (CSS 2.1 17.6.2), as browsers approximate it: each edge between
// two cells, or between a cell and the table's side, is drawn in the border that wins it among
// the cells, rows, row groups, columns, column groups and the table that meet there; each cell
// keeps half of it, and at the table's sides the table the other half.
void TableGrid::collapseBorders(const Box& table) {
    if (!collapse || rows.empty() || columns.empty()) return;
    size_t nRows = rows.size(), nCols = columns.size();
    // Which cell covers each slot (kept small: a huge grid collapses against the table only).
    std::vector<int> slots;
    if (nRows * nCols <= 1000000) {
        slots.assign(nRows * nCols, -1);
        for (size_t i = 0; i < cells.size(); ++i) {
            const TableGridCell& c = cells[i];
            for (int r = c.row; r < c.row + c.rowSpan && size_t(r) < nRows; ++r)
                for (int k = c.col; k < c.col + c.colSpan; ++k)
                    slots[size_t(r) * nCols + size_t(k)] = int(i);
        }
    }
    auto at = [&](long r, long k) -> const TableGridCell* {
        if (slots.empty() || r < 0 || k < 0 || size_t(r) >= nRows || size_t(k) >= nCols)
            return nullptr;
        int i = slots[size_t(r) * nCols + size_t(k)];
        return i < 0 ? nullptr : &cells[size_t(i)];
    };
    // Under direction: rtl the first column is on the right: a cell's physical neighbours and
    // the table's sides it meets are mirrored.
    const bool rtl = table.style->inherited.direction == Keyword::Rtl;
    auto used = [](const Box& box, int side) {
        style::BorderSide b = box.style->border[size_t(side)];
        b.color = {style::resolve(b.color, box.style->inherited.color), false};
        return b;
    };
    // The borders that meet on one edge, offered in order: a hidden one wins over all and
    // leaves the edge bare; else the wider wins, then the one of the stronger style, then a
    // cell's over a row's over a row group's over a column's over a column group's over the
    // table's, then the one offered first (the one further up, or further to the start).
    enum Owner { CellOwner, RowOwner, GroupOwner, ColumnOwner, ColumnGroupOwner, TableOwner };
    struct Contest {
        style::BorderSide best;
        Owner owner = TableOwner;
        bool any = false, hidden = false;
        void offer(const style::BorderSide& b, Owner o) {
            if (hidden) return;
            if (b.style == Keyword::Hidden) {
                best = b;
                best.width = 0;
                hidden = true;
                return;
            }
            if (any && !beats(b, o)) return;
            best = b;
            owner = o;
            any = true;
        }
        bool beats(const style::BorderSide& b, Owner o) const {
            if (b.width != best.width) return b.width > best.width;
            const int rank = collapsedBorderStyleRank(b.style);
            const int bestRank = collapsedBorderStyleRank(best.style);
            if (rank != bestRank) return rank > bestRank;
            return o < owner;
        }
    };
    // The column and the column group over each column (null where there is none).
    std::vector<const Box*> columnOf(nCols, nullptr), columnGroupOf(nCols, nullptr);
    for (const ColumnBox& box : columnBoxes) {
        auto& of = box.box->style->display == Keyword::TableColumnGroup ? columnGroupOf : columnOf;
        for (long k = box.first; k < long(box.first) + box.span && size_t(k) < nCols; ++k)
            of[size_t(k)] = box.box;
    }
    auto groupOf = [&](long r) { return rows[size_t(r)].group; };
    // Whether a row group's edge lies between rows r - 1 and r (0 < r < nRows), and which.
    auto groupBoundary = [&](long r) { return groupOf(r) != groupOf(r - 1); };
    for (TableGridCell& c : cells) {
        const Box& cell = *c.box;
        long lastRow = c.row + c.rowSpan - 1, lastCol = c.col + c.colSpan - 1;
        const bool firstRow = c.row == 0, endRow = size_t(lastRow + 1) >= nRows;
        const bool startEdge = c.col == 0, endEdge = size_t(lastCol + 1) >= nCols;
        const bool atRight = rtl ? startEdge : endEdge, atLeft = rtl ? endEdge : startEdge;
        const bool outer[4] = {firstRow, atRight, endRow, atLeft};
        const TableGridCell* neighbour[4] = {
            at(c.row - 1, c.col), rtl ? at(c.row, c.col - 1) : at(c.row, lastCol + 1),
            at(lastRow + 1, c.col), rtl ? at(c.row, lastCol + 1) : at(c.row, c.col - 1)};
        // The cell's own side comes after its neighbour's above it and at its start side (the
        // left, or the right under rtl), before the others.
        const bool ownFirst[4] = {false, !rtl, true, rtl};
        std::array<style::BorderSide, 4> won;
        float own[4], full[4];
        for (int i = 0; i < 4; ++i) {
            const style::BorderSide mine = used(cell, i);
            own[i] = mine.width;
            const int opposite = (i + 2) % 4;
            Contest edge;
            if (ownFirst[i]) edge.offer(mine, CellOwner);
            if (neighbour[i] && !outer[i])
                edge.offer(used(*neighbour[i]->box, opposite), CellOwner);
            if (!ownFirst[i]) edge.offer(mine, CellOwner);
            // The rows and row groups on either side of a horizontal edge, the upper first; at
            // the table's left and right sides those of the cell's first row.
            auto offerRow = [&](long r, int side) {
                if (r < 0 || size_t(r) >= nRows) return;
                if (rows[size_t(r)].box) edge.offer(used(*rows[size_t(r)].box, side), RowOwner);
            };
            auto offerGroup = [&](long r, int side) {
                if (r < 0 || size_t(r) >= nRows || !groupOf(r)) return;
                edge.offer(used(*groupOf(r), side), GroupOwner);
            };
            if (i == 0) {
                offerRow(c.row - 1, 2);
                offerRow(c.row, 0);
                if (firstRow || groupBoundary(c.row)) {
                    offerGroup(c.row - 1, 2);
                    offerGroup(c.row, 0);
                }
            } else if (i == 2) {
                offerRow(lastRow, 2);
                offerRow(lastRow + 1, 0);
                if (endRow || groupBoundary(lastRow + 1)) {
                    offerGroup(lastRow, 2);
                    offerGroup(lastRow + 1, 0);
                }
            } else if (outer[i]) {
                offerRow(c.row, i);
                offerGroup(c.row, i);
            }
            auto column = [&](const std::vector<const Box*>& of, long k) -> const Box* {
                return k < 0 || size_t(k) >= nCols ? nullptr : of[size_t(k)];
            };
            if ((i == 0 && firstRow) || (i == 2 && endRow)) {
                if (const Box* b = column(columnOf, c.col)) edge.offer(used(*b, i), ColumnOwner);
                if (const Box* b = column(columnGroupOf, c.col))
                    edge.offer(used(*b, i), ColumnGroupOwner);
            } else if (i == 1 || i == 3) {
                // The columns on either side of a vertical edge, the one at the start first.
                const long inner = i == 1 ? (rtl ? c.col : lastCol) : (rtl ? lastCol : c.col);
                const long beyond = inner + ((i == 1) != rtl ? 1 : -1);
                const long left = i == 1 ? inner : beyond, right = i == 1 ? beyond : inner;
                const long first = rtl ? right : left, second = rtl ? left : right;
                auto offerColumns = [&](const std::vector<const Box*>& of, Owner owner) {
                    const Box* a = column(of, first);
                    const Box* b = column(of, second);
                    if (a == b && owner == ColumnGroupOwner) return;  // inside one group
                    if (a) edge.offer(used(*a, first == left ? 1 : 3), owner);
                    if (b) edge.offer(used(*b, second == left ? 1 : 3), owner);
                };
                offerColumns(columnOf, ColumnOwner);
                offerColumns(columnGroupOf, ColumnGroupOwner);
            }
            if (outer[i]) edge.offer(used(table, i), TableOwner);
            won[size_t(i)] = edge.best;
            full[i] = won[size_t(i)].width;
        }
        c.half = {full[0] / 2, full[1] / 2, full[2] / 2, full[3] / 2};
        c.trim = {own[0] - c.half.top, own[1] - c.half.right, own[2] - c.half.bottom,
                  own[3] - c.half.left};
        if (c.row == 0) tableHalfBorder.top = std::max(tableHalfBorder.top, c.half.top);
        if (size_t(lastRow + 1) >= nRows)
            tableHalfBorder.bottom = std::max(tableHalfBorder.bottom, c.half.bottom);
        // The table's sides are as wide as the widest half of any row's end cells.
        if (atLeft) tableHalfBorder.left = std::max(tableHalfBorder.left, c.half.left);
        if (atRight) tableHalfBorder.right = std::max(tableHalfBorder.right, c.half.right);
        // Drawn in the winning borders: the cell's half of each edge, and at the table's sides
        // the table's half too, past the cell's border box.
        auto painted = std::make_shared<CollapsedBorder>();
        auto drawn = std::make_shared<style::ComputedStyle>(*cell.style);
        for (size_t i = 0; i < 4; ++i) {
            drawn->border[i] = won[i];
            drawn->radius[i] = {};
        }
        painted->style = std::move(drawn);
        const float half[4] = {c.half.top, c.half.right, c.half.bottom, c.half.left};
        float width[4], outset[4];
        for (int i = 0; i < 4; ++i) {
            width[i] = outer[i] ? full[i] : half[i];
            outset[i] = outer[i] ? full[i] - half[i] : 0;
        }
        painted->widths = {width[0], width[1], width[2], width[3]};
        painted->outset = {outset[0], outset[1], outset[2], outset[3]};
        c.box->collapsedBorder = std::move(painted);
    }
}

// Each column's min and max (CSS 2.1 17.5.2.2): single-column cells first, then spanning
// cells, narrowest span first, share their min and max over their columns (shareTableWidth).
void TableGrid::measureColumns(LayoutContext& context) {
    if (columns.size() < columnBoxWidths.size()) columns.resize(columnBoxWidths.size());
    for (size_t c = 0; c < columnBoxWidths.size(); ++c) {
        if (std::isnan(columnBoxWidths[c])) continue;
        TableGridColumn& col = columns[c];
        col.fixed = true;
        col.max = std::max(col.max, tableClampPx(columnBoxWidths[c]));
    }
    for (TableGridCell& cell : cells) {
        cell.minWidth = intrinsicInlineSize(*cell.box, IntrinsicSize::MinContent, context);
        cell.maxWidth = intrinsicInlineSize(*cell.box, IntrinsicSize::MaxContent, context);
        cell.maxWidth = std::max(cell.maxWidth, cell.minWidth);
        float trimmed = cell.trim.left + cell.trim.right;
        cell.minWidth = std::max(0.f, cell.minWidth - trimmed);
        cell.maxWidth = std::max(0.f, cell.maxWidth - trimmed);
        const style::Length& w = cell.box->style->width;
        if (w.type == style::Length::Type::Percent) cell.percent = std::clamp(w.value, 0.f, 100.f);
        if (cell.colSpan != 1) continue;
        TableGridColumn& col = columns[size_t(cell.col)];
        col.min = std::max(col.min, cell.minWidth);
        col.max = std::max(col.max, cell.maxWidth);
        col.percent = std::max(col.percent, cell.percent);
        if (w.isFixed()) col.fixed = true;
    }
    for (TableGridColumn& col : columns)
        col.max = std::max(col.max, col.min);
    std::vector<const TableGridCell*> spanning;
    for (const TableGridCell& cell : cells) {
        if (cell.colSpan > 1) spanning.push_back(&cell);
    }
    std::stable_sort(
        spanning.begin(), spanning.end(),
        [](const TableGridCell* a, const TableGridCell* b) { return a->colSpan < b->colSpan; });
    std::vector<float> shares;
    for (const TableGridCell* cell : spanning) {
        const size_t first = size_t(cell->col), count = size_t(cell->colSpan);
        const float inner = hSpacing * float(count - 1);
        float sumMin = inner;
        for (size_t c = first; c < first + count; ++c)
            sumMin += columns[c].min;
        if (cell->minWidth > sumMin) {
            shareTableWidth(&columns[first], count, cell->minWidth - inner, shares);
            for (size_t c = 0; c < count; ++c)
                columns[first + c].min = std::max(columns[first + c].min, shares[c]);
        }
        for (size_t c = first; c < first + count; ++c)
            columns[c].max = std::max(columns[c].max, columns[c].min);
        shareTableWidth(&columns[first], count, std::max(0.f, cell->maxWidth - inner), shares);
        for (size_t c = 0; c < count; ++c)
            columns[first + c].max = std::max(columns[first + c].max, shares[c]);
    }
}

float TableGrid::minContent() const {
    float sum = spacingWidth();
    for (const TableGridColumn& c : columns)
        sum += c.min;
    return tableClampPx(sum);
}

// The columns' max widths; percentage columns ask for the width that gives each its max at
// its share, and the other columns theirs in what the percentages leave (as browsers do).
float TableGrid::maxContent() const {
    float sum = 0, percentTotal = 0, percentEstimate = 0, rest = 0;
    for (const TableGridColumn& c : columns) {
        sum += c.max;
        if (c.percent > 0 && percentTotal < 100) {
            const float percent = std::min(c.percent, 100 - percentTotal);
            percentTotal += percent;
            percentEstimate = std::max(percentEstimate, c.max * 100 / percent);
        } else {
            rest += c.max;
        }
    }
    if (percentTotal > 0) {
        if (percentTotal < 100)
            percentEstimate = std::max(percentEstimate, rest * 100 / (100 - percentTotal));
        else if (rest > 0)
            percentEstimate = kMaxLengthPx;
        sum = std::max(sum, percentEstimate);
    }
    return tableClampPx(sum + spacingWidth());
}

void distributeTableColumns(std::vector<TableGridColumn>& columns, float width) {
    std::vector<float> widths;
    shareTableWidth(columns.data(), columns.size(), width, widths);
    for (size_t c = 0; c < columns.size(); ++c)
        columns[c].width = widths[c];
}

// table-layout: fixed (CSS 2.1 17.5.2.1): the column boxes' and the first row's cells' widths,
// the other columns share what is left equally.
void fixedTableColumns(TableGrid& grid, float width) {
    std::vector<TableGridColumn>& columns = grid.columns;
    if (columns.size() < grid.columnBoxWidths.size()) columns.resize(grid.columnBoxWidths.size());
    std::vector<float> given(columns.size(), NAN);
    for (size_t c = 0; c < grid.columnBoxWidths.size(); ++c)
        given[c] = grid.columnBoxWidths[c];
    for (const TableGridCell& cell : grid.cells) {
        if (cell.row != 0) continue;
        const style::Length& w = cell.box->style->width;
        if (!w.isFixed() && w.type != style::Length::Type::Percent) continue;
        float bb = w.isFixed() ? w.value : w.value * width / 100;
        if (w.isFixed() && cell.box->style->boxSizing != Keyword::BorderBox) {
            const auto& s = *cell.box->style;
            bb += s.padding[1].resolve(width) + s.padding[3].resolve(width) + s.border[1].width +
                  s.border[3].width;
        }
        float each = (bb - grid.hSpacing * float(cell.colSpan - 1)) / float(cell.colSpan);
        for (int c = cell.col; c < cell.col + cell.colSpan; ++c) {
            if (std::isnan(given[size_t(c)])) given[size_t(c)] = std::max(0.f, each);
        }
    }
    float used = 0;
    size_t open = 0;
    for (float g : given) {
        if (std::isnan(g))
            ++open;
        else
            used += g;
    }
    float rest = std::max(0.f, width - used);
    for (size_t c = 0; c < columns.size(); ++c) {
        float w = std::isnan(given[c]) ? rest / float(open) : given[c];
        columns[c].width = w;
    }
    // Fixed columns that leave width over widen in proportion.
    if (open == 0 && used > 0 && width > used) {
        for (TableGridColumn& c : columns)
            c.width += (width - used) * c.width / used;
    }
}

// Moves a cell's contents (vertical alignment, collapsed borders).
void shiftTableCellContents(Box& cell, float dx, float dy) {
    if (dx == 0 && dy == 0) return;
    for (auto& child : cell.children) {
        child->offset.x += dx;
        child->offset.y += dy;
    }
    for (LineBox& line : cell.lines) {
        line.x += dx;
        line.y += dy;
        for (LineFragment& f : line.fragments) {
            f.x += dx;
            f.y += dy;
        }
        for (InlineBoxFragment& f : line.inlineBoxes) {
            f.x += dx;
            f.y += dy;
        }
    }
    if (!std::isnan(cell.firstBaseline)) cell.firstBaseline += dy;
    if (!std::isnan(cell.lastBaseline)) cell.lastBaseline += dy;
}

void setTablePartGeometry(Box& box, float x, float y, float width, float height) {
    box.offset = {x, y};
    box.margin = box.border = box.padding = {};
    box.contentWidth = width;
    box.contentHeight = height;
    box.scrollableOverflow = {0, 0, width, height};
}

// The content-box width the table's captions need: no table is narrower than its widest
// caption's min-content (the caption is as wide as the table's border box).
float tableCaptionsMinWidth(Box& table, const TableGrid& grid, LayoutContext& context) {
    float widest = 0;
    for (Box* caption : grid.captions)
        widest =
            std::max(widest, intrinsicInlineSize(*caption, IntrinsicSize::MinContent, context));
    if (widest <= 0) return 0;
    float edges = 0;
    if (grid.collapse) {
        edges = grid.tableHalfBorder.horizontal();
    } else {
        const style::ComputedStyle& s = *table.style;
        for (int side : {1, 3}) {
            const style::BorderSide& b = s.border[side];
            if (b.style != Keyword::None && b.style != Keyword::Hidden)
                edges += std::clamp(b.width, 0.f, style::kMaxLengthPx);
            if (s.padding[side].isFixed()) edges += std::max(0.f, s.padding[side].value);
        }
    }
    return std::max(0.f, widest - edges);
}

}  // namespace

float layoutTableContent(Box& table, std::optional<float> definiteHeight, LayoutContext& context) {
    TableGrid grid;
    grid.build(table);
    grid.collapseBorders(table);
    const float borderBoxBefore = table.borderBoxWidth();
    // The cells at its sides draw the table's half of its collapsed borders.
    if (grid.collapse) {
        auto none = std::make_shared<CollapsedBorder>();
        none->style = table.style;
        table.collapsedBorder = std::move(none);
    }
    if (grid.collapse) {
        // The table keeps half its outer borders and no padding; a width given for the border
        // box (box-sizing: border-box, as tables have by default) stays the border box's.
        const float edgesBefore = table.border.horizontal() + table.padding.horizontal();
        table.border = grid.tableHalfBorder;
        table.padding = {};
        if (!table.style->width.isAuto() && table.style->boxSizing == Keyword::BorderBox)
            table.contentWidth =
                std::max(0.f, table.contentWidth + edgesBefore - table.border.horizontal());
    }
    const style::ComputedStyle& ts = *table.style;
    float left = table.border.left + table.padding.left;
    const float contentTop = table.border.top + table.padding.top;
    float top = contentTop;

    // The table's width: an auto width shrinks to fit what it was given; a given width is at
    // least the columns' min widths.
    bool fixedLayout = ts.tableLayout == Keyword::Fixed && !ts.width.isAuto();
    float width = table.contentWidth;
    if (!fixedLayout) {
        grid.measureColumns(context);
        float minContent = grid.minContent();
        if (ts.width.isAuto())
            width = std::min(std::max(minContent, width), grid.maxContent());
        else
            width = std::max(width, minContent);
        distributeTableColumns(grid.columns, std::max(0.f, width - grid.spacingWidth()));
    } else {
        fixedTableColumns(grid, std::max(0.f, width - grid.spacingWidth()));
        float sum = grid.spacingWidth();
        for (const TableGridColumn& c : grid.columns)
            sum += c.width;
        width = std::max(width, sum);
    }
    if (!grid.captions.empty()) {
        const float captions = tableCaptionsMinWidth(table, grid, context);
        if (captions > width) {
            // The columns share the room the caption adds.
            if (!fixedLayout)
                distributeTableColumns(grid.columns, std::max(0.f, captions - grid.spacingWidth()));
            else
                fixedTableColumns(grid, std::max(0.f, captions - grid.spacingWidth()));
            width = captions;
        }
    }
    width = tableClampPx(width);
    table.contentWidth = width;
    // Its margins were given their share for the width it was given; under direction: rtl the
    // left one gives way, so the right margin edge stays where it was put.
    const style::ComputedStyle* parentStyle = table.parent ? table.parent->style.get() : nullptr;
    if (parentStyle && parentStyle->inherited.direction == Keyword::Rtl && table.isBlockLevel() &&
        table.isInFlow() && !table.isFloating() && !ts.margin[1].isAuto() && !ts.margin[3].isAuto())
        table.margin.left -= table.borderBoxWidth() - borderBoxBefore;

    std::vector<float> columnX(grid.columns.size() + 1, 0);
    {
        float x = grid.hSpacing;
        for (size_t c = 0; c < grid.columns.size(); ++c) {
            columnX[c] = x;
            x += grid.columns[c].width + grid.hSpacing;
        }
        columnX[grid.columns.size()] = x;
    }
    auto spanWidth = [&](int col, int span) {
        return tableClampPx(columnX[size_t(col + span)] - columnX[size_t(col)] - grid.hSpacing);
    };

    // Cells at their columns' width; rows as tall as their cells (baseline-aligned cells
    // share the row's baseline).
    for (TableGridCell& cell : grid.cells) {
        BoxConstraints c;
        // A collapsed border's other half lies in the neighbour: the cell is laid out with its
        // own borders, then keeps its halves.
        c.borderBoxWidth = spanWidth(cell.col, cell.colSpan) + cell.trim.left + cell.trim.right;
        layoutBox(*cell.box, {width, std::nullopt}, context, c);
        Box& b = *cell.box;
        if (grid.collapse) {
            b.border = cell.half;
            shiftTableCellContents(b, -cell.trim.left, -cell.trim.top);
        }
        cell.height = b.borderBoxHeight();
        cell.contentsHeight =
            std::min(cell.height, b.contentsHeight + b.padding.vertical() + b.border.vertical());
        cell.baseline = std::isnan(b.firstBaseline) ? b.border.top + b.padding.top + b.contentHeight
                                                    : b.firstBaseline;
        // A cell spanning rows takes part in its first row's baseline.
        TableGridRow& row = grid.rows[size_t(cell.row)];
        if (cell.align == Keyword::Baseline) {
            row.hasBaseline = true;
            row.baseline = std::max(row.baseline, cell.baseline);
        }
    }
    for (TableGridRow& row : grid.rows) {
        const style::Length& h = row.box->style->height;
        if (h.isFixed()) row.height = tableClampPx(h.value);
    }
    for (const TableGridCell& cell : grid.cells) {
        TableGridRow& row = grid.rows[size_t(cell.row)];
        if (cell.rowSpan != 1) {
            if (cell.align == Keyword::Baseline) row.height = std::max(row.height, row.baseline);
            continue;
        }
        float need = cell.height;
        if (cell.align == Keyword::Baseline) need = row.baseline + (cell.height - cell.baseline);
        row.height = std::max(row.height, need);
    }
    // Cells spanning rows: the rows they span share what they lack, in proportion to their
    // heights.
    for (const TableGridCell& cell : grid.cells) {
        if (cell.rowSpan == 1) continue;
        size_t first = size_t(cell.row), last = first + size_t(cell.rowSpan);
        float rowsSum = 0;
        for (size_t r = first; r < last; ++r)
            rowsSum += grid.rows[r].height;
        float lack = cell.height - rowsSum - grid.vSpacing * float(cell.rowSpan - 1);
        if (lack <= 0) continue;
        for (size_t r = first; r < last; ++r) {
            grid.rows[r].height +=
                rowsSum > 0 ? lack * grid.rows[r].height / rowsSum : lack / float(cell.rowSpan);
        }
    }

    // Captions sit above the table's border (caption-side: bottom: below it), as wide as its
    // border box (CSS 2.1 17.4).
    float captionsHeight = 0;
    float borderBoxWidth = width + table.padding.horizontal() + table.border.horizontal();
    for (Box* caption : grid.captions) {
        BoxConstraints c;
        resolveEdges(*caption, borderBoxWidth);
        c.borderBoxWidth = std::max(0.f, borderBoxWidth - caption->margin.horizontal());
        layoutBox(*caption, {borderBoxWidth, std::nullopt}, context, c);
        if (caption->style->inherited.captionSide == Keyword::Bottom) continue;
        caption->offset = {caption->margin.left, captionsHeight + caption->margin.top};
        captionsHeight += caption->margin.vertical() + caption->borderBoxHeight();
    }
    top += captionsHeight;
    float y = top;

    // A table taller than its rows gives the rows the difference, in proportion.
    float gridTop = y;
    float rowsHeight = grid.vSpacing * float(grid.rows.size() + (grid.rows.empty() ? 0 : 1));
    for (const TableGridRow& row : grid.rows)
        rowsHeight += row.height;
    if (definiteHeight && !grid.rows.empty()) {
        float extra = *definiteHeight - rowsHeight;
        if (extra > 0) {
            float sum = rowsHeight - grid.vSpacing * float(grid.rows.size() + 1);
            for (TableGridRow& row : grid.rows) {
                row.height += sum > 0 ? extra * row.height / sum : extra / float(grid.rows.size());
            }
        }
    }

    // Under direction: rtl the first column is on the right: cells and columns are mirrored in
    // the rows' span.
    const bool rtl = table.style->inherited.direction == Keyword::Rtl;
    // Rows and row groups span the columns, between the outer spacings.
    float rowWidth = grid.columns.empty() ? 0 : columnX.back() - 2 * grid.hSpacing;
    if (!grid.rows.empty()) y += grid.vSpacing;
    for (TableGridRow& row : grid.rows) {
        row.y = y;
        y += row.height + grid.vSpacing;
    }
    for (Box* group : grid.groups) {
        float gTop = NAN, gBottom = NAN;
        for (const TableGridRow& row : grid.rows) {
            if (row.group != group) continue;
            if (std::isnan(gTop)) gTop = row.y;
            gBottom = row.y + row.height;
        }
        if (std::isnan(gTop)) gTop = gBottom = gridTop;
        setTablePartGeometry(*group, left + grid.hSpacing, gTop, rowWidth, gBottom - gTop);
    }
    for (TableGridRow& row : grid.rows) {
        float x = left + grid.hSpacing, ry = row.y;
        if (row.group) {
            x -= row.group->offset.x;
            ry -= row.group->offset.y;
        }
        setTablePartGeometry(*row.box, x, ry, rowWidth, row.height);
    }

    // Columns and column groups span their columns over the rows (as browsers report them).
    {
        const float rowsTop = grid.rows.empty() ? gridTop : grid.rows.front().y;
        const float rowsBottom =
            grid.rows.empty() ? gridTop : grid.rows.back().y + grid.rows.back().height;
        const int nColumns = int(grid.columns.size());
        for (const TableGrid::ColumnBox& c : grid.columnBoxes) {
            int first = std::min(c.first, nColumns), end = std::min(c.first + c.span, nColumns);
            float x = left + columnX[size_t(first)];
            float w =
                end > first ? columnX[size_t(end)] - columnX[size_t(first)] - grid.hSpacing : 0;
            float cy = rowsTop;
            if (rtl) x = left + 2 * grid.hSpacing + rowWidth - columnX[size_t(first)] - w;
            if (c.box->parent != &table) {
                x -= c.box->parent->offset.x;
                cy -= c.box->parent->offset.y;
            }
            setTablePartGeometry(*c.box, x, cy, std::max(0.f, w), rowsBottom - rowsTop);
        }
    }

    // Cells fill their rows; vertical-align moves their contents.
    for (TableGridCell& cell : grid.cells) {
        Box& b = *cell.box;
        const TableGridRow& first = grid.rows[size_t(cell.row)];
        const TableGridRow& last = grid.rows[size_t(cell.row + cell.rowSpan - 1)];
        float height = last.y + last.height - first.y;
        // A cell's height makes its row taller; its contents align in what they leave.
        float free = height - cell.contentsHeight;
        float dy = 0;
        switch (cell.align) {
            case Keyword::Middle:
                dy = free / 2;
                break;
            case Keyword::Bottom:
                dy = free;
                break;
            case Keyword::Top:
                break;
            default:
                dy = first.baseline - cell.baseline;
                break;
        }
        dy = std::clamp(dy, 0.f, std::max(0.f, free));
        shiftTableCellContents(b, 0, dy);
        b.contentHeight = std::max(0.f, height - b.padding.vertical() - b.border.vertical());
        b.offset = {columnX[size_t(cell.col)] - grid.hSpacing, 0};
        if (rtl) b.offset.x = rowWidth - b.offset.x - b.borderBoxWidth();
        b.scrollableOverflow.width = std::max(b.scrollableOverflow.width, b.borderBoxWidth());
        b.scrollableOverflow.height =
            std::max(b.scrollableOverflow.height + dy, b.borderBoxHeight());
    }

    // The table's baselines are its first and last rows' (CSS 2.1 17.5.3 via 10.8.1).
    table.firstBaseline = table.lastBaseline = NAN;
    auto rowBaseline = [&](const TableGridRow& row) {
        if (row.hasBaseline) return row.y + row.baseline;
        for (const TableGridCell& cell : grid.cells) {
            if (cell.box->parent == row.box && !std::isnan(cell.box->firstBaseline))
                return row.y + cell.box->firstBaseline;
        }
        return row.y + row.height;
    };
    if (!grid.rows.empty()) {
        table.firstBaseline = rowBaseline(grid.rows.front());
        table.lastBaseline = rowBaseline(grid.rows.back());
    }
    // Bottom captions follow the table's bottom border, inside the returned height.
    float bottomCaptions = 0;
    const float belowGrid = y + table.padding.bottom + table.border.bottom;
    for (Box* caption : grid.captions) {
        if (caption->style->inherited.captionSide != Keyword::Bottom) continue;
        caption->offset = {caption->margin.left, belowGrid + bottomCaptions + caption->margin.top};
        bottomCaptions += caption->margin.vertical() + caption->borderBoxHeight();
    }
    return tableClampPx(y + bottomCaptions - contentTop);
}

float tableContentIntrinsicWidth(Box& table, IntrinsicSize which, LayoutContext& context) {
    TableGrid grid;
    grid.build(table);
    grid.collapseBorders(table);
    grid.measureColumns(context);
    const float columns =
        which == IntrinsicSize::MinContent ? grid.minContent() : grid.maxContent();
    return std::max(columns, tableCaptionsMinWidth(table, grid, context));
}

}  // namespace platform::web::layout
