#pragma once

#include "math/zvm.h"

#include <QHash>
#include <QVector>

class KZEdge;
class KZMeshNode;

// Turns one polygon of any corner count into triangles (mesh faces have at most four corners).
//
// The caller fills `corners` with the polygon's vertex indices in loop order (directly, or with
// orderEdges from an unordered set of boundary edges) and calls triangulate; the result is left in
// `triangles`, three vertex indices per triangle. Positions come from a mesh, or from `points`
// (setPoint) when no mesh is given. Nothing is added to any mesh: callers build the faces.
//
// Winding: every triangle is wound opposite to the polygon (to its net winding in the plane it
// is triangulated in). Under the system's normal convention (triangleNormal), each triangle's
// normal points against the polygon's normal, polygonNormal of the corners for a simple polygon;
// a caller that wants faces facing like the polygon swaps the second and third corner of each.
//
// The polygon is projected onto the coordinate plane it faces most and triangulated there with
// KZConstrainedDelaunay; triangles whose centroid the outline does not enclose (non-zero winding
// rule) are dropped. Corners that repeat the previous index are skipped; a triangle that would
// name one vertex twice is never emitted.
class KZNGon
{
public:
    enum class Status {
        Ok,
        TooFewCorners,     // fewer than three distinct corner indices: no triangles
        MissingVertex,     // a corner names no vertex of the mesh: no triangles
        Degenerate,        // all corners coincide or lie on one line: no triangles
        SelfIntersecting,  // the outline crosses or touches itself: the triangles it encloses
    };

    // Stores or replaces the position of vertex index; the pointer stays valid until the entry
    // is removed.
    zvm::Vector3 *setPoint(qint32 index, const zvm::Vector3 &position);

    // Chains the boundary edges into one closed loop. The caller's list is consumed: edges taken
    // into the chain are removed from it (null entries are dropped), the rest stay. loop and
    // corners both receive the loop, running from the first edge's lower to its higher index; both
    // are empty when the edges do not form exactly one closed chain. An empty list changes nothing
    // but clears loop.
    void orderEdges(QVector<qint32> &loop, QVector<KZEdge *> &edges);

    // Replaces triangles by the triangulation of corners. mesh may be null (positions from points;
    // a corner without an entry gets the origin). Anything but Ok is a failure the caller can
    // report; only SelfIntersecting may still leave triangles.
    Status triangulate(const KZMeshNode *mesh);

    // polygonNormal of the corners' positions (the zero vector when a corner names no vertex).
    void computeNormal(zvm::Vector3 &out, const KZMeshNode *mesh) const;

    QVector<KZEdge *> edges;  // the edges last handed to orderEdges; not owned
    QVector<qint32> corners;
    QVector<qint32> triangles;
    QHash<qint32, zvm::Vector3> points;
};
