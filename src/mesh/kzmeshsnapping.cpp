// Snap targets of dragged elements, the cursor ray cast and the mirror partners of symmetric
// modelling.
#include "mesh/kzmeshpicking.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpickingutil.h"
#include "mesh/kzmeshqueries.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kzcameramath.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <algorithm>
#include <cmath>

using zvm::Vector3;

namespace {

// The meshes a dragged element of mesh D (may be null) can snap to.
QList<KZMeshNode *> snapCandidates(KZMeshNode *dragged, quint32 snapOptions)
{
    // Snapping to itself excludes other meshes and primitives. A null dragged mesh gives a list
    // holding one null, so the callers test each candidate before using it.
    if (snapOptions & KZSolution::SnapSelf)
        return {dragged};
    KZProject *project = KZProject::instance();
    if (!project)
        return {};
    const QList<KZMeshNode *> tree = project->treeMeshes();
    QList<KZMeshNode *> list;
    // A visible mesh with modifiers is replaced by the output of the last modifier in its stack.
    // Hidden meshes stay in the list here, and the callers drop them by their own visibility test.
    if (snapOptions & KZSolution::SnapModifier) {
        // What the modifier chains display instead of their source meshes.
        for (KZMeshNode *mesh : tree) {
            if (!(mesh->isVisible() && mesh->hasModifiers()))
                list.append(mesh);
        }
        for (KZMeshNode *mesh : tree) {
            // The dragged mesh's own modifier result is left out.
            if (mesh == dragged || !mesh->isVisible() || !mesh->hasModifiers())
                continue;
            const KZModifierNode *last = mesh->modifierStack().last().modifier;
            if (KZMeshNode *result = last ? last->outputMesh() : nullptr)
                list.append(result);
        }
    } else {
        list = tree;
    }
    for (KZPrimitiveNode *primitive : project->treePrimitives()) {
        if (!primitive->isVisible())
            continue;
        if (KZMeshNode *result = primitive->outputMesh())
            list.append(result);
    }
    // Edges and faces of other meshes come first: the dragged mesh is read at its old place.
    if (dragged && (snapOptions & (KZSolution::SnapEdge | KZSolution::SnapFace))
        && list.removeAll(dragged) > 0)
        list.append(dragged);
    // The order matters: pickMeshAt returns the first acceptable vertex or edge, not the closest
    // over the whole list. The dragged mesh is moved back only if it was in the list, so it is not
    // added to a list that had left it out.
    return list;
}

// The dragged mesh is read at its stored positions (where it was when the drag began).
Vector3 snapPosition(const KZMeshNode *mesh, int i, bool stored)
{
    // An index past the stored positions, such as a vertex that has none stored, falls back to the
    // current position.
    return stored && i < mesh->storedPositionCount() ? mesh->storedPosition(i)
                                                     : mesh->vertexPosition(i);
}

// A missing corner gives false and a face without corners gives true, so rayPickFaces checks the
// corner count first.
bool allCornersSelected(const KZMeshNode *mesh, const KZFace *face)
{
    for (int c = 0; c < face->cornerCount; ++c) {
        const KZVertex *vertex = mesh->cornerVertex(face, c);
        if (!vertex || !(vertex->flags & KZVertex::Selected))
            return false;
    }
    return true;
}

// Indices that are out of range or name an empty slot are skipped. An empty list gives false, so
// pickMeshAt never snaps to a vertex or edge without faces.
bool anyFaceFront(const KZMeshNode *mesh, const QVector<qint32> &faces)
{
    const int count = mesh->faceCount();
    for (qint32 f : faces) {
        if (f >= 0 && f < count) {
            const KZFace *face = mesh->faceAt(f);
            if (face && face->front)
                return true;
        }
    }
    return false;
}

// The conversion to int cuts toward zero: on a view 800 wide, x = 799.9 is inside and 800 is
// outside, while -0.5 becomes 0 and still counts as inside.
bool insideViewport(const KZCameraNode *camera, float x, float y)
{
    const int px = int(x);
    const int py = int(y);
    return px >= 0 && py >= 0 && px < int(camera->width()) && py < int(camera->height());
}

// Symmetry-margin threshold of the mirror searches, in world units.
float symmetryThreshold(const KZCameraNode *camera)
{
    // The margin is set in pixels and pixelScale turns it into a world distance, so the tolerance
    // follows the camera.
    return camera->pixelScale(kzpicking::setting(&KZSettings::symmetryMargin, 4.0f));
}

// The first vertex (index order) within the threshold of p, or -1; skip is left out.
int firstVertexNear(const KZMeshNode *mesh, const Vector3 &p, float threshold, int skip)
{
    // The lowest index wins, not the nearest vertex: with a threshold of 0.5, vertex 3 at distance
    // 0.4 is returned even if vertex 7 is at 0.1. A skip of -1 leaves nothing out.
    const int count = mesh->vertexCount();
    for (int i = 0; i < count; ++i) {
        if (i == skip || !mesh->vertexAt(i))
            continue;
        if ((mesh->vertexPosition(i) - p).length() < threshold)
            return i;
    }
    return -1;
}

} // namespace

