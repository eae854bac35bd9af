/*
 * Turns path text into absolute commands in one pass. The loop in parsePathData takes a command
 * letter, or repeats the last one when a number follows, pulls the operands through PathReader and
 * appends the result through one emit callback. PathReader holds the only position in the text,
 * and its number and flag reads also consume the separator after them. Arcs go through arcToCubics
 * with the same callback, so the command cap covers their curves too. The current point, the
 * subpath's start and the last control point carry over from one command to the next.
 */
#include "platform/web/style/PathData.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace platform::web::style {

namespace path_data_detail {

bool isPathSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A cursor over the text: numbers and flags with the separators between them.
class PathReader {
  public:
    explicit PathReader(std::string_view d) : d_(d) {}

    void skipSpace() {
        while (i_ < d_.size() && isPathSpace(d_[i_]))
            ++i_;
    }
    // Space, then at most one comma and space again.
    void skipSeparator() {
        skipSpace();
        // A second comma stays unread, so in "1,,2" the next number() finds no digit and fails.
        if (i_ < d_.size() && d_[i_] == ',') {
            ++i_;
            skipSpace();
        }
    }
    bool atEnd() {
        skipSpace();
        return i_ >= d_.size();
    }
    // The '\0' given at the end is no digit, sign, flag or letter, so callers can compare it
    // without a bounds test.
    char peek() const { return i_ < d_.size() ? d_[i_] : '\0'; }
    // Unchecked: call it only once peek() or atEnd() has shown that a character is left.
    char take() { return d_[i_++]; }
    // Whether a number starts here (after space).
    bool numberNext() {
        skipSpace();
        const char c = peek();
        // Only a hint: a lone "-" or "." passes here and is then refused by number().
        return isDigit(c) || c == '.' || c == '-' || c == '+';
    }

    // A number as SVG writes one: sign, digits, fraction, exponent.
    bool number(double& out) {
        skipSpace();
        const size_t start = i_;
        if (i_ < d_.size() && (d_[i_] == '+' || d_[i_] == '-')) ++i_;
        // Counted on both sides of the point, so ".5" and "5." are numbers while "." and "+" are
        // not.
        size_t digits = 0;
        while (i_ < d_.size() && isDigit(d_[i_])) {
            ++i_;
            ++digits;
        }
        if (i_ < d_.size() && d_[i_] == '.') {
            ++i_;
            while (i_ < d_.size() && isDigit(d_[i_])) {
                ++i_;
                ++digits;
            }
        }
        if (digits == 0) {
            i_ = start;
            return false;
        }
        if (i_ < d_.size() && (d_[i_] == 'e' || d_[i_] == 'E')) {
            // Looks ahead with a separate index: without a digit after it the 'e' is not part of
            // the number, and i_ stays in front of it.
            size_t e = i_ + 1;
            if (e < d_.size() && (d_[e] == '+' || d_[e] == '-')) ++e;
            if (e < d_.size() && isDigit(d_[e])) {
                while (e < d_.size() && isDigit(d_[e]))
                    ++e;
                i_ = e;
            }
        }
        // strtod needs a terminated string, which a view doesn't promise; the copy also limits it
        // to the characters scanned above.
        const std::string text(d_.substr(start, i_ - start));
        out = std::strtod(text.c_str(), nullptr);
        // An overflowing number such as 1e999 becomes infinite and counts as an error.
        if (!std::isfinite(out)) return false;
        skipSeparator();
        return true;
    }

    // An arc's flag: one character, 0 or 1, separators optional after it.
    bool flag(bool& out) {
        skipSpace();
        const char c = peek();
        if (c != '0' && c != '1') return false;
        // Exactly one character is consumed, so "1120" in an arc reads as flag 1, flag 1 and then
        // the number 20.
        ++i_;
        out = c == '1';
        skipSeparator();
        return true;
    }

