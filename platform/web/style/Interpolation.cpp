/*
 * Computes the in-between values of CSS transitions and animations: for one property, two computed
 * styles and a progress, it writes the mixed value into a third style. interpolate() copies an end
 * at progress 0 or 1 and otherwise calls blendProperty(), whose macro table names the field and
 * whose blend() overload is chosen by the field's type. An empty or false result from a helper
 * passes up through its callers and means that the pair has no in-between, upon which
 * interpolate() switches from one end to the other halfway. TimingFunction stands apart and turns
 * a fraction of time into an eased one. That can fall outside 0 to 1, so the blends extrapolate
 * and clamp where a value has a limit.
 */
#include "platform/web/style/Interpolation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace platform::web::style {

namespace interpolation_detail {

using BlendValueType = StyleValue::Type;

// The fallback serves for a null pointer and for a value that is neither a number nor a calc(), so
// each caller passes what a missing argument should count as.
double numberOf(const StyleValuePtr& v, double fallback) {
    if (!v) return fallback;
    if (v->type == BlendValueType::Numeric) return v->number;
    if (v->type == BlendValueType::Calc && v->calc) return evaluateCalc(*v->calc, 0);
    return fallback;
}

// The parameter t of a cubic Bezier from (0, 0) to (1, 1) whose x is `x`: Newton's method from
// a linear guess, then bisection where it does not converge.
double solveBezierT(double x1, double x2, double x) {
    // With the ends fixed at 0 and 1 the Bezier reduces to one cubic in t. For x1 = 0.42 and x2 =
    // 0.58 it is 0.52t^3 - 0.78t^2 + 1.26t, which gives 1 at t = 1.
    auto bx = [&](double t) {
        return ((1 - 3 * x2 + 3 * x1) * t + (3 * x2 - 6 * x1)) * t * t + 3 * x1 * t;
    };
    // The derivative of bx, which Newton's method divides by.
    auto dbx = [&](double t) {
        return 3 * (1 - 3 * x2 + 3 * x1) * t * t + 2 * (3 * x2 - 6 * x1) * t + 3 * x1;
    };
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bx(t) - x;
        if (std::abs(err) < 1e-9) return t;
        const double d = dbx(t);
        // Dividing by a slope near zero would throw t far away. With x1 = 0, for one, the curve is
        // flat at t = 0.
        if (std::abs(d) < 1e-9) break;
        t -= err / d;
    }
    // Bisection needs bx to rise with t over 0 to 1, which holds while x1 and x2 both lie in that
    // range; fromValue() clamps them for this reason. The guess restarts at x because Newton's
    // last t may lie outside the bracket.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 60 && hi - lo > 1e-12; ++i) {
        if (bx(t) < x) {
            lo = t;
        } else {
            hi = t;
        }
        t = (lo + hi) / 2;
    }
    return t;
}

float mixFloat(float a, float b, double p) {
    return float(a + (double(b) - a) * p);
}

// ---- Lengths: px and percentages sum as calc(); keywords and min()/max() do not
// interpolate.

std::optional<Length> blendLength(const Length& a, const Length& b, double p, bool nonNegative) {
    // Equal ends return before the type tests, so a keyword or a min() paired with its equal still
    // succeeds and stays as it is.
    if (a == b) return a;
    if (a.type == Length::Type::Keyword || b.type == Length::Type::Keyword || a.calc || b.calc)
        return std::nullopt;
    // Each length is split into a px part and a percentage part, the one it lacks being 0. From
    // 10px to 50% at 0.5 the parts are 5 and 25, giving calc(5px + 25%).
    auto px = [](const Length& l) { return l.type == Length::Type::Percent ? 0.0f : l.value; };
    auto pct = [](const Length& l) {
        return l.type == Length::Type::Percent ? l.value
               : l.type == Length::Type::Calc  ? l.percent
                                               : 0.0f;
    };
    float x = mixFloat(px(a), px(b), p), y = mixFloat(pct(a), pct(b), p);
    // An overshooting p can carry the px part past the largest length the engine keeps, even when
    // both ends are within it.
    x = std::clamp(x, -kMaxLengthPx, kMaxLengthPx);
    // A sum's parts may go below zero on their way (calc(80% - 20px)): only the whole is
    // kept from it, where it is used.
    if (a.type == Length::Type::Fixed && b.type == Length::Type::Fixed)
        return Length::px(nonNegative ? std::max(x, 0.0f) : x);
    // Two percentages stay a plain percentage, as two px lengths stay px: 20% to 60% at 0.25 is
    // 30%, not a sum with an empty px part.
    if (a.type == Length::Type::Percent && b.type == Length::Type::Percent)
        return Length::percentage(nonNegative ? std::max(y, 0.0f) : y);
    Length out;
    out.type = Length::Type::Calc;
    out.value = x;
    out.percent = y;
    return out;
}

// ---- Colours: premultiplied sRGB, currentColor resolved against each style's colour.

Color blendColor(const Color& a, const Color& b, double p) {
    // Alpha is mixed first because each channel is weighted by its own alpha and then divided by
    // the mixed one. From transparent black to opaque red at 0.5, alpha is 0.5 and red is (255 *
    // 0.5) / 0.5 = 255, so the colour fades in without passing through dark red.
    const double alpha = std::clamp(a.a + (b.a - a.a) * p, 0.0, 1.0);
    // Besides giving the right colour, this keeps the division below from meeting a zero alpha.
    if (alpha <= 0) return Color::transparent();
    auto channel = [&](uint8_t ca, uint8_t cb) {
        const double v = (ca * a.a + (cb * b.a - ca * a.a) * p) / alpha;
        // An overshooting p can leave 0 to 255, and narrowing such a number to uint8_t would wrap
        // it round to an unrelated shade.
        return uint8_t(std::clamp(std::lround(v), 0L, 255L));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), alpha};
}

// Each end must be resolved against its own style, since the text colour may itself differ between
// the two.
Color used(const ColorValue& c, const ComputedStyle& style) {
    return c.isCurrentColor ? style.inherited.color : c.rgba;
}

