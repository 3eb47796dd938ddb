#pragma once

#include <QPointer>
#include <QVector>

#include <vector>

class KZEdge;
class KZMeshNode;

// The connected parts of a mesh's faces: faces joined through the sides they share, as the
// Chained Face walk follows them. One pass over the edge records in memory order joins the faces
// of each edge (a union-find over flat per-face arrays), so a million-face mesh is labelled
// without a walk through its records; afterwards any part, on any face, is read from the labels
// while the mesh's topology stays as it was.
//
// The labels stand for the work-list walk (walk()) when the edge table lists each side of each
// face: no update is pending, every face's corners name occupied vertex slots and the table
// holds as many face sides as the faces have. build() refuses otherwise, and the caller walks.
class KZMeshFaceParts
{
public:
    KZMeshFaceParts();
    ~KZMeshFaceParts();
    KZMeshFaceParts(const KZMeshFaceParts &) = delete;
    KZMeshFaceParts &operator=(const KZMeshFaceParts &) = delete;

    // Labels the mesh's faces. False, with nothing kept, when the mesh cannot be served: an
    // update is pending, a face has a corner on an empty or missing vertex slot (a side the edge
    // table leaves out), or the table lists another number of face sides than the faces have
    // (faces edited without an update).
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
    std::vector<qint32> m_part;      // per face slot: the root face of its part; -1 empty slot
    std::vector<KZEdge *> m_edges;   // the edge records in memory order
    std::vector<qint32> m_edgeFace;  // per edge: one of its faces (all share a part); -1 none
};
