/*
 * Converts rotations between quaternions, 4 x 4 matrices, Euler angles, axis and angle, and
 * direction with up vector, and also inverts, mirrors and prints. A matrix holds the images of the
 * X, Y and Z axes in m[0..2], m[4..6] and m[8..10] and the translation in m[12..14]. Products that
 * mix the two types convert the right operand with setRotation first. Both setDirection builders
 * take their angles from directionAngles, so a change there alters both. Angles are in radians.
 */
#include "math/zvm.h"

#include "math/kzangles.h"

#include <QDebug>

#include <algorithm>

namespace zvm {

namespace {

// Kept in double: the nearest float to pi/2 is about 4.4e-8 larger, which matters to the pole
// tests in toEuler.
constexpr double kHalfPi = 1.5707963267948966;

// Keeps arguments of asin and acos in their domain, where a rounded 1.0000001 would give NaN. A
// NaN input fails the inner comparison and comes out as 1.
float clampUnit(float v) { return std::max(-1.0f, std::min(1.0f, v)); }

// Unit vector perpendicular to v (v non-zero): v crossed with the coordinate axis it is least
// aligned with.
Vector3 perpendicular(const Vector3 &v)
{
    // Choosing the smallest component keeps the cross product far from zero length. For v = (0, 0,
    // 2), X wins the tie with Y, the product is (0, 2, 0) and the result (0, 1, 0).
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    Vector3 axis;
    if (ax <= ay && ax <= az)
        axis = Vector3(1, 0, 0);
    else if (ay <= az)
        axis = Vector3(0, 1, 0);
    else
        axis = Vector3(0, 0, 1);
    return v.cross(axis).normalized();
}

} // namespace

// ---------------------------------------------------------------- Matrix4

Matrix4 &Matrix4::setRotation(const Quaternion &q)
{
    // Expects a unit quaternion, since no length is divided out. The terms are products of two
    // components, so q and -q give the same matrix. A quarter turn about Z has w = z = 0.7071,
    // giving m[0] = 0, m[1] = 1 and m[4] = -1: X goes to Y, and Y to -X.
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + w * z);
    m[2] = 2.0f * (x * z - w * y);
    m[3] = 0.0f;
    m[4] = 2.0f * (x * y - w * z);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z + w * x);
    m[7] = 0.0f;
    m[8] = 2.0f * (x * z + w * y);
    m[9] = 2.0f * (y * z - w * x);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return *this;
}

Matrix4 Matrix4::operator*(const Quaternion &q) const
{
    Matrix4 r;
    r.setRotation(q);
    return mul(r);
}

Matrix4 &Matrix4::operator*=(const Quaternion &q)
{
    *this = *this * q;
    return *this;
}

namespace {

// Adjugate (transposed cofactors) of a 4 x 4 matrix.
void adjugate(const float *m, float *inv)
{
    // Each entry is a signed 3 x 3 minor stored at the transposed place, so m times inv is the
    // determinant times the identity. inv must not overlap m, because later entries still read the
    // original elements.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15]
             + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15]
             - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15]
             + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14]
              - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15]
             - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15]
             + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15]
             - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14]
              + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15]
             + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15]
             - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15]
              + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14]
              - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11]
             - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11]
             + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11]
              - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10]
              + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
}

} // namespace

float Matrix4::determinant() const
{
    float inv[16];
    adjugate(m, inv);
    // Expansion along the first four elements: inv[0], inv[4], inv[8] and inv[12] are the
    // cofactors of m[0] to m[3].
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

// On a determinant of exactly zero the matrix stays unchanged and false is returned; a merely tiny
// one is still divided by. For a scale of 2 on three axes the determinant is 8 and inv[0] is 4, so
// m[0] becomes 4 / 8 = 0.5.
bool Matrix4::invert()
{
    float inv[16];
    adjugate(m, inv);
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f)
        return false;
    const float r = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        m[i] = inv[i] * r;
    return true;
}

// The conjugate of a unit quaternion is the opposite turn, so the input must be a pure rotation.
// setRotation rewrites all sixteen elements, which resets a translation to zero instead of
// inverting it.
Matrix4 &Matrix4::invertRotation()
{
    Quaternion q;
    q.setRotation(*this);
    return setRotation(q.conjugate());
}

