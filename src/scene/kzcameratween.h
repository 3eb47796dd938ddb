#pragma once

#include "math/zvm.h"

// The turn of a camera from one rotation to another (degrees about x, y, z) as the view-direction
// animation plays it: the turns about x and about y are interpolated spherically, each along its
// shorter way; the turn about z is not interpolated.
class KZCameraTween
{
public:
    KZCameraTween(const zvm::Vector3 &from, const zvm::Vector3 &to);

    // Milliseconds for a turn of that many radians: 200 per radian, at least 100, at most 500.
    static int durationForTurn(float radians);
    // The angle (radians) through which the turns about y and about x each move the view axis
    // (0, 0, 1), summed.
    float turnAngle() const;
    int duration() const { return durationForTurn(turnAngle()); }

    // The rotation (degrees) at progress 0 (the start) to 1 (the end, z left at 0).
    zvm::Vector3 rotationAt(float progress) const;

private:
    zvm::Quaternion m_fromX;
    zvm::Quaternion m_toX;
    zvm::Quaternion m_fromY;
    zvm::Quaternion m_toY;
};
