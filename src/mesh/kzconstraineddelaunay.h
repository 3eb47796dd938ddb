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
    // The last run kept every point where it was, made every edge a triangle edge and folded no
    // triangle: the edges then cross nowhere and meet only at their shared ends.
    bool isExact() const { return m_exact; }
    // After an exact run: per side of each triangle (from its corner k to k + 1) the triangle
    // across it, or -1 at the edge of the result. Empty otherwise.
    const QVector<int> &neighbours() const { return m_neighbours; }
    // Points in general position take a fast path (walking point location and segment insertion)
    // unless it is turned off here, as tests do to compare it with the careful one.
    void setFastPathAllowed(bool allowed) { m_fastAllowed = allowed; }

private:
    QVector<zvm::Vector2> m_points;
    QVector<QPair<int, int>> m_edges;
    QBitArray m_loopFlags;
    QVector<int> m_neighbours;
    zvm::Vector2 m_super[3];
    bool m_exact = false;
    bool m_fastAllowed = true;
};