namespace {

// Angles shared by the direction builders: a about X, b about Y, c about Z.
void directionAngles(float dx, float dy, float dz, float ux, float uy, float uz, float &a, float &b,
                     float &c)
{
    // Turning by a about X brings the direction into the XZ plane, turning by b about Y takes it
    // to +Z, and c is then the angle from +Y to the up vector carried along. For direction (1, 0,
    // 0) and up (0, 1, 0), a = 0, b = -pi/2 and c = 0 up to rounding. A zero direction leaves a
    // and b at 0.
    float dz1 = dz, uy1 = uy, uz1 = uz;
    a = 0.0f;
    if (dy != 0.0f || dz != 0.0f) {
        a = std::atan2(dy, dz);
        const float sa = std::sin(a), ca = std::cos(a);
        // The exact zero tests below rely on these snaps: without them, an up vector parallel to
        // the direction could leave rounding noise whose angle would become c.
        dz1 = snap(sa * dy + ca * dz);
        uz1 = snap(sa * uy + ca * uz);
        uy1 = snap(ca * uy - sa * uz);
    }
    float ux1 = ux;
    b = 0.0f;
    if (dx != 0.0f || dz1 != 0.0f) {
        b = float(double(std::atan2(dz1, dx)) - kHalfPi);
        ux1 = snap(std::cos(b) * ux + std::sin(b) * uz1);
    }
    c = 0.0f;
    if (ux1 != 0.0f || uy1 != 0.0f)
        c = float(double(std::atan2(uy1, ux1)) - kHalfPi);
}

} // namespace

Matrix4 &Matrix4::setDirection(float dx, float dy, float dz, float ux, float uy, float uz)
{
    // The result carries +Z to the direction and +Y as near to the up vector as it can. The roll c
    // comes first, while Z is still the forward axis, then -b and -a undo the turns of
    // directionAngles in reverse order; another order would give a different orientation.
    float a, b, c;
    directionAngles(dx, dy, dz, ux, uy, uz, a, b, c);
    setIdentity();
    if (c != 0.0f) {
        Matrix4 r;
        const float s = std::sin(c), co = std::cos(c);
        r.m[0] = co; r.m[1] = s; r.m[4] = -s; r.m[5] = co;
        *this = mul(r);
    }
    if (b != 0.0f) {
        Matrix4 r; // about Y by -b
        const float s = std::sin(-b), co = std::cos(-b);
        r.m[0] = co; r.m[2] = -s; r.m[8] = s; r.m[10] = co;
        *this = mul(r);
    }
    if (a != 0.0f) {
        Matrix4 r; // about X by -a
        const float s = std::sin(-a), co = std::cos(-a);
        r.m[5] = co; r.m[6] = s; r.m[9] = -s; r.m[10] = co;
        *this = mul(r);
    }
    // Clears rounding residue such as the cosine of a float quarter turn, about -4.4e-8.
    for (float &v : m)
        v = snap(v);
    return *this;
}

void mirrorMatrix(Matrix4 &out, float d, float nx, float ny, float nz)
{
    // Reflects in the plane n.p + d = 0, moving p to p - 2(n.p + d)n, so n must have unit length.
    // With n = (1, 0, 0) and d = -3, m[0] = -1 and m[12] = 6, and x = 5 lands on 1. A reflection
    // reverses the winding of triangles.
    float *m = out.m;
    m[0] = 1.0f - 2.0f * nx * nx;
    m[1] = m[4] = -2.0f * nx * ny;
    m[2] = m[8] = -2.0f * nx * nz;
    m[5] = 1.0f - 2.0f * ny * ny;
    m[6] = m[9] = -2.0f * ny * nz;
    m[10] = 1.0f - 2.0f * nz * nz;
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = -2.0f * d * nx;
    m[13] = -2.0f * d * ny;
    m[14] = -2.0f * d * nz;
    m[15] = 1.0f;
}

// ---------------------------------------------------------------- Quaternion

Quaternion Quaternion::operator*(const Matrix4 &m) const
{
    // Only the upper 3 x 3 part of m is read, so its translation has no effect.
    Quaternion q;
    q.setRotation(m);
    return *this * q;
}

Quaternion &Quaternion::operator*=(const Matrix4 &m)
{
    *this = *this * m;
    return *this;
}

