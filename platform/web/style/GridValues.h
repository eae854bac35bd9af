#pragma once
// The grid properties (CSS Grid Layout 1, section 7 and 8): their grammars, computed values and
// how getComputedStyle writes them, kept apart from the other properties' code.
//
//   grid-template-columns/rows   none | <track-list> (line names, sizes, minmax(), fit-content(),
//                                repeat() with a count, auto-fill or auto-fit)
//   grid-auto-columns/rows       <track-size>+
//   grid-template-areas          none | <string>+ (each row the same length, each name a
//                                rectangle)
//   grid-auto-flow               [row | column] || dense
//   grid-row/column-start/end    auto | <custom-ident> | <integer> && <custom-ident>? |
//                                span && [<integer> || <custom-ident>]
//   justify-items, justify-self  (keywords; the align-* ones are the flex ones)
// and the shorthands grid-template, grid, grid-row, grid-column, grid-area, place-items,
// place-self and place-content.
//
// Declared values are StyleValues that write back as they were written: a line-name list is a
// CustomIdent "[a b]" holding its names as items, a flexible size a CustomIdent "1fr" whose
// number is the factor, minmax(), fit-content() and repeat() Functions (repeat's count an
// integer or the CustomIdent auto-fill / auto-fit). Pure functions; any thread.
//
// Bounded: a track list holds at most kMaxGridTrackEntries entries and a repeat() count is
// clamped to kMaxGridRepeat; an integer line number is clamped to ±kMaxGridLine (layout bounds
// the tracks it makes again); grid-template-areas holds at most kMaxGridAreaCells cells.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/style/Calc.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/StyleValue.h"
#include "platform/web/style/Token.h"

