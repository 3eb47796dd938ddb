#pragma once

#include "math/zvm.h"
#include "scene/kztagbase.h"

#include <QSet>
#include <QVector>

// Custom normals of one face: per corner a mode (automatic, fixed or rotated), a value and the
// automatic normal as last computed by the mesh.
struct KZFaceNormalData
{
    enum Mode : quint8 {
        Automatic = 0,
        Fixed = 1,    // cornerValue x, y, z is the normal
        Rotated = 2,  // the automatic normal turned by angle cornerValue.w about axis x, y, z
    };

    qint32 faceIndex = -1;
    quint8 cornerMode[4] = {0, 0, 0, 0};
    quint8 cornerSelected[4] = {0, 0, 0, 0};
    zvm::Quaternion cornerValue[4];
    zvm::Vector3 cornerNormal[4];

    // Corner c becomes its automatic normal turned onto direction to by the shortest arc; the
    // axis is kept in the mesh node's own frame (toLocal turns world directions into it).
    void rotateCornerTo(int c, const zvm::Vector3 &to, const zvm::Quaternion &toLocal);
};

class KZEdge;
class KZMeshNode;

// The normal tag of a mesh: crease edges, the face pairs a crease separates (the normal smoothing
// keeps them apart) and one record of custom corner normals per face slot.
//
// Invariants: a crease edge's key is the mesh's edge key; for each crease edge with faces
// f0, f1, ... fn the pairs (f0, fj) are split pairs. The record vector follows the face slots at
// each rebuild (full update, onDelete, clone) and compaction; between those it may be shorter than
// the face count (faces added since), and faces without a record keep their computed normals.
class KZTagNormal : public KZTagBase
{
    Q_OBJECT
public:
    KZTagNormal();

    // The mesh's normal tag; null for a null mesh or a mesh without one.
    static KZTagNormal *of(const KZMeshNode *mesh);

    // Key of a face pair: larger index << 32 | smaller index.
    static quint64 facePairKey(qint32 a, qint32 b)
    {
        return (quint64(quint32(qMax(a, b))) << 32) | quint64(quint32(qMin(a, b)));
    }
    QSet<quint64> &splitFacePairs() { return m_splitFacePairs; }
    const QSet<quint64> &splitFacePairs() const { return m_splitFacePairs; }
    bool isSplitPair(qint32 a, qint32 b) const { return m_splitFacePairs.contains(facePairKey(a, b)); }

    const QSet<quint64> &creaseEdges() const { return m_creaseEdges; }
    bool isCreaseEdge(quint64 key) const { return m_creaseEdges.contains(key); }
    // Null does nothing. Splits the edge's first face from each further face and marks the edge.
    void addCreaseEdge(const KZEdge *edge);
    // Undoes addCreaseEdge for the edge's current faces; whether the edge was a crease.
    bool removeCreaseEdge(const KZEdge *edge);

    // Empties the crease edges, the split pairs and the face records.
    void clear();

    // One record per face slot of the owner mesh; may be shorter than its face count (faces
    // added since the last rebuild have none).
    QVector<KZFaceNormalData> &faceRecords() { return m_faceRecords; }
    int faceRecordCount() const { return m_faceRecords.size(); }
    // The writable record of a face (the storage is unshared first), or null for a face without a
    // record; every caller skips null.
    KZFaceNormalData *faceNormal(int face);
    // Resizes the record vector as QVector::resize does (first records kept, new ones default);
    // a large new buffer lies on huge pages, so that filling it costs a page fault per 2 MB.
    void resizeRecords(int count);

    void rebuild() override;
    void remapIndices() override;
    void onAdd(bool added) override;
    void onDelete(bool deleted) override;
    void doCommand() override;
    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;

private:
    KZMeshNode *ownerMesh() const;
    // Sets the pending bone-weight bit and marks the owner mesh for a full update.
    void markOwnerChanged();

    QSet<quint64> m_creaseEdges;
    QSet<quint64> m_splitFacePairs;
    QVector<KZFaceNormalData> m_faceRecords;
};
