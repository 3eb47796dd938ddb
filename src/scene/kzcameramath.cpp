/*
 * Builds the camera's rotation and translation matrices and applies them to points and directions.
 * Elements are stored row by row, with the translation in m[12] to m[14]. The functions keep no
 * state, and a fallback result for a singular matrix or a parallel line comes back without any
 * other sign.
 */
#include "scene/kzcameramath.h"

#include <cmath>

namespace kzcamera {

using zvm::Matrix4;
using zvm::Vector3;

Matrix4 rotationX(float degrees)
{
    const double a = radians(degrees);
    const float c = float(std::cos(a));
    const float s = float(std::sin(a));
    Matrix4 r;
    // Only the four elements of the turning plane are written; the others rely on a new Matrix4
    // being the identity. At 90 degrees (0, 1, 0) goes to (0, 0, 1).
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
    return r;
}

Matrix4 rotationY(float degrees)
{
    const double a = radians(degrees);
    const float c = float(std::cos(a));
    const float s = float(std::sin(a));
    Matrix4 r;
    r.m[0] = c;
    r.m[2] = -s;
    r.m[8] = s;
    r.m[10] = c;
    return r;
}

Matrix4 rotationZ(float degrees)
{
    const double a = radians(degrees);
    const float c = float(std::cos(a));
    const float s = float(std::sin(a));
    Matrix4 r;
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
}

Matrix4 translationMatrix(const Vector3 &t)
{
    Matrix4 m;
    m.setTranslation(t);
    return m;
}

zvm::Vector4 transformHomogeneous(const Vector3 &p, const Matrix4 &m)
{
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
            p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14],
            p.x * m.m[3] + p.y * m.m[7] + p.z * m.m[11] + m.m[15]};
}

Vector3 transformPoint(const Vector3 &p, const Matrix4 &m)
{
    const zvm::Vector4 h = transformHomogeneous(p, m);
    if (h.w == 1.0f)
        return {h.x, h.y, h.z};
    return {h.x / h.w, h.y / h.w, h.z / h.w};
}

Vector3 transformDirection(const Vector3 &v, const Matrix4 &m)
{
    return {v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
            v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10]};
}

Matrix4 inverted(const Matrix4 &m)
{
    Matrix4 r = m;
    if (!r.invert())
        return m;
    return r;
}

Vector3 rigidEye(const Matrix4 &m)
{
    // Holds only while the 3 x 3 part is a pure rotation, whose transpose is its inverse; with
    // scale in it the result is wrong. Without rotation, a translation of (0, 0, 5) gives (0, 0,
    // -5).
    const Vector3 t = m.translation();
    return {-(t.x * m.m[0] + t.y * m.m[1] + t.z * m.m[2]),
            -(t.x * m.m[4] + t.y * m.m[5] + t.z * m.m[6]),
            -(t.x * m.m[8] + t.y * m.m[9] + t.z * m.m[10])};
}

Vector3 linePlaneIntersection(const Vector3 &a, const Vector3 &b, const Vector3 &p,
                              const Vector3 &normal)
{
    const Vector3 dir = b - a;
    const float denominator = normal.dot(dir);
    if (denominator == 0.0f)
        return {};
    // The position along the line, 0 at a and 1 at b, not limited to that range. From (0, 0, 0) to
    // (0, 0, 2) with the plane z = 3, t is 3 / 2 = 1.5 and the result (0, 0, 3).
    const float t = normal.dot(p - a) / denominator;
    return a + dir * t;
}

} // namespace kzcamera
