/*
 * Gives equal UV pairs one shared index across many faces. Each corner's pair is packed into a
 * 64-bit key and looked up in an open-addressing table; a new key appends the pair to the list of
 * distinct UVs, a known one returns its earlier index. The indices of up to four corners form a
 * record, and a separate hash leads from a face to its record's position.
 */
#include "mesh/kzuvindexmap.h"

#include "mesh/kzmeshrecords.h"

#include <cmath>
#include <cstring>

void KZUVKeyTable::reserve(size_t expected)
{
    size_t capacity = 64;
    // Doubling keeps the capacity a power of two, as m_mask requires: 100 expected keys need 200
    // cells and get 256.
    while (capacity < expected * 2)
        capacity *= 2;
    if (capacity <= m_keys.size())
        return;
    std::vector<quint64> keys(capacity);
    std::vector<qint32> values(capacity, 0);
    std::swap(keys, m_keys);
    std::swap(values, m_values);
    m_mask = capacity - 1;
    m_shift = 64;
    // 256 cells halve eight times, leaving a shift of 56, so the hash keeps its top 8 bits.
    for (size_t c = capacity; c > 1; c /= 2)
        --m_shift;
    m_size = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        bool added = false;
        if (values[i] != 0)
            insert(keys[i], values[i], added);
    }
}

void KZUVKeyTable::grow()
{
    reserve(qMax<size_t>(m_keys.size(), 64));
}

qint32 KZUVKeyTable::insert(quint64 key, qint32 value, bool &added)
{
    if ((m_size + 1) * 2 > m_keys.size())
        grow();
    // The product's top bits: its lower ones barely depend on the key's upper (U) half.
    size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift);
    // A free cell always ends the probe, because the table is never more than half full.
    while (m_values[i] != 0) {
        if (m_keys[i] == key) {
            added = false;
            return m_values[i];
        }
        i = (i + 1) & m_mask;
    }
    m_keys[i] = key;
    m_values[i] = value;
    ++m_size;
    added = true;
    return value;
}

void KZUVKeyTable::clear()
{
    std::fill(m_values.begin(), m_values.end(), 0);
    m_size = 0;
}

quint64 KZUVKeyTable::keyOf(const zvm::Vector2 &uv)
{
    const float u = uv.x == 0.0f ? 0.0f : uv.x;
    const float v = uv.y == 0.0f ? 0.0f : uv.y;
    quint32 a = 0;
    quint32 b = 0;
    std::memcpy(&a, &u, sizeof a);
    std::memcpy(&b, &v, sizeof b);
    return (quint64(a) << 32) | b;
}

void KZUVIndexMap::addFace(const KZFace *face)
{
    // The size before the append is the position the new record will take.
    m_faceTable.insert(face, m_records.size());
    addRecord(face->cornerCount, face->uvs);
}

void KZUVIndexMap::addUVs(int count, const zvm::Vector2 *uvs)
{
    addRecord(count, uvs);
}

void KZUVIndexMap::addRecord(int count, const zvm::Vector2 *uvs)
{
    KZUVIndexRecord record;
    record.cornerCount = count;
    const int corners = qBound(0, count, 4);
    for (int c = 0; c < corners; ++c)
        record.indices[c] = indexOf(uvs[c]);
    m_records.append(record);
}

qint32 KZUVIndexMap::indexOf(const zvm::Vector2 &uv)
{
    // A pair holding a NaN equals nothing, not even itself: it always gets a new index.
    if (!std::isnan(uv.x) && !std::isnan(uv.y)) {
        bool added = false;
        // The table stores index + 1 because 0 marks a free cell.
        const qint32 number = m_uvTable.insert(KZUVKeyTable::keyOf(uv), qint32(m_uvs.size()) + 1, added);
        if (!added)
            return number - 1;
    }
    m_uvs.append(uv);
    return qint32(m_uvs.size()) - 1;
}

void KZUVIndexMap::reserve(int records, int corners)
{
    m_records.reserve(records);
    m_uvTable.reserve(size_t(qMax(0, corners)));
}

void KZUVIndexMap::clear()
{
    m_uvTable.clear();
    m_faceTable.clear();
    m_records.clear();
    m_uvs.clear();
}

const KZUVIndexRecord *KZUVIndexMap::recordOf(const KZFace *face) const
{
    auto it = m_faceTable.constFind(face);
    // The pointer leads into m_records, so a later append may invalidate it.
    return it == m_faceTable.constEnd() ? nullptr : &m_records.at(it.value());
}
