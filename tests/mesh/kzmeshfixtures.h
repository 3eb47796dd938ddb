#pragma once

// Tiny canonical meshes and recording stand-ins shared by the mesh tests.
//
// Winding: seen from the side a face's normal points to, its corners run clockwise (the normal of
// (a, b, c) is (b - c) x (a - b)). All flat fixtures lie in the z = 0 plane facing +Z.

#include "kzmetatypes.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kztagbase.h"

#include <QMetaType>
#include <QStringList>
#include <QtTest>

#include <cmath>
#include <initializer_list>
#include <memory>


// Printers for failure messages, found by argument-dependent lookup (QCOMPARE calls toString
// unqualified); a specialisation of QTest::toString would clash with the generic instance that
// other test files of the executable create.
namespace zvm {
inline QByteArray describe(const Vector2 &v)
{
    return "(" + QByteArray::number(v.x) + ", " + QByteArray::number(v.y) + ")";
}
inline QByteArray describe(const Vector3 &v)
{
    return "(" + QByteArray::number(v.x) + ", " + QByteArray::number(v.y) + ", "
           + QByteArray::number(v.z) + ")";
}
inline char *toString(const Vector2 &v) { return qstrdup(describe(v).constData()); }
inline char *toString(const Vector3 &v) { return qstrdup(describe(v).constData()); }
} // namespace zvm

namespace kzmesh {

constexpr float kDeg = 3.14159265358979f / 180.0f;

inline int addFace(KZMeshNode &mesh, std::initializer_list<qint32> corners)
{
    return mesh.appendFace(int(corners.size()), corners.begin());
}

inline void addFaces(KZMeshNode *mesh, std::initializer_list<std::initializer_list<qint32>> faces)
{
    for (const auto &corners : faces)
        addFace(*mesh, corners);
}

// The positions of the occupied vertex slots, in slot order.
inline QVector<zvm::Vector3> livePositions(const KZMeshNode *mesh)
{
    QVector<zvm::Vector3> out;
    for (const KZVertex *vertex : mesh->vertices()) {
        if (vertex)
            out.append(vertex->position);
    }
    return out;
}

// The positions of every vertex slot, deleted ones included, in slot order.
inline QVector<zvm::Vector3> vertexPositions(const KZMeshNode *mesh)
{
    QVector<zvm::Vector3> out;
    for (int v = 0; v < mesh->vertexCount(); ++v)
        out.append(mesh->vertexPosition(v));
    return out;
}

// Appends the source's vertices (scaled) and faces to the target.
inline void copyInto(KZMeshNode *target, const KZMeshNode &source, float scale = 1.0f)
{
    for (int v = 0; v < source.vertexCount(); ++v)
        target->appendVertex(source.vertexPosition(v) * scale);
    for (int f = 0; f < source.faceCount(); ++f) {
        const KZFace *face = source.faceAt(f);
        target->appendFace(face->cornerCount, face->vertexIndices);
    }
}

// One triangle: (0,0,0), (0,1,0), (1,0,0) as corners 0, 1, 2.
inline std::unique_ptr<KZMeshNode> triangle()
{
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({0, 0, 0});
    mesh->appendVertex({0, 1, 0});
    mesh->appendVertex({1, 0, 0});
    addFace(*mesh, {0, 1, 2});
    return mesh;
}

// One unit quad: (0,0), (0,1), (1,1), (1,0).
inline std::unique_ptr<KZMeshNode> quad()
{
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({0, 0, 0});
    mesh->appendVertex({0, 1, 0});
    mesh->appendVertex({1, 1, 0});
    mesh->appendVertex({1, 0, 0});
    addFace(*mesh, {0, 1, 2, 3});
    return mesh;
}

// The cube [-1, 1]^3: vertex x + 2y + 4z sits at the corner (x, y, z) mapped from {0, 1} to
// {-1, 1}; six outward-facing quads in the order -Z, +Z, -X, +X, -Y, +Y.
inline std::unique_ptr<KZMeshNode> cube()
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int i = 0; i < 8; ++i)
        mesh->appendVertex({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    addFace(*mesh, {0, 1, 3, 2});
    addFace(*mesh, {4, 6, 7, 5});
    addFace(*mesh, {0, 2, 6, 4});
    addFace(*mesh, {1, 5, 7, 3});
    addFace(*mesh, {0, 4, 5, 1});
    addFace(*mesh, {2, 3, 7, 6});
    return mesh;
}

// n x n unit quads; vertex i + j (n + 1) at (i, j, 0), quad i + j n over the cell (i, j).
inline std::unique_ptr<KZMeshNode> grid(int n)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->appendVertex({float(i), float(j), 0.0f});
    const int row = n + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            addFace(*mesh, {i + j * row, i + (j + 1) * row, i + 1 + (j + 1) * row, i + 1 + j * row});
    return mesh;
}

