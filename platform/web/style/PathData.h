#pragma once
// SVG path data (the `d` grammar: moveto, lineto, horizontal and vertical lineto, cubic and
// quadratic curves with their smooth forms, elliptical arcs, closepath; relative forms too), as
// clip-path's path() gives it, read into absolute commands: moves, lines, cubic curves
// (quadratic ones raised to cubic, arcs as cubic curves of a quarter turn at most) and closes.
//
// Read up to the first error, as SVG draws what came before one; `complete` says whether there
// was none. Bounded: at most kMaxPathCommands commands are kept (a longer path is cut there, and
// reading stops), so a path of a million commands costs no more than one of that many. Plain
// values; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::web::style {

inline constexpr size_t kMaxPathCommands = size_t{1} << 16;

struct PathCommand {
    enum class Op : uint8_t { Move, Line, Cubic, Close };
    Op op = Op::Move;
    // Move and Line: the point (x, y) first; Cubic: two control points, then the end point.
    std::array<double, 6> points{};
};

struct PathData {
    std::vector<PathCommand> commands;
    bool complete = true;  // no error in the text (a cut at kMaxPathCommands is not one)
};

PathData parsePathData(std::string_view d);

}  // namespace platform::web::style
