// The knife cut: every edge a line drawn on screen crosses is split and the faces crossed on two
// sides are divided.
#include "edit/kzeditcut.h"

#include "edit/kzeditcutfaces.h"
#include "edit/kzeditfaces.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>

using kzeditcut::CutSide;
using kzeditcut::CutTable;
using kzeditcut::FaceCuts;
using kzeditcut::sideKey;
using kzeditfaces::FaceSide;
using kzeditfaces::FaceSides;
using kzeditfaces::faceOf;
using kzeditfaces::vertexExists;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// Screen positions of a mesh's vertices under the camera, made on first use.
class KnifeScreenCache
{
public:
    // The arrays are sized once from the current vertex count, so a cache serves only vertices
    // that existed when it was made. knifeTable finishes with its own before any vertex is added.
    KnifeScreenCache(const KZMeshNode *mesh, const KZCameraNode *camera)
        : m_mesh(mesh)
        , m_camera(camera)
        , m_points(mesh->vertexCount())
        , m_done(mesh->vertexCount(), 0)
    {
    }
    // The index is not checked here; callers test vertexExists first.
    Vector3 at(qint32 v)
    {
        if (!m_done.at(v)) {
            m_points[v] = m_camera->project(m_mesh->vertexPosition(v));
            m_done[v] = 1;
        }
        return m_points.at(v);
    }

private:
    const KZMeshNode *m_mesh;
    const KZCameraNode *m_camera;
    QVector<Vector3> m_points;
    QVector<quint8> m_done;
};

// Whether the knife line s-e crosses the screen segment of the side {a, b} (lower to higher);
// u is the parameter along that segment.
bool knifeCrossesSide(KnifeScreenCache &screen, const Vector2 &s, const Vector2 &e, qint32 a, qint32 b, float *u,
                      Vector3 *at)
{
    // Going from the lower to the higher vertex gives the same parameter from either face of a
    // shared side.
    const qint32 lower = qMin(a, b);
    const qint32 higher = qMax(a, b);
    const Vector3 sl = screen.at(lower);
    const Vector3 sh = screen.at(higher);
    float t = 0.0f;
    float param = 0.0f;
    if (!intersectSegments2D(s, e, Vector2(sl.x, sl.y), Vector2(sh.x, sh.y), &t, &param))
        return false;
    if (u)
        *u = param;
    // The point keeps the interpolated z of the projected ends, which unproject needs to return to
    // space.
    if (at)
        *at = sl + (sh - sl) * param;
    return true;
}

// Tells whether the knife line crosses enough of the mesh to cut it, stopping at the second count.
// Sides are counted per face, so a side shared by two faces counts twice, while a crossed border
// side alone gives 1 and is not enough.
bool knifeCrossesMesh(const KZMeshNode *mesh, const KZCameraNode *camera, const Vector2 &s, const Vector2 &e)
{
    KnifeScreenCache screen(mesh, camera);
    int count = 0;
    for (const KZFace *face : mesh->faces()) {
        if (!face)
            continue;
        const FaceSides sides(face);
        for (const FaceSide &side : sides) {
            if (!vertexExists(mesh, side.a) || !vertexExists(mesh, side.b))
                continue;
            if (knifeCrossesSide(screen, s, e, side.a, side.b, nullptr, nullptr))
                count += sides.corners == 2 ? 2 : 1;
            if (count >= 2)
                return true;
        }
    }
    return false;
}

// The crossed sides of the mesh's faces, with their cut points.
CutTable knifeTable(const KZMeshNode *mesh, const KZCameraNode *camera, const Vector2 &s, const Vector2 &e)
{
    KnifeScreenCache screen(mesh, camera);
    CutTable table;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = faceOf(mesh, f);
        if (!face)
            continue;
        for (const FaceSide &each : FaceSides(face)) {
            const qint32 a = each.a;
            const qint32 b = each.b;
            // A side already in the table was handled through a neighbouring face; one entry per
            // side gives both faces the same new vertex.
            if (table.count(sideKey(a, b)) || !vertexExists(mesh, a) || !vertexExists(mesh, b))
                continue;
            float u = 0.0f;
            Vector3 at;
            if (!knifeCrossesSide(screen, s, e, a, b, &u, &at))
                continue;
            const Vector3 pMin = mesh->vertexPosition(qMin(a, b));
            const Vector3 pMax = mesh->vertexPosition(qMax(a, b));
            CutSide side;
            // Under perspective the screen parameter is not the one along the edge in space, so it
            // is converted. The position is then taken on the edge itself.
            side.parameter = kzedit::knifeCutParameter(u, camera->unproject(at), pMin, pMax);
            side.position = pMin + (pMax - pMin) * side.parameter;
            table.emplace(sideKey(a, b), side);
        }
    }
    return table;
}

