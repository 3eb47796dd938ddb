#pragma once

#include "math/zvm.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

// A vertex of an export mesh: one position with exactly one normal, texture coordinate and
// material, and the mesh vertex it was made from.
struct KZExportVertex
{
    zvm::Vector3 position;
    zvm::Vector3 normal;
    zvm::Vector2 uv;
    qint32 source = -1;    // vertex slot of the mesh it came from
    qint32 material = -1;  // shader index
    QVector<qint32> faces; // faces using it, each once
};

// A face of an export mesh: three or four corners naming export vertices, with the face's
// material and each corner's normal and texture coordinate.
struct KZExportFace
{
    qint32 cornerCount = 0;
    qint32 vertices[4] = {-1, -1, -1, -1};
    qint32 material = -1;
    zvm::Vector3 normals[4];
    zvm::Vector2 uvs[4];
};

// The working copy of one mesh that exporters reshape to their format's needs (vertices split per
// attribute, corners reordered) without touching the document's mesh.
class KZExportMeshData
{
public:
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // Appends a copy and returns its index.
    int appendVertex(const KZExportVertex &vertex);
    // Appends a copy, lists it with each of its corner vertices (once) and returns its index.
    // Corners must name existing vertices.
    int appendFace(const KZExportFace &face);

    int vertexCount() const { return int(m_vertices.size()); }
    int faceCount() const { return int(m_faces.size()); }
    KZExportVertex *vertexAt(int i) const { return m_vertices.at(size_t(i)).get(); }
    KZExportFace *faceAt(int f) const { return m_faces.at(size_t(f)).get(); }

private:
    QString m_name;
    std::vector<std::unique_ptr<KZExportVertex>> m_vertices;
    std::vector<std::unique_ptr<KZExportFace>> m_faces;
};
