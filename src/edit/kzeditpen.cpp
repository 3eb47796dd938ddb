// The pen's operations: line polygons, drawn triangles and quads (with their mirror partners) and
// the quads of dragged-out edges.
#include "edit/kzeditpen.h"

#include "math/kzangles.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>

#include <algorithm>

using zvm::Vector3;

namespace {

QString penEditText(const char *text)
{
    return QCoreApplication::translate("KZToolPen", text);
}

QVector<qint32> penSortedCorners(const qint32 *corners, int count)
{
    QVector<qint32> out(corners, corners + count);
    std::sort(out.begin(), out.end());
    return out;
}

// Deletes the line polygons along the sides of face f.
void penRemoveLinesAlong(KZMeshNode *mesh, int f)
{
    const KZFace *face = f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
    if (!face)
        return;
    const int n = qBound(0, face->cornerCount, 4);
    qint32 corners[4];
    std::copy(face->vertexIndices, face->vertexIndices + 4, corners);
    for (int i = 0; i < n; ++i) {
        const int line = mesh->findLinePolygon(corners[i], corners[(i + 1) % n]);
        if (line >= 0)
            mesh->deleteFace(line);
    }
}

// The mirror partner of vertex v: the vertex found across the plane (v itself on the plane), or
// a new one at the mirror point.
qint32 penPartner(KZMeshNode *mesh, const KZCameraNode *camera, qint32 v)
{
    const qint32 m = mesh->findCloseVertex(camera, v, true);
    return m >= 0 ? m : mesh->addVertex(mesh->mirrorPoint(mesh->vertexPosition(v)));
}

// The mirror face of f; -1 for none (a face on the plane is its own mirror).
int penMirrorFace(KZMeshNode *mesh, const KZCameraNode *camera, int f)
{
    const KZFace *face = mesh->faceAt(f);
    const int n = qBound(0, face->cornerCount, 4);
    qint32 original[4];
    std::copy(face->vertexIndices, face->vertexIndices + 4, original);
    qint32 mirrored[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const qint32 m = penPartner(mesh, camera, original[i]);
        if (m < 0)
            return -1;
        mirrored[i] = m;
    }
    // The reflection reverses the winding.
    if (n == 3)
        std::swap(mirrored[1], mirrored[2]);
    else if (n == 4)
        std::swap(mirrored[1], mirrored[3]);
    const int g = mesh->addFace(n, mirrored);
    if (g < 0)
        return -1;
    if (penSortedCorners(mirrored, n) == penSortedCorners(original, n)) {
        // The face lies on the plane: it is its own mirror.
        mesh->deleteFace(g);
        return -1;
    }
    penRemoveLinesAlong(mesh, g);
    return g;
}

// The shader of the first shaded face across a side of face f (n corners), or -1.
int penNeighbourShader(const KZMeshNode *mesh, int f, const qint32 *corners, int n)
{
    for (int i = 0; i < n; ++i) {
        const KZEdge *edge = mesh->findEdge(corners[i], corners[(i + 1) % n]);
        if (!edge)
            continue;
        for (qint32 other : edge->faces) {
            if (other == f || other < 0 || other >= mesh->faceCount() || !mesh->faceAt(other))
                continue;
            if (mesh->faceAt(other)->shaderIndex != -1)
                return mesh->faceAt(other)->shaderIndex;
        }
    }
    return -1;
}

int penCommitPolygon(KZMeshNode *mesh, const QVector<KZPenPoint> &points, const KZCameraNode *symmetryCamera)
{
    const int count = mesh->vertexCount();
    QVector<qint32> indices;
    for (const KZPenPoint &point : points)
        indices.append(point.vertexIndex >= count ? mesh->addVertex(point.position) : point.vertexIndex);
    if (indices.contains(-1))
        return -1;
    // The click order reversed, the first point kept first.
    qint32 corners[4];
    int n = 3;
    if (indices.size() == 4 && indices.at(3) != indices.at(0)) {
        n = 4;
        corners[0] = indices.at(0);
        corners[1] = indices.at(3);
        corners[2] = indices.at(2);
        corners[3] = indices.at(1);
    } else {
        corners[0] = indices.at(0);
        corners[1] = indices.at(2);
        corners[2] = indices.at(1);
    }
    const int f = mesh->addFace(n, corners);
    if (f < 0)
        return -1;
    penRemoveLinesAlong(mesh, f);
    const int g = symmetryCamera ? penMirrorFace(mesh, symmetryCamera, f) : -1;
    mesh->buildEdge();
    // The shader of the first shaded neighbour, for the face and its mirror.
    const int shader = penNeighbourShader(mesh, f, corners, n);
    if (shader != -1) {
        mesh->editFaceShader(f, shader);
        if (g >= 0)
            mesh->editFaceShader(g, shader);
    }
    return f;
}

// The quad's winding: towards the mesh's own view axis, then like its neighbour across the
// pressed edge a-b; it takes the shader of the edge's first other face, and the line polygon
// along the edge goes.
void penSettleEdgeQuad(KZMeshNode *mesh, const KZCameraNode &reference, int f, qint32 a, qint32 b)
{
    if (!mesh->isFaceFacingCamera(&reference, f))
        mesh->flipFace(f);
    const KZEdge *edge = mesh->findEdge(a, b);
    int neighbour = -1;
    int first = -1;
    for (int i = 0; edge && i < edge->faces.size(); ++i) {
        const qint32 g = edge->faces.at(i);
        if (g == f || g < 0 || g >= mesh->faceCount() || !mesh->faceAt(g))
            continue;
        if (first < 0)
            first = g;
        if (neighbour < 0 && mesh->faceAt(g)->cornerCount > 2)
            neighbour = g;
    }
    if (neighbour >= 0 && mesh->faceNormal(mesh->faceAt(neighbour)).dot(mesh->faceNormal(mesh->faceAt(f))) < 0.0f)
        mesh->flipFace(f);
    if (first >= 0)
        mesh->editFaceShader(f, mesh->faceAt(first)->shaderIndex);
    const int line = mesh->findLinePolygon(a, b);
    if (line >= 0)
        mesh->deleteFace(line);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// The quads of one group's records; false when a vertex could not be made.
bool penGroupQuads(KZPenEdgeGroup *group, const KZMeshNode *overlay, QVector<int> &created)
{
    KZMeshNode *mesh = group->mesh;
    // New mesh vertices for the moving copies.
    QHash<qint32, qint32> newOfOverlay;
    for (qint32 o : qAsConst(group->movingVertices)) {
        const qint32 v = mesh->addVertex(Vector3());
        if (v < 0)
            return false;
        newOfOverlay.insert(o, v);
        group->newVertexMap.insert(group->movingBackMap.value(o), v);
    }
    // The facing test looks along the mesh's own axes.
    KZCameraNode reference(KZCameraNode::Perspective);
    reference.setRotation(mesh->rotation.toEuler() * -kzangles::kRadToDegF);
    reference.updateMatrices();
    for (KZPenEdgeRecord *record : qAsConst(group->records)) {
        const qint32 a = group->baseBackMap.value(record->baseLower, -1);
        const qint32 b = group->baseBackMap.value(record->baseHigher, -1);
        const qint32 b2 = newOfOverlay.value(record->movingHigher, -1);
        const qint32 a2 = newOfOverlay.value(record->movingLower, -1);
        if (a < 0 || b < 0 || a2 < 0 || b2 < 0)
            continue;
        const Vector3 pb2 = overlay->vertexPosition(record->movingHigher);
        const Vector3 pa2 = overlay->vertexPosition(record->movingLower);
        mesh->moveVertex(b2, pb2, pb2);
        mesh->moveVertex(a2, pa2, pa2);
        const qint32 quad[4] = {a, b, b2, a2};
        const int f = mesh->addFace(4, quad);
        if (f < 0)
            continue;
        created.append(f);
        penSettleEdgeQuad(mesh, reference, f, a, b);
    }
    return true;
}

// Welds the group's moving copies onto their snap targets.
void penWeldSnaps(KZPenEdgeGroup *group, const QVector<KZPenSnap> &snaps)
{
    KZMeshNode *mesh = group->mesh;
    for (const KZPenSnap &snap : snaps) {
        if (snap.mesh != mesh)
            continue;
        const qint32 v = group->newVertexMap.value(snap.source, -1);
        if (v < 0 || v >= mesh->vertexCount() || !mesh->vertexAt(v) || snap.target < 0
            || snap.target >= mesh->vertexCount() || !mesh->vertexAt(snap.target))
            continue;
        mesh->mergeVertex(v, snap.target);
    }
}

// Quads that became one another: the later goes.
void penDropTwins(KZMeshNode *mesh, const QVector<int> &created)
{
    const auto corners = [mesh](int f) {
        const KZFace *face = mesh->faceAt(f);
        QVector<qint32> out(face->vertexIndices, face->vertexIndices + qBound(0, face->cornerCount, 4));
        std::sort(out.begin(), out.end());
        return out;
    };
    for (int i = 0; i < created.size(); ++i) {
        const int f = created.at(i);
        if (!mesh->faceAt(f))
            continue;
        for (int j = i + 1; j < created.size(); ++j) {
            const int g = created.at(j);
            if (mesh->faceAt(g) && mesh->faceAt(g)->cornerCount == mesh->faceAt(f)->cornerCount
                && corners(g) == corners(f))
                mesh->deleteFace(g);
        }
    }
}

} // namespace

namespace kzedit {

bool penPointsValid(const KZMeshNode *mesh, const QVector<KZPenPoint> &points)
{
    const int count = mesh->vertexCount();
    for (const KZPenPoint &point : points) {
        if (point.vertexIndex < 0)
            return false;
        if (point.vertexIndex < count && !mesh->vertexAt(point.vertexIndex))
            return false;
    }
    return true;
}

bool penPolygonIsDuplicate(const KZMeshNode *mesh, const QVector<KZPenPoint> &points)
{
    const int count = mesh->vertexCount();
    for (const KZPenPoint &point : points) {
        if (point.vertexIndex >= count)
            return false;
    }
    int k = points.size();
    if (k == 4 && points.at(3).vertexIndex == points.at(0).vertexIndex)
        k = 3;
    qint32 corners[4] = {0, 0, 0, 0};
    for (int i = 0; i < k && i < 4; ++i)
        corners[i] = points.at(i).vertexIndex;
    const QVector<qint32> wanted = penSortedCorners(corners, qMin(k, 4));
    for (const KZFace *face : mesh->faces()) {
        if (face && face->cornerCount == k && penSortedCorners(face->vertexIndices, k) == wanted)
            return true;
    }
    return false;
}

int penPolygon(KZSolution *solution, KZMeshNode *mesh, const QVector<KZPenPoint> &points,
               const KZCameraNode *symmetryCamera, KZPenPolygonRefusal *refusal)
{
    KZPenPolygonRefusal why = KZPenPolygonRefusal::None;
    if (!mesh || points.size() < 3 || points.size() > 4 || !penPointsValid(mesh, points))
        why = KZPenPolygonRefusal::InvalidPoints;
    else if (penPolygonIsDuplicate(mesh, points))
        why = KZPenPolygonRefusal::Duplicate;
    if (refusal)
        *refusal = why;
    if (why != KZPenPolygonRefusal::None)
        return -1;
    KZUndoMacro macro(solution, penEditText("Add Polygon"));
    return penCommitPolygon(mesh, points, symmetryCamera);
}

qint32 penLine(KZSolution *solution, KZMeshNode *mesh, const KZPenPoint &a, const KZPenPoint &b,
               const KZCameraNode *symmetryCamera)
{
    if (!mesh || !solution)
        return -1;
    KZUndoMacro macro(solution, penEditText("Add Edge Polygon"));
    const qint32 va = a.vertexIndex >= 0 ? a.vertexIndex : mesh->addVertex(a.position);
    const qint32 vb = b.vertexIndex >= 0 ? b.vertexIndex : mesh->addVertex(b.position);
    if (va < 0 || vb < 0 || va == vb || mesh->findEdge(va, vb))
        return vb;
    const qint32 line[2] = {va, vb};
    mesh->addFace(2, line);
    if (!symmetryCamera)
        return vb;
    // A vertex on the plane is its own partner, so that a line along the plane gets no copy.
    const qint32 ma = penPartner(mesh, symmetryCamera, va);
    const qint32 mb = penPartner(mesh, symmetryCamera, vb);
    const qint32 lo = qMin(va, vb);
    const qint32 hi = qMax(va, vb);
    const qint32 mlo = qMin(ma, mb);
    const qint32 mhi = qMax(ma, mb);
    // A line on the plane is its own mirror; a mirror line never joins a vertex to itself.
    if (mlo >= 0 && lo != mlo && hi != mhi && mlo != mhi) {
        const qint32 mirror[2] = {mlo, mhi};
        mesh->addFace(2, mirror);
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
    return vb;
}

bool penEdgeQuads(KZSolution *solution, const QList<KZPenEdgeGroup *> &groups, const KZMeshNode *overlay,
                  const QVector<KZPenSnap> &snaps, const KZCameraNode *camera)
{
    bool any = false;
    for (const KZPenEdgeGroup *group : groups)
        any = any || (group && group->mesh && !group->records.isEmpty());
    if (!solution || !overlay || !camera || !any)
        return false;
    KZUndoMacro macro(solution, penEditText("Fix QuadPolygon"));
    for (KZPenEdgeGroup *group : groups) {
        KZMeshNode *mesh = group ? group->mesh.data() : nullptr;
        if (!mesh)
            continue;
        QVector<int> created;
        if (!penGroupQuads(group, overlay, created))
            return true;
        penWeldSnaps(group, snaps);
        mesh->setDirty(KZMeshNode::DirtyAll);
        // The facing test wrote the reference camera's projection; the view's picks need theirs.
        mesh->projectVertices(camera);
        penDropTwins(mesh, created);
    }
    return true;
}

} // namespace kzedit
