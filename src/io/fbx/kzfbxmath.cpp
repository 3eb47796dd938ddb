/*
 * Builds, combines, inverts and takes apart 4x4 transforms, with angles in degrees at the
 * interface and radians inside. Storage is column by column, with the translation in elements 12
 * to 14, and points are column vectors, so the rightmost factor of a product acts first. The
 * decomposing methods build on each other: the signed scale is found first, dividing it out leaves
 * the rotation, and Euler angles or a quaternion are read from that.
 */
#include "io/fbx/kzfbxmath.h"

#include <cmath>

namespace {

constexpr double kzFbxDegToRad = 3.14159265358979323846 / 180.0;

// Takes the two other axes in cyclic order, which gives the right sign for each axis without three
// separate cases. For axis 1, a is 2 and b is 0, so the positive sine lands in row 0, column 2, as
// a Y rotation needs.
KZFbxMatrix kzFbxAxisRotation(int axis, double degrees)
{
    KZFbxMatrix r;
    const double c = std::cos(degrees * kzFbxDegToRad);
    const double s = std::sin(degrees * kzFbxDegToRad);
    const int a = (axis + 1) % 3;
    const int b = (axis + 2) % 3;
    r(a, a) = c;
    r(a, b) = -s;
    r(b, a) = s;
    r(b, b) = c;
    return r;
}

} // namespace

// The default is the identity, and the builders below rely on it: they fill in only the elements
// that differ.
KZFbxMatrix::KZFbxMatrix() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

KZFbxMatrix::KZFbxMatrix(const std::array<double, 16> &columns) : m(columns) {}

KZFbxMatrix KZFbxMatrix::operator*(const KZFbxMatrix &o) const
{
    // The product is gathered in a separate matrix, so multiplying a matrix by itself reads
    // unchanged operands.
    KZFbxMatrix r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += (*this)(row, k) * o(k, col);
            r(row, col) = sum;
        }
    return r;
}

// Reduces the left half of a 4x8 table to the identity while the right half, which starts as the
// identity, turns into the inverse. A singular matrix, such as a scaling with a zero factor,
// returns the identity with no other signal, so a caller that must know has to test for it
// beforehand.
KZFbxMatrix KZFbxMatrix::inverse() const
{
    // Gauss-Jordan elimination with partial pivoting.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = (*this)(r, c);
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        // The largest remaining entry becomes the pivot. In a 90 degree Z rotation the first
        // diagonal entry is only about 6e-17, and dividing by it would drown the other digits.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (std::fabs(a[pivot][c]) < 1e-300)
            return KZFbxMatrix();
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
        const double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] *= inv;
        // The column is cleared above the pivot as well as below, so no back substitution is
        // needed.
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0)
                continue;
            // Copied first, because the loop overwrites a[r][c] when k reaches c.
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    KZFbxMatrix r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r(row, col) = a[row][col + 4];
    return r;
}

KZFbxMatrix KZFbxMatrix::translation(const KZFbxVector4 &t)
{
    KZFbxMatrix r;
    r(0, 3) = t[0];
    r(1, 3) = t[1];
    r(2, 3) = t[2];
    return r;
}

KZFbxMatrix KZFbxMatrix::scaling(const KZFbxVector4 &s)
{
    KZFbxMatrix r;
    r(0, 0) = s[0];
    r(1, 1) = s[1];
    r(2, 2) = s[2];
    return r;
}

KZFbxMatrix KZFbxMatrix::rotation(const KZFbxVector4 &d, KZFbxRotationOrder order)
{
    const KZFbxMatrix x = kzFbxAxisRotation(0, d[0]);
    const KZFbxMatrix y = kzFbxAxisRotation(1, d[1]);
    const KZFbxMatrix z = kzFbxAxisRotation(2, d[2]);
    // The order names the axes from first applied to last, so the product reads backwards. With
    // (90, 90, 0), XYZ takes the point (0, 1, 0) to (0, 0, 1) and then to (1, 0, 0), while YXZ
    // ends at (0, 0, 1).
    switch (order) {
    case KZFbxRotationOrder::XYZ: return z * y * x;
    case KZFbxRotationOrder::XZY: return y * z * x;
    case KZFbxRotationOrder::YZX: return x * z * y;
    case KZFbxRotationOrder::YXZ: return z * x * y;
    case KZFbxRotationOrder::ZXY: return y * x * z;
    case KZFbxRotationOrder::ZYX: return x * y * z;
    }
    return z * y * x;
}

KZFbxMatrix KZFbxMatrix::fromTRS(const KZFbxVector4 &t, const KZFbxVector4 &degrees, const KZFbxVector4 &s)
{
    // Scale acts first, then rotation, then translation: (1, 0, 0) scaled by 2, turned 90 degrees
    // about Z and moved by (5, 0, 0) ends at (5, 2, 0).
    return translation(t) * rotation(degrees) * scaling(s);
}

KZFbxVector4 KZFbxMatrix::getT() const
{
    return KZFbxVector4(m[12], m[13], m[14], 1.0);
}

// Each factor is the length of a column, which loses signs. A negative determinant shows a
// mirroring but not its axis, so the sign goes to x by convention: a scale of (1, -2, 3) comes
// back as (-1, 2, 3), and rotationPart then holds the matching 180 degree turn about Z.
KZFbxVector4 KZFbxMatrix::getS() const
{
    KZFbxVector4 s;
    for (int c = 0; c < 3; ++c)
        s[c] = std::sqrt(m[c * 4] * m[c * 4] + m[c * 4 + 1] * m[c * 4 + 1] + m[c * 4 + 2] * m[c * 4 + 2]);
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9])
                       + m[8] * (m[1] * m[6] - m[2] * m[5]);
    if (det < 0.0)
        s[0] = -s[0];
    s[3] = 1.0;
    return s;
}