Quaternion &Quaternion::setRotation(const Matrix4 &mat)
{
    const float *m = mat.m;
    float s;
    const float trace = m[0] + m[5] + m[10];
    // For a rotation matrix, s is four times the square of the component chosen here. Taking w for
    // a positive trace and otherwise the component of the largest diagonal element keeps s at 1 or
    // more, so the division below stays accurate. A half turn about X has the diagonal (1, -1,
    // -1): s = 4, r = 2, f = 0.25, hence x = 1 and w = 0.
    if (trace > 0.0f) {
        s = trace + 1.0f;
        w = s; x = m[6] - m[9]; y = m[8] - m[2]; z = m[1] - m[4];
    } else if (m[0] > m[5] && m[0] > m[10]) {
        s = m[0] + 1.0f - m[5] - m[10];
        w = m[6] - m[9]; x = s; y = m[4] + m[1]; z = m[8] + m[2];
    } else if (m[5] > m[10]) {
        s = m[5] + 1.0f - m[0] - m[10];
        w = m[8] - m[2]; x = m[4] + m[1]; y = s; z = m[9] + m[6];
    } else {
        s = m[10] + 1.0f - m[0] - m[5];
        w = m[1] - m[4]; x = m[8] + m[2]; y = m[9] + m[6]; z = s;
    }
    const float r = std::sqrt(s);
    if (r != 0.0f) {
        const float f = float(0.5 / double(r));
        w *= f; x *= f; y *= f; z *= f;
    }
    return *this;
}

Quaternion &Quaternion::setRotate(float ax, float ay, float az, float angle)
{
    // The axis may have any length, as s divides it out. The negated test also sends a NaN length
    // to the identity.
    const float len = std::sqrt(ax * ax + ay * ay + az * az);
    if (!(len > 0.0f))
        return setIdentity();
    const float s = std::sin(angle * 0.5f) / len;
    w = std::cos(angle * 0.5f);
    x = ax * s; y = ay * s; z = az * s;
    return *this;
}

Quaternion &Quaternion::setVectorToVector(const Vector3 &a, const Vector3 &b)
{
    // The cross product gives the axis and the dot product the angle, so the result is the
    // shortest turn from a to b. For X to Y the axis is Z and theta pi/2, giving w = z = 0.7071.
    // The kEpsilon test uses the unnormalised cross product, so it depends on the lengths of both
    // vectors.
    const Vector3 axb = a.cross(b);
    const float c = axb.length();
    const float n = std::sqrt(a.lengthSquared() * b.lengthSquared());
    if (c < kEpsilon) {
        // Parallel, opposite or very short. Opposite directions turn by pi about a
        // perpendicular axis; everything else keeps the identity.
        if (n > 0.0f && a.dot(b) / n < -0.9999f) {
            const Vector3 axis = perpendicular(a);
            w = 0.0f; x = axis.x; y = axis.y; z = axis.z;
            return *this;
        }
        return setIdentity();
    }
    if (n == 0.0f)
        return setIdentity();
    const float cosT = a.dot(b) / n;
    float theta;
    if (cosT >= 1.0f)
        return setIdentity();
    // Rounding can carry the quotient past -1, where acos would return NaN.
    if (cosT <= -1.0f)
        theta = float(kzangles::kPi);
    else
        theta = std::acos(cosT);
    if (snap(theta) == 0.0f)
        return setIdentity();
    const Vector3 axis = (axb / c).normalized();
    const float s = std::sin(theta * 0.5f);
    w = std::cos(theta * 0.5f);
    x = axis.x * s; y = axis.y * s; z = axis.z * s;
    const float len = length();
    if (len > 0.0f)
        *this /= len;
    return *this;
}

Quaternion &Quaternion::setVectorToVectorYZ(const Vector3 &a, const Vector3 &b)
{
    // Without x the cross product lies along X, so the general case turns about X alone. A vector
    // along X becomes zero and yields the identity.
    return setVectorToVector(Vector3(0.0f, a.y, a.z), Vector3(0.0f, b.y, b.z));
}