// ---- Shadows: lists of one length, the shorter padded with transparent shadows of no size;
// an inset shadow does not interpolate with an outer one.

std::optional<ShadowList> blendShadows(const ShadowList& a,
                                       const ShadowList& b,
                                       const ComputedStyle& from,
                                       const ComputedStyle& to,
                                       double p) {
    const size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
    // A null list and an empty one both count as none. Two of them blend successfully, to a null
    // list.
    if (na + nb == 0) return ShadowList();
    std::vector<Shadow> out;
    for (size_t i = 0; i < std::max(na, nb); ++i) {
        Shadow sa, sb;
        // The colour is marked as not being currentColor, so that used() returns the transparent
        // colour itself and not the style's text colour.
        sa.color = sb.color = ColorValue{Color::transparent(), false};
        if (i < na) sa = (*a)[i];
        if (i < nb) sb = (*b)[i];
        // A padded shadow takes the inset flag of its partner, so the mismatch test below can fail
        // only for two shadows that are really in the lists.
        if (i >= na) sa.inset = sb.inset;
        if (i >= nb) sb.inset = sa.inset;
        if (sa.inset != sb.inset) return std::nullopt;
        Shadow s;
        s.inset = sa.inset;
        s.color = ColorValue{blendColor(used(sa.color, from), used(sb.color, to), p), false};
        s.x = mixFloat(sa.x, sb.x, p);
        s.y = mixFloat(sa.y, sb.y, p);
        // Blur is held at zero under overshoot. Offsets and spread are left alone, as they may be
        // negative.
        s.blur = std::max(0.0f, mixFloat(sa.blur, sb.blur, p));
        s.spread = mixFloat(sa.spread, sb.spread, p);
        out.push_back(s);
    }
    return std::make_shared<const std::vector<Shadow>>(std::move(out));
}

// ---- Transforms (CSS Transforms 1 section 9, 2 section 15).

using Matrix = std::array<double, 16>;
// Matrices are stored column by column: m[0] and m[1] are where the x axis goes, m[4] and m[5]
// where the y axis goes, and m[12] and m[13] the translation.
constexpr Matrix kIdentityMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The meaning of the four arguments depends on the kind: three factors for a scale, an axis and
// then degrees for a rotation, two angles in degrees for a skew, a distance for a perspective.
// Blending works on these arguments and calls this afterwards to get the matching matrix.
Matrix matrixOf(TransformOperation::Kind kind, const std::array<double, 4>& a) {
    Matrix m = kIdentityMatrix;
    constexpr double kRad = M_PI / 180;
    switch (kind) {
        case TransformOperation::Kind::Scale:
            m[0] = a[0], m[5] = a[1], m[10] = a[2];
            break;
        case TransformOperation::Kind::Rotate: {
            double x = a[0], y = a[1], z = a[2];
            const double len = std::sqrt(x * x + y * y + z * z);
            // An axis of no length gives no direction to turn about, so the matrix stays the
            // identity and the division below is avoided.
            if (len <= 0) break;
            x /= len, y /= len, z /= len;
            // The usual axis-angle formula, on the axis just made one unit long. For 90 degrees
            // about z, c is 0 and s is 1, so m[1] = 1 and m[4] = -1: the x axis turns onto the y
            // axis.
            const double c = std::cos(a[3] * kRad), s = std::sin(a[3] * kRad), t = 1 - c;
            m = {t * x * x + c,
                 t * x * y + s * z,
                 t * x * z - s * y,
                 0,
                 t * x * y - s * z,
                 t * y * y + c,
                 t * y * z + s * x,
                 0,
                 t * x * z + s * y,
                 t * y * z - s * x,
                 t * z * z + c,
                 0,
                 0,
                 0,
                 0,
                 1};
            break;
        }
        case TransformOperation::Kind::Skew:
            m[4] = std::tan(a[0] * kRad);
            m[1] = std::tan(a[1] * kRad);
            break;
        case TransformOperation::Kind::Perspective:
            // A distance of zero or less leaves the identity, as it cannot be divided by in a
            // meaningful way.
            if (a[0] > 0) m[11] = -1 / a[0];
            break;
        case TransformOperation::Kind::Matrix:
            break;
    }
    // One infinite or NaN entry would spread through every later product with this matrix, so such
    // entries become 0.
    for (double& v : m) {
        if (!std::isfinite(v)) v = 0;
    }
    return m;
}

// The function `op` stands for at no effect (a none end of a transition).
TransformOperation identityLike(const TransformOperation& op) {
    // The kind, and for a rotation the axis, are copied from the real operation because
    // blendOperation() refuses pairs that differ in them. From none to a rotation by 90 degrees
    // thus runs from 0 degrees about the same axis.
    TransformOperation out;
    out.isTranslate = op.isTranslate;
    out.kind = op.kind;
    if (op.kind == TransformOperation::Kind::Scale) out.args = {1, 1, 1, 0};
    if (op.kind == TransformOperation::Kind::Rotate)
        out.args = {op.args[0], op.args[1], op.args[2], 0};
    if (op.kind == TransformOperation::Kind::Perspective) {
        // No finite distance means "no perspective", so there is no argument to start from. The
        // changed kind makes blendOperation() refuse the pair unless both matrices are the
        // identity.
        out.kind = TransformOperation::Kind::Matrix;  // perspective(none)
    }
    return out;
}

