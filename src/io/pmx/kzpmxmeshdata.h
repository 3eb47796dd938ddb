#pragma once

#include "math/zvm.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class KZMeshNode;

// A vertex of flat mesh data: one position with exactly one normal, texture coordinate and
// material, its skin (PMX deform type, up to four bones and weights) and the faces using it.
struct KZPmxVertex
{
    zvm::Vector3 position;
    zvm::Vector3 normal;
    zvm::Vector2 uv;
    qint32 firstInt = -1;   // an index neither PMX side uses
    qint32 source = -1;     // vertex slot of the mesh it came from (export)
    qint32 material = -1;   // shader index (export)
    quint8 flag = 0;
    quint8 deformType = 0;  // 0 BDEF1, 1 BDEF2, 2 BDEF4, 3 SDEF
    qint32 bones[4] = {-1, -1, -1, -1};
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    KZMeshNode *mesh = nullptr;  // the mesh whose bone-weight tag holds the weights (export); not owned
    QVector<qint32> faces;       // faces using it, each once
};

// A face of flat mesh data: up to four corners naming vertices, with the face's material and each
// corner's normal and texture coordinate. Only the first cornerCount corners register with their
// vertices; the PMX import leaves the count 0 and uses the first three corners.
struct KZPmxFace
{
    qint32 cornerCount = 0;
    qint32 vertices[4] = {0, 0, 0, 0};
    qint32 material = -1;
    zvm::Vector3 normals[4];
    zvm::Vector2 uvs[4];
    qint32 secondInt = -1;  // an index copied along with the face
    quint8 assigned = 0;    // a mark used while faces are grouped
};

// Flat mesh data as the PMX format and the exporters need it: one list of vertices, each with a
// single attribute set, and one list of faces naming them. The PMX import reads the vertex and face
// sections into it; exporters reshape the document's meshes into it without touching them.
class KZPmxMeshData
{
public:
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // Appends a copy and returns its index.
    int appendVertex(const KZPmxVertex &vertex);
    // Appends a copy, lists it once with each of its first cornerCount vertices (corners naming no
    // vertex register nowhere) and returns its index.
    int appendFace(const KZPmxFace &face);
    // Gives up the face records: the list is empty afterwards and the caller owns them.
    std::vector<std::unique_ptr<KZPmxFace>> takeFaces();
    void reserve(int vertices, int faces);

    int vertexCount() const { return int(m_vertices.size()); }
    int faceCount() const { return int(m_faces.size()); }
    KZPmxVertex *vertexAt(int i) const { return m_vertices.at(size_t(i)).get(); }
    KZPmxFace *faceAt(int f) const { return m_faces.at(size_t(f)).get(); }

private:
    QString m_name;
    std::vector<std::unique_ptr<KZPmxVertex>> m_vertices;
    std::vector<std::unique_ptr<KZPmxFace>> m_faces;
};