namespace platform::web::style {

inline constexpr size_t kMaxGridTrackEntries = 1000;
inline constexpr int kMaxGridRepeat = 10000;
inline constexpr int kMaxGridLine = 10000;
inline constexpr size_t kMaxGridAreaCells = 10000;

// A computed length of a track size: px, a percentage, both (calc), or a calc() tree that is
// neither (min() over percentages).
struct GridLength {
    float px = 0, percent = 0;
    bool hasPercent = false;
    std::shared_ptr<const CalcNode> calc;
    float resolve(float percentBasis) const;
    bool operator==(const GridLength&) const = default;
};

// One end of a track's sizing function.
struct GridBreadth {
    enum class Kind : uint8_t { Length, Flex, Auto, MinContent, MaxContent };
    Kind kind = Kind::Auto;
    GridLength length;  // Length
    float flex = 0;     // Flex: the fr factor
    bool isIntrinsic() const {
        return kind == Kind::Auto || kind == Kind::MinContent || kind == Kind::MaxContent;
    }
    bool operator==(const GridBreadth&) const = default;
};

// A track's sizing function: min and max (a single breadth is both; a flexible one alone is
// minmax(auto, <flex>)); fit-content(limit) is minmax(auto, max-content) capped at the limit.
struct GridTrackSize {
    GridBreadth min, max;
    bool fitContent = false;
    GridLength fitContentLimit;
    // Written as a single breadth (not minmax()).
    bool single = true;
    bool operator==(const GridTrackSize&) const = default;
};

// One entry of a track list.
struct GridTrackEntry {
    enum class Kind : uint8_t { Names, Track, Repeat };
    enum class AutoRepeat : uint8_t { None, Fill, Fit };
    Kind kind = Kind::Track;
    std::vector<std::string> names;  // Names
    GridTrackSize size;              // Track
    int count = 1;                   // Repeat with a count
    AutoRepeat autoRepeat = AutoRepeat::None;
    std::vector<GridTrackEntry> inner;  // Repeat: names and tracks
    bool operator==(const GridTrackEntry&) const = default;
};

// grid-template-columns/rows (null: none) and grid-auto-columns/rows (null: auto).
struct GridTrackList {
    std::shared_ptr<const std::vector<GridTrackEntry>> entries;
    bool operator==(const GridTrackList& o) const {
        return entries == o.entries || (entries && o.entries && *entries == *o.entries);
    }
};

// A named area of grid-template-areas: lines counted from 0.
struct GridArea {
    std::string name;
    int rowStart = 0, rowEnd = 0, columnStart = 0, columnEnd = 0;
    bool operator==(const GridArea&) const = default;
};

struct GridTemplateAreasValue {
    std::vector<std::vector<std::string>> rows;  // each cell's name, "" for a null cell
    std::vector<GridArea> areas;
    size_t columns = 0;
    bool operator==(const GridTemplateAreasValue&) const = default;
};

struct GridTemplateAreas {
    std::shared_ptr<const GridTemplateAreasValue> value;  // null: none
    bool operator==(const GridTemplateAreas& o) const {
        return value == o.value || (value && o.value && *value == *o.value);
    }
};

// grid-row-start and the others: auto, a line (a number, a name, or the nth line of a name),
// or a span.
struct GridLine {
    bool span = false;
    int integer = 0;  // 0: none given
    std::string name;
    bool isAuto() const { return !span && integer == 0 && name.empty(); }
    bool operator==(const GridLine&) const = default;
};

struct GridAutoFlow {
    bool column = false, dense = false;
    bool operator==(const GridAutoFlow&) const = default;
};

// Every grid property's computed value, one member of ComputedStyle.
struct GridStyle {
    GridTrackList templateColumns, templateRows, autoColumns, autoRows;
    GridTemplateAreas templateAreas;
    GridAutoFlow autoFlow;
    GridLine rowStart, rowEnd, columnStart, columnEnd;
    Keyword justifyItems = Keyword::Normal, justifySelf = Keyword::Auto;
    bool operator==(const GridStyle&) const = default;
};

template <typename T>
concept IsGridValue = std::is_same_v<T, GridTrackList> || std::is_same_v<T, GridTemplateAreas> ||
    std::is_same_v<T, GridLine> || std::is_same_v<T, GridAutoFlow>;

// ---- Declared values (what ValueParser's grammar table calls; `values` is the declaration's
// component values without whitespace). Null when invalid.
StyleValuePtr parseGridTemplateTracks(const std::vector<const ComponentValue*>& values);
StyleValuePtr parseGridAutoTracks(const std::vector<const ComponentValue*>& values);
StyleValuePtr parseGridTemplateAreas(const std::vector<const ComponentValue*>& values);
StyleValuePtr parseGridAutoFlow(const std::vector<const ComponentValue*>& values);
StyleValuePtr parseGridLine(const std::vector<const ComponentValue*>& values);

// The grid shorthands and place-*: each longhand's value, or empty when invalid.
std::vector<std::pair<PropertyID, StyleValuePtr>> parseGridShorthand(
    PropertyID shorthand,
    const std::vector<const ComponentValue*>& values);
// A grid shorthand as el.style writes it from its longhands' declared values (in the table's
// order); "" when it cannot be said.
std::string serializeGridShorthand(PropertyID shorthand, const std::vector<StyleValuePtr>& values);
bool isGridShorthand(PropertyID id);

// ---- Computed values.
void computeGridValue(PropertyID id,
                      GridTrackList& field,
                      const StyleValue& v,
                      const CalcLengthBasis& basis);
void computeGridValue(PropertyID id,
                      GridTemplateAreas& field,
                      const StyleValue& v,
                      const CalcLengthBasis& basis);
void computeGridValue(PropertyID id, GridLine& field, const StyleValue& v, const CalcLengthBasis&);
void computeGridValue(PropertyID id,
                      GridAutoFlow& field,
                      const StyleValue& v,
                      const CalcLengthBasis&);

// As getComputedStyle writes them.
std::string serializeGridValue(PropertyID id, const GridTrackList& v);
std::string serializeGridValue(PropertyID id, const GridTemplateAreas& v);
std::string serializeGridValue(PropertyID id, const GridLine& v);
std::string serializeGridValue(PropertyID id, const GridAutoFlow& v);
// Used track sizes, as getComputedStyle writes grid-template-columns/rows of a grid container
// ("100px 50px").
std::string serializeUsedTracks(const std::vector<float>& sizes);

}  // namespace platform::web::style