  private:
    std::string_view d_;
    size_t i_ = 0;
};

// The cubic curves of an elliptical arc from (x1, y1) to (x2, y2) (SVG's endpoint
// parameterisation converted to a centre one, then a curve a quarter turn at most).
template <typename Emit>
void arcToCubics(double x1,
                 double y1,
                 double rx,
                 double ry,
                 double angleDeg,
                 bool large,
                 bool sweep,
                 double x2,
                 double y2,
                 Emit&& emit) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    if ((x1 == x2 && y1 == y2)) return;
    // Both radii are divisors below, so a zero one has to leave here.
    if (rx == 0 || ry == 0) {
        emit(PathCommand{PathCommand::Op::Line, {x2, y2, 0, 0, 0, 0}});
        return;
    }
    const double phi = std::fmod(angleDeg, 360.0) * M_PI / 180;
    const double c = std::cos(phi), s = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes: with the midpoint as origin the arc
    // starts at (xp, yp) and ends at (-xp, -yp).
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double xp = c * dx + s * dy, yp = -s * dx + c * dy;
    const double lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
    // Above 1 the radii are too short to reach both ends, and both grow by the same factor until
    // they just do. For a chord of 20 with radii of 5, lambda is 100 / 25 = 4 and the radii become
    // 10.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
    const double den = rx * rx * yp * yp + ry * ry * xp * xp;
    // After that scaling num should be zero, but rounding can leave it slightly negative, which
    // would make the root NaN.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses pass through both ends; the sign picks the centre that suits the two flags.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * yp / ry, cyp = -coef * ry * xp / rx;
    const double cx = c * cxp - s * cyp + (x1 + x2) / 2;
    const double cy = s * cxp + c * cyp + (y1 + y2) / 2;
    const double theta1 = std::atan2((yp - cyp) / ry, (xp - cxp) / rx);
    double dtheta = std::atan2((-yp - cyp) / ry, (-xp - cxp) / rx) - theta1;
    // The difference of two atan2 results may run the wrong way round; one full turn gives it the
    // direction sweep asks for.
    if (sweep && dtheta < 0) dtheta += 2 * M_PI;
    if (!sweep && dtheta > 0) dtheta -= 2 * M_PI;
    if (!std::isfinite(cx + cy + theta1 + dtheta)) return;
    // The small subtraction keeps a rounding error from adding a curve, so a half turn gives two
    // and not three. At least one keeps the division below defined.
    const int n = std::max(1, int(std::ceil(std::abs(dtheta) / (M_PI / 2) - 1e-9)));
    // k is the control points' distance along the tangent on a unit circle, about 0.5523 for a
    // quarter turn; it takes the sign of step, so both directions work.
    const double step = dtheta / n, k = 4.0 / 3 * std::tan(step / 4);
    auto map = [&](double ux, double uy, double& ox, double& oy) {
        ox = cx + rx * c * ux - ry * s * uy;
        oy = cy + rx * s * ux + ry * c * uy;
    };
    double a = theta1;
    for (int i = 0; i < n; ++i) {
        const double b = a + step;
        PathCommand cubic{PathCommand::Op::Cubic, {}};
        auto& p = cubic.points;
        map(std::cos(a) - k * std::sin(a), std::sin(a) + k * std::cos(a), p[0], p[1]);
        map(std::cos(b) + k * std::sin(b), std::sin(b) - k * std::cos(b), p[2], p[3]);
        // The last curve ends on the given point itself, not a computed one, so no rounding gap
        // opens before the next command.
        if (i + 1 == n) {
            p[4] = x2;
            p[5] = y2;
        } else {
            map(std::cos(b), std::sin(b), p[4], p[5]);
        }
        emit(cubic);
        a = b;
    }
}

}  // namespace path_data_detail