std::optional<TransformOperation> blendOperation(const TransformOperation& a,
                                                 const TransformOperation& b,
                                                 double p) {
    // An empty result means that these two operations cannot be mixed argument by argument;
    // blendTransforms() then tries the matrices of the whole lists.
    TransformOperation out;
    if (a.isTranslate || b.isTranslate) {
        if (!(a.isTranslate && b.isTranslate)) return std::nullopt;
        auto x = blendLength(a.x, b.x, p, false), y = blendLength(a.y, b.y, p, false);
        if (!x || !y) return std::nullopt;
        out.isTranslate = true;
        out.x = *x, out.y = *y, out.z = mixFloat(a.z, b.z, p);
        return out;
    }
    // Different kinds, or two raw matrices, have no arguments in common to mix. They pass here
    // only when neither has an effect, and then either one will do.
    if (a.kind != b.kind || a.kind == TransformOperation::Kind::Matrix) {
        if (a.matrix == kIdentityMatrix && b.matrix == kIdentityMatrix) return a;
        return std::nullopt;
    }
    // Angles can be mixed directly only about one axis. The axes are compared component by
    // component as they are stored.
    if (a.kind == TransformOperation::Kind::Rotate &&
        (a.args[0] != b.args[0] || a.args[1] != b.args[1] || a.args[2] != b.args[2]))
        return std::nullopt;
    out.kind = a.kind;
    // For a rotation only the angle, the fourth argument, moves. Mixing it as a number keeps whole
    // turns: 0 to 360 degrees at 0.25 is 90, while the matrices of both ends would be equal and
    // show no motion.
    const size_t from = a.kind == TransformOperation::Kind::Rotate ? 3 : 0;
    out.args = a.args;
    for (size_t i = from; i < 4; ++i)
        out.args[i] = a.args[i] + (b.args[i] - a.args[i]) * p;
    // The matrix is rebuilt from the mixed arguments, so that the two descriptions held by the
    // operation agree.
    out.matrix = matrixOf(out.kind, out.args);
    return out;
}

// A 2-D matrix as a rotation by `angle` of an upper-triangular part (sx, 0; shear, sy) and a
// translation: what the matrix fallback interpolates, so that a rotation turns rather than
// shrinks through its middle.
struct Decomposed {
    // The defaults describe the identity. The angle is in radians, unlike the degrees in an
    // operation's arguments.
    double tx = 0, ty = 0, angle = 0, sx = 1, shear = 0, sy = 1;
};

// Tests the ten entries that a flat transform leaves at their identity values. The other six are
// exactly those that decompose() reads, so nothing is lost by going through it.
bool is2D(const Matrix& m) {
    return m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 &&
           m[10] == 1 && m[11] == 0 && m[14] == 0 && m[15] == 1;
}

Decomposed decompose(const Matrix& m) {
    Decomposed d;
    const double a = m[0], b = m[1], c = m[4], e = m[5];
    d.tx = m[12], d.ty = m[13];
    // The angle is the direction in which the x axis ends up, and sx its length, which is never
    // negative. A mirror image therefore shows up in sy: scaleX(-1) reads as a half turn with sx =
    // 1 and sy = -1.
    d.angle = std::atan2(b, a);
    d.sx = std::hypot(a, b);
    const double cs = std::cos(d.angle), sn = std::sin(d.angle);
    // Turns the second column back by the angle, which leaves its shear and its vertical scale.
    d.shear = c * cs + e * sn;
    d.sy = -c * sn + e * cs;
    return d;
}

// The inverse of decompose(): the rotation is applied to the columns (sx, 0) and (shear, sy), and
// the translation is put back unchanged.
Matrix recompose(const Decomposed& d) {
    const double cs = std::cos(d.angle), sn = std::sin(d.angle);
    Matrix m = kIdentityMatrix;
    m[0] = cs * d.sx, m[1] = sn * d.sx;
    m[4] = cs * d.shear - sn * d.sy, m[5] = sn * d.shear + cs * d.sy;
    m[12] = d.tx, m[13] = d.ty;
    return m;
}

std::optional<TransformList> blendTransforms(const TransformList& a,
                                             const TransformList& b,
                                             double p) {
    if (!a && !b) return TransformList();
    std::vector<TransformOperation> la, lb;
    if (a) la = *a;
    if (b) lb = *b;
    // An empty side is filled with operations of no effect that match the other side's, so none to
    // a list goes pair by pair. If both are empty they stay so and the result is an empty list.
    if (la.empty()) {
        for (const auto& op : lb)
            la.push_back(identityLike(op));
    }
    if (lb.empty()) {
        for (const auto& op : la)
            lb.push_back(identityLike(op));
    }
    if (la.size() == lb.size()) {
        std::vector<TransformOperation> out;
        for (size_t i = 0; i < la.size(); ++i) {
            auto op = blendOperation(la[i], lb[i], p);
            // One refused pair leaves out shorter than the inputs, and the size test below then
            // sends the whole lists, not just that pair, to the matrix path.
            if (!op) break;
            out.push_back(*op);
        }
        if (out.size() == la.size())
            return std::make_shared<const std::vector<TransformOperation>>(std::move(out));
    }
    // Unlike lists: through their matrices, where no translation is a percentage of the box.
    auto hasPercent = [](const std::vector<TransformOperation>& l) {
        for (const auto& op : l) {
            if (op.isTranslate && (op.x.hasPercent() || op.y.hasPercent())) return true;
        }
        return false;
    };
    // A percentage has no matrix until the box's size is known. Lists that match pair by pair have
    // already returned with their percentages kept, so only unlike lists are turned away here.
    if (hasPercent(la) || hasPercent(lb)) return std::nullopt;
    const Matrix ma = transformMatrix(la, 0, 0), mb = transformMatrix(lb, 0, 0);
    // Decomposed has no place for depth or perspective, so a matrix with either would lose them.
    if (!is2D(ma) || !is2D(mb)) return std::nullopt;
    Decomposed da = decompose(ma), db = decompose(mb), d;
    // Takes the shorter way round. From 170 to -170 degrees the gap is 340, so the first angle
    // becomes -190 and the halfway point is -180, a turn of 20 degrees in all and not one back
    // through 0.
    if (std::abs(da.angle - db.angle) > M_PI) {
        if (da.angle > db.angle) {
            da.angle -= 2 * M_PI;
        } else {
            db.angle -= 2 * M_PI;
        }
    }
    auto mix = [p](double x, double y) { return x + (y - x) * p; };
    d.tx = mix(da.tx, db.tx), d.ty = mix(da.ty, db.ty), d.angle = mix(da.angle, db.angle);
    d.sx = mix(da.sx, db.sx), d.shear = mix(da.shear, db.shear), d.sy = mix(da.sy, db.sy);
    // However many operations went in, the mixed matrix comes out as a single one.
    TransformOperation op;
    op.matrix = recompose(d);
    return std::make_shared<const std::vector<TransformOperation>>(
        std::vector<TransformOperation>{op});
}

