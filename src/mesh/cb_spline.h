#pragma once

#include <QtGlobal>

// Fits a natural cubic B-spline through points with integer coordinates and draws it into an
// 8-bit mask of width x height bytes (row-major).
class CB_Spline
{
public:
    CB_Spline(qint32 width, qint32 height) : width(width), height(height) {}

    // Parameters by chord length, knots at the averages of three neighbouring parameters, control
    // points solved with zero second derivatives at both ends. 1001 samples of the curve are
    // rounded to pixels; those with a column in [1, width) and a row in [1, height) are set to 255.
    // Fewer than two points, or all points at one place, draw nothing; a singular system leaves
    // every control point at the origin.
    void fit(const qint32 *x, const qint32 *y, int n, quint8 *mask) const;

    qint32 width;
    qint32 height;
};
