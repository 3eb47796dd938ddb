#pragma once

#include "app/kzlazyblock.h"
#include "math/zvm.h"
#include "scene/kztagbase.h"

#include <QSet>
#include <QVector>

#include <cstring>

class KZFace;

// The corner values of a face record and the automatic normals the mesh last computed for it, in
// a block made only when needed: most faces keep automatic normals and have none. Const reads of a
// record without a block give the defaults; a writing access, or a set of a value other than the
// default, makes the block; copies are deep.
class KZFaceNormalValues
{
public:
    const zvm::Quaternion &operator[](int c) const { return m_block.get() ? m_block.get()->values[c] : s_default; }
    zvm::Quaternion &operator[](int c) { return block()->values[c]; }
    const zvm::Quaternion &at(int c) const { return (*this)[c]; }
    // Writes a corner's value; the default on a record without a block makes none.
    void set(int c, const zvm::Quaternion &value)
    {
        if (m_block.get() || !isDefault(value))
            block()->values[c] = value;
    }
    bool hasBlock() const { return m_block.get() != nullptr; }
    // True when every value is the default, bit for bit (with or without a block).
    bool allDefault() const
    {
        const Block *block = m_block.get();
        return !block
               || (isDefault(block->values[0]) && isDefault(block->values[1]) && isDefault(block->values[2])
                   && isDefault(block->values[3]));
    }
    // The default value (1, 0, 0, 0), bit for bit: a negative zero is a value of its own.
    static bool isDefault(const zvm::Quaternion &value)
    {
        quint32 bits[4];
        std::memcpy(bits, &value, sizeof bits);
        return bits[0] == 0x3f800000u && (bits[1] | bits[2] | bits[3]) == 0;
    }

private:
    friend struct KZFaceNormalData;
    struct Block
    {
        zvm::Quaternion values[4];
        // The automatic normal of each corner as last stored, and whether one was stored since
        // the block was made.
        zvm::Vector3 normals[4];
        quint8 known[4] = {0, 0, 0, 0};
    };
    Block *block() { return m_block.make(); }

    static inline const zvm::Quaternion s_default = zvm::Quaternion();
    KZLazyBlock<Block> m_block;
};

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
    KZFaceNormalValues cornerValue;

    // Corner c takes a mode and a value; a default value on a record without a block makes none.
    void setCorner(int c, quint8 mode, const zvm::Quaternion &value)
    {
        cornerMode[c] = mode;
        cornerValue.set(c, value);
    }
    // True when the corner modes and values are, bit for bit, those of a new record.
    bool defaultInputs() const
    {
        quint32 modes;
        std::memcpy(&modes, cornerMode, sizeof modes);
        return modes == 0 && cornerValue.allDefault();
    }

    // Corner c's automatic normal as of the last normal pass. The pass stores it only in a record
    // with a block or a corner that is not automatic; otherwise (and in a block made since) every
    // corner was automatic then, and the face's own corner normal is it.
    const zvm::Vector3 &automaticNormal(int c, const KZFace &face) const;
    // Stores corner c's automatic normal (makes the block).
    void setAutomaticNormal(int c, const zvm::Vector3 &normal)
    {
        KZFaceNormalValues::Block *block = cornerValue.block();
        block->normals[c] = normal;
        block->known[c] = 1;
    }
    // For the normal pass, which may reach different corners of one record at once (each corner
    // from one job): stores corner c's automatic normal where the record keeps one, and returns
    // the corner's value.
    const zvm::Quaternion &passCorner(int c, const zvm::Vector3 &automatic)
    {
        KZFaceNormalValues::Block *block = cornerValue.m_block.getShared();
        if (!block) {
            if (cornerMode[c] == Automatic)
                return KZFaceNormalValues::s_default;
            block = cornerValue.m_block.makeShared();
        }
        block->normals[c] = automatic;
        block->known[c] = 1;
        return block->values[c];
    }

    // Corner c becomes its automatic normal (on face, the face of the record) turned onto
    // direction to by the shortest arc; the axis is kept in the mesh node's own frame (toLocal
    // turns world directions into it).
    void rotateCornerTo(int c, const zvm::Vector3 &to, const zvm::Quaternion &toLocal, const KZFace &face);
};
// Face index, modes, selection marks and the block pointer: most records of a large mesh are
// defaults and cost no more.
static_assert(sizeof(KZFaceNormalData) == 24, "KZFaceNormalData: 24 bytes");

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