Quaternion &Quaternion::setDirection(float dx, float dy, float dz, float ux, float uy, float uz)
{
    float a, b, c;
    directionAngles(dx, dy, dz, ux, uy, uz, a, b, c);
    // The same turns as in Matrix4::setDirection, multiplied from the last applied to the first:
    // -a about X, -b about Y, c about Z.
    setRotate(1.0f, 0.0f, 0.0f, -a);
    mul(Quaternion(std::cos(-b * 0.5f), 0.0f, std::sin(-b * 0.5f), 0.0f));
    mul(Quaternion(std::cos(c * 0.5f), 0.0f, 0.0f, std::sin(c * 0.5f)));
    w = snap(w);
    return *this;
}

Quaternion &Quaternion::setEuler(float ex, float ey, float ez)
{
    // Expands qy * qx * qz: the turn about Z applies first, then X, then Y. toEuler reads back
    // this order, so the two must change together.
    const float hx = ex * 0.5f, hy = ey * 0.5f, hz = ez * 0.5f;
    if (snap(hx) == 0.0f && snap(hy) == 0.0f && snap(hz) == 0.0f)
        return setIdentity();
    const float sx = std::sin(hx), cx = std::cos(hx);
    const float sy = std::sin(hy), cy = std::cos(hy);
    const float sz = std::sin(hz), cz = std::cos(hz);
    w = cx * cy * cz + sx * sy * sz;
    x = sx * cy * cz + cx * sy * sz;
    y = cx * sy * cz - sx * cy * sz;
    z = cx * cy * sz - sx * sy * cz;
    return *this;
}

Vector3 Quaternion::toEuler() const
{
    // Dividing by the squared length lets a quaternion of another length give the same angles; a
    // zero one uses 1 and yields zero angles.
    float n = w * w + x * x + y * y + z * z;
    if (snap(n) == 0.0f)
        n = 1.0f;
    // Clamped: rounding can push a unit quaternion's term just past 1.
    const float ex = std::asin(clampUnit(2.0f * (w * x - y * z) / n));
    // asin(1) as a float is slightly above kHalfPi, so the pole branches catch a term of exactly 1
    // or -1. With y = 30 and z = 10 degrees, the pole at +pi/2 reports y = 20 and the one at -pi/2
    // reports y = 40.
    float ey, ez;
    // At the poles the turns about Z and Y share one axis: report it all in y, z = 0.
    // qx(+pi/2) * qz(z) == qy(-z) * qx(+pi/2) and qx(-pi/2) * qz(z) == qy(z) * qx(-pi/2),
    // so the atan2 below measures -(y - z) at +pi/2 and -(y + z) at -pi/2.
    if (double(ex) >= kHalfPi) {
        ey = -std::atan2(2.0f * (w * z - x * y) / n, 1.0f - 2.0f * (y * y + z * z) / n);
        ez = 0.0f;
    } else if (double(ex) <= -kHalfPi) {
        ey = std::atan2(2.0f * (w * z - x * y) / n, 1.0f - 2.0f * (y * y + z * z) / n);
        ez = 0.0f;
    } else {
        ey = std::atan2(2.0f * (w * y + x * z) / n, 1.0f - 2.0f * (x * x + y * y) / n);
        ez = std::atan2(2.0f * (w * z + x * y) / n, 1.0f - 2.0f * (x * x + z * z) / n);
    }
    return {ex, ey, ez};
}

Quaternion &Quaternion::setEulerZYX(float ex, float ey, float ez)
{
    // Expands qz * qy * qx: X applies first, then Y, then Z, unlike setEuler.
    const float hx = ex * 0.5f, hy = ey * 0.5f, hz = ez * 0.5f;
    const float sx = std::sin(hx), cx = std::cos(hx);
    const float sy = std::sin(hy), cy = std::cos(hy);
    const float sz = std::sin(hz), cz = std::cos(hz);
    w = cx * cy * cz + sx * sy * sz;
    x = sx * cy * cz - cx * sy * sz;
    y = cx * sy * cz + sx * cy * sz;
    z = cx * cy * sz - sx * sy * cz;
    return *this;
}

Vector3 Quaternion::toEulerZYX() const
{
    // The atan2 ratios do not depend on the quaternion's length, but the asin term does, so a unit
    // quaternion is expected.
    const float ex = std::atan2(2.0f * (w * x + y * z), w * w - x * x - y * y + z * z);
    const float ey = std::asin(clampUnit(2.0f * (w * y - x * z)));
    const float ez = std::atan2(2.0f * (w * z + x * y), w * w + x * x - y * y - z * z);
    return {ex, ey, ez};
}

