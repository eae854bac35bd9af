#include "platform/web/style/PathData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace platform::web::style {
namespace {

// The commands' ops and end points, written "M0,0 L10,0 C... Z" (control points left out).
std::string pathEnds(const PathData& path) {
    using Op = PathCommand::Op;
    std::string out;
    for (const PathCommand& c : path.commands) {
        if (!out.empty()) out += ' ';
        const char* letter = c.op == Op::Move    ? "M"
                             : c.op == Op::Line  ? "L"
                             : c.op == Op::Cubic ? "C"
                                                 : "Z";
        out += letter;
        if (c.op == Op::Close) continue;
        const size_t at = c.op == Op::Cubic ? 4 : 0;
        char point[64];
        std::snprintf(point, sizeof point, "%g,%g", c.points[at], c.points[at + 1]);
        out += point;
    }
    return out;
}

// Every command, absolute and relative, ends where SVG says; separators and numbers in their
// compact forms are read; an error keeps what came before it.
TEST(PathData, CommandsEndWhereSVGSays) {
    struct Case {
        const char* d;
        const char* ends;
        bool complete;
    };
    const Case cases[] = {
        {"M 10 20 L 30 40 Z", "M10,20 L30,40 Z", true},
        {"m10,20 l20 20 h5 v-5 H0 V0 z", "M10,20 L30,40 L35,40 L35,35 L0,35 L0,0 Z", true},
        // Pairs after a moveto are linetos, relative after a relative one.
        {"M0 0 10 0 10 10m5 5 1 1", "M0,0 L10,0 L10,10 M15,15 L16,16", true},
        {"M0,0C10,0 20,10 20,20S30,40 40,40", "M0,0 C20,20 C40,40", true},
        {"M0 0q10 0 10 10t10 10", "M0,0 C10,10 C20,20", true},
        {"M.5-.5L1e1 2E-1", "M0.5,-0.5 L10,0.2", true},
        // Arc flags need no separators; a half turn is two curves; zero radii draw a line.
        {"M0 0a10 10 0 1120 0", "M0,0 C10,-10 C20,0", true},
        {"M0 0A0 10 0 0 1 20 0", "M0,0 L20,0", true},
        {"M0 0 L10", "M0,0", false},
        {"L10 10", "", false},
        {"M0 0 Z 5 5", "M0,0 Z", false},
        {"M0 0 X 5 5", "M0,0", false},
    };
    for (const Case& c : cases) {
        const PathData path = parsePathData(c.d);
        EXPECT_EQ(pathEnds(path), c.ends) << c.d;
        EXPECT_EQ(path.complete, c.complete) << c.d;
    }
    // A quadratic curve's control point is raised to cubic: two thirds of the way to it.
    const PathData q = parsePathData("M0 0 Q30 0 30 30");
    ASSERT_EQ(q.commands.size(), 2u);
    EXPECT_DOUBLE_EQ(q.commands[1].points[0], 20);
    EXPECT_DOUBLE_EQ(q.commands[1].points[3], 10);
}

// A path of a million commands keeps the first kMaxPathCommands and stops reading there.
TEST(PathData, AMillionCommandsAreCut) {
    std::string d = "M0 0";
    d.reserve(8 * 1000000);
    for (int i = 0; i < 1000000; ++i)
        d += i % 2 ? "h1" : "v1";
    const PathData path = parsePathData(d);
    EXPECT_EQ(path.commands.size(), kMaxPathCommands);
    EXPECT_TRUE(path.complete);
}

}  // namespace
}  // namespace platform::web::style