// Returns the projected depth of the nearest hit, or FLT_MAX when nothing is hit. The pick record
// is written only on a hit, so without one it keeps what the caller put there.
float rayPickFaces(KZCameraNode *camera, KZMeshNode *draggedMesh, float x, float y,
                   KZPickStruct &pick, quint32 snapOptions)
{
    // The cursor ray, from the eye (the far plane for an orthographic view) through the cursor
    // on the near plane.
    const zvm::Matrix4 inverse = kzcamera::inverted(camera->viewProjection());
    // Pixels become the range -1..1, with y flipped because screen y runs down. In an 800 x 600
    // view the cursor (600, 150) gives nx = 0.5 and ny = 0.5.
    const float nx = 2.0f * x / camera->width() - 1.0f;
    const float ny = 1.0f - 2.0f * y / camera->height();
    const Vector3 through = kzcamera::transformPoint(Vector3(nx, ny, 0.0f), inverse);
    const Vector3 origin = camera->isOrtho()
                               ? kzcamera::transformPoint(Vector3(nx, ny, 1.0f), inverse)
                               : camera->eyePosition();
    Vector3 direction = through - origin;
    const float length = direction.length();
    // When the two points coincide the direction becomes the zero vector, which avoids a division
    // by zero.
    direction = length > 0.0f ? direction * (1.0f / length) : Vector3();

    float best = FLT_MAX;
    for (KZMeshNode *mesh : snapCandidates(draggedMesh, snapOptions)) {
        if (!mesh || !mesh->isVisible())
            continue;
        const bool stored = mesh == draggedMesh;
        const int count = mesh->faceCount();
        for (int f = 0; f < count; ++f) {
            const KZFace *face = mesh->faceAt(f);
            // The limit to three or four corners also keeps the loops below within the four
            // entries of corners and p.
            if (!face || !face->front || (face->flags & KZFace::Hidden) || face->cornerCount < 3
                || face->cornerCount > 4)
                continue;
            const KZVertex *corners[4];
            // The corners array only proves that each corner exists; the positions come from
            // snapPosition, which can read the stored ones.
            if (!kzpicking::cornersPresent(mesh, face, corners) || allCornersSelected(mesh, face))
                continue;
            Vector3 p[4];
            bool behind = false;
            for (int c = 0; c < face->cornerCount; ++c) {
                p[c] = snapPosition(mesh, face->vertexIndices[c], stored);
                // One corner with a depth below 0 drops the whole face; it is not clipped.
                behind = behind || camera->project(p[c]).z < 0.0f;
            }
            if (behind)
                continue;
            // A quad is tested as the triangles 0-1-2 and 2-3-0, which share the diagonal from
            // corner 0 to corner 2.
            const int halves = face->cornerCount == 4 ? 2 : 1;
            for (int h = 0; h < halves; ++h) {
                Vector3 d = direction;
                float t = 0.0f;
                const bool hit = h == 0 ? intersectRayTriangle(origin, d, p[0], p[1], p[2], &t)
                                        : intersectRayTriangle(origin, d, p[2], p[3], p[0], &t);
                if (!hit)
                    continue;
                const Vector3 point = origin + d * t;
                const Vector3 q = camera->project(point);
                // Hits are ranked by projected depth and not by t. An orthographic ray starts on
                // the far plane and runs toward the viewer, so there the smallest t would be the
                // farthest face.
                if (q.z < best) {
                    best = q.z;
                    pick.mesh = mesh;
                    pick.faceIndex = f;
                    pick.point = point;
                    pick.screenPoint = zvm::Vector2(q.x, q.y);
                    pick.nearest = q.z;
                }
            }
        }
    }
    return best;
}

