#pragma once

#include "math/zvm.h"

#include <QBitArray>
#include <QPair>
#include <QVector>

// Constrained Delaunay triangulation of one closed polygon loop given as 2D points.
//
// Usage: addPoint for every corner in loop order, addLoop once, then triangulate. The result
// holds three point indices per triangle; it covers the convex hull of the points (triangles
// in notches included, the caller filters them) and has every loop edge as a triangle edge
// wherever it can be recovered. Each triangle is wound opposite to the first three corners
// (clockwise when those are collinear). Corners closer than 5e-5 of the bounding-box diagonal
// are merged for the Delaunay pass and put back on their edge afterwards, which may leave a
// zero-area triangle.
class KZConstrainedDelaunay
{
public:
    int addPoint(float x, float y);
    // Closes the current points into a loop: edge (i, i + 1 mod n) for every point.
    void addLoop();
    int addEdge(int a, int b, bool loop);
    void clear();

    int pointCount() const { return m_points.size(); }
    int edgeCount() const { return m_edges.size(); }
    // (0, 0) when out of range.
    zvm::Vector2 point(int i) const;
    // (-1, -1) when out of range.
    QPair<int, int> edge(int i) const;
    bool isLoopEdge(int i) const;
    // A corner of the last run's super-triangle, (0, 0) when out of range.
    zvm::Vector2 superVertex(int i) const;

    // Replaces out by the triangles, three point indices each. Fewer than three points give none.
    void triangulate(QVector<int> &out);

private:
    QVector<zvm::Vector2> m_points;
    QVector<QPair<int, int>> m_edges;
    QBitArray m_loopFlags;
    zvm::Vector2 m_super[3];
};