// ---- One property's value, by its type.

struct Blend {
    // What the blend() overloads share for one property. The styles are held by reference, for
    // resolving colours, so a Blend must not outlive them.
    double p;
    const ComputedStyle& from;
    const ComputedStyle& to;
    bool nonNegative = false;
};

// Each overload returns false when its pair has no in-between. Those that can fail write to out
// only after every part has succeeded, or leave it to blendProperty() to drop a half-written
// value.
bool blend(const float& a, const float& b, const Blend& k, float& out) {
    out = mixFloat(a, b, k.p);
    if (k.nonNegative) out = std::max(out, 0.0f);
    return true;
}

bool blend(const int& a, const int& b, const Blend& k, int& out) {
    // Rounds to the nearest whole number, halves away from zero: 1 to 4 at 0.5 is 2.5 and becomes
    // 3.
    out = int(std::lround(a + (double(b) - a) * k.p));
    return true;
}

bool blend(const Length& a, const Length& b, const Blend& k, Length& out) {
    auto l = blendLength(a, b, k.p, k.nonNegative);
    if (!l) return false;
    out = *l;
    return true;
}

bool blend(const BackgroundSize& a, const BackgroundSize& b, const Blend& k, BackgroundSize& out) {
    // cover, contain and auto do not interpolate (with anything but themselves).
    auto w = blendLength(a.width, b.width, k.p, true);
    // Both axes must succeed; a size whose width alone can be mixed counts as a pair that does not
    // interpolate.
    auto h = blendLength(a.height, b.height, k.p, true);
    if (!w || !h) return false;
    out.width = *w;
    out.height = *h;
    return true;
}

bool blend(const Color& a, const Color& b, const Blend& k, Color& out) {
    out = blendColor(a, b, k.p);
    return true;
}

bool blend(const ColorValue& a, const ColorValue& b, const Blend& k, ColorValue& out) {
    // Kept as currentColor when both ends are, so the result still follows the text colour of the
    // style it ends up in. Otherwise each end is resolved to a fixed colour first.
    if (a.isCurrentColor && b.isCurrentColor) {
        out = a;
        return true;
    }
    out = ColorValue{blendColor(used(a, k.from), used(b, k.to), k.p), false};
    return true;
}

// Radii are held at zero whatever k.nonNegative says, and both axes must blend for the corner to
// do so.
bool blend(const Radius& a, const Radius& b, const Blend& k, Radius& out) {
    auto h = blendLength(a.horizontal, b.horizontal, k.p, true);
    auto v = blendLength(a.vertical, b.vertical, k.p, true);
    if (!h || !v) return false;
    out = {*h, *v};
    return true;
}

bool blend(const Position& a, const Position& b, const Blend& k, Position& out) {
    auto x = blendLength(a.x, b.x, k.p, false), y = blendLength(a.y, b.y, k.p, false);
    if (!x || !y) return false;
    out.x = *x, out.y = *y, out.z = mixFloat(a.z, b.z, k.p);
    return true;
}

bool blend(const ShadowList& a, const ShadowList& b, const Blend& k, ShadowList& out) {
    auto s = blendShadows(a, b, k.from, k.to, k.p);
    if (!s) return false;
    out = *s;
    return true;
}

bool blend(const TransformList& a, const TransformList& b, const Blend& k, TransformList& out) {
    auto t = blendTransforms(a, b, k.p);
    if (!t) return false;
    out = *t;
    return true;
}

bool blend(const ZIndex& a, const ZIndex& b, const Blend& k, ZIndex& out) {
    // There is no number between auto and an integer, so even two autos return false and
    // interpolate() copies one of them.
    if (a.isAuto || b.isAuto) return false;
    out.isAuto = false;
    return blend(a.value, b.value, k, out.value);
}

bool blend(const LineHeight& a, const LineHeight& b, const Blend& k, LineHeight& out) {
    // A plain factor and a length cannot be mixed without a font size, so the types must match.
    // Two normal values also return false and are then copied from an end.
    if (a.type != b.type || a.type == LineHeight::Type::Normal) return false;
    out.type = a.type;
    out.value = std::max(0.0f, mixFloat(a.value, b.value, k.p));
    return true;
}

bool blend(const TranslateValue& a, const TranslateValue& b, const Blend& k, TranslateValue& out) {
    if (a.none && b.none) {
        out = a;
        return true;
    }
    // If just one end is none, its stored x, y and z are still used, so a none value has to hold
    // zeros for the motion to start from no offset.
    auto x = blendLength(a.x, b.x, k.p, false), y = blendLength(a.y, b.y, k.p, false);
    if (!x || !y) return false;
    out.none = false;
    out.x = *x, out.y = *y, out.z = mixFloat(a.z, b.z, k.p);
    return true;
}

bool blend(const ScaleValue& a, const ScaleValue& b, const Blend& k, ScaleValue& out) {
    if (a.none && b.none) {
        out = a;
        return true;
    }
    // As with translate, a none end takes part with its stored factors, which must be 1 for it to
    // mean no scaling.
    out.none = false;
    out.x = mixFloat(a.x, b.x, k.p), out.y = mixFloat(a.y, b.y, k.p),
    out.z = mixFloat(a.z, b.z, k.p);
    return true;
}

