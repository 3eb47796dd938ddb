#pragma once

// The angle constants of the geometry, the tools and the panels, in double and in float (a float
// expression keeps its float arithmetic with the float ones).
namespace kzangles {

constexpr double kPi = 3.14159265358979323846;
constexpr float kPiF = 3.14159265358979323846f;
constexpr double kRadToDeg = 57.29577951308232;
constexpr float kRadToDegF = 57.29577951308232f;

// Degrees to radians as stored angles are written: the product with 1/180 in single precision,
// then with pi in double, rounded to a float.
inline float storedRadians(double degrees)
{
    return float(double(float(degrees) * (1.0f / 180.0f)) * kPi);
}

// A stored angle in degrees as the panels show it (the product in double).
inline double toDegrees(float radians)
{
    return double(radians) * kRadToDeg;
}

} // namespace kzangles
