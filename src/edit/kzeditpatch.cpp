// The patch operations: merging the faces across an edge (single and serial), spinning an edge
// between two triangles and splitting a quad. The vertex insertion is in kzeditpatchinsert.cpp.
#include "edit/kzeditpatch.h"

#include "edit/kzeditfaces.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>

#include <algorithm>

using kzeditfaces::faceOf;

namespace {

QString patchText(const char *text)
{
    return QCoreApplication::translate("KZToolPatch", text);
}

int patchCornerOf(const KZFace &face, qint32 v)
{
    for (int c = 0; c < qBound(0, face.cornerCount, 4); ++c) {
        if (face.vertexIndices[c] == v)
            return c;
    }
    return -1;
}

// The first of the two corners a quad keeps past the edge l-h: two on from l when the face runs
// l to h, else the one after l.
int patchFarStart(const KZFace &quad, qint32 l, qint32 h)
{
    const int k = patchCornerOf(quad, l);
    return quad.vertexIndices[(k + 1) % 4] == h ? (k + 2) % 4 : (k + 1) % 4;
}

// Pushes the edge's selection and weight as they are, so that undo gives them back after the
// edge table is rebuilt.
void patchKeepEdgeState(KZMeshNode *mesh, const KZEdge *edge)
{
    if (edge->flags & KZEdge::Selected)
        mesh->selectEdge(edge, true);
    mesh->keepEdgeWeight(edge);
}

// Deletes, in ascending order, the candidates that no face uses any more.
void patchDeleteOrphans(KZMeshNode *mesh, QVector<qint32> candidates)
{
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (qint32 v : qAsConst(candidates)) {
        const KZVertex *vertex = v >= 0 && v < mesh->vertexCount() ? mesh->vertexAt(v) : nullptr;
        if (vertex && vertex->faces.isEmpty())
            mesh->deleteVertex(v);
    }
}

// The merge itself (canMerge holds), inside the caller's macro.
int patchMerge(KZMeshNode *mesh, const KZEdge *edge)
{
    const KZFace merged = kzedit::mergedQuad(mesh, edge);
    const qint32 a = edge->faces.at(0);
    const qint32 b = edge->faces.at(1);
    mesh->deleteFace(a);
    mesh->deleteFace(b);
    const int q = mesh->addFace(4, merged.vertexIndices);
    if (q >= 0)
        mesh->editFaceTopology(q, merged);
    mesh->setDirty(KZMeshNode::DirtyAll);
    return q;
}

} // namespace

