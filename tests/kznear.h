#pragma once

// Approximate comparisons of the tests. near() asks every component to lie within the tolerance,
// within() asks two points to lie within a distance of each other.

#include "math/zvm.h"

#include <QByteArray>
#include <QColor>
#include <QVector>
#include <QtTest>

#include <cmath>

namespace kztest {

inline bool near(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

inline bool near(const zvm::Vector2 &a, const zvm::Vector2 &b, float tolerance)
{
    return near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance);
}

inline bool near(const zvm::Vector3 &a, const zvm::Vector3 &b, float tolerance)
{
    return near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance) && near(a.z, b.z, tolerance);
}

inline bool near(const zvm::Quaternion &a, const zvm::Quaternion &b, float tolerance)
{
    return near(a.w, b.w, tolerance) && near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance)
           && near(a.z, b.z, tolerance);
}

inline bool near(const zvm::Matrix4 &a, const zvm::Matrix4 &b, float tolerance)
{
    for (int i = 0; i < 16; ++i) {
        if (!near(a.m[i], b.m[i], tolerance))
            return false;
    }
    return true;
}

// Two lists of points of one length whose points pair up within the tolerance, component by
// component.
inline bool near(const QVector<zvm::Vector3> &a, const QVector<zvm::Vector3> &b, float tolerance)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!near(a.at(i), b.at(i), tolerance))
            return false;
    }
    return true;
}

inline bool within(const zvm::Vector3 &a, const zvm::Vector3 &b, float distance)
{
    return (a - b).length() <= distance;
}

inline QByteArray describeVector(const zvm::Vector3 &v)
{
    return "(" + QByteArray::number(v.x) + ", " + QByteArray::number(v.y) + ", "
           + QByteArray::number(v.z) + ")";
}

// The summed difference of the red, green and blue channels.
inline int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace kztest

// Every component of the vectors within tolerance; a failure shows both vectors.
#define QVERIFY_NEAR(actual, expected, tolerance)                                                 \
    QVERIFY2(kztest::near((actual), (expected), (tolerance)),                                     \
             (kztest::describeVector(actual) + " != " + kztest::describeVector(expected)).constData())

// The points within distance of each other; a failure shows both points.
#define QVERIFY_WITHIN(actual, expected, distance)                                                \
    QVERIFY2(kztest::within((actual), (expected), (distance)),                                    \
             (kztest::describeVector(actual) + " vs " + kztest::describeVector(expected)).constData())
