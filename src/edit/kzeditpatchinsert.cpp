// The patch operations' vertex insertion: a vertex inserted into an edge and every face on the
// edge split around it, committed as one step or drawn into a preview mesh.
#include "edit/kzeditpatch.h"

#include "edit/kzeditfaces.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QSet>

#include <functional>

using kzeditfaces::faceOf;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// Where the split faces go: a corner vertex for a vertex of the mesh, and a face made of them.
struct InsertSink
{
    // The result may be a fresh vertex on each call, so a corner shared by several pieces of a
    // face is asked for once and reused.
    std::function<qint32(qint32)> corner;
    // Takes the face being split, then the corner count, corners and UVs of the new piece; the UVs
    // are null for a two-corner line.
    std::function<void(const KZFace &, int, const qint32 *, const Vector2 *)> face;
    // After a face is split: the mesh deletes it, a preview keeps nothing.
    std::function<void(int)> replaced;
};

int insertCornerOf(const KZFace &face, qint32 v)
{
    for (int c = 0; c < qBound(0, face.cornerCount, 4); ++c) {
        if (face.vertexIndices[c] == v)
            return c;
    }
    return -1;
}

// Splits one face on the edge l-h around the new vertex n at fraction t; false when it stays.
bool insertSplitFace(const KZFace &old, qint32 l, qint32 h, qint32 n, float t, const InsertSink &sink)
{
    const int kl = insertCornerOf(old, l);
    const int kh = insertCornerOf(old, h);
    // A listed face that lacks either end is left whole, and the caller then does not replace it.
    if (kl < 0 || kh < 0)
        return false;
    // Measured from l's corner whichever way the face runs: with U 0 at l, 1 at h and t 0.25, the
    // new corner gets U 0.25.
    const Vector2 uvAt = old.uvs[kl] + (old.uvs[kh] - old.uvs[kl]) * t;
    // Corner numbers wrap, so the sums below may run past the last corner.
    const auto c = [&](int corner) { return old.vertexIndices[corner % old.cornerCount]; };
    const auto uv = [&](int corner) { return old.uvs[corner % old.cornerCount]; };
    if (old.cornerCount == 2) {
        // A line polygon becomes two lines, each joining n to one of its ends.
        for (int k = 0; k < 2; ++k) {
            const qint32 line[2] = {n, sink.corner(c(k))};
            sink.face(old, 2, line, nullptr);
        }
    } else if (old.cornerCount == 3) {
        // The corners 0, 1 and 2 add up to 3, so the rest is the one off the edge: ends at 0 and 2
        // leave 1.
        const int o = 3 - kl - kh;
        const qint32 vo = sink.corner(c(o));
        // Both triangles keep the old winding, with n standing in for the edge end each one loses.
        const qint32 first[3] = {vo, sink.corner(c(o + 1)), n};
        const Vector2 firstUVs[3] = {uv(o), uv(o + 1), uvAt};
        sink.face(old, 3, first, firstUVs);
        const qint32 second[3] = {vo, n, sink.corner(c(o + 2))};
        const Vector2 secondUVs[3] = {uv(o), uvAt, uv(o + 2)};
        sink.face(old, 3, second, secondUVs);
    } else if (old.cornerCount == 4) {
        // s: the corner at which the quad leaves the edge.
        const int s = c(kl + 1) == h ? kl + 1 : kl;
        // The edge runs from s + 3 to s. With l at corner 3 and h at 0, s is 4, which wraps to h,
        // and s + 3 is 7, which wraps to l.
        const qint32 v1 = sink.corner(c(s + 1));
        const qint32 v2 = sink.corner(c(s + 2));
        // Three triangles around n, wound like the quad; v1 and v2 are each shared by two of them.
        const qint32 fan[3][3] = {{sink.corner(c(s)), v1, n}, {n, v1, v2}, {n, v2, sink.corner(c(s + 3))}};
        const Vector2 fanUVs[3][3] = {{uv(s), uv(s + 1), uvAt}, {uvAt, uv(s + 1), uv(s + 2)}, {uvAt, uv(s + 2), uv(s + 3)}};
        for (int k = 0; k < 3; ++k)
            sink.face(old, 3, fan[k], fanUVs[k]);
    } else {
        return false;
    }
    return true;
}