bool blend(const RotateValue& a, const RotateValue& b, const Blend& k, RotateValue& out) {
    if (a.none && b.none) {
        out = a;
        return true;
    }
    RotateValue ra = a, rb = b;
    // A none end borrows the other end's axis with an angle of 0, so none to 90 degrees about y at
    // 0.5 is 45 degrees about y. Without this the axis test below could reject the pair.
    if (ra.none) ra.x = rb.x, ra.y = rb.y, ra.z = rb.z, ra.angle = 0;
    if (rb.none) rb.x = ra.x, rb.y = ra.y, rb.z = ra.z, rb.angle = 0;
    if (ra.x != rb.x || ra.y != rb.y || ra.z != rb.z) return false;
    out = ra;
    out.none = false;
    out.angle = mixFloat(ra.angle, rb.angle, k.p);
    return true;
}

template <typename T, T (*Initial)()>
bool blend(const LayerList<T, Initial>& a,
           const LayerList<T, Initial>& b,
           const Blend& k,
           LayerList<T, Initial>& out) {
    // Layers are mixed index by index and need equal counts. The items are collected aside, so a
    // failure in a later layer leaves out untouched.
    if (a.size() != b.size()) return false;
    std::vector<T> items;
    for (size_t i = 0; i < a.size(); ++i) {
        T item;
        if (!blend(a[i], b[i], k, item)) return false;
        items.push_back(item);
    }
    out = LayerList<T, Initial>(std::move(items));
    return true;
}

// ---- Filters: lists of the same functions, one by one; where one list is shorter (or none),
// each function it lacks as the value that changes nothing (for drop-shadow(), a transparent
// shadow of no size). url() does not interpolate.

bool isDropShadow(const StyleValue& f) {
    // Reads the first item without checking that it exists; filterFunctionBlends() makes sure of
    // that before calling.
    if (f.text != "drop-shadow") return false;
    // Computed: its colour (currentColor resolved), then x, y and blur in px.
    const StyleValue& shadow = *f.items[0];
    if (shadow.type != StyleValue::Type::List || shadow.items.size() != 4 ||
        shadow.items[0]->type != StyleValue::Type::Color)
        return false;
    for (size_t i = 1; i < 4; ++i) {
        if (shadow.items[i]->type != StyleValue::Type::Numeric) return false;
    }
    return true;
}

// Lets through only functions with a single argument of a known form. blendFilters() relies on
// this when it reads that argument's number or shadow parts with no further checks.
bool filterFunctionBlends(const StyleValue* f) {
    if (!f || f->type != StyleValue::Type::Function || f->items.size() != 1) return false;
    if (f->text == "drop-shadow") return isDropShadow(*f);
    return f->items[0]->type == StyleValue::Type::Numeric;
}

// At least one of the two must be non-null, and each non-null one must have passed
// filterFunctionBlends(), since the items are indexed unchecked. A null end counts as a
// transparent shadow with all lengths 0.
StyleValuePtr blendDropShadow(const StyleValue* a, const StyleValue* b, double p) {
    auto part = [](const StyleValue* f, size_t i) {
        return f ? f->items[0]->items[i].get() : nullptr;
    };
    auto color = [&](const StyleValue* f) {
        return f ? part(f, 0)->color.rgba : Color::transparent();
    };
    auto length = [&](const StyleValue* f, size_t i) { return f ? part(f, i)->number : 0.0; };
    auto c = std::make_shared<StyleValue>();
    c->type = StyleValue::Type::Color;
    c->color = ColorValue{blendColor(color(a), color(b), p), false};
    std::vector<StyleValuePtr> parts{c};
    for (size_t i = 1; i < 4; ++i) {
        double v = length(a, i) + (length(b, i) - length(a, i)) * p;
        // The offsets may go negative, the blur may not.
        if (i == 3) v = std::max(0.0, v);  // the blur
        parts.push_back(StyleValue::makeNumeric(v, Unit::Px));
    }
    // Copies the function node to keep its name and type, then gives the copy its own items, so
    // the value held by the source style is not changed.
    auto f = std::make_shared<StyleValue>(a ? *a : *b);
    f->items = {StyleValue::makeList(std::move(parts), ' ')};
    return f;
}

bool blendFilters(const StyleValuePtr& a, const StyleValuePtr& b, double p, StyleValuePtr& out) {
    const size_t na = a ? a->items.size() : 0, nb = b ? b->items.size() : 0;
    // With no function at either end there is nothing to mix; interpolate() copies one of the
    // ends.
    if (na == 0 && nb == 0) return false;
    std::vector<StyleValuePtr> functions;
    for (size_t i = 0; i < std::max(na, nb); ++i) {
        const StyleValue* fa = i < na ? a->items[i].get() : nullptr;
        const StyleValue* fb = i < nb ? b->items[i].get() : nullptr;
        // Functions without a partner are checked as well, since their arguments are read below
        // just like those of a pair.
        if ((fa && !filterFunctionBlends(fa)) || (fb && !filterFunctionBlends(fb))) return false;
        if (fa && fb && fa->text != fb->text) return false;
        // The loop runs to the longer length, so at least one of the two is non-null here.
        const StyleValue& shape = fa ? *fa : *fb;
        if (shape.text == "drop-shadow") {
            functions.push_back(blendDropShadow(fa, fb, p));
            continue;
        }
        const bool oneChangesNothing = shape.text == "brightness" || shape.text == "contrast" ||
                                       shape.text == "opacity" || shape.text == "saturate";
        // The argument at which the function has no effect: from none to brightness(3) at 0.5 runs
        // from 1 to 3 and gives 2, while a blur starts from 0.
        const double none = oneChangesNothing ? 1 : 0;
        const double from = fa ? fa->items[0]->number : none;
        const double to = fb ? fb->items[0]->number : none;
        // The numbers are mixed without converting units and the result takes the unit of shape,
        // so both ends must already be in the same unit.
        double v = from + (to - from) * p;
        // Only an angle goes below zero.
        if (shape.items[0]->unit != Unit::Deg) v = std::max(0.0, v);
        auto f = std::make_shared<StyleValue>(shape);
        f->items = {StyleValue::makeNumeric(v, shape.items[0]->unit)};
        functions.push_back(std::move(f));
    }
    out = StyleValue::makeList(std::move(functions), ' ');
    return true;
}

