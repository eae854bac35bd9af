// The transform properties' computed values (CSS Transforms 1 and 2): each transform function
// as an operation (a matrix, or a translation kept in lengths until the box is known), the
// individual rotate, scale and translate, and the matrix of a list at a box's size.

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/ComputedValues.h"

namespace platform::web::style {

namespace computed_values {

using Matrix = std::array<double, 16>;

// Column-major like every Matrix here: m[col * 4 + row], so the translation sits in m[12], m[13]
// and m[14].
constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// a then b: the matrix of "transform: a b" (column-major, a * b).
Matrix multiply(const Matrix& a, const Matrix& b) {
    // Each entry is a row of a times a column of b, so b acts on a point first and order matters.
    // With a = translate by 10 and b = scale by 2, r[12] is 10; the other way round it is 2 * 10 =
    // 20.
    Matrix r{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = sum;
        }
    }
    return r;
}

// A transform function (CSS Transforms 1 section 12, 2 section 13) as an operation.
TransformOperation computeTransformFunction(const StyleValue& f, const Env& env) {
    TransformOperation op;
    // The arguments as plain numbers, angles in degrees. Its size also tells which optional
    // arguments were written.
    std::vector<double> n;
    for (const auto& arg : f.items)
        n.push_back(computeCanonical(*arg, env.basis));
    // Translations go back to the StyleValue instead of using n, since a percentage must stay a
    // Length until the box size is known.
    auto length = [&](size_t i) { return computeLength(*f.items[i], env.basis); };
    const std::string& name = f.text;
    Matrix& m = op.matrix;
    constexpr double kRad = M_PI / 180;
    if (name.rfind("translate", 0) == 0) {
        // transformMatrix reads x, y and z of such an operation and ignores its matrix, so this
        // branch leaves m alone.
        op.isTranslate = true;
        if (name == "translate" || name == "translate3d") {
            op.x = length(0);
            if (n.size() > 1) op.y = length(1);
            // z has no box dimension to take a percentage of, so it is kept as clamped px and not
            // as a Length.
            if (n.size() > 2) op.z = clampPx(n[2]);
        } else if (name == "translateX") {
            op.x = length(0);
        } else if (name == "translateY") {
            op.y = length(0);
        } else {
            op.z = clampPx(n[0]);
        }
    } else if (name == "matrix") {
        // The six 2D values a, b, c, d, e, f fill the x and y rows of columns 0, 1 and 3; z passes
        // through unchanged. All six must be present, as n is indexed without a size check.
        m = {n[0], n[1], 0, 0, n[2], n[3], 0, 0, 0, 0, 1, 0, n[4], n[5], 0, 1};
    } else if (name == "matrix3d") {
        // The arguments are already in column-major order, so they copy straight across; n must
        // hold at least 16.
        std::copy(n.begin(), n.begin() + 16, m.begin());
    } else if (name.rfind("scale", 0) == 0) {
        double sx = 1, sy = 1, sz = 1;
        if (name == "scale") {
            sx = n[0];
            // One argument scales both axes: scale(2) gives sx = sy = 2, while scale(2, 3) gives 2
            // and 3.
            sy = n.size() > 1 ? n[1] : n[0];
        } else if (name == "scaleX") {
            sx = n[0];
        } else if (name == "scaleY") {
            sy = n[0];
        } else if (name == "scaleZ") {
            sz = n[0];
        } else {
            // The name left over is the three-argument form, which needs n[0] to n[2].
            sx = n[0], sy = n[1], sz = n[2];
        }
        m[0] = sx, m[5] = sy, m[10] = sz;
        // kind and args keep the function's own numbers next to the matrix, from which they could
        // not always be read back: rotations by 0 and 360 degrees have the same matrix.
        op.kind = TransformOperation::Kind::Scale, op.args = {sx, sy, sz, 0};
    } else if (name == "rotate" || name == "rotateZ") {
        op.kind = TransformOperation::Kind::Rotate, op.args = {0, 0, 1, n[0]};
        double c = std::cos(n[0] * kRad), s = std::sin(n[0] * kRad);
        // For 90 degrees c is 0 and s is 1, so the x axis turns onto the y axis, which is
        // clockwise on a screen where y points down.
        m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
    } else if (name == "rotateX") {
        op.kind = TransformOperation::Kind::Rotate, op.args = {1, 0, 0, n[0]};
        double c = std::cos(n[0] * kRad), s = std::sin(n[0] * kRad);
        m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
    } else if (name == "rotateY") {
        op.kind = TransformOperation::Kind::Rotate, op.args = {0, 1, 0, n[0]};
        double c = std::cos(n[0] * kRad), s = std::sin(n[0] * kRad);
        // The minus sign is on m[2] here, not on the later column as for the x and z axes, because
        // a positive turn about y takes z towards x.
        m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
    } else if (name == "rotate3d") {
        double x = n[0], y = n[1], z = n[2];
        double len = std::sqrt(x * x + y * y + z * z);
        // A zero vector has no direction and dividing by its length would give NaN, so the
        // operation then keeps its initial matrix, kind and args.
        if (len > 0) {
            // The formula below needs a unit axis, and args stores the same normalized one.
            // rotate3d(0, 0, 2, 90deg) becomes axis (0, 0, 1), with c = 0, s = 1 and t = 1, which
            // gives the matrix of rotate(90deg).
            x /= len, y /= len, z /= len;
            op.kind = TransformOperation::Kind::Rotate, op.args = {x, y, z, n[3]};
            double a = n[3] * kRad, c = std::cos(a), s = std::sin(a), t = 1 - c;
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
        }
    } else if (name.rfind("skew", 0) == 0) {
        double ax = 0, ay = 0;
        if (name == "skew") {
            ax = n[0];
            // Unlike scale, a missing second argument means 0 and not a copy of the first.
            ay = n.size() > 1 ? n[1] : 0;
        } else if (name == "skewX") {
            ax = n[0];
        } else {
            ay = n[0];
        }
        // The x angle shifts x in proportion to y, hence column 1, row 0. skew(45deg) gives tan =
        // 1, moving a point at y = 10 by 10 along x.
        m[4] = std::tan(ax * kRad);
        m[1] = std::tan(ay * kRad);
        op.kind = TransformOperation::Kind::Skew, op.args = {ax, ay, 0, 0};
    } else if (name == "perspective") {
        // Entry m[11] feeds z into w: for 500px it is -0.002, so a point at z = 250 gets w = 0.5
        // and is drawn twice as large. The test for a positive length also avoids dividing by
        // zero.
        if (!n.empty() && n[0] > 0) m[11] = -1 / n[0];
        if (!n.empty() && n[0] > 0)
            op.kind = TransformOperation::Kind::Perspective, op.args = {n[0], 0, 0, 0};
    }
    // An infinite angle makes cos and sin return NaN, which would spread through every later
    // product; such entries become 0.
    for (double& value : m) {
        if (!std::isfinite(value)) value = 0;
    }
    return op;
}

void computeInto(PropertyID, TransformList& field, const StyleValue& v, const Env& env) {
    // Anything but a list means no transform, held as a null pointer and not as an empty vector.
    if (v.type != VType::List) {
        field = nullptr;
        return;
    }
    std::vector<TransformOperation> ops;
    for (const auto& f : v.items)
        ops.push_back(computeTransformFunction(*f, env));
    // The operations are const once published, so holders of the pointer can share them without
    // copying.
    field = std::make_shared<const std::vector<TransformOperation>>(std::move(ops));
}

void computeInto(PropertyID, TranslateValue& field, const StyleValue& v, const Env& env) {
    // Resetting first means a keyword leaves the default value, and an omitted component keeps its
    // default too.
    field = {};
    if (v.type == VType::Keyword) return;
    field.none = false;
    bool list = v.type == VType::List;
    field.x = computeLength(list ? *v.items[0] : v, env.basis);
    // A lone value is x only, so y becomes 0px. A list must have at least two items, since the
    // second is read unchecked.
    field.y = list ? computeLength(*v.items[1], env.basis) : Length::px(0);
    if (list && v.items.size() > 2) field.z = clampPx(computeNumber(*v.items[2], env.basis));
}

void computeInto(PropertyID, RotateValue& field, const StyleValue& v, const Env& env) {
    field = {};
    if (v.type == VType::Keyword) return;
    field.none = false;
    // The angle comes last in either list form, or is the whole value when no axis was written.
    const StyleValue& angle = v.type == VType::List ? *v.items.back() : v;
    field.angle = float(computeCanonical(angle, env.basis));
    if (v.type != VType::List) return;
    if (v.items.size() == 2) {
        Keyword axis = v.items[0]->keyword;
        // The comparisons give 1 for the named axis and 0 for the others, so the y keyword becomes
        // the vector (0, 1, 0).
        field.x = axis == Keyword::AxisX, field.y = axis == Keyword::AxisY,
        field.z = axis == Keyword::AxisZ;
    } else if (v.items.size() == 4) {
        // The vector is stored as written, without the normalizing that rotate3d() gets above.
        field.x = float(computeNumber(*v.items[0], env.basis));
        field.y = float(computeNumber(*v.items[1], env.basis));
        field.z = float(computeNumber(*v.items[2], env.basis));
    }
}

void computeInto(PropertyID, ScaleValue& field, const StyleValue& v, const Env& env) {
    field = {};
    if (v.type == VType::Keyword) return;
    field.none = false;
    bool list = v.type == VType::List;
    field.x = float(computeNumber(list ? *v.items[0] : v, env.basis));
    // A single number applies to both x and y, where translate would set y to 0.
    field.y = list ? float(computeNumber(*v.items[1], env.basis)) : field.x;
    if (list && v.items.size() > 2) field.z = float(computeNumber(*v.items[2], env.basis));
}

}  // namespace computed_values

std::array<double, 16> transformMatrix(const std::vector<TransformOperation>& operations,
                                       double boxWidth,
                                       double boxHeight) {
    using namespace computed_values;
    Matrix m = kIdentity;
    // Each operation is multiplied on the right, so the last in the list acts on a point first. An
    // empty list returns the identity.
    for (const auto& op : operations) {
        if (op.isTranslate) {
            Matrix t = kIdentity;
            // Horizontal percentages take the box's width and vertical ones its height: 50% in a
            // box 200 wide becomes 100.
            t[12] = op.x.resolve(float(boxWidth));
            t[13] = op.y.resolve(float(boxHeight));
            t[14] = op.z;
            m = multiply(m, t);
        } else {
            m = multiply(m, op.matrix);
        }
    }
    return m;
}

}  // namespace platform::web::style