namespace kzedit {

bool patchEditable(const KZMeshNode *mesh)
{
    return mesh && !mesh->isLocked() && !mesh->isTopologyLocked();
}

bool canMerge(const KZMeshNode *mesh, const KZEdge *edge)
{
    if (!patchEditable(mesh) || !edge || !mesh->isEdgeWindingConsistent(edge))
        return false;
    const KZFace *a = faceOf(mesh, edge->faces.at(0));
    const KZFace *b = faceOf(mesh, edge->faces.at(1));
    if (!a || !b || a->cornerCount != b->cornerCount || a->cornerCount < 3 || a->cornerCount > 4)
        return false;
    // Both faces must hold both ends (the winding test already found them running along it).
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    return patchCornerOf(*a, l) >= 0 && patchCornerOf(*a, h) >= 0 && patchCornerOf(*b, l) >= 0
           && patchCornerOf(*b, h) >= 0;
}

KZFace mergedQuad(const KZMeshNode *mesh, const KZEdge *edge)
{
    const KZFace &a = *faceOf(mesh, edge->faces.at(0));
    const KZFace &b = *faceOf(mesh, edge->faces.at(1));
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    KZFace merged;
    merged.cornerCount = 4;
    merged.shaderIndex = a.shaderIndex;
    if (a.cornerCount == 3) {
        const int kl = patchCornerOf(a, l);
        const int kh = patchCornerOf(a, h);
        merged.copyCorner(0, a, kl);
        merged.copyCorner(2, a, kh);
        // Each face's third vertex goes before h when the face runs from it to h, else after h.
        for (const KZFace *face : {&a, &b}) {
            const int third = 3 - patchCornerOf(*face, l) - patchCornerOf(*face, h);
            const bool beforeH = face->vertexIndices[(third + 1) % 3] == h;
            merged.copyCorner(beforeH ? 1 : 3, *face, third);
        }
    } else {
        const int sa = patchFarStart(a, l, h);
        const int sb = patchFarStart(b, l, h);
        merged.copyCorner(0, a, sa);
        merged.copyCorner(1, a, (sa + 1) % 4);
        merged.copyCorner(2, b, sb);
        merged.copyCorner(3, b, (sb + 1) % 4);
    }
    return merged;
}

int mergeAcrossEdge(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge)
{
    if (!canMerge(mesh, edge))
        return -1;
    KZUndoMacro macro(solution, patchText("Patch"));
    return patchMerge(mesh, edge);
}

bool singlePatch(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge)
{
    // Checked first, so that a refused merge leaves no step behind.
    if (!canMerge(mesh, edge))
        return false;
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    KZUndoMacro macro(solution, patchText("Patch"));
    patchKeepEdgeState(mesh, edge);
    mesh->buildEdge();
    mergeAcrossEdge(solution, mesh, mesh->findEdge(l, h));
    // Only the edge's own ends can have lost their last face.
    patchDeleteOrphans(mesh, {l, h});
    mesh->setDirty(KZMeshNode::DirtyAll);
    return true;
}

bool serialPatch(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge)
{
    if (!patchEditable(mesh) || !edge)
        return false;
    KZUndoMacro macro(solution, patchText("Serial Patch"));
    mesh->selectEdgeLoop(edge, true, KZEdge::Hot);
    mesh->selectEdgeLoop(edge, false, KZEdge::Hot);
    QVector<quint64> keys{edge->key()};
    for (const KZEdge *each : mesh->edges()) {
        if (each->flags & KZEdge::Hot)
            keys.append(each->key());
    }
    for (quint64 key : qAsConst(keys)) {
        if (KZEdge *each = mesh->findEdgeByKey(key)) {
            mesh->clearEdgeFlags(each, KZEdge::Hot);
            patchKeepEdgeState(mesh, each);
        }
    }
    mesh->buildEdge();
    // The table is not rebuilt between the merges: an edge whose faces an earlier merge took is
    // refused by the merge's own checks.
    QVector<qint32> ends;
    for (quint64 key : qAsConst(keys)) {
        ends << KZEdge::lowerOfKey(key) << KZEdge::higherOfKey(key);
        if (KZEdge *each = mesh->findEdgeByKey(key))
            mergeAcrossEdge(solution, mesh, each);
    }
    patchDeleteOrphans(mesh, ends);
    mesh->setDirty(KZMeshNode::DirtyAll);
    return true;
}

bool spinEdge(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge)
{
    if (!patchEditable(mesh) || !edge || edge->faces.size() != 2)
        return false;
    const KZFace *a = faceOf(mesh, edge->faces.at(0));
    const KZFace *b = faceOf(mesh, edge->faces.at(1));
    if (!a || !b || a->cornerCount != 3 || b->cornerCount != 3 || !canMerge(mesh, edge))
        return false;
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    const float weight = mesh->edgeWeight(edge);
    const bool selected = edge->flags & KZEdge::Selected;
    KZUndoMacro macro(solution, patchText("Spin Edge"));
    patchKeepEdgeState(mesh, edge);
    mesh->buildEdge();
    const int q = mergeAcrossEdge(solution, mesh, mesh->findEdge(l, h));
    const KZFace *quad = q >= 0 ? faceOf(mesh, q) : nullptr;
    if (!quad)
        return true;
    // The merged quad holds l and h at corners 0 and 2; the vertices opposite the edge are the
    // other two.
    int c = 0;
    while (c < 4 && (quad->vertexIndices[c] == l || quad->vertexIndices[c] == h))
        ++c;
    if (c == 4)
        return true;
    const qint32 from = quad->vertexIndices[c];
    const qint32 to = quad->vertexIndices[(c + 2) % 4];
    mesh->rotateFace(q);
    mesh->triangulateQuad(q);
    mesh->buildEdge();
    const KZEdge *spun = mesh->findEdge(from, to);
    if (!spun)
        return true;
    if (selected)
        mesh->selectEdge(spun, true);
    mesh->setEdgeWeight(spun, weight, weight);
    return true;
}

bool triangulate(KZSolution *solution, KZMeshNode *mesh, int f, int corner)
{
    const KZFace *face = patchEditable(mesh) ? faceOf(mesh, f) : nullptr;
    if (!face || face->cornerCount != 4)
        return false;
    KZUndoMacro macro(solution, patchText("Triangulate"));
    if (corner % 2 == 0)
        mesh->triangulateQuad(f);
    else
        mesh->triangulateQuadAlt(f);
    return true;
}

} // namespace kzedit
