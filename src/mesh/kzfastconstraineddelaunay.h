#pragma once

#include "math/zvm.h"

#include <QPair>
#include <QVector>

// The fast path of the constrained Delaunay triangulation: points inserted in Hilbert order with
// point location by walking from the last triangle, segments inserted by walking along them and
// re-triangulating the corridor they cross, all in flat arrays.
//
// It handles points in general position only: it gives up (returns false) on a point that
// coincides with another, a segment that passes through a point or crosses another segment, or
// any result with a degenerate or folded triangle, and the caller takes the careful path.
// On success every segment is an edge of the result and the triangles tile the super-triangle:
// the segments cross nowhere and touch only at their shared ends.
class KZFastConstrainedDelaunay
{
public:
    // points: the working plane's points, all inside the super-triangle super (counter-clockwise
    // or clockwise alike). segments: pairs of point indices. out receives the triangles without a
    // super-triangle corner, three point indices each, wound clockwise in the working plane;
    // neighbours, when given, per side of each (from its corner k to k + 1) the triangle across,
    // or -1 at the edge of out.
    static bool triangulate(const QVector<zvm::Vector2> &points, const zvm::Vector2 super[3],
                            const QVector<QPair<int, int>> &segments, QVector<int> &out,
                            QVector<int> *neighbours = nullptr);
};
