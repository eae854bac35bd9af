/*
 * Lays out the children of a grid container. The template lists become tracks and named lines,
 * every item gets an area of lines in both axes, and then columns and rows are sized from the
 * items inside them. Columns are finished first, because an item's height is measured at the width
 * its columns give it; only then are rows sized and boxes given their offsets. Column and row
 * state sits in two-element arrays indexed by axis, so most steps are written once and run for
 * either. A shared step counter bounds placement searches and spanning-item work. A request for an
 * intrinsic width stops once the columns are sized.
 */
#include "platform/web/layout/GridFormattingContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/web/layout/LayoutContext.h"

namespace platform::web::layout {

namespace {

using style::GridBreadth;
using style::GridLine;
using style::GridTrackEntry;
using style::GridTrackSize;
using style::Keyword;
using style::kMaxLengthPx;

// Marks a growth limit that no item or track size has set yet. sizeTracks() turns any that remain
// into the base size before it hands out free space.
constexpr float kGridInfinity = std::numeric_limits<float>::infinity();

// Unscoped, so that a value can index the two-element arrays of GridLayout and GridItem directly.
enum Axis : int { kColumns = 0, kRows = 1 };

// One axis's explicit grid (section 7.2): its tracks' sizing functions and the names of its
// lines, with the auto-fit repetitions whose empty tracks collapse.
struct ExplicitAxis {
    // Holds at most kMaxGridTracks entries: both the list expansion and the growth for template
    // areas stop there.
    std::vector<GridTrackSize> tracks;
    // Entry i names the line before track i, and the last entry the line after the final track, so
    // each added track must add an entry here too.
    std::vector<std::vector<std::string>> lineNames;  // tracks.size() + 1 entries
    // Half-open and counted in explicit tracks, without the implicit ones before them; -1 means
    // there is no auto-fit repetition.
    int autoFitStart = -1, autoFitEnd = -1;           // track range of an auto-fit repeat()
};

// A fixed size a track sizing function gives (for counting auto repetitions): its max if
// fixed, else its min if fixed; nullopt otherwise.
std::optional<float> fixedTrackSize(const GridTrackSize& t, std::optional<float> basis) {
    // A percentage without a basis is not fixed. A length that resolves below zero counts as zero.
    auto fixed = [&](const GridBreadth& b) -> std::optional<float> {
        if (b.kind != GridBreadth::Kind::Length) return std::nullopt;
        if (b.length.hasPercent && !basis) return std::nullopt;
        return std::max(0.f, b.length.resolve(basis.value_or(0)));
    };
    // With both ends fixed the larger one counts, since a minimum beats a smaller maximum:
    // minmax(200px, 100px) gives 200.
    auto mx = fixed(t.max), mn = fixed(t.min);
    if (mx && mn) return std::max(*mx, *mn);
    return mx ? mx : mn;
}

// Expands the track list with `available` the content-box size of the axis (for auto
// repetitions; nullopt: one repetition) and `maxAvailable` its max size when it is indefinite.
ExplicitAxis expandTrackList(const style::GridTrackList& list,
                             std::optional<float> available,
                             std::optional<float> maxAvailable,
                             float gap) {
    ExplicitAxis axis;
    // Even a grid without tracks has one line. Starting with it also makes back() valid for names
    // that come before the first track.
    axis.lineNames.emplace_back();
    if (!list.entries) return axis;
    // Names join the line that is currently last, so the end of one repetition and the start of
    // the next share a line. For example, repeat(2, [a] 10px [b]) gives the lines {a}, {b, a} and
    // {b}.
    auto addNames = [&](const std::vector<std::string>& names) {
        auto& line = axis.lineNames.back();
        line.insert(line.end(), names.begin(), names.end());
    };
    // Returns false once the bound is reached, which the repeat loop uses to stop early.
    auto addTrack = [&](const GridTrackSize& size) {
        if (int(axis.tracks.size()) >= kMaxGridTracks) return false;
        axis.tracks.push_back(size);
        axis.lineNames.emplace_back();
        return true;
    };
    // The repetitions of an auto repeat (section 7.2.3.2): as many as fit, at least one.
    auto autoCount = [&](const GridTrackEntry& repeat) {
        // The definite size wins over the maximum size; with neither there is nothing to fill, and
        // one repetition is used.
        std::optional<float> space = available ? available : maxAvailable;
        if (!space) return 1;
        float others = 0;
        int otherTracks = 0;
        // Adds up what the rest of the list takes. Tracks without a fixed size count as zero wide
        // but still add a gap.
        for (const GridTrackEntry& e : *list.entries) {
            if (e.kind == GridTrackEntry::Kind::Track) {
                others += fixedTrackSize(e.size, available).value_or(0);
                ++otherTracks;
            } else if (e.kind == GridTrackEntry::Kind::Repeat && &e != &repeat) {
                for (const GridTrackEntry& in : e.inner) {
                    if (in.kind != GridTrackEntry::Kind::Track) continue;
                    others += float(e.count) * fixedTrackSize(in.size, available).value_or(0);
                    otherTracks += e.count;
                }
            }
        }
        float each = 0;
        int perRepeat = 0;
        for (const GridTrackEntry& in : repeat.inner) {
            if (in.kind != GridTrackEntry::Kind::Track) continue;
            each += fixedTrackSize(in.size, available).value_or(0);
            ++perRepeat;
        }
        if (perRepeat == 0) return 1;
        // Each repeated track brings one gap with it, which is one gap too many over the whole
        // axis; the extra gap added to the free space makes up for that. With 500 available, a gap
        // of 10 and 100px tracks, each is 110 and free is 510, so 4 repetitions fit (4 * 100 + 3 *
        // 10 = 430).
        each += gap * float(perRepeat);
        float free = *space - others - gap * float(otherTracks) + gap;
        // Repetitions of no size would fit without end, and the division below needs a positive
        // divisor.
        if (each <= 0) return 1;
        float n = std::floor(free / each);
        // Leaves room for the other tracks under the bound, but still allows one repetition.
        int limit = std::max(1, (kMaxGridTracks - otherTracks) / perRepeat);
        // Written as a negation so that a NaN also ends up as one repetition, like a negative or
        // too small space.
        if (!(n >= 1)) return 1;
        // The minimum is taken in float, before the conversion, so a huge count cannot overflow
        // the int.
        return int(std::min(n, float(limit)));
    };
    for (const GridTrackEntry& e : *list.entries) {
        switch (e.kind) {
            case GridTrackEntry::Kind::Names:
                addNames(e.names);
                break;
            case GridTrackEntry::Kind::Track:
                addTrack(e.size);
                break;
            case GridTrackEntry::Kind::Repeat: {
                bool isAuto = e.autoRepeat != GridTrackEntry::AutoRepeat::None;
                int count = isAuto ? autoCount(e) : e.count;
                int first = int(axis.tracks.size());
                // Room for what the repetitions add (up to the bound) at once, not track by track.
                const size_t adding =
                    std::min(size_t(count) * e.inner.size(), size_t(kMaxGridTracks));
                axis.tracks.reserve(std::min(axis.tracks.size() + adding, size_t(kMaxGridTracks)));
                axis.lineNames.reserve(
                    std::min(axis.lineNames.size() + adding, size_t(kMaxGridTracks) + 1));
                for (int i = 0; i < count; ++i) {
                    for (const GridTrackEntry& in : e.inner) {
                        if (in.kind == GridTrackEntry::Kind::Names) {
                            addNames(in.names);
                        } else if (in.kind == GridTrackEntry::Kind::Track && !addTrack(in.size)) {
                            // The break leaves only the inner loop; setting i to count ends the
                            // outer one as well.
                            i = count;
                            break;
                        }
                    }
                }
                // The end is read from the tracks really added, so the range stays right when the
                // bound cut the repetitions short.
                if (e.autoRepeat == GridTrackEntry::AutoRepeat::Fit) {
                    axis.autoFitStart = first;
                    axis.autoFitEnd = int(axis.tracks.size());
                }
                break;
            }
        }
    }
    return axis;
}

// The lines each name is on (sorted), an area's implicit NAME-start and NAME-end lines among
// them.
using LineNameMap = std::unordered_map<std::string, std::vector<int>>;

// Line numbers here count from 0 at the explicit grid's start. A line name that equals an area's
// derived name shares its entry: an area "main" and a line written as [main-start] both feed
// "main-start".
LineNameMap lineNameMap(const ExplicitAxis& axis,
                        const style::GridTemplateAreasValue* areas,
                        Axis which) {
    LineNameMap map;
    for (size_t line = 0; line < axis.lineNames.size(); ++line) {
        for (const std::string& name : axis.lineNames[line])
            map[name].push_back(int(line));
    }
    if (areas) {
        for (const style::GridArea& a : areas->areas) {
            int start = which == kColumns ? a.columnStart : a.rowStart;
            int end = which == kColumns ? a.columnEnd : a.rowEnd;
            map[a.name + "-start"].push_back(start);
            map[a.name + "-end"].push_back(end);
        }
    }
    // Area lines were appended after the named ones and may repeat them. namedSpan() searches
    // these lists by bisection and resolveLine() picks the nth entry, so both need them sorted and
    // free of duplicates.
    for (auto& [name, lines] : map) {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
    return map;
}

// An item's span in one axis, in lines counted from the explicit grid's start (negative:
// implicit lines before it).
struct AxisPlacement {
    // While this is false, start has no meaning and only span counts. Once placeItems() is done it
    // is true in both axes for every item.
    bool definite = false;
    // The area covers the tracks from start up to, but not including, start + span. placeItems()
    // shifts start so that it counts from the first implicit track.
    int start = 0, span = 1;
};

// The line a grid-*-start or -end value names (section 8.3), or nullopt for auto and spans.
std::optional<int> resolveLine(const GridLine& line,
                               bool isStart,
                               const LineNameMap& names,
                               int explicitTracks) {
    // placementOf() deals with spans and auto itself, as they need the other line.
    if (line.span || line.isAuto()) return std::nullopt;
    if (!line.name.empty()) {
        if (line.integer == 0) {
            // A name alone: the area's NAME-start / NAME-end line, else the first NAME line.
            auto area = names.find(line.name + (isStart ? "-start" : "-end"));
            if (area != names.end()) return area->second.front();
        }
        // A name without a number means its first line. With no such name count is 0, so neither
        // lookup below is reached and found is not dereferenced at the end.
        int n = line.integer == 0 ? 1 : line.integer;
        auto found = names.find(line.name);
        int count = found == names.end() ? 0 : int(found->second.size());
        if (n > 0) {
            if (n <= count) return found->second[size_t(n - 1)];
            // Every implicit line after the explicit grid has the name.
            return explicitTracks + (n - count);
        }
        // Negative numbers count back from the last line of the name: with two such lines, -1
        // picks index 1 and -2 index 0.
        if (-n <= count) return found->second[size_t(count + n)];
        // The mirror case, before the grid: "a -3" with one line named "a" gives -(3 - 1) = -2,
        // two lines before the explicit start.
        return -(-n - count);
    }
    // Style values count lines from 1, the code from 0. Negative values count from the end: with 3
    // tracks, -1 becomes 3 + 1 - 1 = 3, the last line.
    if (line.integer > 0) return line.integer - 1;
    return explicitTracks + 1 + line.integer;
}

// Section 8.3.1: a span between the other, definite line and the nth line of a name.
int namedSpan(const GridLine& span, int from, bool forward, const LineNameMap& names) {
    // A count of zero or less is taken as 1.
    int n = std::max(1, span.integer);
    auto found = names.find(span.name);
    if (found != names.end()) {
        const auto& lines = found->second;
        if (forward) {
            auto it = std::upper_bound(lines.begin(), lines.end(), from);
            int available = int(lines.end() - it);
            if (n <= available) return *(it + (n - 1)) - from;
            n -= available;
            from = lines.empty() ? from : std::max(from, lines.back());
        } else {
            auto it = std::lower_bound(lines.begin(), lines.end(), from);
            int available = int(it - lines.begin());
            if (n <= available) return from - *(it - n);
            n -= available;
            from = lines.empty() ? from : std::min(from, lines.front());
        }
    }
    return n;  // the implicit lines all have the name
}

// Combines the two line values of one axis. Two lines fix the area, one line and a span fix it
// too, and without any line only the span is known and placeItems() has to find the start.
AxisPlacement placementOf(const GridLine& startLine,
                          const GridLine& endLine,
                          const LineNameMap& names,
                          int explicitTracks) {
    AxisPlacement p;
    auto start = resolveLine(startLine, true, names, explicitTracks);
    auto end = resolveLine(endLine, false, names, explicitTracks);
    auto spanOf = [](const GridLine& l) { return l.span ? std::max(1, l.integer) : 1; };
    if (start && end) {
        // Lines in the wrong order are swapped, and equal lines take one track. For example, "5 /
        // 2" resolves to 4 and 1 and becomes start 1, span 3.
        if (*end < *start) std::swap(*start, *end);
        if (*end == *start) ++*end;
        p = {true, *start, *end - *start};
    } else if (start) {
        int span = endLine.span && !endLine.name.empty() ? namedSpan(endLine, *start, true, names)
                                                         : spanOf(endLine);
        p = {true, *start, span};
    } else if (end) {
        int span = startLine.span && !startLine.name.empty()
                       ? namedSpan(startLine, *end, false, names)
                       : spanOf(startLine);
        p = {true, *end - span, span};
    } else {
        // Both auto or spans: a named span against no line counts as span 1.
        p.span = startLine.span && startLine.name.empty()                  ? spanOf(startLine)
                 : !startLine.span && endLine.span && endLine.name.empty() ? spanOf(endLine)
                                                                           : 1;
    }
    // Line numbers and spans come from the style and may be huge. Cutting them here bounds the
    // shift in placeItems() and the loops over an area.
    p.span = std::clamp(p.span, 1, kMaxGridTracks);
    p.start = std::clamp(p.start, -kMaxGridTracks, kMaxGridTracks);
    return p;
}

// One track of the final grid, explicit or implicit. It has its own copy of the sizing function,
// because sizeTracks() rewrites percentages it cannot resolve to auto.
struct GridTrack {
    GridTrackSize size;
    // sizeTracks() grows base until it is the track's final size. While intrinsic sizes are worked
    // out, limit is kept at or above base.
    float base = 0, limit = 0;
    float position = 0;  // start, from the content box's start
    // A collapsed track has no size and adds no gap; it keeps its index, so line numbers stay
    // valid.
    bool collapsed = false;
    bool isFlexible() const { return size.max.kind == GridBreadth::Kind::Flex; }
};

// An in-flow child with its area and the sizes measured for it. The box pointer refers to a child
// that the container owns.
struct GridItem {
    Box* box = nullptr;
    AxisPlacement area[2];  // columns, rows
    bool placed[2] = {false, false};
    // Contributions along the axis being sized (margin box).
    float minContent = 0, maxContent = 0, minimum = 0;
    // Set by layOut() once the columns have positions; the row measurement and the final layout
    // both use it.
    float width = 0;  // the border-box width the item lays out at
};

// Which cells are taken, a row of bits per track of the growing axis (made when first touched).
class Occupancy {
  public:
    // Rounds up to whole 64-bit words: 64 tracks need one word, 65 need two.
    explicit Occupancy(int across) : words_(size_t(across + 63) / 64) {}

    // Tests an area cell by cell and stops at the first taken one. Each tested cell adds to steps,
    // which is how the caller limits the cost of a search.
    bool isFree(int row, int col, int rowSpan, int colSpan, long& steps) const {
        for (int r = row; r < row + rowSpan; ++r) {
            // Rows beyond the end, or not touched yet, hold no items and cost no steps.
            if (r >= int(rows_.size()) || rows_[size_t(r)].empty()) continue;
            const auto& bits = rows_[size_t(r)];
            for (int c = col; c < col + colSpan && size_t(c) / 64 < words_; ++c) {
                ++steps;
                // Column 70, for example, is bit 6 of word 1. The shift binds tighter than the
                // mask, so this tests that single bit.
                if (bits[size_t(c) / 64] >> (c % 64) & 1) return false;
            }
        }
        return true;
    }
    // Marks an area, adding rows as needed. Marking a cell twice changes nothing, so overlapping
    // items are fine.
    void take(int row, int col, int rowSpan, int colSpan, long& steps) {
        if (row + rowSpan > int(rows_.size())) rows_.resize(size_t(row + rowSpan));
        for (int r = row; r < row + rowSpan; ++r) {
            auto& bits = rows_[size_t(r)];
            if (bits.empty()) bits.assign(words_, 0);
            for (int c = col; c < col + colSpan && size_t(c) / 64 < words_; ++c) {
                ++steps;
                // The one must be 64 bits wide, as the shift goes up to 63.
                bits[size_t(c) / 64] |= uint64_t(1) << (c % 64);
            }
        }
    }

  private:
    size_t words_;
    std::vector<std::vector<uint64_t>> rows_;
};

// Holds the state of a single layout run. sizeColumns() must come first, since layOut() reads the
// items and column tracks it leaves behind. It should run once per object, because placeItems()
// appends to items_ without clearing it.
class GridLayout {
  public:
    GridLayout(Box& container,
               std::optional<float> definiteWidth,
               std::optional<float> definiteHeight,
               LayoutContext& context)
        : container_(container), context_(context), style_(*container.style) {
        available_[kColumns] = definiteWidth;
        available_[kRows] = definiteHeight;
        gap_[kColumns] = resolveGap(style_.columnGap, definiteWidth);
        gap_[kRows] = resolveGap(style_.rowGap, definiteHeight);
    }

    // Places the items and sizes the columns (under `constraint` when the width is not
    // definite); returns the columns' extent.
    float sizeColumns(std::optional<IntrinsicSize> constraint);
    // Sizes the rows, lays the items out in their areas and returns the rows' extent.
    float layOut();

  private:
    void buildExplicitGrid();
    void placeItems();
    void makeTracks();
    float itemMinimumContribution(const GridItem& item, Axis axis, float minContent);
    void measure(Axis axis);
    void sizeTracks(Axis axis, std::optional<IntrinsicSize> constraint);
    void distributeSpanning(Axis axis, bool toBase, std::vector<GridItem*>& spanning);
    float findFrSize(Axis axis, size_t begin, size_t end, float space) const;
    float extent(Axis axis) const;
    void positionTracks(Axis axis, float size);
    void layoutItems();
    float areaSize(const GridItem& item, Axis axis) const;

    Box& container_;
    LayoutContext& context_;
    const style::ComputedStyle& style_;
    // The content-box size of each axis; nullopt means it is indefinite and depends on the
    // content.
    std::optional<float> available_[2];
    float gap_[2] = {0, 0};
    // Set at the start of layOut(); layoutItems() needs it to mirror areas under rtl.
    float columnsWidth_ = 0;  // the content box's width the columns are placed in
    ExplicitAxis explicit_[2];
    LineNameMap names_[2];
    // Adding this to an explicit track's index gives its index in tracks_.
    int offset_[2] = {0, 0};  // tracks before the explicit grid
    std::vector<GridTrack> tracks_[2];
    std::vector<GridItem> items_;
    // Counts cells tested or marked and tracks visited for spanning items. Past kMaxGridSteps,
    // placement stops searching for free cells and the remaining spanning items no longer widen
    // their tracks.
    long steps_ = 0;
};

void GridLayout::buildExplicitGrid() {
    const style::GridStyle& g = style_.grid;
    const auto* areas = g.templateAreas.value.get();
    auto maxOf = [&](const style::Length& l, std::optional<float> basis) -> std::optional<float> {
        if (l.type == style::Length::Type::Fixed) return l.value;
        if (l.hasPercent() && basis) return l.resolve(*basis);
        return std::nullopt;
    };
    // Passing no basis means that only a fixed maximum gives a value. It matters just for counting
    // auto repetitions, and there only when the axis has no definite size.
    std::optional<float> maxWidth = maxOf(style_.maxWidth, std::nullopt);
    std::optional<float> maxHeight = maxOf(style_.maxHeight, std::nullopt);
    explicit_[kColumns] =
        expandTrackList(g.templateColumns, available_[kColumns], maxWidth, gap_[kColumns]);
    explicit_[kRows] = expandTrackList(g.templateRows, available_[kRows], maxHeight, gap_[kRows]);
    // The areas make the explicit grid at least as large as they are, in auto-sized tracks.
    if (areas) {
        auto grow = [&](ExplicitAxis& axis, size_t count) {
            // Tracks and line names grow together, which keeps one more line than tracks. This
            // runs after the expansion, so an auto-fit range does not take in the added tracks.
            while (axis.tracks.size() < std::min(count, size_t(kMaxGridTracks))) {
                axis.tracks.emplace_back();
                axis.lineNames.emplace_back();
            }
        };
        grow(explicit_[kColumns], areas->columns);
        grow(explicit_[kRows], areas->rows.size());
    }
    names_[kColumns] = lineNameMap(explicit_[kColumns], areas, kColumns);
    names_[kRows] = lineNameMap(explicit_[kRows], areas, kRows);
}

// Section 8.5: the grid item placement algorithm.
void GridLayout::placeItems() {
    for (auto& child : container_.children) {
        Box& b = *child;
        if (b.type != BoxType::Block && b.type != BoxType::Replaced) continue;
        // Out-of-flow children take no cell; layOut() gives them a static position instead.
        if (b.isOutOfFlow()) continue;
        GridItem item;
        item.box = &b;
        const style::GridStyle& g = b.style->grid;
        item.area[kColumns] = placementOf(g.columnStart, g.columnEnd, names_[kColumns],
                                          int(explicit_[kColumns].tracks.size()));
        item.area[kRows] =
            placementOf(g.rowStart, g.rowEnd, names_[kRows], int(explicit_[kRows].tracks.size()));
        items_.push_back(item);
    }
    // Order-modified document order.
    std::stable_sort(items_.begin(), items_.end(), [](const GridItem& a, const GridItem& b) {
        return a.box->style->order < b.box->style->order;
    });

    // The implicit tracks before the explicit grid that definite lines ask for.
    for (int axis : {kColumns, kRows}) {
        // Starting from 0 keeps the offset from being negative. With definite starts of -2 and 1
        // the offset is 2, and the starts become 0 and 3.
        int lowest = 0;
        for (const GridItem& it : items_) {
            if (it.area[axis].definite) lowest = std::min(lowest, it.area[axis].start);
        }
        offset_[axis] = -lowest;
        for (GridItem& it : items_) {
            if (it.area[axis].definite) it.area[axis].start += offset_[axis];
        }
    }

    const bool columnFlow = style_.grid.autoFlow.column;
    const bool dense = style_.grid.autoFlow.dense;
    // The axis auto-placement moves along first, and the one it grows.
    const Axis across = columnFlow ? kRows : kColumns;
    // In Occupancy, its rows are tracks of this axis and its columns are tracks of the across
    // axis. With column flow a "row" there is therefore a grid column.
    const Axis along = columnFlow ? kColumns : kRows;
    // The start is cut first because the room left for the span depends on it.
    auto limitSpan = [](AxisPlacement& p) {
        p.start = std::clamp(p.start, 0, kMaxGridTracks - 1);
        p.span = std::clamp(p.span, 1, kMaxGridTracks - p.start);
    };

    // The across axis's track count: explicit, definite items and the widest span.
    int acrossCount = offset_[across] + int(explicit_[across].tracks.size());
    for (GridItem& it : items_) {
        AxisPlacement& a = it.area[across];
        if (a.definite) limitSpan(a);
        // An item without a line still needs a grid wide enough for its span, so the span alone
        // counts for it.
        acrossCount = std::max(acrossCount, a.definite ? a.start + a.span : a.span);
    }
    // At least one track, so that automatic items have a cell to go to even with an empty
    // template.
    acrossCount = std::clamp(acrossCount, 1, kMaxGridTracks);
    Occupancy cells(acrossCount);
    // Fixes an item's area and marks its cells. Setting definite in both axes is also what makes
    // the later passes skip the item.
    auto place = [&](GridItem& it) {
        AxisPlacement& a = it.area[across];
        AxisPlacement& g = it.area[along];
        a.definite = g.definite = true;
        limitSpan(a);
        limitSpan(g);
        cells.take(g.start, a.start, g.span, a.span, steps_);
    };
    auto over = [&] { return steps_ > kMaxGridSteps; };

    // 1. Items with definite positions in both axes.
    for (GridItem& it : items_) {
        // These are placed without a look at the cells, so two of them may overlap.
        if (it.area[across].definite && it.area[along].definite) place(it);
    }
    // 2. Items locked to a track of the growing axis.
    std::map<int, int> cursorInTrack;
    for (GridItem& it : items_) {
        AxisPlacement& a = it.area[across];
        AxisPlacement& g = it.area[along];
        if (!g.definite || a.definite) continue;
        limitSpan(g);
        int start = dense ? 0 : cursorInTrack[g.start];
        // A span wider than the grid would fail the loop condition at once; after the cut it can
        // at least start at 0.
        a.span = std::min(a.span, acrossCount);
        // The order of the conditions matters: the cells are searched only while the item fits and
        // the budget lasts. If the budget runs out, the start reached so far is used.
        while (start + a.span <= acrossCount && !over() &&
               !cells.isFree(g.start, start, g.span, a.span, steps_)) {
            ++start;
        }
        if (start + a.span > acrossCount) start = 0;  // no room: overlaps, as browsers do
        a.start = start;
        cursorInTrack[g.start] = start + a.span;
        place(it);
    }
    // 3 and 4. The rest, in order, from a cursor (from the start each time when dense).
    int cursorAlong = 0, cursorAcross = 0;
    for (GridItem& it : items_) {
        AxisPlacement& a = it.area[across];
        AxisPlacement& g = it.area[along];
        if (g.definite) continue;
        g.span = std::min(g.span, kMaxGridTracks);
        if (dense) cursorAlong = cursorAcross = 0;
        if (a.definite) {
            // Sparse packing must not step back. If the fixed track lies before the cursor, say
            // track 1 with the cursor at 2, the search goes on in the next row.
            if (!dense && a.start < cursorAcross) ++cursorAlong;
            while (cursorAlong + g.span < kMaxGridTracks && !over() &&
                   !cells.isFree(cursorAlong, a.start, g.span, a.span, steps_)) {
                ++cursorAlong;
            }
            cursorAcross = a.start;
        } else {
            // With the span no wider than the grid, the item fits once the cursor is back at 0, so
            // the wrap below cannot repeat forever.
            a.span = std::min(a.span, acrossCount);
            for (;;) {
                if (over()) {
                    // Out of budget: the next row after the cursor, without looking.
                    ++cursorAlong;
                    cursorAcross = 0;
                    break;
                }
                // The item does not fit in what is left of this row. With 3 tracks, the cursor at
                // 2 and a span of 2, 4 > 3 moves it to the start of the next row.
                if (cursorAcross + a.span > acrossCount) {
                    ++cursorAlong;
                    cursorAcross = 0;
                    continue;
                }
                // At the track bound the cell is accepted even when taken, so items overlap there
                // instead of the search running on.
                if (cursorAlong + g.span >= kMaxGridTracks ||
                    cells.isFree(cursorAlong, cursorAcross, g.span, a.span, steps_)) {
                    break;
                }
                ++cursorAcross;
            }
            a.start = cursorAcross;
        }
        g.start = std::min(cursorAlong, kMaxGridTracks - 1);
        place(it);
        // The cursor follows the place the item really got, after the cuts. The across part may
        // equal the track count, in which case the next search wraps first.
        cursorAlong = g.start;
        cursorAcross = a.start + a.span;
    }
}

// The tracks of both axes: implicit ones before, the explicit ones, implicit ones after.
void GridLayout::makeTracks() {
    for (int axis : {kColumns, kRows}) {
        const style::GridTrackList& autoList =
            axis == kColumns ? style_.grid.autoColumns : style_.grid.autoRows;
        std::vector<GridTrackSize> autoSizes;
        if (autoList.entries) {
            for (const GridTrackEntry& e : *autoList.entries) {
                if (e.kind == GridTrackEntry::Kind::Track) autoSizes.push_back(e.size);
            }
        }
        // Without a list the implicit tracks use one default sizing function, and n below is at
        // least 1 for the remainders.
        if (autoSizes.empty()) autoSizes.emplace_back();
        const int n = int(autoSizes.size());
        const ExplicitAxis& ex = explicit_[axis];
        int count = offset_[axis] + int(ex.tracks.size());
        for (const GridItem& it : items_)
            count = std::max(count, it.area[axis].start + it.area[axis].span);
        count = std::min(count, kMaxGridTracks);
        auto& tracks = tracks_[axis];
        tracks.assign(size_t(count), {});
        for (int i = 0; i < count; ++i) {
            // The index relative to the explicit grid: negative before it, and at least its track
            // count after it.
            int e = i - offset_[axis];
            if (e >= 0 && e < int(ex.tracks.size())) {
                tracks[size_t(i)].size = ex.tracks[size_t(e)];
            } else if (e >= int(ex.tracks.size())) {
                // After the grid the list repeats from its first size: with two sizes the tracks
                // use 0, 1, 0 and so on.
                tracks[size_t(i)].size = autoSizes[size_t((e - int(ex.tracks.size())) % n)];
            } else {
                // Before the grid the pattern runs backward, so that the track next to the grid
                // has the last size. With two sizes, e = -1, -2 and -3 pick 1, 0 and 1.
                tracks[size_t(i)].size = autoSizes[size_t(n - 1 - ((-e - 1) % n))];
            }
        }
        // Empty auto-fit tracks collapse (section 7.2.3.2).
        if (ex.autoFitStart >= 0) {
            // An item uses all the tracks it spans, not only the first, so none of them collapse.
            std::vector<bool> used(size_t(count), false);
            for (const GridItem& it : items_) {
                for (int t = it.area[axis].start;
                     t < std::min(count, it.area[axis].start + it.area[axis].span); ++t)
                    used[size_t(t)] = true;
            }
            for (int t = ex.autoFitStart; t < ex.autoFitEnd; ++t) {
                int i = t + offset_[axis];
                // The explicit range may reach past the capped count, which the index test guards
                // against.
                if (i < count && !used[size_t(i)]) tracks[size_t(i)].collapsed = true;
            }
        }
    }
}

// The minimum contribution (section 6.6): with min-width/min-height auto and visible
// overflow, the content-based minimum (the min-content contribution, no larger than a fixed
// preferred size); else what the min size says.
float GridLayout::itemMinimumContribution(const GridItem& item, Axis axis, float minContent) {
    const Box& b = *item.box;
    const style::ComputedStyle& s = *b.style;
    const style::Length& minProp = axis == kColumns ? s.minWidth : s.minHeight;
    float edges = axis == kColumns
                      ? b.margin.horizontal() + b.padding.horizontal() + b.border.horizontal()
                      : b.margin.vertical() + b.padding.vertical() + b.border.vertical();
    if (minProp.isFixed()) {
        // Under border-box the minimum already contains padding and border, so they come off
        // before edges adds them back. A min-width of 100 with 20 of padding and border and 10 of
        // margin gives 80 + 30 = 110; under content-box it is 100 + 30 = 130.
        float bb = s.boxSizing == Keyword::BorderBox
                       ? (axis == kColumns ? b.padding.horizontal() + b.border.horizontal()
                                           : b.padding.vertical() + b.border.vertical())
                       : 0;
        return std::max(0.f, minProp.value - bb) + edges;
    }
    // Scroll containers have no automatic minimum (clip makes none).
    auto scrolls = [](Keyword o) { return o != Keyword::Visible && o != Keyword::Clip; };
    // Such an item may shrink until only its edges are left. Scrolling in either direction is
    // enough for that, in both axes.
    if (!minProp.isAuto() || scrolls(s.overflowX) || scrolls(s.overflowY)) return edges;
    // An item spanning a flexible track has no automatic minimum when it spans several.
    const AxisPlacement& p = item.area[axis];
    if (p.span > 1) {
        for (int t = p.start; t < p.start + p.span && t < int(tracks_[axis].size()); ++t) {
            if (tracks_[axis][size_t(t)].isFlexible()) return edges;
        }
    }
    return minContent;
}

// The items' contributions along `axis`: widths from their intrinsic sizes; heights from
// laying them out at the width their columns give.
void GridLayout::measure(Axis axis) {
    for (GridItem& it : items_) {
        Box& b = *it.box;
        if (axis == kColumns) {
            // The column areas are not known yet, so the container's width serves as the basis, or
            // 0 when it is indefinite. layOut() resolves the edges again against the real area.
            resolveEdges(b, available_[kColumns].value_or(0));
            it.minContent = intrinsicInlineSize(b, IntrinsicSize::MinContent, context_);
            it.maxContent = intrinsicInlineSize(b, IntrinsicSize::MaxContent, context_);
        } else {
            BoxConstraints c;
            // layOut() must have set the width before rows are measured, because the height
            // depends on how the content wraps.
            c.borderBoxWidth = it.width;
            LayoutContext::MeasuredLayout m =
                measureBox(b, {areaSize(it, kColumns), std::nullopt}, context_, c);
            // At a given width there is just one height, so min-content and max-content rows see
            // the same contribution.
            it.minContent = it.maxContent = m.borderBoxHeight + b.margin.vertical();
        }
        // Comes last, since the automatic minimum is the min-content size just measured.
        it.minimum = itemMinimumContribution(it, axis, it.minContent);
    }
}

// Measures from the first track's start to the last one's end, so gaps and distributed space in
// between are included. It needs positionTracks() first. Two 100px tracks at 0 and 120 give 120 +
// 100 - 0 = 220.
float GridLayout::areaSize(const GridItem& item, Axis axis) const {
    const auto& tracks = tracks_[axis];
    const AxisPlacement& p = item.area[axis];
    int end = std::min(int(tracks.size()), p.start + p.span);
    if (p.start >= end) return 0;
    const GridTrack& first = tracks[size_t(p.start)];
    const GridTrack& last = tracks[size_t(end - 1)];
    return std::max(0.f, last.position + last.base - first.position);
}

// Section 12.7.1: the size of one fr for the tracks [begin, end) filling `space`.
float GridLayout::findFrSize(Axis axis, size_t begin, size_t end, float space) const {
    const auto& tracks = tracks_[axis];
    std::vector<bool> inflexible(end - begin, false);
    // Each pass either fixes at least one more track or returns. If the passes run out, the 0
    // leaves the tracks at the sizes they have, as callers take the larger value.
    for (int pass = 0; pass < 64; ++pass) {
        float leftover = space;
        float flexSum = 0;
        size_t visible = 0;
        for (size_t i = begin; i < end; ++i) {
            const GridTrack& t = tracks[i];
            if (t.collapsed) continue;
            ++visible;
            if (t.isFlexible() && !inflexible[i - begin]) {
                flexSum += t.size.max.flex;
            } else {
                leftover -= t.base;
            }
        }
        if (visible > 1) leftover -= gap_[axis] * float(visible - 1);
        // Factors that add up to less than 1 do not fill the space: a lone 0.5fr in 400 gives an
        // fr of 400 and so a track of 200.
        float hypothetical = leftover / std::max(1.f, flexSum);
        // Turns a negative or NaN value into 0 when the fixed tracks and gaps already use up the
        // space.
        if (!(hypothetical > 0)) hypothetical = 0;
        bool changed = false;
        for (size_t i = begin; i < end; ++i) {
            const GridTrack& t = tracks[i];
            if (t.collapsed || !t.isFlexible() || inflexible[i - begin]) continue;
            if (hypothetical * t.size.max.flex < t.base) {
                inflexible[i - begin] = true;
                changed = true;
            }
        }
        if (!changed) return hypothetical;
    }
    return 0;
}

// Distributes the extra space of items spanning several tracks (section 12.5 step 3): to the
// base sizes of their tracks with an intrinsic minimum, or to the growth limits of those with an
// intrinsic maximum, equally, first up to the growth limits.
void GridLayout::distributeSpanning(Axis axis, bool toBase, std::vector<GridItem*>& spanning) {
    auto& tracks = tracks_[axis];
    for (GridItem* it : spanning) {
        if (steps_ > kMaxGridSteps) return;
        const AxisPlacement& p = it->area[axis];
        size_t begin = size_t(p.start), end = std::min(tracks.size(), size_t(p.start + p.span));
        float contribution = toBase ? it->minimum : it->maxContent;
        float sum = gap_[axis] * float(end - begin - 1);
        std::vector<size_t> affected;
        for (size_t t = begin; t < end; ++t) {
            ++steps_;
            const GridTrack& tr = tracks[t];
            // Limits that are still infinite count as their base size, matching the start value
            // they get further down.
            float size = toBase ? tr.base : (std::isinf(tr.limit) ? tr.base : tr.limit);
            sum += size;
            bool intrinsic = toBase ? tr.size.min.isIntrinsic() : tr.size.max.isIntrinsic();
            if (intrinsic && !tr.collapsed) affected.push_back(t);
        }
        float extra = contribution - sum;
        // The tracks are already large enough, or none of them may grow for content, in which case
        // the item overflows.
        if (extra <= 0 || affected.empty()) continue;
        if (toBase) {
            // Equally up to each growth limit first; what is left to the tracks whose maximum
            // is intrinsic too (or to all of them).
            std::vector<size_t> room = affected;
            // Shares out in rounds, dropping tracks that reach their limit. With 200 extra, bases
            // of 0 and limits of 50 and infinity, the first round adds 50 and 100, and the second
            // gives the last 50 to the second track: 50 and 150. The small tolerance keeps
            // rounding errors from causing further rounds.
            while (extra > 0.001f && !room.empty()) {
                ++steps_;
                float share = extra / float(room.size());
                std::vector<size_t> next;
                for (size_t t : room) {
                    GridTrack& tr = tracks[t];
                    float add = std::min(share, std::max(0.f, tr.limit - tr.base));
                    tr.base += add;
                    extra -= add;
                    if (tr.base < tr.limit) next.push_back(t);
                }
                room = std::move(next);
            }
            // All the tracks are at their limits, yet the item needs more, so the limits are
            // passed.
            if (extra > 0.001f) {
                std::vector<size_t> beyond;
                for (size_t t : affected) {
                    if (tracks[t].size.max.isIntrinsic()) beyond.push_back(t);
                }
                if (beyond.empty()) beyond = affected;
                for (size_t t : beyond)
                    tracks[t].base += extra / float(beyond.size());
            }
            // Growth past the limit must pull it along, or a limit would end up below its base.
            for (size_t t : affected)
                tracks[t].limit = std::max(tracks[t].limit, tracks[t].base);
        } else {
            float share = extra / float(affected.size());
            for (size_t t : affected) {
                GridTrack& tr = tracks[t];
                if (std::isinf(tr.limit)) tr.limit = tr.base;
                tr.limit += share;
            }
        }
    }
}

// Section 12.3 to 12.8: the track sizing algorithm along one axis.
void GridLayout::sizeTracks(Axis axis, std::optional<IntrinsicSize> constraint) {
    auto& tracks = tracks_[axis];
    const std::optional<float> available = available_[axis];
    auto breadthPx = [&](const GridBreadth& b) -> std::optional<float> {
        if (b.kind != GridBreadth::Kind::Length) return std::nullopt;
        if (b.length.hasPercent && !available) return std::nullopt;
        return std::max(0.f, b.length.resolve(available.value_or(0)));
    };
    // 12.4: initialise. A percentage against an indefinite size is auto.
    for (GridTrack& t : tracks) {
        if (t.collapsed) {
            t.base = t.limit = 0;
            continue;
        }
        // Done before the bases are set, so that the rest of the algorithm treats the track as
        // sized by its content.
        if (t.size.min.kind == GridBreadth::Kind::Length && !breadthPx(t.size.min)) {
            t.size.min.kind = GridBreadth::Kind::Auto;
        }
        if (t.size.max.kind == GridBreadth::Kind::Length && !breadthPx(t.size.max)) {
            t.size.max.kind = GridBreadth::Kind::Auto;
        }
        t.base = breadthPx(t.size.min).value_or(0);
        if (auto mx = breadthPx(t.size.max)) {
            t.limit = *mx;
        } else if (t.isFlexible()) {
            // With limit equal to base, the maximise step passes flexible tracks by and leaves the
            // free space for the fr step.
            t.limit = t.base;
        } else {
            t.limit = kGridInfinity;
        }
        // A minimum above the maximum wins: minmax(200px, 100px) ends at 200.
        if (t.limit < t.base) t.limit = t.base;
    }
    auto spansFlexible = [&](const GridItem& it) {
        const AxisPlacement& p = it.area[axis];
        for (int t = p.start; t < p.start + p.span && t < int(tracks.size()); ++t) {
            if (tracks[size_t(t)].isFlexible()) return true;
        }
        return false;
    };
    // 12.5: intrinsic track sizes. Items spanning one track first.
    std::vector<GridItem*> spanning, flexible;
    for (GridItem& it : items_) {
        const AxisPlacement& p = it.area[axis];
        if (p.start >= int(tracks.size())) continue;
        // This also catches items in a single flexible track, so the code below sees only tracks
        // that are not flexible.
        if (spansFlexible(it)) {
            flexible.push_back(&it);
            continue;
        }
        if (p.span > 1) {
            spanning.push_back(&it);
            continue;
        }
        GridTrack& t = tracks[size_t(p.start)];
        if (t.collapsed) continue;
        switch (t.size.min.kind) {
            case GridBreadth::Kind::MinContent:
                t.base = std::max(t.base, it.minContent);
                break;
            case GridBreadth::Kind::MaxContent:
                t.base = std::max(t.base, it.maxContent);
                break;
            case GridBreadth::Kind::Auto:
                // Under a min-content constraint the min-content contribution, else the
                // minimum contribution.
                t.base = std::max(t.base, constraint == IntrinsicSize::MinContent
                                              ? std::min(it.minContent, it.minimum)
                                              : it.minimum);
                break;
            default:
                break;
        }
        // Stays at -1 when the maximum does not depend on content, which leaves the limit as it
        // is. Zero is a real contribution.
        float contribution = -1;
        switch (t.size.max.kind) {
            case GridBreadth::Kind::MinContent:
                contribution = it.minContent;
                break;
            case GridBreadth::Kind::MaxContent:
            case GridBreadth::Kind::Auto:
                contribution = it.maxContent;
                if (t.size.fitContent) {
                    float limit =
                        std::max(0.f, t.size.fitContentLimit.resolve(available.value_or(0)));
                    // The max-content size is held between the min-content size and the argument.
                    // For 50 and 300, an argument of 200 gives 200 and one of 20 gives 50.
                    contribution = std::max(it.minContent, std::min(it.maxContent, limit));
                }
                break;
            default:
                break;
        }
        // The first item replaces the infinite limit; later ones can only raise it.
        if (contribution >= 0)
            t.limit = std::isinf(t.limit) ? contribution : std::max(t.limit, contribution);
        if (t.limit < t.base) t.limit = t.base;
    }
    // Then the items spanning several, by span.
    std::stable_sort(spanning.begin(), spanning.end(), [&](const GridItem* a, const GridItem* b) {
        return a->area[axis].span < b->area[axis].span;
    });
    distributeSpanning(axis, true, spanning);
    distributeSpanning(axis, false, spanning);
    // Items spanning flexible tracks: their minimum to the flexible tracks' base sizes, by
    // their flex factors.
    for (GridItem* it : flexible) {
        if (steps_ > kMaxGridSteps) break;
        const AxisPlacement& p = it->area[axis];
        size_t begin = size_t(p.start), end = std::min(tracks.size(), size_t(p.start + p.span));
        float sum = gap_[axis] * float(end - begin - 1), flexSum = 0;
        for (size_t t = begin; t < end; ++t) {
            ++steps_;
            sum += tracks[t].base;
            // Flexible tracks whose minimum does not come from content take no share, so they must
            // not count in the sum either.
            if (tracks[t].isFlexible() && tracks[t].size.min.isIntrinsic())
                flexSum += tracks[t].size.max.flex;
        }
        float extra = it->minimum - sum;
        if (extra <= 0 || flexSum <= 0) continue;
        for (size_t t = begin; t < end; ++t) {
            GridTrack& tr = tracks[t];
            if (!tr.isFlexible() || !tr.size.min.isIntrinsic()) continue;
            // An extra of 90 over 1fr and 2fr tracks adds 30 and 60.
            tr.base += extra * tr.size.max.flex / flexSum;
            tr.limit = std::max(tr.limit, tr.base);
        }
    }
    for (GridTrack& t : tracks) {
        // From here on the limits are finite, which the maximise step needs because it may copy
        // them into base.
        if (std::isinf(t.limit)) t.limit = t.base;
        // fit-content() caps the growth limit at its argument.
        if (t.size.fitContent) {
            float cap = std::max(0.f, t.size.fitContentLimit.resolve(available.value_or(0)));
            // The cap does not push the limit below the base: with a cap of 200 and a limit of
            // 300, a base of 50 gives 200 and a base of 250 gives 250.
            t.limit = std::max(t.base, std::min(t.limit, std::max(cap, t.base)));
        }
    }

    // Adds up the bases as they are at the time of the call; the steps below change them, so it is
    // called again before stretching.
    auto used = [&] {
        float sum = 0;
        size_t visible = 0;
        for (const GridTrack& t : tracks) {
            if (t.collapsed) continue;
            sum += t.base;
            ++visible;
        }
        return sum + (visible > 1 ? gap_[axis] * float(visible - 1) : 0);
    };
    // 12.6: maximise the tracks.
    if (available) {
        float free = *available - used();
        // Equal shares up to each limit, repeated with what is left over. With 100 free and room
        // for 20 and 200, the first pass adds 20 and 50, and the second adds the remaining 30 to
        // the second track.
        for (int pass = 0; pass < 64 && free > 0.001f; ++pass) {
            std::vector<GridTrack*> room;
            for (GridTrack& t : tracks) {
                if (!t.collapsed && t.base < t.limit) room.push_back(&t);
            }
            if (room.empty()) break;
            float share = free / float(room.size());
            for (GridTrack* t : room) {
                float add = std::min(share, t->limit - t->base);
                t->base += add;
                free -= add;
            }
        }
    } else if (constraint != IntrinsicSize::MinContent) {
        // An indefinite size (auto rows, a max-content width): the free space is infinite.
        for (GridTrack& t : tracks)
            t.base = std::max(t.base, t.limit);
    }
    // 12.7: expand the flexible tracks.
    bool anyFlexible = std::any_of(tracks.begin(), tracks.end(), [](const GridTrack& t) {
        return t.isFlexible() && !t.collapsed;
    });
    if (anyFlexible && constraint != IntrinsicSize::MinContent) {
        float fr = 0;
        if (available) {
            fr = findFrSize(axis, 0, tracks.size(), *available);
        } else {
            // Without a size to fill, the fr is the largest that any track's base or any item's
            // max-content size asks for.
            for (const GridTrack& t : tracks) {
                if (!t.isFlexible() || t.collapsed) continue;
                // A 2fr track with a base of 300 asks for an fr of 150. Factors up to 1 are not
                // divided by, so 0.5fr with a base of 100 asks for 100, not 200.
                fr = std::max(fr, t.size.max.flex > 1 ? t.base / t.size.max.flex : t.base);
            }
            for (GridItem* it : flexible) {
                const AxisPlacement& p = it->area[axis];
                size_t end = std::min(tracks.size(), size_t(p.start + p.span));
                fr = std::max(fr, findFrSize(axis, size_t(p.start), end, it->maxContent));
            }
        }
        for (GridTrack& t : tracks) {
            // Flexible tracks only grow here, so a base set by content is kept when its share of
            // the space is smaller.
            if (t.isFlexible() && !t.collapsed) t.base = std::max(t.base, fr * t.size.max.flex);
        }
    }
    // 12.8: stretch the auto tracks when the content is distributed as normal or stretch.
    Keyword distribution = axis == kColumns ? style_.justifyContent : style_.alignContent;
    if (available && (distribution == Keyword::Normal || distribution == Keyword::Stretch)) {
        float free = *available - used();
        std::vector<GridTrack*> autos;
        for (GridTrack& t : tracks) {
            // Includes percentages that were turned into auto above, but leaves out fit-content
            // tracks.
            if (!t.collapsed && t.size.max.kind == GridBreadth::Kind::Auto && !t.size.fitContent)
                autos.push_back(&t);
        }
        if (free > 0 && !autos.empty()) {
            for (GridTrack* t : autos)
                t->base += free / float(autos.size());
        }
    }
    for (GridTrack& t : tracks)
        t.base = clampLayoutPx(t.base);
}

// Covers the sizes and the plain gaps between visible tracks. Space added by content distribution
// is left out, so positionTracks() can work out the free space from it.
float GridLayout::extent(Axis axis) const {
    float sum = 0;
    size_t visible = 0;
    for (const GridTrack& t : tracks_[axis]) {
        if (t.collapsed) continue;
        sum += t.base;
        ++visible;
    }
    return clampLayoutPx(sum + (visible > 1 ? gap_[axis] * float(visible - 1) : 0));
}

// Places the tracks along the axis of content size `size`, with justify-content or
// align-content distributing what is left.
void GridLayout::positionTracks(Axis axis, float size) {
    auto& tracks = tracks_[axis];
    size_t visible = 0;
    for (const GridTrack& t : tracks)
        visible += !t.collapsed;
    // The column axis follows justify-content and the row axis align-content.
    Keyword alignment = axis == kColumns ? style_.justifyContent : style_.alignContent;
    float free = size - extent(axis);
    ContentDistribution d = distributeContent(alignment, free, visible);
    // Distributed alignments fall back to start when the tracks overflow.
    float pos = d.start;
    bool first = true;
    for (GridTrack& t : tracks) {
        // A collapsed track sits at the running position and moves nothing, so an area that starts
        // or ends on it still has valid edges.
        if (t.collapsed) {
            t.position = pos;
            continue;
        }
        // The gap goes before each visible track but the first, so none is left at either end.
        if (!first) pos += gap_[axis] + d.between;
        first = false;
        t.position = pos;
        pos += t.base;
    }
}

// Each step uses the one before: names for placement, areas for the track count, tracks for the
// minimum contributions, and those for sizing.
float GridLayout::sizeColumns(std::optional<IntrinsicSize> constraint) {
    buildExplicitGrid();
    placeItems();
    makeTracks();
    measure(kColumns);
    sizeTracks(kColumns, constraint);
    return extent(kColumns);
}

// Which of start, center, end or stretch an item takes in its area along an axis.
Keyword gridSelfAlignment(const Box& item, const style::ComputedStyle& container, Axis axis) {
    const style::ComputedStyle& s = *item.style;
    Keyword a = axis == kColumns ? s.grid.justifySelf : s.alignSelf;
    if (a == Keyword::Auto)
        a = axis == kColumns ? container.grid.justifyItems : container.alignItems;
    switch (a) {
        case Keyword::Normal:
            // Replaced boxes (with their natural ratio) sit at the start; others stretch.
            return item.type == BoxType::Replaced ? Keyword::Start : Keyword::Stretch;
        case Keyword::Stretch:
            return Keyword::Stretch;
        case Keyword::Center:
            return Keyword::Center;
        case Keyword::End:
        case Keyword::FlexEnd:
        case Keyword::SelfEnd:
            return Keyword::End;
        // Physical sides: under rtl the columns' start is on the right.
        case Keyword::Right:
        case Keyword::Left: {
            const bool rtl = container.inherited.direction == Keyword::Rtl;
            // Start and end swap under rtl: left then becomes End, which layoutItems() mirrors
            // back to the left side, while right under ltr is End directly.
            return (a == Keyword::Right) != rtl ? Keyword::End : Keyword::Start;
        }
        default:
            return Keyword::Start;
    }
}

// Lays out each box at its final size and then sets its offset. Both axes must have positions and
// every item its width by now.
void GridLayout::layoutItems() {
    float left = container_.border.left + container_.padding.left;
    float top = container_.border.top + container_.padding.top;
    // Under direction: rtl the column lines run from the right: each area is mirrored in the
    // content box, and so is an aligned item in its area (start is then its right side).
    const bool rtl = style_.inherited.direction == Keyword::Rtl;
    for (GridItem& it : items_) {
        Box& b = *it.box;
        const style::ComputedStyle& s = *b.style;
        float areaX = it.area[kColumns].start < int(tracks_[kColumns].size())
                          ? tracks_[kColumns][size_t(it.area[kColumns].start)].position
                          : 0;
        float areaY = it.area[kRows].start < int(tracks_[kRows].size())
                          ? tracks_[kRows][size_t(it.area[kRows].start)].position
                          : 0;
        float areaW = areaSize(it, kColumns), areaH = areaSize(it, kRows);
        Keyword alignX = gridSelfAlignment(b, style_, kColumns);
        Keyword alignY = gridSelfAlignment(b, style_, kRows);
        BoxConstraints c;
        c.borderBoxWidth = it.width;
        // Auto margins at the top or bottom rule out stretching, since they take the free space
        // themselves.
        bool stretchY = alignY == Keyword::Stretch && s.height.isAuto() && !s.margin[0].isAuto() &&
                        !s.margin[2].isAuto();
        if (stretchY) {
            float pbV = b.padding.vertical() + b.border.vertical();
            // clampHeight() is given the content height, so padding and border come off first and
            // go back on after it. An area of 200 with margins of 20 and padding and border of 30
            // gives 150 inside and a border box of 180.
            float inner = std::max(0.f, areaH - b.margin.vertical() - pbV);
            inner = clampHeight(b, inner, areaH);
            c.borderBoxHeight = inner + pbV;
            c.heightIsDefinite = true;
        }
        layoutBox(b, {areaW, areaH}, context_, c);
        // Auto margins take the free space; else the alignment places the margin box.
        float freeX = areaW - b.borderBoxWidth() - b.margin.horizontal();
        float freeY = areaH - b.borderBoxHeight() - b.margin.vertical();
        float dx = 0, dy = 0;
        bool autoL = s.margin[3].isAuto(), autoR = s.margin[1].isAuto();
        bool autoT = s.margin[0].isAuto(), autoB = s.margin[2].isAuto();
        // Auto margins act only when there is space to take. In an area that is too small, the
        // alignment below applies instead.
        if ((autoL || autoR) && freeX > 0) {
            if (autoL && autoR) {
                b.margin.left = freeX / 2;
                b.margin.right = freeX / 2;
            } else if (autoL) {
                b.margin.left = freeX;
            } else {
                b.margin.right = freeX;
            }
        } else if (alignX == Keyword::Center) {
            // May be negative for a box larger than its area, which then sticks out equally on
            // both sides: a free space of -40 gives -20.
            dx = freeX / 2;
        } else if (alignX == Keyword::End) {
            dx = freeX;
        }
        if ((autoT || autoB) && freeY > 0) {
            if (autoT && autoB) {
                b.margin.top = freeY / 2;
                b.margin.bottom = freeY / 2;
            } else if (autoT) {
                b.margin.top = freeY;
            } else {
                b.margin.bottom = freeY;
            }
        } else if (alignY == Keyword::Center) {
            dy = freeY / 2;
        } else if (alignY == Keyword::End) {
            dy = freeY;
        }
        if (rtl) {
            // In a content box 600 wide, a 200px area at 0 moves to 600 - 0 - 200 = 400.
            areaX = columnsWidth_ - areaX - areaW;
            // Auto margins are physical: they keep their sides.
            if (!((autoL || autoR) && freeX > 0)) dx = freeX - dx;
        }
        // The offset is that of the border box, so the margin is added here. That includes auto
        // margins that were filled in above.
        b.offset = {left + areaX + dx + b.margin.left, top + areaY + dy + b.margin.top};
    }
}

// Relies on sizeColumns() having run. The columns get positions first, because area widths are
// read from them, and the items need those widths before rows can be measured.
float GridLayout::layOut() {
    // With an indefinite width the box is exactly as wide as its columns, so there is no space
    // left to distribute.
    columnsWidth_ = available_[kColumns].value_or(extent(kColumns));
    positionTracks(kColumns, columnsWidth_);
    // Each item's width in its columns: stretched to the area, or shrink-to-fit in it.
    for (GridItem& it : items_) {
        Box& b = *it.box;
        const style::ComputedStyle& s = *b.style;
        float areaW = areaSize(it, kColumns);
        // Edges were first resolved against the container while measuring columns; from here on
        // the area's width is their basis.
        resolveEdges(b, areaW);
        float pbH = b.padding.horizontal() + b.border.horizontal();
        std::optional<float> w = specifiedWidth(b, areaW);
        // Only a box with an auto width and no auto side margins fills its area; a replaced box
        // keeps its own width.
        bool stretch = gridSelfAlignment(b, style_, kColumns) == Keyword::Stretch &&
                       s.width.isAuto() && !s.margin[1].isAuto() && !s.margin[3].isAuto() &&
                       b.type != BoxType::Replaced;
        float avail = std::max(0.f, areaW - b.margin.horizontal());
        if (w) {
            it.width = *w + pbH;
        } else if (stretch) {
            // The limits apply to the content width, so padding and border are taken off before
            // the clamp and added after it.
            it.width = clampWidth(b, std::max(0.f, avail - pbH), areaW) + pbH;
        } else {
            BoxConstraints c;
            c.shrinkToFit = true;
            it.width = measureBox(b, {areaW, std::nullopt}, context_, c).borderBoxWidth;
        }
    }
    // Must follow the loop above, which sets the widths the heights are measured at.
    measure(kRows);
    sizeTracks(kRows, std::nullopt);
    float height = available_[kRows] ? *available_[kRows] : extent(kRows);
    positionTracks(kRows, height);
    layoutItems();
    // Static positions of the out-of-flow children: the content box's start.
    float left = container_.border.left + container_.padding.left;
    float top = container_.border.top + container_.padding.top;
    for (auto& child : container_.children) {
        if (child->isOutOfFlow()) {
            child->offset = {left, top};
            child->staticAtRight = false;
        }
    }
    // The first and last baselines: the first and last row's first items'.
    container_.firstBaseline = container_.lastBaseline = NAN;
    const GridItem* firstItem = nullptr;
    const GridItem* lastItem = nullptr;
    for (const GridItem& it : items_) {
        // Compares by row first and then by column. Areas may overlap, and as the comparisons are
        // strict, the earlier item in order wins a tie.
        auto key = [](const GridItem* i) {
            return std::pair(i->area[kRows].start, i->area[kColumns].start);
        };
        if (!firstItem || key(&it) < key(firstItem)) firstItem = &it;
        // Looks for the item that starts in the lowest row and, within that row, in the first
        // column rather than the last.
        if (!lastItem || it.area[kRows].start > lastItem->area[kRows].start ||
            (it.area[kRows].start == lastItem->area[kRows].start &&
             it.area[kColumns].start < lastItem->area[kColumns].start)) {
            lastItem = &it;
        }
    }
    auto baselineOf = [](const Box& b, bool last) {
        float base = last ? b.lastBaseline : b.firstBaseline;
        // A box without a baseline of its own uses the bottom of its border box.
        if (std::isnan(base)) base = b.borderBoxHeight();
        return b.offset.y + base;
    };
    if (firstItem) container_.firstBaseline = baselineOf(*firstItem->box, false);
    if (lastItem) container_.lastBaseline = baselineOf(*lastItem->box, true);
    return clampLayoutPx(extent(kRows));
}

}  // namespace

// The container's contentWidth has to be set before the call, as it is the definite width here.
// The extent returned by sizeColumns() is not needed, because layOut() works it out from the
// tracks.
float layoutGridContent(Box& container,
                        std::optional<float> definiteHeight,
                        LayoutContext& context) {
    GridLayout layout(container, container.contentWidth, definiteHeight, context);
    layout.sizeColumns(std::nullopt);
    return layout.layOut();
}

// Runs only placement and column sizing, with both sizes indefinite. Percentage tracks then act as
// auto, and auto repetitions are counted from a fixed max-width or used once. The items' edges are
// resolved against 0 on the way, and a later layout resolves them again.
float gridContentIntrinsicWidth(Box& container, IntrinsicSize which, LayoutContext& context) {
    GridLayout layout(container, std::nullopt, std::nullopt, context);
    return layout.sizeColumns(which);
}

}  // namespace platform::web::layout