void insertSplitFaces(const KZMeshNode *mesh, const KZEdge *edge, qint32 l, qint32 h, qint32 n, float t,
                      const InsertSink &sink)
{
    // A copy of the list, since the sink may add and delete faces during the loop; a null edge
    // gives no faces.
    const QVector<qint32> faces = edge ? edge->faces.toVector() : QVector<qint32>();
    QSet<qint32> handled;
    for (qint32 f : faces) {
        const KZFace *face = faceOf(mesh, f);
        if (handled.contains(f) || !face)
            continue;
        handled.insert(f);
        // Copied by value, so the old corners and UVs stay readable while the sink adds faces.
        const KZFace old = *face;
        if (insertSplitFace(old, l, h, n, t, sink))
            sink.replaced(f);
    }
}

bool insertEndsExist(const KZMeshNode *mesh, qint32 l, qint32 h)
{
    // An index below the count can still name an empty slot, so both are tested.
    return l < mesh->vertexCount() && h < mesh->vertexCount() && mesh->vertexAt(l) && mesh->vertexAt(h);
}

Vector3 insertPoint(const KZMeshNode *mesh, qint32 l, qint32 h, float t)
{
    // Runs from l at t 0 to h at t 1: x 2 and x 6 with t 0.25 give x 3.
    const Vector3 from = mesh->vertexPosition(l);
    return from + (mesh->vertexPosition(h) - from) * t;
}

} // namespace

namespace kzedit {

int insertVertex(KZSolution *solution, KZMeshNode *mesh, KZEdge *edge, float t)
{
    if (!patchEditable(mesh) || !edge)
        return -1;
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    if (!insertEndsExist(mesh, l, h))
        return -1;
    // Refusals come before the macro opens, so they leave no undo step.
    const Vector3 at = insertPoint(mesh, l, h, t);
    KZUndoMacro macro(solution, QCoreApplication::translate("KZToolPatch", "Add Vertex"));
    // Read before the edge table is rebuilt, for the two halves further down.
    const float weight = mesh->edgeWeight(edge);
    const bool selected = edge->flags & KZEdge::Selected;
    if (selected)
        mesh->selectEdge(edge, true);
    // Writes the weight the edge already has, so that undo can give it back after the rebuild.
    mesh->setEdgeWeight(edge, weight, weight);
    mesh->buildEdge();
    // The rebuild may invalidate the old pointer, so the edge is looked up again by its ends.
    edge = mesh->findEdge(l, h);
    const qint32 n = mesh->addVertex(at);
    if (n < 0)
        return -1;
    InsertSink sink;
    sink.corner = [](qint32 v) { return v; };
    sink.face = [mesh](const KZFace &old, int count, const qint32 *corners, const Vector2 *uvs) {
        const int f = mesh->addFace(count, corners);
        // addFace takes only the corners, so shader and UVs follow separately; lines get neither.
        if (f >= 0 && count >= 3) {
            mesh->editFaceShader(f, old.shaderIndex);
            mesh->editFaceUVs(f, uvs);
        }
    };
    sink.replaced = [mesh](int f) { mesh->deleteFace(f); };
    insertSplitFaces(mesh, edge, l, h, n, t, sink);

    // The two halves take over the edge's selection and weight.
    mesh->buildEdge();
    // The halves exist as edges only after the rebuild, and only if some face now joins n to each
    // end.
    const KZEdge *lowerHalf = mesh->findEdge(l, n);
    const KZEdge *higherHalf = mesh->findEdge(h, n);
    if (lowerHalf && higherHalf) {
        if (selected) {
            mesh->selectEdge(lowerHalf, true);
            mesh->selectEdge(higherHalf, true);
        }
        mesh->setEdgeWeight(lowerHalf, weight, weight);
        mesh->setEdgeWeight(higherHalf, weight, weight);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
    return n;
}

int previewInsertVertex(const KZMeshNode *mesh, const KZEdge *edge, float t, KZMeshNode *preview)
{
    if (!patchEditable(mesh) || !edge || !preview)
        return -1;
    const qint32 l = qint32(edge->lower);
    const qint32 h = qint32(edge->higher);
    if (!insertEndsExist(mesh, l, h))
        return -1;
    // n is an index in the preview, while l and h remain indices in the mesh.
    const qint32 n = preview->appendVertex(insertPoint(mesh, l, h, t));
    InsertSink sink;
    // Each call appends another copy, so pieces of different source faces share only n in the
    // preview.
    sink.corner = [mesh, preview](qint32 v) { return qint32(preview->appendVertex(mesh->vertexPosition(v))); };
    sink.face = [preview](const KZFace &, int count, const qint32 *corners, const Vector2 *) {
        preview->appendFace(count, corners);
    };
    // The source mesh is const and keeps its faces, so there is nothing to delete.
    sink.replaced = [](int) {};
    insertSplitFaces(mesh, edge, l, h, n, t, sink);
    preview->setDirty(KZMeshNode::DirtyAll);
    return n;
}

} // namespace kzedit