// ---- clip-path: two shapes of one kind (inset(), circle(), ellipse(), polygon() with as many
// points) move each length and percentage between their values; a zero goes with either.
// Anything else in them (keywords, calc()) must be the same at both ends.

bool blendShape(const StyleValuePtr& a, const StyleValuePtr& b, double p, StyleValuePtr& out) {
    using Type = StyleValue::Type;
    // Walks both value trees in step. Numbers are mixed, everything else has to match, and one
    // mismatch at any depth fails the whole shape.
    if (!a || !b) return false;
    if (a->type == Type::Numeric && b->type == Type::Numeric) {
        Unit ua = a->unit, ub = b->unit;
        auto length = [](Unit u) {
            return u == Unit::Number || u == Unit::Px || u == Unit::Percent;
        };
        // A zero takes the unit of the other end, as it means the same in each: 0px to 50% at 0.5
        // is 25%. Other mixed units fail on the test below.
        if (a->number == 0 && length(ua) && length(ub)) ua = ub;
        if (b->number == 0 && length(ua) && length(ub)) ub = ua;
        if (ua != ub) return false;
        out = StyleValue::makeNumeric(a->number + (b->number - a->number) * p, ua);
        return true;
    }
    // Comparing item counts here is what rejects polygons with different numbers of points.
    if (a->type != b->type || a->items.size() != b->items.size() || a->text != b->text ||
        a->keyword != b->keyword)
        return false;
    if (a->type != Type::Function && a->type != Type::List) {
        // A word (at, round, a keyword) the same at both ends; calc() only when it is the same.
        const bool same = a == b || (a->type != Type::Calc && a->number == b->number &&
                                     a->unit == b->unit && a->items.empty());
        // The pointers are compared first, and that is the only way for a calc() to pass: its
        // expression is not looked into.
        if (same) out = a;
        return same;
    }
    // The copy shares its children with a at first. Each recursive call replaces the pointer in
    // the copy's slot and does not write through it, so a's own tree stays intact, and out is set
    // only once all the children have succeeded.
    auto blended = std::make_shared<StyleValue>(*a);
    for (size_t i = 0; i < a->items.size(); ++i) {
        if (!blendShape(a->items[i], b->items[i], p, blended->items[i])) return false;
    }
    out = std::move(blended);
    return true;
}

// The interpolated longhands: (ID, field, values never negative).
// clang-format off
#define QEN_INTERPOLATED(X) \
    X(FontSize, inherited.fontSize, true) \
    X(FontStretch, inherited.fontStretch, true) \
    X(FontWeight, inherited.fontWeight, true) \
    X(LineHeight, inherited.lineHeight, true) \
    X(Color, inherited.color, false) \
    X(BackgroundColor, backgroundColor, false) \
    X(BackgroundPositionX, backgroundPositionX, false) \
    X(BackgroundPositionY, backgroundPositionY, false) \
    X(BackgroundSize, backgroundSize, true) \
    X(BorderTopColor, border[0].color, false) \
    X(BorderRightColor, border[1].color, false) \
    X(BorderBottomColor, border[2].color, false) \
    X(BorderLeftColor, border[3].color, false) \
    X(BorderTopWidth, border[0].width, true) \
    X(BorderRightWidth, border[1].width, true) \
    X(BorderBottomWidth, border[2].width, true) \
    X(BorderLeftWidth, border[3].width, true) \
    X(BorderTopLeftRadius, radius[0], true) \
    X(BorderTopRightRadius, radius[1], true) \
    X(BorderBottomRightRadius, radius[2], true) \
    X(BorderBottomLeftRadius, radius[3], true) \
    X(Top, inset[0], false) \
    X(Right, inset[1], false) \
    X(Bottom, inset[2], false) \
    X(Left, inset[3], false) \
    X(MarginTop, margin[0], false) \
    X(MarginRight, margin[1], false) \
    X(MarginBottom, margin[2], false) \
    X(MarginLeft, margin[3], false) \
    X(PaddingTop, padding[0], true) \
    X(PaddingRight, padding[1], true) \
    X(PaddingBottom, padding[2], true) \
    X(PaddingLeft, padding[3], true) \
    X(Width, width, true) \
    X(Height, height, true) \
    X(MinWidth, minWidth, true) \
    X(MinHeight, minHeight, true) \
    X(MaxWidth, maxWidth, true) \
    X(MaxHeight, maxHeight, true) \
    X(ZIndex, zIndex, false) \
    X(Opacity, opacity, true) \
    X(OutlineColor, outline.color, false) \
    X(OutlineWidth, outline.width, true) \
    X(OutlineOffset, outlineOffset, false) \
    X(TextDecorationColor, textDecorationColor, false) \
    X(FlexGrow, flexGrow, true) \
    X(FlexShrink, flexShrink, true) \
    X(FlexBasis, flexBasis, true) \
    X(Order, order, false) \
    X(RowGap, rowGap, true) \
    X(ColumnGap, columnGap, true) \
    X(LetterSpacing, inherited.letterSpacing, false) \
    X(WordSpacing, inherited.wordSpacing, false) \
    X(TextIndent, inherited.textIndent, false) \
    X(TextShadow, inherited.textShadow, false) \
    X(BoxShadow, boxShadow, false) \
    X(Transform, transform, false) \
    X(TransformOrigin, transformOrigin, false) \
    X(Translate, translate, false) \
    X(Rotate, rotate, false) \
    X(Scale, scale, false) \
    X(ObjectPosition, objectPosition, false) \
    X(VerticalAlign, verticalAlign, false) \
    X(WebkitTapHighlightColor, inherited.tapHighlightColor, false) \
    X(WebkitTextFillColor, inherited.textFillColor, false)
// clang-format on

