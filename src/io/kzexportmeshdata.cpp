/*
 * Stores export vertices and faces and links each face to its corners, so vertices must be
 * appended first.
 */
#include "io/kzexportmeshdata.h"

int KZExportMeshData::appendVertex(const KZExportVertex &vertex)
{
    m_vertices.push_back(std::make_unique<KZExportVertex>(vertex));
    return int(m_vertices.size()) - 1;
}

int KZExportMeshData::appendFace(const KZExportFace &face)
{
    const int index = int(m_faces.size());
    m_faces.push_back(std::make_unique<KZExportFace>(face));
    for (int c = 0; c < qMin(face.cornerCount, 4); ++c) {
        QVector<qint32> &faces = m_vertices.at(size_t(face.vertices[c]))->faces;
        // A repeated corner, as in 4, 7, 7, lists the face once at vertex 7.
        if (!faces.contains(index))
            faces.append(index);
    }
    return index;
}
