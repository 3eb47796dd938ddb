#pragma once

#include <cmath>

class QDebug;

// Value types of the system's geometry: plain 32-bit floats, no heap, no virtuals.
//
// Conventions (every other module relies on them):
// - Matrix4 is row-major for row vectors: p' = p * M. Element m[4*i + j] is row i, column j.
//   Rows 0..2 are the images of the X, Y, Z axes, row 3 (m[12..14]) the translation.
//   A * B applied to a point applies A first, then B.
// - Quaternion stores w first. A unit q rotates v as q * (0, v) * conj(q) (right-handed:
//   +90 degrees about Z turns +X into +Y). q1 * q2 applies q2 first, and
//   M(q1 * q2) == M(q2) * M(q1).
namespace zvm {

// Single-precision machine epsilon; values strictly inside (-kEpsilon, kEpsilon) are "snapped" to 0.
constexpr float kEpsilon = 1.1920929e-7f;

inline float snap(float v) { return (v > -kEpsilon && v < kEpsilon) ? 0.0f : v; }

class Vector3;
class Vector4;
class Quaternion;
class Matrix4;

class Vector2
{
public:
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float ax, float ay) : x(ax), y(ay) {}

    Vector2 operator+(const Vector2 &o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(const Vector2 &o) const { return {x - o.x, y - o.y}; }
    Vector2 operator-() const { return {-x, -y}; }
    Vector2 operator*(float f) const { return {x * f, y * f}; }
    Vector2 operator/(float f) const { return {x / f, y / f}; }
    Vector2 &operator+=(const Vector2 &o) { x += o.x; y += o.y; return *this; }
    Vector2 &operator-=(const Vector2 &o) { x -= o.x; y -= o.y; return *this; }
    Vector2 &operator*=(float f) { x *= f; y *= f; return *this; }
    Vector2 &operator/=(float f) { x /= f; y /= f; return *this; }

    // Exact: equal when no component is less or greater than the other's.
    bool operator==(const Vector2 &o) const { return !(x < o.x || x > o.x || y < o.y || y > o.y); }
    bool operator!=(const Vector2 &o) const { return !(*this == o); }
    // Lexicographic (x first), for sorting 2D points.
    bool operator<(const Vector2 &o) const { return x < o.x || (x == o.x && y < o.y); }
    bool operator>(const Vector2 &o) const { return x > o.x || (x == o.x && y > o.y); }

    float dot(const Vector2 &o) const { return x * o.x + y * o.y; }
    // z of the 3D cross product of (x, y, 0) and (o.x, o.y, 0).
    float cross(const Vector2 &o) const { return x * o.y - y * o.x; }
    float lengthSquared() const { return x * x + y * y; }
    float length() const { return std::sqrt(lengthSquared()); }
    // Normalises in place; a vector of non-positive length becomes zero.
    Vector2 &normalize()
    {
        const float l = length();
        if (l > 0.0f) { x /= l; y /= l; } else { x = y = 0.0f; }
        return *this;
    }
    [[nodiscard]] Vector2 normalized() const { Vector2 v(*this); return v.normalize(); }
};

inline Vector2 operator*(float f, const Vector2 &v) { return v * f; }

class Vector3
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    constexpr explicit Vector3(const Vector2 &v) : x(v.x), y(v.y), z(0.0f) {}
    // The translation (m12, m13, m14).
    inline explicit Vector3(const Matrix4 &m);
    // The vector part (x, y, z).
    inline explicit Vector3(const Quaternion &q);