// Tries vertices, then edges, then faces, as far as snapOptions allows, and stops at the first
// acceptable target. A failure in the opening checks leaves target as it was; later failures
// return it with its mesh, edge and indices cleared.
bool pickMeshAt(KZCameraNode *camera, const KZPickStruct &dragged, KZPickStruct &target, float x,
                float y, quint32 snapOptions)
{
    KZMeshNode *draggedMesh = dragged.mesh;
    if (!camera || !draggedMesh || !insideViewport(camera, x, y))
        return false;
    const QList<KZMeshNode *> candidates = snapCandidates(draggedMesh, snapOptions);
    const KZViewOptions &view = *camera->viewOptions();

    // Targets behind the face the cursor ray hits are refused, unless faces are see-through.
    const bool seeThrough = kzpicking::environmentFlag(KZEnvironment::OverwriteFaces) || !view.showFaces;
    KZPickStruct front;
    float frontDepth = FLT_MAX;
    // If the ray is not cast or hits nothing, frontDepth stays FLT_MAX and front names no mesh.
    if (!seeThrough)
        frontDepth = rayPickFaces(camera, draggedMesh, x, y, front, snapOptions);

    // Distances are compared squared, which saves the square roots: a margin of 12 pixels gives a
    // threshold of 144.
    const float margin = kzpicking::setting(&KZSettings::snapMargin, 12.0f);
    float threshold = margin * margin;
    target.vertexIndex = -1;
    target.faceIndex = -1;
    target.edge = nullptr;
    target.mesh = nullptr;
    if (draggedMesh->owner())
        return false;  // a modifier's or primitive's result cannot be edited

    KZSolution *solution = KZSolution::instance();
    const bool currentOnly = kzpicking::environmentFlag(KZEnvironment::CullingCurrentOnly);
    // In front mode the depth test is waived, either for every mesh or, with the current-only
    // setting, just for the solution's current node. A front face on the element is still
    // required.
    auto viewFlag = [&](const KZMeshNode *mesh) {
        if (!view.frontMode)
            return false;
        return !currentOnly || (solution && solution->currentNode() == mesh);
    };

    float edgeThreshold = threshold;
    if (snapOptions & KZSolution::SnapVertex) {
        for (KZMeshNode *mesh : candidates) {
            if (!mesh || !mesh->isVisible())
                continue;
            const int count = mesh->vertexCount();
            for (int i = 0; i < count; ++i) {
                // The index is compared only within the dragged mesh, since the same number in
                // another mesh names a different vertex.
                if (mesh == draggedMesh && i == dragged.vertexIndex)
                    continue;
                const KZVertex *vertex = mesh->vertexAt(i);
                if (!vertex || (vertex->flags & KZVertex::Selected))
                    continue;
                const float dx = vertex->screen.x - x;
                const float dy = vertex->screen.y - y;
                const float d = dx * dx + dy * dy;
                // Written as a negated comparison so that a distance that is not a number is
                // refused too.
                if (!(d < threshold) || !anyFaceFront(mesh, vertex->faces))
                    continue;
                // A vertex refused below still narrows the edge search: one refused at 5 pixels
                // leaves 25 here, so an edge must then pass closer than 5 pixels.
                edgeThreshold = d;
                bool take = seeThrough || viewFlag(mesh) || vertex->screen.z < frontDepth;
                if (!take) {
                    threshold = d;
                    // A corner of the hit face counts although it may lie deeper than the hit
                    // point. On a tilted face hit at depth 0.5, a corner at 0.6 fails the depth
                    // test but is accepted here.
                    take = mesh == front.mesh && vertex->hasFace(front.faceIndex);
                }
                if (take) {
                    target.mesh = mesh;
                    target.vertexIndex = i;
                    target.point = vertex->position;
                    return true;
                }
            }
        }
    }

    if (snapOptions & KZSolution::SnapEdge) {
        // Cursor and edge ends all get z = 0, so the distance is measured purely on the screen.
        const Vector3 cursor(x, y, 0.0f);
        for (KZMeshNode *mesh : candidates) {
            if (!mesh || !mesh->isVisible())
                continue;
            const bool stored = mesh == draggedMesh;
            const int count = mesh->vertexCount();
            for (KZEdge *edge : mesh->edges()) {
                const int ia = int(edge->lower);
                const int ib = int(edge->higher);
                // The unsigned comparison also catches values that would turn negative as int, and
                // it has to come before the vertexAt calls.
                if (edge->lower >= quint32(count) || edge->higher >= quint32(count))
                    continue;
                const KZVertex *va = mesh->vertexAt(ia);
                const KZVertex *vb = mesh->vertexAt(ib);
                // An edge with only one selected end remains a possible target.
                if (!va || !vb
                    || ((va->flags & KZVertex::Selected) && (vb->flags & KZVertex::Selected)))
                    continue;
                // Unlike the vertex pass, which uses the kept screen points, edges are projected
                // afresh, so those of the dragged mesh are tested where the drag began.
                const Vector3 pa = snapPosition(mesh, ia, stored);
                const Vector3 pb = snapPosition(mesh, ib, stored);
                const Vector3 a = camera->project(pa);
                const Vector3 b = camera->project(pb);
                const float d = pointSegmentDistanceSquared(Vector3(a.x, a.y, 0.0f),
                                                            Vector3(b.x, b.y, 0.0f), cursor);
                if (!(d < edgeThreshold) || !anyFaceFront(mesh, edge->faces))
                    continue;
                const Vector3 point = kzpicking::pointOnEdgeUnderCursor(camera, x, y, a, b, pa, pb);
                // One end nearer than the hit face is enough, as is bordering that face. The
                // threshold does not shrink in this loop, so the first edge that passes wins.
                const bool take = seeThrough || viewFlag(mesh) || a.z < frontDepth
                                  || b.z < frontDepth
                                  || (mesh == front.mesh && edge->faces.contains(front.faceIndex));
                if (take) {
                    target.mesh = mesh;
                    target.edge = edge;
                    target.point = point;
                    return true;
                }
            }
        }
    }

    if (snapOptions & KZSolution::SnapFace) {
        // With see-through faces the ray was not cast at the top, so it is cast now; otherwise
        // front already holds the result.
        if (seeThrough)
            rayPickFaces(camera, draggedMesh, x, y, front, snapOptions);
        if (front.mesh && !allCornersSelected(front.mesh, front.mesh->faceAt(front.faceIndex))) {
            target.mesh = front.mesh;
            target.faceIndex = front.faceIndex;
            target.point = front.point;
            return true;
        }
    }
    return false;
}