KZFbxMatrix KZFbxMatrix::rotationPart() const
{
    const KZFbxVector4 s = getS();
    KZFbxMatrix r;
    // A column with zero scale has no direction left, so the matching unit axis stands in and the
    // division by zero is avoided.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r(row, c) = s[c] != 0.0 ? (*this)(row, c) / s[c] : (row == c ? 1.0 : 0.0);
    return r;
}

KZFbxVector4 KZFbxMatrix::getR() const
{
    const KZFbxMatrix r = rotationPart();
    constexpr double toDeg = 180.0 / 3.14159265358979323846;
    // In the product z * y * x this element is minus the sine of the y angle, so the angles fit
    // the XYZ order only. The limit below also keeps asin away from arguments that rounding has
    // pushed past 1.
    const double sy = -r(2, 0);
    KZFbxVector4 e;
    if (std::fabs(sy) < 1.0 - 1e-12) {
        e[0] = std::atan2(r(2, 1), r(2, 2));
        e[1] = std::asin(sy);
        e[2] = std::atan2(r(1, 0), r(0, 0));
    } else {
        // Gimbal lock: y is +-90 degrees; the x and z rotations share one axis, put it all in x.
        e[0] = std::atan2(sy > 0 ? r(0, 1) : -r(0, 1), r(1, 1));
        e[1] = sy > 0 ? 3.14159265358979323846 / 2 : -3.14159265358979323846 / 2;
        e[2] = 0.0;
    }
    return KZFbxVector4(e[0] * toDeg, e[1] * toDeg, e[2] * toDeg, 0.0);
}

KZFbxQuaternion KZFbxMatrix::getQ() const
{
    const KZFbxMatrix r = rotationPart();
    KZFbxQuaternion q;
    const double trace = r(0, 0) + r(1, 1) + r(2, 2);
    // Each branch divides by four times the component it computes from the diagonal, and the tests
    // pick one that is not near zero. For 180 degrees about Z the trace is -1 and w is 0, so the
    // last branch runs with s = 4 and gives z = 1.
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        q.w = 0.25 * s;
        q.x = (r(2, 1) - r(1, 2)) / s;
        q.y = (r(0, 2) - r(2, 0)) / s;
        q.z = (r(1, 0) - r(0, 1)) / s;
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const double s = std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2)) * 2.0;
        q.w = (r(2, 1) - r(1, 2)) / s;
        q.x = 0.25 * s;
        q.y = (r(0, 1) + r(1, 0)) / s;
        q.z = (r(0, 2) + r(2, 0)) / s;
    } else if (r(1, 1) > r(2, 2)) {
        const double s = std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2)) * 2.0;
        q.w = (r(0, 2) - r(2, 0)) / s;
        q.x = (r(0, 1) + r(1, 0)) / s;
        q.y = 0.25 * s;
        q.z = (r(1, 2) + r(2, 1)) / s;
    } else {
        const double s = std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1)) * 2.0;
        q.w = (r(1, 0) - r(0, 1)) / s;
        q.x = (r(0, 2) + r(2, 0)) / s;
        q.y = (r(1, 2) + r(2, 1)) / s;
        q.z = 0.25 * s;
    }
    return q;
}

// Treats p as a position: its fourth component is ignored and the translation is added in every
// case. The bottom row is not used, so there is no perspective division.
KZFbxVector4 KZFbxMatrix::multT(const KZFbxVector4 &p) const
{
    KZFbxVector4 r;
    for (int row = 0; row < 3; ++row)
        r[row] = (*this)(row, 0) * p[0] + (*this)(row, 1) * p[1] + (*this)(row, 2) * p[2] + (*this)(row, 3);
    r[3] = 1.0;
    return r;
}

void KZFbxMatrix::setT(const KZFbxVector4 &t)
{
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
}

// Normalizes the input first, so any nonzero length gives a pure rotation, and a zero quaternion
// gives the identity rotation. Earlier scale is overwritten, while the translation column stays.
void KZFbxMatrix::setQ(const KZFbxQuaternion &in)
{
    double n = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z + in.w * in.w);
    if (n == 0.0)
        n = 1.0;
    const double x = in.x / n, y = in.y / n, z = in.z / n, w = in.w / n;
    (*this)(0, 0) = 1 - 2 * (y * y + z * z);
    (*this)(0, 1) = 2 * (x * y - z * w);
    (*this)(0, 2) = 2 * (x * z + y * w);
    (*this)(1, 0) = 2 * (x * y + z * w);
    (*this)(1, 1) = 1 - 2 * (x * x + z * z);
    (*this)(1, 2) = 2 * (y * z - x * w);
    (*this)(2, 0) = 2 * (x * z - y * w);
    (*this)(2, 1) = 2 * (y * z + x * w);
    (*this)(2, 2) = 1 - 2 * (x * x + y * y);
    (*this)(3, 0) = (*this)(3, 1) = (*this)(3, 2) = 0.0;
    (*this)(3, 3) = 1.0;
}

void KZFbxMatrix::setR(const KZFbxVector4 &degrees)
{
    // Replaces the whole upper 3x3 block, so scale is lost here too; translation and bottom row
    // are kept.
    const KZFbxMatrix r = rotation(degrees);
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            (*this)(row, c) = r(row, c);
}

// Goes through a matrix, so the input need not have unit length, and the angles follow getR,
// including its choice of z = 0 at gimbal lock. Equal w and z with x and y zero give (0, 0, 90).
KZFbxVector4 kzFbxQuaternionToEuler(const KZFbxQuaternion &q)
{
    KZFbxMatrix m;
    m.setQ(q);
    return m.getR();
}
