/*
 * Stores copied vertices and faces behind unique_ptr and records on each vertex which faces use
 * it, so a face's vertices must be appended before the face.
 */
#include "io/pmx/kzpmxmeshdata.h"

int KZPmxMeshData::appendVertex(const KZPmxVertex &vertex)
{
    m_vertices.push_back(std::make_unique<KZPmxVertex>(vertex));
    return int(m_vertices.size()) - 1;
}

int KZPmxMeshData::appendFace(const KZPmxFace &face)
{
    const int index = int(m_faces.size());
    m_faces.push_back(std::make_unique<KZPmxFace>(face));
    for (int c = 0; c < qBound(0, face.cornerCount, 4); ++c) {
        const qint32 v = face.vertices[c];
        if (v < 0 || v >= vertexCount())
            continue;
        QVector<qint32> &faces = m_vertices[size_t(v)]->faces;
        if (!faces.contains(index))
            faces.append(index);
    }
    return index;
}

// Vertices keep their old face indices after the swap, and faces appended later are numbered from
// 0 again.
std::vector<std::unique_ptr<KZPmxFace>> KZPmxMeshData::takeFaces()
{
    std::vector<std::unique_ptr<KZPmxFace>> faces;
    faces.swap(m_faces);
    return faces;
}

void KZPmxMeshData::reserve(int vertices, int faces)
{
    m_vertices.reserve(size_t(qMax(0, vertices)));
    m_faces.reserve(size_t(qMax(0, faces)));
}