// Returns the first vertex near the mirror image of v, or -1. With includeSelf, a vertex lying on
// or close to the mirror plane can be its own partner; without it v is skipped.
int KZMeshNode::findCloseVertex(const KZCameraNode *camera, int v, bool includeSelf) const
{
    if (v < 0 || v >= m_vertices.size() || !m_vertices.at(v))
        return -1;
    return firstVertexNear(this, mirrorPoint(m_vertices.at(v)->position), symmetryThreshold(camera),
                           includeSelf ? -1 : v);
}

Vector3 KZMeshNode::mirrorPoint(const Vector3 &position) const
{
    return mirrorPointAcrossNode(this, position);
}

// Passing over f itself means a face that straddles the mirror plane and mirrors onto itself is
// not reported as its own partner.
int KZMeshNode::findMirrorFace(const KZCameraNode *camera, int f) const
{
    return findMirrorFace(camera, f, QSet<int>{f});
}

int KZMeshNode::findMirrorFace(const KZCameraNode *camera, int f, const QSet<int> &passedOver) const
{
    const KZMeshNode *mesh = this;
    if (f < 0 || f >= mesh->faceCount() || !mesh->faceAt(f))
        return -1;
    const KZFace *face = mesh->faceAt(f);
    const int n = qBound(0, face->cornerCount, 4);
    const float threshold = symmetryThreshold(camera);
    QVector<qint32> partners;
    for (int c = 0; c < n; ++c) {
        const KZVertex *vertex = mesh->cornerVertex(face, c);
        if (!vertex)
            return -1;
        // Nothing is skipped here, so a corner on the mirror plane may pair with itself. One
        // corner without a partner ends the whole search with -1.
        const int partner = firstVertexNear(mesh, mirrorPoint(vertex->position), threshold, -1);
        if (partner < 0)
            return -1;
        partners.append(partner);
    }
    // Both corner lists are sorted before comparing, because mirroring reverses the winding and
    // the start corner may differ: partners 14, 15, 16, 17 match a face stored as 17, 16, 15, 14.
    std::sort(partners.begin(), partners.end());
    const int count = mesh->faceCount();
    for (int g = 0; g < count; ++g) {
        const KZFace *other = mesh->faceAt(g);
        if (passedOver.contains(g) || !other || other->cornerCount != face->cornerCount)
            continue;
        QVector<qint32> corners(other->vertexIndices, other->vertexIndices + n);
        std::sort(corners.begin(), corners.end());
        if (corners == partners)
            return g;
    }
    return -1;
}

