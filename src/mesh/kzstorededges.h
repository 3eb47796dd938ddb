#pragma once

#include "app/kzparallel.h"
#include "mesh/kzmeshrecords.h"

#include <QtGlobal>

#include <memory>
#include <vector>

// The edges a file stores for its faces, matched against the sides of freshly built faces: when
// the stored keys (KZEdge::key(), strictly ascending) name exactly the pairs the faces' sides join,
// they are the edge table, and no side needs grouping by vertex pair. A side is named 4 * face +
// corner (the side from that corner to the next).
//
// Keys in ascending order hold each vertex's edges as the higher vertex together, so a side is
// looked up among the few stored edges of its higher vertex, and the sides are walked by that
// vertex from its face list (ascending, each face once, as KZMeshNode::buildFaces leaves it): each
// edge's sides then come in face order, as a table filled face by face appends them. Edges are
// numbered in the order their first side comes in face order, the order of such a table.
class KZStoredEdgeSides
{
public:
    // True when the keys name every side of the faces and nothing else; every corner must name a
    // vertex. The arrays and records must stay until the last forEachEdge returns.
    bool match(const quint64 *keys, int edgeCount, int faceCount, const qint32 *counts, const qint32 *corners,
               int vertexCount, const KZVertex *const *vertices);

    int edgeCount() const { return m_edgeCount; }
    int cornerSides() const { return m_cornerSides; }

    // Calls fn(edge number, lower vertex, higher vertex, sides, side count) for every edge of a
    // successful match, the sides in face order; in parallel slices, each edge once.
    template<typename Fn>
    void forEachEdge(Fn fn) const;

private:
    bool checkKeys() const;
    void findRanges();
    bool countSides();
    bool walkVertex(int v, int &visited);
    void numberEdges();
    // The stored edge of lower vertex l among vertex v's, or -1.
    qint32 find(int v, qint32 l) const;
    // Vertex v's sides of stored edge k, in face order.
    void gather(int v, int k, std::vector<qint32> &out) const;
    qint32 edgeNumber(qint32 side) const
    {
        qint32 e = m_faceBase[size_t(side) >> 2];
        for (qint32 o = side & ~3; o < side; ++o)
            e += m_first[size_t(o)];
        return e;
    }

    const quint64 *m_keys = nullptr;
    int m_edgeCount = 0;
    int m_faceCount = 0;
    int m_vertexCount = 0;
    int m_cornerSides = 0;
    const qint32 *m_counts = nullptr;
    const qint32 *m_corners = nullptr;
    const KZVertex *const *m_vertices = nullptr;
    std::unique_ptr<qint32[]> m_start;     // per vertex and one more: its first edge as higher vertex
    std::unique_ptr<qint32[]> m_sides;     // per edge: how many sides join its pair
    std::unique_ptr<qint32[]> m_two;       // per edge: its first two sides
    std::unique_ptr<quint8[]> m_first;     // per side name: 1 on an edge's first side
    std::unique_ptr<qint32[]> m_faceBase;  // per face: the edges whose first side is on an earlier face
};

template<typename Fn>
void KZStoredEdgeSides::forEachEdge(Fn fn) const
{
    KZParallel::forEachSlice(m_edgeCount, KZParallel::slicesFor(m_edgeCount), [&](int begin, int end, int) {
        std::vector<qint32> many;
        for (int k = begin; k < end; ++k) {
            const qint32 lower = KZEdge::lowerOfKey(m_keys[k]);
            const qint32 higher = KZEdge::higherOfKey(m_keys[k]);
            const qint32 *sides = m_two.get() + 2 * size_t(k);
            const int count = m_sides[size_t(k)];
            if (count > 2) {
                gather(higher, k, many);
                sides = many.data();
            }
            fn(edgeNumber(sides[0]), lower, higher, sides, count);
        }
    });
}