PathData parsePathData(std::string_view d) {
    using namespace path_data_detail;
    using Op = PathCommand::Op;
    PathData out;
    PathReader r(d);
    double x = 0, y = 0;            // the current point
    double startX = 0, startY = 0;  // the subpath's start
    double ctrlX = 0, ctrlY = 0;    // the last curve's second control point (for S and T)
    char previous = '\0';           // the last command letter, upper case
    char command = '\0';
    bool full = false;
    auto emit = [&](const PathCommand& c) {
        // full is set by the first command that doesn't fit, not by the one that fills the last
        // place.
        if (out.commands.size() >= kMaxPathCommands) {
            full = true;
            return;
        }
        out.commands.push_back(c);
    };
    while (!full && !r.atEnd()) {
        const char next = r.peek();
        const bool letter = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
        if (letter) {
            command = r.take();
            r.skipSpace();
        } else if (!command || command == 'Z' || command == 'z' || !r.numberNext()) {
            out.complete = false;  // numbers with no command to repeat
            break;
        }
        // The first command must be a moveto.
        if (out.commands.empty() && command != 'M' && command != 'm') {
            out.complete = false;
            break;
        }
        const bool rel = command >= 'a' && command <= 'z';
        const char upper = char(rel ? command - 'a' + 'A' : command);
        // The base is fixed before any case moves x and y, so all pairs of a relative curve count
        // from the point where the command began.
        const double ox = rel ? x : 0, oy = rel ? y : 0;
        double n[7];
        // Stops at the first operand that fails and leaves the rest of n unset, so n may be used
        // only when this returns true.
        auto numbers = [&](int count) {
            for (int i = 0; i < count; ++i) {
                if (!r.number(n[i])) return false;
            }
            return true;
        };
        bool ok = true;
        switch (upper) {
            case 'M':
                if (!(ok = numbers(2))) break;
                x = startX = ox + n[0];
                y = startY = oy + n[1];
                emit({Op::Move, {x, y, 0, 0, 0, 0}});
                // Pairs after a moveto are linetos.
                command = rel ? 'l' : 'L';
                break;
            case 'L':
                if (!(ok = numbers(2))) break;
                x = ox + n[0];
                y = oy + n[1];
                emit({Op::Line, {x, y, 0, 0, 0, 0}});
                break;
            case 'H':
                if (!(ok = numbers(1))) break;
                x = ox + n[0];
                emit({Op::Line, {x, y, 0, 0, 0, 0}});
                break;
            case 'V':
                if (!(ok = numbers(1))) break;
                y = oy + n[0];
                emit({Op::Line, {x, y, 0, 0, 0, 0}});
                break;
            case 'C':
            case 'S': {
                double c1x, c1y;
                if (upper == 'C') {
                    if (!(ok = numbers(6))) break;
                    c1x = ox + n[0];
                    c1y = oy + n[1];
                    // Moves the last two points to the front, where S has its operands, so both
                    // forms share the code below.
                    n[0] = n[2], n[1] = n[3], n[2] = n[4], n[3] = n[5];
                } else {
                    if (!(ok = numbers(4))) break;
                    // The control point is mirrored only after another cubic: with the last one at
                    // (20, 10) and the current point at (20, 20) it becomes (20, 30). After other
                    // commands it is the current point.
                    const bool smooth = previous == 'C' || previous == 'S';
                    c1x = smooth ? 2 * x - ctrlX : x;
                    c1y = smooth ? 2 * y - ctrlY : y;
                }
                ctrlX = ox + n[0];
                ctrlY = oy + n[1];
                x = ox + n[2];
                y = oy + n[3];
                emit({Op::Cubic, {c1x, c1y, ctrlX, ctrlY, x, y}});
                break;
            }
            case 'Q':
            case 'T': {
                double qx, qy;
                if (upper == 'Q') {
                    if (!(ok = numbers(4))) break;
                    qx = ox + n[0];
                    qy = oy + n[1];
                    n[0] = n[2], n[1] = n[3];
                } else {
                    if (!(ok = numbers(2))) break;
                    const bool smooth = previous == 'Q' || previous == 'T';
                    qx = smooth ? 2 * x - ctrlX : x;
                    qy = smooth ? 2 * y - ctrlY : y;
                }
                const double ex = ox + n[0], ey = oy + n[1];
                // Uses the old x and y, so they are updated only afterwards. For "M0 0 Q30 0 30
                // 30" the control points are (20, 0) and (30, 10).
                emit({Op::Cubic,
                      {x + 2 * (qx - x) / 3, y + 2 * (qy - y) / 3, ex + 2 * (qx - ex) / 3,
                       ey + 2 * (qy - ey) / 3, ex, ey}});
                // Keeps the quadratic's own control point, not a raised one, since a following T
                // mirrors this.
                ctrlX = qx;
                ctrlY = qy;
                x = ex;
                y = ey;
                break;
            }
            case 'A': {
                bool large = false, sweep = false;
                // The && chain reads the operands in text order and stops at the first bad one.
                if (!(ok = numbers(3) && r.flag(large) && r.flag(sweep) && r.number(n[3]) &&
                           r.number(n[4])))
                    break;
                const double ex = ox + n[3], ey = oy + n[4];
                arcToCubics(x, y, n[0], n[1], n[2], large, sweep, ex, ey, emit);
                // The current point moves to the arc's end even if no curve was emitted.
                x = ex;
                y = ey;
                break;
            }
            case 'Z':
                emit({Op::Close, {}});
                // A relative command after a close counts from the subpath's start.
                x = startX;
                y = startY;
                break;
            default:
                ok = false;
                break;
        }
        // Each case reads its operands before it emits, so a failed command leaves nothing behind
        // in the output.
        if (!ok) {
            out.complete = false;
            break;
        }
        previous = upper;
    }
    return out;
}

}  // namespace platform::web::style