// Tests the cursor against the mesh's front faces on the screen, at their stored positions. A face
// counts only if it is nearer than pick.nearest on entry, so -1 can also mean that an earlier,
// nearer pick stands.
int pickFaceStored(KZCameraNode *camera, KZMeshNode *mesh, float x, float y, KZPickStruct &pick)
{
    int found = -1;
    const int count = mesh->faceCount();
    for (int f = 0; f < count; ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face || !face->front)
            continue;
        // Done before the other tests so that every front face loses its old hot mark, whether or
        // not the cursor is over it.
        if (pick.clearHot && (face->flags & KZFace::Hot))
            mesh->clearFaceFlags(f, KZFace::Hot);
        const int n = face->cornerCount;
        if (n < 3 || n > 4 || (face->flags & KZFace::Hidden))
            continue;
        const KZVertex *corners[4];
        if (!kzpicking::cornersPresent(mesh, face, corners))
            continue;
        Vector3 q[4];
        bool behind = false;
        for (int c = 0; c < n; ++c) {
            q[c] = camera->project(snapPosition(mesh, face->vertexIndices[c], true));
            behind = behind || q[c].z < 0.0f;
        }
        if (behind)
            continue;
        // Each value tells on which side of one side of the triangle the cursor lies. For (0,0),
        // (0,10), (10,0) and the cursor (2,2) they are -20, -60 and -20, so it is inside. The
        // opposite winding gives positive values and counts only with bothWindings. A cursor
        // exactly on a side gives 0 and is outside.
        auto inside = [&](const Vector3 &a, const Vector3 &b, const Vector3 &c) {
            const float s0 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
            const float s1 = (c.x - b.x) * (y - b.y) - (c.y - b.y) * (x - b.x);
            const float s2 = (a.x - c.x) * (y - c.y) - (a.y - c.y) * (x - c.x);
            return (s0 < 0.0f && s1 < 0.0f && s2 < 0.0f)
                   || (pick.bothWindings && s0 > 0.0f && s1 > 0.0f && s2 > 0.0f);
        };
        if (!inside(q[0], q[1], q[2]) && !(n == 4 && inside(q[0], q[2], q[3])))
            continue;
        // Faces are ranked by the mean depth of their corners, not by the depth under the cursor:
        // 0.2, 0.2, 0.6 and 0.6 give 0.4.
        float depth = 0.0f;
        for (int c = 0; c < n; ++c)
            depth += q[c].z;
        depth /= float(n);
        if (depth < pick.nearest) {
            pick.nearest = depth;
            pick.mesh = mesh;
            pick.faceIndex = f;
            found = f;
        }
    }
    return found;
}

