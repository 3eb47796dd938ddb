#pragma once

#include "math/zvm.h"

#include <QHash>
#include <QVector>

#include <vector>

class KZFace;

// A hash table of 64-bit keys to positive numbers over two flat arrays (open addressing, linear
// probing, at most half full): millions of UV keys without a heap node each.
class KZUVKeyTable
{
public:
    explicit KZUVKeyTable(size_t expected = 0) { reserve(expected); }
    // Room for expected keys without growing.
    void reserve(size_t expected);
    // The number stored for key, or value (positive) when key is new: then it is stored and
    // added is set.
    qint32 insert(quint64 key, qint32 value, bool &added);
    void clear();

    // The key of a UV pair: its two floats' bits, with -0 taken as 0.
    static quint64 keyOf(const zvm::Vector2 &uv);

private:
    void grow();

    size_t m_mask = 0;
    int m_shift = 64;  // 64 - log2(capacity)
    size_t m_size = 0;
    std::vector<quint64> m_keys;
    std::vector<qint32> m_values;  // 0: a free cell
};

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
    // Room for records faces of about corners corners in all.
    void reserve(int records, int corners);

    // The index records in the order they were added.
    const QVector<KZUVIndexRecord> &records() const { return m_records; }
    // The distinct UVs in index order.
    const QVector<zvm::Vector2> &uvs() const { return m_uvs; }
    // The face's record, or null when the face was not added.
    const KZUVIndexRecord *recordOf(const KZFace *face) const;

private:
    qint32 indexOf(const zvm::Vector2 &uv);
    void addRecord(int count, const zvm::Vector2 *uvs);

    KZUVKeyTable m_uvTable;  // UV key -> index + 1
    QHash<const KZFace *, int> m_faceTable;  // face -> position in m_records
    QVector<KZUVIndexRecord> m_records;
    QVector<zvm::Vector2> m_uvs;
};
