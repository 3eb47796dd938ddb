#pragma once

// Meshes for the UV engine tests. Every mesh a test builds is kept by the suite's store until the
// test's cleanup, which checks that no face of any of them holds a non-finite UV.

#include "kznear.h"
#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshundofixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kzuv {

using zvm::Vector2;
using zvm::Vector3;

struct Kept
{
    std::unique_ptr<KZMeshNode> mesh;
    bool checked = true;
};

inline std::vector<Kept> &store()
{
    static std::vector<Kept> meshes;
    return meshes;
}

inline KZMeshNode *keep(std::unique_ptr<KZMeshNode> mesh)
{
    store().push_back({std::move(mesh), true});
    return store().back().mesh.get();
}

// A mesh built with non-finite UVs on purpose, and never written by the engine, is not checked.
inline KZMeshNode *uncheckedUVs(KZMeshNode *mesh)
{
    for (Kept &kept : store()) {
        if (kept.mesh.get() == mesh)
            kept.checked = false;
    }
    return mesh;
}

// The first face corner of the kept meshes holding a non-finite UV, as text; empty when none.
inline QString firstNonFiniteUV()
{
    for (const Kept &kept : store()) {
        const KZMeshNode *mesh = kept.mesh.get();
        for (int f = 0; kept.checked && f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            for (int c = 0; face && c < qBound(0, face->cornerCount, 4); ++c) {
                if (!std::isfinite(face->uvs[c].x) || !std::isfinite(face->uvs[c].y))
                    return QStringLiteral("face %1 corner %2").arg(f).arg(c);
            }
        }
    }
    return {};
}

// For each test class's cleanup(): the shared check, then the meshes go.
inline void checkAndDropMeshes()
{
    const QString bad = firstNonFiniteUV();
    store().clear();
    QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("non-finite UV at ") + bad));
}

// A mesh of the given positions and faces; face k's corner UVs are uvs[k] when given.
inline KZMeshNode *meshOf(const QVector<Vector3> &positions, const QVector<QVector<qint32>> &faces,
                          const QVector<QVector<Vector2>> &uvs = {})
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (const Vector3 &p : positions)
        mesh->appendVertex(p);
    for (int k = 0; k < faces.size(); ++k) {
        const int f = mesh->appendFace(faces[k].size(), faces[k].constData());
        for (int c = 0; c < uvs.value(k).size() && c < 4; ++c)
            mesh->faceAt(f)->uvs[c] = uvs[k][c];
    }
    mesh->rebuildEdges();
    return keep(std::move(mesh));
}

// nx by ny quads over the vertex lattice (i, j), 0 <= i <= nx, 0 <= j <= ny; every corner takes
// the UV of its lattice point. Corners run (i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j):
// clockwise when i grows along x and j along y.
inline KZMeshNode *gridOf(int nx, int ny, const std::function<Vector3(int, int)> &position,
                          const std::function<Vector2(int, int)> &uv)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i)
            mesh->appendVertex(position(i, j));
    }
    const auto at = [nx](int i, int j) { return qint32(j * (nx + 1) + i); };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const qint32 corners[4] = {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)};
            const int f = mesh->appendFace(4, corners);
            const int lattice[4][2] = {{i, j}, {i, j + 1}, {i + 1, j + 1}, {i + 1, j}};
            for (int c = 0; c < 4; ++c)
                mesh->faceAt(f)->uvs[c] = uv(lattice[c][0], lattice[c][1]);
        }
    }
    mesh->rebuildEdges();
    return keep(std::move(mesh));
}

// Every corner UV of the mesh, face by face.
inline QVector<Vector2> allUVs(const KZMeshNode &mesh)
{
    QVector<Vector2> out;
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZFace *face = mesh.faceAt(f);
        for (int c = 0; face && c < qBound(0, face->cornerCount, 4); ++c)
            out.append(face->uvs[c]);
    }
    return out;
}

// A document for the classes whose tests write undoably: opened once per class; after each test
// its undo history is dropped and the shared check runs.
struct UndoSession
{
    void open() { document = std::make_unique<kzmesh::UndoDocument>(); }
    void close() { document.reset(); }
    void afterTest()
    {
        document->stack->clear();
        checkAndDropMeshes();
    }
    QUndoStack *stack() const { return document->stack; }

    std::unique_ptr<kzmesh::UndoDocument> document;
};

} // namespace kzuv