// Looks for a vertex on the selected meshes of the tree and takes the first acceptable one. Unlike
// pickMeshAt it does not clear target, which is written only on success, and it does not exclude
// selected vertices.
bool snapVertexAt(KZCameraNode *camera, const KZPickStruct &dragged, KZPickStruct &target, float x,
                  float y)
{
    KZProject *project = KZProject::instance();
    KZMeshNode *draggedMesh = dragged.mesh;
    if (!camera || !project || !draggedMesh || !insideViewport(camera, x, y))
        return false;
    // The dragged mesh's face under the cursor, and the depth of the cursor line on its plane.
    KZPickStruct face;
    float frontDepth = FLT_MAX;
    if (!kzpicking::environmentFlag(KZEnvironment::OverwriteFaces)
        && pickFaceStored(camera, draggedMesh, x, y, face) >= 0) {
        const KZFace *record = draggedMesh->faceAt(face.faceIndex);
        const Vector3 centre = draggedMesh->faceCenter(record);
        const Vector3 normal = draggedMesh->faceNormal(record);
        // The plane is stored constant first, so that plane[0] + normal · p = 0 for points on it.
        // A normal (0,0,1) through (0,0,5) gives {-5, 0, 0, 1}.
        const float plane[4] = {-normal.dot(centre), normal.x, normal.y, normal.z};
        Vector3 from;
        Vector3 to;
        // Orthographic view lines are parallel and do not meet at the eye, so both points of the
        // line are unprojected from the cursor.
        if (camera->isOrtho()) {
            from = camera->unproject(Vector3(x, y, -1.0f));
            to = camera->unproject(Vector3(x, y, 1.0f));
        } else {
            from = camera->eyePosition();
            to = camera->unproject(Vector3(x, y, 0.0f));
        }
        Vector3 hit;
        // The depth is taken on the face's plane at the cursor, since pickFaceStored yields only a
        // mean. Without an intersection frontDepth stays FLT_MAX and hides nothing.
        if (intersectLinePlane(hit, plane, from, to))
            frontDepth = camera->project(hit).z;
    }
    const float margin = kzpicking::setting(&KZSettings::snapMargin, 12.0f);
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh->isSelected())
            continue;
        // Set anew for each mesh, because refused vertices shrink it below.
        float threshold = margin * margin;
        const int count = mesh->vertexCount();
        for (int i = 0; i < count; ++i) {
            const KZVertex *vertex = mesh->vertexAt(i);
            if (!vertex || !vertex->front || (mesh == draggedMesh && i == dragged.vertexIndex))
                continue;
            const float dx = vertex->screen.x - x;
            const float dy = vertex->screen.y - y;
            const float d = dx * dx + dy * dy;
            if (!(d < threshold))
                continue;
            // Only vertices of the mesh whose face is under the cursor, which is the dragged mesh,
            // have to pass the depth test. Those of other meshes, or all when no face was found,
            // are taken at once.
            bool take = !face.mesh || mesh != face.mesh;
            if (!take) {
                // After a refused vertex, later ones of this mesh must be closer to the cursor
                // than it was.
                threshold = d;
                take = vertex->screen.z <= frontDepth;
            }
            if (take) {
                target.mesh = mesh;
                target.vertexIndex = i;
                target.point = vertex->position;
                return true;
            }
        }
    }
    return false;
}