// Interpolates `id` into `out`; false for a pair that does not interpolate (or a discrete
// property), leaving `out` as it was.
bool blendProperty(PropertyID id,
                   const ComputedStyle& from,
                   const ComputedStyle& to,
                   double p,
                   ComputedStyle& out) {
    // These three hold plain value trees with rules of their own, so they are handled before the
    // table. isInterpolable() lists them by hand too, and the two must be kept in step.
    if (id == PropertyID::ClipPath) {
        const StyleValuePtr& a = from.clipPath;
        const StyleValuePtr& b = to.clipPath;
        if (!a || !b || a->type != StyleValue::Type::Function) return false;
        return blendShape(a, b, p, out.clipPath);
    }
    if (id == PropertyID::Filter) return blendFilters(from.filter, to.filter, p, out.filter);
    if (id == PropertyID::BackdropFilter)
        return blendFilters(from.backdropFilter, to.backdropFilter, p, out.backdropFilter);
    switch (id) {
// Mixes into a copy of out's field and stores it only on success, which is what leaves out as it
// was when blend() fails partway. The field's type selects the overload, so a table entry needs a
// blend() for its type to compile.
#define QEN_BLEND_CASE(pid, member, nonNegative)                                                  \
    case PropertyID::pid: {                                                                       \
        auto value = out.member;                                                                  \
        if (!blend(from.member, to.member, Blend{p, from, to, nonNegative}, value)) return false; \
        out.member = value;                                                                       \
        return true;                                                                              \
    }
        QEN_INTERPOLATED(QEN_BLEND_CASE)
#undef QEN_BLEND_CASE
        default:
            return false;
    }
}

}  // namespace interpolation_detail

// Anything not recognised, a null value included, becomes ease(), so the caller always gets a
// usable function.
TimingFunction TimingFunction::fromValue(const StyleValue* v) {
    using namespace interpolation_detail;
    if (!v) return ease();
    if (v->type == BlendValueType::Keyword) {
        switch (v->keyword) {
            case Keyword::Linear:
                return {};
            case Keyword::EaseIn:
                return {Type::CubicBezier, 0.42, 0, 1, 1};
            case Keyword::EaseOut:
                return {Type::CubicBezier, 0, 0, 0.58, 1};
            case Keyword::EaseInOut:
                return {Type::CubicBezier, 0.42, 0, 0.58, 1};
            case Keyword::StepStart:
                // The four numbers after the type are curve points that a step function does not
                // read; the 1 after them is the number of steps.
                return {Type::Steps, 0, 0, 1, 1, 1, Keyword::JumpStart};
            case Keyword::StepEnd:
                return {Type::Steps, 0, 0, 1, 1, 1, Keyword::JumpEnd};
            default:
                return ease();
        }
    }
    if (v->type != BlendValueType::Function) return ease();
    if (v->text == "cubic-bezier" && v->items.size() == 4) {
        TimingFunction f{Type::CubicBezier, numberOf(v->items[0], 0), numberOf(v->items[1], 0),
                         numberOf(v->items[2], 1), numberOf(v->items[3], 1)};
        // With both x values in 0 to 1 the curve's x never turns back, so each time has one
        // progress; solveBezierT() depends on it. The y values stay free, which lets a curve
        // overshoot its ends.
        f.x1 = std::clamp(f.x1, 0.0, 1.0), f.x2 = std::clamp(f.x2, 0.0, 1.0);
        if (!std::isfinite(f.y1) || !std::isfinite(f.y2)) return ease();
        return f;
    }
    if (v->text == "steps" && !v->items.empty()) {
        TimingFunction f{Type::Steps};
        // At least one whole step, as evaluate() divides by a number based on this: steps(2.7) has
        // 2 steps, and steps(0) has 1. An infinite count passes through max() and is caught on the
        // next line.
        f.steps = std::max(1.0, std::floor(numberOf(v->items[0], 1)));
        if (!std::isfinite(f.steps)) f.steps = 1;
        if (v->items.size() > 1) {
            // Start and End are stored as their jump- equivalents, so evaluate() has only those
            // forms to test. An unknown word counts as JumpEnd.
            const Keyword k = v->items[1]->keyword;
            f.position = k == Keyword::Start       ? Keyword::JumpStart
                         : k == Keyword::End       ? Keyword::JumpEnd
                         : k == Keyword::JumpStart ? Keyword::JumpStart
                         : k == Keyword::JumpNone  ? Keyword::JumpNone
                         : k == Keyword::JumpBoth  ? Keyword::JumpBoth
                                                   : Keyword::JumpEnd;
        }
        return f;
    }
    return ease();
}

// x may lie outside 0 to 1. The flag `before` matters only to step functions, where it decides
// which side an exact step boundary belongs to.
double TimingFunction::evaluate(double x, bool before) const {
    switch (type) {
        case Type::Linear:
            return x;
        case Type::CubicBezier: {
            if (x <= 0 || x >= 1) {
                // Beyond the ends: the tangent at the nearer end.
                if (x <= 0) {
                    // The tangent runs towards the first control point, or towards the second if
                    // the first has x = 0; if both do, the result is held at 0. With x1 = 0.5 and
                    // y1 = 1 the slope is 2, so x = -0.1 gives -0.2.
                    const double slope = x1 > 0 ? y1 / x1 : (x2 > 0 ? y2 / x2 : 0);
                    return slope * x;
                }
                // The same at the far end, measured from (1, 1), so x = 1 gives exactly 1.
                const double slope =
                    x2 < 1 ? (y2 - 1) / (x2 - 1) : (x1 < 1 ? (y1 - 1) / (x1 - 1) : 0);
                return 1 + slope * (x - 1);
            }
            // The curve gives both x and y in terms of t, so the t for this x is found first and
            // then put into the same cubic built from the y values.
            const double t = interpolation_detail::solveBezierT(x1, x2, x);
            return ((1 - 3 * y2 + 3 * y1) * t + (3 * y2 - 6 * y1)) * t * t + 3 * y1 * t;
        }
        case Type::Steps: {
            // CSS Easing 1 section 4.1.
            double step = std::floor(x * steps);
            // These positions jump at the very start of each step. For four steps at x = 0.3 the
            // floor is 1: JumpEnd gives 1/4, JumpStart 2/4.
            if (position == Keyword::JumpStart || position == Keyword::JumpBoth) step += 1;
            // In the before phase a boundary still belongs to the step that ends there: four
            // JumpEnd steps at x = 0.5 give 1/4 and not 2/4.
            if (before && std::fmod(x * steps, 1.0) == 0) step -= 1;
            // Limits the step only for an x that is itself not below 0; an x before the start
            // keeps its negative step. The upper limit further down works the same way for x up to
            // 1.
            if (x >= 0 && step < 0) step = 0;
            double jumps = steps;
            // Four steps with no jump at either end have three jumps and show 0, 1/3, 2/3 and 1.
            // The max() keeps a single step from dividing by zero.
            if (position == Keyword::JumpNone) jumps = std::max(1.0, steps - 1);
            if (position == Keyword::JumpBoth) jumps = steps + 1;
            if (x <= 1 && step > jumps) step = jumps;
            return step / jumps;
        }
    }
    return x;
}

