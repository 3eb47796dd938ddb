#pragma once

// Helpers for the Selection menu's command tests: a document with meshes selected in the tree,
// element selection by index and a description of a mesh to compare before and after undo.
// Header-only.

#include "kzscenefixture.h"
#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QStringList>
#include <QUndoStack>

#include <algorithm>
#include <memory>

namespace kzselfix {

// Adds the mesh to the project, brought up to date and selected in the tree.
inline KZMeshNode *addMesh(kzscene::Document &doc, std::unique_ptr<KZMeshNode> made,
                           const QString &name = QStringLiteral("Mesh"))
{
    KZMeshNode *mesh = made.release();
    mesh->setName(name);
    doc.project()->addNode(mesh);
    mesh->update(mesh->dirty());
    mesh->setSelected(true);
    return mesh;
}

inline void selectVertices(KZMeshNode *mesh, std::initializer_list<int> indices)
{
    for (int v : indices)
        mesh->setVertexFlags(v, KZVertex::Selected);
}

inline void selectEdges(KZMeshNode *mesh, std::initializer_list<std::pair<int, int>> pairs)
{
    for (const auto &pair : pairs) {
        KZEdge *edge = mesh->findEdge(pair.first, pair.second);
        Q_ASSERT(edge);
        mesh->setEdgeFlags(edge, KZEdge::Selected);
    }
}

inline void selectFaces(KZMeshNode *mesh, std::initializer_list<int> indices)
{
    for (int f : indices)
        mesh->setFaceFlags(f, KZFace::Selected);
}

inline int countSlots(const KZMeshNode *mesh, bool vertices)
{
    int n = 0;
    if (vertices) {
        for (const KZVertex *v : mesh->vertices())
            n += v ? 1 : 0;
    } else {
        for (const KZFace *f : mesh->faces())
            n += f ? 1 : 0;
    }
    return n;
}

// Every occupied vertex (position, selected bit), face (corners, shader, flags, corner flags and
// UVs) and selected edge, in slot order; equal strings mean equal meshes for these tests.
inline QString snapshot(const KZMeshNode *mesh)
{
    QStringList lines;
    for (int i = 0; i < mesh->vertexCount(); ++i) {
        const KZVertex *v = mesh->vertexAt(i);
        if (v)
            lines << QStringLiteral("v%1 %2 %3 %4 %5")
                         .arg(i)
                         .arg(double(v->position.x))
                         .arg(double(v->position.y))
                         .arg(double(v->position.z))
                         .arg(v->flags & KZVertex::Selected);
    }
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        QString line = QStringLiteral("f%1 s%2 fl%3:").arg(f).arg(face->shaderIndex).arg(face->flags & 0x28);
        for (int c = 0; c < face->cornerCount; ++c)
            line += QStringLiteral(" %1/%2,%3/%4")
                        .arg(face->vertexIndices[c])
                        .arg(double(face->uvs[c].x))
                        .arg(double(face->uvs[c].y))
                        .arg(face->cornerFlags[c] & 0x18);
        lines << line;
    }
    QStringList edges;
    for (const KZEdge *edge : mesh->edges()) {
        if (edge->flags & KZEdge::Selected)
            edges << QStringLiteral("e%1-%2").arg(edge->lower).arg(edge->higher);
    }
    std::sort(edges.begin(), edges.end());
    return (lines + edges).join(QLatin1Char('\n'));
}

} // namespace kzselfix
