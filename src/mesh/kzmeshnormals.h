#pragma once

#include "math/zvm.h"

#include <QVector>

class KZMeshNode;
class KZTagNormal;

// Computes the per-corner normals of a mesh's triangles and quads. Faces meeting at a vertex are
// grouped into smoothing groups: a face joins the first group of the vertex whose running
// (unnormalised) normal sum lies within the mesh's smooth angle of the face normal, otherwise it
// opens a new group; every corner then gets its group's normalised sum. With a normal tag, faces
// of a sharp pair never share a group, and corners can carry fixed or rotated normals.
//
// One builder per mesh; its arrays are kept between computations and resized only when the slot
// counts change or a full computation is asked for, so that a vertex drag reuses them.
//
// Accumulator pool: entry v < vertex count is the first group of vertex v; further groups are
// handed out in order from the entries after them and chained through `next`. Every corner opens
// at most one group, so vertex count + 4 x face count entries always suffice.
class KZMeshNormals
{
public:
    KZMeshNormals() = default;

    // Plain computation. full is false for a pure geometry update (slot counts unchanged).
    void computeSmooth(KZMeshNode *mesh, bool full);
    // Computation with the tag's sharp pairs and corner records; plain when the tag has no
    // records.
    void computeFromTag(KZMeshNode *mesh, KZTagNormal *tag, bool full);

    KZMeshNode *mesh() const { return m_mesh; }

private:
    struct Accumulator
    {
        zvm::Vector3 sum;
        qint32 count = 0;
        qint32 next = -1;  // index of the next group of the same vertex, -1 for none
    };
    struct Arrays
    {
        // The slot counts the arrays were sized for; -1 before the first computation.
        qint32 vertexCount = -1;
        qint32 faceCount = -1;
        QVector<zvm::Vector3> faceNormals;  // per face slot
        QVector<qint32> cornerLinks;        // accumulator per face x 4 + corner
        QVector<Accumulator> accumulators;
        // Tag computation only: per accumulator, the faces recorded on it.
        QVector<QVector<qint32>> recordedFaces;
    };

    // Sizes or resets the arrays and computes the face normals.
    void prepare(KZMeshNode *mesh, bool full, Arrays &arrays, bool withRecords);
    // Groups the corners; returns the number of accumulators in use.
    int group(KZMeshNode *mesh, Arrays &arrays, const KZTagNormal *tag);
    // Normalises groups of more than one face and writes the group normals into the corners.
    void finish(KZMeshNode *mesh, Arrays &arrays, int used);

    KZMeshNode *m_mesh = nullptr;
    Arrays m_plain;
    Arrays m_tagged;
};
