#pragma once

#include "math/zvm.h"

#include <QSet>
#include <QVector>

#include <vector>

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
// Moves: when the caller vouches that only vertex positions can have changed since the last
// computation (a drag), the builder compares the positions with the ones it last used and
// recomputes only the faces around the moved vertices and the corners of those faces' vertices,
// replaying each such vertex's grouping in the same face and corner order as the full pass, so the
// result is the same to the bit. It falls back to the full pass whenever anything else it reads
// (slot records, smooth angle, tag data, the mesh rotation) differs from the last computation.
//
// Accumulator pool: entry v < vertex count is the first group of vertex v; further groups are
// appended in the order they open and chained through `next`. The pool holds the groups in use
// only (about one per vertex on a smooth mesh) and keeps its room between computations.
class KZMeshNormals
{
public:
    KZMeshNormals() = default;

    // Plain computation. full is false for a pure geometry update (slot counts unchanged). With
    // moves, the caller vouches that nothing but vertex positions changed since the last call
    // (faces, corner normals and tag untouched): only what the moved vertices reach is redone.
    void computeSmooth(KZMeshNode *mesh, bool full, bool moves = false);
    // Computation with the tag's sharp pairs and corner records; plain when the tag has no
    // records.
    void computeFromTag(KZMeshNode *mesh, KZTagNormal *tag, bool full, bool moves = false);
    // Drops what the move path keeps, so that the next computation is a full one (called when
    // an update leaves the normals alone, since they may then be changed elsewhere).
    void forgetMoves();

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
        std::vector<Accumulator> accumulators;
        // Tag computation only: per accumulator, the faces recorded on it.
        QVector<QVector<qint32>> recordedFaces;
    };

    // Sizes or resets the arrays and computes the face normals.
    void prepare(KZMeshNode *mesh, bool full, Arrays &arrays, bool withRecords);
    // Groups the corners; returns the number of accumulators in use.
    int group(KZMeshNode *mesh, Arrays &arrays, const KZTagNormal *tag);
    // Normalises groups of more than one face and writes the group normals into the corners.
    void finish(KZMeshNode *mesh, Arrays &arrays, int used);

    // Tag inputs of one face record that the corner normals depend on.
    struct RecordInputs
    {
        quint8 mode[4];
        zvm::Quaternion value[4];
    };
    // What the move path needs from the last computation: its inputs, to tell that only
    // positions changed, and each vertex's corners in face and corner order. The buffers are
    // kept when the state is dropped, so that the next drag reuses them.
    struct MoveState
    {
        bool valid = false;
        const KZMeshNode *mesh = nullptr;
        const KZTagNormal *tag = nullptr;  // null for the plain computation
        quint64 slotHash = 0;              // of the vertex and face record addresses
        QVector<zvm::Vector3> positions;
        float smoothAngle = 0.0f;
        zvm::Quaternion rotation;
        QSet<quint64> splitPairs;
        QVector<RecordInputs> records;
        // Corners (face x 4 + corner) of vertex v: ringCorners[ringStart[v] .. ringStart[v + 1]).
        QVector<qint32> ringStart;
        QVector<qint32> ringCorners;
    };
    struct Group
    {
        zvm::Vector3 sum;
        qint32 count;
        qint32 creator;  // the face that opened it
    };

    void computeFull(KZMeshNode *mesh, KZTagNormal *tag, bool full, bool moves);
    // The move path; false when the last computation does not allow it (nothing changed then).
    bool computeMoves(KZMeshNode *mesh, KZTagNormal *tag);
    bool sameInputs(const KZMeshNode *mesh, const KZTagNormal *tag) const;
    void captureState(KZMeshNode *mesh, KZTagNormal *tag);
    // Per-job scratch of the regrouping.
    struct Scratch
    {
        QVector<Group> groups;
        QVector<qint32> cornerGroups;
    };
    // Regroups the corners of vertex v and writes their normals (and corner records).
    void regroupVertex(KZMeshNode *mesh, const Arrays &arrays, KZTagNormal *tag, int v, float limit,
                       Scratch &scratch) const;

    KZMeshNode *m_mesh = nullptr;
    MoveState m_moves;
    // Scratch of the move path.
    QVector<qint32> m_moved;
    QVector<qint32> m_touchedFaces;
    QVector<qint32> m_regroup;
    QVector<Scratch> m_scratch;
    Arrays m_plain;
    Arrays m_tagged;
};
