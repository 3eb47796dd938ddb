/*
 * Gives the camera tests a common way to build input events, ready a camera for projection, and
 * compare pixels and matrices with a tolerance.
 */
#pragma once

#include "kznear.h"
#include "math/zvm.h"
#include "scene/kzcameranode.h"

#include <QString>
#include <QtTest>

#include <cmath>

// Shared helpers of the camera tests.
namespace cameratest {

inline QString str(const zvm::Vector3 &v)
{
    return QStringLiteral("(%1, %2, %3)").arg(v.x).arg(v.y).arg(v.z);
}

// Pixel position only (depth ignored).
inline bool samePixel(const zvm::Vector3 &a, const zvm::Vector3 &b, float tolerance = 0.01f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

inline bool nearMatrix(const zvm::Matrix4 &a, const zvm::Matrix4 &b, float tolerance)
{
    // The allowed error grows with the expected value: at tolerance 1e-4 an entry of 500 may be
    // off by about 0.05, an entry of 0 by 0.0001. The negated <= also rejects NaN, which a plain >
    // test would let through.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance * (1.0f + std::fabs(b.m[i]))))
            return false;
    return true;
}

inline KZNavigationEvent input(QPointF pos, Qt::MouseButtons buttons,
                               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    KZNavigationEvent e;
    e.pos = pos;
    e.buttons = buttons;
    e.modifiers = modifiers;
    return e;
}

// A camera as the view prepares it for a frame.
inline void prepare(KZCameraNode &camera, int width = 100, int height = 100)
{
    camera.setViewportSize(width, height);
    camera.updateMatrices();
}

} // namespace cameratest

// Both arguments are pasted in twice, so they must be free of side effects.
#define QVERIFY_SAME_PIXEL(actual, expected)                                                      \
    QVERIFY2(cameratest::samePixel((actual), (expected)),                                         \
             qPrintable(cameratest::str(actual) + QStringLiteral(" moved from ")                 \
                        + cameratest::str(expected)))
