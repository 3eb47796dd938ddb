#pragma once

#include "math/zvm.h"

#include <QHash>
#include <QVector>

class KZFace;

// Per-face UV indices of one added face or UV list: one index per corner into the map's
// distinct UVs. Entries at or beyond the corner count are meaningless.
struct KZUVIndexRecord
{
    qint32 indices[4] = {0, 0, 0, 0};
    qint32 cornerCount = 0;
};

// Shared UV indices for faces whose corners carry their own UV pairs (a face-varying UV channel
// for subdivision, an indexed UV layer for export). Each distinct pair gets an index in order of
// first appearance; two pairs are the same only when both components compare equal.
class KZUVIndexMap
{
public:
    KZUVIndexMap() = default;

    // Appends a record for the face's corner UVs; the face table keeps the face's latest record.
    void addFace(const KZFace *face);
    // The same for a bare list of count UV pairs, without a face table entry.
    void addUVs(int count, const zvm::Vector2 *uvs);
    // Empties everything; indices start again at 0.
    void clear();

    // The index records in the order they were added.
    const QVector<KZUVIndexRecord> &records() const { return m_records; }
    // The distinct UVs in index order.
    const QVector<zvm::Vector2> &uvs() const { return m_uvs; }
    // The face's record, or null when the face was not added.
    const KZUVIndexRecord *recordOf(const KZFace *face) const;

private:
    struct UVKey
    {
        float u;
        float v;
        bool operator==(const UVKey &o) const { return u == o.u && v == o.v; }
    };
    friend uint qHash(const UVKey &key, uint seed) { return qHash(key.u, qHash(key.v, seed)); }

    qint32 indexOf(const zvm::Vector2 &uv);
    void addRecord(int count, const zvm::Vector2 *uvs);

    QHash<UVKey, qint32> m_uvTable;
    QHash<const KZFace *, int> m_faceTable;  // face -> position in m_records
    QVector<KZUVIndexRecord> m_records;
    QVector<zvm::Vector2> m_uvs;
};
