#pragma once

#include "app/kzmemory.h"

#include <QPointer>
#include <QVector>

#include <vector>

class KZMeshNode;

// The connected parts of a mesh's faces: faces joined through the sides they share, as the
// Chained Face walk follows them. One pass over the edge records in memory order joins the faces
// of each edge (a union-find over a flat per-face array), so a million-face mesh is labelled
// without a walk through its records; afterwards any part, on any face, is read from the labels
// while the mesh's topology stays as it was.
//
// The labels stand for the work-list walk (walk()) when the edge table lists each side of each
// face as they are (KZMeshNode::edgesListEveryFaceSide) and no update is pending. build()
// refuses otherwise, and the caller walks.
class KZMeshFaceParts
{
public:
    KZMeshFaceParts();
    ~KZMeshFaceParts();
    KZMeshFaceParts(const KZMeshFaceParts &) = delete;
    KZMeshFaceParts &operator=(const KZMeshFaceParts &) = delete;

    // Labels the mesh's faces. False, with nothing kept, when the mesh cannot be served: an
    // update is pending, the element lists changed since the edge table was built (faces edited
    // without an update), or the table leaves a side out (a corner on an empty or missing
    // vertex slot, a table of one face per edge).
    bool build(const KZMeshNode *mesh);
    // True when built for this mesh as it is: the same topology stamp and element counts, and
    // still no update pending.
    bool isCurrent(const KZMeshNode *mesh) const;
    void clear();

    // The part of face slot f, the same number for every face of one part; -1 for an empty slot,
    // a slot out of range or nothing built.
    int partOf(int f) const;
    // The faces of f's part in slot order (empty when f has no part).
    QVector<int> faces(int f) const;
    // Sets faceBits on every face of f's part and edgeBits on every side of them, through the
    // mesh's flag setters (which remember hot marks), each element once: faces in slot order,
    // edges in memory order.
    void mark(KZMeshNode *mesh, int f, quint8 faceBits, quint8 edgeBits) const;

    // The faces reached from face f by a work list over the faces' sides (each side's first
    // vertex lists the faces that may share it), in the order reached; f first. Empty when f is
    // not a face. This is what the labels stand for, and it serves any mesh state.
    static QVector<int> walk(const KZMeshNode *mesh, int f);

private:
    QPointer<const KZMeshNode> m_mesh;
    quint32 m_stamp = 0;
    int m_vertexCount = 0;
    int m_faceCount = 0;
    int m_edgeCount = 0;
    // Per face slot: the root face of its part (its lowest face); -1 for an empty slot.
    std::vector<qint32, kzmemory::HugePageAllocator<qint32>> m_part;
};
