/*
 * Builds one pair of quaternions for the turn about x and one for the turn about y, then blends
 * each pair on its own for a given progress. The constructor settles the pairs and their signs,
 * and the other methods only read them. The playing time follows from the angle through which the
 * two turns swing the view axis.
 */
#include "scene/kzcameratween.h"

#include <algorithm>
#include <cmath>

namespace {

const float degreesToRadians = float(M_PI / 180.0);
const double radiansToDegrees = 57.29577951308232;

zvm::Quaternion aboutX(float degrees)
{
    const float half = degrees * degreesToRadians * 0.5f;
    return {std::cos(half), std::sin(half), 0.0f, 0.0f};
}

zvm::Quaternion aboutY(float degrees)
{
    const float half = degrees * degreesToRadians * 0.5f;
    return {std::cos(half), 0.0f, std::sin(half), 0.0f};
}

// The angle between the view axis turned by a and by b.
float axisAngle(const zvm::Quaternion &a, const zvm::Quaternion &b)
{
    zvm::Vector3 u(0.0f, 0.0f, 1.0f);
    zvm::Vector3 v(0.0f, 0.0f, 1.0f);
    u.mul(a);
    v.mul(b);
    const float lengths = u.length() * v.length();
    if (lengths <= 0.0f)
        return 0.0f;
    const float cosine = u.dot(v) / lengths;
    // Rounding can push the cosine just outside -1 to 1, where acos gives NaN.
    if (cosine <= -1.0f)
        return float(M_PI);
    return std::acos(std::min(cosine, 1.0f));
}

} // namespace

// A quaternion and its negative are the same rotation, and a negative dot product marks the longer
// arc. From 0 to 350 degrees the dot is cos 175, about -0.996, so the end is negated and the turn
// covers 10 degrees.
KZCameraTween::KZCameraTween(const zvm::Vector3 &from, const zvm::Vector3 &to)
    : m_fromX(aboutX(from.x))
    , m_toX(aboutX(to.x))
    , m_fromY(aboutY(from.y))
    , m_toY(aboutY(to.y))
{
    // The shorter way round.
    if (m_fromX.dot(m_toX) < 0.0f)
        m_toX = -m_toX;
    if (m_fromY.dot(m_toY) < 0.0f)
        m_toY = -m_toY;
}

int KZCameraTween::durationForTurn(float radians)
{
    // A quarter turn, about 1.571 radians, gives 314; 0.2 radians gives 40, raised to 100.
    return std::clamp(int(radians * 200.0f), 100, 500);
}

float KZCameraTween::turnAngle() const
{
    return axisAngle(m_fromY, m_toY) + axisAngle(m_fromX, m_toX);
}

zvm::Vector3 KZCameraTween::rotationAt(float progress) const
{
    zvm::Quaternion x = m_fromX;
    x.slerp(m_toX, progress);
    zvm::Quaternion y = m_fromY;
    y.slerp(m_toY, progress);
    const zvm::Vector3 euler = (y * x).toEuler();
    return {float(euler.x * radiansToDegrees), float(euler.y * radiansToDegrees),
            float(euler.z * radiansToDegrees)};
}
