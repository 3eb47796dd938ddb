#pragma once

// Double-precision vectors, quaternions and 4 x 4 matrices of the FBX layer. Matrices act on column
// vectors and are stored column by column, as FBX files store them (translation in elements 12..14).

#include <array>

struct KZFbxVector2
{
    double v[2] = {0.0, 0.0};
    KZFbxVector2() = default;
    KZFbxVector2(double x, double y) : v{x, y} {}
    double &operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }
    bool operator==(const KZFbxVector2 &o) const { return v[0] == o.v[0] && v[1] == o.v[1]; }
    bool operator!=(const KZFbxVector2 &o) const { return !(*this == o); }
};

struct KZFbxVector4
{
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    KZFbxVector4() = default;
    KZFbxVector4(double x, double y, double z, double w = 0.0) : v{x, y, z, w} {}
    double &operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }
    bool operator==(const KZFbxVector4 &o) const
    {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3];
    }
    bool operator!=(const KZFbxVector4 &o) const { return !(*this == o); }
    // Equality of x, y and z only (w is not part of a position, rotation or scaling).
    bool sameXYZ(const KZFbxVector4 &o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};

struct KZFbxQuaternion
{
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
    KZFbxQuaternion() = default;
    KZFbxQuaternion(double qx, double qy, double qz, double qw) : x(qx), y(qy), z(qz), w(qw) {}
};

// The order in which Euler angles apply: XYZ rotates about x first, then y, then z.
enum class KZFbxRotationOrder { XYZ, XZY, YZX, YXZ, ZXY, ZYX };

class KZFbxMatrix
{
public:
    KZFbxMatrix(); // identity
    explicit KZFbxMatrix(const std::array<double, 16> &columns);

    double operator()(int row, int column) const { return m[column * 4 + row]; }
    double &operator()(int row, int column) { return m[column * 4 + row]; }
    const double *data() const { return m.data(); }
    bool operator==(const KZFbxMatrix &o) const { return m == o.m; }
    bool operator!=(const KZFbxMatrix &o) const { return m != o.m; }

    KZFbxMatrix operator*(const KZFbxMatrix &o) const;
    KZFbxMatrix inverse() const; // general inverse; the identity for a singular matrix

    static KZFbxMatrix translation(const KZFbxVector4 &t);
    static KZFbxMatrix scaling(const KZFbxVector4 &s);
    // Rotation from Euler degrees applied in the given order.
    static KZFbxMatrix rotation(const KZFbxVector4 &degrees, KZFbxRotationOrder order = KZFbxRotationOrder::XYZ);
    static KZFbxMatrix fromTRS(const KZFbxVector4 &t, const KZFbxVector4 &degrees, const KZFbxVector4 &s);

    KZFbxVector4 getT() const;
    KZFbxVector4 getS() const;        // column lengths, negative x when the matrix mirrors
    KZFbxVector4 getR() const;        // XYZ Euler degrees of the rotation part
    KZFbxQuaternion getQ() const;
    KZFbxMatrix rotationPart() const; // the rotation alone (scale taken out), no translation
    KZFbxVector4 multT(const KZFbxVector4 &point) const; // the point (w taken as 1) transformed
    void setT(const KZFbxVector4 &t);
    void setQ(const KZFbxQuaternion &q); // rotation from q, unit scale; keeps the translation
    void setR(const KZFbxVector4 &degrees);

private:
    std::array<double, 16> m;
};

// Euler degrees (XYZ order) of a unit quaternion and back.
KZFbxVector4 kzFbxQuaternionToEuler(const KZFbxQuaternion &q);