    float &operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    Vector3 operator+(const Vector3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float f) const { return {x * f, y * f, z * f}; }
    Vector3 operator/(float f) const { return {x / f, y / f, z / f}; }
    Vector3 &operator+=(const Vector3 &o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3 &operator-=(const Vector3 &o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3 &operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    Vector3 &operator/=(float f) { x /= f; y /= f; z /= f; return *this; }

    bool operator==(const Vector3 &o) const
    {
        return !(x < o.x || x > o.x || y < o.y || y > o.y || z < o.z || z > o.z);
    }
    bool operator!=(const Vector3 &o) const { return !(*this == o); }

    float dot(const Vector3 &o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3 cross(const Vector3 &o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    float lengthSquared() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquared()); }
    // Normalises in place; a vector of non-positive length becomes zero.
    Vector3 &normalize()
    {
        const float l = length();
        if (l > 0.0f) { x /= l; y /= l; z /= l; } else { x = y = z = 0.0f; }
        return *this;
    }
    [[nodiscard]] Vector3 normalized() const { Vector3 v(*this); return v.normalize(); }

    // Point transform by a row-vector matrix, translation included (no division by w).
    inline Vector3 &mul(const Matrix4 &m);
    inline Vector3 operator*(const Matrix4 &m) const;
    // Rotation q * (0, v) * conj(q). q is not normalised: a quaternion of length L also
    // scales the vector by L squared.
    inline Vector3 &mul(const Quaternion &q);
    inline Vector3 operator*(const Quaternion &q) const;
};

inline Vector3 operator*(float f, const Vector3 &v) { return v * f; }
inline float dot(const Vector3 &a, const Vector3 &b) { return a.dot(b); }
inline Vector3 cross(const Vector3 &a, const Vector3 &b) { return a.cross(b); }

class Vector4
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    Vector4 operator+(const Vector4 &o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Vector4 operator-(const Vector4 &o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Vector4 operator-() const { return {-x, -y, -z, -w}; }
    Vector4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
    Vector4 operator/(float f) const { const float r = 1.0f / f; return *this * r; }
    Vector4 &operator+=(const Vector4 &o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    Vector4 &operator-=(const Vector4 &o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    Vector4 &operator*=(float f) { x *= f; y *= f; z *= f; w *= f; return *this; }
    Vector4 &operator/=(float f) { return *this *= 1.0f / f; }

    bool operator==(const Vector4 &o) const
    {
        return !(x < o.x || x > o.x || y < o.y || y > o.y || z < o.z || z > o.z || w < o.w
                 || w > o.w);
    }
    bool operator!=(const Vector4 &o) const { return !(*this == o); }

    float dot(const Vector4 &o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float lengthSquared() const { return dot(*this); }
    float length() const { return std::sqrt(lengthSquared()); }
};

inline Vector4 operator*(float f, const Vector4 &v) { return v * f; }

class Matrix4
{
public:
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    constexpr Matrix4() = default;

    float &operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    float *data() { return m; }
    const float *data() const { return m; }

    bool operator==(const Matrix4 &o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] < o.m[i] || m[i] > o.m[i])
                return false;
        return true;
    }
    bool operator!=(const Matrix4 &o) const { return !(*this == o); }

    Matrix4 &setIdentity() { *this = Matrix4(); return *this; }
    // Overwrites all 16 elements with the rotation matrix of a unit quaternion.
    Matrix4 &setRotation(const Quaternion &q);
    Matrix4 &setTranslation(const Vector3 &t) { m[12] = t.x; m[13] = t.y; m[14] = t.z; return *this; }
    Vector3 translation() const { return {m[12], m[13], m[14]}; }

    // this * b: this applied first, then b.
    Matrix4 mul(const Matrix4 &b) const
    {
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[4 * i + j] = m[4 * i] * b.m[j] + m[4 * i + 1] * b.m[4 + j]
                                 + m[4 * i + 2] * b.m[8 + j] + m[4 * i + 3] * b.m[12 + j];
        return r;
    }
    static Matrix4 mul(const Matrix4 &a, const Matrix4 &b) { return a.mul(b); }
    Matrix4 operator*(const Matrix4 &b) const { return mul(b); }
    Matrix4 &operator*=(const Matrix4 &b) { *this = mul(b); return *this; }

    // this * M(q): the existing transform first, then the rotation.
    Matrix4 operator*(const Quaternion &q) const;
    Matrix4 &operator*=(const Quaternion &q);

    // Move the translation only.
    Matrix4 &operator+=(const Vector3 &v) { m[12] += v.x; m[13] += v.y; m[14] += v.z; return *this; }
    Matrix4 &operator-=(const Vector3 &v) { m[12] -= v.x; m[13] -= v.y; m[14] -= v.z; return *this; }

    // General inverse by cofactors, in place. Returns false and leaves the matrix unchanged
    // when the determinant is 0; callers must handle that.
    [[nodiscard]] bool invert();
    float determinant() const;
    // Replaces the matrix by the inverse of its rotation part (translation 0).
    Matrix4 &invertRotation();
    // Orientation that points the Z axis along the direction with the Y axis towards up;
    // the same rotation as Quaternion::setDirection.
    Matrix4 &setDirection(float dx, float dy, float dz, float ux, float uy, float uz);
    Matrix4 &setDirection(const Vector3 &dir, const Vector3 &up)
    {
        return setDirection(dir.x, dir.y, dir.z, up.x, up.y, up.z);
    }
};

// Reflection through the plane n . p + d = 0 (n of unit length, the caller's to guarantee).
void mirrorMatrix(Matrix4 &out, float d, float nx, float ny, float nz);
// plane = (d, nx, ny, nz).
inline void mirrorMatrix(Matrix4 &out, const float plane[4])
{
    mirrorMatrix(out, plane[0], plane[1], plane[2], plane[3]);
}

class Quaternion
{
public:
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float aw, float ax, float ay, float az) : w(aw), x(ax), y(ay), z(az) {}
    // The pure quaternion (0, v).
    constexpr explicit Quaternion(const Vector3 &v) : w(0.0f), x(v.x), y(v.y), z(v.z) {}

    // Hamilton product this * q (q is applied first when rotating).
    Quaternion operator*(const Quaternion &q) const
    {
        return {w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
                w * q.y - x * q.z + y * q.w + z * q.x, w * q.z + x * q.y - y * q.x + z * q.w};
    }
    Quaternion &mul(const Quaternion &q) { *this = *this * q; return *this; }
    Quaternion &operator*=(const Quaternion &q) { return mul(q); }
    // this * (quaternion of the matrix's rotation part).
    Quaternion operator*(const Matrix4 &m) const;
    Quaternion &operator*=(const Matrix4 &m);

    Quaternion operator+(const Quaternion &q) const { return {w + q.w, x + q.x, y + q.y, z + q.z}; }
    Quaternion &operator+=(const Quaternion &q) { w += q.w; x += q.x; y += q.y; z += q.z; return *this; }
    Quaternion operator-() const { return {-w, -x, -y, -z}; }
    Quaternion operator*(float f) const { return {w * f, x * f, y * f, z * f}; }
    Quaternion &operator*=(float f) { w *= f; x *= f; y *= f; z *= f; return *this; }
    Quaternion operator/(float f) const { return *this * (1.0f / f); }
    Quaternion &operator/=(float f) { return *this *= 1.0f / f; }

    bool operator==(const Quaternion &o) const
    {
        return !(w < o.w || w > o.w || x < o.x || x > o.x || y < o.y || y > o.y || z < o.z
                 || z > o.z);
    }
    bool operator!=(const Quaternion &o) const { return !(*this == o); }

    [[nodiscard]] Quaternion conjugate() const { return {w, -x, -y, -z}; }
    float dot(const Quaternion &q) const { return w * q.w + x * q.x + y * q.y + z * q.z; }
    float lengthSquared() const { return dot(*this); }
    float length() const { return std::sqrt(lengthSquared()); }
    // In place: this * (1 - t) + q * t, componentwise, not normalised.
    Quaternion &lerp(const Quaternion &q, float t)
    {
        const float s = 1.0f - t;
        w = w * s + q.w * t; x = x * s + q.x * t; y = y * s + q.y * t; z = z * s + q.z * t;
        return *this;
    }
    // True for (1, 0, 0, 0) and (-1, 0, 0, 0) exactly.
    bool isIdentity() const { return (w == 1.0f || w == -1.0f) && x == 0.0f && y == 0.0f && z == 0.0f; }
    Quaternion &setIdentity() { w = 1.0f; x = y = z = 0.0f; return *this; }

    // Quaternion of the rotation part (upper 3 x 3) of a matrix.
    Quaternion &setRotation(const Matrix4 &m);
    // Rotation by angle (radians) about the axis (normalised here). A zero axis gives the identity.
    Quaternion &setRotate(float ax, float ay, float az, float angle);
    Quaternion &setRotate(const Vector3 &axis, float angle) { return setRotate(axis.x, axis.y, axis.z, angle); }
    // Shortest rotation that turns direction a into direction b. Parallel or zero-length
    // inputs give the identity; opposite directions give a half turn about an axis
    // perpendicular to a.
    Quaternion &setVectorToVector(const Vector3 &a, const Vector3 &b);
    // The same for the (y, z) parts only: a rotation about the X axis.
    Quaternion &setVectorToVectorYZ(const Vector3 &a, const Vector3 &b);
    // Orientation for bones, strands and joints: see Matrix4::setDirection.
    Quaternion &setDirection(float dx, float dy, float dz, float ux, float uy, float uz);
    Quaternion &setDirection(const Vector3 &dir, const Vector3 &up)
    {
        return setDirection(dir.x, dir.y, dir.z, up.x, up.y, up.z);
    }

    // Panel convention: q = qy(y) * qx(x) * qz(z), i.e. about Z first, then X, then Y (fixed axes).
    Quaternion &setEuler(float ex, float ey, float ez);
    Quaternion &setEuler(const Vector3 &e) { return setEuler(e.x, e.y, e.z); }
    Vector3 toEuler() const;
    // Interchange convention: q = qz(z) * qy(y) * qx(x), i.e. about X first, then Y, then Z.
    Quaternion &setEulerZYX(float ex, float ey, float ez);
    Quaternion &setEulerZYX(const Vector3 &e) { return setEulerZYX(e.x, e.y, e.z); }
    Vector3 toEulerZYX() const;
    // Inverse of q = qy(Y) * qz(Z) * qx(X), returned as (X, Y, Z).
    Vector3 toEulerYZX() const;

    // Unit axis ((0, 1, 0) when there is no vector part) and angle 2 * acos(w) in [0, 2 pi].
    void toAxisAngle(Vector3 &axis, float &angle) const;
    // In place towards q by t along the great circle (no sign flip: a negative dot product
    // follows the longer arc). Nearly equal inputs (angle below 0.01) leave this unchanged.
    Quaternion &slerp(const Quaternion &q, float t);
};

inline Quaternion operator*(float f, const Quaternion &q) { return q * f; }

// ---- inline definitions needing complete types ----

inline Vector3::Vector3(const Matrix4 &mat) : x(mat.m[12]), y(mat.m[13]), z(mat.m[14]) {}
inline Vector3::Vector3(const Quaternion &q) : x(q.x), y(q.y), z(q.z) {}

inline Vector3 &Vector3::mul(const Matrix4 &mat)
{
    const float *m = mat.m;
    const float nx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float ny = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float nz = m[2] * x + m[6] * y + m[10] * z + m[14];
    x = nx; y = ny; z = nz;
    return *this;
}

inline Vector3 Vector3::operator*(const Matrix4 &m) const { Vector3 v(*this); return v.mul(m); }

inline Vector3 &Vector3::mul(const Quaternion &q)
{
    // q (0, v) conj(q) expanded: (w^2 - u.u) v + 2 (u.v) u + 2 w (u x v), with u the vector part.
    const float uv = q.x * x + q.y * y + q.z * z;
    const float s = q.w * q.w - (q.x * q.x + q.y * q.y + q.z * q.z);
    const float cx = q.y * z - q.z * y;
    const float cy = q.z * x - q.x * z;
    const float cz = q.x * y - q.y * x;
    const float nx = s * x + 2.0f * (uv * q.x + q.w * cx);
    const float ny = s * y + 2.0f * (uv * q.y + q.w * cy);
    const float nz = s * z + 2.0f * (uv * q.z + q.w * cz);
    x = nx; y = ny; z = nz;
    return *this;
}

inline Vector3 Vector3::operator*(const Quaternion &q) const { Vector3 v(*this); return v.mul(q); }

// Debug printers (spaces suppressed, stream state restored).
QDebug operator<<(QDebug dbg, const Vector2 &v);
QDebug operator<<(QDebug dbg, const Vector3 &v);
QDebug operator<<(QDebug dbg, const Vector4 &v);
QDebug operator<<(QDebug dbg, const Quaternion &q);
QDebug operator<<(QDebug dbg, const Matrix4 &m);

} // namespace zvm