// Counts of the mesh's occupied slots (a deletion or an undo leaves empty ones), and of the
// selected elements among them.
inline int liveVertexCount(const KZMeshNode *mesh)
{
    int n = 0;
    for (const KZVertex *vertex : mesh->vertices())
        n += vertex ? 1 : 0;
    return n;
}

inline int liveFaceCount(const KZMeshNode *mesh)
{
    int n = 0;
    for (const KZFace *face : mesh->faces())
        n += face ? 1 : 0;
    return n;
}

inline int selectedVertexCount(const KZMeshNode *mesh)
{
    int n = 0;
    for (const KZVertex *vertex : mesh->vertices())
        n += vertex && (vertex->flags & KZVertex::Selected) ? 1 : 0;
    return n;
}

inline int selectedEdgeCount(const KZMeshNode *mesh)
{
    int n = 0;
    for (const KZEdge *edge : mesh->edges())
        n += (edge->flags & KZEdge::Selected) ? 1 : 0;
    return n;
}

inline int selectedFaceCount(const KZMeshNode *mesh)
{
    int n = 0;
    for (const KZFace *face : mesh->faces())
        n += face && (face->flags & KZFace::Selected) ? 1 : 0;
    return n;
}

// An n x n grid of squares of the given size, lower left corner at (x0, y0), in the z = 0 plane,
// facing a front camera (looking along +z): vertex i + (n + 1) j at (x0 + size i, y0 + size j, 0)
// (counted from the vertices the mesh had), face i + n j with corners
// (i, i + 1, i + 1 + (n + 1), i + (n + 1)) of its row.
inline void addGrid(KZMeshNode *mesh, int n, float x0, float y0, float size = 20.0f)
{
    const int base = mesh->vertexCount();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->appendVertex({x0 + size * float(i), y0 + size * float(j), 0.0f});
    const int w = n + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            addFace(*mesh, {base + i + w * j, base + i + 1 + w * j, base + i + 1 + w * (j + 1), base + i + w * (j + 1)});
}

// A fan of k triangles around vertex 0 at the origin; ring vertex 1 + i at angle 2 pi i / k,
// triangle i = (0, next ring vertex, ring vertex i).
inline std::unique_ptr<KZMeshNode> oneRing(int k)
{
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({0, 0, 0});
    for (int i = 0; i < k; ++i) {
        const float a = 2.0f * 3.14159265f * float(i) / float(k);
        mesh->appendVertex({std::cos(a), std::sin(a), 0.0f});
    }
    for (int i = 0; i < k; ++i)
        addFace(*mesh, {0, 1 + (i + 1) % k, 1 + i});
    return mesh;
}