Vector3 Quaternion::toEulerYZX() const
{
    // Angles for the product qy * qz * qx, where test / unit is half the sine of the Z angle.
    // Beyond 0.499, about 86.4 degrees, Z is reported as a quarter turn and the X turn is merged
    // into Y: y = 30 and x = 10 degrees at z = 90 come back as y = 40.
    const float test = x * y + z * w;
    const float unit = w * w + x * x + y * y + z * z;
    if (test > 0.499f * unit)
        return {0.0f, 2.0f * std::atan2(x, w), float(kHalfPi)};
    if (test < -0.499f * unit)
        return {0.0f, -2.0f * std::atan2(x, w), float(-kHalfPi)};
    const float ey = std::atan2(2.0f * y * w - 2.0f * x * z, x * x - y * y - z * z + w * w);
    const float ez = std::asin(clampUnit(2.0f * test / unit));
    const float ex = std::atan2(2.0f * x * w - 2.0f * y * z, w * w - x * x + y * y - z * z);
    return {ex, ey, ez};
}

void Quaternion::toAxisAngle(Vector3 &axis, float &angle) const
{
    // With almost no vector part the axis is undefined, so Y stands in; the identity gives Y and
    // angle 0.
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len <= kEpsilon)
        axis = Vector3(0.0f, 1.0f, 0.0f);
    else
        axis = Vector3(x / len, y / len, z / len);
    // 2 acos(w) over the whole range: with the axis above it always names the same rotation
    // as the quaternion, including turns of pi or more (w <= 0).
    angle = 2.0f * std::acos(clampUnit(w));
}

Quaternion &Quaternion::slerp(const Quaternion &q, float t)
{
    // The sign of the dot product is kept, so a negative one goes the longer way round; negating
    // one input beforehand gives the shorter turn.
    const float d = clampUnit(dot(q));
    const float theta = std::acos(d);
    if (std::fabs(double(theta)) < 0.01)
        return *this;
    // The sine of theta, from cos theta = d. Small angles have already returned, so a tiny s here
    // means theta near pi, where dividing by it would blow up.
    const float s = std::sqrt(1.0f - d * d);
    if (s < 0.01f) {
        // Antipodal: averaging would give a zero quaternion. Go over the great circle
        // through a quaternion perpendicular to this one instead, arriving at -this (~ q).
        const Quaternion p(-x, w, -z, y);
        // The weights run from (1, 0) at t = 0 through (0, 1) at t = 0.5 to (-1, 0) at t = 1.
        const float a = std::sin(float((0.5 - double(t)) * kzangles::kPi));
        const float b = std::sin(float(double(t) * kzangles::kPi));
        *this = *this * a + p * b;
        return *this;
    }
    // At theta = pi/2 and t = 0.5 both weights are 0.7071, which keeps unit length.
    const float a = std::sin((1.0f - t) * theta) / s;
    const float b = std::sin(t * theta) / s;
    *this = *this * a + q * b;
    return *this;
}

// ---------------------------------------------------------------- debug printers

QDebug operator<<(QDebug dbg, const Vector2 &v)
{
    // The saver restores the stream's settings on return, so nospace does not leak into the
    // caller's output.
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "Vector2(" << v.x << ", " << v.y << ")";
    return dbg;
}

QDebug operator<<(QDebug dbg, const Vector3 &v)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "Vector3(" << v.x << ", " << v.y << ", " << v.z << ")";
    return dbg;
}

QDebug operator<<(QDebug dbg, const Vector4 &v)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "Vector4(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
    return dbg;
}

QDebug operator<<(QDebug dbg, const Quaternion &q)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "Quaternion(" << q.w << ", " << q.x << ", " << q.y << ", " << q.z << ")";
    return dbg;
}

QDebug operator<<(QDebug dbg, const Matrix4 &mat)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "Matrix4(\n";
    // Printed transposed (column-vector layout): the translation is the last column.
    for (int j = 0; j < 4; ++j) {
        // The width returns to 0 before the line break so that the break is not padded.
        dbg << qSetFieldWidth(10) << mat.m[j] << mat.m[4 + j] << mat.m[8 + j] << mat.m[12 + j]
            << qSetFieldWidth(0) << "\n";
    }
    dbg << ")";
    return dbg;
}

} // namespace zvm
