#include "mesh/kzuvindexmap.h"

#include "mesh/kzmeshrecords.h"

void KZUVIndexMap::addFace(const KZFace *face)
{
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
    const UVKey key{uv.x, uv.y};
    auto it = m_uvTable.constFind(key);
    if (it != m_uvTable.constEnd())
        return it.value();
    const qint32 index = m_uvTable.size();
    m_uvTable.insert(key, index);
    m_uvs.append(uv);
    return index;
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
    return it == m_faceTable.constEnd() ? nullptr : &m_records.at(it.value());
}