// Answers for the property alone; canInterpolate() answers for a given pair of values. Expanding
// the same table as blendProperty() keeps the two in agreement for the properties listed there.
bool isInterpolable(PropertyID id) {
    switch (id) {
#define QEN_INTERPOLABLE_CASE(pid, member, nonNegative) case PropertyID::pid:
        QEN_INTERPOLATED(QEN_INTERPOLABLE_CASE)
#undef QEN_INTERPOLABLE_CASE
        return true;
        case PropertyID::Visibility:
        case PropertyID::Filter:
        case PropertyID::BackdropFilter:
        case PropertyID::ClipPath:
            return true;
        default:
            return false;
    }
}

namespace {

template <typename T>
bool sameMember(const T& a, const T& b) {
    return a == b;
}

// The shared lists (transforms, shadows, layers) by what they hold: two restyles make two
// equal lists, and a transition running towards one must keep running towards the other.
template <typename T>
requires requires(const T& x) {
    x == x;
}
// Comparing pointers first settles the common case cheaply and handles two nulls. Lists whose
// contents have no == do not meet the constraint and fall to the general overload, which compares
// only the pointers.
bool sameMember(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    return a == b || (a && b && *a == *b);
}

}  // namespace

bool sameComputedValue(PropertyID id, const ComputedStyle& a, const ComputedStyle& b) {
    switch (id) {
#define QEN_SAME_CASE(pid, name, inherited, grammar, initial, member) \
    case PropertyID::pid:                                             \
        return sameMember(a.member, b.member);
        QEN_CSS_LONGHANDS(QEN_SAME_CASE)
#undef QEN_SAME_CASE
        default:
            // An ID that is not in the longhand table has no field to compare and counts as
            // unchanged.
            return true;
    }
}

void copyComputedValue(PropertyID id, const ComputedStyle& from, ComputedStyle& out) {
    switch (id) {
#define QEN_COPY_CASE(pid, name, inherited, grammar, initial, member) \
    case PropertyID::pid:                                             \
        out.member = from.member;                                     \
        return;
        QEN_CSS_LONGHANDS(QEN_COPY_CASE)
#undef QEN_COPY_CASE
        default:
            return;
    }
}

bool canInterpolate(PropertyID id, const ComputedStyle& from, const ComputedStyle& to) {
    using namespace interpolation_detail;
    // Follows the rule in interpolate(): hidden to collapse has no visible end, and so nothing to
    // show in between.
    if (id == PropertyID::Visibility) {
        return from.inherited.visibility == Keyword::Visible ||
               to.inherited.visibility == Keyword::Visible;
    }
    // Tries a real blend on a throwaway copy, so this cannot disagree with interpolate(). Whether
    // a pair blends does not depend on the progress, so 0.5 stands for any value. Each call costs
    // a copy of the whole style.
    ComputedStyle scratch = from;
    return blendProperty(id, from, to, 0.5, scratch);
}

void interpolate(PropertyID id,
                 const ComputedStyle& from,
                 const ComputedStyle& to,
                 double progress,
                 ComputedStyle& out) {
    using namespace interpolation_detail;
    if (id == PropertyID::Visibility) {
        // CSS Values 4 section 3.2: visible throughout when either end is.
        const Keyword a = from.inherited.visibility, b = to.inherited.visibility;
        // Only strictly between the ends: at or beyond 0 and 1, where an overshooting curve can
        // land, the nearer end's own value applies.
        if ((a == Keyword::Visible || b == Keyword::Visible) && progress > 0 && progress < 1) {
            out.inherited.visibility = Keyword::Visible;
        } else {
            out.inherited.visibility = progress <= 0    ? a
                                       : progress >= 1  ? b
                                       : progress < 0.5 ? a
                                                        : b;
        }
        return;
    }
    // Copying gives the end's exact value, with currentColor still unresolved, which a blend would
    // have replaced by a fixed colour. Only exactly 0 and 1 are copied; overshoot goes on to be
    // blended.
    if (progress == 0) return copyComputedValue(id, from, out);
    if (progress == 1) return copyComputedValue(id, to, out);
    if (blendProperty(id, from, to, progress, out)) {
        // The table's flag guards only against going below zero, so limits of other kinds are
        // applied here. Opacity from 0.5 to 1 at 1.2 comes to 1.1 and is cut to 1.
        if (id == PropertyID::Opacity) out.opacity = std::min(out.opacity, 1.0f);
        if (id == PropertyID::FontWeight)
            out.inherited.fontWeight = std::clamp(out.inherited.fontWeight, 1.0f, 1000.0f);
        if (id == PropertyID::FontSize)
            out.inherited.fontSize = std::min(out.inherited.fontSize, 10000.0f);
        return;
    }
    // The discrete case: the value switches at 0.5. A failed blend has left out's field alone, so
    // this copy alone decides it.
    copyComputedValue(id, progress < 0.5 ? from : to, out);
}

}  // namespace platform::web::style
