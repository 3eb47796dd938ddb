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
};

// The normal tag of a mesh: sharp face pairs that the normal smoothing keeps apart and one
// record of custom corner normals per face slot. Only the data the mesh's normal computation
// reads exists so far; the tag's own protocol (rebuild, renumbering, crease edges, cloning) is
// not built yet.
class KZTagNormal : public KZTagBase
{
    Q_OBJECT
public:
    KZTagNormal();

    // Key of a face pair: larger index << 32 | smaller index.
    static quint64 facePairKey(qint32 a, qint32 b)
    {
        return (quint64(quint32(qMax(a, b))) << 32) | quint64(quint32(qMin(a, b)));
    }
    QSet<quint64> &splitFacePairs() { return m_splitFacePairs; }
    const QSet<quint64> &splitFacePairs() const { return m_splitFacePairs; }
    bool isSplitPair(qint32 a, qint32 b) const { return m_splitFacePairs.contains(facePairKey(a, b)); }

    // One record per face slot of the owner mesh; may be shorter than its face count (faces
    // added since the last rebuild have none).
    QVector<KZFaceNormalData> &faceRecords() { return m_faceRecords; }
    int faceRecordCount() const { return m_faceRecords.size(); }
    // The writable record of a face; the index must have a record.
    KZFaceNormalData *faceNormal(int face) { return &m_faceRecords[face]; }

private:
    QSet<quint64> m_splitFacePairs;
    QVector<KZFaceNormalData> m_faceRecords;
};
