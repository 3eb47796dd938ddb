#pragma once

#include <QVector>

#include <vector>

class KZEdge;
class KZMeshNode;

// Screen-space bounding-volume hierarchies over a mesh's vertices, edges and faces, the cache the
// hover pick searches instead of walking every element. Each kind has its own tree over "items":
// vertex and face slot indices, and for edges the position of the edge in the edge table's order
// when the tree was built (so that ties can be settled in the order a walk of the table meets
// them). Items are sorted along a Morton curve of their screen centres; runs of kLeafSize items
// make the leaves, runs of kBranch nodes the next level up, until one level holds kBranch nodes
// or fewer.
//
// A tree is built when the mesh's elements changed (its topology stamp) and refitted, its order
// kept, when only the screen positions did (its screen stamp): only the boxes are recomputed. The
// boxes are conservative; the caller tests each candidate with the exact rule of the full walk.
// The index is an internal cache: never written to files or undone.
class KZMeshPickIndex
{
public:
    enum Kind { Vertices, Edges, Faces, KindCount };
    struct Box
    {
        float x0, y0, x1, y1;
    };

    // Makes the tree of one kind current for the mesh's elements and screen positions.
    void prepare(const KZMeshNode *mesh, Kind kind, quint32 topologyStamp, quint32 screenStamp);
    // The items of a kind whose leaf box meets the rectangle (edges included), in no particular
    // order; out is emptied first.
    void candidates(Kind kind, const Box &rect, QVector<qint32> &out) const;
    // The edge record of an edge item.
    KZEdge *edge(qint32 item) const { return m_edges.at(size_t(item)); }
    // Leaf boxes recomputed and trees built since this index was made, for the tests.
    int builds(Kind kind) const { return m_trees[kind].builds; }
    int refits(Kind kind) const { return m_trees[kind].refits; }

private:
    struct Tree
    {
        std::vector<qint32> order;            // items in Morton order
        std::vector<std::vector<Box>> levels;  // levels[0]: leaves; the last: the top
        quint32 topologyStamp = 0;
        quint32 screenStamp = 0;
        bool built = false;
        int builds = 0;
        int refits = 0;
    };

    void build(const KZMeshNode *mesh, Kind kind, Tree &tree);
    void refit(const KZMeshNode *mesh, Kind kind, Tree &tree);
    static void fitUpperLevels(Tree &tree);
    bool itemBox(const KZMeshNode *mesh, Kind kind, qint32 item, Box &box) const;

    Tree m_trees[KindCount];
    std::vector<KZEdge *> m_edges;  // edge items in table order at the last edge build
};