// The new vertex of every cut side; the cut edges keep their selection and weight in same-value
// commands whose undo gives them back.
void knifeAddVertices(KZMeshNode *mesh, CutTable &table)
{
    for (auto &item : table) {
        CutSide &side = item.second;
        side.newVertex = mesh->addVertex(side.position);
        const KZEdge *edge = mesh->findEdge(item.first.first, item.first.second);
        if (!edge)
            continue;
        // Selection and weight are saved now, since the edge may be gone once its faces are
        // replaced; carryOver later gives them to the halves.
        side.selected = edge->flags & KZEdge::Selected;
        side.weight = mesh->edgeWeight(edge);
        if (side.selected)
            mesh->selectEdge(edge, true);
        if (side.weight != 0.0f)
            mesh->setEdgeWeight(edge, side.weight, side.weight);
    }
    mesh->buildEdge();
}

// Splits a face whose sides the table cuts; false when it stays whole.
bool knifeSplitFace(KZMeshNode *mesh, const KZFace *face, const CutTable &table)
{
    const FaceCuts cuts = kzeditcut::faceCuts(face, table);
    // A two-corner face becomes two line polygons that both end at the new vertex. They are added
    // without UVs.
    if (cuts.n == 2 && cuts.cut[0]) {
        const qint32 first[2] = {face->vertexIndices[0], cuts.vertex[0]};
        const qint32 second[2] = {face->vertexIndices[1], cuts.vertex[0]};
        kzeditcut::addSplitFace(mesh, 2, first, nullptr, face->shaderIndex);
        kzeditcut::addSplitFace(mesh, 2, second, nullptr, face->shaderIndex);
        return true;
    }
    if (cuts.n == 3)
        return kzeditcut::splitTriangle(mesh, face, cuts);
    if (cuts.n != 4)
        return false;
    // At each k the opposite side is tried before the next one. Cuts on sides 0, 1 and 2 give two
    // quads through 0 and 2. Cuts on 3 and 0 match at k = 3 and take off corner 0. A single cut
    // side leaves the quad whole.
    for (int k = 0; k < 4; ++k) {
        if (!cuts.cut[k])
            continue;
        if (cuts.cut[(k + 2) % 4]) {
            kzeditcut::splitQuadAcross(mesh, face, cuts, k);
            return true;
        }
        if (cuts.cut[(k + 1) % 4]) {
            kzeditcut::splitQuadCorner(mesh, face, cuts, k);
            return true;
        }
    }
    return false;
}

void knifeCutMesh(KZMeshNode *mesh, const KZCameraNode *camera, const Vector2 &s, const Vector2 &e)
{
    // Both counts are taken before the mesh changes: the first keeps the loop from visiting the
    // pieces it adds, the second marks where the new vertices begin.
    const int faceCount = mesh->faceCount();
    const int firstNew = mesh->vertexCount();
    CutTable table = knifeTable(mesh, camera, s, e);
    if (table.empty())
        return;
    knifeAddVertices(mesh, table);
    for (int f = 0; f < faceCount; ++f) {
        const KZFace *face = faceOf(mesh, f);
        // The face is deleted only after its pieces were added, as they are built from its corners
        // and UVs.
        if (face && face->cornerCount >= 1 && knifeSplitFace(mesh, face, table))
            mesh->deleteFace(f);
    }
    // The halves of the cut edges have to exist as edge records before carryOver can find them.
    mesh->buildEdge();
    for (const auto &item : table) {
        const CutSide &side = item.second;
        if (side.newVertex >= 0 && (side.selected || side.weight != 0.0f))
            kzeditcut::carryOver(mesh, item.first.first, item.first.second, side.newVertex, side.selected,
                                 side.weight);
    }
    // This comes last, when the faces of every new vertex are settled. A vertex on a side whose
    // faces all stayed whole has none and is removed.
    kzeditcut::dropUnusedNewVertices(mesh, firstNew);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

} // namespace

namespace kzedit {

float knifeCutParameter(float u, const Vector3 &w, const Vector3 &pMin, const Vector3 &pMax)
{
    const float length = (pMax - pMin).length();
    // An edge this short would mean dividing by almost zero, so the screen parameter is used.
    // Otherwise a point 1 away from pMin on an edge of length 4 gives 0.25, and the result is kept
    // within 0 to 1.
    if (length <= 1e-7f)
        return u;
    return qBound(0.0f, (w - pMin).length() / length, 1.0f);
}

bool knifeCrosses(const QList<KZMeshNode *> &meshes, const KZCameraNode *camera, const Vector2 &s, const Vector2 &e)
{
    if (!camera)
        return false;
    for (const KZMeshNode *mesh : meshes) {
        if (mesh && knifeCrossesMesh(mesh, camera, s, e))
            return true;
    }
    return false;
}

bool knifeCut(KZSolution *solution, const QList<KZMeshNode *> &meshes, const KZCameraNode *camera, const Vector2 &s,
              const Vector2 &e)
{
    // This test also rejects a null camera, and it runs before the macro opens, so a miss leaves
    // no undo step.
    if (!knifeCrosses(meshes, camera, s, e))
        return false;
    KZUndoMacro macro(solution, QCoreApplication::translate("KZToolCutter", "Cut Edge"));
    for (KZMeshNode *mesh : meshes) {
        if (mesh)
            knifeCutMesh(mesh, camera, s, e);
    }
    return true;
}

} // namespace kzedit