// Rings of `segments` quads stacked `rows` high around the z axis, without caps; vertex
// s + r * segments sits on ring r at angle 2 pi s / segments, quad s + r * segments joins rings r
// and r + 1 between segments s and s + 1.
inline std::unique_ptr<KZMeshNode> cylinder(int segments, int rows)
{
    auto mesh = std::make_unique<KZMeshNode>();
    for (int r = 0; r <= rows; ++r) {
        for (int s = 0; s < segments; ++s) {
            const float a = 2.0f * 3.14159265f * float(s) / float(segments);
            mesh->appendVertex({std::cos(a), std::sin(a), float(r)});
        }
    }
    for (int r = 0; r < rows; ++r) {
        for (int s = 0; s < segments; ++s) {
            const int n = (s + 1) % segments;
            addFace(*mesh, {s + r * segments, s + (r + 1) * segments, n + (r + 1) * segments,
                            n + r * segments});
        }
    }
    return mesh;
}

// k quads around vertex 0; ring vertex 1 + i at angle 2 pi i / (2k), quad i =
// (0, ring 2i, ring 2i + 1, ring 2i + 2). The spokes are the edges (0, ring 2i).
inline std::unique_ptr<KZMeshNode> quadFan(int k)
{
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({0, 0, 0});
    for (int i = 0; i < 2 * k; ++i) {
        const float a = 2.0f * 3.14159265f * float(i) / float(2 * k);
        const float r = (i % 2) ? 1.4f : 1.0f;
        mesh->appendVertex({r * std::cos(a), r * std::sin(a), 0.0f});
    }
    for (int i = 0; i < k; ++i)
        addFace(*mesh, {0, 1 + (2 * i + 2) % (2 * k), 1 + 2 * i + 1, 1 + 2 * i});
    return mesh;
}

// Brings derived data (live lists, edges, normals, shaders) up to date.
inline KZMeshNode *updated(KZMeshNode *mesh)
{
    mesh->update(mesh->dirty());
    return mesh;
}

// A modifier that writes each hook call as "<name>.<hook>" into a shared log.
class RecordingModifier : public KZModifierNode
{
public:
    RecordingModifier(const QString &name, QStringList *log) : m_log(log) { setName(name); }

    bool modifyResult = false;
    KZMeshNode *result = nullptr;  // not owned

    KZMeshNode *outputMesh() const override { return result; }
    void rebuild() override { note("rebuild"); }
    bool modify() override { note("modify"); return modifyResult; }
    void copyFaceFlags() override { note("copyFaceFlags"); }
    bool copyNormals() override { note("copyNormals"); return false; }
    bool weightsChanged() override { note("weightsChanged"); return false; }
    bool copyVertexAttributes() override { note("copyVertexAttributes"); return false; }
    bool copyUVs() override { note("copyUVs"); return false; }
    bool copyBoneWeights() override { note("copyBoneWeights"); return false; }
    void invalidate() override { note("invalidate"); }
    void ownedMeshChanged(KZMeshNode *) override { note("ownedMeshChanged"); }
    void onMeshCompacted() override { note("onMeshCompacted"); }

private:
    void note(const char *hook) { m_log->append(name() + QLatin1Char('.') + QLatin1String(hook)); }
    QStringList *m_log;
};

// A tag that logs its hooks; with an offset it behaves like a morph on vertex 0 of its owner
// (apply adds the offset, unapply takes it away again).
class RecordingTag : public KZTagBase
{
public:
    RecordingTag(const QString &name, QStringList *log) : m_log(log) { setName(name); }

    zvm::Vector3 offset;

    void apply() override
    {
        note("apply");
        shift(offset);
    }
    void unapply() override
    {
        note("unapply");
        shift(-offset);
    }
    void onMeshChanged(int code) override { note(QStringLiteral("onMeshChanged %1").arg(code, 0, 16)); }
    void rebuild() override { note("rebuild"); }
    void remapIndices() override { note("remapIndices"); }

private:
    void note(const QString &hook) { m_log->append(name() + QLatin1Char('.') + hook); }
    void shift(const zvm::Vector3 &d)
    {
        auto *mesh = qobject_cast<KZMeshNode *>(owner());
        if (mesh && mesh->vertexCount() > 0 && mesh->vertexAt(0))
            mesh->setVertexPosition(0, mesh->vertexPosition(0) + d);
    }
    QStringList *m_log;
};

} // namespace kzmesh
