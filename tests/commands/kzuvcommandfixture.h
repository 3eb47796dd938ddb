#pragma once

// Helpers for the UV menu's command tests: meshes with hand-set UVs and UV selections in a
// document of the main window, and the commands run by their object names. Header-only.

#include "kzselectionfixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <QAction>
#include <QUndoStack>

#include <initializer_list>
#include <memory>

namespace kzuvfix {

using zvm::Vector2;

// n x n quads (kzmesh::grid) whose corner UVs are their vertices' (x, y) times the cell size.
inline std::unique_ptr<KZMeshNode> uvGrid(int n, float cell = 1.0f)
{
    auto mesh = kzmesh::grid(n);
    for (int f = 0; f < mesh->faceCount(); ++f) {
        KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < 4; ++c) {
            const zvm::Vector3 p = mesh->vertexPosition(face->vertexIndices[c]);
            face->uvs[c] = Vector2(p.x * cell, p.y * cell);
        }
    }
    return mesh;
}

inline void setUV(KZMeshNode *mesh, int f, int c, float u, float v)
{
    mesh->faceAt(f)->uvs[c] = Vector2(u, v);
}

inline void selectUVs(KZMeshNode *mesh, std::initializer_list<std::pair<int, int>> corners)
{
    for (const auto &fc : corners)
        mesh->setCornerFlags(fc.first, fc.second, KZFace::CornerSelected);
}

inline void selectAllUVs(KZMeshNode *mesh)
{
    for (int f = 0; f < mesh->faceCount(); ++f) {
        for (int c = 0; mesh->faceAt(f) && c < mesh->faceAt(f)->cornerCount; ++c)
            mesh->setCornerFlags(f, c, KZFace::CornerSelected);
    }
}

inline bool uvSelected(const KZMeshNode *mesh, int f, int c)
{
    return mesh->faceAt(f)->cornerFlags[c] & KZFace::CornerSelected;
}

inline bool pinned(const KZMeshNode *mesh, int f, int c)
{
    return mesh->faceAt(f)->cornerFlags[c] & KZFace::CornerLocked;
}

inline int uvSelectedCount(const KZMeshNode *mesh)
{
    int n = 0;
    for (const KZFace *face : mesh->faces()) {
        for (int c = 0; face && c < face->cornerCount; ++c)
            n += (face->cornerFlags[c] & KZFace::CornerSelected) ? 1 : 0;
    }
    return n;
}

// A document of the main window with the UV menu's commands.
struct UVScene
{
    KZMeshNode *add(std::unique_ptr<KZMeshNode> mesh, const QString &name = QStringLiteral("Mesh"))
    {
        return kzselfix::addMesh(doc, std::move(mesh), name);
    }
    void run(const char *name)
    {
        QAction *action = kzscene::command(doc, name);
        QVERIFY2(action, name);
        QVERIFY2(action->isEnabled(), name);
        action->trigger();
    }
    int steps() const { return doc.stack()->count(); }
    QString lastStep() const { return doc.stack()->undoText(); }
    // The children of the last step (0 without one).
    int lastStepSize() const
    {
        const QUndoCommand *step = doc.stack()->command(doc.stack()->count() - 1);
        return step ? step->childCount() : 0;
    }
    QStringList notices() const { return kzscene::notices(doc); }
    void undo() { doc.stack()->undo(); }

    kzscene::Document doc;
};

} // namespace kzuvfix
